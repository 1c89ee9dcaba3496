#include "data/quest_db.h"

#include "data/line_pieces.h"
#include "services/log.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

QuestDb g_quest_db;

// =====================================================================================
// The file
// =====================================================================================
//
// Lines are read in pieces of at most 511 bytes, a longer line's remainder as a line of
// its own. Two patterns count, by their exact bytes at the start of a piece:
//
//   "  - Id: <n>"     a new quest; n is read as by strtoul, base 10 (0 when no number)
//   "    Title: <t>"  the title of the last id, when it is the first title line since
//                     that id line; t is the rest of the piece without its line end
//
// Everything else (other keys, other indentation, tabs) is passed over and does not end
// the wait for a title. An empty title stores nothing but ends the wait; a later title
// of the same id replaces the earlier one.

namespace {

constexpr size_t MAX_PIECE = 511; // bytes of a line read at once
constexpr std::string_view ID_PATTERN = "  - Id: ";
constexpr std::string_view TITLE_PATTERN = "    Title: ";

} // namespace

void QuestDb::load_text(std::string_view text)
{
    uint32_t id = 0;         // the last quest id seen
    bool want_title = false; // an id line came and no title line since
    for_each_line_piece(text, MAX_PIECE, [&](std::string_view piece) {
        if (piece.substr(0, ID_PATTERN.size()) == ID_PATTERN) {
            const std::string number(piece.substr(ID_PATTERN.size())); // zero-terminated for strtoul
            id = static_cast<uint32_t>(std::strtoul(number.c_str(), nullptr, 10));
            want_title = true;
            return;
        }
        if (!want_title || piece.substr(0, TITLE_PATTERN.size()) != TITLE_PATTERN)
            return;
        std::string_view rest = piece.substr(TITLE_PATTERN.size());
        while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r'))
            rest.remove_suffix(1);
        want_title = false;
        if (!rest.empty())
            titles_[id] = std::string(rest);
    });
}

void QuestDb::load(const char* path)
{
    std::ifstream in(path ? path : "");
    if (!in) {
        log_write("quest_db: could not open %s\n", path ? path : "");
        return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    load_text(text.str());
    log_write("quest_db: loaded %zu quest titles\n", titles_.size());
}

const char* QuestDb::title(uint32_t id) const
{
    auto found = titles_.find(id);
    return found == titles_.end() ? nullptr : found->second.c_str();
}
