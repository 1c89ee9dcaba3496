#pragma once

// Shared by the chat and social tests: packet builders and the in-game fixtures of
// map_test_util.h, with the own character id and name known.

#include "map_test_util.h"
#include "net/kesh_net.h"

#include <cstring>
#include <string>
#include <vector>

namespace social_test {

using map_test::AID;
using map_test::ByteWriter;
using map_test::fixed_packet;
using map_test::OWN_ID;
using map_test::var_packet;

constexpr uint32_t CID = 150001; // own character id
constexpr const char* OWN_NAME = "Hero";

inline std::vector<uint8_t> text_packet(uint16_t id, const std::string& text)
{
    ByteWriter b;
    b.raw(text).u8(0);
    return var_packet(id, b);
}

inline void set_own_identity(KeshNet& net)
{
    map_test::set_in_game(net);
    net.character_.char_id = CID;
    std::memset(net.character_.name, 0, sizeof net.character_.name);
    std::strcpy(net.character_.name, OWN_NAME);
}

// A connector that opens nothing, for a return to character select without a server.
inline platform::SocketHandle no_connect(uint32_t, uint16_t, std::string* error)
{
    if (error)
        *error = "connect() failed";
    return platform::INVALID_SOCKET_HANDLE;
}

inline std::string types_of(const std::vector<ChatEntry>& log)
{
    std::string s;
    for (const ChatEntry& e : log)
        s += std::to_string(e.type) + ":'" + e.text + "' ";
    return s;
}

// A KeshNet in game with its own character known; packets go straight through the map-phase
// packet loop.
class InGame : public map_test::InGameLoop<set_own_identity> {
  protected:
    const ChatEntry& last_line() const { return net.chat_.log.back(); }
};

// A KeshNet in game with its own character known, against a fake map server driven through poll().
using MapPeer = map_test::InGamePeer<set_own_identity>;

} // namespace social_test
