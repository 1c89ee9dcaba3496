#pragma once

// What the last GUI frame drew as text, read back from its draw data: every glyph quad of the
// font atlas found by its texture coordinates, with its colour, its clip rectangle and, for a
// glyph cut by the GUI's clipping of a label to its item, the part that was cut. Glyphs drawn
// one after the other in one colour on one line are joined into a text. Over the same draw
// data a point can be composited as the screen would show it (the filled shapes drawn under
// it, in draw order), so that a text's colour can be weighed against what it stands on.
//
// A clipped label loses whole glyphs without a trace when its clip edge falls between two of
// them; reveal_cut_glyphs widens every glyph's quad to its whole advance, so that any edge
// inside a text cuts a quad. Layout is unchanged: it reads only the advances.
//
//   const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
//   const test_support::DrawnText* ok = test_support::find_drawn(texts, "OK");

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ImGuiWindow;

namespace test_support {

// One glyph as drawn.
struct DrawnGlyph {
    unsigned codepoint = 0;
    ImVec2 min, max;           // the quad as drawn
    ImVec2 full_min, full_max; // the quad the whole glyph takes (min, max unless cut)
    bool cut_x = false;        // its left or right part was cut away by the label's clip
    bool cut_y = false;        // its top or bottom part was cut away
    ImU32 colour = 0;
    ImVec4 clip;                      // the draw command's clip rectangle (x0, y0, x1, y1)
    const ImDrawList* list = nullptr; // the list it is in
    size_t order = 0;                 // its place among every triangle of the frame, in draw order
    float pen_x = 0.0f, pen_y = 0.0f; // where the text's pen stood for it (x: its left, y: the line's top)
    float advance = 0.0f;             // how far the pen moves after it
    float blank = 0.0f;               // the advance of a blank in its font and size
    float scale = 1.0f;               // its size against its font's own
};

// Glyphs of one colour and size drawn one after the other on one line.
struct DrawnText {
    std::string text; // the glyphs' characters as UTF-8 (blanks draw nothing and are not in it)
    ImVec2 min, max;  // the glyphs' quads as drawn
    ImU32 colour = 0;
    const ImDrawList* list = nullptr;
    std::vector<DrawnGlyph> glyphs;
    // The glyphs that clipping cut: by the label's own clip (cut_x) or outside the draw
    // command's clip rectangle across the x axis while inside it down the y axis.
    std::vector<size_t> cut;
};

// Widens the glyph quads of every font of the current context's atlas to their advance (call
// once after the atlas is built; the atlas stays usable for layout).
void reveal_cut_glyphs();

// The texts of the draw data (the last rendered frame's by default), in draw order.
std::vector<DrawnText> drawn_texts(const ImDrawData* data = nullptr);

// The texts one a line, in draw order (for a test's message).
std::string drawn_lines(const std::vector<DrawnText>& texts);

// Where a text was drawn: the glyphs that spell it and the text they are part of.
struct DrawnMatch {
    ImVec2 min, max;
    const DrawnText* text = nullptr;
    ImVec2 middle() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};
// Every place, in draw order, where drawn glyphs spell `text` (blanks left out).
std::vector<DrawnMatch> find_all_drawn(const std::vector<DrawnText>& texts, std::string_view text);
// The first of them; false when there is none.
bool find_drawn(const std::vector<DrawnText>& texts, std::string_view text, ImVec2* min = nullptr,
                ImVec2* max = nullptr, const DrawnText** found = nullptr);

// The screen as the draw data composes it, at single points: the colour at a point just before
// the triangle of place `order` (a glyph's order) is drawn, every filled shape drawn earlier
// blended over `backdrop` (the world behind the interface). Glyphs and the atlas's line
// texture are left out; a picture of another texture counts as an opaque mid grey.
class ScreenPoints {
  public:
    explicit ScreenPoints(const ImDrawData* data = nullptr);
    ImVec4 at(ImVec2 point, size_t order, ImVec4 backdrop) const;
    // The most opaque filled shape of a list that `mine` accepts drawn over `point` after the
    // triangle of place `order` (its alpha, 0 when none): what covers a glyph of that order.
    float cover_after(ImVec2 point, size_t order, const std::function<bool(const ImDrawList*)>& mine) const;

  private:
    struct Tri {
        ImVec2 p[3];
        ImVec4 c[3];
        size_t order;
        const ImDrawList* list;
    };
    // The colour of `t` at `point` (alpha 0 outside it or outside its clip rectangle).
    ImVec4 colour_at(size_t id, ImVec2 point) const;
    static constexpr float CELL = 64.0f;
    std::vector<Tri> tris_;
    std::vector<ImVec4> clips_;              // each triangle's clip rectangle
    std::vector<std::vector<size_t>> cells_; // triangles overlapping each cell, in draw order
    int columns_ = 0, rows_ = 0;
};

// The contrast of two opaque colours: (L1 + 0.05) / (L2 + 0.05) of their relative luminances,
// the lighter over the darker (1 to 21).
float contrast_ratio(const ImVec4& a, const ImVec4& b);

// The window whose draw list this is (null when none of the current context's).
ImGuiWindow* window_of(const ImDrawList* list);

} // namespace test_support
