#pragma once

// KeshNet: the game client's connection to the login, character and map servers (plain TCP or
// WebSocket frames through a gateway) and, at the same time, the whole session and world state
// that the game loop and the windows read after each poll.
//
// Everything runs on the main thread. KeshNet never calls back into the game: readers take its
// public topic records directly (through a const KeshNet& where they only read), take one-shot
// flags through the consume_* calls and the combat events through drain_combat_events, and
// reach the servers only through the request calls (send_*, npc_*, request_*).
//
// Layout of this header (extend each section in place):
//   1. Session control.
//   2. The state the rest of the client reads: one record per topic (net/kesh_net_types.h),
//      first the topics a return to character select keeps, then those it resets.
//   3. Requests by topic; byte helpers.
//   4. Private: transport, connection and the phase processors.
// The implementation is split by topic: kesh_net.cpp (construction, transport, error path,
// poll and the state machine), kesh_net_login.cpp (login and character phases),
// kesh_net_pending.cpp (per-character pending settings), kesh_net_chat_log.cpp,
// kesh_net_combat_events.cpp; walk paths are in walk_path.h.

#include "net/kesh_net_types.h"
#include "platform/net_socket.h"

#include <array>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class WebSocket;
struct Altitude;

class KeshNet {
  public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // A palette waiting to be applied (48 bytes, as Entity::Palette).
    using PendingPal = Entity::Palette;
    // Records of net/kesh_net_types.h also reachable under the class.
    using CombatEvent = ::CombatEvent;
    using GuildEmblem = ::GuildEmblem;
    using NavTarget = ::NavTarget;

    // Status ids of STR..LUK as the server knows them.
    static constexpr uint16_t SP_IDS[6] = {13, 14, 15, 16, 17, 18};

    KeshNet();
    ~KeshNet();
    KeshNet(const KeshNet&) = delete;
    KeshNet& operator=(const KeshNet&) = delete;

    // -----------------------------------------------------------------------------------------
    // 1. Session control
    // -----------------------------------------------------------------------------------------

    // Stores the credentials, moves to LOGIN_CONNECTING and starts the connect. false (and
    // NET_ERROR) when the connect failed at once.
    bool connect_login(const std::string& host, uint16_t port, const std::string& username, const std::string& password,
                       uint32_t client_version);
    // The per-frame step; true when the connection state changed during the call.
    bool poll();
    // Back to the character server with the same account session; every topic of the character
    // session is reset to its fresh value.
    void reconnect_to_charserver();
    bool consume_pending_map_change();
    bool consume_pickup_success();
    // The game loop has loaded the map a warp announced: acknowledge it now.
    void notify_renderer_ready_for_map();
    // Map-loaded acknowledgement, own-name request and guild information request.
    void send_map_loaded();

    int state() const { return state_; }                          // NetState
    const std::string& error_text() const { return error_text_; } // text of the last error (NET_ERROR)

    // -----------------------------------------------------------------------------------------
    // 2. State read by the rest of the client, one record per topic
    // -----------------------------------------------------------------------------------------

    // Topics a return to character select keeps
    AccountSession account_;      // account id, session keys and sex; valid after the login accept
    CharSelectState char_select_; // the character list and the outcome of its requests
    PendingSettings pending_;     // stat plans and palettes waiting per character name
    AutorunRequest autorun_;      // the server's auto-cast request
    Environment environment_;     // server time of day and weather
    std::unordered_map<uint32_t, GuildEmblem> guild_emblems_; // newest emblem per guild id; kept
                                                              // for the object's life

    // Topics a return to character select resets (reset_character_session_ assigns each a fresh
    // value; kesh_net_state_test compares them with a fresh object)
    OwnCharacter character_;          // the chosen character: ids, look, name, map, own palettes
    OwnWalk walk_;                    // own position and walk
    OwnState own_;                    // own state bits, stance, emotion, cast, attack target
    OwnAffiliation affiliation_;      // own guild and party names and ids
    PlayerStatus status_;             // own numbers
    InventoryState inventory_;        // inventory and identify list
    std::vector<InventoryItem> cart_; // cart items, in arrival order
    StorageState storage_;            // storage window and items
    SkillState skills_;               // skill list, cooldowns, delay and ground units
    WorldObjects world_;              // entities in view and recent deaths
    NpcState npc_;                    // NPC dialog and requests in flight
    ShopState shop_;                  // NPC shop lists and results
    PartyState party_;                // party and invitation
    FriendsState friends_;            // friend list and request
    GuildInfo guild_;                 // the guild record; also reset whole when a character is chosen
    ChatState chat_;                  // chat log and command capture
    ChatRooms chat_rooms_;            // own chat room, the one being created, room signs
    std::vector<QuestEntry> quests_;  // quest list, in server order
    WorldCues cues_;                  // navigation, queues, progress bar, digits, camera
    MapSession map_;                  // tick, acknowledgements, one-shot flags, combat events

    // Set by the game loop
    const Altitude* altitude_ = nullptr; // walk grid of the loaded map (not owned); set after each map load
    uint32_t (*sdl_ticks_)() = nullptr;  // SDL tick source; null: clock_ in ms
    std::string ws_url_;                 // WebSocket gateway URL; set before connect_login
    bool use_websocket_ = false;         // connect through the gateway; set before connect_login

    // Settings of this object (defaults for the game; tests shorten or redirect them)
    TimePoint (*clock_)() = &Clock::now;                         // time source of every time-out and timer
    int send_timeout_ms_ = 10000;                                // longest wait for a peer that stops reading, ms
    int ws_connect_timeout_ms_ = 10000;                          // WebSocket handshake limit, ms
    std::string ws_ca_file_;                                     // wss:// trust file; empty = the system's store
    std::string pending_palettes_path_ = "pending_palettes.dat"; // file of pending body palettes
    // Starts a TCP connect to an address (fuzz targets put one here that opens nothing).
    platform::SocketHandle (*connect_ipv4_)(uint32_t, uint16_t, std::string*) = &platform::tcp_connect_ipv4;

    // -----------------------------------------------------------------------------------------
    // Character-server requests (called on the character-select screen)
    // -----------------------------------------------------------------------------------------

    void select_char(uint8_t slot);
    // `settings` wait with the request: they are stashed under the name only when the server
    // creates the character (a refused name may be one of the account's own characters).
    void send_create_char(const std::string& name, uint8_t slot, uint16_t hair_color, uint16_t hair_style, uint16_t job,
                          uint8_t sex, std::optional<NewCharSettings> settings = std::nullopt);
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

    void send_stat_up(uint16_t status_id);

    void send_attack(uint32_t target, bool continuous);
    bool weapon_needs_ammo() const; // the own weapon look shoots ammunition
    bool has_ammo_equipped() const; // some inventory item is worn at the ammunition position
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

    void send_create_chatroom(const std::string& title, const std::string& password, uint16_t limit, uint8_t is_public);
    void send_join_chatroom(uint32_t room_id, const std::string& password);
    void send_change_chatroom(const std::string& title, const std::string& password, uint16_t limit, uint8_t is_public);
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
    // Byte helpers and names from the server
    // -----------------------------------------------------------------------------------------

    static uint16_t ru16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
    static uint32_t ru32(const uint8_t* p)
    {
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
               (static_cast<uint32_t>(p[3]) << 24);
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
    // Connection (private: the rest of the client reads state() and error_text() and sends
    // through the requests above)
    // -----------------------------------------------------------------------------------------

    platform::SocketHandle sock_ = platform::INVALID_SOCKET_HANDLE; // TCP socket; -1 when none
    int state_ = IDLE;                                              // NetState
    std::string error_text_;                                        // text of the last error
    std::vector<uint8_t> recv_buf_;                                 // received bytes not yet consumed
    std::unique_ptr<WebSocket> ws_handle_;                          // the WebSocket connection; null when none
    std::string username_;                                          // login name
    std::string password_;             // login password; wiped once the login request is out
    uint32_t client_version_ = 55;     // protocol version of the login request
    uint32_t char_ip_ = 0;             // character server IPv4 address, network order
    uint16_t char_port_ = 0;           // character server port
    uint32_t map_ip_ = 0;              // map server IPv4 address, network order
    uint16_t map_port_ = 0;            // map server port
    TimePoint connect_started_at_{};   // start of the current connect
    TimePoint keepalive_sent_at_{};    // when the last keep-alive was sent
    TimePoint tick_sent_at_{};         // when the last tick request was sent
    TimePoint walk_sent_at_{};         // when the last own walk request was sent
    bool loop_stop_ = false;           // a handler ended this call's packet loop
    std::bitset<0x10000> handled_ids_; // packet ids handled so far, each logged once (note_handled_)
    std::unordered_set<uint32_t>
        unknown_named_ids_; // game ids named by 0x0A30 while not in the entity map, logged once each
    // Bytes the client holds that do not make a whole packet yet: the packet at the front of
    // recv_buf_ that lacks bytes or, through the gateway, a frame under way. How long the client
    // has polled for the rest since a byte last came and since the packet first waited (each gap
    // between two polls counts at most INCOMPLETE_GAP_LIMIT, so a loop that was busy elsewhere, a
    // map load, counts little), when it last looked (zero: nothing waits) and the bytes held then.
    // A new connection starts it afresh (close_socket).
    struct IncompleteWatch {
        std::chrono::milliseconds since_byte{0};
        std::chrono::milliseconds since_first{0};
        TimePoint checked_at{};
        size_t held = 0;
    };
    IncompleteWatch incomplete_;

    // -----------------------------------------------------------------------------------------
    // Transport (every request goes through send_raw)
    // -----------------------------------------------------------------------------------------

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

    // One parameter update of the server (0x00B0, 0x00B1), with the weight warnings.
    void apply_par_change(uint16_t param, int32_t value);

    // -----------------------------------------------------------------------------------------
    // Phase processors (run by poll) and internal steps
    // -----------------------------------------------------------------------------------------

    void process_login();
    void process_char();
    void process_map();
    // After a character- or map-phase loop (waiting: it stopped for want of bytes, with the
    // front packet's whole length when its header told it, else 0; taken: it consumed a packet):
    // ends the session as a loss of framing when the bytes held short of a whole packet (or,
    // through the gateway, of a whole frame) got no new byte for 30 s of polling, or are still
    // short 120 s after the packet first waited, however slowly bytes come.
    void watch_incomplete_packet_(bool waiting, size_t length, bool taken);
    void receive_();                 // one poll's worth of bytes into recv_buf_
    void send_entry_packet_();       // the entry packet of the phase just connected
    void auto_apply_pending_();      // stat plan and pending palettes, in game
    void reset_character_session_(); // everything reconnect_to_charserver resets
    void consume_(size_t n);         // removes n bytes from the front of recv_buf_
    void note_palette_update_(uint32_t char_id);
    void wipe_password_();
    TimePoint now_() const { return clock_(); }

    // -----------------------------------------------------------------------------------------
    // Packet handler tables (character and map phases)
    // -----------------------------------------------------------------------------------------
    // Each phase finds the handler of a packet in a table of {id, length, handler}. The
    // character phase has one table (kesh_net_login.cpp); in the map phase each topic file
    // (kesh_net_<topic>.cpp) lists the packets it handles in a table returned by its
    // *_handlers_() function, and the framing in kesh_net_map.cpp gathers every table once and
    // looks a packet's id up there before the protocol's length table. The loop checks the
    // packet's length against the entry's fixed part (a shorter one ends the session) and calls
    // the handler with the whole packet (p[0..len), len >= min_len, id and length included); a
    // handler that sets loop_stop_ ends the loop after its packet, so the game loop sees the
    // change first.
    using PacketHandlerFn = void (KeshNet::*)(const uint8_t* p, size_t len);
    // A packet is variable-length when its entry says so or (map phase) when the protocol's
    // length table marks its id variable (0); the length of every other handled packet is min_len.
    struct PacketHandler {
        uint16_t id;             // packet id
        uint16_t min_len;        // fixed part in bytes, the id (and length field) included
        PacketHandlerFn fn;      // the handler
        bool variable = false;   // length at +2 although the length table does not say so
        uint16_t max_len = 0;    // variable packets: a declared length below 4 or above this is a
                                 // broken stream, handed to the handler with the header alone
                                 // (4 bytes) as soon as it is in; 0 = no bound
        bool drop_short = false; // variable packets: a declared length of 3 or less is dropped
                                 // by taking its 4 header bytes (the handler never runs) in
                                 // place of ending the session
    };
    struct PacketHandlerTable {
        const PacketHandler* entries;
        size_t count;
    };
    void note_handled_(uint16_t id);               // logs "[KeshNet] first handled 0xNNNN" once per id
    static PacketHandlerTable session_handlers_(); // kesh_net_map.cpp: accept, tick, warps
    static PacketHandlerTable entity_handlers_();  // kesh_net_entities.cpp: spawn, move, vanish, names, looks
    static PacketHandlerTable status_handlers_();  // kesh_net_status.cpp: parameters, status icons, ext status
    static PacketHandlerTable item_handlers_();    // kesh_net_items.cpp: inventory, equipment, ground items
    static PacketHandlerTable combat_handlers_();  // kesh_net_combat.cpp: actions, skill effects
    static PacketHandlerTable skill_handlers_();   // kesh_net_skills.cpp: skill list, cooldowns, auto-cast
    static PacketHandlerTable world_handlers_();   // kesh_net_world.cpp: weather, camera, music, marks
    static PacketHandlerTable storage_handlers_(); // kesh_net_storage.cpp: cart and storage
    static PacketHandlerTable npc_handlers_();     // kesh_net_npc.cpp: dialogs, shops, cut-ins, stylist
    static PacketHandlerTable quest_handlers_();   // kesh_net_quests.cpp: quest list and objectives
    static PacketHandlerTable chat_handlers_();    // kesh_net_chat.cpp: chat messages and chat rooms
    static PacketHandlerTable social_handlers_();  // kesh_net_social.cpp: party, friends, guild, emblems

    // Character-server packets (kesh_net_login.cpp); packets without an entry are skipped by
    // the length at +2
    static PacketHandlerTable char_handlers_();
    void on_char_list_(const uint8_t* p, size_t len);      // 0x006B
    void on_char_refused_(const uint8_t* p, size_t len);   // 0x006C
    void on_char_created_(const uint8_t* p, size_t len);   // 0x006D
    void on_create_refused_(const uint8_t* p, size_t len); // 0x006E
    void on_char_deleted_(const uint8_t* p, size_t len);   // 0x006F
    void on_delete_refused_(const uint8_t* p, size_t len); // 0x0070
    void on_char_hand_over_(const uint8_t* p, size_t len); // 0x0071, 0x0AC5
    void on_char_kicked_(const uint8_t* p, size_t len);    // 0x0081
    void on_no_map_server_(const uint8_t* p, size_t len);  // 0x0840
    void on_pincode_state_(const uint8_t* p, size_t len);  // 0x08B9
    void on_slot_moved_(const uint8_t* p, size_t len);     // 0x08D5
    void on_char_palette_(const uint8_t* p, size_t len);   // 0x0B61, 0x0B64
    void on_char_skip_(const uint8_t* p, size_t len);      // 0x082D, 0x09A0 and every id without an entry

    // World cues (kesh_net_world.cpp)
    void on_weather_(const uint8_t* p, size_t len);      // 0x0B68
    void on_camera_info_(const uint8_t* p, size_t len);  // 0x0A78
    void on_navigation_(const uint8_t* p, size_t len);   // 0x08E2
    void on_bgm_(const uint8_t* p, size_t len);          // 0x07FE
    void on_sound_(const uint8_t* p, size_t len);        // 0x01D3
    void on_viewpoint_(const uint8_t* p, size_t len);    // 0x0144
    void on_quest_effect_(const uint8_t* p, size_t len); // 0x0446

    // Cart and storage (kesh_net_storage.cpp)
    void on_cart_normal_(const uint8_t* p, size_t len);    // 0x0993
    void on_cart_equip_(const uint8_t* p, size_t len);     // 0x0A0F
    void on_cart_totals_(const uint8_t* p, size_t len);    // 0x0121
    void on_cart_change_(const uint8_t* p, size_t len);    // 0x0125
    void on_storage_normal_(const uint8_t* p, size_t len); // 0x0995
    void on_storage_equip_(const uint8_t* p, size_t len);  // 0x0A10
    void on_storage_add_(const uint8_t* p, size_t len);    // 0x0A0A
    void on_storage_change_(const uint8_t* p, size_t len); // 0x00F6
    void on_storage_open_(const uint8_t* p, size_t len);   // 0x00F2
    void on_storage_closed_(const uint8_t* p, size_t len); // 0x00F8, 0xE803

    // NPC dialog and shops (kesh_net_npc.cpp)
    void npc_start_dialog_(uint32_t npc_id, bool keep_cutin); // a new conversation with another NPC
    void send_npc_answer_(uint16_t id, uint8_t option, bool with_option);
    void close_npc_dialog_on_move_(const char* cause); // the server moved the player mid-dialog
    void send_shop_pairs_(uint16_t id, const ShopPairs& items, const char* what);
    void on_npc_text_(const uint8_t* p, size_t len);         // 0x00B4
    void on_npc_next_(const uint8_t* p, size_t len);         // 0x00B5
    void on_npc_close_button_(const uint8_t* p, size_t len); // 0x00B6
    void on_npc_menu_(const uint8_t* p, size_t len);         // 0x00B7
    void on_npc_input_(const uint8_t* p, size_t len);        // 0x0142, 0x01D4
    void on_npc_cutin_(const uint8_t* p, size_t len);        // 0x01B3
    void on_npc_clear_(const uint8_t* p, size_t len);        // 0x08D6
    void on_npc_bubble_(const uint8_t* p, size_t len);       // 0x08B3
    void on_npc_icon_(const uint8_t* p, size_t len);         // 0x0B65
    void on_shop_deal_(const uint8_t* p, size_t len);        // 0x00C4
    void on_shop_buy_list_(const uint8_t* p, size_t len);    // 0x00C6
    void on_shop_sell_list_(const uint8_t* p, size_t len);   // 0x00C7
    void on_shop_result_(const uint8_t* p, size_t len);      // 0x00CA, 0x00CB

    // Quests (kesh_net_quests.cpp)
    void on_quest_list_(const uint8_t* p, size_t len);     // 0x09F8
    void on_quest_add_(const uint8_t* p, size_t len);      // 0x09F9
    void on_quest_progress_(const uint8_t* p, size_t len); // 0x09FA
    void on_quest_remove_(const uint8_t* p, size_t len);   // 0x02B4
    void on_hunting_info_(const uint8_t* p, size_t len);   // 0x08FE

    // Status, items, combat and skills (kesh_net_status.cpp, kesh_net_items.cpp,
    // kesh_net_combat.cpp, kesh_net_skills.cpp)
    uint32_t sdl_now_() const;       // SDL tick now (sdl_ticks_, else clock_ milliseconds)
    uint32_t steady_now_ms_() const; // clock_ milliseconds truncated to 32 bits
    bool overweight_() const;        // weight at or above OVERWEIGHT_RATIO of a non-zero limit
    bool can_act_() const;           // in game and not sitting
    void weight_warning_(float old_ratio, float new_ratio);
    void status_icon_(uint32_t game_id, uint16_t status_id, bool on, bool with_times, uint32_t total_ms,
                      uint32_t remaining_ms, uint8_t entered);
    void send_skill_packet_(uint16_t skill_id, int16_t level, uint32_t target_id);
    void on_par_change_(const uint8_t* p, size_t len);       // 0x00B0, 0x00B1
    void on_stat_value_(const uint8_t* p, size_t len);       // 0x0141
    void on_full_status_(const uint8_t* p, size_t len);      // 0x00BD
    void on_stat_cost_(const uint8_t* p, size_t len);        // 0x00BE
    void on_exp_gain_(const uint8_t* p, size_t len);         // 0x07F6
    void on_state_change_(const uint8_t* p, size_t len);     // 0x0196
    void on_state_change3_(const uint8_t* p, size_t len);    // 0x0983
    void on_state_enter_(const uint8_t* p, size_t len);      // 0x0984
    void on_option_change_(const uint8_t* p, size_t len);    // 0x0119
    void on_ext_status_(const uint8_t* p, size_t len);       // 0x0B05
    void on_inventory_normal_(const uint8_t* p, size_t len); // 0x0991
    void on_inventory_equip_(const uint8_t* p, size_t len);  // 0x0A0D
    void on_item_added_(const uint8_t* p, size_t len);       // 0x0A0C
    void on_item_removed_(const uint8_t* p, size_t len);     // 0x00AF, 0x07FA
    void on_equip_ack_(const uint8_t* p, size_t len);        // 0x0999
    void on_unequip_ack_(const uint8_t* p, size_t len);      // 0x099A
    void on_use_item_ack_(const uint8_t* p, size_t len);     // 0x01C8
    void on_attack_range_(const uint8_t* p, size_t len);     // 0x013A
    void on_action_refused_(const uint8_t* p, size_t len);   // 0x013B
    void on_ammo_equipped_(const uint8_t* p, size_t len);    // 0x013C
    void on_identify_list_(const uint8_t* p, size_t len);    // 0x0177
    void on_identify_result_(const uint8_t* p, size_t len);  // 0x0179
    void on_ground_item_(const uint8_t* p, size_t len);      // 0x009D, 0x009E, 0x084B
    void on_ground_item_gone_(const uint8_t* p, size_t len); // 0x00A1
    void on_msg_value_(const uint8_t* p, size_t len);        // 0x07E2
    void on_trade_flags_(const uint8_t* p, size_t len);      // 0x0B66
    void on_progress_start_(const uint8_t* p, size_t len);   // 0x02F0
    void on_progress_cancel_(const uint8_t* p, size_t len);  // 0x02F2
    void on_action_(const uint8_t* p, size_t len);           // 0x008A, 0x08C8
    void on_skill_damage_(const uint8_t* p, size_t len);     // 0x01DE
    void on_skill_nodamage_(const uint8_t* p, size_t len);   // 0x09CB
    void on_ground_skill_(const uint8_t* p, size_t len);     // 0x0117
    void on_skill_unit_(const uint8_t* p, size_t len);       // 0x09CA
    void on_skill_unit_gone_(const uint8_t* p, size_t len);  // 0x0120
    void on_skill_update_(const uint8_t* p, size_t len);     // 0x01AC
    void on_skill_failed_(const uint8_t* p, size_t len);     // 0x0110
    void on_cast_start_(const uint8_t* p, size_t len);       // 0x07FB
    void on_cast_cancel_(const uint8_t* p, size_t len);      // 0x01B9
    void on_recovery_(const uint8_t* p, size_t len);         // 0x013D, 0x0A27
    void on_hp_info_(const uint8_t* p, size_t len);          // 0x080E, 0x0977
    void on_resurrection_(const uint8_t* p, size_t len);     // 0x0148
    void on_effect_(const uint8_t* p, size_t len);           // 0x019B, 0x01F3
    void on_spirits_(const uint8_t* p, size_t len);          // 0x01D0, 0x01E1
    void on_show_digit_(const uint8_t* p, size_t len);       // 0x01B1
    void on_skill_list_(const uint8_t* p, size_t len);       // 0x010F
    void on_skill_level_(const uint8_t* p, size_t len);      // 0x010E
    void on_skill_added_(const uint8_t* p, size_t len);      // 0x0111
    void on_skill_update2_(const uint8_t* p, size_t len);    // 0x07E1
    void on_skill_removed_(const uint8_t* p, size_t len);    // 0x0441
    void on_skill_cooldown_(const uint8_t* p, size_t len);   // 0x043D
    void on_autorun_skill_(const uint8_t* p, size_t len);    // 0x0147

    // Framing (kesh_net_map.cpp): the protocol's length table (> 0 fixed length, 0 variable,
    // -1 unknown; ids outside the table are unknown) and the handler of an id (null when none).
    static int16_t packet_length(uint16_t id);
    static const PacketHandler* map_handler_for_(uint16_t id);

    // Session packets (kesh_net_map.cpp)
    void on_map_session_id_(const uint8_t* p, size_t len); // 0x0283
    void on_map_accept_(const uint8_t* p, size_t len);     // 0x0073, 0x02EB, 0x0A18
    void on_map_refused_(const uint8_t* p, size_t len);    // 0x0074
    void on_map_kicked_(const uint8_t* p, size_t len);     // 0x0081
    void on_map_rejected_(const uint8_t* p, size_t len);   // 0x006A
    void on_server_warp_(const uint8_t* p, size_t len);    // 0x0091
    void on_restart_ack_(const uint8_t* p, size_t len);    // 0x00B3
    void on_disconnect_ack_(const uint8_t* p, size_t len); // 0x018B
    void on_server_tick_(const uint8_t* p, size_t len);    // 0x007F
    void on_server_time_(const uint8_t* p, size_t len);    // 0x0B67

    // Entities, movement, names and looks (kesh_net_entities.cpp)
    void entity_housekeeping_(); // erases vanished and dead entities
    void build_walk_path_(WalkPath& path, uint16_t from_x, uint16_t from_y, uint16_t to_x, uint16_t to_y) const;
    TimePoint walk_start_time_(uint32_t server_tick) const; // back-dated start of a walk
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
    friend struct KeshNetSocialProbe;       // chat and social tests and their fuzz target call these directly
    void add_chat_line_(ChatEntry&& entry); // chat log append, newest 500 kept
    void add_room_line_(std::string text);  // room log append, newest 500 kept
    bool capture_command_line_(const std::string& text); // true when the command capture took it
    void send_chat_packet_(uint16_t id, const std::string& text, const char* what);
    void send_chatroom_form_(uint16_t id, const std::string& title, const std::string& password, uint16_t limit,
                             uint8_t is_public);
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
    void on_party_created_(const uint8_t* p, size_t len);      // 0x00FA
    void on_party_list_(const uint8_t* p, size_t len);         // 0x00FB
    void on_party_invite_reply_(const uint8_t* p, size_t len); // 0x00FD
    void on_party_invite_(const uint8_t* p, size_t len);       // 0x00FE
    void on_party_option_(const uint8_t* p, size_t len);       // 0x0101
    void on_party_member_(const uint8_t* p, size_t len);       // 0x0104
    void on_party_member_left_(const uint8_t* p, size_t len);  // 0x0105
    void on_party_member_hp_(const uint8_t* p, size_t len);    // 0x0106
    void on_friend_list_(const uint8_t* p, size_t len);        // 0x0201
    void on_friend_state_(const uint8_t* p, size_t len);       // 0x0206
    void on_friend_request_(const uint8_t* p, size_t len);     // 0x0207
    void on_friend_added_(const uint8_t* p, size_t len);       // 0x0209
    void on_friend_removed_(const uint8_t* p, size_t len);     // 0x020A
    void on_guild_belong_(const uint8_t* p, size_t len);       // 0x016C
    void on_guild_info_(const uint8_t* p, size_t len);         // 0x01B6
    void on_guild_members_(const uint8_t* p, size_t len);      // 0x0154
    void on_guild_member_state_(const uint8_t* p, size_t len); // 0x01F2
    void on_guild_titles_(const uint8_t* p, size_t len);       // 0x0166
    void on_guild_notice_(const uint8_t* p, size_t len);       // 0x016F
    void on_guild_emblem_(const uint8_t* p, size_t len);       // 0x0152
};
