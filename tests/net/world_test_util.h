#pragma once

// Shared by the world-cue, cart and storage, NPC and quest tests: packet builders, entities with
// names and the in-game fixtures of map_test_util.h.

#include "map_test_util.h"
#include "net/kesh_net.h"

#include <cstring>
#include <string>
#include <vector>

namespace world_test {

using map_test::AID;
using map_test::ByteWriter;
using map_test::concat;
using map_test::fixed_packet;
using map_test::OWN_ID;
using map_test::set_in_game;
using map_test::var_packet;

// An entity with a name, as the spawn code would leave it.
inline void add_entity(KeshNet& net, uint32_t id, const std::string& name = "")
{
    Entity e;
    e.id = id;
    std::strncpy(e.name, name.c_str(), sizeof e.name - 1);
    net.world_.entities[id] = e;
}

// A KeshNet in game; packets go straight through the map-phase packet loop.
using InGame = map_test::InGameLoop<set_in_game>;

// A KeshNet in game against a fake map server, driven through poll().
using MapPeer = map_test::InGamePeer<set_in_game>;

} // namespace world_test
