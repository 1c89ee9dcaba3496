// Other players, parties and friends on the local server, over real sockets: two players on one
// map see what the other does and its leaving; a party is founded, joined, spoken in and left
// with every member told; the server's own player, Pilgrim, joins and invites; friend requests are
// asked, answered and removed, and a friend's coming and going is told. A request the server
// did not ask for changes nothing.
#include "local_server.h"
#include "raw_client.h"

#include "fixtures/client_requests.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace test_support;

TEST(LocalServerPlayers, TwoPlayersOnAMapSeeEachOtherAndPilgrim)
{
    Stage stage;
    std::unique_ptr<RawClient> first = stage.enter();
    std::unique_ptr<RawClient> second = stage.enter();
    const std::string first_id = le32(account(0)), second_id = le32(account(1));

    // Each is shown the other (the arrival as just appeared, the one there as standing), and the
    // Pilgrim with its looks.
    EXPECT_TRUE(first->wait_answer(0x09FE, 5, second_id)) << first->answer_ids();
    EXPECT_TRUE(first->wait_answer(0x09FE, 79, "Wanderer2"));
    EXPECT_TRUE(second->wait_answer(0x09FF, 5, first_id)) << second->answer_ids();
    EXPECT_TRUE(second->wait_answer(0x09FF, 80, "Pilgrim"));
    std::string map;
    uint16_t x = 0, y = 0;
    ASSERT_TRUE(stage.server.player_cell(sample_world::PILGRIM_NAME, map, x, y));
    EXPECT_TRUE(sample_world::walkable(x, y));
    bool looks = false;
    for (const Bytes& a : second->answers())
        if (a.size() > 60 && a[0] == 0xFF && a[1] == 0x09 &&
            std::string(a.begin() + 5, a.begin() + 9) == le32(LocalServer::PILGRIM_ID))
            looks = a[4] == 0 && a[23] == sample_world::OTHER_PLAYER_JOB && a[33] == sample_world::GOGGLES_VIEW &&
                    a[37] == sample_world::OTHER_PLAYER_HAIR_COLOR;
    EXPECT_TRUE(looks) << "Pilgrim is a player with its class, goggles and hair colour";

    // What the second does, the first sees.
    struct Case {
        const char* what;
        Bytes request;
        uint16_t seen;    // the packet the first gets
        size_t at;        // and what it holds from there on
        std::string text; //
    } cases[] = {
        {"a walk", fixtures::walk_0363(sample_world::SPAWN_X + 1, sample_world::SPAWN_Y).take(), 0x0086, 2, second_id},
        {"sitting down", fixtures::action_0369(0, 2).take(), 0x008A, 2, second_id},
        {"an emotion", fixtures::emote_00bf(5).take(), 0x00C0, 2, second_id + "\x05"},
        {"a name asked for", fixtures::name_request_0887(account(1)).take(), 0x0A30, 6, "Wanderer2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name is the first's question; everything else the second's doing.
        RawClient& actor = c.seen == 0x0A30 ? *first : *second;
        ASSERT_TRUE(actor.send(c.request));
        EXPECT_TRUE(first->wait_answer(c.seen, c.at, c.text)) << first->answer_ids() << "\n" << all(stage.report, 0);
    }

    // A warp takes the second out of the first's sight; a lost connection too.
    ASSERT_TRUE(second->send(into_the_portal()));
    EXPECT_TRUE(first->wait_answer(0x0080, 2, second_id + "\x03")) << first->answer_ids();
    std::unique_ptr<RawClient> third = stage.enter();
    EXPECT_TRUE(first->wait_answer(0x09FE, 79, "Wanderer3"));
    const size_t mark = stage.report.size();
    third.reset();
    EXPECT_TRUE(first->wait_answer(0x0080, 2, le32(account(2)) + "\x02")) << first->answer_ids();
    EXPECT_TRUE(first->wait_line("player left Wanderer3", mark)) << all(stage.report, 0);
}

// However a player leaves its map (a warp, a death, a lost connection), it leaves its chat room
// with it and the others see it go, for that reason; a fallen player sees its own fall.
TEST(LocalServerPlayers, EveryWayOfLeavingAMapTakesThePlayerOutOfItsRoomAndTheOthersSight)
{
    const struct Case {
        const char* what;
        const char* command; // said; none: it quits, or the connection is lost
        bool quits;          // a quit (0x018A): the server answers (0x018B result 0), then closes
        char reason;
    } cases[] = {{"a warp", "@warp sample 50 50", false, 3},
                 {"a death", "@die", false, 1},
                 {"a quit", nullptr, true, 2},
                 {"a lost connection", nullptr, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage stage;
        std::unique_ptr<RawClient> leaver = stage.enter();
        std::unique_ptr<RawClient> watcher = stage.enter();
        ASSERT_TRUE(leaver->send(fixtures::room_create_00d5(2, 1, "", "Corner").take()));
        ASSERT_TRUE(watcher->wait_answer(0x00D7, 17, "Corner")) << watcher->answer_ids();
        const std::string gone = le32(account(0)) + c.reason;
        const size_t mark = stage.report.size();
        if (c.command) {
            ASSERT_TRUE(stage.say(*leaver, "Wanderer", c.command));
        } else if (c.quits) {
            ASSERT_TRUE(leaver->send(fixtures::quit_018a().take()));
            EXPECT_TRUE(leaver->wait_answer(0x018B, 2, std::string(2, '\0'))) << leaver->answer_ids();
            EXPECT_TRUE(leaver->wait_line("player left Wanderer", mark)) << all(stage.report, mark);
        } else {
            leaver.reset();
        }
        EXPECT_TRUE(watcher->wait_answer(0x0080, 2, gone)) << watcher->answer_ids();
        EXPECT_TRUE(watcher->wait_answer(0x00D8, 2, le32(1))) << "the room closes with its last member";
        if (c.reason == 1) {
            EXPECT_TRUE(leaver->wait_answer(0x0080, 2, gone)) << leaver->answer_ids();
        }
    }
}

TEST(LocalServerPlayers, APartyIsFoundedJoinedSpokenInAndLeftWithEveryMemberTold)
{
    Stage stage;
    std::unique_ptr<RawClient> leader = stage.enter();
    std::unique_ptr<RawClient> member = stage.enter();

    // An invitation by name founds the inviter's party and asks the other.
    ASSERT_TRUE(stage.say(*leader, "Wanderer", "@invite Wanderer2"));
    EXPECT_TRUE(leader->wait_answer(0x00FA, 2, std::string(1, '\0'))) << leader->answer_ids();
    EXPECT_TRUE(member->wait_answer(0x00FE, 2, le32(1) + "Wanderer's party")) << member->answer_ids();
    EXPECT_TRUE(member->wait_line("party invite Wanderer -> Wanderer2 party=1")) << all(stage.report, 0);

    // The answer joins it: the inviter learns it, both hold the list, HP is shared on the map.
    ASSERT_TRUE(member->send(fixtures::party_reply_00ff(1, true).take()));
    EXPECT_TRUE(leader->wait_answer(0x00FD, 2, "Wanderer2")) << leader->answer_ids();
    EXPECT_TRUE(leader->wait_answer(0x0104, 37, "Wanderer2"));
    EXPECT_TRUE(member->wait_answer(0x00FB, 4, "Wanderer's party")) << member->answer_ids();
    EXPECT_TRUE(member->wait_answer(0x00FB, 32, "Wanderer"));
    EXPECT_TRUE(member->wait_answer(0x00FB, 78, "Wanderer2"));
    EXPECT_TRUE(leader->wait_answer(0x0106, 2, le32(account(1)) + "\xB0\x01\xF4\x01")) << "432 of 500 HP";
    EXPECT_TRUE(leader->wait_answer(0x0A30, 30, "Wanderer's party")) << "the names over the member follow";

    // Party chat reaches every member.
    ASSERT_TRUE(member->send(fixtures::party_chat_0108("Wanderer2 : ready").take()));
    EXPECT_TRUE(leader->wait_answer(0x0109, 8, "Wanderer2 : ready")) << leader->answer_ids();

    // Only the leader sends a member away; the member sent away learns it too.
    ASSERT_TRUE(member->send(fixtures::party_kick_0103(account(0), "Wanderer").take()));
    EXPECT_TRUE(member->wait_answer(0x02C1, 12, "Only the party's leader"));
    ASSERT_TRUE(leader->send(fixtures::party_kick_0103(account(1), "Wanderer2").take()));
    EXPECT_TRUE(member->wait_answer(0x0105, 2, le32(account(1)) + "Wanderer2")) << member->answer_ids();
    EXPECT_TRUE(leader->wait_answer(0x0105, 2, le32(account(1)) + "Wanderer2"));

    // The leader alone leaves: the party ends, and its name is free again.
    ASSERT_TRUE(leader->send(fixtures::party_leave_0100().take()));
    EXPECT_TRUE(leader->wait_line("party ended 1")) << all(stage.report, 0);
    EXPECT_TRUE(stage.server.create_party("Wanderer2", "Wanderer's party"));
}

TEST(LocalServerPlayers, PartyRequestsNobodyAskedForChangeNothing)
{
    struct Case {
        const char* what;
        Bytes request;
        std::string line; // the request's report line
    } cases[] = {
        {"an answer to an invitation never sent", fixtures::party_reply_00ff(1, true).take(),
         "0x00FF party reply party=1 accept=1 refused"},
        {"leaving no party", fixtures::party_leave_0100().take(), "0x0100 party leave refused"},
        {"sending away in no party", fixtures::party_kick_0103(account(0), "Wanderer").take(),
         "0x0103 party kick account=2000001 name=Wanderer refused"},
        {"party chat in no party", fixtures::party_chat_0108("Wanderer2 : hi").take(),
         "0x0108 party chat text=Wanderer2 : hi refused"},
        {"answering a friend request never made", fixtures::friend_reply_0208(account(0), hero(0), true).take(),
         "0x0208 friend reply account=2000001 char=150000 accept=1 refused"},
        {"removing a friend one never had", fixtures::friend_remove_0203(account(0), hero(0)).take(),
         "0x0203 friend remove account=2000001 char=150000 refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage stage;
        std::unique_ptr<RawClient> first = stage.enter();
        std::unique_ptr<RawClient> second = stage.enter();
        // A party of the first alone (id 1), which the second was never asked into.
        ASSERT_TRUE(stage.server.create_party("Wanderer", "Mine"));
        const size_t mark = stage.report.size();
        ASSERT_TRUE(second->send(c.request));
        EXPECT_TRUE(second->wait_line(c.line, mark)) << all(stage.report, mark);
        EXPECT_EQ(all(stage.report, mark).find("party joined"), std::string::npos);
        EXPECT_EQ(all(stage.report, mark).find("friends "), std::string::npos);
    }
}

TEST(LocalServerPlayers, PilgrimJoinsAtOnceAndInvitesIntoHisOwnParty)
{
    {
        Stage stage;
        std::unique_ptr<RawClient> player = stage.enter();
        ASSERT_TRUE(stage.say(*player, "Wanderer", "@invite Pilgrim"));
        EXPECT_TRUE(player->wait_answer(0x00FD, 2, std::string("Pilgrim") + std::string(17, '\0') + '\0'))
            << player->answer_ids();
        EXPECT_TRUE(player->wait_answer(0x0104, 37, "Pilgrim"));
        EXPECT_TRUE(player->wait_answer(0x0106, 2, le32(LocalServer::PILGRIM_ID)));
    }
    Stage stage;
    std::unique_ptr<RawClient> player = stage.enter();
    ASSERT_TRUE(stage.say(*player, "Wanderer", "@invite"));
    EXPECT_TRUE(player->wait_answer(0x00FE, 6, "Pilgrim's party")) << player->answer_ids();
    ASSERT_TRUE(player->send(fixtures::party_reply_00ff(1, true).take()));
    EXPECT_TRUE(player->wait_answer(0x00FB, 32, "Pilgrim")) << "Pilgrim leads";
    EXPECT_TRUE(player->wait_answer(0x00FB, 78, "Wanderer"));
    // Alone with Pilgrim, the player leaving ends the party.
    ASSERT_TRUE(player->send(fixtures::party_leave_0100().take()));
    EXPECT_TRUE(player->wait_answer(0x0105, 2, le32(account(0))));
    EXPECT_TRUE(player->wait_line("party ended 1")) << all(stage.report, 0);
    // Already in a party, the player is told so.
    ASSERT_TRUE(stage.server.create_party("Wanderer", "Mine"));
    ASSERT_TRUE(stage.say(*player, "Wanderer", "@invite"));
    EXPECT_TRUE(player->wait_answer(0x02C1, 12, "You are in a party already."));
}

TEST(LocalServerPlayers, FriendsAreAskedAnsweredToldOfComingAndGoingAndRemoved)
{
    Stage stage;
    std::unique_ptr<RawClient> first = stage.enter();
    std::unique_ptr<RawClient> second = stage.enter();

    // Nobody of that name: told so. Pilgrim says yes at once.
    ASSERT_TRUE(first->send(fixtures::friend_add_07ec("Nobody").take()));
    EXPECT_TRUE(first->wait_answer(0x02C1, 12, "Character not found."));
    ASSERT_TRUE(first->send(fixtures::friend_add_07ec("Pilgrim").take()));
    EXPECT_TRUE(first->wait_answer(0x0209, 2, std::string(2, '\0') + le32(LocalServer::PILGRIM_ID)))
        << first->answer_ids();

    // A player is asked; a no tells the asker, a yes makes both friends.
    ASSERT_TRUE(first->send(fixtures::friend_add_07ec("Wanderer2").take()));
    EXPECT_TRUE(second->wait_answer(0x0207, 2, le32(account(0)) + le32(hero(0)) + "Wanderer")) << second->answer_ids();
    ASSERT_TRUE(second->send(fixtures::friend_reply_0208(account(0), hero(0), false).take()));
    EXPECT_TRUE(first->wait_answer(0x0209, 2, std::string("\x01\x00", 2) + le32(account(1))));
    const size_t asked = stage.report.size();
    ASSERT_TRUE(first->send(fixtures::friend_add_07ec("Wanderer2").take()));
    ASSERT_TRUE(second->wait_line("friend request Wanderer -> Wanderer2", asked));
    ASSERT_TRUE(second->send(fixtures::friend_reply_0208(account(0), hero(0), true).take()));
    EXPECT_TRUE(first->wait_answer(0x0209, 2, std::string(2, '\0') + le32(account(1)) + le32(hero(1)) + "Wanderer2"));
    EXPECT_TRUE(second->wait_answer(0x0209, 2, std::string(2, '\0') + le32(account(0)) + le32(hero(0)) + "Wanderer"));

    // The second goes, and the first is told; back, the second gets its list and the first is
    // told again.
    second.reset();
    EXPECT_TRUE(first->wait_answer(0x0206, 2, le32(account(1)) + le32(hero(1)) + "\x01")) << first->answer_ids();
    second = stage.on_map(1);
    EXPECT_TRUE(second->wait_answer(0x0201, 4, le32(account(0)) + le32(hero(0)) + "Wanderer")) << second->answer_ids();
    EXPECT_TRUE(first->wait_answer(0x0206, 2, le32(account(1)) + le32(hero(1)) + std::string(1, '\0')));

    // A removal takes each off the other's list.
    ASSERT_TRUE(first->send(fixtures::friend_remove_0203(account(1), hero(1)).take()));
    EXPECT_TRUE(first->wait_answer(0x020A, 2, le32(account(1)) + le32(hero(1))));
    EXPECT_TRUE(second->wait_answer(0x020A, 2, le32(account(0)) + le32(hero(0))));
}

TEST(LocalServerPlayers, EveryAccountsHeroHasANameOfItsOwn)
{
    Stage stage;
    std::vector<std::unique_ptr<RawClient>> players; // on the map while they are asked about
    for (int i = 0; i < 3; ++i)
        players.push_back(stage.enter());
    std::string map;
    uint16_t x = 0, y = 0;
    for (const char* name : {"Wanderer", "Wanderer2", "Wanderer3"})
        EXPECT_TRUE(stage.server.player_cell(name, map, x, y)) << name;
}

// A map entry that no login and no character server handed over plays nobody: refused and
// closed, it takes no name, so a friend request for the name reaches the player who bears it,
// and the server keeps serving.
TEST(LocalServerPlayers, AMapEntryWithoutALoginPlaysNobody)
{
    Stage stage;
    RawClient stranger(stage.server, stage.report);
    const size_t mark = stage.report.size();
    ASSERT_TRUE(
        stranger.send(cat({fixtures::map_entry_0360(99, 0, 1, 0, 1).take(), fixtures::map_loaded_007d().take()})));
    ASSERT_TRUE(stranger.wait_line("0x0360 map entry account=99 char=0 refused: not logged in", mark))
        << all(stage.report, mark);
    ASSERT_TRUE(stranger.wait_line("closed ", mark)) << all(stage.report, mark);
    EXPECT_TRUE(stranger.wait_answer(0x006A, 2, "\x02")) << stranger.answer_ids(); // an invalid account
    std::unique_ptr<RawClient> first = stage.enter();
    std::unique_ptr<RawClient> second = stage.enter();
    ASSERT_TRUE(second->send(fixtures::friend_add_07ec("Wanderer").take()));
    EXPECT_TRUE(first->wait_answer(0x0207, 2, le32(account(1)) + le32(hero(1)) + "Wanderer2")) << first->answer_ids();
    ASSERT_TRUE(second->send(fixtures::friend_add_07ec("Pilgrim").take()));
    EXPECT_TRUE(second->wait_answer(0x0209, 2, std::string(2, '\0') + le32(LocalServer::PILGRIM_ID)));
}

// A connection that never entered the map is no player on it: its map load, skill raise, skill
// use and chat line are ignored (each reported), and the player on the map is shown nothing of
// it (a map load from it once spawned a phantom player there).
TEST(LocalServerPlayers, AConnectionThatNeverEnteredTheMapIsNoPlayerOnIt)
{
    Stage stage;
    std::unique_ptr<RawClient> player = stage.enter();
    RawClient stranger(stage.server, stage.report);
    const size_t mark = stage.report.size();
    ASSERT_TRUE(stranger.send(
        cat({fixtures::map_loaded_007d().take(), fixtures::skill_up_0112(sample_world::PASSIVE_SKILL_ID).take(),
             fixtures::use_skill_083c(1, sample_world::SELF_SKILL_ID, account(0)).take(),
             fixtures::chat_00f3("Stranger : hello").take()})));
    for (const char* id : {"0x007D", "0x0112", "0x083C", "0x00F3"})
        EXPECT_TRUE(stranger.wait_line(std::string(id) + " ignored (", mark)) << all(stage.report, mark);
    // The player's next answer comes after anything the stranger's requests brought it.
    ASSERT_TRUE(player->send(fixtures::name_request_0887(LocalServer::NPC_ID).take()));
    ASSERT_TRUE(player->wait_answer(0x0A30, 6, "Ferryman")) << player->answer_ids();
    EXPECT_EQ(player->count(0x09FE), 0u) << player->answer_ids();
    EXPECT_EQ(player->count(0x008D), 0u) << player->answer_ids();
    EXPECT_EQ(all(stage.report, mark).find("player arrived"), std::string::npos) << all(stage.report, mark);
}

// A cell of a packed position (3 bytes) or the start and end cells of a packed move (6 bytes).
struct Cells {
    int x = -1, y = -1, to_x = -1, to_y = -1;
    bool operator==(const Cells&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Cells& c)
{
    return out << c.x << "," << c.y << " -> " << c.to_x << "," << c.to_y;
}
Cells packed_at(const Bytes& b, size_t at, bool move)
{
    if (b.size() < at + (move ? 6 : 3))
        return {};
    const uint8_t* p = b.data() + at;
    Cells c{p[0] << 2 | p[1] >> 6, (p[1] & 0x3F) << 4 | p[2] >> 4};
    if (move) {
        c.to_x = (p[2] & 0x0F) << 6 | p[3] >> 2;
        c.to_y = (p[3] & 0x03) << 8 | p[4];
    }
    return c;
}

// How an arrival is shown a unit: the last spawn of that id it got (standing 0x09FF, walking
// 0x09FD), its cells and, walking, the tick its walk began; id 0 when none came.
struct Shown {
    uint16_t id = 0;
    Cells cells;
    uint32_t since = 0;
};
Shown shown(const RawClient& seer, uint32_t unit)
{
    Shown out;
    for (const Bytes& a : seer.answers()) {
        const uint16_t id = u16_at(a, 0);
        if ((id == 0x09FF || id == 0x09FD) && u32_at(a, 5) == unit) {
            out.id = id;
            out.cells = packed_at(a, id == 0x09FD ? 63 : 59, id == 0x09FD);
            out.since = id == 0x09FD ? u32_at(a, 33) : 0;
        }
    }
    return out;
}

// A unit that comes into a player's sight while its walk is under way (a player's, a monster's)
// comes walking: from where it set out to where it goes, since the tick it set out at, as the
// others on the map were shown the walk. A walk cut short by a blow or ended by a warp is over:
// the player shows standing where it stopped.
TEST(LocalServerPlayers, AUnitWhoseWalkIsUnderWayComesIntoSightWalking)
{
    Stage stage;
    std::unique_ptr<RawClient> walker = stage.enter();
    const int sx = sample_world::SPAWN_X, sy = sample_world::SPAWN_Y;
    const sample_world::Cell spot = sample_world::MONSTER_SPOTS[0], other = sample_world::MONSTER_SPOTS[1];
    constexpr int CELLS = 10; // 1.5 s of walking: the arrival comes well within it
    constexpr uint32_t MONSTER = 110000001;
    for (int i = 0; i <= CELLS; ++i)
        ASSERT_TRUE(sample_world::walkable(sx + i, sy) && sample_world::walkable(spot.x, spot.y + i));

    ASSERT_TRUE(walker->send(fixtures::walk_0363(static_cast<uint16_t>(sx + CELLS), static_cast<uint16_t>(sy)).take()));
    ASSERT_TRUE(walker->wait_count(0x0087, 1)) << walker->answer_ids();
    ASSERT_TRUE(stage.server.monster_walk(0, spot.x, static_cast<uint16_t>(spot.y + CELLS)));
    ASSERT_TRUE(walker->wait_count(0x0086, 1)) << walker->answer_ids();
    EXPECT_EQ(u32_at(walker->last(0x0086), 2), MONSTER);
    const std::string walked = "monster walk 110000001 from=" + std::to_string(spot.x) + "," + std::to_string(spot.y) +
                               " to=" + std::to_string(spot.x) + "," + std::to_string(spot.y + CELLS);
    EXPECT_NE(std::find(stage.report.begin(), stage.report.end(), walked), stage.report.end()) << all(stage.report, 0);
    std::unique_ptr<RawClient> seer = stage.enter();
    ASSERT_TRUE(seer->wait_count(0x09F8, 1)) << seer->answer_ids(); // the quest list ends the map load

    std::string map;
    uint16_t px = 0, py = 0;
    ASSERT_TRUE(stage.server.player_cell(sample_world::PILGRIM_NAME, map, px, py));
    const struct Case {
        const char* what;
        uint32_t unit;
        uint16_t form;
        Cells cells;
        uint32_t since;
    } cases[] = {
        {"the walking player", account(0), 0x09FD, {sx, sy, sx + CELLS, sy}, u32_at(walker->last(0x0087), 2)},
        {"the walking monster",
         MONSTER,
         0x09FD,
         {spot.x, spot.y, spot.x, spot.y + CELLS},
         u32_at(walker->last(0x0086), 12)},
        {"a monster standing", MONSTER + 1, 0x09FF, {other.x, other.y}, 0},
        {"Pilgrim, held", LocalServer::PILGRIM_ID, 0x09FF, {px, py}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Shown s = shown(*seer, c.unit);
        EXPECT_EQ(s.id, c.form);
        EXPECT_EQ(s.cells, c.cells);
        EXPECT_EQ(s.since, c.since);
    }

    // A blow cuts the player's walk short, and a warp ends its next: each later arrival sees it
    // stand where it stopped.
    ASSERT_TRUE(stage.server.monster_hits_player(0, 1));
    ASSERT_TRUE(walker->wait_count(0x0088, 1)) << walker->answer_ids();
    const Cells stopped{u16_at(walker->last(0x0088), 6), u16_at(walker->last(0x0088), 8)};
    std::unique_ptr<RawClient> after_blow = stage.enter();
    ASSERT_TRUE(after_blow->wait_count(0x09F8, 1)) << after_blow->answer_ids();
    EXPECT_EQ(shown(*after_blow, account(0)).id, 0x09FF);
    EXPECT_EQ(shown(*after_blow, account(0)).cells, stopped);

    ASSERT_TRUE(walker->send(fixtures::walk_0363(static_cast<uint16_t>(sx), static_cast<uint16_t>(sy)).take()));
    ASSERT_TRUE(walker->wait_count(0x0087, 2)) << walker->answer_ids();
    const size_t mark = stage.report.size();
    ASSERT_TRUE(stage.say(*walker, "Wanderer", "@warp sample 45 50"));
    ASSERT_TRUE(walker->wait_line("warp to=sample 45,50", mark)) << all(stage.report, mark);
    ASSERT_TRUE(walker->send(fixtures::map_loaded_007d().take()));
    ASSERT_TRUE(walker->wait_line("0x007D map loaded map=sample", mark)) << all(stage.report, mark);
    std::unique_ptr<RawClient> after_warp = stage.enter();
    ASSERT_TRUE(after_warp->wait_count(0x09F8, 1)) << after_warp->answer_ids();
    EXPECT_EQ(shown(*after_warp, account(0)).id, 0x09FF);
    EXPECT_EQ(shown(*after_warp, account(0)).cells, (Cells{45, 50}));
}

// A crowd of monsters takes ids past the ferryman's and the merchant's: every entity the map
// shows has an id of its own (a shared id would show one entity in place of the other).
TEST(LocalServerPlayers, EveryEntityOfACrowdedMapHasAnIdOfItsOwn)
{
    constexpr size_t CROWD = 150;
    std::vector<std::string> report;
    LocalServer server{[&](const std::string& line) { report.push_back(line); }};
    server.monster_count = static_cast<int>(CROWD);
    server.hold_monsters = true;
    std::string error;
    ASSERT_TRUE(server.start(0, &error)) << error;
    std::unique_ptr<RawClient> map = play(server, report, "user0");
    // The crowd, the ferryman, the merchant, the portal and Pilgrim.
    ASSERT_TRUE(map->wait_count(0x09FF, CROWD + 4)) << map->answer_ids();
    std::set<uint32_t> ids;
    for (const Bytes& a : map->answers()) {
        if (u16_at(a, 0) == 0x09FF) {
            EXPECT_TRUE(ids.insert(u32_at(a, 5)).second) << "id " << u32_at(a, 5) << " shown twice";
        }
    }
    EXPECT_TRUE(ids.count(LocalServer::NPC_ID) && ids.count(LocalServer::MERCHANT_ID));
}

} // namespace
