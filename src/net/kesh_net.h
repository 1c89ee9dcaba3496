#pragma once

// KeshNet: the game client's connection to the login, character and map servers (plain TCP or
// WebSocket frames through a gateway) and, at the same time, the whole session and world state
// that the game loop and the windows read after each poll.
//
// Everything runs on the main thread. KeshNet never calls back into the game: readers take its
// public members directly, take one-shot flags through the consume_* calls and the combat
// events through drain_combat_events, and send requests through its send_* calls.
//
// Layout of this header (extend each section in place):
//   1. Types: connection states, records kept in the state (character list, entities, status,
//      chat lines, combat events).
//   2. KeshNet: session control; the state the rest of the client reads (in declaration order);
//      requests by topic; byte helpers and transport; private phase processors.
// The implementation is split by topic: kesh_net.cpp (construction, transport, error path,
// poll and the state machine), kesh_net_login.cpp (login and character phases),
// kesh_net_pending.cpp (per-character pending settings), kesh_net_chat_log.cpp,
// kesh_net_combat_events.cpp; walk paths are in walk_path.h.

#include "net/ext_status.h"
#include "net/inventory_item.h"
#include "net/walk_path.h"
#include "platform/net_socket.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class WebSocket;
struct Altitude;

// =============================================================================================
// 1. Types
// =============================================================================================

// Connection state held in KeshNet::state_ (an int).
enum NetState : int {
    IDLE = 0,             // no connection
    LOGIN_CONNECTING = 1, // connecting to the login server
    LOGIN_SENT = 2,       // login request sent, waiting for the reply (10 s)
    CHAR_CONNECTING = 3,  // connecting to the character server
    CHAR_ENTER_SENT = 4,  // character-server entry sent, waiting for the account-id echo and the list
    CHAR_LIST = 5,        // character list received; character select is shown
    CHAR_SELECTED = 6,    // a character was chosen, waiting for the map server address
    MAP_CONNECTING = 7,   // connecting to the map server
    MAP_ENTER_SENT = 8,   // map-server entry sent, waiting for the map accept
    IN_GAME = 9,          // on the map
    NET_ERROR = 10,       // error; the text is in error_text_
};

// One status icon of an entity.
struct StatusIcon {
    uint16_t status_id = 0;    // status icon id
    uint32_t total_ms = 0;     // full duration, ms (0 when the packet gives none)
    uint32_t remaining_ms = 0; // time left when the packet arrived, ms (0 when none)
    uint32_t received_at = 0;  // SDL tick when the packet arrived
    uint8_t entered = 0;       // 1 when the icon came with an object entering view
};

// One visible world object, keyed by its game id in KeshNet::entities_. The initial values are
// what every spawn packet starts from.
struct Entity {
    // A palette: 12 channels of red, green, blue and brightness as signed bytes (48 bytes).
    struct BodyPalCh {
        int8_t r = 0;
        int8_t g = 0;
        int8_t b = 0;
        int8_t brightness = 0;
    };
    using Palette = std::array<BodyPalCh, 12>;

    uint32_t char_id = 0;          // character id of a player
    uint32_t id = 0;               // game id; equals the key in entities_
    uint8_t type = 4;              // object type: 0 player, 2 ground item, others as sent
    int16_t job = 0;               // class or job id; item id for ground items
    uint16_t hair_style = 0;       // hair style
    uint16_t hair_color = 0;       // hair colour
    uint32_t weapon = 0;           // weapon view id
    uint32_t shield = 0;           // shield view id
    uint16_t head_bottom = 0;      // lower headgear view id
    uint16_t head_top = 0;         // upper headgear view id
    uint16_t head_mid = 0;         // middle headgear view id
    uint16_t robe = 0;             // garment view id
    uint32_t guild_id = 0;         // guild id
    uint16_t emblem_id = 0;        // guild emblem version
    char guild_name[24] = {};      // guild name, last byte always 0
    char party_name[24] = {};      // party name, last byte always 0
    uint16_t speed = 150;          // ms per cell; 0 counts as 150
    uint16_t base_level = 0;       // base level
    uint32_t hp = 0;               // current HP
    uint32_t max_hp = 1;           // maximum HP
    uint8_t sex = 0;               // sex
    uint8_t boss = 0;              // boss flag
    uint16_t mode = 0;             // optional trailing field of the spawn packets
    uint8_t state = 0;             // stance: 2 sitting, 0 standing
    char name[24] = {};            // display name, last byte always 0
    uint16_t x = 0;                // current cell
    uint16_t y = 0;
    uint8_t dir = 0;               // body facing 0..7
    uint8_t head_dir = 0;          // head direction
    uint8_t moving = 0;            // a walk is under way
    uint16_t from_x = 0;           // start cell of the current or last walk
    uint16_t from_y = 0;
    uint16_t to_x = 0;             // destination cell of the current or last walk
    uint16_t to_y = 0;
    uint8_t facing = 0;            // facing drawn while idle
    std::chrono::steady_clock::time_point move_started_at{}; // start of the current walk
    WalkPath path;                 // cells of the current walk
    uint8_t item_type = 0;         // ground items: item type
    uint8_t identified = 1;        // ground items: identified flag
    float item_offset_x = 0.0f;    // ground items: position inside the cell
    float item_offset_y = 0.0f;
    uint8_t drop_effect = 0;       // ground items: drop effect byte
    uint8_t item_falling = 0;      // ground items: show the item falling
    uint16_t body_state = 0;       // body state (opt1)
    uint16_t health_state = 0;     // health state (opt2)
    uint32_t option = 0;           // option bits
    uint32_t hit_until = 0;        // game loop: end of the hit flash, SDL ticks
    uint32_t died_at = 0;          // steady ms (32-bit) of death
    uint32_t death_anim_ms = 0;    // game loop: length of the death animation
    uint32_t remove_at = 0;        // steady ms after which housekeeping erases it; 0 = never
    uint32_t attack_until = 0;     // game loop: attack animation window, SDL ticks
    uint32_t attack_started = 0;
    uint32_t attack_motion_ms = 0; // game loop: attack motion length
    uint32_t attack_target = 0;    // game loop: entity being attacked
    uint32_t hurt_started = 0;     // game loop: damage-motion window
    uint32_t hurt_until = 0;
    uint32_t skill_anim_started = 0; // game loop: skill animation window
    uint32_t skill_anim_until = 0;
    uint16_t skill_anim_id = 0;    // game loop: skill of that animation
    uint32_t appeared_at = 0;      // steady ms when an appearing spawn was applied
    uint32_t vanish_at = 0;        // steady ms when a vanish began; 0 = not vanishing
    uint16_t quest_effect = 0xFFFF; // quest mark; 0xFFFF none
    uint8_t quest_effect_color = 0; // colour of that mark
    uint8_t npc_icon = 0;          // NPC icon
    uint16_t emotion = 0xFFFF;     // last emotion id; 0xFFFF none
    uint32_t emotion_at = 0;       // steady ms of that emotion
    std::string chat_bubble;       // chat bubble text
    uint32_t chat_bubble_ms = 0;   // time of that bubble
    std::vector<uint16_t> hat_effects; // active headgear effect ids
    uint16_t spirits = 0;          // spirit ball count
    uint16_t cast_skill = 0;       // skill being cast
    uint32_t cast_started_at = 0;  // SDL tick of the cast start
    uint32_t cast_time_ms = 0;     // cast time
    uint32_t cast_target = 0;      // cast target id
    uint16_t cast_x = 0;           // cast target cell
    uint16_t cast_y = 0;
    uint8_t cast_element = 0;      // element byte of the cast
    uint8_t casting = 0;           // cast bar shown
    std::vector<StatusIcon> statuses; // active status icons; the only field a respawn keeps
    Palette body_pal{};            // body palette
    uint8_t body_pal_set = 0;      // body palette present
    Palette hair_pal{};            // hair palette
    uint8_t hair_pal_set = 0;      // hair palette present
};
static_assert(sizeof(Entity::Palette) == 48, "a palette is 48 bytes on the wire and on disk");

// A place where an entity died; kept 2000 ms.
struct VanishMark {
    float x = 0.0f;
    float y = 0.0f;
    uint32_t at = 0; // steady ms (32-bit) of the death
};

// One character of the account's list, in the order the server sent them.
struct CharEntry {
    uint32_t char_id = 0;       // character id
    int32_t zeny = 0;           // money
    uint8_t slot = 0;           // slot on the selection screen
    uint16_t job = 0;           // class
    uint16_t hair_style = 0;    // hair style
    uint16_t hair_color = 0;    // hair colour
    uint16_t weapon = 0;        // weapon look
    uint16_t base_level = 0;    // base level
    uint16_t job_level = 0;     // job level
    uint16_t head_bottom = 0;   // lower headgear look
    uint16_t head_top = 0;      // upper headgear look
    uint16_t head_mid = 0;      // middle headgear look
    uint16_t robe = 0;          // garment look
    uint8_t sex = 0;            // sex; 99 = choosing keeps the account's sex
    char name[24] = {};         // name, last byte always 0
    Entity::Palette body_pal{}; // body palette
    uint8_t body_pal_set = 0;   // 1 when the body palette is present
    Entity::Palette hair_pal{}; // hair palette
    uint8_t hair_pal_set = 0;   // 1 when the hair palette is present
};

// The player's own numbers. A new KeshNet and a return to the character server reset it whole.
struct PlayerStatus {
    uint32_t hp = 0;                  // HP
    uint32_t max_hp = 1;              // maximum HP
    uint32_t sp = 0;                  // SP
    uint32_t max_sp = 1;              // maximum SP
    uint16_t base_level = 1;          // base level
    uint16_t job_level = 1;           // job level
    uint32_t status_points = 0;       // unspent status points
    uint16_t skill_points = 0;        // unspent skill points
    uint32_t base_exp = 0;            // base experience
    uint32_t job_exp = 0;             // job experience
    uint32_t next_base_exp = 1;       // base experience of the next level
    uint32_t next_job_exp = 1;        // job experience of the next level
    int32_t zeny = 0;                 // money
    uint16_t stats[6] = {};           // base STR, AGI, VIT, INT, DEX, LUK
    uint16_t stat_bonus[6] = {};      // bonus on each of the six
    int32_t atk = 0;
    int32_t atk2 = 0;
    int32_t matk_min = 0;
    int32_t matk_max = 0;
    int32_t def = 0;
    int32_t def2 = 0;
    int32_t mdef = 0;
    int32_t mdef2 = 0;
    int32_t hit = 0;
    int32_t flee = 0;
    int32_t flee2 = 0;                // perfect dodge
    int32_t crit = 0;
    int32_t aspd = 0;
    uint32_t weight = 0;              // carried weight
    uint32_t max_weight = 0;          // weight limit
    uint8_t stat_costs[6] = {2, 2, 2, 2, 2, 2}; // status points to raise each of the six
    uint16_t attack_range = 0;        // own attack range, cells
    uint16_t cart_count = 0;          // cart item count
    uint16_t cart_limit = 0;          // cart item limit
    uint32_t cart_weight = 0;         // cart weight
    uint32_t cart_max_weight = 0;     // cart weight limit
    ExtStatus ext_status;             // the extended status block; zeros until one arrives
    bool ext_status_valid = false;    // an extended status block has arrived
};

// One skill the own character knows, as the server lists it.
struct SkillEntry {
    static constexpr uint32_t TARGET_GROUND = 2; // bit of target_type: aimed at a ground cell
    uint16_t skill_id = 0;    // skill id
    int16_t level = 0;        // current level
    uint16_t sp_cost = 0;     // SP cost at that level
    uint16_t range = 0;       // range, cells
    char name[24] = {};       // internal skill name, last byte always 0
    uint8_t upgradable = 0;   // 1 when a skill point can still be spent on it
    uint32_t target_type = 0; // how the skill is aimed, as sent (TARGET_GROUND bit)
};

// One running skill cooldown; the game loop removes it once it has run out.
struct SkillCooldown {
    uint16_t skill_id = 0;    // skill id; at most one entry per id
    uint32_t started_at = 0;  // SDL tick when the cooldown packet arrived
    uint32_t duration_ms = 0; // length, ms
};

// A lasting ground unit of a skill, keyed by its unit id in KeshNet::skill_units_.
struct SkillUnit {
    uint32_t id = 0;        // unit id (the map key)
    uint32_t owner_id = 0;  // game id of the caster
    uint32_t unit_type = 0; // which ground effect it is (the server's numbering)
    int16_t x = 0;          // cell
    int16_t y = 0;
    uint8_t radius = 0;     // area radius, cells
    uint8_t visible = 1;    // shown
    uint8_t level = 0;      // skill level
};

// A skill cast on a ground cell; the game loop plays its effect there.
struct GroundSkillEvent {
    uint16_t skill_id = 0;  // skill id
    uint32_t source_id = 0; // caster's game id
    int16_t x = 0;          // target cell
    int16_t y = 0;
};

// An effect the server asks to play on an entity.
struct EffectRequest {
    uint32_t target_id = 0; // game id of the entity
    uint32_t effect_id = 0; // effect id (the server's numbering)
};

// One line of the chat log.
struct ChatEntry {
    enum Type : int32_t {
        PUBLIC = 0,       // public chat of another player
        OWN = 1,          // the server's echo of the own public chat
        BROADCAST = 2,    // server broadcasts and every local system message
        SYSTEM = 3,       // coloured server message to the own id that names no channel
        WHISPER_FROM = 4, // whisper received
        WHISPER_TO = 5,   // local echo of a whisper sent
        PARTY = 6,        // party chat
        GUILD = 7,        // guild chat
        CHANNEL = 8,      // chat-channel lines
        DAMAGE = 9,       // battle lines about damage
        ITEMS = 10,       // item gain lines
        EXP = 11,         // experience gain lines
    };
    Type type = PUBLIC;       // kind of line; tab filters use bit `type` of their mask
    uint32_t sender_id = 0;   // game id of the speaker where known, else 0
    std::string text;         // the line as shown
    std::string whisper_name; // the other party of a whisper; empty for other types
    std::string channel;      // the channel of a channel line, with its leading "#"
    uint32_t color = 0;       // 0x00RRGGBB; 0 when the line carries none
};

// One person in the chat room the player is in.
struct ChatRoomMember {
    std::string name;  // character name, trailing NUL bytes of the wire field removed
    uint32_t role = 1; // 0 owner, 1 ordinary member
};

// The chat room the player is in; a default value means "not in a room".
struct ChatRoomState {
    static constexpr size_t LINES_MAX = 500; // the room log keeps the newest 500 lines
    bool in_room = false;                 // the player is in a room; the rest describes it
    uint32_t room_id = 0;                 // room id; stays 0 for a room the player created
    uint32_t owner_id = 0;                // game id of the owner; 0 unknown
    std::string title;                    // room title
    uint16_t limit = 20;                  // member limit
    bool is_public = true;                // the room needs no password
    bool is_owner = false;                // the player owns the room
    std::vector<ChatRoomMember> members;  // as the server listed them, then later arrivals
    std::vector<std::string> lines;       // the room's log, oldest first, at most LINES_MAX
};

// The sign of a chat room announced on the current map, keyed by its owner's game id.
struct ChatRoomInfo {
    uint32_t room_id = 0;   // room id
    uint32_t owner_id = 0;  // game id of the owner (the key it was first stored under)
    std::string title;      // room title
    uint16_t limit = 0;     // member limit
    uint16_t users = 0;     // members present
    bool is_public = true;  // the server's type byte: 1 public, 0 needs a password
};

// One member of the player's party.
struct PartyMember {
    uint32_t account_id = 0; // account id; members are found by it
    char name[24] = {};      // character name, last byte always 0
    char map[16] = {};       // map the member is on, as sent, last byte always 0
    bool leader = false;     // leads the party
    bool online = false;     // logged in
    int32_t hp = 0;          // HP as last reported; 0 until a report arrives
    int32_t max_hp = 0;      // maximum HP as last reported; 0 until then
};

// One entry of the friend list; a friend is found by both ids together.
struct FriendEntry {
    uint32_t account_id = 0; // account id
    uint32_t char_id = 0;    // character id
    char name[24] = {};      // character name, last byte always 0
    bool online = true;      // logged in
};

// One member of the player's guild; found by both ids together.
struct GuildMember {
    uint32_t account_id = 0; // account id
    uint32_t char_id = 0;    // character id
    uint16_t job = 0;        // job (class) id
    uint16_t level = 0;      // base level
    uint32_t exp = 0;        // experience contributed to the guild
    bool online = false;     // logged in
    uint32_t position = 0;   // position id as sent; read its title through position_title
    char name[24] = {};      // character name, last byte always 0
};

// The player's guild record; a default value means "no guild data".
struct GuildInfo {
    static constexpr size_t POSITIONS = 20; // position ids 0..19 have a title
    bool in_guild = false;       // guild data has arrived
    uint32_t id = 0;             // guild id
    uint32_t level = 0;          // guild level
    uint32_t online_members = 0; // members online, as the server counts them
    uint32_t max_members = 0;    // member capacity
    uint32_t average_level = 0;  // average member level
    uint32_t exp = 0;            // guild experience
    uint32_t next_exp = 0;       // experience for the next level; 0 = not shown
    uint32_t emblem_id = 0;      // emblem version
    char name[24] = {};          // guild name, last byte always 0
    char master[24] = {};        // guild master's name, last byte always 0
    char notice_subject[60] = {}; // notice subject, last byte always 0
    char notice_body[120] = {};  // notice text, last byte always 0
    bool is_master = false;      // the player is the guild master
    uint32_t mode = 0;           // rights value of the own position, as sent
    std::vector<GuildMember> members;         // the member list in the server's order
    char position_names[POSITIONS][28] = {};  // title of each position id, NUL-terminated

    // The title of a position id; an empty text for an id the server gave no slot for.
    const char* position_title(uint32_t position) const
    {
        return position < POSITIONS ? position_names[position] : "";
    }
};

// ---------------------------------------------------------------------------------------------
// World cues, NPC dialog and shops, quests
// ---------------------------------------------------------------------------------------------

// A sound the game loop plays once: music from the music folder, a sound from the sound folder.
struct SoundRequest {
    std::string file;       // file name as the server sent it (at most 24 characters); checked safe
    uint32_t source_id = 0; // game id of the object making the sound; 0 for music
    bool is_bgm = false;    // true for music, false for a sound effect
};

// A minimap mark as the server sent it; the mark type tells the game loop what to do with it.
struct ViewpointMark {
    uint32_t npc_id = 0;    // NPC the mark belongs to
    uint32_t mark_type = 0; // what to do with the mark
    uint32_t x = 0;         // cell x
    uint32_t y = 0;         // cell y
    uint8_t mark_id = 0;    // mark id
    uint32_t color = 0;     // colour as sent
};

// The one open NPC conversation. Reset by assigning a default value (or one of the partial
// resets of the dialog code).
struct NpcDialog {
    uint8_t open = 0;               // 1 while a conversation is shown
    uint32_t npc_id = 0;            // game id of the NPC talking
    std::string npc_name;           // the NPC's display name: its entity name up to the first "#"
    std::string text;               // dialog text shown, lines separated by "\n"
    uint8_t wait_next = 0;          // the server offered a next button
    uint8_t close_button = 0;       // the server offered a close button
    std::vector<std::string> menu;  // menu options offered, in order
    std::string cutin_image;        // name of the cut-in picture; checked safe
    uint8_t cutin_type = 255;       // placement of the cut-in as sent; 255 none
    uint8_t stylist_open = 0;       // the stylist window is requested ("#stylist" cut-in)
    uint8_t input_kind = 0;         // prompt awaited: 0 none, 1 a number, 2 a text
};

// One item an NPC shop sells.
struct ShopBuyItem {
    uint16_t item_id = 0;        // item id
    uint32_t price = 0;          // price
    uint32_t discount_price = 0; // price after the player's discount
    uint8_t type = 0;            // item type
};

// One inventory item an NPC shop buys.
struct ShopSellItem {
    int16_t index = 0;             // inventory index
    uint32_t price = 0;            // price
    uint32_t overcharge_price = 0; // price after the player's overcharge
};

// One hunting objective of a quest.
struct QuestObjective {
    uint32_t objective_id = 0;  // objective id; progress updates name the objective by it
    uint32_t objective_id2 = 0; // second id as sent; not read by the client
    uint32_t target_id = 0;     // target number, shown as "Target #%u" when the name is empty
    uint16_t param1 = 0;        // stored as sent; not read by the client
    uint16_t param2 = 0;        // stored as sent; not read by the client
    uint16_t count = 0;         // current count
    uint16_t required = 0;      // count needed; 0 until the first progress update after an add
    char target_name[24] = {};  // what is to be hunted, last byte always 0
};

// One quest of the player.
struct QuestEntry {
    uint32_t quest_id = 0;   // quest id; the title comes from the quest database
    uint8_t active = 0;      // 1 when the quest is active
    uint32_t started_at = 0; // start, seconds since 1970
    uint32_t expires_at = 0; // expiry, seconds since 1970; 0 none
    std::vector<QuestObjective> objectives; // hunting objectives in server order
};

// =============================================================================================
// 2. KeshNet
// =============================================================================================

class KeshNet {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // A palette waiting to be applied (48 bytes, as Entity::Palette).
    using PendingPal = Entity::Palette;

    // One queued combat event; the game loop drains the queue once per frame.
    struct CombatEvent {
        int32_t kind = 0;              // 0 attack, 1 skill damage, 2 HP update, 3 death, 4 skill failure,
                                       // 5 status on, 6 status off, 7 experience, 8 recovery,
                                       // 9 equip, 10 unequip, 11 skill without damage
        uint32_t source_id = 0;        // attacker or caster
        uint32_t target_id = 0;        // the entity the event is about
        int32_t value = 0;             // damage, HP, heal or amount, by kind
        int32_t value2 = 0;            // damage of the second hand (kind 0)
        uint16_t skill_id = 0;         // skill id, or status icon id (kinds 5, 6)
        uint16_t hits = 0;             // hits the damage is split into; 1 for single events
        uint8_t action = 0;            // action type / parameter / experience type / result
        uint8_t fail_cause = 0;        // failure cause (kind 4)
        uint16_t fail_btype = 0;       // extra value of a skill failure (kind 4)
        uint16_t fail_item_id = 0;     // item id of a skill failure (kind 4)
        uint32_t source_motion_ms = 0; // attacker's motion time, ms (kinds 0, 1)
        uint32_t target_motion_ms = 0; // target's damage-motion time, ms (kinds 0, 1)
    };

    // Status ids of STR..LUK as the server knows them.
    static constexpr uint16_t SP_IDS[6] = {13, 14, 15, 16, 17, 18};

    KeshNet();
    ~KeshNet();
    KeshNet(const KeshNet&) = delete;
    KeshNet& operator=(const KeshNet&) = delete;

    // -----------------------------------------------------------------------------------------
    // Session control
    // -----------------------------------------------------------------------------------------

    // Stores the credentials, moves to LOGIN_CONNECTING and starts the connect. false (and
    // NET_ERROR) when the connect failed at once.
    bool connect_login(const std::string& host, uint16_t port, const std::string& username,
                       const std::string& password, uint32_t client_version);
    // The per-frame step; true when state_ changed during the call.
    bool poll();
    // Back to the character server with the same account session; the world is reset.
    void reconnect_to_charserver();
    bool consume_pending_map_change();
    bool consume_pickup_success();
    // The game loop has loaded the map a warp announced: acknowledge it now.
    void notify_renderer_ready_for_map();
    // Map-loaded acknowledgement, own-name request and guild information request.
    void send_map_loaded();

    // -----------------------------------------------------------------------------------------
    // State read by the rest of the client (declaration order of the record lists)
    // -----------------------------------------------------------------------------------------

    // Auto-cast request of the server
    uint16_t autorun_skill_id_ = 0;    // skill of the server's auto-cast request
    uint16_t autorun_skill_level_ = 0; // its level
    bool autorun_pending_ = false;     // set on arrival; the game loop copies and clears it

    // Transport and connection
    platform::SocketHandle sock_ = platform::INVALID_SOCKET_HANDLE; // TCP socket; -1 when none
    int state_ = IDLE;                                              // NetState

    // Account session and the player's own character
    uint32_t account_id_ = 0;  // account id
    uint32_t login_id1_ = 0;   // session key 1
    uint32_t login_id2_ = 0;   // session key 2
    uint8_t sex_ = 0;          // account sex; replaced by the chosen character's
    uint32_t char_id_ = 0;     // chosen character id; 0 before a choice
    uint32_t own_entity_id_ = 0; // own game id on the map server
    uint16_t job_ = 0;         // own job
    uint16_t hair_style_ = 0;  // own hair style
    uint16_t hair_color_ = 0;  // own hair colour
    uint16_t head_bottom_ = 0; // own lower headgear
    uint16_t head_top_ = 0;    // own upper headgear
    uint16_t head_mid_ = 0;    // own middle headgear
    uint32_t weapon_ = 0;      // own weapon look
    uint32_t shield_ = 0;      // own shield look
    uint16_t robe_ = 0;        // own garment look
    char char_name_[24] = {};  // own character name, last byte always 0
    std::string map_name_;     // current map name, without extension

    // Own position and walk
    uint16_t pos_x_ = 0;          // own cell
    uint16_t pos_y_ = 0;
    bool walking_ = false;        // an own walk is under way
    uint16_t walk_from_x_ = 0;    // start cell of the current own walk
    uint16_t walk_from_y_ = 0;
    uint16_t walk_to_x_ = 0;      // destination cell
    uint16_t walk_to_y_ = 0;
    float visual_pos_[2] = {0.0f, 0.0f}; // own drawn position, cells
    uint8_t body_dir_ = 0;        // own body facing 0..7
    uint8_t head_dir_ = 0;        // own head direction
    float walk_speed_ms_ = 150.0f; // own time per cell, ms
    TimePoint walk_started_at_{}; // start of the last own walk
    WalkPath walk_path_;          // own walk path

    // Own state bits, social names, emotion and cast
    uint16_t body_state_ = 0;       // own body state (opt1)
    uint16_t health_state_ = 0;     // own health state (opt2)
    uint32_t option_ = 0;           // own option bits
    uint32_t guild_id_ = 0;         // own guild id
    uint32_t guild_emblem_id_ = 0;  // own guild emblem id
    char guild_name_[24] = {};      // own guild name
    char party_name_[24] = {};      // own party name
    char guild_position_[24] = {};  // own guild position title
    int16_t emotion_ = -1;          // own last emotion; -1 none
    uint32_t emotion_time_ = 0;     // time of that emotion
    bool casting_ = false;          // own cast bar shown
    uint16_t cast_skill_id_ = 0;    // skill being cast
    uint32_t cast_started_at_ = 0;  // start tick of the cast
    uint32_t cast_time_ms_ = 0;     // cast time, ms
    uint32_t cast_target_id_ = 0;   // cast target id
    uint32_t cast_target_xy_ = 0;   // cast target cell
    uint8_t cast_element_ = 0;      // cast property

    // Error, receive buffer and character phase
    std::string error_text_;        // text of the last error
    std::vector<uint8_t> recv_buf_; // received bytes not yet consumed
    std::vector<CharEntry> chars_;  // the account's character list
    std::string char_notice_;       // message for character select; the game loop shows and clears it
    int create_result_ = 0;         // last create request: 0 none, 1 sent, 2 created, 3 refused
    uint8_t create_error_ = 0;      // refusal code of the last create request
    uint32_t delete_char_id_ = 0;   // character of the pending delete request; 0 none
    int16_t move_from_slot_ = -1;   // pending slot move: source; -1 none
    int16_t move_to_slot_ = -1;     // pending slot move: target; -1 none

    // Per-character pending settings
    std::unordered_map<std::string, std::array<int32_t, 6>> stat_plans_; // STR..LUK targets by name
    std::unordered_map<std::string, PendingPal> pending_body_pals_; // by character name; mirrored on disk
    std::unordered_map<std::string, PendingPal> pending_hair_pals_; // by character name; memory only
    std::vector<uint32_t> palette_updated_chars_; // ids whose palette arrived in character select (bounded)
    TimePoint stat_plan_next_at_{};               // earliest time of the next automatic stat raise

    // NPC dialog, shop, party and friends (the dialog record and the lists join with their code)
    NpcDialog npc_dialog_;               // the open NPC conversation; open == 0 when none
    bool shop_open_ = false;             // the buy/sell choice of a shop NPC is open
    bool shop_buy_ready_ = false;        // buy list received
    bool shop_sell_ready_ = false;       // sell list received
    uint32_t shop_npc_id_ = 0;           // NPC of the open shop
    std::vector<ShopBuyItem> shop_buy_list_;   // items the NPC sells, in server order
    std::vector<ShopSellItem> shop_sell_list_; // items the player can sell, in server order
    uint8_t shop_buy_result_ = 0;        // result of the last buy
    uint8_t shop_sell_result_ = 0;       // result of the last sell
    bool shop_buy_result_new_ = false;   // a new buy result waits
    bool shop_sell_result_new_ = false;  // a new sell result waits
    bool in_party_ = false;              // the player is in a party
    char party_list_name_[24] = {};      // party name from the member list
    std::vector<PartyMember> party_members_; // party members in the server's order
    uint32_t party_options_ = 0;         // party settings
    bool party_invite_pending_ = false;  // an invitation waits for an answer
    uint32_t party_invite_id_ = 0;       // inviting party
    char party_invite_name_[24] = {};    // inviting party's name
    std::vector<FriendEntry> friends_;   // friend list (one entry per pair of ids)
    bool friend_request_pending_ = false; // a friend request waits for an answer
    uint32_t friend_request_account_ = 0; // requester's account
    uint32_t friend_request_char_ = 0;   // requester's character
    char friend_request_name_[24] = {};  // requester's name

    // Guild, cart, chat and emblems (guild, cart, chat-room and emblem records join with their code)
    GuildInfo guild_;                    // the guild record; reset whole when a character is chosen
    std::vector<InventoryItem> cart_;    // cart items, in arrival order
    bool npc_awaiting_reply_ = false;    // an NPC request is on its way
    uint32_t npc_last_clicked_ = 0;      // NPC remembered by the last click
    std::vector<ChatEntry> chat_log_;    // the chat log, oldest first, at most 500 lines
    ChatRoomState chat_room_;            // the chat room the player is in
    std::string chatroom_pending_title_; // title of the room being created
    uint16_t chatroom_pending_limit_ = 20; // member limit of the room being created
    bool chatroom_pending_public_ = true; // public flag of the room being created
    std::unordered_map<uint32_t, ChatRoomInfo> chat_rooms_; // room signs on the current map by owner id
    // A guild emblem exactly as the server sent it (a zlib stream of a BMP file; untrusted).
    struct GuildEmblem {
        uint32_t guild_id = 0;     // guild it belongs to (its key in guild_emblems_)
        uint32_t emblem_id = 0;    // emblem version sent with it
        std::vector<uint8_t> data; // compressed image bytes as received; may be empty
    };
    std::unordered_map<uint32_t, GuildEmblem> guild_emblems_; // newest emblem per guild id; kept for the object's life
    std::unordered_set<uint32_t> emblems_requested_; // guild ids whose emblem was requested

    // Skills, inventory and status
    std::vector<SkillEntry> skills_;      // own skill list, in server order
    std::unordered_map<uint32_t, SkillUnit> skill_units_; // ground skill units on the map by unit id
    std::vector<SkillCooldown> skill_cooldowns_; // running skill cooldowns, one per skill id
    uint32_t skill_delay_ms_ = 0;         // duration of the own skill delay, ms
    uint32_t skill_delay_started_at_ = 0; // start of the own skill delay, SDL tick
    std::vector<InventoryItem> inventory_; // the inventory, in arrival order
    std::vector<int16_t> identify_list_;  // inventory indices the server offers for identification
    PlayerStatus status_;                 // own numbers
    uint32_t (*sdl_ticks_)() = nullptr;   // SDL tick source, set by the game loop; null: clock_ in ms

    // World, own palettes and one-shot flags
    std::unordered_map<uint32_t, Entity> entities_; // every visible world object by game id
    Entity::Palette body_pal_{};          // own body palette
    bool body_pal_set_ = false;           // own body palette present
    Entity::Palette hair_pal_{};          // own hair palette
    bool hair_pal_set_ = false;           // own hair palette present
    bool sitting_ = false;                // own sitting flag
    bool pending_map_change_ = false;     // one-shot: the server moved the player to another map
    bool pickup_success_ = false;         // one-shot: an item was added to the inventory
    bool capture_commands_ = false;       // capture the next server listing as the command list
    bool commands_captured_ = false;      // command-list capture state
    std::vector<std::string> available_commands_; // captured server commands
    std::array<int32_t, 6> active_stat_plan_{};    // automatic raises sent and not yet confirmed

    // Server-driven world cues, queues for the game loop, quests and storage
    bool nav_active_ = false;             // a navigation request arrived
    char nav_map_[17] = {};               // navigation target map without extension; 16 characters and a NUL
    struct NavTarget {
        uint16_t x = 0;          // target cell
        uint16_t y = 0;
        uint16_t monster_id = 0; // monster sought, 0 none
        uint8_t type = 0;        // navigation type
        uint8_t flag = 0;        // navigation flag
    } nav_target_;                        // navigation target cell and flags
    bool server_time_valid_ = false;      // the server time of day has arrived
    float server_hour_ = 10.0f;           // server time of day, hours
    bool weather_active_ = false;         // weather set by the server
    uint8_t weather_type_ = 0;            // weather kind
    float weather_params_[4] = {0.5f, 0.8f, 0.3f, 0.0f}; // weather parameters
    const Altitude* altitude_ = nullptr;  // walk grid of the loaded map (not owned); set by the game loop
    std::vector<EffectRequest> effect_requests_; // effects to play; the game loop takes them each frame
    std::vector<SoundRequest> sound_requests_;    // sounds and music to play; taken each frame
    std::vector<ViewpointMark> viewpoint_marks_;  // minimap marks; taken each frame
    std::vector<GroundSkillEvent> ground_skill_events_; // ground skills to play; taken each frame
    bool progress_active_ = false;        // the server's progress bar is shown
    uint32_t progress_color_ = 0;         // progress bar colour
    uint32_t progress_duration_ms_ = 0;   // progress bar duration, ms
    uint32_t progress_start_ms_ = 0;      // tick when the progress bar arrived
    bool showdigit_active_ = false;       // digit display shown
    uint8_t showdigit_type_ = 0;          // digit display kind
    int32_t showdigit_value_ = 0;         // digit display value
    uint32_t showdigit_at_ = 0;           // steady ms when the digit display arrived
    bool camera_info_set_ = false;        // camera set by the server
    float camera_info_[3] = {0.0f, 0.0f, 0.0f}; // camera values of the server: distance, rotation, latitude
    std::vector<QuestEntry> quests_;      // quest list, in server order
    bool storage_open_ = false;           // storage window open
    uint16_t storage_count_ = 0;          // items in storage
    uint16_t storage_limit_ = 0;          // storage capacity
    std::vector<InventoryItem> storage_;  // stored items, in arrival order; empty while closed

    // Map-phase framing, acknowledgements and combat
    uint16_t stuck_packet_id_ = 0;        // unknown map packet id seen with only its id bytes
    int64_t server_tick_offset_ = 0;      // local steady ms minus the server tick
    bool server_tick_valid_ = false;      // a server tick has arrived
    TimePoint tick_sent_at_{};            // when the last tick request was sent
    uint32_t ping_ms_ = 0;                // round trip of the last tick request, ms
    TimePoint walk_sent_at_{};            // when the last own walk request was sent
    bool walk_pending_ = false;           // an own walk request waits for its acknowledgement
    bool map_loop_stop_ = false;          // a handler ended this call's packet loop (map accept)
    bool restart_ack_ = false;            // the server acknowledged a return to character select
    bool disconnect_ack_ = false;         // the server acknowledged a quit request
    uint32_t attack_target_ = 0;          // target of the last attack request
    std::vector<CombatEvent> combat_events_; // combat events queued for the game loop
    std::vector<VanishMark> recent_vanish_;  // places of recent deaths, kept 2000 ms

    // Credentials, timing, server addresses and WebSocket
    std::string username_;                // login name
    std::string password_;                // login password; wiped once the login request is out
    uint32_t client_version_ = 55;        // protocol version of the login request
    TimePoint connect_started_at_{};      // start of the current connect
    TimePoint keepalive_sent_at_{};       // when the last keep-alive was sent
    uint32_t char_ip_ = 0;                // character server IPv4 address, network order
    uint16_t char_port_ = 0;              // character server port
    uint32_t map_ip_ = 0;                 // map server IPv4 address, network order
    uint16_t map_port_ = 0;               // map server port
    std::string ws_url_;                  // WebSocket gateway URL, set by the game loop
    bool use_websocket_ = false;          // connect through the gateway, set by the game loop
    std::unique_ptr<WebSocket> ws_handle_; // the WebSocket connection; null when none

    // Settings of this object (defaults for the game; tests shorten or redirect them)
    TimePoint (*clock_)() = &Clock::now;  // time source of every time-out and timer
    int send_timeout_ms_ = 10000;         // longest wait for a peer that stops reading, ms
    int ws_connect_timeout_ms_ = 10000;   // WebSocket handshake limit, ms
    std::string ws_ca_file_;              // wss:// trust file; empty = the system's store
    std::string pending_palettes_path_ = "pending_palettes.dat"; // file of pending body palettes
    // Starts a TCP connect to an address (fuzz targets put one here that opens nothing).
    platform::SocketHandle (*connect_ipv4_)(uint32_t, uint16_t, std::string*) = &platform::tcp_connect_ipv4;

    // -----------------------------------------------------------------------------------------
    // Character-server requests (called on the character-select screen)
    // -----------------------------------------------------------------------------------------

    void select_char(uint8_t slot);
    void send_create_char(const std::string& name, uint8_t slot, uint16_t hair_color, uint16_t hair_style,
                          uint16_t job, uint8_t sex);
    void send_delete_char(uint32_t char_id, const std::string& confirmation);
    void send_move_char_slot(uint16_t from_slot, uint16_t to_slot);

    // -----------------------------------------------------------------------------------------
    // Movement and emotion requests (in game only)
    // -----------------------------------------------------------------------------------------

    void send_walk_to_xy(uint16_t x, uint16_t y);
    void send_change_dir(uint8_t body_dir, uint8_t head_dir);
    void send_sit_stand_toggle();
    void send_emote(uint8_t id);

    // -----------------------------------------------------------------------------------------
    // Status, item, combat and skill requests (in game only)
    // -----------------------------------------------------------------------------------------

    // Weight share at and above which attacks, skills and pickups are refused.
    static constexpr float OVERWEIGHT_RATIO = 0.9f;

    // One parameter update of the server (0x00B0, 0x00B1), with the weight warnings.
    void apply_par_change(uint16_t param, int32_t value);
    void send_stat_up(uint16_t status_id);

    void send_attack(uint32_t target, bool continuous);
    bool weapon_needs_ammo() const;  // the own weapon look shoots ammunition
    bool has_ammo_equipped() const;  // some inventory item is worn at the ammunition position
    void send_restart_charselect();
    void send_respawn();

    void send_equip_item(int16_t index, uint32_t location);
    void send_unequip_item(int16_t index);
    void send_use_item(int16_t index);
    void send_identify_item(int16_t index);
    void send_drop_item(int16_t index, int16_t amount);
    void send_pickup_item(uint32_t ground_item_id);
    void send_progress_complete();

    void send_use_skill(uint16_t skill_id, int16_t level);
    void send_use_skill_to(uint16_t skill_id, int16_t level, uint32_t target_id);
    void send_use_skill_to_ground(uint16_t skill_id, int16_t level, int16_t x, int16_t y);
    void send_skill_up(uint16_t skill_id);

    // -----------------------------------------------------------------------------------------
    // Per-character pending settings
    // -----------------------------------------------------------------------------------------

    void stash_stat_plan(const std::string& name, const std::array<int32_t, 6>& targets);
    void set_stat_plan(const std::array<int32_t, 6>& targets);
    void stash_body_palette(const std::string& name, const PendingPal& palette);
    void stash_hair_palette(const std::string& name, const PendingPal& palette);
    void load_pending_palettes();
    void save_pending_palettes();
    void send_body_palette();
    void send_hair_palette();

    // -----------------------------------------------------------------------------------------
    // Chat log and combat events
    // -----------------------------------------------------------------------------------------

    static constexpr size_t CHAT_LOG_MAX = 500;
    void push_system_message(std::string text);
    void push_battle_message(ChatEntry::Type type, std::string text);
    std::vector<CombatEvent> drain_combat_events();

    // -----------------------------------------------------------------------------------------
    // Chat, chat rooms, party, friends and guild requests (in game only, except
    // send_party_invite, which only adds its hint line)
    // -----------------------------------------------------------------------------------------

    static constexpr size_t AVAILABLE_COMMANDS_MAX = 1024; // captured command words kept at most
    void send_chat(const std::string& text);
    void send_party_chat(const std::string& text);
    void send_guild_chat(const std::string& text);
    void send_whisper(const std::string& name, const std::string& text);
    void request_available_commands();

    void send_create_chatroom(const std::string& title, const std::string& password, uint16_t limit,
                              uint8_t is_public);
    void send_join_chatroom(uint32_t room_id, const std::string& password);
    void send_change_chatroom(const std::string& title, const std::string& password, uint16_t limit,
                              uint8_t is_public);
    void send_leave_chatroom();
    void send_kick_from_chat(const std::string& name);
    void send_change_chat_owner(const std::string& name);

    void send_party_invite(const std::string& name);
    void send_party_reply(uint32_t party_id, bool accept);
    void send_party_leave();
    void send_party_kick(uint32_t account_id, const std::string& name);
    void send_friend_add(const std::string& name);
    void send_friend_remove(uint32_t account_id, uint32_t char_id);
    void send_friend_reply(uint32_t account_id, uint32_t char_id, bool accept);

    void request_guild_emblem(uint32_t guild_id);
    void send_guild_leave();

    // -----------------------------------------------------------------------------------------
    // Byte helpers and transport (every request goes through send_raw)
    // -----------------------------------------------------------------------------------------

    static uint16_t ru16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
    static uint32_t ru32(const uint8_t* p)
    {
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    static void wu16(uint8_t* p, uint16_t v)
    {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
    static void wu32(uint8_t* p, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Unpacks a packed position into the own position (and facing outside IN_GAME).
    void decode_pos(uint8_t b0, uint8_t b1, uint8_t b2);

    // Sends every byte or ends in set_error; a peer that stops reading is given send_timeout_ms_.
    void send_raw(const uint8_t* data, size_t size);
    bool open_socket(const std::string& host, uint16_t port);
    bool open_socket_ip(uint32_t ip_network_order, uint16_t port);
    bool check_connect();
    void close_socket();
    bool ws_open(const std::string& host, uint16_t port);
    bool ws_check_connect() const;
    int ws_recv(std::vector<uint8_t>& payload); // bytes, 0 nothing waiting, -1 closed or error
    void ws_send(const uint8_t* data, size_t size);
    void ws_close();
    // Stores the text, moves to NET_ERROR, closes the connection, logs it and, when the session
    // was in game, reports it.
    void set_error(const std::string& text);

    // The WebSocket URL for a host and port: the gateway URL, a slash when it lacks one, then
    // "host:port".
    static std::string ws_build_url(const std::string& base, const std::string& host, uint16_t port);

    // Whether a name the server sent (map, character) is a plain name that may become part of a
    // file or archive path: not empty, no separators, no "..", no control bytes.
    static bool is_safe_server_name(const std::string& name);
    // Whether a name the server sent may become a path inside an archive folder (sound and cut-in
    // names): like is_safe_server_name, but backslashes may separate sub-folders (not leading,
    // not doubled, not trailing).
    static bool is_safe_archive_subpath(const std::string& name);

    // -----------------------------------------------------------------------------------------
    // Cart, storage, NPC dialog and shop requests (in game only, except the dialog answers,
    // which need an open dialog, and send_stylist_apply, which is sent in any state)
    // -----------------------------------------------------------------------------------------

    void send_cart_to_inv(int16_t index, int32_t amount);
    void send_storage_to_inv(int16_t index, int32_t amount);
    void send_inv_to_cart(int16_t index, int32_t amount);
    void send_inv_to_storage(int16_t index, int32_t amount);
    void send_storage_close();

    void npc_next();
    void npc_menu_select(uint8_t option);
    void npc_menu_cancel();
    void npc_close();
    void send_input_int(uint32_t npc_id, int32_t value);
    void send_input_str(uint32_t npc_id, const std::string& text);
    void send_stylist_apply(uint16_t hair_style, uint16_t hair_color);
    void send_npc_click(uint32_t npc_id);

    // Pairs of {amount, item id} (buy) and {inventory index, amount} (sell), sent in this order.
    using ShopPairs = std::vector<std::pair<uint16_t, uint16_t>>;
    void send_npc_buy_sell_select(uint32_t npc_id, uint8_t type);
    void send_buy_items(const ShopPairs& items);
    void send_sell_items(const ShopPairs& items);

private:
    friend struct KeshNetProbe; // tests and fuzz targets drive the phase processors directly

    // -----------------------------------------------------------------------------------------
    // Phase processors (run by poll) and internal steps
    // -----------------------------------------------------------------------------------------

    void process_login();
    void process_char();
    void process_map();
    void char_hand_over_(uint16_t id);
    size_t char_var_length_(const uint8_t* p, size_t have); // length once all in hand, else 0
    void receive_();                       // one poll's worth of bytes into recv_buf_
    void send_entry_packet_();             // the entry packet of the phase just connected
    void auto_apply_pending_();            // stat plan and pending palettes, in game
    void reset_character_session_();       // everything reconnect_to_charserver resets
    void consume_(size_t n);               // removes n bytes from the front of recv_buf_
    void note_palette_update_(uint32_t char_id);
    void wipe_password_();
    TimePoint now_() const { return clock_(); }

    // -----------------------------------------------------------------------------------------
    // Map-phase packet handlers
    // -----------------------------------------------------------------------------------------
    // Each topic file (kesh_net_<topic>.cpp) lists the map-phase packets it handles in a table
    // returned by its *_handlers_() function. The framing in kesh_net_map.cpp gathers every
    // table once, looks a packet's id up there before the protocol's length table, checks the
    // packet's length against the entry's fixed part (a shorter one ends the session) and calls
    // the handler with the whole packet (p[0..len), len >= min_len, id and length included).
    using MapHandlerFn = void (KeshNet::*)(const uint8_t* p, size_t len);
    // A packet is variable-length when its entry says so or when the protocol's length table
    // marks its id variable (0); the length of every other handled packet is min_len.
    struct MapHandler {
        uint16_t id;       // packet id
        uint16_t min_len;  // fixed part in bytes, the id (and length field) included
        MapHandlerFn fn;   // the handler
        bool variable = false; // length at +2 although the length table does not say so
        uint16_t max_len = 0;  // variable packets: a declared length below 4 or above this is a
                               // broken stream, handed to the handler with the header alone
                               // (4 bytes) as soon as it is in; 0 = no bound
    };
    struct MapHandlerTable {
        const MapHandler* entries;
        size_t count;
    };
    static MapHandlerTable session_handlers_();  // kesh_net_map.cpp: accept, tick, warps
    static MapHandlerTable entity_handlers_();   // kesh_net_entities.cpp: spawn, move, vanish, names, looks
    static MapHandlerTable status_handlers_();   // kesh_net_status.cpp: parameters, status icons, ext status
    static MapHandlerTable item_handlers_();     // kesh_net_items.cpp: inventory, equipment, ground items
    static MapHandlerTable combat_handlers_();   // kesh_net_combat.cpp: actions, skill effects
    static MapHandlerTable skill_handlers_();    // kesh_net_skills.cpp: skill list, cooldowns, auto-cast
    static MapHandlerTable world_handlers_();    // kesh_net_world.cpp: weather, camera, music, marks
    static MapHandlerTable storage_handlers_();  // kesh_net_storage.cpp: cart and storage
    static MapHandlerTable npc_handlers_();      // kesh_net_npc.cpp: dialogs, shops, cut-ins, stylist
    static MapHandlerTable quest_handlers_();    // kesh_net_quests.cpp: quest list and objectives
    static MapHandlerTable chat_handlers_();     // kesh_net_chat.cpp: chat messages and chat rooms
    static MapHandlerTable social_handlers_();   // kesh_net_social.cpp: party, friends, guild, emblems

    // World cues (kesh_net_world.cpp)
    void reset_world_session_(); // cues, quests, cart, storage, dialog and shop lists a return to character select resets
    void on_weather_(const uint8_t* p, size_t len);         // 0x0B68
    void on_camera_info_(const uint8_t* p, size_t len);     // 0x0A78
    void on_navigation_(const uint8_t* p, size_t len);      // 0x08E2
    void on_bgm_(const uint8_t* p, size_t len);             // 0x07FE
    void on_sound_(const uint8_t* p, size_t len);           // 0x01D3
    void on_viewpoint_(const uint8_t* p, size_t len);       // 0x0144
    void on_quest_effect_(const uint8_t* p, size_t len);    // 0x0446

    // Cart and storage (kesh_net_storage.cpp)
    void on_cart_normal_(const uint8_t* p, size_t len);     // 0x0993
    void on_cart_equip_(const uint8_t* p, size_t len);      // 0x0A0F
    void on_cart_totals_(const uint8_t* p, size_t len);     // 0x0121
    void on_cart_change_(const uint8_t* p, size_t len);     // 0x0125
    void on_storage_normal_(const uint8_t* p, size_t len);  // 0x0995
    void on_storage_equip_(const uint8_t* p, size_t len);   // 0x0A10
    void on_storage_add_(const uint8_t* p, size_t len);     // 0x0A0A
    void on_storage_change_(const uint8_t* p, size_t len);  // 0x00F6
    void on_storage_open_(const uint8_t* p, size_t len);    // 0x00F2
    void on_storage_closed_(const uint8_t* p, size_t len);  // 0x00F8, 0xE803

    // NPC dialog and shops (kesh_net_npc.cpp)
    void npc_start_dialog_(uint32_t npc_id, bool keep_cutin); // a new conversation with another NPC
    void send_npc_answer_(uint16_t id, uint8_t option, bool with_option);
    void close_npc_dialog_on_move_(const char* cause); // the server moved the player mid-dialog
    void send_shop_pairs_(uint16_t id, const ShopPairs& items, const char* what);
    void on_npc_text_(const uint8_t* p, size_t len);        // 0x00B4
    void on_npc_next_(const uint8_t* p, size_t len);        // 0x00B5
    void on_npc_close_button_(const uint8_t* p, size_t len); // 0x00B6
    void on_npc_menu_(const uint8_t* p, size_t len);        // 0x00B7
    void on_npc_input_(const uint8_t* p, size_t len);       // 0x0142, 0x01D4
    void on_npc_cutin_(const uint8_t* p, size_t len);       // 0x01B3
    void on_npc_clear_(const uint8_t* p, size_t len);       // 0x08D6
    void on_npc_bubble_(const uint8_t* p, size_t len);      // 0x08B3
    void on_npc_icon_(const uint8_t* p, size_t len);        // 0x0B65
    void on_shop_deal_(const uint8_t* p, size_t len);       // 0x00C4
    void on_shop_buy_list_(const uint8_t* p, size_t len);   // 0x00C6
    void on_shop_sell_list_(const uint8_t* p, size_t len);  // 0x00C7
    void on_shop_result_(const uint8_t* p, size_t len);     // 0x00CA, 0x00CB

    // Quests (kesh_net_quests.cpp)
    void on_quest_list_(const uint8_t* p, size_t len);      // 0x09F8
    void on_quest_add_(const uint8_t* p, size_t len);       // 0x09F9
    void on_quest_progress_(const uint8_t* p, size_t len);  // 0x09FA
    void on_quest_remove_(const uint8_t* p, size_t len);    // 0x02B4
    void on_hunting_info_(const uint8_t* p, size_t len);    // 0x08FE

    // Status, items, combat and skills (kesh_net_status.cpp, kesh_net_items.cpp,
    // kesh_net_combat.cpp, kesh_net_skills.cpp)
    uint32_t sdl_now_() const;        // SDL tick now (sdl_ticks_, else clock_ milliseconds)
    uint32_t steady_now_ms_() const;  // clock_ milliseconds truncated to 32 bits
    bool overweight_() const;         // weight at or above OVERWEIGHT_RATIO of a non-zero limit
    bool can_act_() const;            // in game and not sitting
    void reset_play_state_();         // records of these topics a return to character select resets
    void weight_warning_(float old_ratio, float new_ratio);
    void status_icon_(uint32_t game_id, uint16_t status_id, bool on, bool with_times, uint32_t total_ms,
                      uint32_t remaining_ms, uint8_t entered);
    void send_skill_packet_(uint16_t skill_id, int16_t level, uint32_t target_id);
    void on_par_change_(const uint8_t* p, size_t len);      // 0x00B0, 0x00B1
    void on_stat_value_(const uint8_t* p, size_t len);      // 0x0141
    void on_full_status_(const uint8_t* p, size_t len);     // 0x00BD
    void on_stat_cost_(const uint8_t* p, size_t len);       // 0x00BE
    void on_exp_gain_(const uint8_t* p, size_t len);        // 0x07F6
    void on_state_change_(const uint8_t* p, size_t len);    // 0x0196
    void on_state_change3_(const uint8_t* p, size_t len);   // 0x0983
    void on_state_enter_(const uint8_t* p, size_t len);     // 0x0984
    void on_option_change_(const uint8_t* p, size_t len);   // 0x0119
    void on_ext_status_(const uint8_t* p, size_t len);      // 0x0B05
    void on_inventory_normal_(const uint8_t* p, size_t len); // 0x0991
    void on_inventory_equip_(const uint8_t* p, size_t len); // 0x0A0D
    void on_item_added_(const uint8_t* p, size_t len);      // 0x0A0C
    void on_item_removed_(const uint8_t* p, size_t len);    // 0x00AF, 0x07FA
    void on_equip_ack_(const uint8_t* p, size_t len);       // 0x0999
    void on_unequip_ack_(const uint8_t* p, size_t len);     // 0x099A
    void on_use_item_ack_(const uint8_t* p, size_t len);    // 0x01C8
    void on_attack_range_(const uint8_t* p, size_t len);    // 0x013A
    void on_action_refused_(const uint8_t* p, size_t len);  // 0x013B
    void on_ammo_equipped_(const uint8_t* p, size_t len);   // 0x013C
    void on_identify_list_(const uint8_t* p, size_t len);   // 0x0177
    void on_identify_result_(const uint8_t* p, size_t len); // 0x0179
    void on_ground_item_(const uint8_t* p, size_t len);     // 0x009D, 0x009E, 0x084B
    void on_ground_item_gone_(const uint8_t* p, size_t len); // 0x00A1
    void on_msg_value_(const uint8_t* p, size_t len);       // 0x07E2
    void on_trade_flags_(const uint8_t* p, size_t len);     // 0x0B66
    void on_progress_start_(const uint8_t* p, size_t len);  // 0x02F0
    void on_progress_cancel_(const uint8_t* p, size_t len); // 0x02F2
    void on_action_(const uint8_t* p, size_t len);          // 0x008A, 0x08C8
    void on_skill_damage_(const uint8_t* p, size_t len);    // 0x01DE
    void on_skill_nodamage_(const uint8_t* p, size_t len);  // 0x09CB
    void on_ground_skill_(const uint8_t* p, size_t len);    // 0x0117
    void on_skill_unit_(const uint8_t* p, size_t len);      // 0x09CA
    void on_skill_unit_gone_(const uint8_t* p, size_t len); // 0x0120
    void on_skill_update_(const uint8_t* p, size_t len);    // 0x01AC
    void on_skill_failed_(const uint8_t* p, size_t len);    // 0x0110
    void on_cast_start_(const uint8_t* p, size_t len);      // 0x07FB
    void on_cast_cancel_(const uint8_t* p, size_t len);     // 0x01B9
    void on_recovery_(const uint8_t* p, size_t len);        // 0x013D, 0x0A27
    void on_hp_info_(const uint8_t* p, size_t len);         // 0x080E, 0x0977
    void on_resurrection_(const uint8_t* p, size_t len);    // 0x0148
    void on_effect_(const uint8_t* p, size_t len);          // 0x019B, 0x01F3
    void on_spirits_(const uint8_t* p, size_t len);         // 0x01D0, 0x01E1
    void on_show_digit_(const uint8_t* p, size_t len);      // 0x01B1
    void on_skill_list_(const uint8_t* p, size_t len);      // 0x010F
    void on_skill_level_(const uint8_t* p, size_t len);     // 0x010E
    void on_skill_added_(const uint8_t* p, size_t len);     // 0x0111
    void on_skill_update2_(const uint8_t* p, size_t len);   // 0x07E1
    void on_skill_removed_(const uint8_t* p, size_t len);   // 0x0441
    void on_skill_cooldown_(const uint8_t* p, size_t len);  // 0x043D
    void on_autorun_skill_(const uint8_t* p, size_t len);   // 0x0147

    // Framing (kesh_net_map.cpp): the protocol's length table (> 0 fixed length, 0 variable,
    // -1 unknown; ids outside the table are unknown) and the handler of an id (null when none).
    static int16_t packet_length(uint16_t id);
    static const MapHandler* map_handler_for_(uint16_t id);

    // Session packets (kesh_net_map.cpp)
    void on_map_session_id_(const uint8_t* p, size_t len);  // 0x0283
    void on_map_accept_(const uint8_t* p, size_t len);      // 0x0073, 0x02EB, 0x0A18
    void on_map_refused_(const uint8_t* p, size_t len);     // 0x0074
    void on_map_kicked_(const uint8_t* p, size_t len);      // 0x0081
    void on_map_rejected_(const uint8_t* p, size_t len);    // 0x006A
    void on_server_warp_(const uint8_t* p, size_t len);     // 0x0091
    void on_restart_ack_(const uint8_t* p, size_t len);     // 0x00B3
    void on_disconnect_ack_(const uint8_t* p, size_t len);  // 0x018B
    void on_server_tick_(const uint8_t* p, size_t len);     // 0x007F
    void on_server_time_(const uint8_t* p, size_t len);     // 0x0B67

    // Entities, movement, names and looks (kesh_net_entities.cpp)
    void entity_housekeeping_();                             // erases vanished and dead entities
    void build_walk_path_(WalkPath& path, uint16_t from_x, uint16_t from_y, uint16_t to_x, uint16_t to_y) const;
    TimePoint walk_start_time_(uint32_t server_tick) const;  // back-dated start of a walk
    void on_spawn_(const uint8_t* p, size_t len);           // 0x09FF, 0x09FE, 0x09FD
    void on_move_(const uint8_t* p, size_t len);            // 0x0086
    void on_own_walk_ack_(const uint8_t* p, size_t len);    // 0x0087
    void on_stop_move_(const uint8_t* p, size_t len);       // 0x0088
    void on_vanish_(const uint8_t* p, size_t len);          // 0x0080
    void on_turn_(const uint8_t* p, size_t len);            // 0x009C
    void on_names_(const uint8_t* p, size_t len);           // 0x0A30
    void on_look_change8_(const uint8_t* p, size_t len);    // 0x00C3
    void on_look_change16_(const uint8_t* p, size_t len);   // 0x01D7
    void on_class_change_(const uint8_t* p, size_t len);    // 0x01B0
    void on_hat_effect_(const uint8_t* p, size_t len);      // 0x0A3B
    void on_emotion_(const uint8_t* p, size_t len);         // 0x00C0
    void on_palette_(const uint8_t* p, size_t len);         // 0x0B61, 0x0B64

    // Chat messages and chat rooms (kesh_net_chat.cpp)
    friend struct KeshNetSocialProbe; // chat and social tests and their fuzz target call these directly
    void add_chat_line_(ChatEntry&& entry);                 // chat log append, newest 500 kept
    void add_room_line_(std::string text);                  // room log append, newest 500 kept
    bool capture_command_line_(const std::string& text);    // true when the command capture took it
    void send_chat_packet_(uint16_t id, const std::string& text, const char* what);
    void send_chatroom_form_(uint16_t id, const std::string& title, const std::string& password,
                             uint16_t limit, uint8_t is_public);
    void on_public_chat_(const uint8_t* p, size_t len);     // 0x008D
    void on_own_chat_(const uint8_t* p, size_t len);        // 0x008E
    void on_whisper_(const uint8_t* p, size_t len);         // 0x0097
    void on_whisper_result_(const uint8_t* p, size_t len);  // 0x09DF
    void on_broadcast_(const uint8_t* p, size_t len);       // 0x009A
    void on_color_broadcast_(const uint8_t* p, size_t len); // 0x01C3
    void on_color_message_(const uint8_t* p, size_t len);   // 0x02C1
    void on_party_chat_(const uint8_t* p, size_t len);      // 0x0109
    void on_guild_chat_(const uint8_t* p, size_t len);      // 0x017F
    void on_room_created_(const uint8_t* p, size_t len);    // 0x00D6
    void on_room_sign_(const uint8_t* p, size_t len);       // 0x00D7
    void on_room_destroyed_(const uint8_t* p, size_t len);  // 0x00D8
    void on_room_refused_(const uint8_t* p, size_t len);    // 0x00DA
    void on_room_entered_(const uint8_t* p, size_t len);    // 0x00DB
    void on_room_member_in_(const uint8_t* p, size_t len);  // 0x00DC
    void on_room_member_out_(const uint8_t* p, size_t len); // 0x00DD
    void on_room_changed_(const uint8_t* p, size_t len);    // 0x00DF
    void on_room_role_(const uint8_t* p, size_t len);       // 0x00E1

    // Party, friends, guild and emblems (kesh_net_social.cpp)
    void reset_social_session_(); // chat-room, party, friend and guild state a return to character select resets
    void on_party_created_(const uint8_t* p, size_t len);   // 0x00FA
    void on_party_list_(const uint8_t* p, size_t len);      // 0x00FB
    void on_party_invite_reply_(const uint8_t* p, size_t len); // 0x00FD
    void on_party_invite_(const uint8_t* p, size_t len);    // 0x00FE
    void on_party_option_(const uint8_t* p, size_t len);    // 0x0101
    void on_party_member_(const uint8_t* p, size_t len);    // 0x0104
    void on_party_member_left_(const uint8_t* p, size_t len); // 0x0105
    void on_party_member_hp_(const uint8_t* p, size_t len); // 0x0106
    void on_friend_list_(const uint8_t* p, size_t len);     // 0x0201
    void on_friend_state_(const uint8_t* p, size_t len);    // 0x0206
    void on_friend_request_(const uint8_t* p, size_t len);  // 0x0207
    void on_friend_added_(const uint8_t* p, size_t len);    // 0x0209
    void on_friend_removed_(const uint8_t* p, size_t len);  // 0x020A
    void on_guild_belong_(const uint8_t* p, size_t len);    // 0x016C
    void on_guild_info_(const uint8_t* p, size_t len);      // 0x01B6
    void on_guild_members_(const uint8_t* p, size_t len);   // 0x0154
    void on_guild_member_state_(const uint8_t* p, size_t len); // 0x01F2
    void on_guild_titles_(const uint8_t* p, size_t len);    // 0x0166
    void on_guild_notice_(const uint8_t* p, size_t len);    // 0x016F
    void on_guild_emblem_(const uint8_t* p, size_t len);    // 0x0152
};
