#pragma once

// The item script parser: reads a script text into a tree of statements (commands,
// assignments to ".@" variables, if / else if / else chains) and the small text helpers
// that the describer shares. Nothing is evaluated: conditions, arguments and right-hand
// sides stay text.
//
// Any text is accepted and never fails: malformed input gives a best-effort tree.
// Blanks are tab, line feed, carriage return and space; identifier characters are
// ASCII letters, digits and "_". Loops (for, while) vanish together with their bodies.

#include <cstddef>
#include <string>
#include <vector>

namespace item_script {

struct ScriptBranch;

// One statement. Fields that the kind does not use stay empty; a list returned by the
// parser never holds a node of kind None.
struct ScriptNode {
    enum Kind { None = 0, Command = 1, Assign = 2, If = 3 };

    int kind = None;                    // a Kind
    std::string command;                // Command: the command name, never empty
    std::vector<std::string> args;      // Command: the argument texts, each trimmed
    std::string var;                    // Assign: the variable name, ".@" included
    std::string op;                     // Assign: "=", "+=" or "-="
    std::string expr;                   // Assign: the right-hand side, trimmed (may be empty)
    std::vector<ScriptBranch> branches; // If: at least one branch, in source order
};

// One branch of an if chain: the condition between its parentheses (trimmed; empty for
// else) and its statements.
struct ScriptBranch {
    std::string cond;
    std::vector<ScriptNode> body;
};

class ScriptParser {
  public:
    // Bodies (of if, else, for and while) nested deeper than this are not opened: the
    // rest of such a body is read as one plain statement.
    static constexpr int MAX_BODY_DEPTH = 64;
    // A script is read up to this many statements (counted at every depth, loops and
    // empty statements included); the rest of the text is passed over.
    static constexpr int MAX_STATEMENTS = 16384;

    // text is NUL-terminated and must outlive the parser.
    explicit ScriptParser(const char* text) : pos(text) {}

    // The statements up to the end of the text or, when end is not NUL, up to the first
    // "}" where a statement could begin (left unread).
    std::vector<ScriptNode> parse_nodes(char end);
    // One statement, or a node of kind None when nothing usable stands at pos.
    ScriptNode parse_one();
    // The body of an if, else, for or while: a braced block or one statement.
    std::vector<ScriptNode> parse_body();
    // A parenthesised text without its outer parentheses, trimmed; empty when no "("
    // stands at pos.
    std::string read_parens();
    // Skips blanks; true when the text at pos is word followed by a non-identifier
    // character. Does not move past the word.
    bool peek_word(const char* word);
    // Skips blanks and steps over word (only after peek_word said yes).
    void eat_word(const char* word);

    const char* pos; // read position in the script text; only ever moves forwards

  private:
    void skip_blanks();
    ScriptNode parse_if();
    std::string read_statement();
    std::vector<ScriptNode> plain_statement();

    int depth_ = 0;      // bodies open around pos
    int statements_ = 0; // statements begun so far
};

// ---------------------------------------------------------------------------------
// Text helpers shared by the describer
// ---------------------------------------------------------------------------------

bool is_blank(char c);
bool is_ident_char(char c);

// The text without blanks at both ends.
std::string trim(const std::string& s);
// Removes parentheses that enclose the whole text, as often as they do, trimming after
// each: "((a > 1))" gives "a > 1", "(a) && (b)" stays.
std::string strip_outer_parens(const std::string& s);
// Like strip_outer_parens, but a pair is removed only when the first "(" is closed by
// exactly the last ")" ("((a)" stays).
std::string strip_closed_parens(const std::string& s);
// True when the text names the player's levels, a stat through readparam, or the refine.
bool is_dynamic_expr(const std::string& s);
// The value with a sign always: "+5", "-3", "+0".
std::string signed_int(int v);
// Same length and equal bytes after ASCII lower-casing (s read up to its first NUL).
bool iequals(const std::string& s, const char* c);
// The leading decimal number of a text as atoi reads it (white space, an optional sign,
// digits; 0 when none), saturating at the int limits instead of overflowing.
int atoi_saturating(const std::string& s);
// The text from the first to the last double quote, both included; empty unless the
// text has two distinct ones.
std::string quoted_part(const std::string& s);
// True for a non-empty run of decimal digits.
bool is_digits(const std::string& s);
// Shortens s to at most max bytes, moving the cut back to the start of a UTF-8
// character it would split.
void cut_utf8(std::string& s, size_t max);

} // namespace item_script
