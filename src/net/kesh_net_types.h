#pragma once

// The records KeshNet keeps: connection states, the elements of its lists (characters,
// entities, skills, chat lines, party and guild members, quests, …) and one record per topic of
// its state. KeshNet (net/kesh_net.h) holds one member of each topic record; a return to
// character select resets a topic by assigning it a fresh value, so a field added to a topic
// record is reset with it.
//
// Every record compares with ==, field by field (the tests compare a reset topic with a fresh
// one).
//
// Layout: connection state; element records by topic; the topic records (first those a return
// to character select keeps, then those it resets).

#include "net/ext_status.h"
#include "net/inventory_item.h"
#include "net/walk_path.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Connection state of KeshNet (KeshNet::state()), an int.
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
    NET_ERROR = 10,       // error; the text is in KeshNet::error_text()
};

// One status icon of an entity.
struct StatusIcon {
    uint16_t status_id = 0;    // status icon id
    uint32_t total_ms = 0;     // full duration, ms (0 when the packet gives none)
    uint32_t remaining_ms = 0; // time left when the packet arrived, ms (0 when none)
    uint32_t received_at = 0;  // SDL tick when the packet arrived
    uint8_t entered = 0;       // 1 when the icon came with an object entering view
    bool operator==(const StatusIcon&) const = default;
};

// One visible world object, keyed by its game id in KeshNet::world_.entities. The initial values are
// what every spawn packet starts from.
struct Entity {
    // A palette: 12 channels of red, green, blue and brightness as signed bytes (48 bytes).
    struct BodyPalCh {
        int8_t r = 0;          // red, signed
        int8_t g = 0;          // green, signed
        int8_t b = 0;          // blue, signed
        int8_t brightness = 0; // brightness, signed
        bool operator==(const BodyPalCh&) const = default;
    };
    using Palette = std::array<BodyPalCh, 12>;

    uint32_t char_id = 0;                                    // character id of a player
    uint32_t id = 0;                                         // game id; equals the key in entities_
    uint8_t type = 4;                                        // object type: 0 player, 2 ground item, others as sent
    int16_t job = 0;                                         // class or job id; item id for ground items
    uint16_t hair_style = 0;                                 // hair style
    uint16_t hair_color = 0;                                 // hair colour
    uint32_t weapon = 0;                                     // weapon view id
    uint32_t shield = 0;                                     // shield view id
    uint16_t head_bottom = 0;                                // lower headgear view id
    uint16_t head_top = 0;                                   // upper headgear view id
    uint16_t head_mid = 0;                                   // middle headgear view id
    uint16_t robe = 0;                                       // garment view id
    uint32_t guild_id = 0;                                   // guild id
    uint16_t emblem_id = 0;                                  // guild emblem version
    char guild_name[24] = {};                                // guild name, last byte always 0
    char party_name[24] = {};                                // party name, last byte always 0
    uint16_t speed = 150;                                    // ms per cell; 0 counts as 150
    uint16_t base_level = 0;                                 // base level
    uint32_t hp = 0;                                         // current HP
    uint32_t max_hp = 1;                                     // maximum HP
    uint8_t sex = 0;                                         // sex
    uint8_t boss = 0;                                        // boss flag
    uint16_t mode = 0;                                       // optional trailing field of the spawn packets
    uint8_t state = 0;                                       // stance: 2 sitting, 0 standing
    char name[24] = {};                                      // display name, last byte always 0
    uint16_t x = 0;                                          // current cell
    uint16_t y = 0;                                          // current cell y
    uint8_t dir = 0;                                         // body facing 0..7
    uint8_t head_dir = 0;                                    // head direction
    uint8_t moving = 0;                                      // a walk is under way
    uint16_t from_x = 0;                                     // start cell of the current or last walk
    uint16_t from_y = 0;                                     // start cell y
    uint16_t to_x = 0;                                       // destination cell of the current or last walk
    uint16_t to_y = 0;                                       // destination cell y
    uint8_t facing = 0;                                      // facing drawn while idle
    std::chrono::steady_clock::time_point move_started_at{}; // start of the current walk
    WalkPath path;                                           // cells of the current walk
    uint8_t item_type = 0;                                   // ground items: item type
    uint8_t identified = 1;                                  // ground items: identified flag
    float item_offset_x = 0.0f;                              // ground items: position inside the cell
    float item_offset_y = 0.0f;                              // ground items: position inside the cell, y
    uint8_t drop_effect = 0;                                 // ground items: drop effect byte
    uint8_t item_falling = 0;                                // ground items: show the item falling
    uint16_t body_state = 0;                                 // body state (opt1)
    uint16_t health_state = 0;                               // health state (opt2)
    uint32_t option = 0;                                     // option bits
    uint32_t hit_until = 0;                                  // game loop: end of the hit flash, SDL ticks
    uint32_t died_at = 0;                                    // steady ms (32-bit) of death
    uint32_t death_anim_ms = 0;                              // game loop: length of the death animation
    uint32_t remove_at = 0;                                  // steady ms after which housekeeping erases it; 0 = never
    uint32_t attack_until = 0;                               // game loop: attack animation window, SDL ticks
    uint32_t attack_started = 0;                             // game loop: start of the attack animation, SDL ticks
    uint32_t attack_motion_ms = 0;                           // game loop: attack motion length
    uint32_t attack_target = 0;                              // game loop: entity being attacked
    uint32_t hurt_started = 0;                               // game loop: damage-motion window
    uint32_t hurt_until = 0;                                 // game loop: end of the damage motion, SDL ticks
    uint32_t skill_anim_started = 0;                         // game loop: skill animation window
    uint32_t skill_anim_until = 0;                           // game loop: end of the skill animation, SDL ticks
    uint16_t skill_anim_id = 0;                              // game loop: skill of that animation
    uint32_t appeared_at = 0;                                // steady ms when an appearing spawn was applied
    uint32_t vanish_at = 0;                                  // steady ms when a vanish began; 0 = not vanishing
    uint16_t quest_effect = 0xFFFF;                          // quest mark; 0xFFFF none
    uint8_t quest_effect_color = 0;                          // colour of that mark
    uint8_t npc_icon = 0;                                    // NPC icon
    uint16_t emotion = 0xFFFF;                               // last emotion id; 0xFFFF none
    uint32_t emotion_at = 0;                                 // steady ms of that emotion
    std::string chat_bubble;                                 // chat bubble text
    uint32_t chat_bubble_ms = 0;                             // time of that bubble
    std::vector<uint16_t> hat_effects;                       // active headgear effect ids
    uint16_t spirits = 0;                                    // spirit ball count
    uint16_t cast_skill = 0;                                 // skill being cast
    uint32_t cast_started_at = 0;                            // SDL tick of the cast start
    uint32_t cast_time_ms = 0;                               // cast time
    uint32_t cast_target = 0;                                // cast target id
    uint16_t cast_x = 0;                                     // cast target cell
    uint16_t cast_y = 0;                                     // cast target cell y
    uint8_t cast_element = 0;                                // element byte of the cast
    uint8_t casting = 0;                                     // cast bar shown
    std::vector<StatusIcon> statuses;                        // active status icons; the only field a respawn keeps
    Palette body_pal{};                                      // body palette
    uint8_t body_pal_set = 0;                                // body palette present
    Palette hair_pal{};                                      // hair palette
    uint8_t hair_pal_set = 0;                                // hair palette present
    bool operator==(const Entity&) const = default;
};
static_assert(sizeof(Entity::Palette) == 48, "a palette is 48 bytes on the wire and on disk");

// A place where an entity died; kept 2000 ms.
struct VanishMark {
    float x = 0.0f;  // cell x (fractional) where it died
    float y = 0.0f;  // cell y
    uint32_t at = 0; // steady ms (32-bit) of the death
    bool operator==(const VanishMark&) const = default;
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
    bool operator==(const CharEntry&) const = default;
};

// The player's own numbers. A new KeshNet and a return to the character server reset it whole.
struct PlayerStatus {
    uint32_t hp = 0;                            // HP
    uint32_t max_hp = 1;                        // maximum HP
    uint32_t sp = 0;                            // SP
    uint32_t max_sp = 1;                        // maximum SP
    uint16_t base_level = 1;                    // base level
    uint16_t job_level = 1;                     // job level
    uint32_t status_points = 0;                 // unspent status points
    uint16_t skill_points = 0;                  // unspent skill points
    uint32_t base_exp = 0;                      // base experience
    uint32_t job_exp = 0;                       // job experience
    uint32_t next_base_exp = 1;                 // base experience of the next level
    uint32_t next_job_exp = 1;                  // job experience of the next level
    int32_t zeny = 0;                           // money
    uint16_t stats[6] = {};                     // base STR, AGI, VIT, INT, DEX, LUK
    uint16_t stat_bonus[6] = {};                // bonus on each of the six
    int32_t atk = 0;                            // attack
    int32_t atk2 = 0;                           // attack bonus
    int32_t matk_min = 0;                       // lower magic attack
    int32_t matk_max = 0;                       // upper magic attack
    int32_t def = 0;                            // defence
    int32_t def2 = 0;                           // defence bonus
    int32_t mdef = 0;                           // magic defence
    int32_t mdef2 = 0;                          // magic defence bonus
    int32_t hit = 0;                            // hit rate
    int32_t flee = 0;                           // flee rate
    int32_t flee2 = 0;                          // perfect dodge
    int32_t crit = 0;                           // critical rate
    int32_t aspd = 0;                           // attack speed as sent
    uint32_t weight = 0;                        // carried weight
    uint32_t max_weight = 0;                    // weight limit
    uint8_t stat_costs[6] = {2, 2, 2, 2, 2, 2}; // status points to raise each of the six
    uint16_t attack_range = 0;                  // own attack range, cells
    uint16_t cart_count = 0;                    // cart item count
    uint16_t cart_limit = 0;                    // cart item limit
    uint32_t cart_weight = 0;                   // cart weight
    uint32_t cart_max_weight = 0;               // cart weight limit
    ExtStatus ext_status;                       // the extended status block; zeros until one arrives
    bool ext_status_valid = false;              // an extended status block has arrived
    bool operator==(const PlayerStatus&) const = default;
};

// One skill the own character knows, as the server lists it.
struct SkillEntry {
    static constexpr uint32_t TARGET_GROUND = 2; // bit of target_type: aimed at a ground cell
    uint16_t skill_id = 0;                       // skill id
    int16_t level = 0;                           // current level
    uint16_t sp_cost = 0;                        // SP cost at that level
    uint16_t range = 0;                          // range, cells
    char name[24] = {};                          // internal skill name, last byte always 0
    uint8_t upgradable = 0;                      // 1 when a skill point can still be spent on it
    uint32_t target_type = 0;                    // how the skill is aimed, as sent (TARGET_GROUND bit)
    bool operator==(const SkillEntry&) const = default;
};

// One running skill cooldown; the game loop removes it once it has run out.
struct SkillCooldown {
    uint16_t skill_id = 0;    // skill id; at most one entry per id
    uint32_t started_at = 0;  // SDL tick when the cooldown packet arrived
    uint32_t duration_ms = 0; // length, ms
    bool operator==(const SkillCooldown&) const = default;
};

// A lasting ground unit of a skill, keyed by its unit id in KeshNet::skills_.units.
struct SkillUnit {
    uint32_t id = 0;        // unit id (the map key)
    uint32_t owner_id = 0;  // game id of the caster
    uint32_t unit_type = 0; // which ground effect it is (the server's numbering)
    int16_t x = 0;          // cell
    int16_t y = 0;          // cell y
    uint8_t radius = 0;     // area radius, cells
    uint8_t visible = 1;    // shown
    uint8_t level = 0;      // skill level
    bool operator==(const SkillUnit&) const = default;
};

// A skill cast on a ground cell; the game loop plays its effect there.
struct GroundSkillEvent {
    uint16_t skill_id = 0;  // skill id
    uint32_t source_id = 0; // caster's game id
    int16_t x = 0;          // target cell
    int16_t y = 0;          // target cell y
    bool operator==(const GroundSkillEvent&) const = default;
};

// An effect the server asks to play on an entity.
struct EffectRequest {
    uint32_t target_id = 0; // game id of the entity
    uint32_t effect_id = 0; // effect id (the server's numbering)
    bool operator==(const EffectRequest&) const = default;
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
    bool operator==(const ChatEntry&) const = default;

    // The light grey of a public line; a public line that names a channel carries it.
    static constexpr uint32_t PUBLIC_COLOR = 0xE0E0E0;
};

// One person in the chat room the player is in.
struct ChatRoomMember {
    std::string name;  // character name, trailing NUL bytes of the wire field removed
    uint32_t role = 1; // 0 owner, 1 ordinary member
    bool operator==(const ChatRoomMember&) const = default;
};

// The chat room the player is in; a default value means "not in a room".
struct ChatRoomState {
    static constexpr size_t LINES_MAX = 500; // the room log keeps the newest 500 lines
    bool in_room = false;                    // the player is in a room; the rest describes it
    uint32_t room_id = 0;                    // room id; stays 0 for a room the player created
    uint32_t owner_id = 0;                   // game id of the owner; 0 unknown
    std::string title;                       // room title
    uint16_t limit = 20;                     // member limit
    bool is_public = true;                   // the room needs no password
    bool is_owner = false;                   // the player owns the room
    std::vector<ChatRoomMember> members;     // as the server listed them, then later arrivals
    std::vector<std::string> lines;          // the room's log, oldest first, at most LINES_MAX
    bool operator==(const ChatRoomState&) const = default;
};

// The sign of a chat room announced on the current map, keyed by its owner's game id.
struct ChatRoomInfo {
    uint32_t room_id = 0;  // room id
    uint32_t owner_id = 0; // game id of the owner (the key it was first stored under)
    std::string title;     // room title
    uint16_t limit = 0;    // member limit
    uint16_t users = 0;    // members present
    bool is_public = true; // the server's type byte: 1 public, 0 needs a password
    bool operator==(const ChatRoomInfo&) const = default;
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
    bool operator==(const PartyMember&) const = default;
};

// One entry of the friend list; a friend is found by both ids together.
struct FriendEntry {
    uint32_t account_id = 0; // account id
    uint32_t char_id = 0;    // character id
    char name[24] = {};      // character name, last byte always 0
    bool online = true;      // logged in
    bool operator==(const FriendEntry&) const = default;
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
    bool operator==(const GuildMember&) const = default;
};

// The player's guild record; a default value means "no guild data".
struct GuildInfo {
    static constexpr size_t POSITIONS = 20;  // position ids 0..19 have a title
    bool in_guild = false;                   // guild data has arrived
    uint32_t id = 0;                         // guild id
    uint32_t level = 0;                      // guild level
    uint32_t online_members = 0;             // members online, as the server counts them
    uint32_t max_members = 0;                // member capacity
    uint32_t average_level = 0;              // average member level
    uint32_t exp = 0;                        // guild experience
    uint32_t next_exp = 0;                   // experience for the next level; 0 = not shown
    uint32_t emblem_id = 0;                  // emblem version
    char name[24] = {};                      // guild name, last byte always 0
    char master[24] = {};                    // guild master's name, last byte always 0
    char notice_subject[60] = {};            // notice subject, last byte always 0
    char notice_body[120] = {};              // notice text, last byte always 0
    bool is_master = false;                  // the player is the guild master
    uint32_t mode = 0;                       // rights value of the own position, as sent
    std::vector<GuildMember> members;        // the member list in the server's order
    char position_names[POSITIONS][28] = {}; // title of each position id, NUL-terminated

    // The title of a position id; an empty text for an id the server gave no slot for.
    const char* position_title(uint32_t position) const { return position < POSITIONS ? position_names[position] : ""; }
    bool operator==(const GuildInfo&) const = default;
};

// ---------------------------------------------------------------------------------------------
// World cues, NPC dialog and shops, quests
// ---------------------------------------------------------------------------------------------

// A sound the game loop plays once: music from the music folder, a sound from the sound folder.
struct SoundRequest {
    std::string file;       // file name as the server sent it (at most 24 characters); checked safe
    uint32_t source_id = 0; // game id of the object making the sound; 0 for music
    bool is_bgm = false;    // true for music, false for a sound effect
    bool operator==(const SoundRequest&) const = default;
};

// A minimap mark as the server sent it; the mark type tells the game loop what to do with it.
struct ViewpointMark {
    uint32_t npc_id = 0;    // NPC the mark belongs to
    uint32_t mark_type = 0; // what to do with the mark
    uint32_t x = 0;         // cell x
    uint32_t y = 0;         // cell y
    uint8_t mark_id = 0;    // mark id
    uint32_t color = 0;     // colour as sent
    bool operator==(const ViewpointMark&) const = default;
};

// The one open NPC conversation. Reset by assigning a default value (or one of the partial
// resets of the dialog code).
struct NpcDialog {
    uint8_t open = 0;              // 1 while a conversation is shown
    uint32_t npc_id = 0;           // game id of the NPC talking
    std::string npc_name;          // the NPC's display name: its entity name up to the first "#"
    std::string text;              // dialog text shown, lines separated by "\n"
    uint8_t wait_next = 0;         // the server offered a next button
    uint8_t close_button = 0;      // the server offered a close button
    std::vector<std::string> menu; // menu options offered, in order
    std::string cutin_image;       // name of the cut-in picture; checked safe
    uint8_t cutin_type = 255;      // placement of the cut-in as sent; 255 none
    uint8_t stylist_open = 0;      // the stylist window is requested ("#stylist" cut-in)
    uint8_t input_kind = 0;        // prompt awaited: 0 none, 1 a number, 2 a text
    bool operator==(const NpcDialog&) const = default;
};

// One item an NPC shop sells.
struct ShopBuyItem {
    uint16_t item_id = 0;        // item id
    uint32_t price = 0;          // price
    uint32_t discount_price = 0; // price after the player's discount
    uint8_t type = 0;            // item type
    bool operator==(const ShopBuyItem&) const = default;
};

// One inventory item an NPC shop buys.
struct ShopSellItem {
    int16_t index = 0;             // inventory index
    uint32_t price = 0;            // price
    uint32_t overcharge_price = 0; // price after the player's overcharge
    bool operator==(const ShopSellItem&) const = default;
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
    bool operator==(const QuestObjective&) const = default;
};

// One quest of the player.
struct QuestEntry {
    uint32_t quest_id = 0;                  // quest id; the title comes from the quest database
    uint8_t active = 0;                     // 1 when the quest is active
    uint32_t started_at = 0;                // start, seconds since 1970
    uint32_t expires_at = 0;                // expiry, seconds since 1970; 0 none
    std::vector<QuestObjective> objectives; // hunting objectives in server order
    bool operator==(const QuestEntry&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Combat events and guild emblems
// ---------------------------------------------------------------------------------------------

// One queued combat event; the game loop drains the queue once per frame (also reachable as
// KeshNet::CombatEvent).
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
    bool operator==(const CombatEvent&) const = default;
};

// A guild emblem exactly as the server sent it (a zlib stream of a BMP file; untrusted). Also
// reachable as KeshNet::GuildEmblem.
struct GuildEmblem {
    uint32_t guild_id = 0;     // guild it belongs to (its key in KeshNet::guild_emblems_)
    uint32_t emblem_id = 0;    // emblem version sent with it
    std::vector<uint8_t> data; // compressed image bytes as received; may be empty
    bool operator==(const GuildEmblem&) const = default;
};

// The target of a navigation request of the server (also reachable as KeshNet::NavTarget).
struct NavTarget {
    uint16_t x = 0;          // target cell
    uint16_t y = 0;          // target cell y
    uint16_t monster_id = 0; // monster sought, 0 none
    uint8_t type = 0;        // navigation type
    uint8_t flag = 0;        // navigation flag
    bool operator==(const NavTarget&) const = default;
};

// =============================================================================================
// Topic records a return to character select keeps
// =============================================================================================

// The account session the login server granted. Valid from the login accept on.
struct AccountSession {
    uint32_t account_id = 0; // account id
    uint32_t login_id1 = 0;  // session key 1
    uint32_t login_id2 = 0;  // session key 2
    uint8_t sex = 0;         // account sex; replaced by the chosen character's when it names one
    bool operator==(const AccountSession&) const = default;
};

// What the player chose on the creation screen for a new character: the settings that wait
// under its name once the server has created it.
struct NewCharSettings {
    std::array<int32_t, 6> stat_plan{};      // STR..LUK targets
    std::optional<Entity::Palette> body_pal; // body palette; none when the screen had no channels
    std::optional<Entity::Palette> hair_pal; // hair palette; likewise
    bool operator==(const NewCharSettings&) const = default;
};

// The character-select screen: the account's characters and the outcome of its requests.
struct CharSelectState {
    std::vector<CharEntry> chars;                // the account's characters in server order; replaced by each list
    std::string notice;                          // message for character select; the game loop shows and clears it
    int create_result = 0;                       // last create request: 0 none, 1 sent, 2 created, 3 refused
    uint8_t create_error = 0;                    // refusal code of the last create request (create_result 3)
    uint32_t delete_char_id = 0;                 // character of the pending delete request; 0 none
    int16_t move_from_slot = -1;                 // pending slot move: source slot; -1 none
    int16_t move_to_slot = -1;                   // pending slot move: target slot; -1 none
    std::vector<uint32_t> palette_updated_chars; // character ids whose palette arrived here, each
                                                 // once, at most 64; the game loop takes it whole
    // The create request in flight: its name as sent, and what the player chose for the
    // character (stashed under the name when the server creates it, dropped when it refuses).
    std::string create_name;
    std::optional<NewCharSettings> create_settings;
    bool operator==(const CharSelectState&) const = default;
};

// Settings waiting, per character name, to be applied once that character is in game.
struct PendingSettings {
    std::unordered_map<std::string, std::array<int32_t, 6>> stat_plans; // STR..LUK targets by name
    std::unordered_map<std::string, Entity::Palette> body_pals;         // by name; mirrored on disk
    std::unordered_map<std::string, Entity::Palette> hair_pals;         // by name; memory only
    std::chrono::steady_clock::time_point stat_plan_next_at{};          // earliest time of the next
                                                                        // automatic stat raise (clock_)
    bool operator==(const PendingSettings&) const = default;
};

// The server's auto-cast request; the game loop copies the values and clears `pending`.
struct AutorunRequest {
    uint16_t skill_id = 0; // skill to cast
    uint16_t level = 0;    // its level
    bool pending = false;  // a request arrived and was not taken yet
    bool operator==(const AutorunRequest&) const = default;
};

// Time of day and weather as the server set them; they outlast a return to character select.
struct Environment {
    bool time_valid = false;                            // `hour` came from the server; the game loop clears it
    float hour = 10.0f;                                 // server time of day, hours 0..24
    bool weather_active = false;                        // weather set by the server; the game loop clears it
    uint8_t weather_type = 0;                           // weather kind as sent
    float weather_params[4] = {0.5f, 0.8f, 0.3f, 0.0f}; // intensity 0..1, wind x and y (cells per
                                                        // second as sent / 100), fog 0..1
    bool operator==(const Environment&) const = default;
};

// =============================================================================================
// Topic records a return to character select resets (each assigned a fresh value)
// =============================================================================================

// The chosen character: who it is, its look and the map it is on.
struct OwnCharacter {
    uint32_t char_id = 0;       // chosen character id; 0 before a choice (set by the map hand-over)
    uint32_t entity_id = 0;     // own game id on the map server; 0 until the session id arrives
    uint16_t job = 0;           // class
    uint16_t hair_style = 0;    // hair style
    uint16_t hair_color = 0;    // hair colour
    uint16_t head_bottom = 0;   // lower headgear look
    uint16_t head_top = 0;      // upper headgear look
    uint16_t head_mid = 0;      // middle headgear look
    uint32_t weapon = 0;        // weapon look
    uint32_t shield = 0;        // shield look
    uint16_t robe = 0;          // garment look
    char name[24] = {};         // character name, last byte always 0; set by the choice
    std::string map_name;       // current map name without extension; a plain, checked name
    Entity::Palette body_pal{}; // own body palette; valid when body_pal_set
    bool body_pal_set = false;  // own body palette present
    Entity::Palette hair_pal{}; // own hair palette; valid when hair_pal_set
    bool hair_pal_set = false;  // own hair palette present
    bool operator==(const OwnCharacter&) const = default;
};

// Own position and walk. The server side sets the cells; the game loop drives the walk between
// server messages.
struct OwnWalk {
    uint16_t pos_x = 0;                                 // own cell
    uint16_t pos_y = 0;                                 // own cell y
    bool walking = false;                               // an own walk is under way
    uint16_t from_x = 0;                                // start cell of the current own walk
    uint16_t from_y = 0;                                // start cell y
    uint16_t to_x = 0;                                  // destination cell of the current own walk
    uint16_t to_y = 0;                                  // destination cell y
    float visual_pos[2] = {0.0f, 0.0f};                 // own drawn position, cells
    uint8_t body_dir = 0;                               // own body facing 0..7
    uint8_t head_dir = 0;                               // own head direction
    float speed_ms = 150.0f;                            // own time per cell, ms
    std::chrono::steady_clock::time_point started_at{}; // start of the last own walk (clock_)
    WalkPath path;                                      // own walk path
    bool request_pending = false;                       // an own walk request waits for its acknowledgement
    bool operator==(const OwnWalk&) const = default;
};

// OwnState::stats_reported once the server has reported all six base stats.
inline constexpr uint8_t ALL_STATS_REPORTED = 0x3F;

// Own state bits, stance, emotion, cast and the requests in flight that belong to them.
struct OwnState {
    uint16_t body_state = 0;                   // body state (opt1)
    uint16_t health_state = 0;                 // health state (opt2)
    uint32_t option = 0;                       // option bits
    bool sitting = false;                      // sitting
    int16_t emotion = -1;                      // last emotion id; -1 none
    uint32_t emotion_time = 0;                 // steady ms (32-bit) of that emotion
    bool casting = false;                      // cast bar shown; the game loop clears it when it has run out
    uint16_t cast_skill_id = 0;                // skill being cast; valid while casting
    uint32_t cast_started_at = 0;              // SDL tick of the cast start
    uint32_t cast_time_ms = 0;                 // cast time, ms
    uint32_t cast_target_id = 0;               // cast target game id
    uint32_t cast_target_xy = 0;               // cast target cell, x in the low and y in the high 16 bits
    uint8_t cast_element = 0;                  // element byte of the cast
    uint32_t attack_target = 0;                // target of the last attack request; 0 none
    std::array<int32_t, 6> active_stat_plan{}; // automatic raises sent and not yet confirmed
    uint8_t stats_reported = 0;                // bit i: this session's server reported base stat i (STR..LUK);
                                               // ALL_STATS_REPORTED once all six are known
    bool operator==(const OwnState&) const = default;
};

// Own guild and party membership as the own-character packets name it; choosing a character
// resets it too.
struct OwnAffiliation {
    uint32_t guild_id = 0;        // own guild id; 0 none
    uint32_t guild_emblem_id = 0; // own guild emblem version
    char guild_name[24] = {};     // own guild name, last byte always 0
    char party_name[24] = {};     // own party name, last byte always 0
    char guild_position[24] = {}; // own guild position title, last byte always 0
    bool operator==(const OwnAffiliation&) const = default;
};

// Inventory and what hangs on it.
struct InventoryState {
    std::vector<InventoryItem> items;   // the inventory, in arrival order
    std::vector<int16_t> identify_list; // inventory indices the server offers for identification
    bool operator==(const InventoryState&) const = default;
};

// The storage window and its items.
struct StorageState {
    bool open = false;                // storage window open
    uint16_t count = 0;               // items in storage, as the server counts them
    uint16_t limit = 0;               // storage capacity
    std::vector<InventoryItem> items; // stored items, in arrival order; empty while closed
    bool operator==(const StorageState&) const = default;
};

// Own skills, their cooldowns and delay, and the ground units of skills on the map.
struct SkillState {
    std::vector<SkillEntry> list;                  // own skill list, in server order
    std::unordered_map<uint32_t, SkillUnit> units; // ground skill units on the map by unit id
    std::vector<SkillCooldown> cooldowns;          // running cooldowns, one per skill id
    uint32_t delay_ms = 0;                         // length of the own skill delay, ms
    uint32_t delay_started_at = 0;                 // start of the own skill delay, SDL tick
    bool operator==(const SkillState&) const = default;
};

// The world objects in view and the recent deaths.
struct WorldObjects {
    std::unordered_map<uint32_t, Entity> entities; // every visible world object by game id
    std::vector<VanishMark> recent_vanish;         // places of recent deaths, kept 2000 ms
    bool operator==(const WorldObjects&) const = default;
};

// The NPC conversation and the NPC requests in flight.
struct NpcState {
    NpcDialog dialog;            // the open conversation; dialog.open == 0 when none
    bool awaiting_reply = false; // an NPC request is on its way
    uint32_t last_clicked = 0;   // NPC remembered by the last click; 0 none
    bool operator==(const NpcState&) const = default;
};

// An NPC shop: the buy/sell choice, both lists and the results of the last deals.
struct ShopState {
    bool open = false;                   // the buy/sell choice of a shop NPC is open
    bool buy_ready = false;              // buy list received
    bool sell_ready = false;             // sell list received
    uint32_t npc_id = 0;                 // NPC of the open shop
    std::vector<ShopBuyItem> buy_list;   // items the NPC sells, in server order
    std::vector<ShopSellItem> sell_list; // items the player can sell, in server order
    uint8_t buy_result = 0;              // result of the last buy; valid when buy_result_new
    uint8_t sell_result = 0;             // result of the last sell; valid when sell_result_new
    bool buy_result_new = false;         // a new buy result waits; the shop window clears it
    bool sell_result_new = false;        // a new sell result waits; the shop window clears it
    bool operator==(const ShopState&) const = default;
};

// The player's party and a pending invitation.
struct PartyState {
    bool in_party = false;            // the player is in a party
    char list_name[24] = {};          // party name from the member list, last byte always 0
    std::vector<PartyMember> members; // party members in the server's order
    uint32_t options = 0;             // party settings as sent
    bool invite_pending = false;      // an invitation waits for an answer
    uint32_t invite_id = 0;           // inviting party; valid while invite_pending
    char invite_name[24] = {};        // inviting party's name, last byte always 0
    bool operator==(const PartyState&) const = default;
};

// The friend list and a pending friend request.
struct FriendsState {
    std::vector<FriendEntry> list; // friend list, one entry per pair of ids
    bool request_pending = false;  // a friend request waits for an answer
    uint32_t request_account = 0;  // requester's account; valid while request_pending
    uint32_t request_char = 0;     // requester's character
    char request_name[24] = {};    // requester's name, last byte always 0
    bool operator==(const FriendsState&) const = default;
};

// The chat log and the capture of the server's command list.
struct ChatState {
    std::vector<ChatEntry> log;                  // the chat log, oldest first, at most KeshNet::CHAT_LOG_MAX
    bool capture_commands = false;               // capture the next server listing as the command list
    bool commands_captured = false;              // command-list capture state
    std::vector<std::string> available_commands; // captured server commands, at most 1024
    bool operator==(const ChatState&) const = default;
};

// Chat rooms: the one the player is in, the one being created and the signs on the map.
struct ChatRooms {
    ChatRoomState current;                            // the room the player is in; in_room false when none
    std::string pending_title;                        // title of the room being created
    uint16_t pending_limit = 20;                      // member limit of the room being created
    bool pending_public = true;                       // public flag of the room being created
    std::unordered_map<uint32_t, ChatRoomInfo> signs; // room signs on the current map by owner id
    bool operator==(const ChatRooms&) const = default;
};

// Server-driven cues of the map and the queues the game loop takes each frame.
struct WorldCues {
    bool nav_active = false;                           // a navigation request arrived; the game loop clears it
    char nav_map[17] = {};                             // navigation target map without extension, NUL-terminated
    NavTarget nav_target;                              // navigation target cell and flags
    std::vector<EffectRequest> effect_requests;        // effects to play; taken each frame
    std::vector<SoundRequest> sound_requests;          // sounds and music to play; taken each frame
    std::vector<ViewpointMark> viewpoint_marks;        // minimap marks; taken each frame
    std::vector<GroundSkillEvent> ground_skill_events; // ground skills to play; taken each frame
    bool progress_active = false;                      // the server's progress bar is shown
    uint32_t progress_color = 0;                       // progress bar colour as sent
    uint32_t progress_duration_ms = 0;                 // progress bar duration, ms
    uint32_t progress_start_ms = 0;                    // SDL tick when the progress bar arrived
    bool showdigit_active = false;                     // digit display shown
    uint8_t showdigit_type = 0;                        // digit display kind
    int32_t showdigit_value = 0;                       // digit display value
    uint32_t showdigit_at = 0;                         // steady ms (32-bit) when it arrived
    bool camera_info_set = false;                      // camera set by the server
    float camera_info[3] = {0.0f, 0.0f, 0.0f};         // server camera: distance, rotation, latitude
    bool operator==(const WorldCues&) const = default;
};

// The visit to the map server: tick, acknowledgements, one-shot flags, combat events and the
// emblems asked for.
struct MapSession {
    uint16_t stuck_packet_id = 0;           // unknown map packet id seen with only its id bytes; 0 none
    int64_t server_tick_offset = 0;         // local steady ms minus the server tick; valid with server_tick_valid
    bool server_tick_valid = false;         // a server tick has arrived
    uint32_t ping_ms = 0;                   // round trip of the last tick request, ms
    bool restart_ack = false;               // the server acknowledged a return to character select
    bool disconnect_ack = false;            // the server acknowledged a quit request
    bool restart_refused = false;           // the server refused to let the player leave the map
                                            // (0x018B result 1, its answer to a refused return to
                                            // character select); the game loop clears it
    bool pending_map_change = false;        // one-shot: the server moved the player to another map
    bool pickup_success = false;            // one-shot: an item was added to the inventory
    std::vector<CombatEvent> combat_events; // combat events queued for the game loop
    std::unordered_set<uint32_t> emblems_requested; // guild ids whose emblem was requested
    bool operator==(const MapSession&) const = default;
};
