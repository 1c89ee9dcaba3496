#include "ui/hud_layout.h"

#include "ui/ui_files.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

constexpr float SNAP_DISTANCE = 10.0f; // px; strictly closer edges snap
constexpr float GRID = 32.0f;          // px between grid lines
constexpr int NO_MOVE_FLAG = 4;        // the GUI's no-move window flag

bool shift_held() { return ImGui::GetIO().KeyShift; }

// One axis of snap_to_edges: the nearest candidate edge within SNAP_DISTANCE of the
// window's near or far edge; the first candidate wins a tie, and the near edge wins
// over the far edge for one candidate.
bool snap_axis(const float* candidates, int count, float& pos, float size, float& guide)
{
    float best = FLT_MAX;
    bool found = false;
    float new_pos = pos;
    for (int i = 0; i < count; ++i) {
        const float c = candidates[i];
        const float near_d = std::fabs(pos - c);
        if (near_d < SNAP_DISTANCE && near_d < best) {
            best = near_d;
            new_pos = c;
            guide = c;
            found = true;
        }
        const float far_d = std::fabs(pos + size - c);
        if (far_d < SNAP_DISTANCE && far_d < best) {
            best = far_d;
            new_pos = c - size;
            guide = c;
            found = true;
        }
    }
    if (found)
        pos = new_pos;
    return found;
}

// The HUD's own elements, which the game windows open clear of.
constexpr int HUD_ELEMENTS[] = {HudLayout::STATUS,   HudLayout::CHAT,    HudLayout::SKILL_BAR,
                                HudLayout::LAUNCHER, HudLayout::MINIMAP, HudLayout::DEBUG};

bool is_hud_element(int id)
{
    return std::find(std::begin(HUD_ELEMENTS), std::end(HUD_ELEMENTS), id) != std::end(HUD_ELEMENTS);
}

// The size a window will have in the frame about to begin, worked out as the GUI's Begin works
// it out: the size given for it (ImGui::SetNextWindowSize, when its condition lets it apply;
// an axis given as 0 fits the contents), else its size of the last frame; an axis that fits
// the window's contents takes what they measured in the last frame; all within the size
// constraints given. w is null for a window the GUI does not know yet. An axis that cannot be
// known yet (a new window that fits its contents, which the GUI measures in a first frame that
// it does not show) is 0.
ImVec2 next_window_size(ImGuiWindow* w)
{
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiNextWindowData& next = g.NextWindowData;
    ImVec2 size = w ? w->SizeFull : ImVec2(0.0f, 0.0f);
    bool fit_x = w && ((w->Flags & ImGuiWindowFlags_AlwaysAutoResize) || w->AutoFitFramesX > 0);
    bool fit_y = w && ((w->Flags & ImGuiWindowFlags_AlwaysAutoResize) || w->AutoFitFramesY > 0);
    if ((next.Flags & ImGuiNextWindowDataFlags_HasSize) && (!w || (w->SetWindowSizeAllowFlags & next.SizeCond))) {
        fit_x = next.SizeVal.x <= 0.0f;
        fit_y = next.SizeVal.y <= 0.0f;
        size = ImVec2(fit_x ? 0.0f : std::floor(next.SizeVal.x), fit_y ? 0.0f : std::floor(next.SizeVal.y));
    }
    if (w && (fit_x || fit_y)) {
        ImVec2 fit = ImGui::CalcWindowNextAutoFitSize(w);
        // The GUI measures the title bar in the font current at Begin (a title font pushed
        // around Begin alone), which may not be the current one here: the title and menu bars'
        // height of the last frame counts instead.
        fit.y += (w->InnerRect.Min.y - w->Pos.y) - (w->TitleBarHeight() + w->MenuBarHeight());
        size = ImVec2(fit_x ? fit.x : size.x, fit_y ? fit.y : size.y);
    }
    if (next.Flags & ImGuiNextWindowDataFlags_HasSizeConstraint) {
        const ImRect& c = next.SizeConstraintRect;
        if (size.x > 0.0f && c.Min.x >= 0.0f && c.Max.x >= 0.0f)
            size.x = std::floor(ImClamp(size.x, c.Min.x, c.Max.x));
        if (size.y > 0.0f && c.Min.y >= 0.0f && c.Max.y >= 0.0f)
            size.y = std::floor(ImClamp(size.y, c.Min.y, c.Max.y));
    }
    if (!w || !(w->Flags & ImGuiWindowFlags_AlwaysAutoResize)) {
        if (size.x > 0.0f)
            size.x = std::max(size.x, g.Style.WindowMinSize.x);
        if (size.y > 0.0f)
            size.y = std::max(size.y, g.Style.WindowMinSize.y);
    }
    return size;
}

// Where the player wants the window: the place chosen by a drag or read from the file, else
// where it was last seen.
ImVec2 chosen_place(const HudLayout::Slot& s)
{
    return s.chosen_x >= 0.0f ? ImVec2(s.chosen_x, s.chosen_y) : ImVec2(s.x, s.y);
}

} // namespace

HudLayout::HudLayout(std::filesystem::path file) : file_(std::move(file)) {}

// ---- file --------------------------------------------------------------------------------

// Format: one "hud_<id>=<x>,<y>" line (one decimal) per window that has a position,
// ids 0 to 15 in order. Other lines, ids outside 0..15 and values that are not finite
// numbers are skipped.
void HudLayout::parse(std::string_view text)
{
    ui_files::LineReader lines(text);
    parse(lines);
}

void HudLayout::parse(ui_files::LineReader& lines)
{
    std::string_view whole;
    while (lines.next(whole)) {
        const std::string line(whole);
        int id = -1;
        float x = 0.0f;
        float y = 0.0f;
        if (std::sscanf(line.c_str(), "hud_%d=%f,%f", &id, &x, &y) != 3 || !valid_(id))
            continue;
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        slots_[id].x = slots_[id].chosen_x = x;
        slots_[id].y = slots_[id].chosen_y = y;
        slots_[id].at_default = 0; // a place the player chose
    }
}

void HudLayout::load()
{
    ui_files::LineReader lines(file_, "[HUD] ");
    parse(lines);
}

std::string HudLayout::format() const
{
    std::string out;
    for (int id = 0; id < COUNT; ++id) {
        // A window at its default follows the default, also in the next run.
        if (!(slots_[id].x >= 0.0f) || slots_[id].at_default)
            continue;
        // The place the player chose, also while a smaller display keeps the window elsewhere.
        const ImVec2 place = chosen_place(slots_[id]);
        char line[96];
        std::snprintf(line, sizeof line, "hud_%d=%.1f,%.1f\n", id, static_cast<double>(place.x),
                      static_cast<double>(place.y));
        out += line;
    }
    return out;
}

bool HudLayout::save() const { return ui_files::replace_text(file_, format(), "[HUD] "); }

// ---- placement and drag ----------------------------------------------------------------

void clamp_into_display(float& x, float& y, float w, float h, float display_w, float display_h)
{
    x = x < 0.0f ? 0.0f : std::min(x, std::max(display_w - w, 0.0f));
    y = y < 0.0f ? 0.0f : std::min(y, std::max(display_h - h, 0.0f));
}

void place_clear_of(float& x, float& y, float w, float h, float display_w, float display_h,
                    const std::vector<ScreenRect>& keep_clear)
{
    clamp_into_display(x, y, w, h, display_w, display_h);
    auto clear = [&](float px, float py) {
        for (const ScreenRect& r : keep_clear)
            if (px < r.x1 && r.x0 < px + w && py < r.y1 && r.y0 < py + h)
                return false;
        return true;
    };
    if (clear(x, y) || w > display_w || h > display_h)
        return;
    // The nearest clear place has each coordinate where it was, at a display edge or against
    // an edge of one of the rectangles: those are all the candidates.
    std::vector<float> xs = {x, 0.0f, display_w - w};
    std::vector<float> ys = {y, 0.0f, display_h - h};
    for (const ScreenRect& r : keep_clear) {
        xs.insert(xs.end(), {r.x1, r.x0 - w});
        ys.insert(ys.end(), {r.y1, r.y0 - h});
    }
    std::optional<ImVec2> best;
    float best_d = FLT_MAX;
    for (const float cx : xs) {
        if (cx < 0.0f || cx > display_w - w)
            continue;
        for (const float cy : ys) {
            if (cy < 0.0f || cy > display_h - h)
                continue;
            const float d = (cx - x) * (cx - x) + (cy - y) * (cy - y);
            if (d < best_d && clear(cx, cy)) {
                best_d = d;
                best = ImVec2(cx, cy);
            }
        }
    }
    if (best) {
        x = best->x;
        y = best->y;
    }
}

std::vector<ScreenRect> HudLayout::hud_rects_(int except) const
{
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    std::vector<ScreenRect> rects;
    for (const int id : HUD_ELEMENTS) {
        const Slot& s = slots_[id];
        // Where the element stands at another display size is no place to keep clear of.
        if (id == except || !(s.x >= 0.0f) || s.w <= 0.0f || s.h <= 0.0f || s.seen_display_w != display.x ||
            s.seen_display_h != display.y)
            continue;
        rects.push_back({s.x, s.y, s.x + s.w, s.y + s.h});
    }
    return rects;
}

ImVec2 HudLayout::default_place_(int id, const ImVec2& default_pos, const ImVec2& pivot, const ImVec2& size,
                                 const ImVec2& display) const
{
    float x = std::min(default_pos.x, display.x) - pivot.x * size.x;
    float y = std::min(default_pos.y, display.y) - pivot.y * size.y;
    if (is_hud_element(id))
        clamp_into_display(x, y, size.x, size.y, display.x, display.y);
    else
        place_clear_of(x, y, size.x, size.y, display.x, display.y, hud_rects_(id));
    return ImVec2(x, y);
}

void HudLayout::place_window(const char* name, const ImVec2& default_pos, const ImVec2& pivot, int cond) const
{
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // It opens: the first time ever (the GUI knows no place for it), or it appears.
    const bool opens = cond == ImGuiCond_FirstUseEver ? !w && !ImGui::FindWindowSettings(ImHashStr(name))
                       : cond == ImGuiCond_Appearing  ? !w || !w->WasActive
                                                      : true;
    // It shows in this frame after a frame that the GUI measured it in without showing it.
    const bool measured = w && w->HiddenFramesCannotSkipItems > 0 && cond != ImGuiCond_FirstUseEver;
    if (!opens && !measured)
        return;
    const ImVec2 size = next_window_size(w);
    if (size.x <= 0.0f || size.y <= 0.0f) {
        // Measured in this frame, placed in the next one.
        ImGui::SetNextWindowPos(ImVec2(std::min(default_pos.x, display.x), std::min(default_pos.y, display.y)), cond,
                                pivot);
        return;
    }
    if (w)
        w->SetWindowPosVal = ImVec2(FLT_MAX, FLT_MAX); // this place replaces one the pivot left pending
    ImGui::SetNextWindowPos(default_place_(-1, default_pos, pivot, size, display), ImGuiCond_Always, ImVec2(0, 0));
}

void HudLayout::begin_size(int id, const ImVec2& default_size)
{
    if (!valid_(id))
        return;
    Slot& s = slots_[id];
    // A size other than the one given, seen since, is the player's.
    if (s.given_w > 0.0f && s.w > 0.0f && (s.w != s.given_w || s.h != s.given_h))
        s.player_sized = 1;
    if (s.player_sized)
        return;
    ImGui::SetNextWindowSize(default_size, ImGuiCond_Always);
    s.given_w = s.w = default_size.x;
    s.given_h = s.h = default_size.y;
}

void HudLayout::begin_pos(int id, const ImVec2& default_pos, const ImVec2& pivot)
{
    if (!valid_(id))
        return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    Slot& s = slots_[id];
    s.placed = 0;
    ImGuiWindow* window = s.window ? ImGui::FindWindowByID(s.window) : nullptr;
    // The window's size in this frame where it can be known before it begins, else as last seen.
    const ImVec2 next = next_window_size(window);
    const ImVec2 size(next.x > 0.0f ? next.x : s.w, next.y > 0.0f ? next.y : s.h);
    if (s.dragging) {
        float x = s.drag_x;
        float y = s.drag_y;
        if (shift_held())
            snap_to_edges(id, display.x, display.y, x, y, s.w, s.h);
        clamp_into_display(x, y, s.w, s.h, display.x, display.y);
        ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always, ImVec2(0, 0));
    } else if (s.at_default && s.x >= 0.0f &&
               (display.x != s.default_display_w || display.y != s.default_display_h ||
                ((pivot.x != 0.0f || pivot.y != 0.0f) &&
                 (default_pos.x != s.default_x || default_pos.y != s.default_y || s.w != s.default_w ||
                  s.h != s.default_h)))) {
        // Not moved by the player: placed by its default again, inside the display, once the
        // display's size changes, and for a window anchored by another point than its top-left
        // corner also once that point or the window's size changes (a panel grown or wrapped
        // keeps its anchored edge). A window anchored at its top-left corner stays where it
        // opened while its contents change its size (the skill window's tabs). The GUI applies
        // the pivot with the window's size of this frame, which a window that lays itself out
        // anew for the display (the launcher) already has. A game window is placed clear of the
        // HUD, as it opens.
        const ImVec2 point(std::min(default_pos.x, display.x), std::min(default_pos.y, display.y));
        const float x = point.x - pivot.x * s.w;
        const float y = point.y - pivot.y * s.h;
        const ImVec2 place = default_place_(id, default_pos, pivot, ImVec2(s.w, s.h), display);
        s.x = place.x;
        s.y = place.y;
        if (s.x == x && s.y == y)
            ImGui::SetNextWindowPos(point, ImGuiCond_Always, pivot);
        else
            ImGui::SetNextWindowPos(ImVec2(s.x, s.y), ImGuiCond_Always, ImVec2(0, 0));
        remember_default_(s, default_pos, display);
        s.force_position = 0;
        s.placed = 1;
    } else if (s.at_default && s.x >= 0.0f && window && window->HiddenFramesCannotSkipItems > 0 && next.x > 0.0f &&
               next.y > 0.0f) {
        // Its first frame, the GUI measured the window in without showing it: it shows from this
        // frame, placed by its default at the size it shows with.
        const ImVec2 place = default_place_(id, default_pos, pivot, next, display);
        window->SetWindowPosVal = ImVec2(FLT_MAX, FLT_MAX); // this place replaces one the pivot left pending
        ImGui::SetNextWindowPos(place, ImGuiCond_Always, ImVec2(0, 0));
        s.placed = 1;
    } else if (s.x >= 0.0f) {
        // At the place the player chose, kept inside the display at its size of this frame: a
        // remembered place from a larger display, a default that leaves no room for the
        // window, or a window grown by its contents. A window a smaller display pushed inside
        // returns to its place once the display has room for it again.
        const ImVec2 chosen = chosen_place(s);
        float x = chosen.x;
        float y = chosen.y;
        clamp_into_display(x, y, size.x, size.y, display.x, display.y);
        const bool moved = x != s.x || y != s.y;
        ImGui::SetNextWindowPos(ImVec2(x, y), s.force_position || moved ? ImGuiCond_Always : ImGuiCond_Once,
                                ImVec2(0, 0));
        s.placed = s.force_position || moved;
        s.force_position = 0;
    } else if (next.x > 0.0f && next.y > 0.0f) {
        // It opens at a size known now: placed by its default at that size.
        ImGui::SetNextWindowPos(default_place_(id, default_pos, pivot, next, display), ImGuiCond_Always, ImVec2(0, 0));
        s.at_default = 1;
        remember_default_(s, default_pos, display);
    } else {
        // It opens at the size of its contents, which the GUI measures in this frame without
        // showing the window: placed by its default at that size in the next frame.
        ImGui::SetNextWindowPos(ImVec2(std::min(default_pos.x, display.x), std::min(default_pos.y, display.y)),
                                ImGuiCond_Once, pivot);
        s.at_default = 1;
        remember_default_(s, default_pos, display);
    }
}

void HudLayout::remember_default_(Slot& s, const ImVec2& default_pos, const ImVec2& display)
{
    s.default_display_w = display.x;
    s.default_display_h = display.y;
    s.default_x = default_pos.x;
    s.default_y = default_pos.y;
    s.default_w = s.w;
    s.default_h = s.h;
}

void HudLayout::track(int id)
{
    if (!valid_(id))
        return;
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    Slot& s = slots_[id];
    const bool placed = s.placed;
    s.placed = 0;
    s.window = ImGui::GetCurrentWindow()->ID;
    s.seen_display_w = io.DisplaySize.x;
    s.seen_display_h = io.DisplaySize.y;
    auto store = [&] {
        s.x = pos.x;
        s.y = pos.y;
        s.w = size.x;
        s.h = size.y;
    };
    auto choose = [&] {
        s.chosen_x = pos.x;
        s.chosen_y = pos.y;
    };
    if (!io.MouseDown[ImGuiMouseButton_Left]) {
        store();
        if (s.dragging)
            choose(); // where the drag ended
        s.dragging = 0;
        return;
    }
    if (s.dragging) {
        s.drag_x += io.MouseDelta.x;
        s.drag_y += io.MouseDelta.y;
    } else if (!placed && s.x >= 0.0f && (pos.x != s.x || pos.y != s.y)) {
        // The GUI moved the window (a drag, or a resize from its top or left edge); a place
        // that begin_pos gave it this frame (its default for a new size) is no drag, also
        // while the button is down for something else.
        s.dragging = 1;
        s.at_default = 0;
        s.drag_x = pos.x;
        s.drag_y = pos.y;
    } else {
        store();
        return;
    }
    clamp_into_display(s.drag_x, s.drag_y, size.x, size.y, io.DisplaySize.x, io.DisplaySize.y);
    grid_visible_ = true;
    save_pending_ = true;
    store();
    choose();
}

void HudLayout::adjust_for_resize(int id, float new_height, float anchor)
{
    if (!valid_(id))
        return;
    Slot& s = slots_[id];
    if (s.x < 0.0f || s.h <= 0.0f || std::fabs(new_height - s.h) < 0.5f)
        return;
    s.y += (s.h - new_height) * anchor;
    if (s.chosen_x >= 0.0f)
        s.chosen_y += (s.h - new_height) * anchor;
    s.h = new_height;
    s.default_h = new_height; // the anchored edge stays, also for a window at its default
    s.force_position = 1;
}

void HudLayout::snap_to_edges(int id, float display_w, float display_h, float& x, float& y, float w, float h)
{
    snap_x_active_ = false;
    snap_y_active_ = false;
    float xs[2 + 2 * COUNT];
    float ys[2 + 2 * COUNT];
    int nx = 0;
    int ny = 0;
    xs[nx++] = 0.0f;
    xs[nx++] = display_w;
    ys[ny++] = 0.0f;
    ys[ny++] = display_h;
    for (int other = 0; other < COUNT; ++other) {
        if (other == id)
            continue;
        const Slot& o = slots_[other];
        if (o.x >= 0.0f && o.w > 0.0f) {
            xs[nx++] = o.x;
            xs[nx++] = o.x + o.w;
        }
        if (o.y >= 0.0f && o.h > 0.0f) {
            ys[ny++] = o.y;
            ys[ny++] = o.y + o.h;
        }
    }
    float guide = 0.0f;
    if (snap_axis(xs, nx, x, w, guide)) {
        snap_x_active_ = true;
        guide_x_ = guide;
    }
    if (snap_axis(ys, ny, y, h, guide)) {
        snap_y_active_ = true;
        guide_y_ = guide;
    }
}

void HudLayout::draw_overlay(float display_w, float display_h)
{
    if (shift_held() && grid_visible_) {
        ImDrawList* dl = ImGui::GetForegroundDrawList();
        const ImU32 grid = IM_COL32(255, 255, 255, 20);
        for (float gx = 0.0f; gx < display_w; gx += GRID)
            dl->AddLine(ImVec2(gx, 0.0f), ImVec2(gx, display_h), grid, 1.0f);
        for (float gy = 0.0f; gy < display_h; gy += GRID)
            dl->AddLine(ImVec2(0.0f, gy), ImVec2(display_w, gy), grid, 1.0f);
        const ImU32 guide = IM_COL32(0, 180, 255, 180);
        if (snap_x_active_)
            dl->AddLine(ImVec2(guide_x_, 0.0f), ImVec2(guide_x_, display_h), guide, 1.5f);
        if (snap_y_active_)
            dl->AddLine(ImVec2(0.0f, guide_y_), ImVec2(display_w, guide_y_), guide, 1.5f);
    }
    if (save_pending_ && !ImGui::GetIO().MouseDown[ImGuiMouseButton_Left]) {
        save(); // a failure is logged; the positions stay in memory
        save_pending_ = false;
    }
    grid_visible_ = false;
}

int HudLayout::filter_flags(int flags) { return flags & ~NO_MOVE_FLAG; }
