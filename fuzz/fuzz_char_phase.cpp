// Feeds arbitrary bytes to the login and character-server phase processors, delivered in pieces
// as a socket would: every packet must be handled, waited for or end the phase through the
// error path, without reading outside the buffer. No connection is opened.
#include "../tests/support/kesh_net_probe.h"
#include "net/kesh_net.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

platform::SocketHandle no_connect(uint32_t, uint16_t, std::string* error)
{
    if (error)
        *error = "connect() failed";
    return platform::INVALID_SOCKET_HANDLE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const size_t piece = 1 + data[1] % 64; // bytes delivered per poll
    data += 2;
    size -= 2;

    KeshNet net;
    net.connect_ipv4_ = &no_connect;
    net.pending_palettes_path_ = "/nonexistent-dir/pending_palettes.dat";
    net.account_.account_id = 2000001;
    const bool login = mode & 1;
    KeshNetProbe::set_state(net, login ? LOGIN_SENT : ((mode & 2) ? CHAR_ENTER_SENT : CHAR_LIST));
    if (mode & 4)
        net.pending_.body_pals["A"] = {};
    if (mode & 8)
        net.pending_.hair_pals["A"] = {};

    size_t at = 0;
    while (at < size && net.state() != NET_ERROR) {
        const size_t n = size - at < piece ? size - at : piece;
        KeshNetProbe::rx(net).insert(KeshNetProbe::rx(net).end(), data + at, data + at + n);
        at += n;
        const int before = net.state();
        if (before == LOGIN_SENT)
            KeshNetProbe::process_login(net);
        else if (before == CHAR_ENTER_SENT || before == CHAR_LIST || before == CHAR_SELECTED)
            KeshNetProbe::process_char(net);
        else
            break; // handed over to the next phase
        if (net.char_select_.chars.size() > 65535 / 147 + 1 + size / 149)
            __builtin_trap();
        if (net.char_select_.palette_updated_chars.size() > 64)
            __builtin_trap();
    }
    return 0;
}
