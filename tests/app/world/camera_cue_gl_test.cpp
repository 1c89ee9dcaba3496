// The server's camera cue as the frames of the client in this process take it (a window and GL
// context, under Xvfb in CI): a cue with numbers moves the camera; a cue with a NaN or an
// infinite distance, as a hostile server sends it, changes nothing and the client draws on; a
// cue with absurd numbers is held inside the limits the mouse has, and the camera it leaves
// when the server lets go still shows the player.
#include "app/game.h"
#include "app/world/world_points.h"

#include "in_process_client.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using app_test::InProcessClient;

// 0x0A78: action, distance, rotation and latitude (degrees).
std::vector<uint8_t> camera_cue(float distance, float rotation, float latitude, uint8_t action = 1)
{
    fixtures::ByteWriter w;
    w.u16(0x0A78).u8(action).f32(distance).f32(rotation).f32(latitude);
    return w.bytes();
}

// A client of this process on the sample map, in game.
class CameraCueGl : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        client_ = std::make_unique<InProcessClient>(install_.folder, install_.log);
        ASSERT_TRUE(client_->gui());
        ASSERT_TRUE(client_->load_map()) << log();
    }
    std::string log() const { return install_.log_text(); }

    const app_test::SampleInstall install_;
    std::unique_ptr<InProcessClient> client_; // gone before the install folder
};

TEST_F(CameraCueGl, ACueThatIsNoNumberLeavesTheCameraAsTheLastCueSetIt)
{
    InProcessClient& client = *client_;
    Game& g = client.game();

    client.feed(camera_cue(70.0f, 30.0f, -40.0f));
    ASSERT_TRUE(client.frames(2));
    const Camera& cam = g.map.camera;
    ASSERT_EQ(cam.distance, 70.0f) << "the cue with numbers moves the camera";
    const float yaw = cam.yaw;
    const float pitch = cam.pitch;
    EXPECT_NEAR(yaw, 30.0f * 0.017453292f, 1e-5f);

    // The two packets as a hostile server sent them: three NaNs, and an infinite distance.
    client.feed({0x78, 0x0a, 0x01, 0x00, 0x00, 0xc0, 0x7f, 0x00, 0x00, 0xc0, 0x7f, 0x00, 0x00, 0xc0, 0x7f});
    client.feed({0x78, 0x0a, 0x01, 0x00, 0x00, 0x80, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x42});
    ASSERT_TRUE(client.frames(10)) << log();
    EXPECT_EQ(g.frame.app_state, RENDERING);
    EXPECT_EQ(cam.distance, 70.0f);
    EXPECT_EQ(cam.yaw, yaw);
    EXPECT_EQ(cam.pitch, pitch);
    float eye[3];
    cam.get_eye_position(eye);
    EXPECT_TRUE(std::isfinite(eye[0]) && std::isfinite(eye[1]) && std::isfinite(eye[2]));
    const std::string text = log();
    size_t ignored = 0;
    for (size_t at = text.find("camera values that are no numbers ignored"); at != std::string::npos;
         at = text.find("camera values that are no numbers ignored", at + 1))
        ++ignored;
    EXPECT_EQ(ignored, 2u) << text;
}

// Numbers no camera can show: the cue holds the camera inside the zoom, pitch and one-turn
// limits while it lasts, and the camera the server leaves when it lets go (action 0, with the
// same values) is one the mouse could have made, looking at the player.
TEST_F(CameraCueGl, AnAbsurdCueKeepsTheCameraInsideTheMouseLimitsAndTheWorldInView)
{
    InProcessClient& client = *client_;
    Game& g = client.game();
    const Camera& cam = g.map.camera;
    const auto valid = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_GE(cam.distance, cam.distance_min);
        EXPECT_LE(cam.distance, cam.distance_max);
        EXPECT_GE(cam.pitch, cam.pitch_min);
        EXPECT_LE(cam.pitch, cam.pitch_max);
        EXPECT_LE(std::fabs(cam.yaw), 3.1416f);
        float eye[3];
        cam.get_eye_position(eye);
        EXPECT_TRUE(std::isfinite(eye[0]) && std::isfinite(eye[1]) && std::isfinite(eye[2]));
        // The player's cell is on the screen.
        float own[3];
        cell_to_world(g.map.altitude, g.net->walk_.pos_x + 0.5f, g.net->walk_.pos_y + 0.5f, own[0], own[1], own[2]);
        float sx = 0, sy = 0;
        ASSERT_TRUE(world_to_screen(cam, own, 1280, 720, sx, sy));
        EXPECT_TRUE(sx > 0 && sx < 1280 && sy > 0 && sy < 720) << sx << "," << sy;
    };
    const float big = std::numeric_limits<float>::max();
    struct Case {
        const char* what;
        float distance, rotation, latitude;
    };
    const Case cases[] = {
        {"the largest float", big, 1e30f, 1e30f},
        {"minus 1e30", -1e30f, -1e30f, -1e30f},
        {"zero", 0.0f, 1e30f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.feed(camera_cue(c.distance, c.rotation, c.latitude));
        ASSERT_TRUE(client.frames(2)) << log();
        ASSERT_TRUE(g.net->cues_.camera_info_set);
        valid("while the cue lasts");
        client.feed(camera_cue(c.distance, c.rotation, c.latitude, 0));
        ASSERT_TRUE(client.frames(2)) << log();
        ASSERT_FALSE(g.net->cues_.camera_info_set);
        valid("after the server let go");
        EXPECT_EQ(g.frame.app_state, RENDERING);
    }
}

} // namespace
