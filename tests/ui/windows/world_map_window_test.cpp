// The world map window: the table lookups, zoom and pan rules, the window's place on small
// displays, the head marker's files (code page 949 paths checked against iconv), and under
// a GL context the picture and head marker uploads with their fallbacks and failures.
#include "ui/windows/world_map_window.h"

#include "net/kesh_net.h"
#include "support/gl_context.h"
#include "support/gui_harness.h"
#include "support/image_writer.h"
#include "support/sprite_writer.h"
#include "ui/hud_layout.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace world_map;

// UTF-8 text in code page 949, by iconv.
std::string cp949(const std::string& utf8)
{
    // iconv_open takes the target encoding first and the source second, and signals failure with
    // the value -1 cast to iconv_t, not with null.
    iconv_t cd = iconv_open("CP949", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Twice the UTF-8 length plus 8 leaves ample room, since a Hangul syllable shrinks from three
    // bytes to two. The call to iconv advances ip and op and counts il and ol down, so all four
    // must be variables it can change.
    std::string in = utf8, out(utf8.size() * 2 + 8, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    iconv_close(cd);
    // What is left in ol was not written. One Hangul syllable gets a 14-byte buffer, leaves 12 and
    // keeps 2.
    out.resize(out.size() - ol);
    return out;
}

TEST(WorldMapRules, CurrentMapLookup)
{
    struct Case {
        const char* name;
        int world;
        const char* key;
    };
    // World -1 and a null key go together: no match. The lookup must fail for an empty name as
    // well as for a name that differs only in case.
    const Case cases[] = {
        {"prontera", 0, "prontera"}, {"gl_cas01", 0, "gl_cas01"}, {"amatsu", 2, "amatsu"},
        {"manuk", 1, "manuk"},       {"moscovia", 3, "moscovia"}, {"", -1, nullptr},
        {"nowhere", -1, nullptr},    {"Prontera", -1, nullptr}, // exact bytes
    };
    for (const Case& c : cases) {
        const Current cur = find_current(c.name);
        EXPECT_EQ(cur.world, c.world) << c.name;
        if (c.key) {
            // A fatal check, because the next line dereferences the map.
            ASSERT_NE(cur.map, nullptr) << c.name;
            EXPECT_STREQ(cur.map->key, c.key);
        } else {
            EXPECT_EQ(cur.map, nullptr) << c.name;
        }
    }
    EXPECT_STREQ(label(*find_current("roy_fild01").map), "roy_fild01") << "no display name: the key";
    EXPECT_STREQ(label(*find_current("gl_cas01").map), "Glast Heim F1");
    EXPECT_LT(find_current("gl_cas01").map->group, WM_FIELD_GROUP);
}

TEST(WorldMapRules, TableShape)
{
    // One count for each world, in the order of WM_WORLDS. The loop runs to WM_WORLD_COUNT, so a
    // world added to the table needs an entry in both arrays, or the loop reads past their ends.
    const int maps[] = {126 + 2, 9, 19, 5}, markers[] = {31, 4, 5, 3}; // Midgard holds the sample world's 2 too
    for (int w = 0; w < WM_WORLD_COUNT; ++w) {
        EXPECT_EQ(WM_WORLDS[w].map_count, maps[w]) << w;
        EXPECT_EQ(WM_WORLDS[w].dungeon_count, markers[w]) << w;
    }
    int glast_heim = 0;
    for (int i = 0; i < WM_WORLDS[0].map_count; ++i)
        glast_heim += WM_WORLDS[0].maps[i].group == 13;
    EXPECT_EQ(glast_heim, 16);
    // The table stores its paths as code page 949 bytes while this source is UTF-8, so the literal
    // is converted before the two are compared.
    EXPECT_EQ(std::string(WM_WORLDS[0].texture), cp949("data\\texture\\유저인터페이스\\worldmap.jpg"));
    EXPECT_EQ(std::string(WM_WORLDS[3].texture), cp949("data\\texture\\유저인터페이스\\worldmap_localizing2.bmp"));
}

TEST(WorldMapRules, PictureFallbackZoomPanAndMarkers)
{
    // The two lower-case extensions swap. Any other extension, even upper-case .BMP, becomes .bmp,
    // and a name without an extension gives an empty string.
    EXPECT_EQ(alternative_picture_path("a\\worldmap.bmp"), "a\\worldmap.jpg");
    EXPECT_EQ(alternative_picture_path("a\\worldmap.jpg"), "a\\worldmap.bmp");
    EXPECT_EQ(alternative_picture_path("a\\worldmap.BMP"), "a\\worldmap.bmp") << "case-sensitive";
    EXPECT_EQ(alternative_picture_path("a\\worldmap"), "");

    // Zoom stays within 1 to 8: a step outwards from either limit changes nothing. From 2.0, one
    // wheel step gives 2.3 and one button step the larger 2.6.
    EXPECT_FLOAT_EQ(wheel_zoom(8.0f, 1.0f), 8.0f);
    EXPECT_FLOAT_EQ(wheel_zoom(1.0f, -1.0f), 1.0f);
    EXPECT_FLOAT_EQ(wheel_zoom(2.0f, 3.0f), 2.3f) << "one step whatever the wheel amount";
    EXPECT_FLOAT_EQ(button_zoom(1.0f, false), 1.0f);
    EXPECT_FLOAT_EQ(button_zoom(2.0f, true), 2.6f);

    // The picture point under the anchor stays put: (anchor - pan) / zoom before and after.
    const float pan = -120.0f, anchor = 300.0f;
    // Here (300 + 120) / 2 puts picture point 210 under the anchor. At zoom 3 that point lies 630
    // from the picture's edge, so the new pan must be 300 - 630 = -330.
    const float after = pan_after_zoom(pan, anchor, 2.0f, 3.0f);
    EXPECT_NEAR((anchor - pan) / 2.0f, (anchor - after) / 3.0f, 1e-3f);

    struct Clamp {
        float pan, canvas, picture, want;
    };
    // A 600 picture in an 800 canvas is centred at (800 - 600) / 2 = 100. A 1600 picture may pan
    // only from 800 - 1600 = -800 up to 0.
    const Clamp clamps[] = {
        {50, 800, 600, 100},     // smaller: centred whatever the pan
        {50, 800, 1600, 0},      // no band on the left
        {-900, 800, 1600, -800}, // none on the right
        {-300, 800, 1600, -300}, // inside: kept
    };
    for (const Clamp& c : clamps)
        EXPECT_FLOAT_EQ(clamp_pan(c.pan, c.canvas, c.picture), c.want) << c.pan << " " << c.picture;
    EXPECT_FLOAT_EQ(marker_half_size(1.0f), 6.0f);
    // Markers grow more slowly than the picture: in proportion, zoom 4 would give 24, not 20.
    EXPECT_FLOAT_EQ(marker_half_size(4.0f), 20.0f);
}

TEST(WorldMapRules, WindowStaysOnSmallDisplays)
{
    struct Case {
        float sw, sh, w, h, x, y;
    };
    // The window is at most 1200 by 1020, each side is cut to the display separately, and the rest
    // is split evenly: (1920 - 1200) / 2 = 360 and (1080 - 1020) / 2 = 30. At 1280 by 720 only the
    // height is cut.
    const Case cases[] = {
        {1920, 1080, 1200, 1020, 360, 30},
        {1280, 720, 1200, 720, 40, 0},
        {800, 600, 800, 600, 0, 0},
    };
    for (const Case& c : cases) {
        float w = 0, h = 0, x = 0, y = 0;
        window_geometry(c.sw, c.sh, w, h, x, y);
        EXPECT_FLOAT_EQ(w, c.w) << c.sw;
        EXPECT_FLOAT_EQ(h, c.h) << c.sw;
        EXPECT_FLOAT_EQ(x, c.x) << c.sw;
        EXPECT_FLOAT_EQ(y, c.y) << c.sw;
    }
}

TEST(WorldMapRules, HeadMarkerFiles)
{
    // clang-format off
    const unsigned male[13]   = {2, 2, 1, 7, 5, 4, 3, 6, 8, 9, 10, 12, 11};
    // Indexed by hair style. Styles 0 and 1 share file 2, and from 13 up the style is its own file
    // number.
    const unsigned female[13] = {2, 2, 4, 7, 1, 5, 3, 6, 12, 10, 9, 11, 8};
    // clang-format on
    for (uint16_t s = 0; s < 13; ++s) {
        EXPECT_EQ(hair_file_number(s, 1), male[s]) << s;
        EXPECT_EQ(hair_file_number(s, 2), male[s]) << "sex 2 counts as male";
        EXPECT_EQ(hair_file_number(s, 0), female[s]) << s;
    }
    EXPECT_EQ(hair_file_number(13, 0), 13u);
    EXPECT_EQ(hair_file_number(300, 1), 300u);
    // The path carries the file number, not the style: male style 2 and female style 4 both map to
    // file 1, and male style 4 below maps to 5.
    EXPECT_EQ(head_sprite_path(2, 1), cp949("data\\sprite\\인간족\\머리통\\남\\1_남.spr"));
    EXPECT_EQ(head_sprite_path(4, 0), cp949("data\\sprite\\인간족\\머리통\\여\\1_여.spr"));
    EXPECT_EQ(hair_palette_path(4, 7, 1), cp949("data\\palette\\머리\\머리5_남_7.pal"));
}

// ---- under a GL context ----

struct Files {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> reads;
    AssetReader reader()
    {
        // The reader captures this, so the Files object must stay in place and outlive the window
        // that holds the reader.
        return [this](const std::string& path) -> std::optional<std::vector<uint8_t>> {
            // Recorded before the lookup, so that reads of missing files count too.
            reads.push_back(path);
            const auto f = files.find(path);
            if (f == files.end())
                return std::nullopt;
            return f->second;
        };
    }
};

std::vector<uint8_t> head_sprite(uint8_t index)
{
    test_support::SprFile spr;
    // Six pixels of one palette index, so the first texel shows which palette was applied.
    spr.indexed.push_back({3, 2, std::vector<uint8_t>(6, index)});
    spr.palette = test_support::make_palette({{1, {10, 20, 30}}, {2, {200, 0, 0}}});
    return test_support::write_spr(spr);
}

// The first texel of a texture.
std::array<uint8_t, 4> first_texel(uint32_t tex, int w, int h)
{
    // glGetTexImage writes the whole level whatever the buffer's size, so w and h must be the
    // texture's real dimensions.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return {px[0], px[1], px[2], px[3]};
}

TEST(WorldMapGl, PictureFallsBackToTheOtherExtensionAndIsTriedOnce)
{
    // Declared before the window, so the context is destroyed after it.
    test_support::GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    Files files;
    // The "New World" picture only under the .jpg name (a PNG's bytes serve the decoder).
    const std::vector<uint8_t> px = {9, 8, 7, 255, 9, 8, 7, 255, 9, 8, 7, 255, 9, 8, 7, 255};
    files.files[alternative_picture_path(WM_WORLDS[1].texture)] = test_support::write_png(2, 2, px);
    WorldMapWindow win;
    win.init(files.reader());
    win.load_world_texture(1);
    ASSERT_NE(win.world_texture(1).texture, 0u);
    EXPECT_EQ(win.world_texture(1).width, 2);
    EXPECT_EQ((first_texel(win.world_texture(1).texture, 2, 2)), (std::array<uint8_t, 4>{9, 8, 7, 255}));

    win.load_world_texture(2); // missing under both names
    EXPECT_EQ(win.world_texture(2).texture, 0u);
    // Taken after world 2 failed, so the repeats below cover both a failed world and a loaded one.
    const size_t reads = files.reads.size();
    win.load_world_texture(2);
    win.load_world_texture(1);
    EXPECT_EQ(files.reads.size(), reads) << "each world is tried once";

    files.files[WM_WORLDS[3].texture] = {1, 2, 3}; // not a picture
    win.load_world_texture(3);
    EXPECT_EQ(win.world_texture(3).texture, 0u);
    win.shutdown();
    EXPECT_EQ(win.world_texture(1).texture, 0u);
    // Shutdown clears the mark of the earlier try along with the texture.
    EXPECT_EQ(win.world_texture(1).attempted, 0);
}

TEST(WorldMapGl, HeadMarkerPaletteCacheAndRememberedFailure)
{
    test_support::GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    Files files;
    files.files[head_sprite_path(2, 1)] = head_sprite(1);
    std::vector<uint8_t> pal(1024, 0);
    // A palette is 256 entries of four bytes, so entry 1 starts at byte 4. Its fourth byte stays
    // 0, yet the texel must come out opaque.
    pal[4 * 1 + 0] = 50, pal[4 * 1 + 1] = 60, pal[4 * 1 + 2] = 70;
    files.files[hair_palette_path(2, 3, 1)] = pal;
    std::vector<uint8_t> short_pal(pal.begin(), pal.begin() + 1023);
    files.files[hair_palette_path(2, 4, 1)] = short_pal;

    WorldMapWindow win;
    win.init(files.reader());
    win.update_head_sprite(2, 0, 1); // colour 0: no palette read
    ASSERT_NE(win.head_texture(), 0u);
    EXPECT_EQ(win.head_width(), 3);
    EXPECT_EQ(win.head_height(), 2);
    EXPECT_EQ(files.reads.size(), 1u);
    EXPECT_EQ((first_texel(win.head_texture(), 3, 2)), (std::array<uint8_t, 4>{10, 20, 30, 255}));
    win.update_head_sprite(2, 0, 1);
    EXPECT_EQ(files.reads.size(), 1u) << "same looks: nothing read";

    win.update_head_sprite(2, 3, 1); // a full palette recolours
    EXPECT_EQ((first_texel(win.head_texture(), 3, 2)), (std::array<uint8_t, 4>{50, 60, 70, 255}));
    win.update_head_sprite(2, 4, 1); // 1023 bytes: the sprite's own palette
    EXPECT_EQ((first_texel(win.head_texture(), 3, 2)), (std::array<uint8_t, 4>{10, 20, 30, 255}));

    // A broken sprite is not read and decoded again every frame: once per map.
    files.files[head_sprite_path(5, 1)] = {'S', 'P', 1};
    KeshNet net;
    net.character_.map_name = "prontera";
    net.character_.hair_style = 5;
    net.account_.sex = 1;
    test_support::GuiHarness gui;
    HudLayout layout;
    win.open = 1;
    auto frame = [&] { gui.frame([&] { win.draw(nullptr, nullptr, net, 1280, 720, layout); }); };
    files.reads.clear();
    for (int i = 0; i < 5; ++i)
        frame();
    size_t sprite_reads = 0;
    // Counted by path, because drawing the window may read other files as well.
    for (const std::string& r : files.reads)
        sprite_reads += r == head_sprite_path(5, 1);
    EXPECT_EQ(sprite_reads, 1u);
    // The failed load also drops the texture left from style 2, so no stale head is shown.
    EXPECT_EQ(win.head_texture(), 0u);
    net.character_.map_name = "izlude"; // the next map tries again
    frame();
    frame();
    sprite_reads = 0;
    for (const std::string& r : files.reads)
        sprite_reads += r == head_sprite_path(5, 1);
    // The log was not cleared between the maps: one read for the first and one for the second,
    // though the second was drawn twice.
    EXPECT_EQ(sprite_reads, 2u);
    EXPECT_EQ(win.world(), 0) << "the player's world was selected";
    win.shutdown();
}

} // namespace
