/*
 * Turns the layers of act frames into screen quads and picks the frame a layered sprite shows.
 * Both frame-drawing functions pass each layer through act_layer_quad, which places, scales and
 * tints it or rejects it, and hand accepted quads to emit_quad. The pick functions come before
 * drawing: they settle action, frame and draw point, so that the caller can draw the result with
 * offset 0. Nothing is kept between calls; the running top and the bounds belong to the caller.
 */
#include "app/world/act_draw.h"

#include "appearance/hat_sprite.h"
#include "appearance/player_sprites.h"
#include "render/sprite_renderer.h"

#include <algorithm>
#include <numbers>

// ---- quads -------------------------------------------------------------------------------

void SpriteBounds::merge(float x, float y, float w, float h)
{
    // The first rectangle must replace the zeros, or the box would stretch to the screen origin.
    // Merging (100, 50, 20, 10) and then (90, 55, 20, 10) gives x 90..120 and y 50..65.
    if (!valid) {
        valid = 1;
        x0 = x;
        y0 = y;
        x1 = x + w;
        y1 = y + h;
        return;
    }
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x + w);
    y1 = std::max(y1, y + h);
}

void emit_quad(const SpriteOut& out, const ActQuad& q)
{
    // Recording precedes the renderer test, so a target without a renderer still gets its quads.
    if (out.record)
        out.record->push_back(q);
    if (!out.renderer)
        return;
    SpriteQuad made;
    if (q.angle != 0.0f) {
        // The rotated call takes centre and half sizes: x 10 and w 20, mirrored, become centre 20
        // and half width -10.
        const float half_w = q.mirror ? -q.w * 0.5f : q.w * 0.5f;
        made = out.renderer->make_rotated_quad(q.texture, q.x + q.w * 0.5f, q.y + q.h * 0.5f, half_w, q.h * 0.5f,
                                               q.angle, q.r, q.g, q.b, q.a, q.depth, q.fog_dist);
    } else {
        made = out.renderer->make_quad(q.texture, q.x, q.y, q.w, q.h, q.mirror, q.r, q.g, q.b, q.a, q.depth, q.fog_dist,
                                       q.flip_v);
    }
    if (out.queue)
        out.queue->push_back(made);
    else
        out.renderer->draw_quads(&made, 1);
}

bool act_layer_quad(const ActLayer& layer, const std::vector<SpriteTex>& textures, float offset_x, float offset_y,
                    const ActDrawParams& p, bool with_entity_alpha, ActQuad& out)
{
    // The frame index comes from a file: checked here, whatever the loader did.
    if (layer.sprite_index < 0 || static_cast<size_t>(layer.sprite_index) >= textures.size())
        return false;
    const SpriteTex& tex = textures[static_cast<size_t>(layer.sprite_index)];
    if (tex.texture == 0)
        return false;
    const float w = static_cast<float>(tex.width) * layer.scale_x * p.scale;
    const float h = static_cast<float>(tex.height) * layer.scale_y * p.scale;
    out.texture = tex.texture;
    out.w = w;
    out.h = h;
    // The layer's position is its centre, so half the size comes off to reach the corner. With
    // base 400, no offset, layer x 10, scale 2 and w 60, x is 400 + 20 - 30 = 390.
    out.x = p.base_x + offset_x + static_cast<float>(layer.x) * p.scale - w * 0.5f;
    out.y = p.base_y + offset_y + static_cast<float>(layer.y) * p.scale - h * 0.5f;
    out.mirror = layer.mirror;
    // Degrees become radians with the sign turned: 90 gives -pi/2. An angle of 0 selects the
    // axis-aligned branch of emit_quad.
    out.angle = layer.angle != 0 ? -static_cast<float>(layer.angle) * std::numbers::pi_v<float> / 180.0f : 0.0f;
    out.r = p.r * layer.r;
    out.g = p.g * layer.g;
    out.b = p.b * layer.b;
    out.a = with_entity_alpha ? p.alpha * layer.a : layer.a;
    out.depth = p.depth;
    out.fog_dist = p.fog_dist;
    return true;
}

void draw_act_frame(const SpriteOut& out, const ActFrame& frame, const std::vector<SpriteTex>& textures, float offset_x,
                    float offset_y, const ActDrawParams& p, float* running_top)
{
    // Reused for all layers: act_layer_quad overwrites every field except flip_v, which stays
    // false.
    ActQuad q;
    for (const ActLayer& layer : frame.layers) {
        if (!act_layer_quad(layer, textures, offset_x, offset_y, p, false, q))
            continue;
        if (running_top)
            *running_top = std::min(*running_top, q.y);
        emit_quad(out, q);
    }
}

void draw_act_frame_bounded(const SpriteOut& out, const ActFrame& frame, const std::vector<SpriteTex>& textures,
                            float offset_x, float offset_y, const ActDrawParams& p, SpriteBounds& bounds)
{
    ActQuad q;
    for (const ActLayer& layer : frame.layers) {
        if (!act_layer_quad(layer, textures, offset_x, offset_y, p, true, q))
            continue;
        bounds.merge(q.x, q.y, q.w, q.h);
        emit_quad(out, q);
    }
}

// ---- frame choice of layered sprites -----------------------------------------------------

size_t head_follow_frame(size_t count, size_t body_frame, bool animate, uint8_t head_dir)
{
    if (count == 0)
        return 0;
    if (animate)
        return body_frame % count;
    const size_t k = count >= 3 ? count / 3 : 1;
    // With 9 frames and head_dir 2 this is 3 × 2 = 6; with 2 frames it is held at the last one, 1.
    return std::min(k * head_dir, count - 1);
}

size_t player_head_frame(size_t count, size_t body_frame, bool still_moving, uint8_t head_dir)
{
    if (count == 0)
        return 0;
    if (still_moving)
        return body_frame % count;
    const size_t m = count > 2 ? count / 3 : 1;
    const size_t f = m * head_dir;
    // Falls back to frame 0 where head_follow_frame stops at the last: 2 frames and head_dir 2
    // give 0 here, 1 there.
    return f >= count ? 0 : f;
}

namespace {

PickedFrame pick_in(const Action& act, const std::vector<SpriteTex>& textures, size_t action, size_t body_frame,
                    bool animate, uint8_t head_dir, float scale, float base_x, float base_y)
{
    PickedFrame pick;
    // The action must be in range; both callers see to that after ruling out an empty action list.
    const std::vector<ActFrame>& frames = act.actions[action].frames;
    if (frames.empty())
        return pick;
    pick.action = action;
    pick.frame_index = head_follow_frame(frames.size(), body_frame, animate, head_dir);
    pick.frame = &frames[pick.frame_index];
    pick.textures = &textures;
    pick.x = base_x;
    pick.y = base_y;
    // Moves the draw point so that the anchor lands on the base: base 400, anchor x 5 and scale 2
    // give 390.
    if (!pick.frame->anchors.empty()) {
        pick.x -= static_cast<float>(pick.frame->anchors[0].x) * scale;
        pick.y -= static_cast<float>(pick.frame->anchors[0].y) * scale;
    }
    return pick;
}

} // namespace

PickedFrame pick_hat_frame(const HatSprite& hat, size_t body_action, size_t body_frame, bool animate, uint8_t head_dir,
                           float scale, float base_x, float base_y)
{
    if (!hat.loaded || hat.frames.empty() || hat.act.actions.empty())
        return {};
    return pick_in(hat.act, hat.frames, body_action % hat.act.actions.size(), body_frame, animate, head_dir, scale,
                   base_x, base_y);
}

PickedFrame pick_cached_frame(const CachedSprite* sprite, size_t body_action, size_t body_frame, bool still_moving,
                              uint8_t head_dir, float scale, float base_x, float base_y)
{
    if (!sprite || !sprite->loaded || sprite->act.actions.empty())
        return {};
    // Unlike pick_hat_frame this does not wrap: with 8 actions, body action 10 gives 0 here and 2
    // there.
    const size_t action = body_action < sprite->act.actions.size() ? body_action : 0;
    return pick_in(sprite->act, sprite->frames, action, body_frame, still_moving, head_dir, scale, base_x, base_y);
}
