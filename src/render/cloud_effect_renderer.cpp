/*
 * Keeps a small set of camera-facing cloud quads alive and draws them one by one with a soft,
 * fogged shader. load_map_effects picks a profile and loads its textures; the first render call
 * then fills the cloud list, and later calls age, move and replace its entries. The reflection
 * pass reads the same list without changing it, so it shows nothing until the main pass has run.
 * All spawns share one random generator. Ticks are compared as signed differences, and a GL
 * context must be current whenever GL objects are made, used or deleted.
 */
#include "render/cloud_effect_renderer.h"

#include "render/camera.h"
#include "render/texture_upload.h"
#include "render/ticks.h"
#include "resources/texture.h"
#include "resources/world.h"
#include "services/log.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <exception>

// ---- Tables -------------------------------------------------------------------------

// clang-format off
const CloudProfile CloudEffectRenderer::PROFILES[NUM_PROFILES] = {
    {229, 40, true,  0.05f,  35, 1.00f, 1.00f, 1.00f, 0.38f},
    {230, 60, false, 0.05f,  35, 1.00f, 1.00f, 1.00f, 0.58f},
    {233, 50, true,  0.015f, 45, 0.91f, 0.62f, 0.51f, 0.40f},
    {515, 80, false, 0.05f,  35, 1.00f, 1.00f, 1.00f, 0.58f},
    {516, 80, false, 0.2f,   50, 0.88f, 0.83f, 0.76f, 0.70f},
    {592, 80, false, 0.035f, 35, 1.00f, 1.00f, 1.00f, 0.58f},
    {697, 80, false, 0.05f,  35, 0.20f, 0.31f, 0.63f, 0.55f},
    {698, 80, false, 0.05f,  35, 1.00f, 0.55f, 0.20f, 0.62f},
};

namespace {

struct MapCloud {
    const char* map;
    int32_t effect_id;
};

// Each id here needs a row in PROFILES, because choose_profile looks it up there; an id without
// one would leave the map without clouds.
const MapCloud MAP_CLOUD_TABLE[] = {
    {"einbroch", 233},    {"einbech", 233},     {"lighthalzen", 233}, {"yuno", 230},
    {"yuno_fild01", 230}, {"yuno_fild02", 230}, {"yuno_fild03", 230}, {"yuno_fild04", 230},
    {"airplane", 515},    {"airplane_01", 515}, {"thana_boss", 516},  {"valkyrie", 230},
    {"nif_fild01", 697},  {"nif_fild02", 697},  {"niflheim", 697},    {"rachel", 698},
    {"ra_fild01", 698},
};

const char* const FOG_TEXTURES[3] = {"data\\texture\\effect\\fog1.tga", "data\\texture\\effect\\fog2.tga",
                                     "data\\texture\\effect\\fog3.tga"};
const char* const CLOUD_TEXTURES[3] = {"data\\texture\\effect\\cloud4.tga", "data\\texture\\effect\\cloud1.tga",
                                       "data\\texture\\effect\\cloud2.tga"};
// clang-format on

constexpr float HALF_SIZE = 12.5f;

// The corners arrive already in world space, so a_pos doubles as the world position from which the
// fragment shader measures fog distance.
const char* const VERTEX_SOURCE = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform mat4 u_vp;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_world;
void main() {
    gl_Position = u_vp * vec4(a_pos, 1.0);
    v_uv = a_uv;
    v_color = a_color;
    v_world = a_pos;
}
)";

// Only the texture's alpha is used: doubled, then capped by the cloud's own alpha. With a screen
// size set, alpha also scales with the gap to the scene behind: 4 units give smoothstep 0.5, 8 or
// more give 1, and a fragment behind the scene gets 0 even when the depth test is off. Ambient
// light counts for three quarters, so black ambient still leaves a quarter of the colour. Full fog
// replaces the colour and halves the alpha.
const char* const FRAGMENT_SOURCE = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
in vec3 v_world;
uniform sampler2D u_tex;
uniform vec3 u_ambient;
uniform sampler2D u_scene_depth;
uniform vec2 u_screen_size;
uniform vec2 u_near_far;
uniform float u_fog_density;
uniform vec3 u_fog_color;
uniform vec3 u_cam_pos;
out vec4 frag;
float linear_depth(float d) {
    float n = u_near_far.x;
    float f = u_near_far.y;
    return 2.0 * n * f / (f + n - (2.0 * d - 1.0) * (f - n));
}
void main() {
    float a = texture(u_tex, v_uv).a;
    vec3 amb = mix(vec3(1.0), u_ambient, 0.75);
    float alpha = min(v_color.a, 2.0 * a);
    if (u_screen_size.x > 0.0) {
        float scene = linear_depth(texture(u_scene_depth, gl_FragCoord.xy / u_screen_size).r);
        float self = linear_depth(gl_FragCoord.z);
        alpha *= smoothstep(0.0, 8.0, scene - self);
    }
    vec3 color = v_color.rgb * amb;
    float fog = clamp(1.0 - exp(-u_fog_density * length(v_world - u_cam_pos)), 0.0, 1.0);
    color = mix(color, u_fog_color, fog);
    alpha *= 1.0 - fog * 0.5;
    if (alpha < 0.004) discard;
    frag = vec4(color, alpha);
}
)";

} // namespace

// ---- Random numbers -----------------------------------------------------------------

std::mt19937& cloud_random()
{
    // The fixed seed gives the same number sequence in each run, but renderers share it, so one
    // renderer's spawns shift the next one's. The generator has no lock; draw from it on one
    // thread only.
    static std::mt19937 gen(12345);
    return gen;
}

namespace {

float unit_draw(std::mt19937& gen)
{
    for (;;) {
        // The product is below 1 as a double, but the highest outputs, such as 4294967295, round
        // to 1.0f as a float. Those are drawn again, which keeps the result in [0, 1).
        const float u = static_cast<float>(static_cast<double>(gen()) * (1.0 / 4294967296.0));
        if (u < 1.0f)
            return u;
    }
}

} // namespace

float cloud_randf(std::mt19937& gen, float a, float b) { return a + (b - a) * unit_draw(gen); }

// ---- Pure rules ---------------------------------------------------------------------

int CloudEffectRenderer::find_profile_(int32_t effect_id)
{
    for (int i = 0; i < NUM_PROFILES; ++i)
        if (PROFILES[i].effect_id == effect_id)
            return i;
    return -1;
}

// The order of the map's effect list decides, not the order of PROFILES: ids 230 then 229 give
// index 1. The name table is consulted only when no effect matches, and a null list counts as
// empty.
int CloudEffectRenderer::choose_profile(const RswEffect* effects, size_t count, const std::string& map_name,
                                        bool& from_table)
{
    from_table = false;
    for (size_t i = 0; effects != nullptr && i < count; ++i) {
        const int p = find_profile_(effects[i].id);
        if (p >= 0)
            return p;
    }
    for (const MapCloud& row : MAP_CLOUD_TABLE)
        if (map_name == row.map) {
            from_table = true;
            return find_profile_(row.effect_id);
        }
    return -1;
}

// Draw order: x, y, z offsets, then the velocity's x, y, z, then (staggered) the two
// lifetimes, then the texture slot.
void CloudEffectRenderer::birth(Cloud& cloud, const CloudProfile& profile, const float c[3], uint32_t now,
                                bool staggered, int slots_loaded, std::mt19937& gen)
{
    const float a = profile.area, s = profile.speed;
    cloud.position[0] = c[0] + cloud_randf(gen, -a, a);
    // The height offset runs from -13 to -7 relative to the camera point, a thin layer compared
    // with the spread in x and z.
    cloud.position[1] = c[1] - 10.0f + cloud_randf(gen, -3, 3);
    cloud.position[2] = c[2] + cloud_randf(gen, -a, a);
    cloud.velocity[0] = (2.0f * unit_draw(gen) - 1.0f) * s;
    // Vertical drift is at most a twentieth of the horizontal drift, so clouds mostly slide
    // sideways.
    cloud.velocity[1] = cloud_randf(gen, -0.05f, 0.05f) * s;
    cloud.velocity[2] = (2.0f * unit_draw(gen) - 1.0f) * s;
    if (staggered) {
        // Gives the first batch mixed ages, so that the clouds do not all fade together. With l =
        // 3000 and m = 5000 the cloud is 5000 ms old, past its fade-in, and starts to fade out in
        // 2000 ms. With l = 5000 and m = 1000 its end lies 4000 ms back, so the next main pass
        // replaces it at once. The subtraction may wrap below tick 0, which the signed comparison
        // in alpha_at undoes.
        const auto l = static_cast<uint32_t>(cloud_randf(gen, 0, 8000));
        cloud.born = now - l - 2000;
        const auto m = static_cast<uint32_t>(cloud_randf(gen, 0, 8000));
        cloud.dies = now + m - l;
    } else {
        // A replacement starts at alpha 0, fades in, begins to fade out after 6 s and is replaced
        // again once more than 8 s old.
        cloud.born = now;
        cloud.dies = now + 6000;
    }
    // The cast truncates, so 2.99 yields slots 0 to 2 in nearly equal shares. Staying below the
    // whole number keeps the top slot valid even if the sum rounds up to the upper bound.
    const float k = slots_loaded >= 3 ? 2.99f : slots_loaded == 2 ? 1.99f : 0.99f;
    cloud.slot = static_cast<int32_t>(cloud_randf(gen, 0, k));
}

float CloudEffectRenderer::alpha_at(const Cloud& cloud, uint32_t tick, float peak, bool& reborn)
{
    reborn = false;
    // Signed differences, so that a birth "before" tick 0 does not wrap to the far future.
    const int32_t age = ticks_between(cloud.born, tick);
    if (age < 0)
        return 0;
    // The ramp climbs by 1 per second and stops at the peak, so a peak of 0.38 is reached after
    // 380 ms.
    if (age < 1000)
        return std::min(peak, static_cast<float>(age) / 1000.0f);
    const int32_t past = ticks_between(cloud.dies, tick);
    if (past > 2000) {
        reborn = true;
        return 0;
    }
    // The fade-out falls by 0.5 per second whatever the peak: from 0.38, 500 ms past the end
    // leaves 0.13, and after 760 ms the result is negative. The cloud then stays invisible until
    // the 2000 ms mark sets reborn.
    return past > 0 ? peak - static_cast<float>(past) / 2000.0f : peak;
}

// ---- The renderer -------------------------------------------------------------------

CloudEffectRenderer::CloudEffectRenderer(AssetReader reader) : reader_(std::move(reader)) {}

CloudEffectRenderer::~CloudEffectRenderer() { shutdown(); }

void CloudEffectRenderer::init()
{
    if (ready_)
        return;
    // On failure ready_ stays false, so the next load_map_effects tries to compile again.
    program_ = effect_shader::compile(VERTEX_SOURCE, FRAGMENT_SOURCE, "CloudEffect");
    if (program_ == 0) {
        log_write("[CloudEffect] shader compile failed\n");
        return;
    }
    loc_vp_ = glGetUniformLocation(program_, "u_vp");
    loc_tex_ = glGetUniformLocation(program_, "u_tex");
    loc_ambient_ = glGetUniformLocation(program_, "u_ambient");
    loc_scene_depth_ = glGetUniformLocation(program_, "u_scene_depth");
    loc_screen_size_ = glGetUniformLocation(program_, "u_screen_size");
    loc_near_far_ = glGetUniformLocation(program_, "u_near_far");
    loc_fog_density_ = glGetUniformLocation(program_, "u_fog_density");
    loc_fog_color_ = glGetUniformLocation(program_, "u_fog_color");
    loc_cam_pos_ = glGetUniformLocation(program_, "u_cam_pos");
    effect_shader::create_quad_vertex_array(vao_, vbo_);
    ready_ = true;
    log_write("[CloudEffect] ready\n");
}

// Drops what belongs to one map and keeps the program and vertex array for the next. The emptied
// list is what makes the following render call spawn a new batch.
void CloudEffectRenderer::clear()
{
    clouds_.clear();
    for (uint32_t& tex : slot_textures_) {
        if (tex != 0)
            glDeleteTextures(1, &tex);
        tex = 0;
    }
    textures_loaded_ = false;
    profile_ = -1;
    spawn_tick_ = 0;
    last_tick_ = 0;
}

// Zero handles are skipped and the others reset to 0, so calling this twice, or on a renderer that
// was never initialised, makes no GL delete calls.
void CloudEffectRenderer::shutdown()
{
    clear();
    effect_shader::release(vao_, vbo_, program_);
    ready_ = false;
}

void CloudEffectRenderer::load_map_effects(const RswEffect* effects, size_t count, const std::string& map_name)
{
    if (!ready_)
        init();
    if (!ready_ || !reader_)
        return;
    // Has to come before loading: load_textures_ returns at once while textures_loaded_ is set,
    // and the new map would keep the previous map's textures.
    clear();
    bool from_table = false;
    profile_ = choose_profile(effects, count, map_name, from_table);
    if (profile_ < 0)
        return;
    const CloudProfile& p = PROFILES[profile_];
    if (from_table)
        log_write("[CloudEffect] map '%s' matched table \xE2\x86\x92 id=%d\n", map_name.c_str(), p.effect_id);
    // If no texture could be loaded the profile is dropped again below, which turns both render
    // passes into no-ops.
    load_textures_(p.effect_id);
    if (textures_loaded_)
        log_write("[CloudEffect] activated profile id=%d (%d clouds, speed=%.3f, area=%.0f)\n", p.effect_id, p.clouds,
                  static_cast<double>(p.speed), static_cast<double>(p.area));
    else
        profile_ = -1;
}

void CloudEffectRenderer::load_textures_(int32_t effect_id)
{
    if (textures_loaded_ || !reader_)
        return;
    // Only effect 233 uses the fog images; the other profiles share the cloud images.
    const char* const* names = effect_id == 233 ? FOG_TEXTURES : CLOUD_TEXTURES;
    int loaded = 0;
    for (int slot = 0; slot < 3; ++slot) {
        std::optional<std::vector<uint8_t>> bytes = reader_(names[slot]);
        if (!bytes || bytes->empty()) {
            log_write("[CloudEffect] texture not found: %s\n", names[slot]);
            continue;
        }
        ImageData image;
        try {
            image = load_image(*bytes);
        } catch (const std::exception&) {
            // A decoder exception ends up in the same empty-image branch as a bad size, so one
            // broken file costs one slot and the loop goes on.
            image.pixels.clear();
        }
        if (image.pixels.empty() || image.width < 1 || image.height < 1) {
            log_write("[CloudEffect] failed to decode: %s\n", names[slot]);
            continue;
        }
        slot_textures_[slot] = upload_rgba_texture(image.pixels.data(), image.width, image.height, false, true);
        loaded += slot_textures_[slot] != 0 ? 1 : 0;
    }
    textures_loaded_ = loaded > 0;
    log_write("[CloudEffect] loaded %d/3 cloud textures (id=%d)\n", loaded, effect_id);
}

void CloudEffectRenderer::init_cloud_(Cloud& cloud, const float c[3], uint32_t now, bool staggered)
{
    // Looks at the highest loaded slot, not the number loaded. With slots 0 and 2 present this
    // gives 3, and a cloud that draws the empty slot 1 is skipped in draw_.
    const int slots = slot_textures_[2] != 0 ? 3 : slot_textures_[1] != 0 ? 2 : 1;
    birth(cloud, PROFILES[profile_], c, now, staggered, slots, cloud_random());
}

void CloudEffectRenderer::render(const float view[16], const float projection[16], const float camera_target[3],
                                 uint32_t tick, const float* ambient, uint32_t scene_depth, int scene_width,
                                 int scene_height, float near_plane, float far_plane, float fog_density,
                                 const float* fog_color, const float* eye)
{
    if (profile_ < 0 || !ready_ || !textures_loaded_ || camera_target == nullptr)
        return;
    if (clouds_.empty()) {
        spawn_tick_ = tick;
        // Makes the elapsed time of the first frame 0; otherwise the new clouds would drift by all
        // the time since tick 0.
        last_tick_ = tick;
        clouds_.assign(static_cast<size_t>(PROFILES[profile_].clouds), Cloud{});
        for (Cloud& c : clouds_)
            init_cloud_(c, camera_target, tick, true);
    }
    // Milliseconds become 60 Hz frames, the unit of the profile speeds: 33 ms is about 1.98
    // frames. Drift therefore does not depend on the frame rate.
    const float frames = static_cast<float>(ticks_between(last_tick_, tick)) / 16.667f;
    last_tick_ = tick;
    draw_(view, projection, camera_target, tick, frames, ambient, scene_depth, scene_width, scene_height, near_plane,
          far_plane, fog_density, fog_color, eye);
}

void CloudEffectRenderer::render_reflection(const float view[16], const float projection[16], uint32_t tick,
                                            const float* ambient, float near_plane, float far_plane, float fog_density,
                                            const float* fog_color, const float* eye)
{
    if (profile_ < 0 || !ready_ || !textures_loaded_ || clouds_.empty() || eye == nullptr)
        return;
    // The null camera target and 0 frames keep the list unchanged, and scene depth 0 turns soft
    // edges off. last_tick_ is left alone, so the main pass still sees its full elapsed time. eye
    // is required because draw_ would otherwise fall back to the null target.
    draw_(view, projection, nullptr, tick, 0, ambient, 0, 0, 0, near_plane, far_plane, fog_density, fog_color, eye);
}

void CloudEffectRenderer::draw_(const float view[16], const float projection[16], const float* camera_target,
                                uint32_t tick, float frames, const float* ambient, uint32_t scene_depth,
                                int scene_width, int scene_height, float near_plane, float far_plane, float fog_density,
                                const float* fog_color, const float* eye)
{
    const CloudProfile& p = PROFILES[profile_];
    float vp[16];
    mat4::multiply(projection, view, vp);
    // Elements 0, 4, 8 and 1, 5, 9 are the first two rows of the column-major view matrix, the
    // camera's right and up axes in world space. Corners built from them always face the camera,
    // as quads 25 units wide.
    const float right[3] = {view[0] * HALF_SIZE, view[4] * HALF_SIZE, view[8] * HALF_SIZE};
    const float up[3] = {view[1] * HALF_SIZE, view[5] * HALF_SIZE, view[9] * HALF_SIZE};
    const float white[3] = {1, 1, 1};

    const effect_shader::SavedState saved = effect_shader::save_state();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Clouds are translucent, so they must not write depth and hide what is drawn after them.
    glDepthMask(GL_FALSE);
    if (p.no_depth_test)
        glDisable(GL_DEPTH_TEST);
    glUseProgram(program_);
    glUniformMatrix4fv(loc_vp_, 1, GL_FALSE, vp);
    glUniform1i(loc_tex_, 0);
    glUniform3fv(loc_ambient_, 1, ambient != nullptr ? ambient : white);
    if (scene_depth != 0 && scene_width > 0) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, scene_depth);
        glUniform1i(loc_scene_depth_, 1);
        glUniform2f(loc_screen_size_, static_cast<float>(scene_width), static_cast<float>(scene_height));
        glUniform2f(loc_near_far_, near_plane, far_plane);
    } else {
        // Width 0 makes the fragment shader skip the scene depth lookup.
        glUniform1i(loc_scene_depth_, 1);
        glUniform2f(loc_screen_size_, 0, 0);
    }
    glUniform1f(loc_fog_density_, fog_density);
    glUniform3fv(loc_fog_color_, 1, fog_color != nullptr ? fog_color : white);
    glUniform3fv(loc_cam_pos_, 1, eye != nullptr ? eye : camera_target);
    // The texture bind in the loop acts on the active unit; without this switch it would replace
    // the scene depth on unit 1.
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);

    static const float UV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    static const float SIGN[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    static const int ORDER[6] = {0, 1, 2, 0, 2, 3};
    float vertices[54];
    for (Cloud& cloud : clouds_) {
        bool reborn = false;
        const float alpha = alpha_at(cloud, tick, p.alpha, reborn);
        // Only the main pass has a point to respawn around. Skipping the draw loses nothing, since
        // a cloud born at this tick has alpha 0.
        if (reborn) {
            if (camera_target != nullptr)
                init_cloud_(cloud, camera_target, tick, false);
            continue;
        }
        // Invisible clouds do not move either; they wait in place until they are reborn.
        if (alpha <= 0)
            continue;
        for (int a = 0; a < 3; ++a)
            cloud.position[a] += cloud.velocity[a] * frames;
        const uint32_t tex = slot_textures_[std::clamp(cloud.slot, 0, 2)];
        if (tex == 0)
            continue;
        for (int k = 0; k < 6; ++k) {
            const int i = ORDER[k];
            float* o = vertices + k * 9;
            for (int a = 0; a < 3; ++a)
                o[a] = cloud.position[a] + SIGN[i][0] * right[a] + SIGN[i][1] * up[a];
            o[3] = UV[i][0];
            o[4] = UV[i][1];
            o[5] = p.r;
            o[6] = p.g;
            o[7] = p.b;
            o[8] = alpha;
        }
        glBindTexture(GL_TEXTURE_2D, tex);
        // New storage for each quad lets the driver keep the data of earlier draws that are still
        // pending. The 54 floats match the 36-byte vertex layout of create_quad_vertex_array.
        glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    // restore_state covers neither the array buffer binding nor unit 1, so both are cleared here.
    // A scene depth texture left bound could clash with a later pass that renders into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    effect_shader::restore_state(saved);
}
