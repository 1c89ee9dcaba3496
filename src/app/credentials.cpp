/*
 * Keeps a login between runs by splitting it in two: the user name and checkbox go to a small text
 * file, the password to the platform's secret store under that user name. Loading parses the whole
 * file first, then either moves a clear-text password out of it or asks the store for one. Saving
 * writes the file first and the store second, and both paths that write the file go through the
 * same temporary-file helper. Store failures are only logged, so a login can come back with a user
 * and no password.
 */
#include "app/credentials.h"

#include "platform/secret_store.h"
#include "platform/secure_file.h"
#include "services/log.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

constexpr size_t KEY_MAX = 63;
constexpr size_t VALUE_MAX = 447;
constexpr size_t LINE_MAX = 511; // a line is read in pieces of this many bytes

// Writes text to file through "<file>.tmp" (created fresh with mode 0600) and a rename.
bool write_private(const std::filesystem::path& file, const std::string& text)
{
    const std::string tmp = file.string() + ".tmp";
    std::error_code ec;
    // Clears a leftover from an interrupted run; the result is ignored because usually there is
    // nothing to remove.
    std::filesystem::remove(tmp, ec);
    std::string error;
    std::FILE* f = platform::create_private_file(tmp, &error);
    if (!f) {
        log_write("[Login] cannot write %s: %s\n", file.string().c_str(), error.c_str());
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closed even after a short write, and checked too, since buffered bytes may only reach the
    // disk here and a full disk would show up no earlier.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::filesystem::remove(tmp, ec);
        log_write("[Login] cannot write %s\n", file.string().c_str());
        return false;
    }
    // Until this rename the old file stays untouched, so a failure in any step above leaves the
    // previous login readable.
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        log_write("[Login] cannot replace %s\n", file.string().c_str());
        return false;
    }
    return true;
}

} // namespace

SavedLogin parse_credentials(std::string_view text)
{
    SavedLogin out;
    size_t pos = 0;
    while (pos < text.size()) {
        // A line as fgets reads it into 512 bytes: at most 511 bytes, ending after '\n'.
        size_t end = pos;
        while (end < text.size() && end - pos < LINE_MAX && text[end] != '\n')
            ++end;
        // Taking the newline into the piece also guarantees progress: on a blank line end still
        // equals pos, and without this step the loop would never advance.
        if (end < text.size() && text[end] == '\n' && end - pos < LINE_MAX)
            ++end;
        std::string_view line = text.substr(pos, end - pos);
        pos = end;

        // Only the first '=' splits, so "user=a=b" gives the value "a=b".
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0 || eq > KEY_MAX)
            continue;
        std::string_view value = line.substr(eq + 1);
        const size_t nl = value.find('\n');
        if (nl != std::string_view::npos)
            value = value.substr(0, nl);
        if (!value.empty() && value.back() == '\r') // a file saved with Windows line ends
            value.remove_suffix(1);
        // An empty value leaves an earlier one standing, and an empty "pass=" does not set
        // had_pass_line.
        if (value.empty())
            continue;
        value = value.substr(0, VALUE_MAX);
        const std::string_view key = line.substr(0, eq);
        if (key == "user") {
            out.user = std::string(value.substr(0, CREDENTIAL_FIELD_MAX));
        } else if (key == "pass") {
            out.password = std::string(value.substr(0, CREDENTIAL_FIELD_MAX));
            out.had_pass_line = true;
        } else if (key == "remember") {
            // Text that is not a number counts as 0, so "remember=yes" reads as off while
            // "remember=2" reads as on.
            out.remember = std::atoi(std::string(value).c_str()) != 0;
        }
    }
    return out;
}

std::string format_credentials(const std::string& user) { return "user=" + user + "\nremember=1\n"; }

SavedLogin load_credentials(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    SavedLogin saved = parse_credentials(text.str());

    if (saved.had_pass_line) {
        // An older file kept the password in clear text: move it to the store and drop it.
        std::string error;
        if (!saved.user.empty() && !saved.password.empty() &&
            platform::secret_store_save(saved.user, saved.password, &error))
            log_write("[Login] saved password moved to the secret store\n");
        else
            log_write("[Login] no secret store answered (%s); the saved password is removed from %s\n",
                      error.empty() ? "no user name" : error.c_str(), file.string().c_str());
        // Built by hand because format_credentials always adds the remember line, which would turn
        // the checkbox on for a file that had it off.
        std::string rewritten = saved.user.empty() ? std::string() : "user=" + saved.user + "\n";
        if (saved.remember)
            rewritten += "remember=1\n";
        write_private(file, rewritten);
        // The password just read is still returned, so this start has it even when no store took
        // it.
        return saved;
    }

    if (saved.remember && !saved.user.empty()) {
        std::string error;
        std::optional<std::string> password = platform::secret_store_load(saved.user, &error);
        // The store's answer gets the same 63-byte limit as a parsed field; no password and no
        // error text passes silently.
        if (password)
            saved.password = password->substr(0, CREDENTIAL_FIELD_MAX);
        else if (!error.empty())
            log_write("[Login] no secret store answered (%s); the password is not remembered\n", error.c_str());
    }
    return saved;
}

bool save_credentials(const std::filesystem::path& file, const std::string& user, const std::string& password,
                      bool remember)
{
    if (!remember || user.empty() || password.empty())
        return false;
    const bool written = write_private(file, format_credentials(user));
    std::string error;
    if (!platform::secret_store_save(user, password, &error))
        log_write("[Login] no secret store answered (%s); the password is not remembered\n", error.c_str());
    // Reports the file alone: true is possible although the store refused the password.
    return written;
}
