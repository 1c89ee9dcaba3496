/*
 * Keeps the rules of buying from and selling to an NPC shop, working on a session and a shop state
 * that the caller owns. begin_frame takes in the server's results, queues requests for the item
 * lists and lets go of waits that ran out. The purchase, sell and buy-back calls return the pairs
 * to send and set an awaiting flag, which blocks another send on that side until a result or the
 * deadline clears it. Items sent for sale wait in a list of their own and become available for
 * buying back once a successful result arrives. Times are ticks supplied by the caller.
 */
#include "ui/windows/shop_rules.h"

#include <algorithm>
#include <cstddef>

namespace shop_rules {

const char* buy_result_text(uint8_t result)
{
    // The default takes in each code above 2, so an unknown result still gives a message.
    switch (result) {
    case 0:
        return "Purchase complete.";
    case 1:
        return "Not enough Zeny.";
    case 2:
        return "You are overweight.";
    default:
        return "Too many items.";
    }
}

namespace {
// True once tick now has reached deadline (wrap-safe).
bool passed(uint32_t now, uint32_t deadline) { return static_cast<int32_t>(now - deadline) >= 0; }

// buyback is left out on purpose of the list below: items sold earlier stay on offer when the shop
// closes or the NPC changes.
void reset_session(ShopSession& s)
{
    s.buy_cart.clear();
    s.sell_cart.clear();
    s.message.clear();
    s.buy_requested = false;
    s.sell_requested = false;
    s.buy_awaiting = false;
    s.sell_awaiting = false;
    s.sold.clear();
    s.buy_typed.clear();
    s.sell_typed.clear();
}
} // namespace

bool begin_frame(ShopSession& s, ShopState& shop, bool sell_tab_shown, uint32_t now, ListRequests& out)
{
    // Setting npc_id to 0 makes the next opening count as a new session, even at the same NPC.
    if (!shop.open) {
        reset_session(s);
        s.npc_id = 0;
        return false;
    }
    if (shop.npc_id != s.npc_id) {
        // A new NPC (or the first frame of a session): nothing is outstanding for it.
        reset_session(s);
        s.npc_id = shop.npc_id;
    }
    // A list that was emptied by a second deal packet for the same NPC is asked for again
    // once the earlier answer has arrived (the ready flag was set meanwhile).
    if (shop.buy_ready)
        s.buy_requested = false;
    if (shop.sell_ready)
        s.sell_requested = false;
    // The buy list is requested whichever tab is shown, while the sell list further down waits for
    // its tab. The requested flag keeps this from repeating in each frame until the answer comes.
    if (!shop.buy_ready && !s.buy_requested) {
        out.push_back({shop.npc_id, 0});
        s.buy_requested = true;
    }
    // Clearing the flag makes each result count once. The cart is emptied after a refusal as well
    // as after a success.
    if (shop.buy_result_new) {
        shop.buy_result_new = false;
        s.message = buy_result_text(shop.buy_result);
        s.message_until = now + MESSAGE_MS;
        s.buy_cart.clear();
        s.buy_awaiting = false;
    }
    if (shop.sell_result_new) {
        shop.sell_result_new = false;
        if (shop.sell_result != 0) {
            s.message = "Sell failed.";
        } else {
            s.message = "Items sold.";
            // Must come before sold is cleared below. The sell list is out of date after a sale,
            // so a new one is requested at once; sell_requested then stops the tab check further
            // down from queuing a second request in the same frame.
            s.buyback.insert(s.buyback.end(), s.sold.begin(), s.sold.end());
            out.push_back({shop.npc_id, 1});
            s.sell_requested = true;
            shop.sell_ready = false;
        }
        s.sold.clear();
        s.message_until = now + MESSAGE_MS;
        s.sell_cart.clear();
        s.sell_awaiting = false;
    }
    if (sell_tab_shown && !shop.sell_ready && !s.sell_requested) {
        out.push_back({shop.npc_id, 1});
        s.sell_requested = true;
    }
    // If no result comes, the buy side opens again with its cart intact. The comparison survives
    // tick wrap: at 4294967290 with a deadline of 5 the signed difference is -11, so the deadline
    // has not passed.
    if (s.buy_awaiting && passed(now, s.buy_deadline))
        s.buy_awaiting = false;
    // Giving up also forgets the items sent, so they do not enter the buyback list.
    if (s.sell_awaiting && passed(now, s.sell_deadline)) {
        s.sell_awaiting = false;
        s.sold.clear();
    }
    return true;
}

void end_session(ShopSession& s, ShopState& shop)
{
    shop.open = false;
    shop.buy_ready = false;
    shop.sell_ready = false;
    shop.npc_id = 0;
    // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
    std::vector<ShopBuyItem>().swap(shop.buy_list);
    std::vector<ShopSellItem>().swap(shop.sell_list);
    shop.buy_result = 0;
    shop.sell_result = 0;
    shop.buy_result_new = false;
    shop.sell_result_new = false;
    reset_session(s);
}

bool message_visible(const ShopSession& s, uint32_t now) { return !s.message.empty() && now < s.message_until; }

// Each product is widened before multiplying: 1000000 at 30000 pieces is 30 billion, too much for
// 32 bits.
uint64_t cart_total(const std::vector<ShopCartEntry>& cart)
{
    uint64_t total = 0;
    for (const ShopCartEntry& e : cart)
        total += static_cast<uint64_t>(e.price) * e.amount;
    return total;
}

uint16_t clamp_amount(int value, int max_amount)
{
    // The inner clamp keeps the upper bound at 1 or more, as std::clamp needs low <= high. A value
    // of 5 with a maximum of 0 gives 1, and 70000 with a maximum of 100000 gives 65535.
    return static_cast<uint16_t>(std::clamp(value, 1, std::clamp(max_amount, 1, 65535)));
}

int buy_row_quantity(const ShopSession& s, uint16_t item_id)
{
    // A typed quantity outranks the cart's. buy_cart_add erases it, after which the row shows the
    // cart's amount.
    if (auto typed = s.buy_typed.find(item_id); typed != s.buy_typed.end())
        return typed->second;
    for (const ShopCartEntry& e : s.buy_cart)
        if (e.key == item_id)
            return e.amount;
    return 1;
}

void type_buy_quantity(ShopSession& s, uint16_t item_id, int quantity) { s.buy_typed[item_id] = std::max(quantity, 1); }

bool buy_cart_add(ShopSession& s, uint16_t item_id, int quantity, uint32_t price)
{
    if (s.buy_awaiting)
        return false;
    s.buy_typed.erase(item_id);
    const uint16_t amount = clamp_amount(quantity, CART_MAX);
    for (ShopCartEntry& e : s.buy_cart)
        if (e.key == item_id) {
            // The amount is replaced, not added to: 5 and then 3 leaves 3. The price stays that of
            // the first add.
            e.amount = amount;
            return true;
        }
    s.buy_cart.push_back({item_id, amount, price, 0});
    return true;
}

bool can_purchase(const ShopSession& s, int32_t zeny)
{
    if (s.buy_awaiting || s.buy_cart.empty())
        return false;
    // A negative balance counts as 0; cast directly to unsigned it would become enormous and allow
    // any cart.
    return cart_total(s.buy_cart) <= static_cast<uint64_t>(std::max<int32_t>(zeny, 0));
}

Pairs purchase(ShopSession& s, int32_t zeny, uint32_t now)
{
    Pairs out;
    if (!can_purchase(s, zeny))
        return out;
    // Buy pairs are amount first, then item id; sell pairs below are inventory index first, then
    // amount. The cart itself stays until the result arrives.
    for (const ShopCartEntry& e : s.buy_cart)
        out.push_back({e.amount, e.key});
    s.buy_awaiting = true;
    s.buy_deadline = now + RESULT_TIMEOUT_MS;
    return out;
}

int remaining_amount(const ShopSession& s, const InventoryItem& item)
{
    // The index is cast just as it was when stored as the cart key, so the two compare equal even
    // for a negative index.
    int in_cart = 0;
    for (const ShopCartEntry& e : s.sell_cart)
        if (e.key == static_cast<uint16_t>(item.index))
            in_cart = e.amount;
    return item.amount - in_cart;
}

bool item_locked(const InventoryItem& item, const std::set<uint16_t>* locked)
{
    return locked && locked->count(item.item_id) != 0;
}

bool item_unsellable(const InventoryItem& item) { return (item.trade_flags & InventoryItem::NO_SELL) != 0; }

int sell_row_quantity(const ShopSession& s, const InventoryItem& item)
{
    if (auto typed = s.sell_typed.find(item.index); typed != s.sell_typed.end())
        return typed->second;
    return remaining_amount(s, item);
}

void type_sell_quantity(ShopSession& s, const InventoryItem& item, int quantity)
{
    // The inner max keeps the bounds valid for an amount of 0 or less.
    s.sell_typed[item.index] = std::clamp(quantity, 1, std::max<int>(item.amount, 1));
}

bool sell_cart_add(ShopSession& s, const InventoryItem& item, int quantity, uint32_t price,
                   const std::set<uint16_t>* locked)
{
    if (s.sell_awaiting || item_locked(item, locked) || item_unsellable(item))
        return false;
    const int remaining = remaining_amount(s, item);
    if (remaining <= 0)
        return false;
    s.sell_typed.erase(item.index);
    // Unlike buying, selling adds to what is in the cart. With 10 held and 4 in the cart, asking
    // for 8 adds the remaining 6 and makes 10.
    const int add = std::min(std::max(quantity, 1), remaining);
    const uint16_t key = static_cast<uint16_t>(item.index);
    for (ShopCartEntry& e : s.sell_cart)
        if (e.key == key) {
            e.amount = static_cast<uint16_t>(std::min<int>(e.amount + add, item.amount));
            return true;
        }
    s.sell_cart.push_back({key, static_cast<uint16_t>(add), price, item.item_id});
    return true;
}

const InventoryItem* find_by_index(const std::vector<InventoryItem>& inventory, int16_t index)
{
    for (const InventoryItem& it : inventory)
        if (it.index == index)
            return &it;
    return nullptr;
}

bool sell_junk(ShopSession& s, const std::vector<ShopSellItem>& sell_list, const std::vector<InventoryItem>& inventory,
               const std::set<uint16_t>* locked)
{
    if (s.sell_awaiting)
        return false;
    // The cart is replaced, so entries picked by hand are dropped.
    s.sell_cart.clear();
    for (const ShopSellItem& e : sell_list) {
        const InventoryItem* item = find_by_index(inventory, e.index);
        // The sell list supplies the price and the inventory the rest, so a row whose index is no
        // longer in the inventory is skipped. Matching stacks go in whole. The result is true even
        // when nothing qualified.
        if (!item || item->worn || item_locked(*item, locked) || item_unsellable(*item) || item->type != 3 ||
            item->amount <= 0)
            continue;
        s.sell_cart.push_back(
            {static_cast<uint16_t>(e.index), static_cast<uint16_t>(item->amount), e.overcharge_price, item->item_id});
    }
    return true;
}

bool can_sell(const ShopSession& s) { return !s.sell_awaiting && !s.sell_cart.empty(); }

Pairs sell(ShopSession& s, uint32_t now)
{
    Pairs out;
    if (!can_sell(s))
        return out;
    s.sold.clear();
    for (const ShopCartEntry& e : s.sell_cart) {
        out.push_back({e.key, e.amount});
        // An entry without an item id is still sent but not remembered, as buying back looks
        // offers up by that id.
        if (e.item_id != 0)
            s.sold.push_back({e.item_id, e.amount});
    }
    s.sell_awaiting = true;
    s.sell_deadline = now + RESULT_TIMEOUT_MS;
    return out;
}

const ShopBuyItem* buyback_offer(const std::vector<ShopBuyItem>& buy_list, uint16_t item_id)
{
    for (const ShopBuyItem& b : buy_list)
        if (b.item_id == item_id)
            return &b;
    return nullptr;
}

bool can_buy_back(const ShopSession& s, size_t i, const std::vector<ShopBuyItem>& buy_list, int32_t zeny)
{
    // The range check must come before buyback[i] is read. An item can be bought back only if this
    // NPC's own list offers it, at that list's price.
    if (s.buy_awaiting || i >= s.buyback.size())
        return false;
    const ShopBuyItem* offer = buyback_offer(buy_list, s.buyback[i].item_id);
    return offer && static_cast<uint64_t>(offer->discount_price) * s.buyback[i].amount <=
                        static_cast<uint64_t>(std::max<int32_t>(zeny, 0));
}

Pairs buy_back(ShopSession& s, size_t i, const std::vector<ShopBuyItem>& buy_list, int32_t zeny, uint32_t now)
{
    Pairs out;
    if (!can_buy_back(s, i, buy_list, zeny))
        return out;
    out.push_back({s.buyback[i].amount, s.buyback[i].item_id});
    // The pair is copied out first, as the erase destroys the entry. Later entries move down by
    // one, so an index the caller kept may now mean another item.
    s.buyback.erase(s.buyback.begin() + static_cast<std::ptrdiff_t>(i));
    s.buy_awaiting = true;
    s.buy_deadline = now + RESULT_TIMEOUT_MS;
    return out;
}

} // namespace shop_rules
