/*
 * Tests how login details are parsed from text, saved to a file and read back, with the password
 * kept out of that file. Small helpers take the session bus away, capture the log and read a
 * file's mode, so the saving tests can show what happens when no secret store can be reached. The
 * last test covers the store itself: it starts its own executable again under a private session
 * bus and makes its checks in that second process. The helpers act through their lifetime, so they
 * must be created before the calls they influence.
 */
#include "app/credentials.h"

#include "platform/secret_store.h"
#include "services/log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Points the secret store at a bus that does not exist for the life of the object.
class NoSessionBus {
  public:
    // Both values are read before either is removed, since the destructor can only put back what
    // was seen here. The two variables go together because a D-Bus client can find the session bus
    // by its address or by a socket in the runtime directory.
    NoSessionBus()
    {
        save("DBUS_SESSION_BUS_ADDRESS", old_bus_, had_bus_);
        save("XDG_RUNTIME_DIR", old_runtime_, had_runtime_);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("XDG_RUNTIME_DIR");
    }
    // Also runs when an ASSERT leaves the test early, so later tests in the same process get the
    // environment back as it was.
    ~NoSessionBus()
    {
        restore("DBUS_SESSION_BUS_ADDRESS", old_bus_, had_bus_);
        restore("XDG_RUNTIME_DIR", old_runtime_, had_runtime_);
    }

  private:
    // had tells an unset variable from one set to an empty string; value is empty in both cases.
    static void save(const char* name, std::string& value, bool& had)
    {
        const char* v = std::getenv(name);
        had = v != nullptr;
        // The text is copied because getenv's pointer may not survive the unsetenv that follows,
        // and null is replaced because a std::string can't be built from it.
        value = v ? v : "";
    }
    // A variable that was unset is unset again, not set to an empty string, which getenv would
    // report as present.
    static void restore(const char* name, const std::string& value, bool had)
    {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }
    std::string old_bus_, old_runtime_;
    bool had_bus_ = false, had_runtime_ = false;
};

// Sends the log to a file in a directory of its own for the life of the object. The destructor
// body runs before dir_ is destroyed, so the log is closed before its directory goes. text() reads
// the file while the log is still open, so the tests count on a logged line having reached the
// file by then.
class LogCapture {
  public:
    LogCapture() { log_open((dir_ / "test.log").string().c_str()); }
    ~LogCapture() { log_close(); }
    std::string text() const { return read_file(dir_ / "test.log"); }

  private:
    TempDir dir_;
};

// The mask keeps the nine permission bits and drops the file type, so the result can be compared
// with an octal mode such as 0600.
unsigned mode_of(const std::filesystem::path& p)
{
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// ---------------------------------------------------------------------------------------------
// The file's lines
// ---------------------------------------------------------------------------------------------

TEST(CredentialsFile, LinesFollowTheKeyValueRules)
{
    // Longer than the 63 characters that are kept, so that the cut shows.
    const std::string long_password(100, 'p');
    struct Case {
        const char* what;
        std::string text;
        std::string user, password;
        bool remember, had_pass;
    };
    // Lines apply in order on top of each other: "user=alice" and then "user=" leaves alice,
    // because the empty value is dropped and not stored. The rows with a bad key go on with a good
    // line to show that parsing continues after it.
    const Case cases[] = {
        {"all three", "user=alice\npass=secret\nremember=1\n", "alice", "secret", true, true},
        {"empty value skipped", "user=alice\nuser=\n", "alice", "", false, false},
        {"empty key skipped", "=x\nuser=bob\n", "bob", "", false, false},
        {"remember 0 turns it off", "remember=1\nremember=0\n", "", "", false, false},
        {"remember reads as an integer", "remember=7abc\n", "", "", true, false},
        {"a later line wins", "user=a\nuser=b\n", "b", "", false, false},
        {"key longer than 63 bytes", std::string(64, 'k') + "=v\nuser=c\n", "c", "", false, false},
        {"keys compared exactly", "User=x\nuser =y\nusername=z\n", "", "", false, false},
        {"password cut to 63 bytes", "pass=" + long_password + "\n", "", long_password.substr(0, 63), false, true},
        {"no newline at the end", "user=dan", "dan", "", false, false},
        {"value keeps its '=' and blanks", "user= a=b \n", " a=b ", "", false, false},
        {"Windows line ends", "user=eve\r\nremember=1\r\n", "eve", "", true, false},
        {"no '=' at all", "garbage\n\n", "", "", false, false},
    };
    for (const Case& c : cases) {
        const SavedLogin s = parse_credentials(c.text);
        EXPECT_EQ(s.user, c.user) << c.what;
        EXPECT_EQ(s.password, c.password) << c.what;
        EXPECT_EQ(s.remember, c.remember) << c.what;
        EXPECT_EQ(s.had_pass_line, c.had_pass) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Saving and loading without a secret store
// ---------------------------------------------------------------------------------------------

TEST(Credentials, SavedFileKeepsUserAndRememberOnlyReadableByUs)
{
    NoSessionBus no_bus;
    LogCapture log;
    TempDir dir;
    const auto file = dir / CREDENTIALS_FILE;
    ASSERT_TRUE(save_credentials(file, "alice", "hunter2", true));
    // Saving succeeds although the password could not be kept: user and remember are written, and
    // no pass line takes the password's place.
    EXPECT_EQ(read_file(file), "user=alice\nremember=1\n");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
    EXPECT_EQ(log.text().find("hunter2"), std::string::npos) << "never logged";
    // The user has to be able to find out from the log why the password is asked for again.
    EXPECT_NE(log.text().find("the password is not remembered"), std::string::npos) << log.text();

    const SavedLogin back = load_credentials(file);
    EXPECT_EQ(back.user, "alice");
    EXPECT_TRUE(back.remember);
    EXPECT_EQ(back.password, "") << "no store: not remembered";
}

// Each call breaks one condition: remember is off, the user is empty, the password is empty. The
// file is filled beforehand so that a refusal that still truncated or removed it would show.
TEST(Credentials, NothingIsWrittenUnlessRememberedWithBothFields)
{
    NoSessionBus no_bus;
    TempDir dir;
    const auto file = dir / CREDENTIALS_FILE;
    write_file(file, "user=old\nremember=1\n");
    EXPECT_FALSE(save_credentials(file, "alice", "pw", false));
    EXPECT_FALSE(save_credentials(file, "", "pw", true));
    EXPECT_FALSE(save_credentials(file, "alice", "", true));
    EXPECT_EQ(read_file(file), "user=old\nremember=1\n") << "an older file stays unchanged";
}

// The first load returns the password from the pass line and rewrites the file without it. With no
// store to move it to, the second load finds none.
TEST(Credentials, AnOldPasswordLineIsReadOnceAndRemovedFromTheFile)
{
    NoSessionBus no_bus;
    LogCapture log;
    TempDir dir;
    const auto file = dir / CREDENTIALS_FILE;
    write_file(file, "user=alice\npass=hunter2\nremember=1\n");
    // Starts out readable by group and others, so the 0600 below proves that the rewrite narrows
    // the mode and doesn't just keep it.
    std::filesystem::permissions(file, std::filesystem::perms(0644));

    const SavedLogin first = load_credentials(file);
    EXPECT_EQ(first.user, "alice");
    EXPECT_EQ(first.password, "hunter2") << "this run still logs in with it";
    EXPECT_EQ(read_file(file), "user=alice\nremember=1\n");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(log.text().find("hunter2"), std::string::npos) << log.text();

    const SavedLogin second = load_credentials(file);
    EXPECT_EQ(second.password, "");
    EXPECT_FALSE(second.had_pass_line);
}

TEST(Credentials, MissingFileGivesEmptyFields)
{
    TempDir dir;
    const SavedLogin s = load_credentials(dir / CREDENTIALS_FILE);
    EXPECT_EQ(s.user, "");
    EXPECT_EQ(s.password, "");
    EXPECT_FALSE(s.remember);
}

// ---------------------------------------------------------------------------------------------
// With a secret store: the test runs itself again under a private session bus with an
// unlocked keyring (dbus-run-session, gnome-keyring-daemon).
// ---------------------------------------------------------------------------------------------

const char* const INSIDE = "QUENMAR_SECRET_STORE_TEST";

// command -v belongs to the shell, which std::system starts; only its exit status counts. The name
// is pasted in as it is, so it must be a plain command name.
bool have(const char* program)
{
    const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs in two processes. The outer one lacks the marker variable, so it starts this executable
// again with the marker set and passes if that run exits with 0. The inner one skips that branch
// and makes the real checks; without the marker it would start itself over and over.
TEST(SecretStore, StoresReadsBackAndReplacesThePasswordWithMigration)
{
    if (!std::getenv(INSIDE)) {
        if (!have("dbus-run-session") || !have("gnome-keyring-daemon"))
            GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing (scripts/setup.sh installs them)";
        TempDir home;
        // Linux's link to the running executable gives a full path, so the second run doesn't
        // depend on the current directory.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        // A private home, so no real keyring is touched; the keyring is created and unlocked
        // with a password of the test's own.
        const std::string cmd = "env -u DBUS_SESSION_BUS_ADDRESS HOME='" + home.path().string() + "' XDG_DATA_HOME='" +
                                home.path().string() + "/data' XDG_RUNTIME_DIR='" + home.path().string() + "' " +
                                INSIDE +
                                "=1 dbus-run-session -- sh -c 'echo test-keyring | gnome-keyring-daemon --unlock "
                                "--components=secrets >/dev/null 2>&1; exec \"" +
                                self + "\" --gtest_filter=SecretStore.*'";
        // A failed check makes the inner run exit with a non-zero status, which comes back here
        // because the shell is replaced by exec and dbus-run-session passes the status on.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "the run under the session bus failed (its output is above)";
        return;
    }

    ASSERT_TRUE(platform::secret_store_configured());
    std::string error;
    ASSERT_TRUE(platform::secret_store_save("alice", "first-pass", &error)) << error;
    // The fallback text makes a missing entry fail as a readable mismatch.
    EXPECT_EQ(platform::secret_store_load("alice", &error).value_or("(none)"), "first-pass") << error;
    ASSERT_TRUE(platform::secret_store_save("alice", "second-pass", &error)) << error;
    EXPECT_EQ(platform::secret_store_load("alice", &error).value_or("(none)"), "second-pass") << "replaced";
    EXPECT_FALSE(platform::secret_store_load("bob", &error)) << "another user has none";

    // The whole road: save at Connect, read back at the next start, migrate an old file.
    TempDir dir;
    const auto file = dir / CREDENTIALS_FILE;
    // With a store the password survives the round trip: the file holds the same two lines as
    // without one, and the password comes from the store.
    ASSERT_TRUE(save_credentials(file, "carol", "carol-pass", true));
    EXPECT_EQ(read_file(file), "user=carol\nremember=1\n");
    EXPECT_EQ(load_credentials(file).password, "carol-pass");

    // Nothing was stored for dave yet, so the first load can only take the password from the pass
    // line. That line is gone afterwards, so the second load proves that the first one put the
    // password into the store.
    write_file(file, "user=dave\npass=dave-pass\nremember=1\n");
    EXPECT_EQ(load_credentials(file).password, "dave-pass");
    EXPECT_EQ(read_file(file), "user=dave\nremember=1\n");
    EXPECT_EQ(load_credentials(file).password, "dave-pass") << "now from the store";
    EXPECT_TRUE(platform::secret_store_clear("dave", &error)) << error;
    EXPECT_FALSE(platform::secret_store_load("dave", &error));
}

} // namespace
