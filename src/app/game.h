#pragma once

// The one state object of the game loop: every value that lives from frame to frame, one
// plain record per topic. Each record has one owning file (named in its comment); the other
// phases read it. Times are SDL ticks (milliseconds since start) unless a field says
// otherwise; a zero tick means none.

#include "app/app_states.h"
#include "app/asset_reader.h"
#include "app/chat_panel.h"
#include "app/hud_status.h"
#include "app/window_hosting.h"
#include "net/kesh_net.h"
#include "render/camera.h"
#include "render/ground_renderer.h"
#include "render/renderer.h"
#include "resources/altitude.h"
#include "resources/ground.h"
#include "resources/world.h"
#include "services/updater.h"
#include "ui/chat_room.h"
#include "ui/chat_window.h"
#include "ui/emote_wheel.h"
#include "ui/esc_menu.h"
#include "ui/hud_layout.h"
#include "ui/settings.h"
#include "ui/settings_panel.h"
#include "ui/shortcut_window.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// Login screen fields (login_screen.cpp).
struct LoginFields {
    std::string server;         // server string Connect uses: the server_url setting at start-up
    char user[64] = {};         // user name field
    char password[64] = {};     // password field; never logged
    uint8_t login_remember = 0; // remember the login ("keshClient.cfg" and the secret store)
};

// Frame state of the loop, its states and the input dispatch (frame.cpp, input.cpp).
struct FrameState {
    AppState app_state = LOGIN;                 // current state
    uint8_t running = 1;                        // keep running; set at the top of every frame
    const AppSettings* view_settings = nullptr; // the settings this frame renders with
    uint32_t frame_ticks = 0;                   // SDL ticks at the top of the frame
    uint32_t prev_frame_ticks = 0;              // frame_ticks of the previous frame (music timing)
    std::string status_text;                    // caption of the connecting window, switch and errors
    uint8_t login_error_pending = 0;            // status_text holds an error for the login screen
    uint8_t login_enter = 0;                    // Enter pressed in LOGIN; cleared at the end of the LOGIN GUI
    uint8_t login_focus_request = 1;            // the login screen puts the keyboard in the user name field
    uint8_t charsel_enter = 0;                  // Enter pressed in CHAR_SELECT; character select clears it
    uint8_t back_to_login = 0;                  // leave character select; cleared at the top of every frame
    uint8_t char_switch_pending = 0;            // a return to character select was asked for
    uint32_t char_switch_ticks = 0;             // ticks of that request
    uint32_t hotbar_char_id = 0;                // character whose hotbar is in the settings; 0 none
    uint8_t chat_closed = 1;                    // 1: the chat line is closed and keys go to binds
    uint8_t chat_focus_request = 0;             // Enter opened the chat line; the chat panel focuses it
    uint8_t hide_ui = 0;                        // HUD hidden by the Hide UI bind
    int32_t chat_height_index = 1;              // 0..3, copy of the chat_height_preset setting
    float chat_height = 240.0f;                 // chat panel height, pixels
    uint8_t chat_height_dirty = 1;              // the chat panel re-applies its size and clears it
    uint8_t key_w_held = 0, key_a_held = 0, key_s_held = 0, key_d_held = 0; // WASD keys held
    uint8_t player_dead = 0;                                                // own character is dead
    uint32_t death_ticks = 0;                                               // when player_dead became 1; 0 while alive
    uint32_t pickup_pose_until = 0;                                         // own pickup pose shown until then
    uint32_t screenshot_ticks = 0;    // ticks of the last saved screenshot (flash); 0 none
    uint8_t screenshot_request = 0;   // the key asked for a shot; taken before the next swap
    uint8_t window_clamp_request = 0; // move windows back inside the display at the next GUI frame
    uint32_t data_retry_ticks = 0;    // last retry of the game-data loader in character select
};

// Character select (login_screen.cpp until its own screen replaces it).
struct CharSelectScreen {
    int selected = 0; // index into the network client's character list
};

// The loaded map (map_load.cpp). Valid while map_ready.
struct MapState {
    uint8_t map_ready = 0;                 // a map is loaded
    int32_t loading_frames_waited = 0;     // LOADING frames shown before the blocking load
    uint8_t map_ready_ack_pending = 0;     // a map change waits for the reload to acknowledge the map
    std::string map_name;                  // name of the loaded map, without extension
    Altitude altitude;                     // walk grid
    Ground ground;                         // terrain
    World world;                           // placed models, lights, water
    GroundRenderer ground_renderer;        // terrain meshes of the map; initialised with the first map
    uint8_t ground_renderer_ready = 0;     // ground_renderer.init ran (and shutdown has not)
    std::vector<uint32_t> ground_textures; // GL textures by ground texture index; 0 when missing
    uint32_t lightmap_texture = 0;         // lightmap atlas; 0 when none
    Camera camera;                         // orbit camera over the own character
    uint32_t prev_frame_ms = 0;            // time of the last in-game world update (frame cap reference)
    uint32_t last_combat_ms = 0;           // time of the last own combat action
};

// The own character's walk as the game draws it (walking.cpp).
struct WalkingState {
    float sp_x = 0.0f; // smoothed own position, cells; the camera and the effects follow it
    float sp_y = 0.0f; // smoothed own position, cells y
};

// The update popup of the login screen (frame.cpp).
struct UpdatePopup {
    bool update_skipped = false; // "Skip for now" or "Continue without updating" for this run
    bool open_tried = false;     // the popup was opened for the current offer
};

// The minimap picture of the loaded map (minimap.cpp). Valid while texture is not 0.
struct MinimapPicture {
    uint32_t texture = 0; // GL texture; 0 none
    int32_t width = 0;    // pixels
    int32_t height = 0;   // pixels
    std::string map_name; // map the picture belongs to
};

// The own speech bubble's inputs of this frame: the own character's screen anchor (the own
// sprite fills it), the bubble text (walking sets it) and the overhead boxes placed this frame
// (the overhead texts fill them). Valid while projected.
struct OwnBubble {
    uint8_t projected = 0;                 // the own character was projected this frame
    float anchor_x = 0, anchor_y = 0;      // its screen anchor, pixels
    float label_scale = 1.0f;              // its label scale
    std::string text;                      // own_bubble_text
    uint32_t until = 0;                    // own_bubble_until, SDL ticks
    std::vector<OverlayBox> overlay_boxes; // overhead boxes of this frame
};

// The in-game interface: status panel, chat panel, status icons and death overlay
// (hud_status.cpp, chat_panel.cpp), skill bar (hotbar.cpp), minimap (minimap.cpp), the
// launcher, emote wheel, shortcuts and game menu (window_hosting.cpp) and the settings
// panel with its apply (settings_apply.cpp).
struct HudState {
    ChatPanelState chat;                        // channel, input, history, suggestions
    ChatWindow chat_window;                     // tabs and log ("chat_tabs.ini", written at shutdown)
    ChatRoom chat_room;                         // chat-room dialogs
    EmoteWheel emote_wheel;                     // emote menu
    ShortcutWindow shortcuts;                   // chat shortcuts ("shortcuts.ini")
    EscMenu esc_menu;                           // game menu
    SettingsPanel settings_panel;               // settings panel and its working copy
    MinimapPicture minimap;                     // stand-in picture until the map load makes one
    int32_t minimap_zoom_index = 0;             // 0..2 into MINIMAP_ZOOM_LVL; not saved
    uint32_t achievements_next_poll_ms = 0;     // SDL tick of the next achievements poll
    uint32_t last_hotkey_log = 0;               // SDL tick of the last skill-slot diagnostic line
    uint32_t last_item_log = 0;                 // SDL tick of the last item-slot diagnostic line
    uint32_t own_cast_end_ms = 0;               // SDL tick the own cast ends; 0 none (the cast phase fills it)
    uint32_t own_cast_duration_ms = 0;          // length of the own cast; 0 none
    uint8_t lofi_given = 0;                     // lo-fi state last given to the audio players
    float dark_at_open[2] = {0.5f, 1.0f};       // dungeon and night darkness when the panel opened
    std::filesystem::path hotbar_folder;        // where the hotbar files are; empty: the working folder
    std::string settings_path = "settings.ini"; // where Apply writes the settings
    OwnBubble own_bubble;                       // the own speech bubble
};

struct Game {
    AppSettings settings; // live settings ("settings.ini")
    Updater updater;      // update checker
    Renderer renderer;    // window and GL context
    LoginFields login;
    std::unique_ptr<KeshNet> net; // network client; null until Connect
    FrameState frame;
    CharSelectScreen charsel;
    MapState map;
    WalkingState walking;
    UpdatePopup update_popup;
    HudLayout hud_layout;               // remembered HUD window positions
    GameArchives archives;              // the three archives beside the program
    GameData data;                      // what load_game_data loaded
    tbx::KeyMaterial pack_key_material; // the pack's key material from the settings
    std::string exe_folder;             // the program's folder, ending with its separator
    bool gui_ready = false;             // the GUI context and back ends exist
    HudState hud;                       // the in-game interface
    GameWindows windows;                // the hosted game windows
};
