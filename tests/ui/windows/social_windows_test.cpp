// The party, friends and guild windows: their rules over the network client's records, and
// in the GUI against the fake map server the requests a person's clicks and typing send.
#include "ui/windows/friends_window.h"
#include "ui/windows/guild_window.h"
#include "ui/windows/party_window.h"
#include "ui/windows/social_rules.h"

#include "../../net/map_phase_fixture.h"
#include "support/drawn_text.h"
#include "support/gui_harness.h"
#include "ui/hud_layout.h"
#include "ui/ui_style.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

PartyMember member(uint32_t account, const char* name, bool leader, bool online, int32_t hp, int32_t max_hp,
                   const char* map = "")
{
    PartyMember m;
    m.account_id = account;
    std::strncpy(m.name, name, sizeof m.name - 1);
    std::strncpy(m.map, map, sizeof m.map - 1);
    m.leader = leader;
    m.online = online;
    m.hp = hp;
    m.max_hp = max_hp;
    return m;
}

bool same(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

TEST(SocialRules, HpBarColourAndFraction)
{
    const ImVec4 green(0.298f, 1.0f, 0.298f, 1.0f), yellow(1.0f, 0.85f, 0.3f, 1.0f), red(1.0f, 0.298f, 0.298f, 1.0f);
    struct Case {
        int32_t hp, max;
        float fraction;
        ImVec4 colour;
    };
    const Case cases[] = {{30, 100, 0.3f, yellow},
                          {25, 100, 0.25f, red},
                          {51, 100, 0.51f, green},
                          {150, 100, 1.0f, green},
                          {-5, 100, 0.0f, red}};
    for (const Case& c : cases) {
        const float f = social_rules::hp_fraction(member(1, "a", false, true, c.hp, c.max));
        EXPECT_FLOAT_EQ(f, c.fraction) << c.hp;
        EXPECT_TRUE(same(social_rules::hp_colour(f), c.colour)) << c.hp;
    }
    EXPECT_LT(social_rules::hp_fraction(member(1, "a", false, true, 0, 0)), 0.0f) << "no HP reported: no bar";
}

TEST(SocialRules, MemberLinesMapsAndOwnRow)
{
    EXPECT_EQ(social_rules::map_text(member(1, "a", false, true, 1, 1, "prontera.gat")), "prontera");
    PartyMember long_map = member(1, "a", false, true, 1, 1);
    std::memset(long_map.map, 'm', sizeof long_map.map); // 16 bytes and no end
    EXPECT_EQ(social_rules::map_text(long_map), std::string(16, 'm'));

    const PartyMember leader = member(7, "Aria", true, false, 0, 0);
    EXPECT_EQ(social_rules::member_line(leader), "[L] Aria  (offline)");
    EXPECT_TRUE(same(social_rules::member_colour(leader), ui_style::COL_GOLD));
    EXPECT_TRUE(same(social_rules::member_colour(member(8, "Bo", false, false, 0, 0)), ui_style::COL_TEXT_DIM));
    EXPECT_TRUE(social_rules::is_own_row(leader, 7));
    EXPECT_FALSE(social_rules::is_own_row(leader, 8));
}

TEST(SocialRules, GuildPositionsAndMasterWithinTheFieldSize)
{
    GuildInfo g;
    std::strcpy(g.position_names[3], "Officer");
    EXPECT_EQ(social_rules::position_text(g, 3), "Officer");
    EXPECT_EQ(social_rules::position_text(g, 4), "4") << "no title: the number";
    EXPECT_EQ(social_rules::position_text(g, 25), "25");

    // Names that fill their 24 bytes: compared within the field, never past it.
    GuildMember m;
    std::memset(g.master, 'M', sizeof g.master);
    std::memset(m.name, 'M', sizeof m.name);
    EXPECT_TRUE(social_rules::is_master(g, m));
    m.name[23] = 'X';
    EXPECT_FALSE(social_rules::is_master(g, m));
    EXPECT_EQ(social_rules::field(m.name).size(), 24u);
}

// ---- in the GUI, against the fake map server ----

class SocialGui : public net_test::MapPhase {
  protected:
    void draw() { gui.frame(body()); }
    std::function<void()> body()
    {
        return [this] {
            party.draw(nullptr, nullptr, net, 1280, 720, layout);
            party.draw_invite_popup(net);
            friends.draw(nullptr, nullptr, net, 1280, 720, layout);
            guild.draw(nullptr, nullptr, net, 1280, 720, layout);
        };
    }
    const ImGuiWindow* window(const char* name) { return ImGui::FindWindowByName(name); }
    test_support::GuiHarness gui;
    PartyWindow party;
    const HudLayout layout; // no HUD drawn: nothing to keep clear of
    FriendsWindow friends;
    GuildWindow guild;
};

TEST_F(SocialGui, RightClickKickOffersOnlyOtherMembers)
{
    enter_game();
    net.account_.account_id = 2000000;
    net.party_.in_party = true;
    std::strcpy(net.party_.list_name, "Team");
    net.party_.members = {member(2000000, "Me", true, true, 50, 100, "prontera.gat"),
                          member(2000001, "Other", false, false, 0, 0)};
    party.open = true;
    draw();
    draw();
    const ImGuiWindow* w = window("Team  [Alt+P]");
    ASSERT_NE(w, nullptr);
    // Down the member list, right-clicking each line: only the other member's opens a menu.
    bool menu = false;
    ASSERT_TRUE(gui.right_click_down(w->Pos.x + 30, w->Pos.y + 30, w->Pos.y + w->Size.y, 4, body(), [&] {
        menu = !ImGui::GetCurrentContext()->OpenPopupStack.empty();
        return menu;
    }));
    // The menu's one item, just below the pointer.
    const ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    gui.click(ImVec2(popup->Pos.x + 20, popup->Pos.y + popup->Size.y / 2), body());
    std::vector<uint8_t> want(30, 0);
    want[0] = 0x03, want[1] = 0x01, want[2] = 0x81, want[3] = 0x84, want[4] = 0x1E, want[5] = 0x00;
    std::memcpy(want.data() + 6, "Other", 5);
    EXPECT_EQ(sent_n(30), want);
}

TEST_F(SocialGui, EnterInTheAddFieldSendsAndEmptiesIt)
{
    enter_game();
    friends.open = true;
    draw();
    draw();
    const ImGuiWindow* w = window("Friends  [Alt+F]");
    ASSERT_NE(w, nullptr);
    const ImGuiID field = ImHashStr("##addname", 0, w->ID);
    ImVec2 at;
    ASSERT_TRUE(gui.locate(field, w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y), 6, body(), &at));
    gui.click(at, body());
    ImGui::GetIO().AddInputCharactersUTF8("Mira");
    draw();
    gui.key_down(imgui_compat::Key::Enter);
    draw();
    gui.key_up(imgui_compat::Key::Enter);
    draw();
    std::vector<uint8_t> want(26, 0);
    want[0] = 0xEC, want[1] = 0x07;
    std::memcpy(want.data() + 2, "Mira", 4);
    EXPECT_EQ(sent_n(26), want);
    // The field is empty again: a second Enter sends nothing.
    gui.key_down(imgui_compat::Key::Enter);
    draw();
    gui.key_up(imgui_compat::Key::Enter);
    draw();
    EXPECT_TRUE(sent(200).empty());
}

// The empty name field stands out from the window in either theme, as a text must from what
// it stands on (the themes' frame colour lies almost on the dark window's).
TEST_F(SocialGui, TheEmptyAddFieldStandsOutFromTheWindowInEitherTheme)
{
    enter_game();
    friends.open = true;
    for (const int theme : {0, 1}) {
        ui_style::apply(theme);
        draw();
        draw();
        const ImGuiWindow* w = window("Friends  [Alt+F]");
        ASSERT_NE(w, nullptr);
        ImVec2 at;
        ASSERT_TRUE(gui.locate(ImHashStr("##addname", 0, w->ID), w->Pos,
                               ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y), 6, body(), &at));
        gui.mouse_move(-100, -100); // not hovered
        draw();
        const test_support::ScreenPoints screen;
        const ImVec2 beside(w->Pos.x + 4, at.y); // the window's padding left of the field
        float ratio = 21.0f;
        for (const ImVec4& world : {ImVec4(0, 0, 0, 1), ImVec4(1, 1, 1, 1)})
            ratio = std::min(ratio, test_support::contrast_ratio(screen.at(at, SIZE_MAX, world),
                                                                 screen.at(beside, SIZE_MAX, world)));
        EXPECT_GE(ratio, 2.0f) << "theme " << theme;
    }
    ui_style::apply(0); // the named colours back to the dark theme's for what runs next
}

TEST_F(SocialGui, FriendRequestAnsweredAndCleared)
{
    enter_game();
    friends.open = true;
    net.friends_.request_pending = true;
    net.friends_.request_account = 0x01020304;
    net.friends_.request_char = 0x0A0B0C0D;
    std::strcpy(net.friends_.request_name, "Pip");
    draw();
    draw();
    const ImGuiWindow* w = window("Friends  [Alt+F]");
    ASSERT_NE(w, nullptr);
    ImVec2 at;
    // The buttons are keyed by the request's account and character.
    const int account = 0x01020304, character = 0x0A0B0C0D;
    const ImGuiID request = ImHashData(&character, sizeof character, ImHashData(&account, sizeof account, w->ID));
    ASSERT_TRUE(gui.locate(ImHashStr("Accept", 0, request), w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y),
                           6, body(), &at));
    gui.click(at, body());
    EXPECT_EQ(sent_n(14),
              (std::vector<uint8_t>{0x08, 0x02, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 1, 0, 0, 0}));
    EXPECT_FALSE(net.friends_.request_pending);
    EXPECT_EQ(net.friends_.request_name[0], 0);
}

TEST_F(SocialGui, LeaveButtonsAndTheInvitePopup)
{
    enter_game();
    guild.open = true;
    net.guild_.in_guild = true;
    std::strcpy(net.guild_.name, "Keep");
    draw();
    draw();
    // An invitation arrives while the guild window is open: its popup comes to the front.
    net.party_.invite_pending = true;
    net.party_.invite_id = 0x55;
    std::strcpy(net.party_.invite_name, "Hunters");
    draw();
    draw();
    const ImGuiWindow* invite = window("##party_invite");
    ASSERT_NE(invite, nullptr);
    ImVec2 at;
    const int invitation = 0x55; // the buttons are keyed by the invitation
    ASSERT_TRUE(gui.locate(ImHashStr("Decline", 0, ImHashData(&invitation, sizeof invitation, invite->ID)), invite->Pos,
                           ImVec2(invite->Pos.x + invite->Size.x, invite->Pos.y + invite->Size.y), 6, body(), &at));
    gui.click(at, body());
    EXPECT_EQ(sent_n(10), (std::vector<uint8_t>{0xFF, 0x00, 0x55, 0, 0, 0, 0, 0, 0, 0}));
    draw();
    EXPECT_FALSE(window("##party_invite")->Active) << "the popup goes with the answer";

    const ImGuiWindow* g = window("Keep  [Alt+G]");
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->Active) << "the guild window shows the guild's name";

    net.party_.in_party = true;
    std::strcpy(net.party_.list_name, "Hunters");
    party.open = true;
    draw();
    draw();
    const ImGuiWindow* p = window("Hunters  [Alt+P]");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(gui.locate(ImHashStr("Leave Party", 0, p->ID), p->Pos,
                           ImVec2(p->Pos.x + p->Size.x, p->Pos.y + p->Size.y), 6, body(), &at));
    gui.click(at, body());
    EXPECT_EQ(sent_n(2), (std::vector<uint8_t>{0x00, 0x01}));
}

// In the interface's own fonts, at their first sizes: the party window of a party of four
// and the guild window of twelve members keep "Leave Party" and "Leave Guild" inside the
// window (the members scroll above them), and the invitation shows whole, without a
// scrollbar. Each button can be pointed at; a click on Leave Party sends its request.
class SocialGuiFonts : public net_test::MapPhase {
  protected:
    ~SocialGuiFonts() override { ui_style::forget_fonts(); } // they go with the harness's atlas
    void draw(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            gui.frame(body());
    }
    std::function<void()> body()
    {
        return [this] {
            party.draw(ui_font_header, ui_font_body, net, 1280, 720, layout);
            party.draw_invite_popup(net);
            guild.draw(ui_font_header, ui_font_body, net, 1280, 720, layout);
        };
    }
    const ImGuiWindow* window(const char* name) { return ImGui::FindWindowByName(name); }

    test_support::GuiHarness gui{1280, 720, [] {
                                     ui_style::load_fonts(std::string(QUENMAR_TEST_BINARY_DIR) + "/src/");
                                     ui_style::apply(0);
                                 }};
    PartyWindow party;
    const HudLayout layout; // no HUD drawn: nothing to keep clear of
    GuildWindow guild;
};

TEST_F(SocialGuiFonts, LeaveButtonsAndTheInvitationShowWhole)
{
    enter_game();
    net.party_.in_party = true;
    std::strcpy(net.party_.list_name, "Hunters");
    net.party_.members = {member(2000000, "Me", true, true, 50, 100, "prontera.gat"),
                          member(2000001, "Other", false, true, 80, 100, "prontera.gat"),
                          member(2000002, "Third", false, true, 10, 100, "geffen.gat"),
                          member(2000003, "Fourth", false, false, 0, 0)};
    party.open = true;
    net.guild_.in_guild = true;
    std::strcpy(net.guild_.name, "Keep");
    for (int i = 0; i < 12; ++i) {
        GuildMember m;
        std::snprintf(m.name, sizeof m.name, "Member%d", i);
        m.level = static_cast<uint16_t>(10 + i);
        m.online = i % 2;
        net.guild_.members.push_back(m);
    }
    guild.open = true;
    draw(3);
    // An invitation arrives while both are open: it comes to the front.
    net.party_.invite_pending = true;
    net.party_.invite_id = 0x55;
    std::strcpy(net.party_.invite_name, "Rovers");
    draw(3);

    struct Case {
        const char* window;
        const char* button;
        bool by_invitation; // keyed by the invitation it answers
    };
    const int invitation = 0x55;
    for (const Case& c : {Case{"Hunters  [Alt+P]", "Leave Party", false}, Case{"Keep  [Alt+G]", "Leave Guild", false},
                          Case{"##party_invite", "Decline", true}}) {
        const ImGuiWindow* w = window(c.window);
        ASSERT_NE(w, nullptr) << c.window;
        ImVec2 at;
        const ImGuiID seed = c.by_invitation ? ImHashData(&invitation, sizeof invitation, w->ID) : w->ID;
        ASSERT_TRUE(gui.locate(ImHashStr(c.button, 0, seed), w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y),
                               6, body(), &at))
            << c.button << " cannot be pointed at";
        // The button is the window's last item: it ends inside the part that shows.
        EXPECT_LE(w->DC.CursorMaxPos.y, w->InnerClipRect.Max.y) << c.button << " runs past the window's edge";
    }
    const ImGuiWindow* invite = window("##party_invite");
    EXPECT_FALSE(invite->ScrollbarY) << "the invitation scrolls";
    EXPECT_LE(invite->ContentSize.y + 2 * ImGui::GetStyle().WindowPadding.y, invite->Size.y + 0.5f);

    const ImGuiWindow* p = window("Hunters  [Alt+P]");
    ImVec2 at;
    ASSERT_TRUE(gui.locate(ImHashStr("Leave Party", 0, p->ID), p->Pos,
                           ImVec2(p->Pos.x + p->Size.x, p->Pos.y + p->Size.y), 6, body(), &at));
    gui.click(at, body());
    EXPECT_EQ(sent_n(2), (std::vector<uint8_t>{0x00, 0x01}));
}

// The party window grows until its member list holds every member, as far as the display
// allows: two or four members show without a scrollbar, twelve scroll in a window that ends on
// the display; Leave Party shows below them whatever their number.
TEST_F(SocialGuiFonts, TheMemberListIsAsHighAsItsMembersAsFarAsTheDisplayAllows)
{
    enter_game();
    net.party_.in_party = true;
    std::strcpy(net.party_.list_name, "Hunters");
    party.open = true;
    struct Case {
        size_t members; // all online, with their HP and map
        bool scrolls;
    };
    for (const Case c : {Case{2, false}, Case{4, false}, Case{12, true}}) {
        net.party_.members.clear();
        for (size_t i = 0; i < c.members; ++i) {
            const std::string name = "Member" + std::to_string(i);
            net.party_.members.push_back(
                member(2000000 + static_cast<uint32_t>(i), name.c_str(), i == 0, true, 50, 100, "prontera.gat"));
        }
        draw(3);
        const ImGuiWindow* w = window("Hunters  [Alt+P]");
        ASSERT_NE(w, nullptr);
        const ImGuiWindow* list = nullptr;
        for (const ImGuiWindow* child : w->DC.ChildWindows)
            if (std::string(child->Name).find("##party_members") != std::string::npos)
                list = child;
        ASSERT_NE(list, nullptr) << c.members;
        EXPECT_EQ(list->ScrollbarY, c.scrolls) << c.members << " members";
        EXPECT_LE(w->Pos.y + w->Size.y, 720.0f) << c.members << " members: the window runs off the display";
        EXPECT_LE(w->DC.CursorMaxPos.y, w->InnerClipRect.Max.y) << c.members << ": Leave Party runs past the edge";
    }
}

} // namespace
