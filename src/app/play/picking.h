#pragma once

// Pickable entities of a frame and the one rule that picks among them. The entity pass
// fills one EntityHit per pickable entity it draws; the hover pick (once per frame, by the
// entity pass) and the click pick of walking read them.

#include <cstddef>
#include <cstdint>
#include <vector>

// One pickable entity on screen.
struct EntityHit {
    uint32_t id = 0;                     // entity id
    float anchor_x = 0.0f;               // the entity's screen point (its feet), pixels
    float anchor_y = 0.0f;               //
    float x0 = 0.0f;                     // screen rectangle of its drawn sprite, x0 <= x1, y0 <= y1
    float y0 = 0.0f;                     //
    float x1 = 0.0f;                     //
    float y1 = 0.0f;                     //
    uint8_t has_box = 0;                 // the rectangle is valid
    uint8_t object_type = 0;             // object type as the network client keeps it (5 monster, 2 ground item)
    float world[3] = {0.0f, 0.0f, 0.0f}; // foot point in the world (ground items); 0 otherwise
};

// Pick radius around the anchor: 18 px; with sticky targeting 32 for a monster, 48 for a
// ground item, 18 for a player (type 0) and 28 for any other type.
float pick_radius(uint8_t object_type, bool sticky_targeting);

// Whether (mx, my) hits the record: inside its box (when it has one) or within `radius` of
// its anchor. Every pick (click, hold to move, targeting, hover) tests records this way.
bool entity_hit_contains(const EntityHit& hit, float mx, float my, float radius);

// The record picked at (mx, my), or -1: the first hit is taken; a monster replaces any
// non-monster; an entity that is neither monster nor item replaces an item; within one
// class a hit replaces the chosen one only when its anchor is strictly nearer.
int pick_entity_hit(const std::vector<EntityHit>& hits, float mx, float my, bool sticky_targeting);

// The record whose anchor lies nearest (mx, my) among those whose object type `accept`
// takes and that the point hits with `radius` (strictly nearer wins; the earlier on a
// tie), or -1. Hold to move looks for monsters, skill targeting for anything but items.
int nearest_entity_hit(const std::vector<EntityHit>& hits, float mx, float my, float radius,
                       bool (*accept)(uint8_t object_type));

// The entity under the mouse, chosen once per frame from the previous frame's records.
struct HoverPick {
    uint32_t hover_entity_id = 0; // 0: none
    float hover_x = 0.0f;         // centre of its box, or its anchor when it has none
    float hover_y = 0.0f;
    uint8_t object_type = 0; // the record's object type
};

// The hover pick: nothing while the GUI wants the mouse or without records.
HoverPick hover_pick(const std::vector<EntityHit>& hits, float mx, float my, bool sticky_targeting,
                     bool gui_wants_mouse);
