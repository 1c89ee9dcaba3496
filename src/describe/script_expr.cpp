// Item script expressions, variables and the limits of one description run.
#include "describe/script_expr.h"

#include "describe/script_parser.h"

#include <climits>
#include <cstring>

namespace item_script {

// ---------------------------------------------------------------------------------
// Limits of one description run
// ---------------------------------------------------------------------------------

namespace {

// Shared by every ScriptRun object on the thread; the objects hold no data themselves and only
// move these counters.
struct RunState {
    int depth = 0;    // scripts entered and not yet left
    size_t spent = 0; // work counted since the run started
};

// Thread-local, so runs on different threads neither share an allowance nor need a lock.
thread_local RunState s_run;

} // namespace

// Only the outermost script resets the work count. Nested scripts continue with what is left, so
// nesting cannot renew the allowance.
ScriptRun::ScriptRun()
{
    if (s_run.depth == 0)
        s_run.spent = 0;
    ++s_run.depth;
}

// Leaves spent alone; the next outermost constructor clears it. As a destructor it also runs on
// early returns and exceptions, which keeps depth balanced.
ScriptRun::~ScriptRun() { --s_run.depth; }

int ScriptRun::depth() { return s_run.depth; }

// Comparing with the remaining allowance avoids overflow in spent + units. With 576 units left, a
// charge of 576 succeeds and uses up the run, while 1000 is refused. A refusal also sets spent to
// the limit, so later smaller charges fail too.
bool ScriptRun::charge(size_t units)
{
    if (s_run.depth == 0)
        return true;
    if (s_run.spent >= WORK_LIMIT || units > WORK_LIMIT - s_run.spent) {
        s_run.spent = WORK_LIMIT;
        return false;
    }
    s_run.spent += units;
    return true;
}

// The depth test matters because the counter can still stand at the limit after a run has ended.
bool ScriptRun::spent() { return s_run.depth != 0 && s_run.spent >= WORK_LIMIT; }

// ---------------------------------------------------------------------------------
// Expressions
// ---------------------------------------------------------------------------------

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Two's complement arithmetic without signed overflow.
int wrap(uint32_t v) { return static_cast<int>(v); }
// Converts modulo 2^32, so -1 becomes 4294967295. Unsigned sums wrap by definition: 2147483647 + 1
// comes back through wrap as -2147483648.
uint32_t bits(int v) { return static_cast<uint32_t>(v); }

int divide(int a, int b)
{
    if (b == 0)
        return 0;
    // The true quotient, 2147483648, does not fit in an int, and the plain division would be
    // undefined behaviour.
    if (a == INT_MIN && b == -1)
        return INT_MIN;
    return a / b;
}

} // namespace

void ExprParser::skip_space()
{
    while (*pos == ' ' || *pos == '\t')
        ++pos;
}

// Folds terms from the left, so "10-3-2" gives 5. In "2+3*4" the second parse_term takes "3*4"
// whole, giving 14. A ")" ends the loop and is left for parse_atom to consume.
int ExprParser::parse_expr()
{
    int value = parse_term();
    for (;;) {
        skip_space();
        if (*pos == '+') {
            ++pos;
            value = wrap(bits(value) + bits(parse_term()));
        } else if (*pos == '-') {
            ++pos;
            value = wrap(bits(value) - bits(parse_term()));
        } else {
            return value;
        }
    }
}

// Works from the left with truncation at each step: "7/2*2" is 3*2 = 6.
int ExprParser::parse_term()
{
    int value = parse_atom();
    for (;;) {
        skip_space();
        if (*pos == '*') {
            ++pos;
            value = wrap(bits(value) * bits(parse_atom()));
        } else if (*pos == '/') {
            ++pos;
            value = divide(value, parse_atom());
        } else {
            return value;
        }
    }
}

int ExprParser::parse_atom()
{
    // Each "-" flips the sign, so "--5" is 5. The signs belong to this operand alone and are
    // applied before any multiplication or division.
    bool negative = false;
    for (;;) {
        skip_space();
        if (*pos == '-') {
            negative = !negative;
            ++pos;
        } else if (*pos == '+') {
            ++pos;
        } else {
            break;
        }
    }
    auto signed_value = [negative](uint32_t v) { return wrap(negative ? 0u - v : v); };

    if (*pos == '(') {
        // Bounds the recursion, and so the stack used. pos stays on the "(", which is no operator,
        // so every enclosing loop ends there and returns what it has so far.
        if (depth >= MAX_PAREN_DEPTH)
            return 0; // too deep: reading stops here
        ++pos;
        ++depth;
        const int inner = parse_expr();
        --depth;
        // A missing ")" is tolerated: "(2+3" gives 5.
        if (*pos == ')')
            ++pos;
        return signed_value(bits(inner));
    }
    if (is_digit(*pos)) {
        // Unsigned, so long literals wrap instead of overflowing: "4294967297" gives 1.
        uint32_t value = 0;
        for (; is_digit(*pos); ++pos)
            value = value * 10u + static_cast<uint32_t>(*pos - '0');
        return signed_value(value);
    }
    if (is_letter(*pos) || *pos == '_') {
        const char* start = pos;
        while (is_ident_char(*pos))
            ++pos;
        const std::string name(start, pos);
        skip_space();
        // A name without a following "(" is a variable; spaces before the bracket are allowed.
        if (*pos != '(')
            return signed_value(bits(lookup_var(name)));
        ++pos;
        // The argument is read as a bare name and looked up like a variable. With str at 95,
        // "readparam(bStr)/10" gives 9.
        if (name == "readparam") {
            skip_space();
            const char* arg = pos;
            while (is_ident_char(*pos))
                ++pos;
            const std::string param(arg, pos);
            skip_space();
            if (*pos == ')')
                ++pos;
            return signed_value(bits(lookup_var(param)));
        }
        if (name == "getrefine") {
            skip_space();
            if (*pos == ')')
                ++pos;
            return signed_value(bits(ctx ? ctx->refine : 0));
        }
        // Any other call counts 0: skip to its closing parenthesis.
        int64_t open = 1;
        // The opening bracket is already behind pos, so counting starts at 1 and inner pairs
        // balance out. "rand(1,(2+3))+10" continues at "+10" and gives 10. In an unclosed call the
        // loop stops on the NUL, never past it.
        for (; *pos != '\0'; ++pos) {
            if (*pos == '(') {
                ++open;
            } else if (*pos == ')' && --open == 0) {
                ++pos;
                break;
            }
        }
        return 0;
    }
    // Nothing readable stands here and pos does not move, so "5+" gives 5.
    return 0;
}

int ExprParser::lookup_var(const std::string& name) const
{
    if (!ctx)
        return 0;
    // Ties each accepted spelling to a context field through a member pointer; several spellings
    // may share one field. Matching is exact, including case.
    struct Row {
        const char* name;
        int32_t ScriptContext::*field;
    };
    // clang-format off
    static const Row ROWS[] = {
        {"BaseLevel", &ScriptContext::base_level}, {"Baselevel", &ScriptContext::base_level},
        {"bBaseLv", &ScriptContext::base_level},
        {"JobLevel", &ScriptContext::job_level},   {"Joblevel", &ScriptContext::job_level},
        {"bJobLv", &ScriptContext::job_level},
        {"bStr", &ScriptContext::str},             {"bAgi", &ScriptContext::agi},
        {"bVit", &ScriptContext::vit},             {"bInt", &ScriptContext::int_},
        {"bDex", &ScriptContext::dex},             {"bLuk", &ScriptContext::luk},
        {"getrefine", &ScriptContext::refine},     {"Getrefine", &ScriptContext::refine},
    };
    // clang-format on
    for (const Row& row : ROWS)
        if (name == row.name)
            return ctx->*row.field;
    return 0;
}

int eval_expr(const std::string& text, const ScriptContext* ctx)
{
    if (text.empty())
        return 0;
    ExprParser parser;
    parser.pos = text.c_str();
    parser.ctx = ctx;
    return parser.parse_expr();
}

// ---------------------------------------------------------------------------------
// Variables
// ---------------------------------------------------------------------------------

std::string VarEnv::resolve(const std::string& text) const
{
    // The result is ignored on purpose of control flow: the text is still copied, but once the run
    // is spent the charge below fails and names stay unreplaced.
    ScriptRun::charge(text.size());
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // At least one character must follow ".@"; a pair at the very end is copied as plain text.
        if (!(text[i] == '.' && i + 2 < text.size() && text[i + 1] == '@')) {
            out.push_back(text[i++]);
            continue;
        }
        size_t j = i + 2;
        while (j < text.size() && is_ident_char(text[j]))
            ++j;
        const std::string name = text.substr(i, j - i);
        const auto found = vars.find(name);
        // The 2 counts the brackets. The charge is tested last so that work is counted only for a
        // value that exists and fits.
        if (found != vars.end() && out.size() + found->second.size() + 2 <= MAX_RESOLVED &&
            ScriptRun::charge(found->second.size())) {
            // The brackets keep the value together: with .@a as "1+3", ".@a*2" becomes "(1+3)*2" =
            // 8, not 7. The inserted value is not scanned again, so a name inside it cannot cause
            // endless replacement.
            out += '(';
            out += found->second;
            out += ')';
        } else {
            out += name;
        }
        i = j;
    }
    return out;
}

void VarEnv::set(const std::string& name, const std::string& op, const std::string& expr)
{
    if (op != "=" && op != "+=" && op != "-=")
        return;
    // Resolved before the variable changes, so ".@a = .@a+1" refers to the old value.
    const std::string r = resolve(expr);
    const auto found = vars.find(name);
    // An unset or empty variable counts as 0: "+=" then stores just the operand and "-=" stores
    // "-(...)". Otherwise the operand is bracketed, so 5 followed by "-= 2+1" is stored as
    // "5-(2+1)", which is 2.
    const bool has_value = found != vars.end() && !found->second.empty();
    std::string value;
    if (op == "=")
        value = r;
    else if (op == "+=")
        value = has_value ? found->second + "+(" + r + ")" : r;
    else
        value = (has_value ? found->second : std::string()) + "-(" + r + ")";
    if (value.size() > MAX_VALUE) {
        // The old value is removed as well, so later uses cannot pick up an outdated one.
        vars.erase(name);
        return;
    }
    vars[name] = std::move(value);
}

size_t VarEnv::bytes() const
{
    size_t n = 0;
    // The flat 32 makes each entry cost something even with an empty value: ".@a" holding "5"
    // counts 3 + 1 + 32 = 36.
    for (const auto& [name, value] : vars)
        n += name.size() + value.size() + 32;
    return n;
}

} // namespace item_script
