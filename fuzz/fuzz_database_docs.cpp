// Arbitrary bytes as every web document of the database window: the input is the body
// of a finished response for the three lists and the three details, which are then
// polled and drawn in every tab of a headless GUI frame. Nothing may crash, read out of
// bounds or start a request.
#include "ui/hud_layout.h"
#include "ui/windows/database_window.h"
#include "ui/windows/database_window_impl.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::shared_ptr<http::Request> response(const uint8_t* data, size_t size)
{
    auto req = std::make_shared<http::Request>();
    req->status = 200;
    req->body.assign(reinterpret_cast<const char*>(data), size);
    req->state.store(http::Done, std::memory_order_release);
    return req;
}

ImGuiContext* gui()
{
    static ImGuiContext* context = [] {
        ImGuiContext* c = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        return c;
    }();
    return context;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImGui::SetCurrentContext(gui());
    static HudLayout layout("unused.ini");
    DatabaseWindow window;
    DatabaseWindow::Impl& s = window.impl();
    s.open = true;
    // Nothing is dirty and nothing gets clicked: no request may leave.
    s.items_dirty = s.mobs_dirty = s.maps_dirty = false;
    s.item_selected = s.item_loaded = 1;
    s.mob_selected = s.mob_loaded = 1;
    s.map_selected = s.map_loaded = "m";
    for (dbdoc::AsyncDoc* doc : {&s.items_list, &s.item_doc, &s.mobs_list, &s.mob_doc, &s.maps_list, &s.map_doc})
        doc->req = response(data, size);

    for (int tab = 0; tab < 3; ++tab) {
        s.force_tab = tab;
        for (int frame = 0; frame < 2; ++frame) {
            ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            window.draw(nullptr, nullptr, 1280, 720, layout, nullptr);
            ImGui::Render();
        }
    }
    for (const dbdoc::AsyncDoc* doc : {&s.items_list, &s.mobs_list, &s.maps_list})
        if (doc->req || s.items_dirty || s.mobs_dirty || s.maps_dirty)
            std::abort(); // a request was started
    return 0;
}
