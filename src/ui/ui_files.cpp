#include "ui/ui_files.h"

#include "services/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace ui_files {

std::optional<std::string> read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(text).str();
}

bool replace_text(const fs::path& path, std::string_view text, const char* tag)
{
    fs::path temp = path;
    temp += ".tmp";
    std::error_code ec;
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) {
        log_write("%scannot write %s: %s\n", tag, path.string().c_str(), std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const int write_error = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        log_write("%scannot write %s: %s\n", tag, path.string().c_str(), std::strerror(written ? errno : write_error));
        fs::remove(temp, ec);
        return false;
    }
    fs::rename(temp, path, ec);
    if (ec) {
        log_write("%scannot write %s: %s\n", tag, path.string().c_str(), ec.message().c_str());
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

std::vector<std::string> buffered_lines(std::string_view text, size_t buffer_size)
{
    std::vector<std::string> lines;
    const size_t piece = buffer_size > 1 ? buffer_size - 1 : 1;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        for (size_t p = pos; p < end; p += piece)
            lines.emplace_back(text.substr(p, std::min(piece, end - p)));
        pos = end;
    }
    return lines;
}

} // namespace ui_files
