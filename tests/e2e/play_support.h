#pragma once

// What the flows of a session (death, logout, character select, aiming, a warp mid-chase)
// share: the server's lines after a point, the game menu's buttons on a screenshot, a walk on
// the ground beside the character, a ground skill to aim, an item's row in the inventory
// pressed, the player's body on screen, a line said in the chat line, a second client on the
// map, what newly appears in the world's picture, and pictures taken once the camera has come to
// rest.

#include "e2e_support.h"
#include "sample_view.h"
#include "sample_world.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace e2e {

// Lines of the server that start with `start`, from line `from` on (up to line `to`, when
// that is not negative).
inline size_t lines_after(const ServerThread& server, const std::string& start, long from = 0, long to = -1)
{
    const std::vector<std::string> lines = server.lines();
    const size_t end = to < 0 ? lines.size() : std::min(lines.size(), static_cast<size_t>(to));
    size_t n = 0;
    for (size_t i = static_cast<size_t>(std::max(from, 0L)); i < end; ++i)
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

// ---- pixels of a kind ------------------------------------------------------------------------

// The sample monsters' red-brown sheets.
inline bool monster_red(const uint8_t* p) { return p[0] > 110 && p[0] > 2 * p[1] && p[0] > 2 * p[2]; }
// The interface's white text.
inline bool white(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }
// Nearer white: the letters of outlined text over the world, brighter than the map's light
// highlights.
inline bool near_white(const uint8_t* p) { return p[0] > 225 && p[1] > 225 && p[2] > 225; }

// Pixels of a kind inside the rectangle [x0, x1) x [y0, y1) (the part inside the picture).
inline int pixels_of(const ImageData& image, int x0, int y0, int x1, int y1, bool (*match)(const uint8_t*))
{
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x)
            n += match(pixel(image, x, y)) ? 1 : 0;
    return n;
}

// The text lines (runs of rows holding at least two pixels of a kind) inside a rectangle.
inline int text_lines(const ImageData& image, int x0, int y0, int x1, int y1, bool (*match)(const uint8_t*))
{
    int lines = 0;
    bool in_line = false;
    for (int y = y0; y < y1; ++y) {
        const int n = pixels_of(image, x0, y, x1, y + 1, match);
        lines += n >= 2 && !in_line ? 1 : 0;
        in_line = n >= 2;
    }
    return lines;
}

// Reddish text pixels (the colour of a refusal: the login screen's error, the character
// dialog's) in the rectangle [x0, x1) x [y0, y1).
inline int red_text_pixels(const ImageData& image, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1 && y < image.height; ++y)
        for (int x = x0; x < x1 && x < image.width; ++x) {
            const uint8_t* p = pixel(image, x, y);
            if (p[0] > 170 && p[1] < 140 && p[2] < 140 && p[0] > p[1] + 60)
                ++n;
        }
    return n;
}
// The login window's part of a 1280 x 720 screen.
inline int login_red_text_pixels(const ImageData& image) { return red_text_pixels(image, 462, 380, 818, 700); }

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

// The cells at these steps from `at` that the server says nothing stands or lies on (flows
// that click the ground hold the monsters and Pilgrim), in the order of the steps.
inline std::vector<Cell> free_cells_near(ServerThread& server, Cell at, const std::vector<Cell>& steps)
{
    std::vector<Cell> free;
    server.with_server([&](LocalServer& s) {
        for (const Cell& d : steps)
            if (s.cell_free(static_cast<uint16_t>(at.x + d.x), static_cast<uint16_t>(at.y + d.y)))
                free.push_back({at.x + d.x, at.y + d.y});
    });
    return free;
}

// Clicks once on a cell near the character standing on `at` that the server says nothing
// stands or lies on, and waits for the walk the click sends: a walk the server receives after
// line `after`. False when the server knows no such cell near it or no walk came. The cell
// clicked goes to *clicked.
inline bool click_free_ground(Client& client, ServerThread& server, Cell at, long after, Cell* clicked = nullptr)
{
    const std::vector<Cell> free =
        free_cells_near(server, at, {{2, -2}, {-2, -2}, {3, 0}, {-3, 0}, {0, -3}, {2, 2}, {-2, 2}, {0, 3}});
    float x = 0, y = 0;
    if (free.empty() || !screen_point(at, free.front(), 1280, 720, x, y))
        return false;
    const Cell to = free.front();
    if (clicked)
        *clicked = to;
    client.move(static_cast<int>(x), static_cast<int>(y));
    if (!client.wait_frames(2))
        return false;
    client.click(static_cast<int>(x), static_cast<int>(y));
    return wait_for([&] { return lines_after(server, "0x0363 walk to=", after) > 0; });
}

// The server asks the client to aim a ground skill (skill 83, level 5, range 9), and the
// client turns its ground targeting on.
inline bool aim_ground_skill(ServerThread& server, const Install& install)
{
    const size_t before = count(install.log(), "[AIM] skill=83 lv=5 ground targeting on");
    server.with_server([](LocalServer& s) { s.ask_ground_skill(83, 5); });
    return wait_for([&] { return count(install.log(), "[AIM] skill=83 lv=5 ground targeting on") > before; });
}

// A button of the interface's dark theme.
inline bool button_blue(const uint8_t* p)
{
    return std::abs(p[0] - 31) < 22 && std::abs(p[1] - 51) < 22 && std::abs(p[2] - 115) < 30;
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

// The lines of a client's log that say it sent `text` to the server as a line of chat (in any
// channel, or whispered): "[KeshNet] → <packet>: <text as sent>".
inline size_t sent_chat_lines(const std::string& log, const std::string& text)
{
    size_t n = 0;
    const std::string tail = ": " + text + "\n";
    for (size_t at = log.find("[KeshNet] → "); at != std::string::npos; at = log.find("[KeshNet] → ", at + 1)) {
        const size_t end = log.find('\n', at);
        if (end == std::string::npos)
            break;
        n += end + 1 - at >= tail.size() && log.compare(end + 1 - tail.size(), tail.size(), tail) == 0 ? 1 : 0;
    }
    return n;
}

// The client's log says it first played a sound file beside the program whose path holds
// `part` ("assets/audio/ui/open.wav"): "[Sound] first play of <the program's folder>/<file>".
inline bool heard(const std::string& log, const std::string& part)
{
    const std::string head = "[Sound] first play of ";
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
        const size_t end = log.find('\n', at);
        const std::string path = log.substr(at + head.size(), end == std::string::npos ? end : end - at - head.size());
        if (path.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// A click on the monster standing on `spot` (the flow holds the monsters) while the player
// stands on the spawn point: on the largest patch of its red around where the cell shows.
// False when none shows there.
inline bool click_monster_on(Client& client, Cell spot)
{
    float mx = 0, my = 0;
    if (!sample_map_on_screen(sample_world::SPAWN_X, sample_world::SPAWN_Y, spot.x, spot.y, 1280, 720, mx, my) ||
        !client.frames(1))
        return false;
    const std::vector<Patch> red =
        colour_patches(client.last_screenshot(), static_cast<int>(mx) - 80, static_cast<int>(my) - 100,
                       static_cast<int>(mx) + 80, static_cast<int>(my) + 40, monster_red, 100);
    if (red.empty())
        return false;
    client.move(red[0].x, red[0].y);
    if (!client.wait_frames(1))
        return false;
    client.click(red[0].x, red[0].y);
    return true;
}

// Says a line in the chat line, as a person does: Enter opens it when it is closed (it stays
// open after a line is sent), the letters, Enter sends; the keys go one after another with no
// wait between them. Waits until the client has sent the line (its log says so); false when
// it never did.
[[nodiscard]] inline bool say(Client& client, const std::string& text, bool open)
{
    const size_t before = sent_chat_lines(client.log(), text);
    if (open)
        client.key("Return");
    client.type(text);
    client.key("Return");
    return client.wait_for([&] { return sent_chat_lines(client.log(), text) > before; });
}

// A second player of the flow's server: a display, an install folder (with `settings` added)
// and a client of its own. on_map() starts the client, logs it in as `user` and waits until it
// is on the map; false with the reason in `why`. The client ends before its folder and display.
struct SecondPlayer {
    explicit SecondPlayer(const ServerThread& server, const std::string& settings = "") : install(server.port())
    {
        if (!settings.empty())
            install.add_settings(settings);
    }
    bool on_map(const ServerThread& server, const std::string& user, std::string* why)
    {
        if (!display.ready()) {
            *why = "no display for the second client";
            return false;
        }
        const long mark = static_cast<long>(server.lines().size());
        return client.start(why) && client.reach_login_screen(why) && client.log_in(user, "secret", why) &&
               client.enter_map([&](const std::string& s) { return lines_after(server, s, mark) > 0; },
                                [&] { return server.all(); }, why);
    }
    OwnDisplay display;
    Install install;
    Client client{install};
};

// ---- what appears in the world's picture -----------------------------------------------------

// The screen rectangle of the pixels that differ by more than 40 in some channel.
struct Changed {
    int count = 0;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int bright = 0;                                       // changed pixels that became near white (the text)
    int dark = 0;                                         // changed pixels that became much darker (the bubble's fill)
    int tx0 = 1 << 30, ty0 = 1 << 30, tx1 = -1, ty1 = -1; // the rectangle of the bright ones
};

// The picture without what is about to appear, and which of its pixels stay still on
// their own (animated effects of the map do not).
struct Quiet {
    ImageData picture;
    std::vector<uint8_t> still; // one flag a pixel
};

inline int channel_difference(const uint8_t* a, const uint8_t* b)
{
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// Pixels that differ by more than 40 in some channel between two pictures, in a rectangle.
inline int changed_in(const ImageData& a, const ImageData& b, int x0, int y0, int x1, int y1)
{
    if (a.width != b.width || a.height != b.height)
        return 0;
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, a.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, a.width); ++x)
            n += channel_difference(pixel(a, x, y), pixel(b, x, y)) > 40 ? 1 : 0;
    return n;
}

// Three frames of the client; a pixel is still when it differs by 40 or less across them.
inline bool quiet_picture(Client& client, Quiet& quiet)
{
    std::vector<ImageData> shots;
    for (int i = 0; i < 3; ++i) {
        if (!client.frames(1))
            return false;
        shots.push_back(client.last_screenshot());
        if (shots.back().width <= 0 || shots.back().pixels.size() != shots.front().pixels.size())
            return false;
    }
    quiet.picture = shots.back();
    const size_t n = quiet.picture.pixels.size() / 4;
    quiet.still.assign(n, 1);
    for (size_t i = 0; i < n; ++i)
        for (const ImageData& shot : shots)
            if (channel_difference(shot.pixels.data() + i * 4, quiet.picture.pixels.data() + i * 4) > 40)
                quiet.still[i] = 0;
    return true;
}

// The world's part of the picture at 1280 x 720: the rows below the screenshot toast at the
// top (each screenshot the flow takes shows it anew) and above the chat panel and the skill
// bar (whose log shows the same line and a line for every screenshot), and the columns left
// of the environment window in the bottom right corner, whose clock runs.
constexpr int WORLD_TOP = 140;
constexpr int WORLD_ROWS = 460;
constexpr int WORLD_COLUMNS = 1030;

// The still pixels of the world's part that changed, within the columns [from_x, to_x) (all of
// it by default).
inline Changed changed_pixels(const Quiet& quiet, const ImageData& after, int from_x = 0, int to_x = 1 << 30)
{
    Changed c;
    const ImageData& before = quiet.picture;
    if (before.width != after.width || before.height != after.height)
        return c;
    for (int y = WORLD_TOP; y < std::min(after.height, WORLD_ROWS); ++y)
        for (int x = std::max(0, from_x); x < std::min({after.width, WORLD_COLUMNS, to_x}); ++x) {
            const size_t pixel = static_cast<size_t>(y) * after.width + x;
            const uint8_t* a = before.pixels.data() + pixel * 4;
            const uint8_t* b = after.pixels.data() + pixel * 4;
            if (!quiet.still[pixel] || channel_difference(a, b) <= 40)
                continue;
            ++c.count;
            c.x0 = std::min(c.x0, x);
            c.y0 = std::min(c.y0, y);
            c.x1 = std::max(c.x1, x);
            c.y1 = std::max(c.y1, y);
            if (b[0] > 200 && b[1] > 200 && b[2] > 200) {
                ++c.bright;
                c.tx0 = std::min(c.tx0, x);
                c.ty0 = std::min(c.ty0, y);
                c.tx1 = std::max(c.tx1, x);
                c.ty1 = std::max(c.ty1, y);
            }
            if (b[0] + b[1] + b[2] + 120 < a[0] + a[1] + a[2])
                ++c.dark;
        }
    return c;
}

inline std::string describe(const Changed& c)
{
    return std::to_string(c.count) + " changed pixels in (" + std::to_string(c.x0) + "," + std::to_string(c.y0) +
           ")-(" + std::to_string(c.x1) + "," + std::to_string(c.y1) + "), " + std::to_string(c.bright) + " bright, " +
           std::to_string(c.dark) + " darker, text in (" + std::to_string(c.tx0) + "," + std::to_string(c.ty0) + ")-(" +
           std::to_string(c.tx1) + "," + std::to_string(c.ty1) + ")";
}

// ---- the knife on the screen ----------------------------------------------------------------

// A box on a screenshot.
struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1; // inclusive
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
};

inline bool icon_pixel(const ImageData& img, int x, int y, const uint8_t (&colour)[3])
{
    const uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
    for (int k = 0; k < 3; ++k)
        if (std::abs(p[k] - colour[k]) > 24)
            return false;
    return true;
}

// An item's icons on the screen: boxes of its colour (the item table's) at least 10 px on a
// side, top to bottom. Pixels closer than 4 px join one box.
inline std::vector<Box> item_icons(const ImageData& img, const uint8_t (&colour)[3])
{
    std::vector<Box> boxes;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if (!icon_pixel(img, x, y, colour))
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

inline std::vector<Box> knife_icons(const ImageData& img) { return item_icons(img, sample_world::KNIFE_ICON); }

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

// The button that ends an item's row in the open inventory ("Equip", "Take Off" or "Use"): the
// second button right of the item's icon (after its lock, "L"), on the icon's middle row. False
// when none shows there.
inline bool row_end_button(const ImageData& shot, const Box& icon, int& x, int& y)
{
    std::vector<int> found;
    y = icon.cy();
    for (int px = icon.x1 + 40, run = 0; px < shot.width && found.size() < 2; ++px) {
        run = button_blue(pixel(shot, px, y)) ? run + 1 : 0;
        if (run == 8)
            found.push_back(px);
    }
    x = found.size() == 2 ? found[1] : -1;
    return x >= 0;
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
    client.wait_frames(1);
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

// ---- buttons --------------------------------------------------------------------------------

// The buttons inside [x0, x1) x [y0, y1) of the last screenshot, top to bottom, then left to
// right: patches of button blue at least 20 px wide and 12 px high. The pointer is moved off
// the windows first (a hovered button changes its colour) and the picture taken after it.
inline std::vector<Patch> buttons(Client& client, int x0, int y0, int x1, int y1)
{
    client.move(200, 300);
    if (!client.frames(2))
        return {};
    std::vector<Patch> out;
    for (const Patch& p : colour_patches(client.last_screenshot(), x0, y0, x1, y1, button_blue, 100))
        if (p.width() >= 20 && p.height() >= 12)
            out.push_back(p);
    std::sort(out.begin(), out.end(),
              [](const Patch& a, const Patch& b) { return a.y + 6 < b.y || (std::abs(a.y - b.y) <= 6 && a.x < b.x); });
    return out;
}

// A button pressed as a person does: the pointer on it for a frame, then the click, seen in a
// frame before the pointer leaves.
inline void press(Client& client, int x, int y)
{
    client.move(x, y);
    client.wait_frames(1);
    client.click(x, y);
    client.wait_frames(1); // the click is taken where it happened before the pointer moves on
}

// Presses the button that ends the row of a piece in the open inventory: the knife's row found by
// its icon, the others' by theirs in the knife's column (the bag's icons stand there; a worn piece
// on the hero does not).
inline bool press_item_row(Client& client, const uint8_t (&icon)[3])
{
    client.move(200, 300);
    std::vector<Box> knives;
    if (!knife_settled(client, 1, knives))
        return false;
    const ImageData shot = client.last_screenshot();
    std::vector<Box> found = item_icons(shot, icon);
    std::erase_if(found, [&](const Box& b) { return std::abs(b.cx() - knives[0].cx()) > 8; });
    int x = 0, y = 0;
    if (found.size() != 1 || !row_end_button(shot, found[0], x, y))
        return false;
    press(client, x, y);
    return true;
}

// ---- the chat line's channels ------------------------------------------------------------------

// The chat panel's log (the panel's bottom left place at 1280 x 720, above its input row), and
// the channel list left of the chat line (its rows Normal, Party, Guild, Whisper, then the named
// channels, 19 pixels apart; it opens above the line, scrolled to the current one).
constexpr int CHAT_LOG_X0 = 20, CHAT_LOG_X1 = 530, CHAT_LOG_Y0 = 500, CHAT_LOG_Y1 = 662;
constexpr int CHANNEL_COMBO_X = 110, CHANNEL_COMBO_Y = 686, CHANNEL_ITEM_X = 100, CHANNEL_ROW = 19;
enum Channel { NORMAL = 0, PARTY = 1, GUILD = 2, WHISPER = 3 };

// The middle of the open channel list's current row (its highlight), or -1.
inline int current_channel_row(const ImageData& image)
{
    int start = -1;
    for (int y = 440; y < CHANNEL_COMBO_Y - 10; ++y) {
        const uint8_t* p = pixel(image, CHANNEL_ITEM_X + 20, y);
        const bool lit = std::abs(p[0] - 38) < 8 && std::abs(p[1] - 31) < 8 && std::abs(p[2] - 23) < 8;
        if (lit && start < 0)
            start = y;
        if (!lit && start >= 0) {
            if (y - start >= CHANNEL_ROW - 4)
                return (start + y) / 2;
            start = -1;
        }
    }
    return -1;
}

// Opens the channel list and picks `wanted`, counted from the current row. False when the list
// did not open.
inline bool choose_channel(Client& client, Channel current, Channel wanted)
{
    press(client, CHANNEL_COMBO_X, CHANNEL_COMBO_Y);
    int y = -1;
    if (!wait_for([&] { return client.frames(1) && (y = current_channel_row(client.last_screenshot())) >= 0; }))
        return false;
    press(client, CHANNEL_ITEM_X, y + CHANNEL_ROW * (wanted - current));
    return client.wait_frames(3); // the line takes the keyboard back within two frames of the list's close
}

inline std::string boxes(const std::vector<Patch>& found)
{
    std::string out;
    for (const Patch& p : found)
        out += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.width()) + "x" +
               std::to_string(p.height()) + ")";
    return out;
}

} // namespace e2e
