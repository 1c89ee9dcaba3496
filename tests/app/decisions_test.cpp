// The game loop's decisions without a window: state steps, Escape, Enter, bind capture and
// the order binds are tried in, the frame cap, the character-switch wait, screenshot names.
#include "app/app_states.h"
#include "app/input.h"
#include "app/pacing.h"
#include "app/screenshot.h"
#include "resources/texture.h"

#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

// ---------------------------------------------------------------------------------------------
// Following the connection state
// ---------------------------------------------------------------------------------------------

TEST(StepAppState, ConnectingAndCharacterSelectFollowTheNetworkState)
{
    // A row gives the current state and the raw connection state number, then the expected step.
    // The same number can act differently by state: 9 while CONNECTING sets a status and asks for
    // the commands, but from CHAR_SELECT it enters the game without either. The LOGIN and
    // RENDERING rows show states that this step leaves alone, even for the number 10 that sends
    // the other two back to LOGIN with an error.
    struct Case {
        AppState from;
        int net;
        AppState next;
        const char* status; // null: unchanged
        bool enter_game, request_commands, net_error;
    };
    // clang-format off
    const Case cases[] = {
        {CONNECTING, 0, CONNECTING, nullptr, false, false, false},
        {CONNECTING, 1, CONNECTING, "Connecting to login server...", false, false, false},
        {CONNECTING, 2, CONNECTING, "Authenticating...", false, false, false},
        {CONNECTING, 3, CONNECTING, "Connecting to char server...", false, false, false},
        {CONNECTING, 4, CONNECTING, "Loading character list...", false, false, false},
        {CONNECTING, 5, CHAR_SELECT, nullptr, false, false, false},
        {CONNECTING, 6, CONNECTING, "Selecting character...", false, false, false},
        {CONNECTING, 7, CONNECTING, "Connecting to map server...", false, false, false},
        {CONNECTING, 8, CONNECTING, "Entering map...", false, false, false},
        {CONNECTING, 9, LOADING, "Loading map data...", true, true, false},
        {CONNECTING, 10, LOGIN, nullptr, false, false, true},
        {CHAR_SELECT, 5, CHAR_SELECT, nullptr, false, false, false},
        {CHAR_SELECT, 6, CONNECTING, nullptr, false, false, false},
        {CHAR_SELECT, 7, CONNECTING, nullptr, false, false, false},
        {CHAR_SELECT, 8, CONNECTING, nullptr, false, false, false},
        {CHAR_SELECT, 9, LOADING, nullptr, true, false, false},
        {CHAR_SELECT, 10, LOGIN, nullptr, false, false, true},
        {CHAR_SELECT, 2, CHAR_SELECT, nullptr, false, false, false},
        {LOGIN, 9, LOGIN, nullptr, false, false, false},
        {RENDERING, 10, RENDERING, nullptr, false, false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        const StateStep s = step_app_state(c.from, c.net);
        const std::string where = std::string(app_state_name(c.from)) + " net " + std::to_string(c.net);
        EXPECT_EQ(s.next, c.next) << where;
        // A null status means that the old text stays. Both sides are turned into strings, with
        // "(kept)" for null, because comparing the pointers would compare addresses and a
        // std::string can't be built from null.
        EXPECT_EQ(s.status ? std::string(s.status) : "(kept)", c.status ? std::string(c.status) : "(kept)") << where;
        EXPECT_EQ(s.enter_game, c.enter_game) << where;
        EXPECT_EQ(s.request_commands, c.request_commands) << where;
        EXPECT_EQ(s.net_error, c.net_error) << where;
    }
}

// The arguments are the refusal, the server's consent, the current tick and the tick at which the
// wait began. The time limit is strict: 11000 - 8000 = 3000 still waits and 3001 switches. Consent
// switches at once, here after 1 ms.
TEST(CharacterSwitch, WaitsForTheServerOrThreeSeconds)
{
    EXPECT_EQ(char_switch_step(false, false, 10'000, 8'000), CharSwitch::Wait);
    EXPECT_EQ(char_switch_step(false, false, 11'000, 8'000), CharSwitch::Wait) << "3000 ms exactly";
    EXPECT_EQ(char_switch_step(false, false, 11'001, 8'000), CharSwitch::Switch);
    EXPECT_EQ(char_switch_step(false, true, 8'001, 8'000), CharSwitch::Switch);
    EXPECT_EQ(char_switch_step(true, true, 20'000, 8'000), CharSwitch::Refused) << "a refusal wins";
    // 0xFFFFFF00 lies 256 ticks before the counter returns to 0, so at tick 5 the unsigned
    // difference is 261 ms, well under the limit. Adding 3000 to the start and comparing it with
    // now would only work if both sides wrapped.
    EXPECT_EQ(char_switch_step(false, false, 5, 0xFFFFFF00u), CharSwitch::Wait) << "across the tick wrap";
}

// The rows fit 10 less the whole seconds gone by, but at least 1: after 4500 ms four seconds count
// and 6 remain, and after 10000 ms the answer is 1 and not 0. A last_combat of 0 is its own case
// and gives the full 10, while a last_combat of 1 at the same tick gives 1.
TEST(CharacterSwitch, RefusalAsksToWaitOutTheCombatTime)
{
    struct Case {
        uint32_t last_combat, now;
        int seconds;
    };
    const Case cases[] = {
        {0, 50'000, 10},     {49'500, 50'000, 10}, {49'000, 50'000, 9}, {45'500, 50'000, 6},
        {40'001, 50'000, 1}, {40'000, 50'000, 1},  {1, 50'000, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(combat_wait_seconds(c.last_combat, c.now), c.seconds) << c.now - c.last_combat << " ms";
    EXPECT_EQ(combat_wait_message(45'500, 50'000), "You must wait 6 seconds after combat before logging out.");
}

// The dead flag turns a level into a single event: HP 0 gives Died while the flag is false and
// None once it is true, so the caller has to keep the flag up to date between calls. Without a
// known maximum an HP of 0 can't begin a death, but it does end one already noted.
TEST(DeathFlag, FollowsTheOwnHpWhileAMaximumIsKnown)
{
    struct Case {
        const char* what;
        bool dead;
        int32_t hp, max_hp;
        DeathChange want;
    };
    const Case cases[] = {
        {"HP reaches 0", false, 0, 500, DeathChange::Died},
        {"a negative HP (the server's value read signed)", false, -5, 500, DeathChange::Died},
        {"already dead: once only", true, 0, 500, DeathChange::None},
        {"alive", false, 1, 500, DeathChange::None},
        {"no maximum known yet: not a death", false, 0, 0, DeathChange::None},
        {"HP back", true, 250, 500, DeathChange::Revived},
        {"the maximum gone", true, 0, 0, DeathChange::Revived},
    };
    for (const Case& c : cases)
        EXPECT_EQ(death_change(c.dead, c.hp, c.max_hp), c.want) << c.what;
}

// ---------------------------------------------------------------------------------------------
// Escape and Enter
// ---------------------------------------------------------------------------------------------

TEST(Escape, FirstOfTheChainThatApplies)
{
    struct Case {
        const char* what;
        EscapeContext c;
        EscapeAction want;
    };
    // The plain game state, with the other members at their defaults. The chat line is closed by
    // default, which is why rows that need it open set chat_closed to false.
    EscapeContext game{.state = RENDERING};
    // Copies the game state for each row and changes the copy, so no row affects another.
    auto with = [&](auto change) {
        EscapeContext c = game;
        change(c);
        return c;
    };
    // Rows with two things open at once pin down which goes first. Together they give ground
    // targeting, entity targeting, chase, chat line, settings, menu; the emote wheel comes after
    // ground targeting and before the chat line. Escape undoes one thing per press, so moving a
    // step in this chain changes what the player loses first.
    const Case cases[] = {
        {"login quits", {.state = LOGIN}, EscapeAction::Quit},
        {"connecting quits", {.state = CONNECTING}, EscapeAction::Quit},
        {"loading into the game quits", {.state = LOADING}, EscapeAction::Quit},
        {"loading a map the game changed to does nothing",
         {.state = LOADING, .loading_from_game = true},
         EscapeAction::None},
        {"character select goes back", {.state = CHAR_SELECT}, EscapeAction::BackToLogin},
        {"game: menu opens", game, EscapeAction::OpenMenu},
        {"game: menu closes", with([](EscapeContext& c) { c.menu_open = true; }), EscapeAction::CloseMenu},
        {"settings before the menu", with([](EscapeContext& c) { c.settings_open = c.menu_open = true; }),
         EscapeAction::CloseSettings},
        {"chat before settings", with([](EscapeContext& c) { c.chat_closed = false, c.settings_open = true; }),
         EscapeAction::CloseChat},
        {"the emote wheel before the menu", with([](EscapeContext& c) { c.emote_wheel_open = true; }),
         EscapeAction::CloseEmoteWheel},
        {"the emote wheel before the chat line it covers",
         with([](EscapeContext& c) { c.emote_wheel_open = true, c.chat_closed = false; }),
         EscapeAction::CloseEmoteWheel},
        {"an aim before the emote wheel",
         with([](EscapeContext& c) { c.emote_wheel_open = true, c.ground_target_mode = true; }),
         EscapeAction::LeaveGroundTargeting},
        {"chase before chat", with([](EscapeContext& c) { c.chase_mode = 1, c.chat_closed = false; }),
         EscapeAction::DropChase},
        {"entity targeting before the chase",
         with([](EscapeContext& c) { c.entity_target_mode = true, c.chase_mode = 3; }),
         EscapeAction::LeaveEntityTargeting},
        {"ground targeting first", with([](EscapeContext& c) { c.ground_target_mode = c.entity_target_mode = true; }),
         EscapeAction::LeaveGroundTargeting},
        {"a chase is dropped in any state", {.state = CHAR_SELECT, .chase_mode = 2}, EscapeAction::DropChase},
    };
    // The casts make a failure print the two enum values as numbers.
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(escape_action(c.c)), static_cast<int>(c.want)) << c.what;
}

// GuiFirst leaves the key to the GUI, and it wins whenever a field or dialog takes Enter, whether
// the chat line is open or closed. An open chat line alone does not decide: with the keyboard in
// the GUI Enter sends the text, without it Enter closes the line. An open NPC dialog keeps a
// closed chat line from opening.
TEST(Enter, TakenBeforeTheGuiOnlyToOpenOrCloseTheChatLine)
{
    struct Case {
        const char* what;
        EnterContext c;
        EnterAction want;
    };
    const Case cases[] = {
        {"login connects", {.state = LOGIN}, EnterAction::LoginConnect},
        {"character select enters", {.state = CHAR_SELECT}, EnterAction::CharSelectEnter},
        {"connecting ignores", {.state = CONNECTING}, EnterAction::None},
        {"loading ignores", {.state = LOADING}, EnterAction::None},
        {"closed chat opens", {.state = RENDERING, .in_game = true}, EnterAction::OpenChat},
        {"typing: the GUI sends",
         {.state = RENDERING, .in_game = true, .chat_closed = false, .gui_wants_keyboard = true},
         EnterAction::GuiFirst},
        {"empty unfocused line closes",
         {.state = RENDERING, .in_game = true, .chat_closed = false},
         EnterAction::CloseChat},
        {"NPC dialog keeps Enter", {.state = RENDERING, .in_game = true, .npc_dialog_open = true}, EnterAction::None},
        {"not in game", {.state = RENDERING}, EnterAction::None},
        {"a field or a dialog confirms with it and opens no chat line",
         {.state = RENDERING, .in_game = true, .gui_takes_enter = true},
         EnterAction::GuiFirst},
        {"a field with the chat line open: the field's Enter, the line stays",
         {.state = RENDERING, .in_game = true, .chat_closed = false, .gui_takes_enter = true},
         EnterAction::GuiFirst},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(enter_action(c.c)), static_cast<int>(c.want)) << c.what;
}

// A route has one owner, plus flags for what else the key still does, so a field can own Escape
// while the Escape chain runs too. Expected routes name only the members that differ from the
// defaults, which is why the rows where the GUI must not see Enter spell out gui = false.
TEST(KeyRoute, EachKeyHasOneOwnerAndOnlyTheGameAndTheChatLineReachTheBinds)
{
    using O = KeyOwner;
    using E = EnterAction;
    struct Case {
        const char* what;
        KeyPress k;
        KeyRoute want;
    };
    // In the game with nothing open, no field active and no modifier held; the rows change a copy
    // of this.
    const KeyPress play{.state = RENDERING, .in_game = true};
    const auto with = [&](int32_t key, auto change) {
        KeyPress k = play;
        k.key = key;
        change(k);
        return k;
    };
    // The rows fix the order of ownership: a capture takes the key ahead of a field, and a field
    // takes it ahead of the chat line. Under a field the binds don't run, with one exception: the
    // Chat Room key with Alt held, on its first press and with no modal dialog open.
    const auto field = [](KeyPress& k) { k.field_active = true; };
    // In play a modal dialog owns the key, so W takes no step. On character select the same flag
    // changes nothing: the owner stays Game and Enter still enters, just as a field on the login
    // screen doesn't keep Enter from connecting.
    const auto modal = [](KeyPress& k) { k.modal_open = true; };
    // For rows that need only the key, since with must be given something to call.
    const auto nothing = [](KeyPress&) {};
    // clang-format off
    const Case cases[] = {
        {"S typed into a window's field: typing only",
         with(SDLK_s, field), {.owner = O::Field}},
        {"a field keeps its keys with the chat line open",
         with(SDLK_w, [](KeyPress& k) { k.field_active = k.chat_open = k.chat_typing = true; }), {.owner = O::Field}},
        {"Alt+E in a field opens no window",
         with(SDLK_e, [](KeyPress& k) { k.field_active = true, k.mods = KMOD_LALT; }), {.owner = O::Field}},
        {"the Chat Room bind with Alt in a field toggles its dialog",
         with(SDLK_c, [](KeyPress& k) { k.field_active = k.chat_room_key = true, k.mods = KMOD_LALT; }),
         {.owner = O::Field, .chat_room = true}},
        {"... also with the chat line open",
         with(SDLK_c, [](KeyPress& k) { k.field_active = k.chat_room_key = k.chat_open = true, k.mods = KMOD_RALT; }),
         {.owner = O::Field, .chat_room = true}},
        {"... not when held (a repeat)",
         with(SDLK_c, [](KeyPress& k) { k.field_active = k.chat_room_key = k.repeat = true, k.mods = KMOD_LALT; }),
         {.owner = O::Field}},
        {"... nor under a modal dialog",
         with(SDLK_c, [](KeyPress& k) { k.field_active = k.chat_room_key = k.modal_open = true, k.mods = KMOD_LALT; }),
         {.owner = O::Field}},
        {"a Chat Room bind without Alt is typing in a field",
         with(SDLK_c, [](KeyPress& k) { k.field_active = k.chat_room_key = true; }), {.owner = O::Field}},
        {"Enter in a field confirms it and opens no chat line",
         with(SDLK_RETURN, field), {.owner = O::Field, .enter = E::GuiFirst}},
        {"keypad Enter likewise", with(SDLK_KP_ENTER, field), {.owner = O::Field, .enter = E::GuiFirst}},
        {"Escape in a field: the field lets go and the chain runs",
         with(SDLK_ESCAPE, field), {.owner = O::Field, .escape = true}},
        {"the screenshot key while typing",
         with(SDLK_F11, [](KeyPress& k) { k.field_active = k.screenshot_key = true; }),
         {.owner = O::Field, .screenshot = true}},
        {"Enter in a modal dialog confirms it",
         with(SDLK_RETURN, modal), {.owner = O::Modal, .enter = E::GuiFirst}},
        {"W under a modal dialog takes no step", with(SDLK_w, modal), {.owner = O::Modal}},
        {"W in play", with(SDLK_w, nothing), {.owner = O::Game, .binds = true}},
        {"Enter in play opens the chat line, unseen by the GUI",
         with(SDLK_RETURN, nothing), {.owner = O::Game, .enter = E::OpenChat, .gui = false}},
        {"Enter in the typed chat line: the line sends it",
         with(SDLK_RETURN, [](KeyPress& k) { k.chat_open = k.chat_typing = true; }),
         {.owner = O::ChatLine, .enter = E::GuiFirst, .binds = true}},
        {"Enter on an empty line that lost the keyboard closes it",
         with(SDLK_RETURN, [](KeyPress& k) { k.chat_open = true; }),
         {.owner = O::ChatLine, .enter = E::CloseChat, .gui = false}},
        {"Alt+E with the chat line open: the window binds still act",
         with(SDLK_e, [](KeyPress& k) { k.chat_open = k.chat_typing = true, k.mods = KMOD_LALT; }),
         {.owner = O::ChatLine, .binds = true}},
        {"the NPC dialog keeps Enter", with(SDLK_RETURN, [](KeyPress& k) { k.npc_dialog_open = true; }),
         {.owner = O::Game, .binds = true}},
        {"a bind waited for takes the key wholly",
         with(SDLK_k, [](KeyPress& k) { k.capturing = k.field_active = true; }), {.owner = O::Capture, .capture = true}},
        {"... Escape too", with(SDLK_ESCAPE, [](KeyPress& k) { k.capturing = true; }),
         {.owner = O::Capture, .capture = true}},
        {"... and Enter", with(SDLK_RETURN, [](KeyPress& k) { k.capturing = true; }),
         {.owner = O::Capture, .capture = true}},
        {"a repeat is no key for the capture",
         with(SDLK_k, [](KeyPress& k) { k.capturing = k.repeat = true; }), {.owner = O::Game, .binds = true}},
        {"login: Enter in the password field connects",
         {.state = LOGIN, .key = SDLK_RETURN, .field_active = true}, {.owner = O::Game, .enter = E::LoginConnect}},
        {"login: Escape from a field quits", {.state = LOGIN, .key = SDLK_ESCAPE, .field_active = true},
         {.owner = O::Game, .escape = true}},
        {"character select: Enter in a dialog still enters", {.state = CHAR_SELECT, .key = SDLK_RETURN, .modal_open = true},
         {.owner = O::Game, .enter = E::CharSelectEnter}},
    };
    // clang-format on
    const auto text = [](const KeyRoute& r) {
        // Spells a route out for the failure message and leaves out flags that are off. A member
        // added to KeyRoute needs a word here too, or two routes that differ only in it would
        // print alike.
        return "owner " + std::to_string(static_cast<int>(r.owner)) + " enter " +
               std::to_string(static_cast<int>(r.enter)) + (r.gui ? " gui" : "") + (r.capture ? " capture" : "") +
               (r.escape ? " escape" : "") + (r.screenshot ? " screenshot" : "") + (r.binds ? " binds" : "") +
               (r.chat_room ? " chat room" : "");
    };
    for (const Case& c : cases) {
        const KeyRoute got = route_key(c.k);
        EXPECT_EQ(got, c.want) << c.what << ": got " << text(got) << ", want " << text(c.want);
    }
}

// ---------------------------------------------------------------------------------------------
// Bind capture
// ---------------------------------------------------------------------------------------------

TEST(BindCapture, ModifiersWidenToWholeClassesAndModifierKeysWait)
{
    // One side of a modifier becomes both of its bits, so a bind names Ctrl and not left Ctrl. In
    // SDL's modifier bits the classes are 0x0003 for Shift, 0x00C0 for Ctrl and 0x0300 for Alt;
    // together they are the 0x03C3 that remains when every bit is set.
    EXPECT_EQ(widen_capture_mods(0x0000), 0x0000);
    EXPECT_EQ(widen_capture_mods(0x0040), 0x00C0) << "left Ctrl";
    EXPECT_EQ(widen_capture_mods(0x0200 | 0x0001), 0x0303) << "right Alt + left Shift";
    EXPECT_EQ(widen_capture_mods(0x1000 | 0x2000), 0x0000) << "Num Lock and Caps Lock do not count";
    EXPECT_EQ(widen_capture_mods(0xFFFF), 0x03C3);
    // SDL makes the keycode of a key that has no character from its scancode and bit 30. Scancodes
    // 224 to 226 are the left Ctrl, Shift and Alt, and 228 to 230 the right ones; 227 and 231
    // between and after them are the GUI keys. A capture has to wait on the modifiers, or Ctrl+K
    // would be bound as Ctrl alone.
    constexpr int32_t FLAG = 1 << 30;
    for (int32_t key : {FLAG | 224, FLAG | 225, FLAG | 226, FLAG | 228, FLAG | 229, FLAG | 230})
        EXPECT_TRUE(is_modifier_key(key)) << key;
    for (int32_t key : {int32_t{'k'}, FLAG | 227, FLAG | 231, int32_t{27}, int32_t{13}})
        EXPECT_FALSE(is_modifier_key(key)) << key << " (the GUI keys and others are captured)";
    EXPECT_EQ(bind_conflict_message("Ctrl+K", "World Map"),
              "Ctrl+K is already bound to \"World Map\". Unbind it first.");
    // The name alone is longer than the limit, so the message is cut to 255 characters, which
    // leaves one byte of the 256 for the closing null.
    EXPECT_EQ(bind_conflict_message(std::string(300, 'x'), "y").size(), 255u) << "256-byte message";
}

// ---------------------------------------------------------------------------------------------
// Binds in game
// ---------------------------------------------------------------------------------------------

// Binds of a test: action -> (key, classes); a key event fires every bind with that key and
// the same classes.
struct Binds {
    // An action has at most one bind, but several actions may share the same key and classes.
    std::map<int, std::pair<int, uint16_t>> map;
    int key = 0;
    uint16_t mods = 0;
    // The function returned holds a pointer to this object, not a copy. It sees the key and mods
    // set at the time it is called, and the Binds must outlive it. An action without a bind gives
    // false.
    std::function<bool(int)> matches() const
    {
        return [this](int action) {
            auto it = map.find(action);
            return it != map.end() && it->second.first == key && it->second.second == mods;
        };
    }
    // Looks at the bind and not at the key pressed: true if the action sits on w, a, s or d
    // without a modifier. This lets the dispatch skip such hotbar slots while those keys are used
    // for walking. The result holds a pointer to this object, as with matches().
    std::function<bool(int)> plain_wasd() const
    {
        return [this](int action) {
            auto it = map.find(action);
            return it != map.end() && it->second.second == 0 &&
                   (it->second.first == 'w' || it->second.first == 'a' || it->second.first == 's' ||
                    it->second.first == 'd');
        };
    }
};

// Some keys are shared on purpose: v is on the emote wheel, the skill bar cycle and a hotbar slot,
// and 1 is on two slots. The tests can then show which bind wins and which ones act together.
Binds default_like_binds()
{
    Binds b;
    b.map[bind::INVENTORY] = {'e', 0x0300};
    b.map[bind::SKILLS] = {'s', 0x0300};
    // Differs from Skills only by the Shift bits. The classes are compared for equality, so Alt+S
    // (0x0300) can't fire this one, nor Alt+Shift+S (0x0303) the other.
    b.map[bind::STORAGE] = {'s', 0x0303};
    b.map[bind::SIT_STAND] = {'x', 0x0300};
    b.map[bind::EMOTE_WHEEL] = {'v', 0};
    b.map[bind::HIDE_UI] = {'h', 0x00C0};
    b.map[bind::SKILL_BAR_CYCLE] = {'v', 0};          // behind the emote wheel
    // A bar has nine slots and both counts start at 0, so bar 5 slot 4 is 9 * 4 + 3 = 39, the
    // offset the expected results use.
    b.map[bind::HOTBAR_FIRST + 9 * 4 + 3] = {'v', 0}; // bar 5 slot 4
    b.map[bind::HOTBAR_FIRST + 0] = {'1', 0};
    b.map[bind::HOTBAR_FIRST + 9] = {'1', 0}; // a second slot on the same key
    b.map[bind::HOTBAR_FIRST + 1] = {'w', 0};
    return b;
}

// The result is a list because one press can do several things: v opens the emote wheel and also
// uses slot 39. The skill bar cycle on the same key is missing from it, because the emote wheel is
// tried first and shuts it out.
TEST(KeyUses, BindsAreTriedInTheirOrder)
{
    using K = KeyUseKind;
    // want lists the uses in the order they must come, each as a kind and a value; the value is
    // the action, the shortcut number, the walking key or 0, depending on the kind.
    struct Case {
        const char* what;
        int key;
        uint16_t mods;
        KeyContext c;
        std::vector<KeyUse> want;
    };
    // Held keys and typing narrow what a press may do. A repeat reaches the hotbar only, and an
    // open chat line still lets the window binds and Hide UI through but not sitting, walking or
    // slots. Chat shortcuts count from 0 with the digit 0 last: digit 3 is shortcut 2 and digit 0
    // is shortcut 9. With WASD movement on, the slot bound to plain w stays silent even when a
    // dialog keeps the walk from starting.
    const KeyContext in_game{.in_game = true};
    const Case cases[] = {
        {"V: emote wheel, then bar 5 slot 4 in the same press",
         'v',
         0,
         in_game,
         {{K::EmoteWheel, 0}, {K::Hotbar, bind::HOTBAR_FIRST + 39}}},
        {"held hotbar key repeats; the first matching slot only",
         '1',
         0,
         KeyContext{.repeat = true, .in_game = true},
         {{K::Hotbar, bind::HOTBAR_FIRST}}},
        {"held V repeats only the hotbar",
         'v',
         0,
         KeyContext{.repeat = true, .in_game = true},
         {{K::Hotbar, bind::HOTBAR_FIRST + 39}}},
        {"repeat with the chat open does nothing",
         '1',
         0,
         KeyContext{.repeat = true, .chat_open = true, .in_game = true},
         {}},
        {"Alt+E opens the inventory while typing",
         'e',
         0x0300,
         KeyContext{.chat_open = true, .in_game = true},
         {{K::WindowBind, bind::INVENTORY}}},
        {"Alt+S is Skills, not Storage", 's', 0x0300, in_game, {{K::WindowBind, bind::SKILLS}}},
        {"Alt+Shift+S is Storage", 's', 0x0303, in_game, {{K::WindowBind, bind::STORAGE}}},
        {"Sit / Stand does nothing while typing", 'x', 0x0300, KeyContext{.chat_open = true, .in_game = true}, {}},
        {"Sit / Stand", 'x', 0x0300, in_game, {{K::SitStand, 0}}},
        {"Sit / Stand not while walking", 'x', 0x0300, KeyContext{.in_game = true, .own_walking = true}, {}},
        {"Hide UI while typing, then the dispatch ends",
         'h',
         0x00C0,
         KeyContext{.chat_open = true, .in_game = true},
         {{K::HideUi, 0}}},
        {"Alt+3 runs chat shortcut 2",
         '3',
         0x0300,
         KeyContext{.in_game = true, .alt_held = true, .digit = 3},
         {{K::ChatShortcut, 2}}},
        {"Alt+0 runs chat shortcut 9",
         '0',
         0x0300,
         KeyContext{.in_game = true, .alt_held = true, .digit = 0},
         {{K::ChatShortcut, 9}}},
        {"W walks and skips a plain-W hotbar bind",
         'w',
         0,
         KeyContext{.in_game = true, .wasd_movement = true, .wasd = 'w'},
         {{K::Wasd, 'w'}}},
        {"W uses its hotbar slot without WASD movement",
         'w',
         0,
         KeyContext{.in_game = true, .wasd = 'w'},
         {{K::Hotbar, bind::HOTBAR_FIRST + 1}}},
        {"W walks not while the game menu or a dialog stands, nor does its slot fire",
         'w',
         0,
         KeyContext{.in_game = true, .wasd_movement = true, .wasd = 'w', .modal_open = true},
         {}},
        {"... nor when held",
         'w',
         0,
         KeyContext{.repeat = true, .in_game = true, .wasd_movement = true, .wasd = 'w', .modal_open = true},
         {}},
        {"WASD typed into the chat line does nothing",
         'w',
         0,
         KeyContext{.chat_open = true, .in_game = true, .wasd_movement = true, .wasd = 'w'},
         {}},
        {"not in game: wheel only", 'v', 0, KeyContext{}, {{K::EmoteWheel, 0}}},
    };
    for (const Case& c : cases) {
        // Built anew in each pass and alive until its end, as the two functions passed on below
        // point back to it.
        Binds b = default_like_binds();
        b.key = c.key;
        b.mods = c.mods;
        const std::vector<KeyUse> got = in_game_key_uses(c.c, b.matches(), b.plain_wasd());
        // The uses found as kind:value pairs in their order, for the failure message.
        std::string text;
        for (const KeyUse& u : got)
            text += std::to_string(static_cast<int>(u.kind)) + ":" + std::to_string(u.value) + " ";
        EXPECT_EQ(got, c.want) << c.what << " got " << text;
    }
}

// ---------------------------------------------------------------------------------------------
// Frame cap
// ---------------------------------------------------------------------------------------------

TEST(FrameCap, SleepsAllButTwoMillisecondsOfTheBudget)
{
    // The budget is 1000 / fps in whole milliseconds, and what is left of it after now - prev is
    // split into a sleep and a final wait. At 144 fps the budget is 6 ms; 1 ms is gone and 5 are
    // left, so it sleeps 3 and waits out the last 2. A sleep may last longer than asked, so
    // sleeping the whole rest could overshoot the frame.
    struct Case {
        int fps;
        uint32_t now, prev;
        uint32_t budget, sleep;
        bool wait;
    };
    // A prev of 0 means that no frame has been timed yet. Read as a real time it would be 1000 ms
    // ago and the budget would be spent; instead the full 16 ms are planned, 14 of them asleep.
    // Without a cap, or with a budget that rounds down to 0, nothing is waited for.
    const Case cases[] = {
        {0, 1000, 990, 0, 0, false},                                   // no cap
        {-5, 1000, 990, 0, 0, false},    {60, 1000, 990, 16, 4, true}, // 1000 / 60 rounded down; 6 ms left, sleep 4
        {60, 1000, 985, 16, 0, true},                                  // 1 ms left: no sleep, only the wait
        {60, 1000, 984, 16, 0, false},                                 // the budget is spent
        {60, 1000, 0, 16, 14, true}, // before the first world update: measured from now
        {144, 1000, 999, 6, 3, true},    {1000, 1000, 1000, 1, 0, true},
        {2000, 1000, 1000, 0, 0, false}, // a budget of 0 ms
    };
    for (const Case& c : cases) {
        const FrameCapPlan p = frame_cap_plan(c.fps, c.now, c.prev);
        EXPECT_EQ(p.budget_ms, c.budget) << c.fps << " fps, " << c.now - c.prev << " ms";
        EXPECT_EQ(p.sleep_ms, c.sleep) << c.fps << " fps, " << c.now - c.prev << " ms";
        EXPECT_EQ(p.wait, c.wait) << c.fps << " fps, " << c.now - c.prev << " ms";
    }
}

// Frames between loading steps come at most as often as they cost to draw, and never closer
// than the floor; the first always comes.
TEST(LoadingFrames, ComeAtMostAsOftenAsTheyCost)
{
    // The two limits differ at their edge: the time since the last frame must be more than the
    // floor but may equal the cost. So 15 ms with a floor of 15 is too early, while 300 ms after a
    // frame that cost 300 is due.
    struct Case {
        uint32_t now, last_end, last_cost, floor;
        bool due;
    };
    // In the wrap row the last frame ended 16 ticks before the counter returned to 0, so tick 5 is
    // 21 ms later and past the floor of 15. This holds only as long as the difference is taken in
    // unsigned 32 bits.
    const Case cases[] = {
        {500, 0, 0, 15, true},                                   // none drawn yet
        {1016, 1000, 3, 15, true},                               // a cheap frame: the 16 ms floor alone
        {1015, 1000, 3, 15, false},                              // 15 ms is not more than the floor
        {1100, 1000, 300, 15, false},                            // a frame of 300 ms: the load gets as much time first
        {1300, 1000, 300, 15, true},   {1001, 1000, 1, 0, true}, // boot frames: no floor
        {1000, 1000, 0, 0, false},                               // not twice at one tick
        {5, 0xFFFFFFF0u, 4, 15, true},                           // across the tick counter's wrap
    };
    for (const Case& c : cases)
        EXPECT_EQ(loading_frame_due(c.now, c.last_end, c.last_cost, c.floor), c.due)
            << c.now << " after " << c.last_end << " (cost " << c.last_cost << ", floor " << c.floor << ")";
}

// ---------------------------------------------------------------------------------------------
// Screenshot names
// ---------------------------------------------------------------------------------------------

TEST(ScreenshotName, ASecondShotInTheSameSecondGetsACounter)
{
    // std::tm counts years from 1900 and months from 0, so month 11 appears as 12 in the name.
    // Day, hour, minute and second have one digit each to show that they are padded with a zero.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 3;
    t.tm_hour = 7;
    t.tm_min = 5;
    t.tm_sec = 9;
    std::set<std::string> taken;
    // Plays the part of the disk. It looks at taken by reference, so a name inserted between two
    // calls counts as present in the next one.
    auto exists = [&](const std::string& n) { return taken.count(n) > 0; };
    const std::string first = screenshot_name(t, exists);
    EXPECT_EQ(first, "screenshots/screenshot_2026-12-03_07-05-09.png");
    taken.insert(first);
    const std::string second = screenshot_name(t, exists);
    EXPECT_EQ(second, "screenshots/screenshot_2026-12-03_07-05-09_2.png");
    taken.insert(second);
    // The plain name and the one ending in _2 are both taken by now, so the search must go on past
    // the first counter.
    EXPECT_EQ(screenshot_name(t, exists), "screenshots/screenshot_2026-12-03_07-05-09_3.png");
}

// The file a screenshot writes decodes to the picture read back, pixel for pixel: a frame of
// the window's size with smooth skies, noisy ground and sharp text edges (every filter and
// match length the compressor picks), and pictures of one row and one column.
TEST(ScreenshotPng, DecodesToThePictureItWasMadeOf)
{
    // PNG filters predict a byte from its neighbours to the left and above. A picture of one row
    // or one column lacks one of these throughout, and the single pixel lacks both.
    const struct {
        int width, height;
    } sizes[] = {{1280, 720}, {1, 1}, {7, 1}, {1, 5}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        // Three bytes per pixel with no padding between rows. The cast comes first so that the
        // whole product is computed in size_t.
        std::vector<uint8_t> rgb(static_cast<size_t>(size.width) * size.height * 3);
        // A fixed start value gives the same picture in every run, so a failure can be repeated.
        uint32_t noise = 12345;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                uint8_t* p = &rgb[(static_cast<size_t>(y) * size.width + x) * 3];
                // One step of a linear congruential generator, taken for each pixel whichever band
                // it falls in. The multiplication relies on unsigned overflow wrapping around.
                noise = noise * 1664525u + 1013904223u;
                // The upper third, rounded down: 240 rows of the large picture, one row of the
                // picture five high, and none in those one high.
                if (y < size.height / 3) { // sky
                    // The colour moves by one every four or five rows, which gives long runs of
                    // equal bytes. At the last sky row of the large picture, y = 239, the values
                    // are 90 + 59 = 149 and 140 + 47 = 187, so they stay within a byte.
                    p[0] = static_cast<uint8_t>(90 + y / 4), p[1] = static_cast<uint8_t>(140 + y / 5), p[2] = 230;
                } else if ((x / 6 + y / 9) % 7 == 0) { // text
                    // Blocks of 6 by 9 pixels, every seventh along a row, with one white column in
                    // three and the others black, so neighbouring bytes jump between 0 and 255.
                    p[0] = p[1] = p[2] = (x % 3 == 0) ? 255 : 0;
                } else { // ground
                    // The top bits are used because the low bits of such a generator repeat after
                    // short periods. The shifts leave 0 to 15, 0 to 31 and 0 to 7, so red stays
                    // within 60 to 75, green within 110 to 141 and blue within 40 to 47.
                    p[0] = static_cast<uint8_t>(60 + (noise >> 28)), p[1] = static_cast<uint8_t>(110 + (noise >> 27)),
                    p[2] = static_cast<uint8_t>(40 + (noise >> 29));
                }
            }
        const std::vector<uint8_t> png = encode_screenshot_png(size.width, size.height, rgb.data());
        // Stops here on an empty result, as there would be nothing to decode.
        ASSERT_FALSE(png.empty());
        const ImageData back = load_image(png);
        // The sizes must agree before the pixels are compared, since the loop below indexes the
        // decoded picture by the size of the source.
        ASSERT_EQ(back.width, size.width);
        ASSERT_EQ(back.height, size.height);
        size_t differ = 0;
        // The decoded picture has four bytes per pixel and the source three, hence the two
        // strides; the fourth byte is not compared. Counting the differences gives one line on
        // failure, where a check per byte could print over two million for the large picture.
        for (size_t i = 0; i < rgb.size() / 3; ++i)
            for (int c = 0; c < 3; ++c)
                differ += back.pixels[i * 4 + c] != rgb[i * 3 + c];
        EXPECT_EQ(differ, 0u);
    }
    // A picture without width gives an empty result, and the null pointer shows that no pixels are
    // needed to find that out.
    EXPECT_TRUE(encode_screenshot_png(0, 720, nullptr).empty());
}

} // namespace
