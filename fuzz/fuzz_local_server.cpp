// Feeds arbitrary bytes to the local game server as one client's stream, through its framing
// and dispatch without a socket: every request is length-checked before a handler reads it
// (a handler gets a buffer of exactly the request's length, so a read past it is a fault the
// sanitizers see), nothing crashes, and every report line stays one line of printable text.
//
// Input: byte 0 is the size of the pieces the stream arrives in (0: all at once), byte 1 bit 0
// sets the refused password "pw", bit 1 has a client log in first and the stream begin with
// its character server entry, bit 2 has its hero handed over too and the stream begin with its
// map entry (the server's keys change from run to run: these entries carry this run's); the
// rest is the stream.
#include "local_server.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    LocalServer server([](const std::string& line) {
        for (const char ch : line)
            check(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F);
    });
    std::string error;
    server.start(0, &error); // the monsters take their places; the listener stays unused
    if (data[1] & 1)
        server.refused_password = "pw";
    std::vector<uint8_t> stream = (data[1] & 4)   ? server.handed_over_for_test("anyone")
                                  : (data[1] & 2) ? server.logged_in_for_test("anyone")
                                                  : std::vector<uint8_t>();
    stream.insert(stream.end(), data + 2, data + size);
    server.handle_stream_for_test(stream.data(), stream.size(), data[0] ? data[0] : stream.size());
    return 0;
}
