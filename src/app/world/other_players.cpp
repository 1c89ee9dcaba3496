// Other player characters in the entity pass: their looks resolved to sprite sheets when
// they change, and body, head, headgear and garment drawn in the order the facing asks for.

#include "app/world/entity_pass_internal.h"
#include "appearance/player_paths.h"
#include "appearance/sprite_names.h"
#include "appearance/weapon_paths.h"
#include "net/kesh_net.h"

#include <string>
#include <vector>

// Turns an entity's look fields into sprite sheets kept in a PlayerLookCache, and draws the player
// from them. Both draw_player and plain_player_body call resolve_player_looks first, so the
// loaders are asked again only when a compared look field differs. The body sheet decides the
// action and frame; head, headgear and garment follow that choice and hang from the body frame's
// first anchor. One SpriteGroup takes the colour pass, then the depth pass, with the same layers.
void resolve_player_looks(const PlayerLookSource& src, const Entity& e, PlayerLookCache& lc)
{
    // Without loaders there is nothing to look up, and nothing is remembered as looked up: the
    // looks are resolved once the loaders are bound.
    if (!src.body)
        return;
    // Palette contents count only while their flag is set. A new field that selects a sheet must
    // join both this comparison and the copies below, or a change to it would leave the old sheet
    // in place.
    const bool same = lc.resolved && lc.job == e.job && lc.sex == e.sex && lc.hair_style == e.hair_style &&
                      lc.hair_color == e.hair_color && lc.head_bottom == e.head_bottom && lc.head_top == e.head_top &&
                      lc.head_mid == e.head_mid && lc.robe == e.robe && lc.body_pal_set == e.body_pal_set &&
                      lc.hair_pal_set == e.hair_pal_set && (!e.body_pal_set || lc.body_pal == e.body_pal) &&
                      (!e.hair_pal_set || lc.hair_pal == e.hair_pal);
    if (same)
        return;
    // The full reset also forgets the plain body, which depends on job and sex and would otherwise
    // outlive a change of either.
    lc = PlayerLookCache{};
    lc.job = e.job;
    lc.sex = e.sex;
    lc.hair_style = e.hair_style;
    lc.hair_color = e.hair_color;
    lc.head_bottom = e.head_bottom;
    lc.head_top = e.head_top;
    lc.head_mid = e.head_mid;
    lc.robe = e.robe;
    lc.body_pal_set = e.body_pal_set;
    lc.hair_pal_set = e.hair_pal_set;
    lc.body_pal = e.body_pal;
    lc.hair_pal = e.hair_pal;
    // A null sheet from a loader is remembered like any other result, so a failed lookup is not
    // repeated on every call while the looks stay the same.
    lc.resolved = true;
    const uint16_t job = static_cast<uint16_t>(e.job);
    if (src.body)
        lc.body = src.body(player_body_path(job, e.sex), e.body_pal_set ? &e.body_pal : nullptr);
    if (src.head) {
        const std::string head = player_head_path(e.hair_style, e.sex);
        const std::string pal = e.hair_color ? hair_palette_path(e.hair_style, e.sex, e.hair_color) : std::string();
        lc.head = src.head(head, pal, e.hair_pal_set ? &e.hair_pal : nullptr, e.hair_style);
    }
    if (src.cached) {
        lc.bottom = src.cached(hat_path(e.head_bottom, e.sex));
        lc.top = src.cached(hat_path(e.head_top, e.sex));
        lc.mid = src.cached(hat_path(e.head_mid, e.sex));
        lc.garment = src.cached(robe_path(e.robe, e.job, e.sex));
    }
}

const CachedSprite* plain_player_body(const PlayerLookSource& src, const Entity& e, PlayerLookCache& lc)
{
    resolve_player_looks(src, e, lc);
    if (!lc.plain_body_resolved) {
        // Without a body palette the pass's own body is already the plain sheet.
        lc.plain_body = !e.body_pal_set ? lc.body
                        : src.cached    ? src.cached(player_body_path(static_cast<uint16_t>(e.job), e.sex))
                                        : nullptr;
        // A separate flag is needed because null is a valid remembered result.
        lc.plain_body_resolved = true;
    }
    return lc.plain_body;
}

namespace entity_pass_internal {

bool draw_player(PassContext& c, const Entity& e, const EntityFrame& ef, SpriteBounds& bounds)
{
    PlayerLookCache& lc = c.s.player_looks[e.id];
    resolve_player_looks(c.t.looks, e, lc);
    const CachedSprite* body = lc.body;
    // The body is required: without it nothing is drawn, even when the head sheet is loaded.
    if (!body || !body->loaded || body->act.actions.empty())
        return false;
    const ActTimers tm = timers_of(e, c, ef.still_moving);
    const ActChoice ch = choose_player_act(body->act, tm, ef.dir8, pc_attack_group(e.weapon, e.job, e.sex));
    if (!ch.valid)
        return false;
    frame_sound(c, e, ef, body->act, ch.action, ch.frame, 8, false);
    const ActFrame& bf = body->act.actions[ch.action].frames[ch.frame];
    float ax = 0, ay = 0;
    if (!bf.anchors.empty()) {
        ax = static_cast<float>(bf.anchors[0].x) * ef.scale;
        ay = static_cast<float>(bf.anchors[0].y) * ef.scale;
    }
    // A turned head applies only to a standing player.
    const uint8_t hd = e.moving ? 0 : e.head_dir;
    // Head.
    PickedFrame head;
    if (lc.head && lc.head->loaded && !lc.head->act.actions.empty()) {
        // A head sheet with fewer actions than the body falls back to action 0: body action 40 on
        // a 32-action head gives 0.
        const size_t ha = ch.action < lc.head->act.actions.size() ? ch.action : 0;
        const std::vector<ActFrame>& hf = lc.head->act.actions[ha].frames;
        if (!hf.empty()) {
            const size_t fi = player_head_frame(hf.size(), ch.frame, ef.still_moving, hd);
            head.frame = &hf[fi];
            head.textures = &lc.head->frames;
            head.x = ef.sx + ax;
            head.y = ef.sy + ay;
            // The two anchors are made to coincide. With sx 100, scale 2, body anchor x 4 and head
            // anchor x 1, the head lands at 100 + 8 - 2 = 106.
            if (!head.frame->anchors.empty()) {
                head.x -= static_cast<float>(head.frame->anchors[0].x) * ef.scale;
                head.y -= static_cast<float>(head.frame->anchors[0].y) * ef.scale;
            }
        }
    }
    const float bx = ef.sx + ax, by = ef.sy + ay;
    const PickedFrame bottom = pick_cached_frame(lc.bottom, ch.action, ch.frame, ef.still_moving, hd, ef.scale, bx, by);
    const PickedFrame top = pick_cached_frame(lc.top, ch.action, ch.frame, ef.still_moving, hd, ef.scale, bx, by);
    const PickedFrame mid = pick_cached_frame(lc.mid, ch.action, ch.frame, ef.still_moving, hd, ef.scale, bx, by);
    const PickedFrame garment =
        pick_cached_frame(lc.garment, ch.action, ch.frame, ef.still_moving, hd, ef.scale, bx, by);
    // For these three facings the garment goes down before the body; for the other directions it
    // is drawn last, over the headgear.
    const bool garment_first = ef.dir8 == 0 || ef.dir8 == 1 || ef.dir8 == 7;
    const ActDrawParams p = params_of(ef);
    auto draw_picked = [&](const PickedFrame& pf, SpriteBounds& bb) {
        // Picked positions include the entity's own, which is taken off again because the draw
        // call gets offsets from it, as the body's 0, 0 shows: 106 becomes 6.
        if (pf.frame)
            draw_act_frame_bounded(c.out, *pf.frame, *pf.textures, pf.x - ef.sx, pf.y - ef.sy, p, bb);
    };
    auto draw_all = [&](SpriteBounds& bb) {
        if (garment_first)
            draw_picked(garment, bb);
        draw_act_frame_bounded(c.out, bf, body->frames, 0.0f, 0.0f, p, bb);
        draw_picked(head, bb);
        draw_picked(mid, bb);
        draw_picked(top, bb);
        draw_picked(bottom, bb);
        if (!garment_first)
            draw_picked(garment, bb);
    };
    SpriteGroup group;
    sprite_phase(c, group, SpritePhase::Colour, [&] { draw_all(bounds); });
    // The depth pass repeats the same drawing, so its bounds are discarded and the caller's come
    // from the colour pass alone.
    SpriteBounds unused;
    depth_phase(c, group, [&] { draw_all(unused); });
    add_group(c, group);
    return true;
}

} // namespace entity_pass_internal
