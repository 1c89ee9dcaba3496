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
    // Where the case's connection stands when its bytes come: new; logged in as "mallory" and at
    // the character server; or with mallory's hero handed over and entered on the map, its load
    // not yet acknowledged or acknowledged.
    enum class At { New, CharServer, Loading, Map };
    // The longest line a chat request carries: far past what the packets that carry it to the
    // others (and back to the speaker) hold.
    const std::string long_line = "Wanderer : " + std::string(65530 - 11, 'x');
    // One byte past the longest line the client writes (a name of 23 bytes, " : " and 255).
    const std::string over_line = "Wanderer : " + std::string(282 - 11, 'x');
    // A talker that says the longest line the server takes as fast as its socket goes: some 48 MB.
    const std::string at_limit = "Wanderer : " + std::string(LocalServer::MAX_CHAT_LINE - 11, 't');
    const Bytes talk = repeat(fixtures::chat_00f3(at_limit), (48u << 20) / (at_limit.size() + 5));
    // What each of the connections that hold every place does, then nothing: the i-th enters
    // the map with the hero of an account of its own (handed over on connections of their own,
    // closed before it comes) and never loads it, or logs in with an account of its own and
    // goes on to the character server and stays there.
    enum class Peer { None, MapEntry, CharacterServer };
    struct Case {
        const char* what;
        At at;
        Bytes bytes;
        std::string line;    // the report line (its start) the bytes end in
        bool served;         // the connection goes on (a request sent after is handled), or is closed
        Bytes before = {};   // sent first on a connection of its own (a login), closed before the case's
        bool silent = false; // connections that hold every place come first; the case's comes after their bound
        uint16_t answer = 0; // an answer the case's client reads, in step, that holds `text`
        std::string text = {};
        Peer peer = Peer::None;     // what each of those connections does
        std::string peer_line = {}; // the report line (its start) that says the server took it
        std::string bound_line = "no login within 100 ms; closing"; // why each is closed at its bound
        // Another player on the map reads 8 KB a step of the server while the case's bytes go (a
        // slow reader against a fast talker); it stays connected.
        bool listener = false;
    } cases[] = {
        {"a chat line declaring less than its header", At::New, fixtures::chat_00f3("Wanderer : hi", 2).take(),
         "bad length 2 in 0x00F3; ", true},
        {"an NPC text answer declaring less than the NPC it names", At::Map,
         fixtures::npc_text_01d5(npc, "Island", 6).take(), "bad length 6 in 0x01D5; ", true},
        {"an unknown id", At::New, {0xEF, 0xBE, 1, 2, 3}, "unknown packet 0xBEEF; 5 bytes dropped", true},
        {"a whisper's addressee with a line break reported as one line", At::Map,
         fixtures::whisper_0096("Pil\ngrim", "hi").take(), "0x0096 whisper to=Pil?grim refused: not online", true},
        {"an account the login never let in", At::New, fixtures::char_server_entry_0065(77, 1, 2, 1).take(),
         "0x0065 char server entry account=77 refused", true},
        {"a character in a slot beyond the account's", At::CharServer,
         fixtures::create_char_0a39("Twelfth", 12, 0, 0, 0, 1).take(),
         "0x0A39 create name=Twelfth slot=12 hair=0/0 job=0 sex=1 refused", true},
        {"a character named as another account's", At::CharServer,
         fixtures::create_char_0a39("Wanderer", 1, 0, 0, 0, 1).take(),
         "0x0A39 create name=Wanderer slot=1 hair=0/0 job=0 sex=1 refused", true,
         fixtures::login_0064(55, "eve", "pw", 22).take()},
        {"a palette for a character the account does not hold", At::CharServer,
         fixtures::palette_packet(0x0B60, 150001, std::vector<uint8_t>(48, 7)).take(),
         "0x0B60 body palette char=150001 refused: not the account's character", true},
        // A look the sample world has no head for (a headless hero) is refused at creation.
        {"a character of a hair style past the heads", At::CharServer,
         fixtures::create_char_0a39("Bald", 1, 0, 43, 0, 1).take(),
         "0x0A39 create name=Bald slot=1 hair=43/0 job=0 sex=1 refused", true},
        {"a character of a hair colour without its palette", At::CharServer,
         fixtures::create_char_0a39("Tinted", 1, 5, 1, 0, 1).take(),
         "0x0A39 create name=Tinted slot=1 hair=1/5 job=0 sex=1 refused", true},
        {"a character in a slot that holds one", At::CharServer,
         fixtures::create_char_0a39("Second", 0, 0, 0, 0, 1).take(),
         "0x0A39 create name=Second slot=0 hair=0/0 job=0 sex=1 refused", true},
        // 2 MiB of keep-alives, far more than a connection holds unhandled: taken as they come.
        {"a flood of well-formed requests", At::Map, repeat(fixtures::keep_alive_0187(1), (2u << 20) / 6), "", true},
        // Name requests (6 bytes, each answered with a hundred) whose answers are never read: they
        // pile up in the sockets' buffers, then in the server's up to its bound.
        {"a peer that never reads its answers", At::Map, repeat(fixtures::name_request_0887(npc), 400000),
         "over 4194304 bytes of answers unread; closing", false},
        // Its echo (and the others' copy) would need a length past 65535: refused, the speaker
        // told, its stream in step.
        {"a chat line longer than the packets that carry it hold",
         At::Map,
         fixtures::chat_00f3(long_line).take(),
         "0x00F3 chat refused: 65530 bytes, more than 281",
         true,
         {},
         false,
         0x02C1,
         "Your line is too long"},
        {"a chat line one byte longer than the client writes", At::Map, fixtures::chat_00f3(over_line).take(),
         "0x00F3 chat refused: 282 bytes, more than 281", true},
        {"a party chat line as long", At::Map, fixtures::party_chat_0108(over_line).take(),
         "0x0108 party chat refused: 282 bytes, more than 281", true},
        {"a guild chat line as long", At::Map, fixtures::guild_chat_017e(over_line).take(),
         "0x017E guild chat refused: 282 bytes, more than 281", true},
        // Refused whole and its sender told, never that it went.
        {"a whisper one byte longer than the client writes",
         At::Map,
         fixtures::whisper_0096("Pilgrim", std::string(282, 'w')).take(),
         "0x0096 whisper to=Pilgrim refused: 282 bytes, more than 281",
         true,
         {},
         false,
         0x02C1,
         "Your line is too long"},
        // Lines past the tenth of a second are refused, reported once, the speaker told.
        {"a flood of short lines",
         At::Map,
         repeat(fixtures::chat_00f3("Wanderer : hey"), 100),
         "0x00F3 chat refused: more than 10 lines in a second",
         true,
         {},
         false,
         0x02C1,
         "You speak too fast"},
        {"a talker at the limit beside a slow reader",
         At::Map,
         talk,
         "0x00F3 chat refused: more than 10 lines in a second",
         true,
         {},
         false,
         0,
         {},
         Peer::None,
         {},
         {},
         true},
        // A client's text in a report line is cut to a short prefix.
        {"a long line reported by its start", At::Map, fixtures::chat_00f3(at_limit).take(),
         "0x00F3 chat text=Wanderer : " + std::string(80 - 11, 't') + "... (281 bytes)", true},
        // A map entry is taken only from a client that logged in and was handed over (more in
        // the next test): one that never logged in is refused, the connection closed.
        {"a map entry of an account the login never let in", At::New,
         cat({fixtures::map_entry_0360(3000000, 160000, 1, 0, 1).take(), fixtures::map_loaded_007d().take()}),
         "0x0360 map entry account=3000000 char=160000 refused: not logged in", false},
        // The ids of the server's own units are no player's: refused, the connection closed.
        {"a map entry with Pilgrim's account", At::New,
         fixtures::map_entry_0360(LocalServer::PILGRIM_ID, 1, 1, 0, 1).take(),
         "0x0360 map entry account=2999999 char=1 refused: an id of the server's own", false},
        {"a map entry with a monster's id", At::New, fixtures::map_entry_0360(110000001, 1, 1, 0, 1).take(),
         "0x0360 map entry account=110000001 char=1 refused: an id of the server's own", false},
        {"a map entry with Pilgrim's character", At::New,
         fixtures::map_entry_0360(2000001, LocalServer::PILGRIM_CHAR_ID, 1, 0, 1).take(),
         "0x0360 map entry account=2000001 char=159999 refused: an id of the server's own", false},
        {"a whisper declaring less than its addressee", At::Map, fixtures::whisper_0096("Pilgrim", "hi", 20).take(),
         "bad length 20 in 0x0096; ", true},
        // A name field without its zero ends at its 24 bytes: nobody of that name, refused.
        {"a whisper to a name that fills its field", At::Map, fixtures::whisper_0096(std::string(30, 'P'), "hi").take(),
         "0x0096 whisper to=" + std::string(24, 'P') + " refused: not online", true},
        {"a guild chat line from a player in no guild", At::Map, fixtures::guild_chat_017e("Wanderer : hi").take(),
         "0x017E guild chat text=Wanderer : hi refused: not in a guild", true},
        {"a whisper from a connection not on a map", At::New, fixtures::whisper_0096("Pilgrim", "hi").take(),
         "0x0096 ignored (31 bytes): the connection is new, the request is for one loading a map or on a map", true},
        // Connections that never send a byte fill every place, then are closed at their bound:
        // the next player is served.
        {"connections that never log in",
         At::New,
         fixtures::login_0064(55, "latecomer", "pw", 22).take(),
         "0x0064 login version=55 user=latecomer",
         true,
         {},
         true},
        // Half-entered connections likewise: map entries never loaded, accounts that stay at the
        // character server without a word.
        {"map entries that are never loaded",
         At::New,
         fixtures::login_0064(55, "latecomer", "pw", 22).take(),
         "0x0064 login version=55 user=latecomer",
         true,
         {},
         true,
         0,
         {},
         Peer::MapEntry,
         "0x0360 map entry account=",
         "no map load within 100 ms; closing"},
        {"accounts silent at the character server",
         At::New,
         fixtures::login_0064(55, "latecomer", "pw", 22).take(),
         "0x0064 login version=55 user=latecomer",
         true,
         {},
         true,
         0,
         {},
         Peer::CharacterServer,
         "0x0065 char server entry account=",
         "silent at the character server for 100 ms; closing"},
        // Requests of a phase the connection is not in are ignored, whatever they ask.
        {"a map load from a connection not on the map", At::New, fixtures::map_loaded_007d().take(),
         "0x007D ignored (2 bytes): the connection is new, the request is for one loading a map or on a map", true},
        {"a skill raise from a connection at the character server", At::CharServer,
         fixtures::skill_up_0112(sample_world::PASSIVE_SKILL_ID).take(),
         "0x0112 ignored (4 bytes): the connection is at the character server, the request is for one on a map", true},
        {"a skill used from a logged-in connection", At::New,
         cat({fixtures::login_0064(55, "mallory", "pw", 22).take(),
              fixtures::use_skill_083c(1, sample_world::SELF_SKILL_ID, 2000001).take()}),
         "0x083C ignored (10 bytes): the connection is logged in, the request is for one on a map", true},
        {"a character request from the map", At::Map, fixtures::select_char_0066(0).take(),
         "0x0066 ignored (3 bytes): the connection is on a map, the request is for one at the character server", true},
        {"a stylist's choice of no hair style", At::Map, fixtures::stylist_0b62(0, 2).take(),
         "0x0B62 stylist refused style=0 color=2", true},
        {"a stylist's choice of a hair style past the heads", At::Map, fixtures::stylist_0b62(43, 0).take(),
         "0x0B62 stylist refused style=43 color=0", true},
        {"a stylist's choice of a hair colour without its palette", At::Map, fixtures::stylist_0b62(3, 5).take(),
         "0x0B62 stylist refused style=3 color=5", true},
        {"a stylist's choice from a connection at the character server", At::CharServer,
         fixtures::stylist_0b62(3, 0).take(),
         "0x0B62 ignored (6 bytes): the connection is at the character server, the request is for one on a map", true},
        {"a stylist's choice while the map loads", At::Loading, fixtures::stylist_0b62(3, 0).take(),
         "0x0B62 ignored (6 bytes): the connection is loading a map, the request is for one on a map", true},
        {"a palette for a character of no account's own at the character server", At::CharServer,
         fixtures::palette_packet(0x0B63, 424242, std::vector<uint8_t>(48, 1)).take(),
         "0x0B63 hair palette char=424242 refused: not the account's character", true},
        {"a second map entry on a connection on the map", At::Map, fixtures::map_entry_0360(2000002, 1, 1, 0, 1).take(),
         "0x0360 ignored (19 bytes): the connection is on a map, the request is for one new", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> report;
        LocalServer server([&](const std::string& line) { report.push_back(line); });
        std::string error;
        ASSERT_TRUE(server.start(0, &error)) << error;
        if (!c.before.empty()) {
            RawClient first(server, report);
            ASSERT_TRUE(first.send(c.before));
            ASSERT_TRUE(first.wait_line("0x0064 login")) << all(report, 0);
            ASSERT_TRUE(first.close()) << all(report, 0);
        }
        std::vector<std::unique_ptr<RawClient>> silent;
        if (c.silent) {
            // Peers that do what the case says, then nothing, until the server turns a connection
            // away: every place is held. Then their bound runs out.
            const auto accepted = [&](size_t mark) { // the connection made after mark, or turned away
                EXPECT_TRUE(stepped_to(server, report, "", mark)) << all(report, 0);
                return report[mark].rfind("accepted ", 0) == 0;
            };
            size_t held = 0;
            for (uint32_t i = 0;
                 std::none_of(report.begin(), report.end(),
                              [](const std::string& l) { return l.rfind("refused a connection: ", 0) == 0; });
                 ++i) {
                ASSERT_LT(i, 1000u) << all(report, 0);
                const std::string user = "idler" + std::to_string(i);
                Pass pass;
                if (c.peer == Peer::MapEntry) {
                    const size_t opened = report.size();
                    RawClient door(server, report);
                    if (!accepted(opened))
                        break;
                    pass = door.select(door.log_in(user));
                    ASSERT_TRUE(door.close()) << all(report, 0);
                }
                const size_t mark = report.size();
                silent.push_back(std::make_unique<RawClient>(server, report));
                if (!accepted(mark))
                    break;
                ++held;
                if (c.peer == Peer::MapEntry) {
                    ASSERT_TRUE(silent.back()->send(pass.map_entry()));
                } else if (c.peer == Peer::CharacterServer) {
                    ASSERT_TRUE(silent.back()->send(silent.back()->log_in(user).char_server_entry()));
                }
                if (c.peer != Peer::None) {
                    ASSERT_TRUE(silent.back()->wait_line(c.peer_line, mark)) << all(report, mark);
                }
            }
            server.login_wait_ms = server.idle_wait_ms = 100;
            ASSERT_TRUE(stepped_to(server, report, c.bound_line, 0, held)) << all(report, 0);
            server.login_wait_ms = 10000;
            server.idle_wait_ms = 30000;
        }
        std::unique_ptr<RawClient> listener;
        if (c.listener) {
            listener = play(server, report, "listener");
        }
        const size_t opened = report.size();
        RawClient client(server, report);
        ASSERT_TRUE(client.wait_line("accepted ", opened)) << all(report, 0);
        if (c.at == At::CharServer) {
            const Pass pass = client.log_in("mallory");
            ASSERT_TRUE(client.send(pass.char_server_entry()));
            ASSERT_TRUE(client.wait_line("0x0065 char server entry account=" + std::to_string(pass.account), opened))
                << all(report, 0);
        } else if (c.at != At::New) {
            const Pass pass = select(server, report, log_in(server, report, "mallory"));
            const size_t mark = report.size();
            ASSERT_TRUE(client.send(c.at == At::Map ? cat({pass.map_entry(), fixtures::map_loaded_007d().take()})
                                                    : pass.map_entry()));
            ASSERT_TRUE(client.wait_line(c.at == At::Map ? "0x007D map loaded" : "0x0360 map entry", mark))
                << all(report, 0);
        }
        const size_t start = report.size();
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
        if (listener) { // it heard the talker's first lines (under the talker's own name)
            EXPECT_TRUE(listener->wait_answer(0x008D, 8, at_limit.substr(at_limit.find(" : "))))
                << listener->answer_ids();
        }
    }
}

// A map entry plays only the character the character server handed over to the session its
// login began, and once: a stranger who names a player's account (every client sees it in the
// spawns), a key that is not the session's, another character of the account, a hand-over taken
// already or an account the login never let in is refused (0x006A with its code) and closed.
// The stranger's map load is never taken, nobody's session ends, whoever plays goes on, and a
// hand-over that waits is still there for its own client.
TEST(LocalServer, AMapEntryPlaysOnlyTheCharacterHandedOverToItsLogin)
{
    // The account's player: its hero handed over and not yet entered; on the map; gone again.
    enum class Player { HandedOver, OnMap, Left };
    using Entry = Bytes (*)(const Pass& player); // the stranger's, from what the player was handed
    struct Case {
        const char* what;
        Player player;
        Entry entry;
        std::string why; // the refusal's reason in its report line
        uint8_t code;    // 0x006A's: 0 rejected, 2 an invalid account, 3 an invalid character
    } cases[] = {
        {"a stranger naming a player on the map, with the key a login once handed everyone", Player::OnMap,
         [](const Pass& p) { return fixtures::map_entry_0360(p.account, p.char_id, 0x1111, 0, 1).take(); },
         "not the key of its login", 0},
        {"a key one off while the hand-over waits", Player::HandedOver,
         [](const Pass& p) { return fixtures::map_entry_0360(p.account, p.char_id, p.login_id1 ^ 1, 0, 1).take(); },
         "not the key of its login", 0},
        {"the second key in the first's place", Player::HandedOver,
         [](const Pass& p) { return fixtures::map_entry_0360(p.account, p.char_id, p.login_id2, 0, 1).take(); },
         "not the key of its login", 0},
        {"another character of the account than the one handed over", Player::HandedOver,
         [](const Pass& p) { return fixtures::map_entry_0360(p.account, p.char_id + 1, p.login_id1, 0, 1).take(); },
         "not the character handed over", 3},
        {"the hand-over again while its player plays", Player::OnMap, [](const Pass& p) { return p.map_entry(); },
         "not the character handed over", 3},
        {"the hand-over again after its session ended", Player::Left, [](const Pass& p) { return p.map_entry(); },
         "not the character handed over", 3},
        {"an account the login never let in", Player::OnMap,
         [](const Pass& p) { return fixtures::map_entry_0360(p.account + 1, p.char_id, p.login_id1, 0, 1).take(); },
         "not logged in", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage stage;
        stage.log_in(0);
        // The hero (slot 0) handed over; a second character in slot 1 beside it.
        const Pass pass = select(stage.server, stage.report, stage.passes[0], 0,
                                 fixtures::create_char_0a39("Second", 1, 0, 0, 0, 1).take());
        ASSERT_EQ(pass.char_id, hero(0));
        std::unique_ptr<RawClient> player;
        if (c.player != Player::HandedOver)
            player = enter_map(stage.server, stage.report, pass);
        if (c.player == Player::Left) {
            const size_t mark = stage.report.size();
            player.reset();
            ASSERT_TRUE(stepped_to(stage.server, stage.report, "player left Wanderer", mark)) << all(stage.report, 0);
        }

        const size_t mark = stage.report.size();
        RawClient stranger(stage.server, stage.report);
        const Bytes entry = c.entry(pass);
        ASSERT_TRUE(stranger.send(cat({entry, fixtures::map_loaded_007d().take()})));
        const std::string line = "0x0360 map entry account=" + std::to_string(u32_at(entry, 2)) +
                                 " char=" + std::to_string(u32_at(entry, 6)) + " refused: " + c.why;
        EXPECT_TRUE(stranger.wait_line(line, mark)) << all(stage.report, mark);
        EXPECT_TRUE(stranger.wait_line("closed ", mark)) << all(stage.report, mark);
        EXPECT_TRUE(stranger.wait_answer(0x006A, 2, std::string(1, static_cast<char>(c.code))))
            << stranger.answer_ids();
        const std::string after = all(stage.report, mark);
        EXPECT_EQ(after.find("session ended"), std::string::npos) << after;
        EXPECT_EQ(after.find("0x007D"), std::string::npos) << after;

        if (c.player == Player::OnMap) { // served on, never told it was logged in elsewhere
            ASSERT_TRUE(player->send(fixtures::name_request_0887(LocalServer::NPC_ID).take()));
            EXPECT_TRUE(player->wait_answer(0x0A30, 6, "Ferryman")) << player->answer_ids();
            EXPECT_EQ(player->count(0x0081), 0u) << player->answer_ids();
        } else if (c.player == Player::HandedOver) { // its own client's entry still plays it
            player = enter_map(stage.server, stage.report, pass);
        }
    }
}

// Made-up map entries hold no place: more of them than there are places, each with its map
// load and its connection left open by its peer, are each refused and closed, and a player who
// logs in then plays.
TEST(LocalServer, MadeUpMapEntriesHoldNoPlace)
{
    Stage stage;
    std::vector<std::unique_ptr<RawClient>> strays;
    for (uint32_t i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        const size_t mark = stage.report.size();
        strays.push_back(std::make_unique<RawClient>(stage.server, stage.report));
        ASSERT_TRUE(strays.back()->send(cat(
            {fixtures::map_entry_0360(3000000 + i, 160000 + i, 1, 0, 1).take(), fixtures::map_loaded_007d().take()})));
        ASSERT_TRUE(strays.back()->wait_line("0x0360 map entry account=" + std::to_string(3000000 + i) +
                                                 " char=" + std::to_string(160000 + i) + " refused: not logged in",
                                             mark))
            << all(stage.report, mark);
        ASSERT_TRUE(strays.back()->wait_line("closed ", mark)) << all(stage.report, mark);
    }
    std::unique_ptr<RawClient> player = stage.enter();
    EXPECT_EQ(all(stage.report, 0).find("refused a connection"), std::string::npos) << all(stage.report, 0);
}

// A flood of refused requests on one connection writes its first refusals line by line, then
// one line for each REFUSALS_SUMMED of them and one for the rest as the connection closes, each
// naming the last; what the connection asks after them is still served and reported.
TEST(LocalServer, AFloodOfRefusalsIsSummedUpInTheReport)
{
    std::vector<std::string> report;
    LocalServer server([&](const std::string& line) { report.push_back(line); });
    std::string error;
    ASSERT_TRUE(server.start(0, &error)) << error;
    RawClient client(server, report);
    ASSERT_TRUE(client.wait_line("accepted 0")) << all(report, 0);

    // Refusals of two kinds in turn: a map load on a new connection (ignored), a character
    // server entry of an account the login never let in (refused); then a login.
    const std::string ignored =
        "0x007D ignored (2 bytes): the connection is new, the request is for one loading a map or on a map";
    const std::string refused = "0x0065 char server entry account=77 refused: not logged in";
    const size_t total = LocalServer::REFUSALS_REPORTED + LocalServer::REFUSALS_SUMMED + 7;
    const Bytes load = fixtures::map_loaded_007d().take(), entry = fixtures::char_server_entry_0065(77, 1, 2, 1).take();
    Bytes flood;
    for (size_t i = 0; i < total; ++i)
        flood.insert(flood.end(), (i % 2 ? entry : load).begin(), (i % 2 ? entry : load).end());
    const size_t start = report.size();
    ASSERT_TRUE(client.send(cat({flood, fixtures::login_0064(55, "flooder", "pw", 22).take()})));
    ASSERT_TRUE(client.wait_line("0x0064 login version=55 user=flooder", start)) << all(report, start);
    ASSERT_TRUE(client.close()) << all(report, start);

    const std::vector<std::string> lines(report.begin() + static_cast<std::ptrdiff_t>(start), report.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ignored), LocalServer::REFUSALS_REPORTED / 2) << all(lines, 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), refused), LocalServer::REFUSALS_REPORTED / 2) << all(lines, 0);
    // The refusal that fills the first sum (an entry) is its last; the last of all (a map load)
    // ends the one at the close.
    const std::string summed =
        std::to_string(LocalServer::REFUSALS_SUMMED) + " more refusals of this connection, the last: " + refused;
    const auto sum = std::find(lines.begin(), lines.end(), summed);
    ASSERT_NE(sum, lines.end()) << all(lines, 0);
    const auto login = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("0x0064 login version=55 user=flooder", 0) == 0;
    });
    EXPECT_LT(sum, login) << all(lines, 0);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "7 more refusals of this connection, the last: " + ignored) << all(lines, 0);
    EXPECT_EQ(lines.back(), "closed 0");
    EXPECT_EQ(lines.size(), LocalServer::REFUSALS_REPORTED + 4) << all(lines, 0); // the sums, the login, the close
}

// A player's flood of taken requests (walks to one cell, sits and stands, one emote) writes the
// first lines of each request line by line, then one line for each REPEATS_SUMMED more of it and
// one for the rest as the connection closes; another request is reported at once.
TEST(LocalServer, AFloodOfTheSameRequestsIsSummedUpInTheReport)
{
    Stage stage;
    std::unique_ptr<RawClient> player = stage.enter();
    const std::string lines[] = {"0x0363 walk to=" + std::to_string(sample_world::SPAWN_X + 1) + "," +
                                     std::to_string(sample_world::SPAWN_Y),
                                 "0x0369 action type=2", "0x00BF emote id=1", "0x0369 action type=3"};
    const Bytes round =
        cat({fixtures::walk_0363(sample_world::SPAWN_X + 1, sample_world::SPAWN_Y).take(),
             fixtures::action_0369(0, 2).take(), fixtures::emote_00bf(1).take(), fixtures::action_0369(0, 3).take()});
    const size_t total = LocalServer::REPEATS_REPORTED + LocalServer::REPEATS_SUMMED + 7;
    Bytes flood;
    for (size_t i = 0; i < total; ++i)
        flood.insert(flood.end(), round.begin(), round.end());
    const size_t start = stage.report.size();
    ASSERT_TRUE(player->send(cat({flood, fixtures::emote_00bf(2).take()})));
    ASSERT_TRUE(player->wait_line("0x00BF emote id=2", start)) << all(stage.report, start);
    ASSERT_TRUE(player->close()) << all(stage.report, start);

    const std::vector<std::string> report(stage.report.begin() + static_cast<std::ptrdiff_t>(start),
                                          stage.report.end());
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(std::count(report.begin(), report.end(), line), LocalServer::REPEATS_REPORTED);
        const auto sum =
            std::find(report.begin(), report.end(),
                      std::to_string(LocalServer::REPEATS_SUMMED) + " more times for this connection: " + line);
        const auto rest = std::find(report.begin(), report.end(), "7 more times for this connection: " + line);
        const auto other = std::find(report.begin(), report.end(), "0x00BF emote id=2");
        EXPECT_LT(sum, other) << all(report, 0);
        EXPECT_LT(other, rest) << all(report, 0);
        EXPECT_NE(rest, report.end()) << all(report, 0);
    }
    EXPECT_LT(report.size(), 4 * LocalServer::REPEATS_REPORTED + 20) << all(report, 0);
    EXPECT_EQ(all(report, 0).find("refus"), std::string::npos) << all(report, 0);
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
    ASSERT_TRUE(client.send(client.log_in("early").char_server_entry()));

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
