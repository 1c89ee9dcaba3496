#pragma once

// The desktop's secret store (the Secret Service over the session D-Bus, reached through
// libsecret): one password per user name of this program, kept in the default keyring.
//
// Every call answers "no store" at once when no session bus is configured, so a program
// without a desktop never starts a bus of its own. Main thread; the calls block while the
// store answers (a locked keyring may ask the user to unlock it).

#include <optional>
#include <string>

namespace platform {

// True when a session bus is configured (it may still not answer).
bool secret_store_configured();

// Stores (or replaces) the password of user. False with the reason in *error when no
// store answers.
bool secret_store_save(const std::string& user, const std::string& password, std::string* error);

// The stored password of user; no value when there is none or no store answers (the
// reason, if any, in *error).
std::optional<std::string> secret_store_load(const std::string& user, std::string* error);

// Removes the stored password of user. False with the reason in *error when no store answers.
bool secret_store_clear(const std::string& user, std::string* error);

} // namespace platform
