// The local server's web API stand-in as a player meets it, with the interface fonts the
// build ships. On the map, a right-click on the knife in the inventory opens its detail: the
// stand-in serves the knife and its card, and the detail shows the knife's script lines with
// the comparison signs drawn as themselves ("Refine ≥ 7", "STR ≤ 50", "LUK ≠ 0"), not as the
// font's fallback glyph (three different glyphs, "≥" the mirror of "≤"). The launcher's "DB"
// button opens the database window, whose item list shows the knife; a click on its row asks
// the stand-in for the knife and shows its detail and script lines. Back at the login screen
// through Logout, the lit "What's New!" button opens the patch notes the stand-in served at
// start-up, which marks them seen in settings.ini.
#include "e2e_support.h"
#include "play_support.h"

#include "local_server/web_api.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace e2e;

class WebApiEndToEnd : public Flow {
  protected:
    void SetUp() override
    {
        Flow::SetUp();
        if (IsSkipped())
            return;
        std::string error;
        ASSERT_TRUE(web.start(0, &error)) << error;
        install.add_settings("api_base_url=" + web.base_url() + "\n");
        install.add_fonts();
        setenv("no_proxy", "127.0.0.1", 1); // straight to the loopback stand-in
    }

    // Requests the stand-in answered with `line` ("web GET <target> <status>").
    size_t served(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count(reported.begin(), reported.end(), line));
    }
    std::string all_served()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::string out;
        for (const std::string& l : reported)
            out += l + "\n";
        return out;
    }

    std::mutex mutex;
    std::vector<std::string> reported;
    WebApi web{[this](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        reported.push_back(line);
    }};
};

// ---- reading the screen ------------------------------------------------------------------------

// A script line's good tone, (0.35, 1, 0.35), blended into the dark window.
bool good_tone(const uint8_t* p) { return p[1] > 110 && p[1] > p[0] + 50 && p[1] > p[2] + 50; }

// The rows of green text lines inside [x0, x1) x [y0, y1), top to bottom: runs of rows
// holding green pixels.
std::vector<std::pair<int, int>> green_lines(const ImageData& img, int x0, int y0, int x1, int y1)
{
    x0 = std::max(0, x0);
    x1 = std::min(x1, img.width);
    y0 = std::max(0, y0);
    y1 = std::min(y1, img.height);
    auto row_green = [&](int y) {
        for (int x = x0; x < x1; ++x)
            if (good_tone(pixel(img, x, y)))
                return true;
        return false;
    };
    std::vector<std::pair<int, int>> lines;
    int start = -1;
    for (int y = y0; y <= y1; ++y) {
        const bool green = y < y1 && row_green(y);
        if (green && start < 0)
            start = y;
        if (!green && start >= 0) {
            if (y - start >= 5)
                lines.push_back({start, y - 1});
            start = -1;
        }
    }
    return lines;
}

// The inside of the window that holds an icon, where its text goes: from the icon's left
// edge right along the row just above it, and down the column just left of it, as far as
// the window's dark background goes, less the window's padding (where its border lies and
// the world around it shows through in rain).
Box window_around(const ImageData& img, const Box& icon)
{
    auto dark = [](const uint8_t* p) { return p[0] < 60 && p[1] < 60 && p[2] < 80; };
    Box inside{icon.x0, icon.y0, icon.x1, icon.y1};
    while (inside.x1 + 1 < img.width && dark(pixel(img, inside.x1 + 1, icon.y0 - 3)))
        ++inside.x1;
    while (inside.y1 + 1 < img.height && dark(pixel(img, icon.x0 - 3, inside.y1 + 1)))
        ++inside.y1;
    inside.x1 -= 6;
    inside.y1 -= 6;
    return inside;
}

// One glyph's (or word's) mask: its box's green pixels, row by row.
struct Mask {
    int w = 0, h = 0;
    std::vector<uint8_t> on;
    bool at(int x, int y) const { return on[static_cast<size_t>(y) * w + x] != 0; }
};

// The words of one green line: column runs split by gaps of at least 4 blank columns.
std::vector<Mask> line_words(const ImageData& img, int x0, int x1, std::pair<int, int> rows)
{
    auto column_on = [&](int x) {
        for (int y = rows.first; y <= rows.second; ++y)
            if (good_tone(pixel(img, x, y)))
                return true;
        return false;
    };
    std::vector<std::pair<int, int>> spans;
    int start = -1, last = -1;
    for (int x = std::max(0, x0); x < std::min(x1, img.width); ++x) {
        if (!column_on(x))
            continue;
        if (start >= 0 && x - last > 4) {
            spans.push_back({start, last});
            start = -1;
        }
        if (start < 0)
            start = x;
        last = x;
    }
    if (start >= 0)
        spans.push_back({start, last});
    std::vector<Mask> words;
    for (const auto& [a, b] : spans) {
        int top = rows.second, bottom = rows.first;
        for (int y = rows.first; y <= rows.second; ++y)
            for (int x = a; x <= b; ++x)
                if (good_tone(pixel(img, x, y))) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        Mask m;
        m.w = b - a + 1;
        m.h = bottom - top + 1;
        for (int y = top; y <= bottom; ++y)
            for (int x = a; x <= b; ++x)
                m.on.push_back(good_tone(pixel(img, x, y)) ? 1 : 0);
        words.push_back(m);
    }
    return words;
}

// How unlike two masks are: the share of their pixels that only one of them holds (1 when
// their sizes differ by more than a pixel), one of them mirrored left to right if asked.
double unlike(const Mask& a, const Mask& b, bool mirror_b)
{
    if (std::abs(a.w - b.w) > 1 || std::abs(a.h - b.h) > 1)
        return 1.0;
    const int w = std::min(a.w, b.w), h = std::min(a.h, b.h);
    int either = 0, one = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool p = a.at(x, y), q = b.at(mirror_b ? b.w - 1 - x : x, y);
            either += p || q ? 1 : 0;
            one += p != q ? 1 : 0;
        }
    return either == 0 ? 1.0 : static_cast<double>(one) / either;
}

// The launcher's button labels, left to right: runs of light text columns along its row at
// the top of the screen, split where the buttons' gaps are, inside the launcher's dark
// window around the middle of the screen.
std::vector<Box> launcher_labels(const ImageData& img)
{
    auto dark = [](const uint8_t* p) { return p[0] < 80 && p[1] < 80 && p[2] < 100; };
    // Light grey, as the labels' anti-aliased strokes are too; nothing behind the window is.
    auto light = [](const uint8_t* p) { return p[0] > 110 && p[1] > 110 && p[2] > 110; };
    const int mid = img.width / 2, above_buttons = 10;
    int left = mid, right = mid;
    while (left > 0 && dark(pixel(img, left - 1, above_buttons)))
        --left;
    while (right < img.width - 1 && dark(pixel(img, right + 1, above_buttons)))
        ++right;
    std::vector<Box> labels;
    int start = -1, last = -1;
    for (int x = left; x <= right; ++x) {
        bool on = false;
        for (int y = 12; y < 36 && !on; ++y)
            on = light(pixel(img, x, y));
        if (!on)
            continue;
        if (start >= 0 && x - last > 6) {
            labels.push_back(Box{start, 12, last, 36});
            start = -1;
        }
        if (start < 0)
            start = x;
        last = x;
    }
    if (start >= 0)
        labels.push_back(Box{start, 12, last, 36});
    return labels;
}

// The gold text of the lit "What's New!" button: the lowest cluster of gold pixels in the
// right part of the login window.
bool whats_new_button(const ImageData& img, int* x, int* y)
{
    auto gold = [](const uint8_t* p) { return p[0] > 200 && p[1] > 130 && p[1] < 210 && p[2] < 120; };
    int lowest = -1;
    for (int yy = img.height / 2; yy < img.height; ++yy)
        for (int xx = 680; xx < 840; ++xx)
            if (gold(pixel(img, xx, yy)))
                lowest = yy;
    if (lowest < 0)
        return false;
    long sx = 0, sy = 0, n = 0;
    for (int yy = lowest - 16; yy <= lowest; ++yy)
        for (int xx = 680; xx < 840; ++xx)
            if (gold(pixel(img, xx, yy))) {
                sx += xx;
                sy += yy;
                ++n;
            }
    if (n < 20)
        return false;
    *x = static_cast<int>(sx / n);
    *y = static_cast<int>(sy / n);
    return true;
}

// The button whose label is centred on (x, y) shows in the theme's hovered blue: the pointer
// is on it.
bool button_hovered(const ImageData& img, int x, int y)
{
    int n = 0;
    for (int yy = std::max(0, y - 8); yy < std::min(img.height, y + 9); ++yy)
        for (int xx = std::max(0, x - 40); xx < std::min(img.width, x + 41); ++xx) {
            const uint8_t* p = pixel(img, xx, yy);
            n += std::abs(p[0] - 56) < 16 && std::abs(p[1] - 89) < 16 && std::abs(p[2] - 166) < 20 ? 1 : 0;
        }
    return n >= 40;
}

const std::string KNIFE = "web GET /database/items.php?id=" + std::to_string(sample_world::KNIFE_ID) + " 200";
const std::string CARD = "web GET /database/items.php?id=" + std::to_string(sample_world::KNIFE_CARD) + " 200";

TEST_F(WebApiEndToEnd, ItemDetailDatabaseWindowAndPatchNotes)
{
    ASSERT_TRUE(start_on_map()) << why;
    // At start-up the client asked for the patch notes and the database's first pages.
    EXPECT_EQ(served("web GET /news.json 200"), 1u) << all_served();
    EXPECT_TRUE(install.logged("[whats-new] loaded 2 entries\n")) << install.log();
    EXPECT_EQ(served("web GET /database/items.php?limit=50&sort=id&dir=asc 200"), 1u) << all_served();

    // ---- the knife's detail, from the inventory
    client.key("alt+e");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] inventory opened"); })) << install.log();
    std::vector<Box> icons;
    ASSERT_TRUE(knife_settled(client, 1, icons)) << client.last_screenshot_path();
    const Box bag = icons[0];
    client.move(bag.cx(), bag.cy());
    client.wait_frames(1);
    client.click(bag.cx(), bag.cy(), 3);
    ASSERT_TRUE(wait_for([&] { return served(KNIFE) == 1 && served(CARD) == 1; })) << all_served() << install.log();
    // The detail window: the knife's icon at 32 px (the bag's is 24), and under it the script
    // lines in the good tone, "ATK +5" and the three conditions, the same in two frames.
    Box area;
    std::vector<std::pair<int, int>> lines, previous;
    ASSERT_TRUE(wait_for([&] {
        client.frames(1);
        const ImageData img = client.last_screenshot();
        previous = lines;
        lines.clear();
        for (const Box& b : knife_icons(img))
            if (b.x1 - b.x0 >= 28) {
                area = window_around(img, b);
                lines = green_lines(img, area.x0, b.y1 + 1, area.x1 + 1, area.y1 + 1);
            }
        return lines.size() == 4 && lines == previous;
    })) << lines.size()
        << " green lines on " << client.last_screenshot_path();

    // The sign is each condition's second word.
    const ImageData shot = client.last_screenshot();
    std::vector<Mask> signs;
    for (size_t i = 1; i < 4; ++i) {
        const std::vector<Mask> words = line_words(shot, area.x0, area.x1 + 1, lines[i]);
        ASSERT_GE(words.size(), 3u) << "line " << i << " of " << client.last_screenshot_path();
        signs.push_back(words[1]);
    }
    const Mask &at_least = signs[0], &at_most = signs[1], &not_equal = signs[2];
    // Three different glyphs, where the fallback would draw one three times ...
    EXPECT_GT(unlike(at_least, at_most, false), 0.3) << client.last_screenshot_path();
    EXPECT_GT(unlike(at_least, not_equal, false), 0.3) << client.last_screenshot_path();
    EXPECT_GT(unlike(at_most, not_equal, false), 0.3) << client.last_screenshot_path();
    // ... and "≥" is "≤" mirrored.
    EXPECT_LT(unlike(at_least, at_most, true), 0.3) << client.last_screenshot_path();
    client.key("alt+e"); // the inventory closes

    // ---- the database window, from the launcher's fifth button ("DB")
    std::vector<Box> labels;
    ASSERT_TRUE(wait_for([&] {
        client.frames(1);
        labels = launcher_labels(client.last_screenshot());
        return labels.size() == 16;
    })) << labels.size()
        << " launcher labels on " << client.last_screenshot_path();
    const Box db = labels[4];
    client.move(db.cx(), 24);
    client.wait_frames(1);
    client.click(db.cx(), 24);
    // The item list: a whole knife icon of the list's 22 px in the window's left half, below
    // its tabs (the detail window's icon, partly covered, is no square).
    Box row;
    ASSERT_TRUE(wait_for([&] {
        client.frames(1);
        for (const Box& b : knife_icons(client.last_screenshot()))
            if (b.y0 > 100 && b.x1 - b.x0 >= 15 && b.x1 - b.x0 <= 25 && std::abs((b.x1 - b.x0) - (b.y1 - b.y0)) <= 2 &&
                b.x1 < 640) {
                row = b;
                return true;
            }
        return false;
    })) << client.last_screenshot_path();
    client.move(row.cx(), row.cy());
    client.wait_frames(1);
    client.click(row.cx(), row.cy());
    ASSERT_TRUE(wait_for([&] { return served(KNIFE) == 2; })) << all_served();
    // The detail pane, right of the list: the knife at 32 px and its script lines.
    ASSERT_TRUE(wait_for([&] {
        client.frames(1);
        for (const Box& b : knife_icons(client.last_screenshot()))
            if (b.x0 > row.x1 + 100 && b.x1 - b.x0 >= 28) {
                const ImageData img = client.last_screenshot();
                area = window_around(img, b);
                lines = green_lines(img, area.x0, b.y1 + 1, area.x1 + 1, area.y1 + 1);
                return lines.size() >= 4;
            }
        return false;
    })) << client.last_screenshot_path();
    client.move(db.cx(), 24);
    client.wait_frames(1);
    client.click(db.cx(), 24); // the window closes

    // ---- Logout, then the patch notes on the login screen
    ASSERT_TRUE(open_game_menu(client, install, &why)) << why;
    ASSERT_TRUE(click_game_menu(client, 3, &why)) << why;
    int bx = 0, by = 0;
    ASSERT_TRUE(wait_for([&] {
        client.frames(1);
        return whats_new_button(client.last_screenshot(), &bx, &by);
    })) << "no lit \"What's New!\" button on "
        << client.last_screenshot_path();
    // Opening the notes marks the newest seen, and the login screen saves it. The button is
    // clicked once the client shows it under the pointer (in its hovered colour): the pointer
    // follows it while the screen settles in after the logout.
    const auto seen = [&] {
        return test_support::read_file(install.folder / "settings.ini").find("last_seen_news_date=2025-06-02\n") !=
               std::string::npos;
    };
    client.move(bx, by);
    ASSERT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        const ImageData login = client.last_screenshot();
        int x = 0, y = 0;
        if (!whats_new_button(login, &x, &y))
            return false;
        if (std::abs(x - bx) > 2 || std::abs(y - by) > 2) {
            bx = x, by = y;
            client.move(bx, by);
            return false;
        }
        return button_hovered(login, bx, by);
    })) << "the \"What's New!\" button never showed under the pointer: "
        << client.last_screenshot_path();
    EXPECT_FALSE(seen()) << "the date was saved before the click";
    client.click(bx, by);
    ASSERT_TRUE(wait_for(seen)) << test_support::read_file(install.folder / "settings.ini");
    // The modal shows the entries' dates in their own colour.
    ASSERT_TRUE(client.frames(2));
    const ImageData notes = client.last_screenshot();
    int dated = 0;
    for (int y = 100; y < 620; ++y)
        for (int x = 440; x < 840; ++x) {
            const uint8_t* p = pixel(notes, x, y);
            dated += std::abs(p[0] - 242) < 20 && std::abs(p[1] - 217) < 20 && std::abs(p[2] - 115) < 30 ? 1 : 0;
        }
    EXPECT_GT(dated, 40) << client.last_screenshot_path();
    EXPECT_EQ(served("web GET /news.json 200"), 1u) << "the notes are fetched once a run";
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
