#pragma once

// The local server's inside, shared by its topic files (not for callers): what a character and
// an account keep, one client connection's record, the limits that keep what a client can make
// the server hold bounded, the small readers of request fields, and the shape of a request's
// row in the table of requests (server.cpp).

#include "local_server.h"

#include "fixtures/map_packets.h"
#include "sample_world.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace local_server {

// The equip positions of the pieces that show on a player (an item's wearable and worn bits).
constexpr uint32_t AT_HEAD_BOTTOM = 0x0001, AT_WEAPON = 0x0002, AT_GARMENT = 0x0004, AT_SHIELD = 0x0020,
                   AT_HEAD_TOP = 0x0100, AT_HEAD_MID = 0x0200;

} // namespace local_server

// An item the player holds (in the inventory, the storage or the cart), by its place there.
struct LocalServer::Item {
    uint16_t index = 0; // its place in its container
    uint16_t item_id = 0;
    uint8_t type = 0;
    int32_t amount = 1;
    bool identified = true;
    uint32_t wearable = 0; // positions it may be worn at; 0 not wearable
    uint32_t worn = 0;     // where it is worn (in the inventory); 0 carried
};

// An item lying on a map: its game id, cell, the item and how many.
struct LocalServer::GroundItem {
    uint32_t id = 0;
    std::string map;
    uint16_t x = 0, y = 0;
    LocalServer::Item item;
};

// What a character keeps for the server's life: across logouts, character switches and a
// second client (an account plays on one connection at a time). A new piece of per-character
// state is a field here with its starting value; a handler reaches it as `c.self->field`.
struct LocalServer::Kept {
    Progress progress; // levels, experience, skills, stats, the quest
    int32_t zeny = LocalServer::START_ZENY;
    std::vector<LocalServer::Item> inventory; // places from FIRST_ITEM_INDEX on (the knife is apart)
    uint32_t knife_worn = 0;                  // where the knife is worn; 0 carried
    std::vector<LocalServer::Item> cart;      // places from 1 on
    bool has_cart = false;                    // "@cart" fitted it
    std::vector<uint8_t> body_palette;        // 48 bytes the player chose (at creation or the stylist); empty none
    std::vector<uint8_t> hair_palette;
    bool through_portal = false; // it has walked through the meadow's portal: "@warp" takes it to the yard

    // What it wears at the positions shows on it as this value (items_shops.cpp): a weapon's or a
    // shield's item id, a garment's or headgear's view id (the item table's ClassNum); 0 when
    // nothing is worn there.
    uint16_t view_at(uint32_t positions) const;

    // The character as the character server lists it and the map shows it: its name and looks
    // with the levels, zeny and what it wears kept here (a look holds none of its own).
    fixtures::FakeChar shown(fixtures::FakeChar look) const
    {
        look.base_level = progress.base_level;
        look.job_level = progress.job_level;
        look.zeny = zeny;
        look.weapon = view_at(local_server::AT_WEAPON);
        look.robe = view_at(local_server::AT_GARMENT);
        look.head_bottom = view_at(local_server::AT_HEAD_BOTTOM);
        look.head_top = view_at(local_server::AT_HEAD_TOP);
        look.head_mid = view_at(local_server::AT_HEAD_MID);
        return look;
    }
};

// An account: its characters as the character server lists them, what each keeps, and the
// storage its characters share.
struct LocalServer::Account {
    struct Character {
        fixtures::FakeChar look; // name, slot and looks
        Kept kept;
        fixtures::FakeChar listed() const { return kept.shown(look); }
    };
    uint32_t id = 0;
    std::string user;                         // the login name
    std::map<uint32_t, Character> characters; // by character id
    // The session its last login began: the keys the login handed out (0x0AC4), which its
    // character server entry (0x0065) and its map entry (0x0360) show again.
    uint32_t login_id1 = 0, login_id2 = 0;
    // The character the character server handed over to the map (0x0AC5), until a map entry
    // with the session's keys takes it; 0 none. A map entry names it or is refused.
    uint32_t handed_over = 0;
    Character* character(uint32_t char_id)
    {
        const auto it = characters.find(char_id);
        return it == characters.end() ? nullptr : &it->second;
    }
    std::vector<LocalServer::Item> storage = { // places from 1 on; a tonic and a few pebbles at first
        {1, sample_world::TONIC_ID, 0, 1, true, 0},
        {2, sample_world::PEBBLE_ID, 3, LocalServer::STORAGE_START_PEBBLES, true, 0}};
};

// One client connection: the login, the character server or the map server's part, by what
// it sent first, and its phase (which requests it may send: the table in server.cpp).
struct LocalServer::Connection {
    platform::SocketHandle socket = platform::INVALID_SOCKET_HANDLE; // none for a test stream
    std::vector<uint8_t>* test_answers = nullptr;                    // a test stream's answers go here; null: nowhere
    std::vector<uint8_t> in;  // received bytes not yet handled: at most one unfinished request
    std::vector<uint8_t> out; // answers the peer has not taken yet
    bool closing = false;     // closed at the next step, with a report line of why when one is given
    std::string closing_why;
    // Its requests refused so far, those not yet written in a line of their own or a sum, and
    // the last of those (refused_()).
    size_t refusals = 0;
    size_t refusals_unreported = 0;
    std::string last_refusal;
    // The lines its requests made the server report, the most recent last (at most
    // REPEATS_KEPT): how often each came and how many of those are not yet written (report_()).
    struct Repeat {
        std::string line;
        size_t count = 0;
        size_t unreported = 0;
        std::string sum_line() const { return std::to_string(unreported) + " more times for this connection: " + line; }
    };
    std::vector<Repeat> repeats;
    Phase phase = Phase::Fresh;
    // Steady ms: when it connected (one still not in play after login_wait_ms is closed), when
    // its phase began (the character server's entry, a map entry or a warp) and when its last
    // bytes came (what stalled_() measures idle_wait_ms from).
    uint64_t since_ms = 0;
    uint64_t phase_ms = 0;
    uint64_t heard_ms = 0;
    uint32_t account_id = 0;
    uint32_t char_id = 0;
    std::string user; // account name (login) or the character's name (later phases)
    // On a map: the character in play, what it keeps and its account.
    Kept* self = nullptr;
    Account* account = nullptr;
    // The session on the map, begun anew at each map entry.
    uint16_t x = sample_world::SPAWN_X; // the player's cell on the map
    uint16_t y = sample_world::SPAWN_Y;
    std::string map = sample_world::MAP_NAME; // the map the player is on
    // The player's health: what every packet that tells it reads (send_status_, send_hp_).
    int32_t hp = LocalServer::STATUS_HP; // 0 dead
    int32_t max_hp = LocalServer::STATUS_MAX_HP;
    int32_t sp = LocalServer::STATUS_SP;
    int32_t max_sp = LocalServer::STATUS_MAX_SP;
    // The character on the map: its name and looks (the other players are shown them with what
    // it keeps: Kept::shown).
    fixtures::FakeChar character;
    bool sitting = false;
    bool introduced = false;    // its friends have learned it is online
    uint32_t party_invite = 0;  // the party that invited this player, its answer pending; 0 none
    uint32_t party_inviter = 0; // the character that invited it
    uint32_t friend_asker = 0;  // the character that asked this player to be its friend, pending; 0 none
    bool storage_open = false;
    bool in_deal = false;                      // the merchant's deal is open (0x00C4 sent)
    std::vector<uint16_t> identify_offer;      // inventory places offered for identification (0x0177)
    uint32_t chat_room = 0;                    // the chat room this player is in; 0 none
    bool progress_running = false;             // a progress bar was sent, its completion not yet come
    bool progress_broken = false;              // it was broken off (0x02F2): the client's 0x02F1 acknowledges it
    std::vector<TimedStatus> statuses;         // on the player, running
    Cast cast;                                 // the skill being cast
    uint16_t walk_from_x = 0, walk_from_y = 0; // the last walk's start (x, y its end) and its tick
    uint32_t walk_started = 0;
    uint32_t last_blow = 0; // the tick of the last blow it took; 0 none
    // Its lines in the second that began at chat_second (steady ms): at most chat_lines_per_second.
    uint64_t chat_second = 0;
    uint32_t chat_lines = 0;
    // Where the ferryman's conversation stands: what answer he waits for; or the stylist is up,
    // which no NPC opened (its close names none).
    enum class Talk : uint8_t { None, Greeting, Menu, Farewell, Days, Name, Booked, Stylist } talk = Talk::None;
    int32_t booked_days = 0; // the passage's days, once told

    bool logging_in() const { return phase == Phase::Fresh || phase == Phase::LoggedIn; } // not in play yet
    bool in_map() const { return phase == Phase::Loading || phase == Phase::OnMap; }
    bool on_map() const { return phase == Phase::OnMap; }
    bool on_map(const std::string& name) const { return phase == Phase::OnMap && map == name; }
    bool in_play() const { return phase == Phase::CharServer || phase == Phase::Loading || phase == Phase::OnMap; }
};

namespace local_server {

// ---- limits -----------------------------------------------------------------------------

constexpr size_t READ_CHUNK = 8192;            // bytes taken from a socket at a time
constexpr size_t READ_BUDGET = 8 * READ_CHUNK; // bytes taken from one connection in a step
constexpr size_t MAX_UNSENT = 4u << 20;        // answers held for a peer that does not read
constexpr size_t MAX_CONNECTIONS = 64;         // open connections; more are closed at once
constexpr size_t MAX_ACCOUNTS = 1000;          // user names the login lets in
constexpr uint8_t CHAR_SLOTS = 12;             // an account's character slots, 0..11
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
// The most of a client's text a report line echoes (a longer text is cut, its length said).
constexpr size_t REPORT_TEXT = 80;
// Items lying on the maps at once (the oldest is cleared for a new one), and the first of their
// game ids, apart from the other entities'.
constexpr size_t MAX_GROUND_ITEMS = 500;
constexpr uint32_t FIRST_GROUND_ITEM = 130000001;
// The first monster's game id; from here on every game id is one of the server's own units (the
// monsters, the NPCs among them, the items on the ground), never a player's account.
constexpr uint32_t FIRST_MONSTER_ID = 110000001;
static_assert(LocalServer::NPC_ID > FIRST_MONSTER_ID && FIRST_GROUND_ITEM > FIRST_MONSTER_ID);
// The players' ids stay below the server's own: the characters' (numbered up to LAST_CHAR_ID,
// passing over Pilgrim's) and the accounts' (at most MAX_ACCOUNTS from FIRST_ACCOUNT).
static_assert(LocalServer::LAST_CHAR_ID < FIRST_MONSTER_ID);
static_assert(LocalServer::FIRST_ACCOUNT + MAX_ACCOUNTS < LocalServer::PILGRIM_ID);

// Why a player leaves the sight of the others on its map (the vanish packet's reason).
constexpr uint8_t LEFT_SIGHT_DIED = 1, LEFT_SIGHT_LOGGED_OUT = 2, LEFT_SIGHT_WARPED = 3;

// ---- walks ---------------------------------------------------------------------------------

// A walk from (from_x, from_y) to (x, y) begun at tick `started` (0: none) is still under way at
// tick `now`: WALK_MS_PER_CELL a cell, a diagonal step as a straight one.
inline bool under_way(uint16_t from_x, uint16_t from_y, uint16_t x, uint16_t y, uint32_t started, uint32_t now)
{
    const uint32_t cells = static_cast<uint32_t>(std::max(std::abs(x - from_x), std::abs(y - from_y)));
    return started != 0 && now - started < cells * LocalServer::WALK_MS_PER_CELL;
}
// A unit coming into a player's sight: its spawn `f` as made, standing on its cell (f.x, f.y),
// unless its walk there from (from_x, from_y), begun at tick `started`, is under way at `now`:
// then it comes walking (0x09FD), from that cell to its own since the walk's tick.
inline void show_walk(fixtures::SpawnFields& f, uint16_t from_x, uint16_t from_y, uint32_t started, uint32_t now)
{
    if (!under_way(from_x, from_y, f.x, f.y, started, now))
        return;
    f.id = 0x09FD;
    f.to_x = f.x;
    f.to_y = f.y;
    f.x = from_x;
    f.y = from_y;
    f.tick = started;
}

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
// A byte below 0x20 or 0x7F: no text a player passes on to others holds one, as no character
// name does (a line break in a chat line would show as a row of its own, under any name).
inline bool control_byte(char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; }
inline bool has_control_byte(const std::string& text) { return std::any_of(text.begin(), text.end(), control_byte); }
// Text a client sent, fit for a report line: control bytes (a line break could forge another
// line) become '?', and a text longer than REPORT_TEXT is cut there (at a whole UTF-8
// character) with its length said, so a client's lines cannot swell the report.
inline std::string printable(std::string text)
{
    if (text.size() > REPORT_TEXT) {
        size_t cut = REPORT_TEXT;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut; // not inside a character
        text = text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
    }
    std::replace_if(text.begin(), text.end(), control_byte, '?');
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

// ---- requests ---------------------------------------------------------------------------

// A request's length: `fixed` bytes, or (fixed 0) a u16 length at +2 that must be at least
// `least`, the fixed part its handler reads; `on_map`, when not 0, its fixed length from a
// connection that entered a map. A handler reads within these bounds only: a request reaches it when its
// whole length has arrived, as a buffer of exactly that length.
struct RequestLength {
    uint16_t fixed = 0;
    uint16_t least = 4;
    uint16_t on_map = 0;
};
constexpr RequestLength fixed(uint16_t length, uint16_t on_map = 0) { return {length, 4, on_map}; }
constexpr RequestLength variable(uint16_t least) { return {0, least, 0}; }

} // namespace local_server

// A request a client may send: its length, the phases of a connection it is taken in (a bit
// for each Phase) and its handler; none: taken, and reported as ignored.
struct LocalServer::Request {
    local_server::RequestLength length;
    uint8_t phases = 0;
    Handler handle = nullptr;
};
