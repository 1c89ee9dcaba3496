/*
 * Starts programs, waits for them to end, tests whether a file can be opened for writing, and
 * turns a signal into a flag the program can poll. A process id returned by spawn_process can be
 * handed to wait_process, which reaps it if it is our child and otherwise polls for its existence.
 * Status requests go through one atomic flag: the handler installed by watch_status_requests sets
 * it and take_status_request clears it.
 */
#include "platform/process.h"

#include "platform/time.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

int current_pid() { return static_cast<int>(getpid()); }

SpawnResult spawn_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& working_dir, bool detached)
{
    SpawnResult result;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // The pointers borrow the strings in args, so args must stay unchanged until posix_spawn
    // returns; the const_cast only satisfies the char* signature.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (!working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    if (detached)
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so the text comes from rc and not from errno.
    if (rc != 0) {
        result.error = program + ": " + std::strerror(rc);
        return result;
    }
    result.ok = true;
    result.pid = static_cast<int>(pid);
    return result;
}

namespace {

// A process that has ended but not been reaped by its parent is gone for us.
bool is_zombie(int pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A process that vanished before this open is not reported here; the next kill probe in
    // wait_process finds it gone.
    if (fd < 0)
        return false;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return false;
    buf[n] = 0;
    const char* paren = std::strrchr(buf, ')'); // the name may hold spaces and brackets
    // In "1234 (a) b) Z 1" the last bracket ends the name, so the state letter is two characters
    // after it.
    return paren && paren[1] == ' ' && paren[2] == 'Z';
}

} // namespace

WaitResult wait_process(int pid, int timeout_ms)
{
    WaitResult result;
    // Zero and negative ids address process groups in waitpid and kill, so they are refused as
    // Failed.
    if (pid <= 0)
        return result;
    const uint64_t start = steady_ms();
    bool own_child = true;
    for (;;) {
        if (own_child) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                result.status = WaitStatus::Exited;
                if (WIFEXITED(status))
                    result.exit_code = WEXITSTATUS(status);
                return result;
            }
            // ECHILD means the id is not a child we can reap; from then on the loop only polls.
            if (r < 0 && errno == ECHILD)
                own_child = false;
        }
        if (!own_child) {
            // Signal 0 delivers nothing and only tests whether the id exists and may be signalled.
            if (kill(pid, 0) != 0) {
                result.status = errno == EPERM ? WaitStatus::Failed : WaitStatus::Exited;
                return result;
            }
            if (is_zombie(pid)) {
                result.status = WaitStatus::Exited;
                return result;
            }
        }
        // Tested after the probes, so a timeout of 0 still checks the process once.
        if (timeout_ms >= 0 && steady_ms() - start >= static_cast<uint64_t>(timeout_ms)) {
            result.status = WaitStatus::TimedOut;
            return result;
        }
        sleep_ms(10);
    }
}

bool try_exclusive_open(const std::string& path)
{
    // Without O_CREAT or O_TRUNC, the probe neither makes the file nor changes its contents.
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    close(fd);
    return true;
}

namespace {

// Set by the signal handler, taken by the program: a lock-free atomic is safe in a handler.
std::atomic<bool> s_status_request{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_status_request(int) { s_status_request.store(true); }

} // namespace

void watch_status_requests()
{
    struct sigaction sa {};
    sa.sa_handler = on_status_request;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART; // calls under way go on
    sigaction(SIGUSR1, &sa, nullptr);
}

// Reading and clearing in one step loses no request that arrives in between; several signals since
// the last call count as one.
bool take_status_request() { return s_status_request.exchange(false); }

} // namespace platform
