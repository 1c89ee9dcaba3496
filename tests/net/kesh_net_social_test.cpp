// Party, friends and guild: member lists, invitations, requests and their results, guild
// information, members, titles, notice and emblems, the requests byte for byte, the reset on a
// return to character select, and scenarios against the fake map server.

#include "fixtures/map_packets.h"
#include "net/kesh_net.h"
#include "net_test_util.h"
#include "social_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace social_test;
using test_support::ByteWriter;

using SocialTest = InGame;

// One party member as the server sends it. Zero is the marked value in both bytes: role 0 is the
// leader and state 0 is online.
struct Member {
    uint32_t account;
    std::string name;
    std::string map;
    uint8_t role;
    uint8_t state;
};

fixtures::PartyMemberFields fields(const Member& m) { return {m.account, m.name, m.map, m.role, m.state}; }

// `extra` appends bytes after the last whole entry, which lets a test check that an incomplete
// entry is dropped.
std::vector<uint8_t> party_list(const std::string& party, const std::vector<Member>& members, size_t extra = 0)
{
    std::vector<fixtures::PartyMemberFields> list;
    for (const Member& m : members)
        list.push_back(fields(m));
    return fixtures::party_list_00fb(party, list, extra).take();
}

std::vector<uint8_t> party_member(const Member& m, const std::string& party)
{
    return fixtures::party_member_0104(fields(m), party).take();
}

std::vector<uint8_t> party_left(uint32_t account, const std::string& name)
{
    return fixtures::party_left_0105(account, name, 0).take();
}

std::vector<uint8_t> party_invite(uint32_t party, const std::string& name)
{
    return fixtures::party_invite_00fe(party, name).take();
}

std::vector<uint8_t> friend_added(uint16_t result, uint32_t account, uint32_t character, const std::string& name)
{
    return fixtures::friend_added_0209(result, account, character, name).take();
}

// The member fields that the client is tested on; guild_members() writes the rest of each record
// as zeros.
struct GMember {
    uint32_t account;
    uint32_t character;
    uint16_t job;
    uint16_t level;
    uint32_t exp;
    uint32_t state;
    uint32_t position;
    std::string name;
};

// Each record takes 104 bytes: 8 for the two ids, 6 unused, 4 for job and level, 12 for exp, state
// and position, 50 unused and 24 for the name. The zero runs keep the later fields at their
// offsets, so they can't be dropped. `extra` adds the start of a record that never completes.
std::vector<uint8_t> guild_members(const std::vector<GMember>& members, size_t extra = 0)
{
    ByteWriter b;
    for (const GMember& m : members)
        b.u32(m.account)
            .u32(m.character)
            .zeros(6)
            .u16(m.job)
            .u16(m.level)
            .u32(m.exp)
            .u32(m.state)
            .u32(m.position)
            .zeros(50)
            .fixed(m.name, 24);
    b.zeros(extra);
    return var_packet(0x0154, b);
}

// Each record is a 32-bit position id and a 24-byte title, so a packet can carry some of the
// positions and name them in any order.
std::vector<uint8_t> guild_titles(const std::vector<std::pair<uint32_t, std::string>>& titles)
{
    ByteWriter b;
    for (const auto& [id, title] : titles)
        b.u32(id).fixed(title, 24);
    return var_packet(0x0166, b);
}

// The fixed numbers are, in order, 12 members online, 56 at most, average level 70, 1000 exp and
// 5000 for the next level. The membership test expects exactly these, so changing one here means
// changing it there.
std::vector<uint8_t> guild_info(uint32_t id, uint32_t level, uint32_t emblem, const std::string& name,
                                const std::string& master)
{
    ByteWriter b;
    b.u32(id)
        .u32(level)
        .u32(12)
        .u32(56)
        .u32(70)
        .u32(1000)
        .u32(5000)
        .zeros(12)
        .u32(emblem)
        .fixed(name, 24)
        .fixed(master, 24)
        .zeros(20);
    return fixed_packet(0x01B6, b);
}

// The image bytes follow the two ids without a length of their own; their size comes from the
// packet length, and an empty `data` is a valid packet.
std::vector<uint8_t> guild_emblem(uint32_t guild, uint32_t emblem, const std::vector<uint8_t>& data)
{
    ByteWriter b;
    b.u32(guild).u32(emblem).raw(data);
    return var_packet(0x0152, b);
}

// One string per party, so a comparison also covers order and count. An asterisk marks the leader,
// then + or - the online state, then HP. An offline member with HP -1 of 500 therefore ends in
// "--1/500", where the first dash is the state and the second the sign.
std::string party_of(const KeshNet& net)
{
    std::string s;
    for (const PartyMember& m : net.party_.members)
        s += std::to_string(m.account_id) + ":" + m.name + "@" + m.map + (m.leader ? "*" : "") +
             (m.online ? "+" : "-") + std::to_string(m.hp) + "/" + std::to_string(m.max_hp) + " ";
    return s;
}

// Shows both ids because a friend is identified by the pair: two characters of one account are two
// friends.
std::string friends_of(const KeshNet& net)
{
    std::string s;
    for (const FriendEntry& f : net.friends_.list)
        s += std::to_string(f.account_id) + "/" + std::to_string(f.char_id) + ":" + f.name + (f.online ? "+" : "-") +
             " ";
    return s;
}

// ---------------------------------------------------------------------------------------------
// Party
// ---------------------------------------------------------------------------------------------

TEST_F(SocialTest, PartyListAndMemberUpdates)
{
    // A list without members still means being in a party, so membership can't be derived from the
    // member count.
    feed(party_list("Wanderers", {}));
    EXPECT_TRUE(net.party_.in_party);
    EXPECT_STREQ(net.party_.list_name, "Wanderers");
    EXPECT_STREQ(net.affiliation_.party_name, "Wanderers");
    EXPECT_TRUE(net.party_.members.empty());

    // 28 + 2 x 46 = 120 bytes; bytes short of a third entry are ignored.
    feed(party_list("Wanderers", {{AID, "Hero", "town01.gat", 0, 0}, {7, "Aster", "field02.gat", 1, 1}}, 45));
    EXPECT_EQ(party_of(net), "2000001:Hero@town01.gat*+0/0 7:Aster@field02.gat-0/0 ");

    feed(fixtures::party_hp_0106(7, -1, 500).take());
    // Account 99 is not in the party, and its HP must neither add a member nor touch another one.
    feed(fixtures::party_hp_0106(99, 1, 1).take());
    EXPECT_EQ(party_of(net), "2000001:Hero@town01.gat*+0/0 7:Aster@field02.gat--1/500 ");

    // A known account is replaced in place (HP back to 0); a new one is appended.
    feed(party_member({7, "Aster", "dungeon.gat", 1, 0}, "Ignored"));
    // The party name in these packets is ignored because the client already has one;
    // FirstMemberPacketStartsTheParty covers the case where it is used.
    feed(party_member({8, "Bryn", "town01.gat", 1, 0}, "Ignored"));
    EXPECT_EQ(party_of(net), "2000001:Hero@town01.gat*+0/0 7:Aster@dungeon.gat+0/0 8:Bryn@town01.gat+0/0 ");
    EXPECT_STREQ(net.party_.list_name, "Wanderers");

    feed(fixtures::party_option_0101(3).take());
    EXPECT_EQ(net.party_.options, 3u);

    feed(party_left(8, "Bryn"));
    // An unknown account removes nobody, yet its chat line still appears.
    feed(party_left(55, "Nobody"));
    EXPECT_EQ(party_of(net), "2000001:Hero@town01.gat*+0/0 7:Aster@dungeon.gat+0/0 ");
    EXPECT_EQ(net.chat_.log[net.chat_.log.size() - 2].text, "Bryn has left the party.");
    EXPECT_EQ(last_line().text, "Nobody has left the party.");

    // An invitation is left open before the own account leaves. The own account id turns the
    // departure into a reset of the whole party record, with a chat line of its own.
    feed(party_invite(9, "Others"));
    feed(party_left(AID, "Hero"));
    EXPECT_FALSE(net.party_.in_party);
    EXPECT_TRUE(net.party_.members.empty());
    EXPECT_STREQ(net.party_.list_name, "");
    EXPECT_STREQ(net.affiliation_.party_name, "");
    EXPECT_EQ(net.party_.options, 0u);
    EXPECT_TRUE(net.party_.invite_pending) << "a pending invitation outlives leaving";
    EXPECT_EQ(last_line().text, "You have left the party.");
}

// A member packet can arrive before any list. It then starts the party and supplies the name, but
// only in the party record and not in the own affiliation.
TEST_F(SocialTest, FirstMemberPacketStartsTheParty)
{
    feed(party_member({7, "Aster", "town01.gat", 0, 0}, "Wanderers"));
    EXPECT_TRUE(net.party_.in_party);
    EXPECT_STREQ(net.party_.list_name, "Wanderers");
    EXPECT_STREQ(net.affiliation_.party_name, "") << "the own party name comes from the list or the own-name reply";
}

TEST_F(SocialTest, FullWidthNamesAreStoredTerminated)
{
    // A name as wide as its 24-byte field leaves no room for a terminator on the wire. The stored
    // copy gives up the last character for it, which leaves 23, and 15 of 16 for the map.
    const std::string full(24, 'X');
    feed(party_list(full, {{7, full, std::string(16, 'M'), 0, 0}}));
    feed(party_invite(9, full));
    EXPECT_EQ(std::string(net.party_.list_name), std::string(23, 'X'));
    EXPECT_EQ(std::string(net.party_.members[0].name), std::string(23, 'X'));
    EXPECT_EQ(std::string(net.party_.members[0].map), std::string(15, 'M'));
    EXPECT_EQ(std::string(net.party_.invite_name), std::string(23, 'X'));
}

TEST_F(SocialTest, PartyResultLines)
{
    // Both packet kinds share one table, and the packet id selects the builder in the loop. Result
    // 3 of an invitation is the one case that stays silent.
    const struct {
        uint16_t id;
        uint8_t result;
        const char* line; // nullptr: none
    } cases[] = {
        {0x00FA, 0, "Party created."},
        {0x00FA, 1, "Party name already exists."},
        {0x00FA, 2, "Already in a party."},
        {0x00FA, 9, "Cannot create party here."},
        {0x00FD, 0, "Aster has joined the party."},
        {0x00FD, 1, "Aster rejected the invite."},
        {0x00FD, 2, "Aster rejected the invite."},
        {0x00FD, 3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.result));
        // The log grows from case to case, so each one compares with the size it found; this also
        // catches a second line for one packet.
        const size_t before = net.chat_.log.size();
        feed(c.id == 0x00FD ? fixtures::party_invite_reply_00fd("Aster", c.result).take()
                            : fixtures::party_created_00fa(c.result).take());
        if (!c.line) {
            EXPECT_EQ(net.chat_.log.size(), before);
            continue;
        }
        ASSERT_EQ(net.chat_.log.size(), before + 1);
        EXPECT_EQ(last_line().text, c.line);
        EXPECT_EQ(last_line().type, ChatEntry::BROADCAST);
    }
    // Even result 0 of a creation only prints a line. The party itself starts with the list or the
    // first member packet.
    EXPECT_FALSE(net.party_.in_party);
}

TEST_F(SocialTest, PartyRequestsByTheByte)
{
    feed(party_invite(31, "Wanderers"));
    EXPECT_TRUE(net.party_.invite_pending);
    EXPECT_EQ(net.party_.invite_id, 31u);
    EXPECT_STREQ(net.party_.invite_name, "Wanderers");

    // The reply clears the invitation at once, without waiting for the server. The friend reply
    // differs: there the pending flag stays.
    net.send_party_reply(31, true);
    ByteWriter accept;
    accept.u16(0x00FF).u32(31).u32(1);
    EXPECT_EQ(sent(), accept.bytes());
    EXPECT_FALSE(net.party_.invite_pending);
    EXPECT_EQ(net.party_.invite_id, 0u);
    EXPECT_STREQ(net.party_.invite_name, "");

    net.send_party_leave();
    // The leave request is the bare opcode 0x0100 with no body.
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0x00, 0x01}));

    // A name of 30 characters is cut to 23, so the 24-byte field keeps its terminating zero.
    net.send_party_kick(7, std::string(30, 'a'));
    ByteWriter kick;
    kick.u16(0x0103).u32(7).fixed(std::string(23, 'a'), 24);
    EXPECT_EQ(sent(), kick.bytes());

    net.send_friend_add("Aster");
    ByteWriter add;
    add.u16(0x07EC).fixed("Aster", 24);
    EXPECT_EQ(sent(), add.bytes());

    net.send_friend_remove(7, 70);
    ByteWriter remove;
    remove.u16(0x0203).u32(7).u32(70);
    EXPECT_EQ(sent(), remove.bytes());

    net.send_friend_reply(7, 70, false);
    ByteWriter reply;
    reply.u16(0x0208).u32(7).u32(70).u32(0);
    EXPECT_EQ(sent(), reply.bytes());

    // The invite call only points to the context menu, in any state.
    KeshNetProbe::set_state(net, CHAR_LIST);
    net.send_party_invite("Aster");
    EXPECT_EQ(last_line().text, "Use right-click menu to invite players to party.");
    net.send_party_reply(31, false);
    net.send_friend_add("Aster");
    net.send_guild_leave();
    net.request_guild_emblem(5);
    EXPECT_TRUE(sent_nothing().empty());
    // A request that was not sent must not be recorded as asked for. Otherwise the emblem of guild
    // 5 could not be requested later, since each guild is asked for once.
    EXPECT_TRUE(net.map_.emblems_requested.empty());
}

// ---------------------------------------------------------------------------------------------
// Friends
// ---------------------------------------------------------------------------------------------

TEST_F(SocialTest, FriendListStatesAndRemovals)
{
    // The entry size is 32 bytes after a 4-byte header, so 67 bytes are one short of the 68 that
    // two entries need.
    const struct {
        size_t extra;
        size_t friends;
    } lengths[] = {{0, 1}, {31, 1}}; // 36 and 67 bytes: one whole entry each
    for (const auto& l : lengths) {
        feed(fixtures::friend_list_0201({{7, 70, "Aster"}}, l.extra).take());
        EXPECT_EQ(net.friends_.list.size(), l.friends);
    }
    // A new list replaces the old one and starts its friends as online; the state packets that
    // follow correct this.
    feed(fixtures::friend_list_0201({{7, 70, "Aster"}, {8, 80, std::string(24, 'B')}}).take());
    EXPECT_EQ(friends_of(net), "7/70:Aster+ 8/80:" + std::string(23, 'B') + "+ ");

    feed(fixtures::friend_state_0206(8, 80, 1).take());
    // The account matches a friend but the character 71 does not, so Aster stays online. State 1
    // means offline, as the line for character 80 shows.
    feed(fixtures::friend_state_0206(7, 71, 1).take());
    EXPECT_EQ(friends_of(net), "7/70:Aster+ 8/80:" + std::string(23, 'B') + "- ");

    feed(fixtures::friend_removed_020a(7, 70).take());
    EXPECT_EQ(friends_of(net), "8/80:" + std::string(23, 'B') + "- ");
}

TEST_F(SocialTest, FriendRequestsAndResults)
{
    feed(fixtures::friend_request_0207(7, 70, std::string(24, 'Q')).take());
    EXPECT_TRUE(net.friends_.request_pending);
    EXPECT_EQ(net.friends_.request_account, 7u);
    EXPECT_EQ(net.friends_.request_char, 70u);
    EXPECT_EQ(std::string(net.friends_.request_name), std::string(23, 'Q'));

    net.send_friend_reply(7, 70, true);
    // Takes the reply off the connection; its bytes are checked in PartyRequestsByTheByte.
    sent();
    EXPECT_TRUE(net.friends_.request_pending) << "the friends window clears it";

    // Result 0 alone adds a friend. The others each print a reason, and the list has to be empty
    // after all three.
    const struct {
        uint16_t result;
        const char* line;
    } refusals[] = {
        {1, "Friend request was declined."}, {2, "Your friend list is full."}, {3, "Their friend list is full."}};
    for (const auto& r : refusals) {
        feed(friend_added(r.result, 7, 70, "Aster"));
        EXPECT_EQ(last_line().text, r.line);
    }
    EXPECT_TRUE(net.friends_.list.empty());

    // A repeated confirmation of the same friend keeps one entry, refreshed.
    feed(friend_added(0, 7, 70, "Aster"));
    // Sets the friend offline first, so that the + in the expected text proves that the
    // confirmation refreshes the online state as well as the name.
    feed(fixtures::friend_state_0206(7, 70, 1).take());
    feed(friend_added(0, 7, 70, "Aster2"));
    // Same account, other character: this is a new friend and not a refresh of the first.
    feed(friend_added(0, 7, 71, "Alt"));
    EXPECT_EQ(friends_of(net), "7/70:Aster2+ 7/71:Alt+ ");
    EXPECT_EQ(last_line().text, "Alt is now your friend.");
    EXPECT_EQ(net.chat_.log[net.chat_.log.size() - 2].text, "Aster2 is now your friend.");
}

// ---------------------------------------------------------------------------------------------
// Guild
// ---------------------------------------------------------------------------------------------

TEST_F(SocialTest, GuildMembershipAndInformation)
{
    // Guild id, emblem version, mode, master flag, one unused field and the name, in wire order.
    ByteWriter belong;
    belong.u32(77).u32(3).u32(0x11).u8(1).u32(0).fixed("Order", 24);
    feed(fixed_packet(0x016C, belong));
    EXPECT_TRUE(net.guild_.in_guild);
    EXPECT_EQ(net.guild_.id, 77u);
    EXPECT_EQ(net.guild_.emblem_id, 3u);
    EXPECT_EQ(net.guild_.mode, 0x11u);
    EXPECT_TRUE(net.guild_.is_master);
    EXPECT_STREQ(net.guild_.name, "Order");
    EXPECT_EQ(net.affiliation_.guild_id, 0u) << "membership alone does not name the own character's guild";

    // Without the own entity in sight the record and the own identity still update.
    feed(guild_info(77, 4, 5, std::string(24, 'G'), "Aster"));
    EXPECT_EQ(net.guild_.level, 4u);
    EXPECT_EQ(net.guild_.online_members, 12u);
    EXPECT_EQ(net.guild_.max_members, 56u);
    EXPECT_EQ(net.guild_.average_level, 70u);
    EXPECT_EQ(net.guild_.exp, 1000u);
    EXPECT_EQ(net.guild_.next_exp, 5000u);
    EXPECT_EQ(net.guild_.emblem_id, 5u);
    EXPECT_EQ(std::string(net.guild_.name), std::string(23, 'G'));
    EXPECT_STREQ(net.guild_.master, "Aster");
    EXPECT_EQ(net.affiliation_.guild_id, 77u);
    EXPECT_EQ(net.affiliation_.guild_emblem_id, 5u);
    EXPECT_EQ(std::string(net.affiliation_.guild_name), std::string(23, 'G'));

    // With the own entity present, the same packet also updates the guild shown on it. The version
    // 0x10006 does not fit the 16-bit field of the entity, which keeps the low half, 6.
    net.world_.entities[OWN_ID].id = OWN_ID;
    feed(guild_info(78, 4, 0x10006, "Order", "Aster"));
    const Entity& own = net.world_.entities[OWN_ID];
    EXPECT_EQ(own.guild_id, 78u);
    EXPECT_EQ(own.emblem_id, 6) << "the entity keeps the version as 16 bits";
    EXPECT_STREQ(own.guild_name, "Order");

    ByteWriter notice;
    // Both texts fill their fields of 60 and 120 bytes completely, so 59 and 119 characters remain
    // once the terminator is stored.
    notice.fixed(std::string(60, 's'), 60).fixed(std::string(120, 'b'), 120);
    feed(fixed_packet(0x016F, notice));
    EXPECT_EQ(std::string(net.guild_.notice_subject), std::string(59, 's'));
    EXPECT_EQ(std::string(net.guild_.notice_body), std::string(119, 'b'));
}

TEST_F(SocialTest, GuildMembersTitlesAndPositions)
{
    // 4 + 104 = 108 bytes hold one member; 107 none.
    feed(guild_members({{7, 70, 4001, 99, 1234, 1, 2, "Aster"}}));
    ASSERT_EQ(net.guild_.members.size(), 1u);
    const GuildMember& m = net.guild_.members[0];
    EXPECT_EQ(m.account_id, 7u);
    EXPECT_EQ(m.char_id, 70u);
    EXPECT_EQ(m.job, 4001);
    EXPECT_EQ(m.level, 99);
    EXPECT_EQ(m.exp, 1234u);
    EXPECT_TRUE(m.online);
    EXPECT_EQ(m.position, 2u);
    EXPECT_STREQ(m.name, "Aster");
    // One byte short of a record. The packet is still a member list, so the previous member has to
    // disappear rather than stay.
    std::vector<uint8_t> short_list = var_packet(0x0154, ByteWriter().zeros(103));
    ASSERT_EQ(short_list.size(), 107u);
    feed(short_list);
    EXPECT_TRUE(net.guild_.members.empty());

    // The 103 extra bytes are one short of a third record. Bryn gets position 25 on purpose, for
    // the title lookup at the end of the test.
    feed(guild_members({{7, 70, 1, 1, 0, 1, 0, "Aster"}, {8, 80, 1, 1, 0, 0, 25, "Bryn"}}, 103));
    ASSERT_EQ(net.guild_.members.size(), 2u);
    ByteWriter state;
    state.u32(8).u32(80).u32(1).zeros(6);
    feed(fixed_packet(0x01F2, state));
    ByteWriter stranger;
    // Account 7 with character 99 is nobody in the list. If the account alone were compared, Aster
    // would go offline.
    stranger.u32(7).u32(99).u32(0).zeros(6);
    feed(fixed_packet(0x01F2, stranger));
    EXPECT_TRUE(net.guild_.members[0].online);
    EXPECT_TRUE(net.guild_.members[1].online);

    // Valid positions are 0 to 19, so 19 is the last one stored, while 20 and 0xFFFFFFFF are
    // dropped. The latter would count as -1 in a signed comparison and slip below an upper limit.
    feed(guild_titles({{0, "Master"}, {19, std::string(24, 'L')}, {20, "Beyond"}, {0xFFFFFFFF, "Far"}}));
    // A later packet with one title changes that position only; "Master" and the long title have
    // to survive it.
    feed(guild_titles({{1, "Officer"}}));
    EXPECT_STREQ(net.guild_.position_names[0], "Master");
    EXPECT_STREQ(net.guild_.position_names[1], "Officer");
    EXPECT_EQ(std::string(net.guild_.position_names[19]), std::string(23, 'L'));

    // A member's position id comes from the server: one beyond the 20 titles reads as none.
    EXPECT_STREQ(net.guild_.position_title(net.guild_.members[0].position), "Master");
    EXPECT_STREQ(net.guild_.position_title(net.guild_.members[1].position), "");
    EXPECT_STREQ(net.guild_.position_title(0xFFFFFFFF), "");
}

TEST_F(SocialTest, EmblemsAreKeptAsSentAndAskedForOnce)
{
    // An emblem without data still gets an entry, so the guild counts as answered.
    feed(guild_emblem(77, 3, {}));
    ASSERT_EQ(net.guild_emblems_.count(77), 1u);
    EXPECT_TRUE(net.guild_emblems_[77].data.empty());

    const std::vector<uint8_t> junk = {0x78, 0x9C, 0xFF, 0x00, 0x42}; // not a valid stream: kept all the same
    // The same guild with a newer version overwrites its entry. The bytes are stored as received,
    // with no attempt to unpack them at this point.
    feed(guild_emblem(77, 4, junk));
    ASSERT_EQ(net.guild_emblems_.size(), 1u);
    EXPECT_EQ(net.guild_emblems_[77].guild_id, 77u);
    EXPECT_EQ(net.guild_emblems_[77].emblem_id, 4u);
    EXPECT_EQ(net.guild_emblems_[77].data, junk);

    // Guild 0 stands for no guild and sends nothing. Guild 90 is asked for twice, and the second
    // call has to be swallowed by the record of earlier requests.
    net.request_guild_emblem(0);
    net.request_guild_emblem(90);
    net.request_guild_emblem(90);
    ByteWriter req;
    req.u16(0x0151).u32(90);
    EXPECT_EQ(sent(), req.bytes()) << "one request per guild";

    // The return to character select forgets the requests and keeps the emblems.
    net.connect_ipv4_ = &no_connect;
    net.reconnect_to_charserver();
    net_test::SocketPair next;
    // The client needs a new socket and the in-game state again before it can send; then the same
    // request for guild 90 goes out a second time.
    next.give_client_to(net);
    KeshNetProbe::set_state(net, IN_GAME);
    net.request_guild_emblem(90);
    EXPECT_EQ(next.take_sent(), req.bytes());
    EXPECT_EQ(net.guild_emblems_.count(77), 1u);
}

TEST_F(SocialTest, GuildLeaveNeedsAGuild)
{
    net.send_guild_leave();
    EXPECT_TRUE(sent_nothing().empty());

    ByteWriter belong;
    belong.u32(77).u32(3).u32(0).u8(0).u32(0).fixed("Order", 24);
    feed(fixed_packet(0x016C, belong));
    net.send_guild_leave();
    ByteWriter want;
    // The guild id and both own ids are followed by 40 zero bytes, the place of an empty reason
    // text, which makes 54 bytes with the opcode.
    want.u16(0x0159).u32(77).u32(AID).u32(CID).zeros(40);
    EXPECT_EQ(sent(), want.bytes());
    EXPECT_TRUE(net.guild_.in_guild) << "the record stays until the server answers";
}

// Fills each part of the social state first, since the checks after the reconnect would prove
// nothing on a client that never had any.
TEST_F(SocialTest, ReturnToCharacterSelectResetsTheSocialState)
{
    feed(party_list("Wanderers", {{7, "Aster", "town01.gat", 0, 0}}));
    feed(party_invite(9, "Others"));
    feed(friend_added(0, 7, 70, "Aster"));
    feed(guild_info(77, 4, 5, "Order", "Aster"));
    feed(guild_emblem(77, 5, {1, 2, 3}));
    // Puts guild 77 into the set of requested emblems, which the reconnect must empty while the
    // stored emblem itself stays.
    net.request_guild_emblem(77);
    sent();
    net.chat_rooms_.pending_title = "t";
    feed(std::vector<uint8_t>{0xD6, 0x00, 0x00});
    net.chat_.available_commands = {"@warp"};

    net.connect_ipv4_ = &no_connect;
    net.reconnect_to_charserver();
    EXPECT_FALSE(net.party_.in_party);
    EXPECT_TRUE(net.party_.members.empty());
    EXPECT_STREQ(net.affiliation_.party_name, "");
    EXPECT_FALSE(net.party_.invite_pending);
    EXPECT_TRUE(net.friends_.list.empty());
    EXPECT_FALSE(net.guild_.in_guild);
    EXPECT_EQ(net.affiliation_.guild_id, 0u);
    EXPECT_STREQ(net.affiliation_.guild_name, "");
    EXPECT_TRUE(net.map_.emblems_requested.empty());
    EXPECT_EQ(net.guild_emblems_.count(77), 1u);
    EXPECT_FALSE(net.chat_rooms_.current.in_room);
    EXPECT_TRUE(net.chat_rooms_.signs.empty());
    EXPECT_EQ(net.chat_rooms_.pending_title, "");
    // The settings for a new chat room go back to their starting values, 20 places and public, and
    // not to zero.
    EXPECT_EQ(net.chat_rooms_.pending_limit, 20);
    EXPECT_TRUE(net.chat_rooms_.pending_public);
    EXPECT_TRUE(net.chat_.available_commands.empty());
}

// No packet reports the end of the old guild when another character is chosen. The client has to
// drop the record itself, or the new character would show the guild and members of the previous
// one.
TEST_F(SocialTest, ChoosingACharacterClearsTheGuildRecord)
{
    feed(guild_info(77, 4, 5, "Order", "Aster"));
    feed(guild_members({{7, 70, 1, 1, 0, 1, 0, "Aster"}}));
    CharEntry c;
    // The entry has to exist for the choice to find it; its slot and the argument of select_char()
    // are the same number.
    c.slot = 2;
    std::strcpy(c.name, "Alt");
    net.char_select_.chars.push_back(c);
    net.select_char(2);
    sent();
    EXPECT_FALSE(net.guild_.in_guild);
    EXPECT_EQ(net.guild_.id, 0u);
    EXPECT_TRUE(net.guild_.members.empty());
    EXPECT_EQ(net.affiliation_.guild_id, 0u);
}

// ---------------------------------------------------------------------------------------------
// Against the fake map server
// ---------------------------------------------------------------------------------------------

using SocialPeer = MapPeer;

TEST_F(SocialPeer, PartyInvitationAcceptedAndRefused)
{
    ByteWriter accept;
    accept.u16(0x00FF).u32(31).u32(1);
    ByteWriter refuse;
    refuse.u16(0x00FF).u32(32).u32(0);

    test_support::ConnectionScript script;
    script.send(party_invite(31, "Wanderers"));
    // The server waits for the 10 bytes of the acceptance before it sends the list and the second
    // invitation, so the two invitations can't overlap in the client.
    script.expect(accept.size())
        .send(party_list("Wanderers", {{7, "Aster", "town01.gat", 0, 0}, {AID, "Hero", "town01.gat", 1, 0}}));
    script.send(party_invite(32, "Others"));
    script.expect(refuse.size());
    start(script);

    ASSERT_TRUE(poll_until([&] { return net.party_.invite_pending; })) << net.error_text() << server.failures();
    EXPECT_EQ(net.party_.invite_id, 31u);
    net.send_party_reply(net.party_.invite_id, true);
    EXPECT_FALSE(net.party_.invite_pending);
    // The reply alone does not make the client a member; only the list sent in answer does.
    ASSERT_TRUE(poll_until([&] { return net.party_.in_party; }));
    EXPECT_STREQ(net.affiliation_.party_name, "Wanderers");
    EXPECT_EQ(party_of(net), "7:Aster@town01.gat*+0/0 2000001:Hero@town01.gat+0/0 ");

    // This can only be the second invitation, because the reply above has cleared the first.
    ASSERT_TRUE(poll_until([&] { return net.party_.invite_pending; }));
    EXPECT_STREQ(net.party_.invite_name, "Others");
    net.send_party_reply(net.party_.invite_id, false);
    EXPECT_FALSE(net.party_.invite_pending);
    // Refusing an invitation to another party must leave the present one alone.
    EXPECT_TRUE(net.party_.in_party);

    // The server collects what it receives as one stream, so the expected bytes are both replies
    // in a row, 20 in all.
    std::vector<uint8_t> want = accept.bytes();
    want.insert(want.end(), refuse.bytes().begin(), refuse.bytes().end());
    ASSERT_TRUE(wait_received(want.size()));
    EXPECT_EQ(received(), want) << net_test::hex(received());
    EXPECT_EQ(server.failures(), "");
}

TEST_F(SocialPeer, GuildWithMembersTitlesAndEmblem)
{
    const std::vector<uint8_t> emblem_bytes = {0x78, 0x9C, 0x01, 0x02, 0x03};
    // The master flag is 0 here, and the emblem version 5 is the same in all three guild packets
    // that carry one.
    ByteWriter belong;
    belong.u32(77).u32(5).u32(0x11).u8(0).u32(0).fixed("Order", 24);
    // Joins four packets into one buffer, so that packet borders fall inside the pieces in which
    // the script sends it.
    std::vector<uint8_t> burst = fixed_packet(0x016C, belong);
    for (const std::vector<uint8_t>& p :
         {guild_info(77, 4, 5, "Order", "Aster"),
          guild_members({{7, 70, 1, 50, 0, 1, 0, "Aster"}, {AID, CID, 1, 40, 0, 1, 1, "Hero"}}),
          guild_titles({{0, "Master"}, {1, "Knight"}})})
        burst.insert(burst.end(), p.begin(), p.end());

    test_support::ConnectionScript script;
    script.send(burst, 7); // in pieces of 7 bytes, split anywhere
    // Six bytes are one emblem request, opcode and guild id. The emblem is sent only after that,
    // so it can't arrive unasked.
    script.expect(6).send(guild_emblem(77, 5, emblem_bytes));
    start(script);

    // The titles are the last packet of the burst, so once "Knight" is there, the membership,
    // information and member packets before it have been handled too.
    ASSERT_TRUE(poll_until([&] { return std::strcmp(net.guild_.position_names[1], "Knight") == 0; }))
        << net.error_text() << server.failures();
    EXPECT_TRUE(net.guild_.in_guild);
    EXPECT_EQ(net.affiliation_.guild_id, 77u);
    EXPECT_STREQ(net.affiliation_.guild_name, "Order");
    ASSERT_EQ(net.guild_.members.size(), 2u);
    EXPECT_STREQ(net.guild_.position_title(net.guild_.members[1].position), "Knight");

    net.request_guild_emblem(net.affiliation_.guild_id);
    // Asked again before the answer has arrived, which is when a second request would be most
    // likely; the received bytes at the end have to be a single one.
    net.request_guild_emblem(net.affiliation_.guild_id);
    ASSERT_TRUE(poll_until([&] { return net.guild_emblems_.count(77) == 1; }));
    EXPECT_EQ(net.guild_emblems_[77].emblem_id, 5u);
    // The emblem bytes are the same after the trip over the connection, so storing them has
    // changed nothing.
    EXPECT_EQ(net.guild_emblems_[77].data, emblem_bytes);

    ByteWriter req;
    req.u16(0x0151).u32(77);
    ASSERT_TRUE(wait_received(6));
    EXPECT_EQ(received(), req.bytes());
    EXPECT_EQ(server.failures(), "");
}

} // namespace
