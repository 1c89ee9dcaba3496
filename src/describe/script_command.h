#pragma once

// The script command describer: the tooltip line of a statement that is not a bonus
// (skills granted or cast, healing, statuses, items, triggered bonuses and a handful of
// effects that are only named). The nested script of the autobonus commands is
// described again through format_item_script, at most MAX_AUTOBONUS_DEPTH levels deep.

#include "describe/script_format.h"

#include <string>
#include <vector>

namespace item_script {

// Scripts nested deeper than this in autobonus commands read "special effect".
constexpr int MAX_AUTOBONUS_DEPTH = 8;

// The line of a command word (compared exactly) and its arguments; the empty line for a
// word it does not know or too few arguments. ctx is not used.
ScriptLine try_command(const std::string& command, const std::vector<std::string>& args, const ScriptContext* ctx);

} // namespace item_script
