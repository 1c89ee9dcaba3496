// The updater's steps as functions: command line, log, waiting for the client, the
// name rules and the unpacking, the relaunch.
#include "updater/updater_main.h"

#include "platform/files.h"
#include "platform/process.h"
#include "platform/time.h"
#include "platform/wine.h"

#include "support/temp_dir.h"
#include "support/zip_writer.h"

#include <algorithm>
#include <functional>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using test_support::ZipEntry;

namespace {

// ---- helpers ----------------------------------------------------------------------

bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    // Compares whole lines, so a message with extra detail after it is not a match.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind with start 0 can match only at the front of a line, so text further along is not counted.
size_t count_starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

// Reads the entry itself and not what a link points to. A failed lstat gives 0, the same value as
// a file without any mode bits.
unsigned mode_of(const fs::path& p)
{
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A child process that is killed and reaped when the test ends, however it ends.
struct Child {
    // 0 means nothing was started. The destructor must skip it, because kill with pid 0 signals
    // the caller's whole process group.
    int pid = 0;
    // Runs on the early return of a failed ASSERT too, so a child meant to sleep for an hour does
    // not outlive its test.
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            // SIGKILL alone leaves a zombie that still holds its process id; waiting for the child
            // collects it.
            platform::wait_process(pid, 20000);
        }
    }
};

// The id of a process that has ended and been reaped.
int ended_pid()
{
    platform::SpawnResult started = platform::spawn_process("/bin/true", {"true"}, "");
    // EXPECT and not ASSERT, since a gtest ASSERT returns without a value and this function must
    // return an int.
    EXPECT_TRUE(started.ok) << started.error;
    platform::wait_process(started.pid, 20000);
    return started.pid;
}

// A stand-in client: a copy of a real program, so that running it locks the file.
void install_binary_client(const fs::path& install)
{
    // A shell script would not serve here: while one runs, the kernel holds its interpreter's
    // binary busy, not the script file.
    fs::copy_file("/bin/sleep", install / updater::CLIENT_EXE, fs::copy_options::overwrite_existing);
    fs::permissions(install / updater::CLIENT_EXE, fs::perms::owner_all | fs::perms::group_read |
                                                       fs::perms::group_exec | fs::perms::others_read |
                                                       fs::perms::others_exec);
}

updater::Timings quick_timings()
{
    // The fields are parent wait, probe interval, settle time and back-off unit, in milliseconds:
    // wait 50, probe every 5, settle 0, back off from 1. The optional is dereferenced unchecked
    // because this text is known to parse.
    updater::Timings t = *updater::parse_timings("50,5,0,1");
    // The text form has no field for the probe counts, so they are lowered by hand. Tests that end
    // in "still running" use up all their probes, and three keep them short.
    t.probe_count = 3;
    t.wine_probe_count = 3;
    return t;
}

updater::UnpackOptions quick_unpack()
{
    updater::UnpackOptions o;
    // The first number belongs to the first attempt, the other five to the retries. A file that
    // never becomes writable therefore costs 1+2+4+8+16 = 31 ms of waiting.
    o.retry_delays_ms = {0, 1, 2, 4, 8, 16};
    return o;
}

// Builds the package in memory and unpacks it from there, so no zip file lands in the folders that
// the tests list afterwards. The log writes into the caller's vector, where a run that gets as far
// as opening the package puts its entry count at index 0.
updater::UnpackResult unpack(const std::vector<ZipEntry>& entries, const fs::path& install,
                             std::vector<std::string>* lines, const updater::UnpackOptions& options = quick_unpack())
{
    const std::vector<uint8_t> zip = test_support::build_zip(entries);
    updater::Log log;
    log.capture_into(lines);
    return updater::unpack_package_bytes(zip.data(), zip.size(), install, options, log);
}

// ---- command line -------------------------------------------------------------------

TEST(UpdaterArgs, ProcessIdIsAPositiveDecimalInRange)
{
    // 0 can stand for "refused" because it is itself an id the parser must refuse, so no valid
    // case can be mistaken for it.
    struct Case {
        const char* text;
        int pid; // 0: refused
    };
    // The edges are those of a signed 32-bit int: 2147483647 is the last one accepted and
    // 2147483648 the first refused. 4294967297 is 2^32 + 1, which would turn into process 1 if it
    // were cut down to 32 bits. Leading zeros stay decimal, while signs, blanks and trailing
    // letters are refused and not skipped.
    const Case cases[] = {
        {"1", 1},          {"4242", 4242},     {"007", 7},   {"2147483647", 2147483647},
        {"0", 0},          {"-1", 0},          {"+5", 0},    {" 5", 0},
        {"5 ", 0},         {"abc", 0},         {"12abc", 0}, {"2147483648", 0},
        {"4294967297", 0}, {"99999999999", 0}, {"", 0},      {"0x10", 0},
    };
    for (const Case& c : cases) {
        const std::optional<int> pid = updater::parse_pid(c.text);
        EXPECT_EQ(pid.value_or(0), c.pid) << "text \"" << c.text << "\"";
    }
}

TEST(UpdaterArgs, TooFewArgumentsAndBadIdsAreTold)
{
    updater::Args args;
    // The counts passed below include the program name, so three real arguments mean a count of 4.
    // Anything after those is ignored, as the fifth string in the last array shows.
    const char* none[] = {"Quenmar-updater"};
    const char* two[] = {"Quenmar-updater", "12", "/tmp/pkg.zip"};
    const char* bad[] = {"Quenmar-updater", "0", "/tmp/pkg.zip", "/opt/q"};
    const char* good[] = {"Quenmar-updater", "12", "/tmp/pkg.zip", "/opt/q", "ignored"};
    EXPECT_EQ(updater::parse_args(1, none, &args), updater::ArgsStatus::TooFew);
    EXPECT_EQ(updater::parse_args(3, two, &args), updater::ArgsStatus::TooFew);
    EXPECT_EQ(updater::parse_args(4, bad, &args), updater::ArgsStatus::BadPid);
    // ASSERT, because the field checks below mean nothing unless this call filled the structure.
    ASSERT_EQ(updater::parse_args(5, good, &args), updater::ArgsStatus::Ok);
    EXPECT_EQ(args.parent_pid, 12);
    EXPECT_EQ(args.zip_path, "/tmp/pkg.zip");
    EXPECT_EQ(args.install_dir, "/opt/q");
}

TEST(UpdaterArgs, ProgramTimingsAndTestOverrides)
{
    const updater::Timings own;
    EXPECT_EQ(own.parent_wait_ms, 30000u);
    EXPECT_EQ(own.probe_interval_ms, 1000u);
    EXPECT_EQ(own.probe_count, 10);
    EXPECT_EQ(own.wine_first_pause_ms, 2000u);
    EXPECT_EQ(own.wine_probe_count, 15);
    EXPECT_EQ(own.settle_ms, 1000u);
    // Written out in full so that a change to the program's own waits has to be made here as well.
    // The leading 0 means that the first attempt starts at once.
    EXPECT_EQ(own.retry_delays_ms, (std::array<uint32_t, 6>{0, 500, 1000, 2000, 4000, 8000}));

    // A unit of 500 ms gives the program's own back-off.
    const std::optional<updater::Timings> same = updater::parse_timings("30000,1000,1000,500");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->retry_delays_ms, own.retry_delays_ms);
    EXPECT_EQ(same->wine_first_pause_ms, own.wine_first_pause_ms);

    // Four different numbers, so that two swapped fields would show up. The last one is a unit and
    // not a delay: the back-off is 0 and then the unit times 1, 2, 4, 8 and 16.
    const std::optional<updater::Timings> quick = updater::parse_timings("200,20,10,1");
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->parent_wait_ms, 200u);
    EXPECT_EQ(quick->probe_interval_ms, 20u);
    EXPECT_EQ(quick->settle_ms, 10u);
    EXPECT_EQ(quick->retry_delays_ms, (std::array<uint32_t, 6>{0, 1, 2, 4, 8, 16}));
    EXPECT_EQ(quick->probe_count, 10);

    // Exactly four plain decimal fields are accepted: an empty, missing, extra, signed, blank-led
    // or non-numeric field refuses the whole text. 700000 is refused for its size, while 30000
    // passes above.
    for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "a,2,3,4", "1,,3,4", "700000,1,1,1", "1,2,3,-4", " 1,2,3,4"})
        EXPECT_FALSE(updater::parse_timings(bad)) << bad;
}

// ---- the log ------------------------------------------------------------------------

TEST(UpdaterLog, AppendsRunsAndEscapesControlCharacters)
{
    TempDir dir;
    const fs::path path = dir / "updater.log";
    {
        // The inner scope ends the first run's log before the second one opens the same file, as
        // two separate updater runs would.
        updater::Log log;
        ASSERT_TRUE(log.open(path));
        log.write("zip contains %u entries", 3u);
    }
    {
        updater::Log log;
        ASSERT_TRUE(log.open(path));
        // The last three bytes are one UTF-8 character. They must come through unchanged, because
        // only control characters are escaped; a raw newline in an entry name could otherwise
        // forge a log line of its own.
        log.write("skipping unsafe entry: %s", "bad\nname\r\x01\x7f/\xED\x95\x9C");
    }
    // Both headers are expected, which shows that opening appends and does not truncate. The blank
    // line before each header keeps the runs apart.
    EXPECT_EQ(read_file(path),
              "\n---- updater run ----\nzip contains 3 entries\n"
              "\n---- updater run ----\nskipping unsafe entry: bad\\x0aname\\x0d\\x01\\x7f/\xED\x95\x9C\n");
    // The length 5 is given explicitly because the text holds a NUL, at which a plain C string
    // would end after "a".
    EXPECT_EQ(updater::escape_control(std::string("a\0b\tc", 5)), "a\\x00b\\x09c");
}

TEST(UpdaterLog, ALogThatCannotOpenDropsLines)
{
    TempDir dir;
    updater::Log log;
    // The parent folder does not exist, and the check at the end shows that opening the log does
    // not create it.
    EXPECT_FALSE(log.open(dir / "missing" / "updater.log"));
    EXPECT_FALSE(log.is_open());
    // Writing without an open file has to be harmless, so callers need not ask is_open first.
    log.write("dropped %d", 1);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// ---- waiting for the client -----------------------------------------------------------

TEST(UpdaterWait, LockProbeReadsRunningAndMissingClientsAsLocked)
{
    TempDir install;
    // Doubt counts as locked: with no file to test, the probe must not report that the client is
    // free to be overwritten.
    EXPECT_FALSE(updater::client_exe_unlocked(install.path())); // missing
    install_binary_client(install.path());
    EXPECT_TRUE(updater::client_exe_unlocked(install.path()));

    // Declared after the temporary folder and so destroyed before it: the client is dead by the
    // time its program file is removed.
    Child client;
    const fs::path exe = install / updater::CLIENT_EXE;
    platform::SpawnResult started = platform::spawn_process(exe.string(), {exe.string(), "3600"}, "");
    ASSERT_TRUE(started.ok) << started.error;
    client.pid = started.pid;
    EXPECT_FALSE(updater::client_exe_unlocked(install.path()));
}

TEST(UpdaterWait, AParentThatIsAlreadyGoneNeedsNoProbe)
{
    TempDir install; // no client at all: a probe would say "locked"
    std::vector<std::string> lines;
    updater::Log log;
    log.capture_into(&lines);
    const int pid = ended_pid();
    EXPECT_EQ(updater::wait_for_client(pid, install.path(), quick_timings(), log), updater::ClientState::Gone);
    // Comparing the whole list shows that the updater stopped at the process check; a probe would
    // have added lines of its own.
    EXPECT_EQ(lines, std::vector<std::string>{"parent pid " + std::to_string(pid) + " already exited"})
        << joined(lines);
}

// A parent that keeps running (or cannot be waited for) is never taken as gone: the
// lock probe alone decides, and a locked or missing client means "still running".
TEST(UpdaterWait, WhenTheWaitDoesNotEndTheLockProbeDecides)
{
    struct Case {
        const char* what;
        bool client_present;
        bool client_running;
        updater::ClientState expected;
    };
    // The parent is alive in all three cases, so only the state of the client file can change the
    // result. A missing client gives the same answer as a running one.
    const Case cases[] = {
        {"client idle", true, false, updater::ClientState::Gone},
        {"client running", true, true, updater::ClientState::StillRunning},
        {"client missing", false, false, updater::ClientState::StillRunning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir install;
        if (c.client_present)
            install_binary_client(install.path());
        // Both live inside the loop body, so each case kills its processes before the next one
        // starts.
        Child parent, client;
        platform::SpawnResult started = platform::spawn_process("/bin/sleep", {"sleep", "3600"}, "");
        ASSERT_TRUE(started.ok) << started.error;
        parent.pid = started.pid;
        if (c.client_running) {
            const fs::path exe = install / updater::CLIENT_EXE;
            started = platform::spawn_process(exe.string(), {exe.string(), "3600"}, "");
            ASSERT_TRUE(started.ok) << started.error;
            client.pid = started.pid;
        }
        std::vector<std::string> lines;
        updater::Log log;
        log.capture_into(&lines);
        EXPECT_EQ(updater::wait_for_client(parent.pid, install.path(), quick_timings(), log), c.expected);
        const std::string pid = std::to_string(parent.pid);
        // Guards the uses of lines[0] and lines.back() below, which are undefined on an empty
        // vector.
        ASSERT_FALSE(lines.empty());
        // The 50 comes from the parent wait in quick_timings; changing it there breaks this text.
        EXPECT_EQ(lines[0], "parent pid " + pid + " did not exit within 50 ms — checking exe lock");
        if (c.expected == updater::ClientState::Gone) {
            EXPECT_EQ(lines.back(), "client exe is unlocked — parent is gone, proceeding") << joined(lines);
        } else {
            // Two lines end a refusal: first the verdict of the probes, then the decision not to
            // overwrite. That is why this one is searched for and the other is expected last.
            EXPECT_TRUE(has_line(lines, "client exe still locked after fallback — giving up")) << joined(lines);
            EXPECT_EQ(lines.back(), "giving up — refusing to overwrite with parent still running");
        }
    }
}

TEST(UpdaterWait, AParentOutsideOurReachIsDecidedByTheProbe)
{
    // Process 1 never ends; whether we may signal it or not, the probe must decide.
    TempDir install;
    std::vector<std::string> lines;
    updater::Log log;
    log.capture_into(&lines);
    // The folder is still empty, so the probe reads "locked" and the updater must refuse.
    EXPECT_EQ(updater::wait_for_client(1, install.path(), quick_timings(), log), updater::ClientState::StillRunning);
    ASSERT_FALSE(lines.empty());
    // Which line appears depends on the rights of the test run: it may or may not be allowed to
    // wait for process 1. Both lead on to the probe.
    EXPECT_TRUE(lines[0] == "parent pid 1 did not exit within 50 ms — checking exe lock" ||
                lines[0] == "parent pid 1 cannot be waited for — checking exe lock")
        << lines[0];
    // Only the client file changes between the two calls. The same endless parent now counts as
    // gone, so the result came from the probe.
    install_binary_client(install.path());
    lines.clear();
    EXPECT_EQ(updater::wait_for_client(1, install.path(), quick_timings(), log), updater::ClientState::Gone);
}

TEST(UpdaterWait, UnderWineOnlyTheLockCountsAndDoubtMeansRunning)
{
    TempDir install;
    install_binary_client(install.path());
    platform::set_wine_override(true);
    std::vector<std::string> lines;
    updater::Log log;
    log.capture_into(&lines);

    // The process id is not used at all: a live parent does not hold it up.
    Child parent;
    platform::SpawnResult started = platform::spawn_process("/bin/sleep", {"sleep", "3600"}, "");
    ASSERT_TRUE(started.ok) << started.error;
    parent.pid = started.pid;
    EXPECT_EQ(updater::wait_for_client(parent.pid, install.path(), quick_timings(), log), updater::ClientState::Gone);
    // The exact list also shows that no line about a parent wait was written, although that parent
    // is still running.
    EXPECT_EQ(lines, (std::vector<std::string>{"Wine detected — skipping PID wait, polling exe lock",
                                               "client exe is unlocked — proceeding"}));

    Child client;
    const fs::path exe = install / updater::CLIENT_EXE;
    started = platform::spawn_process(exe.string(), {exe.string(), "3600"}, "");
    ASSERT_TRUE(started.ok) << started.error;
    client.pid = started.pid;
    lines.clear();
    // The process id is the same as in the first call; the locked client file alone turns the
    // answer round.
    EXPECT_EQ(updater::wait_for_client(parent.pid, install.path(), quick_timings(), log),
              updater::ClientState::StillRunning);
    EXPECT_EQ(lines, (std::vector<std::string>{"Wine detected — skipping PID wait, polling exe lock",
                                               "exe lock check inconclusive under Wine — giving up",
                                               "giving up — refusing to overwrite with parent still running"}));
    platform::set_wine_override(std::nullopt);
}

// ---- name rules ---------------------------------------------------------------------

TEST(UpdaterNames, UnsafeNamesAreRefusedAndSeparatorsNormalised)
{
    // folder and parts are compared only for safe names, so their values in the refused rows are
    // placeholders.
    struct Case {
        const char* name;
        bool safe;
        bool folder;
        const char* parts; // joined with "|"
    };
    // A ".." component refuses the name even where the path would stay inside, as in "a/..", but
    // dots within a longer name are ordinary. One letter and a colon count as a drive, so "C:x" is
    // refused and "ab:c" is not. "./" is refused because no component is left once "." is dropped.
    // The fixed names are matched without regard to case, and only at the top level. The last row
    // is not valid UTF-8 and must keep its bytes.
    const Case cases[] = {
        {"", false, false, ""},
        {"../x", false, false, ""},
        {"a/../../x", false, false, ""},
        {"a/..", false, false, ""},
        {"/x", false, false, ""},
        {"/etc/passwd", false, false, ""},
        {"\\x", false, false, ""},
        {"..\\x", false, false, ""},
        {"a\\..\\..\\x", false, false, ""},
        {"C:x", false, false, ""},
        {"C:\\x", false, false, ""},
        {"c:/x", false, false, ""},
        {"x:", false, false, ""},
        {".", false, false, ""},
        {"./", false, true, ""},
        {"...", true, false, "..."},
        {"a..b", true, false, "a..b"},
        {"ab:c", true, false, "ab:c"},
        {"data/new.txt", true, false, "data|new.txt"},
        {"back\\slash.txt", true, false, "back|slash.txt"},
        {"a//b/./c", true, false, "a|b|c"},
        {"./a", true, false, "a"},
        {"dir/", true, true, "dir"},
        {"dir\\sub\\", true, true, "dir|sub"},
        {"Quenmar", true, false, "Quenmar"},
        {"QUENMAR", true, false, "Quenmar"},
        {"quenmar-UPDATER", true, false, "Quenmar-updater"},
        {"sub/Quenmar", true, false, "sub|Quenmar"},
        {"\xC7\xD1\xB1\xDB/\xB0\xA1.txt", true, false, "\xC7\xD1\xB1\xDB|\xB0\xA1.txt"},
    };
    for (const Case& c : cases) {
        const updater::EntryName e = updater::analyse_entry_name(c.name);
        std::string parts;
        // A bar shows where the components were split; a slash could hide a separator left inside
        // one of them.
        for (const std::string& p : e.parts)
            parts += (parts.empty() ? "" : "|") + p;
        EXPECT_EQ(e.safe, c.safe) << "name \"" << c.name << "\"";
        if (c.safe) {
            EXPECT_EQ(e.folder, c.folder) << "name \"" << c.name << "\"";
            EXPECT_EQ(parts, c.parts) << "name \"" << c.name << "\"";
        }
    }
    // Returns the fixed spelling and not the text it was given, which lets the caller write under
    // the right name. Only a whole name matches: a folder in front or an extension behind gives
    // null.
    EXPECT_STREQ(updater::fixed_name_match("QUENMAR"), "Quenmar");
    EXPECT_EQ(updater::fixed_name_match("sub/Quenmar"), nullptr);
    EXPECT_EQ(updater::fixed_name_match("Quenmar.exe"), nullptr);
}

// ---- unpacking --------------------------------------------------------------------------

TEST(UpdaterUnpack, WritesInPlaceKeepsOtherFilesAndCarriesRawNames)
{
    TempDir install;
    write_file(install / "keep.txt", "mine");
    // Longer than its replacement on purpose: if the file were overwritten without being
    // truncated, "new" would be followed by a tail of the old text.
    write_file(install / "old.txt", "old content that is longer");
    // 0600 is not what a newly created file would usually get, so the mode check below can tell a
    // rewritten file from one deleted and made again.
    fs::permissions(install / "old.txt", fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> lines;
    const updater::UnpackResult r = unpack({{"old.txt", "new"},
                                            {"data/", ""},
                                            {"folder-by-attribute", "", 0, 0x10},
                                            {"data/deep/file.bin", std::string("\0\1\2", 3)},
                                            {"\xC7\xD1\xB1\xDB.txt", "cp949 name"},
                                            {"tool.sh", "#!/bin/sh\n", 0100755},
                                            {"plain.txt", "text", 0100644}},
                                           install.path(), &lines);
    EXPECT_TRUE(r.ok) << joined(lines);
    EXPECT_FALSE(r.client_written);
    EXPECT_EQ(r.entries, 7u);
    // Seven entries but five files: "data/" and "folder-by-attribute" are folders and do not count
    // as written.
    EXPECT_EQ(r.written, 5u);
    // A clean run logs the entry count and nothing for each file.
    EXPECT_EQ(lines, std::vector<std::string>{"zip contains 7 entries"});
    EXPECT_EQ(read_file(install / "keep.txt"), "mine");
    EXPECT_EQ(read_file(install / "old.txt"), "new");
    EXPECT_EQ(mode_of(install / "old.txt"), 0600u); // replaced in place, mode kept
    EXPECT_TRUE(fs::is_directory(install / "folder-by-attribute"));
    // The content begins with a NUL byte, so the length 3 is needed to compare more than an empty
    // string.
    EXPECT_EQ(read_file(install / "data" / "deep" / "file.bin"), std::string("\0\1\2", 3));
    EXPECT_EQ(read_file(install / "\xC7\xD1\xB1\xDB.txt"), "cp949 name");
    // Only the owner's execute bit is asked for here, while the client test below asks for all
    // three.
    EXPECT_NE(mode_of(install / "tool.sh") & 0100, 0u);
    EXPECT_EQ(mode_of(install / "plain.txt") & 0111, 0u);
}

TEST(UpdaterUnpack, TheClientIsWrittenUnderItsOwnNameAndCanRun)
{
    TempDir install;
    std::vector<std::string> lines;
    // Made on MS-DOS: no mode at all, yet the client must be able to start.
    const updater::UnpackResult r =
        unpack({{"sub/Quenmar", "nested"}, {"QUENMAR", "#!/bin/sh\n"}}, install.path(), &lines);
    EXPECT_TRUE(r.ok) << joined(lines);
    // The flag follows the top-level entry "QUENMAR", which is matched without regard to case.
    EXPECT_TRUE(r.client_written);
    EXPECT_EQ(read_file(install / "Quenmar"), "#!/bin/sh\n");
    // On a case-sensitive file system a wrong spelling would leave a second file beside the client
    // that gets started.
    EXPECT_FALSE(fs::exists(install / "QUENMAR"));
    EXPECT_EQ(mode_of(install / "Quenmar") & 0111, 0111u);
    EXPECT_EQ(read_file(install / "sub" / "Quenmar"), "nested");
}

TEST(UpdaterUnpack, UnsafeNamesAndLinksAreSkippedAndNothingLeavesTheFolder)
{
    // install and outside are siblings in a root of their own, so an entry that climbs one level
    // up lands in root and shows in the listing at the end.
    TempDir root;
    const fs::path install = root / "install";
    const fs::path outside = root / "outside";
    fs::create_directories(install);
    fs::create_directories(outside);
    write_file(outside / "target.txt", "sentinel");
    fs::create_directory_symlink(outside, install / "linkdir");
    fs::create_symlink(outside / "target.txt", install / "linkfile");
    // Opening a FIFO for writing blocks until a reader comes, so a writer that did not look at the
    // file type first could hang the test here.
    ASSERT_EQ(::mkfifo((install / "pipe").c_str(), 0600), 0);

    std::vector<std::string> lines;
    const updater::UnpackResult r = unpack(
        {
            {"", "empty"},
            {"../escape", "x"},
            {"a/../../escape", "x"},
            {(outside / "absolute").string(), "x"},
            {"\\escape", "x"},
            {"..\\escape", "x"},
            {"C:escape", "x"},
            {"evil", "../outside", 0120777}, // a link entry
            {"evil/planted", "x"},           // would land outside if the link had been made
            {"linkdir/planted", "x"},        // through an existing folder link
            {"linkdir/sub/", ""},
            {"linkfile", "overwritten"}, // through an existing file link
            {"pipe", "x"},               // would block on open
            {"bad\nname/../x", "x"},
        },
        install, &lines);
    // Skipped entries do not fail the run; the other entries are still unpacked.
    EXPECT_TRUE(r.ok) << joined(lines);
    EXPECT_EQ(r.written, 1u); // evil/planted, into a real folder of its own
    // Of the 14 entries only evil/planted is written; the other 13 are skipped, including the link
    // entry "evil" itself.
    EXPECT_EQ(r.skipped, 13u);
    // Names are logged as they stand in the package, with backslashes kept and control characters
    // escaped. The empty name leaves nothing after the colon, so its line ends in a space.
    for (const char* name :
         {"skipping unsafe entry: ", "skipping unsafe entry: ../escape", "skipping unsafe entry: a/../../escape",
          "skipping unsafe entry: \\escape", "skipping unsafe entry: ..\\escape", "skipping unsafe entry: C:escape",
          "skipping unsafe entry: evil (a symbolic link)",
          "skipping unsafe entry: linkdir/planted (a symbolic link lies in its path)",
          "skipping unsafe entry: linkdir/sub/ (a symbolic link lies in its path)",
          "skipping unsafe entry: linkfile (a symbolic link lies in its path)",
          "skipping unsafe entry: pipe (not a regular file at its destination)",
          "skipping unsafe entry: bad\\x0aname/../x"})
        EXPECT_TRUE(has_line(lines, name)) << name << "\n" << joined(lines);
    // Kept out of the list above because its text depends on where the temporary folder lies.
    EXPECT_TRUE(has_line(lines, "skipping unsafe entry: " + (outside / "absolute").string()));

    // Outside: only the sentinel, untouched. Inside: no new links.
    std::vector<std::string> outside_names;
    for (const auto& e : fs::directory_iterator(outside))
        outside_names.push_back(e.path().filename().string());
    EXPECT_EQ(outside_names, std::vector<std::string>{"target.txt"});
    EXPECT_EQ(read_file(outside / "target.txt"), "sentinel");
    std::vector<std::string> root_names;
    for (const auto& e : fs::directory_iterator(root.path()))
        root_names.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(root_names.begin(), root_names.end());
    EXPECT_EQ(root_names, (std::vector<std::string>{"install", "outside"}));
    // symlink_status does not follow links; plain is_directory would also accept a link that leads
    // to a folder.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(install / "evil")));
    EXPECT_EQ(read_file(install / "evil" / "planted"), "x");
}

TEST(UpdaterUnpack, AFileThatStaysUnwritableEndsTheRunAfterFiveRetries)
{
    struct Case {
        const char* what;
        ZipEntry bad;
        std::function<void(const fs::path&)> prepare;
    };
    // Three different causes have to end in the same series of retries: content that fails while
    // being unpacked, a folder at the file's own path, and a file where a parent folder is needed.
    const Case cases[] = {
        {"damaged entry", {"damaged.bin", "payload", 0, 0, true}, [](const fs::path&) {}},
        {"folder in the way",
         {"blocked", "payload"},
         [](const fs::path& dir) { fs::create_directories(dir / "blocked" / "inside"); }},
        {"file as parent", {"file/child", "payload"}, [](const fs::path& dir) { write_file(dir / "file", "f"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir install;
        c.prepare(install.path());
        std::vector<std::string> lines;
        // The failing entry stands between two good ones, to show what happens to the files before
        // and after it.
        const updater::UnpackResult r =
            unpack({{"first.txt", "1"}, c.bad, {"Quenmar", "later"}}, install.path(), &lines);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.client_written);
        const std::string& name = c.bad.name;
        const std::vector<std::string> retries = {
            "retry 1/5 for " + name + " (waiting 1 ms)", "retry 2/5 for " + name + " (waiting 2 ms)",
            "retry 3/5 for " + name + " (waiting 4 ms)", "retry 4/5 for " + name + " (waiting 8 ms)",
            "retry 5/5 for " + name + " (waiting 16 ms)"};
        // Index 0 is the entry count, 1 to 5 are the retries, 6 is the last error, 7 names the
        // file and 8 sums up, which makes nine lines.
        ASSERT_GE(lines.size(), 9u) << joined(lines);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 6), retries) << joined(lines);
        // Only the start is compared, because the reason after the colon differs from case to
        // case.
        EXPECT_TRUE(lines[6].rfind("last error for " + name + ": ", 0) == 0) << lines[6];
        EXPECT_EQ(lines[7], "FAILED to extract after retries: " + name);
        EXPECT_EQ(lines[8], "extract failed — client files may be in inconsistent state");
        // Nothing is rolled back: files written before the failure stay, which is why the log
        // warns of an inconsistent state.
        EXPECT_EQ(read_file(install / "first.txt"), "1");
        EXPECT_FALSE(fs::exists(install / "Quenmar")); // later entries are not visited
    }
}

TEST(UpdaterUnpack, AFolderThatCannotBeMadeEndsTheRun)
{
    TempDir install;
    write_file(install / "a", "a file where a folder should be");
    std::vector<std::string> lines;
    const updater::UnpackResult r = unpack({{"a/", ""}, {"Quenmar", "later"}}, install.path(), &lines);
    EXPECT_FALSE(r.ok);
    // The entry count, the mkdir error and the summary: unlike a file, a folder is not retried.
    ASSERT_EQ(lines.size(), 3u) << joined(lines);
    EXPECT_EQ(lines[1].rfind("mkdir failed for " + (install / "a").string() + ": ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "extract failed — client files may be in inconsistent state");
    EXPECT_FALSE(fs::exists(install / "Quenmar"));
}

TEST(UpdaterUnpack, ASelfFileGetsOneAttemptAndIsNoFailure)
{
    TempDir install;
    // A folder of that name cannot be opened for writing even by root, so the test does not depend
    // on who runs it.
    fs::create_directories(install / "Quenmar-updater"); // cannot be written, like a running program
    std::vector<std::string> lines;
    const updater::UnpackResult r =
        unpack({{"quenmar-updater", "new updater"}, {"Quenmar", "client"}}, install.path(), &lines);
    EXPECT_TRUE(r.ok) << joined(lines);
    EXPECT_TRUE(r.client_written);
    ASSERT_EQ(lines.size(), 3u) << joined(lines);
    // The log uses the spelling from the package, although the file on disk has the fixed name.
    EXPECT_EQ(lines[1].rfind("last error for quenmar-updater: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "skipping locked self-file: quenmar-updater");
    EXPECT_EQ(count_starting(lines, "retry "), 0u);
}

TEST(UpdaterUnpack, OversizedEntriesAndBrokenPackagesFail)
{
    TempDir install;
    std::vector<std::string> lines;
    updater::UnpackOptions small = quick_unpack();
    // The entry below has five bytes, one more than this limit.
    small.max_file_bytes = 4;
    EXPECT_FALSE(unpack({{"big", "12345"}}, install.path(), &lines, small).ok);
    EXPECT_TRUE(has_line(lines, "last error for big: entry larger than allowed")) << joined(lines);

    lines.clear();
    updater::Log log;
    log.capture_into(&lines);
    // Starts with the signature of a zip entry, but a zip is opened through the directory at its
    // end, which this text lacks.
    const std::string junk = "PK\x03\x04 this is not a zip file at all";
    EXPECT_FALSE(updater::unpack_package_bytes(junk.data(), junk.size(), install.path(), quick_unpack(), log).ok);
    // Two lines only: a package that cannot be opened never gets as far as the entry count, but
    // still ends with the usual summary.
    ASSERT_EQ(lines.size(), 2u) << joined(lines);
    EXPECT_EQ(lines[0].rfind("zip_open failed for the package in memory: ", 0), 0u) << lines[0];

    lines.clear();
    // The same bytes again, now read from disk: the message must name the file instead of the
    // package in memory.
    write_file(install / "pkg.zip", junk);
    EXPECT_FALSE(updater::unpack_package(install / "pkg.zip", install.path(), quick_unpack(), log).ok);
    ASSERT_EQ(lines.size(), 2u) << joined(lines);
    EXPECT_EQ(lines[0].rfind("zip_open failed for " + (install / "pkg.zip").string() + ": ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "extract failed — client files may be in inconsistent state");
}

// ---- platform files ---------------------------------------------------------------------

TEST(UpdaterFiles, BadComponentListsAreRefused)
{
    TempDir dir;
    std::string error;
    platform::FileWriter out;
    // Each component has to be one plain name. An empty list, an empty name, "." and ".." are
    // refused, also after a good component, and so is a slash hidden inside one.
    for (const std::vector<std::string>& parts :
         std::vector<std::vector<std::string>>{{}, {""}, {"."}, {".."}, {"a", ".."}, {"a/b"}})
        EXPECT_FALSE(out.open_beneath(dir.path(), parts, 0666, &error)) << parts.size();
    EXPECT_FALSE(platform::make_folders_beneath(dir.path(), {"a", "..", "b"}, &error));
    EXPECT_EQ(error, "invalid path component");
}

// ---- relaunch -----------------------------------------------------------------------------

TEST(UpdaterRelaunch, MissingUnstartableAndGoodClients)
{
    TempDir install;
    std::vector<std::string> lines;
    updater::Log log;
    log.capture_into(&lines);
    EXPECT_EQ(updater::relaunch_client(install.path(), log), updater::EXIT_CLIENT_MISSING);
    EXPECT_EQ(lines.back(), "client exe missing after extract: " + (install / "Quenmar").string());

    // The file exists and may be executed, so the check for a missing client passes and it is the
    // start itself that fails.
    write_file(install / "Quenmar", "#!/nonexistent/interpreter\n");
    fs::permissions(install / "Quenmar", fs::perms::owner_all);
    EXPECT_EQ(updater::relaunch_client(install.path(), log), updater::EXIT_RELAUNCH_FAILED);
    EXPECT_EQ(lines.back().rfind("failed to relaunch client: ", 0), 0u) << lines.back();

    // The mode set above has to survive this rewrite, as it is not set again. The script writes to
    // a temporary name and then renames it, so the loop below cannot see started.txt half written.
    write_file(install / "Quenmar", "#!/bin/sh\npwd -P > started.tmp && mv started.tmp started.txt\n");
    EXPECT_EQ(updater::relaunch_client(install.path(), log), updater::EXIT_DONE);
    EXPECT_EQ(lines.back(), "relaunched client, exiting");
    // The relaunch does not wait for the client, so the test polls for its file for up to 3000
    // times 10 ms, about 30 seconds.
    for (int i = 0; i < 3000 && !fs::exists(install / "started.txt"); ++i)
        platform::sleep_ms(10);
    // The client must start with the install folder as its working directory. pwd -P prints the
    // path with links resolved, so the expected path is made canonical too.
    EXPECT_EQ(read_file(install / "started.txt"), fs::canonical(install.path()).string() + "\n");
}

} // namespace
