// The real client program against the local server and the sample world, driven as a
// person would with xdotool under the test run's X display: log in with any name, pick the
// character, enter the map, take a screenshot with the client's own key. The test reads
// the client's log, what the server received and the screenshot. Flows of later features
// live in their own files beside this one (e2e_support.h has the common steps).
#include "e2e_support.h"
#include "sample_world.h"

#include "platform/process.h"
#include "support/http_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using ClientEndToEnd = Flow;

TEST_F(ClientEndToEnd, LogInPickTheCharacterAndEnterTheSampleMap)
{
    ASSERT_TRUE(start()) << why;
    ASSERT_TRUE(client.reach_login_screen(&why)) << why;
    ASSERT_TRUE(client.log_in("tester", "secret", &why)) << why;
    ASSERT_TRUE(wait_for([&] { return server.has("0x0064 login"); })) << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] ← 0x006b char list received (1 chars)"); }))
        << install.log();
    ASSERT_TRUE(client.enter_map(server, &why)) << why;

    // The screenshot key (F11 by default) in game.
    ASSERT_TRUE(client.frames(1)) << install.log();
    const std::string log = install.log();
    EXPECT_NE(log.find("Map loaded: sample"), std::string::npos) << log;
    EXPECT_NE(log.find("IN_GAME: map='sample' spawn=(" + std::to_string(sample_world::SPAWN_X) + "," +
                       std::to_string(sample_world::SPAWN_Y) + ")\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << "the password is never logged";
    EXPECT_GE(server.index_of("0x0064 login version=55 user=tester password_bytes=6"), 0) << server.all();
    EXPECT_GT(server.index_of("0x0065 char server entry"), server.index_of("0x0064 login"));
    EXPECT_GT(server.index_of("0x0066 select slot=0"), server.index_of("0x0065 char server entry"));
    EXPECT_GT(server.index_of("0x0360 map entry"), server.index_of("0x0066 select"));
    EXPECT_GT(server.index_of("0x007D map loaded"), server.index_of("0x0360 map entry"));

    // The picture: a PNG of the window's size whose map area (the middle of the picture,
    // away from the interface) is not one colour.
    const ImageData image = client.last_screenshot();
    EXPECT_EQ(image.width, 1280);
    EXPECT_EQ(image.height, 720);
    std::set<uint32_t> colours;
    for (int y = image.height / 4; y < image.height * 3 / 4; y += 4)
        for (int x = image.width / 4; x < image.width * 3 / 4; x += 4) {
            const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
            colours.insert(static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]);
        }
    EXPECT_GT(colours.size(), 20u) << "the map area looks uniform: " << client.last_screenshot_path();

    // A window close ends the client with its shutdown.
    client.key("Escape"); // in game: the menu
    EXPECT_EQ(client.quit(), 0) << install.log();
}

TEST_F(ClientEndToEnd, StartedThroughALinkElsewhereItFindsItsArchivesAndAsksForTheDatabaseListsAtOnce)
{
    // The web API on loopback: every request answered with an empty page.
    test_support::HttpServer api([](const test_support::HttpRequest&) {
        return test_support::HttpResponse::text(200, R"({"items":[],"total":0})", "application/json");
    });
    // The program started through a link in another folder, its working folder (settings and
    // log there), as a launcher on the path starts it.
    test_support::TempDir elsewhere;
    std::filesystem::create_symlink(install.folder / "Quenmar", elsewhere / "Quenmar");
    std::filesystem::copy_file(install.folder / "settings.ini", elsewhere / "settings.ini");
    Install launched(elsewhere.path());
    launched.add_settings("api_base_url=" + api.base_url() + "/\n");
    setenv("no_proxy", "127.0.0.1", 1); // straight to the loopback server
    ASSERT_TRUE(display.ready());
    Client linked(launched);
    ASSERT_TRUE(linked.start(&why)) << why;

    // The archives come from beside the program, not from the working folder.
    ASSERT_TRUE(wait_for([&] { return launched.logged("data.zoth loaded: "); })) << launched.log();
    const std::string beside = install.folder.string() + "/";
    EXPECT_TRUE(launched.logged("ZOTH paths: base=" + beside + "data.zoth rdata=" + beside +
                                "rdata.zoth tbx=" + beside + "vyn.tbx\n"))
        << launched.log();
    EXPECT_TRUE(wait_for([&] { return launched.logged("vyn.tbx loaded: "); })) << launched.log(); // after the base

    const auto asked = [&](const std::string& path) {
        for (const test_support::HttpRequest& r : api.requests())
            if (r.path == path)
                return true;
        return false;
    };
    // The first page of each of the three lists, without the window ever opened.
    EXPECT_TRUE(wait_for([&] {
        return asked("/database/items.php") && asked("/database/monsters.php") && asked("/database/maps.php");
    })) << launched.log();
    EXPECT_EQ(linked.quit(), 0) << launched.log();
    EXPECT_EQ(launched.log().find("[crash] caught "), std::string::npos) << launched.log();
}

TEST(ClientWithoutDisplay, EndsWithCodeOneAndTheLogLine)
{
    Install install(1);
    isolate_network();
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    const std::string program = (install.dir / "Quenmar").string();
    const platform::SpawnResult client = platform::spawn_process(program, {program}, install.dir.path().string());
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(client.ok) << client.error;
    const platform::WaitResult end = wait_exit(client.pid, install.dir / "keshClient.log");
    ASSERT_EQ(end.status, platform::WaitStatus::Exited);
    EXPECT_EQ(end.exit_code, 1);
    const std::string log = install.log();
    const size_t line = log.rfind("Renderer init failed: ");
    ASSERT_NE(line, std::string::npos) << log;
    // Nothing of start-up runs after it (the update check's worker may still log its end).
    EXPECT_EQ(log.find("ImGui initialised"), std::string::npos) << log;
    EXPECT_EQ(log.find("ZOTH paths"), std::string::npos) << log;
    EXPECT_LT(log.find("quest_db"), line) << "after the database lines";
}

} // namespace
