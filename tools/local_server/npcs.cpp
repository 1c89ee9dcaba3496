// The ferryman, an NPC beside the spawn point, and his conversation: a greeting with "next",
// a menu of three destinations, a farewell with "close"; every answer is reported. The
// merchant stands near him; a click on him opens his deal (items_shops.cpp).

#include "connection.h"

#include "fixtures/map_packets.h"

using local_server::field;
using local_server::printable;
using local_server::rd16;
using local_server::rd32;

void LocalServer::spawn_npc_(Connection& c)
{
    fixtures::SpawnFields f;
    f.id = 0x09FF;
    f.type = 6; // NPC
    f.game_id = NPC_ID;
    f.job = static_cast<uint16_t>(sample_world::NPC_CLASS);
    f.x = NPC_X;
    f.y = NPC_Y;
    f.dir = 4;
    f.name = "Ferryman#harbor";
    send_(c, fixtures::spawn_packet(f).bytes());
    f.game_id = MERCHANT_ID;
    f.job = static_cast<uint16_t>(sample_world::MERCHANT_CLASS);
    f.x = sample_world::MERCHANT_X;
    f.y = sample_world::MERCHANT_Y;
    f.dir = 2;
    f.name = MERCHANT_NAME;
    send_(c, fixtures::spawn_packet(f).bytes());
}

void LocalServer::start_npc_talk()
{
    for (auto& c : connections_)
        if (c->in_map && c->map_loaded)
            npc_talk_(*c, 0x0090, nullptr);
}

// 0x0090: the NPC's game id at +2; a click on the ferryman starts his conversation.
void LocalServer::npc_click_(Connection& c, const uint8_t* p)
{
    report_("0x0090 npc click npc=" + std::to_string(rd32(p + 2)));
    if (rd32(p + 2) == NPC_ID)
        npc_talk_(c, 0x0090, p);
    else if (rd32(p + 2) == MERCHANT_ID && c.map_loaded)
        open_deal_(c);
}

// One conversation per client: greeting and "next", then the menu, then the farewell and
// "close". Every answer is reported with what it carries: the NPC at +2 (+4 in the text
// answer, whose length at +2 is at least 8, checked by the framing), the menu option at +6,
// the number at +6, the text from +8.
void LocalServer::npc_talk_(Connection& c, uint16_t answer, const uint8_t* p)
{
    static const char* const DESTINATIONS[] = {"Harbor", "Island", "Stay here"};
    const uint32_t npc = p && answer != 0x0090 ? rd32(p + (answer == 0x01D5 ? 4 : 2)) : NPC_ID;
    switch (answer) {
    case 0x0090:
        send_(c, fixtures::npc_cutin_01b3(sample_world::NPC_CUTIN, 2).bytes());
        send_(c, fixtures::npc_text_00b4(NPC_ID, "[Ferryman]\nWelcome, traveller. The tide is kind today.").bytes());
        send_(c, fixtures::npc_signal(0x00B5, NPC_ID).bytes());
        break;
    case 0x00B9:
        report_("0x00B9 npc next npc=" + std::to_string(npc));
        send_(c, fixtures::npc_text_00b4(NPC_ID, "Where shall I take you?").bytes());
        send_(c, fixtures::npc_menu_00b7(NPC_ID, "Harbor:Island:Stay here").bytes());
        break;
    case 0x00B8: {
        const uint8_t option = p[6];
        report_("0x00B8 npc menu npc=" + std::to_string(npc) + " option=" + std::to_string(option));
        if (option == 255) { // cancelled: the conversation is over
            send_(c, fixtures::npc_cutin_01b3("", 255).bytes());
            break;
        }
        const std::string where = option >= 1 && option <= 3 ? DESTINATIONS[option - 1] : "nowhere";
        send_(c, fixtures::npc_text_00b4(NPC_ID, "A fine choice: " + where + ".").bytes());
        send_(c, fixtures::npc_signal(0x00B6, NPC_ID).bytes());
        break;
    }
    case 0x0146:
        report_("0x0146 npc close npc=" + std::to_string(npc));
        send_(c, fixtures::npc_cutin_01b3("", 255).bytes());
        break;
    case 0x0143:
        report_("0x0143 npc number npc=" + std::to_string(npc) +
                " value=" + std::to_string(static_cast<int32_t>(rd32(p + 6))));
        break;
    case 0x01D5: {
        const size_t len = rd16(p + 2);
        report_("0x01D5 npc text npc=" + std::to_string(npc) + " text=" + printable(field(p + 8, len - 8)));
        break;
    }
    default:
        break;
    }
}
