#pragma once

// The game's interface in game against a fake map server, as the tests that draw its windows
// set it up.

#include "app/game.h"
#include "data/item_icons.h"
#include "support/fake_game_server.h"
#include "support/kesh_net_probe.h"
#include "ui/hud_layout.h"
#include "ui/windows/window_test_util.h"

#include <filesystem>
#include <memory>

namespace app_test {

// The test item table, no item icons (none is read or uploaded), a network client connected
// to `server` and in game as account 2000001, the frame in RENDERING with the chat line closed,
// and the hotbar, settings and layout files in `folder`. False when the connection failed.
inline bool in_game_for_windows(Game& g, test_support::FakeGameServer& server, const std::filesystem::path& folder)
{
    window_test::load_items();
    g_item_icons.init(nullptr, nullptr, nullptr);
    g.net = std::make_unique<KeshNet>();
    server.add_connection(test_support::ConnectionScript{});
    const bool connected =
        KeshNetProbe::open_socket(*g.net, "127.0.0.1", server.port()) &&
        test_support::pump_until([] {},
                                 [&] { return KeshNetProbe::check_connect(*g.net) || g.net->state() == NET_ERROR; }) &&
        g.net->state() != NET_ERROR;
    KeshNetProbe::set_state(*g.net, IN_GAME);
    g.frame.app_state = RENDERING;
    g.frame.chat_closed = 1;
    g.frame.hotbar_char_id = 42;
    g.hud.hotbar_folder = folder;
    g.hud.settings_path = (folder / "settings.ini").string();
    g.hud_layout = HudLayout(folder / "hud_layout.ini");
    g.net->character_.entity_id = 2000001;
    return connected;
}

} // namespace app_test
