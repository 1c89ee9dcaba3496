/*
 * Reads text and colours back out of a frame's Dear ImGui draw data. One walk numbers the
 * triangles in draw order, and that number ties the two halves together: glyph quads become runs
 * of text that carry it, while flat shapes go into a screen grid that can be asked what lies below
 * or above a given number. Both halves must therefore be built from the same draw data. The
 * results keep raw pointers to draw lists, and matches point into the caller's vector of runs, so
 * use them before the next frame and before that vector changes.
 */
#include "support/drawn_text.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace test_support {

namespace {

// ImGui has no draw data to return until the frame has been rendered, so the result can still be
// null and callers check it.
const ImDrawData* data_or_last(const ImDrawData* data) { return data ? data : ImGui::GetDrawData(); }

// Borrowed pointers into the atlas's fonts; rebuilding the atlas leaves them dangling.
struct AtlasGlyph {
    const ImFont* font;
    const ImFontGlyph* glyph;
};

// Turns a float into an integer key, so that two texture coordinates match only when they are the
// same bit for bit.
uint32_t bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The visible glyphs of every font of the atlas, by the top of their texture rectangle.
std::unordered_multimap<uint32_t, AtlasGlyph> atlas_glyphs()
{
    std::unordered_multimap<uint32_t, AtlasGlyph> out;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (const ImFont* font : atlas->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible)
                out.insert({bits(g.V0), {font, &g}});
    return out;
}

// The glyph whose texture rectangle holds (u0, v0)-(u1, v1); exact on the rectangle's top
// unless the quad was cut there.
const AtlasGlyph* glyph_for(const std::unordered_multimap<uint32_t, AtlasGlyph>& glyphs, float u0, float v0, float u1,
                            float v1)
{
    const float eps = 1e-6f;
    auto holds = [&](const ImFontGlyph& g) {
        return g.U0 <= u0 + eps && g.U1 >= u1 - eps && g.V0 <= v0 + eps && g.V1 >= v1 - eps && u1 >= u0 && v1 >= v0;
    };
    // An uncut quad carries the glyph's own V0 unchanged, so the keyed lookup finds it without
    // scanning the atlas. The returned pointer is into the map, which has to outlive it.
    const auto range = glyphs.equal_range(bits(v0));
    for (auto it = range.first; it != range.second; ++it)
        if (holds(*it->second.glyph))
            return &it->second;
    for (const auto& [key, g] : glyphs) // cut at its top
        if (holds(*g.glyph))
            return &g;
    return nullptr;
}

// Picks the length by the size of the code point. For example 0xE9 takes two bytes: 0xC0 | 3 =
// 0xC3, then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, unsigned c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Calls each(list, cmd, first index, order) for every triangle of the draw data in draw order.
template <class F> void each_triangle(const ImDrawData* data, F each)
{
    // Runs on across commands and lists, so a larger number means drawn later in the whole frame.
    // Callback commands use up no numbers.
    size_t order = 0;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback)
                continue;
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3)
                each(list, cmd, cmd.IdxOffset + i, order++);
        }
    }
}

ImVec4 vec(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

} // namespace

// Makes an uncut quad span the glyph's whole advance: with an advance of 9 it runs from 0 to 9.
// This changes the live fonts, and drawn_texts measures quads against the same fields, so call it
// before the frame is drawn, not between drawing and reading.
void reveal_cut_glyphs()
{
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (ImFontGlyph& g : font->Glyphs)
            if (g.Visible) {
                g.X0 = 0.0f;
                g.X1 = g.AdvanceX;
            }
}

// Tries each triangle as the first half of a glyph quad, looks its texture rectangle up in the
// atlas, works out where the whole glyph would lie, then either extends the last run or starts a
// new one. Blanks have no visible glyph, so they leave a gap in position but no character in the
// text.
std::vector<DrawnText> drawn_texts(const ImDrawData* data)
{
    data = data_or_last(data);
    std::vector<DrawnText> texts;
    if (!data)
        return texts;
    const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
    const auto glyphs = atlas_glyphs();
    size_t skip_until = 0; // the second triangle of a glyph's quad
    size_t last_glyph = ~size_t(0);
    each_triangle(data, [&](const ImDrawList* list, const ImDrawCmd& cmd, unsigned at, size_t order) {
        // A quad needs six indices, all inside this command, so the reads of idx[3] to idx[5]
        // below stay in bounds.
        if (order < skip_until || cmd.TextureId != atlas || at + 5 >= static_cast<unsigned>(list->IdxBuffer.Size) ||
            at + 5 >= cmd.IdxOffset + cmd.ElemCount)
            return;
        const ImDrawIdx* idx = list->IdxBuffer.Data + at;
        // The index pattern of a glyph quad is 0, 1, 2, 0, 2, 3 over four consecutive vertices,
        // which is what allows v[0] to v[3] to be read directly.
        if (idx[3] != idx[0] || idx[4] != idx[2] || idx[1] != idx[0] + 1 || idx[2] != idx[0] + 2 ||
            idx[5] != idx[0] + 3)
            return;
        const ImDrawVert* v = list->VtxBuffer.Data + cmd.VtxOffset + idx[0];
        // The corners run top left, top right, bottom right, bottom left; anything rotated or
        // skewed is turned away.
        if (v[0].pos.y != v[1].pos.y || v[1].pos.x != v[2].pos.x || v[2].pos.y != v[3].pos.y ||
            v[3].pos.x != v[0].pos.x || v[0].uv.y != v[1].uv.y || v[0].uv.x != v[3].uv.x)
            return;
        const AtlasGlyph* found = glyph_for(glyphs, v[0].uv.x, v[0].uv.y, v[2].uv.x, v[2].uv.y);
        if (!found)
            return;
        skip_until = order + 2;
        const ImFontGlyph& g = *found->glyph;
        DrawnGlyph d;
        d.codepoint = g.Codepoint;
        d.min = v[0].pos;
        d.max = v[2].pos;
        d.colour = v[0].col;
        d.clip = cmd.ClipRect;
        d.list = list;
        d.order = order;
        const float eps = 1e-6f;
        // Clipping on the CPU trims the texture rectangle along with the quad, so a rectangle
        // smaller than the glyph's own tells which sides were cut.
        const bool cut_left = v[0].uv.x > g.U0 + eps;
        const bool cut_right = v[2].uv.x < g.U1 - eps;
        const bool cut_top = v[0].uv.y > g.V0 + eps;
        const bool cut_bottom = v[2].uv.y < g.V1 - eps;
        d.cut_x = cut_left || cut_right;
        d.cut_y = cut_top || cut_bottom;
        // The scale comes from a direction that was not cut. A glyph 10 high in the font and 20
        // high on screen gives 2.
        if (!d.cut_y && g.Y1 > g.Y0)
            d.scale = (d.max.y - d.min.y) / (g.Y1 - g.Y0);
        else if (!d.cut_x && g.X1 > g.X0)
            d.scale = (d.max.x - d.min.x) / (g.X1 - g.X0);
        const float full_w = (g.X1 - g.X0) * d.scale;
        const float full_h = (g.Y1 - g.Y0) * d.scale;
        // A side that was cut is rebuilt from the opposite one. If a glyph 10 wide shows only 46
        // to 50 after a cut on the left, its full box runs from 40 to 50.
        d.full_min = ImVec2(cut_left ? d.max.x - full_w : d.min.x, cut_top ? d.max.y - full_h : d.min.y);
        d.full_max = ImVec2(d.full_min.x + full_w, d.full_min.y + full_h);
        d.pen_x = d.full_min.x - g.X0 * d.scale;
        d.pen_y = d.full_min.y - g.Y0 * d.scale;
        d.advance = g.AdvanceX * d.scale;
        // Without a blank glyph in the font, 0.3 of the font size stands in for its width.
        const ImFontGlyph* blank = found->font->FindGlyphNoFallback(' ');
        d.blank = (blank ? blank->AdvanceX : found->font->FontSize * 0.3f) * d.scale;

        const DrawnGlyph* prev = texts.empty() || texts.back().glyphs.empty() ? nullptr : &texts.back().glyphs.back();
        // A glyph joins the run when its quad directly follows the previous one (two triangles on)
        // with the same list, colour, baseline and scale, and starts near where the last one
        // ended. With the previous pen at 100, an advance of 8 and a blank of 4, the new pen may
        // lie from 107.5 to 118, so up to two blanks stay within a run.
        const bool joins = prev && last_glyph + 2 == order && prev->list == list && prev->colour == d.colour &&
                           std::fabs(prev->pen_y - d.pen_y) < 0.5f && std::fabs(prev->scale - d.scale) < 1e-3f &&
                           d.pen_x >= prev->pen_x + prev->advance - 0.5f &&
                           d.pen_x <= prev->pen_x + prev->advance + 2.5f * d.blank;
        if (!joins) {
            texts.emplace_back();
            texts.back().colour = d.colour;
            texts.back().list = list;
            // Start the bounds from the first glyph, so the min and max below are not pulled
            // towards the default values.
            texts.back().min = d.min;
            texts.back().max = d.max;
        }
        DrawnText& t = texts.back();
        append_utf8(t.text, d.codepoint);
        t.min = ImVec2(std::min(t.min.x, d.min.x), std::min(t.min.y, d.min.y));
        t.max = ImVec2(std::max(t.max.x, d.max.x), std::max(t.max.y, d.max.y));
        const float mid_y = (d.full_min.y + d.full_max.y) * 0.5f;
        // A glyph that sticks out sideways counts as cut only when its middle is within the clip's
        // height; a row scrolled out of view is not reported for that.
        const bool inside_y = mid_y >= d.clip.y && mid_y <= d.clip.w;
        const bool outside_x = d.full_min.x < d.clip.x - 0.5f || d.full_max.x > d.clip.z + 0.5f;
        // The index recorded is that of the glyph about to be added, so this has to come before
        // the push_back.
        if (d.cut_x || (inside_y && outside_x))
            t.cut.push_back(t.glyphs.size());
        t.glyphs.push_back(d);
        last_glyph = order;
    });
    return texts;
}

// One line per run, without the blanks: "Hello world" drawn as one run comes out as "Helloworld".
std::string drawn_lines(const std::vector<DrawnText>& texts)
{
    std::string out;
    for (const DrawnText& t : texts)
        out += t.text + "\n";
    return out;
}

std::vector<DrawnMatch> find_all_drawn(const std::vector<DrawnText>& texts, std::string_view text)
{
    // Runs hold no blanks, so they are dropped from the wanted text too. Text made of blanks alone
    // matches nothing.
    std::string want;
    for (char c : text)
        if (c != ' ')
            want += c;
    std::vector<DrawnMatch> out;
    if (want.empty())
        return out;
    for (const DrawnText& t : texts) {
        // The byte each glyph starts at.
        std::vector<size_t> starts;
        size_t byte = 0;
        for (const DrawnGlyph& g : t.glyphs) {
            starts.push_back(byte);
            std::string one;
            append_utf8(one, g.codepoint);
            byte += one.size();
        }
        // Moving on by one byte also finds overlapping matches: "aa" is found twice in "aaa".
        for (size_t at = t.text.find(want); at != std::string::npos; at = t.text.find(want, at + 1)) {
            const auto first = std::find(starts.begin(), starts.end(), at);
            // Finds the glyph that holds the match's last byte. With starts 0, 1, 3 and a two-byte
            // match at 1, the last byte is 2, upper_bound gives index 2, and one less is glyph 1.
            const auto last = std::upper_bound(starts.begin(), starts.end(), at + want.size() - 1);
            if (first == starts.end() || last == starts.begin())
                continue;
            const DrawnGlyph& a = t.glyphs[static_cast<size_t>(first - starts.begin())];
            const DrawnGlyph& b = t.glyphs[static_cast<size_t>(last - starts.begin()) - 1];
            DrawnMatch m;
            m.min = ImVec2(a.min.x, std::min(a.min.y, b.min.y));
            m.max = ImVec2(b.max.x, std::max(a.max.y, b.max.y));
            m.text = &t;
            out.push_back(m);
        }
    }
    return out;
}

// Takes the first match in run order. Each output pointer may be null, and none is written when
// nothing matches.
bool find_drawn(const std::vector<DrawnText>& texts, std::string_view text, ImVec2* min, ImVec2* max,
                const DrawnText** found)
{
    const std::vector<DrawnMatch> all = find_all_drawn(texts, text);
    if (all.empty())
        return false;
    if (min)
        *min = all[0].min;
    if (max)
        *max = all[0].max;
    if (found)
        *found = all[0].text;
    return true;
}

// Keeps the flat triangles and files each one under every grid cell its clipped bounds touch, so a
// query tests one cell's list instead of the whole frame. Without draw data the grid stays empty,
// which the queries check for.
ScreenPoints::ScreenPoints(const ImDrawData* data)
{
    data = data_or_last(data);
    if (!data)
        return;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const ImVec2 white = atlas->TexUvWhitePixel;
    const ImVec2 size = data->DisplaySize;
    columns_ = std::max(1, static_cast<int>(std::ceil(size.x / CELL)));
    rows_ = std::max(1, static_cast<int>(std::ceil(size.y / CELL)));
    cells_.resize(static_cast<size_t>(columns_) * rows_);
    each_triangle(data, [&](const ImDrawList* list, const ImDrawCmd& cmd, unsigned at, size_t order) {
        const ImDrawIdx* idx = list->IdxBuffer.Data + at;
        Tri t;
        t.order = order;
        t.list = list;
        bool white_only = true;
        for (int k = 0; k < 3; ++k) {
            const ImDrawVert& v = list->VtxBuffer.Data[cmd.VtxOffset + idx[k]];
            t.p[k] = v.pos;
            t.c[k] = vec(v.col);
            // Flat shapes take their texture coordinates from the atlas's white pixel, so all
            // three corners on it means the vertex colours are the final colours.
            white_only &= v.uv.x == white.x && v.uv.y == white.y;
        }
        if (cmd.TextureId == atlas->TexID && !white_only)
            return; // a glyph or a textured line
        // Pixels of other textures are not sampled; half the tint stands in for them with alpha
        // kept, so a white tint counts as mid grey.
        if (cmd.TextureId != atlas->TexID)
            for (ImVec4& c : t.c)
                c = ImVec4(0.5f * c.x, 0.5f * c.y, 0.5f * c.z, c.w);
        // Clipped to the command's rectangle: kept only where the rectangle and the triangle's
        // bounds meet (a point outside the rectangle is never tested against it below).
        float x0 = std::max(std::min({t.p[0].x, t.p[1].x, t.p[2].x}), cmd.ClipRect.x);
        float y0 = std::max(std::min({t.p[0].y, t.p[1].y, t.p[2].y}), cmd.ClipRect.y);
        float x1 = std::min(std::max({t.p[0].x, t.p[1].x, t.p[2].x}), cmd.ClipRect.z);
        float y1 = std::min(std::max({t.p[0].y, t.p[1].y, t.p[2].y}), cmd.ClipRect.w);
        if (x0 >= x1 || y0 >= y1)
            return;
        // Ids are handed out in draw order, so every cell's list is sorted by order, and at()
        // relies on that to stop early. The same id indexes clips_, so both vectors must grow
        // together.
        const size_t id = tris_.size();
        tris_.push_back(t);
        // Clamping puts whatever lies off the screen in the border cells; the queries clamp their
        // point in the same way and so look in the same place.
        const int cx0 = std::clamp(static_cast<int>(x0 / CELL), 0, columns_ - 1);
        const int cx1 = std::clamp(static_cast<int>(x1 / CELL), 0, columns_ - 1);
        const int cy0 = std::clamp(static_cast<int>(y0 / CELL), 0, rows_ - 1);
        const int cy1 = std::clamp(static_cast<int>(y1 / CELL), 0, rows_ - 1);
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx)
                cells_[static_cast<size_t>(cy) * columns_ + cx].push_back(id);
        clips_.push_back(cmd.ClipRect);
    });
}

// Returns zero alpha for a miss, which leaves both the blend in at() and the maximum in
// cover_after() unchanged.
ImVec4 ScreenPoints::colour_at(size_t id, ImVec2 point) const
{
    const Tri& t = tris_[id];
    const ImVec4& clip = clips_[id];
    if (point.x < clip.x || point.y < clip.y || point.x >= clip.z || point.y >= clip.w)
        return ImVec4(0, 0, 0, 0);
    // Barycentric weights; a point on an edge counts as inside.
    const ImVec2 a = t.p[0], b = t.p[1], c = t.p[2];
    // Twice the signed area; near zero the triangle is a sliver and the divisions below would blow
    // up.
    const float den = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
    if (std::fabs(den) < 1e-9f)
        return ImVec4(0, 0, 0, 0);
    const float w0 = ((b.y - c.y) * (point.x - c.x) + (c.x - b.x) * (point.y - c.y)) / den;
    const float w1 = ((c.y - a.y) * (point.x - c.x) + (a.x - c.x) * (point.y - c.y)) / den;
    const float w2 = 1.0f - w0 - w1;
    if (w0 < -1e-4f || w1 < -1e-4f || w2 < -1e-4f)
        return ImVec4(0, 0, 0, 0);
    return ImVec4(w0 * t.c[0].x + w1 * t.c[1].x + w2 * t.c[2].x, w0 * t.c[0].y + w1 * t.c[1].y + w2 * t.c[2].y,
                  w0 * t.c[0].z + w1 * t.c[1].z + w2 * t.c[2].z, w0 * t.c[0].w + w1 * t.c[1].w + w2 * t.c[2].w);
}

ImVec4 ScreenPoints::at(ImVec2 point, size_t order, ImVec4 backdrop) const
{
    ImVec4 out = backdrop;
    if (cells_.empty())
        return out;
    const int cx = std::clamp(static_cast<int>(point.x / CELL), 0, columns_ - 1);
    const int cy = std::clamp(static_cast<int>(point.y / CELL), 0, rows_ - 1);
    for (size_t id : cells_[static_cast<size_t>(cy) * columns_ + cx]) {
        if (tris_[id].order >= order)
            break;
        const ImVec4 col = colour_at(id, point);
        out.x = col.x * col.w + out.x * (1.0f - col.w);
        out.y = col.y * col.w + out.y * (1.0f - col.w);
        out.z = col.z * col.w + out.z * (1.0f - col.w);
    }
    return out;
}

// Gives the strongest single alpha drawn later at the point, among the lists that mine accepts.
// Layers are not combined: two at 0.5 still give 0.5. Glyph triangles are not stored, so text does
// not count as cover.
float ScreenPoints::cover_after(ImVec2 point, size_t order, const std::function<bool(const ImDrawList*)>& mine) const
{
    float most = 0.0f;
    if (cells_.empty())
        return most;
    const int cx = std::clamp(static_cast<int>(point.x / CELL), 0, columns_ - 1);
    const int cy = std::clamp(static_cast<int>(point.y / CELL), 0, rows_ - 1);
    for (size_t id : cells_[static_cast<size_t>(cy) * columns_ + cx])
        if (tris_[id].order > order && mine(tris_[id].list))
            most = std::max(most, colour_at(id, point).w);
    return most;
}

// The WCAG contrast ratio: 1 for equal colours, 1.05 / 0.05 = 21 for black and white, in either
// argument order. Alpha is ignored, so blend see-through colours first.
float contrast_ratio(const ImVec4& a, const ImVec4& b)
{
    auto luminance = [](const ImVec4& c) {
        auto channel = [](float v) {
            v = std::clamp(v, 0.0f, 1.0f);
            return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        };
        return 0.2126f * channel(c.x) + 0.7152f * channel(c.y) + 0.0722f * channel(c.z);
    };
    const float la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// Needs a current ImGui context. Returns null for a list that belongs to no window, such as the
// foreground list.
ImGuiWindow* window_of(const ImDrawList* list)
{
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->DrawList == list)
            return w;
    return nullptr;
}

} // namespace test_support
