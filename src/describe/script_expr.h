#pragma once

// Integer expressions of item scripts ("readparam(bStr)/10", "getrefine()*2") evaluated
// against the player's values, the ".@" variables of one description run, and the
// limits that keep one run of the describer small.
//
// Values are 32-bit: literals, "+", "-" and "*" wrap around modulo 2^32, "/" truncates
// towards zero, a zero divisor zeroes the running term, and the smallest int divided by
// -1 gives the smallest int. Nothing here reports an error: what cannot be read counts 0.

#include "describe/script_format.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace item_script {

// ---------------------------------------------------------------------------------
// Limits of one description run
// ---------------------------------------------------------------------------------

// One run is an outermost format_item_script call together with the scripts nested in
// it. The run counts its work (bytes of resolved text, copied variables and statements
// described) against a fixed allowance; once it is spent the walk describes nothing
// more and the lines found so far are returned. Outside a run nothing is counted.
class ScriptRun {
  public:
    static constexpr size_t WORK_LIMIT = size_t(1) << 20;

    // Enters a (possibly nested) script of the current run on this thread, or starts a
    // run.
    ScriptRun();
    ~ScriptRun();
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    // Scripts entered on this thread's current run and not yet left (0 outside a run).
    static int depth();
    // Counts work; false once the allowance of the current run is spent.
    static bool charge(size_t units);
    static bool spent();
};

// ---------------------------------------------------------------------------------
// Expressions
// ---------------------------------------------------------------------------------

// The state of one evaluation.
struct ExprParser {
    // Parentheses nested deeper than this are not read: the operand there counts 0 and
    // reading stops.
    static constexpr int MAX_PAREN_DEPTH = 256;

    const char* pos = nullptr;          // read position in the NUL-terminated text
    const ScriptContext* ctx = nullptr; // may be null: every player value is 0
    int depth = 0;                      // parentheses open around pos

    // One operand at pos, with its signs; advances past it.
    int parse_atom();
    // The player value of a name ("bStr", "BaseLevel", "getrefine", ...); 0 for others.
    int lookup_var(const std::string& name) const;
    // A sum of terms; stops where no operator stands.
    int parse_expr();
    // A product of operands.
    int parse_term();

  private:
    void skip_space();
};

// The value of an expression text; 0 for an empty text. The rest after the first place
// where an operator could stand but none does is ignored ("5 5" gives 5).
int eval_expr(const std::string& text, const ScriptContext* ctx);

// ---------------------------------------------------------------------------------
// Variables
// ---------------------------------------------------------------------------------

// The ".@" variables of one description run: each name (".@" included) maps to its value
// as an expression text in which the variables known when it was set are replaced.
class VarEnv {
  public:
    // A value longer than this is not stored: the assignment leaves the variable unset,
    // so later uses stay as written.
    static constexpr size_t MAX_VALUE = 4096;
    // A resolved text stops replacing variables once it would grow past this.
    static constexpr size_t MAX_RESOLVED = 64 * 1024;

    // The text with each known variable replaced by "(" value ")". Unknown names stay.
    std::string resolve(const std::string& text) const;
    // Records an assignment; op is "=", "+=" or "-=" (any other op changes nothing).
    void set(const std::string& name, const std::string& op, const std::string& expr);
    // The bytes the variables hold (what a copy of the environment costs).
    size_t bytes() const;

    std::unordered_map<std::string, std::string> vars;
};

} // namespace item_script
