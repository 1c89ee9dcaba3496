/*
 * Draws the last layer of a GUI frame on ImGui's background and foreground draw lists and steps
 * the timers behind it. screen_overlays reads the frame's tick once and hands it to the timed
 * steps; these ask plain rule functions what to show, then draw it. A rule reports an end as a
 * negative opacity or a finished cast, and the toast, the banner and the cast step then clear the
 * tick or flag that started them, so drawing also changes game state. The own bars continue from
 * the position left in g.plates, so the world overlay pass has to run earlier in the frame.
 */
#include "app/hud/screen_overlays.h"

#include "app/game.h"
#include "app/input.h"
#include "app/world/attached_effects.h"
#include "app/world/overhead.h"
#include "services/log.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <chrono>

// =============================================================================================
// Rules
// =============================================================================================

bool skill_hides_cast_bar(uint16_t skill_id)
{
    // A skill without a row in the table gives null and keeps its cast bar.
    const SkillFlagsRow* row = find_skill_flags(skill_id);
    return row && row->no_cast_bar != 0;
}

CastStep cast_step(bool casting, uint32_t now, uint32_t start, uint32_t duration, uint16_t skill_id)
{
    CastStep c;
    // A zero duration leaves before the division below. The result is not finished, so the caller
    // leaves the casting flag set.
    if (!casting || duration == 0)
        return c;
    // Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and a
    // now of 0x10 give 32 ms.
    const uint32_t elapsed = now - start;
    // A start stamped after now (a tick from the future) counts as just begun.
    const float progress =
        static_cast<int32_t>(elapsed) < 0 ? 0.0f : static_cast<float>(elapsed) / static_cast<float>(duration);
    // 750 ms of a 1000 ms cast give 0.75; 1200 ms are capped to 1.0, which marks the cast
    // finished.
    c.progress = std::min(1.0f, progress);
    c.finished = c.progress >= 1.0f;
    // The skill's flag only suppresses drawing. finished is set for hidden casts too, so their
    // casting flag is cleared the same way.
    c.draw = !c.finished && !skill_hides_cast_bar(skill_id);
    return c;
}

OwnBars own_bars(int32_t bars_self, bool dead, int64_t hp, int64_t max_hp, int64_t sp, int64_t max_sp)
{
    OwnBars b;
    if (bars_self == 0)
        return b;
    // Death overrides the reported HP, so the bar tweens to empty even if the status still holds
    // an older value. SP is not changed by death.
    b.hp_value = dead ? 0 : hp;
    // With bars_self 1, 80 of 100 shows the bar and 100 of 100 hides it. A non-zero value other
    // than 2 acts like 1, and a maximum of 0 hides the bar in either mode.
    b.hp = max_hp > 0 && (bars_self == 2 || b.hp_value < max_hp);
    b.sp = max_sp > 0 && (bars_self == 2 || sp < max_sp);
    return b;
}

void cursor_glide(float& x, float& y, float mouse_x, float mouse_y, bool sticky, bool shift, bool hovered,
                  float point_x, float point_y, float frame_ms)
{
    // x and y carry the position from frame to frame. Snapping them to the mouse here means that
    // the next glide starts where the mouse was.
    if (!(sticky && shift && hovered)) {
        x = mouse_x;
        y = mouse_y;
        return;
    }
    // A 16 ms frame covers 0.4 of the remaining way; from 40 ms on the cursor lands on the point.
    // The clamp keeps a long frame from overshooting it.
    const float k = std::clamp(frame_ms * 0.025f, 0.0f, 1.0f);
    x += (point_x - x) * k;
    y += (point_y - y) * k;
}

const char* targeting_hint(bool ground_targeting, bool entity_targeting, bool in_game)
{
    // Ground targeting wins when both modes are set, and unlike entity targeting it does not
    // depend on in_game.
    if (ground_targeting)
        return "Click to place skill (Right-click or ESC to cancel)";
    if (entity_targeting && in_game)
        return "Click a target (Right-click or ESC to cancel)";
    return nullptr;
}

float toast_alpha(float t)
{
    if (t >= 2.0f)
        return -1.0f;
    // The max keeps a negative t at 0, because the caller takes a negative result as the end of
    // the toast.
    if (t < 0.15f)
        return std::max(0.0f, t / 0.15f);
    // The slope of 2 spends the last half second: 1.75 s gives 0.5, and 2 s would give 0.
    if (t > 1.5f)
        return 1.0f - (t - 1.5f) * 2.0f;
    return 1.0f;
}

float banner_alpha(float t)
{
    if (t >= 4.0f)
        return -1.0f;
    if (t < 0.5f)
        return std::max(0.0f, 2.0f * t);
    if (t > 3.0f)
        return 1.0f - (t - 3.0f);
    return 1.0f;
}

BannerLayout banner_layout(float W, float H, float tw, float th, float sw, float sh, bool subtitle)
{
    // Without a subtitle its size must not widen the box or add to its height, whatever the caller
    // passed.
    if (!subtitle)
        sw = sh = 0;
    BannerLayout b;
    // On a 1000 x 500 display, a 200 x 40 title with a 300 x 20 subtitle gives top 100, half width
    // 180 and height 66. The box then spans x 320 to 680 and y 88 to 178, with the subtitle at
    // (350, 146).
    const float top = 0.2f * H;
    const float hw = std::max(tw, sw) / 2 + 30.0f;
    const float centre = W / 2;
    const float height = th + (subtitle ? sh + 6.0f : 0.0f);
    b.x0 = centre - hw;
    b.y0 = top - 12.0f;
    b.x1 = centre + hw;
    b.y1 = top + height + 12.0f;
    b.title_x = centre - tw / 2;
    b.title_y = top;
    b.sub_x = centre - sw / 2;
    b.sub_y = top + th + 6.0f;
    return b;
}

void prune_overlay_tweens(ScreenOverlayState& s, const std::unordered_map<uint32_t, Entity>& entities, uint32_t own_id)
{
    // The own id is exempt whether or not the entity map holds it, so the own bars keep their
    // tweens.
    auto gone = [&](const auto& kv) { return kv.first != own_id && entities.find(kv.first) == entities.end(); };
    std::erase_if(s.hp_tweens, gone);
    std::erase_if(s.sp_tweens, gone);
}

// =============================================================================================
// Start-up and shutdown
// =============================================================================================

void init_screen_overlays(Game& g)
{
    ScreenOverlayState& s = g.screen;
    if (s.assets_tried || !g.data.game_data_loaded)
        return;
    // Set before loading, so a sprite that fails to load is not tried again every frame.
    s.assets_tried = 1;
    s.cursor.init(make_asset_reader(g.archives));
    s.damage_sprites.init(make_asset_reader(g.archives));
}

void shutdown_screen_overlays(Game& g)
{
    g.screen.damage_sprites.shutdown();
    g.screen.cursor.shutdown();
    // Lets a later init_screen_overlays load the sprites again.
    g.screen.assets_tried = 0;
}

// =============================================================================================
// Drawing
// =============================================================================================

namespace {

bool in_game_now(const Game& g)
{
    // The null check on g.net comes before its use here, and the in-game drawing steps dereference
    // g.net relying on this result.
    return g.frame.app_state == RENDERING && g.net && g.net->state() == IN_GAME && g.map.map_ready;
}

void own_bars_and_cast(Game& g, ImDrawList* dl, uint32_t now)
{
    const NamePlateState& plates = g.plates;
    // own_x and own_running_y are meaningful only in a frame where the own foot point was on
    // screen.
    if (!plates.own_plate_shown)
        return;
    KeshNet& net = *g.net;
    // The frame's view settings take precedence when present; otherwise the live settings decide.
    const AppSettings& view = g.frame.view_settings ? *g.frame.view_settings : g.settings;
    const float x = plates.own_x;
    float y = plates.own_running_y;
    const uint32_t own_id = net.character_.entity_id;
    const PlayerStatus& st = net.status_;
    const OwnBars bars = own_bars(view.bars_self, g.frame.player_dead != 0, st.hp, st.max_hp, st.sp, st.max_sp);
    if (bars.hp) {
        // The bar functions take int, so larger unsigned values are capped rather than turning
        // negative.
        const int max_hp = static_cast<int>(std::min<uint32_t>(st.max_hp, INT32_MAX));
        const float f = hp_bar_tween(g.screen.hp_tweens[own_id],
                                     static_cast<int>(std::min<int64_t>(bars.hp_value, INT32_MAX)), max_hp, now);
        // The returned y is where the next bar starts. When this bar is hidden, the SP or cast bar
        // takes its place without a gap.
        y = hp_bar_draw(dl, x, y, max_hp, f, false);
    }
    if (bars.sp) {
        const int max_sp = static_cast<int>(std::min<uint32_t>(st.max_sp, INT32_MAX));
        const float f = hp_bar_tween(g.screen.sp_tweens[own_id], static_cast<int>(std::min<uint32_t>(st.sp, INT32_MAX)),
                                     max_sp, now);
        y = sp_bar_draw(dl, x, y, max_sp, f);
    }
    const CastStep cast =
        cast_step(net.own_.casting, now, net.own_.cast_started_at, net.own_.cast_time_ms, net.own_.cast_skill_id);
    if (cast.finished)
        net.own_.casting = false;
    else if (cast.draw)
        cast_bar_draw(dl, x, y, cast.progress);
}

// The own emotion over the own character, from the emotion sprite's animations.
void own_emotion(Game& g, ImDrawList* dl, uint32_t now)
{
    const EmotionSprite& sprite = g.data.emotion_sprite;
    const KeshNet& net = *g.net;
    if (!sprite.loaded || !g.own.own_on_screen || net.own_.emotion < 0)
        return;
    // The emotion's start is measured on the network client's steady clock, not in SDL ticks; now
    // only drives the sprite animation below.
    const float alpha = emotion_alpha(net_steady_ms(net), net.own_.emotion_time);
    if (alpha < 0.0f)
        return;
    // The own sprite's top: the default top over the foot point.
    const float top = g.own.own_sy - 40.0f * 60.0f / std::max(1.0f, g.map.camera.distance);
    // The bubble sits 10 px above that top, which is 40 px over the foot point at camera distance
    // 60 and 20 px at 120.
    OverheadPass pass;
    pass.draw = dl;
    draw_emotion_action(pass, sprite, net.own_.emotion, g.own.own_sx, top - 10.0f, now,
                        static_cast<int>(255.0f * alpha));
}

// A text over a dark rounded box, centred at the display's width, its top at y.
void boxed_text(ImDrawList* dl, float display_w, float y, const char* text, ImU32 fill, ImU32 colour)
{
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    // FLT_MAX and a wrap width of 0 turn off wrapping, so the measured width matches the text as
    // drawn below.
    const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
    const float x = display_w / 2 - ts.x / 2;
    dl->AddRectFilled(ImVec2(x - 12, y - 6), ImVec2(x + ts.x + 12, y + ts.y + 6), fill, 6.0f);
    dl->AddText(font, size, ImVec2(x, y), colour, text);
}

void map_banner(Game& g, ImDrawList* dl, float W, float H, uint32_t now)
{
    MapState& m = g.map;
    // Tick 0 means that no banner is running; the end of the fade below returns to this state.
    if (m.map_title_ticks == 0)
        return;
    const float a = banner_alpha(static_cast<float>(now - m.map_title_ticks) / 1000.0f);
    if (a < 0.0f) {
        m.map_title_ticks = 0;
        return;
    }
    ImFont* title_font = ui_font_header ? ui_font_header : ImGui::GetFont();
    ImFont* sub_font = ui_font_body ? ui_font_body : ImGui::GetFont();
    // The same sizes serve for measuring and drawing, otherwise the box would not fit the text.
    const float title_size = 2.5f * title_font->FontSize, sub_size = 1.35f * sub_font->FontSize;
    const bool sub = !m.map_subtitle.empty();
    const ImVec2 ts = title_font->CalcTextSizeA(title_size, FLT_MAX, 0.0f, m.map_title.c_str());
    const ImVec2 ss = sub ? sub_font->CalcTextSizeA(sub_size, FLT_MAX, 0.0f, m.map_subtitle.c_str()) : ImVec2(0, 0);
    const BannerLayout b = banner_layout(W, H, ts.x, ts.y, ss.x, ss.y, sub);
    const ImU32 box = IM_COL32(0, 0, 0, static_cast<int>(180.0f * a));
    const ImU32 clear = IM_COL32(0, 0, 0, 0);
    dl->AddRectFilled(ImVec2(b.x0, b.y0), ImVec2(b.x1, b.y1), box);
    // ImGui takes the corner colours clockwise from the upper left, so this strip fades in from
    // left to right and the next one fades out, softening both box ends over 80 px.
    dl->AddRectFilledMultiColor(ImVec2(b.x0 - 80, b.y0), ImVec2(b.x0, b.y1), clear, box, box, clear);
    dl->AddRectFilledMultiColor(ImVec2(b.x1, b.y0), ImVec2(b.x1 + 80, b.y1), box, clear, clear, box);
    dl->AddText(title_font, title_size, ImVec2(b.title_x, b.title_y), IM_COL32(255, 178, 64, static_cast<int>(255 * a)),
                m.map_title.c_str());
    if (sub)
        dl->AddText(sub_font, sub_size, ImVec2(b.sub_x, b.sub_y), IM_COL32(210, 210, 210, static_cast<int>(220 * a)),
                    m.map_subtitle.c_str());
}

} // namespace

void screen_overlays(Game& g)
{
    ScreenOverlayState& s = g.screen;
    init_screen_overlays(g); // once the game data are there
    const uint32_t now = g.frame.frame_ticks;
    const ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const bool in_game = in_game_now(g);
    const bool rendering = g.frame.app_state == RENDERING;
    const WalkingFrame& wf = g.walking.frame;
    const HoverPick& hover = g.entity_state.hover;

    if (in_game) {
        own_bars_and_cast(g, bg, now);
        own_emotion(g, bg, now);
        ImFont* big = ui_font_dmg ? ui_font_dmg : ui_font_header;
        ImFont* small = ui_font_dmg_sm ? ui_font_dmg_sm : ui_font_body ? ui_font_body : ImGui::GetFont();
        g.combat.popups.draw(bg, big, small, &s.damage_sprites, now);
        // Runs after the own bars have used their tweens, and only in game because it needs the
        // client's entity map.
        prune_overlay_tweens(s, g.net->world_.entities, g.net->character_.entity_id);
        // The kind the entity pass chose from what lies under the mouse (10 while targeting).
        s.cursor.set_kind(g.entity_state.cursor_kind);
    }
    if (s.cursor.active()) {
        // The system cursor is hidden only when the sprite can replace it.
        SDL_ShowCursor(0);
        const AppSettings& view = g.frame.view_settings ? *g.frame.view_settings : g.settings;
        const bool shift = shift_dispatched(g);
        const float frame_ms = static_cast<float>(g.frame.frame_ticks - g.frame.prev_frame_ticks);
        // Outside the game the hover does not count, so the cursor follows the mouse directly.
        cursor_glide(s.cursor_x, s.cursor_y, io.MousePos.x, io.MousePos.y, view.sticky_targeting == 1, shift,
                     in_game && hover.hover_entity_id != 0, hover.hover_x, hover.hover_y, frame_ms);
        s.cursor.draw(fg, s.cursor_x, s.cursor_y, now);
    }
    // The entity hint is given the rendering state, which is looser than in_game: it does not wait
    // for the map to be ready.
    if (const char* hint = targeting_hint(wf.ground_target_mode != 0, wf.entity_target_mode != 0, rendering))
        boxed_text(fg, W, 0.08f * H, hint, IM_COL32(0, 0, 0, 180), IM_COL32(255, 200, 60, 255));
    if (g.frame.screenshot_ticks != 0) {
        const float a = toast_alpha(static_cast<float>(now - g.frame.screenshot_ticks) / 1000.0f);
        if (a < 0.0f)
            g.frame.screenshot_ticks = 0;
        else
            boxed_text(fg, W, 0.15f * H, "Screenshot saved", IM_COL32(0, 0, 0, static_cast<int>(160 * a)),
                       IM_COL32(255, 255, 255, static_cast<int>(255 * a)));
    }
    // Outside the rendering state the banner's tick is left untouched.
    if (rendering)
        map_banner(g, bg, W, H, now);
}
