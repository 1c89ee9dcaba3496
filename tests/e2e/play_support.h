#pragma once

// What the flows of a session (death, logout, character select, aiming, a warp mid-chase)
// share: the server's lines after a point, the game menu's buttons on a screenshot, a walk on
// the ground beside the character, a ground skill to aim, the player's body on screen, and
// pictures taken once the camera has come to rest.

#include "e2e_support.h"
#include "sample_view.h"
#include "sample_world.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace e2e {

// Lines of the server that start with `start`, from line `from` on.
inline size_t lines_after(const ServerThread& server, const std::string& start, long from = 0)
{
    const std::vector<std::string> lines = server.lines();
    size_t n = 0;
    for (size_t i = static_cast<size_t>(std::max(from, 0L)); i < lines.size(); ++i)
        n += lines[i].rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

// Index of the last line starting with `start`; -1 when none.
inline long last_index_of(const ServerThread& server, const std::string& start)
{
    const std::vector<std::string> lines = server.lines();
    for (size_t i = lines.size(); i-- > 0;)
        if (lines[i].rfind(start, 0) == 0)
            return static_cast<long>(i);
    return -1;
}

inline const uint8_t* pixel(const ImageData& image, int x, int y)
{
    return &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
}

// The vertical centres of the game menu's buttons, top to bottom (Resume, Settings,
// Character Select, Logout, Quit to Desktop): the blue and red bands down the column just
// inside their left edge, where no label lies (the orange title bar is no button).
inline std::vector<int> menu_button_rows(const ImageData& image)
{
    std::vector<int> rows;
    const int x = image.width / 2 - 120;
    int start = -1;
    for (int y = image.height / 5; y < image.height * 4 / 5; ++y) {
        const uint8_t* p = pixel(image, x, y);
        const bool button = (p[2] > p[0] + 40 && p[2] > 100) || (p[0] > p[1] + 80 && p[0] > p[2] + 80); // blue or red
        if (button && start < 0)
            start = y;
        if (!button && start >= 0) {
            if (y - start >= 12) // a button is about 30 pixels tall; a line of text is no band
                rows.push_back((start + y) / 2);
            start = -1;
        }
    }
    return rows;
}

// Clicks the ground around the middle of the view (the interface may cover parts of it) until
// the server receives a walk after line `after`; false when none came.
inline bool click_ground_until_walk(Client& client, const ServerThread& server, long after)
{
    const int points[][2] = {{760, 330}, {700, 300}, {580, 300}, {700, 420}, {560, 380}};
    for (const auto& p : points) {
        client.move(p[0], p[1]);
        client.frames(1);
        client.click(p[0], p[1]);
        if (wait_for([&] { return lines_after(server, "0x0363 walk to=", after) > 0; }, 5000))
            return true;
    }
    return false;
}

// The server asks the client to aim a ground skill (skill 83, level 5, range 9), and the
// client turns its ground targeting on.
inline bool aim_ground_skill(ServerThread& server, const Install& install)
{
    const size_t before = count(install.log(), "[AIM] skill=83 lv=5 ground targeting on");
    server.with_server([](LocalServer& s) { s.ask_ground_skill(83, 5); });
    return wait_for([&] { return count(install.log(), "[AIM] skill=83 lv=5 ground targeting on") > before; });
}

// A patch of touching pixels of one kind on a screenshot.
struct Patch {
    int pixels = 0;
    int x = 0, y = 0;                   // centre
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // bounding box
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

// The patches of pixels that `match` inside [x0, x1) x [y0, y1) with at least `min_pixels`
// pixels, largest first.
inline std::vector<Patch> colour_patches(const ImageData& image, int x0, int y0, int x1, int y1,
                                         bool (*match)(const uint8_t*), int min_pixels)
{
    std::vector<uint8_t> seen(static_cast<size_t>(image.width) * image.height, 0);
    std::vector<Patch> out;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (seen[static_cast<size_t>(y) * image.width + x] || !match(pixel(image, x, y)))
                continue;
            Patch patch{0, 0, 0, x, y, x, y};
            long sx = 0, sy = 0;
            std::vector<std::pair<int, int>> todo{{x, y}};
            seen[static_cast<size_t>(y) * image.width + x] = 1;
            while (!todo.empty()) {
                const auto [px, py] = todo.back();
                todo.pop_back();
                ++patch.pixels;
                sx += px;
                sy += py;
                patch.x0 = std::min(patch.x0, px);
                patch.x1 = std::max(patch.x1, px);
                patch.y0 = std::min(patch.y0, py);
                patch.y1 = std::max(patch.y1, py);
                const int next[4][2] = {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
                for (const auto& n : next) {
                    if (n[0] < x0 || n[0] >= x1 || n[1] < y0 || n[1] >= y1)
                        continue;
                    uint8_t& s = seen[static_cast<size_t>(n[1]) * image.width + n[0]];
                    if (!s && match(pixel(image, n[0], n[1]))) {
                        s = 1;
                        todo.push_back({n[0], n[1]});
                    }
                }
            }
            patch.x = static_cast<int>(sx / patch.pixels);
            patch.y = static_cast<int>(sy / patch.pixels);
            if (patch.pixels >= min_pixels)
                out.push_back(patch);
        }
    std::sort(out.begin(), out.end(), [](const Patch& a, const Patch& b) { return a.pixels > b.pixels; });
    return out;
}

// ---- the knife on the screen ----------------------------------------------------------------

// A box on a screenshot.
struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1; // inclusive
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
};

inline bool knife_pixel(const ImageData& img, int x, int y)
{
    const uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
    for (int k = 0; k < 3; ++k)
        if (std::abs(p[k] - sample_world::KNIFE_ICON[k]) > 24)
            return false;
    return true;
}

// The knife's icons on the screen: boxes of its colour at least 10 px on a side, top to
// bottom. Pixels closer than 4 px join one box.
inline std::vector<Box> knife_icons(const ImageData& img)
{
    std::vector<Box> boxes;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if (!knife_pixel(img, x, y))
                continue;
            bool joined = false;
            for (Box& b : boxes)
                if (x >= b.x0 - 4 && x <= b.x1 + 4 && y >= b.y0 - 4 && y <= b.y1 + 4) {
                    b.x0 = std::min(b.x0, x);
                    b.x1 = std::max(b.x1, x);
                    b.y0 = std::min(b.y0, y);
                    b.y1 = std::max(b.y1, y);
                    joined = true;
                    break;
                }
            if (!joined)
                boxes.push_back(Box{x, y, x, y});
        }
    std::erase_if(boxes, [](const Box& b) { return b.x1 - b.x0 < 9 || b.y1 - b.y0 < 9; });
    return boxes;
}

// Waits until the knife shows `count` times at the same places in two frames in a row
// (windows size themselves over their first frames); icons holds the last frame's boxes.
inline bool knife_settled(Client& client, size_t count, std::vector<Box>& icons)
{
    std::vector<Box> previous;
    return wait_for([&] {
        client.frames(1);
        icons = knife_icons(client.last_screenshot());
        const bool same = icons.size() == count && previous.size() == count &&
                          std::equal(icons.begin(), icons.end(), previous.begin(), [](const Box& a, const Box& b) {
                              return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
                          });
        previous = icons;
        return same;
    });
}

// ---- the game menu -----------------------------------------------------------------------------

// Opens the game menu with Escape; false (with the reason in *why) when it did not open.
inline bool open_game_menu(Client& client, const Install& install, std::string* why)
{
    const size_t opened = count(install.log(), "[Window] game menu opened");
    client.key("Escape");
    if (!wait_for([&] { return count(install.log(), "[Window] game menu opened") > opened; }))
        return *why = "Escape opened no menu:\n" + install.log(), false;
    return true;
}

// Clicks the open game menu's button `index` (0 Resume .. 4 Quit to Desktop).
inline bool click_game_menu(Client& client, int index, std::string* why)
{
    std::vector<int> rows;
    if (!wait_for([&] {
            rows = client.frames(1) ? menu_button_rows(client.last_screenshot()) : std::vector<int>{};
            return rows.size() == 5;
        }))
        return *why = "no menu of five buttons on " + client.last_screenshot_path(), false;
    const int y = rows[static_cast<size_t>(index)];
    client.move(640, y);
    client.frames(1);
    client.click(640, y);
    return true;
}

// The player's body on a screenshot: the largest patch of bluish pixels around the middle of
// the view (the body's blue, vivid when alive, greyed by the dead-screen effect) of at least
// 300 pixels; the bars under the feet are smaller patches of their own. None: 0 pixels.
inline bool vivid_blue(const uint8_t* p) { return p[2] > p[0] + 40 && p[2] > p[1] + 25; }
inline bool any_blue(const uint8_t* p) { return p[2] > p[0] + 8 && p[2] > p[1] + 4; }
inline Patch body_patch(const ImageData& image, bool (*blue)(const uint8_t*))
{
    const std::vector<Patch> found = colour_patches(image, image.width / 2 - 200, image.height / 6,
                                                    image.width / 2 + 200, image.height / 2, blue, 300);
    return found.empty() ? Patch{} : found.front();
}

// Pictures once the camera has come to rest over the character: the last `n` of a run in
// which a stretch of grass left of the character no longer changes.
inline bool settled_pictures(Client& client, size_t n, std::vector<ImageData>& shots)
{
    shots.clear();
    return wait_for([&] {
        if (!client.frames(1))
            return false;
        ImageData shot = client.last_screenshot();
        if (shot.width <= 0 || shot.pixels.size() != static_cast<size_t>(shot.width) * shot.height * 4)
            return false; // read while it was being written
        if (!shots.empty() && band_change(shots.back(), shot) >= 0.5)
            shots.clear();
        shots.push_back(std::move(shot));
        if (shots.size() > n)
            shots.erase(shots.begin());
        return shots.size() == n;
    });
}

} // namespace e2e
