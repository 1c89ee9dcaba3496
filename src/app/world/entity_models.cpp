/*
 * Picks the animation frames, placement matrix and guild emblem of a 3D entity, and draws it
 * inside the entity pass. The animation, matrix and emblem decisions are plain functions of their
 * inputs, and draw_model joins them to the caches, the GL state and the network client. Emblem
 * bytes pass through emblem_step, decode_guild_emblem and an upload, and the result is remembered
 * per guild in EmblemCache as a texture or as a failed size. draw_model must run with the pass's
 * blending set, because it flushes the queued sprites first and puts that blending back at the
 * end.
 */
#include "app/world/entity_models.h"

#include "app/world/entity_pass_internal.h"
#include "data/entity_db.h"
#include "net/kesh_net.h"
#include "net/kesh_net_types.h"
#include "render/model_renderer.h"
#include "render/texture_upload.h"
#include "resources/texture.h"
#include "services/log.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <zlib.h>

// ---- animation ---------------------------------------------------------------------------

int find_model_anim(const std::vector<Gr2mAnim>& clips, const char* text)
{
    // Index 0 comes back even for an empty clip list, so callers still compare the index with the
    // size.
    if (!text || !*text)
        return 0;
    // A case-sensitive match anywhere in the name: "attack" finds "x_attack01" but not "Attack".
    // The lowest index wins.
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i].name.find(text) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

namespace {

// The first of the names found; 0 when none is.
int first_anim(const std::vector<Gr2mAnim>& clips, std::initializer_list<const char*> names)
{
    // The order of the names outranks the order of the clips: with {"dead", "die"}, a "dead" clip
    // at index 5 beats a "die" clip at index 2.
    for (const char* name : names) {
        const int i = find_model_anim(clips, name);
        if (i >= 0)
            return i;
    }
    return 0;
}

} // namespace

// One state wins, in the order dying, hurt, attack, moving, idle. Dying and hurt play once and
// hold their last frame; the others wrap around. With no usable clip the result keeps its default
// frames of 0.
ModelAnimFrame choose_model_anim(const std::vector<Gr2mAnim>& clips, const ActTimers& t)
{
    ModelAnimFrame out;
    const bool hurt = t.now >= t.hurt_start && t.now < t.hurt_end;
    const bool attack = t.now < t.attack_end;
    enum { DYING, HURT, ATTACK, LOOP } mode = LOOP;
    if (t.dying) {
        out.anim = first_anim(clips, {"dead", "die"});
        mode = DYING;
    } else if (hurt) {
        out.anim = first_anim(clips, {"damage", "hurt"});
        mode = HURT;
    } else if (attack) {
        out.anim = first_anim(clips, {"attack", "hit"});
        mode = ATTACK;
    } else if (t.still_moving) {
        out.anim = first_anim(clips, {"walk", "run", "move"});
    } else {
        out.anim = first_anim(clips, {"wait", "idle", "stand"});
    }
    // Catches the empty list, where the fallback index 0 points at nothing.
    if (static_cast<size_t>(out.anim) >= clips.size())
        return out;
    const Gr2mAnim& clip = clips[static_cast<size_t>(out.anim)];
    // The cap of 2^24 keeps the later int sums from overflowing and the frame count exact as a
    // float.
    const int n = static_cast<int>(std::min<uint32_t>(clip.frame_count, 1u << 24));
    const float rate = clip.fps;
    // Written as a negation so that a NaN rate is refused too.
    if (n <= 0 || !(rate > 0.0f))
        return out;
    const float nf = static_cast<float>(n);
    float tf = 0.0f;
    bool clamped = true;
    switch (mode) {
    case DYING: {
        // The signed difference survives a wrap of the tick counter, and a death time still ahead
        // comes out negative and shows the first frame.
        const int32_t since = static_cast<int32_t>(t.now_steady - t.death_time);
        tf = since > 0 ? rate * static_cast<float>(since) / 1000.0f : 0.0f;
        // With 20 frames at 30 fps, 1000 ms gives 30, which is held at 19.
        tf = std::min(tf, nf - 1.0f);
        break;
    }
    case HURT:
        tf = std::min(rate * static_cast<float>(t.now - t.hurt_start) / 1000.0f, nf - 1.0f);
        break;
    case ATTACK:
        tf = std::fmod(rate * static_cast<float>(t.now - t.attack_start) / 1000.0f, nf);
        clamped = false;
        break;
    case LOOP:
        // The phase comes from the global tick, so entities sharing a clip move in step.
        tf = std::fmod(rate * static_cast<float>(t.now) / 1000.0f, nf);
        clamped = false;
        break;
    }
    tf = std::max(0.0f, tf);
    // With 10 frames, a looping tf of 9.4 gives i = 9, j = 10 % 10 = 0 and blend 0.4, so the last
    // frame runs into the first. A clamped clip stops at tf = 9, where i and j are both 9 and the
    // blend is 0.
    int i = std::min(static_cast<int>(tf), n - 1);
    int j = i + 1;
    if (j >= n)
        j = clamped ? n - 1 : j % n;
    const int f0 = static_cast<int>(std::min<uint32_t>(clip.first_frame, 1u << 24));
    out.frame_a = f0 + 1 + i;
    out.frame_b = f0 + 1 + j;
    out.blend = tf - static_cast<float>(i);
    return out;
}

void entity_model_matrix(uint8_t dir, const float foot[3], float out[16])
{
    // A direction of 2 gives -pi/2, so c is 0 and s is -1: model x then points along world +z, and
    // model y along world +x.
    float a = -static_cast<float>(dir % 8) * std::numbers::pi_v<float> / 4.0f;
    // Direction 0 produces minus zero here; it becomes plain zero.
    if (std::fabs(a) <= 0.001f)
        a = 0.0f;
    const float c = std::cos(a), s = std::sin(a);
    const float m[16] = {0.2f * c,  0.0f,    -0.2f * s, 0.0f, //
                         -0.2f * s, 0.0f,    -0.2f * c, 0.0f, //
                         0.0f,      0.2f,    0.0f,      0.0f, //
                         foot[0],   foot[1], foot[2],   1.0f};
    std::memcpy(out, m, sizeof m);
}

// ---- guild emblems -----------------------------------------------------------------------

bool decode_guild_emblem(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& rgba, int& width, int& height,
                         std::string& error)
{
    // The outputs are written after the decoder has succeeded, so a failure leaves rgba, width and
    // height as they were. A failed allocation also ends up in the catch.
    try {
        std::vector<uint8_t> image;
        if (bytes.size() > 1 && bytes[0] == 0x78) {
            // A zlib stream; the inflated picture may be at most 20 times its size (16 KiB at least).
            const uint64_t cap = std::max<uint64_t>(20ull * bytes.size(), 16384);
            // The 64 MiB limit is passed from 3,355,444 input bytes on. The second test matters
            // where uLong has 32 bits.
            if (cap > (64ull << 20) || bytes.size() > static_cast<uint64_t>(~uLong{0}))
                throw std::runtime_error("zlib decompress failed");
            // A stream of 500 bytes gets the 16384 minimum, one of 2000 bytes gets 40000.
            image.resize(static_cast<size_t>(cap));
            uLongf out_len = static_cast<uLongf>(cap);
            // zlib reports an error when the output does not fit, so a picture above the cap fails
            // instead of being cut short.
            if (uncompress(image.data(), &out_len, bytes.data(), static_cast<uLong>(bytes.size())) != Z_OK)
                throw std::runtime_error("zlib decompress failed");
            image.resize(out_len);
        } else {
            image = bytes;
        }
        ImageData decoded = load_bmp(image);
        width = decoded.width;
        height = decoded.height;
        rgba = std::move(decoded.pixels);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// The order of the tests matters: a cached texture is answered before the bytes are looked at, and
// empty bytes count as not yet received.
EmblemStep emblem_step(const EmblemCache& cache, uint32_t guild_id, const GuildEmblem* emblem)
{
    if (auto t = cache.textures.find(guild_id); t != cache.textures.end() && t->second != 0)
        return EmblemStep::Draw;
    if (!emblem || emblem->data.empty())
        return EmblemStep::Request;
    // A failure is recognised by length: after 300 bytes failed, 300 bytes give Skip and 412 give
    // Decode.
    if (auto f = cache.failed_sizes.find(guild_id); f != cache.failed_sizes.end() && f->second == emblem->data.size())
        return EmblemStep::Skip;
    return EmblemStep::Decode;
}

uint32_t emblem_texture(EmblemCache& cache, uint32_t guild_id, const GuildEmblem* emblem, bool& request,
                        uint32_t (*upload)(const uint8_t* rgba, int w, int h))
{
    request = false;
    switch (emblem_step(cache, guild_id, emblem)) {
    case EmblemStep::Draw:
        return cache.textures[guild_id];
    case EmblemStep::Request:
        request = true;
        return 0;
    case EmblemStep::Skip:
        return 0;
    case EmblemStep::Decode:
        break;
    }
    // emblem is not null from here on, since emblem_step answers Request for null.
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::string error;
    if (!decode_guild_emblem(emblem->data, rgba, w, h, error)) {
        // Logged once; tried again only when different bytes arrive.
        cache.failed_sizes[guild_id] = emblem->data.size();
        log_write("[GUILD] emblem FAILED guild=%u: %s\n", guild_id, error.c_str());
        return 0;
    }
    const uint32_t tex = upload ? upload(rgba.data(), w, h) : 0;
    log_write("[GUILD] emblem tex uploaded guild=%u %ux%u tex=%u\n", guild_id, static_cast<unsigned>(w),
              static_cast<unsigned>(h), tex);
    // A failed upload is remembered like a failed decode. This stops a new attempt each frame and
    // keeps 0 out of the textures table.
    if (tex == 0) {
        cache.failed_sizes[guild_id] = emblem->data.size();
        return 0;
    }
    cache.failed_sizes.erase(guild_id);
    cache.textures[guild_id] = tex;
    return tex;
}

// ---- drawing (entity pass) ---------------------------------------------------------------

namespace entity_pass_internal {

namespace {

uint32_t upload_emblem(const uint8_t* rgba, int w, int h) { return upload_rgba_texture(rgba, w, h, true, true); }

} // namespace

// Draws the model of e and merges its pick box into bounds. Jobs without a model name, or whose
// load failed before, leave bounds untouched.
void draw_model(PassContext& c, const Entity& e, const EntityFrame& ef, SpriteBounds& bounds)
{
    EntityModelCache* cache = c.t.entity_models;
    if (!cache)
        return;
    const char* name = EntityDb::ostric_name(e.job);
    if (!name || !is_3d_model_name(name) || cache->failed.count(e.job))
        return;
    EntityModelData* data = nullptr;
    if (auto it = cache->models.find(e.job); it != cache->models.end())
        data = it->second.get();
    else if (c.t.models) // loading uploads: only with a renderer (and so a GL context)
        data = cache->load_(e.job);
    if (!data)
        return;
    float m[16];
    entity_model_matrix(e.moving ? ef.move_dir : e.dir, ef.foot, m);
    const ModelAnimFrame anim = choose_model_anim(data->clips, timers_of(e, c, ef.still_moving));
    // The box is merged before the renderer is checked, so picking works without drawing. At scale
    // 2 it is 60 by 60 pixels, centred on the foot and ending at it.
    bounds.merge(ef.sx - 15.0f * ef.scale, ef.sy - 30.0f * ef.scale, 30.0f * ef.scale, 30.0f * ef.scale);
    if (!c.t.models || !c.f.camera || !c.f.light)
        return;
    flush_sprites(c); // the sprites before the model go out first
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Writes 1 into the stencil wherever a fragment of the model passes the depth test.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glStencilMask(0xFF);
    c.t.models->setup_entity_pass(*c.f.camera, *c.f.light);
    c.t.models->draw_entity_model(data->groups, m, anim.frame_a, anim.frame_b, anim.blend);
    // The emblem surface is drawn before end_entity_pass, while the state from setup_entity_pass
    // is still in place. A guild with no emblem entry passes null, which leads to a request.
    if (data->has_emblem && e.guild_id != 0) {
        auto em = c.net.guild_emblems_.find(e.guild_id);
        bool request = false;
        const uint32_t tex = emblem_texture(
            c.s.emblems, e.guild_id, em != c.net.guild_emblems_.end() ? &em->second : nullptr, request, upload_emblem);
        if (request)
            c.net.request_guild_emblem(e.guild_id);
        if (tex && data->emblem.vao && data->emblem.count > 0) {
            glBindTexture(GL_TEXTURE_2D, tex);
            glBindVertexArray(data->emblem.vao);
            glDrawArrays(GL_TRIANGLES, 0, data->emblem.count);
            glBindVertexArray(0);
        }
    }
    c.t.models->end_entity_pass();
    glDisable(GL_STENCIL_TEST);
    // Back to the blending of the sprites that follow in this pass.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

} // namespace entity_pass_internal
