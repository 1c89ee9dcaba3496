/*
 * Draws sprites as textured quads in window pixels. The setters either write uniforms, which last
 * until changed, or fill state_, which make_quad copies into each quad, so state must be set
 * before the quad is made. upload_quads expands quads into six vertices each and records a key per
 * quad; draw_uploaded then draws neighbours with equal keys in one call. Soft shadows use a second
 * program and buffer and do not disturb the uploaded quads. init needs a current GL context and
 * must come before any setter that writes uniforms and before any draw.
 */
#include "render/sprite_renderer.h"

#include "render/world_lighting.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

// ---- programs -------------------------------------------------------------------

namespace {

// A sprite vertex: its corner and texture coordinate, then the values of its quad (the
// same at all six vertices; the fragment stage takes them flat).
struct SpriteVertex {
    float pos_uv[4];   // window x, y; texture u, v
    float color[4];    // r, g, b, a
    float depth[4];    // depth at the feet, fog distance, depth gradient, y of the feet
    float extra[4];    // y of the head, water line y, shadow intensity, depth pass
    float foot[3];     // world point of the feet
    float additive[3]; // additive light
};
// Four vec4 and two vec3 make 22 floats. The assertion catches a changed struct, whose attribute
// table in init and shader inputs must change with it.
constexpr int VERTEX_FLOATS = sizeof(SpriteVertex) / sizeof(float);
static_assert(VERTEX_FLOATS == 22);

// Depth falls linearly from the feet to the head, so the upper part of a sprite lies nearer. With
// feet at y 200, head at y 100, depth 0.6 and gradient 0.02, a vertex at y 150 has h_frac 0.5 and
// depth 0.59. The last line turns that 0 to 1 depth into clip space with w at 1, replacing the z
// of the projection.
const char* const SPRITE_VS = R"(#version 330 core
layout(location = 0) in vec4 a_pos_uv;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec4 a_depth;    // depth, fog distance, gradient, y of the feet
layout(location = 3) in vec4 a_extra;    // y of the head, water line, shadow, depth pass
layout(location = 4) in vec3 a_foot;
layout(location = 5) in vec3 a_additive;
uniform mat4 u_projection;
out vec2 v_uv;
out float v_window_y;
flat out vec4 v_color;
flat out float v_fog_dist;
flat out vec3 v_extra; // water line, shadow, depth pass
flat out vec3 v_foot;
flat out vec3 v_additive;
void main()
{
    v_uv = a_pos_uv.zw;
    v_window_y = a_pos_uv.y;
    v_color = a_color;
    v_fog_dist = a_depth.y;
    v_extra = a_extra.yzw;
    v_foot = a_foot;
    v_additive = a_additive;
    vec4 p = u_projection * vec4(a_pos_uv.xy, 0.0, 1.0);
    float h_range = max(a_depth.w - a_extra.x, 1.0);
    float h_frac = clamp((a_depth.w - a_pos_uv.y) / h_range, 0.0, 1.0);
    float d = a_depth.x - a_depth.z * h_frac;
    gl_Position = vec4(p.xy, 2.0 * d - 1.0, 1.0);
}
)";

// Declarations alone: init puts the cloud noise function between this part and the main function,
// so the two strings must stay separate.
const char* const SPRITE_FS_HEAD = R"(#version 330 core
in vec2 v_uv;
in float v_window_y;
flat in vec4 v_color;
flat in float v_fog_dist;
flat in vec3 v_extra;
flat in vec3 v_foot;
flat in vec3 v_additive;
out vec4 frag_color;
uniform sampler2D u_texture;
uniform float u_fog_density;
uniform vec3 u_fog_color;
uniform sampler2DShadow u_shadow_map;
uniform mat4 u_light_vp;
uniform vec3 u_torch_pos;
uniform vec3 u_torch_color;
uniform float u_torch_radius;
uniform float u_torch_strength;
uniform sampler2D u_lightmap; // declared for the game loop; no lightmap term is applied
uniform vec2 u_lm_cells;
uniform float u_cloud_strength;
uniform vec2 u_cloud_wind;
uniform float u_cloud_time;
)";

const char* const SPRITE_FS_MAIN = R"(
void main()
{
    float water_clip_y = v_extra.x;
    float shadow_intensity = v_extra.y;
    vec4 tex = texture(u_texture, v_uv);
    vec4 color;
    color.rgb = tex.rgb * (v_color.rgb * v_color.a + v_additive);
    color.a = tex.a * v_color.a;
    if (color.a < 0.004)
        discard;
    // Only the solid body of a sprite occludes.
    if (v_extra.z > 0.5) {
        if (color.a < 0.25)
            discard;
        gl_FragDepth = gl_FragCoord.z;
    } else {
        gl_FragDepth = color.a < 0.25 ? 1.0 : gl_FragCoord.z;
    }
    vec3 base = tex.rgb * (1.0 + v_additive);
    if (shadow_intensity > 0.0) {
        vec4 p = u_light_vp * vec4(v_foot, 1.0);
        if (p.w > 0.0) {
            vec3 q = p.xyz / p.w * 0.5 + 0.5;
            if (q.x >= 0.0 && q.x <= 1.0 && q.y >= 0.0 && q.y <= 1.0 && q.z <= 1.0) {
                float lit = texture(u_shadow_map, vec3(q.xy, q.z - 0.006));
                float s = (1.0 - lit) * shadow_intensity;
                color.rgb *= 1.0 - s * 0.45;
            }
        }
    }
    if (u_cloud_strength > 0.001) {
        float c = cloud_noise(v_foot.xz * 0.035 + u_cloud_wind * u_cloud_time);
        c = smoothstep(0.38, 0.68, c);
        color.rgb *= mix(1.0, 0.55, c * u_cloud_strength);
    }
    if (u_torch_strength > 0.001 && u_torch_radius > 0.001) {
        float r = distance(v_foot, u_torch_pos) / u_torch_radius;
        color.rgb = mix(color.rgb, base, clamp(u_torch_strength * exp(-3.0 * r * r), 0.0, 1.0));
    }
    if (u_fog_density > 0.0 && v_fog_dist > 0.0) {
        float f = clamp(1.0 - exp(-u_fog_density * v_fog_dist), 0.0, 1.0);
        color.rgb = mix(color.rgb, u_fog_color * color.a, f);
    }
    if (water_clip_y >= 0.0 && v_window_y > water_clip_y)
        color *= 0.45;
    frag_color = color;
}
)";

// The whole quad takes one depth from a uniform, with no gradient towards the head.
const char* const SOFT_VS = R"(#version 330 core
layout(location = 0) in vec4 a_pos_uv;
uniform mat4 u_projection;
uniform float u_depth;
out vec2 v_uv;
void main()
{
    v_uv = a_pos_uv.zw;
    vec4 p = u_projection * vec4(a_pos_uv.xy, 0.0, 1.0);
    gl_Position = vec4(p.xy, 2.0 * u_depth - 1.0, 1.0);
}
)";

// Averages the alpha of nine samples in a 3 by 3 grid spaced u_feather texels apart; a feather of
// 0 reads the same point nine times and gives no blur. Texture colour is ignored. Unlike the
// sprite shader this one does not multiply the colour by alpha, which makes no difference for the
// black that draw_soft_ passes.
const char* const SOFT_FS = R"(#version 330 core
in vec2 v_uv;
out vec4 frag_color;
uniform sampler2D u_texture;
uniform vec4 u_color;
uniform vec2 u_texel;
uniform float u_feather;
void main()
{
    vec2 step = u_texel * u_feather;
    float a = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            a += texture(u_texture, v_uv + vec2(float(x), float(y)) * step).a;
    a /= 9.0;
    if (a < 0.01)
        discard;
    frag_color = vec4(u_color.rgb, a * u_color.a);
}
)";

// Six vertices of x, y, u, v.
constexpr int SOFT_QUAD_FLOATS = 6 * 4;

// Corner order of the two triangles: a plain quad (top-left, top-right, bottom-left;
// top-right, bottom-right, bottom-left) and a silhouette (its corners in drawing order).
constexpr int PLAIN_ORDER[6] = {0, 1, 2, 1, 3, 2};
constexpr int SILHOUETTE_ORDER[6] = {0, 1, 2, 0, 2, 3};

// The run key of a quad: its texture and filter.
uint64_t run_key(const SpriteQuad& q) { return static_cast<uint64_t>(q.texture) << 1 | (q.linear ? 1u : 0u); }

} // namespace

// Takes the extremes of all four corners, since a rotated or skewed quad can have any corner
// outermost. The result is window pixels with y0 at the top.
void SpriteQuad::bounds(float& x0, float& y0, float& x1, float& y1) const
{
    x0 = x1 = corner[0][0];
    y0 = y1 = corner[0][1];
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, corner[i][0]);
        x1 = std::max(x1, corner[i][0]);
        y0 = std::min(y0, corner[i][1]);
        y1 = std::max(y1, corner[i][1]);
    }
}

// ---- set-up ---------------------------------------------------------------------

SpriteRenderer::~SpriteRenderer() { shutdown(); }

void SpriteRenderer::init()
{
    // Releases the objects of an earlier init, so calling init again does not leak them.
    shutdown();
    // The noise function has to stand before main, which calls it.
    const std::string fragment = std::string(SPRITE_FS_HEAD) + std::string(world_glsl::CLOUD_NOISE) + SPRITE_FS_MAIN;
    shader.compile(SPRITE_VS, fragment);
    shadow_shader.compile(SOFT_VS, SOFT_FS);

    const GLuint p = shader.program;
    // A uniform the GLSL compiler drops as unused has location -1, and glUniform calls ignore that
    // value, so no location needs checking before use.
    loc_projection = glGetUniformLocation(p, "u_projection");
    loc_texture = glGetUniformLocation(p, "u_texture");
    loc_fog_density = glGetUniformLocation(p, "u_fog_density");
    loc_fog_color = glGetUniformLocation(p, "u_fog_color");
    loc_shadow_map = glGetUniformLocation(p, "u_shadow_map");
    loc_light_vp = glGetUniformLocation(p, "u_light_vp");
    loc_torch_pos = glGetUniformLocation(p, "u_torch_pos");
    loc_torch_color = glGetUniformLocation(p, "u_torch_color");
    loc_torch_radius = glGetUniformLocation(p, "u_torch_radius");
    loc_torch_strength = glGetUniformLocation(p, "u_torch_strength");
    loc_lightmap = glGetUniformLocation(p, "u_lightmap");
    loc_lm_cells = glGetUniformLocation(p, "u_lm_cells");
    loc_cloud_strength = glGetUniformLocation(p, "u_cloud_strength");
    loc_cloud_wind = glGetUniformLocation(p, "u_cloud_wind");
    loc_cloud_time = glGetUniformLocation(p, "u_cloud_time");

    const GLuint s = shadow_shader.program;
    loc_shadow_projection = glGetUniformLocation(s, "u_projection");
    loc_shadow_depth = glGetUniformLocation(s, "u_depth");
    loc_shadow_color = glGetUniformLocation(s, "u_color");
    loc_shadow_texture = glGetUniformLocation(s, "u_texture");
    loc_shadow_texel = glGetUniformLocation(s, "u_texel");
    loc_shadow_feather = glGetUniformLocation(s, "u_feather");

    // glUniform writes to the program in use, so this one must be bound first. Zero cloud strength
    // and fog density switch those terms off until their setters are called. Units 4 and 5 must
    // match the ones draw_uploaded binds to.
    glUseProgram(p);
    glUniform1f(loc_cloud_strength, 0);
    glUniform1f(loc_fog_density, 0);
    glUniform3f(loc_fog_color, 0.5f, 0.6f, 0.8f);
    glUniform1i(loc_shadow_map, 4);
    glUniform1i(loc_lightmap, 5);
    glUniform2f(loc_lm_cells, 0, 0);
    glUniform1i(loc_texture, 0);
    state_ = SpriteState{};
    shadow_intensity = 0;

    GLuint names[2] = {0, 0};
    glGenVertexArrays(2, names);
    // The names are copied out before glGenBuffers reuses the array.
    vao = names[0];
    soft_vao = names[1];
    glGenBuffers(2, names);
    vbo = names[0];
    soft_vbo = names[1];
    glBindVertexArray(vao);
    // glVertexAttribPointer records the buffer bound at the time of the call, so vbo must be bound
    // before the loop and soft_vbo before its own attribute below.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const GLsizei stride = sizeof(SpriteVertex);
    const struct {
        GLuint location;
        GLint size;
        size_t offset;
    } attributes[] = {
        {0, 4, offsetof(SpriteVertex, pos_uv)}, {1, 4, offsetof(SpriteVertex, color)},
        {2, 4, offsetof(SpriteVertex, depth)},  {3, 4, offsetof(SpriteVertex, extra)},
        {4, 3, offsetof(SpriteVertex, foot)},   {5, 3, offsetof(SpriteVertex, additive)},
    };
    // The locations and sizes repeat the layout lines of SPRITE_VS; a change on one side needs the
    // same change on the other.
    for (const auto& a : attributes) {
        glEnableVertexAttribArray(a.location);
        glVertexAttribPointer(a.location, a.size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(a.offset));
    }
    glBindVertexArray(soft_vao);
    glBindBuffer(GL_ARRAY_BUFFER, soft_vbo);
    glBufferData(GL_ARRAY_BUFFER, SOFT_QUAD_FLOATS * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Maps window pixels, y downwards, to clip space. For 800 by 600, x 800 gives 2 - 1 = 1 and y 600
// gives -2 + 1 = -1. A size below 1 counts as 1, which avoids dividing by zero. Both programs need
// the matrix, so this must be called again after init or a change of window size.
void SpriteRenderer::set_projection(int w, int h)
{
    const float fw = static_cast<float>(std::max(w, 1));
    const float fh = static_cast<float>(std::max(h, 1));
    // clang-format off
    const float m[16] = {
        2.0f / fw, 0,          0,  0,
        0,         -2.0f / fh, 0,  0,
        0,         0,          -1, 0,
        -1,        1,          0,  1,
    };
    // clang-format on
    glUseProgram(shader.program);
    // The array lists the matrix column by column, so no transposing is asked for.
    glUniformMatrix4fv(loc_projection, 1, GL_FALSE, m);
    glUseProgram(shadow_shader.program);
    glUniformMatrix4fv(loc_shadow_projection, 1, GL_FALSE, m);
    glUseProgram(shader.program);
}

void SpriteRenderer::set_fog(float density, const float* color)
{
    glUseProgram(shader.program);
    glUniform1f(loc_fog_density, density);
    glUniform3fv(loc_fog_color, 1, color);
}

// The intensity goes into state_ as well, so it reaches quads made from now on, while quads made
// earlier keep theirs. The matrix is left as it was when light_vp is null or the effective
// intensity is not positive. The texture stays the caller's; shutdown does not delete it.
void SpriteRenderer::set_shadow_env(const float* light_vp, uint32_t shadow_texture, float intensity)
{
    shadow_tex = shadow_texture;
    shadow_intensity = effective_shadow_intensity(intensity, shadow_texture);
    state_.shadow = shadow_intensity;
    if (light_vp && shadow_intensity > 0) {
        glUseProgram(shader.program);
        glUniformMatrix4fv(loc_light_vp, 1, GL_FALSE, light_vp);
    }
}

// pos and color point to three floats each. The torch pulls a sprite towards its untinted texture
// colour by strength * exp(-3 * r * r), with r the distance of the feet over the radius: at
// strength 1 that is about 0.47 at half the radius and 0.05 at the full radius.
void SpriteRenderer::set_torch(const float* pos, const float* color, float radius, float strength)
{
    glUseProgram(shader.program);
    glUniform3fv(loc_torch_pos, 1, pos);
    glUniform3fv(loc_torch_color, 1, color);
    glUniform1f(loc_torch_radius, radius);
    glUniform1f(loc_torch_strength, strength);
}

// The noise pattern is shifted by wind * time. Full strength darkens the thickest cloud to 0.55 of
// the colour; a strength of 0.001 or less skips the noise altogether.
void SpriteRenderer::set_cloud_shadow(float strength, const float* wind, float time)
{
    glUseProgram(shader.program);
    glUniform1f(loc_cloud_strength, strength);
    glUniform2fv(loc_cloud_wind, 1, wind);
    glUniform1f(loc_cloud_time, time);
}

// Keeps the name for draw_uploaded, which binds it to unit 5 unless it is 0. The caller still owns
// the texture.
void SpriteRenderer::set_lightmap(uint32_t texture, int cells_w, int cells_h)
{
    lightmap = texture;
    glUseProgram(shader.program);
    glUniform2f(loc_lm_cells, static_cast<float>(cells_w), static_cast<float>(cells_h));
}

// ---- per-sprite state -----------------------------------------------------------

void SpriteRenderer::set_foot_world(float x, float y, float z)
{
    state_.foot[0] = x;
    state_.foot[1] = y;
    state_.foot[2] = z;
    // Restores the intensity that clear_shadow_sample set to 0, so a sprite placed after such a
    // call receives shadows again.
    if (shadow_intensity > 0)
        state_.shadow = shadow_intensity;
}

// y_bottom is the window y of the feet, and the head lies above it, at a smaller y: 300 with
// height 80 gives 220. The height counts as at least 1, which keeps the head above the feet.
void SpriteRenderer::set_depth_gradient(float gradient, float y_bottom, float height)
{
    depth_gradient = gradient;
    state_.depth_gradient = gradient;
    state_.y_bottom = y_bottom;
    state_.y_top = y_bottom - std::max(1.0f, height);
}

// Held as a float because it travels as a vertex attribute; the shader tests it against 0.5.
void SpriteRenderer::set_depth_pass(bool depth_pass) { state_.depth_pass = depth_pass ? 1.0f : 0.0f; }

// Added to the tint before the texture colour is multiplied in, and not scaled by the quad's
// alpha.
void SpriteRenderer::set_additive_light(float r, float g, float b)
{
    state_.additive[0] = r;
    state_.additive[1] = g;
    state_.additive[2] = b;
}

// A window y; the part of the sprite below it is dimmed, and any negative value turns this off.
void SpriteRenderer::set_water_clip(float y) { state_.water_clip_y = y; }

// Resets shadow, additive light and water line for the next quads. The foot point, depth gradient
// and depth pass flag keep their values.
void SpriteRenderer::clear_shadow_sample()
{
    state_.shadow = 0;
    state_.additive[0] = state_.additive[1] = state_.additive[2] = 0;
    state_.water_clip_y = -1;
}

// ---- quads ----------------------------------------------------------------------

SpriteQuad SpriteRenderer::make_quad(uint32_t texture, float x, float y, float w, float h, bool mirror, float r,
                                     float g, float b, float a, float depth, float fog_dist, bool flip_v) const
{
    SpriteQuad q;
    q.texture = texture;
    q.linear = linear_filter ? 1 : 0;
    // Mirroring and flipping swap texture coordinates and leave the corners in place, so the
    // triangles keep their winding. Without flip_v the top edge has v 1.
    const float u0 = mirror ? 1.0f : 0.0f, u1 = mirror ? 0.0f : 1.0f;
    const float v_top = flip_v ? 0.0f : 1.0f, v_bottom = flip_v ? 1.0f : 0.0f;
    const float l = x, rt = x + w, t = y, bt = y + h;
    // Top-left, top-right, bottom-left, bottom-right.
    const float c[4][4] = {{l, t, u0, v_top}, {rt, t, u1, v_top}, {l, bt, u0, v_bottom}, {rt, bt, u1, v_bottom}};
    std::copy(&c[0][0], &c[0][0] + 16, &q.corner[0][0]);
    q.color[0] = r;
    q.color[1] = g;
    q.color[2] = b;
    q.color[3] = a;
    q.depth = depth;
    q.fog_dist = fog_dist;
    // A copy, so later setter calls do not change a quad already made and one batch can mix
    // sprites with different state.
    q.state = state_;
    return q;
}

SpriteQuad SpriteRenderer::make_rotated_quad(uint32_t texture, float cx, float cy, float half_w, float half_h,
                                             float angle, float r, float g, float b, float a, float depth,
                                             float fog_dist) const
{
    // An empty quad supplies texture coordinates, colour and state; the loop then overwrites x and
    // y alone.
    SpriteQuad q = make_quad(texture, 0, 0, 0, 0, false, r, g, b, a, depth, fog_dist, false);
    // The angle is in radians. As y grows downwards, a positive angle turns clockwise on screen:
    // at a quarter turn the offset (1, 0) becomes (0, 1), which points down.
    const float c = std::cos(angle), s = std::sin(angle);
    const float offsets[4][2] = {{-half_w, -half_h}, {half_w, -half_h}, {-half_w, half_h}, {half_w, half_h}};
    for (int i = 0; i < 4; ++i) {
        q.corner[i][0] = cx + offsets[i][0] * c - offsets[i][1] * s;
        q.corner[i][1] = cy + offsets[i][0] * s + offsets[i][1] * c;
    }
    return q;
}

// ---- draws ----------------------------------------------------------------------

void SpriteRenderer::upload_quads(const SpriteQuad* quads, size_t count, const uint32_t* order)
{
    // 6 * 22 = 132 floats per quad. The vectors are members, so a later upload of the same size or
    // less reuses their memory.
    staging_.resize(count * 6 * VERTEX_FLOATS);
    run_keys_.resize(count);
    float* out = staging_.data();
    for (size_t i = 0; i < count; ++i) {
        // With an order list, count is the length of that list and each entry must be a valid
        // index into quads. Vertices and keys are stored in the listed order, so the positions
        // given to draw_uploaded count along the list and not along quads.
        const SpriteQuad& q = quads[order ? order[i] : i];
        run_keys_[i] = run_key(q);
        SpriteVertex v{};
        std::copy(q.color, q.color + 4, v.color);
        v.depth[0] = q.depth;
        v.depth[1] = q.fog_dist;
        v.depth[2] = q.state.depth_gradient;
        v.depth[3] = q.state.y_bottom;
        v.extra[0] = q.state.y_top;
        v.extra[1] = q.state.water_clip_y;
        v.extra[2] = q.state.shadow;
        v.extra[3] = q.state.depth_pass;
        std::copy(q.state.foot, q.state.foot + 3, v.foot);
        std::copy(q.state.additive, q.state.additive + 3, v.additive);
        const int* corners = q.silhouette ? SILHOUETTE_ORDER : PLAIN_ORDER;
        // All but pos_uv stays the same over the six vertices, as the flat shader inputs expect.
        for (int k = 0; k < 6; ++k) {
            std::copy(q.corner[corners[k]], q.corner[corners[k]] + 4, v.pos_uv);
            std::memcpy(out, &v, sizeof v);
            out += VERTEX_FLOATS;
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // Fresh storage for every upload: the driver need not wait for draws still reading the
    // previous contents.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(staging_.size() * sizeof(float)), staging_.data(),
                 GL_STREAM_DRAW);
    uploaded_ = count;
}

// Draws a range of the last upload, in quads. It can be called several times per upload, for
// instance with other GL depth or colour masks for each range. Another upload_quads, draw,
// draw_rotated or draw_shadow in between replaces the buffer contents.
void SpriteRenderer::draw_uploaded(size_t first, size_t count)
{
    // Cuts the range to what was uploaded: with 10 quads, first 8 and count 5 leave 2, and first
    // 10 leaves none. Checking first beforehand keeps the unsigned subtraction from wrapping.
    count = first < uploaded_ ? std::min(count, uploaded_ - first) : 0;
    if (count == 0)
        return;
    glUseProgram(shader.program);
    if (shadow_intensity > 0) {
        glActiveTexture(GL_TEXTURE4);
        glBindTexture(GL_TEXTURE_2D, shadow_tex);
    }
    if (lightmap != 0) {
        glActiveTexture(GL_TEXTURE5);
        glBindTexture(GL_TEXTURE_2D, lightmap);
    }
    glBindVertexArray(vao);
    const size_t end = first + count;
    // Each pass takes the longest run of equal keys. Keys 10, 10, 11 give two draws, of 12
    // vertices from 0 and of 6 from 12. Since neighbours alone are merged, the order of the upload
    // decides how many draws are needed.
    for (size_t run = first; run < end;) {
        size_t next = run + 1;
        while (next < end && run_keys_[next] == run_keys_[run])
            ++next;
        // Undoes run_key: the upper bits are the texture name, the lowest bit the filter.
        bind_sprite_texture_(static_cast<uint32_t>(run_keys_[run] >> 1), (run_keys_[run] & 1) != 0);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(run * 6), static_cast<GLsizei>((next - run) * 6));
        ++draw_count_;
        run = next;
    }
    glBindVertexArray(0);
}

void SpriteRenderer::draw_quads(const SpriteQuad* quads, size_t count)
{
    // Returns before uploading, so an empty list leaves the previous upload usable.
    if (count == 0)
        return;
    upload_quads(quads, count);
    draw_uploaded(0, count);
}

void SpriteRenderer::bind_sprite_texture_(uint32_t texture, bool linear)
{
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // With name 0 bound, these calls would act on GL's default texture object, so it is left
    // alone.
    if (texture != 0) {
        // Set only when it differs: drivers may flush queued drawing on any parameter
        // change, and most sprite textures keep one filter for their whole life.
        const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
        // The filter belongs to the texture object and not to the draw, so a change here lasts for
        // later users of the texture. A mipmap filter counts as different and is replaced too.
        GLint min_filter = 0, mag_filter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
        if (min_filter != filter)
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        if (mag_filter != filter)
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
}

// Uploads and draws a single quad, with one buffer upload per call; many sprites go out cheaper
// through draw_quads.
void SpriteRenderer::draw(uint32_t texture, float x, float y, float w, float h, bool mirror, float r, float g, float b,
                          float a, float depth, float fog_dist, bool flip_v)
{
    const SpriteQuad q = make_quad(texture, x, y, w, h, mirror, r, g, b, a, depth, fog_dist, flip_v);
    draw_quads(&q, 1);
}

void SpriteRenderer::draw_rotated(uint32_t texture, float cx, float cy, float half_w, float half_h, float angle,
                                  float r, float g, float b, float a, float depth, float fog_dist)
{
    const SpriteQuad q = make_rotated_quad(texture, cx, cy, half_w, half_h, angle, r, g, b, a, depth, fog_dist);
    draw_quads(&q, 1);
}

namespace {

// The sheared silhouette of draw_shadow and draw_shadow_soft, corners in drawing order:
// bottom edge on the feet (v 0), top edge raised by h * scale - y_offset and shifted by
// skew (v 1).
void silhouette(float x, float y, float w, float h, bool mirror, float skew, float y_offset, float scale,
                float out[4][4])
{
    const float u0 = mirror ? 1.0f : 0.0f, u1 = mirror ? 0.0f : 1.0f;
    // For y 100, h 80, scale 0.5 and y_offset 4, the bottom is 180 and the top 180 - 40 + 4 = 144.
    // A positive y_offset therefore lowers the top edge and leaves the feet in place.
    const float bottom = y + h, top = y + h - h * scale + y_offset;
    // Bottom-left, bottom-right, top-right, top-left.
    const float c[4][4] = {
        {x, bottom, u0, 0}, {x + w, bottom, u1, 0}, {x + w + skew, top, u1, 1}, {x + skew, top, u0, 1}};
    std::copy(&c[0][0], &c[0][0] + 16, &out[0][0]);
}

// Six vertices (x, y, u, v) of a silhouette's corners.
void silhouette_vertices(const float c[4][4], float out[SOFT_QUAD_FLOATS])
{
    for (int k = 0; k < 6; ++k)
        std::copy(c[SILHOUETTE_ORDER[k]], c[SILHOUETTE_ORDER[k]] + 4, out + 4 * k);
}

} // namespace

// Uses the sprite program with a black tint and a fog distance of 0, which keeps fog off it.
// make_quad copies state_, so the current gradient, foot point, water line and additive light
// apply to the shadow as well.
void SpriteRenderer::draw_shadow(uint32_t texture, float x, float y, float w, float h, bool mirror, float skew,
                                 float y_offset, float scale, float alpha, float depth)
{
    SpriteQuad q = make_quad(texture, 0, 0, 0, 0, false, 0, 0, 0, alpha, depth, 0, false);
    silhouette(x, y, w, h, mirror, skew, y_offset, scale, q.corner);
    // The corners run around the outline here, so upload_quads must split them with
    // SILHOUETTE_ORDER; the plain order would give wrong triangles.
    q.silhouette = 1;
    // The silhouette keeps the texture's own filter.
    upload_quads(&q, 1);
    glUseProgram(shader.program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindVertexArray(vao);
    // Issued directly because draw_uploaded would set the filter through bind_sprite_texture_.
    glDrawArrays(GL_TRIANGLES, 0, 6);
    ++draw_count_;
    glBindVertexArray(0);
}

// vertices must hold SOFT_QUAD_FLOATS values. The soft program stays in use afterwards; the sprite
// draws and setters bind their own program before they need it.
void SpriteRenderer::draw_soft_(uint32_t texture, const float* vertices, float alpha, float depth, float feather)
{
    glUseProgram(shadow_shader.program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The blur step is measured in texels, so the size of level 0 is queried. For a texture 64
    // wide and a feather of 2, neighbouring samples lie 2 / 64 = 0.03125 apart in u. A size of 0
    // gives a step of 0, and so no blur.
    GLint tw = 0, th = 0;
    if (texture != 0) {
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    }
    glUniform1f(loc_shadow_depth, depth);
    glUniform4f(loc_shadow_color, 0, 0, 0, alpha);
    glUniform1i(loc_shadow_texture, 0);
    glUniform2f(loc_shadow_texel, tw >= 1 ? 1.0f / static_cast<float>(tw) : 0.0f,
                th >= 1 ? 1.0f / static_cast<float>(th) : 0.0f);
    glUniform1f(loc_shadow_feather, feather);
    glBindVertexArray(soft_vao);
    glBindBuffer(GL_ARRAY_BUFFER, soft_vbo);
    glBufferData(GL_ARRAY_BUFFER, SOFT_QUAD_FLOATS * sizeof(float), vertices, GL_DYNAMIC_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
}

// Same shape as draw_shadow, but blurred and at one depth; state_ has no influence on it.
void SpriteRenderer::draw_shadow_soft(uint32_t texture, float x, float y, float w, float h, bool mirror, float skew,
                                      float y_offset, float scale, float alpha, float depth, float feather)
{
    float corners[4][4];
    silhouette(x, y, w, h, mirror, skew, y_offset, scale, corners);
    float vertices[SOFT_QUAD_FLOATS];
    silhouette_vertices(corners, vertices);
    draw_soft_(texture, vertices, alpha, depth, feather);
}

// c holds eight floats, an x, y pair per corner, so the caller may give the shadow any
// four-cornered shape.
void SpriteRenderer::draw_shadow_quad(uint32_t texture, const float* c, bool mirror, float alpha, float depth,
                                      float feather)
{
    const float u0 = mirror ? 1.0f : 0.0f, u1 = mirror ? 0.0f : 1.0f;
    // Corners: bottom-left, bottom-right, top-right, top-left.
    const float corners[4][4] = {{c[0], c[1], u0, 0}, {c[2], c[3], u1, 0}, {c[4], c[5], u1, 1}, {c[6], c[7], u0, 1}};
    float vertices[SOFT_QUAD_FLOATS];
    silhouette_vertices(corners, vertices);
    draw_soft_(texture, vertices, alpha, depth, feather);
}

// ---- release --------------------------------------------------------------------

void SpriteRenderer::shutdown()
{
    // Names are set to 0 once deleted, so repeated calls do no harm; both init and the destructor
    // rely on that. A GL context must be current while there are objects left to delete.
    for (uint32_t* name : {&vbo, &soft_vbo}) {
        if (*name != 0) {
            GLuint n = *name;
            glDeleteBuffers(1, &n);
            *name = 0;
        }
    }
    for (uint32_t* name : {&vao, &soft_vao}) {
        if (*name != 0) {
            GLuint n = *name;
            glDeleteVertexArrays(1, &n);
            *name = 0;
        }
    }
    shader.destroy();
    shadow_shader.destroy();
    // Makes draw_uploaded draw nothing until the next upload.
    uploaded_ = 0;
}
