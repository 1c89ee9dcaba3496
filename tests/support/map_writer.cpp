/*
 * Turns the altitude, ground and world structs into file bytes, field by field through a
 * ByteWriter whose buffer each write function hands back at its end. The order of the writes is
 * the file layout, so moving one changes the format. Only write_world picks its fields by version;
 * the altitude and ground writers store the version bytes but keep one layout. Text pictures go
 * through altitude_from_rows to become a struct for write_altitude, and find_mark reads the same
 * rows, so its positions match the grid's cells.
 */
#include "support/map_writer.h"

#include "support/byte_writer.h"

#include <algorithm>

namespace test_support {

namespace {

void magic4(ByteWriter& w, const std::string& magic) { w.fixed(magic, 4); }

void vec3(ByteWriter& w, const float v[3])
{
    for (int i = 0; i < 3; ++i)
        w.f32(v[i]);
}

} // namespace

// ---- altitude --------------------------------------------------------------------

std::vector<uint8_t> write_altitude(const AltitudeFile& file)
{
    ByteWriter w;
    magic4(w, file.magic);
    w.u8(file.major).u8(file.minor).i32(file.width).i32(file.height);
    for (const AltitudeCellRecord& c : file.cells) {
        for (float h : c.heights)
            w.f32(h);
        w.u32(c.type);
    }
    return w.take();
}

AltitudeFile altitude_from_rows(const std::vector<std::string>& rows)
{
    // No rows, or only empty ones, give a width of 0 and no cells.
    AltitudeFile file;
    size_t width = 0;
    for (const std::string& row : rows)
        width = std::max(width, row.size());
    file.width = static_cast<int32_t>(width);
    file.height = static_cast<int32_t>(rows.size());
    for (const std::string& row : rows) {
        // Cells are appended row by row, so (x, y) lands at index y * width + x: in a grid 4 wide,
        // (3, 2) is cell 11.
        for (size_t x = 0; x < width; ++x) {
            AltitudeCellRecord cell;
            // Past the end of a short row the cell reads as '#', so "S." in a picture 4 wide gives
            // the types 0, 0, 1, 1.
            char c = x < row.size() ? row[x] : '#';
            cell.type = c == '#' ? 1 : c == '~' ? 3 : c == '%' ? 5 : 0;
            file.cells.push_back(cell);
        }
    }
    return file;
}

CellPosition find_mark(const std::vector<std::string>& rows, char mark)
{
    // Rows are searched from the top and each from the left, so the first of several marks wins.
    // Padding cells are not in rows and are never found.
    for (size_t y = 0; y < rows.size(); ++y) {
        size_t x = rows[y].find(mark);
        if (x != std::string::npos)
            return {static_cast<int>(x), static_cast<int>(y)};
    }
    return {};
}

// ---- ground ----------------------------------------------------------------------

std::vector<uint8_t> write_ground(const GroundFile& file)
{
    ByteWriter w;
    magic4(w, file.magic);
    w.u8(file.major).u8(file.minor).i32(file.width).i32(file.height).f32(file.zoom);
    // name_length is both the stored value and the width of each name field below, so the two
    // agree whatever a test sets.
    w.u32(static_cast<uint32_t>(file.texture_names.size())).u32(file.name_length);
    for (const std::string& name : file.texture_names)
        w.fixed(name, file.name_length);
    // These four values are not derived from lightmap_bytes; a consistent file needs the caller to
    // match them. One default 8 x 8 tile from lightmap_tile is 64 + 192 = 256 bytes.
    w.u32(file.lightmap_count).u32(file.lightmap_width).u32(file.lightmap_height).u32(file.lightmap_multiplier);
    w.raw(file.lightmap_bytes);
    // An override changes this number alone; every surface in the vector is still written.
    w.u32(file.surface_count.value_or(static_cast<uint32_t>(file.surfaces.size())));
    for (const GroundSurfaceRecord& s : file.surfaces) {
        for (float u : s.u)
            w.f32(u);
        for (float v : s.v)
            w.f32(v);
        w.u16(s.texture_slot).u16(s.lightmap).u8(s.blue).u8(s.green).u8(s.red).u8(s.alpha);
    }
    for (const GroundCellRecord& c : file.cells) {
        for (float h : c.heights)
            w.f32(h);
        w.i32(c.top).i32(c.front).i32(c.right);
    }
    return w.take();
}

std::vector<uint8_t> lightmap_tile(uint32_t width, uint32_t height, uint8_t intensity, uint8_t red, uint8_t green,
                                   uint8_t blue)
{
    // Widening one factor first makes the product a size_t rather than a 32-bit value that could
    // wrap.
    size_t texels = size_t{width} * height;
    // The tile starts as the intensity plane and the colours are appended after it: 2 x 1 texels
    // give i, i, r, g, b, r, g, b.
    std::vector<uint8_t> tile(texels, intensity);
    for (size_t i = 0; i < texels; ++i) {
        tile.push_back(red);
        tile.push_back(green);
        tile.push_back(blue);
    }
    return tile;
}

// ---- world -----------------------------------------------------------------------

std::vector<uint8_t> write_world(const WorldFile& file)
{
    // Version 2.1 becomes 21. The order holds only while minor stays below 10, since 1.10 would
    // equal 2.0.
    const int v = file.major * 10 + file.minor;
    ByteWriter w;
    magic4(w, file.magic);
    w.u8(file.major).u8(file.minor);
    if (v >= 25)
        w.u32(file.unused_u32);
    if (v >= 22)
        w.u8(file.unused_byte);
    for (int i = 0; i < 3; ++i)
        w.fixed(file.names[i], 40);
    if (v >= 14)
        w.fixed(file.names[3], 40);
    // The whole water block is gone from 2.6 on. Within it later versions only append: 4 bytes at
    // 1.3, 20 from 1.8 and 24 from 1.9.
    if (v >= 13 && v < 26) {
        w.f32(file.water_level);
        if (v >= 18)
            w.u32(file.water_type).f32(file.wave_height).f32(file.wave_speed).f32(file.wave_pitch);
        if (v >= 19)
            w.u32(file.water_anim_speed);
    }
    if (v >= 15) {
        w.i32(file.longitude).i32(file.latitude);
        vec3(w, file.diffuse);
        vec3(w, file.ambient);
    }
    if (v >= 17)
        w.f32(file.shadow_opacity);
    if (v >= 16)
        for (int32_t b : file.unused_bounds)
            w.i32(b);
    if (v >= 27) {
        w.u32(static_cast<uint32_t>(file.unused_values.size()));
        for (uint32_t x : file.unused_values)
            w.u32(x);
    }

    w.u32(file.object_count.value_or(static_cast<uint32_t>(file.objects.size())));
    for (const WorldObjectRecord& object : file.objects) {
        // The alternative held by the variant decides the type number, so the number and the body
        // after it cannot disagree.
        if (const auto* m = std::get_if<WorldModelRecord>(&object)) {
            w.u32(1);
            if (v >= 13)
                w.fixed(m->name, 40).i32(m->first_int).f32(m->factor).i32(m->second_int);
            w.fixed(m->model_file, 80).fixed(m->second_name, 80);
            vec3(w, m->position);
            vec3(w, m->rotation);
            vec3(w, m->scale);
        } else if (const auto* l = std::get_if<WorldLightRecord>(&object)) {
            w.u32(2).fixed(l->name, 80);
            vec3(w, l->position);
            vec3(w, l->color);
            w.f32(l->range);
        } else if (const auto* s = std::get_if<WorldSoundRecord>(&object)) {
            w.u32(3).fixed(s->name, 80).fixed(s->file, 80);
            vec3(w, s->position);
            w.f32(s->volume).i32(s->first_int).i32(s->second_int).f32(s->range);
            if (v >= 20)
                w.u32(s->last_value);
        } else if (const auto* e = std::get_if<WorldEffectRecord>(&object)) {
            w.u32(4).fixed(e->name, 80);
            vec3(w, e->position);
            w.i32(e->id).f32(e->delay);
            for (float p : e->parameters)
                w.f32(p);
        } else {
            // Only the type number is written, with no body, so the next object follows directly.
            w.u32(std::get<WorldOtherObject>(object).type);
        }
    }
    return w.take();
}

} // namespace test_support
