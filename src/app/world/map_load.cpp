// The map load: one blocking sequence, between loading frames, that reads the map's ground,
// altitude and world files through the asset reader and builds every per-map resource
// (minimap, terrain, lightmap, static models, water, map sounds and effects, point lights,
// the camera) and ends in the game, or on failure releases what it made and returns to the
// login screen. Also the map change (teardown, then the same load again), the in-game poll
// with its one-shot events and the teardown.
#include "app/world/map_load.h"

#include "app/game.h"
#include "app/phases.h"
#include "app/play/walking.h"
#include "app/sounds.h"
#include "app/world/own_character.h"
#include "data/achievements.h"
#include "render/gl_census.h"
#include "render/texture_upload.h"
#include "resources/ground.h"
#include "resources/model.h"
#include "resources/texture.h"
#include "resources/world.h"
#include "services/log.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

// =============================================================================================
// Tables
// =============================================================================================

namespace {

// clang-format off
constexpr const char* DUNGEON_PREFIXES[28] = {
    "abbey", "abyss", "anthell", "bat_", "cave", "gefenia", "gld_dun", "ice_d", "in_orcs", "in_sphinx",
    "izlu2dun", "mag_dun", "moc_pryd", "nameless", "nyd", "odin_tem", "orcsdun", "ordeal", "pay_arche",
    "sec_", "tha_t", "thana_", "thor_v", "treasure", "tur_d", "un_", "valkyrie", "ver_tunn",
};
// Entries are matched at the start of the name, and a name may match several tables: "valkyrie"
// stands in this one and in the dungeon prefixes. The entry count is also passed by hand in
// classify_map, so adding a prefix means changing the array size here and the count there.
constexpr const char* SKY_PREFIXES[9] = {
    "valkyrie", "airplane", "gonryun", "himinn", "ra_temsky", "arena_tourney", "sch_gld", "thana_boss", "5@tower",
};
// Prefixes as well, so "payon" covers each map whose name begins with it, while "pay_arche" does
// not match and stays a dungeon only. The count 27 is repeated at the call in classify_map.
constexpr const char* TOWNS[27] = {
    "prontera", "geffen", "payon", "morocc", "alberta", "aldebaran", "izlude", "comodo", "yuno", "hugel",
    "rachel", "lighthalzen", "einbroch", "einbech", "veins", "manuk", "splendide", "brasilis", "dewata",
    "malaya", "malangdo", "eclage", "dicastes", "mora", "lasagna", "new_zone", "new_1-",
};
// Indexed by the filtering setting, 0 to 4; aniso_level checks the range before it reads here.
constexpr float ANISO_LEVELS[5] = {1, 2, 4, 8, 16};
// clang-format on

constexpr float DEG = std::numbers::pi_v<float> / 180.0f;
// "워터" in code page 949: the water texture folder.
constexpr const char* WATER_FOLDER = "data\\texture\\\xBF\xF6\xC5\xCD\\";

// The caller passes n because the table arrives as a bare pointer; a count larger than the table
// would read past its end.
bool starts_with_any(const std::string& name, const char* const* table, size_t n)
{
    // rfind with start position 0 can match at position 0 only, so this is a prefix test that
    // never scans the rest of the name.
    for (size_t i = 0; i < n; ++i)
        if (name.rfind(table[i], 0) == 0)
            return true;
    return false;
}

bool contains(const std::string& name, const char* part) { return name.find(part) != std::string::npos; }

// Right-handed rotations, column-major, angle in radians.
void rotation(int axis, float a, float out[16])
{
    mat4::identity(out);
    // A turn this small leaves the identity written above, so out is a complete matrix on this
    // path too.
    if (std::fabs(a) < 1e-6f)
        return;
    const float c = std::cos(a), s = std::sin(a);
    // Axis 0 turns the pair (1, 2), axis 1 the pair (0, 2) and axis 2 the pair (0, 1). The
    // remaining diagonal element keeps the 1 from the identity.
    const int i = axis == 0 ? 1 : 0, j = axis == 2 ? 1 : 2; // the plane the rotation turns
    out[i * 4 + i] = c;
    out[j * 4 + j] = c;
    // The sign flips for axis 1 because its pair is taken as (x, z), while a right-handed turn
    // about y carries z toward x. With 90 degrees, axis 2 sends x to +y, and axis 1 sends x to -z.
    out[i * 4 + j] = axis == 1 ? -s : s; // column i, row j
    out[j * 4 + i] = axis == 1 ? s : -s; // column j, row i
}

void scaling(float x, float y, float z, float out[16])
{
    mat4::identity(out);
    out[0] = x;
    out[5] = y;
    out[10] = z;
}

// The product goes through a temporary because m is both an input and the result; writing straight
// into m would overwrite elements that are still to be read. The new factor is the right-hand one,
// which is what fixes the order of the steps in model_instance_matrix.
void multiply_into(float m[16], const float b[16])
{
    float r[16];
    mat4::multiply(m, b, r);
    std::copy(r, r + 16, m);
}

// Names inside the map files may use forward slashes, while the paths built in this unit use
// backslashes. The string is taken by value, so the caller's name stays as it was.
std::string with_backslashes(std::string s)
{
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// A setting outside 0 to 4 gives 1.0, the level that setting 0 has; setting 3 gives 8.
float aniso_level(int setting) { return setting >= 0 && setting <= 4 ? ANISO_LEVELS[setting] : 1.0f; }

} // namespace

// =============================================================================================
// Decisions
// =============================================================================================

std::string seasonal_map_name(const std::string& map_name, int month, int day)
{
    // The name must be exactly "royal"; any other map, including one that merely begins with it,
    // is returned unchanged.
    if (map_name != "royal")
        return map_name;
    // Months count from 1. The range crosses the new year, hence two halves joined by "or": 15
    // December to 5 January, both days included. On 6 January the plain name comes back.
    if ((month == 12 && day >= 15) || (month == 1 && day <= 5))
        return "royal_xmas";
    if ((month == 10 && day >= 20) || (month == 11 && day <= 2))
        return "royal_halloween";
    return map_name;
}

// The four flags are independent of each other. Indoor comes from the biome number alone, the
// other three from the name, so "gon_dun02" is a dungeon through "_dun" and also a sky map through
// its exact name. Code that reads the flags must expect such pairs.
MapClass classify_map(const std::string& name, int biome)
{
    MapClass c;
    c.indoor = biome == 0 || biome == 7 || biome == 9;
    // With no name there is nothing to match, so only the biome's answer is set.
    if (name.empty())
        return c;
    c.dungeon = contains(name, "_dun") || contains(name, "_dn") || contains(name, "_cave") ||
                contains(name, "dungeon") || contains(name, "_sew") || starts_with_any(name, DUNGEON_PREFIXES, 28);
    c.sky = starts_with_any(name, SKY_PREFIXES, 9) || name == "gon_dun02" || name == "yuno";
    c.town = starts_with_any(name, TOWNS, 27) || name == "jawaii" || name == "royal";
    return c;
}

std::string classification_line(const std::string& map_name, const MapClass& c)
{
    return "Map '" + map_name + "' classified as " + (c.indoor ? "INDOOR" : "OUTDOOR") +
           (c.dungeon ? " (DUNGEON)" : "") + (c.sky ? " (SKY)" : "") + (c.town ? " (TOWN)" : "") + "\n";
}

// Each picture pixel stands for a square of step × step altitude cells and takes the colour of one
// cell in that square. The picture is at most 200 pixels on its longer side and at least one pixel
// on each side, even for an empty grid.
MinimapImage build_minimap(const Altitude& altitude)
{
    MinimapImage img;
    const int w = altitude.width, h = altitude.height;
    const int longest = std::max(w, h);
    // Rounded up so that the longer side never exceeds 200 pixels: 400 cells give step 2 and 200
    // pixels, 401 cells give step 3 and 133 pixels.
    img.step = longest > 0 ? (longest + 199) / 200 : 1;
    // A narrow map could divide down to 0 pixels; one pixel is the least, so the texture size
    // stays valid.
    img.width = std::max(1, w / img.step);
    img.height = std::max(1, h / img.step);
    img.rgba.assign(static_cast<size_t>(img.width) * img.height * 4, 0);
    // A grid without cells, or with fewer than width × height of them, yields a fully transparent
    // picture instead of a read past the end of the cells.
    if (w <= 0 || h <= 0 || altitude.cells.size() < static_cast<size_t>(w) * h)
        return img;
    for (int r = 0; r < img.height; ++r)
        for (int c = 0; c < img.width; ++c) {
            // Samples the middle of the square: with step 3, column 2 covers cells 6 to 8 and
            // reads cell 7. The clamp matters where a side was raised to one pixel: one cell wide
            // at step 2 would read cell 1, which does not exist.
            const int cx = std::min(c * img.step + img.step / 2, w - 1);
            const int cy = std::min(r * img.step + img.step / 2, h - 1);
            const uint8_t flags = altitude.cells[static_cast<size_t>(cy) * w + cx].flags;
            uint8_t rgb[3] = {28, 24, 22};
            // Water is tested first, so a cell that is both water and walkable is drawn as water.
            // Cells with neither flag keep the dark colour set above.
            if (flags & ALTITUDE_WATER) {
                rgb[0] = 36, rgb[1] = 64, rgb[2] = 110;
            } else if (flags & ALTITUDE_WALKABLE) {
                rgb[0] = 196, rgb[1] = 174, rgb[2] = 124;
            }
            // Row 0 (the southmost cells) is the last row of the picture: north is up.
            uint8_t* p = img.rgba.data() + (static_cast<size_t>(img.height - 1 - r) * img.width + c) * 4;
            p[0] = rgb[0];
            p[1] = rgb[1];
            p[2] = rgb[2];
            p[3] = 230;
        }
    return img;
}

// Finds how close the drawn ground comes to the map's border and derives the fade distance from
// it. Only indoor maps get values; for others the defaults of EdgeFade are returned untouched.
EdgeFade edge_fade(const Ground& ground, bool indoor)
{
    EdgeFade f;
    if (!indoor)
        return f;
    const int w = ground.width, h = ground.height;
    // Starts above any distance a cell can have to the border, so the first cell with a valid top
    // surface replaces it. If no cell has one, this start value is what the fade is made from.
    int d = std::min(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            // Leaves only the inner loop; the rows after it stop at their first cell, since their
            // indices are higher still.
            if (i >= ground.cells.size())
                break;
            const int32_t top = ground.cells[i].top;
            if (top < 0 || static_cast<size_t>(top) >= ground.surfaces.size())
                continue;
            // The cell's distance to the nearest of the four borders, in cells. On a 100 × 80
            // ground, cell (10, 30) gives min(10, 89, 30, 49) = 10; if that is the smallest, the
            // fade becomes 2 × (10 + 3) = 26 units.
            d = std::min({d, x, w - 1 - x, y, h - 1 - y});
        }
    // A ground cell is two world units wide, so these are the map's full extents. That is why the
    // plain width and height in cells serve as the centre in world_position and place_camera.
    f.map_size[0] = 2.0f * static_cast<float>(w);
    f.map_size[1] = 2.0f * static_cast<float>(h);
    f.fade = 2.0f * static_cast<float>(d + 3);
    return f;
}

// Converts a position from the world file, measured from the map's centre with y and z pointing
// the other way, to the renderer's space, where x runs from 0 up and z from 0 down. An object at
// (0, 0, 0) lands on (ground_w, 0, -ground_h), the middle of the map. Models, lights and sounds
// share this conversion and would drift apart if one of them changed it alone.
void world_position(const float p[3], float ground_w, float ground_h, float out[3])
{
    out[0] = p[0] + ground_w;
    out[1] = -p[1];
    out[2] = -p[2] - ground_h;
}

// Each factor is appended on the right, so a vertex meets them in reverse: scale first, then the
// turns about y, x and z, then the flip of y and z, and last the move to the object's place.
// Changing the order of these calls changes how tilted objects stand.
void model_instance_matrix(const RswModel& object, const Model& model, float ground_w, float ground_h, float out[16])
{
    // The same sign change of y and z that world_position applies to positions, here for the
    // model's own geometry.
    scaling(1, -1, -1, out);
    float r[16];
    rotation(2, object.rotation[2] * DEG, r);
    multiply_into(out, r);
    rotation(0, object.rotation[0] * DEG, r);
    multiply_into(out, r);
    rotation(1, object.rotation[1] * DEG, r);
    multiply_into(out, r);
    scaling(object.scale[0], object.scale[1], object.scale[2], r);
    multiply_into(out, r);
    float t[3];
    world_position(object.position, ground_w, ground_h, t);
    // Written directly into the translation column, which is still zero because only turns and
    // scalings came before. It has to happen before the block below, whose own translation is
    // multiplied on and would otherwise be overwritten.
    out[12] = t[0];
    out[13] = t[1];
    out[14] = t[2];
    // The small tolerance admits a version 2.2 that was stored or computed slightly below the
    // constant. The root index is checked because a model may have no usable root, in which case
    // the extra step is skipped.
    if (model.version >= 2.2f - 1e-4f && model.root >= 0 && static_cast<size_t>(model.root) < model.nodes.size()) {
        const RsmNode& main = model.nodes[static_cast<size_t>(model.root)];
        scaling(main.scale[0], main.scale[1], main.scale[2], r);
        multiply_into(out, r);
        mat4::identity(r);
        r[12] = main.position[0] + model.bbox_center[0];
        r[13] = main.position[1] + model.bbox_center[1] + model.bbox_range[1];
        r[14] = main.position[2] + model.bbox_center[2];
        multiply_into(out, r);
    }
}

// Angles are in whole degrees. The result always has length 1. Latitude 0 gives (0, 1, 0) whatever
// the longitude; longitude 0 with latitude 90 gives about (0, 0, 1).
void light_direction(int longitude, int latitude, float out[3])
{
    const float lon = static_cast<float>(longitude) * DEG, lat = static_cast<float>(latitude) * DEG;
    out[0] = -std::sin(lon) * std::sin(lat);
    out[1] = std::cos(lat);
    out[2] = std::cos(lon) * std::sin(lat);
}

// Converts the file's lights in order but may return fewer than it was given, so an index into the
// result is not an index into the world file. The patched pointer may be null when the caller does
// not need the count.
std::vector<WorldPointLight> map_point_lights(const std::vector<RswLight>& lights, float ground_w, float ground_h,
                                              bool royal_plaza, int* patched)
{
    std::vector<WorldPointLight> out;
    out.reserve(lights.size());
    int dimmed = 0;
    for (const RswLight& l : lights) {
        // A light at exactly the origin of the file's coordinates is treated as unset and dropped;
        // without this it would shine in the middle of the map.
        if (l.position[0] == 0.0f && l.position[1] == 0.0f && l.position[2] == 0.0f)
            continue;
        WorldPointLight p;
        float pos[3];
        world_position(l.position, ground_w, ground_h, pos);
        p.x = pos[0];
        p.y = pos[1];
        p.z = pos[2];
        p.r = l.color[0];
        p.g = l.color[1];
        p.b = l.color[2];
        p.range = l.range / 5.0f;
        if (royal_plaza) {
            // The plaza is a circle of radius 18 around x 134.5, z -150.5 (18 × 18 = 324). Height
            // plays no part, so lights above or below the plaza are dimmed as well.
            const float dx = p.x - 134.5f, dz = p.z + 150.5f;
            if (dx * dx + dz * dz < 324.0f) {
                p.r *= 0.06f;
                p.g *= 0.06f;
                p.b *= 0.06f;
                ++dimmed;
            }
        }
        out.push_back(p);
    }
    if (patched)
        *patched = dimmed;
    return out;
}

// Fills position, range and volume only; load_map_sounds adds the handle. A range that is not
// positive becomes 30 units and a volume that is not positive becomes 1, so such a sound is still
// audible. A stored range of 150 also comes out as 30.
MapSound map_sound_at(const RswSound& sound, float ground_w, float ground_h)
{
    MapSound s;
    float pos[3];
    world_position(sound.position, ground_w, ground_h, pos);
    s.x = pos[0];
    s.y = pos[1];
    s.z = pos[2];
    s.range = sound.range > 0.0f ? sound.range / 5.0f : 30.0f;
    s.volume = sound.volume > 0.0f ? sound.volume : 1.0f;
    return s;
}

// Averages the four corners of each cell that has a valid top surface, so holes in the map do not
// pull the height. The sum is kept in double because a large map adds up many thousands of values.
// A ground with no such cell gives 0.
float mean_surface_height(const Ground& ground)
{
    double sum = 0;
    size_t n = 0;
    for (const Ground::Cell& c : ground.cells) {
        if (c.top < 0 || static_cast<size_t>(c.top) >= ground.surfaces.size())
            continue;
        sum += (c.heights[0] + c.heights[1] + c.heights[2] + c.heights[3]) * 0.25;
        ++n;
    }
    return n > 0 ? static_cast<float>(sum / static_cast<double>(n)) : 0.0f;
}

// Picks one of three camera styles: the view point of the table, the free camera of dungeons and
// outdoor maps, or the fixed camera of other indoor maps. The last two may then take over the view
// from the previous map. The table's view returns early and never does.
void set_up_camera(Camera& camera, const CameraSetup& s)
{
    // Saved first, since the defaults below overwrite the same fields that may be restored near
    // the end.
    const float prev_distance = camera.distance, prev_yaw = camera.yaw, prev_pitch = camera.pitch;
    std::copy(s.target, s.target + 3, camera.target);
    camera.distance = 60;
    camera.yaw = 0.7853982f;
    camera.pitch = -0.75f;
    camera.fov = 15;
    camera.aspect = s.aspect;
    // The six values are in degrees: yaw limits in 0 and 1, starting yaw in 2, pitch limits in 3
    // and 4, starting pitch in 5.
    if (s.has_view_point) {
        const float* v = s.view_point;
        camera.view_point_set = true;
        // The limits are clamped against every frame: a table line with them the wrong way
        // round is taken with them swapped.
        camera.pitch_min = std::min(v[3], v[4]) * DEG;
        camera.pitch_max = std::max(v[3], v[4]) * DEG;
        // Limits that span the whole -360 to 360 mean the player may turn freely. They become a
        // range too wide to reach, because real limits would stop the camera after one full turn.
        if (v[0] > -360.0f || v[1] < 360.0f) {
            camera.yaw_min = std::min(v[0], v[1]) * DEG;
            camera.yaw_max = std::max(v[0], v[1]) * DEG;
        } else {
            camera.yaw_min = -1e9f;
            camera.yaw_max = 1e9f;
        }
        camera.yaw = v[2] * DEG;
        camera.pitch = v[5] * DEG;
        return;
    }
    // A dungeon gets the free camera even when its biome counts as indoor. Only indoor maps that
    // are not dungeons get the fixed view, with equal lower and upper limits at yaw -40 degrees
    // and distance 40.
    if (s.dungeon || !s.indoor) {
        camera.view_point_set = false;
        camera.yaw_min = -1e9f;
        camera.yaw_max = 1e9f;
        camera.pitch_min = -1.05f;
        camera.pitch_max = -0.5f;
        camera.distance_min = 40;
        camera.distance_max = 90;
    } else {
        camera.view_point_set = true;
        camera.distance = 40;
        camera.yaw = camera.yaw_min = camera.yaw_max = -0.6981317f;
        camera.pitch = camera.pitch_min = camera.pitch_max = -0.7f;
        camera.distance_min = camera.distance_max = 40;
    }
    // The view carries over from the last map if that one loaded, except when leaving an indoor
    // map for an outdoor one, where the indoor view would be kept outside.
    if (s.prev_map_ok && !(s.prev_map_indoor && !s.indoor)) {
        camera.distance = prev_distance;
        camera.yaw = prev_yaw;
        camera.pitch = prev_pitch;
    }
    // Applies after the carry-over on purpose: on a fixed indoor map the limits are equal, so the
    // clamp puts the camera back to its one allowed view whatever was restored.
    if (camera.view_point_set) {
        // std::clamp is undefined when the upper bound is below the lower one; taking the larger
        // of both as the upper bound rules that out.
        camera.yaw = std::clamp(camera.yaw, camera.yaw_min, std::max(camera.yaw_min, camera.yaw_max));
        camera.pitch = std::clamp(camera.pitch, camera.pitch_min, std::max(camera.pitch_min, camera.pitch_max));
        if (camera.distance_min > 0)
            camera.distance =
                std::clamp(camera.distance, camera.distance_min, std::max(camera.distance_min, camera.distance_max));
    }
}

// =============================================================================================
// The load
// =============================================================================================

namespace {

// The reader's bytes of a path, empty entries as none.
std::optional<std::vector<uint8_t>> fetch(Game& g, const std::string& path)
{
    // An empty entry is reported like a missing one, so callers need a single test and no loader
    // is handed zero bytes.
    std::optional<std::vector<uint8_t>> bytes = read_asset(g.archives, path);
    if (bytes && bytes->empty())
        bytes.reset();
    return bytes;
}

uint32_t upload_image(const ImageData& image, bool clamp)
{
    return upload_rgba_texture(image.pixels.data(), image.width, image.height, false, clamp);
}

// Called between the steps of the blocking load, so that the loading screen keeps being drawn
// while the main loop stands still.
void frame(Game& g) { render_loading_frame(g, g.map.map_name.c_str()); }

void build_minimap_texture(Game& g)
{
    MapState& m = g.map;
    const MinimapImage img = build_minimap(m.altitude);
    if (m.minimap_texture != 0)
        delete_texture(m.minimap_texture);
    glGenTextures(1, &m.minimap_texture);
    glBindTexture(GL_TEXTURE_2D, m.minimap_texture);
    // The texture has one level only. The default minifying filter of GL expects mipmaps, and
    // without this line the texture would count as incomplete and not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // RGBA rows meet the default unpack alignment of 4: the state is left as the frame expects it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    m.minimap_w = img.width;
    m.minimap_h = img.height;
    log_write("Minimap built: %dx%d (from %dx%d gat, step %d)\n", img.width, img.height, m.altitude.width,
              m.altitude.height, img.step);
}

// The list and the sound player are cleared together because the entries hold handles made by that
// player. Sounds whose file cannot be read are left out, so the list can be shorter than the
// world's.
void load_map_sounds(Game& g, const World& world, float gw, float gh)
{
    MapState& m = g.map;
    g.sfx.clear_map_sounds();
    m.map_sounds.clear();
    m.map_sounds.reserve(world.sounds.size());
    for (const RswSound& s : world.sounds) {
        const std::string path = "data\\wav\\" + with_backslashes(s.file);
        std::optional<std::vector<uint8_t>> bytes = fetch(g, path);
        if (!bytes)
            continue;
        MapSound sound = map_sound_at(s, gw, gh);
        sound.handle = g.sfx.create_map_sound(path, *bytes);
        m.map_sounds.push_back(sound);
    }
}

void load_ground_textures(Game& g, const Ground& ground)
{
    MapState& m = g.map;
    // Keeps one slot per texture of the ground file, so that indices stay aligned with it. A
    // texture that cannot be read leaves 0 in its slot instead of shifting the ones after it.
    m.ground_textures.assign(ground.textures.size(), 0);
    for (size_t i = 0; i < ground.textures.size(); ++i) {
        std::optional<std::vector<uint8_t>> bytes = fetch(g, "data\\texture\\" + with_backslashes(ground.textures[i]));
        if (bytes) {
            const uint32_t tex = upload_image(load_bmp(*bytes), true);
            m.ground_textures[i] = tex;
            if (g.settings.aniso_filtering > 0)
                set_texture_anisotropy(tex, aniso_level(g.settings.aniso_filtering));
        }
        frame(g);
    }
}

// Uploads the atlas, hands it to the ground, model and sprite renderers, and records the ground's
// size in the map state. load_water reads that size, so this has to run before it.
void load_lightmap(Game& g, const Ground& ground)
{
    MapState& m = g.map;
    WorldRender& w = g.world;
    Ground::LightmapAtlas atlas = ground.build_lightmap_atlas();
    m.lightmap_texture = upload_rgba_texture(atlas.rgba.data(), atlas.width, atlas.height, false, true);
    w.ground.set_lightmap(m.lightmap_texture);
    w.models.lightmap = m.lightmap_texture;
    w.models.lm_cells[0] = ground.width;
    w.models.lm_cells[1] = ground.height;
    if (m.sprite_renderer_ready)
        w.sprites.set_lightmap(m.lightmap_texture, ground.width, ground.height);
    set_texture_anisotropy(m.lightmap_texture, aniso_level(g.settings.aniso_filtering));
    // Counts the 8 × 8 tiles the atlas has room for: 1024 × 256 pixels give 128 × 256 / 8 = 4096.
    // A ground without lightmaps is logged as 0.
    const int count = ground.lightmap_count > 0 ? (atlas.width / 8) * atlas.height / 8 : 0;
    log_write("Lightmap atlas: %dx%d (%u lightmaps)\n", atlas.width, atlas.height, static_cast<unsigned>(count));
    m.atlas_w = atlas.width;
    m.atlas_h = atlas.height;
    // Moves the pixels out for later use on the CPU side. It must come after the upload, which
    // still reads them from the atlas.
    m.atlas_pixels = std::move(atlas.rgba);
    m.ground_w = ground.width;
    m.ground_h = ground.height;
}

// Places each model object of the world. Model files and textures are read once per path and
// shared, while the geometry is compiled and uploaded per object, with its own matrix applied.
void load_models(Game& g, const World& world, float gw, float gh)
{
    MapState& m = g.map;
    std::unordered_map<std::string, Model> cache;
    std::unordered_set<std::string> failed_paths;
    std::unordered_map<std::string, uint32_t> texture_cache;
    int loaded = 0, failed = 0;
    for (const RswModel& object : world.models) {
        const std::string path = "data\\model\\" + with_backslashes(object.model_file);
        // A model file that failed once is not looked up again for its other objects. The failed
        // count is therefore one per path, while the loaded count is one per placed object.
        if (failed_paths.count(path))
            continue;
        frame(g);
        auto it = cache.find(path);
        if (it == cache.end()) {
            std::optional<std::vector<uint8_t>> bytes = fetch(g, path);
            if (!bytes) {
                failed_paths.insert(path);
                ++failed;
                continue;
            }
            Model model;
            model.load(*bytes);
            it = cache.emplace(path, std::move(model)).first;
        }
        const Model& model = it->second;
        std::unordered_map<int32_t, uint32_t> textures;
        for (size_t i = 0; i < model.textures.size(); ++i) {
            const std::string tex_path = "data\\texture\\" + with_backslashes(model.textures[i]);
            auto cached = texture_cache.find(tex_path);
            if (cached == texture_cache.end()) {
                // Stays 0 when the file cannot be read, and that 0 is cached too, so a missing
                // texture is searched for once rather than for each model that names it.
                uint32_t tex = 0;
                if (std::optional<std::vector<uint8_t>> bytes = fetch(g, tex_path)) {
                    tex = upload_image(load_bmp(*bytes), true);
                    if (g.settings.aniso_filtering > 0)
                        set_texture_anisotropy(tex, aniso_level(g.settings.aniso_filtering));
                    // Listed only when first made, so a texture shared by several models is
                    // deleted once at the release.
                    m.model_textures.push_back(tex);
                }
                cached = texture_cache.emplace(tex_path, tex).first;
            }
            textures[static_cast<int32_t>(i)] = cached->second;
        }
        float matrix[16];
        model_instance_matrix(object, model, gw, gh, matrix);
        g.world.models.upload(model.compile(matrix), textures);
        ++loaded;
    }
    // Follows the last upload; the meshes handed over in the loop are completed here as a whole.
    g.world.models.flush_uploads();
    log_write("Models: %d loaded, %d failed, %zu unique RSMs\n", loaded, failed, cache.size());
}

} // namespace

// Replaces the current water frames with those of one type and tells whether any were found. Names
// join the type and a two-digit frame number: type 1, frame 5 is "water105.bmp". Frames that are
// missing leave no gap in the list.
bool load_water_textures(Game& g, int type)
{
    MapState& m = g.map;
    for (uint32_t& t : m.water_textures)
        delete_texture(t);
    m.water_textures.clear();
    // The jpg names are tried only if no bmp frame was loaded, so the two kinds are never mixed in
    // one animation.
    for (const char* ext : {"bmp", "jpg"}) {
        for (int i = 0; i < 32; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "water%d%02d.%s", type, i, ext);
            if (std::optional<std::vector<uint8_t>> bytes = fetch(g, std::string(WATER_FOLDER) + name)) {
                try {
                    m.water_textures.push_back(upload_image(load_image(*bytes), false));
                } catch (const std::exception&) {
                    // an undecodable frame is skipped
                }
            }
            frame(g);
        }
        if (!m.water_textures.empty())
            return true;
    }
    return false;
}

namespace {

void load_water(Game& g, const World& world, float gw, float gh)
{
    MapState& m = g.map;
    WaterRenderer& water = g.world.water;
    m.map_water = world.water;
    water.init();
    // Takes the ground size from the map state, where load_lightmap has put it.
    water.build(static_cast<uint32_t>(m.ground_w), static_cast<uint32_t>(m.ground_h), m.map_water, nullptr);
    // A zero size and fade go to indoor maps; outdoors the full extents are given, two units per
    // ground cell.
    water.map_size[0] = m.map_is_indoor ? 0.0f : 2.0f * gw;
    water.map_size[1] = m.map_is_indoor ? 0.0f : 2.0f * gh;
    water.edge_fade = 0;
    const int type = m.map_water.type;
    // Type 0 is the fallback and is not tried a second time when it was the type asked for.
    if (!load_water_textures(g, type) && type != 0) {
        log_write("Water: type %d not found, trying type 0\n", type);
        load_water_textures(g, 0);
    }
    // Looks at the list rather than at a return value, so it covers the first attempt and the
    // fallback alike. The water stays built but gets no textures.
    if (m.water_textures.empty()) {
        log_write("Water: no textures found for type %d (or fallback 0)\n", type);
        return;
    }
    for (uint32_t t : m.water_textures)
        set_texture_anisotropy(t, aniso_level(g.settings.aniso_filtering));
    water.set_textures(m.water_textures);
    log_write("Water: %zu frames (type=%d level=%.1f)\n", m.water_textures.size(), type, m.map_water.level);
}

void load_map_effects(Game& g, const World& world, float gw, float gh)
{
    log_write("Sounds: %zu, Effects: %zu, Point lights: %zu\n", world.sounds.size(), world.effects.size(),
              world.lights.size());
    WorldRender& w = g.world;
    if (!world.effects.empty()) {
        for (size_t i = 0; i < world.effects.size(); ++i) {
            const RswEffect& e = world.effects[i];
            log_write("  RSW effect[%zu] id=%d name='%s' pos=(%.1f,%.1f,%.1f) delay=%.1f\n", i, e.id, e.name.c_str(),
                      e.position[0], e.position[1], e.position[2], e.delay);
        }
        w.str_effects.load_map_effects(world.effects.data(), world.effects.size(), gw, gh);
        w.spr_effects.load_map_effects(world.effects.data(), world.effects.size(), gw, gh);
    }
    // The clouds come from the world's effect objects, or else from the map-name table.
    w.cloud_effects.load_map_effects(world.effects.data(), world.effects.size(), g.map.map_name);
}

void load_point_lights(Game& g, const World& world, float gw, float gh)
{
    MapState& m = g.map;
    // Both names must match: when a seasonal variant is loaded in place of the map, load_name
    // differs and its lights keep their full colour.
    const bool royal = m.map_name == "royal" && m.load_name == "royal";
    int patched = 0;
    m.world_point_lights = map_point_lights(world.lights, gw, gh, royal, &patched);
    for (size_t i = 0; i < m.world_point_lights.size(); ++i) {
        const WorldPointLight& l = m.world_point_lights[i];
        log_write("  light[%zu] pos(%.1f,%.1f,%.1f) color(%.3f,%.3f,%.3f) range=%.1f\n", i, l.x, l.y, l.z, l.r, l.g,
                  l.b, l.range);
    }
    // Counts the lights in the file, including those dropped for lying at the origin, so it can be
    // higher than the number of lines logged above.
    log_write("Loaded %zu RSW point lights\n", world.lights.size());
    if (patched > 0)
        log_write("  Patched %d royal plaza lights to 15%%\n", patched);
}

void place_camera(Game& g, const Ground& ground)
{
    MapState& m = g.map;
    const KeshNet& net = *g.net;
    CameraSetup s;
    const float surface = mean_surface_height(ground);
    const uint16_t px = net.walk_.pos_x, py = net.walk_.pos_y;
    // Position (0, 0) is taken to mean that no position is known; the camera then looks at the
    // middle of the map.
    if (px != 0 || py != 0) {
        // The half moves the target to the middle of the player's cell, and rows run toward
        // negative z: cell (100, 50) gives x 100.5 and z -50.5.
        s.target[0] = px + 0.5f;
        s.target[1] = surface;
        s.target[2] = -(py + 0.5f);
    } else {
        s.target[0] = static_cast<float>(ground.width);
        s.target[1] = surface;
        s.target[2] = -static_cast<float>(ground.height);
    }
    // A height of 0 would divide by zero, so a 16:9 picture is assumed then.
    s.aspect = g.renderer.height > 0 ? static_cast<float>(g.renderer.width) / static_cast<float>(g.renderer.height)
                                     : 16.0f / 9.0f;
    // Looked up by the map's own name, not by load_name, so a seasonal variant uses the same view
    // point.
    if (const ViewPointTable::Entry* vp = g.data.viewpoint_table.find(m.map_name)) {
        s.has_view_point = true;
        std::copy(vp->values.begin(), vp->values.begin() + 6, s.view_point);
    }
    s.dungeon = m.map_is_dungeon;
    s.indoor = m.map_is_indoor;
    s.prev_map_ok = m.prev_map_ok;
    s.prev_map_indoor = m.prev_map_indoor;
    set_up_camera(m.camera, s);
    const Altitude& a = m.altitude;
    // The position can lie outside the walk grid, and the grid is empty when the map has none;
    // both cases fall back to the height the camera looks at.
    if (px < a.width && py < a.height && !a.cells.empty()) {
        const Altitude::Cell& c = a.cells[static_cast<size_t>(py) * a.width + px];
        // The mean of the cell's four corners, negated because heights in the altitude file point
        // the other way from world y.
        m.own_ground_y = -(c.heights[0] + c.heights[1] + c.heights[2] + c.heights[3]) * 0.25f;
    } else {
        m.own_ground_y = m.camera.target[1];
    }
}

// Runs only after everything was built. It marks the map as ready, loads the player's sprites,
// switches to the game and records this map as the previous one for the next load's camera.
void finish_load(Game& g)
{
    MapState& m = g.map;
    frame(g);                         // reads the frame's clock again, after the load
    m.prev_frame_ms = SDL_GetTicks(); // the frame cap counts in real time
    // From here on teardown_map will release the map's resources; it skips them while this flag is
    // 0.
    m.map_ready = 1;
    // The own sprite set, standing on the arrival cell; the camera starts at its height.
    g.own_sprites.own_ground_y = m.own_ground_y;
    g.own_sprites.camera_follow_y = m.own_ground_y;
    load_player_sprite_set(g);
    g.frame.app_state = RENDERING;
    log_write("Map loaded: %s (%dx%d cells)\n", m.map_name.c_str(), m.altitude.width, m.altitude.height);
    log_write("Entering RENDERING state\n");
    if (g.net) {
        KeshNet& net = *g.net;
        g_achievements.bind_character(net.character_.name);
        g_achievements.on_map_visit(m.map_name.c_str());
        if (g.settings.show_map_titles) {
            auto it = g.data.map_names.entries.find(m.map_name);
            if (it != g.data.map_names.entries.end()) {
                m.map_title = it->second.name;
                m.map_subtitle = it->second.subtitle;
                m.map_title_ticks = g.frame.frame_ticks;
            }
        }
        // The flag is set by change_map. The server is told only now, when the map can be drawn,
        // and clearing the flag keeps the notice from being sent twice.
        if (m.map_ready_ack_pending) {
            net.notify_renderer_ready_for_map();
            m.map_ready_ack_pending = 0;
        }
    }
    play_map_music(g, m.map_name);
    // Combines ambient and diffuse light so that two values between 0 and 1 never exceed 1: 0.5
    // and 0.4 give 1 - 0.5 × 0.6 = 0.7, where a sum would give 0.9.
    for (int i = 0; i < 3; ++i)
        m.sprite_light[i] = 1.0f - (1.0f - m.map_ambient[i]) * (1.0f - m.map_diffuse[i]);
    // Stored after place_camera has used the old values; set any earlier, the new map would be
    // compared with itself.
    m.prev_map_ok = m.map_load_ok;
    m.prev_map_indoor = m.map_is_indoor;
    m.loading_frames_waited = 0;
    log_resource_counts(g, "map loaded");
}

// The rest of a load whose ground and world files were read: every per-map resource built
// from them.
void build_map(Game& g, const Ground& ground, const World& world)
{
    MapState& m = g.map;
    WorldRender& w = g.world;
    const float gw = static_cast<float>(ground.width), gh = static_cast<float>(ground.height);

    const int biome = WeatherRenderer::classify_biome(m.map_name);
    const MapClass c = classify_map(m.map_name, biome);
    m.biome = biome;
    m.map_is_indoor = c.indoor;
    m.map_is_dungeon = c.dungeon;
    m.map_is_sky = c.sky;
    m.map_is_town = c.town;
    log_write("%s", classification_line(m.map_name, c).c_str());
    WeatherRenderer& weather = g.env.weather;
    weather.on_map_change(static_cast<WeatherRenderer::Biome>(biome));
    weather.auto_cycle = false;

    // Points into the fog table and is null for a map without an entry, so readers have to test
    // it.
    m.map_fog = g.data.fog_table.find(m.map_name);
    if (const FogTable::Entry* f = m.map_fog)
        log_write("FogTable: '%s' near=%.2f far=%.2f color=(%.2f,%.2f,%.2f,%.2f) factor=%.2f\n", m.map_name.c_str(),
                  f->near, f->far, f->r, f->g, f->b, f->a, f->factor);

    load_ground_textures(g, ground);

    frame(g);
    w.ground.init(w.programs);
    // The setting is used as an index into SHADOW_SIZES, so it is forced into 0 to 4. At 0 no
    // shadow map is made.
    const int quality = std::clamp(g.settings.shadow_quality, 0, 4);
    if (quality > 0)
        w.shadow_map.init(SHADOW_SIZES[quality]);
    w.point_shadows.init();
    w.sprite_caster.init();
    weather.init();
    w.skybox.init();
    frame(g);

    // Needs the ground textures loaded above. The first argument is true only for maps that are
    // neither sky nor indoor.
    w.ground.upload(ground.build_mesh(!(c.sky || c.indoor), c.sky), m.ground_textures);
    frame(g);

    const EdgeFade fade = edge_fade(ground, c.indoor);
    // Ground and models receive the same size and fade, so that both vanish at the same distance
    // from the border.
    std::copy(fade.map_size, fade.map_size + 2, w.ground.map_size);
    std::copy(fade.map_size, fade.map_size + 2, w.models.map_size);
    w.ground.edge_fade = w.models.edge_fade = fade.fade;
    w.models.set_edge_alpha_map(nullptr, 0, 0);
    // Detaches the previous lightmap from the sprites before load_lightmap gives them the new one.
    if (m.sprite_renderer_ready)
        w.sprites.set_lightmap(0, 0, 0);

    load_lightmap(g, ground);

    frame(g);
    w.models.init();
    load_models(g, world, gw, gh);
    frame(g);

    light_direction(world.longitude, world.latitude, m.light_dir);
    log_write("Light dir: (%.3f, %.3f, %.3f)\n", m.light_dir[0], m.light_dir[1], m.light_dir[2]);
    std::copy(world.ambient, world.ambient + 3, m.map_ambient);
    std::copy(world.diffuse, world.diffuse + 3, m.map_diffuse);
    m.map_opacity = world.shadow_opacity;
    log_write("RSW ambient: (%.2f, %.2f, %.2f) diffuse: (%.2f, %.2f, %.2f) opacity: %.2f\n", world.ambient[0],
              world.ambient[1], world.ambient[2], world.diffuse[0], world.diffuse[1], world.diffuse[2],
              world.shadow_opacity);

    load_water(g, world, gw, gh);
    // Uses the water level and wave height that load_water has just copied into the map state, so
    // it cannot move above that call.
    m.water_blocks = water_blocks(ground, m.map_water.level, m.map_water.wave_height);
    load_map_effects(g, world, gw, gh);
    load_point_lights(g, world, gw, gh);
    // Every composite and terrain program the map's frames can need, loading frames between.
    prepare_world_programs(g, g.frame.view_settings ? *g.frame.view_settings : g.settings, [&g] { frame(g); });

    frame(g);
    place_camera(g, ground);
    // The player's sprite set follows here (its own phase loads it).
}

// Every per-map resource the load or the map made: GL objects, map sounds and effects.
// Safe when nothing was made.
void release_map_resources(Game& g)
{
    MapState& m = g.map;
    WorldRender& w = g.world;
    // The network side holds a pointer to the map's walk grid; it is dropped before anything else
    // goes.
    if (g.net)
        g.net->altitude_ = nullptr;
    w.ground.shutdown();
    w.models.shutdown();
    w.water.shutdown();
    w.point_shadows.shutdown();
    w.shadow_map.shutdown();
    w.sprite_caster.shutdown();
    w.skybox.shutdown();
    g.env.weather.shutdown();
    for (std::vector<uint32_t>* list : {&m.ground_textures, &m.model_textures, &m.water_textures}) {
        for (uint32_t t : *list)
            delete_texture(t);
        // Emptying the lists, like zeroing the single texture names below, lets a second call run
        // without deleting the same textures again.
        list->clear();
    }
    g.sfx.clear_map_sounds();
    m.map_sounds.clear();
    attached_effects_teardown(g); // before the effect players forget their handles
    w.str_effects.clear();
    w.spr_effects.clear();
    w.cloud_effects.clear();
    forget_map_effect_handles(g.entity_state); // every map load, the same map's again too
    delete_texture(m.lightmap_texture);
    m.lightmap_texture = 0;
    m.atlas_pixels.clear();
    m.atlas_w = m.atlas_h = m.ground_w = m.ground_h = 0;
    m.water_blocks.clear();
    delete_texture(m.minimap_texture);
    m.minimap_texture = 0;
    m.minimap_w = m.minimap_h = 0;
    m.world_point_lights.clear();
}

void fail_load(Game& g)
{
    release_map_resources(g); // what the load made before it failed (the map is not ready)
    g.map.loading_frames_waited = 0;
    end_session(g, SessionEnd::FailedLoad);
}

} // namespace

// Works in three stages: read the files, build the map, then finish or fail. A missing ground or
// world file and a thrown exception end the same way, in fail_load; a missing altitude file does
// not stop the load.
void run_map_load(Game& g)
{
    MapState& m = g.map;
    KeshNet& net = *g.net;
    if (m.map_ready) {
        // Every way off a map tears it down; should one not have, its textures, meshes and
        // sounds go now rather than live on under the new map's.
        log_write("Map load: the last map is still loaded, tearing it down first\n");
        teardown_map(g);
    }
    // map_name stays the identity of the map for tables, music and classification, while load_name
    // chooses the files to read.
    m.map_name = net.character_.map_name;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    m.load_name = seasonal_map_name(m.map_name, local.tm_mon + 1, local.tm_mday);
    if (m.load_name != m.map_name)
        log_write("Seasonal override: %s \xE2\x86\x92 %s\n", m.map_name.c_str(), m.load_name.c_str());
    const std::string base = "data\\" + m.load_name;

    // A map without a walk grid has none: nothing of the previous map stays behind.
    m.altitude = Altitude{};
    net.altitude_ = nullptr;
    // Set only once build_map has returned, so whatever goes wrong before that leaves it false.
    // The cleanup then runs outside the try block.
    bool ok = false;
    try {
        Ground ground;
        World world;
        m.map_load_ok = load_game_data(g.archives, g.data, tbx::shared_key(g.pack_key_material),
                                       [&g](const char* caption) { draw_boot_frame(g, caption); });
        if (g.data.indoor_table_loaded)
            WeatherRenderer::set_indoor_table(g.data.indoor_maps);
        // A ring, glow or spark picture that could not be read is asked for again on this map.
        g.world.effects.forget_failed_textures();

        if (std::optional<std::vector<uint8_t>> gnd = fetch(g, base + ".gnd")) {
            ground.load(*gnd);
            log_write("Ground: %ux%u, %zu textures\n", static_cast<unsigned>(ground.width),
                      static_cast<unsigned>(ground.height), ground.textures.size());
        } else {
            log_write("GND not found: %s\n", (base + ".gnd").c_str());
            // Only marks the failure and reads on, so a missing world file is logged in the same
            // run. The check before build_map stops the load.
            m.map_load_ok = 0;
        }
        frame(g);
        if (std::optional<std::vector<uint8_t>> gat = fetch(g, base + ".gat")) {
            m.altitude.load(*gat);
            // Points at the map state's own grid, not a copy. It is set only after the grid has
            // loaded, and the release and the teardown reset it.
            net.altitude_ = &m.altitude;
            build_minimap_texture(g);
        }
        frame(g);
        if (std::optional<std::vector<uint8_t>> rsw = fetch(g, base + ".rsw")) {
            world.load(*rsw);
            log_write("World: %zu models\n", world.models.size());
            // The positions need the ground's size, so the ground file has to be read before the
            // world file.
            load_map_sounds(g, world, static_cast<float>(ground.width), static_cast<float>(ground.height));
            g.sfx.set_reverb_for_map(m.map_name);
        } else {
            log_write("RSW not found: %s\n", (base + ".rsw").c_str());
            m.map_load_ok = 0;
        }
        frame(g);
        if (m.map_load_ok) {
            build_map(g, ground, world);
            ok = true;
        }
    } catch (const std::exception& e) {
        log_write("Load error: %s\n", e.what());
    }
    if (!ok) {
        fail_load(g);
        return;
    }
    finish_load(g);
}

void loading_phase(Game& g)
{
    if (g.frame.app_state != LOADING || !g.net)
        return;
    // Two frames of loading screen first, so it is on screen during the blocking load.
    if (g.map.loading_frames_waited <= 1) {
        // The calls that find 0 and 1 only count up and return; the third one runs the load. Each
        // way into or out of a load resets the counter to 0.
        ++g.map.loading_frames_waited;
        return;
    }
    run_map_load(g);
}

// =============================================================================================
// In game: poll, one-shot events, map change; teardown
// =============================================================================================

void change_map(Game& g)
{
    // Does not load anything itself: it takes the old map down and sets the state to LOADING,
    // after which loading_phase shows its frames and runs the load.
    KeshNet& net = *g.net;
    log_write("Map change: tearing down renderers, reloading '%s'\n", net.character_.map_name.c_str());
    teardown_map(g);
    stop_world_sounds(g);
    g.data.navigation.on_map_change(net.character_.map_name);
    g.world.nav_trail.clear();
    // The player arrives standing: no chase walks or casts on the new map.
    drop_map_actions(g);
    g.npc_ui.stylist.stylist_open = false;
    g.map.map_ready_ack_pending = 1;
    g.walking.frame.frame_dt_ms = 0.0f;
    g.map.loading_frames_waited = 0;
    g.frame.app_state = LOADING;
    g.frame.loading_from_game = 1;
}

namespace {

// The own character dies at 0 HP and comes back with HP: the chase, the held button and the
// own pose end either way.
void update_death_flag(Game& g)
{
    KeshNet& net = *g.net;
    const int32_t hp = static_cast<int32_t>(net.status_.hp), max_hp = static_cast<int32_t>(net.status_.max_hp);
    switch (death_change(g.frame.player_dead != 0, hp, max_hp)) {
    case DeathChange::Died:
        g.frame.player_dead = 1;
        // Kept at 1 or more because 0 stands for "not dead", and the tick count itself could be 0.
        g.frame.death_ticks = std::max<uint32_t>(g.frame.frame_ticks, 1);
        clear_chase(g);
        net.own_.attack_target = 0;
        log_write("[DEATH] player_is_dead=true  hp=%d max_hp=%d\n", hp, max_hp);
        g.walking.frame.left_held = 0;
        g.walking.frame.attack_press_target = 0;
        reset_own_action(g.own);
        break;
    case DeathChange::Revived:
        g.frame.player_dead = 0;
        g.frame.death_ticks = 0;
        net.own_.attack_target = 0;
        log_write("[DEATH] player_is_dead=false  hp=%d max_hp=%d\n", hp, max_hp);
        reset_own_action(g.own);
        break;
    case DeathChange::None:
        break;
    }
}

} // namespace

// The order matters: packets are polled first, so the death check, the error check and the map
// change all see what has just arrived. A lost connection or a map change ends the call early, as
// the rest would work on a session or map that is gone.
void in_game_events(Game& g)
{
    if (g.frame.app_state != RENDERING || !g.net)
        return;
    KeshNet& net = *g.net;
    net.poll();
    update_death_flag(g);
    if (net.state() == NET_ERROR) {
        log_write("NET_ERROR during play: %s\n", net.error_text().c_str());
        end_session(g, SessionEnd::Disconnected);
        return;
    }
    // The change waits a frame for the open chat line to take what this frame typed into it.
    if (!g.frame.char_switch_pending && net.map_.pending_map_change && !map_change_waits_for_typing(g)) {
        net.consume_pending_map_change();
        change_map(g);
        return;
    }
    const uint32_t now = g.frame.frame_ticks;
    if (net.consume_pickup_success())
        g.frame.pickup_pose_until = now + 400;
    // Cooldowns that have run out leave the list; the others keep their order.
    std::erase_if(net.skills_.cooldowns, [now](const SkillCooldown& c) { return now - c.started_at >= c.duration_ms; });
    g.map.prev_frame_ms = SDL_GetTicks(); // the frame cap counts in real time
}

// May be called whether or not a map is loaded: each part is released under its own flag, which is
// then cleared. A load that failed has already released its own resources, and map_ready is still
// 0 for it.
void teardown_map(Game& g)
{
    MapState& m = g.map;
    if (g.net)
        g.net->altitude_ = nullptr;
    release_player_sprite_set(g.own_sprites);
    if (m.map_ready)
        release_map_resources(g);
    // The sprite renderer has its own flag because it is not among the resources
    // release_map_resources handles, and it can be ready while no map is.
    if (m.sprite_renderer_ready) {
        g.world.sprites.shutdown();
        m.sprite_renderer_ready = 0;
    }
    clear_chase(g);
    m.map_ready = 0;
    g.frame.player_dead = 0;
    g.frame.death_ticks = 0;
}

void log_resource_counts(Game& g, const char* when)
{
    if (!g.renderer.context)
        return; // no GL context: nothing was made to count
    const GlCensus gl = gl_census();
    log_write("[Resources] %s: gl textures=%d buffers=%d, model meshes=%zu\n", when, gl.textures, gl.buffers,
              g.world.models.meshes.size());
}
