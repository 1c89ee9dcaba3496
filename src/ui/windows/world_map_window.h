#pragma once

// The world map window: the picture of one of four worlds with its field maps as
// rectangles and its dungeons as diamond markers; visited maps outlined, the player's map
// pulsing with the character's head on it; zoom, pan, hover details and a picked map.
// Reads the network client and the achievements store; sends nothing.

#include "data/item_icons.h" // AssetReader
#include "ui/windows/world_map_data.h"

#include <cstdint>
#include <string>

struct ImFont;
struct ImVec2;
class KeshNet;
class HudLayout;

namespace world_map {

// The player's map in the table: the world holding it (-1 none) and its entry (a dungeon
// map gives way to a field map with the same rectangle in its world).
struct Current {
    int world = -1;
    const WmMap* map = nullptr;
};
Current find_current(const std::string& map_name);

// The other name a missing picture is tried under: ".bmp" becomes ".jpg", anything else
// ".bmp"; empty when the path has no ".".
std::string alternative_picture_path(const std::string& path);

// One wheel step of the zoom (in for a positive wheel value), kept within 1..8.
float wheel_zoom(float zoom, float wheel);
// A button step: zoom times or divided by 1.3, within 1..8.
float button_zoom(float zoom, bool in);
// The pan after a zoom from old to new that keeps the point `anchor` (an offset from the
// canvas corner, pixels) where it is.
float pan_after_zoom(float pan, float anchor, float old_zoom, float new_zoom);
// The pan along one axis clamped for a canvas and a picture of the given screen sizes:
// centred while the picture is smaller, else no empty band at either side.
float clamp_pan(float pan, float canvas, float picture);
// Half size of a dungeon diamond, screen pixels.
float marker_half_size(float zoom);
// The window's size and first position on a display: 1200 x 1020 at most, centred, never
// above or left of the display's corner.
void window_geometry(float screen_w, float screen_h, float& w, float& h, float& x, float& y);
// The label a map shows: its display name, else its key.
const char* label(const WmMap& m);

// Head marker files: the file number of a hair style and the archive paths (code page 949).
unsigned hair_file_number(uint16_t style, uint8_t sex);
std::string head_sprite_path(uint16_t style, uint8_t sex);
std::string hair_palette_path(uint16_t style, uint16_t colour, uint8_t sex);

} // namespace world_map

struct WorldTexSlot {
    uint32_t texture = 0; // GL texture; 0 none
    int32_t width = 0;    // picture size, pixels; 0 until decoded
    int32_t height = 0;
    uint8_t attempted = 0; // a load of this world's picture was tried
};

class WorldMapWindow {
  public:
    uint8_t open = 0;                // window shown
    uint8_t focus_current_world = 1; // select the tab of the player's world at the next draw

    // Keeps the resource reader. No GL work.
    void init(AssetReader reader);
    void draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float screen_w, float screen_h, HudLayout& layout);
    // Loads the picture of world w once (until shutdown).
    void load_world_texture(int world);
    // Builds or keeps the head marker texture for these looks.
    void update_head_sprite(uint16_t hair_style, uint16_t hair_colour, uint8_t sex);
    void reset_view(int world);
    // Deletes every texture (the GL context must still exist).
    void shutdown();

    int world() const { return world_; }
    float zoom() const { return zoom_; }
    const std::string& selected_map() const { return selected_map_; }
    const WorldTexSlot& world_texture(int w) const { return world_tex_[w]; }
    uint32_t head_texture() const { return head_tex_; }
    int32_t head_width() const { return head_width_; }
    int32_t head_height() const { return head_height_; }

  private:
    std::string selected_map_; // key of the map clicked last
    int32_t world_ = 0;        // world shown
    AssetReader reader_;
    float zoom_ = 1.0f; // 1..8
    float pan_x_ = 0.0f, pan_y_ = 0.0f;
    uint8_t dragging_ = 0;
    float drag_start_x_ = 0.0f, drag_start_y_ = 0.0f;
    WorldTexSlot world_tex_[WM_WORLD_COUNT];
    uint32_t head_tex_ = 0;
    int32_t head_width_ = 0, head_height_ = 0;
    uint16_t head_style_ = 0xFFFF, head_color_ = 0xFFFF;
    uint8_t head_sex_ = 0xFF;
    uint8_t head_failed_ = 0;     // the build for the remembered looks failed; not retried on this map
    std::string head_failed_map_; // the map the failure happened on
};
