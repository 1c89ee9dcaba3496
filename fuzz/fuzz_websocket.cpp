// Feeds arbitrary bytes as the server's side of an open WebSocket connection into the frame
// reader, in pieces whose size the input picks; also the server's handshake answer and URLs.
// Every frame must stay within the size limit, and a broken stream must stay broken.
#include "net/websocket.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0] % 4;
    const size_t step = 1 + data[1] % 64;
    data += 2;
    size -= 2;
    if (mode == 0 || mode == 1) {
        // mode 1 feeds the whole stream at once before reading.
        ws_protocol::FrameReader r;
        bool broken = false;
        size_t at = 0;
        while (at < size) {
            size_t n = mode == 1 ? size : std::min(step, size - at);
            r.feed(data + at, n);
            at += n;
            ws_protocol::Frame f;
            size_t needed = 0;
            for (;;) {
                ws_protocol::FrameReader::Status st = r.next(&f, &needed);
                if (st == ws_protocol::FrameReader::Status::Frame) {
                    if (broken || f.payload.size() > ws_protocol::MAX_MESSAGE_BYTES)
                        __builtin_trap();
                    if ((f.opcode & 0x08) && (f.payload.size() > 125 || !f.fin))
                        __builtin_trap();
                    continue;
                }
                if (st == ws_protocol::FrameReader::Status::Error) {
                    if (r.error().empty())
                        __builtin_trap();
                    broken = true;
                } else if (needed == 0 || needed > ws_protocol::MAX_MESSAGE_BYTES + 14) {
                    __builtin_trap();
                }
                break;
            }
            if (r.buffered() > size)
                __builtin_trap();
        }
    } else if (mode == 2) {
        std::string block(reinterpret_cast<const char*>(data), size);
        std::string error;
        ws_protocol::check_handshake_response(block, "dGhlIHNhbXBsZSBub25jZQ==", &error);
    } else {
        std::string url(reinterpret_cast<const char*>(data), size);
        ws_protocol::Url u;
        std::string error;
        if (ws_protocol::parse_url(url, &u, &error) &&
            (u.host.empty() || u.port == 0 || u.target.empty() || (u.target[0] != '/')))
            __builtin_trap();
    }
    return 0;
}
