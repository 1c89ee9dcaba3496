// What a person types faster than the frames, through the event loop and the in-game interface
// against a fake map server. Each burst of keys arrives within one frame (its Enter, Backspace
// and Tab and the keys after them too): the field that has the keyboard takes every letter of
// it, in order; Enter sends what was typed before it and no more; after a line is sent the chat
// line stays open and takes what follows; nothing typed into a field walks a step; once the
// line is closed the keys are the game's again. Whatever takes the keyboard from the open chat
// line or gives it back meanwhile (a window key, a window closing, a list chosen from, a popup),
// what is typed a frame or a few later reaches the line, and its Enter sends it. Alt+C toggles
// the chat-room dialog from any field, typing nothing there.
#include "app/client_requests.h"
#include "app/game.h"
#include "app/hud/settings_apply.h"
#include "app/hud/window_hosting.h"
#include "app/in_game_windows.h"
#include "app/input.h"
#include "app/mouse_events.h"
#include "app/phases.h"
#include "app/screens/npc_dialog.h"
#include "support/gl_context.h"
#include "support/gui_harness.h"
#include "support/temp_dir.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui_impl_sdl.h>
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

// Alt held around a letter's key, which SDL gives its text as well.
std::vector<SDL_Event> alt_letter(char letter)
{
    const auto code = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (letter - 'a'));
    SDL_Event text;
    std::memset(&text, 0, sizeof text);
    text.type = SDL_TEXTINPUT;
    text.text.text[0] = letter;
    return {key_event(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT), key_event(true, code, letter, KMOD_LALT), text,
            key_event(false, code, letter, KMOD_LALT), key_event(false, SDL_SCANCODE_LALT, SDLK_LALT, 0)};
}

using app_test::mouse_event;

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
    // interface (with the pointer of the mouse events dispatched, once a test gives the mouse as
    // events; the GUI harness's own pointer otherwise).
    void frame(const std::vector<SDL_Event>& events = {})
    {
        for (SDL_Event e : events)
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        handle_events(g);
        if (!pointer_events)
            gui.frame([&] { draw(); });
        else
            gui.frame([&] { draw(); },
                      [&] {
                          gui_pointer_to_frame(g);
                          ImGui::NewFrame();
                      });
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

    bool pointer_events = false;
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

// Alt+C from a field: from the chat-room dialog's own title it closes the dialog, from another
// window's field it opens it; the letter goes into no field, and the dialog opens again with
// what was typed into it.
TEST_F(TypingLoop, AltCTogglesTheChatRoomDialogFromAFieldAndTypesNothing)
{
    const auto alt_c = [&] {
        frame(alt_letter('c'));
        for (int i = 0; i < 10; ++i)
            frame();
    };
    ChatRoom& room = g.hud.chat_room;
    alt_c();
    ASSERT_TRUE(room.create_open);
    ASSERT_TRUE(click_field("Create Chat Room", "##cr_title"));
    burst("Picnic");
    ASSERT_STREQ(room.title, "Picnic");

    alt_c();
    EXPECT_FALSE(room.create_open) << "Alt+C in the dialog's title closes the dialog";
    EXPECT_STREQ(room.title, "Picnic") << "and types no c there";
    alt_c();
    EXPECT_TRUE(room.create_open);
    EXPECT_STREQ(room.title, "Picnic") << "the dialog opens again with what was typed";
    alt_c();
    ASSERT_FALSE(room.create_open);

    g.windows.inventory.open = true;
    ASSERT_TRUE(click_field("Inventory", "##invsearch"));
    const ImGuiID search = ImGui::GetActiveID();
    burst("kni");
    alt_c();
    EXPECT_TRUE(room.create_open) << "Alt+C in another window's field opens the dialog";
    const ImGuiInputTextState* state = ImGui::GetInputTextState(search);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(std::string(state->TextA.Data), "kni") << "and types no c there";
    EXPECT_TRUE(sent().empty());
}

TEST_F(TypingLoop, WhatIsTypedReachesTheOpenChatLineWhateverTakesOrGivesBackTheKeyboard)
{
    // The GUI's SDL back end takes the mouse events, as in the game (on a hidden window).
    bool skip = false;
    const std::string why = test_support::probe_display(skip);
    if (skip)
        GTEST_SKIP() << why;
    struct BackEnd {
        ~BackEnd()
        {
            if (ready)
                ImGui_ImplSDL2_Shutdown();
            if (window)
                SDL_DestroyWindow(window);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        SDL_Window* window = nullptr;
        bool ready = false;
    } back_end;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    back_end.window = SDL_CreateWindow("typing", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN);
    ASSERT_NE(back_end.window, nullptr) << SDL_GetError();
    back_end.ready = ImGui_ImplSDL2_InitForOpenGL(back_end.window, nullptr);
    ASSERT_TRUE(back_end.ready);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); // the window's own
    pointer_events = true;
    // Where the quests window opens: the pointer rests there, so that the line does not take
    // the keyboard back only because the pointer is over the world.
    g.windows.quest.open = true;
    for (int i = 0; i < 3; ++i)
        frame();
    ImGuiWindow* quests = ImGui::FindWindowByName("Quests##quest_win");
    ASSERT_NE(quests, nullptr);
    const ImVec2 over_quests(quests->Pos.x + quests->Size.x * 0.5f, quests->Pos.y + quests->Size.y * 0.5f);
    // Its close button, and the chat panel's channel list, found as a person looks for them.
    ImVec2 close_button;
    ASSERT_TRUE(gui.locate(
        quests->GetIDNoKeepAlive("#CLOSE"), ImVec2(quests->Pos.x + quests->Size.x - 40, quests->Pos.y),
        ImVec2(quests->Pos.x + quests->Size.x, quests->Pos.y + quests->TitleBarHeight()), 2, [&] { draw(); },
        &close_button));
    g.windows.quest.open = false;
    frame();
    ImGuiWindow* panel = ImGui::FindWindowByName("##chat");
    ASSERT_NE(panel, nullptr);
    ImVec2 channel_list;
    ASSERT_TRUE(gui.locate(
        panel->GetIDNoKeepAlive("##chat_ch"), ImVec2(panel->Pos.x, panel->Pos.y + panel->Size.y - 40),
        ImVec2(panel->Pos.x + 240, panel->Pos.y + panel->Size.y), 4, [&] { draw(); }, &channel_list));
    // "Guild" in the open list: its third row.
    const auto guild_row = [] {
        const ImGuiContext& c = *ImGui::GetCurrentContext();
        if (c.OpenPopupStack.empty() || !c.OpenPopupStack.back().Window)
            return ImVec2(-1, -1);
        const ImGuiWindow* list = c.OpenPopupStack.back().Window;
        const float row = c.FontSize + c.Style.ItemSpacing.y;
        return ImVec2(list->Pos.x + list->Size.x * 0.5f,
                      list->DC.CursorStartPos.y + 2.5f * row - 0.5f * c.Style.ItemSpacing.y);
    };
    const auto click_at = [](ImVec2 at) {
        return std::vector<SDL_Event>{mouse_event(SDL_MOUSEBUTTONDOWN, at), mouse_event(SDL_MOUSEBUTTONUP, at)};
    };
    const auto move_to = [](ImVec2 at) { return std::vector<SDL_Event>{mouse_event(SDL_MOUSEMOTION, at)}; };

    struct Row {
        const char* what;
        std::function<void()> before; // the state the line is typed in
        // What happens, a frame at a time: the events of each frame (a function, for a place
        // found only once the frames before have been drawn).
        std::vector<std::function<std::vector<SDL_Event>()>> act;
        std::function<bool()> happened; // it did what it does
    };
    const auto nothing = [] { return std::vector<SDL_Event>{}; };
    const auto alt_j = [] { return alt_letter('j'); };
    const auto open_quests = [&] { g.windows.quest.open = true; };
    const auto quests_open = [&] { return g.windows.quest.open; };
    const auto quests_closed = [&] { return !g.windows.quest.open; };
    // clang-format off
    const Row rows[] = {
        {"Alt+J opens the quests", [] {}, {alt_j}, quests_open},
        {"Alt+J closes the quests", open_quests, {alt_j}, quests_closed},
        {"Alt+J opens the quests and closes them in the next frame", [] {}, {alt_j, alt_j}, quests_closed},
        {"the quests closed by their close button", open_quests,
         {[&] { return move_to(close_button); }, [&] { return click_at(close_button); }, [&] { return move_to(over_quests); }},
         quests_closed},
        {"\"Guild\" chosen in the channel list with the mouse", [] {},
         {[&] { return move_to(channel_list); }, [&] { return click_at(channel_list); }, nothing, nothing,
          [&] { return move_to(guild_row()); }, [&] { return click_at(guild_row()); }},
         [&] { return g.hud.chat.channel == CH_GUILD; }},
        {"a party invitation pops up",
         [] {},
         {[&] {
             g.net->party_.invite_pending = true;
             g.net->party_.invite_id = 7;
             std::snprintf(g.net->party_.invite_name, sizeof g.net->party_.invite_name, "Vale's band");
             return std::vector<SDL_Event>{};
         }},
         [] {
             const ImGuiWindow* popup = ImGui::FindWindowByName("##party_invite");
             return popup && popup->Active;
         }},
    };
    // clang-format on
    const int GAPS[] = {0, 1, 2, 3, 4, 6};
    for (const Row& row : rows) {
        for (const int gap : GAPS) {
            SCOPED_TRACE(std::string(row.what) + ", the rest typed " + std::to_string(gap) + " frames after");
            ImGui::ClearActiveID();
            g.windows.quest.open = false;
            g.net->party_.invite_pending = false;
            g.hud.chat.channel = CH_NORMAL;
            g.hud.chat.input[0] = 0;
            g.frame.chat_closed = 1;
            frame(move_to(over_quests));
            frame(keyboard("\n")); // the line opens
            row.before();
            for (int i = 0; i < 8; ++i)
                frame();
            ASSERT_EQ(ImGui::GetActiveID(), g.hud.chat.input_gui_id) << "the open line has the keyboard";
            mark();

            // A line begun, what takes or gives back the keyboard, the rest of the line.
            frame(keyboard("@heal"));
            for (size_t i = 0; i < row.act.size(); ++i) {
                std::vector<SDL_Event> events = row.act[i]();
                if (gap == 0 && i + 1 == row.act.size()) {
                    const std::vector<SDL_Event> rest = keyboard(" wasd\n");
                    events.insert(events.end(), rest.begin(), rest.end());
                }
                frame(events);
            }
            if (gap > 0) {
                for (int i = 1; i < gap; ++i)
                    frame();
                frame(keyboard(" wasd\n"));
            }
            for (int i = 0; i < 30; ++i)
                frame();
            EXPECT_TRUE(row.happened());
            EXPECT_EQ(sent(), std::vector<std::string>{"chat @heal wasd"}) << "the line typed, whole, and no step";
            EXPECT_EQ(g.frame.chat_closed, 0) << "the line stays open";
            EXPECT_STREQ(g.hud.chat.input, "");
            EXPECT_EQ(g.frame.key_w_held + g.frame.key_a_held + g.frame.key_s_held + g.frame.key_d_held, 0);
        }
    }
    g.net->party_.invite_pending = false;
}

TEST_F(TypingLoop, TypingWaitsForTheChatLineOnlyWhileTheLineCanTakeTheKeyboard)
{
    struct Row {
        const char* what;
        std::function<void()> set_up; // with the line open and holding the keyboard
        bool waits;                   // a letter typed now waits for the next frames
        const char* line;             // what the line holds once the frames have run
    };
    // clang-format off
    const Row rows[] = {
        {"the line has the keyboard", [] {}, false, "x"},
        {"nothing holds the keyboard", [] { ImGui::ClearActiveID(); }, true, "x"},
        {"the line is closed", [&] { g.frame.chat_closed = 1; ImGui::ClearActiveID(); }, false, ""},
        {"the interface is hidden", [&] { g.frame.hide_ui = 1; ImGui::ClearActiveID(); }, false, ""},
        {"the game menu stands", [&] { g.hud.esc_menu.open = g.hud.esc_menu.open_request = true; frame(); }, false, ""},
        {"the settings panel waits for a key", [&] {
             open_settings_panel(g);
             g.hud.settings_panel.capture_slot = KA_QUESTS;
             ImGui::ClearActiveID();
         }, false, ""},
        {"another field has the keyboard", [&] {
             g.windows.friends.open = true;
             ASSERT_TRUE(click_field("Friends", "##addname"));
         }, false, ""},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ImGui::ClearActiveID(); // the line keeps a copy of its text while it has the keyboard
        g.frame.chat_closed = 1;
        g.hud.chat.input[0] = 0;
        frame();
        frame(keyboard("\n"));
        for (int i = 0; i < 4; ++i)
            frame();
        ASSERT_EQ(ImGui::GetActiveID(), g.hud.chat.input_gui_id);
        row.set_up();
        for (SDL_Event e : keyboard("x"))
            ASSERT_EQ(SDL_PushEvent(&e), 1);
        handle_events(g);
        EXPECT_EQ(g.input.queue.waiting() > 0, row.waits) << g.input.queue.waiting();
        gui.frame([&] { draw(); });
        for (int i = 0; i < 8; ++i)
            frame();
        EXPECT_STREQ(g.hud.chat.input, row.line);
        g.frame.hide_ui = 0;
        g.hud.esc_menu.open = false;
        g.hud.esc_menu.close_request = true;
        g.hud.settings_panel.open = false;
        g.hud.settings_panel.capture_slot = -1;
        g.windows.friends.open = false;
        ImGui::ClearActiveID();
        for (int i = 0; i < 4; ++i)
            frame();
    }
}

TEST_F(TypingLoop, WhatIsTypedIntoTheOpenChatLineWhileAMapChangesReachesItOnTheNewMap)
{
    // The frames of the game loop in their order around a map change: the event loop, the
    // poll's one-shot events (the server's change among them), the loading state's two frames
    // and then its blocking load, which draws loading frames between its steps and only pumps
    // the events that come meanwhile, and the interface once the new map is up.
    g.map.map_ready = 0; // no map resources to tear down here
    struct Moment {
        std::string typed;                            // what the player types before the frame begins
        bool change_arrives = false;                  // the server's map change comes with this frame's poll
        std::vector<std::string> typed_while_loading; // before each of the load's loading frames
    };
    const auto run = [&](const Moment& m) {
        for (SDL_Event e : keyboard(m.typed))
            ASSERT_EQ(SDL_PushEvent(&e), 1);
        handle_events(g);
        if (m.change_arrives) {
            g.net->character_.map_name = "sample_cave";
            g.net->map_.pending_map_change = true;
        }
        in_game_events(g);
        if (g.frame.app_state == LOADING) {
            if (g.map.loading_frames_waited <= 1) {
                ++g.map.loading_frames_waited;
            } else {
                for (const std::string& typed : m.typed_while_loading) {
                    for (SDL_Event e : keyboard(typed))
                        ASSERT_EQ(SDL_PushEvent(&e), 1);
                    SDL_PumpEvents();
                    gui.frame([] { draw_loading_ui("sample_cave", nullptr, nullptr, 1280, 720, 0); });
                }
                g.frame.app_state = RENDERING;
                g.map.loading_frames_waited = 0;
            }
        }
        gui.frame([&] {
            if (g.frame.app_state == LOADING)
                draw_loading_ui("sample_cave", nullptr, nullptr, 1280, 720, 0);
            draw();
        });
    };
    struct Road {
        const char* what;
        std::vector<Moment> frames; // from the frame after the line opened and took the keyboard
        std::vector<std::string> requests;
    };
    // clang-format off
    const Road roads[] = {
        {"a map change: the server's change comes in the frame the line is begun",
         {{"@heal", true, {}}, {" wasd\n", false, {}}}, {"chat @heal wasd"}},
        {"... and the rest comes in the frame after",
         {{"@he", false, {}}, {"al", true, {}}, {" wasd\n", false, {}}}, {"chat @heal wasd"}},
        {"a warp: the line asking for it sent, the next typed at once",
         {{"@warp sample_cave\nhi wasd\n", false, {}}, {"", false, {}}, {"", true, {}}}, {"chat @warp sample_cave", "chat hi wasd"}},
        {"the loading frames before the load",
         {{"", true, {}}, {"@heal", false, {}}, {" wasd\n", false, {}}}, {"chat @heal wasd"}},
        {"the load pumps what is typed between its steps",
         {{"", true, {}}, {"", false, {}}, {"", false, {"@he", "al w", "asd\n"}}}, {"chat @heal wasd"}},
        {"the new map's first frames",
         {{"", true, {}}, {"", false, {}}, {"", false, {}}, {"@heal", false, {}}, {" wasd", false, {}}, {"\n", false, {}}},
         {"chat @heal wasd"}},
        {"Escape typed while the map loads closes the line and drops the draft typed before it",
         {{"", true, {}}, {"@heal", false, {}}, {"\x1b", false, {}}}, {}},
    };
    // clang-format on
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        ImGui::ClearActiveID();
        g.frame.chat_closed = 1;
        g.hud.chat.input[0] = 0;
        g.frame.key_w_held = g.frame.key_a_held = g.frame.key_s_held = g.frame.key_d_held = 0;
        frame();
        frame(keyboard("\n"));
        for (int i = 0; i < 4; ++i)
            frame();
        ASSERT_EQ(ImGui::GetActiveID(), g.hud.chat.input_gui_id) << "the open line has the keyboard";
        mark();
        for (const Moment& m : road.frames)
            run(m);
        for (int i = 0; i < 30; ++i)
            run({});
        ASSERT_EQ(g.frame.app_state, RENDERING);
        EXPECT_EQ(sent(), road.requests);
        EXPECT_STREQ(g.hud.chat.input, "");
        EXPECT_EQ(g.frame.chat_closed == 0, !road.requests.empty()) << "the line stays open after a line sent";
        EXPECT_EQ(g.frame.key_w_held + g.frame.key_a_held + g.frame.key_s_held + g.frame.key_d_held, 0);
    }
}

} // namespace
