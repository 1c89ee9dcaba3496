#include "ui/windows/skill_tree_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace skill_tree;

namespace {

struct Rows {
    std::map<int, std::vector<SkillTreeEntry>> jobs;
    std::vector<SkillTreeEntry> none;

    SkillTreeEntry& add(int job, uint16_t id, uint8_t max, std::initializer_list<std::pair<uint16_t, uint8_t>> pre = {})
    {
        SkillTreeEntry e;
        e.skill_id = id;
        e.max_level = max;
        size_t i = 0;
        for (auto [s, l] : pre)
            e.prereqs[i++] = {s, l};
        e.comment_first = "SK_" + std::to_string(id);
        jobs[job].push_back(e);
        return jobs[job].back();
    }
    RowsForJob fn() const
    {
        return [this](int j) -> const std::vector<SkillTreeEntry>& {
            auto it = jobs.find(j);
            return it == jobs.end() ? none : it->second;
        };
    }
};

SkillEntry learned(uint16_t id, int16_t level, uint8_t up = 0)
{
    SkillEntry e;
    e.skill_id = id;
    e.level = level;
    e.upgradable = up;
    return e;
}

int col(const Layout& l, uint16_t id) { return static_cast<int>(l.nodes.at(id).x / COL_PITCH); }

} // namespace

TEST(SkillTreeLayout, JobChainsAndNames)
{
    struct Case {
        int job;
        std::vector<int> chain;
        const char* name;
    };
    // clang-format off
    const Case cases[] = {
        {7,    {0, 1, 7},          "Knight"},
        {4008, {0, 1, 7, 4008},    "Lord Knight"},
        {4047, {0, 4046, 4047},    "Star Gladiator"},
        {4190, {0, 4190},          "Super Novice"},
        {24,   {24},               "Gunslinger"},
        {0,    {0},                "Novice"},
        {4001, {4001},             "Novice"},
        {22,   {22},               "Unknown"},
        {4048, {4048},             "Unknown"},
        {4022, {0, 1, 21, 4022},   "Paladin"},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(build_job_chain(c.job), c.chain) << c.job;
        EXPECT_STREQ(job_display_name(c.job), c.name) << c.job;
    }
}

TEST(SkillTreeLayout, TiersSkipRepeatsAndFallBackToBaseJob)
{
    Rows r;
    r.add(0, 1, 9);
    r.add(1, 2, 10);
    r.add(1, 1, 9); // already in the novice tier
    r.add(7, 3, 10, {{2, 5}});
    r.add(7, 2, 10); // shown already
    Layout l = build_layout(7, {}, r.fn(), nullptr);
    ASSERT_EQ(l.tiers.size(), 3u);
    EXPECT_STREQ(l.tiers[0].name, "Novice");
    EXPECT_STREQ(l.tiers[1].name, "Swordsman");
    EXPECT_STREQ(l.tiers[2].name, "Knight");
    EXPECT_EQ(l.tiers[1].rows.size(), 1u);
    EXPECT_EQ(l.tiers[2].rows.size(), 1u);
    EXPECT_EQ(l.nodes.size(), 3u);

    // 4008 without rows falls back to job 7, all shown already: no fourth tier.
    EXPECT_EQ(build_layout(4008, {}, r.fn(), nullptr).tiers.size(), 3u);
    // 4002 without rows gets job 1's rows under its own name.
    Layout t = build_layout(4002, {}, r.fn(), nullptr);
    ASSERT_EQ(t.tiers.size(), 1u);
    EXPECT_STREQ(t.tiers[0].name, "Swordsman");
    EXPECT_EQ(t.tiers[0].rows.size(), 2u);
    // No rows anywhere: nothing to lay out.
    EXPECT_TRUE(build_layout(24, {}, r.fn(), nullptr).tiers.empty());
}

TEST(SkillTreeLayout, NodesDepthsAndVerticalLayout)
{
    Rows r;
    r.add(0, 1, 9);
    r.add(0, 2, 1, {{1, 3}});
    r.add(0, 3, 1, {{2, 1}, {999, 1}}); // 999 is in no tier
    r.add(1, 4, 10, {{1, 1}});          // prerequisite in an earlier tier: depth 0
    r.jobs[0][0].comment_first.clear();
    Layout l = build_layout(1, {learned(1, 3, 1), learned(2, 1), learned(999, 1)}, r.fn(), nullptr);
    ASSERT_EQ(l.tiers.size(), 2u);
    EXPECT_EQ(l.nodes.at(1).depth, 0);
    EXPECT_EQ(l.nodes.at(2).depth, 1);
    EXPECT_EQ(l.nodes.at(3).depth, 2);
    EXPECT_EQ(l.nodes.at(4).depth, 0);
    EXPECT_FLOAT_EQ(l.nodes.at(1).y, 24.0f);
    EXPECT_FLOAT_EQ(l.nodes.at(2).y, 24.0f + 68.0f);
    EXPECT_FLOAT_EQ(l.nodes.at(3).y, 24.0f + 136.0f);
    const float tier1 = 24.0f + 68.0f * 3 + 10.0f;
    EXPECT_FLOAT_EQ(l.tiers[1].top, tier1);
    EXPECT_FLOAT_EQ(l.nodes.at(4).y, tier1 + 24.0f);
    EXPECT_FLOAT_EQ(l.height, tier1 + 24.0f + 68.0f + 10.0f);
    EXPECT_STREQ(l.nodes.at(1).icon, "?");
    EXPECT_EQ(l.nodes.at(1).children, (std::vector<uint16_t>{2, 4}));
    EXPECT_TRUE(l.nodes.at(1).upgradable);
    EXPECT_TRUE(l.nodes.at(2).prereqs_met);
    EXPECT_TRUE(l.nodes.at(3).prereqs_met);
    EXPECT_TRUE(l.nodes.at(4).prereqs_met);
    // A prerequisite missing from the skill list is unmet.
    Layout none = build_layout(1, {}, r.fn(), nullptr);
    EXPECT_FALSE(none.nodes.at(2).prereqs_met);
    EXPECT_TRUE(none.nodes.at(1).prereqs_met);
}

TEST(SkillTreeLayout, CycleInsideTierEndsAfterTwentyPasses)
{
    Rows r;
    r.add(0, 1, 1, {{2, 1}});
    r.add(0, 2, 1, {{1, 1}});
    Layout l = build_layout(0, {}, r.fn(), nullptr);
    EXPECT_LE(l.nodes.at(1).depth, 40);
    EXPECT_GT(l.nodes.at(1).depth, 0);
}

TEST(SkillTreeLayout, ColumnsPreferPrerequisitesRightBeforeLeft)
{
    Rows r;
    // Level 0: three skills without prerequisites take columns 0, 1, 2.
    r.add(0, 1, 1);
    r.add(0, 2, 1);
    r.add(0, 3, 1);
    // Level 1: three skills all preferring column 2 -> 2, 3, 1.
    r.add(0, 10, 1, {{3, 1}});
    r.add(0, 11, 1, {{3, 1}});
    r.add(0, 12, 1, {{3, 1}});
    Layout l = build_layout(0, {}, r.fn(), nullptr);
    EXPECT_EQ(col(l, 1), 0);
    EXPECT_EQ(col(l, 2), 1);
    EXPECT_EQ(col(l, 3), 2);
    EXPECT_EQ(col(l, 10), 2);
    EXPECT_EQ(col(l, 11), 3);
    EXPECT_EQ(col(l, 12), 1);
    EXPECT_FLOAT_EQ(l.width, 3 * 120.0f + 110.0f);

    // An average of 0.5 rounds away from zero to column 1 and is placed before the
    // skills preferring 2, which then move right of it.
    r.add(0, 13, 1, {{1, 1}, {2, 1}});
    Layout m = build_layout(0, {}, r.fn(), nullptr);
    EXPECT_EQ(col(m, 13), 1);
    EXPECT_EQ(col(m, 10), 2);
    EXPECT_EQ(col(m, 11), 3);
    EXPECT_EQ(col(m, 12), 4);
}

TEST(SkillTreeLayout, FarPreferenceGrowsThenCompacts)
{
    Rows r;
    // A chain of tiers pushing a preference far right is hard to build from the db, so
    // use many roots: 51 skills without prerequisites fill columns 0..50 of level 0.
    for (uint16_t i = 0; i <= 50; ++i)
        r.add(0, static_cast<uint16_t>(100 + i), 1);
    r.add(0, 1, 1, {{150, 1}}); // prefers column 50 in a level of 1 node
    r.add(0, 2, 1);             // list B at level 0: past the used columns
    Layout l = build_layout(0, {}, r.fn(), nullptr);
    EXPECT_EQ(col(l, 1), 50);
    EXPECT_EQ(col(l, 2), 51);
    EXPECT_FLOAT_EQ(l.nodes.at(1).y, 24.0f + 68.0f);

    // Level-1 skills land under their prerequisites.
    Rows c;
    c.add(0, 1, 1);
    c.add(0, 2, 1);
    c.add(0, 3, 1);
    c.add(0, 4, 1);
    c.add(0, 5, 1);
    c.add(0, 6, 1);
    c.add(0, 20, 1, {{3, 1}});
    c.add(0, 21, 1, {{6, 1}});
    Layout k = build_layout(0, {}, c.fn(), nullptr);
    // Level 0 uses 0..5, so no column disappears; check the level-1 nodes kept theirs.
    EXPECT_EQ(col(k, 20), 2);
    EXPECT_EQ(col(k, 21), 5);
    EXPECT_FLOAT_EQ(k.width, 5 * 120.0f + 110.0f);
}

TEST(SkillTreeLayout, CompactionRemovesUnusedColumns)
{
    std::unordered_map<uint16_t, Node> nodes;
    const float xs[] = {0.0f, 240.0f, 600.0f, 240.0f};
    for (uint16_t i = 0; i < 4; ++i)
        nodes[i].x = xs[i];
    EXPECT_FLOAT_EQ(compact_columns(nodes), 240.0f + 110.0f);
    EXPECT_FLOAT_EQ(nodes[0].x, 0.0f);
    EXPECT_FLOAT_EQ(nodes[1].x, 120.0f);
    EXPECT_FLOAT_EQ(nodes[2].x, 240.0f);
    EXPECT_FLOAT_EQ(nodes[3].x, 120.0f);
}

TEST(SkillTreeLayout, TierTotalsAndLocks)
{
    struct Case {
        int novice_spent;
        int first_spent;
        bool lock1, lock2;
    };
    // clang-format off
    const Case cases[] = {
        {9,  40, true,  false}, // the lock of tier 2 depends on tier 1 only
        {10, 39, false, true},
        {10, 40, false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        Rows r;
        r.add(0, 1, 10);
        r.add(1, 2, 50);
        r.add(7, 3, 10);
        Layout l = build_layout(
            7, {learned(1, static_cast<int16_t>(c.novice_spent)), learned(2, static_cast<int16_t>(c.first_spent))},
            r.fn(), nullptr);
        ASSERT_EQ(l.stats.size(), 3u);
        EXPECT_EQ(l.stats[0].required, 0);
        EXPECT_FALSE(l.stats[0].locked);
        EXPECT_EQ(l.stats[1].required, 10);
        EXPECT_EQ(l.stats[2].required, 40);
        EXPECT_EQ(l.stats[1].total, 50);
        EXPECT_EQ(l.stats[1].spent, c.first_spent);
        EXPECT_EQ(l.stats[1].locked, c.lock1) << c.novice_spent;
        EXPECT_EQ(l.stats[2].locked, c.lock2) << c.first_spent;
    }
    EXPECT_EQ(tier_requirement(4046), 10);
    EXPECT_EQ(tier_requirement(4001), 10);
    EXPECT_EQ(tier_requirement(1), 40);
}

TEST(SkillTreeLayout, PlusButtonRules)
{
    SkillEntry up = learned(1, 2, 1);
    SkillEntry fixed = learned(1, 2, 0);
    struct Case {
        int level, max;
        bool met;
        const SkillEntry* entry;
        bool locked;
        uint16_t points;
        bool plus;
    };
    // clang-format off
    const Case cases[] = {
        {2, 5, true,  &up,     false, 1, true},
        {0, 5, true,  nullptr, false, 1, true},  // not in the list yet
        {2, 5, true,  &fixed,  false, 1, false}, // the server does not allow it
        {5, 5, true,  &up,     false, 1, false}, // at max
        {2, 5, false, &up,     false, 1, false}, // prerequisites unmet
        {2, 5, true,  &up,     true,  1, false}, // tier locked
        {2, 5, true,  &up,     false, 0, false}, // no points
    };
    // clang-format on
    for (const Case& c : cases) {
        Node n;
        n.level = c.level;
        n.max_level = c.max;
        n.prereqs_met = c.met;
        n.learned = c.entry;
        n.upgradable = c.entry && c.entry->upgradable;
        EXPECT_EQ(can_raise(n, c.locked, c.points), c.plus) << c.level << " " << c.points;
    }
}
