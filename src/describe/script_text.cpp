// Formula, duration and auto-cast value phrases of the item script describer.
#include "describe/script_text.h"

#include "describe/script_expr.h"
#include "describe/script_names.h"
#include "describe/script_parser.h"

#include <cstdint>
#include <cstdio>

namespace item_script {

namespace {

// Formatted phrases are at most this many bytes (cut at a character boundary).
constexpr size_t PHRASE_MAX = 127;

// Words searched by the fallback of describe_formula, in this order.
const char* const LEVEL_WORDS[] = {"BaseLevel", "Baselevel", "JobLevel", "Joblevel", "getrefine"};
// Searched after LEVEL_WORDS, so names come out in list order and not in text order:
// "bLuk+BaseLevel" gives "scales with Base Level & LUK".
const char* const STAT_WORDS[] = {"bStr", "bAgi", "bVit", "bInt", "bDex", "bLuk"};

bool contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

size_t count_of(const std::string& s, char c)
{
    size_t n = 0;
    for (char x : s)
        n += x == c;
    return n;
}

std::string phrase(std::string s)
{
    cut_utf8(s, PHRASE_MAX);
    return s;
}

// "scales with A & B" over the level and stat words that occur in the text.
std::string scales_with(const std::string& t)
{
    std::string names;
    auto add = [&](const char* word) {
        if (!contains(t, word))
            return;
        if (!names.empty())
            names += " & ";
        // Not null here, because each word of both lists has a row in var_display_name; a word
        // added to a list needs a row there too.
        names += var_display_name(word);
    };
    for (const char* w : LEVEL_WORDS)
        add(w);
    for (const char* w : STAT_WORDS)
        add(w);
    return names.empty() ? std::string() : "scales with " + names;
}

bool spell_chars_only(const std::string& t)
{
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-'))
            return false;
    return true;
}

// The run of digits that starts at pos, read as a number (0 when none), saturating.
int digits_at(const std::string& t, size_t pos)
{
    size_t end = pos;
    while (end < t.size() && t[end] >= '0' && t[end] <= '9')
        ++end;
    // pos may equal t.size(): substr then gives an empty text and the result is 0.
    return atoi_saturating(t.substr(pos, end - pos));
}

} // namespace

// The first row that matches wins, whatever the order in the text: "bLuk+bStr" gives "STR". The
// result points to a string literal, so it stays valid and must not be freed.
const char* var_display_name(const std::string& text)
{
    // clang-format off
    static const struct { const char* word; const char* name; } ROWS[] = {
        {"BaseLevel", "Base Level"}, {"Baselevel", "Base Level"},
        {"JobLevel", "Job Level"},   {"Joblevel", "Job Level"},
        {"bStr", "STR"}, {"bAgi", "AGI"}, {"bVit", "VIT"}, {"bInt", "INT"}, {"bDex", "DEX"}, {"bLuk", "LUK"},
        {"bBaseLv", "Base Level"},   {"bJobLv", "Job Level"},
        {"getrefine", "Refine Level"},
    };
    // clang-format on
    for (const auto& row : ROWS)
        if (contains(text, row.word))
            return row.name;
    return nullptr;
}

// Counts the operators to pick a pattern, and falls back to scales_with when the operands do not
// fit it. A sign counts as a sum as well, so "bStr*-2" gives "scales with STR".
std::string describe_formula(const std::string& formula)
{
    const std::string t = strip_closed_parens(formula);
    const size_t slashes = count_of(t, '/');
    const size_t stars = count_of(t, '*');
    const bool sums = contains(t, "+") || contains(t, "-");

    // A value divided by a number: "+1 per 10 STR".
    if (slashes == 1 && stars == 0 && !sums) {
        // "(bStr/10)" arrives here as "bStr/10": left names STR and right is all digits, so the
        // phrase is "+1 per 10 STR". "10/bStr" does not fit and reaches the last return.
        const size_t at = t.find('/');
        const std::string left = trim(t.substr(0, at));
        const std::string right = trim(t.substr(at + 1));
        const char* name = var_display_name(left);
        if (name && is_digits(right))
            return phrase("+1 per " + right + " " + name);
    }
    // A value times a number, either way round: "+3 per Refine Level".
    if (stars == 1) {
        if (slashes > 0 || sums)
            return scales_with(t);
        const size_t at = t.find('*');
        const std::string left = trim(t.substr(0, at));
        const std::string right = trim(t.substr(at + 1));
        if (const char* name = var_display_name(left); name && is_digits(right))
            return phrase("+" + right + " per " + name);
        if (const char* name = var_display_name(right); name && is_digits(left))
            return phrase("+" + left + " per " + name);
        return scales_with(t);
    }
    // The value itself.
    if (slashes == 0 && stars == 0 && !sums) {
        if (const char* name = var_display_name(t))
            return phrase(std::string("equal to ") + name);
    }
    return scales_with(t);
}

std::string format_duration(const std::string& ms)
{
    const int value = atoi_saturating(ms);
    if (value < 1)
        return ms + " ms";
    char buf[64];
    // Whole minutes go first because they are whole seconds too: 180000 gives "3 minutes", 90000
    // gives "90 seconds" and 1500 gives "1.5 seconds".
    if (value % 60000 == 0) {
        const int minutes = value / 60000;
        std::snprintf(buf, sizeof buf, "%d %s", minutes, minutes == 1 ? "minute" : "minutes");
    } else if (value % 1000 != 0) {
        std::snprintf(buf, sizeof buf, "%.1f seconds", value / 1000.0);
    } else {
        const int seconds = value / 1000;
        std::snprintf(buf, sizeof buf, "%d %s", seconds, seconds == 1 ? "second" : "seconds");
    }
    return buf;
}

// Tries the narrower patterns first, since a max( or a product around getskilllv( would also match
// the plain skill case further down. A chance passes over the phrases made for levels and goes on
// to the later cases.
std::string format_spell_expr(const std::string& expr, bool is_level)
{
    const std::string t = trim(expr);
    if (t.empty())
        return std::string();
    // The text as written, which is also the fallback when eval_expr gives 0. Sums are not worked
    // out: "5+3" gives "Lv.5+3".
    const std::string plain = is_level ? "Lv." + t : t + "%";
    if (spell_chars_only(t))
        return plain;

    const std::string quoted = quoted_part(t);
    const bool has_skill = contains(t, "getskilllv(") && !quoted.empty();

    // The larger of a number and the skill's level: "Lv.3+ (scales with Bash)".
    if (has_skill && contains(t, "max(")) {
        const size_t comma = t.find(',');
        if (comma != std::string::npos && is_level) {
            // The first operand starts after a leading "max("; nothing when the comma
            // comes before that.
            const std::string first = comma >= 4 ? trim(t.substr(4, comma - 4)) : std::string();
            // Drops the ")" that closes max(: in max(3,getskilllv("X")) the comma is at 5, first
            // is "3" and second becomes getskilllv("X").
            std::string second = trim(t.substr(comma + 1));
            if (!second.empty() && second.back() == ')')
                second.pop_back();
            // The number may stand on either side of the comma; "1" is used when neither side is
            // plain digits.
            const std::string number = is_digits(first) ? first : is_digits(second) ? second : "1";
            return "Lv." + number + "+ (scales with " + skill_display(quoted) + ")";
        }
    }

    // A base plus a number per skill level: "base+per*(getskilllv("X") ...)".
    size_t at = t.find("*(getskilllv(");
    if (at == std::string::npos)
        at = t.find("*getskilllv(");
    if (at != std::string::npos && !quoted.empty()) {
        std::string base_text = "1";
        std::string per_text = "1";
        // With at 0, at - 1 would wrap around and rfind would search the whole text, beyond the
        // "*" too.
        const size_t plus = at > 0 ? t.rfind('+', at - 1) : std::string::npos;
        if (plus != std::string::npos) {
            // For 3+2*(getskilllv("X")==10), at is 3 and plus is 1, so base_text is "3" and
            // per_text is "2"; without a "+" both stay "1".
            base_text = trim(t.substr(0, plus));
            per_text = trim(t.substr(plus + 1, at - plus - 1));
        }
        const std::string name = skill_display(quoted);
        const size_t eq = t.find("==");
        if (eq != std::string::npos) {
            if (is_level) {
                const int base = atoi_saturating(base_text);
                const int per = atoi_saturating(per_text);
                // Summed in 64 bits, since base and per can each be as large as INT_MAX. With base
                // 3 and per 2 the level shown for the met condition is 5.
                const int64_t top = static_cast<int64_t>(base) + per;
                return "Lv." + std::to_string(base) + " (Lv." + std::to_string(top) + " if " + name + " Lv." +
                       std::to_string(digits_at(t, eq + 2)) + ")";
            }
        } else if (is_level) {
            return "Lv." + base_text + " (scales with " + name + ")";
        }
    }

    // The skill's level itself.
    if (has_skill) {
        if (is_level)
            return "your " + skill_display(quoted) + " level";
        if (contains(t, "getrefine"))
            return "(scales with Refine)";
        const int v = eval_expr(t, nullptr);
        return v != 0 ? std::to_string(v) + "%" : plain;
    }

    // Tested before eval_expr, so that a text that names getrefine gets words and not a computed
    // number.
    if (contains(t, "getrefine"))
        return is_level ? "Lv. (scales with Refine)" : "(scales with Refine)";
    const int v = eval_expr(t, nullptr);
    // A result of 0 shows the text as written instead of "Lv.0" or "0%".
    if (v == 0)
        return plain;
    return is_level ? "Lv." + std::to_string(v) : std::to_string(v) + "%";
}

} // namespace item_script
