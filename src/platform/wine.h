#pragma once

#include <optional>

namespace platform {

// True when the program runs under Wine. Never the case for the native POSIX build;
// tests can force an answer with set_wine_override (std::nullopt restores detection).
bool running_under_wine();
void set_wine_override(std::optional<bool> value);

} // namespace platform
