#pragma once

// The requests in the bytes a client sent to the fake map server, one readable line each, for
// the tests that drive the game loop's input: "chat <text>" (public chat, the text after the
// speaker), "walk", "friend <name>", "room <title>", "npc text <text>", "npc number <n>",
// "skill <id>" (on an entity or self), "ground skill <id>", "use <index>", "equip <index>",
// "unequip <index>", "sit", "stand", "emote <id>". An id not listed here ends the list with its
// number (its length is unknown).

#include "app/game.h"
#include "support/fake_game_server.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace app_test {

inline std::vector<std::string> client_requests(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> out;
    const auto u16 = [&](size_t at) { return static_cast<size_t>(bytes[at] | bytes[at + 1] << 8); };
    const auto text = [&](size_t from, size_t end) {
        std::string s(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      bytes.begin() + static_cast<std::ptrdiff_t>(end));
        return s.substr(0, s.find('\0'));
    };
    // Fixed sizes; 0 for the requests that carry their length at +2.
    const auto size_of = [](size_t id) -> size_t {
        switch (id) {
        case 0x0363:
            return 5;
        case 0x07EC:
            return 26;
        case 0x0143:
        case 0x083C:
        case 0x0438:
            return 10;
        case 0x0439:
        case 0x0998:
            return 8;
        case 0x00AB:
            return 4;
        case 0x0369:
            return 7;
        case 0x00BF:
            return 3;
        case 0x0886: // the keep-alive tick of the network client's poll
            return 6;
        default:
            return 0;
        }
    };
    for (size_t at = 0; at + 4 <= bytes.size();) {
        const size_t id = u16(at);
        const bool variable = id == 0x00F3 || id == 0x00D5 || id == 0x01D5;
        const size_t size = variable ? u16(at + 2) : size_of(id);
        if (size == 0) {
            char unknown[16];
            std::snprintf(unknown, sizeof unknown, "0x%04zX", id);
            out.emplace_back(unknown);
            return out;
        }
        if (size < 4 || at + size > bytes.size())
            return out;
        switch (id) {
        case 0x0886:
            break;
        case 0x00F3: {
            const std::string said = text(at + 4, at + size);
            const size_t speaker = said.find(" : ");
            out.push_back("chat " + (speaker == std::string::npos ? said : said.substr(speaker + 3)));
            break;
        }
        case 0x0363:
            out.emplace_back("walk");
            break;
        case 0x07EC:
            out.push_back("friend " + text(at + 2, at + size));
            break;
        case 0x00D5:
            out.push_back("room " + text(at + 15, at + size));
            break;
        case 0x01D5:
            out.push_back("npc text " + text(at + 8, at + size));
            break;
        case 0x0143:
            out.push_back("npc number " +
                          std::to_string(static_cast<int32_t>(bytes[at + 6] | bytes[at + 7] << 8 | bytes[at + 8] << 16 |
                                                              static_cast<uint32_t>(bytes[at + 9]) << 24)));
            break;
        case 0x083C:
            out.push_back("skill " + std::to_string(u16(at + 4)));
            break;
        case 0x0438:
            out.push_back("ground skill " + std::to_string(u16(at + 4)));
            break;
        case 0x0439:
            out.push_back("use " + std::to_string(u16(at + 2)));
            break;
        case 0x0998:
            out.push_back("equip " + std::to_string(u16(at + 2)));
            break;
        case 0x00AB:
            out.push_back("unequip " + std::to_string(u16(at + 2)));
            break;
        case 0x0369:
            out.push_back(bytes[at + 6] == 2   ? "sit"
                          : bytes[at + 6] == 3 ? "stand"
                                               : "action " + std::to_string(bytes[at + 6]));
            break;
        default: // 0x00BF
            out.push_back("emote " + std::to_string(bytes[at + 2]));
            break;
        }
        at += size;
    }
    return out;
}

// The requests of the game's network client on connection 0 of the fake server, from a mark on.
class RequestsSeen {
  public:
    RequestsSeen(Game& g, test_support::FakeGameServer& server) : g_(g), server_(server) {}
    // The requests since the last mark. A last line is said after them: they are what came
    // before it, once it has come (the connection keeps their order).
    std::vector<std::string> since_mark()
    {
        g_.net->send_chat("(end)");
        std::vector<std::string> all;
        const auto first = [&] { return all.begin() + static_cast<std::ptrdiff_t>(std::min(from_, all.size())); };
        test_support::pump_until([] {},
                                 [&] {
                                     all = client_requests(server_.received(0));
                                     return std::find(first(), all.end(), "chat (end)") != all.end();
                                 });
        std::vector<std::string> out(first(), std::find(first(), all.end(), "chat (end)"));
        from_ = all.size();
        return out;
    }
    void mark() { since_mark(); }

  private:
    Game& g_;
    test_support::FakeGameServer& server_;
    size_t from_ = 0; // requests before the last mark
};

} // namespace app_test
