#pragma once

// Splits text into the pieces a line reader with a fixed 512-byte buffer sees: each line
// with its line feed, cut into pieces of at most max_piece bytes, a longer line's
// remainder coming as pieces of its own. Used by the text databases whose line rules
// are written for such pieces.

#include <cstddef>
#include <string_view>

// Calls piece(std::string_view) for every piece of text, in order; the line feed stays
// at the end of the piece that holds it.
template <typename Piece> void for_each_line_piece(std::string_view text, size_t max_piece, Piece&& piece)
{
    if (max_piece == 0)
        return;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t feed = text.find('\n', pos);
        const size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
        while (pos < end) {
            const size_t take = end - pos < max_piece ? end - pos : max_piece;
            piece(text.substr(pos, take));
            pos += take;
        }
    }
}
