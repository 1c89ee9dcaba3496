/*
 * Turns the program's settings into text and back: one file for the general settings and key
 * binds, and one small file per character for the skill slots. A table of member pointers drives
 * reading, writing, comparing and merging alike, so a plain setting needs one table entry to take
 * part in all four. Loading starts from a default-built AppSettings, overwrites what the lines
 * name, then moves key binds from older numberings to the present one and finally forces every
 * value with a range into it. Key binds live in one flat array, the named actions first and the
 * hotbar slots after them. Graphics presets and the pack key are worked out from the same struct.
 */
#include "ui/settings.h"

#include "services/api_client.h"
#include "services/crash_reporter.h"
#include "services/deployment.h"
#include "services/log.h"
#include "ui/ui_files.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace fs = std::filesystem;

// =============================================================================================
// Types and tables
// =============================================================================================

namespace {

constexpr const char* TAG = "[Settings] ";
// The locked items go on lines of at most this many bytes of ids: what earlier versions
// read of a value.
constexpr size_t LOCKED_ITEMS_LINE = 255;

// One stored field: its key and the member it fills.
using FieldPtr =
    std::variant<float AppSettings::*, uint8_t AppSettings::*, int32_t AppSettings::*, std::string AppSettings::*>;

// The type of member held in ptr decides how the value is written and read, so the visiting code
// needs no switch on the key. A uint8_t member is a flag: reading turns any number but 0 into 1. A
// setting with more than two levels, such as show_pc_name with 0 to 2, therefore has to be an
// int32_t.
struct Field {
    const char* key;
    FieldPtr ptr;
};

// The member's own name becomes the key in the file. Renaming a member thus renames its key, and
// the value in existing files is then ignored in favour of the default.
#define F(name)                                                                                                        \
    Field { #name, &AppSettings::name }

// The keys of "settings.ini" in the order they are written. The locked item ids go
// right after api_base_url (written by hand: they are no plain field).
// clang-format off
const Field FIELDS[] = {
    F(bgm_volume), F(sfx_volume), F(bgm_muted), F(sfx_muted), F(rare_drop_sound), F(reverb_enabled),
    F(reverb_strength), F(lofi_audio), F(bgm_duck_npc), F(bgm_duck_level), F(sfx_pitch_rand),
    F(sfx_distance_lpf), F(ambient_sounds), F(footstep_sounds), F(footstep_volume), F(ui_sounds),
    F(vsync), F(window_mode), F(res_index), F(gamma), F(fps_limit), F(show_fps), F(show_ping),
    F(show_map_titles), F(camera_speed), F(camera_invert_x), F(camera_invert_y), F(camera_smoothing),
    F(camera_momentum), F(camera_idle_sway), F(camera_idle_sway_strength), F(camera_smooth_zoom),
    F(sticky_targeting), F(wasd_movement), F(shadow_quality), F(fxaa), F(vignette), F(vignette_strength),
    F(fog_multiplier), F(smooth_sprites), F(low_hp_pulse), F(dungeon_darkness), F(night_darkness),
    F(godrays), F(weather_effects), F(heat_haze), F(underwater_fx), F(lightning_flash), F(bloom_enabled),
    F(bloom_intensity), F(dof_strength), F(water_quality), F(sky_reflection), F(aniso_filtering),
    F(color_contrast), F(color_saturation), F(color_temperature), F(chromatic_aberration),
    F(chromatic_strength), F(film_grain), F(film_grain_strength), F(edge_outline), F(edge_outline_strength),
    F(ssao_enabled), F(ssao_strength), F(tilt_shift), F(tilt_shift_focus), F(tilt_shift_strength),
    F(motion_blur_enabled), F(motion_blur_strength), F(crt_enabled), F(crt_affect_ui), F(crt_curvature),
    F(crt_scanline), F(crt_mask), F(crt_bleed), F(crt_glow), F(colorblind_mode), F(colorblind_strength),
    F(show_auras), F(show_pc_name), F(show_player_names), F(show_npc_names), F(show_mob_names),
    F(show_item_labels), F(show_pet_names), F(bars_self), F(bars_players), F(bars_mobs),
    F(api_base_url),
    // locked_items
    F(last_seen_news_date), F(news_collapsed), F(chat_font_scale), F(chat_height_preset),
    F(visible_skill_bars), F(ui_theme),
    F(server_url), F(update_manifest_url), F(crash_webhook_url), F(tbx_passphrase), F(tbx_salt),
};
// clang-format on

// Ranges that loading enforces, in the order they are applied.
using RangePtr = std::variant<float AppSettings::*, int32_t AppSettings::*>;

// Both bounds are allowed values. They are floats for int32_t members too, and clamp_all casts
// them back, which is exact for small whole numbers like these.
struct Range {
    RangePtr ptr;
    float lo;
    float hi;
};

#define R(name, lo, hi)                                                                                                \
    Range { &AppSettings::name, lo, hi }

// fps_limit, visible_skill_bars and ui_theme have rules of their own (clamp_all). Every
// float field has a range here.
// clang-format off
const Range RANGES[] = {
    R(bgm_volume, 0, 1), R(sfx_volume, 0, 1), R(bgm_duck_level, 0.1f, 0.8f), R(res_index, 0, 6),
    R(gamma, 0.5f, 2.5f), R(camera_speed, 0.001f, 0.04f), R(camera_idle_sway_strength, 0.1f, 1),
    R(shadow_quality, 0, 4), R(vignette_strength, 0, 1), R(water_quality, 0, 1), R(sky_reflection, 0, 2),
    R(aniso_filtering, 0, 4), R(fog_multiplier, 0, 3), R(dof_strength, 0, 1), R(color_contrast, 0.5f, 2),
    R(color_saturation, 0, 2), R(color_temperature, -1, 1), R(chromatic_strength, 0, 0.02f),
    R(film_grain_strength, 0, 0.5f), R(edge_outline_strength, 0, 1), R(ssao_strength, 0, 1),
    R(tilt_shift_focus, 0.2f, 0.8f), R(tilt_shift_strength, 0, 1), R(motion_blur_strength, 0, 1),
    R(crt_curvature, 0, 1), R(crt_scanline, 0, 1), R(crt_mask, 0, 1), R(crt_bleed, 0, 1), R(crt_glow, 0, 1),
    R(colorblind_mode, 0, 3), R(colorblind_strength, 0, 1), R(dungeon_darkness, 0.1f, 1),
    R(night_darkness, 0.3f, 2), R(show_pc_name, 0, 2), R(show_player_names, 0, 2), R(show_npc_names, 0, 2),
    R(show_mob_names, 0, 2), R(show_item_labels, 0, 2), R(show_pet_names, 0, 2), R(bars_self, 0, 2),
    R(bars_players, 0, 2), R(bars_mobs, 0, 2), R(footstep_volume, 0.1f, 1), R(chat_height_preset, 0, 3),
    // What the settings panel and the chat buttons offer; outside it the echo, the glow
    // and the chat text break (a chat scale of 0 stops the GUI).
    R(reverb_strength, 0.1f, 2), R(bloom_intensity, 0, 1.5f), R(chat_font_scale, 0.5f, 2),
};
// clang-format on

#undef F
#undef R

// In the order of the action indices, like NAMED_DEFAULTS below. The array takes its size from
// KA_HOTBAR_FIRST, so a label forgotten for a new action still compiles and leaves a null pointer
// at the end.
const char* const ACTION_LABELS[KA_HOTBAR_FIRST] = {
    "Inventory",   "Character Stats", "Equipment",         "Skills",          "World Map",  "Chat Shortcuts",
    "Sit / Stand", "Emote Wheel",     "Chat Height Cycle", "Skill Bar Cycle", "Screenshot", "Chat Room",
    "Hide UI",     "Party",           "Friends",           "Guild",           "Cart",       "Storage",
    "Quests",
};

// SDL's key codes for letters are the lower-case ASCII codes, so the tables must use 'e' and not
// 'E'.
constexpr int letter(char c) { return c; }

// clang-format off
const KeyBind NAMED_DEFAULTS[KA_HOTBAR_FIRST] = {
    {letter('e'), KEYMOD_ALT}, {letter('a'), KEYMOD_ALT}, {letter('q'), KEYMOD_ALT}, {letter('s'), KEYMOD_ALT},
    {letter('m'), KEYMOD_ALT}, {letter('l'), KEYMOD_ALT}, {SDLK_INSERT, 0},          {letter('v'), 0},
    {SDLK_F10, 0},             {SDLK_F12, 0},             {SDLK_F11, 0},             {letter('c'), KEYMOD_ALT},
    {letter('z'), KEYMOD_ALT}, {letter('p'), KEYMOD_ALT}, {letter('f'), KEYMOD_ALT}, {letter('g'), KEYMOD_ALT},
    {letter('w'), KEYMOD_ALT}, {letter('s'), KEYMOD_ALT | KEYMOD_SHIFT},              {letter('j'), KEYMOD_ALT},
};
// The slots under W, A, S and D start unbound: walking by keys (on by default) takes those keys,
// so that such a slot would never fire.
const int32_t HOTBAR_DEFAULTS[HOTBAR_BARS][HOTBAR_SLOTS] = {
    {SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4, SDLK_F5, SDLK_F6, SDLK_F7, SDLK_F8, SDLK_F9},
    {'1', '2', '3', '4', '5', '6', '7', '8', '9'},
    {'q', 0,   'e', 'r', 't', 'y', 'u', 'i', 'o'},
    {0,   0,   0,   'f', 'g', 'h', 'j', 'k', 'l'},
    {'z', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.'},
};
// clang-format on

KeyBind default_bind(int index)
{
    // The index must lie in 0 to KA_COUNT - 1; nothing here checks it.
    if (index < KA_HOTBAR_FIRST)
        return NAMED_DEFAULTS[index];
    // Hotbar slots are numbered bar by bar. With nine slots a bar, h = 20 gives bar 20 / 9 = 2 and
    // slot 20 % 9 = 2, the 'e' of the third row.
    const int h = index - KA_HOTBAR_FIRST;
    return {HOTBAR_DEFAULTS[h / HOTBAR_SLOTS][h % HOTBAR_SLOTS], 0};
}

// =============================================================================================
// Internal helpers
// =============================================================================================

// atoi without its undefined overflow: out-of-range values stop at the int limits.
int to_int(const char* text)
{
    errno = 0;
    // Stops at the first character that is no digit, so "12,4" gives 12, which read_locked_items
    // relies on. Text without a number at its start gives 0.
    const long v = std::strtol(text, nullptr, 10);
    // strtol itself stops at the limits of long; the clamp matters where long is wider than int.
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

// Also accepts "nan" and "inf", and gives infinity for a number too large for a float. Callers
// have to run clamp_all afterwards to get rid of these.
float to_float(const char* text) { return std::strtof(text, nullptr); }

// The bounds are tested as negated comparisons because every comparison with a nan is false: a nan
// then fails the first test and becomes lo instead of passing through.
template <typename T> void clamp_to(T& v, T lo, T hi)
{
    if (!(v >= lo))
        v = lo;
    if (!(v <= hi))
        v = hi;
}

// A string value as one line: stops at the first line break.
std::string_view one_line(std::string_view value) { return value.substr(0, value.find_first_of("\r\n")); }

void insert_default_bind(KeyBind binds[KA_COUNT], int k)
{
    // Runs from the top down so that each bind is copied before it is overwritten. The last bind
    // drops off the end.
    for (int i = KA_COUNT - 1; i > k; --i)
        binds[i] = binds[i - 1];
    binds[k] = default_bind(k);
}

// Files written before the later named actions existed hold fewer bind lines; their
// binds move up to make room for the new actions' defaults.
void upgrade_binds(AppSettings& s, bool had_binds, int bind_count, std::optional<int> sit_key)
{
    // Without any bind line the defaults stand, and only the single sit key of an old file is
    // carried over. Once a valid bind line was read, sit_key is ignored.
    if (!had_binds) {
        if (sit_key)
            s.binds[KA_SIT_STAND] = {*sit_key, 0};
        return;
    }
    int first = KA_COUNT; // first action to insert; none when KA_COUNT
    // No bind_count line: everything from the screenshot action on is taken as absent from the
    // file's numbering.
    if (bind_count < 0)
        first = KA_SCREENSHOT;
    else if (bind_count <= 56)
        first = KA_CHAT_ROOM;
    else if (bind_count <= 63)
        first = bind_count - 45;
    else if (bind_count == 64 && s.binds[KA_STORAGE].key == SDLK_F1 && s.binds[KA_STORAGE].mods == 0)
        first = KA_STORAGE;
    // Binds are stored by index, so each named action missing from the file shifted its hotbar
    // down by one. With bind_count=60, less 45 hotbar slots, the file knew 15 named actions: first
    // is 15, and its first hotbar bind sits there. Inserting defaults at 15, 16, 17 and 18 moves
    // that bind to 19, where the hotbar now starts. Going upwards matters, as a later insert must
    // not move one already in place. A new named action needs a further step here.
    for (int k = first; k <= KA_QUESTS; ++k)
        insert_default_bind(s.binds, k);
}

// Runs once at the end of parsing, whatever the order of the lines, so the parser can store raw
// numbers.
void clamp_all(AppSettings& s)
{
    // A float that is no number (nan, inf, or too large to read) takes its default first.
    const AppSettings defaults;
    // This has to come before the ranges: clamping alone would turn an infinite gamma into the
    // upper bound 2.5 instead of the default.
    for (const Field& f : FIELDS)
        if (auto fp = std::get_if<float AppSettings::*>(&f.ptr); fp && !std::isfinite(s.**fp))
            s.** fp = defaults.**fp;
    for (const Range& r : RANGES) {
        if (auto p = std::get_if<float AppSettings::*>(&r.ptr))
            clamp_to(s.**p, r.lo, r.hi);
        else
            clamp_to(s.*std::get<int32_t AppSettings::*>(r.ptr), static_cast<int32_t>(r.lo),
                     static_cast<int32_t>(r.hi));
    }
    // 0 is kept as a value of its own, while 1 to 9 rise to 10. So -5 gives 0, 3 gives 10 and 900
    // gives 500.
    if (s.fps_limit < 0)
        s.fps_limit = 0;
    else if (s.fps_limit > 500)
        s.fps_limit = 500;
    else if (s.fps_limit > 0 && s.fps_limit < 10)
        s.fps_limit = 10;
    clamp_to(s.visible_skill_bars, 1, 5);
    if (s.ui_theme != 0 && s.ui_theme != 1)
        s.ui_theme = 0;
}

// Adds to the ids already in s instead of replacing them, since the list may be spread over
// several lines. From "501,abc,70000" only 501 is taken: "abc" reads as 0 and 70000 is above the
// 16-bit range, and neither stops the rest.
void read_locked_items(AppSettings& s, const char* value)
{
    const char* p = value;
    while (true) {
        const int id = to_int(p);
        if (id >= 1 && id <= 65535)
            s.locked_items.insert(static_cast<uint16_t>(id));
        p = std::strchr(p, ',');
        if (!p)
            break;
        // Steps past the comma. After a trailing comma the next round reads empty text as 0, which
        // is no valid id, and the loop ends.
        ++p;
    }
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

} // namespace

// =============================================================================================
// Key binds
// =============================================================================================

const char* key_action_label(int index)
{
    // Shared by all calls: the label of a hotbar slot holds only until the next hotbar label is
    // asked for, so copy it to keep it or to show two at once. Named actions return constant
    // strings.
    static char s_label[32];
    if (index >= 0 && index < KA_HOTBAR_FIRST)
        return ACTION_LABELS[index];
    if (index >= KA_HOTBAR_FIRST && index < KA_COUNT) {
        const int h = index - KA_HOTBAR_FIRST;
        // People count from 1: h = 10 becomes "Bar 2 Slot 2".
        std::snprintf(s_label, sizeof s_label, "Bar %d Slot %d", h / HOTBAR_SLOTS + 1, h % HOTBAR_SLOTS + 1);
        return s_label;
    }
    return "???";
}

// Writes at most size bytes including the end mark and cuts a longer text. A null buffer or a size
// of 0 or less leaves everything untouched.
void format_keybind(const KeyBind& bind, char* out, int size)
{
    if (!out || size <= 0)
        return;
    if (bind.key == 0) {
        std::snprintf(out, static_cast<size_t>(size), "(none)");
        return;
    }
    // The longest prefix, "Ctrl+Alt+Shift+", takes 15 characters and the end mark, so strcat stays
    // within the 32 bytes.
    char prefix[32] = "";
    if (bind.mods & KEYMOD_CTRL)
        std::strcat(prefix, "Ctrl+");
    if (bind.mods & KEYMOD_ALT)
        std::strcat(prefix, "Alt+");
    if (bind.mods & KEYMOD_SHIFT)
        std::strcat(prefix, "Shift+");
    const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(bind.key));
    if (!name || !*name)
        name = "?";
    std::snprintf(out, static_cast<size_t>(size), "%s%s", prefix, name);
}

void keybinds_set_defaults(KeyBind binds[KA_COUNT])
{
    for (int i = 0; i < KA_COUNT; ++i)
        binds[i] = default_bind(i);
}

// The modifiers must match exactly, not just include the wanted ones. That keeps Alt+S (skills)
// from firing on Alt+Shift+S (storage). An unbound action matches no key.
bool keybind_matches(const KeyBind& bind, int key, uint16_t mods)
{
    if (bind.key == 0 || key != bind.key)
        return false;
    // Each class counts as held when any bit of its mask is set, and bits outside the three
    // classes are ignored.
    for (uint16_t cls : {KEYMOD_SHIFT, KEYMOD_CTRL, KEYMOD_ALT})
        if (((bind.mods & cls) != 0) != ((mods & cls) != 0))
            return false;
    return true;
}

// Gives the lowest index that already uses the candidate's key and modifiers, or -1. The action
// being edited is passed over, so giving it its present key again is no conflict.
int keybind_find_conflict(const KeyBind binds[KA_COUNT], int editing, const KeyBind& candidate)
{
    // Any number of actions may be unbound, so clearing a bind can't clash.
    if (candidate.key == 0)
        return -1;
    for (int i = 0; i < KA_COUNT; ++i) {
        if (i == editing)
            continue;
        if (binds[i].key == candidate.key && (binds[i].mods & KEYMOD_MASK) == (candidate.mods & KEYMOD_MASK))
            return i;
    }
    return -1;
}

// =============================================================================================
// Settings file
// =============================================================================================

AppSettings::AppSettings()
    : api_base_url(api::DEFAULT_BASE_URL), server_url(DEFAULT_SERVER_URL),
      update_manifest_url(deployment::UPDATE_MANIFEST_URL), crash_webhook_url(crash_reporter::DEFAULT_WEBHOOK_URL)
{
    // Parsing relies on this: an action without a line in the file keeps the default set here.
    keybinds_set_defaults(binds);
}

// Covers the skill slots as well, although they are stored in the character's hotbar file and not
// with the other settings. A difference here therefore does not tell which of the two files is out
// of date.
bool operator==(const AppSettings& a, const AppSettings& b)
{
    for (const Field& f : FIELDS) {
        const bool same = std::visit([&](auto ptr) { return a.*ptr == b.*ptr; }, f.ptr);
        if (!same)
            return false;
    }
    for (int i = 0; i < KA_COUNT; ++i)
        if (a.binds[i].key != b.binds[i].key || a.binds[i].mods != b.binds[i].mods)
            return false;
    return a.locked_items == b.locked_items && std::memcmp(a.skill_slot, b.skill_slot, sizeof a.skill_slot) == 0 &&
           std::memcmp(a.skill_slot_kind, b.skill_slot_kind, sizeof a.skill_slot_kind) == 0;
}

// A three-way merge: only what differs between base and edited goes into live. If bgm_volume is
// 0.5 in base and edited but 0.8 in live, it stays 0.8; if gamma went from 1 in base to 1.2 in
// edited, live gets 1.2. Where both sides changed the same value, edited wins.
void settings_merge_changes(const AppSettings& base, const AppSettings& edited, AppSettings& live)
{
    for (const Field& f : FIELDS)
        std::visit(
            [&](auto ptr) {
                if (!(edited.*ptr == base.*ptr))
                    live.*ptr = edited.*ptr;
            },
            f.ptr);
    for (int i = 0; i < KA_COUNT; ++i)
        if (edited.binds[i].key != base.binds[i].key || edited.binds[i].mods != base.binds[i].mods)
            live.binds[i] = edited.binds[i];
    // The locked items count as one value: if the edited set differs at all, it replaces the live
    // one, including ids added there in the meantime.
    if (edited.locked_items != base.locked_items)
        live.locked_items = edited.locked_items;
    for (int b = 0; b < HOTBAR_BARS; ++b)
        for (int slot = 0; slot < HOTBAR_SLOTS; ++slot)
            if (edited.skill_slot[b][slot] != base.skill_slot[b][slot] ||
                edited.skill_slot_kind[b][slot] != base.skill_slot_kind[b][slot]) {
                // The id and its kind are copied together even if only one changed, because the id
                // means nothing without the kind.
                live.skill_slot[b][slot] = edited.skill_slot[b][slot];
                live.skill_slot_kind[b][slot] = edited.skill_slot_kind[b][slot];
            }
}

// Format: one "key=value" a line, in the order of FIELDS; the locked item ids, after
// api_base_url, on as many "locked_items=<id>,<id>,..." lines as they need (the reader
// adds them up). Floats are written with nine significant digits, so that they read
// back to the same value. Then "bind_count=64" and "bind_<index>=<key code>,<mods>" for
// every action. Lines of up to ui_files::MAX_LINE bytes; a longer line is skipped whole.
std::string settings_format(const AppSettings& s)
{
    std::string out;
    // Holds only numbers and short fixed keys. Texts of open length are appended straight to out.
    char line[96];
    for (const Field& f : FIELDS) {
        if (auto fp = std::get_if<float AppSettings::*>(&f.ptr)) {
            std::snprintf(line, sizeof line, "=%.9g\n", static_cast<double>(s.**fp));
        } else if (auto bp = std::get_if<uint8_t AppSettings::*>(&f.ptr)) {
            std::snprintf(line, sizeof line, "=%d\n", s.**bp);
        } else if (auto ip = std::get_if<int32_t AppSettings::*>(&f.ptr)) {
            std::snprintf(line, sizeof line, "=%d\n", s.**ip);
        } else {
            const auto sp = std::get<std::string AppSettings::*>(f.ptr);
            const std::string& value = s.*sp;
            // The build's webhook and the built-in pack key stay out of the file.
            if (sp == &AppSettings::crash_webhook_url && value == crash_reporter::DEFAULT_WEBHOOK_URL)
                continue;
            // Both left empty is also how settings_key_material recognises that the built-in key
            // is wanted.
            if ((sp == &AppSettings::tbx_passphrase || sp == &AppSettings::tbx_salt) && value.empty())
                continue;
            // A text too long for a line of the file is left out: its default comes back.
            const std::string_view text = one_line(value);
            // The 1 is for the equals sign; the line break is not counted.
            if (std::strlen(f.key) + 1 + text.size() <= ui_files::MAX_LINE)
                out.append(f.key).append("=").append(text).append("\n");
            // Sits outside the length test, so the locked ids are written even when the address
            // itself was too long for a line.
            if (sp == &AppSettings::api_base_url) {
                std::vector<std::string> ids;
                for (uint16_t id : s.locked_items)
                    ids.push_back(std::to_string(id));
                ui_files::append_list_lines(out, "locked_items", ids, LOCKED_ITEMS_LINE);
            }
            continue;
        }
        out += f.key;
        out += line;
    }
    // Tells upgrade_binds which numbering the bind lines below follow. Without it they would be
    // taken for those of an old file and shifted.
    std::snprintf(line, sizeof line, "bind_count=%d\n", static_cast<int>(KA_COUNT));
    out += line;
    for (int i = 0; i < KA_COUNT; ++i) {
        std::snprintf(line, sizeof line, "bind_%d=%d,%u\n", i, s.binds[i].key, static_cast<unsigned>(s.binds[i].mods));
        out += line;
    }
    return out;
}

namespace {

AppSettings parse_lines(ui_files::LineReader& lines)
{
    // Starts from the defaults, so a key absent from the file keeps its default. When a key
    // appears twice the later line wins, except for locked_items, whose lines add up.
    AppSettings s;
    bool had_binds = false;
    int bind_count = -1;
    std::optional<int> sit_key;
    std::string_view line;
    while (lines.next(line)) {
        std::string_view key;
        std::string_view text;
        if (!ui_files::split_key_value(line, key, text))
            continue;
        // A string_view need not end in a null character, which the C number readers below depend
        // on.
        const std::string value(text);

        bool known = false;
        for (const Field& f : FIELDS) {
            if (key != f.key)
                continue;
            known = true;
            if (auto fp = std::get_if<float AppSettings::*>(&f.ptr))
                s.** fp = to_float(value.c_str());
            else if (auto bp = std::get_if<uint8_t AppSettings::*>(&f.ptr))
                s.** bp = to_int(value.c_str()) != 0 ? 1 : 0;
            else if (auto ip = std::get_if<int32_t AppSettings::*>(&f.ptr))
                s.** ip = to_int(value.c_str());
            else
                s.*std::get<std::string AppSettings::*>(f.ptr) = value;
            break;
        }
        if (known)
            continue;

        if (key == "fullscreen") {
            // Older keys are turned into present settings: a nonzero fullscreen becomes window
            // mode 2. They write to the same member as the newer key, so if a file holds both, the
            // later line decides.
            s.window_mode = to_int(value.c_str()) != 0 ? 2 : 0;
        } else if (key == "bloom_sfx") {
            s.bloom_intensity = to_int(value.c_str()) != 0 ? 0.7f : 0.0f;
        } else if (key == "sit_key") {
            sit_key = to_int(value.c_str());
        } else if (key == "locked_items") {
            read_locked_items(s, value.c_str());
        } else if (key == "bind_count") {
            bind_count = to_int(value.c_str());
        } else if (key.substr(0, 5) == "bind_") {
            // The bind_count test has to stay ahead of this branch, as that key has the same
            // beginning: "count" would read as 0 and overwrite the first action's bind.
            const int index = to_int(std::string(key.substr(5)).c_str());
            if (index < 0 || index >= KA_COUNT)
                continue;
            int code = 0;
            int mods = 0;
            // With the modifiers left out, mods stays 0; with no number at all the action ends up
            // unbound.
            std::sscanf(value.c_str(), "%d,%d", &code, &mods);
            s.binds[index] = {code, static_cast<uint16_t>(mods)};
            had_binds = true;
        }
        // "crt_strength" and every other key: ignored.
    }
    // Waits for the last line because bind_count and the bind lines may come in any order, and
    // moving binds while later lines still use the file's numbering would mix the two.
    upgrade_binds(s, had_binds, bind_count, sit_key);
    clamp_all(s);
    return s;
}

} // namespace

AppSettings settings_parse(std::string_view text)
{
    ui_files::LineReader lines(text);
    return parse_lines(lines);
}

// A file that can't be opened gives the plain defaults, which the caller can't tell from a file
// that holds just those.
AppSettings settings_load(const fs::path& path)
{
    ui_files::LineReader lines(path, TAG);
    if (!lines.open())
        return AppSettings();
    return parse_lines(lines);
}

// The text is built from s alone, so keys that parsing ignored are not written again, and
// converted ones appear under their present name.
bool settings_save(const AppSettings& s, const fs::path& path)
{
    return ui_files::replace_text(path, settings_format(s), TAG);
}

// =============================================================================================
// Hotbar files
// =============================================================================================

fs::path hotbar_path(const fs::path& folder, uint32_t character_id)
{
    return folder / ("hotbar_" + std::to_string(character_id) + ".ini");
}

// Format: for bar 0..4 and slot 0..8, "skill_slot_<bar>_<slot>=<id>" and
// "skill_slot_kind_<bar>_<slot>=<kind>". Files of older versions have one bar,
// "skill_slot_<slot>=<id>", and no kinds (their entries are skills).
std::string hotbar_format(const AppSettings& s)
{
    std::string out;
    // Both lines together take at most 45 characters, as in "skill_slot_4_8=65535" and
    // "skill_slot_kind_4_8=255" with their line breaks.
    char line[96];
    for (int bar = 0; bar < HOTBAR_BARS; ++bar)
        for (int slot = 0; slot < HOTBAR_SLOTS; ++slot) {
            std::snprintf(line, sizeof line, "skill_slot_%d_%d=%u\nskill_slot_kind_%d_%d=%u\n", bar, slot,
                          static_cast<unsigned>(s.skill_slot[bar][slot]), bar, slot,
                          static_cast<unsigned>(s.skill_slot_kind[bar][slot]));
            out += line;
        }
    return out;
}

namespace {

void parse_hotbar_lines(AppSettings& s, ui_files::LineReader& lines)
{
    // Clears the slots first, since s may still hold those of another character and the file need
    // not name every slot.
    std::memset(s.skill_slot, 0, sizeof s.skill_slot);
    std::memset(s.skill_slot_kind, 0, sizeof s.skill_slot_kind);
    std::string_view whole;
    while (lines.next(whole)) {
        const std::string piece(whole);
        const char* line = piece.c_str();
        const char* eq = std::strchr(line, '=');
        if (!eq)
            continue;
        const std::string key(line, static_cast<size_t>(eq - line));
        const int value = to_int(eq + 1);
        int bar = 0;
        int slot = 0;
        // The longer prefix is tested first, because "skill_slot_kind_" also begins with
        // "skill_slot_". The 16 and 11 below are the lengths of the two prefixes and must change
        // with them.
        if (starts_with(key.c_str(), "skill_slot_kind_")) {
            if (std::sscanf(key.c_str() + 16, "%d_%d", &bar, &slot) != 2)
                continue;
            if (bar < 0 || bar >= HOTBAR_BARS || slot < 0 || slot >= HOTBAR_SLOTS || value < 0 || value > 2)
                continue;
            s.skill_slot_kind[bar][slot] = static_cast<uint8_t>(value);
        } else if (starts_with(key.c_str(), "skill_slot_")) {
            // The count of numbers read tells the two formats apart: "skill_slot_2_4" gives two,
            // bar 2 and slot 4, while "skill_slot_4" gives one, which lands in bar and is moved to
            // slot 4 of bar 0.
            const int fields = std::sscanf(key.c_str() + 11, "%d_%d", &bar, &slot);
            if (fields == 1) { // one-bar file: the number is the slot
                slot = bar;
                bar = 0;
            } else if (fields != 2) {
                continue;
            }
            // A line with a bar, slot or id out of range is dropped whole, not clamped, so it
            // can't land in a slot it was not meant for.
            if (bar < 0 || bar >= HOTBAR_BARS || slot < 0 || slot >= HOTBAR_SLOTS || value < 0 || value > 65535)
                continue;
            s.skill_slot[bar][slot] = static_cast<uint16_t>(value);
        }
    }
    // A filled slot without a kind becomes a skill, kind 1. This comes after all lines are read
    // because a slot's kind may stand before or after its id.
    for (int bar = 0; bar < HOTBAR_BARS; ++bar)
        for (int slot = 0; slot < HOTBAR_SLOTS; ++slot)
            if (s.skill_slot[bar][slot] != 0 && s.skill_slot_kind[bar][slot] == 0)
                s.skill_slot_kind[bar][slot] = 1;
}

} // namespace

void hotbar_parse(AppSettings& s, std::string_view text)
{
    ui_files::LineReader lines(text);
    parse_hotbar_lines(s, lines);
}

void hotbar_load(AppSettings& s, uint32_t character_id, const fs::path& folder)
{
    // Id 0 stands for no character and leaves the slots in s as they are, unlike a missing file,
    // which empties them.
    if (character_id == 0)
        return;
    ui_files::LineReader lines(hotbar_path(folder, character_id), TAG);
    parse_hotbar_lines(s, lines); // a missing file: an empty hotbar
}

bool hotbar_save(const AppSettings& s, uint32_t character_id, const fs::path& folder)
{
    // Reports failure without touching the disk, so no "hotbar_0.ini" appears.
    if (character_id == 0)
        return false;
    return ui_files::replace_text(hotbar_path(folder, character_id), hotbar_format(s), TAG);
}

// =============================================================================================
// Graphics presets and pack key
// =============================================================================================

void apply_graphics_preset(AppSettings& s, int preset)
{
    // Also guards the table lookup below: the presets from GP_LOW to GP_ULTRA have to be numbered
    // 0 to 3, in the order of the rows. Any other value changes nothing.
    if (preset < GP_LOW || preset > GP_ULTRA)
        return;
    // The rows are filled by position, so a member added or moved here has to be added or moved in
    // every row too. Preset 1, for example, reads as shadow 2, aniso 2, bloom intensity 0.5 and
    // dof 0.3.
    struct Row {
        int32_t shadow, aniso;
        uint8_t fxaa, water;
        int32_t sky;
        uint8_t bloom;
        float bloom_intensity, dof;
        uint8_t godrays, weather, haze, underwater, outline, ssao, motion_blur, smooth;
    };
    // clang-format off
    static const Row ROWS[4] = {
        {0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0, 1, 0, 0, 0, 0, 0, 0},
        {2, 2, 1, 1, 1, 1, 0.5f, 0.3f, 1, 1, 1, 1, 0, 0, 0, 0},
        {3, 3, 1, 1, 2, 1, 0.7f, 0.5f, 1, 1, 1, 1, 1, 0, 0, 1},
        {4, 4, 1, 1, 2, 1, 0.7f, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1},
    };
    // clang-format on
    const Row& r = ROWS[preset];
    s.shadow_quality = r.shadow;
    s.aniso_filtering = r.aniso;
    s.fxaa = r.fxaa;
    s.water_quality = r.water;
    s.sky_reflection = r.sky;
    s.bloom_enabled = r.bloom;
    s.bloom_intensity = r.bloom_intensity;
    s.dof_strength = r.dof;
    s.godrays = r.godrays;
    s.weather_effects = r.weather;
    s.heat_haze = r.haze;
    s.underwater_fx = r.underwater;
    s.edge_outline = r.outline;
    s.ssao_enabled = r.ssao;
    s.motion_blur_enabled = r.motion_blur;
    s.smooth_sprites = r.smooth;
    // These three are off in every preset, so choosing even the highest one switches them off.
    // Settings not assigned in this function, such as gamma or the vignette, keep the user's
    // choice.
    s.chromatic_aberration = 0;
    s.film_grain = 0;
    s.tilt_shift = 0;
}

tbx::KeyMaterial settings_key_material(const AppSettings& s)
{
    // Only when both are empty is the built-in key taken without a message. A passphrase without a
    // salt, or the reverse, goes on to the hex reader.
    if (s.tbx_passphrase.empty() && s.tbx_salt.empty())
        return tbx::default_key_material();
    if (std::optional<tbx::KeyMaterial> m = tbx::key_material_from_hex(s.tbx_passphrase, s.tbx_salt))
        return *m;
    // Gives the lengths needed, two hex digits a byte, but not the text entered, which keeps the
    // user's key out of the log. The caller gets a usable key either way and learns of the
    // fallback only from this line.
    log_write("%stbx_passphrase/tbx_salt are not %zu and %zu hex digits; using the built-in pack key\n", TAG,
              tbx::PASSPHRASE_SIZE * 2, tbx::SALT_SIZE * 2);
    return tbx::default_key_material();
}
