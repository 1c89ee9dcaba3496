/*
 * Uploads the ground's mesh groups to GL buffers and draws them with terrain programs built per
 * set of light features, and also depth-only for shadow maps and for the sky's stencil mask. init
 * comes first, as it stores the program cache and makes the full program; upload then fills the
 * meshes, their triangle blocks and lowest_y. prepare belongs after upload, because it reads
 * lowest_y to decide on caustics and draws the uploaded meshes once. Each draw derives its
 * switches from the frame's light, looks the program up, sets it through use_program_ and sends
 * the triangles through draw_in_view_. The cache has to outlive the renderer, whose destructor
 * still calls it through shutdown.
 */
#include "render/ground_renderer.h"

#include "render/camera.h"
#include "render/gl_objects.h"
#include "render/light_params.h"

#include <GL/glew.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>

// ---- programs -------------------------------------------------------------------

namespace {

// Positions arrive in world space, so they pass unchanged to v_world. The clip distance takes
// effect only while GL_CLIP_DISTANCE0 is enabled: with u_clip_y at 2, a vertex at height 1.5 gets
// -0.5 and its side of the triangle is cut away.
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

// After the version line and the definitions of the features in the program
// (composite_source): each feature sits between #ifdef and #endif and keeps its own test.
const char* const GROUND_FS_HEAD = R"(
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

// The torch mixes towards base after the sun shadow is applied, so it brightens shadowed ground,
// while cloud shadows come later and darken torchlight too. The map runs from z = 0 to minus its
// height, hence the signs in dz: with a height of 100, z = -10 gives min(10, 90) = 10, and an edge
// fade of 20 then yields smoothstep = 0.5. A full sun shadow leaves 0.35 of the colour.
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

#ifdef SUN_SHADOW
    float bias = max(0.0008 * (1.0 - max(ndl_signed, 0.0)), 0.0002);
    float s = sun_shadow(v_light_pos, bias);
#else
    float s = 0.0;
#endif
    color *= 1.0 - s * 0.65;

#ifdef TORCH
    if (u_torch_strength > 0.001 && u_torch_radius > 0.001) {
        float r = distance(v_world, u_torch_pos) / u_torch_radius;
        color = mix(color, base, clamp(u_torch_strength * exp(-3.0 * r * r), 0.0, 1.0));
    }
#endif
#ifdef CLOUD_SHADOWS
    if (u_cloud_strength > 0.001) {
        float c = cloud_noise(v_world.xz * 0.035 + u_cloud_wind * u_time);
        c = smoothstep(0.38, 0.68, c);
        color *= mix(1.0, 0.55, c * u_cloud_strength);
    }
#endif
#ifdef CAUSTICS
    if (u_water_level > -9000.0 && v_world.y < u_water_level) {
        float w = u_water_level - v_world.y;
        float caustic = caustics(v_world.xz, u_time * u_wave_speed);
        color += caustic * clamp(u_env_light, 0.0, 1.0) * u_diffuse * exp(-0.15 * w) * max(ndl_signed, 0.0) * (1.0 - s);
    }
#endif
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

// Reads attribute 0 alone, so one program serves both the full ground vertices in draw_depth and
// the position-only cover buffer in mark_sky.
const char* const DEPTH_VS = R"(#version 330 core
layout(location = 0) in vec3 a_position;
uniform mat4 u_mvp;
void main() { gl_Position = u_mvp * vec4(a_position, 1.0); }
)";

// Depth is written without any fragment output, so the body can stay empty.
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
    // Both binds have to precede the attribute loop: glVertexAttribPointer records the array
    // buffer bound at that moment in the current vertex array. Later draws therefore bind the
    // vertex array alone.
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

// A mesh with texture 0 is drawn with whatever the active unit already holds, which may be the
// texture of the mesh before it.
void draw_meshes(const std::vector<GroundMesh>& meshes, bool bind_textures)
{
    for (const GroundMesh& mesh : meshes) {
        if (bind_textures && mesh.texture != 0)
            glBindTexture(GL_TEXTURE_2D, mesh.texture);
        glBindVertexArray(mesh.vao);
        glDrawArrays(GL_TRIANGLES, 0, mesh.count);
    }
}

// The textures are left alone, since the meshes only refer to them.
void delete_meshes(std::vector<GroundMesh>& meshes)
{
    for (const GroundMesh& m : meshes) {
        GLuint vbo = m.vbo, vao = m.vao;
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
    }
    meshes.clear();
}

bool has_cut_out_texels(const std::vector<uint8_t>& rgba)
{
    // Alpha is the fourth byte of each texel. The limit of 128 matches the shader's test at 0.5:
    // 127/255 is about 0.498 and would be discarded, 128/255 is about 0.502 and stays. An empty
    // vector gives false.
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] < 128)
            return true;
    return false;
}

std::vector<float> cover_positions(const std::vector<Ground::MeshGroup>& groups, const std::vector<bool>& may_discard,
                                   size_t& see_through)
{
    std::vector<float> through, opaque;
    for (size_t g = 0; g < groups.size(); ++g) {
        const std::vector<GroundVertex>& v = groups[g].vertices;
        // may_discard is matched to groups by index; a group past its end counts as having no
        // discarded texels.
        const bool cut_out = g < may_discard.size() && may_discard[g];
        // Steps over whole triangles, so one or two leftover vertices at the end of a group are
        // dropped.
        for (size_t t = 0; t + 3 <= v.size(); t += 3) {
            // One vertex below full alpha is enough to make the whole triangle see-through,
            // because alpha is interpolated across it: 255, 255, 254 goes to the first part.
            const bool solid = !cut_out && v[t].color[3] == 255 && v[t + 1].color[3] == 255 && v[t + 2].color[3] == 255;
            std::vector<float>& out = solid ? opaque : through;
            for (size_t k = t; k < t + 3; ++k)
                out.insert(out.end(), v[k].position, v[k].position + 3);
        }
    }
    // Counted before the opaque part is appended, and in vertices, not floats: two see-through
    // triangles are 18 floats and give 6.
    see_through = through.size() / 3;
    through.insert(through.end(), opaque.begin(), opaque.end());
    return through;
}

namespace {

// The terrain program's fragment source with the features and shadow slots it holds.
std::string terrain_source(uint32_t features, int shadow_slots)
{
    // The version line has to stay first in GLSL source, and the defines must come before the
    // chunks whose #ifdef blocks test them.
    std::string source = "#version 330 core\n";
    if (features & GROUND_SUN_SHADOW)
        source += "#define SUN_SHADOW\n";
    if (features & GROUND_TORCH)
        source += "#define TORCH\n";
    if (features & GROUND_CLOUD_SHADOWS)
        source += "#define CLOUD_SHADOWS\n";
    if (features & GROUND_CAUSTICS)
        source += "#define CAUSTICS\n";
    source += "#define PL_SHADOW_SLOTS " + std::to_string(shadow_slots) + "\n";
    // Left out only for the full program, the one with all features and all shadow slots; any
    // smaller build gets the define.
    if (features != EVERY_GROUND_FEATURE || shadow_slots != MAX_POINT_LIGHT_SHADOWS)
        source += "#define PL_LOOP_TO_COUNT\n";
    // GLSL needs declarations before use, so the uniforms in the head come first, then the shared
    // functions, and last the main function that calls them.
    return source + GROUND_FS_HEAD + std::string(world_glsl::CLOUD_NOISE) + std::string(world_glsl::CAUSTICS) +
           std::string(world_glsl::POINT_LIGHTS) + std::string(world_glsl::SUN_SHADOW) + std::string(world_glsl::FOG) +
           GROUND_FS_MAIN;
}

// Compiles the terrain program for its switches and looks its uniforms up. Throws the
// Shader errors.
std::unique_ptr<CachedProgram> build_terrain(uint32_t switches)
{
    auto t = std::make_unique<GroundProgram>();
    t->features = switches & EVERY_GROUND_FEATURE;
    // The slots are stored as a run of set bits, so counting them recovers the number: three slots
    // are 0x700 in the switches, 7 after the shift, and 3 bits.
    t->shadow_slots = std::popcount(switches >> 8); // the slot bits (terrain_switches)
    t->shader.compile(GROUND_VS, terrain_source(t->features, t->shadow_slots));
    const GLuint p = t->shader.program;
    // Uniforms that a cut program doesn't use get location -1, which glUniform calls ignore. That
    // lets use_program_ set the same list for each build without asking which features it holds.
    t->loc_texture = glGetUniformLocation(p, "u_texture");
    t->loc_lightmap = glGetUniformLocation(p, "u_lightmap");
    t->loc_shadow_map = glGetUniformLocation(p, "u_shadow_map");
    t->loc_cloud_strength = glGetUniformLocation(p, "u_cloud_strength");
    t->loc_cloud_wind = glGetUniformLocation(p, "u_cloud_wind");
    t->loc_time = glGetUniformLocation(p, "u_time");
    t->loc_water_level = glGetUniformLocation(p, "u_water_level");
    t->loc_wave_speed = glGetUniformLocation(p, "u_wave_speed");
    t->lighting.lookup(p);
    return t;
}

// The key under which the cache calls here make, find and release terrain programs. With four
// slots the full switches are 0xF0F: the feature bits 0xF and the slot bits 0xF00.
const ProgramFamily TERRAIN = {"[Ground] ", "terrain", terrain_switches(EVERY_GROUND_FEATURE, MAX_POINT_LIGHT_SHADOWS),
                               build_terrain};

// Whether ground at or below lowest_y lies under the water (the margin covers the interpolated
// heights); never at a level of -9000 or below, which the program takes as no water.
bool caustics_can_show(float water_level, float lowest_y)
{
    // The comparisons are negated so that a NaN on either side keeps the caustics in. At a water
    // level of 5, a lowest height of 5.005 still counts as under water (4.995 is below 5), while
    // 5.02 does not.
    return !(water_level <= -9000.0f) && !(lowest_y - 0.01f >= water_level);
}

// Whether the texture's level 0 has a texel below half opacity (read back once per upload).
// A texture without texels counts as one with them.
bool texture_has_cut_out_texels(uint32_t texture)
{
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    // Stays true when the size query reports no texels, which puts the group's triangles in the
    // see-through part of the sky mask, the cautious choice.
    bool cut_out = true;
    if (w > 0 && h > 0) {
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // Puts back 4, GL's default pack alignment, for other readbacks.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        cut_out = has_cut_out_texels(rgba);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return cut_out;
}

} // namespace

// Needs the GL context still current, as the shutdown deletes GL objects.
GroundRenderer::~GroundRenderer() { shutdown(); }

void GroundRenderer::init(ProgramCache& cache)
{
    programs = &cache;
    // Cleared along with the held features, so that nothing from an earlier use of the renderer
    // carries over into this one.
    last_drawn = nullptr;
    held_features = 0;
    cache.make(TERRAIN, TERRAIN.every);

    depth_shader.compile(DEPTH_VS, DEPTH_FS);
    loc_depth_mvp = glGetUniformLocation(depth_shader.program, "u_mvp");

    // A repeated init keeps the existing texture instead of leaking it.
    if (white_tex == 0) {
        const unsigned char white[4] = {255, 255, 255, 255};
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        // GL's default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete and sample as black instead of white.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        white_tex = tex;
    }
}

void GroundRenderer::upload(const std::vector<Ground::MeshGroup>& groups, const std::vector<uint32_t>& textures)
{
    // The indices match the layout locations in GROUND_VS. The colour is four normalised bytes, so
    // 255 reaches the shader as 1.0.
    static const MeshAttribute attributes[] = {
        {0, 3, GL_FLOAT, false, offsetof(GroundVertex, position)},
        {1, 3, GL_FLOAT, false, offsetof(GroundVertex, normal)},
        {2, 2, GL_FLOAT, false, offsetof(GroundVertex, uv)},
        {3, 2, GL_FLOAT, false, offsetof(GroundVertex, lm_uv)},
        {4, 4, GL_UNSIGNED_BYTE, true, offsetof(GroundVertex, color)},
    };
    delete_meshes(meshes);
    mesh_blocks.clear();
    lowest_y = 0;
    bool any_vertex = false;
    for (const Ground::MeshGroup& group : groups)
        for (const GroundVertex& v : group.vertices) {
            // The first vertex sets the value instead of being compared with 0, so ground lying
            // wholly at height 3 and above gives 3. Without any vertex it stays 0.
            lowest_y = any_vertex ? std::min(lowest_y, v.position[1]) : v.position[1];
            any_vertex = true;
        }
    std::unordered_map<uint32_t, bool> cut_out; // by texture, read back once
    // The fallback is known to be opaque white, so it needs no readback.
    cut_out[white_tex] = false;
    std::vector<bool> may_discard;
    for (const Ground::MeshGroup& group : groups) {
        const uint32_t texture = group.texture < textures.size() ? textures[group.texture] : white_tex;
        auto known = cut_out.find(texture);
        // Groups often share a texture, and glGetTexImage makes the CPU wait for GL, so each name
        // is examined once per upload. Name 0 is taken as cut out without being read.
        if (known == cut_out.end())
            known = cut_out.emplace(texture, texture == 0 || texture_has_cut_out_texels(texture)).first;
        // Pushed before empty groups are skipped, because cover_positions looks this list up by
        // group index; pushing it after the skip would shift the entries of later groups.
        may_discard.push_back(known->second);
        if (group.vertices.empty())
            continue;
        meshes.push_back(upload_mesh(texture, group.vertices.data(), group.vertices.size(), sizeof(GroundVertex),
                                     attributes, std::size(attributes)));
        // Added in step with meshes, since draw_in_view_ pairs the two lists by index.
        mesh_blocks.emplace_back().build(group.vertices.data(), sizeof(GroundVertex), 0,
                                         static_cast<int32_t>(group.vertices.size()));
    }
    // The old cover goes even when the new ground has no triangles; otherwise mark_sky would go on
    // masking with the previous map.
    delete_cover();
    size_t see_through = 0;
    const std::vector<float> cover = cover_positions(groups, may_discard, see_through);
    if (!cover.empty()) {
        static const MeshAttribute position = {0, 3, GL_FLOAT, false, 0};
        const GroundMesh mesh = upload_mesh(0, cover.data(), cover.size() / 3, 3 * sizeof(float), &position, 1);
        cover_vao = mesh.vao;
        cover_vbo = mesh.vbo;
        cover_see_through = static_cast<int32_t>(see_through);
        // Both parts share one buffer, the opaque one starting where the see-through one ends: 90
        // floats are 30 vertices, and with 12 of them see-through the opaque part has 18,
        // beginning at vertex 12.
        cover_opaque = static_cast<int32_t>(cover.size() / 3 - see_through);
        cover_blocks[0].build(cover.data(), 3 * sizeof(float), 0, cover_see_through);
        cover_blocks[1].build(cover.data(), 3 * sizeof(float), cover_see_through, cover_opaque);
    }
}

void GroundRenderer::delete_cover()
{
    if (cover_vao != 0) {
        GLuint vbo = cover_vbo, vao = cover_vao;
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
    }
    // Names, counts and blocks are reset together, so that the blocks never describe vertices of a
    // deleted buffer and a second call deletes nothing.
    cover_vao = cover_vbo = 0;
    cover_see_through = cover_opaque = 0;
    cover_blocks[0] = cover_blocks[1] = TriangleBlocks{};
}

// Relies on meshes and mesh_blocks having equal length and order. The run vectors are shared
// scratch, reused from mesh to mesh to save allocations. The program and its uniforms must already
// be set.
void GroundRenderer::draw_in_view_(const float* view, bool bind_textures, HeightCut cut)
{
    for (size_t i = 0; i < meshes.size(); ++i) {
        const GroundMesh& mesh = meshes[i];
        if (bind_textures && mesh.texture != 0)
            glBindTexture(GL_TEXTURE_2D, mesh.texture);
        glBindVertexArray(mesh.vao);
        draw_visible(mesh_blocks[i], view, run_firsts_, run_counts_, cut);
    }
}

// Stores the name only; use_program_ binds it to unit 1 at each draw.
void GroundRenderer::set_lightmap(uint32_t texture) { lightmap = texture; }

// ---- drawing --------------------------------------------------------------------

uint32_t GroundRenderer::features_for(const LightParams& light) const
{
    uint32_t f = 0;
    // Each as the program's own test would pass (a NaN keeps the feature in).
    if (!(effective_shadow_intensity(light.shadow_intensity, light.shadow_tex) <= 0.0f))
        f |= GROUND_SUN_SHADOW;
    // Both values have to pass, as in the shader: a strength of 0.5 with a radius of 0 leaves the
    // torch out.
    if (!(light.torch_strength <= 0.001f) && !(light.torch_radius <= 0.001f))
        f |= GROUND_TORCH;
    if (!(light.cloud_strength <= 0.001f))
        f |= GROUND_CLOUD_SHADOWS;
    // Caustics lie under the water only.
    if (caustics_can_show(light.water_level, lowest_y))
        f |= GROUND_CAUSTICS;
    return f;
}

void GroundRenderer::prepare(const GroundReach& reach, const std::function<void()>& between)
{
    if (programs == nullptr)
        return;
    // Caustics are taken out of the held set because draw adds that set to each frame's features;
    // they follow the water level instead.
    held_features = reach.held & EVERY_GROUND_FEATURE & ~GROUND_CAUSTICS;
    // Removing the held bits keeps the subsets below from producing the same switches twice.
    const uint32_t varying = reach.varying & EVERY_GROUND_FEATURE & ~held_features & ~GROUND_CAUSTICS;
    const uint32_t caustics = caustics_can_show(reach.water_level, lowest_y) ? GROUND_CAUSTICS : 0u;
    std::vector<uint32_t> wanted;
    // Every subset of the varying features; the caustics come with the water alone.
    for (uint32_t subset = varying;; subset = (subset - 1) & varying) {
        // Subtracting 1 and masking walks down through all subsets: varying bits 0b101 give 0b101,
        // 0b100, 0b001 and then 0.
        const uint32_t features = held_features | subset | caustics;
        wanted.push_back(terrain_switches(features, reach.shadow_slots));
        if (features & GROUND_CAUSTICS) // the ground above the water (draw)
            wanted.push_back(terrain_switches(features & ~GROUND_CAUSTICS, reach.shadow_slots));
        // Tested at the end so that the empty subset is handled too. Going on from 0 would wrap
        // round to the full set and never stop.
        if (subset == 0)
            break;
    }
    programs->prepare(TERRAIN, wanted, between);

    // The first draws, with an empty scissor box, in the state of the main and reflection passes.
    LightParams light;
    light.shadow_tex = reach.shadow_tex;
    // The clamp keeps the loop below inside the fixed arrays of shadow slots.
    light.num_point_lights = light.num_pl_shadows = std::clamp(reach.shadow_slots, 0, MAX_POINT_LIGHT_SHADOWS);
    for (int s = 0; s < light.num_pl_shadows; ++s) {
        // Each made-up light takes the slot of its own number, so all the slots a program looks at
        // have their shadow map in place.
        light.pl_shadow_idx[s] = s;
        light.pl_shadow_tex[s] = reach.pl_shadow_tex[s];
    }
    // Has to be created before the state changes below, because it saves what is current now and
    // restores it when the function returns.
    const gl_objects::InvisibleDraws invisible;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_STENCIL_TEST);
    const Camera camera;
    for (const GroundReach::Target& target : reach.targets) {
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
        if (target.clipped)
            glEnable(GL_CLIP_DISTANCE0);
        for (uint32_t switches : wanted) {
            if (!programs->has(TERRAIN, switches))
                continue;
            use_program_(*programs->find_as<GroundProgram>(TERRAIN, switches), camera, light);
            for (const GroundMesh& mesh : meshes) {
                if (mesh.texture != 0)
                    glBindTexture(GL_TEXTURE_2D, mesh.texture);
                glBindVertexArray(mesh.vao);
                // One triangle is enough to cause the first draw.
                glDrawArrays(GL_TRIANGLES, 0, std::min(mesh.count, 3));
            }
        }
        // Switched off after each target, so that a clipped one doesn't affect the next.
        glDisable(GL_CLIP_DISTANCE0);
    }
    glBindVertexArray(0);
    // Texture and vertex array bindings are not among the things InvisibleDraws restores, so they
    // are cleared by hand. Counting down ends with unit 0 active.
    for (int unit = 6; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

const GroundProgram* GroundRenderer::program_for(uint32_t features, int slots)
{
    return programs ? programs->find_as<GroundProgram>(TERRAIN, terrain_switches(features, slots)) : nullptr;
}

void GroundRenderer::use_program_(const GroundProgram& t, const Camera& camera, const LightParams& light)
{
    // Has to come before the uniforms, since glUniform calls write to the current program.
    glUseProgram(t.shader.program);
    glUniform1i(t.loc_texture, 0);
    glUniform1i(t.loc_lightmap, 1);
    glUniform1i(t.loc_shadow_map, 2);
    glUniform1f(t.loc_cloud_strength, light.cloud_strength);
    glUniform2fv(t.loc_cloud_wind, 1, light.cloud_wind);
    glUniform1f(t.loc_time, light.time);
    glUniform1f(t.loc_water_level, light.water_level);
    glUniform1f(t.loc_wave_speed, light.wave_speed);
    // The last argument is the first texture unit left for the point lights' shadow maps; units 0
    // to 2 are taken by the ground texture, the lightmap and the sun's shadow map.
    t.lighting.upload(camera, light, map_size, edge_fade, 3);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, light.shadow_tex);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, lightmap);
    // draw_in_view_ binds each mesh's texture on the active unit, so unit 0, where u_texture
    // samples, must be the one left active.
    glActiveTexture(GL_TEXTURE0);
}

void GroundRenderer::draw(const Camera& camera, const LightParams& light, DrawMode mode)
{
    const bool reference = mode == DrawMode::Reference;
    // The held features are added because prepare built each program with them; without them the
    // switches would name a program that was not made.
    const uint32_t features = reference ? EVERY_GROUND_FEATURE : features_for(light) | held_features;
    const int slots = reference ? MAX_POINT_LIGHT_SHADOWS : used_shadow_slots(light);
    const GroundProgram* t = program_for(features, slots);
    last_drawn = t;
    if (t == nullptr)
        return; // init did not run
    float vp[16];
    camera.get_view_projection(vp);
    const GroundProgram* above_water =
        (features & GROUND_CAUSTICS) && !reference ? program_for(features & ~GROUND_CAUSTICS, slots) : nullptr;
    // The lookup may give the same program for both sets of switches. Splitting the ground would
    // then gain nothing, so a single pass draws it all.
    if (above_water != nullptr && above_water != t) {
        // Ground wholly above the water shows no caustics (the margin as in features_for):
        // drawn first with the program without them, the rest after it with them.
        const HeightCut above = {HeightCut::ABOVE, light.water_level + 0.01f};
        use_program_(*above_water, camera, light);
        draw_in_view_(vp, true, above);
        use_program_(*t, camera, light);
        // Uses the same height as the first pass, so that the two cuts divide the ground between
        // them: at a water level of 2 both split at 2.01.
        draw_in_view_(vp, true, {HeightCut::REST, above.y});
    } else {
        use_program_(*t, camera, light);
        // The reference picture passes no view, so no triangle is culled and the normal draw can
        // be compared with it.
        draw_in_view_(reference ? nullptr : vp, true);
    }

    glBindVertexArray(0);
    // Stops at unit 2, leaving the last ground texture on unit 0 and the lightmap on unit 1.
    for (int unit = 6; unit >= 2; --unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

void GroundRenderer::draw_depth(const float* light_vp, DrawMode mode)
{
    glUseProgram(depth_shader.program);
    glUniformMatrix4fv(loc_depth_mvp, 1, GL_FALSE, light_vp);
    // The light's matrix serves both as the shader's transform and as the view to cull against, so
    // casters outside the main camera's view are still drawn.
    draw_in_view_(mode == DrawMode::Reference ? nullptr : light_vp, false); // nothing sampled
    glBindVertexArray(0);
}

void GroundRenderer::mark_sky(const Camera& camera, DrawMode mode)
{
    // Stencil 1 everywhere; the ground's depth with the see-through triangles first, then the
    // opaque ones set 0 where they come nearer than anything that lets the sky through.
    glEnable(GL_STENCIL_TEST);
    // glClear obeys the stencil write mask, so the mask is opened first; a narrower one would
    // leave old bits in place.
    glStencilMask(0xFF);
    glClearStencil(1);
    glClear(GL_STENCIL_BUFFER_BIT);
    // Back to GL's default, so that later stencil clears by other code give 0.
    glClearStencil(0);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_TRUE);
    // The reference 0 is the value GL_REPLACE writes further down; the test itself lets everything
    // through.
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glUseProgram(depth_shader.program);
    float vp[16];
    camera.get_view_projection(vp);
    glUniformMatrix4fv(loc_depth_mvp, 1, GL_FALSE, vp);
    glBindVertexArray(cover_vao);
    const float* view = mode == DrawMode::Reference ? nullptr : vp;
    // This part fills the depth buffer but leaves the stencil at 1. It has to come first:
    // see-through ground drawn after an opaque surface behind it would pass the depth test and
    // leave that surface's 0 in place.
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    draw_visible(cover_blocks[0], view, run_firsts_, run_counts_);
    // Replaces only where the depth test passes. Behind a see-through triangle at depth 0.4, an
    // opaque one at 0.6 fails and the pixel stays 1; at 0.3 it passes and writes 0.
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    draw_visible(cover_blocks[1], view, run_firsts_, run_counts_);
    glBindVertexArray(0);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    // The colour mask is global state; left off, it would make the following passes draw nothing
    // visible.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_STENCIL_TEST);
}

// ---- release --------------------------------------------------------------------

void GroundRenderer::shutdown()
{
    delete_meshes(meshes);
    mesh_blocks.clear();
    delete_cover();
    if (white_tex != 0) {
        GLuint tex = white_tex;
        glDeleteTextures(1, &tex);
        // The zero makes a second shutdown skip the deletion and lets a later init create the
        // texture again.
        white_tex = 0;
    }
    if (programs != nullptr)
        programs->release(TERRAIN);
    // Points to a program of the family just released, so it must not be kept.
    last_drawn = nullptr;
    held_features = 0;
    depth_shader.destroy();
    lightmap = 0;
}
