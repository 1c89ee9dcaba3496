/*
 * Checks camera geometry, the defaults of a fresh light record and tick arithmetic on plain
 * numbers. The camera tests set the public fields, ask for the eye or a matrix, and push known
 * points through it with transform, so that a wrong sign or element order shows up as a wrong
 * position. The cue test feeds one table of inputs through follow_cue and then asserts the limits
 * on the result for each row. Each test builds its own objects and shares no state, so the order
 * they run in does not matter.
 */
#include "render/camera.h"
#include "render/light_params.h"
#include "render/ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// p' = m * (x, y, z, 1), divided by w.
void transform(const float m[16], const float p[3], float out[3])
{
    float v[4];
    // The matrix is stored column by column: m[4 * c + r] is row r of column c, which puts the
    // translation in m[12] to m[14]. Reading it row by row would apply the transpose.
    for (int r = 0; r < 4; ++r)
        v[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    // The point must not have w = 0. Under a projection that rules out points at the eye's own
    // depth.
    for (int i = 0; i < 3; ++i)
        out[i] = v[i] / v[3];
}

// Rejects NaN as well as both infinities, so it catches 0 / 0 and 1 / 0 alike.
bool all_finite(const float m[16])
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i]))
            return false;
    return true;
}

TEST(Camera, EyeOrbitsTheTargetPlusOffset)
{
    Camera cam;
    cam.target[0] = 10;
    cam.target[1] = 2;
    cam.target[2] = -30;
    cam.offset[0] = 1;
    cam.distance = 50;
    cam.yaw = 0.5f;
    cam.pitch = -0.6f;
    float eye[3];
    cam.get_eye_position(eye);
    // The orbit centre's x is 11, target 10 plus offset 1. Yaw 0 would put the eye on the +z side
    // of it, and a growing yaw turns it towards +x.
    EXPECT_NEAR(eye[0], 11 + 50 * std::cos(-0.6f) * std::sin(0.5f), 1e-4);
    EXPECT_NEAR(eye[1], 2 + 50 * std::sin(0.6f), 1e-4) << "negative pitch puts the eye above";
    EXPECT_NEAR(eye[2], -30 + 50 * std::cos(-0.6f) * std::cos(0.5f), 1e-4);

    // The look-at point lands in the middle of the screen, the eye at view depth 0.
    float vp[16], view[16], centre_ndc[3], eye_view[3];
    cam.get_view_projection(vp);
    const float centre[3] = {11, 2, -30};
    transform(vp, centre, centre_ndc);
    EXPECT_NEAR(centre_ndc[0], 0, 1e-4);
    EXPECT_NEAR(centre_ndc[1], 0, 1e-4);
    EXPECT_GT(centre_ndc[2], -1);
    EXPECT_LT(centre_ndc[2], 1);
    // The eye goes through the view matrix alone: with the projection included its w would be 0
    // and transform would divide by it.
    cam.get_view_matrix(view);
    transform(view, eye, eye_view);
    for (float c : eye_view)
        EXPECT_NEAR(c, 0, 1e-3);
}

TEST(Camera, ProjectionFollowsTheFieldOfViewAndClipPlanes)
{
    struct Case {
        float fov;
        float aspect;
        float expect_11; // element (1,1) = 1 / t
    };
    // clang-format off
    const Case cases[] = {
        {90, 2, 1.0f},
        {15, 4.0f / 3.0f, 1.0f / std::tan(7.5f * 3.14159265f / 180)},
        {0, 1, 1.0f / 0.0001f}, // no field of view: t is raised to 0.0001, no division by 0
    };
    // clang-format on
    for (const Case& c : cases) {
        Camera cam;
        cam.fov = c.fov;
        cam.aspect = c.aspect;
        cam.near_plane = 1;
        cam.far_plane = 101;
        float p[16];
        cam.get_projection_matrix(p);
        EXPECT_TRUE(all_finite(p)) << "fov " << c.fov;
        // t is the tangent of half the angle: 90 degrees gives tan(45) = 1 and so an element of 1.
        // The width element is the same value divided by the aspect, 0.5 for aspect 2.
        EXPECT_FLOAT_EQ(p[5], c.expect_11) << "fov " << c.fov;
        EXPECT_FLOAT_EQ(p[0], c.expect_11 / c.aspect) << "fov " << c.fov;
        // With near 1 and far 101 this is -(101 + 1) / (101 - 1). Element 14 is -2 * 101 * 1 /
        // 100, and the -1 in element 11 makes w equal to -z.
        EXPECT_FLOAT_EQ(p[10], -102.0f / 100.0f);
        EXPECT_FLOAT_EQ(p[11], -1);
        EXPECT_FLOAT_EQ(p[14], -2.0f * 101 / 100);
        EXPECT_FLOAT_EQ(p[15], 0);
    }
    // Near and far planes map to depth -1 and 1.
    Camera cam;
    cam.near_plane = 2;
    cam.far_plane = 500;
    float p[16], ndc[3];
    cam.get_projection_matrix(p);
    // The view looks along -z, so a point two units ahead has z = -2. There clip z is -2 and w is
    // 2, which gives -1.
    const float on_near[3] = {0, 0, -2}, on_far[3] = {0, 0, -500};
    transform(p, on_near, ndc);
    EXPECT_NEAR(ndc[2], -1, 1e-5);
    transform(p, on_far, ndc);
    EXPECT_NEAR(ndc[2], 1, 1e-4);
}

TEST(Camera, EyeOnTheTargetGivesAFiniteView)
{
    Camera cam;
    // The eye then coincides with the look-at point and the view direction has length 0, which a
    // plain normalisation would turn into NaN.
    cam.distance = 0;
    float view[16], vp[16];
    cam.get_view_matrix(view);
    cam.get_view_projection(vp);
    EXPECT_TRUE(all_finite(view));
    EXPECT_TRUE(all_finite(vp));
    // Looking straight down (f parallel to up): s stays (0, 0, 0) but nothing divides by 0.
    cam.distance = 10;
    cam.pitch = -1.5707964f;
    cam.get_view_matrix(view);
    EXPECT_TRUE(all_finite(view));
}

// The server's camera cue is held inside the limits the mouse has: the zoom range, the pitch
// range and, where the map sets one, the yaw range; both angles wrapped into one turn first.
TEST(Camera, FollowsTheServersCueInsideTheMouseLimits)
{
    constexpr float DEG = 0.017453292f;
    const float big = std::numeric_limits<float>::max();
    struct Case {
        const char* what;
        float distance, rotation, latitude; // the cue
        bool yaw_limited;                   // the map limits yaw to -20..20 degrees
        // NAN marks an angle with no exact expectation, because huge floats leave no meaningful
        // remainder after wrapping. Those rows are still held to the range checks.
        float want_distance, want_yaw, want_pitch;
    };
    // The rows fix the order of wrapping and limiting. A rotation of 340 wraps to -20 and stays at
    // the lower yaw limit; limiting first would have turned it into +20.
    const Case cases[] = {
        {"inside every limit", 70, 30, -40, false, 70, 30 * DEG, -40 * DEG},
        {"angles beyond one turn", 70, 390, -400, false, 70, 30 * DEG, -40 * DEG},
        {"half a turn and more", 70, 190, 320, false, 70, -170 * DEG, -40 * DEG},
        {"the largest float", big, big, big, false, 90, NAN, NAN},
        {"minus 1e30", -1e30f, -1e30f, -1e30f, false, 40, NAN, NAN},
        {"zero", 0, 0, 0, false, 40, 0, -0.5f},
        {"a latitude below the eye's lowest", 70, 0, 10, false, 70, 0, -0.5f},
        {"a latitude above the eye's highest", 70, 0, -80, false, 70, 0, -1.05f},
        {"a rotation the map's yaw range holds", 70, -15, -40, true, 70, -15 * DEG, -40 * DEG},
        {"a rotation beyond the map's yaw range", 70, 1e30f, -40, true, 70, NAN, -40 * DEG},
        {"a rotation beyond it after wrapping", 70, 340, -40, true, 70, -20 * DEG, -40 * DEG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera cam;
        // Start values that no row expects, so a cue that leaves the distance or yaw untouched
        // fails.
        cam.distance = 55;
        cam.yaw = 1;
        if (c.yaw_limited) {
            cam.yaw_min = -20 * DEG;
            cam.yaw_max = 20 * DEG;
        }
        cam.follow_cue(c.distance, c.rotation, c.latitude);
        EXPECT_EQ(cam.distance, c.want_distance);
        if (!std::isnan(c.want_yaw)) {
            EXPECT_NEAR(cam.yaw, c.want_yaw, 1e-5);
        }
        if (!std::isnan(c.want_pitch)) {
            EXPECT_NEAR(cam.pitch, c.want_pitch, 1e-5);
        }
        // Whatever the cue, the camera stays one the mouse could have made.
        EXPECT_GE(cam.distance, cam.distance_min);
        EXPECT_LE(cam.distance, cam.distance_max);
        EXPECT_GE(cam.pitch, cam.pitch_min);
        EXPECT_LE(cam.pitch, cam.pitch_max);
        // Slightly more than pi, which leaves room for rounding at half a turn.
        EXPECT_LE(std::fabs(cam.yaw), 3.1416f);
        if (c.yaw_limited) {
            EXPECT_GE(cam.yaw, cam.yaw_min);
            EXPECT_LE(cam.yaw, cam.yaw_max);
        }
        float eye[3], vp[16];
        cam.get_eye_position(eye);
        cam.get_view_projection(vp);
        EXPECT_TRUE(std::isfinite(eye[0]) && std::isfinite(eye[1]) && std::isfinite(eye[2]));
        EXPECT_TRUE(all_finite(vp));
    }
    // A value that is no number leaves the camera as it was.
    Camera cam;
    cam.follow_cue(70, 30, -40);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    cam.follow_cue(nan, 10, -45);
    // Infinity counts as no number too, and one bad value rejects the whole cue: neither the valid
    // distance 60 nor the latitude -45 is taken over.
    cam.follow_cue(60, std::numeric_limits<float>::infinity(), -45);
    EXPECT_EQ(cam.distance, 70);
    EXPECT_NEAR(cam.yaw, 30 * DEG, 1e-5);
    EXPECT_NEAR(cam.pitch, -40 * DEG, 1e-5);
}

TEST(Camera, MirroredReflectsTheEyeInTheWaterPlaneAndTwiceIsTheIdentity)
{
    Camera cam;
    cam.target[0] = 3;
    cam.target[1] = 7.25f;
    cam.target[2] = -11;
    cam.offset[0] = 0.5f;
    cam.offset[2] = -0.25f;
    cam.pitch = -0.8f;
    cam.yaw = 1.1f;
    const float level = -2.5f;
    const Camera m = cam.mirrored(level);
    float eye[3], mirrored_eye[3];
    cam.get_eye_position(eye);
    m.get_eye_position(mirrored_eye);
    EXPECT_NEAR(mirrored_eye[0], eye[0], 1e-4);
    // A height y goes to 2 * level - y: with the level at -2.5, an eye at height 10 lands at -15.
    // The x and z positions stay.
    EXPECT_NEAR(mirrored_eye[1], 2 * level - eye[1], 1e-4);
    EXPECT_NEAR(mirrored_eye[2], eye[2], 1e-4);
    EXPECT_FLOAT_EQ(m.offset[0], 0.5f) << "the offset is kept";

    const Camera twice = m.mirrored(level);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(twice.target[i], cam.target[i]);
        EXPECT_FLOAT_EQ(twice.offset[i], cam.offset[i]);
    }
    EXPECT_FLOAT_EQ(twice.pitch, cam.pitch);
    EXPECT_FLOAT_EQ(twice.yaw, cam.yaw);
    EXPECT_FLOAT_EQ(twice.distance, cam.distance);
    float a[16], b[16];
    // Comparing whole matrices also covers what the fields above do not show, such as the clip
    // planes and the field of view.
    cam.get_view_projection(a);
    twice.get_view_projection(b);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-4) << "element " << i;
}

TEST(LightParams, AFreshRecordHasNoLightsShadowsClippingOrWater)
{
    const LightParams lp;
    EXPECT_EQ(lp.num_point_lights, 0);
    EXPECT_EQ(lp.num_pl_shadows, 0);
    for (int s = 0; s < MAX_POINT_LIGHT_SHADOWS; ++s) {
        EXPECT_EQ(lp.pl_shadow_idx[s], -1);
        EXPECT_EQ(lp.pl_shadow_tex[s], 0u);
    }
    EXPECT_FLOAT_EQ(lp.clip_y, -1e9f);
    EXPECT_FLOAT_EQ(lp.water_level, -10000);
    EXPECT_EQ(lp.shadow_tex, 0u);
    EXPECT_FLOAT_EQ(lp.shadow_intensity, 0);
    // Without a sun shadow map an intensity from the lighting is not used.
    EXPECT_FLOAT_EQ(effective_shadow_intensity(0.7f, 0), 0);
    EXPECT_FLOAT_EQ(effective_shadow_intensity(0.7f, 5), 0.7f);
}

TEST(Ticks, ComparisonsHoldAcrossTheWrap)
{
    struct Case {
        uint32_t since;
        uint32_t now;
        // Signed, so that a "now" lying before "since" comes out negative instead of as a huge
        // unsigned number.
        int32_t between;
    };
    // clang-format off
    const Case cases[] = {
        {1000, 1500, 500},
        {1500, 1000, -500},
        {0xFFFFFF00u, 0x00000100u, 0x200},  // 512 ms across the wrap
        {0x00000100u, 0xFFFFFF00u, -0x200},
        {0, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(ticks_between(c.since, c.now), c.between) << c.since << " -> " << c.now;
        // The arguments are in the opposite order to ticks_between: now comes first. Equal ticks
        // count as reached, which the 0, 0 row covers.
        EXPECT_EQ(tick_reached(c.now, c.since), c.between >= 0) << c.since << " -> " << c.now;
    }
}

} // namespace
