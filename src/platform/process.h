#pragma once

#include <string>
#include <vector>

namespace platform {

int current_pid();

struct SpawnResult {
    bool ok = false;
    int pid = 0;       // valid when ok
    std::string error; // why the start failed, when not ok
};

// Starts program with exactly these arguments (argv[0] is the program path) in the
// given working folder; never through a shell. A detached child gets its own session
// so that it outlives the caller.
SpawnResult spawn_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& working_dir, bool detached = false);

enum class WaitStatus {
    Exited,   // the process is gone
    TimedOut, // still running when the time ran out
    Failed,   // the id cannot be waited for (no permission)
};

struct WaitResult {
    WaitStatus status = WaitStatus::Failed;
    int exit_code = -1; // for our own children that exited normally; -1 otherwise
};

// Waits until the process ends or timeout_ms passes (negative: no limit). Works for
// our own children (reaped) and for any other process id (polled).
WaitResult wait_process(int pid, int timeout_ms);

// The lock probe: true when the file can be opened for writing right now. A running
// program's executable cannot be (ETXTBSY), which is how a caller learns it still runs.
// A missing file counts as free.
bool try_exclusive_open(const std::string& path);

// Requests from outside the program to report how far it has come (on POSIX, the signal
// SIGUSR1, which would otherwise end it): watch_status_requests starts taking them (once, early
// in start-up), take_status_request says whether one came since its last call.
void watch_status_requests();
bool take_status_request();

} // namespace platform
