// The item script describer on arbitrary script texts: the whole description (with and
// without player values) and the phrase helpers on the same text. Every line it returns
// has text and a tone of -1, 0 or 1.
#include "describe/script_expr.h"
#include "describe/script_format.h"
#include "describe/script_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Scripts are C strings: the text ends at the first NUL.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string script = text.substr(0, text.find('\0'));

    const ScriptContext player{99, 50, 120, 90, 80, 70, 60, 50, 10};
    const ScriptContext extreme{INT32_MIN, INT32_MAX, -1, 0, 1, INT32_MAX, INT32_MIN, 7, -1};
    const ScriptContext* contexts[] = {nullptr, &player, &extreme};
    const ScriptContext* ctx = contexts[size % 3];

    for (const ScriptLine& line : format_item_script(script.c_str(), ctx)) {
        if (line.text.empty() || line.tone < -1 || line.tone > 1)
            std::abort();
    }

    item_script::eval_expr(script, ctx);
    item_script::describe_formula(script);
    item_script::format_duration(script);
    item_script::format_spell_expr(script, true);
    item_script::format_spell_expr(script, false);
    item_script::VarEnv env;
    env.set(".@a", "=", script);
    env.set(".@a", "+=", ".@a");
    item_script::translate_condition(script, env);
    return 0;
}
