// The real client program against the local server and the sample world, driven as a
// person would with xdotool under the test run's X display: log in with any name, pick the
// character, enter the map, take a screenshot with the client's own key. The test reads
// the client's log, what the server received and the screenshot. Later flows add their
// steps here.
#include "local_server.h"
#include "platform/process.h"
#include "platform/time.h"
#include "resources/texture.h"
#include "sample_world.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

constexpr int BOUND_MS = 60000; // generous: a checked build with software GL is slow

// The local server on a thread of the test, with what it reports.
class ServerThread {
  public:
    ServerThread()
        : server_([this](const std::string& line) {
              std::lock_guard<std::mutex> lock(mutex_);
              lines_.push_back(line);
          })
    {
        std::string error;
        started_ = server_.start(0, &error);
        if (started_)
            thread_ = std::thread([this] {
                while (!stop_)
                    server_.step(5);
            });
    }
    ~ServerThread()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool started() const { return started_; }
    uint16_t port() const { return server_.port(); }
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool has(const std::string& start) const
    {
        for (const std::string& l : lines())
            if (l.rfind(start, 0) == 0)
                return true;
        return false;
    }
    std::string all() const
    {
        std::string out;
        for (const std::string& l : lines())
            out += l + "\n";
        return out;
    }

  private:
    LocalServer server_;
    bool started_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

bool wait_for(const std::function<bool()>& done, int bound_ms = BOUND_MS)
{
    const uint64_t start = platform::steady_ms();
    while (!done()) {
        if (platform::steady_ms() - start > static_cast<uint64_t>(bound_ms))
            return done();
        platform::sleep_ms(50);
    }
    return true;
}

// Output of a shell command (xdotool).
std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

size_t count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

bool have(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null").c_str()) == 0;
}

// An install folder with the client program and the sample world, and settings that point
// the client at the local server. Every other address the client knows goes nowhere: the
// web API to a closed loopback port, HTTPS through a proxy on a closed loopback port.
struct Install {
    explicit Install(uint16_t port)
    {
        fs::copy_file(QUENMAR_CLIENT, dir / "Quenmar");
        sample_world::write(dir.path());
        std::ofstream(dir / "settings.ini")
            << "server_url=127.0.0.1:" << port << "\napi_base_url=http://127.0.0.1:9/\n";
    }
    std::string log() const { return fs::exists(dir / "keshClient.log") ? read_file(dir / "keshClient.log") : ""; }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
    TempDir dir;
};

// A virtual display of the test's own, so no other test's window takes the keyboard.
class OwnDisplay {
  public:
    OwnDisplay()
    {
        if (!have("Xvfb"))
            return;
        for (int n = 300 + static_cast<int>(platform::current_pid() % 200), tries = 0; tries < 200; ++tries, ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            const platform::SpawnResult x = platform::spawn_process(
                "/usr/bin/Xvfb",
                {"Xvfb", ":" + std::to_string(n), "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-noreset"}, "/");
            if (!x.ok)
                return;
            pid_ = x.pid;
            if (wait_for([&] { return fs::exists(socket); }, 20000)) {
                name_ = ":" + std::to_string(n);
                old_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
                setenv("DISPLAY", name_.c_str(), 1);
            }
            return;
        }
    }
    ~OwnDisplay()
    {
        if (!name_.empty()) {
            if (old_.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", old_.c_str(), 1);
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            platform::wait_process(pid_, 10000);
        }
    }
    bool ready() const { return !name_.empty(); }

  private:
    int pid_ = 0;
    std::string name_, old_;
};

void isolate_network()
{
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"})
        setenv(name, "http://127.0.0.1:9", 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // The GL driver keeps some allocations until exit; the client's own leaks are the unit
    // tests' business.
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:halt_on_error=1", 1);
}

// ---------------------------------------------------------------------------------------------

TEST(ClientEndToEnd, LogInPickTheCharacterAndEnterTheSampleMap)
{
    if (!have("xdotool"))
        GTEST_SKIP() << "needs xdotool and Xvfb (scripts/setup.sh installs them)";
    OwnDisplay display;
    ASSERT_TRUE(display.ready()) << "no virtual display could be started";
    ServerThread server;
    ASSERT_TRUE(server.started());
    Install install(server.port());
    isolate_network();

    const platform::SpawnResult client = platform::spawn_process(
        (install.dir / "Quenmar").string(), {(install.dir / "Quenmar").string()}, install.dir.path().string());
    ASSERT_TRUE(client.ok) << client.error;
    struct Reaper {
        int pid;
        ~Reaper()
        {
            if (platform::wait_process(pid, 0).status == platform::WaitStatus::TimedOut) {
                kill(pid, SIGTERM);
                platform::wait_process(pid, 20000);
            }
        }
    } reaper{client.pid};

    ASSERT_TRUE(wait_for([&] { return install.logged("ImGui initialised\n"); })) << install.log();
    const std::string window =
        run("xdotool search --sync --onlyvisible --pid " + std::to_string(client.pid) + " | head -1");
    ASSERT_FALSE(window.empty());
    const std::string w = window.substr(0, window.find('\n'));
    run("xdotool windowfocus --sync " + w);

    // Offline, the update check fails and its popup asks first.
    ASSERT_TRUE(wait_for([&] { return install.logged("[updater] update popup shown (state 6)\n"); })) << install.log();
    ASSERT_TRUE(wait_for(
        [&] {
            // "Continue without updating", the popup's button below its two lines of text.
            run("xdotool mousemove --window " + w + " 640 387 click 1");
            return wait_for([&] { return install.logged("[updater] update skipped for this run\n"); }, 2000);
        },
        20000))
        << install.log();

    // Click into the name field, type, click into the password field, type, Enter connects.
    // The GUI reads the mouse once a frame, so each step waits for a frame of the client: a
    // screenshot by its own key, seen in its log.
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const size_t before = count(install.log(), "[Screenshot] Saved ");
            run("xdotool key --window " + w + " F11");
            if (!wait_for([&] { return count(install.log(), "[Screenshot] Saved ") > before; }))
                return false;
        }
        return true;
    };
    // The plain login screen at 1280 x 720: the fields left of their labels.
    ASSERT_TRUE(frames(1)) << install.log();
    run("xdotool mousemove --window " + w + " 590 354 click 1");
    ASSERT_TRUE(frames(2));
    run("xdotool type --delay 80 --window " + w + " tester");
    ASSERT_TRUE(frames(1));
    run("xdotool mousemove --window " + w + " 590 383 click 1");
    ASSERT_TRUE(frames(2));
    run("xdotool type --delay 80 --window " + w + " secret");
    ASSERT_TRUE(frames(1));
    run("xdotool key --window " + w + " Return");
    ASSERT_TRUE(wait_for([&] { return server.has("0x0064 login"); })) << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] ← 0x006b char list received (1 chars)"); }))
        << install.log();

    // Character select: Enter with the offered character.
    ASSERT_TRUE(wait_for(
        [&] {
            run("xdotool key --window " + w + " Return");
            return wait_for([&] { return server.has("0x0066 select"); }, 3000);
        },
        30000))
        << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("Map loaded: sample"); })) << install.log();
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded"); })) << server.all();

    // The screenshot key (F11 by default) in game.
    ASSERT_TRUE(frames(1)) << install.log();
    const std::string log = install.log();
    EXPECT_NE(log.find("ImGui initialised\n"), std::string::npos);
    EXPECT_NE(log.find("IN_GAME: map='sample' spawn=(20,20)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << "the password is never logged";
    const std::vector<std::string> got = server.lines();
    auto index_of = [&](const std::string& start) {
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i].rfind(start, 0) == 0)
                return static_cast<long>(i);
        return -1L;
    };
    EXPECT_GE(index_of("0x0064 login version=55 user=tester password_bytes=6"), 0) << server.all();
    EXPECT_GT(index_of("0x0065 char server entry"), index_of("0x0064 login"));
    EXPECT_GT(index_of("0x0066 select slot=0"), index_of("0x0065 char server entry"));
    EXPECT_GT(index_of("0x0360 map entry"), index_of("0x0066 select"));
    EXPECT_GT(index_of("0x007D map loaded"), index_of("0x0360 map entry"));

    // The picture: a PNG of the window's size.
    const size_t at = log.rfind("[Screenshot] Saved ");
    const std::string path = log.substr(at + 19, log.find('\n', at) - at - 19);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ImageData image = load_image(png);
    EXPECT_EQ(image.width, 1280);
    EXPECT_EQ(image.height, 720);
    // The map area (the middle of the picture, away from the interface) is not one colour.
    std::set<uint32_t> colours;
    for (int y = image.height / 4; y < image.height * 3 / 4; y += 4)
        for (int x = image.width / 4; x < image.width * 3 / 4; x += 4) {
            const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
            colours.insert(static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]);
        }
    EXPECT_GT(colours.size(), 20u) << "the map area looks uniform: " << path;

    // A window close ends the client with its shutdown.
    run("xdotool key --window " + w + " Escape"); // in game: the menu (nothing else yet)
    kill(client.pid, SIGINT);                     // SDL turns it into a quit event
    const platform::WaitResult end = platform::wait_process(client.pid, 30000);
    EXPECT_EQ(end.status, platform::WaitStatus::Exited);
    EXPECT_EQ(end.exit_code, 0) << install.log();
}

TEST(ClientEndToEnd, NoWindowEndsWithCodeOneAndTheLogLine)
{
    Install install(1);
    isolate_network();
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    const platform::SpawnResult client = platform::spawn_process(
        (install.dir / "Quenmar").string(), {(install.dir / "Quenmar").string()}, install.dir.path().string());
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(client.ok) << client.error;
    const platform::WaitResult end = platform::wait_process(client.pid, BOUND_MS);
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
