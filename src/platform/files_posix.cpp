/*
 * Reaches files and folders below a root by holding a descriptor on one folder and opening the
 * next component relative to it, not by handing the system a joined path. Component lists pass
 * valid_parts first. Folder creation and the file open then share walk_folders, which leaves the
 * last folder in an Fd, while check_beneath does its own walk because it must tell links and
 * special files apart. FileWriter keeps the resulting descriptor, and its later calls act on that
 * rather than on the name.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// ---- internal helpers ---------------------------------------------------------

// An open folder descriptor, closed on scope exit.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // Takes ownership of fd and closes the folder held before. In a walk the child must therefore
    // be opened before this call, since it is looked up through the parent's descriptor.
    void reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

bool valid_parts(const std::vector<std::string>& parts, std::string* error)
{
    if (parts.empty()) {
        *error = "empty path";
        return false;
    }
    for (const std::string& p : parts) {
        // A slash would let one component span several folders, with O_NOFOLLOW guarding just the
        // last of them. An embedded NUL would cut c_str() short, so the name used would differ
        // from the one checked.
        if (p.empty() || p == "." || p == ".." || p.find('/') != std::string::npos ||
            p.find('\0') != std::string::npos) {
            *error = "invalid path component";
            return false;
        }
    }
    return true;
}

int open_root(const std::filesystem::path& root) { return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Opens the folder `name` inside dir without following a link.
int open_folder_at(int dir, const std::string& name)
{
    return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The system's text for a failed open of a folder component, telling a link apart.
std::string folder_open_error(int dir, const std::string& name, int err)
{
    // The caller passes err in because this look may overwrite errno.
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return name + ": is a symbolic link";
    return name + ": " + std::strerror(err);
}

// Walks root/parts[0 .. count-1] as folders; the last opened folder ends up in *out.
bool walk_folders(const std::filesystem::path& root, const std::vector<std::string>& parts, size_t count, bool create,
                  Fd* out, std::string* error)
{
    // With count 0 the loop below does not run and the root itself is the result, as for a file
    // directly in the root.
    out->reset(open_root(root));
    if (out->get() < 0) {
        *error = root.string() + ": " + std::strerror(errno);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = parts[i];
        int fd = open_folder_at(out->get(), name);
        // A dangling link does not count as missing here: the open does not follow it and fails
        // with another code than ENOENT, so it ends in the error below.
        if (fd < 0 && errno == ENOENT && create) {
            // EEXIST means the name appeared after the failed open; the second open then decides
            // whether it is a real folder.
            if (::mkdirat(out->get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
                *error = name + ": " + std::strerror(errno);
                return false;
            }
            fd = open_folder_at(out->get(), name);
        }
        if (fd < 0) {
            *error = folder_open_error(out->get(), name, errno);
            return false;
        }
        out->reset(fd);
    }
    return true;
}

} // namespace

// ---- public functions ---------------------------------------------------------

BeneathCheck check_beneath(const std::filesystem::path& root, const std::vector<std::string>& parts)
{
    std::string error;
    if (!valid_parts(parts, &error))
        return BeneathCheck::Clear; // nothing to look at; the caller's own open refuses it
    Fd dir(open_root(root));
    if (dir.get() < 0)
        return BeneathCheck::Clear;
    for (size_t i = 0; i < parts.size(); ++i) {
        struct stat st {};
        if (::fstatat(dir.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return BeneathCheck::Clear; // missing (or unreadable): nothing lies in the way
        if (S_ISLNK(st.st_mode))
            return BeneathCheck::Link;
        const bool last = i + 1 == parts.size();
        if (last)
            return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? BeneathCheck::Clear : BeneathCheck::Special;
        if (!S_ISDIR(st.st_mode))
            return BeneathCheck::Clear;
        int fd = open_folder_at(dir.get(), parts[i]);
        // The entry was a folder at the look above, so it may have been replaced since; a second
        // look tells a link from other causes, such as missing permission.
        if (fd < 0)
            return ::fstatat(dir.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)
                       ? BeneathCheck::Link
                       : BeneathCheck::Clear;
        dir.reset(fd);
    }
    return BeneathCheck::Clear;
}

bool make_folders_beneath(const std::filesystem::path& root, const std::vector<std::string>& parts, std::string* error)
{
    if (!valid_parts(parts, error))
        return false;
    Fd dir;
    return walk_folders(root, parts, parts.size(), true, &dir, error);
}

FileWriter::~FileWriter()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool FileWriter::open_beneath(const std::filesystem::path& root, const std::vector<std::string>& parts,
                              unsigned create_mode, std::string* error)
{
    if (fd_ >= 0) {
        ::close(fd_);
        // Cleared before anything below can fail, so that a failed open leaves the writer closed
        // and the destructor does not close the old number again.
        fd_ = -1;
    }
    if (!valid_parts(parts, error))
        return false;
    Fd dir;
    // Stops one short of the end: for {"a", "b", "c.txt"} it walks a and b, and c.txt is opened
    // below.
    if (!walk_folders(root, parts, parts.size() - 1, false, &dir, error))
        return false;
    const std::string& name = parts.back();
    // O_NONBLOCK keeps a pipe that lies in the way from blocking the open; it is
    // refused just below.
    int fd = ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                      static_cast<mode_t>(create_mode & 0777));
    if (fd < 0) {
        // Saved first, because the fstatat below may change errno.
        const int err = errno;
        struct stat st {};
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            *error = name + ": is a symbolic link";
        else
            *error = name + ": " + std::strerror(err);
        return false;
    }
    struct stat st {};
    // Asks about the opened descriptor, not the name, so the answer holds for the very file that
    // will be written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = name + ": not a regular file";
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    return true;
}

bool FileWriter::write(const void* data, size_t size, std::string* error)
{
    if (fd_ < 0) {
        *error = "file not open";
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // The system may take fewer bytes than asked: if 4 of 10 are taken, p moves on by 4 and
        // the next round offers the other 6.
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = std::strerror(errno);
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool FileWriter::add_execute_bits(std::string* error)
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        *error = fd_ < 0 ? "file not open" : std::strerror(errno);
        return false;
    }
    // Each read bit shifted right by two is the execute bit of the same class: 0640 gives 0440 >>
    // 2 = 0110, hence 0750. The mask 07777 drops the file type from st_mode.
    const mode_t mode = (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2);
    if (mode != (st.st_mode & 07777) && ::fchmod(fd_, mode) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

bool FileWriter::close(std::string* error)
{
    if (fd_ < 0)
        return true;
    const int rc = ::close(fd_);
    // Forgotten whatever close reports, since the number may soon belong to another file; a second
    // call then returns true.
    fd_ = -1;
    if (rc != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace platform
