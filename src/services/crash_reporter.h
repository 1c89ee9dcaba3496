#pragma once

// Crash and runtime-error reports. After install, a fatal signal or a call of the
// terminate handler writes a dump file into our private temp folder and hands the
// report to a fresh copy of the program (a crashed process must not run HTTP or take
// locks): it uploads the report text, the dump and the tail of the log to the crash
// webhook and tells the player what happened. Only the first crash of a process
// reports. report_error sends a runtime-error report (text and log tail) from the
// calling thread, at most one per 30 seconds.

#include "services/deployment.h"

#include <cstdint>
#include <string>

namespace crash_reporter {

// ---- settings --------------------------------------------------------------------

// The built-in webhook: the default of the crash webhook setting. Never logged. Its
// address carries the secret token, so it never sits in the sources: a build that has one
// names it (cmake -DQUENMAR_CRASH_WEBHOOK_URL=...). Without it uploads are off.
inline constexpr const char* DEFAULT_WEBHOOK_URL = deployment::CRASH_WEBHOOK_URL;

// Environment entry through which a crashed process hands its report to the fresh copy.
inline constexpr const char* JOB_ENV = "QUENMAR_CRASH_REPORT";

// ---- public functions ----------------------------------------------------------

// Stores the webhook (empty: no uploads), the version text and the log path, hooks the
// fatal signals and the terminate handler. Once, early, on the main thread.
void install(const std::string& webhook_url, const std::string& version, const std::string& log_path);

// Replaces the webhook once the settings are loaded (main thread, at start-up); a change is
// logged as enabled or disabled, never with its address.
void set_webhook_url(const std::string& webhook_url);

// Sends a runtime-error report for the message, blocking until the upload ends;
// dropped when the previous report was sent 29 seconds ago or less (the first report
// of a run is always sent). Never throws.
void report_error(const std::string& message);

// ---- parts, for tests ------------------------------------------------------------

// Forgets the last runtime-error report, so the next report_error goes whatever came
// before (a test that runs more than once in one process starts from a fresh run).
void reset_report_throttle();

enum class UploadOutcome {
    Sent,     // the webhook accepted the report (2xx)
    Failed,   // the transfer failed or the webhook answered with an error status
    NotTried, // no webhook configured
};

// The text shown to the player after a crash, worded by what really happened.
std::string crash_message(UploadOutcome outcome, bool dump_written, const std::string& dump_path);

// The last limit bytes of a file, starting at a whole line when the file was longer.
// Empty when it cannot be read.
std::string tail_file(const std::string& path, uint64_t limit);

// UTC time texts: "2024-05-01T12:30:00Z", or "20240501-123000" when compact.
std::string format_utc(int64_t unix_seconds, bool compact);

// The runtime-error throttle: a report passes when none has been sent yet or the last
// one was sent 30 or more seconds before now.
struct ReportThrottle {
    bool sent_before = false;     // a report has passed
    int64_t last_report_time = 0; // when it passed (seconds of the monotonic clock)

    // True when a report may go now (and remembers it); else *since tells how long ago
    // the last one went.
    bool allow(int64_t now_s, int64_t* since);
};

// What a crashed process hands to the fresh copy that reports for it.
struct CrashJob {
    std::string webhook_url;
    std::string version;
    std::string log_path;
    std::string ca_file;
    std::string dump_path;
    bool dump_written = false;
    std::string time_text; // the report's time
    std::string code_line; // the report's code line, without its line feed
};

// Reads a job from the environment value; false when it is not one.
bool decode_crash_job(const std::string& text, CrashJob* job);

// Does the reporting for a crashed process: upload, log lines, message. The fresh copy
// runs this before main when it finds JOB_ENV in its environment, then ends.
void run_crash_job(const CrashJob& job);

} // namespace crash_reporter
