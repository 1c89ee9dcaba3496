/*
 * Keeps ten editable chat texts and runs one from its Run button or by its slot index. The slots
 * array is the shared state: load() fills it from the file through parse(), draw() edits it in
 * place, and save_() writes it back through format(). Both ways of running a text end in
 * execute_(), where shortcut_action() decides between a sit toggle, a chat line and nothing.
 * draw() and execute_slot() call load() themselves, so either may come first. The suggestion list
 * spans two frames: its rectangle from one frame decides in the next whether it stays up.
 */
#include "ui/shortcut_window.h"

#include "net/kesh_net.h"
#include "platform/ascii.h"
#include "ui/hud_layout.h"
#include "ui/settings.h"
#include "ui/ui_files.h"
#include "ui/ui_style.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// =============================================================================================
// Tables
// =============================================================================================

// clang-format off
const ShortcutSuggestion SUGGESTIONS[SHORTCUT_SUGGESTION_COUNT] = {
    {"/sit", "Sit down / stand up"},
    {"/stand", "Stand up"},
    {"@commands", "List all available commands"},
    {"@help", "Show help for a command"},
    {"@rates", "Show server EXP/drop rates"},
    {"@autoloot", "Toggle auto-looting drops"},
    {"@alootid", "Auto-loot specific item IDs"},
    {"@storage", "Open storage"},
    {"@gstorage", "Open guild storage"},
    {"@go", "Warp to a town by number"},
    {"@warp", "Warp to a map"},
    {"@where", "Show current map coordinates"},
    {"@who", "Show online player count"},
    {"@whodrops", "Show which mobs drop an item"},
    {"@mi", "Show monster info"},
    {"@ii", "Show item info"},
    {"@jailtime", "Show remaining jail time"},
    {"@time", "Show server time"},
    {"@refresh", "Refresh client state"},
    {"@showexp", "Toggle EXP gain messages"},
    {"@showdelay", "Toggle skill delay messages"},
    {"@noks", "Toggle kill-steal protection"},
    {"@autotrade", "Enter autotrade vending mode"},
    {"@hominfo", "Show homunculus info"},
    {"@channel", "Join/leave chat channels"},
    {"@request", "Send a message to GMs"},
};
// clang-format on

const char* const ShortcutWindow::key_labels[SHORTCUT_SLOTS] = {"Alt+1", "Alt+2", "Alt+3", "Alt+4", "Alt+5",
                                                                "Alt+6", "Alt+7", "Alt+8", "Alt+9", "Alt+0"};

// =============================================================================================
// Rules
// =============================================================================================

ShortcutAction shortcut_action(const char* text, bool in_game, bool walking)
{
    // The empty test comes first, so an unassigned slot does nothing even in game.
    if (!text || !*text || !in_game)
        return ShortcutAction::None;
    // The comparison is exact and case-sensitive: "/Sit" or "/sit " with a trailing space falls
    // through and is sent as chat. Both commands give the same toggle, which is dropped while the
    // character walks.
    if (std::strcmp(text, "/sit") == 0 || std::strcmp(text, "/stand") == 0)
        return walking ? ShortcutAction::None : ShortcutAction::SitToggle;
    return ShortcutAction::Chat;
}

std::vector<int> shortcut_suggestions(const char* input)
{
    std::vector<int> out;
    if (!input)
        return out;
    // The scan stops at the eighth match, so table order decides which rows are offered when more
    // would fit the input.
    for (int i = 0; i < SHORTCUT_SUGGESTION_COUNT && out.size() < 8; ++i) {
        const char* c = SUGGESTIONS[i].command;
        size_t k = 0;
        // Counts the leading characters that agree. The loop ends at the first difference or at
        // the end of either string.
        while (c[k] && input[k] && ascii::lower(c[k]) == ascii::lower(input[k]))
            ++k;
        // Reaching either end without a difference is a match, so it works in both directions:
        // "@wh" finds "@where", "@who" and "@whodrops", and "@go 5" still finds "@go". An empty
        // input matches every row it is tested against.
        if (!c[k] || !input[k])
            out.push_back(i);
    }
    return out;
}

int shortcut_slot_for_key(int32_t key, uint16_t mods)
{
    // One Alt bit is enough, and other modifiers held with it don't matter.
    if ((mods & KEYMOD_ALT) == 0 || key < '0' || key > '9')
        return -1;
    // The digits follow the keyboard row, with 0 last: '1' gives 0, '9' gives 8 and '0' gives 9.
    return key == '0' ? 9 : key - '1';
}

// =============================================================================================
// File
// =============================================================================================

ShortcutWindow::ShortcutWindow(std::filesystem::path file) : file_(std::move(file)) {}

void ShortcutWindow::load()
{
    if (loaded)
        return;
    // Set before the read, so the file is tried only once. Without the flag, the load() in each
    // drawn frame would wipe the edits held in the slots.
    loaded = true;
    std::memset(slots, 0, sizeof slots);
    ui_files::LineReader lines(file_, "[shortcuts] ");
    parse(lines);
}

// "slot_<digit>=<text>" lines (text at most 127 bytes), each ending at its first "\r";
// anything else is skipped; a later line for a slot wins.
void ShortcutWindow::parse(std::string_view text)
{
    ui_files::LineReader lines(text);
    parse(lines);
}

void ShortcutWindow::parse(ui_files::LineReader& lines)
{
    std::string_view line;
    while (lines.next(line)) {
        // With no "\r" in the line, find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('\r'));
        // The length test must come first, because positions 5 and 6 are read after it. "slot_3="
        // has exactly 7 characters and passes with an empty value, which clears slot 3.
        if (line.size() < 7 || line.substr(0, 5) != "slot_" || line[5] < '0' || line[5] > '9' || line[6] != '=')
            continue;
        const std::string_view value = line.substr(7, 127);
        char* slot = slots[line[5] - '0'];
        // Zeroing all 128 bytes removes the tail of a longer earlier text and supplies the
        // terminator, since at most 127 bytes are copied in.
        std::memset(slot, 0, 128);
        std::memcpy(slot, value.data(), value.size());
    }
}

// Writes all ten slots, empty ones too, in the form parse() reads. The digit is the slot index and
// not the key: slot_0 is Alt+1 and slot_9 is Alt+0.
std::string ShortcutWindow::format() const
{
    std::string out;
    for (int i = 0; i < SHORTCUT_SLOTS; ++i)
        out += "slot_" + std::to_string(i) + "=" + std::string(slots[i], strnlen(slots[i], 127)) + "\n";
    return out;
}

// The text comes from the slots alone, so they must be loaded first or blanks would be written.
// Lines that parse() skipped are not carried over.
void ShortcutWindow::save_() { ui_files::replace_text(file_, format(), "[shortcuts] "); }

// =============================================================================================
// Running and drawing
// =============================================================================================

void ShortcutWindow::execute_(KeshNet& net, const char* text)
{
    switch (shortcut_action(text, net.state() == IN_GAME, net.walk_.walking)) {
    case ShortcutAction::SitToggle:
        net.send_sit_stand_toggle();
        break;
    case ShortcutAction::Chat:
        net.send_chat(text);
        break;
    case ShortcutAction::None:
        break;
    }
}

void ShortcutWindow::execute_slot(KeshNet& net, int index)
{
    if (index < 0 || index >= SHORTCUT_SLOTS)
        return;
    // A slot can be run before the window was ever opened, so the file may still be unread here.
    load();
    char text[128];
    std::memcpy(text, slots[index], sizeof text);
    text[127] = '\0';
    execute_(net, text);
}

void ShortcutWindow::draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float display_w, float display_h,
                          HudLayout& layout)
{
    if (!open)
        return;
    load();
    // Equal minimum and maximum widths fix the window at 420, while the height may vary from 160
    // to 60% of the display.
    ImGui::SetNextWindowSizeConstraints(ImVec2(420.0f, 160.0f), ImVec2(420.0f, 0.6f * display_h));
    ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f), ImGuiCond_Appearing);
    ImGui::SetNextWindowBgAlpha(0.92f);
    layout.begin_pos(HudLayout::SHORTCUTS, ImVec2(display_w / 2.0f - 210.0f, display_h * 0.2f), ImVec2(0, 0));
    ui_style::push_title_font(header_font);
    const bool shown = ImGui::Begin("Chat Shortcuts [Alt+L]##shortcut_win", &open, ImGuiWindowFlags_NoCollapse);
    // The title is drawn inside Begin, so its font is popped at once and the body doesn't inherit
    // it.
    ui_style::pop_title_font(header_font);
    layout.track(HudLayout::SHORTCUTS);
    if (shown) {
        ui_style::gold_top_strip();
        if (body_font)
            ImGui::PushFont(body_font);
        ImGui::PushTextWrapPos(0.0f); // the window is narrower than the line in some fonts
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "Assign chat messages or @commands to Alt+1 through Alt+0.");
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        bool changed = false;
        for (int i = 0; i < SHORTCUT_SLOTS; ++i) {
            // Each row reuses the labels "##cmd" and "Run", and the pushed index keeps their ImGui
            // ids apart.
            ImGui::PushID(i);
            ImGui::AlignTextToFramePadding();
            ImGui::Text("%-9s", key_labels[i]);
            ImGui::SameLine();
            ImGui::SetNextItemWidth(250.0f);
            // InputText edits the slot directly and returns true in a frame where the text
            // changed. The |= keeps a change from an earlier row.
            changed |= ImGui::InputText("##cmd", slots[i], sizeof slots[i]);
            // The list stays while the pointer is over it, so that the click that picks a
            // row (and takes the focus from the input) still finds it.
            const bool over_list = suggest_slot_ == i && ImGui::IsMouseHoveringRect(suggest_min_, suggest_max_, false);
            // An empty slot shows no list, even while it is being edited.
            if ((ImGui::IsItemActive() || over_list) && slots[i][0] != '\0') {
                suggest_slot_ = i;
                // Places the list at the input's lower left corner. The item rectangle is read
                // here, while the input is still the last item.
                ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y));
                // 240 wide at least, and as wide as its longest line (up to the display's edge).
                ImGui::SetNextWindowSizeConstraints(
                    ImVec2(240.0f, 0.0f),
                    ImVec2(std::max(300.0f, ImGui::GetIO().DisplaySize.x - ImGui::GetItemRectMin().x), 200.0f));
                const ImGuiWindowFlags f = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                           ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                           ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_AlwaysAutoResize;
                if (ImGui::Begin("##suggest", nullptr, f)) {
                    const std::vector<int> matches = shortcut_suggestions(slots[i]);
                    for (int m : matches) {
                        char row[192];
                        std::snprintf(row, sizeof row, "%-16s  %s", SUGGESTIONS[m].command, SUGGESTIONS[m].description);
                        if (ImGui::Selectable(row, false, ImGuiSelectableFlags_SelectOnClick)) {
                            // The pick replaces the whole text, including anything typed after the
                            // command: "@go 5" becomes "@go".
                            std::snprintf(slots[i], sizeof slots[i], "%s", SUGGESTIONS[m].command);
                            changed = true;
                        }
                    }
                    if (matches.empty())
                        ImGui::TextColored(ui_style::COL_TEXT_DIM, "(no matches)");
                    // Stored for the hover test of the next frame, which runs before the list is
                    // drawn again.
                    suggest_min_ = ImGui::GetWindowPos();
                    suggest_max_ =
                        ImVec2(suggest_min_.x + ImGui::GetWindowWidth(), suggest_min_.y + ImGui::GetWindowHeight());
                }
                ImGui::End();
            } else if (suggest_slot_ == i) {
                // Only the row that owns the list clears the mark, so the other rows leave it
                // alone as the loop passes them.
                suggest_slot_ = -1;
            }
            ImGui::SameLine();
            if (ImGui::SmallButton("Run"))
                execute_(net, slots[i]);
            if (ImGui::IsItemHovered() && slots[i][0] != '\0')
                ImGui::SetTooltip("Execute: %s", slots[i]);
            ImGui::PopID();
        }
        // Saves at most once per frame, after all rows are drawn, so typing writes the file in
        // each frame that alters a text.
        if (changed)
            save_();
        if (body_font)
            ImGui::PopFont();
    }
    // ImGui needs End for each Begin, even when Begin returned false and the contents were
    // skipped.
    ImGui::End();
}
