// Items: the player's gear (the knife, worn or carried), equipping it, and the own look
// (body palette, headgear).

#include "connection.h"

#include "fixtures/map_packets.h"

using local_server::rd16;
using local_server::rd32;

// =============================================================================================
// Gear and equipment
// =============================================================================================

// The equipment list: the knife, worn or carried.
void LocalServer::send_gear_(Connection& c)
{
    fixtures::EquipEntry knife;
    knife.index = static_cast<uint16_t>(sample_world::KNIFE_INDEX);
    knife.item_id = sample_world::KNIFE_ID;
    knife.wearable = sample_world::KNIFE_POSITIONS;
    knife.worn = c.knife_worn;
    knife.cards[0] = sample_world::KNIFE_CARD; // one card, in the first slot
    knife.sprite = sample_world::KNIFE_ID;
    send_(c, fixtures::equip_list_0a0d({knife}).bytes()); // no options, identified
}

// 0x0998: inventory index at +2, positions +4. Wears the knife where asked when that is its
// place; anything else is refused.
void LocalServer::equip_(Connection& c, const uint8_t* p)
{
    const int16_t index = static_cast<int16_t>(rd16(p + 2));
    const uint32_t positions = rd32(p + 4);
    const bool ok = index == sample_world::KNIFE_INDEX && (positions & sample_world::KNIFE_POSITIONS) != 0;
    report_("0x0998 equip index=" + std::to_string(index) + " positions=" + std::to_string(positions) +
            (ok ? "" : " refused"));
    if (ok)
        c.knife_worn = sample_world::KNIFE_POSITIONS;
    send_(c, fixtures::equip_ack_0999(static_cast<uint16_t>(index), ok ? sample_world::KNIFE_POSITIONS : positions,
                                      ok ? sample_world::KNIFE_ID : 0, ok ? 0 : 1)
                 .bytes());
}

// =============================================================================================
// The own look
// =============================================================================================

void LocalServer::send_own_palette(const std::vector<uint8_t>& offsets48)
{
    for (auto& c : connections_)
        if (c->in_map && c->map_loaded)
            send_(*c, fixtures::palette_packet(0x0B61, c->account_id, offsets48).bytes());
    report_("body palette sent");
}

void LocalServer::send_own_look(uint8_t type, uint16_t value)
{
    for (auto& c : connections_)
        if (c->in_map && c->map_loaded)
            send_(*c, fixtures::look_change_01d7(c->account_id, type, value, 0).bytes());
    report_("look " + std::to_string(type) + "=" + std::to_string(value) + " sent");
}
