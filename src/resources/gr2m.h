#pragma once

// The client's own animated model format (".gr2m", magic "GR2M"): embedded RGBA
// textures, materials, indexed submeshes and optional named animations whose frames
// hold a full set of vertex positions and normals per submesh.
//
// Gr2mModel::load returns false for any rejected file and never throws for bad data.
// A 4-byte field cut off by the end of the data takes its fallback (0, or -1 for a
// material or texture index) and the read position stays; a block (pixels, name
// field, vertices, indices, frames) that does not fit rejects the file, and so does a
// float (vertex, frame, frame rate) that is NaN or infinite.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

struct Gr2mTexture {
    uint32_t width = 0;          // pixels
    uint32_t height = 0;         // pixels
    bool nearest = false;        // upload with nearest-neighbour filtering
    std::vector<uint8_t> pixels; // width * height * 4 bytes, RGBA, rows as stored
};

struct Gr2mMaterial {
    std::string name;
    int32_t texture = -1; // index into textures; -1 when absent
};

// 32 bytes as stored: the base (unanimated) vertex.
struct Gr2mVertex {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(Gr2mVertex) == 32, "Gr2mVertex is copied as stored");

struct Gr2mSubmesh {
    uint32_t vertex_count = 0;
    uint32_t index_count = 0;
    int32_t material = -1;            // index into materials; -1 when absent
    std::vector<Gr2mVertex> vertices; // vertex_count entries
    std::vector<uint16_t> indices;    // index_count entries; every three form a triangle
};

struct Gr2mAnim {
    std::string name;
    float fps = 15.0f;        // frames per second (0 when the field was cut off)
    uint32_t frame_count = 0; // frames owned by this animation
    uint32_t first_frame = 0; // frames of all earlier animations: owns first_frame .. + frame_count - 1
};

struct Gr2mModel {
    std::vector<Gr2mTexture> textures;
    std::vector<Gr2mMaterial> materials;
    std::vector<Gr2mSubmesh> submeshes;
    std::vector<Gr2mAnim> anims; // empty without an animation block
    uint32_t frame_count = 0;    // sum of the animations' frame counts
    // Per frame, per submesh: 6 floats per vertex (position x, y, z, normal x, y, z).
    std::vector<std::vector<std::vector<float>>> frames;

    // Fills the fresh object from size bytes at data; false on any rejection (the
    // object may then be partly filled and is to be discarded).
    bool load(const uint8_t* data, size_t size);
};

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

namespace gr2m_detail {

static_assert(std::endian::native == std::endian::little, "arrays are copied as stored (little-endian)");

constexpr size_t NAME_BYTES = 64;
constexpr size_t VERTEX_BYTES = 32;
constexpr size_t FRAME_VERTEX_BYTES = 24; // position and normal
// Textures and submeshes whose 4-byte fields the data no longer holds take the
// fallbacks (a file cut after its textures still loads, with empty submeshes). Up to
// this many are accepted that way; a larger count must have each entry's 12 header
// bytes in the data.
constexpr uint64_t UNBACKED_COUNT_LIMIT = 4096;

// Whether count entries of at least 12 header bytes may be sized with remaining bytes left.
inline bool header_count_fits(uint64_t count, uint64_t remaining)
{
    return count <= UNBACKED_COUNT_LIMIT || count * 12 <= remaining;
}

// Whether each of the n floats at values is a number (no NaN, no infinity).
inline bool all_finite(const float* values, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

struct Cursor {
    const uint8_t* data; // not owned
    size_t size;         // bytes at data
    size_t pos;          // next byte to read, never above size

    size_t remaining() const { return size - pos; }

    // A 4-byte field: read when 4 bytes are left, else the fallback and no move.
    uint32_t u32_or(uint32_t fallback)
    {
        if (remaining() < 4)
            return fallback;
        uint32_t v;
        std::memcpy(&v, data + pos, 4);
        pos += 4;
        return v;
    }
    int32_t i32_or(int32_t fallback) { return static_cast<int32_t>(u32_or(static_cast<uint32_t>(fallback))); }
    float f32_or(float fallback)
    {
        uint32_t bits;
        std::memcpy(&bits, &fallback, 4);
        bits = u32_or(bits);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }

    // A block of n bytes copied to out; false (and no move) when it does not fit.
    bool block(void* out, uint64_t n)
    {
        if (n > remaining())
            return false;
        if (n)
            std::memcpy(out, data + pos, static_cast<size_t>(n));
        pos += static_cast<size_t>(n);
        return true;
    }

    // A 64-byte name field, cut at its first NUL.
    bool name(std::string& out)
    {
        if (remaining() < NAME_BYTES)
            return false;
        const char* p = reinterpret_cast<const char*>(data + pos);
        const void* nul = std::memchr(p, 0, NAME_BYTES);
        out.assign(p, nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : NAME_BYTES);
        pos += NAME_BYTES;
        return true;
    }
};

} // namespace gr2m_detail

// Header, 16 bytes: "GR2M", u32 version (2), u32 submesh count S, u32 texture count T.
// Textures: T x (u32 width, u32 height, u32 nearest, width * height * 4 RGBA bytes).
// Materials: u32 M, M x (64-byte name, i32 texture index).
// Submeshes: S x (u32 V, u32 I, i32 material, V x 32-byte vertex, I x u16 index,
//   2 padding bytes when I is odd).
// Animations (optional): "ANIM", u32 A, A x (64-byte name, f32 fps, u32 frame count),
//   then per frame, per submesh, V x 6 floats. Later bytes are ignored.
//
// Every count is checked against the bytes left before anything is sized: a texture
// or submesh needs at least its 12 header bytes (unless the count is small, see
// UNBACKED_COUNT_LIMIT), a material or animation its 64-byte name. The frame total
// is summed in 64 bits and must fit in 32; the frames must fit in what is left, each
// counted at no less than one byte per submesh plus one, so frames of empty submeshes
// cannot claim memory the file does not pay for.
inline bool Gr2mModel::load(const uint8_t* data, size_t size)
{
    using namespace gr2m_detail;
    if (size <= 15 || std::memcmp(data, "GR2M", 4) != 0)
        return false;
    Cursor c{data, size, 4};
    if (c.u32_or(0) != 2)
        return false;
    const uint32_t submesh_count = c.u32_or(0);
    const uint32_t texture_count = c.u32_or(0);

    if (!header_count_fits(texture_count, c.remaining()))
        return false;
    textures.resize(texture_count);
    for (Gr2mTexture& t : textures) {
        t.width = c.u32_or(0);
        t.height = c.u32_or(0);
        t.nearest = c.u32_or(0) != 0;
        const uint64_t pixel_count = static_cast<uint64_t>(t.width) * t.height; // cannot wrap
        if (pixel_count > c.remaining() / 4)
            return false;
        t.pixels.resize(static_cast<size_t>(pixel_count * 4));
        if (!c.block(t.pixels.data(), pixel_count * 4))
            return false;
    }

    const uint32_t material_count = c.u32_or(0);
    if (static_cast<uint64_t>(material_count) * NAME_BYTES > c.remaining())
        return false;
    materials.resize(material_count);
    for (Gr2mMaterial& m : materials) {
        if (!c.name(m.name))
            return false;
        m.texture = c.i32_or(-1);
    }

    if (!header_count_fits(submesh_count, c.remaining()))
        return false;
    submeshes.resize(submesh_count);
    uint64_t frame_bytes = 0; // bytes of one animation frame
    for (Gr2mSubmesh& s : submeshes) {
        s.vertex_count = c.u32_or(0);
        s.index_count = c.u32_or(0);
        s.material = c.i32_or(-1);
        const uint64_t vertex_bytes = static_cast<uint64_t>(s.vertex_count) * VERTEX_BYTES;
        const uint64_t index_bytes = static_cast<uint64_t>(s.index_count) * 2;
        if (vertex_bytes > c.remaining())
            return false;
        s.vertices.resize(s.vertex_count);
        c.block(s.vertices.data(), vertex_bytes);
        for (const Gr2mVertex& v : s.vertices)
            if (!all_finite(v.position, 3) || !all_finite(v.normal, 3) || !all_finite(v.uv, 2))
                return false;
        if (index_bytes > c.remaining())
            return false;
        s.indices.resize(s.index_count);
        c.block(s.indices.data(), index_bytes);
        // Padding after an odd count; a file that ends inside it just ends there.
        if (s.index_count % 2)
            c.pos += c.remaining() < 2 ? c.remaining() : 2;
        frame_bytes += static_cast<uint64_t>(s.vertex_count) * FRAME_VERTEX_BYTES;
    }

    if (c.remaining() < 4 || std::memcmp(data + c.pos, "ANIM", 4) != 0)
        return true;
    c.pos += 4;

    const uint32_t anim_count = c.u32_or(0);
    if (static_cast<uint64_t>(anim_count) * NAME_BYTES > c.remaining())
        return false;
    anims.resize(anim_count);
    uint64_t total = 0;
    for (Gr2mAnim& a : anims) {
        if (!c.name(a.name))
            return false;
        a.fps = c.f32_or(0.0f);
        if (!std::isfinite(a.fps))
            return false;
        a.frame_count = c.u32_or(0);
        a.first_frame = static_cast<uint32_t>(total); // total is at most 0xFFFFFFFF here
        total += a.frame_count;
        if (total > 0xFFFFFFFFu)
            return false;
    }
    frame_count = static_cast<uint32_t>(total);

    const uint64_t frame_floor = static_cast<uint64_t>(submesh_count) + 1;
    const uint64_t frame_cost = frame_bytes > frame_floor ? frame_bytes : frame_floor;
    if (total > c.remaining() / frame_cost)
        return false;
    frames.resize(static_cast<size_t>(total));
    for (std::vector<std::vector<float>>& frame : frames) {
        frame.resize(submeshes.size());
        for (size_t s = 0; s < submeshes.size(); ++s) {
            const uint64_t bytes = static_cast<uint64_t>(submeshes[s].vertex_count) * FRAME_VERTEX_BYTES;
            frame[s].resize(static_cast<size_t>(submeshes[s].vertex_count) * 6);
            if (!c.block(frame[s].data(), bytes) || !all_finite(frame[s].data(), frame[s].size()))
                return false;
        }
    }
    return true;
}
