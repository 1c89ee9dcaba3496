// The item script parser: statement trees from script texts, its handling of malformed
// and deeply nested text, and the text helpers the describer shares.
#include "describe/script_parser.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace item_script;

namespace {

// A tree as one line: commands "C:name(arg|arg)" (no parentheses without arguments),
// assignments "A(var,op,expr)", chains "If[cond]{body}[cond]{body}", joined by "; ".
std::string dump(const std::vector<ScriptNode>& nodes);

// Recurses through branch bodies by way of the list overload, which is why that one is declared
// first. Comparing whole trees as one string makes a failed check print the complete structure.
std::string dump(const ScriptNode& n)
{
    switch (n.kind) {
    case ScriptNode::Command: {
        std::string s = "C:" + n.command;
        // An empty argument stays visible because of the separators: "cmd ,5;" dumps as C:cmd(|5),
        // while a command without arguments has no parentheses at all.
        if (n.args.empty())
            return s;
        s += "(";
        for (size_t i = 0; i < n.args.size(); ++i)
            s += (i ? "|" : "") + n.args[i];
        return s + ")";
    }
    case ScriptNode::Assign:
        return "A(" + n.var + "," + n.op + "," + n.expr + ")";
    case ScriptNode::If: {
        // An else is a branch with an empty condition and prints as "[]". An if without
        // parentheses prints the same, so only the position in the chain tells them apart.
        std::string s = "If";
        for (const ScriptBranch& b : n.branches)
            s += "[" + b.cond + "]{" + dump(b.body) + "}";
        return s;
    }
    // A node of another kind shows up as text, so it fails the comparison instead of disappearing
    // from the dump.
    default:
        return "None";
    }
}

std::string dump(const std::vector<ScriptNode>& nodes)
{
    std::string s;
    for (size_t i = 0; i < nodes.size(); ++i)
        s += (i ? "; " : "") + dump(nodes[i]);
    return s;
}

// Besides building the dump, this checks that the parser reached the terminator, which has to hold
// for malformed text as well. The check is an EXPECT, so the tree is still compared after it
// fails.
std::string parse(const std::string& text)
{
    ScriptParser parser(text.c_str());
    std::vector<ScriptNode> nodes = parser.parse_nodes('\0');
    EXPECT_EQ(*parser.pos, '\0') << text;
    return dump(nodes);
}

// Depth 2 around "y;" gives "if (x) { if (x) { y; } }". The blank before each closing brace
// matters, because it reappears in the expected argument of the test beyond the depth limit.
std::string nested_ifs(int depth, const std::string& inner)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "if (x) { ";
    s += inner;
    for (int i = 0; i < depth; ++i)
        s += " }";
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------
// Statement trees
// ---------------------------------------------------------------------------------

TEST(ScriptParser, Trees)
{
    struct Case {
        // Text that merely resembles a keyword or an assignment falls back to a command. "elseif"
        // is one word and no keyword, so it takes the rest of the statement as arguments. Of the
        // operators here, =, += and -= make an assignment, while ==, *= and ++ do not.
        const char* text;
        const char* tree;
    };
    // Commas and semicolons split only at parenthesis depth zero. In "cmd a)),b;" the two extra
    // closers take the depth below zero, so neither the comma nor the semicolon separates and both
    // end up in the argument. An empty argument is kept at the front or in the middle but dropped
    // at the end: "cmd a,;" has one argument, "cmd a,,b;" has three.
    const Case cases[] = {
        // The full example: a chain with else if and else, a loop that vanishes and a
        // spliced top-level block.
        {"bonus bStr,2; if (getrefine() > 6) { bonus2 bAddRace,RC_Demon,5; } else if (BaseLevel >= 99) bonus bAgi,1; "
         "else { .@r = getrefine() * 2; bonus bLuk,.@r; } for (.@i = 0; .@i < 3; .@i++) { bonus bVit,1; } "
         "{ bonus bDex,1; }",
         "C:bonus(bStr|2); If[getrefine() > 6]{C:bonus2(bAddRace|RC_Demon|5)}[BaseLevel >= 99]{C:bonus(bAgi|1)}"
         "[]{A(.@r,=,getrefine() * 2); C:bonus(bLuk|.@r)}; C:bonus(bDex|1)"},
        {"", ""},
        {" ;\t;\r\n ; ", ""},
        // Keywords need a non-identifier character after them.
        {"iffy(1);", "C:iffy((1))"},
        {"format bStr;", "C:format(bStr)"},
        {"if(x)bonus bStr,1;", "If[x]{C:bonus(bStr|1)}"},
        {"if (x) bonus bStr,1; elseif (x) bonus bStr,1;", "If[x]{C:bonus(bStr|1)}; C:elseif((x) bonus bStr|1)"},
        {"if (a) bonus bStr,1; bonus bAgi,1;", "If[a]{C:bonus(bStr|1)}; C:bonus(bAgi|1)"},
        {"if", "If[]{}"},
        {"if (a) ; else ;", "If[a]{}[]{}"},
        {"if ( (a) ) bonus bStr,1; else if (b) bonus bAgi,1; bonus bVit,1;",
         "If[(a)]{C:bonus(bStr|1)}[b]{C:bonus(bAgi|1)}; C:bonus(bVit|1)"},
        // Assignments and what only looks like one.
        {".@a == 5;", "C:a(== 5)"},
        {".@x;", "C:x"},
        {".@ = 5;", "A(.@,=,5)"},
        {".@a += readparam(bStr) / 2;", "A(.@a,+=,readparam(bStr) / 2)"},
        {".@a -= 3; .@b = ;", "A(.@a,-=,3); A(.@b,=,)"},
        {".@a *= 2; .@a++;", "C:a(*= 2); C:a(++)"},
        // Arguments split at commas outside quotes and parentheses.
        {"bonus bStr,(1;2);", "C:bonus(bStr|(1;2))"},
        {"bonus \"a;b}c\",1;", "C:bonus(\"a;b}c\"|1)"},
        {"cmd ,5;", "C:cmd(|5)"},
        {"cmd a,,b;", "C:cmd(a||b)"},
        {"cmd a,;", "C:cmd(a)"},
        {"cmd min(1,2),3;", "C:cmd(min(1,2)|3)"},
        {"cmd \"x, y\" , 2 ;", "C:cmd(\"x, y\"|2)"},
        {"cmd a)),b;", "C:cmd(a)),b;)"},
        // Loops vanish with their bodies.
        {"for (;;) { bonus bStr,1; } bonus bAgi,1;", "C:bonus(bAgi|1)"},
        {"while (1) bonus bStr,1; bonus bAgi,1;", "C:bonus(bAgi|1)"},
        {"while bonus bStr,1; bonus bAgi,1;", "C:bonus(bAgi|1)"},
        // Blocks: spliced at the top, an ordinary statement inside a block.
        {"{ bonus bStr,1; } bonus bAgi,2;", "C:bonus(bStr|1); C:bonus(bAgi|2)"},
        {"if (x) { { bonus bStr,1; } bonus bAgi,2; }", "If[x]{C:bonus(bStr|1; } bonus bAgi|2)}"},
        {"}}bonus bStr,1;", "C:bonus(bStr|1)"},
        // Malformed text.
        {"if (x) { bonus bStr,1 } bonus bAgi,1;", "If[x]{C:bonus(bStr|1)}; C:bonus(bAgi|1)"},
        {"bonus bStr,(1; bonus bAgi,1;", "C:bonus(bStr|(1; bonus bAgi,1;)"},
        {"bonus bStr,1); bonus bAgi,1; } bonus bVit,1;", "C:bonus(bStr|1); bonus bAgi,1;); C:bonus(bVit|1)"},
        {"if (x) { bonus bStr,1; bonus bAgi,1;", "If[x]{C:bonus(bStr|1); C:bonus(bAgi|1)}"},
        {"bonus \"abc; bonus bAgi,1;", "C:bonus(\"abc; bonus bAgi,1;)"},
        {"bonus \"a\\\";b\";", "C:bonus(\"a\\\"); C:b(\";)"}, // no escapes inside quotes
        {"if bonus bStr,1;", "If[]{C:bonus(bStr|1)}"},
        {"if (a bonus bStr,1;", "If[a bonus bStr,1;]{}"},
        {"else bonus bStr,1;", "C:else(bonus bStr|1)"},
        {"// bonus bStr,1;", "C:bonus(bStr|1)"},
        {"bonus \xc3\xa9\xff,1;", "C:bonus(\xc3\xa9\xff|1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.text), c.tree) << c.text;
}

TEST(ScriptParser, BodiesNestDeepUpToTheLimit)
{
    // Every body up to the limit opens; the innermost statement is an ordinary command.
    const std::string text = nested_ifs(ScriptParser::MAX_BODY_DEPTH, "bonus bStr,1;");
    // The parser is given a pointer into text, so the string is kept in a named variable that
    // outlives it.
    ScriptParser full(text.c_str());
    std::vector<ScriptNode> nodes = full.parse_nodes('\0');
    const ScriptNode* node = &nodes.at(0);
    // The walk starts at the outermost if, which is depth 1, so MAX_BODY_DEPTH - 1 steps reach the
    // innermost one. The at() calls throw if the tree is shallower than expected, where plain
    // indexing would read out of bounds.
    for (int depth = 1; depth < ScriptParser::MAX_BODY_DEPTH; ++depth)
        node = &node->branches.at(0).body.at(0);
    EXPECT_EQ(dump(*node), "If[x]{C:bonus(bStr|1)}");
}

TEST(ScriptParser, ABodyBeyondTheLimitIsOnePlainStatement)
{
    // The trailing command shows that the unopened body is consumed up to its own brace: if the
    // braces were miscounted, bAgi would land inside the chain or be lost.
    const std::string text = nested_ifs(ScriptParser::MAX_BODY_DEPTH + 1, "bonus bStr,1;") + " bonus bAgi,1;";
    ScriptParser parser(text.c_str());
    std::vector<ScriptNode> nodes = parser.parse_nodes('\0');
    EXPECT_EQ(*parser.pos, '\0');
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(dump(nodes[1]), "C:bonus(bAgi|1)");
    const ScriptNode* node = &nodes[0];
    // One step more than in the test above, because there is one more if. That last if still
    // becomes a node; it is its body that is not opened, so the closing brace stays in the
    // argument as "1; }".
    for (int depth = 1; depth <= ScriptParser::MAX_BODY_DEPTH; ++depth)
        node = &node->branches.at(0).body.at(0);
    EXPECT_EQ(dump(*node), "If[x]{C:bonus(bStr|1; })}");
}

TEST(ScriptParser, TenThousandNestedIfsParseWhole)
{
    // Far deeper nesting than the limit must neither exhaust the stack nor shift where the outer
    // statement ends. The command after it has to come out as a second top-level node.
    const std::string text = nested_ifs(10000, "bonus bStr,1;") + " bonus bAgi,1;";
    ScriptParser parser(text.c_str());
    std::vector<ScriptNode> nodes = parser.parse_nodes('\0');
    EXPECT_EQ(*parser.pos, '\0');
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(dump(nodes[1]), "C:bonus(bAgi|1)");

    // Chains without braces and loops nest the same way.
    std::string chain;
    // Even steps add a loop, so the outermost statement is a while. It vanishes with the whole
    // chain below it, and the command after the chain is what remains.
    for (int i = 0; i < 10000; ++i)
        chain += i % 2 ? "if (x) " : "while (1) ";
    chain += "bonus bStr,1; bonus bAgi,1;";
    EXPECT_EQ(parse(chain), "C:bonus(bAgi|1)");
}

TEST(ScriptParser, ReadsAtMostTheStatementLimit)
{
    std::string text;
    // The running number identifies each statement, so the last node shows which ones were kept:
    // the first MAX_STATEMENTS, ending with number MAX_STATEMENTS - 1.
    for (int i = 0; i < ScriptParser::MAX_STATEMENTS + 100; ++i)
        text += "bonus bStr," + std::to_string(i) + ";";
    ScriptParser parser(text.c_str());
    std::vector<ScriptNode> nodes = parser.parse_nodes('\0');
    // Text past the limit yields no nodes but is still consumed.
    EXPECT_EQ(*parser.pos, '\0');
    ASSERT_EQ(nodes.size(), static_cast<size_t>(ScriptParser::MAX_STATEMENTS));
    EXPECT_EQ(dump(nodes.back()), "C:bonus(bStr|" + std::to_string(ScriptParser::MAX_STATEMENTS - 1) + ")");

    // Statements inside bodies count too.
    const std::string nested = "if (x) { " + text + " } bonus bAgi,1;";
    ScriptParser inner(nested.c_str());
    nodes = inner.parse_nodes('\0');
    EXPECT_EQ(*inner.pos, '\0');
    // The count is shared by the whole parse. The if takes one place and its body the remaining
    // MAX_STATEMENTS - 1, so nothing is left for the bAgi command after the block.
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].branches.at(0).body.size(), static_cast<size_t>(ScriptParser::MAX_STATEMENTS - 1));
}

TEST(ScriptParser, KeywordTest)
{
    ScriptParser parser("  \n if(x)");
    // The "f" that follows is an identifier character, so "i" is no whole word here.
    EXPECT_FALSE(parser.peek_word("i"));
    EXPECT_TRUE(parser.peek_word("if"));
    EXPECT_EQ(std::string(parser.pos), "if(x)"); // blanks skipped, the word not
    // Peeking leaves the word in place, so a caller consumes it with a separate eat_word once the
    // peek has succeeded.
    parser.eat_word("if");
    EXPECT_EQ(std::string(parser.pos), "(x)");
    EXPECT_EQ(parser.read_parens(), "x");
    EXPECT_EQ(*parser.pos, '\0');

    // The quoted parenthesis does not close the group and the inner pair is counted, so reading
    // ends at the last one. The content comes back trimmed, with the position just behind the
    // closer.
    ScriptParser quoted(" ( a \")\" (b) ) rest");
    EXPECT_EQ(quoted.read_parens(), "a \")\" (b)");
    EXPECT_EQ(std::string(quoted.pos), " rest");
    // Without an opening parenthesis nothing is consumed. This is how "if bonus bStr,1;" gets an
    // empty condition and still keeps its body.
    ScriptParser none("x(a)");
    EXPECT_EQ(none.read_parens(), "");
    EXPECT_EQ(std::string(none.pos), "x(a)");
}

// ---------------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------------

TEST(ScriptText, StripOuterParens)
{
    struct Case {
        std::string in;
        const char* outer;  // strip_outer_parens
        const char* closed; // strip_closed_parens
    };
    // The two functions differ when the first parenthesis is never closed: "((a)" loses a layer in
    // strip_outer_parens and stays whole in strip_closed_parens. Both leave "(a)(b)" alone, since
    // its first parenthesis closes before the end. With 100000 layers, copying the text once per
    // layer would take quadratic time.
    const Case cases[] = {
        {"((a > 1))", "a > 1", "a > 1"},
        {"( (a) )", "a", "a"},
        {"  ( (x) )\t", "x", "x"},
        {"(a) && (b)", "(a) && (b)", "(a) && (b)"},
        {"(a)(b)", "(a)(b)", "(a)(b)"},
        {"((a)", "(a", "((a)"},
        {"(a))", "(a))", "(a))"},
        {"()", "", ""},
        {"(", "(", "("},
        {"", "", ""},
        {"(\")\")", "(\")\")", "(\")\")"}, // quotes are not special
        {std::string(100000, '(') + "a" + std::string(100000, ')'), "a", "a"},
    };
    for (const Case& c : cases) {
        // The message is cut to 40 characters because one input is 200001 characters long.
        EXPECT_EQ(strip_outer_parens(c.in), c.outer) << c.in.substr(0, 40);
        EXPECT_EQ(strip_closed_parens(c.in), c.closed) << c.in.substr(0, 40);
    }
}

namespace {

// The peeling as written, one layer at a time: the reference for the one-pass version.
std::string strip_reference(const std::string& s, bool closed_only)
{
    std::string t = trim(s);
    // The size test comes first because front() and back() are undefined on an empty string.
    while (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
        // Depth starts at 1 for the parenthesis at index 0, which the loop skips.
        int depth = 1;
        size_t closed_at = std::string::npos;
        for (size_t i = 1; i < t.size() && closed_at == std::string::npos; ++i) {
            depth += t[i] == '(' ? 1 : t[i] == ')' ? -1 : 0;
            if (depth == 0)
                closed_at = i;
        }
        // A parenthesis that never closes leaves closed_at at npos, the largest size_t. The >=
        // test therefore accepts it as enclosing, and the == test rejects it.
        const bool encloses = closed_only ? closed_at == t.size() - 1 : closed_at >= t.size() - 1;
        if (!encloses)
            break;
        // Trimming after each layer exposes the next one: "( (a) )" becomes "(a)" and then "a".
        t = trim(t.substr(1, t.size() - 2));
    }
    return t;
}

} // namespace

TEST(ScriptText, StripOuterParensMatchesOneLayerAtATime)
{
    // Every text of up to eight characters over "(", ")", " " and "a".
    const char alphabet[] = {'(', ')', ' ', 'a'};
    // The lengths 0 to 8 give 1 + 4 + 16 and so on up to 65536, together 87381 texts, few enough
    // to try them all.
    for (size_t length = 0; length <= 8; ++length) {
        size_t total = 1;
        for (size_t i = 0; i < length; ++i)
            total *= 4;
        for (size_t code = 0; code < total; ++code) {
            std::string text;
            // The code is read as a base-4 number, lowest digit first. For length 2, code 4 has
            // the digits 0 and 1 and gives "()".
            for (size_t i = 0, c = code; i < length; ++i, c /= 4)
                text += alphabet[c % 4];
            // ASSERT stops at the first mismatch; with EXPECT, one mistake could print thousands
            // of failures.
            ASSERT_EQ(strip_outer_parens(text), strip_reference(text, false)) << "'" << text << "'";
            ASSERT_EQ(strip_closed_parens(text), strip_reference(text, true)) << "'" << text << "'";
        }
    }
}

TEST(ScriptText, SmallHelpers)
{
    EXPECT_EQ(trim(" \t\r\n a b \n"), "a b");
    EXPECT_EQ(trim("\v a \f"), "\v a \f"); // vertical tab and form feed are no blanks
    EXPECT_EQ(trim(" \n "), "");

    // The names are searched for as substrings with exact case. bBaseLv is therefore not dynamic,
    // although var_display_name knows it.
    for (const char* dynamic : {"BaseLevel", "x+Baselevel", "JobLevel", "Joblevel", "readparam(bStr)", "getrefine()"})
        EXPECT_TRUE(is_dynamic_expr(dynamic)) << dynamic;
    for (const char* fixed : {"bStr", "Getrefine", "bBaseLv", "baselevel", "10"})
        EXPECT_FALSE(is_dynamic_expr(fixed)) << fixed;

    EXPECT_EQ(signed_int(5), "+5");
    EXPECT_EQ(signed_int(-3), "-3");
    EXPECT_EQ(signed_int(0), "+0");
    // INT_MIN has no positive counterpart in int, so a version that negates the value before
    // printing would overflow.
    EXPECT_EQ(signed_int(INT_MIN), "-2147483648");

    EXPECT_TRUE(iequals("BSTR", "bStr"));
    EXPECT_FALSE(iequals("bStrX", "bStr"));
    EXPECT_FALSE(iequals("bSt", "bStr"));
    EXPECT_TRUE(iequals("", ""));
    EXPECT_TRUE(iequals(std::string("bstr\0x", 6), "bStr")); // read up to the first NUL
}

TEST(ScriptText, NumbersSaturate)
{
    struct Case {
        const char* text;
        int value;
    };
    // Reading skips blanks, takes a sign and stops at the first non-digit, so "- 5" is 0. Clamping
    // goes by value and not by the number of digits: 24 digits with leading zeros still give 12.
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {" \t\n42x", 42},
        {"-17", -17},
        {"+5", 5},
        {"- 5", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999999999999999", INT_MIN},
        {"000000000000000000000012", 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(atoi_saturating(c.text), c.value) << c.text;
}

TEST(ScriptText, CutsKeepWholeCharacters)
{
    struct Case {
        std::string text;
        size_t max;
        std::string cut;
    };
    // The limit counts bytes. If the cut falls inside a character, it moves back to that
    // character's first byte: the four-byte case with limit 4 goes back to 1 and leaves "a". The
    // literals are split before "b" because a hex escape would otherwise take the b as another
    // digit.
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {"a\xc3\xa9", 2, "a"}, // é would be split
        {"a\xc3\xa9", 3, "a\xc3\xa9"},
        {"a\xe2\x82\xac"
         "b",
         3, "a"}, // € would be split
        {"a\xf0\x9f\x98\x80"
         "b",
         4, "a"}, // a four-byte character
        {"a\xf0\x9f\x98\x80"
         "b",
         5, "a\xf0\x9f\x98\x80"},
        {"\x80\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80"}, // not UTF-8: cut where asked
        {"\xc3\xa9\xc3\xa9", 0, ""},
    };
    for (const Case& c : cases) {
        // cut_utf8 shortens its argument in place, so it works on a copy and the failure message
        // can still show the original text.
        std::string s = c.text;
        cut_utf8(s, c.max);
        EXPECT_EQ(s, c.cut) << c.text << " at " << c.max;
    }
}
