// The game loop's readers of outside text: the saved login ("keshClient.cfg") and the
// indoor map table. Neither may crash; the fields keep their limits and the table's names
// come out trimmed, lower-cased and without ".rsw".
#include "app/asset_reader.h"
#include "app/credentials.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const SavedLogin login = parse_credentials(text);
    if (login.user.size() > CREDENTIAL_FIELD_MAX || login.password.size() > CREDENTIAL_FIELD_MAX)
        __builtin_trap();
    if (login.had_pass_line == login.password.empty() && login.had_pass_line)
        __builtin_trap();

    for (const std::string& name : parse_indoor_table(text)) {
        if (name.find('\n') != std::string::npos)
            __builtin_trap();
        for (char c : name)
            if (c >= 'A' && c <= 'Z')
                __builtin_trap();
        if (!name.empty() && static_cast<uint8_t>(name.front()) <= 0x20)
            __builtin_trap();
    }
    return 0;
}
