#include "sample_world.h"

#include "fixtures/byte_writer.h"
#include "fixtures/image_writer.h"
#include "fixtures/map_writer.h"
#include "fixtures/model_writer.h"
#include "fixtures/sprite_writer.h"

#include "appearance/sprite_names.h"
#include "appearance/weapon_paths.h"

#include "platform/ascii.h"
#include "resources/tbx_crypto.h"
#include "services/sha256.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <sndfile.h>

// The world map picture is a JPEG: stb writes it, in this file only.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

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

#define DIGITS "\xBC\xFD\xC0\xDA"                       // numbers: the damage digits
#define BUTTON_SOUND "\xB9\xF6\xC6\xB0\xBC\xD2\xB8\xAE" // button sound

// The user interface folder, where the cut-in pictures lie.
#define USER_INTERFACE "\xC0\xAF\xC0\xFA\xC0\xCE\xC5\xCD\xC6\xE4\xC0\xCC\xBD\xBA"

std::vector<uint8_t> text_bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// ---- pictures ---------------------------------------------------------------------------

// A w x h 24-bit BMP from a colour function (red, green, blue per pixel).
template <class Colour> std::vector<uint8_t> bmp(int w, int h, Colour colour)
{
    fixtures::BmpFile bmp;
    bmp.width = w;
    bmp.height = h;
    bmp.bpp = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<uint8_t, 3> rgb = colour(x, y);
            bmp.pixels.push_back(rgb[2]);
            bmp.pixels.push_back(rgb[1]);
            bmp.pixels.push_back(rgb[0]);
        }
    return fixtures::write_bmp(bmp);
}

// A 32 x 32 one.
template <class Colour> std::vector<uint8_t> bmp32(Colour colour) { return bmp(32, 32, colour); }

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

// Whether pixel (x, y) of a 32 x 32 icon lies on the drawing of the shape.
bool on_icon(IconShape shape, int x, int y)
{
    const auto in_ellipse = [x, y](float cx, float cy, float rx, float ry) {
        const float dx = (static_cast<float>(x) - cx) / rx, dy = (static_cast<float>(y) - cy) / ry;
        return dx * dx + dy * dy <= 1.0f;
    };
    switch (shape) {
    case IconShape::Plain:
        return true;
    case IconShape::Bottle: // a round flask with a neck
        return in_ellipse(15.5f, 20.0f, 10.0f, 9.5f) || (x >= 12 && x <= 19 && y >= 3 && y <= 12);
    case IconShape::Stone:
        return in_ellipse(15.5f, 18.0f, 13.0f, 9.0f);
    case IconShape::Cloth: // a coat: a body widening downward, with sleeves
        return (y >= 5 && y <= 28 && std::abs(2 * x - 31) <= 10 + (y - 5) / 2) ||
               (y >= 6 && y <= 17 && std::abs(2 * x - 31) <= 28 - (y - 6));
    case IconShape::Card:
        return x >= 7 && x <= 24 && y >= 3 && y <= 28;
    }
    return false;
}

// An item's icon: its drawing in its colour with a dark outline and a light band at the
// top, on magenta (the icon reader's transparent colour).
std::vector<uint8_t> icon_picture(const Icon& icon)
{
    const std::array<uint8_t, 3> fill = {icon.colour[0], icon.colour[1], icon.colour[2]};
    return bmp32([&](int x, int y) {
        if (!on_icon(icon.shape, x, y))
            return rgb(255, 0, 255);
        if (icon.shape == IconShape::Plain)
            return fill;
        const bool edge = !on_icon(icon.shape, x - 1, y) || !on_icon(icon.shape, x + 1, y) ||
                          !on_icon(icon.shape, x, y - 1) || !on_icon(icon.shape, x, y + 1) || x == 0 || y == 0 ||
                          x == 31 || y == 31;
        if (edge)
            return rgb(fill[0] * 2 / 5, fill[1] * 2 / 5, fill[2] * 2 / 5);
        if (icon.shape == IconShape::Card && x >= 10 && x <= 21 && y >= 6 && y <= 15)
            return rgb(250, 245, 225); // the card's picture window
        return y < 12 ? rgb(fill[0] + 50, fill[1] + 50, fill[2] + 50) : fill;
    });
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

// The emotion sprite: frame 0 the round yellow bubble every emotion shows, frame 1 the quest
// mark, a yellow exclamation mark (a bar over a dot) with a dark outline.
std::vector<uint8_t> emotion_sheet()
{
    fixtures::SprFile spr;
    spr.indexed.emplace_back(static_cast<uint16_t>(18), static_cast<uint16_t>(18), figure(18, 18, true));
    constexpr int W = 10, H = 26;
    std::vector<uint8_t> mark(static_cast<size_t>(W * H), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool bar = x >= 2 && x < 8 && y >= 1 && y < 17, dot = x >= 2 && x < 8 && y >= 19 && y < 25;
            const bool edge = x == 2 || x == 7 || y == 1 || y == 16 || y == 19 || y == 24;
            mark[static_cast<size_t>(y * W + x)] = bar || dot ? (edge ? 1 : 2) : 0;
        }
    spr.indexed.emplace_back(static_cast<uint16_t>(W), static_cast<uint16_t>(H), mark);
    spr.palette =
        fixtures::make_palette({{0, {255, 0, 255}}, {1, {60, 40, 10}}, {2, {250, 220, 60}}, {3, {255, 240, 140}}});
    return fixtures::write_spr(spr);
}

// Changes the layer and the anchor of one action (by its index) from the file's common ones.
using ActionVariant =
    std::function<void(int action, fixtures::ActFileLayer& layer, std::pair<int32_t, int32_t>& anchor)>;

// The actions of an action file: `count` actions, each one frame of one layer of frame 0 at
// (x, y), with an attachment anchor at (ax, ay), unless `variant` says otherwise for an action.
fixtures::ActFile action_desc(int count, int x, int y, int ax, int ay, const ActionVariant& variant = {})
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
    return act;
}

std::vector<uint8_t> action_file(int count, int x, int y, int ax, int ay, const ActionVariant& variant = {})
{
    return fixtures::write_act(action_desc(count, x, y, ax, ay, variant));
}

// The monster's actions: five groups of eight directions (standing, walking, attacking, hurt,
// dying). The first frame of each attack names the monster's attack sound, the only sound of
// its file's table.
std::vector<uint8_t> monster_actions()
{
    constexpr int DIRECTIONS = 8, ATTACK = 2;
    fixtures::ActFile act = action_desc(5 * DIRECTIONS, 0, -11, 0, 0);
    act.sound_names = {MONSTER_ATTACK_SOUND};
    for (int d = 0; d < DIRECTIONS; ++d)
        act.actions[static_cast<size_t>(ATTACK * DIRECTIONS + d)].frames[0].event = 0;
    return fixtures::write_act(act);
}

// The player body's actions: 8 per group, 13 groups. Group 8 (dead, actions 64 to 71) lies on the
// ground with the head beside it; the first frame of each cast action (group 12) names the chant.
std::vector<uint8_t> player_body_actions()
{
    fixtures::ActFile act =
        action_desc(104, 0, -22, 0, -40, [](int i, fixtures::ActFileLayer& layer, std::pair<int32_t, int32_t>& anchor) {
            if (i >= 64 && i < 72) {
                layer.sprite_index = 1;
                layer.y = -12;
                anchor = {-26, -10};
            }
        });
    act.sound_names = {PLAYER_CAST_SOUND};
    for (size_t d = 0; d < 8; ++d)
        act.actions[96 + d].frames[0].event = 0;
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
// palette of its colour for every head (HAIR_STYLES): the head's fill and band in its hair
// colour.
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
        for (int style = 1; style <= HAIR_STYLES; ++style) {
            ZothFileDesc pal;
            pal.name = "data\\palette\\" HAIR "\\" HAIR + std::to_string(style) + "_" + s + "_" +
                       std::to_string(OTHER_PLAYER_HAIR_COLOR) + ".pal";
            pal.content = fixtures::make_palette({{0, {255, 0, 255}}, {1, {20, 20, 24}}, {2, hair}, {3, hair_light}});
            desc.files.push_back(std::move(pal));
        }
    }
}

// The head of a file style: style 2 (hair styles 0 and 1, every hero's at first) round and 20
// pixels, the others each in a size of their own (16 to 22 pixels wide, 17 to 23 high, no two
// alike), round or square, the skin's fill under a lighter band of hair; one action file serves
// them all.
std::vector<uint8_t> head_sheet(int style)
{
    if (style == 2)
        return sprite_sheet(20, 20, true, {230, 190, 150});
    return sprite_sheet(16 + style % 7, 17 + style / 7, style % 2 == 0, {230, 190, 150});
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
            if (std::min({x, y, MAP_WIDTH - 1 - x, MAP_HEIGHT - 1 - y}) < MAP_BORDER || in_pond(x, y))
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
        // File units: 5 per cell, origin at the map's centre; the crate stands on the middle of
        // its blocked cells.
        m.position[0] = (s.x + 0.5f - MAP_WIDTH / 2.0f) * 5.0f;
        m.position[1] = 0.25f * (corner_height(s.x, s.y) + corner_height(s.x + 1, s.y) + corner_height(s.x, s.y + 1) +
                                 corner_height(s.x + 1, s.y + 1)); // the ground's height there, down positive
        m.position[2] = (s.y + 0.5f - MAP_HEIGHT / 2.0f) * 5.0f;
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

// A square walled by `border` cells along each edge, with a block of 3 x 3 cells in it,
// centred on (bx, by), where no one walks.
std::vector<std::string> walled_rows(int width, int height, int border, int bx, int by)
{
    std::vector<std::string> rows(static_cast<size_t>(height), std::string(static_cast<size_t>(width), '.'));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (std::min({x, y, width - 1 - x, height - 1 - y}) < border ||
                std::max(std::abs(x - bx), std::abs(y - by)) <= 1)
                rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
    return rows;
}

// A walled square of sand and stone with one crate (on its block) and a warm light.
std::vector<std::string> build_second_rows() { return walled_rows(MAP2_WIDTH, MAP2_HEIGHT, MAP2_BORDER, 16, 16); }

std::vector<uint8_t> second_altitude_file()
{
    return fixtures::write_altitude(fixtures::altitude_from_rows(second_map_rows()));
}

// A flat ground of width x height cells (a tile covers 2 x 2 of them) under one lightmap tile of
// that intensity, a surface for each texture, and each tile's top surface the one `top` gives.
std::vector<uint8_t> flat_ground(int width, int height, std::vector<std::string> textures, uint8_t light,
                                 const std::function<int32_t(int tx, int ty)>& top)
{
    fixtures::GroundFile gnd;
    gnd.width = width / 2;
    gnd.height = height / 2;
    gnd.lightmap_count = 1;
    gnd.lightmap_bytes = fixtures::lightmap_tile(8, 8, light, 0, 0, 0);
    for (uint16_t slot = 0; slot < textures.size(); ++slot) {
        fixtures::GroundSurfaceRecord surface;
        surface.texture_slot = slot;
        gnd.surfaces.push_back(surface);
    }
    gnd.texture_names = std::move(textures);
    for (int ty = 0; ty < gnd.height; ++ty)
        for (int tx = 0; tx < gnd.width; ++tx) {
            fixtures::GroundCellRecord c;
            c.top = top(tx, ty);
            gnd.cells.push_back(c);
        }
    return fixtures::write_ground(gnd);
}

std::vector<uint8_t> second_ground_file()
{
    return flat_ground(MAP2_WIDTH, MAP2_HEIGHT, {"sample\\sand.bmp", "sample\\stone.bmp"}, 255,
                       [](int tx, int ty) { return (tx + ty) % 4 == 0 ? 1 : 0; });
}

// The world file of a small map: its files, no water (its level far below the ground), the
// sun's angles (degrees), the ambient light, and a lamp high over (x, z) (file units from the
// map's centre) of that colour and range.
fixtures::WorldFile small_world(const std::string& map, int32_t longitude, int32_t latitude,
                                std::array<float, 3> ambient, float x, float z, std::array<float, 3> lamp_colour,
                                float lamp_range)
{
    fixtures::WorldFile rsw;
    rsw.names[0] = map + ".ini";
    rsw.names[1] = map + ".gnd";
    rsw.names[2] = map + ".gat";
    rsw.water_level = 50.0f; // far below the ground: no water shows
    rsw.longitude = longitude;
    rsw.latitude = latitude;
    std::copy(ambient.begin(), ambient.end(), rsw.ambient);
    fixtures::WorldLightRecord lamp;
    lamp.name = "lamp";
    lamp.position[0] = x;
    lamp.position[1] = -20;
    lamp.position[2] = z;
    std::copy(lamp_colour.begin(), lamp_colour.end(), lamp.color);
    lamp.range = lamp_range;
    rsw.objects.push_back(lamp);
    return rsw;
}

std::vector<uint8_t> second_world_file()
{
    fixtures::WorldFile rsw = small_world(MAP2_NAME, 120, 50, {0.4f, 0.35f, 0.3f}, 0, 0, {1.0f, 0.6f, 0.3f}, 50.0f);
    fixtures::WorldModelRecord crate;
    crate.name = "crate";
    crate.model_file = "sample\\crate.rsm";
    crate.position[0] = (16.5f - MAP2_WIDTH / 2.0f) * 5.0f; // on the middle of its blocked cells
    crate.position[2] = (16.5f - MAP2_HEIGHT / 2.0f) * 5.0f;
    crate.rotation[1] = 45.0f;
    crate.scale[0] = crate.scale[1] = crate.scale[2] = 1.0f;
    rsw.objects.insert(rsw.objects.begin(), crate);
    fixtures::WorldEffectRecord clouds;
    clouds.name = "clouds";
    clouds.id = CLOUD_EFFECT_ID;
    rsw.objects.push_back(clouds);
    return fixtures::write_world(rsw);
}

// ---- the cave ---------------------------------------------------------------------------

// A walled square of stone, and the crevice: the block of rock around the Sandcrawler's cell.
std::vector<std::string> build_cave_rows()
{
    return walled_rows(CAVE_WIDTH, CAVE_HEIGHT, 1, CAVE_CRAWLER_X, CAVE_CRAWLER_Y);
}

std::vector<uint8_t> cave_altitude_file()
{
    return fixtures::write_altitude(fixtures::altitude_from_rows(cave_rows()));
}

std::vector<uint8_t> cave_ground_file()
{
    return flat_ground(CAVE_WIDTH, CAVE_HEIGHT, {"sample\\stone.bmp"}, 200, [](int, int) { return 0; });
}

// Dim, with a cold lamp over the crevice; no water, no sky.
std::vector<uint8_t> cave_world_file()
{
    return fixtures::write_world(
        small_world(CAVE_NAME, 90, 60, {0.3f, 0.3f, 0.35f}, (CAVE_CRAWLER_X + 0.5f - CAVE_WIDTH / 2.0f) * 5.0f,
                    (CAVE_CRAWLER_Y + 0.5f - CAVE_HEIGHT / 2.0f) * 5.0f, {0.5f, 0.7f, 1.0f}, 40.0f));
}

// ---- the drake ------------------------------------------------------------------------------

// The drake's model in the program's own format: boxes for its body, neck and head, tail, legs
// and wings, in one submesh of one material whose 64 x 64 texture is its violet scales (darker
// rows, a lighter belly). Model units: 5 a cell; z is up, the head along +y (the way it faces).
// One clip, "wait" (8 frames at 8 a second): it breathes, and its wings rise and fall.
std::vector<uint8_t> drake_model()
{
    struct Box {
        float centre[3];
        float half[3];
        int part; // 0 the body, 1 a wing (moves with the breath), 2 the rest
    };
    static const Box BOXES[] = {
        {{0, 0, 6}, {3.5f, 6.5f, 3}, 0},         // body
        {{0, 8, 9.5f}, {1.6f, 2.5f, 1.8f}, 2},   // neck
        {{0, 11, 11}, {2, 2.5f, 1.8f}, 2},       // head
        {{0, -10, 4.5f}, {1.2f, 4, 1.2f}, 2},    // tail
        {{-2.5f, 3.5f, 1.5f}, {1, 1, 1.5f}, 2},  // legs
        {{2.5f, 3.5f, 1.5f}, {1, 1, 1.5f}, 2},   //
        {{-2.5f, -3.5f, 1.5f}, {1, 1, 1.5f}, 2}, //
        {{2.5f, -3.5f, 1.5f}, {1, 1, 1.5f}, 2},  //
        {{-7, 0, 9.5f}, {4, 3.5f, 0.4f}, 1},     // wings
        {{7, 0, 9.5f}, {4, 3.5f, 0.4f}, 1},      //
    };
    // The six faces of a box: the axis of its normal, the sign, and the two axes along it.
    static const int FACES[6][4] = {{0, 1, 1, 2},  {0, -1, 1, 2}, {1, 1, 0, 2},
                                    {1, -1, 0, 2}, {2, 1, 0, 1},  {2, -1, 0, 1}};
    fixtures::Gr2mSubmeshDesc mesh;
    mesh.material = 0;
    std::vector<int> part_of; // per vertex
    for (const Box& b : BOXES)
        for (const auto& f : FACES) {
            const uint16_t first = static_cast<uint16_t>(mesh.vertices.size());
            for (int corner = 0; corner < 4; ++corner) {
                const float u = corner == 1 || corner == 2 ? 1.0f : -1.0f, v = corner >= 2 ? 1.0f : -1.0f;
                std::array<float, 8> vertex{};
                vertex[static_cast<size_t>(f[0])] = b.centre[f[0]] + static_cast<float>(f[1]) * b.half[f[0]];
                vertex[static_cast<size_t>(f[2])] = b.centre[f[2]] + u * b.half[f[2]];
                vertex[static_cast<size_t>(f[3])] = b.centre[f[3]] + v * b.half[f[3]];
                vertex[static_cast<size_t>(3 + f[0])] = static_cast<float>(f[1]);
                vertex[6] = 0.5f + 0.5f * u;
                vertex[7] = 0.5f + 0.5f * v;
                mesh.vertices.push_back(vertex);
                part_of.push_back(b.part);
            }
            // Wound anticlockwise seen from outside: the corners run from axis f[2] to f[3],
            // which turns the right way about the normal's axis when f[2], f[3] follow it.
            const bool forward = (f[0] + 1) % 3 == f[2];
            const std::array<uint16_t, 6> order = forward == (f[1] > 0) ? std::array<uint16_t, 6>{0, 1, 2, 0, 2, 3}
                                                                        : std::array<uint16_t, 6>{0, 2, 1, 0, 3, 2};
            for (uint16_t i : order)
                mesh.indices.push_back(static_cast<uint16_t>(first + i));
        }

    fixtures::Gr2mFileDesc desc;
    fixtures::Gr2mTextureDesc scales;
    scales.width = scales.height = 64;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool belly = y >= 48, ridge = (x + 2 * (y / 8)) % 16 < 2;
            const int n = noise(x, y) / 2;
            const std::array<uint8_t, 3> c =
                belly   ? rgb(DRAKE_SCALES[0] + 60, DRAKE_SCALES[1] + 50, DRAKE_SCALES[2])
                : ridge ? rgb(DRAKE_SCALES[0] - 50, DRAKE_SCALES[1] - 30, DRAKE_SCALES[2] - 60)
                        : rgb(DRAKE_SCALES[0] + n, DRAKE_SCALES[1] + n / 2, DRAKE_SCALES[2] + n);
            scales.pixels.insert(scales.pixels.end(), {c[0], c[1], c[2], 255});
        }
    desc.textures.push_back(std::move(scales));
    desc.materials.push_back({"scales", 0});
    // The breath: frame f of the clip lifts the body and the wings by a sine of its phase.
    constexpr uint32_t FRAMES = 8;
    desc.has_anim_block = true;
    desc.anims.push_back({"wait", 8.0f, FRAMES});
    for (uint32_t f = 0; f < FRAMES; ++f) {
        const float phase = std::sin(6.2831853f * static_cast<float>(f) / FRAMES);
        std::vector<float> floats;
        for (size_t v = 0; v < mesh.vertices.size(); ++v) {
            const std::array<float, 8>& base = mesh.vertices[v];
            const float lift = part_of[v] == 1 ? 2.0f * phase : part_of[v] == 0 ? 0.3f * phase : 0.0f;
            floats.insert(floats.end(), {base[0], base[1], base[2] + lift, base[3], base[4], base[5]});
        }
        desc.frames.push_back({floats});
    }
    desc.submeshes.push_back(std::move(mesh));
    return fixtures::write_gr2m(desc);
}

// ---- tables -----------------------------------------------------------------------------

// An item's name as the archive's item table gives it: the pack's overlaid item has its older
// name there.
const char* archive_name(const Item& item, const char* name)
{
    return item.id == PACK_ITEM_ID ? PACK_ITEM_ARCHIVE_NAME : name;
}

// The item table in the archive's Lua layout: one block per item, keyed by its id.
std::string item_table()
{
    const auto quoted = [](const char* text) { return std::string("\"") + text + "\""; };
    std::string out = "tbl = {\n";
    for (const Item& i : ITEMS) {
        out += "\t[" + std::to_string(i.id) + "] = {\n";
        out += "\t\tunidentifiedDisplayName = " + quoted(archive_name(i, i.unidentified_name)) + ",\n";
        out += "\t\tunidentifiedResourceName = " + quoted(i.unidentified_icon.resource) + ",\n";
        out += "\t\tunidentifiedDescriptionName = { " + quoted(i.unidentified_description) + " },\n";
        out += "\t\tidentifiedDisplayName = " + quoted(archive_name(i, i.name)) + ",\n";
        out += "\t\tidentifiedResourceName = " + quoted(i.icon.resource) + ",\n";
        out += "\t\tidentifiedDescriptionName = { " + quoted(i.description) + " },\n";
        out += "\t\tslotCount = " + std::to_string(i.slots) + ",\n";
        out += "\t\tClassNum = " + std::to_string(i.class_num) + "\n";
        out += "\t},\n";
    }
    return out + "}\n";
}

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
// a portrait of NPC_CUTIN_W x NPC_CUTIN_H: his face and shoulders on a light backdrop, which
// fills the picture's right edge and its top.
template <class Add> void add_npc(Add& add)
{
    add("data\\sprite\\npc\\1_m_01.spr", sprite_sheet(22, 46, false, {40, 120, 110}));
    add("data\\sprite\\npc\\1_m_01.act", action_file(8, 0, -23, 0, 0));
    add("data\\texture\\" USER_INTERFACE "\\illust\\" + std::string(NPC_CUTIN) + ".bmp",
        bmp(NPC_CUTIN_W, NPC_CUTIN_H, [](int x, int y) {
            const int dx = x - NPC_CUTIN_W / 2, dy = y - NPC_CUTIN_H * 9 / 25;
            const int face = NPC_CUTIN_W / 5;
            if (dx * dx + dy * dy < face * face)
                return rgb(225, 185, 150);
            const int shoulders = NPC_CUTIN_H * 31 / 50; // widening downward
            if (y > shoulders && std::abs(dx) < NPC_CUTIN_W * 11 / 50 + (y - shoulders) * 2 / 5)
                return rgb(40, 120, 110);
            return rgb(250, 240, 220);
        }));
    // The merchant's signboard: a gold coin on a wooden board with a darker frame.
    add("data\\texture\\" USER_INTERFACE "\\signboard\\" + std::string(MERCHANT_SIGNBOARD_PICTURE) + ".bmp",
        bmp32([](int x, int y) {
            const int dx = x - 16, dy = y - 16;
            if (dx * dx + dy * dy < 64)
                return dx * dx + dy * dy < 36 ? rgb(250, 205, 60) : rgb(180, 130, 30); // the coin
            const bool frame = x < 2 || y < 2 || x > 29 || y > 29;
            return frame ? rgb(80, 50, 20) : rgb(150 + noise(x, y) / 2, 100, 50);
        }));
}

// ---- game databases -----------------------------------------------------------------------

// The skills in the server's YAML skill database layout: per skill its id, names, kind, target,
// range and levels, and its SP cost per level under Requires.
std::string skill_db_text()
{
    std::string out = "# The sample world's skills: the starting job's tree, then those taught outside it.\n"
                      "Header:\n  Type: SKILL_DB\n  Version: 3\n\nBody:\n";
    for (const Skill& s : skill_db_skills()) {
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

constexpr int MP3_RATE = 22050;

// Mono samples (-1..1) at MP3_RATE as an MP3 file, at a low bit rate.
std::vector<uint8_t> mp3_file(const std::vector<float>& samples)
{
    SF_VIRTUAL_IO io{encoded_length, encoded_seek, encoded_read, encoded_write, encoded_tell};
    EncodedFile file;
    SF_INFO info{};
    info.samplerate = MP3_RATE;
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

// A tune as an MP3 file: the note and its octave, swelling from silence and back twice, so
// the loop joins where the tune is silent.
std::vector<uint8_t> tune_mp3(float hz)
{
    constexpr double PI = 3.14159265358979323846;
    std::vector<float> samples(static_cast<size_t>(MUSIC_SECONDS * MP3_RATE));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / MP3_RATE;
        const double swell = std::sin(PI * t / (MUSIC_SECONDS / 2.0));
        samples[i] =
            static_cast<float>(0.3 * swell * swell * (std::sin(2.0 * PI * hz * t) + 0.3 * std::sin(4.0 * PI * hz * t)));
    }
    return mp3_file(samples);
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
    for (DiskFile& f : loose_sounds())
        files.push_back(std::move(f));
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

const std::vector<std::string>& cave_rows()
{
    static const std::vector<std::string> rows = build_cave_rows();
    return rows;
}

bool walkable_on(const std::string& map, int x, int y)
{
    if (map != MAP2_NAME && map != CAVE_NAME)
        return walkable(x, y);
    const std::vector<std::string>& rows = map == CAVE_NAME ? cave_rows() : second_map_rows();
    if (x < 0 || y < 0 || static_cast<size_t>(y) >= rows.size() || static_cast<size_t>(x) >= rows[0].size())
        return false;
    return rows[static_cast<size_t>(y)][static_cast<size_t>(x)] != '#';
}

namespace {

// ---- sounds -------------------------------------------------------------------------------

constexpr uint32_t WAV_RATE = 22050;

// 16-bit mono samples (-1..1) as a WAV file. Written through the byte writer, whose growth is
// out of line: a vector filled here from empty, with its growth inlined, made a release build's
// optimiser warn of writes past its end.
std::vector<uint8_t> wav_file(const std::vector<float>& samples)
{
    const uint32_t count = static_cast<uint32_t>(samples.size());
    fixtures::ByteWriter w;
    w.raw("RIFF").u32(36 + count * 2).raw("WAVE");
    // The format: PCM, mono, the rate, bytes a second, bytes a sample, bits a sample.
    w.raw("fmt ").u32(16).u16(1).u16(1).u32(WAV_RATE).u32(WAV_RATE * 2).u16(2).u16(16);
    w.raw("data").u32(count * 2);
    for (float v : samples)
        w.u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(32767.0f * std::clamp(v, -1.0f, 1.0f)))));
    return w.take();
}

// A tone of `seconds`, fading out over its last `fade` part (0: at an even level).
std::vector<float> tone(float hz, float seconds, float amplitude, float fade = 0.0f)
{
    std::vector<float> out(static_cast<size_t>(seconds * WAV_RATE));
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(out.size());
        const float level = fade > 0 && t > 1.0f - fade ? (1.0f - t) / fade : 1.0f;
        out[i] = amplitude * level * std::sin(6.2831853f * hz * static_cast<float>(i) / WAV_RATE);
    }
    return out;
}

// A short 16-bit mono tone as a WAV file (0.1 s).
std::vector<uint8_t> tone_wav(float hz) { return wav_file(tone(hz, 0.1f, 8000.0f / 32767.0f)); }

// The level-up chime: four rising notes of a major chord, each ringing on under the next.
std::vector<uint8_t> level_up_wav()
{
    const float notes[] = {523.3f, 659.3f, 784.0f, 1046.5f};
    const size_t step = WAV_RATE / 9;
    std::vector<float> out(step * 3 + WAV_RATE / 2, 0.0f);
    for (size_t n = 0; n < std::size(notes); ++n) {
        const std::vector<float> note = tone(notes[n], 0.5f, 0.25f, 1.0f);
        for (size_t i = 0; i < note.size() && n * step + i < out.size(); ++i)
            out[n * step + i] += note[i];
    }
    return wav_file(out);
}

// The interface's button click: a short high tick that dies away at once.
std::vector<uint8_t> click_wav() { return wav_file(tone(1800.0f, 0.03f, 0.5f, 1.0f)); }

// A Sandcrawler's snap: two quick clicks of its claws, the second lower, each dying away.
std::vector<uint8_t> snap_wav()
{
    std::vector<float> out = tone(1400.0f, 0.04f, 0.6f, 1.0f);
    const std::vector<float> second = tone(950.0f, 0.06f, 0.5f, 1.0f);
    out.resize(out.size() + WAV_RATE / 50, 0.0f); // 20 ms apart
    out.insert(out.end(), second.begin(), second.end());
    return wav_file(out);
}

// ---- effects ------------------------------------------------------------------------------

// A level-up effect of a colour (file units 0-255): a glow that rises from the feet and fades,
// and a ring of sparkles that widens and turns around it, one and a half seconds long. Each
// layer has a key of values at frame 0 and, right after it, a key of per-frame changes.
std::vector<uint8_t> level_up_effect(std::array<uint8_t, 3> colour)
{
    constexpr uint32_t FRAMES = 45;
    fixtures::StrFileDesc str;
    str.fps = 30;
    str.max_key = FRAMES;
    const auto layer = [&](const char* texture, float size, float grow, float rise, float turn) {
        fixtures::StrKeyDesc start;
        start.pos[0] = 320; // the effect's centre, at the feet
        start.pos[1] = 320;
        const float corners[8] = {-size, size, size, -size, -size, -size, size, size}; // x0..x3, y0..y3
        std::copy(std::begin(corners), std::end(corners), start.xy);
        for (int k = 0; k < 3; ++k)
            start.color[k] = colour[static_cast<size_t>(k)];
        start.color[3] = 255;
        start.src = 5; // source alpha
        start.dst = 2; // one: the light adds to what is behind it
        fixtures::StrKeyDesc change;
        change.type = 1;
        change.pos[0] = 0;
        change.pos[1] = -rise; // up the screen
        const float growth[8] = {-grow, grow, grow, -grow, -grow, -grow, grow, grow};
        std::copy(std::begin(growth), std::end(growth), change.xy);
        std::fill(std::begin(change.uv), std::end(change.uv), 0.0f);
        std::fill(std::begin(change.color), std::end(change.color), 0.0f);
        change.color[3] = -255.0f / FRAMES; // gone by the last frame
        change.angle = turn;
        change.src = start.src;
        change.dst = start.dst;
        fixtures::StrLayerDesc l;
        l.textures = {texture};
        l.keys = {start, change};
        str.layers.push_back(l);
    };
    layer("whitelight.tga", 30.0f, 0.3f, 1.6f, 0.0f);
    layer("pikapika2.bmp", 24.0f, 1.2f, 0.6f, 6.0f);
    return fixtures::write_str(str);
}

// ---- damage numbers -----------------------------------------------------------------------

// A digit 0-9 as the seven segments of a 12 x 18 glyph, palette indices: 2 the stroke, 1 its
// outline, 0 clear.
std::vector<uint8_t> digit_glyph(int digit)
{
    static const char* const SEGMENTS[10] = {"abcdef", "bc",     "abged", "abgcd",   "fgbc",
                                             "afgcd",  "afgedc", "abc",   "abcdefg", "abcdfg"};
    constexpr int W = 12, H = 18;
    std::vector<uint8_t> px(W * H, 0);
    const auto stroke = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                px[static_cast<size_t>(y * W + x)] = 2;
    };
    // The segments' strokes, a to g: left, top, right, bottom.
    static const int STROKES[7][4] = {{2, 1, 9, 2},  {8, 1, 9, 8}, {8, 8, 9, 16}, {2, 15, 9, 16},
                                      {2, 8, 3, 16}, {2, 1, 3, 8}, {2, 8, 9, 9}};
    for (const char* s = SEGMENTS[digit]; *s; ++s) {
        const int* r = STROKES[*s - 'a'];
        stroke(r[0], r[1], r[2], r[3]);
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (px[static_cast<size_t>(y * W + x)] != 0)
                continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < W && ny < H && px[static_cast<size_t>(ny * W + nx)] == 2)
                        px[static_cast<size_t>(y * W + x)] = 1;
                }
        }
    return px;
}

// The damage digits: frames 0 to 9 are the digits, white with a dark outline.
std::vector<uint8_t> digits_sprite()
{
    fixtures::SprFile spr;
    for (int d = 0; d < 10; ++d)
        spr.indexed.emplace_back(static_cast<uint16_t>(12), static_cast<uint16_t>(18), digit_glyph(d));
    spr.palette = fixtures::make_palette({{0, {255, 0, 255}}, {1, {30, 20, 20}}, {2, {255, 255, 255}}});
    return fixtures::write_spr(spr);
}

// The combat messages: frame 3 is the burst drawn behind a critical hit, a red star with a
// yellow heart; frames 0 to 2 are small marks.
std::vector<uint8_t> messages_sprite()
{
    fixtures::SprFile spr;
    for (int i = 0; i < 3; ++i)
        spr.indexed.emplace_back(static_cast<uint16_t>(8), static_cast<uint16_t>(8), figure(8, 8, true));
    constexpr int S = 48;
    std::vector<uint8_t> star(S * S, 0);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            const float dx = static_cast<float>(x) - 23.5f, dy = static_cast<float>(y) - 23.5f;
            const float r = std::hypot(dx, dy);
            const float reach = 14.0f + 9.0f * std::fabs(std::cos(4.0f * std::atan2(dy, dx))); // eight points
            star[static_cast<size_t>(y * S + x)] = r < 8.0f ? 3 : r < reach ? 2 : r < reach + 1.5f ? 1 : 0;
        }
    spr.indexed.emplace_back(static_cast<uint16_t>(S), static_cast<uint16_t>(S), star);
    spr.palette =
        fixtures::make_palette({{0, {255, 0, 255}}, {1, {90, 10, 10}}, {2, {230, 50, 40}}, {3, {255, 220, 80}}});
    return fixtures::write_spr(spr);
}

// ---- the world map ------------------------------------------------------------------------

// One world's picture as rows of RGB pixels: a sea, land where a few ellipses of the world's
// own lie (a shore at their rims, uplands in their middles), and on the first world the meadow
// and the yard at their places. Each ellipse is laid row by row as spans.
std::vector<uint8_t> world_map_pixels(int world)
{
    struct Land {
        float x, y, rx, ry;
    };
    static const std::vector<Land> LANDS[4] = {
        {{640, 500, 470, 400}, {260, 300, 190, 170}, {1000, 230, 220, 180}, {1100, 860, 140, 110}},
        {{520, 520, 330, 260}, {760, 640, 200, 160}, {440, 330, 120, 110}},
        {{330, 260, 190, 150}, {990, 220, 260, 190}, {230, 760, 200, 150}, {940, 800, 200, 130}},
        {{300, 300, 220, 200}, {1060, 180, 160, 130}, {140, 790, 150, 120}, {900, 960, 160, 90}},
    };
    enum : uint8_t { SEA, SHORE, LOWLAND, UPLAND };
    constexpr float FROM[3] = {0.0f, 0.06f, 0.55f}; // how far in from an ellipse's rim each begins
    const int W = WORLD_MAP_WIDTH, H = WORLD_MAP_HEIGHT;
    std::vector<uint8_t> kind(static_cast<size_t>(W) * H, SEA);
    for (const Land& l : LANDS[world])
        for (int y = std::max(0, static_cast<int>(l.y - l.ry)); y < std::min(H, static_cast<int>(l.y + l.ry) + 1);
             ++y) {
            const float dy = (static_cast<float>(y) - l.y) / l.ry;
            for (uint8_t k = SHORE; k <= UPLAND; ++k) {
                const float left = 1.0f - FROM[k - 1] - dy * dy; // (dx / rx)^2 at most this
                if (left <= 0)
                    break;
                const float half = l.rx * std::sqrt(left);
                const int x0 = std::max(0, static_cast<int>(std::ceil(l.x - half)));
                const int x1 = std::min(W - 1, static_cast<int>(std::floor(l.x + half)));
                uint8_t* row = kind.data() + static_cast<size_t>(y) * W;
                for (int x = x0; x <= x1; ++x)
                    row[x] = std::max(row[x], k);
            }
        }
    std::vector<uint8_t> px(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t k = kind[static_cast<size_t>(y) * W + x];
            const std::array<uint8_t, 3> c = k == SEA       ? rgb(30, 70 + y / 40, 130 + x / 40)
                                             : k == SHORE   ? rgb(210, 195, 140)
                                             : k == LOWLAND ? rgb(95, 145, 70)
                                                            : rgb(125, 130, 85);
            std::copy(c.begin(), c.end(), px.begin() + (static_cast<ptrdiff_t>(y) * W + x) * 3);
        }
    if (world == 0)
        for (const WorldMapPlace& p : WORLD_MAP_PLACES) {
            const bool meadow = std::string_view(p.map) == MAP_NAME;
            for (int y = p.top; y < p.top + p.height; ++y)
                for (int x = p.left; x < p.left + p.width; ++x) {
                    const bool edge =
                        x == p.left || y == p.top || x == p.left + p.width - 1 || y == p.top + p.height - 1;
                    // The meadow's pond lies right of its middle, as on the map itself.
                    const float pond_x = static_cast<float>(x - p.left) / p.width - 0.6f;
                    const float pond_y = static_cast<float>(y - p.top) / p.height - 0.45f;
                    const std::array<uint8_t, 3> c = edge ? rgb(60, 50, 35)
                                                     : meadow && pond_x * pond_x + pond_y * pond_y < 0.01f
                                                         ? rgb(50, 100, 190)
                                                     : meadow ? rgb(80, 170, 60)
                                                              : rgb(220, 195, 130);
                    std::copy(c.begin(), c.end(), px.begin() + (static_cast<ptrdiff_t>(y) * W + x) * 3);
                }
        }
    return px;
}

void append_bytes(void* context, void* data, int size)
{
    std::vector<uint8_t>& out = *static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// The pictures under the names of the client's world-map table: the first world's a JPEG,
// the others BMP files.
void add_world_maps(fixtures::ZothDesc& desc)
{
    static const char* const NAMES[4] = {"worldmap.jpg", "worldmap_dimension.bmp", "worldmap_localizing1.bmp",
                                         "worldmap_localizing2.bmp"};
    for (int w = 0; w < 4; ++w) {
        std::vector<uint8_t> pixels = world_map_pixels(w);
        ZothFileDesc f;
        f.name = "data\\texture\\" USER_INTERFACE "\\" + std::string(NAMES[w]);
        if (w == 0) {
            if (!stbi_write_jpg_to_func(append_bytes, &f.content, WORLD_MAP_WIDTH, WORLD_MAP_HEIGHT, 3, pixels.data(),
                                        85))
                throw std::runtime_error("cannot encode the world map's JPEG");
        } else {
            fixtures::BmpFile bmp;
            bmp.width = WORLD_MAP_WIDTH;
            bmp.height = WORLD_MAP_HEIGHT;
            bmp.bpp = 24;
            bmp.pixels.resize(pixels.size());
            for (size_t i = 0; i < pixels.size(); i += 3) { // blue, green, red
                bmp.pixels[i] = pixels[i + 2];
                bmp.pixels[i + 1] = pixels[i + 1];
                bmp.pixels[i + 2] = pixels[i];
            }
            f.content = fixtures::write_bmp(bmp);
        }
        desc.files.push_back(std::move(f));
    }
}

// The login screen's backdrop (a dusk sky over a dark meadow, in muted colours that no
// button's blue matches) and its title: a gold banner with a lantern on it, on a clear ground.
void add_splash(fixtures::ZothDesc& desc)
{
    constexpr int BG_W = 320, BG_H = 180;
    std::vector<uint8_t> sky(static_cast<size_t>(BG_W * BG_H * 3));
    for (int y = 0; y < BG_H; ++y)
        for (int x = 0; x < BG_W; ++x) {
            uint8_t* p = &sky[static_cast<size_t>((y * BG_W + x) * 3)];
            const float t = static_cast<float>(y) / BG_H;
            const bool ground = y > BG_H * 2 / 3 + static_cast<int>(6 * std::sin(x * 0.05f));
            p[0] = static_cast<uint8_t>(ground ? 30 : 40 + 60 * t);
            p[1] = static_cast<uint8_t>(ground ? 52 : 36 + 30 * t);
            p[2] = static_cast<uint8_t>(ground ? 34 : 70 - 20 * t);
        }
    ZothFileDesc bg;
    bg.name = "data\\zoal\\splash\\bg.jpg";
    if (!stbi_write_jpg_to_func(append_bytes, &bg.content, BG_W, BG_H, 3, sky.data(), 85))
        throw std::runtime_error("cannot encode the login backdrop's JPEG");
    desc.files.push_back(std::move(bg));

    constexpr int LOGO_W = 256, LOGO_H = 64;
    std::vector<uint8_t> logo(static_cast<size_t>(LOGO_W * LOGO_H * 4), 0);
    for (int y = 0; y < LOGO_H; ++y)
        for (int x = 0; x < LOGO_W; ++x) {
            uint8_t* p = &logo[static_cast<size_t>((y * LOGO_W + x) * 4)];
            const float dx = static_cast<float>(x - LOGO_W / 2), dy = static_cast<float>(y - LOGO_H / 2);
            const bool banner = y > 20 && y < 44 && x > 16 && x < LOGO_W - 16;
            const bool lantern = dx * dx / 196.0f + dy * dy / 784.0f < 1.0f;
            if (lantern) {
                p[0] = 250, p[1] = 214, p[2] = 120, p[3] = 255;
            } else if (banner) {
                p[0] = 170, p[1] = 130, p[2] = 60, p[3] = 230;
            }
        }
    ZothFileDesc title;
    title.name = "data\\zoal\\splash\\vyn_title.png";
    if (!stbi_write_png_to_func(append_bytes, &title.content, LOGO_W, LOGO_H, 4, logo.data(), LOGO_W * 4))
        throw std::runtime_error("cannot encode the login title's PNG");
    desc.files.push_back(std::move(title));
}

} // namespace

namespace {

// ---- what a player wears ------------------------------------------------------------------

// A worn piece's sheet: one frame of w x h, a rectangle or an oval in the colour, edged by a
// dark line one pixel wide.
std::vector<uint8_t> piece_sheet(int w, int h, bool round, const uint8_t (&colour)[3])
{
    const auto inside = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return false;
        const float dx = (x + 0.5f) / w * 2.0f - 1.0f, dy = (y + 0.5f) / h * 2.0f - 1.0f;
        return !round || dx * dx + dy * dy <= 1.0f;
    };
    std::vector<uint8_t> px(static_cast<size_t>(w * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (inside(x, y))
                px[static_cast<size_t>(y * w + x)] =
                    inside(x - 1, y) && inside(x + 1, y) && inside(x, y - 1) && inside(x, y + 1) ? 2 : 1;
    fixtures::SprFile spr;
    spr.indexed.emplace_back(static_cast<uint16_t>(w), static_cast<uint16_t>(h), px);
    spr.palette =
        fixtures::make_palette({{0, {255, 0, 255}}, {1, {20, 20, 24}}, {2, {colour[0], colour[1], colour[2]}}});
    return fixtures::write_spr(spr);
}

// The worn pieces for the starting job and both sexes, each under the first path the client
// tries for it: the knife upright beside the body's right, its slash a bright oval over that
// side, the buckler round on the body's left, and the cape a band over the shoulders. Each has
// an action for every action of the body (the client draws a piece in the body's action), its
// anchor where the body's is.
void add_worn_gear(fixtures::ZothDesc& desc)
{
    const auto add = [&](const std::string& path, std::vector<uint8_t> spr, int x, int y) {
        ZothFileDesc sheet, actions;
        sheet.name = path + ".spr";
        sheet.content = std::move(spr);
        actions.name = path + ".act";
        actions.content = action_file(104, x, y, 0, 0);
        desc.files.push_back(std::move(sheet));
        desc.files.push_back(std::move(actions));
    };
    const auto job = static_cast<uint16_t>(START_JOB);
    for (const uint8_t sex : {0, 1}) {
        add(weapon_sprite_paths(KNIFE_ID, job, sex).front(), piece_sheet(6, 24, false, KNIFE_BLADE), 18, 20);
        add(weapon_slash_paths(KNIFE_ID, job, sex).front(), piece_sheet(20, 32, true, KNIFE_SLASH), 30, 8);
        add(shield_sprite_paths(BUCKLER_ID, job, sex).front(), piece_sheet(14, 16, true, BUCKLER_COLOUR), -20, 22);
        add(robe_path(CAPE_VIEW, START_JOB, sex), piece_sheet(60, 16, false, CAPE_COLOUR), 0, -4);
    }
}

// The knife's sounds: its two swings (the client takes one or the other by the blow's time) and
// its hit, each a tone of its own.
void add_knife_sounds(fixtures::ZothDesc& desc)
{
    float hz = 700.0f;
    for (const char* name : {"attack_short_sword", "attack_short_sword_", "_hit_sword"}) {
        ZothFileDesc f;
        f.name = std::string("data\\wav\\") + name + ".wav";
        f.content = tone_wav(hz);
        desc.files.push_back(std::move(f));
        hz += 90.0f;
    }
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
    add("data\\" + std::string(CAVE_NAME) + ".gat", cave_altitude_file());
    add("data\\" + std::string(CAVE_NAME) + ".gnd", cave_ground_file());
    add("data\\" + std::string(CAVE_NAME) + ".rsw", cave_world_file());
    add(DRAKE_MODEL, drake_model());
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

    // Player body and the heads of both sexes (job 0; every hair style's head), a monster, the
    // cursor and the emotion sprite. Player actions are 8 per group, 13 groups.
    for (const char* sex : {MALE, FEMALE}) {
        const std::string s = sex;
        const std::string body = "data\\sprite\\" HUMAN "\\" BODY "\\" + s + "\\" NOVICE "_" + s;
        add(body + ".spr", body_sheet());
        add(body + ".act", player_body_actions());
        const std::vector<uint8_t> head_actions = action_file(104, 0, -8, 0, -2);
        for (int style = 1; style <= HAIR_STYLES; ++style) {
            const std::string head = "data\\sprite\\" HUMAN "\\" HEAD "\\" + s + "\\" + std::to_string(style) + "_" + s;
            add(head + ".spr", head_sheet(style));
            add(head + ".act", head_actions);
        }
    }
    add_headgear(desc);
    add_other_player(desc);
    add_worn_gear(desc);
    add("data\\sprite\\" MONSTER "\\scorpion.spr", sprite_sheet(30, 22, true, {200, 60, 50}));
    add("data\\sprite\\" MONSTER "\\scorpion.act", monster_actions());
    add_npc(add);
    add("data\\sprite\\cursors.spr", sprite_sheet(16, 16, false, {CURSOR_FILL[0], CURSOR_FILL[1], CURSOR_FILL[2]}));
    // The cursor's kinds up to the aiming one (10), which alone is tinted.
    add("data\\sprite\\cursors.act", action_file(11, 8, 8, 0, 0, [](int i, fixtures::ActFileLayer& layer, auto&) {
            if (i == 10) {
                layer.r = AIM_CURSOR_TINT[0];
                layer.g = AIM_CURSOR_TINT[1];
                layer.b = AIM_CURSOR_TINT[2];
            }
        }));
    add("data\\sprite\\" EFFECT "\\emotion.spr", emotion_sheet());
    add("data\\sprite\\" EFFECT "\\emotion.act", action_file(QUEST_MARK_ACTIONS + QUEST_MARK_EFFECT + 1, 0, 0, 0, 0,
                                                             [](int i, fixtures::ActFileLayer& layer, auto&) {
                                                                 if (i >= QUEST_MARK_ACTIONS)
                                                                     layer.sprite_index = 1; // the quest mark
                                                             }));

    add_combat_sounds(desc);
    add_knife_sounds(desc);
    add("data\\wav\\" + std::string(MONSTER_ATTACK_SOUND), snap_wav());
    // The hero's cast: its beginning and the chant of its pose, two short tones.
    add(CAST_BEGIN_SOUND, tone_wav(880.0f));
    add("data\\wav\\" + std::string(PLAYER_CAST_SOUND), tone_wav(660.0f));
    add_effect_textures(desc);
    add("data\\wav\\brook.wav", tone_wav(BROOK_HZ));
    add(std::string("data\\bgm\\") + QUEST_HUNT_MUSIC, tone_wav(QUEST_HUNT_MUSIC_HZ));
    // A level gained: the effects on the player (gold for a base level, blue for a job level)
    // and the chime. The interface's button click. The damage digits and combat messages.
    add("data\\texture\\effect\\h_levelup.str", level_up_effect({255, 210, 90}));
    add("data\\texture\\effect\\joblvup.str", level_up_effect({110, 170, 255}));
    // A bolt's hit (Spark Bolt's and the aimed ground skill's), in a muted grey the flows'
    // colour tests take for nothing of theirs.
    add("data\\texture\\effect\\firehit1.str", level_up_effect({150, 150, 140}));
    add_skill_effects(desc);
    add("data\\wav\\levelup.wav", level_up_wav());
    add("data\\wav\\" BUTTON_SOUND ".wav", click_wav());
    add("data\\sprite\\" EFFECT "\\" DIGITS ".spr", digits_sprite());
    add("data\\sprite\\" EFFECT "\\msg.spr", messages_sprite());
    add_world_maps(desc);
    add_splash(desc);

    // Tables read at start-up.
    add("data\\mapnametable.txt",
        text_bytes("sample.rsw#Sample Meadow, A quiet field#\nsample2.rsw#Sample Yard, Behind the portal#\n" +
                   std::string(CAVE_NAME) + ".rsw#Sample Cave, Beneath the meadow#\n"));
    // The meadow has a tune of its own (the login screen plays LOGIN_MUSIC).
    add("data\\mp3nametable.txt", text_bytes(std::string(MAP_NAME) + ".rsw#bgm\\\\" + MAP_MUSIC + "#\n"));
    add("data\\fogparametertable.txt", text_bytes("sample.rsw#\n60#\n220#\n0xFFB0C8E0#\n0.5#\n"));
    add("data\\indoorrswtable.txt", text_bytes("// maps drawn indoors\nsample_in.rsw#\n"));
    // The view-point table the client reads at start-up: neither sample map has a view point
    // of its own.
    add("data\\viewpointtable.txt",
        text_bytes("// view points of maps beside the sample world's\nsample_in.rsw#1#0#0#0#0#0#0#0#0#\n"));
    add("data\\luafiles514\\lua files\\datainfo\\itemInfo.lub", text_bytes(item_table()));
    add_skill_descriptions(desc);
    add("data\\cardprefixnametable.txt", text_bytes("// card words before an item's name\n" +
                                                    std::to_string(KNIFE_CARD) + "#" + KNIFE_CARD_WORD + "#\n"));
    add("data\\luafiles514\\lua files\\navigation\\navi_link_krpri.lub", text_bytes(navigation_links()));
    add("data\\luafiles514\\lua files\\navigation\\navi_linkdistance_krpri.lub", text_bytes(NAVIGATION_DISTANCES));
    // Every item's icons, identified and unidentified.
    std::set<std::string> icons;
    for (const Item& item : ITEMS)
        for (const Icon& icon : {item.icon, item.unidentified_icon})
            if (icons.insert(icon.resource).second)
                add("data\\texture\\" USER_INTERFACE "\\item\\" + std::string(icon.resource) + ".bmp",
                    icon_picture(icon));
    // The skills' icons, by their lower-cased internal names: a ring of a colour of its own.
    int hue = 0;
    for (const Skill& skill : skill_db_skills()) {
        const std::string name = ascii::lower(skill.name);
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
    desc.files.push_back(
        {.path = "data\\luafiles514\\lua files\\datainfo\\itemInfo.lub", .content = pack_item_table()});
    return desc;
}

namespace {

// A line of the marker: the file's digest and its name.
std::string marker_line(const std::vector<uint8_t>& bytes, const std::string& name)
{
    const std::string digest = sha256_hex(bytes.data(), bytes.size());
    if (digest.empty())
        throw std::runtime_error("SHA-256 failed");
    return digest + "  " + name + "\n";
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
    std::string marker = marker_line(archive, "data.zoth") + marker_line(pack, "vyn.tbx");
    for (const DiskFile& f : disk_files()) {
        const std::filesystem::path path = folder / f.path;
        std::filesystem::create_directories(path.parent_path());
        write_file(path, f.content.data(), f.content.size());
        marker += marker_line(f.content, f.path);
    }
    write_file(folder / MARKER_NAME, marker.data(), marker.size());
}

// ---- sounds beside the program --------------------------------------------------------------

namespace {

// A noise source of its own seed: the same sound each time the world is written.
struct Noise {
    uint32_t state;
    float next() // -1..1
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

// Noise through a one-pole low-pass of `smooth` (0: white, near 1: a dull rumble), scaled back
// towards its loudness.
std::vector<float> noise(float seconds, float amplitude, float smooth, uint32_t seed)
{
    Noise n{seed};
    std::vector<float> out(static_cast<size_t>(seconds * WAV_RATE));
    float low = 0;
    const float gain = amplitude * (1.0f + 4.0f * smooth);
    for (float& v : out) {
        low = smooth * low + (1.0f - smooth) * n.next();
        v = gain * low;
    }
    return out;
}

// Adds `sound` into `into` from sample `at` on (as far as `into` reaches).
void mix(std::vector<float>& into, const std::vector<float>& sound, size_t at)
{
    for (size_t i = 0; i < sound.size() && at + i < into.size(); ++i)
        into[at + i] += sound[i];
}

size_t at_seconds(float seconds) { return static_cast<size_t>(seconds * WAV_RATE); }

// A loop of ambience: a low hum of whole cycles in a second (so it joins) under soft noise.
std::vector<float> hum(float hz, uint32_t seed)
{
    std::vector<float> out = noise(1.0f, 0.05f, 0.9f, seed);
    mix(out, tone(std::round(hz), 1.0f, 0.12f), 0);
    return out;
}

// A footstep: a dull thud dying away; a splash on water.
std::vector<float> thud(uint32_t seed)
{
    std::vector<float> out = noise(0.08f, 0.5f, 0.85f, seed);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] *= 1.0f - static_cast<float>(i) / static_cast<float>(out.size());
    return out;
}

// Crickets: three quick chirps, twice in the second the loop lasts.
std::vector<float> crickets()
{
    std::vector<float> out(at_seconds(1.0f), 0.0f);
    for (float start : {0.1f, 0.6f})
        for (int chirp = 0; chirp < 3; ++chirp)
            mix(out, tone(4200.0f, 0.02f, 0.2f, 0.5f), at_seconds(start + 0.05f * static_cast<float>(chirp)));
    return out;
}

// An owl's call: a short hoot and a longer one, lower for each later call.
std::vector<float> owl(int call)
{
    const float hz = 420.0f - 25.0f * static_cast<float>(call);
    std::vector<float> out(at_seconds(0.9f), 0.0f);
    mix(out, tone(hz, 0.2f, 0.35f, 0.5f), at_seconds(0.05f));
    mix(out, tone(hz * 0.9f, 0.4f, 0.35f, 0.6f), at_seconds(0.4f));
    return out;
}

// Thunder: a rumble dying away, broken by two loud cracks far enough apart (more than 0.3 s)
// that the client's onset analysis finds both and the lightning flashes with each.
std::vector<float> thunder(int n)
{
    std::vector<float> out = noise(1.6f, 0.3f, 0.97f, 7000u + static_cast<uint32_t>(n));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] *= 1.0f - 0.7f * static_cast<float>(i) / static_cast<float>(out.size());
    for (float at : {0.2f, 0.6f + 0.1f * static_cast<float>(n)}) {
        std::vector<float> crack =
            noise(0.06f, 0.8f, 0.0f, 100u * static_cast<uint32_t>(n) + static_cast<uint32_t>(at_seconds(at)));
        for (size_t i = 0; i < crack.size(); ++i)
            crack[i] *= 1.0f - static_cast<float>(i) / static_cast<float>(crack.size());
        mix(out, crack, at_seconds(at));
    }
    return out;
}

// The wind: dull noise swelling and falling once over the loop, so the loop joins softly.
std::vector<float> wind()
{
    std::vector<float> out = noise(2.0f, 0.25f, 0.95f, 4242u);
    for (size_t i = 0; i < out.size(); ++i) {
        const float s = std::sin(3.14159265f * static_cast<float>(i) / static_cast<float>(out.size()));
        out[i] *= 0.3f + 0.7f * s * s;
    }
    return out;
}

// A town's murmur: a few low voices under the bustle.
std::vector<float> murmur()
{
    std::vector<float> out = noise(2.0f, 0.08f, 0.8f, 5151u);
    for (float hz : {150.0f, 190.0f, 235.0f})
        mix(out, tone(hz, 2.0f, 0.06f), 0);
    return out;
}

} // namespace

std::vector<DiskFile> loose_sounds()
{
    std::vector<DiskFile> files;
    const auto wav = [&](const std::string& path, const std::vector<float>& samples) {
        files.push_back({"assets/audio/" + path, wav_file(samples)});
    };
    const auto mp3 = [&](const std::string& path, const std::vector<float>& samples) {
        files.push_back({"assets/audio/" + path, mp3_file(samples)});
    };
    const auto numbered = [](const char* stem, int n, const char* extension) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%02d%s", stem, n, extension);
        return std::string(name);
    };
    // The interface: short tones that die away at once, each on a note of its own.
    const std::pair<const char*, float> interface_sounds[] = {
        {"click", 1200.0f}, {"tick", 1400.0f}, {"cancel", 400.0f},  {"equip", 600.0f},    {"unequip", 500.0f},
        {"open", 700.0f},   {"close", 550.0f}, {"stat_up", 660.0f}, {"skill_up", 770.0f},
    };
    for (const auto& [name, hz] : interface_sounds)
        wav(std::string("ui/") + name + ".wav", tone(hz, 0.06f, 0.3f, 1.0f));
    // Footsteps, and the splash of one on water.
    for (int n = 1; n <= 3; ++n)
        wav(numbered("step/step_", n, ".wav"), thud(300u + static_cast<uint32_t>(n)));
    std::vector<float> splash = noise(0.12f, 0.25f, 0.3f, 909u);
    for (size_t i = 0; i < splash.size(); ++i)
        splash[i] *= 1.0f - static_cast<float>(i) / static_cast<float>(splash.size());
    wav("step/water_01.wav", splash);
    // The ambience of each kind of land, of the town and of the night.
    const std::pair<const char*, float> lands[] = {{"temperate", 220.0f},  {"desert", 180.0f}, {"tropical", 260.0f},
                                                   {"rainforest", 300.0f}, {"cold", 160.0f},   {"underwater", 120.0f},
                                                   {"volcanic", 100.0f}};
    uint32_t seed = 1;
    for (const auto& [name, hz] : lands)
        wav(std::string("ambient/") + name + ".wav", hum(hz, seed++));
    mp3("ambient/town.mp3", murmur());
    mp3("night/crickets.mp3", crickets());
    for (int n = 1; n <= 3; ++n)
        mp3(numbered("night/owl-", n, ".mp3"), owl(n));
    // The weather: rain, the wind of snow, a sandstorm, and thunder.
    mp3("weather/rain.mp3", noise(1.5f, 0.2f, 0.2f, 1717u));
    mp3("weather/wind.mp3", wind());
    mp3("weather/sandstorm.mp3", noise(1.5f, 0.25f, 0.6f, 2323u));
    for (int n = 1; n <= 5; ++n)
        mp3(numbered("weather/thunder-", n, ".mp3"), thunder(n));
    return files;
}

// ---- skills' help and effects, the pack's item table ------------------------------------------

std::vector<Skill> skill_db_skills()
{
    std::vector<Skill> out(std::begin(SKILLS), std::end(SKILLS));
    out.insert(out.end(), std::begin(TAUGHT_SKILLS), std::end(TAUGHT_SKILLS));
    return out;
}

namespace {

// What each skill does, in its help text.
const char* skill_help(uint16_t id)
{
    switch (id) {
    case PASSIVE_SKILL_ID:
        return "Steadier hands and a longer stride: what every traveller learns first.";
    case SELF_SKILL_ID:
        return "Binds your wounds: restores HP, more at each level.";
    case TARGET_SKILL_ID:
        return "A bolt of sparks at a monster.";
    case GROUND_SKILL_ID:
        return "Stars fall on a cell and burn what stands there.";
    case ARROW_SKILL_ID:
        return "An arrow of reed shot at a monster.";
    case RALLY_SKILL_ID:
        return "A rallying cry: the blessing on you for a while, longer at each level.";
    default:
        return "";
    }
}

// The first lines of a skill's help: its name and its highest level in SKILL_LEVEL_COLOUR.
std::vector<std::string> skill_help_lines(const Skill& s)
{
    char level[64];
    std::snprintf(level, sizeof level, "^%02X%02X%02XMax Level: %d^000000", SKILL_LEVEL_COLOUR[0],
                  SKILL_LEVEL_COLOUR[1], SKILL_LEVEL_COLOUR[2], static_cast<int>(s.max_level));
    return {s.description, level, skill_help(s.id)};
}

} // namespace

void add_skill_descriptions(fixtures::ZothDesc& desc)
{
    const auto add = [&](std::string name, std::string text) {
        ZothFileDesc f;
        f.name = std::move(name);
        f.content = text_bytes(text);
        desc.files.push_back(std::move(f));
    };
    // The skills' names to ids, and each skill's lines by its name.
    std::string ids = "SKID = {\n", lines = "SKILL_DESCRIPT = {\n";
    for (const Skill& s : skill_db_skills()) {
        ids += std::string("\t") + s.name + " = " + std::to_string(s.id) + ",\n";
        lines += std::string("\t[SKID.") + s.name + "] = {\n";
        for (const std::string& line : skill_help_lines(s))
            lines += "\t\t\"" + line + "\",\n";
        lines += "\t},\n";
    }
    add("data\\luafiles514\\lua files\\skillinfoz\\skillid.lub", ids + "}\n");
    add("data\\luafiles514\\lua files\\skillinfoz\\skilldescript.lub", lines + "}\n");
    // The ground skill's help with its SP by level, by its name, ended by "#".
    std::string table;
    for (const Skill& s : SKILLS) {
        if (s.id != GROUND_SKILL_ID)
            continue;
        table += std::string(s.name) + "#\n";
        for (const std::string& line : skill_help_lines(s))
            table += line + "\n";
        for (int level = 1; level <= s.max_level; ++level)
            table += "[Lv " + std::to_string(level) + "]: SP " + std::to_string(skill_sp_cost(s, level)) + "\n";
        table += "#\n";
    }
    add("data\\skilldesctable.txt", table);
}

void add_skill_effects(fixtures::ZothDesc& desc)
{
    // The reed arrow, pointing right: red fletching, a pale shaft, a grey head.
    constexpr int W = 32, H = 8;
    std::vector<uint8_t> px(static_cast<size_t>(W * H), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int off_middle = std::abs(2 * y - (H - 1)); // 1 on the two middle rows
            uint8_t v = 0;
            if (x < 6 && off_middle <= 5)
                v = 1; // fletching
            else if (x < 24 && off_middle <= 1)
                v = 2; // shaft
            else if (x >= 24 && off_middle <= 2 * (W - x) / 3 + 1)
                v = 3; // head
            px[static_cast<size_t>(y * W + x)] = v;
        }
    fixtures::SprFile spr;
    spr.indexed.emplace_back(static_cast<uint16_t>(W), static_cast<uint16_t>(H), px);
    spr.palette =
        fixtures::make_palette({{0, {255, 0, 255}}, {1, {200, 50, 40}}, {2, {235, 215, 140}}, {3, {200, 200, 210}}});
    ZothFileDesc sprite, actions;
    sprite.name = std::string(ARROW_SPRITE) + ".spr";
    sprite.content = fixtures::write_spr(spr);
    actions.name = std::string(ARROW_SPRITE) + ".act";
    actions.content = action_file(1, 0, 0, 0, 0);
    desc.files.push_back(std::move(sprite));
    desc.files.push_back(std::move(actions));
}

std::vector<uint8_t> pack_item_table()
{
    const Item* i = item(PACK_ITEM_ID);
    const auto quoted = [](const char* text) { return std::string("\"") + text + "\""; };
    // No icon names and no class: those of the archive's table stay.
    return text_bytes("tbl = {\n\t[" + std::to_string(i->id) + "] = {\n" +
                      "\t\tunidentifiedDisplayName = " + quoted(i->unidentified_name) + ",\n" +
                      "\t\tunidentifiedDescriptionName = { " + quoted(i->unidentified_description) + " },\n" +
                      "\t\tidentifiedDisplayName = " + quoted(i->name) + ",\n" + "\t\tidentifiedDescriptionName = { " +
                      quoted(i->description) + " },\n" + "\t\tslotCount = " + std::to_string(i->slots) + "\n\t},\n}\n");
}

} // namespace sample_world
