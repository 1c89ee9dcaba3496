#pragma once

// Shared by the tests of the NPC windows: a network client in game on a connection to a
// fake map server that records what it sends, the NPC phase run in a headless GUI frame,
// and lookups of the windows the last frame drew.

#include "app/screens/npc_dialog.h"
#include "net/kesh_net.h"
#include "support/fake_game_server.h"
#include "support/gui_harness.h"
#include "support/kesh_net_probe.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <string>
#include <vector>

namespace npc_windows {

inline std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        out += b;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

// A window drawn in the last GUI frame whose name holds part.
inline ImGuiWindow* window_named(const char* part)
{
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string(w->Name).find(part) != std::string::npos && w->Active)
            return w;
    return nullptr;
}

// The client in game against the fake server, the GUI and the phase's state.
class Session {
  public:
    // Connects and puts the client in game; false (with the reason in net's error) on failure.
    bool connect()
    {
        server.add_connection(test_support::ConnectionScript{});
        if (!KeshNetProbe::open_socket(net, "127.0.0.1", server.port()))
            return false;
        if (!test_support::pump_until([] {},
                                      [&] { return KeshNetProbe::check_connect(net) || net.state() == NET_ERROR; }))
            return false;
        KeshNetProbe::set_state(net, IN_GAME);
        frame.env.width = 1280;
        frame.env.height = 720;
        frame.in_game_prompts = true;
        return net.state() == IN_GAME;
    }

    void draw()
    {
        gui.frame([&] { run_npc_screens(ui, net, frame); });
    }
    void draw(int n)
    {
        for (int i = 0; i < n; ++i)
            draw();
    }
    void click(ImVec2 at, bool twice = false)
    {
        gui.mouse_move(at.x, at.y);
        draw();
        for (int i = 0; i < (twice ? 2 : 1); ++i) {
            gui.mouse_down();
            draw();
            gui.mouse_up();
            draw();
        }
    }

    // The bytes the client sent since the last call, once there are at least n of them.
    std::string sent(size_t n)
    {
        test_support::pump_until([] {}, [&] { return server.received(0).size() >= seen_ + n; });
        const std::vector<uint8_t> all = server.received(0);
        const std::vector<uint8_t> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())),
                                         all.end());
        seen_ = all.size();
        return hex(fresh);
    }

    // A point on the right-most or left-most button of a window's bottom row.
    static ImVec2 bottom_button(const char* window, bool right)
    {
        ImGuiWindow* w = window_named(window);
        EXPECT_NE(w, nullptr) << window;
        if (!w)
            return {};
        const ImGuiStyle& st = ImGui::GetStyle();
        const float y = w->Pos.y + w->Size.y - st.WindowPadding.y - ImGui::GetFrameHeight() * 0.5f;
        return ImVec2(right ? w->Pos.x + w->Size.x - st.WindowPadding.x - 10 : w->Pos.x + st.WindowPadding.x + 10, y);
    }

    test_support::FakeGameServer server;
    KeshNet net;
    test_support::GuiHarness gui;
    NpcScreens ui;
    NpcScreensFrame frame;

  private:
    size_t seen_ = 0;
};

} // namespace npc_windows
