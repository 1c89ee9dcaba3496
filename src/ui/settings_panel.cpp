/*
 * Draws the settings window with Dear ImGui and edits a private copy of AppSettings, so nothing
 * reaches the caller before Apply. open_with fills that copy, working; draw then runs once per
 * frame, and the widgets of the five tabs write straight into it. Apply copies working to the
 * caller's target and Cancel leaves target alone; both close the panel and report through a flag.
 * The Shortcuts tab marks the action that waits for a key in capture_slot, which opening, closing,
 * unbinding and resetting the binds clear again. Each frame also works out the window height of
 * the next one, using a height stored per tab.
 */
#include "ui/settings_panel.h"

#include "services/log.h"
#include "ui/ui_style.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// =============================================================================================
// Tables
// =============================================================================================

namespace {

// clang-format off
const char* const theme_names[] = {"VYN", "Classic"};
// The position of an entry in these arrays is the number stored in the setting, so reordering one
// would change what saved files mean. Here "Auto" is 2, shown only while hovered.
const char* const name_modes[] = {"Off", "On", "Auto"};
// "Auto" is 1 here, not 2 as in name_modes: bars show when not full at 1 and permanently at 2.
const char* const bar_modes[] = {"Never", "Auto", "Always"};
const char* const wm_names[] = {"Windowed", "Maximized", "Borderless Fullscreen"};
// Seven entries for res_index 0..6. The combos get their count as a literal at the call, so a new
// entry needs that number raised too.
const char* const res_names[] = {"800 x 600", "1024 x 768", "1280 x 720", "1366 x 768", "1600 x 900", "1920 x 1080", "2560 x 1440"};
const char* const shadow_names[] = {"Off", "Low (512)", "Medium (1024)", "High (2048)", "Ultra (4096)"};
const char* const aniso_names[] = {"Off (Trilinear)", "2x", "4x", "8x", "16x"};
const char* const water_names[] = {"Classic", "Modern"};
const char* const sky_names[] = {"Off", "Sky Only", "Full Reflections"};
const char* const cb_names[] = {"Off", "Protanopia (no red)", "Deuteranopia (no green)", "Tritanopia (no blue)"};
// In the order of GraphicsPreset, because the button's index goes to apply_graphics_preset as it
// is.
const char* const preset_names[] = {"Low", "Medium", "High", "Ultra"};

// The title is both the heading of the help marker and the key by which help() finds the entry.
struct Help { const char* title; const char* text; };
// Titles must equal the strings passed to help(), check(), slider_row() and cell_combo() character
// for character. They need not equal the visible label: the "SSAO" box asks for "Ambient
// Occlusion".
const Help HELP[] = {
    {"Cave Reverb", "Multi-tap echo on dungeon and indoor maps.\nSimulates stone wall reflections."},
    {"Lo-fi Audio", "Simulates 2000s-era CRT monitor speakers:\nband-pass filter, subtle bit-crush, and\nslight saturation for maximum retro feel."},
    {"Pitch Randomization", "Randomizes pitch +/- 8% on 3D sound effects.\nPrevents repetitive monster cries from\nsounding robotic."},
    {"Distance Muffling", "Low-pass filter on distant sounds.\nFar-away monster cries sound muffled,\nnot just quieter."},
    {"Rare Drop Sound", "Play a chime when a rare item drops\n(weapons, armor, cards, etc)."},
    {"Ambient Soundscapes", "Biome-specific background sounds:\nbirdsong in forests, desert wind,\nunderwater bubbles, lava rumble, etc."},
    {"Footstep Sounds", "Play footstep audio when your character\nwalks. Changes to a splash variant\nwhen walking through water."},
    {"UI Sound Effects", "Short audio feedback for UI actions:\nopen/close windows, equip/unequip items,\nlevel up, stat and skill allocation."},
    {"BGM Ducking", "Smoothly lowers background music volume\nwhen talking to NPCs so dialog feels\nmore focused."},
    {"Smooth Camera", "Adds acceleration and deceleration to camera rotation\nfor a smoother, more cinematic feel."},
    {"Camera Momentum", "Camera continues drifting after releasing the mouse,\ndecaying with friction. Requires Smooth Camera."},
    {"Smooth Zoom", "Smoothly interpolates zoom instead of snapping\nwhen scrolling the mouse wheel."},
    {"Idle Sway", "Adds a very subtle, slow camera wobble when idle\nfor a more cinematic feel. Purely cosmetic."},
    {"Sticky Targeting", "Magnetic cursor: enlarges the invisible hit area\naround entities so nearby clicks still register.\nMonsters take priority over NPCs, NPCs over items."},
    {"WASD Movement", "Use W/A/S/D keys to walk.\nDisable to free those keys for chat or hotbar binds."},
    {"Anisotropic Filtering", "Sharpens ground and model textures\nat oblique viewing angles.\nHigher = sharper but slightly more GPU cost."},
    {"Water Quality", "Modern: refraction, depth absorption,\ncaustics, shoreline foam, Gerstner waves."},
    {"Sky & Reflections", "Off: no procedural sky.\nSky Only: procedural skybox with sun, moon, stars.\nFull: skybox + planar water reflections."},
    {"Smooth Sprites", "Bilinear filtering on sprites.\nReduces pixelation but slightly softens edges."},
    {"God Rays", "Volumetric light shafts from the sun\nand moon during clear weather."},
    {"Weather Effects", "Rain, snow, sandstorm, and volcanic\nparticle effects."},
    {"Heat Haze", "Screen shimmer distortion on\ndesert and volcanic maps."},
    {"Underwater Effect", "Blue tint, wave distortion, and caustic\nlight patterns in underwater maps\n(iz_dun03, iz_dun04)."},
    {"Lightning Flash", "Screen flash during rainstorms."},
    {"Low-HP Red Pulse", "Pulsing red screen edge when\nHP drops below 30%."},
    {"Bloom", "Glow effect on warp portals and effects.\n0 = off, 0.7 = default."},
    {"Distance Blur", "Blurs distant terrain for depth-of-field.\n0 = off, 0.5 = default."},
    {"Chromatic Aberration", "Splits colors at screen edges\nfor a cinematic lens effect."},
    {"Film Grain", "Subtle animated noise overlay\nfor a filmic look."},
    {"Edge Outlines", "Dark outlines on geometry edges\nfor a stylized look."},
    {"Ambient Occlusion", "Darkens crevices and corners\nfor added depth. Moderate GPU cost."},
    {"Tilt-Shift", "Blurs top and bottom of screen\nfor a miniature / diorama look."},
    {"Motion Blur", "Per-pixel camera motion blur.\nSmears the image when rotating."},
    {"CRT Monitor", "Simulates a cathode-ray tube monitor\nwith scanlines, phosphor mask,\nand barrel distortion."},
    {"CRT Affects UI", "When enabled, the CRT filter applies\nto the entire screen including menus.\nWhen disabled, only the game world\nis affected."},
    {"Dungeon Darkness", "Light multiplier for dungeon maps.\n1.0 = normal, lower = darker.\nPlayer torch offsets this nearby."},
    {"Night Darkness", "Multiplier for night-time lighting.\nLower = darker nights, higher = brighter.\n1.0 = default."},
    {"Color Blind Correction", "Daltonization: shifts colors you can't\ndistinguish into ones you can.\nAffects everything including UI."},
    {"Character Auras", "Show glowing auras under high-level characters.\nGold: max-level transcendent/expanded classes.\nBlue: level 99+ characters eligible for rebirth."},
    {"Visible Skill Bar Rows", "Number of skill bar rows shown on-screen.\nF12 cycles this in-game."},
    {"Own Bars", "Auto: show when not at full HP/SP."},
    {"Auto Mode", "Auto: show name only when hovering\nover the entity."},
};
// clang-format on

void help(const char* title)
{
    // A linear search by text on each call; the list is short. A title that is not in the table
    // draws no marker and reports nothing.
    for (const Help& h : HELP)
        if (std::strcmp(h.title, title) == 0) {
            ui_style::help_icon(h.title, h.text);
            return;
        }
}

void tick_sound()
{
    // The sound hook is optional; while it is unset the click is simply silent.
    if (ui_style::ui_sound_fn)
        ui_style::ui_sound_fn("tick");
}

// A flag as a checkbox; with a help title, its marker after it.
void check(const char* label, uint8_t& flag, const char* help_title = nullptr)
{
    // ImGui edits a bool while the record holds a byte, so the value passes through a local. Any
    // non-zero byte shows as checked, and a click writes back exactly 0 or 1.
    bool v = flag != 0;
    if (ImGui::Checkbox(label, &v)) {
        flag = v ? 1 : 0;
        tick_sound();
    }
    if (help_title)
        help(help_title);
}

// Label line, then the slider 80 px short of the width and its reset button.
void slider_row(const char* label, const char* id, float& value, float lo, float hi, const char* fmt,
                const char* reset_id = nullptr, float reset = 0.0f, bool enabled = true, bool indented = false,
                const char* label_help = nullptr)
{
    // Indent and Unindent depend on the same flag and have to stay paired, or the rows that follow
    // would drift sideways.
    if (indented)
        ImGui::Indent();
    // Covers the label, the slider and the reset button, so a row whose feature is off cannot be
    // changed by its reset button either.
    ImGui::BeginDisabled(!enabled);
    ImGui::TextUnformatted(label);
    if (label_help)
        help(label_help);
    // A negative width is measured from the right edge: the slider ends 80 px before it, which
    // leaves room for the reset button or, in the sound tab, for the Mute box.
    ImGui::SetNextItemWidth(-80.0f);
    ImGui::SliderFloat(id, &value, lo, hi, fmt);
    // Without a reset_id there is no button and the reset value is unused.
    if (reset_id) {
        ImGui::SameLine();
        // Callers pass IDs such as "Reset##bloom": ImGui hides the part after ## but uses it to
        // tell the many equal-looking buttons apart.
        if (ImGui::SmallButton(reset_id))
            value = reset;
    }
    ImGui::EndDisabled();
    if (indented)
        ImGui::Unindent();
}

// A fraction edited in whole percent steps.
void percent_row(const char* label, const char* id, float& value, int lo, int hi, const char* reset_id, float reset,
                 bool enabled)
{
    ImGui::Indent();
    ImGui::BeginDisabled(!enabled);
    ImGui::TextUnformatted(label);
    ImGui::SetNextItemWidth(-80.0f);
    // Rounds to the nearest percent instead of cutting off, so a float just below its percent does
    // not show one too low. 0.354 shows as 35%, and the setting stays 0.354 until the slider
    // moves, since only an edit writes back.
    int percent = static_cast<int>(std::lround(value * 100.0f));
    if (ImGui::SliderInt(id, &percent, lo, hi, "%d%%"))
        value = static_cast<float>(percent) / 100.0f;
    ImGui::SameLine();
    // reset is a fraction like value, not a percent: 0.35 for 35%.
    if (ImGui::SmallButton(reset_id))
        value = reset;
    ImGui::EndDisabled();
    ImGui::Unindent();
}

// A combo with its label above it, 4 px short of the cell.
void cell_combo(const char* label, const char* id, int32_t& value, const char* const* items, int count,
                const char* label_help = nullptr)
{
    ImGui::TextUnformatted(label);
    if (label_help)
        help(label_help);
    // The negative width stops the combo 4 px before the cell's right edge, so combos in
    // neighbouring columns do not touch.
    ImGui::SetNextItemWidth(-4.0f);
    // items arrives as a bare pointer, so count must not exceed the array's length. The setting is
    // written only when the player picks an entry.
    int v = value;
    if (ImGui::Combo(id, &v, items, count))
        value = v;
}

// Opens a table of two stretching columns. After true the caller must call EndTable; after false
// it must add no cells and must not call EndTable. Cells fill row by row, so the order of the
// TableNextColumn calls is left, right, then the next row.
bool begin_table(const char* id)
{
    if (!ImGui::BeginTable(id, 2, ImGuiTableFlags_None))
        return false;
    // The column names are never seen, since no header row is drawn.
    ImGui::TableSetupColumn("a", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("b", ImGuiTableColumnFlags_WidthStretch);
    return true;
}

} // namespace

// =============================================================================================
// Rules
// =============================================================================================

int32_t fps_limit_corrected(int32_t value)
{
    // Brings a typed or loaded limit into the accepted set, 0 or 10..500: -5 becomes 0, 7 becomes
    // 10, 700 becomes 500 and 144 stays.
    if (value < 0)
        return 0;
    if (value > 500)
        return 500;
    // 0 has to pass unchanged because it means no cap; only 1..9 are lifted to the lowest real
    // limit.
    if (value >= 1 && value <= 9)
        return 10;
    return value;
}

// Keeps at most one hotbar section remembered as open. It is called for each header in turn with
// the state that header just reported, and returns the new open_bar, -1 for none.
int hotbar_section_after(int open_bar, int bar, bool header_open)
{
    if (header_open)
        return bar;
    // A closed header clears the memory only if it was the open one. With open_bar 1, a closed bar
    // 1 gives -1, while a closed bar 3 leaves 1.
    return open_bar == bar ? -1 : open_bar;
}

void SettingsPanel::open_with(const AppSettings& live)
{
    // Both copies start equal. The tabs change working alone, so opened keeps what live held at
    // this moment.
    working = live;
    opened = live;
    // A key wait or a message left from the last time the panel was open must not carry over into
    // this one.
    capture_slot = -1;
    message_seconds = 0.0f;
    open = true;
    // Taken up and cleared by the next draw, so the panel grabs the focus once and not on each
    // frame.
    focus_request = true;
}

void SettingsPanel::apply_(AppSettings& target, bool& applied)
{
    if (ui_style::ui_sound_fn)
        ui_style::ui_sound_fn("click");
    // Copies the whole record, including binds and hotbar slots, not just the fields that were
    // edited. Writing the settings file is not done here; applied tells the caller that target has
    // changed.
    target = working;
    applied = true;
    open = false;
    // A wait for a key must not outlive the window that shows it.
    capture_slot = -1;
}

void SettingsPanel::cancel_(bool& cancelled)
{
    if (ui_style::ui_sound_fn)
        ui_style::ui_sound_fn("cancel");
    // target is not touched. The edits stay behind in working until the next open_with overwrites
    // them.
    cancelled = true;
    open = false;
    capture_slot = -1;
}

void SettingsPanel::bind_left_click_(int action)
{
    // A click on the waiting row ends the wait, and a click on another row moves it there. With
    // capture_slot 5, clicking row 5 gives -1 and clicking row 8 gives 8.
    capture_slot = capture_slot == action ? -1 : action;
    if (capture_slot >= 0) {
        // A new wait: the answer to the last one is done with.
        message_seconds = 0.0f;
        // Remembered apart from capture_slot, so that a message shown after the wait has ended
        // still finds its row.
        message_row = capture_slot;
        log_write("[Settings] press a key for \"%s\"\n", key_action_label(capture_slot));
    }
}

void SettingsPanel::bind_right_click_(int action)
{
    // action is an index into working.binds, so anything outside 0..63 is refused before the
    // write.
    if (action < 0 || action >= KA_COUNT)
        return;
    // A default KeyBind has key 0, which means unbound. Like other edits it counts only after
    // Apply.
    working.binds[action] = KeyBind{};
    // Ends any wait, also one that belongs to another row.
    capture_slot = -1;
}

void SettingsPanel::reset_all_binds_()
{
    // Replaces all 64 binds, the hotbar ones included, but only in working: Cancel still brings
    // the old ones back.
    keybinds_set_defaults(working.binds);
    capture_slot = -1;
}

void SettingsPanel::tick_message_(float dt)
{
    // The time may end slightly below zero, which is harmless because the tests ask for more than
    // 0.
    if (message_seconds > 0.0f)
        message_seconds -= dt;
}

// =============================================================================================
// Window
// =============================================================================================

void SettingsPanel::draw(ImFont* title_font, ImFont* body_font, AppSettings& target, bool& applied, bool& cancelled,
                         float screen_w, float screen_h)
{
    // A closed panel returns before the flags are written, so applied and cancelled keep whatever
    // the caller put in them.
    if (!open)
        return;
    // Cleared on each open frame, so either flag is true only in the frame of its click.
    applied = false;
    cancelled = false;
    // The pivot of 0.5, 0.5 puts the window's centre, not its corner, at the middle of the screen;
    // setting it each frame keeps it there when the screen size or the window height changes.
    ImGui::SetNextWindowPos(ImVec2(0.5f * screen_w, 0.5f * screen_h), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The width is fixed at 740 and the height may reach 78% of the screen, 842.4 px of 1080. The
    // same 0.78 is used for max_h below, and the two must agree or the buttons would be cut off.
    ImGui::SetNextWindowSizeConstraints(ImVec2(740.0f, 0.0f), ImVec2(740.0f, 0.78f * screen_h));
    ImGui::SetNextWindowBgAlpha(0.95f);
    // The height its content takes this frame, worked out by the last one (the GUI's own
    // fitting would follow a new tab's height a frame late: Apply and Cancel would jump, or
    // be cut off for a frame).
    if (next_window_h_ > 0.0f)
        ImGui::SetNextWindowSize(ImVec2(740.0f, next_window_h_), ImGuiCond_Always);
    if (focus_request) {
        ImGui::SetNextWindowFocus();
        focus_request = false;
    }
    // ImGui draws the title bar inside Begin, so the title font is needed around that call only
    // and is taken off before any content.
    ui_style::push_title_font(title_font);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize;
    const bool shown = ImGui::Begin("Settings", nullptr, flags);
    ui_style::pop_title_font(title_font);
    if (!shown) {
        // ImGui requires End after each Begin, even one that returned false.
        ImGui::End();
        return;
    }
    if (body_font)
        ImGui::PushFont(body_font);
    const ImGuiStyle& st = ImGui::GetStyle();
    // Height kept free under the scrolling region for the separator, the spacing, the button row
    // and the padding. Adding anything below the region means enlarging this as well.
    const float footer =
        ImGui::GetFrameHeightWithSpacing() + 2.0f * st.ItemSpacing.y + st.FramePadding.y + st.WindowPadding.y;

    // Follows the wait while there is one and keeps the last row afterwards, which is where the
    // message is placed.
    if (capture_slot >= 0)
        message_row = capture_slot;
    // Stays -1 when the tab bar draws no selected tab. The helpers below accept that: tab_body_
    // then draws nothing.
    int tab = -1;
    int next_tab = -1; // the tab the next frame shows: a tab chosen now shows from then on
    const bool bar = ImGui::BeginTabBar("##settings_tabs");
    if (bar) {
        const char* names[] = {"Sound", "Display", "Shortcuts", "Graphics", "HUD"};
        // tab_request picks a tab from outside the bar; its resting value -1 equals no index, so
        // normally no tab is forced.
        for (int i = 0; i < 5; ++i)
            if (ImGui::BeginTabItem(names[i], nullptr, i == tab_request ? ImGuiTabItemFlags_SetSelected : 0)) {
                tab = i;
                // The tab item is closed at once because the content is drawn further down, in a
                // region of its own; only the index is needed here.
                ImGui::EndTabItem();
            }
        next_tab = tab;
        // A tab clicked in this frame is held in NextSelectedTabId and shows in the next one.
        // Knowing it now lets the next window height fit that tab. The IDs depend on the bar's ID
        // scope, so this has to run before EndTabBar.
        if (const ImGuiTabBar* tabs = ImGui::GetCurrentContext()->CurrentTabBar; tabs && tabs->NextSelectedTabId)
            for (int i = 0; i < 5; ++i)
                if (ImGui::GetID(names[i]) == tabs->NextSelectedTabId)
                    next_tab = i;
        ImGui::EndTabBar();
    }
    // A request holds for one frame; kept longer, it would undo each later click on another tab.
    tab_request = -1;
    shown_tab = tab;
    // What is left of the 78% after the part above the cursor and the footer. If the screen is
    // 1000 high, the cursor at 60 and the footer 60, that is 660. At least 1, so that a tiny
    // screen gives no zero or negative height, which ImGui would read differently.
    const float max_h = std::max(1.0f, 0.78f * screen_h - ImGui::GetCursorPosY() - footer);
    // The content region follows its content's height (of the last frame) up to max_h,
    // and scrolls above that. Each tab has a region of its own, so that it keeps its own
    // scroll position and height while another tab shows. A tab shown for the first time is
    // laid out once unseen first, so that its region has its height from its first frame on
    // (Apply and Cancel stay where they are).
    const float region_h = std::min(std::max(tab_height_(tab), 1.0f), max_h);
    // The region's name is the same for all tabs; the pushed index is what makes it a separate
    // window for each.
    ImGui::PushID(tab);
    ImGui::BeginChild("##tabs_scroll", ImVec2(0.0f, region_h));
    tab_body_(tab);
    // The cursor position counts scrolled-away content too, so this is the full height wherever
    // the tab is scrolled. The spacing after the last item is swapped for the bottom padding.
    // measure_tab_ uses the same formula, and the two must stay alike or a tab would change height
    // after its first frame.
    const float used = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
    ImGui::PopID();
    // Has to come after EndChild, because the height is stored in the panel's window, not in the
    // region's.
    set_tab_height_(tab, used);
    // For an unchanged tab this is the height just stored, so a section opened now is already
    // counted. For a newly chosen tab that was never drawn, the call measures it here.
    const float next_region_h = std::min(std::max(tab_height_(next_tab), 1.0f), max_h);

    ImGui::Separator();
    ImGui::Spacing();
    // Half of what remains after the gap between the two buttons: 724 px with a gap of 8 gives 358
    // each.
    const float w = (ImGui::GetContentRegionAvail().x - st.ItemSpacing.x) * 0.5f;
    // A click closes the panel but the rest of this frame is still drawn, so the font and window
    // calls stay balanced.
    if (ImGui::Button("Apply", ImVec2(w, 0.0f)))
        apply_(target, applied);
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(w, 0.0f)))
        cancel_(cancelled);
    ImGui::Spacing();
    if (body_font)
        ImGui::PopFont();
    // This frame's content as the GUI's fitting measures it, with the next frame's region.
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The lowest point reached by any content, in screen coordinates; the window position is
    // subtracted below.
    const float content_bottom = std::max(window->DC.CursorMaxPos.y, window->DC.IdealMaxPos.y);
    // Takes the current region's height out of the total and puts the next one's in. Content
    // ending 592 px below the window's top, with padding 8, a region of 400 and a next one of 300,
    // gives 592 + 8 - 400 + 300 = 500.
    next_window_h_ = content_bottom - window->Pos.y + window->WindowPadding.y - region_h + next_region_h;
    ImGui::End();
}

// The height a tab's region had when it was last drawn; a tab never drawn is laid out unseen
// now. In the panel's window.
float SettingsPanel::tab_height_(int tab)
{
    ImGui::PushID(tab);
    // The key comes from the tab index and this text in the panel's ID scope. set_tab_height_ must
    // build the same key in the same window, or the stored heights would never be found.
    const ImGuiID key = ImGui::GetID("##tabs_scroll_height");
    // -1 stands for never stored, since a real height is not negative.
    float h = ImGui::GetStateStorage()->GetFloat(key, -1.0f);
    if (h < 0.0f) {
        h = measure_tab_(tab);
        // Stored at once, so the unseen layout runs one time for a tab and not on each frame.
        ImGui::GetStateStorage()->SetFloat(key, h);
    }
    ImGui::PopID();
    return h;
}

void SettingsPanel::set_tab_height_(int tab, float h)
{
    ImGui::PushID(tab);
    ImGui::GetStateStorage()->SetFloat(ImGui::GetID("##tabs_scroll_height"), h);
    ImGui::PopID();
}

void SettingsPanel::tab_body_(int tab)
{
    // The cases follow the order of the tab names in draw; a new or moved tab has to change in
    // both places.
    switch (tab) {
    case 0:
        sound_tab_();
        break;
    case 1:
        display_tab_();
        break;
    case 2:
        shortcuts_tab_();
        break;
    case 3:
        graphics_tab_();
        break;
    case 4:
        hud_tab_();
        break;
    default:
        break;
    }
}

// The height the tab's region needs: its content laid out in a region of the same width, one
// pixel high, unseen and deaf to the pointer, at the place the region is about to take.
float SettingsPanel::measure_tab_(int tab)
{
    // The measuring region moves the layout cursor; putting it back at the end makes the real
    // items land as if nothing had been laid out.
    const ImVec2 at = ImGui::GetCursorPos();
    // Tells shortcuts_tab_ to leave out the message, which is a window of its own and would show
    // in spite of the faint alpha, and not to count its time down twice in a frame.
    measuring_ = true;
    // So faint that nothing of it reaches the screen; at an alpha of 0 the GUI would skip its
    // items, and lay nothing out.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.001f);
    ImGui::PushID(tab);
    // A name different from the real region's keeps that region's scroll position untouched.
    // Without NoScrollbar, content taller than one pixel would bring up a scrollbar, narrow the
    // width and give a wrong height.
    ImGui::BeginChild("##tabs_measure", ImVec2(0.0f, 1.0f), false,
                      ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings);
    tab_body_(tab);
    const float used = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopStyleVar();
    measuring_ = false;
    ImGui::SetCursorPos(at);
    return used;
}

void SettingsPanel::sound_tab_()
{
    AppSettings& s = working;
    ui_style::section_header("Volume");
    // Muting greys the slider but keeps its value, so unmuting returns to the old volume.
    slider_row("BGM Volume", "##bgm_vol", s.bgm_volume, 0.0f, 1.0f, "%.3f", nullptr, 0.0f, !s.bgm_muted);
    // Puts the Mute box in the 80 px the slider leaves free, which is why this row has no reset
    // button.
    ImGui::SameLine();
    check("Mute##bgm", s.bgm_muted);
    slider_row("Effect Volume", "##sfx_vol", s.sfx_volume, 0.0f, 1.0f, "%.3f", nullptr, 0.0f, !s.sfx_muted);
    ImGui::SameLine();
    check("Mute##sfx", s.sfx_muted);
    ui_style::section_header("Effects");
    check("Cave Reverb", s.reverb_enabled, "Cave Reverb");
    // Strength rows like this one stay visible when their feature is off and are only disabled, so
    // the layout does not jump when the box is clicked.
    slider_row("Reverb Strength", "##reverb_str", s.reverb_strength, 0.1f, 2.0f, "%.1fx", "Reset##reverb", 1.0f,
               s.reverb_enabled, true);
    check("Lo-fi Audio (CRT)", s.lofi_audio, "Lo-fi Audio");
    check("Pitch Randomization", s.sfx_pitch_rand, "Pitch Randomization");
    check("Distance Muffling", s.sfx_distance_lpf, "Distance Muffling");
    check("Rare Drop Sound", s.rare_drop_sound, "Rare Drop Sound");
    check("Ambient Soundscapes", s.ambient_sounds, "Ambient Soundscapes");
    check("Footstep Sounds", s.footstep_sounds, "Footstep Sounds");
    // The limits are percents while the setting is a fraction: 10..100 is stored as 0.1..1.0.
    percent_row("Footstep Volume", "##step_vol", s.footstep_volume, 10, 100, "Reset##step", 0.5f, s.footstep_sounds);
    check("UI Sound Effects", s.ui_sounds, "UI Sound Effects");
    ui_style::section_header("BGM Ducking");
    check("Duck BGM During NPC Dialog", s.bgm_duck_npc, "BGM Ducking");
    percent_row("Ducked Volume", "##duck_level", s.bgm_duck_level, 10, 80, "Reset##duck", 0.35f, s.bgm_duck_npc);
    ImGui::Spacing();
}

void SettingsPanel::display_tab_()
{
    AppSettings& s = working;
    ui_style::section_header("Window & Resolution");
    if (begin_table("##disp_win")) {
        ImGui::TableNextColumn();
        cell_combo("Window Mode", "##window_mode", s.window_mode, wm_names, 3);
        ImGui::TableNextColumn();
        check("VSync", s.vsync);
        ImGui::EndTable();
    }
    // A chosen size can be edited only in windowed mode, which is 0.
    ImGui::BeginDisabled(s.window_mode != 0);
    ImGui::SetNextItemWidth(240.0f);
    int res = s.res_index;
    if (ImGui::Combo("Resolution", &res, res_names, 7))
        s.res_index = res;
    ImGui::EndDisabled();

    ui_style::section_header("Rendering");
    slider_row("Gamma", "##gamma", s.gamma, 0.5f, 2.5f, "%.2f", "Reset##gamma", 1.0f);
    // The limit and its quick buttons are locked while VSync is on; the number itself is kept for
    // when it is switched off.
    ImGui::BeginDisabled(s.vsync != 0);
    ImGui::SetNextItemWidth(80.0f);
    int fps = s.fps_limit;
    // Step sizes of 0 remove the plus and minus buttons of the field, leaving room for the quick
    // choices beside it.
    if (ImGui::InputInt("FPS Limit", &fps, 0, 0))
        s.fps_limit = fps;
    const struct {
        const char* label;
        int value;
    } FPS_BUTTONS[] = {{"Off##fps", 0}, {"60##fps", 60}, {"144##fps", 144}, {"240##fps", 240}};
    for (const auto& b : FPS_BUTTONS) {
        ImGui::SameLine();
        if (ImGui::SmallButton(b.label))
            s.fps_limit = b.value;
    }
    ImGui::EndDisabled();
    // Runs after both the field and the buttons, and on each frame the tab is laid out, so an
    // out-of-range value is corrected even when nobody edits it.
    s.fps_limit = fps_limit_corrected(s.fps_limit);
    if (s.vsync) {
        ImGui::SameLine();
        ImGui::TextDisabled("(VSync active)");
    }

    ui_style::section_header("Camera & Input");
    slider_row("Camera Speed", "##camera_speed", s.camera_speed, 0.001f, 0.04f, "%.3f", "Reset##camera_speed", 0.012f);
    if (begin_table("##disp_input")) {
        ImGui::TableNextColumn();
        check("Invert X Axis", s.camera_invert_x);
        ImGui::TableNextColumn();
        check("Invert Y Axis", s.camera_invert_y);
        ImGui::TableNextColumn();
        check("Smooth Camera", s.camera_smoothing, "Smooth Camera");
        ImGui::TableNextColumn();
        check("Camera Momentum", s.camera_momentum, "Camera Momentum");
        ImGui::TableNextColumn();
        check("Smooth Zoom", s.camera_smooth_zoom, "Smooth Zoom");
        ImGui::TableNextColumn();
        check("Idle Sway", s.camera_idle_sway, "Idle Sway");
        ImGui::TableNextColumn();
        check("Sticky Targeting", s.sticky_targeting, "Sticky Targeting");
        ImGui::TableNextColumn();
        check("WASD Movement", s.wasd_movement, "WASD Movement");
        ImGui::EndTable();
    }
    slider_row("Idle Sway Strength", "##idle_sway_str", s.camera_idle_sway_strength, 0.1f, 1.0f, "%.1f",
               "Reset##idle_sway", 0.5f, s.camera_idle_sway);
    ImGui::Spacing();
}

void SettingsPanel::bind_row_(int i)
{
    ImGui::PushID(i);
    ImGui::AlignTextToFramePadding();
    ImGui::Text("%-20s", key_action_label(i));
    // A fixed column at 240 px lines up the key buttons whatever the length of the label.
    // draw_message_ relies on this and on the button width of 200.
    ImGui::SameLine(240.0f);
    char key_text[64];
    // Fills key_text with readable text, cut to its 64 bytes; the 80 bytes of button leave room
    // for the ## suffix.
    format_keybind(working.binds[i], key_text, sizeof key_text);
    char button[80];
    if (capture_slot == i)
        std::snprintf(button, sizeof button, ">> Press a key... <<##%d", i);
    else
        std::snprintf(button, sizeof button, "%s##%d", key_text, i);
    // Read once before the button, because a click changes capture_slot between the colour's push
    // and its pop. Testing capture_slot again at the pop would leave the style stack unbalanced.
    const bool capturing = capture_slot == i;
    if (capturing)
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.6f, 0.3f, 0.1f, 1.0f));
    if (ImGui::Button(button, ImVec2(200.0f, 0.0f)))
        bind_left_click_(i);
    // GetItemRect refers to the last item drawn, so this has to stay directly behind the button. A
    // left click has already set message_row, so its row is caught in the same frame.
    if (i == message_row) {
        message_row_drawn_ = true;
        message_row_min_ = ImGui::GetItemRectMin();
        message_row_max_ = ImGui::GetItemRectMax();
    }
    // The button itself answers only to the left mouse button, so the right click is asked for
    // separately.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right))
        bind_right_click_(i);
    if (capturing)
        ImGui::PopStyleColor();
    ImGui::PopID();
}

// The message in a box of its own above the panel, right of the row's key button, its top at
// the row's, wrapped to the panel's edge and kept inside the visible part of the tab (when the
// row is not drawn, at its top).
void SettingsPanel::draw_message_(const ImVec2& visible_min, const ImVec2& visible_max)
{
    const ImGuiStyle& st = ImGui::GetStyle();
    // When the row was not drawn, 440 stands in for its right edge: the button column at 240 plus
    // the button's width of 200.
    const float x = (message_row_drawn_ ? message_row_max_.x : visible_min.x + 440.0f) + st.ItemSpacing.x;
    // The text may run to the region's right edge less the padding on both sides, but gets at
    // least 80 px: an edge at 1000, x at 600 and padding 8 leave 384.
    const float wrap = std::max(visible_max.x - x - 2.0f * st.WindowPadding.x, 80.0f);
    // Measured with the same wrap width as the text is drawn with below; otherwise the box would
    // not fit its lines.
    const ImVec2 text = ImGui::CalcTextSize(message, nullptr, false, wrap);
    const ImVec2 size(text.x + 2.0f * st.WindowPadding.x, text.y + 2.0f * st.WindowPadding.y);
    // Keeps the box inside the region, with the top winning if it is too tall. In a region from
    // 100 to 500, a box 60 high for a row at 480 moves up to 440, and for a row scrolled to 60 it
    // stays at 100.
    const float y = std::max(visible_min.y,
                             std::min(message_row_drawn_ ? message_row_min_.y : visible_min.y, visible_max.y - size.y));
    // Its size given, so that it shows in the frame it appears; over the panel, taking no
    // input, so that the rows under it stay where they are and can still be clicked around it.
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    ImGui::Begin("##bind_message", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    // Repeated each frame, since a click on the panel raises the panel and would otherwise hide
    // the box behind it.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // The wrap position is counted from the window's left edge, so the cursor's offset is added to
    // the width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::PushStyleColor(ImGuiCol_Text, ui_style::themed(ImVec4(1.0f, 0.3f, 0.3f, 1.0f)));
    ImGui::TextUnformatted(message);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::End();
}

void SettingsPanel::shortcuts_tab_()
{
    // Set again by bind_row_ if the row is drawn. A row inside a closed hotbar section leaves it
    // false, and the message then goes to the top of the tab.
    message_row_drawn_ = false;
    ImGui::Spacing();
    ImGui::TextDisabled("Click a key to rebind. Press Esc to cancel. Right-click to unbind.");
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextUnformatted("General");
    ImGui::Spacing();
    // Every named action has a row, so that each saved bind can also be changed here.
    for (int i = 0; i < KA_HOTBAR_FIRST; ++i)
        bind_row_(i);
    for (int b = 0; b < HOTBAR_BARS; ++b) {
        ImGui::Spacing();
        ImGui::Separator();
        // The offset keeps the section scopes 100..104 apart from the row scopes, which use the
        // action index 0..63.
        ImGui::PushID(b + 100);
        char header[32];
        std::snprintf(header, sizeof header, "Hotbar %d Keys", b + 1);
        // open_bar decides the state on each frame, not ImGui's own memory. With bar 1 open, a
        // click on bar 3 reports 3 as open and both show for this frame; in the next one bar 1 is
        // forced shut.
        ImGui::SetNextItemOpen(b == open_bar, ImGuiCond_Always);
        const bool expanded = ImGui::CollapsingHeader(header);
        open_bar = hotbar_section_after(open_bar, b, expanded);
        if (expanded)
            for (int slot = 0; slot < HOTBAR_SLOTS; ++slot)
                bind_row_(hotbar_action(b, slot));
        ImGui::PopID();
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    if (ImGui::Button("Reset All to Defaults"))
        reset_all_binds_();
    ImGui::Spacing();
    // Comes after the rows, because the message needs the button position that bind_row_ has just
    // recorded.
    if (message_seconds > 0.0f && !measuring_) {
        const ImVec2 min = ImGui::GetWindowPos(); // the tab's scrolling region
        const ImVec2 size = ImGui::GetWindowSize();
        draw_message_(min, ImVec2(min.x + size.x, min.y + size.y));
        // The countdown runs only while this tab is drawn, so switching to another tab pauses the
        // message instead of using it up.
        tick_message_(ImGui::GetIO().DeltaTime);
    }
}

void SettingsPanel::graphics_tab_()
{
    AppSettings& s = working;
    ui_style::section_header("Preset");
    // The first button takes a quarter of the row; each later one shares what is left after
    // SameLine among those still to come. For 700 px and a gap of 8 the widths are 171, about
    // 169.7, 167.7 and 163.7, so the row never overflows.
    for (int i = 0; i < 4; ++i) {
        float w = 0.0f;
        if (i == 0) {
            w = 0.25f * ImGui::GetContentRegionAvail().x - 4.0f;
        } else {
            ImGui::SameLine();
            w = ImGui::GetContentRegionAvail().x / static_cast<float>(4 - i) - 4.0f;
        }
        // Writes the preset's fields into working, so the widgets drawn below show the new values
        // in this same frame.
        if (ImGui::Button(preset_names[i], ImVec2(w, 0.0f)))
            apply_graphics_preset(s, i);
    }
    ui_style::section_header("Quality");
    if (begin_table("##gfx_quality")) {
        ImGui::TableNextColumn();
        cell_combo("Shadow Quality", "##shadow_quality", s.shadow_quality, shadow_names, 5);
        ImGui::TableNextColumn();
        cell_combo("Anisotropic Filtering", "##aniso_filtering", s.aniso_filtering, aniso_names, 5,
                   "Anisotropic Filtering");
        ImGui::TableNextColumn();
        cell_combo("Water Quality", "##water_quality", s.water_quality, water_names, 2, "Water Quality");
        ImGui::TableNextColumn();
        cell_combo("Sky & Reflections", "##sky_reflection", s.sky_reflection, sky_names, 3, "Sky & Reflections");
        ImGui::TableNextColumn();
        check("FXAA (Anti-aliasing)", s.fxaa);
        ImGui::TableNextColumn();
        check("Smooth Sprites", s.smooth_sprites, "Smooth Sprites");
        ImGui::EndTable();
    }
    ui_style::section_header("Atmosphere");
    if (begin_table("##gfx_atmos")) {
        struct Box {
            const char* label;
            uint8_t* flag;
            const char* help;
        };
        // The rows hold pointers into working and are rebuilt on each call. A null help, as for
        // Vignette, means no marker.
        const Box boxes[] = {{"God Rays", &s.godrays, "God Rays"},
                             {"Weather Effects", &s.weather_effects, "Weather Effects"},
                             {"Heat Haze", &s.heat_haze, "Heat Haze"},
                             {"Underwater Effect", &s.underwater_fx, "Underwater Effect"},
                             {"Lightning Flash", &s.lightning_flash, "Lightning Flash"},
                             {"Low-HP Red Pulse", &s.low_hp_pulse, "Low-HP Red Pulse"},
                             {"Vignette", &s.vignette, nullptr},
                             {"Bloom", &s.bloom_enabled, "Bloom"}};
        for (const Box& b : boxes) {
            ImGui::TableNextColumn();
            check(b.label, *b.flag, b.help);
        }
        ImGui::EndTable();
    }
    slider_row("Bloom Intensity", "##bloom_int", s.bloom_intensity, 0.0f, 1.5f, "%.2f", "Reset##bloom", 0.7f,
               s.bloom_enabled);
    // enabled and indented are spelled out only because the help title comes after them in the
    // parameter list.
    slider_row("Distance Blur", "##dof_str", s.dof_strength, 0.0f, 1.0f, "%.2f", "Reset##dof", 0.5f, true, false,
               "Distance Blur");
    slider_row("Fog Density", "##fog_mul", s.fog_multiplier, 0.0f, 3.0f, "%.2fx", "Reset##fog", 1.0f);
    slider_row("Vignette Strength", "##vignette_str", s.vignette_strength, 0.0f, 1.0f, "%.2f", "Reset##vignette", 0.45f,
               s.vignette);
    ui_style::section_header("Color Grading");
    slider_row("Contrast", "##contrast", s.color_contrast, 0.5f, 2.0f, "%.2f", "Reset##contrast", 1.0f);
    slider_row("Saturation", "##saturation", s.color_saturation, 0.0f, 2.0f, "%.2f", "Reset##saturation", 1.0f);
    slider_row("Color Temperature", "##temperature", s.color_temperature, -1.0f, 1.0f, "%.2f", "Reset##temperature",
               0.0f);
    ui_style::section_header("Post-Processing");
    if (begin_table("##pp_checks")) {
        struct Box {
            const char* label;
            uint8_t* flag;
            const char* help;
            bool enabled;
        };
        // CRT Affects UI is the one box that depends on another. Its state is read here, before
        // the CRT box is drawn, so a click on that box frees it in the next frame.
        const Box boxes[] = {{"Chromatic Aberration", &s.chromatic_aberration, "Chromatic Aberration", true},
                             {"Film Grain", &s.film_grain, "Film Grain", true},
                             {"Edge Outlines", &s.edge_outline, "Edge Outlines", true},
                             {"SSAO", &s.ssao_enabled, "Ambient Occlusion", true},
                             {"Tilt-Shift", &s.tilt_shift, "Tilt-Shift", true},
                             {"Motion Blur", &s.motion_blur_enabled, "Motion Blur", true},
                             {"CRT Monitor", &s.crt_enabled, "CRT Monitor", true},
                             {"CRT Affects UI", &s.crt_affect_ui, "CRT Affects UI", s.crt_enabled != 0}};
        for (const Box& b : boxes) {
            ImGui::TableNextColumn();
            ImGui::BeginDisabled(!b.enabled);
            check(b.label, *b.flag, b.help);
            ImGui::EndDisabled();
        }
        ImGui::EndTable();
    }
    slider_row("Chromatic Strength", "##chromatic_str", s.chromatic_strength, 0.001f, 0.02f, "%.3f", "Reset##chromatic",
               0.005f, s.chromatic_aberration);
    slider_row("Film Grain Strength", "##grain_str", s.film_grain_strength, 0.01f, 0.5f, "%.2f", "Reset##grain", 0.15f,
               s.film_grain);
    slider_row("Outline Strength", "##outline_str", s.edge_outline_strength, 0.1f, 1.0f, "%.2f", "Reset##outline", 0.5f,
               s.edge_outline);
    slider_row("SSAO Strength", "##ssao_str", s.ssao_strength, 0.1f, 1.0f, "%.2f", "Reset##ssao", 0.5f, s.ssao_enabled);
    slider_row("Tilt-Shift Focus", "##tilt_focus", s.tilt_shift_focus, 0.2f, 0.8f, "%.2f", "Reset##tilt_focus", 0.5f,
               s.tilt_shift);
    slider_row("Tilt-Shift Blur", "##tilt_str", s.tilt_shift_strength, 0.1f, 1.0f, "%.2f", "Reset##tilt_str", 0.5f,
               s.tilt_shift);
    slider_row("Motion Blur Strength", "##mblur_str", s.motion_blur_strength, 0.1f, 1.0f, "%.2f", "Reset##mblur", 0.5f,
               s.motion_blur_enabled);
    // Read after the checkboxes, so the five CRT sliders follow a click in the same frame.
    const bool crt = s.crt_enabled != 0;
    slider_row("Screen Curvature", "##crt_curv", s.crt_curvature, 0.0f, 1.0f, "%.2f", "Reset##crt_curv", 0.4f, crt);
    slider_row("Scanline Intensity", "##crt_scan", s.crt_scanline, 0.0f, 1.0f, "%.2f", "Reset##crt_scan", 0.5f, crt);
    slider_row("Phosphor Mask", "##crt_mask", s.crt_mask, 0.0f, 1.0f, "%.2f", "Reset##crt_mask", 0.3f, crt);
    slider_row("Color Bleed", "##crt_bleed", s.crt_bleed, 0.0f, 1.0f, "%.2f", "Reset##crt_bleed", 0.3f, crt);
    slider_row("Phosphor Glow", "##crt_glow", s.crt_glow, 0.0f, 1.0f, "%.2f", "Reset##crt_glow", 0.2f, crt);
    ui_style::section_header("Lighting & Accessibility");
    slider_row("Dungeon Darkness", "##dungeon_dark", s.dungeon_darkness, 0.1f, 1.0f, "%.2f", "Reset##dun_dark", 0.5f,
               true, false, "Dungeon Darkness");
    slider_row("Night Darkness", "##night_dark", s.night_darkness, 0.3f, 2.0f, "%.2f", "Reset##night_dark", 1.0f, true,
               false, "Night Darkness");
    ImGui::TextUnformatted("Color Blind Mode");
    help("Color Blind Correction");
    ImGui::SetNextItemWidth(-4.0f);
    int cb = s.colorblind_mode;
    if (ImGui::Combo("##colorblind_mode", &cb, cb_names, 4))
        s.colorblind_mode = cb;
    // Left out entirely, not greyed, while the mode is 0; the tab's measured height then shrinks
    // and grows with it.
    if (s.colorblind_mode >= 1)
        slider_row("Correction Strength", "##cb_str", s.colorblind_strength, 0.1f, 1.0f, "%.2f", "Reset##cb", 1.0f,
                   true, true);
    ImGui::Spacing();
}

void SettingsPanel::hud_tab_()
{
    AppSettings& s = working;
    ui_style::section_header("Theme");
    ImGui::TextUnformatted("UI Theme");
    ImGui::SetNextItemWidth(160.0f);
    int theme = s.ui_theme;
    if (ImGui::Combo("##ui_theme", &theme, theme_names, 2))
        s.ui_theme = theme;
    ui_style::section_header("Overlays");
    if (begin_table("##hud_overlays")) {
        ImGui::TableNextColumn();
        check("Show FPS Counter", s.show_fps);
        ImGui::TableNextColumn();
        check("Show Ping", s.show_ping);
        ImGui::TableNextColumn();
        check("Show Map Titles", s.show_map_titles);
        ImGui::EndTable();
    }
    ui_style::section_header("Name Labels");
    if (begin_table("##hud_names")) {
        struct Row {
            const char* label;
            const char* id;
            int32_t* value;
        };
        // Pointers into working, so the one loop below edits six different settings.
        const Row rows[] = {{"Own Name", "##show_pc_name", &s.show_pc_name},
                            {"Player Names", "##show_player_names", &s.show_player_names},
                            {"NPC Names", "##show_npc_names", &s.show_npc_names},
                            {"Monster Names", "##show_mob_names", &s.show_mob_names},
                            {"Item Labels", "##show_item_labels", &s.show_item_labels},
                            {"Pet / Homun / Merc", "##show_pet_names", &s.show_pet_names}};
        for (const Row& r : rows) {
            ImGui::TableNextColumn();
            cell_combo(r.label, r.id, *r.value, name_modes, 3);
        }
        // No new column is started, so the marker lands in the cell of the last combo; it explains
        // the Auto choice of all six.
        help("Auto Mode");
        ImGui::EndTable();
    }
    ui_style::section_header("HP / SP Bars");
    if (begin_table("##hud_bars")) {
        ImGui::TableNextColumn();
        cell_combo("Own Bars", "##bars_self", s.bars_self, bar_modes, 3, "Own Bars");
        ImGui::TableNextColumn();
        cell_combo("Player Bars", "##bars_players", s.bars_players, bar_modes, 3);
        ImGui::TableNextColumn();
        cell_combo("Monster Bars", "##bars_mobs", s.bars_mobs, bar_modes, 3);
        ImGui::EndTable();
    }
    check("Character Auras", s.show_auras, "Character Auras");
    ui_style::section_header("Skill Bars");
    ImGui::TextUnformatted("Visible Rows");
    help("Visible Skill Bar Rows");
    ImGui::SetNextItemWidth(120.0f);
    int rows = s.visible_skill_bars;
    // The range 1..5 matches the number of hotbars, HOTBAR_BARS.
    if (ImGui::SliderInt("##visible_rows", &rows, 1, 5, "%d"))
        s.visible_skill_bars = rows;
    ImGui::Spacing();
}
