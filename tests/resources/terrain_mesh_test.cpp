#include "resources/ground.h"
#include "resources/terrain_mesh.h"

#include "support/map_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint16_t UNTEXTURED = 0xFFFF;

Ground::Surface surface(uint16_t texture, uint8_t r, uint8_t g, uint8_t b, uint16_t lightmap = 0)
{
    Ground::Surface s;
    for (int i = 0; i < 4; ++i) {
        s.u[i] = 0.1f * static_cast<float>(i + 1);
        s.v[i] = 0.5f + 0.1f * static_cast<float>(i + 1);
    }
    s.texture = texture;
    s.lightmap = lightmap;
    s.color[0] = r;
    s.color[1] = g;
    s.color[2] = b;
    s.color[3] = 77; // never used
    return s;
}

// A flat grid of width x height cells whose tops are all surface 0.
Ground flat(int width, int height)
{
    Ground g;
    g.width = width;
    g.height = height;
    g.surfaces = {surface(0, 200, 100, 50)};
    g.cells.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (Ground::Cell& c : g.cells)
        c.top = 0;
    return g;
}

Ground::Cell& cell(Ground& g, int x, int y)
{
    return g.cells[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(g.width)];
}

const Ground::MeshGroup* find_group(const std::vector<Ground::MeshGroup>& groups, uint16_t texture)
{
    for (const Ground::MeshGroup& g : groups)
        if (g.texture == texture)
            return &g;
    return nullptr;
}

std::string num(float v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", static_cast<double>(v) == 0 ? 0.0 : static_cast<double>(v));
    return buf;
}

// "p(x,y,z) n(x,y,z) uv(u,v) lm(u,v) c(r,g,b,a)" with the parts asked for.
std::string vertex_text(const GroundVertex& v, bool normal = true, bool uv = true)
{
    std::string s = "p(" + num(v.position[0]) + "," + num(v.position[1]) + "," + num(v.position[2]) + ")";
    if (normal)
        s += " n(" + num(v.normal[0]) + "," + num(v.normal[1]) + "," + num(v.normal[2]) + ")";
    if (uv)
        s += " uv(" + num(v.uv[0]) + "," + num(v.uv[1]) + ")";
    s += " lm(" + num(v.lm_uv[0]) + "," + num(v.lm_uv[1]) + ")";
    s += " c(" + std::to_string(v.color[0]) + "," + std::to_string(v.color[1]) + "," + std::to_string(v.color[2]) +
         "," + std::to_string(v.color[3]) + ")";
    return s;
}

std::vector<std::string> group_text(const Ground::MeshGroup* group, bool normal = true, bool uv = true)
{
    std::vector<std::string> out;
    if (group)
        for (const GroundVertex& v : group->vertices)
            out.push_back(vertex_text(v, normal, uv));
    return out;
}

// ---- mesh ------------------------------------------------------------------------

TEST(TerrainMesh, OneCellTopQuad)
{
    Ground g = flat(1, 1);
    float* h = cell(g, 0, 0).heights;
    h[0] = 1;
    h[1] = 1;
    h[2] = 3; // rises towards -z: the normal leans to +z
    h[3] = 3;
    for (bool fade : {false, true}) {
        auto groups = g.build_mesh(fade, false);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].texture, 0);
        // Corners 0, 1, 3, 3, 2, 0; every corner on the border has alpha 0.
        const std::vector<std::string> expected = {
            "p(0,1,0) n(0,0.7071,0.7071) uv(0.1,0.6) lm(0,0) c(200,100,50,0)",
            "p(2,1,0) n(0,0.7071,0.7071) uv(0.2,0.7) lm(1,0) c(200,100,50,0)",
            "p(2,3,-2) n(0,0.7071,0.7071) uv(0.4,0.9) lm(1,1) c(200,100,50,0)",
            "p(2,3,-2) n(0,0.7071,0.7071) uv(0.4,0.9) lm(1,1) c(200,100,50,0)",
            "p(0,3,-2) n(0,0.7071,0.7071) uv(0.3,0.8) lm(0,1) c(200,100,50,0)",
            "p(0,1,0) n(0,0.7071,0.7071) uv(0.1,0.6) lm(0,0) c(200,100,50,0)",
        };
        EXPECT_EQ(group_text(&groups[0]), expected) << "fade " << fade;
    }
}

TEST(TerrainMesh, FlatMapNormalsPointUpAndLightmapFollowsTheGrid)
{
    Ground g = flat(4, 3);
    for (Ground::Cell& c : g.cells)
        for (float& h : c.heights)
            h = 2.5f;
    auto groups = g.build_mesh(false, false);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].vertices.size(), 4u * 3u * 6u);
    for (const GroundVertex& v : groups[0].vertices) {
        EXPECT_EQ(v.normal[0], 0.0f);
        EXPECT_EQ(v.normal[1], 1.0f);
        EXPECT_EQ(v.normal[2], 0.0f);
        EXPECT_FLOAT_EQ(v.lm_uv[0], v.position[0] / 2 / 4);  // gx / width
        EXPECT_FLOAT_EQ(v.lm_uv[1], -v.position[2] / 2 / 3); // gy / height
    }
}

TEST(TerrainMesh, FillQuadsForCellsWithoutATop)
{
    Ground g = flat(1, 1);
    cell(g, 0, 0).top = -1;
    const struct {
        bool fade, skip;
        int vertices;
        std::string first;
    } cases[] = {
        {false, false, 6, "p(0,0,0) n(0,1,0) uv(0,0) lm(0,0) c(0,0,0,255)"},
        {true, false, 6, "p(0,0,0) n(0,1,0) uv(0,0) lm(0,0) c(0,0,0,0)"},
        {false, true, 0, ""},
        {true, true, 0, ""},
    };
    for (const auto& c : cases) {
        auto groups = g.build_mesh(c.fade, c.skip);
        const Ground::MeshGroup* fill = find_group(groups, UNTEXTURED);
        EXPECT_EQ(groups.size(), c.vertices ? 1u : 0u) << c.fade << c.skip;
        if (c.vertices) {
            ASSERT_TRUE(fill);
            EXPECT_EQ(fill->vertices.size(), 6u);
            EXPECT_EQ(vertex_text(fill->vertices[0]), c.first);
        }
    }
    // A top index past the surface table counts as no top.
    cell(g, 0, 0).top = 1;
    auto groups = g.build_mesh(false, false);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].texture, UNTEXTURED);
}

TEST(TerrainMesh, BlackWallsCloseOpenHeightSteps)
{
    // Two cells side by side (right edge) or one above the other (front edge), no
    // tops and no fill, so only the walls show.
    const struct {
        const char* name;
        int width, height;
        float step;
        int32_t wall_index;
        size_t vertices;
    } cases[] = {
        {"right, step 0.005", 2, 1, 0.005f, -1, 0},
        {"right, step 0.5", 2, 1, 0.5f, -1, 6},
        {"front, step 0.005", 1, 2, 0.005f, -1, 0},
        {"front, step 0.5", 1, 2, 0.5f, -1, 6},
        {"front, index past the table adds nothing", 1, 2, 0.5f, 3, 0},
        {"right, index past the table adds nothing", 2, 1, 0.5f, 3, 0},
    };
    for (const auto& c : cases) {
        Ground g = flat(c.width, c.height);
        for (Ground::Cell& cl : g.cells)
            cl.top = -1;
        Ground::Cell& second = g.cells[1];
        for (float& h : second.heights)
            h = c.step;
        if (c.width == 2)
            g.cells[0].right = c.wall_index;
        else
            g.cells[0].front = c.wall_index;
        auto groups = g.build_mesh(false, true);
        const Ground::MeshGroup* black = find_group(groups, UNTEXTURED);
        EXPECT_EQ(black ? black->vertices.size() : 0u, c.vertices) << c.name;
        if (!black)
            continue;
        for (const GroundVertex& v : black->vertices) {
            std::string text = vertex_text(v, false, true);
            EXPECT_EQ(text.substr(text.find(" uv")), " uv(0,0) lm(0,0) c(0,0,0,255)") << c.name;
        }
    }
}

TEST(TerrainMesh, WallsOnTheLastRowAndColumnAddNothing)
{
    Ground g = flat(1, 1);
    cell(g, 0, 0).top = -1;
    cell(g, 0, 0).front = 0;
    cell(g, 0, 0).right = 0;
    EXPECT_TRUE(g.build_mesh(false, true).empty());
}

TEST(TerrainMesh, TexturedWallVertices)
{
    // 2 x 2 cells without fading: only the middle grid point (1, 1) has alpha 255.
    Ground g = flat(2, 2);
    g.surfaces.push_back(surface(3, 1, 1, 1));
    Ground::Cell& c = cell(g, 0, 0);
    c.top = -1;
    c.heights[1] = 4;
    c.heights[2] = 1;
    c.heights[3] = 2;
    c.front = 1;
    c.right = 1;
    Ground::Cell& below = cell(g, 0, 1);
    below.top = -1;
    below.heights[0] = -1;
    below.heights[1] = -2;
    Ground::Cell& beside = cell(g, 1, 0);
    beside.top = -1;
    beside.heights[0] = 5;
    beside.heights[2] = 6;
    cell(g, 1, 1).top = -1;

    auto groups = g.build_mesh(false, true);
    const Ground::MeshGroup* walls = find_group(groups, 3);
    ASSERT_TRUE(walls);
    // Front wall at z = -2: A (0, h2) B (2, h3) C (0, below h0) D (2, below h1),
    // triangles C B D, C A B. Then the right wall at x = 2: P (z 0, h1) Q (z -2, h3)
    // R (z 0, beside h0) T (z -2, beside h2), triangles P R Q, R T Q; its lightmap v
    // follows the side (y on this cell's side), its alpha the position.
    const std::string C = "p(0,-1,-2) n(0,0,-1) uv(0.3,0.8) lm(0,0.5) c(255,255,255,0)";
    const std::string B = "p(2,2,-2) n(0,0,-1) uv(0.2,0.7) lm(0.5,0.5) c(255,255,255,255)";
    const std::string D = "p(2,-2,-2) n(0,0,-1) uv(0.4,0.9) lm(0.5,0.5) c(255,255,255,255)";
    const std::string A = "p(0,1,-2) n(0,0,-1) uv(0.1,0.6) lm(0,0.5) c(255,255,255,0)";
    const std::string P = "p(2,4,0) n(1,0,0) uv(0.2,0.7) lm(0.5,0) c(255,255,255,0)";
    const std::string Q = "p(2,2,-2) n(1,0,0) uv(0.1,0.6) lm(0.5,0) c(255,255,255,255)";
    const std::string R = "p(2,5,0) n(1,0,0) uv(0.4,0.9) lm(0.5,0.5) c(255,255,255,0)";
    const std::string T = "p(2,6,-2) n(1,0,0) uv(0.3,0.8) lm(0.5,0.5) c(255,255,255,255)";
    EXPECT_EQ(group_text(walls), (std::vector<std::string>{C, B, D, C, A, B, P, R, Q, R, T, Q}));
}

TEST(TerrainMesh, GroupsByTexture)
{
    // Three tops: textures 0, 1, 0; a right wall of texture 1; a hole with a height
    // step below it; two groups plus the untextured one, none empty, none shared.
    Ground g = flat(3, 2);
    g.surfaces = {surface(0, 9, 9, 9), surface(1, 9, 9, 9)};
    cell(g, 1, 0).top = 1;
    cell(g, 0, 0).right = 1;
    cell(g, 2, 0).top = -1;
    for (float& h : cell(g, 2, 1).heights)
        h = 1;
    auto groups = g.build_mesh(false, false);
    ASSERT_EQ(groups.size(), 3u);
    ASSERT_TRUE(find_group(groups, 0));
    ASSERT_TRUE(find_group(groups, 1));
    ASSERT_TRUE(find_group(groups, UNTEXTURED));
    EXPECT_EQ(find_group(groups, 0)->vertices.size(), 4u * 6u); // tops (0,0) (0,1) (1,1) (2,1)
    EXPECT_EQ(find_group(groups, 1)->vertices.size(), 2u * 6u); // top (1,0) and the wall
    // Fill of (2,0), black front wall towards (2,1), black right wall (1,1)-(2,1).
    EXPECT_EQ(find_group(groups, UNTEXTURED)->vertices.size(), 3u * 6u);
}

TEST(TerrainMesh, CornerColourIsTheMeanOfTheTopsAround)
{
    Ground g = flat(2, 1);
    g.surfaces = {surface(0, 255, 0, 0), surface(0, 0, 0, 255)};
    cell(g, 1, 0).top = 1;
    auto groups = g.build_mesh(false, false);
    ASSERT_EQ(groups.size(), 1u);
    auto colour = [](const GroundVertex& v) {
        return std::to_string(v.color[0]) + "," + std::to_string(v.color[1]) + "," + std::to_string(v.color[2]);
    };
    const std::vector<GroundVertex>& v = groups[0].vertices;
    // Left cell: corners 0, 1, 3, 3, 2, 0; corners 1 and 3 are shared with the right cell.
    EXPECT_EQ(colour(v[0]), "255,0,0");
    EXPECT_EQ(colour(v[1]), "127,0,127");
    EXPECT_EQ(colour(v[2]), "127,0,127");
    EXPECT_EQ(colour(v[4]), "255,0,0");
    // Right cell: its own colour on its outer side.
    EXPECT_EQ(colour(v[6]), "127,0,127");
    EXPECT_EQ(colour(v[7]), "0,0,255");
}

// ---- edge alpha ------------------------------------------------------------------

TEST(TerrainMesh, EdgeAlphaRisesFromBorderAndHoles)
{
    const uint8_t LEVEL[] = {0, 85, 170, 255};
    // 7 x 7 without holes: rings 0, 85, 170 and the middle 255.
    Ground g = flat(7, 7);
    std::vector<uint8_t> alpha = g.compute_edge_alpha_map(3);
    ASSERT_EQ(alpha.size(), 49u);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            int ring = std::min(std::min(x, y), std::min(6 - x, 6 - y));
            EXPECT_EQ(alpha[static_cast<size_t>(x + 7 * y)], LEVEL[ring]) << x << "," << y;
        }

    // 11 x 11 with a hole in the middle: the hole and the cells beside it are 0, and
    // the alpha rises with the step distance to the nearest of those or the border.
    Ground holed = flat(11, 11);
    cell(holed, 5, 5).top = -1;
    alpha = holed.compute_edge_alpha_map(3);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) {
            int border = std::min(std::min(x, y), std::min(10 - x, 10 - y));
            int hole = std::abs(x - 5) + std::abs(y - 5);
            int d = std::min(border, hole <= 1 ? 0 : hole - 1);
            EXPECT_EQ(alpha[static_cast<size_t>(x + 11 * y)], LEVEL[std::min(d, 3)]) << x << "," << y;
        }

    // Band 0 acts as 1; band 2 gives 0, 128, 255 (127.5 rounds up).
    Ground five = flat(5, 5);
    EXPECT_EQ(five.compute_edge_alpha_map(0)[6], 255);
    EXPECT_EQ(five.compute_edge_alpha_map(2)[6], 128);
    EXPECT_EQ(five.compute_edge_alpha_map(2)[12], 255);
    EXPECT_TRUE(Ground{}.compute_edge_alpha_map(3).empty());
}

TEST(TerrainMesh, FadedVerticesTakeTheLowestAlphaAround)
{
    Ground g = flat(7, 7);
    auto groups = g.build_mesh(true, false);
    ASSERT_EQ(groups.size(), 1u);
    // The middle cell (3, 3): its corners touch cells of the 170 ring.
    const GroundVertex& corner0 = groups[0].vertices[(3 + 7 * 3) * 6];
    EXPECT_EQ(vertex_text(corner0, false, false), "p(6,0,-6) lm(0.4286,0.4286) c(200,100,50,170)");
    // Cell (1, 1): its corner 0 touches the border ring, its corner 3 cells of 85.
    EXPECT_EQ(groups[0].vertices[(1 + 7 * 1) * 6].color[3], 0);
    EXPECT_EQ(groups[0].vertices[(1 + 7 * 1) * 6 + 2].color[3], 85);
}

// ---- lightmap atlas --------------------------------------------------------------

// A tile whose texel i has intensity base + i and colour (base + 100 + i, base + 150 + i, i).
std::vector<uint8_t> counting_tile(uint32_t w, uint32_t h, uint8_t base)
{
    std::vector<uint8_t> tile;
    for (uint32_t i = 0; i < w * h; ++i)
        tile.push_back(static_cast<uint8_t>(base + i));
    for (uint32_t i = 0; i < w * h; ++i) {
        tile.push_back(static_cast<uint8_t>(base + 100 + i));
        tile.push_back(static_cast<uint8_t>(base + 150 + i));
        tile.push_back(static_cast<uint8_t>(i));
    }
    return tile;
}

// Ground of width x 1 cells with tiles of 2 x 2 texels; cell x uses tile tiles[x]
// (-1: no surface at all).
Ground tiled_row(std::vector<int> tiles, uint32_t tile_count)
{
    Ground g = flat(static_cast<int>(tiles.size()), 1);
    g.lightmap_count = tile_count;
    g.lightmap_width = 2;
    g.lightmap_height = 2;
    g.surfaces.clear();
    for (uint32_t t = 0; t < tile_count; ++t) {
        std::vector<uint8_t> tile = counting_tile(2, 2, static_cast<uint8_t>(10 * (t + 1)));
        g.lightmap_data.insert(g.lightmap_data.end(), tile.begin(), tile.end());
        g.surfaces.push_back(surface(0, 1, 1, 1, static_cast<uint16_t>(t)));
    }
    for (size_t x = 0; x < tiles.size(); ++x)
        g.cells[x].top = tiles[x];
    return g;
}

// The atlas texel (tx, ty) as "r,g,b,a".
std::string texel(const Ground::LightmapAtlas& atlas, int tx, int ty)
{
    const uint8_t* p = &atlas.rgba[static_cast<size_t>((ty * atlas.width + tx) * 4)];
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
}

TEST(LightmapAtlas, TilesAreLaidOutLikeTheGrid)
{
    Ground g = tiled_row({1, 0}, 2);
    Ground::LightmapAtlas atlas = g.build_lightmap_atlas();
    ASSERT_EQ(atlas.width, 4);
    ASSERT_EQ(atlas.height, 2);
    ASSERT_EQ(atlas.rgba.size(), 4u * 2u * 4u);
    // Cell 0 holds tile 1 (base 20): texel (m, l) is index l * 2 + m.
    EXPECT_EQ(texel(atlas, 0, 0), "120,170,0,20");
    EXPECT_EQ(texel(atlas, 1, 0), "121,171,1,21");
    EXPECT_EQ(texel(atlas, 0, 1), "122,172,2,22");
    EXPECT_EQ(texel(atlas, 1, 1), "123,173,3,23");
    // Cell 1 holds tile 0 (base 10).
    EXPECT_EQ(texel(atlas, 2, 0), "110,160,0,10");
    EXPECT_EQ(texel(atlas, 3, 1), "113,163,3,13");

    Ground big = flat(3, 2);
    big.lightmap_count = 1;
    big.lightmap_data.assign(8 * 8 * 4, 1);
    Ground::LightmapAtlas a = big.build_lightmap_atlas();
    EXPECT_EQ(a.width, 24);
    EXPECT_EQ(a.height, 16);
    EXPECT_EQ(a.rgba.size(), 24u * 16u * 4u);
}

TEST(LightmapAtlas, CellsWithoutATileBorrowANeighbours)
{
    // Cell 1 has no surface and borrows cell 0's tile. Cell 3's top names tile 2 of 2,
    // so it has no tile of its own although its front wall names a valid one. Cell 2
    // finds no tile of its own beside it (cell 1's is borrowed), so cells 2 and 3 stay 0.
    Ground g = tiled_row({0, -1, -1, 2}, 2);
    g.surfaces.push_back(surface(0, 1, 1, 1, 2)); // surface 2 names tile 2 of 2
    g.cells[3].front = 1;
    Ground::LightmapAtlas atlas = g.build_lightmap_atlas();
    ASSERT_EQ(atlas.width, 8);
    EXPECT_EQ(texel(atlas, 0, 0), "110,160,0,10");
    EXPECT_EQ(texel(atlas, 2, 0), "110,160,0,10"); // borrowed
    EXPECT_EQ(texel(atlas, 3, 1), "113,163,3,13");
    EXPECT_EQ(texel(atlas, 4, 0), "0,0,0,0");
    EXPECT_EQ(texel(atlas, 6, 0), "0,0,0,0");
    EXPECT_EQ(texel(atlas, 7, 1), "0,0,0,0");
}

TEST(LightmapAtlas, BorrowingPrefersTheRowAbove)
{
    // 3 x 3 cells; only (2, 0) and (0, 1) have tiles: the middle cell scans row 0 first.
    Ground g = flat(3, 3);
    g.lightmap_count = 2;
    g.lightmap_width = 1;
    g.lightmap_height = 1;
    g.lightmap_data = {1, 11, 12, 13, 2, 21, 22, 23};
    g.surfaces = {surface(0, 1, 1, 1, 0), surface(0, 1, 1, 1, 1)};
    for (Ground::Cell& c : g.cells)
        c.top = -1;
    cell(g, 2, 0).top = 0;
    cell(g, 0, 1).top = 1;
    Ground::LightmapAtlas atlas = g.build_lightmap_atlas();
    ASSERT_EQ(atlas.width, 3);
    ASSERT_EQ(atlas.height, 3);
    EXPECT_EQ(texel(atlas, 1, 1), "11,12,13,1");
    EXPECT_EQ(texel(atlas, 0, 0), "21,22,23,2"); // row 0 has no tile near (0, 0); row 1 has
    EXPECT_EQ(texel(atlas, 2, 2), "0,0,0,0");    // no tile within one step
}

TEST(LightmapAtlas, HostileSizesGiveTheGreyAtlas)
{
    auto with = [](auto change) {
        Ground g = flat(3, 2);
        g.lightmap_count = 1;
        g.lightmap_data.assign(8 * 8 * 4, 1);
        change(g);
        return g;
    };
    const struct {
        const char* name;
        Ground ground;
    } cases[] = {
        {"no tiles", with([](Ground& g) { g.lightmap_count = 0; })},
        {"empty grid", with([](Ground& g) { g.width = 0, g.cells.clear(); })},
        {"tile width 0", with([](Ground& g) { g.lightmap_width = 0; })},
        {"tile height 0", with([](Ground& g) { g.lightmap_height = 0; })},
        {"atlas past the largest texture", with([](Ground& g) { g.lightmap_width = 5462; })}, // 16386
        // 2 cells * 2^31 texels is 0 as a 32-bit product.
        {"atlas width wrapping 32 bits", with([](Ground& g) {
             g.width = 2, g.height = 1, g.cells.resize(2);
             g.lightmap_width = 0x80000000u;
         })},
        {"tiles past the stored bytes", with([](Ground& g) { g.lightmap_count = 2; })},
        {"tile multiplier 0: nothing stored", with([](Ground& g) { g.lightmap_data.clear(); })},
        {"huge tile count", with([](Ground& g) { g.lightmap_count = 0xFFFFFFFF; })},
        {"cells not matching the size", with([](Ground& g) { g.cells.pop_back(); })},
    };
    for (const auto& c : cases) {
        Ground::LightmapAtlas atlas = c.ground.build_lightmap_atlas();
        EXPECT_EQ(atlas.width, 1) << c.name;
        EXPECT_EQ(atlas.height, 1) << c.name;
        EXPECT_EQ(atlas.rgba, (std::vector<uint8_t>{128, 128, 128, 255})) << c.name;
    }
    // At the limit the atlas is still built: 3 cells of 5461 texels.
    Ground edge = with([](Ground& g) {
        g.lightmap_width = 5461;
        g.lightmap_height = 1;
        g.lightmap_data.assign(5461 * 4, 3);
    });
    Ground::LightmapAtlas atlas = edge.build_lightmap_atlas();
    EXPECT_EQ(atlas.width, 3 * 5461);
    EXPECT_EQ(atlas.height, 2);
}

TEST(TerrainMesh, BuildsFromALoadedFile)
{
    // The loader and the builders together: a 2 x 1 ground file with one texture.
    test_support::GroundFile file;
    file.width = 2;
    file.height = 1;
    file.texture_names = {"grass.bmp"};
    file.lightmap_count = 1;
    file.lightmap_bytes = test_support::lightmap_tile(8, 8, 255, 40, 50, 60);
    file.surfaces.resize(1);
    file.cells.resize(2);
    file.cells[0].top = 0;
    file.cells[1].heights[0] = file.cells[1].heights[2] = -5; // 1 world unit up
    Ground g;
    g.load(test_support::write_ground(file));
    auto groups = g.build_mesh(false, true);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(find_group(groups, 0)->vertices.size(), 6u);
    EXPECT_EQ(find_group(groups, UNTEXTURED)->vertices.size(), 6u); // the step to cell 1
    Ground::LightmapAtlas atlas = g.build_lightmap_atlas();
    ASSERT_EQ(atlas.width, 16);
    EXPECT_EQ(texel(atlas, 15, 7), "40,50,60,255"); // cell 1 borrows cell 0's tile
}

TEST(TerrainMesh, MismatchedGridBuildsNothing)
{
    Ground g = flat(3, 3);
    g.cells.resize(4);
    EXPECT_TRUE(g.build_mesh(false, false).empty());
    EXPECT_TRUE(g.compute_edge_alpha_map(3).empty());
    EXPECT_TRUE(Ground{}.build_mesh(true, false).empty());
}

} // namespace
