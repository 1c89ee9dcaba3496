// quenmar_handler_ids: prints the packet ids of the client's character- and map-server handler
// tables, one a line as 0xNNNN, sorted: the kinds of packet that reach a handler, taken from
// the tables the two phases look packets up in. scripts/packet_census.sh counts the flows'
// deliveries against this list.

#include "support/kesh_net_probe.h"

#include <cstdint>
#include <cstdio>

int main()
{
    for (const uint16_t id : KeshNetProbe::handled_packet_ids())
        std::printf("0x%04X\n", static_cast<unsigned>(id));
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
