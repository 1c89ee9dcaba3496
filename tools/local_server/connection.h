#pragma once

// The local server's inside, shared by its topic files (not for callers): one client
// connection's record, the limits that keep what a client can make the server hold bounded,
// the small readers of request fields, and the length of every request a client may send.

#include "local_server.h"
#include "sample_world.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

// An item the player holds (in the inventory, the storage or the cart), by its place there.
struct LocalServer::Item {
    uint16_t index = 0; // its place in its container
    uint16_t item_id = 0;
    uint8_t type = 0;
    int32_t amount = 1;
    bool identified = true;
    uint32_t wearable = 0; // positions it may be worn at; 0 not wearable
};

// One client connection: the login, the character server or the map server's part, by what
// it sent first.
struct LocalServer::Connection {
    platform::SocketHandle socket = platform::INVALID_SOCKET_HANDLE; // none for a test stream
    std::vector<uint8_t> in;  // received bytes not yet handled: at most one unfinished request
    std::vector<uint8_t> out; // answers the peer has not taken yet
    bool closing = false;     // closed at the next step, with a report line of why when one is given
    std::string closing_why;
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
    int32_t sp = LocalServer::STATUS_SP;      // the player's SP
    LocalServer::Progress progress;           // levels, experience, skills, stats, the quest
    // The character on the map: its name and looks (what the other players are shown).
    fixtures::FakeChar character;
    bool sitting = false;
    bool introduced = false;    // its friends have learned it is online
    uint32_t party_invite = 0;  // the party that invited this player, its answer pending; 0 none
    uint32_t party_inviter = 0; // the character that invited it
    uint32_t friend_asker = 0;  // the character that asked this player to be its friend, pending; 0 none
    // Trade and the containers (the knife is kept apart as the player's gear).
    int32_t zeny = LocalServer::START_ZENY;
    std::vector<LocalServer::Item> inventory;  // places from FIRST_ITEM_INDEX on
    std::vector<LocalServer::Item> storage = { // places from 1 on; a tonic and a few pebbles at first
        {1, sample_world::TONIC_ID, 0, 1, true, 0},
        {2, sample_world::PEBBLE_ID, 3, LocalServer::STORAGE_START_PEBBLES, true, 0}};
    std::vector<LocalServer::Item> cart; // places from 1 on
    bool storage_open = false;
    bool has_cart = false;                // "@cart" fitted it
    bool in_deal = false;                 // the merchant's deal is open (0x00C4 sent)
    std::vector<uint16_t> identify_offer; // inventory places offered for identification (0x0177)
    uint32_t chat_room = 0;               // the chat room this player is in; 0 none
    bool progress_running = false;        // a progress bar was sent, its completion not yet come
};

namespace local_server {

// ---- limits -----------------------------------------------------------------------------

constexpr size_t READ_CHUNK = 8192;            // bytes taken from a socket at a time
constexpr size_t READ_BUDGET = 8 * READ_CHUNK; // bytes taken from one connection in a step
constexpr size_t MAX_UNSENT = 4u << 20;        // answers held for a peer that does not read
constexpr size_t MAX_CONNECTIONS = 64;         // open connections; more are closed at once
constexpr size_t MAX_ACCOUNTS = 1000;          // user names the login lets in
constexpr uint8_t CHAR_SLOTS = 12;             // an account's character slots, 0..11
constexpr uint32_t FIRST_ACCOUNT = 2000001;    // the login's account ids count up from here
constexpr size_t MAX_PARTIES = 1000;           // parties at once; more are refused
constexpr size_t PARTY_SIZE = 12;              // members of one party
constexpr size_t MAX_FRIEND_LISTS = 1000;      // characters with a friend list; more are refused
constexpr size_t FRIEND_LIST_SIZE = 40;        // friends of one character
constexpr size_t INVENTORY_SIZE = 100;         // places of a player's inventory (beside the knife)
constexpr size_t STORAGE_SIZE = 100;           // places of the storage
constexpr size_t CART_SIZE = 100;              // places of the cart
constexpr int32_t MAX_STACK = 30000;           // items of one kind in one place
constexpr size_t MAX_TRADE_LINES = 100;        // lines of one purchase or sale
constexpr int32_t MAX_ZENY = 1000000000;       // a sale that would pass it is refused
constexpr uint16_t FIRST_ITEM_INDEX = 3;       // the knife holds the inventory's place 2
constexpr size_t MAX_ROOMS = 100;              // chat rooms at once; more are refused
constexpr uint16_t ROOM_SIZE = 20;             // members of one chat room (the limit is kept in 2..20)
constexpr size_t ROOM_TITLE = 60;              // bytes of a room's title

// ---- request fields -----------------------------------------------------------------------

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
// Text a client sent, fit for a report line: control bytes (a line break could forge another
// line) become '?'.
inline std::string printable(std::string text)
{
    for (char& ch : text)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            ch = '?';
    return text;
}
// A whole decimal number within [low, high] (a chat command's word); false when the word is none.
inline bool whole_number(const std::string& word, long low, long high, long& out)
{
    char* end = nullptr;
    const long n = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || end != word.c_str() + word.size() || n < low || n > high)
        return false;
    out = n;
    return true;
}
// A packet id as reports show it: "0x00F3".
inline std::string hex16(uint16_t id)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", id);
    return text;
}

// ---- request lengths ----------------------------------------------------------------------

// A request's length: `fixed` bytes, or (fixed 0) a u16 length at +2 that must be at least
// `least`, the fixed part its handler reads. A handler reads within these bounds only: a
// request reaches it when its whole length has arrived, as a buffer of exactly that length.
struct RequestLength {
    uint16_t fixed = 0;
    uint16_t least = 4;
};
constexpr RequestLength variable(uint16_t least) { return {0, least}; }

// clang-format off
inline const std::unordered_map<uint16_t, RequestLength> CLIENT_PACKETS = {
    {0x0064, {55}}, {0x0065, {17}}, {0x0066, {3}},  {0x007D, {2}},  {0x0090, {7}},  {0x00AB, {4}},  {0x00BB, {5}},
    {0x00C5, {7}},  {0x00D9, {14}}, {0x00E0, {30}}, {0x00E2, {26}}, {0x00E3, {2}},  {0x00FF, {10}}, {0x0100, {2}},
    {0x0103, {30}}, {0x0112, {4}},  {0x0143, {10}}, {0x014F, {6}},  {0x0151, {6}},  {0x0159, {54}}, {0x0178, {4}},
    {0x0187, {6}},  {0x0193, {2}},  {0x01FB, {56}}, {0x0203, {10}}, {0x0208, {14}}, {0x02F1, {2}},  {0x0360, {19}},
    {0x0363, {5}},  {0x0369, {7}},  {0x0437, {6}},  {0x0438, {10}}, {0x0439, {8}},  {0x07EC, {26}}, {0x083C, {10}},
    {0x0886, {6}},  {0x0887, {6}},  {0x08D4, {8}},  {0x0964, {6}},  {0x0998, {8}},  {0x0A39, {36}}, {0x0B62, {6}},
    {0x0B60, {54}}, {0x0B63, {54}}, // 50 once on the map (no character id)
    {0x0126, {8}},  {0x0127, {8}},  {0x0364, {8}},  {0x088B, {8}},
    {0x00B8, {7}},  {0x00B9, {6}},  {0x0146, {6}},  {0x00B2, {3}},  {0x00BF, {3}},
    {0x0096, variable(28)}, // whisper: addressee (24 bytes) at +4, then the text
    {0x00D5, variable(15)}, // chat room create: limit, type, password (8 bytes), then the title
    {0x00DE, variable(15)}, // chat room change: as create
    {0x00F3, variable(4)},  // public chat: the text
    {0x0108, variable(4)},  // party chat: the text
    {0x017E, variable(4)},  // guild chat: the text
    {0x01D5, variable(8)},  // NPC text answer: the NPC at +4, then the text
    {0x00C8, variable(4)},  // purchase: {amount, item id} pairs from +4
    {0x00C9, variable(4)},  // sale: {inventory index, amount} pairs from +4
};
// clang-format on

} // namespace local_server
