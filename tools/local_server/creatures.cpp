// The creatures of the maps beside the meadow, shown to each player who loads their map: the
// drake that rests in the yard (a class the client draws as a 3D model).

#include "connection.h"

#include "fixtures/map_packets.h"

static_assert(LocalServer::DRAKE_ID >= local_server::FIRST_MONSTER_ID,
              "the creatures' ids are the server's own, which no account may bear");
static_assert(LocalServer::DRAKE_ID > LocalServer::MERCHANT_ID &&
                  LocalServer::DRAKE_ID < local_server::FIRST_GROUND_ITEM,
              "apart from the NPCs' and the items' ids");

namespace {

// Directions as the protocol numbers them: 0 north, counting anticlockwise.
constexpr uint8_t NORTH_EAST = 7;

} // namespace

void LocalServer::show_creatures_(Connection& c)
{
    fixtures::SpawnFields f;
    f.id = 0x09FF;
    if (c.map == sample_world::MAP2_NAME) {
        f.type = 6; // an NPC: no one fights it
        f.game_id = DRAKE_ID;
        f.job = static_cast<uint16_t>(sample_world::DRAKE_CLASS);
        f.x = sample_world::DRAKE_X;
        f.y = sample_world::DRAKE_Y;
        f.dir = NORTH_EAST; // toward the spawn point
        f.name = sample_world::DRAKE_NAME;
        send_(c, fixtures::spawn_packet(f).bytes());
    }
}
