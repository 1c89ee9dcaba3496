#pragma once

// What every end-to-end flow needs: the local server on a thread, an install folder with
// the client and the sample world, a virtual display of the test's own, and a running
// client driven as a person would with xdotool. A flow file starts a `Client`, logs in
// (or not) and acts; every wait has a generous bound and waits for exactly what it needs.

#include "local_server.h"
#include "platform/process.h"
#include "resources/texture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

constexpr int BOUND_MS = 60000; // generous: a checked build with software GL is slow
// The most a bound stretches while the client keeps making progress on a loaded machine.
constexpr int STRETCH_LIMIT = 5;

// Waits until done() holds, checking every 50 ms; done() once more at the end. While a
// flow's client runs, the bound is counted in the client's progress, not on the wall clock
// alone (a loaded machine gives the client less processor time per second): the wait ends
// once bound_ms have passed and also either the client has had bound_ms of processor time
// since the wait began, or it has made no progress at all (no processor time, no log line)
// for bound_ms, or STRETCH_LIMIT times bound_ms have passed. With no client running the
// bound is wall-clock time.
bool wait_for(const std::function<bool()>& done, int bound_ms = BOUND_MS);
// Waits until process pid (a child of the test) ends, its bound counted in the progress of
// that process and its log file as above; the result of platform::wait_process.
platform::WaitResult wait_exit(int pid, const std::filesystem::path& log, int bound_ms = BOUND_MS);
// Output of a shell command (xdotool).
std::string run(const std::string& command);
// Occurrences of needle in text.
size_t count(const std::string& text, const std::string& needle);
// The program is on the PATH.
bool have(const char* program);
// Proxies to a closed loopback port, software GL, sanitizer options for the child.
void isolate_network();
// The lines of a client's log that say an asset it asked for is missing from the data: a
// sprite, sound, effect, texture, icon or table that is not there.
std::vector<std::string> missing_assets(const std::string& log);

// The local server on a thread of the test, with what it reports (one line per packet). It
// listens from the start and steps (its monsters wander) once it runs.
class ServerThread {
  public:
    ServerThread();
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;
    bool started() const { return started_; }
    void run();
    uint16_t port() const { return server_.port(); }
    std::vector<std::string> lines() const;
    bool has(const std::string& start) const; // a line starts with it
    std::string all() const;
    // Index of the first line starting with start; -1 when none.
    long index_of(const std::string& start) const;
    // Runs f on the server's state between two steps (before run(), to ready it).
    void with_server(const std::function<void(LocalServer&)>& f);

  private:
    LocalServer server_;
    bool started_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::mutex step_mutex_;
    std::vector<std::string> lines_;
};

// An install folder with the client program and the sample world, and settings that point
// the client at the local server. Every other address the client knows goes nowhere: the
// web API to a closed loopback port, HTTPS through a proxy on a closed loopback port.
struct Install {
    explicit Install(uint16_t port);
    // An install that something else made (scripts/run.sh): its folder, nothing written.
    explicit Install(std::filesystem::path existing);
    // With QUENMAR_PACKET_CENSUS naming a file, appends to it the packet ids the client
    // handled in this install's run ("0xNNNN <test name>", one line each), for a count of
    // the packet kinds the flows deliver.
    ~Install();
    Install(const Install&) = delete;
    Install& operator=(const Install&) = delete;
    // Lines added to the settings before the client starts.
    void add_settings(const std::string& lines);
    // The interface fonts the build puts beside the program (without them the client draws
    // with the GUI library's own font).
    void add_fonts();
    std::string log() const;
    bool logged(const std::string& text) const;
    test_support::TempDir dir;
    std::filesystem::path folder; // where the client runs and logs: dir, or the existing folder
};

// The programs under test: the client and the updater, as the build made them.
std::filesystem::path client_program();
std::filesystem::path updater_program();

// Where the client draws the ground of cell (x, y) of the sample map while the player stands
// on cell (player_x, player_y) of a width x height window: the cell projected by the camera
// the map load sets over the player, kept inside the map as the world passes keep it. False
// when the point lies behind the camera.
bool sample_map_on_screen(int player_x, int player_y, int x, int y, int width, int height, float& sx, float& sy);

// A virtual display of the test's own, so no other test's window takes the keyboard.
class OwnDisplay {
  public:
    OwnDisplay();
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    bool ready() const { return !name_.empty(); }

  private:
    int pid_ = 0;
    std::string name_, old_;
};

// The running client in an install folder. The destructor ends it if it still runs.
class Client {
  public:
    explicit Client(Install& install);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Started, its GUI up ("ImGui initialised") and its window found and focused.
    bool start(std::string* why);
    // The same for a client something else started (scripts/run.sh), by its process id: its
    // parent collects its exit code, so quit() says only whether it ended.
    bool attach(int pid, std::string* why);
    int pid() const { return pid_; }
    const std::string& window() const { return window_; }
    // The client's log (keshClient.log in its install folder).
    std::string log() const { return install_.log(); }
    // Waits as e2e::wait_for does, the bound counted in this client's progress alone (while it
    // runs).
    bool wait_for(const std::function<bool()>& done, int bound_ms = BOUND_MS) const;

    // Input to the window.
    void click(int x, int y, int button = 1);
    void move(int x, int y);
    void double_click(int x, int y);
    void type(const std::string& text);
    void key(const std::string& keysym);
    // Waits for n frames of the client that began after everything sent to it so far, without a
    // picture: the client logs the number of the next frame it begins once asked (SIGUSR1), and
    // it is asked again until n frames have passed since the first it answered with.
    bool wait_frames(int n = 1);
    // The number of the frame the client began after everything sent to it so far (it logs it
    // once asked, SIGUSR1); -1 when it did not answer within the bound.
    long long frame_number();
    // Asks the window to close as a window manager's close button does (the window protocol's
    // delete message); false when the display could not be reached.
    bool close_window();
    // Waits for n frames of the client, each a picture: a screenshot by its own key, seen in its
    // log (last_screenshot reads it). A flow that reads no pixel waits with wait_frames.
    bool frames(int n = 1);
    // A picture of the client's first frame after what meanwhile() sets off has reached it:
    // the client is held (SIGSTOP) while meanwhile() runs and waits for a peer to have sent it
    // something, the screenshot key is pressed, and the client goes on. What came meanwhile is
    // taken in by the frame it goes on with, so what shows only a few seconds (an emotion, a
    // bubble) is in the picture however slowly its frames come. False when meanwhile() fails
    // or no picture comes.
    bool frame_after(const std::function<bool()>& meanwhile);
    // The last screenshot's path and picture (after frames()).
    std::string last_screenshot_path() const;
    ImageData last_screenshot() const;

    // The steps every flow takes to reach the map: the login screen up with nothing before
    // its fields (the build names no update host, so no check and no popup), user name and
    // password typed, Connect.
    bool reach_login_screen(std::string* why);
    bool log_in(const std::string& user, const std::string& password, std::string* why);
    // Enter on character select once it shows the list (the client has built a character's
    // preview since its last selection), then waits until selected() holds.
    bool choose_character(const std::function<bool()>& selected, std::string* why);
    // Enter in character select with the offered character, then waits until the map is loaded.
    bool enter_map(ServerThread& server, std::string* why);
    // The same against a server of another process: has(start) says whether it reported a
    // line starting so, all() what it reported.
    bool enter_map(const std::function<bool(const std::string&)>& has, const std::function<std::string()>& all,
                   std::string* why);

    // Quits through SIGINT (SIGTERM for an attached client; SDL turns either into a quit event);
    // the exit code (0 for an attached client that ended), -1 when it did not end within the bound.
    int quit();
    // Waits for a client started here to end by itself (as it does to hand over to the
    // updater); its exit code, -1 when it did not end within the bound.
    int wait_end();
    // Ends the client if it still runs: SIGTERM (its own shutdown), and SIGKILL when it has
    // not ended within the bound; returns once the process is gone.
    void end();

    // Runs xdotool with these arguments (no shell between) on the display the client was
    // started on (a flow may start a second display for a second client); what it printed.
    std::string xdotool(const std::vector<std::string>& args) const;

  private:
    bool watch_(int pid, std::string* why);

    Install& install_;
    std::string display_; // the DISPLAY the client runs on
    int pid_ = 0;
    bool child_ = false; // started here: its exit code is ours to collect
    std::string window_;
};

// The fixture of a flow: a virtual display of its own, the local server (listening, not yet
// stepping), an install folder pointed at it, the network isolated and the client program,
// not yet running. A flow readies the server (`server.with_server`) and the settings before
// it starts; start() runs the server, then the client. Without xdotool the flow is skipped.
// At its end the client is ended before anything of the flow goes (its install folder
// above all), and a crash report in the client's log fails the flow, as does an asset the
// client asked for and did not find (the sample world holds every one it asks for).
class Flow : public ::testing::Test {
  protected:
    Flow();
    void SetUp() override;
    void TearDown() override;
    // The server stepping and the client up with its window focused; false with the reason
    // in `why`.
    bool start();
    // start(), then past the update popup, logged in with the sample account and on the
    // sample map.
    bool start_on_map();

    OwnDisplay display;
    ServerThread server;
    Install install;
    Client client;
    std::string why;
};

} // namespace e2e
