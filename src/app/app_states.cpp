/*
 * Pure decision functions: each takes the current values, keeps nothing between calls and leaves
 * the caller to act on the result. step_app_state turns the network client's state into the next
 * screen and its side requests, while the others time the character switch, word the combat wait
 * and spot the moment of death or revival. Times are unsigned 32-bit milliseconds, so a difference
 * stays right when the clock wraps past zero.
 */
#include "app/app_states.h"

const char* app_state_name(AppState state)
{
    switch (state) {
    case LOGIN:
        return "LOGIN";
    case CONNECTING:
        return "CONNECTING";
    case CHAR_SELECT:
        return "CHAR_SELECT";
    case LOADING:
        return "LOADING";
    case RENDERING:
        return "RENDERING";
    }
    return "?";
}

StateStep step_app_state(AppState state, int net_state)
{
    StateStep s;
    // StateStep defaults to LOGIN, so without this line every net_state that names no next state
    // would drop the player to the login screen.
    s.next = state;
    if (state == CONNECTING) {
        switch (net_state) {
        case 1:
            s.status = "Connecting to login server...";
            break;
        case 2:
            s.status = "Authenticating...";
            break;
        case 3:
            s.status = "Connecting to char server...";
            break;
        case 4:
            s.status = "Loading character list...";
            break;
        case 5:
            s.next = CHAR_SELECT;
            break;
        case 6:
            s.status = "Selecting character...";
            break;
        case 7:
            s.status = "Connecting to map server...";
            break;
        case 8:
            s.status = "Entering map...";
            break;
        case 9:
            s.next = LOADING;
            s.enter_game = true;
            s.request_commands = true;
            s.status = "Loading map data...";
            break;
        case 10:
            s.next = LOGIN;
            s.net_error = true;
            break;
        default:
            break;
        }
    } else if (state == CHAR_SELECT) {
        switch (net_state) {
        // The status stays null here, so the old caption is kept; the next step, now in
        // CONNECTING, sets the one for its net_state.
        case 6:
        case 7:
        case 8:
            s.next = CONNECTING;
            break;
        case 9: // entered straight from character select: no command request, caption kept
            s.next = LOADING;
            s.enter_game = true;
            break;
        case 10:
            s.next = LOGIN;
            s.net_error = true;
            break;
        default:
            break;
        }
    }
    return s;
}

CharSwitch char_switch_step(bool refused, bool acknowledged, uint32_t now_ms, uint32_t request_ms)
{
    // Tested first, so a refusal wins even when the time has also run out.
    if (refused)
        return CharSwitch::Refused;
    // Exactly 3000 ms still waits. Across a wrap, a request at 4294967000 seen at 500 gives 796
    // ms, not a huge number.
    if (acknowledged || now_ms - request_ms > 3000)
        return CharSwitch::Switch;
    return CharSwitch::Wait;
}

int combat_wait_seconds(uint32_t last_combat_ms, uint32_t now_ms)
{
    // Zero stands for no recorded combat; without this test the elapsed time would be now_ms
    // itself, and a long-running clock would give 1.
    if (last_combat_ms == 0)
        return 10;
    const uint32_t elapsed = now_ms - last_combat_ms;
    if (elapsed < 1000)
        return 10;
    // Whole seconds are cut, not rounded: 2500 ms gives 10 - 2 = 8, and 9999 ms gives 1, which
    // joins up with the constant below.
    if (elapsed < 10000)
        return 10 - static_cast<int>(elapsed / 1000);
    return 1;
}

std::string combat_wait_message(uint32_t last_combat_ms, uint32_t now_ms)
{
    return "You must wait " + std::to_string(combat_wait_seconds(last_combat_ms, now_ms)) +
           " seconds after combat before logging out.";
}

// Reports only the change against the dead flag passed in, so the caller must update that flag
// after each event or the same event comes again on the next call.
DeathChange death_change(bool dead, int32_t hp, int32_t max_hp)
{
    const bool down = hp <= 0 && max_hp > 0;
    if (down && !dead)
        return DeathChange::Died;
    if (!down && dead)
        return DeathChange::Revived;
    return DeathChange::None;
}
