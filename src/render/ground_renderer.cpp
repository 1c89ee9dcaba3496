#include "render/ground_renderer.h"

#include "render/camera.h"
#include "render/light_params.h"

#include <GL/glew.h>

#include <cstddef>
#include <iterator>
#include <string>

// ---- programs -------------------------------------------------------------------

namespace {

const char* const GROUND_VS = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec2 a_lm_uv;
layout(location = 4) in vec4 a_color;
uniform mat4 u_mvp;
uniform mat4 u_light_vp;
uniform float u_clip_y;
out vec2 v_uv;
out vec3 v_normal;
out vec2 v_lm_uv;
out vec4 v_color;
out vec3 v_world;
out vec4 v_light_pos;
void main()
{
    v_uv = a_uv;
    v_normal = a_normal;
    v_lm_uv = a_lm_uv;
    v_color = a_color;
    v_world = a_position;
    v_light_pos = u_light_vp * vec4(a_position, 1.0);
    gl_Position = u_mvp * vec4(a_position, 1.0);
    gl_ClipDistance[0] = a_position.y - u_clip_y;
}
)";

const char* const GROUND_FS_HEAD = R"(#version 330 core
in vec2 v_uv;
in vec3 v_normal;
in vec2 v_lm_uv;
in vec4 v_color;
in vec3 v_world;
in vec4 v_light_pos;
out vec4 frag_color;
uniform sampler2D u_texture;
uniform sampler2D u_lightmap;
uniform vec3 u_light_dir;
uniform vec3 u_ambient;
uniform vec3 u_diffuse;
uniform vec3 u_env_light;
uniform vec3 u_cam_pos;
uniform float u_cloud_strength;
uniform vec2 u_cloud_wind;
uniform float u_time;
uniform vec2 u_map_size;
uniform float u_edge_fade;
uniform vec3 u_torch_pos;
uniform vec3 u_torch_color;
uniform float u_torch_radius;
uniform float u_torch_strength;
uniform float u_opacity;
uniform float u_water_level;
uniform float u_wave_speed;
)";

const char* const GROUND_FS_MAIN = R"(
void main()
{
    vec4 tex = texture(u_texture, v_uv);
    if (tex.a < 0.5)
        discard;
    tex.rgb *= v_color.rgb;
    // Unlit fill cells (vertex colour black) take no lightmap light.
    vec3 lm = vec3(0.0);
    if (v_color.r + v_color.g + v_color.b > 0.01)
        lm = clamp(texture(u_lightmap, v_lm_uv).rgb, 0.0, 1.0);
    vec3 pl = point_light_sum(v_world) * 0.8;
    vec3 surface = tex.rgb;
    vec3 base = surface * (1.0 + lm + pl);

    vec3 n = normalize(v_normal);
    float ndl_signed = dot(n, u_light_dir);
    float ndl = abs(ndl_signed); // both faces are lit
    float weight = (1.0 - u_opacity) + ndl * u_opacity;
    vec3 color = tex.rgb * clamp(weight * u_diffuse + u_ambient, 0.0, 1.0) + surface * lm + surface * pl;
    color *= clamp(u_env_light, 0.0, 1.0);

    float bias = max(0.0008 * (1.0 - max(ndl_signed, 0.0)), 0.0002);
    float s = sun_shadow(v_light_pos, bias);
    color *= 1.0 - s * 0.65;

    if (u_torch_strength > 0.001 && u_torch_radius > 0.001) {
        float r = distance(v_world, u_torch_pos) / u_torch_radius;
        color = mix(color, base, clamp(u_torch_strength * exp(-3.0 * r * r), 0.0, 1.0));
    }
    if (u_cloud_strength > 0.001) {
        float c = cloud_noise(v_world.xz * 0.035 + u_cloud_wind * u_time);
        c = smoothstep(0.38, 0.68, c);
        color *= mix(1.0, 0.55, c * u_cloud_strength);
    }
    if (u_water_level > -9000.0 && v_world.y < u_water_level) {
        float w = u_water_level - v_world.y;
        float caustic = caustics(v_world.xz, u_time * u_wave_speed);
        color += caustic * clamp(u_env_light, 0.0, 1.0) * u_diffuse * exp(-0.15 * w) * max(ndl_signed, 0.0) * (1.0 - s);
    }
    color = mix(color, u_fog_color, fog_factor(distance(v_world, u_cam_pos)));

    float fade = 1.0;
    if (u_edge_fade > 0.0 && u_map_size.x > 0.0) {
        float dx = min(v_world.x, u_map_size.x - v_world.x);
        float dz = min(-v_world.z, u_map_size.y + v_world.z);
        fade = smoothstep(0.0, u_edge_fade, min(dx, dz));
    }
    frag_color = vec4(color * fade, v_color.a);
}
)";

const char* const DEPTH_VS = R"(#version 330 core
layout(location = 0) in vec3 a_position;
uniform mat4 u_mvp;
void main() { gl_Position = u_mvp * vec4(a_position, 1.0); }
)";

const char* const DEPTH_FS = R"(#version 330 core
void main() {}
)";

} // namespace

// ---- set-up ---------------------------------------------------------------------

GroundMesh upload_mesh(uint32_t texture, const void* vertices, size_t count, size_t stride,
                       const MeshAttribute* attributes, size_t attribute_count)
{
    GroundMesh mesh;
    mesh.texture = texture;
    mesh.count = static_cast<int32_t>(count);
    GLuint names[1] = {0};
    glGenVertexArrays(1, names);
    mesh.vao = names[0];
    glGenBuffers(1, names);
    mesh.vbo = names[0];
    glBindVertexArray(mesh.vao);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * stride), vertices, GL_STATIC_DRAW);
    for (size_t i = 0; i < attribute_count; ++i) {
        const MeshAttribute& a = attributes[i];
        glEnableVertexAttribArray(a.index);
        glVertexAttribPointer(a.index, a.size, a.type, a.normalized ? GL_TRUE : GL_FALSE, static_cast<GLsizei>(stride),
                              reinterpret_cast<const void*>(a.offset));
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return mesh;
}

void draw_meshes(const std::vector<GroundMesh>& meshes, bool bind_textures)
{
    for (const GroundMesh& mesh : meshes) {
        if (bind_textures && mesh.texture != 0)
            glBindTexture(GL_TEXTURE_2D, mesh.texture);
        glBindVertexArray(mesh.vao);
        glDrawArrays(GL_TRIANGLES, 0, mesh.count);
    }
}

void delete_meshes(std::vector<GroundMesh>& meshes)
{
    for (const GroundMesh& m : meshes) {
        GLuint vbo = m.vbo, vao = m.vao;
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
    }
    meshes.clear();
}

GroundRenderer::~GroundRenderer() { shutdown(); }

void GroundRenderer::init()
{
    const std::string fragment = std::string(GROUND_FS_HEAD) + std::string(world_glsl::CLOUD_NOISE) +
                                 std::string(world_glsl::CAUSTICS) + std::string(world_glsl::POINT_LIGHTS) +
                                 std::string(world_glsl::SUN_SHADOW) + std::string(world_glsl::FOG) + GROUND_FS_MAIN;
    shader.compile(GROUND_VS, fragment);
    const GLuint p = shader.program;
    loc_texture = glGetUniformLocation(p, "u_texture");
    loc_lightmap = glGetUniformLocation(p, "u_lightmap");
    loc_shadow_map = glGetUniformLocation(p, "u_shadow_map");
    loc_cloud_strength = glGetUniformLocation(p, "u_cloud_strength");
    loc_cloud_wind = glGetUniformLocation(p, "u_cloud_wind");
    loc_time = glGetUniformLocation(p, "u_time");
    loc_water_level = glGetUniformLocation(p, "u_water_level");
    loc_wave_speed = glGetUniformLocation(p, "u_wave_speed");
    lighting.lookup(p);

    depth_shader.compile(DEPTH_VS, DEPTH_FS);
    loc_depth_mvp = glGetUniformLocation(depth_shader.program, "u_mvp");

    if (white_tex == 0) {
        const unsigned char white[4] = {255, 255, 255, 255};
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        white_tex = tex;
    }
}

void GroundRenderer::upload(const std::vector<Ground::MeshGroup>& groups, const std::vector<uint32_t>& textures)
{
    static const MeshAttribute attributes[] = {
        {0, 3, GL_FLOAT, false, offsetof(GroundVertex, position)},
        {1, 3, GL_FLOAT, false, offsetof(GroundVertex, normal)},
        {2, 2, GL_FLOAT, false, offsetof(GroundVertex, uv)},
        {3, 2, GL_FLOAT, false, offsetof(GroundVertex, lm_uv)},
        {4, 4, GL_UNSIGNED_BYTE, true, offsetof(GroundVertex, color)},
    };
    delete_meshes(meshes);
    for (const Ground::MeshGroup& group : groups) {
        if (group.vertices.empty())
            continue;
        const uint32_t texture = group.texture < textures.size() ? textures[group.texture] : white_tex;
        meshes.push_back(upload_mesh(texture, group.vertices.data(), group.vertices.size(), sizeof(GroundVertex),
                                     attributes, std::size(attributes)));
    }
}

void GroundRenderer::set_lightmap(uint32_t texture) { lightmap = texture; }

// ---- drawing --------------------------------------------------------------------

void GroundRenderer::draw(const Camera& camera, const LightParams& light)
{
    glUseProgram(shader.program);
    glUniform1i(loc_texture, 0);
    glUniform1i(loc_lightmap, 1);
    glUniform1i(loc_shadow_map, 2);
    glUniform1f(loc_cloud_strength, light.cloud_strength);
    glUniform2fv(loc_cloud_wind, 1, light.cloud_wind);
    glUniform1f(loc_time, light.time);
    glUniform1f(loc_water_level, light.water_level);
    glUniform1f(loc_wave_speed, light.wave_speed);
    lighting.upload(camera, light, map_size, edge_fade, 3);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, light.shadow_tex);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, lightmap);
    glActiveTexture(GL_TEXTURE0);

    draw_meshes(meshes, true);

    glBindVertexArray(0);
    for (int unit = 6; unit >= 2; --unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

void GroundRenderer::draw_depth(const float* light_vp)
{
    glUseProgram(depth_shader.program);
    glUniformMatrix4fv(loc_depth_mvp, 1, GL_FALSE, light_vp);
    draw_meshes(meshes, false); // nothing sampled
    glBindVertexArray(0);
}

// ---- release --------------------------------------------------------------------

void GroundRenderer::shutdown()
{
    delete_meshes(meshes);
    if (white_tex != 0) {
        GLuint tex = white_tex;
        glDeleteTextures(1, &tex);
        white_tex = 0;
    }
    shader.destroy();
    depth_shader.destroy();
    lightmap = 0;
}
