/*
 * Turns the quad list of one sprite pass into a submission order and the runs to draw from it. A
 * first sweep over the groups builds each group's enclosing box, ranks its overlapping colour
 * quads, and derives the group's level from the boxes of earlier groups. A counting sort then
 * gathers the groups by level, and a last sweep writes quad indices level by level and phase by
 * phase. Everything is stored in the caller's SpriteSchedule, whose vectors are refilled on each
 * call.
 */
#include "render/sprite_batches.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr uint32_t NO_GROUP = std::numeric_limits<uint32_t>::max();

// Texture name in the upper bits, filter in the lowest, so texture 5 drawn linear gives 11 and
// drawn nearest gives 10; equal keys can share a draw.
uint64_t key_of(const SpriteQuad& q) { return static_cast<uint64_t>(q.texture) << 1 | (q.linear ? 1u : 0u); }

struct Box {
    float x0, y0, x1, y1;
};

// The quad's screen rectangle, one pixel wider on every side (a pixel on a shared edge
// belongs to one of two quads only by the rasteriser's rule); a quad whose corners are not
// finite meets everything.
Box box_of(const SpriteQuad& q)
{
    for (const auto& c : q.corner)
        if (!std::isfinite(c[0]) || !std::isfinite(c[1])) {
            const float inf = std::numeric_limits<float>::infinity();
            return {-inf, -inf, inf, inf};
        }
    float x0, y0, x1, y1;
    q.bounds(x0, y0, x1, y1);
    return {x0 - 1.0f, y0 - 1.0f, x1 + 1.0f, y1 + 1.0f};
}

// Strict comparisons: boxes that merely touch do not meet. With the one pixel margin of box_of,
// quads ending at x 10 and starting at x 11 meet (10 < 11), while a start at x 12 does not (11 <
// 11 is false).
bool meet(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// One quad of the colour phase alone: such groups with the same texture may share a level.
bool single_colour_quad(const SpriteGroup& g) { return g.count[0] == 1 && g.count[1] == 0 && g.count[2] == 0; }

} // namespace

void schedule_sprite_groups(const std::vector<SpriteQuad>& quads, const std::vector<SpriteGroup>& groups,
                            SpriteSchedule& out)
{
    out.order.clear();
    out.steps.clear();
    const size_t n = groups.size();
    out.boxes.resize(n);
    out.sublevel.assign(quads.size(), 0);
    out.group_of.assign(quads.size(), NO_GROUP);
    uint32_t top_level = 0;
    for (size_t g = 0; g < n; ++g) {
        const SpriteGroup& group = groups[g];
        SpriteSchedule::GroupBox& gb = out.boxes[g];
        // Starts at level 0 and marked empty, so the first quad sets the box instead of being
        // merged with the zeros.
        gb = {0, 0, 0, 0, 0, 1};
        for (int phase = 0; phase < SPRITE_PHASES; ++phase) {
            const uint32_t first = group.first[phase];
            // A range running past the quad list is cut at its end, here and again when the order
            // is written.
            const uint32_t end = std::min<uint32_t>(first + group.count[phase], static_cast<uint32_t>(quads.size()));
            for (uint32_t i = first; i < end; ++i) {
                out.group_of[i] = static_cast<uint32_t>(g);
                const Box b = box_of(quads[i]);
                if (gb.empty) {
                    gb.x0 = b.x0, gb.y0 = b.y0, gb.x1 = b.x1, gb.y1 = b.y1;
                    gb.empty = 0;
                } else {
                    gb.x0 = std::min(gb.x0, b.x0), gb.y0 = std::min(gb.y0, b.y0);
                    gb.x1 = std::max(gb.x1, b.x1), gb.y1 = std::max(gb.y1, b.y1);
                }
                // In the colour phases the group's own quads that meet keep their order
                // across textures; the depth phase is order-free.
                if (phase == static_cast<int>(SpritePhase::Depth))
                    continue;
                // The quad goes one rank above any earlier quad of this phase it meets with
                // another key, or on the same rank if the key is equal. Overlapping textures 1, 2,
                // 1 get ranks 0, 1, 2, so the third is not merged with the first.
                uint32_t sub = 0;
                for (uint32_t j = first; j < i; ++j)
                    if (meet(box_of(quads[j]), b))
                        sub = std::max(sub, out.sublevel[j] + (key_of(quads[j]) != key_of(quads[i]) ? 1u : 0u));
                out.sublevel[i] = sub;
            }
        }
        if (gb.empty)
            continue;
        const Box mine{gb.x0, gb.y0, gb.x1, gb.y1};
        const bool single = single_colour_quad(group);
        uint32_t level = 0;
        for (size_t h = 0; h < g; ++h) {
            const SpriteSchedule::GroupBox& other = out.boxes[h];
            if (other.empty || !meet(mine, Box{other.x0, other.y0, other.x1, other.y1}))
                continue;
            // Both groups are non-empty here and hold one colour quad, so first[0] is a valid
            // index into quads.
            const bool shared = single && single_colour_quad(groups[h]) &&
                                key_of(quads[groups[h].first[0]]) == key_of(quads[group.first[0]]);
            level = std::max(level, other.level + (shared ? 0u : 1u));
        }
        gb.level = level;
        top_level = std::max(top_level, level);
    }

    // The groups of each level, in their order.
    std::vector<uint32_t>& by_level = out.scratch;
    by_level.clear();
    // Two entries more than top_level, so that starts[level + 1] exists for the highest level too.
    // Groups on levels 0, 1, 0 give counts {0, 2, 1}, then offsets {0, 2, 3} and by_level {0, 2,
    // 1}.
    std::vector<uint32_t> starts(top_level + 2, 0);
    for (size_t g = 0; g < n; ++g)
        if (!out.boxes[g].empty)
            ++starts[out.boxes[g].level + 1];
    for (uint32_t l = 1; l < starts.size(); ++l)
        starts[l] += starts[l - 1];
    by_level.resize(starts.back());
    {
        // A separate copy is advanced while filling, because starts is still needed below as the
        // range of each level.
        std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
        for (size_t g = 0; g < n; ++g)
            if (!out.boxes[g].empty)
                by_level[fill[out.boxes[g].level]++] = static_cast<uint32_t>(g);
    }

    for (uint32_t level = 0; level <= top_level; ++level) {
        for (int phase = 0; phase < SPRITE_PHASES; ++phase) {
            const size_t begin = out.order.size();
            for (uint32_t k = starts[level]; k < starts[level + 1]; ++k) {
                const SpriteGroup& group = groups[by_level[k]];
                const uint32_t first = group.first[phase];
                const uint32_t end =
                    std::min<uint32_t>(first + group.count[phase], static_cast<uint32_t>(quads.size()));
                for (uint32_t i = first; i < end; ++i)
                    out.order.push_back(i);
            }
            if (out.order.size() == begin)
                continue;
            const bool depth_only = phase == static_cast<int>(SpritePhase::Depth);
            // Sorts just the part added for this level and phase. Stability keeps equal keys in
            // group order, which groups sharing a level rely on. Ranks of different groups can be
            // compared because groups on one level either do not meet or are single quads of rank
            // 0 with one key.
            std::stable_sort(out.order.begin() + static_cast<std::ptrdiff_t>(begin), out.order.end(),
                             [&](uint32_t a, uint32_t b) {
                                 if (!depth_only && out.sublevel[a] != out.sublevel[b])
                                     return out.sublevel[a] < out.sublevel[b];
                                 return key_of(quads[a]) < key_of(quads[b]);
                             });
            SpriteStep step;
            step.phase = static_cast<SpritePhase>(phase);
            step.first = static_cast<uint32_t>(begin);
            step.count = static_cast<uint32_t>(out.order.size() - begin);
            out.steps.push_back(step);
        }
    }
}
