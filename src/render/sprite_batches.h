#pragma once

// The order in which the quads of one sprite pass go out, so that quads sharing a texture
// share a draw while the picture stays what drawing them one by one, in their given order,
// makes.
//
// A pass draws groups (one entity, or one reflected layer) in a given order; each group
// draws its quads in up to three phases, in this order: colour without depth writes, colour
// with depth writes, depth only. Drawing them one by one, a later group is tested against
// the depth an earlier one wrote and blends over what it drew. Two groups whose screen
// rectangles do not meet cannot see each other, so they may go out in any order; groups
// that meet keep their order. The groups are therefore put on levels: a group goes one
// level above every earlier group it meets (or on the same level, when both are one quad
// of one colour phase with the same texture, which then share a draw in their order). Each
// level goes out phase by phase; within a phase the quads are sorted by texture, except
// that the quads of one group that meet keep their order in the colour phases.

#include "render/sprite_renderer.h"

#include <cstdint>
#include <vector>

enum class SpritePhase : uint8_t {
    Colour = 0,      // colour, depth tested, no depth writes
    ColourDepth = 1, // colour and depth writes
    Depth = 2,       // depth only (colour writes off)
};
inline constexpr int SPRITE_PHASES = 3;

// One group's quads: per phase a range of the pass's quad list.
struct SpriteGroup {
    uint32_t first[SPRITE_PHASES] = {0, 0, 0};
    uint32_t count[SPRITE_PHASES] = {0, 0, 0};
};

// A run of the ordered list drawn in one phase.
struct SpriteStep {
    SpritePhase phase = SpritePhase::Colour;
    uint32_t first = 0; // index into the ordered list
    uint32_t count = 0;
};

// Working memory of schedule_sprite_groups, kept between passes so a frame allocates nothing.
struct SpriteSchedule {
    std::vector<uint32_t> order;   // quad indices in submission order
    std::vector<SpriteStep> steps; // phases of the ordered list, in submission order
    // Working memory.
    struct GroupBox {
        float x0, y0, x1, y1;
        uint32_t level;
        uint8_t empty;
    };
    std::vector<GroupBox> boxes;
    std::vector<uint32_t> sublevel; // per quad
    std::vector<uint32_t> group_of; // per quad
    std::vector<uint32_t> scratch;
};

// Orders the quads of the groups (each quad belongs to at most one group; quads of no group
// are left out).
void schedule_sprite_groups(const std::vector<SpriteQuad>& quads, const std::vector<SpriteGroup>& groups,
                            SpriteSchedule& out);
