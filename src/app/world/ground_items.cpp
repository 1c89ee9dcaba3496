/*
 * Draws dropped items in the entity pass as icons that fly in, blink red once they have lain for
 * long, and may carry an additive glow. The placement and colour rules are free functions of age,
 * id, tier and size that keep no state. The drawing code calls them each frame and gets the age
 * from the first-sight tick kept per entity id in GroundItemState. That state also holds the
 * fly-in origins and the GL objects of the glow, which must be created before a glow can show.
 * Icons go out through the sprite batch, while the glow draws immediately, so the batch is flushed
 * before it.
 */
#include "app/world/ground_items.h"

#include "app/world/entity_pass_internal.h"
#include "app/world/world_points.h"
#include "net/kesh_net.h"
#include "net/kesh_net_types.h"
#include "render/camera.h"
#include "render/light_params.h"
#include "services/log.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>

// ---- placement and colour ----------------------------------------------------------------

float item_icon_size(float camera_distance) { return 60.0f / std::max(camera_distance, 0.001f) * 38.0f; }

// Returns an offset in pixels to add to the resting place, with negative dy pointing up. It lasts
// 0.45 s; before that span, after it, or for a NaN age the default FlyIn comes back.
FlyIn item_fly_in(float age_s, float size, bool has_origin, float px, float py, float sx, float sy, uint32_t id)
{
    FlyIn f;
    if (!(age_s >= 0.0f) || age_s >= 0.45f)
        return f;
    const float p = age_s / 0.45f;
    // A half sine that leans towards the start. Halfway, p = 0.5, the icon is 1 * 0.75 * 1.8 =
    // 1.35 icon sizes above its path.
    f.dy = -std::sin(3.14159f * p) * (1.0f - 0.5f * p) * size * 1.8f;
    if (has_origin) {
        // The full distance to the origin at p = 0 shrinks linearly to nothing at p = 1, so the
        // icon lands exactly on its resting place.
        f.dx += (px - sx) * (1.0f - p);
        f.dy += (py - sy) * (1.0f - p);
    } else {
        // Without an origin the icon hops in from 0.3 sizes to one side. The lowest bit of the id
        // picks the side, so it stays the same for every frame of the flight.
        const float side = (id & 1u) ? 1.0f : -1.0f;
        f.dx += side * (1.0f - p) * size * 0.3f;
    }
    return f;
}

// Returns 0 while unlit, else a strength from 0.5 to 1. Nothing blinks up to 40 s; the ramp then
// runs until 60 s, after which an item is lit for 35% of each cycle at full strength.
float item_blink(float age_s, uint32_t id)
{
    if (!(age_s > 40.0f))
        return 0.0f;
    const float ramp = std::min(1.0f, (age_s - 40.0f) / 20.0f);
    // Hashes the id to 16 bits, used below as a fraction of a cycle, so that items dropped
    // together don't blink in step.
    const uint32_t h = (id * 0x9E3779B1u) >> 16;
    const float phase = std::fmod(age_s * (0.8f + 3.0f * ramp) + static_cast<float>(h) / 65536.0f, 1.0f);
    return phase < 0.55f - 0.2f * ramp ? 0.5f + 0.5f * ramp : 0.0f;
}

// Pulls red towards 1 and takes up to 70% off green and blue. White at intensity 0.5 becomes (1,
// 0.65, 0.65).
void apply_item_blink(float intensity, float& r, float& g, float& b)
{
    r += (1.0f - r) * intensity;
    g *= 1.0f - 0.7f * intensity;
    b *= 1.0f - 0.7f * intensity;
}

// Colour, base alpha, beam height in icon sizes and sparkle count for a tier. Tier 1 and every
// value above 4 share the default's green.
GlowParams item_glow_params(uint8_t tier)
{
    switch (tier) {
    case 0:
        return {};
    case 2:
        return {0.2f, 0.5f, 1.0f, 0.28f, 4.0f, 10};
    case 3:
        return {0.7f, 0.2f, 0.9f, 0.35f, 5.0f, 12};
    case 4:
        return {1.0f, 0.65f, 0.05f, 0.45f, 6.0f, 16};
    default:
        return {0.3f, 0.85f, 0.25f, 0.2f, 3.0f, 8};
    }
}

// Computes a sparkle from its index and the age alone, so no particle needs storing. It climbs the
// beam while swaying up to two beam half-widths to either side.
Sparkle item_sparkle(int i, float age_s, float cx, float cy, float beam_half_width, float beam_height_px)
{
    const float k = static_cast<float>(i) * 2654435.75f;
    // The start phase and the speed both derive from the index, which spreads the sparkles along
    // the beam and keeps them from rising as one row.
    const float p1 = std::fmod(0.3183f * k, 1.0f);
    const float speed = 0.6f + std::fmod(0.618f * k, 0.6f);
    const float q = std::fmod(speed * age_s / 2.8f + p1, 1.0f);
    Sparkle s;
    s.x = cx + 2.0f * beam_half_width * std::sin(1.5f * age_s + k);
    s.y = cy - beam_height_px * q;
    // The alpha is zero at the foot and at the top, which hides the jump when q wraps from 1 to 0.
    s.alpha = std::sin(3.14159f * q) * (1.0f - q) * 0.9f;
    return s;
}

// Finds the closest mark strictly less than 3 units away. Of equally near marks the first wins,
// and out is left untouched when the result is false.
bool nearest_drop_origin(const std::vector<VanishMark>& marks, float cx, float cy, DropOrigin& out)
{
    // Squared distance, so the limit of 3 needs no square root.
    float best = 9.0f;
    bool found = false;
    for (const VanishMark& m : marks) {
        const float dx = m.x - cx, dy = m.y - cy;
        const float d2 = dx * dx + dy * dy;
        if (d2 < best) {
            best = d2;
            out = DropOrigin{m.x, m.y};
            found = true;
        }
    }
    return found;
}

// ---- glow resources ----------------------------------------------------------------------

std::vector<uint8_t> glow_disc_pixels()
{
    std::vector<uint8_t> px(128 * 128 * 4, 0);
    for (int j = 0; j < 128; ++j) {
        for (int i = 0; i < 128; ++i) {
            // Measured from the texel's centre and scaled so that the disc's radius is 1; the
            // corners beyond it stay fully transparent.
            const float dx = (static_cast<float>(i) + 0.5f - 64.0f) / 64.0f;
            const float dy = (static_cast<float>(j) + 0.5f - 64.0f) / 64.0f;
            const float d2 = dx * dx + dy * dy;
            if (d2 > 1.0f)
                continue;
            uint8_t* p = &px[(static_cast<size_t>(j) * 128 + static_cast<size_t>(i)) * 4];
            // White texels leave the tint to the shader's colour uniform; the alpha falls from 254
            // at the middle to about 20 at the rim.
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<uint8_t>(std::exp(-2.5f * d2) * 255.0f);
        }
    }
    return px;
}

namespace {

const char* GLOW_VS = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
uniform mat4 u_proj;
uniform float u_depth;
out vec2 vUV;
void main() {
    vec4 pos = u_proj * vec4(aPos, 0.0, 1.0);
    gl_Position = vec4(pos.xy, u_depth * 2.0 - 1.0, 1.0);
    vUV = aUV;
}
)";

// Reads only the alpha of the disc texture; the colour comes from the uniform.
const char* GLOW_FS = R"(#version 330 core
in vec2 vUV;
uniform sampler2D u_tex;
uniform vec4 u_color;
out vec4 fragColor;
void main() {
    fragColor = vec4(u_color.rgb, u_color.a * texture(u_tex, vUV).a);
}
)";

// The caller owns the returned shader and deletes it after linking. A compile error goes to the
// log, cut to 512 bytes.
uint32_t compile_glow(GLenum kind, const char* source, const char* label)
{
    const GLuint sh = glCreateShader(kind);
    glShaderSource(sh, 1, &source, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char info[512] = {};
        glGetShaderInfoLog(sh, sizeof info, nullptr, info);
        log_write("[GlowShader] %s error: %s\n", label, info);
    }
    return sh;
}

} // namespace

// Needs a current GL context. The texture and the program are each guarded by their own zero
// handle, so repeated calls build nothing twice; the vertex array and buffer are made along with
// the program.
void create_glow_resources(GroundItemState& s)
{
    if (s.glow_texture == 0) {
        const std::vector<uint8_t> px = glow_disc_pixels();
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // The texture has a single level, and GL's default minifying filter expects mipmaps, so
        // without this the texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        s.glow_texture = tex;
    }
    if (s.glow_program == 0) {
        const GLuint vs = compile_glow(GL_VERTEX_SHADER, GLOW_VS, "VS");
        const GLuint fs = compile_glow(GL_FRAGMENT_SHADER, GLOW_FS, "FS");
        const GLuint prog = glCreateProgram();
        glAttachShader(prog, vs);
        glAttachShader(prog, fs);
        glLinkProgram(prog);
        GLint ok = 0;
        glGetProgramiv(prog, GL_LINK_STATUS, &ok);
        if (!ok) {
            char info[512] = {};
            glGetProgramInfoLog(prog, sizeof info, nullptr, info);
            log_write("[GlowShader] Link error: %s\n", info);
        }
        // The linked program keeps the attached shaders alive; GL frees them when the program
        // goes.
        glDeleteShader(vs);
        glDeleteShader(fs);
        s.glow_program = prog;
        s.loc_proj = glGetUniformLocation(prog, "u_proj");
        s.loc_depth = glGetUniformLocation(prog, "u_depth");
        s.loc_color = glGetUniformLocation(prog, "u_color");
        s.loc_tex = glGetUniformLocation(prog, "u_tex");
        log_write("[GlowShader] compiled OK, uniforms: proj=%d depth=%d color=%d tex=%d\n", s.loc_proj, s.loc_depth,
                  s.loc_color, s.loc_tex);
        GLuint vao = 0, vbo = 0;
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &vbo);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        // Room for one quad: 6 vertices of 4 floats, 6 * 16 = 96 bytes. draw_glow refills it for
        // each quad.
        glBufferData(GL_ARRAY_BUFFER, 96, nullptr, GL_DYNAMIC_DRAW);
        glEnableVertexAttribArray(0);
        // Each 16-byte vertex holds the position at offset 0 and the texture coordinates at offset
        // 8.
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        s.glow_vao = vao;
        s.glow_vbo = vbo;
    }
}

void release_glow_resources(GroundItemState& s)
{
    if (s.glow_texture) {
        const GLuint t = s.glow_texture;
        glDeleteTextures(1, &t);
    }
    if (s.glow_program)
        glDeleteProgram(s.glow_program);
    if (s.glow_vbo) {
        const GLuint b = s.glow_vbo;
        glDeleteBuffers(1, &b);
    }
    if (s.glow_vao) {
        const GLuint a = s.glow_vao;
        glDeleteVertexArrays(1, &a);
    }
    // Zeroed handles make a second release harmless and let create_glow_resources build everything
    // again.
    s.glow_texture = s.glow_program = s.glow_vao = s.glow_vbo = 0;
    s.loc_proj = s.loc_depth = s.loc_color = s.loc_tex = -1;
}

// ---- drawing (entity pass) ---------------------------------------------------------------

namespace entity_pass_internal {

namespace {

// Draws a halo, a beam and the sparkles, all from the same disc texture. It changes blending and
// depth writes directly, so both are set back at the end for the sprites that follow.
void draw_glow(const PassContext& c, const GroundItemState& gs, uint8_t tier, float age_s, float x0, float y0,
               float size, float depth)
{
    const GlowParams gp = item_glow_params(tier);
    // Swings between 0 and 1 about every 2.5 s.
    const float pulse = 0.5f + 0.5f * std::sin(2.5f * age_s);
    const float w = c.f.screen_w, h = c.f.screen_h;
    // Column-major projection from pixels with the origin at the top left: (0, 0) maps to (-1, 1)
    // and (w, h) to (1, -1).
    const float proj[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    // The glow is still tested against the depth buffer but leaves no depth, so its transparent
    // quads don't block what is drawn later.
    glDepthMask(GL_FALSE);
    glUseProgram(gs.glow_program);
    glUniformMatrix4fv(gs.loc_proj, 1, GL_FALSE, proj);
    // Sits a hair behind the icon's own depth; the cap at 1 keeps the quad from being clipped at
    // the far plane.
    glUniform1f(gs.loc_depth, std::min(1.0f, depth + 0.0001f));
    glUniform1i(gs.loc_tex, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gs.glow_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindVertexArray(gs.glow_vao);
    glBindBuffer(GL_ARRAY_BUFFER, gs.glow_vbo);
    // Additive blending: overlapping quads brighten each other, and their order doesn't matter.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    auto quad = [&](float ax, float ay, float bx, float by, float r, float g, float b, float a) {
        const float v[24] = {ax, ay, 0, 0, bx, ay, 1, 0, bx, by, 1, 1, ax, ay, 0, 0, bx, by, 1, 1, ax, by, 0, 1};
        glUniform4f(gs.loc_color, r, g, b, a);
        glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof v, v);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    };
    const float cx = x0 + size * 0.5f, cy = y0 + size * 0.5f;
    const float t = static_cast<float>(tier);
    // For tier 2 this is 0.7 + 0.3 = 1.0, a halo two icons wide.
    const float half = (0.7f + 0.15f * t) * size;
    quad(cx - half, cy - half, cx + half, cy + half, gp.r, gp.g, gp.b, (gp.alpha + 0.12f * pulse) * 0.8f);
    // The beam rises from the icon's centre; at tier 2 it is half an icon wide and four icons
    // high.
    const float bw = (0.15f + 0.05f * t) * size, bh = gp.beam_height * size;
    quad(cx - bw, cy - bh, cx + bw, cy, gp.r, gp.g, gp.b, (0.3f * pulse + 0.7f) * gp.alpha * 0.5f);
    // In pixels, not icon sizes, so sparkles keep their size as the camera moves away.
    const float e = 3.5f + 0.5f * t;
    for (int i = 0; i < gp.sparkles; ++i) {
        const Sparkle sp = item_sparkle(i, age_s, cx, cy, bw, bh);
        quad(sp.x - e, sp.y - e, sp.x + e, sp.y + e, 1.1f * gp.r, 1.1f * gp.g, 1.1f * gp.b, sp.alpha);
    }
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); // the pass's sprite blending
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
}

} // namespace

// Places the icon, records its hit box, notes a first sight, then lights and queues it. The hit
// box and the first-sight entry come before the icon lookup, so an item without an icon still gets
// both.
void draw_ground_item(PassContext& c, const Entity& e, const EntityFrame& ef)
{
    GroundItemState& gs = c.s.items;
    const float size = item_icon_size(c.f.camera->distance);
    // The foot point is the middle of the icon's lower edge.
    float x0 = ef.sx - size * 0.5f, y0 = ef.sy - size;
    auto start = gs.drop_start.find(e.id);
    if (e.item_falling && start != gs.drop_start.end()) {
        const float age = static_cast<float>(c.f.now - start->second) / 1000.0f;
        bool has_origin = false;
        float px = 0, py = 0;
        if (auto o = gs.drop_origins.find(e.id); o != gs.drop_origins.end()) {
            // The middle of the origin's cell at ground height; the map's y runs along negative
            // world z. Projecting it anew each frame keeps the start point in place while the
            // camera moves.
            const float p[3] = {o->second.x + 0.5f, ground_at(c.f.altitude, o->second.x, o->second.y),
                                -(o->second.y + 0.5f)};
            // When the projection returns false, item_fly_in falls back to the sideways hop.
            has_origin = world_to_screen(c.vp, p, c.f.screen_w, c.f.screen_h, px, py);
        }
        const FlyIn fly = item_fly_in(age, size, has_origin, px, py, ef.sx, ef.sy, e.id);
        x0 += fly.dx;
        y0 += fly.dy;
    }
    // A vanishing item can't be hit. The box follows the fly-in offset and reaches 4 px beyond the
    // icon on each side.
    if (e.vanish_at == 0) {
        EntityHit hit;
        hit.id = e.id;
        hit.anchor_x = ef.sx;
        hit.anchor_y = ef.sy;
        hit.x0 = x0 - 4.0f;
        hit.y0 = y0 - 4.0f;
        hit.x1 = x0 + size + 4.0f;
        hit.y1 = y0 + size + 4.0f;
        hit.has_box = 1;
        hit.object_type = e.type;
        hit.world[0] = ef.foot[0];
        hit.world[1] = ef.foot[1];
        hit.world[2] = ef.foot[2];
        c.s.entity_hits.push_back(hit);
    }
    // First sight: the chime of a rare drop and the point it flies in from.
    if (start == gs.drop_start.end()) {
        // The entry makes this block run once per id for as long as it stays in the map, and start
        // must be valid for the age computed below.
        start = gs.drop_start.emplace(e.id, c.f.now).first;
        if (e.drop_effect != 0 && c.f.rare_drop_sound && c.t.rare_chime)
            c.t.rare_chime();
        DropOrigin origin;
        if (nearest_drop_origin(c.net.world_.recent_vanish, ef.cx, ef.cy, origin))
            gs.drop_origins[e.id] = origin;
    }
    const uint32_t icon = c.t.item_icon ? c.t.item_icon(static_cast<uint16_t>(e.job), e.identified != 0) : 0;
    if (icon == 0)
        return;
    float r = 1, g = 1, b = 1;
    if (c.f.light) {
        const LightParams& L = *c.f.light;
        float l[3];
        // Ambient plus three quarters of the diffuse light, capped at 1 before the environment
        // colour scales it.
        for (int ch = 0; ch < 3; ++ch)
            l[ch] = std::min(1.0f, L.ambient[ch] + 0.75f * L.diffuse[ch]) * L.env_light[ch];
        // Keeps the loop within the light arrays whatever count the frame carries.
        const int n = std::clamp(L.num_point_lights, 0, MAX_POINT_LIGHTS);
        for (int i = 0; i < n; ++i) {
            const float k = point_light_falloff(L, i, ef.foot);
            // The falloff counts squared: k = 0.5 adds 0.8 * 0.25 = 0.2 of the light's colour.
            for (int ch = 0; k > 0.0f && ch < 3; ++ch)
                l[ch] = std::min(1.0f, l[ch] + 0.8f * k * k * L.pl_color[i][ch]);
        }
        r = l[0];
        g = l[1];
        b = l[2];
    }
    const float age = static_cast<float>(c.f.now - start->second) / 1000.0f;
    // Applied after the lighting, so a full blink reaches red 1 even in the dark.
    apply_item_blink(item_blink(age, e.id), r, g, b);
    sprite_setup(c, ef, false);
    if (e.drop_effect != 0 && gs.glow_texture && gs.glow_program && c.t.gl_state) {
        flush_sprites(c); // the sprites before the glow go out first
        draw_glow(c, gs, e.drop_effect, age, x0, y0, size, ef.depth);
    }
    float alpha = 0.9f;
    if (e.vanish_at != 0)
        alpha *= 1.0f -
                 std::min(1.0f,
                          static_cast<float>(std::max(0, static_cast<int32_t>(c.f.now_steady - e.vanish_at))) / 400.0f);
    ActQuad q;
    q.texture = icon;
    q.x = x0;
    q.y = y0;
    q.w = q.h = size;
    q.r = r;
    q.g = g;
    q.b = b;
    q.a = alpha;
    q.depth = ef.depth;
    q.fog_dist = ef.fog;
    q.flip_v = true;
    // The icon draws colour and depth (the pass leaves depth writes on around it).
    SpriteGroup group;
    sprite_phase(c, group, SpritePhase::ColourDepth, [&] { emit_quad(c.out, q); });
    add_group(c, group);
}

} // namespace entity_pass_internal
