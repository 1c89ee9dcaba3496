// Monsters, NPCs and other sprite objects in the entity pass: the act frame their timers
// choose, its sound, and its layers drawn in colour, then once more for depth.

#include "app/world/entity_pass_internal.h"
#include "net/kesh_net.h"

namespace entity_pass_internal {

bool draw_sprite_object(PassContext& c, const Entity& e, const EntityFrame& ef, SpriteBounds& bounds)
{
    EntitySprite* sp = c.t.entity_sprites ? c.t.entity_sprites->fetch(e.job) : nullptr;
    if (!sp || !sp->loaded || sp->act.actions.empty())
        return false;
    const ActChoice ch = choose_object_act(sp->act, timers_of(e, c, ef.still_moving), ef.dir8);
    if (!ch.valid)
        return false;
    frame_sound(c, e, ef, sp->act, ch.action, ch.frame, sound_group_divisor(false, sp->act.actions.size()), true);
    const ActFrame& frame = sp->act.actions[ch.action].frames[ch.frame];
    const ActDrawParams p = params_of(ef);
    SpriteGroup group;
    sprite_phase(c, group, SpritePhase::Colour,
                 [&] { draw_act_frame_bounded(c.out, frame, sp->frames, 0.0f, 0.0f, p, bounds); });
    depth_phase(c, group, [&] {
        ActDrawParams white = p;
        white.r = white.g = white.b = 1.0f;
        ActQuad q;
        for (const ActLayer& layer : frame.layers) {
            if (!act_layer_quad(layer, sp->frames, 0.0f, 0.0f, white, true, q))
                continue;
            q.angle = 0.0f;
            emit_quad(c.out, q);
        }
    });
    add_group(c, group);
    return true;
}

} // namespace entity_pass_internal
