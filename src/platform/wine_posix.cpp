#include "platform/wine.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<int> s_override{-1}; // -1: detect; 0 or 1: forced by a test
}

bool running_under_wine()
{
    int forced = s_override.load();
    return forced >= 0 ? forced == 1 : false;
}

void set_wine_override(std::optional<bool> value) { s_override.store(value ? (*value ? 1 : 0) : -1); }

} // namespace platform
