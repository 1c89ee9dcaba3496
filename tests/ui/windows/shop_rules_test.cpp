/*
 * Tests the rules of a shop session with neither a GUI nor a network. The tests play the server:
 * they set the ready flags and results in ShopState, then call begin_frame, which takes them in
 * and appends the list requests now due. Purchase, sell and buy_back return the pairs to send, or
 * none if refused, and a sent cart stays locked until a later begin_frame sees the result or the
 * time-out. The time is a plain argument, so time-outs are tested without waiting.
 */
#include "ui/windows/shop_rules.h"

#include <gtest/gtest.h>

using namespace shop_rules;

namespace {

// Leaves both ready flags at their defaults, so a session that meets this shop still has to ask
// for its lists.
ShopState open_shop(uint32_t npc)
{
    ShopState s;
    s.open = true;
    s.npc_id = npc;
    return s;
}

// With worn and flags left at 0 the item is neither equipped nor barred from sale.
InventoryItem item(int16_t index, uint16_t id, uint8_t type, int16_t amount, uint8_t worn = 0, uint16_t flags = 0)
{
    InventoryItem it;
    it.index = index;
    it.item_id = id;
    it.type = type;
    it.amount = amount;
    it.worn = worn;
    it.trade_flags = flags;
    return it;
}

} // namespace

TEST(ShopRules, SessionRequestsListsOncePerNeed)
{
    ShopSession s;
    ShopState shop = open_shop(100);
    ListRequests req;
    // The third argument says whether the Sell tab is showing, the fourth is the time. A request
    // pairs the NPC with 0 for the buy list or 1 for the sell list.
    ASSERT_TRUE(begin_frame(s, shop, false, 0, req));
    EXPECT_EQ(req, (ListRequests{{100, 0}}));
    req.clear();
    begin_frame(s, shop, false, 10, req);
    EXPECT_TRUE(req.empty()); // outstanding
    // Switching to Sell asks for the sell list once.
    begin_frame(s, shop, true, 20, req);
    begin_frame(s, shop, true, 30, req);
    // The requests of both frames are collected here, so a single pair shows that the second frame
    // asked for nothing.
    EXPECT_EQ(req, (ListRequests{{100, 1}}));
    // Lists arrive, then a second deal packet for the same NPC empties them.
    shop.buy_ready = shop.sell_ready = true;
    req.clear();
    // The session has to see the lists as ready once; until then, lists that are not ready just
    // mean that the first requests are still outstanding.
    begin_frame(s, shop, true, 40, req);
    EXPECT_TRUE(req.empty());
    shop.buy_ready = shop.sell_ready = false;
    begin_frame(s, shop, true, 50, req);
    EXPECT_EQ(req, (ListRequests{{100, 0}, {100, 1}}));
    // A new NPC resets the flags and the carts.
    s.buy_cart.push_back({1, 1, 1, 0});
    shop.npc_id = 200;
    req.clear();
    // The requests to NPC 100 are still unanswered, yet they don't hold back those to NPC 200.
    begin_frame(s, shop, true, 60, req);
    EXPECT_EQ(req, (ListRequests{{200, 0}, {200, 1}}));
    EXPECT_TRUE(s.buy_cart.empty());
    // A session that starts on the Sell tab asks for both lists in its first frame.
    ShopSession fresh;
    ShopState other = open_shop(7);
    req.clear();
    begin_frame(fresh, other, true, 0, req);
    EXPECT_EQ(req, (ListRequests{{7, 0}, {7, 1}}));
    // Closed: reset, nothing requested; buyback survives.
    fresh.buyback.push_back({5, 1});
    other.open = false;
    req.clear();
    EXPECT_FALSE(begin_frame(fresh, other, true, 0, req));
    EXPECT_TRUE(req.empty());
    EXPECT_FALSE(fresh.buy_requested);
    EXPECT_EQ(fresh.buyback.size(), 1u);
}

TEST(ShopRules, BuyResultsAndMessages)
{
    struct Case {
        uint8_t result;
        const char* text;
    };
    const Case cases[] = {
        {0, "Purchase complete."}, {1, "Not enough Zeny."}, {2, "You are overweight."}, {7, "Too many items."}};
    for (const Case& c : cases) {
        ShopSession s;
        ShopState shop = open_shop(1);
        shop.buy_ready = true;
        ListRequests req;
        begin_frame(s, shop, false, 0, req);
        buy_cart_add(s, 501, 2, 10);
        ASSERT_FALSE(purchase(s, 1000, 1000).empty());
        shop.buy_result = c.result;
        shop.buy_result_new = true;
        // The result is taken in at 5000 and its message shows for 3000 ms: still there at 7999,
        // gone at 8000. Taking it in also clears buy_result_new, so one result is handled once.
        begin_frame(s, shop, false, 5000, req);
        EXPECT_EQ(s.message, c.text);
        EXPECT_FALSE(shop.buy_result_new);
        // The cart is emptied after a refused purchase as well as after a successful one.
        EXPECT_TRUE(s.buy_cart.empty());
        EXPECT_TRUE(message_visible(s, 7999));
        EXPECT_FALSE(message_visible(s, 8000));
    }
}

TEST(ShopRules, BuyCartAndPurchaseLock)
{
    ShopSession s;
    EXPECT_FALSE(can_purchase(s, 1000)); // empty cart
    buy_cart_add(s, 501, 3, 100);
    buy_cart_add(s, 501, 5, 100); // replaces, not adds
    ASSERT_EQ(s.buy_cart.size(), 1u);
    EXPECT_EQ(s.buy_cart[0].amount, 5);
    buy_cart_add(s, 502, 70000, 0); // would be cut to 16 bits: clamped instead
    EXPECT_EQ(s.buy_cart[1].amount, 9999);
    buy_cart_add(s, 502, 0, 0);
    EXPECT_EQ(s.buy_cart[1].amount, 1);
    EXPECT_EQ(clamp_amount(12000, CART_MAX), 9999);
    EXPECT_EQ(clamp_amount(0, CART_MAX), 1);
    // 5 at 100 plus 1 at 0 makes 500.
    EXPECT_EQ(cart_total(s.buy_cart), 500u);
    EXPECT_TRUE(can_purchase(s, 500));
    EXPECT_FALSE(can_purchase(s, 499));
    // A negative balance must not be compared as unsigned, where it would look like a huge sum.
    EXPECT_FALSE(can_purchase(s, -5));

    // The amount comes first and the item id second; sell returns the inventory index first and
    // then the amount.
    EXPECT_EQ(purchase(s, 500, 100), (Pairs{{5, 501}, {1, 502}}));
    // Further presses are refused until the result, a session end or the time-out.
    EXPECT_TRUE(purchase(s, 500, 200).empty());
    EXPECT_FALSE(buy_cart_add(s, 503, 1, 1));
    ShopState shop = open_shop(1);
    shop.buy_ready = true;
    ListRequests req;
    // No frame has run yet in this session, so the NPC is set by hand; otherwise begin_frame would
    // take the shop for a new one and empty the cart.
    s.npc_id = 1;
    // The time-out runs from the purchase sent at 100; the refused presses at 200 and 300 don't
    // extend it.
    begin_frame(s, shop, false, 100 + RESULT_TIMEOUT_MS - 1, req);
    EXPECT_TRUE(purchase(s, 500, 300).empty());
    begin_frame(s, shop, false, 100 + RESULT_TIMEOUT_MS, req);
    // The cart outlives the time-out, so the same purchase can be sent again.
    EXPECT_FALSE(purchase(s, 500, 400).empty());
    end_session(s, shop);
    EXPECT_FALSE(shop.open);
    EXPECT_TRUE(s.buy_cart.empty());
    EXPECT_FALSE(s.buy_awaiting);
}

TEST(ShopRules, SellCartJunkAndRemaining)
{
    const std::set<uint16_t> locked{600, 700};
    // Only index 4 may be sold as junk; each other item breaks at least one rule.
    const std::vector<InventoryItem> inv{
        item(2, 1201, 4, 1, 1),                        // worn weapon
        item(3, 600, 0, 5),                            // locked healing item
        item(4, 909, 3, 20),                           // junk
        item(5, 910, 3, 2, 0, InventoryItem::NO_SELL), // unsellable junk
        item(6, 700, 3, 4),                            // locked junk
    };
    std::vector<ShopSellItem> list;
    // Index 9 is offered by the list but is not in the inventory, so it must be skipped. Prices
    // are ten times the index, which gives the 40 expected for index 4.
    for (int16_t i : {2, 3, 4, 5, 6, 9})
        list.push_back({i, 0, static_cast<uint32_t>(i * 10)});
    ShopSession s;
    // A line for a locked item that is already in the cart must be gone after sell_junk.
    s.sell_cart.push_back({3, 1, 1, 600});
    sell_junk(s, list, inv, &locked);
    EXPECT_EQ(s.sell_cart, (std::vector<ShopCartEntry>{{4, 20, 40, 909}}));

    EXPECT_FALSE(sell_cart_add(s, inv[1], 1, 30, &locked));
    EXPECT_FALSE(sell_cart_add(s, inv[3], 1, 50, &locked));
    EXPECT_TRUE(sell_cart_add(s, inv[1], 1, 30, nullptr)); // no settings: nothing locked

    ShopSession r;
    const InventoryItem stack = item(8, 1000, 3, 10);
    sell_cart_add(r, stack, 4, 5, nullptr);
    EXPECT_EQ(remaining_amount(r, stack), 6);
    // Unlike the buy cart, this adds to the line: 4 are in the cart, 6 remain, so 50 is cut to 6
    // and the line becomes 10.
    sell_cart_add(r, stack, 50, 5, nullptr); // at most the remaining amount
    EXPECT_EQ(r.sell_cart[0].amount, 10);
    EXPECT_EQ(remaining_amount(r, stack), 0);
    EXPECT_FALSE(sell_cart_add(r, stack, 1, 5, nullptr));
}

TEST(ShopRules, SaleLocksCartAndBuybackHoldsWhatWasSold)
{
    ShopSession s;
    ShopState shop = open_shop(1);
    shop.buy_ready = shop.sell_ready = true;
    ListRequests req;
    // Ties the session to this NPC before the carts are filled, since a later first meeting would
    // reset them.
    begin_frame(s, shop, true, 0, req);
    sell_cart_add(s, item(1, 501, 3, 3), 3, 10, nullptr);
    sell_cart_add(s, item(2, 502, 3, 1), 1, 10, nullptr);
    EXPECT_EQ(sell(s, 0), (Pairs{{1, 3}, {2, 1}}));
    EXPECT_TRUE(sell(s, 1).empty());                                   // sent once
    EXPECT_FALSE(sell_cart_add(s, item(3, 503, 3, 9), 9, 1, nullptr)); // cart locked
    s.sell_cart[0].amount = 1; // a change after Sell must not reach the buyback list
    shop.sell_result = 0;
    shop.sell_result_new = true;
    req.clear();
    begin_frame(s, shop, true, 10, req);
    EXPECT_EQ(s.message, "Items sold.");
    // Buyback entries hold the item id rather than the inventory index that was sent, with the
    // amounts as they were at the sale.
    EXPECT_EQ(s.buyback, (std::vector<BuybackEntry>{{501, 3}, {502, 1}}));
    EXPECT_EQ(req, (ListRequests{{1, 1}}));
    // The old sell list no longer fits the inventory after a sale, so it is marked as not ready
    // and requested again.
    EXPECT_FALSE(shop.sell_ready);
    EXPECT_TRUE(s.sell_cart.empty());

    // A failed sale adds nothing and asks for nothing.
    sell_cart_add(s, item(1, 501, 3, 3), 3, 10, nullptr);
    sell(s, 20);
    shop.sell_result = 1;
    shop.sell_result_new = true;
    shop.sell_ready = true;
    req.clear();
    begin_frame(s, shop, true, 30, req);
    EXPECT_EQ(s.message, "Sell failed.");
    EXPECT_EQ(s.buyback.size(), 2u);
    EXPECT_TRUE(req.empty());
}

TEST(ShopRules, BuybackPrices)
{
    ShopSession s;
    s.buyback = {{501, 3}, {999, 1}};
    // The offer has two prices, 600 and 500, and the lower one is charged: 3 x 500 = 1500, so 1499
    // is one short.
    const std::vector<ShopBuyItem> goods{{501, 600, 500, 0}};
    EXPECT_EQ(buyback_offer(goods, 999), nullptr);
    EXPECT_FALSE(can_buy_back(s, 1, goods, 1000000));
    EXPECT_FALSE(can_buy_back(s, 0, goods, 1499));
    EXPECT_TRUE(can_buy_back(s, 0, goods, 1500));
    EXPECT_EQ(buy_back(s, 0, goods, 1500, 0), (Pairs{{3, 501}}));
    EXPECT_EQ(s.buyback, (std::vector<BuybackEntry>{{999, 1}}));
    EXPECT_TRUE(purchase(s, 1500, 1).empty()); // awaiting the result
}
