// Display names of script constants and skills, and the phrases for formulas, durations
// and auto-cast values.
#include "describe/script_names.h"
#include "describe/script_text.h"

#include "describe_fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace item_script;

namespace {

// SetUp runs again before each TEST_F body, so no test here relies on another having prepared the
// skill data. The ScriptPhrases tests use plain TEST and must not count on it.
class ScriptNames : public ::testing::Test {
  protected:
    void SetUp() override { describe_test::use_test_skills(); }
};

// Makes a null result comparable with EXPECT_EQ, since building a std::string from a null pointer
// is undefined. An expected "(null)" stands for "no name found".
std::string or_null(const char* s) { return s ? s : "(null)"; }

} // namespace

TEST_F(ScriptNames, Tables)
{
    struct Case {
        const char* (*lookup)(const std::string&);
        const char* key;
        const char* name;
    };
    // Keys match exactly: "7" is Shadow, but "07" and "ele_fire" are no keys. An unmatched key
    // comes back unchanged, the empty one included. Numbers belong to their table, so 7 is Shadow
    // as an element and Demi-Human as a race.
    const Case cases[] = {
        {ele_name, "Ele_Dark", "Shadow"},
        {ele_name, "7", "Shadow"},
        {ele_name, "Ele_Random", "Random Element"},
        {ele_name, "10", "All Elements"},
        {ele_name, "11", "11"},
        {ele_name, "ele_fire", "ele_fire"},
        {ele_name, "07", "07"},
        {eff_name, "Eff_Cold", "Crystallize"},
        {eff_name, "Eff_Crystalize", "Crystallize"},
        {eff_name, "13", "Crystallize"},
        {eff_name, "Eff_DPoison", "Deadly Poison"},
        {eff_name, "16", "16"},
        {race_name, "RC2_BioLab", "Biolab"},
        {race_name, "RC_DemiHuman", "Demi-Human"},
        {race_name, "7", "Demi-Human"},
        {race_name, "RC2_BIO5_Swordman_Thief", "Bio5 Swordman/Thief"},
        {race_name, "13", "13"},
        {race_name, "RC_Demi Human", "RC_Demi Human"},
        {class_name, "Class_Boss", "Boss"},
        {class_name, "4", "All Classes"},
        {class_name, "5", "5"},
        {size_name, "Size_Large", "Large"},
        {size_name, "3", "All Sizes"},
        {class_name, "", ""},
        {eff_name, "", ""},
        {size_name, "", ""},
        {race_name, "", ""},
        {ele_name, "", ""},
    };
    // The key becomes a temporary std::string that lives until the comparison is done, so this
    // also holds if a lookup returns a pointer into its argument. Storing the pointer first and
    // comparing later would not.
    for (const Case& c : cases)
        EXPECT_STREQ(c.lookup(c.key), c.name) << c.key;

    // Unlike the lookups above, this one answers null for an unknown name, so callers have to
    // check. Case counts here too: SC_SpeedUp0 and SC_SPEEDUP0 have different display names.
    EXPECT_EQ(or_null(sc_display_name("SC_INCAGI")), "Increased AGI");
    EXPECT_EQ(or_null(sc_display_name("SC_SpeedUp0")), "Speed Up");
    EXPECT_EQ(or_null(sc_display_name("SC_SPEEDUP")), "Speed Up");
    EXPECT_EQ(or_null(sc_display_name("SC_SPEEDUP0")), "Movement Speed Up");
    EXPECT_EQ(or_null(sc_display_name("SC_EXTRACT_WHITE_POTION_Z")), "White Potion Z");
    EXPECT_EQ(or_null(sc_display_name("SC_GVG_GOLEM")), "GvG Golem");
    EXPECT_EQ(or_null(sc_display_name("SC_NONE")), "(null)");
    EXPECT_EQ(or_null(sc_display_name("sc_incagi")), "(null)");
    EXPECT_EQ(or_null(sc_display_name("")), "(null)");
}

TEST_F(ScriptNames, Skills)
{
    EXPECT_EQ(skill_display("SM_BASH"), "Bash");
    EXPECT_EQ(skill_display("\"SM_BASH\""), "Bash");
    EXPECT_EQ(skill_display("\"MG_FIREBOLT\""), "MG FIREBOLT"); // known, without a display name
    EXPECT_EQ(skill_display("AL_NOT_LOADED"), "AL NOT LOADED");
    EXPECT_EQ(skill_display("sm_bash"), "sm bash");
    EXPECT_EQ(skill_display("\""), "");
    EXPECT_EQ(skill_display(""), "");
    // One pair of quotes comes off, which leaves a name that is still quoted and so unknown. The
    // fallback then turns the underscore into a blank and keeps the inner quotes.
    EXPECT_EQ(skill_display("\"\"SM_BASH\"\""), "\"SM BASH\"");
}

TEST(ScriptPhrases, VarDisplayName)
{
    // The variable is found inside a longer expression, and a single name comes back even with two
    // sources present.
    EXPECT_EQ(or_null(var_display_name("readparam(bStr)+getrefine()")), "STR");
    EXPECT_EQ(or_null(var_display_name("bBaseLv")), "Base Level");
    EXPECT_EQ(or_null(var_display_name("Joblevel")), "Job Level");
    EXPECT_EQ(or_null(var_display_name("getrefine")), "Refine Level");
    EXPECT_EQ(or_null(var_display_name("BaseLv")), "(null)");
    EXPECT_EQ(or_null(var_display_name("bstr")), "(null)");
}

TEST(ScriptPhrases, Formulas)
{
    struct Case {
        std::string formula;
        const char* phrase;
    };
    // One source divided or multiplied by a plain number gets an exact "per" phrase; a further
    // operator or a non-number makes it "scales with". Several sources are not listed in text
    // order: in the JobLevel case Refine Level precedes INT. A repeated readparam is named once,
    // while the two spellings of BaseLevel count separately. Without a source the phrase is empty.
    const Case cases[] = {
        {"readparam(bStr)/10", "+1 per 10 STR"},
        {"(readparam(bStr)/10)", "+1 per 10 STR"},
        {"readparam(bStr)/ 10", "+1 per 10 STR"},
        {"readparam(bStr)/x", "scales with STR"},
        {"readparam(bStr)/10/2", "scales with STR"},
        {"readparam(bStr)*2+5", "scales with STR"},
        {"readparam(bStr)*2/5", "scales with STR"},
        {"getrefine()*3", "+3 per Refine Level"},
        {"2*readparam(bDex)", "+2 per DEX"},
        {"getrefine()*x", "scales with Refine Level"},
        {"getrefine()", "equal to Refine Level"},
        {"((BaseLevel))", "equal to Base Level"},
        {"bBaseLv", "equal to Base Level"},
        {"(BaseLevel+readparam(bLuk))/5", "scales with Base Level & LUK"},
        {"BaseLevel*Baselevel", "scales with Base Level & Base Level"},
        {"readparam(bStr)*readparam(bStr)*2", "scales with STR"},
        {"JobLevel-readparam(bInt)+getrefine()", "scales with Job Level & Refine Level & INT"},
        {"10", ""},
        {"", ""},
        {"(readparam(bStr)/10", "+1 per 10 STR"},
    };
    // In the check after the loop, "+1 per " takes 7 of the 127 bytes, which leaves room for 120
    // of the 200 nines and none for the variable name.
    for (const Case& c : cases)
        EXPECT_EQ(describe_formula(c.formula), c.phrase) << c.formula;
    // A formatted phrase is at most 127 bytes.
    EXPECT_EQ(describe_formula("readparam(bStr)/" + std::string(200, '9')), "+1 per " + std::string(120, '9'));
}

TEST(ScriptPhrases, Durations)
{
    struct Case {
        const char* ms;
        const char* words;
    };
    // Zero, negative and non-numeric texts are echoed with " ms". Otherwise whole minutes win over
    // whole seconds, and the rest gets one decimal: 120000 is 2 minutes, 90000 stays 90 seconds,
    // 1500 is 1.5 seconds. The number saturates, so 99999999999 is read as 2147483647 ms and shown
    // as 2147483.6 seconds.
    const Case cases[] = {
        {"0", "0 ms"},
        {"-5", "-5 ms"},
        {"abc", "abc ms"},
        {"getrefine()*1000", "getrefine()*1000 ms"},
        {"1", "0.0 seconds"},
        {"100", "0.1 seconds"},
        {"1500", "1.5 seconds"},
        {"2500", "2.5 seconds"},
        {"1000", "1 second"},
        {"90000", "90 seconds"},
        {"61000", "61 seconds"},
        {"60000", "1 minute"},
        {"120000", "2 minutes"},
        {"180000", "3 minutes"},
        {" 5000ms", "5 seconds"},
        {"99999999999", "2147483.6 seconds"},
        {"-99999999999", "-99999999999 ms"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_duration(c.ms), c.words) << c.ms;
}

TEST_F(ScriptNames, SpellValues)
{
    struct Case {
        const char* expr;
        const char* chance; // flag false
        const char* level;  // flag true
    };
    // A product of plain numbers is worked out (2*3 gives 6), but a sum such as 1+1 stays text.
    // For a level, 1+2*(skill==5) shows the base 1 and the value 1+2=3 reached at skill level 5.
    // That sum must be wider than int: 2147483647 twice gives 4294967294, while the compared level
    // itself saturates. Without a number to start from, the level shown is 1.
    const Case cases[] = {
        {"", "", ""},
        {" \t", "", ""},
        {"5", "5%", "Lv.5"},
        {" 10 ", "10%", "Lv.10"},
        {"1+1", "1+1%", "Lv.1+1"},
        {"-", "-%", "Lv.-"},
        {"getrefine()", "(scales with Refine)", "Lv. (scales with Refine)"},
        {"2*3", "6%", "Lv.6"},
        {"abc", "abc%", "Lv.abc"},
        {"rand(1,3)", "rand(1,3)%", "Lv.rand(1,3)"},
        // The larger of a number and the skill's level.
        {"max(3,getskilllv(\"SM_BASH\"))", "max(3,getskilllv(\"SM_BASH\"))%", "Lv.3+ (scales with Bash)"},
        {"max(getskilllv(\"SM_BASH\"),5)", "max(getskilllv(\"SM_BASH\"),5)%", "Lv.5+ (scales with Bash)"},
        {"max(getskilllv(\"SM_BASH\"),x)", "max(getskilllv(\"SM_BASH\"),x)%", "Lv.1+ (scales with Bash)"},
        {"1,max(getskilllv(\"SM_BASH\"),2)", "1%", "Lv.1+ (scales with Bash)"}, // comma before "max("
        {"max(getskilllv(\"SM_BASH\"))", "max(getskilllv(\"SM_BASH\"))%", "your Bash level"},
        // A base plus a number per skill level.
        {"1+2*getskilllv(\"SM_BASH\")", "1%", "Lv.1 (scales with Bash)"},
        {"10+5*getskilllv(\"MG_FIREBOLT\")", "10%", "Lv.10 (scales with MG FIREBOLT)"},
        {"2*getskilllv(\"SM_BASH\")", "2*getskilllv(\"SM_BASH\")%", "Lv.1 (scales with Bash)"},
        {"1+2*(getskilllv(\"SM_BASH\")==5)", "1%", "Lv.1 (Lv.3 if Bash Lv.5)"},
        {"1+2*(getskilllv(\"SM_BASH\")== 5)", "1%", "Lv.1 (Lv.3 if Bash Lv.0)"},
        {"2147483647+2147483647*(getskilllv(\"SM_BASH\")==99999999999)", "2147483647%",
         "Lv.2147483647 (Lv.4294967294 if Bash Lv.2147483647)"},
        {"1+2*getskilllv(SM_BASH)", "1%", "Lv.1"}, // no quoted skill
        // The skill's level itself.
        {"getskilllv(\"SM_BASH\")", "getskilllv(\"SM_BASH\")%", "your Bash level"},
        {"getskilllv(\"SM_BASH\")+getrefine()", "(scales with Refine)", "your Bash level"},
        {"getskilllv(\"SM_BASH\")+5", "5%", "your Bash level"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_spell_expr(c.expr, false), c.chance) << c.expr;
        EXPECT_EQ(format_spell_expr(c.expr, true), c.level) << c.expr;
    }
}
