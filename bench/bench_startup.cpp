// Start-up of the real program as a player meets it: the Quenmar program started in a fresh
// install folder with the sample world, pointed at the local game server of tools/ (on a
// thread of this process), on the display of DISPLAY with Mesa's software rasteriser; its
// remembered login filled in, Enter on the login screen and Enter in character select, as a
// person would press them (xdotool). Each line of the client's log is stamped with the
// time this process first sees it (the log is flushed line by line, read every 2 ms).
//
// Counters, medians over the starts (seconds):
//   login_s      start of the program -> its first frame of the login screen: the frame that
//                takes the screenshot (F11) asked for as soon as its window shows, to the
//                "[Screenshot] Saved" line (writing the picture included)
//   map_s        Enter in character select -> "Map loaded: "
//   rendering_s  the same Enter -> "Entering RENDERING state" (the map load's end, inside
//                the first world frame)
//   world_s      the same Enter -> the "[Screenshot] Saved" line of the frame after the first
//                world frame (F11 pressed as soon as the map is loaded; keys are read at the
//                start of a frame): an upper bound of the first world frame
// Baseline: the program named by QUENMAR_BASELINE_PROGRAM (e.g. a build of an earlier
// commit), started in turn with the client under test so both see the same load; its
// figures carry the prefix old_. Without it only the client under test runs.
//
// With QUENMAR_BENCH_LOG=path the stamped log of the last start is written there.
// Needs Xvfb's display in DISPLAY, xdotool and LIBGL_ALWAYS_SOFTWARE=1. Run:
//   build/bench/bench/bench_startup --benchmark_counters_tabular=true
// The program under test is the Quenmar built beside the bench (QUENMAR_PROGRAM overrides).
#include "local_server.h"
#include "platform/process.h"
#include "sample_world.h"
#include "server_thread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdlib.h> // mkdtemp
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int STARTS = 5;                       // per program
constexpr auto BOUND = std::chrono::minutes(5); // the most one step may take on a busy machine

// ==== Set-up: the local server, an install folder, the program ==================================

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

// A folder with the program, the sample world, settings that point at the server and go
// nowhere else, and a remembered login.
std::optional<fs::path> make_install(const fs::path& program, uint16_t port)
{
    std::string pattern = (fs::temp_directory_path() / "quenmar-start-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    const fs::path dir = pattern;
    std::error_code ec;
    fs::copy_file(program, dir / "Quenmar", ec);
    if (ec)
        return std::nullopt;
    sample_world::write(dir);
    std::ofstream(dir / "settings.ini") << "server_url=127.0.0.1:" << port << "\napi_base_url=http://127.0.0.1:9/\n";
    std::ofstream(dir / "keshClient.cfg") << "user=bench\npass=bench\nremember=1\n";
    return dir;
}

// The client's log lines, each with the time it was first seen.
class StampedLog {
  public:
    explicit StampedLog(fs::path path) : path_(std::move(path)) {}
    // Reads what was added since the last call.
    void poll(Clock::time_point now)
    {
        std::ifstream in(path_, std::ios::binary);
        if (!in)
            return;
        in.seekg(static_cast<std::streamoff>(read_));
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        partial_ += chunk;
        read_ += chunk.size();
        for (size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
            lines_.push_back({partial_.substr(0, nl), now});
            partial_.erase(0, nl + 1);
        }
    }
    // When the first line starting with `start` after line `from` was seen.
    std::optional<Clock::time_point> seen(const std::string& start, size_t from = 0) const
    {
        for (size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].text.rfind(start, 0) == 0)
                return lines_[i].at;
        return std::nullopt;
    }
    size_t size() const { return lines_.size(); }
    // Every line with its time from `start`, in seconds.
    void write(const fs::path& path, Clock::time_point start) const
    {
        std::ofstream out(path);
        for (const Line& l : lines_)
            out << std::chrono::duration<double>(l.at - start).count() << "  " << l.text << "\n";
    }

  private:
    struct Line {
        std::string text;
        Clock::time_point at;
    };
    fs::path path_;
    size_t read_ = 0;
    std::string partial_;
    std::vector<Line> lines_;
};

// Polls the log every 2 ms until done() holds; false after BOUND or when the client ended.
bool wait_until(StampedLog& log, int pid, const std::function<bool()>& done)
{
    const auto end = Clock::now() + BOUND;
    while (Clock::now() < end) {
        log.poll(Clock::now());
        if (done())
            return true;
        if (platform::wait_process(pid, 0).status == platform::WaitStatus::Exited)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// ==== The measurement ============================================================================

struct StartTimes {
    double login = 0, map = 0, rendering = 0, world = 0;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One start of program, to the first world frame; false with the reason.
bool measure_start(const fs::path& program, StartTimes& t, std::string& why)
{
    ServerThread server;
    if (!server.start(why))
        return false;
    const std::optional<fs::path> dir = make_install(program, server.port());
    if (!dir) {
        why = "no install folder";
        return false;
    }
    StampedLog log(*dir / "keshClient.log");
    const std::string exe = (*dir / "Quenmar").string();
    const Clock::time_point started = Clock::now();
    const platform::SpawnResult client = platform::spawn_process(exe, {exe}, dir->string());
    bool ok = client.ok;
    why = client.ok ? "" : client.error;
    std::string window;
    const auto key = [&](const char* keysym) { run("xdotool key --window " + window + " " + keysym); };
    if (ok) {
        // The window shows before the game data loads; the screenshot key waits in the queue
        // until the first frame reads it.
        window = run("xdotool search --sync --onlyvisible --pid " + std::to_string(client.pid) + " | head -1");
        window = window.substr(0, window.find('\n'));
        ok = !window.empty();
        why = ok ? "" : "no window";
    }
    if (ok) {
        run("xdotool windowfocus --sync " + window);
        key("F11");
        ok = wait_until(log, client.pid, [&] { return log.seen("[Screenshot] Saved ").has_value(); });
        why = ok ? "" : "no first login frame";
    }
    if (ok) {
        t.login = seconds(*log.seen("[Screenshot] Saved ") - started);
        key("Return"); // Connect with the remembered login
        ok = wait_until(log, client.pid, [&] { return log.seen("[KeshNet] ← 0x006b char list received").has_value(); });
        why = ok ? "" : "no character select";
    }
    Clock::time_point play{};
    size_t from = 0;
    if (ok) {
        // Enter until the server has the selection (the first may come before the list shows).
        ok = false;
        for (int tries = 0; tries < 600 && !ok; ++tries) {
            from = log.size();
            play = Clock::now();
            key("Return");
            ok = wait_until(log, client.pid, [&] { return log.seen("Map loaded: ", from).has_value(); });
        }
        why = ok ? "" : "the map did not load";
    }
    if (ok) {
        t.map = seconds(*log.seen("Map loaded: ", from) - play);
        key("F11");
        ok = wait_until(log, client.pid, [&] { return log.seen("[Screenshot] Saved ", from).has_value(); });
        why = ok ? "" : "no world frame";
    }
    if (ok) {
        const auto rendering = log.seen("Entering RENDERING state", from);
        t.rendering = rendering ? seconds(*rendering - play) : 0;
        t.world = seconds(*log.seen("[Screenshot] Saved ", from) - play);
    }
    if (const char* keep = std::getenv("QUENMAR_BENCH_LOG"))
        log.write(keep, started);
    if (client.ok) {
        kill(client.pid, SIGTERM);
        if (platform::wait_process(client.pid, 30000).status != platform::WaitStatus::Exited) {
            kill(client.pid, SIGKILL);
            platform::wait_process(client.pid, -1);
        }
    }
    server.stop();
    std::error_code ec;
    fs::remove_all(*dir, ec);
    return ok;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

fs::path program_under_test()
{
    if (const char* p = std::getenv("QUENMAR_PROGRAM"))
        return p;
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "src" / "Quenmar";
}

void BM_Startup(benchmark::State& state)
{
    std::vector<fs::path> programs = {program_under_test()};
    if (const char* base = std::getenv("QUENMAR_BASELINE_PROGRAM"))
        programs.emplace_back(base);
    std::vector<StartTimes> times[2];
    for (auto _ : state) {
        for (size_t p = 0; p < programs.size(); ++p) { // in turn, so both see the same load
            StartTimes t;
            std::string why;
            if (!measure_start(programs[p], t, why)) {
                state.SkipWithError((programs[p].string() + ": " + why).c_str());
                return;
            }
            times[p].push_back(t);
            std::fprintf(stderr, "%s: login %.2f s, map %.2f s, rendering %.2f s, world %.2f s\n", programs[p].c_str(),
                         t.login, t.map, t.rendering, t.world);
        }
    }
    for (size_t p = 0; p < programs.size(); ++p) {
        const std::string prefix = p == 0 ? "" : "old_";
        const auto pick = [&](double StartTimes::*field) {
            std::vector<double> v;
            for (const StartTimes& t : times[p])
                v.push_back(t.*field);
            return median(v);
        };
        state.counters[prefix + "login_s"] = pick(&StartTimes::login);
        state.counters[prefix + "map_s"] = pick(&StartTimes::map);
        state.counters[prefix + "rendering_s"] = pick(&StartTimes::rendering);
        state.counters[prefix + "world_s"] = pick(&StartTimes::world);
    }
}
BENCHMARK(BM_Startup)->Iterations(STARTS)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
