#pragma once

// A local game server for the sample world, on 127.0.0.1 only: one port plays the login,
// character and map server (each connection's first packet says which). It accepts any
// account (except a login whose password equals `refused_password`, refused with code 1),
// offers one character at first (each account's hero a name of its own) and keeps each
// account's characters as they are created, deleted and moved between slots, hands over to the
// map on the same port, spawns a few monsters and a player of its own that wander, shows the
// players on a map to each other, and answers walking; a walk onto the warp portal (or
// warp_all) moves the player to the second map. What the clients send is reported one line
// per packet through the report function (the password is never reported).
//
// Each character keeps its progress (levels, experience, skills, stats, the quest, zeny, items
// and gear) for the server's life, across logouts, character switches and clients; the
// storage is its account's. An account plays on one connection at a time: a login, a
// character-server entry or a map entry of an account ends its other connections in play with
// 0x0081 code 2 ("someone has logged in with this ID"), as a real server does, reported as
// "session ended account=<id> ...".
//
// A client may send anything: every request is length-checked before it is read, an unknown
// request or a bad length drops what that connection has buffered (reported), a request of
// another phase than the connection's (a map request before the map entry, ...) is ignored
// (reported), and what a client can make the server hold is bounded (connections, accounts,
// characters, unread answers, the time a connection may take to log in; a peer past a bound is
// closed or refused).
//
// Nobody plays as anyone else: the login hands each session two random keys (0x0AC4), the
// character server takes an account's entry only with them (0x0065) and hands the selected
// character over to the map (0x0AC5), and a map entry is taken only with the account, that
// character and the session's first key, once ("0x0360 map entry ... refused: <why>" with
// 0x006A, and the connection closed, for any other).

#include "platform/net_socket.h"

#include "fixtures/game_packets.h"
#include "fixtures/map_packets.h"
#include "sample_world.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

    // One pass: waits until a client's bytes or a new client arrive, a peer takes bytes that wait
    // for it, or something is due (a monster's walk, a connection's login bound), at most wait_ms;
    // then accepts waiting clients, reads and answers what arrived, moves the monsters.
    void step(int wait_ms);

    // For the fuzz target and tests: `size` bytes arrive as the whole stream of one new
    // connection, in pieces of `piece` bytes (at least 1), through the same framing and
    // dispatch as a socket's bytes. The connection has no socket (its answers go to
    // `answers` when given, up to the bound of answers held for a peer; else nowhere) and is
    // gone afterwards; what it did to the server's state (accounts, characters, monsters, the
    // session keys and the character handed over to the map) stays.
    void handle_stream_for_test(const uint8_t* data, size_t size, size_t piece,
                                std::vector<uint8_t>* answers = nullptr);
    // For the fuzz target and tests, each step on a stream of its own as above: `user` logs in
    // (password "secret"), the keys read from the login's answer as a client reads them: the
    // character server entry (0x0065) of that session, or none when refused. Then the character
    // in `slot` is handed over to the map: the map entry (0x0360) that plays it, or none.
    std::vector<uint8_t> logged_in_for_test(const std::string& user);
    std::vector<uint8_t> handed_over_for_test(const std::string& user, uint8_t slot = 0);

    // Moves every player on a map to the named map and cell (as a server-side warp does).
    void warp_all(const std::string& map, uint16_t x, uint16_t y);

    // Sends the time of day (seconds since the epoch and a zone offset) to every client on
    // the map.
    void send_time_of_day(uint32_t utc, int32_t zone);
    // Sets the weather of a map (type as the client numbers it, intensity in hundredths, no
    // wind or fog) and sends it to every client on it; type 0 with intensity 0 is a clear,
    // calm sky, as every map starts. A client that loads a map gets its weather, so everyone
    // on a map sees one weather, also after leaving it and coming back.
    void send_weather(uint8_t type, uint8_t intensity, const std::string& map = sample_world::MAP_NAME);
    // Every player on the map hits the first monster for `damage` (an 0x08C8 action with a
    // 300 ms motion); reported as "damage sent ...". False when no player is on the map.
    bool player_hits_monster(int32_t damage);
    // An attack request (0x0369, action 0 or 7) on a monster of the player's map is answered
    // with a blow of this much damage, reported as "damage sent ..."; a blow of all its HP (the
    // default) fells it: it dies and leaves the map ("monster died <id>"). A lighter blow leaves
    // it standing (the server keeps no HP of its monsters), so that a continuous attack on it
    // goes on.
    int32_t attack_damage = sample_world::MONSTER_HP;
    // Monster `index` hits every living player on its map for `damage` (an 0x08C8
    // action), the player's HP (0x00B0) follows; a player at 0 HP dies and vanishes from
    // sight. Reported as "monster hit <monster> -> <account> <damage> hp=<hp>" and "player
    // died <account>". False when the monster is missing. A dead player's walks are refused;
    // its restart request (0x00B2, 0) brings it back with full HP to the save point, the
    // meadow's spawn cell, reported as "0x00B2 respawn ..."; a return to character
    // select (0x00B2, 1) is acknowledged (0x00B3). A quit (0x018A) is answered with 0x018B
    // result 0 before the server closes the connection, reported as "0x018A quit".
    bool monster_hits_player(size_t index, int32_t damage);
    // Monster `index` walks to cell (x, y) of its map, held or not: everyone on it sees
    // the walk (0x0086); reported as "monster walk <id> from=<x>,<y> to=<x>,<y>". False when the
    // monster is missing or the cell is not walkable. A unit that comes into a player's sight
    // (the player loads the map) while its walk is under way (a monster's, Pilgrim's or a
    // player's, WALK_MS_PER_CELL a cell from its start) shows walking (0x09FD: from where, to
    // where, since when), as a real server shows a unit in motion; a unit standing, as standing.
    bool monster_walk(size_t index, uint16_t x, uint16_t y);
    static constexpr uint32_t WALK_MS_PER_CELL = 150; // a walk's pace as the server counts it
    // Every client on the map learns a ground skill (range GROUND_SKILL_RANGE) and is asked
    // to aim it (0x0147), reported as "aim request ...". Its cast comes back reported as
    // "0x0438 ground skill skill=<id> lv=<level> at=<x>,<y>".
    void ask_ground_skill(uint16_t skill, uint16_t level);
    static constexpr uint16_t GROUND_SKILL_RANGE = 9;
    // Every client on its map learns monster `index`'s HP (0x0977 with the monsters' maximum,
    // sample_world::MONSTER_HP); reported as "monster hp sent ...". False when the monster or a client is missing.
    bool monster_hp(size_t index, int32_t hp);

    // ---- skills, levels and experience, the quest, stats ----------------------------------
    // A character begins at base and job level 1 with START_SKILL_POINTS skill points and
    // START_STATUS_POINTS status points, no skill learned (the starting job's tree of
    // sample_world::SKILLS is offered in the skill list), all six stats at START_STAT. A skill
    // point raises a skill whose tree prerequisite is met (0x0112, reported as "0x0112 skill up
    // skill=<id> lv=<level>" or "... refused: <why>"); a learned skill is used on oneself, a
    // monster or a cell (0x083C, 0x0438) for its SP ("skill used skill=<id> lv=<level> ..." or
    // "... refused: <why>"): the self skill heals, the targeted one fells the monster. The skills
    // taught outside the tree (sample_world::TAUGHT_SKILLS) are used alike: the arrow is aimed at
    // a monster as the bolt is, and the rally brings the blessing (BLESSING_STATUS) for
    // sample_world::RALLY_SECONDS_PER_LEVEL a level ("skill used skill=<id> lv=<level> blessing
    // ms=<ms> sp=<sp>"). A
    // monster felled gives KILL_BASE_EXP and KILL_JOB_EXP; a level needs level *
    // EXP_PER_LEVEL; each base level gives STATUS_POINTS_PER_LEVEL status points, each job level
    // a skill point, with the level-up effect (BASE_LEVEL_EFFECT, JOB_LEVEL_EFFECT) on the
    // player. A stat raise (0x00BB) costs its stat's cost in status points.
    static constexpr uint16_t START_SKILL_POINTS = 3, START_STATUS_POINTS = 10;
    static constexpr uint8_t START_STAT = 5, MAX_STAT = 99;
    static constexpr int32_t KILL_BASE_EXP = 60, KILL_JOB_EXP = 60, EXP_PER_LEVEL = 100;
    static constexpr uint16_t STATUS_POINTS_PER_LEVEL = 3, MAX_LEVEL = 99;
    static constexpr uint32_t BASE_LEVEL_EFFECT = 568, JOB_LEVEL_EFFECT = 158;
    static constexpr int32_t HEAL_PER_LEVEL = 30;        // the self skill's heal per level
    static constexpr int32_t BOLT_DAMAGE_PER_LEVEL = 60; // the targeted skills' damage per level
    static constexpr uint16_t BLESSING_STATUS = 36;      // the rally's status, and "@buff"'s
    // Every player on the map gains a base (or job) level, as "@levelup" does.
    void level_up(bool job);
    // Every player on the map starts the hunting quest (sample_world::QUEST_HUNT_ID), as "@quest"
    // does: its objective counts the monsters the player fells; done, it leaves the quest list.
    void start_quest();
    // A character's progress, kept with it for the server's life (connection.h's Kept).
    struct Progress {
        uint16_t base_level = 1, job_level = 1;
        int32_t base_exp = 0, job_exp = 0;
        uint16_t skill_points = START_SKILL_POINTS, status_points = START_STATUS_POINTS;
        uint8_t stats[6] = {START_STAT, START_STAT, START_STAT, START_STAT, START_STAT, START_STAT};
        std::vector<std::pair<uint16_t, uint16_t>> skills; // learned: skill, level
        bool hunting = false;                              // the hunting quest is on
        uint16_t hunted = 0;                               // monsters felled for it
    };

    // ---- trade, storage, cart, identification ---------------------------------------------
    // The merchant stands near the ferryman: a click on him (or "@shop") opens a deal (0x00C4);
    // the client asks for the goods he sells (sample_world::WARES, 0x00C6) or for the offer on
    // what the player carries (half the ware's price, 0x00C7). A purchase (0x00C8) or sale
    // (0x00C9) is taken whole or refused whole (0x00CA / 0x00CB with a non-zero result), the
    // inventory changes (0x0A0C, 0x00AF) and the zeny (0x00B1) follow; reported as "0x00C8 buy
    // item=<id> count=<n> ... zeny=<left>" or "... refused: <why>". The player holds START_ZENY
    // at first. "@storage" opens the storage (0x00F2 and its lists), items go in (0x088B) and
    // out (0x0364) and it closes (0x0193); "@cart" fits a cart, items go in (0x0126) and out
    // (0x0127). "@identify" gives an unidentified garment and offers what is unidentified
    // (0x0177); the choice (0x0178) is answered with 0x0179. The zeny, inventory, gear and cart
    // are kept per character, the storage per account, each bounded (connection.h).
    static constexpr uint32_t MERCHANT_ID = 110000101;
    static constexpr const char* MERCHANT_NAME = "Merchant#meadow";
    static constexpr int32_t START_ZENY = 500;
    static constexpr uint16_t STORAGE_START_PEBBLES = 5; // what the storage holds at first, with a tonic
    struct Item;                                         // an item the player holds, in connection.h
    struct GroundItem;                                   // an item lying on a map, in connection.h
    // What the player carries weighs what the item table says of each (the knife included),
    // and it may carry WEIGHT_LIMIT + WEIGHT_PER_STR for each point of STR (whole units; the
    // client is sent tenths: 0x00B0 parameters 24 and 25, at map load and after every change).
    // A tonic is drunk (0x0439: TONIC_HEAL HP, the stack one less, 0x01C8); the knife and the
    // wares that are worn are put on (0x0998, 0x0999) and taken off (0x00AB, 0x099A), and what
    // shows of them (0x01D7: the weapon with the shield, the headgear, the garment) goes to the
    // wearer and to the others on its map; the wearer gets it again at each map load, another
    // player with the wearer's spawn. A monster felled leaves sample_world::MONSTER_DROP_ID on its
    // cell, and an item the player drops (0x0437, 0x07FA) lies on its cell: both fall in sight
    // of everyone on the map (0x084B), a player arriving sees what lies there (0x009D), and one
    // standing within PICKUP_REACH cells picks it up (0x0964: 0x0A0C, or its refusal when it
    // does not fit or would weigh too much; 0x00A1 to the map). Reported as "0x0439 use ...",
    // "0x0437 drop ...", "0x0964 pick up ...", "0x00AB unequip ..." and "ground item <id> ...",
    // each "... refused: <why>" when refused. Walking breaks off a running progress bar (0x02F2).
    static constexpr int32_t WEIGHT_LIMIT = 2000, WEIGHT_PER_STR = 30;
    static constexpr uint16_t PICKUP_REACH = 2;

    static constexpr uint32_t FIRST_ACCOUNT = 2000001; // the login's account ids count up from here
    std::string refused_password;                      // a login with this password is refused; empty: none
    // Login names that meet a refusal, as a real server's state would bring it: the login
    // refuses BANNED_USER as a blocked account (0x083E code 4); FULL_USER is let in, but the
    // character server has no room for it and refuses its entry (0x006C code 0).
    static constexpr const char* BANNED_USER = "banned";
    static constexpr const char* FULL_USER = "full";

    // The ferryman, an NPC beside the spawn point: a click on him (or this call, for every
    // client on the map) starts his conversation: a greeting with "next", a menu of three
    // destinations, a farewell with "close". The third books a passage: he asks a number of
    // days (0x0142) and a name (0x01D4), repeats both, and at "next" ends the conversation
    // himself (0x08D6) with a line in a bubble over him (0x08B3) and the sound of the water
    // (0x01D3). Each answer is reported as a line. He gives the hunting quest: his quest mark
    // (0x0446) shows while the player is not on it.
    static constexpr uint32_t NPC_ID = 110000100;
    static constexpr const char* NPC_NAME = "Ferryman#harbor";
    static constexpr uint16_t NPC_X = sample_world::NPC_X;
    static constexpr uint16_t NPC_Y = sample_world::NPC_Y;
    void start_npc_talk();
    // The creatures of the other maps, shown to each player who loads theirs: the drake that
    // rests in the yard (sample_world::DRAKE_CLASS, a class the client draws as a 3D model), an
    // NPC no one fights; and the Sandcrawler in the cave's crevice (sample_world::CAVE_NAME), a
    // monster no one can step beside, which snaps at each player who loads the cave and misses
    // (an 0x08C8 miss to everyone there, reported as "cave snap <id> -> <account> missed"). It is
    // fought as the meadow's monsters are (attacks, skills, its death, experience and drop), never
    // wanders, and once felled comes back to its crevice as they come back to their spots; it
    // follows the meadow's monsters in the monsters' spawn order.
    static constexpr uint32_t DRAKE_ID = 120000001, CAVE_CRAWLER_ID = 120000002;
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
    // Monster `index` opens a chat room on the first map (replacing a room of that id): the
    // monster owns it, `users` - 1 guests of its keep it company, a room that is not public
    // takes MONSTER_ROOM_PASSWORD; its sign (room id, title, members of limit, public or with a
    // password) goes to every client on the map. A player may enter it like any room.
    void monster_room(size_t index, uint32_t room_id, const std::string& title, uint16_t users, uint16_t limit,
                      bool is_public);
    static constexpr const char* MONSTER_ROOM_PASSWORD = "amber";
    // Chat rooms of the players: a player on a map opens one (0x00D5: title, limit, public or
    // with a password; answered by 0x00D6, its sign 0x00D7 to everyone on the map, reported as
    // "0x00D5 create room=<id> ..." or "0x00D5 create refused: <why>"), others enter it (0x00D9,
    // answered by 0x00DB with the members, or refused by 0x00DA: the room full, a wrong password,
    // no such room on the player's map; reported as "0x00D9 join room=<id> password_bytes=<n>
    // entered" or "... refused: <why>") and leave it (0x00E3, "0x00E3 leave room=<id>"; also a
    // warp or a lost connection). Members arriving (0x00DC) and leaving (0x00DD) reach the
    // members, the sign follows the count; an owner who leaves hands the room to the next
    // member (0x00E1), the last one closes it (0x00D8). Public chat of a member goes to the
    // room's members only.
    // A second warp portal, at cell (x, y), for every client on the map (reported as "portal
    // shown x,y"); it leads nowhere.
    void show_portal(uint16_t x, uint16_t y);
    // Commands a person types in the chat line ("@die", "@warp sample2", ...): each is answered
    // by the server instead of being said aloud. One line per command: its usage, then what it
    // does ("@help" shows them in the game).
    static std::vector<std::string> chat_command_help();

    // Other players. Every player who has loaded a map is shown to the others on it (its
    // spawn, walks, sitting down and standing up, emotions and public chat) until it leaves
    // (a warp, a death, a logout or a lost connection), and a name request for it is answered
    // with its character and party names. One player of the server's own, Pilgrim
    // (sample_world::PILGRIM_NAME), stands on the first map, with the goggles and a knife: it
    // wanders like the monsters (and is held with them), joins a party it is invited to unless
    // it is in another, accepts every friend request and invites into its own party
    // (party_invite).
    static constexpr uint32_t PILGRIM_ID = 2999999; // its game id, as a player's account id
    static constexpr uint32_t PILGRIM_CHAR_ID = 159999;
    // What it whispers back to a player who whispers to it (0x0096, "0x0096 whisper to=Pilgrim
    // sent ..."); a whisper to a name nobody on a map bears is refused (0x09DF result 1, "0x0096
    // whisper to=<name> refused: not online"), one to a client's player reaches it (0x0097).
    static constexpr const char* PILGRIM_WHISPER_ANSWER = "The road is long, friend; walk it with me.";
    // Where the named player (a client's character or Pilgrim) stands; false when
    // no player of that name is on a map.
    bool player_cell(const std::string& name, std::string& map, uint16_t& x, uint16_t& y) const;
    // Whether a cell of the first sample map is walkable ground that nothing stands or lies on:
    // no monster, player, Pilgrim, the ferryman, the merchant, an item, the portal.
    bool cell_free(uint16_t x, uint16_t y) const;
    // Parties: the named player (a client's character or Pilgrim) founds a party
    // of that name and leads it ("party created ..."; a client's player gets 0x00FA with the
    // result, the member list and HP). False, with why, when the player is unknown or in a
    // party, the name empty, taken or holding a control byte, or the parties are too many.
    bool create_party(const std::string& leader, const std::string& name, std::string* why = nullptr);
    // The named inviter invites the named player into its party, founded for it ("<inviter>'s
    // party") when it has none: a client's player is asked (0x00FE) and its answer (0x00FF)
    // decides; Pilgrim joins at once. Reported as "party invite <inviter> ->
    // <invitee> party=<id>". False, with why, when either is unknown, both are one, the invitee
    // is in a party or the party is full. Members joining, leaving (0x0100), sent away by the
    // leader (0x0103), going on- and offline and changing maps, their HP on the member's map
    // and party chat (0x0108) reach every member.
    bool party_invite(const std::string& inviter, const std::string& invitee, std::string* why = nullptr);
    // Friends (kept per character for the server's life): a request by name (0x07EC) asks the
    // other player (0x0207), whose answer (0x0208) makes both friends (0x0209) or not; the
    // pilgrim accepts at once. A removal (0x0203) takes each off the other's list
    // (0x020A). The list comes with the first map load (0x0201), and friends learn when a
    // player comes and goes (0x0206).

    // The guild: one sample guild (GUILD_ID, GUILD_NAME) whose master is Pilgrim.
    // A player joins it by "@guild" (reported as "guild joined <name> guild=<id>"): its
    // membership, information, position titles, notice and member list come at once and with
    // each guild information request (0x014F type 0; type 1 the member list, type 2 the titles)
    // once the map is loaded; its name answers and its spawn for the others carry the guild. The
    // emblem (0x0151 for GUILD_ID, answered by 0x0152 with a zlib stream of a small BMP) and a
    // leave (0x0159 with the player's own ids, answered by 0x015A to the members and the new list
    // to those who stay) are reported as "0x0151 ..." and "0x0159 ...", refused (reported) for
    // another guild or ids. Guild chat (0x017E, "0x017E guild chat text=...") reaches every
    // member online, the speaker included (0x017F); a member's client learns when another member
    // comes online or goes (0x01F2). At most GUILD_SIZE members.
    static constexpr uint32_t GUILD_ID = 7001, GUILD_EMBLEM_ID = 3;
    static constexpr const char* GUILD_NAME = "Lantern Keepers";
    static constexpr uint32_t GUILD_SIZE = 40;

    // A character's health at its map entry.
    static constexpr int32_t STATUS_HP = 432, STATUS_MAX_HP = 500, STATUS_SP = 60, STATUS_MAX_SP = 120;

    int monster_count =
        sample_world::MONSTER_COUNT; // monsters on the map (beyond six they fill the cells around the spawn point)
    uint32_t wander_every_ms = 1500; // each monster's pause between walks
    // A felled monster comes back after a time between these two (ms), on the free cell nearest
    // where it first stood, seen by everyone on the map (0x09FE), reported as "monster back <id>
    // at=<x>,<y>".
    uint32_t respawn_min_ms = sample_world::MONSTER_RESPAWN_MIN_MS;
    uint32_t respawn_max_ms = sample_world::MONSTER_RESPAWN_MAX_MS;
    bool hold_monsters = false; // the monsters stay where they stand, and a felled one stays away
    bool refuse_walks = false;  // every walk of a player is turned down
    // No phase before play holds a place for long: a connection that has not reached the
    // character server or a map this long after it came is closed (reported as "no login within
    // <ms> ms; closing"); one at the character server that has sent nothing for idle_wait_ms
    // (its client says it is there every 12 s), and one whose map load has not come idle_wait_ms
    // after its map entry or warp, likewise ("silent at the character server for <ms> ms;
    // closing", "no map load within <ms> ms; closing").
    uint32_t login_wait_ms = 10000;
    uint32_t idle_wait_ms = 30000;
    // The longest chat line (public, party or guild chat, a whisper's text, a command): the
    // longest the client writes, its character's name (a 24-byte field, so 23 bytes), " : " and
    // its chat input (256 bytes with the closing NUL, so 255). A longer line is refused (reported
    // as "<request> refused: <n> bytes, more than 281", the speaker told): what one line makes
    // the server send each player on a map stays some 300 bytes, not the 64 KiB its packets could
    // carry. A line with a control byte (below 0x20, or 0x7F) is refused likewise ("<request>
    // refused: a control character", the speaker told; a whisper's sender gets 0x09DF result 3):
    // a line break would show what follows as a line of its own, under any name it starts with.
    // So is a chat room's title (0x00D6 result 3, "0x00D5 create refused: a control character in
    // the title") and a party's name (0x00FA result 3).
    static constexpr size_t MAX_CHAT_LINE = 23 + 3 + 255;
    // Lines one connection may say within a second (chat of every kind, whispers and commands
    // alike); more are refused until the second is over (reported once a second as "<request>
    // refused: more than <n> lines in a second", the speaker told), so that one talker cannot
    // bury the others on its map, whom each of its lines reaches, under more than they read.
    uint32_t chat_lines_per_second = 10;
    // A connection's refusals in the report (its requests refused, ignored, or dropped out of
    // step): the first REFUSALS_REPORTED each in its line; later ones are counted and summed up
    // in one line, "<n> more refusals of this connection, the last: <its line>", each
    // REFUSALS_SUMMED of them and when the connection closes, so that a client that floods the
    // server with refused requests cannot fill the disk with its report.
    static constexpr size_t REFUSALS_REPORTED = 100;
    static constexpr size_t REFUSALS_SUMMED = 10000;
    // Likewise the lines a connection's taken requests make the server report (each line written
    // while one of its requests is handled): the first REPEATS_REPORTED of each line are written,
    // later identical ones counted and summed up in one line, "<n> more times for this
    // connection: <its line>", each REPEATS_SUMMED of them, when the connection closes and when
    // the line leaves the REPEATS_KEPT most recent lines the connection keeps counts of; so a
    // flood of one walk, sit or emote writes a few lines, not one a request.
    static constexpr size_t REPEATS_REPORTED = 100;
    static constexpr size_t REPEATS_SUMMED = 10000;
    static constexpr size_t REPEATS_KEPT = 64;
    // The targeted and the ground skill are cast for this long before they strike (reported as
    // "cast started skill=<id> by=<account> ms=<ms>"): the cast bar (0x07FB) shows to everyone on
    // the map, a blow on the caster breaks it off (0x01B9, "cast broken ..."); the SP is paid at
    // the end. The ground skill leaves a unit on its cell (0x09CA, "skill unit placed <id> ...")
    // that lasts unit_ms (then 0x0120, "skill unit gone <id>").
    uint32_t cast_ms = 1000;
    uint32_t unit_ms = 4000;
    // A player who took a blow this recently is refused a return to character select and a
    // quit (0x018B result 1, reported as "... refused: in combat"), as a real server does.
    uint32_t combat_wait_ms = 10000;

    // ---- character ids across runs ------------------------------------------------------------
    // Without a file characters are numbered from FIRST_CHAR_ID in each run. With one (the
    // program keeps CHAR_ID_FILE in its working folder) the numbering goes on from where the
    // last run left it, as a real server's does: a character made in this run never has the id
    // of one an earlier run made, so what a client keeps by character id (its skill bar,
    // "hotbar_<id>.ini") never passes to another character. Reads the file now (a missing one
    // starts from FIRST_CHAR_ID; one that holds no id is reported and starts there too) and
    // writes it (to a temporary name, then renamed) each time an id is handed out.
    //
    // A character's id is never one of the server's own (Pilgrim's character, or the game id
    // of one of its units: Pilgrim, the portals, the monsters and NPCs, the items on the
    // ground): the numbering passes over those, and past LAST_CHAR_ID (the ids above are the
    // units') starts again at FIRST_CHAR_ID. A file that holds such an id is reported ("char
    // ids: <file> holds next_char_id=<id>, an id of the server's own; numbering from <id>")
    // and the numbering goes on from the id char_id_from gives for it.
    static constexpr uint32_t FIRST_CHAR_ID = 150000;
    static constexpr uint32_t LAST_CHAR_ID = 110000000;
    // The id a new character gets when the numbering stands at `id`: `id`, or the first after
    // it that is no id of the server's own (FIRST_CHAR_ID when `id` lies outside the
    // characters' ids, from FIRST_CHAR_ID to LAST_CHAR_ID).
    static uint32_t char_id_from(uint32_t id);
    static constexpr const char* CHAR_ID_FILE = "local_server_ids.ini";
    void keep_char_ids_in(const std::filesystem::path& file);
    // The id a file of this text holds: its line "next_char_id=<decimal>"; none when no line
    // holds one from FIRST_CHAR_ID to MAX_CHAR_ID.
    static std::optional<uint32_t> parse_char_ids(std::string_view text);
    static constexpr uint32_t MAX_CHAR_ID = 4000000000u;

  private:
    // The parts live in tools/local_server/, one file per topic; server.cpp holds the set-up,
    // the loop, the framing and the table of requests (requests_()): each request's id, length,
    // the phases of a connection it is taken in, and its handler. A new request is one row there
    // (the framing checks its length and the connection's phase, then calls the handler with
    // exactly the request's bytes, which it reads within only), its handler declared in its
    // topic's group here as `void name_(Connection& c, const uint8_t* p, size_t n)` and written
    // in the topic's file (a new topic: a new group and file; every .cpp of the folder is built).
    // New state of a character (kept across logouts and clients) is a field of Kept, reached as
    // c.self->field; of an account (shared by its characters) a field of Account; of one session
    // on the map (begun anew at each map entry) a field of Connection (all in connection.h).
    struct Connection;
    struct Kept;
    struct Account;
    struct Request;
    // Where a connection stands; each request is taken in the phases its row names only.
    enum class Phase : uint8_t {
        Fresh,      // connected, nothing taken yet: its first request says which server it speaks to
        LoggedIn,   // the login let its account in
        CharServer, // the character server took its account: listing, creating, selecting
        Loading,    // entered a map, or warped, and loading it: the load not acknowledged yet
        OnMap,      // on a map, its load acknowledged
        Gone,       // its session ended: the peer left, or another connection of its account took over
    };
    using Handler = void (LocalServer::*)(Connection& c, const uint8_t* p, size_t n);
    static const std::unordered_map<uint16_t, Request>& requests_();
    struct Monster {
        uint32_t id = 0;
        std::string map = sample_world::MAP_NAME; // the map it stands on
        bool lurks = false; // it stays in its place (never wanders) and comes back to that very cell
        uint8_t dir = 0;    // the way it faces as it comes into sight
        uint16_t x = 0;     // its cell, or where its walk ends
        uint16_t y = 0;
        uint32_t next_move_ms = 0;
        std::string name;
        uint16_t walk_from_x = 0, walk_from_y = 0; // the last walk's start and its tick; 0 none
        uint32_t walk_started = 0;
        uint16_t home_x = 0, home_y = 0; // where it first stood
        uint32_t back_at = 0;            // felled: the tick it comes back at
    };

    // ---- connections, framing, dispatch (server.cpp) ----------------------------------------
    void wait_(int wait_ms); // until a socket is ready or something is due, at most wait_ms
    void accept_();
    // When a connection's bound before play runs out (steady ms) and the report line that says
    // why; 0 when it is in play on a map, or has no socket.
    uint64_t stalled_(const Connection& c, std::string* why) const;
    void close_stalled_();        // connections past their bound
    int64_t read_(Connection& c); // bytes taken; -1 when the peer left
    void receive_(Connection& c, const uint8_t* bytes, size_t n);
    void frame_(Connection& c);
    void dispatch_(Connection& c, const Request& request, const uint8_t* p, size_t n);
    void keep_alive_(Connection& c, const uint8_t* p, size_t n);
    void send_(Connection& c, const std::vector<uint8_t>& bytes);
    void flush_(Connection& c);
    uint32_t tick_() const;
    // The report line of a refusal of one of c's requests, within its connection's allowance
    // (REFUSALS_REPORTED); request_line_ passes a line that is no refusal to report_ as it is.
    void refused_(Connection& c, const std::string& line);
    void request_line_(Connection& c, const std::string& line, bool refused);
    void sum_refusals_(Connection& c); // the line of the refusals counted and not yet written
    // Every report line goes through report_: while a connection's request is handled
    // (requester_), a line it has reported REPEATS_REPORTED times already is counted instead.
    void report_(const std::string& line);
    void sum_repeats_(Connection& c); // the lines of the repeats counted and not yet written

    Report write_;                    // where the report lines go
    Connection* requester_ = nullptr; // the connection whose request dispatch_ is handling
    platform::SocketHandle listener_ = platform::INVALID_SOCKET_HANDLE;
    uint16_t port_ = 0;
    std::vector<std::unique_ptr<Connection>> connections_;
    uint64_t started_ms_ = 0;

    // ---- login, character server, create, delete, move (login_chars.cpp) --------------------
    void login_(Connection& c, const uint8_t* p, size_t n);
    void char_server_entry_(Connection& c, const uint8_t* p, size_t n);
    void select_char_(Connection& c, const uint8_t* p, size_t n);
    Account* account_(uint32_t account_id); // null: no account the login let in
    bool name_taken_(const std::string& name) const;
    void create_char_(Connection& c, const uint8_t* p, size_t n);
    void delete_char_(Connection& c, const uint8_t* p, size_t n);
    void move_char_(Connection& c, const uint8_t* p, size_t n);
    void palette_(Connection& c, const uint8_t* p, size_t n); // 0x0B60 / 0x0B63: the own body or hair palette
    void take_over_(Connection& c);                           // its account's other connections in play end
    uint32_t session_key_();                                  // a login's session key: random, never 0
    void play_character_(Connection& c, Account& account);    // at map entry: what it plays and keeps

    uint32_t new_char_id_(); // the next character id; the file written when one is kept
    uint32_t next_account_ = FIRST_ACCOUNT;
    uint32_t next_char_ = FIRST_CHAR_ID;
    std::filesystem::path char_id_file_;                    // where the next character id is kept; empty: nowhere
    std::unordered_map<std::string, uint32_t> account_ids_; // by user name
    std::unordered_map<uint32_t, std::unique_ptr<Account>> accounts_;
    std::random_device key_source_; // the session keys: unforeseeable by another client

    // ---- map entry, walking, warps, monsters, combat, death, aim (map_movement.cpp) ---------
    void place_monsters_(); // at start
    // Whether a game id is one the server gives a unit of its own (Pilgrim, the portals, the
    // monsters, the NPCs, the items on the ground), which no player's account may bear.
    static bool own_id_(uint32_t id);
    void map_entry_(Connection& c, const uint8_t* p, size_t n);
    void enter_map_(Connection& c);
    void map_loaded_(Connection& c, const uint8_t* p, size_t n);
    void walk_(Connection& c, const uint8_t* p, size_t n);
    void change_dir_(Connection& c, const uint8_t* p, size_t n);
    void tick_request_(Connection& c, const uint8_t* p, size_t n);
    void name_request_(Connection& c, const uint8_t* p, size_t n);
    void show_sample_map_(Connection& c);
    void show_monsters_(Connection& c); // the monsters of its map, standing or under way
    void spawn_portal_(Connection& c, uint32_t id, uint16_t x, uint16_t y);
    void warp_(Connection& c, const std::string& map, uint16_t x, uint16_t y);
    void send_status_(Connection& c); // its health
    void send_hp_(Connection& c);     // its HP, to it and its party
    void report_action_(Connection& c, const uint8_t* p, size_t n);
    void answer_attack_(Connection& c, uint32_t target);
    const Monster* monster_on_(const std::string& map, uint32_t id) const; // null: no such monster there
    void restart_(Connection& c, const uint8_t* p, size_t n);
    void quit_(Connection& c, const uint8_t* p, size_t n);
    bool in_combat_(const Connection& c) const; // a blow taken within combat_wait_ms
    void hurt_player_(Connection& c, uint32_t source, int32_t damage);
    void aim_ground_skill_(Connection& c, uint16_t skill, uint16_t level);
    // How an aim request (0x0147) names the skill's target: on oneself for a self skill (the
    // client uses it at once), else at a cell (the client aims it by the skill's own target).
    static uint32_t aim_target_(uint16_t skill);
    void navigate_(Connection& c, const std::string& map, uint16_t x, uint16_t y);
    void send_map_weather_(Connection& c); // the weather of the client's map
    void wander_();
    void walk_monster_(Monster& m, uint16_t x, uint16_t y); // begun now, seen by everyone on the first map
    static fixtures::SpawnFields monster_spawn_(const Monster& m, uint16_t form); // 0x09FF, 0x09FE
    void fell_away_(std::vector<Monster>::iterator m); // it leaves the map until its time comes
    void monsters_back_();                             // the felled whose time has come
    static constexpr uint32_t PORTAL_ID = 110000;      // the warp portal's game id

    std::vector<Monster> monsters_;                                        // on the map, in the order of their ids
    std::vector<Monster> felled_;                                          // away until their back_at
    std::unordered_map<std::string, std::pair<uint8_t, uint8_t>> weather_; // by map: type, intensity
    std::mt19937 rng_{12345};

    // ---- gear, the own look, trade, storage, cart, identification (items_shops.cpp) -----------
    void send_gear_(Connection& c);
    void equip_(Connection& c, const uint8_t* p, size_t n);
    void show_worn_(Connection& to, const Connection& of); // the looks of what `of` wears (0x01D7)
    void worn_changed_(Connection& c, uint32_t positions); // put on or taken off there: c and its map see it
    void send_zeny_(Connection& c);
    void open_deal_(Connection& c);
    void deal_list_(Connection& c, const uint8_t* p, size_t n);
    void buy_(Connection& c, const uint8_t* p, size_t n);
    void sell_(Connection& c, const uint8_t* p, size_t n);
    uint16_t give_(Connection& c, const Item& item, int32_t amount); // into the inventory: its place, 0 no room
    void send_container_(Connection& c, uint16_t normal_id, uint16_t equip_id, const std::vector<Item>& items,
                         std::vector<fixtures::EquipEntry> gear = {});
    void transfer_(Connection& c, const uint8_t* p, size_t n); // between inventory and storage or cart
    void storage_close_(Connection& c, const uint8_t* p, size_t n);
    void send_cart_(Connection& c, bool lists); // its totals, and its lists when asked
    void identify_(Connection& c, const uint8_t* p, size_t n);
    void send_weight_(Connection& c, bool limit = false); // the carried weight, and its limit when asked
    void unequip_(Connection& c, const uint8_t* p, size_t n);
    void use_item_(Connection& c, const uint8_t* p, size_t n);
    void drop_item_(Connection& c, const uint8_t* p, size_t n);
    void pick_up_(Connection& c, const uint8_t* p, size_t n);
    void put_on_ground_(const std::string& map, uint16_t x, uint16_t y, const Item& item, int32_t amount);
    void ground_items_to_(Connection& c); // what lies on its map, at arrival
    void cmd_shop_(Connection& c, const std::vector<std::string>& args);
    void cmd_storage_(Connection& c, const std::vector<std::string>& args);
    void cmd_cart_(Connection& c, const std::vector<std::string>& args);
    void cmd_identify_(Connection& c, const std::vector<std::string>& args);
    std::vector<GroundItem> ground_;
    uint32_t next_ground_ = 0; // counts the ground items placed; their game ids follow from it

    // ---- the creatures of the yard and the cave (creatures.cpp) ------------------------------
    static Monster cave_crawler_();      // the cave's Sandcrawler as it first lurks in its crevice
    void show_creatures_(Connection& c); // at its map load: the ones on its map

    // ---- the ferryman's conversation (npcs.cpp) ---------------------------------------------
    void spawn_npc_(Connection& c);
    void npc_click_(Connection& c, const uint8_t* p, size_t n);
    bool ferryman_answer_(Connection& c, const std::string& head, uint32_t npc); // the answer names him, or is refused
    void npc_greet_(Connection& c);
    void npc_next_(Connection& c, const uint8_t* p, size_t n);
    void npc_menu_(Connection& c, const uint8_t* p, size_t n);
    void npc_close_(Connection& c, const uint8_t* p, size_t n);
    void npc_number_(Connection& c, const uint8_t* p, size_t n);
    void npc_text_(Connection& c, const uint8_t* p, size_t n);
    void npc_farewell_(Connection& c, const std::string& line); // the booking's end: bubble, sound, cleared
    void quest_mark_(Connection& c);                            // the ferryman's, as the player's quest stands

    // ---- public chat, chat rooms (social.cpp) -----------------------------------------------
    struct RoomMember {
        uint32_t char_id = 0; // a client's character; 0 a monster or its guest
        std::string name;
    };
    struct ChatRoom {
        uint32_t id = 0;
        uint32_t owner = 0; // the owner's game id
        std::string map, title, password;
        uint16_t limit = 0;
        bool is_public = true;
        std::vector<RoomMember> members; // the first owns the room
    };
    bool may_say_(Connection& c, const std::string& head, const std::string& line); // its length and rate
    // A chat line as the others (and its speaker) get it: the speaker's own name, " : " and what
    // the line says after the name its client put before " : " (the whole line when it has none),
    // so that no one speaks under another's name.
    static std::string spoken_by_(const Connection& c, const std::string& line);
    void report_chat_(Connection& c, const uint8_t* p, size_t n);
    void whisper_(Connection& c, const uint8_t* p, size_t n);
    void create_room_(Connection& c, const uint8_t* p, size_t n);
    void join_room_(Connection& c, const uint8_t* p, size_t n);
    void leave_room_(Connection& c, const uint8_t* p, size_t n);
    void quit_room_(Connection& c); // leaves its room, if any
    ChatRoom* room_(uint32_t id);
    static fixtures::ByteWriter room_sign_(const ChatRoom& room, bool changed);
    void room_sign_to_map_(const ChatRoom& room);
    void to_map_(const std::string& map, const std::vector<uint8_t>& bytes, const Connection* except = nullptr);
    void room_signs_to_(Connection& c); // every room on its map, at arrival
    void to_room_(const ChatRoom& room, const std::vector<uint8_t>& bytes, const Connection* except = nullptr);

    std::vector<ChatRoom> rooms_;
    uint32_t next_room_ = 1;

    // ---- other players, parties, friends (players.cpp) --------------------------------------
    struct PartyMember {
        uint32_t account_id = 0;
        uint32_t char_id = 0;
        std::string name;
        std::string map; // where the member was last seen
    };
    struct Party {
        uint32_t id = 0;
        std::string name;
        std::vector<PartyMember> members; // the first leads
    };
    struct Friend {
        uint32_t account_id = 0;
        uint32_t char_id = 0;
        std::string name;
    };
    struct Pilgrim {
        uint16_t x = 0, y = 0;           // its cell on the first map, or where its walk ends
        uint16_t home_x = 0, home_y = 0; // it strays a little from here
        uint32_t next_move_ms = 0;
        uint16_t walk_from_x = 0, walk_from_y = 0; // the last walk's start and its tick; 0 none
        uint32_t walk_started = 0;
    };
    void place_pilgrim_(); // at start
    void wander_pilgrim_();
    void player_arrives_(Connection& c); // the map is loaded: the others and it meet
    // A warp, a death or the connection's end: the player's room and the others' sight.
    void player_leaves_map_(Connection& c, uint8_t reason);
    void player_gone_(Connection& c); // the connection ends
    void others_see_walk_(Connection& c, uint16_t from_x, uint16_t from_y);
    void sit_stand_(Connection& c, uint8_t action);
    // Its character's, party's and guild's names and its guild position's title.
    bool player_names_(uint32_t game_id, std::string& name, std::string& party, std::string& guild,
                       std::string& position) const;
    void emote_(Connection& c, const uint8_t* p, size_t n);
    Connection* online_(uint32_t char_id) const; // the connection of a character on a map; null: none
    bool someone_(const std::string& name, PartyMember& who) const;
    PartyMember member_of_(const Connection& c) const;
    PartyMember pilgrim_member_() const;
    Party* party_of_(uint32_t char_id);
    uint8_t found_party_(const PartyMember& leader, std::string name, std::string* why);
    std::string invite_(const PartyMember& inviter, const PartyMember& invitee);
    void join_(Party& party, const PartyMember& member);
    void remove_member_(Party& party, size_t index, uint8_t result);
    void send_party_(Connection& c, const Party& party);
    void party_hp_(Connection& c); // its HP to the members on its map
    void party_hps_to_(Connection& c, const Party& party);
    void party_presence_(Connection& c, bool online);
    void announce_names_(const PartyMember& member);
    void party_reply_(Connection& c, const uint8_t* p, size_t n);
    void party_leave_(Connection& c, const uint8_t* p, size_t n);
    void party_kick_(Connection& c, const uint8_t* p, size_t n);
    void party_chat_(Connection& c, const uint8_t* p, size_t n);
    std::vector<Friend>* friends_of_(uint32_t char_id, bool make);
    void friend_add_(Connection& c, const uint8_t* p, size_t n);
    void friend_reply_(Connection& c, const uint8_t* p, size_t n);
    void friend_remove_(Connection& c, const uint8_t* p, size_t n);
    void friends_presence_(Connection& c, bool online);
    void cmd_invite_(Connection& c, const std::vector<std::string>& args);
    void cmd_party_(Connection& c, const std::vector<std::string>& args);

    Pilgrim pilgrim_;
    std::mt19937 pilgrim_rng_{777};
    std::vector<Party> parties_;
    uint32_t next_party_ = 1;
    std::unordered_map<uint32_t, std::vector<Friend>> friends_; // by character id

    // ---- the guild (guild.cpp) ----------------------------------------------------------------
    struct GuildMember {
        uint32_t account_id = 0;
        uint32_t char_id = 0;
        std::string name;
        uint16_t job = 0;
        uint16_t level = 0;
        uint32_t position = 0; // an index into the titles; 0 the master's
    };
    const GuildMember* guild_member_(uint32_t char_id) const; // null: not in the guild
    uint32_t guild_of_(uint32_t char_id) const;               // GUILD_ID or 0
    static std::string guild_title_(uint32_t position);       // empty: none
    void send_guild_(Connection& c);                          // all a member's client keeps
    void send_guild_members_(Connection& c);
    void guild_members_to_all_();
    void guild_menu_(Connection& c, const uint8_t* p, size_t n);
    void guild_emblem_(Connection& c, const uint8_t* p, size_t n);
    void guild_leave_(Connection& c, const uint8_t* p, size_t n);
    void cmd_guild_(Connection& c, const std::vector<std::string>& args);
    void guild_chat_(Connection& c, const uint8_t* p, size_t n);
    void guild_presence_(Connection& c, bool online); // the other members online learn it

    std::vector<GuildMember> guild_; // Pilgrim first

    // ---- HUD cues: progress bar, digits, camera, status icons (cues.cpp) --------------------
    void progress_done_(Connection& c, const uint8_t* p, size_t n);
    void cmd_progress_(Connection& c, const std::vector<std::string>& args);
    void cmd_digits_(Connection& c, const std::vector<std::string>& args);
    void cmd_camera_(Connection& c, const std::vector<std::string>& args);
    void cmd_buff_(Connection& c, const std::vector<std::string>& args);
    void cmd_debuff_(Connection& c, const std::vector<std::string>& args);

    // ---- skills, levels and experience, the quest, stats (quests_skills.cpp) ----------------
    void send_progress_(Connection& c); // once the map is loaded
    void send_skills_(Connection& c);
    void send_full_status_(Connection& c); // and the extended block
    void send_ext_status_(Connection& c);
    void skill_up_(Connection& c, const uint8_t* p, size_t n);
    void use_skill_(Connection& c, const uint8_t* p, size_t n);
    void ground_skill_(Connection& c, const uint8_t* p, size_t n);
    bool pay_skill_(Connection& c, uint16_t skill, uint16_t level, const std::string& head, const std::string& kind_why,
                    uint8_t kind_cause, bool pay = true);
    void stat_up_(Connection& c, const uint8_t* p, size_t n);
    void strike_(Connection& c, uint16_t skill, uint16_t level, uint32_t target);      // the bolt's blow
    void fall_(Connection& c, uint16_t skill, uint16_t level, uint16_t x, uint16_t y); // the ground skill's
    void learn_skill_(Connection& c, uint16_t skill, uint16_t level);                  // at least this level
    void fell_monster_(Connection& c, uint32_t monster);                               // by this player
    void gain_exp_(Connection& c, int32_t base, int32_t job);
    void level_up_(Connection& c, bool job);
    void start_quest_(Connection& c);
    void cmd_levelup_(Connection& c, const std::vector<std::string>& args);
    void cmd_quest_(Connection& c, const std::vector<std::string>& args);

    // ---- timed statuses, casts, ground units, the stylist (combat.cpp) ----------------------
    // A status on the player with its end: its icon comes with its time (0x0983) and goes with
    // its end (0x0196 off); a map loaded shows the statuses still running with their time left.
    struct TimedStatus {
        uint16_t id = 0;
        uint32_t total_ms = 0;
        uint32_t ends_at = 0; // the server's tick
        uint16_t health = 0;  // the health state bit it brings (1 poisoned); 0 none
    };
    // A skill being cast: at done_at, unless broken off, it strikes its target (a monster) or
    // falls on its cell (target 0). Skill 0: none.
    struct Cast {
        uint16_t skill = 0, level = 0;
        uint32_t target = 0;
        uint16_t x = 0, y = 0;
        uint32_t done_at = 0;
    };
    // A skill's unit on a ground cell, gone at its tick.
    struct SkillUnit {
        uint32_t id = 0;
        uint32_t owner = 0;
        std::string map;
        uint16_t x = 0, y = 0;
        uint8_t level = 0;
        uint32_t gone_at = 0;
    };
    void give_status_(Connection& c, uint16_t status, uint32_t ms, uint16_t health = 0);
    void show_statuses_(Connection& c); // a map loaded: the running ones with their time left
    void begin_cast_(Connection& c, uint16_t skill, uint16_t level, uint32_t target, uint16_t x, uint16_t y);
    void break_cast_(Connection& c);                   // a blow on the caster
    void cut_walk_(Connection& c);                     // a blow stops the player where its walk has come to
    void face_(uint32_t monster, const Connection& c); // the monster turns to the player
    void place_unit_(Connection& c, uint16_t level, uint16_t x, uint16_t y);
    void show_units_(Connection& c); // a map loaded: the units on it
    uint32_t next_due_() const;      // the tick of the next status end, cast or unit going; 0 none
    void run_timers_();              // what is due now
    void stylist_apply_(Connection& c, const uint8_t* p, size_t n);
    void show_looks_(Connection& to, const Connection& of); // what `of` shows beyond its spawn, coming into sight
    uint16_t health_(const Connection& c) const;            // the health state of its statuses
    void cmd_stylist_(Connection& c, const std::vector<std::string>& args);

    std::vector<SkillUnit> units_;
    uint32_t next_unit_ = 1;

    // ---- commands typed in the chat line (chat_commands.cpp) --------------------------------
    // One command: its name after the "@", its arguments as the help shows them, what it does,
    // whether it acts on the player's map (a player whose map is not loaded is told so, the one
    // place that rule is kept), whether it takes text (a name, an announcement: the whole rest of
    // the line) or words, and its handler (given the rest of the line as one argument, none when
    // it is empty, or the words after the name; it answers through tell_).
    struct ChatCommand {
        const char* name;
        const char* usage;
        bool on_map;
        bool text;
        const char* help;
        void (LocalServer::*run)(Connection& c, const std::vector<std::string>& args);
    };
    static const std::vector<ChatCommand>& chat_commands_();
    bool chat_command_(Connection& c, const std::string& text); // true: text was a command, answered
    void tell_(Connection& c, const std::string& text);         // the server's message to this player alone
    static constexpr uint32_t SERVER_MESSAGE_COLOR = 0xFFFF00;  // of those messages: yellow
    void cmd_help_(Connection& c, const std::vector<std::string>& args);
    void cmd_commands_(Connection& c, const std::vector<std::string>& args);
    void cmd_die_(Connection& c, const std::vector<std::string>& args);
    void cmd_heal_(Connection& c, const std::vector<std::string>& args);
    void cmd_warp_(Connection& c, const std::vector<std::string>& args);
    void cmd_route_(Connection& c, const std::vector<std::string>& args);
    void cmd_aim_(Connection& c, const std::vector<std::string>& args);
    void cmd_weather_(Connection& c, const std::vector<std::string>& args);
    void cmd_broadcast_(Connection& c, const std::vector<std::string>& args);
};
