#pragma once

// Files and folders beneath a root folder, reached one path component at a time
// without ever following a symbolic link, so that whatever a caller names below the
// root can neither leave it nor write through a link that already lies in the way.
// The root itself is opened as given (links in the root's own path are fine).
//
// `parts` is the relative path as a list of components: none may be empty, ".", ".."
// or hold a "/"; such a list is refused with an error.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

enum class BeneathCheck {
    Clear,   // no link on the way; the last component is missing, a regular file or a folder
    Link,    // some component that exists is a symbolic link
    Special, // the last component is a device, pipe or socket
};

// Looks at root/parts without following links and without changing anything. A
// component that is missing ends the look (Clear), and so does a parent that is a
// file: the caller's own create or open reports that case.
BeneathCheck check_beneath(const std::filesystem::path& root, const std::vector<std::string>& parts);

// Creates root/parts and every missing folder before it (mode 0777 less the umask).
// Fails, with the system's text in *error, when a component is a link or a file.
bool make_folders_beneath(const std::filesystem::path& root, const std::vector<std::string>& parts, std::string* error);

// One regular file beneath a root, open for writing. Closed by close() or the destructor.
class FileWriter {
  public:
    FileWriter() = default;
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Opens root/parts for writing: an existing regular file is truncated in place (it
    // keeps its mode), a missing one is created with create_mode less the umask. The
    // parent folders must exist. Refuses links at any component and anything that is
    // not a regular file; a running executable fails with the system's "busy" text.
    bool open_beneath(const std::filesystem::path& root, const std::vector<std::string>& parts, unsigned create_mode,
                      std::string* error);
    bool is_open() const { return fd_ >= 0; }

    // Writes every byte or fails.
    bool write(const void* data, size_t size, std::string* error);
    // Adds the execute bit for each of owner, group and others that may read the file.
    bool add_execute_bits(std::string* error);
    // Closes the file; false when the system reports a failure of the close itself.
    bool close(std::string* error);

  private:
    int fd_ = -1; // the open file; -1 when none
};

} // namespace platform
