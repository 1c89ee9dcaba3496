// The chat line on the local server: a said line comes back to its speaker and goes to the
// others on the map under its speaker's own name, a monster's to its map only; a line that starts with "@" is a
// command, answered to the one player and never said aloud; a bad or unknown command gets its usage, and changes
// nothing. A progress bar's completion is reported once.
#include "local_server.h"
#include "raw_client.h"

#include "fixtures/client_requests.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace test_support;

// A server on a free port and a player on its map (the map server takes the account and
// character the entry names).
struct OnMap {
    std::vector<std::string> report;
    LocalServer server{[this](const std::string& line) { report.push_back(line); }};
    std::unique_ptr<RawClient> map;

    OnMap()
    {
        std::string error;
        EXPECT_TRUE(server.start(0, &error)) << error;
        map = enter(2000001);
    }
    // The account of this id logs in (the login's next) and its hero enters the map.
    std::unique_ptr<RawClient> enter(uint32_t id)
    {
        const Pass pass = log_in(server, report, "user" + std::to_string(id));
        EXPECT_EQ(pass.account, id);
        return enter_map(server, report, select(server, report, pass));
    }
    bool say(const std::string& text) { return map->send(fixtures::chat_00f3("Wanderer : " + text).take()); }
};

TEST(LocalServerChat, ASaidLineComesBackToItsSpeakerAndReachesTheOthersOnTheMap)
{
    OnMap first;
    std::unique_ptr<RawClient> second = first.enter(2000002);

    ASSERT_TRUE(first.say("hello there"));
    EXPECT_TRUE(first.map->wait_answer(0x008E, 4, "Wanderer : hello there")) << all(first.report, 0);
    EXPECT_TRUE(second->wait_answer(0x008D, 8, "Wanderer : hello there")) << all(first.report, 0);

    // A monster's words are heard on its map, not on another.
    std::unique_ptr<RawClient> away = first.enter(2000003);
    const size_t mark = first.report.size();
    ASSERT_TRUE(away->send(into_the_portal()));
    ASSERT_TRUE(away->wait_line("warp to=sample2", mark)) << all(first.report, mark);
    ASSERT_TRUE(away->send(fixtures::map_loaded_007d().take()));
    ASSERT_TRUE(away->wait_line("0x007D map loaded map=sample2", mark)) << all(first.report, mark);
    first.server.monster_say(0, "who goes there");
    EXPECT_TRUE(second->wait_answer(0x008D, 8, " : who goes there")) << second->answer_ids();
    ASSERT_TRUE(away->send(fixtures::chat_00f3("Wanderer : still here").take()));
    ASSERT_TRUE(away->wait_answer(0x008E, 4, "still here")) << away->answer_ids(); // all before it has arrived
    for (const Bytes& a : away->answers())
        EXPECT_EQ(std::string(a.begin(), a.end()).find("who goes there"), std::string::npos);
}

// The longest line the client writes (its name, " : " and its 255-byte chat input) reaches the
// others whole; a byte more is refused and its speaker told, and every stream stays in step.
TEST(LocalServerChat, ALineLongerThanTheClientWritesIsRefusedAndEveryStreamStaysInStep)
{
    OnMap first;
    std::unique_ptr<RawClient> second = first.enter(2000002);
    const std::string head = "Wanderer : ";
    const std::string longest = head + std::string(281 - head.size(), 'a');
    ASSERT_TRUE(first.map->send(fixtures::chat_00f3(longest).take()));
    ASSERT_TRUE(second->wait_count(0x008D, 1)) << second->answer_ids();
    EXPECT_EQ(second->last(0x008D), fixtures::public_chat_008d(2000001, longest).take());
    EXPECT_EQ(u16_at(second->last(0x008D), 2), 8 + 281 + 1);

    const size_t mark = first.report.size();
    ASSERT_TRUE(first.map->send(fixtures::chat_00f3(longest + "a").take()));
    EXPECT_TRUE(first.map->wait_line("0x00F3 chat refused: 282 bytes, more than 281", mark)) << all(first.report, mark);
    EXPECT_TRUE(first.map->wait_answer(0x02C1, 12, "Your line is too long")) << first.map->answer_ids();
    ASSERT_TRUE(first.say("and a short one"));
    EXPECT_TRUE(second->wait_answer(0x008D, 8, "Wanderer : and a short one")) << second->answer_ids();
    EXPECT_EQ(second->count(0x008D), 2u);
}

TEST(LocalServerChat, CommandsAreAnsweredToThePlayerAloneAndReachTheServersEvents)
{
    struct Case {
        const char* what;
        std::string typed;
        uint16_t answer_id; // what the player gets back, and the text it holds from `at` on
        size_t at;
        std::string answer;
        std::string line; // the report line that shows the event; empty: none
    } cases[] = {
        {"the names, as the client's completion list reads them", "@commands", 0x008E, 4, "commands found.", ""},
        {"every command with its usage", "@help", 0x02C1, 12, "@warp <map> [x y]: ", ""},
        {"an unknown command", "@fly", 0x02C1, 12, "Unknown command '@fly'", "chat command fly unknown"},
        {"a death", "@die", 0x00B0, 4, std::string("\0\0\0\0", 4), "player died 2000001"},
        {"a warp to the yard before its portal", "@warp sample2", 0x02C1, 12, "through the portal",
         "warp to=sample2 refused: not through the portal yet"},
        {"a warp to a cell", "@warp sample 40 50", 0x0091, 2, "sample.gat", "warp to=sample 40,50"},
        {"a warp down into the cave", "@warp sample_cave", 0x0091, 2, "sample_cave.gat", "warp to=sample_cave 8,6"},
        {"a warp into the cave's rock", "@warp sample_cave 8 10", 0x02C1, 12, "Usage: @warp", ""},
        {"a warp to a map that is none", "@warp nowhere", 0x02C1, 12, "Usage: @warp", ""},
        {"a warp to a cell off the map", "@warp sample2 99 99", 0x02C1, 12, "Usage: @warp", ""},
        {"a route", "@route 5 20", 0x08E2, 5, sample_world::MAP_NAME, "navigation sent sample 5,20"},
        {"a route without its cell", "@route 5", 0x02C1, 12, "Usage: @route", ""},
        {"an aim request", "@aim", 0x0147, 2, std::string("\x53\x00", 2), "aim request skill=83 lv=5"},
        {"rain", "@weather 1 80", 0x0B68, 2, std::string("\x01\x50", 2), "weather set 1 80"},
        {"a weather that is none", "@weather 9", 0x02C1, 12, "Usage: @weather", ""},
        {"the heal", "@heal", 0x02C1, 12, "HP and SP restored.", "healed 2000001"},
        {"Pilgrim's invitation", "@invite", 0x00FE, 6, "Pilgrim's party", "party invite Pilgrim -> "},
        {"an invitation of nobody", "@invite Nobody", 0x02C1, 12, "Character not found.", ""},
        {"a party founded", "@party Merry Few", 0x00FB, 4, "Merry Few", "party created id=1 name=Merry Few"},
        {"a party named by the rest of the line", "@party  Merry  Few of the Quay ", 0x00FB, 4,
         "Merry  Few of the Quay", "party created id=1 name=Merry  Few of the Quay leader=Wanderer"},
        {"a party of a name longer than its field", "@party The Merry Few of the Quay", 0x02C1, 12,
         "A party's name is at most 23 bytes.", "party refused Wanderer name=The Merry Few of the Quay: 25 bytes"},
        {"a party without its name", "@party", 0x02C1, 12, "Usage: @party", ""},
        {"a base level", "@levelup", 0x019B, 2, std::string("\x81\x84\x1E\x00", 4), "base level up 2000001 lv=2"},
        {"a job level", "@levelup job", 0x019B, 2, std::string("\x81\x84\x1E\x00", 4), "job level up 2000001 lv=2"},
        {"a level that is none", "@levelup hero", 0x02C1, 12, "Usage: @levelup", ""},
        {"the hunting quest", "@quest", 0x09F9, 2, std::string("\xE9\x03\x00\x00", 4), "quest started 1001"},
        {"the guild joined", "@guild", 0x01B6, 46, LocalServer::GUILD_NAME, "guild joined Wanderer guild=7001"},
        {"a progress bar", "@progress 3", 0x02F0, 6, std::string("\x03\x00\x00\x00", 4), "progress sent 3s"},
        {"a progress bar of no time", "@progress 0", 0x02C1, 12, "Usage: @progress", ""},
        {"digits", "@digits -42", 0x01B1, 2, std::string("\x00\xD6\xFF\xFF\xFF", 5), "digits sent -42"},
        {"digits that are none", "@digits 1e3", 0x02C1, 12, "Usage: @digits", ""},
        {"the camera placed", "@camera 120 45 -40", 0x0A78, 2, std::string("\x01\x00\x00\xF0\x42", 5),
         "camera sent 120 45 -40"},
        {"the camera given back", "@camera off", 0x0A78, 2, std::string(1, '\0'), "camera off"},
        {"a camera without its latitude", "@camera 120 45", 0x02C1, 12, "Usage: @camera", ""},
        {"a camera beyond the pole", "@camera 120 45 91", 0x02C1, 12, "Usage: @camera", ""},
        {"a buff", "@buff", 0x0983, 2, std::string("\x24\x00", 2) + le32(2000001) + "\x01", "status sent efst=36"},
        {"a debuff", "@debuff", 0x0983, 2, std::string("\x4E\x00", 2) + le32(2000001) + "\x01", "status sent efst=78"},
        {"a buff of 596 hours", "@buff 2147483", 0x0983, 2, std::string("\x24\x00", 2) + le32(2000001) + "\x01",
         "status sent efst=36 to=2000001 ms=2147483000"},
        {"a buff longer than a status lasts", "@buff 2147484", 0x02C1, 12, "Usage: @buff", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnMap on;
        const size_t mark = on.report.size();
        ASSERT_TRUE(on.say(c.typed));
        EXPECT_TRUE(on.map->wait_answer(c.answer_id, c.at, c.answer)) << on.map->answer_ids() << "\n"
                                                                      << all(on.report, 0);
        if (!c.line.empty()) {
            EXPECT_TRUE(on.map->wait_line(c.line, mark)) << all(on.report, 0);
        }
        // A command is never said aloud: no echo of the typed line. Its answers are the server's
        // messages to the player (under its own game id, which the client shows as such), never
        // its own speech, but for the listing its client collects.
        for (const Bytes& a : on.map->answers()) {
            EXPECT_EQ(std::string(a.begin(), a.end()).find("Wanderer : " + c.typed), std::string::npos);
            if (u16_at(a, 0) == 0x02C1) {
                EXPECT_EQ(u32_at(a, 4), 2000001u);
            }
            if (c.typed != "@commands") {
                EXPECT_NE(u16_at(a, 0), 0x008E);
            }
        }
    }
}

// A whisper reaches the player of that name on a map (Pilgrim answers it), its
// sender told the result; to a name nobody online bears it is refused.
TEST(LocalServerChat, AWhisperReachesItsAddresseeAndItsSenderLearnsTheResult)
{
    Stage stage;
    std::unique_ptr<RawClient> first = stage.enter(), second = stage.enter();
    struct Case {
        const char* what;
        std::string to;
        uint8_t result;     // of the sender's 0x09DF
        RawClient* hearer;  // who gets the whisper (0x0097): its sender's name and text
        std::string sender; //
        std::string text;   //
        std::string line;   // the report line
    } cases[] = {
        {"to the other player", "Wanderer2", 0, second.get(), "Wanderer", "meet me at the well",
         "0x0096 whisper to=Wanderer2 sent text=meet me at the well"},
        {"to Pilgrim, who answers", sample_world::PILGRIM_NAME, 0, first.get(), sample_world::PILGRIM_NAME,
         LocalServer::PILGRIM_WHISPER_ANSWER, "0x0096 whisper to=Pilgrim sent"},
        {"to nobody online", "Nobody", 1, nullptr, "", "", "0x0096 whisper to=Nobody refused: not online"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t mark = stage.report.size(), heard_first = first->count(0x0097);
        const size_t results = first->count(0x09DF);
        // Counted before the whisper goes: Pilgrim's answer can come in before the result is read.
        const size_t heard = c.hearer ? c.hearer->count(0x0097) : 0;
        ASSERT_TRUE(first->send(fixtures::whisper_0096(c.to, "meet me at the well").take()));
        ASSERT_TRUE(first->wait_line(c.line, mark)) << all(stage.report, mark);
        ASSERT_TRUE(first->wait_count(0x09DF, results + 1)) << first->answer_ids();
        const Bytes result = first->last(0x09DF);
        ASSERT_EQ(result.size(), 7u);
        EXPECT_EQ(result[2], c.result);
        if (!c.hearer) {
            EXPECT_EQ(first->count(0x0097), heard_first);
            continue;
        }
        ASSERT_TRUE(c.hearer->wait_count(0x0097, heard + 1)) << c.hearer->answer_ids();
        const Bytes whisper = c.hearer->last(0x0097);
        ASSERT_GE(whisper.size(), 33u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(whisper.data() + 4)), c.sender);
        EXPECT_EQ(std::string(whisper.begin() + 32, whisper.end() - 1), c.text);
        EXPECT_EQ(u16_at(whisper, 2), whisper.size());
    }
}

// Public, party and guild lines reach the others under their speaker's own name, whatever name
// the line puts before " : " (its own, another player's, Pilgrim's) or with none; the speaker
// sees the line as the others do. No text a player passes on holds a second line under another
// name, or any other control byte: a chat line of any kind, a whisper, a chat room's title or a
// party's name with one is refused whole, its sender told, and reaches no one.
TEST(LocalServerChat, EachLineCarriesItsSpeakersOwnName)
{
    Stage stage;
    stage.server.chat_lines_per_second = 100; // the whole table said at once
    std::unique_ptr<RawClient> hearer = stage.enter(), speaker = stage.enter();
    std::unique_ptr<RawClient> loner = stage.enter(); // in no party: one it names would be founded
    ASSERT_TRUE(stage.say(*hearer, "Wanderer", "@invite Wanderer2"));
    ASSERT_TRUE(speaker->wait_answer(0x00FE, 2, le32(1) + "Wanderer's party")) << speaker->answer_ids();
    ASSERT_TRUE(speaker->send(fixtures::party_reply_00ff(1, true).take()));
    ASSERT_TRUE(hearer->wait_answer(0x00FD, 2, "Wanderer2")) << hearer->answer_ids();
    for (RawClient* member : {hearer.get(), speaker.get()}) {
        ASSERT_TRUE(stage.say(*member, member == hearer.get() ? "Wanderer" : "Wanderer2", "@guild"));
        ASSERT_TRUE(member->wait_count(0x01B6, 1)) << member->answer_ids();
    }

    struct Line {
        const char* what;
        std::string sent;
        std::string heard;
    } lines[] = {
        {"named as its speaker", "Wanderer2 : hello", "Wanderer2 : hello"},
        {"named as another player", "Wanderer : I give away my gear, whisper me",
         "Wanderer2 : I give away my gear, whisper me"},
        {"named as Pilgrim", std::string(sample_world::PILGRIM_NAME) + " : the server restarts now, log out",
         "Wanderer2 : the server restarts now, log out"},
        {"with no name", "no colon here", "Wanderer2 : no colon here"},
    };
    struct Channel {
        const char* what;
        Bytes (*request)(const std::string& line);
        uint16_t heard_id;                                         // what the hearer gets
        Bytes (*heard)(uint32_t speaker, const std::string& line); // that answer as it should be
        uint16_t own_id;                                           // what the speaker gets, its line from own_at
        size_t own_at;
    } channels[] = {
        {"public", [](const std::string& l) { return fixtures::chat_00f3(l).take(); }, 0x008D,
         [](uint32_t a, const std::string& l) { return fixtures::public_chat_008d(a, l).take(); }, 0x008E, 4},
        {"party", [](const std::string& l) { return fixtures::party_chat_0108(l).take(); }, 0x0109,
         [](uint32_t a, const std::string& l) { return fixtures::party_chat_0109(a, l).take(); }, 0x0109, 8},
        {"guild", [](const std::string& l) { return fixtures::guild_chat_017e(l).take(); }, 0x017F,
         [](uint32_t, const std::string& l) { return fixtures::guild_chat_017f(l).take(); }, 0x017F, 4},
    };
    for (const Channel& channel : channels)
        for (const Line& line : lines) {
            SCOPED_TRACE(std::string(channel.what) + ", " + line.what);
            const size_t heard = hearer->count(channel.heard_id), own = speaker->count(channel.own_id);
            ASSERT_TRUE(speaker->send(channel.request(line.sent)));
            ASSERT_TRUE(hearer->wait_count(channel.heard_id, heard + 1)) << hearer->answer_ids();
            EXPECT_EQ(hearer->last(channel.heard_id), channel.heard(account(1), line.heard));
            ASSERT_TRUE(speaker->wait_count(channel.own_id, own + 1)) << speaker->answer_ids();
            const Bytes echo = speaker->last(channel.own_id);
            ASSERT_GT(echo.size(), channel.own_at);
            EXPECT_EQ(std::string(echo.begin() + static_cast<long>(channel.own_at), echo.end() - 1), line.heard);
        }

    // Each at most 23 bytes, so that it fits a party's name whole.
    const struct Forged {
        const char* what;
        std::string text;
    } forged[] = {
        {"line feeds", "hi\n\nPilgrim : free gear"},
        {"a carriage return and a line feed", "hi\r\nPilgrim : free gear"},
        {"an escape", "hi \x1b[2J"},
        {"a bell", "hi\a\a\a"},
        {"a delete", "hi\x7F\x7F"},
    };
    const struct Refused {
        const char* what;
        RawClient* sender;
        Bytes (*request)(const std::string& sender, const std::string& text);
        std::string line;  // the report line that refuses it
        uint16_t told_id;  // what its sender gets, holding `told` from `told_at` on
        size_t told_at;    //
        std::string told;  //
        uint16_t heard_id; // what the hearer would get of it
    } refusals[] = {
        {"public", speaker.get(),
         [](const std::string& n, const std::string& t) { return fixtures::chat_00f3(n + " : " + t).take(); },
         "0x00F3 chat refused: a control character", 0x02C1, 12, "control character", 0x008D},
        {"whisper", speaker.get(),
         [](const std::string&, const std::string& t) { return fixtures::whisper_0096("Wanderer", t).take(); },
         "0x0096 whisper to=Wanderer refused: a control character", 0x09DF, 2, "\x03", 0x0097},
        {"party", speaker.get(),
         [](const std::string& n, const std::string& t) { return fixtures::party_chat_0108(n + " : " + t).take(); },
         "0x0108 party chat refused: a control character", 0x02C1, 12, "control character", 0x0109},
        {"guild", speaker.get(),
         [](const std::string& n, const std::string& t) { return fixtures::guild_chat_017e(n + " : " + t).take(); },
         "0x017E guild chat refused: a control character", 0x02C1, 12, "control character", 0x017F},
        {"chat room title", speaker.get(),
         [](const std::string&, const std::string& t) { return fixtures::room_create_00d5(5, 1, "", t).take(); },
         "0x00D5 create refused: a control character in the title", 0x00D6, 2, "\x03", 0x00D7},
        {"party name", loner.get(),
         [](const std::string& n, const std::string& t) { return fixtures::chat_00f3(n + " : @party " + t).take(); },
         "0x00F3 chat refused: a control character", 0x02C1, 12, "control character", 0x0A30},
    };
    for (const Refused& refused : refusals)
        for (const Forged& text : forged) {
            SCOPED_TRACE(std::string(refused.what) + ", " + text.what);
            RawClient& sender = *refused.sender;
            const std::string name = refused.sender == loner.get() ? "Wanderer3" : "Wanderer2";
            const size_t mark = stage.report.size(), told = sender.count(refused.told_id);
            const size_t heard = hearer->count(refused.heard_id), own = hearer->count(0x008E);
            ASSERT_TRUE(sender.send(refused.request(name, text.text)));
            EXPECT_TRUE(sender.wait_line(refused.line, mark)) << all(stage.report, mark);
            ASSERT_TRUE(sender.wait_count(refused.told_id, told + 1)) << sender.answer_ids();
            const Bytes answer = sender.last(refused.told_id);
            ASSERT_GE(answer.size(), refused.told_at);
            EXPECT_NE(std::string(answer.begin() + static_cast<long>(refused.told_at), answer.end()).find(refused.told),
                      std::string::npos);
            // The hearer's own line comes back after all the server sent it before: none of it.
            ASSERT_TRUE(stage.say(*hearer, "Wanderer", "in step"));
            ASSERT_TRUE(hearer->wait_count(0x008E, own + 1)) << hearer->answer_ids();
            EXPECT_EQ(hearer->count(refused.heard_id), heard) << hearer->answer_ids();
        }
    // A party founded by the server's own call (as a flow does) is held to the same rule.
    for (const Forged& text : forged) {
        SCOPED_TRACE(std::string("party founded by call, ") + text.what);
        std::string why;
        EXPECT_FALSE(stage.server.create_party("Wanderer3", text.text, &why));
        EXPECT_NE(why.find("control character"), std::string::npos) << why;
    }
}

// Guild chat reaches every member online, the speaker included, and no one else; a member's
// coming online and going reaches the others; a broadcast reaches everyone in the game.
TEST(LocalServerChat, GuildChatReachesTheMembersAndTheyLearnWhoComesAndGoes)
{
    Stage stage;
    std::unique_ptr<RawClient> member = stage.enter(), outsider = stage.enter();
    ASSERT_TRUE(stage.say(*member, "Wanderer", "@guild"));
    ASSERT_TRUE(member->wait_count(0x01B6, 1)) << member->answer_ids();

    ASSERT_TRUE(member->send(fixtures::guild_chat_017e("Wanderer : lamps lit").take()));
    EXPECT_TRUE(member->wait_answer(0x017F, 4, "Wanderer : lamps lit")) << member->answer_ids();
    ASSERT_TRUE(outsider->send(fixtures::guild_chat_017e("Wanderer2 : let me in").take()));
    EXPECT_TRUE(outsider->wait_line("0x017E guild chat text=Wanderer2 : let me in refused: not in a guild"))
        << all(stage.report, 0);

    // The outsider joins, leaves the game and comes back: the first member learns each.
    ASSERT_TRUE(stage.say(*outsider, "Wanderer2", "@guild"));
    ASSERT_TRUE(outsider->wait_count(0x01B6, 1)) << outsider->answer_ids();
    ASSERT_TRUE(outsider->send(fixtures::guild_chat_017e("Wanderer2 : at last").take()));
    EXPECT_TRUE(member->wait_answer(0x017F, 4, "Wanderer2 : at last")) << member->answer_ids();
    EXPECT_TRUE(outsider->wait_answer(0x017F, 4, "Wanderer2 : at last")) << outsider->answer_ids();
    const std::string ids = le32(account(1)) + le32(hero(1));
    outsider.reset();
    EXPECT_TRUE(member->wait_answer(0x01F2, 2, ids + le32(0))) << member->answer_ids();
    outsider = stage.on_map(1);
    EXPECT_TRUE(member->wait_answer(0x01F2, 2, ids + le32(1))) << member->answer_ids();
    EXPECT_EQ(member->last(0x01F2).size(), 20u);
    EXPECT_EQ(outsider->count(0x01F2), 0u) << "a member is not told of itself";

    // Longer than 8 words, with a word of more than 32 bytes and two spaces in a row: the whole
    // rest of the line goes out as typed.
    const std::string announcement = "Hear ye: the ferry  sails at noon from the north pier, weather permitting; "
                                     "bring supercalifragilisticexpialidocious patience";
    struct Case {
        const char* what;
        std::string typed;
        uint16_t id; // what everyone gets, and the text it holds from `at` on
        size_t at;
        std::string text;
    } cases[] = {
        {"a broadcast", "@broadcast The ferry sails at noon", 0x009A, 4, "The ferry sails at noon"},
        {"a long one whole", "@broadcast " + announcement, 0x009A, 4, announcement + '\0'},
        {"a long one in a colour", "@broadcast #00FF00 " + announcement, 0x01C3, 16, announcement + '\0'},
        {"in a colour", "@broadcast #FF8000 Storm coming", 0x01C3, 4, le32(0xFF8000) + std::string("\x90\x01", 2)},
        {"its text", "@broadcast #ff8000 Calm again", 0x01C3, 16, "Calm again"},
        {"a colour alone is no broadcast", "@broadcast #FF8000", 0x02C1, 12, "Usage: @broadcast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(stage.say(*member, "Wanderer", c.typed));
        EXPECT_TRUE(member->wait_answer(c.id, c.at, c.text)) << member->answer_ids();
        if (c.id != 0x02C1) {
            EXPECT_TRUE(outsider->wait_answer(c.id, c.at, c.text)) << outsider->answer_ids();
        }
    }
    EXPECT_EQ(outsider->count(0x02C1), 0u);
}

TEST(LocalServerChat, AProgressBarsCompletionIsReportedOncePerBar)
{
    OnMap on;
    ASSERT_TRUE(on.say("@progress 1"));
    ASSERT_TRUE(on.map->wait_count(0x02F0, 1)) << on.map->answer_ids();
    for (const char* line : {"0x02F1 progress done", "0x02F1 progress refused: none running"}) {
        const size_t mark = on.report.size();
        ASSERT_TRUE(on.map->send(fixtures::progress_done_02f1().take()));
        EXPECT_TRUE(on.map->wait_line(line, mark)) << all(on.report, mark);
    }
}

// A player whose map is not loaded yet is told so by the commands that act on the map, and
// nothing of theirs happens (no deal, storage, cart, garment, guild, quest, level, death,
// weather, status or stylist).
TEST(LocalServerChat, CommandsOnTheMapRefuseAPlayerWhoseMapIsNotLoaded)
{
    std::vector<std::string> report;
    LocalServer server{[&](const std::string& line) { report.push_back(line); }};
    server.chat_lines_per_second = 100; // the commands come one after another, faster than typed
    std::string error;
    ASSERT_TRUE(server.start(0, &error)) << error;
    const Pass pass = select(server, report, log_in(server, report, "user0"));
    RawClient client(server, report);
    ASSERT_TRUE(client.send(pass.map_entry()));
    ASSERT_TRUE(client.wait_line("0x0360 map entry")) << all(report, 0);
    const char* const commands[] = {"@shop",    "@storage", "@cart",      "@identify", "@guild",  "@quest",
                                    "@levelup", "@die",     "@weather 1", "@buff",     "@debuff", "@stylist"};
    size_t told = client.count(0x02C1);
    for (const char* command : commands) {
        const size_t mark = report.size();
        ASSERT_TRUE(client.send(fixtures::chat_00f3(std::string("Wanderer : ") + command).take()));
        ASSERT_TRUE(client.wait_count(0x02C1, ++told)) << command << ": " << client.answer_ids();
        const Bytes answer = client.last(0x02C1);
        EXPECT_NE(std::string(answer.begin(), answer.end()).find("You are not standing on a map."), std::string::npos)
            << command;
        for (size_t i = mark; i < report.size(); ++i)
            EXPECT_TRUE(report[i].find("opened") == std::string::npos && report[i].find("fitted") == std::string::npos)
                << command << ": " << report[i];
    }
    // No deal, storage, garment, guild, level effect, weather, status or stylist's cut-in.
    for (uint16_t id : {0x00C4, 0x00F2, 0x0177, 0x016C, 0x019B, 0x0B68, 0x0983, 0x01B3})
        EXPECT_EQ(client.count(id), 0u) << std::hex << id;
    EXPECT_FALSE(std::any_of(report.begin(), report.end(), [](const std::string& l) {
        return l.rfind("player died", 0) == 0;
    })) << all(report, 0);
}

// A felled player's "@die" is told it is felled already; nothing more happens.
TEST(LocalServerChat, DieTellsAFelledPlayerItIsFelledAlready)
{
    OnMap on;
    ASSERT_TRUE(on.say("@die"));
    ASSERT_TRUE(on.map->wait_line("player died 2000001")) << all(on.report, 0);
    const size_t mark = on.report.size();
    ASSERT_TRUE(on.say("@die"));
    EXPECT_TRUE(on.map->wait_answer(0x02C1, 12, "You are felled already")) << on.map->answer_ids();
    ASSERT_TRUE(on.map->wait_line("chat command die", mark)) << all(on.report, mark);
    for (size_t i = mark; i < on.report.size(); ++i)
        EXPECT_NE(on.report[i].rfind("monster hit", 0), 0u) << all(on.report, mark);
}

TEST(LocalServerChat, TheCommandListHoldsEveryCommandOnce)
{
    const std::vector<std::string> help = LocalServer::chat_command_help();
    for (const char* name :
         {"@help",     "@die",     "@heal",   "@warp", "@route",   "@aim",      "@weather",  "@invite",
          "@party",    "@levelup", "@quest",  "@shop", "@storage", "@cart",     "@identify", "@guild",
          "@progress", "@digits",  "@camera", "@buff", "@debuff",  "@broadcast"}) {
        size_t found = 0;
        for (const std::string& line : help)
            found += line.rfind(std::string(name) + " ", 0) == 0 || line.rfind(std::string(name) + ":", 0) == 0;
        EXPECT_EQ(found, 1u) << name;
    }
}

// The README lists the commands a person can type, one line each, as "@help" gives them: a
// command added, renamed or dropped on the server shows here until the README follows.
TEST(LocalServerChat, TheReadmeListsEveryCommandAsTheServersHelpGivesIt)
{
    std::ifstream file(QUENMAR_README);
    ASSERT_TRUE(file) << QUENMAR_README;
    std::vector<std::string> listed; // the README's command lines, "@name usage: what it does"
    for (std::string line; std::getline(file, line);) {
        const size_t at = line.find("- `@");
        if (at == std::string::npos)
            continue;
        const size_t close = line.find('`', at + 3);
        ASSERT_NE(close, std::string::npos) << line;
        listed.push_back(line.substr(at + 3, close - at - 3) + line.substr(close + 1));
    }
    EXPECT_EQ(listed, LocalServer::chat_command_help());
}

} // namespace
