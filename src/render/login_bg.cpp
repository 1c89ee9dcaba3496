/*
 * Draws a full-screen animated backdrop, with a title logo over it when asked, from two shader
 * programs that build their quads without vertex buffers. Control runs from init, which builds the
 * programs and the vertex array, through load_assets, which reads, decodes and uploads the
 * pictures, to one draw or draw_loading call per frame. Both draw calls share the background
 * program, whose uniforms keep their values between calls, so each call sets again what its branch
 * of the shader reads. The logo's pixels are prepared once on the CPU by treat_logo_alpha, and
 * draw relies on that premultiplied form when it blends. A current GL context is needed
 * throughout, including for shutdown, which the destructor runs.
 */
#include "render/login_bg.h"

#include "render/gl_objects.h"
#include "resources/texture.h"
#include "services/log.h"

#include <GL/glew.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>

// ---- programs -------------------------------------------------------------------------

namespace {

// Two triangles picked by gl_VertexID cover the window, so a draw needs six vertices and no
// attributes. v_uv starts at the bottom left, and the fragment shader flips its y to get
// coordinates that run downward like the cursor's.
const char* const BG_VS = R"(#version 330 core
const vec2 QUAD[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                             vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));
out vec2 v_uv;
void main()
{
    vec2 corner = QUAD[gl_VertexID];
    v_uv = corner * 0.5 + 0.5;
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// Every fall-off is 1 - smoothstep(low, high, x) with low < high: reversed edges are
// undefined in GLSL and some drivers draw them as solid squares.
const char* const BG_FS = R"(#version 330 core
in vec2 v_uv;
out vec4 frag_color;
uniform float u_time;
uniform vec2 u_res;
uniform sampler2D u_bg;
uniform float u_bg_asp;
uniform int u_use_bg;
uniform vec2 u_mouse;
uniform sampler2D u_bg2;
uniform float u_bg_blend;
const int EMBER_COUNT = 20;
const float EMBER_SIZE = 0.0035;
float hash11(float n) { return fract(sin(n) * 43758.5453); }
float hash21(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash21(i), hash21(i + vec2(1.0, 0.0)), u.x), mix(hash21(i + vec2(0.0, 1.0)), hash21(i + vec2(1.0, 1.0)), u.x), u.y);
}
float fbm(vec2 p)
{
    float v = 0.0;
    float a = 0.5;
    for (int i = 0; i < 4; ++i) {
        v += a * noise(p);
        p = p * 2.1 + vec2(1.7, 9.2);
        a *= 0.5;
    }
    return v;
}
void main()
{
    float t = u_time * 0.001;
    vec2 uv = vec2(v_uv.x, 1.0 - v_uv.y);
    vec3 color;
    if (u_use_bg == 1) {
        float s = u_res.x / u_res.y;
        vec2 q = uv - 0.5;
        if (s > u_bg_asp)
            q.y *= u_bg_asp / s;
        else
            q.x *= s / u_bg_asp;
        float zoom = 1.04 + 0.015 * sin(0.16 * t);
        vec2 pan = vec2(0.008 * sin(0.09 * t), 0.005 * cos(0.12 * t));
        vec2 parallax = (u_mouse - 0.5) * 0.025;
        q = q / zoom + pan + parallax + 0.5;
        color = mix(texture(u_bg, q).rgb, texture(u_bg2, q).rgb, u_bg_blend);
    } else {
        color = vec3(0.02, 0.02, 0.04);
    }
    float fog1 = fbm(uv * 2.5 + vec2(0.04 * t, -0.09 * t));
    float fog2 = fbm(uv * 4.0 + vec2(-0.03 * t, -0.06 * t) + vec2(3.4, 3.4));
    float fog = smoothstep(0.30, 0.68, 0.65 * fog1 + 0.35 * fog2);
    float vig = smoothstep(0.0, 0.65, 1.0 - uv.y);
    fog = mix(fog, 0.4 * fog, 0.5 * vig);
    color = mix(color, vec3(0.04, 0.04, 0.12) + vec3(0.05, 0.07, 0.18) * fog, 0.45 * fog + 0.135);
    vec3 gold = vec3(1.00, 0.698, 0.251);
    float band = 1.0 - smoothstep(0.0, 0.65, uv.y);
    color = mix(color, color + 0.08 * gold, band * band);
    float a = u_res.x / u_res.y;
    for (int i = 0; i < EMBER_COUNT; ++i) {
        float fi = float(i);
        float rx = hash11(7.31 * fi + 1.0);
        float ry = hash11(3.17 * fi + 2.0);
        float speed = 0.03 + 0.06 * hash11(5.91 * fi);
        float sway = hash11(2.53 * fi + 4.0) - 0.5;
        float phase = 6.283 * hash11(4.71 * fi);
        float size = EMBER_SIZE * (0.4 + 0.8 * hash11(8.21 * fi));
        float py = fract(1.0 - ry - t * speed + 0.1);
        float px = rx + 0.08 * sway * sin(1.2 * t + phase);
        float d = distance(vec2(uv.x * a, uv.y), vec2(px * a, py));
        float glow = 1.0 - smoothstep(0.0, 2.5 * size, d);
        float core = 1.0 - smoothstep(0.0, 0.5 * size, d);
        float flicker = 0.7 + 0.3 * sin(t * (3.0 + 5.0 * hash11(fi)) + phase);
        color += gold * (0.12 * glow + 0.35 * core) * flicker;
    }
    color *= 0.98 + 0.02 * sin(uv.y * u_res.y * 3.14159);
    vec2 c = uv - 0.5;
    color *= clamp(1.0 - 1.8 * dot(c, c), 0.0, 1.0);
    frag_color = vec4(clamp(color, 0.0, 1.0), 1.0);
}
)";

// u_logo_rect holds the centre in xy and the half extents in zw, both in device coordinates,
// because the corners run from -1 to 1. The flip of v_uv.y puts the first row of the decoded
// picture at the top of the quad.
const char* const LOGO_VS = R"(#version 330 core
uniform vec4 u_logo_rect;
const vec2 CORNERS[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                                vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));
out vec2 v_uv;
void main()
{
    vec2 corner = CORNERS[gl_VertexID];
    v_uv = corner * 0.5 + 0.5;
    v_uv.y = 1.0 - v_uv.y;
    gl_Position = vec4(u_logo_rect.xy + corner * u_logo_rect.zw, 0.0, 1.0);
}
)";

// One program serves both logo passes. With u_shadow above 0 it averages the logo's alpha over the
// centre and four rings of 8, 12, 16 and 20 taps, whose weights fall from 0.85 to 0.4, and writes
// black with that blurred alpha. With u_shadow at 0 it draws the picture plus a diagonal gleam: in
// each 6 second cycle the band crosses during the first 0.85 seconds, then stays faded out. At
// 0.425 seconds sweep is 0.5 and the band sits at 0.7. The gleam is scaled by c.a because the
// colour is premultiplied, so transparent texels stay dark.
const char* const LOGO_FS = R"(#version 330 core
in vec2 v_uv;
out vec4 frag_color;
uniform sampler2D u_logo_tex;
uniform float u_shadow;
uniform vec2 u_shadow_radius;
uniform float u_time_ms;
void main()
{
    if (u_shadow > 0.0) {
        float a = texture(u_logo_tex, v_uv).a;
        float total = 1.0;
        for (int ring = 1; ring <= 4; ++ring) {
            float r = float(ring) / 4.0;
            float w = 1.0 - 0.6 * r;
            int taps = 4 + 4 * ring;
            for (int i = 0; i < taps; ++i) {
                float angle = float(i) * 6.28318530718 / float(taps);
                a += texture(u_logo_tex, v_uv + vec2(cos(angle), sin(angle)) * u_shadow_radius * r).a * w;
                total += w;
            }
        }
        frag_color = vec4(0.0, 0.0, 0.0, a / total * u_shadow);
        return;
    }
    vec4 c = texture(u_logo_tex, v_uv);
    float t = u_time_ms / 1000.0;
    float cycle = fract(t / 6.0);
    float sweep = clamp(cycle * 6.0 / 0.85, 0.0, 1.0);
    float wave = mix(-0.35, 1.75, sweep);
    float visible = 1.0 - smoothstep(0.92, 1.0, sweep);
    float diag = v_uv.x + 0.4 * v_uv.y;
    float band = exp(-pow(abs(diag - wave) / 0.18, 1.5));
    float shine = 0.6 * band * visible;
    frag_color = vec4(c.rgb + shine * c.a, c.a);
}
)";

// Compiles both stages (a failed stage is reported and used as it is) and links them.
// A program that does not link is reported, deleted and 0 is returned: drawing with it
// is not possible.
uint32_t compile_program(const char* vertex_source, const char* fragment_source)
{
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const char* sources[2] = {vertex_source, fragment_source};
    GLuint stages[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        stages[i] = glCreateShader(kinds[i]);
        glShaderSource(stages[i], 1, &sources[i], nullptr);
        glCompileShader(stages[i]);
        GLint ok = GL_FALSE;
        glGetShaderiv(stages[i], GL_COMPILE_STATUS, &ok);
        if (ok != GL_TRUE) {
            // The zeroed buffer prints as an empty string if the driver has no log to give.
            char text[512] = {};
            glGetShaderInfoLog(stages[i], sizeof text, nullptr, text);
            log_write("[LoginBg] shader error: %s\n", text);
        }
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, stages[0]);
    glAttachShader(program, stages[1]);
    glLinkProgram(program);
    // A shader that is still attached is just flagged for deletion and goes away with the program,
    // so dropping the handles here does not harm the linked result.
    glDeleteShader(stages[0]);
    glDeleteShader(stages[1]);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char text[512] = {};
        glGetProgramInfoLog(program, sizeof text, nullptr, text);
        log_write("[LoginBg] link error: %s\n", text);
        // Returning 0 lets draw and draw_loading test the handle and skip the pass.
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Decodes the picture and makes an RGBA8 texture (linear, clamped, no mipmaps); 0 and a
// 0 × 0 size on failure. The texture stays bound to the active unit.
uint32_t upload_texture_from_memory(const std::vector<uint8_t>& bytes, const char* name, int32_t& width,
                                    int32_t& height, bool treat_alpha)
{
    // Cleared first, so each early return below leaves the caller with a 0 × 0 size.
    width = height = 0;
    if (bytes.empty()) {
        log_write("[LoginBg] empty buffer for %s\n", name);
        return 0;
    }
    ImageData image;
    try {
        image = load_image(bytes);
    } catch (const std::exception& e) {
        // The log line already names stb_image, so a leading "stb_image: " is cut from the reason
        // to avoid saying it twice.
        std::string reason = e.what();
        const std::string prefix = "stb_image: ";
        if (reason.compare(0, prefix.size(), prefix) == 0)
            reason.erase(0, prefix.size());
        log_write("[LoginBg] stb_image failed: %s (%s)\n", name, reason.c_str());
        return 0;
    }
    if (image.width <= 0 || image.height <= 0)
        return 0;
    // This must happen before the upload, since glTexImage2D copies the pixels and later changes
    // to the vector would not reach the texture.
    if (treat_alpha)
        treat_logo_alpha(image.pixels, image.width, image.height);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Rows of four-byte pixels are multiples of 4 for every width (3 pixels make 12 bytes), so
    // this alignment matches the tightly packed data. It is set explicitly because other uploads
    // may have left another value.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    // The default minifying filter expects mipmaps. As none are made here, the texture would be
    // incomplete without this setting.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping matters for the shadow taps and the background's pan and parallax, which can step
    // outside 0..1 and would otherwise pull in the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    width = image.width;
    height = image.height;
    return tex;
}

// The picture's bytes: the archive entry, else the whole loose file; empty when neither.
std::vector<uint8_t> read_picture(const AssetReader& reader, const char* archive_path, const char* loose_path,
                                  const char* name)
{
    std::optional<std::vector<uint8_t>> found = reader(archive_path);
    // An entry that exists but holds no bytes counts as a miss, so the loose file gets its turn.
    if (found && !found->empty())
        return std::move(*found);
    std::ifstream file(loose_path, std::ios::binary);
    std::vector<uint8_t> bytes;
    if (file)
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // Covers both a file that could not be opened and one that is empty. The caller treats the
    // empty result as "no picture" and leaves its texture at 0.
    if (bytes.empty()) {
        log_write("[LoginBg] %s not in ZOTH or loose folder\n", name);
        return {};
    }
    log_write("[LoginBg] %s: ZOTH miss, loaded loose %s\n", name, loose_path);
    return bytes;
}

} // namespace

// ---- pure parts -----------------------------------------------------------------------

void treat_logo_alpha(std::vector<uint8_t>& rgba, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    // Widened before multiplying, so that w * h * 4 is not computed in int, where a large picture
    // could overflow.
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // A buffer shorter than the stated size is left untouched rather than read past its end.
    if (rgba.size() < w * h * 4)
        return;
    // The erosion reads this copy and writes to another, so each pixel sees its neighbours'
    // original alpha. Working in place would let a low value spread along the whole scan
    // direction.
    std::vector<uint8_t> a(w * h);
    for (size_t i = 0; i < w * h; ++i)
        a[i] = rgba[i * 4 + 3];
    // Erode.
    std::vector<uint8_t> eroded(a);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            // An opaque pixel with one fully transparent neighbour drops to 0, which trims a
            // one-pixel rim. Neighbours outside the picture are skipped, so an opaque area
            // touching the border is not eroded from that side.
            uint8_t m = a[y * w + x];
            if (x > 0)
                m = std::min(m, a[y * w + x - 1]);
            if (x + 1 < w)
                m = std::min(m, a[y * w + x + 1]);
            if (y > 0)
                m = std::min(m, a[(y - 1) * w + x]);
            if (y + 1 < h)
                m = std::min(m, a[(y + 1) * w + x]);
            eroded[y * w + x] = m;
        }
    // Blur.
    static const int WEIGHTS[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    // The alpha array can now be overwritten, because the blur reads nothing but the eroded copy.
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            // Dividing by the weight actually gathered keeps borders from darkening: it is 16
            // inside, 12 on an edge and 9 in a corner. An inner pixel with 0 in its left column
            // and 255 elsewhere gets 12 * 255 / 16, truncated to 191.
            int sum = 0, weight = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // Signed, so that stepping left of column 0 or above row 0 gives -1 and is
                    // rejected, where size_t would wrap to a huge index.
                    const int64_t nx = static_cast<int64_t>(x) + dx, ny = static_cast<int64_t>(y) + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    const int k = WEIGHTS[dy + 1][dx + 1];
                    sum += k * eroded[static_cast<size_t>(ny) * w + static_cast<size_t>(nx)];
                    weight += k;
                }
            a[y * w + x] = static_cast<uint8_t>(sum / weight);
        }
    // Premultiply.
    for (size_t i = 0; i < w * h; ++i) {
        // The colour is scaled by the new alpha, not the picture's own one, so that colour and
        // coverage agree after the blur. A channel of 200 under alpha 191 becomes 200 * 191 / 255,
        // truncated to 149.
        uint8_t* p = &rgba[i * 4];
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<uint8_t>(p[c] * a[i] / 255);
        p[3] = a[i];
    }
}

// Fits the logo to 65% of the window's width, then shrinks it if it would exceed 40% of the
// height, keeping its proportions. On 1920 × 1080 with an aspect of 2, the first fit is 1248 ×
// 624; 624 is above 432, so the result is 864 × 432, with half extents 0.45 and 0.4. The window
// size and the aspect must be positive, since all three are divisors; draw checks this before
// calling.
LogoPlacement place_logo(float w, float h, float logo_aspect, float mouse_x, float mouse_y)
{
    LogoPlacement p;
    float l = 0.65f * w;
    float m = l / logo_aspect;
    if (m > 0.4f * h) {
        m = 0.4f * h;
        l = logo_aspect * 0.4f * h;
    }
    // The logo drifts against the cursor on both axes. The signs differ because device y points up
    // while mouse_y grows downward: a cursor at the bottom right gives an offset of -0.015 in x
    // and +0.015 in y.
    p.cx = (mouse_x - 0.5f) * -0.03f;
    p.cy = 0.33f + (mouse_y - 0.5f) * 0.03f;
    // Device coordinates span 2 across the window, so a half extent of l / w makes the whole logo
    // l pixels wide.
    p.half_w = l / w;
    p.half_h = m / h;
    p.width_px = l;
    p.height_px = m;
    return p;
}

// ---- renderer -------------------------------------------------------------------------

LoginBg::~LoginBg() { shutdown(); }

// Looks up every uniform once so the per-frame calls need no name searches. A uniform the linker
// removed yields -1, which the glUniform calls silently ignore.
void LoginBg::init()
{
    bg_program = compile_program(BG_VS, BG_FS);
    loc_time = glGetUniformLocation(bg_program, "u_time");
    loc_res = glGetUniformLocation(bg_program, "u_res");
    loc_bg = glGetUniformLocation(bg_program, "u_bg");
    loc_bg_asp = glGetUniformLocation(bg_program, "u_bg_asp");
    loc_use_bg = glGetUniformLocation(bg_program, "u_use_bg");
    loc_mouse = glGetUniformLocation(bg_program, "u_mouse");
    loc_bg2 = glGetUniformLocation(bg_program, "u_bg2");
    loc_bg_blend = glGetUniformLocation(bg_program, "u_bg_blend");
    logo_program = compile_program(LOGO_VS, LOGO_FS);
    loc_logo_tex = glGetUniformLocation(logo_program, "u_logo_tex");
    loc_logo_rect = glGetUniformLocation(logo_program, "u_logo_rect");
    loc_shadow = glGetUniformLocation(logo_program, "u_shadow");
    loc_shadow_radius = glGetUniformLocation(logo_program, "u_shadow_radius");
    loc_time_ms = glGetUniformLocation(logo_program, "u_time_ms");
    // The array has no attributes, but the core profile refuses to draw unless some vertex array
    // is bound.
    GLuint a = 0;
    glGenVertexArrays(1, &a);
    vao = a;
}

void LoginBg::load_assets(const AssetReader& reader)
{
    // Calling an empty std::function would throw, so without a reader nothing is loaded, not even
    // the loose files.
    if (!reader)
        return;
    // A failed load leaves the handle at 0, so a later call tries that picture again while a
    // loaded one is not uploaded twice.
    if (bg_tex == 0) {
        const std::vector<uint8_t> bytes =
            read_picture(reader, "data\\zoal\\splash\\bg.jpg", "assets/splash/bg.jpg", "bg.jpg");
        if (!bytes.empty()) {
            int32_t w = 0, h = 0;
            bg_tex = upload_texture_from_memory(bytes, "bg.jpg", w, h, false);
            // After a failed decode the height is 0. Skipping the division then keeps the previous
            // aspect usable.
            if (h > 0)
                bg_aspect = static_cast<float>(w) / static_cast<float>(h);
        }
    }
    if (logo_tex == 0) {
        const std::vector<uint8_t> bytes =
            read_picture(reader, "data\\zoal\\splash\\vyn_title.png", "assets/splash/vyn_title.png", "vyn_title.png");
        if (!bytes.empty()) {
            // The size goes straight into the members, so a failed decode sets them to 0 and draw
            // leaves the logo out. The alpha treatment is requested because draw blends the logo
            // as premultiplied colour.
            logo_tex = upload_texture_from_memory(bytes, "vyn_title.png", logo_width, logo_height, true);
            if (logo_height > 0)
                logo_aspect = static_cast<float>(logo_width) / static_cast<float>(logo_height);
        }
    }
}

void LoginBg::draw(float time_ms, int32_t width, int32_t height, bool show_logo)
{
    if (bg_program == 0)
        return;
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(vao);
    glDisable(GL_BLEND);
    glUseProgram(bg_program);
    glUniform1f(loc_time, time_ms);
    glUniform2f(loc_res, static_cast<float>(width), static_cast<float>(height));
    // Texture and aspect are chosen as a pair, because the shader crops by the aspect and would
    // stretch an override picture drawn with the other one's proportions. The same aspect also
    // crops the second picture.
    const uint32_t picture = bg_override_tex != 0 ? bg_override_tex : bg_tex;
    const float aspect = bg_override_tex != 0 ? bg_override_aspect : bg_aspect;
    glUniform1f(loc_bg_asp, aspect);
    glUniform1i(loc_bg, 0);
    // With no picture at all the shader starts from a plain dark colour, and the fog and embers
    // are still drawn.
    glUniform1i(loc_use_bg, picture != 0 ? 1 : 0);
    glUniform2fv(loc_mouse, 1, mouse);
    glUniform1i(loc_bg2, 1);
    glUniform1f(loc_bg_blend, bg_blend);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, picture);
    glActiveTexture(GL_TEXTURE1);
    // Without a second picture the first is bound to both units, so the cross-fade mixes it with
    // itself and any bg_blend gives the same image.
    glBindTexture(GL_TEXTURE_2D, bg2_tex != 0 ? bg2_tex : picture);
    // The logo's texture and the unbinding at the end go to the active unit, so unit 0 has to be
    // selected again here.
    glActiveTexture(GL_TEXTURE0);
    glDrawArrays(GL_TRIANGLES, 0, 6);

    // The positive sizes are needed as well as the handles, since the placement and the pixel
    // offsets below divide by them.
    if (show_logo && logo_tex != 0 && logo_program != 0 && logo_width > 0 && logo_height > 0 && width > 0 &&
        height > 0) {
        const float W = static_cast<float>(width), H = static_cast<float>(height);
        const LogoPlacement p = place_logo(W, H, logo_aspect, mouse[0], mouse[1]);
        glEnable(GL_BLEND);
        // The logo's colour is already multiplied by its alpha, so the source factor is one.
        // GL_SRC_ALPHA would apply the alpha twice and darken the soft edges.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(logo_program);
        glBindTexture(GL_TEXTURE_2D, logo_tex);
        glUniform1i(loc_logo_tex, 0);
        glUniform1f(loc_time_ms, time_ms);
        // The shadow is drawn first, so that the logo covers it. Its shift of 12 / W is in device
        // coordinates, where the window is 2 wide, so it comes to 6 pixels to the right, and
        // likewise 6 down.
        glUniform4f(loc_logo_rect, p.cx + 12 / W, p.cy - 12 / H, p.half_w, p.half_h);
        glUniform1f(loc_shadow, 0.55f);
        // The blur radius is wanted in texture coordinates, where the whole logo spans 1, so 12
        // pixels are divided by its drawn size: 12 / 864 is about 0.014.
        glUniform2f(loc_shadow_radius, 12 / p.width_px, 12 / p.height_px);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glUniform4f(loc_logo_rect, p.cx, p.cy, p.half_w, p.half_h);
        // A shadow value of 0 switches the shader to its picture branch. The other logo uniforms
        // carry over from the shadow pass.
        glUniform1f(loc_shadow, 0.0f);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(GL_DEPTH_TEST);
}

void LoginBg::draw_loading(float time_ms, int32_t width, int32_t height)
{
    if (bg_program == 0)
        return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glBindVertexArray(vao);
    glUseProgram(bg_program);
    glUniform1f(loc_time, time_ms);
    glUniform2f(loc_res, static_cast<float>(width), static_cast<float>(height));
    glUniform1f(loc_bg_asp, bg_aspect);
    glUniform1i(loc_bg, 0);
    // Forces the plain colour even when a picture is loaded. The cursor and the second sampler
    // need no values here, because the shader uses them in the picture branch alone.
    glUniform1i(loc_use_bg, 0);
    glUniform1f(loc_bg_blend, 0.0f);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(GL_DEPTH_TEST);
}

// Releases what init and load_assets made. bg_override_tex and bg2_tex are not deleted here, so
// their lifetime is up to the code that sets them.
void LoginBg::shutdown()
{
    gl_objects::delete_vertex_array(vao);
    if (bg_program != 0) {
        glDeleteProgram(bg_program);
        // Zeroed so that a second run, such as the destructor after an explicit shutdown, skips
        // it, and so that a later draw call returns at once.
        bg_program = 0;
    }
    if (logo_program != 0) {
        glDeleteProgram(logo_program);
        logo_program = 0;
    }
    gl_objects::delete_texture(bg_tex);
    gl_objects::delete_texture(logo_tex);
}
