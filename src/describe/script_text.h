#pragma once

// Phrases for the argument texts of item bonuses: which player value a text names, how
// a dynamic bonus value scales, durations in words, and the level and chance of an
// automatically cast skill. Pure text functions; skill names come from skill_display.

#include <string>

namespace item_script {

// "Base Level", "STR", "Refine Level", ... for the first player value the text mentions
// (case-sensitive substring search); null when it names none.
const char* var_display_name(const std::string& text);

// How a dynamic value scales: "+1 per 10 STR", "+3 per Refine Level", "equal to Base
// Level", "scales with Base Level & LUK"; empty when nothing can be said.
std::string describe_formula(const std::string& formula);

// A time in milliseconds in words: "1.5 seconds", "3 minutes"; a text that reads below 1
// is shown as written followed by " ms".
std::string format_duration(const std::string& ms);

// The level (is_level true: "Lv.5", "your Bash level") or the chance (false: "5%") of an
// auto-cast skill.
std::string format_spell_expr(const std::string& expr, bool is_level);

} // namespace item_script
