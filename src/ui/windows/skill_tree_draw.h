#pragma once

// Drawing rules of the skill window's Tree tab: the five box states and their colours,
// the animated dependency curves (dashes along a sampled cubic curve) and the tooltip's
// status line. Plain functions; the tab's ImGui code calls them every frame.

#include "ui/windows/skill_tree_layout.h"

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace skill_tree {

// Samples of a curve: 33 points at t = k / 32 and their cumulative arc lengths.
constexpr int CURVE_SAMPLES = 33;

enum class BoxState { Locked, Maxed, Learned, Learnable, Unavailable };

// The first state that matches: locked tier, maxed, learned, prerequisites met, the rest.
BoxState box_state(const Node& n, bool tier_locked);

struct BoxColours {
    ImU32 border = 0;
    ImU32 fill = 0;
    float thickness = 1.0f;
};

// Border, fill (hovered or not) and border thickness of a box; pulse is 0..1.
BoxColours box_colours(const Node& n, bool tier_locked, bool hovered, float pulse);

// Colours of the name and of the "Lv" line of a box.
ImU32 name_colour(const Node& n, bool tier_locked);
ImU32 level_colour(const Node& n, bool tier_locked);

// The room a box leaves its name: from the text's start (28 px in) to 3 px before its right edge.
constexpr float NAME_ROOM = NODE_W - 28.0f - 3.0f;
// The size the name is drawn at in the font: the font's size, or smaller so that the whole
// name fits the room on its line.
float name_font_size(const ImFont* font, float size, const char* name);

// The dark veil over the icon; 0 for none.
ImU32 icon_veil(const Node& n, bool tier_locked);

// Samples the cubic Bezier p0..p3 at t = k / 32 into points and cumulative lengths.
void sample_curve(const ImVec2& p0, const ImVec2& p1, const ImVec2& p2, const ImVec2& p3, ImVec2 points[CURVE_SAMPLES],
                  float lengths[CURVE_SAMPLES]);

// The point at arc length s along a sampled curve (the last point beyond its end).
ImVec2 point_at_length(const float lengths[CURVE_SAMPLES], const ImVec2 points[CURVE_SAMPLES], float s);

// The dashes of a curve of the given length at animation phase 0..1: 8 pixels of arc
// length with 6-pixel gaps, moving 14 pixels over each period. Pairs (from, to).
std::vector<std::pair<float, float>> dashes(float total, float phase);

// Whether the parent meets the level the child's row asks of it (its first slot naming
// the parent).
bool link_satisfied(const Node& parent, const Node& child);

// The tooltip's status line and its colour.
struct StatusLine {
    std::string text;
    ImVec4 colour;
};
StatusLine status_line(const Node& n, const TierStat& tier, const char* previous_tier_name);

} // namespace skill_tree
