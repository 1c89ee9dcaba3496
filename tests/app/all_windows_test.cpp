// Every window, dialog, popup and chooser of the client, once each with content, drawn by the
// game loop's own phases with the client's own font set-up (the fonts beside the program, as
// init_gui loads them) and the system's Dear ImGui, whose assertions abort: a window that
// loses its font texture (the header font pushed before its Begin and popped after it) aborts
// the test as it aborts the client. Each drawn frame is also checked for draws without a
// texture (the gold strip of such a window comes out black), and at the default 1280 x 720
// each window the program places lies on the screen. In both colour themes the texts the
// frames draw, read back from the draw data, are checked: each reads on what is drawn under
// it, lies whole inside its item and its window, and covers no other text.
//
// The table names, for each case, the Begin calls of the sources it covers (file and first
// argument as written); a scan of src/ (sources and headers) finds every such call, so a window
// added later fails here until a case draws it, and a row whose call is gone fails too.
#include "app/game.h"
#include "app/hud/chat_panel.h"
#include "app/hud/settings_apply.h"
#include "app/hud/window_hosting.h"
#include "app/in_game_windows.h"
#include "app/phases.h"
#include "data/item_icons.h"
#include "services/api_client.h"
#include "services/http.h"
#include "support/drawn_text.h"
#include "support/fake_game_server.h"
#include "support/gui_harness.h"
#include "support/http_server.h"
#include "support/kesh_net_probe.h"
#include "support/map_packets.h"
#include "support/temp_dir.h"
#include "ui/item_detail.h"
#include "ui/ui_style.h"
#include "ui/windows/database_window_impl.h"
#include "ui/windows/skill_tree_draw.h"
#include "ui/windows/window_test_util.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::GuiHarness;

// ---- the scene ---------------------------------------------------------------------------------

// The client in game against a fake map server, its GUI set up as init_gui sets it up.
struct Scene {
    // theme: the interface's colour theme (0 dark, 1 Classic), as the settings give it.
    explicit Scene(int theme = 0)
        : gui(1280.0f, 720.0f, [this, theme] {
              g.exe_folder = std::string(QUENMAR_TEST_BINARY_DIR) + "/src/";
              g.settings.ui_theme = theme;
              init_gui_fonts(g);
          })
    {
        test_support::reveal_cut_glyphs(); // a label cut between two glyphs shows as cut
        api::set_base_url("");             // no web API: what a window shows does not wait on one
        connected = app_test::in_game_for_windows(g, server, dir.path());
        g.hud.chat_window.tab_file_path.clear();
        KeshNet& net = *g.net;
        std::snprintf(net.character_.name, sizeof net.character_.name, "%s", "Wanderer");
        net.character_.map_name = "prontera";
        net.status_.hp = 180;
        net.status_.max_hp = 200;
        net.status_.sp = 40;
        net.status_.max_sp = 50;
        net.status_.base_level = 12;
        net.status_.job_level = 5;
        net.status_.zeny = 12345;
        net.status_.weight = 800;
        net.status_.max_weight = 24000;
        net.status_.skill_points = 3;
        net.status_.status_points = 7;
        ChatEntry line;
        line.type = ChatEntry::PUBLIC;
        line.text = "Wanderer : fine weather for a walk";
        net.chat_.log.push_back(line);
        // A public line that names a channel, as the map server sends it.
        const std::vector<uint8_t> trade = fixtures::public_chat_008d(900, "#trade : Pilgrim : pebbles to sell").take();
        KeshNetProbe::rx(net).insert(KeshNetProbe::rx(net).end(), trade.begin(), trade.end());
        KeshNetProbe::process_map(net);
        net.inventory_.items = {
            window_test::item({1, 501, 0, 5}),
            window_test::item({2, 1201, 5, 1, 0x02}),
            window_test::item({3, 2101, 4, 1, 0x10, false, 0, false}),
        };
    }
    ~Scene()
    {
        ui_style::apply(0);           // the theme's named colours back to the dark ones for what runs next
        ui_style::reset_item_cache(); // the item detail window (process-wide) closed
        // The fonts belong to this context's atlas, which goes with it.
        ui_style::forget_fonts();
    }

    // A map ready with its minimap (a stand-in texture; nothing is uploaded).
    void with_minimap()
    {
        g.map.map_ready = true;
        g.map.minimap_texture = 7;
        g.map.minimap_w = g.map.minimap_h = 64;
        g.map.altitude.width = g.map.altitude.height = 64;
        g.walking.sp_x = g.walking.sp_y = 32;
    }

    // One GUI frame of the game loop's interface phases in their order.
    void frame()
    {
        gui.frame(
            [&] {
                state_screens(g);
                npc_screens(g);
                draw_in_game_interface(g);
                const ImVec2 display = ImGui::GetIO().DisplaySize;
                g.hud_layout.draw_overlay(display.x, display.y);
                draw_in_game_late(g);
                run_settings_panel(g);
            },
            [&] { gui_new_frame(g); });
        check_draw_data();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }

    // Every draw of the frame has a texture: the font atlas's or an image's.
    void check_draw_data()
    {
        const ImDrawData* data = ImGui::GetDrawData();
        ASSERT_NE(data, nullptr);
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList* list = data->CmdLists[l];
            for (const ImDrawCmd& cmd : list->CmdBuffer)
                if (cmd.ElemCount > 0 && !cmd.UserCallback)
                    untextured += cmd.TextureId ? 0 : 1;
        }
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && !(w->Flags & ImGuiWindowFlags_ChildWindow))
                drawn.insert(w->Name);
        // Anything drawn outside every window lands in Dear ImGui's fallback window, an empty
        // 400 x 400 panel over the world.
        const ImGuiWindow* fallback = ImGui::FindWindowByName("Debug##Default");
        EXPECT_FALSE(fallback && fallback->Active) << "the fallback window was written to";
    }

    // The windows of the last frame that lie partly outside the display, with their places.
    std::string off_screen() const
    {
        std::string out;
        const ImVec2 d = ImGui::GetIO().DisplaySize;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (!w->Active || (w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip)))
                continue;
            if (w->Size.x > d.x || w->Size.y > d.y)
                continue; // larger than the display: its corner is kept on it
            if (w->Pos.x < 0 || w->Pos.y < 0 || w->Pos.x + w->Size.x > d.x + 0.5f ||
                w->Pos.y + w->Size.y > d.y + 0.5f) {
                char b[160];
                std::snprintf(b, sizeof b, " %s at (%.0f, %.0f) %.0f x %.0f;", w->Name, w->Pos.x, w->Pos.y, w->Size.x,
                              w->Size.y);
                out += b;
            }
        }
        return out;
    }

    // Texts of the last frame that a player cannot read: drawn in a colour too close to what
    // they stand on, cut by their item's or their window's edge, or drawn over another text of
    // the same window. Each is added once to the reports.
    void check_texts();

    Game g;
    test_support::TempDir dir;
    test_support::FakeGameServer server;
    GuiHarness gui;
    bool connected = false;
    std::set<std::string> unreadable; // "window: text" of texts too close to their background
    std::set<std::string> cut;        // "window: text" of texts cut by an edge
    std::set<std::string> overlaid;   // "window: text over text" of texts drawn over one another
    int untextured = 0;
    std::set<std::string> drawn; // names of the windows drawn so far
};

// ---- what texts a player can read ---------------------------------------------------------------

// Below this contrast (1 to 21) a text does not read on its background: a text this close to
// its background's lightness fades into it.
constexpr float MIN_CONTRAST = 2.0f;

std::string window_name(const ImDrawList* list)
{
    const ImGuiWindow* w = test_support::window_of(list);
    return w ? std::string(w->RootWindow ? w->RootWindow->Name : w->Name) : std::string("(no window)");
}

ImVec4 over(const ImVec4& top, const ImVec4& below)
{
    const float a = top.w;
    return ImVec4(top.x * a + below.x * (1 - a), top.y * a + below.y * (1 - a), top.z * a + below.z * (1 - a), 1);
}

std::string rgb(const ImVec4& c)
{
    char b[48];
    std::snprintf(b, sizeof b, "(%.2f %.2f %.2f)", c.x, c.y, c.z);
    return b;
}

void Scene::check_texts()
{
    const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
    const test_support::ScreenPoints screen;
    // A glyph drawn again over itself a pixel or two away, later, is the shadow or outline of
    // that later one: it is read with it, not on its own.
    std::map<unsigned, std::vector<const test_support::DrawnGlyph*>> by_codepoint;
    for (const test_support::DrawnText& t : texts)
        for (const test_support::DrawnGlyph& gl : t.glyphs)
            by_codepoint[gl.codepoint].push_back(&gl);
    auto shadow_pair = [](const test_support::DrawnGlyph& a, const test_support::DrawnGlyph& b) {
        return a.codepoint == b.codepoint && std::fabs(a.min.x - b.min.x) <= 2.5f &&
               std::fabs(a.min.y - b.min.y) <= 2.5f;
    };
    auto is_shadow = [&](const test_support::DrawnGlyph& gl) {
        for (const test_support::DrawnGlyph* other : by_codepoint[gl.codepoint])
            if (other->order > gl.order && shadow_pair(gl, *other))
                return true;
        return false;
    };

    const ImVec4 black(0, 0, 0, 1), white(1, 1, 1, 1);
    std::map<const ImDrawList*, const ImGuiWindow*> roots;
    auto root_of = [&](const ImDrawList* list) {
        const auto known = roots.find(list);
        if (known != roots.end())
            return known->second;
        const ImGuiWindow* w = test_support::window_of(list);
        return roots[list] = w ? w->RootWindow : nullptr;
    };
    for (const test_support::DrawnText& t : texts) {
        const std::string where = window_name(t.list) + ": " + t.text;
        if (!t.cut.empty())
            cut.insert(where);
        // A shape of its own window drawn over it (an icon, a bar, the next item) hides it: looked
        // for at a third, two thirds and nine tenths across each glyph's advance.
        const ImGuiWindow* root = root_of(t.list);
        auto mine = [&](const ImDrawList* l) { return root_of(l) == root; };
        for (const test_support::DrawnGlyph& gl : t.glyphs) {
            const float y = (gl.min.y + gl.max.y) * 0.5f, w = gl.max.x - gl.min.x;
            float cover = 0.0f;
            for (const float across : {1.0f / 3.0f, 2.0f / 3.0f, 0.9f})
                cover = std::max(cover, screen.cover_after(ImVec2(gl.min.x + across * w, y), gl.order, mine));
            if (root && cover > 0.5f) {
                overlaid.insert(where + " under a shape");
                break;
            }
        }
        const ImVec4 colour = ImGui::ColorConvertU32ToFloat4(t.colour);
        if (colour.w < 0.05f)
            continue; // faded out
        for (const test_support::DrawnGlyph& gl : t.glyphs) {
            if (is_shadow(gl))
                continue;
            const ImVec2 mid((gl.min.x + gl.max.x) * 0.5f, (gl.min.y + gl.max.y) * 0.5f);
            if (mid.x < gl.clip.x || mid.y < gl.clip.y || mid.x >= gl.clip.z || mid.y >= gl.clip.w)
                continue; // clipped away
            const ImVec4 on_black = screen.at(mid, gl.order, black);
            const ImVec4 on_white = screen.at(mid, gl.order, white);
            if (on_black.x == 0 && on_black.y == 0 && on_black.z == 0 && on_white.x == 1 && on_white.y == 1 &&
                on_white.z == 1)
                continue; // over the world itself, which no window covers: outlined or not the interface's to read
            const float ratio = std::min(test_support::contrast_ratio(over(colour, on_black), on_black),
                                         test_support::contrast_ratio(over(colour, on_white), on_white));
            if (ratio < MIN_CONTRAST) {
                char b[32];
                std::snprintf(b, sizeof b, " (contrast %.1f ", ratio);
                unreadable.insert(where + b + rgb(colour) + " on " + rgb(on_black) + ")");
                break;
            }
        }
    }

    // Texts over texts of the same window: glyphs of two texts that cover one another by more
    // than a pixel each way. The glyphs of a window are sorted by their left edge and swept.
    std::map<std::string, std::vector<std::pair<const test_support::DrawnGlyph*, const test_support::DrawnText*>>>
        by_window;
    for (const test_support::DrawnText& t : texts)
        for (const test_support::DrawnGlyph& gl : t.glyphs)
            by_window[window_name(t.list)].push_back({&gl, &t});
    for (auto& [name, glyphs] : by_window) {
        std::sort(glyphs.begin(), glyphs.end(),
                  [](const auto& a, const auto& b) { return a.first->min.x < b.first->min.x; });
        for (size_t i = 0; i < glyphs.size(); ++i)
            for (size_t j = i + 1; j < glyphs.size() && glyphs[j].first->min.x < glyphs[i].first->max.x - 1.0f; ++j) {
                const test_support::DrawnGlyph& a = *glyphs[i].first;
                const test_support::DrawnGlyph& b = *glyphs[j].first;
                if (glyphs[i].second == glyphs[j].second || is_shadow(a) || is_shadow(b))
                    continue;
                const float w = std::min(a.max.x, b.max.x) - std::max(a.min.x, b.min.x);
                const float h = std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y);
                if (w > 1.0f && h > 1.0f)
                    overlaid.insert(name + ": " + glyphs[i].second->text + " over " + glyphs[j].second->text);
            }
    }
}

std::string listed(const std::set<std::string>& found)
{
    std::string out;
    for (const std::string& f : found)
        out += "\n  " + f;
    return out;
}

// ---- the table -------------------------------------------------------------------------------

struct Site {
    const char* file; // under src/
    const char* arg;  // first argument of the Begin call, as written
};

struct Case {
    Case(const char* what_, std::vector<Site> sites_, std::vector<const char*> windows_,
         std::function<void(Scene&)> ready_, std::function<void(Scene&)> act_ = {}, bool popup_ = false)
        : what(what_), sites(std::move(sites_)), windows(std::move(windows_)), ready(std::move(ready_)),
          act(std::move(act_)), popup(popup_)
    {}
    const char* what;
    std::vector<Site> sites;           // the Begin calls this case draws
    std::vector<const char*> windows;  // parts of the names of windows it must show
    std::function<void(Scene&)> ready; // state before the frames
    std::function<void(Scene&)> act;   // input over frames, after a first few; may be empty
    bool popup = false;                // it shows a popup window (the names of popups are hashes)
};

ImGuiWindow* shown(const char* part)
{
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::string(w->Name).find(part) != std::string::npos)
            return w;
    return nullptr;
}

// Whether a window with this flag (a popup, a tooltip) is shown.
bool any_shown(ImGuiWindowFlags flag)
{
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && (w->Flags & flag))
            return true;
    return false;
}
bool popup_shown() { return any_shown(ImGuiWindowFlags_Popup); }

// Right-clicks at a point in a window (fractions of its size) and runs a frame.
void right_click_in(Scene& s, const char* window, float fx, float fy)
{
    ImGuiWindow* w = shown(window);
    ASSERT_NE(w, nullptr) << window;
    const ImVec2 at(w->Pos.x + w->Size.x * fx, w->Pos.y + w->Size.y * fy);
    s.gui.mouse_move(at.x, at.y);
    s.frame();
    s.gui.mouse_down(1);
    s.frame();
    s.gui.mouse_up(1);
    s.frames(3);
}

// Clicks the tab of this label in whichever tab bar shows it; false when none does.
bool click_tab(Scene& s, const char* label)
{
    ImGuiContext& ctx = *ImGui::GetCurrentContext();
    for (int i = 0; i < ctx.TabBars.GetMapSize(); ++i) {
        ImGuiTabBar* bar = ctx.TabBars.TryGetMapData(i);
        if (!bar)
            continue;
        for (const ImGuiTabItem& t : bar->Tabs)
            if (std::string(bar->GetTabName(&t)) == label) {
                s.gui.mouse_move(bar->BarRect.Min.x + t.Offset + t.Width / 2,
                                 (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2);
                s.frame();
                s.gui.mouse_down(0);
                s.frame();
                s.gui.mouse_up(0);
                s.frames(3);
                return true;
            }
    }
    return false;
}

// Right-clicks down the middle of a window, from top to bottom, until a popup shows.
void right_click_for_popup(Scene& s, const char* window, float fx)
{
    ImGuiWindow* w = shown(window);
    ASSERT_NE(w, nullptr) << window;
    const float x = w->Pos.x + w->Size.x * fx, y1 = w->Pos.y + w->Size.y - 4;
    for (float y = w->Pos.y + 30; y < y1 && !popup_shown(); y += 4) {
        s.gui.mouse_move(x, y);
        s.frame();
        s.gui.mouse_down(1);
        s.frame();
        s.gui.mouse_up(1);
        s.frames(2);
    }
    s.frames(2);
}

// Opens the popup of this id in a window's top scope (under the ID of a row when row is not
// negative), as the window's own OpenPopup does.
void open_popup_in(Scene& s, const char* window, const char* popup, int row = -1, const char* child = nullptr)
{
    s.gui.frame([&] {
        ImGui::Begin(window);
        if (child)
            ImGui::BeginChild(child);
        if (row >= 0)
            ImGui::PushID(row);
        ImGui::OpenPopup(popup);
        if (row >= 0)
            ImGui::PopID();
        if (child)
            ImGui::EndChild();
        ImGui::End();
    });
    s.frames(3);
}

// Closes every open popup (a modal has no Escape), as its own Cancel would.
void close_popups(Scene& s)
{
    s.gui.frame([] { ImGui::ClosePopupToLevel(0, true); });
    s.frames(2);
}

// Clicks down a window at a fraction of its width until a text field takes the keyboard.
bool click_into_field(Scene& s, const char* window, float fx)
{
    ImGuiWindow* w = shown(window);
    if (!w)
        return false;
    const ImGuiContext& ctx = *ImGui::GetCurrentContext();
    for (float y = w->Pos.y + 30; y < w->Pos.y + w->Size.y - 4; y += 6) {
        s.gui.mouse_move(w->Pos.x + w->Size.x * fx, y);
        s.frame();
        s.gui.mouse_down(0);
        s.frame();
        s.gui.mouse_up(0);
        s.frame();
        if (ctx.ActiveId != 0 && ctx.ActiveId == ctx.InputTextState.ID)
            return true;
    }
    return false;
}

InventoryItem stack_of(int16_t index, uint16_t id, uint8_t type, int16_t amount)
{
    return window_test::item({index, id, type, amount});
}

// A web API for the windows that show an item's web document (the Database window's details, the
// Item Detail window): every item is a knife whose script gives an effect line of each tone
// (good, bad, neutral), and the items list holds it alone. Its base URL is set by the cases that
// use it; the scene's constructor sets none for the others.
const char* item_web_api()
{
    static test_support::HttpServer server([](const test_support::HttpRequest& req) {
        const auto json = [](std::string body) {
            return test_support::HttpResponse::text(200, std::move(body), "application/json");
        };
        if (req.path != "/api/database/items.php")
            return test_support::HttpResponse::text(404, "no such page");
        if (req.query.rfind("id=", 0) == 0)
            return json(R"({"item":{"id":1201,"name":"Knife","type":"Weapon","subtype":"Dagger","weight":400,
                         "weapon_level":1,"attack":17,"locations":["Right Hand"],
                         "script":"bonus bStr,1; bonus bMaxHP,-100; bonus bAtkEle,Ele_Fire;",
                         "equip_script":"bonus bAgi,2;","unequip_script":"bonus bVit,-1;"}})");
        return json(
            R"({"items":[{"id":1201,"name_english":"Knife","type":"Weapon","weight":400}],"total":1,"pages":1})");
    });
    static const std::string base = [] {
        http::global_init();
        return server.url("/api");
    }();
    return base.c_str();
}

// Frames until done holds, for at most 20 s.
bool frames_until(Scene& s, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end)
        s.frame();
    return done();
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"login screen and its patch notes",
         {{"app/screens/login_screen.cpp", "\"Quenmar  |  Login\""}},
         {"Quenmar  |  Login"},
         [](Scene& s) {
             s.g.frame.app_state = LOGIN;
             std::snprintf(s.g.login.user, sizeof s.g.login.user, "%s", "wanderer");
         }},
        {"update popup",
         {{"app/frame.cpp", "title"}},
         {"Update available###updater"},
         [](Scene& s) {
             s.g.frame.app_state = LOGIN;
             s.g.updater.remote_tag = "v0.2.0";
             s.g.updater.state = UpdateState::UpdateAvailable;
         }},
        {"update popup, downloading",
         {{"app/frame.cpp", "title"}},
         {"Downloading update###updater"},
         [](Scene& s) {
             s.g.frame.app_state = LOGIN;
             s.g.updater.remote_tag = "v0.2.0";
             s.g.updater.progress = 0.4f;
             s.g.updater.state = UpdateState::Downloading;
         }},
        {"update popup, ready to apply",
         {{"app/frame.cpp", "title"}},
         {"Update ready###updater"},
         [](Scene& s) {
             s.g.frame.app_state = LOGIN;
             s.g.updater.state = UpdateState::ReadyToApply;
         }},
        {"update popup, failed",
         {{"app/frame.cpp", "title"}},
         {"Update failed###updater"},
         [](Scene& s) {
             s.g.frame.app_state = LOGIN;
             s.g.updater.error = "the package's checksum does not match";
             s.g.updater.state = UpdateState::Failed;
         }},
        {"connecting window",
         {{"app/frame.cpp", "\"##connecting\""}},
         {"##connecting"},
         [](Scene& s) {
             s.g.frame.app_state = CONNECTING;
             s.g.frame.status_text = "Connecting to the character server...";
         }},
        {"loading screen",
         {{"app/screens/loading_frames.cpp", "id"}},
         {"##loading"},
         [](Scene& s) { s.g.frame.app_state = LOADING; }},
        {"status panel, chat panel, skill bar, launcher and minimap, status icons, death overlay",
         {{"app/hud/hud_status.cpp", "\"##hud\""},
          {"app/hud/chat_panel.cpp", "\"##chat\""},
          {"app/play/hotbar.cpp", "\"##skillbar\""},
          {"app/hud/window_hosting.cpp", "\"##launcher\""},
          {"app/hud/minimap.cpp", "\"##minimap\""},
          {"app/hud/hud_status.cpp", "\"##buffstrip\""},
          {"app/hud/hud_status.cpp", "\"You have died.##DeathOverlay\""}},
         {"##hud", "##chat", "##skillbar", "##launcher", "##minimap", "##buffstrip", "DeathOverlay"},
         [](Scene& s) {
             s.with_minimap();
             Entity own;
             own.id = s.g.net->character_.entity_id;
             StatusIcon blessing;
             blessing.status_id = 36;
             blessing.total_ms = blessing.remaining_ms = 60000;
             own.statuses.push_back(blessing);
             s.g.net->world_.entities[own.id] = own;
             s.g.frame.player_dead = 1;
         }},

        {"character window, one case per tab",
         {{"ui/windows/character_window.cpp", "\"Character##char_win\""}, {"ui/ui_style.cpp", "title"}},
         {"Character##char_win"},
         [](Scene& s) { s.g.windows.character.toggle_to_(CharacterWindow::Primary); },
         [](Scene& s) {
             for (int tab = CharacterWindow::Combat; tab <= CharacterWindow::ItemSets; ++tab) {
                 s.g.windows.character.toggle_to_(static_cast<CharacterWindow::Tab>(tab));
                 s.frames(3);
                 EXPECT_NE(shown("Character##char_win"), nullptr) << "tab " << tab;
                 s.check_texts();
             }
         }},
        {"skills window: learned, tree and presets",
         {{"ui/windows/skill_window.cpp", "\"Skills##skill_win\""}},
         {"Skills##skill_win"},
         [](Scene& s) {
             SkillEntry heal;
             heal.skill_id = 28;
             heal.level = 3;
             std::snprintf(heal.name, sizeof heal.name, "%s", "AL_HEAL");
             s.g.net->skills_.list = {heal};
             s.g.windows.skills.open = true;
         },
         [](Scene& s) {
             EXPECT_TRUE(click_tab(s, "Tree"));
             s.check_texts();
             EXPECT_TRUE(click_tab(s, "Presets"));
         }},
        {"database window and an item's details",
         {{"ui/windows/database_window.cpp", "\"Database##db_win\""}},
         {"Database##db_win"},
         [](Scene& s) {
             api::set_base_url(item_web_api());
             s.g.windows.database.toggle();
         },
         [](Scene& s) {
             DatabaseWindow::Impl& db = s.g.windows.database.impl();
             db.select_item_row(1201);
             EXPECT_TRUE(frames_until(s, [&] { return db.item_doc.state() == dbdoc::DocState::Loaded; }));
             s.frames(2);
             for (const char* line : {"STR +1", "Max HP -100", "Attack Element: Fire"})
                 EXPECT_TRUE(test_support::find_drawn(test_support::drawn_texts(), line)) << line;
         }},
        {"achievements window",
         {{"ui/windows/achievements_window.cpp", "\"Achievements##achv_win\""}},
         {"Achievements##achv_win"},
         [](Scene& s) { s.g.windows.achievements.open = true; }},
        {"world map window",
         {{"ui/windows/world_map_window.cpp", "\"World Map##wm_win\""}},
         {"World Map##wm_win"},
         [](Scene& s) { s.g.windows.world_map.open = true; }},
        {"inventory window and its drop dialog",
         {{"ui/windows/inventory_window.cpp", "\"Inventory\""}, {"ui/windows/inventory_window.cpp", "\"Drop item?\""}},
         {"Inventory", "Drop item?"},
         [](Scene& s) {
             s.g.net->inventory_.items.push_back(stack_of(4, 909, 3, 5));
             s.g.net->inventory_.items[1].worn = 1; // the knife in hand: its row offers "Take Off"
             s.g.windows.inventory.open = true;
             s.g.windows.inventory.file_drop_request(item_rules::payload_of(s.g.net->inventory_.items.back(), false));
         }},
        {"shop window",
         {{"ui/windows/shop_window.cpp", "\"Shop\""}},
         {"Shop"},
         [](Scene& s) {
             ShopState& shop = s.g.net->shop_;
             shop.open = true;
             shop.buy_ready = true;
             shop.npc_id = 110000001;
             shop.buy_list = {{501, 50, 48, 0}, {1201, 500, 480, 5}};
         }},
        {"party window and its member menu",
         {{"ui/windows/party_window.cpp", "title"}, {"ui/windows/party_window.cpp", "\"##party_ctx\""}},
         {"[Alt+P]"},
         [](Scene& s) {
             PartyState& party = s.g.net->party_;
             party.in_party = true;
             std::snprintf(party.list_name, sizeof party.list_name, "%s", "Walkers");
             PartyMember me, friend_;
             me.account_id = s.g.net->account_.account_id;
             std::snprintf(me.name, sizeof me.name, "%s", "Wanderer");
             me.leader = me.online = true;
             friend_.account_id = 2000002;
             std::snprintf(friend_.name, sizeof friend_.name, "%s", "Roamer");
             friend_.online = true;
             friend_.hp = 50;
             friend_.max_hp = 100;
             std::snprintf(friend_.map, sizeof friend_.map, "%s", "prontera");
             party.members = {me, friend_};
             s.g.windows.party.open = true;
         },
         [](Scene& s) { open_popup_in(s, "Walkers  [Alt+P]", "##party_ctx", 2000002, "##party_members"); },
         true},
        {"party invitation",
         {{"ui/windows/party_window.cpp", "\"##party_invite\""}},
         {"##party_invite"},
         [](Scene& s) {
             PartyState& party = s.g.net->party_;
             party.invite_pending = true;
             party.invite_id = 77;
             std::snprintf(party.invite_name, sizeof party.invite_name, "%s", "Walkers");
         }},
        {"friends window and its friend menu",
         {{"ui/windows/friends_window.cpp", "\"Friends  [Alt+F]\""},
          {"ui/windows/friends_window.cpp", "\"##friend_ctx\""}},
         {"Friends  [Alt+F]"},
         [](Scene& s) {
             FriendEntry f;
             f.account_id = 2000003;
             f.char_id = 150003;
             std::snprintf(f.name, sizeof f.name, "%s", "Strider");
             s.g.net->friends_.list = {f};
             s.g.windows.friends.open = true;
         },
         [](Scene& s) { right_click_for_popup(s, "Friends  [Alt+F]", 0.2f); },
         true},
        {"guild window",
         {{"ui/windows/guild_window.cpp", "title"}},
         {"[Alt+G]"},
         [](Scene& s) {
             GuildInfo& guild = s.g.net->guild_;
             guild.in_guild = true;
             guild.id = 9;
             std::snprintf(guild.name, sizeof guild.name, "%s", "Ferrymen");
             std::snprintf(guild.master, sizeof guild.master, "%s", "Wanderer");
             std::snprintf(guild.notice_subject, sizeof guild.notice_subject, "%s", "Welcome");
             GuildMember m;
             m.account_id = 2000001;
             m.char_id = 150001;
             m.level = 12;
             m.online = true;
             std::snprintf(m.name, sizeof m.name, "%s", "Wanderer");
             guild.members = {m};
             s.g.windows.guild.open = true;
         }},
        {"cart window",
         {{"ui/windows/cart_window.cpp", "\"Cart  [Alt+W]\""}},
         {"Cart  [Alt+W]"},
         [](Scene& s) {
             s.g.net->status_.cart_count = 1;
             s.g.net->status_.cart_limit = 100;
             s.g.net->status_.cart_weight = 120;
             s.g.net->status_.cart_max_weight = 80000;
             s.g.net->cart_ = {stack_of(1, 909, 3, 12)};
             s.g.windows.cart.open = true;
         }},
        {"storage window and its transfer dialog",
         {{"ui/windows/storage_window.cpp", "\"Storage##stg_win\""},
          {"ui/windows/storage_window.cpp", "\"Transfer##stg_xfer\""}},
         {"Storage##stg_win", "Transfer##stg_xfer"},
         [](Scene& s) {
             StorageState& st = s.g.net->storage_;
             st.open = true;
             st.count = 1;
             st.limit = 600;
             st.items = {stack_of(7, 909, 3, 30)};
         },
         [](Scene& s) {
             s.g.windows.storage.file_transfer_(s.g.net->storage_.items[0]);
             s.frames(2);
         }},
        {"quest window",
         {{"ui/windows/quest_window.cpp", "\"Quests##quest_win\""}},
         {"Quests##quest_win"},
         [](Scene& s) {
             QuestEntry q;
             q.quest_id = 7001;
             q.active = 1;
             QuestObjective o;
             o.count = 3;
             o.required = 10;
             std::snprintf(o.target_name, sizeof o.target_name, "%s", "Poring");
             q.objectives = {o};
             s.g.net->quests_ = {q};
             s.g.windows.quest.open = true;
         }},
        {"emote wheel",
         {{"ui/emote_wheel.cpp", "\"##emote_menu\""}},
         {"##emote_menu"},
         [](Scene& s) { toggle_emote_wheel(s.g); }},
        {"chat shortcuts and their suggestions",
         {{"ui/shortcut_window.cpp", "\"Chat Shortcuts [Alt+L]##shortcut_win\""},
          {"ui/shortcut_window.cpp", "\"##suggest\""}},
         {"Chat Shortcuts [Alt+L]##shortcut_win", "##suggest"},
         [](Scene& s) {
             s.g.hud.shortcuts = ShortcutWindow(s.dir / "shortcuts.ini");
             s.g.hud.shortcuts.open = true;
         },
         [](Scene& s) {
             ASSERT_TRUE(click_into_field(s, "Chat Shortcuts [Alt+L]##shortcut_win", 0.5f));
             ImGui::GetIO().AddInputCharactersUTF8("@");
             s.frames(3);
         }},
        {"chat panel's command suggestions",
         {{"app/hud/chat_panel.cpp", "\"##chat_suggest\""}},
         {"##chat_suggest"},
         [](Scene& s) {
             s.g.frame.chat_closed = 0;
             s.g.frame.chat_focus_request = 1;
         },
         [](Scene& s) {
             ImGui::GetIO().AddInputCharactersUTF8("/s");
             s.frames(3);
         }},
        {"chat tab filters",
         {{"ui/chat_window.cpp", "\"##tab_filter\""}},
         {},
         [](Scene&) {},
         [](Scene& s) {
             right_click_in(s, "##chat", 0.06f, 0.1f);
             EXPECT_TRUE(s.g.hud.chat_window.popup_open);
         },
         true},
        {"a detached chat tab and its filters",
         {{"ui/chat_window.cpp", "title.c_str()"}, {"ui/chat_window.cpp", "id"}},
         {"##detached_"},
         [](Scene& s) {
             ChatTab& t = s.g.hud.chat_window.tabs.at(0);
             t.detached = true;
             t.dx = 700;
             t.dy = 300;
             t.dw = 320;
             t.dh = 200;
         },
         [](Scene& s) { right_click_in(s, "##detached_", 0.5f, 0.3f); },
         true},
        {"chat room: creation dialog",
         {{"ui/chat_room.cpp", "\"Create Chat Room\""}},
         {"Create Chat Room"},
         [](Scene& s) { s.g.hud.chat_room.create_open = true; }},
        {"chat room: the room, its member menu and the password prompt",
         {{"ui/chat_room.cpp", "window_title"},
          {"ui/chat_room.cpp", "\"##member\""},
          {"ui/chat_room.cpp", "\"Enter Password###cr_pw\""}},
         {"###chatroom", "Enter Password###cr_pw"},
         [](Scene& s) {
             ChatRoomState& room = s.g.net->chat_rooms_.current;
             room.in_room = true;
             room.title = "Trading post";
             room.is_owner = true;
             room.members = {{"Wanderer", 0}, {"Roamer", 1}};
             room.lines = {"Roamer: hello", "Wanderer: welcome"};
         },
         [](Scene& s) {
             right_click_for_popup(s, "###chatroom", 0.85f);
             s.g.hud.chat_room.password_prompt_open = true;
             s.frames(3);
         }},
        {"item detail window",
         {{"ui/item_detail.cpp", "\"Item Detail###item_detail\""}},
         {"Item Detail###item_detail"},
         [](Scene& s) {
             api::set_base_url(item_web_api());
             ui_style::open_item_detail(1201, &s.g.net->inventory_.items[1]);
         },
         [](Scene& s) {
             EXPECT_TRUE(frames_until(s, [] { return ui_style::item_cache_state(1201) == 2; }));
             s.frames(2);
             for (const char* line : {"STR +1", "Max HP -100", "Attack Element: Fire"})
                 EXPECT_TRUE(test_support::find_drawn(test_support::drawn_texts(), line)) << line;
         }},
        {"game menu",
         {{"ui/esc_menu.cpp", "\"Menu##esc_modal\""}},
         {"Menu##esc_modal"},
         [](Scene& s) { toggle_game_menu(s.g); }},
        {"settings panel and a refused key beside its row",
         {{"ui/settings_panel.cpp", "\"Settings\""}, {"ui/settings_panel.cpp", "\"##bind_message\""}},
         {"Settings", "##bind_message"},
         [](Scene& s) { open_settings_panel(s.g); },
         [](Scene& s) {
             EXPECT_TRUE(click_tab(s, "Shortcuts"));
             SettingsPanel& p = s.g.hud.settings_panel;
             p.bind_left_click_(KA_INVENTORY);
             s.frames(1);
             // What the key handling leaves for a key that another action holds.
             std::snprintf(p.message, sizeof p.message, "%s",
                           "F5 is already bound to \"Bar 1 Slot 5\". Unbind it first.");
             p.message_seconds = 3.0f;
             p.capture_slot = -1;
             s.frames(2);
         }},
        {"patch notes",
         {{"ui/whats_new_panel.cpp", "\"What's New\""}},
         {"What's New"},
         [](Scene& s) {
             s.g.frame.app_state = LOGIN;
             WhatsNewPanel& news = s.g.login.whats_new;
             news.state = 2;
             news.entries = {{"2026-12-01", {"Identify chooser mended", "Windows stay on the screen"}}};
         },
         [](Scene& s) { open_popup_in(s, "Quenmar  |  Login", "What's New"); }},
        {"environment debug window",
         {{"app/world/environment.cpp", "\"Debug##env_debug\""}},
         {"Debug##env_debug"},
         [](Scene& s) { s.g.map.map_ready = true; }},
        {"NPC box and menu",
         {{"app/screens/npc_dialog.cpp", "title.c_str()"}, {"app/screens/npc_dialog.cpp", "\"###npc_menu\""}},
         {"###npc_box", "###npc_menu"},
         [](Scene& s) {
             NpcDialog& d = s.g.net->npc_.dialog;
             d.open = 1;
             d.npc_id = 110000001;
             d.npc_name = "Ferryman";
             d.text = "Where to, traveller?";
             d.menu = {"Across the river", "Nowhere"};
         }},
        {"NPC number prompt",
         {{"app/screens/npc_dialog.cpp", "\"###npc_input\""}},
         {"###npc_box", "###npc_input"},
         [](Scene& s) {
             NpcDialog& d = s.g.net->npc_.dialog;
             d.open = 1;
             d.npc_id = 110000001;
             d.npc_name = "Ferryman";
             d.text = "How many?";
             d.input_kind = 1;
         }},
        {"identify chooser",
         {{"app/screens/npc_dialog.cpp", "\"Identify Item###identify_popup\""}},
         {"###identify_popup"},
         [](Scene& s) { s.g.net->inventory_.identify_list = {3}; }},
        {"progress bar and digits",
         {{"app/screens/npc_dialog.cpp", "\"##progressbar\""}},
         {"##progressbar"},
         [](Scene& s) {
             WorldCues& c = s.g.net->cues_;
             c.progress_active = true;
             c.progress_duration_ms = 600000;
             c.progress_start_ms = SDL_GetTicks();
             c.showdigit_active = true;
             c.showdigit_value = 42;
         }},
        {"hidden interface hint",
         {{"app/screens/npc_dialog.cpp", "\"##ui_hidden_hint\""}},
         {"##ui_hidden_hint"},
         [](Scene& s) { s.g.frame.hide_ui = 1; }},
        {"stylist",
         {{"app/screens/stylist.cpp", "\"Stylist###stylist_panel\""}},
         {"Stylist###stylist_panel"},
         [](Scene& s) { s.g.net->npc_.dialog.stylist_open = 1; }},
        {"cut-in pictures, fixed and draggable",
         {{"app/screens/cutins.cpp", "\"##cutin\""}},
         {"##cutin"},
         [](Scene& s) {
             NpcDialog& d = s.g.net->npc_.dialog;
             d.open = 1;
             d.npc_id = 110000001;
             d.npc_name = "Ferryman";
             d.text = "Look.";
             d.close_button = 1;
             d.cutin_image = "ferryman";
             d.cutin_type = 2;
             s.g.npc_ui.cutin.cutin_name = "ferryman";
             s.g.npc_ui.cutin.cutin_tex = 7;
             s.g.npc_ui.cutin.cutin_size[0] = 120;
             s.g.npc_ui.cutin.cutin_size[1] = 200;
         },
         [](Scene& s) {
             s.g.net->npc_.dialog.cutin_type = 3;
             s.frames(3);
         }},
        {"character select and its dialogs",
         {{"app/screens/char_select.cpp", "\"Select Character\""},
          {"app/screens/char_select.cpp", "title"},
          {"app/screens/char_create.cpp", "\"Create Character\""}},
         {"Select Character", "Create Character"},
         [](Scene& s) {
             s.g.frame.app_state = CHAR_SELECT;
             CharEntry e;
             e.char_id = 150001;
             e.slot = 0;
             e.base_level = 12;
             e.job = 0;
             std::snprintf(e.name, sizeof e.name, "%s", "Wanderer");
             s.g.net->char_select_.chars = {e};
             s.g.net->char_select_.notice = "The character server says hello.";
         },
         [](Scene& s) {
             CharSelectScreen& cs = s.g.charsel;
             cs.target_id = 150001;
             std::snprintf(cs.target_name, sizeof cs.target_name, "%s", "Wanderer");
             open_popup_in(s, "Select Character", "Delete Character");
             EXPECT_NE(shown("Delete Character"), nullptr);
             close_popups(s);
             open_popup_in(s, "Select Character", "Move Character");
             EXPECT_NE(shown("Move Character"), nullptr);
             close_popups(s);
             s.g.charsel.selected = 1; // an empty slot: Enter there creates
             s.g.frame.charsel_enter = 1;
             s.frames(3);
             // The hair and body colour rows, as the game data's palettes give them.
             BodyPalChannel channel;
             channel.color = 0xFF4060A0;
             s.g.charsel.create.hair_channels = {channel};
             s.g.charsel.create.body_channels = {channel, channel};
             s.frames(3);
         }},
    };
    return table;
}

// Each case in each colour theme (0 dark, 1 Classic).
class AllWindows : public ::testing::TestWithParam<std::tuple<size_t, int>> {};

// A case played: its state, a few frames, its input, two frames more.
void play(const Case& c, Scene& s)
{
    c.ready(s);
    s.frames(4);
    if (c.act)
        c.act(s);
    s.frames(2);
}

TEST_P(AllWindows, DrawsWithTheClientsFontsOnScreenAndWithTextures)
{
    const Case& c = cases()[std::get<0>(GetParam())];
    Scene s(std::get<1>(GetParam()));
    ASSERT_TRUE(s.connected) << s.g.net->error_text();
    play(c, s);
    for (const char* w : c.windows)
        EXPECT_NE(shown(w), nullptr) << c.what << ": " << w << " not drawn";
    if (c.popup) {
        EXPECT_TRUE(popup_shown()) << c.what;
    }
    EXPECT_EQ(s.untextured, 0) << c.what << ": draws without a texture";
    EXPECT_EQ(s.off_screen(), "") << c.what;
}

// A case played as above, its texts looked at after the first frames and at the end (cases
// that walk through tabs look at each).
void play_looking_at_texts(const Case& c, Scene& s)
{
    c.ready(s);
    s.frames(4);
    s.check_texts();
    if (c.act)
        c.act(s);
    s.frames(2);
    s.check_texts();
}

// Every text of every window reads on what it stands on.
TEST_P(AllWindows, TextsReadOnTheirBackground)
{
    const Case& c = cases()[std::get<0>(GetParam())];
    Scene s(std::get<1>(GetParam()));
    ASSERT_TRUE(s.connected) << s.g.net->error_text();
    play_looking_at_texts(c, s);
    EXPECT_EQ(listed(s.unreadable), "") << c.what << ": texts that do not read on their background";
}

// Every text of every window lies whole inside its item and its window, and neither covers
// another text nor lies under a shape of its window.
TEST_P(AllWindows, TextsAreWholeAndApart)
{
    const Case& c = cases()[std::get<0>(GetParam())];
    Scene s(std::get<1>(GetParam()));
    ASSERT_TRUE(s.connected) << s.g.net->error_text();
    play_looking_at_texts(c, s);
    EXPECT_EQ(listed(s.cut), "") << c.what << ": texts cut by an edge";
    EXPECT_EQ(listed(s.overlaid), "") << c.what << ": texts over texts or under shapes";
}

// The middle of each text that the windows (parts of names) drew in the last frame, once each.
std::vector<ImVec2> text_middles(const std::vector<const char*>& windows)
{
    std::vector<ImVec2> points;
    for (const test_support::DrawnText& t : test_support::drawn_texts()) {
        const std::string name = window_name(t.list);
        const bool theirs = std::any_of(windows.begin(), windows.end(),
                                        [&](const char* part) { return name.find(part) != std::string::npos; });
        const ImVec2 middle((t.min.x + t.max.x) * 0.5f, (t.min.y + t.max.y) * 0.5f);
        const bool seen = std::any_of(points.begin(), points.end(), [&](const ImVec2& p) {
            return std::fabs(p.x - middle.x) < 2.0f && std::fabs(p.y - middle.y) < 2.0f;
        });
        if (theirs && !seen)
            points.push_back(middle);
    }
    return points;
}

// Every tooltip of every window reads on its background: after the case is played, the pointer
// rests in turn on each text its windows draw (labels, buttons, key names, help marks), and the
// texts of each tooltip that shows are read as the windows' own are.
TEST_P(AllWindows, TooltipsReadOnTheirBackground)
{
    const Case& c = cases()[std::get<0>(GetParam())];
    Scene s(std::get<1>(GetParam()));
    ASSERT_TRUE(s.connected) << s.g.net->error_text();
    play(c, s);
    s.unreadable.clear();
    for (const ImVec2& p : text_middles(c.windows)) {
        s.gui.mouse_move(p.x, p.y);
        s.frame();
        if (!any_shown(ImGuiWindowFlags_Tooltip))
            continue;
        s.frame(); // a tooltip that appears is laid out unseen in its first frame
        s.check_texts();
    }
    std::set<std::string> in_tooltips;
    for (const std::string& u : s.unreadable)
        if (u.rfind("##Tooltip", 0) == 0)
            in_tooltips.insert(u);
    EXPECT_EQ(listed(in_tooltips), "") << c.what << ": tooltip texts that do not read on their background";
}

INSTANTIATE_TEST_SUITE_P(Table, AllWindows,
                         ::testing::Combine(::testing::Range<size_t>(0, cases().size()), ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, int>>& param) {
                             std::string name;
                             for (const char* p = cases()[std::get<0>(param.param)].what; *p && name.size() < 48; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return std::to_string(std::get<0>(param.param)) + "_" + name +
                                    (std::get<1>(param.param) == 1 ? "_Classic" : "");
                         });

// ---- every Begin call in the sources is in the table -------------------------------------------

using Sites = std::set<std::pair<std::string, std::string>>; // (file under src/, first argument)

// What a scan of the sources under `src` (.cpp and .h) finds against the table's sites.
struct Scan {
    size_t found = 0;     // Begin calls in the sources
    std::string unlisted; // calls that no site of the table names
    std::string stale;    // sites whose call is in no source
};

Scan scan_begin_calls(const fs::path& src, const Sites& listed)
{
    const char* const calls[] = {"ImGui::Begin(",
                                 "ImGui::BeginPopupModal(",
                                 "ImGui::BeginPopup(",
                                 "ImGui::BeginPopupContextItem(",
                                 "ImGui::BeginPopupContextWindow(",
                                 "ui_style::begin_window("};
    Scan scan;
    Sites seen;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const fs::path ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h")
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string body = text.str();
        const std::string file = fs::relative(entry.path(), src).generic_string();
        for (const char* call : calls)
            for (size_t at = body.find(call); at != std::string::npos; at = body.find(call, at + 1)) {
                // The first argument: from the parenthesis, blanks skipped, to the first comma
                // or closing parenthesis.
                size_t a = at + std::strlen(call);
                while (a < body.size() && std::isspace(static_cast<unsigned char>(body[a])))
                    ++a;
                size_t end = a;
                for (int depth = 0; end < body.size(); ++end) {
                    const char ch = body[end];
                    if (depth == 0 && (ch == ',' || ch == ')'))
                        break;
                    depth += ch == '(' ? 1 : ch == ')' ? -1 : 0;
                }
                const std::string arg = body.substr(a, end - a);
                if (arg.empty())
                    continue; // ImGui::Begin() of a clipper or the like
                ++scan.found;
                seen.insert({file, arg});
                if (!listed.count({file, arg}))
                    scan.unlisted += "\n  " + file + ": " + call + arg;
            }
    }
    for (const auto& [file, arg] : listed)
        if (!seen.count({file, arg}))
            scan.stale += "\n  " + file + ": " + arg;
    return scan;
}

TEST(AllWindowsTable, NamesEveryWindowTheSourcesBegin)
{
    Sites listed;
    for (const Case& c : cases())
        for (const Site& site : c.sites)
            listed.insert({site.file, site.arg});
    const Scan scan = scan_begin_calls(fs::path(QUENMAR_SOURCE_DIR) / "src", listed);
    EXPECT_GT(scan.found, 40u);
    EXPECT_EQ(scan.unlisted, "") << "Begin calls that no case of the table draws";
    EXPECT_EQ(scan.stale, "") << "cases of the table whose Begin call is gone";
}

// The scan over a small tree of its own: a window begun in a header that the table does not
// name, and a row of the table whose window is begun nowhere, are both reported.
TEST(AllWindowsHarness, TheScanReportsAWindowNotInTheTableAndARowWithoutItsWindow)
{
    test_support::TempDir dir;
    auto write = [&](const char* name, const char* text) {
        fs::create_directories((dir.path() / name).parent_path());
        std::ofstream(dir.path() / name) << text;
    };
    write("ui/kept.cpp", "void f() { ImGui::Begin(\"Kept\", nullptr, 0); ImGui::End(); }\n");
    write("ui/inline_window.h", "inline void g() { ImGui::BeginPopupModal( \"Inline\"); }\n");
    write("ui/notes.txt", "ImGui::Begin(\"NotASource\");\n");
    const Sites listed = {{"ui/kept.cpp", "\"Kept\""}, {"ui/gone.cpp", "\"Gone\""}};
    const Scan scan = scan_begin_calls(dir.path(), listed);
    EXPECT_EQ(scan.found, 2u);
    EXPECT_EQ(scan.unlisted, "\n  ui/inline_window.h: ImGui::BeginPopupModal(\"Inline\"");
    EXPECT_EQ(scan.stale, "\n  ui/gone.cpp: \"Gone\"");
    const Scan clean =
        scan_begin_calls(dir.path(), {{"ui/kept.cpp", "\"Kept\""}, {"ui/inline_window.h", "\"Inline\""}});
    EXPECT_EQ(clean.unlisted + clean.stale, "");
}

} // namespace

namespace {

// ---- the harness aborts as the client does ----------------------------------------------------

TEST(AllWindowsHarness, TextInAWindowThatLostItsFontTextureAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            GuiHarness gui;
            gui.frame([] {
                ImGui::PushFont(ImGui::GetFont()); // the title font, pushed before the window
                ImGui::Begin("lost");
                ImGui::PopFont(); // popped in it
                ImGui::TextUnformatted("text");
                ImGui::End();
            });
        },
        "TexID");
}

// ---- a change of display size ------------------------------------------------------------------

struct Rect {
    float x0, y0, x1, y1;
};

Rect rect_of(const char* part)
{
    ImGuiWindow* w = shown(part);
    return w ? Rect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y} : Rect{-1, -1, -1, -1};
}

// Settings -> 800 x 600 -> Apply, then back to 1280 x 720: every window is on the smaller
// display in the frame after each Apply, and back at its place on the larger one; a window
// that the player moves on the smaller display stays where it was put.
TEST(WindowsAfterAResize, AreMovedOntoTheDisplayAndBackToTheirPlaces)
{
    Scene s;
    ASSERT_TRUE(s.connected);
    s.with_minimap(); // and the Debug window, which shows once a map is ready
    s.frames(4);
    const char* const windows[] = {"##minimap", "Debug##env_debug", "##chat", "##skillbar", "##launcher", "##hud"};
    std::vector<Rect> before;
    for (const char* w : windows) {
        before.push_back(rect_of(w));
        ASSERT_GE(before.back().x0, 0.0f) << w;
    }

    auto apply = [&](float w, float h) {
        ImGui::GetIO().DisplaySize = ImVec2(w, h);
        s.g.frame.window_clamp_request = 1; // what Apply leaves for the next frame
        s.frames(1);
    };
    apply(800, 600);
    for (const char* w : windows) {
        const Rect r = rect_of(w);
        EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= 800 && r.y1 <= 600)
            << w << " at (" << r.x0 << ", " << r.y0 << ")-(" << r.x1 << ", " << r.y1 << ")";
    }
    // The player drags the Debug window elsewhere by its title meanwhile.
    const Rect debug = rect_of("Debug##env_debug");
    s.gui.drag(ImVec2(debug.x0 + 40, debug.y0 + 8), ImVec2(100 + 40, 120 + 8), 6, [&] {
        state_screens(s.g);
        draw_in_game_interface(s.g);
        s.g.hud_layout.draw_overlay(800, 600);
        draw_in_game_late(s.g);
    });
    s.frames(1);
    ASSERT_EQ(rect_of("Debug##env_debug").x0, 100.0f);
    ASSERT_EQ(rect_of("Debug##env_debug").y0, 120.0f);
    apply(1280, 720);
    for (size_t i = 0; i < std::size(windows); ++i) {
        const Rect r = rect_of(windows[i]);
        const bool moved = std::string(windows[i]) == "Debug##env_debug";
        EXPECT_EQ(r.x0, moved ? 100.0f : before[i].x0) << windows[i];
        EXPECT_EQ(r.y0, moved ? 120.0f : before[i].y0) << windows[i];
    }
}

} // namespace

namespace {

// ---- the HUD's default places ------------------------------------------------------------------

// At 1280 x 720 with no remembered places, the HUD elements of a player in game (with a status
// and the map's Debug window) take these rectangles, and no element's rectangle covers
// another's: each one's controls can be reached.
TEST(HudDefaults, NoElementCoversAnotherAt1280x720)
{
    Scene s;
    ASSERT_TRUE(s.connected);
    s.with_minimap();
    Entity own;
    own.id = s.g.net->character_.entity_id;
    for (uint16_t id : {36, 38, 67}) {
        StatusIcon icon;
        icon.status_id = id;
        icon.total_ms = icon.remaining_ms = 60000;
        own.statuses.push_back(icon);
    }
    s.g.net->world_.entities[own.id] = own;
    s.frames(4);
    struct Element {
        const char* what;
        const char* window;
    };
    const Element table[] = {
        {"status panel", "##hud"},
        {"chat panel", "##chat"},
        {"skill bar", "##skillbar"},
        {"launcher", "##launcher"},
        {"minimap", "##minimap"},
        {"status icons", "##buffstrip"},
        {"Debug window", "Debug##env_debug"},
    };
    std::vector<Rect> rects;
    std::string listing;
    for (const Element& e : table) {
        rects.push_back(rect_of(e.window));
        const Rect& r = rects.back();
        char line[160];
        std::snprintf(line, sizeof line, "\n  %-13s (%4.0f, %3.0f)-(%4.0f, %3.0f)", e.what, r.x0, r.y0, r.x1, r.y1);
        listing += line;
        EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= 1280 && r.y1 <= 720) << e.what << listing;
    }
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const Rect& a = rects[i];
            const Rect& b = rects[j];
            const bool overlap = a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
            EXPECT_FALSE(overlap) << table[i].what << " and " << table[j].what << listing;
        }
}

} // namespace

namespace {

// ---- texts that were cut -----------------------------------------------------------------------

ImGuiWindow* child_named(const char* part)
{
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_ChildWindow) && std::strstr(w->Name, part))
            return w;
    return nullptr;
}

// Measured with the client's own fonts: a skill's name fits its box in the tree, a room
// member's line fits the members' column, and character select's "< Back" stays inside its
// window under a status line.
TEST(TextFits, SkillNamesRoomMembersAndTheBackButton)
{
    Scene s;
    ASSERT_TRUE(s.connected);
    ASSERT_NE(ui_font_body, nullptr);

    // Skill names, at the size the tree draws them in the body font (16 px).
    for (const char* name : {"Basic Training", "Improve Concentration", "Increase HP Recovery", "Heal", "Bash"}) {
        const float size = skill_tree::name_font_size(ui_font_body, ui_font_body->FontSize, name);
        EXPECT_LE(ui_font_body->CalcTextSizeA(size, FLT_MAX, 0.0f, name).x, skill_tree::NAME_ROOM) << name;
        if (ui_font_body->CalcTextSizeA(ui_font_body->FontSize, FLT_MAX, 0.0f, name).x <= skill_tree::NAME_ROOM) {
            EXPECT_EQ(size, ui_font_body->FontSize) << name << " fits as it is";
        }
    }

    // The room's members: no line runs past the column's edge.
    ChatRoomState& room = s.g.net->chat_rooms_.current;
    room.in_room = true;
    room.title = "Trading post";
    room.members = {{"Wanderer", 0}, {"Roamer", 1}};
    s.frames(4);
    ImGuiWindow* members = child_named("##cr_members");
    ASSERT_NE(members, nullptr);
    EXPECT_LE(members->DC.CursorMaxPos.x, members->InnerClipRect.Max.x)
        << "the longest member line ends at " << members->DC.CursorMaxPos.x << ", the column at "
        << members->InnerClipRect.Max.x;
    room = ChatRoomState();

    // Character select with a status line: the last item ("< Back") ends inside the window.
    s.g.frame.app_state = CHAR_SELECT;
    CharEntry e;
    e.char_id = 150001;
    std::snprintf(e.name, sizeof e.name, "%s", "Wanderer");
    s.g.net->char_select_.chars = {e};
    for (const char* notice : {"", "The character server says hello.",
                               "A status line long enough to wrap onto a second line of the window, as the "
                               "server's longer messages do when a character cannot be made or deleted."}) {
        s.g.net->char_select_.notice = notice;
        s.frames(3);
        ImGuiWindow* w = shown("Select Character");
        ASSERT_NE(w, nullptr);
        EXPECT_LE(w->DC.CursorMaxPos.y, w->InnerClipRect.Max.y) << "notice \"" << notice << "\"";
    }
}

// The update popup is one popup through the updater's states, and its title says which: an
// offer, a download, a package ready or a failure, never "Update available" above a failure.
TEST(UpdatePopup, ItsTitleFollowsTheUpdatersState)
{
    Scene s;
    ASSERT_TRUE(s.connected);
    s.g.frame.app_state = LOGIN;
    s.g.updater.remote_tag = "v0.2.0";
    const struct {
        UpdateState state;
        const char* title;
    } steps[] = {
        {UpdateState::UpdateAvailable, "Update available"},
        {UpdateState::Downloading, "Downloading update"},
        {UpdateState::ReadyToApply, "Update ready"},
        {UpdateState::Failed, "Update failed"},
    };
    const char* const titles[] = {"Update available", "Downloading update", "Update ready", "Update failed"};
    s.g.updater.error = "the package's checksum does not match";
    for (const auto& step : steps) {
        s.g.updater.state = step.state;
        s.frames(3);
        const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
        ImGuiWindow* popup = shown("###updater");
        ASSERT_NE(popup, nullptr) << step.title;
        EXPECT_EQ(ImGui::GetTopMostPopupModal(), popup) << step.title << ": the popup stays open through the states";
        for (const char* title : titles) {
            bool in_title_bar = false;
            for (const test_support::DrawnMatch& m : test_support::find_all_drawn(texts, title))
                in_title_bar |= m.min.y >= popup->Pos.y && m.max.y <= popup->Pos.y + popup->TitleBarHeight();
            EXPECT_EQ(in_title_bar, std::strcmp(title, step.title) == 0) << step.title << ", title " << title << ":\n"
                                                                         << test_support::drawn_lines(texts);
        }
    }
}

} // namespace
