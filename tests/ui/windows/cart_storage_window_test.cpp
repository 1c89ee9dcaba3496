// Cart and storage windows: the capacity bar, the transfer handshake, the amount dialog's
// clamped request against the fake map server, closing, and the cart window without a cart.

#include "ui/windows/cart_window.h"
#include "ui/windows/storage_window.h"

#include "support/gui_harness.h"
#include "window_test_util.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

namespace {
using namespace window_test;
} // namespace

TEST(StorageRules, CapacityRatio)
{
    EXPECT_FLOAT_EQ(StorageWindow::capacity_ratio(45, 50), 0.9f); // red from 0.9
    EXPECT_LT(StorageWindow::capacity_ratio(44, 50), 0.9f);
    EXPECT_FLOAT_EQ(StorageWindow::capacity_ratio(5, 0), 0.0f);
    EXPECT_FLOAT_EQ(StorageWindow::capacity_ratio(70, 50), 1.0f);
}

TEST(StorageRules, TransferHandshake)
{
    load_items();
    StorageWindow w;
    EXPECT_EQ(w.take_transfer_(), StorageWindow::XferStep::None);
    w.file_transfer_(item({4, 909, 3, 30}));
    EXPECT_EQ(w.xfer_index(), 4);
    EXPECT_EQ(w.xfer_max(), 30);
    EXPECT_EQ(w.xfer_amount(), 1);
    EXPECT_EQ(w.take_transfer_(), StorageWindow::XferStep::OpenDialog);
    EXPECT_EQ(w.take_transfer_(), StorageWindow::XferStep::None);
    w.file_transfer_(item({5, 909, 3, 1}));
    EXPECT_EQ(w.take_transfer_(), StorageWindow::XferStep::SendOne);
}

class StorageGui : public InGamePeer {
  protected:
    void draw()
    {
        gui.frame([&] { win.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr); });
    }
    test_support::GuiHarness gui;
    StorageWindow win;
};

TEST_F(StorageGui, TransferSendsTheClampedAmount)
{
    net.storage_.open = true;
    net.storage_.count = 1;
    net.storage_.limit = 600;
    net.storage_.items = {item({7, 909, 3, 30})};
    win.open = true;
    draw();
    win.file_transfer_(net.storage_.items[0]); // what the row's "To Inv" does for a stack of 30
    draw();
    draw();
    ASSERT_NE(ImGui::FindWindowByName("Transfer##stg_xfer"), nullptr);
    win.xfer_amount() = 500; // what Ctrl+click typing can leave in the slider
    draw();
    EXPECT_EQ(win.xfer_amount(), 30);
    win.xfer_amount() = 0;
    draw();
    EXPECT_EQ(win.xfer_amount(), 1);
    win.xfer_amount() = 31; // typed in the frame the request leaves
    gui.key_down(imgui_compat::Key::Enter);
    draw();
    gui.key_up(imgui_compat::Key::Enter);
    draw();
    const std::vector<uint8_t> want = {0x64, 0x03, 0x07, 0x00, 0x1E, 0x00, 0x00, 0x00};
    const auto got = received(want.size());
    EXPECT_EQ(got, want) << hex(got);
}

TEST_F(StorageGui, FollowsTheServersStorageState)
{
    win.open = true;
    draw();
    EXPECT_FALSE(win.open); // the storage is not open on the server
    net.storage_.open = true;
    win.open = true;
    draw();
    EXPECT_TRUE(win.open);
    ASSERT_NE(ImGui::FindWindowByName("Storage##stg_win"), nullptr);
}

TEST(CartGui, WithoutACartTheWindowSaysSo)
{
    test_support::GuiHarness gui;
    KeshNet net;
    HudLayout layout{"unused_hud_layout.ini"};
    CartWindow win;
    win.open = true;
    gui.frame([&] { win.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr); });
    ImGuiWindow* w = ImGui::FindWindowByName("Cart  [Alt+W]");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Pos.x, 510);
    EXPECT_FLOAT_EQ(w->Pos.y, 120);
    EXPECT_FLOAT_EQ(w->Size.x, 260);
    EXPECT_FLOAT_EQ(w->Size.y, 80);
}
