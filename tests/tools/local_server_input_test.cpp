// What a hostile client may send the local server, through a real socket: each request is
// length-checked before it is read, a stream that is out of step is dropped with a report
// line, a request of another phase than the connection's is ignored, what a client can make
// the server hold stays bounded (silent connections included), and the connection goes on
// being served where it should.
#include "local_server.h"
#include "raw_client.h"

#include "fixtures/client_requests.h"
#include "fixtures/map_packets.h"
#include "platform/net_socket.h"
#include "platform/time.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace test_support;
using fixtures::ByteWriter;

Bytes repeat(const ByteWriter& w, size_t times)
{
    Bytes out;
    out.reserve(w.size() * times);
    for (size_t i = 0; i < times; ++i)
        out.insert(out.end(), w.bytes().begin(), w.bytes().end());
    return out;
}

TEST(LocalServer, MalformedRequestsAreReportedAndTheConnectionServedOrClosedAsItShould)
{
    const uint32_t npc = LocalServer::NPC_ID;
    const Bytes login = cat({fixtures::login_0064(55, "mallory", "pw", 22).take(),
                             fixtures::char_server_entry_0065(2000001, 1, 2, 1).take()});
    const Bytes on_map =
        cat({fixtures::map_entry_0360(2000001, 150000, 1, 0, 1).take(), fixtures::map_loaded_007d().take()});
    // The longest line a chat request carries: far past what the packets that carry it to the
    // others (and back to the speaker) hold.
    const std::string long_line = "Wanderer : " + std::string(65530 - 11, 'x');
    // One byte past the longest line the client writes (a name of 23 bytes, " : " and 255).
    const std::string over_line = "Wanderer : " + std::string(282 - 11, 'x');
    // A talker that says the longest line the server takes as fast as its socket goes: some 48 MB.
    const std::string at_limit = "Wanderer : " + std::string(LocalServer::MAX_CHAT_LINE - 11, 't');
    const Bytes talk = repeat(fixtures::chat_00f3(at_limit), (48u << 20) / (at_limit.size() + 5));
    // What each of the connections that hold every place sends, then nothing: the i-th a map
    // entry of ids of its own that it never loads, or a login of an account of its own that goes
    // on to the character server and stays there.
    using Peer = Bytes (*)(uint32_t i);
    const Peer map_entry = [](uint32_t i) { return fixtures::map_entry_0360(3000000 + i, 160000 + i, 1, 0, 1).take(); };
    const Peer character_server = [](uint32_t i) {
        return cat({fixtures::login_0064(55, "idler" + std::to_string(i), "pw", 22).take(),
                    fixtures::char_server_entry_0065(2000001 + i, 1, 2, 1).take()});
    };
    struct Case {
        const char* what;
        Bytes bytes;
        std::string line;    // the report line (its start) the bytes end in
        bool served;         // the connection goes on (a request sent after is handled), or is closed
        Bytes before = {};   // sent first on a connection of its own, closed before the case's
        bool silent = false; // connections that hold every place come first; the case's comes after their bound
        uint16_t answer = 0; // an answer the case's client reads, in step, that holds `text`
        std::string text = {};
        Peer peer = nullptr;        // what each of those connections sends; none: nothing
        std::string peer_line = {}; // the report line (its start) that says the server took it
        std::string bound_line = "no login within 100 ms; closing"; // why each is closed at its bound
        // Another player on the map reads 8 KB a step of the server while the case's bytes go (a
        // slow reader against a fast talker); it stays connected.
        bool listener = false;
    } cases[] = {
        {"a chat line declaring less than its header", fixtures::chat_00f3("Wanderer : hi", 2).take(),
         "bad length 2 in 0x00F3; ", true},
        {"an NPC text answer declaring less than the NPC it names",
         cat({on_map, fixtures::npc_text_01d5(npc, "Island", 6).take()}), "bad length 6 in 0x01D5; ", true},
        {"an unknown id", {0xEF, 0xBE, 1, 2, 3}, "unknown packet 0xBEEF; 5 bytes dropped", true},
        {"a chat line with a line break reported as one line",
         cat({on_map, fixtures::chat_00f3("Wanderer : a\nb").take()}), "0x00F3 chat text=Wanderer : a?b", true},
        {"an account the login never let in", fixtures::char_server_entry_0065(77, 1, 2, 1).take(),
         "0x0065 char server entry account=77 refused", true},
        {"a character in a slot beyond the account's",
         cat({login, fixtures::create_char_0a39("Twelfth", 12, 0, 0, 0, 1).take()}),
         "0x0A39 create name=Twelfth slot=12 hair=0/0 job=0 sex=1 refused", true},
        {"a character named as another account's",
         cat({fixtures::login_0064(55, "eve", "pw", 22).take(),
              fixtures::char_server_entry_0065(2000002, 1, 2, 1).take(),
              fixtures::create_char_0a39("Wanderer", 1, 0, 0, 0, 1).take()}),
         "0x0A39 create name=Wanderer slot=1 hair=0/0 job=0 sex=1 refused", true, login},
        {"a palette for a character the account does not hold",
         cat({login, fixtures::palette_packet(0x0B60, 150001, std::vector<uint8_t>(48, 7)).take()}),
         "0x0B60 body palette char=150001 refused: not the account's character", true},
        // A look the sample world has no head for (a headless hero) is refused at creation.
        {"a character of a hair style past the heads",
         cat({login, fixtures::create_char_0a39("Bald", 1, 0, 43, 0, 1).take()}),
         "0x0A39 create name=Bald slot=1 hair=43/0 job=0 sex=1 refused", true},
        {"a character of a hair colour without its palette",
         cat({login, fixtures::create_char_0a39("Tinted", 1, 5, 1, 0, 1).take()}),
         "0x0A39 create name=Tinted slot=1 hair=1/5 job=0 sex=1 refused", true},
        {"a character in a slot that holds one",
         cat({login, fixtures::create_char_0a39("Second", 0, 0, 0, 0, 1).take()}),
         "0x0A39 create name=Second slot=0 hair=0/0 job=0 sex=1 refused", true},
        // 2 MiB of keep-alives, far more than a connection holds unhandled: taken as they come.
        {"a flood of well-formed requests", cat({on_map, repeat(fixtures::keep_alive_0187(1), (2u << 20) / 6)}), "",
         true},
        // Name requests (6 bytes, each answered with a hundred) whose answers are never read: they
        // pile up in the sockets' buffers, then in the server's up to its bound.
        {"a peer that never reads its answers", cat({on_map, repeat(fixtures::name_request_0887(npc), 400000)}),
         "over 4194304 bytes of answers unread; closing", false},
        // Its echo (and the others' copy) would need a length past 65535: refused, the speaker
        // told, its stream in step.
        {"a chat line longer than the packets that carry it hold",
         cat({on_map, fixtures::chat_00f3(long_line).take()}),
         "0x00F3 chat refused: 65530 bytes, more than 281",
         true,
         {},
         false,
         0x02C1,
         "Your line is too long"},
        {"a chat line one byte longer than the client writes", cat({on_map, fixtures::chat_00f3(over_line).take()}),
         "0x00F3 chat refused: 282 bytes, more than 281", true},
        {"a party chat line as long", cat({on_map, fixtures::party_chat_0108(over_line).take()}),
         "0x0108 party chat refused: 282 bytes, more than 281", true},
        {"a guild chat line as long", cat({on_map, fixtures::guild_chat_017e(over_line).take()}),
         "0x017E guild chat refused: 282 bytes, more than 281", true},
        // Refused whole and its sender told, never that it went.
        {"a whisper one byte longer than the client writes",
         cat({on_map, fixtures::whisper_0096("Pilgrim", std::string(282, 'w')).take()}),
         "0x0096 whisper to=Pilgrim refused: 282 bytes, more than 281",
         true,
         {},
         false,
         0x02C1,
         "Your line is too long"},
        // Lines past the tenth of a second are refused, reported once, the speaker told.
        {"a flood of short lines",
         cat({on_map, repeat(fixtures::chat_00f3("Wanderer : hey"), 100)}),
         "0x00F3 chat refused: more than 10 lines in a second",
         true,
         {},
         false,
         0x02C1,
         "You speak too fast"},
        {"a talker at the limit beside a slow reader",
         cat({on_map, talk}),
         "0x00F3 chat refused: more than 10 lines in a second",
         true,
         {},
         false,
         0,
         {},
         nullptr,
         {},
         {},
         true},
        // A client's text in a report line is cut to a short prefix.
        {"a long line reported by its start", cat({on_map, fixtures::chat_00f3(at_limit).take()}),
         "0x00F3 chat text=Wanderer : " + std::string(80 - 11, 't') + "... (281 bytes)", true},
        // The ids of the server's own units are no player's: refused, the connection closed.
        {"a map entry with Pilgrim's account", fixtures::map_entry_0360(LocalServer::PILGRIM_ID, 1, 1, 0, 1).take(),
         "0x0360 map entry account=2999999 char=1 refused: an id of the server's own", false},
        {"a map entry with a monster's id", fixtures::map_entry_0360(110000001, 1, 1, 0, 1).take(),
         "0x0360 map entry account=110000001 char=1 refused: an id of the server's own", false},
        {"a map entry with Pilgrim's character",
         fixtures::map_entry_0360(2000001, LocalServer::PILGRIM_CHAR_ID, 1, 0, 1).take(),
         "0x0360 map entry account=2000001 char=159999 refused: an id of the server's own", false},
        {"a whisper declaring less than its addressee",
         cat({on_map, fixtures::whisper_0096("Pilgrim", "hi", 20).take()}), "bad length 20 in 0x0096; ", true},
        // A name field without its zero ends at its 24 bytes: nobody of that name, refused.
        {"a whisper to a name that fills its field",
         cat({on_map, fixtures::whisper_0096(std::string(30, 'P'), "hi").take()}),
         "0x0096 whisper to=" + std::string(24, 'P') + " refused: not online", true},
        {"a guild chat line from a player in no guild",
         cat({on_map, fixtures::guild_chat_017e("Wanderer : hi").take()}),
         "0x017E guild chat text=Wanderer : hi refused: not in a guild", true},
        {"a whisper from a connection not on a map", fixtures::whisper_0096("Pilgrim", "hi").take(),
         "0x0096 ignored (31 bytes): the connection is new, the request is for one loading a map or on a map", true},
        // Connections that never send a byte fill every place, then are closed at their bound:
        // the next player is served.
        {"connections that never log in",
         fixtures::login_0064(55, "latecomer", "pw", 22).take(),
         "0x0064 login version=55 user=latecomer",
         true,
         {},
         true},
        // Half-entered connections likewise: map entries never loaded, accounts that stay at the
        // character server without a word.
        {"map entries that are never loaded",
         fixtures::login_0064(55, "latecomer", "pw", 22).take(),
         "0x0064 login version=55 user=latecomer",
         true,
         {},
         true,
         0,
         {},
         map_entry,
         "0x0360 map entry account=",
         "no map load within 100 ms; closing"},
        {"accounts silent at the character server",
         fixtures::login_0064(55, "latecomer", "pw", 22).take(),
         "0x0064 login version=55 user=latecomer",
         true,
         {},
         true,
         0,
         {},
         character_server,
         "0x0065 char server entry account=",
         "silent at the character server for 100 ms; closing"},
        // Requests of a phase the connection is not in are ignored, whatever they ask.
        {"a map load from a connection not on the map", fixtures::map_loaded_007d().take(),
         "0x007D ignored (2 bytes): the connection is new, the request is for one loading a map or on a map", true},
        {"a skill raise from a connection at the character server",
         cat({login, fixtures::skill_up_0112(sample_world::PASSIVE_SKILL_ID).take()}),
         "0x0112 ignored (4 bytes): the connection is at the character server, the request is for one on a map", true},
        {"a skill used from a logged-in connection",
         cat({fixtures::login_0064(55, "mallory", "pw", 22).take(),
              fixtures::use_skill_083c(1, sample_world::SELF_SKILL_ID, 2000001).take()}),
         "0x083C ignored (10 bytes): the connection is logged in, the request is for one on a map", true},
        {"a character request from the map", cat({on_map, fixtures::select_char_0066(0).take()}),
         "0x0066 ignored (3 bytes): the connection is on a map, the request is for one at the character server", true},
        {"a stylist's choice of no hair style", cat({on_map, fixtures::stylist_0b62(0, 2).take()}),
         "0x0B62 stylist refused style=0 color=2", true},
        {"a stylist's choice of a hair style past the heads", cat({on_map, fixtures::stylist_0b62(43, 0).take()}),
         "0x0B62 stylist refused style=43 color=0", true},
        {"a stylist's choice of a hair colour without its palette", cat({on_map, fixtures::stylist_0b62(3, 5).take()}),
         "0x0B62 stylist refused style=3 color=5", true},
        {"a stylist's choice from a connection at the character server",
         cat({login, fixtures::stylist_0b62(3, 0).take()}),
         "0x0B62 ignored (6 bytes): the connection is at the character server, the request is for one on a map", true},
        {"a stylist's choice while the map loads",
         cat({fixtures::map_entry_0360(2000001, 150000, 1, 0, 1).take(), fixtures::stylist_0b62(3, 0).take()}),
         "0x0B62 ignored (6 bytes): the connection is loading a map, the request is for one on a map", true},
        {"a palette for a character of no account's own at the character server",
         cat({login, fixtures::palette_packet(0x0B63, 424242, std::vector<uint8_t>(48, 1)).take()}),
         "0x0B63 hair palette char=424242 refused: not the account's character", true},
        {"a second map entry on a connection on the map",
         cat({on_map, fixtures::map_entry_0360(2000002, 1, 1, 0, 1).take()}),
         "0x0360 ignored (19 bytes): the connection is on a map, the request is for one new", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> report;
        LocalServer server([&](const std::string& line) { report.push_back(line); });
        std::string error;
        ASSERT_TRUE(server.start(0, &error)) << error;
        if (!c.before.empty()) {
            auto first = std::make_unique<RawClient>(server, report);
            ASSERT_TRUE(first->send(c.before));
            ASSERT_TRUE(first->wait_line("0x0065 char server entry")) << all(report, 0);
            first.reset();
            ASSERT_TRUE(stepped_to(server, report, "closed 0")) << all(report, 0);
        }
        std::vector<std::unique_ptr<RawClient>> silent;
        if (c.silent) {
            // Peers that send what the case says, then nothing, until the server turns one away:
            // every place is held. Then their bound runs out.
            while (std::none_of(report.begin(), report.end(),
                                [](const std::string& l) { return l.rfind("refused a connection: ", 0) == 0; })) {
                ASSERT_LT(silent.size(), 1000u) << all(report, 0);
                const size_t mark = report.size();
                silent.push_back(std::make_unique<RawClient>(server, report));
                ASSERT_TRUE(stepped_to(server, report, "", mark)) << all(report, 0); // accepted, or refused
                if (c.peer && report[mark].rfind("accepted ", 0) == 0) {
                    ASSERT_TRUE(silent.back()->send(c.peer(static_cast<uint32_t>(silent.size() - 1))));
                    ASSERT_TRUE(silent.back()->wait_line(c.peer_line, mark)) << all(report, mark);
                }
            }
            server.login_wait_ms = server.idle_wait_ms = 100;
            ASSERT_TRUE(stepped_to(server, report, c.bound_line, 0, silent.size() - 1)) << all(report, 0);
            server.login_wait_ms = 10000;
            server.idle_wait_ms = 30000;
        }
        std::unique_ptr<RawClient> listener;
        if (c.listener) {
            listener = std::make_unique<RawClient>(server, report);
            ASSERT_TRUE(listener->send(
                cat({fixtures::map_entry_0360(2000050, 150050, 1, 0, 1).take(), fixtures::map_loaded_007d().take()})));
            ASSERT_TRUE(listener->wait_line("0x007D map loaded")) << all(report, 0);
        }
        const size_t start = report.size();
        RawClient client(server, report);
        ASSERT_TRUE(client.wait_line("accepted ", start)) << all(report, 0);
        bool sent = true;
        if (listener) { // the talker sends what its socket takes, the reader reads 8 KB, a step at a time
            for (size_t at = 0; at < c.bytes.size() && sent;) {
                const int64_t n = client.send_some(c.bytes, at);
                sent = n >= 0;
                at += static_cast<size_t>(std::max<int64_t>(n, 0));
                server.step(1);
                listener->read_at_most(8192);
            }
        } else {
            sent = client.send(c.bytes);
        }
        if (!c.line.empty()) {
            ASSERT_TRUE(client.wait_line(c.line, start)) << all(report, start);
        }
        if (c.answer != 0) {
            EXPECT_TRUE(client.wait_answer(c.answer, 4, c.text)) << client.answer_ids();
        }
        if (c.served) {
            ASSERT_TRUE(sent);
            // Sent after the bytes were taken: a known request, answered or ignored by the phase.
            const size_t mark = report.size();
            ASSERT_TRUE(client.send(ByteWriter().u16(0x00AB).u16(7).take()));
            EXPECT_TRUE(client.wait_line("0x00AB ", mark)) << all(report, 0);
            for (size_t i = start; i < report.size(); ++i)
                EXPECT_NE(report[i].rfind("closed ", 0), 0u) << all(report, start);
        } else {
            EXPECT_TRUE(client.wait_line("closed ", start)) << all(report, start);
        }
        if (listener) { // it heard the talker's first lines
            EXPECT_TRUE(listener->wait_answer(0x008D, 8, at_limit)) << listener->answer_ids();
        }
    }
}

// The loop sleeps until something wakes it: a client's bytes at once (the silent connection's
// bound has not run out then), and with nothing to read the next bound due (the silent
// connection closed by the same step).
TEST(LocalServer, AStepSleepsUntilAClientsBytesOrTheNextBoundWakeIt)
{
    std::vector<std::string> report;
    LocalServer server([&](const std::string& line) { report.push_back(line); });
    server.hold_monsters = true; // no walk falls due
    server.login_wait_ms = 1000;
    std::string error;
    ASSERT_TRUE(server.start(0, &error)) << error;
    RawClient silent(server, report);
    ASSERT_TRUE(silent.wait_line("accepted 0")) << all(report, 0);
    RawClient client(server, report);
    ASSERT_TRUE(client.send(cat({fixtures::login_0064(55, "early", "pw", 22).take(),
                                 fixtures::char_server_entry_0065(2000001, 1, 2, 1).take()})));

    server.step(60000);
    EXPECT_TRUE(std::any_of(report.begin(), report.end(), [](const std::string& l) {
        return l == "0x0065 char server entry account=2000001";
    })) << all(report, 0);
    EXPECT_EQ(std::count(report.begin(), report.end(), "no login within 1000 ms; closing"), 0) << all(report, 0);

    server.step(60000);
    EXPECT_EQ(std::count(report.begin(), report.end(), "no login within 1000 ms; closing"), 1) << all(report, 0);
    EXPECT_EQ(report.back(), "closed 0") << all(report, 0);
}

// What the server writes holds its length in the 16-bit field at +2: a packet that would be
// longer is cut to the field's most, never given a length that wrapped, which would put its
// reader out of step with every packet after it. A text is cut at its end and keeps its closing
// NUL; a list loses its last records, never a part of one, and its count (where it has one)
// follows.
TEST(LocalServer, EveryPacketOfVariableLengthNamesItsOwnLength)
{
    const std::string huge(70000, 'x');
    const std::vector<fixtures::SkillRow> rows(2000, fixtures::SkillRow{});
    fixtures::QuestRow quest;
    quest.objectives.assign(3, fixtures::QuestObjectiveRow{});
    const std::vector<fixtures::QuestRow> quests(1000, quest);
    struct Case {
        const char* what;
        Bytes packet;
        size_t length;
        bool nul = false;  // it ends with its text's NUL
        size_t head = 0;   // a list's bytes before its records, and each record's
        size_t record = 0; //
    } cases[] = {
        {"public chat", fixtures::public_chat_008d(1, huge).take(), 65535, true},
        {"the own chat line", fixtures::own_chat_008e(huge).take(), 65535, true},
        {"party chat", fixtures::party_chat_0109(1, huge).take(), 65535, true},
        {"a whisper", fixtures::whisper_0097("Pilgrim", huge).take(), 65535, true},
        {"an NPC's words", fixtures::npc_text_00b4(1, huge).take(), 65535},
        {"a chat room's sign", fixtures::room_sign_00d7(1, 2, 3, 1, 1, huge).take(), 65535, true},
        {"a skill list", fixtures::skill_list_010f(rows).take(), 4 + 1771 * 37, false, 4, 37},
        {"a quest list", fixtures::quest_list_09f8(quests).take(), 8 + 445 * 147, false, 8, 147},
        {"a short line", fixtures::public_chat_008d(1, "hi").take(), 11, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.packet.size(), c.length);
        EXPECT_EQ(u16_at(c.packet, 2), c.length);
        if (c.nul) {
            EXPECT_EQ(c.packet.back(), 0);
        }
        if (c.record != 0) {
            EXPECT_EQ((c.packet.size() - c.head) % c.record, 0u);
        }
    }
    // The quest list counts the quests it holds.
    EXPECT_EQ(u32_at(fixtures::quest_list_09f8(quests).take(), 4), 445u);
}

} // namespace
