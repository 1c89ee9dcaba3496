/*
 * Decides which drawn entity a screen point means. entity_hit_contains is the shared test;
 * pick_entity_hit ranks what passes it by class and then by anchor distance, and hover_pick turns
 * that choice into an id and a point. nearest_entity_hit knows no classes and takes the caller's
 * type filter and radius instead. The two searches return indices into the caller's vector, good
 * only while it is unchanged.
 */
#include "app/play/picking.h"

namespace {

// Picking class: monsters over other entities over ground items.
int pick_class(uint8_t object_type)
{
    if (object_type == 5)
        return 2;
    if (object_type == 2)
        return 0;
    return 1;
}

// Squared distances order like real ones and need no root, so a radius is squared before it is
// compared: 18 px becomes 324.
float dist2(const EntityHit& h, float mx, float my)
{
    const float dx = mx - h.anchor_x, dy = my - h.anchor_y;
    return dx * dx + dy * dy;
}

} // namespace

float pick_radius(uint8_t object_type, bool sticky_targeting)
{
    if (!sticky_targeting)
        return 18.0f;
    switch (object_type) {
    case 5:
        return 32.0f;
    case 2:
        return 48.0f;
    case 0:
        return 18.0f;
    default:
        return 28.0f;
    }
}

bool entity_hit_contains(const EntityHit& hit, float mx, float my, float radius)
{
    // The box counts even far from the anchor, as a tall sprite's head is from its feet.
    if (hit.has_box && mx >= hit.x0 && mx <= hit.x1 && my >= hit.y0 && my <= hit.y1)
        return true;
    return dist2(hit, mx, my) <= radius * radius;
}

int pick_entity_hit(const std::vector<EntityHit>& hits, float mx, float my, bool sticky_targeting)
{
    int chosen = -1;
    for (size_t i = 0; i < hits.size(); ++i) {
        const EntityHit& h = hits[i];
        if (!entity_hit_contains(h, mx, my, pick_radius(h.object_type, sticky_targeting)))
            continue;
        if (chosen < 0) {
            chosen = static_cast<int>(i);
            continue;
        }
        const EntityHit& c = hits[static_cast<size_t>(chosen)];
        const int hc = pick_class(h.object_type), cc = pick_class(c.object_type);
        // Of two monsters at 10 and 12 px the nearer wins (100 < 144); at equal distance the
        // earlier record stays.
        if (hc > cc || (hc == cc && dist2(h, mx, my) < dist2(c, mx, my)))
            chosen = static_cast<int>(i);
    }
    return chosen;
}

int nearest_entity_hit(const std::vector<EntityHit>& hits, float mx, float my, float radius,
                       bool (*accept)(uint8_t object_type))
{
    int best = -1;
    float best_d2 = 0;
    for (size_t i = 0; i < hits.size(); ++i) {
        const EntityHit& h = hits[i];
        if (!accept(h.object_type) || !entity_hit_contains(h, mx, my, radius))
            continue;
        const float d2 = dist2(h, mx, my);
        if (best < 0 || d2 < best_d2) {
            best = static_cast<int>(i);
            best_d2 = d2;
        }
    }
    return best;
}

HoverPick hover_pick(const std::vector<EntityHit>& hits, float mx, float my, bool sticky_targeting,
                     bool gui_wants_mouse)
{
    HoverPick p;
    if (gui_wants_mouse)
        return p;
    const int i = pick_entity_hit(hits, mx, my, sticky_targeting);
    if (i < 0)
        return p;
    const EntityHit& h = hits[static_cast<size_t>(i)];
    p.hover_entity_id = h.id;
    p.object_type = h.object_type;
    if (h.has_box) {
        p.hover_x = (h.x0 + h.x1) * 0.5f;
        p.hover_y = (h.y0 + h.y1) * 0.5f;
    } else {
        p.hover_x = h.anchor_x;
        p.hover_y = h.anchor_y;
    }
    return p;
}
