/*
 * Finds the player's map in the compiled-in table, draws the picture of the chosen world and lays
 * rectangles, diamonds, tooltips and two small panels over it. The rules at the top are plain
 * functions without ImGui or window state; the window calls them each frame and keeps zoom, pan,
 * picked map and textures between frames. In a frame the order matters: tabs settle the world, the
 * picture is loaded, wheel and drag change the pan, the pan is clamped, and the overlays are then
 * placed from that origin and scale. init has to supply the reader before the first draw, and
 * shutdown releases the textures.
 */
#include "ui/windows/world_map_window.h"

#include "data/achievements.h"
#include "net/kesh_net.h"
#include "render/texture_upload.h"
#include "resources/sprite.h"
#include "resources/texture.h"
#include "services/log.h"
#include "ui/hud_layout.h"
#include "ui/imgui_compat.h"
#include "ui/ui_style.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

// =============================================================================================
// Rules
// =============================================================================================

namespace world_map {

// Compares the name exactly with the table keys, world by world, so the first match wins if a key
// occurs twice. The returned entry points into WM_WORLDS itself, which lets draw recognise the
// player's rectangle by comparing addresses.
Current find_current(const std::string& map_name)
{
    Current c;
    if (map_name.empty())
        return c;
    // The break leaves the inner loop; the test of c.map in this condition is what ends the search
    // over the worlds.
    for (int w = 0; w < WM_WORLD_COUNT && !c.map; ++w)
        for (int i = 0; i < WM_WORLDS[w].map_count; ++i)
            if (map_name == WM_WORLDS[w].maps[i].key) {
                c.world = w;
                c.map = &WM_WORLDS[w].maps[i];
                break;
            }
    // Dungeon maps have no rectangle of their own on the canvas, so without this swap a map
    // sharing a field map's area would light up its marker but no rectangle. If no field map
    // matches in all four numbers, the dungeon entry stays.
    if (c.map && c.map->group < WM_FIELD_GROUP) {
        // A dungeon map whose rectangle a field map of its world shares is shown as that map.
        const WmWorld& world = WM_WORLDS[c.world];
        for (int i = 0; i < world.map_count; ++i) {
            const WmMap& m = world.maps[i];
            if (m.group >= WM_FIELD_GROUP && m.top == c.map->top && m.left == c.map->left && m.width == c.map->width &&
                m.height == c.map->height) {
                c.map = &m;
                break;
            }
        }
    }
    return c;
}

// Swaps the text after the last dot. The test is case-sensitive: "a.bmp" gives "a.jpg", while
// "a.jpg" and "a.BMP" both give "a.bmp".
std::string alternative_picture_path(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return "";
    return path.substr(0, dot) + (path.compare(dot, std::string::npos, ".bmp") == 0 ? ".jpg" : ".bmp");
}

// Uses the sign of the wheel value, not its size, so a value of 3 is still one step. From 1.0 one
// step in gives 1.15; from 7.5 it would give 8.625 and is held at 8.
float wheel_zoom(float zoom, float wheel)
{
    if (wheel == 0.0f)
        return zoom;
    return std::clamp(wheel > 0 ? zoom * 1.15f : zoom / 1.15f, 1.0f, 8.0f);
}

float button_zoom(float zoom, bool in) { return std::clamp(in ? zoom * 1.3f : zoom / 1.3f, 1.0f, 8.0f); }

// The picture point under the anchor lies (anchor - pan) from the picture's edge, and that
// distance grows by new_zoom / old_zoom. With pan -100, anchor 300 and zoom 1 to 1.5 the result is
// -100 - 400 * 0.5 = -300; the point was 400 pixels in and is now 600, which is again 400 at zoom
// 1.
float pan_after_zoom(float pan, float anchor, float old_zoom, float new_zoom)
{
    // Guards the division below; the pan is returned as it was.
    if (old_zoom <= 0.0f)
        return pan;
    return pan - (anchor - pan) * (new_zoom / old_zoom - 1.0f);
}

// For a canvas of 800, a picture of 600 is put at 100 whatever the pan was. A picture of 1000 may
// move between -200 and 0, so a pan of -300 becomes -200 and a pan of 50 becomes 0.
float clamp_pan(float pan, float canvas, float picture)
{
    if (picture < canvas)
        return (canvas - picture) * 0.5f;
    return std::min(0.0f, std::max(canvas - picture, pan));
}

// The floor of 6 holds up to a zoom of 1.2; a zoom of 2 gives 10. Markers thus grow with the zoom
// but do not depend on how the picture was fitted to the canvas.
float marker_half_size(float zoom) { return std::max(6.0f, 5.0f * zoom); }

void window_geometry(float screen_w, float screen_h, float& w, float& h, float& x, float& y)
{
    // Never larger than the display, never placed above or left of it, so the title bar
    // (and with it the close button and the drag) stays reachable on small displays.
    w = std::max(200.0f, std::min(1200.0f, screen_w));
    h = std::max(200.0f, std::min(1020.0f, screen_h));
    // On a 1920 x 1080 display the window is 1200 x 1020 at (360, 30). When the window is wider
    // than the display the difference is negative, and the max keeps the position at 0.
    x = std::max(0.0f, (screen_w - w) * 0.5f);
    y = std::max(0.0f, (screen_h - h) * 0.5f);
}

const char* label(const WmMap& m) { return m.display[0] ? m.display : m.key; }

// The file numbers do not follow the style numbers, hence a table per sex: style 8 is file 8 for a
// male and 12 for a female. Styles 0 and 1 share file 2.
unsigned hair_file_number(uint16_t style, uint8_t sex)
{
    static const uint16_t HAIR_M[13] = {2, 2, 1, 7, 5, 4, 3, 6, 8, 9, 10, 12, 11};
    static const uint16_t HAIR_F[13] = {2, 2, 4, 7, 1, 5, 3, 6, 12, 10, 9, 11, 8};
    // The tables end at index 12; a higher style is taken as the file number itself, which also
    // keeps the index in range.
    if (style > 12)
        return style;
    return sex != 0 ? HAIR_M[style] : HAIR_F[style];
}

namespace {
// The sex words of the file names in code page 949: male, female.
const char* sex_word(uint8_t sex) { return sex != 0 ? "\xB3\xB2" : "\xBF\xA9"; }
} // namespace

// The sex word appears twice, as folder and as file name suffix. The number is the one from
// hair_file_number, so female style 2 leads to a file starting with "4_".
std::string head_sprite_path(uint16_t style, uint8_t sex)
{
    // data\sprite\<human folder>\<head folder>\<sex>\<n>_<sex>.spr
    const std::string n = std::to_string(hair_file_number(style, sex));
    return std::string("data\\sprite\\\xC0\xCE\xB0\xA3\xC1\xB7\\\xB8\xD3\xB8\xAE\xC5\xEB\\") + sex_word(sex) + "\\" +
           n + "_" + sex_word(sex) + ".spr";
}

// Must use the same file number as head_sprite_path so that palette and sprite belong together:
// female style 2 in colour 3 ends in "4_", the sex word and "_3.pal".
std::string hair_palette_path(uint16_t style, uint16_t colour, uint8_t sex)
{
    // data\palette\<hair folder>\<hair word><n>_<sex>_<colour>.pal
    const std::string n = std::to_string(hair_file_number(style, sex));
    return std::string("data\\palette\\\xB8\xD3\xB8\xAE\\\xB8\xD3\xB8\xAE") + n + "_" + sex_word(sex) + "_" +
           std::to_string(colour) + ".pal";
}

} // namespace world_map

// =============================================================================================
// Window
// =============================================================================================

void WorldMapWindow::init(AssetReader reader) { reader_ = std::move(reader); }

// A pan of 0 is no final position: clamp_pan in the same draw centres the axis on which the fitted
// picture is smaller than the canvas.
void WorldMapWindow::reset_view(int /*world*/)
{
    zoom_ = 1.0f;
    pan_x_ = pan_y_ = 0.0f;
}

void WorldMapWindow::shutdown()
{
    for (WorldTexSlot& s : world_tex_) {
        if (s.texture)
            delete_texture(s.texture);
        // Clearing both the handle and the attempt mark lets a later draw load the picture again
        // and keeps a second shutdown from deleting a texture twice.
        s.texture = 0;
        s.attempted = 0;
    }
    if (head_tex_)
        delete_texture(head_tex_);
    head_tex_ = 0;
}

void WorldMapWindow::load_world_texture(int w)
{
    if (w < 0 || w >= WM_WORLD_COUNT || world_tex_[w].attempted)
        return;
    // Marked before anything can fail, so a missing or broken picture is not read and logged again
    // every frame. A call without a reader counts as the attempt too, so init has to come first.
    world_tex_[w].attempted = 1;
    if (!reader_)
        return;
    const char* path = WM_WORLDS[w].texture;
    std::optional<std::vector<uint8_t>> bytes = reader_(path);
    // An empty file is treated like a missing one. The second name is tried at most once, and the
    // log below names the path from the table, not the alternative.
    if (!bytes || bytes->empty()) {
        const std::string other = world_map::alternative_picture_path(path);
        if (!other.empty())
            bytes = reader_(other);
    }
    if (!bytes || bytes->empty()) {
        log_write("WorldMap: failed to load texture: %s\n", path);
        return;
    }
    // An exception from decoding leaves the slot at texture 0 and size 0; draw then shows its text
    // in place of the picture.
    try {
        const ImageData image = load_image(*bytes);
        const uint32_t tex = upload_rgba_texture(image.pixels.data(), image.width, image.height, false, true);
        world_tex_[w].texture = tex;
        world_tex_[w].width = image.width;
        world_tex_[w].height = image.height;
    } catch (const std::exception& e) {
        log_write("WorldMap: decode error for %s: %s\n", path, e.what());
    }
}

// Called every frame, so it has to return quickly when nothing changed. The looks are remembered
// before the build starts, which makes the failure flag belong to exactly these looks; new looks
// drop the old texture and get a fresh attempt.
void WorldMapWindow::update_head_sprite(uint16_t hair_style, uint16_t hair_colour, uint8_t sex)
{
    const bool same = hair_style == head_style_ && hair_colour == head_color_ && sex == head_sex_;
    // Same looks with neither a texture nor a failure fall through to a build. That is the state
    // after a shutdown, after a call without a reader, or when draw has cleared the flag.
    if (same && (head_tex_ != 0 || head_failed_))
        return;
    if (!same && head_tex_ != 0) {
        delete_texture(head_tex_);
        head_tex_ = 0;
    }
    head_style_ = hair_style;
    head_color_ = hair_colour;
    head_sex_ = sex;
    head_failed_ = 0;
    if (!reader_)
        return;
    // A build that fails is not tried again for these looks until the next map.
    head_failed_ = 1;
    // From here on each early return and any caught exception leaves the flag at 1; it is cleared
    // only once the upload has returned a texture.
    const std::optional<std::vector<uint8_t>> spr = reader_(world_map::head_sprite_path(hair_style, sex));
    if (!spr || spr->empty())
        return;
    std::optional<std::vector<uint8_t>> pal;
    // Colour 0 uses the sprite's own palette. For other colours a missing palette file is no
    // failure: the head is built with the sprite's own colours.
    if (hair_colour != 0)
        pal = reader_(world_map::hair_palette_path(hair_style, hair_colour, sex));
    try {
        Sprite sprite;
        sprite.load(*spr, pal.has_value());
        // reapply_palette gets a bare pointer without a length, so a file under 1024 bytes is
        // passed over.
        if (pal && pal->size() >= 1024)
            sprite.reapply_palette(pal->data());
        if (sprite.frames.empty())
            return;
        const SpriteFrame& f = sprite.frames[0];
        if (f.width <= 0 || f.height <= 0 || f.rgba.empty())
            return;
        head_tex_ = upload_rgba_texture(f.rgba.data(), f.width, f.height, true, true);
        head_width_ = f.width;
        head_height_ = f.height;
        head_failed_ = head_tex_ == 0;
    } catch (const std::exception&) {
        // No marker; the failure is remembered.
    }
}

void WorldMapWindow::draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float screen_w, float screen_h,
                          HudLayout& layout)
{
    if (!open)
        return;
    float win_w = 0, win_h = 0, def_x = 0, def_y = 0;
    world_map::window_geometry(screen_w, screen_h, win_w, win_h, def_x, def_y);
    ImGui::SetNextWindowSize(ImVec2(win_w, win_h), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.96f);
    layout.begin_pos(HudLayout::WORLD_MAP, ImVec2(def_x, def_y), ImVec2(0, 0));
    // ImGui wants a bool to write the close button's result to, while open is a uint8_t, so the
    // value goes through a local and back.
    bool open_flag = open != 0;
    const bool shown = ui_style::begin_window("World Map##wm_win", header_font, &open_flag,
                                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                                                  ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse);
    open = open_flag ? 1 : 0;
    layout.track(HudLayout::WORLD_MAP);
    if (!shown) {
        // ImGui requires End for every Begin, even when Begin reports that nothing is visible.
        ImGui::End();
        return;
    }
    if (body_font)
        ImGui::PushFont(body_font);

    // The player's map.
    const std::string& map_name = net.character_.map_name;
    const world_map::Current current = world_map::find_current(map_name);

    // Head marker; a failure is retried on the next map.
    if (head_failed_ && head_failed_map_ != map_name)
        head_failed_ = 0;
    // The flag has to be cleared before this call, since for unchanged looks update_head_sprite
    // returns at once while it is set.
    update_head_sprite(net.character_.hair_style, net.character_.hair_color, net.account_.sex);
    // Records where the failure happened; on the next frame the names are equal and the flag
    // stays, which stops a retry every frame.
    if (head_failed_)
        head_failed_map_ = map_name;

    // Tabs.
    const int previous_world = world_;
    if (ImGui::BeginTabBar("##wm_tabs", 0)) {
        for (int i = 0; i < WM_WORLD_COUNT; ++i) {
            ImGuiTabItemFlags flags = 0;
            // A player's map that is not in the table has world -1, which equals no tab, so the
            // request stays set until a known map is entered.
            if (focus_current_world && i == current.world) {
                flags = ImGuiTabItemFlags_SetSelected;
                focus_current_world = 0;
            }
            if (ImGui::BeginTabItem(WM_WORLDS[i].label, nullptr, flags)) {
                world_ = i;
                ImGui::EndTabItem();
            }
        }
        ImGui::EndTabBar();
    }
    // Zoom and pan refer to one picture, so they are not carried over to another world.
    if (world_ != previous_world)
        reset_view(world_);
    load_world_texture(world_);

    // Canvas and view.
    const WmWorld& world = WM_WORLDS[world_];
    const WorldTexSlot& slot = world_tex_[world_];
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(corner, ImVec2(corner.x + avail.x, corner.y + avail.y), IM_COL32(10, 14, 30, 255));
    dl->PushClipRect(corner, ImVec2(corner.x + avail.x, corner.y + avail.y), true);
    // The scale at which the whole picture just fits: a 2000 x 1000 picture on a 1000 x 800 canvas
    // gives min(0.5, 0.8) = 0.5, and a zoom of 2 then shows it at full size. Without a picture 1
    // avoids a division by zero.
    const float fit = slot.width > 0 && slot.height > 0 ? std::min(avail.x / static_cast<float>(slot.width),
                                                                   avail.y / static_cast<float>(slot.height))
                                                        : 1.0f;
    float scale = fit * zoom_;
    ImGui::SetCursorScreenPos(corner);
    // Makes the canvas one item that can be hovered and that takes mouse presses, which would
    // otherwise drag the window. ImGui does not accept a size of 0, hence the minimum of 1.
    ImGui::InvisibleButton("##wm_canvas", ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 mouse = io.MousePos;
    if (hovered && io.MouseWheel != 0.0f) {
        const float new_zoom = world_map::wheel_zoom(zoom_, io.MouseWheel);
        // Both pans need the old zoom, so zoom_ is replaced after them. The scale is then computed
        // anew so that this frame already draws with the new zoom.
        pan_x_ = world_map::pan_after_zoom(pan_x_, mouse.x - corner.x, zoom_, new_zoom);
        pan_y_ = world_map::pan_after_zoom(pan_y_, mouse.y - corner.y, zoom_, new_zoom);
        zoom_ = new_zoom;
        scale = fit * zoom_;
    }
    if (hovered && ImGui::IsMouseDragging(ImGuiMouseButton_Right, 2.0f)) {
        if (!dragging_) {
            dragging_ = 1;
            // The drag delta counts from the button press, not from the last frame, so it is added
            // to the pan held at the start; adding it to the current pan would speed the picture
            // up.
            drag_start_x_ = pan_x_;
            drag_start_y_ = pan_y_;
        }
        const ImVec2 d = ImGui::GetMouseDragDelta(ImGuiMouseButton_Right, 2.0f);
        pan_x_ = drag_start_x_ + d.x;
        pan_y_ = drag_start_y_ + d.y;
    } else {
        dragging_ = 0;
    }
    const ImVec2 picture(static_cast<float>(slot.width) * scale, static_cast<float>(slot.height) * scale);
    // Wheel, drag, tab change and last frame's zoom buttons all pass through this clamp before
    // anything is placed. It runs after the scale is final because the limits depend on the
    // picture's size on screen.
    pan_x_ = world_map::clamp_pan(pan_x_, avail.x, picture.x);
    pan_y_ = world_map::clamp_pan(pan_y_, avail.y, picture.y);
    const ImVec2 origin(corner.x + pan_x_, corner.y + pan_y_);
    if (slot.texture) {
        dl->AddImage(imgui_compat::texture_id(slot.texture), origin,
                     ImVec2(origin.x + picture.x, origin.y + picture.y));
    } else {
        const char* text = "Texture not found";
        const ImVec2 ts = ImGui::CalcTextSize(text);
        dl->AddText(ImVec2(corner.x + avail.x * 0.5f - ts.x * 0.5f, corner.y + avail.y * 0.5f - ts.y * 0.5f),
                    IM_COL32(180, 180, 180, 200), text);
    }

    // Map rectangles.
    const float t = 0.5f * std::sin(3.0f * static_cast<float>(ImGui::GetTime())) + 0.5f;
    const bool can_hover = hovered && !dragging_;
    const WmMap* hovered_map = nullptr;
    for (int i = 0; i < world.map_count; ++i) {
        const WmMap& m = world.maps[i];
        if (m.group < WM_FIELD_GROUP)
            continue;
        // Table pixels become screen pixels: with a scale of 0.5, a left of 200 lies 100 pixels
        // right of the picture's corner.
        const ImVec2 mn(origin.x + m.left * scale, origin.y + m.top * scale);
        const ImVec2 size(m.width * scale, m.height * scale);
        const ImVec2 mx(mn.x + size.x, mn.y + size.y);
        const bool over = can_hover && mouse.x >= mn.x && mouse.x <= mx.x && mouse.y >= mn.y && mouse.y <= mx.y;
        // Where rectangles overlap or share an edge, the later table entry wins the hover.
        if (over)
            hovered_map = &m;
        // The order of the cases is the priority: player's map, picked map, hovered map, visited
        // map. A map gets one style, so hovering the picked map does not change its look.
        if (&m == current.map) {
            dl->AddRectFilled(mn, mx, IM_COL32(255, 220, 110, static_cast<int>(25 * t + 30)));
            dl->AddRect(mn, mx, IM_COL32(255, 220, 110, static_cast<int>(100 * t + 120)), 0.0f, 0, 2.5f);
            if (head_tex_ && head_width_ > 0 && head_height_ > 0) {
                // Fits the head into the rectangle without distortion and enlarges it at most
                // twice. A 40 x 50 head in a 60 x 100 rectangle gets min(1.5, 2, 2) = 1.5, so 60 x
                // 75, centred with 12.5 pixels above and below.
                const float s = std::min({size.x / head_width_, size.y / head_height_, 2.0f});
                const ImVec2 ms(head_width_ * s, head_height_ * s);
                const ImVec2 tl(mn.x + (size.x - ms.x) * 0.5f, mn.y + (size.y - ms.y) * 0.5f);
                // The texture's V coordinate runs from 1 to 0 here, unlike the world picture,
                // which is drawn with the default coordinates.
                dl->AddImage(imgui_compat::texture_id(head_tex_), tl, ImVec2(tl.x + ms.x, tl.y + ms.y), ImVec2(0, 1),
                             ImVec2(1, 0));
            }
        } else if (selected_map_ == m.key) {
            dl->AddRectFilled(mn, mx, IM_COL32(200, 180, 100, 30));
            dl->AddRect(mn, mx, IM_COL32(200, 180, 100, 200), 0.0f, 0, 2.0f);
        } else if (over) {
            dl->AddRectFilled(mn, mx, IM_COL32(255, 255, 255, 20));
            dl->AddRect(mn, mx, IM_COL32(255, 255, 255, 160), 0.0f, 0, 1.5f);
        } else if (g_achievements.is_map_visited(m.key)) {
            dl->AddRect(mn, mx, IM_COL32(180, 170, 120, 60), 0.0f, 0, 1.0f);
        }
    }

    // Dungeon markers.
    const WmDungeon* hovered_marker = nullptr;
    const float half = world_map::marker_half_size(zoom_);
    for (int d = 0; d < world.dungeon_count; ++d) {
        const WmDungeon& k = world.dungeons[d];
        const ImVec2 c(origin.x + (k.left + k.width * 0.5f) * scale, origin.y + (k.top + k.height * 0.5f) * scale);
        // The hit area is the square around the diamond plus 2 pixels on each side, which makes
        // small markers easier to point at.
        const bool over = can_hover && mouse.x >= c.x - half - 2 && mouse.x <= c.x + half + 2 &&
                          mouse.y >= c.y - half - 2 && mouse.y <= c.y + half + 2;
        if (over)
            hovered_marker = &k;
        bool is_current = false;
        // Compares the raw map name, not current.map, because find_current may have replaced the
        // dungeon map by a field map. The marker then still lights up along with the rectangle.
        for (int i = 0; i < world.map_count && !is_current; ++i)
            is_current = world.maps[i].group == k.id && map_name == world.maps[i].key;
        // The corners run clockwise from the top, the order ImGui needs for smooth edges on a
        // filled polygon.
        const ImVec2 pts[4] = {ImVec2(c.x, c.y - half), ImVec2(c.x + half, c.y), ImVec2(c.x, c.y + half),
                               ImVec2(c.x - half, c.y)};
        ImU32 fill, outline;
        if (is_current) {
            fill = IM_COL32(255, 180, 60, static_cast<int>(75 * t + 180));
            outline = IM_COL32(255, 220, 110, 255);
        } else if (over) {
            fill = IM_COL32(220, 200, 140, 220);
            outline = IM_COL32(255, 255, 255, 240);
        } else {
            fill = IM_COL32(180, 140, 80, 160);
            outline = IM_COL32(120, 100, 60, 180);
        }
        dl->AddConvexPolyFilled(pts, 4, fill);
        dl->AddPolyline(pts, 4, outline, ImDrawFlags_Closed, 1.5f);
    }

    // Tooltips and picking.
    dl->PopClipRect();
    const ImVec4 visited_colour(0.7f, 0.7f, 0.5f, 1.0f);
    // A marker goes before the rectangle beneath it. As picking sits in the other branch, a click
    // on a marker leaves the picked map unchanged.
    if (hovered_marker) {
        ImGui::BeginTooltip();
        ImGui::TextColored(ui_style::COL_GOLD, "%s", hovered_marker->name);
        ImGui::Separator();
        for (int i = 0; i < world.map_count; ++i) {
            const WmMap& m = world.maps[i];
            if (m.group != hovered_marker->id)
                continue;
            if (map_name == m.key)
                ImGui::TextColored(ui_style::COL_GOLD, "> %s", world_map::label(m));
            else if (g_achievements.is_map_visited(m.key))
                ImGui::TextColored(visited_colour, "  %s", world_map::label(m));
            else
                ImGui::TextDisabled("  %s", world_map::label(m));
        }
        ImGui::EndTooltip();
    } else if (hovered_map) {
        ImGui::BeginTooltip();
        ImGui::TextColored(ui_style::COL_GOLD, "%s", world_map::label(*hovered_map));
        // Without a display name the title above is already the key, so it is not shown twice.
        if (hovered_map->display[0])
            ImGui::TextDisabled("%s", hovered_map->key);
        if (hovered_map == current.map)
            ImGui::TextColored(ui_style::COL_GOLD, "You are here");
        else if (g_achievements.is_map_visited(hovered_map->key))
            ImGui::TextColored(visited_colour, "Visited");
        else
            ImGui::TextDisabled("Unexplored");
        ImGui::EndTooltip();
        if (!dragging_ && ImGui::IsMouseClicked(ImGuiMouseButton_Left, false))
            selected_map_ = hovered_map->key;
    }

    // Info and zoom panels over the canvas.
    ImGui::SetCursorScreenPos(ImVec2(corner.x + 10, corner.y + avail.y - 60));
    // The panel is dark in either theme: its lines take the dark theme's colours. It is 260
    // wide, or as wide as its lines need.
    const bool here = current.map && current.world == world_;
    const char* place = here ? world_map::label(*current.map) : map_name.c_str();
    int visited = 0;
    // Counts all entries of the shown world, dungeon maps included, to match the total of
    // map_count.
    for (int i = 0; i < world.map_count; ++i)
        visited += g_achievements.is_map_visited(world.maps[i].key);
    char discovered[48];
    std::snprintf(discovered, sizeof discovered, "Discovered: %d / %d", visited, world.map_count);
    const float overlay_w =
        std::max(260.0f, 20.0f + std::max(ImGui::CalcTextSize(place).x, ImGui::CalcTextSize(discovered).x));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.05f, 0.05f, 0.1f, 0.75f));
    ImGui::BeginChild("##wm_overlay", ImVec2(overlay_w, 56), false, ImGuiWindowFlags_NoScrollbar);
    ImGui::SetCursorPos(ImVec2(10, 8));
    ImGui::TextColored(here ? ui_style::dark::COL_GOLD : ui_style::dark::COL_TEXT_DIM, "%s", place);
    ImGui::SetCursorPosX(10);
    ImGui::TextColored(ui_style::dark::COL_TEXT_DIM, "%s", discovered);
    ImGui::EndChild();
    ImGui::PopStyleColor();

    char zoom_label[16];
    std::snprintf(zoom_label, sizeof zoom_label, "%.0f%%", zoom_ * 100.0f);
    // The 88 is everything but the text: margins of 10 on both sides, two buttons of 28 and two
    // gaps of 6. Changing one of these below means changing it here.
    const float panel_w = ImGui::CalcTextSize(zoom_label).x + 88;
    ImGui::SetCursorScreenPos(ImVec2(corner.x + avail.x - panel_w - 10, corner.y + avail.y - 48 - 10));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.04f, 0.04f, 0.08f, 0.85f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
    ImGui::BeginChild("##wm_zoom", ImVec2(panel_w, 48), false, ImGuiWindowFlags_NoScrollbar);
    ImGui::SetCursorPos(ImVec2(10, 10));
    // Pushes four colours; each use is matched by PopStyleColor(4), so the two counts must change
    // together.
    auto push_button_colours = [] {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.15f, 0.14f, 0.22f, 0.9f));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.3f, 0.28f, 0.38f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.45f, 0.4f, 0.5f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.86f, 0.82f, 0.67f, 1.0f));
    };
    // The pointer is on the button here, so the zoom is anchored at the middle of the canvas. The
    // picture and the label are already laid out for this frame; the new view appears, clamped, in
    // the next one.
    auto zoom_by_button = [&](bool in) {
        const float new_zoom = world_map::button_zoom(zoom_, in);
        pan_x_ = world_map::pan_after_zoom(pan_x_, avail.x * 0.5f, zoom_, new_zoom);
        pan_y_ = world_map::pan_after_zoom(pan_y_, avail.y * 0.5f, zoom_, new_zoom);
        zoom_ = new_zoom;
    };
    push_button_colours();
    const bool out_pressed = ImGui::Button("-##zm", ImVec2(28, 28));
    ImGui::PopStyleColor(4);
    if (out_pressed)
        zoom_by_button(false);
    ImGui::SameLine(0, 6);
    ImGui::AlignTextToFramePadding();
    // The label contains a percent sign, so it is passed as an argument and not as the format.
    ImGui::TextColored(ImVec4(0.86f, 0.82f, 0.67f, 0.86f), "%s", zoom_label);
    ImGui::SameLine(0, 6);
    push_button_colours();
    const bool in_pressed = ImGui::Button("+##zp", ImVec2(28, 28));
    ImGui::PopStyleColor(4);
    if (in_pressed)
        zoom_by_button(true);
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();

    if (body_font)
        ImGui::PopFont();
    ImGui::End();
}
