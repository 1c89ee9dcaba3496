// Map-phase handler tables of topics whose packets are not handled yet. A topic that gains
// its own kesh_net_<topic>.cpp removes its line here.

#include "net/kesh_net.h"

#define QUENMAR_EMPTY_HANDLERS(name) \
    KeshNet::MapHandlerTable KeshNet::name() { return {nullptr, 0}; }

