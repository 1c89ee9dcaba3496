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
using local_server::rd32;

namespace {

constexpr int32_t MAX_DAYS = 30; // the furthest a passage is booked ahead
constexpr size_t BOOK_NAME = 24; // the letters of a name the harbour book takes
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
    f.name = NPC_NAME;
    send_(c, fixtures::spawn_packet(f).bytes());
    f.game_id = MERCHANT_ID;
    f.job = static_cast<uint16_t>(sample_world::MERCHANT_CLASS);
    f.x = sample_world::MERCHANT_X;
    f.y = sample_world::MERCHANT_Y;
    f.dir = 2;
    f.name = MERCHANT_NAME;
    send_(c, fixtures::spawn_packet(f).bytes());
    send_(c, fixtures::npc_icon_0b65(MERCHANT_ID, sample_world::MERCHANT_SIGNBOARD).bytes());
    quest_mark_(c);
}

void LocalServer::start_npc_talk()
{
    for (auto& c : connections_)
        if (c->on_map())
            npc_greet_(*c);
}

// 0x0090: the NPC's game id at +2; a click on the ferryman starts his conversation, one on the
// merchant opens his deal.
void LocalServer::npc_click_(Connection& c, const uint8_t* p, size_t)
{
    report_("0x0090 npc click npc=" + std::to_string(rd32(p + 2)));
    if (rd32(p + 2) == NPC_ID)
        npc_greet_(c);
    else if (rd32(p + 2) == MERCHANT_ID)
        open_deal_(c);
}

// One conversation per client, in the order its steps come (Connection::talk): greeting and
// "next", the menu, then a farewell and "close" or the booking's number and text prompts. Each
// answer has its own request and handler below; every one is reported with what it carries, and
// one that names another NPC than the ferryman (the NPC at +2, +4 in the text answer) is refused
// and changes nothing, as is a number or text out of turn.

// Whether an answer names the ferryman; reported as refused when it does not.
bool LocalServer::ferryman_answer_(Connection& c, const std::string& head, uint32_t npc)
{
    if (npc == NPC_ID)
        return true;
    refused_(c, head + " refused: not the ferryman");
    return false;
}

void LocalServer::npc_greet_(Connection& c)
{
    c.talk = Connection::Talk::Greeting;
    send_(c, fixtures::npc_cutin_01b3(sample_world::NPC_CUTIN, 2).bytes());
    send_(c, fixtures::npc_text_00b4(NPC_ID, "[Ferryman]\nWelcome, traveller. The tide is kind today.").bytes());
    send_(c, fixtures::npc_signal(0x00B5, NPC_ID).bytes());
}

// 0x00B9: "next", the NPC at +2: the menu, or the booking's end.
void LocalServer::npc_next_(Connection& c, const uint8_t* p, size_t)
{
    const std::string head = "0x00B9 npc next npc=" + std::to_string(rd32(p + 2));
    if (!ferryman_answer_(c, head, rd32(p + 2)))
        return;
    report_(head);
    if (c.talk == Connection::Talk::Booked) {
        npc_farewell_(c, "Fair winds, see you in " + std::to_string(c.booked_days) + " days!");
        return;
    }
    c.talk = Connection::Talk::Menu;
    send_(c, fixtures::npc_text_00b4(NPC_ID, "Where shall I take you?").bytes());
    send_(c, fixtures::npc_menu_00b7(NPC_ID, "Harbor:Island:Book a passage").bytes());
}

// 0x00B8: a menu answer, the NPC at +2 and the option at +6 (255 the menu cancelled).
void LocalServer::npc_menu_(Connection& c, const uint8_t* p, size_t)
{
    static const char* const DESTINATIONS[] = {"Harbor", "Island"};
    const uint8_t option = p[6];
    const std::string head = "0x00B8 npc menu npc=" + std::to_string(rd32(p + 2)) + " option=" + std::to_string(option);
    if (!ferryman_answer_(c, head, rd32(p + 2)))
        return;
    report_(head);
    if (option == 255) { // cancelled: the conversation is over
        c.talk = Connection::Talk::None;
        send_(c, fixtures::npc_cutin_01b3("", 255).bytes());
        return;
    }
    if (option == 3) {
        c.talk = Connection::Talk::Days;
        send_(c, fixtures::npc_text_00b4(NPC_ID, "In how many days do you sail? (1-" + std::to_string(MAX_DAYS) + ")")
                     .bytes());
        send_(c, fixtures::npc_signal(0x0142, NPC_ID).bytes());
        return;
    }
    c.talk = Connection::Talk::Farewell;
    const std::string where = option >= 1 && option <= 2 ? DESTINATIONS[option - 1] : "nowhere";
    send_(c, fixtures::npc_text_00b4(NPC_ID, "A fine choice: " + where + ".").bytes());
    send_(c, fixtures::npc_signal(0x00B6, NPC_ID).bytes());
}

// 0x0146: "close", the NPC at +2 (the client also sends it on a warp); it also ends the
// stylist, whatever NPC it names.
void LocalServer::npc_close_(Connection& c, const uint8_t* p, size_t)
{
    const std::string head = "0x0146 npc close npc=" + std::to_string(rd32(p + 2));
    if (c.talk == Connection::Talk::Stylist) {
        report_("0x0146 npc close (stylist) npc=" + std::to_string(rd32(p + 2)));
        c.talk = Connection::Talk::None;
        return;
    }
    if (!ferryman_answer_(c, head, rd32(p + 2)))
        return;
    report_(head);
    c.talk = Connection::Talk::None;
    send_(c, fixtures::npc_cutin_01b3("", 255).bytes());
}

// 0x0143: a number answer, the NPC at +2 and the number at +6.
void LocalServer::npc_number_(Connection& c, const uint8_t* p, size_t)
{
    const int32_t days = static_cast<int32_t>(rd32(p + 6));
    const std::string head = "0x0143 npc number npc=" + std::to_string(rd32(p + 2)) + " value=" + std::to_string(days);
    if (!ferryman_answer_(c, head, rd32(p + 2)))
        return;
    const bool asked = c.talk == Connection::Talk::Days;
    request_line_(c, head + (asked ? "" : " refused: no number asked"), !asked);
    if (!asked)
        return;
    if (days < 1 || days > MAX_DAYS) { // the prompt's Cancel answers -1
        npc_farewell_(c, "Come back when you know.");
        return;
    }
    c.booked_days = days;
    c.talk = Connection::Talk::Name;
    send_(c,
          fixtures::npc_text_00b4(NPC_ID, std::to_string(days) + " days it is. Whose name goes in the book?").bytes());
    send_(c, fixtures::npc_signal(0x01D4, NPC_ID).bytes());
}

// 0x01D5: a text answer, its length at +2 (at least 8, checked by the framing), the NPC at +4 and
// the text from +8.
void LocalServer::npc_text_(Connection& c, const uint8_t* p, size_t n)
{
    const std::string text = printable(field(p + 8, n - 8));
    const std::string head = "0x01D5 npc text npc=" + std::to_string(rd32(p + 4)) + " text=" + text;
    if (!ferryman_answer_(c, head, rd32(p + 4)))
        return;
    const bool asked = c.talk == Connection::Talk::Name;
    request_line_(c, head + (asked ? "" : " refused: no text asked"), !asked);
    if (!asked)
        return;
    if (text.empty()) {
        npc_farewell_(c, "Come back when you know.");
        return;
    }
    c.talk = Connection::Talk::Booked;
    send_(c, fixtures::npc_text_00b4(NPC_ID, "Booked: " + text.substr(0, BOOK_NAME) + ", sailing in " +
                                                 std::to_string(c.booked_days) + " days.")
                 .bytes());
    send_(c, fixtures::npc_signal(0x00B5, NPC_ID).bytes());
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
