// KeshNet: world cues of the map server. Weather, camera, navigation target, music and sound
// requests, minimap marks and quest marks above NPCs are stored for the game loop, which polls
// them once per frame; nothing here acts on a cue. Also the check of archive sub-paths the
// server names, and the reset of the world, storage, NPC and quest state.

#include "net/kesh_net.h"

#include "services/log.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------------------------

// Text of a fixed field of n bytes: up to its first zero byte, at most n characters.
std::string fixed_text(const uint8_t* p, size_t n)
{
    const void* nul = std::memchr(p, 0, n);
    const size_t used = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : n;
    return std::string(reinterpret_cast<const char*>(p), used);
}

float read_float(const uint8_t* p) { return std::bit_cast<float>(KeshNet::ru32(p)); }

// Quest mark value that removes the mark.
constexpr int16_t QUEST_EFFECT_NONE = 9999;

} // namespace

// =============================================================================================
// Names from the server
// =============================================================================================

bool KeshNet::is_safe_archive_subpath(const std::string& name)
{
    if (name.empty() || name == "." || name.find("..") != std::string::npos)
        return false;
    if (name.front() == '\\' || name.back() == '\\' || name.find("\\\\") != std::string::npos)
        return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == ':')
            return false;
    }
    return true;
}

// =============================================================================================
// Packet handlers
// =============================================================================================

// 0x0B68 weather (12): +2 u8 type, +3 u8 intensity (percent), +4 i16 wind x, +6 i16 wind y
// (hundredths), +8 u16 fog (thousandths), +10 u16 not read.
void KeshNet::on_weather_(const uint8_t* p, size_t)
{
    environment_.weather_active = true;
    environment_.weather_type = p[2];
    environment_.weather_params[0] = static_cast<float>(p[3]) / 100.0f;
    environment_.weather_params[1] = static_cast<float>(static_cast<int16_t>(ru16(p + 4))) / 100.0f;
    environment_.weather_params[2] = static_cast<float>(static_cast<int16_t>(ru16(p + 6))) / 100.0f;
    environment_.weather_params[3] = static_cast<float>(ru16(p + 8)) / 1000.0f;
    log_write("[KeshNet] ← 0x0b68 WEATHER type=%u int=%.2f wind=(%.2f,%.2f) fog=%.3f\n",
              static_cast<unsigned>(environment_.weather_type), static_cast<double>(environment_.weather_params[0]),
              static_cast<double>(environment_.weather_params[1]), static_cast<double>(environment_.weather_params[2]),
              static_cast<double>(environment_.weather_params[3]));
}

// 0x0A78 camera (15): +2 u8 action (0 turns the cue off), +3 f32 distance, +7 f32 rotation,
// +11 f32 latitude. A value that is NaN or infinite is not stored: with action 0 the cue is
// still turned off, otherwise the packet is dropped and the camera keeps the cue it had.
void KeshNet::on_camera_info_(const uint8_t* p, size_t)
{
    const uint8_t action = p[2];
    const float values[3] = {read_float(p + 3), read_float(p + 7), read_float(p + 11)};
    log_write("[KeshNet] ← 0x0a78 CAMERA_INFO action=%u range=%.1f rot=%.1f lat=%.1f\n", static_cast<unsigned>(action),
              static_cast<double>(values[0]), static_cast<double>(values[1]), static_cast<double>(values[2]));
    if (!std::isfinite(values[0]) || !std::isfinite(values[1]) || !std::isfinite(values[2])) {
        log_write("[KeshNet]   camera values that are no numbers ignored\n");
        if (action == 0)
            cues_.camera_info_set = false;
        return;
    }
    cues_.camera_info_set = action != 0;
    std::copy(values, values + 3, cues_.camera_info);
}

// 0x08E2 navigation (27): +2 u8 type, +3 u8 flag, +4 u8 not read, +5 char[16] map name,
// +21 u16 x, +23 u16 y, +25 u16 monster id.
void KeshNet::on_navigation_(const uint8_t* p, size_t)
{
    char name[sizeof cues_.nav_map] = {};
    std::memcpy(name, p + 5, 16);
    if (char* dot = std::strchr(name, '.'))
        *dot = '\0';
    const uint16_t x = ru16(p + 21);
    const uint16_t y = ru16(p + 23);
    log_write("[KeshNet] ← 0x08e2 NAVIGATION map=%s (%u,%u) type=%u flag=%u\n", name, static_cast<unsigned>(x),
              static_cast<unsigned>(y), static_cast<unsigned>(p[2]), static_cast<unsigned>(p[3]));
    // The map name leads to the map's files: a name that could leave the map folder is dropped.
    if (name[0] != '\0' && !is_safe_server_name(name)) {
        log_write("[KeshNet]   navigation to an unsafe map name ignored\n");
        return;
    }
    std::memcpy(cues_.nav_map, name, sizeof cues_.nav_map);
    cues_.nav_target = NavTarget{};
    cues_.nav_target.x = x;
    cues_.nav_target.y = y;
    cues_.nav_target.monster_id = ru16(p + 25);
    cues_.nav_target.type = p[2];
    cues_.nav_target.flag = p[3];
    cues_.nav_active = true;
}

// 0x07FE music (26): +2 char[24] file name.
void KeshNet::on_bgm_(const uint8_t* p, size_t)
{
    std::string file = fixed_text(p + 2, 24);
    log_write("[KeshNet] ← 0x07fe BGM '%s'\n", file.c_str());
    if (!is_safe_server_name(file)) {
        log_write("[KeshNet]   unsafe music name ignored\n");
        return;
    }
    cues_.sound_requests.push_back(SoundRequest{std::move(file), 0, true});
}

// 0x01D3 sound effect (35): +2 char[24] file name, +26 u8 act type, +27 u32 term (not read),
// +31 u32 game id of the source.
void KeshNet::on_sound_(const uint8_t* p, size_t)
{
    std::string file = fixed_text(p + 2, 24);
    const uint32_t source = ru32(p + 31);
    log_write("[KeshNet] ← 0x01d3 SOUND '%s' type=%u aid=%u\n", file.c_str(), static_cast<unsigned>(p[26]), source);
    if (!is_safe_archive_subpath(file)) {
        log_write("[KeshNet]   unsafe sound name ignored\n");
        return;
    }
    cues_.sound_requests.push_back(SoundRequest{std::move(file), source, false});
}

// 0x0144 minimap mark (23): +2 u32 NPC id, +6 u32 mark type, +10 u32 x, +14 u32 y, +18 u8 mark
// id, +19 u32 colour.
void KeshNet::on_viewpoint_(const uint8_t* p, size_t)
{
    ViewpointMark mark;
    mark.npc_id = ru32(p + 2);
    mark.mark_type = ru32(p + 6);
    mark.x = ru32(p + 10);
    mark.y = ru32(p + 14);
    mark.mark_id = p[18];
    mark.color = ru32(p + 19);
    cues_.viewpoint_marks.push_back(mark);
    log_write("[KeshNet] ← 0x0144 VIEWPOINT npc=%u type=%d x=%d y=%d color=0x%08X\n", mark.npc_id,
              static_cast<int>(mark.mark_type), static_cast<int>(mark.x), static_cast<int>(mark.y), mark.color);
}

// 0x0446 quest mark (14): +2 u32 game id, +6 u16 x and +8 u16 y (not read), +10 i16 effect
// (9999 removes the mark), +12 u16 colour (low byte kept).
void KeshNet::on_quest_effect_(const uint8_t* p, size_t)
{
    const uint32_t id = ru32(p + 2);
    const int16_t effect = static_cast<int16_t>(ru16(p + 10));
    const uint16_t color = ru16(p + 12);
    auto it = world_.entities.find(id);
    if (it != world_.entities.end()) {
        it->second.quest_effect_color = static_cast<uint8_t>(color);
        it->second.quest_effect = effect == QUEST_EFFECT_NONE ? 0xFFFF : static_cast<uint16_t>(effect);
    }
    log_write("[KeshNet] ← 0x0446 QUEST_EFFECT aid=%u effect=%d color=%u\n", id, static_cast<int>(effect),
              static_cast<unsigned>(color));
}

// ---------------------------------------------------------------------------------------------
// Handler table
// ---------------------------------------------------------------------------------------------

KeshNet::PacketHandlerTable KeshNet::world_handlers_()
{
    static const PacketHandler TABLE[] = {
        {0x0B68, 12, &KeshNet::on_weather_},      {0x0A78, 15, &KeshNet::on_camera_info_},
        {0x08E2, 27, &KeshNet::on_navigation_},   {0x07FE, 26, &KeshNet::on_bgm_},
        {0x01D3, 35, &KeshNet::on_sound_},        {0x0144, 23, &KeshNet::on_viewpoint_},
        {0x0446, 14, &KeshNet::on_quest_effect_},
    };
    return {TABLE, sizeof TABLE / sizeof TABLE[0]};
}
