/*
 * Paints the sky as one screen-covering triangle and picks the tint index for each weather biome.
 * The vertex program turns each corner back into a world direction through the inverse
 * view-projection, and the fragment program builds the colour from that direction and the
 * uniforms. init has to run first, because draw relies on the uniform locations and the vertex
 * array it stores. draw passes the caller's colours, sun and weather straight through, and puts
 * the depth and culling state back afterwards.
 */
#include "render/skybox_renderer.h"

#include "render/camera.h"

#include "render/gl_objects.h"

#include <GL/glew.h>

// ---- pure parts -----------------------------------------------------------------------

int sky_biome_index(WeatherRenderer::Biome biome)
{
    // The numbers select the branches of biome_tint in the fragment program, so both have to
    // change together. A biome without a case gets 0, which adds no tint.
    switch (biome) {
    case WeatherRenderer::Desert:
        return 1;
    case WeatherRenderer::Rainforest:
        return 3;
    case WeatherRenderer::Cold:
    case WeatherRenderer::AlwaysSnow:
        return 2;
    case WeatherRenderer::Tropical:
        return 4;
    case WeatherRenderer::VolcanicVent:
    case WeatherRenderer::VolcanicFallout:
        return 5;
    default:
        return 0; // Temperate, Indoor, Underwater
    }
}

// ---- program --------------------------------------------------------------------------

namespace {

// No vertex data is read: gl_VertexID 0, 1, 2 gives uv (0,0), (2,0), (0,2) and so the corners
// (-1,-1), (3,-1), (-1,3), a triangle that covers the whole screen without a diagonal seam.
const char* const SKY_VS = R"(#version 330 core
uniform mat4 u_inv_vp;
uniform vec3 u_cam_pos;
out vec3 v_dir;
void main()
{
    int i = gl_VertexID;
    vec2 uv = vec2(float((i * 2) & 2), float(i & 2));
    vec2 ndc = uv * 2.0 - 1.0;
    gl_Position = vec4(ndc, 1.0, 1.0);
    // The far-plane point comes back as (P, 1) / w with w > 0; P - eye, scaled by 1 / w, is
    // linear across the screen, so it interpolates to the true direction of every pixel
    // (unit vectors of the triangle's far-off corners would not).
    vec4 world = u_inv_vp * vec4(ndc, 1.0, 1.0);
    v_dir = world.xyz - u_cam_pos * world.w;
}
)";

// The order of the layers matters: stars, sun and moon are added before the clouds, so clouds
// cover them, and the ground comes last and hides whatever lies below the horizon. The gradient
// does not start at pure horizon colour: at d.y = 0, h is 0.15 and t about 0.26, so a quarter of
// u_sky is already mixed in. Stars fade out as u_sun_elev rises from 0 to 0.15, the moon by 0.08.
const char* const SKY_FS = R"(#version 330 core
in vec3 v_dir;
out vec4 frag_color;
uniform vec3 u_sky;
uniform vec3 u_fog;
uniform float u_time;
uniform int u_mode;
uniform vec3 u_sun_dir;
uniform vec3 u_sun_color;
uniform float u_sun_elev;
uniform float u_weather;
uniform int u_biome;
uniform float u_night_dim;
uniform int u_black_ground;
float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float vnoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}
float fbm4(vec2 p)
{
    float v = 0.0;
    float a = 0.5;
    for (int i = 0; i < 4; ++i) {
        v += a * vnoise(p);
        p = 2.05 * p + vec2(13.7, 7.3);
        a *= 0.5;
    }
    return v;
}
vec3 biome_tint(int b)
{
    if (b == 1) return vec3(0.12, 0.06, -0.03);
    if (b == 2) return vec3(-0.04, -0.02, 0.05);
    if (b == 3) return vec3(-0.02, 0.03, -0.02);
    if (b == 4) return vec3(0.02, 0.03, 0.06);
    if (b == 5) return vec3(0.10, 0.02, -0.04);
    return vec3(0.0);
}
void main()
{
    if (u_mode == 0) {
        frag_color = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec3 d = normalize(v_dir);
    float h = clamp(1.5 * d.y + 0.15, -1.0, 1.0);
    float t = smoothstep(-0.05, 0.55, h);
    float night_f = mix(0.12, 1.0, smoothstep(0.0, 0.3, u_sun_elev));
    vec3 tint = biome_tint(u_biome);
    vec3 horizon = mix(vec3(0.70, 0.82, 0.98) + tint, u_fog + tint, u_weather) * night_f;
    vec3 color = mix(horizon, u_sky, t);
    float hz = exp(-(4.0 * d.y) * (4.0 * d.y));
    color = mix(color, mix(horizon, vec3(night_f), 0.15), 0.35 * hz);
    float vis = 1.0 - smoothstep(0.0, 0.15, u_sun_elev);
    if (vis > 0.0 && d.y > 0.04) {
        vec2 g = vec2(atan(d.z, d.x), d.y) * 350.0;
        vec2 cell = floor(g);
        float hv = hash(cell);
        if (hv > 0.98 && length(fract(g) - 0.5) < 0.12) {
            float b = (0.7 + 0.3 * sin(2.0 * u_time + 6.2831 * hash(cell + 7.13))) * mix(0.5, 1.0, hash(cell + 3.3));
            color += vec3(b * vis * smoothstep(0.04, 0.07, d.y));
        }
    }
    if (u_sun_elev > 0.01) {
        float s = max(dot(d, u_sun_dir), 0.0);
        vec3 st = mix(vec3(1.0, 0.45, 0.15), vec3(1.0, 0.97, 0.90), smoothstep(0.0, 0.5, u_sun_elev));
        float b = smoothstep(0.0, 0.3, u_sun_elev);
        color += st * pow(s, 512.0) * 3.0 * b + st * pow(s, 64.0) * 0.25 * b;
    }
    if (u_sun_elev < 0.08) {
        vec3 moon = normalize(vec3(0.55, 0.35, 0.40));
        float m = max(dot(d, moon), 0.0);
        float v = 1.0 - smoothstep(0.0, 0.08, u_sun_elev);
        color += vec3(0.75, 0.80, 0.90) * pow(m, 512.0) * 1.5 * v + vec3(0.35, 0.40, 0.55) * pow(m, 128.0) * 0.12 * v;
    }
    if (d.y > 0.02) {
        vec2 uv = d.xz / max(d.y, 0.15) * 0.4;
        float drift = 0.008 * u_time;
        float c = 0.5 * vnoise(2.0 * uv + vec2(drift, 0.6 * drift)) + 0.3 * vnoise(4.3 * uv + vec2(-0.7 * drift, 0.4 * drift)) +
                  0.2 * vnoise(8.1 * uv + vec2(0.3 * drift, -0.9 * drift));
        float cover = mix(0.15, 0.85, u_weather);
        float mask = smoothstep(0.5 - 0.3 * cover, 0.7, c);
        vec3 cloud = mix(0.9 * u_sky, vec3(mix(1.0, 0.65, 0.7 * u_weather) * night_f), 0.5 * c);
        if (u_sun_elev > 0.01)
            cloud += u_sun_color * max(dot(vec3(uv.x, 1.0, uv.y), u_sun_dir), 0.0) * 0.15 * smoothstep(0.0, 0.3, u_sun_elev);
        color = mix(color, cloud, 0.7 * mask);
    }
    if (u_black_ground == 1) {
        color = mix(color, vec3(0.0), 1.0 - smoothstep(-0.01, 0.03, d.y));
    } else {
        float phi = atan(d.z, d.x);
        vec2 a = vec2(cos(phi), sin(phi));
        vec3 mountain = mix(0.55 * horizon, 0.85 * horizon, fbm4(7.0 * a + vec2(0.0, 0.5)));
        color = mix(color, mountain, 1.0 - smoothstep(0.02, 0.04, d.y));
    }
    frag_color = vec4(color * u_night_dim, 1.0);
}
)";

} // namespace

// ---- renderer -------------------------------------------------------------------------

SkyboxRenderer::~SkyboxRenderer() { shutdown(); }

void SkyboxRenderer::init()
{
    // The locations below belong to this one program, so they have to be looked up again after
    // every compile. A uniform the driver drops gets -1, which glUniform calls ignore.
    shader.compile(SKY_VS, SKY_FS);
    const GLuint p = shader.program;
    loc_inv_vp = glGetUniformLocation(p, "u_inv_vp");
    loc_cam_pos = glGetUniformLocation(p, "u_cam_pos");
    loc_sky = glGetUniformLocation(p, "u_sky");
    loc_fog = glGetUniformLocation(p, "u_fog");
    loc_time = glGetUniformLocation(p, "u_time");
    loc_mode = glGetUniformLocation(p, "u_mode");
    loc_sun_dir = glGetUniformLocation(p, "u_sun_dir");
    loc_sun_color = glGetUniformLocation(p, "u_sun_color");
    loc_sun_elev = glGetUniformLocation(p, "u_sun_elev");
    loc_weather = glGetUniformLocation(p, "u_weather");
    loc_biome = glGetUniformLocation(p, "u_biome");
    loc_night_dim = glGetUniformLocation(p, "u_night_dim");
    loc_black_ground = glGetUniformLocation(p, "u_black_ground");
    // The core profile refuses to draw without a bound vertex array, even when no attribute is
    // read, so an empty one is made.
    gl_objects::delete_vertex_array(vao);
    GLuint a = 0;
    glGenVertexArrays(1, &a);
    vao = a;
}

void SkyboxRenderer::draw(const Camera& camera, const float* sky, const float* fog, const float* sun_dir,
                          const float* sun_color, float sun_elev, float weather, int biome, float time, float night_dim)
{
    // A vao of 0 means init has not run, so there is no program to draw with.
    if (vao == 0)
        return;
    float vp[16], inv[16];
    camera.get_view_projection(vp);
    // This exit comes before any GL state is touched, so there is nothing to restore.
    if (!mat4::inverse(vp, inv))
        return;
    float eye[3];
    camera.get_eye_position(eye);
    // The current state is read before it is changed. With the depth test off the sky paints every
    // pixel, so the world has to be drawn after it; with depth writes off the depth buffer stays
    // as it was for that world.
    const bool depth_test = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    const bool cull = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    GLboolean depth_mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);

    glUseProgram(shader.program);
    glUniformMatrix4fv(loc_inv_vp, 1, GL_FALSE, inv);
    glUniform3fv(loc_cam_pos, 1, eye);
    glUniform3fv(loc_sky, 1, sky);
    glUniform3fv(loc_fog, 1, fog);
    glUniform3fv(loc_sun_dir, 1, sun_dir);
    glUniform3fv(loc_sun_color, 1, sun_color);
    glUniform1f(loc_sun_elev, sun_elev);
    glUniform1f(loc_weather, weather);
    glUniform1f(loc_time, time);
    // The program compares with 0 and nothing else, so every other mode is sent as 1.
    glUniform1i(loc_mode, mode != 0 ? 1 : 0);
    glUniform1i(loc_biome, biome);
    glUniform1f(loc_night_dim, night_dim);
    glUniform1i(loc_black_ground, black_ground ? 1 : 0);
    glBindVertexArray(vao);
    // Three vertices without a buffer; the vertex program makes the positions from their index.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);

    // The test and culling are switched on again just where they were on before; if they were off,
    // the glDisable calls above already left them right.
    glDepthMask(depth_mask);
    if (depth_test)
        glEnable(GL_DEPTH_TEST);
    if (cull)
        glEnable(GL_CULL_FACE);
}

// The destructor comes here too, so an initialised renderer has to be destroyed while its GL
// context is still current.
void SkyboxRenderer::shutdown()
{
    gl_objects::delete_vertex_array(vao);
    shader.destroy();
}
