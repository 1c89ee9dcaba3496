/*
 * Runs the NPC conversation windows and the small in-game prompts for one frame. Each frame
 * npc_screens gathers fonts, sizes, clocks and flags into a NpcScreensFrame, and run_npc_screens
 * draws from that, from the dialog and cues kept by KeshNet, and from the screen state kept in
 * NpcScreens. A click or key becomes an NpcAction, npc_reply turns it into an NpcReply without
 * touching the network, and answer sends it after marking the shown content as replaced. The
 * cut-in is drawn before the box, so it uses the box centre saved by the frame before.
 */
#include "app/screens/npc_dialog.h"

#include "app/game.h"
#include "app/screens/cutins.h"
#include "app/screens/stylist.h"
#include "app/sounds.h"
#include "data/item_icons.h"
#include "net/kesh_net.h"
#include "services/log.h"
#include "ui/imgui_compat.h"
#include "ui/settings.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <imgui.h>

// =============================================================================================
// Decisions
// =============================================================================================

std::string strip_npc_text(std::string_view text)
{
    // Works in two passes: the loop copies the text between markers, then the newlines at both
    // ends are trimmed. With M for the marker, "\nHi" M "\nthere\n" first becomes "\nHithere\n"
    // and then "Hithere". Newlines inside the text stay, except one directly after a marker.
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t marker = text.find(NPC_TEXT_MARKER, at);
        if (marker == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, marker - at));
        at = marker + NPC_TEXT_MARKER.size();
        // Only one newline is dropped with a marker, so a blank line that follows it still shows.
        if (at < text.size() && text[at] == '\n')
            ++at;
    }
    const size_t first = out.find_first_not_of('\n');
    // Text made only of markers and newlines counts as empty. draw_npc_conversation relies on this
    // to leave out the box when there is no button either.
    if (first == std::string::npos)
        return {};
    const size_t last = out.find_last_not_of('\n');
    return out.substr(first, last - first + 1);
}

// Decides the answer from the dialog's state alone and sends nothing. An action that does not fit
// the dialog, such as a menu choice outside the menu or a prompt answer without a prompt, leaves
// the reply as it was constructed, and callers compare its kind with None to see whether there is
// anything to send.
NpcReply npc_reply(const NpcDialog& dialog, NpcAction action, int32_t option, int32_t number, std::string_view text)
{
    NpcReply r;
    switch (action) {
    // Next goes before Close when both flags are set, in the same order in which the box picks its
    // button.
    case NpcAction::BoxButton:
        if (dialog.wait_next)
            r.kind = NpcReply::Next;
        else if (dialog.close_button)
            r.kind = NpcReply::Close;
        break;
    case NpcAction::MenuChoose:
        // The answer counts options from 1 in one byte; 255 is the cancel answer.
        if (option >= 0 && static_cast<size_t>(option) < dialog.menu.size() && option < 254) {
            // Option 0 is sent as 1 and option 253 as 254, the highest choice. Option 254 would
            // become 255 and read as a cancel, so the test above refuses it.
            r.kind = NpcReply::MenuSelect;
            r.option = static_cast<uint8_t>(option + 1);
        }
        break;
    case NpcAction::MenuCancel:
        if (!dialog.menu.empty())
            r.kind = NpcReply::MenuCancel;
        break;
    // Kind 1 asks for a number, 0 means no prompt, and any other kind is answered as text.
    case NpcAction::PromptOk:
        if (dialog.input_kind == 1) {
            r.kind = NpcReply::InputInt;
            r.number = number;
        } else if (dialog.input_kind != 0) {
            r.kind = NpcReply::InputStr;
            r.text = std::string(text);
        }
        break;
    // Cancelling still answers the prompt: -1 for a number, and for text a reply whose text is
    // left unset.
    case NpcAction::PromptCancel:
        if (dialog.input_kind == 1) {
            r.kind = NpcReply::InputInt;
            r.number = -1;
        } else if (dialog.input_kind != 0) {
            r.kind = NpcReply::InputStr;
        }
        break;
    }
    return r;
}

// The only place where a reply becomes a network call. Only the two prompt answers carry the NPC's
// id; the other calls are made without it.
void send_npc_reply(KeshNet& net, uint32_t npc_id, const NpcReply& reply)
{
    switch (reply.kind) {
    case NpcReply::None:
        break;
    case NpcReply::Next:
        net.npc_next();
        break;
    case NpcReply::Close:
        net.npc_close();
        break;
    case NpcReply::MenuSelect:
        net.npc_menu_select(reply.option);
        break;
    case NpcReply::MenuCancel:
        net.npc_menu_cancel();
        break;
    case NpcReply::InputInt:
        net.send_input_int(npc_id, reply.number);
        break;
    case NpcReply::InputStr:
        net.send_input_str(npc_id, reply.text);
        break;
    }
}

// Moves the menu highlight by at most one row and stops at both ends instead of wrapping. A
// negative highlight means none yet and becomes row 0 whatever keys are down. With both keys
// pressed on row 2 of 5 the steps cancel out: 2, 1, 2.
int32_t npc_menu_highlight_step(int32_t highlight, int32_t count, bool up, bool down)
{
    if (highlight < 0)
        return 0;
    if (up && highlight > 0)
        --highlight;
    if (down && highlight < count - 1)
        ++highlight;
    return highlight;
}

// Gives the number to show, or nothing once the display has run out. Type 5 counts down in whole
// seconds: value 10 after 3500 ms shows 10 - 3 = 7, and at 10000 ms it is gone. Other types show
// the value unchanged, and every type ends at 30 seconds.
std::optional<int32_t> digit_display_value(uint8_t type, int32_t value, uint32_t elapsed_ms)
{
    if (elapsed_ms > 29999)
        return std::nullopt;
    if (type != 5)
        return value;
    // The product is taken in 64 bits because a value above 2147483 times 1000 does not fit in 32.
    // A zero or negative countdown ends here at once.
    if (static_cast<int64_t>(elapsed_ms) >= static_cast<int64_t>(value) * 1000)
        return std::nullopt;
    const int64_t left = static_cast<int64_t>(value) - elapsed_ms / 1000;
    return static_cast<int32_t>(std::max<int64_t>(0, left));
}

uint32_t ms_since(uint32_t now_ms, uint32_t start_ms)
{
    // The unsigned subtraction wraps, so start 0xFFFFFFF0 and now 0x10 give 32 ms. Read as signed,
    // a start slightly ahead of now comes out negative and is returned as 0 rather than as a huge
    // time.
    const int32_t elapsed = static_cast<int32_t>(now_ms - start_ms); // across the tick counter's wrap
    return elapsed > 0 ? static_cast<uint32_t>(elapsed) : 0;
}

// Tells the bar whether to draw, and how full, or that its time is up. 1500 ms into 3000 ms gives
// draw with 0.5. From 3000 ms on only complete is set, so a full bar is never asked for.
ProgressStep progress_step(uint32_t now_ms, uint32_t start_ms, uint32_t duration_ms)
{
    ProgressStep p;
    // A zero duration returns the default step and keeps the division below from dividing by zero.
    if (duration_ms == 0)
        return p;
    const double fraction = static_cast<double>(ms_since(now_ms, start_ms)) / duration_ms;
    if (fraction >= 1.0) {
        p.complete = true;
        return p;
    }
    p.draw = true;
    p.fraction = static_cast<float>(fraction);
    return p;
}

// =============================================================================================
// Internal helpers
// =============================================================================================

namespace {

const ImVec4 NPC_TEXT_COLOUR(0.878f, 0.878f, 0.878f, 1.0f); // on the dark theme's panels (ui_style::themed)

bool enter_pressed()
{
    return imgui_compat::is_key_pressed(imgui_compat::Key::Enter) ||
           imgui_compat::is_key_pressed(imgui_compat::Key::KeypadEnter);
}

// push_font and pop_font must be given the same pointer: a null font skips both calls, which keeps
// ImGui's font stack balanced.
void push_font(ImFont* font)
{
    if (font)
        ImGui::PushFont(font);
}
void pop_font(ImFont* font)
{
    if (font)
        ImGui::PopFont();
}

// Keys of what the box, the menu and the prompt show: another page, menu or prompt gives
// another key (a prompt's key is its kind: more text above it leaves the prompt as it is).
uint64_t box_key(const NpcDialog& d)
{
    // The key takes the raw text, markers included, and not the stripped text on screen. The two
    // flags go into separate bytes, so Next alone and Close alone give different keys for the same
    // text.
    uint64_t h = ContentGeneration::hash(d.npc_id);
    h = ContentGeneration::hash(d.text, h);
    return ContentGeneration::hash(static_cast<uint64_t>(d.wait_next) | static_cast<uint64_t>(d.close_button) << 8, h);
}

uint64_t menu_key(const NpcDialog& d)
{
    uint64_t h = ContentGeneration::hash(d.npc_id);
    // The newline marks where each option ends; without it the menus "ab", "c" and "a", "bc" would
    // feed the same characters into the key.
    for (const std::string& option : d.menu)
        h = ContentGeneration::hash(option + '\n', h);
    return h;
}

uint64_t prompt_key(const NpcDialog& d)
{
    return ContentGeneration::hash(d.input_kind, ContentGeneration::hash(d.npc_id));
}

// Marks all three contents as gone together, because an answer to one window ends what the others
// show too.
void all_replaced(NpcDialogScreen& s)
{
    s.box_content.replaced();
    s.menu_content.replaced();
    s.prompt_content.replaced();
}

// Sends an answer; what the windows show is then gone, whatever the server sends next.
void answer(NpcDialogScreen& s, KeshNet& net, uint32_t npc_id, const NpcReply& reply)
{
    if (reply.kind == NpcReply::None)
        return;
    // An action that gave no reply has returned above, so the contents keep their ids and stay
    // clickable. The replacement is marked before the send.
    all_replaced(s);
    send_npc_reply(net, npc_id, reply);
}

// Clears what the player typed and chose when another NPC takes over, so that a half-typed answer
// does not appear in the next conversation.
void reset_prompt(NpcDialogScreen& s)
{
    s.npc_input_number = 0;
    s.npc_input_text[0] = '\0';
    s.npc_input_focused = false;
    s.npc_menu_highlight = -1;
}

// Places the menu or the prompt: under the box when it was drawn this frame (box_height: what
// fits the box's contents of this frame).
void place_below_box(bool box_drawn, ImVec2 box_pos, float box_height, const NpcScreenEnv& env)
{
    // The one pixel of overlap closes the seam between the two windows. Setting the position each
    // frame makes the lower window follow the box when the player drags it. Without a box the
    // position is only a first-use default: 1280 by 720 gives about x 426, y 436.
    if (box_drawn)
        ImGui::SetNextWindowPos(ImVec2(box_pos.x, box_pos.y + box_height - 1.0f), ImGuiCond_Always);
    else
        ImGui::SetNextWindowPos(ImVec2(std::max(20.0f, env.width / 3.0f), std::max(380.0f, env.height * 0.5f + 76.0f)),
                                ImGuiCond_FirstUseEver);
    // The width equals the box's 480, so the windows line up. A height of 0 lets ImGui fit the
    // contents.
    ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.94f);
}

// No title bar and no moving by hand: place_below_box decides where these windows stand.
constexpr ImGuiWindowFlags BELOW_BOX_FLAGS =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse;

} // namespace

// =============================================================================================
// Conversation windows
// =============================================================================================

void npc_conversation_absent(NpcDialogScreen& s)
{
    // Runs in the frames without a conversation window. It drops the saved box state so that the
    // cut-in does not use an old centre, and forgets the NPC's id so that talking to the same NPC
    // again starts with a cleared prompt.
    s.box_active_last_frame = false;
    all_replaced(s);
    if (s.npc_last_id != 0) {
        s.npc_menu_highlight = -1;
        s.npc_last_id = 0;
    }
}

// Draws up to three windows from one dialog: the box with its text and button, the menu and the
// prompt. Each collects its reply while drawing and sends it only after its End call. The caller
// must run this only while the dialog is open, and call npc_conversation_absent otherwise.
void draw_npc_conversation(NpcDialogScreen& s, KeshNet& net, const NpcScreenEnv& env)
{
    NpcDialog& d = net.npc_.dialog;
    // Copied up front, so the answers below carry the id this frame was drawn for.
    const uint32_t npc_id = d.npc_id;
    const std::string text = strip_npc_text(d.text);
    if (npc_id != s.npc_last_id) {
        reset_prompt(s);
        s.npc_last_id = npc_id;
    }
    ImFont* font = env.text_font;
    const ImGuiStyle& style = ImGui::GetStyle();
    const bool enter = enter_pressed();
    // The box, menu and prompt key their items by what they show, so that a press held from a
    // page, menu or prompt never completes as a click on the one the server sends next.
    const int box_content = static_cast<int>(s.box_content.of(box_key(d)));
    const int menu_content = static_cast<int>(s.menu_content.of(menu_key(d)));
    bool new_prompt = false;
    const int prompt_content = static_cast<int>(s.prompt_content.of(prompt_key(d), &new_prompt));
    if (new_prompt)
        s.npc_input_focused = false; // another prompt's field takes the keyboard in its turn

    // ---- the box ----
    bool box_drawn = false;
    ImVec2 box_pos, box_size;
    float box_fit_height = 0.0f;
    // The box is left out when there is neither text nor a button; the menu and prompt then use
    // their own default position.
    if (!text.empty() || d.wait_next || d.close_button) {
        float scroll_h = 32.0f;
        if (!text.empty()) {
            ImFont* measure = font ? font : ImGui::GetFont();
            // Measures the text wrapped at 456, which is 24 less than the window's width, with the
            // same font that draws it.
            const ImVec2 size = measure->CalcTextSizeA(measure->FontSize, FLT_MAX, 456.0f, text.c_str());
            // The text area grows with the text between 32 pixels and 40 percent of the screen
            // height, then scrolls. On a 720 high screen the limit is 288.
            scroll_h = std::max(32.0f, std::min(env.height * 0.4f, size.y + style.ItemSpacing.y + 8.0f));
        }
        ImGui::SetNextWindowPos(ImVec2(std::max(20.0f, env.width / 3.0f), std::max(100.0f, env.height * 0.5f - 220.0f)),
                                ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Always);
        ImGui::SetNextWindowBgAlpha(0.94f);
        // ImGui takes the window's identity from the part after ###, so the box keeps its position
        // when the NPC's name changes.
        const std::string title = d.npc_name + "###npc_box";
        // The title font has to be active during Begin, because Begin draws the title bar.
        ui_style::push_title_font(env.header_font);
        ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
        ui_style::pop_title_font(env.header_font);
        ui_style::gold_top_strip();
        ImGui::BeginChild("##box_scroll", ImVec2(0, scroll_h), false);
        push_font(font);
        ui_style::text_with_codes(text.c_str(), ui_style::themed(NPC_TEXT_COLOUR), ImGui::GetContentRegionAvail().x);
        pop_font(font);
        ImGui::EndChild();
        ImGui::PushID(box_content); // the child window keeps its id: only the items change theirs
        push_font(font);
        NpcReply reply;
        if (d.wait_next) {
            // The button stands first in the condition so that it is submitted in each frame; with
            // Enter first, the short circuit would skip drawing it on the frame of the key press.
            if (ImGui::Button("Next  >", ImVec2(-1, 0)) || enter)
                reply = npc_reply(d, NpcAction::BoxButton, 0, 0, {});
        } else if (d.close_button) {
            if (ImGui::Button("Close", ImVec2(-1, 0)) || enter)
                reply = npc_reply(d, NpcAction::BoxButton, 0, 0, {});
        }
        pop_font(font);
        ImGui::PopID();
        // Position and size belong to the current window, so they must be read before End.
        box_pos = ImGui::GetWindowPos();
        box_size = ImGui::GetWindowSize();
        // The box takes the height its contents had in the frame before (the window fits them a
        // frame late): in the frame after "Next" it still has room for the button. The menu and
        // the prompt go under the height that fits this frame's contents, which the box takes in
        // the next frame, so that they stand still from their first frame: a click aimed at a row
        // as the first frame showed it lands on that row. The height is the GUI's fit: title bar
        // and padding, the contents in whole pixels, padding.
        const float top = ImGui::GetCursorStartPos().y;
        // The last item is the button, or the text area when there is no button. With top 30, an
        // item ending 200.6 below the window's top and a padding of 12, this gives 30 + 170 + 12 =
        // 212.
        box_fit_height = top + std::floor(ImGui::GetItemRectMax().y - box_pos.y - top) + style.WindowPadding.y;
        ImGui::End();
        box_drawn = true;
        answer(s, net, npc_id, reply);
    }
    // Saved for the next frame, where the cut-in is drawn before this function runs.
    s.box_active_last_frame = box_drawn;
    if (box_drawn)
        s.box_center_x = box_pos.x + box_size.x * 0.5f;

    // ---- the menu ----
    if (d.open && !d.menu.empty()) {
        const size_t n = d.menu.size();
        const float font_size = font ? font->FontSize : ImGui::GetFontSize();
        const float row_h = font_size + 2.0f * style.FramePadding.y;
        // Room for all rows plus 8, between 32 pixels and 45 percent of the screen height. Five
        // rows of 24 with a spacing of 4 need 5 * 28 + 8 = 148.
        const float list_h =
            std::max(32.0f, std::min(env.height * 0.45f, static_cast<float>(n) * (row_h + style.ItemSpacing.y) + 8.0f));
        place_below_box(box_drawn, box_pos, box_fit_height, env);
        ImGui::Begin("###npc_menu", nullptr, BELOW_BOX_FLAGS);
        push_font(font);
        ImGui::BeginChild("##menu_scroll", ImVec2(0, list_h), false);
        ImGui::PushID(menu_content);
        bool scroll_to_highlight = false;
        const int32_t count = static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
        // A menu without a highlight starts on its first row, and arrow keys pressed in that frame
        // are not applied.
        if (s.npc_menu_highlight < 0) {
            s.npc_menu_highlight = 0;
        } else if (s.npc_menu_highlight >= count) {
            s.npc_menu_highlight = count - 1; // the server sent a shorter menu
        } else {
            const int32_t moved = npc_menu_highlight_step(s.npc_menu_highlight, count,
                                                          imgui_compat::is_key_pressed(imgui_compat::Key::UpArrow),
                                                          imgui_compat::is_key_pressed(imgui_compat::Key::DownArrow));
            // Scrolls only when a key moved the highlight, so that the mouse wheel can move the
            // list away from the highlighted row.
            scroll_to_highlight = moved != s.npc_menu_highlight;
            s.npc_menu_highlight = moved;
        }
        int32_t chosen = -1;
        for (size_t i = 0; i < n; ++i) {
            char id[32];
            std::snprintf(id, sizeof id, "##menuopt%zu", i);
            const bool selected = static_cast<int32_t>(i) == s.npc_menu_highlight;
            // The row itself has no visible label: it takes the click, and the text with its
            // colour codes is drawn over it. One click highlights the row, a double click chooses
            // it.
            if (ImGui::Selectable(id, selected, ImGuiSelectableFlags_AllowDoubleClick, ImVec2(0, row_h))) {
                s.npc_menu_highlight = static_cast<int32_t>(i);
                if (ImGui::IsMouseDoubleClicked(0))
                    chosen = static_cast<int32_t>(i);
            }
            // The cursor is saved before it goes back to write over the row, and restored
            // afterwards so that the next row starts below this one.
            const ImVec2 after = ImGui::GetCursorScreenPos();
            const ImVec2 item = ImGui::GetItemRectMin();
            ImGui::SetCursorScreenPos(ImVec2(item.x + style.FramePadding.x, item.y + style.FramePadding.y));
            ui_style::text_with_codes(d.menu[i].c_str(), ui_style::themed(NPC_TEXT_COLOUR),
                                      ImGui::GetContentRegionAvail().x);
            ImGui::SetCursorScreenPos(after);
            if (selected && scroll_to_highlight)
                ImGui::SetScrollHereY(0.5f);
            if (chosen >= 0)
                break;
        }
        ImGui::PopID();
        ImGui::EndChild();
        // The child window has its own id stack, so the id pushed inside it does not cover these
        // buttons and must be pushed again.
        ImGui::PushID(menu_content);
        NpcReply reply;
        if (chosen >= 0) {
            reply = npc_reply(d, NpcAction::MenuChoose, chosen, 0, {});
            // Clearing the highlight makes the next menu start on its first row.
            s.npc_menu_highlight = -1;
        } else {
            const float w = (ImGui::GetContentRegionAvail().x - style.ItemSpacing.x) * 0.5f;
            ImGui::BeginDisabled(s.npc_menu_highlight < 0);
            const bool ok = ImGui::Button("OK", ImVec2(w, 0));
            ImGui::EndDisabled();
            if (ok || (enter && s.npc_menu_highlight >= 0)) {
                reply = npc_reply(d, NpcAction::MenuChoose, s.npc_menu_highlight, 0, {});
                s.npc_menu_highlight = -1;
            }
            ImGui::SameLine();
            // The kind is tested so that an OK or Enter from the same frame is not overwritten by
            // a cancel.
            if (ImGui::Button("Cancel", ImVec2(w, 0)) && reply.kind == NpcReply::None) {
                play_ui_sound("cancel.wav", 0.4f);
                reply = npc_reply(d, NpcAction::MenuCancel, 0, 0, {});
            }
        }
        ImGui::PopID();
        pop_font(font);
        ImGui::End();
        answer(s, net, npc_id, reply);
    }

    // ---- the prompt ----
    if (d.open && d.input_kind != 0) {
        place_below_box(box_drawn, box_pos, box_fit_height, env);
        ImGui::Begin("###npc_input", nullptr, BELOW_BOX_FLAGS);
        ImGui::PushID(prompt_content);
        push_font(font);
        // The buttons are 60 wide unless their labels need more in the text font.
        const float button_w = std::max(60.0f, std::max(ImGui::CalcTextSize("OK").x, ImGui::CalcTextSize("Cancel").x) +
                                                   2.0f * style.FramePadding.x);
        // The field gets what two buttons and two gaps leave: 456 - 120 - 16 = 320 with buttons of
        // 60 and a spacing of 8.
        const float field_w = ImGui::GetContentRegionAvail().x - 2.0f * button_w - 2.0f * style.ItemSpacing.x;
        // Focus goes to the next item submitted, so this must come right before the field. It is
        // asked for once per prompt; repeating it each frame would take the keyboard back from the
        // buttons.
        if (!s.npc_input_focused)
            ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(field_w);
        NpcReply reply;
        bool confirmed = false;
        if (d.input_kind == 1) {
            ImGui::InputInt("##npc_int", &s.npc_input_number, 0, 0);
            confirmed = ImGui::IsItemDeactivatedAfterEdit();
        } else {
            // With this flag the call returns true on Enter and not on each edit.
            confirmed = ImGui::InputText("##npc_str", s.npc_input_text, sizeof s.npc_input_text,
                                         ImGuiInputTextFlags_EnterReturnsTrue);
        }
        ImGui::SameLine();
        if (ImGui::Button("OK", ImVec2(button_w, 0)) || confirmed) {
            // npc_reply copies the typed text into the reply, so the buffer can be cleared before
            // the reply is sent below.
            reply = npc_reply(d, NpcAction::PromptOk, 0, s.npc_input_number, s.npc_input_text);
            s.npc_input_number = 0;
            s.npc_input_text[0] = '\0';
            s.npc_input_focused = false;
        } else {
            s.npc_input_focused = true;
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(button_w, 0)) && reply.kind == NpcReply::None) {
            reply = npc_reply(d, NpcAction::PromptCancel, 0, 0, {});
            s.npc_input_number = 0;
            s.npc_input_text[0] = '\0';
            s.npc_input_focused = false;
        }
        pop_font(font);
        ImGui::PopID();
        ImGui::End();
        answer(s, net, npc_id, reply);
    }
}

// =============================================================================================
// In-game prompts
// =============================================================================================

void draw_hidden_ui_hint(const char* bind_text, const NpcScreenEnv& env)
{
    // The pivot puts the window's bottom centre 16 pixels above the screen's lower edge. With no
    // background and no inputs, clicks there reach what lies behind.
    ImGui::SetNextWindowPos(ImVec2(env.width * 0.5f, env.height - 16.0f), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.0f);
    ImGui::Begin("##ui_hidden_hint", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav);
    ImGui::TextColored(ImVec4(1, 1, 1, 0.35f), "%s to restore UI", bind_text);
    ImGui::End();
}

// Lists the inventory items the server offers for identification and sends the picked index, or 0
// when cancelled. An empty list means there is nothing to choose and draws no window.
void draw_identify_chooser(KeshNet& net, const NpcScreenEnv& env, ContentGeneration& content)
{
    const std::vector<int16_t>& candidates = net.inventory_.identify_list;
    if (candidates.empty())
        return;
    const size_t n = candidates.size();
    // Another list (the next use of a magnifier) is another content: a press held from the
    // list before does not pick from it.
    uint64_t key = ContentGeneration::hash(n);
    // The cast through uint16_t keeps a negative index from being sign-extended: -1 enters the key
    // as 65535.
    for (const int16_t index : candidates)
        key = ContentGeneration::hash(static_cast<uint64_t>(static_cast<uint16_t>(index)), key);
    const int generation = static_cast<int>(content.of(key));
    ImGui::SetNextWindowPos(ImVec2(env.width * 0.5f, env.height * 0.4f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(320, 0), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.94f);
    ui_style::push_title_font(env.header_font);
    ImGui::Begin("Identify Item###identify_popup", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    ui_style::pop_title_font(env.header_font);
    ui_style::gold_top_strip();
    push_font(env.body_font);
    ImGui::TextWrapped("Select an item to identify:");
    ImGui::Spacing();
    // 28 pixels a row plus 8, at most 300: five items give 148, eleven would need 316 and scroll
    // instead.
    const float list_h = std::min(300.0f, 8.0f + 28.0f * static_cast<float>(std::min<size_t>(n, 1000)));
    imgui_compat::begin_child("##id_scroll", ImVec2(0, list_h), imgui_compat::ChildFlags_Borders);
    ImGui::PushID(generation);
    int32_t picked = -1;
    for (const int16_t index : candidates) {
        const InventoryItem* item = nullptr;
        for (const InventoryItem& it : net.inventory_.items)
            if (it.index == index) {
                item = &it;
                break;
            }
        // A candidate index with no matching inventory item gets no row.
        if (!item)
            continue;
        char label[128];
        // The index after ## is not shown but gives items with equal labels different ids.
        std::snprintf(label, sizeof label, "%s##id_%d",
                      ui_style::unidentified_label(item->type, item->location, item->sprite), index);
        if (ImGui::Selectable(label))
            picked = index;
        // The icon is fetched only for the row under the mouse; 0 means there is no picture, and
        // then no tooltip opens.
        if (ImGui::IsItemHovered()) {
            const uint32_t icon = g_item_icons.fetch_unidentified(item->item_id);
            if (icon != 0) {
                ImGui::BeginTooltip();
                ImGui::Image(imgui_compat::texture_id(icon), ImVec2(24, 24));
                ImGui::EndTooltip();
            }
        }
    }
    ImGui::PopID();
    imgui_compat::end_child();
    ImGui::Spacing();
    ImGui::PushID(generation);
    const bool cancel = ImGui::Button("Cancel", ImVec2(-1, 0));
    ImGui::PopID();
    pop_font(env.body_font);
    ImGui::End();
    // Marked before the send, so that a list with the same indexes counts as new content next
    // time. A pick takes precedence over Cancel below.
    if (picked >= 0 || cancel)
        content.replaced();
    if (picked >= 0)
        net.send_identify_item(static_cast<int16_t>(picked));
    else if (cancel)
        net.send_identify_item(0);
}

// Draws the running progress bar and reports its end to the server. now_ticks must come from the
// clock that stamped progress_start_ms.
void draw_progress_bar(KeshNet& net, const NpcScreenEnv& env, uint32_t now_ticks, std::optional<uint32_t>& shown_start)
{
    WorldCues& cues = net.cues_;
    if (!cues.progress_active)
        return;
    const ProgressStep step = progress_step(now_ticks, cues.progress_start_ms, cues.progress_duration_ms);
    if (step.complete) {
        // Cleared along with the report, so the next frame returns early and completion is sent
        // once per progress.
        cues.progress_active = false;
        net.send_progress_complete();
        return;
    }
    if (!step.draw)
        return;
    ImGui::SetNextWindowPos(ImVec2(env.width * 0.5f, env.height * 0.65f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Both sides given, so the bar shows from its first frame (a window that sizes itself to its
    // contents stays hidden in the frame it is first made).
    ImGui::SetNextWindowSize(ImVec2(316, 20 + 2 * ImGui::GetStyle().WindowPadding.y), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.85f);
    ImGui::Begin("##progressbar", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_NoNav);
    ImGui::ProgressBar(step.fraction, ImVec2(300, 20));
    ImGui::End();
    // An empty shown_start differs from any start, so the first bar is logged too; after that
    // there is one line per start time and not one per frame.
    if (shown_start != cues.progress_start_ms) {
        shown_start = cues.progress_start_ms;
        log_write("[Progress] bar shown for %u ms\n", static_cast<unsigned>(cues.progress_duration_ms));
    }
}

// Draws the server's number in large digits at a quarter of the screen height. steady_ms32 must be
// on the same clock as showdigit_at, which is not the clock of the progress bar.
void draw_digit_display(const KeshNet& net, const NpcScreenEnv& env, uint32_t steady_ms32)
{
    const WorldCues& cues = net.cues_;
    if (!cues.showdigit_active)
        return;
    const std::optional<int32_t> value =
        digit_display_value(cues.showdigit_type, cues.showdigit_value, ms_since(steady_ms32, cues.showdigit_at));
    if (!value)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(*value));
    ImFont* font = env.header_font ? env.header_font : ImGui::GetFont();
    const float size = font->FontSize * 3.0f;
    // Measured at the enlarged size so that half the width can be taken off to centre the number,
    // whose width changes with its digits.
    const ImVec2 extent = font->CalcTextSizeA(size, 600.0f, 0.0f, text);
    const ImVec2 pos(env.width * 0.5f - extent.x * 0.5f, env.height * 0.25f);
    // The foreground list draws over all windows. The dark copy goes first, two pixels down and
    // right, so that it lies under the digits as a shadow.
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    dl->AddText(font, size, ImVec2(pos.x + 2, pos.y + 2), IM_COL32(0, 0, 0, 180), text);
    dl->AddText(font, size, pos, IM_COL32(255, 220, 100, 255), text);
}

// =============================================================================================
// The frame's phase
// =============================================================================================

void run_npc_screens(NpcScreens& ui, KeshNet& net, const NpcScreensFrame& f)
{
    // An empty reader stands in when the frame brings none, so that the calls below can take a
    // reference.
    static const AssetReader NO_READER;
    const AssetReader& reader = f.reader ? *f.reader : NO_READER;

    // Stylist request and cut-in.
    const CutinRequest request = cutin_request(ui.stylist.stylist_open, net.npc_.dialog);
    // This comes before the tests of stylist_open further down, so a stylist window opened here
    // already takes the conversation's place in this frame.
    if (request.open_stylist)
        open_stylist(ui.stylist, net, reader, f.game_data_loaded);
    update_cutin(ui.cutin, request.name, f.game_data_loaded, reader);
    std::optional<float> box_center;
    // Both conditions are needed: a centre saved from the last frame counts only if the box was
    // drawn then and the dialog is still open.
    if (net.npc_.dialog.open && ui.dialog.box_active_last_frame)
        box_center = ui.dialog.box_center_x;
    draw_cutin(ui.cutin, net.npc_.dialog.cutin_type, f.env.width, f.env.height, box_center);

    // Stylist window and own sprite rebuild.
    if (ui.stylist.stylist_open)
        draw_stylist(ui.stylist, net, reader, f.own_sprites, f.env.width, f.env.height, f.env.header_font,
                     f.env.body_font, f.own_box, f.launcher);

    // Conversation windows.
    if (net.npc_.dialog.open && !ui.stylist.stylist_open)
        draw_npc_conversation(ui.dialog, net, f.env);
    else
        npc_conversation_absent(ui.dialog);

    // The in-game prompts.
    if (!f.in_game_prompts || net.state() != IN_GAME)
        return;
    // With the UI hidden, the hint on how to bring it back is drawn in place of the prompts.
    if (f.hide_ui) {
        draw_hidden_ui_hint(f.hide_ui_bind, f.env);
        return;
    }
    draw_identify_chooser(net, f.env, ui.identify_content);
    draw_progress_bar(net, f.env, f.now_ticks, ui.progress_shown_start);
    draw_digit_display(net, f.env, f.steady_ms32);
}

// Fills the frame's inputs from Game and runs the screens. Without a network client there is no
// dialog to show, so it returns at once.
void npc_screens(Game& g)
{
    if (!g.net)
        return;
    KeshNet& net = *g.net;
    // The progress bar is stamped on the frame's clock, as this phase reads it.
    if (!net.sdl_ticks_)
        net.sdl_ticks_ = g.frame.clock.ticks;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    NpcScreensFrame f;
    f.env.width = display.x;
    f.env.height = display.y;
    // Dialog text falls back to the body font when no dialog font is loaded.
    f.env.text_font = ui_font_dialog ? ui_font_dialog : ui_font_body;
    f.env.header_font = ui_font_header;
    f.env.body_font = ui_font_body;
    const AssetReader reader = make_asset_reader(g.archives);
    // The frame holds only pointers to this reader and to the bind text below, so both locals must
    // live until run_npc_screens returns.
    f.reader = &reader;
    f.game_data_loaded = g.data.game_data_loaded;
    f.own_sprites = &g.own_sprites;
    // Without a character on screen own_box keeps its default, since the stored coordinates would
    // not belong to this frame.
    if (g.own.own_on_screen)
        f.own_box = own_character_box(g.own.own_sx, g.own.own_sy, g.own.own_scale);
    if (const HudLayout::Slot& l = g.hud_layout.slot(HudLayout::LAUNCHER); l.x >= 0.0f && !g.frame.hide_ui)
        f.launcher = ScreenBox{true, l.x, l.y, l.x + l.w, l.y + l.h};
    f.in_game_prompts = g.frame.app_state == RENDERING;
    f.hide_ui = g.frame.hide_ui != 0;
    char bind[32];
    format_keybind(g.settings.binds[KA_HIDE_UI], bind, sizeof bind);
    f.hide_ui_bind = bind;
    // Two clocks are handed on: the frame's ticks time the progress bar and the steady
    // milliseconds time the digits. Swapping them would give wrong elapsed times.
    f.now_ticks = g.frame.frame_ticks;
    f.steady_ms32 = frame_steady_ms(g.frame);
    run_npc_screens(g.npc_ui, net, f);
}

void npc_screens_shutdown(Game& g)
{
    release_cutin(g.npc_ui.cutin); // the own sprite set goes with the map teardown
}
