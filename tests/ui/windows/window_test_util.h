#pragma once

// Shared by the game-window tests: a small item table, inventory records, and a KeshNet in game
// against a fake map server that records every request the windows send.

#include "data/item_db.h"
#include "net/kesh_net.h"
#include "support/fake_game_server.h"
#include "support/kesh_net_probe.h"
#include "ui/hud_layout.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

namespace window_test {

// Items as the item-info table writes them.
inline void load_items()
{
    static const char* const ITEMS = "tbl = {\n"
                                     "\t[501] = {\n\t\tidentifiedDisplayName = \"Red Potion\",\n\t},\n"
                                     "\t[909] = {\n\t\tidentifiedDisplayName = \"Jellopy\",\n\t},\n"
                                     "\t[1201] = {\n\t\tidentifiedDisplayName = \"Knife\",\n\t\tslotCount = 3,\n\t},\n"
                                     "\t[2101] = {\n\t\tidentifiedDisplayName = \"Guard\",\n\t\tslotCount = 1,\n\t},\n"
                                     "\t[2601] = {\n\t\tidentifiedDisplayName = \"Clip\",\n\t\tslotCount = 1,\n\t},\n"
                                     "\t[4058] = {\n\t\tidentifiedDisplayName = \"Thara Card\",\n\t},\n"
                                     "\t[5122] = {\n\t\tidentifiedDisplayName = \"Helm\",\n\t},\n"
                                     "\t[1750] = {\n\t\tidentifiedDisplayName = \"Arrow\",\n\t},\n"
                                     "}\n";
    g_item_db.load_from_buffer(reinterpret_cast<const uint8_t*>(ITEMS), std::strlen(ITEMS), "test items");
}

struct ItemSpec {
    int16_t index;
    uint16_t item_id;
    uint8_t type;
    int16_t amount = 1;
    uint32_t location = 0;
    bool worn = false;
    uint8_t refine = 0;
    bool identified = true;
};

inline InventoryItem item(const ItemSpec& s)
{
    InventoryItem it;
    it.index = s.index;
    it.item_id = s.item_id;
    it.type = s.type;
    it.amount = s.amount;
    it.location = s.location;
    it.worn = s.worn ? 1 : 0;
    it.refine = s.refine;
    it.identified = s.identified ? 1 : 0;
    return it;
}

inline std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        out += b;
    }
    return out;
}

// Scans that click or drag until a request arrives may pass over the target more than once
// before the first request lands: the bytes must be one or more copies of `want`.
inline void expect_repeats(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want)
{
    ASSERT_GE(got.size(), want.size()) << hex(got);
    EXPECT_EQ(got.size() % want.size(), 0u) << hex(got);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i % want.size()]) << "byte " << i << ": " << hex(got);
}

// The id of a button labelled `label` inside the tab named `tab` of a tab bar of the current
// GUI context, and the tab's own place in the bar (id 0 when there is no such tab).
struct TabButton {
    ImGuiID id = 0;
    ImVec2 tab_at;
};
inline TabButton tab_button(const char* tab, const char* label)
{
    ImGuiContext& ctx = *ImGui::GetCurrentContext();
    for (int i = 0; i < ctx.TabBars.GetMapSize(); ++i) {
        const ImGuiTabBar* bar = ctx.TabBars.TryGetMapData(i);
        if (!bar)
            continue;
        for (const ImGuiTabItem& t : bar->Tabs)
            if (std::string(bar->GetTabName(&t)) == tab)
                return {ImHashStr(label, 0, t.ID), ImVec2(bar->BarRect.Min.x + t.Offset + t.Width / 2,
                                                          (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2)};
    }
    return {};
}

// A KeshNet in game, connected to a fake map server that answers nothing and records all.
class InGamePeer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        load_items();
        server.add_connection(test_support::ConnectionScript{});
        ASSERT_TRUE(KeshNetProbe::open_socket(net, "127.0.0.1", server.port())) << net.error_text();
        ASSERT_TRUE(test_support::pump_until(
            [] {}, [&] { return KeshNetProbe::check_connect(net) || net.state() == NET_ERROR; }));
        KeshNetProbe::set_state(net, IN_GAME);
    }
    // Waits (bounded) until the server has `n` bytes, then returns everything it has.
    std::vector<uint8_t> received(size_t n)
    {
        test_support::pump_until([] {}, [&] { return server.received(0).size() >= n; });
        return server.received(0);
    }

    test_support::FakeGameServer server;
    KeshNet net;
    HudLayout layout{"unused_hud_layout.ini"};
};

} // namespace window_test
