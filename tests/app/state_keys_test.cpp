// What a key does in each state of the client, through the event loop with the interface drawn
// as the frame draws it: Escape, Enter, the screenshot key, a window key and a movement key in
// every app state, and in game with the chat line open, the settings panel open, the game menu
// open, a skill being aimed and the emote wheel open (Escape closes the wheel first). Escape quits
// from the login screen, while connecting and while the game is being entered, goes back from
// character select, and does nothing while a map the game changed to loads. Alt+C opens and closes
// the chat-room dialog as the other window keys do their windows, keeping what was typed. A
// movement key walks only while no modal stands: a W held when the game menu opens walks no
// further until the menu is gone. And what a key held down does while its auto-repeat comes: a
// hotbar key casts on self and uses an item up again, nothing else does anything again (an aim, a
// change of equipment, a step toward the same cell, a toggle, a screenshot, a cooldown message).
#include "app/client_requests.h"
#include "app/game.h"
#include "app/hud/settings_apply.h"
#include "app/hud/window_hosting.h"
#include "app/in_game_windows.h"
#include "app/input.h"
#include "app/phases.h"
#include "app/play/walking.h"
#include "support/gl_context.h"
#include "support/gui_harness.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace {

// The keys of the table's columns.
struct Key {
    const char* name;
    SDL_Scancode code;
    SDL_Keycode sym;
    uint16_t mods;
    const char* text; // the text the key types, or null
};
const Key ESCAPE = {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, nullptr};
const Key ENTER = {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, nullptr};
const Key F11 = {"F11", SDL_SCANCODE_F11, SDLK_F11, 0, nullptr};
const Key ALT_E = {"Alt+E", SDL_SCANCODE_E, SDLK_e, KMOD_LALT, "e"};
const Key W = {"W", SDL_SCANCODE_W, SDLK_w, 0, "w"};
const Key ALT_C = {"Alt+C", SDL_SCANCODE_C, SDLK_c, KMOD_LALT, "c"};

class StateKeys : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        ASSERT_TRUE(app_test::in_game_for_windows(g, server, dir.path())) << g.net->error_text();
        g.map.map_ready = 1;
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

    // A frame: the event loop, then the interface of the state.
    void frame()
    {
        handle_events(g);
        gui.frame([&] {
            if (g.frame.app_state != RENDERING)
                return;
            draw_in_game_interface(g);
            draw_in_game_late(g);
            if (g.hud.settings_panel.open)
                run_settings_panel(g);
        });
    }
    // The key going down (its press, or `repeats` repeats of it) with its text, or up, then
    // frames enough for the event loop to have taken it.
    void key(const Key& k, bool down, int repeats = 0)
    {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = k.code;
        e.key.keysym.sym = k.sym;
        e.key.keysym.mod = k.mods;
        for (int i = 0; i < (down ? std::max(repeats, 1) : 1); ++i) {
            e.key.repeat = repeats > 0 ? 1 : 0;
            ASSERT_EQ(SDL_PushEvent(&e), 1);
            if (down && k.text) {
                SDL_Event t;
                std::memset(&t, 0, sizeof t);
                t.type = SDL_TEXTINPUT;
                t.text.text[0] = k.text[0];
                ASSERT_EQ(SDL_PushEvent(&t), 1);
            }
        }
        for (uint32_t i = 0; i <= InputQueue::FOCUS_SETTLE_FRAMES; ++i)
            frame();
    }
    void press(const Key& k)
    {
        key(k, true);
        key(k, false);
    }

    // Everything a key may have done, from a known start.
    void reset(AppState state)
    {
        for (uint32_t i = 0; i <= InputQueue::FOCUS_SETTLE_FRAMES; ++i)
            frame(); // nothing left over
        if (g.hud.settings_panel.open)
            cancel_settings_panel(g);
        g.frame.app_state = state;
        g.map.map_ready = 1; // (a map change tears it down)
        g.frame.loading_from_game = 0;
        g.frame.running = 1;
        g.frame.back_to_login = 0;
        g.frame.login_enter = 0;
        g.frame.charsel_enter = 0;
        g.frame.screenshot_request = 0;
        g.frame.chat_closed = 1;
        g.frame.chat_focus_request = 0;
        g.hud.chat.input[0] = 0;
        g.hud.chat.history.clear();
        g.hud.esc_menu.open = false;
        g.hud.esc_menu.close_request = true;
        g.windows.inventory.open = false;
        g.walking.frame.ground_target_mode = 0;
        g.net->walk_.request_pending = false;
        g.walking.frame.wasd_last_x = g.walking.frame.wasd_last_y = -1; // as the frame's step with no key held
        g.frame.hide_ui = 0;
        g.hud.emote_wheel.open = false;
        for (int i = 0; i < 3; ++i)
            frame(); // the menu and the panel closed, the line let go
        g.frame.key_w_held = 0;
    }

    // What the key did, as a player sees it.
    std::string outcome(bool menu_was_open, bool panel_was_open, bool aiming)
    {
        std::string out;
        const auto add = [&](const char* what) { out += (out.empty() ? "" : " + ") + std::string(what); };
        if (!g.frame.running)
            add("quits");
        if (g.frame.back_to_login)
            add("back to login");
        if (g.frame.login_enter)
            add("connects");
        if (g.frame.charsel_enter)
            add("enters the game");
        if (aiming && !g.walking.frame.ground_target_mode)
            add("leaves the aim");
        if (panel_was_open && !g.hud.settings_panel.open)
            add("closes the settings");
        if (wheel_was_open_ != g.hud.emote_wheel.open)
            add(g.hud.emote_wheel.open ? "opens the emote wheel" : "closes the emote wheel");
        if (menu_was_open != g.hud.esc_menu.open)
            add(g.hud.esc_menu.open ? "opens the menu" : "closes the menu");
        if (!g.hud.chat.history.empty())
            add("says the line");
        else if (g.frame.chat_closed == 0 && chat_was_closed_)
            add("opens the chat line");
        else if (g.frame.chat_closed == 1 && !chat_was_closed_)
            add("closes the chat line");
        if (g.frame.screenshot_request)
            add("screenshot");
        if (g.windows.inventory.open)
            add("inventory");
        if (g.net->walk_.request_pending)
            add("walks");
        return out.empty() ? "nothing" : out;
    }

    test_support::LeakCheckPause leaks; // SDL's events start the desktop bus, which keeps a buffer
    test_support::LogCapture log;
    test_support::TempDir dir;
    test_support::GuiHarness gui;
    test_support::FakeGameServer server;
    Game g;
    bool chat_was_closed_ = true;
    bool wheel_was_open_ = false;
    app_test::RequestsSeen requests{g, server};
};

TEST_F(StateKeys, EachKeyDoesWhatItsStateGivesIt)
{
    struct Row {
        const char* state;
        AppState app_state;
        std::function<void()> set_up; // after the reset
        const char* escape;
        const char* enter;
        const char* f11;
        const char* alt_e;
        const char* w;
    };
    const auto nothing = [] {};
    // clang-format off
    const Row rows[] = {
        {"login", LOGIN, nothing,
         "quits", "connects", "screenshot", "nothing", "nothing"},
        {"connecting", CONNECTING, nothing,
         "quits", "nothing", "screenshot", "nothing", "nothing"},
        {"character select", CHAR_SELECT, nothing,
         "back to login", "enters the game", "screenshot", "nothing", "nothing"},
        {"loading, entering the game", CONNECTING,
         [&] {
             g.frame.loading_from_game = 1; // left from an earlier session's map change
             follow_connection(g);
             ASSERT_EQ(g.frame.app_state, LOADING);
         },
         "quits", "nothing", "screenshot", "nothing", "nothing"},
        {"loading a map the game changed to", RENDERING,
         [&] {
             g.net->map_.pending_map_change = true;
             in_game_events(g);
             ASSERT_EQ(g.frame.app_state, LOADING);
         },
         "nothing", "nothing", "screenshot", "nothing", "nothing"},
        {"in game", RENDERING, nothing,
         "opens the menu", "opens the chat line", "screenshot", "inventory", "walks"},
        {"in game, a line typed in the open chat line", RENDERING,
         [&] {
             g.frame.chat_closed = 0;
             g.frame.chat_focus_request = 1;
             for (int i = 0; i < 4; ++i)
                 frame();
             ImGui::GetIO().AddInputCharactersUTF8("hi");
             frame();
         },
         "closes the chat line", "says the line", "screenshot", "inventory", "nothing"},
        {"in game, the settings panel open", RENDERING, [&] { open_settings_panel(g); },
         "closes the settings", "opens the chat line", "screenshot", "inventory", "walks"},
        {"in game, the game menu open", RENDERING,
         [&] {
             g.hud.esc_menu.open = true;
             g.hud.esc_menu.open_request = true;
             frame();
         },
         "closes the menu", "opens the chat line", "screenshot", "inventory", "nothing"},
        {"in game, a skill aimed at the ground", RENDERING, [&] { g.walking.frame.ground_target_mode = 1; },
         "leaves the aim", "opens the chat line", "screenshot", "inventory", "walks"},
        {"in game, the emote wheel open", RENDERING, [&] { toggle_emote_wheel(g); },
         "closes the emote wheel", "opens the chat line", "screenshot", "inventory", "walks"},
        {"in game, the emote wheel open over the open chat line", RENDERING,
         [&] {
             g.frame.chat_closed = 0;
             g.frame.chat_focus_request = 1;
             frame();
             toggle_emote_wheel(g);
         },
         "closes the emote wheel", "closes the chat line", "screenshot", "inventory", "nothing"},
    };
    // clang-format on
    for (const Row& row : rows) {
        const std::pair<const Key*, const char*> columns[] = {
            {&ESCAPE, row.escape}, {&ENTER, row.enter}, {&F11, row.f11}, {&ALT_E, row.alt_e}, {&W, row.w}};
        for (const auto& [key, want] : columns) {
            SCOPED_TRACE(std::string(row.state) + ", " + key->name);
            reset(row.app_state);
            row.set_up();
            const bool menu = g.hud.esc_menu.open, panel = g.hud.settings_panel.open,
                       aiming = g.walking.frame.ground_target_mode != 0;
            chat_was_closed_ = g.frame.chat_closed != 0;
            wheel_was_open_ = g.hud.emote_wheel.open;
            press(*key);
            EXPECT_EQ(outcome(menu, panel, aiming), want);
        }
    }
}

// Alt+C opens the chat-room creation dialog and closes it again, as every window key does its
// window; what was typed stays across both.
TEST_F(StateKeys, AltCOpensAndClosesTheChatRoomDialog)
{
    reset(RENDERING);
    ChatRoom& room = g.hud.chat_room;
    press(ALT_C);
    ASSERT_TRUE(room.create_open);
    std::snprintf(room.title, sizeof room.title, "%s", "Picnic");
    room.is_public = 0;
    press(ALT_C);
    EXPECT_FALSE(room.create_open) << "the second press closes the dialog";
    EXPECT_STREQ(room.title, "Picnic") << "the second press clears nothing";
    EXPECT_EQ(room.is_public, 0);
    EXPECT_TRUE(log.contains("[Window] chat room closed\n")) << log.text();
    press(ALT_C);
    EXPECT_TRUE(room.create_open);
    EXPECT_STREQ(room.title, "Picnic") << "the dialog opens with what was typed";
    EXPECT_EQ(room.is_public, 0);
    press(ALT_C);
    EXPECT_FALSE(room.create_open);
}

TEST_F(StateKeys, AHeldMovementKeyWalksOnlyWhileNoModalStands)
{
    // The character reaches the cell it stepped to; the frame's walking step then asks for the
    // next one while W is held.
    const auto arrive = [&] {
        g.net->walk_.pos_y = static_cast<uint16_t>(g.walking.frame.wasd_last_y);
        walking_step(g);
    };
    using Requests = std::vector<std::string>;
    reset(RENDERING);
    requests.mark();
    key(W, true);
    arrive();
    EXPECT_EQ(requests.since_mark(), (Requests{"walk", "walk"})) << "held W walks cell after cell";

    press(ESCAPE);
    ASSERT_TRUE(g.hud.esc_menu.open);
    arrive();
    arrive();
    key(W, true, 3);
    arrive();
    EXPECT_EQ(requests.since_mark(), Requests{}) << "the held key walks on under the game menu";

    press(ESCAPE);
    ASSERT_FALSE(g.hud.esc_menu.open);
    arrive();
    EXPECT_EQ(requests.since_mark(), Requests{"walk"}) << "the key still held walks again once the menu is gone";
    key(W, false);

    // Pressed while the menu stands, the key is not the world's.
    press(ESCAPE);
    key(W, true);
    arrive();
    key(W, false);
    EXPECT_EQ(requests.since_mark(), Requests{});
}

TEST_F(StateKeys, AHeldKeyRepeatsOnlyWhatAHeldKeyShouldDoAgain)
{
    // The hotbar's first bar (F1 ..): a skill cast on self, a skill aimed at the ground, a
    // potion, a knife to wear, a self skill still cooling down.
    const uint16_t HEAL = 28, STORM = 83, COOLING = 29;
    g.net->skills_.list = {SkillEntry{.skill_id = HEAL, .level = 5, .target_type = 4},
                           SkillEntry{.skill_id = STORM, .level = 5, .range = 9, .target_type = 2},
                           SkillEntry{.skill_id = COOLING, .level = 1, .target_type = 4}};
    InventoryItem potion, knife;
    potion.index = 2;
    potion.item_id = 501;
    knife.index = 3;
    knife.item_id = 1201;
    knife.location = 2;
    g.net->inventory_.items = {potion, knife};
    const std::pair<uint8_t, uint16_t> bar[] = {{1, HEAL}, {1, STORM}, {2, 501}, {2, 1201}, {1, COOLING}};
    for (int slot = 0; slot < 5; ++slot) {
        g.settings.skill_slot_kind[0][slot] = bar[slot].first;
        g.settings.skill_slot[0][slot] = bar[slot].second;
    }
    const Key F1 = {"F1", SDL_SCANCODE_F1, SDLK_F1, 0, nullptr}, F2 = {"F2", SDL_SCANCODE_F2, SDLK_F2, 0, nullptr},
              F3 = {"F3", SDL_SCANCODE_F3, SDLK_F3, 0, nullptr}, F4 = {"F4", SDL_SCANCODE_F4, SDLK_F4, 0, nullptr},
              F5 = {"F5", SDL_SCANCODE_F5, SDLK_F5, 0, nullptr},
              INSERT = {"Insert", SDL_SCANCODE_INSERT, SDLK_INSERT, 0, nullptr},
              V = {"V", SDL_SCANCODE_V, SDLK_v, 0, "v"}, ALT_Z = {"Alt+Z", SDL_SCANCODE_Z, SDLK_z, KMOD_LALT, "z"},
              F10 = {"F10", SDL_SCANCODE_F10, SDLK_F10, 0, nullptr},
              F12 = {"F12", SDL_SCANCODE_F12, SDLK_F12, 0, nullptr};

    // What the frame shows and the server got, as a line.
    size_t aims = 0;
    const auto seen = [&](size_t messages_before) {
        std::vector<std::string> out = requests.since_mark();
        const size_t aimed = log.count("ground targeting on (skill bar)");
        if (aimed > aims)
            out.push_back("aims" + std::string(aimed > aims + 1 ? " again" : ""));
        aims = aimed;
        if (g.net->chat_.log.size() > messages_before)
            out.push_back("says: " + g.net->chat_.log.back().text);
        if (g.hud.emote_wheel.open)
            out.emplace_back("emote wheel");
        if (g.windows.inventory.open)
            out.emplace_back("inventory");
        if (g.frame.screenshot_request)
            out.emplace_back("screenshot");
        if (g.hud.esc_menu.open)
            out.emplace_back("menu");
        if (g.frame.hide_ui)
            out.emplace_back("interface hidden");
        if (g.frame.chat_closed == 0)
            out.emplace_back("chat line");
        std::string line;
        for (const std::string& s : out)
            line += (line.empty() ? "" : ", ") + s;
        return line.empty() ? std::string("nothing") : line;
    };
    struct Row {
        const Key* key;
        const char* pressed;  // what the press does
        const char* repeated; // what three repeats of it do then
    };
    // clang-format off
    const Row rows[] = {
        {&F1, "skill 28", "skill 28, skill 28, skill 28"},
        {&F2, "aims", "nothing"}, // the aim stays on
        {&F3, "use 2", "use 2, use 2, use 2"},
        {&F4, "equip 3", "nothing"},
        {&F5, "says: Skill is on cooldown.", "nothing"},
        {&W, "walk", "nothing"},
        {&INSERT, "sit", "nothing"},
        {&V, "emote wheel", "emote wheel"}, // open, toggled once
        {&ALT_E, "inventory", "inventory"},
        {&F11, "screenshot", "nothing"},
        {&ESCAPE, "menu", "menu"},
        {&ALT_Z, "interface hidden", "interface hidden"},
        {&ENTER, "chat line", "chat line"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key->name);
        reset(RENDERING);
        g.net->own_.sitting = false;
        g.net->skills_.cooldowns = {SkillCooldown{COOLING, g.frame.frame_ticks, 600000}};
        requests.mark();
        size_t messages = g.net->chat_.log.size();
        key(*row.key, true);
        EXPECT_EQ(seen(messages), row.pressed) << "pressed";
        g.frame.screenshot_request = 0;
        messages = g.net->chat_.log.size();
        key(*row.key, true, 3);
        EXPECT_EQ(seen(messages), row.repeated) << "held";
        key(*row.key, false);
    }

    // The chat height and the number of skill bars change once a press, not with the repeats.
    for (const Key* k : {&F10, &F12}) {
        SCOPED_TRACE(k->name);
        reset(RENDERING);
        const int32_t height = g.frame.chat_height_index, bars = g.settings.visible_skill_bars;
        key(*k, true);
        key(*k, true, 3);
        key(*k, false);
        EXPECT_EQ((g.frame.chat_height_index - height + 4) % 4 + (g.settings.visible_skill_bars - bars + 5) % 5, 1);
    }
}

} // namespace
