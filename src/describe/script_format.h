#pragma once

// Item bonus script descriptions: the entry that turns one item script into the
// coloured lines of a tooltip, and the statement walk and condition labels under it.
//
// The describer reports no errors and never throws: malformed text gives whatever
// lines the statements that could be read describe, names it does not know are shown
// as written, and a statement that describes nothing yields no line. Scripts come
// from outside; every nesting depth, every stored variable value and the total work
// of one call are bounded (see script_expr.h), so a hostile script returns quickly.
//
// Keeps no state between calls; each call may run on its own thread.

#include <cstdint>
#include <string>
#include <vector>

// The player values that item-script formulas read. Each stat is base plus bonus;
// refine is the refine level of the item shown (0 when none).
struct ScriptContext {
    int32_t base_level = 0;
    int32_t job_level = 0;
    int32_t str = 0;
    int32_t agi = 0;
    int32_t vit = 0;
    int32_t int_ = 0;
    int32_t dex = 0;
    int32_t luk = 0;
    int32_t refine = 0;
};

// One tooltip line: UTF-8 text and its tone (1 good, -1 bad, 0 neutral), drawn green,
// red or grey.
struct ScriptLine {
    std::string text;
    int tone = 0;
};

// The lines of one item script, in tooltip order. ctx may be null when no player values
// are known (every player value then reads 0). A null or empty text gives no lines.
std::vector<ScriptLine> format_item_script(const char* script, const ScriptContext* ctx);

namespace item_script {

struct ScriptNode;
class VarEnv;

// Walks nodes in order: assignments change env, commands become lines (each prefixed
// with prefix), branch chains are described branch by branch under their labels.
// prefix is empty at the top, else the labels of the enclosing branches joined by
// " & " and followed by ": ".
void format_nodes(const std::vector<ScriptNode>& nodes, const ScriptContext* ctx, VarEnv& env,
                  const std::string& prefix, std::vector<ScriptLine>& out);

// The short label of a branch condition ("Refine ≥ 7", "25% chance", "Has Bash").
std::string translate_condition(const std::string& cond, const VarEnv& env);

} // namespace item_script
