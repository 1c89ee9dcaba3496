/*
 * Checks how crashes and runtime errors become reports: a text dump on disk, a multipart upload to
 * a webhook, log lines and a closing message. The first tests call the pure pieces with fixed
 * inputs. The runtime-error test uploads from this process to a local TLS server and reads the
 * captured stderr and the request. The crash tests start this binary again as a child that
 * installs the handler and dies. The parent passes the mode and paths through environment
 * variables, waits for the child to end, then compares its signal, dump, log, output and request
 * with the expected case.
 */
#include "services/crash_reporter.h"

#include "child_process.h"
#include "platform/crash_hooks.h"
#include "platform/paths.h"
#include "services/http.h"
#include "services/log.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using test_support::HttpRequest;
using test_support::HttpResponse;
using test_support::HttpServer;
using test_support::HttpServerOptions;
using test_support::MultipartPart;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// ---- helpers -------------------------------------------------------------------------------

std::vector<std::string> lines_of(const std::string& text)
{
    // A final line feed adds no empty entry, but blank lines in between are kept: "a\n\nb\n" gives
    // "a", "", "b". Tests that compare the number of lines depend on this.
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // Text after the last line feed still counts as a line; pos then moves one past the end
        // and the loop stops.
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// "Time:    `2024-05-01T12:30:00Z`"
bool is_time_line(const std::string& line)
{
    // The 10 characters before the timestamp, its 20 characters and the closing backtick make 31.
    // With another length v stays empty, and the v.size() test below stops the evaluation before v
    // is indexed.
    const std::string v = line.size() == 31 ? line.substr(10, 20) : "";
    return line.rfind("Time:    `", 0) == 0 && line.back() == '`' && v.size() == 20 && v[4] == '-' && v[10] == 'T' &&
           v[19] == 'Z';
}

std::vector<std::filesystem::path> dumps_in(const std::filesystem::path& dir)
{
    std::vector<std::filesystem::path> out;
    // With an error code the iterator over a missing folder is simply empty, so a child that wrote
    // no dump shows up as a count of 0 in the caller rather than as an exception from here.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind("Quenmar-crash-", 0) == 0)
            out.push_back(e.path());
    return out;
}

// ---- pure parts --------------------------------------------------------------------------------

TEST(CrashReporterParts, ExceptionCodesOfSignalsAndTheirNames)
{
    // The signal number, its si_code and the stack-overflow flag go in; the expected code and its
    // name come out. The name also labels a failure.
    struct Case {
        int signal;
        int code;
        bool overflow;
        uint32_t exception;
        const char* name;
    };
    // The signal alone does not decide the result: SIGFPE maps to eight different codes by
    // si_code, and a SIGSEGV with the overflow flag set becomes STACK_OVERFLOW. SIGABRT gets a
    // code of its own, yet that code is expected to have the name UNKNOWN.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, 0xC0000005, "ACCESS_VIOLATION"},
        {SIGSEGV, SEGV_ACCERR, true, 0xC00000FD, "STACK_OVERFLOW"},
        {SIGBUS, BUS_ADRALN, false, 0x80000002, "DATATYPE_MISALIGNMENT"},
        {SIGBUS, BUS_ADRERR, false, 0xC0000006, "IN_PAGE_ERROR"},
        {SIGILL, ILL_ILLOPC, false, 0xC000001D, "ILLEGAL_INSTRUCTION"},
        {SIGILL, ILL_PRVOPC, false, 0xC0000096, "PRIV_INSTRUCTION"},
        {SIGFPE, FPE_INTDIV, false, 0xC0000094, "INT_DIVIDE_BY_ZERO"},
        {SIGFPE, FPE_INTOVF, false, 0xC0000095, "INT_OVERFLOW"},
        {SIGFPE, FPE_FLTDIV, false, 0xC000008E, "FLT_DIVIDE_BY_ZERO"},
        {SIGFPE, FPE_FLTOVF, false, 0xC0000091, "FLT_OVERFLOW"},
        {SIGFPE, FPE_FLTUND, false, 0xC0000093, "FLT_UNDERFLOW"},
        {SIGFPE, FPE_FLTRES, false, 0xC000008F, "FLT_INEXACT_RESULT"},
        {SIGFPE, FPE_FLTINV, false, 0xC0000090, "FLT_INVALID_OPERATION"},
        {SIGFPE, FPE_FLTSUB, false, 0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
        {SIGABRT, SI_TKILL, false, 0xC0000409, "UNKNOWN"},
    };
    for (const Case& c : cases) {
        const uint32_t code = platform::exception_code_for_signal(c.signal, c.code, c.overflow);
        EXPECT_EQ(code, c.exception) << c.name;
        EXPECT_STREQ(platform::exception_code_name(code), c.name);
    }
    // These codes come from no row above. The first is the one a report carries when
    // std::terminate was the cause, as the "uncaught" crash case expects.
    EXPECT_STREQ(platform::exception_code_name(0xB4A4D2C9), "CXX_TERMINATE");
    EXPECT_STREQ(platform::exception_code_name(0x80000003), "UNKNOWN"); // a breakpoint has no name
    EXPECT_STREQ(platform::exception_code_name(0x80000004), "SINGLE_STEP");
    EXPECT_STREQ(platform::exception_code_name(0xC0000025), "NONCONTINUABLE_EXCEPTION");
}

TEST(CrashReporterParts, UtcTexts)
{
    struct Case {
        int64_t t;
        const char* iso;
        const char* compact;
    };
    // The rows cover the epoch, the leap day of 2000 (a century year that is divisible by 400) and
    // the last second of 2099. With -1 the division into days must round down: day -1 and second
    // 86399, which is 23:59:59 on the day before the epoch. Rounding towards zero would land in
    // 1970.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z", "19700101-000000"},
        {951825600, "2000-02-29T12:00:00Z", "20000229-120000"},
        {1714566600, "2024-05-01T12:30:00Z", "20240501-123000"},
        {4102444799, "2099-12-31T23:59:59Z", "20991231-235959"},
        {-1, "1969-12-31T23:59:59Z", "19691231-235959"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crash_reporter::format_utc(c.t, false), c.iso) << c.t;
        EXPECT_EQ(crash_reporter::format_utc(c.t, true), c.compact) << c.t;
    }
}

TEST(CrashReporterParts, ThrottlePassesTheFirstReportAndThenOneIn30Seconds)
{
    crash_reporter::ReportThrottle throttle;
    int64_t since = -1;
    // A throttle that took 0 as the time of its last report would see a gap of 3 s here and drop
    // the first report.
    EXPECT_TRUE(throttle.allow(3, &since)); // 3 s after boot: the first report still goes
    struct Step {
        int64_t now;
        bool allowed;
        int64_t since; // when dropped
    };
    // The gap is counted from the last report that passed, and a dropped one does not restart it.
    // After the pass at 3, time 32 is 29 s later and dropped, and 33 is 30 s later and passes; had
    // the drop at 32 counted, 33 would fail. The pass at 33 then moves the next limit to 63.
    const Step steps[] = {{3, false, 0},   {32, false, 29}, {33, true, 0},
                          {62, false, 29}, {63, true, 0},   {1000, true, 0}};
    for (const Step& s : steps) {
        // Reset for each step, since two steps expect 29 and a value left over from an earlier
        // call could hide that nothing was written.
        since = -1;
        EXPECT_EQ(throttle.allow(s.now, &since), s.allowed) << s.now;
        if (!s.allowed) {
            EXPECT_EQ(since, s.since) << s.now;
        }
    }
}

TEST(CrashReporterParts, LogTailStartsAtAWholeLine)
{
    TempDir dir;
    const uint64_t limit = 131072;
    const std::string exact(limit, 'a');
    // The parts are 11, limit - 11 and 6 bytes long, so the last limit bytes begin inside "first
    // line". The rest of that broken line is dropped, and the expected tail starts at the first
    // 'b'.
    const std::string longer = "first line\n" + std::string(limit - 11, 'b') + "\nlast\n"; // limit + 5 bytes
    // The last limit bytes are all 'c' with no line feed among them. There is no later line to
    // start at, so the whole window is expected back and not an empty text.
    const std::string no_lf = std::string(200000 - limit, '\n') + std::string(limit, 'c');
    write_file(dir / "exact", exact);
    write_file(dir / "longer", longer);
    write_file(dir / "no_lf", no_lf);
    write_file(dir / "empty", "");
    // A file of exactly limit bytes is returned whole, although it has no line feed. Comparing
    // inside EXPECT_TRUE keeps a failure from printing texts of 131072 bytes.
    EXPECT_TRUE(crash_reporter::tail_file((dir / "exact").string(), limit) == exact);
    EXPECT_TRUE(crash_reporter::tail_file((dir / "longer").string(), limit) ==
                std::string(limit - 11, 'b') + "\nlast\n");
    EXPECT_TRUE(crash_reporter::tail_file((dir / "no_lf").string(), limit) == std::string(limit, 'c'));
    EXPECT_EQ(crash_reporter::tail_file((dir / "empty").string(), limit), "");
    // A missing file gives the same empty text as an empty one, so a report can go on without a
    // log.
    EXPECT_EQ(crash_reporter::tail_file((dir / "missing").string(), limit), "");
    // The last 8 bytes are "bb\nlast\n"; cutting through the first line feed leaves "last\n".
    EXPECT_EQ(crash_reporter::tail_file((dir / "longer").string(), 8), "last\n");
}

TEST(CrashReporterParts, MessageSaysWhatReallyHappened)
{
    using crash_reporter::UploadOutcome;
    struct Case {
        UploadOutcome outcome;
        bool dump;
        const char* middle;
    };
    // The upload and the dump vary independently, so the message must join two separate
    // statements. The path is shown even when the dump could not be saved, after a different
    // sentence.
    const Case cases[] = {
        {UploadOutcome::Sent, true, "A crash report has been sent to the developers.\nA local copy was saved at:\n"},
        {UploadOutcome::Failed, true,
         "The crash report could not be sent to the developers.\nA local copy was saved at:\n"},
        {UploadOutcome::NotTried, true,
         "No crash report was sent (crash reporting is turned off).\nA local copy was saved at:\n"},
        {UploadOutcome::Sent, false,
         "A crash report has been sent to the developers.\nThe crash dump could not be saved at:\n"},
        {UploadOutcome::NotTried, false,
         "No crash report was sent (crash reporting is turned off).\nThe crash dump could not be saved at:\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crash_reporter::crash_message(c.outcome, c.dump, "/t/Quenmar-crash-1.dmp"),
                  std::string("Quenmar has crashed.\n\n") + c.middle +
                      "/t/Quenmar-crash-1.dmp\n\nThe client will now exit.");
}

TEST(CrashReporterParts, CrashJobTextRoundTripsAndRejectsOtherText)
{
    // Nine fields, each ended by the byte 0x1f, the last one included; the empty fifth field is
    // the CA file. The literals are split because a hex escape takes in every hex digit that
    // follows: "\x1f" directly before "2024" or "Code" would be read as one longer escape.
    const std::string good = std::string("1\x1fhttps://h/hook\x1f") + "0.1.170\x1f/w/keshClient.log\x1f\x1f" +
                             "/t/Quenmar-crash-1.dmp\x1f" + "1\x1f" + "2024-05-01T12:30:00Z\x1f" + "Code:    `X`\x1f";
    crash_reporter::CrashJob job;
    ASSERT_TRUE(crash_reporter::decode_crash_job(good, &job));
    EXPECT_EQ(job.webhook_url, "https://h/hook");
    EXPECT_EQ(job.version, "0.1.170");
    EXPECT_EQ(job.log_path, "/w/keshClient.log");
    EXPECT_EQ(job.ca_file, "");
    EXPECT_EQ(job.dump_path, "/t/Quenmar-crash-1.dmp");
    EXPECT_TRUE(job.dump_written);
    EXPECT_EQ(job.time_text, "2024-05-01T12:30:00Z");
    EXPECT_EQ(job.code_line, "Code:    `X`");
    // The bad texts are an empty one, one without the final separator, one with another first
    // field and one with a tenth field. The last has the right nine fields and fails on "yes"
    // where the dump flag belongs.
    for (const std::string& bad :
         {std::string(), good.substr(0, good.size() - 1), "2" + good.substr(1), good + "extra\x1f",
          std::string("1\x1f\x1f\x1f\x1f\x1f\x1f"
                      "yes\x1f\x1f\x1f")})
        EXPECT_FALSE(crash_reporter::decode_crash_job(bad, &job)) << bad;
}

// ---- runtime-error reports ------------------------------------------------------------------------

TEST(CrashReporterRuntimeError, SendsTextAndLogTailThenThrottles)
{
    http::global_init();
    // The local server's certificate is signed by the test authority, so without this file the TLS
    // upload would fail verification.
    http::set_ca_file(test_support::test_ca_file());
    // A 404 is still a completed transfer, which is why the log line checked below says ok=1
    // together with http=404.
    HttpServer webhook([](const HttpRequest&) { return HttpResponse::text(404, "{\"message\":\"Unknown Webhook\"}"); },
                       HttpServerOptions{.tls = true});
    TempDir dir;
    const std::string log_path = (dir / "keshClient.log").string();
    // Capture starts before the log is opened, so the lines checked in err include those written
    // during installation.
    testing::internal::CaptureStderr();
    log_open(log_path.c_str());
    log_write("[KeshNet] map server closed the connection\n");
    crash_reporter::install(webhook.url("/api/webhooks/1/token"), "0.1.170", log_path);
    // The throttle is shared by the whole process; an earlier report less than 30 s ago would
    // otherwise swallow the first one below.
    crash_reporter::reset_report_throttle(); // a fresh run, also when this test is repeated

    // A backtick and a line feed stay as they are; bytes that are not UTF-8 are replaced.
    const std::string message = "connection `lost`\nsecond line \xC7\xD1";
    crash_reporter::report_error(message);
    crash_reporter::report_error("again at once");
    log_close();
    const std::string err = testing::internal::GetCapturedStderr();
    // The capture is ended and the CA file cleared before the first ASSERT, because a failing
    // ASSERT leaves the function at once and would pass this state on to later tests.
    http::set_ca_file("");

    // Counted without waiting: the upload has to be complete when report_error returns. One
    // request for two calls also shows that the second was dropped.
    ASSERT_EQ(webhook.request_count(), 1u) << err;
    const HttpRequest req = webhook.requests()[0];
    EXPECT_EQ(req.path, "/api/webhooks/1/token");
    const auto parts = test_support::parse_multipart(req);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "payload_json");
    EXPECT_EQ(parts[0].content_type, "application/json");
    EXPECT_FALSE(parts[0].has_filename);
    EXPECT_NE(parts[0].data.find("\\n"), std::string::npos) << parts[0].data; // line feeds escaped
    const auto payload = nlohmann::json::parse(parts[0].data);
    EXPECT_EQ(payload.size(), 2u);
    EXPECT_EQ(payload.at("username"), "Quenmar Crash");
    const auto lines = lines_of(payload.at("content").get<std::string>());
    // Five fixed lines, plus one because the message itself contains a line feed.
    ASSERT_EQ(lines.size(), 6u) << payload.dump();
    EXPECT_EQ(lines[0], "**Quenmar runtime error**");
    EXPECT_EQ(lines[1], "Version: `0.1.170`");
    EXPECT_TRUE(is_time_line(lines[2])) << lines[2];
    EXPECT_EQ(lines[3], "OS:      `" + platform::os_version_string() + "`");
    EXPECT_EQ(lines[4], "Error:   `connection `lost`");
    // The bytes C7 and D1 do not form a valid UTF-8 sequence, since D1 is no continuation byte.
    // Each one becomes its own U+FFFD, the three bytes EF BF BD.
    EXPECT_EQ(lines[5], "second line \xEF\xBF\xBD\xEF\xBF\xBD`");

    // The log tail keeps the index 1 although no files[0] is sent; in a crash report that name
    // belongs to the dump.
    EXPECT_EQ(parts[1].name, "files[1]");
    EXPECT_EQ(parts[1].filename, "keshClient.log.tail");
    EXPECT_EQ(parts[1].content_type, "text/plain");
    // rfind with position 0 tests for a prefix, so the tail must begin with these two lines and
    // may go on after them.
    EXPECT_EQ(parts[1].data.rfind(
                  "[KeshNet] map server closed the connection\n[crash] handler installed (webhook=enabled)\n", 0),
              0u)
        << parts[1].data;

    EXPECT_NE(err.find("[crash] webhook POST: ok=1 http=404 err=\n"), std::string::npos) << err;
    // Sent again right after the first upload: dropped, with the seconds since the first
    // report (however long that upload took on a loaded machine, well under 30).
    const std::string throttled = "[crash] report_error throttled (last report ";
    const size_t at = err.find(throttled);
    ASSERT_NE(at, std::string::npos) << err;
    size_t end = at + throttled.size();
    int since = 0;
    while (end < err.size() && err[end] >= '0' && err[end] <= '9')
        since = since * 10 + (err[end++] - '0');
    // At least one digit must have been read; without this check a missing number would leave
    // since at 0 and pass the bound below.
    EXPECT_GT(end, at + throttled.size()) << err;
    EXPECT_LE(since, 29);
    EXPECT_EQ(err.compare(end, 6, "s ago)"), 0) << err;
    // The webhook path ends in "token", so finding that word anywhere in the output means the
    // address was written out.
    EXPECT_EQ(err.find("token"), std::string::npos) << "the webhook address was logged: " << err;
}

// ---- crashes, each in a child process ---------------------------------------------------------------

// The crashing side: run by the test below in a child copy of this binary.
TEST(CrashChild, DISABLED_Crash)
{
    // DISABLED_ in the test's name keeps an ordinary run from crashing here; the parent selects it
    // by filter and adds the flag that runs disabled tests. All settings arrive as environment
    // variables, and an unset one reads as empty.
    const std::string mode = test_child::env("QUENMAR_TEST_CRASH_MODE");
    const std::string log_path = test_child::env("QUENMAR_TEST_LOG");
    http::global_init();
    http::set_ca_file(test_child::env("QUENMAR_TEST_CA_FILE"));
    log_open(log_path.c_str());
    // Written before the crash so that the parent can find the mode in the uploaded log tail.
    log_write("[test] about to crash: %s\n", mode.c_str());
    // The handler must be installed before a mode is carried out. An empty webhook address is how
    // the parent turns uploading off.
    crash_reporter::install(test_child::env("QUENMAR_TEST_WEBHOOK"), "0.1.170", log_path);
    // The write goes to address 16, which is the fault address 0x10 that the case without a
    // webhook looks for in its dump.
    if (mode == "bad-pointer") {
        // Through a pointer the compiler cannot see: a write to page zero.
        volatile int* volatile bad = reinterpret_cast<volatile int*>(uintptr_t{16});
        *bad = 1;
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "uncaught") {
        // Thrown on a thread of its own because GoogleTest by default catches exceptions that
        // leave a test body. One that leaves a thread's function calls std::terminate.
        std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
    }
    // Reached when the mode is unknown or did not end the process. The child then exits normally,
    // and the parent sees signal 0 instead of the expected one.
    FAIL() << "still alive after " << mode;
}

struct CrashCase {
    const char* mode;
    bool webhook;            // a webhook is configured
    int signal;              // the signal that ends the child
    // Searched for anywhere in the dump, so it can be any piece of it: the case without a webhook
    // gives the fault address line here.
    const char* dump_signal; // the dump's signal line
    // A prefix of the line, because the address differs from run to run; left empty where no
    // report is sent.
    const char* code_text;   // the report's code line up to the address
};

// Carries one CrashCase per test and has no state of its own; each run builds its own server and
// temporary folder.
class CrashTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashTest, FirstCrashReportsOnceWithDumpAndLogTail)
{
    const CrashCase& c = GetParam();
    // The server lives in the parent, so the requests it has recorded are still there after the
    // child has died.
    HttpServer webhook([](const HttpRequest&) { return HttpResponse::text(204, ""); }, HttpServerOptions{.tls = true});
    TempDir dir;
    const auto xdg = dir / "quenmar-xdg-crash"; // kept by the child's test environment
    std::filesystem::create_directory(xdg);
    // Sets exactly mode 0700 whatever the umask left, as the XDG specification demands of a
    // runtime directory.
    std::filesystem::permissions(xdg, std::filesystem::perms::owner_all);
    const auto log_path = dir / "keshClient.log";
    const auto output = dir / "output.txt";
    const std::string self = test_child::self_path();

    // Returns after the child has ended, so the files and the request count are read without
    // further waiting. Both display variables are removed, and the crash message is then expected
    // as text in the output file.
    const auto child =
        test_child::run(self, {self, "--gtest_filter=CrashChild.DISABLED_Crash", "--gtest_also_run_disabled_tests"},
                        {std::string("QUENMAR_TEST_CRASH_MODE=") + c.mode, "QUENMAR_TEST_LOG=" + log_path.string(),
                         "QUENMAR_TEST_WEBHOOK=" + (c.webhook ? webhook.url("/hook") : std::string()),
                         "QUENMAR_TEST_CA_FILE=" + test_support::test_ca_file(), "XDG_RUNTIME_DIR=" + xdg.string()},
                        {"DISPLAY", "WAYLAND_DISPLAY"}, output.string());
    ASSERT_TRUE(child.started);
    const std::string out = read_file(output);
    // The handler must not turn the crash into a normal exit: after reporting, the child still has
    // to die by the signal that fits the mode.
    EXPECT_EQ(child.signal, c.signal) << out;

    // Exactly one dump, in the private temp folder.
    const auto dumps = dumps_in(xdg / "quenmar");
    ASSERT_EQ(dumps.size(), 1u) << out;
    const std::string dump = read_file(dumps[0]);
    EXPECT_NE(dump.find(c.dump_signal), std::string::npos) << dump.substr(0, 300);
    for (const char* section : {"\nregisters:\n", "\nstack:\n", "\nmemory map:\n"})
        EXPECT_NE(dump.find(section), std::string::npos) << section;
    // Frames are looked up as module path plus offset, so the path used to start the child has to
    // match the one written in the dump.
    EXPECT_NE(dump.find(self + "+0x"), std::string::npos) << "no frame in the test binary"; // module offsets

    const std::string log = read_file(log_path);
    EXPECT_NE(log.find("[crash] caught "), std::string::npos) << log;

    // Without a webhook the dump, the log and the message are still required, but no request may
    // arrive. The skipped upload is looked for in the child's output, and the checks of the report
    // parts do not apply.
    if (!c.webhook) {
        EXPECT_NE(log.find("[crash] handler installed (webhook=disabled)\n"), std::string::npos) << log;
        EXPECT_EQ(webhook.request_count(), 0u);
        EXPECT_NE(out.find("[crash] webhook not configured — skipping upload\n"), std::string::npos) << out;
        EXPECT_NE(out.find("No crash report was sent (crash reporting is turned off).\nA local copy was saved at:\n" +
                           dumps[0].string()),
                  std::string::npos)
            << out;
        return;
    }

    // Exactly one report: the payload, the dump and the log tail.
    ASSERT_EQ(webhook.request_count(), 1u) << out;
    const auto parts = test_support::parse_multipart(webhook.requests()[0]);
    ASSERT_EQ(parts.size(), 3u) << out;

    EXPECT_EQ(parts[0].name, "payload_json");
    EXPECT_EQ(parts[0].content_type, "application/json");
    const auto payload = nlohmann::json::parse(parts[0].data);
    EXPECT_EQ(payload.at("username"), "Quenmar Crash");
    const auto lines = lines_of(payload.at("content").get<std::string>());
    ASSERT_EQ(lines.size(), 5u) << payload.dump();
    EXPECT_EQ(lines[0], "**Quenmar crash**");
    EXPECT_EQ(lines[1], "Version: `0.1.170`");
    EXPECT_TRUE(is_time_line(lines[2])) << lines[2];
    EXPECT_EQ(lines[3], "OS:      `" + platform::os_version_string() + "`");
    EXPECT_EQ(lines[4].rfind(c.code_text, 0), 0u) << lines[4];
    EXPECT_EQ(lines[4].size(), std::string(c.code_text).size() + 17) << lines[4]; // 16 hex digits and "`"

    EXPECT_EQ(parts[1].name, "files[0]");
    EXPECT_EQ(parts[1].filename, "crash-0.1.170.dmp");
    EXPECT_EQ(parts[1].content_type, "application/octet-stream");
    // The upload must equal the file on disk byte for byte, so nothing may be added to the dump
    // after it has been read for sending.
    EXPECT_TRUE(parts[1].data == dump);

    EXPECT_EQ(parts[2].name, "files[1]");
    EXPECT_EQ(parts[2].filename, "keshClient.log.tail");
    EXPECT_EQ(parts[2].content_type, "text/plain");
    // The log goes on growing after the tail was taken, for instance by the POST result checked
    // below, so the tail is compared as a prefix of the final log. That works as long as the log
    // is short enough to be sent from its first byte.
    EXPECT_EQ(log.rfind(parts[2].data, 0), 0u); // the log as it was at the crash
    EXPECT_NE(parts[2].data.find(std::string("[test] about to crash: ") + c.mode + "\n"), std::string::npos);
    EXPECT_NE(parts[2].data.find("[crash] caught "), std::string::npos);

    EXPECT_NE(log.find("[crash] webhook POST: ok=1 http=204 err=\n"), std::string::npos) << log;
    EXPECT_NE(out.find("Quenmar - Crash\n\nQuenmar has crashed.\n\nA crash report has been sent to the developers.\n"
                       "A local copy was saved at:\n" +
                       dumps[0].string() + "\n\nThe client will now exit.\n"),
              std::string::npos)
        << out;
}

// For the uncaught exception the dump and the report must keep the first cause, terminate with
// signal number 0, while the child itself ends by the SIGABRT that follows. In the bad-pointer
// case code 1 is SEGV_MAPERR, an address with no mapping.
INSTANTIATE_TEST_SUITE_P(
    Modes, CrashTest,
    ::testing::Values(
        CrashCase{"bad-pointer", true, SIGSEGV,
                  "signal: SIGSEGV (11) code 1\nexception: ACCESS_VIOLATION (0xc0000005)\n",
                  "Code:    `ACCESS_VIOLATION` (0xc0000005) at `0x"},
        CrashCase{"abort", true, SIGABRT, "signal: SIGABRT (6)", "Code:    `UNKNOWN` (0xc0000409) at `0x"},
        // terminate reports, then its abort enters the handler again: still one report
        CrashCase{"uncaught", true, SIGABRT, "signal: terminate (0)", "Code:    `CXX_TERMINATE` (0xb4a4d2c9) at `0x"},
        CrashCase{"bad-pointer", false, SIGSEGV, "fault address: 0x0000000000000010\n", ""}),
    [](const ::testing::TestParamInfo<CrashCase>& test_info) {
        // Test names must be unique and may not contain '-'. The mode "bad-pointer" occurs twice,
        // so the suffix separates "bad_pointer" from "bad_pointer_without_webhook".
        std::string name = std::string(test_info.param.mode) + (test_info.param.webhook ? "" : "_without_webhook");
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

} // namespace
