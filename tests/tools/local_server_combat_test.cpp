// What runs on the local server's clock and the looks a player chooses: a status ends after its
// time (and a map loaded shows the ones still running with the time they have left); a cast
// shows its bar, a blow breaks it off without its SP, and the ground skill cast to its end
// leaves a unit that goes; a blow stops a walking player, the monster turned to it; the
// stylist's hair, a poison's health state and the own palettes reach the player and the others
// on its map, also one that comes later.
#include "local_server.h"
#include "raw_client.h"

#include "fixtures/client_requests.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace test_support;

constexpr uint32_t ACCOUNT = 2000001;
constexpr uint16_t GROUND = sample_world::GROUND_SKILL_ID;

// The answers of `id` read from `from` on.
std::vector<Bytes> answers_of(const RawClient& client, uint16_t id, size_t from = 0)
{
    std::vector<Bytes> out;
    const std::vector<Bytes>& all = client.answers();
    for (size_t i = from; i < all.size(); ++i)
        if (u16_at(all[i], 0) == id)
            out.push_back(all[i]);
    return out;
}

TEST(LocalServerCombat, AStatusEndsAfterItsTimeAndAMapLoadShowsTheRunningOnesWithTheirTimeLeft)
{
    PlayerOnMap on;
    ASSERT_TRUE(on.act(fixtures::chat_00f3("Wanderer : @buff 1").take(), "status sent efst=36 to=2000001 ms=1000"))
        << all(on.report, 0);
    ASSERT_TRUE(on.act(fixtures::chat_00f3("Wanderer : @debuff 600").take(), "status sent efst=78"))
        << all(on.report, 0);
    ASSERT_TRUE(on.map->wait_line("status ended efst=36 to=2000001")) << all(on.report, 0);
    ASSERT_TRUE(on.map->wait_count(0x0196, 1)) << on.map->answer_ids();
    const Bytes end = on.map->last(0x0196);
    EXPECT_EQ(u16_at(end, 2), 36);
    EXPECT_EQ(u32_at(end, 4), ACCOUNT);
    EXPECT_EQ(end.at(8), 0);

    // Another map: the poison comes again with its time left, the ended blessing does not.
    const size_t mark = on.map->answers().size();
    ASSERT_TRUE(on.act(into_the_portal(), "warp to=sample2")) << all(on.report, 0);
    ASSERT_TRUE(on.act(fixtures::map_loaded_007d().take(), "0x007D map loaded map=sample2")) << all(on.report, 0);
    ASSERT_TRUE(on.map->wait_count(0x0983, 3)) << on.map->answer_ids();
    const std::vector<Bytes> shown = answers_of(*on.map, 0x0983, mark);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(u16_at(shown[0], 2), 78);
    EXPECT_EQ(u32_at(shown[0], 9), 600000u);
    EXPECT_LT(u32_at(shown[0], 13), 600000u);
    EXPECT_GT(u32_at(shown[0], 13), 500000u);
    EXPECT_EQ(answers_of(*on.map, 0x0196).size(), 1u);
}

TEST(LocalServerCombat, ACastShowsItsBarABlowBreaksItAndTheGroundSkillLeavesAUnitThatGoes)
{
    PlayerOnMap on;
    on.server.hold_monsters = true;
    on.server.cast_ms = 600000;
    on.server.unit_ms = 1;
    on.server.ask_ground_skill(GROUND, 5); // 36 SP of the 60
    const Bytes cast = fixtures::ground_skill_0438(5, GROUND, sample_world::SPAWN_X - 2, sample_world::SPAWN_Y).take();

    // The bar, for the cast's whole time; a blow: the monster turns to the player, the bar goes,
    // nothing falls and the SP stays.
    ASSERT_TRUE(on.act(cast, "cast started skill=83 by=2000001 ms=600000")) << all(on.report, 0);
    const Bytes bar = on.next(0x07FB, 0);
    EXPECT_EQ(u32_at(bar, 2), ACCOUNT);
    EXPECT_EQ(u16_at(bar, 10), sample_world::SPAWN_X - 2);
    EXPECT_EQ(u16_at(bar, 14), GROUND);
    EXPECT_EQ(u32_at(bar, 20), 600000u);
    ASSERT_TRUE(on.server.monster_hits_player(0, 1));
    ASSERT_TRUE(on.map->wait_line("cast broken skill=83 by=2000001")) << all(on.report, 0);
    EXPECT_EQ(u32_at(on.next(0x01B9, 0), 2), ACCOUNT);
    const Bytes turn = on.map->last(0x009C);
    EXPECT_EQ(u32_at(turn, 2), 110000001u);
    EXPECT_EQ(on.map->count(0x0117), 0u);

    // Cast to its end (its 36 SP still there to pay): it falls and its unit shows, then goes.
    on.server.cast_ms = 1;
    ASSERT_TRUE(on.act(cast, "skill unit gone 1")) << all(on.report, 0);
    const Bytes unit = on.next(0x09CA, 0);
    EXPECT_EQ(u32_at(unit, 4), 1u);
    EXPECT_EQ(u32_at(unit, 8), ACCOUNT);
    EXPECT_EQ(u16_at(unit, 12), sample_world::SPAWN_X - 2);
    EXPECT_EQ(u32_at(on.next(0x0120, 0), 2), 1u);
    EXPECT_EQ(on.map->count(0x0117), 1u); // the fall, before its unit

    // 24 SP left: the next cast fails at once, short of SP, without a bar.
    const size_t bars = on.map->count(0x07FB);
    ASSERT_TRUE(on.act(cast, "skill used skill=83 lv=5 refused: not enough SP")) << all(on.report, 0);
    EXPECT_EQ(on.next(0x0110, 0).at(9), 1);
    EXPECT_EQ(on.map->count(0x07FB), bars);
}

TEST(LocalServerCombat, ABlowStopsAWalkingPlayerWhereItsWalkHasComeTo)
{
    PlayerOnMap on;
    on.server.hold_monsters = true;
    const uint16_t x = sample_world::SPAWN_X, y = sample_world::SPAWN_Y;
    ASSERT_TRUE(sample_world::walkable(x + 6, y));
    ASSERT_TRUE(on.act(fixtures::walk_0363(x + 6, y).take(), "0x0363 walk to=")) << all(on.report, 0);
    ASSERT_TRUE(on.server.monster_hits_player(0, 1));
    ASSERT_TRUE(on.map->wait_line("walk cut 2000001 at=")) << all(on.report, 0);
    const Bytes stop = on.next(0x0088, 0);
    EXPECT_EQ(u32_at(stop, 2), ACCOUNT);
    EXPECT_LT(u16_at(stop, 6), x + 6); // short of the walk's end
    EXPECT_EQ(u16_at(stop, 8), y);

    // Standing, a blow stops nothing.
    ASSERT_TRUE(on.server.monster_hits_player(0, 1));
    ASSERT_TRUE(on.map->wait_count(0x08C8, 2)) << on.map->answer_ids();
    EXPECT_EQ(on.map->count(0x0088), 1u);
}

// Within the combat wait after a blow, a return to character select and a quit are refused
// (0x018B result 1) and the player stays; once it has passed, the return is acknowledged.
TEST(LocalServerCombat, ABlowHoldsThePlayerFromCharacterSelectAndFromQuittingForTheCombatWait)
{
    PlayerOnMap on;
    on.server.hold_monsters = true;
    on.server.combat_wait_ms = 600000;
    ASSERT_TRUE(on.server.monster_hits_player(0, 1));
    ASSERT_TRUE(on.map->wait_line("monster hit ")) << all(on.report, 0);
    const struct {
        const char* what;
        Bytes request;
        std::string line;
    } refused[] = {
        {"character select", fixtures::restart_00b2(1).take(), "0x00B2 restart to character select refused: in combat"},
        {"a quit", fixtures::quit_018a().take(), "0x018A quit refused: in combat"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        const size_t acks = on.map->count(0x018B);
        ASSERT_TRUE(on.act(r.request, r.line)) << all(on.report, 0);
        EXPECT_EQ(u16_at(on.next(0x018B, acks), 2), 1u);
    }
    EXPECT_EQ(on.map->count(0x00B3), 0u);

    on.server.combat_wait_ms = 0;
    ASSERT_TRUE(on.act(fixtures::restart_00b2(1).take(), "0x00B2 restart to character select")) << all(on.report, 0);
    EXPECT_EQ(on.next(0x00B3, 0).at(2), 1);
}

TEST(LocalServerCombat, TheStylistsHairAPoisonAndTheOwnPalettesReachThePlayerAndTheOthersOnItsMap)
{
    Stage stage;
    auto first = stage.enter();
    auto second = stage.enter();
    ASSERT_TRUE(stage.say(*first, "Wanderer", "@stylist"));
    ASSERT_TRUE(first->wait_answer(0x01B3, 2, "#stylist")) << first->answer_ids();

    const size_t mark = stage.report.size();
    ASSERT_TRUE(first->send(fixtures::stylist_0b62(7, 3).take()));
    ASSERT_TRUE(first->wait_line("0x0B62 stylist style=7 color=3", mark)) << all(stage.report, mark);
    for (RawClient* seer : {first.get(), second.get()}) {
        ASSERT_TRUE(seer->wait_count(0x01D7, 2)) << seer->answer_ids();
        const std::vector<Bytes> looks = answers_of(*seer, 0x01D7);
        ASSERT_EQ(looks.size(), 2u);
        EXPECT_EQ(u32_at(looks[0], 2), ACCOUNT);
        EXPECT_EQ(looks[0].at(6), 1); // the hair style
        EXPECT_EQ(u16_at(looks[0], 7), 7);
        EXPECT_EQ(looks[1].at(6), 6); // the hair colour
        EXPECT_EQ(u16_at(looks[1], 7), 3);
    }
    ASSERT_TRUE(first->send(fixtures::stylist_0b62(0, 3).take()));
    ASSERT_TRUE(first->wait_line("0x0B62 stylist refused style=0", mark)) << all(stage.report, mark);
    // The client's close after the stylist names the NPC of no conversation: it ends the
    // stylist. Once it is over, such a close is refused.
    ASSERT_TRUE(first->send(fixtures::npc_answer(0x0146, 0).take()));
    ASSERT_TRUE(first->wait_line("0x0146 npc close (stylist) npc=0", mark)) << all(stage.report, mark);
    ASSERT_TRUE(first->send(fixtures::npc_answer(0x0146, 0).take()));
    ASSERT_TRUE(first->wait_line("0x0146 npc close npc=0 refused: not the ferryman", mark)) << all(stage.report, mark);

    // A poison: the player and the other see its health state.
    ASSERT_TRUE(stage.say(*first, "Wanderer", "@debuff 600"));
    for (RawClient* seer : {first.get(), second.get()}) {
        ASSERT_TRUE(seer->wait_count(0x0119, 1)) << seer->answer_ids();
        EXPECT_EQ(u32_at(seer->last(0x0119), 2), ACCOUNT);
        EXPECT_EQ(u16_at(seer->last(0x0119), 8), 1);
    }

    // The own body palette: the other sees it, now and when it comes onto the map again (with
    // the poison still running).
    std::vector<uint8_t> palette(48, 0);
    palette[0] = 5;
    palette[47] = 0xF0;
    ASSERT_TRUE(first->send(fixtures::own_palette_on_map(0x0B60, palette).take()));
    ASSERT_TRUE(second->wait_count(0x0B61, 1)) << second->answer_ids();
    const Bytes shown = second->last(0x0B61);
    EXPECT_EQ(u32_at(shown, 2), ACCOUNT);
    EXPECT_EQ(Bytes(shown.begin() + 6, shown.end()), palette);
    EXPECT_EQ(first->count(0x0B61), 0u);
    second.reset();
    auto again = stage.on_map(1);
    ASSERT_TRUE(again->wait_count(0x0B61, 1)) << again->answer_ids();
    const Bytes seen_again = again->last(0x0B61);
    EXPECT_EQ(Bytes(seen_again.begin() + 6, seen_again.end()), palette);
    ASSERT_TRUE(again->wait_count(0x0984, 1)) << again->answer_ids();
    const Bytes entered = again->last(0x0984);
    EXPECT_EQ(u32_at(entered, 2), ACCOUNT);
    EXPECT_EQ(u16_at(entered, 6), 78);
    EXPECT_EQ(u32_at(entered, 8), 600000u);
    EXPECT_EQ(u16_at(again->last(0x0119), 8), 1);
}

} // namespace
