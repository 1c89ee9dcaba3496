/*
 * Checks the skill window's rules as plain functions, with no window drawn and no connection
 * opened. Ticks, target flags and learned skills go in as values, and waits, cast routes or skill
 * ids come back. Presets go through a cycle: text is parsed into a list, a capture adds to or
 * refills that list, and formatting turns it back into text. Applying a preset compares it with
 * the learned skills and the points left.
 */
#include "ui/windows/skill_window_rules.h"

#include <gtest/gtest.h>

using namespace skill_rules;

namespace {
SkillEntry skill(uint16_t id, int16_t level)
{
    SkillEntry e;
    e.skill_id = id;
    e.level = level;
    return e;
}
} // namespace

TEST(SkillWindowRules, CooldownTakesTheLongerWait)
{
    // A cooldown record holds skill id, start tick and duration. Seconds round up, so 3200 ms
    // shows as 4 and 0 appears only once the wait is over. In the wrapped row, unsigned
    // subtraction gives 0x100 - 0xFFFFFF00 = 512 ms elapsed, leaving 488 of 1000.
    struct Case {
        std::vector<SkillCooldown> cds;
        uint32_t delay_end, now;
        uint32_t remaining, full, seconds;
    };
    // clang-format off
    const Case cases[] = {
        {{{5, 1000, 10000}}, 0,     7800,  3200, 10000, 4}, // 6800 ms into a 10 s cooldown
        {{},                 10800, 10000, 800,  1500,  1}, // after-cast delay only
        {{{5, 5000, 5000}},  5800,  5000,  5000, 5000,  5}, // own cooldown longer
        {{{5, 1000, 1000}},  0,     9000,  0,    1000,  0}, // ran out
        {{{6, 9000, 9000}},  0,     9000,  0,    0,     0}, // other skill's cooldown
        {{{5, 0xFFFFFF00u, 1000}}, 0, 0x100, 488, 1000,   1}, // tick wrapped
        {{{5, 9000, 9000}, {5, 0, 1}}, 0, 9000, 9000, 9000, 9}, // first record counts
    };
    // clang-format on
    for (const Case& c : cases) {
        const Cooldown cd = cooldown_for(5, c.cds, c.delay_end, c.now);
        EXPECT_EQ(cd.remaining_ms, c.remaining) << c.now;
        EXPECT_EQ(cd.full_ms, c.full) << c.now;
        EXPECT_EQ(cd.seconds(), c.seconds) << c.now;
    }
    // 3200 ms left of 10000 is 0.32: the fraction is the part still to wait, not the part elapsed.
    EXPECT_NEAR(cooldown_for(5, {{5, 1000, 10000}}, 0, 7800).fraction(), 0.32f, 1e-6f);
}

TEST(SkillWindowRules, CastRoutingLevelsAndPayload)
{
    // Self wins over ground, and ground over attack or support; no flags at all also means self.
    struct Case {
        uint32_t flags;
        CastRoute route;
    };
    // clang-format off
    const Case cases[] = {
        {TARGET_GROUND,                 CastRoute::Ground},
        {TARGET_GROUND | TARGET_SELF,   CastRoute::Self},
        {TARGET_ATTACK,                 CastRoute::Target},
        {TARGET_SUPPORT,                CastRoute::Target},
        {TARGET_ATTACK | TARGET_SELF,   CastRoute::Self},
        {TARGET_ATTACK | TARGET_GROUND, CastRoute::Ground},
        {0,                             CastRoute::Self},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(cast_route(c.flags), c.route) << c.flags;

    EXPECT_EQ(shown_level(5, 3), 3);
    EXPECT_EQ(shown_level(2, 3), 2); // the server lowered the skill
    // A chosen level of 0 means none was chosen, so the learned level is shown.
    EXPECT_EQ(shown_level(5, 0), 5);
    // The id fills the last two bytes, low byte first: 0x011C becomes 1C 01.
    EXPECT_EQ(hotbar_payload(0x011C), (std::array<uint8_t, 4>{0x01, 0x00, 0x1C, 0x01}));

    EXPECT_TRUE(contains_nocase("SM_BASH", "bas"));
    EXPECT_TRUE(contains_nocase("x", ""));
    EXPECT_FALSE(contains_nocase("SM_BASH", "bashes"));
}

TEST(SkillWindowRules, PresetFileGrammar)
{
    const std::string text = "  \n"
                             "5=1\n" // before the first section
                             "[Tank] trailing\n"
                             "0=5\n12=0\n12=256\nabc\n#3=4\n"
                             "\t70000=3\n"
                             "12=7x\n"
                             "; 13=2\n"
                             "[broken\n"
                             "12=9\n"
                             "[]\n"
                             "[Tank]\n1=1\r\n";
    const std::vector<SkillPreset> p = parse_presets(text);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].name, "Tank");
    ASSERT_EQ(p[0].levels.size(), 2u);
    EXPECT_EQ(p[0].levels[0].id, 4464);
    EXPECT_EQ(p[0].levels[0].level, 3);
    EXPECT_EQ(p[0].levels[1].id, 12);
    // "[broken" has no closing bracket, so it opens no section and the 12=9 after it still belongs
    // to the first Tank.
    EXPECT_EQ(p[0].levels[1].level, 9); // overwritten by the later line
    EXPECT_EQ(p[1].name, "");
    // Sections of the same name are not merged on reading.
    EXPECT_EQ(p[2].name, "Tank");
    EXPECT_EQ(p[2].levels.size(), 1u);

    // Written and read again: the same presets; level-0 entries are lost on reading.
    std::vector<SkillPreset> cur = p;
    capture_preset(cur, "New", {skill(1, 3), skill(2, 0)});
    // No preset is called "New", so it was appended at index 3. Level 0 is written out here, but
    // reading drops it, which leaves back[3] with one entry.
    EXPECT_EQ(format_presets({cur[3]}), "[New]\n1=3\n2=0\n\n");
    const std::vector<SkillPreset> back = parse_presets(format_presets(cur));
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0].levels.size(), 2u);
    EXPECT_EQ(back[3].levels.size(), 1u);
}

TEST(SkillWindowRules, CaptureAndApply)
{
    std::vector<SkillPreset> p = parse_presets("[A]\n1=1\n[B]\n[A]\n2=2\n");
    // An empty name is refused here, although a nameless section is accepted from a file.
    EXPECT_FALSE(capture_preset(p, "", {skill(1, 1)}));
    EXPECT_TRUE(capture_preset(p, "A", {skill(7, 4)}));
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].levels.size(), 1u); // the first "A" refilled in place
    EXPECT_EQ(p[0].levels[0].id, 7);
    EXPECT_EQ(p[2].levels[0].id, 2);

    const SkillPreset target = parse_presets("[T]\n1=5\n2=5\n3=5\n4=5\n9=5\n5=1\n")[0];
    const std::vector<SkillEntry> skills{skill(1, 1), skill(2, 1), skill(3, 1), skill(4, 1), skill(5, 3)};
    // Each id stands for one level and uses one point, in the preset's order, so two points reach
    // skills 1 and 2.
    EXPECT_EQ(apply_preset(target, skills, 2), (std::vector<uint16_t>{1, 2}));
    EXPECT_TRUE(apply_preset(target, skills, 0).empty());
    // Skills 1 to 4 are each four levels short, yet each is listed once even with points to spare.
    EXPECT_EQ(apply_preset(target, skills, 10).size(), 4u); // 9 unknown, 5 never lowered
    EXPECT_TRUE(apply_preset(target, {}, 10).empty());
}
