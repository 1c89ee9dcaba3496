/*
 * Plays short billboard effects built from sprites or single textures. An effect is started by
 * table id, by sprite path or from a map's object list, and becomes an ActiveEffect with one or
 * more instances that run on their own clocks. render steps each effect into quads facing the
 * camera, draws them with the effect's blend mode and then drops the finished ones. The two caches
 * own the GL textures while effects hold just copies of their names, so clear has to empty both
 * together.
 */
#include "render/spr_effect_renderer.h"

#include "render/camera.h"
#include "render/texture_upload.h"
#include "render/ticks.h"
#include "resources/sprite.h"
#include "resources/texture.h"
#include "resources/world.h"
#include "services/log.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <exception>

// ---- Table ----------------------------------------------------------------------------

// Sprite folder of the effects: "data\sprite\" + the Korean word for effect (code page 949).
#define SPR_FOLDER "data\\sprite\\\xC0\xCC\xC6\xD1\xC6\xAE\\"

// Only the rows whose values are known; every other id plays nothing. Colours not
// given are white; "no range" is a size range of -1 and a height range of -999.
// clang-format off
const SprEffectEntry EFF3D_TABLE[] = {
    // id   sprite                                  texture                     anim inst stag  dur    size  from  to    ease  xoff  height hfrom  hto   xs zs drift alpha fin    fout   angle angto rot    rep   blend r     g     b     frame
    {0,   "",                                     "effect\\pok3.tga",          false, 4, 0,    300,   10,   -1,   -1,   true,  0,    0,     -999, -999, 0, 0, 2,    0.8f, true,  true,  0,    0,    false, true, 0,    1,    1,    1,    0},
    {4,   "",                                     "effect\\lens2.tga",         false, 1, 0,    400,   100,  -1,   -1,   false, 0,    1,     -999, -999, 0, 0, 0,    1,    false, true,  90,   0,    true,  true, 0,    1,    1,    1,    0},
    {7,   "",                                     "effect\\pok3.tga",          false, 6, 80,   1000,  9,    -1,   -1,   false, 0,    0,     -999, -999, 0, 0, 0,    0.8f, true,  true,  0,    0,    false, true, 2,    1,    1,    1,    0},
    {44,  SPR_FOLDER "\xB1\xBC\xB6\xD2\xBF\xAC\xB1\xE2", "",                  false, 10, 1000, 10000, 0,    70,   300,  true,  0,    0,     0,    20,   0, 0, 3,    0.8f, false, true,  -90,  0,    true,  true, 0,    1,    1,    1,    100},
    {47,  SPR_FOLDER "torch_01",                  "",                          true,  1, 0,    600,   100,  -1,   -1,   false, 0.1f, 0.8f,  -999, -999, 0, 0, 0,    1,    false, false, 270,  270,  false, true, 0,    1,    1,    1,    0},
    {216, SPR_FOLDER "particle1",                 "",                          true,  5, 0,    600,   0,    150,  180,  false, 0,    0,     -999, -999, 0, 0, 0,    1,    false, false, 0,    0,    false, true, 0,    1,    0.4f, 0.4f, 0},
    {862, "",                                     "effect\\priest_spell.bmp",  false, 1, 0,    1500,  0,    850,  100,  true,  0,    7,     -999, -999, 0, 0, 0,    0.3f, true,  true,  0,    0,    false, true, 2,    1,    0.6f, 0.6f, 0},
    {883, "",                                     "effect\\ef_epitree.tga",    false, 1, 0,    30000, 400,  -1,   -1,   false, 0,    7,     -999, -999, 0, 0, 0,    0.6f, false, false, 0,    0,    false, true, 2,    0,    1,    0,    0},
};
// Stands in for a table row when an effect was started from a sprite path (row -1). Its angle of
// -90 leaves the image upright, see spr_quad_vertices.
const SprEffectEntry DEFAULT_SPR_ENTRY =
    {-1,  "",                                     "",                          true,  1, 0,    1500,  100,  -1,   -1,   false, 0,    0,     -999, -999, 0, 0, 0,    1,    false, false, -90,  -90,  false, false, 0,   1,    1,    1,    0};
// clang-format on
const size_t EFF3D_TABLE_SIZE = sizeof EFF3D_TABLE / sizeof EFF3D_TABLE[0];

// ---- Random numbers and pure rules ------------------------------------------------------

std::mt19937& spr_random()
{
    // The fixed seed gives the same sequence on every run, shared by all callers.
    static std::mt19937 gen(42);
    return gen;
}

float spr_randf(float a, float b)
{
    // Starting at 1 makes the loop run at least once. The largest generator values round up to
    // 1.0f when narrowed to float, 4294967295 for one, and are drawn again, so u stays in 0 <= u <
    // 1.
    float u = 1;
    while (u >= 1.0f)
        u = static_cast<float>(static_cast<double>(spr_random()()) * (1.0 / 4294967296.0));
    return a + (b - a) * u;
}

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float PX = 1.0f / 35.0f; // world units per sprite pixel

// trunc(v) as an int, held inside the int range.
int trunc_int(float v)
{
    // NaN is the one value that differs from itself; converting it to int would be undefined.
    if (!(v == v))
        return 0;
    // Converting a float beyond the int range is undefined too, so it is held within two thousand
    // million either way, below the limit of 2147483647.
    return static_cast<int>(std::clamp(static_cast<double>(v), -2.0e9, 2.0e9));
}

float row_duration(const SprEffectEntry& row, bool default_row)
{
    if (default_row)
        return 1500;
    // A row without a positive duration runs for 1000 ms, which also keeps step from dividing by
    // zero.
    return row.duration > 0 ? row.duration : 1000;
}

const SprEffectEntry& row_of(const SprEffectRenderer::ActiveEffect& e)
{
    // Row -1 and any index outside the table give the default entry, so callers may use the result
    // unchecked.
    return e.row >= 0 && static_cast<size_t>(e.row) < EFF3D_TABLE_SIZE ? EFF3D_TABLE[e.row] : DEFAULT_SPR_ENTRY;
}

void spread(SprEffectRenderer::Instance& inst, const SprEffectRenderer::ActiveEffect& e, const SprEffectEntry& row)
{
    // The random offset is taken from the effect's position and not from the instance's last one,
    // so instances do not wander off over repeated cycles.
    if (row.x_spread > 0)
        inst.x = e.x + spr_randf(-row.x_spread, row.x_spread);
    if (row.z_spread > 0)
        inst.z = e.z + spr_randf(-row.z_spread, row.z_spread);
}

} // namespace

// Writes two triangles as six vertices of nine floats: position (3), texture coordinates (2) and
// colour (4), 54 in all.
void spr_quad_vertices(const SprQuad& q, const float right[3], const float up[3], float out[54])
{
    float centre[3];
    // The layer offset moves the centre along the camera axes before the corners are turned, so
    // q.angle spins the quad about its own centre and does not swing the offset round.
    for (int a = 0; a < 3; ++a)
        centre[a] = q.centre[a] + right[a] * q.offset[0] + up[a] * q.offset[1];
    // The added quarter turn makes -90 the upright angle: phi is 0 and the corners stay put. With
    // an angle of 0 the corner (w, h) lands at (-h, w).
    const float phi = (q.angle + 90.0f) * PI / 180.0f;
    const float c = std::cos(phi), s = std::sin(phi);
    // The upper corners get v = 0, so the first row of the image is at the top.
    const float corners[6][4] = {{-q.half_w, -q.half_h, 0, 1}, {q.half_w, -q.half_h, 1, 1},
                                 {q.half_w, q.half_h, 1, 0},   {-q.half_w, -q.half_h, 0, 1},
                                 {q.half_w, q.half_h, 1, 0},   {-q.half_w, q.half_h, 0, 0}};
    for (int k = 0; k < 6; ++k) {
        const float p = corners[k][0], qq = corners[k][1];
        const float X = p * c - qq * s, Y = p * s + qq * c;
        float* o = out + k * 9;
        for (int a = 0; a < 3; ++a)
            o[a] = centre[a] + right[a] * X + up[a] * Y;
        o[3] = corners[k][2];
        o[4] = corners[k][3];
        for (int a = 0; a < 4; ++a)
            o[5 + a] = q.color[a];
    }
}

// Returns the position in the table, not the id: id 44 gives 3. An unknown id gives -1.
int SprEffectRenderer::find_row(int effect_id)
{
    for (size_t i = 0; i < EFF3D_TABLE_SIZE; ++i)
        if (EFF3D_TABLE[i].id == effect_id)
            return static_cast<int>(i);
    return -1;
}

void SprEffectRenderer::add_instances(ActiveEffect& e)
{
    const SprEffectEntry& row = row_of(e);
    // There is at least one instance, whatever the row says; id 7 gets six.
    const int n = std::max(1, e.row >= 0 ? row.instances : 1);
    e.instances.clear();
    for (int k = 0; k < n; ++k) {
        // A start of 0 marks the instance as not yet scheduled; step sets its time and its spread
        // at the first frame.
        Instance inst{e.x, e.y, e.z, 0, 0};
        // Each instance gets its own share of the row's drift, so they fan out along x instead of
        // moving as one.
        if (e.row >= 0 && row.drift > 0)
            inst.drift = row.drift * spr_randf(0, 1);
        e.instances.push_back(inst);
    }
}

bool SprEffectRenderer::finished(const ActiveEffect& e, uint32_t now)
{
    // Looping effects run until they are removed. So do those started from a path, whose row is
    // below 0, and one that has not been stepped yet has no clock to judge by.
    if (e.loop || e.start == 0 || e.row < 0)
        return false;
    // Time counts from the effect's start, not from each instance's. With id 7 the sixth instance
    // starts at 400 ms and goes with the whole effect at 1000 ms.
    return static_cast<float>(ticks_between(e.start, now)) >= row_duration(row_of(e), false);
}

void SprEffectRenderer::step(ActiveEffect& e, uint32_t now, std::vector<SprQuad>& quads)
{
    // The clock starts at the first step rather than at spawn, so time spent before the first
    // render does not shorten the effect.
    if (e.start == 0)
        e.start = now;
    const bool default_row = e.row < 0;
    const SprEffectEntry& row = row_of(e);
    const float D = row_duration(row, default_row);
    const float S = default_row ? 0 : row.stagger;
    const bool many = e.instances.size() > 1;
    for (size_t k = 0; k < e.instances.size(); ++k) {
        Instance& inst = e.instances[k];
        if (inst.start == 0) {
            // Instances start S milliseconds apart: with a stagger of 80 the fourth (k = 3) starts
            // 240 ms after the effect.
            inst.start = e.start + static_cast<uint32_t>(trunc_int(static_cast<float>(k) * S));
            if (many)
                spread(inst, e, row);
        }
        // A negative span means this instance's turn has not come yet.
        if (ticks_between(inst.start, now) < 0)
            continue;
        float t = static_cast<float>(ticks_between(inst.start, now)) / D;
        if (t >= 1) {
            if (!row.repeat)
                continue;
            // Only the fraction of the cycle is kept, and a group takes new random places and
            // drifts for the next round.
            t -= std::floor(t);
            if (many) {
                inst.x = e.x;
                inst.y = e.y;
                inst.z = e.z;
                spread(inst, e, row);
                if (row.drift > 0)
                    inst.drift = row.drift * spr_randf(0, 1);
            }
            // Moves the start back so that the next frame goes on from the same point. With D =
            // 1000 and 2300 ms elapsed, t becomes 0.3 and the start becomes now - 300.
            inst.start = now - static_cast<uint32_t>(trunc_int(D * t));
        }
        // The eased time drives height and size alone; drift, rotation, fades and frames follow t.
        // For id 44 at t = 0.5, te is 0.25, so the height is 5 and the size 127.5.
        const float te = row.ease ? t * t : t;
        const float x = inst.x + row.x_offset + (row.drift > 0 ? inst.drift * t : 0);
        // A height of -999 means no range. The test is against -900 because real heights may be
        // negative, while sizes may not and use -1.
        const bool height_range = row.height_from > -900 && row.height_to > -900;
        const float y = inst.y + (height_range ? row.height_from + (row.height_to - row.height_from) * te : row.height);
        const bool size_range = row.size_from >= 0 && row.size_to >= 0;
        // Sizes are percentages: 100 draws the image at its plain scale.
        const float scale = (size_range ? row.size_from + (row.size_to - row.size_from) * te : row.size) / 100.0f;
        float alpha = row.alpha;
        // The fade-in fills the first fifth of the cycle and the fade-out the last three tenths,
        // so alpha is halved at t = 0.1 and at t = 0.85.
        if (row.fade_in && t < 0.2f)
            alpha *= t / 0.2f;
        if (row.fade_out && t > 0.7f)
            alpha *= (1 - t) / 0.3f;
        float angle = row.angle;
        // An angle set through update_angle wins over the row's angle and its rotation; -900 or
        // less counts as not set.
        if (e.angle > -900)
            angle = e.angle;
        else if (row.rotate && row.angle_to != row.angle)
            angle = row.angle + (row.angle_to - row.angle) * t;

        SprQuad base;
        base.centre[0] = x;
        base.centre[1] = y;
        base.centre[2] = inst.z;
        base.color[0] = row.red;
        base.color[1] = row.green;
        base.color[2] = row.blue;
        base.color[3] = alpha;
        base.angle = angle;
        // There are three sources, tried in this order: sprite frames arranged by an action, bare
        // sprite frames, and a single texture. frame_count has to be 0 for the texture to be
        // reached.
        if (e.frame_count > 0 && e.has_action) {
            if (e.action.actions.empty() || e.action.actions[0].frames.empty())
                continue;
            const auto& frames = e.action.actions[0].frames;
            // The row's frame time comes first, then the action's delay, then 150 ms. t * D is the
            // time within the cycle, so with D = 600 and F = 150, t = 0.5 shows frame 2.
            const float F = row.frame_ms > 0 ? row.frame_ms : e.frame_delay > 0 ? e.frame_delay : 150;
            const size_t frame = row.animate ? static_cast<size_t>(trunc_int(t * D / F)) % frames.size() : 0;
            int drawn = 0;
            for (const ActLayer& layer : frames[frame].layers) {
                // At most eight layers are drawn per instance; the layers skipped below do not
                // count towards that.
                if (drawn >= 8)
                    break;
                // The layer index comes from the action file, so it is checked before it is used
                // on the frame arrays.
                if (layer.sprite_index < 0 || layer.sprite_index >= e.frame_count)
                    continue;
                const auto i = static_cast<size_t>(layer.sprite_index);
                // Texture 0 marks a frame that could not be uploaded.
                if (e.frame_textures[i] == 0)
                    continue;
                SprQuad q = base;
                q.texture = e.frame_textures[i];
                // Half the pixel size in world units: a frame 70 pixels wide at scale 1 gives
                // half_w = 1, a quad two units wide.
                q.half_w = static_cast<float>(e.frame_widths[i]) * 0.5f * PX * layer.scale_x * scale;
                q.half_h = static_cast<float>(e.frame_heights[i]) * 0.5f * PX * layer.scale_y * scale;
                q.offset[0] = static_cast<float>(layer.x) * scale * 0.4f * PX;
                // Layer y grows downwards while the quad's offset grows upwards, hence the minus
                // sign.
                q.offset[1] = -static_cast<float>(layer.y) * scale * 0.4f * PX;
                q.color[0] *= layer.r;
                q.color[1] *= layer.g;
                q.color[2] *= layer.b;
                q.color[3] *= layer.a;
                q.angle = static_cast<float>(layer.angle) + angle;
                quads.push_back(q);
                ++drawn;
            }
        } else if (e.frame_count > 0) {
            int first = 0, n = e.frame_count;
            // When the first two frames differ in width, frame 0 is left out of the animation.
            // With five frames, 1 to 4 play, and step 5 shows 1 + 5 % 4 = 2.
            if (e.frame_count > 1 && e.frame_widths[0] != e.frame_widths[1]) {
                first = 1;
                n = e.frame_count - 1;
            }
            const float F = e.frame_delay > 0 ? e.frame_delay : 150;
            int frame = row.animate ? first + trunc_int(t * D / F) % n : first;
            frame = std::min(frame, e.frame_count - 1);
            const auto i = static_cast<size_t>(frame);
            if (e.frame_textures[i] == 0)
                continue;
            SprQuad q = base;
            q.texture = e.frame_textures[i];
            q.half_w = static_cast<float>(e.frame_widths[i]) * 0.5f * PX * scale;
            q.half_h = static_cast<float>(e.frame_heights[i]) * 0.5f * PX * scale;
            quads.push_back(q);
        } else if (e.texture != 0) {
            SprQuad q = base;
            q.texture = e.texture;
            q.half_w = static_cast<float>(e.texture_width) * 0.5f * PX * scale;
            q.half_h = static_cast<float>(e.texture_height) * 0.5f * PX * scale;
            quads.push_back(q);
        }
    }
}

// ---- Lifecycle and loading -------------------------------------------------------------

SprEffectRenderer::SprEffectRenderer(AssetReader reader) : reader_(std::move(reader)) {}

SprEffectRenderer::~SprEffectRenderer() { shutdown(); }

void SprEffectRenderer::init()
{
    // ready_ stays false when the quad could not be made, so the next spawn or map load tries
    // again.
    if (ready_)
        return;
    ready_ = quad_.make("SprEffect");
}

void SprEffectRenderer::clear()
{
    // The effects go first because they carry names of the textures deleted below. next_handle_ is
    // not reset, so a handle from before does not match a later effect.
    effects_.clear();
    for (auto& [path, spr] : sprite_cache_)
        for (uint32_t& tex : spr.textures)
            if (tex != 0)
                glDeleteTextures(1, &tex);
    sprite_cache_.clear();
    for (auto& [path, tex] : texture_cache_)
        if (tex.texture != 0)
            glDeleteTextures(1, &tex.texture);
    texture_cache_.clear();
    // Forgetting the failures lets those sprites be read again after a clear.
    failed_sprites_.clear();
}

void SprEffectRenderer::shutdown()
{
    // The textures and the quad need a current GL context to be released. Clearing ready_ lets a
    // later spawn set the quad up again.
    clear();
    quad_.release();
    ready_ = false;
}

// Fills the effect's frames from path.spr and its optional action from path.act. It returns false
// when there is no frame to show; a missing or broken action does not make it fail.
bool SprEffectRenderer::load_sprite_(const std::string& path, ActiveEffect& e)
{
    auto cached = sprite_cache_.find(path);
    uint64_t indexed_count = 0;
    if (cached != sprite_cache_.end()) {
        // The effect gets copies of the texture names; the cache goes on owning the textures and
        // deletes them in clear.
        e.frame_textures = cached->second.textures;
        e.frame_widths = cached->second.widths;
        e.frame_heights = cached->second.heights;
        e.frame_count = static_cast<int32_t>(e.frame_textures.size());
        indexed_count = cached->second.indexed_count;
    } else {
        // A sprite that failed once is not read again until clear, so repeated spawns do not
        // repeat the file access and the log line.
        if (failed_sprites_.count(path) != 0)
            return false;
        std::optional<std::vector<uint8_t>> bytes = reader_(path + ".spr");
        if (!bytes || bytes->empty()) {
            failed_sprites_.insert(path);
            return false;
        }
        Sprite sprite;
        try {
            sprite.load(*bytes, false);
        } catch (const std::exception& ex) {
            log_write("[SprEffect] sprite decode failed: %s.spr: %s\n", path.c_str(), ex.what());
            failed_sprites_.insert(path);
            return false;
        }
        if (sprite.frames.empty()) {
            failed_sprites_.insert(path);
            return false;
        }
        CachedSpr spr;
        spr.indexed_count = sprite.indexed_count;
        for (const SpriteFrame& f : sprite.frames) {
            // The pixel buffer has to hold four bytes per pixel, 2048 for a 32 x 16 frame. A frame
            // that does not keeps its place with texture 0, so the layers' sprite indices still
            // match.
            const bool usable = f.width >= 1 && f.height >= 1 &&
                                f.rgba.size() == static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.height) * 4;
            spr.textures.push_back(usable ? upload_rgba_texture(f.rgba.data(), f.width, f.height, false, true) : 0);
            spr.widths.push_back(usable ? f.width : 0);
            spr.heights.push_back(usable ? f.height : 0);
        }
        e.frame_textures = spr.textures;
        e.frame_widths = spr.widths;
        e.frame_heights = spr.heights;
        e.frame_count = static_cast<int32_t>(spr.textures.size());
        indexed_count = spr.indexed_count;
        sprite_cache_[path] = std::move(spr);
    }
    e.has_action = false;
    e.frame_delay = 150;
    // The action is read on every call, also when the sprite was cached, because each effect holds
    // its own copy. That is why the cache keeps indexed_count.
    std::optional<std::vector<uint8_t>> act = reader_(path + ".act");
    if (act && !act->empty()) {
        try {
            e.action.load(*act);
            e.action.apply_indexed_offset(indexed_count);
            if (!e.action.actions.empty()) {
                e.has_action = true;
                const float d = e.action.actions[0].delay;
                // Replacing a delay of 0 or less keeps the divisor in step positive.
                e.frame_delay = d > 0 ? d : 150;
            }
        } catch (const std::exception&) {
            // Drops whatever was read before the error; the frames then play in sequence without
            // layers.
            e.action = Action{};
            e.has_action = false;
        }
    }
    return e.frame_count > 0;
}

uint32_t SprEffectRenderer::load_texture_(const std::string& path, int32_t& width, int32_t& height)
{
    auto it = texture_cache_.find(path);
    // Failed textures are found here too, with texture 0 and size 0 x 0, so they are not read
    // again before clear.
    if (it != texture_cache_.end()) {
        width = it->second.width;
        height = it->second.height;
        return it->second.texture;
    }
    CachedTexture tex;
    std::optional<std::vector<uint8_t>> bytes;
    if (reader_)
        bytes = reader_(path);
    if (bytes && !bytes->empty()) {
        try {
            ImageData image = load_image(*bytes);
            if (!image.pixels.empty() && image.width > 0 && image.height > 0) {
                tex.texture = upload_rgba_texture(image.pixels.data(), image.width, image.height, false, true);
                tex.width = image.width;
                tex.height = image.height;
            }
        } catch (const std::exception& ex) {
            log_write("[SprEffect] texture decode failed: %s: %s\n", path.c_str(), ex.what());
        }
    }
    // Stored even when loading failed, which is what makes the early return above cover failures.
    texture_cache_[path] = tex;
    width = tex.width;
    height = tex.height;
    return tex.texture;
}

// ---- Starting effects -------------------------------------------------------------------

uint32_t SprEffectRenderer::spawn(int effect_id, float x, float y, float z, bool loop)
{
    if (!ready_)
        init();
    if (!ready_ || !reader_)
        return 0;
    const int row = find_row(effect_id);
    if (row < 0)
        return 0;
    // The handle is taken before the assets load, so a failed spawn uses up a number. Callers see
    // 0 for failure.
    const uint32_t handle = next_handle_++;
    const SprEffectEntry& entry = EFF3D_TABLE[row];
    ActiveEffect e;
    e.row = row;
    e.x = x;
    e.y = y;
    e.z = z;
    e.handle = handle;
    e.loop = loop;
    // The sprite is preferred; the row's texture is used when there is no sprite name or the
    // sprite cannot be loaded.
    if (entry.sprite[0] == '\0' || !load_sprite_(entry.sprite, e)) {
        if (entry.texture[0] == '\0')
            return 0;
        std::string path = std::string("data\\texture\\") + entry.texture;
        // One spelling of the path means one cache entry for the texture.
        std::replace(path.begin(), path.end(), '/', '\\');
        e.texture = load_texture_(path, e.texture_width, e.texture_height);
        if (e.texture == 0)
            return 0;
        // step looks at frame_count before the texture, so the frame data has to be empty for the
        // texture to show.
        e.frame_textures.clear();
        e.frame_widths.clear();
        e.frame_heights.clear();
        e.frame_count = 0;
    }
    add_instances(e);
    effects_.push_back(std::move(e));
    return handle;
}

uint32_t SprEffectRenderer::spawn_spr_path(const char* path, float x, float y, float z, bool loop)
{
    if (!ready_)
        init();
    if (!ready_ || !reader_ || path == nullptr)
        return 0;
    const uint32_t handle = next_handle_++;
    ActiveEffect e;
    // Selects the default entry: one instance, with no drift, fade or stagger.
    e.row = -1;
    e.x = x;
    e.y = y;
    e.z = z;
    e.handle = handle;
    e.loop = loop;
    if (!load_sprite_(path, e))
        return 0;
    e.instances.push_back(Instance{x, y, z, 0, 0});
    effects_.push_back(std::move(e));
    return handle;
}

void SprEffectRenderer::update_position(uint32_t handle, float x, float y, float z)
{
    for (ActiveEffect& e : effects_)
        if (e.handle == handle) {
            e.x = x;
            e.y = y;
            e.z = z;
            // Instances hold their own position and would stay behind otherwise. A spread group
            // gathers at the new point until its next cycle spreads it again.
            for (Instance& i : e.instances) {
                i.x = x;
                i.y = y;
                i.z = z;
            }
            return;
        }
}

void SprEffectRenderer::update_angle(uint32_t handle, float angle)
{
    for (ActiveEffect& e : effects_)
        if (e.handle == handle) {
            // Replaces the row's angle and rotation from the next step on.
            e.angle = angle;
            return;
        }
}

void SprEffectRenderer::remove(uint32_t handle)
{
    auto it = std::find_if(effects_.begin(), effects_.end(), [&](const ActiveEffect& e) { return e.handle == handle; });
    if (it != effects_.end())
        effects_.erase(it);
}

void SprEffectRenderer::load_map_effects(const RswEffect* objects, size_t count, float offset_x, float offset_z)
{
    // Runs before the readiness check, so the previous effects are gone even if nothing can be
    // loaded. Effects started with spawn go as well.
    clear();
    if (!ready_)
        init();
    if (!ready_ || !reader_)
        return;
    // A null list is treated as an empty one, so the summary is still logged.
    if (objects == nullptr)
        count = 0;
    int loaded = 0, no_table = 0, no_asset = 0;
    for (size_t n = 0; n < count; ++n) {
        const RswEffect& obj = objects[n];
        log_write("[SprEffect] RSW effect id=%d pos=(%.2f,%.2f,%.2f)\n", obj.id, static_cast<double>(obj.position[0]),
                  static_cast<double>(obj.position[1]), static_cast<double>(obj.position[2]));
        const int row = find_row(obj.id);
        if (row < 0) {
            ++no_table;
            continue;
        }
        const SprEffectEntry& entry = EFF3D_TABLE[row];
        ActiveEffect e;
        e.row = row;
        e.x = obj.position[0] + offset_x;
        // Map y and z have the opposite sign here, and id 47 is raised by 3: a y of -10 gives 13
        // for id 47 and 10 for the rest. offset_z is subtracted, so z = 20 with an offset of 100
        // gives -120.
        e.y = obj.id == 47 ? 3 - obj.position[1] : -obj.position[1];
        e.z = -obj.position[2] - offset_z;
        // Map effects loop, so finished leaves them alone until remove or clear.
        e.loop = true;
        if (entry.sprite[0] != '\0' && load_sprite_(entry.sprite, e)) {
            const size_t act_frames = e.has_action ? e.action.actions[0].frames.size() : 0;
            log_write("[SprEffect] id=%d sprite: %d RGBA frames, act_frames=%d delay=%.1f at (%.1f,%.1f,%.1f)\n",
                      obj.id, e.frame_count, static_cast<int>(act_frames), static_cast<double>(e.frame_delay),
                      static_cast<double>(e.x), static_cast<double>(e.y), static_cast<double>(e.z));
        } else {
            e.frame_textures.clear();
            e.frame_widths.clear();
            e.frame_heights.clear();
            e.frame_count = 0;
            if (entry.texture[0] == '\0') {
                ++no_asset;
                continue;
            }
            std::string path = std::string("data\\texture\\") + entry.texture;
            std::replace(path.begin(), path.end(), '/', '\\');
            e.texture = load_texture_(path, e.texture_width, e.texture_height);
            if (e.texture == 0) {
                ++no_asset;
                continue;
            }
            log_write("[SprEffect] id=%d texture loaded (%dx%d) at (%.1f,%.1f,%.1f)\n", obj.id, e.texture_width,
                      e.texture_height, static_cast<double>(e.x), static_cast<double>(e.y), static_cast<double>(e.z));
        }
        add_instances(e);
        effects_.push_back(std::move(e));
        ++loaded;
    }
    // Every object ends up in exactly one of the three counters, so they add up to count.
    log_write("[SprEffect] loaded %d / %zu RSW effects (no_table=%d no_asset=%d)\n", loaded, count, no_table, no_asset);
}

// ---- Drawing --------------------------------------------------------------------------

void SprEffectRenderer::render(const float* view, const float* proj, uint32_t now, const float* ambient)
{
    if (effects_.empty() || !ready_ || view == nullptr || proj == nullptr)
        return;
    float vp[16];
    mat4::multiply(proj, view, vp);
    // The camera's right and up axes are the first two rows of the column-major view matrix, hence
    // the steps of four.
    const float right[3] = {view[0], view[4], view[8]};
    const float up[3] = {view[1], view[5], view[9]};

    // Saved before begin_pass and the blend calls change the state, and restored at the very end.
    const effect_shader::SavedState saved = effect_shader::save_state();
    quad_.begin_pass(vp, ambient);

    float vertices[54];
    for (ActiveEffect& e : effects_) {
        // The list is reused and emptied for each effect, because the blend mode is set per
        // effect.
        quads_.clear();
        step(e, now, quads_);
        // Blend 2 adds light to the background; other values, and effects without a row, use
        // ordinary transparency. One of the two is set every time, so no mode carries over from
        // the effect before.
        if (e.row >= 0 && EFF3D_TABLE[e.row].blend == 2)
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        else
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        for (const SprQuad& q : quads_) {
            spr_quad_vertices(q, right, up, vertices);
            effect_shader::draw_stenciled_quad(vertices, q.texture);
        }
    }
    // Removal waits until the loop is over, since erasing inside it would invalidate the
    // iteration.
    effects_.erase(
        std::remove_if(effects_.begin(), effects_.end(), [&](const ActiveEffect& e) { return finished(e, now); }),
        effects_.end());

    glBindBuffer(GL_ARRAY_BUFFER, 0);
    effect_shader::restore_state(saved);
}
