#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

// True when path is a real folder (not a link) owned by us with no group or other
// access; tightens the mode of our own folder when it is too open.
bool is_private_dir(const std::string& path, std::string* why)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        *why = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = path + ": not a folder";
        return false;
    }
    if (st.st_uid != geteuid()) {
        *why = path + ": owned by another user";
        return false;
    }
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        *why = path + ": cannot make private";
        return false;
    }
    return true;
}

// Creates every missing folder of path with mode 0700.
bool make_dirs(const std::string& path)
{
    std::string partial;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        partial = path.substr(0, slash);
        if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        start = slash + 1;
    }
    return true;
}

std::mutex s_temp_mutex;
std::filesystem::path s_temp_dir; // the folder chosen on first use; empty until then

} // namespace

std::string exe_dir()
{
    // No length limit: a long install path is never cut.
    std::error_code ec;
    const std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec || path.empty())
        return {};
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

std::filesystem::path private_temp_dir(std::string* error)
{
    std::lock_guard<std::mutex> lock(s_temp_mutex);
    if (!s_temp_dir.empty())
        return s_temp_dir;

    std::string why;
    auto try_dir = [&](const std::string& dir) {
        if (!make_dirs(dir))
            why = dir + ": " + std::strerror(errno);
        else if (is_private_dir(dir, &why)) {
            s_temp_dir = dir;
            return true;
        }
        return false;
    };

    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string base = runtime;
        if (is_private_dir(base, &why) && try_dir(base + "/quenmar"))
            return s_temp_dir;
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        if (try_dir(std::string(home) + "/.cache/quenmar/tmp"))
            return s_temp_dir;
    }
    const char* tmp = std::getenv("TMPDIR");
    s_temp_dir = make_unique_folder(tmp && *tmp ? tmp : "/tmp", "quenmar-", error);
    return s_temp_dir;
}

std::filesystem::path make_unique_folder(const std::filesystem::path& parent, const std::string& prefix,
                                         std::string* error)
{
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (char* made = mkdtemp(pattern.data()))
        return made;
    if (error)
        *error = pattern + ": " + std::strerror(errno);
    return {};
}

} // namespace platform
