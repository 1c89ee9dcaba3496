// World points of cells and entities, their screen position and the matrix inverse.
#include "app/world/world_points.h"
#include "net/kesh_net.h"
#include "render/camera.h"
#include "resources/altitude.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A 3 x 2 grid whose cell (x, y) has all corners at height 10 * y + x (down is positive).
Altitude grid()
{
    Altitude a;
    a.width = 3;
    a.height = 2;
    // Cells are stored row by row, index y * 3 + x, so the first row holds heights 0, 1, 2 and the
    // second 10, 11, 12. No two cells share a height, so a result tells which cell was looked up.
    a.cells.resize(6);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (float& h : a.cells[static_cast<size_t>(y * 3 + x)].heights)
                h = static_cast<float>(10 * y + x);
    return a;
}

TEST(CellToWorld, CentresTheCellAndClampsTheHeightLookupIntoTheGrid)
{
    const Altitude a = grid();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float cx, cy;
        float x, y, z;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0,        0.5f,  -0.0f,  -0.5f},
        {2, 1,        2.5f, -12.0f,  -1.5f},
        {1.75f, 0.5f, 2.25f, -1.0f, -1.0f},   // the height of the cell the point lies in
        {7, 9,        7.5f, -12.0f,  -9.5f},   // beyond the grid: the last cell's height
        {-4, -3,     -3.5f,  -0.0f,   2.5f},   // before it: the first cell's
    };
    // clang-format on
    for (const Case& c : cases) {
        float x = 0, y = 0, z = 0;
        // Only the height lookup is clamped. Cell (7, 9) keeps x = 7 + 0.5 and z = -(9 + 0.5),
        // while its height comes from cell (2, 1): 10 * 1 + 2 = 12, negated to -12 because world y
        // points up. For (1.75, 0.5) the fractions are dropped, giving cell (1, 0) and height 1.
        cell_to_world(a, c.cx, c.cy, x, y, z);
        EXPECT_FLOAT_EQ(x, c.x) << c.cx << "," << c.cy;
        EXPECT_FLOAT_EQ(y, c.y) << c.cx << "," << c.cy;
        EXPECT_FLOAT_EQ(z, c.z) << c.cx << "," << c.cy;
    }
    // y starts at 1 so that the 0 expected below has to be written by the call.
    float x = 0, y = 1, z = 0;
    cell_to_world(Altitude{}, 4, 5, x, y, z); // no grid: height 0
    EXPECT_FLOAT_EQ(y, 0.0f);
    cell_to_world(a, nan, nan, x, y, z); // never reads outside the grid
    EXPECT_FLOAT_EQ(y, 0.0f);
}

TEST(EntityWorldPos, OwnIdUsesTheSmoothedPositionOthersTheirCellThenGroundUnits)
{
    const Altitude a = grid();
    KeshNet net;
    net.character_.entity_id = 100;
    net.world_.entities[7].id = 7;
    net.world_.entities[7].x = 1;
    net.world_.entities[7].y = 1;
    net.skills_.units[9].id = 9;
    net.skills_.units[9].x = 2;
    net.skills_.units[9].y = 0;
    float x = 0, y = 0, z = 0;
    // Id 100 is in neither table, so its position can come only from the two floats passed in: 1.5
    // + 0.5 = 2, -(0.25 + 0.5) = -0.75, and the height of cell (1, 0).
    ASSERT_TRUE(entity_world_pos(net, a, 1.5f, 0.25f, 100, x, y, z));
    EXPECT_FLOAT_EQ(x, 2.0f);
    EXPECT_FLOAT_EQ(z, -0.75f);
    EXPECT_FLOAT_EQ(y, -1.0f);
    // Had the smoothed position (0, 0) been used here, x would be 0.5 instead of 1.5.
    ASSERT_TRUE(entity_world_pos(net, a, 0, 0, 7, x, y, z));
    EXPECT_FLOAT_EQ(x, 1.5f);
    EXPECT_FLOAT_EQ(y, -11.0f);
    ASSERT_TRUE(entity_world_pos(net, a, 0, 0, 9, x, y, z));
    EXPECT_FLOAT_EQ(x, 2.5f);
    EXPECT_FLOAT_EQ(y, -2.0f);
    x = 42;
    EXPECT_FALSE(entity_world_pos(net, a, 0, 0, 55, x, y, z));
    EXPECT_FLOAT_EQ(x, 42.0f) << "nothing written for an unknown id";
}

TEST(WorldToScreen, ProjectsInFrontRefusesBehindAndRoundTripsThroughTheInverse)
{
    Camera cam;
    cam.target[0] = 10;
    cam.target[2] = -10;
    cam.distance = 50;
    cam.aspect = 1280.0f / 720.0f;
    float sx = 0, sy = 0, depth = 0;
    const float centre[3] = {10, 0, -10};
    ASSERT_TRUE(world_to_screen(cam, centre, 1280, 720, sx, sy, &depth));
    EXPECT_NEAR(sx, 640.0f, 0.5f);
    EXPECT_NEAR(sy, 360.0f, 0.5f);
    EXPECT_GT(depth, 0.0f);
    EXPECT_LT(depth, 1.0f);

    float eye[3];
    cam.get_eye_position(eye);
    // Continues the line from the target through the eye by twice its length, which puts the point
    // behind the camera.
    const float behind[3] = {eye[0] + (eye[0] - 10) * 2, eye[1] + eye[1] * 2, eye[2] + (eye[2] + 10) * 2};
    sx = -7;
    EXPECT_FALSE(world_to_screen(cam, behind, 1280, 720, sx, sy));
    EXPECT_FLOAT_EQ(sx, -7.0f);

    const float aside[3] = {10 + 500, 0, -10}; // in front, far off to the side
    // Success means only that the point lies in front of the camera; a caller that needs it on
    // screen must check the coordinates itself.
    ASSERT_TRUE(world_to_screen(cam, aside, 1280, 720, sx, sy));
    EXPECT_TRUE(sx < 0 || sx > 1280);

    float vp[16], inv[16], back[16];
    cam.get_view_projection(vp);
    ASSERT_TRUE(mat4::inverse(vp, inv));
    mat4::multiply(vp, inv, back);
    // Indices 0, 5, 10 and 15 are the diagonal of the identity matrix.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(back[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-4f) << i;

    // The second row is twice the first, so the determinant is zero and no inverse exists.
    float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    float out[16] = {};
    out[0] = 99;
    EXPECT_FALSE(mat4::inverse(singular, out));
    EXPECT_FLOAT_EQ(out[0], 99.0f) << "the output is left untouched";
}

} // namespace
