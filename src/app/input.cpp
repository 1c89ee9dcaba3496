#include "app/input.h"

#include <cstdio>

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
        if (!c.chat_closed)
            return EscapeAction::CloseChat;
        if (c.settings_open)
            return EscapeAction::CloseSettings;
        return c.menu_open ? EscapeAction::CloseMenu : EscapeAction::OpenMenu;
    case CHAR_SELECT:
        return EscapeAction::BackToLogin;
    case LOGIN:
    case CONNECTING:
    case LOADING:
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
        if (c.wasd_movement && !c.alt_held && c.wasd != 0)
            uses.push_back({KeyUseKind::Wasd, c.wasd});
    };

    if (c.repeat) {
        // Holding a hotbar key uses its slot again; window binds and Sit / Stand ignore repeats.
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
