// The item script parser and the text helpers of the describer.
#include "describe/script_parser.h"

#include "platform/ascii.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace item_script {

// ---------------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------------

namespace {

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// Moves b forwards and e backwards over blanks.
void trim_range(const std::string& s, size_t& b, size_t& e)
{
    while (b < e && is_blank(s[b]))
        ++b;
    while (e > b && is_blank(s[e - 1]))
        --e;
}

bool starts_word(const char* p, const char* word)
{
    const size_t n = std::strlen(word);
    return std::strncmp(p, word, n) == 0 && !is_ident_char(p[n]);
}

// A statement text (trimmed, not empty) read as an assignment to a ".@" variable.
// False when it is none.
bool read_assignment(const std::string& s, ScriptNode& node)
{
    size_t i = 0;
    while (i < s.size() && is_space_or_tab(s[i]))
        ++i;
    if (!(i + 2 < s.size() && s[i] == '.' && s[i + 1] == '@'))
        return false;
    size_t j = i + 2;
    while (j < s.size() && is_ident_char(s[j]))
        ++j;
    size_t k = j;
    while (k < s.size() && is_space_or_tab(s[k]))
        ++k;
    if (k == s.size())
        return false;
    const char next = k + 1 < s.size() ? s[k + 1] : '\0';
    size_t rest = 0;
    if (s[k] == '=' && next != '=') {
        node.op = "=";
        rest = k + 1;
    } else if ((s[k] == '+' || s[k] == '-') && next == '=') {
        node.op = s.substr(k, 2);
        rest = k + 2;
    } else {
        return false;
    }
    node.kind = ScriptNode::Assign;
    node.var = s.substr(i, j - i);
    node.expr = trim(s.substr(rest));
    return true;
}

// A statement text read as a command: a name and its arguments split at the commas
// that stand outside quotes and parentheses.
ScriptNode read_command(const std::string& s)
{
    ScriptNode node;
    size_t i = 0;
    while (i < s.size() && !is_ident_char(s[i]))
        ++i;
    size_t j = i;
    while (j < s.size() && is_ident_char(s[j]))
        ++j;
    if (j == i)
        return node;
    node.kind = ScriptNode::Command;
    node.command = s.substr(i, j - i);
    while (j < s.size() && is_space_or_tab(s[j]))
        ++j;
    if (j == s.size())
        return node;

    std::string current;
    int64_t depth = 0;
    bool quoted = false;
    bool after_comma = false;
    for (; j < s.size(); ++j) {
        const char c = s[j];
        after_comma = false;
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            } else if (c == ',' && depth == 0) {
                node.args.push_back(trim(current));
                current.clear();
                after_comma = true;
                continue;
            }
        }
        current.push_back(c);
    }
    if (!after_comma)
        node.args.push_back(trim(current));
    return node;
}

ScriptNode classify(const std::string& text)
{
    if (text.empty())
        return ScriptNode();
    ScriptNode node;
    if (read_assignment(text, node))
        return node;
    return read_command(text);
}

// Peels enclosing parentheses in one pass over s and without allocating, so deeply
// nested input stays linear. Layer i (from the outside) is the i-th "(" of the leading
// run of "(" and blanks with the i-th ")" from the end of the trailing run of ")" and
// blanks. It encloses what lies between them when the count of open parentheses, taken
// from the start, stays above i until just before its ")"; with closed_only, that ")"
// must also bring the count back to exactly i. Peeling stops at the first layer that
// does not enclose.
std::string strip_parens(const std::string& s, bool closed_only)
{
    size_t b = 0;
    size_t e = s.size();
    trim_range(s, b, e);

    size_t lead = 0;
    for (size_t p = b; p < e && (s[p] == '(' || is_blank(s[p])); ++p)
        lead += s[p] == '(';
    size_t trail = 0;
    size_t trail_start = e;
    for (; trail_start > b && (s[trail_start - 1] == ')' || is_blank(s[trail_start - 1])); --trail_start)
        trail += s[trail_start - 1] == ')';
    const size_t candidates = std::min(lead, trail);
    if (candidates == 0)
        return s.substr(b, e - b);

    // The core starts after the last candidate's "(".
    size_t core = b;
    for (size_t n = 0; n < candidates; ++core)
        n += s[core] == '(';

    int64_t open = 0;           // "(" minus ")" from b up to here
    int64_t lowest = INT64_MAX; // the least value of open inside the core so far
    size_t closers_seen = 0;
    size_t layers = candidates;
    for (size_t p = b; p < e; ++p) {
        const char c = s[p];
        if (c == ')' && p >= trail_start) {
            const size_t layer = trail - 1 - closers_seen++;
            if (layer < candidates) {
                bool encloses = lowest > static_cast<int64_t>(layer);
                if (closed_only)
                    encloses = encloses && open - 1 == static_cast<int64_t>(layer);
                if (!encloses)
                    layers = std::min(layers, layer);
            }
        }
        open += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (p >= core)
            lowest = std::min(lowest, open);
    }

    for (size_t n = 0; n < layers; ++n) {
        while (s[b] != '(')
            ++b;
        ++b;
        while (s[e - 1] != ')')
            --e;
        --e;
    }
    trim_range(s, b, e);
    return s.substr(b, e - b);
}

} // namespace

// ---------------------------------------------------------------------------------
// Parser
// ---------------------------------------------------------------------------------

void ScriptParser::skip_blanks()
{
    while (is_blank(*pos))
        ++pos;
}

bool ScriptParser::peek_word(const char* word)
{
    skip_blanks();
    return starts_word(pos, word);
}

void ScriptParser::eat_word(const char* word)
{
    skip_blanks();
    pos += std::strlen(word);
}

std::vector<ScriptNode> ScriptParser::parse_nodes(char end)
{
    std::vector<ScriptNode> nodes;
    for (;;) {
        skip_blanks();
        if (*pos == '\0')
            return nodes;
        if (*pos == '}' && end != '\0')
            return nodes;
        if (*pos == '{' && end != '}') {
            // A block at the top level is spliced into the list.
            ++pos;
            std::vector<ScriptNode> inner = parse_nodes('}');
            skip_blanks();
            if (*pos == '}')
                ++pos;
            for (ScriptNode& n : inner)
                nodes.push_back(std::move(n));
            continue;
        }
        const char* before = pos;
        ScriptNode node = parse_one();
        if (node.kind != ScriptNode::None)
            nodes.push_back(std::move(node));
        else if (pos == before && *pos != '\0')
            ++pos; // a stray "}" at the top level
    }
}

ScriptNode ScriptParser::parse_one()
{
    skip_blanks();
    if (*pos == '\0' || *pos == '}')
        return ScriptNode();
    if (++statements_ > MAX_STATEMENTS) {
        pos += std::strlen(pos);
        return ScriptNode();
    }
    if (peek_word("if"))
        return parse_if();
    const char* loop = peek_word("for") ? "for" : peek_word("while") ? "while" : nullptr;
    if (loop) {
        eat_word(loop);
        skip_blanks();
        if (*pos == '(')
            read_parens();
        parse_body();
        return ScriptNode();
    }
    return classify(read_statement());
}

ScriptNode ScriptParser::parse_if()
{
    ScriptNode node;
    node.kind = ScriptNode::If;
    eat_word("if");
    for (;;) {
        ScriptBranch branch;
        branch.cond = read_parens();
        branch.body = parse_body();
        node.branches.push_back(std::move(branch));
        skip_blanks();
        if (!starts_word(pos, "else"))
            return node;
        pos += 4;
        skip_blanks();
        if (starts_word(pos, "if")) {
            pos += 2;
            continue;
        }
        ScriptBranch last;
        last.body = parse_body();
        node.branches.push_back(std::move(last));
        return node;
    }
}

std::vector<ScriptNode> ScriptParser::parse_body()
{
    if (depth_ >= MAX_BODY_DEPTH)
        return plain_statement();
    ++depth_;
    std::vector<ScriptNode> body;
    skip_blanks();
    if (*pos == '{') {
        ++pos;
        body = parse_nodes('}');
        skip_blanks();
        if (*pos == '}')
            ++pos;
    } else {
        ScriptNode node = parse_one();
        if (node.kind != ScriptNode::None)
            body.push_back(std::move(node));
    }
    --depth_;
    return body;
}

// Beyond the nesting limit: the body is read without descending, its braces and
// keywords included, as one statement.
std::vector<ScriptNode> ScriptParser::plain_statement()
{
    std::vector<ScriptNode> body;
    skip_blanks();
    if (*pos == '\0' || *pos == '}')
        return body;
    ScriptNode node = classify(read_statement());
    if (node.kind != ScriptNode::None)
        body.push_back(std::move(node));
    return body;
}

std::string ScriptParser::read_parens()
{
    skip_blanks();
    if (*pos != '(')
        return std::string();
    ++pos;
    std::string text;
    int64_t depth = 1;
    bool quoted = false;
    for (; *pos != '\0'; ++pos) {
        const char c = *pos;
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                ++pos;
                break;
            }
        }
        text.push_back(c);
    }
    return trim(text);
}

// The statement reader: up to a ";" outside quotes, parentheses and braces (consumed),
// a "}" outside braces (left unread) or the end of the text.
std::string ScriptParser::read_statement()
{
    const char* start = pos;
    int64_t parens = 0;
    int64_t braces = 0;
    bool quoted = false;
    for (; *pos != '\0'; ++pos) {
        const char c = *pos;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == '(') {
            ++parens;
        } else if (c == ')') {
            --parens;
        } else if (c == '{') {
            ++braces;
        } else if (c == '}') {
            if (braces == 0)
                break;
            --braces;
        } else if (c == ';' && parens == 0 && braces == 0) {
            std::string text(start, pos);
            ++pos;
            return trim(text);
        }
    }
    return trim(std::string(start, pos));
}

// ---------------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------------

bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool is_ident_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string trim(const std::string& s)
{
    size_t b = 0;
    size_t e = s.size();
    trim_range(s, b, e);
    return s.substr(b, e - b);
}

std::string strip_outer_parens(const std::string& s) { return strip_parens(s, false); }

std::string strip_closed_parens(const std::string& s) { return strip_parens(s, true); }

bool is_dynamic_expr(const std::string& s)
{
    static const char* const WORDS[] = {"BaseLevel", "Baselevel", "JobLevel", "Joblevel", "readparam", "getrefine"};
    for (const char* w : WORDS)
        if (s.find(w) != std::string::npos)
            return true;
    return false;
}

std::string signed_int(int v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+d", v);
    return buf;
}

bool iequals(const std::string& s, const char* c) { return ascii::equal_folded(s.c_str(), c); }

int atoi_saturating(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && (is_blank(s[i]) || s[i] == '\v' || s[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Accumulate the magnitude up to one past INT_MAX, then stop growing.
    const int64_t limit = static_cast<int64_t>(INT_MAX) + 1;
    int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > limit)
            value = limit;
    }
    if (negative)
        return static_cast<int>(-value); // -limit is INT_MIN
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

std::string quoted_part(const std::string& s)
{
    const size_t first = s.find('"');
    const size_t last = s.rfind('"');
    if (first == std::string::npos || first == last)
        return std::string();
    return s.substr(first, last - first + 1);
}

bool is_digits(const std::string& s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

void cut_utf8(std::string& s, size_t max)
{
    if (s.size() <= max)
        return;
    size_t cut = max;
    // Step back over at most three continuation bytes to the start of the character.
    for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80; ++i)
        --cut;
    if ((static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        cut = max; // not UTF-8 here: cut where asked
    s.resize(cut);
}

} // namespace item_script
