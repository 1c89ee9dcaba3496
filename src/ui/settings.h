#pragma once

// The player's settings ("settings.ini"), the per-character hotbar files
// ("hotbar_<character id>.ini") and the key-bind vocabulary: the 64 key actions with
// their labels and defaults, how a bind reads as text, when a key event fires a bind,
// the conflict test of bind capture, and the graphics presets.
//
// Free functions without state of their own, game-loop thread only. Loading never
// fails: a missing file means defaults, bad lines are skipped and values are brought
// into range. A file is written to "<name>.tmp" beside it and renamed over it; a
// failed write logs one line naming the file and leaves the record untouched.

#include "resources/tbx_crypto.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

// ---- key binds ---------------------------------------------------------------------

// A key and its modifiers as SDL reports them. Only the Shift, Ctrl and Alt bits
// (KEYMOD_MASK) take part in any test.
struct KeyBind {
    int32_t key = 0;   // SDL key code; 0 = unbound
    uint16_t mods = 0; // SDL modifier bits
};

inline constexpr uint16_t KEYMOD_SHIFT = 0x0003; // left 0x0001, right 0x0002
inline constexpr uint16_t KEYMOD_CTRL = 0x00C0;  // left 0x0040, right 0x0080
inline constexpr uint16_t KEYMOD_ALT = 0x0300;   // left 0x0100, right 0x0200
inline constexpr uint16_t KEYMOD_MASK = KEYMOD_SHIFT | KEYMOD_CTRL | KEYMOD_ALT;

// Index into AppSettings::binds: 0..18 named actions, then the hotbar slots
// (hotbar_action(bar, slot) = 19 + 9 x bar + slot).
enum KeyAction : int {
    KA_INVENTORY = 0,
    KA_CHARACTER_STATS,
    KA_EQUIPMENT,
    KA_SKILLS,
    KA_WORLD_MAP,
    KA_CHAT_SHORTCUTS,
    KA_SIT_STAND,
    KA_EMOTE_WHEEL,
    KA_CHAT_HEIGHT_CYCLE,
    KA_SKILL_BAR_CYCLE,
    KA_SCREENSHOT,
    KA_CHAT_ROOM,
    KA_HIDE_UI,
    KA_PARTY,
    KA_FRIENDS,
    KA_GUILD,
    KA_CART,
    KA_STORAGE,
    KA_QUESTS,
    KA_HOTBAR_FIRST,
    KA_COUNT = 64,
};

inline constexpr int HOTBAR_BARS = 5;
inline constexpr int HOTBAR_SLOTS = 9;

constexpr int hotbar_action(int bar, int slot) { return KA_HOTBAR_FIRST + HOTBAR_SLOTS * bar + slot; }

// "Inventory" ... "Quests" for 0..18, "Bar %d Slot %d" for 19..63 (in a static buffer
// valid until the next call), "???" for anything else.
const char* key_action_label(int index);

// "(none)" for key 0, else "Ctrl+", "Alt+", "Shift+" (those held, in this order) and
// SDL's name of the key ("?" when it has none). Cut to size as snprintf does.
void format_keybind(const KeyBind& bind, char* out, int size);

// The 64 default binds.
void keybinds_set_defaults(KeyBind binds[KA_COUNT]);

// True when the key equals the bind's (non-zero) key and the held modifier classes
// (Shift, Ctrl, Alt; either side counts) are exactly the bind's classes.
bool keybind_matches(const KeyBind& bind, int key, uint16_t mods);

// The lowest index other than editing whose bind has the candidate's key and exactly
// its Shift/Ctrl/Alt bits (left and right differ); -1 when none or the key is 0.
int keybind_find_conflict(const KeyBind binds[KA_COUNT], int editing, const KeyBind& candidate);

// ---- settings record ---------------------------------------------------------------

enum GraphicsPreset : int { GP_LOW = 0, GP_MEDIUM = 1, GP_HIGH = 2, GP_ULTRA = 3 };

// The built-in address of the WebSocket gateway that Connect uses (a placeholder host
// until the service has its name); the setting server_url overrides it.
inline constexpr const char* DEFAULT_SERVER_URL = "wss://play.quenmar.example/";

// Every field is also its key in "settings.ini" (see settings.cpp for the order and
// the ranges that loading enforces). Flags hold 0 or 1.
struct AppSettings {
    // ---- audio
    float bgm_volume = 1.0f;
    float sfx_volume = 0.7f;
    uint8_t bgm_muted = 0;
    uint8_t sfx_muted = 0;
    uint8_t rare_drop_sound = 1;
    uint8_t reverb_enabled = 1;
    float reverb_strength = 1.0f;
    uint8_t lofi_audio = 0;
    uint8_t bgm_duck_npc = 1;
    float bgm_duck_level = 0.35f;
    uint8_t sfx_pitch_rand = 1;
    uint8_t sfx_distance_lpf = 1;
    uint8_t ambient_sounds = 1;
    uint8_t footstep_sounds = 1;
    float footstep_volume = 0.5f;
    uint8_t ui_sounds = 1;
    // ---- display
    uint8_t vsync = 1;
    int32_t window_mode = 0; // 0 windowed, 1 maximized, 2 borderless full screen
    int32_t res_index = 2;   // index into the window sizes, 0..6
    float gamma = 1.0f;
    int32_t fps_limit = 0; // frames per second; 0 = no cap
    uint8_t show_fps = 0;
    uint8_t show_ping = 0;
    uint8_t show_map_titles = 1;
    // ---- camera and control
    float camera_speed = 0.012f;
    uint8_t camera_invert_x = 0;
    uint8_t camera_invert_y = 0;
    uint8_t camera_smoothing = 1;
    uint8_t camera_momentum = 1;
    uint8_t camera_idle_sway = 0;
    float camera_idle_sway_strength = 0.5f;
    uint8_t camera_smooth_zoom = 1;
    uint8_t sticky_targeting = 1;
    uint8_t wasd_movement = 1;
    // ---- graphics
    int32_t shadow_quality = 4; // 0 off .. 4 ultra
    uint8_t fxaa = 1;
    uint8_t vignette = 0;
    float vignette_strength = 0.4f;
    float fog_multiplier = 1.0f;
    uint8_t smooth_sprites = 0;
    uint8_t low_hp_pulse = 1;
    float dungeon_darkness = 0.5f;
    float night_darkness = 1.0f;
    uint8_t godrays = 1;
    uint8_t weather_effects = 1;
    uint8_t heat_haze = 1;
    uint8_t underwater_fx = 1;
    uint8_t lightning_flash = 1;
    uint8_t bloom_enabled = 1;
    float bloom_intensity = 0.7f;
    float dof_strength = 0.5f;
    int32_t water_quality = 1;   // 0 classic, 1 modern
    int32_t sky_reflection = 2;  // 0 off, 1 sky only, 2 full
    int32_t aniso_filtering = 4; // 0 off .. 4 16x
    // ---- post-processing
    float color_contrast = 1.0f;
    float color_saturation = 1.0f;
    float color_temperature = 0.0f;
    uint8_t chromatic_aberration = 0;
    float chromatic_strength = 0.005f;
    uint8_t film_grain = 0;
    float film_grain_strength = 0.15f;
    uint8_t edge_outline = 1;
    float edge_outline_strength = 0.5f;
    uint8_t ssao_enabled = 1;
    float ssao_strength = 0.5f;
    uint8_t tilt_shift = 0;
    float tilt_shift_focus = 0.5f;
    float tilt_shift_strength = 0.5f;
    uint8_t motion_blur_enabled = 0;
    float motion_blur_strength = 0.5f;
    uint8_t crt_enabled = 0;
    uint8_t crt_affect_ui = 1;
    float crt_curvature = 0.4f;
    float crt_scanline = 0.5f;
    float crt_mask = 0.3f;
    float crt_bleed = 0.3f;
    float crt_glow = 0.2f;
    int32_t colorblind_mode = 0; // 0 off, 1 protanopia, 2 deuteranopia, 3 tritanopia
    float colorblind_strength = 1.0f;
    // ---- labels and bars
    uint8_t show_auras = 1;
    int32_t show_pc_name = 0; // 0 off, 1 on, 2 only while hovered (same for the five below)
    int32_t show_player_names = 1;
    int32_t show_npc_names = 1;
    int32_t show_mob_names = 1;
    int32_t show_item_labels = 1;
    int32_t show_pet_names = 1;
    int32_t bars_self = 1; // 0 never, 1 when not full, 2 always (same for the two below)
    int32_t bars_players = 1;
    int32_t bars_mobs = 1;
    // ---- services and interface
    std::string api_base_url;        // web API base; the built-in one by default
    std::string server_url;          // WebSocket gateway that Connect uses; DEFAULT_SERVER_URL by default
    std::string update_manifest_url; // update host's release manifest; the build's by default, empty = the build's
    std::string crash_webhook_url;   // crash report webhook; the build's one by default (stored only when changed)
    std::string tbx_passphrase;      // pack key passphrase as hex; empty = built-in (stored only when set)
    std::string tbx_salt;            // pack key salt as hex; empty = built-in (stored only when set)
    std::set<uint16_t> locked_items; // item ids 1..65535 locked in the inventory
    std::string last_seen_news_date; // date text of the newest patch note seen
    uint8_t news_collapsed = 0;
    float chat_font_scale = 1.0f;
    int32_t chat_height_preset = 1; // 170, 240, 360 or 480 px
    int32_t visible_skill_bars = 1; // 1..5
    int32_t ui_theme = 0;           // 0 default, 1 classic
    // ---- kept elsewhere
    uint16_t skill_slot[HOTBAR_BARS][HOTBAR_SLOTS] = {};     // hotbar entry ids; 0 = empty (hotbar file)
    uint8_t skill_slot_kind[HOTBAR_BARS][HOTBAR_SLOTS] = {}; // 0 empty, 1 skill id, 2 item id (hotbar file)
    KeyBind binds[KA_COUNT] = {};                            // by KeyAction (bind lines)

    AppSettings();
};

bool operator==(const AppSettings& a, const AppSettings& b);

// Writes into live every setting (bind, hotbar slot, the locked-item set) that edited holds
// with another value than base, and leaves the others as live has them: an edited copy of base
// goes back without undoing what changed in live meanwhile.
void settings_merge_changes(const AppSettings& base, const AppSettings& edited, AppSettings& live);

// The defaults, then the file's lines, the bind-list upgrade and the range checks.
AppSettings settings_load(const std::filesystem::path& path);
// The same over the text of a file (what settings_load does after reading it).
AppSettings settings_parse(std::string_view text);

// The file's text for these settings.
std::string settings_format(const AppSettings& s);
// Writes settings_format to path (temp file and rename). False, with one logged line
// naming the file, when it cannot be written.
bool settings_save(const AppSettings& s, const std::filesystem::path& path);

// "hotbar_<id>.ini" in folder.
std::filesystem::path hotbar_path(const std::filesystem::path& folder, uint32_t character_id);

// Clears both hotbar arrays, then reads "hotbar_<id>.ini" in folder. Nothing at all
// for character id 0.
void hotbar_load(AppSettings& s, uint32_t character_id, const std::filesystem::path& folder = {});
// Clears both hotbar arrays, then reads the text of a hotbar file.
void hotbar_parse(AppSettings& s, std::string_view text);
std::string hotbar_format(const AppSettings& s);
// Writes "hotbar_<id>.ini" in folder. Does nothing for character id 0; false, with one
// logged line, when the file cannot be written.
bool hotbar_save(const AppSettings& s, uint32_t character_id, const std::filesystem::path& folder = {});

// Writes the preset's graphics fields; other values write nothing.
void apply_graphics_preset(AppSettings& s, int preset);

// The pack key material of these settings: the hex settings tbx_passphrase and
// tbx_salt when both are set and well-formed, else the built-in material (a set but
// malformed pair is logged, without its value).
tbx::KeyMaterial settings_key_material(const AppSettings& s);
