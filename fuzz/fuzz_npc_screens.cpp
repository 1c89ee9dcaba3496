// The server's NPC conversations as the windows see them: the input is map-phase packets,
// taken in pieces by the packet loop of a session in game, with a GUI frame of the NPC
// windows (conversation box, menu, prompts, stylist, cut-in, identify, progress, digits)
// after each piece, keys pressed now and then. Nothing may crash or read out of bounds, and
// a menu on screen always has one of its own options highlighted. No GL: pictures are not
// loaded (the game data count as absent) and sends go nowhere (a gateway session without a
// connection).
#include "../tests/support/kesh_net_probe.h"
#include "app/screens/npc_dialog.h"
#include "net/kesh_net.h"
#include "ui/imgui_compat.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

KeshNet::TimePoint s_now;
KeshNet::TimePoint fake_now() { return s_now; }

ImGuiContext* gui()
{
    static ImGuiContext* ctx = [] {
        ImGuiContext* c = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        imgui_compat::set_key_map(io);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->AddFontDefault();
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        return c;
    }();
    return ctx;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const size_t piece = 1 + data[1] % 64;
    data += 2;
    size -= 2;

    ImGui::SetCurrentContext(gui());
    s_now = KeshNet::TimePoint(std::chrono::milliseconds(3600000ull));
    KeshNet net;
    net.clock_ = &fake_now;
    net.use_websocket_ = true; // no gateway connection: sends are dropped
    net.pending_palettes_path_ = "/nonexistent-dir/pending_palettes.dat";
    net.account_.account_id = 2000001;
    net.character_.entity_id = 2000001;
    net.character_.map_name = "town01";
    KeshNetProbe::set_state(net, IN_GAME);

    NpcScreens ui;
    NpcScreensFrame frame;
    frame.env.width = 1280;
    frame.env.height = 720;
    frame.in_game_prompts = true;
    frame.hide_ui = (mode & 1) != 0;
    const imgui_compat::Key keys[] = {imgui_compat::Key::Enter, imgui_compat::Key::DownArrow,
                                      imgui_compat::Key::UpArrow, imgui_compat::Key::Escape};

    size_t at = 0;
    for (int round = 0; at < size && round < 4096 && net.state() == IN_GAME; ++round) {
        const size_t n = std::min(piece, size - at);
        KeshNetProbe::rx(net).insert(KeshNetProbe::rx(net).end(), data + at, data + at + n);
        at += n;
        KeshNetProbe::process_map(net);
        s_now += std::chrono::milliseconds(40);
        frame.now_ticks += 40;
        frame.steady_ms32 += 40;

        const imgui_compat::Key key = keys[(data[at - 1] >> 2) % 4];
        const bool press = (data[at - 1] & 3) == 0;
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        if (press)
            imgui_compat::add_key_event(key, true);
        ImGui::NewFrame();
        run_npc_screens(ui, net, frame);
        ImGui::Render();
        if (press)
            imgui_compat::add_key_event(key, false);

        // A menu that was drawn has one of its own options highlighted.
        const NpcDialog& d = net.npc_.dialog;
        if (d.open && !d.menu.empty() && !ui.stylist.stylist_open &&
            (ui.dialog.npc_menu_highlight < 0 || static_cast<size_t>(ui.dialog.npc_menu_highlight) >= d.menu.size()))
            std::abort();
    }
    return 0;
}
