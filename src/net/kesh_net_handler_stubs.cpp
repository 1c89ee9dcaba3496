// Map-phase handler tables of topics whose packets are not handled yet. A topic that gains
// its own kesh_net_<topic>.cpp removes its line here.

#include "net/kesh_net.h"

#define QUENMAR_EMPTY_HANDLERS(name) \
    KeshNet::MapHandlerTable KeshNet::name() { return {nullptr, 0}; }

QUENMAR_EMPTY_HANDLERS(session_handlers_)
QUENMAR_EMPTY_HANDLERS(entity_handlers_)
QUENMAR_EMPTY_HANDLERS(status_handlers_)
QUENMAR_EMPTY_HANDLERS(item_handlers_)
QUENMAR_EMPTY_HANDLERS(combat_handlers_)
QUENMAR_EMPTY_HANDLERS(skill_handlers_)
QUENMAR_EMPTY_HANDLERS(world_handlers_)
QUENMAR_EMPTY_HANDLERS(storage_handlers_)
QUENMAR_EMPTY_HANDLERS(npc_handlers_)
QUENMAR_EMPTY_HANDLERS(quest_handlers_)
QUENMAR_EMPTY_HANDLERS(chat_handlers_)
QUENMAR_EMPTY_HANDLERS(social_handlers_)
