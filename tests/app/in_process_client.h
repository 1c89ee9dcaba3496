#pragma once

// The client of the program's main function, in this process: the real start-up of the GUI
// and the archives of an install folder (its working folder, as for the program), real
// frames, the real shutdown; the sound player plays into a loopback device. A network client
// on a loopback pair enters the sample map as the map server accepted it. For the game-loop
// tests that need whole frames.

#include "app/game.h"
#include "app/phases.h"

#include "in_game_net.h"
#include "platform/net_socket.h"
#include "sample_world.h"
#include "services/log.h"
#include "support/byte_writer.h"
#include "support/gl_context.h"
#include "support/sample_copy.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app_test {

inline constexpr uint32_t OWN_ID = 2000001;

// The sample world's install folder in a folder of the test's own, and the log a client there
// writes beside it.
struct SampleInstall {
    SampleInstall() { test_support::copy_sample_world(folder); }
    std::string log_text() const { return test_support::read_file(log); }

    test_support::TempDir dir;
    const std::filesystem::path folder = dir / "install";
    const std::filesystem::path log = dir / "client.log";
};

// The server teaches a ground skill (83 at level 5, range 9) and asks the player to aim it.
inline std::vector<uint8_t> aim_request()
{
    fixtures::ByteWriter w;
    w.u16(0x010F).u16(4 + 37).u16(83).u32(2).u16(5).u16(20).u16(9);
    w.raw("Meteor Rain").zeros(24 - 11).u8(0);
    w.u16(0x0147).u16(83).u32(2).u16(5).zeros(39 - 10);
    return w.bytes();
}

class InProcessClient {
  public:
    InProcessClient(const std::filesystem::path& install, const std::filesystem::path& log)
        : working_folder_(std::filesystem::current_path())
    {
        std::filesystem::current_path(install);
        log_open(log.string().c_str());
        Game& g = *game_;
        g.exe_folder = install.string() + "/";
        RendererConfig config;
        config.title = "in-process client";
        config.width = 320;
        config.height = 240;
        config.vsync = false;
        g.renderer.init(config);
        gui_ = init_gui(g);
        audio::EngineConfig loopback;
        loopback.loopback = true;
        g.sfx.init(loopback);
        init_screen_renderers(g);
        g.frame.view_settings = &g.settings;
        g.frame.app_state = LOGIN;
        resolve_archive_paths(g.archives, [&g](const char* name) { return g.exe_folder + name; });
        load_archives(g);
    }

    ~InProcessClient()
    {
        shutdown(*game_); // writes its files into a working folder that may be gone
        game_.reset();
        std::filesystem::current_path(working_folder_);
    }

    bool gui() const { return gui_; }

    // In game on the sample map at its spawn cell, as the map server accepted it.
    void enter_map()
    {
        Game& g = *game_;
        g.net = std::make_unique<KeshNet>();
        net_test::use_fake_clock(*g.net);
        pair_.give_client_to(*g.net);
        g.net->account_.account_id = OWN_ID;
        g.net->character_.entity_id = OWN_ID;
        KeshNetProbe::set_state(*g.net, MAP_ENTER_SENT);
        g.net->character_.map_name = sample_world::MAP_NAME;
        feed(test_support::map_session_id_0283(OWN_ID).bytes());
        feed(test_support::map_accept(0x0A18, sample_world::SPAWN_X, sample_world::SPAWN_Y, 0).bytes());
        g.frame.app_state = LOADING;
    }

    // enter_map(), then the frames of the map load: true once the client is in game there.
    bool load_map()
    {
        enter_map();
        return frames(10, [&] { return game_->frame.app_state == RENDERING; }) && game_->frame.app_state == RENDERING;
    }

    void feed(const std::vector<uint8_t>& bytes) { app_test::feed(*game_->net, bytes); }

    // After a return to the character server: that server's list has come (the frames go on
    // to character select) over a connection of the network client's own.
    void character_list_in()
    {
        KeshNet& net = *game_->net;
        platform::tcp_close(KeshNetProbe::sock(net)); // what the return opened
        KeshNetProbe::sock(net) = platform::INVALID_SOCKET_HANDLE;
        charserver_ = std::make_unique<net_test::SocketPair>();
        charserver_->give_client_to(net);
        KeshNetProbe::set_state(net, CHAR_LIST);
    }

    // Runs real frames until done() holds (checked after each) or n frames have run; false
    // when the loop ended first.
    bool frames(
        int n, const std::function<bool()>& done = [] { return false; })
    {
        for (int i = 0; i < n; ++i) {
            if (!run_frame(*game_))
                return false;
            if (done())
                return true;
        }
        return true;
    }

    Game& game() { return *game_; }

  private:
    test_support::LeakCheckPause leaks_;
    std::filesystem::path working_folder_; // the test's, given back at the end
    bool gui_ = false;
    std::unique_ptr<Game> game_ = std::make_unique<Game>();
    net_test::SocketPair pair_;
    std::unique_ptr<net_test::SocketPair> charserver_; // the character server's, after a return there
};

} // namespace app_test
