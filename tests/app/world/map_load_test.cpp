// The map load's decisions: the seasonal file name, classification by name, the minimap
// picture, the border fade of indoor maps, model placement, the light direction, point
// lights and map sounds, and the camera a map starts with.
#include "app/world/map_load.h"

#include "resources/altitude.h"
#include "resources/ground.h"
#include "resources/model.h"
#include "resources/world.h"
#include "support/map_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float PI = std::numbers::pi_v<float>;

// A winter window from 15 December to 5 January and an autumn one from 20 October to 2 November.
// The rows take days at the edges of both windows and the days just outside them, so moving a
// bound by one day fails here. The winter window crosses the year end, so a plain "first <= date
// <= last" comparison cannot express it.
TEST(SeasonalMapName, RoyalHasAWinterAndAnAutumnVariant)
{
    struct Case {
        const char* map;
        int month, day;
        const char* expected;
    };
    // The last two rows guard the name itself: a map that already carries the suffix does not get
    // a second one, and a map other than royal keeps its name inside the window.
    const Case cases[] = {
        {"royal", 12, 15, "royal_xmas"},     {"royal", 12, 31, "royal_xmas"},
        {"royal", 1, 5, "royal_xmas"},       {"royal", 10, 20, "royal_halloween"},
        {"royal", 11, 2, "royal_halloween"}, {"royal", 12, 14, "royal"},
        {"royal", 11, 3, "royal"},           {"royal", 1, 6, "royal"},
        {"royal", 10, 19, "royal"},          {"royal_xmas", 12, 20, "royal_xmas"},
        {"prontera", 12, 20, "prontera"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(seasonal_map_name(c.map, c.month, c.day), c.expected) << c.map << " " << c.month << "/" << c.day;
}

TEST(ClassifyMap, NamesAndBiomeGiveTheFlagsAndTheLogLineInItsOrder)
{
    struct Case {
        const char* map;
        int biome;
        const char* line;
    };
    // The biome alone settles INDOOR or OUTDOOR in these rows: 5 and 6 are outdoor, 0, 7 and 9
    // indoor. The name settles the other markers, which follow in the fixed order DUNGEON, SKY,
    // TOWN. The comparison is on the whole string, so the spacing and the trailing newline count
    // too.
    const Case cases[] = {
        {"yuno", 6, "Map 'yuno' classified as OUTDOOR (SKY) (TOWN)\n"},
        {"prt_dun01", 6, "Map 'prt_dun01' classified as OUTDOOR (DUNGEON)\n"},
        {"gon_dun02", 6, "Map 'gon_dun02' classified as OUTDOOR (DUNGEON) (SKY)\n"},
        {"valkyrie", 0, "Map 'valkyrie' classified as INDOOR (DUNGEON) (SKY)\n"},
        {"anthell01", 0, "Map 'anthell01' classified as INDOOR (DUNGEON)\n"},
        {"new_1-2", 6, "Map 'new_1-2' classified as OUTDOOR (TOWN)\n"},
        {"royal", 6, "Map 'royal' classified as OUTDOOR (TOWN)\n"},
        {"jawaii_in", 6, "Map 'jawaii_in' classified as OUTDOOR\n"},
        {"lava_vent", 7, "Map 'lava_vent' classified as INDOOR\n"},
        {"reef", 9, "Map 'reef' classified as INDOOR\n"},
        {"meadow", 5, "Map 'meadow' classified as OUTDOOR\n"},
        {"sec", 6, "Map 'sec' classified as OUTDOOR\n"}, // shorter than the prefix "sec_"
        {"", 0, "Map '' classified as INDOOR\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classification_line(c.map, classify_map(c.map, c.biome)), c.line);
    // The flags are checked directly here, because an empty name must match no name rule. Biome 6
    // keeps the indoor flag clear as well; with biome 0 the same name is indoor, as in the last
    // row above.
    const MapClass empty = classify_map("", 6);
    EXPECT_FALSE(empty.indoor || empty.dungeon || empty.sky || empty.town);
}

// A grid whose cells all carry the same flags. The cast comes before the multiplication so that
// the cell count is computed as size_t and not as int.
Altitude grid_of(int w, int h, uint8_t flags)
{
    Altitude a;
    a.width = w;
    a.height = h;
    a.cells.resize(static_cast<size_t>(w) * h);
    for (Altitude::Cell& c : a.cells)
        c.flags = flags;
    return a;
}

TEST(Minimap, AtMost200PixelsAStepThatCoversTheGrid)
{
    struct Case {
        int w, h, step, mw, mh;
    };
    // The step is the longer side divided by 200, rounded up and at least 1. The picture sides are
    // the grid sides divided by that step, rounded down and at least 1. So 401 x 10 takes step 3
    // and gives 133 x 3, and 600 x 2 takes step 3, where 2 / 3 would be 0 and is raised to 1. An
    // empty grid still gives a picture of one pixel.
    const Case cases[] = {{400, 300, 2, 200, 150}, {401, 10, 3, 133, 3}, {200, 200, 1, 200, 200},
                          {5, 1, 1, 5, 1},         {600, 2, 3, 200, 1},  {0, 0, 1, 1, 1}};
    for (const Case& c : cases) {
        const MinimapImage m = build_minimap(grid_of(c.w, c.h, ALTITUDE_WALKABLE));
        EXPECT_EQ(m.step, c.step) << c.w << "x" << c.h;
        EXPECT_EQ(m.width, c.mw) << c.w << "x" << c.h;
        EXPECT_EQ(m.height, c.mh) << c.w << "x" << c.h;
        EXPECT_EQ(m.rgba.size(), static_cast<size_t>(c.mw) * c.mh * 4);
    }
}

TEST(Minimap, ColoursByFlagsWithNorthAtTheTop)
{
    // Row 0 of the grid (south) holds water, row 1 walkable ground, row 2 a wall.
    const Altitude a = test_support::altitude_grid({"~~~", "...", "###"});
    const MinimapImage m = build_minimap(a);
    // ASSERT and not EXPECT: the pixel reads below index the buffer by these sizes and must not
    // run when they are wrong.
    ASSERT_EQ(m.width, 3);
    ASSERT_EQ(m.height, 3);
    // Rows are stored one after another, four bytes a pixel. The bytes are widened to int so that
    // a failed comparison prints numbers and not characters.
    auto pixel = [&](int x, int y) {
        const uint8_t* p = m.rgba.data() + (static_cast<size_t>(y) * m.width + x) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(1, 2), (std::array<int, 4>{36, 64, 110, 230}));   // grid row 0: the last picture row
    EXPECT_EQ(pixel(1, 1), (std::array<int, 4>{196, 174, 124, 230})); // walkable
    EXPECT_EQ(pixel(1, 0), (std::array<int, 4>{28, 24, 22, 230}));    // grid row 2: the top row
}

// A ground with one surface, where the cells from x0 to x1 and y0 to y1, both ends included, have
// it as their top. The others keep the default top, which the tests count as no surface. The range
// must lie inside the grid, as nothing checks it; an end below its start, such as 0 to -1, marks
// no cell.
Ground ground_with_tops(int w, int h, int x0, int x1, int y0, int y1)
{
    Ground g;
    g.width = w;
    g.height = h;
    g.surfaces.resize(1);
    g.cells.resize(static_cast<size_t>(w) * h);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            g.cells[static_cast<size_t>(y) * w + x].top = 0;
    return g;
}

TEST(EdgeFade, IndoorMapsFadeAtTheSurfacedCellNearestTheBorder)
{
    // Outdoor maps leave both the fade and the map size at zero, whatever the surfaces are.
    const EdgeFade outdoor = edge_fade(ground_with_tops(10, 8, 2, 7, 3, 5), false);
    EXPECT_EQ(outdoor.fade, 0.0f);
    EXPECT_EQ(outdoor.map_size[0], 0.0f);
    // Nearest surfaced cell to the border: x 7 of 10 (2 from the right) and y 5 of 8 (2).
    const EdgeFade indoor = edge_fade(ground_with_tops(10, 8, 2, 7, 3, 5), true);
    // Sizes are in world units, two to a cell: 10 x 8 cells give 20 x 16. The fade uses the same
    // factor on the distance in cells plus 3, so a distance of 2 gives 2 * (2 + 3) = 10.
    EXPECT_EQ(indoor.map_size[0], 20.0f);
    EXPECT_EQ(indoor.map_size[1], 16.0f);
    EXPECT_EQ(indoor.fade, 2.0f * (2 + 3));
    // A surfaced cell on the border: no distance at all.
    EXPECT_EQ(edge_fade(ground_with_tops(10, 8, 0, 3, 3, 4), true).fade, 6.0f);
    // No surfaced cell: the smaller side.
    Ground bare = ground_with_tops(10, 8, 0, -1, 0, -1);
    EXPECT_EQ(edge_fade(bare, true).fade, 2.0f * (8 + 3));
}

// Transforms a point by a column-major matrix, with the translation in elements 12 to 14 and the
// bottom row ignored. The out array must not be p itself, since each row reads all of p after
// earlier rows have been written.
void apply(const float m[16], const float p[3], float out[3])
{
    for (int r = 0; r < 3; ++r)
        out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
}

TEST(ModelInstanceMatrix, PlacesTurnsFlipsAndScales)
{
    Model model;
    model.version = 1.4f;
    RswModel object;
    object.position[0] = 1;
    object.position[1] = 2;
    object.position[2] = 3;
    object.scale[0] = object.scale[1] = object.scale[2] = 1;
    float m[16], out[3];
    const float origin[3] = {0, 0, 0}, x1[3] = {1, 0, 0}, y1[3] = {0, 1, 0};
    // 10 and 20 are offsets added to the file's x and z before y and z are negated: x is 10 + 1 =
    // 11, y is -2 and z is -(20 + 3) = -23.
    model_instance_matrix(object, model, 10, 20, m);
    apply(m, origin, out);
    EXPECT_FLOAT_EQ(out[0], 11);
    EXPECT_FLOAT_EQ(out[1], -2);
    EXPECT_FLOAT_EQ(out[2], -23);
    apply(m, y1, out); // y and z flip
    EXPECT_NEAR(out[1], -3, 1e-5);

    // 90 degrees about y, then the flip: +x turns to -z, which the flip makes +z.
    object.rotation[1] = 90;
    object.scale[0] = 2;
    // The scale applies before the turn. The point (1, 0, 0) becomes (2, 0, 0), so its whole
    // length of 2 ends up along z; scaling after the turn would leave a length of 1 there.
    model_instance_matrix(object, model, 10, 20, m);
    apply(m, x1, out);
    EXPECT_NEAR(out[0], 11, 1e-5);
    EXPECT_NEAR(out[1], -2, 1e-5);
    EXPECT_NEAR(out[2], -23 + 2, 1e-5);

    // 2.2 and later: the main node's scale, then its position plus the box centre and half height.
    object.rotation[1] = 0;
    object.scale[0] = 1;
    model.version = 2.2f;
    RsmNode main;
    main.scale[0] = main.scale[1] = main.scale[2] = 2;
    main.position[0] = 1;
    model.nodes.push_back(main);
    model.root = 0;
    model.bbox_center[1] = 1;
    model.bbox_range[1] = 3;
    model_instance_matrix(object, model, 10, 20, m);
    // The main node's scale also multiplies the offset. In x that adds 2 * 1; in y the centre 1
    // and half height 3 give 2 * 4 = 8, subtracted because y is flipped, so the origin lands at
    // -10.
    apply(m, origin, out);
    EXPECT_NEAR(out[0], 11 + 2 * 1, 1e-5);
    EXPECT_NEAR(out[1], -2 - 2 * (1 + 3), 1e-5);
    EXPECT_NEAR(out[2], -23, 1e-5);
}

TEST(LightDirection, FromLongitudeAndLatitude)
{
    struct Case {
        int lon, lat;
        float x, y, z;
    };
    // Latitude is measured from straight up, so 0 gives +y and 90 lies in the horizontal plane.
    // Longitude then turns from +z towards -x. The rows fit x = -sin(lat) * sin(lon), y =
    // cos(lat), z = sin(lat) * cos(lon); at 45/45 that is -0.5, 0.7071, 0.5.
    const Case cases[] = {{0, 0, 0, 1, 0}, {0, 90, 0, 0, 1}, {90, 90, -1, 0, 0}, {45, 45, -0.5f, 0.70710677f, 0.5f}};
    for (const Case& c : cases) {
        float d[3];
        light_direction(c.lon, c.lat, d);
        EXPECT_NEAR(d[0], c.x, 1e-5) << c.lon << "/" << c.lat;
        EXPECT_NEAR(d[1], c.y, 1e-5) << c.lon << "/" << c.lat;
        EXPECT_NEAR(d[2], c.z, 1e-5) << c.lon << "/" << c.lat;
    }
}

RswLight light_at(float x, float y, float z, float range)
{
    RswLight l;
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    l.color[0] = l.color[1] = l.color[2] = 1;
    l.range = range;
    return l;
}

TEST(MapPointLights, OriginLightsDropRangesShrinkRoyalPlazaDims)
{
    // With a 100 x 100 ground the plaza centre (134.5, -150.5) is the file position (34.5, _, 50.5).
    const std::vector<RswLight> lights = {light_at(0, 0, 0, 50), light_at(34.5f, -3, 50.5f, 50),
                                          light_at(34.5f + 17.9f, 0, 50.5f, 10), light_at(34.5f + 18.1f, 0, 50.5f, 10)};
    // Starts at -1 so that the 0 expected below shows that the call wrote the count.
    int patched = -1;
    const std::vector<WorldPointLight> plain = map_point_lights(lights, 100, 100, false, &patched);
    // The light at the file origin is dropped and the rest keep their order, so result index 0 is
    // lights[1]. The ASSERT protects the indexing that follows.
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(patched, 0);
    EXPECT_FLOAT_EQ(plain[0].x, 134.5f);
    EXPECT_FLOAT_EQ(plain[0].y, 3);
    EXPECT_FLOAT_EQ(plain[0].z, -150.5f);
    // Ranges shrink to a fifth: 50 in the file becomes 10.
    EXPECT_FLOAT_EQ(plain[0].range, 10);
    EXPECT_FLOAT_EQ(plain[0].r, 1);

    // The last two lights lie 17.9 and 18.1 units from the centre in x, one on each side of the
    // limit. Dimming turns the white input of 1 into 0.06; the light outside keeps its colour.
    const std::vector<WorldPointLight> royal = map_point_lights(lights, 100, 100, true, &patched);
    EXPECT_EQ(patched, 2); // within 18 units of the centre
    EXPECT_FLOAT_EQ(royal[0].g, 0.06f);
    EXPECT_FLOAT_EQ(royal[1].b, 0.06f);
    EXPECT_FLOAT_EQ(royal[2].r, 1);
}

TEST(MapSoundAt, RangeAndVolumeDefaults)
{
    RswSound s;
    s.position[0] = 4;
    s.position[1] = -1;
    s.position[2] = 6;
    // Neither range nor volume has been set yet, so the results are the fallbacks, 30 and 1. The
    // position follows the same rule as models and lights: offset x and z, then negate y and z.
    const MapSound quiet = map_sound_at(s, 10, 20);
    EXPECT_FLOAT_EQ(quiet.x, 14);
    EXPECT_FLOAT_EQ(quiet.y, 1);
    EXPECT_FLOAT_EQ(quiet.z, -26);
    EXPECT_FLOAT_EQ(quiet.range, 30);
    EXPECT_FLOAT_EQ(quiet.volume, 1);
    EXPECT_EQ(quiet.handle, -1);
    s.range = 50;
    s.volume = 0.4f;
    const MapSound set = map_sound_at(s, 10, 20);
    // A range that is set is divided by five, as for lights, while a set volume passes through
    // unchanged.
    EXPECT_FLOAT_EQ(set.range, 10);
    EXPECT_FLOAT_EQ(set.volume, 0.4f);
}

TEST(MeanSurfaceHeight, OnlySurfacedCellsCount)
{
    Ground g = ground_with_tops(2, 1, 0, 0, 0, 0);
    for (float& h : g.cells[0].heights)
        h = 4;
    for (float& h : g.cells[1].heights)
        h = 100; // no top: ignored
    // Counting the second cell would give (4 + 100) / 2 = 52. With no surfaced cell at all the
    // mean is 0 and not a division by zero.
    EXPECT_FLOAT_EQ(mean_surface_height(g), 4);
    EXPECT_FLOAT_EQ(mean_surface_height(ground_with_tops(2, 1, 0, -1, 0, -1)), 0);
}

// One row of the camera test. The label names the case in failure messages; yaw and pitch are in
// radians.
struct CameraCase {
    const char* what;
    CameraSetup setup;
    float distance, yaw, pitch;
};

TEST(SetUpCamera, MapsWithoutAnEntryKeepOrResetTheViewEntriesAlwaysWin)
{
    auto setup = [](bool indoor, bool dungeon, bool prev_ok, bool prev_indoor) {
        CameraSetup s;
        s.indoor = indoor;
        s.dungeon = dungeon;
        s.prev_map_ok = prev_ok;
        s.prev_map_indoor = prev_indoor;
        s.target[0] = 5;
        s.aspect = 1.5f;
        return s;
    };
    CameraSetup entry = setup(false, false, true, false);
    entry.has_view_point = true;
    // In degrees: two yaw limits and the starting yaw, then two pitch limits and the starting
    // pitch. The pitch pair has its larger value first, so the checks below expect the minimum
    // from the fifth value and the maximum from the fourth.
    const float values[6] = {-30, 30, 10, -20, -60, -45};
    std::copy(values, values + 6, entry.view_point);
    const float deg = PI / 180;
    // Without an entry, an outdoor view survives only a change from another outdoor map. The entry
    // row also comes from an outdoor map, yet takes distance 60 and its own angles instead of
    // keeping the old view.
    const CameraCase cases[] = {
        {"first outdoor map", setup(false, false, false, false), 60, PI / 4, -0.75f},
        {"outdoor after outdoor keeps the view", setup(false, false, true, false), 70, 1.0f, -0.9f},
        {"outdoor after indoor resets", setup(false, false, true, true), 60, PI / 4, -0.75f},
        {"dungeon counts as outdoor", setup(true, true, true, false), 70, 1.0f, -0.9f},
        {"indoor is fixed", setup(true, false, true, false), 40, -40 * deg, -0.7f},
        {"indoor after indoor stays fixed", setup(true, false, true, true), 40, -40 * deg, -0.7f},
        {"an entry gives its defaults", entry, 60, 10 * deg, -45 * deg},
    };
    for (const CameraCase& c : cases) {
        // A fresh camera for each case, with a view that matches none of the reset values, so
        // keeping it and resetting it cannot be confused.
        Camera cam;
        cam.distance = 70;
        cam.yaw = 1.0f;
        cam.pitch = -0.9f;
        set_up_camera(cam, c.setup);
        EXPECT_NEAR(cam.distance, c.distance, 1e-4) << c.what;
        EXPECT_NEAR(cam.yaw, c.yaw, 1e-4) << c.what;
        EXPECT_NEAR(cam.pitch, c.pitch, 1e-4) << c.what;
        EXPECT_EQ(cam.target[0], 5) << c.what;
        EXPECT_EQ(cam.aspect, 1.5f) << c.what;
        EXPECT_EQ(cam.fov, 15) << c.what;
    }
    // This camera is reused for the three calls that follow, so each call must replace the limits
    // left by the one before. The last one has to bring yaw_min back from -1e9 to -30 degrees.
    Camera cam;
    set_up_camera(cam, entry);
    EXPECT_TRUE(cam.view_point_set);
    EXPECT_NEAR(cam.pitch_min, -60 * deg, 1e-5);
    EXPECT_NEAR(cam.pitch_max, -20 * deg, 1e-5);
    EXPECT_NEAR(cam.yaw_min, -30 * deg, 1e-5);
    entry.view_point[0] = -360;
    entry.view_point[1] = 360;
    set_up_camera(cam, entry);
    EXPECT_EQ(cam.yaw_min, -1e9f) << "a full circle means no yaw limits";

    // A line with its limits the wrong way round gives the same ranges: every frame clamps
    // into them, and a range whose minimum lies above its maximum cannot be clamped into.
    const float reversed[6] = {30, -30, 10, -60, -20, -45};
    std::copy(reversed, reversed + 6, entry.view_point);
    set_up_camera(cam, entry);
    EXPECT_NEAR(cam.pitch_min, -60 * deg, 1e-5);
    EXPECT_NEAR(cam.pitch_max, -20 * deg, 1e-5);
    EXPECT_NEAR(cam.yaw_min, -30 * deg, 1e-5);
    EXPECT_NEAR(cam.yaw_max, 30 * deg, 1e-5);
}

} // namespace
