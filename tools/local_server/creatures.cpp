// The creatures of the yard and the cave, shown to each player who loads their map: the drake
// that rests in the yard (a class the client draws as a 3D model), and the Sandcrawler in the
// cave's crevice, which snaps at whoever comes down and misses. The Sandcrawler is one of the
// server's monsters (it stands among them, on its own map), fought and felled as they are.

#include "connection.h"

#include "fixtures/map_packets.h"

static_assert(LocalServer::DRAKE_ID >= local_server::FIRST_MONSTER_ID &&
                  LocalServer::CAVE_CRAWLER_ID >= local_server::FIRST_MONSTER_ID,
              "the creatures' ids are the server's own, which no account may bear");
static_assert(LocalServer::DRAKE_ID > LocalServer::MERCHANT_ID &&
                  LocalServer::CAVE_CRAWLER_ID > LocalServer::DRAKE_ID &&
                  LocalServer::CAVE_CRAWLER_ID < local_server::FIRST_GROUND_ITEM,
              "apart from the NPCs' and the items' ids");

namespace {

// Directions as the protocol numbers them: 0 north, counting anticlockwise.
constexpr uint8_t SOUTH = 4, NORTH_EAST = 7;
// The snap: a blow's motions (ms), the miss it comes to.
constexpr uint32_t SNAP_MOTION = 400, SNAP_TARGET_MOTION = 300;
constexpr uint8_t ACTION_MISS = 11;

} // namespace

// The Sandcrawler of the cave lurks in its crevice (the cell and those around it are rock, so
// no one steps beside it), facing the arrival cell.
LocalServer::Monster LocalServer::cave_crawler_()
{
    Monster m;
    m.id = CAVE_CRAWLER_ID;
    m.map = sample_world::CAVE_NAME;
    m.lurks = true;
    m.dir = SOUTH;
    m.home_x = m.x = sample_world::CAVE_CRAWLER_X;
    m.home_y = m.y = sample_world::CAVE_CRAWLER_Y;
    m.name = std::string("Cave ") + sample_world::MONSTER_NAME;
    return m;
}

void LocalServer::show_creatures_(Connection& c)
{
    if (c.map == sample_world::MAP2_NAME) {
        fixtures::SpawnFields f;
        f.id = 0x09FF;
        f.type = 6; // an NPC: no one fights it
        f.game_id = DRAKE_ID;
        f.job = static_cast<uint16_t>(sample_world::DRAKE_CLASS);
        f.x = sample_world::DRAKE_X;
        f.y = sample_world::DRAKE_Y;
        f.dir = NORTH_EAST; // toward the spawn point
        f.name = sample_world::DRAKE_NAME;
        send_(c, fixtures::spawn_packet(f).bytes());
    } else if (c.map == sample_world::CAVE_NAME) {
        show_monsters_(c);
        // The Sandcrawler, unless felled and away, snaps at the newcomer (everyone in the cave
        // sees it) and misses.
        if (!monster_on_(c.map, CAVE_CRAWLER_ID))
            return;
        to_map_(c.map, fixtures::action_08c8(CAVE_CRAWLER_ID, c.account_id, tick_(), SNAP_MOTION, SNAP_TARGET_MOTION, 0,
                                             1, ACTION_MISS, 0)
                           .bytes());
        report_("cave snap " + std::to_string(CAVE_CRAWLER_ID) + " -> " + std::to_string(c.account_id) + " missed");
    }
}
