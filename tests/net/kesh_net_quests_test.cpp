// Quests: the whole list (with lengths that cut quests and objectives short), single quests
// added and removed, objective progress, and the hunting information that is only skipped.

#include "world_test_util.h"

#include <sstream>

namespace {

using namespace world_test;

// One objective as the builders below put it on the wire. In the whole list it takes 44 bytes;
// quest_add leaves out required, so a slot there is 42 bytes.
struct Objective {
    uint32_t id;
    uint32_t target;
    uint16_t count;
    uint16_t required;
    std::string name;
};

// The number of objectives is not a field: quest_list takes it from the vector, so a test that
// needs a wrong objective count has to write its bytes by hand.
struct Quest {
    uint32_t id;
    uint8_t active;
    uint32_t start;
    uint32_t expiry;
    std::vector<Objective> objectives;
};

// 0x09F8 with the quest count n (the quests' own count unless given) and extra bytes cut off
// the end.
std::vector<uint8_t> quest_list(const std::vector<Quest>& quests, int n = -1, size_t cut = 0)
{
    ByteWriter b;
    // Any n from 0 up overrides the real number, so a packet can declare more or fewer quests than
    // it holds; -1 means the true size.
    b.u32(n >= 0 ? static_cast<uint32_t>(n) : static_cast<uint32_t>(quests.size()));
    for (const Quest& q : quests) {
        // A quest head is 4 + 1 + 4 + 4 + 2 = 15 bytes, followed directly by its objectives. There
        // is no padding, so one wrong count shifts everything read after it.
        b.u32(q.id).u8(q.active).u32(q.start).u32(q.expiry).u16(static_cast<uint16_t>(q.objectives.size()));
        for (const Objective& o : q.objectives)
            b.u32(o.id).u32(o.id + 1).u32(o.target).u16(7).u16(8).u16(o.count).u16(o.required).fixed(o.name, 24);
    }
    std::vector<uint8_t> bytes = b.take();
    // The cut is made before the packet header goes on, so the packet is well formed as a whole
    // and only its last record is short. cut must not exceed the body size, or the subtraction
    // wraps around.
    bytes.resize(bytes.size() - cut);
    ByteWriter body;
    body.raw(bytes);
    return var_packet(0x09F8, body);
}

std::vector<uint8_t> quest_add(uint32_t id, uint8_t active, uint32_t expiry, uint16_t count,
                               const std::vector<Objective>& slots)
{
    ByteWriter b;
    // The 0xAAAAAAAA sits where the list carries the start time. The tests expect started_at to be
    // 0 after an add, so this marker would show up in describe if the client took it.
    b.u32(id).u8(active).u32(0xAAAAAAAA).u32(expiry).u16(count);
    // The packet has three slots whatever count says. Missing ones are filled with zeros, and
    // objectives past the third are not written.
    for (size_t i = 0; i < 3; ++i) {
        const Objective o = i < slots.size() ? slots[i] : Objective{0, 0, 0, 0, ""};
        b.u32(o.id).u32(o.id + 1).u32(o.target).u16(7).u16(8).u16(o.count).fixed(o.name, 24);
    }
    return fixed_packet(0x09F9, b);
}

// The fields stand in wire order, required before count, which is the reverse of Objective and of
// the count/required text describe prints. An entry is 12 bytes.
struct Progress {
    uint32_t quest;
    uint32_t objective;
    uint16_t required;
    uint16_t count;
};

std::vector<uint8_t> progress(const std::vector<Progress>& entries, int n = -1)
{
    ByteWriter b;
    // As in quest_list, n replaces the real number of entries when it is not negative.
    b.u16(n >= 0 ? static_cast<uint16_t>(n) : static_cast<uint16_t>(entries.size()));
    for (const Progress& e : entries)
        b.u32(e.quest).u32(e.objective).u16(e.required).u16(e.count);
    return var_packet(0x09FA, b);
}

// "quest(active,start,expiry)[objective:count/required name ...]" per quest.
std::string describe(const std::vector<QuestEntry>& quests)
{
    // Each objective and each quest ends in a space, so the expected strings below need their
    // trailing blanks.
    std::ostringstream s;
    for (const QuestEntry& q : quests) {
        s << q.quest_id << '(' << int(q.active) << ',' << q.started_at << ',' << q.expires_at << ")[";
        for (const QuestObjective& o : q.objectives)
            s << o.objective_id << ':' << o.count << '/' << o.required << ' ' << o.target_name << ' ';
        s << "] ";
    }
    return s.str();
}

class Quests : public InGame {};

// ---------------------------------------------------------------------------------------------
// The whole list
// ---------------------------------------------------------------------------------------------

TEST_F(Quests, ListReplacesEveryQuestWithAllFields)
{
    // A leftover quest that the list must throw away; without it, a handler that only appends
    // would pass too.
    net.quests_.push_back({});
    const Quest a{1001, 1, 1700000000, 1700086400, {{1, 1002, 3, 10, "Poring"}, {2, 1113, 0, 5, "Drops"}}};
    const Quest b{1002, 0, 1700000500, 0, {}};
    feed(quest_list({a, b}));
    EXPECT_EQ(describe(net.quests_),
              "1001(1,1700000000,1700086400)[1:3/10 Poring 2:0/5 Drops ] 1002(0,1700000500,0)[] ");
    const QuestObjective& o = net.quests_[0].objectives[0];
    // The builder writes id + 1 as the second id, so objective 1 must give 2. Reading the same
    // field twice would be noticed.
    EXPECT_EQ(o.objective_id2, 2u);
    EXPECT_EQ(o.target_id, 1002u);
    EXPECT_EQ(o.param1, 7);
    EXPECT_EQ(o.param2, 8);

    // A count of 0 is a valid list and clears what was there.
    feed(quest_list({}));
    EXPECT_TRUE(net.quests_.empty()) << describe(net.quests_);
}

TEST_F(Quests, ListIsReadAsFarAsItsRecordsFit)
{
    const Quest a{1, 1, 0, 0, {{11, 0, 1, 2, "A"}, {12, 0, 1, 2, "B"}}};
    const Quest b{2, 1, 0, 0, {}};
    struct Case {
        std::vector<uint8_t> packet;
        const char* want;
    };
    // These run in a row on the same client, so each case also replaces the result of the one
    // before. In the third, 43 of the 44 bytes of objective 12 are left; in the fourth, 14 of the
    // 15 bytes of quest 2's head.
    const Case cases[] = {
        // More quests declared than present.
        {quest_list({a, b}, 5), "1(1,0,0)[11:1/2 A 12:1/2 B ] 2(1,0,0)[] "},
        // Fewer declared than present.
        {quest_list({a, b}, 1), "1(1,0,0)[11:1/2 A 12:1/2 B ] "},
        // The last objective cut: the quest keeps the first; the declared count ends the list.
        {quest_list({a}, -1, 1), "1(1,0,0)[11:1/2 A ] "},
        // A head cut short is not read.
        {quest_list({a, b}, -1, 1), "1(1,0,0)[11:1/2 A 12:1/2 B ] "},
    };
    for (const Case& c : cases) {
        feed(c.packet);
        EXPECT_EQ(describe(net.quests_), c.want) << "L=" << c.packet.size();
    }
}

TEST_F(Quests, AnObjectiveThatDoesNotFitEndsItsQuestAndTheNextHeadStartsThere)
{
    // The first quest declares 3 objectives but is followed by the second quest's head: the bytes
    // where its third objective would begin are read as that head.
    ByteWriter b;
    // Both quests are declared, so the reader goes on after the first one ends early. At that
    // point 15 bytes remain: too few for a 44-byte objective, exactly enough for a head.
    b.u32(2);
    b.u32(1).u8(1).u32(0).u32(0).u16(3);
    b.u32(11).u32(0).u32(0).u16(0).u16(0).u16(1).u16(2).fixed("A", 24);
    b.u32(12).u32(0).u32(0).u16(0).u16(0).u16(1).u16(2).fixed("B", 24);
    b.u32(2).u8(0).u32(5).u32(6).u16(0);
    feed(var_packet(0x09F8, b));
    EXPECT_EQ(describe(net.quests_), "1(1,0,0)[11:1/2 A 12:1/2 B ] 2(0,5,6)[] ");
}

TEST_F(Quests, ListOfLengthSevenIsDroppedUntouched)
{
    // Quest 9 is there to show that a dropped packet does not clear the list first.
    feed(quest_list({{9, 1, 0, 0, {}}}));
    ByteWriter b;
    // Three bytes after the 4-byte header cannot hold the 4-byte quest count.
    b.u8(1).u8(0).u8(0);
    feed(var_packet(0x09F8, b)); // L = 7
    EXPECT_EQ(describe(net.quests_), "9(1,0,0)[] ");
}

TEST_F(Quests, TargetNamesAreAlwaysTerminated)
{
    // 24 characters fill the name field with no room for a zero byte. The client has to give up
    // the last one, which leaves 23.
    feed(quest_list({{1, 1, 0, 0, {{11, 0, 0, 1, std::string(24, 'n')}}}}));
    ASSERT_EQ(net.quests_.size(), 1u);
    EXPECT_EQ(std::string(net.quests_[0].objectives[0].target_name), std::string(23, 'n'));
    feed(quest_add(2, 1, 0, 1, {{21, 0, 0, 0, std::string(24, 'm')}}));
    EXPECT_EQ(std::string(net.quests_[1].objectives[0].target_name), std::string(23, 'm'));
}

// ---------------------------------------------------------------------------------------------
// Single quests and progress
// ---------------------------------------------------------------------------------------------

TEST_F(Quests, AddTakesAtMostThreeObjectivesAndReplacesTheSameQuest)
{
    const std::vector<Objective> slots = {{1, 1002, 0, 0, "A"}, {2, 1003, 0, 0, "B"}, {3, 1004, 4, 0, "C"}};
    // Id 7 is in the list twice, around quest 8, so the add must remove both copies and put the
    // new quest at the end.
    feed(quest_list({{7, 1, 100, 200, {}}, {8, 1, 100, 200, {}}, {7, 0, 1, 2, {}}}));
    // The declared count of 5 is more than the three slots in the packet, and reading on would run
    // past its end.
    feed(quest_add(7, 1, 9999, 5, slots));
    EXPECT_EQ(describe(net.quests_), "8(1,100,200)[] 7(1,0,9999)[1:0/0 A 2:0/0 B 3:4/0 C ] ");
    EXPECT_EQ(net.quests_[1].objectives[0].target_id, 1002u);

    // The slots still hold data, but a count of 0 means none of them is taken.
    feed(quest_add(7, 0, 5, 0, slots));
    EXPECT_EQ(describe(net.quests_), "8(1,100,200)[] 7(0,0,5)[] ");
}

TEST_F(Quests, ProgressSetsCountAndRequiredOfEveryMatchingObjective)
{
    // Two entries with quest id 7, both holding objective 1.
    feed(quest_list({{7, 1, 0, 0, {{1, 0, 0, 0, "A"}, {2, 0, 0, 0, "B"}}}, {7, 1, 0, 0, {{1, 0, 0, 0, "A"}}}}));
    feed(quest_add(8, 1, 0, 1, {{1, 0, 0, 0, "C"}}));
    // The add packet has no required field, so the value stays 0 at first.
    EXPECT_EQ(net.quests_.back().objectives[0].required, 0); // until the first progress names it

    // Quest 9 and objective 99 do not exist. Their entries change nothing and create nothing, and
    // the valid entries beside them still count.
    feed(progress({{7, 1, 10, 3}, {8, 1, 5, 5}, {9, 1, 1, 1}, {7, 99, 1, 1}}));
    EXPECT_EQ(describe(net.quests_), "7(1,0,0)[1:3/10 A 2:0/0 B ] 7(1,0,0)[1:3/10 A ] 8(1,0,0)[1:5/5 C ] ");

    // Entries beyond the declared count or the length are not read; a length of 5 is dropped.
    feed(progress({{7, 2, 4, 4}, {8, 1, 6, 6}}, 1));
    // Three entries are declared but one is present: it is applied and reading stops at the end of
    // the packet. In the line before, the entry for quest 8 lies beyond the declared count, so 8
    // stays at 5/5.
    feed(progress({{7, 1, 20, 20}}, 3));
    ByteWriter five;
    five.u8(1);
    feed(var_packet(0x09FA, five));
    EXPECT_EQ(describe(net.quests_), "7(1,0,0)[1:20/20 A 2:4/4 B ] 7(1,0,0)[1:20/20 A ] 8(1,0,0)[1:5/5 C ] ");
}

TEST_F(Quests, RemoveDropsEveryQuestWithTheIdAndHuntingInfoIsSkipped)
{
    net_test::LogCapture log;
    // Quest 1 stands first and third, so the removal must take both and keep 2 and 3 in order.
    feed(quest_list({{1, 1, 0, 0, {}}, {2, 1, 0, 0, {}}, {1, 0, 0, 0, {}}, {3, 1, 0, 0, {}}}));
    ByteWriter id;
    id.u32(1);
    feed(fixed_packet(0x02B4, id));
    EXPECT_EQ(describe(net.quests_), "2(1,0,0)[] 3(1,0,0)[] ");

    ByteWriter info;
    info.zeros(20);
    feed(var_packet(0x08FE, info));
    EXPECT_EQ(describe(net.quests_), "2(1,0,0)[] 3(1,0,0)[] ");
    // The 24 bytes are the 20 zeros plus the 4-byte header. The log line is the only trace this
    // packet leaves.
    EXPECT_EQ(log.count("[KeshNet] ← 0x08fe HUNTING_QUEST_INFO (24 bytes)\n"), 1u) << log.text();
}

class QuestPeer : public MapPeer {};

TEST_F(QuestPeer, ObjectivesFollowTheServerPacketByPacket)
{
    // Each gate holds back the next packet until the test opens it, so every state can be checked
    // before the following packet can change it.
    test_support::ConnectionScript script;
    script.send(quest_list({{1, 1, 100, 0, {{11, 1002, 0, 3, "Poring"}}}}))
        .gate(1)
        .send(quest_add(2, 1, 500, 1, {{21, 1113, 0, 0, "Drops"}}))
        .gate(2)
        .send(progress({{2, 21, 5, 1}, {1, 11, 3, 3}}))
        .gate(3)
        .send(fixed_packet(0x02B4, ByteWriter().u32(1)))
        .gate(4);
    start(std::move(script));

    ASSERT_TRUE(poll_until([&] { return net.quests_.size() == 1; }));
    EXPECT_EQ(describe(net.quests_), "1(1,100,0)[11:0/3 Poring ] ");
    server.open_gate(1);
    ASSERT_TRUE(poll_until([&] { return net.quests_.size() == 2; }));
    EXPECT_EQ(describe(net.quests_), "1(1,100,0)[11:0/3 Poring ] 2(1,0,500)[21:0/0 Drops ] ");
    server.open_gate(2);
    // Indexing entry 1 is valid because the wait above has already seen two quests.
    ASSERT_TRUE(poll_until([&] { return net.quests_[1].objectives[0].required == 5; }));
    EXPECT_EQ(describe(net.quests_), "1(1,100,0)[11:3/3 Poring ] 2(1,0,500)[21:1/5 Drops ] ");
    server.open_gate(3);
    ASSERT_TRUE(poll_until([&] { return net.quests_.size() == 1; }));
    EXPECT_EQ(describe(net.quests_), "2(1,0,500)[21:1/5 Drops ] ");
    server.open_gate(4);
    EXPECT_TRUE(server.received(0).empty()); // the client sends nothing about quests
    EXPECT_EQ(server.failures(), "");
}

} // namespace
