// Character select: the slot grid with its previews and paging, the Delete and Move dialogs,
// and the opening of the Create Character dialog.
#include "app/screens/char_select.h"

#include "app/game.h"
#include "app/phases.h"
#include "app/screens/login_screen.h"
#include "net/kesh_net.h"
#include "services/log.h"
#include "ui/imgui_compat.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// =============================================================================================
// Rules
// =============================================================================================

std::array<int, CHAR_SLOTS> slot_table(const std::vector<CharEntry>& chars)
{
    // Every slot starts at -1, which the callers read as empty. An entry whose slot lies beyond
    // the table is skipped, so it gets no card, and if two entries name the same slot the later
    // one wins.
    std::array<int, CHAR_SLOTS> table;
    table.fill(-1);
    for (size_t i = 0; i < chars.size(); ++i)
        if (chars[i].slot < CHAR_SLOTS)
            table[chars[i].slot] = static_cast<int>(i);
    return table;
}

// Keeps the selection on the visible page. A selection already there stays, even on an empty slot;
// otherwise the first occupied slot is taken in the order middle, left, right, and the left slot
// when all three are empty. With three slots to a page, page 2 has left = 6, so slots 7, 6 and 8
// are tried in turn. The page must be valid, because the table is indexed without a check.
int snap_selection(int selected, int page, const std::array<int, CHAR_SLOTS>& table)
{
    const int left = page * SLOTS_PER_PAGE;
    if (selected >= left && selected < left + SLOTS_PER_PAGE)
        return selected;
    for (int slot : {left + 1, left, left + 2})
        if (table[static_cast<size_t>(slot)] >= 0)
            return slot;
    return left;
}

// Steps one slot back and wraps: from the leftmost slot of a page it goes to the last slot of the
// page before, and from page 0 to the last page. CHAR_PAGES is added before the subtraction so
// that the remainder cannot be negative.
PageSlot arrow_left(int page, int selected)
{
    if (selected == page * SLOTS_PER_PAGE) {
        const int to = (page + CHAR_PAGES - 1) % CHAR_PAGES;
        return {to, to * SLOTS_PER_PAGE + SLOTS_PER_PAGE - 1};
    }
    return {page, selected - 1};
}

// The mirror of arrow_left: from the last slot of a page it goes to the first slot of the next
// page, and from the last page back to page 0.
PageSlot arrow_right(int page, int selected)
{
    if (selected == page * SLOTS_PER_PAGE + SLOTS_PER_PAGE - 1) {
        const int to = (page + 1) % CHAR_PAGES;
        return {to, to * SLOTS_PER_PAGE};
    }
    return {page, selected + 1};
}

// The typed text must equal the name exactly, upper and lower case included. The test for an empty
// field comes first so that an empty name can never be confirmed by typing nothing.
bool delete_allowed(const char* typed, const char* name)
{
    return typed[0] != '\0' && std::strncmp(typed, name, CHAR_NAME_BYTES) == 0;
}

// A destination of -1 means that none has been chosen yet and is refused here, as is the
// character's own slot. The Move dialog relies on this check before it uses the destination as an
// index.
bool move_allowed(int source_slot, int destination_slot)
{
    return destination_slot >= 0 && destination_slot < CHAR_SLOTS && destination_slot != source_slot;
}

// An entry sex of 99 stands for the sex of the account; other values are used as they are.
uint8_t preview_sex(uint8_t entry_sex, uint8_t account_sex) { return entry_sex == 99 ? account_sex : entry_sex; }

// =============================================================================================
// Previews
// =============================================================================================

uint32_t upkeep_previews(CharSelectScreen& s, KeshNet& net, bool game_data_loaded, const PreviewBuilder& build)
{
    // The list of changed characters is taken over and emptied at once, so each change is handled
    // a single time. The explicit clear is needed because a moved-from vector is not guaranteed to
    // be empty.
    std::vector<uint32_t> changed = std::move(net.char_select_.palette_updated_chars);
    net.char_select_.palette_updated_chars.clear();
    for (uint32_t id : changed) {
        if (auto it = s.previews.find(id); it != s.previews.end()) {
            release_char_preview(it->second);
            s.previews.erase(it);
        }
        // A changed palette also gives a failed character another try.
        s.preview_failed.erase(id);
    }
    // The changes above are handled even without game data; only building has to wait for it.
    if (!game_data_loaded || !build)
        return 0;
    // Builds at most one preview per call and returns its character id, or 0 when nothing was left
    // to build. With five characters the cards therefore fill in over five frames instead of
    // stalling one.
    for (const CharEntry& e : net.char_select_.chars) {
        if (s.previews.count(e.char_id) || s.preview_failed.count(e.char_id))
            continue;
        log_write("[CharSel] building preview for '%s' hair=%u color=%u\n", e.name, static_cast<unsigned>(e.hair_style),
                  static_cast<unsigned>(e.hair_color));
        CharPreview preview = build(e, preview_sex(e.sex, net.account_.sex));
        // Only the body decides whether the figure counts as built; another layer may be missing.
        // On success the map entry takes over the textures, so the local copy must not be
        // released. A failure is remembered, since otherwise the same build would be repeated
        // every frame.
        if (preview.body_ok) {
            s.previews.emplace(e.char_id, preview);
        } else {
            release_char_preview(preview); // layers that did load go with the failed figure
            s.preview_failed.insert(e.char_id);
        }
        return e.char_id;
    }
    return 0;
}

// The textures are released before the map is cleared, because the map holds the handles needed to
// release them. Forgetting the failures as well lets every character be tried again.
void clear_char_previews(CharSelectScreen& s)
{
    for (auto& [id, preview] : s.previews)
        release_char_preview(preview);
    s.previews.clear();
    s.preview_failed.clear();
}

// =============================================================================================
// Requests
// =============================================================================================

bool play_slot(CharSelectScreen& s, KeshNet& net, CharSelectFrame& f, int slot)
{
    // The range is checked before the table lookup, and an empty slot is refused before any side
    // effect: no click sound, no change of selection, no request.
    if (slot < 0 || slot >= CHAR_SLOTS)
        return false;
    const int index = slot_table(net.char_select_.chars)[static_cast<size_t>(slot)];
    if (index < 0)
        return false;
    if (f.click)
        f.click();
    s.selected = slot;
    net.select_char(net.char_select_.chars[static_cast<size_t>(index)].slot);
    // Leaving CHAR_SELECT here also keeps draw_char_select from opening the Create Character
    // dialog later in the same frame.
    f.app_state = CONNECTING;
    return true;
}

// Acts on the id stored by take_target when the dialog was opened, not on the current selection.
// The comparison with the typed name has already been made by the dialog, which enables its button
// only on a match.
void confirm_delete(CharSelectScreen& s, KeshNet& net)
{
    net.send_delete_char(s.target_id, "");
    std::memset(s.delete_confirm, 0, sizeof s.delete_confirm);
}

// Checks the move again before the casts, because a destination of -1 would turn into 65535 as a
// uint16_t. The choice is dropped whether or not a request was sent.
void confirm_move(CharSelectScreen& s, KeshNet& net)
{
    if (move_allowed(s.target_slot, s.move_target_slot))
        net.send_move_char_slot(static_cast<uint16_t>(s.target_slot), static_cast<uint16_t>(s.move_target_slot));
    s.move_target_slot = -1;
}

// =============================================================================================
// Drawing
// =============================================================================================

namespace {

// The width is the sum of the row: a 36 px arrow, a 10 px gap, three cards at a pitch of 210 px
// (46 + 2 * 210 + 200 = 666), another 10 px gap and the second arrow at 676, which ends at 712.
// The offsets in grid() depend on the same numbers.
constexpr float GRID_W = 712.0f;
constexpr float CARD_W = 200.0f;
constexpr float CARD_H = 296.0f;
constexpr float PREVIEW_H = 155.0f;
const ImU32 CARD_TEXT = IM_COL32(180, 170, 140, 255);

// Pushes the header font around a window title; the caller pops after Begin.
void push_title_font() { ui_style::push_title_font(ui_font_header); }
void pop_title_font() { ui_style::pop_title_font(ui_font_header); }

// The height the status line below the grid takes (wrapped across the window), with its
// spacing; 0 without one.
float notice_height(const KeshNet& net)
{
    const std::string& notice = net.char_select_.notice;
    if (notice.empty())
        return 0.0f;
    // The wrap width is the inner width of the window, GRID_W + 2, as set in draw_char_select.
    // Both the window and the grid child use this height, so the space added to one is left free
    // by the other.
    return ImGui::CalcTextSize(notice.c_str(), nullptr, false, GRID_W + 2).y + ImGui::GetStyle().ItemSpacing.y;
}

// Centres one line at the current cursor height; a text wider than the box starts at its left edge
// instead of sticking out on both sides. A 100 px text in a 180 px box is moved in by 40. The
// disabled look takes precedence over a colour, and a null colour means the normal text colour.
void centred_line(float left, float width, const char* text, const ImVec4* colour, bool disabled)
{
    const float w = ImGui::CalcTextSize(text).x;
    ImGui::SetCursorScreenPos(ImVec2(left + std::max(0.0f, (width - w) / 2), ImGui::GetCursorScreenPos().y));
    if (disabled)
        ImGui::TextDisabled("%s", text);
    else if (colour)
        ImGui::TextColored(*colour, "%s", text);
    else
        ImGui::TextUnformatted(text);
}

// Draws a pulsing inner glow as 16 nested frames, each 22 / 16 = 1.375 px thick. The sine runs on
// milliseconds, so one pulse lasts about 2.1 seconds (2 * pi / 0.003), and the base alpha moves
// between 70 and 130.
void selection_glow(ImDrawList* dl, ImVec2 m, ImVec2 M, uint32_t now_ms)
{
    const float t = static_cast<float>(now_ms);
    const float q = 0.5f * (std::sin(0.003f * t) + 1.0f);
    const float a = 70.0f + 60.0f * q;
    for (int i = 0; i < 16; ++i) {
        const float in0 = 22.0f * static_cast<float>(i) / 16.0f;
        const float in1 = 22.0f * static_cast<float>(i + 1) / 16.0f;
        // The alpha falls with the square of the distance from the edge: frame 8 has k = 0.5 and a
        // quarter of the base alpha.
        const float k = 1.0f - static_cast<float>(i) / 16.0f;
        const ImU32 col = IM_COL32(210, 170, 40, static_cast<int>(a * k * k));
        dl->AddRectFilled(ImVec2(m.x + in0, m.y + in0), ImVec2(M.x - in0, m.y + in1), col);
        dl->AddRectFilled(ImVec2(m.x + in0, M.y - in1), ImVec2(M.x - in0, M.y - in0), col);
        // The side strips start below the top strip and end above the bottom one, so the
        // translucent corners are not blended twice.
        dl->AddRectFilled(ImVec2(m.x + in0, m.y + in1), ImVec2(m.x + in1, M.y - in1), col);
        dl->AddRectFilled(ImVec2(M.x - in1, m.y + in1), ImVec2(M.x - in0, M.y - in1), col);
    }
    dl->AddRect(m, M, IM_COL32(255, 215, 80, static_cast<int>(180.0f + 75.0f * q)), 4, 0, 2);
}

void card_preview(ImDrawList* dl, const CharPreview& p, ImVec2 m)
{
    constexpr float SCALE = 1.05f;
    const float bx = m.x + 100.0f, by = m.y + 127.1f;
    // Painted from back to front: the garment lies behind the body and the headgear covers the
    // head. The others are placed relative to the body's anchor, so the body is passed along for
    // each layer.
    const CharPreviewLayer* order[] = {&p.garment, &p.body, &p.head, &p.headgear_3, &p.headgear_2, &p.headgear_1};
    for (const CharPreviewLayer* layer : order)
        draw_preview_layer(dl, *layer, layer_place(bx, by, p.body, *layer, SCALE, layer == &p.body), SCALE);
}

// The character the Delete or Move dialog acts on.
void take_target(CharSelectScreen& s, const CharEntry& e)
{
    // The values are copied instead of keeping an index into the list, so the open dialog goes on
    // naming the same character even if the list changes under it.
    s.target_id = e.char_id;
    s.target_slot = e.slot;
    s.target_level = e.base_level;
    std::memcpy(s.target_name, e.name, sizeof s.target_name);
    s.target_name[sizeof s.target_name - 1] = '\0';
}

// Carries the button presses out of the grid. ImGui derives a popup's id from the current window
// and id stack, so opening it inside a card would not match the dialogs, which are drawn at window
// level.
struct GridActions {
    bool open_delete = false;
    bool open_move = false;
};

// Draws one slot with its top left corner at m: an occupied slot gets the preview, the text lines
// and Play, Delete and Move; an empty one gets only Create. The caller passes hovered as false
// while a dialog is open, which switches off the mouse handling of the card itself.
void draw_card(CharSelectScreen& s, KeshNet& net, CharSelectFrame& f, int slot, ImVec2 m, bool hovered,
               GridActions& actions)
{
    const std::array<int, CHAR_SLOTS> table = slot_table(net.char_select_.chars);
    const int index = table[static_cast<size_t>(slot)];
    const ImVec2 M(m.x + CARD_W, m.y + CARD_H);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::PushID(slot);
    dl->AddRectFilled(m, M, IM_COL32(20, 18, 14, 200), 4);
    if (s.selected == slot)
        selection_glow(dl, m, M, f.now_ms);
    else
        dl->AddRect(m, M, ImGui::GetColorU32(ui_style::COL_GOLD), 4, 0, 1);

    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool inside = hovered && mouse.x >= m.x && mouse.x < M.x && mouse.y >= m.y && mouse.y < M.y;
    // Only occupied cards react to clicks on their surface; an empty slot is selected through its
    // Create button or the arrow keys.
    if (inside && index >= 0) {
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            s.selected = slot;
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            play_slot(s, net, f, slot);
    }

    if (index >= 0) {
        const CharEntry& e = net.char_select_.chars[static_cast<size_t>(index)];
        if (auto it = s.previews.find(e.char_id); it != s.previews.end())
            card_preview(dl, it->second, m);
        else
            centred_text_in(dl, m, ImVec2(CARD_W, PREVIEW_H), CARD_TEXT,
                            f.game_data_loaded ? "(no preview)" : "loading...");
        dl->AddLine(ImVec2(m.x + 8, m.y + PREVIEW_H), ImVec2(M.x - 8, m.y + PREVIEW_H),
                    ImGui::GetColorU32(ui_style::COL_GOLD), 1);
        ImGui::SetCursorScreenPos(ImVec2(m.x + 10, m.y + 163));
        ImGui::BeginGroup();
        // The buffer is zeroed and one byte longer than a 24-byte name, so a name that fills its
        // field is still terminated.
        char name[25] = {};
        std::memcpy(name, e.name, sizeof e.name);
        if (ui_font_header)
            ImGui::PushFont(ui_font_header);
        // The card is dark in either theme: its lines take the dark theme's colours.
        centred_line(m.x + 10, 180, name, &ui_style::dark::COL_GOLD, false);
        if (ui_font_header)
            ImGui::PopFont();
        char line[48];
        std::snprintf(line, sizeof line, "Lv. %u  Job %u", static_cast<unsigned>(e.base_level),
                      static_cast<unsigned>(e.job));
        centred_line(m.x + 10, 180, line, &ui_style::dark::COL_TEXT, false);
        std::snprintf(line, sizeof line, "Slot %u", static_cast<unsigned>(e.slot));
        centred_line(m.x + 10, 180, line, &ui_style::dark::COL_TEXT_DIM, false);
        ImGui::EndGroup();

        ImGui::SetCursorScreenPos(ImVec2(m.x + 12, M.y - 60));
        if (ImGui::Button("Play", ImVec2(176, 26)))
            play_slot(s, net, f, slot);
        ImGui::SetCursorScreenPos(ImVec2(m.x + 12, M.y - 30));
        if (ImGui::Button("Delete", ImVec2(86, 22))) {
            if (f.click)
                f.click();
            take_target(s, e);
            std::memset(s.delete_confirm, 0, sizeof s.delete_confirm);
            actions.open_delete = true;
        }
        // Delete and Move share the width of Play: 86 + 4 + 86 = 176, which puts Move at 12 + 86 +
        // 4 = 102.
        ImGui::SetCursorScreenPos(ImVec2(m.x + 102, M.y - 30));
        if (ImGui::Button("Move", ImVec2(86, 22))) {
            if (f.click)
                f.click();
            take_target(s, e);
            s.move_target_slot = -1;
            actions.open_move = true;
        }
    } else {
        char text[16];
        std::snprintf(text, sizeof text, "Slot %d", slot);
        const ImVec2 t = ImGui::CalcTextSize(text);
        dl->AddText(ImVec2(m.x + (CARD_W - t.x) / 2, m.y + 20), IM_COL32(180, 170, 140, 120), text);
        centred_text_in(dl, m, ImVec2(CARD_W, PREVIEW_H), IM_COL32(180, 170, 140, 150), "Empty");
        ImGui::SetCursorScreenPos(ImVec2(m.x + 12, M.y - 34));
        if (ImGui::Button("Create", ImVec2(176, 26))) {
            if (f.click)
                f.click();
            s.selected = slot;
            prepare_create(s.create, slot);
            // Asks draw_char_select to open the dialog later in this frame. The keys were handled
            // before the cards were drawn, so grid_keys does not mistake this for a press of
            // Enter.
            f.charsel_enter = 1;
        }
    }
    ImGui::PopID();
}

// The keys of the grid: arrows and Enter, unless a dialog has the keyboard.
void grid_keys(CharSelectScreen& s, KeshNet& net, CharSelectFrame& f, const std::array<int, CHAR_SLOTS>& table,
               bool dialog_open)
{
    // Runs before anything else because a page button or a dot changes only the page. After this
    // the selection lies on the current page and can index the table.
    s.selected = snap_selection(s.selected, s.page, table);
    if (dialog_open) {
        f.charsel_enter = 0; // Enter belongs to the dialog's fields
        return;
    }
    PageSlot to{s.page, s.selected};
    if (imgui_compat::is_key_pressed(imgui_compat::Key::LeftArrow, true))
        to = arrow_left(s.page, s.selected);
    // Continues from the result of the left arrow, so both keys in one frame cancel out instead of
    // one being lost.
    if (imgui_compat::is_key_pressed(imgui_compat::Key::RightArrow, true))
        to = arrow_right(to.page, to.selected);
    s.page = to.page;
    s.selected = to.selected;
    if (!f.charsel_enter)
        return;
    if (table[static_cast<size_t>(s.selected)] >= 0) {
        play_slot(s, net, f, s.selected);
        // Enter is used up by playing the character. For an empty slot it stays set, and
        // draw_char_select opens the Create Character dialog because of it.
        f.charsel_enter = 0;
    } else {
        if (f.click)
            f.click();
        prepare_create(s.create, s.selected); // the dialog opens after the grid
    }
}

// Lays out the arrows, cards and page dots in a child window. The order matters: the previous-page
// button comes first, then the keys, then the cards, so those page changes already show in this
// frame.
void grid(CharSelectScreen& s, KeshNet& net, CharSelectFrame& f, GridActions& actions, bool dialog_open)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    // The negative height leaves room at the bottom for what below_grid draws: the 24 px button
    // row, two spacings and the status line if there is one.
    imgui_compat::begin_child(
        "##cs_grid", ImVec2(0, -(24 + 2 * style.ItemSpacing.y + notice_height(net))), imgui_compat::ChildFlags_None,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float avail = ImGui::GetContentRegionAvail().x;
    const float x0 = p.x + std::max(0.0f, (avail - GRID_W) / 2);
    // The next-page button and the dots are drawn after the cards, so their page change waits
    // until the end. Otherwise the highlighted dot could disagree with the cards already on
    // screen.
    int next_page = -1;

    // The 64 px arrows are centred on the 296 px cards: (296 - 64) / 2 = 116.
    ImGui::SetCursorScreenPos(ImVec2(x0, p.y + 116));
    if (ImGui::Button("<##cs_prev", ImVec2(36, 64))) {
        if (f.click)
            f.click();
        s.page = (s.page + CHAR_PAGES - 1) % CHAR_PAGES;
    }
    const std::array<int, CHAR_SLOTS> table = slot_table(net.char_select_.chars);
    grid_keys(s, net, f, table, dialog_open);
    for (int c = 0; c < SLOTS_PER_PAGE; ++c)
        draw_card(s, net, f, s.page * SLOTS_PER_PAGE + c, ImVec2(x0 + 46 + 210.0f * static_cast<float>(c), p.y),
                  hovered && !dialog_open, actions);
    ImGui::SetCursorScreenPos(ImVec2(x0 + 676, p.y + 116));
    if (ImGui::Button(">##cs_next", ImVec2(36, 64))) {
        if (f.click)
            f.click();
        next_page = (s.page + 1) % CHAR_PAGES;
    }
    // The cards were placed with absolute positions, so the cursor goes back to the start and a
    // dummy reserves their area: the card height plus 6 px. The dots then follow below it.
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy(ImVec2(GRID_W, 302));

    // The 64 px are the width of four 10 px dots with three 8 px gaps, so this number has to
    // follow the count of pages.
    ImGui::SetCursorScreenPos(ImVec2(p.x + (avail - 64) / 2, ImGui::GetCursorScreenPos().y));
    for (int i = 0; i < CHAR_PAGES; ++i) {
        if (i > 0)
            ImGui::SameLine(0, 8);
        // All dots share one label; the pushed index gives each its own id.
        ImGui::PushID(i);
        const ImVec4 colour = i == s.page ? ui_style::COL_GOLD : ImVec4(0.45f, 0.42f, 0.35f, 1.0f);
        ImGui::PushStyleColor(ImGuiCol_Button, colour);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui_style::COL_GOLD);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui_style::COL_GOLD);
        if (ImGui::Button("##dot", ImVec2(10, 10))) {
            if (f.click)
                f.click();
            next_page = i;
        }
        ImGui::PopStyleColor(3);
        ImGui::PopID();
    }
    imgui_compat::end_child();
    if (next_page >= 0)
        s.page = next_page;
}

// Shows the status line until it is dismissed, then the Back button. Dismiss clears the text held
// by the network object itself, so the window and the grid take back the space on the next frame.
void below_grid(KeshNet& net, CharSelectFrame& f)
{
    std::string& notice = net.char_select_.notice;
    if (!notice.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui_style::COL_GOLD);
        ImGui::TextWrapped("%s", notice.c_str());
        ImGui::PopStyleColor();
        ImGui::SameLine();
        if (ImGui::SmallButton("Dismiss##cs_status"))
            notice.clear();
    }
    if (ImGui::Button("< Back", ImVec2(80, 24))) {
        if (f.click)
            f.click();
        f.back_to_login = 1;
    }
}

// Centred modal of a fixed width whose title uses the header font; the body font is pushed
// while it is open. False when it is not open.
bool begin_modal(const char* title, float width)
{
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Always);
    // The font is pushed before it is known whether the popup is open, so it must be popped before
    // the early return.
    push_title_font();
    const bool open = ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    pop_title_font();
    if (!open)
        return false;
    ui_style::gold_top_strip();
    if (ui_font_body)
        ImGui::PushFont(ui_font_body);
    return true;
}

// Call this only after begin_modal returned true, as ImGui allows EndPopup only for an open popup.
// The body font is popped first, in the reverse order of begin_modal.
void end_modal()
{
    if (ui_font_body)
        ImGui::PopFont();
    ImGui::EndPopup();
}

// Returns true for each frame in which the dialog was drawn, including the one in which it closes.
// draw_char_select uses this to keep the keyboard away from the grid.
bool delete_dialog(CharSelectScreen& s, KeshNet& net, CharSelectFrame& f)
{
    if (!begin_modal("Delete Character", 380))
        return false;
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.95f, 0.55f, 0.55f, 1.0f));
    ImGui::TextWrapped("Are you really sure you want to delete \"%s\" (Lv. %d, slot %d)?", s.target_name,
                       s.target_level, s.target_slot);
    ImGui::PopStyleColor();
    ImGui::Spacing();
    ImGui::TextDisabled("This cannot be undone.");
    ImGui::Spacing();
    ImGui::Text("Enter \"%s\" to confirm:", s.target_name);
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##cs_delete_confirm", s.delete_confirm, sizeof s.delete_confirm);
    ImGui::Spacing();
    // The disabled state is worked out from this frame's text, so the button follows each
    // keystroke and confirm_delete cannot be reached without a match.
    ImGui::BeginDisabled(!delete_allowed(s.delete_confirm, s.target_name));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.45f, 0.15f, 0.15f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.65f, 0.2f, 0.2f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.8f, 0.25f, 0.25f, 1.0f));
    if (ImGui::Button("DELETE", ImVec2(110, 0))) {
        if (f.click)
            f.click();
        confirm_delete(s, net);
        ImGui::CloseCurrentPopup();
    }
    ImGui::PopStyleColor(3);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(110, 0))) {
        if (f.click)
            f.click();
        std::memset(s.delete_confirm, 0, sizeof s.delete_confirm);
        ImGui::CloseCurrentPopup();
    }
    end_modal();
    return true;
}

// Choosing a slot only marks it; the request goes out with the Move button. The table is rebuilt
// each frame, so the labels and the swap notice follow the current list.
bool move_dialog(CharSelectScreen& s, KeshNet& net, CharSelectFrame& f)
{
    if (!begin_modal("Move Character", 440))
        return false;
    ImGui::TextWrapped("Move \"%s\" (slot %d) to:", s.target_name, s.target_slot);
    ImGui::Spacing();
    const std::array<int, CHAR_SLOTS> table = slot_table(net.char_select_.chars);
    for (int slot = 0; slot < CHAR_SLOTS; ++slot) {
        const int index = table[static_cast<size_t>(slot)];
        char label[64];
        if (index >= 0) {
            const CharEntry& e = net.char_select_.chars[static_cast<size_t>(index)];
            char name[25] = {};
            std::memcpy(name, e.name, sizeof e.name);
            std::snprintf(label, sizeof label, "Slot %d\n%s  Lv %u", slot, name, static_cast<unsigned>(e.base_level));
        } else {
            std::snprintf(label, sizeof label, "Slot %d\n(empty)", slot);
        }
        // Stored before the button is drawn, because a click changes move_target_slot. Testing the
        // slot again afterwards would pop three colours that were never pushed.
        const bool chosen = slot == s.move_target_slot;
        if (chosen) {
            ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.55f, 0.42f, 0.12f, 1.0f));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.7f, 0.52f, 0.15f, 1.0f));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.8f, 0.6f, 0.18f, 1.0f));
        }
        ImGui::BeginDisabled(slot == s.target_slot);
        ImGui::PushID(slot);
        if (ImGui::Button(label, ImVec2(128, 60))) {
            if (f.click)
                f.click();
            s.move_target_slot = slot;
        }
        ImGui::PopID();
        ImGui::EndDisabled();
        if (chosen)
            ImGui::PopStyleColor(3);
        // Three buttons to a row: the line breaks after slots 2, 5, 8 and so on.
        if (slot % 3 != 2)
            ImGui::SameLine();
    }
    ImGui::Spacing();
    // The check guards the table lookup below, since the destination is -1 until a slot is chosen.
    if (move_allowed(s.target_slot, s.move_target_slot)) {
        const int occupant = table[static_cast<size_t>(s.move_target_slot)];
        if (occupant >= 0) {
            char name[25] = {};
            std::memcpy(name, net.char_select_.chars[static_cast<size_t>(occupant)].name, 24);
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.95f, 0.85f, 0.5f, 1.0f));
            ImGui::TextWrapped("Slot %d is occupied by \"%s\" \xE2\x80\x94 they will swap into slot %d.",
                               s.move_target_slot, name, s.target_slot);
            ImGui::PopStyleColor();
            ImGui::Spacing();
        }
    }
    ImGui::BeginDisabled(!move_allowed(s.target_slot, s.move_target_slot));
    if (ImGui::Button("Move", ImVec2(110, 0))) {
        if (f.click)
            f.click();
        confirm_move(s, net);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(110, 0))) {
        if (f.click)
            f.click();
        s.move_target_slot = -1;
        ImGui::CloseCurrentPopup();
    }
    end_modal();
    return true;
}

} // namespace

// Draws one frame of the screen: it updates the previews, draws the grid and the row below it,
// opens the dialogs that were asked for and then draws them. Popups are opened before their dialog
// functions run, so a dialog can appear in the same frame as the click.
void draw_char_select(CharSelectScreen& s, KeshNet& net, CharSelectFrame& f)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.55f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Taller by the status line when there is one, so that "< Back" stays below it.
    ImGui::SetNextWindowSize(ImVec2(GRID_W + 2 * style.WindowPadding.x + 2,
                                    370 + 5 * style.ItemSpacing.y + 2 * style.WindowPadding.y + notice_height(net)),
                             ImGuiCond_Always);
    push_title_font();
    ImGui::Begin("Select Character", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoScrollbar);
    pop_title_font();
    // Runs before the grid, so a preview built now is shown at once and a released one is no
    // longer drawn.
    upkeep_previews(s, net, f.game_data_loaded,
                    [&f](const CharEntry& e, uint8_t sex) { return build_char_preview(f.reader, e, sex); });
    ui_style::gold_top_strip();
    if (ui_font_body)
        ImGui::PushFont(ui_font_body);

    // This is the state left by the previous frame, because the dialogs are drawn after the grid.
    const bool dialog_open = s.dialog_open;
    GridActions actions;
    grid(s, net, f, actions, dialog_open);
    below_grid(net, f);

    if (actions.open_delete)
        ImGui::OpenPopup("Delete Character");
    if (actions.open_move)
        ImGui::OpenPopup("Move Character");
    bool open = delete_dialog(s, net, f);
    // The call stands on the left of the || on purpose: the other way round, an open Delete dialog
    // would skip drawing this one.
    open = move_dialog(s, net, f) || open;
    // The flag is still set here after Enter on an empty slot or a press of Create. The old
    // refusal text and result are cleared so that the dialog does not open with the outcome of an
    // earlier attempt.
    if (f.charsel_enter && f.app_state == CHAR_SELECT) {
        ImGui::OpenPopup("Create Character");
        s.create.error.clear();
        net.char_select_.create_result = 0;
    }
    draw_create_dialog(s.create, net, f);
    s.dialog_open = open || s.create.open;

    if (ui_font_body)
        ImGui::PopFont();
    ImGui::End();
    // Cleared last, after every user of the flag, so one request opens the dialog only once.
    f.charsel_enter = 0;
}

// =============================================================================================
// The phase
// =============================================================================================

void char_select_screen(Game& g)
{
    if (!g.net)
        return;
    // The values are matched to the members by position, so their order must follow the
    // declaration of CharSelectFrame.
    CharSelectFrame f{g.frame.app_state,       g.frame.charsel_enter,         g.frame.back_to_login,
                      g.data.game_data_loaded, make_asset_reader(g.archives), [&g] { play_click_sound(g); },
                      g.frame.frame_ticks};
    draw_char_select(g.charsel, *g.net, f);
}
