/*
 * Maps the player's cell, the map size and a zoom step to a window of texture coordinates, then
 * draws that part of the map picture with dots for the entities inside it. The view and image size
 * computed for a frame feed both the picture and minimap_point, so dots and terrain line up. The
 * rule functions use only their arguments, while draw_minimap reads the game and network state and
 * issues the ImGui calls. The zoom index lives in the HUD state and is written back at the end, so
 * a click changes the picture on the next frame.
 */
#include "app/hud/minimap.h"

#include "app/game.h"
#include "data/entity_db.h"
#include "ui/ui_style.h"

#include <algorithm>
#include <cstdio>
#include <imgui.h>

// =============================================================================================
// Rules
// =============================================================================================

MinimapView minimap_view(float player_x, float player_y, int32_t w, int32_t h, float zoom)
{
    // The defaults cover the whole texture. They are returned for a zero or negative size or zoom,
    // which would otherwise reach the divisions below.
    MinimapView v;
    if (w <= 0 || h <= 0 || zoom <= 0)
        return v;
    // The half cell aims at the middle of the player's cell: x 49 on a map 200 cells wide gives
    // 49.5 / 200 = 0.2475. The v axis is flipped because cell rows count upwards while v grows
    // down the picture.
    const float uc = (player_x + 0.5f) / static_cast<float>(w);
    const float vc = 1.0f - (player_y + 0.5f) / static_cast<float>(h);
    const float half = 0.5f / zoom;
    v.umin = uc - half;
    v.umax = uc + half;
    v.vmin = vc - half;
    v.vmax = vc + half;
    // Near a border the window is shifted, not shrunk, so the zoom stays the same. With zoom 4 and
    // uc 0.05, the range -0.075 to 0.175 becomes 0 to 0.25.
    if (v.umin < 0) {
        v.umax -= v.umin;
        v.umin = 0;
    }
    if (v.umax > 1) {
        v.umin -= v.umax - 1;
        v.umax = 1;
    }
    if (v.vmin < 0) {
        v.vmax -= v.vmin;
        v.vmin = 0;
    }
    if (v.vmax > 1) {
        v.vmin -= v.vmax - 1;
        v.vmax = 1;
    }
    // This matters for a zoom below 1, where the window is wider than the texture and the shifts
    // leave a negative minimum. The clamp then gives the whole texture.
    v.umin = std::max(v.umin, 0.0f);
    v.vmin = std::max(v.vmin, 0.0f);
    return v;
}

MinimapImageSize minimap_image_size(int32_t tex_w, int32_t tex_h)
{
    MinimapImageSize img;
    if (tex_w <= 0 || tex_h <= 0)
        return img;
    // The longer side gets 200 and the other follows the aspect ratio: a 400 x 100 texture becomes
    // 200 x 50.
    const float a = static_cast<float>(tex_w) / static_cast<float>(tex_h);
    if (a >= 1) {
        img.w = 200;
        img.h = 200 / a;
    } else {
        img.w = 200 * a;
        img.h = 200;
    }
    return img;
}

bool minimap_point(const MinimapView& v, const MinimapImageSize& img, float px, float py, float cell_x, float cell_y,
                   int32_t w, int32_t h, float* sx, float* sy)
{
    // An empty map or view would divide by zero. This exit leaves sx and sy untouched, while a
    // point outside the image still gets its coordinates written.
    if (w <= 0 || h <= 0 || v.umax <= v.umin || v.vmax <= v.vmin)
        return false;
    *sx = px + (cell_x / static_cast<float>(w) - v.umin) / (v.umax - v.umin) * img.w;
    *sy = py + ((1.0f - cell_y / static_cast<float>(h)) - v.vmin) / (v.vmax - v.vmin) * img.h;
    return *sx >= px && *sx <= px + img.w && *sy >= py && *sy <= py + img.h;
}

MinimapDot minimap_dot(const MinimapDotInput& in)
{
    // Tested before the object type, so a portal gets the warp dot whatever type number it
    // carries.
    if (in.classify == EntityDb::WARP_PORTAL)
        return MinimapDot::Warp;
    switch (in.object_type) {
    case 0:
        if (in.party_member)
            return MinimapDot::PartyMember;
        // Without the zero test, two players who both have no guild would count as guild mates.
        // Party membership is checked first and wins over a shared guild.
        if (in.own_guild_id != 0 && in.own_guild_id == in.guild_id)
            return MinimapDot::GuildMember;
        return MinimapDot::Player;
    case 5:
        return MinimapDot::Monster;
    case 6:
        return MinimapDot::EventNpc;
    default:
        return MinimapDot::Other;
    }
}

uint32_t minimap_dot_colour(MinimapDot dot)
{
    switch (dot) {
    case MinimapDot::Warp:
        return IM_COL32(200, 120, 255, 230);
    case MinimapDot::PartyMember:
        return IM_COL32(80, 255, 120, 230);
    case MinimapDot::GuildMember:
        return IM_COL32(255, 180, 50, 230);
    case MinimapDot::Player:
        return IM_COL32(120, 200, 255, 230);
    case MinimapDot::Monster:
        return IM_COL32(255, 90, 90, 230);
    case MinimapDot::EventNpc:
        return IM_COL32(255, 220, 120, 230);
    case MinimapDot::Other:
        break;
    }
    return IM_COL32(220, 220, 220, 200);
}

// =============================================================================================
// Drawing
// =============================================================================================

void draw_minimap(Game& g)
{
    // The picture the map load made from the walk grid.
    const uint32_t texture = g.map.minimap_texture;
    const int32_t W = g.map.altitude.width, Hc = g.map.altitude.height;
    // The network client is dereferenced right below, so its null test has to stay ahead of that.
    if (!g.map.map_ready || texture == 0 || W <= 0 || Hc <= 0 || !g.net)
        return;
    const KeshNet& net = *g.net;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const MinimapImageSize img = minimap_image_size(g.map.minimap_w, g.map.minimap_h);
    int32_t& zoom_index = g.hud.minimap_zoom_index;
    // The clamp keeps the table read within its three entries. This zoom is fixed before the
    // buttons run.
    const float z = MINIMAP_ZOOM_LVL[std::clamp(zoom_index, 0, 2)];
    const float px = g.walking.sp_x, py = g.walking.sp_y;

    HudLayout& layout = g.hud_layout;
    layout.begin_pos(HudLayout::MINIMAP, ImVec2(display.x - 8, 8), ImVec2(1, 0));
    // The width is the 200 pixel picture plus 8 pixels of padding on both sides.
    ImGui::SetNextWindowSize(ImVec2(216, 256), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.82f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    const bool shown = ImGui::Begin("##minimap", nullptr,
                                    HudLayout::filter_flags(ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                            ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                                            ImGuiWindowFlags_NoSavedSettings));
    layout.track(HudLayout::MINIMAP);
    int32_t new_zoom = zoom_index;
    // ImGui needs End after Begin even when Begin returns false, so only the contents are
    // conditional.
    if (shown) {
        if (ui_font_body)
            ImGui::PushFont(ui_font_body);
        const float header_y = ImGui::GetCursorPosY();
        ImGui::TextColored(ui_style::COL_GOLD, "%s", net.character_.map_name.c_str());
        ImGui::SameLine();
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "%.0f, %.0f", px, py);
        ImGui::SameLine();
        // Two 20 pixel buttons and a 4 pixel gap starting at 164 end at 208, exactly at the right
        // padding of the 216 pixel window.
        ImGui::SetCursorPos(ImVec2(164, header_y));
        if (ImGui::Button("-##mm_zout", ImVec2(20, 18)) && new_zoom > 0)
            --new_zoom;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Zoom out");
        ImGui::SameLine(0, 4);
        if (ImGui::Button("+##mm_zin", ImVec2(20, 18)) && new_zoom < 2)
            ++new_zoom;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Zoom in");

        ImGui::SetCursorPosY(header_y + 22);
        const ImVec2 o = ImGui::GetCursorScreenPos();
        // Draw list calls do not move the layout cursor. This item reserves the square so that the
        // texts below start under the picture.
        ImGui::Dummy(ImVec2(200, 200));
        const MinimapView v = minimap_view(px, py, W, Hc, z);
        // Centres a picture that does not fill the square: one 50 high starts 75 pixels down.
        const ImVec2 p(o.x + (200 - img.w) / 2, o.y + (200 - img.h) / 2);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)), p,
                     ImVec2(p.x + img.w, p.y + img.h), ImVec2(v.umin, v.vmin), ImVec2(v.umax, v.vmax));
        dl->AddRect(o, ImVec2(o.x + 200, o.y + 200), ImGui::GetColorU32(ui_style::COL_GOLD), 0, 0, 1.5f);

        const uint32_t own_id = net.character_.entity_id;
        for (const auto& [id, e] : net.world_.entities) {
            (void)id;
            if (e.id == own_id)
                continue;
            float sx = 0, sy = 0;
            if (!minimap_point(v, img, p.x, p.y, e.x, e.y, W, Hc, &sx, &sy))
                continue;
            MinimapDotInput in;
            in.classify = EntityDb::classify(e.job);
            in.object_type = e.type;
            in.guild_id = e.guild_id;
            in.own_guild_id = net.affiliation_.guild_id;
            if (net.party_.in_party)
                for (const PartyMember& m : net.party_.members)
                    if (m.account_id == e.id)
                        in.party_member = true;
            const MinimapDot dot = minimap_dot(in);
            const uint32_t colour = minimap_dot_colour(dot);
            if (dot == MinimapDot::Warp) {
                const ImVec2 c(sx, sy);
                dl->AddQuadFilled(ImVec2(c.x - 3.5f, c.y), ImVec2(c.x, c.y - 3.5f), ImVec2(c.x + 3.5f, c.y),
                                  ImVec2(c.x, c.y + 3.5f), colour);
            } else {
                dl->AddCircleFilled(ImVec2(sx, sy), 2.5f, colour);
            }
        }
        float sx = 0, sy = 0;
        // The result is ignored because the view is built around this same half-cell point. The
        // dot sits mid-picture until the view is shifted at a border, and it is drawn last to stay
        // on top.
        minimap_point(v, img, p.x, p.y, px + 0.5f, py + 0.5f, W, Hc, &sx, &sy);
        dl->AddCircleFilled(ImVec2(sx, sy), 4, IM_COL32(0, 0, 0, 230));
        dl->AddCircleFilled(ImVec2(sx, sy), 3, IM_COL32(255, 255, 255, 255));

        const bool fps = g.settings.show_fps != 0;
        if (fps)
            ImGui::TextColored(ui_style::COL_TEXT_DIM, "%.0f fps", ImGui::GetIO().Framerate);
        if (g.settings.show_ping && net.state() == IN_GAME) {
            if (fps)
                ImGui::SameLine();
            ImGui::TextColored(ui_style::COL_TEXT_DIM, "%u ms", net.map_.ping_ms);
        }
        if (ui_font_body)
            ImGui::PopFont();
    }
    ImGui::End();
    // Matches the three pushes before Begin, which happen whether or not the window is shown.
    ImGui::PopStyleVar(3);
    zoom_index = new_zoom;
}
