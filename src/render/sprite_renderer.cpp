#include "render/sprite_renderer.h"

#include "render/world_lighting.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <string>

// ---- programs -------------------------------------------------------------------

namespace {

const char* const SPRITE_VS = R"(#version 330 core
layout(location = 0) in vec4 a_pos_uv;
uniform mat4 u_projection;
uniform float u_depth;
uniform float u_depth_gradient;
uniform float u_sprite_y_top;
uniform float u_sprite_y_bot;
out vec2 v_uv;
out float v_window_y;
void main()
{
    v_uv = a_pos_uv.zw;
    v_window_y = a_pos_uv.y;
    vec4 p = u_projection * vec4(a_pos_uv.xy, 0.0, 1.0);
    float h_range = max(u_sprite_y_bot - u_sprite_y_top, 1.0);
    float h_frac = clamp((u_sprite_y_bot - a_pos_uv.y) / h_range, 0.0, 1.0);
    float d = u_depth - u_depth_gradient * h_frac;
    gl_Position = vec4(p.xy, 2.0 * d - 1.0, 1.0);
}
)";

const char* const SPRITE_FS_HEAD = R"(#version 330 core
in vec2 v_uv;
in float v_window_y;
out vec4 frag_color;
uniform sampler2D u_texture;
uniform vec4 u_color;
uniform vec3 u_additive_light;
uniform float u_depth_pass;
uniform float u_fog_density;
uniform vec3 u_fog_color;
uniform float u_fog_dist;
uniform sampler2DShadow u_shadow_map;
uniform mat4 u_light_vp;
uniform vec3 u_world_foot;
uniform float u_shadow_intensity;
uniform vec3 u_torch_pos;
uniform vec3 u_torch_color;
uniform float u_torch_radius;
uniform float u_torch_strength;
uniform sampler2D u_lightmap; // declared for the game loop; no lightmap term is applied
uniform vec2 u_lm_cells;
uniform float u_cloud_strength;
uniform vec2 u_cloud_wind;
uniform float u_cloud_time;
uniform float u_water_clip_y;
)";

const char* const SPRITE_FS_MAIN = R"(
void main()
{
    vec4 tex = texture(u_texture, v_uv);
    vec4 color;
    color.rgb = tex.rgb * (u_color.rgb * u_color.a + u_additive_light);
    color.a = tex.a * u_color.a;
    if (color.a < 0.004)
        discard;
    // Only the solid body of a sprite occludes.
    if (u_depth_pass > 0.5) {
        if (color.a < 0.25)
            discard;
        gl_FragDepth = gl_FragCoord.z;
    } else {
        gl_FragDepth = color.a < 0.25 ? 1.0 : gl_FragCoord.z;
    }
    vec3 base = tex.rgb * (1.0 + u_additive_light);
    if (u_shadow_intensity > 0.0) {
        vec4 p = u_light_vp * vec4(u_world_foot, 1.0);
        if (p.w > 0.0) {
            vec3 q = p.xyz / p.w * 0.5 + 0.5;
            if (q.x >= 0.0 && q.x <= 1.0 && q.y >= 0.0 && q.y <= 1.0 && q.z <= 1.0) {
                float lit = texture(u_shadow_map, vec3(q.xy, q.z - 0.006));
                float s = (1.0 - lit) * u_shadow_intensity;
                color.rgb *= 1.0 - s * 0.45;
            }
        }
    }
    if (u_cloud_strength > 0.001) {
        float c = cloud_noise(u_world_foot.xz * 0.035 + u_cloud_wind * u_cloud_time);
        c = smoothstep(0.38, 0.68, c);
        color.rgb *= mix(1.0, 0.55, c * u_cloud_strength);
    }
    if (u_torch_strength > 0.001 && u_torch_radius > 0.001) {
        float r = distance(u_world_foot, u_torch_pos) / u_torch_radius;
        color.rgb = mix(color.rgb, base, clamp(u_torch_strength * exp(-3.0 * r * r), 0.0, 1.0));
    }
    if (u_fog_density > 0.0 && u_fog_dist > 0.0) {
        float f = clamp(1.0 - exp(-u_fog_density * u_fog_dist), 0.0, 1.0);
        color.rgb = mix(color.rgb, u_fog_color * color.a, f);
    }
    if (u_water_clip_y >= 0.0 && v_window_y > u_water_clip_y)
        color *= 0.45;
    frag_color = color;
}
)";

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

constexpr int QUAD_FLOATS = 6 * 4;

} // namespace

// ---- set-up ---------------------------------------------------------------------

SpriteRenderer::~SpriteRenderer() { shutdown(); }

void SpriteRenderer::init()
{
    shutdown();
    const std::string fragment = std::string(SPRITE_FS_HEAD) + std::string(world_glsl::CLOUD_NOISE) + SPRITE_FS_MAIN;
    shader.compile(SPRITE_VS, fragment);
    shadow_shader.compile(SOFT_VS, SOFT_FS);

    const GLuint p = shader.program;
    loc_projection = glGetUniformLocation(p, "u_projection");
    loc_depth = glGetUniformLocation(p, "u_depth");
    loc_depth_gradient = glGetUniformLocation(p, "u_depth_gradient");
    loc_sprite_y_top = glGetUniformLocation(p, "u_sprite_y_top");
    loc_sprite_y_bot = glGetUniformLocation(p, "u_sprite_y_bot");
    loc_color = glGetUniformLocation(p, "u_color");
    loc_texture = glGetUniformLocation(p, "u_texture");
    loc_fog_density = glGetUniformLocation(p, "u_fog_density");
    loc_fog_color = glGetUniformLocation(p, "u_fog_color");
    loc_fog_dist = glGetUniformLocation(p, "u_fog_dist");
    loc_shadow_map = glGetUniformLocation(p, "u_shadow_map");
    loc_light_vp = glGetUniformLocation(p, "u_light_vp");
    loc_world_foot = glGetUniformLocation(p, "u_world_foot");
    loc_shadow_intensity = glGetUniformLocation(p, "u_shadow_intensity");
    loc_torch_pos = glGetUniformLocation(p, "u_torch_pos");
    loc_torch_color = glGetUniformLocation(p, "u_torch_color");
    loc_torch_radius = glGetUniformLocation(p, "u_torch_radius");
    loc_torch_strength = glGetUniformLocation(p, "u_torch_strength");
    loc_lightmap = glGetUniformLocation(p, "u_lightmap");
    loc_lm_cells = glGetUniformLocation(p, "u_lm_cells");
    loc_additive_light = glGetUniformLocation(p, "u_additive_light");
    loc_cloud_strength = glGetUniformLocation(p, "u_cloud_strength");
    loc_cloud_wind = glGetUniformLocation(p, "u_cloud_wind");
    loc_cloud_time = glGetUniformLocation(p, "u_cloud_time");
    loc_water_clip_y = glGetUniformLocation(p, "u_water_clip_y");
    loc_depth_pass = glGetUniformLocation(p, "u_depth_pass");

    const GLuint s = shadow_shader.program;
    loc_shadow_projection = glGetUniformLocation(s, "u_projection");
    loc_shadow_depth = glGetUniformLocation(s, "u_depth");
    loc_shadow_color = glGetUniformLocation(s, "u_color");
    loc_shadow_texture = glGetUniformLocation(s, "u_texture");
    loc_shadow_texel = glGetUniformLocation(s, "u_texel");
    loc_shadow_feather = glGetUniformLocation(s, "u_feather");

    glUseProgram(p);
    glUniform3f(loc_additive_light, 0, 0, 0);
    glUniform1f(loc_cloud_strength, 0);
    glUniform1f(loc_water_clip_y, -1);
    glUniform1f(loc_depth_pass, 0);
    glUniform1f(loc_fog_density, 0);
    glUniform3f(loc_fog_color, 0.5f, 0.6f, 0.8f);
    glUniform1f(loc_fog_dist, 0);
    glUniform1f(loc_shadow_intensity, 0);
    glUniform1i(loc_shadow_map, 4);
    glUniform1i(loc_lightmap, 5);
    glUniform2f(loc_lm_cells, 0, 0);
    glUniform1i(loc_texture, 0);

    GLuint names[1] = {0};
    glGenVertexArrays(1, names);
    vao = names[0];
    glGenBuffers(1, names);
    vbo = names[0];
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, QUAD_FLOATS * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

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

void SpriteRenderer::set_shadow_env(const float* light_vp, uint32_t shadow_texture, float intensity)
{
    shadow_tex = shadow_texture;
    shadow_intensity = effective_shadow_intensity(intensity, shadow_texture);
    glUseProgram(shader.program);
    glUniform1f(loc_shadow_intensity, shadow_intensity);
    if (light_vp && shadow_intensity > 0)
        glUniformMatrix4fv(loc_light_vp, 1, GL_FALSE, light_vp);
}

void SpriteRenderer::set_torch(const float* pos, const float* color, float radius, float strength)
{
    glUseProgram(shader.program);
    glUniform3fv(loc_torch_pos, 1, pos);
    glUniform3fv(loc_torch_color, 1, color);
    glUniform1f(loc_torch_radius, radius);
    glUniform1f(loc_torch_strength, strength);
}

void SpriteRenderer::set_cloud_shadow(float strength, const float* wind, float time)
{
    glUseProgram(shader.program);
    glUniform1f(loc_cloud_strength, strength);
    glUniform2fv(loc_cloud_wind, 1, wind);
    glUniform1f(loc_cloud_time, time);
}

void SpriteRenderer::set_lightmap(uint32_t texture, int cells_w, int cells_h)
{
    lightmap = texture;
    glUseProgram(shader.program);
    glUniform2f(loc_lm_cells, static_cast<float>(cells_w), static_cast<float>(cells_h));
}

// ---- per-sprite state -----------------------------------------------------------

void SpriteRenderer::set_foot_world(float x, float y, float z)
{
    glUseProgram(shader.program);
    glUniform3f(loc_world_foot, x, y, z);
    if (shadow_intensity > 0) {
        glUniform1f(loc_shadow_intensity, shadow_intensity);
        glActiveTexture(GL_TEXTURE4);
        glBindTexture(GL_TEXTURE_2D, shadow_tex);
    }
    if (lightmap != 0) {
        glActiveTexture(GL_TEXTURE5);
        glBindTexture(GL_TEXTURE_2D, lightmap);
    }
    glActiveTexture(GL_TEXTURE0);
}

void SpriteRenderer::set_depth_gradient(float gradient, float y_bottom, float height)
{
    depth_gradient = gradient;
    glUseProgram(shader.program);
    glUniform1f(loc_depth_gradient, gradient);
    glUniform1f(loc_sprite_y_bot, y_bottom);
    glUniform1f(loc_sprite_y_top, y_bottom - std::max(1.0f, height));
}

void SpriteRenderer::set_depth_pass(bool depth_pass)
{
    glUseProgram(shader.program);
    glUniform1f(loc_depth_pass, depth_pass ? 1.0f : 0.0f);
}

void SpriteRenderer::set_additive_light(float r, float g, float b)
{
    glUseProgram(shader.program);
    glUniform3f(loc_additive_light, r, g, b);
}

void SpriteRenderer::set_water_clip(float y)
{
    glUseProgram(shader.program);
    glUniform1f(loc_water_clip_y, y);
}

void SpriteRenderer::clear_shadow_sample()
{
    glUseProgram(shader.program);
    glUniform1f(loc_shadow_intensity, 0);
    glUniform3f(loc_additive_light, 0, 0, 0);
    glUniform1f(loc_water_clip_y, -1);
}

// ---- draws ----------------------------------------------------------------------

void SpriteRenderer::draw_quad_(const float* vertices)
{
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // Fresh storage for every quad: a driver need not wait for the previous draw that
    // still reads the old contents (the software renderer otherwise flushes per quad).
    glBufferData(GL_ARRAY_BUFFER, QUAD_FLOATS * sizeof(float), vertices, GL_DYNAMIC_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
}

void SpriteRenderer::bind_sprite_texture_(uint32_t texture)
{
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (texture != 0) {
        // Set only when it differs: drivers may flush queued drawing on any parameter
        // change, and most sprite textures keep one filter for their whole life.
        const GLint filter = linear_filter ? GL_LINEAR : GL_NEAREST;
        GLint min_filter = 0, mag_filter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
        if (min_filter != filter)
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        if (mag_filter != filter)
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
}

void SpriteRenderer::draw(uint32_t texture, float x, float y, float w, float h, bool mirror, float r, float g, float b,
                          float a, float depth, float fog_dist, bool flip_v)
{
    const float u0 = mirror ? 1.0f : 0.0f, u1 = mirror ? 0.0f : 1.0f;
    const float v_top = flip_v ? 0.0f : 1.0f, v_bottom = flip_v ? 1.0f : 0.0f;
    const float l = x, rt = x + w, t = y, bt = y + h;
    // clang-format off
    const float vertices[QUAD_FLOATS] = {
        l,  t,  u0, v_top,    rt, t,  u1, v_top,    l,  bt, u0, v_bottom,
        rt, t,  u1, v_top,    rt, bt, u1, v_bottom, l,  bt, u0, v_bottom,
    };
    // clang-format on
    glUseProgram(shader.program);
    glUniform1f(loc_depth, depth);
    glUniform1f(loc_fog_dist, fog_dist);
    glUniform4f(loc_color, r, g, b, a);
    glUniform1i(loc_texture, 0);
    bind_sprite_texture_(texture);
    draw_quad_(vertices);
}

void SpriteRenderer::draw_rotated(uint32_t texture, float cx, float cy, float half_w, float half_h, float angle,
                                  float r, float g, float b, float a, float depth, float fog_dist)
{
    const float c = std::cos(angle), s = std::sin(angle);
    auto corner = [&](float dx, float dy, float* out) {
        out[0] = cx + dx * c - dy * s;
        out[1] = cy + dx * s + dy * c;
    };
    float tl[2], tr[2], bl[2], br[2];
    corner(-half_w, -half_h, tl);
    corner(half_w, -half_h, tr);
    corner(-half_w, half_h, bl);
    corner(half_w, half_h, br);
    // clang-format off
    const float vertices[QUAD_FLOATS] = {
        tl[0], tl[1], 0, 1,   tr[0], tr[1], 1, 1,   bl[0], bl[1], 0, 0,
        tr[0], tr[1], 1, 1,   br[0], br[1], 1, 0,   bl[0], bl[1], 0, 0,
    };
    // clang-format on
    glUseProgram(shader.program);
    glUniform1f(loc_depth, depth);
    glUniform1f(loc_fog_dist, fog_dist);
    glUniform4f(loc_color, r, g, b, a);
    glUniform1i(loc_texture, 0);
    bind_sprite_texture_(texture);
    draw_quad_(vertices);
}

namespace {

// The sheared silhouette of draw_shadow and draw_shadow_soft: bottom edge on the feet
// (v 0), top edge raised by h * scale - y_offset and shifted by skew (v 1).
void silhouette(float x, float y, float w, float h, bool mirror, float skew, float y_offset, float scale, float* out)
{
    const float u0 = mirror ? 1.0f : 0.0f, u1 = mirror ? 0.0f : 1.0f;
    const float bottom = y + h, top = y + h - h * scale + y_offset;
    // clang-format off
    const float v[QUAD_FLOATS] = {
        x,        bottom, u0, 0,   x + w,        bottom, u1, 0,   x + w + skew, top, u1, 1,
        x,        bottom, u0, 0,   x + w + skew, top,    u1, 1,   x + skew,     top, u0, 1,
    };
    // clang-format on
    std::copy(v, v + QUAD_FLOATS, out);
}

} // namespace

void SpriteRenderer::draw_shadow(uint32_t texture, float x, float y, float w, float h, bool mirror, float skew,
                                 float y_offset, float scale, float alpha, float depth)
{
    float vertices[QUAD_FLOATS];
    silhouette(x, y, w, h, mirror, skew, y_offset, scale, vertices);
    glUseProgram(shader.program);
    glUniform1f(loc_depth, depth);
    glUniform1f(loc_fog_dist, 0);
    glUniform4f(loc_color, 0, 0, 0, alpha);
    glUniform1i(loc_texture, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    draw_quad_(vertices);
}

void SpriteRenderer::draw_soft_(uint32_t texture, const float* vertices, float alpha, float depth, float feather)
{
    glUseProgram(shadow_shader.program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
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
    draw_quad_(vertices);
}

void SpriteRenderer::draw_shadow_soft(uint32_t texture, float x, float y, float w, float h, bool mirror, float skew,
                                      float y_offset, float scale, float alpha, float depth, float feather)
{
    float vertices[QUAD_FLOATS];
    silhouette(x, y, w, h, mirror, skew, y_offset, scale, vertices);
    draw_soft_(texture, vertices, alpha, depth, feather);
}

void SpriteRenderer::draw_shadow_quad(uint32_t texture, const float* c, bool mirror, float alpha, float depth,
                                      float feather)
{
    const float u0 = mirror ? 1.0f : 0.0f, u1 = mirror ? 0.0f : 1.0f;
    // Corners: bottom-left, bottom-right, top-right, top-left.
    // clang-format off
    const float vertices[QUAD_FLOATS] = {
        c[0], c[1], u0, 0,   c[2], c[3], u1, 0,   c[4], c[5], u1, 1,
        c[0], c[1], u0, 0,   c[4], c[5], u1, 1,   c[6], c[7], u0, 1,
    };
    // clang-format on
    draw_soft_(texture, vertices, alpha, depth, feather);
}

// ---- release --------------------------------------------------------------------

void SpriteRenderer::shutdown()
{
    if (vbo != 0) {
        GLuint name = vbo;
        glDeleteBuffers(1, &name);
        vbo = 0;
    }
    if (vao != 0) {
        GLuint name = vao;
        glDeleteVertexArrays(1, &name);
        vao = 0;
    }
    shader.destroy();
    shadow_shader.destroy();
}
