#pragma once

// A local game server for the sample world, on 127.0.0.1 only: one port plays the login,
// character and map server (each connection's first packet says which). It accepts any
// account (except a login whose password equals `refused_password`, refused with code 1),
// offers one character at first and keeps each account's characters as they are created,
// deleted and moved between slots, hands over to the map on the same port, spawns a few
// monsters that wander, and answers walking; a walk onto the warp portal (or warp_all)
// moves the player to the second map. What the clients send is reported one line
// per packet through the report function (the password is never reported).
//
// A client may send anything: every request is length-checked before it is read, an unknown
// request or a bad length drops what that connection has buffered (reported), and what a
// client can make the server hold is bounded (connections, accounts, characters, unread
// answers; a peer past a bound is closed or refused).

#include "platform/net_socket.h"

#include "fixtures/game_packets.h"
#include "sample_world.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

class LocalServer {
  public:
    using Report = std::function<void(const std::string& line)>;

    explicit LocalServer(Report report);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Listens on 127.0.0.1:port (0: a port the system picks). False with the reason.
    bool start(uint16_t port, std::string* error);
    uint16_t port() const { return port_; }

    // One pass: accepts waiting clients, reads and answers what arrived, moves the
    // monsters. Waits at most wait_ms for something to happen.
    void step(int wait_ms);

    // For the fuzz target and tests: `size` bytes arrive as the whole stream of one new
    // connection, in pieces of `piece` bytes (at least 1), through the same framing and
    // dispatch as a socket's bytes. The connection has no socket (its answers are dropped)
    // and is gone afterwards; what it did to the server's state (accounts, characters,
    // monsters) stays.
    void handle_stream_for_test(const uint8_t* data, size_t size, size_t piece);

    // Moves every player on a map to the named map and cell (as a server-side warp does).
    void warp_all(const std::string& map, uint16_t x, uint16_t y);

    // Sends the time of day (seconds since the epoch and a zone offset) to every client on
    // the map.
    void send_time_of_day(uint32_t utc, int32_t zone);
    // Sends a weather (type as the client numbers it, intensity in hundredths, no wind or fog)
    // to every client on the map; type 0 with intensity 0 is a clear, calm sky.
    void send_weather(uint8_t type, uint8_t intensity);
    // Every player on the map hits the first monster for `damage` (an 0x08C8 action with a
    // 300 ms motion); reported as "damage sent ...". False when no player is on the map.
    bool player_hits_monster(int32_t damage);
    // An attack request (0x0369, action 0 or 7) on a monster is answered with a blow of this
    // much damage, all its HP, reported as "damage sent ..."; the monster dies and leaves the
    // map ("monster died <id>").
    static constexpr int32_t ATTACK_DAMAGE = 50;
    // Monster `index` hits every living player on the sample map for `damage` (an 0x08C8
    // action), the player's HP (0x00B0) follows; a player at 0 HP dies and vanishes from
    // sight. Reported as "monster hit <monster> -> <account> <damage> hp=<hp>" and "player
    // died <account>". False when the monster is missing. A dead player's walks are refused;
    // its restart request (0x00B2, 0) brings it back with full HP to the save point, the
    // second map's spawn cell, reported as "0x00B2 respawn ..."; a return to character
    // select (0x00B2, 1) is acknowledged (0x00B3).
    bool monster_hits_player(size_t index, int32_t damage);
    // Every client on the map learns a ground skill (range GROUND_SKILL_RANGE) and is asked
    // to aim it (0x0147), reported as "aim request ...". Its cast comes back reported as
    // "0x0438 ground skill skill=<id> lv=<level> at=<x>,<y>".
    void ask_ground_skill(uint16_t skill, uint16_t level);
    static constexpr uint16_t GROUND_SKILL_RANGE = 9;
    // Every client on the map learns monster `index`'s HP (0x0977 with the monsters' maximum
    // of 50); reported as "monster hp sent ...". False when the monster or a client is missing.
    bool monster_hp(size_t index, int32_t hp);

    std::string refused_password; // a login with this password is refused; empty: none

    // The ferryman, an NPC beside the spawn point: a click on him (or this call, for every
    // client on the map) starts his conversation: a greeting with "next", a menu of three
    // destinations, a farewell with "close". Each answer is reported as a line.
    static constexpr uint32_t NPC_ID = 110000100;
    static constexpr uint16_t NPC_X = sample_world::NPC_X;
    static constexpr uint16_t NPC_Y = sample_world::NPC_Y;
    void start_npc_talk();
    // Acts on the clients on the map (call between steps, e.g. through the test's server thread).
    // Monster `index` (in spawn order) says text in public chat.
    void monster_say(size_t index, const std::string& text);
    // Each client's own character gets a new body palette (48 offset bytes) or look (the
    // look change's type and value, e.g. 4 the top headgear).
    void send_own_palette(const std::vector<uint8_t>& offsets48);
    void send_own_look(uint8_t type, uint16_t value);
    // Every client on the map is asked to guide its player to a cell of a map (the navigation
    // request 0x08E2); reported as "navigation sent <map> <x>,<y>".
    void send_navigation(const std::string& map, uint16_t x, uint16_t y);
    // Monster `index` opens a chat room: its sign (room id, title, members of limit, public or
    // with a password) goes to every client on the map.
    void monster_room(size_t index, uint32_t room_id, const std::string& title, uint16_t users, uint16_t limit,
                      bool is_public);
    // A second warp portal, at cell (x, y), for every client on the map (reported as "portal
    // shown x,y"); it leads nowhere.
    void show_portal(uint16_t x, uint16_t y);
    // Commands a person types in the chat line ("@die", "@warp sample2", ...): each is answered
    // by the server instead of being said aloud. One line per command: its usage, then what it
    // does ("@help" shows them in the game).
    static std::vector<std::string> chat_command_help();

    // The own numbers sent once the map is loaded.
    static constexpr int32_t STATUS_HP = 432, STATUS_MAX_HP = 500, STATUS_SP = 60, STATUS_MAX_SP = 120;

    int monster_count = 3;           // monsters on the map (beyond six they fill the cells around the spawn point)
    uint32_t wander_every_ms = 1500; // each monster's pause between walks
    bool hold_monsters = false;      // the monsters stay where they stand
    bool refuse_walks = false;       // every walk of a player is turned down

  private:
    // The parts live in tools/local_server/, one file per topic; server.cpp holds the set-up,
    // the loop, the framing and the one dispatch from packet id to the handlers below. A new
    // request: its length in connection.h's table (a handler is called with the whole request,
    // its length checked, and reads within it only), a case in handle_, the handler declared
    // in its topic's group here and written in the topic's file (a new topic: a new group and
    // file; every .cpp of the folder is built).
    struct Connection;
    struct Monster {
        uint32_t id = 0;
        uint16_t x = 0;
        uint16_t y = 0;
        uint32_t next_move_ms = 0;
        std::string name;
    };

    // ---- connections, framing, dispatch (server.cpp) ----------------------------------------
    void accept_();
    int64_t read_(Connection& c); // bytes taken; -1 when the peer left
    void receive_(Connection& c, const uint8_t* bytes, size_t n);
    void frame_(Connection& c);
    void handle_(Connection& c, const uint8_t* p, size_t n);
    void send_(Connection& c, const std::vector<uint8_t>& bytes);
    void flush_(Connection& c);
    uint32_t tick_() const;

    Report report_;
    platform::SocketHandle listener_ = platform::INVALID_SOCKET_HANDLE;
    uint16_t port_ = 0;
    std::vector<std::unique_ptr<Connection>> connections_;
    uint64_t started_ms_ = 0;

    // ---- login, character server, create, delete, move (login_chars.cpp) --------------------
    void login_(Connection& c, const uint8_t* p);
    void char_server_entry_(Connection& c, const uint8_t* p);
    void select_char_(Connection& c, const uint8_t* p);
    std::vector<fixtures::FakeChar>* characters_(uint32_t account_id); // null: no such account
    void create_char_(Connection& c, const uint8_t* p);
    void delete_char_(Connection& c, const uint8_t* p);
    void move_char_(Connection& c, const uint8_t* p);

    uint32_t next_account_ = 2000001;
    uint32_t next_char_ = 150000;
    std::unordered_map<std::string, uint32_t> accounts_; // account id by user name
    std::unordered_map<uint32_t, std::vector<fixtures::FakeChar>> characters_by_account_;

    // ---- map entry, walking, warps, monsters, combat, death, aim (map_movement.cpp) ---------
    void place_monsters_(); // at start
    void map_entry_(Connection& c, const uint8_t* p);
    void enter_map_(Connection& c);
    void map_loaded_(Connection& c);
    void walk_(Connection& c, const uint8_t* p);
    void name_request_(Connection& c, const uint8_t* p);
    void spawn_portal_(Connection& c, uint32_t id, uint16_t x, uint16_t y);
    void warp_(Connection& c, const std::string& map, uint16_t x, uint16_t y);
    void send_status_(Connection& c);
    void report_action_(Connection& c, const uint8_t* p);
    void answer_attack_(Connection& c, uint32_t target);
    void restart_(Connection& c, uint8_t type);
    void report_ground_skill_(const uint8_t* p);
    void hurt_player_(Connection& c, uint32_t source, int32_t damage);
    void aim_ground_skill_(Connection& c, uint16_t skill, uint16_t level);
    void navigate_(Connection& c, const std::string& map, uint16_t x, uint16_t y);
    void wander_();
    static constexpr uint32_t PORTAL_ID = 110000; // the warp portal's game id

    std::vector<Monster> monsters_;
    std::mt19937 rng_{12345};

    // ---- gear, equipment, the own look (items_shops.cpp) ------------------------------------
    void send_gear_(Connection& c);
    void equip_(Connection& c, const uint8_t* p);

    // ---- the ferryman's conversation (npcs.cpp) ---------------------------------------------
    void spawn_npc_(Connection& c);
    void npc_click_(Connection& c, const uint8_t* p);
    void npc_talk_(Connection& c, uint16_t answer, const uint8_t* p);

    // ---- public chat, chat rooms (social.cpp) -----------------------------------------------
    void report_chat_(Connection& c, const uint8_t* p, size_t n);
    void join_room_(Connection& c, const uint8_t* p);

    // ---- commands typed in the chat line (chat_commands.cpp) --------------------------------
    // One command: its name after the "@", its arguments as the help shows them, what it does,
    // and its handler (given the words after the name; it answers through tell_).
    struct ChatCommand {
        const char* name;
        const char* usage;
        const char* help;
        void (LocalServer::*run)(Connection& c, const std::vector<std::string>& args);
    };
    static const std::vector<ChatCommand>& chat_commands_();
    bool chat_command_(Connection& c, const std::string& text); // true: text was a command, answered
    void tell_(Connection& c, const std::string& text);         // a line to this player alone
    void cmd_help_(Connection& c, const std::vector<std::string>& args);
    void cmd_commands_(Connection& c, const std::vector<std::string>& args);
    void cmd_die_(Connection& c, const std::vector<std::string>& args);
    void cmd_heal_(Connection& c, const std::vector<std::string>& args);
    void cmd_warp_(Connection& c, const std::vector<std::string>& args);
    void cmd_route_(Connection& c, const std::vector<std::string>& args);
    void cmd_aim_(Connection& c, const std::vector<std::string>& args);
    void cmd_weather_(Connection& c, const std::vector<std::string>& args);
};
