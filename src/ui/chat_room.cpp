/*
 * Draws the create dialog, the room window and the password prompt with ImGui, and turns the
 * player's input into requests sent through KeshNet. The room's title, members and lines are only
 * read from net.chat_rooms_.current; this class holds the open flags and the text being typed.
 * open_create and open_password_prompt set a flag, the matching draw method shows its window while
 * the flag stays set, and create_ or join_ sends the request and clears it. The room window has no
 * flag and follows in_room.
 */
#include "ui/chat_room.h"

#include "net/kesh_net.h"
#include "ui/hud_layout.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// =============================================================================================
// Rules
// =============================================================================================

int32_t chat_room_limit(int32_t typed) { return std::clamp(typed, 2, 20); }

bool chat_room_member_menu(bool own_room, const std::string& own_name, const std::string& member_name)
{
    return own_room && member_name != own_name;
}

// =============================================================================================
// Requests
// =============================================================================================

void ChatRoom::open_create(const KeshNet& net)
{
    // One room at a time: inside a room the dialog does not open. The title and limit of the last
    // use stay as starting values.
    if (net.chat_rooms_.current.in_room)
        return;
    create_open = true;
}

// The id is kept because the request goes out later, in join_. Clearing the buffer keeps text
// typed for one room from being sent to another.
void ChatRoom::open_password_prompt(uint32_t room_id)
{
    join_room_id = room_id;
    std::memset(join_password, 0, sizeof join_password);
    password_prompt_open = true;
}

void ChatRoom::create_(KeshNet& net)
{
    if (title[0] == '\0')
        return;
    // Clamped once more right before the cast to uint16_t: 1 becomes 2 and 50 becomes 20, so the
    // value fits.
    limit = chat_room_limit(limit);
    // strnlen stops at the last byte but one, so the read stays inside the buffer even if no
    // terminator is found.
    net.send_create_chatroom(std::string(title, strnlen(title, sizeof title - 1)),
                             std::string(password, strnlen(password, sizeof password - 1)),
                             static_cast<uint16_t>(limit), static_cast<uint8_t>(is_public ? 1 : 0));
    create_open = false;
}

void ChatRoom::send_room_line_(KeshNet& net)
{
    if (room_input[0] == '\0')
        return;
    net.send_chat(std::string(room_input, strnlen(room_input, sizeof room_input - 1)));
    std::memset(room_input, 0, sizeof room_input);
}

// The prompt closes as soon as the request is sent, without waiting for an answer. Empty text is
// sent as it is, unlike in create_, which needs a title.
void ChatRoom::join_(KeshNet& net)
{
    net.send_join_chatroom(join_room_id, std::string(join_password, strnlen(join_password, sizeof join_password - 1)));
    password_prompt_open = false;
    std::memset(join_password, 0, sizeof join_password);
}

// =============================================================================================
// Drawing
// =============================================================================================

void ChatRoom::draw_create_dialog(KeshNet& net, float display_w, float display_h, const HudLayout& layout)
{
    if (!create_open)
        return;
    // Equal minimum and maximum widths fix the dialog at 320 px, while the auto-resize flag lets
    // the height grow when the password field appears.
    ImGui::SetNextWindowSizeConstraints(ImVec2(320.0f, 0.0f), ImVec2(320.0f, 1e9f));
    layout.place_window("Create Chat Room", ImVec2(display_w * 0.5f, display_h * 0.5f), ImVec2(0.5f, 0.5f),
                        ImGuiCond_Appearing);
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
    // ImGui clears create_open itself when the title bar's close button is used. End has to follow
    // Begin whether or not it returned true.
    if (ImGui::Begin("Create Chat Room", &create_open, flags)) {
        ImGui::TextUnformatted("Title");
        ImGui::SetNextItemWidth(-1.0f);
        const bool enter = ImGui::InputText("##cr_title", title, sizeof title, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::Spacing();
        ImGui::TextUnformatted("Max Members");
        ImGui::SetNextItemWidth(100.0f);
        ImGui::InputInt("##cr_limit", &limit, 1, 5);
        // Typed numbers are unbounded, so the value is clamped every frame: 0 becomes 2 and 99
        // becomes 20.
        limit = chat_room_limit(limit);
        ImGui::Spacing();
        // The last argument is the value the button writes into is_public, and the button shows as
        // chosen while the two are equal.
        ImGui::RadioButton("Public", &is_public, 1);
        ImGui::SameLine();
        ImGui::RadioButton("Private", &is_public, 0);
        if (!is_public) {
            ImGui::Spacing();
            ImGui::TextUnformatted("Password");
            ImGui::SetNextItemWidth(-1.0f);
            ImGui::InputText("##cr_pass", password, sizeof password, ImGuiInputTextFlags_Password);
        }
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        const bool empty = title[0] == '\0';
        ImGui::BeginDisabled(empty);
        const bool create = ImGui::Button("Create", ImVec2(120.0f, 0.0f));
        ImGui::EndDisabled();
        // BeginDisabled stops only the button. Enter in the title field arrives by its own way, so
        // the empty title is tested again here.
        if ((create || enter) && !empty)
            create_(net);
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f)))
            create_open = false;
    }
    ImGui::End();
}

// The window gets no close button (Begin receives a null flag), so the player leaves by the button
// at the bottom, and the window goes once in_room is false.
void ChatRoom::draw_room_window(KeshNet& net, float display_w, float display_h, const HudLayout& layout)
{
    const ChatRoomState& room = net.chat_rooms_.current;
    if (!room.in_room)
        return;
    const std::string own_name(net.character_.name, strnlen(net.character_.name, sizeof net.character_.name));
    char window_title[128];
    // ImGui takes the window's id from ### on, so "Trade (3/20)###chatroom" and "Trade
    // (4/20)###chatroom" are the same window, and it keeps its place and size when a member joins.
    std::snprintf(window_title, sizeof window_title, "%s (%d/%d)###chatroom", room.title.c_str(),
                  static_cast<int>(room.members.size()), static_cast<int>(room.limit));
    ImGui::SetNextWindowSize(ImVec2(440.0f, 360.0f), ImGuiCond_Appearing);
    ImGui::SetNextWindowSizeConstraints(ImVec2(340.0f, 240.0f), ImVec2(800.0f, 600.0f));
    layout.place_window(window_title, ImVec2(display_w * 0.5f, display_h * 0.5f), ImVec2(0.5f, 0.5f),
                        ImGuiCond_Appearing);
    if (ImGui::Begin(window_title, nullptr, ImGuiWindowFlags_NoCollapse)) {
        const ImGuiStyle& style = ImGui::GetStyle();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // The members' column: 130 px, or as wide as its longest line needs, up to half the room.
        float members_w = 130.0f;
        for (const ChatRoomMember& m : room.members) {
            char label[96];
            // At most 63 bytes of the name plus 8 of "[Owner] " make 71, which fits the 96. The
            // list below builds its labels the same way, so the measured width is the drawn one.
            std::snprintf(label, sizeof label, "%s%.63s", m.role == 0 ? "[Owner] " : "", m.name.c_str());
            members_w = std::max(members_w, ImGui::CalcTextSize(label).x + 2.0f * style.WindowPadding.x +
                                                style.ScrollbarSize + style.ItemSpacing.x);
        }
        // With avail.x at 400 the limit is 200, so a column that wants 260 gets 200. With 200 the
        // half would be 100, but the limit does not go below 130.
        members_w = std::min(members_w, std::max(130.0f, 0.5f * avail.x));
        const float log_w = avail.x - members_w - style.ItemSpacing.x;
        // Two rows are kept free below the lists, for the input line and the leave button.
        const float h = std::max(40.0f, avail.y - 2.0f * (ImGui::GetFrameHeightWithSpacing() + style.ItemSpacing.y));
        ImGui::BeginChild("##cr_log", ImVec2(log_w, h), true);
        // Read before the lines are drawn, so it tells whether the view stood within 10 px of the
        // end before new ones came in. Only then does the log scroll along; a player who has
        // scrolled back keeps the place.
        const bool at_bottom = ImGui::GetScrollMaxY() <= 0.0f || ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 10.0f;
        ImGui::PushTextWrapPos(0.0f);
        // TextUnformatted takes the line as it is, so a % in it is not read as a format.
        for (const std::string& line : room.lines)
            ImGui::TextUnformatted(line.c_str());
        ImGui::PopTextWrapPos();
        if (at_bottom)
            ImGui::SetScrollHereY(1.0f);
        ImGui::EndChild();
        ImGui::SameLine();
        ImGui::BeginChild("##cr_members", ImVec2(members_w, h), true);
        ImGui::TextUnformatted("Members");
        ImGui::Separator();
        // The choice is copied here and sent after the loop, so that nothing a send may do to the
        // member list can invalidate m while the list is walked.
        std::string kick;
        std::string promote;
        for (size_t i = 0; i < room.members.size(); ++i) {
            const ChatRoomMember& m = room.members[i];
            char label[96];
            std::snprintf(label, sizeof label, "%s%.63s", m.role == 0 ? "[Owner] " : "", m.name.c_str());
            // Keyed by the member, not the row: the menu opened on a member stays that member's
            // when the list changes under it.
            ImGui::PushID(m.name.c_str());
            ImGui::Selectable(label);
            // The popup belongs to the Selectable drawn just before it and opens on a right click
            // there. EndPopup may be called only when the begin call returned true.
            if (chat_room_member_menu(room.is_owner, own_name, m.name) && ImGui::BeginPopupContextItem("##member")) {
                if (ImGui::MenuItem("Kick"))
                    kick = m.name;
                if (ImGui::MenuItem("Make Owner"))
                    promote = m.name;
                ImGui::EndPopup();
            }
            ImGui::PopID();
        }
        ImGui::EndChild();
        if (!kick.empty())
            net.send_kick_from_chat(kick);
        if (!promote.empty())
            net.send_change_chat_owner(promote);

        ImGui::SetNextItemWidth(log_w - 60.0f);
        const bool enter =
            ImGui::InputText("##cr_input", room_input, sizeof room_input, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        const bool send = ImGui::Button("Send", ImVec2(54.0f, 0.0f));
        if (enter || send)
            send_room_line_(net);
        // Both labels send the same request. Nothing is changed locally, so the window stays until
        // in_room changes.
        if (ImGui::Button(room.is_owner ? "Destroy Room" : "Leave Room"))
            net.send_leave_chatroom();
    }
    ImGui::End();
}

void ChatRoom::draw_password_popup(KeshNet& net)
{
    if (!password_prompt_open)
        return;
    // ImGui tracks open popups by id, apart from password_prompt_open, and this call carries the
    // flag over to it. It must run at the same ID stack level as BeginPopupModal, or the ids
    // differ and the prompt does not show.
    ImGui::OpenPopup("Enter Password###cr_pw");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("Enter Password###cr_pw", &password_prompt_open, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("This chat room requires a password.");
        ImGui::Spacing();
        ImGui::SetNextItemWidth(200.0f);
        const bool enter = ImGui::InputText("##cr_joinpw", join_password, sizeof join_password,
                                            ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::Spacing();
        if (ImGui::Button("Join", ImVec2(100.0f, 0.0f)) || enter) {
            join_(net);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(100.0f, 0.0f))) {
            password_prompt_open = false;
            std::memset(join_password, 0, sizeof join_password);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // Covers closing by the title bar's button, which clears the flag without passing through Join
    // or Cancel, so the typed text is dropped on that way out too.
    if (!password_prompt_open)
        std::memset(join_password, 0, sizeof join_password);
}
