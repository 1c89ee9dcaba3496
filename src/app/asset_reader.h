#pragma once

// The game's art and data come through one reader over the three archives beside the
// program: the encrypted pack ("vyn.tbx"), the second resource archive ("rdata.zoth") and
// the main one ("data.zoth"), searched in that order. load_game_data opens them once and
// fills the name tables, item, skill and card tables, map tables, the navigation graph and
// the small pictures the game loop needs. Pictures are decoded here and uploaded by the
// caller that holds the GL context (upload_game_data_textures).
//
// Main thread only. The archives must outlive every reader handed out.

#include "appearance/sprite_sheet.h" // SpriteTex
#include "data/item_icons.h"         // AssetReader
#include "resources/action.h"
#include "resources/fog_table.h"
#include "resources/map_name_table.h"
#include "resources/navigation.h"
#include "resources/sprite.h"
#include "resources/tbx.h"
#include "resources/texture.h"
#include "resources/viewpoint_table.h"
#include "resources/zoth.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// ---- archives and readers ----------------------------------------------------------------

struct GameArchives {
    ZOTH zoth_base;             // "data.zoth"; empty until load_game_data opens it
    ZOTH zoth_second;           // "rdata.zoth" (optional)
    TBX tbx_pack;               // "vyn.tbx" (optional)
    std::string zoth_base_path; // full paths, set by resolve_archive_paths
    std::string zoth_second_path;
    std::string tbx_path;
    // Failed reads already logged, as "<archive file name>\n<asset path>": each once.
    mutable std::unordered_set<std::string> logged_read_failures;
};

// The pack, then (for a path with code page 949 bytes) the pack under the path's UTF-8
// name, then the second archive, then the main archive. A present but empty entry counts
// as a miss in all but the last step; the main archive's answer is returned unchanged.
//
// Never throws. An entry that cannot be read while the client runs (the archive file
// removed, cut short or replaced since it was opened, a disk error) or whose bytes do
// not decode is a miss in that archive, logged once per archive and path with the
// reason: "Archive read failed: <path> in <archive> — <reason>".
std::optional<std::vector<uint8_t>> read_asset(const GameArchives& archives, const std::string& path);
// The second archive, then the main archive (no pack, no conversion); as read_asset.
std::optional<std::vector<uint8_t>> read_zoth_file(const GameArchives& archives, const std::string& path);

// Readers over the archives (they refer to them; every copy reads the same archives).
AssetReader make_asset_reader(const GameArchives& archives);
AssetReader make_zoth_reader(const GameArchives& archives);

// Where an archive of the given file name stands: start-up gives resolve_data_path, the
// program's folder followed by the name.
using DataPathFn = std::function<std::string(const char* name)>;

// The three archive paths from their file names through data_path. An old "vyn.zoth"
// stands in for a missing "vyn.tbx". Logs "ZOTH paths: ...".
void resolve_archive_paths(GameArchives& archives, const DataPathFn& data_path);

// ---- game data ---------------------------------------------------------------------------

// The signboard pictures, in the order the overhead icons know them.
inline constexpr const char* SIGNBOARD_NAMES[11] = {
    "over_store", "over_weaponshop", "over_armorshops", "over_smithy", "over_kafra", "over_style",
    "over_guide", "over_money",      "over_event",      "over_bulb",   "over_card",
};

struct SignboardIcon {
    uint32_t texture = 0; // GL texture; 0 until uploaded
    int32_t width = 0;    // pixels
    int32_t height = 0;
    ImageData image; // decoded picture; emptied once uploaded
};

struct EmotionSprite {
    std::vector<SpriteTex> frames; // one per decoded frame of the sheet (indexed, then RGBA)
    Action action;                 // the emotion animations
    bool loaded = false;           // sheet and actions decoded
    Sprite sheet;                  // decoded sheet; frames emptied once uploaded
    // Actions a drawing asked for that the sheet lacks (or that have no frames), each
    // logged once ("EmotionSprite: action N not found in emotion.act ...").
    mutable std::unordered_set<int> missing_actions_logged;
};

struct GameData {
    bool game_data_loaded = false; // the main archive opened; never goes back
    std::string data_warning;      // pack warning for the login screen; empty when none
    std::string boot_status;       // caption of the last boot frame
    std::string base_error;        // why the main archive last failed to open; empty before
    MapNameTable map_names;
    FogTable fog_table;
    ViewPointTable viewpoint_table;
    std::unordered_set<std::string> indoor_maps; // lower-case map names without ".rsw"
    bool indoor_table_loaded = false;            // the archive had an indoor table
    Navigation navigation;
    std::vector<std::vector<uint8_t>> music_name_tables;            // main, second, pack copies in order
    std::optional<std::vector<uint8_t>> aoe_target_texture;         // "magic_target.tga" bytes
    std::unordered_map<std::string, SignboardIcon> signboard_icons; // by SIGNBOARD_NAMES entry
    // Signboard pictures an NPC asked for that are not loaded, each said once: the missing
    // ones by the overhead drawing, the ones that failed to decode by the loader.
    mutable std::unordered_set<std::string> signboards_missing_logged;
    EmotionSprite emotion_sprite;
};

// Draws one boot frame with a caption; may be empty (tests, before a window exists).
using BootFrameFn = std::function<void(const char* caption)>;

// Opens the archives and loads the tables (once: true at once when already loaded).
// False when the main archive cannot be opened; nothing else is loaded then.
bool load_game_data(GameArchives& archives, GameData& data, const tbx::Key& pack_key, const BootFrameFn& boot);

// The indoor map table: one map a line, trailing blanks and '#' and leading blanks cut,
// "//" lines skipped, lower-cased, a trailing ".rsw" removed.
std::unordered_set<std::string> parse_indoor_table(std::string_view text);

// Uploads the decoded pictures (signboards, emotion frames) and frees their pixels. Needs
// the GL context.
void upload_game_data_textures(GameData& data);
// Deletes the textures upload_game_data_textures made.
void release_game_data_textures(GameData& data);

// The web site the outdated-pack warning sends the player to: the build's (empty: the
// warning names none).
inline constexpr const char* DATA_UPDATE_SITE = deployment::WEB_SITE;
