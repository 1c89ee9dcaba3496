#pragma once

// Map-phase packets a map server sends, built from small structs so a test states the fields
// it cares about. Field layouts are the protocol's; every builder returns the whole packet.

#include "byte_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// Packed cells as the protocol carries them (10-bit coordinates).
void put_packed_pos(ByteWriter& w, uint16_t x, uint16_t y, uint8_t dir);
void put_packed_move(ByteWriter& w, uint16_t from_x, uint16_t from_y, uint16_t to_x, uint16_t to_y);

// ---- session -----------------------------------------------------------------------

ByteWriter map_session_id_0283(uint32_t id);
// Map accept in one of its forms 0x0073 (11), 0x02EB (13), 0x0A18 (14).
ByteWriter map_accept(uint16_t id, uint16_t x, uint16_t y, uint8_t dir);
ByteWriter map_refused_0074(uint8_t code);
ByteWriter map_kicked_0081(uint8_t code);
ByteWriter map_rejected_006a(uint8_t code);
ByteWriter server_warp_0091(const std::string& map_name, uint16_t x, uint16_t y);
ByteWriter restart_ack_00b3(uint8_t type);
ByteWriter disconnect_ack_018b(uint16_t result);
ByteWriter server_tick_007f(uint32_t tick);
ByteWriter server_time_0b67(uint32_t utc, int32_t tz);

// ---- entities ----------------------------------------------------------------------

struct SpawnFields {
    uint16_t id = 0x09FF;     // 0x09FF idle, 0x09FE appeared, 0x09FD walking
    uint8_t type = 1;         // object type
    uint32_t game_id = 0;
    uint32_t char_id = 0;
    uint16_t speed = 150;
    uint16_t body_state = 0;
    uint16_t health_state = 0;
    uint32_t option = 0;
    uint16_t job = 0;
    uint16_t hair_style = 0;
    uint32_t weapon = 0;
    uint16_t head_bottom = 0;
    uint16_t head_top = 0;
    uint16_t head_mid = 0;
    uint16_t hair_color = 0;
    uint16_t head_dir = 0;    // 0x09FE, 0x09FD
    uint16_t robe = 0;
    uint32_t guild_id = 0;
    uint16_t emblem = 0;
    uint8_t sex = 0;
    uint16_t x = 0;           // position, or walk start for 0x09FD
    uint16_t y = 0;
    uint8_t dir = 0;          // 0x09FF, 0x09FE
    uint16_t to_x = 0;        // 0x09FD
    uint16_t to_y = 0;
    uint32_t tick = 0;        // 0x09FD walk start, server tick
    uint8_t state = 0;        // 0x09FF
    uint16_t base_level = 0;
    uint32_t max_hp = 0;
    uint32_t hp = 0;
    uint8_t boss = 0;
    std::string name = {};    // written into 24 bytes (all 24 used when given)
    bool with_mode = false;   // append the trailing mode field
    uint16_t mode = 0;
    int length = -1;          // length field; -1 = the real length
};
ByteWriter spawn_packet(const SpawnFields& f);

ByteWriter move_0086(uint32_t game_id, uint16_t from_x, uint16_t from_y, uint16_t to_x, uint16_t to_y, uint32_t tick);
ByteWriter walk_ack_0087(uint32_t tick, uint16_t from_x, uint16_t from_y, uint16_t to_x, uint16_t to_y);
ByteWriter stop_move_0088(uint32_t game_id, uint16_t x, uint16_t y);
ByteWriter vanish_0080(uint32_t game_id, uint8_t reason);
ByteWriter turn_009c(uint32_t game_id, uint16_t head_dir, uint8_t body_dir);

// ---- names and looks ---------------------------------------------------------------

ByteWriter names_0a30(uint32_t game_id, const std::string& name, const std::string& party, const std::string& guild,
                      const std::string& position);
ByteWriter look_change_00c3(uint32_t game_id, uint8_t type, uint8_t value);
ByteWriter look_change_01d7(uint32_t game_id, uint8_t type, uint16_t v1, uint16_t v2);
ByteWriter class_change_01b0(uint32_t game_id, uint32_t cls);
// length -1 = 9 + 2 per effect; otherwise the length field as given (the bytes written follow it).
ByteWriter hat_effect_0a3b(uint32_t game_id, uint8_t status, const std::vector<uint16_t>& effects, int length = -1);
ByteWriter emotion_00c0(uint32_t game_id, uint8_t emotion);
// 0x0B61 body or 0x0B64 hair palette: 48 bytes.
ByteWriter palette_packet(uint16_t id, uint32_t game_id, const std::vector<uint8_t>& bytes48);

} // namespace test_support
