// A newcomer's first runs: scripts/run.sh from a fresh copy of the checkout, twice, on a
// display of the test's own. The first run builds the client, writes the sample world and
// starts the local server; the second finds the sample world and starts the server again.
// Each time the login screen comes up with nothing before its fields (no update popup, no
// outdated-data warning, no sound library chatter on the terminal), the client reads its
// patch notes from the local server's web API stand-in, the character reaches the map, and
// the server ends with the client: after a quit, and after the client is killed.
//
// run.sh makes its own release build, so this runs in the release test pass only, where the
// compiler cache already holds that build's objects.
#include "e2e_support.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace e2e;
namespace fs = std::filesystem;

std::string read(const fs::path& path) { return fs::exists(path) ? test_support::read_file(path) : ""; }

// The lines of a server log that start with start.
bool has_line(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0 || text.find("\n" + start) != std::string::npos;
}

class RunScript : public ::testing::Test {
  protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "scripts/run.sh makes a release build: the release test pass runs this check";
#endif
        for (const char* tool : {"xdotool", "Xvfb", "git", "sha256sum", "pgrep"})
            if (!have(tool))
                GTEST_SKIP() << "needs " << tool;
        // The checkout as a fresh clone has it: every file git knows of, none of the builds.
        const std::string copy = "cd '" QUENMAR_SOURCE_DIR "' && git ls-files -z -co --exclude-standard | "
                                 "while IFS= read -r -d '' f; do [ -e \"$f\" ] && printf '%s\\0' \"$f\"; done | "
                                 "xargs -0 cp --parents -t '" +
                                 checkout.path().string() + "'";
        const platform::SpawnResult cp = platform::spawn_process("/bin/bash", {"bash", "-c", copy}, "/");
        ASSERT_TRUE(cp.ok) << cp.error;
        ASSERT_EQ(platform::wait_process(cp.pid, BOUND_MS).exit_code, 0);
        ASSERT_TRUE(fs::exists(checkout / "scripts/run.sh"));
        isolate_network();
    }

    fs::path data() const { return checkout / "build/release/src"; }
    std::string server_log() const { return read(data() / "local-server.log"); }
    // The port in the server log's line that starts so; 0 when there is none.
    uint16_t logged_port(const std::string& start) const
    {
        const std::string log = "\n" + server_log();
        const size_t at = log.find("\n" + start);
        return at == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(log.c_str() + at + 1 + start.size()));
    }

    // Starts scripts/run.sh; its terminal output goes to run-<n>.out beside the checkout.
    bool start_run(int n, std::string* why)
    {
        output = checkout / ("run-" + std::to_string(n) + ".out");
        // Port 0: the server takes free ports of its own choosing and reports them.
        const std::string command = "cd '" + checkout.path().string() +
                                    "' && QUENMAR_LOCAL_PORT=0 exec bash scripts/run.sh > '" + output.string() +
                                    "' 2>&1";
        const platform::SpawnResult run = platform::spawn_process("/bin/bash", {"bash", "-c", command}, "/");
        if (!run.ok)
            return *why = run.error, false;
        script = run.pid;
        // The build comes first; a fresh copy builds everything (from the compiler cache).
        wait_for(
            [&] {
                client_pid = std::atoi(run_capture("pgrep -P " + std::to_string(script) + " -x Quenmar").c_str());
                return client_pid > 0 || platform::wait_process(script, 0).status == platform::WaitStatus::Exited;
            },
            1500000);
        if (client_pid <= 0)
            return *why = "no client started:\n" + read(output), false;
        port = logged_port("listening on 127.0.0.1:");
        web_port = logged_port("web API on http://127.0.0.1:");
        if (port == 0 || web_port == 0 || port == web_port)
            return *why = "the server reported no ports of its own:\n" + server_log(), false;
        return true;
    }

    static std::string run_capture(const std::string& command) { return run(command + " 2>/dev/null | head -1"); }

    // The script ends (it ends with its client) and the server is gone with it.
    void expect_run_ended(int* status)
    {
        const platform::WaitResult end = platform::wait_process(script, BOUND_MS);
        ASSERT_EQ(end.status, platform::WaitStatus::Exited) << read(output);
        *status = end.exit_code;
        // The run's server, by the script's process id on its command line; "[q]" so the
        // pattern does not match the command line of the shell that runs pgrep.
        EXPECT_TRUE(wait_for([&] {
            return run_capture("pgrep -f '[q]uenmar-local-server 0 " + std::to_string(script) + " '").empty();
        })) << "the local server outlived the run";
    }

    // The login screen as the newcomer meets it, then the character on the map.
    void play(Client& client, Install& install)
    {
        std::string why;
        ASSERT_TRUE(client.attach(client_pid, &why)) << why;
        ASSERT_TRUE(client.reach_login_screen(&why)) << why;
        const std::string log = install.log();
        EXPECT_NE(log.find("vyn.tbx loaded: "), std::string::npos) << "the sample pack opens:\n" << log;
        EXPECT_EQ(log.find("vyn.tbx not loaded"), std::string::npos) << log;
        // The settings name the stand-in; the build names no web API of its own.
        const std::string web = "http://127.0.0.1:" + std::to_string(web_port);
        EXPECT_TRUE(wait_for([&] { return install.logged("[whats-new] loaded "); })) << install.log();
        EXPECT_NE(install.log().find("[whats-new] fetching " + web + "/news.json\n"), std::string::npos)
            << install.log();
        EXPECT_TRUE(has_line(server_log(), "web GET /news.json 200")) << server_log();
        const std::string terminal = read(output);
        EXPECT_EQ(terminal.find("ALSA"), std::string::npos) << terminal;
        ASSERT_TRUE(client.log_in("newcomer", "secret", &why)) << why;
        ASSERT_TRUE(client.enter_map([&](const std::string& start) { return has_line(server_log(), start); },
                                     [&] { return server_log(); }, &why))
            << why;
    }

    test_support::TempDir checkout;
    uint16_t port = 0;     // the run's local server, as it reported it
    uint16_t web_port = 0; // its web API
    fs::path output;
    int script = 0;
    int client_pid = 0;
};

TEST_F(RunScript, TwiceFromAFreshCheckoutEachRunReachesTheMapWithItsOwnServer)
{
    OwnDisplay display;
    ASSERT_TRUE(display.ready());
    std::string why;

    // The first run: build, sample world, server, client.
    ASSERT_TRUE(start_run(1, &why)) << why;
    ASSERT_TRUE(fs::exists(data() / "sample-world.sha256")) << read(output);
    {
        Install install(data());
        Client client(install);
        ASSERT_NO_FATAL_FAILURE(play(client, install));
        EXPECT_EQ(client.quit(), 0) << install.log();
    }
    int status = -1;
    ASSERT_NO_FATAL_FAILURE(expect_run_ended(&status));
    EXPECT_EQ(status, 0) << read(output);

    // The second run finds the sample world there and starts the server again; the client is
    // killed this time, and the server still ends with it.
    fs::remove(data() / "local-server.log");
    fs::remove(data() / "keshClient.log");
    ASSERT_TRUE(start_run(2, &why)) << why;
    EXPECT_NE(read(output).find("local server on 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << read(output);
    {
        Install install(data());
        Client client(install);
        ASSERT_NO_FATAL_FAILURE(play(client, install));
        kill(client_pid, SIGKILL);
    }
    ASSERT_NO_FATAL_FAILURE(expect_run_ended(&status));
    EXPECT_NE(status, 0);
}

} // namespace
