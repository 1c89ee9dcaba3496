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
    // The extended status block (ext_status) joins here with its packet handler.
    bool ext_status_valid = false;    // an extended status block has arrived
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
    bool shop_open_ = false;             // the buy/sell choice of a shop NPC is open
    bool shop_buy_ready_ = false;        // buy list received
    bool shop_sell_ready_ = false;       // sell list received
    uint32_t shop_npc_id_ = 0;           // NPC of the open shop
    uint8_t shop_buy_result_ = 0;        // result of the last buy
    uint8_t shop_sell_result_ = 0;       // result of the last sell
    bool shop_buy_result_new_ = false;   // a new buy result waits
    bool shop_sell_result_new_ = false;  // a new sell result waits
    bool in_party_ = false;              // the player is in a party
    char party_list_name_[24] = {};      // party name from the member list
    uint32_t party_options_ = 0;         // party settings
    bool party_invite_pending_ = false;  // an invitation waits for an answer
    uint32_t party_invite_id_ = 0;       // inviting party
    char party_invite_name_[24] = {};    // inviting party's name
    bool friend_request_pending_ = false; // a friend request waits for an answer
    uint32_t friend_request_account_ = 0; // requester's account
    uint32_t friend_request_char_ = 0;   // requester's character
    char friend_request_name_[24] = {};  // requester's name

    // Guild, cart, chat and emblems (guild, cart, chat-room and emblem records join with their code)
    bool npc_awaiting_reply_ = false;    // an NPC request is on its way
    uint32_t npc_last_clicked_ = 0;      // NPC remembered by the last click
    std::vector<ChatEntry> chat_log_;    // the chat log, oldest first, at most 500 lines
    std::string chatroom_pending_title_; // title of the room being created
    uint16_t chatroom_pending_limit_ = 20; // member limit of the room being created
    bool chatroom_pending_public_ = true; // public flag of the room being created
    std::unordered_set<uint32_t> emblems_requested_; // guild ids whose emblem was requested

    // Skills, inventory and status (skill, item and unit records join with their code)
    uint32_t skill_delay_ms_ = 0;         // duration of the own skill delay, ms
    uint32_t skill_delay_started_at_ = 0; // start of the own skill delay, SDL tick
    PlayerStatus status_;                 // own numbers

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
    char nav_map_[16] = {};               // navigation target map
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
    bool progress_active_ = false;        // the server's progress bar is shown
    uint32_t progress_color_ = 0;         // progress bar colour
    uint32_t progress_duration_ms_ = 0;   // progress bar duration, ms
    uint32_t progress_start_ms_ = 0;      // tick when the progress bar arrived
    bool showdigit_active_ = false;       // digit display shown
    uint8_t showdigit_type_ = 0;          // digit display kind
    int32_t showdigit_value_ = 0;         // digit display value
    uint32_t showdigit_at_ = 0;           // steady ms when the digit display arrived
    bool camera_info_set_ = false;        // camera set by the server
    float camera_info_[3] = {0.0f, 0.0f, 0.0f}; // camera values of the server
    bool storage_open_ = false;           // storage window open
    uint16_t storage_count_ = 0;          // items in storage
    uint16_t storage_limit_ = 0;          // storage capacity

    // Map-phase framing, acknowledgements and combat
    uint16_t stuck_packet_id_ = 0;        // unknown map packet id seen with only its id bytes
    int64_t server_tick_offset_ = 0;      // local steady ms minus the server tick
    bool server_tick_valid_ = false;      // a server tick has arrived
    TimePoint tick_sent_at_{};            // when the last tick request was sent
    uint32_t ping_ms_ = 0;                // round trip of the last tick request, ms
    TimePoint walk_sent_at_{};            // when the last own walk request was sent
    bool walk_pending_ = false;           // an own walk request waits for its acknowledgement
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

private:
    friend struct KeshNetProbe; // tests and fuzz targets drive the phase processors directly

    // -----------------------------------------------------------------------------------------
    // Phase processors (run by poll) and internal steps
    // -----------------------------------------------------------------------------------------

    void process_login();
    void process_char();
    void process_map();
    void char_hand_over_(uint16_t id);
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
    struct MapHandler {
        uint16_t id;       // packet id
        uint16_t min_len;  // fixed part in bytes, the id (and length field) included
        MapHandlerFn fn;   // the handler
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
};
