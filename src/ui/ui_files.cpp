/*
 * Reads small text files a line at a time and replaces them as a whole. On the reading side next()
 * takes bytes from data_, a view of the caller's text or of the buffer that fill_() refills from
 * the file, and gathers them in line_, so a line may span two fills. split_key_value() and
 * append_list_lines() take apart and build "key=value" lines. On the writing side replace_text()
 * finds the file behind a link, checks that it may be written, and only then writes the temp file
 * and renames it.
 */
#include "ui/ui_files.h"

#include "services/log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace ui_files {

namespace {

constexpr size_t BUFFER_SIZE = 64 * 1024;
constexpr int MAX_LINK_HOPS = 40;

// Where a chain of symbolic links ends; the path itself when it is no link.
fs::path link_target(const fs::path& path)
{
    fs::path p = path;
    std::error_code ec;
    // The bound ends the walk when links point at each other; the path reached by then is
    // returned.
    for (int hops = 0; hops < MAX_LINK_HOPS && fs::is_symlink(p, ec); ++hops) {
        const fs::path to = fs::read_symlink(p, ec);
        if (ec)
            break;
        // A relative link counts from the folder that holds it, not from the working folder: a
        // link /a/b to "c" gives /a/c.
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return p;
}

bool cannot_write(const char* tag, const fs::path& path, const char* reason)
{
    log_write("%scannot write %s: %s\n", tag, path.string().c_str(), reason);
    return false;
}

} // namespace

// ---- reading ---------------------------------------------------------------------------------

LineReader::LineReader(std::string_view text)
    : data_(text.substr(0, static_cast<size_t>(std::min<uint64_t>(text.size(), MAX_FILE_SIZE)))), taken_(data_.size()),
      cut_(text.size() > MAX_FILE_SIZE)
{}

LineReader::LineReader(const fs::path& path, const char* tag)
    : file_(std::fopen(path.c_str(), "rb")), open_(file_ != nullptr)
{
    where_ = std::string(tag ? tag : "") + path.string() + ": ";
    if (file_)
        buffer_ = std::make_unique<char[]>(BUFFER_SIZE);
}

LineReader::~LineReader()
{
    if (file_)
        std::fclose(file_);
}

bool LineReader::fill_()
{
    if (!file_ || cut_)
        return false;
    const uint64_t left = MAX_FILE_SIZE - taken_;
    // At the bound one more byte is tried, so a file of exactly MAX_FILE_SIZE bytes counts as
    // whole and only a longer one as cut.
    if (left == 0) {
        if (std::fgetc(file_) != EOF) {
            cut_ = true;
            log_write("%sonly its first %llu bytes are read\n", where_.c_str(),
                      static_cast<unsigned long long>(MAX_FILE_SIZE));
        }
        return false;
    }
    const size_t got = std::fread(buffer_.get(), 1, static_cast<size_t>(std::min<uint64_t>(BUFFER_SIZE, left)), file_);
    if (got == 0)
        return false;
    taken_ += got;
    // The read has overwritten the buffer, so this may be called only once data_ is used up;
    // next() keeps the earlier piece in line_.
    data_ = std::string_view(buffer_.get(), got);
    return true;
}

void LineReader::note_long_line_()
{
    if (long_line_logged_ || where_.empty())
        return;
    long_line_logged_ = true;
    log_write("%sline %zu is longer than %zu bytes and skipped, as is any other such line\n", where_.c_str(),
              line_number_, MAX_LINE);
}

bool LineReader::next(std::string_view& out)
{
    while (true) {
        line_.clear();
        bool any = false;      // some byte of a line was seen
        bool too_long = false; // the line passed MAX_LINE
        bool ended = false;    // a "\n" ended it
        while (!ended) {
            if (data_.empty() && !fill_())
                break;
            any = true;
            const size_t nl = data_.find('\n');
            const std::string_view chunk = data_.substr(0, nl);
            // Once a line is too long its bytes are dropped, but the loop still runs on to its
            // "\n" to find where the next line begins.
            if (!too_long && line_.size() + chunk.size() > MAX_LINE) {
                too_long = true;
                line_.clear();
            }
            if (!too_long)
                line_.append(chunk);
            if (nl == std::string_view::npos) {
                data_ = {};
            } else {
                data_.remove_prefix(nl + 1);
                ended = true;
            }
        }
        // No byte at all means the end; an empty line has at least its "\n" and is returned as
        // empty text.
        if (!any)
            return false;
        ++line_number_;
        if (!ended && cut_)
            return false; // the size bound cut this line: none of it is taken
        if (too_long) {
            note_long_line_();
            continue;
        }
        while (!line_.empty() && line_.back() == '\r')
            line_.pop_back();
        out = line_;
        return true;
    }
}

bool split_key_value(std::string_view line, std::string_view& key, std::string_view& value)
{
    // "a=b=c" gives the key "a" and the value "b=c"; "=b" and "a=" fail and leave key and value
    // untouched.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq > 63 || eq + 1 >= line.size())
        return false;
    key = line.substr(0, eq);
    value = line.substr(eq + 1);
    return true;
}

// ---- writing ---------------------------------------------------------------------------------

void append_list_lines(std::string& out, std::string_view key, const std::vector<std::string>& items, size_t max_value)
{
    std::string value;
    auto flush = [&] {
        if (!value.empty())
            out.append(key).append("=").append(value).append("\n");
        value.clear();
    };
    for (const std::string& item : items) {
        if (item.empty() || item.size() > max_value || item.find_first_of(",\r\n") != std::string::npos)
            continue;
        // The 1 is the comma. With max_value 5 the items "ab", "cd" and "ef" give "ab,cd" (5
        // bytes) on one line and "ef" on the next, as 5 + 1 + 2 is over 5.
        if (!value.empty() && value.size() + 1 + item.size() > max_value)
            flush();
        if (!value.empty())
            value += ',';
        value += item;
    }
    flush();
}

bool replace_text(const fs::path& path, std::string_view text, const char* tag)
{
    const fs::path target = link_target(path);
    std::error_code ec;
    const fs::file_status old = fs::status(target, ec);
    const bool existed = fs::exists(old);
    if (existed) {
        constexpr fs::perms WRITE = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        if (!fs::is_regular_file(old))
            return cannot_write(tag, path, "not a regular file");
        if ((old.permissions() & WRITE) == fs::perms::none)
            return cannot_write(tag, path, "the file is read-only");
        // Opens the old file for writing without emptying it, which shows whether the system lets
        // it be written.
        std::FILE* probe = std::fopen(target.c_str(), "r+b");
        if (!probe)
            return cannot_write(tag, path, std::strerror(errno));
        std::fclose(probe);
    }

    // The temp file is in the target's own folder because a rename cannot cross file systems.
    fs::path temp = target;
    temp += ".tmp";
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out)
        return cannot_write(tag, path, std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // Kept now because fclose may change errno. fclose also writes out what is still buffered, so
    // a full disk may show only there, and both results count.
    const int write_error = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        cannot_write(tag, path, std::strerror(written ? errno : write_error));
        fs::remove(temp, ec);
        return false;
    }
    if (existed)
        fs::permissions(temp, old.permissions(), ec);
    fs::rename(temp, target, ec);
    if (ec) {
        cannot_write(tag, path, ec.message().c_str());
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace ui_files
