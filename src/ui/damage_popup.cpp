/*
 * Keeps the live combat texts, works out each frame where and how they appear, and loads the
 * number and message images. Pushed texts wait in popups_, multi-hit damage is merged into an open
 * text there, and tick drops what has expired. layout joins the texts with the anchors by entity
 * id and produces finished positions, sizes and colours, which draw paints. layout also writes to
 * the texts (frozen anchors, shown hit counts), so it is not a pure query. Merging, expiry and
 * visibility share the same small time helpers and have to stay in step.
 */
#include "ui/damage_popup.h"

#include "resources/sprite.h"
#include "services/log.h"
#include "ui/imgui_compat.h"
#include "ui/ui_style.h"
#include "ui/ui_texture.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>

// =============================================================================================
// Internal helpers
// =============================================================================================

namespace {

// Archive paths (code page 949: "이팩트" is C0 CC C6 D1 C6 AE, "숫자" BC FD C0 DA).
const char* const NUMBER_SPRITE = "data\\sprite\\\xC0\xCC\xC6\xD1\xC6\xAE\\\xBC\xFD\xC0\xDA.spr";
// Tried when the first path gives no bytes.
const char* const NUMBER_SPRITE_ALT = "data\\sprite\\\xC0\xCC\xC6\xD1\xC6\xAE\\NewNumber.spr";
const char* const MESSAGE_SPRITE = "data\\sprite\\\xC0\xCC\xC6\xD1\xC6\xAE\\msg.spr";

// a - b for tick values, as a signed distance (b earlier gives a positive result).
int64_t ms_since(uint32_t now, uint32_t then) { return static_cast<int32_t>(now - then); }

// start + steps x 200 in tick arithmetic.
uint32_t visible_from(const DamagePopup& p)
{
    // The product is formed in 64 bits and then reduced to 32, so the sum wraps just as the tick
    // counter does.
    return p.start_ms + static_cast<uint32_t>(static_cast<int64_t>(p.delay_steps) * DamagePopups::STEP_MS);
}

// Each merged hit extends the window by one step: a text started at 1000 with 3 hits has its
// window end at 1600.
uint32_t hit_window_end(const DamagePopup& p)
{
    return p.start_ms + static_cast<uint32_t>(p.hits) * DamagePopups::STEP_MS;
}

ImU32 rgba(int r, int g, int b, float alpha)
{
    const int a = static_cast<int>(std::clamp(alpha, 0.0f, 255.0f));
    return IM_COL32(r, g, b, a);
}

// An empty file counts as a missing one, so callers test a single condition and the fallback path
// covers both.
std::optional<std::vector<uint8_t>> read(const AssetReader& reader, const char* path)
{
    std::optional<std::vector<uint8_t>> bytes = reader(path);
    if (bytes && bytes->empty())
        bytes.reset();
    return bytes;
}

// A failed upload leaves the size at 0 too, so a non-zero size implies a texture.
DamageSprites::Texture upload(const SpriteFrame& frame)
{
    DamageSprites::Texture t;
    if (frame.width <= 0 || frame.height <= 0 || frame.rgba.empty())
        return t;
    t.gl = ui_texture::upload_rgba(frame.rgba.data(), frame.width, frame.height, false);
    t.width = t.gl ? frame.width : 0;
    t.height = t.gl ? frame.height : 0;
    return t;
}

} // namespace

// =============================================================================================
// Rules
// =============================================================================================

int damage_jitter(uint32_t start_ms, int32_t delay_steps)
{
    // The inputs are summed before mixing, so start 1000 with step 2 jitters like start 1002 with
    // step 0. The remainder 0..16 is then moved to -8..8.
    const uint32_t v = start_ms + static_cast<uint32_t>(delay_steps);
    uint32_t h = (v ^ (v >> 16)) * 0x7FEB352Du;
    h ^= h >> 15;
    return static_cast<int>(h % 17u) - 8;
}

float damage_spread(int32_t delay_steps)
{
    if (delay_steps <= 0)
        return 260.0f;
    // Steps pair up to either side: 1 and 2 give 200 and -200, 3 and 4 give 270 and -270. The
    // 64-bit sum keeps step + 1 from overflowing at the largest step.
    const float spread = 130.0f + 70.0f * static_cast<float>((static_cast<int64_t>(delay_steps) + 1) / 2);
    return delay_steps % 2 == 1 ? spread : -spread;
}

float damage_arc(float l, bool critical)
{
    // The curve is back at 0 at l = 0.7 and negative after that, so a text ends below where it
    // started: about -245 px at l = 1, or -588 px for a critical.
    const float a = critical ? 1371.4286f : 571.4286f;
    const float b = critical ? 1959.1837f : 816.32654f;
    return a * l - b * l * l;
}

// =============================================================================================
// DamagePopups
// =============================================================================================

void DamagePopups::push_multi_hit(uint32_t entity_id, int32_t damage, uint32_t now, bool own)
{
    // The first open text of the entity in push order takes the hit. One started at 1000 with 2
    // hits accepts another up to and including 1500, and that hit moves the limit to 1700. `own`
    // is used only when a new text is started.
    for (DamagePopup& p : popups_) {
        if (!p.multi_hit || p.entity_id != entity_id)
            continue;
        // The window stays open until start + hits x 200 + 100 ms.
        if (ms_since(hit_window_end(p) + MERGE_SLACK_MS, now) < 0)
            continue;
        p.total = static_cast<int32_t>(static_cast<int64_t>(p.total) + damage); // wraps as the server's sum would
        // The count stops at its maximum instead of wrapping to 0, which would pull the window end
        // back to the start; the total goes on growing.
        if (p.hits < UINT16_MAX)
            ++p.hits;
        p.value = damage;
        return;
    }
    DamagePopup p;
    p.entity_id = entity_id;
    p.value = damage;
    p.total = damage;
    p.multi_hit = 1;
    p.own = own ? 1 : 0;
    p.hits = 1;
    p.start_ms = now;
    popups_.push_back(p);
}

void DamagePopups::tick(uint32_t now)
{
    // remove_if keeps the push order, on which both merging and draw order depend.
    popups_.erase(std::remove_if(popups_.begin(), popups_.end(),
                                 [now](const DamagePopup& p) {
                                     // A multi-hit text with 3 hits lives 3 x 200 + 600 = 1200 ms
                                     // from its start, a plain one with 2 delay steps 400 + 1500 =
                                     // 1900 ms. The tail outlasts the merge slack by 500 ms, so a
                                     // closed total can still be alive while a new one begins for
                                     // the same entity.
                                     const uint32_t end =
                                         p.multi_hit ? hit_window_end(p) + MULTI_TAIL_MS : visible_from(p) + LIFE_MS;
                                     return ms_since(now, end) >= 0;
                                 }),
                  popups_.end());
}

std::vector<PopupText> DamagePopups::layout(uint32_t now, float big_size, float small_size,
                                            const PopupMeasureFn& measure, const DamageSprites* sprites)
{
    std::vector<PopupText> out;
    const ImU32 outline = IM_COL32(0, 0, 0, 230);
    char text[32];
    for (DamagePopup& p : popups_) {
        // Visibility.
        if (p.multi_hit) {
            // A total appears from its second hit on; a single hit stays hidden until it expires
            // or another one is merged.
            if (ms_since(now, p.start_ms) < 0 || p.hits < 2)
                continue;
        } else {
            // Life is checked here as well as in tick, so a late tick cannot let the progress
            // reach 1.
            const int64_t since = ms_since(now, visible_from(p));
            if (since < 0 || since >= LIFE_MS)
                continue;
        }
        // Anchor.
        const auto anchor_it = anchors_.find(p.entity_id);
        // A text whose entity has no anchor yet is skipped but kept, and its time runs on; it
        // shows up partway through if an anchor arrives.
        if (anchor_it == anchors_.end())
            continue;
        const ImVec2 live = anchor_it->second;
        // Progress.
        const float l = static_cast<float>(ms_since(now, visible_from(p))) / static_cast<float>(LIFE_MS);

        PopupText t;
        t.outline = outline;
        // From the first layout on, these texts use the stored position, so later anchor updates
        // no longer move them.
        if (p.exp || p.heal) {
            if (!p.anchor_frozen) {
                p.frozen_x = live.x;
                p.frozen_y = live.y;
                p.anchor_frozen = 1;
            }
        }
        if (p.exp) {
            const bool job = p.exp_kind == 2;
            std::snprintf(text, sizeof text, "+%d %s", p.value, job ? "Job" : "Exp");
            t.text = text;
            t.size = small_size;
            const ImVec2 ts = measure(t.text, false, t.size);
            // The job text of a kill that also gave base experience goes one line under the base
            // text, which it would otherwise cover.
            const bool under =
                job && std::any_of(popups_.begin(), popups_.end(), [&](const DamagePopup& o) {
                    // Base and job texts are matched by entity and exact start time, so both must
                    // be pushed with the same start_ms for the job line to move down.
                    return o.exp && o.exp_kind != 2 && o.entity_id == p.entity_id && o.start_ms == p.start_ms;
                });
            t.pos = ImVec2(p.frozen_x + p.drift - ts.x * 0.5f, p.frozen_y - 30.0f - 60.0f * l + (under ? ts.y : 0.0f));
            // Opaque up to l = 0.7, then linear to 0 at the end of life: l = 0.85 gives about 127.
            const float alpha = l < 0.7f ? 255.0f : (1.0f - l) / 0.3f * 255.0f;
            t.colour = job ? rgba(255, 230, 120, alpha) : rgba(160, 255, 160, alpha);
        } else if (p.heal) {
            std::snprintf(text, sizeof text, "+%d", p.value);
            t.text = text;
            t.size = small_size;
            const ImVec2 ts = measure(t.text, false, t.size);
            t.pos = ImVec2(p.frozen_x - ts.x * 0.5f, p.frozen_y - 20.0f - 60.0f * l - ts.y * 0.5f);
            t.colour = p.heal_kind == 7 ? IM_COL32(100, 180, 255, 255) : IM_COL32(100, 255, 100, 255);
        } else if (p.miss) {
            t.text = "Miss";
            t.size = small_size;
            const ImVec2 ts = measure(t.text, false, t.size);
            t.pos = ImVec2(live.x - ts.x * 0.5f, live.y - 20.0f - 60.0f * l - ts.y * 0.5f);
            t.colour = IM_COL32(230, 230, 230, 255);
        } else if (p.multi_hit) {
            float pop = 1.0f;
            // shown_hits begins at 0, so the first draw pops as well. The count is stored at once,
            // which limits the enlarged size to one layout call per change; a second call in the
            // same frame would get the normal size.
            if (p.hits > p.shown_hits) {
                pop = 1.25f;
                p.shown_hits = p.hits;
            }
            std::snprintf(text, sizeof text, "%d", p.total);
            t.text = text;
            t.big_font = true;
            t.size = 1.1f * big_size * pop;
            const ImVec2 ts = measure(t.text, true, t.size);
            t.pos = ImVec2(live.x - ts.x * 0.5f, live.y - 70.0f - ts.y * 0.5f);
            // The fade is timed from the step of the last merged hit, so a new hit restores the
            // opacity. With start 1000 and 3 hits, t0 is 1400, fading begins after 1800 and
            // reaches 0 at 2200, the moment tick removes the text. Changing STEP_MS or
            // MULTI_TAIL_MS breaks that match.
            const uint32_t t0 = p.start_ms + static_cast<uint32_t>(p.hits - 1) * STEP_MS;
            float alpha = 255.0f;
            const int64_t after = ms_since(now, t0);
            const float f = static_cast<float>(after) / 800.0f;
            if (after > 0 && f > 0.5f)
                alpha = 255.0f * std::max(0.0f, 1.0f - (f - 0.5f) * 2.0f);
            t.colour = rgba(255, 230, 50, alpha);
            // The outline fades with the total here; the other texts keep the fixed outline alpha.
            t.outline = rgba(0, 0, 0, alpha);
        } else {
            // Damage text shrinks as it flies: 1.5 times the font size at first, about 0.67 at
            // half life and 0.3 at the end.
            const float s = 1.5f * std::exp(-1.6f * l);
            std::snprintf(text, sizeof text, "%d", p.value);
            t.text = text;
            t.big_font = true;
            t.size = big_size * s * (p.critical ? 1.15f : 1.0f);
            // Opaque for the first half of the life, then linear to 0: l = 0.75 gives about 127.
            const float alpha = l <= 0.5f ? 255.0f : 255.0f * 2.0f * (1.0f - l);
            if (p.critical)
                t.colour = rgba(255, 210, 40, alpha);
            else if (p.own)
                t.colour = rgba(255, 60, 60, alpha);
            else
                t.colour = rgba(255, 255, 255, alpha);
            // A drift near 0 would drop the text straight down its own column, so it counts as 1
            // and the sign of the spread alone picks the side.
            const float drift = std::fabs(p.drift) < 0.01f ? 1.0f : p.drift;
            const float centre_x = live.x + static_cast<float>(damage_jitter(p.start_ms, p.delay_steps)) +
                                   drift * l * damage_spread(p.delay_steps);
            const ImVec2 ts = measure(t.text, true, t.size);
            // Screen y grows downwards, so the arc height is subtracted to lift the text.
            const float top = live.y - 20.0f - damage_arc(l, p.critical) - ts.y * 0.5f;
            t.pos = ImVec2(centre_x - ts.x * 0.5f, top);
            // The burst shrinks with the same factor s as the number but without its 1.15 for
            // criticals, and it is centred 2 px below the top edge of the text.
            if (p.critical && sprites && sprites->textures[DamageSprites::BURST].gl != 0) {
                const DamageSprites::Texture& burst = sprites->textures[DamageSprites::BURST];
                const float bw = 1.2f * s * static_cast<float>(burst.width);
                const float bh = 1.2f * s * static_cast<float>(burst.height);
                const ImVec2 c(centre_x, top + 2.0f);
                t.burst = true;
                t.burst_min = ImVec2(c.x - bw * 0.5f, c.y - bh * 0.5f);
                t.burst_max = ImVec2(c.x + bw * 0.5f, c.y + bh * 0.5f);
                t.burst_tint = rgba(255, 80, 80, l <= 0.5f ? 220.0f : 220.0f * 2.0f * (1.0f - l));
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}

void DamagePopups::draw(ImDrawList* dl, ImFont* big_font, ImFont* small_font, const DamageSprites* sprites,
                        uint32_t now)
{
    if (!dl || !small_font)
        return;
    // This must come before the measuring function and the layout call, which both use big_font.
    if (!big_font)
        big_font = small_font;
    // Measuring uses the same font choice as the drawing below; otherwise the centring done in
    // layout would be off.
    const PopupMeasureFn measure = [&](const std::string& s, bool big, float size) {
        return (big ? big_font : small_font)->CalcTextSizeA(size, FLT_MAX, 0.0f, s.c_str());
    };
    for (const PopupText& t : layout(now, big_font->FontSize, small_font->FontSize, measure, sprites)) {
        ImFont* font = t.big_font ? big_font : small_font;
        // Painted before the text so the number stays on top. layout sets burst only when sprites
        // is given and the slot holds a texture, which is why sprites is not tested again.
        if (t.burst)
            dl->AddImage(imgui_compat::texture_id(sprites->textures[DamageSprites::BURST].gl), t.burst_min, t.burst_max,
                         ImVec2(0, 1), ImVec2(1, 0), t.burst_tint);
        ui_style::outlined_text(dl, font, t.size, t.pos, t.colour, t.outline, t.text.c_str());
    }
}

// =============================================================================================
// DamageSprites
// =============================================================================================

bool DamageSprites::init(const AssetReader& reader)
{
    if (!reader)
        return false;
    // The alternative path covers a missing or empty file only; a first file that is present but
    // does not parse ends the load.
    std::optional<std::vector<uint8_t>> number = read(reader, NUMBER_SPRITE);
    if (!number)
        number = read(reader, NUMBER_SPRITE_ALT);
    if (!number) {
        log_write("DamageSprites: number sprite not found in ZOTH\n");
        return false;
    }
    Sprite digits;
    try {
        digits.load(*number, false);
    } catch (const std::exception&) {
        log_write("DamageSprites: failed to parse number sprite\n");
        return false;
    }
    shutdown(); // a second init replaces the textures of the first
    for (size_t i = 0; i < 10 && i < digits.frames.size(); ++i)
        textures[i] = upload(digits.frames[i]);

    // The message sprite is optional: if it is missing or fails to parse, the digits stay loaded
    // and criticals are drawn without a burst.
    if (std::optional<std::vector<uint8_t>> message = read(reader, MESSAGE_SPRITE)) {
        Sprite msg;
        try {
            msg.load(*message, false);
            if (!msg.frames.empty())
                textures[10] = upload(msg.frames[0]);
            if (msg.frames.size() > 3)
                textures[BURST] = upload(msg.frames[3]);
        } catch (const std::exception&) {
            log_write("DamageSprites: failed to parse msg sprite\n");
        }
    }
    // Success depends on slot 0 alone; other digit slots may be empty.
    loaded = textures[0].gl != 0 ? 1 : 0;
    if (loaded)
        log_write("DamageSprites: loaded %zu digit frames\n", digits.frames.size());
    return loaded != 0;
}

void DamageSprites::shutdown()
{
    for (Texture& t : textures) {
        ui_texture::release(t.gl);
        t.width = 0;
        t.height = 0;
    }
    loaded = 0;
}
