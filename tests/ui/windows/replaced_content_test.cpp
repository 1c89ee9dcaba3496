// Windows whose content the server replaces while they stay open: a press on a button that the
// server's next message replaces before the button comes up clicks nothing of what came, and a
// member's menu opened before the list changes acts on that member. Each window is driven with
// the mouse against a fake map server that records the bytes of every request.

#include "ui/chat_room.h"
#include "ui/windows/cart_window.h"
#include "ui/windows/friends_window.h"
#include "ui/windows/party_window.h"
#include "ui/windows/shop_window.h"
#include "ui/windows/storage_window.h"

#include "support/drawn_text.h"
#include "support/gui_harness.h"
#include "window_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace window_test;

class ReplacedContent : public InGamePeer {
  protected:
    void draw()
    {
        gui.frame([&] {
            storage.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr);
            cart.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr);
            shop.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr, 0);
            party.draw(nullptr, nullptr, net, 1280, 720, layout);
            party.draw_invite_popup(net);
            friends.draw(nullptr, nullptr, net, 1280, 720, layout);
            room.draw_room_window(net, 1280, 720, layout);
        });
    }
    void draw(int n)
    {
        for (int i = 0; i < n; ++i)
            draw();
    }

    // The middle of the `nth` place (from 0) where the last frame drew `label`.
    ImVec2 drawn(const char* label, size_t nth = 0)
    {
        const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
        const std::vector<test_support::DrawnMatch> all = test_support::find_all_drawn(texts, label);
        EXPECT_GT(all.size(), nth) << label << " is not drawn";
        return all.size() > nth ? all[nth].middle() : ImVec2(-1, -1);
    }
    void click(ImVec2 at, int button = 0)
    {
        gui.mouse_move(at.x, at.y);
        draw();
        gui.mouse_down(button);
        draw();
        gui.mouse_up(button);
        draw(2);
    }

    // The bytes sent since the last call, once there are at least n of them.
    std::vector<uint8_t> sent(size_t n)
    {
        test_support::pump_until([] {}, [&] { return server.received(0).size() >= seen_ + n; });
        const std::vector<uint8_t> all = server.received(0);
        std::vector<uint8_t> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
        seen_ = all.size();
        return fresh;
    }
    // What one request sends, for comparison with what a window sent.
    std::vector<uint8_t> bytes_of(const std::function<void()>& request, size_t n)
    {
        request();
        return sent(n);
    }
    // Nothing was sent since the last look: a request of known bytes is the next thing the
    // server gets.
    bool nothing_sent()
    {
        net.send_progress_complete();
        return sent(2) == std::vector<uint8_t>{0xF1, 0x02};
    }

    test_support::GuiHarness gui;
    StorageWindow storage;
    CartWindow cart;
    ShopWindow shop;
    PartyWindow party;
    FriendsWindow friends;
    ChatRoom room;

  private:
    size_t seen_ = 0;
};

PartyMember member(uint32_t account, const char* name, bool online)
{
    PartyMember m;
    m.account_id = account;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    m.online = online;
    return m;
}

FriendEntry friend_entry(uint32_t account, uint32_t character, const char* name)
{
    FriendEntry f;
    f.account_id = account;
    f.char_id = character;
    std::snprintf(f.name, sizeof f.name, "%s", name);
    return f;
}

TEST_F(ReplacedContent, APressHeldWhileTheContentIsReplacedClicksNothingOfWhatCame)
{
    struct Case {
        const char* what;
        std::function<void()> show;    // the content before
        const char* label;             // the button pressed (its first drawing)
        std::function<void()> replace; // what the server's message changes while it is held
        std::function<bool()> nothing; // nothing came of the release
    };
    auto no_request = [this] { return nothing_sent(); };
    const Case cases[] = {
        {"the party invitation's Accept, another invitation comes",
         [&] {
             net.party_.invite_pending = true;
             net.party_.invite_id = 77;
             std::snprintf(net.party_.invite_name, sizeof net.party_.invite_name, "%s", "Walkers");
         },
         "Accept",
         [&] {
             net.party_.invite_id = 78;
             std::snprintf(net.party_.invite_name, sizeof net.party_.invite_name, "%s", "Drifters");
         },
         no_request},
        {"the friend request's Accept, another player's request comes",
         [&] {
             net.party_.invite_pending = false;
             friends.open = true;
             net.friends_.request_pending = true;
             net.friends_.request_account = 2000003;
             net.friends_.request_char = 150003;
             std::snprintf(net.friends_.request_name, sizeof net.friends_.request_name, "%s", "Strider");
         },
         "Accept",
         [&] {
             net.friends_.request_account = 2000004;
             net.friends_.request_char = 150004;
             std::snprintf(net.friends_.request_name, sizeof net.friends_.request_name, "%s", "Roamer");
         },
         no_request},
        {"storage's first To Inv, a stack is stored before it",
         [&] {
             friends.open = false;
             net.storage_.open = true;
             net.storage_.count = 2;
             net.storage_.limit = 600;
             net.storage_.items = {item({7, 501, 0, 1}), item({8, 909, 3, 1})};
             storage.open = true;
         },
         "To Inv",
         [&] {
             net.storage_.items.insert(net.storage_.items.begin(), item({9, 1201, 5, 1}));
         },
         no_request},
        {"the cart's first To Inv, a stack is put before it",
         [&] {
             net.storage_.open = false;
             net.status_.cart_count = 2;
             net.status_.cart_limit = 100;
             net.status_.cart_max_weight = 80000;
             net.cart_ = {item({1, 501, 0, 2}), item({2, 909, 3, 4})};
             cart.open = true;
         },
         "To Inv",
         [&] {
             net.cart_.insert(net.cart_.begin(), item({3, 1201, 5, 1}));
         },
         no_request},
        {"the shop's first Add (its list sorted by name), another list comes",
         [&] {
             cart.open = false;
             net.status_.cart_limit = 0;
             net.shop_.open = true;
             net.shop_.buy_ready = true;
             net.shop_.npc_id = 110000001;
             net.shop_.buy_list = {{501, 50, 48, 0}, {909, 10, 9, 3}};
         },
         "Add",
         [&] {
             net.shop_.buy_list = {{501, 50, 48, 0}, {1201, 500, 480, 5}};
         },
         [&] { return shop.session().buy_cart.empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.show();
        draw(3);
        const ImVec2 at = drawn(c.label);
        gui.mouse_move(at.x, at.y);
        draw();
        gui.mouse_down();
        draw();
        // The message comes in the poll of the frame in which the button comes up.
        c.replace();
        gui.mouse_up();
        draw(3);
        EXPECT_TRUE(c.nothing()) << "the release clicked what came";
    }
}

TEST_F(ReplacedContent, AMembersMenuActsOnThatMemberWhenTheListChangesUnderIt)
{
    std::snprintf(net.character_.name, sizeof net.character_.name, "%s", "Wanderer");
    net.account_.account_id = 2000001;
    struct Case {
        const char* what;
        std::function<void()> show;         // the list, its window open
        const char* name;                   // the member right-clicked
        std::function<void()> change;       // the server's new list
        const char* action;                 // the menu's entry
        std::function<void()> same_request; // what the entry sends for that member
        size_t size;                        // its bytes
    };
    const Case cases[] = {
        {"party: Kick",
         [&] {
             net.party_.in_party = true;
             std::snprintf(net.party_.list_name, sizeof net.party_.list_name, "%s", "Walkers");
             net.party_.members = {member(2000001, "Wanderer", true), member(2000002, "Roamer", false),
                                   member(2000003, "Strider", false)};
             party.open = true;
         },
         "Roamer",
         [&] { net.party_.members.insert(net.party_.members.begin() + 1, member(2000004, "Drifter", false)); }, "Kick",
         [&] { net.send_party_kick(2000002, "Roamer"); }, 30},
        {"friends: Remove",
         [&] {
             party.open = false;
             net.friends_.list = {friend_entry(2000002, 150002, "Roamer"), friend_entry(2000003, 150003, "Strider")};
             friends.open = true;
         },
         "Roamer",
         [&] { net.friends_.list.insert(net.friends_.list.begin(), friend_entry(2000004, 150004, "Drifter")); },
         "Remove", [&] { net.send_friend_remove(2000002, 150002); }, 10},
        {"chat room: Kick",
         [&] {
             friends.open = false;
             ChatRoomState& r = net.chat_rooms_.current;
             r.in_room = true;
             r.title = "Trading post";
             r.is_owner = true;
             r.members = {{"Wanderer", 0}, {"Roamer", 1}, {"Strider", 1}};
         },
         "Roamer",
         [&] {
             std::vector<ChatRoomMember>& m = net.chat_rooms_.current.members;
             m.insert(m.begin() + 1, ChatRoomMember{"Drifter", 1});
         },
         "Kick", [&] { net.send_kick_from_chat("Roamer"); }, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.show();
        draw(3);
        click(drawn(c.name), 1);
        c.change();
        draw(3);
        click(drawn(c.action));
        const std::vector<uint8_t> got = sent(c.size);
        EXPECT_EQ(hex(got), hex(bytes_of(c.same_request, c.size))) << "the menu acted on another member";
    }
}

} // namespace
