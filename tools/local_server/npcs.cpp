// The ferryman, an NPC beside the spawn point, and his conversation: a greeting with "next",
// a menu of three choices; the first two end in a farewell with "close", the third books a
// passage: a number of days and a name asked, both repeated, and the conversation ended by
// him at "next", with a line in a bubble and the sound of the water. Every answer is reported.
// He gives the hunting quest: his mark shows while the player is not on it. The merchant
// stands near him under his shop's signboard; a click on him opens his deal (items_shops.cpp).

#include "connection.h"

#include "fixtures/map_packets.h"

using local_server::field;
using local_server::printable;
using local_server::rd16;
using local_server::rd32;

namespace {

constexpr uint8_t SHOP_SIGNBOARD = 1; // the signboard icon of a shop
constexpr int32_t MAX_DAYS = 30;      // the furthest a passage is booked ahead
constexpr size_t BOOK_NAME = 24;      // the letters of a name the harbour book takes
constexpr const char* WATER_SOUND = "brook.wav";

} // namespace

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
    send_(c, fixtures::npc_icon_0b65(MERCHANT_ID, SHOP_SIGNBOARD).bytes());
    quest_mark_(c);
}

void LocalServer::start_npc_talk()
{
    for (auto& c : connections_)
        if (c->on_map())
            npc_talk_(*c, 0x0090, nullptr);
}

// 0x0090: the NPC's game id at +2; a click on the ferryman starts his conversation.
void LocalServer::npc_click_(Connection& c, const uint8_t* p, size_t)
{
    report_("0x0090 npc click npc=" + std::to_string(rd32(p + 2)));
    if (rd32(p + 2) == NPC_ID)
        npc_talk_(c, 0x0090, p);
    else if (rd32(p + 2) == MERCHANT_ID)
        open_deal_(c);
}

// 0x00B9, 0x00B8, 0x0146, 0x0143, 0x01D5: an answer in the ferryman's conversation.
void LocalServer::npc_answer_(Connection& c, const uint8_t* p, size_t) { npc_talk_(c, rd16(p), p); }

// One conversation per client, in the order its steps come (Connection::talk): greeting and
// "next", the menu, then a farewell and "close" or the booking's number and text prompts.
// Every answer is reported with what it carries: the NPC at +2 (+4 in the text answer, whose
// length at +2 is at least 8, checked by the framing), the menu option at +6, the number at
// +6, the text from +8. A number or text out of turn is reported and changes nothing.
void LocalServer::npc_talk_(Connection& c, uint16_t answer, const uint8_t* p)
{
    using Talk = Connection::Talk;
    static const char* const DESTINATIONS[] = {"Harbor", "Island"};
    const uint32_t npc = p && answer != 0x0090 ? rd32(p + (answer == 0x01D5 ? 4 : 2)) : NPC_ID;
    switch (answer) {
    case 0x0090:
        c.talk = Talk::Greeting;
        send_(c, fixtures::npc_cutin_01b3(sample_world::NPC_CUTIN, 2).bytes());
        send_(c, fixtures::npc_text_00b4(NPC_ID, "[Ferryman]\nWelcome, traveller. The tide is kind today.").bytes());
        send_(c, fixtures::npc_signal(0x00B5, NPC_ID).bytes());
        break;
    case 0x00B9:
        report_("0x00B9 npc next npc=" + std::to_string(npc));
        if (c.talk == Talk::Booked) {
            npc_farewell_(c, "Fair winds, see you in " + std::to_string(c.booked_days) + " days!");
            break;
        }
        c.talk = Talk::Menu;
        send_(c, fixtures::npc_text_00b4(NPC_ID, "Where shall I take you?").bytes());
        send_(c, fixtures::npc_menu_00b7(NPC_ID, "Harbor:Island:Book a passage").bytes());
        break;
    case 0x00B8: {
        const uint8_t option = p[6];
        report_("0x00B8 npc menu npc=" + std::to_string(npc) + " option=" + std::to_string(option));
        if (option == 255) { // cancelled: the conversation is over
            c.talk = Talk::None;
            send_(c, fixtures::npc_cutin_01b3("", 255).bytes());
            break;
        }
        if (option == 3) {
            c.talk = Talk::Days;
            send_(c,
                  fixtures::npc_text_00b4(NPC_ID, "In how many days do you sail? (1-" + std::to_string(MAX_DAYS) + ")")
                      .bytes());
            send_(c, fixtures::npc_signal(0x0142, NPC_ID).bytes());
            break;
        }
        c.talk = Talk::Farewell;
        const std::string where = option >= 1 && option <= 2 ? DESTINATIONS[option - 1] : "nowhere";
        send_(c, fixtures::npc_text_00b4(NPC_ID, "A fine choice: " + where + ".").bytes());
        send_(c, fixtures::npc_signal(0x00B6, NPC_ID).bytes());
        break;
    }
    case 0x0146:
        report_("0x0146 npc close npc=" + std::to_string(npc));
        c.talk = Talk::None;
        send_(c, fixtures::npc_cutin_01b3("", 255).bytes());
        break;
    case 0x0143: {
        const int32_t days = static_cast<int32_t>(rd32(p + 6));
        const bool asked = c.talk == Talk::Days;
        report_("0x0143 npc number npc=" + std::to_string(npc) + " value=" + std::to_string(days) +
                (asked ? "" : " refused: no number asked"));
        if (!asked)
            break;
        if (days < 1 || days > MAX_DAYS) { // the prompt's Cancel answers -1
            npc_farewell_(c, "Come back when you know.");
            break;
        }
        c.booked_days = days;
        c.talk = Talk::Name;
        send_(c, fixtures::npc_text_00b4(NPC_ID, std::to_string(days) + " days it is. Whose name goes in the book?")
                     .bytes());
        send_(c, fixtures::npc_signal(0x01D4, NPC_ID).bytes());
        break;
    }
    case 0x01D5: {
        const size_t len = rd16(p + 2);
        const std::string text = printable(field(p + 8, len - 8));
        const bool asked = c.talk == Talk::Name;
        report_("0x01D5 npc text npc=" + std::to_string(npc) + " text=" + text +
                (asked ? "" : " refused: no text asked"));
        if (!asked)
            break;
        if (text.empty()) {
            npc_farewell_(c, "Come back when you know.");
            break;
        }
        c.talk = Talk::Booked;
        send_(c, fixtures::npc_text_00b4(NPC_ID, "Booked: " + text.substr(0, BOOK_NAME) + ", sailing in " +
                                                     std::to_string(c.booked_days) + " days.")
                     .bytes());
        send_(c, fixtures::npc_signal(0x00B5, NPC_ID).bytes());
        break;
    }
    default:
        break;
    }
}

// The ferryman ends the conversation himself, as a script that ends without a close button:
// the window goes (0x08D6) with his picture, he says the line in a bubble over him and the
// water sounds under his boat.
void LocalServer::npc_farewell_(Connection& c, const std::string& line)
{
    c.talk = Connection::Talk::None;
    send_(c, fixtures::npc_signal(0x08D6, NPC_ID).bytes());
    send_(c, fixtures::npc_cutin_01b3("", 255).bytes());
    send_(c, fixtures::npc_bubble_08b3(NPC_ID, line).bytes());
    send_(c, fixtures::sound_01d3(WATER_SOUND, 0, NPC_ID).bytes());
    report_("npc farewell npc=" + std::to_string(NPC_ID) + " line=" + line);
}
