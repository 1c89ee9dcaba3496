// Input events on their way to their owners: nothing is lost or overtaken; text typed within a
// frame goes in that frame; a key the GUI reads by its state pressed and released between two
// frames is down for the GUI in exactly one frame, and two taps in one frame are two; a click
// reaches the GUI where it happened and with the modifiers of its moment; each reader of the
// keys (the NPC dialog's Enter, the chat line's Enter, a text field's Backspace) sees a tap
// exactly once; what is typed after a focus change reaches the field that took the keyboard,
// and what is typed while the keyboard is on its way to the chat line waits for it.
#include "app/input.h"
#include "support/gui_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// "+40" a press of scancode 40, "-40" a release, "r40" a repeated press, "t:x" text, "m+" and
// "m-" a left mouse button press and release, "mm" a move of the mouse, "mw" a turn of its wheel;
// a mouse event at (0, 0), or at (x, y) with "@x,y" after it.
SDL_Event parse(const std::string& s)
{
    if (s.rfind("t:", 0) == 0)
        return text_event(s.c_str() + 2);
    if (s[0] == 'm') {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        const std::string kind = s.substr(0, 2);
        e.type = kind == "m+"   ? SDL_MOUSEBUTTONDOWN
                 : kind == "m-" ? SDL_MOUSEBUTTONUP
                 : kind == "mw" ? SDL_MOUSEWHEEL
                                : SDL_MOUSEMOTION;
        int x = 0, y = 0;
        if (s.size() > 3 && s[2] == '@')
            std::sscanf(s.c_str() + 3, "%d,%d", &x, &y);
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        } else if (e.type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        }
        return e;
    }
    const auto code = static_cast<SDL_Scancode>(std::stoi(s.substr(1)));
    return key_event(s[0] != '-', code, s[0] == 'r');
}

// A key event with the modifiers held after it, as SDL gives them (left Ctrl 224, left Shift 225).
SDL_Event with_mods(SDL_Event e, uint16_t& mods)
{
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP)
        return e;
    const uint16_t bit = e.key.keysym.scancode == SDL_SCANCODE_LCTRL    ? KMOD_LCTRL
                         : e.key.keysym.scancode == SDL_SCANCODE_LSHIFT ? KMOD_LSHIFT
                                                                        : 0;
    mods = static_cast<uint16_t>(e.type == SDL_KEYDOWN ? mods | bit : mods & ~bit);
    e.key.keysym.mod = mods;
    return e;
}

std::string describe(const SDL_Event& e)
{
    if (e.type == SDL_TEXTINPUT)
        return std::string("t:") + e.text.text;
    if (e.type == SDL_MOUSEBUTTONDOWN)
        return "m+";
    if (e.type == SDL_MOUSEBUTTONUP)
        return "m-";
    if (e.type == SDL_MOUSEMOTION)
        return "mm";
    if (e.type == SDL_MOUSEWHEEL)
        return "mw";
    const char sign = e.type == SDL_KEYUP ? '-' : (e.key.repeat ? 'r' : '+');
    return sign + std::to_string(static_cast<int>(e.key.keysym.scancode));
}

struct QueueCase {
    const char* name;
    std::vector<std::vector<std::string>> arriving;   // the events of each frame
    std::vector<std::vector<std::string>> dispatched; // what each frame dispatches
    int keyboard_away = 0; // frames from the first in which the keyboard is on its way to the chat line; -1 all
    int line_away = 0;     // frames from the first in which a map change keeps the line away (before the above)
};

TEST(InputQueue, NothingIsLostOrOvertakenAndEachFrameTakesWhatTheGuiCanTake)
{
    // Scan codes: 4 A, 5 B, 40 Enter, 41 Escape, 42 Backspace, 43 Tab, 224 left Ctrl, 225 left Shift.
    ASSERT_EQ(static_cast<int>(SDL_SCANCODE_RETURN), 40);
    // clang-format off
    const QueueCase cases[] = {
        {"a typed key's press, text and release go in one frame",
         {{"+4", "t:a", "-4"}}, {{"+4", "t:a", "-4"}}},
        {"a line typed within one frame goes in that frame, letters twice over too",
         {{"+4", "t:a", "-4", "+5", "t:b", "-5", "+4", "t:a", "-4", "+4", "t:a", "-4"}},
         {{"+4", "t:a", "-4", "+5", "t:b", "-5", "+4", "t:a", "-4", "+4", "t:a", "-4"}}},
        {"capitals: Shift around a typed key takes no frame of its own",
         {{"+225", "+4", "t:A", "-4", "-225", "+5", "t:b", "-5", "+225", "+5", "t:B", "-5", "-225"}},
         {{"+225", "+4", "t:A", "-4", "-225", "+5", "t:b", "-5", "+225", "+5", "t:B", "-5", "-225"}}},
        {"a press and a release of a key the GUI reads in separate frames go at once",
         {{"+42"}, {"-42"}}, {{"+42"}, {"-42"}}},
        {"a tap of such a key within one frame: the release waits a frame",
         {{"+42", "-42"}, {}}, {{"+42"}, {"-42"}}},
        {"two taps within one frame are two presses",
         {{"+42", "-42", "+42", "-42"}, {}, {}, {}}, {{"+42"}, {"-42"}, {"+42"}, {"-42"}}},
        {"what follows a waiting event waits behind it, in order",
         {{"+42", "-42", "+4", "t:a", "-4", "mm"}, {}}, {{"+42"}, {"-42", "+4", "t:a", "-4", "mm"}}},
        {"a letter after Backspace within the frame is typed after Backspace acted",
         {{"+4", "t:a", "-4", "+42", "+5", "t:b", "-5", "-42"}, {}},
         {{"+4", "t:a", "-4", "+42"}, {"+5", "t:b", "-5", "-42"}}},
        // F1 (58): the binds act on its press; no field reads it.
        {"a key no field reads pressed and let go within a frame goes at once, twice over too",
         {{"+58", "-58", "+58", "-58"}}, {{"+58", "-58", "+58", "-58"}}},
        {"repeats while a key is held go at once", {{"+42"}, {"r42", "r42"}, {"-42"}, {}},
         {{"+42"}, {"r42", "r42"}, {"-42"}, {}}},
        {"a held letter's repeats type", {{"+4", "t:a"}, {"r4", "t:a", "r4", "t:a"}, {"-4"}},
         {{"+4", "t:a"}, {"r4", "t:a", "r4", "t:a"}, {"-4"}}},
        // Left Ctrl (224) with A (4): the GUI reads the modifiers once a frame.
        {"Ctrl+A within one frame: Ctrl's release waits with A's",
         {{"+224", "+4", "-4", "-224"}, {}}, {{"+224", "+4"}, {"-4", "-224"}}},
        {"Ctrl let go before A within the frame waits for the next frame",
         {{"+224", "+4", "-224", "-4"}, {}}, {{"+224", "+4"}, {"-224", "-4"}}},
        // Left (80) with Shift selects in a field.
        {"a modifier let go with no key pressed in the frame goes at once",
         {{"+225"}, {"+80", "-80"}, {"-225"}, {}}, {{"+225"}, {"+80"}, {"-80", "-225"}, {}}},
        // Enter (40), Tab (43), Escape (41) and a click hand the keyboard to another field: the
        // presses and text after them wait three frames; they come a frame after what was typed.
        {"Enter after text waits a frame, what is typed after it three more",
         {{"t:h", "t:i", "+40", "-40", "+4", "t:a", "-4"}, {}, {}, {}, {}},
         {{"t:h", "t:i"}, {"+40"}, {"-40"}, {}, {"+4", "t:a", "-4"}}},
        {"after Tab the next key and its text wait three frames",
         {{"+43", "-43", "+4", "t:a", "-4"}, {}, {}, {}}, {{"+43"}, {"-43"}, {}, {"+4", "t:a", "-4"}}},
        {"text after Escape waits three frames",
         {{"+41", "t:x"}, {}, {}, {}}, {{"+41"}, {}, {}, {"t:x"}}},
        {"a click after text waits a frame, its release does not wait for the keyboard",
         {{"t:x", "m+", "m-", "t:y"}, {}, {}, {}, {}}, {{"t:x"}, {"m+"}, {"m-"}, {}, {"t:y"}}},
        {"a click within a frame: its release waits a frame; a second click waits for it",
         {{"m+", "m-", "m+", "m-"}, {}, {}, {}}, {{"m+"}, {"m-"}, {"m+"}, {"m-"}}},
        {"text of later frames queues behind held text",
         {{"+43", "t:a"}, {"t:b"}, {"t:c"}, {}}, {{"+43"}, {}, {}, {"t:a", "t:b", "t:c"}}},
        {"a second Tab held behind the first holds what follows it again",
         {{"+43", "-43", "+43", "t:a"}, {}, {}, {}, {}, {}, {}},
         {{"+43"}, {"-43"}, {}, {"+43"}, {}, {}, {"t:a"}}},
        // The pointer: a move never passes a change of the buttons or a turn of the wheel, so the
        // GUI, which reads the pointer once a frame, sees each where it happened.
        {"a move before a press goes with it", {{"mm", "m+", "m-"}, {}}, {{"mm", "m+"}, {"m-"}}},
        {"a move after a click waits for the release's frame to be over", {{"m+", "m-", "mm"}, {}, {}},
         {{"m+"}, {"m-"}, {"mm"}}},
        {"a move after a press within the frame waits, and the release behind it",
         {{"m+", "mm", "m-"}, {}}, {{"m+"}, {"mm", "m-"}}},
        {"a move after a release within the frame waits", {{"mm", "m-", "mm"}, {}}, {{"mm", "m-"}, {"mm"}}},
        {"a move after a wheel turn within the frame waits", {{"mm", "mw", "mm", "mw"}, {}},
         {{"mm", "mw"}, {"mm", "mw"}}},
        // A press where the pointer did not stand when the frame began (a pointer that comes and
        // clicks within one slow frame): the GUI takes a press on a tab only where the pointer
        // was over it in the frame before, so the pointer is there for a frame first.
        {"a press away from where the pointer stood waits a frame behind the move that brought it",
         {{"mm@0,0"}, {"mm@40,40", "m+@40,40", "m-@40,40"}, {}, {}}, {{"mm"}, {"mm"}, {"m+"}, {"m-"}}},
        {"a press that no move brought there gets a move of its own first",
         {{"mm@0,0"}, {"m+@40,40", "m-@40,40"}, {}, {}}, {{"mm"}, {"mm"}, {"m+"}, {"m-"}}},
        {"a click where the pointer stood goes at once", {{"mm@7,7"}, {"m+@7,7", "m-@7,7"}, {}},
         {{"mm"}, {"m+"}, {"m-"}}},
        {"two clicks at two places within one frame: each place is pointed at for a frame first",
         {{"mm@0,0"}, {"m+@10,10", "m-@10,10", "mm@30,30", "m+@30,30", "m-@30,30"}, {}, {}, {}, {}, {}},
         {{"mm"}, {"mm"}, {"m+"}, {"m-"}, {"mm"}, {"m+"}, {"m-"}}},
        // Left Shift (225) around a click: the GUI reads the modifiers once a frame too.
        {"Shift let go right after a click waits: the click stays a Shift+click",
         {{"+225", "m+", "-225", "m-"}, {}}, {{"+225", "m+"}, {"-225", "m-"}}},
        // The keyboard on its way to the chat line (a window that opened took it, the line takes
        // it back): key presses and text wait for it, in order, with what follows them.
        {"typing waits while the keyboard is on its way, and what follows it",
         {{"+4", "t:a", "-4", "mm", "t:b"}, {}, {}}, {{}, {}, {"+4", "t:a", "-4", "mm", "t:b"}}, 2},
        {"a release or a move at the head goes meanwhile", {{"-4", "mm", "t:b"}, {}},
         {{"-4", "mm"}, {"t:b"}}, 1},
        {"Enter waits for the line as text does", {{"+40", "-40"}, {}, {}}, {{}, {"+40"}, {"-40"}}, 1},
        {"a keyboard that never comes holds what waits for it four frames at most",
         {{"t:a"}, {}, {}, {}, {"t:b"}, {}, {}, {}, {}}, {{}, {}, {}, {}, {"t:a", "t:b"}, {}, {}, {}, {}}, -1},
        // A map change keeps the chat line away (the change waits a frame, the loading frames, the
        // load): typing waits however long that lasts, then for the keyboard to reach the line.
        {"a line and its Enter wait as long as the line is away, then for the keyboard",
         {{"+4", "t:a", "-4"}, {"mm"}, {"+40", "-40"}, {}, {}, {}, {}, {}, {}, {}, {}},
         {{}, {}, {}, {}, {}, {}, {}, {}, {"+4", "t:a", "-4", "mm"}, {"+40"}, {"-40"}}, 8, 6},
        {"the keyboard's way to the line is bounded from the frame the line is back",
         {{"t:a"}, {}, {}, {}, {}, {}, {}, {}}, {{}, {}, {}, {}, {}, {}, {}, {"t:a"}}, -1, 3},
        {"a release or a move at the head goes while the line is away", {{"-4", "mm", "t:b"}, {}},
         {{"-4", "mm"}, {"t:b"}}, 0, 1},
    };
    // clang-format on
    for (const QueueCase& c : cases) {
        SCOPED_TRACE(c.name);
        InputQueue queue;
        std::vector<std::string> got;
        const InputQueue::Dispatch dispatch = [&](const SDL_Event& e) { got.push_back(describe(e)); };
        uint16_t mods = 0; // the modifiers held, which SDL puts in every key event
        for (size_t frame = 0; frame < c.dispatched.size(); ++frame) {
            got.clear();
            if (frame < c.arriving.size())
                for (const std::string& s : c.arriving[frame])
                    queue.push(with_mods(parse(s), mods));
            const bool away = c.keyboard_away < 0 || frame < static_cast<size_t>(c.keyboard_away);
            const KeyboardWait wait = frame < static_cast<size_t>(c.line_away) ? KeyboardWait::LineAway
                                      : away                                   ? KeyboardWait::OnItsWay
                                                                               : KeyboardWait::None;
            queue.run_frame(dispatch, [&](const SDL_Event&, bool) { return wait; });
            EXPECT_EQ(got, c.dispatched[frame]) << "frame " << frame;
        }
        EXPECT_EQ(queue.waiting(), 0u);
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

// One frame of the game: the events that arrived, what the queue takes of them, then the GUI frame.
void game_frame(InputQueue& queue, test_support::GuiHarness& gui, const std::vector<SDL_Event>& events,
                const std::function<void()>& body)
{
    for (const SDL_Event& e : events)
        queue.push(e);
    queue.run_frame(to_harness);
    gui.frame(body);
}

TEST(InputQueue, EveryReaderSeesATapWithinOneFrameExactlyOnce)
{
    test_support::GuiHarness gui;
    InputQueue queue;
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
    const auto frame = [&](const std::vector<SDL_Event>& events) { game_frame(queue, gui, events, body); };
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
    EXPECT_EQ(queue.waiting(), 0u);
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

TEST(InputQueue, TextTypedRightAfterAFocusChangeReachesTheFieldThatTookTheKeyboard)
{
    test_support::GuiHarness gui;
    InputQueue queue;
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
    const auto frame = [&](const std::vector<SDL_Event>& events) { game_frame(queue, gui, events, body); };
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
    EXPECT_EQ(queue.waiting(), 0u);
}

} // namespace

namespace {

SDL_Event mouse_at(uint32_t type, ImVec2 at, uint32_t ms)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.timestamp = ms;
        e.motion.x = static_cast<int>(at.x);
        e.motion.y = static_cast<int>(at.y);
    } else {
        e.button.timestamp = ms;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = static_cast<int>(at.x);
        e.button.y = static_cast<int>(at.y);
    }
    return e;
}

TEST(InputQueue, EachKindOfWidgetTakesAClickAsOneClickAtAnyFrameRate)
{
    // The kinds of widget the windows are made of, each judging a click its own way: a tab takes
    // the press, and only where the pointer was over it in the frame before (the quests'
    // "Complete", the character's "Combat", the skills' "Presets"), as does a row that others
    // may overlap (an inventory row, an equipment slot); a button takes the release over it
    // (the launcher's); a list opens on the release (the channel list); a row asks for a double
    // click (an item used from the inventory, a character entered), which the GUI tells by its
    // own clock. The events come through the queue and the pointer as the game feeds them.
    enum Widget { TAB, OVERLAPPED_ROW, BUTTON, LIST, DOUBLE_CLICK };
    struct Arrival {
        const char* how;
        float frame_seconds;
        // The events of each frame, given where the pointer stood (from) and the widget (to).
        std::function<std::vector<std::vector<SDL_Event>>(ImVec2 from, ImVec2 to)> frames;
    };
    const auto click = [](std::vector<SDL_Event>& out, ImVec2 at, uint32_t ms) {
        out.push_back(mouse_at(SDL_MOUSEBUTTONDOWN, at, ms));
        out.push_back(mouse_at(SDL_MOUSEBUTTONUP, at, ms + 40));
    };
    const Arrival arrivals[] = {
        {"60 frames a second: the pointer comes, rests, presses and lets go in frames of their own", 1.0f / 60,
         [](ImVec2, ImVec2 to) {
             return std::vector<std::vector<SDL_Event>>{{mouse_at(SDL_MOUSEMOTION, to, 1000)},
                                                        {},
                                                        {mouse_at(SDL_MOUSEBUTTONDOWN, to, 1100)},
                                                        {mouse_at(SDL_MOUSEBUTTONUP, to, 1150)}};
         }},
        {"a frame a second: the pointer comes and clicks within one frame", 1.0f,
         [&](ImVec2 from, ImVec2 to) {
             std::vector<SDL_Event> one{mouse_at(SDL_MOUSEMOTION, ImVec2((from.x + to.x) / 2, to.y), 1000),
                                        mouse_at(SDL_MOUSEMOTION, to, 1020)};
             click(one, to, 1100);
             return std::vector<std::vector<SDL_Event>>{one};
         }},
        {"a frame in 5 s: a press with no move before it, its release in the next frame", 5.0f,
         [](ImVec2, ImVec2 to) {
             return std::vector<std::vector<SDL_Event>>{{mouse_at(SDL_MOUSEBUTTONDOWN, to, 1000)},
                                                        {mouse_at(SDL_MOUSEBUTTONUP, to, 1060)}};
         }},
        {"a frame in 5 s: a press and release where the pointer rests", 5.0f,
         [&](ImVec2, ImVec2 to) {
             std::vector<SDL_Event> one;
             click(one, to, 1000);
             return std::vector<std::vector<SDL_Event>>{{mouse_at(SDL_MOUSEMOTION, to, 900)}, one};
         }},
    };

    for (const Widget widget : {TAB, OVERLAPPED_ROW, BUTTON, LIST, DOUBLE_CLICK}) {
        for (const Arrival& arrival : arrivals) {
            SCOPED_TRACE(std::string("widget ") + std::to_string(widget) + ", " + arrival.how);
            test_support::GuiHarness gui;
            InputQueue queue;
            GuiPointer pointer;
            int clicks = 0;
            bool select_first = true;
            ImVec2 first, target;
            const auto body = [&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(400, 300));
                ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
                const auto place = [](ImVec2& at) {
                    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
                    at = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
                };
                switch (widget) {
                case TAB:
                    if (ImGui::BeginTabBar("tabs")) {
                        if (ImGui::BeginTabItem("Active", nullptr, select_first ? ImGuiTabItemFlags_SetSelected : 0))
                            ImGui::EndTabItem();
                        place(first);
                        if (ImGui::BeginTabItem("Complete")) {
                            ++clicks; // counted once per frame it shows: see below
                            ImGui::EndTabItem();
                        }
                        place(target);
                        ImGui::EndTabBar();
                    }
                    select_first = false;
                    break;
                case OVERLAPPED_ROW:
                case DOUBLE_CLICK: {
                    const ImGuiSelectableFlags flags =
                        widget == OVERLAPPED_ROW ? ImGuiSelectableFlags_AllowItemOverlap : ImGuiSelectableFlags_None;
                    ImGui::Selectable("Knife", false, flags);
                    place(first);
                    const bool clicked = ImGui::Selectable("Red Potion", false, flags);
                    place(target);
                    if (widget == OVERLAPPED_ROW ? clicked : ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0))
                        ++clicks;
                    break;
                }
                case BUTTON:
                    ImGui::Button("Inventory");
                    place(first);
                    if (ImGui::Button("Skills"))
                        ++clicks;
                    place(target);
                    break;
                case LIST:
                    ImGui::Button("Send");
                    place(first);
                    ImGui::SetNextItemWidth(120);
                    if (ImGui::BeginCombo("##channel", "Normal")) {
                        if (ImGui::IsWindowAppearing())
                            ++clicks;
                        ImGui::Selectable("Party");
                        ImGui::EndCombo();
                    }
                    place(target);
                    break;
                }
                ImGui::End();
            };
            const auto frame = [&](const std::vector<SDL_Event>& events) {
                for (const SDL_Event& e : events)
                    queue.push(e);
                queue.run_frame([&](const SDL_Event& e) { pointer.on_event(e); });
                gui.frame(body, [&] {
                    ImGui::GetIO().DeltaTime = arrival.frame_seconds;
                    pointer.apply(ImGui::GetIO());
                    ImGui::NewFrame();
                });
            };
            // The pointer rests on the widget beside the one clicked.
            frame({});
            frame({mouse_at(SDL_MOUSEMOTION, first, 500)});
            frame({});
            clicks = 0;
            frame({});
            const int shown_before = clicks;
            std::vector<std::vector<SDL_Event>> frames = arrival.frames(first, target);
            if (widget == DOUBLE_CLICK) {
                // A second click 150 ms after the first, where it was, in the frame of the first.
                std::vector<SDL_Event> again;
                click(again, target, frames.back().back().button.timestamp + 150);
                frames.back().insert(frames.back().end(), again.begin(), again.end());
            }
            for (const std::vector<SDL_Event>& events : frames)
                frame(events);
            for (int i = 0; i < 8; ++i)
                frame({});
            if (widget == TAB) {
                EXPECT_EQ(shown_before, 0) << "the tab showed before the click";
                EXPECT_GT(clicks, 0) << "the tab was not chosen";
            } else {
                EXPECT_EQ(clicks, 1);
            }
            EXPECT_EQ(queue.waiting(), 0u);
        }
    }
}

} // namespace

namespace {

// A mouse event where "m+@x,y" and the like put it, and where it was (for the tables below).
std::string describe_at(const SDL_Event& e)
{
    const std::string kind = describe(e);
    if (e.type == SDL_MOUSEMOTION)
        return kind + "@" + std::to_string(e.motion.x) + "," + std::to_string(e.motion.y);
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)
        return kind + "@" + std::to_string(e.button.x) + "," + std::to_string(e.button.y);
    return kind;
}

// The owners of the tables' presses: a window along the top left, an aimed skill's ground from
// x 1000 on, the world between.
PressOwner owner_by_place(const SDL_Event& press)
{
    if (press.button.x < 100 && press.button.y < 100)
        return PressOwner::Gui;
    return press.button.x >= 1000 ? PressOwner::WorldKept : PressOwner::World;
}

struct LateCase {
    const char* name;
    uint32_t frame_ms;                                // the time between two frames
    std::vector<std::vector<std::string>> arriving;   // the events of each frame
    std::vector<std::vector<std::string>> dispatched; // what each frame dispatches, mouse events with their place
};

TEST(InputQueue, WhatWaitsTooLongGivesWayToWhatSupersedesIt)
{
    // Enter (40) holds the keys after it for three frames, and what comes behind them waits with
    // them; the clicks behind are late once they have waited three frames and half a second.
    // clang-format off
    const LateCase cases[] = {
        {"late clicks on the world with only moves between: the last one goes, where it was pressed", 1000,
         {{"+40", "-40", "+4", "t:a", "-4", "m+@200,200", "m-@200,200", "mm@300,300", "m+@300,300", "m-@300,300"}},
         {{"+40"}, {"-40"}, {}, {"+4", "t:a", "-4", "mm@300,300", "m+@300,300", "m-@300,300"}}},
        {"three late clicks on the world in a row: the last one goes", 1000,
         {{"+40", "+4", "t:a", "-4", "m+@200,200", "m-@200,200", "m+@250,250", "m-@250,250", "m+@300,300",
           "m-@300,300", "-40"}},
         {{"+40"}, {}, {}, {"+4", "t:a", "-4", "m+@300,300", "m-@300,300", "-40"}}},
        {"a key between two late clicks on the world keeps both", 1000,
         {{"+40", "+4", "t:a", "-4", "m+@200,200", "m-@200,200", "+58", "-58", "m+@300,300", "m-@300,300", "-40"}},
         {{"+40"}, {}, {}, {"+4", "t:a", "-4", "m+@200,200", "m-@200,200", "+58", "-58", "m+@300,300", "m-@300,300",
                           "-40"}}},
        {"a late click that acts on its own (an aimed skill) is kept", 1000,
         {{"+40", "+4", "t:a", "-4", "m+@1100,200", "m-@1100,200", "m+@300,300", "m-@300,300", "-40"}},
         {{"+40"}, {}, {}, {"+4", "t:a", "-4", "m+@1100,200", "m-@1100,200", "m+@300,300", "m-@300,300", "-40"}}},
        {"a late click on a window is no click on the world: both go, each as the GUI needs", 1000,
         {{"mm@50,50"}, {"+40", "+4", "t:a", "-4", "m+@50,50", "m-@50,50", "m+@300,300", "m-@300,300", "-40"}},
         {{"mm@50,50"}, {"+40"}, {}, {}, {"+4", "t:a", "-4"}, {"m+@50,50"}, {"m-@50,50"},
          {"m+@300,300", "m-@300,300", "-40"}}},
        {"late moves merge into the last", 1000,
         {{"+40", "+4", "t:a", "-4", "mm@1,1", "mm@2,2", "mm@3,3", "-40"}},
         {{"+40"}, {}, {}, {"+4", "t:a", "-4", "mm@3,3", "-40"}}},
        {"what waits three frames but less than half a second is not late: every click goes", 33,
         {{"+40", "-40", "+4", "t:a", "-4", "m+@200,200", "m-@200,200", "mm@300,300", "m+@300,300", "m-@300,300"}},
         {{"+40"}, {"-40"}, {}, {"+4", "t:a", "-4", "m+@200,200", "m-@200,200", "mm@300,300", "m+@300,300",
                                "m-@300,300"}}},
        {"clicks on the world that wait for nothing go in their frame, each of them", 1000,
         {{"m+@200,200", "m-@200,200", "mm@300,300", "m+@300,300", "m-@300,300"}},
         {{"m+@200,200", "m-@200,200", "mm@300,300", "m+@300,300", "m-@300,300"}}},
    };
    // clang-format on
    for (const LateCase& c : cases) {
        SCOPED_TRACE(c.name);
        InputQueue queue;
        std::vector<std::string> got;
        const InputQueue::Dispatch dispatch = [&](const SDL_Event& e) { got.push_back(describe_at(e)); };
        uint16_t mods = 0;
        for (size_t frame = 0; frame < c.dispatched.size(); ++frame) {
            got.clear();
            const uint32_t begun = static_cast<uint32_t>(frame) * c.frame_ms;
            if (frame < c.arriving.size()) {
                for (const std::string& s : c.arriving[frame]) {
                    SDL_Event e = with_mods(parse(s), mods);
                    e.common.timestamp = begun + 1;
                    queue.push(e);
                }
            }
            queue.run_frame(dispatch, {}, owner_by_place, begun + c.frame_ms);
            EXPECT_EQ(got, c.dispatched[frame]) << "frame " << frame;
        }
        EXPECT_EQ(queue.waiting(), 0u);
    }
}

} // namespace

namespace {

struct Timed {
    uint32_t ms;
    SDL_Event event;
};

SDL_Event key_with(bool down, SDL_Scancode code, uint16_t mods)
{
    SDL_Event e = key_event(down, code);
    e.key.keysym.mod = mods;
    return e;
}

// What a player gives the client in 8 s of hectic play, then a command typed at full speed: a
// click on the launcher's button first; then the ground clicked at two places in turn four times
// a second (a move to the place, the press, its release 60 ms later; every fourth with Ctrl held
// to keep attacking); between the clicks, twice a second, F1 (a hotbar slot) or W (a step, which
// types its letter too); then Enter, "@heal" (Shift for the @) and Enter.
std::vector<Timed> hectic_play(ImVec2 button)
{
    std::vector<Timed> out;
    const auto add = [&](uint32_t ms, const SDL_Event& e) { out.push_back({ms, e}); };
    add(40, mouse_at(SDL_MOUSEMOTION, button, 40));
    add(50, mouse_at(SDL_MOUSEBUTTONDOWN, button, 50));
    add(110, mouse_at(SDL_MOUSEBUTTONUP, button, 110));
    for (uint32_t i = 0; i < 32; ++i) {
        const uint32_t t = 250 + i * 250;
        const ImVec2 ground = i % 2 ? ImVec2(720, 340) : ImVec2(640, 300);
        const bool ctrl = i % 4 == 3;
        add(t - 20, mouse_at(SDL_MOUSEMOTION, ground, t - 20));
        if (ctrl)
            add(t - 10, key_with(true, SDL_SCANCODE_LCTRL, KMOD_LCTRL));
        add(t, mouse_at(SDL_MOUSEBUTTONDOWN, ground, t));
        add(t + 60, mouse_at(SDL_MOUSEBUTTONUP, ground, t + 60));
        if (ctrl)
            add(t + 80, key_with(false, SDL_SCANCODE_LCTRL, 0));
    }
    for (uint32_t j = 0; j < 16; ++j) {
        const uint32_t t = 375 + j * 500;
        const SDL_Scancode code = j % 2 ? SDL_SCANCODE_W : SDL_SCANCODE_F1;
        add(t, key_event(true, code));
        if (code == SDL_SCANCODE_W)
            add(t, text_event("w"));
        add(t + 70, key_event(false, code));
    }
    // The command, 4 ms a key.
    uint32_t t = 8400;
    const auto tap = [&](SDL_Scancode code, const char* text, uint16_t mods) {
        add(t, key_with(true, code, mods));
        if (text)
            add(t, text_event(text));
        add(t + 2, key_with(false, code, mods));
        t += 4;
    };
    tap(SDL_SCANCODE_RETURN, nullptr, 0);
    add(t++, key_with(true, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT));
    tap(SDL_SCANCODE_2, "@", KMOD_LSHIFT);
    add(t++, key_with(false, SDL_SCANCODE_LSHIFT, 0));
    for (const char c : std::string("heal"))
        tap(static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'a')), std::string(1, c).c_str(), 0);
    tap(SDL_SCANCODE_RETURN, nullptr, 0);
    std::stable_sort(out.begin(), out.end(), [](const Timed& a, const Timed& b) { return a.ms < b.ms; });
    for (Timed& e : out)
        e.event.common.timestamp = e.ms;
    return out;
}

bool same_event(const SDL_Event& a, const SDL_Event& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(InputQueue, ABurstOfClicksAndKeysHoldsBackNoLineTypedAfterItAtAnyFrameRate)
{
    // The launcher's button along the top left is the GUI's; the rest of the screen is the world.
    const auto owner = [](const SDL_Event& press) {
        return press.button.x < 200 && press.button.y < 100 ? PressOwner::Gui : PressOwner::World;
    };
    for (const float fps : {0.5f, 1.0f, 4.5f, 30.0f}) {
        SCOPED_TRACE(std::to_string(fps) + " frames a second");
        const uint32_t frame_ms = static_cast<uint32_t>(1000.0f / fps);
        test_support::GuiHarness gui;
        InputQueue queue;
        GuiPointer pointer;
        int launcher_clicks = 0;
        ImVec2 button(100, 40);
        const auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(200, 100));
            ImGui::Begin("launcher", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            if (ImGui::Button("Inventory", ImVec2(180, 80)))
                ++launcher_clicks;
            ImGui::End();
        };
        const std::vector<Timed> play = hectic_play(button);
        gui.frame(body);
        gui.frame(body); // the launcher stands when the play begins
        std::vector<SDL_Event> dispatched;
        std::vector<uint32_t> lag; // frames between each dispatched event's arrival and its dispatch
        std::vector<uint32_t> arrived(play.size(), 0);
        uint32_t enter_frame = 0, line_frame = 0; // the sending Enter: the frame it arrived in, that dispatched it
        size_t next = 0;
        for (uint32_t frame = 1; frame < 400 && (next < play.size() || queue.waiting() > 0); ++frame) {
            const uint32_t now = frame * frame_ms;
            for (; next < play.size() && play[next].ms <= now; ++next) {
                queue.push(play[next].event);
                arrived[next] = frame;
            }
            queue.run_frame(
                [&](const SDL_Event& e) {
                    pointer.on_event(e);
                    to_harness(e);
                    // Which event of the play it is: the first undispatched one equal to it.
                    for (size_t i = 0; i < play.size(); ++i) {
                        if (arrived[i] != 0 && same_event(play[i].event, e)) {
                            lag.push_back(frame - arrived[i]);
                            arrived[i] = 0;
                            if (i + 1 == play.size() - 1) // the sending Enter's press
                                line_frame = frame;
                            break;
                        }
                    }
                    dispatched.push_back(e);
                },
                {}, owner, now);
            if (next == play.size() && enter_frame == 0)
                enter_frame = frame;
            gui.frame(body, [&] {
                ImGui::GetIO().DeltaTime = static_cast<float>(frame_ms) / 1000.0f;
                pointer.apply(ImGui::GetIO());
                ImGui::NewFrame();
            });
        }
        EXPECT_EQ(queue.waiting(), 0u);

        // The line goes within a few frames of its arrival, however long the burst before it.
        ASSERT_NE(line_frame, 0u) << "the line's Enter never went";
        EXPECT_LE(line_frame - enter_frame, InputQueue::FOCUS_SETTLE_FRAMES + 2);
        // Nothing waited longer than the frames the GUI needs for what it reads by its state: the
        // line's own Enter, the keyboard settling after it, its letters, its Enter and its release.
        EXPECT_LE(*std::max_element(lag.begin(), lag.end()), InputQueue::FOCUS_SETTLE_FRAMES + 2);

        // Every key and every letter, in order.
        std::vector<std::string> keys_played, keys_dispatched;
        for (const Timed& t : play)
            if (t.event.type == SDL_KEYDOWN || t.event.type == SDL_KEYUP || t.event.type == SDL_TEXTINPUT)
                keys_played.push_back(describe(t.event));
        for (const SDL_Event& e : dispatched)
            if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT)
                keys_dispatched.push_back(describe(e));
        EXPECT_EQ(keys_dispatched, keys_played);

        // The launcher's click landed on its button, once; the clicks on the ground went in order,
        // each where it was pressed (a late one only where a later one took its place), the last
        // one among them, and none of them reached the GUI as a click.
        EXPECT_EQ(launcher_clicks, 1);
        std::vector<std::string> ground_played, ground_dispatched;
        for (const Timed& t : play)
            if (t.event.type == SDL_MOUSEBUTTONDOWN && t.event.button.x >= 200)
                ground_played.push_back(describe_at(t.event) + " " + std::to_string(t.ms));
        for (const SDL_Event& e : dispatched)
            if (e.type == SDL_MOUSEBUTTONDOWN && e.button.x >= 200)
                ground_dispatched.push_back(describe_at(e) + " " + std::to_string(e.button.timestamp));
        ASSERT_FALSE(ground_dispatched.empty());
        EXPECT_EQ(ground_dispatched.back(), ground_played.back());
        EXPECT_TRUE(std::includes(ground_played.begin(), ground_played.end(), ground_dispatched.begin(),
                                  ground_dispatched.end(), [](const std::string& a, const std::string& b) {
                                      return std::stoul(a.substr(a.find(' ') + 1)) <
                                             std::stoul(b.substr(b.find(' ') + 1));
                                  }));
        EXPECT_GE(ground_dispatched.size(), ground_played.size() / 2) << "more clicks gave way than late ones";
    }
}

} // namespace
