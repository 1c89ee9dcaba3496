// Items: the player's gear (the knife, worn or carried), equipping it and what shows of what is
// worn, the own look (body palette, headgear), the merchant's deal, the storage, the cart and
// identification. The character keeps its zeny, items, gear and cart, its account the storage
// (connection.h's Kept and Account); every change is taken whole or refused whole.

#include "connection.h"

#include "fixtures/map_packets.h"

#include <algorithm>
#include <cstdlib>

using local_server::hex16;
using local_server::printable;
using local_server::rd16;
using local_server::rd32;

// =============================================================================================
// Gear and equipment
// =============================================================================================

namespace {

using Item = LocalServer::Item;

// The item at a place of a container; null when the place is empty.
Item* place_of(std::vector<Item>& items, uint16_t index);

// A look (0x01D7) that what a player wears sets: its type, the positions its first value shows
// and those of its second (the weapon's look carries the shield's; 0 none).
struct WornLook {
    uint8_t type;
    uint32_t first, second;
};
constexpr WornLook WORN_LOOKS[] = {
    {2, local_server::AT_WEAPON, local_server::AT_SHIELD},
    {3, local_server::AT_HEAD_BOTTOM, 0},
    {4, local_server::AT_HEAD_TOP, 0},
    {5, local_server::AT_HEAD_MID, 0},
    {12, local_server::AT_GARMENT, 0},
};

} // namespace

uint16_t LocalServer::Kept::view_at(uint32_t positions) const
{
    if ((knife_worn & positions) != 0)
        return sample_world::KNIFE_ID;
    for (const Item& item : inventory)
        if ((item.worn & positions) != 0) {
            if ((positions & (local_server::AT_WEAPON | local_server::AT_SHIELD)) != 0)
                return item.item_id; // the client finds a weapon's or a shield's sprite by its item id
            const sample_world::Item* known = sample_world::item(item.item_id);
            return known ? static_cast<uint16_t>(known->class_num) : 0;
        }
    return 0;
}

// Each look of what `of` wears that is not bare: at its map load to itself, and with its spawn
// to another who sees it come (a spawn carries no shield).
void LocalServer::show_worn_(Connection& to, const Connection& of)
{
    for (const WornLook& look : WORN_LOOKS) {
        const uint16_t first = of.self->view_at(look.first), second = of.self->view_at(look.second);
        if (first != 0 || second != 0)
            send_(to, fixtures::look_change_01d7(of.account_id, look.type, first, second).bytes());
    }
}

// A piece put on or taken off at `positions`: the looks there go to the wearer and to the others
// on its map (a fallen player is out of their sight; its spawn brings its looks when it is back).
void LocalServer::worn_changed_(Connection& c, uint32_t positions)
{
    for (const WornLook& look : WORN_LOOKS) {
        if (((look.first | look.second) & positions) == 0)
            continue;
        const fixtures::ByteWriter changed = fixtures::look_change_01d7(
            c.account_id, look.type, c.self->view_at(look.first), c.self->view_at(look.second));
        send_(c, changed.bytes());
        if (c.hp > 0)
            to_map_(c.map, changed.bytes(), &c);
    }
}

// What the character carries: its inventory's lists, the knife (worn or carried) among the
// gear, and the cart when one is fitted; and the looks of what it wears.
void LocalServer::send_gear_(Connection& c)
{
    fixtures::EquipEntry knife;
    knife.index = static_cast<uint16_t>(sample_world::KNIFE_INDEX);
    knife.item_id = sample_world::KNIFE_ID;
    knife.wearable = sample_world::KNIFE_POSITIONS;
    knife.worn = c.self->knife_worn;
    knife.cards[0] = sample_world::KNIFE_CARD; // one card, in the first slot
    knife.sprite = sample_world::KNIFE_ID;
    send_container_(c, 0x0991, 0x0A0D, c.self->inventory, {knife}); // the knife: no options, identified
    send_weight_(c, true);
    send_(c, fixtures::attack_range_013a(sample_world::KNIFE_RANGE).bytes()); // a knife's reach and a fist's alike
    if (c.self->has_cart)
        send_cart_(c, true);
    show_worn_(c, c);
}

// 0x00AB: inventory index at +2. Takes the knife, or an item of the inventory, off where it is
// worn (and what showed of it goes); anything else is refused.
void LocalServer::unequip_(Connection& c, const uint8_t* p, size_t)
{
    const int16_t index = static_cast<int16_t>(rd16(p + 2));
    uint32_t* worn = index == sample_world::KNIFE_INDEX ? &c.self->knife_worn : nullptr;
    if (Item* item = worn ? nullptr : place_of(c.self->inventory, static_cast<uint16_t>(index)))
        worn = &item->worn;
    const bool ok = worn && *worn != 0;
    const uint32_t positions = ok ? *worn : 0;
    request_line_(c,
                  "0x00AB unequip index=" + std::to_string(index) +
                      (ok ? " positions=" + std::to_string(positions) : std::string(" refused: nothing worn there")),
                  !ok);
    if (ok)
        *worn = 0;
    send_(c, fixtures::unequip_ack_099a(static_cast<uint16_t>(index), positions, ok ? 0 : 1).bytes());
    if (ok)
        worn_changed_(c, positions);
}

// 0x0998: inventory index at +2, positions +4. Wears the knife, or a wearable identified item
// of the inventory, at its place when that is among the positions asked (an item worn there
// before is taken off, 0x099A), and shows it; anything else, and anything a fallen player asks,
// is refused (0x0999 with result 1).
void LocalServer::equip_(Connection& c, const uint8_t* p, size_t)
{
    const int16_t index = static_cast<int16_t>(rd16(p + 2));
    const uint32_t positions = rd32(p + 4);
    const std::string head = "0x0998 equip index=" + std::to_string(index) + " positions=" + std::to_string(positions);
    if (c.hp <= 0) {
        refused_(c, head + " refused: the dead wear nothing new");
        send_(c, fixtures::equip_ack_0999(static_cast<uint16_t>(index), positions, 0, 1).bytes());
        return;
    }
    if (index == sample_world::KNIFE_INDEX) {
        const bool ok = (positions & sample_world::KNIFE_POSITIONS) != 0;
        request_line_(c, head + (ok ? "" : " refused"), !ok);
        if (ok)
            c.self->knife_worn = sample_world::KNIFE_POSITIONS;
        send_(c, fixtures::equip_ack_0999(static_cast<uint16_t>(index), ok ? sample_world::KNIFE_POSITIONS : positions,
                                          ok ? sample_world::KNIFE_ID : 0, ok ? 0 : 1)
                     .bytes());
        if (ok)
            worn_changed_(c, sample_world::KNIFE_POSITIONS);
        return;
    }
    Item* item = place_of(c.self->inventory, static_cast<uint16_t>(index));
    const char* why = !item || item->wearable == 0        ? "nothing to wear there"
                      : !item->identified                 ? "not identified"
                      : (positions & item->wearable) == 0 ? "not worn there"
                                                          : nullptr;
    if (why) {
        refused_(c, head + " refused: " + why);
        send_(c, fixtures::equip_ack_0999(static_cast<uint16_t>(index), positions, 0, 1).bytes());
        return;
    }
    uint32_t changed = item->wearable;
    for (Item& other : c.self->inventory)
        if (&other != item && (other.worn & item->wearable) != 0) { // what was worn there comes off
            send_(c, fixtures::unequip_ack_099a(other.index, other.worn, 0).bytes());
            changed |= other.worn;
            other.worn = 0;
        }
    item->worn = item->wearable;
    report_(head);
    send_(c, fixtures::equip_ack_0999(static_cast<uint16_t>(index), item->worn, 0, 0).bytes());
    worn_changed_(c, changed);
}

// =============================================================================================
// The own look
// =============================================================================================

void LocalServer::send_own_palette(const std::vector<uint8_t>& offsets48)
{
    for (auto& c : connections_)
        if (c->on_map())
            send_(*c, fixtures::palette_packet(0x0B61, c->account_id, offsets48).bytes());
    report_("body palette sent");
}

void LocalServer::send_own_look(uint8_t type, uint16_t value)
{
    for (auto& c : connections_)
        if (c->on_map())
            send_(*c, fixtures::look_change_01d7(c->account_id, type, value, 0).bytes());
    report_("look " + std::to_string(type) + "=" + std::to_string(value) + " sent");
}

// =============================================================================================
// The containers
// =============================================================================================

namespace {

using Item = LocalServer::Item;

Item* place_of(std::vector<Item>& items, uint16_t index)
{
    for (Item& item : items)
        if (item.index == index)
            return &item;
    return nullptr;
}

// The lowest place from `first` on that no item holds.
uint16_t free_place(const std::vector<Item>& items, uint16_t first)
{
    for (uint16_t index = first;; ++index) {
        bool taken = false;
        for (const Item& item : items)
            taken = taken || item.index == index;
        if (!taken)
            return index;
    }
}

// Puts `amount` of the item into a container of `places` places numbered from `first`: onto its
// stack when the ware stacks and one is there, else into a free place (a ware that does not
// stack goes one at a time). The place it went to; 0 when there is no room for it.
uint16_t put_into(std::vector<Item>& items, size_t places, uint16_t first, const Item& kind, int32_t amount)
{
    const sample_world::Ware* ware = sample_world::ware(kind.item_id);
    const bool stacks = ware && ware->stacks;
    if (amount < 1 || amount > local_server::MAX_STACK || (!stacks && amount != 1))
        return 0;
    if (stacks)
        for (Item& item : items)
            if (item.item_id == kind.item_id && item.identified == kind.identified) {
                if (item.amount + amount > local_server::MAX_STACK)
                    return 0;
                item.amount += amount;
                return item.index;
            }
    if (items.size() >= places)
        return 0;
    Item added = kind;
    added.amount = amount;
    added.index = free_place(items, first);
    items.push_back(added);
    return added.index;
}

// Takes `amount` from the item at `index`, the place emptied when nothing is left; false (and
// nothing taken) when the place is empty or holds less, with why. `taken` gets the item as it
// was.
bool take_from(std::vector<Item>& items, uint16_t index, int32_t amount, Item& taken, std::string& why)
{
    Item* item = place_of(items, index);
    if (!item) {
        why = "nothing at place " + std::to_string(index);
        return false;
    }
    if (item->worn != 0) {
        why = "worn";
        return false;
    }
    if (amount < 1 || amount > item->amount) {
        why = "count " + std::to_string(amount) + " out of 1.." + std::to_string(item->amount);
        return false;
    }
    taken = *item;
    item->amount -= amount;
    if (item->amount == 0)
        items.erase(items.begin() + (item - items.data()));
    return true;
}

// A container of the player's: its items, its number of places and the first place's number.
struct Container {
    std::vector<Item>& items;
    size_t places;
    uint16_t first;
    const char* name;
};

// Moves `amount` from place `index` of one container into the other, both changed only when the
// whole of it fits. The item as it was and the place it went to; why not, empty when moved.
std::string move_between(Container from, Container to, uint16_t index, int32_t amount, Item& item, uint16_t& place)
{
    std::vector<Item> left = from.items, into = to.items;
    std::string why;
    if (!take_from(left, index, amount, item, why))
        return why;
    place = put_into(into, to.places, to.first, item, amount);
    if (place == 0)
        return std::string("no room in the ") + to.name;
    from.items = std::move(left);
    to.items = std::move(into);
    return "";
}

int32_t amount_at(const std::vector<Item>& items, uint16_t index)
{
    for (const Item& item : items)
        if (item.index == index)
            return item.amount;
    return 0;
}

fixtures::ItemAdded added_packet(const Item& item, uint16_t place, int32_t amount)
{
    fixtures::ItemAdded a;
    a.index = place;
    a.amount = static_cast<uint16_t>(amount);
    a.item_id = item.item_id;
    a.identified = item.identified ? 1 : 0;
    a.location = item.wearable;
    a.type = item.type;
    return a;
}

// What one of the item weighs, in tenths.
int64_t unit_weight(uint16_t item_id)
{
    const sample_world::Item* item = sample_world::item(item_id);
    return item ? item->weight : 0;
}

// What a character carries weighs, in tenths: its inventory and the knife.
int64_t carried_weight(const std::vector<Item>& inventory)
{
    int64_t weight = unit_weight(sample_world::KNIFE_ID);
    for (const Item& item : inventory)
        weight += unit_weight(item.item_id) * item.amount;
    return weight;
}

// What a character of this STR may carry, in tenths.
int64_t weight_limit(uint8_t str)
{
    return 10 * (LocalServer::WEIGHT_LIMIT + LocalServer::WEIGHT_PER_STR * int64_t{str});
}

std::string item_text(uint16_t index, int32_t amount, uint16_t item_id)
{
    return "index=" + std::to_string(index) + " count=" + std::to_string(amount) + " item=" + std::to_string(item_id);
}

// Why a purchase or sale of `n` bytes (a list of 4-byte lines after the 4-byte head) cannot
// be taken before its lines are read; empty when it can.
std::string deal_fault(bool in_deal, size_t n)
{
    const size_t lines = (n - 4) / 4;
    if (!in_deal)
        return "no deal open";
    if (lines == 0 || (n - 4) % 4 != 0)
        return "not a list of items";
    if (lines > local_server::MAX_TRADE_LINES)
        return "more than " + std::to_string(local_server::MAX_TRADE_LINES) + " lines";
    return "";
}

} // namespace

// A container's lists: the normal items, then the wearable ones after `gear` (the normal list
// clears what the client holds of the container first, so the two rebuild it).
void LocalServer::send_container_(Connection& c, uint16_t normal_id, uint16_t equip_id, const std::vector<Item>& items,
                                  std::vector<fixtures::EquipEntry> gear)
{
    std::vector<fixtures::NormalEntry> normal;
    for (const Item& item : items) {
        const uint8_t flags = item.identified ? 1 : 0;
        if (item.wearable == 0) {
            fixtures::NormalEntry e;
            e.index = item.index;
            e.item_id = item.item_id;
            e.type = item.type;
            e.amount = static_cast<uint16_t>(item.amount);
            e.flags = flags;
            normal.push_back(e);
        } else {
            fixtures::EquipEntry e;
            e.index = item.index;
            e.item_id = item.item_id;
            e.type = item.type;
            e.wearable = item.wearable;
            e.worn = item.worn;
            e.flags = flags;
            gear.push_back(e);
        }
    }
    send_(c, fixtures::normal_list(normal_id, normal).bytes());
    send_(c, fixtures::equip_list(equip_id, gear).bytes());
}

void LocalServer::send_zeny_(Connection& c)
{
    send_(c, fixtures::par_change_00b1(fixtures::par::ZENY, c.self->zeny).bytes());
}

// The limit first, so the client weighs the new weight against it.
void LocalServer::send_weight_(Connection& c, bool limit)
{
    using fixtures::par::MAX_WEIGHT, fixtures::par::WEIGHT;
    if (limit)
        send_(c, fixtures::par_change_00b0(MAX_WEIGHT, static_cast<int32_t>(weight_limit(c.self->progress.stats[0])))
                     .bytes());
    send_(c, fixtures::par_change_00b0(WEIGHT, static_cast<int32_t>(carried_weight(c.self->inventory))).bytes());
}

// =============================================================================================
// The merchant's deal
// =============================================================================================

void LocalServer::open_deal_(Connection& c)
{
    c.in_deal = true;
    report_("deal opened npc=" + std::to_string(MERCHANT_ID));
    send_(c, fixtures::shop_deal_00c4(MERCHANT_ID).bytes());
}

// 0x00C5: the NPC at +2, the side at +6 (0 what he sells, 1 what he buys of the player's).
void LocalServer::deal_list_(Connection& c, const uint8_t* p, size_t)
{
    const uint32_t npc = rd32(p + 2);
    const uint8_t side = p[6];
    std::string line = "0x00C5 deal list npc=" + std::to_string(npc) + " side=" + std::to_string(side);
    if (npc != MERCHANT_ID || !c.in_deal || side > 1) {
        refused_(c, line + " refused: " +
                        (npc != MERCHANT_ID ? "no merchant"
                         : !c.in_deal       ? "no deal open"
                                            : "no such side"));
        tell_(c, "There is no such deal.");
        return;
    }
    if (side == 0) {
        std::vector<fixtures::ShopGood> goods;
        for (size_t i = 0; i < sample_world::MERCHANT_GOODS; ++i) {
            const sample_world::Ware& w = sample_world::WARES[i];
            goods.push_back({w.price, w.price, w.type, w.item_id});
        }
        report_(line + " items=" + std::to_string(goods.size()));
        send_(c, fixtures::buy_list_00c6(goods).bytes());
        return;
    }
    std::vector<fixtures::ShopOffer> offers;
    for (const Item& item : c.self->inventory)
        if (const sample_world::Ware* w = item.worn == 0 ? sample_world::ware(item.item_id) : nullptr)
            offers.push_back({item.index, sample_world::buy_back_price(*w), sample_world::buy_back_price(*w)});
    report_(line + " items=" + std::to_string(offers.size()));
    send_(c, fixtures::sell_list_00c7(offers).bytes());
}

// 0x00C8: {amount, item id} pairs from +4. Taken whole or refused whole: each item one the
// merchant sells, each count within a stack, room in the inventory and zeny for all of it.
void LocalServer::buy_(Connection& c, const uint8_t* p, size_t n)
{
    constexpr uint8_t NO_ZENY = 1, REFUSED = 3; // the client's "Not enough Zeny." and its other refusal
    const size_t lines = (n - 4) / 4;
    std::string line = "0x00C8 buy";
    for (size_t i = 0; i < lines && i < 8; ++i)
        line += " item=" + std::to_string(rd16(p + 6 + 4 * i)) + " count=" + std::to_string(rd16(p + 4 + 4 * i));
    if (lines > 8)
        line += " (" + std::to_string(lines) + " lines)";
    uint8_t result = REFUSED;
    std::vector<Item> after = c.self->inventory;
    std::vector<std::pair<uint16_t, int32_t>> added; // place, amount
    int64_t total = 0;
    std::string why = deal_fault(c.in_deal, n);
    for (size_t i = 0; why.empty() && i < lines; ++i) {
        const int32_t amount = rd16(p + 4 + 4 * i);
        const uint16_t item_id = rd16(p + 6 + 4 * i);
        const sample_world::Ware* ware = nullptr;
        for (size_t g = 0; g < sample_world::MERCHANT_GOODS; ++g)
            if (sample_world::WARES[g].item_id == item_id)
                ware = &sample_world::WARES[g];
        if (!ware) {
            why = "item " + std::to_string(item_id) + " is not sold here";
        } else if (amount < 1 || amount > local_server::MAX_STACK) {
            why = "count " + std::to_string(amount) + " out of 1.." + std::to_string(local_server::MAX_STACK);
        } else {
            Item kind;
            kind.item_id = item_id;
            kind.type = ware->type;
            kind.wearable = ware->positions;
            const uint16_t place =
                put_into(after, local_server::INVENTORY_SIZE, local_server::FIRST_ITEM_INDEX, kind, amount);
            if (place == 0)
                why = "no room in the inventory";
            added.emplace_back(place, amount);
            total += static_cast<int64_t>(ware->price) * amount;
        }
    }
    if (why.empty() && total > c.self->zeny) {
        why = "not enough zeny";
        result = NO_ZENY;
    }
    if (!why.empty()) {
        refused_(c, line + " refused: " + why);
        send_(c, fixtures::shop_result(0x00CA, result).bytes());
        return;
    }
    c.self->inventory = std::move(after);
    c.self->zeny -= static_cast<int32_t>(total);
    report_(line + " total=" + std::to_string(total) + " zeny=" + std::to_string(c.self->zeny));
    for (const auto& [place, amount] : added)
        send_(c, fixtures::item_added_0a0c(added_packet(*place_of(c.self->inventory, place), place, amount)).bytes());
    send_weight_(c);
    send_zeny_(c);
    send_(c, fixtures::shop_result(0x00CA, 0).bytes());
}

// 0x00C9: {inventory index, amount} pairs from +4. Taken whole or refused whole: each place
// holds at least its count (counts of one place add up), the zeny stays within its bound.
void LocalServer::sell_(Connection& c, const uint8_t* p, size_t n)
{
    const size_t lines = (n - 4) / 4;
    std::string line = "0x00C9 sell";
    for (size_t i = 0; i < lines && i < 8; ++i)
        line += " index=" + std::to_string(rd16(p + 4 + 4 * i)) + " count=" + std::to_string(rd16(p + 6 + 4 * i));
    if (lines > 8)
        line += " (" + std::to_string(lines) + " lines)";
    std::vector<Item> after = c.self->inventory;
    int64_t total = 0;
    std::string why = deal_fault(c.in_deal, n);
    for (size_t i = 0; why.empty() && i < lines; ++i) {
        Item sold;
        const int32_t amount = rd16(p + 6 + 4 * i);
        if (take_from(after, rd16(p + 4 + 4 * i), amount, sold, why))
            if (const sample_world::Ware* ware = sample_world::ware(sold.item_id))
                total += static_cast<int64_t>(sample_world::buy_back_price(*ware)) * amount;
    }
    if (why.empty() && c.self->zeny + total > local_server::MAX_ZENY)
        why = "the purse would hold more than " + std::to_string(local_server::MAX_ZENY) + " zeny";
    if (!why.empty()) {
        refused_(c, line + " refused: " + why);
        send_(c, fixtures::shop_result(0x00CB, 1).bytes());
        return;
    }
    c.self->inventory = std::move(after);
    c.self->zeny += static_cast<int32_t>(total);
    report_(line + " total=" + std::to_string(total) + " zeny=" + std::to_string(c.self->zeny));
    for (size_t i = 0; i < lines; ++i)
        send_(c, fixtures::item_removed_00af(rd16(p + 4 + 4 * i), rd16(p + 6 + 4 * i)).bytes());
    send_weight_(c);
    send_zeny_(c);
    send_(c, fixtures::shop_result(0x00CB, 0).bytes());
}

// =============================================================================================
// Storage and cart
// =============================================================================================

// Into the inventory (0x0A0C and the weight follow): the place it went to; 0 when there is no
// room, and nothing sent.
uint16_t LocalServer::give_(Connection& c, const Item& item, int32_t amount)
{
    const uint16_t place =
        put_into(c.self->inventory, local_server::INVENTORY_SIZE, local_server::FIRST_ITEM_INDEX, item, amount);
    if (place != 0) {
        send_(c, fixtures::item_added_0a0c(added_packet(item, place, amount)).bytes());
        send_weight_(c);
    }
    return place;
}

// 0x088B, 0x0364, 0x0126 and 0x0127: the place in the container it leaves at +2, the amount at
// +4. The item moves between the inventory and the storage (open) or the cart (fitted) when it
// fits whole; the container it leaves tells the client what is left there, the other what came.
void LocalServer::transfer_(Connection& c, const uint8_t* p, size_t)
{
    const uint16_t id = rd16(p);
    const uint16_t index = rd16(p + 2);
    const int32_t amount = static_cast<int32_t>(rd32(p + 4));
    const bool storage = id == 0x088B || id == 0x0364;
    const bool to_inventory = id == 0x0364 || id == 0x0127;
    const char* head = id == 0x088B   ? " storage put "
                       : id == 0x0364 ? " storage take "
                       : id == 0x0126 ? " cart put "
                                      : " cart take ";
    Container inventory{c.self->inventory, local_server::INVENTORY_SIZE, local_server::FIRST_ITEM_INDEX, "inventory"};
    Container other = storage ? Container{c.account->storage, local_server::STORAGE_SIZE, 1, "storage"}
                              : Container{c.self->cart, local_server::CART_SIZE, 1, "cart"};
    Item item;
    uint16_t place = 0;
    const std::string why = storage && !c.storage_open      ? "the storage is closed"
                            : !storage && !c.self->has_cart ? "no cart"
                            : to_inventory                  ? move_between(other, inventory, index, amount, item, place)
                                           : move_between(inventory, other, index, amount, item, place);
    request_line_(c,
                  hex16(id) + head + item_text(index, amount, item.item_id) + (why.empty() ? "" : " refused: " + why),
                  !why.empty());
    if (!why.empty()) {
        tell_(c, "Not moved: " + why + ".");
        return;
    }
    if (to_inventory) {
        const int32_t left = amount_at(other.items, index);
        send_(c,
              (storage ? fixtures::storage_change_00f6(index, left) : fixtures::cart_change_0125(index, left)).bytes());
        send_(c, fixtures::item_added_0a0c(added_packet(item, place, amount)).bytes());
    } else {
        send_(c, fixtures::item_removed_00af(index, static_cast<uint16_t>(amount)).bytes());
        if (storage)
            send_(c, fixtures::storage_added_0a0a(place, static_cast<uint32_t>(amount), item.item_id, item.type,
                                                  item.identified ? 1 : 0)
                         .bytes());
    }
    if (!storage)
        send_cart_(c, !to_inventory); // the client has no packet for one item added to the cart
    send_weight_(c);
}

void LocalServer::storage_close_(Connection& c, const uint8_t*, size_t)
{
    report_("0x0193 storage close" + std::string(c.storage_open ? "" : " (it was closed)"));
    c.storage_open = false;
    send_(c, fixtures::storage_closed_00f8().bytes());
}

// The cart's totals, and its lists when asked.
void LocalServer::send_cart_(Connection& c, bool lists)
{
    int64_t weight = 0;
    for (const Item& item : c.self->cart)
        weight += 10 * static_cast<int64_t>(item.amount); // a tenth of the weight unit per item
    send_(c, fixtures::cart_totals_0121(static_cast<uint16_t>(c.self->cart.size()), local_server::CART_SIZE,
                                        static_cast<uint32_t>(weight), 80000)
                 .bytes());
    if (lists)
        send_container_(c, 0x0993, 0x0A0F, c.self->cart);
}

// =============================================================================================
// Identification
// =============================================================================================

// 0x0178: the inventory place at +2; one of those offered that is still unidentified.
void LocalServer::identify_(Connection& c, const uint8_t* p, size_t)
{
    const uint16_t index = rd16(p + 2);
    Item* item = place_of(c.self->inventory, index);
    const bool offered = std::find(c.identify_offer.begin(), c.identify_offer.end(), index) != c.identify_offer.end();
    const char* why = !offered ? "not offered" : !item || item->identified ? "nothing to identify there" : nullptr;
    request_line_(c,
                  "0x0178 identify index=" + std::to_string(index) +
                      (why ? std::string(" refused: ") + why : " item=" + std::to_string(item->item_id)),
                  why != nullptr);
    c.identify_offer.clear(); // the client forgets its list once it has chosen
    if (!why)
        item->identified = true;
    send_(c, fixtures::identify_result_0179(index, why ? 1 : 0).bytes());
}

// =============================================================================================
// Using and dropping items, ground items
// =============================================================================================

namespace {

fixtures::GroundItemFields ground_fields(const LocalServer::GroundItem& g)
{
    fixtures::GroundItemFields f;
    f.id = g.id;
    f.item_id = g.item.item_id;
    f.type = g.item.type;
    f.identified = g.item.identified ? 1 : 0;
    f.x = g.x;
    f.y = g.y;
    f.amount = static_cast<uint16_t>(g.item.amount);
    return f;
}

std::string cell_text(const std::string& map, uint16_t x, uint16_t y)
{
    return map + " " + std::to_string(x) + "," + std::to_string(y);
}

} // namespace

// 0x0439: inventory index at +2 (the target at +4 is the user itself). A tonic is drunk: HP
// rises, the stack is one less; anything else is refused, as is a dead player's use.
void LocalServer::use_item_(Connection& c, const uint8_t* p, size_t)
{
    const uint16_t index = rd16(p + 2);
    Item* item = place_of(c.self->inventory, index);
    const uint16_t item_id = item ? item->item_id : 0;
    const std::string head = "0x0439 use index=" + std::to_string(index) + " item=" + std::to_string(item_id);
    const char* why = !item                                     ? "nothing there"
                      : item->item_id != sample_world::TONIC_ID ? "not usable"
                      : c.hp <= 0                               ? "the dead use nothing"
                                                                : nullptr;
    if (why) {
        refused_(c, head + " refused: " + why);
        send_(c, fixtures::use_item_ack_01c8(index, item_id, c.account_id,
                                             static_cast<uint16_t>(item ? item->amount : 0), 0)
                     .bytes());
        return;
    }
    Item used;
    std::string unused;
    take_from(c.self->inventory, index, 1, used, unused);
    const int32_t left = amount_at(c.self->inventory, index);
    c.hp = std::min(c.max_hp, c.hp + sample_world::TONIC_HEAL);
    report_(head + " left=" + std::to_string(left) + " hp=" + std::to_string(c.hp));
    send_(c, fixtures::use_item_ack_01c8(index, item_id, c.account_id, static_cast<uint16_t>(left), 1).bytes());
    send_hp_(c);
    send_weight_(c);
}

// 0x0437: inventory index at +2, amount at +4. The items leave the inventory and lie on the
// player's cell; the knife (kept apart) and a dead player's drop are refused (0x00AF of none).
void LocalServer::drop_item_(Connection& c, const uint8_t* p, size_t)
{
    const uint16_t index = rd16(p + 2);
    const int32_t amount = static_cast<int16_t>(rd16(p + 4));
    Item dropped;
    std::string why = index == static_cast<uint16_t>(sample_world::KNIFE_INDEX) ? "the knife stays with its owner"
                      : c.hp <= 0                                               ? "the dead drop nothing"
                                                                                : "";
    if (why.empty())
        take_from(c.self->inventory, index, amount, dropped, why);
    request_line_(c,
                  "0x0437 drop " + item_text(index, amount, dropped.item_id) + (why.empty() ? "" : " refused: " + why),
                  !why.empty());
    if (!why.empty()) {
        send_(c, fixtures::item_removed_00af(index, 0).bytes());
        return;
    }
    send_(c, fixtures::item_removed_07fa(0, index, static_cast<uint16_t>(amount)).bytes());
    send_weight_(c);
    put_on_ground_(c.map, c.x, c.y, dropped, amount);
}

// An item falls on a cell in sight of everyone on the map; the oldest ground item is cleared
// first when the maps hold their most.
void LocalServer::put_on_ground_(const std::string& map, uint16_t x, uint16_t y, const Item& item, int32_t amount)
{
    if (ground_.size() >= local_server::MAX_GROUND_ITEMS) {
        to_map_(ground_.front().map, fixtures::ground_item_gone_00a1(ground_.front().id).bytes());
        report_("ground item " + std::to_string(ground_.front().id) + " cleared");
        ground_.erase(ground_.begin());
    }
    GroundItem g;
    g.id = local_server::FIRST_GROUND_ITEM + next_ground_++;
    g.map = map;
    g.x = x;
    g.y = y;
    g.item = item;
    g.item.amount = amount;
    ground_.push_back(g);
    report_("ground item " + std::to_string(g.id) + " item=" + std::to_string(item.item_id) +
            " count=" + std::to_string(amount) + " at=" + cell_text(map, x, y));
    to_map_(map, fixtures::ground_item_fall_084b(ground_fields(g)).bytes());
}

void LocalServer::ground_items_to_(Connection& c)
{
    for (const GroundItem& g : ground_)
        if (g.map == c.map)
            send_(c, fixtures::ground_item_009d(ground_fields(g)).bytes());
}

// 0x0964: the ground item's game id at +2. Picked up from within PICKUP_REACH cells of the
// player's own, when it fits the inventory and its weight within the limit (0x0A0C with why
// not, else); it leaves the ground for everyone on the map.
void LocalServer::pick_up_(Connection& c, const uint8_t* p, size_t)
{
    constexpr uint8_t OVERWEIGHT = 2, FULL = 4; // the client's refusals of an item added
    const uint32_t id = rd32(p + 2);
    const auto g =
        std::find_if(ground_.begin(), ground_.end(), [&](const GroundItem& x) { return x.id == id && x.map == c.map; });
    const std::string head = "0x0964 pick up id=" + std::to_string(id);
    const char* why = g == ground_.end() ? "nothing of that id on the map"
                      : c.hp <= 0        ? "the dead pick up nothing"
                      : std::max(std::abs(g->x - c.x), std::abs(g->y - c.y)) > PICKUP_REACH ? "out of reach"
                                                                                            : nullptr;
    if (why) {
        refused_(c, head + " refused: " + why);
        return;
    }
    const bool heavy = carried_weight(c.self->inventory) + unit_weight(g->item.item_id) * g->item.amount >
                       weight_limit(c.self->progress.stats[0]);
    const uint16_t place = heavy ? 0 : give_(c, g->item, g->item.amount);
    if (place == 0) {
        refused_(c, head + " refused: " + (heavy ? "too heavy" : "no room in the inventory"));
        fixtures::ItemAdded refused = added_packet(g->item, 0, g->item.amount);
        refused.result = heavy ? OVERWEIGHT : FULL;
        send_(c, fixtures::item_added_0a0c(refused).bytes());
        return;
    }
    const GroundItem taken = *g;
    ground_.erase(g);
    report_(head + " " + item_text(place, taken.item.amount, taken.item.item_id) + " by " +
            printable(c.character.name));
    to_map_(taken.map, fixtures::ground_item_gone_00a1(taken.id).bytes());
}

// =============================================================================================
// The commands of this topic
// =============================================================================================

void LocalServer::cmd_shop_(Connection& c, const std::vector<std::string>&) { open_deal_(c); }

void LocalServer::cmd_storage_(Connection& c, const std::vector<std::string>&)
{
    c.storage_open = true;
    report_("storage opened items=" + std::to_string(c.account->storage.size()));
    send_(c, fixtures::storage_opened_00f2(static_cast<uint16_t>(c.account->storage.size()), local_server::STORAGE_SIZE)
                 .bytes());
    send_container_(c, 0x0995, 0x0A10, c.account->storage);
}

void LocalServer::cmd_cart_(Connection& c, const std::vector<std::string>&)
{
    c.self->has_cart = true;
    report_("cart fitted items=" + std::to_string(c.self->cart.size()));
    send_cart_(c, true);
    tell_(c, "A cart is fitted to you.");
}

void LocalServer::cmd_identify_(Connection& c, const std::vector<std::string>&)
{
    // The garment is one of the wares (a constant expression: a build without it fails here).
    constexpr const sample_world::Ware* ware = sample_world::ware(sample_world::GARMENT_ID);
    static_assert(ware->item_id == sample_world::GARMENT_ID);
    Item garment;
    garment.item_id = ware->item_id;
    garment.type = ware->type;
    garment.identified = false;
    garment.wearable = ware->positions;
    if (!give_(c, garment, 1)) {
        tell_(c, "Your inventory is full.");
        return;
    }
    c.identify_offer.clear();
    for (const Item& item : c.self->inventory)
        if (!item.identified)
            c.identify_offer.push_back(item.index);
    report_("identify offered items=" + std::to_string(c.identify_offer.size()));
    send_(c, fixtures::identify_list_0177(c.identify_offer).bytes());
}
