/*
 * Creates a file that must not exist yet and hands it back as a binary stdio stream, which the
 * caller must close.
 */
#include "platform/secure_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::FILE* create_private_file(const std::string& path, std::string* error)
{
    // O_EXCL makes the existence check and the creation one step.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        // A failed fdopen leaves the descriptor ours to close, after errno has been read.
        close(fd);
    }
    return file;
}

} // namespace platform
