// KeshNet: the combat-event queue the game loop takes whole once per frame.

#include "net/kesh_net.h"

#include <utility>

std::vector<KeshNet::CombatEvent> KeshNet::drain_combat_events()
{
    std::vector<CombatEvent> out = std::move(combat_events_);
    combat_events_.clear(); // a moved-from vector is valid but unspecified: make it empty
    return out;
}
