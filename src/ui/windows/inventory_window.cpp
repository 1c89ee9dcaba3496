/*
 * Turns the item list held by the network client into a filtered, sorted grid or table, and turns
 * clicks and drags on it into requests. Each frame builds a fresh list of pointers into that item
 * list, sorts it, draws it and lets it go, so no item pointer outlives the frame. The item_rules
 * functions take all they need as arguments and keep no window state. A drop is filed first by
 * file_drop_request and carried out later, by the dialog step at the end of draw. The cart tab
 * replaces the whole inventory body, toolbar included.
 */
#include "ui/windows/inventory_window.h"

#include "data/item_db.h"
#include "net/kesh_net.h"
#include "platform/ascii.h"
#include "ui/hud_layout.h"
#include "ui/imgui_compat.h"
#include "ui/item_detail.h"
#include "ui/settings.h"
#include "ui/ui_style.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// =============================================================================================
// Rules shared by the item windows
// =============================================================================================

namespace item_rules {

// One list of types serves the "Use" tab, the name colour and the double-click action, so a type
// added here changes all three.
bool is_usable_type(uint8_t type) { return type == 0 || type == 2 || type == 11 || type == 18; }

bool is_equipment_type(uint8_t type) { return type == 4 || type == 5; }

// The filter number is the position of the tab in TABS: 1 Use, 2 Equip, 3 Ammo, 4 Etc, 5 Cards. 0,
// the "All" tab, and unknown numbers let everything pass.
bool filter_passes(uint8_t filter, uint8_t type)
{
    switch (filter) {
    case 1:
        return is_usable_type(type);
    case 2:
        return is_equipment_type(type);
    case 3:
        return type == 10;
    case 4:
        return type == 3;
    case 5:
        return type == 6;
    default:
        return true;
    }
}

// Substring search that ignores case through ascii::lower. An empty or null needle matches
// anything, even a null haystack, so the needle has to be tested first. "pot" is found in "Red
// Potion" at offset 4.
bool contains_folded(const char* haystack, const char* needle)
{
    if (!needle || !*needle)
        return true;
    if (!haystack)
        return false;
    const size_t n = std::strlen(needle);
    for (const char* h = haystack; *h; ++h) {
        size_t i = 0;
        // The h[i] test stops the comparison at the end of the haystack, so a needle longer than
        // the rest is never read past the terminator.
        while (i < n && h[i] && ascii::lower(h[i]) == ascii::lower(needle[i]))
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

// The first rule that fits wins, so the order matters: an unidentified item stays red even when
// worn, and a worn one takes the worn colour before its type is looked at. with_worn_row false
// skips the worn colour.
std::array<float, 4> name_colour(const InventoryItem& item, bool with_worn_row)
{
    if (!item.identified)
        return {0.85f, 0.35f, 0.35f, 1.0f};
    if (with_worn_row && item.worn)
        return {1.0f, 0.698f, 0.251f, 1.0f};
    if (is_usable_type(item.type))
        return {0.62f, 0.95f, 0.62f, 1.0f};
    if (item.type == 3)
        return {1.0f, 1.0f, 1.0f, 0.5f};
    if (is_equipment_type(item.type) || item.type == 10)
        return {1.0f, 0.86f, 0.55f, 1.0f};
    if (item.type == 6)
        return {0.78f, 0.55f, 1.0f, 1.0f};
    return {0.878f, 0.878f, 0.878f, 1.0f};
}

// Counts the entries with a nonzero id wherever they stand, so ids 5, 0, 7 give 2.
int option_count(const InventoryItem& item)
{
    int n = 0;
    for (const ItemOption& o : item.options)
        n += o.id != 0 ? 1 : 0;
    return n;
}

int total_slots(uint16_t item_id)
{
    // The game's own item table answers at once and without the web API; an item it does not
    // know (newer than the client's data) takes the web details' count once they have come.
    if (const ItemInfo* info = g_item_db.find(item_id))
        return std::max(0, info->slotCount);
    return std::max(0, ui_style::item_total_slots(item_id));
}

// The upper bound is raised to at least 1 because std::clamp is undefined when its bounds cross.
// (0, 5) gives 1, (9, 5) gives 5 and (3, 0) gives 1.
int32_t clamp_amount(int32_t amount, int32_t max) { return std::clamp(amount, 1, std::max(1, max)); }

// Both inputs are in tenths and are cut to whole units before the ratio is taken, so bar and text
// agree. 12345 of 20000 becomes 1234 of 2000, a ratio of 0.617.
WeightLine weight_line(int64_t weight_tenths, int64_t limit_tenths)
{
    WeightLine line;
    line.cur = static_cast<int32_t>(weight_tenths / 10);
    line.lim = static_cast<int32_t>(limit_tenths / 10);
    // Below 10 tenths the whole-unit limit is 0 and would be the divisor; the ratio then keeps its
    // initial value.
    if (limit_tenths > 9)
        line.ratio = std::clamp(static_cast<float>(line.cur) / static_cast<float>(line.lim), 0.0f, 1.0f);
    return line;
}

// worn is a parameter rather than read from the item, so the caller decides what the payload says;
// it is stored as 0 or 1.
InvPayload payload_of(const InventoryItem& item, bool worn)
{
    InvPayload p;
    p.index = item.index;
    p.item_id = item.item_id;
    p.location = item.location;
    p.type = item.type;
    p.worn = worn ? 1 : 0;
    p.identified = item.identified ? 1 : 0;
    p.amount = item.amount;
    return p;
}

// Writes the fields byte by byte, low byte first, so the layout does not depend on struct padding
// or the machine's byte order. An index of 258 becomes 2, 1. Byte 11 is unused and stays zero.
// decode_payload has to follow the same offsets.
std::array<uint8_t, InvPayload::SIZE> encode_payload(const InvPayload& p)
{
    std::array<uint8_t, InvPayload::SIZE> b{};
    // Negative values go through uint16_t so that the shifts work on the plain bit pattern;
    // decoding casts it back to int16_t.
    const auto idx = static_cast<uint16_t>(p.index);
    const auto amt = static_cast<uint16_t>(p.amount);
    b[0] = static_cast<uint8_t>(idx);
    b[1] = static_cast<uint8_t>(idx >> 8);
    b[2] = static_cast<uint8_t>(p.item_id);
    b[3] = static_cast<uint8_t>(p.item_id >> 8);
    for (int i = 0; i < 4; ++i)
        b[4 + i] = static_cast<uint8_t>(p.location >> (8 * i));
    b[8] = p.type;
    b[9] = p.worn;
    b[10] = p.identified;
    b[12] = static_cast<uint8_t>(amt);
    b[13] = static_cast<uint8_t>(amt >> 8);
    return b;
}

// Accepts only a block of exactly SIZE bytes and leaves *out untouched when it refuses one. The
// field values themselves are not range-checked, so users of the payload apply their own limits,
// as file_drop_request does for the amount.
bool decode_payload(const void* data, size_t size, InvPayload* out)
{
    if (!data || size != InvPayload::SIZE)
        return false;
    const auto* b = static_cast<const uint8_t*>(data);
    out->index = static_cast<int16_t>(b[0] | (b[1] << 8));
    out->item_id = static_cast<uint16_t>(b[2] | (b[3] << 8));
    // Each byte is widened to uint32_t before its shift; as a promoted int, the top byte shifted
    // by 24 could run into the sign bit.
    out->location = static_cast<uint32_t>(b[4]) | (static_cast<uint32_t>(b[5]) << 8) |
                    (static_cast<uint32_t>(b[6]) << 16) | (static_cast<uint32_t>(b[7]) << 24);
    out->type = b[8];
    out->worn = b[9];
    out->identified = b[10];
    out->amount = static_cast<int16_t>(b[12] | (b[13] << 8));
    return true;
}

} // namespace item_rules

// =============================================================================================
// Sorting, filters and actions
// =============================================================================================

namespace {

using namespace item_rules;

// The position in this list is the SortBy value, since the combo box casts its index straight to
// the enum. Labels and enum have to keep the same order.
const char* const SORT_LABELS[] = {"Type", "Name", "Quantity", "Refine", "Slots", "Options"};
constexpr int COL_TO_SORT[4] = {1, 4, 5, 2}; // Item, Slots, Opts, Qty

// Can return null, so callers need a fallback: the list shows the id, the drag preview says "item"
// and the search lets the item through.
const char* display_name(const InventoryItem& item)
{
    if (item.identified)
        return ui_style::item_name_with_cards(item.item_id, item.cards, true);
    return ui_style::unidentified_label(item.type, item.location, item.sprite);
}

int sign(int v) { return (v > 0) - (v < 0); }

// The text goes in as an argument, not as the format, so the percent sign in the weight text is
// printed rather than interpreted.
void text_coloured(const ImVec4& c, const char* text) { ImGui::TextColored(c, "%s", text); }

// An item's name colour as it reads on the panels of the theme in use.
ImVec4 vec(const std::array<float, 4>& c) { return ui_style::themed(ImVec4(c[0], c[1], c[2], c[3])); }

} // namespace

// Takes the column's user id, not its place in the table. Ids outside 0 to 3, such as those of the
// lock and action columns, fall back to Name.
InventoryWindow::SortBy col_to_sort(int column_user_id)
{
    if (column_user_id < 0 || column_user_id > 3)
        return InventoryWindow::SortBy::Name;
    return static_cast<InventoryWindow::SortBy>(COL_TO_SORT[column_user_id]);
}

// Returns -1, 0 or 1 in ascending order; callers flip the test for descending. Only Type has a
// second key, the name; under the other keys equal items compare as 0.
int compare(const InventoryItem& a, const InventoryItem& b, InventoryWindow::SortBy key)
{
    using SortBy = InventoryWindow::SortBy;
    switch (key) {
    case SortBy::Type:
        if (a.type != b.type)
            return a.type < b.type ? -1 : 1;
        return compare(a, b, SortBy::Name);
    case SortBy::Name: {
        const char* na = ui_style::item_name(a.item_id, true);
        const char* nb = ui_style::item_name(b.item_id, true);
        // A missing name counts as empty and so sorts first. strcmp looks at byte values, so upper
        // case comes before lower case, unlike in the search.
        return sign(std::strcmp(na ? na : "", nb ? nb : ""));
    }
    case SortBy::Quantity:
        return sign(a.amount - b.amount);
    case SortBy::Refine:
        return sign(a.refine - b.refine);
    case SortBy::Slots:
        return sign(total_slots(a.item_id) - total_slots(b.item_id));
    case SortBy::Options:
        return sign(option_count(a) - option_count(b));
    }
    return 0;
}

// The tab filter and the search must both pass. The search looks at the displayed name and at the
// id's digits, so "50" also finds item 501.
bool InventoryWindow::matches_filters_(const InventoryItem& item) const
{
    if (!filter_passes(filter_, item.type))
        return false;
    if (!search_[0])
        return true;
    const char* name = display_name(item);
    if (!name)
        return true; // not in the item database: never hidden by a search
    char id_text[16];
    std::snprintf(id_text, sizeof id_text, "%u", static_cast<unsigned>(item.item_id));
    return contains_folded(name, search_) || contains_folded(id_text, search_);
}

// The pointers refer into items, so the result is good only while that vector is unchanged.
// std::sort is not stable: items equal under the key come in no fixed order.
std::vector<const InventoryItem*> InventoryWindow::shown_items_(const std::vector<InventoryItem>& items) const
{
    std::vector<const InventoryItem*> shown;
    shown.reserve(items.size());
    for (const InventoryItem& item : items)
        if (matches_filters_(item))
            shown.push_back(&item);
    const SortBy key = sort_by_;
    const bool desc = sort_desc_;
    std::sort(shown.begin(), shown.end(), [key, desc](const InventoryItem* a, const InventoryItem* b) {
        const int c = compare(*a, *b, key);
        // Descending asks for c > 0 rather than negating c < 0: equal items must yield false both
        // ways, or the comparison would break std::sort's ordering rule.
        return desc ? c > 0 : c < 0;
    });
    return shown;
}

// Worn is tested first, so worn gear comes off instead of being equipped again. Gear that is not
// identified falls past the equip test and, unless its type is usable, does nothing.
InventoryWindow::ClickAction InventoryWindow::double_click_action(const InventoryItem& item)
{
    if (item.worn)
        return ClickAction::Unequip;
    if (item.identified && item.location != 0)
        return ClickAction::Equip;
    if (is_usable_type(item.type))
        return ClickAction::Use;
    return ClickAction::None;
}

// Only records the request; the sending happens in draw_drop_dialog_ on a later draw. The index,
// amount and name are copied because the payload need not outlive the drag. A new request
// overwrites one still waiting.
void InventoryWindow::file_drop_request(const item_rules::InvPayload& payload)
{
    drop_pending = true;
    drop_index = payload.index;
    drop_max = payload.amount < 1 ? 1 : payload.amount;
    drop_amount = 1;
    drop_location = 0;
    const char* name = ui_style::item_name(payload.item_id, true);
    std::snprintf(drop_name, sizeof drop_name, "%s", name ? name : "item");
    // The dialog is drawn inside this window, so a closed window has to open for the request to be
    // handled.
    open = true;
}

// Clears the request as it reads it, so each is acted on once. A single item needs no question
// about the amount and skips the dialog.
InventoryWindow::DropStep InventoryWindow::take_drop_request_()
{
    if (!drop_pending)
        return DropStep::None;
    drop_pending = false;
    return drop_max <= 1 ? DropStep::SendOne : DropStep::OpenDialog;
}

// Unlike col_to_sort, an unknown column is ignored here and the current sort stays.
void InventoryWindow::apply_header_sort_(int column_user_id, bool descending)
{
    if (column_user_id < 0 || column_user_id > 3)
        return;
    sort_by_ = col_to_sort(column_user_id);
    sort_desc_ = descending;
}

// The lock belongs to the item id, so every stack of the same item is locked or unlocked together.
// The change is saved at once.
void InventoryWindow::toggle_lock(AppSettings& settings, uint16_t item_id, const char* path)
{
    if (settings.locked_items.count(item_id))
        settings.locked_items.erase(item_id);
    else
        settings.locked_items.insert(item_id);
    settings_save(settings, path);
}

// Null clears the search, and text longer than the field is cut to fit with its terminator.
void InventoryWindow::set_search(const char* text) { std::snprintf(search_, sizeof search_, "%s", text ? text : ""); }

// =============================================================================================
// Drawing
// =============================================================================================

namespace {

// Carries out what double_click_action decides, for grid and list alike, so the two views cannot
// differ on a double click.
void run_click_action(KeshNet& net, const InventoryItem& item)
{
    switch (InventoryWindow::double_click_action(item)) {
    case InventoryWindow::ClickAction::Unequip:
        net.send_unequip_item(item.index);
        break;
    case InventoryWindow::ClickAction::Equip:
        net.send_equip_item(item.index, item.location);
        break;
    case InventoryWindow::ClickAction::Use:
        net.send_use_item(item.index);
        break;
    case InventoryWindow::ClickAction::None:
        break;
    }
}

// "Weight" and "cur / lim  (pct%)", then a bar; the inventory colours its text, the cart does not.
void draw_weight_line(int64_t weight, int64_t limit, bool inventory_colours)
{
    const WeightLine line = weight_line(weight, limit);
    char cur[32];
    char lim[32];
    ui_style::fmt_comma(line.cur, cur, sizeof cur);
    ui_style::fmt_comma(line.lim, lim, sizeof lim);
    char text[96];
    // The percentage comes from the clamped ratio, so it stops at 100% when the weight is over the
    // limit, while the two numbers still show the true values.
    std::snprintf(text, sizeof text, "%s / %s  (%.0f%%)", cur, lim, static_cast<double>(line.ratio * 100.0f));
    text_coloured(ui_style::COL_TEXT_DIM, "Weight");
    ImGui::SameLine();
    ImVec4 bar;
    if (inventory_colours) {
        ImVec4 txt;
        // The inventory has three steps, at 0.5 and 0.9, and only the lowest has a text colour
        // that differs from its bar. The cart's bar below has just the 0.9 step.
        if (line.ratio >= 0.9f)
            txt = bar = ImVec4(1.0f, 0.298f, 0.298f, 1.0f);
        else if (line.ratio >= 0.5f)
            txt = bar = ImVec4(1.0f, 0.85f, 0.3f, 1.0f);
        else {
            txt = ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
            bar = ImVec4(0.298f, 1.0f, 0.298f, 1.0f);
        }
        text_coloured(ui_style::themed(txt), text);
    } else {
        ImGui::TextUnformatted(text);
        bar = line.ratio >= 0.9f ? ui_style::COL_RED : ui_style::COL_GREEN;
    }
    ui_style::stat_bar(line.ratio, bar, bar, ImVec2(-1.0f, 6.0f));
}

} // namespace

// Has to come directly after the widget being dragged, since ImGui ties the source to the last
// item. ImGui copies the payload, so the local byte array may go out of scope. What is drawn
// before EndDragDropSource is the preview at the cursor.
void item_drag_source(const InventoryItem& item)
{
    if (!ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID))
        return;
    const auto bytes = encode_payload(payload_of(item, item.worn != 0));
    ImGui::SetDragDropPayload(INV_PAYLOAD_TYPE, bytes.data(), bytes.size());
    ui_style::item_icon(item.item_id, 24.0f);
    ImGui::SameLine();
    const char* name = display_name(item);
    ImGui::TextUnformatted(name ? name : "item");
    ui_style::costume_pill(item.location);
    ImGui::EndDragDropSource();
}

void InventoryWindow::draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout,
                           AppSettings* settings)
{
    if (!open)
        return;
    // Equal minimum and maximum width fix the window at 460, so only its height can be dragged. On
    // a 500-high display the limit is 425, which the first-use height on the next line respects
    // too.
    ImGui::SetNextWindowSizeConstraints(ImVec2(460, 200), ImVec2(460, 0.85f * h));
    ImGui::SetNextWindowSize(ImVec2(460, std::min(0.85f * h, 460.0f)), ImGuiCond_FirstUseEver);
    layout.begin_pos(HudLayout::INVENTORY, ImVec2(w - 406, 436), ImVec2(0, 0));
    // The close button clears this copy, so the rest of the frame still runs to its matching End
    // and the window is gone from the next draw on.
    bool keep = open;
    const bool visible = ui_style::begin_window("Inventory", header_font, &keep, ImGuiWindowFlags_NoCollapse);
    layout.track(HudLayout::INVENTORY);
    if (!keep)
        open = false;
    // End is required even when Begin reports that nothing is visible. The font is not pushed yet,
    // so there is nothing to pop.
    if (!visible) {
        ImGui::End();
        return;
    }
    if (body_font)
        ImGui::PushFont(body_font);

    const PlayerStatus& st = net.status_;
    draw_weight_line(st.weight, st.max_weight, true);
    char zeny[32];
    ui_style::fmt_comma(st.zeny, zeny, sizeof zeny);
    ImGui::Text("Zeny: %s z", zeny);
    ImGui::Separator();

    // Without a cart there is no tab bar, and tab_ is put back to 0; otherwise losing the cart
    // while its tab was shown would leave the window on the cart.
    if (st.cart_limit != 0) {
        if (ImGui::BeginTabBar("##maintabs", ImGuiTabBarFlags_NoCloseWithMiddleMouseButton)) {
            if (ImGui::BeginTabItem("Inventory"))
                tab_ = 0, ImGui::EndTabItem();
            // The count changes with the cart; the id after "###" keeps the tab selected.
            char label[48];
            std::snprintf(label, sizeof label, "Cart (%u)###cart", static_cast<unsigned>(st.cart_count));
            // A one-time request: if the flag stayed set, the cart tab would be selected again
            // each frame and the player could not leave it.
            const ImGuiTabItemFlags flags = select_cart_tab_ ? ImGuiTabItemFlags_SetSelected : 0;
            select_cart_tab_ = false;
            if (ImGui::BeginTabItem(label, nullptr, flags))
                tab_ = 1, ImGui::EndTabItem();
            ImGui::EndTabBar();
        }
    } else {
        tab_ = 0;
    }
    // This path returns early, so it pops the font and ends the window itself. The drop dialog is
    // not reached here; a request filed meanwhile waits until the inventory tab is drawn.
    if (tab_ == 1) {
        draw_cart_tab_(net, settings);
        if (body_font)
            ImGui::PopFont();
        ImGui::End();
        return;
    }

    // Toolbar: the search field leaves room for the two buttons after it.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Takes the wider of "List" and "Grid" so the field keeps its width when the label changes.
    // Two buttons have padding on both sides, hence four paddings, plus the two gaps: text widths
    // 28 and 35, padding 4 and spacing 8 give 95.
    const float buttons_w = std::max(ImGui::CalcTextSize("List").x, ImGui::CalcTextSize("Grid").x) +
                            ImGui::CalcTextSize("Clear").x + 4.0f * style.FramePadding.x + 2.0f * style.ItemSpacing.x;
    ImGui::PushItemWidth(-buttons_w);
    ImGui::InputTextWithHint("##invsearch", "Search...", search_, sizeof search_);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    if (ImGui::SmallButton(grid_view_ ? "List" : "Grid"))
        grid_view_ = !grid_view_;
    ImGui::SameLine();
    if (ImGui::SmallButton("Clear"))
        search_[0] = 0;
    if (ImGui::BeginTabBar("##invtabs", ImGuiTabBarFlags_NoCloseWithMiddleMouseButton)) {
        static const char* const TABS[] = {"All", "Use", "Equip", "Ammo", "Etc", "Cards"};
        for (int i = 0; i < 6; ++i)
            if (ImGui::BeginTabItem(TABS[i])) {
                // BeginTabItem is true only for the selected tab, so the filter follows the
                // selection before the items are filtered below.
                filter_ = static_cast<uint8_t>(i);
                ImGui::EndTabItem();
            }
        ImGui::EndTabBar();
    }
    text_coloured(ui_style::COL_TEXT_DIM, "Sort");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    int key = static_cast<int>(sort_by_);
    if (ImGui::Combo("##invsort", &key, SORT_LABELS, 6))
        sort_by_ = static_cast<SortBy>(key);
    ImGui::SameLine();
    if (ImGui::SmallButton(sort_desc_ ? "Desc" : "Asc"))
        sort_desc_ = !sort_desc_;

    const std::vector<InventoryItem>& items = net.inventory_.items;
    std::vector<const InventoryItem*> shown = shown_items_(items);
    ImGui::TextColored(ui_style::COL_TEXT_DIM, "%zu / %zu items", shown.size(), items.size());
    ImGui::Separator();
    // The two messages separate an inventory that holds nothing from one whose items are all
    // filtered out.
    if (shown.empty())
        ImGui::TextDisabled("%s", items.empty() ? "Inventory empty." : "No items match the current filter.");
    else if (grid_view_)
        draw_grid_(net, settings, shown);
    else
        draw_list_(net, settings, shown);

    // Runs after the grid's child window and the table have ended, so the popup is opened and
    // drawn in the same ImGui id scope in either view.
    draw_drop_dialog_(net);
    if (body_font)
        ImGui::PopFont();
    ImGui::End();
}

void InventoryWindow::draw_grid_(KeshNet& net, AppSettings* settings, const std::vector<const InventoryItem*>& shown)
{
    // Room for the scrollbar is set aside whether or not it shows, so its appearance does not
    // change the number of columns.
    const float avail = ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ScrollbarSize;
    // A cell is 48 wide plus a gap of 4. 440 pixels give 8 columns; the minimum of 1 also keeps
    // the modulo below from dividing by zero.
    const int columns = std::max(1, static_cast<int>(avail / 52.0f));
    ImGui::BeginChild("##invgrid", ImVec2(0, 0));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    int count = 0;
    for (const InventoryItem* it : shown) {
        const InventoryItem& item = *it;
        ImGui::PushID(item.index);
        ImGui::BeginGroup();
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // The invisible button takes the mouse for the whole cell. Drag source, tooltip and right
        // click refer to the last item, so they have to come before the icon is placed.
        ImGui::InvisibleButton("##slot", ImVec2(48, 48));
        const bool hovered = ImGui::IsItemHovered();
        item_drag_source(item);
        if (hovered && ImGui::IsMouseDoubleClicked(0))
            run_click_action(net, item);
        ui_style::item_tooltip(item.item_id, item.identified, item.location, item.trade_flags);
        ui_style::open_item_detail_on_right_click(item.item_id, &item);
        dl->AddRectFilled(p, ImVec2(p.x + 48, p.y + 48), 0x50000000, 4.0f);
        // Hover hides the worn outline while the mouse is over the cell. ImGui's default packing
        // is alpha, blue, green, red, so 0xC840B2FF is the orange of a worn item's name.
        const ImU32 outline = hovered ? 0x6EFFFFFF : item.worn ? 0xC840B2FF : 0x1EFFFFFF;
        dl->AddRect(p, ImVec2(p.x + 48, p.y + 48), outline, 4.0f, 0, 1.5f);
        if (settings && settings->locked_items.count(item.item_id)) {
            dl->AddRectFilled(p, ImVec2(p.x + 10, p.y + 12), 0xC83C3CDC, 2.0f);
            dl->AddText(ImVec2(p.x + 1, p.y - 1), 0xE6FFFFFF, "L");
        }
        // Moves the cursor back into the cell to centre the icon: (48 - 24) / 2 = 12.
        ImGui::SetCursorScreenPos(ImVec2(p.x + 12, p.y + 12));
        ui_style::item_icon(item.item_id, 24.0f);
        char corner[16] = {};
        // The corner has room for one text, and refine goes before the amount. A single unrefined
        // item shows nothing.
        if (item.refine)
            std::snprintf(corner, sizeof corner, "+%u", static_cast<unsigned>(item.refine));
        else if (item.amount >= 2)
            std::snprintf(corner, sizeof corner, "%d", item.amount);
        if (corner[0]) {
            const ImVec2 ts = ImGui::CalcTextSize(corner);
            const float x = p.x + 48 - ts.x - 3;
            const float y = p.y + 48 - ts.y - 1;
            dl->AddRectFilled(ImVec2(x - 2, y), ImVec2(x + ts.x + 2, y + ts.y), 0xB4000000, 2.0f);
            dl->AddText(ImVec2(x, y), item.refine ? 0xFF40B2FF : 0xFFFFFFFF, corner);
        }
        ImGui::EndGroup();
        ImGui::PopID();
        // With 8 columns, the eighth cell gives 8 % 8 = 0 and skips SameLine, so the ninth starts
        // a new row.
        if (++count % columns != 0)
            ImGui::SameLine(0, 4);
    }
    ImGui::EndChild();
}

void InventoryWindow::draw_list_(KeshNet& net, AppSettings* settings, std::vector<const InventoryItem*>& shown)
{
    const ImGuiTableFlags flags = ImGuiTableFlags_Sortable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                  ImGuiTableFlags_ScrollY | ImGuiTableFlags_SortTristate;
    if (!ImGui::BeginTable("##invlist", 6, flags, ImVec2(0, 0)))
        return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Item", ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_DefaultSort, 0, 0);
    ImGui::TableSetupColumn("Slots", ImGuiTableColumnFlags_WidthFixed, 38, 1);
    ImGui::TableSetupColumn("Opts", ImGuiTableColumnFlags_WidthFixed, 52, 2);
    ImGui::TableSetupColumn("Qty", ImGuiTableColumnFlags_WidthFixed, 38, 3);
    // The user ids 5 and 4 of the last two columns are not their positions: cells are filled by
    // position, 4 for the lock and 5 for the action, while sorting uses the ids.
    ImGui::TableSetupColumn("##lock", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoSort, 20, 5);
    // As wide as the longer of its two buttons.
    const float act_w = std::max(ImGui::CalcTextSize("Take Off").x, ImGui::CalcTextSize("Equip").x) +
                        2.0f * ImGui::GetStyle().FramePadding.x;
    ImGui::TableSetupColumn("##act", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoSort, act_w, 4);
    ImGui::TableHeadersRow();
    // Specs are also dirty when the table is first shown, which applies the default sort by name.
    // The headers and the toolbar's combo write the same sort fields, so the later change wins.
    if (ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs(); specs && specs->SpecsDirty) {
        // With tristate sorting a header can be switched off, which leaves no spec; the last sort
        // is then kept.
        if (specs->SpecsCount > 0)
            apply_header_sort_(static_cast<int>(specs->Specs[0].ColumnUserID),
                               specs->Specs[0].SortDirection == ImGuiSortDirection_Descending);
        const SortBy key = sort_by_;
        const bool desc = sort_desc_;
        // The list arrived sorted by the previous key, so it is sorted again for this frame to
        // match the header just clicked.
        std::sort(shown.begin(), shown.end(), [key, desc](const InventoryItem* a, const InventoryItem* b) {
            const int c = compare(*a, *b, key);
            return desc ? c > 0 : c < 0;
        });
        specs->SpecsDirty = false;
    }

    for (const InventoryItem* it : shown) {
        const InventoryItem& item = *it;
        ImGui::PushID(item.index);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ui_style::item_icon(item.item_id, 24.0f);
        ImGui::SameLine();
        const char* name = display_name(item);
        char label[160];
        if (name)
            std::snprintf(label, sizeof label, "%s%s", name, item.worn ? " [E]" : "");
        else
            std::snprintf(label, sizeof label, "ID:%u%s", static_cast<unsigned>(item.item_id), item.worn ? " [E]" : "");
        ImGui::PushStyleColor(ImGuiCol_Text, vec(name_colour(item, true)));
        // The row spans all columns so it can be hovered and dragged anywhere; allowing overlap
        // lets the lock and action buttons on top of it still take clicks.
        ImGui::Selectable(label, false,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                              ImGuiSelectableFlags_AllowItemOverlap);
        ImGui::PopStyleColor();
        if (name && ui_style::is_costume_loc(item.location)) {
            const ImVec2 mn = ImGui::GetItemRectMin();
            const ImVec2 mx = ImGui::GetItemRectMax();
            const ImVec2 cs = ImGui::CalcTextSize("Costume");
            // Painted on the draw list instead of added as a widget, so the row stays the last
            // item for the drag source and tooltip calls below. The offset steps over the icon,
            // the spacing and the label.
            const float x = mn.x + 24 + ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize(label).x + 6;
            const float y = mn.y + 0.5f * ((mx.y - mn.y) - (cs.y + 2));
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->AddRectFilled(ImVec2(x, y), ImVec2(x + cs.x + 8, y + cs.y + 2), 0xB4C88250, 4.0f);
            dl->AddText(ImVec2(x + 4, y + 1), 0xE6FFFFFF, "Costume");
        }
        item_drag_source(item);
        ui_style::item_tooltip(item.item_id, item.identified, item.location, item.trade_flags);
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0))
            run_click_action(net, item);
        ui_style::open_item_detail_on_right_click(item.item_id, &item);
        // An item not yet identified leaves both cells blank, so its slots and options are not
        // given away.
        if (item.identified) {
            ImGui::TableSetColumnIndex(1);
            ui_style::draw_slot_dots(total_slots(item.item_id), item.cards);
            ImGui::TableSetColumnIndex(2);
            ui_style::draw_option_dots(option_count(item));
        }
        ImGui::TableSetColumnIndex(3);
        ImGui::Text("%d", item.amount);
        ImGui::TableSetColumnIndex(4);
        if (settings) {
            // Read once before the button, so colour and tooltip agree in the frame of the click;
            // the toggle comes after both.
            const bool locked = settings->locked_items.count(item.item_id) != 0;
            // Unlocked: a grey paler than the button's other labels, still readable on it.
            ImGui::PushStyleColor(ImGuiCol_Text, ui_style::themed(locked ? ImVec4(0.86f, 0.24f, 0.24f, 1.0f)
                                                                         : ImVec4(0.6f, 0.6f, 0.6f, 0.75f)));
            char lk[24];
            std::snprintf(lk, sizeof lk, "L##lk%d", item.index);
            const bool clicked = ImGui::SmallButton(lk);
            ImGui::PopStyleColor();
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", locked ? "Unlock item" : "Lock item");
            if (clicked)
                toggle_lock(*settings, item.item_id);
        }
        ImGui::TableSetColumnIndex(5);
        char act[32];
        // Follows the order of double_click_action without its Use case: usable items get no
        // button here and are used by double click.
        if (item.worn) {
            std::snprintf(act, sizeof act, "Take Off##%d", item.index);
            if (ImGui::SmallButton(act))
                net.send_unequip_item(item.index);
        } else if (item.identified && item.location != 0) {
            std::snprintf(act, sizeof act, "Equip##%d", item.index);
            if (ImGui::SmallButton(act))
                net.send_equip_item(item.index, item.location);
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// Turns a waiting request into a packet or an open popup, then draws the popup while it is open.
// Closing it by Cancel sends nothing.
void InventoryWindow::draw_drop_dialog_(KeshNet& net)
{
    switch (take_drop_request_()) {
    case DropStep::SendOne:
        net.send_drop_item(drop_index, 1);
        break;
    case DropStep::OpenDialog:
        ImGui::OpenPopup("Drop item?");
        break;
    case DropStep::None:
        break;
    }
    if (!ImGui::BeginPopupModal("Drop item?", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::Text("Drop %s", drop_name[0] ? drop_name : "item");
    ui_style::costume_pill(drop_location);
    ImGui::Separator();
    ImGui::SliderInt("Amount", &drop_amount, 1, drop_max, "%d");
    drop_amount = clamp_amount(drop_amount, drop_max); // Ctrl+click lets any number in
    // Key repeat is off, so holding Enter does not count as a new press each time it repeats.
    const bool enter = imgui_compat::is_key_pressed(imgui_compat::Key::Enter, false) ||
                       imgui_compat::is_key_pressed(imgui_compat::Key::KeypadEnter, false);
    if (ImGui::Button("Drop", ImVec2(120, 0)) || enter) {
        // The amount is sent as an int16_t, so it is capped before the cast: 40000 would otherwise
        // wrap to -25536.
        net.send_drop_item(drop_index, static_cast<int16_t>(clamp_amount(drop_amount, std::min(drop_max, 32767))));
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(120, 0)))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void InventoryWindow::draw_cart_tab_(KeshNet& net, AppSettings*)
{
    // The cart has its own search text, so a search in one tab does not filter the other. The size
    // is taken here because the callee sees only a pointer.
    draw_cart_body(net, cart_search_, sizeof cart_search_, "##cartsearch2", "Search cart...", "##cartlist2");
}

namespace item_rules {

// When this returns true the caller has to fill the four columns in this order and call EndTable;
// when false there is nothing to end.
bool begin_item_table(const char* id)
{
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable(id, 4, flags, ImVec2(0, 0)))
        return false;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Item", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Qty", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn("##ref", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn("##act", ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    return true;
}

void draw_cart_body(KeshNet& net, char* search, size_t search_size, const char* search_id, const char* hint,
                    const char* table_id)
{
    const PlayerStatus& st = net.status_;
    draw_weight_line(st.cart_weight, st.cart_max_weight, false);
    ImGui::TextColored(ui_style::COL_TEXT_DIM, "%u / %u items", static_cast<unsigned>(st.cart_count),
                       static_cast<unsigned>(st.cart_limit));
    ImGui::Separator();
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint(search_id, hint, search, search_size);
    if (net.cart_.empty()) {
        ImGui::TextDisabled("Cart is empty.");
        return;
    }
    if (!begin_item_table(table_id))
        return;
    for (size_t i = 0; i < net.cart_.size(); ++i) {
        const InventoryItem& item = net.cart_[i];
        const char* found = ui_style::item_name(item.item_id, item.identified);
        const char* name = found ? found : "???";
        if (search[0] && !contains_folded(name, search))
            continue;
        // Keyed by the cart entry, not the row: a press held while the list changes cannot
        // move the item that takes the row.
        ImGui::PushID(item.index);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ui_style::item_icon(item.item_id, 24.0f);
        ImGui::SameLine();
        ImGui::TextUnformatted(name);
        ui_style::item_tooltip(item.item_id, item.identified, 0, item.trade_flags);
        ImGui::TableSetColumnIndex(1);
        ImGui::Text("%d", item.amount);
        ImGui::TableSetColumnIndex(2);
        if (item.refine)
            ImGui::TextColored(ui_style::COL_GOLD, "+%u", static_cast<unsigned>(item.refine));
        ImGui::TableSetColumnIndex(3);
        // Asks for the entry's whole amount; there is no step for choosing a part of the stack.
        if (ImGui::SmallButton("To Inv"))
            net.send_cart_to_inv(item.index, item.amount);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

} // namespace item_rules
