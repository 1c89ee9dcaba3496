/*
 * Draws the player's own part of the HUD with ImGui: the status panel, the status icon strip, the
 * death overlay and the own speech bubble. The first half holds plain functions that turn
 * durations, counts and values into fractions, text, sizes and positions; the drawing half reads
 * the session and frame state out of Game each frame and passes it through them. Icon layout and
 * timer height come from the same helpers for the window and for its contents, so the two agree.
 * Little is kept between frames: the overlay's hover flag for the chat panel, and the bubble's
 * record, refilled on each call.
 */
#include "app/hud/hud_status.h"
#include "app/world/overhead.h"
#include "app/world/own_character.h"

#include "app/game.h"
#include "services/log.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <imgui.h>
#include <imgui_internal.h>

// =============================================================================================
// Tables
// =============================================================================================

// clang-format off
const StatusName EFST_NAME_TABLE[STATUS_NAME_COUNT] = {
    {29, "Provoke", 220, 80, 80},      {30, "Endure", 200, 180, 60},      {31, "TwoHand", 180, 120, 60},
    {32, "Gloria", 255, 220, 100},     {33, "Magnificat", 120, 200, 255}, {34, "Angelus", 255, 255, 180},
    {36, "Blessing", 255, 220, 100},   {38, "Agi Up", 100, 220, 100},     {39, "Agi Down", 220, 80, 80},
    {41, "Impositio", 200, 180, 255},  {42, "Suffragium", 180, 220, 255}, {43, "Aspersio", 255, 255, 200},
    {46, "Quagmire", 100, 120, 60},    {66, "Sight", 255, 120, 60},       {67, "Kyrie", 255, 255, 200},
    {70, "Assumptio", 255, 220, 160},  {71, "Lex Div", 255, 255, 120},    {104, "Basilica", 255, 255, 200},
    {108, "Adrenaline", 255, 120, 60}, {109, "WeapPerf", 200, 200, 200},  {110, "MaximPow", 220, 180, 60},
    {111, "OverThr", 255, 100, 60},    {112, "MaxOvThr", 255, 60, 60},    {140, "Devotion", 255, 220, 120},
    {141, "Autoguard", 120, 180, 255}, {142, "Reflect", 200, 200, 255},   {143, "Defender", 100, 160, 255},
    {144, "Spear Dyn", 200, 120, 60},  {206, "Gospel", 255, 255, 180},    {311, "Kaahi", 100, 220, 100},
    {312, "Kaupe", 160, 200, 255},     {313, "Kaizel", 255, 220, 120},    {37, "S.Wall", 120, 200, 255},
    {35, "Inc AGI", 100, 220, 100},    {40, "Concentrate", 200, 200, 100}, {44, "B.Weapon", 200, 160, 255},
    {45, "Fireproof", 255, 120, 60},   {47, "WtrProof", 100, 160, 255},   {48, "WindProof", 120, 220, 120},
    {49, "EarthProof", 180, 140, 80},  {50, "Hiding", 160, 160, 160},     {51, "Cloaking", 140, 140, 180},
    {76, "EDP", 120, 200, 80},         {77, "Enchant P", 160, 100, 200},  {78, "Poison", 120, 80, 160},
    {79, "Stun", 255, 255, 80},        {80, "Freeze", 80, 160, 255},      {81, "Curse", 120, 60, 120},
    {82, "Blind", 80, 80, 80},         {83, "Stone", 140, 140, 140},      {84, "Silence", 180, 180, 200},
    {85, "Confusion", 200, 160, 200},  {86, "Bleeding", 200, 60, 60},
};
// clang-format on

// =============================================================================================
// Rules
// =============================================================================================

float hud_bar_fraction(int64_t value, int64_t maximum)
{
    // Covers a maximum that is not yet known or does not exist, and keeps the division below from
    // ever seeing zero.
    if (maximum <= 0)
        return 0.0f;
    // Divides in double because experience values are 64-bit and a float would lose their low
    // digits before the division. The clamp handles a value above its maximum and a negative one:
    // 150 of 100 gives 1, -5 of 100 gives 0.
    return std::clamp(static_cast<float>(static_cast<double>(value) / static_cast<double>(maximum)), 0.0f, 1.0f);
}

bool weight_is_heavy(uint32_t weight, uint32_t max_weight)
{
    // The maximum is tested first so that 0 of 0 counts as not heavy instead of dividing by zero.
    // The limit itself is included: 1800 of 2000 is heavy, 1799 is not.
    return max_weight > 0 && static_cast<double>(weight) / static_cast<double>(max_weight) >= 0.9;
}

const StatusName* status_name(uint16_t id)
{
    // A linear scan, since the rows are not sorted by id (37 stands after 313). The result points
    // into the static table, so callers may keep it but must not free it.
    for (const StatusName& s : EFST_NAME_TABLE)
        if (s.id == id)
            return &s;
    return nullptr;
}

BuffCell buff_cell(int index, int count, float display_w, float timer_h)
{
    BuffCell c;
    // A strip of fewer than eight icons shrinks to their width and stays against the right edge;
    // the row count rounds up, so 8 icons take one row and 9 take two.
    const int columns = std::min(count, 8);
    const int rows = (count + 7) / 8;
    // Icon, gap, timer line and spare pixel, but never under 41: a 13 px line gives 43, a 10 px
    // line stays at 41.
    c.row_h = std::max(41.0f, 28.0f + 1.0f + timer_h + 1.0f);
    c.window_w = 31.0f * columns + 7;
    c.window_h = c.row_h * rows + 3;
    // The window fields depend on the count and not on the index, so every cell of a strip reports
    // the same window. With 10 icons, a 1920 px display and a 13 px timer line, the window is 255
    // x 89 at x 1657; icon 9 falls in column 1 of row 1, at x 1691, y 318, with its timer at y
    // 347.
    c.window_x = display_w - 8 - c.window_w;
    c.window_y = BUFF_STRIP_TOP;
    c.x = c.window_x + 3 + 31.0f * (index % 8);
    c.y = BUFF_STRIP_TOP + 3 + c.row_h * (index / 8);
    c.timer_y = c.y + 29;
    return c;
}

// Must name the font that draw_buff_strip pushes. It is called there before the push, so it reads
// the body font directly instead of asking ImGui for the current size.
float buff_timer_line_h() { return ui_font_body ? ui_font_body->FontSize : ImGui::GetFontSize(); }

BuffTiming buff_timing(const StatusIcon& s, uint32_t now)
{
    BuffTiming t;
    // A zero in either duration marks a status without a timer; the default result then has no
    // shade and no text. It also keeps the division below from a zero divisor.
    if (s.total_ms == 0 || s.remaining_ms == 0)
        return t;
    t.timed = true;
    // Unsigned subtraction stays right when the 32-bit tick counter wraps between receipt and now.
    const uint32_t elapsed = now - s.received_at;
    // The comparison comes before the subtraction, which would otherwise wrap to a huge time once
    // the status has run out. With 10000 ms received and 2500 ms gone, 7500 ms are left and a
    // quarter of the icon is shaded. The shade is relative to the time left at receipt, not to
    // total_ms, so a status received half spent starts unshaded.
    t.remaining_ms = elapsed >= s.remaining_ms ? 0 : s.remaining_ms - elapsed;
    t.shaded_fraction = elapsed >= s.remaining_ms ? 1.0f : static_cast<float>(elapsed) / s.remaining_ms;
    return t;
}

std::string buff_timer_text(uint32_t remaining_ms)
{
    char text[32];
    const uint32_t seconds = remaining_ms / 1000;
    const uint32_t minutes = seconds / 60;
    // Hours and days begun: a timer never reads less than the time left, and counts down
    // without a step up (2h, then 99:59).
    const uint64_t hours = (uint64_t{remaining_ms} + 3599999) / 3600000;
    // Widened to 64 bits because adding the round-up term to a large 32-bit duration would wrap.
    const uint64_t days = (uint64_t{remaining_ms} + 86399999) / 86400000;
    // Seconds and minutes round down, hours and days round up. 59999 ms reads 59s, 60000 reads
    // 1:00, 5999999 reads 99:59 and 6000000 reads 2h; 356400000 is still 99h, and one millisecond
    // more reads 5d. The largest 32-bit duration gives 50d, which fits the five characters.
    if (remaining_ms <= 59999)
        std::snprintf(text, sizeof text, "%us", seconds);
    else if (minutes <= 99)
        std::snprintf(text, sizeof text, "%u:%02u", minutes, seconds % 60);
    else if (hours <= 99)
        std::snprintf(text, sizeof text, "%uh", static_cast<unsigned>(hours));
    else
        std::snprintf(text, sizeof text, "%ud", static_cast<unsigned>(days));
    return text;
}

float buff_timer_font_size(float text_w, float font_size)
{
    // Scales by the ratio of the widths: a text 35 px wide at size 15 is drawn at 12. Shorter
    // texts keep their size and are not stretched to the icon.
    return text_w > BUFF_ICON ? font_size * BUFF_ICON / text_w : font_size;
}

std::string buff_time_tooltip(uint32_t remaining_ms, uint32_t total_ms)
{
    char text[64];
    // Both times round down to whole seconds, and minutes are not folded into hours: 7200000 ms
    // reads 120:00.
    const uint32_t r = remaining_ms / 1000, t = total_ms / 1000;
    std::snprintf(text, sizeof text, "Time: %u:%02u / %u:%02u", r / 60, r % 60, t / 60, t % 60);
    return text;
}

// =============================================================================================
// Drawing
// =============================================================================================

namespace {

// NoSavedSettings keeps the panel out of ImGui's own settings file; its place comes from the HUD
// layout instead.
constexpr int PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

// Blends each channel linearly and ignores the alpha of both inputs. With t at 0 the result is a,
// at 1 it is b; t is expected within that range, which draw_hud_bar ensures by clamping.
ImU32 lerp_colour(const ImVec4& a, const ImVec4& b, float t)
{
    return ImGui::GetColorU32(ImVec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 1.0f));
}

// Paints straight into the window's draw list at the cursor, over the full content width. The
// fill's colour moves with its length, from the empty colour towards the full one. A null tooltip
// means none, while label and right must be valid strings.
void draw_hud_bar(const char* label, float fraction, const ImVec4& empty, const ImVec4& full, const char* right,
                  const char* tooltip)
{
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float height = ImGui::GetTextLineHeight() + 4;
    const float inset = 4;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    dl->AddRectFilled(p, ImVec2(p.x + width, p.y + height), IM_COL32(10, 15, 30, 200), 2);
    if (fraction > 0)
        dl->AddRectFilled(p, ImVec2(p.x + width * fraction, p.y + height), lerp_colour(empty, full, fraction), 2);
    // The dark copy goes first, one pixel down and right, so that the white text lies on top and
    // reads on any fill colour.
    const auto shadowed = [&](ImVec2 at, const char* text) {
        dl->AddText(ImVec2(at.x + 1, at.y + 1), IM_COL32(0, 0, 0, 200), text);
        dl->AddText(at, IM_COL32(255, 255, 255, 255), text);
    };
    shadowed(ImVec2(p.x + inset, p.y + 2), label);
    shadowed(ImVec2(p.x + width - inset - ImGui::CalcTextSize(right).x, p.y + 2), right);
    // Draw list calls do not move the layout cursor, so this item reserves the bar's area; without
    // it the next bar would land on the same spot. It is also the item the hover test below refers
    // to, so nothing may be submitted between the two.
    ImGui::Dummy(ImVec2(width, height));
    if (tooltip && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tooltip);
    ImGui::Spacing();
}

// Returns an owned string, so several results can be used in one snprintf call: each temporary
// lives until that call ends.
std::string comma(int64_t value)
{
    char text[32];
    ui_style::fmt_comma(value, text, sizeof text);
    return text;
}

void play_click()
{
    // The sound hook is optional; with none installed a click is silent.
    if (ui_style::ui_sound_fn)
        ui_style::ui_sound_fn("click");
}

} // namespace

void draw_status_panel(Game& g)
{
    // The session is dereferenced without a test, so callers must have a connection before they
    // draw this panel.
    const KeshNet& net = *g.net;
    const PlayerStatus& st = net.status_;
    // Position, size and background alpha apply to the next Begin and so must precede it; the
    // layout's tracking follows Begin, when the window is current. The height of 0 lets the window
    // fit its content.
    g.hud_layout.begin_pos(HudLayout::STATUS, ImVec2(8, 8), ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(240, 0), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.82f);
    const bool shown = ImGui::Begin("##hud", nullptr, HudLayout::filter_flags(PANEL_FLAGS));
    g.hud_layout.track(HudLayout::STATUS);
    if (!shown) {
        // ImGui wants End even when Begin returns false. The font is pushed only after this
        // return, so there is nothing to pop here.
        ImGui::End();
        return;
    }
    if (ui_font_body)
        ImGui::PushFont(ui_font_body);
    ImGui::TextColored(ui_style::COL_GOLD, "%s", net.character_.name[0] ? net.character_.name : "\xE2\x80\x94");

    // While the frame marks the player dead the bar reads 0, whatever value the status still
    // holds.
    const uint32_t hp = g.frame.player_dead ? 0 : st.hp;
    char right[64], label[32], tip[96];
    std::snprintf(right, sizeof right, "%s / %s", comma(hp).c_str(), comma(st.max_hp).c_str());
    draw_hud_bar("HP", hud_bar_fraction(hp, st.max_hp), ImVec4(0.55f, 0.1f, 0.1f, 1), ImVec4(0.1f, 0.5f, 0.18f, 1),
                 right, nullptr);
    std::snprintf(right, sizeof right, "%s / %s", comma(st.sp).c_str(), comma(st.max_sp).c_str());
    draw_hud_bar("SP", hud_bar_fraction(st.sp, st.max_sp), ImVec4(0.05f, 0.15f, 0.55f, 1),
                 ImVec4(0.15f, 0.35f, 0.55f, 1), right, nullptr);
    // The same fraction feeds the bar and the percentage: 250 of 1000 fills a quarter and reads
    // 25.0%. With no next-level requirement both show 0, and the tooltip gives the raw numbers.
    float f = hud_bar_fraction(st.base_exp, st.next_base_exp);
    std::snprintf(label, sizeof label, "Base Lv.%u", static_cast<unsigned>(st.base_level));
    std::snprintf(right, sizeof right, "%.1f%%", f * 100.0f);
    std::snprintf(tip, sizeof tip, "Base EXP: %s / %s", comma(st.base_exp).c_str(), comma(st.next_base_exp).c_str());
    draw_hud_bar(label, f, ImVec4(0.35f, 0.28f, 0.05f, 1), ImVec4(0.45f, 0.38f, 0.1f, 1), right, tip);
    f = hud_bar_fraction(st.job_exp, st.next_job_exp);
    std::snprintf(label, sizeof label, "Job Lv.%u", static_cast<unsigned>(st.job_level));
    std::snprintf(right, sizeof right, "%.1f%%", f * 100.0f);
    std::snprintf(tip, sizeof tip, "Job EXP: %s / %s", comma(st.job_exp).c_str(), comma(st.next_job_exp).c_str());
    draw_hud_bar(label, f, ImVec4(0.12f, 0.3f, 0.12f, 1), ImVec4(0.15f, 0.4f, 0.15f, 1), right, tip);

    char weight[64];
    // Shown in tenths of the stored unit with the remainder dropped, so 12345 reads 1234. The
    // heavy test below takes the undivided values, so this rounding does not shift its limit.
    std::snprintf(weight, sizeof weight, "%u / %u", st.weight / 10, st.max_weight / 10);
    if (weight_is_heavy(st.weight, st.max_weight))
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1), "%s", weight);
    else
        ImGui::TextUnformatted(weight);
    ImGui::SameLine();
    ImGui::TextDisabled("wt");
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    ImGui::Text("%s", comma(st.zeny).c_str());
    ImGui::SameLine();
    ImGui::TextDisabled("z");
    if (ui_font_body)
        ImGui::PopFont();
    ImGui::End();
}

void draw_buff_strip(Game& g)
{
    if (!g.net)
        return;
    const KeshNet& net = *g.net;
    // The icons belong to the own character's entity in the world, not to PlayerStatus. Until that
    // entity exists, or while it has no status, no window is opened, so the code below can rely on
    // at least one icon.
    const auto it = net.world_.entities.find(net.character_.entity_id);
    if (it == net.world_.entities.end() || it->second.statuses.empty())
        return;
    const std::vector<StatusIcon>& icons = it->second.statuses;
    const int n = static_cast<int>(icons.size());
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float timer_h = buff_timer_line_h();
    // Cell 0 stands in for the whole strip here, as the window fields are equal for all cells.
    const BuffCell first = buff_cell(0, n, display.x, timer_h);
    ImGui::SetNextWindowPos(ImVec2(first.window_x, first.window_y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(first.window_w, first.window_h), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.0f);
    // Zero padding lets ImGui accept the exact small window size computed above. Both variables
    // stay pushed until after End and are popped whether or not the window is shown.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const bool shown =
        ImGui::Begin("##buffstrip", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMouseInputs |
                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus |
                         ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings);
    // Under every window: one the player puts over the strip (the Inventory and its close
    // button, a moved minimap) shows whole. It takes no mouse input, so what lies under it
    // gets the clicks anyway.
    ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
    if (shown) {
        if (ui_font_body)
            ImGui::PushFont(ui_font_body);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // One time for the whole loop, so that all icons of a frame are measured against the same
        // instant.
        const uint32_t now = g.frame.frame_ticks;
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        for (int i = 0; i < n; ++i) {
            const StatusIcon& s = icons[static_cast<size_t>(i)];
            const BuffCell c = buff_cell(i, n, display.x, timer_h);
            const StatusName* name = status_name(s.status_id);
            const ImVec2 a(c.x, c.y), b(c.x + 28, c.y + 28);
            dl->AddRectFilled(a, b, name ? IM_COL32(name->r, name->g, name->b, 220) : IM_COL32(100, 100, 140, 200), 3);
            dl->AddRect(a, b, IM_COL32(255, 255, 255, 100), 3, 0, 1.0f);
            const BuffTiming t = buff_timing(s, now);
            // The shade grows downwards from the top edge as time passes: at a fraction of 0.25 it
            // covers the upper 7 of 28 px.
            if (t.timed && t.shaded_fraction > 0)
                dl->AddRectFilled(a, ImVec2(b.x, a.y + 28 * t.shaded_fraction), IM_COL32(0, 0, 0, 120));
            // At most three bytes of the name plus the terminator, so Blessing reads Ble. A status
            // without a table row keeps the question mark and gets the grey-blue fill.
            char label[4] = "?";
            if (name)
                std::snprintf(label, sizeof label, "%.3s", name->name);
            const ImVec2 ls = ImGui::CalcTextSize(label);
            // White on a dark icon; on a light one (Blessing's yellow) a near black that reads on it.
            const bool light_icon = name && 0.2126f * name->r + 0.7152f * name->g + 0.0722f * name->b > 150.0f;
            // The choice rests on weighted brightness, green counting most: Blessing (255, 220,
            // 100) comes to about 219, above 150, and gets dark text; Curse (120, 60, 120) comes
            // to about 77 and gets white. Unknown statuses get white.
            dl->AddText(ImVec2(c.x + (28 - ls.x) / 2, c.y + (28 - ls.y) / 2),
                        light_icon ? IM_COL32(20, 20, 20, 240) : IM_COL32(255, 255, 255, 240), label);
            if (t.timed) {
                // Centred under the icon and no wider than it.
                const std::string timer = buff_timer_text(t.remaining_ms);
                // Measured twice: at full size to find the size that fits, then at that size for
                // the width the centring needs.
                ImFont* font = ImGui::GetFont();
                const float full = ImGui::GetFontSize();
                const float size =
                    buff_timer_font_size(font->CalcTextSizeA(full, FLT_MAX, 0.0f, timer.c_str()).x, full);
                const float width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, timer.c_str()).x;
                dl->AddText(font, size, ImVec2(c.x + (BUFF_ICON - width) / 2, c.timer_y), IM_COL32(255, 255, 255, 200),
                            timer.c_str());
            }
            // The window takes no mouse input: hovering (the icon or its timer) is tested by hand.
            if (mouse.x >= c.x && mouse.x < c.x + 28 && mouse.y >= c.y && mouse.y < c.timer_y + timer_h) {
                ImGui::BeginTooltip();
                ImGui::TextUnformatted(name ? name->name : "Unknown");
                // The total decides whether the line appears; the time left is the one just
                // computed for this frame, so the tooltip and the timer under the icon agree.
                if (s.total_ms > 0)
                    ImGui::TextUnformatted(buff_time_tooltip(t.remaining_ms, s.total_ms).c_str());
                ImGui::EndTooltip();
            }
        }
        if (ui_font_body)
            ImGui::PopFont();
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
}

void draw_death_overlay(Game& g)
{
    // Cleared before the early return, so that no hover from an earlier frame remains once the
    // player is alive again.
    g.hud.chat.death_overlay_hovered = 0;
    if (!g.frame.player_dead)
        return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.65f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(340, 0), ImGuiCond_Always);
    // Pushed around Begin alone, because Begin is what draws the title bar; the contents use the
    // body font.
    ui_style::push_title_font(ui_font_header);
    const bool shown = ImGui::Begin("You have died.##DeathOverlay", nullptr,
                                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoCollapse);
    ui_style::pop_title_font(ui_font_header);
    if (shown) {
        ui_style::gold_top_strip();
        if (ui_font_body)
            ImGui::PushFont(ui_font_body);
        ImGui::Spacing();
        const char* question = "Would you like to return to your save point?";
        // 340 is the window width set above; the button's offset of 70 likewise centres its 200
        // px. Changing one width means changing these offsets too.
        ImGui::SetCursorPosX((340 - ImGui::CalcTextSize(question).x) / 2);
        ImGui::TextUnformatted(question);
        ImGui::Spacing();
        ImGui::Spacing();
        ImGui::SetCursorPosX(70);
        if (ImGui::Button("Return to save point", ImVec2(200, 0))) {
            play_click();
            log_write("[DEATH] 'Return to save point' clicked! net=%p state=%d\n", static_cast<void*>(g.net.get()),
                      g.net ? g.net->state() : -1);
            // Only sends the request. The overlay stays up until the frame no longer marks the
            // player dead.
            if (g.net)
                g.net->send_respawn();
        }
        if (ui_font_body)
            ImGui::PopFont();
    }
    // Has to run before End, while the overlay is still the current window. Popups do not hide the
    // hover.
    g.hud.chat.death_overlay_hovered =
        ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByPopup) ? 1
                                                                                                                  : 0;
    ImGui::End();
}

// =============================================================================================
// Own speech bubble
// =============================================================================================

float place_own_bubble(float y0, float h, const std::vector<OverlayBox>& boxes)
{
    // Repeats because a move can push the bubble into a box already checked. With y0 100, h 20 and
    // boxes 80..95 then 110..130, the first pass skips the upper box and moves to 88 for the
    // lower; the second finds the upper one and moves to 58; the third finds nothing and stops.
    // Each move goes upwards, and the pass limit bounds the work, so a long stack can leave an
    // overlap.
    for (int pass = 0; pass < 8; ++pass) {
        bool moved = false;
        for (const OverlayBox& b : boxes) {
            // Boxes that merely touch do not count as overlapping. Only the vertical extent is
            // compared, so a box far to the side moves the bubble too.
            if (b.y1 > y0 && y0 + h > b.y0) {
                y0 = b.y0 - h - 2;
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    return y0;
}

void draw_own_bubble(Game& g)
{
    // This frame's own projection (the own sprite), the line the overhead pass took into the
    // bubble and the boxes it placed above the entities.
    OwnBubble& b = g.hud.own_bubble;
    // The record is refreshed before the checks below, so it is current even in frames that draw
    // no bubble.
    b.projected = g.own.own_on_screen;
    b.anchor_x = g.own.own_sx;
    // The lift shrinks with camera distance: 40 px at distance 60, 20 px at 120. The lower bound
    // of 1 keeps the division from zero.
    b.anchor_y = g.own.own_sy - 40.0f * 60.0f / std::max(1.0f, g.map.camera.distance);
    b.label_scale = g.own.own_scale;
    b.text = g.overhead.own_bubble_text;
    b.until = g.overhead.own_bubble_until;
    b.overlay_boxes = g.overhead.overlay_boxes;
    if (g.frame.app_state != RENDERING || !g.net || !b.projected || b.text.empty() ||
        static_cast<int32_t>(g.frame.frame_ticks - b.until) >= 0)
        return;
    char text[512];
    // A line too long for the buffer is cut, and the size is measured from the cut text, so the
    // box fits what is drawn.
    std::snprintf(text, sizeof text, "%s: %s", g.net->character_.name, b.text.c_str());
    ImFont* font = ui_font_body ? ui_font_body : ImGui::GetFont();
    const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text);
    // The box adds 6 px on the left and right and 3 px above and below the text; the offsets used
    // for x0, y0 and the text position below must match these sums.
    const float w = size.x + 12, h = size.y + 6;
    const float offset = 8 + 18 * b.label_scale;
    const float x0 = b.anchor_x - size.x / 2 - 6;
    const float y0 = place_own_bubble(b.anchor_y - offset - size.y - 6, h, b.overlay_boxes);
    // The background list is drawn behind all ImGui windows, so the bubble does not cover the
    // panels.
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + w, y0 + h), IM_COL32(0, 0, 0, 180), 4);
    dl->AddRect(ImVec2(x0, y0), ImVec2(x0 + w, y0 + h), IM_COL32(255, 220, 120, 200), 4, 0, 1);
    dl->AddText(font, font->FontSize, ImVec2(x0 + 6, y0 + 3), IM_COL32(255, 255, 255, 255), text);
}
