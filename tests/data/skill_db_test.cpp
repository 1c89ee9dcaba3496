// The skill database: skill_db.yml records and keys, the name index, and the help texts
// of the skill-id and description Lua tables and of skilldesctable.txt.
#include "data/skill_db.h"

#include "log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

using test_support::TempDir;
using test_support::write_file;

namespace {

// Checks how SkillDb reads skill records and how help texts are then attached to them. The helpers
// write a text to a temporary file or hand its bytes straight to a loader, and dump turns a whole
// record into one string, so a change in an unexpected field fails too. Help texts are kept only
// for skills already in the table, so the description tests load THREE_SKILLS first. Later help
// texts replace earlier ones for the same skill and leave the other skills as they were.
std::string dump(const SkillInfo* s)
{
    // Lets a missing record be compared as text like the others, with no null check in the tests.
    if (!s)
        return "(none)";
    // The target appears both as number and as text because the two can differ: an unknown word
    // gives 0 but is still kept as written.
    return "name='" + s->name + "' desc='" + s->description + "' type=" + std::to_string(s->type) +
           " target=" + std::to_string(s->target_type) + " target_text='" + s->target_type_text +
           "' no_damage=" + std::to_string(s->no_damage) + " cooldown=" + std::to_string(s->cooldown) +
           " delay=" + std::to_string(s->after_cast_act_delay) + " long='" + s->long_description + "'";
}

// A database loaded from text written to a file in dir.
void load_yml(SkillDb& db, const TempDir& dir, const std::string& text)
{
    // The file name is fixed, so a second call with the same dir overwrites the earlier text.
    write_file(dir / "skill_db.yml", text);
    const std::string path = (dir / "skill_db.yml").string();
    // The array points into path, so the string has to stay alive until load returns.
    const char* paths[] = {path.c_str()};
    db.load(paths, 1);
}

// The id table comes first, the texts second. An empty string still passes a non-null pointer with
// length 0, which is a different input from a null pointer.
void descriptions(SkillDb& db, const std::string& skid, const std::string& desc)
{
    db.load_descriptions(reinterpret_cast<const uint8_t*>(skid.data()), skid.size(),
                         reinterpret_cast<const uint8_t*>(desc.data()), desc.size());
}

void desc_table(SkillDb& db, const std::string& text)
{
    db.load_desc_table(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Skill 1 leaves out the optional keys to show the defaults, skill 5 sets them, with trailing
// blanks and a CR after its delay, and skill 28 gives its cooldown as a list. The header's "Type:"
// line comes before the first record and must not reach any skill.
const char* const THREE_SKILLS = "# The skill database\n"
                                 "Header:\n"
                                 "  Type: SKILL_DB\n"
                                 "  Version: 3\n"
                                 "\n"
                                 "Body:\n"
                                 "  - Id: 1\n"
                                 "    Name: NV_BASIC\n"
                                 "    Description: Basic Skill\n"
                                 "    MaxLevel: 9\n"
                                 "  - Id: 5\n"
                                 "    Name: SM_BASH\n"
                                 "    Description: Bash\n"
                                 "    Type: Weapon\n"
                                 "    TargetType: Attack\n"
                                 "    DamageFlags:\n"
                                 "      NoDamage: true\n"
                                 "    AfterCastActDelay: 500  \r\n"
                                 "    Cooldown: 2000\n"
                                 "  - Id: 28\n"
                                 "    Name: AL_HEAL\n"
                                 "    Description: Heal\n"
                                 "    Type: Magic\n"
                                 "    TargetType: Support\n"
                                 "    Cooldown:\n"
                                 "      - Level: 1\n"
                                 "        Time: 1000\n";

} // namespace

// ---------------------------------------------------------------------------------
// skill_db.yml
// ---------------------------------------------------------------------------------

TEST(SkillDbLoad, ReadsRecordsAndTheirKeys)
{
    TempDir dir;
    LogCapture log;
    SkillDb db;
    load_yml(db, dir, THREE_SKILLS);
    EXPECT_EQ(db.size(), 3u);
    EXPECT_EQ(dump(db.find(1)), "name='NV_BASIC' desc='Basic Skill' type=0 target=0 target_text='' no_damage=0 "
                                "cooldown=0 delay=0 long=''");
    // "Weapon" and "Attack" both map to 1. NoDamage is found although it is nested under
    // DamageFlags, and "500  " followed by a CR still reads as 500.
    EXPECT_EQ(dump(db.find(5)), "name='SM_BASH' desc='Bash' type=1 target=1 target_text='Attack' no_damage=1 "
                                "cooldown=2000 delay=500 long=''");
    // A per-level list reads as an empty value: 0; "Time:" lines match no key.
    EXPECT_EQ(dump(db.find(28)), "name='AL_HEAL' desc='Heal' type=2 target=4 target_text='Support' no_damage=0 "
                                 "cooldown=0 delay=0 long=''");
    // Compares pointers: both lookups must lead to the same stored record, not to equal copies.
    EXPECT_EQ(db.find_by_name("SM_BASH"), db.find(5));
    // Names match by exact letter case, and a null name is answered with null.
    EXPECT_EQ(db.find_by_name("sm_bash"), nullptr);
    EXPECT_EQ(db.find_by_name(nullptr), nullptr);
    EXPECT_TRUE(log.contains("SkillDb: loaded 3 skills from " + (dir / "skill_db.yml").string() + "\n")) << log.text();
}

TEST(SkillDbLoad, RecordRules)
{
    struct Case {
        const char* name;
        const char* text;
        uint16_t id;
        // The full dump also shows that a rejected line left every other printed field at its
        // default.
        const char* expect; // dump of that id
    };
    // Ids are cut to 16 bits, so 65543 - 65536 = 7. In the id 0 case the following Name and
    // Cooldown must not spill into record 7, which keeps 'A' and 0. An "Id: 8" without a dash does
    // not close record 7 either, so the description after it still belongs there. Words must match
    // whole and in case: "self" gives target 0 where "Self" gives 3, and "Magic2" gives type 0.
    const Case cases[] = {
        {"two spaces after the dash start no record", "-  Id: 7\n  Name: A\n", 7, "(none)"},
        {"an Id without a dash starts no record", "- Id: 7\n  Name: A\n  Id: 8\n  Description: D\n", 7,
         "name='A' desc='D' type=0 target=0 target_text='' no_damage=0 cooldown=0 delay=0 long=''"},
        {"the first record of an id stays", "- Id: 7\n  Name: A\n- Id: 7\n  Name: B\n", 7,
         "name='A' desc='' type=0 target=0 target_text='' no_damage=0 cooldown=0 delay=0 long=''"},
        {"id 0 is skipped with its keys", "- Id: 7\n  Name: A\n- Id: 0\n  Name: B\n  Cooldown: 5\n", 7,
         "name='A' desc='' type=0 target=0 target_text='' no_damage=0 cooldown=0 delay=0 long=''"},
        {"a record without a name is skipped", "- Id: 7\n  Description: D\n", 7, "(none)"},
        {"ids keep their low 16 bits", "- Id: 65543\n  Name: A\n", 7,
         "name='A' desc='' type=0 target=0 target_text='' no_damage=0 cooldown=0 delay=0 long=''"},
        {"values as written", "- Id: 7\n  Name: \"A\"\n  TargetType: self\n  Type: Magic2\n", 7,
         "name='\"A\"' desc='' type=0 target=0 target_text='self' no_damage=0 cooldown=0 delay=0 long=''"},
        {"TargetType is not Type", "- Id: 7\n  Name: A\n  TargetType: Self\n", 7,
         "name='A' desc='' type=0 target=3 target_text='Self' no_damage=0 cooldown=0 delay=0 long=''"},
        {"a blank before the colon is no key", "- Id: 7\n  Name : B\n  Name: A\n", 7,
         "name='A' desc='' type=0 target=0 target_text='' no_damage=0 cooldown=0 delay=0 long=''"},
        {"comments: column 0 only", "- Id: 7\n# Name: B\n  Name: A\n  # Description: D\n", 7,
         "name='A' desc='' type=0 target=0 target_text='' no_damage=0 cooldown=0 delay=0 long=''"},
        {"a dash before any key", "- Id: 7\n  - Name: A\n", 7,
         "name='A' desc='' type=0 target=0 target_text='' no_damage=0 cooldown=0 delay=0 long=''"},
        {"keys before the first record are ignored", "Name: X\n- Id: 7\n", 7, "(none)"},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder and database, so no record can come from the case before.
        TempDir dir;
        SkillDb db;
        load_yml(db, dir, c.text);
        EXPECT_EQ(dump(db.find(c.id)), c.expect) << c.name;
    }
}

TEST(SkillDbLoad, MissingFilesLeaveTheTableEmpty)
{
    TempDir dir;
    SkillDb db;
    // Fills the table first, so that the failed load below is seen to empty it rather than to find
    // it empty.
    load_yml(db, dir, THREE_SKILLS);
    ASSERT_EQ(db.size(), 3u);

    LogCapture log;
    const std::string missing = (dir / "none.yml").string();
    // A folder exists as a path but cannot serve as a skill file; it has to be passed over like
    // the missing one.
    const std::string folder = dir.path().string();
    const char* paths[] = {missing.c_str(), folder.c_str()};
    EXPECT_FALSE(db.load(paths, 2));
    EXPECT_EQ(db.size(), 0u);
    // The name index must be emptied together with the records, or it would still lead to a skill
    // that is gone.
    EXPECT_EQ(db.find_by_name("SM_BASH"), nullptr);
    EXPECT_TRUE(log.contains("SkillDb: no skill_db.yml found in 2 candidate path(s)\n")) << log.text();

    // A file without a single skill loads nothing and says so.
    load_yml(db, dir, "Header:\n  Type: SKILL_DB\n");
    EXPECT_EQ(db.size(), 0u);
}

TEST(SkillDbLoad, CandidatePaths)
{
    const auto got = SkillDb::candidate_paths("/opt/q");
    // The order matters to the comparison: the two paths under the given root come first, then two
    // relative to the working directory.
    const std::vector<std::string> want = {"/opt/q/assets/db/skill_db.yml", "/opt/q/db/pre-re/skill_db.yml",
                                           "db/pre-re/skill_db.yml", "../Halvek/db/pre-re/skill_db.yml"};
    EXPECT_EQ(got, want);
    // An empty root gives two candidates instead of four.
    EXPECT_EQ(SkillDb::candidate_paths("").size(), 2u);
}

// ---------------------------------------------------------------------------------
// Help texts
// ---------------------------------------------------------------------------------

TEST(SkillDbDescriptions, LuaTablesMatchSkillsByName)
{
    TempDir dir;
    SkillDb db;
    load_yml(db, dir, THREE_SKILLS);
    LogCapture log;
    // Keys are accepted with or without the "SKID." prefix. UNKNOWN_SKILL has an id but no record,
    // NOT_IN_IDS has no id, and AL_HEAL has a number where a list is needed, so only NV_BASIC and
    // SM_BASH receive a text.
    descriptions(db,
                 "SKID = {\n"
                 "\tNV_BASIC = 1,\n"
                 "\tSM_BASH = 5,\n"
                 "\tAL_HEAL=28,\n"
                 "\tUNKNOWN_SKILL = 999,\n" // not in the skill table
                 "\tZERO = 0,\n"            // not taken
                 "}\n",
                 "SKILL_DESCRIPT = {\n"
                 "\t[SKID.NV_BASIC] = {\n"
                 "\t\t\"Basic Skill\",\n"
                 "\t\t\"Max Level: 9\"\n"
                 "\t},\n"
                 "\t[SM_BASH] = { \"Bash\", \"say \\\"hi\\\"\\n\" },\n" // escapes give the byte after '\'
                 "\t[SKID.UNKNOWN_SKILL] = { \"x\" },\n"
                 "\t[SKID.AL_HEAL] = 5,\n" // no list: dropped
                 "\t[SKID.NOT_IN_IDS] = { \"y\" }\n"
                 "}\n");
    // The strings of a list are joined by line feeds, with none after the last.
    EXPECT_EQ(db.find(1)->long_description, "Basic Skill\nMax Level: 9");
    // The Lua text holds a backslash and an 'n' here. The escape yields the plain letter, not a
    // line feed, so the result ends in "n".
    EXPECT_EQ(db.find(5)->long_description, "Bash\nsay \"hi\"n");
    EXPECT_EQ(db.find(28)->long_description, "");
    // Four of the five lines count: ZERO is left out, while UNKNOWN_SKILL counts although no skill
    // has its id.
    EXPECT_TRUE(log.contains("SkillDb: parsed 4 SKID entries\n")) << log.text();
    EXPECT_TRUE(log.contains("SkillDb: loaded 2 skill descriptions from skilldescript.lub\n")) << log.text();
}

TEST(SkillDbDescriptions, MalformedLuaTables)
{
    struct Case {
        const char* desc;
        const char* expect; // NV_BASIC's help text afterwards
    };
    // Text that is cut off keeps what was read up to that point: an unclosed string still gives
    // "open". The table's own closing brace ends the reading, so an entry behind it has no effect.
    const Case cases[] = {
        {"no braces at all", ""},
        {"{", ""},
        {"{ [SKID.NV_BASIC", ""},
        {"{ [SKID.NV_BASIC] = {", ""},            // the list runs to the end with nothing in it
        {"{ [SKID.NV_BASIC] = { \"open", "open"}, // a string runs to the end
        {"{ [SKID.NV_BASIC] = { \"x\\", "x\\"},   // a backslash as the last byte stays
        {"{ } [SKID.NV_BASIC] = { \"x\" }", ""},  // after the table's '}'
        {"{ [SKID.NV_BASIC] { \"x\" }", "x"},     // the '=' may be missing
        {"{ [SKID.NV_BASIC] = \"x\" }", ""},      // no list
    };
    for (const Case& c : cases) {
        TempDir dir;
        SkillDb db;
        load_yml(db, dir, THREE_SKILLS);
        // The id table is valid and the same in every case, so a missing help text can only come
        // from the description text.
        descriptions(db, "SKID = { NV_BASIC = 1 }", c.desc);
        EXPECT_EQ(db.find(1)->long_description, c.expect) << c.desc;
    }
    // Either text missing: nothing happens.
    TempDir dir;
    SkillDb db;
    load_yml(db, dir, THREE_SKILLS);
    // This text is well formed and would give "x" if the ids came with it, so the empty result
    // below is due to the missing half.
    const std::string desc = "{ [NV_BASIC] = { \"x\" } }";
    // Covers a null pointer with length 0; the two calls after it cover empty strings, whose
    // pointers are not null.
    db.load_descriptions(nullptr, 0, reinterpret_cast<const uint8_t*>(desc.data()), desc.size());
    descriptions(db, "", desc);
    descriptions(db, "{ NV_BASIC = 1 }", "");
    EXPECT_EQ(db.find(1)->long_description, "");
}

TEST(SkillDbDescriptions, DescTableRecords)
{
    TempDir dir;
    SkillDb db;
    load_yml(db, dir, THREE_SKILLS);
    // Gives all three skills a text beforehand, to tell a replaced text from an untouched one:
    // AL_HEAL is not in the table below and has to keep "old".
    descriptions(db, "{ NV_BASIC = 1, SM_BASH = 5, AL_HEAL = 28 }",
                 "{ [NV_BASIC] = { \"old\" }, [SM_BASH] = { \"old\" }, [AL_HEAL] = { \"old\" } }");
    LogCapture log;
    // A name followed by '#' opens a record. A lone '#' closes it when the next line is such a
    // name line, as before SM_BASH# and UNKNOWN#. The two inside SM_BASH are followed by
    // "^ff0000Red^000000" and "9 hits", so they stay in the body as ordinary lines.
    desc_table(db, "NV_BASIC#\r\n"
                   "Basic Skill\r\n"
                   "Passive\r\n"
                   "Trade and sit\r\n"
                   "[Lv 1]: trade\r\n"
                   "[Lv 2]: emotes\r\n"
                   "#\r\n"
                   "SM_BASH#\n"
                   "Hits hard\n"
                   "#\n"
                   "^ff0000Red^000000\n" // '#' then a '^' line: an ordinary body line
                   "#\n"
                   "9 hits\n"
                   "#\n"
                   "UNKNOWN#\n"
                   "not stored\n"
                   "#\n");
    // Two empty lines are put before the first level line, but none before "[Lv 2]". The CR bytes
    // are gone.
    EXPECT_EQ(db.find(1)->long_description, "Basic Skill\nPassive\nTrade and sit\n\n\n[Lv 1]: trade\n[Lv 2]: emotes");
    EXPECT_EQ(db.find(5)->long_description, "Hits hard\n#\n^ff0000Red^000000\n#\n9 hits");
    EXPECT_EQ(db.find(28)->long_description, "old");
    // UNKNOWN is parsed but belongs to no loaded skill, so it is not counted.
    EXPECT_TRUE(log.contains("SkillDb: loaded 2 descriptions from skilldesctable.txt\n")) << log.text();

    // A record ending at the end of the text, a level line first (no gap), a name
    // without body lines.
    desc_table(db, "AL_HEAL#\n[Lv 1]: heals\nmore");
    EXPECT_EQ(db.find(28)->long_description, "[Lv 1]: heals\nmore");
    // A name without a body stores an empty text, which replaces the one from the first call.
    desc_table(db, "SM_BASH#");
    EXPECT_EQ(db.find(5)->long_description, "");
    // AL_HEAL lacks its '#' here and so is no name line. The skill keeps the text of the call
    // before last, which also shows that a new call does not clear what earlier ones stored.
    desc_table(db, "#\nAL_HEAL\n#\n"); // a record without a name: its body is dropped
    EXPECT_EQ(db.find(28)->long_description, "[Lv 1]: heals\nmore");
}
