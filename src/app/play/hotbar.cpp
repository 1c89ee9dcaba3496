/*
 * Draws the skill bar window, with its slots, key labels and the buttons that show or hide bars,
 * and runs the emote wheel, the shortcuts and the achievements poll. The first functions take
 * plain values and hold the layout, drop, cooldown and label rules; draw_skill_bar and draw_slot
 * feed them from the game's state. A slot is a kind (0 empty, 1 skill, 2 item) and an id in the
 * settings, read afresh on each draw, so a drop or a clear only writes there and saves. Clicks on
 * a filled slot go to use_hotbar_slot.
 */
#include "app/play/hotbar.h"

#include "app/play/walking.h"

#include "app/game.h"
#include "app/hud/chat_panel.h"
#include "data/achievements.h"
#include "data/item_icons.h"
#include "data/skill_db.h"
#include "net/achievement_feed.h"
#include "services/log.h"
#include "ui/ui_style.h"
#include "ui/windows/inventory_window.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <imgui.h>

// =============================================================================================
// Rules
// =============================================================================================

SkillBarGeometry skill_bar_geometry(int bars)
{
    SkillBarGeometry g;
    // A row takes 47 px, but the last 6 px are dropped, and the height never falls below one full
    // row: 1 bar gives max(47, 41) = 47, 2 bars give 88.
    g.inner_h = std::max(47.0f, 47.0f * bars - 6);
    // The extra 20 px are the 10 px window padding above and below that draw_skill_bar pushes.
    g.window_h = g.inner_h + 20;
    return g;
}

// The result is the centre x and the bottom y of the window, matching the (0.5, 1) pivot
// draw_skill_bar places it with.
SkillBarPlace skill_bar_default(float display_w, float display_h, float chat_h)
{
    const float half = SKILL_BAR_W * 0.5f;
    // Centre x at which the bar's left edge stands 8 px to the right of the chat panel.
    const float clear_of_chat = CHAT_PANEL_X + CHAT_PANEL_W + 8.0f + half;
    // If the bar fits beside the chat with 8 px left at the right edge, it sits at the bottom,
    // centred on the screen unless that would bring it nearer to the chat.
    if (clear_of_chat + half + 8.0f <= display_w)
        return {std::max(display_w * 0.5f, std::min(clear_of_chat, display_w - 8.0f - half)), display_h - 8.0f};
    // Too narrow a screen: the bar's left edge lines up with the chat panel's and its bottom goes
    // 8 px above a chat of height chat_h.
    return {CHAT_PANEL_X + half, display_h - 8.0f - chat_h - 8.0f};
}

// Bar 0 is the lowest row and higher bars stack upwards: with 2 bars, bar 1 is at 0 and bar 0 at
// 47. The first term is nonzero only for a single bar, 47 - 41 = 6, which pushes it down to the
// bottom of the minimum height. Expects 0 <= bar < bars.
float skill_bar_row_offset(int bars, int bar)
{
    const float h = skill_bar_geometry(bars).inner_h;
    return (h - (47.0f * bars - 6)) + static_cast<float>(bars - 1 - bar) * 47.0f;
}

// Writes out only when it returns true, so a refused drop leaves the caller's entry as it was.
bool hotbar_accept_drop(const char* type, const void* data, size_t size, HotbarEntry* out)
{
    if (!type || !data)
        return false;
    if (std::strcmp(type, "HOTBAR_SLOT") == 0) {
        if (size != 4)
            return false;
        // Byte 0 is the kind, byte 1 is ignored and bytes 2 and 3 are the id, low byte first: 01
        // 00 2A 01 gives kind 1, id 0x012A = 298.
        const uint8_t* p = static_cast<const uint8_t*>(data);
        out->kind = p[0];
        out->id = static_cast<uint16_t>(p[2] | p[3] << 8);
        return true;
    }
    if (std::strcmp(type, item_rules::INV_PAYLOAD_TYPE) == 0) {
        item_rules::InvPayload p;
        if (!item_rules::decode_payload(data, size, &p))
            return false;
        // The usable-type test applies to location 0 only; payloads from other locations pass
        // whatever their type.
        if (p.location == 0 && !item_rules::is_usable_type(p.type))
            return false;
        out->kind = 2;
        out->id = p.item_id;
        return true;
    }
    return false;
}

// Gives the time left and the full length it is measured against, both from the same source, so
// the caller can divide them. Both come from the longer of the skill's own cooldown and the
// player's running cast.
SlotCooldown slot_cooldown(uint16_t skill_id, const std::vector<SkillCooldown>& cooldowns, uint32_t now,
                           uint32_t own_cast_end_ms, uint32_t own_cast_duration_ms)
{
    SlotCooldown out;
    for (const SkillCooldown& c : cooldowns) {
        if (c.skill_id != skill_id)
            continue;
        // Unsigned subtraction stays right when the tick counter wraps. Started at 1000 for 5000
        // ms, at tick 4000: 3000 < 5000, so 2000 ms are left. An expired entry does not end the
        // search, as a later one for the same skill may still run.
        if (now - c.started_at < c.duration_ms) {
            out.remaining_ms = c.started_at + c.duration_ms - now;
            out.total_ms = c.duration_ms;
            break;
        }
    }
    // The cast is not matched against skill_id, so while it runs it covers every skill slot. The
    // signed difference is negative until the end tick, also across a wrap, and a duration of 0
    // means no cast.
    if (own_cast_duration_ms != 0 && static_cast<int32_t>(now - own_cast_end_ms) < 0) {
        const uint32_t cast_left = own_cast_end_ms - now;
        // With 300 ms of cooldown left and 800 ms left of a 1200 ms cast, the result is 800 of
        // 1200; the total must change together with the remainder.
        if (cast_left > out.remaining_ms) {
            out.remaining_ms = cast_left;
            out.total_ms = own_cast_duration_ms;
        }
    }
    return out;
}

// A key of 0 is unbound and shows "-"; a bound key without a name shows "?". Longer names are cut
// to 15 characters plus the terminator to fit the 16-byte buffer.
void hotbar_key_label(int32_t key, const char* key_name, char out[16])
{
    if (key == 0)
        std::snprintf(out, 16, "-");
    else if (!key_name || !key_name[0])
        std::snprintf(out, 16, "?");
    else
        std::snprintf(out, 16, "%.15s", key_name);
}

// =============================================================================================
// Using a slot
// =============================================================================================

namespace {

// A listed skill at level 0 counts as not learned. The pointer leads into the client's own list,
// so use it at once and don't keep it.
const SkillEntry* learned_skill(const KeshNet& net, uint16_t id)
{
    for (const SkillEntry& s : net.skills_.list)
        if (s.skill_id == id && s.level >= 1)
            return &s;
    return nullptr;
}

// Sums over all entries with the id, since one item may lie in several stacks: 30 and 12 give 42.
int32_t item_count(const KeshNet& net, uint16_t id)
{
    int32_t count = 0;
    for (const InventoryItem& it : net.inventory_.items)
        if (it.item_id == id)
            count += it.amount;
    return count;
}

// NoSavedSettings keeps ImGui from storing the window's position in its own ini file; HudLayout
// places the window.
constexpr int BAR_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

} // namespace

// =============================================================================================
// The skill bar
// =============================================================================================

namespace {

// Must follow every change to a slot, as draw_slot does after a drop and after a clear.
void save_hotbar(Game& g) { hotbar_save(g.settings, g.frame.hotbar_char_id, g.hud.hotbar_folder); }

// Any kind other than 0 and 1 is shown as an item. A skill's name comes from the description table
// first, then from the learned list, then a placeholder.
void slot_tooltip(const KeshNet& net, uint8_t kind, uint16_t id, const char* key_label)
{
    if (kind == 0 || id == 0) {
        ImGui::SetTooltip("[%s] empty\n(drag a skill or item here)", key_label);
    } else if (kind == 1) {
        const char* name = ui_style::skill_description(id);
        const SkillEntry* s = learned_skill(net, id);
        if (!name)
            name = s ? s->name : "(unknown)";
        ImGui::SetTooltip("%s [%s]\n(right-click to clear)", name, key_label);
    } else {
        const char* name = ui_style::item_name(id, true);
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(name ? name : "(unknown item)");
        ImGui::SameLine();
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "[%s]", key_label);
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "(right-click to clear)");
        ImGui::EndTooltip();
    }
}

// The button comes first because the hover, click and drop-target checks all refer to the last
// ImGui item; the icon, count and key label go through the draw list, which adds no item.
void draw_slot(Game& g, int bar, int slot, float x, float y, const char* key_label)
{
    KeshNet& net = *g.net;
    AppSettings& st = g.settings;
    HudState& hud = g.hud;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const uint32_t now = g.frame.frame_ticks;
    uint8_t kind = st.skill_slot_kind[bar][slot];
    uint16_t id = st.skill_slot[bar][slot];
    // An id of 0 is empty whatever kind was stored, so the kind tests below need not check the id.
    if (id == 0)
        kind = 0;

    // Stays 0, and so no picture is drawn, for a skill not learned or an item the player has run
    // out of; the slot keeps its assignment all the same.
    uint32_t icon = 0;
    int32_t count = 0;
    if (kind == 1) {
        const SkillEntry* s = learned_skill(net, id);
        if (s)
            icon = g_item_icons.fetch_by_name(s->name);
        // The timer is shared by all skill slots, so one line at most is written per 5 seconds,
        // for whichever slot is drawn first after that. Items have a timer of their own.
        if (now - hud.last_hotkey_log > 5000) {
            hud.last_hotkey_log = now;
            log_write("[Hotkey] row=%d slot=%d skill_id=%u in_known=%s icon=%u known_count=%zu\n", bar, slot, id,
                      s ? "YES" : "NO", icon, net.skills_.list.size());
        }
    } else if (kind == 2) {
        count = item_count(net, id);
        if (count > 0)
            icon = g_item_icons.fetch(id);
        if (now - hud.last_item_log > 5000) {
            hud.last_item_log = now;
            log_write("[Hotkey] row=%d slot=%d item_id=%u qty=%d icon=%u inv_size=%zu\n", bar, slot, id, count, icon,
                      net.inventory_.items.size());
        }
    }

    // All slots use the label "##slot"; the bar and slot numbers on the ID stack are what keep
    // their buttons apart.
    ImGui::PushID(bar);
    ImGui::PushID(slot);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    const bool pressed = ImGui::Button("##slot", ImVec2(28, 28));
    const bool hovered = ImGui::IsItemHovered();
    const bool right_clicked = ImGui::IsItemClicked(1);
    if (icon)
        dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(icon)), ImVec2(x + 2, y + 2),
                     ImVec2(x + 26, y + 26));
    if (kind == 2 && count > 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", count);
        const ImVec2 ts = ImGui::CalcTextSize(text);
        // Right-aligned by its measured width, so longer numbers grow to the left inside the icon.
        dl->AddText(ImVec2(x + 25 - ts.x, y + 26 - ts.y), IM_COL32(255, 255, 255, 255), text);
    }
    if (kind == 1) {
        // Seconds are rounded up, so the overlay shows 1 until the very end: 2000 ms gives 2, 2001
        // ms gives 3.
        const SlotCooldown cd =
            slot_cooldown(id, net.skills_.cooldowns, now, g.walking.frame.own_cast_end_ms, g.hud.own_cast_duration_ms);
        if (cd.remaining_ms > 0 && cd.total_ms > 0)
            ui_style::cooldown_overlay(dl, x, y, 28, static_cast<float>(cd.remaining_ms) / cd.total_ms,
                                       (cd.remaining_ms + 999) / 1000);
    }
    if (pressed && kind != 0 && bar <= 4 && net.state() == IN_GAME)
        use_hotbar_slot(g, bar, slot);
    if (ImGui::BeginDragDropTarget()) {
        for (const char* type : {"HOTBAR_SLOT", item_rules::INV_PAYLOAD_TYPE}) {
            // Returns a payload only when its type matches and the mouse button is released over
            // the slot, so merely hovering with a drag changes nothing.
            if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(type)) {
                HotbarEntry e;
                if (hotbar_accept_drop(type, p->Data, static_cast<size_t>(p->DataSize), &e)) {
                    st.skill_slot_kind[bar][slot] = e.kind;
                    st.skill_slot[bar][slot] = e.id;
                    save_hotbar(g);
                }
            }
        }
        ImGui::EndDragDropTarget();
    }
    if (right_clicked && kind != 0) {
        st.skill_slot_kind[bar][slot] = 0;
        st.skill_slot[bar][slot] = 0;
        save_hotbar(g);
        // The local copies are cleared too, so the tooltip below already says empty in this frame.
        kind = 0;
        id = 0;
    }
    if (hovered)
        slot_tooltip(net, kind, id, key_label);
    const ImVec2 ks = ImGui::CalcTextSize(key_label);
    dl->AddText(ImVec2(x + (28 - ks.x) / 2, y + 29), ImGui::GetColorU32(ImGuiCol_TextDisabled), key_label);
    ImGui::PopID();
    ImGui::PopID();
}

} // namespace

void draw_skill_bar(Game& g)
{
    AppSettings& st = g.settings;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The names are copied because SDL_GetKeyName's result is only guaranteed until its next call.
    char labels[HOTBAR_BARS][HOTBAR_SLOTS][16];
    for (int bar = 0; bar < HOTBAR_BARS; ++bar)
        for (int slot = 0; slot < HOTBAR_SLOTS; ++slot) {
            const int32_t key = st.binds[hotbar_action(bar, slot)].key;
            hotbar_key_label(key, key ? SDL_GetKeyName(key) : nullptr, labels[bar][slot]);
        }
    // Limits a stored count outside the range, so at least one bar shows and the label and slot
    // arrays are never indexed past their end.
    const int bars = std::clamp(st.visible_skill_bars, 1, HOTBAR_BARS);
    const SkillBarGeometry geo = skill_bar_geometry(bars);
    HudLayout& layout = g.hud_layout;
    layout.adjust_for_resize(HudLayout::SKILL_BAR, geo.window_h, 1.0f);
    const SkillBarPlace place =
        skill_bar_default(display.x, display.y, clamp_chat_height(g.frame.chat_height, display.y));
    layout.begin_pos(HudLayout::SKILL_BAR, ImVec2(place.x, place.y), ImVec2(0.5f, 1));
    ImGui::SetNextWindowSize(ImVec2(SKILL_BAR_W, geo.window_h), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.82f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_Button, ui_style::COL_BG);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.1f, 0.14f, 0.28f, 0.95f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.16f, 0.22f, 0.4f, 1));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.2f, 0.24f, 0.38f, 0.5f));
    const bool shown = ImGui::Begin("##skillbar", nullptr, HudLayout::filter_flags(BAR_FLAGS));
    layout.track(HudLayout::SKILL_BAR);
    // Begin may return false when nothing would be visible; End and the style pops below must run
    // even then, or ImGui's stacks go out of balance.
    if (shown) {
        if (ui_font_body)
            ImGui::PushFont(ui_font_body);
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        for (int bar = bars - 1; bar >= 0; --bar) {
            const float y = origin.y + skill_bar_row_offset(bars, bar);
            for (int slot = 0; slot < HOTBAR_SLOTS; ++slot)
                draw_slot(g, bar, slot, origin.x + skill_bar_slot_offset(slot), y, labels[bar][slot]);
        }
        ImGui::PushStyleColor(ImGuiCol_Button, ui_style::COL_BTN);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui_style::COL_BTN_HOVER);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui_style::COL_BTN_ACTIVE);
        // Both buttons hang on the lowest 47 px of the content, so they stay beside bar 0 however
        // many bars show: 22 px for "+", a 3 px gap, 22 px for "-".
        ImGui::SetCursorScreenPos(ImVec2(origin.x + 286, origin.y + geo.inner_h - 47));
        // The button call stands first so that it is drawn even at the limit of 5 bars. The new
        // count shows from the next draw, as bars was read above.
        if (ImGui::Button("+", ImVec2(22, 22)) && st.visible_skill_bars <= 4) {
            ++st.visible_skill_bars;
            settings_save(st, g.hud.settings_path);
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Show more bars (F12)");
        ImGui::SetCursorScreenPos(ImVec2(origin.x + 286, origin.y + geo.inner_h - 22));
        if (ImGui::Button("-", ImVec2(22, 22)) && st.visible_skill_bars > 1) {
            --st.visible_skill_bars;
            settings_save(st, g.hud.settings_path);
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Hide bars (F12)");
        ImGui::PopStyleColor(3);
        if (ui_font_body)
            ImGui::PopFont();
    }
    ImGui::End();
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(5);
}

// =============================================================================================
// Emote previews, emote wheel, shortcuts and the achievements poll
// =============================================================================================

namespace {

EmotePreview s_emote_previews[256]; // rebuilt while the emote wheel is open

// Picks the current animation frame of each emote action and copies its drawable layers into the
// shared array. Index i stays action i, so the count includes actions that were skipped, up to
// 256.
void build_emote_previews(const EmotionSprite& sprite, uint32_t now, int* count_out)
{
    const size_t n = std::min<size_t>(sprite.action.actions.size(), 256);
    for (size_t i = 0; i < n; ++i) {
        const ActAction& act = sprite.action.actions[i];
        // Also keeps the modulo below from dividing by zero.
        if (act.frames.empty())
            continue;
        EmotePreview& p = s_emote_previews[i];
        p.layer_count = 0;
        // An action without a positive delay runs at 150 ms per frame. At tick 1000 that is step
        // 6, which in a 4-frame action shows frame 6 % 4 = 2.
        const float d = act.delay > 0 ? act.delay : 150.0f;
        const size_t frame =
            static_cast<size_t>(static_cast<uint64_t>(static_cast<double>(now) / d) % act.frames.size());
        for (const ActLayer& l : act.frames[frame].layers) {
            // A preview holds 8 layers; further ones are dropped. Layers with a bad sprite index
            // or no texture are skipped without using up a place.
            if (p.layer_count >= 8)
                break;
            if (l.sprite_index < 0 || static_cast<size_t>(l.sprite_index) >= sprite.frames.size())
                continue;
            const SpriteTex& tex = sprite.frames[static_cast<size_t>(l.sprite_index)];
            if (tex.texture == 0)
                continue;
            EmotePreview::Layer& out = p.layers[p.layer_count++];
            out.texture = tex.texture;
            out.tex_w = tex.width;
            out.tex_h = tex.height;
            out.x = static_cast<float>(l.x);
            out.y = static_cast<float>(l.y);
            out.scale_x = l.scale_x;
            out.scale_y = l.scale_y;
            out.mirror = l.mirror;
        }
    }
    *count_out = static_cast<int>(n);
}

} // namespace

void draw_emote_and_shortcuts(Game& g)
{
    KeshNet& net = *g.net;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    EmoteWheel& wheel = g.hud.emote_wheel;
    if (wheel.open && g.data.emotion_sprite.loaded) {
        int n = 0;
        build_emote_previews(g.data.emotion_sprite, g.frame.frame_ticks, &n);
        // The wheel keeps this pointer after the call, which works because the array is static.
        wheel.previews = s_emote_previews;
        wheel.preview_count = n;
    }
    wheel.draw(ui_font_header, ui_font_body, net, display.x, display.y);
    g.hud.shortcuts.draw(ui_font_header, ui_font_body, net, display.x, display.y, g.hud_layout);
    const uint32_t now = g.frame.frame_ticks;
    // Polls at most once a second, however often frames are drawn.
    if (now >= g.hud.achievements_next_poll_ms) {
        poll_achievements(g_achievements, net);
        g.hud.achievements_next_poll_ms = now + 1000;
    }
}
