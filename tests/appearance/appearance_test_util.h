#pragma once

// Shared helpers of the appearance tests: code page 949 spellings of the Korean words
// the tests write in UTF-8 (converted by iconv through the platform layer), byte dumps
// for failure messages, and the item database filled from a few rows.

#include "data/item_db.h"
#include "platform/codepage.h"
#include "support/model_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The code page 949 bytes of a UTF-8 text (the Korean words of archive paths).
inline std::string cp949_of(const std::string& utf8)
{
    const std::optional<std::string> bytes = platform::utf8_to_cp949(utf8);
    if (!bytes)
        throw std::runtime_error("no code page 949 form of " + utf8);
    return *bytes;
}

// Hex of every byte, for failure messages.
inline std::string hex(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X ", c);
        out += two;
    }
    return out;
}

// A byte string shown as hex and, where iconv can, as UTF-8.
inline std::string show(const std::string& bytes)
{
    const std::optional<std::string> utf8 = platform::cp949_to_utf8(bytes);
    return (utf8 ? *utf8 : std::string("?")) + " [" + hex(bytes) + "]";
}

// One item row of the item-info table.
struct ItemRow {
    int id;
    int class_num;
    std::string resource; // identified resource name
};

// Empties g_item_db and fills it with rows.
inline void fill_item_db(const std::vector<ItemRow>& rows)
{
    std::string text = "tbl = {\n";
    for (const ItemRow& r : rows)
        text += "\t[" + std::to_string(r.id) + "] = {\n\t\tidentifiedResourceName = \"" + r.resource +
                "\",\n\t\tClassNum = " + std::to_string(r.class_num) + "\n\t},\n";
    text += "}\n";
    g_item_db.load_from_buffer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "test/itemInfo.lub");
}

// An own-format model texture of w × h grey pixels.
inline test_support::Gr2mTextureDesc gr2m_texture(uint32_t w, uint32_t h)
{
    return {w, h, 0, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0x80)};
}

// An own-format model vertex at (x, y, z), normal +z, texture coordinate (x / 10, y / 10).
inline std::array<float, 8> gr2m_vertex(float x, float y, float z) { return {x, y, z, 0, 0, 1, x / 10, y / 10}; }
