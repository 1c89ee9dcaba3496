// The local server's file of character ids as it may be found on disk: any text is read
// without a crash or a read out of bounds, an id it yields lies in the server's range, the
// file the server writes for that id reads back to it, and the numbering it starts hands out
// no id of the server's own.
#include "local_server.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<uint32_t> id = LocalServer::parse_char_ids(text);
    if (!id)
        return 0;
    if (*id < LocalServer::FIRST_CHAR_ID || *id > LocalServer::MAX_CHAR_ID)
        std::abort();
    if (LocalServer::parse_char_ids("next_char_id=" + std::to_string(*id) + "\n") != id)
        std::abort();
    const uint32_t first = LocalServer::char_id_from(*id);
    if (first < LocalServer::FIRST_CHAR_ID || first > LocalServer::LAST_CHAR_ID ||
        first == LocalServer::PILGRIM_CHAR_ID || first == LocalServer::PILGRIM_ID)
        std::abort();
    return 0;
}
