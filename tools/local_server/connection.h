#pragma once

// The local server's inside, shared by its topic files (not for callers): one client
// connection's record, the small readers of request fields, and the length of every
// request a client may send.

#include "local_server.h"
#include "sample_world.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

// One client connection: the login, the character server or the map server's part, by what
// it sent first.
struct LocalServer::Connection {
    platform::SocketHandle socket = platform::INVALID_SOCKET_HANDLE;
    std::vector<uint8_t> in; // received bytes not yet handled
    bool in_map = false;     // the map server's part: entered the map
    bool map_loaded = false; // the client acknowledged the map load
    uint32_t account_id = 0;
    uint32_t char_id = 0;
    std::string user;                   // account name (login) or the character's name (later phases)
    uint16_t x = sample_world::SPAWN_X; // the player's cell on the map
    uint16_t y = sample_world::SPAWN_Y;
    std::string map = sample_world::MAP_NAME; // the map the player is on
    uint32_t knife_worn = 0;                  // where the knife is worn; 0 carried
    int32_t hp = LocalServer::STATUS_HP;      // the player's HP; 0 dead
};

namespace local_server {

// Little-endian fields of a request.
inline uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t rd32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// A text field of n bytes, up to its first zero.
inline std::string field(const uint8_t* p, size_t n)
{
    size_t len = 0;
    while (len < n && p[len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}
// A packet id as reports show it: "0x00F3".
inline std::string hex16(uint16_t id)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", id);
    return text;
}

// Lengths of the fixed-size packets clients send; VARIABLE: the length is at +2.
constexpr int VARIABLE = -1;
// clang-format off
inline const std::unordered_map<uint16_t, int> CLIENT_PACKETS = {
    {0x0064, 55}, {0x0065, 17}, {0x0066, 3},  {0x007D, 2},  {0x0090, 7},  {0x00AB, 4},  {0x00BB, 5},
    {0x00C5, 7},  {0x00D9, 14}, {0x00E0, 30}, {0x00E2, 26}, {0x00E3, 2},  {0x00FF, 10}, {0x0100, 2},
    {0x0103, 30}, {0x0112, 4},  {0x0143, 10}, {0x014F, 6},  {0x0151, 6},  {0x0159, 54}, {0x0178, 4},
    {0x0187, 6},  {0x0193, 2},  {0x01FB, 56}, {0x0203, 10}, {0x0208, 14}, {0x02F1, 2},  {0x0360, 19},
    {0x0363, 5},  {0x0369, 7},  {0x0437, 6},  {0x0438, 10}, {0x0439, 8},  {0x07EC, 26}, {0x083C, 10},
    {0x0886, 6},  {0x0887, 6},  {0x08D4, 8},  {0x0964, 6},  {0x0998, 8},  {0x0A39, 36}, {0x0B62, 6},
    {0x0B60, 54}, {0x0B63, 54},
    {0x00B8, 7},  {0x00B9, 6},  {0x0146, 6},  {0x00B2, 3},
    {0x0096, VARIABLE}, {0x00D5, VARIABLE}, {0x00DE, VARIABLE}, {0x00F3, VARIABLE}, {0x0108, VARIABLE},
    {0x017E, VARIABLE}, {0x01D5, VARIABLE},
};
// clang-format on

} // namespace local_server
