#include "e2e_support.h"
#include "sample_view.h"
#include "window_close.h"

#include "app/world/map_load.h"
#include "app/world/world_passes.h"
#include "app/world/world_points.h"
#include "platform/process.h"
#include "platform/time.h"
#include "render/camera.h"
#include "resources/altitude.h"
#include "sample_world.h"
#include "support/sample_copy.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace fs = std::filesystem;

// ---- waiting on the client's progress ------------------------------------------------------

namespace {

// The running clients, whose progress bounds the waits that name none: a process id and its log.
std::vector<std::pair<int, fs::path>> s_clients;

void add_client(int pid, const fs::path& log)
{
    std::erase_if(s_clients, [&](const auto& c) { return c.first == pid; });
    s_clients.emplace_back(pid, log);
}

void remove_client(int pid)
{
    std::erase_if(s_clients, [&](const auto& c) { return c.first == pid; });
}

// Processor time (user and system, every thread) a process has had, in ms; -1 once it is
// gone (a process that has ended but is not yet reaped still reports its total).
int64_t processor_ms(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The name in parentheses may hold blanks: the fields after it are counted from the state.
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string skip;
    for (int field = 3; field < 14; ++field) // state ... cmajflt
        fields >> skip;
    uint64_t user = 0, system = 0; // fields 14 and 15, in clock ticks
    if (!(fields >> user >> system))
        return -1;
    static const long ticks_per_second = sysconf(_SC_CLK_TCK);
    return ticks_per_second > 0 ? static_cast<int64_t>((user + system) * 1000 / ticks_per_second) : -1;
}

int64_t size_of(const fs::path& file)
{
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

// How far a process has come since a wait began: its processor time and its log's size.
class Progress {
  public:
    Progress(int pid, fs::path log)
        : pid_(pid), log_(std::move(log)), start_(platform::steady_ms()), moved_at_(start_),
          cpu_start_(pid > 0 ? processor_ms(pid) : -1), cpu_(cpu_start_), log_size_(size_of(log_))
    {}

    // True once the wait has had its bound (see wait_for).
    bool spent(int bound_ms)
    {
        const uint64_t now = platform::steady_ms();
        const int64_t cpu = cpu_start_ >= 0 ? processor_ms(pid_) : -1;
        const int64_t log_size = size_of(log_);
        if (cpu > cpu_ || log_size != log_size_)
            moved_at_ = now;
        cpu_ = std::max(cpu_, cpu);
        log_size_ = log_size;

        const uint64_t bound = static_cast<uint64_t>(bound_ms);
        if (now - start_ < bound)
            return false;
        if (cpu_start_ < 0)
            return true; // no client: the wall clock
        return now - moved_at_ >= bound || static_cast<uint64_t>(cpu_ - cpu_start_) >= bound ||
               now - start_ >= bound * STRETCH_LIMIT;
    }

  private:
    int pid_;
    fs::path log_;
    uint64_t start_;    // steady ms when the wait began
    uint64_t moved_at_; // steady ms of the last sign of progress
    int64_t cpu_start_; // processor ms at the start; -1 when no process is watched
    int64_t cpu_;       // the most processor ms seen
    int64_t log_size_;  // the log's size when last looked at; -1 when absent
};

// Waits until done() holds or the bound is spent for every process watched (the wall clock
// alone when none is).
bool wait_on(const std::vector<std::pair<int, fs::path>>& watched, const std::function<bool()>& done, int bound_ms)
{
    std::vector<Progress> progress;
    for (const auto& [pid, log] : watched)
        progress.emplace_back(pid, log);
    if (progress.empty())
        progress.emplace_back(0, fs::path());
    while (!done()) {
        bool spent = true;
        for (Progress& p : progress)
            spent = p.spent(bound_ms) && spent; // each one looks at its process every time
        if (spent)
            return done();
        platform::sleep_ms(20);
    }
    return true;
}

bool wait_on(int pid, const fs::path& log, const std::function<bool()>& done, int bound_ms)
{
    return wait_on({{pid, log}}, done, bound_ms);
}

} // namespace

bool wait_for(const std::function<bool()>& done, int bound_ms)
{
    // Which client the condition is about is not known here: the wait lasts while any of them
    // still has its bound, so the one it is about has had all of its own.
    return wait_on(s_clients, done, bound_ms);
}

platform::WaitResult wait_exit(int pid, const fs::path& log, int bound_ms)
{
    platform::WaitResult result;
    result.status = platform::WaitStatus::TimedOut;
    wait_on(
        pid, log,
        [&] {
            result = platform::wait_process(pid, 0);
            return result.status != platform::WaitStatus::TimedOut;
        },
        bound_ms);
    return result;
}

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

std::vector<std::string> missing_assets(const std::string& log)
{
    static const char* const SIGNS[] = {
        "not found",          "not in ZOTH",   "spawn_str_path FAIL",   "ItemIcons: MISS",
        "has empty resource", "not in ItemDb", "failed to load texture"};
    std::vector<std::string> out;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(start, end - start);
        for (const char* sign : SIGNS)
            if (line.find(sign) != std::string::npos) {
                out.push_back(line);
                break;
            }
        start = end + 1;
    }
    return out;
}

// ---- the local server ----------------------------------------------------------------------

ServerThread::ServerThread()
    : server_([this](const std::string& line) {
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back(line);
      })
{
    std::string error;
    started_ = server_.start(0, &error);
}

void ServerThread::run()
{
    if (started_ && !thread_.joinable())
        thread_ = std::thread([this] {
            while (!stop_) {
                std::lock_guard<std::mutex> lock(step_mutex_);
                server_.step(5);
            }
        });
}

ServerThread::~ServerThread()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::vector<std::string> ServerThread::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

bool ServerThread::has(const std::string& start) const { return index_of(start) >= 0; }

long ServerThread::index_of(const std::string& start) const
{
    const std::vector<std::string> got = lines();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].rfind(start, 0) == 0)
            return static_cast<long>(i);
    return -1;
}

std::string ServerThread::all() const
{
    std::string out;
    for (const std::string& l : lines())
        out += l + "\n";
    return out;
}

void ServerThread::with_server(const std::function<void(LocalServer&)>& f)
{
    std::lock_guard<std::mutex> lock(step_mutex_);
    f(server_);
}

// ---- the install folder --------------------------------------------------------------------

Install::Install(uint16_t port) : folder(dir.path())
{
    fs::copy_file(client_program(), dir / "Quenmar");
    test_support::copy_sample_world(dir.path());
    std::ofstream(dir / "settings.ini") << "server_url=127.0.0.1:" << port << "\napi_base_url=http://127.0.0.1:9/\n";
}

Install::Install(std::filesystem::path existing) : folder(std::move(existing)) {}

Install::~Install()
{
    const char* census = std::getenv("QUENMAR_PACKET_CENSUS");
    if (!census || !*census)
        return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "?";
    const std::string text = log();
    const std::string mark = "[KeshNet] first handled ";
    std::string lines;
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
        lines += text.substr(at + mark.size(), 6) + " " + name + "\n";
    // One write in append mode: flows running side by side do not cut each other's lines.
    const int out = ::open(census, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(out, lines.data(), lines.size());
        ::close(out);
    }
}

void Install::add_settings(const std::string& lines) { std::ofstream(folder / "settings.ini", std::ios::app) << lines; }

void Install::add_fonts()
{
    fs::create_directories(folder / "assets");
    fs::copy(client_program().parent_path() / "assets" / "fonts", folder / "assets" / "fonts",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

fs::path client_program() { return QUENMAR_CLIENT; }

fs::path updater_program() { return QUENMAR_UPDATER; }

std::string Install::log() const
{
    return fs::exists(folder / "keshClient.log") ? test_support::read_file(folder / "keshClient.log") : "";
}

bool Install::logged(const std::string& text) const { return log().find(text) != std::string::npos; }

// ---- the display ---------------------------------------------------------------------------

namespace {

// The pid in a display's lock file: the X server that holds the display.
long lock_holder(const std::string& lock)
{
    std::ifstream in(lock);
    long pid = -1;
    in >> pid;
    return in ? pid : -1;
}

} // namespace

OwnDisplay::OwnDisplay()
{
    if (!have("Xvfb"))
        return;
    // Flows start side by side: two may try one number at once. The X server that wins writes
    // its pid into the lock file; the other ends, and its flow tries the next number.
    for (int n = 300 + static_cast<int>(platform::current_pid() % 200), tries = 0; tries < 200; ++tries, ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (fs::exists(socket) || fs::exists(lock))
            continue;
        const platform::SpawnResult x = platform::spawn_process(
            "/usr/bin/Xvfb",
            // -r: no key auto-repeat. On a loaded machine xdotool's release of a typed key can come
            // late enough for the server to repeat it ("tester" arrived as "testeeer").
            {"Xvfb", ":" + std::to_string(n), "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-noreset", "-r"},
            "/");
        if (!x.ok)
            return;
        bool ended = false;
        // Bounded by the X server's own progress: a loaded machine may start it slowly.
        const bool ours = wait_on(
            x.pid, {},
            [&] {
                if (lock_holder(lock) == x.pid)
                    return fs::exists(socket);
                ended = platform::wait_process(x.pid, 0).status == platform::WaitStatus::Exited;
                return ended;
            },
            20000);
        if (ours && !ended) {
            pid_ = x.pid;
            name_ = ":" + std::to_string(n);
            old_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
            setenv("DISPLAY", name_.c_str(), 1);
            return;
        }
        if (!ended) {
            kill(x.pid, SIGTERM);
            platform::wait_process(x.pid, 10000);
        }
    }
}

OwnDisplay::~OwnDisplay()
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

// ---- the client ----------------------------------------------------------------------------

Client::Client(Install& install) : install_(install) {}

Client::~Client() { end(); }

void Client::end()
{
    if (pid_ <= 0)
        return;
    if (!child_) {
        const auto gone = [&] { return platform::wait_process(pid_, 0).status == platform::WaitStatus::Exited; };
        if (!gone()) {
            kill(pid_, SIGTERM);
            if (!wait_for(gone))
                kill(pid_, SIGKILL);
        }
    } else if (platform::wait_process(pid_, 0).status == platform::WaitStatus::TimedOut) {
        kill(pid_, SIGTERM);
        if (wait_exit(pid_, install_.folder / "keshClient.log").status == platform::WaitStatus::TimedOut) {
            kill(pid_, SIGKILL); // no handler runs: nothing of the client outlives this call
            platform::wait_process(pid_, -1);
        }
    }
    remove_client(pid_);
    pid_ = 0;
}

bool Client::wait_for(const std::function<bool()>& done, int bound_ms) const
{
    return pid_ > 0 ? wait_on(pid_, install_.folder / "keshClient.log", done, bound_ms) : e2e::wait_for(done, bound_ms);
}

bool Client::start(std::string* why)
{
    const std::string program = (install_.folder / "Quenmar").string();
    const platform::SpawnResult client = platform::spawn_process(program, {program}, install_.folder.string());
    if (!client.ok) {
        *why = client.error;
        return false;
    }
    child_ = true;
    return watch_(client.pid, why);
}

bool Client::attach(int pid, std::string* why)
{
    child_ = false;
    return watch_(pid, why);
}

bool Client::watch_(int pid, std::string* why)
{
    display_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    pid_ = pid;
    add_client(pid_, install_.folder / "keshClient.log");
    if (!wait_for([&] { return install_.logged("ImGui initialised\n"); })) {
        *why = "no \"ImGui initialised\":\n" + install_.log();
        return false;
    }
    const std::string found = xdotool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(pid_)});
    window_ = found.substr(0, found.find('\n')); // the first window found
    if (window_.empty()) {
        *why = "the client's window was not found";
        return false;
    }
    xdotool({"windowfocus", "--sync", window_});
    return true;
}

std::string Client::xdotool(const std::vector<std::string>& args) const
{
    // The environment of the test with DISPLAY naming the client's display.
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0)
            env_text.emplace_back(*e);
    env_text.push_back("DISPLAY=" + display_);
    std::vector<std::string> argv_text{"xdotool"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (std::string& t : texts)
            out.push_back(t.data());
        out.push_back(nullptr);
        return out;
    };
    std::vector<char*> argv = pointers(argv_text), envp = pointers(env_text);

    int out[2];
    if (pipe(out) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buf[256];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;)
            if (n > 0)
                text.append(buf, static_cast<size_t>(n));
            else if (errno != EINTR)
                break;
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    close(out[0]);
    return text;
}

void Client::click(int x, int y, int button)
{
    xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click", std::to_string(button)});
}

void Client::move(int x, int y) { xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)}); }

void Client::double_click(int x, int y)
{
    xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click", "--repeat", "2",
             "--delay", "60", "1"});
}

// The letters one after another with no delay: the client takes them in order at any frame rate.
void Client::type(const std::string& text) { xdotool({"type", "--delay", "0", "--window", window_, text}); }

void Client::key(const std::string& keysym) { xdotool({"key", "--window", window_, keysym}); }

namespace {

// The number of the frame in the last "[Frame] <n> drawn" line at or after `from` of a log; -1
// when none.
long long last_frame_number(const std::string& log, size_t from)
{
    const size_t at = log.rfind("[Frame] ");
    if (at == std::string::npos || at < from)
        return -1;
    char* end = nullptr;
    const long long n = std::strtoll(log.c_str() + at + 8, &end, 10);
    return std::strncmp(end, " drawn\n", 7) == 0 ? n : -1; // the whole line written
}

} // namespace

long long Client::frame_number()
{
    const size_t from = install_.log().size();
    long long drawn = -1;
    kill(pid_, SIGUSR1);
    return wait_for([&] { return (drawn = last_frame_number(install_.log(), from)) >= 0; }) ? drawn : -1;
}

bool Client::close_window() { return ask_window_to_close(display_, window_); }

bool Client::wait_frames(int n)
{
    long long first = -1;
    for (;;) {
        const long long drawn = frame_number();
        if (drawn < 0)
            return false;
        if (first < 0)
            first = drawn;
        if (drawn >= first + n - 1)
            return true;
    }
}

bool Client::frames(int n)
{
    for (int i = 0; i < n; ++i) {
        const size_t before = count(install_.log(), "[Screenshot] Saved ");
        key("F11");
        if (!wait_for([&] { return count(install_.log(), "[Screenshot] Saved ") > before; }))
            return false;
    }
    return true;
}

bool Client::frame_after(const std::function<bool()>& meanwhile)
{
    const size_t before = count(install_.log(), "[Screenshot] Saved ");
    kill(pid_, SIGSTOP);
    const bool sent = meanwhile();
    // The key waits in the display's queue and is read as the client goes on: at most one
    // frame begun before the stop ends first, so what came meanwhile is at most a frame old in
    // the picture.
    key("F11");
    kill(pid_, SIGCONT);
    return sent && wait_for([&] { return count(install_.log(), "[Screenshot] Saved ") > before; });
}

std::string Client::last_screenshot_path() const
{
    const std::string log = install_.log();
    const size_t at = log.rfind("[Screenshot] Saved ");
    if (at == std::string::npos)
        return "";
    return log.substr(at + 19, log.find('\n', at) - at - 19);
}

ImageData Client::last_screenshot() const
{
    std::ifstream in(last_screenshot_path(), std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return load_image(png);
}

bool Client::reach_login_screen(std::string* why)
{
    // A build without an update host makes no check, so nothing stands before the fields.
    if (!wait_for([&] { return install_.logged("[updater] no update host configured: update check skipped\n"); })) {
        *why = "the update check was not skipped:\n" + install_.log();
        return false;
    }
    if (!wait_frames(1)) {
        *why = "no frame of the login screen:\n" + install_.log();
        return false;
    }
    if (install_.logged("[updater] update popup shown")) {
        *why = "an update popup stands before the login fields:\n" + install_.log();
        return false;
    }
    return true;
}

bool Client::log_in(const std::string& user, const std::string& password, std::string* why)
{
    // The GUI reads the mouse once a frame, so each step waits for a frame of the client.
    // The login window at 1280 x 720: the fields left of their labels.
    if (!wait_frames(1))
        return *why = "no frame:\n" + install_.log(), false;
    // Each field's text selected first, so what a field still holds is replaced.
    for (const auto& [y, text] : {std::pair{452, &user}, {484, &password}}) {
        click(590, y);
        wait_frames(2);
        key("ctrl+a");
        type(*text);
        wait_frames(1);
    }
    key("Return");
    return true;
}

bool Client::choose_character(const std::function<bool()>& selected, std::string* why)
{
    const auto listed = [&] {
        const std::string log = install_.log();
        const size_t last = log.rfind("0x0066 select slot");
        return log.find("[CharSel] building preview for '", last == std::string::npos ? 0 : last) != std::string::npos;
    };
    if (!wait_for(listed)) {
        *why = "character select showed no character:\n" + install_.log();
        return false;
    }
    key("Return");
    if (!wait_for(selected)) {
        *why = "Enter on character select selected no character:\n" + install_.log();
        return false;
    }
    return true;
}

bool Client::enter_map(ServerThread& server, std::string* why)
{
    return enter_map([&](const std::string& start) { return server.has(start); }, [&] { return server.all(); }, why);
}

bool Client::enter_map(const std::function<bool(const std::string&)>& has, const std::function<std::string()>& all,
                       std::string* why)
{
    if (!wait_for([&] { return has("0x0065 char server entry"); })) {
        *why = "no character server entry:\n" + all() + install_.log();
        return false;
    }
    if (!choose_character([&] { return has("0x0066 select"); }, why)) {
        *why += all();
        return false;
    }
    if (!wait_for([&] { return install_.logged("Map loaded: ") && has("0x007D map loaded"); })) {
        *why = "the map did not load:\n" + all() + install_.log();
        return false;
    }
    return true;
}

Flow::Flow() : install(server.port()), client(install) { isolate_network(); }

void Flow::SetUp()
{
    if (!have("xdotool"))
        GTEST_SKIP() << "needs xdotool and Xvfb (scripts/setup.sh installs them)";
}

void Flow::TearDown()
{
    client.end();
    const std::string log = install.log();
    EXPECT_EQ(log.find("[crash] caught "), std::string::npos) << "the client crashed:\n" << log;
    std::string missing;
    for (const std::string& line : missing_assets(log))
        missing += line + "\n";
    EXPECT_EQ(missing, "") << "the client asked for assets the data does not hold";
}

bool Flow::start()
{
    if (!display.ready())
        why = "no virtual display could be started";
    else if (!server.started())
        why = "the local server did not start";
    else {
        server.run();
        return client.start(&why);
    }
    return false;
}

bool Flow::start_on_map()
{
    return start() && client.reach_login_screen(&why) && client.log_in("tester", "secret", &why) &&
           client.enter_map(server, &why);
}

bool sample_map_on_screen(int player_x, int player_y, int x, int y, int width, int height, float& sx, float& sy)
{
    return cell_screen_point(camera_over(player_x, player_y, width, height), x, y, width, height, sx, sy);
}

int Client::wait_end()
{
    if (pid_ <= 0 || !child_)
        return -1;
    const platform::WaitResult end = wait_exit(pid_, install_.folder / "keshClient.log");
    if (end.status != platform::WaitStatus::Exited)
        return -1;
    remove_client(pid_);
    pid_ = 0;
    return end.exit_code;
}

int Client::quit()
{
    if (!child_) {
        // A script's background job ignores SIGINT; SDL turns SIGTERM into the same quit event.
        // Its parent reaps it: it has ended once it is gone from the process table, or left
        // there as a zombie for a parent that does not reap.
        kill(pid_, SIGTERM);
        if (!wait_for([&] { return platform::wait_process(pid_, 0).status == platform::WaitStatus::Exited; }))
            return -1;
        remove_client(pid_);
        pid_ = 0;
        return 0;
    }
    kill(pid_, SIGINT);
    const platform::WaitResult end = wait_exit(pid_, install_.folder / "keshClient.log");
    if (end.status != platform::WaitStatus::Exited)
        return -1;
    remove_client(pid_);
    pid_ = 0;
    return end.exit_code;
}

} // namespace e2e
