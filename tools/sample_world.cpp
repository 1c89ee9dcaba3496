#include "sample_world.h"

#include "fixtures/image_writer.h"
#include "fixtures/map_writer.h"
#include "fixtures/model_writer.h"
#include "fixtures/sprite_writer.h"

#include "resources/tbx_crypto.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <openssl/evp.h>
#include <sndfile.h>

namespace sample_world {

namespace {

using fixtures::ZothFileDesc;

// Folder words of the archive paths, in code page 949.
#define HUMAN "\xC0\xCE\xB0\xA3\xC1\xB7"             // human race
#define BODY "\xB8\xF6\xC5\xEB"                      // body
#define HEAD "\xB8\xD3\xB8\xAE\xC5\xEB"              // head
#define MALE "\xB3\xB2"                              // male
#define FEMALE "\xBF\xA9"                            // female
#define NOVICE "\xC3\xCA\xBA\xB8\xC0\xDA"            // novice
#define MONSTER "\xB8\xF3\xBD\xBA\xC5\xCD"           // monster
#define EFFECT "\xC0\xCC\xC6\xD1\xC6\xAE"            // effect
#define WATER "\xBF\xF6\xC5\xCD"                     // water
#define ACCESSORY "\xBE\xC7\xBC\xBC\xBB\xE7\xB8\xAE" // headgear
#define GOGGLES "\xB0\xED\xB1\xDB"                   // goggles
#define SWORDSMAN "\xB0\xCB\xBB\xE7"                 // the first class
#define HAIR "\xB8\xD3\xB8\xAE"                      // hair

// The user interface folder, where the cut-in pictures lie.
#define USER_INTERFACE "\xC0\xAF\xC0\xFA\xC0\xCE\xC5\xCD\xC6\xE4\xC0\xCC\xBD\xBA"

std::vector<uint8_t> text_bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// ---- pictures ---------------------------------------------------------------------------

// A 32 x 32 24-bit BMP from a colour function (blue, green, red per pixel).
template <class Colour> std::vector<uint8_t> bmp32(Colour colour)
{
    fixtures::BmpFile bmp;
    bmp.width = 32;
    bmp.height = 32;
    bmp.bpp = 24;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::array<uint8_t, 3> rgb = colour(x, y);
            bmp.pixels.push_back(rgb[2]);
            bmp.pixels.push_back(rgb[1]);
            bmp.pixels.push_back(rgb[0]);
        }
    return fixtures::write_bmp(bmp);
}

// A 32-bit TGA of w x h from a colour function (red, green, blue, alpha per pixel).
template <class Colour> std::vector<uint8_t> tga(int w, int h, Colour colour)
{
    fixtures::TgaFile file;
    file.width = w;
    file.height = h;
    file.bpp = 32;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<uint8_t, 4> c = colour(x, y);
            file.pixels.insert(file.pixels.end(), {c[2], c[1], c[0], c[3]});
        }
    return fixtures::write_tga(file);
}

// Cheap repeatable noise 0..31.
int noise(int x, int y) { return static_cast<int>((static_cast<unsigned>(x * 7919 + y * 104729) * 2654435761u) >> 27); }

std::array<uint8_t, 3> rgb(int r, int g, int b)
{
    auto c = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    return {c(r), c(g), c(b)};
}

// ---- sprites ----------------------------------------------------------------------------

// A figure of w x h palette indices: outline 1, fill 2, a lighter band 3.
std::vector<uint8_t> figure(int w, int h, bool round)
{
    std::vector<uint8_t> px(static_cast<size_t>(w * h), 0);
    const float cx = (w - 1) * 0.5f, cy = (h - 1) * 0.5f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = (x - cx) / (w * 0.5f), dy = (y - cy) / (h * 0.5f);
            const float d = round ? dx * dx + dy * dy : std::max(std::abs(dx), std::abs(dy));
            uint8_t v = 0;
            if (d < 0.72f)
                v = y < h / 3 ? 3 : 2;
            else if (d < 1.0f)
                v = 1;
            px[static_cast<size_t>(y * w + x)] = v;
        }
    return px;
}

std::vector<uint8_t> sprite_sheet(int w, int h, bool round, std::array<uint8_t, 3> fill)
{
    fixtures::SprFile spr;
    spr.indexed.emplace_back(static_cast<uint16_t>(w), static_cast<uint16_t>(h), figure(w, h, round));
    const std::array<uint8_t, 3> light = {static_cast<uint8_t>(std::min(255, fill[0] + 60)),
                                          static_cast<uint8_t>(std::min(255, fill[1] + 60)),
                                          static_cast<uint8_t>(std::min(255, fill[2] + 60))};
    spr.palette = fixtures::make_palette({{0, {255, 0, 255}}, {1, {20, 20, 24}}, {2, fill}, {3, light}});
    return fixtures::write_spr(spr);
}

// Changes the layer and the anchor of one action (by its index) from the file's common ones.
using ActionVariant =
    std::function<void(int action, fixtures::ActFileLayer& layer, std::pair<int32_t, int32_t>& anchor)>;

// An action file of `count` actions, each one frame of one layer of frame 0 at (x, y),
// with an attachment anchor at (ax, ay), unless `variant` says otherwise for an action.
std::vector<uint8_t> action_file(int count, int x, int y, int ax, int ay, const ActionVariant& variant = {})
{
    fixtures::ActFile act;
    for (int i = 0; i < count; ++i) {
        fixtures::ActFileAction a;
        fixtures::ActFileFrame f;
        fixtures::ActFileLayer layer;
        layer.x = x;
        layer.y = y;
        std::pair<int32_t, int32_t> anchor{ax, ay};
        if (variant)
            variant(i, layer, anchor);
        f.layers.push_back(layer);
        f.anchors.push_back(anchor);
        a.frames.push_back(f);
        a.frames.push_back(f); // two frames, so walking animations have a cycle
        a.delay = 4.0f;
        act.actions.push_back(a);
    }
    act.sound_names.push_back("atk");
    return fixtures::write_act(act);
}

// The player body: its fill and lighter band lie close enough in colour to form one
// recolourable palette channel, which the body palette offsets the server sends shift.
// Frame 0 stands; frame 1 lies on the ground (the dead pose).
std::vector<uint8_t> body_sheet(std::array<uint8_t, 3> fill = {60, 90, 170})
{
    fixtures::SprFile spr;
    spr.indexed.emplace_back(static_cast<uint16_t>(24), static_cast<uint16_t>(44), figure(24, 44, false));
    spr.indexed.emplace_back(static_cast<uint16_t>(44), static_cast<uint16_t>(24), figure(44, 24, false));
    const std::array<uint8_t, 3> light = {static_cast<uint8_t>(std::min(255, fill[0] + 30)),
                                          static_cast<uint8_t>(std::min(255, fill[1] + 30)),
                                          static_cast<uint8_t>(std::min(255, fill[2] + 30))};
    spr.palette = fixtures::make_palette({{0, {255, 0, 255}}, {1, {20, 20, 24}}, {2, fill}, {3, light}});
    return fixtures::write_spr(spr);
}

// Goggles (headgear view id 1) for both sexes: a bright band over the top of the head.
void add_headgear(fixtures::ZothDesc& desc)
{
    for (const char* sex : {MALE, FEMALE}) {
        const std::string s = sex;
        const std::string path = "data\\sprite\\" ACCESSORY "\\" + s + "\\" + s + "_" GOGGLES;
        ZothFileDesc spr;
        spr.name = path + ".spr";
        spr.content = sprite_sheet(26, 10, false, {GOGGLES_COLOUR[0], GOGGLES_COLOUR[1], GOGGLES_COLOUR[2]});
        desc.files.push_back(std::move(spr));
        ZothFileDesc act;
        act.name = path + ".act";
        act.content = action_file(104, 0, -14, 0, 0);
        desc.files.push_back(std::move(act));
    }
}

// Another player's body (its class's sheet, both sexes, the player's actions) and the hair
// palette of its colour for the head of style 0 (file style 2): the head's fill and band in
// its hair colour.
void add_other_player(fixtures::ZothDesc& desc)
{
    const std::array<uint8_t, 3> hair = {OTHER_PLAYER_HAIR[0], OTHER_PLAYER_HAIR[1], OTHER_PLAYER_HAIR[2]};
    const std::array<uint8_t, 3> hair_light = {static_cast<uint8_t>(std::min(255, hair[0] + 60)),
                                               static_cast<uint8_t>(std::min(255, hair[1] + 60)),
                                               static_cast<uint8_t>(std::min(255, hair[2] + 60))};
    static_assert(OTHER_PLAYER_JOB == 1, "the body sheet below is the first class's");
    for (const char* sex : {MALE, FEMALE}) {
        const std::string s = sex;
        const std::string body = "data\\sprite\\" HUMAN "\\" BODY "\\" + s + "\\" SWORDSMAN "_" + s;
        ZothFileDesc spr;
        spr.name = body + ".spr";
        spr.content = body_sheet({OTHER_PLAYER_BODY[0], OTHER_PLAYER_BODY[1], OTHER_PLAYER_BODY[2]});
        desc.files.push_back(std::move(spr));
        ZothFileDesc act;
        act.name = body + ".act";
        act.content = action_file(104, 0, -22, 0, -40);
        desc.files.push_back(std::move(act));
        ZothFileDesc pal;
        pal.name = "data\\palette\\" HAIR "\\" HAIR "2_" + s + "_" + std::to_string(OTHER_PLAYER_HAIR_COLOR) + ".pal";
        pal.content = fixtures::make_palette({{0, {255, 0, 255}}, {1, {20, 20, 24}}, {2, hair}, {3, hair_light}});
        desc.files.push_back(std::move(pal));
    }
}

// ---- effect textures ----------------------------------------------------------------------

uint8_t unit_byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// A soft cloud of a few overlapping blobs, white, its shape in the alpha; `seed` varies it.
std::vector<uint8_t> cloud_picture(int seed, float softness)
{
    return tga(64, 64, [=](int x, int y) {
        float a = 0;
        for (int i = 0; i < 4; ++i) {
            const float cx = 32.0f + 12.0f * std::sin(1.7f * static_cast<float>(seed + 3 * i));
            const float cy = 32.0f + 8.0f * std::cos(2.3f * static_cast<float>(seed + 5 * i));
            const float r = (14.0f + 3.0f * static_cast<float>(i)) * softness;
            const float d = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy) / r;
            a = std::max(a, 1.0f - d * d);
        }
        // Fade to nothing at the picture's border so no square edge shows.
        const float edge = std::min({x, y, 63 - x, 63 - y}) / 8.0f;
        a *= std::min(1.0f, edge) * (0.85f + 0.15f * static_cast<float>(noise(x, y)) / 31.0f);
        return std::array<uint8_t, 4>{255, 255, 255, unit_byte(a)};
    });
}

// The pictures the client's own effects read: the ring of portals, casting circles and
// skill flashes (bright at its foot, fading upward, a few streaks around), the aura's
// sparkle and glow, the decal of an aimed ground skill, and the cloud and fog sets.
void add_effect_textures(fixtures::ZothDesc& desc)
{
    auto add = [&](const char* name, std::vector<uint8_t> content) {
        ZothFileDesc f;
        f.name = std::string("data\\texture\\effect\\") + name;
        f.content = std::move(content);
        desc.files.push_back(std::move(f));
    };
    add("ring_blue.tga", tga(32, 32, [](int x, int y) {
            const float up = static_cast<float>(y) / 31.0f; // row 0 is the ring's top
            const float streak = 0.75f + 0.25f * std::cos(static_cast<float>(x) * 0.7854f);
            return std::array<uint8_t, 4>{unit_byte(0.45f * streak), unit_byte(0.7f * streak), 255,
                                          unit_byte(up * up * streak)};
        }));
    add("whitelight.tga", tga(32, 32, [](int x, int y) {
            const float d = std::hypot(static_cast<float>(x) - 15.5f, static_cast<float>(y) - 15.5f) / 16.0f;
            const float a = std::max(0.0f, 1.0f - d);
            return std::array<uint8_t, 4>{255, 255, 255, unit_byte(a * a)};
        }));
    add("pikapika2.bmp", bmp32([](int x, int y) {
            // Four-pointed sparkles on black (black is left out where the sparkle is drawn).
            static const int STARS[3][2] = {{8, 9}, {22, 6}, {16, 23}};
            int v = 0;
            for (const auto& s : STARS) {
                const int dx = std::abs(x - s[0]), dy = std::abs(y - s[1]);
                if ((dx == 0 && dy < 5) || (dy == 0 && dx < 5))
                    v = std::max(v, 255 - 45 * (dx + dy));
            }
            return rgb(v, v, v * 3 / 4);
        }));
    add("magic_target.tga", tga(64, 64, [](int x, int y) {
            const float dx = static_cast<float>(x) - 31.5f, dy = static_cast<float>(y) - 31.5f;
            const float r = std::hypot(dx, dy) / 32.0f;
            const float angle = std::atan2(dy, dx);
            float a = 0;
            if (r <= 1.0f) {
                a = 0.12f;                  // the area itself
                if (r > 0.86f && r < 0.97f) // outer ring
                    a = 0.9f;
                else if (r > 0.55f && r < 0.6f) // inner ring
                    a = 0.75f;
                else if (r > 0.6f && r < 0.86f && std::fabs(std::sin(3.0f * angle)) < 0.05f / r)
                    a = 0.7f; // six spokes between the rings
            }
            return std::array<uint8_t, 4>{170, 215, 255, unit_byte(a)};
        }));
    const char* const clouds[3] = {"cloud4.tga", "cloud1.tga", "cloud2.tga"};
    const char* const fogs[3] = {"fog1.tga", "fog2.tga", "fog3.tga"};
    for (int i = 0; i < 3; ++i) {
        add(clouds[i], cloud_picture(i, 1.0f));
        add(fogs[i], cloud_picture(10 + i, 1.6f));
    }
}

// ---- map --------------------------------------------------------------------------------

// Models stand on these cells (blocked): four around the middle, four far out on the meadow
// as landmarks; the pond lies at x 27..33, y 7..13 of the middle's cells.
struct Spot {
    int x, y;
};
constexpr Spot MODEL_SPOTS[] = {{HOME_X + 10, HOME_Y + 10},
                                {HOME_X + 12, HOME_Y + 29},
                                {HOME_X + 30, HOME_Y + 30},
                                {HOME_X + 24, HOME_Y + 14},
                                {12, 14},
                                {MAP_WIDTH - 14, 18},
                                {16, MAP_HEIGHT - 16},
                                {MAP_WIDTH - 16, MAP_HEIGHT - 14}};

bool in_pond(int x, int y)
{
    const int lx = x - HOME_X, ly = y - HOME_Y;
    return lx >= 27 && lx <= 33 && ly >= 7 && ly <= 13;
}

std::vector<std::string> build_rows()
{
    std::vector<std::string> rows(MAP_HEIGHT, std::string(MAP_WIDTH, '.'));
    for (int y = 0; y < MAP_HEIGHT; ++y)
        for (int x = 0; x < MAP_WIDTH; ++x)
            if (x == 0 || y == 0 || x == MAP_WIDTH - 1 || y == MAP_HEIGHT - 1 || in_pond(x, y))
                rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
    for (const Spot& s : MODEL_SPOTS)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                rows[static_cast<size_t>(s.y + dy)][static_cast<size_t>(s.x + dx)] = '#';
    return rows;
}

// Ground height at a cell corner in file units (down is positive): a gentle slope and the
// pond's basin, both laid out from the middle's corner.
float corner_height(int x, int y)
{
    const int lx = x - HOME_X, ly = y - HOME_Y;
    float h = -2.0f * std::sin(lx * 0.15f) - 1.5f * std::cos(ly * 0.2f);
    if (lx >= 27 && lx <= 34 && ly >= 7 && ly <= 14)
        h += 8.0f;
    return h;
}

std::vector<uint8_t> altitude_file()
{
    fixtures::AltitudeFile gat = fixtures::altitude_from_rows(map_rows());
    for (int y = 0; y < MAP_HEIGHT; ++y)
        for (int x = 0; x < MAP_WIDTH; ++x) {
            fixtures::AltitudeCellRecord& c = gat.cells[static_cast<size_t>(y * MAP_WIDTH + x)];
            // Corners: bottom-left, bottom-right, top-left, top-right.
            c.heights[0] = corner_height(x, y);
            c.heights[1] = corner_height(x + 1, y);
            c.heights[2] = corner_height(x, y + 1);
            c.heights[3] = corner_height(x + 1, y + 1);
        }
    return fixtures::write_altitude(gat);
}

std::vector<uint8_t> ground_file()
{
    // One ground tile covers 2 x 2 cells.
    fixtures::GroundFile gnd;
    gnd.width = MAP_WIDTH / 2;
    gnd.height = MAP_HEIGHT / 2;
    gnd.texture_names = {"sample\\grass.bmp", "sample\\stone.bmp", "sample\\sand.bmp"};
    gnd.lightmap_count = 1;
    gnd.lightmap_bytes = fixtures::lightmap_tile(8, 8, 255, 0, 0, 0);
    // Surfaces: grass, tinted grass, the stone path, sand around the pond.
    for (uint16_t slot : {0, 0, 1, 2}) {
        fixtures::GroundSurfaceRecord s;
        s.texture_slot = slot;
        gnd.surfaces.push_back(s);
    }
    gnd.surfaces[1].red = 200;
    gnd.surfaces[1].blue = 180;
    for (int ty = 0; ty < gnd.height; ++ty)
        for (int tx = 0; tx < gnd.width; ++tx) {
            fixtures::GroundCellRecord c;
            const int x = tx * 2, y = ty * 2;
            c.heights[0] = corner_height(x, y);
            c.heights[1] = corner_height(x + 2, y);
            c.heights[2] = corner_height(x, y + 2);
            c.heights[3] = corner_height(x + 2, y + 2);
            if (tx == SPAWN_X / 2 || ty == SPAWN_Y / 2)
                c.top = 2; // the stone cross through the middle
            else if (x - HOME_X >= 25 && x - HOME_X <= 35 && y - HOME_Y >= 5 && y - HOME_Y <= 15)
                c.top = 3; // sand around the pond
            else
                c.top = (tx + ty) % 3 == 0 ? 1 : 0;
            gnd.cells.push_back(c);
        }
    return fixtures::write_ground(gnd);
}

std::vector<uint8_t> crate_model() { return fixtures::write_rsm(fixtures::box_rsm("sample\\crate.bmp", 5.0f)); }

std::vector<uint8_t> world_file()
{
    fixtures::WorldFile rsw;
    rsw.names[0] = "sample.ini";
    rsw.names[1] = "sample.gnd";
    rsw.names[2] = "sample.gat";
    // File units, down positive: a calm pond in the sunken basin whose waves stay below the
    // plain around it.
    rsw.water_level = 8.0f;
    rsw.wave_height = 1.0f;
    rsw.water_type = 0;
    rsw.longitude = 50;
    rsw.latitude = 40;
    rsw.diffuse[0] = 1.0f;
    rsw.diffuse[1] = 0.95f;
    rsw.diffuse[2] = 0.85f;
    rsw.ambient[0] = 0.35f;
    rsw.ambient[1] = 0.35f;
    rsw.ambient[2] = 0.4f;
    int n = 0;
    for (const Spot& s : MODEL_SPOTS) {
        fixtures::WorldModelRecord m;
        m.name = "crate" + std::to_string(n++);
        m.model_file = "sample\\crate.rsm";
        // World units: 10 per cell (5 file units each way of a cell's centre), origin at the
        // map's centre.
        m.position[0] = (s.x + 0.5f - MAP_WIDTH / 2.0f) * 10.0f;
        m.position[1] = -corner_height(s.x, s.y);
        m.position[2] = (s.y + 0.5f - MAP_HEIGHT / 2.0f) * 10.0f;
        m.rotation[1] = 20.0f * static_cast<float>(n);
        m.scale[0] = m.scale[1] = m.scale[2] = 1.0f;
        rsw.objects.push_back(m);
    }
    fixtures::WorldLightRecord lamp;
    lamp.name = "lamp";
    lamp.position[0] = 0;
    lamp.position[1] = -30;
    lamp.position[2] = 0;
    lamp.color[0] = 1.0f;
    lamp.color[1] = 0.8f;
    lamp.color[2] = 0.5f;
    lamp.range = 60.0f;
    rsw.objects.push_back(lamp);
    // File units: 5 per cell, origin at the map's centre, down positive.
    fixtures::WorldSoundRecord brook;
    brook.name = "brook";
    brook.file = "brook.wav";
    brook.position[0] = (BROOK_X + 0.5f - MAP_WIDTH / 2.0f) * 5.0f;
    brook.position[1] = corner_height(BROOK_X, BROOK_Y);
    brook.position[2] = (BROOK_Y + 0.5f - MAP_HEIGHT / 2.0f) * 5.0f;
    brook.volume = 0.8f;
    brook.range = BROOK_RANGE * 5.0f;
    rsw.objects.push_back(brook);
    return fixtures::write_world(rsw);
}

// ---- second map -------------------------------------------------------------------------

// A walled square of sand and stone with one crate and a warm light.
std::vector<std::string> build_second_rows()
{
    std::vector<std::string> rows(MAP2_HEIGHT, std::string(MAP2_WIDTH, '.'));
    for (int y = 0; y < MAP2_HEIGHT; ++y)
        for (int x = 0; x < MAP2_WIDTH; ++x)
            if (x == 0 || y == 0 || x == MAP2_WIDTH - 1 || y == MAP2_HEIGHT - 1 ||
                (x >= 15 && x <= 17 && y >= 15 && y <= 17))
                rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
    return rows;
}

std::vector<uint8_t> second_altitude_file()
{
    return fixtures::write_altitude(fixtures::altitude_from_rows(second_map_rows()));
}

std::vector<uint8_t> second_ground_file()
{
    fixtures::GroundFile gnd;
    gnd.width = MAP2_WIDTH / 2;
    gnd.height = MAP2_HEIGHT / 2;
    gnd.texture_names = {"sample\\sand.bmp", "sample\\stone.bmp"};
    gnd.lightmap_count = 1;
    gnd.lightmap_bytes = fixtures::lightmap_tile(8, 8, 255, 0, 0, 0);
    for (uint16_t slot : {0, 1}) {
        fixtures::GroundSurfaceRecord surface;
        surface.texture_slot = slot;
        gnd.surfaces.push_back(surface);
    }
    for (int ty = 0; ty < gnd.height; ++ty)
        for (int tx = 0; tx < gnd.width; ++tx) {
            fixtures::GroundCellRecord c;
            c.top = (tx + ty) % 4 == 0 ? 1 : 0;
            gnd.cells.push_back(c);
        }
    return fixtures::write_ground(gnd);
}

std::vector<uint8_t> second_world_file()
{
    fixtures::WorldFile rsw;
    rsw.names[0] = "sample2.ini";
    rsw.names[1] = "sample2.gnd";
    rsw.names[2] = "sample2.gat";
    rsw.water_level = 50.0f; // far below the ground: no water shows
    rsw.longitude = 120;
    rsw.latitude = 50;
    rsw.ambient[0] = 0.4f;
    rsw.ambient[1] = 0.35f;
    rsw.ambient[2] = 0.3f;
    fixtures::WorldModelRecord crate;
    crate.name = "crate";
    crate.model_file = "sample\\crate.rsm";
    crate.position[0] = (16.5f - MAP2_WIDTH / 2.0f) * 10.0f;
    crate.position[2] = (16.5f - MAP2_HEIGHT / 2.0f) * 10.0f;
    crate.rotation[1] = 45.0f;
    crate.scale[0] = crate.scale[1] = crate.scale[2] = 1.0f;
    rsw.objects.push_back(crate);
    fixtures::WorldLightRecord lamp;
    lamp.name = "lamp";
    lamp.position[1] = -20;
    lamp.color[0] = 1.0f;
    lamp.color[1] = 0.6f;
    lamp.color[2] = 0.3f;
    lamp.range = 50.0f;
    rsw.objects.push_back(lamp);
    fixtures::WorldEffectRecord clouds;
    clouds.name = "clouds";
    clouds.id = CLOUD_EFFECT_ID;
    rsw.objects.push_back(clouds);
    return fixtures::write_world(rsw);
}

// ---- tables -----------------------------------------------------------------------------

const char* ITEM_TABLE = "tbl = {\n"
                         "\t[501] = {\n"
                         "\t\tunidentifiedDisplayName = \"Meadow Tonic\",\n"
                         "\t\tunidentifiedResourceName = \"tonic\",\n"
                         "\t\tunidentifiedDescriptionName = { \"A small bottle.\" },\n"
                         "\t\tidentifiedDisplayName = \"Meadow Tonic\",\n"
                         "\t\tidentifiedResourceName = \"tonic\",\n"
                         "\t\tidentifiedDescriptionName = { \"Restores a little health.\" },\n"
                         "\t\tslotCount = 0,\n"
                         "\t\tClassNum = 0\n"
                         "\t},\n"
                         "\t[909] = {\n"
                         "\t\tunidentifiedDisplayName = \"Pond Pebble\",\n"
                         "\t\tunidentifiedResourceName = \"pebble\",\n"
                         "\t\tunidentifiedDescriptionName = { \"A smooth stone.\" },\n"
                         "\t\tidentifiedDisplayName = \"Pond Pebble\",\n"
                         "\t\tidentifiedResourceName = \"pebble\",\n"
                         "\t\tidentifiedDescriptionName = { \"A smooth stone from the pond.\" },\n"
                         "\t\tslotCount = 0,\n"
                         "\t\tClassNum = 0\n"
                         "\t},\n"
                         "\t[2301] = {\n"
                         "\t\tunidentifiedDisplayName = \"Faded Garment\",\n"
                         "\t\tunidentifiedResourceName = \"garment\",\n"
                         "\t\tunidentifiedDescriptionName = { \"Who knows what it was.\" },\n"
                         "\t\tidentifiedDisplayName = \"Ferryman's Coat\",\n"
                         "\t\tidentifiedResourceName = \"coat\",\n"
                         "\t\tidentifiedDescriptionName = { \"A coat against the spray.\" },\n"
                         "\t\tslotCount = 1,\n"
                         "\t\tClassNum = 0\n"
                         "\t},\n"
                         "\t[1201] = {\n"
                         "\t\tunidentifiedDisplayName = \"Knife\",\n"
                         "\t\tunidentifiedResourceName = \"knife\",\n"
                         "\t\tunidentifiedDescriptionName = { \"A plain knife.\" },\n"
                         "\t\tidentifiedDisplayName = \"Knife\",\n"
                         "\t\tidentifiedResourceName = \"knife\",\n"
                         "\t\tidentifiedDescriptionName = { \"A plain knife.\" },\n"
                         "\t\tslotCount = 3,\n"
                         "\t\tClassNum = 1\n"
                         "\t}\n"
                         "}\n";

// The portal graph: one link, the warp portal of the first map to the second map's arrival
// cell (row fields: map, id, four unused, portal cell, destination map and cell), and a
// distance table without same-map walks.
std::string navigation_links()
{
    return "Navi_Link = {\n\t{ \"" + std::string(MAP_NAME) + "\", 1, 200, " + std::to_string(WARP_CLASS) +
           ", \"\", 0, " + std::to_string(WARP_X) + ", " + std::to_string(WARP_Y) + ", \"" + MAP2_NAME + "\", " +
           std::to_string(MAP2_SPAWN_X) + ", " + std::to_string(MAP2_SPAWN_Y) + " },\n}\n";
}
const char* NAVIGATION_DISTANCES = "Navi_Distance = {\n"
                                   "\t\"sample\", 1,\n"
                                   "\t{ 1, { \"NULL\", 0, 0, 0 } },\n"
                                   "}\n";

// The ferryman: his sprite (eight directions of one standing frame) and his cut-in picture,
// a 32 x 32 portrait.
template <class Add> void add_npc(Add& add)
{
    add("data\\sprite\\npc\\1_m_01.spr", sprite_sheet(22, 46, false, {40, 120, 110}));
    add("data\\sprite\\npc\\1_m_01.act", action_file(8, 0, -23, 0, 0));
    add("data\\texture\\" USER_INTERFACE "\\illust\\" + std::string(NPC_CUTIN) + ".bmp", bmp32([](int x, int y) {
            const int dx = x - 16, dy = y - 13;
            if (dx * dx + dy * dy < 64)
                return rgb(225, 185, 150); // face
            return y > 22 ? rgb(40, 120, 110) : rgb(250, 240, 220);
        }));
}

// ---- game databases -----------------------------------------------------------------------

// The skills in the server's YAML skill database layout: per skill its id, names, kind, target,
// range and levels, and its SP cost per level under Requires.
std::string skill_db_text()
{
    std::string out = "# The sample world's skills: the starting job's tree.\n"
                      "Header:\n  Type: SKILL_DB\n  Version: 3\n\nBody:\n";
    for (const Skill& s : SKILLS) {
        out += "  - Id: " + std::to_string(s.id) + "\n";
        out += std::string("    Name: ") + s.name + "\n";
        out += std::string("    Description: ") + s.description + "\n";
        out += "    MaxLevel: " + std::to_string(s.max_level) + "\n";
        out += std::string("    Type: ") + s.type + "\n";
        out += std::string("    TargetType: ") + s.target + "\n";
        if (s.range > 0)
            out += "    Range: " + std::to_string(s.range) + "\n";
        if (std::string_view(s.type) == "Misc")
            out += "    DamageFlags:\n      NoDamage: true\n";
        if (s.sp_first > 0) {
            out += "    Requires:\n      SpCost:\n";
            for (int level = 1; level <= s.max_level; ++level)
                out += "        - Level: " + std::to_string(level) +
                       "\n          Amount: " + std::to_string(skill_sp_cost(s, level)) + "\n";
        }
    }
    return out;
}

// The starting job's tree in the server's comma-separated layout: job, skill, max level, base
// and job level needed, five prerequisite pairs, and the name as a comment.
std::string skill_tree_text()
{
    std::string out = "// job,skill,max level,base level,job level,five (prerequisite,level) pairs //name\n";
    for (const Skill& s : SKILLS) {
        out += std::to_string(START_JOB) + "," + std::to_string(s.id) + "," + std::to_string(s.max_level) + ",0,0," +
               std::to_string(s.prereq) + "," + std::to_string(s.prereq_level) + ",0,0,0,0,0,0,0,0 //" + s.name + "#" +
               s.description + "#\n";
    }
    return out;
}

std::string quest_db_text()
{
    return "# The quests the sample world's server starts.\n"
           "Header:\n  Type: QUEST_DB\n  Version: 3\n\nBody:\n"
           "  - Id: " +
           std::to_string(QUEST_HUNT_ID) + "\n    Title: " + QUEST_HUNT_TITLE +
           "\n    Targets:\n      - Mob: " + QUEST_HUNT_TARGET +
           "\n        Count: " + std::to_string(QUEST_HUNT_COUNT) + "\n  - Id: " + std::to_string(QUEST_YARD_ID) +
           "\n    Title: " + QUEST_YARD_TITLE + "\n  - Id: " + std::to_string(QUEST_TONIC_ID) +
           "\n    Title: " + QUEST_TONIC_TITLE + "\n";
}

std::string achievements_text()
{
    struct Row {
        int32_t id;
        const char* name;
        std::string desc;
        const char* title;
        const char* trigger;
        int32_t value;
        std::string extra;
    };
    const Row rows[] = {
        {ACHIEVEMENT_ARRIVE_ID, "Welcome to the Meadow", "Arrive on the Sample Meadow.", "Newcomer", "map", 0,
         MAP_NAME},
        {ACHIEVEMENT_PORTAL_ID, "Through the Portal", "Step through the portal into the Sample Yard.", "Wayfarer",
         "map", 0, MAP2_NAME},
        {ACHIEVEMENT_LEVEL_ID, "Growing Up", "Reach base level " + std::to_string(ACHIEVEMENT_LEVEL) + ".", "",
         "base_level", ACHIEVEMENT_LEVEL, ""},
        {ACHIEVEMENT_JOB_ID, "Practice Makes Perfect", "Reach job level " + std::to_string(ACHIEVEMENT_JOB_LEVEL) + ".",
         "Apprentice", "job_level", ACHIEVEMENT_JOB_LEVEL, ""},
        {ACHIEVEMENT_TONIC_ID, "Stocked Up", "Carry a Meadow Tonic.", "", "item", 1, std::to_string(TONIC_ID)},
        {ACHIEVEMENT_PURSE_ID, "A Heavy Purse", "Hold " + std::to_string(ACHIEVEMENT_ZENY) + " zeny.", "Merchant",
         "zeny", ACHIEVEMENT_ZENY, ""},
    };
    std::string out = "# The sample world's achievements: each unlocks through what the player does on it.\n";
    for (const Row& r : rows) {
        out += "\n[" + std::to_string(r.id) + "]\nname=" + r.name + "\ndesc=" + r.desc + "\ntitle=" + r.title +
               "\ntrigger_type=" + r.trigger + "\n";
        if (r.value != 0)
            out += "trigger_value=" + std::to_string(r.value) + "\n";
        if (!r.extra.empty())
            out += "trigger_extra=" + r.extra + "\n";
    }
    return out;
}

} // namespace

namespace {

// ---- music ----------------------------------------------------------------------------------

// A growing byte buffer that libsndfile writes its file into.
struct EncodedFile {
    std::vector<uint8_t> bytes;
    sf_count_t at = 0;
};

sf_count_t encoded_length(void* user) { return static_cast<sf_count_t>(static_cast<EncodedFile*>(user)->bytes.size()); }

sf_count_t encoded_seek(sf_count_t offset, int whence, void* user)
{
    EncodedFile* f = static_cast<EncodedFile*>(user);
    const sf_count_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? encoded_length(user) : 0;
    if (base + offset < 0)
        return -1;
    f->at = base + offset;
    return f->at;
}

sf_count_t encoded_read(void* to, sf_count_t count, void* user)
{
    EncodedFile* f = static_cast<EncodedFile*>(user);
    const sf_count_t n = std::min(count, encoded_length(user) - f->at);
    if (n <= 0)
        return 0;
    std::memcpy(to, f->bytes.data() + f->at, static_cast<size_t>(n));
    f->at += n;
    return n;
}

sf_count_t encoded_write(const void* from, sf_count_t count, void* user)
{
    EncodedFile* f = static_cast<EncodedFile*>(user);
    if (count <= 0)
        return 0;
    if (static_cast<size_t>(f->at + count) > f->bytes.size())
        f->bytes.resize(static_cast<size_t>(f->at + count));
    std::memcpy(f->bytes.data() + f->at, from, static_cast<size_t>(count));
    f->at += count;
    return count;
}

sf_count_t encoded_tell(void* user) { return static_cast<EncodedFile*>(user)->at; }

// A tune as an MP3 file: the note and its octave, swelling from silence and back twice, so
// the loop joins where the tune is silent.
std::vector<uint8_t> tune_mp3(float hz)
{
    constexpr int RATE = 22050;
    constexpr double PI = 3.14159265358979323846;
    std::vector<float> samples(static_cast<size_t>(MUSIC_SECONDS * RATE));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double swell = std::sin(PI * t / (MUSIC_SECONDS / 2.0));
        samples[i] =
            static_cast<float>(0.3 * swell * swell * (std::sin(2.0 * PI * hz * t) + 0.3 * std::sin(4.0 * PI * hz * t)));
    }
    SF_VIRTUAL_IO io{encoded_length, encoded_seek, encoded_read, encoded_write, encoded_tell};
    EncodedFile file;
    SF_INFO info{};
    info.samplerate = RATE;
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (!out)
        throw std::runtime_error(std::string("cannot encode MP3: ") + sf_strerror(nullptr));
    double compression = 0.9; // a low bit rate: a pure tone needs little
    sf_command(out, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof compression);
    const sf_count_t written = sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    const std::string error = sf_strerror(out);
    sf_close(out);
    if (written != static_cast<sf_count_t>(samples.size()))
        throw std::runtime_error("cannot encode MP3: " + error);
    return std::move(file.bytes);
}

} // namespace

std::vector<DiskFile> disk_files()
{
    std::vector<DiskFile> files = {{"assets/db/skill_db.yml", text_bytes(skill_db_text())},
                                   {"assets/db/skill_tree.txt", text_bytes(skill_tree_text())},
                                   {"assets/db/achievements.txt", text_bytes(achievements_text())},
                                   {"quest_db.yml", text_bytes(quest_db_text())}};
    for (const Music& m : MUSIC)
        files.push_back({std::string(MUSIC_FOLDER) + "/" + m.file, tune_mp3(m.hz)});
    return files;
}

const std::vector<std::string>& map_rows()
{
    static const std::vector<std::string> rows = build_rows();
    return rows;
}

bool walkable(int x, int y)
{
    if (x < 0 || y < 0 || x >= MAP_WIDTH || y >= MAP_HEIGHT)
        return false;
    return map_rows()[static_cast<size_t>(y)][static_cast<size_t>(x)] != '#';
}

const std::vector<std::string>& second_map_rows()
{
    static const std::vector<std::string> rows = build_second_rows();
    return rows;
}

bool walkable_on(const std::string& map, int x, int y)
{
    if (map != MAP2_NAME)
        return walkable(x, y);
    if (x < 0 || y < 0 || x >= MAP2_WIDTH || y >= MAP2_HEIGHT)
        return false;
    return second_map_rows()[static_cast<size_t>(y)][static_cast<size_t>(x)] != '#';
}

namespace {

// A short 16-bit mono tone as a WAV file.
std::vector<uint8_t> tone_wav(float hz)
{
    const uint32_t rate = 22050, count = 2205; // 0.1 s
    std::vector<uint8_t> b;
    const auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const auto u16 = [&b](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto text = [&b](const char* t) { b.insert(b.end(), t, t + 4); };
    text("RIFF");
    u32(36 + count * 2);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    text("data");
    u32(count * 2);
    for (uint32_t i = 0; i < count; ++i)
        u16(static_cast<uint16_t>(static_cast<int16_t>(8000.0f * std::sin(6.2831853f * hz * i / rate))));
    return b;
}

} // namespace

// The sounds of a bare-handed fight: the swing and the four hit sounds.
void add_combat_sounds(fixtures::ZothDesc& desc)
{
    const char* const names[] = {"attack_fist", "_hit_fist1", "_hit_fist2", "_hit_fist3", "_hit_fist4"};
    for (int i = 0; i < 5; ++i) {
        ZothFileDesc f;
        f.name = std::string("data\\wav\\") + names[i] + ".wav";
        f.content = tone_wav(300.0f + 80.0f * static_cast<float>(i));
        desc.files.push_back(std::move(f));
    }
}

fixtures::ZothDesc describe()
{
    fixtures::ZothDesc desc;
    auto add = [&](std::string name, std::vector<uint8_t> content) {
        ZothFileDesc f;
        f.name = std::move(name);
        f.content = std::move(content);
        desc.files.push_back(std::move(f));
    };

    // The map.
    add("data\\sample.gat", altitude_file());
    add("data\\sample.gnd", ground_file());
    add("data\\sample.rsw", world_file());
    add("data\\sample2.gat", second_altitude_file());
    add("data\\sample2.gnd", second_ground_file());
    add("data\\sample2.rsw", second_world_file());
    add("data\\model\\sample\\crate.rsm", crate_model());
    add("data\\texture\\sample\\grass.bmp", bmp32([](int x, int y) {
            const int n = noise(x, y);
            return rgb(70 + n, 130 + 2 * n, 50 + n / 2);
        }));
    add("data\\texture\\sample\\stone.bmp", bmp32([](int x, int y) {
            const bool joint = x % 16 == 0 || y % 8 == 0;
            const int n = noise(x, y) / 2;
            return joint ? rgb(70, 70, 75) : rgb(150 + n, 145 + n, 140 + n);
        }));
    add("data\\texture\\sample\\sand.bmp", bmp32([](int x, int y) {
            const int n = noise(x, y);
            return rgb(200 + n, 180 + n, 120 + n / 2);
        }));
    add("data\\texture\\sample\\crate.bmp", bmp32([](int x, int y) {
            const bool edge = x < 3 || y < 3 || x > 28 || y > 28 || x == y || x == 31 - y;
            return edge ? rgb(90, 55, 25) : rgb(170 + noise(x, y), 115, 60);
        }));
    for (int i = 0; i < 4; ++i)
        add("data\\texture\\" WATER "\\water0" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bmp",
            bmp32([i](int x, int y) {
                const float w = std::sin((x + y + i * 8) * 0.4f) * 20.0f;
                return rgb(40 + static_cast<int>(w), 90 + static_cast<int>(w), 170 + static_cast<int>(w));
            }));

    // Player body and head of both sexes (job 0, hair style 0 = file style 2), a monster,
    // the cursor and the emotion sprite. Player actions are 8 per group, 13 groups.
    for (const char* sex : {MALE, FEMALE}) {
        const std::string s = sex;
        const std::string body = "data\\sprite\\" HUMAN "\\" BODY "\\" + s + "\\" NOVICE "_" + s;
        add(body + ".spr", body_sheet());
        // Group 8 (dead, actions 64 to 71) lies on the ground with the head beside it.
        add(body + ".act", action_file(104, 0, -22, 0, -40, [](int i, fixtures::ActFileLayer& layer, auto& anchor) {
                if (i >= 64 && i < 72) {
                    layer.sprite_index = 1;
                    layer.y = -12;
                    anchor = {-26, -10};
                }
            }));
        const std::string head = "data\\sprite\\" HUMAN "\\" HEAD "\\" + s + "\\2_" + s;
        add(head + ".spr", sprite_sheet(20, 20, true, {230, 190, 150}));
        add(head + ".act", action_file(104, 0, -8, 0, -2));
    }
    add_headgear(desc);
    add_other_player(desc);
    add("data\\sprite\\" MONSTER "\\scorpion.spr", sprite_sheet(30, 22, true, {200, 60, 50}));
    add("data\\sprite\\" MONSTER "\\scorpion.act", action_file(40, 0, -11, 0, 0));
    add_npc(add);
    add("data\\sprite\\cursors.spr", sprite_sheet(16, 16, false, {240, 230, 200}));
    add("data\\sprite\\cursors.act", action_file(8, 8, 8, 0, 0));
    add("data\\sprite\\" EFFECT "\\emotion.spr", sprite_sheet(18, 18, true, {250, 220, 60}));
    add("data\\sprite\\" EFFECT "\\emotion.act", action_file(34, 0, 0, 0, 0));

    add_combat_sounds(desc);
    add_effect_textures(desc);
    add("data\\wav\\brook.wav", tone_wav(BROOK_HZ));

    // Tables read at start-up.
    add("data\\mapnametable.txt",
        text_bytes("sample.rsw#Sample Meadow, A quiet field#\nsample2.rsw#Sample Yard, Behind the portal#\n"));
    // The meadow has a tune of its own (the login screen plays LOGIN_MUSIC).
    add("data\\mp3nametable.txt", text_bytes(std::string(MAP_NAME) + ".rsw#bgm\\\\" + MAP_MUSIC + "#\n"));
    add("data\\fogparametertable.txt", text_bytes("sample.rsw#\n60#\n220#\n0xFFB0C8E0#\n0.5#\n"));
    add("data\\indoorrswtable.txt", text_bytes("// maps drawn indoors\nsample_in.rsw#\n"));
    add("data\\luafiles514\\lua files\\datainfo\\itemInfo.lub", text_bytes(ITEM_TABLE));
    add("data\\cardprefixnametable.txt", text_bytes("// card words before an item's name\n" +
                                                    std::to_string(KNIFE_CARD) + "#" + KNIFE_CARD_WORD + "#\n"));
    add("data\\luafiles514\\lua files\\navigation\\navi_link_krpri.lub", text_bytes(navigation_links()));
    add("data\\luafiles514\\lua files\\navigation\\navi_linkdistance_krpri.lub", text_bytes(NAVIGATION_DISTANCES));
    add("data\\texture\\" USER_INTERFACE "\\item\\knife.bmp",
        bmp32([](int, int) { return rgb(KNIFE_ICON[0], KNIFE_ICON[1], KNIFE_ICON[2]); }));
    // The skills' icons, by their lower-cased internal names: a ring of a colour of its own.
    int hue = 0;
    for (const Skill& skill : SKILLS) {
        std::string name = skill.name;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        const std::array<uint8_t, 3> colour = rgb(90 + 50 * (hue % 4), 200 - 40 * hue, 120 + 35 * hue);
        ++hue;
        add("data\\texture\\" USER_INTERFACE "\\item\\" + name + ".bmp", bmp32([colour](int x, int y) {
                const int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
                return d < 100 ? colour : d < 196 ? rgb(250, 245, 230) : rgb(40, 40, 48);
            }));
    }
    return desc;
}

fixtures::TbxDesc describe_pack()
{
    fixtures::TbxDesc desc;
    desc.files.push_back({.path = "data\\mp3nametable.txt",
                          .content = text_bytes(std::string(MAP2_NAME) + ".rsw#bgm\\\\" + MAP2_MUSIC + "#\n")});
    return desc;
}

namespace {

std::string sha256_hex(const std::vector<uint8_t>& bytes)
{
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

void write_file(const std::filesystem::path& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

void write(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    tbx::KeyMaterial material = tbx::default_key_material();
    const std::vector<uint8_t> archive = fixtures::build_zoth(describe());
    const std::vector<uint8_t> pack = fixtures::build_tbx(describe_pack(), tbx::derive_key(material));
    // The marker goes last and only once both files are whole, so a marker always stands
    // for the data beside it.
    std::error_code ec;
    std::filesystem::remove(folder / MARKER_NAME, ec);
    write_file(folder / "data.zoth", archive.data(), archive.size());
    write_file(folder / "vyn.tbx", pack.data(), pack.size());
    std::string marker = sha256_hex(archive) + "  data.zoth\n" + sha256_hex(pack) + "  vyn.tbx\n";
    for (const DiskFile& f : disk_files()) {
        const std::filesystem::path path = folder / f.path;
        std::filesystem::create_directories(path.parent_path());
        write_file(path, f.content.data(), f.content.size());
        marker += sha256_hex(f.content) + "  " + f.path + "\n";
    }
    write_file(folder / MARKER_NAME, marker.data(), marker.size());
}

} // namespace sample_world
