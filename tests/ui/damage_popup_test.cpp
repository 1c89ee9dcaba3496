/*
 * Checks the floating damage numbers at three levels: timing and merging of hits, exact placement
 * and colour, and loading of the sprites behind them. Most tests push popups, set an anchor for
 * the entity, then ask for a layout at a chosen millisecond and compare the returned texts with
 * hand-computed values. Time is passed in as a number, so no test here waits. Layout decides what
 * is visible and where, while tick removes what has expired, and the two are checked separately. A
 * made-up text measure replaces real fonts, so only the drawing test needs a GUI frame and only
 * the successful sprite load needs a GL context.
 */
#include "ui/damage_popup.h"

#include "data/fake_archive.h"
#include "data/log_capture.h"
#include "support/gl_context.h"
#include "support/gui_harness.h"
#include "support/sprite_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace {

constexpr float BIG = 28.0f;
constexpr float SMALL = 19.0f;

// Half the font size per character, one font size high.
ImVec2 fake_measure(const std::string& text, bool, float size)
{
    // Keeps centring easy to work out by hand: two characters are exactly as wide as the font size
    // and four are twice that, so "25" at size 30.8 is 30.8 wide and its left edge lies 15.4 left
    // of its centre.
    return ImVec2(static_cast<float>(text.size()) * size * 0.5f, size);
}

std::vector<PopupText> layout(DamagePopups& popups, uint32_t now, const DamageSprites* sprites = nullptr)
{
    return popups.layout(now, BIG, SMALL, fake_measure, sprites);
}

// Leaves the kind flags (critical, own, heal, exp, miss) at their defaults, which gives a plain
// damage text; tests set a flag afterwards to select another kind.
DamagePopup damage(uint32_t entity, int32_t value, uint32_t start, int32_t delay_steps = 0)
{
    DamagePopup p;
    p.entity_id = entity;
    p.value = value;
    p.start_ms = start;
    p.delay_steps = delay_steps;
    return p;
}

// Uses ImGui's own shift constants, so the three readers stay right whichever channel order ImGui
// packs colours in.
int alpha_of(ImU32 c) { return static_cast<int>((c >> IM_COL32_A_SHIFT) & 0xFF); }
int red_of(ImU32 c) { return static_cast<int>((c >> IM_COL32_R_SHIFT) & 0xFF); }
int green_of(ImU32 c) { return static_cast<int>((c >> IM_COL32_G_SHIFT) & 0xFF); }

// The escapes give the path bytes directly, so the lookup key does not depend on the encoding this
// source is saved in.
const std::string NUMBER_PATH = "data\\sprite\\\xC0\xCC\xC6\xD1\xC6\xAE\\\xBC\xFD\xC0\xDA.spr";
const std::string NEW_NUMBER_PATH = "data\\sprite\\\xC0\xCC\xC6\xD1\xC6\xAE\\NewNumber.spr";
const std::string MSG_PATH = "data\\sprite\\\xC0\xCC\xC6\xD1\xC6\xAE\\msg.spr";

// Frame i is 2 + i pixels wide and 3 high, which needs 6 + 3 * i index bytes. The differing widths
// let a test tell which frame ended up in a texture slot.
std::vector<uint8_t> sprite_with_frames(int count)
{
    test_support::SprFile spr;
    for (int i = 0; i < count; ++i)
        spr.indexed.push_back(
            {static_cast<uint16_t>(2 + i), 3, std::vector<uint8_t>(static_cast<size_t>(6 + 3 * i), 1)});
    spr.palette = test_support::make_palette({{1, {255, 0, 0}}});
    return test_support::write_spr(spr);
}

} // namespace

// ---- timing ------------------------------------------------------------------------------------

TEST(DamagePopups, DelayedTextShowsForItsLifeThenGoes)
{
    DamagePopups popups;
    popups.update_anchor(7, 400, 300);
    // Each delay step is 200 ms, so three steps move the start from 1000 to 1600, and the life of
    // 1500 ms counts from there.
    popups.push(damage(7, 120, 1000, 3)); // visible from 1600 to 3099
    struct Case {
        uint32_t now;
        size_t shown;
        size_t kept_by_tick;
    };
    // Before 1600 the text is hidden yet must survive tick; at 3100 both layout and tick drop it.
    // The pairs on either side of each limit catch an off-by-one.
    const Case cases[] = {{1000, 0, 1}, {1599, 0, 1}, {1600, 1, 1}, {3099, 1, 1}, {3100, 0, 0}};
    for (const Case& c : cases) {
        // tick erases expired entries, so every case works on its own copy and cannot affect the
        // next.
        DamagePopups copy = popups;
        EXPECT_EQ(layout(copy, c.now).size(), c.shown) << c.now;
        copy.tick(c.now);
        EXPECT_EQ(copy.popups().size(), c.kept_by_tick) << c.now;
    }

    // Without an anchor a text is hidden but still expires on time.
    DamagePopups lost;
    lost.push(damage(8, 5, 0xFFFFFF00u)); // the tick counter wraps during its life
    EXPECT_TRUE(layout(lost, 0xFFFFFF10u).empty());
    // The sum wraps to 1243, which is smaller than the start. Age therefore has to come from an
    // unsigned difference; comparing now with an end time directly would go wrong here.
    lost.tick(0xFFFFFF00u + 1499);
    EXPECT_EQ(lost.popups().size(), 1u);
    lost.tick(0xFFFFFF00u + 1500);
    EXPECT_TRUE(lost.popups().empty());
}

// The window grows with the hit count: it closes at start + 100 + 200 * hits, measured from the
// first hit. That gives 1300, 1500 and 1700 for one, two and three hits, and the limit itself
// still merges.
TEST(DamagePopups, MultiHitMergesWhileItsWindowIsOpen)
{
    DamagePopups popups;
    popups.push_multi_hit(1, 10, 1000, false);
    popups.push_multi_hit(1, 20, 1250, false); // window of one hit: until 1300
    ASSERT_EQ(popups.popups().size(), 1u);
    EXPECT_EQ(popups.popups()[0].total, 30);
    EXPECT_EQ(popups.popups()[0].hits, 2);
    EXPECT_EQ(popups.popups()[0].value, 20);
    popups.push_multi_hit(1, 5, 1500, false); // two hits: until 1500
    EXPECT_EQ(popups.popups()[0].hits, 3);
    popups.push_multi_hit(1, 5, 1701, false); // three hits: until 1700
    popups.push_multi_hit(2, 5, 1000, true);  // another entity
    // Three entries remain: the merged one, the hit at 1701 that came 1 ms too late, and the one
    // for entity 2, which never joins entity 1 although its time would fit.
    ASSERT_EQ(popups.popups().size(), 3u);
    EXPECT_EQ(popups.popups()[1].hits, 1);
    EXPECT_EQ(popups.popups()[2].own, 1);

    DamagePopups apart;
    apart.push_multi_hit(1, 10, 1000, false);
    // 1350 would fit a window of two hits, but only one has been counted so far, so the limit is
    // still 1300 and a second entry starts.
    apart.push_multi_hit(1, 20, 1350, false);
    EXPECT_EQ(apart.popups().size(), 2u);

    // One hit: never drawn, gone 800 ms after its start.
    DamagePopups single;
    // The anchor matters: without it the empty layout below would only prove that the position is
    // unknown, not that a single hit stays hidden.
    single.update_anchor(1, 100, 100);
    single.push_multi_hit(1, 10, 1000, false);
    EXPECT_TRUE(layout(single, 1100).empty());
    single.tick(1799);
    EXPECT_EQ(single.popups().size(), 1u);
    single.tick(1800);
    EXPECT_TRUE(single.popups().empty());
}

TEST(DamagePopups, MultiHitTotalPopsAndFades)
{
    DamagePopups popups;
    popups.update_anchor(1, 500, 400);
    popups.push_multi_hit(1, 10, 1000, false);
    // The fade clock t0 is the start plus 200 ms for each hit after the first, so it is 1200 here
    // and not the 1150 at which this hit arrived.
    popups.push_multi_hit(1, 15, 1150, false); // last hit at t0 = 1200
    auto texts = layout(popups, 1150);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "25");
    // 1.1 * 28 * 1.25 = 38.5 in the frame of the hit; 10 ms later the extra 1.25 is gone and the
    // size is 30.8.
    EXPECT_FLOAT_EQ(texts[0].size, 1.1f * BIG * 1.25f); // the frame of the new hit
    texts = layout(popups, 1160);
    EXPECT_FLOAT_EQ(texts[0].size, 1.1f * BIG);
    EXPECT_FLOAT_EQ(texts[0].pos.x + 1.1f * BIG * 0.5f, 500.0f); // two characters, centred
    // The centre sits 70 pixels above the anchor's y of 400.
    EXPECT_FLOAT_EQ(texts[0].pos.y + 1.1f * BIG * 0.5f, 330.0f);
    struct Case {
        uint32_t now;
        int alpha;
    };
    // Full strength lasts until t0 + 400, then falls linearly to zero at t0 + 800: at 1800 half of
    // the fade has passed, giving 127. At 2000 layout still returns the text, fully transparent,
    // and it is tick that removes it.
    const Case cases[] = {{1200, 255}, {1600, 255}, {1800, 127}, {2000, 0}};
    for (const Case& c : cases) {
        texts = layout(popups, c.now);
        ASSERT_EQ(texts.size(), 1u) << c.now;
        EXPECT_NEAR(alpha_of(texts[0].colour), c.alpha, 1) << c.now;
        EXPECT_NEAR(alpha_of(texts[0].outline), c.alpha, 1) << c.now;
    }
    popups.tick(1999);
    EXPECT_EQ(popups.popups().size(), 1u);
    popups.tick(2000);
    EXPECT_TRUE(popups.popups().empty());
}

// ---- damage texts ------------------------------------------------------------------------------

TEST(DamagePopups, JitterAndSpreadFanHitsOut)
{
    // Jitter depends only on the sum of start time and step, and 1000 + 2 equals 1001 + 1. Being
    // repeatable, it cannot make a text shake from frame to frame.
    EXPECT_EQ(damage_jitter(1000, 2), damage_jitter(1001, 1)); // same start + step
    // Both starting values lie outside the range of -8 to 8, so the first sample replaces them.
    // The loop must reach both ends exactly, which also shows that the range is inclusive.
    int lowest = 99;
    int highest = -99;
    for (uint32_t v = 0; v < 2000; ++v) {
        lowest = std::min(lowest, damage_jitter(v * 7919u, 0));
        highest = std::max(highest, damage_jitter(v * 7919u, 0));
    }
    EXPECT_EQ(lowest, -8);
    EXPECT_EQ(highest, 8);
    // Pairs of delay step and expected sideways distance. A negative step gets the same distance
    // as step 0.
    const float spreads[][2] = {{0, 260}, {1, 200}, {2, -200}, {3, 270}, {4, -270}, {5, 340}, {-1, 260}};
    for (const auto& s : spreads)
        EXPECT_FLOAT_EQ(damage_spread(static_cast<int32_t>(s[0])), s[1]) << s[0];
    EXPECT_NEAR(damage_arc(0.35f, false), 100.0f, 0.01f);
    EXPECT_NEAR(damage_arc(0.35f, true), 240.0f, 0.01f);
    EXPECT_NEAR(damage_arc(0.0f, false), 0.0f, 1e-6);
}

TEST(DamagePopups, DamageTextsFollowTheirArc)
{
    struct Case {
        uint8_t critical;
        uint8_t own;
        // Multiplies the spread; a magnitude below 0.01 is treated as 1, so an almost zero drift
        // does not leave the text rising straight up.
        float drift;
        int32_t delay;
        uint32_t since_visible; // ms after the text became visible
        int red, green, alpha;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, 0.0f,   0, 525,  255, 255, 255},  // white, at the top of its arc
        {0, 1, 0.005f, 0, 525,  255, 60, 255},   // own damage in red; a tiny drift counts as 1
        {1, 0, -1.0f,  2, 525,  255, 210, 255},  // critical, drifting left of a left-going step
        {0, 0, 1.0f,   1, 1125, 255, 255, 127},  // fading after half its life
    };
    // clang-format on
    for (const Case& c : cases) {
        DamagePopups popups;
        popups.update_anchor(3, 400, 300);
        DamagePopup p = damage(3, 1234, 5000, c.delay);
        p.critical = c.critical;
        p.own = c.own;
        p.drift = c.drift;
        popups.push(p);
        // For the critical case this is 5000 + 2 * 200 + 525 = 5925.
        const uint32_t now = 5000 + static_cast<uint32_t>(c.delay) * 200 + c.since_visible;
        const auto texts = layout(popups, now);
        ASSERT_EQ(texts.size(), 1u);
        const PopupText& t = texts[0];
        // Fraction of life used up: 525 ms gives 0.35, where the arc peaks, and 1125 ms gives
        // 0.75.
        const float l = static_cast<float>(c.since_visible) / 1500.0f;
        // The text starts at 1.5 times its font size and shrinks exponentially. At l = 0.35 the
        // factor is about 0.857, so a plain number is about 24 high and a critical one about 27.6.
        const float s = 1.5f * std::exp(-1.6f * l);
        const float size = BIG * s * (c.critical ? 1.15f : 1.0f);
        EXPECT_NEAR(t.size, size, 1e-3);
        const float drift = std::fabs(c.drift) < 0.01f ? 1.0f : c.drift;
        // For the critical case the sideways part is -1 * 0.35 * -200 = +70: two negative factors
        // carry the number to the right.
        const float centre =
            400.0f + static_cast<float>(damage_jitter(5000, c.delay)) + drift * l * damage_spread(c.delay);
        EXPECT_NEAR(t.pos.x + size, centre, 1e-2) << c.delay; // four characters
        // The position is the top edge, hence the half size. A plain hit at its peak is centred at
        // 300 - 20 - 100 = 180, a critical one at 40.
        EXPECT_NEAR(t.pos.y, 300.0f - 20.0f - damage_arc(l, c.critical) - size * 0.5f, 1e-2);
        EXPECT_EQ(red_of(t.colour), c.red);
        EXPECT_EQ(green_of(t.colour), c.green);
        EXPECT_NEAR(alpha_of(t.colour), c.alpha, 1);
        // The outline of a damage text keeps its alpha even in the fading case, unlike that of a
        // multi-hit total.
        EXPECT_EQ(alpha_of(t.outline), 230);
        EXPECT_FALSE(t.burst);
    }
}

TEST(DamagePopups, CriticalBurstBehindTheNumber)
{
    DamageSprites sprites;
    // An arbitrary texture name with a size of 40 by 20; the unequal sides would expose swapped
    // width and height.
    sprites.textures[DamageSprites::BURST] = {9, 40, 20}; // layout needs no GL
    DamagePopups popups;
    popups.update_anchor(3, 400, 300);
    DamagePopup p = damage(3, 99, 0);
    p.critical = 1;
    popups.push(p);
    auto texts = layout(popups, 0, &sprites);
    ASSERT_EQ(texts.size(), 1u);
    const PopupText& t = texts[0];
    ASSERT_TRUE(t.burst);
    // At life zero the scale is 1.5, so the burst measures 72 by 36. The extra 1.15 of a critical
    // number does not apply to it.
    EXPECT_FLOAT_EQ(t.burst_max.x - t.burst_min.x, 1.2f * 1.5f * 40.0f);
    EXPECT_FLOAT_EQ(t.burst_max.y - t.burst_min.y, 1.2f * 1.5f * 20.0f);
    EXPECT_FLOAT_EQ((t.burst_min.x + t.burst_max.x) * 0.5f, t.pos.x + t.size * 0.5f); // two characters
    // Vertically the burst is centred 2 pixels below the number's top edge, not on its middle.
    EXPECT_FLOAT_EQ((t.burst_min.y + t.burst_max.y) * 0.5f, t.pos.y + 2.0f);
    EXPECT_EQ(alpha_of(t.burst_tint), 220);
    EXPECT_EQ(red_of(t.burst_tint), 255);
    texts = layout(popups, 1125, &sprites);
    // At 0.75 of its life the burst has lost half of its alpha of 220, in step with the number.
    EXPECT_NEAR(alpha_of(texts[0].burst_tint), 110, 1);
    // With the slot cleared, a critical hit still yields its number, just without a burst.
    sprites.textures[DamageSprites::BURST] = {};
    EXPECT_FALSE(layout(popups, 0, &sprites)[0].burst);
}

TEST(DamagePopups, ExperienceAndHealsStayWhereTheyStarted)
{
    DamagePopups popups;
    popups.update_anchor(1, 100, 200);
    DamagePopup exp = damage(1, 150, 0);
    exp.exp = 1;
    exp.exp_kind = 2;
    exp.drift = 12.0f;
    popups.push(exp);
    DamagePopup heal = damage(1, 40, 0);
    heal.heal = 1;
    heal.heal_kind = 7;
    popups.push(heal);
    DamagePopup miss = damage(1, 0, 0);
    miss.miss = 1;
    popups.push(miss);

    // One layout runs before the anchor moves, so experience and heal have their starting place
    // settled; the later checks then show which kinds keep it.
    auto texts = layout(popups, 0);
    ASSERT_EQ(texts.size(), 3u);
    popups.update_anchor(1, 700, 500); // the entity walks away
    texts = layout(popups, 750);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "+150 Job");
    // Eight characters at size 19 are 76 wide, so the left edge is 100 + 12 - 38 = 74, still based
    // on the old anchor. For experience, drift is a plain pixel offset rather than a factor.
    EXPECT_FLOAT_EQ(texts[0].pos.x, 100.0f + 12.0f - 8.0f * SMALL * 0.5f * 0.5f);
    // Experience rises 60 pixels over its life; halfway that gives 200 - 30 - 30 = 140.
    EXPECT_FLOAT_EQ(texts[0].pos.y, 200.0f - 30.0f - 60.0f * 0.5f);
    EXPECT_EQ(green_of(texts[0].colour), 230);
    EXPECT_EQ(texts[1].text, "+40");
    EXPECT_FLOAT_EQ(texts[1].pos.x + 1.5f * SMALL * 0.5f, 100.0f);
    EXPECT_EQ(texts[1].colour, IM_COL32(100, 180, 255, 255));
    EXPECT_EQ(texts[2].text, "Miss");
    EXPECT_FLOAT_EQ(texts[2].pos.x + 2.0f * SMALL * 0.5f, 700.0f); // a miss follows its entity
    texts = layout(popups, 1275);                                  // l = 0.85: experience fades, heals do not
    EXPECT_NEAR(alpha_of(texts[0].colour), 127, 1);
    EXPECT_EQ(alpha_of(texts[1].colour), 255);
}

// A kill's base and job experience come in the same frame: the job text goes one line under
// the base text, wherever their offsets put them, and stays where a lone one would be
// otherwise.
TEST(DamagePopups, BaseAndJobExperienceOfOneKillDoNotCoverEachOther)
{
    // Covers offsets to the left, none and to the right, since both texts of a kill share the same
    // one here.
    for (const float drift : {-60.0f, 0.0f, 35.0f}) {
        DamagePopups popups;
        popups.update_anchor(1, 400, 300);
        for (uint8_t kind : {1, 2}) {
            DamagePopup exp = damage(1, 150, 500);
            exp.exp = 1;
            exp.exp_kind = kind;
            exp.drift = drift;
            popups.push(exp);
        }
        for (uint32_t now : {500u, 1250u}) {
            const auto texts = layout(popups, now);
            ASSERT_EQ(texts.size(), 2u);
            const float base_bottom = texts[0].pos.y + SMALL; // one font size high
            // Checked at the start and at half life, so the two texts must also stay apart while
            // they rise.
            EXPECT_GE(texts[1].pos.y, base_bottom) << "drift " << drift << " at " << now;
            EXPECT_FLOAT_EQ(texts[0].pos.y, 300.0f - 30.0f - 60.0f * (now - 500) / 1500.0f);
        }
    }
}

TEST(DamagePopups, DrawNeedsAListAndASmallFont)
{
    test_support::GuiHarness gui;
    DamagePopups popups;
    popups.update_anchor(1, 100, 100);
    popups.push(damage(1, 50, 0));
    // Starts at -1 so that the final check fails if the frame callback never runs.
    int vertices = -1;
    gui.frame([&] {
        ImDrawList* dl = ImGui::GetForegroundDrawList();
        popups.draw(nullptr, ImGui::GetFont(), ImGui::GetFont(), nullptr, 10);
        popups.draw(dl, ImGui::GetFont(), nullptr, nullptr, 10);
        // Neither a missing list nor a missing small font may add a vertex, even with a visible
        // popup waiting.
        EXPECT_EQ(dl->VtxBuffer.Size, 0);
        popups.draw(dl, nullptr, ImGui::GetFont(), nullptr, 10); // the big font falls back
        vertices = dl->VtxBuffer.Size;
    });
    EXPECT_GT(vertices, 0);
}

// ---- sprites -----------------------------------------------------------------------------------

TEST(DamageSprites, MissingOrBrokenSpritesAreLogged)
{
    LogCapture log;
    FakeArchive archive;
    DamageSprites sprites;
    EXPECT_FALSE(sprites.init(archive.reader()));
    EXPECT_TRUE(log.contains("DamageSprites: number sprite not found in ZOTH\n"));
    // Three bytes are enough to be found but not to be parsed, so the second message is expected
    // instead of the first. The same object is used again, so a failed init must not block a later
    // one.
    archive.files[NEW_NUMBER_PATH] = {'S', 'P', 1};
    EXPECT_FALSE(sprites.init(archive.reader()));
    EXPECT_TRUE(log.contains("DamageSprites: failed to parse number sprite\n"));
    EXPECT_FALSE(sprites.loaded);
}

TEST(DamageSprites, LoadsDigitsAndTheBurst)
{
    test_support::GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    LogCapture log;
    FakeArchive archive;
    // An empty entry counts as missing, which makes init go on to the second number path.
    archive.files[NUMBER_PATH] = {}; // present but empty: not found
    archive.files[NEW_NUMBER_PATH] = sprite_with_frames(3);
    archive.files[MSG_PATH] = sprite_with_frames(4);
    DamageSprites sprites;
    ASSERT_TRUE(sprites.init(archive.reader()));
    EXPECT_TRUE(log.contains("DamageSprites: loaded 3 digit frames\n"));
    EXPECT_NE(sprites.textures[2].gl, 0u);
    // Only three digit frames exist, so slots 0 to 2 are filled and slot 3 stays empty. Slot 10 is
    // filled all the same, so its image does not come from the digits.
    EXPECT_EQ(sprites.textures[3].gl, 0u);
    EXPECT_NE(sprites.textures[10].gl, 0u);
    EXPECT_EQ(sprites.textures[DamageSprites::BURST].width, 5); // the fourth frame
    EXPECT_EQ(sprites.textures[DamageSprites::BURST].height, 3);

    // Only the number sprite is essential: a broken msg sprite is logged and leaves the burst slot
    // empty, yet init still succeeds.
    archive.files[MSG_PATH] = {'b', 'a', 'd'};
    DamageSprites no_burst;
    ASSERT_TRUE(no_burst.init(archive.reader()));
    EXPECT_TRUE(log.contains("DamageSprites: failed to parse msg sprite\n"));
    EXPECT_EQ(no_burst.textures[DamageSprites::BURST].gl, 0u);
    // Both objects release their textures here, while the GL context declared at the top of the
    // test still exists.
    no_burst.shutdown();
    sprites.shutdown();
    EXPECT_FALSE(sprites.loaded);
    EXPECT_EQ(sprites.textures[0].gl, 0u);
}
