// The Skills tab of the database window: the search over the local skill table and
// the job tree row whose prerequisites the detail shows.

#include "data/skill_db.h"
#include "data/skill_tree_db.h"
#include "support/temp_dir.h"
#include "ui/windows/database_docs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using test_support::TempDir;
using test_support::write_file;

namespace {

template <typename Db> void load(Db& db, const TempDir& dir, const char* file, const std::string& text)
{
    write_file(dir / file, text);
    const std::string path = (dir / file).string();
    const char* paths[] = {path.c_str()};
    ASSERT_TRUE(db.load(paths, 1));
}

std::string skill(int id, const char* name, const char* description)
{
    return "  - Id: " + std::to_string(id) + "\n    Name: " + name + "\n    Description: " + description + "\n";
}

} // namespace

TEST(DatabaseSkills, SearchByNameDisplayNameOrId)
{
    TempDir dir;
    SkillDb db;
    load(db, dir, "skill_db.yml",
         "Header:\n  Type: SKILL_DB\n  Version: 3\nBody:\n" + skill(10, "MG_SIGHT", "Sight") +
             skill(5, "SM_BASH", "Bash") + skill(1, "NV_BASIC", "Basic Skill") + skill(210, "RG_SNATCH", "Snatcher") +
             skill(7, "SM_RECOVERY10", "Regen"));
    struct Case {
        const char* filter;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"", {1, 5, 7, 10, 210}},
        {"bash", {5}},
        {"SIGHT", {10}},     // internal name, any case
        {"snatcher", {210}}, // display name
        {"sm_", {5, 7}},
        {"10", {7, 10}}, // a name holding the digits, and the id
        {"xyz", {}},
        {"99999999999999", {}}, // more digits than an id has
    };
    for (const Case& c : cases)
        EXPECT_EQ(dbdoc::filter_skill_ids(db, c.filter), c.want) << c.filter;
}

TEST(DatabaseSkills, PrerequisitesComeFromTheLowestJobThatListsOne)
{
    TempDir dir;
    SkillTreeDb tree;
    load(tree, dir, "skill_tree.txt",
         "0,5,10,0,0,0,0,0,0,0,0,0,0\n"       // job 0: no prerequisite skill
         "4,5,10,12,30,0,0,0,0,0,0,0,0,0,0\n" // job 4: levels only
         "7,5,10,1,9,0,0,0,0,0,0,0,0\n"       // job 7: NV_BASIC 9
         "9,5,10,2,3,0,0,0,0,0,0,0,0\n"       // job 9: later, not shown
         "1,6,10,0,0,0,0,0,0,0,0,0,0\n");
    const SkillTreeEntry* row = dbdoc::find_prereq_row(tree, 5);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->prereqs[0].prereq_skill, 1);
    EXPECT_EQ(row->prereqs[0].prereq_level, 9);
    EXPECT_EQ(dbdoc::find_prereq_row(tree, 6), nullptr);
    EXPECT_EQ(dbdoc::find_prereq_row(tree, 999), nullptr);

    EXPECT_STREQ(dbdoc::skill_type_text(1), "Physical");
    EXPECT_STREQ(dbdoc::skill_type_text(0), "Passive");
    EXPECT_STREQ(dbdoc::skill_target_text(5), "Trap");
    EXPECT_STREQ(dbdoc::skill_target_text(9), "Passive");
}
