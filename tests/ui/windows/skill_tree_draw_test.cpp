// The skill tree's drawing rules: box states and colours, the curve sampling and its
// dashes, whether a dependency is met, and the tooltip's status line.
#include "ui/ui_style.h"
#include "ui/windows/skill_tree_draw.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace skill_tree;

// The id is fixed at 7 and row is left unset, so a test that follows dependency links has to set
// them itself, as the link test below does.
Node node(int level, int max, bool prereqs_met)
{
    Node n;
    n.id = 7;
    n.level = level;
    n.max_level = max;
    n.prereqs_met = prereqs_met;
    return n;
}

TEST(SkillTreeDraw, BoxStatesColoursAndBorderThickness)
{
    // A locked tier is decided first, before the level is looked at: a node at 5 of 5 still comes
    // out Locked. Hovering changes the fill alone; the two unavailable rows share border and
    // thickness and differ only in fill.
    struct Case {
        const char* what;
        Node n;
        bool locked, hovered;
        BoxState state;
        ImU32 border, fill;
        float thickness;
    };
    // clang-format off
    const Case cases[] = {
        {"locked tier wins over everything",  node(5, 5, true),  true,  false, BoxState::Locked,      IM_COL32(50, 50, 58, 70),    IM_COL32(10, 10, 14, 160), 1},
        {"locked, hovered",                    node(0, 5, true),  true,  true,  BoxState::Locked,      IM_COL32(50, 50, 58, 70),    IM_COL32(16, 16, 20, 180), 1},
        {"maxed",                              node(5, 5, true),  false, false, BoxState::Maxed,       IM_COL32(255, 178, 64, 220), IM_COL32(25, 30, 50, 230), 1},
        {"learned, hovered",                   node(2, 5, true),  false, true,  BoxState::Learned,     IM_COL32(255, 178, 64, 180), IM_COL32(35, 40, 65, 240), 1},
        {"learnable at pulse 0.5: alpha 180",  node(0, 5, true),  false, false, BoxState::Learnable,   IM_COL32(76, 220, 76, 180),  IM_COL32(18, 30, 22, 220), 2},
        {"unavailable",                        node(0, 5, false), false, false, BoxState::Unavailable, IM_COL32(80, 80, 90, 80),    IM_COL32(14, 14, 18, 180), 1},
        {"unavailable, hovered",               node(0, 5, false), false, true,  BoxState::Unavailable, IM_COL32(80, 80, 90, 80),    IM_COL32(25, 25, 30, 200), 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(box_state(c.n, c.locked), c.state) << c.what;
        const BoxColours got = box_colours(c.n, c.locked, c.hovered, 0.5f);
        EXPECT_EQ(got.border, c.border) << c.what;
        EXPECT_EQ(got.fill, c.fill) << c.what;
        EXPECT_EQ(got.thickness, c.thickness) << c.what;
    }
    // The pulse drives the alpha of the learnable border: 180 at 0.5 in the table above, 220 at
    // 1.0, with the same green.
    EXPECT_EQ(box_colours(node(0, 5, true), false, false, 1.0f).border, IM_COL32(76, 220, 76, 220));
    // The veil follows the same order: a locked tier darkens even a maxed icon with alpha 160,
    // unmet prerequisites give 120, and a learnable skill gets 0, a fully transparent colour.
    EXPECT_EQ(icon_veil(node(5, 5, true), true), IM_COL32(0, 0, 0, 160));
    EXPECT_EQ(icon_veil(node(0, 5, false), false), IM_COL32(0, 0, 0, 120));
    EXPECT_EQ(icon_veil(node(0, 5, true), false), 0u);
}

TEST(SkillTreeDraw, CurveSamplesAndPointAtLength)
{
    // Boxes in one column: the S-curve is a straight vertical line of length 100.
    ImVec2 pts[CURVE_SAMPLES];
    float len[CURVE_SAMPLES];
    // len holds the running length up to each sample, so it starts at 0 and ends at the curve's
    // total length.
    sample_curve(ImVec2(10, 0), ImVec2(10, 50), ImVec2(10, 50), ImVec2(10, 100), pts, len);
    EXPECT_FLOAT_EQ(len[0], 0.0f);
    EXPECT_NEAR(len[CURVE_SAMPLES - 1], 100.0f, 1e-3f);
    for (const ImVec2& p : pts)
        EXPECT_FLOAT_EQ(p.x, 10.0f);
    // The line starts at y = 0 and runs straight down, so the length travelled and the y reached
    // are the same number.
    EXPECT_NEAR(point_at_length(len, pts, 37.5f).y, 37.5f, 1e-3f);
    EXPECT_FLOAT_EQ(point_at_length(len, pts, 0.0f).y, 0.0f);
    EXPECT_FLOAT_EQ(point_at_length(len, pts, 500.0f).y, 100.0f) << "past the end: the last point";

    // A sideways curve is longer than the straight line between its ends.
    sample_curve(ImVec2(0, 0), ImVec2(0, 50), ImVec2(120, 50), ImVec2(120, 100), pts, len);
    // The straight distance between the ends is about 156.2.
    EXPECT_GT(len[CURVE_SAMPLES - 1], std::hypot(120.0f, 100.0f));
    // Index 16 is tied to the number of samples: if CURVE_SAMPLES changes, the middle moves and
    // this index must follow.
    EXPECT_NEAR(pts[16].x, 60.0f, 1e-3f) << "the middle sample lies half way across";
}

TEST(SkillTreeDraw, DashesAreEightPixelsWithSixPixelGapsAndMoveWithThePhase)
{
    using Dash = std::pair<float, float>;
    // Dashes start every 14 pixels (8 drawn, 6 left out). The third would run from 28 to 36 and is
    // cut at the curve's end, 30.
    EXPECT_EQ(dashes(30.0f, 0.0f), (std::vector<Dash>{{0, 8}, {14, 22}, {28, 30}}));
    // Half a period later the pattern has moved 7 pixels towards the prerequisite end.
    EXPECT_EQ(dashes(30.0f, 0.5f), (std::vector<Dash>{{0, 1}, {7, 15}, {21, 29}}));
    EXPECT_TRUE(dashes(0.5f, 0.0f).empty()) << "a curve shorter than a pixel is skipped";
    // NaN compares false with every number, so a plain "length < 1" test would let it through; the
    // length check has to reject it as well.
    EXPECT_TRUE(dashes(std::nanf(""), 0.0f).empty());
}

TEST(SkillTreeDraw, LinkSatisfiedByTheFirstSlotNamingTheParent)
{
    SkillTreeEntry row;
    row.prereqs[0] = {3, 1};
    row.prereqs[1] = {5, 4};
    row.prereqs[2] = {5, 1}; // a later slot for the same skill does not count
    Node child = node(0, 10, false);
    child.row = &row;
    Node parent = node(3, 10, true);
    parent.id = 5;
    // Level 3 is below the 4 asked by slot 1 but above the 1 asked by slot 2, so this would be
    // true if any matching slot were enough.
    EXPECT_FALSE(link_satisfied(parent, child));
    parent.level = 4;
    // The child's own prereqs_met is still false here: the link looks at this one parent's level,
    // not at the child's overall state.
    EXPECT_TRUE(link_satisfied(parent, child));
}

TEST(SkillTreeDraw, TooltipStatusLine)
{
    TierStat open;
    TierStat locked;
    locked.locked = true;
    locked.required = 40;
    struct Case {
        Node n;
        const TierStat* tier;
        const char* text;
        ImVec4 colour;
    };
    // In the strings, the space after \x94 ends the hex escape. Without it the "ca" of "can" would
    // be read as more hex digits.
    const Case cases[] = {
        {node(3, 10, true), &locked, "Locked \xE2\x80\x94 need 40 pts in Swordsman", ui_style::COL_RED},
        {node(0, 10, true), &open, "Available to learn", ui_style::COL_GREEN},
        {node(0, 10, false), &open, "Prerequisites not met", ui_style::COL_RED},
        {node(10, 10, true), &open, "Maxed", ui_style::COL_GOLD},
        {node(4, 10, true), &open, "Learned \xE2\x80\x94 can upgrade further", ui_style::COL_GREEN},
    };
    for (const Case& c : cases) {
        const StatusLine got = status_line(c.n, *c.tier, "Swordsman");
        EXPECT_EQ(got.text, c.text);
        // Only red and green are compared; a change in blue or alpha would pass unnoticed.
        EXPECT_EQ(got.colour.x, c.colour.x) << c.text;
        EXPECT_EQ(got.colour.y, c.colour.y) << c.text;
    }
}

} // namespace
