#pragma once

// SHA-256 digests as text: 64 lower-case hexadecimal digits, as "sha256:<hex>" digests and
// `sha256sum` write them.
//
// A failure gives the empty string, never an exception: a digest is always 64 digits, so an
// empty one matches no digest and a check against it fails. A caller that writes a digest
// out checks for the empty string itself.

#include <cstddef>
#include <string>
#include <string_view>

// The digest of size bytes at data; empty when it cannot be computed.
std::string sha256_hex(const void* data, size_t size);
inline std::string sha256_hex(std::string_view bytes) { return sha256_hex(bytes.data(), bytes.size()); }

// The digest of a file's bytes, read in pieces; empty when the file cannot be read whole.
std::string sha256_file_hex(const std::string& path);
