// KeshNet: the combat-event queue the game loop takes whole once per frame.

#include "net/kesh_net.h"

#include <utility>

std::vector<KeshNet::CombatEvent> KeshNet::drain_combat_events()
{
    std::vector<CombatEvent> out = std::move(map_.combat_events);
    map_.combat_events.clear(); // a moved-from vector is valid but unspecified: make it empty
    return out;
}
