// Chat rooms, the emote wheel and the chat shortcuts: their rules, and the requests
// they send through a network client whose server end is a loopback socket.
#include "ui/chat_room.h"
#include "ui/emote_wheel.h"
#include "ui/hud_layout.h"
#include "ui/settings.h"
#include "ui/shortcut_window.h"

#include "net/kesh_net.h"
#include "net/net_test_util.h"
#include "support/drawn_text.h"
#include "support/gui_harness.h"
#include "support/kesh_net_probe.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using test_support::GuiHarness;
using test_support::TempDir;

namespace {

// A network client in game whose sent bytes the test reads.
struct InGame {
    InGame()
    {
        pair.give_client_to(net);
        KeshNetProbe::set_state(net, IN_GAME);
        std::snprintf(net.character_.name, sizeof net.character_.name, "%s", "Me");
    }
    std::vector<uint8_t> sent(size_t at_least) { return pair.take_sent_n(at_least); }
    net_test::SocketPair pair;
    KeshNet net;
};

uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

} // namespace

// ---- emote wheel -----------------------------------------------------------------------------

TEST(EmoteWheel, LayoutSideAndClamping)
{
    struct Case {
        float w, h;
        int category;
        bool right;
        float sub_x, sub_y;
    };
    const Case cases[] = {
        {644, 720, 0, true, 644 / 2.0f - 80 + 162, 720 / 2.0f - 136},
        {643, 720, 0, false, 643 / 2.0f - 80 - 242, 720 / 2.0f - 136},
        // Games: 9 entries, 324 px, moved up to touch the bottom ...
        {1280, 400, 7, true, 1280 / 2.0f - 80 + 162, 400 - 324},
        // ... but never above the top
        {1280, 300, 7, true, 1280 / 2.0f - 80 + 162, 0},
        {1280, 720, 2, true, 1280 / 2.0f - 80 + 162, 720 / 2.0f - 136 + 68},
    };
    for (const Case& c : cases) {
        const EmoteWheelLayout l = emote_wheel_layout(c.w, c.h, c.category);
        EXPECT_EQ(l.sub_right, c.right) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(l.sub_x, c.sub_x) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(l.sub_y, c.sub_y) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(l.sub_h, 36.0f * CATEGORIES[c.category].count);
    }
    EXPECT_EQ(CATEGORIES[7].count, 9);
}

TEST(EmoteWheel, PointerSelectsOpensAndSends)
{
    const float W = 1280, H = 720;
    const EmoteWheelLayout l = emote_wheel_layout(W, H, -1);
    EmoteWheel w;
    w.open = true;

    // Hover opens the category under the pointer; a left click on it does nothing more.
    EXPECT_EQ(w.update(W, H, ImVec2(l.x0 + 50, l.y0 + 34 * 2 + 5), true, false), -1);
    EXPECT_TRUE(w.open);
    EXPECT_EQ(w.selected_category, 2);
    EXPECT_EQ(w.hovered_category, 2);

    // Straight right into the list keeps the category and hovers the row.
    const EmoteWheelLayout sad = emote_wheel_layout(W, H, 2);
    EXPECT_EQ(w.update(W, H, ImVec2(sad.sub_x + 100, sad.sub_y + 36 * 1 + 3), false, false), -1);
    EXPECT_EQ(w.selected_category, 2);
    EXPECT_EQ(w.hovered_category, -1);
    EXPECT_EQ(w.hovered_entry, 1);

    // Passing over another category row selects that one.
    w.update(W, H, ImVec2(l.x0 + 159, l.y0 + 34 * 5), false, false);
    EXPECT_EQ(w.selected_category, 5);

    // A click on a list row sends that emote ("Mwah" of Love, id 31) and closes.
    const EmoteWheelLayout love = emote_wheel_layout(W, H, 5);
    EXPECT_EQ(w.update(W, H, ImVec2(love.sub_x + 10, love.sub_y + 36 * 1), true, false), 31);
    EXPECT_FALSE(w.open);
    EXPECT_EQ(w.selected_category, -1);

    // Edges: the panel's right and bottom edges are outside it; a click there closes.
    w.open = true;
    w.update(W, H, ImVec2(l.x0 + 160, l.y0 + 10), false, false);
    EXPECT_EQ(w.selected_category, -1);
    w.update(W, H, ImVec2(l.x0 + 10, l.y0 + 272), true, false);
    EXPECT_FALSE(w.open);

    // A right click anywhere closes.
    w.open = true;
    w.update(W, H, ImVec2(l.x0 + 10, l.y0 + 10), false, false);
    w.update(W, H, ImVec2(l.x0 + 10, l.y0 + 10), false, true);
    EXPECT_FALSE(w.open);
    EXPECT_EQ(w.selected_category, -1);
}

TEST(EmoteWheel, DrawSendsTheClickedEmote)
{
    InGame g;
    GuiHarness gui;
    EmoteWheel w;
    w.open = true;
    const EmoteWheelLayout l = emote_wheel_layout(1280, 720, -1);
    gui.mouse_move(l.x0 + 20, l.y0 + 5); // Reactions
    gui.frame([&] { w.draw(nullptr, nullptr, g.net, 1280, 720); });
    const EmoteWheelLayout r = emote_wheel_layout(1280, 720, 0);
    gui.mouse_move(r.sub_x + 20, r.sub_y + 36 * 3 + 18); // "Sweat++", id 19
    gui.frame([&] { w.draw(nullptr, nullptr, g.net, 1280, 720); });
    gui.mouse_down();
    gui.frame([&] { w.draw(nullptr, nullptr, g.net, 1280, 720); });
    gui.mouse_up();
    EXPECT_FALSE(w.open);
    const std::vector<uint8_t> sent = g.sent(3);
    ASSERT_EQ(sent.size(), 3u) << net_test::hex(sent);
    EXPECT_EQ(u16(sent, 0), 0x00BF);
    EXPECT_EQ(sent[2], 19);
}

// ---- chat shortcuts --------------------------------------------------------------------------

TEST(ChatShortcuts, FileReading)
{
    ShortcutWindow w("unused.ini");
    w.parse("slot_0=@warp prontera\r\n"
            "slot_9=/sit\n"
            "slot_10=ignored\n"
            "slot_1 =no\n"
            "slotx=no\n"
            "slot_2=first\nslot_2=second\n"
            "slot_3=" +
            std::string(200, 'x') + "\n" + "slot_4=" + std::string(300, 'y') + "\n");
    EXPECT_STREQ(w.slots[0], "@warp prontera");
    EXPECT_STREQ(w.slots[9], "/sit");
    EXPECT_STREQ(w.slots[1], "");
    EXPECT_STREQ(w.slots[2], "second");
    EXPECT_EQ(std::string(w.slots[3]), std::string(127, 'x'));
    // a 300-byte line is one line: the slot takes its first 127 bytes
    EXPECT_EQ(std::string(w.slots[4]), std::string(127, 'y'));

    TempDir dir;
    ShortcutWindow a((dir / "shortcuts.ini"));
    a.load();
    EXPECT_TRUE(a.loaded);
    std::snprintf(a.slots[5], sizeof a.slots[5], "%s", "hello");
    a.save_();
    ShortcutWindow b((dir / "shortcuts.ini"));
    b.load();
    EXPECT_STREQ(b.slots[5], "hello");
    EXPECT_EQ(b.format(), a.format());
    EXPECT_EQ(a.format().substr(0, 16), "slot_0=\nslot_1=\n");
}

TEST(ChatShortcuts, Suggestions)
{
    auto commands = [](const char* input) {
        std::vector<std::string> out;
        for (int i : shortcut_suggestions(input))
            out.push_back(SUGGESTIONS[i].command);
        return out;
    };
    EXPECT_EQ(commands("@w"), (std::vector<std::string>{"@warp", "@where", "@who", "@whodrops"}));
    EXPECT_EQ(commands("/S"), (std::vector<std::string>{"/sit", "/stand"}));
    EXPECT_EQ(commands("@commandsxyz"), (std::vector<std::string>{"@commands"}));
    EXPECT_EQ(commands("hello"), std::vector<std::string>{});
    EXPECT_EQ(commands("@").size(), 8u); // at most eight
}

TEST(ChatShortcuts, ActionsAndKeys)
{
    struct Case {
        const char* text;
        bool in_game, walking;
        ShortcutAction expected;
    };
    const Case cases[] = {
        {"/sit", true, false, ShortcutAction::SitToggle}, {"/stand", true, false, ShortcutAction::SitToggle},
        {"/sit", true, true, ShortcutAction::None},       {"/Sit", true, false, ShortcutAction::Chat},
        {"@who", true, false, ShortcutAction::Chat},      {"hello", false, false, ShortcutAction::None},
        {"", true, false, ShortcutAction::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortcut_action(c.text, c.in_game, c.walking), c.expected) << c.text;

    EXPECT_EQ(shortcut_slot_for_key('1', KEYMOD_ALT & 0x0100), 0);
    EXPECT_EQ(shortcut_slot_for_key('9', 0x0200), 8);
    EXPECT_EQ(shortcut_slot_for_key('0', 0x0100), 9);
    EXPECT_EQ(shortcut_slot_for_key('1', 0), -1);
    EXPECT_EQ(shortcut_slot_for_key('a', 0x0100), -1);
}

TEST(ChatShortcuts, SlotsRunThroughTheNetworkClient)
{
    TempDir dir;
    test_support::write_file(dir / "shortcuts.ini", "slot_0=/sit\nslot_1=@who\n");
    ShortcutWindow w(dir / "shortcuts.ini");
    InGame g;
    w.execute_slot(g.net, 0); // loads the file first
    std::vector<uint8_t> sent = g.sent(7);
    ASSERT_EQ(sent.size(), 7u) << net_test::hex(sent);
    EXPECT_EQ(u16(sent, 0), 0x0369); // sit request
    EXPECT_EQ(sent[6], 2);
    w.execute_slot(g.net, 1);
    sent = g.sent(4);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(u16(sent, 0), 0x00F3);
    const std::string body(sent.begin() + 4, sent.end());
    EXPECT_NE(body.find("Me : @who"), std::string::npos) << body;
    w.execute_slot(g.net, 10); // out of range: nothing
    w.execute_slot(g.net, 5);  // empty: nothing
    EXPECT_TRUE(g.pair.take_sent(200).empty());
}

// ---- chat rooms ----------------------------------------------------------------------------

TEST(ChatRooms, Rules)
{
    EXPECT_EQ(chat_room_limit(50), 20);
    EXPECT_EQ(chat_room_limit(1), 2);
    EXPECT_EQ(chat_room_limit(-5), 2);
    EXPECT_EQ(chat_room_limit(7), 7);
    EXPECT_TRUE(chat_room_member_menu(true, "Me", "Bob"));
    EXPECT_FALSE(chat_room_member_menu(true, "Me", "Me"));
    EXPECT_FALSE(chat_room_member_menu(false, "Me", "Bob"));
}

TEST(ChatRooms, CreateJoinLeaveKickAndOwnerRequests)
{
    InGame g;
    ChatRoom room;
    room.open_create(g.net);
    EXPECT_TRUE(room.create_open);
    EXPECT_EQ(room.limit, 20);
    std::snprintf(room.title, sizeof room.title, "%s", "a");
    room.limit = 50;
    room.create_(g.net);
    EXPECT_FALSE(room.create_open);
    std::vector<uint8_t> sent = g.sent(17);
    ASSERT_EQ(sent.size(), 17u) << net_test::hex(sent);
    EXPECT_EQ(u16(sent, 0), 0x00D5);
    EXPECT_EQ(u16(sent, 4), 20); // the limit brought into range
    EXPECT_EQ(sent[6], 1);       // public
    EXPECT_EQ(sent[15], 'a');

    room.open_password_prompt(77);
    std::snprintf(room.join_password, sizeof room.join_password, "%s", "secret");
    room.join_(g.net);
    EXPECT_FALSE(room.password_prompt_open);
    EXPECT_STREQ(room.join_password, "");
    sent = g.sent(14);
    ASSERT_EQ(sent.size(), 14u) << net_test::hex(sent);
    EXPECT_EQ(u16(sent, 0), 0x00D9);
    EXPECT_EQ(sent[2], 77);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sent[6]), 6), "secret");

    // In a room the player owns: the window, the member menu and the buttons, as a player
    // clicks them.
    g.net.chat_rooms_.current.in_room = true;
    g.net.chat_rooms_.current.is_owner = true;
    g.net.chat_rooms_.current.title = "Hangout";
    g.net.chat_rooms_.current.members = {{"Me", 0}, {"Bob", 1}};
    g.net.chat_rooms_.current.lines = {"Bob : hi"};
    room.open_create(g.net); // no form while in a room
    EXPECT_FALSE(room.create_open);
    GuiHarness gui;
    const HudLayout layout; // no HUD drawn: nothing to keep clear of
    const auto body = [&] { room.draw_room_window(g.net, 1280, 720, layout); };
    for (int i = 0; i < 2; ++i)
        gui.frame(body);
    // Where the last frame drew a text last (its middle: the member list comes after the log);
    // fails the test when it drew none.
    const auto where = [&](const char* text) {
        const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
        const std::vector<test_support::DrawnMatch> found = test_support::find_all_drawn(texts, text);
        EXPECT_FALSE(found.empty()) << text << " not drawn in\n" << test_support::drawn_lines(texts);
        return found.empty() ? ImVec2(-100, -100) : found.back().middle();
    };
    const auto shown = [&](const char* text) { return test_support::find_drawn(test_support::drawn_texts(), text); };
    const auto right_click = [&](ImVec2 at) {
        gui.mouse_move(at.x, at.y);
        gui.frame(body);
        gui.mouse_down(1);
        gui.frame(body);
        gui.mouse_up(1);
        for (int i = 0; i < 2; ++i)
            gui.frame(body);
    };

    // A line typed into the room's input goes out with Send, and the input empties.
    const ImVec2 send = where("Send");
    gui.click(ImVec2(send.x - 80, send.y), body);
    ImGui::GetIO().AddInputCharactersUTF8("hello room");
    gui.frame(body);
    gui.click(send, body);
    EXPECT_STREQ(room.room_input, "");
    sent = g.sent(4);
    ASSERT_GE(sent.size(), 4u) << net_test::hex(sent);
    EXPECT_EQ(u16(sent, 0), 0x00F3);
    EXPECT_NE(std::string(sent.begin(), sent.end()).find("hello room"), std::string::npos) << net_test::hex(sent);
    gui.click(send, body); // empty: nothing
    EXPECT_TRUE(g.pair.take_sent(200).empty());

    // The owner's menu on another member: Kick, then Make Owner, each naming that member.
    struct MenuCase {
        const char* item;
        uint16_t packet;
        size_t size, name_at;
    };
    for (const MenuCase& c : {MenuCase{"Kick", 0x00E2, 26, 2}, MenuCase{"Make Owner", 0x00E0, 30, 6}}) {
        right_click(where("Bob"));
        gui.click(where(c.item), body);
        sent = g.sent(c.size);
        ASSERT_EQ(sent.size(), c.size) << c.item << ": " << net_test::hex(sent);
        EXPECT_EQ(u16(sent, 0), c.packet) << c.item;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sent[c.name_at])), "Bob") << c.item;
    }
    // None on the owner's own name.
    right_click(where("[Owner] Me"));
    EXPECT_FALSE(shown("Kick"));
    EXPECT_FALSE(shown("Make Owner"));

    // The owner destroys the room; a member leaves it, and has no menu on anyone.
    const auto leaves = [&](const char* button) {
        gui.click(where(button), body);
        const std::vector<uint8_t> bytes = g.sent(2);
        ASSERT_EQ(bytes.size(), 2u) << button << ": " << net_test::hex(bytes);
        EXPECT_EQ(u16(bytes, 0), 0x00E3) << button;
    };
    leaves("Destroy Room");
    g.net.chat_rooms_.current.is_owner = false;
    g.net.chat_rooms_.current.members = {{"Bob", 0}, {"Me", 1}};
    for (int i = 0; i < 2; ++i)
        gui.frame(body);
    EXPECT_FALSE(shown("Destroy Room"));
    leaves("Leave Room");
    right_click(where("Bob"));
    EXPECT_FALSE(shown("Kick"));
    EXPECT_TRUE(g.pair.take_sent(200).empty());
}
