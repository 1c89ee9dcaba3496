#include "ui/ui_files.h"

#include "services/log.h"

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

} // namespace ui_files
