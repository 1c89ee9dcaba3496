// The skill_tree.txt line reader, fed the input in the pieces the file loader's line
// reader gives (at most 1023 bytes, ending at a line feed).
#include "data/skill_tree_db.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string line;
    auto feed = [&]() {
        int32_t job = 0;
        SkillTreeEntry entry;
        if (parse_skill_tree_line(line.c_str(), job, entry)) {
            if (entry.comment_first.size() > line.size() || entry.comment_second.size() > line.size())
                std::abort();
        }
        line.clear();
    };
    for (size_t i = 0; i < size; ++i) {
        line.push_back(static_cast<char>(data[i]));
        if (data[i] == '\n' || line.size() == SkillTreeDb::MAX_LINE)
            feed();
    }
    feed();
    return 0;
}
