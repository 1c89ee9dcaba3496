#pragma once

// The updater program, Quenmar-updater: waits for the client to end, unpacks the
// update package over the install folder, deletes the package and starts the client
// again, writing its own "updater.log" in the install folder. main.cpp only calls run();
// the steps are separate functions so that tests can drive each one.
//
// Command line: <parent_pid> <zip_path> <install_dir>. Exit codes: see ExitCode.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GNUC__)
#define QUENMAR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QUENMAR_PRINTF(fmt, args)
#endif

namespace updater {

// ---- constants ----------------------------------------------------------------

enum ExitCode : int {
    EXIT_DONE = 0,                // everything unpacked and the client started; package deleted
    EXIT_USAGE = 2,               // too few arguments or a bad process id; package kept
    EXIT_CLIENT_RUNNING = 3,      // the client did not end (or could not be told to have ended); package kept
    EXIT_PACKAGE_MISSING = 4,     // the package is missing or empty; package kept
    EXIT_INSTALL_MISSING = 5,     // the install folder is missing; package kept
    EXIT_EXTRACT_FAILED = 6,      // the package could not be opened or unpacked; package kept
    EXIT_CLIENT_MISSING = 7,      // the client executable is missing after unpacking; package deleted
    EXIT_RELAUNCH_FAILED = 8,     // the client could not be started; package deleted
    EXIT_NO_CLIENT_IN_PACKAGE = 9 // the package holds no client executable at its top level; package kept
};

// Fixed names at the top level of the install folder. The client and the updater
// carry the system's program names: "Quenmar.exe" and "Quenmar-updater.exe" on
// Windows, "Quenmar" and "Quenmar-updater" here.
inline constexpr const char* LOG_NAME = "updater.log";
#if defined(_WIN32)
inline constexpr const char* CLIENT_EXE = "Quenmar.exe";
inline constexpr std::array<const char*, 2> SELF_FILES = {"Quenmar-updater.exe", "libwinpthread-1.dll"};
inline constexpr const char* PROGRAM_NAME = "Quenmar-updater.exe";
#else
inline constexpr const char* CLIENT_EXE = "Quenmar";
inline constexpr std::array<const char*, 1> SELF_FILES = {"Quenmar-updater"};
inline constexpr const char* PROGRAM_NAME = "Quenmar-updater";
#endif

// The environment variable that lets tests shorten the waits (see parse_timings).
inline constexpr const char* TIMINGS_ENV = "QUENMAR_UPDATER_TEST_TIMINGS";

// Every pause of the program. The defaults are the program's own values.
struct Timings {
    uint32_t parent_wait_ms = 30000;     // the wait for the parent process to end
    uint32_t probe_interval_ms = 1000;   // the pause after each failed lock probe
    int probe_count = 10;                // lock probes after the wait timed out or failed
    uint32_t wine_first_pause_ms = 2000; // under Wine: the pause before the first probe
    int wine_probe_count = 15;           // under Wine: lock probes before giving up
    uint32_t settle_ms = 1000;           // the pause after the client has ended
    std::array<uint32_t, 6> retry_delays_ms = {0, 500, 1000, 2000, 4000, 8000}; // before attempt 0..5
};

// Reads "<parent_wait_ms>,<probe_interval_ms>,<settle_ms>,<retry_unit_ms>" (decimal,
// each at most 600000). The Wine pause becomes twice the probe interval and the
// retry delays 0, 1, 2, 4, 8 and 16 times the unit (the defaults have a unit of 500).
std::optional<Timings> parse_timings(std::string_view text);

// ---- command line ---------------------------------------------------------------

struct Args {
    int parent_pid = 0;      // the client's process id: 1 .. INT32_MAX
    std::string zip_path;    // the package, as given
    std::string install_dir; // the install folder, as given
};

enum class ArgsStatus { Ok, TooFew, BadPid };

// A process id is decimal digits only, no sign or blanks, 1 to 2147483647.
std::optional<int> parse_pid(std::string_view text);
ArgsStatus parse_args(int argc, const char* const* argv, Args* out);

// ---- the log --------------------------------------------------------------------

// "updater.log": one line per write, no time stamp, flushed at once. Control
// characters (and DEL) in a line become "\xNN", so a name from the package can never
// start a line of its own. A log that cannot be opened drops every line.
class Log {
  public:
    Log() = default;
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Opens the file for appending and writes the run header "\n---- updater run ----\n".
    bool open(const std::filesystem::path& path);
    bool is_open() const { return file_ != nullptr; }
    // Tests can keep a copy of every line (escaped, without the line feed).
    void capture_into(std::vector<std::string>* lines) { capture_ = lines; }

    void write(const char* format, ...) QUENMAR_PRINTF(2, 3);

  private:
    std::FILE* file_ = nullptr;                   // the open log; null when it could not be opened
    std::vector<std::string>* capture_ = nullptr; // tests' copy of the lines; may be null
};

// Control characters and DEL as "\xNN" (two lower-case hex digits); every other byte as is.
std::string escape_control(std::string_view text);

// ---- waiting for the client -------------------------------------------------------

// The lock probe: true when <install_dir>/<CLIENT_EXE> exists and can be opened for
// writing right now. A running program cannot be (ETXTBSY here), and a missing client
// reads as locked.
bool client_exe_unlocked(const std::filesystem::path& install_dir);

enum class ClientState { Gone, StillRunning };

// Waits until the client has ended. A parent that is already gone, or that
// ends within the wait, counts as gone; when the wait times out or the process cannot
// be waited for, the lock probe alone decides, and a client whose executable stays
// locked (or missing) counts as still running. Under Wine the process id is not used
// and only the probe decides; when it stays inconclusive the client counts as running.
ClientState wait_for_client(int parent_pid, const std::filesystem::path& install_dir, const Timings& timings, Log& log);

// ---- unpacking ------------------------------------------------------------------

// What the name rules make of an entry's stored name.
struct EntryName {
    bool safe = false;              // false: the entry is skipped
    bool folder = false;            // the name ends with a separator
    std::vector<std::string> parts; // the destination below the install folder, one component each
};

// The name rules: backslashes are separators like slashes; a name is unsafe when it
// is empty, when its second character is ":" (a drive), when it starts with a
// separator, when any component is "..", or when nothing is left of it once empty and
// "." components are dropped. A top-level name that matches CLIENT_EXE or a self-file
// without regard to ASCII case is written under the fixed name's own spelling.
EntryName analyse_entry_name(std::string_view stored);

// The fixed name (CLIENT_EXE or a self-file) that the whole stored name matches
// without regard to ASCII case, or null.
const char* fixed_name_match(std::string_view stored);

struct UnpackOptions {
    std::array<uint32_t, 6> retry_delays_ms = Timings{}.retry_delays_ms; // pause before attempt 0..5
    uint64_t max_file_bytes = UINT64_MAX;  // an entry that unpacks to more fails its attempt
    uint64_t max_total_bytes = UINT64_MAX; // once the whole run wrote more, every attempt fails
};

struct UnpackResult {
    bool ok = false;             // false: the package could not be opened or an entry failed (code 6)
    bool client_written = false; // the top-level client executable was written
    uint64_t entries = 0;        // entries in the package
    uint64_t written = 0;        // files written
    uint64_t skipped = 0;        // entries skipped as unsafe or as locked self-files
};

// Unpacks the package over the install folder, in place, entry by entry.
// Nothing is written outside the install folder, through a link, or as a link; a
// folder entry that cannot be created and a file that fails all six attempts end the
// unpacking. On failure "extract failed — client files may be in inconsistent state"
// has been logged.
UnpackResult unpack_package(const std::filesystem::path& zip_path, const std::filesystem::path& install_dir,
                            const UnpackOptions& options, Log& log);
// The same for a package held in memory (for the fuzz target and tests).
UnpackResult unpack_package_bytes(const void* data, size_t size, const std::filesystem::path& install_dir,
                                  const UnpackOptions& options, Log& log);

// ---- the run --------------------------------------------------------------------

// Starts <install_dir>/<CLIENT_EXE> with no arguments, in the install
// folder, in a session of its own. Returns EXIT_DONE, EXIT_CLIENT_MISSING or
// EXIT_RELAUNCH_FAILED.
int relaunch_client(const std::filesystem::path& install_dir, Log& log);

// The whole program: argv as main received it; timings_text is the value of
// TIMINGS_ENV (null when unset: the program's own timings). Returns the exit code.
int run(int argc, const char* const* argv, const char* timings_text);

} // namespace updater
