#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Creates a new file for writing, readable only by us (0600). Fails when anything
// exists at the path already, a symbolic link included, so that nobody can point the
// write somewhere else. Null with the reason in *error on failure.
std::FILE* create_private_file(const std::string& path, std::string* error = nullptr);

} // namespace platform
