#pragma once

// Outlined texts (ui_style::outlined_text: the text at its eight neighbouring pixels in the
// outline colour, then itself) drawn once into a part of the interface's font texture set
// aside for them, and from then on shown as one picture each: two triangles where the text
// drawn nine times takes eighteen a letter. The picture is the same blend of the nine copies
// (each pixel within a step of rounding), and, being part of the font texture, it joins the
// draw of the texts and shapes around it.
//
// Texts draw at whole pixels (the font cuts their position to whole pixels), so one picture
// serves a text wherever it stands. A picture is made the first frame its text is asked for: draw()
// hands out its place at once and flush() fills the new places before the interface is
// rendered. Until reserve() and init() have run (no GL, a font texture without the reserved
// part) draw() draws the text itself; so it does when the part is full of texts seen in the
// last two seconds.
//
// Main thread only; init and shutdown with the GL context current.

#include "render/shader.h"

#include <imgui.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class OutlinedTextCache {
  public:
    // Size of the part of the font texture set aside, pixels (a little narrower than the
    // 2048 pixels the atlas then grows to, for the packer's padding).
    static constexpr int REGION_W = 2040;
    static constexpr int REGION_H = 1024;

    OutlinedTextCache() = default;
    ~OutlinedTextCache(); // as shutdown
    OutlinedTextCache(const OutlinedTextCache&) = delete;
    OutlinedTextCache& operator=(const OutlinedTextCache&) = delete;

    // Sets the part aside in the atlas; call after the fonts are added, before it is built.
    void reserve(ImFontAtlas* atlas);
    // Builds the GL objects (GL context current). False when they could not be made (the
    // texts are then drawn as they are).
    bool init();
    void shutdown();

    // Draws text outlined at pos on the list (see ui_style::outlined_text).
    void draw(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, ImU32 colour, ImU32 outline, const char* begin,
              const char* end = nullptr);
    // Fills the places handed out since the last flush (GL context current, before the
    // interface is rendered). Leaves the GL state it found.
    void flush();

    // Pictures held and texts drawn as they are since init (for measurements and tests).
    size_t size() const { return entries_.size(); }
    uint32_t drawn_directly() const { return direct_; }

  private:
    struct Entry {
        int x = 0, y = 0, w = 0, h = 0; // place in the part, pixels
        int left = 0, top = 0;          // the picture's top-left from the text's position, pixels
        uint32_t used = 0;              // frame of the last use
    };
    // A place handed out this frame and waiting for its picture.
    struct Pending {
        int x = 0, y = 0, w = 0, h = 0; // place in the part
        size_t first = 0, count = 0;    // its triangles' vertices in vertices_
    };

    bool ready_() const;
    bool place_(int w, int h, int& x, int& y);
    void clear_();

    ImFontAtlas* atlas_ = nullptr;
    int rect_id_ = -1;      // the reserved part's custom rectangle in the atlas; -1 none
    uintptr_t texture_ = 0; // font texture the pictures were made in; 0 none yet
    uint32_t frame_ = 0;    // flushes so far (the age of entries)
    uint32_t direct_ = 0;   // texts drawn as they are
    bool full_ = false;     // a text found no place this frame
    int shelf_x_ = 0, shelf_y_ = 0, shelf_h_ = 0;
    std::unordered_map<std::string, Entry> entries_;
    std::string key_;                  // reused lookup key
    std::vector<Pending> pending_;     // places to fill at the next flush
    std::vector<ImDrawVert> vertices_; // their triangles, in part coordinates
    ImDrawList* scratch_ = nullptr;    // lays the texts out (owned)
    Shader glyph_program_;             // the glyphs into the scratch
    Shader copy_program_;              // the scratch into the font texture
    int loc_glyph_size_ = -1, loc_glyph_texture_ = -1, loc_copy_origin_ = -1, loc_copy_scratch_ = -1;
    int loc_copy_size_ = -1;
    uint32_t vao_ = 0, vbo_ = 0;
    uint32_t scratch_texture_ = 0, scratch_fbo_ = 0, target_fbo_ = 0;
};
