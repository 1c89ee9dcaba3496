// The real Quenmar-updater program, end to end: a temporary install folder with a
// stand-in client, packages made by Debian's zip and by python3's zipfile, a real
// parent process, the log, the exit code and the restarted client.
#include "updater/updater_main.h"

#include "platform/process.h"
#include "platform/time.h"

#include "support/temp_dir.h"
#include "support/zip_writer.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// The build must define QUENMAR_TEST_BINARY_DIR as a string. run() starts this program unless told
// otherwise, and the self-file test copies it into the install folder.
const std::string UPDATER = std::string(QUENMAR_TEST_BINARY_DIR) + "/src/Quenmar-updater";

// Quick waits for the tests: a long parent wait (only a real end of the parent lets the
// run go on), short probes, a short settle and a retry unit of 1 ms.
constexpr const char* TEST_TIMINGS = "60000,20,10,1";

// The exit code stays at -1 when the program could not be started, so a failed start cannot pass
// for one of the expected codes 0 to 9.
struct RunResult {
    int exit_code = -1;
    std::string error_output; // the program's standard error
};

// A child process that is killed and reaped when the test ends, however it ends.
struct Child {
    // Zero means that there is nothing to end. A test that has already reaped the process itself
    // sets this back to 0, because the number may by then belong to another process.
    int pid = 0;
    // May be called more than once: pid is cleared after the reaping, so a second call, such as
    // the destructor's, does nothing.
    void end()
    {
        // The test matters because kill() with pid 0 would signal the whole process group of the
        // test program, and a negative number would signal another group.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            // A killed process stays a zombie until its parent waits for it, and its number stays
            // taken as long. The wait is limited to 20 seconds.
            platform::wait_process(pid, 20000);
            pid = 0;
        }
    }
    ~Child() { end(); }
};

// A final newline adds no empty line: "a\nb" and "a\nb\n" both give two lines. Empty lines in the
// middle are kept, and empty text gives an empty list.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its newline. The end is then the text's size, start moves one
        // past it, and the loop stops.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps the permission,
// set-id and sticky bits and drops the file type. A missing file gives 0, which fails a check for
// the execute bit.
unsigned mode_of(const fs::path& p)
{
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Lists one level only. The names are sorted because a directory iterator has no fixed order and
// the tests compare the whole list.
std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Polls 6000 times with 10 ms between, so it gives up after about a minute.
bool wait_for_file(const fs::path& path)
{
    // Only an upper bound: the file appears as soon as the client has run.
    for (int i = 0; i < 6000; ++i) {
        if (fs::exists(path))
            return true;
        platform::sleep_ms(10);
    }
    return false;
}

// A stand-in client that records, in the folder it was started in, that folder and
// whether the process parent_pid was still alive (a zombie counts as ended).
std::string recording_client(int parent_pid)
{
    // The third field of /proc/<pid>/stat is the process state, which the script reads with the
    // shell alone. With parent_pid 0 there is no such file, so the state is "gone" and only the
    // folder is really tested. The result is written to started.tmp and then renamed, so a test
    // that sees started.txt finds it complete.
    return "#!/bin/sh\n"
           "p=" +
           std::to_string(parent_pid) +
           "\n"
           "state=gone\n"
           "if [ -r /proc/$p/stat ]; then\n"
           "  read -r _ _ s _ < /proc/$p/stat\n"
           "  [ \"$s\" = Z ] || state=alive\n"
           "fi\n"
           "{ pwd -P; echo \"parent $state\"; } > started.tmp && mv started.tmp started.txt\n";
}

// Gives each test its own folder tree. A test usually fills the install folder, stages and packs
// files, runs the updater with run_with(), and then checks the exit code, the last run in the log,
// the files and whether the package is still there.
class UpdaterProgram : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Only the path of the package is set here. No file exists at it until a test makes one,
        // which the test for a missing package relies on.
        install_ = root_ / "install";
        staging_ = root_ / "staging";
        outside_ = root_ / "outside";
        package_ = root_ / "pkg.zip";
        fs::create_directories(install_);
        fs::create_directories(staging_);
        // Lies beside the install folder, so that a package name or a link that leads out of the
        // install folder has a target whose contents can be checked.
        fs::create_directories(outside_);
        ::setenv(updater::TIMINGS_ENV, TEST_TIMINGS, 1);
    }
    // The variable belongs to the whole test process and is inherited by the programs it starts.
    // Removing it also drops the shorter timings that two tests set for themselves.
    void TearDown() override { ::unsetenv(updater::TIMINGS_ENV); }

    // Runs the program with these arguments in working_dir (the install folder by default).
    RunResult run(const std::vector<std::string>& args, const std::string& program = UPDATER,
                  const fs::path& working_dir = {})
    {
        // Kept out of root_, because one test compares the complete list of names in that folder.
        const fs::path error_file = scratch_ / "stderr.txt";
        // The shell is there only to send standard error to a file. After the script, "sh" becomes
        // $0, the error file $1 and the program $2; shift leaves the program and its arguments in
        // "$@". Because of exec the program takes over the shell's process, so the pid waited for
        // and the exit code are the program's own.
        std::vector<std::string> argv = {"sh",   "-c", "e=$1; shift; exec \"$@\" 2>\"$e\"", "sh", error_file.string(),
                                         program};
        argv.insert(argv.end(), args.begin(), args.end());
        // One test removes the install folder before the run. The program then starts in the root
        // folder, since a process cannot start in a folder that does not exist.
        const fs::path cwd = working_dir.empty() ? (fs::exists(install_) ? install_ : root_.path()) : working_dir;
        RunResult result;
        const platform::SpawnResult started = platform::spawn_process("/bin/sh", argv, cwd.string());
        EXPECT_TRUE(started.ok) << started.error;
        // EXPECT_TRUE records the failure but goes on, so the return is needed to avoid waiting
        // for a process that was not started.
        if (!started.ok)
            return result;
        // The error file is read only after this wait, when the program has written all it will
        // write. The limit is two minutes, twice the parent wait of 60000 ms in the normal test
        // timings.
        const platform::WaitResult waited = platform::wait_process(started.pid, 120000);
        EXPECT_EQ(waited.status, platform::WaitStatus::Exited);
        result.exit_code = waited.exit_code;
        result.error_output = read_file(error_file);
        return result;
    }
    RunResult run_with(int parent_pid)
    {
        return run({std::to_string(parent_pid), package_.string(), install_.string()});
    }

    // The lines of the last run in "updater.log".
    std::vector<std::string> log_lines()
    {
        // The log grows from run to run, so the last header is searched for and the text after it
        // is split. Without a header the result is empty, which the test with a running client
        // uses to poll until the updater has begun to log.
        const std::string text = read_file(install_ / "updater.log");
        const std::string header = "\n---- updater run ----\n";
        const size_t at = text.rfind(header);
        return at == std::string::npos ? std::vector<std::string>{} : lines_of(text.substr(at + header.size()));
    }
    // Compares whole lines, not parts of them. This lets the test for unsafe names look for
    // "skipping unsafe entry: " with an empty name without matching the lines of the other
    // entries.
    bool logged(const std::string& line)
    {
        const std::vector<std::string> lines = log_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string log_text() { return read_file(install_ / "updater.log"); }

    // Files in the staging folder, to be packed.
    void stage(const std::string& name, const std::string& content,
               fs::perms mode = fs::perms::owner_read | fs::perms::owner_write)
    {
        // The name may hold folders, as in "data/new/deep.txt", which are made first. The default
        // mode is 0600, so a client that must be executable is staged with owner_all. The mode is
        // set after writing, so a mode without write permission would not stop the write.
        const fs::path path = staging_ / name;
        fs::create_directories(path.parent_path());
        write_file(path, content);
        fs::permissions(path, mode);
    }
    // Names are relative to the staging folder, and a folder entry ends in a slash. Their order is
    // the order tests rely on when they check what was written before a failure. With keep_links a
    // link is stored as a link instead of as the file it points to.
    void pack(const std::vector<std::string>& names, bool keep_links = false)
    {
        std::string error;
        // A failed ASSERT leaves only this helper. The test that called it goes on to its own
        // checks.
        ASSERT_TRUE(test_support::zip_with_tool(package_, staging_, names, keep_links, &error)) << error;
    }

    // The current client: a copy of a real program, so that running it locks the file.
    void install_binary_client()
    {
        // A shell script would not do here: the kernel runs its interpreter, so the script file
        // itself stays writable while it runs. A running binary makes Linux refuse to open the
        // file for writing.
        fs::copy_file("/bin/sleep", install_ / "Quenmar", fs::copy_options::overwrite_existing);
        fs::permissions(install_ / "Quenmar", fs::perms::owner_all);
    }
    // Starts the installed client; it runs until the test ends it.
    void start_client(Child* child)
    {
        // The argument 3600 makes the sleep copy outlast any test. The pid goes into the caller's
        // Child, whose destructor ends the process even when the test stops at a failed assertion.
        const fs::path exe = install_ / "Quenmar";
        const platform::SpawnResult started = platform::spawn_process(exe.string(), {exe.string(), "3600"}, "");
        ASSERT_TRUE(started.ok) << started.error;
        child->pid = started.pid;
    }
    // A process that has ended and been reaped.
    int ended_pid()
    {
        // Reaping matters here, as an unreaped child would still be found under its pid. Tests
        // that are not about the parent use this number, so that the updater need not sit through
        // the 60000 ms wait.
        const platform::SpawnResult started = platform::spawn_process("/bin/true", {"true"}, "");
        EXPECT_TRUE(started.ok) << started.error;
        platform::wait_process(started.pid, 20000);
        return started.pid;
    }
    // Checks that the restarted client ran in the install folder after parent_pid ended.
    void expect_client_started()
    {
        // The file is awaited because the updater does not wait for the client it starts; the
        // client may still be running when the exit code is in.
        ASSERT_TRUE(wait_for_file(install_ / "started.txt")) << "the client was not restarted";
        // The script prints its folder with pwd -P, which resolves links, so the expected path has
        // to be made canonical as well.
        EXPECT_EQ(read_file(install_ / "started.txt"), fs::canonical(install_).string() + "\nparent gone\n");
    }
    // Holds only for tests that put nothing in the folder themselves. The test with links checks
    // for its one file instead.
    void expect_outside_untouched() { EXPECT_EQ(names_in(outside_), std::vector<std::string>{}); }

    // Holds the install, staging and outside folders and the package. The names test lists this
    // folder, so a test's own helper files belong in scratch_.
    TempDir root_;
    TempDir scratch_; // the program's standard error and other files of the test itself
    fs::path install_, staging_, outside_, package_;
};

// ---- arguments --------------------------------------------------------------------------

TEST_F(UpdaterProgram, TooFewArgumentsOrABadProcessIdGiveCode2AndNoLog)
{
    // The content is no zip at all. Code 2 therefore also shows that the arguments are judged
    // before the package is opened.
    write_file(package_, "not looked at");
    // The bad process ids cover zero, a negative number, trailing letters, an empty text and a
    // number too large: 4294967297 is 2^32 + 1 and would turn into 1 if it were cut to 32 bits.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"1"},
        {"1", package_.string()},
        {"0", package_.string(), install_.string()},
        {"-5", package_.string(), install_.string()},
        {"12abc", package_.string(), install_.string()},
        {"4294967297", package_.string(), install_.string()},
        {"", package_.string(), install_.string()},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args.empty() ? "(none)" : "\"" + args[0] + "\", " + std::to_string(args.size()) + " arguments");
        const RunResult r = run(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.error_output.find("Usage: Quenmar-updater <parent_pid> <zip_path> <install_dir>\n"),
                  std::string::npos)
            << r.error_output;
        // The log lives in the install folder, so a refused command line must leave no trace
        // there, and the package must stay.
        EXPECT_FALSE(fs::exists(install_ / "updater.log"));
        EXPECT_TRUE(fs::exists(package_));
    }
}

// ---- the main road ----------------------------------------------------------------------

TEST_F(UpdaterProgram, WaitsForTheRunningClientThenUpdatesAndRestartsIt)
{
    install_binary_client();
    // The package has no entry for this file, so it must come through the update unchanged.
    write_file(install_ / "keep.txt", "not in the package");
    fs::create_directories(install_ / "data");
    write_file(install_ / "data" / "old.txt", "old");
    Child parent;
    start_client(&parent);
    // Kept apart because parent.end() sets the pid in parent to 0, while the log lines checked
    // later still name the old number.
    const int parent_pid = parent.pid;

    stage("Quenmar", recording_client(parent.pid), fs::perms::owner_all);
    stage("data/old.txt", "new");
    stage("data/new/deep.txt", "deep");
    fs::create_directories(staging_ / "empty");
    // These are the four entries the log must count. The folders data and data/new get no entries
    // of their own, so the updater has to make data/new while writing deep.txt.
    pack({"Quenmar", "data/old.txt", "data/new/deep.txt", "empty/"});

    // run() cannot be used here because it returns only when the updater has ended. The test has
    // to look at the install folder while the updater is still waiting.
    const platform::SpawnResult started = platform::spawn_process(
        "/bin/sh",
        {"sh", "-c", "e=$1; shift; exec \"$@\" 2>\"$e\"", "sh", (scratch_ / "stderr.txt").string(), UPDATER,
         std::to_string(parent.pid), package_.string(), install_.string()},
        install_.string());
    ASSERT_TRUE(started.ok) << started.error;
    // Puts the updater under the same cleanup as the client, so that a failed assertion below does
    // not leave it running.
    Child updater_run;
    updater_run.pid = started.pid;

    // While the client runs, the updater only waits.
    for (int i = 0; i < 6000 && log_lines().empty(); ++i)
        platform::sleep_ms(10);
    ASSERT_FALSE(log_lines().empty()) << read_file(scratch_ / "stderr.txt");
    EXPECT_EQ(log_lines()[0], "args: pid=" + std::to_string(parent.pid) + " zip=" + package_.string() +
                                  " install=" + install_.string());
    // The first log line is written by now, yet the client still runs, so the old contents must be
    // in place.
    EXPECT_EQ(read_file(install_ / "data" / "old.txt"), "old");
    EXPECT_FALSE(fs::exists(install_ / "data" / "new"));

    // Ends and reaps the client. That is what lets the updater go on, long before its 60 seconds
    // are over.
    parent.end();
    const platform::WaitResult waited = platform::wait_process(updater_run.pid, 120000);
    // The process has been waited for, so the destructor must not signal that number again.
    updater_run.pid = 0;
    ASSERT_EQ(waited.status, platform::WaitStatus::Exited);
    EXPECT_EQ(waited.exit_code, 0) << read_file(scratch_ / "stderr.txt") << log_text();

    // The args line appears before the updater begins to wait. Depending on which comes first, the
    // kill or the updater's first look at the parent, either wording is right.
    EXPECT_TRUE(logged("parent pid " + std::to_string(parent_pid) + " exited") ||
                logged("parent pid " + std::to_string(parent_pid) + " already exited"))
        << log_text();
    EXPECT_TRUE(logged("zip contains 4 entries")) << log_text();
    EXPECT_EQ(log_lines().back(), "relaunched client, exiting");
    EXPECT_EQ(read_file(install_ / "data" / "old.txt"), "new");
    EXPECT_EQ(read_file(install_ / "data" / "new" / "deep.txt"), "deep");
    EXPECT_TRUE(fs::is_directory(install_ / "empty"));
    EXPECT_EQ(read_file(install_ / "keep.txt"), "not in the package");
    EXPECT_FALSE(fs::exists(package_)) << "the package is deleted after a complete unpacking";
    expect_client_started();
}

TEST_F(UpdaterProgram, AParentThatIsNotTheClientLeavesTheDecisionToTheLockProbe)
{
    ::setenv(updater::TIMINGS_ENV, "200,20,10,1", 1);
    // The given parent outlives the 200 ms wait, but nobody runs this file, so the lock probe
    // finds it free and the update may go on.
    install_binary_client(); // present but not running
    Child parent;
    const platform::SpawnResult started = platform::spawn_process("/bin/sleep", {"sleep", "3600"}, "");
    ASSERT_TRUE(started.ok) << started.error;
    parent.pid = started.pid;
    stage("Quenmar", recording_client(0), fs::perms::owner_all);
    pack({"Quenmar"});

    const RunResult r = run_with(parent.pid);
    EXPECT_EQ(r.exit_code, 0) << r.error_output << log_text();
    const std::vector<std::string> lines = log_lines();
    ASSERT_GE(lines.size(), 4u) << log_text();
    EXPECT_EQ(lines[1], "test timings from QUENMAR_UPDATER_TEST_TIMINGS: 200,20,10,1");
    EXPECT_EQ(lines[2], "parent pid " + std::to_string(parent.pid) + " did not exit within 200 ms — checking exe lock");
    EXPECT_EQ(lines[3], "client exe is unlocked — parent is gone, proceeding");
    expect_client_started();
}

TEST_F(UpdaterProgram, AClientThatIsNewOrUpperCaseIsWrittenRunnableUnderItsOwnName)
{
    // No client yet, and the package made without any file modes.
    std::string error;
    // The entry is named in capitals and carries mode 0. The updater must still write it as
    // "Quenmar" and give it the execute bit, or the restart would fail.
    ASSERT_TRUE(test_support::zip_with_python(package_, {{"QUENMAR", recording_client(0), 0}}, &error)) << error;
    const RunResult r = run_with(ended_pid());
    EXPECT_EQ(r.exit_code, 0) << r.error_output << log_text();
    // The restarted client writes started.txt in the install folder: list it only after that.
    expect_client_started();
    // The exact list also shows that no file named "QUENMAR" and no half-written started.tmp is
    // left over.
    EXPECT_EQ(names_in(install_), (std::vector<std::string>{"Quenmar", "started.txt", "updater.log"}));
    EXPECT_EQ(mode_of(install_ / "Quenmar") & 0100, 0100u);
}

// ---- each outcome ---------------------------------------------------------------------------

TEST_F(UpdaterProgram, ARunningClientGivesCode3AndNothingIsWritten)
{
    ::setenv(updater::TIMINGS_ENV, "200,20,10,1", 1);
    install_binary_client();
    Child parent;
    start_client(&parent);
    stage("Quenmar", recording_client(0), fs::perms::owner_all);
    stage("new.txt", "new");
    // new.txt comes before the client. If the updater began to unpack and stopped only at the
    // locked client, new.txt would be there and the check below would fail.
    pack({"new.txt", "Quenmar"});

    const RunResult r = run_with(parent.pid);
    EXPECT_EQ(r.exit_code, 3) << r.error_output << log_text();
    const std::vector<std::string> lines = log_lines();
    // The five lines are the arguments, the test timings, the parent that did not exit, the locked
    // client and the refusal. An exact count shows that nothing was logged about unpacking.
    ASSERT_EQ(lines.size(), 5u) << log_text();
    EXPECT_EQ(lines[2], "parent pid " + std::to_string(parent.pid) + " did not exit within 200 ms — checking exe lock");
    EXPECT_EQ(lines[3], "client exe still locked after fallback — giving up");
    EXPECT_EQ(lines[4], "giving up — refusing to overwrite with parent still running");
    EXPECT_FALSE(fs::exists(install_ / "new.txt"));
    // Compares the whole contents, since an overwritten client would still exist under the same
    // name.
    EXPECT_EQ(read_file(install_ / "Quenmar"), read_file("/bin/sleep"));
    EXPECT_TRUE(fs::exists(package_));
}

TEST_F(UpdaterProgram, AMissingOrEmptyPackageGivesCode4)
{
    RunResult r = run_with(ended_pid());
    EXPECT_EQ(r.exit_code, 4) << r.error_output;
    EXPECT_EQ(log_lines().back(), "zip missing or empty: " + package_.string());

    // The second run meets a file of zero bytes. Both runs log to the same file, and log_lines()
    // returns only the later one.
    write_file(package_, "");
    r = run_with(ended_pid());
    EXPECT_EQ(r.exit_code, 4) << r.error_output;
    EXPECT_EQ(log_lines().back(), "zip missing or empty: " + package_.string());
    EXPECT_TRUE(fs::exists(package_));
}

TEST_F(UpdaterProgram, AMissingInstallFolderGivesCode5)
{
    stage("Quenmar", recording_client(0), fs::perms::owner_all);
    pack({"Quenmar"});
    // Done after packing, so that the package is good and the missing folder is the only reason to
    // stop. As the log would lie in that folder, only standard error can explain a failure here.
    fs::remove_all(install_);
    const RunResult r = run_with(ended_pid());
    EXPECT_EQ(r.exit_code, 5) << r.error_output;
    // The updater must not make the install folder itself, since a mistyped path would otherwise
    // become a new, nearly empty installation.
    EXPECT_FALSE(fs::exists(install_));
    EXPECT_TRUE(fs::exists(package_));
}

TEST_F(UpdaterProgram, APackageThatCannotBeOpenedGivesCode6)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"not a zip", [](const fs::path& p) { write_file(p, "PK\x03\x04 but nothing after it"); }},
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A failed run keeps the package, so each case clears the path first. remove_all copes
        // with both the file of one case and the folder of the other.
        fs::remove_all(package_);
        c.make(package_);
        const RunResult r = run_with(ended_pid());
        EXPECT_EQ(r.exit_code, 6) << r.error_output << log_text();
        const std::vector<std::string> lines = log_lines();
        ASSERT_GE(lines.size(), 2u);
        // rfind with position 0 is a test for the start of the line. What follows the colon is the
        // reason for the failure, which the test leaves open.
        EXPECT_EQ(lines[lines.size() - 2].rfind("zip_open failed for " + package_.string() + ": ", 0), 0u)
            << log_text();
        EXPECT_EQ(lines.back(), "extract failed — client files may be in inconsistent state");
        EXPECT_TRUE(fs::exists(package_));
    }
}

TEST_F(UpdaterProgram, AFileThatCannotBeWrittenGivesCode6AfterTheRetries)
{
    install_binary_client();
    // The inner folder keeps "blocked" from being empty, so neither a plain removal nor a rename
    // over it can make room for the file.
    fs::create_directories(install_ / "blocked" / "inside"); // a folder where the package has a file
    stage("first.txt", "first");
    stage("blocked", "a file");
    stage("Quenmar", recording_client(0), fs::perms::owner_all);
    // The order shows how far the updater gets: first.txt is written, "blocked" fails, and the
    // client behind it must stay the old one.
    pack({"first.txt", "blocked", "Quenmar"});

    const RunResult r = run_with(ended_pid());
    EXPECT_EQ(r.exit_code, 6) << r.error_output << log_text();
    // The waits grow from 1 ms at the first retry to 16 ms at the fifth, which fits doubling a
    // unit of 1 ms: 1, 2, 4, 8, 16.
    for (const char* line :
         {"retry 1/5 for blocked (waiting 1 ms)", "retry 5/5 for blocked (waiting 16 ms)",
          "FAILED to extract after retries: blocked", "extract failed — client files may be in inconsistent state"})
        EXPECT_TRUE(logged(line)) << line << "\n" << log_text();
    EXPECT_EQ(read_file(install_ / "first.txt"), "first");
    EXPECT_EQ(read_file(install_ / "Quenmar"), read_file("/bin/sleep")) << "later entries are not visited";
    EXPECT_TRUE(fs::exists(package_));
}

TEST_F(UpdaterProgram, AFolderThatCannotBeMadeGivesCode6)
{
    write_file(install_ / "data", "a file where the package has a folder");
    fs::create_directories(staging_ / "data");
    stage("Quenmar", recording_client(0), fs::perms::owner_all);
    pack({"data/", "Quenmar"});
    const RunResult r = run_with(ended_pid());
    EXPECT_EQ(r.exit_code, 6) << r.error_output << log_text();
    const std::vector<std::string> lines = log_lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind("mkdir failed for " + (install_ / "data").string() + ": ", 0) == 0;
    })) << log_text();
    // The folder entry comes first in the package, so its failure must end the unpacking before
    // the client is written.
    EXPECT_FALSE(fs::exists(install_ / "Quenmar"));
    EXPECT_TRUE(fs::exists(package_));
}

TEST_F(UpdaterProgram, AClientThatCannotStartGivesCode8AfterTheUpdate)
{
    // The file exists and is executable, but its interpreter does not exist. The unpacking
    // therefore succeeds and only the start of the client fails.
    stage("Quenmar", "#!/nonexistent/interpreter\n", fs::perms::owner_all);
    stage("new.txt", "new");
    pack({"new.txt", "Quenmar"});
    const RunResult r = run_with(ended_pid());
    EXPECT_EQ(r.exit_code, 8) << r.error_output << log_text();
    EXPECT_EQ(log_lines().back().rfind("failed to relaunch client: ", 0), 0u) << log_text();
    EXPECT_EQ(read_file(install_ / "new.txt"), "new");
    // The package is deleted once everything is unpacked, whether or not the client can be started
    // afterwards.
    EXPECT_FALSE(fs::exists(package_));
}

TEST_F(UpdaterProgram, APackageWithoutATopLevelClientGivesCode9)
{
    // Has the right file name but lies one folder down. It is unpacked like any other file and
    // does not count as the client.
    stage("sub/Quenmar", "nested client");
    stage("data.txt", "data");
    pack({"sub/Quenmar", "data.txt"});
    const RunResult r = run_with(ended_pid());
    EXPECT_EQ(r.exit_code, 9) << r.error_output << log_text();
    EXPECT_EQ(log_lines().back(), "Quenmar was NOT written — aborting to avoid update loop");
    EXPECT_EQ(read_file(install_ / "sub" / "Quenmar"), "nested client");
    EXPECT_EQ(read_file(install_ / "data.txt"), "data");
    // All entries were written, yet the package stays, because without a new client the update
    // does not count as complete.
    EXPECT_TRUE(fs::exists(package_));
}

// ---- hostile packages -------------------------------------------------------------------------

TEST_F(UpdaterProgram, UnsafeNamesAreSkippedAndNothingIsWrittenOutside)
{
    // An absolute name that points into outside_, so that a write through it would show up in the
    // check of that folder.
    const std::string absolute = (outside_ / "absolute").string();
    std::string error;
    // Python writes the names exactly as given, including ones that could not be staged as files.
    // The first nine must be skipped. The next three only look similar and must be written, and
    // the client must still be updated although entries were skipped.
    ASSERT_TRUE(test_support::zip_with_python(package_,
                                              {{"../x", "1"},
                                               {absolute, "2"},
                                               {"a/../../x", "3"},
                                               {"..\\x", "4"},
                                               {"\\x", "5"},
                                               {"C:x", "6"},
                                               {"", "7"},
                                               {"a\\..\\..\\x", "8"},
                                               {"bad\nname/../../x", "9"},
                                               {"...", "three dots"},
                                               {"a..b", "inner dots"},
                                               {"back\\slash.txt", "backslash"},
                                               {"Quenmar", recording_client(0), 0100755}},
                                              &error))
        << error;
    const RunResult r = run_with(ended_pid());
    EXPECT_EQ(r.exit_code, 0) << r.error_output << log_text();
    for (const std::string& name :
         {std::string("../x"), absolute, std::string("a/../../x"), std::string("..\\x"), std::string("\\x"),
          std::string("C:x"), std::string(""), std::string("a\\..\\..\\x"), std::string("bad\\x0aname/../../x")})
        EXPECT_TRUE(logged("skipping unsafe entry: " + name)) << name << "\n" << log_text();
    EXPECT_EQ(read_file(install_ / "..."), "three dots");
    EXPECT_EQ(read_file(install_ / "a..b"), "inner dots");
    // A backslash counts as a folder separator, so back\slash.txt becomes slash.txt in the folder
    // back.
    EXPECT_EQ(read_file(install_ / "back" / "slash.txt"), "backslash");
    expect_outside_untouched();
    // "../x" would have created x in this folder. The list also shows that the package is deleted
    // although some entries were skipped.
    EXPECT_EQ(names_in(root_.path()), (std::vector<std::string>{"install", "outside", "staging"}));
    expect_client_started();
}

TEST_F(UpdaterProgram, LinksInThePackageOrTheInstallFolderAreNeverFollowed)
{
    write_file(outside_ / "target.txt", "sentinel");
    // These two links are in the install folder before the update. A write through either of them
    // would change outside_.
    fs::create_directory_symlink(outside_, install_ / "linkdir");
    fs::create_symlink(outside_ / "target.txt", install_ / "linkfile");

    // A link entry made by zip -y, then (appended from another folder) a file below it.
    fs::create_directory_symlink("../outside", staging_ / "evil");
    stage("Quenmar", recording_client(0), fs::perms::owner_all);
    pack({"evil", "Quenmar"}, true);
    // In the staging folder "evil" is already a link, so the files below a real folder of that
    // name have to come from a second source folder.
    const fs::path second = scratch_ / "second";
    fs::create_directories(second / "evil");
    fs::create_directories(second / "linkdir");
    write_file(second / "evil" / "planted", "planted");
    write_file(second / "linkdir" / "planted", "planted");
    write_file(second / "linkfile", "overwritten");
    std::string error;
    ASSERT_TRUE(
        test_support::zip_with_tool(package_, second, {"evil/planted", "linkdir/planted", "linkfile"}, false, &error))
        << error;

    const RunResult r = run_with(ended_pid());
    EXPECT_EQ(r.exit_code, 0) << r.error_output << log_text();
    for (const char* line : {"skipping unsafe entry: evil (a symbolic link)",
                             "skipping unsafe entry: linkdir/planted (a symbolic link lies in its path)",
                             "skipping unsafe entry: linkfile (a symbolic link lies in its path)"})
        EXPECT_TRUE(logged(line)) << line << "\n" << log_text();
    // The folder may hold only the file the test put there, and the next check shows that its
    // contents were not replaced through linkfile.
    EXPECT_EQ(names_in(outside_), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(read_file(outside_ / "target.txt"), "sentinel");
    // symlink_status does not follow links, so this proves that "evil" is a real folder. Its link
    // entry was skipped, so the later entry evil/planted had to make the folder itself.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(install_ / "evil")));
    EXPECT_EQ(read_file(install_ / "evil" / "planted"), "planted");
    expect_client_started();
}

TEST_F(UpdaterProgram, TheRunningUpdaterSkipsItsOwnFileAndGoesOn)
{
    // The updater runs from the install folder, as it does when the client starts it.
    const fs::path self = install_ / "Quenmar-updater";
    fs::copy_file(UPDATER, self);
    fs::permissions(self, fs::perms::owner_all);
    stage("Quenmar-updater", "a newer updater");
    stage("Quenmar", recording_client(0), fs::perms::owner_all);
    pack({"Quenmar-updater", "Quenmar"});

    // Starts the copy in the install folder instead of the built program, so the package has an
    // entry for the very file that is being executed.
    const RunResult r = run({std::to_string(ended_pid()), package_.string(), install_.string()}, self.string());
    EXPECT_EQ(r.exit_code, 0) << r.error_output << log_text();
    EXPECT_TRUE(logged("skipping locked self-file: Quenmar-updater")) << log_text();
    // The old updater must still be there byte for byte. Skipping it is no failure: the package is
    // deleted and the client restarted.
    EXPECT_EQ(read_file(self), read_file(UPDATER));
    EXPECT_FALSE(fs::exists(package_));
    expect_client_started();
}

} // namespace
