// The chat line's handling of what a player types and of the server's command listing: any
// text gives one decision, a stat plan stays within 0..250 and within the status points, and
// the suggestion rules never read outside the texts.
#include "app/hud/chat_panel.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    ChatSendContext c;
    c.channel = data[0] % 6;
    c.in_party = data[1] & 1;
    c.guild_id = data[1] & 2;
    c.own_walking = data[1] & 4;
    for (int i = 0; i < 6; ++i)
        c.stats[i] = static_cast<uint16_t>(data[2 + i] + (data[1] & 0x80 ? 100 : 0));
    c.status_points = static_cast<uint32_t>(data[0]) * 97;
    const std::string text(reinterpret_cast<const char*>(data + 8), size - 8);
    const std::string line = text.substr(0, text.find('\n'));

    const ChatSend s = chat_send_decision(line, c);
    if (s.kind == ChatSendKind::StatPlan) {
        // Exactly one stat goes up, and never past 250; the others are sent as they are.
        int changed = 0;
        for (int i = 0; i < 6; ++i) {
            const int32_t v = s.plan[static_cast<size_t>(i)];
            if (v < c.stats[i] || (v != c.stats[i] && v > 250))
                __builtin_trap();
            changed += v != c.stats[i];
        }
        if (changed != 1)
            __builtin_trap();
    }
    const StatAllocation a = allocate_stat(line, c.stats, c.status_points);
    if (a.plan_sent && (a.cost < 0 || static_cast<uint32_t>(a.cost) > c.status_points))
        __builtin_trap();

    // The rest of the input as a server command listing, one command a line.
    std::vector<std::string> server;
    size_t pos = 0;
    while (pos < text.size() && server.size() < 64) {
        const size_t end = text.find('\n', pos);
        server.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    const std::vector<std::string> cands = suggestion_candidates(&server);
    const std::vector<int> matches = matching_suggestions(cands, line);
    for (int m : matches) {
        if (m < 0 || static_cast<size_t>(m) >= cands.size())
            __builtin_trap();
        (void)enter_completes(line, cands[static_cast<size_t>(m)]);
    }
    std::vector<std::string> history;
    push_chat_history(history, line);
    return 0;
}
