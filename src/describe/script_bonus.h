#pragma once

// The bonus describer: one command statement of an item script to at most one tooltip
// line. bonus and bonus2 are described through the BONUS1 and BONUS2 tables (each key's
// words, value format and polarity), bonus3 to bonus5 through a fixed set of keys; any
// other statement goes on to the command describer (script_command.h).

#include "describe/script_format.h"

#include <string>
#include <vector>

namespace item_script {

// A command statement with its variables already replaced.
struct Statement {
    std::string command;           // the command word as written
    std::vector<std::string> args; // the arguments, split at top-level commas, trimmed
};

// The line of one statement; empty text when nothing describes it. ctx may be null.
ScriptLine format_one(const Statement& st, const ScriptContext* ctx);

// "bonus <key>,<value>": key and its parameters (the arguments after the key).
ScriptLine try_bonus1(const std::string& key, const std::vector<std::string>& params, const ScriptContext* ctx);
// "bonus2 <key>,<a>,<b>".
ScriptLine try_bonus2(const std::string& key, const std::vector<std::string>& params, const ScriptContext* ctx);
// "bonus5 <key>,...": the auto-cast forms; nothing is evaluated.
ScriptLine try_bonus5(const std::string& key, const std::vector<std::string>& params, const ScriptContext* ctx);

} // namespace item_script
