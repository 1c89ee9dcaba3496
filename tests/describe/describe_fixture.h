#pragma once

// Shared by the item script describer tests: a skill database with two skills, one of
// them without a display name, loaded into the global database the describer reads; a
// player context; and the lines of a description as one comparable text.

#include "data/skill_db.h"
#include "describe/script_format.h"
#include "support/temp_dir.h"

#include <string>
#include <vector>

namespace describe_test {

// SM_BASH shows as "Bash"; MG_FIREBOLT has no description, so it shows as "MG FIREBOLT".
inline void use_test_skills()
{
    static bool loaded = false;
    if (loaded)
        return;
    test_support::TempDir dir;
    test_support::write_file(dir / "skill_db.yml", "Header:\n"
                                                   "  Type: SKILL_DB\n"
                                                   "  Version: 3\n"
                                                   "Body:\n"
                                                   "  - Id: 5\n"
                                                   "    Name: SM_BASH\n"
                                                   "    Description: Bash\n"
                                                   "  - Id: 19\n"
                                                   "    Name: MG_FIREBOLT\n");
    const std::string path = (dir / "skill_db.yml").string();
    const char* paths[] = {path.c_str()};
    loaded = g_skill_db.load(paths, 1) && g_skill_db.size() == 2;
}

// base 99, job 50, STR 57, AGI 30, VIT 20, INT 10, DEX 40, LUK 5, refine 7.
inline const ScriptContext PLAYER{99, 50, 57, 30, 20, 10, 40, 5, 7};

// Each line as "<tone>|<text>", one a line.
inline std::string lines_text(const std::vector<ScriptLine>& lines)
{
    std::string out;
    for (const ScriptLine& line : lines)
        out += std::to_string(line.tone) + "|" + line.text + "\n";
    return out;
}

inline std::string describe(const std::string& script, const ScriptContext* ctx = &PLAYER)
{
    return lines_text(format_item_script(script.c_str(), ctx));
}

// True when s is well-formed UTF-8 (no cut character at either end).
inline bool valid_utf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

} // namespace describe_test
