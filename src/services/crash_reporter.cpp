#include "services/crash_reporter.h"

#include "platform/crash_hooks.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "services/http.h"
#include "services/log.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

namespace crash_reporter {

// ---- state ---------------------------------------------------------------------
//
// Set once by install on the main thread before the client starts threads of its own,
// then only read (also from the crash handler, which only takes c_str()).

namespace {

std::string g_webhook_url;            // full webhook URL; empty: uploads off
std::string g_version;                // client version text
std::string g_log_path;               // the client log whose tail is attached; empty: none
std::atomic<int32_t> g_in_handler{0}; // entries into the crash handler; only ever grows

std::string s_log_abs;            // g_log_path made absolute, for the crash path
std::string s_dump_dir;           // private temp folder with a trailing "/"; empty: working folder
std::string s_job_prefix;         // "JOB_ENV=1<US>webhook<US>version<US>log<US>ca<US>"
bool s_in_child = false;          // this process is the fresh copy reporting for a crashed one
ReportThrottle s_report_throttle; // the last runtime-error report that went

constexpr uint64_t TAIL_LIMIT = 131072; // bytes of log sent with a report
constexpr long UPLOAD_TIMEOUT_S = 10;
constexpr char SEP = '\x1f';             // field separator of the crash job text
constexpr const char* JOB_VERSION = "1"; // first field of the crash job text

// Work buffers of the crash handler (static: a handler may not allocate).
platform::SafeText<4096 + 64> s_dump_path;
platform::SafeText<8192> s_line;
platform::SafeText<512> s_code_line;
platform::SafeText<20000> s_job;

// ---- internal helpers ------------------------------------------------------------

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t days, int64_t* y, int* m, int* d)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

// Async-signal-safe UTC formatting.
template <size_t N> void add_utc(platform::SafeText<N>& out, int64_t t, bool compact)
{
    int64_t days = t / 86400;
    int64_t secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        days -= 1;
    }
    int64_t y;
    int m, d;
    civil_from_days(days, &y, &m, &d);
    out.dec(y, 4).add(compact ? "" : "-").dec(m, 2).add(compact ? "" : "-").dec(d, 2);
    out.add(compact ? "-" : "T").dec(secs / 3600, 2).add(compact ? "" : ":").dec(secs / 60 % 60, 2);
    out.add(compact ? "" : ":").dec(secs % 60, 2).add(compact ? "" : "Z");
}

// A log line of the reporter: through the log, and in the fresh reporting copy (whose
// log is not open) also appended to the client's log file.
void report_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char buf[2048];
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    log_write("%s", buf);
    if (s_in_child)
        platform::append_to_file(g_log_path.c_str(), buf, std::strlen(buf));
}

// A field line: the label filled to nine characters, then the value in backticks.
std::string field(const char* label, const std::string& value)
{
    std::string line = label;
    line.resize(9, ' ');
    return line + "`" + value + "`\n";
}

std::string report_head(const char* headline, const std::string& version, const std::string& time_text)
{
    return std::string(headline) + "\n" + field("Version:", version.empty() ? "unknown" : version) +
           field("Time:", time_text) + field("OS:", platform::os_version_string());
}

// A job field must not hold the separator.
std::string job_field(const std::string& value)
{
    std::string out = value;
    for (char& c : out)
        if (c == SEP)
            c = '?';
    return out;
}

void build_job_prefix()
{
    s_job_prefix = std::string(JOB_ENV) + "=" + JOB_VERSION + SEP + job_field(g_webhook_url) + SEP +
                   job_field(g_version) + SEP + job_field(s_log_abs) + SEP + job_field(http::ca_file()) + SEP;
}

UploadOutcome upload_report(const std::string& url, const std::string& text, const std::string& dump_path,
                            const std::string& tail, const std::string& version)
{
    if (url.empty()) {
        report_log("[crash] webhook not configured — skipping upload\n");
        return UploadOutcome::NotTried;
    }
    nlohmann::json payload = {{"content", text}, {"username", "Quenmar Crash"}};
    // Bytes that are not UTF-8 (an error text in a legacy code page) become U+FFFD.
    const std::string json = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    std::vector<http::FormFile> files;
    if (!dump_path.empty())
        files.push_back({"files[0]", "crash-" + version + ".dmp", "application/octet-stream", "", dump_path});
    if (!tail.empty())
        files.push_back({"files[1]", "keshClient.log.tail", "text/plain", tail, ""});

    long status = 0;
    std::string error;
    const bool ok = http::post_multipart_sync(url, json, files, UPLOAD_TIMEOUT_S, &status, &error);
    report_log("[crash] webhook POST: ok=%d http=%ld err=%s\n", ok ? 1 : 0, status, error.c_str());
    return ok && status >= 200 && status < 300 ? UploadOutcome::Sent : UploadOutcome::Failed;
}

// ---- the crash path (async-signal-safe) ------------------------------------------------

void on_crash(const platform::CrashEvent& event)
{
    if (g_in_handler.fetch_add(1) > 0)
        return; // only the first crash of the process reports

    // Quenmar-crash-<time>.dmp; a second crash within the same second (an earlier run)
    // gets Quenmar-crash-<time>-2.dmp and so on, never overwriting a dump.
    const int64_t now = platform::unix_time_now();
    platform::DumpResult dump = platform::DumpResult::Exists;
    for (int n = 1; n <= 99 && dump == platform::DumpResult::Exists; ++n) {
        s_dump_path.clear();
        s_dump_path.add(s_dump_dir.c_str()).add("Quenmar-crash-");
        add_utc(s_dump_path, now, true);
        if (n > 1)
            s_dump_path.add("-").dec(n);
        s_dump_path.add(".dmp");
        dump = platform::write_crash_dump(s_dump_path.c_str(), event);
    }
    const bool dump_ok = dump == platform::DumpResult::Written;

    s_line.clear();
    s_line.add("[crash] caught ").add(platform::signal_name(event.signal)).add(" 0x").hex(event.exception_code, 8);
    s_line.add(" at 0x").hex(event.address, 16, true).add(" — dump ").add(s_dump_path.c_str());
    s_line.add(dump_ok ? " (ok)\n" : " (failed)\n");
    platform::write_stderr(s_line.c_str(), s_line.size());
    platform::append_to_file(s_log_abs.c_str(), s_line.c_str(), s_line.size());

    s_code_line.clear();
    s_code_line.add("Code:    `").add(platform::exception_code_name(event.exception_code)).add("` (0x");
    s_code_line.hex(event.exception_code, 8).add(") at `0x").hex(event.address, 16, true).add("`");

    const char sep[2] = {SEP, 0};
    s_job.clear();
    s_job.add(s_job_prefix.c_str()).add(s_dump_path.c_str()).add(sep).add(dump_ok ? "1" : "0").add(sep);
    add_utc(s_job, now, false);
    s_job.add(sep).add(s_code_line.c_str()).add(sep);
    platform::run_self_with_env(s_job.c_str());
}

[[noreturn]] void on_terminate()
{
    platform::raise_crash(platform::CRASH_CODE_CXX_TERMINATE);
    std::abort();
}

// The fresh copy of a crashed program finds its job here, before main runs.
__attribute__((constructor)) void run_pending_crash_job()
{
    const char* value = std::getenv(JOB_ENV);
    if (!value)
        return;
    CrashJob job;
    if (decode_crash_job(value, &job)) {
        run_crash_job(job);
    } else {
        static const char msg[] = "[crash] unreadable crash report job\n";
        platform::write_stderr(msg, sizeof msg - 1);
    }
    std::fflush(stderr);
    std::_Exit(0);
}

} // namespace

// ---- public functions ----------------------------------------------------------

void install(const std::string& webhook_url, const std::string& version, const std::string& log_path)
{
    g_webhook_url = webhook_url;
    g_version = version;
    g_log_path = log_path;
    std::error_code ec;
    s_log_abs = log_path.empty() ? std::string() : std::filesystem::absolute(log_path, ec).string();
    std::string why;
    const std::filesystem::path dir = platform::private_temp_dir(&why);
    s_dump_dir = dir.empty() ? std::string() : dir.string() + "/";
    if (dir.empty())
        log_write("[crash] no private temp folder (%s); dumps go to the working folder\n", why.c_str());
    build_job_prefix();

    std::string error;
    if (!platform::install_crash_hooks(on_crash, &error))
        log_write("[crash] crash hooks not installed: %s\n", error.c_str());
    std::set_terminate(on_terminate);
    log_write("[crash] handler installed (webhook=%s)\n", webhook_url.empty() ? "disabled" : "enabled");
}

void set_webhook_url(const std::string& webhook_url)
{
    if (webhook_url == g_webhook_url)
        return;
    g_webhook_url = webhook_url;
    build_job_prefix();
    // The line of install said what the build had; this one what is in force now. Only
    // whether there is one: the address carries the webhook's secret token.
    log_write("[crash] webhook set by the settings (webhook=%s)\n", webhook_url.empty() ? "disabled" : "enabled");
}

void reset_report_throttle() { s_report_throttle = ReportThrottle{}; }

void report_error(const std::string& message)
{
    try {
        ReportThrottle& throttle = s_report_throttle;
        const auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
        const int64_t now_s = std::chrono::duration_cast<std::chrono::nanoseconds>(since_boot).count() / 1000000000;
        int64_t since = 0;
        if (!throttle.allow(now_s, &since)) {
            log_write("[crash] report_error throttled (last report %llds ago)\n", static_cast<long long>(since));
            return;
        }
        const std::string text =
            report_head("**Quenmar runtime error**", g_version, format_utc(platform::unix_time_now(), false)) +
            field("Error:", message);
        const std::string tail = g_log_path.empty() ? std::string() : tail_file(g_log_path, TAIL_LIMIT);
        upload_report(g_webhook_url, text, "", tail, g_version);
    } catch (const std::exception& e) {
        log_write("[crash] report_error failed: %s\n", e.what());
    } catch (...) {
        log_write("[crash] report_error failed\n");
    }
}

std::string crash_message(UploadOutcome outcome, bool dump_written, const std::string& dump_path)
{
    std::string text = "Quenmar has crashed.\n\n";
    switch (outcome) {
    case UploadOutcome::Sent:
        text += "A crash report has been sent to the developers.\n";
        break;
    case UploadOutcome::Failed:
        text += "The crash report could not be sent to the developers.\n";
        break;
    case UploadOutcome::NotTried:
        text += "No crash report was sent (crash reporting is turned off).\n";
        break;
    }
    if (dump_written)
        text += "A local copy was saved at:\n" + dump_path;
    else
        text += "The crash dump could not be saved at:\n" + dump_path;
    return text + "\n\nThe client will now exit.";
}

std::string tail_file(const std::string& path, uint64_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return {};
    const uint64_t usize = static_cast<uint64_t>(size);
    const uint64_t start = usize > limit ? usize - limit : 0;
    in.seekg(static_cast<std::streamoff>(start));
    std::string data(static_cast<size_t>(usize - start), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    if (start != 0) {
        const size_t lf = data.find('\n');
        if (lf != std::string::npos)
            data.erase(0, lf + 1);
    }
    return data;
}

std::string format_utc(int64_t unix_seconds, bool compact)
{
    platform::SafeText<64> t;
    add_utc(t, unix_seconds, compact);
    return t.c_str();
}

bool ReportThrottle::allow(int64_t now_s, int64_t* since)
{
    if (sent_before) {
        *since = now_s - last_report_time;
        if (*since <= 29)
            return false;
    }
    sent_before = true;
    last_report_time = now_s;
    return true;
}

// Job text: "1", then webhook, version, log path, CA file, dump path, dump written
// ("1" or "0"), time text and code line, each ended by the separator 0x1F.
bool decode_crash_job(const std::string& text, CrashJob* job)
{
    std::vector<std::string> fields;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find(SEP, pos);
        if (end == std::string::npos)
            return false; // every field is ended by the separator
        fields.push_back(text.substr(pos, end - pos));
        pos = end + 1;
        if (fields.size() > 9)
            return false;
    }
    if (fields.size() != 9 || fields[0] != JOB_VERSION || (fields[6] != "0" && fields[6] != "1"))
        return false;
    job->webhook_url = fields[1];
    job->version = fields[2];
    job->log_path = fields[3];
    job->ca_file = fields[4];
    job->dump_path = fields[5];
    job->dump_written = fields[6] == "1";
    job->time_text = fields[7];
    job->code_line = fields[8];
    return true;
}

void run_crash_job(const CrashJob& job)
{
    s_in_child = true;
    g_log_path = job.log_path;
    http::global_init();
    if (!job.ca_file.empty())
        http::set_ca_file(job.ca_file);

    std::string text = report_head("**Quenmar crash**", job.version, job.time_text);
    if (!job.code_line.empty())
        text += job.code_line + "\n";
    const std::string tail = job.log_path.empty() ? std::string() : tail_file(job.log_path, TAIL_LIMIT);
    UploadOutcome outcome = UploadOutcome::Failed;
    try {
        outcome =
            upload_report(job.webhook_url, text, job.dump_written ? job.dump_path : std::string(), tail, job.version);
    } catch (const std::exception& e) {
        report_log("[crash] report failed: %s\n", e.what());
    }
    platform::show_error_message("Quenmar - Crash", crash_message(outcome, job.dump_written, job.dump_path));
    http::global_shutdown();
}

} // namespace crash_reporter
