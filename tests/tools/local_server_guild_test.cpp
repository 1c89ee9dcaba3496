// The guild and the chat rooms on the local server, over real sockets: "@guild" gives a player
// the whole guild (membership, information, titles, notice, members) and its guild name to the
// others, the emblem decodes as the client decodes it, leaving is told to the members; chat
// rooms are opened, shown, entered with their password, spoken in and left, an owner's room
// passing to the next member and closing with the last. Requests for what is not there (another
// guild, another player's ids, a full room, a wrong password, too many rooms or members) are
// refused and change nothing.
#include "local_server.h"
#include "raw_client.h"

#include "app/world/entity_models.h"
#include "fixtures/client_requests.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace test_support;

constexpr uint32_t GUILD = LocalServer::GUILD_ID;

// The text of a fixed-size name field at `at` of an answer.
std::string text_at(const Bytes& a, size_t at, size_t width)
{
    if (a.size() < at + width)
        return "";
    const std::string field(a.begin() + static_cast<long>(at), a.begin() + static_cast<long>(at + width));
    return field.substr(0, field.find('\0'));
}

TEST(LocalServerGuild, AJoinedPlayerHasTheWholeGuildItsEmblemAndLeavesIt)
{
    Stage stage;
    std::unique_ptr<RawClient> first = stage.enter();
    std::unique_ptr<RawClient> second = stage.enter();
    ASSERT_TRUE(stage.say(*first, "Wanderer", "@guild"));
    ASSERT_TRUE(first->wait_line("guild joined Wanderer guild=7001")) << all(stage.report, 0);

    // Membership, information (master: Pilgrim), titles, notice and members.
    ASSERT_TRUE(first->wait_count(0x0154, 1)) << first->answer_ids();
    EXPECT_EQ(text_at(first->last(0x016C), 19, 24), LocalServer::GUILD_NAME);
    const Bytes info = first->last(0x01B6);
    EXPECT_EQ(u32_at(info, 2), GUILD);
    EXPECT_EQ(text_at(info, 46, 24), LocalServer::GUILD_NAME);
    EXPECT_EQ(text_at(info, 70, 24), sample_world::PILGRIM_NAME);
    EXPECT_EQ(u32_at(info, 42), LocalServer::GUILD_EMBLEM_ID);
    EXPECT_EQ(text_at(first->last(0x0166), 8, 24), "Guildmaster");
    EXPECT_FALSE(text_at(first->last(0x016F), 2, 60).empty());
    const Bytes members = first->last(0x0154);
    ASSERT_EQ(members.size(), 4u + 2 * 104) << "Pilgrim and the new member";
    EXPECT_EQ(text_at(members, 4 + 80, 24), sample_world::PILGRIM_NAME);
    EXPECT_EQ(text_at(members, 4 + 104 + 80, 24), "Wanderer");
    EXPECT_EQ(u32_at(members, 4 + 104 + 4), hero(0));
    EXPECT_EQ(u32_at(members, 4 + 104 + 22), 1u) << "online";
    EXPECT_EQ(u32_at(members, 4 + 104 + 26), 2u) << "a new member's position";

    // The other player learns the guild with the name; the information request of the map load
    // brings it all again; the emblem is what the client decodes, 24 x 24.
    ASSERT_TRUE(second->send(fixtures::name_request_0887(account(0)).take()));
    EXPECT_TRUE(second->wait_answer(0x0A30, 54, LocalServer::GUILD_NAME)) << second->answer_ids();
    EXPECT_EQ(text_at(second->last(0x0A30), 78, 24), "Lamplighter");
    ASSERT_TRUE(first->send(fixtures::guild_menu_014f(0).take()));
    EXPECT_TRUE(first->wait_count(0x01B6, 2)) << first->answer_ids();
    ASSERT_TRUE(first->send(fixtures::guild_emblem_0151(GUILD).take()));
    ASSERT_TRUE(first->wait_count(0x0152, 1)) << first->answer_ids();
    const Bytes emblem = first->last(0x0152);
    ASSERT_GT(emblem.size(), 12u);
    EXPECT_EQ(u32_at(emblem, 4), GUILD);
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    std::string error;
    EXPECT_TRUE(decode_guild_emblem(Bytes(emblem.begin() + 12, emblem.end()), rgba, width, height, error)) << error;
    EXPECT_EQ(width, 24);
    EXPECT_EQ(height, 24);

    // What names another guild, another player or a non-member is refused, with nothing sent; a
    // non-member's request for the information, which its client sends after each map load, is
    // taken with nothing to send.
    struct Case {
        const char* what;
        bool by_second;
        Bytes request;
        std::string line;
    } refused[] = {
        {"another guild's emblem", false, fixtures::guild_emblem_0151(99).take(),
         "0x0151 emblem guild=99 refused: unknown guild"},
        {"an unknown menu", false, fixtures::guild_menu_014f(7).take(),
         "0x014F guild menu type=7 refused: unknown type"},
        {"leaving another guild", false, fixtures::guild_leave_0159(99, account(0), hero(0)).take(),
         "0x0159 guild leave guild=99 refused: unknown guild"},
        {"leaving with the other's ids", false, fixtures::guild_leave_0159(GUILD, account(1), hero(1)).take(),
         "0x0159 guild leave guild=7001 refused: not the player's own ids"},
        {"a non-member's information at a map load", true, fixtures::guild_menu_014f(0).take(),
         "0x014F guild menu type=0 not in a guild: nothing to send"},
        {"a non-member's member list", true, fixtures::guild_menu_014f(1).take(),
         "0x014F guild menu type=1 refused: not in a guild"},
        {"a non-member leaving", true, fixtures::guild_leave_0159(GUILD, account(1), hero(1)).take(),
         "0x0159 guild leave guild=7001 refused: not in a guild"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        const size_t mark = stage.report.size();
        RawClient& who = c.by_second ? *second : *first;
        const auto guild_answers = [&] {
            size_t n = 0;
            for (const uint16_t id : std::initializer_list<uint16_t>{0x016C, 0x01B6, 0x0154, 0x0152, 0x015A})
                n += who.count(id);
            return n;
        };
        const size_t before = guild_answers();
        ASSERT_TRUE(who.send(c.request));
        EXPECT_TRUE(who.wait_line(c.line, mark)) << all(stage.report, mark);
        ASSERT_TRUE(who.send(fixtures::tick_0886(1).take())); // answered after anything the request got
        EXPECT_TRUE(who.wait_count(0x007F, who.count(0x007F) + 1));
        EXPECT_EQ(guild_answers(), before) << who.answer_ids();
    }

    // Leaving: the member is told, and no longer in the guild.
    const size_t mark = stage.report.size();
    ASSERT_TRUE(first->send(fixtures::guild_leave_0159(GUILD, account(0), hero(0)).take()));
    EXPECT_TRUE(first->wait_answer(0x015A, 2, "Wanderer")) << first->answer_ids();
    EXPECT_TRUE(first->wait_line("0x0159 guild leave guild=7001 left Wanderer", mark)) << all(stage.report, mark);
    ASSERT_TRUE(first->send(fixtures::guild_menu_014f(0).take()));
    EXPECT_TRUE(first->wait_line("0x014F guild menu type=0 not in a guild: nothing to send", mark));
    EXPECT_EQ(all(stage.report, mark).find("refused"), std::string::npos) << all(stage.report, mark);
}

TEST(LocalServerGuild, TheGuildTakesAtMostItsSizeOfMembers)
{
    std::vector<std::string> report;
    LocalServer server([&](const std::string& line) { report.push_back(line); });
    std::string error;
    ASSERT_TRUE(server.start(0, &error)) << error;
    // Characters entered one after another, each joining (Pilgrim is the first).
    for (uint32_t i = 0; i < LocalServer::GUILD_SIZE; ++i) {
        const Bytes stream = cat({server.handed_over_for_test("user" + std::to_string(i)),
                                  fixtures::map_loaded_007d().take(), fixtures::chat_00f3("x : @guild").take()});
        server.handle_stream_for_test(stream.data(), stream.size(), stream.size());
    }
    size_t joined = 0, refused = 0;
    for (const std::string& line : report) {
        joined += line.rfind("guild joined ", 0) == 0;
        refused += line.rfind("guild refused ", 0) == 0 && line.find(": full") != std::string::npos;
    }
    EXPECT_EQ(joined, LocalServer::GUILD_SIZE - 1) << all(report, 0);
    EXPECT_EQ(refused, 1u);
}

// The sign (0x00D7) of room `id`, as the last one a client got.
Bytes sign_of(const RawClient& client, uint32_t id)
{
    for (auto a = client.answers().rbegin(); a != client.answers().rend(); ++a)
        if ((*a)[0] == 0xD7 && (*a)[1] == 0x00 && u32_at(*a, 8) == id)
            return *a;
    return {};
}

TEST(LocalServerRooms, ARoomIsOpenedEnteredWithItsPasswordSpokenInAndLeft)
{
    Stage stage;
    std::unique_ptr<RawClient> owner = stage.enter();
    std::unique_ptr<RawClient> guest = stage.enter();
    std::unique_ptr<RawClient> late = stage.enter();

    // Opened: the owner is answered, everyone on the map sees the sign.
    ASSERT_TRUE(owner->send(fixtures::room_create_00d5(2, 0, "tea", "Tea time").take()));
    EXPECT_TRUE(owner->wait_answer(0x00D6, 2, std::string(1, '\0'))) << owner->answer_ids();
    EXPECT_TRUE(owner->wait_line("0x00D5 create room=1 title=Tea time limit=2 public=0")) << all(stage.report, 0);
    ASSERT_TRUE(late->wait_answer(0x00D7, 17, "Tea time")) << late->answer_ids();
    const Bytes sign = sign_of(*late, 1);
    EXPECT_EQ(u32_at(sign, 4), account(0));
    EXPECT_EQ(sign[14], 1) << "one member";
    EXPECT_EQ(sign[16], 0) << "with a password";

    // A wrong password is refused; the right one enters; the room full then refuses the next.
    struct Join {
        const char* what;
        RawClient* who;
        uint32_t room;
        std::string password;
        std::string line;
        uint16_t answer; // and its byte at +2 for a refusal
        uint8_t result;
    } joins[] = {
        {"a wrong password", guest.get(), 1, "coffee", "0x00D9 join room=1 password_bytes=6 refused: wrong password",
         0x00DA, 1},
        {"a room that is none", guest.get(), 9, "", "0x00D9 join room=9 password_bytes=0 refused: no such room here",
         0x00DA, 4},
        {"the right password", guest.get(), 1, "tea", "0x00D9 join room=1 password_bytes=3 entered", 0x00DB, 0},
        {"a full room", late.get(), 1, "tea", "0x00D9 join room=1 password_bytes=3 refused: full", 0x00DA, 0},
    };
    for (const Join& j : joins) {
        SCOPED_TRACE(j.what);
        const size_t mark = stage.report.size();
        const size_t before = j.who->count(j.answer);
        ASSERT_TRUE(j.who->send(fixtures::room_join_00d9(j.room, j.password).take()));
        EXPECT_TRUE(j.who->wait_line(j.line, mark)) << all(stage.report, mark);
        ASSERT_TRUE(j.who->wait_count(j.answer, before + 1)) << j.who->answer_ids();
        if (j.answer == 0x00DA) {
            EXPECT_EQ(j.who->last(0x00DA)[2], j.result);
        }
    }
    const Bytes entered = guest->last(0x00DB);
    ASSERT_EQ(entered.size(), 8u + 2 * 28);
    EXPECT_EQ(u32_at(entered, 8), 0u) << "the owner first";
    EXPECT_EQ(text_at(entered, 12, 24), "Wanderer");
    EXPECT_EQ(text_at(entered, 40, 24), "Wanderer2");
    EXPECT_TRUE(owner->wait_answer(0x00DC, 4, "Wanderer2")) << owner->answer_ids();

    // Said in the room: its members hear it, the player outside does not.
    ASSERT_TRUE(stage.say(*guest, "Wanderer2", "psst"));
    EXPECT_TRUE(owner->wait_answer(0x008D, 8, "Wanderer2 : psst")) << owner->answer_ids();

    // The owner leaves: told to both, the guest owns the room now, its sign follows.
    ASSERT_TRUE(owner->send(fixtures::room_leave_00e3().take()));
    EXPECT_TRUE(owner->wait_answer(0x00DD, 4, "Wanderer")) << owner->answer_ids();
    EXPECT_TRUE(guest->wait_answer(0x00DD, 4, "Wanderer")) << guest->answer_ids();
    EXPECT_TRUE(guest->wait_answer(0x00E1, 6, "Wanderer2")) << guest->answer_ids();
    ASSERT_TRUE(late->wait_count(0x00DF, 1)) << late->answer_ids();
    EXPECT_EQ(u32_at(late->last(0x00DF), 4), account(1));
    for (const Bytes& a : late->answers())
        EXPECT_EQ(std::string(a.begin(), a.end()).find("psst"), std::string::npos) << "heard outside the room";

    // The last member leaves: the room closes for everyone on the map; a leave outside a room
    // is refused.
    ASSERT_TRUE(guest->send(fixtures::room_leave_00e3().take()));
    EXPECT_TRUE(late->wait_answer(0x00D8, 2, le32(1))) << late->answer_ids();
    EXPECT_TRUE(guest->wait_line("room closed 1"));
    const size_t mark = stage.report.size();
    ASSERT_TRUE(guest->send(fixtures::room_leave_00e3().take()));
    EXPECT_TRUE(guest->wait_line("0x00E3 leave refused: not in a room", mark));
}

TEST(LocalServerRooms, BadRoomsAreRefusedAndTheRoomsAreBounded)
{
    Stage stage;
    std::unique_ptr<RawClient> player = stage.enter();
    struct Case {
        const char* what;
        Bytes request;
        uint8_t result; // 0x00D6's
        std::string line;
    } cases[] = {
        {"no title", fixtures::room_create_00d5(5, 1, "", "").take(), 3, "0x00D5 create refused: a bad title"},
        {"a title too long", fixtures::room_create_00d5(5, 1, "", std::string(61, 'x')).take(), 3,
         "0x00D5 create refused: a bad title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t mark = stage.report.size(), before = player->count(0x00D6);
        ASSERT_TRUE(player->send(c.request));
        EXPECT_TRUE(player->wait_line(c.line, mark)) << all(stage.report, mark);
        ASSERT_TRUE(player->wait_count(0x00D6, before + 1));
        EXPECT_EQ(player->last(0x00D6)[2], c.result);
    }

    // A monster's room is one to enter like any; a second room while in one is refused.
    stage.server.monster_room(0, 501, "Trade corner", 1, 5, true);
    ASSERT_TRUE(player->send(fixtures::room_join_00d9(501, "").take()));
    ASSERT_TRUE(player->wait_count(0x00DB, 1)) << player->answer_ids();
    EXPECT_EQ(u32_at(player->last(0x00DB), 4), 501u);
    ASSERT_TRUE(player->send(fixtures::room_create_00d5(5, 1, "", "Mine").take()));
    EXPECT_TRUE(player->wait_line("0x00D5 create refused: in a room already"));
    ASSERT_TRUE(player->wait_count(0x00D6, 3));
    EXPECT_EQ(player->last(0x00D6)[2], 1);
    ASSERT_TRUE(player->send(fixtures::room_leave_00e3().take()));
    EXPECT_TRUE(player->wait_line("0x00E3 leave room=501"));

    // Rooms up to the bound (the monster's room 501 is one), then a player's room is refused as
    // too many.
    const size_t mark = stage.report.size();
    size_t opened = 1;
    for (uint32_t id = 1000; id < 2000; ++id) {
        stage.server.monster_room(1, id, "Crowd", 1, 5, true);
        if (stage.report.back().rfind("monster room refused " + std::to_string(id) + ": too many rooms", 0) == 0)
            break;
        ++opened;
    }
    EXPECT_EQ(opened, 100u);
    ASSERT_TRUE(player->send(fixtures::room_create_00d5(5, 1, "", "Mine").take()));
    EXPECT_TRUE(player->wait_line("0x00D5 create refused: too many rooms", mark));
    ASSERT_TRUE(player->wait_count(0x00D6, 4));
    EXPECT_EQ(player->last(0x00D6)[2], 2);
}

} // namespace
