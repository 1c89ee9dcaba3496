/*
 * Eases an HP fraction over time and draws small HP, cast and SP bars. The three bars share one
 * helper, which takes its rectangles from bar_rects. Passing each returned y to the next call
 * stacks the bars. The only state kept between frames is the caller's tween.
 */
#include "ui/hp_bar.h"

#include <algorithm>
#include <cmath>

namespace {

void draw_bar(ImDrawList* dl, float centre_x, float top_y, float width, float height, float fraction, ImU32 fill)
{
    const BarRects r = bar_rects(centre_x, top_y, width, height, fraction);
    dl->AddRectFilled(r.outer_min, r.outer_max, IM_COL32(0, 0, 0, 230));
    dl->AddRectFilled(r.inner_min, r.inner_max, IM_COL32(0, 0, 0, 200));
    if (r.fill_width > 0.0f)
        dl->AddRectFilled(r.inner_min, ImVec2(r.inner_min.x + r.fill_width, r.inner_max.y), fill);
}

} // namespace

// From 1.0 towards 0.5 after 50 ms, k is 0.3 and the result 0.85.
float hp_bar_tween(HpBarTween& tween, int hp, int max_hp, uint32_t now)
{
    float target = 0.0f;
    // Without a usable maximum the target stays 0, which also avoids dividing by zero.
    if (max_hp >= 1)
        target = std::clamp(static_cast<float>(hp) / static_cast<float>(max_hp), 0.0f, 1.0f);
    float result = target;
    if (tween.last_ms != 0) {
        // The unsigned difference survives a wrap of the tick counter, and the cap stops a long
        // gap from overshooting.
        const float k = std::min(1.0f, 6.0f * static_cast<float>(now - tween.last_ms) / 1000.0f);
        result = tween.shown + k * (target - tween.shown);
    }
    tween.shown = result;
    tween.last_ms = now;
    return result;
}

BarRects bar_rects(float centre_x, float top_y, float width, float height, float fraction)
{
    BarRects r;
    const float left = centre_x - width * 0.5f;
    r.inner_min = ImVec2(left, top_y);
    r.inner_max = ImVec2(left + width, top_y + height);
    r.outer_min = ImVec2(left - 1.0f, top_y - 1.0f);
    r.outer_max = ImVec2(left + width + 1.0f, top_y + height + 1.0f);
    // NaN is tested first because std::clamp would let it through.
    const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    r.fill_width = f * width;
    return r;
}

// The bounds are strict, so exactly 0.5 is yellow and exactly 0.25 red; NaN fails both tests and
// is red.
ImU32 hp_bar_colour(float fraction)
{
    if (fraction > 0.5f)
        return IM_COL32(60, 200, 80, 235);
    if (fraction > 0.25f)
        return IM_COL32(220, 200, 60, 235);
    return IM_COL32(220, 60, 60, 235);
}

float hp_bar_draw(ImDrawList* dl, float centre_x, float top_y, int max_hp, float fraction, bool large)
{
    if (!dl || max_hp <= 0)
        return top_y;
    const float w = large ? 120.0f : 50.0f;
    const float h = large ? 10.0f : 6.0f;
    draw_bar(dl, centre_x, top_y, w, h, fraction, hp_bar_colour(fraction));
    if (large) {
        // The same inputs give the same rectangles, so the gold outline lands on the bar's frame.
        const BarRects r = bar_rects(centre_x, top_y, w, h, fraction);
        dl->AddRect(r.outer_min, r.outer_max, IM_COL32(255, 200, 90, 230), 0.0f, 0, 1.0f);
        return top_y + 12.0f;
    }
    // Height plus 2: one pixel for this frame's bottom and one for the top frame of a bar stacked
    // below.
    return top_y + 8.0f;
}

float cast_bar_draw(ImDrawList* dl, float centre_x, float top_y, float fraction)
{
    if (!dl)
        return top_y;
    draw_bar(dl, centre_x, top_y, 50.0f, 5.0f, fraction, IM_COL32(230, 170, 40, 235));
    return top_y + 7.0f;
}

float sp_bar_draw(ImDrawList* dl, float centre_x, float top_y, int max_sp, float fraction)
{
    if (!dl || max_sp < 1)
        return top_y;
    draw_bar(dl, centre_x, top_y, 50.0f, 4.0f, fraction, IM_COL32(80, 130, 230, 235));
    return top_y + 6.0f;
}
