#pragma once

// The shop window's rules, kept apart from its drawing: the shop session (list
// requests, trade results, the locks that keep a cart from being sent twice), the buy
// and sell carts, "Sell Junk" and the buyback prices.

#include "net/inventory_item.h"
#include "net/kesh_net_types.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One cart line. Buy cart: key = item id, item_id = 0. Sell cart: key = inventory index.
struct ShopCartEntry {
    uint16_t key = 0;
    uint16_t amount = 0;
    uint32_t price = 0;
    uint16_t item_id = 0;
    bool operator==(const ShopCartEntry&) const = default;
};

// One sold stack that can be bought again.
struct BuybackEntry {
    uint16_t item_id = 0;
    uint16_t amount = 0;
    bool operator==(const BuybackEntry&) const = default;
};

namespace shop_rules {

using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;

constexpr uint32_t MESSAGE_MS = 3000;
// How long a sent purchase or sale waits for its result before the cart unlocks.
constexpr uint32_t RESULT_TIMEOUT_MS = 10000;
constexpr int CART_MAX = 9999;

const char* buy_result_text(uint8_t result);

// The window's state of one shop session and of the whole run (buyback).
struct ShopSession {
    bool buy_requested = false;
    bool sell_requested = false;
    uint32_t npc_id = 0; // NPC the requested flags belong to
    std::vector<ShopCartEntry> buy_cart;
    std::vector<ShopCartEntry> sell_cart;
    std::vector<BuybackEntry> buyback;
    std::string message;
    uint32_t message_until = 0;
    // A purchase / sale was sent and its result is awaited (until the tick in *_deadline).
    bool buy_awaiting = false;
    uint32_t buy_deadline = 0;
    bool sell_awaiting = false;
    uint32_t sell_deadline = 0;
    std::vector<BuybackEntry> sold; // what the awaited sale sent, for the buyback list
    // Quantities typed into the rows' fields since the row's last "Add" (the field is
    // drawn anew each frame): Buy rows by item id, Sell rows by inventory index.
    std::map<uint16_t, int> buy_typed;
    std::map<int16_t, int> sell_typed;
};

// List requests the frame has to send: {npc id, 0 buy / 1 sell}.
using ListRequests = std::vector<std::pair<uint32_t, uint8_t>>;

// Start of every frame: resets a closed session, consumes the results and decides which
// lists to ask for. A list is asked for whenever its ready flag is clear and nothing is
// outstanding for this NPC (sell: only while the Sell tab is shown). Returns false when
// no shop session is open.
bool begin_frame(ShopSession& s, ShopState& shop, bool sell_tab_shown, uint32_t now, ListRequests& out);

// Ends the session locally: clears the client's shop state and the carts.
void end_session(ShopSession& s, ShopState& shop);

bool message_visible(const ShopSession& s, uint32_t now);

uint64_t cart_total(const std::vector<ShopCartEntry>& cart);

// The quantity a Buy row's field holds: what was typed since the row's last "Add", else
// the amount of the item's cart line, else 1.
int buy_row_quantity(const ShopSession& s, uint16_t item_id);
// A quantity typed into a Buy row's field (0 or below is taken as 1).
void type_buy_quantity(ShopSession& s, uint16_t item_id, int quantity);
// "Add" on a Buy row: replaces the line's amount or appends one; amount clamped to 1..9999;
// the row's typed quantity is done with. Refused (false) while a purchase is awaited.
bool buy_cart_add(ShopSession& s, uint16_t item_id, int quantity, uint32_t price);
// Edit of a cart line's amount: limited to 1..max_amount.
uint16_t clamp_amount(int value, int max_amount);

bool can_purchase(const ShopSession& s, int32_t zeny);
// Pressing "Purchase": the pairs (amount, item id) to send, or empty when the press is
// refused (nothing to buy, too expensive, or a purchase is already awaited).
Pairs purchase(ShopSession& s, int32_t zeny, uint32_t now);

// Remaining amount of a sell row: stack minus the amount in the sell cart.
int remaining_amount(const ShopSession& s, const InventoryItem& item);
bool item_locked(const InventoryItem& item, const std::set<uint16_t>* locked);
bool item_unsellable(const InventoryItem& item);
// The quantity a Sell row's field holds: what was typed since the row's last "Add", else
// the remaining amount.
int sell_row_quantity(const ShopSession& s, const InventoryItem& item);
// A quantity typed into a Sell row's field, limited to 1..the stack's amount.
void type_sell_quantity(ShopSession& s, const InventoryItem& item, int quantity);
// "Add" on a Sell row: at most the remaining amount; the row's typed quantity is done
// with. Refused while a sale is awaited or for locked/unsellable items.
bool sell_cart_add(ShopSession& s, const InventoryItem& item, int quantity, uint32_t price,
                   const std::set<uint16_t>* locked);
// "Sell Junk": the cart becomes every unworn, unlocked, sellable Etc stack of the list.
bool sell_junk(ShopSession& s, const std::vector<ShopSellItem>& sell_list, const std::vector<InventoryItem>& inventory,
               const std::set<uint16_t>* locked);
const InventoryItem* find_by_index(const std::vector<InventoryItem>& inventory, int16_t index);

bool can_sell(const ShopSession& s);
// Pressing "Sell": the pairs (index, amount) to send, or empty when refused. The sent
// lines are kept, so buyback holds exactly what was sold.
Pairs sell(ShopSession& s, uint32_t now);

// The current shop's goods line for a buyback entry; null when it does not sell the item.
const ShopBuyItem* buyback_offer(const std::vector<ShopBuyItem>& buy_list, uint16_t item_id);
bool can_buy_back(const ShopSession& s, size_t i, const std::vector<ShopBuyItem>& buy_list, int32_t zeny);
// "Buy Back" of entry i: the single pair (amount, item id) to send, the entry leaves the
// list at once; empty when refused. Its result is awaited like a purchase.
Pairs buy_back(ShopSession& s, size_t i, const std::vector<ShopBuyItem>& buy_list, int32_t zeny, uint32_t now);

} // namespace shop_rules
