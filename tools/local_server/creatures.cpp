// The creatures of the yard and the cave, shown to each player who loads their map: the drake
// that rests in the yard (a class the client draws as a 3D model), and the Sandcrawler in the
// cave's crevice, which snaps at whoever comes down and misses.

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
    } else if (c.map == sample_world::CAVE_NAME) {
        f.type = 5; // a monster
        f.game_id = CAVE_CRAWLER_ID;
        f.job = static_cast<uint16_t>(sample_world::MONSTER_CLASS);
        f.x = sample_world::CAVE_CRAWLER_X;
        f.y = sample_world::CAVE_CRAWLER_Y;
        f.dir = SOUTH; // toward the arrival cell
        f.max_hp = f.hp = sample_world::MONSTER_HP;
        f.base_level = sample_world::MONSTER_LEVEL;
        f.name = std::string("Cave ") + sample_world::MONSTER_NAME;
        send_(c, fixtures::spawn_packet(f).bytes());
        // It snaps at the newcomer (everyone in the cave sees it) and misses.
        to_map_(c.map, fixtures::action_08c8(CAVE_CRAWLER_ID, c.account_id, tick_(), SNAP_MOTION, SNAP_TARGET_MOTION, 0,
                                             1, ACTION_MISS, 0)
                           .bytes());
        report_("cave snap " + std::to_string(CAVE_CRAWLER_ID) + " -> " + std::to_string(c.account_id) + " missed");
    }
}
