/*
 * Draws textured models in a lit pass and in a depth-only pass for shadow maps. Static geometry is
 * handed to upload, which merges neighbouring groups of one texture into a pending buffer;
 * flush_uploads turns that buffer into a mesh, and both static draws flush first so nothing is
 * left behind. Entity models bring their own vertex buffers holding several animation frames, and
 * are drawn between a setup call and an end call that bracket the program and texture state. Both
 * kinds share the same shaders: static meshes use a frame blend of 0 and an identity model matrix.
 * init must run before drawing and starts each map with no meshes.
 */
#include "render/model_renderer.h"

#include "render/camera.h"
#include "render/light_params.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

// ---- programs -------------------------------------------------------------------

namespace {

// Blends two animation frames, then lights the result. u_mvp is applied to the world position, so
// it must hold the view-projection without the model matrix, or the model transform would count
// twice. The light weight follows (1 - opacity) + N.L * opacity: opacity 0.5 with N.L 0.6 gives
// 0.8, and opacity 0 gives 1 for every normal. A zero-length normal is passed on as it is to avoid
// dividing by 0. The clip distance takes effect while GL_CLIP_DISTANCE0 is enabled.
const char* const MODEL_VS = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in float a_alpha;
layout(location = 4) in vec3 a_pos_b;
layout(location = 5) in vec3 a_normal_b;
uniform mat4 u_mvp;
uniform mat4 u_model;
uniform mat4 u_light_vp;
uniform vec3 u_light_dir;
uniform float u_opacity;
uniform float u_clip_y;
uniform float u_blend;
out vec2 v_uv;
out float v_alpha;
out vec3 v_world;
out vec3 v_normal;
out float v_light_weight;
out vec4 v_light_pos;
void main()
{
    vec3 pos = mix(a_position, a_pos_b, u_blend);
    vec3 normal = mix(a_normal, a_normal_b, u_blend);
    vec4 world = u_model * vec4(pos, 1.0);
    vec3 n = mat3(u_model) * normal;
    float len = length(n);
    n = len > 0.0 ? n / len : n;
    v_normal = n;
    v_light_weight = (1.0 - u_opacity) + max(dot(n, u_light_dir), 0.0) * u_opacity;
    v_uv = a_uv;
    v_alpha = a_alpha;
    v_world = world.xyz;
    v_light_pos = u_light_vp * world;
    gl_Position = u_mvp * world;
    gl_ClipDistance[0] = world.y - u_clip_y;
}
)";

// Must come first in the joined source, because #version has to precede everything else. The fog,
// sun shadow and point-light functions used by the main part are not declared here; they come from
// the shared pieces that init puts in between.
const char* const MODEL_FS_HEAD = R"(#version 330 core
in vec2 v_uv;
in float v_alpha;
in vec3 v_world;
in vec3 v_normal;
in float v_light_weight;
in vec4 v_light_pos;
out vec4 frag_color;
uniform sampler2D u_texture;
uniform sampler2D u_lightmap;
uniform vec2 u_lm_cells;
uniform vec3 u_light_dir;
uniform vec3 u_ambient;
uniform vec3 u_diffuse;
uniform vec3 u_env_light;
uniform vec3 u_cam_pos;
uniform vec2 u_map_size;
uniform float u_edge_fade;
uniform sampler2D u_edge_tex;
uniform vec2 u_edge_cells;
uniform int u_edge_enabled;
uniform vec3 u_torch_pos;
uniform vec3 u_torch_color;
uniform float u_torch_radius;
uniform float u_torch_strength;
)";

// A cell is 2 world units wide and its rows run toward negative z, so x 10 and z -6 fall on cell
// (5, 3). The steps build on each other: lit colour, point lights, sun shadow (which takes at most
// 65%), torch, then fog over the result. The torch mixes toward the surface without sun shading or
// shadow, which is why base is kept apart. An edge map takes precedence over the plain fade band;
// with a fade of 10, a point 4 units inside the map gets 0.4. The edge factor scales colour and
// not alpha, so borders darken to black.
const char* const MODEL_FS_MAIN = R"(
void main()
{
    vec4 tex = texture(u_texture, v_uv);
    if (tex.a < 0.5)
        discard;
    vec2 cell = vec2(v_world.x * 0.5, -v_world.z * 0.5);
    vec3 lm = vec3(0.0);
    if (u_lm_cells.x > 0.0) {
        vec2 uv = cell / u_lm_cells;
        if (uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0)
            lm = clamp(texture(u_lightmap, uv).rgb, 0.0, 1.0);
    }
    vec3 surface = tex.rgb;
    vec3 color = tex.rgb * clamp(v_light_weight * u_diffuse + u_ambient, 0.0, 1.0) + surface * lm;
    color *= clamp(u_env_light, 0.0, 1.0);
    vec3 pl = point_light_sum(v_world);
    color += surface * pl * 0.8;
    vec3 base = surface * (1.0 + lm + pl * 0.8);

    float ndl = max(dot(normalize(v_normal), u_light_dir), 0.0);
    float s = sun_shadow(v_light_pos, max(0.005 * (1.0 - ndl), 0.0008));
    color *= 1.0 - s * 0.65;

    if (u_torch_strength > 0.001 && u_torch_radius > 0.001) {
        float falloff = clamp(1.0 - distance(v_world, u_torch_pos) / u_torch_radius, 0.0, 1.0);
        color = mix(color, base, clamp(u_torch_strength * falloff, 0.0, 1.0));
    }
    color = mix(color, u_fog_color, fog_factor(distance(v_world, u_cam_pos)));

    float edge = 1.0;
    if (u_edge_enabled == 1 && u_edge_cells.x > 0.0) {
        vec2 uv = (cell + 0.5) / u_edge_cells;
        edge = (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) ? 0.0 : texture(u_edge_tex, uv).r;
        if (edge < 0.02)
            discard;
    } else if (u_map_size.x > 0.0 && u_edge_fade > 0.0) {
        float dx = min(v_world.x, u_map_size.x - v_world.x);
        float dy = min(-v_world.z, u_map_size.y + v_world.z);
        edge = clamp(min(dx, dy) / u_edge_fade, 0.0, 1.0);
        if (edge < 0.02)
            discard;
    }
    frag_color = vec4(color * edge, tex.a * v_alpha);
}
)";

// Applies the same frame blend and model matrix as the lit shader, so that a shadow matches the
// pose on screen. Its inputs are the three locations draw_frames fills even when lit is false.
const char* const DEPTH_VS = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_uv;
layout(location = 4) in vec3 a_pos_b;
uniform mat4 u_mvp;
uniform mat4 u_model;
uniform float u_blend;
out vec2 v_uv;
void main()
{
    v_uv = a_uv;
    gl_Position = u_mvp * (u_model * vec4(mix(a_position, a_pos_b, u_blend), 1.0));
}
)";

// Uses the same 0.5 alpha cut as the lit pass, so the holes in cut-out textures let light through.
// There is no colour output, as the depth value is written without one.
const char* const DEPTH_FS = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_texture;
void main()
{
    if (texture(u_texture, v_uv).a < 0.5)
        discard;
}
)";

// Distance between vertices in the entity buffers. draw_frames adds the fixed offsets 0, 12, 24
// and 32 for position, normal, texture coordinates and alpha, so a change to the layout of
// RsmVertex has to be carried over there by hand.
constexpr GLsizei STRIDE = sizeof(RsmVertex);

// With a buffer bound, glVertexAttribPointer takes a byte offset disguised as a pointer. The
// result must not be dereferenced.
const void* byte_offset(uint64_t offset) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)); }

// Byte offset of the first vertex of the frame, clamped into the group's frames.
uint64_t frame_offset(const ModelRenderer::DrawGroup& g, int frame)
{
    // A frame count of 0 or less is treated as one frame. With 3 frames of 100 vertices, frame 5
    // is clamped to 2 and starts at vertex 200, while a negative frame gives 0.
    const int last = std::max(g.frames, 1) - 1;
    const int f = std::clamp(frame, 0, last);
    return static_cast<uint64_t>(f) * static_cast<uint64_t>(g.count) * STRIDE;
}

// Draws one entity group: positions and texture coordinates (with normals and alpha
// when lit) from frame_a, the second frame's positions (and normals) from frame_b
// through locations 4 and 5, which are disabled again afterwards.
void draw_frames(const ModelRenderer::DrawGroup& g, int frame_a, int frame_b, bool lit)
{
    if (g.count <= 0)
        return;
    const uint64_t a = frame_offset(g, frame_a);
    const uint64_t b = frame_offset(g, frame_b);
    // Goes to whichever unit is active, so the callers have to leave unit 0 selected.
    glBindTexture(GL_TEXTURE_2D, g.texture);
    glBindVertexArray(g.vao);
    // glVertexAttribPointer records the buffer bound at that moment, so this binding must come
    // before the pointers below.
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    // Locations 0 to 3 are re-pointed but not enabled here, so the group's vertex array must
    // already have them enabled.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, STRIDE, byte_offset(a));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, STRIDE, byte_offset(a + 24));
    // The enable flags are stored in the group's vertex array and outlive this call, hence the
    // matching disables after the draw.
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, STRIDE, byte_offset(b));
    // The depth shader reads neither normals nor alpha, so the shadow pass skips these pointers.
    if (lit) {
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, STRIDE, byte_offset(a + 12));
        glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, STRIDE, byte_offset(a + 32));
        glEnableVertexAttribArray(5);
        glVertexAttribPointer(5, 3, GL_FLOAT, GL_FALSE, STRIDE, byte_offset(b + 12));
    }
    glDrawArrays(GL_TRIANGLES, 0, g.count);
    glDisableVertexAttribArray(4);
    if (lit)
        glDisableVertexAttribArray(5);
}

} // namespace

// ---- set-up ---------------------------------------------------------------------

ModelRenderer::~ModelRenderer() { shutdown(); }

void ModelRenderer::init()
{
    // A new map's models: whatever an earlier map uploaded is gone, never drawn again.
    delete_meshes(meshes);
    // Geometry collected for an earlier map but not yet uploaded must go too, or the next flush
    // would add it to the new map.
    pending_.clear();
    pending_texture_ = 0;
    const std::string fragment = std::string(MODEL_FS_HEAD) + std::string(world_glsl::POINT_LIGHTS) +
                                 std::string(world_glsl::SUN_SHADOW) + std::string(world_glsl::FOG) + MODEL_FS_MAIN;
    shader.compile(MODEL_VS, fragment);
    const GLuint p = shader.program;
    // Locations belong to one linked program, so they are looked up again after each compile.
    loc_model = glGetUniformLocation(p, "u_model");
    loc_texture = glGetUniformLocation(p, "u_texture");
    loc_shadow_map = glGetUniformLocation(p, "u_shadow_map");
    loc_edge_tex = glGetUniformLocation(p, "u_edge_tex");
    loc_edge_cells = glGetUniformLocation(p, "u_edge_cells");
    loc_edge_enabled = glGetUniformLocation(p, "u_edge_enabled");
    loc_blend = glGetUniformLocation(p, "u_blend");
    lighting.lookup(p);
    loc_lightmap = glGetUniformLocation(p, "u_lightmap");
    loc_lm_cells = glGetUniformLocation(p, "u_lm_cells");

    depth_shader.compile(DEPTH_VS, DEPTH_FS);
    const GLuint d = depth_shader.program;
    loc_depth_mvp = glGetUniformLocation(d, "u_mvp");
    loc_depth_model = glGetUniformLocation(d, "u_model");
    loc_depth_texture = glGetUniformLocation(d, "u_texture");
    loc_depth_blend = glGetUniformLocation(d, "u_blend");
}

void ModelRenderer::upload(const std::vector<RsmMeshGroup>& groups,
                           const std::unordered_map<int32_t, uint32_t>& textures)
{
    // Neighbouring groups with the same texture become one mesh to save draw calls. Textures A, A,
    // B, A give three meshes, because the list is not sorted and a run ends where the texture
    // changes.
    for (const RsmMeshGroup& group : groups) {
        if (group.vertices.empty())
            continue;
        const auto found = textures.find(group.texture);
        // Groups without a usable texture are dropped, which upholds the promise draw and
        // draw_depth make to draw_meshes that every static mesh has one.
        if (found == textures.end() || found->second == 0)
            continue;
        // The flush has to come before pending_texture_ changes, since it labels the finished run
        // with that value. On the first group the buffer is empty and the flush does nothing
        // harmful. The last run stays pending, so a following upload call can extend it.
        if (found->second != pending_texture_)
            flush_uploads();
        pending_texture_ = found->second;
        pending_.insert(pending_.end(), group.vertices.begin(), group.vertices.end());
    }
}

void ModelRenderer::flush_uploads()
{
    // The locations match the inputs of the model shader. Offsets come from offsetof, so this
    // table follows the vertex struct by itself.
    static const MeshAttribute attributes[] = {
        {0, 3, GL_FLOAT, false, offsetof(RsmVertex, position)},
        {1, 3, GL_FLOAT, false, offsetof(RsmVertex, normal)},
        {2, 2, GL_FLOAT, false, offsetof(RsmVertex, uv)},
        {3, 1, GL_FLOAT, false, offsetof(RsmVertex, alpha)},
    };
    if (!pending_.empty())
        meshes.push_back(upload_mesh(pending_texture_, pending_.data(), pending_.size(), sizeof(RsmVertex), attributes,
                                     std::size(attributes)));
    pending_.clear();
    // A plain clear would keep the capacity; this asks for the memory back, which can be large
    // after a map's geometry has passed through.
    pending_.shrink_to_fit();
    pending_texture_ = 0;
}

// Replaces the map of edge factors, one byte per cell. Passing null or a size that is not positive
// just removes the current map, which is how shutdown uses it.
void ModelRenderer::set_edge_alpha_map(const uint8_t* data, int width, int height)
{
    if (edge_tex != 0) {
        GLuint tex = edge_tex;
        glDeleteTextures(1, &tex);
        edge_tex = 0;
    }
    // Reset before the early return, so that the size and the handle agree when no map is set.
    edge_w = 0;
    edge_h = 0;
    if (!data || width <= 0 || height <= 0)
        return;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Single-byte rows are packed without padding. Under an alignment of 4, a row 5 wide would be
    // read as 8 bytes, skewing the picture and running past the data. The old value is put back
    // for uploads elsewhere that count on it.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // Linear filtering smooths the fade between cells, and it also spares the mipmaps that the
    // default filter would require.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    edge_tex = tex;
    edge_w = width;
    edge_h = height;
}

// ---- static models --------------------------------------------------------------

void ModelRenderer::bind_lighting_(const Camera& camera, const LightParams& light)
{
    // The glUniform calls act on the program in use, so this has to precede them.
    glUseProgram(shader.program);
    // Samplers take unit numbers, not texture handles. These numbers must agree with the
    // glActiveTexture calls further down.
    glUniform1i(loc_texture, 0);
    glUniform1i(loc_shadow_map, 1);
    glUniform1i(loc_edge_tex, 2);
    glUniform1i(loc_lightmap, 7);
    // The map has one texel per cell, so its pixel size doubles as the cell count by which the
    // shader divides.
    glUniform2f(loc_edge_cells, static_cast<float>(edge_w), static_cast<float>(edge_h));
    glUniform1i(loc_edge_enabled, edge_tex != 0 ? 1 : 0);
    glUniform2f(loc_lm_cells, static_cast<float>(lm_cells[0]), static_cast<float>(lm_cells[1]));
    lighting.upload(camera, light, map_size, edge_fade, 3);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, light.shadow_tex);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, edge_tex);
    glActiveTexture(GL_TEXTURE7);
    glBindTexture(GL_TEXTURE_2D, lightmap);
    // Leaves unit 0 active, because the models' own textures are bound to the active unit
    // afterwards.
    glActiveTexture(GL_TEXTURE0);
}

void ModelRenderer::unbind_lighting_()
{
    glBindVertexArray(0);
    // Unit 0 is not in the list; it is selected again at the end so that later texture calls start
    // from the usual unit.
    const int units[] = {6, 5, 4, 3, 1, 2};
    for (int unit : units) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

void ModelRenderer::draw(const Camera& camera, const LightParams& light)
{
    // Has to come before the empty test, since geometry that is still pending is not yet counted
    // in meshes.
    flush_uploads();
    if (meshes.empty())
        return;
    bind_lighting_(camera, light);
    float identity[16];
    mat4::identity(identity);
    // Static meshes have no second frame, so the blend must be 0 to cancel the inputs at locations
    // 4 and 5. It is set on each call because an entity pass may have left another value in the
    // program.
    glUniform1f(loc_blend, 0);
    // The identity matrix means that static vertices are taken as world positions.
    glUniformMatrix4fv(loc_model, 1, GL_FALSE, identity);
    draw_meshes(meshes, true); // every static mesh has a texture
    unbind_lighting_();
}

// Renders the static models into whatever depth target and viewport the caller has bound. light_vp
// is a column-major 4 × 4 matrix, as it is passed on without transposing.
void ModelRenderer::draw_depth(const float* light_vp)
{
    // The shadow pass may be the first to draw after an upload, so it flushes on its own account.
    flush_uploads();
    if (meshes.empty())
        return;
    float identity[16];
    mat4::identity(identity);
    glUseProgram(depth_shader.program);
    // The depth program keeps its own blend value, apart from the lit one, and
    // draw_entity_model_depth changes it too.
    glUniform1f(loc_depth_blend, 0);
    glUniformMatrix4fv(loc_depth_mvp, 1, GL_FALSE, light_vp);
    glUniformMatrix4fv(loc_depth_model, 1, GL_FALSE, identity);
    glUniform1i(loc_depth_texture, 0);
    glActiveTexture(GL_TEXTURE0);
    draw_meshes(meshes, true); // every static mesh has a texture
    glBindVertexArray(0);
}

// ---- entity models --------------------------------------------------------------

void ModelRenderer::setup_entity_pass(const Camera& camera, const LightParams& light) { bind_lighting_(camera, light); }

// Call between setup_entity_pass and end_entity_pass, with no other program selected in between,
// because the uniforms go to the program in use. blend 0 shows frame_a and 1 shows frame_b: a
// vertex at x 4 in the first and 8 in the second lands on 5 with a blend of 0.25. Frames out of
// range are clamped separately for each group.
void ModelRenderer::draw_entity_model(const std::vector<DrawGroup>& groups, const float* model, int frame_a,
                                      int frame_b, float blend)
{
    glUniformMatrix4fv(loc_model, 1, GL_FALSE, model);
    glUniform1f(loc_blend, blend);
    glActiveTexture(GL_TEXTURE0);
    for (const DrawGroup& g : groups)
        draw_frames(g, frame_a, frame_b, true);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Unbinds the last group's vertex array too, so that later attribute calls cannot alter it by
// accident.
void ModelRenderer::end_entity_pass() { unbind_lighting_(); }

// Sets what stays the same for all entities of a shadow pass. The model matrix and the blend
// follow with each model.
void ModelRenderer::setup_entity_depth_pass(const float* light_vp)
{
    glUseProgram(depth_shader.program);
    glUniformMatrix4fv(loc_depth_mvp, 1, GL_FALSE, light_vp);
    glUniform1i(loc_depth_texture, 0);
    glActiveTexture(GL_TEXTURE0);
}

// Relies on the setup call for the program and for unit 0 being active, as it selects neither. The
// frames and blend should be those of the lit draw, or the shadow will show a different pose.
void ModelRenderer::draw_entity_model_depth(const std::vector<DrawGroup>& groups, const float* model, int frame_a,
                                            int frame_b, float blend)
{
    glUniformMatrix4fv(loc_depth_model, 1, GL_FALSE, model);
    glUniform1f(loc_depth_blend, blend);
    for (const DrawGroup& g : groups)
        draw_frames(g, frame_a, frame_b, false);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The texture of the last group stays bound to unit 0; just the vertex array is released.
void ModelRenderer::end_entity_depth_pass() { glBindVertexArray(0); }

// ---- release --------------------------------------------------------------------

void ModelRenderer::shutdown()
{
    // Needs a current GL context, as the destructor also comes through here.
    delete_meshes(meshes);
    pending_.clear();
    pending_texture_ = 0;
    // Null data takes the early return after deleting the old texture, so this frees the edge map
    // and resets its size.
    set_edge_alpha_map(nullptr, 0, 0);
    shader.destroy();
    depth_shader.destroy();
}
