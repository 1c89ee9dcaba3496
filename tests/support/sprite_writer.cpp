/*
 * Builds sprite sheet and action files as bytes, with each field's presence decided by the version
 * packed into one integer. write_spr writes the header counts, the indexed frames, the true-colour
 * frames, an optional gap and the palette, running encode_zero_runs over indices where the version
 * calls for it. write_act nests layers and anchors in frames and frames in actions, then puts the
 * sound names and the delays after all of them.
 */
#include "support/sprite_writer.h"

#include "support/byte_writer.h"

#include <algorithm>

namespace test_support {

namespace {

// Packs 2.1 into 21 and 1.1 into 11, so versions compare as plain integers while minor stays below
// 10.
int tenths(uint8_t major, uint8_t minor)
{
    return major * 10 + minor;
}

} // namespace

// ---------------------------------------------------------------------------------
// Sprite sheets
// ---------------------------------------------------------------------------------

std::vector<uint8_t> encode_zero_runs(const std::vector<uint8_t>& indices)
{
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < indices.size()) {
        if (indices[i] != 0) {
            out.push_back(indices[i++]);
            continue;
        }
        size_t run = 0;
        // The run length must fit one byte, hence the cap: 300 zeros become 0, 255, 0, 45. The run
        // is at least 1, since the check above has just seen a zero.
        while (i < indices.size() && indices[i] == 0 && run < 255) {
            ++run;
            ++i;
        }
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(run));
    }
    return out;
}

std::vector<uint8_t> write_spr(const SprFile& file)
{
    const int v = tenths(file.major, file.minor);
    ByteWriter w;
    // Minor comes before major here, the reverse of the map and model files.
    w.raw("SP").u8(file.minor).u8(file.major);
    w.u16(file.indexed_count.value_or(static_cast<uint16_t>(file.indexed.size())));
    if (v > 11)
        w.u16(file.rgba_count.value_or(static_cast<uint16_t>(file.rgba.size())));

    for (const SprIndexedFrame& frame : file.indexed) {
        w.u16(frame.width).u16(frame.height);
        // Before 2.1 the indices go out plain with no size field, and encoded and encoded_size
        // have no effect.
        if (v < 21) {
            w.raw(frame.indices);
            continue;
        }
        const std::vector<uint8_t> block = frame.encoded.value_or(encode_zero_runs(frame.indices));
        // Setting encoded_size changes only this field; the block below is written at its full
        // length.
        w.u16(frame.encoded_size.value_or(static_cast<uint16_t>(block.size())));
        w.raw(block);
    }
    if (v > 11) {
        for (const SprRgbaFrame& frame : file.rgba) {
            w.u16(static_cast<uint16_t>(frame.width)).u16(static_cast<uint16_t>(frame.height));
            w.raw(frame.abgr);
        }
    }

    for (size_t i = 0; i < file.gap; ++i)
        w.u8(file.gap_byte);
    if (v > 10) {
        // A copy is resized because file is const. It goes last, after any gap, so the palette is
        // the final 1024 bytes.
        std::vector<uint8_t> palette = file.palette;
        palette.resize(1024, 0);
        w.raw(palette);
    }
    return w.take();
}

std::vector<uint8_t> make_palette(std::initializer_list<std::pair<uint8_t, std::array<uint8_t, 3>>> entries)
{
    std::vector<uint8_t> palette(1024, 0);
    // The highest index, 255, reaches byte 1022, so no entry can write outside the palette. A
    // repeated index keeps its last colour.
    for (const auto& [index, rgb] : entries) {
        palette[index * 4 + 0] = rgb[0];
        palette[index * 4 + 1] = rgb[1];
        palette[index * 4 + 2] = rgb[2];
    }
    return palette;
}

// ---------------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------------

std::vector<uint8_t> write_act(const ActFile& file)
{
    const int v = tenths(file.major, file.minor);
    ByteWriter w;
    w.raw("AC").u8(file.minor).u8(file.major);
    w.u16(file.action_count.value_or(static_cast<uint16_t>(file.actions.size())));
    for (int i = 0; i < 10; ++i)
        w.u8(file.filler);

    for (const ActFileAction& action : file.actions) {
        w.u32(static_cast<uint32_t>(action.frames.size()));
        for (const ActFileFrame& frame : action.frames) {
            for (int i = 0; i < 32; ++i)
                w.u8(file.filler);
            w.u32(static_cast<uint32_t>(frame.layers.size()));
            for (const ActFileLayer& layer : frame.layers) {
                w.i32(layer.x).i32(layer.y).i32(layer.sprite_index).u32(layer.mirror);
                // Before 2.0 a layer ends here, after 16 bytes; at 2.5 it takes 44.
                if (v < 20)
                    continue;
                w.u8(layer.r).u8(layer.g).u8(layer.b).u8(layer.a);
                w.f32(layer.scale_x);
                // Versions 2.0 to 2.3 store scale_x alone, and scale_y is left out.
                if (v > 23)
                    w.f32(layer.scale_y);
                w.i32(layer.angle).i32(layer.sprite_type);
                if (v >= 25)
                    w.i32(layer.width).i32(layer.height);
            }
            if (v >= 20)
                w.i32(frame.event);
            if (v >= 23) {
                w.u32(static_cast<uint32_t>(frame.anchors.size()));
                for (const auto& [x, y] : frame.anchors) {
                    // An anchor is 16 bytes: x and y with 4 filler bytes on either side.
                    for (int i = 0; i < 4; ++i)
                        w.u8(file.filler);
                    w.i32(x).i32(y);
                    for (int i = 0; i < 4; ++i)
                        w.u8(file.filler);
                }
            }
        }
    }

    if (v >= 21) {
        w.u32(static_cast<uint32_t>(file.sound_names.size()));
        for (const std::string& name : file.sound_names)
            w.fixed(name, 40);
    }
    // The delays form their own block, one per action in the vector, even when action_count
    // overrides the header.
    if (v >= 22)
        for (const ActFileAction& action : file.actions)
            w.f32(action.delay);
    return w.take();
}

} // namespace test_support
