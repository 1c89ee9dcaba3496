/*
 * Replaces the client's files from a zip package once the client has ended, then starts the client
 * again. run() drives the steps in a fixed order: arguments, log, wait, settle pause, checks of
 * package and folder, unpacking, deletion, relaunch. A failed wait, check or unpacking returns its
 * own exit code before the later steps run, so the package is deleted only after a complete
 * unpacking that wrote the client. Both unpack functions open an archive and hand it to
 * unpack_archive, which sends each accepted file through extract_once. One Log and one running
 * byte total are shared along that path.
 */
#include "updater/updater_main.h"

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/time.h"
#include "platform/wine.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <system_error>

#include <zip.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

// ---- types ----------------------------------------------------------------------

// Bits of a zip entry's external attributes: the MS-DOS attribute byte, and for
// entries made on Unix the file mode in the upper 16 bits (the zip format's own values).
constexpr uint32_t DOS_FOLDER_BIT = 0x10;
// Octal file modes: after masking, the type is compared as a whole value, because the types share
// bits. A mode of 0120777 masks to 0120000, a link; testing single bits would confuse it with a
// regular file, 0100000.
constexpr unsigned UNIX_TYPE_MASK = 0170000;
constexpr unsigned UNIX_TYPE_LINK = 0120000;
constexpr unsigned UNIX_TYPE_FOLDER = 0040000;

// Must not exceed the six elements of retry_delays_ms, which the attempt number indexes directly.
constexpr int ATTEMPTS = 6; // extraction attempts of one file: the first and five retries

// A file entry's destination and what the run does with it.
struct FileTarget {
    zip_uint64_t index = 0;
    std::string name;                                // the stored name (for the log)
    // Borrowed from the EntryName of the current loop pass in unpack_archive, so a target must not
    // outlive that pass.
    const std::vector<std::string>* parts = nullptr; // the destination below the install folder
    unsigned create_mode = 0666;                     // mode of a file that does not exist yet
    bool make_executable = false;                    // the client and the self-files keep their run bit
};

// ---- internal helpers -------------------------------------------------------------

std::optional<uint32_t> parse_decimal(std::string_view text, uint64_t max)
{
    // Ten digits reach at most 9999999999, which fits 64 bits, so the sum below cannot overflow.
    // Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // The limit also guards the narrowing below: callers pass 600000 or INT32_MAX, both within 32
    // bits.
    if (value > max)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Builds a path for a log line; the writing itself works from the install folder and the separate
// parts.
std::string join_destination(const fs::path& root, const std::vector<std::string>& parts)
{
    fs::path p = root;
    for (const std::string& part : parts)
        p /= part;
    return p.string();
}

std::string zip_code_text(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied into a string before the error is finished, since the message belongs to the error
    // object.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// True when the lock probe finds the client unlocked within `count` probes; a pause of
// interval_ms follows every failed probe, the last one included.
bool probe_until_unlocked(const fs::path& install_dir, int count, uint32_t interval_ms)
{
    // With the default ten probes and 1000 ms pauses, a client that stays locked costs about ten
    // seconds before the answer is false.
    for (int i = 0; i < count; ++i) {
        if (client_exe_unlocked(install_dir))
            return true;
        platform::sleep_ms(interval_ms);
    }
    return false;
}

// One attempt: the entry's bytes to its destination, replacing the file in place.
bool extract_once(zip_t* archive, const FileTarget& target, const fs::path& install_dir, const UnpackOptions& options,
                  uint64_t* total_bytes, std::string* error)
{
    // The entry is opened before the destination, so one that libzip cannot open never reaches the
    // file on disk.
    zip_file_t* entry = zip_fopen_index(archive, target.index, 0);
    if (!entry) {
        *error = zip_strerror(archive);
        return false;
    }
    platform::FileWriter out;
    if (!out.open_beneath(install_dir, *target.parts, target.create_mode, error)) {
        zip_fclose(entry);
        return false;
    }
    std::vector<char> buffer(64 * 1024);
    uint64_t file_bytes = 0;
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
        if (n < 0) {
            *error = zip_file_strerror(entry); // also a damaged entry (CRC or size)
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // file_bytes starts again with each attempt, while the total runs on through all entries
        // and attempts. Bytes from a failed attempt therefore count again when the file is
        // retried.
        file_bytes += static_cast<uint64_t>(n);
        *total_bytes += static_cast<uint64_t>(n);
        // Measured on the bytes really unpacked, not on a size the archive states, and tested
        // before the chunk is written. With a limit of 100000 and full reads, the first 65536
        // bytes are written and the second read, at 131072, fails the attempt.
        if (file_bytes > options.max_file_bytes || *total_bytes > options.max_total_bytes) {
            *error = "entry larger than allowed";
            ok = false;
            break;
        }
        if (!out.write(buffer.data(), static_cast<size_t>(n), error)) {
            ok = false;
            break;
        }
    }
    // The entry is closed on failure too, but its close code counts only when nothing failed
    // before, so the first cause stays in *error.
    const int closed = zip_fclose(entry);
    if (ok && closed != 0) {
        *error = zip_code_text(closed);
        ok = false;
    }
    // create_mode applies to a new file only; a replaced client or self-file gets its run bits
    // here, after its content is complete and before the file is closed.
    if (ok && target.make_executable)
        ok = out.add_execute_bits(error);
    // A separate string keeps a close failure from overwriting the earlier, more telling error.
    std::string close_error;
    // close() stands first in the condition so that it runs even when the attempt has already
    // failed. A failed close turns a seemingly good attempt into a failure.
    if (!out.close(&close_error) && ok) {
        *error = close_error;
        ok = false;
    }
    return ok;
}

// Attempt 0 at once, then five more after the pauses of retry_delays_ms[1..5].
bool extract_file_with_retry(zip_t* archive, const FileTarget& target, const fs::path& install_dir,
                             const UnpackOptions& options, uint64_t* total_bytes, Log& log)
{
    // Each attempt may overwrite this text, so the log shows the reason of the last failure, not
    // of every one.
    std::string error;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (attempt > 0) {
            // With the default delays a file that fails every time costs 500 + 1000 + 2000 + 4000
            // + 8000 = 15500 ms of pauses.
            const uint32_t wait = options.retry_delays_ms[static_cast<size_t>(attempt)];
            log.write("retry %d/%d for %s (waiting %" PRIu32 " ms)", attempt, ATTEMPTS - 1, target.name.c_str(), wait);
            platform::sleep_ms(wait);
        }
        // An attempt starts again from the entry's first byte; nothing is resumed from the one
        // before.
        if (extract_once(archive, target, install_dir, options, total_bytes, &error))
            return true;
    }
    log.write("last error for %s: %s", target.name.c_str(), error.c_str());
    log.write("FAILED to extract after retries: %s", target.name.c_str());
    return false;
}

// The unpacking of an open archive: every entry, with its name rules and its attempts.
UnpackResult unpack_archive(zip_t* archive, const fs::path& install_dir, const UnpackOptions& options, Log& log)
{
    UnpackResult result;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // A negative count becomes 0. An archive without entries is still ok here, but client_written
    // stays false and run() stops on that.
    result.entries = count > 0 ? static_cast<uint64_t>(count) : 0;
    log.write("zip contains %" PRIu64 " entries", result.entries);

    uint64_t total_bytes = 0;
    // Ends the loop at the first fatal entry. Files written before it stay as they are; there is
    // no rollback.
    bool fatal = false;
    for (zip_uint64_t i = 0; i < result.entries && !fatal; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // The raw flag asks for the name's stored bytes without conversion, so the name rules
        // judge what the package holds. The valid bits tell whether libzip filled in the name at
        // all.
        if (zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !st.name) {
            log.write("zip_stat_index[%" PRIu64 "] failed: %s", static_cast<uint64_t>(i), zip_strerror(archive));
            fatal = true;
            break;
        }
        const std::string name = st.name;
        const EntryName entry = analyse_entry_name(name);
        if (!entry.safe) {
            log.write("skipping unsafe entry: %s", name.c_str());
            ++result.skipped;
            continue;
        }

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // Unreadable attributes do not fail the entry: with zeros, only a trailing separator can
        // make it a folder, and a new file gets mode 0666.
        if (zip_file_get_external_attributes(archive, i, 0, &opsys, &attributes) != 0) {
            opsys = 0;
            attributes = 0;
        }
        // The upper half is a file mode only for entries made on Unix. Attributes of 0xA1FF0000
        // give 0xA1FF, which is 0120777, a link.
        const unsigned unix_mode = opsys == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
        if ((unix_mode & UNIX_TYPE_MASK) == UNIX_TYPE_LINK) {
            log.write("skipping unsafe entry: %s (a symbolic link)", name.c_str());
            ++result.skipped;
            continue;
        }
        // One sign is enough, so a folder whose stored name lacks the trailing separator is not
        // extracted as a file.
        const bool folder =
            entry.folder || (attributes & DOS_FOLDER_BIT) != 0 || (unix_mode & UNIX_TYPE_MASK) == UNIX_TYPE_FOLDER;

        // The name rules judged only the text; this looks at what already lies on disk along the
        // destination. In the cases below, break leaves just the switch and the entry goes on,
        // while continue moves to the next entry.
        switch (platform::check_beneath(install_dir, entry.parts)) {
        case platform::BeneathCheck::Clear:
            break;
        case platform::BeneathCheck::Link:
            log.write("skipping unsafe entry: %s (a symbolic link lies in its path)", name.c_str());
            ++result.skipped;
            continue;
        case platform::BeneathCheck::Special:
            log.write("skipping unsafe entry: %s (not a regular file at its destination)", name.c_str());
            ++result.skipped;
            continue;
        }

        std::string error;
        if (folder) {
            // Unlike a file, a folder gets one try, and a failure ends the unpacking. Folders are
            // not counted in written.
            if (!platform::make_folders_beneath(install_dir, entry.parts, &error)) {
                log.write("mkdir failed for %s: %s", join_destination(install_dir, entry.parts).c_str(), error.c_str());
                fatal = true;
            }
            // Also taken after a failure: the loop condition then sees fatal and stops.
            continue;
        }
        // A single part lies directly in the install folder and has no parent folder to create.
        if (entry.parts.size() > 1) {
            // A failure here shows up as a failed extraction.
            const std::vector<std::string> parents(entry.parts.begin(), entry.parts.end() - 1);
            platform::make_folders_beneath(install_dir, parents, &error);
        }

        // Matched on the whole stored name, so "bin/Quenmar" is an ordinary file and does not
        // count as the client.
        const char* fixed = fixed_name_match(name);
        const bool is_client = fixed && std::strcmp(fixed, CLIENT_EXE) == 0;
        FileTarget target;
        target.index = i;
        target.name = name;
        target.parts = &entry.parts;
        // Of the stored permissions only the presence of a run bit survives: 0755 gives 0777 and
        // 0644 gives 0666.
        target.create_mode = (unix_mode & 0111) != 0 ? 0777 : 0666;
        // Does not depend on the stored mode, so a package that carries no Unix modes still yields
        // a client that can be started.
        target.make_executable = fixed != nullptr;

        if (fixed && !is_client) { // a self-file: one attempt, a failure is no error
            if (extract_once(archive, target, install_dir, options, &total_bytes, &error)) {
                ++result.written;
            } else {
                log.write("last error for %s: %s", name.c_str(), error.c_str());
                log.write("skipping locked self-file: %s", name.c_str());
                ++result.skipped;
            }
            continue;
        }
        if (!extract_file_with_retry(archive, target, install_dir, options, &total_bytes, log)) {
            fatal = true;
            break;
        }
        ++result.written;
        // Set only after a successful extraction; run() needs it before it deletes the package and
        // relaunches.
        if (is_client)
            result.client_written = true;
    }
    // The loop has no return, so every way out of it passes here and the archive is released once.
    // Discarding closes it without writing changes.
    zip_discard(archive);

    if (fatal)
        log.write("extract failed — client files may be in inconsistent state");
    result.ok = !fatal;
    return result;
}

} // namespace

// ---- timings and command line -------------------------------------------------------

std::optional<Timings> parse_timings(std::string_view text)
{
    std::vector<uint32_t> values;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // The last field runs to the end of the text. A trailing comma makes an empty extra field,
        // which parse_decimal refuses, as it does for "1,,2,3".
        const std::string_view field = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        // The limit keeps the products below within 32 bits: 16 times 600000 is 9600000.
        const std::optional<uint32_t> value = parse_decimal(field, 600000);
        if (!value)
            return std::nullopt;
        values.push_back(*value);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (values.size() != 4)
        return std::nullopt;
    Timings t;
    t.parent_wait_ms = values[0];
    t.probe_interval_ms = values[1];
    t.wine_first_pause_ms = 2 * values[1];
    t.settle_ms = values[2];
    const uint32_t unit = values[3];
    // "3000,100,50,10" gives a parent wait of 3000, probe pauses of 100, a first Wine pause of
    // 200, a settle pause of 50 and retry delays of 0, 10, 20, 40, 80 and 160 ms. The probe counts
    // keep their defaults.
    t.retry_delays_ms = {0, unit, 2 * unit, 4 * unit, 8 * unit, 16 * unit};
    return t;
}

std::optional<int> parse_pid(std::string_view text)
{
    // The limit makes the later conversion to int lossless.
    const std::optional<uint32_t> value = parse_decimal(text, INT32_MAX);
    if (!value || *value == 0)
        return std::nullopt;
    return static_cast<int>(*value);
}

ArgsStatus parse_args(int argc, const char* const* argv, Args* out)
{
    // Four counts the program name plus the three arguments; further arguments are ignored.
    if (argc < 4 || !argv)
        return ArgsStatus::TooFew;
    const std::optional<int> pid = parse_pid(argv[1] ? argv[1] : "");
    if (!pid)
        return ArgsStatus::BadPid;
    // *out is filled only once the process id is accepted. Empty paths pass here and are caught by
    // run() as a missing package or folder.
    out->parent_pid = *pid;
    out->zip_path = argv[2] ? argv[2] : "";
    out->install_dir = argv[3] ? argv[3] : "";
    return ArgsStatus::Ok;
}

// ---- the log ------------------------------------------------------------------------

std::string escape_control(std::string_view text)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass as control
        // characters; as unsigned values, UTF-8 text stays intact.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) {
            out += "\\x";
            // The high half comes first: a line feed, 0x0a, becomes "\x0a". Backslashes already in
            // the text are not doubled.
            out += HEX[b >> 4];
            out += HEX[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

Log::~Log()
{
    if (file_)
        std::fclose(file_);
}

bool Log::open(const fs::path& path)
{
    // Opening again releases the earlier file first, so the object owns one handle at most.
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
#if defined(_WIN32)
    file_ = std::fopen(path.string().c_str(), "a");
#else
    file_ = std::fopen(path.c_str(), "ae"); // not inherited by the relaunched client
#endif
    if (!file_)
        return false;
    std::fputs("\n---- updater run ----\n", file_);
    std::fflush(file_);
    return true;
}

void Log::write(const char* format, ...)
{
    if (!file_ && !capture_)
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring call uses up its argument list, so the second call needs a copy made
    // beforehand.
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (needed > 0) {
        // One byte more than the text, for the terminating null that vsnprintf writes; the second
        // resize cuts it off again.
        text.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(needed));
    }
    va_end(again);
    // Escaped after formatting, so control characters from the arguments are covered as well as
    // those of the format. The line feed that ends the line is added separately.
    const std::string line = escape_control(text);
    if (file_) {
        std::fputs(line.c_str(), file_);
        std::fputc('\n', file_);
        // Flushed per line so that the log is up to date even if the run ends abruptly.
        std::fflush(file_);
    }
    if (capture_)
        capture_->push_back(line);
}

// ---- waiting for the client -----------------------------------------------------------

bool client_exe_unlocked(const fs::path& install_dir)
{
    const fs::path exe = install_dir / CLIENT_EXE;
    std::error_code ec;
    // With the error code passed, a failed lookup returns false instead of throwing, and so also
    // reads as locked.
    if (!fs::exists(exe, ec))
        return false;
    return platform::try_exclusive_open(exe.string());
}

ClientState wait_for_client(int parent_pid, const fs::path& install_dir, const Timings& timings, Log& log)
{
    if (platform::running_under_wine()) {
        // The process id means nothing to a Wine process's host; only the lock tells.
        log.write("Wine detected — skipping PID wait, polling exe lock");
        // With the defaults, Wine gets 2 seconds here and then up to 15 probes with a second after
        // each, about 17 seconds before giving up.
        platform::sleep_ms(timings.wine_first_pause_ms);
        if (probe_until_unlocked(install_dir, timings.wine_probe_count, timings.probe_interval_ms)) {
            log.write("client exe is unlocked — proceeding");
            return ClientState::Gone;
        }
        log.write("exe lock check inconclusive under Wine — giving up");
        log.write("giving up — refusing to overwrite with parent still running");
        return ClientState::StillRunning;
    }

    // A wait of 0 ms only asks for the present state, which lets the log tell a parent already
    // gone from one that ended during the wait.
    const platform::WaitResult first = platform::wait_process(parent_pid, 0);
    if (first.status == platform::WaitStatus::Exited) {
        log.write("parent pid %d already exited", parent_pid);
        return ClientState::Gone;
    }
    platform::WaitStatus status = first.status;
    // Only a timeout earns the long wait. A process that cannot be waited for goes straight to the
    // lock probe.
    if (status == platform::WaitStatus::TimedOut)
        status = platform::wait_process(parent_pid, static_cast<int>(timings.parent_wait_ms)).status;
    switch (status) {
    case platform::WaitStatus::Exited:
        log.write("parent pid %d exited", parent_pid);
        return ClientState::Gone;
    case platform::WaitStatus::TimedOut:
        log.write("parent pid %d did not exit within %" PRIu32 " ms — checking exe lock", parent_pid,
                  timings.parent_wait_ms);
        break;
    case platform::WaitStatus::Failed:
        log.write("parent pid %d cannot be waited for — checking exe lock", parent_pid);
        break;
    }
    // Reached after a timeout or a failed wait. With the defaults a timeout means 30 seconds of
    // waiting plus up to ten more of probing.
    if (probe_until_unlocked(install_dir, timings.probe_count, timings.probe_interval_ms)) {
        log.write("client exe is unlocked — parent is gone, proceeding");
        return ClientState::Gone;
    }
    log.write("client exe still locked after fallback — giving up");
    log.write("giving up — refusing to overwrite with parent still running");
    return ClientState::StillRunning;
}

// ---- unpacking ------------------------------------------------------------------------

const char* fixed_name_match(std::string_view stored)
{
    // Returns the constant and not the caller's text, so "QUENMAR" on Linux yields "Quenmar", and
    // the result stays valid after the stored name is gone.
    if (ascii::equal_folded(stored, CLIENT_EXE))
        return CLIENT_EXE;
    for (const char* self : SELF_FILES)
        if (ascii::equal_folded(stored, self))
            return self;
    return nullptr;
}

EntryName analyse_entry_name(std::string_view stored)
{
    // Keeps its defaults, so each early return gives safe = false with no parts.
    EntryName unsafe;
    if (stored.empty())
        return unsafe;
    if (stored.size() >= 2 && stored[1] == ':') // a drive: "C:x", "C:\x"
        return unsafe;
    if (stored[0] == '/' || stored[0] == '\\') // a root
        return unsafe;

    EntryName entry;
    entry.folder = stored.back() == '/' || stored.back() == '\\';
    size_t start = 0;
    // The bound includes the size itself: "a/b/" makes one last pass with an empty part, which is
    // dropped. At the end of the text, start becomes size + 1 and stops the loop.
    while (start <= stored.size()) {
        size_t end = stored.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = stored.size();
        const std::string_view part = stored.substr(start, end - start);
        // Refused wherever it stands, even in "a/../b", which would stay inside; no path is ever
        // resolved.
        if (part == "..")
            return unsafe;
        // Dropping these parts turns "data\./x//y.txt" into data, x and y.txt.
        if (!part.empty() && part != ".")
            entry.parts.emplace_back(part);
        start = end + 1;
    }
    if (entry.parts.empty())
        return unsafe;
    // A match has no separators, so it replaces a single part. On a case-sensitive file system
    // this makes the entry replace the installed file rather than create a second one beside it.
    if (const char* fixed = fixed_name_match(stored))
        entry.parts = {fixed};
    entry.safe = true;
    return entry;
}

UnpackResult unpack_package(const fs::path& zip_path, const fs::path& install_dir, const UnpackOptions& options,
                            Log& log)
{
    int code = 0;
    zip_t* archive = zip_open(zip_path.string().c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        log.write("zip_open failed for %s: %s", zip_path.string().c_str(), zip_code_text(code).c_str());
        log.write("extract failed — client files may be in inconsistent state");
        return UnpackResult{};
    }
    // From here unpack_archive owns the archive and discards it.
    return unpack_archive(archive, install_dir, options, log);
}

UnpackResult unpack_package_bytes(const void* data, size_t size, const fs::path& install_dir,
                                  const UnpackOptions& options, Log& log)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip does not free it, so data must stay valid
    // until this function returns.
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        // An archive that opened owns its source; only after a failed open must the source be
        // freed here.
        if (source)
            zip_source_free(source);
        log.write("zip_open failed for the package in memory: %s", zip_error_strerror(&error));
        log.write("extract failed — client files may be in inconsistent state");
        zip_error_fini(&error);
        return UnpackResult{};
    }
    zip_error_fini(&error);
    return unpack_archive(archive, install_dir, options, log);
}

// ---- the run ------------------------------------------------------------------------

int relaunch_client(const fs::path& install_dir, Log& log)
{
    const fs::path exe = install_dir / CLIENT_EXE;
    std::error_code ec;
    // Checked apart from the start itself, so that a missing file and a failed start give
    // different exit codes.
    if (!fs::exists(exe, ec)) {
        log.write("client exe missing after extract: %s", exe.string().c_str());
        return EXIT_CLIENT_MISSING;
    }
    const platform::SpawnResult started =
        platform::spawn_process(exe.string(), {exe.string()}, install_dir.string(), true);
    if (!started.ok) {
        log.write("failed to relaunch client: %s", started.error.c_str());
        return EXIT_RELAUNCH_FAILED;
    }
    log.write("relaunched client, exiting");
    return EXIT_DONE;
}

int run(int argc, const char* const* argv, const char* timings_text)
{
    Args args;
    // Errors go to stderr because the log lies in the install folder, which is known only after
    // the arguments are accepted.
    switch (parse_args(argc, argv, &args)) {
    case ArgsStatus::Ok:
        break;
    case ArgsStatus::TooFew:
        std::fprintf(stderr, "Usage: %s <parent_pid> <zip_path> <install_dir>\n", PROGRAM_NAME);
        return EXIT_USAGE;
    case ArgsStatus::BadPid:
        std::fprintf(stderr, "%s: bad parent process id \"%s\" (a decimal number from 1 to 2147483647)\n", PROGRAM_NAME,
                     escape_control(argv[1] ? argv[1] : "").c_str());
        std::fprintf(stderr, "Usage: %s <parent_pid> <zip_path> <install_dir>\n", PROGRAM_NAME);
        return EXIT_USAGE;
    }

    Timings timings;
    std::optional<Timings> test_timings;
    if (timings_text) {
        // Parsed before the log is open, so the outcome is kept and reported further down. A text
        // that does not parse leaves the defaults in place.
        test_timings = parse_timings(timings_text);
        if (test_timings)
            timings = *test_timings;
    }

    // Absolute paths, so that the client's start does not depend on our working folder.
    std::error_code ec;
    fs::path install_dir = args.install_dir;
    fs::path zip_path = args.zip_path;
    // An empty argument is left empty so that the checks below report it as missing, and no log is
    // made in the working folder. If the conversion fails, the path stays as given.
    if (!install_dir.empty()) {
        fs::path absolute = fs::absolute(install_dir, ec);
        if (!ec)
            install_dir = absolute;
    }
    if (!zip_path.empty()) {
        fs::path absolute = fs::absolute(zip_path, ec);
        if (!ec)
            zip_path = absolute;
    }

    Log log;
    if (!install_dir.empty())
        log.open(install_dir / LOG_NAME);
    log.write("args: pid=%d zip=%s install=%s%s", args.parent_pid, args.zip_path.c_str(), args.install_dir.c_str(),
              platform::running_under_wine() ? " [WINE]" : "");
    if (timings_text) {
        if (test_timings)
            log.write("test timings from %s: %s", TIMINGS_ENV, timings_text);
        else
            log.write("ignoring %s=%s (wanted <wait>,<interval>,<settle>,<retry unit> in ms)", TIMINGS_ENV,
                      timings_text);
    }

    // The client must have ended before anything is written.
    if (wait_for_client(args.parent_pid, install_dir, timings, log) == ClientState::StillRunning)
        return EXIT_CLIENT_RUNNING;
    platform::sleep_ms(timings.settle_ms);

    // The package and the install folder must be there. A size that cannot be read (a folder)
    // is not 0.
    const bool zip_exists = !zip_path.empty() && fs::exists(zip_path, ec);
    // file_size clears ec on success, so the test below takes 0 as empty only when the size was
    // really read. A path whose size cannot be read goes on and is left to unpack_package to
    // refuse.
    const uintmax_t zip_size = zip_exists ? fs::file_size(zip_path, ec) : 0;
    if (!zip_exists || (!ec && zip_size == 0)) {
        log.write("zip missing or empty: %s", args.zip_path.c_str());
        return EXIT_PACKAGE_MISSING;
    }
    if (install_dir.empty() || !fs::exists(install_dir, ec)) {
        log.write("install dir missing: %s", args.install_dir.c_str());
        return EXIT_INSTALL_MISSING;
    }

    // The package unpacked over the install folder; it must hold the client.
    UnpackOptions options;
    // Only the retry delays come from the timings; both byte limits keep their defaults, the
    // largest 64-bit value.
    options.retry_delays_ms = timings.retry_delays_ms;
    const UnpackResult unpacked = unpack_package(zip_path, install_dir, options, log);
    if (!unpacked.ok)
        return EXIT_EXTRACT_FAILED;
    // Files already unpacked stay in place, but the package is kept and nothing is started.
    if (!unpacked.client_written) {
        log.write("%s was NOT written — aborting to avoid update loop", CLIENT_EXE);
        return EXIT_NO_CLIENT_IN_PACKAGE;
    }

    // The package deleted: a failed deletion is ignored.
    fs::remove(zip_path, ec);

    // The client started again.
    return relaunch_client(install_dir, log);
}

} // namespace updater
