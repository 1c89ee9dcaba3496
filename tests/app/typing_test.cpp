// What a person types faster than the frames, through the event loop and the in-game interface
// against a fake map server. Each burst of keys arrives within one frame (its Enter, Backspace
// and Tab and the keys after them too): the field that has the keyboard takes every letter of
// it, in order; Enter sends what was typed before it and no more; after a line is sent the chat
// line stays open and takes what follows; nothing typed into a field walks a step; once the
// line is closed the keys are the game's again.
#include "app/client_requests.h"
#include "app/game.h"
#include "app/hud/window_hosting.h"
#include "app/in_game_windows.h"
#include "app/input.h"
#include "app/phases.h"
#include "app/screens/npc_dialog.h"
#include "support/gl_context.h"
#include "support/gui_harness.h"
#include "support/temp_dir.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

SDL_Event key_event(bool down, SDL_Scancode code, SDL_Keycode sym, uint16_t mod)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

void tap(std::vector<SDL_Event>& out, SDL_Scancode code, SDL_Keycode sym)
{
    out.push_back(key_event(true, code, sym, 0));
    out.push_back(key_event(false, code, sym, 0));
}

// The events of a US keyboard for a text typed as a person types it: each character's key
// pressed, its text, the key released, with Shift held around the capitals and the symbols
// over the digits; "\n" is Enter, "\b" Backspace, "\t" Tab, "\x1b" Escape.
std::vector<SDL_Event> keyboard(const std::string& typed)
{
    static const char* const SHIFTED = "~!@#$%^&*()_+{}|:\"<>?";
    static const char* const UNSHIFTED = "`1234567890-=[]\\;',./";
    static const char* const PUNCTUATION = "-=[]\\\x01;'`,./"; // scan codes from SDL_SCANCODE_MINUS on
    std::vector<SDL_Event> out;
    for (const char c : typed) {
        if (c == '\n') {
            tap(out, SDL_SCANCODE_RETURN, SDLK_RETURN);
            continue;
        }
        if (c == '\b') {
            tap(out, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
            continue;
        }
        if (c == '\t') {
            tap(out, SDL_SCANCODE_TAB, SDLK_TAB);
            continue;
        }
        if (c == '\x1b') {
            tap(out, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
            continue;
        }
        char base = c;
        bool shift = false;
        if (c >= 'A' && c <= 'Z') {
            base = static_cast<char>(c - 'A' + 'a');
            shift = true;
        } else if (const char* s = std::strchr(SHIFTED, c)) {
            base = UNSHIFTED[s - SHIFTED];
            shift = true;
        }
        SDL_Scancode code = SDL_SCANCODE_UNKNOWN;
        if (base >= 'a' && base <= 'z')
            code = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (base - 'a'));
        else if (base >= '1' && base <= '9')
            code = static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (base - '1'));
        else if (base == '0')
            code = SDL_SCANCODE_0;
        else if (base == ' ')
            code = SDL_SCANCODE_SPACE;
        else if (const char* p = std::strchr(PUNCTUATION, base))
            code = static_cast<SDL_Scancode>(SDL_SCANCODE_MINUS + (p - PUNCTUATION));
        const uint16_t mod = shift ? KMOD_LSHIFT : 0;
        if (shift)
            out.push_back(key_event(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT));
        out.push_back(key_event(true, code, base, mod));
        SDL_Event text;
        std::memset(&text, 0, sizeof text);
        text.type = SDL_TEXTINPUT;
        text.text.text[0] = c;
        out.push_back(text);
        out.push_back(key_event(false, code, base, mod));
        if (shift)
            out.push_back(key_event(false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0));
    }
    return out;
}

class TypingLoop : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        ASSERT_TRUE(app_test::in_game_for_windows(g, server, dir.path())) << g.net->error_text();
        g.map.map_ready = 1; // W, A, S and D walk
        g.net->npc_.dialog.npc_id = 77;
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

    void draw()
    {
        npc_screens(g);
        draw_in_game_interface(g);
        draw_in_game_late(g);
    }
    // One frame of the game loop: the events that came since the last one, the event loop, the
    // interface.
    void frame(const std::vector<SDL_Event>& events = {})
    {
        for (SDL_Event e : events)
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        handle_events(g);
        gui.frame([&] { draw(); });
    }
    // A burst typed within one frame, then frames enough for everything in it to have been
    // taken (a frame a key the GUI reads by its state, a few after each Enter).
    void burst(const std::string& typed)
    {
        frame(keyboard(typed));
        for (int i = 0; i < 60; ++i)
            frame();
    }
    // A click on the field `id` of the window whose title starts with `title`, as a person aims
    // for it; false when it is not found.
    bool click_field(const char* title, const char* id)
    {
        for (int i = 0; i < 3; ++i)
            frame(); // a window that fits its contents takes its size in its second frame
        ImGuiWindow* window = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && !w->ParentWindow && std::strncmp(w->Name, title, std::strlen(title)) == 0)
                window = w;
        if (!window)
            return false;
        ImVec2 at;
        if (!gui.locate(
                window->GetIDNoKeepAlive(id), window->Pos,
                ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y), 4, [&] { draw(); }, &at))
            return false;
        gui.click(at, [&] { draw(); });
        frame();
        return ImGui::GetActiveID() == window->GetIDNoKeepAlive(id);
    }
    std::vector<std::string> sent() { return requests.since_mark(); }
    void mark() { requests.mark(); }

    test_support::LeakCheckPause leaks; // SDL's events start the desktop bus, which keeps a buffer
    test_support::TempDir dir;
    test_support::GuiHarness gui;
    test_support::FakeGameServer server;
    Game g;
    app_test::RequestsSeen requests{g, server};
};

TEST_F(TypingLoop, TheChatLineTakesEveryLetterTypedBeforeEnterAndNothingTypedThereWalks)
{
    struct Case {
        const char* name;
        const char* typed;                 // within one frame, starting with the line closed
        std::vector<std::string> requests; // what the server gets
        bool line_open;                    // the chat line is open at the end
    };
    // clang-format off
    const Case cases[] = {
        {"a command with capitals, symbols and doubled letters, sent with Enter",
         "\n@broadcast #00FF00 Hello swords\n", {"chat @broadcast #00FF00 Hello swords"}, true},
        {"the line stays open after a send and takes what follows; Enter on the empty line closes it",
         "\nhi\nwasd\n\n", {"chat hi", "chat wasd"}, false},
        {"after the line is closed the keys are the game's: W walks",
         "\nhi\n\nw", {"chat hi", "walk"}, false},
        {"Backspace between letters takes the letter before it",
         "\nab\bc\b\bde\n", {"chat de"}, true},
        {"Escape closes the line and drops its draft: the next line goes out alone",
         "\nhello\x1b\nbye\n", {"chat bye"}, true},
        {"... also a draft of a line left open after a line said",
         "\nhi\ndraft\x1b\nbye\n", {"chat hi", "chat bye"}, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.frame.chat_closed = 1;
        g.hud.chat.input[0] = 0;
        for (int i = 0; i < 4; ++i)
            frame();
        mark();
        burst(c.typed);
        EXPECT_EQ(sent(), c.requests);
        EXPECT_EQ(g.frame.chat_closed == 0, c.line_open);
        EXPECT_STREQ(g.hud.chat.input, "");
        g.frame.key_w_held = 0;
    }
}

TEST_F(TypingLoop, EachFieldTakesTheWholeBurstAndEnterSendsIt)
{
    struct Case {
        const char* name;
        std::function<void()> open; // shows the window or dialog of the field
        const char* window;         // title (start) of the window to click the field in
        const char* field;          // its id there
        const char* typed;          // within one frame
        std::vector<std::string> requests;
    };
    // clang-format off
    const Case cases[] = {
        {"Add friend", [&] { g.windows.friends.open = true; }, "Friends", "##addname",
         "Sword v\bVale\nw", {"friend Sword Vale", "walk"}},
        {"a chat room's title", [&] { g.hud.chat_room.open_create(*g.net); }, "Create Chat Room", "##cr_title",
         "Meet AT noon!!\n", {"room Meet AT noon!!"}},
        {"the NPC's text prompt", [&] { g.net->npc_.dialog.open = true; g.net->npc_.dialog.input_kind = 2; },
         nullptr, nullptr, "Ferry to Isle, 2 PEOPLE\n", {"npc text Ferry to Isle, 2 PEOPLE"}},
        {"the NPC's number prompt", [&] { g.net->npc_.dialog.open = true; g.net->npc_.dialog.input_kind = 1; },
         nullptr, nullptr, "19\b205\n", {"npc number 1205"}},
        {"the inventory's search, without Enter", [&] { g.windows.inventory.open = true; }, "Inventory", "##invsearch",
         "Sword sad", {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        if (c.window) {
            ASSERT_TRUE(click_field(c.window, c.field)) << "no field " << c.field;
        } else {
            for (int i = 0; i < 4; ++i)
                frame(); // the prompt takes the keyboard itself
        }
        ASSERT_NE(ImGui::GetActiveID(), 0u) << "the field has no keyboard";
        const ImGuiID field = ImGui::GetActiveID();
        mark();
        burst(c.typed);
        EXPECT_EQ(sent(), c.requests) << "nothing typed into the field walks; the keys after its Enter do";
        if (c.requests.empty()) {
            ASSERT_EQ(ImGui::GetActiveID(), field) << "the field kept the keyboard";
            const ImGuiInputTextState* state = ImGui::GetInputTextState(field);
            ASSERT_NE(state, nullptr);
            EXPECT_EQ(std::string(state->TextA.Data), c.typed);
        }
        EXPECT_EQ(g.frame.key_w_held + g.frame.key_a_held + g.frame.key_s_held + g.frame.key_d_held, 0);
        EXPECT_EQ(g.frame.chat_closed, 1) << "Enter in a field opens no chat line";
        g.windows.friends.open = g.windows.inventory.open = false;
        g.hud.chat_room.create_open = false;
        g.net->npc_.dialog.open = false;
        g.net->npc_.dialog.input_kind = 0;
        ImGui::ClearActiveID();
        for (int i = 0; i < 4; ++i)
            frame();
    }
}

} // namespace
