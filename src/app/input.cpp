#include "app/input.h"
#include "app/play/walking.h"

#include "app/game.h"
#include "app/hud/settings_apply.h"
#include "app/hud/window_hosting.h"
#include "app/phases.h"
#include "app/play/hotbar.h"
#include "app/world/overhead.h"
#include "app/world/own_character.h"
#include "app/world/world_passes.h"
#include "services/log.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>
#include <vector>

// =============================================================================================
// Escape and Enter
// =============================================================================================

EscapeAction escape_action(const EscapeContext& c)
{
    if (c.ground_target_mode)
        return EscapeAction::LeaveGroundTargeting;
    if (c.entity_target_mode)
        return EscapeAction::LeaveEntityTargeting;
    if (c.chase_mode != 0)
        return EscapeAction::DropChase;
    switch (c.state) {
    case RENDERING:
        if (c.emote_wheel_open)
            return EscapeAction::CloseEmoteWheel; // it lies over everything, the chat line too
        if (!c.chat_closed)
            return EscapeAction::CloseChat;
        if (c.settings_open)
            return EscapeAction::CloseSettings;
        return c.menu_open ? EscapeAction::CloseMenu : EscapeAction::OpenMenu;
    case CHAR_SELECT:
        return EscapeAction::BackToLogin;
    case LOADING:
        // A map change loads in the middle of a session: Escape then is a player closing the
        // chat line or a window a moment too late, not asking to quit.
        return c.loading_from_game ? EscapeAction::None : EscapeAction::Quit;
    case LOGIN:
    case CONNECTING:
        return EscapeAction::Quit;
    }
    return EscapeAction::None;
}

EnterAction enter_action(const EnterContext& c)
{
    switch (c.state) {
    case LOGIN:
        return EnterAction::LoginConnect;
    case CHAR_SELECT:
        return EnterAction::CharSelectEnter;
    case RENDERING:
        if (!c.in_game || c.npc_dialog_open)
            return EnterAction::None;
        if (c.gui_takes_enter)
            return EnterAction::GuiFirst; // the field's or the dialog's Enter confirms it
        if (c.chat_closed)
            return EnterAction::OpenChat;
        return c.gui_wants_keyboard ? EnterAction::GuiFirst : EnterAction::CloseChat;
    case CONNECTING:
    case LOADING:
        return EnterAction::None;
    }
    return EnterAction::None;
}

// =============================================================================================
// Who takes a key
// =============================================================================================

namespace {

KeyOwner key_owner(const KeyPress& k)
{
    // A repeat is no new key: it goes on as if nothing waited.
    if (k.capturing && !k.repeat)
        return KeyOwner::Capture;
    // The screens outside play handle their keys themselves (Enter connects or enters the
    // game from the fields that have the keyboard there).
    if (k.state != RENDERING)
        return KeyOwner::Game;
    if (k.field_active)
        return KeyOwner::Field;
    if (k.modal_open)
        return KeyOwner::Modal;
    return k.chat_open ? KeyOwner::ChatLine : KeyOwner::Game;
}

} // namespace

KeyRoute route_key(const KeyPress& k)
{
    KeyRoute r;
    r.owner = key_owner(k);
    if (r.owner == KeyOwner::Capture) {
        r.capture = true;
        return r;
    }
    if ((k.key == SDLK_RETURN || k.key == SDLK_KP_ENTER) && !k.repeat) {
        EnterContext e;
        e.state = k.state;
        e.in_game = k.in_game;
        e.npc_dialog_open = k.npc_dialog_open;
        e.chat_closed = !k.chat_open;
        e.gui_wants_keyboard = k.chat_typing;
        e.gui_takes_enter = r.owner == KeyOwner::Field || r.owner == KeyOwner::Modal;
        r.enter = enter_action(e);
        // Opening or closing the chat line is all this Enter does.
        if (r.enter == EnterAction::OpenChat || r.enter == EnterAction::CloseChat) {
            r.gui = false;
            return r;
        }
    }
    // Leaving an aim or a chase, closing a line, a panel or the menu: Escape acts whoever has
    // the keyboard; a field also lets it go. A screenshot takes nothing from the field.
    r.escape = k.key == SDLK_ESCAPE && !k.repeat; // a held Escape would open and close the menu in turn
    r.screenshot = k.screenshot_key && !k.repeat;
    r.binds = k.state == RENDERING && (r.owner == KeyOwner::ChatLine || r.owner == KeyOwner::Game);
    // With Alt the key types nothing a field wants; a modal dialog over the field keeps it.
    r.chat_room = r.owner == KeyOwner::Field && k.chat_room_key && !k.repeat && !k.modal_open && (k.mods & KMOD_ALT);
    return r;
}

// =============================================================================================
// Bind capture
// =============================================================================================

uint16_t widen_capture_mods(uint16_t sdl_mods)
{
    uint16_t out = 0;
    if (sdl_mods & 0x0300)
        out |= 0x0300;
    if (sdl_mods & 0x00C0)
        out |= 0x00C0;
    if (sdl_mods & 0x0003)
        out |= 0x0003;
    return out;
}

bool is_modifier_key(int32_t sdl_key)
{
    // SDLK_LCTRL .. SDLK_RALT without the GUI keys: scancodes 224-226 and 228-230 with the
    // scancode flag (1 << 30).
    constexpr int32_t FLAG = 1 << 30;
    switch (sdl_key) {
    case FLAG | 224: // left Ctrl
    case FLAG | 225: // left Shift
    case FLAG | 226: // left Alt
    case FLAG | 228: // right Ctrl
    case FLAG | 229: // right Shift
    case FLAG | 230: // right Alt
        return true;
    default:
        return false;
    }
}

bool is_walking_key(const KeyBind& bind)
{
    return (bind.mods & KEYMOD_MASK) == 0 &&
           (bind.key == SDLK_w || bind.key == SDLK_a || bind.key == SDLK_s || bind.key == SDLK_d);
}

std::string capture_holder(const AppSettings& working, int slot, const KeyBind& candidate)
{
    if (slot >= KA_HOTBAR_FIRST && working.wasd_movement && is_walking_key(candidate))
        return "WASD Movement";
    const int other = keybind_find_conflict(working.binds, slot, candidate);
    return other >= 0 ? key_action_label(other) : "";
}

std::string bind_conflict_message(const std::string& candidate_text, const std::string& other_label)
{
    char message[256];
    std::snprintf(message, sizeof message, "%s is already bound to \"%s\". Unbind it first.", candidate_text.c_str(),
                  other_label.c_str());
    return message;
}

// =============================================================================================
// Binds in game
// =============================================================================================

std::vector<KeyUse> in_game_key_uses(const KeyContext& c, const std::function<bool(int)>& matches,
                                     const std::function<bool(int)>& plain_wasd)
{
    std::vector<KeyUse> uses;
    const auto hotbar_and_wasd = [&] {
        for (int action = bind::HOTBAR_FIRST; action < bind::COUNT; ++action) {
            if (c.wasd_movement && plain_wasd(action))
                continue;
            if (matches(action)) {
                uses.push_back({KeyUseKind::Hotbar, action});
                break;
            }
        }
        if (c.wasd_movement && !c.alt_held && !c.modal_open && c.wasd != 0)
            uses.push_back({KeyUseKind::Wasd, c.wasd});
    };

    if (c.repeat) {
        // Holding a hotbar key uses its slot again as far as a held key repeats it (a cast on
        // self, an item used up), and W, A, S or D step again toward a new cell; the window binds,
        // Sit / Stand and the other one-shot binds ignore repeats.
        if (!c.chat_open && c.in_game)
            hotbar_and_wasd();
        return uses;
    }

    bool window_bind = false;
    for (int action : WINDOW_BIND_ORDER) {
        if (matches(action)) {
            uses.push_back({KeyUseKind::WindowBind, action});
            window_bind = true;
            break;
        }
    }
    if (!window_bind && c.in_game && c.alt_held && c.digit >= 0)
        uses.push_back({KeyUseKind::ChatShortcut, c.digit == 0 ? 9 : c.digit - 1});

    if (matches(bind::HIDE_UI))
        uses.push_back({KeyUseKind::HideUi, 0});
    if (c.chat_open)
        return uses;

    if (matches(bind::EMOTE_WHEEL))
        uses.push_back({KeyUseKind::EmoteWheel, 0});
    else if (matches(bind::SKILL_BAR_CYCLE))
        uses.push_back({KeyUseKind::SkillBarCycle, 0});
    else if (matches(bind::CHAT_HEIGHT_CYCLE))
        uses.push_back({KeyUseKind::ChatHeightCycle, 0});
    if (!c.in_game)
        return uses;

    if (matches(bind::SIT_STAND) && !c.own_walking)
        uses.push_back({KeyUseKind::SitStand, 0});
    hotbar_and_wasd();
    return uses;
}

// =============================================================================================
// The event loop
// =============================================================================================

namespace {

constexpr float CHAT_HEIGHT_PRESETS[4] = {170, 240, 360, 480};

bool in_game(const Game& g) { return g.net && g.net->state() == IN_GAME; }

} // namespace

void act_on_escape(Game& g)
{
    WalkingFrame& w = g.walking.frame;
    EscapeContext c;
    c.state = g.frame.app_state;
    c.loading_from_game = g.frame.loading_from_game != 0;
    c.ground_target_mode = w.ground_target_mode != 0;
    c.entity_target_mode = w.entity_target_mode != 0;
    c.chase_mode = static_cast<int>(w.chase_mode);
    c.emote_wheel_open = g.hud.emote_wheel.open;
    c.chat_closed = g.frame.chat_closed != 0;
    c.settings_open = g.hud.settings_panel.open;
    c.menu_open = g.hud.esc_menu.open;
    switch (escape_action(c)) {
    case EscapeAction::LeaveGroundTargeting:
        w.ground_target_mode = 0;
        if (w.chase_mode == CHASE_GROUND)
            clear_chase(g);
        break;
    case EscapeAction::LeaveEntityTargeting:
        w.entity_target_mode = 0;
        if (w.chase_mode == CHASE_SKILL)
            clear_chase(g);
        break;
    case EscapeAction::DropChase:
        clear_chase(g);
        break;
    case EscapeAction::CloseEmoteWheel:
        toggle_emote_wheel(g);
        break;
    case EscapeAction::CloseChat:
        // The draft goes with the line: it would otherwise go out in front of the next line said.
        g.frame.chat_closed = 1;
        g.hud.chat.input[0] = 0;
        g.hud.chat.history_pos = -1;
        break;
    case EscapeAction::CloseSettings:
        cancel_settings_panel(g);
        break;
    case EscapeAction::CloseMenu:
    case EscapeAction::OpenMenu:
        toggle_game_menu(g);
        break;
    case EscapeAction::BackToLogin:
        g.frame.back_to_login = 1;
        break;
    case EscapeAction::Quit:
        g.frame.running = 0;
        break;
    case EscapeAction::None:
        break;
    }
}

namespace {

void to_gui(const SDL_Event& e)
{
    ImGui_ImplSDL2_ProcessEvent(&e);
    // The back end takes the modifiers as SDL has them now, but a key that waited in the queue
    // comes frames after its time: Ctrl+A typed within one frame would reach the GUI as a bare A
    // once Ctrl is up. The event carries the modifiers of its own moment.
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        ImGuiIO& io = ImGui::GetIO();
        const uint16_t mod = e.key.keysym.mod;
        io.KeyCtrl = (mod & KMOD_CTRL) != 0;
        io.KeyShift = (mod & KMOD_SHIFT) != 0;
        io.KeyAlt = (mod & KMOD_ALT) != 0;
        io.KeySuper = (mod & KMOD_GUI) != 0;
    }
}

// Whether the GUI has the keyboard now. The GUI's own flag (WantCaptureKeyboard) is worked out
// when a frame starts, so during the event loop it tells how things stood a frame earlier: just
// after the chat line has sent its text and taken the keyboard back it still says no, and an
// Enter typed then would close the line instead of sending it. The item that held the keyboard
// when the last frame ended, or an open modal window, is current.
bool gui_has_keyboard() { return ImGui::IsAnyItemActive() || ImGui::GetTopMostPopupModal() != nullptr; }

// Binds in RENDERING (the key is down and not taken by Enter or a capture). True when a bind
// took the key.
bool act_on_binds(Game& g, const SDL_KeyboardEvent& key)
{
    KeyContext c;
    c.repeat = key.repeat != 0;
    c.chat_open = g.frame.chat_closed == 0;
    c.in_game = in_game(g);
    // The modifiers of the key's own moment: an Alt let go within the frame is up by now.
    c.alt_held = (key.keysym.mod & KMOD_ALT) != 0;
    c.wasd_movement = g.settings.wasd_movement != 0;
    const SDL_Keycode sym = key.keysym.sym;
    if (sym >= SDLK_0 && sym <= SDLK_9)
        c.digit = sym - SDLK_0;
    if (sym == SDLK_w || sym == SDLK_a || sym == SDLK_s || sym == SDLK_d)
        c.wasd = static_cast<char>(sym);
    c.own_walking = g.net && g.net->walk_.walking;
    c.modal_open = modal_stands(g);
    const uint16_t mods = static_cast<uint16_t>(key.keysym.mod);
    const auto matches = [&](int action) { return keybind_matches(g.settings.binds[action], sym, mods); };
    const auto plain_wasd = [&](int action) { return is_walking_key(g.settings.binds[action]); };
    const std::vector<KeyUse> uses = in_game_key_uses(c, matches, plain_wasd);
    for (const KeyUse& use : uses) {
        switch (use.kind) {
        case KeyUseKind::HideUi:
            g.frame.hide_ui = !g.frame.hide_ui;
            break;
        case KeyUseKind::SkillBarCycle:
            g.settings.visible_skill_bars = g.settings.visible_skill_bars % 5 + 1;
            settings_save(g.settings, "settings.ini");
            break;
        case KeyUseKind::ChatHeightCycle:
            g.frame.chat_height_index = (g.frame.chat_height_index + 1) % 4;
            g.frame.chat_height = CHAT_HEIGHT_PRESETS[g.frame.chat_height_index];
            g.settings.chat_height_preset = g.frame.chat_height_index;
            settings_save(g.settings, "settings.ini");
            g.frame.chat_height_dirty = 1;
            break;
        case KeyUseKind::SitStand:
            if (g.net) {
                g.net->send_sit_stand_toggle();
                end_own_action_pose(g);
            }
            break;
        case KeyUseKind::WindowBind:
            toggle_window_bind(g, use.value);
            break;
        case KeyUseKind::EmoteWheel:
            toggle_emote_wheel(g);
            break;
        case KeyUseKind::ChatShortcut:
            if (g.net)
                g.hud.shortcuts.execute_slot(*g.net, use.value);
            break;
        case KeyUseKind::Hotbar:
            use_hotbar_slot(g, (use.value - bind::HOTBAR_FIRST) / 9, (use.value - bind::HOTBAR_FIRST) % 9, c.repeat);
            break;
        case KeyUseKind::Wasd:
            switch (use.value) {
            case 'w':
                g.frame.key_w_held = 1;
                break;
            case 'a':
                g.frame.key_a_held = 1;
                break;
            case 's':
                g.frame.key_s_held = 1;
                break;
            case 'd':
                g.frame.key_d_held = 1;
                break;
            default:
                break;
            }
            walking_key_down(g, use.value);
            break;
        default:
            break;
        }
    }
    return !uses.empty();
}

// The settings panel waits for the key of a bind (a repeat is no new key).
bool capturing_bind(const Game& g)
{
    const SettingsPanel& p = g.hud.settings_panel;
    return p.open && p.capture_slot >= 0 && p.capture_slot < KA_COUNT;
}

// A key pressed while the settings panel waits for a bind: Escape ends the wait, a modifier
// alone keeps it, any other key becomes the bind in the panel's working copy unless another
// action holds it already, or walking does for a hotbar slot (then the panel shows why). The key
// does nothing else.
void capture_bind(Game& g, const SDL_KeyboardEvent& key)
{
    SettingsPanel& p = g.hud.settings_panel;
    const SDL_Keycode sym = key.keysym.sym;
    if (sym == SDLK_ESCAPE) {
        p.capture_slot = -1;
        return;
    }
    if (is_modifier_key(sym))
        return;
    const KeyBind candidate{sym, widen_capture_mods(static_cast<uint16_t>(key.keysym.mod))};
    char text[64];
    format_keybind(candidate, text, sizeof text);
    const std::string holder = capture_holder(p.working, p.capture_slot, candidate);
    if (!holder.empty()) {
        std::snprintf(p.message, sizeof p.message, "%s", bind_conflict_message(text, holder).c_str());
        p.message_seconds = 3.0f;
        log_write("[Settings] %s\n", p.message);
    } else {
        log_write("[Settings] \"%s\" takes %s\n", key_action_label(p.capture_slot), text);
        p.working.binds[p.capture_slot] = candidate;
    }
    p.capture_slot = -1;
}

// A text field other than the chat line has the keyboard: the item that held it when the
// last frame ended (the GUI's own flag is worked out when a frame starts, a frame late here).
bool field_has_keyboard(const Game& g)
{
    const ImGuiContext* c = ImGui::GetCurrentContext();
    return c && c->ActiveId != 0 && c->InputTextState.ID == c->ActiveId && c->ActiveId != g.hud.chat.input_gui_id;
}

// A modal dialog stands open (the game menu, which Escape opens and closes, is no dialog here).
bool dialog_open(const Game& g)
{
    return ImGui::GetCurrentContext() && ImGui::GetTopMostPopupModal() != nullptr && !g.hud.esc_menu.open;
}

KeyPress key_press(const Game& g, const SDL_KeyboardEvent& key)
{
    KeyPress k;
    k.state = static_cast<AppState>(g.frame.app_state);
    k.key = key.keysym.sym;
    k.mods = key.keysym.mod;
    k.repeat = key.repeat != 0;
    k.in_game = in_game(g);
    k.npc_dialog_open = g.net && g.net->npc_.dialog.open;
    k.capturing = capturing_bind(g);
    k.field_active = field_has_keyboard(g);
    k.modal_open = dialog_open(g);
    k.chat_open = g.frame.chat_closed == 0;
    k.chat_typing = gui_has_keyboard();
    k.screenshot_key = keybind_matches(g.settings.binds[KA_SCREENSHOT], k.key, k.mods);
    k.chat_room_key = keybind_matches(g.settings.binds[KA_CHAT_ROOM], k.key, k.mods);
    return k;
}

// A key press: its owner decided once, then each part of its route in turn.
void on_key_down(Game& g, const SDL_Event& event)
{
    const SDL_KeyboardEvent& key = event.key;
    const KeyRoute r = route_key(key_press(g, key));
    switch (r.enter) {
    case EnterAction::OpenChat:
        g.frame.chat_focus_request = 1;
        g.frame.chat_closed = 0; // what is typed next waits for the line to take the keyboard
        break;
    case EnterAction::CloseChat:
        g.frame.chat_closed = 1;
        break;
    case EnterAction::LoginConnect:
        g.frame.login_enter = 1;
        break;
    case EnterAction::CharSelectEnter:
        g.frame.charsel_enter = 1;
        break;
    case EnterAction::GuiFirst:
    case EnterAction::None:
        break;
    }
    std::vector<int32_t>& kept = g.input.kept_from_gui;
    const int32_t code = key.keysym.scancode;
    const bool kept_before = std::find(kept.begin(), kept.end(), code) != kept.end();
    if (!key.repeat) {
        std::erase(kept, code);
        if (!r.gui)
            kept.push_back(code);
    }
    if (r.gui && !(key.repeat && kept_before))
        to_gui(event);
    if (r.capture)
        capture_bind(g, key);
    if (r.escape)
        act_on_escape(g);
    if (r.screenshot)
        g.frame.screenshot_request = 1; // captured after the interface, just before the swap
    if (r.chat_room)
        toggle_window_bind(g, KA_CHAT_ROOM);
    g.input.bound_text.key_down(key.keysym.scancode, r.capture || r.chat_room || (r.binds && act_on_binds(g, key)));
}

} // namespace

// =============================================================================================
// The mouse
// =============================================================================================

bool gui_takes_mouse_at(float x, float y)
{
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context)
        return false;
    // An open popup takes every press (one outside it closes it), and a button the GUI holds
    // keeps the mouse the GUI's.
    if (!context->OpenPopupStack.empty() || (ImGui::GetIO().WantCaptureMouse && ImGui::IsAnyMouseDown()))
        return true;
    // Otherwise as the GUI finds the window under the pointer, at the press's own point: the
    // windows drawn in the last frame that take mouse input, with the margin their resize
    // borders add.
    const ImVec2 regular = context->Style.TouchExtraPadding;
    const ImVec2 resizable(std::max(regular.x, 4.0f), std::max(regular.y, 4.0f));
    const ImVec2 point(x, y);
    for (const ImGuiWindow* w : context->Windows) {
        if (!w->Active || w->Hidden || (w->Flags & ImGuiWindowFlags_NoMouseInputs))
            continue;
        ImRect bb = w->OuterRectClipped;
        const bool fixed =
            (w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize));
        bb.Expand(fixed ? regular : resizable);
        if (bb.Contains(point))
            return true;
    }
    return false;
}

// =============================================================================================
// The order of input events
// =============================================================================================

namespace {

// Ctrl, Shift, Alt and the system key, left and right.
bool is_modifier_scancode(int32_t code) { return code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI; }

// Keys after which the GUI gives the keyboard to another field (or to none).
bool is_focus_key(int32_t code)
{
    return code == SDL_SCANCODE_TAB || code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER ||
           code == SDL_SCANCODE_ESCAPE;
}

// A key that types no text and that the GUI reads by its state once a frame: the keys a text
// field edits and moves with, Enter, Escape and the arrows the dialogs and screens ask about, and
// the shortcuts with Ctrl (or the system key). An F key, Insert alone or a letter with Alt is read
// by no one but the binds, which act on the event itself.
bool read_by_state(const SDL_Keysym& key)
{
    switch (key.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_TAB:
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_BACKSPACE:
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_DOWN:
        return true;
    case SDL_SCANCODE_INSERT: // copy and paste in a field
        return (key.mod & (KMOD_CTRL | KMOD_SHIFT)) != 0;
    default:
        return (key.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
    }
}

bool contains(const std::vector<int32_t>& v, int32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

bool left_press(const SDL_Event& e) { return e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT; }

} // namespace

InputQueue::Press InputQueue::judge_press_(size_t at, const PressJudge& press_owner) const
{
    Press p;
    const SDL_Event& e = queue_[at].event;
    if (!left_press(e) || !press_owner)
        return p;
    p.owner = press_owner(e);
    if (p.owner == PressOwner::Gui)
        return p;
    for (size_t i = at + 1; i < queue_.size(); ++i) {
        const SDL_Event& next = queue_[i].event;
        if (next.type == SDL_MOUSEMOTION)
            continue;
        if (next.type == SDL_MOUSEBUTTONUP && next.button.button == SDL_BUTTON_LEFT)
            p.release = i;
        break;
    }
    return p;
}

bool InputQueue::late_(const Waiting& w, uint32_t now_ms) const
{
    return frame_ - w.frame >= LATE_FRAMES && now_ms - w.event.common.timestamp >= LATE_MS;
}

void InputQueue::give_way_(const PressJudge& press_owner, uint32_t now_ms)
{
    while (queue_.size() > 1 && late_(queue_.front(), now_ms)) {
        const SDL_Event& head = queue_.front().event;
        if (head.type == SDL_MOUSEMOTION && queue_[1].event.type == SDL_MOUSEMOTION) {
            // The later move is where the pointer went; the way there adds up.
            queue_[1].event.motion.xrel += head.motion.xrel;
            queue_[1].event.motion.yrel += head.motion.yrel;
            queue_[1].frame = queue_.front().frame;
            queue_.pop_front();
            continue;
        }
        const Press click = judge_press_(0, press_owner);
        if (click.owner != PressOwner::World || click.release == 0)
            return;
        size_t next = click.release + 1;
        while (next < queue_.size() && queue_[next].event.type == SDL_MOUSEMOTION)
            ++next;
        if (next >= queue_.size() || judge_press_(next, press_owner).release == 0)
            return;
        // A later click on the world, with its release, replaces this one; the moves between
        // stay, and the pointer goes where they and the later click take it.
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(click.release));
        queue_.pop_front();
    }
}

bool InputQueue::must_wait_(const SDL_Event& e, bool text_follows, const Press& press) const
{
    const bool focus_settling = frame_ < hold_until_;
    switch (e.type) {
    case SDL_KEYDOWN: {
        const int32_t key = e.key.keysym.scancode;
        if (focus_settling)
            return true;
        if (e.key.repeat)
            return false; // the GUI's state of the key does not change
        if (is_modifier_scancode(key))
            return state_key_pressed_ || button_changed_;
        if (text_follows)
            return state_key_pressed_; // its text would wait
        if (!read_by_state(e.key.keysym))
            return false;
        return contains(changed_, key) || (is_focus_key(key) && typed_);
    }
    case SDL_KEYUP: {
        const int32_t key = e.key.keysym.scancode;
        if (is_modifier_scancode(key))
            return state_key_pressed_ || button_changed_;
        return !contains(typing_keys_, key) && contains(changed_, key);
    }
    case SDL_TEXTINPUT:
        return focus_settling || state_key_pressed_;
    case SDL_MOUSEBUTTONDOWN:
        if (press.owner != PressOwner::Gui) {
            // The world's: it moves the pointer, which the GUI must have seen a change of the
            // buttons or a turn of the wheel at first. Held down (no release behind it), the GUI
            // sees it too, as a press outside every window that takes the keyboard from a field.
            return button_changed_ || wheel_turned_ || (press.release == 0 && typed_);
        }
        return contains(changed_, -static_cast<int32_t>(e.button.button)) || typed_ ||
               !rested_at_(e.button.x, e.button.y);
    case SDL_MOUSEBUTTONUP:
        return contains(changed_, -static_cast<int32_t>(e.button.button));
    case SDL_MOUSEMOTION:
        return button_changed_ || wheel_turned_;
    default:
        return false;
    }
}

void InputQueue::take_(const SDL_Event& e, bool text_follows, const Press& press)
{
    if (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        pointer_known_ = true;
        pointer_x_ = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
        pointer_y_ = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
    }
    switch (e.type) {
    case SDL_KEYDOWN: {
        const int32_t key = e.key.keysym.scancode;
        if (e.key.repeat || is_modifier_scancode(key)) {
            if (!e.key.repeat)
                changed_.push_back(key);
            break;
        }
        std::erase(typing_keys_, key);
        if (text_follows || !read_by_state(e.key.keysym)) {
            typed_ = typed_ || text_follows;
            typing_keys_.push_back(key);
        } else {
            typed_ = true;
            state_key_pressed_ = true;
            changed_.push_back(key);
        }
        if (is_focus_key(key))
            hold_until_ = frame_ + FOCUS_SETTLE_FRAMES;
        break;
    }
    case SDL_KEYUP:
        changed_.push_back(e.key.keysym.scancode);
        break;
    case SDL_TEXTINPUT:
        typed_ = true;
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (press.owner != PressOwner::Gui && press.release != 0) {
            world_click_ = true; // it and its release go in this frame, unseen by the GUI
            break;
        }
        changed_.push_back(-static_cast<int32_t>(e.button.button));
        button_changed_ = true;
        hold_until_ = std::max(hold_until_, frame_ + (press.owner == PressOwner::Gui ? FOCUS_SETTLE_FRAMES : 1));
        break;
    case SDL_MOUSEBUTTONUP:
        if (world_click_ && e.button.button == SDL_BUTTON_LEFT) {
            world_click_ = false;
            break;
        }
        changed_.push_back(-static_cast<int32_t>(e.button.button));
        button_changed_ = true;
        break;
    case SDL_MOUSEWHEEL:
        wheel_turned_ = true;
        break;
    default:
        break;
    }
}

void InputQueue::run_frame(const Dispatch& dispatch, const KeyboardOnItsWay& keyboard_on_its_way,
                           const PressJudge& press_owner, uint32_t now_ms)
{
    ++frame_;
    changed_.clear();
    typed_ = false;
    state_key_pressed_ = false;
    button_changed_ = false;
    wheel_turned_ = false;
    rested_known_ = pointer_known_;
    rested_x_ = pointer_x_;
    rested_y_ = pointer_y_;
    bool waited_for_keyboard = false;
    bool line_away = false;
    while (!queue_.empty()) {
        give_way_(press_owner, now_ms);
        const Press press = judge_press_(0, press_owner);
        if (const SDL_Event p = queue_.front().event; p.type == SDL_MOUSEBUTTONDOWN && press.owner == PressOwner::Gui &&
                                                      !rested_at_(p.button.x, p.button.y) &&
                                                      (p.button.x != pointer_x_ || p.button.y != pointer_y_)) {
            // Nothing before the press brings the pointer to its point: a move of its own does.
            SDL_Event move;
            std::memset(&move, 0, sizeof move);
            move.type = SDL_MOUSEMOTION;
            move.motion.timestamp = p.button.timestamp;
            move.motion.windowID = p.button.windowID;
            move.motion.which = p.button.which;
            move.motion.x = p.button.x;
            move.motion.y = p.button.y;
            queue_.push_front({move, queue_.front().frame});
        }
        const SDL_Event& head = queue_.front().event;
        // SDL queues a key's text right behind its press.
        const bool text_follows =
            head.type == SDL_KEYDOWN && queue_.size() > 1 && queue_[1].event.type == SDL_TEXTINPUT;
        if (must_wait_(head, text_follows, press))
            break;
        // Asked only while the wait has lasted less than its bound: a keyboard that never comes
        // lets what waited for it go.
        const bool keyboard_event = head.type == SDL_KEYDOWN || head.type == SDL_TEXTINPUT;
        const KeyboardWait wait = keyboard_event && keyboard_on_its_way
                                      ? keyboard_on_its_way(head, head.type == SDL_TEXTINPUT || text_follows)
                                      : KeyboardWait::None;
        if (wait == KeyboardWait::LineAway) {
            line_away = true; // no bound: the line comes back with the map
            break;
        }
        if (wait == KeyboardWait::OnItsWay && transit_frames_ < KEYBOARD_TRANSIT_FRAMES) {
            waited_for_keyboard = true;
            break;
        }
        const SDL_Event e = head;
        queue_.pop_front();
        take_(e, text_follows, e.type == SDL_MOUSEBUTTONDOWN ? press : Press{});
        dispatch(e);
    }
    // The keyboard's way to the line is counted from the frame the line is drawn again.
    transit_frames_ = waited_for_keyboard && !line_away ? transit_frames_ + 1 : 0;
}

// =============================================================================================
// The pointer for the GUI
// =============================================================================================

void GuiPointer::frame_began(uint32_t ticks)
{
    if (frames_known_ > 0 && frame_starts_[newest_frame_] == ticks)
        return; // within the same millisecond: one start serves both
    newest_frame_ = (newest_frame_ + 1) % FRAMES;
    frame_starts_[newest_frame_] = ticks;
    frames_known_ = std::min(frames_known_ + 1, FRAMES);
}

uint32_t GuiPointer::earliest_(uint32_t stamp) const
{
    // The latest frame start at or before the stamp is that of the frame whose event loop took
    // the event; the event came after the event loop of the frame before, which ran after that
    // frame's start. The ticks wrap after 49 days: they are compared by their difference.
    for (int i = 0; i + 1 < frames_known_; ++i) {
        const uint32_t start = frame_starts_[(newest_frame_ - i + FRAMES) % FRAMES];
        if (static_cast<int32_t>(stamp - start) >= 0)
            return frame_starts_[(newest_frame_ - i - 1 + FRAMES) % FRAMES];
    }
    return stamp;
}

void GuiPointer::on_event(const SDL_Event& e)
{
    if (e.type == SDL_MOUSEMOTION) {
        x_ = static_cast<float>(e.motion.x);
        y_ = static_cast<float>(e.motion.y);
        known_ = true;
    } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        x_ = static_cast<float>(e.button.x);
        y_ = static_cast<float>(e.button.y);
        known_ = true;
        const int b = e.button.button - 1; // SDL counts the buttons from 1: left, middle, right
        const int index = b == 0 ? 0 : b == 2 ? 1 : b == 1 ? 2 : -1;
        if (index >= 0)
            held_[index] = e.type == SDL_MOUSEBUTTONDOWN;
        if (index >= 0 && e.type == SDL_MOUSEBUTTONDOWN && ImGui::GetCurrentContext()) {
            const ImGuiIO& io = ImGui::GetIO();
            const float dx = x_ - press_x_[index], dy = y_ - press_y_[index];
            // The least time between the presses (the first happened by its stamp): less than 0
            // when this one may have come before the event loop took the first.
            const int32_t apart = static_cast<int32_t>(earliest_(e.button.timestamp) - press_ms_[index]);
            double_[index] = pressed_[index] && static_cast<float>(apart) < io.MouseDoubleClickTime * 1000.0f &&
                             dx * dx + dy * dy < io.MouseDoubleClickMaxDist * io.MouseDoubleClickMaxDist;
            // The press after a double click starts a new one, as the GUI counts.
            pressed_[index] = !double_[index];
            press_ms_[index] = e.button.timestamp;
            press_x_[index] = x_;
            press_y_[index] = y_;
        }
    } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        std::fill(std::begin(held_), std::end(held_), false); // a release elsewhere never comes
    }
}

void GuiPointer::apply(ImGuiIO& io)
{
    for (int i = 0; i < BUTTONS; ++i) {
        // A press the GUI takes in this frame is a double click as its event said: the time of
        // the last click is put where the GUI's clock then tells the same.
        if (held_[i] && io.MouseDownDuration[i] < 0.0f) // up in the GUI's last frame
            io.MouseClickedTime[i] = double_[i] ? ImGui::GetTime() + io.DeltaTime : -1e9;
        io.MouseDown[i] = held_[i];
    }
    if (known_ && ImGui::IsMousePosValid(&io.MousePos))
        io.MousePos = ImVec2(x_, y_);
}

// =============================================================================================
// The text of a key a bind took
// =============================================================================================

void BoundKeyText::key_down(int32_t scancode, bool taken)
{
    if (taken)
        held_ = scancode;
    else if (scancode != held_ && !is_modifier_scancode(scancode))
        held_ = -1; // another key types again (a held bind key's repeats stay silent)
}

void BoundKeyText::key_up(int32_t scancode)
{
    if (scancode == held_)
        held_ = -1;
}

namespace {

// One event, when its owner can be told: a key press by its route, anything else to the GUI
// and then to the window, the held keys or the world.
void dispatch_event(Game& g, const SDL_Event& event)
{
    g.input.pointer.on_event(event);
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
        g.input.mods = static_cast<uint16_t>(event.key.keysym.mod); // as SDL had them right after this key
    if (event.type == SDL_KEYDOWN) {
        on_key_down(g, event);
        return;
    }
    if (event.type == SDL_TEXTINPUT && g.input.bound_text.drops_text())
        return;
    if (event.type == SDL_KEYUP) {
        g.input.bound_text.key_up(event.key.keysym.scancode);
        std::erase(g.input.kept_from_gui, event.key.keysym.scancode);
    }
    to_gui(event);
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && event.window.data1 > 0 && event.window.data2 > 0)
            on_window_resized(g, event.window.data1, event.window.data2);
        break;
    case SDL_KEYUP:
        switch (event.key.keysym.sym) {
        case SDLK_w:
            g.frame.key_w_held = 0;
            break;
        case SDLK_a:
            g.frame.key_a_held = 0;
            break;
        case SDLK_s:
            g.frame.key_s_held = 0;
            break;
        case SDLK_d:
            g.frame.key_d_held = 0;
            break;
        default:
            break;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
        walking_mouse_event(g, event); // in game, when the interface does not want the mouse
        break;
    default:
        break;
    }
}

} // namespace

bool shift_dispatched(const Game& g) { return (g.input.mods & KMOD_SHIFT) != 0; }

bool ctrl_dispatched(const Game& g) { return (g.input.mods & KMOD_CTRL) != 0; }

void pointer_dispatched(const Game& g, int& x, int& y)
{
    float fx = 0, fy = 0;
    if (g.input.pointer.position(fx, fy)) {
        x = static_cast<int>(fx);
        y = static_cast<int>(fy);
    } else {
        SDL_GetMouseState(&x, &y);
    }
}

bool modal_stands(const Game& g)
{
    return g.hud.esc_menu.open || (ImGui::GetCurrentContext() && ImGui::GetTopMostPopupModal() != nullptr);
}

namespace {

// The open chat line is not drawn while a map changes: the server's change waits for the next
// frame, or the loading frames and the load of the new map run.
bool chat_line_away(const Game& g)
{
    if (g.frame.app_state == LOADING)
        return g.frame.loading_from_game != 0;
    return g.frame.app_state == RENDERING && g.net->map_.pending_map_change && !g.frame.char_switch_pending;
}

} // namespace

KeyboardWait keyboard_on_its_way_to_chat(Game& g, const SDL_Event& e, bool typing)
{
    const ImGuiContext* c = ImGui::GetCurrentContext();
    if (!c || !g.net || g.frame.chat_closed || g.frame.hide_ui)
        return KeyboardWait::None;
    if (e.type == SDL_TEXTINPUT && g.input.bound_text.drops_text())
        return KeyboardWait::None; // the text of a key a bind took goes nowhere: it waits for no one
    if (field_has_keyboard(g) || modal_stands(g) || capturing_bind(g))
        return KeyboardWait::None; // another field, a dialog or the settings' wait for a key holds it
    if (chat_line_away(g))
        return KeyboardWait::LineAway;
    if (g.frame.app_state != RENDERING || !in_game(g))
        return KeyboardWait::None;
    const ChatPanelState& line = g.hud.chat;
    if (line.input_gui_id != 0 && c->ActiveId == line.input_gui_id)
        return KeyboardWait::None; // it has arrived
    if (g.frame.chat_focus_request || line.taking_keyboard || (line.had_keyboard && c->ActiveId == 0))
        return KeyboardWait::OnItsWay;
    // Typed with the keyboard nowhere (no item holds it, no popup list is open): the line takes it.
    if (!typing || c->ActiveId != 0 || !c->OpenPopupStack.empty())
        return KeyboardWait::None;
    g.frame.chat_focus_request = 1;
    return KeyboardWait::OnItsWay;
}

bool map_change_waits_for_typing(Game& g)
{
    if (g.input.map_change_waited) {
        g.input.map_change_waited = false; // this frame's typing waited for the new map
        return false;
    }
    g.input.map_change_waited = g.frame.chat_closed == 0 && g.input.queue.typed_this_frame();
    return g.input.map_change_waited;
}

PressOwner press_owner(const Game& g, const SDL_Event& press)
{
    const float x = static_cast<float>(press.button.x), y = static_cast<float>(press.button.y);
    // A room sign is drawn over the world, but the overhead pass reads the button of the GUI
    // frame to tell a click on it.
    if (g.frame.app_state != RENDERING || gui_takes_mouse_at(x, y) || inside_any(g.overhead.sign_boxes, x, y))
        return PressOwner::Gui;
    // An aimed skill goes off where it is clicked: a later click on the ground does not take its
    // place.
    const WalkingFrame& w = g.walking.frame;
    return w.ground_target_mode || w.entity_target_mode ? PressOwner::WorldKept : PressOwner::World;
}

namespace {

// The window's close button and the system's request to end (SDL turns SIGTERM and SIGINT into
// a quit event): they wait for no input.
bool ends_the_client(const SDL_Event& e)
{
    return e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
}

} // namespace

void handle_events(Game& g)
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (!ends_the_client(event)) {
            g.input.queue.push(event);
        } else if (!g.frame.quit_requested) {
            g.frame.quit_requested = 1;
            g.frame.running = 0;
            log_write("[Input] %s: closing the client, %zu input events unread\n",
                      event.type == SDL_QUIT ? "quit requested" : "window closed", g.input.queue.waiting());
        }
    }
    if (g.frame.quit_requested)
        return;
    g.input.queue.run_frame([&g](const SDL_Event& e) { dispatch_event(g, e); },
                            [&g](const SDL_Event& e, bool typing) { return keyboard_on_its_way_to_chat(g, e, typing); },
                            [&g](const SDL_Event& press) { return press_owner(g, press); }, SDL_GetTicks());
}

void gui_pointer_to_frame(Game& g) { g.input.pointer.apply(ImGui::GetIO()); }
