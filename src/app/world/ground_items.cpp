#include "app/world/ground_items.h"

#include "net/kesh_net_types.h"
#include "services/log.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>

// ---- placement and colour ----------------------------------------------------------------

float item_icon_size(float camera_distance) { return 60.0f / std::max(camera_distance, 0.001f) * 38.0f; }

FlyIn item_fly_in(float age_s, float size, bool has_origin, float px, float py, float sx, float sy, uint32_t id)
{
    FlyIn f;
    if (!(age_s >= 0.0f) || age_s >= 0.45f)
        return f;
    const float p = age_s / 0.45f;
    f.dy = -std::sin(3.14159f * p) * (1.0f - 0.5f * p) * size * 1.8f;
    if (has_origin) {
        f.dx += (px - sx) * (1.0f - p);
        f.dy += (py - sy) * (1.0f - p);
    } else {
        const float side = (id & 1u) ? 1.0f : -1.0f;
        f.dx += side * (1.0f - p) * size * 0.3f;
    }
    return f;
}

float item_blink(float age_s, uint32_t id)
{
    if (!(age_s > 40.0f))
        return 0.0f;
    const float ramp = std::min(1.0f, (age_s - 40.0f) / 20.0f);
    const uint32_t h = (id * 0x9E3779B1u) >> 16;
    const float phase = std::fmod(age_s * (0.8f + 3.0f * ramp) + static_cast<float>(h) / 65536.0f, 1.0f);
    return phase < 0.55f - 0.2f * ramp ? 0.5f + 0.5f * ramp : 0.0f;
}

void apply_item_blink(float intensity, float& r, float& g, float& b)
{
    r += (1.0f - r) * intensity;
    g *= 1.0f - 0.7f * intensity;
    b *= 1.0f - 0.7f * intensity;
}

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

Sparkle item_sparkle(int i, float age_s, float cx, float cy, float beam_half_width, float beam_height_px)
{
    const float k = static_cast<float>(i) * 2654435.75f;
    const float p1 = std::fmod(0.3183f * k, 1.0f);
    const float speed = 0.6f + std::fmod(0.618f * k, 0.6f);
    const float q = std::fmod(speed * age_s / 2.8f + p1, 1.0f);
    Sparkle s;
    s.x = cx + 2.0f * beam_half_width * std::sin(1.5f * age_s + k);
    s.y = cy - beam_height_px * q;
    s.alpha = std::sin(3.14159f * q) * (1.0f - q) * 0.9f;
    return s;
}

bool nearest_drop_origin(const std::vector<VanishMark>& marks, float cx, float cy, DropOrigin& out)
{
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
            const float dx = (static_cast<float>(i) + 0.5f - 64.0f) / 64.0f;
            const float dy = (static_cast<float>(j) + 0.5f - 64.0f) / 64.0f;
            const float d2 = dx * dx + dy * dy;
            if (d2 > 1.0f)
                continue;
            uint8_t* p = &px[(static_cast<size_t>(j) * 128 + static_cast<size_t>(i)) * 4];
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

const char* GLOW_FS = R"(#version 330 core
in vec2 vUV;
uniform sampler2D u_tex;
uniform vec4 u_color;
out vec4 fragColor;
void main() {
    fragColor = vec4(u_color.rgb, u_color.a * texture(u_tex, vUV).a);
}
)";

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

void create_glow_resources(GroundItemState& s)
{
    if (s.glow_texture == 0) {
        const std::vector<uint8_t> px = glow_disc_pixels();
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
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
        glBufferData(GL_ARRAY_BUFFER, 96, nullptr, GL_DYNAMIC_DRAW);
        glEnableVertexAttribArray(0);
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
    s.glow_texture = s.glow_program = s.glow_vao = s.glow_vbo = 0;
    s.loc_proj = s.loc_depth = s.loc_color = s.loc_tex = -1;
}
