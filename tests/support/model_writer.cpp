/*
 * Serialises descriptions of three model formats into byte vectors, with the write order as the
 * file layout. write_rsm is the version-dependent one: it builds a Version from the description,
 * picks the header layout by it and passes it to write_node, so header and nodes follow the same
 * rules. write_str and write_gr2m store their version number but do not branch on it. An
 * overridden count replaces just the number in the file; the list entries are still written,
 * except for the skipped-key and texture animation counts of a node, which then stand alone.
 */
#include "support/model_writer.h"

#include "support/byte_writer.h"

namespace test_support {

namespace {

// Version tests on (major, minor) pairs, independent of the reader's arithmetic.
struct Version {
    int major;
    int minor;
    // The minor number counts only when the majors are equal: 1.6 is not at least 2.2, though 6 is
    // above 2, and 3.0 is.
    bool at_least(int ma, int mi) const { return major > ma || (major == ma && minor >= mi); }
};

// Writes a 32-bit length and then the characters, unpadded, unlike the fixed-width names of older
// versions. An empty name is just a length of 0.
void lname(ByteWriter& w, const std::string& name)
{
    w.u32(static_cast<uint32_t>(name.size())).raw(name);
}

void floats(ByteWriter& w, const float* v, int n)
{
    for (int i = 0; i < n; ++i)
        w.f32(v[i]);
}

void write_node(ByteWriter& w, Version v, const RsmNodeDesc& n)
{
    if (v.at_least(2, 2)) {
        lname(w, n.name);
        lname(w, n.parent_name);
    } else {
        w.fixed(n.name, 40).fixed(n.parent_name, 40);
    }
    // From 2.3 a node carries its texture names itself; before that it holds numeric ids. The list
    // that does not fit the version is ignored.
    if (v.at_least(2, 3)) {
        w.u32(n.slot_count.value_or(static_cast<uint32_t>(n.texture_names.size())));
        for (const std::string& t : n.texture_names)
            lname(w, t);
    } else {
        w.u32(n.slot_count.value_or(static_cast<uint32_t>(n.texture_ids.size())));
        for (uint32_t id : n.texture_ids)
            w.u32(id);
    }
    floats(w, n.offset_matrix, 9);
    floats(w, n.offset, 3);
    // From 2.2 these ten floats are absent, which makes the fixed part of the node 40 bytes
    // shorter.
    if (!v.at_least(2, 2)) {
        floats(w, n.position, 3);
        w.f32(n.rotation_angle);
        floats(w, n.rotation_axis, 3);
        floats(w, n.scale, 3);
    }
    w.u32(n.vertex_count.value_or(static_cast<uint32_t>(n.vertices.size())));
    for (const auto& p : n.vertices)
        floats(w, p.data(), 3);
    w.u32(n.tex_coord_count.value_or(static_cast<uint32_t>(n.tex_coords.size())));
    for (const RsmTexCoordDesc& t : n.tex_coords) {
        // A texture coordinate takes 8 bytes before 1.2 and 12 from then on.
        if (v.at_least(1, 2))
            w.u8(t.color[0]).u8(t.color[1]).u8(t.color[2]).u8(t.color[3]);
        w.f32(t.u).f32(t.v);
    }
    w.u32(n.face_count.value_or(static_cast<uint32_t>(n.faces.size())));
    for (const RsmFaceDesc& f : n.faces) {
        if (v.at_least(2, 2))
            w.i32(f.length);
        for (uint16_t id : f.vertex_ids)
            w.u16(id);
        for (uint16_t id : f.tex_coord_ids)
            w.u16(id);
        // The zero is a filler u16 that no description field sets; it sits between the slot and
        // the 32-bit two_sided.
        w.u16(f.texture_slot).u16(0).i32(f.two_sided);
        if (v.at_least(1, 2))
            w.i32(f.smooth_group);
        if (v.at_least(2, 2)) {
            // Bytes the reader skips: 4 past 24, 4 more past 28, the rest past 32.
            size_t extra = (f.length > 24 ? 4 : 0) + (f.length > 28 ? 4 : 0) +
                           (f.length > 32 ? static_cast<size_t>(f.length) - 32 : 0);
            // The fields after the length take 24 bytes. A length of 40 gives 4 + 4 + 8 = 16 extra
            // bytes, 40 in all; 24 or less, negative values included, gives none.
            for (size_t i = 0; i < extra; ++i)
                w.u8(0xEE);
        }
    }
    if (v.at_least(1, 6)) {
        // The override writes a count with no entries behind it, so a test can claim a huge number
        // without the writer producing the bytes.
        if (n.skipped_key_count)
            w.u32(*n.skipped_key_count);
        else
            w.u32(n.skipped_keys).zeros(size_t{20} * n.skipped_keys);
    }
    w.u32(n.rot_key_count.value_or(static_cast<uint32_t>(n.rot_keys.size())));
    for (const RsmRotKeyDesc& k : n.rot_keys) {
        w.u32(k.frame);
        floats(w, k.quat, 4);
    }
    if (v.at_least(2, 2)) {
        if (n.skipped_pos_key_count)
            w.u32(*n.skipped_pos_key_count);
        else
            w.u32(n.skipped_pos_keys).zeros(size_t{20} * n.skipped_pos_keys);
    }
    // With the override set, the count stands alone and texture_anims is ignored. Below 2.3
    // neither branch writes anything.
    if (v.at_least(2, 3) && n.texture_anim_count) {
        w.u32(*n.texture_anim_count);
    } else if (v.at_least(2, 3)) {
        w.u32(static_cast<uint32_t>(n.texture_anims.size()));
        // One animation with a single track of 2 entries takes 8 bytes for its own header, 8 for
        // the track's and 16 for the zeroed entries.
        for (const auto& tracks : n.texture_anims) {
            w.u32(0).u32(static_cast<uint32_t>(tracks.size()));
            for (uint32_t entries : tracks) {
                w.u32(0).u32(entries);
                w.zeros(size_t{8} * entries);
            }
        }
    }
}

} // namespace

std::vector<uint8_t> write_rsm(const RsmFileDesc& desc)
{
    ByteWriter w;
    Version v{desc.major, desc.minor};
    w.fixed(desc.magic, 4).u8(desc.major).u8(desc.minor).u32(desc.anim_length).u32(desc.shading);
    if (v.at_least(1, 4))
        w.u8(desc.alpha);
    // There are three header layouts: fixed 40-byte names and a root name below 2.2, two
    // length-prefixed lists at 2.2, and one such list from 2.3 on.
    if (!v.at_least(2, 2)) {
        w.zeros(16);
        w.u32(desc.texture_count.value_or(static_cast<uint32_t>(desc.textures.size())));
        for (const std::string& t : desc.textures)
            w.fixed(t, 40);
        w.fixed(desc.root_name, 40);
    } else if (!v.at_least(2, 3)) {
        w.zeros(4);
        w.u32(desc.texture_count.value_or(static_cast<uint32_t>(desc.textures.size())));
        for (const std::string& t : desc.textures)
            lname(w, t);
        w.u32(static_cast<uint32_t>(desc.textures2.size()));
        for (const std::string& t : desc.textures2)
            lname(w, t);
    } else {
        w.zeros(4);
        w.u32(desc.texture_count.value_or(static_cast<uint32_t>(desc.textures.size())));
        for (const std::string& t : desc.textures)
            lname(w, t);
    }
    w.u32(desc.node_count.value_or(static_cast<uint32_t>(desc.nodes.size())));
    for (const RsmNodeDesc& n : desc.nodes)
        write_node(w, v, n);
    // From 1.6 on this block is dropped even when set; the nodes then carry their own skipped
    // keys.
    if (desc.trailing_keys && !v.at_least(1, 6)) {
        w.u32(*desc.trailing_keys);
        if (desc.trailing_entries)
            w.zeros(size_t{20} * *desc.trailing_keys);
    }
    if (desc.trailing_volumes) {
        w.u32(*desc.trailing_volumes);
        // Two volumes at version 1.4 add 80 zero bytes after the count, and 72 at 1.2.
        if (desc.trailing_entries)
            w.zeros((v.at_least(1, 3) ? 40 : 36) * size_t{*desc.trailing_volumes});
    }
    return w.take();
}

std::vector<uint8_t> write_str(const StrFileDesc& desc)
{
    ByteWriter w;
    w.fixed(desc.magic, 4).u32(desc.version).u32(desc.fps).u32(desc.max_key);
    w.u32(desc.layer_count.value_or(static_cast<uint32_t>(desc.layers.size())));
    w.zeros(16);
    for (const StrLayerDesc& l : desc.layers) {
        w.u32(static_cast<uint32_t>(l.textures.size()));
        for (const std::string& t : l.textures)
            w.fixed(t, 128);
        w.u32(static_cast<uint32_t>(l.keys.size()));
        // Each key is a fixed 124-byte record: 8 for frame and type, 72 for positions and uv, 16
        // for the four animation values, 16 for colour and 12 for the last three.
        for (const StrKeyDesc& k : l.keys) {
            w.i32(k.frame).u32(k.type);
            floats(w, k.pos, 2);
            floats(w, k.uv, 8);
            floats(w, k.xy, 8);
            w.f32(k.aniframe).u32(k.anitype).f32(k.delay).f32(k.angle);
            floats(w, k.color, 4);
            w.u32(k.src).u32(k.dst).u32(k.tail);
        }
    }
    return w.take();
}

std::vector<uint8_t> write_gr2m(const Gr2mFileDesc& desc)
{
    ByteWriter w;
    w.fixed(desc.magic, 4).u32(desc.version);
    w.u32(desc.submesh_count.value_or(static_cast<uint32_t>(desc.submeshes.size())));
    w.u32(desc.texture_count.value_or(static_cast<uint32_t>(desc.textures.size())));
    // No byte count precedes the pixels, so a width or height that does not match them shifts
    // where everything after is read.
    for (const Gr2mTextureDesc& t : desc.textures)
        w.u32(t.width).u32(t.height).u32(t.nearest).raw(t.pixels);
    w.u32(static_cast<uint32_t>(desc.materials.size()));
    for (const Gr2mMaterialDesc& m : desc.materials)
        w.fixed(m.name, 64).i32(m.texture);
    for (const Gr2mSubmeshDesc& s : desc.submeshes) {
        w.u32(static_cast<uint32_t>(s.vertices.size())).u32(static_cast<uint32_t>(s.indices.size())).i32(s.material);
        for (const auto& vertex : s.vertices)
            floats(w, vertex.data(), 8);
        for (uint16_t i : s.indices)
            w.u16(i);
        // Indices are 2 bytes each, so an odd count is padded to keep the submesh a multiple of 4
        // bytes: 3 indices take 6 + 2.
        if (s.indices.size() % 2)
            w.u16(0);
    }
    if (desc.has_anim_block) {
        w.raw("ANIM").u32(desc.anim_count.value_or(static_cast<uint32_t>(desc.anims.size())));
        for (const Gr2mAnimDesc& a : desc.anims)
            w.fixed(a.name, 64).f32(a.fps).u32(a.frame_count);
        // The frames of all animations form one run with no separators. Nothing here ties their
        // number to the frame_count values, so the caller must keep them in step.
        for (const auto& frame : desc.frames)
            for (const auto& submesh : frame)
                floats(w, submesh.data(), static_cast<int>(submesh.size()));
    }
    return w.take();
}

} // namespace test_support
