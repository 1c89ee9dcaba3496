/*
 * Chooses the weather of a map, moves its particles around the camera and draws them as blended
 * quads, and works out the fog, thunder flash and heat haze strengths that go with it. A map name
 * is classified into a biome, on_map_change draws a weather type and intensity for that biome, and
 * update eases the intensity, which in turn sets the fog and the particle count. The type and
 * intensity are the shared state, and the particles have to be rebuilt when the type changes,
 * because spawn box and motion depend on it. draw needs init to have run, while update makes no GL
 * calls. Weather decisions take their random numbers from next01, particles from crand.
 */
#include "render/weather_renderer.h"

#include "platform/ascii.h"
#include "render/camera.h"

#include "render/gl_objects.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

// ---- state ------------------------------------------------------------------------

namespace {

// One table for the whole process, shared by all renderers. Until set_indoor_table fills it,
// classify_biome works from its name rules alone.
std::unordered_set<std::string> s_indoor_table; // lower-case map names without extension

// The corners arrive in world space, already spread out by build_billboards, so the only transform
// left is view-projection. The attribute locations 0, 1 and 2 have to match the order of the sizes
// given in init.
const char* const PARTICLE_VS = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in float a_alpha;
uniform mat4 u_vp;
out vec2 v_uv;
out float v_alpha;
void main()
{
    v_uv = a_uv;
    v_alpha = a_alpha;
    gl_Position = u_vp * vec4(a_position, 1.0);
}
)";

// Shape 1 is the rain streak: full strength across its width, fading toward both ends along v, so
// v = 0.75 gives t = 0.5 and a mask of 0.75. Any other shape is a round dot that falls off
// linearly from the centre and reaches 0 at radius 0.5, before the quad's edge. Nearly transparent
// fragments are discarded, which saves blending them.
const char* const PARTICLE_FS = R"(#version 330 core
in vec2 v_uv;
in float v_alpha;
uniform vec4 u_color;
uniform int u_shape;
out vec4 frag_color;
void main()
{
    float mask;
    if (u_shape == 1) {
        float t = abs(v_uv.y - 0.5) * 2.0;
        mask = clamp(1.0 - t * t, 0.0, 1.0);
    } else {
        mask = clamp(1.0 - 2.0 * length(v_uv - vec2(0.5)), 0.0, 1.0);
    }
    float a = u_color.a * v_alpha * mask;
    if (a < 0.005)
        discard;
    frag_color = vec4(u_color.rgb, a);
}
)";

// r in [0, 1] from the C library's generator. Divided by RAND_MAX, not by a fixed
// 32767: where RAND_MAX is 2^31 - 1 that would scatter particles millions of units away.
float crand() { return static_cast<float>(std::rand() / static_cast<double>(RAND_MAX)); }

// substr cuts at the end of the string, so a name shorter than the prefix simply compares unequal.
bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool starts_any(std::string_view s, std::initializer_list<std::string_view> prefixes)
{
    for (std::string_view p : prefixes)
        if (starts(s, p))
            return true;
    return false;
}

// Wraps v into the window of half-width r around centre.
float wrap_around(float v, float centre, float r)
{
    // With centre 0 and r 30, v = 35 gives d = 35 and fmod(65, 60) = 5, so the result is -25: the
    // particle re-enters on the far side by as much as it overshot. fmod also handles a jump of
    // many windows, such as a camera teleport, in one step.
    const float d = v - centre;
    if (d > r)
        return centre - r + std::fmod(d + r, 2 * r);
    if (d < -r)
        return centre + r - std::fmod(r - d, 2 * r);
    return v;
}

} // namespace

// ---- set-up -----------------------------------------------------------------------

WeatherRenderer::~WeatherRenderer() { shutdown(); }

void WeatherRenderer::init()
{
    // Releases what an earlier init made, so calling init again does not leak the GL objects.
    gl_objects::delete_vertex_array(vao);
    gl_objects::delete_buffer(vbo);
    shader.compile(PARTICLE_VS, PARTICLE_FS);
    loc_vp = glGetUniformLocation(shader.program, "u_vp");
    loc_color = glGetUniformLocation(shader.program, "u_color");
    loc_shape = glGetUniformLocation(shader.program, "u_shape");
    // Position, uv and alpha: the six floats per vertex that build_billboards writes. The buffer
    // starts empty because draw supplies its data.
    const int sizes[3] = {3, 2, 1};
    gl_objects::make_float_vertex_array(vao, vbo, 0, nullptr, GL_DYNAMIC_DRAW, sizes, 3);
}

void WeatherRenderer::shutdown()
{
    gl_objects::delete_vertex_array(vao);
    gl_objects::delete_buffer(vbo);
    shader.destroy();
}

// ---- biomes -----------------------------------------------------------------------

void WeatherRenderer::set_indoor_table(std::unordered_set<std::string> names) { s_indoor_table = std::move(names); }

// The rules run from special to general and the first match wins, so moving one can change the
// biome of many maps. For example, ice_dun01 is Indoor through the "_dun" rule, although its
// prefix is also in the Cold list further down. A name that is empty or matches nothing is
// Temperate.
WeatherRenderer::Biome WeatherRenderer::classify_biome(const std::string& map_name)
{
    if (map_name.empty())
        return Temperate;
    const std::string name = ascii::lower(map_name);
    const std::string_view n = name;

    // Has to come before the "_dun" rule, which would make the mag_dun maps Indoor.
    if (starts(n, "thor_v") || starts(n, "mag_dun"))
        return VolcanicVent;
    // Has to come before the Desert list, whose "ve_fild" prefix matches this map too.
    if (n == "ve_fild03") // the one fallout map
        return VolcanicFallout;
    // Dungeons with a climate of their own, before the general dungeon rule.
    if (n.size() == 9) {
        if (n == "tur_dun01")
            return Rainforest;
        if (starts(n, "prt_maze"))
            return Temperate;
    } else {
        if (starts(n, "prt_maze"))
            return Temperate;
        if (n.size() == 10 && (n == "mosk_dun01" || n == "mosk_dun02"))
            return Temperate;
        if (n.size() == 8) {
            if (n == "ma_dun01")
                return Tropical;
            if (n == "iz_dun03" || n == "iz_dun04")
                return Underwater;
        }
    }
    // An '@' as the second character, as in 1@abc, also marks a map as Indoor.
    if (starts_any(n, {"anthell", "orcsdun", "abyss_", "juperos_", "gl_"}) || (n.size() > 1 && n[1] == '@'))
        return Indoor;
    if (s_indoor_table.count(name) != 0)
        return Indoor;
    // These parts count anywhere in the name, not just at its start.
    for (std::string_view part : {"_dun", "_dn", "_cave", "dungeon", "_sew", "_maze", "_mz"})
        if (contains(n, part))
            return Indoor;
    // Tested before the Cold list, since "niflxmas" also starts with that list's "nif".
    if (starts_any(n, {"xmas", "niflxmas"}))
        return AlwaysSnow;
    if (starts_any(n, {"alde", "manuk", "man_fild", "splendid", "spl_", "mid_camp", "nif", "niflheim", "moscovia",
                       "mosk_", "dic_", "dicastes", "ice_", "rachel", "ra_temple", "ra_temin", "ra_san"}))
        return Cold;
    if (starts_any(n, {"moc_", "morocc", "moro_", "veins", "ve_fild", "ra_fild"}))
        return Desert;
    if (starts_any(n, {"um_", "umbala", "lou_", "louyang", "ayo_", "ayothaya", "ama_", "amatsu", "mal_", "malaya",
                       "malangdo", "bra_", "brasilis", "lasa", "nakhyang"}))
        return Rainforest;
    if (starts_any(n, {"com_", "comodo", "cmd_", "iz_", "izlude", "alb_", "alberta", "beach", "jawaii", "conch", "mora",
                       "dali", "dewata", "dew_", "ma_fild", "ma_zif"}))
        return Tropical;
    return Temperate;
}

// The switch has no default, so a compiler can warn when a new biome lacks a case. The return
// after it covers values outside the enum.
const char* WeatherRenderer::biome_name(Biome b)
{
    switch (b) {
    case Indoor:
        return "Indoor";
    case Desert:
        return "Desert";
    case Rainforest:
        return "Rainforest";
    case Cold:
        return "Cold";
    case AlwaysSnow:
        return "AlwaysSnow";
    case Tropical:
        return "Tropical";
    case Temperate:
        return "Temperate";
    case VolcanicVent:
        return "VolcanicVent";
    case VolcanicFallout:
        return "VolcanicFallout";
    case Underwater:
        return "Underwater";
    }
    return "Temperate";
}

// Depends on the biome alone, so a desert keeps its haze in clear weather and in a sandstorm
// alike.
float WeatherRenderer::heat_haze() const
{
    switch (biome) {
    case Desert:
        return 0.0012f;
    case VolcanicVent:
        return 0.0018f;
    case VolcanicFallout:
        return 0.0012f;
    case Underwater:
        return 0.0015f;
    default:
        return 0.0f;
    }
}

// ---- state machine ----------------------------------------------------------------

float WeatherRenderer::next01()
{
    // Dropping the low 8 bits discards the least random part of this kind of generator. The
    // division by 2^24 keeps the result below 1, which the floor(3 * next01()) calls rely on to
    // stay within 0..2.
    rng_state = rng_state * 1664525u + 1013904223u;
    return static_cast<float>(rng_state >> 8) / 16777216.0f;
}

// Takes exactly one number from next01 for any biome, even where the outcome is fixed. The
// thresholds are cumulative: in Cold, r = 0.5 is past 0.45 but below 0.55 and gives Rain, so the
// shares are 45% Clear, 10% Rain and 45% Snow.
WeatherRenderer::Type WeatherRenderer::draw_biome_weather(Biome b)
{
    const float r = next01();
    switch (b) {
    case Indoor:
    case Underwater:
        return Clear;
    case Desert:
        return r < 0.78f ? Clear : Sandstorm;
    case Rainforest:
        return r < 0.4f ? Clear : Rain;
    case Cold:
        return r < 0.45f ? Clear : (r < 0.55f ? Rain : Snow);
    case AlwaysSnow:
        return Snow;
    case Tropical:
        return r < 0.65f ? Clear : Rain;
    case VolcanicVent:
        return Volcano;
    case VolcanicFallout:
        return Ash;
    default:
        return r < 0.7f ? Clear : Rain;
    }
}

// Starts the new map's weather at full effect: intensity and target get the same value, so nothing
// fades in, and a fade left over from the last map is dropped. type and intensity have to be set
// before rebuild_particles, which derives the count from them.
void WeatherRenderer::on_map_change(Biome b)
{
    biome = b;
    auto_cycle = true;
    change_elapsed = 0;
    transitioning = false;
    jitter_timer = 20 + 40 * next01();
    const Type t = draw_biome_weather(b);
    intensity = target_intensity = next_intensity = next01();
    type = next_type = t;
    // A flash of the last map's storm ends with it (a fixed-light map never fades it).
    flash = 0;
    flash_count = 0;
    rebuild_particles(t);
}

// The particle count at intensity 1. Clear has 0, which is why it needs no special case in update.
int WeatherRenderer::particle_cap(Type t)
{
    switch (t) {
    case Rain:
        return 1500;
    case Snow:
        return 470;
    case Sandstorm:
        return 1200;
    case Volcano:
        return 350;
    case Ash:
        return 400;
    default:
        return 0;
    }
}

void WeatherRenderer::compute_weather_params()
{
    const int cap = particle_cap(type);
    // Intensity outside 0..1 (a server command) stays inside 0..cap.
    const double wanted = std::trunc(static_cast<double>(cap) * static_cast<double>(intensity));
    // The finite test comes first because clamp would pass a NaN through, and converting that to
    // int is undefined. Snow at intensity 0.25 wants 117.5 and gets 117.
    target_count = std::isfinite(wanted) ? static_cast<int>(std::clamp(wanted, 0.0, static_cast<double>(cap))) : 0;
    const auto set_fog = [this](float density, float r, float g, float b) {
        fog_density = density;
        fog_color[0] = r;
        fog_color[1] = g;
        fog_color[2] = b;
    };
    switch (type) {
    case Rain: {
        // Rain fog darkens as the rain grows. At intensity 0.5, c is 0.6, so the colour is (0.55,
        // 0.6, 0.7) and the density 0.003.
        const float c = 0.55f + 0.1f * (1 - intensity);
        set_fog(0.006f * intensity, c - 0.05f, c, c + 0.1f);
        break;
    }
    case Snow:
        set_fog(0.004f * intensity, 0.75f, 0.78f, 0.85f);
        break;
    case Sandstorm:
        set_fog(0.01f * intensity, 0.78f, 0.66f, 0.36f);
        break;
    case Volcano:
        set_fog(0.008f * intensity, 0.3f, 0.18f, 0.14f);
        break;
    case Ash:
        set_fog(0.01f * intensity, 0.36f, 0.3f, 0.26f);
        break;
    default:
        // The old colour stays, as it has no effect at density 0.
        fog_density = 0;
        break;
    }
}

// Positions are spread around the world origin, not the camera. The wrapping in update then
// carries x and z into the window around the camera, so these box widths match its half-widths: 30
// for rain and sand, 40 for snow, 25 for volcano and ash.
void WeatherRenderer::init_particle(Particle& p, Type t)
{
    p.phase = 6.28f * crand();
    p.alpha = 0.5f + 0.5f * crand();
    float* x = p.position;
    float* v = p.velocity;
    switch (t) {
    case Rain:
        x[0] = 60 * crand() - 30;
        x[1] = 15 * crand();
        x[2] = 60 * crand() - 30;
        v[0] = 1.6f * crand() - 0.8f;
        v[1] = 5 * crand() - 14;
        v[2] = 1.6f * crand() - 0.8f;
        break;
    case Snow:
        x[0] = 80 * crand() - 40;
        x[1] = 20 * crand();
        x[2] = 80 * crand() - 40;
        // The sideways speeds are only starting values, since update recomputes them from wind and
        // phase. The fall speed of -2 to -1 lasts.
        v[0] = crand() - 0.5f;
        v[1] = crand() - 2;
        v[2] = crand() - 0.5f;
        break;
    case Sandstorm:
        x[0] = 60 * crand() - 30;
        x[1] = 12 * crand();
        x[2] = 60 * crand() - 30;
        v[0] = 8 * crand() + 6;
        v[1] = 0.8f * crand() - 1;
        v[2] = 4 * crand() + 3;
        break;
    case Volcano:
        x[0] = 50 * crand() - 25;
        x[1] = 17 * crand() - 1;
        x[2] = 50 * crand() - 25;
        v[0] = 0.8f * crand() - 0.4f;
        v[1] = 2.3f * crand() + 2.2f;
        v[2] = 0.8f * crand() - 0.4f;
        break;
    default: // Ash and any other
        x[0] = 50 * crand() - 25;
        x[1] = 18 * crand();
        x[2] = 50 * crand() - 25;
        v[0] = 0.8f * crand() - 0.4f;
        v[1] = 0.8f * crand() - 1.4f;
        v[2] = 0.8f * crand() - 0.4f;
        break;
    }
}

// Adds or drops particles at the end of the list, so the others keep their positions while the
// intensity drifts. It creates them for the current type only, so a type change has to go through
// rebuild_particles.
void WeatherRenderer::adjust_particle_count()
{
    compute_weather_params();
    const size_t want = static_cast<size_t>(target_count);
    if (particles.size() > want) {
        particles.resize(want);
        return;
    }
    particles.reserve(want);
    while (particles.size() < want) {
        Particle p;
        init_particle(p, type);
        particles.push_back(p);
    }
}

void WeatherRenderer::rebuild_particles(Type t)
{
    particles.clear();
    // The count comes from the member type, not from t, so callers set type to t first.
    compute_weather_params();
    if (target_count < 1)
        return;
    particles.resize(static_cast<size_t>(target_count));
    for (Particle& p : particles)
        init_particle(p, t);
}

// Sets the flash at once and, with start, queues 1 to 3 further strokes for update to play.
// Outside rain of intensity 0.65 or more, the next update puts the flash back to 0.
void WeatherRenderer::force_thunder_flash(float strength, bool start)
{
    flash = strength;
    if (start) {
        flash_count = 1 + static_cast<int>(std::floor(3 * next01()));
        flash_timer = 0.08f + 0.1f * next01();
    }
}

// Weather changes, jitter and easing run on scaled time, while thunder and particle motion use the
// plain dt, so a fast clock does not speed up the rainfall. The order matters: intensity settles
// first, then the particle count follows it, then the particles move.
void WeatherRenderer::update(float dt, const float* cam, float time_scale)
{
    const float s = dt * time_scale;

    // Scheduled changes and intensity jitter.
    if (auto_cycle && biome != Indoor && biome != Underwater) {
        change_elapsed += s;
        if (change_elapsed >= change_interval) {
            change_elapsed = 0;
            // The next change comes 270 to 450 scaled seconds later.
            change_interval = (0.75f + 0.5f * next01()) * 360;
            const Type t = draw_biome_weather(biome);
            const float n = next01();
            if (transitioning) {
                // the fade under way continues
            } else if (t == type) {
                target_intensity = n;
            } else if (type == Clear) {
                // Clear has nothing to fade out, so the new type takes over at once and rises from
                // intensity 0.
                type = t;
                intensity = 0;
                target_intensity = n;
                rebuild_particles(t);
            } else {
                // The old weather has to fade out first. The new type and its intensity wait here
                // until the fade ends below.
                next_type = t;
                next_intensity = n;
                transitioning = true;
                target_intensity = 0;
            }
        }
        // Jitter pauses during a fade-out, since it could lift the target off 0 and keep the fade
        // from ending. Otherwise it shifts the target by up to 0.1 either way.
        if (!transitioning) {
            jitter_timer -= s;
            if (jitter_timer <= 0) {
                jitter_timer = 20 + 40 * next01();
                target_intensity = std::clamp(target_intensity + (next01() - 0.5f) * 0.2f, 0.0f, 1.0f);
            }
        }
    }

    // Easing toward the target.
    const float d = target_intensity - intensity;
    if (std::fabs(d) > 0.001f) {
        const float k = transitioning ? 0.08f : 0.05f;
        // Closes a share of the gap per step: fading from 0.5 to 0 with s = 0.1 moves by 0.008 *
        // 0.5, to 0.496. The cap at 1 keeps a long frame from overshooting the target. As this
        // approach slows down near its goal, the last 0.001 is snapped.
        intensity += std::min(k * s, 1.0f) * d;
        if (std::fabs(target_intensity - intensity) < 0.001f)
            intensity = target_intensity;
    }

    // End of a fade-out.
    if (transitioning && intensity <= 0.01f) {
        // type has to change before the rebuild, which reads it. With intensity at 0 the rebuild
        // only empties the list, and later updates fill it as the intensity rises.
        type = next_type;
        target_intensity = next_intensity;
        intensity = 0;
        transitioning = false;
        rebuild_particles(type);
    }

    // As many particles as the type and the intensity call for.
    adjust_particle_count();

    // Thunder, in real seconds.
    if (type == Rain && intensity >= 0.65f) {
        // Exponential decay does not depend on the frame rate; about 1% of a flash is left after
        // one second.
        flash *= std::exp(-4.6f * dt);
        if (flash < 0.001f)
            flash = 0;
        if (flash_count > 0) {
            flash_timer -= dt;
            if (flash_timer <= 0) {
                flash_count -= 1;
                flash = 0.3f + 0.5f * next01();
                flash_timer = 0.06f + 0.12f * next01();
            }
        } else {
            thunder_timer -= dt;
            if (thunder_timer <= 0) {
                // Maps intensity 0.65..1 to t = 0..1. Stronger rain flashes brighter and more
                // often: the next strike is 24 to 34 seconds away at t = 0 but 6 to 16 at t = 1.
                const float t = (intensity - 0.65f) / 0.35f;
                flash = 0.4f + 0.2f * t + 0.4f * next01();
                flash_count = 1 + static_cast<int>(std::floor(3 * next01()));
                flash_timer = 0.08f + 0.1f * next01();
                thunder_timer = 6 + 18 * (1 - t) + 10 * next01();
            }
        }
    } else {
        flash = 0;
        flash_count = 0;
        // Holds the first strike back until five seconds after the rain has become strong enough.
        thunder_timer = 5;
    }

    // Particle motion around the camera.
    const float cx = cam[0], cy = cam[1], cz = cam[2];
    for (Particle& p : particles) {
        float* x = p.position;
        float* v = p.velocity;
        switch (type) {
        case Rain:
        case Sandstorm:
            x[0] += (v[0] + wind[0]) * dt;
            x[1] += v[1] * dt;
            x[2] += (v[2] + wind[2]) * dt;
            x[0] = wrap_around(x[0], cx, 30);
            x[2] = wrap_around(x[2], cz, 30);
            // A drop that has fallen past the camera starts again at the top with a new place and
            // alpha, so the same pattern does not repeat.
            if (x[1] < cy - 2) {
                x[1] = cy + 15;
                x[0] = cx + 60 * crand() - 30;
                x[2] = cz + 60 * crand() - 30;
                p.alpha = 0.4f + 0.6f * crand();
            }
            break;
        case Volcano:
            x[0] += (v[0] + 0.15f * wind[0]) * dt;
            x[1] += v[1] * dt;
            x[2] += (v[2] + 0.15f * wind[2]) * dt;
            x[0] = wrap_around(x[0], cx, 25);
            x[2] = wrap_around(x[2], cz, 25);
            if (x[1] > cy + 18) {
                x[1] = cy - 2 + 1.5f * crand();
                x[0] = cx + 50 * crand() - 25;
                x[2] = cz + 50 * crand() - 25;
                p.alpha = 1;
            } else {
                // Embers fade as they rise, from 1 at cy - 2 to 0 at cy + 18, where they are
                // recycled without a visible pop. At cy + 8 the alpha is 0.5.
                p.alpha = std::max(0.0f, 1 - (x[1] - cy + 2) / 20);
            }
            break;
        case Ash:
            x[0] += (v[0] + 0.3f * wind[0]) * dt;
            x[1] += v[1] * dt;
            x[2] += (v[2] + 0.3f * wind[2]) * dt;
            x[0] = wrap_around(x[0], cx, 25);
            x[2] = wrap_around(x[2], cz, 25);
            if (x[1] < cy - 2) {
                x[1] = cy + 18;
                x[0] = cx + 50 * crand() - 25;
                x[2] = cz + 50 * crand() - 25;
                p.alpha = 0.45f + 0.45f * crand();
            }
            break;
        default: // Snow sways; its velocity already holds its share of the wind
            p.phase += 1.2f * dt;
            // z runs at 0.7 of the phase speed of x, so a flake drifts along an irregular path
            // instead of a circle.
            v[0] = 0.3f * wind[0] + 0.8f * std::sin(p.phase);
            v[2] = 0.3f * wind[2] + 0.8f * std::cos(0.7f * p.phase);
            x[0] += v[0] * dt;
            x[1] += v[1] * dt;
            x[2] += v[2] * dt;
            x[0] = wrap_around(x[0], cx, 40);
            x[2] = wrap_around(x[2], cz, 40);
            if (x[1] < cy - 5) {
                x[1] = cy + 22;
                x[0] = cx + 80 * crand() - 40;
                x[2] = cz + 80 * crand() - 40;
            }
            break;
        }
    }
}

// ---- drawing ----------------------------------------------------------------------

void WeatherRenderer::build_billboards(const float* r, const float* u)
{
    vertices_.clear();
    // Two triangles of three vertices per particle, six floats per vertex.
    vertices_.reserve(particles.size() * 6 * 6);
    for (const Particle& p : particles) {
        const float* c = p.position;
        // p - R + U, p - R - U, p + R - U, p - R + U, p + R - U, p + R + U
        const float signs[6][2] = {{-1, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        // r and u are half extents. The signs (-1, 1) give the corner c - r + u with uv (0, 1).
        for (const auto& s : signs) {
            vertices_.push_back(c[0] + s[0] * r[0] + s[1] * u[0]);
            vertices_.push_back(c[1] + s[0] * r[1] + s[1] * u[1]);
            vertices_.push_back(c[2] + s[0] * r[2] + s[1] * u[2]);
            vertices_.push_back(s[0] > 0 ? 1.0f : 0.0f);
            vertices_.push_back(s[1] > 0 ? 1.0f : 0.0f);
            vertices_.push_back(p.alpha);
        }
    }
}

void WeatherRenderer::build_rain_vbo(const float* right)
{
    const float r[3] = {0.04f * right[0], 0.04f * right[1], 0.04f * right[2]};
    // The streak leans along the fall direction with the wind mixed in. It is the same for all
    // drops and ignores their own velocities. Wind (10, 0, 0) gives f = (3, -1, 0), a length of
    // about 3.16 and u of about (-0.28, 0.09, 0). The half length is 0.3 whatever the wind.
    float f[3] = {0.3f * wind[0], -1.0f, 0.3f * wind[2]};
    const float len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]); // at least 1
    const float u[3] = {-0.3f * f[0] / len, -0.3f * f[1] / len, -0.3f * f[2] / len};
    build_billboards(r, u);
}

namespace {
void scaled(const float* v, float k, float* out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = v[i] * k;
}
} // namespace

void WeatherRenderer::build_snow_vbo(const float* right, const float* up)
{
    float r[3], u[3];
    scaled(right, 0.12f, r);
    scaled(up, 0.12f, u);
    build_billboards(r, u);
}

void WeatherRenderer::build_sand_vbo(const float* right, const float* up)
{
    float r[3], u[3];
    scaled(right, 0.06f, r);
    scaled(up, 0.06f, u);
    build_billboards(r, u);
}

void WeatherRenderer::build_volcanic_vbo(const float* right, const float* up)
{
    // Serves both Volcano and Ash; ash flakes are nearly three times as large as embers.
    const float k = type == Volcano ? 0.05f : 0.14f;
    float r[3], u[3];
    scaled(right, k, r);
    scaled(up, k, u);
    build_billboards(r, u);
}

void WeatherRenderer::draw(const Camera& camera)
{
    if (type == Clear || particles.empty() || shader.program == 0 || vao == 0)
        return;
    glUseProgram(shader.program);
    float view[16];
    camera.get_view_matrix(view);
    // The matrix is column-major, so elements 0, 4, 8 and 1, 5, 9 are the first two rows of its
    // rotation: the camera's right and up axes in world space.
    const float right[3] = {view[0], view[4], view[8]};
    const float up[3] = {view[1], view[5], view[9]};
    float rgb[3];
    float alpha;
    int shape = 0;
    bool additive = false;
    switch (type) {
    case Rain:
        build_rain_vbo(right);
        rgb[0] = 0.7f, rgb[1] = 0.82f, rgb[2] = 1.0f, alpha = 0.3f, shape = 1;
        break;
    case Sandstorm:
        build_sand_vbo(right, up);
        rgb[0] = 0.86f, rgb[1] = 0.72f, rgb[2] = 0.42f, alpha = 0.55f;
        break;
    case Volcano:
        build_volcanic_vbo(right, up);
        // Additive blending makes embers brighten what lies behind them, where they overlap as
        // well.
        rgb[0] = 1.0f, rgb[1] = 0.55f, rgb[2] = 0.18f, alpha = 1.0f, additive = true;
        break;
    case Ash:
        build_volcanic_vbo(right, up);
        rgb[0] = 0.18f, rgb[1] = 0.16f, rgb[2] = 0.14f, alpha = 0.85f;
        break;
    default:
        build_snow_vbo(right, up);
        rgb[0] = 0.92f, rgb[1] = 0.95f, rgb[2] = 1.0f, alpha = 0.7f;
        break;
    }
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // Replaces the whole store each frame, so the particle count may change freely and the driver
    // need not wait for a draw still using the old data.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(float)), vertices_.data(),
                 GL_DYNAMIC_DRAW);
    float vp[16];
    camera.get_view_projection(vp);
    glUniformMatrix4fv(loc_vp, 1, GL_FALSE, vp);
    // light dims the colour but not the alpha, so particles get darker at night levels without
    // getting thinner.
    glUniform4f(loc_color, rgb[0] * light, rgb[1] * light, rgb[2] * light, alpha);
    glUniform1i(loc_shape, shape);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    // The quads are not sorted by depth. If they wrote depth, a near one could cut out those drawn
    // after it behind it.
    glDepthMask(GL_FALSE);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size() / 6));
    // Depth writes go back on and blending off for whatever is drawn next. The blend function and
    // the program stay as set here.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
}
