// A player's progress on the local server: skill points go where the tree allows (a refusal
// says why and leaves the skill as it stands); learned skills are used for their SP on their
// own kind of target (the self skill heals, the targeted one fells a monster) and anything else
// is refused with its cause; felled monsters give experience, enough of it a level with its
// cue and its points; the hunting quest counts felled monsters and leaves the list when done;
// stat raises cost their points.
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
constexpr uint32_t FIRST_MONSTER = 110000001;
constexpr uint16_t PASSIVE = sample_world::PASSIVE_SKILL_ID;
constexpr uint16_t SELF = sample_world::SELF_SKILL_ID;
constexpr uint16_t BOLT = sample_world::TARGET_SKILL_ID;
constexpr uint16_t GROUND = sample_world::GROUND_SKILL_ID;

using OnMap = PlayerOnMap; // a server with one player on its map

// The row of a skill in the last skill list: its level (+6 of the row) and flag (+36).
struct ListedSkill {
    uint16_t level = 0xFFFF;
    uint8_t upgradable = 0xFF;
};
ListedSkill listed(const Bytes& list, uint16_t skill)
{
    for (size_t at = 4; at + 37 <= list.size(); at += 37)
        if (u16_at(list, at) == skill)
            return {u16_at(list, at + 6), list[at + 36]};
    return {};
}

TEST(LocalServerProgress, SkillPointsGoWhereTheTreeAllowsAndARefusalSaysWhy)
{
    OnMap on;
    // The map load brings the tree, nothing learned, the first skill open to a point.
    const Bytes first = on.next(0x010F, 0);
    EXPECT_EQ(listed(first, PASSIVE).level, 0);
    EXPECT_EQ(listed(first, PASSIVE).upgradable, 1);
    EXPECT_EQ(listed(first, SELF).upgradable, 0);
    // The server teaches the ground skill at its highest level.
    on.server.ask_ground_skill(GROUND, sample_world::GROUND_SKILL_MAX_LEVEL);

    struct Step {
        const char* what;
        uint16_t skill;
        std::string line;
        uint16_t level; // the level the answer gives the skill
    } steps[] = {
        {"before its prerequisite", SELF, "0x0112 skill up skill=28 refused: needs Basic Training level 1", 0},
        {"the first skill", PASSIVE, "0x0112 skill up skill=1 lv=1 points=2", 1},
        {"its prerequisite met", SELF, "0x0112 skill up skill=28 lv=1 points=1", 1},
        {"a skill of no tree", 999, "0x0112 skill up skill=999 refused: not in your skill tree", 0},
        {"at its highest level", GROUND, "0x0112 skill up skill=83 refused: already at its highest level", 10},
        {"the last point", PASSIVE, "0x0112 skill up skill=1 lv=2 points=0", 2},
        {"no point left", PASSIVE, "0x0112 skill up skill=1 refused: no skill points", 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const size_t before = on.map->count(0x010E);
        ASSERT_TRUE(on.act(fixtures::skill_up_0112(s.skill).take(), s.line)) << all(on.report, 0);
        const Bytes answer = on.next(0x010E, before);
        EXPECT_EQ(u16_at(answer, 2), s.skill);
        EXPECT_EQ(u16_at(answer, 8), s.level);
    }
    // The list that followed the last raise: no points left, nothing open to one.
    const Bytes list = on.map->last(0x010F);
    EXPECT_EQ(listed(list, PASSIVE).level, 2);
    EXPECT_EQ(listed(list, PASSIVE).upgradable, 0);
    EXPECT_EQ(listed(list, SELF).level, 1);
    EXPECT_EQ(listed(list, GROUND).level, 10);
}

TEST(LocalServerProgress, SkillsAreUsedForTheirSPOnTheirTargetsAndRefusedOtherwise)
{
    OnMap on;
    on.server.hold_monsters = true;
    on.server.level_up(true); // two job levels: five skill points
    on.server.level_up(true);
    for (uint16_t skill : {PASSIVE, PASSIVE, PASSIVE, SELF, BOLT})
        ASSERT_TRUE(
            on.act(fixtures::skill_up_0112(skill).take(), "0x0112 skill up skill=" + std::to_string(skill) + " lv="))
            << all(on.report, 0);

    struct Use {
        const char* what;
        Bytes request;
        std::string line;
        uint16_t answer; // the answer's id; 0x0110 a failure, with its cause
        uint8_t cause;
    } uses[] = {
        {"above the learned level", fixtures::use_skill_083c(2, SELF, ACCOUNT).take(),
         "skill used skill=28 lv=2 refused: not learned at that level", 0x0110, 0},
        {"the self skill on a monster", fixtures::use_skill_083c(1, SELF, FIRST_MONSTER).take(),
         "skill used skill=28 lv=1 refused: no such target", 0x0110, 11},
        {"a passive skill", fixtures::use_skill_083c(1, PASSIVE, ACCOUNT).take(),
         "skill used skill=1 lv=1 refused: a passive skill", 0x0110, 0},
        {"the self skill", fixtures::use_skill_083c(1, SELF, ACCOUNT).take(),
         "skill used skill=28 lv=1 heal=30 hp=462 sp=52", 0x09CB, 0},
        {"the targeted skill on no monster", fixtures::use_skill_083c(1, BOLT, 5).take(),
         "skill used skill=19 lv=1 refused: no such target", 0x0110, 11},
        {"the targeted skill", fixtures::use_skill_083c(1, BOLT, FIRST_MONSTER).take(),
         "skill used skill=19 lv=1 target=110000001 damage=60 sp=40", 0x01DE, 0},
        {"a ground skill not learned",
         fixtures::ground_skill_0438(1, GROUND, sample_world::SPAWN_X, sample_world::SPAWN_Y).take(),
         "skill used skill=83 lv=1 refused: not learned at that level", 0x0110, 0},
    };
    for (const Use& u : uses) {
        SCOPED_TRACE(u.what);
        const size_t before = on.map->count(u.answer);
        ASSERT_TRUE(on.act(u.request, u.line)) << all(on.report, 0);
        const Bytes answer = on.next(u.answer, before);
        if (u.answer == 0x0110) {
            EXPECT_EQ(answer.at(9), u.cause);
        }
    }
    EXPECT_TRUE(on.map->wait_line("monster died 110000001")) << all(on.report, 0);

    // The self skill until the SP runs out: 40 SP pay five casts of 8.
    for (int cast = 0; cast < 5; ++cast)
        ASSERT_TRUE(on.act(fixtures::use_skill_083c(1, SELF, ACCOUNT).take(), "skill used skill=28 lv=1 heal="))
            << all(on.report, 0);
    const size_t before = on.map->count(0x0110);
    ASSERT_TRUE(
        on.act(fixtures::use_skill_083c(1, SELF, ACCOUNT).take(), "skill used skill=28 lv=1 refused: not enough SP"))
        << all(on.report, 0);
    EXPECT_EQ(on.next(0x0110, before).at(9), 1);
}

// The skills taught outside the tree come as their own kind, as an aim request teaches them: the
// arrow aimed as the bolt is (the request names a cell; the client aims it by the skill's own
// target, a monster), the rally on oneself (the request names the player, so the client uses it
// at once). Used, the arrow strikes its monster with skill damage and the rally brings the
// blessing with the skill's use on the player; no skill point raises either.
TEST(LocalServerProgress, SkillsTaughtOutsideTheTreeComeAsTheirKindAndAreUsedSo)
{
    OnMap on;
    on.server.hold_monsters = true;
    struct Taught {
        uint16_t skill;
        uint32_t target; // in the skill's row
        uint32_t asked;  // in the aim request
        const char* name;
    };
    const Taught taught[] = {{sample_world::ARROW_SKILL_ID, 1, 2, "MW_REED_ARROW"},
                             {sample_world::RALLY_SKILL_ID, 4, 4, "MW_RALLY"}};
    for (const Taught& t : taught) {
        SCOPED_TRACE(t.name);
        const size_t added = on.map->count(0x0111), asked = on.map->count(0x0147);
        on.server.ask_ground_skill(t.skill, 1);
        const Bytes row = on.next(0x0111, added);
        EXPECT_EQ(u16_at(row, 2), t.skill);
        EXPECT_EQ(u32_at(row, 4), t.target);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(row.data() + 14)), t.name);
        EXPECT_EQ(row.at(38), 0) << "no point raises it";
        const Bytes request = on.next(0x0147, asked);
        EXPECT_EQ(u32_at(request, 4), t.asked);
    }
    // The list after a raise of the tree holds both with their own kind.
    const size_t lists = on.map->count(0x010F);
    ASSERT_TRUE(on.act(fixtures::skill_up_0112(PASSIVE).take(), "0x0112 skill up skill=1 lv=1")) << all(on.report, 0);
    const Bytes list = on.next(0x010F, lists);
    for (const Taught& t : taught) {
        EXPECT_EQ(listed(list, t.skill).level, 1) << t.name;
        for (size_t at = 4; at + 37 <= list.size(); at += 37) {
            if (u16_at(list, at) == t.skill) {
                EXPECT_EQ(u32_at(list, at + 2), t.target) << t.name;
            }
        }
    }
    ASSERT_TRUE(on.act(fixtures::skill_up_0112(sample_world::ARROW_SKILL_ID).take(),
                       "0x0112 skill up skill=46 refused: not in your skill tree"))
        << all(on.report, 0);

    const size_t damage = on.map->count(0x01DE), used = on.map->count(0x09CB), statuses = on.map->count(0x0983);
    ASSERT_TRUE(on.act(fixtures::use_skill_083c(1, sample_world::ARROW_SKILL_ID, FIRST_MONSTER).take(),
                       "skill used skill=46 lv=1 target=110000001 damage=60 sp=50"))
        << all(on.report, 0);
    const Bytes blow = on.next(0x01DE, damage);
    EXPECT_EQ(u16_at(blow, 2), sample_world::ARROW_SKILL_ID);
    EXPECT_EQ(u32_at(blow, 4), ACCOUNT);
    ASSERT_TRUE(on.act(fixtures::use_skill_083c(1, sample_world::RALLY_SKILL_ID, ACCOUNT).take(),
                       "skill used skill=5 lv=1 blessing ms=10000 sp=44"))
        << all(on.report, 0);
    const Bytes use = on.next(0x09CB, used);
    EXPECT_EQ(u16_at(use, 2), sample_world::RALLY_SKILL_ID);
    EXPECT_EQ(u32_at(use, 4), 0u) << "nothing healed";
    EXPECT_EQ(u32_at(use, 12), ACCOUNT) << "the player's own use";
    const Bytes blessing = on.next(0x0983, statuses);
    EXPECT_EQ(u16_at(blessing, 2), LocalServer::BLESSING_STATUS);
    EXPECT_EQ(u32_at(blessing, 9), sample_world::RALLY_SECONDS_PER_LEVEL * 1000u);
}

TEST(LocalServerProgress, FelledMonstersGiveExperienceAndEnoughOfItALevelWithItsCue)
{
    OnMap on;
    on.server.hold_monsters = true;
    ASSERT_TRUE(on.act(fixtures::action_0369(FIRST_MONSTER, 0).take(), "exp gained 2000001 base=60/100 job=60/100"))
        << all(on.report, 0);
    EXPECT_EQ(on.map->count(0x019B), 0u);

    const size_t status_before = on.map->count(0x00BD);
    ASSERT_TRUE(on.act(fixtures::action_0369(FIRST_MONSTER + 1, 7).take(), "exp gained 2000001 base=20/200 job=20/200"))
        << all(on.report, 0);
    EXPECT_TRUE(on.map->wait_line("base level up 2000001 lv=2")) << all(on.report, 0);
    EXPECT_TRUE(on.map->wait_line("job level up 2000001 lv=2")) << all(on.report, 0);
    // The cues on the player, base then job; the base level's status points.
    ASSERT_TRUE(on.map->wait_count(0x019B, 2)) << on.map->answer_ids();
    std::vector<uint32_t> effects;
    for (const Bytes& a : on.map->answers())
        if (u16_at(a, 0) == 0x019B) {
            EXPECT_EQ(u32_at(a, 2), ACCOUNT);
            effects.push_back(u32_at(a, 6));
        }
    EXPECT_EQ(effects, (std::vector<uint32_t>{LocalServer::BASE_LEVEL_EFFECT, LocalServer::JOB_LEVEL_EFFECT}));
    EXPECT_EQ(u16_at(on.next(0x00BD, status_before), 2),
              LocalServer::START_STATUS_POINTS + LocalServer::STATUS_POINTS_PER_LEVEL);
}

// The ferryman's quest mark (0x0446) as it last came: its effect, 9999 none.
int16_t quest_mark(const RawClient& map)
{
    const Bytes mark = map.last(0x0446);
    EXPECT_EQ(u32_at(mark, 2), LocalServer::NPC_ID);
    return static_cast<int16_t>(u16_at(mark, 10));
}

TEST(LocalServerProgress, TheHuntingQuestCountsFelledMonstersAndLeavesTheListWhenDone)
{
    OnMap on;
    on.server.hold_monsters = true;
    // The ferryman, who gives the quest, shows his mark until it is taken.
    EXPECT_EQ(quest_mark(*on.map), 0);
    on.server.start_quest();
    const Bytes added = on.next(0x09F9, 0);
    EXPECT_EQ(u32_at(added, 2), sample_world::QUEST_HUNT_ID);
    EXPECT_EQ(u16_at(added, 15), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(added.data()) + 17 + 18), sample_world::QUEST_HUNT_TARGET);
    const Bytes required = on.next(0x09FA, 0);
    EXPECT_EQ(u16_at(required, 6 + 8), sample_world::QUEST_HUNT_COUNT);
    EXPECT_EQ(u16_at(required, 6 + 10), 0);
    // What it hunts, its mark gone from the ferryman, the hunting ground on the minimap (the
    // first monster's cell), the hunt's music.
    const Bytes hunts = on.next(0x08FE, 0);
    ASSERT_EQ(u16_at(hunts, 2), 4 + 8) << "one objective";
    EXPECT_EQ(u32_at(hunts, 4), sample_world::QUEST_HUNT_ID);
    EXPECT_EQ(u32_at(hunts, 8), static_cast<uint32_t>(sample_world::MONSTER_CLASS));
    EXPECT_EQ(on.next(0x0446, 1).size(), 14u);
    EXPECT_EQ(quest_mark(*on.map), 9999);
    const Bytes ground = on.next(0x0144, 0);
    EXPECT_EQ(u32_at(ground, 6), 1u) << "shown";
    EXPECT_EQ(u32_at(ground, 10), sample_world::MONSTER_SPOTS[0].x);
    EXPECT_EQ(u32_at(ground, 14), sample_world::MONSTER_SPOTS[0].y);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(on.next(0x07FE, 0).data()) + 2),
              sample_world::QUEST_HUNT_MUSIC);

    ASSERT_TRUE(on.act(fixtures::action_0369(FIRST_MONSTER, 0).take(), "quest progress 1001 1/3")) << all(on.report, 0);
    EXPECT_EQ(u16_at(on.next(0x09FA, 1), 6 + 10), 1);
    // A map load brings the whole list, the quest in it at its count.
    ASSERT_TRUE(on.act(fixtures::map_loaded_007d().take(), "0x007D map loaded")) << all(on.report, 0);
    const Bytes list = on.next(0x09F8, 1);
    EXPECT_EQ(u32_at(list, 4), 1u);
    EXPECT_EQ(u32_at(list, 8), sample_world::QUEST_HUNT_ID);
    EXPECT_EQ(u16_at(list, 8 + 15 + 16), 1); // the objective's count
    // Started again while on it: said so, and nothing changes.
    const size_t added_count = on.map->count(0x09F9);
    on.server.start_quest();
    EXPECT_TRUE(on.map->wait_answer(0x02C1, 12, "You are already on the quest")) << on.map->answer_ids();
    EXPECT_EQ(on.map->count(0x09F9), added_count);

    ASSERT_TRUE(on.act(fixtures::action_0369(FIRST_MONSTER + 1, 0).take(), "quest progress 1001 2/3"))
        << all(on.report, 0);
    ASSERT_TRUE(on.act(fixtures::action_0369(FIRST_MONSTER + 2, 0).take(), "quest done 1001")) << all(on.report, 0);
    EXPECT_EQ(u32_at(on.next(0x02B4, 0), 2), sample_world::QUEST_HUNT_ID);
    EXPECT_TRUE(on.map->wait_answer(0x02C1, 12, "Quest complete")) << on.map->answer_ids();
    // Done: the ground's mark goes and the ferryman offers the quest again.
    EXPECT_EQ(u32_at(on.next(0x0144, 1), 6), 2u) << "removed";
    on.next(0x0446, 3); // the first map load's mark, the start's, the second load's, this one
    EXPECT_EQ(quest_mark(*on.map), 0);
}

TEST(LocalServerProgress, StatRaisesCostTheirPointsAndARefusalLeavesThemAsTheyStand)
{
    OnMap on;
    struct Raise {
        const char* what;
        uint16_t status;
        uint8_t amount;
        std::string line;
        uint16_t points; // the status points left
        uint8_t value;   // raised: the stat's new value; refused: STR as it stands
        uint8_t cost;    // raised: the next raise's cost; refused: 0
    } raises[] = {
        {"STR", 13, 1, "0x00BB stat up STR=6 points=8 cost=2", 8, 6, 2},
        {"no such stat", 40, 1, "0x00BB stat up status=40 refused: no such stat", 8, 6, 0},
        {"two at once", 14, 2, "0x00BB stat up status=14 refused: one point at a time", 8, 6, 0},
        {"LUK", 18, 1, "0x00BB stat up LUK=6 points=6 cost=2", 6, 6, 2},
        {"STR again", 13, 1, "0x00BB stat up STR=7 points=4 cost=2", 4, 7, 2},
        {"STR once more", 13, 1, "0x00BB stat up STR=8 points=2 cost=2", 2, 8, 2},
        {"the last points", 13, 1, "0x00BB stat up STR=9 points=0 cost=2", 0, 9, 2},
        {"no points left", 13, 1, "0x00BB stat up status=13 refused: not enough status points", 0, 9, 0},
    };
    // The last status points parameter (0x00B0, parameter 9) answered.
    const auto points = [&] {
        for (auto a = on.map->answers().rbegin(); a != on.map->answers().rend(); ++a)
            if (u16_at(*a, 0) == 0x00B0 && u16_at(*a, 2) == 9)
                return static_cast<int>(u32_at(*a, 4));
        return -1;
    };
    for (const Raise& r : raises) {
        SCOPED_TRACE(r.what);
        const size_t wholes = on.map->count(0x00BD), stats = on.map->count(0x0141), costs = on.map->count(0x00BE);
        ASSERT_TRUE(on.act(fixtures::stat_up_00bb(r.status, r.amount).take(), r.line)) << all(on.report, 0);
        if (r.cost == 0) { // refused: the whole status as it stands
            const Bytes status = on.next(0x00BD, wholes);
            EXPECT_EQ(u16_at(status, 2), r.points);
            EXPECT_EQ(status.at(4), r.value);
            continue;
        }
        // Raised: the stat, its next cost and the points left, without the whole status.
        const Bytes stat = on.next(0x0141, stats);
        EXPECT_EQ(u32_at(stat, 2), r.status);
        EXPECT_EQ(u32_at(stat, 6), r.value);
        const Bytes cost = on.next(0x00BE, costs);
        EXPECT_EQ(u16_at(cost, 2), r.status + 19); // 32 STR .. 37 LUK
        EXPECT_EQ(cost.at(4), r.cost);
        EXPECT_EQ(points(), r.points);
        EXPECT_EQ(on.map->count(0x00BD), wholes);
    }
}

} // namespace
