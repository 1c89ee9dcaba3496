/*
 * Shows one NPC illustration at a time. The name wanted comes out of cutin_request; update_cutin
 * compares it with the one held in CutinState and, when it differs, has load_cutin_image read and
 * decode the file before uploading it as a texture. draw_cutin then puts that texture where
 * cutin_placement says. A texture id of 0 is the shared sign that there is nothing to draw, so a
 * failed load needs no further handling.
 */
#include "app/screens/cutins.h"

#include "net/kesh_net_types.h"
#include "render/texture_upload.h"
#include "services/log.h"
#include "ui/imgui_compat.h"

#include <exception>
#include <imgui.h>

namespace {

// "data\texture\유저인터페이스\illust\" with the folder name in code page 949.
constexpr const char* CUTIN_FOLDER =
    "data\\texture\\\xC0\xAF\xC0\xFA\xC0\xCE\xC5\xCD\xC6\xE4\xC0\xCC\xBD\xBA\\illust\\";

} // namespace

// =============================================================================================
// Decisions
// =============================================================================================

std::string cutin_archive_path(const std::string& name)
{
    std::string file = name;
    // "face.jpg" has its dot at 4 and 8 characters, and 4 + 5 is not below 8, so it stays;
    // "npc.portrait" has it at 3 of 12 and becomes "npc.portrait.bmp". The npos test is needed
    // because npos + 5 wraps round to 4, which would let a short name without a dot through.
    const size_t dot = name.rfind('.');
    // The extension is kept when the last dot lies among the last five characters.
    if (dot == std::string::npos || dot + 5 < name.size())
        file += ".bmp";
    return CUTIN_FOLDER + file;
}

CutinPlacement cutin_placement(uint8_t type, float width, float height, std::optional<float> box_center_x)
{
    CutinPlacement p;
    switch (type) {
    case 0:
        p = {0.0f, height, 0.0f, 1.0f, false};
        break;
    case 1:
        // On 800 x 600 the anchor is (400, 600); with pivot (0.5, 1) a 200 x 300 picture covers x
        // 300 to 500 and y 300 to 600.
        p = {0.5f * width, height, 0.5f, 1.0f, false};
        break;
    case 2:
        p = {width, height, 1.0f, 1.0f, false};
        break;
    default:
        p = {box_center_x ? *box_center_x : 0.5f * width, 0.33f * height, 0.5f, 0.5f, type == 3};
        break;
    }
    return p;
}

CutinRequest cutin_request(bool stylist_open, const NpcDialog& dialog)
{
    CutinRequest r;
    if (stylist_open)
        return r;
    // The name stays empty here, and an empty name makes update_cutin drop the picture.
    if (dialog.stylist_open) {
        r.open_stylist = true;
        return r;
    }
    r.name = dialog.cutin_image;
    return r;
}

std::optional<ImageData> load_cutin_image(const AssetReader& reader, const std::string& name)
{
    const std::string path = cutin_archive_path(name);
    // Calling an empty std::function would throw, so a reader that is not set counts as a missing
    // file.
    std::optional<std::vector<uint8_t>> bytes = reader ? reader(path) : std::nullopt;
    if (!bytes || bytes->empty()) {
        log_write("[Cutin] ZOTH miss: %s\n", path.c_str());
        return std::nullopt;
    }
    try {
        // Illustrations are BMP files; a JPEG or PNG one ("face.jpg") decodes as well.
        return load_image(*bytes);
    } catch (const std::exception& e) {
        log_write("[Cutin] decode failed for '%s': %s\n", path.c_str(), e.what());
        return std::nullopt;
    }
}

// =============================================================================================
// Picture and window
// =============================================================================================

void release_cutin(CutinState& s)
{
    if (s.cutin_tex != 0)
        delete_texture(s.cutin_tex);
    // Zeroing the id makes a second release do nothing and keeps draw_cutin from using a deleted
    // texture.
    s.cutin_tex = 0;
    s.cutin_size[0] = s.cutin_size[1] = 0;
}

void update_cutin(CutinState& s, const std::string& requested, bool game_data_loaded, const AssetReader& reader)
{
    if (requested == s.cutin_name)
        return;
    release_cutin(s);
    // Stored before the load is tried, so a file that is missing or broken is read and logged
    // once, not in every frame.
    s.cutin_name = requested;
    if (requested.empty() || !game_data_loaded)
        return;
    const std::optional<ImageData> image = load_cutin_image(reader, requested);
    if (!image || image->width <= 0 || image->height <= 0)
        return;
    s.cutin_tex = upload_rgba_texture(image->pixels.data(), image->width, image->height, false, true);
    s.cutin_size[0] = image->width;
    s.cutin_size[1] = image->height;
}

void draw_cutin(CutinState& s, uint8_t type, float width, float height, std::optional<float> box_center_x)
{
    // The flag is taken and cleared before the early return, so any frame without the draggable
    // picture counts as a gap and the window is positioned afresh when it returns.
    const bool was_dragging = s.drag_shown;
    s.drag_shown = false;
    if (s.cutin_tex == 0 || type == 255)
        return;
    const CutinPlacement p = cutin_placement(type, width, height, box_center_x);
    const ImVec2 size(static_cast<float>(s.cutin_size[0]), static_cast<float>(s.cutin_size[1]));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // Nor a border: the window clips its contents inside its border, which would take the
    // picture's outermost pixels.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    if (p.draggable) {
        // Turns anchor and pivot into a top-left corner: on 800 x 600 without a box centre, a 200
        // x 300 picture starts at (400 - 100, 198 - 150) = (300, 48).
        if (s.drag_pos[0] < 0.0f) {
            s.drag_pos[0] = p.anchor_x - p.pivot_x * size.x;
            s.drag_pos[1] = p.anchor_y - p.pivot_y * size.y;
        }
        // Placed where it was left each time it appears; while it shows, the player moves it
        // (a position set in every frame would undo each drag).
        if (!was_dragging)
            ImGui::SetNextWindowPos(ImVec2(s.drag_pos[0], s.drag_pos[1]), ImGuiCond_Always);
        s.drag_shown = true;
        ImGui::SetNextWindowSize(size, ImGuiCond_Always);
        ImGui::Begin("##cutin", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                         ImGuiWindowFlags_NoSavedSettings);
        // Read back after Begin, which has applied any drag by then, so the image follows the
        // window in the same frame and the position is kept for the next appearance.
        const ImVec2 pos = ImGui::GetWindowPos();
        s.drag_pos[0] = pos.x;
        s.drag_pos[1] = pos.y;
        ImGui::GetWindowDrawList()->AddImage(imgui_compat::texture_id(s.cutin_tex), pos,
                                             ImVec2(pos.x + size.x, pos.y + size.y));
        ImGui::End();
    } else {
        // ImGui applies the pivot itself here, so the picture stays on its anchor whatever its
        // size; the window takes its size from the image inside it.
        ImGui::SetNextWindowPos(ImVec2(p.anchor_x, p.anchor_y), ImGuiCond_Always, ImVec2(p.pivot_x, p.pivot_y));
        ImGui::Begin("##cutin", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav);
        ImGui::Image(imgui_compat::texture_id(s.cutin_tex), size);
        ImGui::End();
    }
    // Both branches come through here, matching the two style variables and the one colour pushed
    // above.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}
