// Chat with the server as a person plays it. A command's answer is the server's message to the
// player: a line in the chat log in the system colour, not in the player's own colour (its own
// speech, drawn as a bubble over it too), whether it changes the player ("@heal") or its
// standing ("@guild"). With the chat line left open, the channel list by it opens and stays
// open: a line said in the guild's channel comes back in the guild's colour, and a whisper to
// Pilgrim, its name typed in the field beside the list, is answered.
#include "e2e_support.h"
#include "play_support.h"

#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using ChatEndToEnd = Flow;

// With the whisper channel chosen: the addressee's field beside the list, and the line after it.
constexpr int WHISPER_TO_X = 195, LINE_X = 400;

// The colours the chat log draws its lines in: the server's message to the player, the
// player's own line, a whisper, guild chat.
bool system_red(const uint8_t* p) { return p[0] > 200 && std::abs(p[1] - 76) < 30 && std::abs(p[2] - 76) < 30; }
bool own_blue(const uint8_t* p) { return std::abs(p[0] - 111) < 30 && p[1] > 170 && p[2] > 220; }
bool whisper_pink(const uint8_t* p) { return p[0] > 220 && std::abs(p[1] - 140) < 30 && std::abs(p[2] - 191) < 30; }
bool guild_green(const uint8_t* p) { return std::abs(p[0] - 153) < 30 && p[1] > 220 && p[2] < 110; }
// A letter of any line: brighter than the panel's dark ground with the world dimmed behind it.
bool letter(const uint8_t* p) { return std::max({p[0], p[1], p[2]}) > 150; }

// The text lines (runs of rows) inside a rectangle that hold pixels of a kind, top to bottom:
// the centre row of each.
std::vector<int> text_rows(const ImageData& image, int x0, int y0, int x1, int y1, bool (*match)(const uint8_t*))
{
    std::vector<int> rows;
    int start = -1;
    for (int y = y0; y <= y1; ++y) {
        int n = 0;
        for (int x = x0; y < y1 && x < x1; ++x)
            n += match(pixel(image, x, y)) ? 1 : 0;
        if (n >= 2 && start < 0)
            start = y;
        if (n < 2 && start >= 0) {
            rows.push_back((start + y) / 2);
            start = -1;
        }
    }
    return rows;
}

// The kind of each line the chat log shows, top to bottom, by the colour most of its letters
// have: "system", "own", "whisper", "guild", or "other".
std::vector<std::string> log_kinds(const ImageData& image)
{
    static const std::pair<const char*, bool (*)(const uint8_t*)> KINDS[] = {
        {"system", system_red},
        {"own", own_blue},
        {"whisper", whisper_pink},
        {"guild", guild_green},
    };
    std::vector<std::string> kinds;
    for (const int row : text_rows(image, CHAT_LOG_X0, CHAT_LOG_Y0, CHAT_LOG_X1, CHAT_LOG_Y1, letter)) {
        std::string kind = "other";
        int most = 4;
        for (const auto& [name, match] : KINDS) {
            int n = 0;
            for (int y = row - 4; y <= row + 4; ++y)
                for (int x = CHAT_LOG_X0; x < CHAT_LOG_X1; ++x)
                    n += match(pixel(image, x, y)) ? 1 : 0;
            if (n > most) {
                most = n;
                kind = name;
            }
        }
        kinds.push_back(kind);
    }
    return kinds;
}

// Waits for frames of the client until the chat log's last lines are of these kinds (the newest
// last); `seen` the kinds it showed last.
bool wait_last_lines(Client& client, const std::vector<std::string>& last, std::vector<std::string>& seen)
{
    return wait_for([&] {
        if (!client.frames(1))
            return false;
        seen = log_kinds(client.last_screenshot());
        return seen.size() >= last.size() && std::equal(last.begin(), last.end(), seen.end() - last.size());
    });
}

std::string joined(const std::vector<std::string>& kinds)
{
    std::string out;
    for (const std::string& k : kinds)
        out += k + " ";
    return out;
}

TEST_F(ChatEndToEnd, ACommandsAnswerIsTheServersMessageNotThePlayersOwnLine)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    install.add_settings("show_map_titles=0\n");
    // The general tab without the broadcast lines: the client notes each screenshot the flow
    // takes there, and they would push every other line out of sight at once.
    std::ofstream(install.folder / "chat_tabs.ini")
        << "tab_count=5\nactive=0\ntab_0_name=General\ntab_0_mask=" << (0xF5FF & ~(1 << 2))
        << "\ntab_1_name=Battle\ntab_1_mask=2560\ntab_2_name=Whisper\ntab_2_mask=48\ntab_3_name=Party\n"
           "tab_3_mask=64\ntab_4_name=Guild\ntab_4_mask=128\n";
    ASSERT_TRUE(start_on_map()) << why; // the hero "Wanderer"
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded"); })) << server.all();
    server.with_server([](LocalServer& s) { s.send_weather(0, 0); }); // a calm sky over the player
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0b68 WEATHER type=0 int=0.00"); })) << install.log();
    ASSERT_TRUE(client.frames(1));

    // A command: its answer is a line in the system colour (the server's message to the player),
    // not one in the player's own colour (its own speech, which rises over it as a bubble).
    ASSERT_TRUE(say(client, "@heal", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return server.has("healed "); })) << server.all();
    std::vector<std::string> seen;
    ASSERT_TRUE(wait_last_lines(client, {"system"}, seen)) << joined(seen) << client.last_screenshot_path();
    // A line said aloud, for contrast: the player's own colour.
    ASSERT_TRUE(say(client, "Fine weather", false)) << client.log();
    ASSERT_TRUE(wait_last_lines(client, {"system", "own"}, seen)) << joined(seen) << client.last_screenshot_path();

    // "@guild": the player joins Pilgrim's guild, and is told so.
    ASSERT_TRUE(say(client, "@guild", false)) << client.log();
    ASSERT_TRUE(wait_for([&] { return server.has("guild joined Wanderer guild=7001"); })) << server.all();
    ASSERT_TRUE(wait_last_lines(client, {"own", "system"}, seen)) << joined(seen) << client.last_screenshot_path();

    // Guild chat: the channel chosen in the list by the line (it stays open while the chat line
    // is), a line said there comes back to the member in the guild's colour.
    ASSERT_TRUE(choose_channel(client, NORMAL, GUILD)) << client.last_screenshot_path();
    ASSERT_TRUE(say(client, "Lamps lit", false)) << client.log();
    ASSERT_TRUE(wait_for([&] { return server.has("0x017E guild chat text=Wanderer : Lamps lit"); })) << server.all();
    ASSERT_TRUE(wait_last_lines(client, {"system", "guild"}, seen)) << joined(seen) << client.last_screenshot_path();

    // A whisper: the channel, then the addressee typed in the field beside it, then the line.
    // Pilgrim answers; the client hears the whisper went out and the answer.
    ASSERT_TRUE(choose_channel(client, GUILD, WHISPER)) << client.last_screenshot_path();
    press(client, WHISPER_TO_X, CHANNEL_COMBO_Y);
    client.type(sample_world::PILGRIM_NAME);
    press(client, LINE_X, CHANNEL_COMBO_Y);
    ASSERT_TRUE(say(client, "Good evening", false)) << client.log();
    ASSERT_TRUE(wait_for([&] { return server.has("0x0096 whisper to=Pilgrim sent text=Good evening"); }))
        << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("first handled 0x0097"); })) << install.log();
    EXPECT_TRUE(install.logged("first handled 0x09DF")) << install.log();
    ASSERT_TRUE(wait_last_lines(client, {"whisper"}, seen)) << joined(seen) << client.last_screenshot_path();
    EXPECT_TRUE(install.logged("first handled 0x02C1")) << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
