// Day and night in the real client: the local server sets the time of day to noon and
// then to midnight; the client's own screenshots of the map show the night darker, and the
// night is heard: the meadow's crickets and an owl (the sample world's sounds beside the
// program), where the day had the meadow's own ambience.
#include "e2e_support.h"
#include "play_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace e2e;
using DayNightEndToEnd = Flow;

constexpr uint32_t MIDNIGHT_UTC = 20000u * 86400u; // the start of a day, seconds since the epoch

// Mean brightness (0..255) of the plain west of the player: away from the interface and out
// of reach of the lamp that lights the map's middle at night.
double plain_brightness(const ImageData& image)
{
    double sum = 0;
    size_t n = 0;
    for (int y = image.height * 3 / 10; y < image.height * 64 / 100; y += 2)
        for (int x = 0; x < image.width * 34 / 100; x += 2) {
            const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
            sum += (p[0] + p[1] + p[2]) / 3.0;
            ++n;
        }
    return n > 0 ? sum / static_cast<double>(n) : 0.0;
}

TEST_F(DayNightEndToEnd, TheServersNoonIsBrighterThanItsMidnight)
{
    ASSERT_TRUE(start_on_map()) << why;
    // A clear sky: the rain's fog and cloud shadows would change the picture on their own.
    server.with_server([](LocalServer& s) { s.send_weather(0, 0); });
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0b68 WEATHER type=0 int=0.00"); })) << install.log();

    // Noon: 12:00 of some day, zone 0.
    const std::string time_line = "0x0b67 SERVER_TIME";
    const size_t before = count(install.log(), time_line);
    server.with_server([](LocalServer& s) { s.send_time_of_day(MIDNIGHT_UTC + 12 * 3600, 0); });
    ASSERT_TRUE(wait_for([&] { return count(install.log(), time_line) > before; })) << install.log();
    ASSERT_TRUE(client.frames(1)) << install.log();
    EXPECT_NE(install.log().find("tod=12.00"), std::string::npos) << install.log();
    const ImageData noon = client.last_screenshot();
    const std::string noon_path = client.last_screenshot_path();
    EXPECT_TRUE(wait_for([&] { return heard(install.log(), "assets/audio/ambient/temperate.wav"); })) << install.log();
    EXPECT_FALSE(heard(install.log(), "assets/audio/night/")) << install.log();

    // Midnight, with a zone of +1 hour over 23:00 UTC.
    server.with_server([](LocalServer& s) { s.send_time_of_day(MIDNIGHT_UTC + 23 * 3600, 3600); });
    ASSERT_TRUE(wait_for([&] { return count(install.log(), time_line) > before + 1; })) << install.log();
    ASSERT_TRUE(client.frames(1)) << install.log();
    EXPECT_NE(install.log().find("tod=0.00"), std::string::npos) << install.log();
    const ImageData night = client.last_screenshot();
    for (const char* night_sound : {"assets/audio/night/crickets.mp3", "assets/audio/night/owl-0"})
        EXPECT_TRUE(wait_for([&] { return heard(install.log(), night_sound); })) << night_sound << "\n"
                                                                                 << install.log();

    ASSERT_EQ(noon.width, night.width);
    ASSERT_EQ(noon.height, night.height);
    const double day_level = plain_brightness(noon);
    const double night_level = plain_brightness(night);
    EXPECT_GT(day_level, night_level * 1.5 + 5.0) << "noon " << day_level << " (" << noon_path << "), night "
                                                  << night_level << " (" << client.last_screenshot_path() << ")";

    client.key("Escape");
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
