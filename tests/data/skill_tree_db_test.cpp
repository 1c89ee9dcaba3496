// The skill tree database: rows of skill_tree.txt (short and long rows, prerequisite
// pairs, comments, field limits) and the per-job lookup.
#include "data/skill_tree_db.h"

#include "log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

using test_support::TempDir;
using test_support::write_file;

namespace {

// Checks the skill tree reader by turning what it read into text and comparing that. Single rows
// go through parse, which feeds one line to parse_skill_tree_line and passes the filled entry to
// dump; the load tests write a small file, load it and dump the rows that for_job returns. A wrong
// field, pair or comment then shows in one readable string. Tests that need files make their own
// temporary directory and database, so no test depends on another.
std::string dump(int32_t job, const SkillTreeEntry& e)
{
    std::string out = "job=" + std::to_string(job) + " skill=" + std::to_string(e.skill_id) +
                      " max=" + std::to_string(e.max_level) + " base=" + std::to_string(e.base_level) +
                      " joblv=" + std::to_string(e.job_level) + " pre=";
    // Pairs of 0:0 are written too, so the text also pins how many pairs an entry holds and in
    // which order.
    for (const SkillTreePrereq& p : e.prereqs)
        out += std::to_string(p.prereq_skill) + ":" + std::to_string(p.prereq_level) + ",";
    return out + " c1='" + e.comment_first + "' c2='" + e.comment_second + "'";
}

// The row of one line, or "(skipped)".
std::string parse(const std::string& line)
{
    // No row below has job -99, so a parser that reported success without setting the job would
    // show up in the text.
    int32_t job = -99;
    SkillTreeEntry e;
    if (!parse_skill_tree_line(line.c_str(), job, e))
        return "(skipped)";
    return dump(job, e);
}

} // namespace

TEST(SkillTreeLine, Rows)
{
    struct Case {
        const char* name;
        const char* line;
        const char* expect;
    };
    // With 13 or 14 fields the pairs start at the fourth and both levels stay 0; from 15 fields
    // on, the fourth and fifth are the base and job level and the pairs come after them. Numbers
    // keep only their low bits: skill 65537 becomes 1 (16 bits), max 257 becomes 1 (8 bits). Of
    // the twenty nines 15 are read, and the low 32 bits of 999999999999999 are -1530494977.
    const Case cases[] = {
        {"short row, 13 fields", "0,1,9,0,0,0,0,0,0,0,0,0,0\n",
         "job=0 skill=1 max=9 base=0 joblv=0 pre=0:0,0:0,0:0,0:0,0:0, c1='' c2=''"},
        {"short row pairs from field 4", "7,60,10,1,2,3,4,5,6,7,8,9,10",
         "job=7 skill=60 max=10 base=0 joblv=0 pre=1:2,3:4,5:6,7:8,9:10, c1='' c2=''"},
        {"14 fields: the 14th is ignored", "7,60,10,1,2,3,4,5,6,7,8,9,10,11",
         "job=7 skill=60 max=10 base=0 joblv=0 pre=1:2,3:4,5:6,7:8,9:10, c1='' c2=''"},
        {"long row, 15 fields", "4008,355,5,99,50,1,2,3,4,5,6,7,8,9,10\n",
         "job=4008 skill=355 max=5 base=99 joblv=50 pre=1:2,3:4,5:6,7:8,9:10, c1='' c2=''"},
        {"20 fields read as 16", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20",
         "job=1 skill=2 max=3 base=4 joblv=5 pre=6:7,8:9,10:11,12:13,14:15, c1='' c2=''"},
        {"blanks around fields", " \t1 , 2\t,3 ,0,0,0,0,0,0,0,0,0,0 \r\n",
         "job=1 skill=2 max=3 base=0 joblv=0 pre=0:0,0:0,0:0,0:0,0:0, c1='' c2=''"},
        {"low bits and non-numbers", "-1,65537,257,x,,0,0,0,0,0,0,0,0",
         "job=-1 skill=1 max=1 base=0 joblv=0 pre=0:0,0:0,0:0,0:0,0:0, c1='' c2=''"},
        {"numbers read from 15 bytes", "99999999999999999999,1,1,0,0,0,0,0,0,0,0,0,0",
         "job=-1530494977 skill=1 max=1 base=0 joblv=0 pre=0:0,0:0,0:0,0:0,0:0, c1='' c2=''"},
        {"comment with two marks", "1,2,3,0,0,0,0,0,0,0,0,0,0 // Basic#NV_BASIC#\n",
         "job=1 skill=2 max=3 base=0 joblv=0 pre=0:0,0:0,0:0,0:0,0:0, c1=' Basic' c2='NV_BASIC'"},
        {"comment with one mark", "1,2,3,0,0,0,0,0,0,0,0,0,0//Basic#rest\n",
         "job=1 skill=2 max=3 base=0 joblv=0 pre=0:0,0:0,0:0,0:0,0:0, c1='Basic' c2=''"},
        {"comment without marks", "1,2,3,0,0,0,0,0,0,0,0,0,0 // plain\n",
         "job=1 skill=2 max=3 base=0 joblv=0 pre=0:0,0:0,0:0,0:0,0:0, c1='' c2=''"},
        {"12 fields", "0,1,9,0,0,0,0,0,0,0,0,0\n", "(skipped)"},
        {"a trailing comma adds no field", "0,1,9,0,0,0,0,0,0,0,0,0,", "(skipped)"},
        {"fields cut by the comment", "0,1,9,0,0,0,0,0,0,0,0,0 // ,0\n", "(skipped)"},
        {"comment line", "   // 0,1,9,0,0,0,0,0,0,0,0,0,0\n", "(skipped)"},
        {"empty line", "", "(skipped)"},
        {"blank line", " \t\r\n", "(skipped)"},
        {"line of commas", ",,,,,,,,,,,,,,,,,,,,",
         "job=0 skill=0 max=0 base=0 joblv=0 pre=0:0,0:0,0:0,0:0,0:0, c1='' c2=''"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.line), c.expect) << c.name << ": " << c.line;
}

TEST(SkillTreeDbLoad, RowsByJobInFileOrder)
{
    TempDir dir;
    // The last row has three fields, below the minimum of 13, so it must be left out of both the
    // rows of job 1 and the logged count.
    write_file(dir / "skill_tree.txt", "// skill tree\n"
                                       "\n"
                                       "0,1,9,0,0,0,0,0,0,0,0,0,0 // NV_BASIC#\n"
                                       "1,2,10,0,0,0,0,0,0,0,0,0,0\n"
                                       "1,3,10,2,5,0,0,0,0,0,0,0,0\n"
                                       "1,4,3\n");
    const std::string missing = (dir / "missing.txt").string();
    const std::string path = (dir / "skill_tree.txt").string();
    // Two candidates that give no rows, an absent name and the directory itself, stand before the
    // real file, so load has to go on to the third. The array holds bare pointers, which is why
    // the path strings are named variables that outlive the calls.
    const char* paths[] = {missing.c_str(), dir.path().c_str(), path.c_str()};

    LogCapture log;
    SkillTreeDb db;
    EXPECT_TRUE(db.load(paths, 3));
    // A fatal check, because the next lines index into the vector.
    ASSERT_EQ(db.for_job(1).size(), 2u);
    EXPECT_EQ(dump(1, db.for_job(1)[0]), "job=1 skill=2 max=10 base=0 joblv=0 pre=0:0,0:0,0:0,0:0,0:0, c1='' c2=''");
    EXPECT_EQ(dump(1, db.for_job(1)[1]), "job=1 skill=3 max=10 base=0 joblv=0 pre=2:5,0:0,0:0,0:0,0:0, c1='' c2=''");
    ASSERT_EQ(db.for_job(0).size(), 1u);
    EXPECT_EQ(db.for_job(0)[0].comment_first, " NV_BASIC");
    EXPECT_TRUE(log.contains("[SkillTreeDb] loaded 3 rows across 2 jobs from " + path + "\n")) << log.text();

    // A job without rows gets the same empty vector every time.
    EXPECT_TRUE(db.for_job(2).empty());
    // Comparing addresses shows that for_job hands out a reference to one shared empty vector, for
    // an unknown job and a negative one alike.
    EXPECT_EQ(&db.for_job(2), &db.for_job(-5));

    // Nothing opens: logged, the rows stay.
    EXPECT_FALSE(db.load(paths, 2));
    // A count of 2 leaves the real file out. The rows may therefore be replaced only once a
    // candidate has been read, not at the start of load.
    EXPECT_EQ(db.for_job(1).size(), 2u);
    EXPECT_TRUE(log.contains("[SkillTreeDb] no skill_tree.txt found\n")) << log.text();
}

TEST(SkillTreeDbLoad, FileWithoutRowsStillCountsAsRead)
{
    TempDir dir;
    // A comment and a row of three fields: the file can be read but yields nothing.
    write_file(dir / "skill_tree.txt", "// nothing\n1,2,3\n");
    const std::string path = (dir / "skill_tree.txt").string();
    const char* paths[] = {path.c_str()};
    SkillTreeDb db;
    // The result of load tells whether a file was read, not whether it held rows.
    EXPECT_TRUE(db.load(paths, 1));
    EXPECT_EQ(db.job_count(), 0u);
}

TEST(SkillTreeDbLoad, CandidatePaths)
{
    const auto got = SkillTreeDb::candidate_paths("/opt/q");
    // The path under the given root comes first, then two that are relative to the working
    // directory. Comparing whole vectors pins the order as well as the names.
    const std::vector<std::string> want = {"/opt/q/assets/db/skill_tree.txt", "assets/db/skill_tree.txt",
                                           "../Halvek/db/re/skill_tree.txt"};
    EXPECT_EQ(got, want);
}
