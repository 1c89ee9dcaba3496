// Prepares a sprite sheet and its actions for upload as the appearance loaders do, with
// every recolouring, and decodes a preview layer from the same bytes. Input: one mode
// byte, a 16-bit little-endian sheet length, the sheet, then the action file; the first
// 1024 bytes after the mode byte double as a palette file and the first 48 as a
// character palette. Readers may throw std::exception; nothing else may escape, and
// every kept layer must address the frame list.
#include "appearance/char_preview.h"
#include "appearance/sprite_sheet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t mode = data[0];
    const size_t spr_len = std::min<size_t>(static_cast<size_t>(data[1] | data[2] << 8), size - 3);
    const std::vector<uint8_t> spr(data + 3, data + 3 + spr_len);
    const std::vector<uint8_t> act(data + 3 + spr_len, data + size);
    const std::vector<uint8_t> palette_file(data + 1, data + std::min<size_t>(size, 1025));
    Entity::Palette channels{};
    std::memcpy(channels.data(), data + 1, std::min<size_t>(size - 1, sizeof channels));

    SheetRecolour recolour;
    recolour.kind = static_cast<SheetRecolour::Kind>(mode % 4);
    recolour.palette_file = mode & 4 ? &palette_file : nullptr;
    recolour.channels = &channels;
    recolour.hair_style = static_cast<uint16_t>(mode >> 3);
    try {
        const PreparedSheet sheet = prepare_sheet(spr, act, recolour, (mode & 8) != 0);
        for (const PreparedFrame& f : sheet.frames)
            if (!f.rgba.empty() && f.rgba.size() != static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 4)
                __builtin_trap();
        for (const ActAction& a : sheet.act.actions)
            for (const ActFrame& fr : a.frames)
                for (const ActLayer& l : fr.layers)
                    if (l.sprite_index < 0 || static_cast<size_t>(l.sprite_index) >= sheet.frames.size())
                        __builtin_trap();
    } catch (const std::exception&) {
    }
    try {
        const PreviewImage image = decode_preview_image(spr, act, mode & 16 ? &palette_file : nullptr);
        if (image.has_image && image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
            __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
