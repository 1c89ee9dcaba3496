// Keys through the game's event loop. A key pressed while the settings panel waits for a bind
// becomes the bind in the panel's working copy, or leaves the conflict message, and does
// nothing else (no window bind, no screenshot, no game menu); Escape ends only the wait; a
// modifier alone and a repeated key leave the wait on. With the chat line open, the text of a
// key a bind took reaches no field; other keys type.
#include "app/game.h"
#include "app/hud/settings_apply.h"
#include "app/input.h"
#include "app/phases.h"
#include "support/gl_context.h"
#include "support/gui_harness.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The key's scan code as SDL's default layout gives it (the tests run without a keyboard).
SDL_Scancode scancode_of(SDL_Keycode sym)
{
    if (sym & SDLK_SCANCODE_MASK)
        return static_cast<SDL_Scancode>(sym & ~SDLK_SCANCODE_MASK);
    if (sym >= SDLK_a && sym <= SDLK_z)
        return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (sym - SDLK_a));
    if (sym == SDLK_RETURN)
        return SDL_SCANCODE_RETURN;
    if (sym == SDLK_ESCAPE)
        return SDL_SCANCODE_ESCAPE;
    return SDL_SCANCODE_UNKNOWN;
}

class BindCaptureLoop : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        g.frame.app_state = RENDERING;
        g.frame.chat_closed = 1;
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

    // Frames of the event loop, each between two GUI frames as the game loop runs it, until what
    // was pushed has been dispatched (a key that moves the keyboard holds what follows it for a
    // few frames); the text that reached the GUI in them.
    std::string run_frames()
    {
        std::string typed;
        for (uint32_t i = 0; i <= InputQueue::FOCUS_SETTLE_FRAMES; ++i) {
            handle_events(g);
            for (ImWchar c : ImGui::GetIO().InputQueueCharacters)
                typed += static_cast<char>(c);
            gui.frame([] {});
        }
        return typed;
    }

    // One key press (and its release) through the event loop.
    void press(SDL_Keycode sym, uint16_t mods, bool repeat = false)
    {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scancode_of(sym);
        e.key.keysym.mod = mods;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        run_frames();
    }

    // A key typed (its press, its text, its release; the press again and its text as often as
    // it repeats) through the event loop; the text that reached the GUI.
    std::string type(SDL_Keycode sym, uint16_t mods, const char* text, int repeats = 0)
    {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        for (int i = 0; i <= repeats; ++i) {
            e.type = SDL_KEYDOWN;
            e.key.state = SDL_PRESSED;
            e.key.repeat = i > 0 ? 1 : 0;
            e.key.keysym.sym = sym;
            e.key.keysym.scancode = scancode_of(sym);
            e.key.keysym.mod = mods;
            EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
            SDL_Event t;
            std::memset(&t, 0, sizeof t);
            t.type = SDL_TEXTINPUT;
            std::snprintf(t.text.text, sizeof t.text.text, "%s", text);
            EXPECT_EQ(SDL_PushEvent(&t), 1) << SDL_GetError();
        }
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        e.key.repeat = 0;
        EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        return run_frames();
    }

    test_support::LeakCheckPause leaks; // SDL's events start the desktop bus, which keeps a buffer
    test_support::GuiHarness gui;
    Game g;
};

TEST_F(BindCaptureLoop, TheKeyBecomesTheBindOrTheConflictMessageAndDoesNothingElse)
{
    struct Case {
        const char* name;
        SDL_Keycode sym;
        uint16_t mods;
        KeyBind bind;        // the Inventory bind afterwards
        const char* message; // the panel's message afterwards; empty: none
    };
    const KeyBind inventory = AppSettings().binds[KA_INVENTORY]; // Alt+E
    // clang-format off
    const Case cases[] = {
        {"a free key", SDLK_p, 0, {SDLK_p, 0}, ""},
        {"either Shift widens to both", SDLK_k, KMOD_RSHIFT, {SDLK_k, KEYMOD_SHIFT}, ""},
        {"Ctrl and Alt together, other modifier bits dropped", SDLK_F7, KMOD_LCTRL | KMOD_RALT | KMOD_NUM,
         {SDLK_F7, KEYMOD_CTRL | KEYMOD_ALT}, ""},
        {"its own key again is no conflict and does not open the inventory", SDLK_e, KMOD_LALT, inventory, ""},
        {"a hotbar key", SDLK_F5, 0, inventory, "F5 is already bound to \"Bar 1 Slot 5\". Unbind it first."},
        {"the screenshot key takes no screenshot", SDLK_F11, 0, inventory,
         "F11 is already bound to \"Screenshot\". Unbind it first."},
        {"Return opens no chat line", SDLK_RETURN, 0, {SDLK_RETURN, 0}, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.settings = AppSettings();
        g.windows.inventory.open = false;
        g.frame.chat_closed = 1;
        g.frame.screenshot_request = 0;
        open_settings_panel(g);
        SettingsPanel& p = g.hud.settings_panel;
        p.capture_slot = KA_INVENTORY;
        press(c.sym, c.mods);
        EXPECT_EQ(p.capture_slot, -1);
        EXPECT_EQ(p.working.binds[KA_INVENTORY].key, c.bind.key);
        EXPECT_EQ(p.working.binds[KA_INVENTORY].mods, c.bind.mods);
        EXPECT_EQ(p.message_seconds > 0.0f ? std::string(p.message) : "", c.message);
        if (*c.message) {
            EXPECT_FLOAT_EQ(p.message_seconds, 3.0f);
        }
        EXPECT_FALSE(g.windows.inventory.open);
        EXPECT_EQ(g.frame.screenshot_request, 0);
        EXPECT_EQ(g.frame.chat_closed, 1);
        EXPECT_TRUE(p.open);
        EXPECT_EQ(g.settings.binds[KA_INVENTORY].key, inventory.key) << "the live settings wait for Apply";
        cancel_settings_panel(g);
    }
}

// A hotbar slot bound to a plain W, A, S or D would never fire while those keys walk: such a
// bind is refused with the conflict message, as walking holds the key.
TEST_F(BindCaptureLoop, AHotbarSlotGetsNoKeyThatWalkingTakes)
{
    struct Case {
        const char* name;
        bool wasd_movement;
        SDL_Keycode sym;
        uint16_t mods;
        KeyBind bind;        // Bar 1 Slot 1 afterwards (F1 before)
        const char* message; // empty: none
    };
    const KeyBind f1 = AppSettings().binds[KA_HOTBAR_FIRST];
    // clang-format off
    const Case cases[] = {
        {"W while walking takes it", true, SDLK_w, 0, f1,
         "W is already bound to \"WASD Movement\". Unbind it first."},
        {"D as well", true, SDLK_d, 0, f1,
         "D is already bound to \"WASD Movement\". Unbind it first."},
        {"W with walking by keys off", false, SDLK_w, 0, {SDLK_w, 0}, ""},
        {"Shift+W walks no step", true, SDLK_w, KMOD_LSHIFT, {SDLK_w, KEYMOD_SHIFT}, ""},
        {"a key walking does not take", true, SDLK_p, 0, {SDLK_p, 0}, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.settings = AppSettings();
        open_settings_panel(g);
        SettingsPanel& p = g.hud.settings_panel;
        p.working.wasd_movement = c.wasd_movement ? 1 : 0;
        p.capture_slot = KA_HOTBAR_FIRST;
        press(c.sym, c.mods);
        EXPECT_EQ(p.capture_slot, -1);
        EXPECT_EQ(p.working.binds[KA_HOTBAR_FIRST].key, c.bind.key);
        EXPECT_EQ(p.working.binds[KA_HOTBAR_FIRST].mods, c.bind.mods);
        EXPECT_EQ(p.message_seconds > 0.0f ? std::string(p.message) : "", c.message);
        EXPECT_EQ(g.frame.key_w_held + g.frame.key_d_held, 0) << "the key did nothing else";
        cancel_settings_panel(g);
    }
}

// Walking by keys is on from the start, so that no default may hold a key it takes: such a bind
// would never fire (and the panel would refuse it).
TEST(DefaultBinds, NoneHoldsAKeyThatWalkingTakes)
{
    const AppSettings defaults;
    ASSERT_TRUE(defaults.wasd_movement);
    for (int action = 0; action < KA_COUNT; ++action) {
        char text[64];
        format_keybind(defaults.binds[action], text, sizeof text);
        EXPECT_FALSE(is_walking_key(defaults.binds[action])) << key_action_label(action) << ": " << text;
    }
}

TEST_F(BindCaptureLoop, EscapeEndsOnlyTheWaitAndAModifierOrARepeatLeavesItOn)
{
    open_settings_panel(g);
    SettingsPanel& p = g.hud.settings_panel;
    const KeyBind before = p.working.binds[KA_INVENTORY];
    p.capture_slot = KA_INVENTORY;
    for (SDL_Keycode modifier : {SDLK_LCTRL, SDLK_RSHIFT, SDLK_LALT, SDLK_RALT})
        press(modifier, 0);
    EXPECT_EQ(p.capture_slot, KA_INVENTORY);
    press(SDLK_p, 0, true); // auto-repeat of a key held from before
    EXPECT_EQ(p.capture_slot, KA_INVENTORY);

    press(SDLK_ESCAPE, 0);
    EXPECT_EQ(p.capture_slot, -1);
    EXPECT_TRUE(p.open) << "Escape ended the wait, not the panel";
    EXPECT_FALSE(g.hud.esc_menu.open);
    EXPECT_EQ(p.working.binds[KA_INVENTORY].key, before.key);

    // Without a wait, Escape closes the panel; a key pressed then is no bind.
    press(SDLK_ESCAPE, 0);
    EXPECT_FALSE(p.open);
    p.capture_slot = KA_INVENTORY; // left over: a closed panel captures nothing
    press(SDLK_e, KMOD_LALT);
    EXPECT_TRUE(g.windows.inventory.open);
}

TEST_F(BindCaptureLoop, WithTheChatLineOpenTheTextOfAKeyABindTookReachesNoField)
{
    g.frame.chat_closed = 0;
    EXPECT_EQ(type(SDLK_j, KMOD_LALT, "j"), "") << "Alt+J opens the quests and types nothing";
    EXPECT_TRUE(g.windows.quest.open);
    EXPECT_EQ(type(SDLK_k, 0, "k"), "k") << "a key no bind takes types";
    EXPECT_EQ(type(SDLK_j, KMOD_LALT, "j", 3), "") << "nor while the bind's key is held";
    EXPECT_FALSE(g.windows.quest.open);
    EXPECT_EQ(type(SDLK_j, 0, "j"), "j") << "J without Alt is no bind";
}

} // namespace
