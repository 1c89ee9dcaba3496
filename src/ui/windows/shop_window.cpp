/*
 * Draws the shop window with ImGui: tabs for buying, selling and buying back, redrawn each frame
 * from the shop state in KeshNet and the session in s_. Each frame, draw first lets
 * shop_rules::begin_frame settle the session and name the lists to request, sends those requests,
 * and only then draws the selected tab. The tabs leave the decisions to shop_rules: they hand it
 * presses and typed quantities and send the pairs it returns, if there are any. The Buy and Sell
 * tabs share one search text, type filter and sort mode.
 */
#include "ui/windows/shop_window.h"

#include "net/kesh_net.h"
#include "platform/ascii.h"
#include "ui/hud_layout.h"
#include "ui/item_detail.h"
#include "ui/settings.h"
#include "ui/ui_style.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Types offered by the filter, in menu order. Each code must stay below 12, because top_line_ uses
// it as an index into the tabs' arrays of 12 flags. A type not listed here, such as 1 or 9, can be
// seen only under "All Types".
const int TYPE_CODES[] = {0, 2, 3, 4, 5, 6, 7, 8, 10, 11};

// The labels also serve as ImGui IDs of the filter's entries, so two codes in TYPE_CODES must not
// share one. Every code listed there has its own case; "Other" is only the fallback.
const char* type_label(int code)
{
    switch (code) {
    case 0:
        return "Healing";
    case 2:
        return "Usable";
    case 3:
        return "Etc";
    case 4:
        return "Weapon";
    case 5:
        return "Armor";
    case 6:
        return "Card";
    case 7:
        return "Pet Egg";
    case 8:
        return "Pet Armor";
    case 10:
        return "Ammo";
    case 11:
        return "Shadow";
    default:
        return "Other";
    }
}

// Never returns null, so callers can pass the result straight to strcmp, name_passes and
// TextUnformatted.
const char* display_name(uint16_t item_id, bool identified)
{
    const char* n = ui_style::item_name(item_id, identified);
    return n ? n : "???";
}

// Whether row a goes before row b in the lists' sort mode (read_sort_specs_): 0 and 1 by name
// up and down, 2 and 3 by price, 4 and 5 by count; other modes keep the order. Each key is
// read only for the mode that sorts by it.
template <class Row, class Name, class Price, class Count>
bool sorts_before(uint8_t mode, const Row& a, const Row& b, Name name, Price price, Count count)
{
    // Every comparison is strict: equal rows give false both ways, as std::sort requires. A <= or
    // >= here would break its ordering rules.
    switch (mode) {
    case 0:
        // Compares bytes, so upper case goes before lower case ("Zebra" before "apple"), unlike
        // the search, which ignores case.
        return std::strcmp(name(a), name(b)) < 0;
    case 1:
        return std::strcmp(name(a), name(b)) > 0;
    case 2:
        return price(a) < price(b);
    case 3:
        return price(a) > price(b);
    case 4:
        return count(a) < count(b);
    case 5:
        return count(a) > count(b);
    default:
        return false;
    }
}

// Looks for the search text anywhere in the name by trying each start position in turn, ignoring
// ASCII case: "pot" passes "Red Potion" from position 4.
bool name_passes(const char* name, const char* search)
{
    // An empty search passes every name. The loop below could not do this for an empty name, since
    // it would not run at all.
    if (!search[0])
        return true;
    const size_t n = std::strlen(search);
    for (const char* p = name; *p; ++p) {
        size_t k = 0;
        // The test of p[k] stops the run at the end of the name. "potions" against "Potion" stops
        // at k = 6 with n = 7, so it is no match.
        while (k < n && p[k] && ascii::lower(p[k]) == ascii::lower(search[k]))
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

const ImGuiTableFlags LIST_FLAGS = ImGuiTableFlags_Sortable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                   ImGuiTableFlags_ScrollY | ImGuiTableFlags_SortTristate;

// Height of a list table above its cart; cart_h receives the cart's height.
float list_height(float& cart_h)
{
    // Measures the space left below the cursor, so it has to be called right before the list table
    // is begun. What remains after the cart is reduced by two framed lines (the cart's heading and
    // the total with its buttons) and 8 pixels. With 400 available and 25 per line, the cart gets
    // 140 and the list 400 - 140 - 54 - 4 = 202. Below about 229 available, the cart stays at its
    // minimum of 80.
    const float avail = ImGui::GetContentRegionAvail().y;
    cart_h = std::max(80.0f, 0.35f * avail);
    return avail - cart_h - (2 * ImGui::GetFrameHeightWithSpacing() + 4) - 4;
}

// The cart table with its header row; true when it is to be filled and ended.
bool begin_cart_table(const char* id, float height)
{
    // ImGui wants EndTable only after a BeginTable that returned true, so on false the caller must
    // skip both the rows and EndTable.
    if (!ImGui::BeginTable(id, 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY,
                           ImVec2(0, height)))
        return false;
    // Keeps the header row in view while the lines scroll; it has to be set before the first row
    // is begun.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 24);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Qty", ImGuiTableColumnFlags_WidthFixed, 60);
    ImGui::TableSetupColumn("Subtotal", ImGuiTableColumnFlags_WidthFixed, 90);
    ImGui::TableSetupColumn("##rm", ImGuiTableColumnFlags_WidthFixed, 24);
    ImGui::TableHeadersRow();
    return true;
}

void money(uint64_t value)
{
    char buf[32];
    // fmt_comma is given a signed value, so the amount is capped at INT64_MAX first; a larger one
    // would turn negative in the cast.
    ui_style::fmt_comma(static_cast<int64_t>(std::min<uint64_t>(value, INT64_MAX)), buf, sizeof buf);
    ImGui::TextColored(ui_style::COL_GOLD, "%s z", buf);
}

} // namespace

void ShopWindow::send_lists_(KeshNet& net, const shop_rules::ListRequests& req)
{
    for (const auto& [npc, type] : req)
        net.send_npc_buy_sell_select(npc, type);
}

void ShopWindow::draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout,
                      AppSettings* settings, uint32_t now_ms)
{
    shop_rules::ListRequests req;
    // tab_ still holds the tab drawn in the previous frame, because the tab bar comes later. After
    // a switch to Sell, begin_frame therefore learns of it one frame later, and the tab shows
    // "Loading..." until its list is ready.
    const bool open = shop_rules::begin_frame(s_, net.shop_, tab_ == 1, now_ms, req);
    send_lists_(net, req);
    if (!open)
        return;

    // The height limit follows the screen: with h = 720 the window can grow to 612 and first opens
    // at 540 x 600. The start position centres that width, so w = 1280 gives x = 640 - 270 = 370.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 400), ImVec2(600, 0.85f * h));
    ImGui::SetNextWindowSize(ImVec2(540, std::min(0.85f * h, 600.0f)), ImGuiCond_FirstUseEver);
    layout.begin_pos(HudLayout::SHOP, ImVec2(0.5f * w - 270, 0.15f * h), ImVec2(0, 0));
    bool keep = true;
    const bool shown = ui_style::begin_window("Shop", header_font, &keep, ImGuiWindowFlags_NoCollapse);
    layout.track(HudLayout::SHOP);
    // The title bar's close button clears keep. The session is ended and the frame left at once,
    // so that nothing below draws from the state just cleared. End is still due, since ImGui pairs
    // it with every Begin.
    if (!keep) {
        shop_rules::end_session(s_, net.shop_);
        ImGui::End();
        return;
    }
    // Nothing of the contents is visible, so drawing them is skipped, but the window must still be
    // ended.
    if (!shown) {
        ImGui::End();
        return;
    }
    // The font is optional. PopFont at the end sits under the same test, and no return lies
    // between the two, which keeps ImGui's font stack balanced.
    if (body_font)
        ImGui::PushFont(body_font);
    char zeny[32];
    ui_style::fmt_comma(net.status_.zeny, zeny, sizeof zeny);
    ImGui::TextColored(ui_style::COL_GOLD, "Zeny: %s z", zeny);
    if (shop_rules::message_visible(s_, now_ms)) {
        ImGui::SameLine(0, -1);
        ImGui::TextColored(ui_style::COL_GREEN, "  %s", s_.message.c_str());
    }
    ImGui::Separator();
    if (ImGui::BeginTabBar("##shop_tabs", 0)) {
        const char* names[] = {"Buy", "Sell", "Buyback"};
        // "Close" inside a tab can end the session in the middle of this loop, so open is read
        // again before each further tab.
        for (uint8_t t = 0; t < 3 && net.shop_.open; ++t) {
            if (!ImGui::BeginTabItem(names[t]))
                continue;
            // A search typed for one tab would hide rows in the next, so it is cleared on a
            // switch. The type filter and sort mode carry over.
            if (tab_ != t) {
                tab_ = t;
                search_[0] = 0;
            }
            // Buyback does not wait for a list: its entries come from the session, and buy_list
            // only supplies their prices.
            if (t == 2) {
                draw_buyback_tab_(net, now_ms);
            } else {
                const bool ready = t == 0 ? net.shop_.buy_ready : net.shop_.sell_ready;
                if (ready) {
                    if (t == 0)
                        draw_buy_tab_(net, now_ms);
                    else
                        draw_sell_tab_(net, settings, now_ms);
                } else {
                    // The list request itself goes out from begin_frame.
                    ImGui::TextColored(ui_style::COL_TEXT_DIM, "Loading...");
                }
            }
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    if (body_font)
        ImGui::PopFont();
    ImGui::End();
}

// Draws the search field and the type filter. codes_present must have 12 flags; it limits the menu
// to types that occur in the tab's list.
void ShopWindow::top_line_(const char* search_id, const bool* codes_present)
{
    // Leaves 120 pixels on the right: 100 for the type filter and the rest for the spacing between
    // the two.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 120);
    ImGui::InputTextWithHint(search_id, "Search items...", search_, sizeof search_);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    // A negative type_filter_ means no filter. A chosen type stays in force even when the current
    // list has none of it; the field still shows its label, and "All Types" remains on offer to
    // clear it.
    if (ImGui::BeginCombo("##type", type_filter_ < 0 ? "All Types" : type_label(type_filter_))) {
        if (ImGui::Selectable("All Types", type_filter_ < 0))
            type_filter_ = -1;
        for (int code : TYPE_CODES)
            if (codes_present[code] && ImGui::Selectable(type_label(code), code == type_filter_))
                type_filter_ = code;
        ImGui::EndCombo();
    }
}

// Turns the clicked header into sort_mode_. Must be called inside a sortable table, after its
// columns are set up. The column's user ID is the ascending mode and ID + 1 the descending one: ID
// 2 (price) gives 2 or 3. The IDs passed to TableSetupColumn have to match these.
void ShopWindow::read_sort_specs_()
{
    ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs();
    // ImGui returns null when the table is not sortable. While the specs are not dirty, nothing
    // has changed and the current mode stands.
    if (!specs || !specs->SpecsDirty)
        return;
    if (specs->SpecsCount > 0) {
        const ImGuiTableColumnSortSpecs& first = specs->Specs[0];
        const bool desc = first.SortDirection == ImGuiSortDirection_Descending;
        if (first.ColumnUserID == 0)
            sort_mode_ = desc ? 1 : 0;
        if (first.ColumnUserID == 2)
            sort_mode_ = desc ? 3 : 2;
        if (first.ColumnUserID == 4)
            sort_mode_ = desc ? 5 : 4;
    }
    // Marks the change as handled; ImGui leaves the flag set until the caller clears it.
    specs->SpecsDirty = false;
}

void ShopWindow::draw_buy_tab_(KeshNet& net, uint32_t now_ms)
{
    const std::vector<ShopBuyItem>& list = net.shop_.buy_list;
    // One flag for each type code 0 to 11. The range test keeps larger types from being written
    // past the array; their rows are still listed under "All Types".
    bool codes[12] = {};
    for (const ShopBuyItem& b : list)
        if (b.type < 12)
            codes[b.type] = true;
    top_line_("##shopsearch", codes);

    // Rows are keyed by the item offered (and how many offers of it come before), not by
    // their place: a press held while the list changes cannot add the item that takes the row.
    std::vector<int> earlier(list.size());
    std::map<uint16_t, int> seen;
    // Counts the earlier offers of the same item. Offers of items 501, 502, 501 get 0, 0, 1, so
    // the two rows for 501 have different IDs.
    for (size_t i = 0; i < list.size(); ++i)
        earlier[i] = seen[list[i].item_id]++;
    // Holds positions in list, not the offers themselves, so that after sorting each row still
    // finds its own entry in earlier.
    std::vector<uint64_t> rows;
    for (uint64_t i = 0; i < list.size(); ++i) {
        if (type_filter_ >= 0 && list[i].type != type_filter_)
            continue;
        if (name_passes(display_name(list[i].item_id, true), search_))
            rows.push_back(i);
    }
    // Sorted before the table reads its headers, so a click on a header reorders the rows one
    // frame later. This tab has no count to sort by, so the key is a constant for modes 4 and 5,
    // which can carry over from the Sell tab.
    std::sort(rows.begin(), rows.end(), [&](uint64_t a, uint64_t b) {
        return sorts_before(
            sort_mode_, a, b, [&](uint64_t i) { return display_name(list[i].item_id, true); },
            [&](uint64_t i) { return list[i].discount_price; }, [](uint64_t) { return 0; });
    });

    float cart_h = 0.0f;
    const float list_h = list_height(cart_h);
    if (ImGui::BeginTable("##buy_tbl", 4, LIST_FLAGS, ImVec2(0, list_h))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoSort, 28);
        ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch, 0, 0);
        ImGui::TableSetupColumn("Price", ImGuiTableColumnFlags_WidthFixed, 100, 2);
        ImGui::TableSetupColumn("Qty", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoSort, 100);
        ImGui::TableHeadersRow();
        read_sort_specs_();
        for (uint64_t pos : rows) {
            const ShopBuyItem& b = list[pos];
            ImGui::PushID(static_cast<int>(b.item_id));
            ImGui::PushID(earlier[pos]);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ui_style::item_icon(b.item_id, 24);
            ImGui::TableSetColumnIndex(1);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(display_name(b.item_id, true));
            if (ImGui::IsItemHovered())
                ui_style::item_tooltip(b.item_id, true, 0, 0);
            ui_style::open_item_detail_on_right_click(b.item_id, nullptr);
            ImGui::TableSetColumnIndex(2);
            money(b.discount_price);
            ImGui::TableSetColumnIndex(3);
            // The field edits a copy made afresh each frame; a change survives only because
            // type_buy_quantity stores it in the session.
            int qty = shop_rules::buy_row_quantity(s_, b.item_id);
            ImGui::SetNextItemWidth(46);
            if (ImGui::InputInt("##q", &qty, 0, 0))
                shop_rules::type_buy_quantity(s_, b.item_id, qty);
            ImGui::SameLine();
            ImGui::BeginDisabled(s_.buy_awaiting);
            // Reads the quantity from the session again instead of using qty, which may hold a raw
            // value typed this frame: a typed 0 is taken as 1 there.
            if (ImGui::SmallButton("Add"))
                shop_rules::buy_cart_add(s_, b.item_id, shop_rules::buy_row_quantity(s_, b.item_id), b.discount_price);
            ImGui::EndDisabled();
            ImGui::PopID();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }

    ImGui::Separator();
    ImGui::TextColored(ui_style::COL_GOLD, "Cart (%d)", static_cast<int>(s_.buy_cart.size()));
    if (begin_cart_table("##buy_cart_tbl", cart_h)) {
        ImGui::BeginDisabled(s_.buy_awaiting); // the sent cart stays as sent
        // The index moves on only when the line stays. After an erase the next line has taken
        // position i and would otherwise be skipped.
        for (size_t i = 0; i < s_.buy_cart.size();) {
            ShopCartEntry& e = s_.buy_cart[i];
            ImGui::PushID(static_cast<int>(10000 + i));
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ui_style::item_icon(e.key, 20);
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(display_name(e.key, true));
            if (ImGui::IsItemHovered())
                ui_style::item_tooltip(e.key, true, 0, 0);
            ui_style::open_item_detail_on_right_click(e.key, nullptr);
            ImGui::TableSetColumnIndex(2);
            // InputInt needs an int. clamp_amount brings the result back to 1..9999, which fits
            // the line's 16-bit amount.
            int amount = e.amount;
            ImGui::SetNextItemWidth(56);
            if (ImGui::InputInt("##amt", &amount, 0, 0))
                e.amount = shop_rules::clamp_amount(amount, shop_rules::CART_MAX);
            ImGui::TableSetColumnIndex(3);
            // Widened before multiplying: 1,000,000 x 9999 is 9,999,000,000, more than 32 bits can
            // hold.
            money(static_cast<uint64_t>(e.price) * e.amount);
            ImGui::TableSetColumnIndex(4);
            // The press is only remembered here. Erasing invalidates e and must wait until the row
            // is drawn and its ID popped.
            const bool remove = ImGui::SmallButton("X");
            ImGui::PopID();
            if (remove)
                s_.buy_cart.erase(s_.buy_cart.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
        ImGui::EndDisabled();
        ImGui::EndTable();
    }
    // Taken after the cart table, so this frame's edits and removals already count in the total
    // and in the check for "Purchase".
    const uint64_t total = shop_rules::cart_total(s_.buy_cart);
    char buf[32];
    ui_style::fmt_comma(static_cast<int64_t>(std::min<uint64_t>(total, INT64_MAX)), buf, sizeof buf);
    const int32_t zeny = net.status_.zeny;
    // A negative zeny cast to uint64_t would become a huge number and make every total look
    // affordable; it is taken as 0 instead.
    ImGui::TextColored(total > static_cast<uint64_t>(std::max(zeny, 0)) ? ui_style::COL_RED : ui_style::COL_GREEN,
                       "Total: %s z", buf);
    ImGui::SameLine();
    ImGui::BeginDisabled(!shop_rules::can_purchase(s_, zeny));
    if (ImGui::Button("Purchase")) {
        // purchase makes the decision itself and returns no pairs when it refuses, so nothing is
        // sent then even if the button was pressed.
        const shop_rules::Pairs pairs = shop_rules::purchase(s_, zeny, now_ms);
        if (!pairs.empty())
            net.send_buy_items(pairs);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Stays the last step of the tab: list refers into net.shop_, which end_session clears.
    if (ImGui::Button("Close"))
        shop_rules::end_session(s_, net.shop_);
}

// Joins the shop's sell list to the inventory by index, then draws the matching stacks and the
// cart. The rows hold pointers into both vectors, so neither may change until the table is drawn.
void ShopWindow::draw_sell_tab_(KeshNet& net, AppSettings* settings, uint32_t now_ms)
{
    const std::vector<InventoryItem>& inv = net.inventory_.items;
    const std::set<uint16_t>* locked = settings ? &settings->locked_items : nullptr;
    bool codes[12] = {};
    struct Row {
        const ShopSellItem* entry;
        const InventoryItem* item;
    };
    std::vector<Row> rows;
    for (const ShopSellItem& e : net.shop_.sell_list) {
        // An entry whose stack is no longer in the inventory gets no row.
        const InventoryItem* it = shop_rules::find_by_index(inv, e.index);
        if (!it)
            continue;
        // Flagged before the filters below, so the menu keeps offering every type in the list.
        // Flagged after them, choosing "Weapon" would leave no other type to switch to.
        if (it->type < 12)
            codes[it->type] = true;
        if (it->worn || (type_filter_ >= 0 && it->type != type_filter_))
            continue;
        // A stack that is wholly in the cart leaves the list: 10 of 10 in the cart hides the row,
        // 4 of 10 keeps it with 6 remaining.
        if (shop_rules::remaining_amount(s_, *it) <= 0)
            continue;
        if (!name_passes(display_name(it->item_id, it->identified != 0), search_))
            continue;
        rows.push_back({&e, it});
    }
    // Needs the flags collected above, so it is drawn after the rows are chosen; a new search or
    // type takes effect in the next frame.
    top_line_("##sellsearch", codes);
    ImGui::BeginDisabled(s_.sell_awaiting);
    // The rows were gathered before this press, so stacks it moves to the cart still show in the
    // list for this one frame.
    if (ImGui::Button("Sell Junk"))
        shop_rules::sell_junk(s_, net.shop_.sell_list, inv, locked);
    ImGui::EndDisabled();
    // Without this flag ImGui would not report the hover, and the tooltip would be missing while a
    // sale is awaited.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Add all unlocked Etc items to cart");
    // The count key is the whole stack, the same number the Qty column shows, not what remains
    // outside the cart.
    std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        return sorts_before(
            sort_mode_, a, b, [](const Row& r) { return display_name(r.item->item_id, r.item->identified != 0); },
            [](const Row& r) { return r.entry->overcharge_price; }, [](const Row& r) { return r.item->amount; });
    });

    float cart_h = 0.0f;
    const float list_h = list_height(cart_h);
    if (ImGui::BeginTable("##sell_tbl", 5, LIST_FLAGS, ImVec2(0, list_h))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoSort, 28);
        ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch, 0, 0);
        ImGui::TableSetupColumn("Qty", ImGuiTableColumnFlags_WidthFixed, 40, 4);
        ImGui::TableSetupColumn("Price", ImGuiTableColumnFlags_WidthFixed, 90, 2);
        ImGui::TableSetupColumn("Sell", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoSort, 100);
        ImGui::TableHeadersRow();
        read_sort_specs_();
        for (const Row& r : rows) {
            const InventoryItem& it = *r.item;
            const bool no_sell = shop_rules::item_unsellable(it);
            const bool is_locked = shop_rules::item_locked(it, locked);
            const char* name = display_name(it.item_id, it.identified != 0);
            // The inventory index identifies the stack, so two stacks of one item have separate
            // controls, and a row keeps its ID when the sorting changes.
            ImGui::PushID(it.index);
            ImGui::TableNextRow();
            // Such a stack is shown dimmed, without price, field or "Add". If both apply, the "[No
            // Sell]" mark wins over "[L]". The row ends early, so it has to pop its style and ID
            // itself.
            if (no_sell || is_locked) {
                ImGui::PushStyleVar(ImGuiStyleVar_Alpha, no_sell ? 0.35f : 0.4f);
                ImGui::TableSetColumnIndex(0);
                ui_style::item_icon(it.item_id, 24);
                ImGui::TableSetColumnIndex(1);
                ImGui::AlignTextToFramePadding();
                if (no_sell)
                    ImGui::TextColored(ImVec4(0.8f, 0.3f, 0.3f, 1.0f), "[No Sell] ");
                else
                    ImGui::TextColored(ImVec4(1.0f, 1.0f, 1.0f, 0.5f), "[L] ");
                ImGui::SameLine(0, 0);
                ImGui::TextUnformatted(name);
                ImGui::TableSetColumnIndex(2);
                ImGui::Text("%d", it.amount);
                ImGui::PopStyleVar();
                ImGui::PopID();
                continue;
            }
            ImGui::TableSetColumnIndex(0);
            ui_style::item_icon(it.item_id, 24);
            ImGui::TableSetColumnIndex(1);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(name);
            if (ImGui::IsItemHovered())
                ui_style::item_tooltip(it.item_id, it.identified != 0, 0, it.trade_flags);
            ui_style::open_item_detail_on_right_click(it.item_id, &it);
            ImGui::TableSetColumnIndex(2);
            ImGui::Text("%d", it.amount);
            ImGui::TableSetColumnIndex(3);
            money(r.entry->overcharge_price);
            ImGui::TableSetColumnIndex(4);
            // With a single piece left there is nothing to choose, so the field is omitted and
            // "Add" takes the row's quantity from the session.
            if (shop_rules::remaining_amount(s_, it) > 1) {
                int qty = shop_rules::sell_row_quantity(s_, it);
                ImGui::SetNextItemWidth(40);
                if (ImGui::InputInt("##q", &qty, 0, 0))
                    shop_rules::type_sell_quantity(s_, it, qty);
                ImGui::SameLine();
            }
            ImGui::BeginDisabled(s_.sell_awaiting);
            if (ImGui::SmallButton("Add"))
                shop_rules::sell_cart_add(s_, it, shop_rules::sell_row_quantity(s_, it), r.entry->overcharge_price,
                                          locked);
            ImGui::EndDisabled();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }

    ImGui::Separator();
    ImGui::TextColored(ui_style::COL_GOLD, "Sell Cart (%d)", static_cast<int>(s_.sell_cart.size()));
    if (begin_cart_table("##sell_cart_tbl", cart_h)) {
        ImGui::BeginDisabled(s_.sell_awaiting); // locked until the sale's result
        for (size_t i = 0; i < s_.sell_cart.size();) {
            ShopCartEntry& e = s_.sell_cart[i];
            const InventoryItem* it = shop_rules::find_by_index(inv, static_cast<int16_t>(e.key));
            ImGui::PushID(static_cast<int>(20000 + i));
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ui_style::item_icon(it ? it->item_id : 0, 20);
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(it ? display_name(it->item_id, it->identified != 0) : "???");
            if (it && ImGui::IsItemHovered())
                ui_style::item_tooltip(it->item_id, it->identified != 0, 0, it->trade_flags);
            if (it)
                ui_style::open_item_detail_on_right_click(it->item_id, it);
            ImGui::TableSetColumnIndex(2);
            int amount = e.amount;
            ImGui::SetNextItemWidth(56);
            // The limit is the whole stack, because the line's own amount is being replaced: 50
            // typed for a stack of 30 becomes 30. Without a stack the limit is 1.
            if (ImGui::InputInt("##amt", &amount, 0, 0))
                e.amount = shop_rules::clamp_amount(amount, it ? it->amount : 1);
            ImGui::TableSetColumnIndex(3);
            money(static_cast<uint64_t>(e.price) * e.amount);
            ImGui::TableSetColumnIndex(4);
            const bool remove = ImGui::SmallButton("X");
            ImGui::PopID();
            if (remove)
                s_.sell_cart.erase(s_.sell_cart.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
        ImGui::EndDisabled();
        ImGui::EndTable();
    }
    char buf[32];
    ui_style::fmt_comma(static_cast<int64_t>(std::min<uint64_t>(shop_rules::cart_total(s_.sell_cart), INT64_MAX)), buf,
                        sizeof buf);
    ImGui::TextColored(ui_style::COL_GREEN, "Total: %s z", buf);
    ImGui::SameLine();
    ImGui::BeginDisabled(!shop_rules::can_sell(s_));
    if (ImGui::Button("Sell")) {
        // These pairs are (index, amount), while those for buying are (amount, item id); the two
        // send calls must not be swapped.
        const shop_rules::Pairs pairs = shop_rules::sell(s_, now_ms);
        if (!pairs.empty())
            net.send_sell_items(pairs);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Close"))
        shop_rules::end_session(s_, net.shop_);
}

void ShopWindow::draw_buyback_tab_(KeshNet& net, uint32_t now_ms)
{
    if (s_.buyback.empty()) {
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "No recently sold items to buy back.");
        return;
    }
    const float avail = ImGui::GetContentRegionAvail().y;
    // Leaves one framed line and 4 pixels below the table for "Close".
    if (ImGui::BeginTable("##bb_tbl", 5,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY,
                          ImVec2(0, avail - (ImGui::GetFrameHeightWithSpacing() + 4)))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 28);
        ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Qty", ImGuiTableColumnFlags_WidthFixed, 40);
        ImGui::TableSetupColumn("Buy Price", ImGuiTableColumnFlags_WidthFixed, 90);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 80);
        ImGui::TableHeadersRow();
        for (size_t i = 0; i < s_.buyback.size();) {
            // A copy, because buy_back takes entry i out of the list while the row is still being
            // drawn.
            const BuybackEntry e = s_.buyback[i];
            const ShopBuyItem* offer = shop_rules::buyback_offer(net.shop_.buy_list, e.item_id);
            ImGui::PushID(static_cast<int>(30000 + i));
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ui_style::item_icon(e.item_id, 24);
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(display_name(e.item_id, true));
            if (ImGui::IsItemHovered())
                ui_style::item_tooltip(e.item_id, true, 0, 0);
            ui_style::open_item_detail_on_right_click(e.item_id, nullptr);
            ImGui::TableSetColumnIndex(2);
            ImGui::Text("%d", e.amount);
            ImGui::TableSetColumnIndex(3);
            bool bought = false;
            // Null means this shop does not sell the item, so the row has neither a price nor a
            // button.
            if (!offer) {
                ImGui::TextColored(ui_style::COL_TEXT_DIM, "N/A");
                ImGui::TableSetColumnIndex(4);
                ImGui::TextColored(ui_style::COL_TEXT_DIM, "-");
            } else {
                // The price of one piece, not multiplied by the entry's amount.
                money(offer->discount_price);
                ImGui::TableSetColumnIndex(4);
                ImGui::BeginDisabled(!shop_rules::can_buy_back(s_, i, net.shop_.buy_list, net.status_.zeny));
                if (ImGui::SmallButton("Buy Back")) {
                    const shop_rules::Pairs pairs =
                        shop_rules::buy_back(s_, i, net.shop_.buy_list, net.status_.zeny, now_ms);
                    // Empty pairs mean the press was refused and the entry is still in the list.
                    // Only a sent one sets bought, which holds i in place for the entry that has
                    // moved up.
                    if (!pairs.empty()) {
                        net.send_buy_items(pairs);
                        bought = true;
                    }
                }
                ImGui::EndDisabled();
            }
            ImGui::PopID();
            if (!bought)
                ++i;
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Close"))
        shop_rules::end_session(s_, net.shop_);
}
