/*
 * Runs real WebSocket servers as child processes for tests and makes the certificates they serve.
 * WsGateway and WsPeer each own a SupervisedProcess, which starts a shell watcher that in turn
 * starts the server. A file named "running" in the process's folder ties them together: the
 * watcher keeps the server alive while that file exists, and stop() removes it. Both starters then
 * poll until the server is ready, the gateway by connecting to its port, the peer by looking for
 * the port file it is told to write. Failures come back as text that includes the child's output
 * where there is some.
 */
#include "support/ws_gateway.h"

#include "platform/net_socket.h"
#include "platform/process.h"
#include "platform/time.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace test_support {

// ---------------------------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------------------------

namespace {

// The watcher: starts the child in a session of its own with its output in a file, then ends
// the child's whole process group once the stop flag is removed, the test program is gone or the
// child ended. Arguments: stop flag, test program's pid, output file, child argv...
const char* const WATCHER_SCRIPT =
    "stop=\"$1\"; parent=\"$2\"; out=\"$3\"; shift 3\n"
    "setsid \"$@\" >\"$out\" 2>&1 </dev/null &\n"
    "child=$!\n"
    "while [ -e \"$stop\" ] && kill -0 \"$parent\" 2>/dev/null && kill -0 \"$child\" 2>/dev/null; do\n"
    "  sleep 0.05\n"
    "done\n"
    // From here on the watcher holds none of the test program's output: a runner that reads it
    // to its end is not kept waiting by a child that is slow to go.
    "exec >/dev/null 2>&1\n"
    "kill -TERM -\"$child\" || kill -TERM \"$child\"\n"
    // A server still busy with a connection can outlast its TERM: 10 s later it is killed.
    "(sleep 10; kill -KILL -\"$child\" || kill -KILL \"$child\") </dev/null &\n"
    "killer=$!\n"
    "wait \"$child\"\n"
    "kill \"$killer\"\n";

const char* const WEBSOCKIFY = "/usr/bin/websockify";
const char* const PYTHON = "/usr/bin/python3";
const int START_TIMEOUT_MS = 30000; // generous: python start-up on a loaded machine

// Hands argv to the shell as positional parameters, so no argument needs quoting; "run" only fills
// $0. Needs at least two elements, because the error text names argv[1], the openssl subcommand.
// The log is overwritten on each call, so an error shows the output of the failed step alone.
bool run_quiet(const std::vector<std::string>& argv, const std::string& dir, std::string* error)
{
    // openssl prints progress; keep it out of the test output unless it fails.
    std::vector<std::string> args = {"/bin/sh", "-c", "\"$@\" >openssl.log 2>&1", "run"};
    args.insert(args.end(), argv.begin(), argv.end());
    platform::SpawnResult r = platform::spawn_process("/bin/sh", args, dir);
    if (!r.ok) {
        *error = r.error;
        return false;
    }
    platform::WaitResult w = platform::wait_process(r.pid, 60000);
    if (w.status != platform::WaitStatus::Exited || w.exit_code != 0) {
        *error = argv[1] + " failed: " + read_file(std::filesystem::path(dir) / "openssl.log");
        return false;
    }
    return true;
}

// A port that was free a moment ago (the listener is closed again before it is returned).
uint16_t free_port()
{
    // Port 0 doubles as the failure value, which launch() checks for.
    uint16_t port = 0;
    std::string err;
    platform::SocketHandle s = platform::tcp_listen_loopback(0, &port, &err);
    if (s == platform::INVALID_SOCKET_HANDLE)
        return 0;
    platform::tcp_close(s);
    return port;
}

// Whether something accepts connections on 127.0.0.1:port right now.
bool accepts_connections(uint16_t port)
{
    std::string err;
    platform::SocketHandle s = platform::tcp_connect("127.0.0.1", port, &err);
    if (s == platform::INVALID_SOCKET_HANDLE)
        return false;
    // Having a handle does not yet mean being connected; only this check settles it. The probe
    // sends nothing and closes its socket either way.
    bool ok = platform::tcp_connect_check(s, 2000, &err) == platform::SocketWait::Ready;
    platform::tcp_close(s);
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Certificates
// ---------------------------------------------------------------------------------------------

bool make_test_certificate(const std::string& dir, const std::string& san, TestCertificate* out, std::string* error)
{
    namespace fs = std::filesystem;
    const fs::path d(dir);
    // Written before the commands run, because the signing step reads it through -extfile. san
    // goes in unchanged, so it must already be in openssl's syntax.
    write_file(d / "server.ext", "subjectAltName=" + san +
                                     "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                     "extendedKeyUsage=serverAuth\n");
    // The order matters, as each step uses files left by earlier ones: the self-signed CA first,
    // then the server's key and signing request, then the CA's signature on that request. The
    // names are relative because run_quiet starts the commands in dir.
    const std::vector<std::vector<std::string>> steps = {
        {"openssl",
         "req",
         "-x509",
         "-newkey",
         "ec",
         "-pkeyopt",
         "ec_paramgen_curve:prime256v1",
         "-nodes",
         "-keyout",
         "ca.key",
         "-out",
         "ca.pem",
         "-days",
         "2",
         "-subj",
         "/CN=Quenmar Test CA",
         "-addext",
         "basicConstraints=critical,CA:TRUE",
         "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"},
        {"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         "server.key", "-out", "server.csr", "-subj", "/CN=quenmar-test-server"},
        {"openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
         "server.pem", "-days", "2", "-extfile", "server.ext"},
    };
    for (const auto& step : steps) {
        std::vector<std::string> argv = step;
        argv[0] = "/usr/bin/openssl";
        if (!run_quiet(argv, dir, error))
            return false;
    }
    // Filled in only after the last step, so a failure leaves *out as it was.
    out->ca_file = (d / "ca.pem").string();
    out->cert_file = (d / "server.pem").string();
    out->key_file = (d / "server.key").string();
    return true;
}

const TestCertificate& test_certificate()
{
    // The folder is static as well, so the certificate files stay in place for later callers until
    // the program exits. A recorded failure text keeps later calls from running openssl again.
    static TempDir dir;
    static TestCertificate cert;
    static bool made = false;
    static std::string failure;
    if (!made && failure.empty()) {
        if (make_test_certificate(dir.path().string(), "DNS:localhost,IP:127.0.0.1", &cert, &failure))
            made = true;
        else
            cert = TestCertificate();
    }
    // Reported on each call, so every test that asks for the missing certificate is marked as
    // failed, not just the first one. The test carries on with empty file names, which
    // WsGateway::start() looks for.
    if (!made)
        ADD_FAILURE() << "cannot make the test certificate: " << failure;
    return cert;
}

// ---------------------------------------------------------------------------------------------
// SupervisedProcess
// ---------------------------------------------------------------------------------------------

SupervisedProcess::SupervisedProcess() : dir_(std::make_unique<TempDir>()) {}

// Stopping in the destructor body comes before the members are destroyed, so the folder with the
// stop flag and the log is still there while the child shuts down.
SupervisedProcess::~SupervisedProcess() { stop(); }

// Success means only that the watcher shell was started. A program that cannot run shows up later,
// as running() turning false with the reason in output().
bool SupervisedProcess::start(const std::vector<std::string>& argv, std::string* error)
{
    stop();
    // The flag has to exist before the watcher starts, since its loop ends as soon as the file is
    // missing.
    write_file(*dir_ / "running", "");
    // After the script, "watcher" fills $0 and the next three values become $1 to $3. The script
    // shifts those away, so what is left in "$@" is the child's command line.
    std::vector<std::string> args = {"/bin/sh",
                                     "-c",
                                     WATCHER_SCRIPT,
                                     "watcher",
                                     (*dir_ / "running").string(),
                                     std::to_string(platform::current_pid()),
                                     (*dir_ / "output.log").string()};
    args.insert(args.end(), argv.begin(), argv.end());
    platform::SpawnResult r = platform::spawn_process("/bin/sh", args, dir_->path().string());
    if (!r.ok) {
        *error = r.error;
        return false;
    }
    watcher_pid_ = r.pid;
    return true;
}

bool SupervisedProcess::running() const
{
    // A wait with no time to spare acts as a poll: TimedOut means that the watcher is still there.
    // The watcher waits for the child before it ends, so this stays true while the child is
    // shutting down.
    return watcher_pid_ > 0 && platform::wait_process(watcher_pid_, 0).status == platform::WaitStatus::TimedOut;
}

// Does nothing when no watcher is recorded, so repeated calls are fine. Removing the flag makes
// the watcher send TERM, and KILL 10 s later if needed; the wait below is long enough to cover
// that delay.
void SupervisedProcess::stop()
{
    if (watcher_pid_ <= 0)
        return;
    std::error_code ec;
    std::filesystem::remove(*dir_ / "running", ec);
    if (platform::wait_process(watcher_pid_, 20000).status != platform::WaitStatus::Exited)
        ADD_FAILURE() << "a test child process did not stop";
    // Cleared even after a failed wait, so the destructor does not wait and report a second time.
    watcher_pid_ = 0;
}

// Reads the log afresh on each call, so it works while the child is still writing and also after
// stop(). Without a log the result is empty.
std::string SupervisedProcess::output() const
{
    std::ifstream in(*dir_ / "output.log", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---------------------------------------------------------------------------------------------
// WsGateway
// ---------------------------------------------------------------------------------------------

WsGateway::~WsGateway() { stop(); }

std::string WsGateway::start(uint16_t target_port, bool use_tls)
{
    if (!use_tls)
        return launch(target_port, nullptr);
    const TestCertificate& cert = test_certificate();
    if (cert.ca_file.empty()) {
        error_ = "no test certificate";
        return std::string();
    }
    return launch(target_port, &cert);
}

std::string WsGateway::start_with_certificate(uint16_t target_port, const TestCertificate& cert)
{
    return launch(target_port, &cert);
}

// Only a gateway that was started but never accepted a connection leads to another attempt; having
// no free port or failing to start the watcher ends the call at once.
std::string WsGateway::launch(uint16_t target_port, const TestCertificate* cert)
{
    stop();
    error_.clear();
    // The port is picked free and handed over; should another process take it in between,
    // websockify exits and the next try takes another port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        uint16_t port = free_port();
        if (port == 0) {
            error_ = "no free port";
            return std::string();
        }
        std::vector<std::string> argv = {WEBSOCKIFY, "-v"};
        if (cert) {
            argv.push_back("--cert=" + cert->cert_file);
            argv.push_back("--key=" + cert->key_file);
            argv.push_back("--ssl-only");
        }
        argv.push_back("127.0.0.1:" + std::to_string(port));
        argv.push_back("127.0.0.1:" + std::to_string(target_port));
        if (!process_.start(argv, &error_))
            return std::string();
        const uint64_t start = platform::steady_ms();
        // Checking running() as well ends the wait early when websockify exits, for instance
        // because its port was taken, instead of using up the whole timeout.
        while (process_.running() && platform::steady_ms() - start < START_TIMEOUT_MS) {
            if (accepts_connections(port)) {
                port_ = port;
                ca_file_ = cert ? cert->ca_file : std::string();
                return (cert ? "wss://127.0.0.1:" : "ws://127.0.0.1:") + std::to_string(port);
            }
            platform::sleep_ms(20);
        }
        // Each failed attempt replaces this text, and a later success does not clear it, so
        // error() has meaning only when an empty string was returned.
        error_ = "websockify did not start listening: " + process_.output();
        process_.stop();
    }
    return std::string();
}

void WsGateway::stop()
{
    // Only the port is reset; ca_file() and log() keep describing the last run.
    process_.stop();
    port_ = 0;
}

// ---------------------------------------------------------------------------------------------
// WsPeer
// ---------------------------------------------------------------------------------------------

bool WsPeer::start()
{
    namespace fs = std::filesystem;
    const fs::path script = fs::path(QUENMAR_TEST_SUPPORT_DIR) / "ws_peer.py";
    const fs::path port_file = process_.dir() / "port";
    const fs::path events_file = process_.dir() / "events";
    if (!process_.start({PYTHON, script.string(), port_file.string(), events_file.string()}, &error_))
        return false;
    const uint64_t start = platform::steady_ms();
    while (process_.running() && platform::steady_ms() - start < START_TIMEOUT_MS) {
        std::error_code ec;
        // The file's appearance is the ready signal and its content is the port. The number must
        // be in it by then, because std::stoi throws on empty text.
        if (fs::exists(port_file, ec)) {
            port_ = static_cast<uint16_t>(std::stoi(read_file(port_file)));
            return true;
        }
        platform::sleep_ms(20);
    }
    error_ = "ws_peer.py did not start: " + process_.output();
    return false;
}

// path is appended unchanged, so it needs its leading slash. The port is 0 until start() has
// succeeded.
std::string WsPeer::url(const std::string& path) const { return "ws://127.0.0.1:" + std::to_string(port_) + path; }

// Reads the whole file again on each call and keeps no position. A last line without its newline
// is returned too, so it may be one the peer is still writing.
std::vector<std::string> WsPeer::events() const
{
    std::vector<std::string> lines;
    std::ifstream in(process_.dir() / "events");
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Lines noted before the call count as well. The events are checked before the clock, so a timeout
// of 0 still gets one look. timeout_ms must not be negative: the cast would turn -1 into a
// practically endless wait.
bool WsPeer::wait_for_event(const std::string& line, int timeout_ms) const
{
    const uint64_t start = platform::steady_ms();
    for (;;) {
        for (const std::string& e : events())
            if (e == line)
                return true;
        if (platform::steady_ms() - start >= static_cast<uint64_t>(timeout_ms))
            return false;
        platform::sleep_ms(10);
    }
}

} // namespace test_support
