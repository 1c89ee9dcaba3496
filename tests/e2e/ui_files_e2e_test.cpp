// The interface's files in the real client: a settings file whose floats are zero or no
// numbers at all still takes the player onto the map (a chat text scale of 0 once stopped
// the client there), its crash webhook is the one the log says is in force (without its
// address), and a chat tab added with "+" is in "chat_tabs.ini" at once, with the many
// channels another tab hides, while the client runs.
#include "e2e_support.h"
#include "ui/chat_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

using namespace e2e;
using UiFilesEndToEnd = Flow;

// The chat strip's "+" beside a single tab named "A", in the 1280 x 720 window.
constexpr int PLUS_X = 50;
constexpr int PLUS_Y = 491;

TEST_F(UiFilesEndToEnd, HostileSettingsReachTheMapAndAnAddedChatTabIsSavedAtOnce)
{
    install.add_settings("chat_font_scale=0\nreverb_strength=inf\nbloom_intensity=-1e38\ngamma=nan\n"
                         "camera_speed=1e30\ncrash_webhook_url=https://127.0.0.1:9/api/webhooks/1/e2e-secret-token\n");
    // One tab hiding 25 channels on one line of about 350 characters, as earlier versions
    // wrote it.
    std::set<std::string> hidden;
    std::string hidden_line;
    for (int i = 0; i < 25; ++i) {
        const std::string name = "#channel_" + std::to_string(100 + i) + "x";
        hidden.insert(name);
        hidden_line += (i ? "," : "") + name;
    }
    const std::filesystem::path tabs = install.dir / "chat_tabs.ini";
    std::ofstream(tabs) << "tab_count=1\nactive=0\ntab_0_name=A\ntab_0_mask=65535\ntab_0_detached=0\ntab_0_hidden="
                        << hidden_line << "\n";

    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    const std::string log = install.log();
    const size_t installed = log.find("[crash] handler installed (webhook=");
    ASSERT_NE(installed, std::string::npos) << log;
    EXPECT_NE(log.find("[crash] webhook set by the settings (webhook=enabled)\n", installed), std::string::npos) << log;
    EXPECT_EQ(log.find("e2e-secret-token"), std::string::npos) << "the webhook's address was logged";

    client.click(PLUS_X, PLUS_Y);
    ASSERT_TRUE(wait_for([&] {
        ChatWindow saved;
        saved.load_tabs(tabs.string().c_str());
        return saved.tabs.size() == 2;
    })) << client.last_screenshot_path();
    ChatWindow saved;
    saved.load_tabs(tabs.string().c_str());
    EXPECT_EQ(saved.tabs[0].name, "A");
    EXPECT_EQ(saved.tabs[0].hidden_channels, hidden);
    EXPECT_EQ(saved.tabs[1].name, "Tab 2");
    EXPECT_EQ(saved.active_tab, 1);
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
