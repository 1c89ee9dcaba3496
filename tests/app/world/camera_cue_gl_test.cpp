// The server's camera cue as the frames of the client in this process take it (a window and GL
// context, under Xvfb in CI): a cue with numbers moves the camera; a cue with a NaN or an
// infinite distance, as a hostile server sends it, changes nothing and the client draws on.
#include "app/game.h"

#include "in_process_client.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using app_test::InProcessClient;

// 0x0A78: action, distance, rotation and latitude (degrees).
std::vector<uint8_t> camera_cue(float distance, float rotation, float latitude)
{
    fixtures::ByteWriter w;
    w.u16(0x0A78).u8(1).f32(distance).f32(rotation).f32(latitude);
    return w.bytes();
}

TEST(CameraCueGl, ACueThatIsNoNumberLeavesTheCameraAsTheLastCueSetIt)
{
    REQUIRE_DISPLAY();
    const app_test::SampleInstall install;
    InProcessClient client(install.folder, install.log);
    Game& g = client.game();
    auto log = [&] { return install.log_text(); };
    ASSERT_TRUE(client.gui());
    ASSERT_TRUE(client.load_map()) << log();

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

} // namespace
