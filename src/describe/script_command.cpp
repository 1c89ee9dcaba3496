// The script command describer of item scripts.
#include "describe/script_command.h"

#include "describe/script_expr.h"
#include "describe/script_names.h"
#include "describe/script_parser.h"
#include "describe/script_text.h"

#include <initializer_list>

namespace item_script {

namespace {

// ---------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------

// A command whose line is its template with the arguments filled in: "$<n>" is argument
// n as written, "$S<n>" its skill name, "$D<n>" it as a duration. Where a word has two
// rows, the first whose argument count is met applies.
struct CommandRow {
    const char* command;
    // Must exceed the highest argument index used in text, because fill does not check the index.
    // Where a word has two rows, the one needing more arguments must stand first, or the shorter
    // row would hide it.
    size_t min_args;
    const char* text;
    int tone;
};

// clang-format off
const CommandRow COMMANDS[] = {
    {"skill",            2, "Grants $S0 Lv.$1",                   1},
    {"skill",            1, "Grants $S0",                         1},
    {"itemskill",        2, "Casts $S0 Lv.$1",                    1},
    {"itemskill",        1, "Casts $S0",                          1},
    {"getitem",          2, "Obtain item $0 x$1",                 1},
    {"getitem",          1, "Obtain item $0",                     1},
    {"rentitem",         2, "Temporarily obtain item $0 for $D1", 1},
    {"getrandgroupitem", 1, "Obtain random item from group $0",   1},
    {"getgroupitem",     1, "Obtain items from group $0",         1},
    {"hateffect",        2, "Hat visual effect $0",               0},
    {"transform",        2, "Transform into monster $0 for $D1",  0},
    {"active_transform", 2, "Transform into monster $0 for $D1",  0},
    {"skilleffect",      1, "Skill effect: $S0",                  0},
    {"warp",             1, "Warp to $0",                         0},
    {"announce",         0, "Announcement",                       0},
    {"unitskilluseid",   2, "Cast $S1 on use",                    1},
    {"callfunc",         1, "Call function $0",                   0},
    {"soundeffect",      0, "Sound effect",                       0},
    {"progressbar",      0, "Progress bar effect",                0},
    {"Zeny",             0, "Zeny modification",                  0},
    {"produce",          0, "Opens creation window",              0},
    {"cooking",          0, "Opens cooking window",               0},
    {"pet",              1, "Tame a monster as pet",              1},
    {"bpet",             0, "Tame a monster as pet",              1},
    {"mercenary_create", 1, "Summon mercenary",                   1},
    {"mercenary_heal",   2, "Heal mercenary $0 HP, $1 SP",        1},
    {"mercenary_heal",   1, "Heal mercenary $0 HP",               1},
    {"guildgetexp",      1, "Gain $0 guild EXP",                  1},
    {"monster",          1, "Summon monster",                     0},
};
// clang-format on

// The longest autobonus line, in bytes.
constexpr size_t TRIGGERED_MAX = 511;

// ---------------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------------

std::string fill(const char* text, const std::vector<std::string>& args)
{
    // One pass over the template. Argument text is appended without being scanned again, so a "$"
    // inside an argument stays as it is.
    std::string out;
    for (const char* p = text; *p;) {
        if (*p != '$') {
            out += *p++;
            continue;
        }
        ++p;
        // The letter is optional and the index is one digit, so a template can reach arguments 0
        // to 9. "$D1" gives how = 'D' and index 1; "$0" leaves how at NUL and copies argument 0 as
        // written.
        const char how = (*p == 'S' || *p == 'D') ? *p++ : '\0';
        const std::string& arg = args[static_cast<size_t>(*p++ - '0')];
        out += how == 'S' ? skill_display(arg) : how == 'D' ? format_duration(arg) : arg;
    }
    return out;
}

// "rand(a,b)" reads "a~b"; any other amount stays as written.
std::string heal_amount_text(const std::string& t)
{
    // The shortest text let through is "rand()", six characters, which keeps the subtraction in
    // the next substr from going below zero.
    if (t.size() < 6 || t.compare(0, 5, "rand(") != 0 || t.back() != ')')
        return t;
    // "rand(10,20)" has 11 characters, so 5 are taken from offset 5: "10,20", which becomes
    // "10~20".
    const std::string inner = t.substr(5, t.size() - 6);
    const size_t comma = inner.find(',');
    if (comma == std::string::npos)
        return t;
    return trim(inner.substr(0, comma)) + "~" + trim(inner.substr(comma + 1));
}

// Reads args[0] as HP and args[1] as SP; try_command calls it only with at least two arguments.
// Percent amounts skip the rand rewriting and get a "%" instead.
ScriptLine healing(const std::string& command, const std::vector<std::string>& args)
{
    const bool percent = command == "percentheal";
    const std::string hp = percent ? args[0] : heal_amount_text(args[0]);
    const std::string sp = percent ? args[1] : heal_amount_text(args[1]);
    const char* unit = percent ? "%" : "";
    // The test is on the text, not on a value: only exactly "0" drops its half, and an expression
    // is shown as written. "itemheal 0,rand(5,10)" therefore reads "Restores 5~10 SP".
    const bool has_hp = hp != "0";
    const bool has_sp = sp != "0";
    if (has_hp && has_sp)
        return ScriptLine{"Heals " + hp + unit + " HP, " + sp + unit + " SP", 1};
    if (has_hp)
        return ScriptLine{"Heals " + hp + unit + " HP", 1};
    if (has_sp)
        return ScriptLine{"Restores " + sp + unit + " SP", 1};
    return ScriptLine();
}

// The arguments are name, duration, value, but the line puts the value before the duration. Needs
// at least the name; the other two are left out when missing or empty.
ScriptLine status(const std::string& command, const std::vector<std::string>& args)
{
    // A null result means the status has no display name, and the script's own word is shown
    // instead.
    const char* known = sc_display_name(args[0]);
    const std::string name = known ? known : args[0];
    if (command == "sc_end")
        return ScriptLine{"Remove " + name, 0};
    std::string text = "Gain " + name;
    if (args.size() >= 3 && !args[2].empty()) {
        // A value of 0 adds nothing to the line, so the brackets appear only when there is a
        // number to show.
        const int value = atoi_saturating(args[2]);
        if (value != 0)
            text += " (" + signed_int(value) + ")";
    }
    if (args.size() >= 2 && !args[1].empty())
        text += " for " + format_duration(args[1]);
    return ScriptLine{text, 1};
}

// "<rate/10>% chance <trigger>: <the nested script's lines>[ for <duration>]".
ScriptLine triggered(const std::string& command, const std::vector<std::string>& args)
{
    // Works on a copy because the quotes around the nested script are removed. Each end loses at
    // most one quote, independently of the other, and quotes further inside stay.
    std::string script = args[0];
    if (!script.empty() && script.front() == '"')
        script.erase(0, 1);
    if (!script.empty() && script.back() == '"')
        script.pop_back();
    const int rate = args.size() >= 2 ? atoi_saturating(args[1]) : 0;
    const std::string duration = args.size() >= 3 && !args[2].empty() ? format_duration(args[2]) : std::string();
    const char* trigger = command == "autobonus2" ? "when hit" : command == "autobonus3" ? "on skill use" : "on attack";

    std::string joined;
    // The outermost script already counts as depth 1, so nested scripts are entered from depths 1
    // to 8, which gives the eight levels of MAX_AUTOBONUS_DEPTH. At depth 9 joined stays empty and
    // the fallback words are used.
    if (ScriptRun::depth() <= MAX_AUTOBONUS_DEPTH) {
        // The null context means player values inside the nested script count as 0. The call
        // belongs to the current run, so its work is charged to the same allowance as the outer
        // script.
        for (const ScriptLine& nested : format_item_script(script.c_str(), nullptr)) {
            if (!joined.empty())
                joined += ", ";
            joined += nested.text;
            // Anything beyond this length would be cut below anyway, so joining stops early. The
            // text may exceed the limit by the last line added.
            if (joined.size() > TRIGGERED_MAX)
                break;
        }
    }
    // Reached when the nested script gave no text as well as when it was too deep to describe.
    if (joined.empty())
        joined = "special effect";

    // The rate counts tenths of a percent and the division drops the remainder: 50 reads "5%", 15
    // reads "1%". A missing rate reads "0%".
    std::string text = std::to_string(rate / 10) + "% chance " + trigger + ": " + joined;
    if (!duration.empty())
        text += " for " + duration;
    // The cut comes last because the chance, trigger and duration also count towards the limit; in
    // a long line the duration at the end is the first part lost.
    cut_utf8(text, TRIGGERED_MAX);
    return ScriptLine{text, 1};
}

// Compares contents, not pointers, since word is a std::string; case matters.
bool is_one_of(const std::string& word, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (word == w)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------
// Public functions
// ---------------------------------------------------------------------------------

ScriptLine try_command(const std::string& command, const std::vector<std::string>& args, const ScriptContext*)
{
    // The three groups below are handled before the table because their wording depends on the
    // argument values. Each helper indexes args directly, so the count checks here are what keep
    // those reads in range. A group word with too few arguments gives the empty line and does not
    // go on to the table.
    const size_t n = args.size();
    if (is_one_of(command, {"heal", "itemheal", "percentheal"}))
        return n >= 2 ? healing(command, args) : ScriptLine();
    if (is_one_of(command, {"sc_start", "sc_start2", "sc_start4", "sc_end"}))
        return n >= 1 ? status(command, args) : ScriptLine();
    if (is_one_of(command, {"autobonus", "autobonus2", "autobonus3"}))
        return n >= 1 ? triggered(command, args) : ScriptLine();
    // "skill" with two arguments stops at its first row; with one argument that row is passed over
    // and the second applies.
    for (const CommandRow& row : COMMANDS)
        if (command == row.command && n >= row.min_args)
            return ScriptLine{fill(row.text, args), row.tone};
    return ScriptLine(); // specialeffect, specialeffect2 and every other word
}

} // namespace item_script
