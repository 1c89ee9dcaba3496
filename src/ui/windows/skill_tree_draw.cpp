/*
 * Turns the state of a skill node into colours, a font size and a status text, and a curve into
 * moving dashes. The colour functions test in one shared order, tier lock first, then level, then
 * prerequisites, so box, name and level text agree about a node. For a curve the caller runs
 * sample_curve, passes the last cumulative length to dashes, and maps both ends of a dash back to
 * pixels with point_at_length. Nothing is kept between calls; the movement comes from the phase
 * and pulse passed in.
 */
#include "ui/windows/skill_tree_draw.h"

#include "ui/ui_style.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace skill_tree {

// The order matters: a learned skill stays Learned even when its prerequisites do not hold, and a
// locked tier hides every other state.
BoxState box_state(const Node& n, bool tier_locked)
{
    if (tier_locked)
        return BoxState::Locked;
    if (n.level >= n.max_level)
        return BoxState::Maxed;
    if (n.level > 0)
        return BoxState::Learned;
    if (n.prereqs_met)
        return BoxState::Learnable;
    return BoxState::Unavailable;
}

BoxColours box_colours(const Node& n, bool tier_locked, bool hovered, float pulse)
{
    BoxColours c;
    switch (box_state(n, tier_locked)) {
    case BoxState::Locked:
        c.border = IM_COL32(50, 50, 58, 70);
        c.fill = hovered ? IM_COL32(16, 16, 20, 180) : IM_COL32(10, 10, 14, 160);
        break;
    case BoxState::Maxed:
        c.border = IM_COL32(255, 178, 64, 220);
        c.fill = hovered ? IM_COL32(35, 40, 65, 240) : IM_COL32(25, 30, 50, 230);
        break;
    case BoxState::Learned:
        c.border = IM_COL32(255, 178, 64, 180);
        c.fill = hovered ? IM_COL32(35, 40, 65, 240) : IM_COL32(25, 30, 50, 230);
        break;
    case BoxState::Learnable: {
        // Alpha breathes from 140 to 220; a pulse of 0.5 gives 180. The clamp keeps a pulse
        // outside 0..1 from leaving that range.
        const int alpha = static_cast<int>(140.0f + 80.0f * std::clamp(pulse, 0.0f, 1.0f));
        c.border = IM_COL32(76, 220, 76, alpha);
        c.fill = hovered ? IM_COL32(25, 40, 30, 240) : IM_COL32(18, 30, 22, 220);
        break;
    }
    case BoxState::Unavailable:
        c.border = IM_COL32(80, 80, 90, 80);
        c.fill = hovered ? IM_COL32(25, 25, 30, 200) : IM_COL32(14, 14, 18, 180);
        break;
    }
    c.thickness = (n.level <= 0 && !tier_locked && n.prereqs_met) ? 2.0f : 1.0f;
    return c;
}

// Text width is taken to grow in step with the font size, so one division finds the fitting size:
// a name 100 px wide at size 13 gets 13 * 79 / 100 * 0.999, about 10.26.
float name_font_size(const ImFont* font, float size, const char* name)
{
    const float width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, name).x;
    return width <= NAME_ROOM ? size : size * NAME_ROOM / width * 0.999f; // the rounding on the safe side
}

ImU32 name_colour(const Node& n, bool tier_locked)
{
    if (tier_locked)
        return IM_COL32(80, 80, 88, 120);
    if (n.level > 0)
        return IM_COL32(255, 230, 180, 255);
    if (n.prereqs_met)
        return IM_COL32(180, 230, 180, 230);
    return IM_COL32(130, 130, 140, 150);
}

ImU32 level_colour(const Node& n, bool tier_locked)
{
    if (tier_locked)
        return IM_COL32(60, 60, 68, 100);
    if (n.level >= n.max_level)
        return IM_COL32(255, 178, 64, 240);
    if (n.level > 0)
        return IM_COL32(255, 178, 64, 200);
    if (n.prereqs_met)
        return IM_COL32(120, 200, 120, 180);
    return IM_COL32(100, 100, 110, 120);
}

ImU32 icon_veil(const Node& n, bool tier_locked)
{
    if (tier_locked)
        return IM_COL32(0, 0, 0, 160);
    if (n.level <= 0 && !n.prereqs_met)
        return IM_COL32(0, 0, 0, 120);
    return 0;
}

void sample_curve(const ImVec2& p0, const ImVec2& p1, const ImVec2& p2, const ImVec2& p3, ImVec2 points[CURVE_SAMPLES],
                  float lengths[CURVE_SAMPLES])
{
    for (int k = 0; k < CURVE_SAMPLES; ++k) {
        const float t = static_cast<float>(k) / 32.0f;
        const float u = 1.0f - t;
        const float b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        points[k] =
            ImVec2(b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y);
        if (k == 0) {
            lengths[0] = 0.0f;
        } else {
            const float dx = points[k].x - points[k - 1].x, dy = points[k].y - points[k - 1].y;
            lengths[k] = lengths[k - 1] + std::sqrt(dx * dx + dy * dy);
        }
    }
}

// Walks to the first sample at or beyond s and interpolates linearly inside that segment. With
// lengths 0, 10, 20 and s = 15, the second segment is used at t = 0.5.
ImVec2 point_at_length(const float lengths[CURVE_SAMPLES], const ImVec2 points[CURVE_SAMPLES], float s)
{
    for (int i = 1; i < CURVE_SAMPLES; ++i) {
        if (lengths[i] < s)
            continue;
        const float d = lengths[i] - lengths[i - 1];
        // Samples that coincide give a segment of almost no length; t stays 0 there instead of
        // dividing by nearly zero.
        const float t = d > 0.001f ? (s - lengths[i - 1]) / d : 0.0f;
        return ImVec2(points[i - 1].x + t * (points[i].x - points[i - 1].x),
                      points[i - 1].y + t * (points[i].y - points[i - 1].y));
    }
    return points[CURVE_SAMPLES - 1];
}

std::vector<std::pair<float, float>> dashes(float total, float phase)
{
    std::vector<std::pair<float, float>> out;
    // Written as a negation so that NaN is refused too; an infinite total would keep the loop
    // below from ending.
    if (!(total >= 1.0f) || !std::isfinite(total))
        return out;
    // Starting up to one period early lets a dash slide in from the edge: total 20 at phase 0.5
    // gives (0, 1) and (7, 15), at phase 0 it gives (0, 8) and (14, 20). Phase 1 gives the same
    // dashes as phase 0, so the cycle repeats without a jump.
    for (float s = -14.0f * phase; s < total; s += 14.0f) {
        const float a = std::max(s, 0.0f), b = std::min(total, s + 8.0f);
        if (a < b)
            out.emplace_back(a, b);
    }
    return out;
}

bool link_satisfied(const Node& parent, const Node& child)
{
    if (child.row)
        for (const SkillTreePrereq& p : child.row->prereqs)
            if (p.prereq_skill == parent.id)
                return parent.level >= p.prereq_level;
    return true;
}

StatusLine status_line(const Node& n, const TierStat& tier, const char* previous_tier_name)
{
    char text[128];
    if (tier.locked) {
        std::snprintf(text, sizeof text, "Locked \xE2\x80\x94 need %d pts in %s", tier.required,
                      previous_tier_name ? previous_tier_name : "");
        return {text, ui_style::COL_RED};
    }
    if (n.level <= 0)
        return n.prereqs_met ? StatusLine{"Available to learn", ui_style::COL_GREEN}
                             : StatusLine{"Prerequisites not met", ui_style::COL_RED};
    if (n.level >= n.max_level)
        return {"Maxed", ui_style::COL_GOLD};
    return {"Learned \xE2\x80\x94 can upgrade further", ui_style::COL_GREEN};
}

} // namespace skill_tree
