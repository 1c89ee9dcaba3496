/*
 * Draws the database window: three tabs backed by web requests (items, monsters, maps) and one
 * backed by the local skill tables. Each web tab first polls its list and detail documents, then
 * lets widgets change the query state in Impl and mark the list dirty. The cycle step then sends
 * the new list request, and the list and detail panes are drawn from whatever JSON has arrived.
 * Clicking a row selects it within its tab, while following a link in a detail pane requests the
 * target's document and asks the next frame's tab bar to switch tabs. Documents are replaced in
 * the middle of a frame, so references into them must not be used after a kick of the same
 * document.
 */
#include "ui/windows/database_window.h"

#include "data/entity_preview.h"
#include "data/skill_db.h"
#include "data/skill_tree_db.h"
#include "describe/script_format.h"
#include "services/api_client.h"
#include "ui/hud_layout.h"
#include "ui/imgui_compat.h"
#include "ui/item_detail.h"
#include "ui/ui_style.h"
#include "ui/windows/database_window_impl.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using dbdoc::j_bool;
using dbdoc::j_cstr;
using dbdoc::j_dbl;
using dbdoc::j_int;
using dbdoc::Json;

namespace {

// These values are positions in the labels array in draw, where force_tab is compared with the
// loop index. Reordering the tabs means changing both, or links open the wrong tab. The skills tab
// has no constant because no link leads to it.
constexpr int TAB_ITEMS = 0;
constexpr int TAB_MONSTERS = 1;
constexpr int TAB_MAPS = 2;

// The text goes through "%s", so a percent sign in names or server text is printed instead of
// being read as a format specifier.
void text_colored(const ImVec4& colour, const char* text) { ImGui::TextColored(colour, "%s", text); }

void text_disabled_dash() { ImGui::TextDisabled("-"); }

// Pending takes precedence over an error. An idle or successfully loaded document draws nothing,
// so the line takes no space then.
void draw_status_line(const dbdoc::AsyncDoc& doc, const char* loading_text)
{
    if (doc.pending())
        text_colored(ui_style::COL_TEXT_DIM, loading_text);
    else if (!doc.error.empty())
        ImGui::TextColored(ui_style::COL_RED, "Error: %s", doc.error.c_str());
}

// A click moves page by exactly one and sets changed, which the list tabs pass as their dirty
// flag. The flag is never cleared here, so a change already waiting is kept. There is no clamping:
// the page stays in range only because the button that would leave it is disabled.
void draw_pager(int& page, int pages, int total, bool& changed)
{
    ImGui::TextColored(ui_style::COL_TEXT_DIM, "Page %d / %d   (%d total)", page, pages, total);
    ImGui::SameLine(0.0f, 16.0f);
    // Both states are taken before either button is drawn, so a click on Prev cannot alter how
    // Next behaves in the same frame.
    const dbdoc::PagerButtons enabled = dbdoc::pager_buttons(page, pages);
    ImGui::BeginDisabled(!enabled.prev);
    if (ImGui::SmallButton("< Prev")) {
        --page;
        changed = true;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!enabled.next);
    if (ImGui::SmallButton("Next >")) {
        ++page;
        changed = true;
    }
    ImGui::EndDisabled();
}

// Opens a two-column layout and the bordered child of the left column. It must be followed by
// next_split_column and then end_split, once each and in that order, because each of them closes
// what the previous one opened. The child's height of -1 fills the space left, less one pixel.
void begin_split(const char* id, float min_width, float fraction, const char* left_child)
{
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::Columns(2, id, true);
    // The left column gets its share of the width but not less than min_width. With fraction 0.58
    // and min_width 300, 1000 available pixels give 580, while 400 give 232 and so 300. It is set
    // again on each draw.
    ImGui::SetColumnWidth(0, std::max(min_width, fraction * avail));
    imgui_compat::begin_child(left_child, ImVec2(0, -1), imgui_compat::ChildFlags_Borders);
}

// Closes the left child before moving to the next column. A child still open here would leave the
// right pane nested inside the left one.
void next_split_column(const char* right_child)
{
    imgui_compat::end_child();
    ImGui::NextColumn();
    imgui_compat::begin_child(right_child, ImVec2(0, -1), imgui_compat::ChildFlags_Borders);
}

// Closes the right child and returns to a single column. Without the reset, whatever is drawn next
// in the tab would still be laid out in columns.
void end_split()
{
    imgui_compat::end_child();
    ImGui::Columns(1);
}

// SizingStretchProp makes the columns share the width by weight, which is what the weights
// computed in stats_table rely on.
constexpr ImGuiTableFlags STATS_TABLE_FLAGS =
    ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingStretchProp;

// One label and value of a stats table.
struct Stat {
    // Only the pointer is held, so the label must outlive the table call; string literals do. The
    // value is owned because it is often built on the spot.
    const char* label;
    std::string value; // as shown
};

Stat number(const char* label, int value) { return {label, std::to_string(value)}; }

// A stats table of two label and value pairs a row (an odd last pair leaves its row's other
// two cells empty). Each column's stretch weight is the width of its widest text, as the
// table would measure it, so that it is laid out in proportion from its first frame on (a
// new table that measures its texts first draws its columns a few letters wide).
void stats_table(const char* id, const std::vector<Stat>& stats)
{
    // Weights start at 1, so a column without any text, such as the right pair when there is a
    // single stat, still has a positive weight.
    float weights[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < stats.size(); ++i) {
        // Even entries fill columns 0 and 1, odd ones columns 2 and 3. Entry 3, for example, gives
        // 2 * (3 % 2) = 2, so its label is measured for column 2 and its value for column 3. The
        // drawing loop below fills cells in the same order.
        const size_t column = 2 * (i % 2);
        weights[column] = std::max(weights[column], ImGui::CalcTextSize(stats[i].label).x);
        weights[column + 1] = std::max(weights[column + 1], ImGui::CalcTextSize(stats[i].value.c_str()).x);
    }
    if (!ImGui::BeginTable(id, 4, STATS_TABLE_FLAGS, ImVec2(0, 0)))
        return;
    for (const float weight : weights)
        ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthStretch, weight);
    for (size_t i = 0; i < stats.size(); ++i) {
        ImGui::TableNextColumn();
        text_colored(ui_style::COL_TEXT_DIM, stats[i].label);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(stats[i].value.c_str());
    }
    ImGui::EndTable();
}

// A selectable that is never shown selected; true when clicked.
bool link(const std::string& label) { return ImGui::Selectable(label.c_str(), false, 0, ImVec2(0, 0)); }

void section_title(const char* title)
{
    ImGui::Spacing();
    text_colored(ui_style::COL_GOLD, title);
    ImGui::Separator();
}

// Does nothing when no sound hook is installed. The per-frame flag is set only when the hook was
// actually called.
void tick_sound()
{
    if (ui_style::ui_sound_fn) {
        ui_style::ui_sound_fn("tick");
        ui_style::ui_sound_played_this_frame = true;
    }
}

// Draws the preview of an entity inside a square of box pixels, in one of two ways. List mode
// fills the square along the longer side, enlarging small images too; otherwise the image is only
// ever shrunk.
void preview_image(int id, float box, bool fit_like_list)
{
    const EntityPreviewCache::TexInfo* info = g_entity_previews.fetch_info(id);
    // When there is no image, a list cell still reserves the whole square so that its row keeps
    // its height. The detail pane draws nothing, and draw_mob_detail checks the same lookup before
    // placing text beside the image.
    if (!info) {
        if (fit_like_list)
            ImGui::Dummy(ImVec2(box, box));
        return;
    }
    const float w = static_cast<float>(info->width);
    const float h = static_cast<float>(info->height);
    ImVec2 size(box, box);
    if (fit_like_list) {
        if (w >= 1.0f) {
            // The aspect is height over width. In a box of 24, an image of 30 by 60 gives a = 2
            // and is drawn 12 by 24, while one of 60 by 30 gives 0.5 and is drawn 24 by 12. A
            // width below 1 skips the division and keeps the full square.
            const float a = h / w;
            size = a > 1.0f ? ImVec2(box / a, box) : ImVec2(box, box * a);
        }
    } else if (w > 0.0f && h > 0.0f) {
        // The factor is capped at 1 to avoid enlarging. In a box of 64, an image of 128 by 32
        // gives min(0.5, 2, 1) = 0.5 and is drawn 64 by 16, while one of 32 by 32 keeps its size.
        const float s = std::min({box / w, box / h, 1.0f});
        size = ImVec2(w * s, h * s);
    }
    ImGui::Image(imgui_compat::texture_id(info->texture), size, ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1),
                 ImVec4(0, 0, 0, 0));
}

// ScrollY is what lets begin_list_table keep the header row in view. The maps list has no sortable
// columns and removes the Sortable flag where it uses this set.
constexpr ImGuiTableFlags LIST_TABLE_FLAGS = ImGuiTableFlags_Sortable | ImGuiTableFlags_RowBg |
                                             ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp |
                                             ImGuiTableFlags_ScrollY;

} // namespace

// =============================================================================================
// Public operations
// =============================================================================================

DatabaseWindow::DatabaseWindow() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl type to delete it, and this source
// includes the header that defines it.
DatabaseWindow::~DatabaseWindow() = default;

bool DatabaseWindow::is_open() const { return impl_->open; }
void DatabaseWindow::open() { impl_->open = true; }
void DatabaseWindow::close() { impl_->open = false; }
void DatabaseWindow::toggle() { impl_->open = !impl_->open; }

// Starts the first page of each list whether or not the window is open. Any list already held or
// in flight is dropped first, and the details are left alone. The answers are taken in later, when
// the matching tab is drawn and polls.
void DatabaseWindow::prefetch()
{
    impl_->kick_items_list();
    impl_->kick_mobs_list();
    impl_->kick_maps_list();
}

void DatabaseWindow::draw(ImFont* header_font, ImFont* body_font, float screen_w, float screen_h, HudLayout& layout,
                          EntitySpriteCache* /*sprites*/)
{
    Impl& s = *impl_;
    // A closed window also stops polling, since the polls are in the tab bodies. A request that
    // finishes meanwhile waits in its document until its tab is drawn again.
    if (!s.open)
        return;
    ImGui::SetNextWindowSizeConstraints(ImVec2(720, 300), ImVec2(0.95f * screen_w, 0.9f * screen_h));
    // On a screen of 1920 by 1080 the first size is min(1400, 1632) = 1400 by min(620, 972) = 620,
    // and the default left edge is (1920 - 1400) / 2 = 260. FirstUseEver applies the size only
    // when ImGui has none stored for this window, so a user's resize is kept.
    const float width = std::min(1400.0f, 0.85f * screen_w);
    const float height = std::min(620.0f, 0.9f * screen_h);
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowBgAlpha(0.95f);
    layout.begin_pos(HudLayout::DATABASE, ImVec2((screen_w - width) / 2.0f, 60.0f), ImVec2(0, 0));

    // The close button writes to this copy. Clearing open afterwards lets the current frame finish
    // normally; the next draw returns early.
    bool open_copy = s.open;
    const bool shown = ui_style::begin_window("Database##db_win", header_font, &open_copy, ImGuiWindowFlags_NoCollapse);
    layout.track(HudLayout::DATABASE);
    if (!open_copy)
        s.open = false;

    if (shown) {
        if (body_font)
            ImGui::PushFont(body_font);
        if (ImGui::BeginTabBar("##db_tabs", 0)) {
            // This tab bar selects the tab a link asked for. A link followed in a tab's body
            // below asks the next frame's tab bar: the tab it names may already be drawn.
            const int forced = s.force_tab;
            // Cleared before the tab bodies run, because the follow functions may set it again
            // inside them. Clearing it after the loop would lose the link just clicked.
            s.force_tab = -1;
            static const char* const labels[4] = {"Items", "Monsters", "Maps", "Skills"};
            for (int i = 0; i < 4; ++i) {
                const ImGuiTabItemFlags flags = forced == i ? ImGuiTabItemFlags_SetSelected : 0;
                if (!ImGui::BeginTabItem(labels[i], nullptr, flags))
                    continue;
                switch (i) {
                case 0:
                    s.draw_items();
                    break;
                case 1:
                    s.draw_monsters();
                    break;
                case 2:
                    s.draw_maps();
                    break;
                default:
                    s.draw_skills();
                    break;
                }
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        } else {
            // Without a tab bar there is nothing to select, so a waiting tab request is dropped
            // instead of taking effect at some later moment.
            s.force_tab = -1;
        }
        if (body_font)
            ImGui::PopFont();
    }
    // ImGui requires End for each begun window, even when it is collapsed or clipped, so this
    // stays outside the test of shown.
    ImGui::End();
}

// =============================================================================================
// Request URLs, starters and click decisions
// =============================================================================================

using Impl = DatabaseWindow::Impl;

// Builds the URL from the current query state at the moment of sending, so a request carries the
// latest search text, type, page and sort. Nothing is remembered from when the list was marked
// dirty.
std::string Impl::items_list_url() const
{
    return api::url_items_list(items_query, dbdoc::item_type_param(items_type), items_page, dbdoc::LIST_LIMIT,
                               dbdoc::items_sort_key(items_sort), items_desc ? "desc" : "asc");
}

std::string Impl::mobs_list_url() const
{
    // The combo indices are shifted down by one, so index 0 is sent as -1 and index 3 as 2. The
    // max keeps a negative index at -1 as well.
    return api::url_mobs_list(mobs_query, std::max(mobs_element, 0) - 1, std::max(mobs_race, 0) - 1,
                              std::max(mobs_size, 0) - 1, mobs_mvp, mobs_natural, mobs_lv_min, mobs_lv_max, mobs_page,
                              dbdoc::LIST_LIMIT, dbdoc::mobs_sort_key(mobs_sort), mobs_desc ? "desc" : "asc");
}

std::string Impl::maps_list_url() const { return api::url_maps_list(maps_query, maps_page, dbdoc::LIST_LIMIT); }

// Starts the list request for the current state. The reset comes first, so the old rows and error
// disappear at once and an answer still in flight for older settings is abandoned.
void Impl::kick_items_list()
{
    items_list.reset();
    if (api::configured())
        items_list.req = http::get_async(items_list_url());
    // Cleared even when the API is not configured and nothing was sent; otherwise the cycle step
    // would run this again on each frame. Another change or a prefetch is then needed to try
    // again.
    items_dirty = false;
}

// Works as kick_items_list does. Resetting mobs_list leaves mob_doc alone, so the monster shown in
// the detail pane stays while the list reloads.
void Impl::kick_mobs_list()
{
    mobs_list.reset();
    if (api::configured())
        mobs_list.req = http::get_async(mobs_list_url());
    mobs_dirty = false;
}

void Impl::kick_maps_list()
{
    maps_list.reset();
    if (api::configured())
        maps_list.req = http::get_async(maps_list_url());
    maps_dirty = false;
}

// Requests the selected item unconditionally; select_item_row is the one that avoids repeats. An
// id of 0 or less only empties the document.
void Impl::kick_items_detail()
{
    item_doc.reset();
    // Recorded before knowing whether a request is sent or succeeds. Clicking the same row after a
    // failure therefore does not retry, while following a link to the item does.
    item_loaded = item_selected;
    if (item_selected > 0 && api::configured())
        item_doc.req = http::get_async(api::url_item_detail(item_selected));
}

void Impl::kick_mobs_detail()
{
    mob_doc.reset();
    mob_loaded = mob_selected;
    if (mob_selected > 0 && api::configured())
        mob_doc.req = http::get_async(api::url_mob_detail(mob_selected));
}

// Maps are identified by name, so an empty name takes the place of a non-positive id and sends
// nothing.
void Impl::kick_maps_detail()
{
    map_doc.reset();
    map_loaded = map_selected;
    if (!map_selected.empty() && api::configured())
        map_doc.req = http::get_async(api::url_map_detail(map_selected));
}

// Sends a dirty list only once no request is pending. Changes made while one is in flight leave
// the flag set and are merged: three quick edits lead to one further request, built from the final
// state. Calling the kick directly would abandon a running request on each edit.
void Impl::cycle_items()
{
    if (items_dirty && !items_list.pending())
        kick_items_list();
}

void Impl::cycle_mobs()
{
    if (mobs_dirty && !mobs_list.pending())
        kick_mobs_list();
}

void Impl::cycle_maps()
{
    if (maps_dirty && !maps_list.pending())
        kick_maps_list();
}

// Selects a row of the list and stays in the tab. The document is requested only when id differs
// from the one last asked for, so repeated clicks cost nothing.
void Impl::select_item_row(int id)
{
    item_selected = id;
    if (id != item_loaded)
        kick_items_detail();
}

void Impl::select_mob_row(int id)
{
    mob_selected = id;
    if (id != mob_loaded)
        kick_mobs_detail();
}

void Impl::select_map_row(const std::string& name)
{
    map_selected = name;
    if (name != map_loaded)
        kick_maps_detail();
}

// Unlike a row click, a link requests the document again even if this item is already loaded. It
// resets item_doc, so a caller drawing from that document must stop reading it after this call.
// The tab changes on the next frame.
void Impl::follow_item_link(int id)
{
    item_selected = id;
    kick_items_detail();
    force_tab = TAB_ITEMS;
}

// Resets mob_doc only, so the item pane and the map roster can call this while drawing from their
// own documents.
void Impl::follow_mob_link(int id)
{
    mob_selected = id;
    kick_mobs_detail();
    force_tab = TAB_MONSTERS;
}

void Impl::follow_map_link(const std::string& name)
{
    map_selected = name; // a copy: the name may live in the document the request replaces
    kick_maps_detail();
    force_tab = TAB_MAPS;
}

// Returns true and marks the list dirty only for a real change. ImGui also reports a sort when a
// table is new, and this comparison keeps that report from causing a second request for the same
// order. The page number is kept, unlike after a filter change.
bool Impl::set_items_sort(int column_id, bool descending)
{
    if (column_id == items_sort && descending == items_desc)
        return false;
    items_sort = column_id;
    items_desc = descending;
    items_dirty = true;
    return true;
}

bool Impl::set_mobs_sort(int column_id, bool descending)
{
    if (column_id == mobs_sort && descending == mobs_desc)
        return false;
    mobs_sort = column_id;
    mobs_desc = descending;
    mobs_dirty = true;
    return true;
}

// Shared by both level bounds; field refers to the one to set. Negative input becomes 0, so -5 is
// stored as 0. The page goes back to 1 because a narrower filter may have fewer pages than the
// current number.
void Impl::set_mobs_level(int& field, int value)
{
    field = std::max(value, 0);
    mobs_page = 1;
    mobs_dirty = true;
}

// =============================================================================================
// List tabs
// =============================================================================================

namespace {

// Reads a sort change of the current table into the tab's setter.
template <typename Setter> void take_sort(Setter set)
{
    ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs();
    // The specs are null for a table without the Sortable flag. When they are unchanged there is
    // nothing to pass on.
    if (!specs || !specs->SpecsDirty)
        return;
    if (specs->SpecsCount > 0)
        set(static_cast<int>(specs->Specs[0].ColumnUserID),
            specs->Specs[0].SortDirection == ImGuiSortDirection_Descending);
    // ImGui leaves clearing this to the caller; left set, the same change would be reported on
    // each frame.
    specs->SpecsDirty = false;
}

// One column of a list table.
struct Column {
    const char* label;
    ImGuiTableColumnFlags flags;
    // Pixels for a fixed column, a relative weight for a stretch column. A weight of 0 is raised
    // to 1 in begin_list_table.
    float width;
    // Handed to the tab's sort setter and from there to the sort key lookup in dbdoc, so it must
    // match the numbers used there. It is independent of the column's position.
    ImGuiID user_id;
};

constexpr ImGuiTableColumnFlags FIXED = ImGuiTableColumnFlags_WidthFixed;
constexpr ImGuiTableColumnFlags STRETCH = ImGuiTableColumnFlags_WidthStretch;

// A list table with its header row frozen on top; false when it is not drawn. A fixed column
// is at least as wide as its label with the sort arrow beside it, in the interface's font; a
// stretch column has a weight from the first frame on (a new table that measures its texts
// first draws such a column a few letters wide).
template <size_t N> bool begin_list_table(const char* id, const Column (&columns)[N], ImGuiTableFlags flags)
{
    if (!ImGui::BeginTable(id, static_cast<int>(N), flags, ImVec2(0, 0)))
        return false;
    ImGui::TableSetupScrollFreeze(0, 1);
    const float arrow = ImGui::GetFontSize() + ImGui::GetStyle().ItemInnerSpacing.x;
    for (const Column& c : columns) {
        const bool fixed = (c.flags & ImGuiTableColumnFlags_WidthFixed) != 0;
        // With a font size of 16 and an inner spacing of 4, arrow is 20; a label 28 pixels wide
        // then needs 48, which replaces a configured 36 but not a configured 60. The ceiling
        // avoids losing a fraction of a pixel of the label.
        const float width =
            fixed ? std::max(c.width, std::ceil(ImGui::CalcTextSize(c.label).x + arrow)) : std::max(c.width, 1.0f);
        ImGui::TableSetupColumn(c.label, c.flags, width, c.user_id);
    }
    ImGui::TableHeadersRow();
    return true;
}

// A new row whose first cell is a selectable spanning the row, labelled with id; true
// when clicked.
bool id_row(int id, bool selected)
{
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // The longest int, with its sign, takes 11 characters plus the terminator, so 16 are enough.
    // The number is also the widget id, so callers push an id of their own around the row.
    char label[16];
    std::snprintf(label, sizeof label, "%d", id);
    return ImGui::Selectable(label, selected, ImGuiSelectableFlags_SpanAllColumns);
}

// The next cell: value when above 0, else a disabled dash.
void positive_cell(int value)
{
    ImGui::TableNextColumn();
    if (value > 0)
        ImGui::Text("%d", value);
    else
        text_disabled_dash();
}

// A list tab's paging: its page, the page count and total of the last list, and whether
// the list must be requested again.
struct ListPaging {
    // These refer to the tab's fields in Impl, so the pager and the page reader change the
    // window's state directly.
    int& page;
    int& pages;
    int& total;
    bool& dirty;
};

// Where a list tab shows its list.
struct ListPane {
    const char* split_id;     // the columns' id
    float min_width;          // the list pane's width: at least this,
    float fraction;           // else this part of the tab's width
    const char* list_id;      // the list pane's child id
    const char* loading_text; // shown while the list is requested
    const char* rows_key;     // the list document's array of rows
};

// A list tab below its search and filters: the pager on their line, the request cycle, then
// the split whose list pane starts with the request's status line. The rows of the page when
// the list document reads; the caller draws them and the detail pane, and ends the split.
// The pager counts the page it is drawn over: the document's totals are read before it.
template <typename Cycle>
const Json* list_tab_rows(const ListPaging& paging, const dbdoc::AsyncDoc& list, const ListPane& pane, Cycle cycle)
{
    // The row pointer is ignored in this first read, since the cycle step below may drop the
    // document it points into. When the document holds no list, the totals keep their previous
    // values, so the pager does not fall back to other counts while a page loads.
    dbdoc::read_list_page(list.doc, pane.rows_key, paging.total, paging.pages);
    ImGui::SameLine();
    // The pager runs before the cycle step so that a click on it is sent in the same frame.
    draw_pager(paging.page, paging.pages, paging.total, paging.dirty);
    cycle();

    ImGui::Separator();
    begin_split(pane.split_id, pane.min_width, pane.fraction, pane.list_id);
    draw_status_line(list, pane.loading_text);
    // Gives null in the frame that starts a request, while it is pending and after a failure. The
    // caller then skips the table but must still finish the split.
    return dbdoc::read_list_page(list.doc, pane.rows_key, paging.total, paging.pages); // a new request drops the rows
}

// A search, filter or Apply change: back to the first page, and request it.
void reset_page(int& page, bool& dirty)
{
    page = 1;
    dirty = true;
}

void text_cell(const char* text)
{
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(text);
}

void int_cell(int value)
{
    ImGui::TableNextColumn();
    ImGui::Text("%d", value);
}

} // namespace

void Impl::draw_items()
{
    // Taking finished requests in before anything is drawn gives the pager, status lines and panes
    // the same documents for the frame. The only later change is a request started during it.
    items_list.poll();
    item_doc.poll();

    ImGui::SetNextItemWidth(220);
    // Typing alone requests nothing. Enter, a change of type or the Apply button each go back to
    // page 1 and mark the list dirty, and list_tab_rows below sends it in this same frame.
    if (ImGui::InputTextWithHint("##items_q", "Search by name or ID", items_query, sizeof items_query,
                                 ImGuiInputTextFlags_EnterReturnsTrue))
        reset_page(items_page, items_dirty);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    if (ImGui::Combo("##itype", &items_type, dbdoc::ITEM_TYPES, dbdoc::ITEM_TYPE_COUNT))
        reset_page(items_page, items_dirty);
    ImGui::SameLine();
    if (ImGui::SmallButton("Apply##items_apply"))
        reset_page(items_page, items_dirty);
    static const ListPane pane{"##items_split", 300.0f, 0.58f, "##items_list", "Loading items...", "items"};
    if (const Json* rows = list_tab_rows({items_page, items_pages, items_total, items_dirty}, items_list, pane,
                                         [this] { cycle_items(); })) {
        // clang-format off
        static const Column columns[] = {
            {"ID", FIXED | ImGuiTableColumnFlags_DefaultSort, 50, 0}, {"", FIXED | ImGuiTableColumnFlags_NoSort, 28, 99},
            {"Name", STRETCH, 0, 1}, {"Type", FIXED, 65, 2}, {"Atk/Def", FIXED, 55, 3}, {"Slots", FIXED, 40, 4},
            {"Wt", FIXED, 45, 5}, {"Buy", FIXED, 60, 6}};
        // clang-format on
        if (begin_list_table("##items_tbl", columns, LIST_TABLE_FLAGS)) {
            // The setter only marks the list dirty, and the request goes out in the next frame's
            // cycle step. The rows iterated below therefore stay valid; starting the request here
            // would destroy them in the middle of the loop.
            take_sort([this](int column, bool desc) { set_items_sort(column, desc); });
            for (const Json& e : *rows) {
                // A row without a usable id cannot be selected or requested, so it is left out.
                // The id also separates the row's widgets from those of other rows.
                const int id = j_int(e, "id", 0);
                if (id <= 0)
                    continue;
                ImGui::PushID(id);
                if (id_row(id, id == item_selected))
                    select_item_row(id);
                // Right-click: the shared item detail; the selection stays as it is.
                if (id <= 0xFFFF)
                    ui_style::open_item_detail_on_right_click(static_cast<uint16_t>(id), nullptr);
                ImGui::TableNextColumn();
                ui_style::item_icon(static_cast<uint16_t>(id), 22);
                text_cell(j_cstr(e, "name_english", "?"));
                text_cell(dbdoc::item_type_cell(e).c_str());
                positive_cell(dbdoc::item_atkdef(e));
                positive_cell(j_int(e, "slots", 0));
                ImGui::TableNextColumn();
                // The weight arrives in tenths, so 5 is shown as 0.5. An empty text means a weight
                // of 0 or less and becomes a dash.
                if (const std::string w = dbdoc::weight_cell(j_int(e, "weight", 0)); !w.empty())
                    ImGui::TextUnformatted(w.c_str());
                else
                    text_disabled_dash();
                positive_cell(j_int(e, "price_buy", 0));
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
    }
    // The detail pane is drawn after the list, so a row clicked in this frame already shows its
    // loading line here. It is drawn even when the list has no rows.
    next_split_column("##item_detail");
    draw_item_detail();
    end_split();
}

void Impl::draw_monsters()
{
    mobs_list.poll();
    mob_doc.poll();

    // Shared by the search, the combos, the checkboxes and Apply. The level fields go through
    // set_mobs_level instead, which also clamps the value.
    auto page_reset = [this] { reset_page(mobs_page, mobs_dirty); };
    ImGui::SetNextItemWidth(220);
    if (ImGui::InputTextWithHint("##mobs_q", "Search by name/sprite/ID", mobs_query, sizeof mobs_query,
                                 ImGuiInputTextFlags_EnterReturnsTrue))
        page_reset();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    if (ImGui::Combo("##el", &mobs_element, dbdoc::MOB_ELEMENTS, dbdoc::MOB_ELEMENT_COUNT))
        page_reset();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    if (ImGui::Combo("##rc", &mobs_race, dbdoc::MOB_RACES, dbdoc::MOB_RACE_COUNT))
        page_reset();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(85);
    if (ImGui::Combo("##sz", &mobs_size, dbdoc::MOB_SIZES, dbdoc::MOB_SIZE_COUNT))
        page_reset();
    ImGui::SameLine();
    if (ImGui::Checkbox("MVP", &mobs_mvp)) {
        tick_sound();
        page_reset();
    }
    ImGui::SameLine();
    if (ImGui::Checkbox("Natural", &mobs_natural)) {
        tick_sound();
        page_reset();
    }
    // The field is edited through a copy, so the stored bound changes only through set_mobs_level
    // and a negative number never reaches it. No SameLine precedes the input, so the level fields
    // start a second line, on which the pager is later placed.
    int lv = mobs_lv_min;
    ImGui::SetNextItemWidth(70);
    if (ImGui::InputInt("Lv >=##lvmin", &lv, 0, 0, ImGuiInputTextFlags_AutoSelectAll))
        set_mobs_level(mobs_lv_min, lv);
    ImGui::SameLine();
    lv = mobs_lv_max;
    ImGui::SetNextItemWidth(70);
    if (ImGui::InputInt("Lv <=##lvmax", &lv, 0, 0, ImGuiInputTextFlags_AutoSelectAll))
        set_mobs_level(mobs_lv_max, lv);
    ImGui::SameLine();
    if (ImGui::SmallButton("Apply##mobs_apply"))
        page_reset();
    static const ListPane pane{"##mobs_split", 300.0f, 0.55f, "##mobs_list", "Loading monsters...", "monsters"};
    if (const Json* rows =
            list_tab_rows({mobs_page, mobs_pages, mobs_total, mobs_dirty}, mobs_list, pane, [this] { cycle_mobs(); })) {
        // clang-format off
        static const Column columns[] = {
            {"ID", FIXED | ImGuiTableColumnFlags_DefaultSort, 55, 0}, {"", FIXED | ImGuiTableColumnFlags_NoSort, 30, 10},
            {"Name", STRETCH, 0, 1}, {"LV", FIXED, 36, 2}, {"HP", FIXED, 60, 3}, {"Race", FIXED, 70, 6},
            {"Ele", FIXED, 60, 7}, {"Sz", FIXED, 36, 8}, {"MVP", FIXED | ImGuiTableColumnFlags_NoSort, 36, 99}};
        // clang-format on
        if (begin_list_table("##mobs_tbl", columns, LIST_TABLE_FLAGS)) {
            take_sort([this](int column, bool desc) { set_mobs_sort(column, desc); });
            for (const Json& e : *rows) {
                const int id = j_int(e, "id", 0);
                if (id <= 0)
                    continue;
                ImGui::PushID(id);
                if (id_row(id, id == mob_selected))
                    select_mob_row(id);
                ImGui::TableNextColumn();
                // List mode reserves the square even without an image, which keeps the rows
                // equally high while previews are missing.
                preview_image(id, 24.0f, true);
                text_cell(j_cstr(e, "name", "?"));
                int_cell(j_int(e, "level", 0));
                int_cell(j_int(e, "hp", 0));
                text_cell(j_cstr(e, "race", "?"));
                text_cell(j_cstr(e, "element", "?"));
                text_cell(j_cstr(e, "size", "?"));
                ImGui::TableNextColumn();
                if (j_bool(e, "is_mvp", false))
                    text_colored(ui_style::COL_GOLD, "*");
                else
                    text_disabled_dash();
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
    }
    next_split_column("##mob_detail");
    draw_mob_detail();
    end_split();
}

void Impl::draw_maps()
{
    maps_list.poll();
    map_doc.poll();

    ImGui::SetNextItemWidth(280);
    if (ImGui::InputTextWithHint("##maps_q", "Search by map name (Enter)", maps_query, sizeof maps_query,
                                 ImGuiInputTextFlags_EnterReturnsTrue))
        reset_page(maps_page, maps_dirty);
    ImGui::SameLine();
    if (ImGui::SmallButton("Apply##maps_apply"))
        reset_page(maps_page, maps_dirty);
    static const ListPane pane{"##maps_split", 200.0f, 0.4f, "##maps_list", "Loading maps...", "maps"};
    if (const Json* rows =
            list_tab_rows({maps_page, maps_pages, maps_total, maps_dirty}, maps_list, pane, [this] { cycle_maps(); })) {
        // The user ids are all 0 because this table has its Sortable flag removed and never calls
        // take_sort. The list URL has no sort either.
        static const Column columns[] = {{"Map", STRETCH, 0, 0}, {"Mobs", FIXED, 50, 0}, {"Distinct", FIXED, 70, 0}};
        if (begin_list_table("##maps_tbl", columns, LIST_TABLE_FLAGS & ~ImGuiTableFlags_Sortable)) {
            int row = 0;
            for (const Json& e : *rows) {
                const char* name = j_cstr(e, "map", "?");
                // A running row number keeps the widgets apart even when names repeat, as they do
                // when several entries lack a name and all show "?".
                ImGui::PushID(++row);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                if (ImGui::Selectable(name, map_selected == name, ImGuiSelectableFlags_SpanAllColumns))
                    select_map_row(name);
                int_cell(j_int(e, "total_amount", 0));
                int_cell(j_int(e, "distinct_mobs", 0));
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
    }
    // Shown in the list pane under the status line's error text, and only after a failed list
    // request. An empty but successful list does not show it.
    if (!maps_list.error.empty()) {
        ImGui::Spacing();
        text_colored(ui_style::COL_TEXT_DIM, "Map spawn data is populated by the server on boot.\n"
                                             "If this persists, the server has not yet exported spawn data.");
    }
    next_split_column("##map_detail");
    draw_map_detail();
    end_split();
}

// This tab uses local data only, so it has no polling, paging or request cycle. The filter applies
// on each edit without Enter, and the selection is kept even when the filter hides the selected
// skill.
void Impl::draw_skills()
{
    ImGui::SetNextItemWidth(-1);
    if (ImGui::InputTextWithHint("##sk_filter", "Search skills...", skills_filter, sizeof skills_filter))
        skills_dirty = true;
    ImGui::Spacing();
    begin_split("##sk_split", 200.0f, 0.4f, "##sk_list");
    // The id list is cached, so the search over the skill database runs only after the filter has
    // changed and not on each frame.
    if (skills_dirty) {
        skill_ids = dbdoc::filter_skill_ids(g_skill_db, skills_filter);
        skills_dirty = false;
    }
    ImGui::TextColored(ui_style::COL_TEXT_DIM, "%zu / %zu skills", skill_ids.size(), g_skill_db.size());
    ImGui::Separator();
    // The clipper submits only the rows in view, which keeps long lists cheap. It places rows by a
    // common height, so they must all be equally high.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(skill_ids.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const int id = skill_ids[static_cast<size_t>(i)];
            const SkillInfo* skill = g_skill_db.find(static_cast<uint16_t>(id));
            if (!skill)
                continue;
            ImGui::PushID(id);
            ui_style::skill_icon(skill->name.c_str(), 20);
            ImGui::SameLine();
            // A long description is cut at 159 characters, which can remove the "##" part with the
            // id. The pushed id still keeps such rows apart.
            char label[160];
            std::snprintf(label, sizeof label, "%4d  %s##sk_%d", id,
                          skill->description.empty() ? skill->name.c_str() : skill->description.c_str(), id);
            if (ImGui::Selectable(label, id == skill_selected))
                skill_selected = id;
            ImGui::PopID();
        }
    }
    next_split_column("##sk_detail");
    draw_skill_detail();
    end_split();
}

void Impl::draw_skill_detail()
{
    if (skill_selected < 0) {
        text_colored(ui_style::COL_TEXT_DIM, "Select a skill to view details.");
        return;
    }
    // Ids above 65535 are treated as unknown instead of being narrowed, because 65537 would wrap
    // to 1 and show a different skill.
    const SkillInfo* skill =
        skill_selected <= 0xFFFF ? g_skill_db.find(static_cast<uint16_t>(skill_selected)) : nullptr;
    if (!skill) {
        ImGui::TextColored(ui_style::COL_RED, "Unknown skill id %d", skill_selected);
        return;
    }
    // Prefers the display text and falls back to the internal name. The pointer refers to a string
    // inside the skill, so it is valid only as long as that entry. Icons are looked up by the
    // internal name instead.
    auto shown_name = [](const SkillInfo& s) { return s.description.empty() ? s.name.c_str() : s.description.c_str(); };
    ui_style::skill_icon(skill->name.c_str(), 32);
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::PushStyleColor(ImGuiCol_Text, ui_style::COL_GOLD);
    ImGui::TextWrapped("%s", shown_name(*skill));
    ImGui::PopStyleColor();
    ImGui::TextColored(ui_style::COL_TEXT_DIM, "ID %d  \xE2\x80\xA2  %s", skill_selected, skill->name.c_str());
    ImGui::EndGroup();
    ImGui::Separator();
    ImGui::Spacing();

    // Draws the dim label and leaves the cursor at a fixed offset of 110 on the same line, so the
    // values drawn next line up in a column.
    auto row = [](const char* label) {
        text_colored(ui_style::COL_TEXT_DIM, label);
        ImGui::SameLine(110);
    };
    row("Type");
    ImGui::TextUnformatted(dbdoc::skill_type_text(skill->type));
    row("Target");
    ImGui::TextUnformatted(dbdoc::skill_target_text(skill->target_type));
    // The stored delay is in milliseconds: 1500 is shown as 1.5s. A value of 0 hides the row.
    if (skill->cooldown != 0) {
        row("Cooldown");
        ImGui::Text("%.1fs", skill->cooldown / 1000.0);
    }
    if (skill->after_cast_act_delay != 0) {
        row("After-cast");
        ImGui::Text("%.1fs", skill->after_cast_act_delay / 1000.0);
    }

    // The skill may appear in the trees of several jobs; only the lowest job id whose row lists a
    // prerequisite is shown, so other jobs' requirements can differ. The base and job levels below
    // come from that same row and are not shown when no row is found.
    if (const SkillTreeEntry* tree_row = dbdoc::find_prereq_row(g_skill_tree_db, skill_selected)) {
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        text_colored(ui_style::COL_GOLD, "Prerequisites");
        ImGui::Spacing();
        for (const SkillTreePrereq& p : tree_row->prereqs) {
            if (p.prereq_skill == 0)
                continue;
            if (const SkillInfo* pre = g_skill_db.find(p.prereq_skill)) {
                ui_style::skill_icon(pre->name.c_str(), 18);
                ImGui::SameLine();
                ImGui::Text("%s Lv %d", shown_name(*pre), p.prereq_level);
            } else {
                ui_style::skill_icon("unknown", 18);
                ImGui::SameLine();
                ImGui::Text("%s Lv %d", "???", p.prereq_level);
            }
        }
        if (tree_row->base_level != 0)
            ImGui::Text("Base Level %d", tree_row->base_level);
        if (tree_row->job_level != 0)
            ImGui::Text("Job Level %d", tree_row->job_level);
    }
    if (!skill->long_description.empty()) {
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        text_colored(ui_style::COL_GOLD, "Description");
        ImGui::Spacing();
        const float avail = ImGui::GetContentRegionAvail().x;
        // The text wraps at the width left in the pane, with 300 as a fallback when none is left.
        ui_style::text_with_codes(skill->long_description.c_str(), ui_style::COL_TEXT, avail > 0 ? avail : 300.0f);
    }
}

// =============================================================================================
// Detail panes
// =============================================================================================

namespace {

// Draws nothing, not even the label, for a null or empty script; the callers pass null when the
// member is missing. A script that formats to no lines is shown as its raw text, so a non-empty
// script always leaves something to read.
void script_section(const char* label, const char* script)
{
    if (!script || !*script)
        return;
    const std::vector<ScriptLine> lines = format_item_script(script, nullptr);
    ImGui::Spacing();
    ImGui::TextColored(ui_style::COL_TEXT_DIM, "%s:", label);
    if (lines.empty()) {
        ImGui::TextWrapped("%s", script);
        return;
    }
    for (const ScriptLine& line : lines) {
        ImGui::TextColored(ui_style::script_tone_colour(line.tone), "  %s", line.text.c_str());
    }
}

} // namespace

void Impl::draw_item_detail()
{
    if (item_selected < 0) {
        text_colored(ui_style::COL_TEXT_DIM, "Select an item to view details.");
        return;
    }
    draw_status_line(item_doc, "Loading item details...");
    // A reference into item_doc and not a copy, as are item and the entries taken from it. It
    // stays valid until something resets item_doc, which among the links below only an item link
    // does.
    const Json& root = item_doc.doc;
    const Json* item_object = dbdoc::object_member(root, "item");
    // Covers a pending, failed or never sent request as well as an answer without an item object.
    // The status line above has already shown the first two.
    if (!item_object)
        return;
    const Json& item = *item_object;

    ui_style::item_icon(static_cast<uint16_t>(j_int(item, "id", 0)), 32);
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, ui_style::COL_GOLD);
    ImGui::TextWrapped("%s", j_cstr(item, "name", ""));
    ImGui::PopStyleColor();
    ImGui::TextColored(ui_style::COL_TEXT_DIM, "ID %d  \xE2\x80\xA2  %s", j_int(item, "id", 0),
                       j_cstr(item, "name_ostric", ""));
    // The default is an empty string, so the pointer can be read without a null test, and an empty
    // subtype in the data is treated like a missing one.
    const char* subtype = j_cstr(item, "subtype", "");
    if (*subtype)
        ImGui::Text("Type: %s / %s", j_cstr(item, "type", ""), subtype);
    else
        ImGui::Text("Type: %s", j_cstr(item, "type", ""));
    ImGui::Spacing();

    // The weight arrives in tenths and reads as the list and the Item Detail window show it.
    std::vector<Stat> item_stats = {number("Attack", j_int(item, "attack", 0)),
                                    number("Defense", j_int(item, "defense", 0)),
                                    number("Range", j_int(item, "range", 0)),
                                    number("Slots", j_int(item, "slots", 0)),
                                    {"Weight", dbdoc::weight_text(j_int(item, "weight", 0))},
                                    number("Buy", j_int(item, "price_buy", 0)),
                                    number("Sell", j_int(item, "price_sell", 0)),
                                    number("Min Lv", j_int(item, "equip_level_min", 0))};
    // The eight stats above fill four rows of two. A positive weapon level adds a ninth, alone on
    // a fifth row.
    if (const int wl = j_int(item, "weapon_level", 0); wl > 0)
        item_stats.push_back(number("Wp Lv", wl));
    stats_table("##it_stats", item_stats);
    if (const Json* loc = dbdoc::nonempty_array(item, "locations"))
        ImGui::TextWrapped("Equip: %s", dbdoc::join_texts(*loc).c_str());
    if (const Json* jobs = dbdoc::nonempty_array(item, "jobs"))
        ImGui::TextWrapped("Jobs: %s", dbdoc::join_texts(*jobs).c_str());

    script_section("Effects", j_cstr(item, "script", nullptr));
    script_section("On Equip", j_cstr(item, "equip_script", nullptr));
    script_section("On Unequip", j_cstr(item, "unequip_script", nullptr));

    // A link replaces the document drawn here; nothing more of it is read this frame.
    static const char* const drop_lists[][2] = {
        {"Dropped by", "dropped_by"}, {"MVP drops", "mvp_drops"}, {"Random Drops", "custom_dropped_by"}};
    // The second string is both the document's key and an argument of the label builder, which
    // forms the label with it.
    for (const auto& list : drop_lists) {
        const Json* entries = dbdoc::nonempty_array(root, list[1]);
        if (!entries)
            continue;
        section_title(list[0]);
        for (size_t i = 0; i < entries->size(); ++i) {
            const Json& e = (*entries)[i];
            if (link(dbdoc::item_drop_label(e, list[1], i))) {
                // Only mob_doc is replaced, so root stays valid and the remaining sections are
                // still drawn in this frame. An entry without a number is followed as 0: the tab
                // changes, but nothing is requested.
                follow_mob_link(j_int(e, "ID", 0));
                break;
            }
        }
    }
    if (const Json* sources = dbdoc::nonempty_array(root, "item_sources")) {
        section_title("Item sources");
        for (size_t i = 0; i < sources->size(); ++i) {
            const Json& e = (*sources)[i];
            if (link(dbdoc::item_source_label(e, i))) {
                // The id is read out of the entry before the call, so the entry may disappear
                // during it.
                follow_item_link(j_int(e, "source_id", 0));
                return; // item_doc was just reset: root and item are gone
            }
        }
    }
    if (const Json* shops = dbdoc::nonempty_array(root, "sold_by_npc")) {
        section_title("Sold by NPC");
        for (size_t i = 0; i < shops->size(); ++i) {
            const Json& e = (*shops)[i];
            if (link(dbdoc::npc_sell_label(e, i))) {
                // The map request does not touch item_doc. An entry without a map name is followed
                // as "?".
                follow_map_link(std::string(j_cstr(e, "map", "?")));
                break;
            }
        }
    }
}

void Impl::draw_mob_detail()
{
    if (mob_selected < 0) {
        text_colored(ui_style::COL_TEXT_DIM, "Select a monster to view details.");
        return;
    }
    draw_status_line(mob_doc, "Loading monster details...");
    const Json& root = mob_doc.doc;
    const Json* mon_object = dbdoc::object_member(root, "monster");
    // The list tab has its own document, so a missing monster object leaves only this pane without
    // content.
    if (!mon_object)
        return;
    const Json& mon = *mon_object;
    const bool mvp = j_bool(mon, "is_mvp", false);

    preview_image(j_int(mon, "id", 0), 64.0f, false);
    // Text goes beside the image only when preview_image drew one. Otherwise SameLine would put
    // the name on the line of the previous text.
    if (g_entity_previews.fetch_info(j_int(mon, "id", 0)))
        ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, ui_style::COL_GOLD);
    ImGui::TextWrapped("%s%s", mvp ? "[MVP] " : "", j_cstr(mon, "name", ""));
    ImGui::PopStyleColor();
    ImGui::TextColored(ui_style::COL_TEXT_DIM, "ID %d  \xE2\x80\xA2  %s  \xE2\x80\xA2  Lv %d", j_int(mon, "id", 0),
                       j_cstr(mon, "sprite", "?"), j_int(mon, "level", 0));
    ImGui::Text("%s  %s  %s (Lv %d)  Speed %d", j_cstr(mon, "size", ""), j_cstr(mon, "race", ""),
                j_cstr(mon, "element", ""), j_int(mon, "element_level", 0), j_int(mon, "speed", 0));
    if (const std::string modes = dbdoc::mode_line(mon); !modes.empty())
        text_colored(ui_style::COL_TEXT_DIM, modes.c_str());

    ImGui::Spacing();
    // clang-format off
    static const char* const STATS[][2] = {
        {"HP", "hp"}, {"SP", "sp"}, {"Atk", "atk_min"}, {"Max", "atk_max"}, {"Def", "def"}, {"MDef", "mdef"},
        {"BExp", "base_exp"}, {"JExp", "job_exp"}, {"Str", "str"}, {"Agi", "agi"}, {"Vit", "vit"},
        {"Int", "int"}, {"Dex", "dex"}, {"Luk", "luk"}};
    // clang-format on
    std::vector<Stat> mob_stats;
    // The fourteen stats fill seven rows. A missing member reads as 0 and keeps its cell, so the
    // layout is the same for all monsters. The MVP experience comes fifteenth and only for MVPs,
    // so it does not shift the others.
    for (const auto& stat : STATS)
        mob_stats.push_back(number(stat[0], j_int(mon, stat[1], 0)));
    if (mvp)
        mob_stats.push_back(number("MVP Exp", j_int(mon, "mvp_exp", 0)));
    stats_table("##mob_stats", mob_stats);

    if (const Json* spawns = dbdoc::nonempty_array(root, "spawns_in")) {
        section_title("Spawns in");
        for (size_t i = 0; i < spawns->size(); ++i) {
            const Json& e = (*spawns)[i];
            if (link(dbdoc::spawn_label(e, i))) {
                // Resets map_doc and not mob_doc, so the drop sections below can still be drawn
                // from root after a click here.
                follow_map_link(std::string(j_cstr(e, "map", "?")));
                break;
            }
        }
    } else {
        ImGui::Spacing();
        ImGui::TextDisabled("No natural spawn data.");
    }

    static const char* const drop_lists[][2] = {
        {"Drops", "drops"}, {"MVP drops", "mvp_drops"}, {"Random Drops", "custom_drops"}};
    for (const auto& list : drop_lists) {
        const Json* entries = dbdoc::nonempty_array(root, list[1]);
        if (!entries)
            continue;
        section_title(list[0]);
        for (size_t i = 0; i < entries->size(); ++i) {
            const Json& e = (*entries)[i];
            if (link(dbdoc::mob_drop_label(e, list[1], i))) {
                // The number is taken from the entry before the call. Only item_doc is replaced,
                // so leaving this list is enough and the next one may still be read.
                follow_item_link(dbdoc::mob_drop_item_id(e));
                break;
            }
        }
    }
}

void Impl::draw_map_detail()
{
    if (map_selected.empty()) {
        text_colored(ui_style::COL_TEXT_DIM, "Select a map to view its spawn roster.");
        return;
    }
    if (map_doc.pending())
        text_colored(ui_style::COL_TEXT_DIM, "Loading spawn roster...");
    else if (!map_doc.error.empty())
        ImGui::TextColored(ui_style::COL_RED, "Error: %s", map_doc.error.c_str());
    const Json& root = map_doc.doc;
    if (!root.is_object())
        return;
    // The member is looked up directly instead of through nonempty_array, so that an empty roster
    // still shows the map's name and a count of 0. A document without the member shows neither.
    const auto found = root.find("spawns");
    if (found == root.end())
        return;
    ImGui::PushStyleColor(ImGuiCol_Text, ui_style::COL_GOLD);
    ImGui::TextWrapped("%s", map_selected.c_str());
    ImGui::PopStyleColor();
    ImGui::TextColored(ui_style::COL_TEXT_DIM, "%d distinct mobs", dbdoc::json_size(*found));
    // The heading above accepts any type of value; the rows below need an array with at least one
    // element.
    if (!found->is_array() || found->empty())
        return;
    const Json& spawns = *found;

    ImGui::Spacing();
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                  ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    static const Column columns[] = {{"ID", FIXED, 50, 0},
                                     {"Name", STRETCH, 0, 0},
                                     {"LV", FIXED, 36, 0},
                                     {"Amount", FIXED, 60, 0},
                                     {"Respawn", FIXED, 100, 0}};
    if (!begin_list_table("##map_spawns", columns, flags))
        return;
    // A click is only noted inside the loop and followed after EndTable, so the table is finished
    // before the selection changes. Starting at -1 keeps an untouched table apart from a row whose
    // monster id is missing and reads as 0.
    int clicked = -1;
    for (size_t i = 0; i < spawns.size(); ++i) {
        const Json& e = spawns[i];
        const int mob_id = j_int(e, "mob_id", 0);
        // The row index, not the monster id: one monster may have several spawn rows.
        ImGui::PushID(static_cast<int>(i));
        // Never drawn selected, because a row here leads to the Monsters tab and is not a
        // selection of this one.
        if (id_row(mob_id, false))
            clicked = mob_id;
        ImGui::TableNextColumn();
        if (j_bool(e, "is_mvp", false))
            ImGui::TextColored(ui_style::COL_GOLD, "[MVP] %s", j_cstr(e, "name", "?"));
        else
            ImGui::TextUnformatted(j_cstr(e, "name", "?"));
        int_cell(j_int(e, "level", 0));
        int_cell(j_int(e, "amount", 0));
        ImGui::TableNextColumn();
        // With a minimum of 5000 and a maximum of 6000 this reads "5000-6000ms". If either is 0 or
        // less the text is empty and a dash is drawn.
        if (const std::string r = dbdoc::respawn_text(e); !r.empty())
            ImGui::TextUnformatted(r.c_str());
        else
            text_disabled_dash();
        ImGui::PopID();
    }
    ImGui::EndTable();
    if (clicked >= 0)
        follow_mob_link(clicked);
}
