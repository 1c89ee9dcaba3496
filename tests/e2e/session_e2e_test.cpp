// Leaving the map through the game menu, as a player does: Logout returns to the login screen
// with the login music and no sound of the map, no caption of the last connection under the
// login fields, the map's textures, buffers and models gone, so a second session holds
// exactly what the first held. Nothing of the first account is left for the second: with
// "Remember credentials" off the password is gone (Enter with only a name is refused), the
// name typed at once replaces the old one though that field was the last one edited, and the
// second account's first line goes to the Normal channel, not to the party channel the first
// chose; Character Select while a skill is being aimed and a route is
// laid leaves nothing of the aim or the route's trail to the next character, whose first
// click walks.
#include "e2e_support.h"
#include "play_support.h"

#include "sample_world.h"
#include "support/wav_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// Amber text pixels (the colour of the login screen's status line) inside the login window.
int amber_text_pixels(const ImageData& image)
{
    int n = 0;
    for (int y = 380; y < 700 && y < image.height; ++y)
        for (int x = 462; x < 818 && x < image.width; ++x) {
            const uint8_t* p = pixel(image, x, y);
            if (p[0] > 225 && std::abs(p[1] - 178) < 30 && p[2] < 110)
                ++n;
        }
    return n;
}

// The sessions run on OpenAL's null output, so the music and the loops really play.
class SessionEndToEnd : public Flow {
  protected:
    SessionEndToEnd()
    {
        const char* old = std::getenv("ALSOFT_DRIVERS");
        had_drivers_ = old != nullptr;
        old_drivers_ = old ? old : "";
        setenv("ALSOFT_DRIVERS", "null", 1);
        // The login screen's tune and the meadow's: short tones. The meadow's ambience and its
        // rain are the sample world's.
        const std::vector<uint8_t> tone =
            test_support::wav_bytes(test_support::sine(330, 0.5, 0.3f, 22050), 1, 22050, false);
        for (const char* file : {"BGM/01.mp3", "BGM/02.mp3"}) {
            fs::create_directories((install.dir / file).parent_path());
            std::ofstream(install.dir / file, std::ios::binary)
                .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size()));
        }
    }
    ~SessionEndToEnd() override
    {
        if (had_drivers_)
            setenv("ALSOFT_DRIVERS", old_drivers_.c_str(), 1);
        else
            unsetenv("ALSOFT_DRIVERS");
    }

    // The login fields filled as a person may: the password first, then the name, so the name
    // field was the last one edited and its cursor stands after the name.
    void log_in_name_last(const std::string& user, const std::string& password)
    {
        client.wait_frames(1);
        for (const auto& [y, text] : {std::pair{484, &password}, {452, &user}}) {
            client.click(590, y);
            client.wait_frames(2);
            client.key("ctrl+a");
            client.type(*text);
            client.wait_frames(1);
        }
        client.key("Return");
    }

    // Teal text of the party channel on the chat line's channel choice.
    int party_channel_pixels()
    {
        if (!client.frames(1))
            return -1;
        return pixels_of(client.last_screenshot(), CHANNEL_COMBO_X - 40, CHANNEL_COMBO_Y - 10, CHANNEL_COMBO_X + 60,
                         CHANNEL_COMBO_Y + 10, [](const uint8_t* p) {
                             return std::abs(p[0] - 76) < 25 && p[1] > 205 && std::abs(p[2] - 217) < 25;
                         });
    }

    // Opens the game menu with Escape.
    bool open_menu() { return open_game_menu(client, install, &why); }

    // Clicks the open game menu's button `index` (0 Resume .. 4 Quit to Desktop).
    bool click_menu(int index) { return click_game_menu(client, index, &why); }

    // Back to the map with the character of the list: login as `user` (none: no login), the
    // list, Enter.
    bool enter_again(const char* user, int session)
    {
        if (user && !client.log_in(user, "secret", &why))
            return false;
        if (!wait_for([&] { return lines_after(server, "0x0065 char server entry") >= static_cast<size_t>(session); }))
            return why = "no character list:\n" + server.all() + install.log(), false;
        if (!client.choose_character(
                [&] { return lines_after(server, "0x0066 select") >= static_cast<size_t>(session); }, &why))
            return why += server.all(), false;
        if (!wait_for([&] {
                return count(install.log(), "Map loaded: sample (") >= static_cast<size_t>(session) &&
                       lines_after(server, "0x007D map loaded map=sample") >= static_cast<size_t>(session);
            }))
            return why = "the map did not load again:\n" + server.all() + install.log(), false;
        return true;
    }

    // A little play on the map at noon in the rain: the character walks and arrives.
    bool play()
    {
        server.with_server([](LocalServer& s) {
            s.send_time_of_day(20000u * 86400u + 12 * 3600, 0);
            s.send_weather(1, 60);
        });
        const long from = static_cast<long>(server.lines().size());
        if (!client.wait_frames(2) ||
            !click_free_ground(client, server, {sample_world::SPAWN_X, sample_world::SPAWN_Y}, from))
            return why = "no walk:\n" + server.all() + install.log(), false;
        const size_t done = count(install.log(), "[WALK-DONE]");
        if (!wait_for([&] { return count(install.log(), "[WALK-DONE]") > done; }))
            return why = "the walk did not end:\n" + install.log(), false;
        return client.wait_frames(2);
    }

    // The text after `prefix` on each line of the log that starts with it.
    std::vector<std::string> logged_after(const std::string& prefix) const
    {
        std::vector<std::string> out;
        const std::string log = install.log();
        for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1))
            out.push_back(log.substr(at + prefix.size(), log.find('\n', at) - at - prefix.size()));
        return out;
    }

  private:
    bool had_drivers_ = false;
    std::string old_drivers_;
};

TEST_F(SessionEndToEnd, LogoutLeavesNothingOfTheMapAndASecondSessionHoldsWhatTheFirstHeld)
{
    // The monsters stand still: a click meant for the ground that met one that wandered under it
    // would start a fight in one session only, and its hit effects would stay loaded in the client.
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start() && client.reach_login_screen(&why)) << why;
    ASSERT_TRUE(client.frames(2)) << install.log();
    const int amber_before = amber_text_pixels(client.last_screenshot());
    log_in_name_last("tester", "secret");
    ASSERT_TRUE(client.enter_map(server, &why)) << why;
    ASSERT_TRUE(install.logged("[BGM] audio engine initialised")) << install.log();
    ASSERT_TRUE(play()) << why;
    // The first account talks in its party's channel.
    const int teal_on_normal = party_channel_pixels();
    ASSERT_GE(teal_on_normal, 0) << install.log();
    ASSERT_TRUE(choose_channel(client, NORMAL, PARTY)) << client.last_screenshot_path();
    ASSERT_GT(party_channel_pixels(), teal_on_normal + 10)
        << "the party channel was not chosen: " << client.last_screenshot_path();
    ASSERT_TRUE(open_menu() && click_menu(3)) << why; // Logout
    ASSERT_TRUE(wait_for([&] { return install.logged("[Audio] login screen: "); }))
        << install.log(); // the logout's last line
    ASSERT_TRUE(wait_for([&] { return server.has("closed "); })) << "the session ends: " << server.all();
    // The login screen as it was before: no caption of the last connection under its fields.
    ASSERT_TRUE(client.frames(2)) << install.log();
    EXPECT_LE(amber_text_pixels(client.last_screenshot()), amber_before + 20)
        << "a status line on the login screen: " << client.last_screenshot_path();

    // Another account this time: its name typed at once, then Enter. The password was not
    // remembered, so the login waits for it; then its character and its preview are new.
    client.type("tester2");
    client.key("Return");
    ASSERT_TRUE(wait_for([&] { return install.logged("Connect: Enter username and password.\n"); }))
        << "the first account's password was still there:\n"
        << install.log();
    // The window grew by the refusal line (it stays centred), so the password field sits higher.
    client.click(590, 476);
    ASSERT_TRUE(client.wait_frames(2));
    client.type("secret");
    ASSERT_TRUE(client.wait_frames(1));
    client.key("Return");
    ASSERT_TRUE(enter_again(nullptr, 2)) << why;
    EXPECT_EQ(count(install.log(), "user='tester'\n"), 1u) << install.log();
    EXPECT_EQ(count(install.log(), "user='tester2'\n"), 1u) << "the login field's old text replaced";
    // Its first line goes to everyone around, on the Normal channel.
    EXPECT_LE(party_channel_pixels(), teal_on_normal + 5) << client.last_screenshot_path();
    const long said = static_cast<long>(server.lines().size());
    ASSERT_TRUE(say(client, "Hello from the second account", true)) << "not sent:\n" << install.log();
    EXPECT_TRUE(wait_for([&] { return lines_after(server, "0x00F3 chat text=", said) > 0; })) << server.all();
    client.key("Escape"); // the chat line closes
    ASSERT_TRUE(client.wait_frames(2));
    ASSERT_TRUE(play()) << why;
    ASSERT_TRUE(open_menu() && click_menu(3)) << why;
    ASSERT_TRUE(wait_for([&] { return count(install.log(), "[Audio] login screen: ") == 2; })) << install.log();

    // On the map the meadow's tune, its ambience and its rain played (the sample world's files
    // beside the program); on the login screen the login tune comes and nothing of the map plays.
    for (const char* file : {"assets/audio/ambient/temperate.wav", "assets/audio/weather/rain.mp3"})
        EXPECT_TRUE(heard(install.log(), file)) << file << "\n" << install.log();
    const std::vector<std::string> leaving = logged_after("[Audio] leaving the map: ");
    const std::vector<std::string> login = logged_after("[Audio] login screen: ");
    ASSERT_EQ(leaving.size(), 2u) << install.log();
    ASSERT_EQ(login.size(), 2u) << install.log();
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(leaving[i].find("-> '02.mp3', ambient loop 1, weather loop 1"), std::string::npos) << leaving[i];
        EXPECT_NE(login[i].find("-> '01.mp3', ambient loop 0, weather loop 0, one-shots 0, map sounds 0"),
                  std::string::npos)
            << login[i];
    }

    // The map's objects went with it, and the second session left what the first left.
    const std::vector<std::string> logout = logged_after("[Resources] logout: ");
    const std::vector<std::string> loaded = logged_after("[Resources] map loaded: ");
    ASSERT_EQ(logout.size(), 2u) << install.log();
    ASSERT_EQ(loaded.size(), 2u) << install.log();
    EXPECT_NE(logout[0].find("model meshes=0"), std::string::npos) << logout[0];
    EXPECT_EQ(logout[1], logout[0]);
    const std::string meshes = loaded[0].substr(loaded[0].find("model meshes="));
    EXPECT_NE(meshes, "model meshes=0");
    EXPECT_EQ(loaded[1].substr(loaded[1].find("model meshes=")), meshes) << "no model of the first load drawn again";
    EXPECT_EQ(client.quit(), 0) << install.log();
}

TEST_F(SessionEndToEnd, CharacterSelectWhileAimingLeavesTheNextCharacterWithoutTheAimOrTheRoute)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    // Still pictures apart from the trail: no sway of an idle camera, no weather, no glow around
    // bright pixels, no banner.
    install.add_settings("camera_idle_sway=0\nweather_effects=0\nlightning_flash=0\nbloom_enabled=0\n"
                         "show_map_titles=0\n");
    ASSERT_TRUE(start_on_map()) << why;
    server.with_server([](LocalServer& s) { s.send_weather(0, 0); });
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0b68 WEATHER type=0 int=0.00"); })) << install.log();

    // The server lays a route to the second map: its trail pulses on the row toward the portal.
    const Cell at{sample_world::SPAWN_X, sample_world::SPAWN_Y};
    server.with_server([](LocalServer& s) { s.send_navigation(sample_world::MAP2_NAME, 9, 7); });
    ASSERT_TRUE(wait_for([&] { return install.logged("[Nav] Route has 1 portal steps\n"); })) << install.log();
    std::vector<ImageData> shots;
    ASSERT_TRUE(settled_pictures(client, 3, shots)) << install.log();
    std::string cells;
    ASSERT_GE(
        pulsing_cells(shots, at, sample_world::SPAWN_Y, sample_world::WARP_X + 3, sample_world::SPAWN_X - 4, cells), 2)
        << cells << "\n"
        << client.last_screenshot_path();
    // The menu first (Escape would end an aim), then the server asks for an aim.
    ASSERT_TRUE(open_menu()) << why;
    ASSERT_TRUE(aim_ground_skill(server, install)) << install.log();
    ASSERT_TRUE(click_menu(2)) << why; // Character Select
    ASSERT_TRUE(wait_for([&] { return install.logged("[Resources] character select: "); })) << install.log();
    ASSERT_TRUE(server.has("0x00B2 restart to character select")) << server.all();

    ASSERT_TRUE(enter_again(nullptr, 2)) << why;
    const long back = last_index_of(server, "0x007D map loaded map=sample");
    // The next character stands where the first stood: no trail on its ground.
    ASSERT_TRUE(settled_pictures(client, 3, shots)) << install.log();
    cells.clear();
    EXPECT_EQ(
        pulsing_cells(shots, at, sample_world::SPAWN_Y, sample_world::WARP_X + 3, sample_world::SPAWN_X - 4, cells), 0)
        << cells << "\n"
        << client.last_screenshot_path();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    ASSERT_TRUE(click_free_ground(client, server, {sample_world::SPAWN_X, sample_world::SPAWN_Y}, back))
        << server.all() << install.log();
    EXPECT_EQ(lines_after(server, "0x0438 ground skill", back), 0u) << server.all();
    EXPECT_EQ(count(install.log(), "[CLICK-GROUND]"), 0u) << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
