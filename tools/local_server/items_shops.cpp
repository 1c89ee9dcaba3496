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
    fixtures::ByteWriter w;
    w.u16(0x0A0D).u16(4 + 57);
    w.u16(static_cast<uint16_t>(sample_world::KNIFE_INDEX)).u16(sample_world::KNIFE_ID).u8(4);
    w.u32(sample_world::KNIFE_POSITIONS).u32(c.knife_worn).u8(0);
    w.u16(sample_world::KNIFE_CARD).zeros(6);                         // cards: one in the first slot
    w.zeros(4 + 2).u16(sample_world::KNIFE_ID).u8(0).zeros(25).u8(1); // sprite, no options, identified
    send_(c, w.bytes());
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
    fixtures::ByteWriter w;
    w.u16(0x0999).u16(static_cast<uint16_t>(index)).u32(ok ? sample_world::KNIFE_POSITIONS : positions);
    w.u16(ok ? sample_world::KNIFE_ID : 0).u8(ok ? 0 : 1);
    send_(c, w.bytes());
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
