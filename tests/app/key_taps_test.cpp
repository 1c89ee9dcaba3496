// Key events on their way to the GUI: a key pressed and released between two frames is down
// for the GUI in exactly one frame, two taps in one frame are two, and each reader of the
// keys (the NPC dialog's Enter, the chat line's Enter, a text field's Backspace) sees a tap
// exactly once.
#include "app/input.h"
#include "support/gui_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

SDL_Event key_event(bool down, SDL_Scancode code, bool repeat = false)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = code;
    return e;
}

SDL_Event text_event(const char* text)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    return e;
}

// "+40" a press of scancode 40, "-40" a release, "r40" a repeated press, "t:x" text, "m+" a
// left mouse button press.
SDL_Event parse(const std::string& s)
{
    if (s.rfind("t:", 0) == 0)
        return text_event(s.c_str() + 2);
    if (s == "m+") {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        return e;
    }
    const auto code = static_cast<SDL_Scancode>(std::stoi(s.substr(1)));
    return key_event(s[0] != '-', code, s[0] == 'r');
}

std::string describe(const SDL_Event& e)
{
    if (e.type == SDL_TEXTINPUT)
        return std::string("t:") + e.text.text;
    if (e.type == SDL_MOUSEBUTTONDOWN)
        return "m+";
    const char sign = e.type == SDL_KEYUP ? '-' : (e.key.repeat ? 'r' : '+');
    return sign + std::to_string(static_cast<int>(e.key.keysym.scancode));
}

struct FeedCase {
    const char* name;
    std::vector<std::vector<std::string>> arriving; // the events of each frame
    std::vector<std::vector<std::string>> to_gui;   // what the GUI gets in each frame
};

TEST(GuiKeyFeed, EachKeyChangesAtMostOnceAFrameAndNothingIsLostOrReordered)
{
    const SDL_Scancode enter = SDL_SCANCODE_RETURN; // 40
    ASSERT_EQ(static_cast<int>(enter), 40);
    // clang-format off
    const FeedCase cases[] = {
        {"a press and a release in separate frames go at once",
         {{"+40"}, {"-40"}}, {{"+40"}, {"-40"}}},
        {"a tap within one frame: the release waits a frame",
         {{"+40", "-40"}, {}}, {{"+40"}, {"-40"}}},
        {"two taps within one frame are two presses",
         {{"+40", "-40", "+40", "-40"}, {}, {}, {}}, {{"+40"}, {"-40"}, {"+40"}, {"-40"}}},
        {"taps of two keys: both down together, both up a frame later",
         {{"+4", "-4", "+42", "-42"}, {}}, {{"+4", "+42"}, {"-4", "-42"}}},
        {"a new press after a waiting release keeps its order",
         {{"+42", "-42"}, {"+42"}, {"-42"}, {}}, {{"+42"}, {"-42"}, {"+42"}, {"-42"}}},
        {"text and other keys pass a waiting key",
         {{"+4", "t:a", "-4", "+5", "t:b", "-5", "+40"}, {}},
         {{"+4", "t:a", "+5", "t:b", "+40"}, {"-4", "-5"}}},
        {"repeats while a key is held",
         {{"+42"}, {"r42", "r42"}, {"-42"}, {}}, {{"+42"}, {"r42", "r42"}, {"-42"}, {}}},
        {"a repeat behind a waiting release waits with it",
         {{"+42", "-42", "+42", "r42"}, {}, {}}, {{"+42"}, {"-42"}, {"+42", "r42"}}},
        // Tab (43), Enter (40), Escape (41) and a click hand the keyboard to another field:
        // the presses and text after them wait two frames, releases do not.
        {"after Tab the next key and its text wait two frames",
         {{"+43", "-43", "+4", "t:a", "-4"}, {}, {}, {}}, {{"+43"}, {"-43"}, {"+4", "t:a"}, {"-4"}}},
        {"text after Enter waits, text before it does not",
         {{"t:hi", "+40", "t:yo"}, {}, {}}, {{"t:hi", "+40"}, {}, {"t:yo"}}},
        {"text after Escape waits",
         {{"+41", "t:x"}, {}, {}}, {{"+41"}, {}, {"t:x"}}},
        {"text after a click waits",
         {{"m+", "t:x"}, {}, {}}, {{"m+"}, {}, {"t:x"}}},
        {"text of later frames queues behind held text",
         {{"+43", "t:a"}, {"t:b"}, {"t:c"}}, {{"+43"}, {}, {"t:a", "t:b", "t:c"}}},
        {"a second Tab held behind the first holds what follows it again",
         {{"+43", "-43", "+43", "t:a"}, {}, {}, {}, {}}, {{"+43"}, {"-43"}, {"+43"}, {}, {"t:a"}}},
        {"the event loop moving the keyboard holds what follows",
         {{"hold", "+4", "t:a"}, {}, {}}, {{}, {}, {"+4", "t:a"}}},
        // Left Ctrl (224) with A (4): the GUI reads the modifiers once a frame.
        {"Ctrl let go in the frame of the A pressed with it waits, and the text after it",
         {{"+224"}, {"+4", "-4", "-224", "t:b", "+5"}, {}},
         {{"+224"}, {"+4"}, {"-4", "-224", "t:b", "+5"}}},
        {"Ctrl+A within one frame", {{"+224", "+4", "-4", "-224"}, {}}, {{"+224", "+4"}, {"-4", "-224"}}},
        {"a modifier let go with no key pressed goes at once", {{"+225"}, {"+4", "-4"}, {"-225"}, {}},
         {{"+225"}, {"+4"}, {"-4", "-225"}, {}}},
    };
    // clang-format on
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        GuiKeyFeed feed;
        std::vector<std::string> got;
        const GuiKeyFeed::Deliver deliver = [&](const SDL_Event& e) { got.push_back(describe(e)); };
        for (size_t frame = 0; frame < c.to_gui.size(); ++frame) {
            got.clear();
            feed.begin_frame(deliver);
            if (frame < c.arriving.size())
                for (const std::string& s : c.arriving[frame]) {
                    if (s == "hold")
                        feed.hold_for_focus();
                    else
                        feed.feed(parse(s), deliver);
                }
            EXPECT_EQ(got, c.to_gui[frame]) << "frame " << frame;
        }
        EXPECT_EQ(feed.waiting(), 0u);
    }
}

// The GUI harness takes the events as the SDL back end would.
void to_harness(const SDL_Event& e)
{
    if (e.type == SDL_TEXTINPUT)
        ImGui::GetIO().AddInputCharactersUTF8(e.text.text);
    else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)
        imgui_compat::add_key_event(static_cast<imgui_compat::Key>(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
}

// One frame of the game: the feed's frame start, the events that arrived, then the GUI frame.
void game_frame(GuiKeyFeed& feed, test_support::GuiHarness& gui, const std::vector<SDL_Event>& events,
                const std::function<void()>& body)
{
    feed.begin_frame(to_harness);
    for (const SDL_Event& e : events)
        feed.feed(e, to_harness);
    gui.frame(body);
}

TEST(GuiKeyFeed, EveryReaderSeesATapWithinOneFrameExactlyOnce)
{
    test_support::GuiHarness gui;
    GuiKeyFeed feed;
    char chat_line[64] = "";
    char name_field[32] = "";
    int dialog_enters = 0, chat_sends = 0;
    std::string sent;
    bool focus_chat = false, focus_name = false;
    // The readers as the screens hold them: the NPC dialog asks whether Enter was pressed,
    // the chat line is a text input that returns on Enter, the creation dialog's name field
    // edits with Backspace.
    const auto body = [&] {
        ImGui::Begin("readers");
        if (imgui_compat::is_key_pressed(imgui_compat::Key::Enter))
            ++dialog_enters;
        if (focus_chat)
            ImGui::SetKeyboardFocusHere();
        focus_chat = false;
        if (ImGui::InputText("##chat", chat_line, sizeof chat_line, ImGuiInputTextFlags_EnterReturnsTrue)) {
            ++chat_sends;
            sent = chat_line;
            chat_line[0] = 0;
        }
        if (focus_name)
            ImGui::SetKeyboardFocusHere();
        focus_name = false;
        ImGui::InputText("##name", name_field, sizeof name_field);
        ImGui::End();
    };
    const auto frame = [&](const std::vector<SDL_Event>& events) { game_frame(feed, gui, events, body); };
    const SDL_Event enter_down = key_event(true, SDL_SCANCODE_RETURN), enter_up = key_event(false, SDL_SCANCODE_RETURN);

    // The chat line has the keyboard; a line typed and Enter tapped all within one frame.
    focus_chat = true;
    for (int i = 0; i < 3; ++i)
        frame({});
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    frame({text_event("/sit"), enter_down, enter_up});
    for (int i = 0; i < 4; ++i)
        frame({});
    EXPECT_EQ(chat_sends, 1);
    EXPECT_EQ(sent, "/sit");
    EXPECT_EQ(dialog_enters, 1);

    // Two taps within one frame: two presses for each reader, in successive frames.
    focus_chat = true;
    for (int i = 0; i < 3; ++i)
        frame({});
    frame({text_event("hi"), enter_down, enter_up, enter_down, enter_up});
    for (int i = 0; i < 5; ++i)
        frame({});
    EXPECT_EQ(dialog_enters, 3);
    EXPECT_EQ(chat_sends, 2); // the second Enter finds the line already let go of the keyboard
    EXPECT_EQ(sent, "hi");

    // A text field: each Backspace tap removes one letter, two taps in one frame two.
    focus_name = true;
    for (int i = 0; i < 3; ++i)
        frame({});
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    frame({text_event("Heroine")});
    frame({});
    const SDL_Event back_down = key_event(true, SDL_SCANCODE_BACKSPACE),
                    back_up = key_event(false, SDL_SCANCODE_BACKSPACE);
    frame({back_down, back_up});
    for (int i = 0; i < 3; ++i)
        frame({});
    EXPECT_STREQ(name_field, "Heroin");
    frame({back_down, back_up, back_down, back_up});
    for (int i = 0; i < 5; ++i)
        frame({});
    EXPECT_STREQ(name_field, "Hero");
    EXPECT_EQ(feed.waiting(), 0u);
}

} // namespace

namespace {

// Typing as a keyboard does it: for each character its key down, its text, its key up.
void type_into(std::vector<SDL_Event>& events, const std::string& text)
{
    for (char c : text) {
        SDL_Scancode code = SDL_SCANCODE_UNKNOWN;
        if (c >= 'a' && c <= 'z')
            code = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'a'));
        else if (c >= '1' && c <= '9')
            code = static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (c - '1'));
        else if (c == '0')
            code = SDL_SCANCODE_0;
        else if (c == '-')
            code = SDL_SCANCODE_MINUS;
        events.push_back(key_event(true, code));
        events.push_back(text_event(std::string(1, c).c_str()));
        events.push_back(key_event(false, code));
    }
}

TEST(GuiKeyFeed, TextTypedRightAfterAFocusChangeReachesTheFieldThatTookTheKeyboard)
{
    test_support::GuiHarness gui;
    GuiKeyFeed feed;
    char user[32] = "", password[32] = "", chat_line[32] = "";
    std::vector<std::string> sent;
    bool focus_user = true, focus_chat = false;
    // The login window's two fields, then a chat line that sends on Enter.
    const auto body = [&] {
        ImGui::Begin("login");
        if (focus_user)
            ImGui::SetKeyboardFocusHere();
        focus_user = false;
        ImGui::InputText("Username", user, sizeof user);
        ImGui::InputText("Password", password, sizeof password, ImGuiInputTextFlags_Password);
        if (focus_chat)
            ImGui::SetKeyboardFocusHere();
        focus_chat = false;
        if (ImGui::InputText("##chat", chat_line, sizeof chat_line, ImGuiInputTextFlags_EnterReturnsTrue)) {
            sent.emplace_back(chat_line);
            chat_line[0] = 0;
        }
        ImGui::End();
    };
    const auto frame = [&](const std::vector<SDL_Event>& events) { game_frame(feed, gui, events, body); };
    for (int i = 0; i < 3; ++i)
        frame({});
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);

    // A slow frame: the user name, Tab and the password all arrive before it starts.
    std::vector<SDL_Event> events;
    type_into(events, "tester");
    events.push_back(key_event(true, SDL_SCANCODE_TAB));
    events.push_back(key_event(false, SDL_SCANCODE_TAB));
    type_into(events, "pw-7781");
    frame(events);
    for (int i = 0; i < 12; ++i)
        frame({});
    EXPECT_STREQ(user, "tester");
    EXPECT_STREQ(password, "pw-7781");

    // A chat line, Enter and the next line in one frame: the first line is sent alone.
    focus_chat = true;
    for (int i = 0; i < 3; ++i)
        frame({});
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    events.clear();
    type_into(events, "hi");
    events.push_back(key_event(true, SDL_SCANCODE_RETURN));
    events.push_back(key_event(false, SDL_SCANCODE_RETURN));
    type_into(events, "yo");
    frame(events);
    for (int i = 0; i < 12; ++i)
        frame({});
    EXPECT_EQ(sent, std::vector<std::string>{"hi"});
    EXPECT_EQ(feed.waiting(), 0u);
}

} // namespace
