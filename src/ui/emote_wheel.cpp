/*
 * Runs a two-level emote picker: a centred column of categories and, beside it, the list of the
 * category last pointed at. draw opens a window over the whole display, passes the mouse to
 * update, sends the emote update returns and then paints from the state it left.
 * emote_wheel_layout supplies the geometry for both hit testing and painting, so the two cannot
 * drift apart. selected_category carries over between frames, while the hover fields are rebuilt
 * on each update.
 */
#include "ui/emote_wheel.h"

#include "net/kesh_net.h"
#include "ui/imgui_compat.h"

#include <imgui_internal.h>

#include <algorithm>
#include <iterator>

// =============================================================================================
// Tables
// =============================================================================================

namespace {

// clang-format off
const EmoteEntry CAT_REACTIONS[] = {
    {0, "!", "/!"}, {1, "?", "/?"}, {4, "Sweat", "/swt"}, {19, "Sweat++", "/swt2"}, {5, "Aha", "/ic"},
    {9, "Think", "/..."}, {20, "Scratch", ""}, {22, "??", "/??"}, {35, "Stare", "/bzz"}, {53, "Oh No", ""},
    {52, "Spin", "/spin"},
};
// The order of a table is the order of its rows, while the id is what gets sent, so rows can be
// moved freely. An empty command leaves the right side of the row blank.
const EmoteEntry CAT_HAPPY[] = {
    {2, "Heart", "/lv"}, {3, "Throb", ""}, {14, "Big Heart", ""}, {18, "Smile", "/heh"}, {16, "Kek", "/kek"},
    {21, "Best", "/gg"}, {37, "Cool", "/cool"}, {45, "Grats", "/grat"}, {64, "Love", "/love"},
};
const EmoteEntry CAT_SAD[] = {
    {28, "Cry", "/cry"}, {17, "Sorry", "/sry"}, {56, "OTL", "/otl"}, {32, "Hmph", "/pif"}, {23, "Huk", "/huk"},
    {44, "Yawn", "/yawn"}, {78, "Panic", ""}, {75, "Oops", ""},
};
const EmoteEntry CAT_ANGRY[] = {
    {7, "Anger", "/ag"}, {6, "Fret", "/an"}, {8, "Money", "/$"}, {38, "Merong", "/slur"}, {29, "Kik", "/kik"},
    {76, "Spit", ""}, {77, "Ene", ""}, {54, "Dum", "/dum"},
};
const EmoteEntry CAT_SOCIAL[] = {
    {15, "Thanks", "/thx"}, {26, "Help", "/help"}, {27, "Go!", "/go"}, {24, "O", "/ok"}, {25, "X", "/no"},
    {55, "Crowd", "/crwd"}, {43, "Come On", "/com"}, {79, "Whisper", ""}, {51, "Flash", "/fsh"},
};
const EmoteEntry CAT_LOVE[] = {
    {30, "Kiss", "/kis"}, {31, "Mwah", "/kis2"}, {39, "Shy", "/shy"}, {40, "Pat", "/pat"}, {42, "Sexy", "/sexy"},
    {41, "SP Time", "/mp"}, {46, "HP Time", "/hp"}, {36, "Hungry", ""},
};
const EmoteEntry CAT_ACTIONS[] = {
    {13, "Flag", ""}, {74, "Abs", ""}, {67, "Mobile", ""}, {68, "Mail", ""}, {69, "Antenna", ""}, {73, "Hum", ""},
};
const EmoteEntry CAT_GAMES[] = {
    {10, "Scissors", "/gawi"}, {11, "Rock", "/bawi"}, {12, "Paper", "/bo"}, {57, "Dice 1", ""}, {58, "Dice 2", ""},
    {59, "Dice 3", ""}, {60, "Dice 4", ""}, {61, "Dice 5", ""}, {62, "Dice 6", ""},
};
// clang-format on

constexpr float PANEL_W = 160.0f;
// The row and panel sizes serve both hit testing and drawing. Eight rows of 34 make 272 px, and
// half of that is the 136 in emote_wheel_layout, just as its 80 is half of PANEL_W; change them
// together.
constexpr float ROW_H = 34.0f;
constexpr float SUB_W = 240.0f;
constexpr float SUB_ROW_H = 36.0f;

// The left and top edges belong to the rectangle, the right and bottom ones do not, so two
// touching areas never both claim a point.
bool inside(ImVec2 p, float x, float y, float w, float h) { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }

} // namespace

// std::size takes the count from the array itself and does not compile for a pointer, so a table
// can grow without a count to update.
#define CATEGORY(name, table)                                                                                          \
    {                                                                                                                  \
        name, table, static_cast<int>(std::size(table))                                                                \
    }
// The position here is the category index used for selected_category and the panel rows. A missing
// entry would still compile and leave a null name and table, so the list has to match
// EMOTE_CATEGORY_COUNT.
const EmoteCategory CATEGORIES[EMOTE_CATEGORY_COUNT] = {
    CATEGORY("Reactions", CAT_REACTIONS), CATEGORY("Happy", CAT_HAPPY),   CATEGORY("Sad", CAT_SAD),
    CATEGORY("Angry", CAT_ANGRY),         CATEGORY("Social", CAT_SOCIAL), CATEGORY("Love", CAT_LOVE),
    CATEGORY("Actions", CAT_ACTIONS),     CATEGORY("Games", CAT_GAMES),
};
#undef CATEGORY

// =============================================================================================
// Rules
// =============================================================================================

EmoteWheelLayout emote_wheel_layout(float display_w, float display_h, int selected)
{
    EmoteWheelLayout l;
    // On a 1280 x 720 display the panel starts at (560, 224) and the list at x = 722; its right
    // edge at 962 fits, so it stays on the right.
    l.x0 = display_w / 2.0f - 80.0f;
    l.y0 = display_h / 2.0f - 136.0f;
    l.sub_x = l.x0 + PANEL_W + 2.0f;
    l.sub_right = l.sub_x + SUB_W <= display_w;
    if (!l.sub_right)
        l.sub_x = l.x0 - SUB_W - 2.0f;
    // Without a valid category the list fields keep their initial values; the side is already
    // decided, as the arrows in the panel need it.
    if (selected < 0 || selected >= EMOTE_CATEGORY_COUNT)
        return l;
    l.sub_count = CATEGORIES[selected].count;
    l.sub_h = SUB_ROW_H * static_cast<float>(l.sub_count);
    l.sub_y = l.y0 + ROW_H * static_cast<float>(selected);
    // The list starts level with its category row and is pushed up if it would run off the bottom.
    // On a 720 px high display, row 7 with 9 entries would span 462 to 786, so it starts at 396.
    if (l.sub_y + l.sub_h > display_h)
        l.sub_y = display_h - l.sub_h;
    // Applied last, so a list taller than the display loses its bottom rows rather than its top
    // ones.
    l.sub_y = std::max(l.sub_y, 0.0f);
    return l;
}

// Returns the id of the emote picked by this call, or -1 when there is none. Picking one also
// closes the wheel.
int EmoteWheel::update(float display_w, float display_h, ImVec2 mouse, bool left_click, bool right_click)
{
    // Cleared before the open test, so a closed wheel keeps no stale hover.
    hovered_category = -1;
    hovered_entry = -1;
    if (!open)
        return -1;
    // A right click cancels before anything else is looked at, so it wins over a left click in the
    // same frame.
    if (right_click) {
        open = false;
        selected_category = -1;
        return -1;
    }
    // Hit testing uses the category selected before this call, which is the list painted last and
    // the one the user is pointing at.
    const EmoteWheelLayout before = emote_wheel_layout(display_w, display_h, selected_category);
    const bool over_panel = inside(mouse, before.x0, before.y0, PANEL_W, ROW_H * EMOTE_CATEGORY_COUNT);
    const bool over_sub = before.sub_count > 0 && inside(mouse, before.sub_x, before.sub_y, SUB_W, before.sub_h);
    if (over_sub) {
        // With the list at y = 396 and the mouse at 480, 84 / 36 gives row 2. The range test below
        // guards against rounding at the bottom edge.
        const int row = static_cast<int>((mouse.y - before.sub_y) / SUB_ROW_H);
        if (row >= 0 && row < before.sub_count)
            hovered_entry = row;
    }
    if (over_panel) {
        // The clamp keeps a rounding error at the panel's lower edge from indexing past the last
        // category.
        const int row = std::clamp(static_cast<int>((mouse.y - before.y0) / ROW_H), 0, EMOTE_CATEGORY_COUNT - 1);
        if (row != selected_category)
            hovered_entry = -1; // the list under the pointer is not this category's any more
        // Pointing is enough to select, no click is needed. The selection stays when the pointer
        // leaves the panel, which is what lets it travel into the list.
        selected_category = row;
        hovered_category = row;
    }
    if (!left_click)
        return -1;
    // The id is read before selected_category is reset, since the reset loses the table it comes
    // from.
    if (hovered_entry >= 0 && selected_category >= 0) {
        const int id = CATEGORIES[selected_category].entries[hovered_entry].emote_id;
        open = false;
        selected_category = -1;
        hovered_entry = -1;
        return id;
    }
    // A click on a category row leaves the wheel open. The 2 px gap between panel and list belongs
    // to neither, so a click there closes it.
    if (!over_panel && !over_sub) {
        open = false;
        selected_category = -1;
    }
    return -1;
}

// =============================================================================================
// Drawing
// =============================================================================================

namespace {

// Scales the joint bounding box of all layers to fit a 28 px square centred on (cx, cy), keeping
// their relative positions.
void draw_preview(ImDrawList* dl, const EmotePreview& pv, float cx, float cy)
{
    // The box starts inside out so that the first layer sets all four edges.
    float bx0 = 1e30f, by0 = 1e30f, bx1 = -1e30f, by1 = -1e30f;
    // At most eight layers are read, whatever layer_count says.
    const int n = std::clamp(pv.layer_count, 0, 8);
    for (int i = 0; i < n; ++i) {
        const EmotePreview::Layer& l = pv.layers[i];
        // A negative scale gives a negative half size, so the box below takes absolute values.
        const float hw = static_cast<float>(l.tex_w) * l.scale_x / 2.0f;
        const float hh = static_cast<float>(l.tex_h) * l.scale_y / 2.0f;
        bx0 = std::min(bx0, l.x - std::abs(hw));
        bx1 = std::max(bx1, l.x + std::abs(hw));
        by0 = std::min(by0, l.y - std::abs(hh));
        by1 = std::max(by1, l.y + std::abs(hh));
    }
    const float w = bx1 - bx0;
    const float h = by1 - by0;
    // Written as !(w > 0) so that a NaN size is rejected too, before it is divided by.
    if (n == 0 || !(w > 0.0f) || !(h > 0.0f))
        return;
    // The smaller ratio keeps the proportions: a 56 x 40 box gets 0.5 and becomes 28 x 20. Small
    // images are enlarged by the same rule.
    const float s = std::min(28.0f / w, 28.0f / h);
    const float bcx = (bx0 + bx1) / 2.0f;
    const float bcy = (by0 + by1) / 2.0f;
    for (int i = 0; i < n; ++i) {
        const EmotePreview::Layer& l = pv.layers[i];
        const float iw = static_cast<float>(l.tex_w) * l.scale_x * s;
        const float ih = static_cast<float>(l.tex_h) * l.scale_y * s;
        const float px = cx + (l.x - bcx) * s;
        const float py = cy + (l.y - bcy) * s;
        const ImVec2 uv0(l.mirror ? 1.0f : 0.0f, 0.0f);
        const ImVec2 uv1(l.mirror ? 0.0f : 1.0f, 1.0f);
        dl->AddImage(imgui_compat::texture_id(l.texture), ImVec2(px - iw / 2, py - ih / 2),
                     ImVec2(px + iw / 2, py + ih / 2), uv0, uv1, IM_COL32_WHITE);
    }
}

} // namespace

void EmoteWheel::draw(ImFont* /*header_font*/, ImFont* body_font, KeshNet& net, float display_w, float display_h)
{
    if (!open)
        return;
    // The window covers the whole display, so the interface behind it is dimmed and clicks beside
    // the wheel land here, where update can close it.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(display_w, display_h));
    ImGui::SetNextWindowBgAlpha(0.45f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 1));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings;
    ImGui::Begin("##emote_menu", nullptr, flags);
    // Begin has already used these styles. Popping them right away keeps the stacks balanced on
    // the early return below as well.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    // The wheel lies over every window while it is open (the skill bar, the inventory and the
    // Debug window would hide the lower emotes), under a modal dialog only.
    if (ImGui::GetTopMostPopupModal() == nullptr)
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());

    const int send =
        update(display_w, display_h, ImGui::GetIO().MousePos, ImGui::IsMouseClicked(0), ImGui::IsMouseClicked(1));
    // Id 0 is a real emote, so only negative values mean none. The table ids go up to 79 and fit
    // the byte.
    if (send >= 0)
        net.send_emote(static_cast<uint8_t>(send));
    // update may just have closed the wheel; End is still owed for the Begin above.
    if (!open) {
        ImGui::End();
        return;
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = body_font ? body_font : ImGui::GetFont();
    const float fs = font->FontSize;
    // Computed again because update may have selected another category, which changes the list's
    // height and position.
    const EmoteWheelLayout l = emote_wheel_layout(display_w, display_h, selected_category);
    const ImU32 bg = IM_COL32(18, 18, 22, 235);
    const ImU32 outline = IM_COL32(120, 100, 55, 200);
    const ImU32 hover = IM_COL32(55, 90, 50, 245);
    const ImU32 sel = IM_COL32(35, 50, 40, 240);
    const ImU32 label = IM_COL32(240, 230, 200, 255);
    const ImU32 divider = IM_COL32(80, 70, 50, 120);

    dl->AddRectFilled(ImVec2(l.x0, l.y0), ImVec2(l.x0 + PANEL_W, l.y0 + ROW_H * 8), bg, 5.0f);
    dl->AddRect(ImVec2(l.x0, l.y0), ImVec2(l.x0 + PANEL_W, l.y0 + ROW_H * 8), outline, 5.0f, 0, 1.5f);
    for (int i = 0; i < EMOTE_CATEGORY_COUNT; ++i) {
        const float top = l.y0 + ROW_H * static_cast<float>(i);
        // Only the first and last rows touch the rounded corners of the panel, so only their
        // highlight is rounded.
        const float r = (i == 0 || i == 7) ? 5.0f : 0.0f;
        if (i == hovered_category)
            dl->AddRectFilled(ImVec2(l.x0, top), ImVec2(l.x0 + PANEL_W, top + ROW_H), hover, r);
        else if (i == selected_category)
            dl->AddRectFilled(ImVec2(l.x0, top), ImVec2(l.x0 + PANEL_W, top + ROW_H), sel, r);
        const ImVec2 ts = font->CalcTextSizeA(fs, 1e9f, 0.0f, CATEGORIES[i].name);
        dl->AddText(font, fs, ImVec2(l.x0 + 14.0f, top + (ROW_H - ts.y) / 2.0f), label, CATEGORIES[i].name);
        // The arrow points to the side on which the list opens.
        const char* arrow = l.sub_right ? ">" : "<";
        const ImVec2 as = font->CalcTextSizeA(fs, 1e9f, 0.0f, arrow);
        dl->AddText(font, fs, ImVec2(l.x0 + PANEL_W - 10.0f - as.x, top + (ROW_H - as.y) / 2.0f),
                    IM_COL32(180, 160, 100, 200), arrow);
        if (i < EMOTE_CATEGORY_COUNT - 1)
            dl->AddLine(ImVec2(l.x0 + 8.0f, top + ROW_H), ImVec2(l.x0 + 152.0f, top + ROW_H), divider, 1.0f);
    }

    if (selected_category >= 0) {
        const EmoteCategory& cat = CATEGORIES[selected_category];
        dl->AddRectFilled(ImVec2(l.sub_x, l.sub_y), ImVec2(l.sub_x + SUB_W, l.sub_y + l.sub_h), bg, 5.0f);
        dl->AddRect(ImVec2(l.sub_x, l.sub_y), ImVec2(l.sub_x + SUB_W, l.sub_y + l.sub_h), outline, 5.0f, 0, 1.5f);
        for (int j = 0; j < cat.count; ++j) {
            const float top = l.sub_y + SUB_ROW_H * static_cast<float>(j);
            if (j == hovered_entry)
                dl->AddRectFilled(ImVec2(l.sub_x, top), ImVec2(l.sub_x + SUB_W, top + SUB_ROW_H), hover,
                                  (j == 0 || j == cat.count - 1) ? 5.0f : 0.0f);
            const EmoteEntry& e = cat.entries[j];
            // Previews are optional: without the array, or for an id past its end, the row shows
            // just its text.
            if (previews && e.emote_id < preview_count)
                draw_preview(dl, previews[e.emote_id], l.sub_x + 20.0f, top + 18.0f);
            const ImVec2 ts = font->CalcTextSizeA(fs, 1e9f, 0.0f, e.label);
            dl->AddText(font, fs, ImVec2(l.sub_x + 42.0f, top + 18.0f - ts.y / 2.0f), label, e.label);
            if (*e.command) {
                const ImVec2 cs = font->CalcTextSizeA(fs, 1e9f, 0.0f, e.command);
                dl->AddText(font, fs, ImVec2(l.sub_x + SUB_W - 10.0f - cs.x, top + 18.0f - cs.y / 2.0f),
                            IM_COL32(160, 190, 130, 220), e.command);
            }
            if (j < cat.count - 1)
                dl->AddLine(ImVec2(l.sub_x + 6.0f, top + SUB_ROW_H), ImVec2(l.sub_x + 234.0f, top + SUB_ROW_H), divider,
                            1.0f);
        }
    }
    ImGui::End();
}
