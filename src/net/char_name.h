#pragma once

// The game's rule for a new character's name: what the Create Character dialog tells the player
// while the name is typed (keeping its Create button disabled), and what the local server
// refuses a creation request for. Header only, so that the server holds the client's very rule
// without linking the network client.

#include <cstddef>
#include <cstring>

inline constexpr size_t CHAR_NAME_BYTES = 24; // a name field, NUL included

// Why a name may not be a new character's, the first rule it breaks, or null when it may be:
// at least 4 bytes, no '#' first, no space first or last, and only letters, digits, space, '_'
// and '-'. Reads at most CHAR_NAME_BYTES bytes of name.
inline const char* name_rule_message(const char* name)
{
    const size_t len = strnlen(name, CHAR_NAME_BYTES);
    if (len == 0)
        return "Enter a name.";
    if (len < 4)
        return "Name must be at least 4 characters.";
    if (name[0] == '#')
        return "Name cannot start with '#'.";
    if (name[0] == ' ' || name[len - 1] == ' ')
        return "No leading or trailing spaces.";
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                        c == '_' || c == '-';
        if (ok)
            continue;
        if (c < 0x20 || c == 0x7F)
            return "Name contains a control character.";
        return "Only letters, digits, space, '_' or '-'.";
    }
    return nullptr;
}
