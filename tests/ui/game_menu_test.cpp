// The game menu and the patch-notes feed.
#include "ui/esc_menu.h"
#include "ui/whats_new_panel.h"

#include "platform/time.h"
#include "services/http.h"
#include "support/drawn_text.h"
#include "support/gui_harness.h"
#include "support/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using test_support::GuiHarness;
using test_support::HttpResponse;
using test_support::HttpServer;

// ---- game menu -----------------------------------------------------------------------------

TEST(EscMenu, LogoDrop)
{
    EXPECT_FLOAT_EQ(esc_menu_logo_drop(0, 2.0f), 0.0f);
    EXPECT_FLOAT_EQ(esc_menu_logo_drop(5, 2.0f), (175.0f + 10.0f) * 0.5f);
    EXPECT_FLOAT_EQ(esc_menu_logo_drop(5, 0.0f), 0.0f); // no division by a zero aspect
}

TEST(EscMenu, OpenCloseAndEveryResult)
{
    GuiHarness gui;
    EscMenu menu;
    int result = -1;
    auto frame = [&] { gui.frame([&] { result = menu.draw(nullptr, nullptr, 1280, 720); }); };

    // Opening, then the close request (a second Escape): 0 both times.
    menu.open = menu.open_request = true;
    frame();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(menu.open);
    EXPECT_FALSE(menu.open_request);
    menu.open = false;
    menu.close_request = true;
    frame();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(menu.close_request);
    frame();
    EXPECT_FALSE(menu.open);

    // Clicking down the menu's middle meets the five buttons in order.
    std::vector<int> found;
    for (float y = 360.0f - 200.0f; y < 360.0f + 200.0f; y += 3.0f) {
        menu.open = menu.open_request = true;
        gui.mouse_move(0, 0);
        frame();
        gui.mouse_move(640.0f, y);
        frame();
        gui.mouse_down();
        frame();
        gui.mouse_up();
        frame();
        if (result != 0) {
            if (found.empty() || found.back() != result)
                found.push_back(result);
            EXPECT_FALSE(menu.open);
        }
    }
    EXPECT_EQ(found, (std::vector<int>{ESC_RESUME, ESC_SETTINGS, ESC_CHARACTER_SELECT, ESC_LOGOUT, ESC_QUIT}));
}

// ---- patch notes ---------------------------------------------------------------------------

TEST(WhatsNew, Urls)
{
    EXPECT_EQ(WhatsNewPanel::news_url("http://h/api/"), "http://h/api/news.json");
    EXPECT_EQ(WhatsNewPanel::news_url("http://h/api//"), "http://h/api//news.json");
    EXPECT_EQ(WhatsNewPanel::news_url("http://h/api"), "http://h/api/news.json");
    EXPECT_EQ(WhatsNewPanel::news_url(""), "/news.json");
}

TEST(WhatsNew, DocumentReading)
{
    struct Case {
        const char* body;
        int state;
        size_t entries;
    };
    const Case cases[] = {
        {"[]", 2, 0},
        {R"([{"date":"2026-01-02","items":["a","b"]},{"date":"2026-01-01","items":["c"]}])", 2, 2},
        {R"([{"date":"2026-01-02","items":[1,2]}])", 2, 0},       // no string item: skipped
        {R"([{"date":"","items":["a"]},{"items":["b"]}])", 2, 0}, // no date: skipped
        {R"([{"date":"d","items":"x"},{"date":"e"}])", 2, 0},     // items not an array
        {R"([{"date":"d","items":[null,"x",{}]}])", 2, 1},
        {R"([{"date":5,"items":["a"]}])", 3, 0}, // a date that is no text fails all
        {R"([{"date":null,"items":["a"]}])", 3, 0},
        {R"([1])", 3, 0},
        {R"({"date":"d"})", 3, 0},
        {"", 3, 0},
        {"[{\"date\":\"d\",\"items\":[\"a\"]}", 3, 0},
    };
    for (const Case& c : cases) {
        WhatsNewPanel p;
        p.entries.push_back({"old", {"x"}});
        p.parse_body_(c.body);
        EXPECT_EQ(p.state, c.state) << c.body;
        EXPECT_EQ(p.entries.size(), c.entries) << c.body;
        if (c.state == 3) {
            EXPECT_EQ(p.error.rfind("parse error: ", 0), 0u) << p.error;
            EXPECT_EQ(p.retry_seconds, 0.0f);
        }
    }
    WhatsNewPanel p;
    p.parse_body_("{}");
    EXPECT_EQ(p.error, "parse error: root not array");
}

TEST(WhatsNew, NewsTest)
{
    const std::vector<NewsEntry> feed = {{"2026-03-01", {"a"}}, {"2026-02-01", {"b"}}};
    EXPECT_TRUE(whats_new_has_news(2, feed, ""));
    EXPECT_TRUE(whats_new_has_news(2, feed, "2026-02-15"));
    EXPECT_FALSE(whats_new_has_news(2, feed, "2026-03-01"));
    EXPECT_TRUE(whats_new_has_news(2, feed, "2026-03-0")); // the longer text is greater
    EXPECT_FALSE(whats_new_has_news(2, {}, ""));
    EXPECT_FALSE(whats_new_has_news(3, feed, ""));
}

namespace {

class NewsFeed : public ::testing::Test {
  protected:
    void SetUp() override { http::global_init(); }

    // Polls until the panel has left the fetching state (30 s bound).
    void settle(WhatsNewPanel& p)
    {
        const uint64_t start = platform::steady_ms();
        while (p.state == 1 && platform::steady_ms() - start < 30000) {
            p.poll_();
            platform::sleep_ms(2);
        }
    }
};

// Opens the modal by clicking the button that draw_inline puts at (20, 20).
void host(WhatsNewPanel& p, std::string& last_seen)
{
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin("login", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::SetCursorScreenPos(ImVec2(20, 20));
    p.draw_inline(nullptr, nullptr, last_seen);
    ImGui::End();
}

} // namespace

TEST_F(NewsFeed, LoadingShownAndSeen)
{
    int status = 200;
    HttpResponse stall = HttpResponse::text(200, "[]", "application/json");
    stall.stall_after = 0;
    std::atomic<bool> stalling{true};
    HttpServer server([&](const test_support::HttpRequest&) {
        if (stalling)
            return stall;
        return HttpResponse::text(status,
                                  R"([{"date":"2026-05-02","items":["one","two"]},)"
                                  R"({"date":"2026-04-01","items":["old"]}])",
                                  "application/json");
    });

    WhatsNewPanel loading;
    loading.begin_fetch(server.base_url() + "/");
    EXPECT_EQ(loading.state, 1);
    ASSERT_TRUE(server.wait_for_requests(1, 30000));
    EXPECT_EQ(server.requests()[0].path, "/news.json");
    loading.poll_();
    EXPECT_EQ(loading.state, 1);            // still loading while the server holds the answer
    loading.begin_fetch(server.base_url()); // a running fetch is not doubled
    stalling = false;

    WhatsNewPanel p;
    p.begin_fetch(server.base_url());
    settle(p);
    ASSERT_EQ(p.state, 2);
    ASSERT_EQ(p.entries.size(), 2u);
    p.begin_fetch(server.base_url()); // loaded is final
    EXPECT_EQ(p.state, 2);

    GuiHarness gui;
    std::string last_seen = "2026-04-01";
    for (int i = 0; i < 2; ++i) // an auto-sized window shows from its second frame
        gui.frame([&] { host(p, last_seen); });
    EXPECT_EQ(last_seen, "2026-04-01"); // the button alone marks nothing
    gui.mouse_move(30, 28);
    gui.mouse_down();
    gui.frame([&] { host(p, last_seen); });
    gui.mouse_up();
    for (int i = 0; i < 3; ++i)
        gui.frame([&] { host(p, last_seen); });
    EXPECT_EQ(last_seen, "2026-05-02"); // opening the notes marked them seen
    server.stop();
}

TEST_F(NewsFeed, FailureWaitsForTheRetryClock)
{
    HttpServer server([&](const test_support::HttpRequest&) { return HttpResponse::text(503, "busy"); });
    WhatsNewPanel p;
    p.begin_fetch(server.base_url());
    settle(p);
    ASSERT_EQ(p.state, 3);
    EXPECT_EQ(p.error, "HTTP 503");
    EXPECT_GT(p.retry_seconds, 29.9f);
    p.begin_fetch(server.base_url()); // too early
    EXPECT_EQ(p.state, 3);
    EXPECT_EQ(server.request_count(), 1u);
    int polls = 1; // settle's last poll counted once already
    while (p.retry_seconds > 0.0f && polls < 5000) {
        p.poll_();
        ++polls;
    }
    EXPECT_NEAR(polls, 1800, 2); // thirty seconds of frames at 60 per second
    p.begin_fetch(server.base_url());
    EXPECT_EQ(p.state, 1);
    settle(p);
    EXPECT_EQ(server.request_count(), 2u);

    // Nothing listening: the transfer's own error is kept.
    const std::string dead = server.base_url();
    server.stop();
    WhatsNewPanel q;
    q.begin_fetch(dead);
    settle(q);
    EXPECT_EQ(q.state, 3);
    EXPECT_FALSE(q.error.empty());
    EXPECT_EQ(q.error.rfind("HTTP ", 0), std::string::npos) << q.error;
}

// A feed whose first answer is no document: "Retry" in the notes fetches again from the
// address the first fetch used (the one the settings gave), and shows what comes.
TEST_F(NewsFeed, RetryFetchesFromTheAddressOfTheFirstFetch)
{
    std::atomic<int> answers{0};
    HttpServer server([&](const test_support::HttpRequest&) {
        if (answers++ == 0)
            return HttpResponse::text(200, "not a document", "application/json");
        return HttpResponse::text(200, R"([{"date":"2026-05-02","items":["one"]}])", "application/json");
    });
    WhatsNewPanel p;
    p.begin_fetch(server.base_url() + "/feed/");
    settle(p);
    ASSERT_EQ(p.state, 3);
    EXPECT_EQ(p.retry_seconds, 0.0f) << "a bad document is retried at once";

    GuiHarness gui;
    std::string last_seen;
    auto frame = [&] { gui.frame([&] { host(p, last_seen); }); };
    for (int i = 0; i < 2; ++i)
        frame();
    gui.click(ImVec2(30, 28), [&] { host(p, last_seen); }); // "What's New"
    frame();
    ImVec2 min, max;
    ASSERT_TRUE(test_support::find_drawn(test_support::drawn_texts(), "Retry", &min, &max));
    gui.click(ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), [&] { host(p, last_seen); });
    settle(p);
    EXPECT_EQ(p.state, 2);
    ASSERT_EQ(server.request_count(), 2u);
    EXPECT_EQ(server.requests()[1].path, "/feed/news.json");
    server.stop();
}
