// The sample map's stage on the local server, over real sockets: the portal takes a player who
// walks into its ring, on any of its cells and none beyond them; the weather is one for the
// whole of a map, the same for every player on it, and found again on coming back; the player
// is told one health, from the map entry on and as it changes, by its own numbers and its
// party's; the ferryman books a passage with the number and the name he asks; the cave's
// Sandcrawler is hurt, felled and comes back to its crevice, and a skill reaches it from the cave.
#include "local_server.h"
#include "raw_client.h"

#include "fixtures/client_requests.h"
#include "fixtures/map_packets.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace test_support;

TEST(LocalServerMap, ThePortalTakesAPlayerWhoWalksIntoItsRing)
{
    Stage stage;
    std::unique_ptr<RawClient> player = stage.enter();
    const int wx = sample_world::WARP_X, wy = sample_world::WARP_Y;
    const struct Case {
        int dx, dy; // from the portal's cell
        bool warps;
    } cases[] = {
        {0, 0, true},  {2, 0, true},  {0, -2, true},   {-1, 1, true}, {1, -1, true},
        {3, 0, false}, {2, 1, false}, {-2, -2, false}, {0, 3, false},
    };
    for (const Case& c : cases) {
        const int x = wx + c.dx, y = wy + c.dy;
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        ASSERT_TRUE(sample_world::walkable(x, y)) << "a cell the player may walk onto";
        EXPECT_EQ(sample_world::in_warp(x, y), c.warps);
        const size_t mark = stage.report.size();
        ASSERT_TRUE(player->send(fixtures::walk_0363(static_cast<uint16_t>(x), static_cast<uint16_t>(y)).take()));
        // The server handles a walk whole: a warp it leads to is reported right after it.
        ASSERT_TRUE(player->wait_line("0x0363 walk to=" + std::to_string(x) + "," + std::to_string(y), mark));
        bool warped = false;
        for (size_t i = mark; i < stage.report.size(); ++i)
            warped = warped || stage.report[i].rfind("warp to=sample2", 0) == 0;
        EXPECT_EQ(warped, c.warps) << all(stage.report, mark);
        if (warped) { // back to the meadow, beside the portal
            const size_t back = stage.report.size();
            ASSERT_TRUE(player->send(cat(
                {fixtures::map_loaded_007d().take(), fixtures::chat_00f3("Wanderer : @warp sample 40 50").take()})));
            ASSERT_TRUE(player->wait_line("warp to=sample 40,50", back)) << all(stage.report, back);
            ASSERT_TRUE(player->send(fixtures::map_loaded_007d().take()));
            ASSERT_TRUE(player->wait_line("0x007D map loaded map=sample", back)) << all(stage.report, back);
        }
    }
}

TEST(LocalServerMap, AMapsWeatherIsTheSameForEveryoneOnItAndOnComingBack)
{
    Stage stage;
    std::unique_ptr<RawClient> first = stage.enter();
    std::unique_ptr<RawClient> second = stage.enter();
    // Everything the server sent a player so far has been read once its echo of a new line
    // has come back.
    int said = 0;
    const auto settle = [&](RawClient& c, const std::string& name) {
        const std::string line = "line " + std::to_string(++said);
        return stage.say(c, name, line) && c.wait_answer(0x008E, 4, name + " : " + line);
    };
    // The weather a player was told last: type and intensity (hundredths).
    const auto weather = [](const RawClient& c) {
        const Bytes w = c.last(0x0B68);
        return w.size() >= 4 ? std::pair<int, int>{w[2], w[3]} : std::pair<int, int>{-1, -1};
    };
    const auto warp = [&](RawClient& c, const std::string& name, const std::string& to, const std::string& map) {
        const size_t mark = stage.report.size();
        return stage.say(c, name, "@warp " + to) && c.wait_line("warp to=" + map, mark) &&
               c.send(fixtures::map_loaded_007d().take()) && c.wait_line("0x007D map loaded map=" + map, mark) &&
               settle(c, name);
    };

    // Every map starts clear and calm, and its weather comes with the map.
    ASSERT_TRUE(settle(*first, "Wanderer"));
    EXPECT_EQ(weather(*first), std::make_pair(0, 0)) << first->answer_ids();

    // Snow on the meadow, for both players there; a third who comes later finds it falling.
    ASSERT_TRUE(stage.say(*first, "Wanderer", "@weather 2 70"));
    ASSERT_TRUE(first->wait_answer(0x0B68, 2, "\x02\x46"));
    ASSERT_TRUE(second->wait_answer(0x0B68, 2, "\x02\x46"));
    std::unique_ptr<RawClient> third = stage.enter();
    ASSERT_TRUE(settle(*third, "Wanderer3"));
    EXPECT_EQ(weather(*third), std::make_pair(2, 70));

    // The second goes to the yard through the portal, clear as it was; rain there reaches no one
    // on the meadow.
    const size_t portal = stage.report.size();
    ASSERT_TRUE(second->send(into_the_portal()));
    ASSERT_TRUE(second->wait_line("warp to=sample2", portal)) << all(stage.report, portal);
    ASSERT_TRUE(second->send(fixtures::map_loaded_007d().take()));
    ASSERT_TRUE(second->wait_line("0x007D map loaded map=sample2", portal)) << all(stage.report, portal);
    ASSERT_TRUE(settle(*second, "Wanderer2"));
    EXPECT_EQ(weather(*second), std::make_pair(0, 0));
    ASSERT_TRUE(stage.say(*second, "Wanderer2", "@weather 1 30"));
    ASSERT_TRUE(second->wait_answer(0x0B68, 2, "\x01\x1E"));
    ASSERT_TRUE(settle(*first, "Wanderer"));
    EXPECT_EQ(weather(*first), std::make_pair(2, 70)) << "the yard's rain stays in the yard";

    // Back on the meadow the snow is still falling; in the yard again, the rain.
    ASSERT_TRUE(warp(*second, "Wanderer2", "sample 50 50", sample_world::MAP_NAME));
    EXPECT_EQ(weather(*second), std::make_pair(2, 70));
    ASSERT_TRUE(warp(*second, "Wanderer2", sample_world::MAP2_NAME, sample_world::MAP2_NAME));
    EXPECT_EQ(weather(*second), std::make_pair(1, 30));
}

// The player's HP as the answers from `from` on last told it: its own number (0x00B0) and its
// party's bar (0x0106 of its account); -1 where none told it.
struct Health {
    int32_t hp = -1, party_hp = -1, party_max_hp = -1;
};
Health told(const RawClient& client, size_t from = 0)
{
    Health h;
    const std::vector<Bytes>& answers = client.answers();
    for (size_t i = from; i < answers.size(); ++i) {
        const Bytes& a = answers[i];
        if (u16_at(a, 0) == 0x00B0 && u16_at(a, 2) == fixtures::par::HP)
            h.hp = static_cast<int32_t>(u32_at(a, 4));
        if (u16_at(a, 0) == 0x0106 && u32_at(a, 2) == account(0)) {
            h.party_hp = static_cast<int16_t>(u16_at(a, 6));
            h.party_max_hp = static_cast<int16_t>(u16_at(a, 8));
        }
    }
    return h;
}

TEST(LocalServerMap, ThePlayerIsToldOneHealthFromItsMapEntryOnAndAsItChanges)
{
    PlayerOnMap stage;
    RawClient& player = *stage.map;
    // Every number of its health the entry and the load tell is the character's own.
    const std::map<uint16_t, int32_t> own = {{fixtures::par::HP, LocalServer::STATUS_HP},
                                             {fixtures::par::MAX_HP, LocalServer::STATUS_MAX_HP},
                                             {fixtures::par::SP, LocalServer::STATUS_SP},
                                             {fixtures::par::MAX_SP, LocalServer::STATUS_MAX_SP}};
    size_t seen = 0;
    for (const Bytes& a : player.answers()) {
        const auto it = u16_at(a, 0) == 0x00B0 ? own.find(u16_at(a, 2)) : own.end();
        if (it == own.end())
            continue;
        ++seen;
        EXPECT_EQ(static_cast<int32_t>(u32_at(a, 4)), it->second) << "parameter " << it->first;
    }
    EXPECT_GE(seen, own.size());
    // In a party of its own, its bar tells the same HP as its numbers through every change.
    ASSERT_TRUE(stage.act(fixtures::chat_00f3("Wanderer : @party Alone").take(), "party created"));
    ASSERT_TRUE(player.wait_count(0x0106, 1)) << player.answer_ids();
    EXPECT_EQ(told(player).party_hp, LocalServer::STATUS_HP);
    const int32_t full = LocalServer::STATUS_MAX_HP;
    const struct Case {
        const char* what;
        Bytes request; // none: a monster's blow of 100
        const char* line;
        int32_t hp;
    } cases[] = {
        {"a blow", {}, "monster hit", LocalServer::STATUS_HP - 100},
        {"a heal", fixtures::chat_00f3("Wanderer : @heal").take(), "healed", full},
        {"a death", fixtures::chat_00f3("Wanderer : @die").take(), "player died", 0},
        {"a respawn", fixtures::restart_00b2(0).take(), "warp to=", full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t mark = stage.report.size(), from = player.answers().size(), bars = player.count(0x0106);
        if (c.request.empty()) {
            ASSERT_TRUE(stage.server.monster_hits_player(0, 100));
        } else {
            ASSERT_TRUE(player.send(c.request));
        }
        ASSERT_TRUE(player.wait_line(c.line, mark)) << all(stage.report, mark);
        ASSERT_TRUE(player.wait_count(0x0106, bars + 1)) << player.answer_ids();
        const Health h = told(player, from);
        EXPECT_EQ(h.hp, c.hp);
        EXPECT_EQ(h.party_hp, c.hp);
        EXPECT_EQ(h.party_max_hp, full);
    }
}

// The yard is reached through the portal alone: the dead return to the meadow's spawn cell, and
// "@warp" takes a character to the yard only once it has walked through the portal (then to any
// cell of it, also after coming back).
TEST(LocalServerMap, TheYardIsReachedThroughItsPortalFirst)
{
    PlayerOnMap on;
    const auto say = [](const std::string& text) { return fixtures::chat_00f3("Wanderer : " + text).take(); };
    const auto load = [&](const std::string& map) {
        return on.act(fixtures::map_loaded_007d().take(), "0x007D map loaded map=" + map);
    };
    const std::string meadow = sample_world::MAP_NAME,
                      spawn = std::to_string(sample_world::SPAWN_X) + "," + std::to_string(sample_world::SPAWN_Y);
    ASSERT_TRUE(on.act(say("@die"), "player died")) << all(on.report, 0);
    ASSERT_TRUE(on.act(fixtures::restart_00b2(0).take(), "warp to=")) << all(on.report, 0);
    EXPECT_EQ(on.report.back(), "warp to=" + meadow + " " + spawn);
    ASSERT_TRUE(load(meadow)) << all(on.report, 0);
    ASSERT_TRUE(on.act(say("@warp sample2"), "warp to=sample2")) << all(on.report, 0);
    EXPECT_EQ(on.report.back(), "warp to=sample2 refused: not through the portal yet");
    EXPECT_TRUE(on.map->wait_answer(0x02C1, 12, "through the portal")) << on.map->answer_ids();
    EXPECT_EQ(on.map->count(0x0091), 1u) << "the respawn's warp alone";

    ASSERT_TRUE(on.act(into_the_portal(), "warp to=")) << all(on.report, 0);
    EXPECT_EQ(on.report.back(), "warp to=sample2 12,12");
    ASSERT_TRUE(load("sample2")) << all(on.report, 0);
    ASSERT_TRUE(on.act(say("@warp sample 40 50"), "warp to=")) << all(on.report, 0);
    ASSERT_TRUE(load(meadow)) << all(on.report, 0);
    ASSERT_TRUE(on.act(say("@warp sample2 13 12"), "warp to=")) << all(on.report, 0);
    EXPECT_EQ(on.report.back(), "warp to=sample2 13,12");
}

// A felled monster comes back after a while, whole, on a free cell near where it first stood
// (not on the pebble it left): the players on the map see it come, and one arriving later finds
// it standing there, so a second character still finds the meadow's monsters to hunt.
TEST(LocalServerMap, AFelledMonsterComesBackAfterAWhile)
{
    PlayerOnMap on;
    on.server.wander_every_ms = 600000; // no walk falls due while the test runs
    on.server.respawn_min_ms = on.server.respawn_max_ms = 50;
    const uint32_t monster = 110000001;
    const sample_world::Cell home = sample_world::MONSTER_SPOTS[0];
    ASSERT_TRUE(on.act(fixtures::action_0369(monster, 0).take(), "monster died")) << all(on.report, 0);
    const Bytes drop = on.next(0x084B, 0);
    ASSERT_TRUE(on.map->wait_line("monster back 110000001")) << all(on.report, 0);

    const Bytes back = on.next(0x09FE, 0);
    EXPECT_EQ(u32_at(back, 5), monster);
    EXPECT_EQ(u32_at(back, 72), static_cast<uint32_t>(sample_world::MONSTER_HP)); // whole
    const Bytes cell = {back[59], back[60], back[61]};
    const int x = cell[0] << 2 | cell[1] >> 6, y = (cell[1] & 0x3F) << 4 | cell[2] >> 4;
    EXPECT_LE(std::max(std::abs(x - home.x), std::abs(y - home.y)), 1);
    EXPECT_FALSE(x == u16_at(drop, 11) && y == u16_at(drop, 13)) << "not on its pebble";
    EXPECT_FALSE(on.server.cell_free(static_cast<uint16_t>(x), static_cast<uint16_t>(y)));

    std::unique_ptr<RawClient> second = play(on.server, on.report, "user1");
    bool standing = false;
    for (const Bytes& a : second->answers())
        standing = standing || (u16_at(a, 0) == 0x09FF && u32_at(a, 5) == monster);
    EXPECT_TRUE(standing) << second->answer_ids();
}

// A blow lighter than a monster's HP leaves it standing: each attack on it is answered with that
// blow, and it neither dies nor leaves the map, so a continuous attack goes on.
TEST(LocalServerMap, ALighterBlowLeavesTheMonsterStanding)
{
    PlayerOnMap on;
    on.server.attack_damage = 7;
    const uint32_t monster = 110000001;
    for (size_t blow = 0; blow < 2; ++blow) {
        ASSERT_TRUE(on.act(fixtures::action_0369(monster, 7).take(), "damage sent")) << all(on.report, 0);
        EXPECT_EQ(on.report.back(), "damage sent 2000001 -> 110000001 7");
        const Bytes hit = on.next(0x08C8, blow);
        EXPECT_EQ(u32_at(hit, 6), monster);
        EXPECT_EQ(u32_at(hit, 22), 7u); // the damage
    }
    for (const std::string& line : on.report)
        EXPECT_EQ(line.rfind("monster died", 0), std::string::npos) << line;
}

// The first account's hero goes down into the cave ("@warp sample_cave") and loads it.
bool down_in_the_cave(PlayerOnMap& on)
{
    return on.act(fixtures::chat_00f3("Wanderer : @warp sample_cave").take(), "warp to=sample_cave") &&
           on.act(fixtures::map_loaded_007d().take(), "0x007D map loaded map=sample_cave");
}

// The cell and the facing of a standing or arriving unit (0x09FF, 0x09FE) and the game id it
// names.
struct Placed {
    uint32_t id = 0;
    int x = -1, y = -1, dir = -1;
};
Placed placed(const Bytes& spawn)
{
    if (spawn.size() < 62)
        return {};
    return {u32_at(spawn, 5), spawn[59] << 2 | spawn[60] >> 6, (spawn[60] & 0x3F) << 4 | spawn[61] >> 4,
            spawn[61] & 0x0F};
}

// The cave's Sandcrawler is fought as the meadow's monsters are: a lighter blow is answered and
// leaves it standing, a blow of all its HP fells it (its death seen in the cave, the experience,
// its pebble in its crevice). While it is away a newcomer finds none there to snap at it; then it
// comes back, whole, to its crevice (the cell no one reaches, not the free cell nearest it, as a
// meadow monster's), facing the arrival cell as it first did.
TEST(LocalServerMap, DieFellsThePlayerWithTheBlowOfAMonsterOfItsOwnMap)
{
    PlayerOnMap on;
    ASSERT_TRUE(down_in_the_cave(on)) << all(on.report, 0);
    ASSERT_TRUE(on.map->wait_line("cave snap ")) << all(on.report, 0);
    const size_t blows = on.map->count(0x08C8);
    ASSERT_TRUE(on.act(fixtures::chat_00f3("Wanderer : @die").take(), "player died")) << all(on.report, 0);
    ASSERT_TRUE(on.map->wait_count(0x08C8, blows + 1)) << on.map->answer_ids();
    const Bytes blow = on.next(0x08C8, blows);
    EXPECT_EQ(u32_at(blow, 2), LocalServer::CAVE_CRAWLER_ID) << "a meadow monster's blow reached the cave";
    EXPECT_EQ(u32_at(blow, 6), LocalServer::FIRST_ACCOUNT);
}

TEST(LocalServerMap, TheCavesSandcrawlerIsHurtFelledAndComesBackToItsCrevice)
{
    PlayerOnMap on;
    on.server.respawn_min_ms = on.server.respawn_max_ms = 50;
    on.server.attack_damage = 7;
    const uint32_t crawler = LocalServer::CAVE_CRAWLER_ID;
    const std::string id = std::to_string(crawler);
    const std::string crevice =
        std::to_string(sample_world::CAVE_CRAWLER_X) + "," + std::to_string(sample_world::CAVE_CRAWLER_Y);
    ASSERT_TRUE(down_in_the_cave(on)) << all(on.report, 0);
    ASSERT_TRUE(on.map->wait_line("cave snap " + id)) << all(on.report, 0);
    ASSERT_TRUE(on.map->wait_count(0x08C8, 1)) << on.map->answer_ids(); // the snap

    ASSERT_TRUE(on.act(fixtures::action_0369(crawler, 0).take(), "damage sent")) << all(on.report, 0);
    EXPECT_EQ(on.report.back(), "damage sent 2000001 -> " + id + " 7");
    const Bytes hit = on.next(0x08C8, 1);
    EXPECT_EQ(u32_at(hit, 2), LocalServer::FIRST_ACCOUNT);
    EXPECT_EQ(u32_at(hit, 6), crawler);
    EXPECT_EQ(u32_at(hit, 22), 7u);
    for (const std::string& line : on.report)
        EXPECT_EQ(line.rfind("monster died", 0), std::string::npos) << line;

    on.server.hold_monsters = true; // felled, it stays away until let go
    on.server.attack_damage = sample_world::MONSTER_HP;
    const size_t exp = on.map->count(0x07F6);
    ASSERT_TRUE(on.act(fixtures::action_0369(crawler, 0).take(), "monster died " + id)) << all(on.report, 0);
    const Bytes died = on.next(0x0080, 0);
    EXPECT_EQ(u32_at(died, 2), crawler);
    EXPECT_EQ(died.at(6), 1) << "dead";
    ASSERT_TRUE(on.map->wait_count(0x07F6, exp + 2)) << on.map->answer_ids(); // base and job
    const Bytes drop = on.next(0x084B, 0);
    EXPECT_EQ(u16_at(drop, 11), sample_world::CAVE_CRAWLER_X);
    EXPECT_EQ(u16_at(drop, 13), sample_world::CAVE_CRAWLER_Y);
    EXPECT_NE(std::find_if(on.report.begin(), on.report.end(),
                           [&](const std::string& l) {
                               return l.rfind("ground item ", 0) == 0 &&
                                      l.find(" at=sample_cave " + crevice) != std::string::npos;
                           }),
              on.report.end())
        << all(on.report, 0);

    const size_t away = on.map->answers().size();
    ASSERT_TRUE(down_in_the_cave(on)) << all(on.report, 0);
    ASSERT_TRUE(on.map->wait_count(0x09F8, 3)) << on.map->answer_ids(); // the quest list ends the load
    for (size_t i = away; i < on.map->answers().size(); ++i)
        if (u16_at(on.map->answers()[i], 0) == 0x09FF) {
            EXPECT_NE(placed(on.map->answers()[i]).id, crawler);
        }
    EXPECT_EQ(std::count_if(on.report.begin(), on.report.end(),
                            [](const std::string& l) { return l.rfind("cave snap ", 0) == 0; }),
              1);

    on.server.hold_monsters = false;
    ASSERT_TRUE(on.map->wait_line("monster back " + id + " at=" + crevice)) << all(on.report, 0);
    const Bytes back = on.next(0x09FE, 0);
    const Placed there = placed(back);
    EXPECT_EQ(there.id, crawler);
    EXPECT_EQ(there.x, sample_world::CAVE_CRAWLER_X);
    EXPECT_EQ(there.y, sample_world::CAVE_CRAWLER_Y);
    EXPECT_EQ(there.dir, 4) << "facing south, toward the arrival cell";
    EXPECT_EQ(u32_at(back, 72), static_cast<uint32_t>(sample_world::MONSTER_HP)); // whole
}

// A skill aimed at a monster reaches the cave's Sandcrawler from the cave as it reaches the
// meadow's monsters: the bolt's cast bar names it and its cell, the bolt strikes it and fells it.
// From the meadow it is out of reach: the bolt is refused (no such target) and an attack on it
// unanswered.
TEST(LocalServerMap, ASkillReachesTheCavesSandcrawlerFromTheCaveAlone)
{
    PlayerOnMap on;
    on.server.hold_monsters = true;
    on.server.cast_ms = 1;
    const uint32_t crawler = LocalServer::CAVE_CRAWLER_ID;
    const std::string id = std::to_string(crawler);
    const uint16_t bolt = sample_world::TARGET_SKILL_ID;
    const Bytes cast = fixtures::use_skill_083c(1, bolt, crawler).take();
    ASSERT_TRUE(on.act(fixtures::chat_00f3("Wanderer : @aim " + std::to_string(bolt) + " 1").take(), "aim request"))
        << all(on.report, 0);

    ASSERT_TRUE(on.act(cast, "skill used skill=19 lv=1 refused: no such target")) << all(on.report, 0);
    EXPECT_EQ(on.next(0x0110, 0).at(9), 11);
    ASSERT_TRUE(on.act(fixtures::action_0369(crawler, 0).take(), "0x0369 action type=0")) << all(on.report, 0);
    for (const std::string& line : on.report)
        EXPECT_EQ(line.rfind("damage sent", 0), std::string::npos) << line;

    ASSERT_TRUE(down_in_the_cave(on)) << all(on.report, 0);
    ASSERT_TRUE(on.act(cast, "monster died " + id)) << all(on.report, 0);
    const Bytes bar = on.next(0x07FB, 0);
    EXPECT_EQ(u32_at(bar, 6), crawler);
    EXPECT_EQ(u16_at(bar, 10), sample_world::CAVE_CRAWLER_X);
    EXPECT_EQ(u16_at(bar, 12), sample_world::CAVE_CRAWLER_Y);
    const Bytes struck = on.next(0x01DE, 0);
    EXPECT_EQ(u32_at(struck, 8), crawler);
    EXPECT_EQ(u32_at(struck, 24), static_cast<uint32_t>(LocalServer::BOLT_DAMAGE_PER_LEVEL));
    EXPECT_EQ(u32_at(on.next(0x0080, 0), 2), crawler);
}

} // namespace

// The ferryman's booking, answered as a client would: the number he asks, then the name, each
// repeated in his next line; "next" ends the conversation on his side (cleared, his picture
// gone, a line in a bubble). A number out of range or a text left empty ends it at once; a
// number or a text he did not ask for changes nothing.
TEST(LocalServerMap, TheFerrymanAsksANumberAndANameAndEndsTheBookingHimself)
{
    const uint32_t npc = LocalServer::NPC_ID;
    const Bytes to_booking = cat({fixtures::npc_click_0090(npc).take(), fixtures::npc_answer(0x00B9, npc).take(),
                                  fixtures::npc_menu_00b8(npc, 3).take()});
    const struct Case {
        const char* what;
        Bytes answers;
        std::vector<std::string> lines; // the report lines, in order
        std::string said;               // in his last line of text; empty: none after the prompt
    } cases[] = {
        {"three days for Ada",
         cat({to_booking, fixtures::npc_number_0143(npc, 3).take(), fixtures::npc_text_01d5(npc, "Ada").take(),
              fixtures::npc_answer(0x00B9, npc).take()}),
         {"0x0143 npc number npc=110000100 value=3", "0x01D5 npc text npc=110000100 text=Ada",
          "npc farewell npc=110000100 line=Fair winds, see you in 3 days!"},
         "Booked: Ada, sailing in 3 days."},
        {"a number past the furthest day",
         cat({to_booking, fixtures::npc_number_0143(npc, 31).take()}),
         {"0x0143 npc number npc=110000100 value=31", "npc farewell npc=110000100 line=Come back when you know."},
         ""},
        {"the number prompt cancelled",
         cat({to_booking, fixtures::npc_number_0143(npc, -1).take()}),
         {"0x0143 npc number npc=110000100 value=-1", "npc farewell npc=110000100 line=Come back when you know."},
         ""},
        {"the name left empty",
         cat({to_booking, fixtures::npc_number_0143(npc, 30).take(), fixtures::npc_text_01d5(npc, "").take()}),
         {"0x01D5 npc text npc=110000100 text=", "npc farewell npc=110000100 line=Come back when you know."},
         "30 days it is."},
        // Answers that name the merchant move nothing of the ferryman's conversation.
        {"answers naming another NPC",
         cat({fixtures::npc_click_0090(npc).take(), fixtures::npc_answer(0x00B9, LocalServer::MERCHANT_ID).take(),
              fixtures::npc_menu_00b8(LocalServer::MERCHANT_ID, 3).take(),
              fixtures::npc_answer(0x0146, LocalServer::MERCHANT_ID).take(), fixtures::npc_answer(0x00B9, npc).take()}),
         {"0x00B9 npc next npc=110000101 refused: not the ferryman",
          "0x00B8 npc menu npc=110000101 option=3 refused: not the ferryman",
          "0x0146 npc close npc=110000101 refused: not the ferryman", "0x00B9 npc next npc=110000100"},
         "Where shall I take you?"},
        {"a number and a name nobody asked for",
         cat({fixtures::npc_number_0143(npc, 3).take(), fixtures::npc_text_01d5(npc, "Ada").take(),
              fixtures::npc_click_0090(npc).take(), fixtures::npc_text_01d5(npc, "Bo").take()}),
         {"0x0143 npc number npc=110000100 value=3 refused: no number asked",
          "0x01D5 npc text npc=110000100 text=Ada refused: no text asked",
          "0x01D5 npc text npc=110000100 text=Bo refused: no text asked"},
         "Welcome, traveller."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerOnMap on;
        ASSERT_TRUE(on.map->send(c.answers));
        for (const std::string& line : c.lines)
            ASSERT_TRUE(on.map->wait_line(line)) << all(on.report, 0);
        for (size_t i = 1; i < c.lines.size(); ++i)
            EXPECT_LT(std::find(on.report.begin(), on.report.end(), c.lines[i - 1]),
                      std::find(on.report.begin(), on.report.end(), c.lines[i]))
                << all(on.report, 0);
        if (!c.said.empty()) {
            EXPECT_TRUE(on.map->wait_answer(0x00B4, 8, c.said)) << on.map->answer_ids();
        }
    }
}
