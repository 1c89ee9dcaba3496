// Guild emblem bytes as other players send them through the server: one byte as it is, a
// zlib stream (inflated to at most 20 times its size) or plain bytes, then the BMP decoder.
// Every input must decode to width × height × 4 bytes or fail with an error text; the
// emblem cache must remember a failure and never decode the same bytes twice. The input is
// also tried behind a zlib header so the inflate path sees every input.
#include "app/world/entity_models.h"
#include "net/kesh_net_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

uint32_t s_uploads = 0;
uint32_t count_upload(const uint8_t*, int, int) { return ++s_uploads; }

void run(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::string error;
    if (decode_guild_emblem(bytes, rgba, w, h, error)) {
        if (w < 0 || h < 0 || rgba.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4)
            __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    EmblemCache cache;
    GuildEmblem em;
    em.guild_id = 3;
    em.data = bytes;
    bool request = false;
    const uint32_t first = emblem_texture(cache, 3, &em, request, count_upload);
    const uint32_t uploads = s_uploads;
    const uint32_t second = emblem_texture(cache, 3, &em, request, count_upload);
    if (s_uploads != uploads || first != second)
        __builtin_trap(); // decoded once, then drawn or skipped
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    run(bytes);
    uLongf len = compressBound(static_cast<uLong>(size));
    std::vector<uint8_t> z(len);
    if (compress(z.data(), &len, data, static_cast<uLong>(size)) == Z_OK) {
        z.resize(len);
        run(z);
    }
    return 0;
}
