/*
 * Assembles map-phase packets field by field in a ByteWriter, starting with the 16-bit packet id,
 * and returns the writer so a test can still alter or extend the bytes. Most builders have one
 * fixed layout; map_accept and spawn_packet choose theirs by id. Cell coordinates go through
 * put_packed_pos or put_packed_move. The two variable-length builders treat a length override
 * differently: spawn_packet changes only the declared number, hat_effect_0a3b also changes how
 * many bytes follow.
 */
#include "map_packets.h"

namespace test_support {

// Packs 10 bits of x, 10 of y and 4 of dir into 3 bytes, highest bits first; higher bits are
// dropped. For x = 101, y = 200, dir = 4 the bytes are 0x19, 0x4C, 0x84.
void put_packed_pos(ByteWriter& w, uint16_t x, uint16_t y, uint8_t dir)
{
    w.u8(static_cast<uint8_t>(x >> 2));
    w.u8(static_cast<uint8_t>((x << 6) | ((y >> 4) & 0x3F)));
    w.u8(static_cast<uint8_t>((y << 4) | (dir & 0x0F)));
}

// Four 10-bit coordinates fill 5 bytes without gaps, so the third and fourth bytes each mix two
// values. From y = 200 to cell (101, 300), bytes three to five are 0x81, 0x95, 0x2C.
void put_packed_move(ByteWriter& w, uint16_t from_x, uint16_t from_y, uint16_t to_x, uint16_t to_y)
{
    w.u8(static_cast<uint8_t>(from_x >> 2));
    w.u8(static_cast<uint8_t>((from_x << 6) | ((from_y >> 4) & 0x3F)));
    w.u8(static_cast<uint8_t>((from_y << 4) | ((to_x >> 6) & 0x0F)));
    w.u8(static_cast<uint8_t>((to_x << 2) | ((to_y >> 8) & 0x03)));
    w.u8(static_cast<uint8_t>(to_y));
    w.u8(0x88); // sub-cell offsets, not read
}

// ---- session -----------------------------------------------------------------------

ByteWriter map_session_id_0283(uint32_t id)
{
    ByteWriter w;
    w.u16(0x0283).u32(id);
    return w;
}

ByteWriter map_accept(uint16_t id, uint16_t x, uint16_t y, uint8_t dir)
{
    ByteWriter w;
    w.u16(id).u32(0x12345678);
    put_packed_pos(w, x, y, dir);
    w.u8(5).u8(5); // x size, y size
    // The longer forms only append to the 11-byte one: the font makes 13 bytes, and the sex after
    // it makes 14. An id other than these two gets the 11-byte layout.
    if (id == 0x02EB || id == 0x0A18)
        w.u16(0);  // font
    if (id == 0x0A18)
        w.u8(0);   // sex
    return w;
}

ByteWriter map_refused_0074(uint8_t code)
{
    ByteWriter w;
    w.u16(0x0074).u8(code);
    return w;
}

ByteWriter map_kicked_0081(uint8_t code)
{
    ByteWriter w;
    w.u16(0x0081).u8(code);
    return w;
}

ByteWriter map_rejected_006a(uint8_t code)
{
    ByteWriter w;
    w.u16(0x006A).u8(code);
    return w;
}

ByteWriter server_warp_0091(const std::string& map_name, uint16_t x, uint16_t y)
{
    ByteWriter w;
    w.u16(0x0091).fixed(map_name, 16).u16(x).u16(y);
    return w;
}

ByteWriter restart_ack_00b3(uint8_t type)
{
    ByteWriter w;
    w.u16(0x00B3).u8(type);
    return w;
}

ByteWriter disconnect_ack_018b(uint16_t result)
{
    ByteWriter w;
    w.u16(0x018B).u16(result);
    return w;
}

ByteWriter server_tick_007f(uint32_t tick)
{
    ByteWriter w;
    w.u16(0x007F).u32(tick);
    return w;
}

ByteWriter server_time_0b67(uint32_t utc, int32_t tz)
{
    ByteWriter w;
    w.u16(0x0B67).u32(utc).i32(tz);
    return w;
}

// ---- entities ----------------------------------------------------------------------

ByteWriter spawn_packet(const SpawnFields& f)
{
    ByteWriter w;
    // The 0 after the id holds the place of the length, which is patched in at the end.
    w.u16(f.id).u16(0).u8(f.type).u32(f.game_id).u32(f.char_id).u16(f.speed);
    w.u16(f.body_state).u16(f.health_state).u32(f.option).u16(f.job).u16(f.hair_style).u32(f.weapon);
    w.u16(f.head_bottom);
    // The tick sits in the middle of the head fields, so every later field of a walking packet
    // moves by 4 bytes.
    if (f.id == 0x09FD)
        w.u32(f.tick);
    w.u16(f.head_top).u16(f.head_mid).u16(f.hair_color).u16(0);
    // The idle form ignores head_dir but still writes its slot, which keeps the following fields
    // at the same offsets as in 0x09FE.
    if (f.id == 0x09FF)
        w.u16(0);
    else
        w.u16(f.head_dir);
    w.u16(f.robe).u32(f.guild_id).u16(f.emblem).zeros(7).u8(f.sex);
    // A walking unit carries both ends of its path in 6 bytes, the other forms one cell and a
    // direction in 3.
    if (f.id == 0x09FD) {
        put_packed_move(w, f.x, f.y, f.to_x, f.to_y);
        w.zeros(2);
    } else {
        put_packed_pos(w, f.x, f.y, f.dir);
        w.zeros(2);
    }
    if (f.id == 0x09FF)
        w.u8(f.state);
    w.u16(f.base_level).u16(0).u32(f.max_hp).u32(f.hp).u8(f.boss).u16(0);
    w.fixed(f.name, 24);
    if (f.with_mode)
        w.u16(f.mode);
    // Must come after the last field, since the default length is the size written so far,
    // including the optional mode. Without mode that is 104 bytes for 0x09FF, 103 for 0x09FE and
    // 110 for 0x09FD. An explicit length leaves the bytes themselves unchanged, so a test can
    // declare a size that disagrees with them.
    w.patch_u16(2, f.length >= 0 ? static_cast<uint16_t>(f.length) : static_cast<uint16_t>(w.size()));
    return w;
}

// The tick follows the path here, whereas walk_ack_0087 puts it before the path and has no game
// id.
ByteWriter move_0086(uint32_t game_id, uint16_t from_x, uint16_t from_y, uint16_t to_x, uint16_t to_y, uint32_t tick)
{
    ByteWriter w;
    w.u16(0x0086).u32(game_id);
    put_packed_move(w, from_x, from_y, to_x, to_y);
    w.u32(tick);
    return w;
}

ByteWriter walk_ack_0087(uint32_t tick, uint16_t from_x, uint16_t from_y, uint16_t to_x, uint16_t to_y)
{
    ByteWriter w;
    w.u16(0x0087).u32(tick);
    put_packed_move(w, from_x, from_y, to_x, to_y);
    return w;
}

ByteWriter stop_move_0088(uint32_t game_id, uint16_t x, uint16_t y)
{
    ByteWriter w;
    w.u16(0x0088).u32(game_id).u16(x).u16(y);
    return w;
}

ByteWriter vanish_0080(uint32_t game_id, uint8_t reason)
{
    ByteWriter w;
    w.u16(0x0080).u32(game_id).u8(reason);
    return w;
}

ByteWriter turn_009c(uint32_t game_id, uint16_t head_dir, uint8_t body_dir)
{
    ByteWriter w;
    w.u16(0x009C).u32(game_id).u16(head_dir).u8(body_dir);
    return w;
}

// ---- names and looks ---------------------------------------------------------------

ByteWriter names_0a30(uint32_t game_id, const std::string& name, const std::string& party, const std::string& guild,
                      const std::string& position)
{
    ByteWriter w;
    w.u16(0x0A30).u32(game_id).fixed(name, 24).fixed(party, 24).fixed(guild, 24).fixed(position, 24).u32(0);
    return w;
}

ByteWriter look_change_00c3(uint32_t game_id, uint8_t type, uint8_t value)
{
    ByteWriter w;
    w.u16(0x00C3).u32(game_id).u8(type).u8(value);
    return w;
}

ByteWriter look_change_01d7(uint32_t game_id, uint8_t type, uint16_t v1, uint16_t v2)
{
    ByteWriter w;
    w.u16(0x01D7).u32(game_id).u8(type).u16(v1).u16(v2);
    return w;
}

ByteWriter class_change_01b0(uint32_t game_id, uint32_t cls)
{
    ByteWriter w;
    w.u16(0x01B0).u32(game_id).u8(0).u32(cls);
    return w;
}

ByteWriter hat_effect_0a3b(uint32_t game_id, uint8_t status, const std::vector<uint16_t>& effects, int length)
{
    ByteWriter w;
    // The 9 fixed bytes are id, length, game id and status.
    const size_t real = 9 + 2 * effects.size();
    const size_t declared = length >= 0 ? static_cast<size_t>(length) : real;
    w.u16(0x0A3B).u16(static_cast<uint16_t>(declared));
    // Built apart from the header so that it can be cut or extended to the declared length. With
    // two effects the real length is 13: declaring 11 drops the second effect, and declaring 20
    // appends 7 zero bytes.
    ByteWriter body;
    body.u32(game_id).u8(status);
    for (uint16_t e : effects)
        body.u16(e);
    // Exactly the declared length (at least the 4 header bytes).
    for (size_t i = 4; i < declared; ++i)
        w.u8(i - 4 < body.size() ? body.bytes()[i - 4] : 0);
    return w;
}

ByteWriter emotion_00c0(uint32_t game_id, uint8_t emotion)
{
    ByteWriter w;
    w.u16(0x00C0).u32(game_id).u8(emotion);
    return w;
}

ByteWriter palette_packet(uint16_t id, uint32_t game_id, const std::vector<uint8_t>& bytes48)
{
    ByteWriter w;
    w.u16(id).u32(game_id);
    // Keeps the packet at 54 bytes whatever the input size: a short palette is filled with 0 and
    // bytes past the 48th are ignored.
    for (size_t i = 0; i < 48; ++i)
        w.u8(i < bytes48.size() ? bytes48[i] : 0);
    return w;
}

} // namespace test_support
