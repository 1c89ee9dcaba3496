/*
 * Keeps lists of live world effects (portals, casting circles, skill flashes, auras, spirit balls)
 * and draws them with additive blending over the finished scene. The spawn, update, despawn and
 * prune calls just edit these lists; render does the rest, building GL objects and textures when
 * they are first needed. A start of 0 means "not drawn yet": the first frame that meets the effect
 * stamps it with the current tick, and its age runs from there. Portals, circles and flashes are
 * worked out afresh from that age and queued as cylinders for instanced draws, while auras carry
 * state that advances in 16 ms steps. GL names of 0 double as "not made yet", so init, shutdown
 * and render need the same current GL context.
 */
#include "render/effects.h"

#include "render/ticks.h"
#include "resources/texture.h"
#include "services/log.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <string>

// ---- Tables -------------------------------------------------------------------------

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float DEG = PI / 180.0f;

const char* const RING_PATH = "data\\texture\\effect\\ring_blue.tga";
const char* const SPARKLE_PATH = "data\\texture\\effect\\pikapika2.bmp";
const char* const GLOW_PATH = "data\\texture\\effect\\whitelight.tga";

// clang-format off
const CastLayer LAYERS_0[] = {{1, 5, 4, 0.8f, 2, false}};
// The fifth value picks what grows over the first second, 1 for the height and 2 for the top
// radius, and the last one says whether the layer turns.
const CastLayer LAYERS_1[] = {{1, 1, 6.6f, 0.2f, 1, true}, {1, 1.3f, 0.22f, 0.2f, 1, true}, {1, 4, 0.66f, 0.6f, 2, true}};
const CastLayer LAYERS_2[] = {{1, 1, 6.6f, 0.5f, 1, true}, {1.1f, 1.2f, 0.66f, 1.0f, 1, true}, {1, 4, 0.66f, 1.0f, 2, true}};
const CastLayer LAYERS_3[] = {{1, 1, 6.6f, 0.3f, 1, true}, {1, 1.3f, 0.44f, 0.7f, 1, true}, {1, 4, 0.66f, 0.7f, 2, true}};
const CastLayer LAYERS_4[] = {{1, 1, 6.6f, 0.3f, 1, true}, {1, 1.3f, 0.44f, 0.6f, 1, true}, {1, 4, 0.66f, 0.6f, 2, true}};
const CastLayer LAYERS_5[] = {{1, 1, 6.6f, 0.3f, 1, true}, {1, 1.3f, 0.44f, 0.7f, 1, true}, {1, 4, 0.66f, 0.7f, 2, true}};
const CastLayer LAYERS_6[] = {{1, 5, 0.88f, 0.8f, 2, true}};
const CastLayer LAYERS_7[] = {{1, 1, 6.6f, 0.3f, 1, true}, {1, 1.3f, 0.44f, 0.5f, 1, true}, {1, 4, 0.66f, 0.5f, 2, true}};
const CastLayer LAYERS_8[] = {{1, 1, 6.6f, 0.2f, 1, true}, {1, 1.3f, 0.44f, 0.5f, 1, true}, {1, 4, 0.66f, 0.5f, 2, true}};
const CastLayer LAYERS_9[] = {{1, 1, 6.6f, 0.3f, 1, true}, {1, 1.3f, 0.44f, 0.5f, 1, true}, {1, 4, 0.66f, 0.5f, 2, true}};
const CastLayer LAYERS_DEFAULT[] = {{1, 4, 0.88f, 0.6f, 2, true}};

// Each row is a colour, its layers and their number. The number must match the layer array's
// length, because render_cast_circles_ reads that many entries. The row at index 10 serves every
// element above 9.
const CastStyle CAST_STYLES[11] = {
    {1.0f, 0.9f, 0.3f, LAYERS_0, 1},
    {0.5f, 0.5f, 1.0f, LAYERS_1, 3},
    {1.0f, 1.0f, 1.0f, LAYERS_2, 3},
    {1.0f, 0.4f, 0.4f, LAYERS_3, 3},
    {0.6f, 1.0f, 0.6f, LAYERS_4, 3},
    {0.8f, 0.8f, 0.8f, LAYERS_5, 3},
    {1.0f, 1.0f, 1.0f, LAYERS_6, 1},
    {0.4f, 0.1f, 0.6f, LAYERS_7, 3},
    {0.7f, 0.7f, 1.0f, LAYERS_8, 3},
    {0.5f, 0.1f, 0.4f, LAYERS_9, 3},
    {1.0f, 1.0f, 1.0f, LAYERS_DEFAULT, 1},
};

// Particle j of a group: which angles drive its x and z drift, and their signs.
const int kAnchorPa[4] = {0, 4, 8, 12};
// With the table above, the particles use the angle pairs 0/2, 4/6, 8/10 and 12/14. The odd angles
// drive no particle, but tick_aura_ still advances them and spends random draws on them, so
// leaving them out would change the sequence for the rest.
const int kAnchorPb[4] = {2, 6, 10, 14};
// Read together with the next table, the signs differ for each particle: (1, 1), (-1, -1), (1, -1)
// and (-1, 1).
const float kAnchorKx[4] = {1, -1, 1, -1};
const float kAnchorKz[4] = {1, -1, -1, 1};
// clang-format on

uint32_t xorshift(uint32_t k)
{
    // A state of 0 stays 0 for good, so callers have to start from a nonzero value.
    k ^= k << 13;
    k ^= k >> 17;
    k ^= k << 5;
    return k;
}

// One draw of an aura's generator, in [0, 1].
float aura_draw(uint32_t& rng)
{
    // Advances the caller's state in place. The low 16 bits are divided by 65535, not 65536, so
    // both ends can come up: 0xFFFF gives exactly 1.
    rng = xorshift(rng);
    return static_cast<float>(rng & 0xFFFF) / 65535.0f;
}

} // namespace

// ---- Pure geometry and animation -----------------------------------------------------

PortalRing portal_ring(uint32_t phase, int j)
{
    PortalRing ring;
    // The four rings share one 4000 ms cycle, each a quarter behind the one before. For j from 0
    // to 3 the value is never below -3000, so a single added 4000 brings it back into range. Phase
    // 500 with j = 1 gives -500, then 3500, so t = 0.875.
    int32_t v = static_cast<int32_t>(phase % 4000) - 1000 * j;
    if (v < 0)
        v += 4000;
    const float t = static_cast<float>(v) / 4000.0f;
    ring.t = t;
    // Climbs to 1 at half the cycle and falls back to 0. At t = 0.875 it is 0.25, which makes the
    // ring 0.275 high.
    const float h = t < 0.5f ? 2 * t : 2 * (1 - t);
    ring.height = 1.1f * h;
    // The three pieces meet at 0.4, since 1.6 x 0.25 = 0.4. Alpha is 0 at both ends of the cycle,
    // which hides the jump of the radii from nothing back to full size.
    ring.alpha = t < 0.25f ? 1.6f * t : t <= 0.75f ? 0.4f : 1.6f * (1 - t);
    // Two shells 0.1 apart shrink together towards the centre. At t = 0.875 the first one has a
    // bottom radius of 0.25 and a top radius of 0.4125.
    ring.bottom[0] = 2.0f * (1 - t);
    ring.top[0] = 3.3f * (1 - t);
    ring.bottom[1] = 1.9f * (1 - t);
    ring.top[1] = 3.2f * (1 - t);
    return ring;
}

// The reference points into the constant table, so it stays valid for the whole run.
const CastStyle& cast_circle_style(unsigned element) { return CAST_STYLES[element <= 9 ? element : 10]; }

// Works from the layer and its age alone, so the same age gives the same picture however many
// frames were drawn before. The default layer at 125 ms has its top radius at 4 x 0.125 = 0.5, its
// alpha at 0.6 x 0.5 = 0.3 and its height unchanged at 0.88.
CastLayerDraw cast_circle_layer(const CastLayer& layer, float age_ms)
{
    CastLayerDraw d{layer.bottom, layer.top, layer.height, layer.alpha, 0};
    const float grow = std::min(1.0f, age_ms / 1000.0f);
    // A layer with grow 2 starts as a cone that closes towards the top, as its top radius begins
    // at 0, and opens outwards once that radius passes the bottom one. With a top of 4 and a
    // bottom of 1 this happens at 250 ms.
    if (layer.grow == 1)
        d.height *= grow;
    else if (layer.grow == 2)
        d.top *= grow;
    // The fade-in takes a quarter of the time the growth does, so a layer reaches its full alpha
    // while it is still growing.
    if (age_ms < 250)
        d.alpha *= age_ms / 250.0f;
    // Half a turn every 4000 ms, so a full turn takes 8 seconds. The angle is not wrapped, because
    // the shader just takes its sine and cosine.
    if (layer.rotates)
        d.rotation = age_ms * PI / 4000.0f;
    return d;
}

// Takes the flash's life from 0 to 1. Alpha rises to 0.6 at 0.15 and then falls to 0 at the end:
// 0.075 gives 0.3 on the way up, and 0.575 gives 0.6 x 0.425 / 0.85 = 0.3 on the way down.
float skill_flash_alpha(float l) { return l < 0.15f ? 0.6f * l / 0.15f : 0.6f * (1 - l) / 0.85f; }

void skill_flash_rays(uint32_t start, float l, float top[12], float rotation[12])
{
    // The multiplier is odd, so a nonzero start never gives 0 here. A start of 0 would leave the
    // generator stuck at 0 and put all the rays on top of each other.
    uint32_t k = start * 2654435761u;
    for (int i = 0; i < 12; ++i) {
        k = xorshift(k);
        // Length and angle come from the same draw, through different remainders. A remainder of
        // 50 at l = 0.5 gives 3.5 x 0.5 = 1.75.
        top[i] = (static_cast<float>(k % 100) / 100.0f + 3.0f) * l;
        rotation[i] = static_cast<float>(k % 3600) / 3600.0f * 2.0f * PI;
    }
}

void Effects::init_aura_state_(AuraInstance& a, uint32_t id)
{
    // The flag makes a second call harmless to an aura that is already running.
    if (a.initialised)
        return;
    // Seeding from the id gives an aura the same sequence each time it is spawned under that id.
    // One id cancels the constant to 0, which the generator can't leave, hence the replacement by
    // 1.
    a.rng = id ^ 0xDEADBEEFu;
    if (a.rng == 0)
        a.rng = 1;
    // The three bands start 90 degrees apart. From the first to the last, the peak goes 15, 13,
    // 11, the radius 2.34, 2.46, 2.58, the lean 55, 50, 45 degrees and the spin 3, 4, 5 degrees a
    // step.
    for (int i = 0; i < 3; ++i) {
        AuraBand& b = a.bands[i];
        const auto fi = static_cast<float>(i);
        b = AuraBand{};
        b.angle = 90.0f * fi;
        b.peak = 15.0f - 2.0f * fi;
        b.radius = (3.9f + 0.2f * fi) * 0.6f;
        b.lean = (55.0f - 5.0f * fi) * DEG;
        b.spin = fi + 3.0f;
    }
    // Both sparkle quads begin at their reference size and change in opposite directions, one
    // growing while the other shrinks.
    a.breath[0] = AuraBreath{0, 115, 115, 115, 115, 1};
    a.breath[1] = AuraBreath{0, 130, 130, 130, 130, -1};
    // A particle's middle value has two uses. From 0 up it is a wait that counts down, and below 0
    // its size is the distance the particle has risen. The random start of up to 99, at 0.15 a
    // step, spreads the first sparks over 660 steps, or about 10.5 seconds.
    for (AuraGroup& g : a.groups) {
        for (auto& p : g.particles) {
            p[0] = 0;
            p[2] = 0;
        }
        for (auto& p : g.particles)
            p[1] = aura_draw(a.rng) * 99.0f;
        // Angles and targets are drawn in turn. The order of the draws is part of the result,
        // since the aura has one generator for everything.
        for (int k = 0; k < 16; ++k) {
            g.angles[k] = aura_draw(a.rng) * 360.0f;
            g.targets[k] = aura_draw(a.rng) * 360.0f;
        }
    }
    a.initialised = 1;
}

void Effects::tick_aura_(AuraInstance& a)
{
    // One fixed step of 16 ms. The amounts below are per step and not scaled by frame time, so
    // render_auras_ has to call this as often as aura_steps says.
    for (AuraBand& b : a.bands) {
        b.steps += 1;
        b.angle = std::fmod(b.angle + b.spin, 360.0f);
        for (int k = 0; k <= 20; ++k) {
            if (b.settled[k])
                continue;
            // The 21 columns follow half a sine wave: column 10 reaches the band's full peak and
            // the height falls away towards both ends.
            const float target = b.peak * std::sin(9.0f * static_cast<float>(k) * DEG);
            // During the first 90 steps, about 1.4 seconds, the column rises with the sine of the
            // step number taken as degrees. The clamp keeps it between 0 and its target.
            if (b.steps <= 90)
                b.heights[k] = std::max(0.0f, std::min(target, std::sin(b.steps * DEG) * target));
            else
                b.heights[k] = std::max(0.0f, std::min(target, b.heights[k]));
            // A column stops changing once it has 99% of its target. The sine of 82 degrees is
            // 0.9903, so this happens on step 82 and the column then keeps that height. The band
            // goes on spinning, as its angle is advanced outside this loop.
            if (b.heights[k] >= 0.99f * target)
                b.settled[k] = 1;
        }
    }
    for (AuraBreath& q : a.breath) {
        q.sweep += 3;
        if (q.sweep >= 360)
            q.sweep -= 360;
        const int whole = static_cast<int>(q.sweep);
        // The sweep moves by 3 and wraps at 360, so it lands on 180 exactly. The lower bound
        // leaves out the wrapped value 0, so the direction flips once in 120 steps and not twice.
        if (whole >= 1 && whole % 180 == 0) {
            const int32_t old = q.direction;
            q.direction = -q.direction;
            // If a growing spell ends with the size still below the reference, or a shrinking one
            // with it still above, both sizes are put back on the reference. The x size alone
            // decides for both.
            if ((old > 0 && q.size_x < q.ref_x) || (old < 0 && q.size_x > q.ref_x)) {
                q.size_x = q.ref_x;
                q.size_z = q.ref_z;
            }
        }
        const float delta =
            std::fabs((std::sin(q.sweep) + 1.0f) * 1.5f + 12.0f) * 0.05f * static_cast<float>(q.direction) / 50.0f;
        q.size_x += delta;
        q.size_z += delta;
    }
    for (AuraGroup& g : a.groups) {
        for (int k = 0; k < 16; ++k) {
            // The signed shorter way round from angle to target. Adding 540 keeps the argument of
            // fmod positive, and taking 180 off afterwards centres the result on 0. From 350 to 10
            // it gives 200 - 180 = 20, and from 10 to 350 it gives 160 - 180 = -20.
            const float d = std::fmod(g.targets[k] - g.angles[k] + 540.0f, 360.0f) - 180.0f;
            const float step = aura_draw(a.rng) + 2.0f;
            // An angle within one step of its target, 2 to 3 degrees, lands on it exactly and gets
            // a new one. Without this it would swing back and forth around the target.
            if (step >= std::fabs(d)) {
                g.angles[k] = g.targets[k];
                g.targets[k] = aura_draw(a.rng) * 360.0f;
            } else if (d > 0) {
                g.angles[k] = std::fmod(g.angles[k] + step + 360.0f, 360.0f);
            } else {
                // The added 360 keeps the value positive before it is wrapped: 1 - 2.5 becomes
                // 358.5.
                g.angles[k] = std::fmod(g.angles[k] - step + 360.0f, 360.0f);
            }
        }
        for (int j = 0; j < 4; ++j) {
            float* p = g.particles[j];
            // Still waiting: the particle counts down on the spot and does not drift sideways.
            if (p[1] >= 0) {
                p[1] -= 0.15f;
                continue;
            }
            // Sideways drift is at most 0.15 a step on each axis. As the angles wander from step
            // to step, the path bends instead of running straight.
            p[0] += kAnchorKx[j] * 0.15f * std::sin(g.angles[kAnchorPa[j]] * DEG);
            p[1] -= 0.15f;
            p[2] += kAnchorKz[j] * 0.15f * std::sin(g.angles[kAnchorPb[j]] * DEG);
            // The climb from 0 to -30 lasts about 200 steps, or 3.2 seconds. The particle then
            // returns to the centre with a new wait, and with new angles and targets for its own
            // pair, so its next climb takes another path.
            if (p[1] < -30.0f) {
                p[0] = 0;
                p[2] = 0;
                p[1] = aura_draw(a.rng) * 99.0f;
                g.angles[kAnchorPa[j]] = aura_draw(a.rng) * 360.0f;
                g.targets[kAnchorPa[j]] = aura_draw(a.rng) * 360.0f;
                g.angles[kAnchorPb[j]] = aura_draw(a.rng) * 360.0f;
                g.targets[kAnchorPb[j]] = aura_draw(a.rng) * 360.0f;
            }
        }
    }
}

int Effects::aura_steps(uint32_t& clock, uint32_t now)
{
    // A clock of 0 means it has not started: the first call just sets it and asks for no steps.
    if (clock == 0) {
        clock = now;
        return 0;
    }
    int steps = 0;
    // The clock moves by whole steps and not to now, so the remainder counts towards the next
    // frame. With 40 ms passed it takes two steps and leaves 8 ms. After a long frame it returns
    // as many steps as are needed to catch up.
    while (ticks_between(clock, now) > 15) {
        clock += 16;
        ++steps;
    }
    return steps;
}

// Takes a particle's middle value and gives alpha on a scale of 0 to 255. It holds at 250 down to
// -20, is 100 at -25 and reaches 0 near -28.3, so a spark has vanished before tick_aura_ sends it
// back at -30.
float Effects::spark_alpha(float y) { return std::min(250.0f, (y + 20.0f) * 30.0f + 250.0f); }

// ---- Programs -----------------------------------------------------------------------

namespace {

// One open cylinder per instance: its place, radii, height, turn and colour come with the
// instance, so every cylinder of a kind goes out in one draw.
const char* const CYLINDER_VS = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec3 a_center; // per instance: the cylinder's foot
layout(location = 3) in vec4 a_shape;  // per instance: bottom radius, top radius, height, rotation
layout(location = 4) in vec4 a_color;  // per instance
uniform mat4 u_view;
uniform mat4 u_proj;
uniform vec2 u_uv_scroll;
out vec2 v_uv;
flat out vec4 v_color;
void main() {
    bool top = a_pos.z == 1.0;
    float radius = top ? a_shape.y : a_shape.x;
    float rise = top ? a_shape.z : 0.0;
    float c = cos(a_shape.w);
    float s = sin(a_shape.w);
    float rx = a_pos.x * c - a_pos.y * s;
    float ry = a_pos.x * s + a_pos.y * c;
    vec3 p = vec3(a_center.x + rx * radius, a_center.y + rise, a_center.z + ry * radius);
    gl_Position = u_proj * u_view * vec4(p, 1.0);
    v_uv = a_uv + u_uv_scroll;
    v_color = a_color;
}
)";

// Nearly transparent and nearly black texels are dropped, so a picture on a black background needs
// no alpha of its own. The colour is flat because it is the same for the whole instance.
const char* const CYLINDER_FS = R"(#version 330 core
in vec2 v_uv;
flat in vec4 v_color;
uniform sampler2D u_tex;
out vec4 frag;
void main() {
    vec4 t = texture(u_tex, v_uv);
    if (t.a < 0.01) discard;
    if (t.r < 0.01 && t.g < 0.01 && t.b < 0.01) discard;
    frag = t * v_color;
}
)";

// The band program's.
const char* const TEXTURED_FS = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_tex;
uniform vec4 u_color;
out vec4 frag;
void main() {
    vec4 t = texture(u_tex, v_uv);
    if (t.a < 0.01) discard;
    if (t.r < 0.01 && t.g < 0.01 && t.b < 0.01) discard;
    frag = t * u_color;
}
)";

// One glow disc per instance (its centre and colour come with the instance).
const char* const DISC_VS = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec3 a_center; // per instance
layout(location = 2) in vec4 a_color;  // per instance
uniform mat4 u_view;
uniform mat4 u_proj;
uniform float u_radius;
out vec2 v_pos;
flat out vec4 v_color;
void main() {
    vec3 p = vec3(a_center.x + a_pos.x * u_radius, a_center.y + 0.02, a_center.z + a_pos.y * u_radius);
    gl_Position = u_proj * u_view * vec4(p, 1.0);
    v_pos = a_pos;
    v_color = a_color;
}
)";

// The corners of the square outside the unit circle are dropped. Inside, the alpha falls off as
// the square of 1 - d², from full at the centre to 0.5625 of it halfway out and 0 at the rim, so
// no edge shows.
const char* const DISC_FS = R"(#version 330 core
in vec2 v_pos;
flat in vec4 v_color;
out vec4 frag;
void main() {
    float d = length(v_pos);
    if (d > 1.0) discard;
    float k = 1.0 - d * d;
    frag = vec4(v_color.rgb, v_color.a * k * k);
}
)";

// Positions arrive in world space, already turned and leaned by render_auras_, so there is no
// model matrix.
const char* const BAND_VS = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec2 a_uv;
uniform mat4 u_view;
uniform mat4 u_proj;
out vec2 v_uv;
void main() {
    gl_Position = u_proj * u_view * vec4(a_pos, 1.0);
    v_uv = a_uv;
}
)";

// The first two rows of the view matrix's rotation are the camera's right and up directions in
// world space, which turns each quad to face the viewer. Corners run from -1 to 1, so a quad is
// twice u_size wide. This relies on a view matrix without scaling.
const char* const BILLBOARD_VS = R"(#version 330 core
layout(location = 0) in vec3 a_center;
layout(location = 1) in vec2 a_corner;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in float a_alpha;
uniform mat4 u_view;
uniform mat4 u_proj;
uniform float u_size;
out vec2 v_uv;
out float v_alpha;
void main() {
    vec3 right = vec3(u_view[0][0], u_view[1][0], u_view[2][0]);
    vec3 up = vec3(u_view[0][1], u_view[1][1], u_view[2][1]);
    vec3 p = a_center + right * a_corner.x * u_size + up * a_corner.y * u_size;
    gl_Position = u_proj * u_view * vec4(p, 1.0);
    v_uv = a_uv;
    v_alpha = a_alpha;
}
)";

// The final alpha is the product of the texel's, the vertex's and the uniform's. A texel is
// dropped only when it is both dark and transparent.
const char* const BILLBOARD_FS = R"(#version 330 core
in vec2 v_uv;
in float v_alpha;
uniform sampler2D u_tex;
uniform vec4 u_color;
out vec4 frag;
void main() {
    vec4 t = texture(u_tex, v_uv);
    float lum = max(t.r, max(t.g, t.b));
    if (lum < 0.02 && t.a < 0.02) discard;
    frag = vec4(t.rgb * u_color.rgb, t.a * v_alpha * u_color.a);
}
)";

// Two triangles per quad. The corners and the texture coordinates below run in the same order and
// are read with one index, so they have to change together.
const float BB_CORNERS[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {1, 1}, {-1, 1}, {-1, -1}};
const float BB_UVS[6][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}};

// Uploads decoded pixels as RGBA8, linear filtering, no mipmaps. RGBA rows always meet
// the default unpack alignment of 4, which is left as it is.
uint32_t upload_plain(const ImageData& image, GLint wrap_s, GLint wrap_t)
{
    // The caller owns the returned name. The upload leaves no texture bound on the active unit, so
    // a draw has to bind its own texture after any loading.
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap_s);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap_t);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// Reads and decodes path; an empty image when it is missing (why = nullptr) or
// undecodable (why = the decoder's reason).
ImageData read_image(const AssetReader& reader, const char* path, std::string& why, bool& found)
{
    ImageData image;
    std::optional<std::vector<uint8_t>> bytes = reader(path);
    // An entry that exists but holds no bytes counts as missing too.
    found = bytes && !bytes->empty();
    if (!found)
        return image;
    // The decoder's exceptions end here, so a damaged picture costs one texture and does not break
    // off the frame with the GL state half changed.
    try {
        image = load_image(*bytes);
    } catch (const std::exception& e) {
        why = e.what();
        image = ImageData{};
    }
    // Pixels without a usable size are cleared as well, so callers need to test nothing but the
    // pixels. The reason is filled in if the decoder gave none.
    if (image.pixels.empty() || image.width < 1 || image.height < 1) {
        if (why.empty())
            why = "no pixels";
        image.pixels.clear();
    }
    return image;
}

// This and the three helpers below set the name to 0 after deleting. That lets shutdown run twice,
// and it is also what tells the loading and drawing code to make the object again.
void delete_buffer(uint32_t& name)
{
    if (name != 0)
        glDeleteBuffers(1, &name);
    name = 0;
}
void delete_vertex_array(uint32_t& name)
{
    if (name != 0)
        glDeleteVertexArrays(1, &name);
    name = 0;
}
void delete_program(uint32_t& name)
{
    if (name != 0)
        glDeleteProgram(name);
    name = 0;
}
void delete_texture(uint32_t& name)
{
    if (name != 0)
        glDeleteTextures(1, &name);
    name = 0;
}

uint32_t compile_program(const char* vs, const char* fs) { return effect_shader::compile(vs, fs, "Effects"); }

// A float attribute of the bound array buffer that advances once per instance.
void instance_attribute(GLuint index, GLint floats, size_t offset, size_t stride = sizeof(CylinderDraw))
{
    // Writes into whichever vertex array is bound and records the array buffer bound at this
    // moment, so both must be bound before the call.
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, floats, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                          reinterpret_cast<const void*>(offset));
    glVertexAttribDivisor(index, 1);
}

// Streams the instances into buffer (fresh storage each time: no write waits on a draw
// still reading the last ones).
template <typename T> void upload_instances(uint32_t buffer, const std::vector<T>& instances)
{
    // Leaves the buffer bound. The element type's memory layout is what the shader reads, so it
    // has to agree with the offsets given to instance_attribute in init.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances.size() * sizeof(T)), instances.data(),
                 GL_STREAM_DRAW);
}

} // namespace

// ---- Lifecycle ----------------------------------------------------------------------

Effects::Effects(AssetReader reader) : reader_(std::move(reader)) {}

// Deletes whatever GL objects still exist, so the context has to outlive this object or shutdown
// has to be called before the context goes.
Effects::~Effects() { shutdown(); }

void Effects::init()
{
    // Later calls do nothing. ready_ is set at the very end, so a failed cylinder program leaves
    // it false and render draws nothing.
    if (ready_)
        return;
    cyl_program_ = compile_program(CYLINDER_VS, CYLINDER_FS);
    if (cyl_program_ == 0) {
        log_write("[Effects] cylinder shader compile failed\n");
        return;
    }
    loc_view_ = glGetUniformLocation(cyl_program_, "u_view");
    loc_proj_ = glGetUniformLocation(cyl_program_, "u_proj");
    loc_tex_ = glGetUniformLocation(cyl_program_, "u_tex");
    loc_uv_scroll_ = glGetUniformLocation(cyl_program_, "u_uv_scroll");

    std::vector<float> mesh;
    auto vertex = [&](int i, bool top) {
        const float theta = 2.0f * PI * static_cast<float>(i) / 20.0f;
        // Five floats: a point on the unit circle, a top flag and the texture coordinates. The
        // shader compares the flag with exactly 1.0 to choose between the top and bottom radius,
        // so it isn't a height.
        mesh.insert(mesh.end(), {std::sin(theta), std::cos(theta), top ? 1.0f : 0.0f, static_cast<float>(i) / 20.0f,
                                 top ? 0.0f : 1.0f});
    };
    // Two triangles for each of 20 segments, 120 vertices in all. The last segment ends on i = 20,
    // the same place as i = 0 but with u = 1, so the texture closes round the cylinder without
    // running backwards.
    for (int i = 0; i < 20; ++i) {
        vertex(i, false);
        vertex(i, true);
        vertex(i + 1, false);
        vertex(i, true);
        vertex(i + 1, true);
        vertex(i + 1, false);
    }
    cyl_vertex_count_ = static_cast<int32_t>(mesh.size() / 5);
    glGenVertexArrays(1, &cyl_vao_);
    glGenBuffers(1, &cyl_vbo_);
    glBindVertexArray(cyl_vao_);
    glBindBuffer(GL_ARRAY_BUFFER, cyl_vbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.size() * sizeof(float)), mesh.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
    glGenBuffers(1, &cyl_instance_vbo_);
    // The attributes below must point into the instance buffer, not the mesh, so it is bound
    // first. The vertex array remembers this, and a draw later has only to refill the buffer.
    glBindBuffer(GL_ARRAY_BUFFER, cyl_instance_vbo_);
    instance_attribute(2, 3, offsetof(CylinderDraw, pos));
    // Reads four floats in one go, so bottom, top, height and rotation have to stay next to each
    // other in CylinderDraw, in that order.
    instance_attribute(3, 4, offsetof(CylinderDraw, bottom));
    instance_attribute(4, 4, offsetof(CylinderDraw, color));

    disc_program_ = compile_program(DISC_VS, DISC_FS);
    // The discs are optional: without their program portals lose the glow on the ground and all
    // other effects still draw.
    if (disc_program_ != 0) {
        disc_loc_view_ = glGetUniformLocation(disc_program_, "u_view");
        disc_loc_proj_ = glGetUniformLocation(disc_program_, "u_proj");
        disc_loc_radius_ = glGetUniformLocation(disc_program_, "u_radius");
        const float square[12] = {-1, -1, 1, -1, -1, 1, 1, -1, 1, 1, -1, 1};
        glGenVertexArrays(1, &disc_vao_);
        glGenBuffers(1, &disc_vbo_);
        glBindVertexArray(disc_vao_);
        glBindBuffer(GL_ARRAY_BUFFER, disc_vbo_);
        glBufferData(GL_ARRAY_BUFFER, sizeof square, square, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, reinterpret_cast<const void*>(0));
        glGenBuffers(1, &disc_instance_vbo_);
        glBindBuffer(GL_ARRAY_BUFFER, disc_instance_vbo_);
        // The stride is passed here because the default one is that of CylinderDraw.
        instance_attribute(1, 3, offsetof(DiscDraw, center), sizeof(DiscDraw));
        instance_attribute(2, 4, offsetof(DiscDraw, color), sizeof(DiscDraw));
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ready_ = true;
    log_write("[Effects] cylinder mesh ready (%d verts)\n", cyl_vertex_count_);
}

void Effects::init_band_shader_()
{
    // Runs when the first aura is drawn. The buffer gets no storage here; render_auras_ fills it
    // for each aura, with 20 bytes a vertex for position and texture coordinates.
    band_program_ = compile_program(BAND_VS, TEXTURED_FS);
    if (band_program_ == 0) {
        log_write("[Effects] band mesh shader compile failed\n");
        return;
    }
    band_loc_view_ = glGetUniformLocation(band_program_, "u_view");
    band_loc_proj_ = glGetUniformLocation(band_program_, "u_proj");
    band_loc_tex_ = glGetUniformLocation(band_program_, "u_tex");
    band_loc_color_ = glGetUniformLocation(band_program_, "u_color");
    glGenVertexArrays(1, &band_vao_);
    glGenBuffers(1, &band_vbo_);
    glBindVertexArray(band_vao_);
    glBindBuffer(GL_ARRAY_BUFFER, band_vbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    log_write("[Effects] band mesh shader ready\n");
}

void Effects::init_aura_shader_()
{
    // Shared by the aura sparks and the spirit balls, whichever is drawn first. A vertex is 32
    // bytes: centre, corner, texture coordinates and alpha, and both users must write their eight
    // floats in this order.
    bb_program_ = compile_program(BILLBOARD_VS, BILLBOARD_FS);
    if (bb_program_ == 0) {
        log_write("[Effects] aura billboard shader compile failed\n");
        return;
    }
    bb_loc_view_ = glGetUniformLocation(bb_program_, "u_view");
    bb_loc_proj_ = glGetUniformLocation(bb_program_, "u_proj");
    bb_loc_tex_ = glGetUniformLocation(bb_program_, "u_tex");
    bb_loc_size_ = glGetUniformLocation(bb_program_, "u_size");
    bb_loc_color_ = glGetUniformLocation(bb_program_, "u_color");
    glGenVertexArrays(1, &bb_vao_);
    glGenBuffers(1, &bb_vbo_);
    glBindVertexArray(bb_vao_);
    glBindBuffer(GL_ARRAY_BUFFER, bb_vbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(20));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(28));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    log_write("[Effects] aura billboard shader ready\n");
}

// Can be called again, or before init ever ran, since names of 0 are skipped. The next render that
// has something to draw builds everything anew.
void Effects::shutdown()
{
    delete_vertex_array(cyl_vao_);
    delete_buffer(cyl_vbo_);
    delete_buffer(cyl_instance_vbo_);
    delete_program(cyl_program_);
    delete_texture(ring_tex_);
    delete_vertex_array(disc_vao_);
    delete_buffer(disc_vbo_);
    delete_buffer(disc_instance_vbo_);
    delete_program(disc_program_);
    delete_texture(sparkle_tex_);
    delete_texture(glow_tex_);
    delete_vertex_array(bb_vao_);
    delete_buffer(bb_vbo_);
    delete_program(bb_program_);
    delete_vertex_array(band_vao_);
    delete_buffer(band_vbo_);
    delete_program(band_program_);
    warps_.clear();
    auras_.clear();
    // Back to "not started", so that the first aura afterwards doesn't run through the steps of
    // the time in between.
    aura_clock_ = 0;
    ready_ = false;
}

// A failed load is remembered so that the archives aren't searched again every frame. Clearing the
// marks gives each texture that isn't loaded one more try at the next draw that wants it.
void Effects::forget_failed_textures()
{
    ring_failed_ = false;
    sparkle_failed_ = false;
    glow_failed_ = false;
}

// ---- Textures -----------------------------------------------------------------------

bool Effects::load_ring_texture_()
{
    if (ring_tex_ != 0)
        return true;
    // Having no reader isn't recorded as a failure.
    if (!reader_ || ring_failed_)
        return false;
    std::string why;
    bool found = false;
    ImageData image = read_image(reader_, RING_PATH, why, found);
    if (!found) {
        log_write("[Effects] ring_blue.tga not in ZOTH\n");
        ring_failed_ = true;
        return false;
    }
    if (image.pixels.empty()) {
        log_write("[Effects] ring_blue.tga decode failed: %s\n", why.c_str());
        ring_failed_ = true;
        return false;
    }
    // The texture repeats along u, which runs round the cylinder, and is clamped along v, so
    // filtering doesn't mix the top edge into the bottom one.
    ring_tex_ = upload_plain(image, GL_REPEAT, GL_CLAMP_TO_EDGE);
    log_write("[Effects] loaded ring_blue.tga (%dx%d)\n", image.width, image.height);
    return true;
}

bool Effects::load_aura_textures_()
{
    // The two textures are tried separately and each keeps its own failure mark, so a missing one
    // doesn't hold back the other.
    if (sparkle_tex_ == 0 && !sparkle_failed_) {
        if (!reader_)
            return false;
        std::string why;
        bool found = false;
        ImageData image = read_image(reader_, SPARKLE_PATH, why, found);
        if (!image.pixels.empty()) {
            sparkle_tex_ = upload_plain(image, GL_REPEAT, GL_REPEAT);
            log_write("[Effects] loaded pikapika2.bmp (%dx%d)\n", image.width, image.height);
        } else {
            sparkle_failed_ = true;
        }
    }
    if (glow_tex_ == 0 && !glow_failed_) {
        if (!reader_)
            return false;
        std::string why;
        bool found = false;
        ImageData image = read_image(reader_, GLOW_PATH, why, found);
        if (!image.pixels.empty()) {
            glow_tex_ = upload_plain(image, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
            log_write("[Effects] loaded whitelight.tga (%dx%d)\n", image.width, image.height);
        } else {
            glow_failed_ = true;
            log_write("[Effects] WARNING: whitelight.tga failed to load\n");
        }
    }
    return sparkle_tex_ != 0 || glow_tex_ != 0;
}

// ---- Spawning -------------------------------------------------------------------------

void Effects::spawn_warp(uint32_t id, float x, float y, float z)
{
    // A known id is just moved. Its start is left alone, so its rings go on turning over without a
    // jump.
    WarpInstance& w = warps_[id];
    w.x = x;
    w.y = y;
    w.z = z;
}

void Effects::despawn_warp(uint32_t id) { warps_.erase(id); }

void Effects::spawn_cast_circle(uint32_t id, uint8_t element, float x, float y, float z)
{
    log_write("[CastCircle] SPAWN id=%u prop=%u pos=(%.2f, %.2f, %.2f) ready=%d program=%u\n", id,
              static_cast<unsigned>(element), static_cast<double>(x), static_cast<double>(y), static_cast<double>(z),
              ready_ ? 1 : 0, cyl_program_);
    // Replaces the whole entry, so casting again under the same id starts the growth and fade-in
    // from the beginning. To move a circle without that, use update_cast_circle.
    cast_circles_[id] = CastCircleInstance{x, y, z, element, 0};
}

void Effects::update_cast_circle(uint32_t id, float x, float y, float z, uint8_t element)
{
    // Moves or recolours a circle and keeps its age. An unknown id is ignored and not created, so
    // a late update can't bring back a circle that has been removed.
    auto it = cast_circles_.find(id);
    if (it == cast_circles_.end())
        return;
    it->second.x = x;
    it->second.y = y;
    it->second.z = z;
    it->second.element = element;
}

void Effects::despawn_cast_circle(uint32_t id)
{
    auto it = cast_circles_.find(id);
    if (it == cast_circles_.end())
        return;
    cast_circles_.erase(it);
    log_write("[CastCircle] DESPAWN id=%u remaining=%zu\n", id, cast_circles_.size());
}

void Effects::spawn_skill_flash(float x, float y, float z)
{
    log_write("[SkillFlash] SPAWN pos=(%.2f, %.2f, %.2f) total=%zu\n", static_cast<double>(x), static_cast<double>(y),
              static_cast<double>(z), skill_flashes_.size() + 1);
    // Flashes have no id and can't be taken back: each one ends by itself in
    // render_skill_flashes_. Two at the same place are both drawn and add up.
    skill_flashes_.push_back(SkillFlashInstance{x, y, z, 0});
}

void Effects::spawn_aura(uint32_t id, float x, float y, float z)
{
    auto it = auras_.find(id);
    // Spawning an aura that exists moves it and no more, so callers can repeat this every frame
    // while its bands and sparks carry on.
    if (it != auras_.end()) {
        it->second.x = x;
        it->second.y = y;
        it->second.z = z;
        return;
    }
    AuraInstance& a = auras_[id];
    a = AuraInstance{};
    a.x = x;
    a.y = y;
    a.z = z;
    init_aura_state_(a, id);
    log_write("[Effects] spawn_aura id=%u pos=(%.2f, %.2f, %.2f)\n", id, static_cast<double>(x), static_cast<double>(y),
              static_cast<double>(z));
}

void Effects::despawn_aura(uint32_t id) { auras_.erase(id); }

namespace {

// Removes the entries whose id is not in keep, so an empty list clears the map. The loop takes the
// iterator that erase returns, because the erased one can't be advanced.
template <typename Map> void prune(Map& map, const std::vector<uint32_t>& keep)
{
    for (auto it = map.begin(); it != map.end();)
        it = std::find(keep.begin(), keep.end(), it->first) == keep.end() ? map.erase(it) : std::next(it);
}

} // namespace

void Effects::prune_auras(const std::vector<uint32_t>& keep) { prune(auras_, keep); }

void Effects::spawn_spirit_balls(uint32_t id, int count, float x, float y, float z)
{
    // Also the way to move the balls or change their number. The start stays as it was, so they
    // keep their place in the orbit.
    SpiritBallInstance& s = spirit_balls_[id];
    s.x = x;
    s.y = y;
    s.z = z;
    s.count = count;
}

void Effects::despawn_spirit_balls(uint32_t id) { spirit_balls_.erase(id); }

void Effects::prune_spirit_balls(const std::vector<uint32_t>& keep) { prune(spirit_balls_, keep); }

// ---- Render -------------------------------------------------------------------------

void Effects::render(const float* view, const float* proj, uint32_t now)
{
    // With nothing to draw, no GL call is made at all, and the programs aren't built until
    // something is spawned.
    if (warps_.empty() && auras_.empty() && spirit_balls_.empty() && cast_circles_.empty() && skill_flashes_.empty())
        return;
    if (view == nullptr || proj == nullptr)
        return;
    if (!ready_)
        init();
    if (!ready_)
        return;
    const effect_shader::SavedState saved = effect_shader::save_state();
    glEnable(GL_BLEND);
    // Additive blending gives the same sum in any order, so the effects need no sorting. Depth is
    // still tested, which hides them behind the scene, but not written, so they don't cut into
    // each other.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pulls the triangles slightly towards the viewer, so that effects lying almost flat on the
    // ground don't flicker against it.
    glPolygonOffset(-2.0f, -2.0f);
    glActiveTexture(GL_TEXTURE0);

    // Portals (their rings, then their glow discs), then casting circles and skill flashes,
    // which share one draw.
    if (!warps_.empty() && load_ring_texture_())
        render_portals_(view, proj, now);
    if (!cast_circles_.empty() && load_ring_texture_())
        render_cast_circles_(now);
    if (!skill_flashes_.empty())
        render_skill_flashes_(now);
    // Sends out what the circles and flashes have queued; the portals' own cylinders are already
    // gone by now. Nothing happens when the queue is empty.
    draw_cylinders_(view, proj);
    if (!auras_.empty())
        render_auras_(view, proj, now);
    if (!spirit_balls_.empty())
        render_spirit_balls_(view, proj, now);

    // The array buffer binding isn't part of the saved state, so it is cleared here by hand.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    effect_shader::restore_state(saved);
}

// Queues a cylinder and makes no GL call. Nothing appears until draw_cylinders_ runs, and
// everything queued up to then shares the ring texture.
void Effects::add_cylinder_(const float pos[3], float bottom, float top, float height, float rotation,
                            const float color[4])
{
    CylinderDraw d;
    std::copy(pos, pos + 3, d.pos);
    d.bottom = bottom;
    d.top = top;
    d.height = height;
    d.rotation = rotation;
    std::copy(color, color + 4, d.color);
    cylinders_.push_back(d);
}

void Effects::draw_cylinders_(const float* view, const float* proj)
{
    if (cylinders_.empty())
        return;
    glUseProgram(cyl_program_);
    glUniformMatrix4fv(loc_view_, 1, GL_FALSE, view);
    glUniformMatrix4fv(loc_proj_, 1, GL_FALSE, proj);
    glUniform1i(loc_tex_, 0);
    glUniform2f(loc_uv_scroll_, 0, 0);
    // Set whenever the queue has entries, since the callers add cylinders only after
    // load_ring_texture_ has succeeded.
    glBindTexture(GL_TEXTURE_2D, ring_tex_);
    glBindVertexArray(cyl_vao_);
    upload_instances(cyl_instance_vbo_, cylinders_);
    glDrawArraysInstanced(GL_TRIANGLES, 0, cyl_vertex_count_, static_cast<GLsizei>(cylinders_.size()));
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Emptied so that the next batch doesn't draw these again. The vector keeps its memory for the
    // next frame.
    cylinders_.clear();
}

void Effects::render_portals_(const float* view, const float* proj, uint32_t now)
{
    for (auto& [id, w] : warps_) {
        uint32_t phase = 0;
        if (w.start == 0)
            w.start = now;
        else
            phase = (now - w.start) % 4000;
        const float pos[3] = {w.x, w.y, w.z};
        for (int j = 0; j < 4; ++j) {
            const PortalRing ring = portal_ring(phase, j);
            const float color[4] = {0.5f, 0.5f, 1.0f, ring.alpha};
            add_cylinder_(pos, ring.bottom[0], ring.top[0], ring.height, 0, color);
            add_cylinder_(pos, ring.bottom[1], ring.top[1], ring.height, 0, color);
        }
    }
    // Draws right away and doesn't leave the rings to the later shared batch, so they go out
    // before the discs.
    draw_cylinders_(view, proj);
    if (disc_program_ != 0) {
        // Follows the global tick and not each portal's start, so all the glows beat together,
        // about once every 2.1 seconds. The disc's alpha moves between 0.4 x 0.18 = 0.072 and
        // 0.18.
        const float pulse = std::sin(static_cast<float>(now) * 0.003f);
        std::vector<DiscDraw>& discs = discs_;
        discs.clear();
        for (const auto& [id, w] : warps_)
            discs.push_back({{w.x, w.y, w.z}, {0.3f, 0.4f, 1.0f, (0.7f + 0.3f * pulse) * 0.18f}});
        glUseProgram(disc_program_);
        glUniformMatrix4fv(disc_loc_view_, 1, GL_FALSE, view);
        glUniformMatrix4fv(disc_loc_proj_, 1, GL_FALSE, proj);
        glUniform1f(disc_loc_radius_, 2.5f);
        glBindVertexArray(disc_vao_);
        upload_instances(disc_instance_vbo_, discs);
        glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(discs.size()));
        glBindVertexArray(0);
    }
}

void Effects::render_cast_circles_(uint32_t now)
{
    if (!logged_render_) {
        logged_render_ = true;
        // The turn comes with each instance: its attribute's location stands where a
        // uniform's would.
        log_write("[CastCircle] RENDER count=%zu ring_tex=%u program=%u vao=%u verts=%d u_rotation=%d\n",
                  cast_circles_.size(), ring_tex_, cyl_program_, cyl_vao_, cyl_vertex_count_,
                  glGetAttribLocation(cyl_program_, "a_shape"));
    }
    for (auto& [id, c] : cast_circles_) {
        float age = 0;
        if (c.start == 0)
            c.start = now;
        else
            age = static_cast<float>(now - c.start);
        // The time of the last line is shared by all circles, so with several of them alive this
        // logs one about every half second, not one for each.
        if (ticks_between(last_circle_log_, now) > 500) {
            log_write("[CastCircle] DRAW id=%u prop=%u pos=(%.2f,%.2f,%.2f) age=%.0f\n", id,
                      static_cast<unsigned>(c.element), static_cast<double>(c.x), static_cast<double>(c.y),
                      static_cast<double>(c.z), static_cast<double>(age));
            last_circle_log_ = now;
        }
        const CastStyle& style = cast_circle_style(c.element);
        const float pos[3] = {c.x, c.y, c.z};
        for (int i = 0; i < style.layer_count; ++i) {
            // The layer gives shape and alpha and the style gives the colour, so all layers of a
            // circle have the same tint.
            const CastLayerDraw d = cast_circle_layer(style.layers[i], age);
            const float color[4] = {style.r, style.g, style.b, d.alpha};
            add_cylinder_(pos, d.bottom, d.top, d.height, d.rotation, color);
        }
    }
}

void Effects::render_skill_flashes_(uint32_t now)
{
    // Flashes age and end whether or not the ring texture can be drawn, so that the list
    // stays bounded by what 800 ms of spawns hold.
    const bool draw = load_ring_texture_();
    // Goes from the back, so erasing an entry shifts only those already handled.
    for (size_t n = skill_flashes_.size(); n-- > 0;) {
        SkillFlashInstance& f = skill_flashes_[n];
        float l = 0;
        if (f.start == 0) {
            f.start = now;
        } else {
            const uint32_t age = now - f.start;
            // At exactly 800 ms the flash is still handled, with l = 1 and an alpha of 0, so it is
            // invisible when it goes.
            if (age > 800) {
                skill_flashes_.erase(skill_flashes_.begin() + static_cast<std::ptrdiff_t>(n));
                continue;
            }
            l = static_cast<float>(age) / 800.0f;
        }
        if (!draw)
            continue;
        const float a = skill_flash_alpha(l);
        const float pos[3] = {f.x, f.y, f.z};
        const float ring_color[4] = {1, 1, 1, a};
        // A nearly flat ring whose outer edge spreads to 2.5. Halfway through it is at 1.25 with
        // an alpha of about 0.35, and the rays below have 0.7 of that. One flash queues 13
        // cylinders.
        add_cylinder_(pos, 0.1f, 2.5f * l, 0.02f, 0, ring_color);
        float top[12], rotation[12];
        // The start was stamped above, so it is the same seed on every frame of this flash.
        // Flashes first drawn in the same tick get the same rays.
        skill_flash_rays(f.start, l, top, rotation);
        const float ray_color[4] = {1, 1, 1, 0.7f * a};
        for (int i = 0; i < 12; ++i)
            add_cylinder_(pos, 0.01f, top[i], 0.01f, rotation[i], ray_color);
    }
}

void Effects::render_auras_(const float* view, const float* proj, uint32_t now)
{
    // The results aren't needed: each of the three passes below checks its own texture and is
    // skipped without it.
    load_ring_texture_();
    load_aura_textures_();
    if (band_program_ == 0)
        init_band_shader_();
    if (bb_program_ == 0)
        init_aura_shader_();
    // One clock serves all auras, so the step count is worked out once and applied to each of
    // them. Asking again for each aura would leave the later ones with no steps.
    const int steps = aura_steps(aura_clock_, now);
    for (int s = 0; s < steps; ++s)
        for (auto& [id, a] : auras_)
            tick_aura_(a);

    std::vector<float>& v = scratch_;
    if (band_program_ != 0) {
        glUseProgram(band_program_);
        glUniformMatrix4fv(band_loc_view_, 1, GL_FALSE, view);
        glUniformMatrix4fv(band_loc_proj_, 1, GL_FALSE, proj);
        glUniform1i(band_loc_tex_, 0);
        glBindVertexArray(band_vao_);
        glBindBuffer(GL_ARRAY_BUFFER, band_vbo_);
        if (ring_tex_ != 0) {
            glUniform4f(band_loc_color_, 100.0f / 255.0f, 100.0f / 255.0f, 1.0f, 120.0f / 255.0f);
            glBindTexture(GL_TEXTURE_2D, ring_tex_);
            for (const auto& entry : auras_) {
                const AuraInstance& a = entry.second; // named, for the lambda below
                v.clear();
                // Three bands of 20 segments, with six vertices of five floats each: 3 x 20 x 6 x
                // 5 = 1800.
                v.reserve(1800);
                for (const AuraBand& b : a.bands) {
                    // The factor 0.22 turns the aura's own units into world units, here and for
                    // the heights and sparks below. The first band's radius of 2.34 becomes about
                    // 0.51.
                    const float r = 0.22f * b.radius;
                    auto point = [&](int i, bool top) {
                        // Twenty segments of 15.75 degrees cover 315 degrees, so the band is an
                        // open arc with a gap of 45 degrees that turns with it.
                        const float theta = (15.75f * static_cast<float>(i) + b.angle) * DEG;
                        const float u = static_cast<float>(i) / 20.0f;
                        if (!top) {
                            v.insert(v.end(), {a.x + r * std::cos(theta), a.y, a.z + r * std::sin(theta), u, 1.0f});
                            return;
                        }
                        const float h = 0.22f * b.heights[i];
                        // The wall leans outwards: its height is split into a part away from the
                        // centre and a part upwards. For the first band a height of 15 is 3.3 in
                        // world units, which puts the top edge about 1.89 further out and 2.70 up.
                        const float out = r + h * std::cos(b.lean);
                        v.insert(v.end(), {a.x + std::cos(theta) * out, a.y + h * std::sin(b.lean),
                                           a.z + std::sin(theta) * out, u, 0.0f});
                    };
                    for (int i = 0; i < 20; ++i) {
                        point(i, false);
                        point(i, true);
                        point(i + 1, false);
                        point(i, true);
                        point(i + 1, true);
                        point(i + 1, false);
                    }
                }
                glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(),
                             GL_DYNAMIC_DRAW);
                glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(v.size() / 5));
            }
        }
        if (sparkle_tex_ != 0) {
            glUniform4f(band_loc_color_, 1, 1, 1, 0.8f);
            glBindTexture(GL_TEXTURE_2D, sparkle_tex_);
            // Cosine and sine of 23 degrees. The second quad is turned by this much so that the
            // two don't line up.
            const float c23 = 0.92050487f, s23 = 0.39073113f;
            for (const auto& [id, a] : auras_) {
                v.clear();
                const float y = a.y + 0.15f;
                for (int q = 0; q < 2; ++q) {
                    // Half the edge length: the starting sizes of 115 and 130 give about 1.64 and
                    // 1.86.
                    const float hx = a.breath[q].size_x / 70.0f, hz = a.breath[q].size_z / 70.0f;
                    const float corner[4][2] = {{-hx, -hz}, {hx, -hz}, {hx, hz}, {-hx, hz}};
                    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                    for (int i : {0, 1, 2, 2, 3, 0}) {
                        float px = corner[i][0], pz = corner[i][1];
                        if (q == 1) {
                            const float rx = px * c23 - pz * s23;
                            pz = px * s23 + pz * c23;
                            px = rx;
                        }
                        v.insert(v.end(), {a.x + px, y, a.z + pz, uv[i][0], uv[i][1]});
                    }
                }
                glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(),
                             GL_DYNAMIC_DRAW);
                glDrawArrays(GL_TRIANGLES, 0, 12);
            }
        }
    }
    if (bb_program_ != 0 && glow_tex_ != 0) {
        glUseProgram(bb_program_);
        glUniformMatrix4fv(bb_loc_view_, 1, GL_FALSE, view);
        glUniformMatrix4fv(bb_loc_proj_, 1, GL_FALSE, proj);
        glUniform1i(bb_loc_tex_, 0);
        glUniform1f(bb_loc_size_, 0.3168f);
        glUniform4f(bb_loc_color_, 80.0f / 255.0f, 80.0f / 255.0f, 1, 1);
        glBindTexture(GL_TEXTURE_2D, glow_tex_);
        glBindVertexArray(bb_vao_);
        glBindBuffer(GL_ARRAY_BUFFER, bb_vbo_);
        for (const auto& [id, a] : auras_) {
            v.clear();
            for (const AuraGroup& g : a.groups)
                for (const auto& p : g.particles) {
                    // A positive value is a particle that is still waiting, which has nothing to
                    // show.
                    if (p[1] > 0)
                        continue;
                    const float alpha = spark_alpha(p[1]);
                    if (alpha <= 0)
                        continue;
                    // The middle value is negative here, so subtracting it moves the spark up: -20
                    // puts it 4.4 above the aura's position.
                    const float cx = a.x + 0.22f * p[0], cy = a.y - 0.22f * p[1], cz = a.z + 0.22f * p[2];
                    for (int k = 0; k < 6; ++k)
                        v.insert(v.end(), {cx, cy, cz, BB_CORNERS[k][0], BB_CORNERS[k][1], BB_UVS[k][0], BB_UVS[k][1],
                                           alpha / 255.0f});
                }
            // All of this aura's sparks may be waiting or faded at once, and then there is nothing
            // to upload.
            if (v.empty())
                continue;
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_DYNAMIC_DRAW);
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(v.size() / 8));
        }
    }
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Effects::render_spirit_balls_(const float* view, const float* proj, uint32_t now)
{
    load_aura_textures_();
    if (bb_program_ == 0)
        init_aura_shader_();
    // Unlike the auras, the balls have nothing to fall back on without the glow texture. Their
    // start isn't stamped either, so the orbit begins with the first frame that can draw them.
    if (bb_program_ == 0 || glow_tex_ == 0)
        return;
    glUseProgram(bb_program_);
    glUniformMatrix4fv(bb_loc_view_, 1, GL_FALSE, view);
    glUniformMatrix4fv(bb_loc_proj_, 1, GL_FALSE, proj);
    glUniform1i(bb_loc_tex_, 0);
    glUniform1f(bb_loc_size_, 0.3f);
    glUniform4f(bb_loc_color_, 0.6f, 0.7f, 1.0f, 0.85f);
    glBindTexture(GL_TEXTURE_2D, glow_tex_);
    std::vector<float>& v = scratch_;
    // Cleared once and not per entry, so the balls of all owners are collected and go out in a
    // single draw.
    v.clear();
    for (auto& [id, s] : spirit_balls_) {
        float secs = 0;
        if (s.start == 0)
            s.start = now;
        else
            secs = static_cast<float>(now - s.start) / 1000.0f;
        // The count comes from the server as a 16-bit number; the layout has room for ten.
        const int n = std::min(s.count, MAX_SPIRIT_BALLS);
        // With a count of 0 or less the loop doesn't run, which also keeps the division by n below
        // from meeting a zero.
        for (int i = 0; i < n; ++i) {
            // The balls are spread evenly, 90 degrees apart for four, and circle at 2 radians a
            // second, one round in about 3.1 seconds.
            const float theta = 2.0f * PI * static_cast<float>(i) / static_cast<float>(n) + 2.0f * secs;
            const float cx = s.x + 0.8f * std::cos(theta);
            // Each ball bobs 0.1 up and down around 1.2, one radian ahead of the ball before it,
            // so they rise and sink one after another.
            const float cy = s.y + 1.2f + 0.1f * std::sin(static_cast<float>(i) + 3.0f * secs);
            const float cz = s.z + 0.8f * std::sin(theta);
            // This 0.85 is multiplied in the shader with the 0.85 of the uniform colour, so a
            // ball's texels keep about 0.72 of their alpha.
            for (int k = 0; k < 6; ++k)
                v.insert(v.end(), {cx, cy, cz, BB_CORNERS[k][0], BB_CORNERS[k][1], BB_UVS[k][0], BB_UVS[k][1], 0.85f});
        }
    }
    if (!v.empty()) {
        glBindVertexArray(bb_vao_);
        glBindBuffer(GL_ARRAY_BUFFER, bb_vbo_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_DYNAMIC_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(v.size() / 8));
    }
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
}
