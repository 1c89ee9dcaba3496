// Whole item scripts to tooltip lines: the statement walk and its branch labels, the
// bonus and command describers, and hostile scripts that must come back quickly and
// whole.
#include "describe/script_format.h"

#include "describe/script_bonus.h"
#include "describe/script_command.h"
#include "describe/script_expr.h"
#include "describe/script_parser.h"

#include "describe_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace item_script;
using describe_test::describe;
using describe_test::PLAYER;

namespace {

// Feeds whole item scripts to format_item_script and compares the tooltip lines, each with its
// tone, as one text. Most tests are tables of script and expected lines that check runs through
// describe; conditions and some commands are also tested directly through translate_condition and
// try_command. The fixture loads the skill names that the describer looks up in a global database.
// The last group uses very deep, long or malformed scripts, and there the bounds on depth, text
// size and total work matter more than the wording.
class ItemScript : public ::testing::Test {
  protected:
    // Runs before each test, but the skills are loaded once: after a successful load the call
    // returns at once. Without it "SM_BASH" could not be shown as "Bash".
    void SetUp() override { describe_test::use_test_skills(); }
};

struct Case {
    std::string script;
    std::string lines; // "<tone>|<text>\n" each
    // A row that leaves this out is described for PLAYER. A row that gives nullptr tests the
    // description without player values, where every player value counts as 0.
    const ScriptContext* ctx = &PLAYER;
};

void check(const std::vector<Case>& cases)
{
    // A failed row does not stop the loop, so one run reports all wrong rows. The script is
    // shortened in the message because some are very long.
    for (const Case& c : cases)
        EXPECT_EQ(describe(c.script, c.ctx), c.lines) << c.script.substr(0, 200);
}

// Gives an empty string when n is 0 or less, so a count such as a limit minus one needs no special
// case.
std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// autobonus nested depth levels deep, each script in parentheses (which keep its commas
// and semicolons together), around "bonus bStr,1".
std::string nested_autobonus(int depth)
{
    std::string script = "bonus bStr,1";
    // Builds from the inside out. Depth 2 gives "autobonus (autobonus (bonus bStr,1),1000),1000",
    // and the rate of 1000 reads as 100% on each level.
    for (int i = 0; i < depth; ++i)
        script = "autobonus (" + script + "),1000";
    // Only the outermost statement gets a semicolon; the inner scripts end at their closing
    // parenthesis.
    return script + ";";
}

} // namespace

// ---------------------------------------------------------------------------------
// Entry and statement walk
// ---------------------------------------------------------------------------------

TEST_F(ItemScript, EmptyScriptsAndAssignmentsGiveNoLines)
{
    // A null script is accepted and treated like an empty one.
    EXPECT_TRUE(format_item_script(nullptr, &PLAYER).empty());
    EXPECT_TRUE(format_item_script("", &PLAYER).empty());
    // An assignment gives no line itself but changes what follows: .@a is 5, then "(5) * 2", so
    // STR shows +10. A variable that was never set reads as 0 and the bonus is still described,
    // with the neutral tone 0. The last statement of a script needs no semicolon.
    check({
        {".@a = 5; set .@b, 3; .@a += 2;", ""},
        {"set .@a, 5; bonus bStr,.@a;", "1|STR +5\n"},
        {"set .@a, 5; set .@a, .@a * 2; bonus bStr,.@a;", "1|STR +10\n"},
        // Not an assignment: "set" without ".@" or with one argument is an ordinary
        // command, which describes nothing.
        {"set a, 5; bonus bStr,a;", "0|STR +0\n"},
        {"set .@a; bonus bStr,.@a;", "0|STR +0\n"},
        {"unknowncommand 1,2; specialeffect 5;", ""},
        {"bonus bStr,1", "1|STR +1\n"},
        {"bonus bStr,1; bonus bMaxHP,-100; bonus bAtkEle,Ele_Fire;",
         "1|STR +1\n-1|Max HP -100\n0|Attack Element: Fire\n"},
    });
}

// A label is built from the conditions around a command, outermost first and joined by " & ". An
// else-if branch shows its own condition and not the failed ones before it; a plain else shows
// "Otherwise".
TEST_F(ItemScript, BranchLabels)
{
    // A branch works on its own copy of the variables: with .@v = 1 outside and .@v = 5 inside,
    // STR shows +5 and the AGI bonus after the branch still shows +1. An "if" without parentheses
    // has no condition to show and is labelled like an else. Variables in a condition are replaced
    // with parentheses around them, which is where the double pair in "isequipped((3))" comes
    // from.
    check({
        {"if (getrefine() >= 7) bonus bStr,1; else bonus bAgi,1;", "1|Refine ≥ 7: STR +1\n1|Otherwise: AGI +1\n"},
        {"if (getrefine() >= 7) { bonus bStr,1; bonus bAgi,2; }", "1|Refine ≥ 7: STR +1\n1|Refine ≥ 7: AGI +2\n"},
        {"if (BaseLevel >= 90) { if (getrefine() >= 7) { bonus bStr,1; } }", "1|Base Lv ≥ 90 & Refine ≥ 7: STR +1\n"},
        {"if (a) { if (b) { if (c) bonus bStr,1; } }", "1|a & b & c: STR +1\n"},
        {"if (a) bonus bStr,1; else if (b) bonus bAgi,1; else if (c) bonus bVit,1;",
         "1|a: STR +1\n1|b: AGI +1\n1|c: VIT +1\n"},
        {"if bonus bStr,1;", "1|Otherwise: STR +1\n"},
        // Assignments inside a branch stay there; a branch with a command is described
        // normally even when it also assigns.
        {".@v = 1; if (x) { .@v = 5; bonus bStr,.@v; } bonus bAgi,.@v;", "1|x: STR +5\n1|AGI +1\n"},
        // Conditions see the variables known where the chain stands.
        {".@r = 9; if (getrefine() >= .@r) bonus bStr,1;", "1|Refine ≥ 9: STR +1\n"},
        {".@v = 3; if (isequipped(.@v)) bonus bStr,1;", "1|isequipped((3)): STR +1\n"},
    });
}

// When the branches of an if chain hold nothing but assignments, there is no command to put a
// label on. Each branch is kept as a case with its own variables instead, and a later command that
// uses one of them is described once per case, under the label of that case.
TEST_F(ItemScript, AssignmentOnlyChains)
{
    // In the first row .@b is 20, 10 or unset, and the unset case would read "ATK +0", so it is
    // dropped. With ".@b += 1" after a single branch the cases become 20 + 1 = 21 and, from unset,
    // 1, so both lines stay. In the row with two variables the else branch leaves .@b unset, which
    // makes the sum 1 + 0 = 1 there against 2 + 3 = 5. Once a second chain begins, .@b is unset
    // again for the commands after it.
    check({
        // Without else: one line per branch, the implicit case dropped when it reads +0.
        {"if (getrefine() >= 9) .@b = 20; else if (getrefine() >= 7) .@b = 10; bonus bAtk,.@b;",
         "1|Refine ≥ 9: ATK +20\n1|Refine ≥ 7: ATK +10\n"},
        {"if (getrefine() >= 9) .@b = 20; bonus bAtkRate,.@b;", "1|Refine ≥ 9: ATK +20%\n"},
        // With else: the else case has no label and is always kept.
        {"if (getrefine() >= 9) .@b = 20; else .@b = 5; bonus bAtk,.@b;", "1|Refine ≥ 9: ATK +20\n1|ATK +5\n"},
        {"if (getrefine() >= 9) .@b = 20; else .@b = 0; bonus bAtk,.@b;", "1|Refine ≥ 9: ATK +20\n0|ATK +0\n"},
        // A command that does not use a branch variable gives one line.
        {"if (getrefine() >= 9) .@b = 20; bonus bStr,1; bonus bAtk,.@b;", "1|STR +1\n1|Refine ≥ 9: ATK +20\n"},
        // An assignment after the chain changes every case (and the implicit case no
        // longer reads +0).
        {"if (getrefine() >= 9) .@b = 20; .@b += 1; bonus bAtk,.@b;", "1|Refine ≥ 9: ATK +21\n1|ATK +1\n"},
        {"if (getrefine() >= 9) .@b = 20; set .@b, 3; bonus bAtk,.@b;", "1|Refine ≥ 9: ATK +3\n1|ATK +3\n"},
        // A second chain ends the cases; the commands after it give one line each.
        {"if (getrefine() >= 9) .@b = 20; bonus bAtk,.@b; if (BaseLevel >= 90) bonus bStr,.@b; bonus bAgi,.@b;",
         "1|Refine ≥ 9: ATK +20\n0|Base Lv ≥ 90: STR +0\n0|AGI +0\n"},
        // Several variables; each case under an outer branch.
        {"if (x) { if (getrefine() >= 9) { .@a = 2; .@b = 3; } else { .@a = 1; } bonus2 bAddRace,RC_Demon,.@a+.@b; }",
         "1|x & Refine ≥ 9: +5% damage vs Demon\n1|x: +1% damage vs Demon\n"},
        // Sequential assignment-only chains.
        {"if (a) .@x = 1; if (b) .@y = 2; bonus bStr,.@y;", "1|b: STR +2\n"},
        // A chain that assigns nothing is no case chain.
        {"if (a) { } bonus bStr,1;", "1|STR +1\n"},
    });
}

// Calls translate_condition directly, so the label is tested without the statement walk and
// without the ": " that joins it to a description.
TEST_F(ItemScript, ConditionLabels)
{
    struct LabelCase {
        const char* cond;
        const char* label;
    };
    // "!rand(n)" holds for one value out of n, so the label is 100 / n: 4 gives 25%, 8 gives
    // 12.5%, and a whole number is shown without decimals. For n = 0 there is no quotient and the
    // text stays as written. An operator inside the parentheses of a call does not split the
    // condition, so "max(a, b>c) == 1" is split at "==". Only the first comparison of a compound
    // condition is translated. A skill name is looked up in getskilllv only when it is quoted.
    const LabelCase cases[] = {
        {"!rand(4)", "25% chance"},
        {"!rand(3)", "33.3% chance"},
        {"!rand( 1 )", "100% chance"},
        {"!rand(8)", "12.5% chance"},
        {"!rand(0)", "!rand(0)"},
        {"!rand()", "!rand()"},
        {"!rand(", "!rand("},
        {"!rand(99999999999)", "0.0% chance"},
        {"getskilllv(\"SM_BASH\") > 0", "Has Bash"},
        {"getskilllv(\"SM_BASH\") >= 0", "Has Bash"},
        {"getskilllv(\"SM_BASH\") >= 5", "Bash Lv ≥ 5"},
        {"getskilllv(\"SM_BASH\") == 0", "Bash Lv = 0"},
        {"getskilllv(\"SM_BASH\")", "Has Bash"},
        {"getskilllv(\"MG_FIREBOLT\") > 0", "Has MG FIREBOLT"},
        {"getskilllv(SM_BASH) >= 5", "getskilllv(SM_BASH) ≥ 5"},
        {"BaseLevel>=99", "Base Lv ≥ 99"},
        {"Baselevel < 50", "Base Lv < 50"},
        {"JobLevel <= 50", "Job Lv ≤ 50"},
        {"(readparam(bStr) > 80)", "STR > 80"},
        {"readparam(bLuk) != 1", "LUK ≠ 1"},
        {"getrefine == 10", "Refine = 10"},
        {"(getrefine()) >= (7)", "Refine ≥ 7"},
        {"a <= b", "a ≤ b"},
        {"a < = b", "a < = b"},
        {"max(a, b>c) == 1", "max(a, b>c) = 1"},
        {"getrefine() >= 7 && BaseLevel >= 90", "Refine ≥ 7 && BaseLevel >= 90"},
        {"checkriding()", "While Mounted"},
        {"!checkriding()", "While Mounted"},
        {"checkmadogear() && checkriding()", "In Mado Gear"},
        {"(( isequipped(1234) ))", "isequipped(1234)"},
        {"()", ""},
    };
    describe_test::use_test_skills();
    // Left empty, so nothing in the conditions is replaced by a variable value.
    VarEnv env;
    for (const LabelCase& c : cases)
        EXPECT_EQ(translate_condition(c.cond, env), c.label) << c.cond;
}

// ---------------------------------------------------------------------------------
// Bonus describer
// ---------------------------------------------------------------------------------

TEST_F(ItemScript, Bonuses)
{
    // For most keys the tone says whether the effect helps, not which sign it has: cast time -5%
    // has tone 1, after-cast delay +10% has tone -1. A value of 0 usually gives tone 0. When a
    // value depends on the player, the line shows both the rule and the result: DEX 40 makes
    // readparam(bDex)/10 "+1 per 10 DEX (+4)", and refine 7 makes getrefine()*2 come to 14.
    // Without a context the same DEX bonus keeps its rule but reads +0. Unknown keys and missing
    // arguments give no line.
    check({
        {"bonus bStr,5;", "1|STR +5\n"},
        {"bonus bMaxHPrate,-10;", "-1|Max HP -10%\n"},
        {"bonus bCastrate,-5;", "1|Cast Time -5%\n"},
        {"bonus bNoKnockback;", "1|Knockback Immunity\n"},
        {"bonus bStr;", "0|STR +0\n"},
        {"bonus bNoRegen,2;", "-1|Disable SP Regen\n"},
        {"bonus bNoRegen,1;", "-1|Disable HP Regen\n"},
        {"bonus bNoRegen;", "-1|Disable HP Regen\n"},
        {"bonus2 bAddDamageClass,1002,20;", "1|Damage to mob 1002 +20%\n"},
        {"bonus2 bHPLossRate,10,5000;", "-1|Lose 10 HP every 5000 ms\n"},
        {"bonus2 bAddEle,Ele_Fire,10;", "1|+10% damage vs Fire\n"},
        {"bonus3 bAddMonsterDropItem,501,RC_Undead,100;", "1|Drop item 501 at 100% from Undead\n"},
        {"bonus4 bSetDefRace,RC_Undead,50,0,0;", "0|Set Undead DEF to 50\n"},
        // Keys match without regard to case; the command word and bNoRegen do not.
        {"bonus bstr,1;", "1|STR +1\n"},
        {"bonus MAXHP,10; bonus maxsp,-10;", "1|Max HP +10\n-1|Max SP -10\n"},
        {"Bonus bStr,1;", ""},
        {"bonus bnoregen;", ""},
        {"bonus bUnknownKey,5;", ""},
        // A key without a value.
        {"bonus bMaxHPrate;", "0|Max HP +0%\n"},
        {"bonus bAtkEle;", "0|Attack Element: \n"},
        {"bonus bDefEle,Ele_Holy;", "0|Defense Element: Holy\n"},
        {"bonus bUnbreakableArmor,1;", "1|Armor is Indestructible\n"},
        // Too few arguments for any form.
        {"bonus; bonus2 bAddEle,Ele_Fire; bonus3 bAutoSpell,a,b; bonus4 bAddEff,a,b,c; bonus5 bAutoSpell,a,b,c,d;", ""},
        {"bonus3 bUnknown,a,b,c; bonus4 bUnknown,a,b,c,d; bonus5 bUnknown,a,b,c,d,e; bonus2 bUnknown,a,b;", ""},
        // Polarity.
        {"bonus bClassChange,5;", "-1|Monster Transmutation Chance +5%\n"},
        {"bonus bFixedCast,-300;", "1|Fixed Cast Time -300\n"},
        {"bonus bDelayrate,10;", "-1|After-Cast Delay +10%\n"},
        {"bonus2 bSetDefRace,RC_Demon,50;", "0|Set DEF of Demon to 50\n"},
        {"bonus2 bSetDefRace,RC_Demon,-50;", "0|Set DEF of Demon to -50\n"},
        {"bonus4 bSetMDefRace,RC_Demon,-5,0,0;", "0|Set Demon MDEF to -5\n"},
        {"bonus2 bSPLossRate,1,100;", "-1|Lose 1 SP every 100 ms\n"},
        {"bonus2 bHPRegenRate,10,5000;", "1|Regen 10 HP every 5000 ms\n"},
        {"bonus2 bSPGainValue,-5,0;", "1|Gain -5 SP on kill\n"},
        {"bonus2 bSubSkill,\"SM_BASH\",20;", "-1|Bash damage taken +20%\n"},
        {"bonus2 bMagicAtkEle,Ele_Fire,1;", "0|Magic Attack Element: Fire\n"},
        // Templates: positional numbers never carry a sign; "ii" rows take both values.
        {"bonus2 bSPGainRace,RC_Brute,5;", "1|Gain 5 SP on kill vs Brute\n"},
        {"bonus2 bHPDrainValueRace,RC_DemiHuman,3;", "1|Drain 3 HP from Demi-Human\n"},
        {"bonus2 bIgnoreDefRaceRate,RC_All,-5;", "-1|Ignore -5% DEF of All Races\n"},
        {"bonus2 bGetZenyNum,10,100;", "1|Gain 10~100 Zeny on kill\n"},
        {"bonus2 bHPDrainRate,5,10;", "1|5% chance to drain 10% HP\n"},
        {"bonus2 bAddMonsterDropItem,501,30;", "1|Monster drops item 501 at 30%\n"},
        {"bonus2 bSkillAtk,\"SM_BASH\",10;", "1|Bash damage +10%\n"},
        {"bonus2 bSkillUseSP,MG_FIREBOLT,-5;", "1|MG FIREBOLT SP cost -5\n"},
        {"bonus2 bAddEff,Eff_Stun,300;", "1|Stun 300% chance on attack\n"},
        {"bonus2 bResEff,Eff_Curse,-20;", "-1|Curse resistance -20%\n"},
        {"bonus2 bAddSize,Size_All,5;", "1|+5% damage vs All Sizes\n"},
        {"bonus2 bAddClass,Class_Boss,5;", "1|+5% damage vs Boss\n"},
        {"bonus2 bAddRace2,RC2_Orc,5;", "1|+5% damage vs Orc\n"},
        {"bonus2 bExpAddRace,RC_All,5;", "1|+5% EXP from All Races\n"},
        {"bonus2 bCriticalAddRace,RC_Fish,7;", "1|+7 Critical vs Fish\n"},
        {"bonus2 bStateNoRecoverRace,RC_Angel,1;", "1|Prevent Angel HP recovery\n"},
        {"bonus2 bAddEle,Ele_Unknown,10;", "1|+10% damage vs Ele_Unknown\n"},
        // Values that depend on the player.
        {"bonus bStr,readparam(bDex)/10;", "1|STR +1 per 10 DEX (+4)\n"},
        {"bonus bMaxHPrate,getrefine()*2;", "1|Max HP +2 per Refine Level (+14%)\n"},
        {"bonus bAtk,BaseLevel;", "1|ATK equal to Base Level (+99)\n"},
        {"bonus bStr,readparam(bAtk)/2;", "0|STR +0\n"},
        {"bonus bStr,readparam(bDex)/10;", "0|STR +1 per 10 DEX (+0)\n", nullptr},
        {"bonus2 bAddRace,RC_Demon,getrefine()*2;", "1|+14% damage vs Demon [+2 per Refine Level, +14]\n"},
        {"bonus2 bAddRace,RC_Demon,readparam(bAtk);", "0|+0% damage vs Demon\n"},
        // bonus3 and bonus4 show their parameters as written.
        {"bonus3 bAddEff,Eff_Stun,x,300;", "1|Stun 300% chance on attack\n"},
        {"bonus3 bAddEff,Eff_Stun,1,getrefine()*10;", "1|Stun getrefine()*10% chance on attack\n"},
        {"bonus3 bAddEffWhenHit,Eff_Sleep,x,20;", "1|Sleep 20% chance when hit\n"},
        {"bonus4 bAddEff,Eff_Stun,300,0,5;", "1|Stun 300% on attack (5)\n"},
        {"bonus3 bSubEle,Ele_Fire,x,20;", "1|Resist 20% Fire damage\n"},
        {"bonus3 bAddEffOnSkill,\"SM_BASH\",Eff_Stun,5;", "1|Bash inflicts Stun at 5%\n"},
        {"bonus3 bAddMonsterIdDropItem,501,1002,5;", "1|Drop item 501 at 5% from mob 1002\n"},
        {"bonus3 bAddClassDropItem,501,Class_Boss,5;", "1|Drop item 501 at 5% from Boss\n"},
        {"bonus3 bHPVanishRaceRate,RC_Demon,10,50;", "1|50% to remove 10% HP from Demon\n"},
        {"bonus3 bSPVanishRaceRate,RC_Demon,10,50;", "1|50% to remove 10% SP from Demon\n"},
        {"bonus3 bSPVanishRate,x,10,50;", "1|50% to remove 10% SP on attack\n"},
        {"bonus3 bStateNoRecoverRace,RC_Demon,1,1;", "1|Prevent Demon HP recovery\n"},
        // Auto-cast forms.
        {"bonus3 bAutoSpell,\"SM_BASH\",5,100;", "1|Auto-cast Bash Lv.5 at 100% on attack\n"},
        {"bonus3 bAutoSpellWhenHit,MG_FIREBOLT,getrefine(),30;",
         "1|Auto-cast MG FIREBOLT Lv. (scales with Refine) at 30% when hit\n"},
        {"bonus4 bAutoSpellOnSkill,\"SM_BASH\",\"MG_FIREBOLT\",3,50;", "1|Auto-cast MG FIREBOLT Lv.3 at 50% on Bash\n"},
        {"bonus4 bAutoSpell,\"SM_BASH\",1,20,0;", "1|Auto-cast Bash Lv.1 at 20% on attack\n"},
        {"bonus4 bautospellwhenhit,\"SM_BASH\",1,20,0;", "1|Auto-cast Bash Lv.1 at 20% when hit\n"},
        {"bonus5 bAutoSpellWhenHit,\"SM_BASH\",1,20,0,0;", "1|Auto-cast Bash Lv.1 at 20% when hit\n"},
        {"bonus5 bAutoSpellOnSkill,SM_BASH,MG_FIREBOLT,2,10,0;", "1|Auto-cast MG FIREBOLT Lv.2 at 10% on Bash\n"},
        {"bonus5 bAutoSpell,\"SM_BASH\",1+2*getskilllv(\"SM_BASH\"),10,0,0;",
         "1|Auto-cast Bash Lv.1 (scales with Bash) at 10% on attack\n"},
    });
}

// ---------------------------------------------------------------------------------
// Command describer
// ---------------------------------------------------------------------------------

TEST_F(ItemScript, Commands)
{
    // Durations are in milliseconds and shown in a larger unit where one fits: 1000 is "1 second",
    // 60000 is "1 minute". A heal amount is left out when its text is exactly "0", so "heal 0,0"
    // gives no line while "heal 00,0" shows "00". In "heal" a rand with two arguments becomes a
    // range; percentheal leaves it as written. The value after a status name is shown only when it
    // reads as a number other than 0, so "abc" adds nothing.
    check({
        {"heal rand(100,200),0;", "1|Heals 100~200 HP\n"},
        {"heal rand( 10 , 20 ),50;", "1|Heals 10~20 HP, 50 SP\n"},
        {"heal rand(5),0;", "1|Heals rand(5) HP\n"},
        {"itemheal 100,0;", "1|Heals 100 HP\n"},
        {"heal 0,30;", "1|Restores 30 SP\n"},
        {"heal 0,0; percentheal 0,0; heal 5; itemheal 5; percentheal 5;", ""},
        {"heal 00,0;", "1|Heals 00 HP\n"},
        {"percentheal rand(1,2),0;", "1|Heals rand(1,2)% HP\n"},
        {"percentheal 10,5;", "1|Heals 10% HP, 5% SP\n"},
        {"percentheal 0,5;", "1|Restores 5% SP\n"},
        {"sc_start SC_UNKNOWN,1000;", "1|Gain SC_UNKNOWN for 1 second\n"},
        {"sc_start SC_BLESSING;", "1|Gain Blessing\n"},
        {"sc_start SC_BLESSING,,5;", "1|Gain Blessing (+5)\n"},
        {"sc_start SC_BLESSING,60000,0;", "1|Gain Blessing for 1 minute\n"},
        {"sc_start SC_BLESSING,60000,abc;", "1|Gain Blessing for 1 minute\n"},
        {"sc_start2 SC_STUN,3000,-2;", "1|Gain Stun (-2) for 3 seconds\n"},
        {"sc_start4 SC_INCAGI,30000,10,0,0,0;", "1|Gain Increased AGI (+10) for 30 seconds\n"},
        {"sc_end SC_POISON;", "0|Remove Poison\n"},
        {"sc_end SC_CUSTOM;", "0|Remove SC_CUSTOM\n"},
        {"sc_start; sc_end;", ""},
        {"skill \"SM_BASH\",3;", "1|Grants Bash Lv.3\n"},
        {"skill MG_FIREBOLT;", "1|Grants MG FIREBOLT\n"},
        {"itemskill SM_BASH,10,1;", "1|Casts Bash Lv.10\n"},
        {"itemskill MG_FIREBOLT;", "1|Casts MG FIREBOLT\n"},
        {"getitem 501,2;", "1|Obtain item 501 x2\n"},
        {"getitem 501;", "1|Obtain item 501\n"},
        {"getitem;", ""},
        {"rentitem 501,60000;", "1|Temporarily obtain item 501 for 1 minute\n"},
        {"rentitem 501;", ""},
        {"getrandgroupitem 12,1;", "1|Obtain random item from group 12\n"},
        {"getgroupitem 12;", "1|Obtain items from group 12\n"},
        {"hateffect 5,1;", "0|Hat visual effect 5\n"},
        {"hateffect 5;", ""},
        {"transform 1002,5000;", "0|Transform into monster 1002 for 5 seconds\n"},
        {"active_transform \"PORING\",0;", "0|Transform into monster \"PORING\" for 0 ms\n"},
        {"specialeffect 5; specialeffect2 5;", ""},
        {"skilleffect \"SM_BASH\",0;", "0|Skill effect: Bash\n"},
        {"warp \"prontera\",10,20;", "0|Warp to \"prontera\"\n"},
        {"announce; soundeffect; progressbar; Zeny; produce; cooking; bpet;",
         "0|Announcement\n0|Sound effect\n0|Progress bar effect\n0|Zeny modification\n0|Opens creation window\n"
         "0|Opens cooking window\n1|Tame a monster as pet\n"},
        {"zeny;", ""},
        {"unitskilluseid getcharid(3),\"SM_BASH\",5;", "1|Cast Bash on use\n"},
        {"unitskilluseid getcharid(3);", ""},
        {"callfunc \"F_Rand\",1,2;", "0|Call function \"F_Rand\"\n"},
        {"pet 1002; pet;", "1|Tame a monster as pet\n"},
        {"mercenary_create 6017,1800000;", "1|Summon mercenary\n"},
        {"mercenary_heal 100,50; mercenary_heal 100;", "1|Heal mercenary 100 HP, 50 SP\n1|Heal mercenary 100 HP\n"},
        {"guildgetexp 100;", "1|Gain 100 guild EXP\n"},
        {"monster \"this\",-1,-1,\"--ja--\",1002,1;", "0|Summon monster\n"},
        {"monster;", ""},
    });
    // Bonus commands reaching the command describer describe nothing.
    for (const char* word : {"bonus", "bonus2", "bonus3", "bonus4", "bonus5"})
        EXPECT_EQ(try_command(word, {"bStr", "1", "2", "3", "4", "5"}, &PLAYER).text, "") << word;
}

// The first argument of an autobonus command is itself a script. It is described by the same code,
// its lines are joined with ", " behind the chance and the trigger, and the result is one line. If
// the nested script gives no lines, the words "special effect" take their place.
TEST_F(ItemScript, TriggeredBonuses)
{
    // The rate counts tenths of a percent and is divided as a whole number: 100 is 10%, 5 is 0%
    // and -15 is -1%. A rate past the int range is held at 2147483647, which gives 214748364%. The
    // tone is 1 whatever the rate or the nested bonus. The three parenthesised levels repeat the
    // prefix three times, since each level describes the one inside it.
    check({
        {"autobonus \"{ bonus bStr,5; }\",100,5000;", "1|10% chance on attack: STR +5 for 5 seconds\n"},
        {"autobonus2 \"{ bonus bStr,5; bonus bAgi,1; }\",50;", "1|5% chance when hit: STR +5, AGI +1\n"},
        {"autobonus3 \"{ bonus bVit,1; }\",1000,2000,\"SM_BASH\";",
         "1|100% chance on skill use: VIT +1 for 2 seconds\n"},
        {"autobonus \"{ specialeffect 5; }\",100;", "1|10% chance on attack: special effect\n"},
        {"autobonus \"\";", "1|0% chance on attack: special effect\n"},
        {"autobonus \"{ bonus bStr,1; }\",5;", "1|0% chance on attack: STR +1\n"},
        {"autobonus \"{ bonus bStr,1; }\",-15;", "1|-1% chance on attack: STR +1\n"},
        {"autobonus \"{ bonus bStr,1; }\",99999999999;", "1|214748364% chance on attack: STR +1\n"},
        {"autobonus \"{ bonus bStr,1; }\",100,;", "1|10% chance on attack: STR +1\n"},
        // The nested script is described without player values.
        {"autobonus \"{ bonus bStr,readparam(bDex)/10; }\",100;", "1|10% chance on attack: STR +1 per 10 DEX (+0)\n"},
        {"if (getrefine() >= 7) autobonus \"{ bonus bStr,1; }\",100;", "1|Refine ≥ 7: 10% chance on attack: STR +1\n"},
        {nested_autobonus(3), "1|" + repeat("100% chance on attack: ", 3) + "STR +1\n"},
    });
    // Exactly one double quote comes off each end.
    EXPECT_EQ(try_command("autobonus", {"\"bonus bStr,5;", "100"}, nullptr).text, "10% chance on attack: STR +5");
    // One quote off each end of four leaves a script of two quotes, which describes nothing.
    // Taking off all of them would give the same line, so the row above, with a quote at one end
    // only, tests the other half of the rule.
    EXPECT_EQ(try_command("autobonus", {"\"\"\"\"", "100"}, nullptr).text, "10% chance on attack: special effect");
    // Without arguments there is no script to describe, so the text is empty; an empty script
    // given as an argument still gives a line.
    EXPECT_EQ(try_command("autobonus", {}, nullptr).text, "");
}

// ---------------------------------------------------------------------------------
// Hostile scripts
// ---------------------------------------------------------------------------------

TEST_F(ItemScript, DeepNestingIsBounded)
{
    // Up to the body limit every label is kept.
    std::string ifs = repeat("if (x) { ", ScriptParser::MAX_BODY_DEPTH) + "bonus bStr,1;" +
                      repeat(" }", ScriptParser::MAX_BODY_DEPTH);
    // One label fewer in the repeat, because the last one is followed by a colon and not by " & ".
    std::string labels = repeat("x & ", ScriptParser::MAX_BODY_DEPTH - 1) + "x: ";
    EXPECT_EQ(describe(ifs), "1|" + labels + "STR +1\n");

    // 10,000 nested ifs: the statement beyond the limit is no command that describes
    // anything; what follows the nest is still described.
    ifs = repeat("if (x) { ", 10000) + "bonus bStr,1;" + repeat(" }", 10000) + " bonus bAgi,1;";
    // The AGI bonus can be found only if the closing braces of the whole nest are still matched,
    // even though the statements beyond the limit are not walked.
    EXPECT_EQ(describe(ifs), "1|AGI +1\n");

    // 100,000 opening parentheses in a value and in a condition; as many balanced ones.
    EXPECT_EQ(describe("bonus bStr," + std::string(100000, '(') + "1;"), "0|STR +0\n");
    // The parentheses never close, so the condition takes in the rest of the script and no
    // statement is left to describe.
    EXPECT_EQ(describe("if (" + std::string(100000, '(') + ") bonus bStr,1;"), "");
    const std::string deep = std::string(100000, '(') + "getrefine() >= 7" + std::string(100000, ')');
    // Parentheses around a whole condition are taken off at any depth. The limit of 256 that
    // applies to values does not apply here, and the removal must not use one stack frame per
    // pair.
    EXPECT_EQ(describe("if (" + deep + ") bonus bStr,1;"), "1|Refine ≥ 7: STR +1\n");
    // 300 pairs are over the limit of 256 for a value, so the 1 inside is not reached and the
    // bonus reads 0.
    EXPECT_EQ(describe("bonus bStr," + std::string(300, '(') + "1" + std::string(300, ')') + ";"), "0|STR +0\n");

    // autobonus nested 20 deep: beyond eight levels the nested script is a special effect.
    EXPECT_EQ(describe(nested_autobonus(20)),
              "1|" + repeat("100% chance on attack: ", MAX_AUTOBONUS_DEPTH + 1) + "special effect\n");
    // At exactly the limit the innermost bonus is still described. One level more would keep its
    // own prefix but show "special effect" for its content, which is why the check above expects
    // the limit plus one prefixes.
    EXPECT_EQ(describe(nested_autobonus(MAX_AUTOBONUS_DEPTH)),
              "1|" + repeat("100% chance on attack: ", MAX_AUTOBONUS_DEPTH) + "STR +1\n");

    // The deepest of both at once: every autobonus level inside nested bodies (with no
    // comma anywhere, the whole nest is the autobonus script).
    std::string both = "bonus bNoKnockback";
    // Twelve rounds go past the autobonus limit, and each round adds a full set of nested bodies,
    // so both kinds of recursion are at their deepest together. The innermost bonus is
    // bNoKnockback because it needs no value: "bonus bStr,1" would bring in a comma and split the
    // script.
    for (int i = 0; i < 12; ++i)
        both = "autobonus " + repeat("if (x) { ", ScriptParser::MAX_BODY_DEPTH) + both + ";" +
               repeat(" }", ScriptParser::MAX_BODY_DEPTH);
    const std::vector<ScriptLine> lines = format_item_script((both + ";").c_str(), &PLAYER);
    ASSERT_EQ(lines.size(), 1u);
    // The joined labels are far longer than one line may be. They are plain ASCII, so the cut
    // falls on exactly 511 bytes with no character to step back over.
    EXPECT_EQ(lines[0].text.size(), 511u);
}

TEST_F(ItemScript, GrowingVariablesAreBounded)
{
    // Nine doublings are described; the tenth passes the value cap and leaves the
    // variable unset, so the use stays as written (and reads 0).
    EXPECT_EQ(describe(".@a = 1;" + repeat(" .@a += .@a;", 9) + " bonus bStr,.@a;"), "1|STR +512\n");
    // Since the variable is unset after the tenth round, its name stays in the bonus value, and an
    // unknown name counts 0.
    EXPECT_EQ(describe(".@a = 1;" + repeat(" .@a += .@a;", 10) + " bonus bStr,.@a;"), "0|STR +0\n");
    // After the cap is passed the next "+=" starts again from the bare name, which has no number
    // in it, so the value reads 0 however many rounds follow. The AGI bonus shows that losing a
    // variable does not end the description.
    EXPECT_EQ(describe(".@a = 1;" + repeat(" .@a += .@a;", 40) + " bonus bStr,.@a; bonus bAgi,1;"),
              "0|STR +0\n1|AGI +1\n");

    // Work beyond the allowance of one call ends the description; what was found until
    // then is returned.
    const std::string big = ".@v = " + std::string(VarEnv::MAX_VALUE - 8, '1') + ";";
    // Each bonus replaces .@v four times, so it costs about four times the value cap in text, and
    // 5000 of them cost far more than one call may spend. A limit on a single value would not stop
    // this, because every value here is within its cap.
    const std::vector<ScriptLine> lines =
        format_item_script((big + repeat(" bonus bStr,.@v+.@v+.@v+.@v;", 5000) + " bonus bAgi,1;").c_str(), &PLAYER);
    EXPECT_FALSE(lines.empty());
    // Fewer lines than commands proves that the walk stopped early. The exact number is left open,
    // so the allowance can be changed without touching this test.
    EXPECT_LT(lines.size(), 5000u);
    // Only the start is compared, because the number is the wrapped sum of four very long literals
    // and depends on the value cap.
    EXPECT_EQ(lines[0].text.substr(0, 4), "STR ");

    // Ten thousand branch variables and ten thousand commands after their chain.
    std::string chain = "if (x) {";
    // The branch holds nothing but assignments, so it becomes a case whose 10,000 variables have
    // to be at hand for every command after it.
    for (int i = 0; i < 10000; ++i)
        chain += " .@v" + std::to_string(i) + " = 1;";
    const std::vector<ScriptLine> many =
        format_item_script((chain + " }" + repeat(" bonus bStr,.@v9999;", 10000)).c_str(), &PLAYER);
    EXPECT_FALSE(many.empty());
    // Copying or searching all variables for each command would mean about 10,000 times 10,000
    // steps, so this work has to count against the allowance too.
    EXPECT_LT(many.size(), 10000u);
    // The last variable is used, so the lookup has to get past all the others, including .@v9 and
    // .@v999, which start the same way. The case without a label reads +0 and is dropped.
    EXPECT_EQ(many[0].text, "x: STR +1");

    // A later call starts with a fresh allowance.
    EXPECT_EQ(describe("bonus bAgi,1;"), "1|AGI +1\n");
}

TEST_F(ItemScript, NumbersPastTheIntRange)
{
    // Two rules meet here. Bonus values are expressions and wrap to 32 bits, so 2147483647+1 turns
    // negative and takes tone -1. Durations and status levels are held at the ends of the int
    // range: 99999999999 ms becomes 2147483647 ms, shown as 2147483.6 seconds. A negative duration
    // is not converted but shown as written. The quotient -2147483648/-1 needs its own handling,
    // since the plain int division is undefined in C++.
    check({
        {"bonus bStr,99999999999999999999;", "1|STR +1661992959\n"},
        {"bonus bStr,2147483647+1;", "-1|STR -2147483648\n"},
        {"bonus bStr,-2147483648/-1;", "-1|STR -2147483648\n"},
        {"sc_start SC_BLESSING,99999999999,99999999999;", "1|Gain Blessing (+2147483647) for 2147483.6 seconds\n"},
        {"sc_start SC_BLESSING,-99999999999,-99999999999;", "1|Gain Blessing (-2147483648) for -99999999999 ms\n"},
        {"if (!rand(99999999999)) bonus bStr,1;", "1|0.0% chance: STR +1\n"},
        {"rentitem 501,120000000000;", "1|Temporarily obtain item 501 for 2147483.6 seconds\n"},
    });
}

TEST_F(ItemScript, InvalidUtf8PassesThroughAndCutsStayWhole)
{
    // Bytes that are not valid UTF-8 are copied as they are. The third script holds the first two
    // bytes of a three-byte character, and the parenthesis after them must still be seen as the
    // end of the condition.
    check({
        {"bonus \xff\xfe,1;", ""},
        {"warp \"\xc3\xa9\xff\x80\",1;", "0|Warp to \"\xc3\xa9\xff\x80\"\n"},
        {"if (\xe2\x82) bonus bStr,1;", "1|\xe2\x82: STR +1\n"},
    });
    // An autobonus line is cut at 511 bytes, never inside a character.
    std::string e_acute;
    // 300 characters of two bytes each make 600 bytes, enough to pass the cut at 511.
    for (int i = 0; i < 300; ++i)
        e_acute += "\xc3\xa9";
    // The one extra byte moves the characters onto the other parity. The text before them, "100%
    // chance on attack: Warp to ", has 31 bytes, so 240 whole characters end at exactly 511. With
    // "x" they start at 32, byte 511 would be the first half of a character, and the cut has to
    // fall back to 510.
    for (const char* lead : {"", "x"}) {
        const std::string script = std::string("autobonus \"{ warp ") + lead + e_acute + "; }\",1000;";
        const std::vector<ScriptLine> lines = format_item_script(script.c_str(), &PLAYER);
        ASSERT_EQ(lines.size(), 1u);
        // Together with the next check this allows a loss of one byte at most, so a cut that drops
        // more than the split character fails.
        EXPECT_GE(lines[0].text.size(), 510u);
        EXPECT_LE(lines[0].text.size(), 511u);
        EXPECT_TRUE(describe_test::valid_utf8(lines[0].text)) << lead;
    }
}
