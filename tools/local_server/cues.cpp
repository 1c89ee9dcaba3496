// HUD cues a player asks for in the chat line: a progress bar (its completion comes back from
// the client), digits on the screen, the camera's placement, and a status icon of a buff and of
// a debuff on the player's own character.

#include "connection.h"

#include "fixtures/map_packets.h"

#include <cmath>
#include <cstdlib>

using local_server::whole_number;

namespace {

constexpr uint32_t PROGRESS_COLOR = 0xFFD08020; // the bar's colour as the packet carries it
constexpr uint32_t MAX_PROGRESS_SECONDS = 600;
constexpr int32_t MAX_DIGITS = 999999999;
// The status icons: a blessing (a buff) for a minute and a poison (a debuff) for half of one.
constexpr uint16_t BUFF_STATUS = LocalServer::BLESSING_STATUS, DEBUFF_STATUS = 78;
constexpr uint32_t BUFF_MS = 60000, DEBUFF_MS = 30000;
constexpr uint16_t HEALTH_POISONED = 1; // the health state the poison brings
// The longest a status lasts: all its packet's 32-bit milliseconds hold, 596 hours (the client
// shows such a timer in hours and days).
constexpr long MAX_STATUS_SECONDS = 2147483;

// A finite decimal number within [low, high]; false when the word is none.
bool real(const std::string& word, float low, float high, float& out)
{
    char* end = nullptr;
    const float n = std::strtof(word.c_str(), &end);
    if (word.empty() || end != word.c_str() + word.size() || !std::isfinite(n) || n < low || n > high)
        return false;
    out = n;
    return true;
}

} // namespace

// 0x02F1: the player's progress bar has run out.
void LocalServer::progress_done_(Connection& c, const uint8_t*, size_t)
{
    if (!c.progress_running) {
        refused_(c, "0x02F1 progress refused: none running");
        return;
    }
    c.progress_running = false;
    report_(c.progress_broken ? "0x02F1 progress broken off, acknowledged" : "0x02F1 progress done");
    c.progress_broken = false;
}

// "@progress <seconds>": a progress bar that runs that long.
void LocalServer::cmd_progress_(Connection& c, const std::vector<std::string>& args)
{
    long seconds = 0;
    if (args.empty() || !whole_number(args[0], 1, MAX_PROGRESS_SECONDS, seconds)) {
        tell_(c, "Usage: @progress <seconds 1-" + std::to_string(MAX_PROGRESS_SECONDS) + ">");
        return;
    }
    c.progress_running = true;
    c.progress_broken = false;
    send_(c, fixtures::progress_02f0(PROGRESS_COLOR, static_cast<uint32_t>(seconds)).bytes());
    report_("progress sent " + std::to_string(seconds) + "s");
}

// "@digits <value>": the value in large digits on the screen.
void LocalServer::cmd_digits_(Connection& c, const std::vector<std::string>& args)
{
    long value = 0;
    if (args.empty() || !whole_number(args[0], -MAX_DIGITS, MAX_DIGITS, value)) {
        tell_(c, "Usage: @digits <value>, a whole number of at most nine digits");
        return;
    }
    send_(c, fixtures::show_digit_01b1(0, static_cast<int32_t>(value)).bytes());
    report_("digits sent " + std::to_string(value));
}

// "@camera <distance> <rotation> <latitude>" places the camera; "@camera off" gives it back.
void LocalServer::cmd_camera_(Connection& c, const std::vector<std::string>& args)
{
    if (args.size() == 1 && args[0] == "off") {
        send_(c, fixtures::camera_0a78(0, 0, 0, 0).bytes());
        report_("camera off");
        return;
    }
    float distance = 0, rotation = 0, latitude = 0;
    if (args.size() != 3 || !real(args[0], 1, 2000, distance) || !real(args[1], -360, 360, rotation) ||
        !real(args[2], -90, 90, latitude)) {
        tell_(c, "Usage: @camera <distance 1-2000> <rotation -360-360> <latitude -90-90>, or @camera off");
        return;
    }
    send_(c, fixtures::camera_0a78(1, distance, rotation, latitude).bytes());
    report_("camera sent " + args[0] + " " + args[1] + " " + args[2]);
}

// "@buff [seconds]" and "@debuff [seconds]": a status on the player for that long (a minute and
// half a minute when not given).
namespace {

bool status_seconds(const std::vector<std::string>& args, uint32_t fallback_ms, uint32_t& ms)
{
    long seconds = 0;
    if (args.empty()) {
        ms = fallback_ms;
        return true;
    }
    if (!whole_number(args[0], 1, MAX_STATUS_SECONDS, seconds))
        return false;
    ms = static_cast<uint32_t>(seconds) * 1000;
    return true;
}

} // namespace

void LocalServer::cmd_buff_(Connection& c, const std::vector<std::string>& args)
{
    uint32_t ms = 0;
    if (!status_seconds(args, BUFF_MS, ms)) {
        tell_(c, "Usage: @buff [seconds 1-" + std::to_string(MAX_STATUS_SECONDS) + "]");
        return;
    }
    give_status_(c, BUFF_STATUS, ms);
}

void LocalServer::cmd_debuff_(Connection& c, const std::vector<std::string>& args)
{
    uint32_t ms = 0;
    if (!status_seconds(args, DEBUFF_MS, ms)) {
        tell_(c, "Usage: @debuff [seconds 1-" + std::to_string(MAX_STATUS_SECONDS) + "]");
        return;
    }
    give_status_(c, DEBUFF_STATUS, ms, HEALTH_POISONED);
}
