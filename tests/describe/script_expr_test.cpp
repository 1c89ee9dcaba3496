// Item script expressions against the player's values, and the ".@" variables.
#include "describe/script_expr.h"

#include "describe_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace item_script;
using describe_test::PLAYER;

// Checks how item script expressions become numbers and how ".@" variables are put into them. The
// two halves work in sequence: VarEnv keeps each variable as text, resolve replaces the names in
// an expression by that text, and eval_expr computes the result against a player context. The
// variable tests therefore look at the stored text first and at the number afterwards. The limits
// on nesting and text length are tested from both sides where the exact edge matters.
TEST(ScriptExpr, Values)
{
    // The values are positional: base level, job level, STR, AGI, VIT, INT, DEX, LUK, refine. STR
    // 10 differs from the 57 of PLAYER, so a result of 10 proves that the context passed in is the
    // one read.
    const ScriptContext refine3{1, 1, 10, 1, 1, 1, 1, 1, 3};
    struct Case {
        std::string text;
        const ScriptContext* ctx;
        int value;
    };
    // Operators of equal rank group from the left: 8/2/2 is 4/2 = 2, where grouping from the right
    // would give 8. Division drops the fraction toward zero, so -7/2 is -3. Literals wrap like
    // sums do: 4294967297 is 2^32 + 1 and reads as 1.
    const Case cases[] = {
        {"", &PLAYER, 0},
        {" \t ", &PLAYER, 0},
        {"5+3", &PLAYER, 8},
        {" -5 ", &PLAYER, -5},
        {"10 - 2", &PLAYER, 8},
        {"2+3*4", &PLAYER, 14},
        {"(2+3)*4", &PLAYER, 20},
        {"8/2/2", &PLAYER, 2},
        {"8-2-2", &PLAYER, 4},
        {"7/2", &PLAYER, 3},
        {"-7/2", &PLAYER, -3},
        {"-2*3", &PLAYER, -6},
        {"2*-3", &PLAYER, -6},
        {"--2", &PLAYER, 2},
        {"+-+2", &PLAYER, -2},
        {"-(1+2)", &PLAYER, -3},
        {"(1+2", &PLAYER, 3},
        // A zero divisor zeroes the running term.
        {"5/0", &PLAYER, 0},
        {"5/0+1", &PLAYER, 1},
        {"6/0*3", &PLAYER, 0},
        {"6/0+3", &PLAYER, 3},
        // Reading stops where no operator stands.
        {"5 5", &PLAYER, 5},
        {"7)", &PLAYER, 7},
        {"1.5", &PLAYER, 1},
        {"2+\"3\"", &PLAYER, 2},
        // Player values.
        {"readparam(bStr)/10", &PLAYER, 5},
        {"readparam(bStr)/10", nullptr, 0},
        {"readparam( bDex )", &PLAYER, 40},
        {"readparam()", &PLAYER, 0},
        {"getrefine()*2", &PLAYER, 14},
        {"getrefine ( ) * 2", &PLAYER, 14},
        {"getrefine", &PLAYER, 7},
        {"Getrefine()", &PLAYER, 0},
        {"Getrefine", &PLAYER, 7},
        {"getrefine()", nullptr, 0},
        {"BaseLevel/10", &PLAYER, 9},
        {"baselevel/10", &PLAYER, 0},
        {"Baselevel+bBaseLv", &PLAYER, 198},
        {"JobLevel+Joblevel+bJobLv", &PLAYER, 150},
        {"bAgi+bVit+bInt+bLuk", &PLAYER, 65},
        {"bStr", &refine3, 10},
        {"-readparam(bLuk)", &PLAYER, -5},
        // Other calls count 0 whatever their sign.
        {"rand(1,5)+2", &PLAYER, 2},
        {"-rand((1),5)*3+2", &PLAYER, 2},
        {"max(1,", &PLAYER, 0},
        {"5*.@x", &PLAYER, 0},
        // 32-bit arithmetic wraps; the one quotient that cannot be represented stays INT_MIN.
        {"2147483647+1", &PLAYER, INT_MIN},
        {"0-2147483647-2", &PLAYER, INT_MAX},
        {"2147483647*2", &PLAYER, -2},
        {"65536*65536", &PLAYER, 0},
        {"4294967297", &PLAYER, 1},
        {"99999999999999999999", &PLAYER, 1661992959},
        {"-2147483648", &PLAYER, INT_MIN},
        {"-2147483648/-1", &PLAYER, INT_MIN},
        {"-2147483648*-1", &PLAYER, INT_MIN},
        // Parentheses deeper than the limit count 0 and end the reading.
        {std::string(256, '(') + "1" + std::string(256, ')'), &PLAYER, 1},
        {std::string(257, '(') + "1" + std::string(257, ')'), &PLAYER, 0},
        {"2+" + std::string(100000, '('), &PLAYER, 2},
        {std::string(100000, '-') + "3", &PLAYER, 3},
    };
    // Some texts are 100,000 characters long, so the failure message shows just their start.
    for (const Case& c : cases)
        EXPECT_EQ(eval_expr(c.text, c.ctx), c.value) << c.text.substr(0, 40);
}

TEST(ScriptVars, AssignmentsKeepResolvedText)
{
    const ScriptContext ctx{1, 1, 10, 1, 1, 1, 1, 1, 3}; // STR 10, refine 3
    VarEnv env;
    env.set(".@a", "=", "5");
    EXPECT_EQ(env.vars.at(".@a"), "5");
    // Nothing is computed on assignment. The new operand is appended in parentheses as text, so
    // the refine level is read when the expression is evaluated.
    env.set(".@a", "+=", "getrefine()");
    EXPECT_EQ(env.vars.at(".@a"), "5+(getrefine())");
    // The name is replaced at once, so a later change of .@a does not reach .@b. The added
    // parentheses make the factor apply to the whole sum and not just to its last term.
    env.set(".@b", "=", ".@a * 2");
    EXPECT_EQ(env.vars.at(".@b"), "(5+(getrefine())) * 2");
    const std::string resolved = env.resolve("readparam(bStr) + .@b");
    EXPECT_EQ(resolved, "readparam(bStr) + ((5+(getrefine())) * 2)");
    // With refine 3 and STR 10 this is 10 + (5+3)*2 = 26.
    EXPECT_EQ(eval_expr(resolved, &ctx), 26);

    // On an unset variable "-=" stores the negated operand and "+=" the operand alone, as if the
    // variable had been 0; "*=" creates no entry.
    env.set(".@c", "-=", "4");
    EXPECT_EQ(env.vars.at(".@c"), "-(4)");
    EXPECT_EQ(eval_expr(env.resolve(".@c"), &ctx), -4);
    env.set(".@d", "+=", ".@c");
    EXPECT_EQ(env.vars.at(".@d"), "(-(4))");
    env.set(".@e", "*=", "4");
    EXPECT_EQ(env.vars.count(".@e"), 0u);

    // Names compare whole and case-sensitively; unknown ones stay as written.
    VarEnv only_a;
    only_a.set(".@a", "=", "1");
    EXPECT_EQ(only_a.resolve(".@ab+.@a"), ".@ab+(1)");
    EXPECT_EQ(only_a.resolve(".@A+.@a_"), ".@A+.@a_");
    EXPECT_EQ(only_a.resolve("x.@"), "x.@");
    // A bare ".@" is a name of its own once it is set; before that it stayed as written, like
    // other unknown names.
    only_a.set(".@", "=", "2");
    EXPECT_EQ(only_a.resolve(".@ +.@a"), "(2) +(1)");
}

TEST(ScriptVars, ALongValueLeavesTheVariableUnset)
{
    // Nine doublings stay under the cap; the tenth would pass it.
    VarEnv env;
    env.set(".@a", "=", "1");
    // A value of n characters grows to 2n + 5, for the plus sign and two pairs of parentheses: 1,
    // 7, 19 and so on up to 3067 after nine rounds. The tenth would need 6139.
    for (int i = 0; i < 9; ++i)
        env.set(".@a", "+=", ".@a");
    ASSERT_EQ(env.vars.count(".@a"), 1u);
    EXPECT_LE(env.vars.at(".@a").size(), VarEnv::MAX_VALUE);
    EXPECT_EQ(eval_expr(env.resolve(".@a"), nullptr), 512);
    env.set(".@a", "+=", ".@a");
    // The variable is dropped, not left at its old value, so a later use finds no entry and keeps
    // the name.
    EXPECT_EQ(env.vars.count(".@a"), 0u);
    EXPECT_EQ(env.resolve("1+.@a"), "1+.@a");

    // Forty doublings never hold more than the cap.
    VarEnv forty;
    forty.set(".@a", "=", "1");
    for (int i = 0; i < 40; ++i) {
        forty.set(".@a", "+=", ".@a");
        // Tested in every round, because a value that grew too far and was then dropped would
        // leave no trace at the end.
        ASSERT_LE(forty.bytes(), VarEnv::MAX_VALUE + 64) << i;
    }

    // A resolved text stops growing at its own limit.
    VarEnv big;
    big.set(".@v", "=", std::string(VarEnv::MAX_VALUE, '1'));
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += ".@v+";
    // The length of the input is allowed on top of the limit, which leaves room for uses that are
    // no longer replaced.
    EXPECT_LE(big.resolve(many).size(), VarEnv::MAX_RESOLVED + many.size());
}
