#pragma once

// The remembered login ("keshClient.cfg" in the working folder): one key=value a line,
// keys "user" and "remember". The password is never written to the file: it lives in the
// desktop's secret store (platform/secret_store.h) when one answers, and is not
// remembered otherwise. A "pass" line of an older file is read once, moved to the store
// and the file rewritten without it.

#include <filesystem>
#include <string>
#include <string_view>

inline constexpr const char* CREDENTIALS_FILE = "keshClient.cfg";
inline constexpr size_t CREDENTIAL_FIELD_MAX = 63; // bytes kept of the user name and the password

struct SavedLogin {
    std::string user;           // at most 63 bytes
    std::string password;       // at most 63 bytes; from an old "pass" line or the store
    bool remember = false;      // the login screen's checkbox
    bool had_pass_line = false; // the file still held a password in clear text
};

// The file's lines: "key=value" with a key of 1..63 bytes before the first '=' and a
// value of 1..447 bytes; other lines are skipped, a later line wins.
SavedLogin parse_credentials(std::string_view text);

// The file's text for a remembered user: "user=<name>\nremember=1\n".
std::string format_credentials(const std::string& user);

// Start-up: reads the file (missing: empty fields), moves an old password line to the
// store and rewrites the file without it, then takes the password from the store when the
// file remembers a user.
SavedLogin load_credentials(const std::filesystem::path& file);

// Connect: when remember is set and user and password are both non-empty, writes the file
// (mode 0600, through a temporary file) and stores the password; otherwise changes nothing.
// True when the file was written.
bool save_credentials(const std::filesystem::path& file, const std::string& user, const std::string& password,
                      bool remember);
