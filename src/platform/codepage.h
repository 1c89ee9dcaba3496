#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Code page 949 (the game's archive paths and names) to UTF-8 and back. No value
// when the text holds a sequence the other side cannot represent.
std::optional<std::string> cp949_to_utf8(std::string_view text);
std::optional<std::string> utf8_to_cp949(std::string_view text);

// True when any byte is 0x80 or above (the text is not plain ASCII).
bool has_high_bytes(std::string_view text);

} // namespace platform
