// The item-info table reader: the input is split in two, the first part loaded as the
// archives' text and the second merged over it as the pack's. Nothing may crash, hang
// or read out of bounds, and every committed id must be found again.
#include "data/item_db.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t split = size > 1 ? (static_cast<size_t>(data[0]) * (size - 1)) / 255 : 0;
    const uint8_t* text = data + 1;
    const size_t text_size = size - 1;

    ItemDb db;
    const size_t loaded = db.load_from_buffer(text, split, "fuzz/load");
    const size_t total = db.merge_from_buffer(text + split, text_size - split, "fuzz/merge");
    if (total < loaded || total != db.size())
        std::abort();
    for (const auto& [id, item] : db.items()) {
        if (db.find(id) != &item)
            std::abort();
    }
    // The same bytes fed line by line through the public parser.
    ItemDb lines;
    std::string line;
    for (size_t i = 0; i < text_size; ++i) {
        if (text[i] == '\n' || line.size() == ItemDb::MAX_LINE) {
            lines.parse_line(line.c_str());
            line.clear();
            if (text[i] == '\n')
                continue;
        }
        line.push_back(static_cast<char>(text[i]));
    }
    lines.parse_line(line.c_str());
    return 0;
}
