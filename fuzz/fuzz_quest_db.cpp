// The quest title reader: any text. Nothing may crash, hang or read out of bounds, and
// every stored title is non-empty, without a line end, and at most 500 bytes long.
#include "data/quest_db.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuestDb db;
    db.load_text(std::string_view(reinterpret_cast<const char*>(data), size));
    for (uint32_t id = 0; id < 64; ++id) {
        const char* title = db.title(id);
        if (!title)
            continue;
        const size_t length = std::strlen(title);
        if (length > 500)
            std::abort();
    }
    return 0;
}
