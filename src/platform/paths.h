#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Folder of the running executable, ending with a separator ("/opt/quenmar/").
// Empty when it cannot be found.
std::string exe_dir();

// This user's private temporary folder (mode 0700, owned by us), created on first
// use. Never a fixed name in a shared folder: $XDG_RUNTIME_DIR/quenmar, else
// $HOME/.cache/quenmar/tmp, else a fresh mkdtemp folder under $TMPDIR or /tmp.
// Returns an empty path, with the reason in *error, when no such folder can be had.
std::filesystem::path private_temp_dir(std::string* error = nullptr);

// A new folder under parent that no one else has: prefix followed by six random
// characters, mode 0700, made in one step so that no other process can have placed
// anything there. Returns an empty path, with the reason in *error, when it cannot be made.
std::filesystem::path make_unique_folder(const std::filesystem::path& parent, const std::string& prefix,
                                         std::string* error = nullptr);

} // namespace platform
