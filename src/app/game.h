#pragma once

// The one state object of the game loop: every value that lives from frame to frame, one
// plain record per topic. Each record has one owning file (named in its comment); the other
// phases read it. Times are SDL ticks (milliseconds since start) unless a field says
// otherwise; a zero tick means none.

#include "app/app_states.h"
#include "app/asset_reader.h"
#include "app/hud/chat_panel.h"
#include "app/hud/hud_status.h"
#include "app/hud/name_plates.h"
#include "app/hud/screen_overlays.h"
#include "app/hud/window_hosting.h"
#include "app/input.h"
#include "app/play/combat_step.h"
#include "app/play/walking.h"
#include "app/screens/char_select.h"
#include "app/screens/npc_dialog.h"
#include "app/world/attached_effects.h"
#include "app/world/entity_pass.h"
#include "app/world/map_load.h"
#include "app/world/overhead.h"
#include "app/world/own_character.h"
#include "app/world/player_sprites.h"
#include "app/world/world_passes.h"
#include "audio/bgm.h"
#include "audio/sfx.h"
#include "net/kesh_net.h"
#include "render/camera.h"
#include "render/ground_renderer.h"
#include "render/light_params.h"
#include "render/login_bg.h"
#include "render/renderer.h"
#include "render/weather_renderer.h"
#include "resources/altitude.h"
#include "resources/fog_table.h"
#include "resources/ground.h"
#include "resources/world.h"
#include "services/updater.h"
#include "ui/chat_room.h"
#include "ui/chat_window.h"
#include "ui/damage_popup.h"
#include "ui/emote_wheel.h"
#include "ui/esc_menu.h"
#include "ui/hud_layout.h"
#include "ui/settings.h"
#include "ui/settings_panel.h"
#include "ui/shortcut_window.h"
#include "ui/whats_new_panel.h"
#include "ui/window_homes.h"

#include <SDL2/SDL_timer.h>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Login screen fields (login_screen.cpp).
struct LoginFields {
    std::string server;         // server string Connect uses: the server_url setting at start-up
    char user[64] = {};         // user name field
    char password[64] = {};     // password field; never logged
    uint8_t login_remember = 0; // remember the login ("keshClient.cfg" and the secret store)
    uint8_t select_user = 0;    // the user name field, when the keyboard comes to it, selects its whole text
    WhatsNewPanel whats_new;    // patch notes of the login screen; fetched at start-up
};

// Where a frame reads its time: the SDL ticks and the steady clock that the network client
// stamps its timers with. Tests put clocks of their own in.
using SteadyTime = std::chrono::steady_clock::time_point;
struct FrameClock {
    uint32_t (*ticks)() = [] { return SDL_GetTicks(); };
    SteadyTime (*steady)() = [] { return std::chrono::steady_clock::now(); };
};

// Frame state of the loop, its states and the input dispatch (frame.cpp, input.cpp).
struct FrameState {
    AppState app_state = LOGIN;                 // current state
    uint8_t running = 1;                        // keep running; set at the top of every frame
    uint8_t quit_requested = 0;                 // window closed or process told to end: the frame stops
    const AppSettings* view_settings = nullptr; // the settings this frame renders with
    FrameClock clock;                           // read at the top of every frame (read_frame_clock)
    uint32_t frame_ticks = 0;                   // SDL ticks of the frame: what animates or times itself reads them
    uint32_t prev_frame_ticks = 0;              // frame_ticks of the previous frame (music timing)
    SteadyTime frame_steady{};                  // the steady clock at frame_ticks
    std::string status_text;                    // caption of the connecting window, switch and errors
    uint8_t login_error_pending = 0;            // status_text holds an error for the login screen
    uint8_t login_enter = 0;                    // Enter pressed in LOGIN; cleared at the end of the LOGIN GUI
    uint8_t login_focus_request = 1;            // the login screen puts the keyboard in the user name field,
                                                // its text selected whole
    uint8_t charsel_enter = 0;                  // Enter pressed in CHAR_SELECT; character select clears it
    uint8_t back_to_login = 0;                  // leave character select; cleared at the top of every frame
    uint8_t loading_from_game = 0;              // LOADING came from the game (a map change), not from entering it
    uint8_t logout_pending = 0;                 // the game menu's Logout, carried out in the frame tail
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
    uint64_t frame_number = 0;        // frames begun since start-up, counted at the top of every frame
    uint8_t frame_report = 0;         // a status request came before this frame began: its number is logged at its end
};

// The frame's time from its clock: frame_ticks and frame_steady, the last frame's ticks kept in
// prev_frame_ticks.
void read_frame_clock(FrameState& f);
// The frame's time again after a step that blocked for long (a map load): the rest of the
// frame happens when it ends, and the time since the last frame stays what it was.
void reread_frame_clock(FrameState& f);
// The frame's steady clock in milliseconds, cut to 32 bits as the network client's timers are.
uint32_t frame_steady_ms(const FrameState& f);
// The network client's steady clock now, in the same milliseconds: what its stamps (an
// emotion's start, an overhead text's) are measured against where they are drawn. Read at the
// draw, not at the frame's start, a stamp taken by this frame's poll is not yet in the future.
uint32_t net_steady_ms(const KeshNet& net);

// The loaded map (map_load.cpp). Valid while map_ready unless a field says otherwise.
struct MapState {
    uint8_t map_ready = 0;                           // a map is loaded and its renderers are live
    uint8_t sprite_renderer_ready = 0;               // the player's sprite renderer is live
    int32_t loading_frames_waited = 0;               // LOADING frames shown before the blocking load
    uint8_t map_ready_ack_pending = 0;               // a map change waits for the reload to acknowledge the map
    std::string map_name;                            // the server's map name, without extension; the loading caption
    std::string load_name;                           // name of the map's files (a seasonal variant or map_name)
    uint8_t map_load_ok = 0;                         // the current load is going well
    Altitude altitude;                               // walk grid; emptied at the start of every load, kept after it
    uint8_t map_is_indoor = 0;                       // fixed-light map (biome Indoor, VolcanicVent, Underwater)
    uint8_t map_is_dungeon = 0;                      // by name
    uint8_t map_is_sky = 0;                          // by name
    uint8_t map_is_town = 0;                         // by name
    int32_t biome = 6;                               // WeatherRenderer::Biome of the map
    uint8_t prev_map_ok = 0;                         // the previous load succeeded
    uint8_t prev_map_indoor = 0;                     // the previous map was indoor
    uint32_t minimap_texture = 0;                    // GL texture; 0 when none
    int32_t minimap_w = 0, minimap_h = 0;            // pixels
    std::vector<uint32_t> ground_textures;           // by ground texture index; 0 when missing
    std::vector<uint32_t> model_textures;            // every texture uploaded for static models
    std::vector<uint32_t> water_textures;            // water animation frames
    uint32_t lightmap_texture = 0;                   // lightmap atlas; 0 when none
    int32_t atlas_w = 0, atlas_h = 0;                // lightmap atlas, texels
    int32_t ground_w = 0, ground_h = 0;              // ground size, ground cells (2 world units each)
    std::vector<uint8_t> atlas_pixels;               // lightmap atlas RGBA, kept after upload
    RswWater map_water;                              // the world's water
    std::vector<WaterBlock> water_blocks;            // where the water can show (water_blocks); empty: nowhere
    const FogTable::Entry* map_fog = nullptr;        // the map's fog table entry (in the game data); null when none
    float light_dir[3] = {0, 1, 0};                  // unit vector toward the map's sun
    float map_ambient[3] = {0, 0, 0};                // world file ambient colour
    float map_diffuse[3] = {1, 1, 1};                // world file diffuse colour
    float map_opacity = 1;                           // world file shadow opacity
    float sprite_light[3] = {1, 1, 1};               // 1 - (1 - ambient) (1 - diffuse) per channel
    std::vector<MapSound> map_sounds;                // positional sounds
    std::vector<WorldPointLight> world_point_lights; // point lights
    std::string map_title, map_subtitle;             // display names of the map for its title banner
    uint32_t map_title_ticks = 0;                    // when they were set; 0 none
    float own_ground_y = 0;                          // world height of the ground under the player
    Camera camera;                                   // orbit camera over the own character
    uint32_t prev_frame_ms = 0;                      // time of the last in-game world update (frame cap reference)
    uint32_t last_combat_ms = 0;                     // time of the last own combat action
};

// The own character's walk as the game draws it (walking.cpp).
struct WalkingState {
    float sp_x = -9999.0f;      // smoothed own position, cells; the camera and the effects follow it
    float sp_y = -9999.0f;      // smoothed own position, cells y
    uint32_t prev_frame_ms = 0; // tick of the previous walk step; 0 before the first
    WalkingFrame frame;         // chase, targeting, camera and mouse state
};

// The combat step, skill effects and projectiles (combat_step.cpp, skill_effects.cpp). The
// own pose timers it sets live in OwnCharacterState (g.own), the screen shake in WalkingFrame
// (g.walking.frame); the screen overlays draw the popups.
struct CombatState {
    uint16_t prev_base_level = 0;        // base level of the previous frame; 0 none yet (first frame on a map)
    uint16_t prev_job_level = 0;         // job level of the previous frame; 0 none yet
    int32_t prev_status_points = -1;     // status points of the previous frame; -1 none yet
    uint16_t prev_skill_points = 0xFFFF; // skill points of the previous frame; 0xFFFF none yet
    std::unordered_map<std::string, uint32_t> sound_last_played; // delayed sound name -> tick it last played
    std::vector<DeferredSound> deferred_sounds;                  // pending delayed sounds, in insertion order
    std::vector<Projectile> projectiles;                         // flying effects, in launch order
    MainEffectMemory last_main_effect; // caster, skill and tick of the last main effect (the own cast too)
    DamagePopups popups;               // floating combat texts
    uint8_t was_in_game = 0;           // the step ran in the previous frame (leaving the map resets the level memory
                                       // and drops the projectiles)
};

// The update popup of the login screen (frame.cpp).
struct UpdatePopup {
    bool update_skipped = false; // "Skip for now" or "Continue without updating" for this run
    bool open_tried = false;     // the popup was opened for the current offer
};

// ---- day/night, weather and ambience (environment.cpp) -----------------------------------

class WaterRenderer;

// A thunder sound waiting to play.
struct PendingThunder {
    uint32_t due = 0;    // SDL tick at which it plays
    int32_t sound = 1;   // thunder sound 1..5
    float volume = 0.3f; // play volume
};

// A lightning flash waiting to fire.
struct PendingFlash {
    uint32_t due = 0;      // SDL tick at which it fires
    float strength = 1.0f; // flash strength given to the weather renderer
};

// The loudness spikes of one thunder sound: (seconds from its start, strength 0..1).
using ThunderSpikes = std::vector<std::pair<float, float>>;

// What the map load and the world passes hand to the environment step each frame.
struct EnvironmentFrame {
    bool fixed_light = false;             // the map keeps its own light (indoor, volcanic vent, underwater)
    bool dungeon = false;                 // the map is a dungeon
    bool town = false;                    // the map is a town
    const FogTable::Entry* fog = nullptr; // the map's fog table entry; null when none
    WaterRenderer* water = nullptr;       // the map's water renderer; null when none
    float frame_ms = 0;                   // frame time, milliseconds
    float world_time_ms = 0;              // accumulated frame time, milliseconds
};

// The world clock, the sun and moon, the light of the hour, weather and ambience. The world
// passes read these values after the environment step of the frame.
struct EnvironmentState {
    float time_of_day = 10.0f;                   // hour of the day, 0 <= t < 24
    float clock_rate = 1.0f / 3600.0f;           // hours advanced per real second (1/3600: real time)
    float sun_dir[3] = {0, 1, 0};                // unit vector toward the sun or moon; (0, 1, 0) on fixed-light maps
    float sun_color[3] = {1, 1, 1};              // the hour's diffuse colour; white on fixed-light maps
    float sky_color[3] = {0, 0, 0};              // the hour's sky colour; black on fixed-light maps
    float sun_height = 0;                        // sin of the sun's arc by day, 0 while it is down
    float night_factor = 1;                      // m: light multiplier of the night (night_darkness), 1 by day
    float night_dim = 1;                         // brightness of the sky, the fog and the clear colour
    float weather_amount = 0;                    // weather strength given to the sky and the water
    int32_t sky_biome_style = 0;                 // the sky's climate index of the map's biome
    float clear_color[4] = {0, 0, 0, 1};         // colour the scene is cleared to
    float water_ambient[3] = {0, 0, 0};          // ambient given to the water: (ambient + diffuse / 2) * env_light
    float godray_strength = 0;                   // god-ray strength for post-processing; 0 off
    float sun_screen[2] = {0.5f, 0.5f};          // sun's screen point for the god rays, 0..1
    float godray_color[3] = {1, 0.9f, 0.65f};    // god-ray colour
    LightParams light;                           // the environment fields of the frame's lighting, as last written
    WeatherRenderer weather;                     // weather of the current map (the map load resets it)
    std::vector<PendingThunder> thunder_queue;   // thunder sounds waiting, in due order of scheduling
    std::vector<PendingFlash> flash_queue;       // flashes waiting
    std::array<ThunderSpikes, 5> thunder_spikes; // spikes of the five thunder sounds, built at start-up
    uint32_t next_thunder_ms = 0;                // no new thunder before this SDL tick
    float prev_flash = 0;                        // the weather's flash value of the previous frame
    uint32_t next_owl_ms = 0;                    // no owl before this SDL tick
    std::string ambient_asked;                   // ambient loop path last chosen (before the .mp3 preference)
    uint8_t ambient_mp3 = 0;                     // it was chosen with the .mp3 preference
    std::string ambient_file;                    // the file it resolved to; empty: none yet (stop_world_sounds)
};

// ---- sprite shadow casters and reflection frames (sprite_casters.cpp) --------------------

// One upright sprite layer in the sun shadow map (32 bytes).
struct SpriteShadowCasterRecord {
    uint32_t texture = 0; // GL texture of the layer
    float x = 0;          // world x of the quad centre
    float z = 0;          // world z of the quad centre
    float y = 0;          // world height of the quad centre
    float w = 0;          // width, world units
    float h = 0;          // height, world units
    uint8_t mirror = 0;   // the layer is mirrored
    float alpha = 1;      // multiplied into the texture alpha; below 0.5 casts nothing
};

// One sprite layer in the water reflection.
struct ReflSpr {
    float x = 0, y = 0, z = 0;        // world foot point
    uint32_t texture = 0;             // GL texture of the layer
    float width = 0, height = 0;      // texture size, pixels
    float scale_x = 1, scale_y = 1;   // the layer's scale
    float offset_x = 0, offset_y = 0; // the layer's pixel offset plus the anchor correction
    uint8_t mirror = 0;               // the layer is mirrored
};

// The sprite lists of one frame: rebuilt every frame by the world passes.
struct SpriteFrameLists {
    std::vector<SpriteShadowCasterRecord> sprite_shadow_casters; // for the sun shadow pass, in draw order
    std::vector<ReflSpr> refl_sprites;                           // for the water reflection, in draw order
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
    ChatWindow chat_window;                     // tabs and log ("chat_tabs.ini", written on change and at shutdown)
    ChatRoom chat_room;                         // chat-room dialogs
    EmoteWheel emote_wheel;                     // emote menu
    ShortcutWindow shortcuts;                   // chat shortcuts ("shortcuts.ini")
    EscMenu esc_menu;                           // game menu
    SettingsPanel settings_panel;               // settings panel and its working copy
    int32_t minimap_zoom_index = 0;             // 0..2 into MINIMAP_ZOOM_LVL; not saved
    uint32_t achievements_next_poll_ms = 0;     // SDL tick of the next achievements poll
    uint32_t last_hotkey_log = 0;               // SDL tick of the last skill-slot diagnostic line
    uint32_t last_item_log = 0;                 // SDL tick of the last item-slot diagnostic line
    uint32_t own_cast_duration_ms = 0;          // length of the own cast; 0 none
    uint8_t lofi_given = 0;                     // lo-fi state last given to the audio players
    float dark_at_open[2] = {0.5f, 1.0f};       // dungeon and night darkness when the panel opened
    std::filesystem::path hotbar_folder;        // where the hotbar files are; empty: the working folder
    std::string settings_path = "settings.ini"; // where Apply writes the settings
    OwnBubble own_bubble;                       // the own speech bubble
    WindowHomes window_homes;                   // windows' places before a smaller display moved them
};

struct Game {
    AppSettings settings; // live settings ("settings.ini")
    Updater updater;      // update checker
    Renderer renderer;    // window and GL context
    LoginFields login;
    std::unique_ptr<KeshNet> net; // network client; null until Connect
    FrameState frame;
    InputState input; // events in order to their owners, the GUI's pointer (input.cpp)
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
    WorldRender world{archives};        // world renderers, overlays, post-processing, effects (world_passes.cpp)
    EntityPassState entity_state;       // entity pass: draw list, hit records, hover, effects (entity_pass.cpp)
    EntityLooks entity_looks;           // entity pass: sprite and model caches (entity_pass.cpp)
    BgmPlayer bgm;                      // music (startup.cpp starts it, shutdown stops it)
    SfxPlayer sfx;                      // sound effects, ambience and weather loops
    EnvironmentState env;               // day/night, weather and ambience (environment.cpp)
    SpriteFrameLists sprite_lists;      // this frame's sprite casters and reflected sprites
    CombatState combat;                 // combat step, skill effects and projectiles
    LoginBg login_bg;                   // backdrop of the screens before the game (login_screen.cpp)
    NpcScreens npc_ui;                  // NPC windows, cut-in, stylist, server prompts (npc_dialog.cpp)
    PlayerSpriteSet own_sprites;        // the own character's sprites (player_sprites.cpp)
    OwnCharacterState own;              // the own character's pose (own_character.cpp)
    OverheadState overhead;             // overhead icons, bubbles and room signs (overhead.cpp)
    HudState hud;                       // the in-game interface
    GameWindows windows;                // the hosted game windows
    AttachedEffectsState attached;      // auras, casts, headgear, spheres, status effects (attached_effects.cpp)
    NamePlateState plates;              // world overlay pass: classification, own label stack (name_plates.cpp)
    ScreenOverlayState screen;          // own bars, tweens, cursor, damage sprites (screen_overlays.cpp)
};
