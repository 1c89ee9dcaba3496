#include "app/hud/window_hosting.h"

#include "app/game.h"
#include "app/hud/chat_panel.h"
#include "app/hud/hud_status.h"
#include "app/hud/minimap.h"
#include "app/hud/settings_apply.h"
#include "app/play/hotbar.h"
#include "app/sounds.h"
#include "services/log.h"
#include "ui/item_detail.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <imgui.h>
#include <imgui_internal.h>

// =============================================================================================
// Rules
// =============================================================================================

float launcher_row_width(float display_w)
{
    constexpr float LEFT = 8.0f + 240.0f + 8.0f;  // the status panel and the gaps beside it
    constexpr float RIGHT = 8.0f + 216.0f + 8.0f; // the minimap and the gaps beside it
    // Centred: as wide as twice the room to the nearer of the two.
    return std::max(2.0f * (display_w * 0.5f - std::max(LEFT, RIGHT)), 0.0f);
}

LauncherSize launcher_rows(const float* widths, size_t count, float row_width, bool* new_row)
{
    constexpr float GAP = 2.0f;
    constexpr float HEIGHT = 20.0f;
    LauncherSize size;
    float row_end = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        new_row[i] = i > 0 && row_end + GAP + widths[i] > row_width;
        if (i == 0)
            row_end = widths[i];
        else if (new_row[i])
            row_end = widths[i];
        else
            row_end += GAP + widths[i];
        if (i == 0 || new_row[i])
            size.h += (i == 0 ? 0.0f : GAP) + HEIGHT;
        size.w = std::max(size.w, row_end);
    }
    return size;
}

OutsideDrop outside_drop_action(bool released, const char* type, const void* data, size_t size, bool window_hovered,
                                item_rules::InvPayload* out)
{
    if (!released || !type || window_hovered || std::strcmp(type, item_rules::INV_PAYLOAD_TYPE) != 0)
        return OutsideDrop::None;
    if (!item_rules::decode_payload(data, size, out))
        return OutsideDrop::None;
    return out->worn ? OutsideDrop::Unequip : OutsideDrop::DropDialog;
}

// =============================================================================================
// The hosted windows: one line each per table
// =============================================================================================

namespace {

using DrawFn = void (*)(Game& g, KeshNet& net, float w, float h);

// First group, drawn with the rest of the interface (hidden with it). The skill window holds
// skills back until the after-cast delay the server last reported ends (0 before the first).
// clang-format off
const DrawFn FIRST_GROUP[] = {
    [](Game& g, KeshNet& net, float w, float h) { g.windows.character.draw(ui_font_header, ui_font_body, net, w, h, g.hud_layout); },
    [](Game& g, KeshNet& net, float w, float h) { g.windows.skills.draw(ui_font_header, ui_font_body, net, w, h, g.hud_layout, net.skills_.delay_started_at + net.skills_.delay_ms, g.frame.frame_ticks); },
    [](Game& g, KeshNet&, float w, float h) { g.windows.database.draw(ui_font_header, ui_font_body, w, h, g.hud_layout, nullptr); },
    [](Game& g, KeshNet& net, float w, float h) { g.windows.achievements.draw(ui_font_header, ui_font_body, net, w, h, g.hud_layout); },
    [](Game& g, KeshNet& net, float w, float h) { g.windows.world_map.draw(ui_font_header, ui_font_body, net, w, h, g.hud_layout); },
};

// Second group, drawn after the status icons, also while the interface is hidden.
const DrawFn SECOND_GROUP[] = {
    [](Game& g, KeshNet& net, float w, float h) { if (g.windows.inventory.open) g.windows.inventory.draw(ui_font_header, ui_font_body, net, w, h, g.hud_layout, &g.settings); },
    [](Game& g, KeshNet& net, float w, float h) { g.windows.shop.draw(ui_font_header, ui_font_body, net, w, h, g.hud_layout, &g.settings, g.frame.frame_ticks); },
    [](Game& g, KeshNet& net, float w, float h) { g.windows.party.draw(ui_font_header, ui_font_body, net, w, h, g.hud_layout); g.windows.party.draw_invite_popup(net); },
    [](Game& g, KeshNet& net, float w, float h) { g.windows.friends.draw(ui_font_header, ui_font_body, net, w, h, g.hud_layout); },
    [](Game& g, KeshNet& net, float w, float h) { g.windows.guild.draw(ui_font_header, ui_font_body, net, w, h, g.hud_layout); },
    [](Game& g, KeshNet& net, float w, float h) { g.windows.cart.draw(ui_font_header, ui_font_body, net, w, h, g.hud_layout, &g.settings); },
    [](Game& g, KeshNet& net, float w, float h) { g.windows.storage.open = net.storage_.open; g.windows.storage.draw(ui_font_header, ui_font_body, net, w, h, g.hud_layout, &g.settings); },
    [](Game& g, KeshNet& net, float w, float h) { g.windows.quest.draw(ui_font_header, ui_font_body, net, w, h, g.hud_layout, &g.settings); },
};

void open_close_sound(bool was_open) { play_ui_sound(was_open ? "close.wav" : "open.wav", 0.5f); }

void log_toggle(const char* name, bool open) { log_write("[Window] %s %s\n", name, open ? "opened" : "closed"); }

// A window that only opens and closes: the sound of the change, the flip and its log line.
void toggle_plain(bool& open, const char* name)
{
    open_close_sound(open);
    open = !open;
    log_toggle(name, open);
}

// Windows whose launcher buttons make no sound (their key binds do).
void toggle_world_map(Game& g)
{
    WorldMapWindow& w = g.windows.world_map;
    w.open = !w.open;
    if (w.open)
        w.focus_current_world = 1;
    log_toggle("world map", w.open);
}

void toggle_chat_shortcuts(Game& g)
{
    ShortcutWindow& w = g.hud.shortcuts;
    if (!w.loaded)
        w.load();
    w.open = !w.open;
    log_toggle("chat shortcuts", w.open);
}

// The chat-room creation dialog, when the player is in no room: an open one closes and a
// closed one opens, what was typed kept across both. False when the player is in a room
// (nothing happens).
bool toggle_chat_room_create(Game& g)
{
    if (!g.net || g.net->chat_rooms_.current.in_room)
        return false;
    ChatRoom& room = g.hud.chat_room;
    if (room.create_open)
        room.create_open = false;
    else
        room.open_create(*g.net);
    log_toggle("chat room", room.create_open);
    return true;
}

// The launcher's buttons after the first, in their order.
struct LauncherRow {
    const char* label;
    const char* tooltip;
    void (*click)(Game& g);
};
const LauncherRow LAUNCHER_ROWS[] = {
    {"Skills##lb",  "Skills [Alt+S]",     [](Game& g) { toggle_window_bind(g, KA_SKILLS); }},
    {"Items##lb",   "Inventory [Alt+E]",  [](Game& g) { toggle_window_bind(g, KA_INVENTORY); }},
    {"Equip##lb",   "Equipment [Alt+Q]",  [](Game& g) { toggle_window_bind(g, KA_EQUIPMENT); }},
    {"DB##lb",      "Database",           [](Game& g) { g.windows.database.toggle(); }},
    {"Achv##lb",    "Achievements",       [](Game& g) { g.windows.achievements.open = !g.windows.achievements.open; }},
    {"World##lb",   "World Map [Alt+M]",  [](Game& g) { toggle_world_map(g); }},
    {"Cmd##lb",     "Shortcuts [Alt+L]",  [](Game& g) { toggle_chat_shortcuts(g); }},
    {"Party##lb",   "Party [Alt+P]",      [](Game& g) { toggle_window_bind(g, KA_PARTY); }},
    {"Friends##lb", "Friends [Alt+F]",    [](Game& g) { toggle_window_bind(g, KA_FRIENDS); }},
    {"Guild##lb",   "Guild [Alt+G]",      [](Game& g) { toggle_window_bind(g, KA_GUILD); }},
    {"Cart##lb",    "Cart [Alt+W]",       [](Game& g) { toggle_window_bind(g, KA_CART); }},
    {"Quest##lb",   "Quests [Alt+J]",     [](Game& g) { toggle_window_bind(g, KA_QUESTS); }},
    {"Chat##lb",    "Chat Room [Alt+C]",  [](Game& g) { toggle_chat_room_create(g); }},
    {"Emote##lb",   "Emote wheel [V]",    [](Game& g) { toggle_emote_wheel(g); }},
    {"Menu##lb",    "Game menu [ESC]",    [](Game& g) { toggle_game_menu(g); }},
};
// clang-format on

} // namespace

void close_session_windows(Game& g)
{
    GameWindows& w = g.windows;
    w.character.open = false;
    w.skills.open = false;
    w.database.close();
    w.inventory.open = false;
    w.inventory.drop_pending = false; // an index of this session's inventory
    w.cart.open = false;
    w.storage.open = false;
    w.achievements.open = false;
    w.world_map.open = 0;
    w.party.open = false;
    w.friends.open = false;
    w.friends.add_name[0] = 0;
    w.guild.open = false;
    w.quest.open = false;
    g.hud.emote_wheel.open = false;
    g.hud.shortcuts.open = false;
    g.hud.chat_room.create_open = false;
    g.hud.chat_room.password_prompt_open = false;
}

void toggle_game_menu(Game& g)
{
    EscMenu& m = g.hud.esc_menu;
    play_ui_sound(m.open ? "close.wav" : "open.wav", 0.4f);
    if (m.open) {
        m.open = false;
        m.close_request = true;
    } else {
        m.open = true;
        m.open_request = true;
    }
    log_toggle("game menu", m.open);
}

void toggle_emote_wheel(Game& g)
{
    EmoteWheel& w = g.hud.emote_wheel;
    w.open = !w.open;
    // It opens with no category out, whatever was out when it last closed.
    w.selected_category = -1;
    w.hovered_entry = -1;
    log_toggle("emote wheel", w.open);
}

// The window binds; a bind whose window is not hosted does nothing.
void toggle_window_bind(Game& g, int action)
{
    GameWindows& w = g.windows;
    switch (action) {
    case KA_CHARACTER_STATS:
        open_close_sound(w.character.open);
        w.character.toggle_to_(CharacterWindow::Primary);
        log_toggle("character", w.character.open);
        break;
    case KA_EQUIPMENT:
        open_close_sound(w.character.open);
        w.character.toggle_to_(CharacterWindow::Equipment);
        log_toggle("equipment", w.character.open);
        break;
    case KA_SKILLS:
        open_close_sound(w.skills.open);
        w.skills.open = !w.skills.open;
        if (w.skills.open && !w.skills.presets_loaded)
            w.skills.load_presets_();
        log_toggle("skills", w.skills.open);
        break;
    case KA_INVENTORY:
        toggle_plain(w.inventory.open, "inventory");
        break;
    case KA_CART:
        toggle_plain(w.cart.open, "cart");
        break;
    case KA_WORLD_MAP:
        open_close_sound(w.world_map.open);
        toggle_world_map(g);
        break;
    case KA_PARTY:
        toggle_plain(w.party.open, "party");
        break;
    case KA_FRIENDS:
        toggle_plain(w.friends.open, "friends");
        break;
    case KA_GUILD:
        toggle_plain(w.guild.open, "guild");
        break;
    case KA_QUESTS:
        toggle_plain(w.quest.open, "quest");
        break;
    case KA_CHAT_SHORTCUTS:
        open_close_sound(g.hud.shortcuts.open);
        toggle_chat_shortcuts(g);
        break;
    case KA_CHAT_ROOM: {
        const bool was_open = g.hud.chat_room.create_open;
        if (toggle_chat_room_create(g))
            open_close_sound(was_open);
        break;
    }
    default:
        break;
    }
}

void act_on_menu_result(Game& g, int result)
{
    switch (result) {
    case ESC_SETTINGS:
        open_settings_panel(g);
        break;
    case ESC_CHARACTER_SELECT:
        if (g.net && !g.frame.char_switch_pending) {
            g.net->send_restart_charselect();
            g.frame.char_switch_pending = 1;
            g.frame.char_switch_ticks = g.frame.frame_ticks;
            g.frame.status_text = "Returning to character select...";
        }
        break;
    case ESC_LOGOUT:
        g.frame.logout_pending = 1; // in the frame tail, once this frame's interface has drawn with the map
        break;
    case ESC_QUIT:
        log_write("Quit to Desktop: closing the client\n");
        g.frame.running = 0;
        break;
    default: // resume and none: the menu closed itself
        break;
    }
}

// =============================================================================================
// The launcher
// =============================================================================================

namespace {

const ImVec2 LAUNCHER_FRAME_PADDING(4, 0);

// On the row of the button before it, or first on a new row.
bool launcher_button(const char* label, const char* tooltip, bool new_row)
{
    if (!new_row)
        ImGui::SameLine(0, 2);
    const bool clicked = ImGui::Button(label, ImVec2(0, 20));
    if (ImGui::IsItemHovered())
        ui_style::set_tooltip(tooltip); // not in the buttons' light text
    return clicked;
}

} // namespace

void draw_launcher(Game& g)
{
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    HudLayout& layout = g.hud_layout;
    // Its rows are laid out before it begins, so that it has its size (and its place, centred)
    // in the frame the display changes.
    constexpr size_t BUTTONS = 1 + std::size(LAUNCHER_ROWS);
    float widths[BUTTONS];
    bool new_row[BUTTONS];
    {
        ImFont* font = ui_font_body ? ui_font_body : ImGui::GetFont();
        const auto width = [&](const char* label) {
            const char* end = ImGui::FindRenderedTextEnd(label);
            // As the button measures itself: its text, whole pixels, and the frame padding.
            const float text = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, label, end).x;
            return std::floor(text + 0.99999f) + 2.0f * LAUNCHER_FRAME_PADDING.x;
        };
        widths[0] = width("Stats##lb");
        for (size_t i = 0; i < std::size(LAUNCHER_ROWS); ++i)
            widths[i + 1] = width(LAUNCHER_ROWS[i].label);
    }
    const LauncherSize content = launcher_rows(widths, BUTTONS, std::max(launcher_row_width(display.x) - 12.0f, 0.0f),
                                               new_row); // less the padding
    layout.begin_pos(HudLayout::LAUNCHER, ImVec2(display.x * 0.5f, 8), ImVec2(0.5f, 0));
    ImGui::SetNextWindowContentSize(ImVec2(content.w, content.h));
    ImGui::SetNextWindowBgAlpha(0.78f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, LAUNCHER_FRAME_PADDING);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 2);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.1f, 0.14f, 0.3f, 0.95f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.18f, 0.28f, 0.55f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui_style::COL_BTN_ACTIVE);
    // The buttons are dark blue in either theme: their labels are the dark theme's light text.
    ImGui::PushStyleColor(ImGuiCol_Text, ui_style::dark::COL_TEXT);
    const bool shown =
        ImGui::Begin("##launcher", nullptr,
                     HudLayout::filter_flags(ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar |
                                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                             ImGuiWindowFlags_NoSavedSettings));
    layout.track(HudLayout::LAUNCHER);
    if (shown) {
        if (ui_font_body)
            ImGui::PushFont(ui_font_body);
        const bool stats = ImGui::Button("Stats##lb", ImVec2(0, 20));
        if (ImGui::IsItemHovered())
            ui_style::set_tooltip("Character [Alt+A]");
        if (stats)
            toggle_window_bind(g, KA_CHARACTER_STATS);
        for (size_t i = 0; i < std::size(LAUNCHER_ROWS); ++i)
            if (launcher_button(LAUNCHER_ROWS[i].label, LAUNCHER_ROWS[i].tooltip, new_row[i + 1]))
                LAUNCHER_ROWS[i].click(g);
        if (ui_font_body)
            ImGui::PopFont();
    }
    ImGui::End();
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(4);
}

// =============================================================================================
// The frame
// =============================================================================================

namespace {

bool in_game(const Game& g) { return g.net && g.net->state() == IN_GAME; }

void handle_outside_drop(Game& g)
{
    const ImGuiPayload* payload = ImGui::GetDragDropPayload();
    if (!payload || !g.net)
        return;
    item_rules::InvPayload p;
    const bool hovered = ImGui::GetCurrentContext()->HoveredWindow != nullptr;
    switch (outside_drop_action(ImGui::IsMouseReleased(0), payload->DataType, payload->Data,
                                static_cast<size_t>(payload->DataSize), hovered, &p)) {
    case OutsideDrop::Unequip:
        g.net->send_unequip_item(p.index);
        break;
    case OutsideDrop::DropDialog:
        g.windows.inventory.file_drop_request(p);
        break;
    case OutsideDrop::None:
        break;
    }
}

} // namespace

void draw_in_game_interface(Game& g)
{
    if (g.frame.app_state != RENDERING || !in_game(g) || g.frame.hide_ui)
        return;
    KeshNet& net = *g.net;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    draw_status_panel(g);
    draw_chat_panel(g);
    after_chat_panel(g);
    for (DrawFn draw : FIRST_GROUP)
        draw(g, net, display.x, display.y);
    draw_emote_and_shortcuts(g);
    draw_skill_bar(g);
    draw_launcher(g);
    draw_minimap(g);
}

void draw_in_game_late(Game& g)
{
    if (g.frame.app_state != RENDERING)
        return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (g.net) {
        draw_buff_strip(g);
        for (DrawFn draw : SECOND_GROUP) {
            // A window may end the session (a return to character select): the group ends.
            if (g.frame.app_state != RENDERING || !g.net)
                break;
            draw(g, *g.net, display.x, display.y);
        }
        if (g.frame.app_state == RENDERING && g.net)
            handle_outside_drop(g);
    }
    if (g.frame.app_state != RENDERING)
        return;
    ui_style::draw_item_detail();
    // The game menu hangs the login screen's title logo above itself, once it has loaded.
    g.hud.esc_menu.logo_texture = g.login_bg.logo_tex;
    g.hud.esc_menu.logo_aspect = g.login_bg.logo_aspect;
    act_on_menu_result(g, g.hud.esc_menu.draw(ui_font_header, ui_font_body, display.x, display.y));
    draw_death_overlay(g);
}
