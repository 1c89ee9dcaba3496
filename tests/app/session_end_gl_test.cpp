// Every way a session ends, taken with real frames of the client in this process (a window
// and GL context, under Xvfb in CI): the game menu's Logout and Character Select, a network
// error in play, a map load that fails after a warp, and Escape on character select (as its
// "< Back" does) once the game menu's Character Select has brought the list with its figures.
// The player was aiming a ground skill the server asked for, the server had laid a route with
// its trail, the stylist was up, the character list had its figures, windows were open and a
// slot of character select highlighted. Whatever the road, none of that is left for the next
// session (the highlighted slot stays for a return to the account's own character select),
// and on the login screen the first Escape quits.
//
// What a session leaves that is the account's, over every road out of it, the roads that fail
// before the game included (a refused login, the server ending the session on character
// select): the chat line's channel, named channel, whisper target and draft, the friend being
// added and the chat room being made are never the next session's; on the login screen the password is gone unless it
// is remembered, the account's sent lines and the channels its log revealed are gone, and the name field takes the
// keyboard with its text selected whole, so the next name typed replaces the old one even when that field was the last
// one edited.
#include "app/game.h"
#include "app/hud/chat_panel.h"
#include "app/hud/window_hosting.h"
#include "app/input.h"
#include "app/phases.h"

#include "in_process_client.h"
#include "sample_world.h"
#include "support/byte_writer.h"
#include "support/temp_dir.h"

#include "platform/net_socket.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using app_test::InProcessClient;

// The server asks for a route to cell (9, 7) of the second map (over the portal).
std::vector<uint8_t> route_request()
{
    fixtures::ByteWriter w;
    std::string map = sample_world::MAP2_NAME;
    map.resize(16, '\0');
    w.u16(0x08E2).u8(0).u8(0).u8(0).raw(map).u16(9).u16(7).u16(0);
    return w.bytes();
}

// A key as the keyboard gives it: down, the text it types (letters and digits), up.
void push_key(SDL_Keycode key, bool types)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    if (types) {
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        text.text.text[0] = static_cast<char>(key);
        ASSERT_EQ(SDL_PushEvent(&text), 1) << SDL_GetError();
    }
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void type_on_keyboard(const char* text)
{
    for (const char* c = text; *c; ++c)
        push_key(static_cast<SDL_Keycode>(*c), true);
}

// A client of the sample install in a folder of its own, its log beside it.
struct SampleClient {
    const app_test::SampleInstall install;
    InProcessClient client{install.folder, install.log};
    std::string log() const { return install.log_text(); }
};

// From the game to character select by the game menu, the character server's list in.
void to_character_select(InProcessClient& c)
{
    Game& g = c.game();
    act_on_menu_result(g, ESC_CHARACTER_SELECT);
    c.feed(test_support::restart_ack_00b3(1).bytes());
    ASSERT_TRUE(c.frames(10, [&] { return g.frame.app_state == CONNECTING; }));
    c.character_list_in();
    ASSERT_TRUE(c.frames(10, [&] { return g.frame.app_state == CHAR_SELECT; }));
}

struct Road {
    const char* name;
    std::function<void(InProcessClient&)> take; // what starts it
    AppState state;                             // where the frames are once it is taken
    const char* status;                         // the status text then
    bool error;                                 // shown as an error
    bool net_kept;                              // the network client is still there
};

TEST(SessionEndGl, NothingOfASessionOutlivesAnyRoadOutOfIt)
{
    REQUIRE_DISPLAY();

    const Road roads[] = {
        {"Logout", [](InProcessClient& c) { act_on_menu_result(c.game(), ESC_LOGOUT); }, LOGIN, "", false, false},
        {"Character Select",
         [](InProcessClient& c) {
             act_on_menu_result(c.game(), ESC_CHARACTER_SELECT);
             c.feed(test_support::restart_ack_00b3(1).bytes());
         },
         CONNECTING, "Switching character...", false, true},
        {"a network error in play while a return to character select waits",
         [](InProcessClient& c) {
             act_on_menu_result(c.game(), ESC_CHARACTER_SELECT);
             KeshNetProbe::set_error(*c.game().net, "connection reset");
         },
         LOGIN, "Disconnected: connection reset", true, true},
        {"a warp to a map that cannot be loaded",
         [](InProcessClient& c) { c.feed(test_support::server_warp_0091("nowhere", 5, 5).bytes()); }, LOGIN,
         "Failed to load map \xE2\x80\x94 check keshClient.log", true, false},
        {"Escape on character select",
         [](InProcessClient& c) {
             Game& g = c.game();
             to_character_select(c);
             g.charsel.previews[150001] = CharPreview{}; // this list's figures
             g.charsel.preview_failed.insert(150002);
             push_key(SDLK_ESCAPE, false);
         },
         LOGIN, "", false, false},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        SampleClient sample;
        InProcessClient& client = sample.client;
        Game& g = client.game();
        ASSERT_TRUE(client.gui());
        ASSERT_TRUE(client.load_map()) << sample.log();

        // A route with its trail, a skill being aimed, the stylist up, the list's figures.
        client.feed(route_request());
        client.feed(app_test::aim_request());
        client.feed(test_support::npc_cutin_01b3("#stylist", 2).bytes());
        g.charsel.previews[150001] = CharPreview{};
        g.charsel.preview_failed.insert(150002);
        // Windows open, and the slot that was highlighted on character select.
        g.windows.inventory.open = true;
        g.windows.party.open = true;
        g.windows.world_map.open = 1;
        g.hud.emote_wheel.open = true;
        g.charsel.page = 1;
        g.charsel.selected = 4;
        ASSERT_TRUE(client.frames(2));
        ASSERT_EQ(g.data.navigation.state, Navigation::CROSS_MAP) << sample.log();
        ASSERT_GT(g.world.nav_trail.vertex_count, 0);
        ASSERT_EQ(g.walking.frame.ground_target_mode, 1) << sample.log();
        ASSERT_TRUE(g.npc_ui.stylist.stylist_open) << sample.log();

        road.take(client);
        ASSERT_TRUE(client.frames(10, [&] { return g.frame.app_state != RENDERING && g.frame.app_state != LOADING; }));
        EXPECT_EQ(g.frame.app_state, road.state) << sample.log();
        EXPECT_EQ(g.frame.status_text, road.status);
        EXPECT_EQ(g.frame.login_error_pending != 0, road.error);
        EXPECT_EQ(g.net != nullptr, road.net_kept);
        EXPECT_FALSE(g.map.map_ready);
        EXPECT_EQ(g.walking.frame.ground_target_mode, 0) << "the aim";
        EXPECT_EQ(g.data.navigation.state, Navigation::IDLE) << "the route";
        EXPECT_EQ(g.world.nav_trail.vertex_count, 0) << "its trail";
        EXPECT_TRUE(g.charsel.previews.empty() && g.charsel.preview_failed.empty()) << "the list's figures";
        EXPECT_FALSE(g.npc_ui.stylist.stylist_open) << "the stylist";
        EXPECT_EQ(g.frame.char_switch_pending, 0) << "no switch of a lost session later";
        EXPECT_FALSE(g.windows.inventory.open || g.windows.party.open || g.windows.world_map.open ||
                     g.hud.emote_wheel.open)
            << "the character's windows";
        if (road.state == LOGIN) {
            EXPECT_EQ(g.charsel.selected, -1) << "the highlighted slot, for the next login";
            EXPECT_EQ(g.charsel.page, 0);
        } else {
            EXPECT_EQ(g.charsel.selected, 4) << "the account's own character select";
        }
        if (g.net) {
            EXPECT_FALSE(g.net->npc_.dialog.open) << "the stylist's conversation";
        }
        if (road.state == LOGIN) {
            act_on_escape(g);
            EXPECT_EQ(g.frame.running, 0) << "the first Escape on the login screen quits";
        }
    }
}

struct AccountRoad {
    const char* name;
    bool remember;                              // "Remember credentials" is on
    bool in_game;                               // the session reached the game (else Connect failed)
    std::function<void(InProcessClient&)> take; // what starts it
    AppState state;                             // where the frames are once it is taken
};

TEST(SessionEndGl, NoRoadLeavesTheAccountsChannelWhisperTargetPasswordOrNameCursor)
{
    REQUIRE_DISPLAY();

    // A login server that refuses the login (code 1).
    std::string error;
    uint16_t refusing_port = 0;
    const platform::SocketHandle listener = platform::tcp_listen_loopback(0, &refusing_port, &error);
    ASSERT_NE(listener, platform::INVALID_SOCKET_HANDLE) << error;
    const auto refuse_login = [&](InProcessClient& c) {
        Game& g = c.game();
        g.login.server = "127.0.0.1:" + std::to_string(refusing_port);
        push_key(SDLK_RETURN, false); // Connect
        ASSERT_TRUE(c.frames(10, [&] { return g.frame.app_state == CONNECTING; }));
        const platform::SocketHandle server = platform::tcp_accept(listener, 10000);
        ASSERT_NE(server, platform::INVALID_SOCKET_HANDLE);
        const uint8_t refusal[3] = {0x6A, 0x00, 1};
        EXPECT_EQ(platform::tcp_send(server, refusal, sizeof refusal, &error), 3) << error;
        EXPECT_TRUE(c.frames(2000, [&] { return g.frame.app_state == LOGIN; }));
        platform::tcp_close(server);
    };
    const auto set_error = [](const char* text) {
        return [text](InProcessClient& c) { KeshNetProbe::set_error(*c.game().net, text); };
    };

    const AccountRoad roads[] = {
        {"Logout", false, true, [](InProcessClient& c) { act_on_menu_result(c.game(), ESC_LOGOUT); }, LOGIN},
        {"Logout with the credentials remembered", true, true,
         [](InProcessClient& c) { act_on_menu_result(c.game(), ESC_LOGOUT); }, LOGIN},
        {"Character Select", false, true,
         [](InProcessClient& c) {
             act_on_menu_result(c.game(), ESC_CHARACTER_SELECT);
             c.feed(test_support::restart_ack_00b3(1).bytes());
         },
         CONNECTING},
        {"a network error in play", false, true, set_error("connection reset"), LOGIN},
        {"the server ending the session in play (the account logged in elsewhere)", false, true,
         [](InProcessClient& c) {
             c.feed({0x81, 0x00, 2});
         },
         LOGIN},
        {"a warp to a map that cannot be loaded", false, true,
         [](InProcessClient& c) { c.feed(test_support::server_warp_0091("nowhere", 5, 5).bytes()); }, LOGIN},
        {"Escape on character select", false, true,
         [&](InProcessClient& c) {
             to_character_select(c);
             push_key(SDLK_ESCAPE, false);
         },
         LOGIN},
        {"the server ending the session on character select", false, true,
         [&](InProcessClient& c) {
             to_character_select(c);
             set_error("Server kicked us (code 2)")(c);
         },
         LOGIN},
        {"a login the server refuses", false, false, refuse_login, LOGIN},
    };
    for (const AccountRoad& road : roads) {
        SCOPED_TRACE(road.name);
        SampleClient sample;
        InProcessClient& client = sample.client;
        Game& g = client.game();
        ASSERT_TRUE(client.gui());

        // The login screen as the player left it: the name typed last, the cursor after it.
        g.login.login_remember = road.remember ? 1 : 0;
        ASSERT_TRUE(client.frames(3));
        type_on_keyboard("tester");
        ASSERT_TRUE(client.frames(2));
        ASSERT_STREQ(g.login.user, "tester");
        std::snprintf(g.login.password, sizeof g.login.password, "secret");

        // The account chose its party's channel, named a whisper target, half wrote a line.
        if (road.in_game) {
            ASSERT_TRUE(client.load_map()) << sample.log();
            ChatPanelState& chat = g.hud.chat;
            chat.channel = CH_PARTY;
            chat.named_channel = "#trade";
            std::snprintf(chat.whisper_target, sizeof chat.whisper_target, "Pilgrim");
            std::snprintf(chat.input, sizeof chat.input, "meet me at the");
            push_chat_history(chat.history, "/w Pilgrim the key is under the mat");
            g.hud.chat_window.known_channels.insert("#lodge"); // a channel its log revealed
            std::snprintf(g.windows.friends.add_name, sizeof g.windows.friends.add_name,
                          "Pilgr");           // a friend half named
            ChatRoom& room = g.hud.chat_room; // a private room half made
            std::snprintf(room.title, sizeof room.title, "Picnic");
            std::snprintf(room.password, sizeof room.password, "pw");
            room.limit = 5;
            room.is_public = 0;
            ASSERT_TRUE(client.frames(2));
        }

        road.take(client);
        ASSERT_TRUE(client.frames(10, [&] { return g.frame.app_state != RENDERING && g.frame.app_state != LOADING; }));
        ASSERT_EQ(g.frame.app_state, road.state) << sample.log();
        const ChatPanelState& chat = g.hud.chat;
        EXPECT_EQ(chat.channel, CH_NORMAL) << "the next session's first line goes to a party it is not in";
        EXPECT_EQ(chat.named_channel, "");
        EXPECT_STREQ(chat.whisper_target, "");
        EXPECT_STREQ(chat.input, "") << "the draft";
        EXPECT_EQ(g.frame.chat_closed, 1);
        EXPECT_STREQ(g.windows.friends.add_name, "") << "the friend the last character was adding";
        const ChatRoom& room = g.hud.chat_room;
        EXPECT_STREQ(room.title, "") << "the room the last character was making";
        EXPECT_STREQ(room.password, "");
        EXPECT_EQ(room.limit, 20);
        EXPECT_EQ(room.is_public, 1);
        if (road.state != LOGIN) {
            EXPECT_EQ(chat.history.size(), 1u) << "the account's lines, for its next character";
            continue;
        }
        EXPECT_TRUE(chat.history.empty()) << "the account's sent lines";
        EXPECT_EQ(g.hud.chat_window.known_channels.count("#lodge"), 0u) << "the channels its log revealed";
        EXPECT_STREQ(g.login.password, road.remember ? "secret" : "");

        // The next account's name: typed at once, it replaces the old one.
        ASSERT_TRUE(client.frames(3));
        type_on_keyboard("other");
        ASSERT_TRUE(client.frames(2));
        EXPECT_STREQ(g.login.user, "other");
    }
    platform::tcp_close(listener);
}

} // namespace
