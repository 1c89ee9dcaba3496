// Per-character pending settings: the file of pending body palettes, the stat-plan auto-apply
// and the palettes applied on entering the map.

#include "net/kesh_net.h"
#include "net_test_util.h"
#include "support/byte_writer.h"
#include "support/kesh_net_probe.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using test_support::ByteWriter;
using test_support::TempDir;

// The seed in the first component tells palettes apart, and the index in the second shows whether
// the colours kept their order.
Entity::Palette palette(int8_t seed)
{
    Entity::Palette p{};
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = {static_cast<int8_t>(seed), static_cast<int8_t>(i), 0, -1};
    return p;
}

// Builds one file entry of 72 bytes, a name field of 24 and 48 bytes of colours. The string is
// made from a range because the padding and the colours contain zeros.
std::string entry(const std::string& name, int8_t seed)
{
    ByteWriter w;
    w.fixed(name, 24);
    Entity::Palette p = palette(seed);
    std::vector<uint8_t> bytes(48);
    std::memcpy(bytes.data(), p.data(), 48);
    w.raw(bytes);
    return std::string(w.bytes().begin(), w.bytes().end());
}

// The number of entries, written as 32 bits at the start of the file.
std::string count_field(uint32_t n)
{
    ByteWriter w;
    w.u32(n);
    return std::string(w.bytes().begin(), w.bytes().end());
}

// ---------------------------------------------------------------------------------------------
// The file
// ---------------------------------------------------------------------------------------------

TEST(PendingPalettes, LoadCases)
{
    TempDir dir;
    // The cases show that the count is a limit and not a promise: with 100 announced, the three
    // whole entries are loaded and the 7 bytes of "partial" ignored. A count of 101 rejects the
    // file even though its entries are good. A name that fills all 24 bytes without a zero still
    // loads.
    const std::string three = entry("Aster", 1) + entry("Birch", 2) + entry("Cedar", 3);
    struct Case {
        const char* what;
        std::string content;
        size_t loaded;
    } cases[] = {
        {"three entries", count_field(3) + three, 3},
        {"count 100 with only three whole entries", count_field(100) + three + "partial", 3},
        {"count 101 is ignored", count_field(101) + three, 0},
        {"count 0", count_field(0) + three, 0},
        {"short count", "ab", 0},
        {"name without terminator", count_field(1) + std::string(24, 'x') + std::string(48, '\0'), 1},
    };
    for (const Case& c : cases) {
        test_support::write_file(dir / "p.dat", c.content);
        // A new client for each case, so that palettes loaded earlier can't add to the number.
        KeshNet n;
        n.pending_palettes_path_ = (dir / "p.dat").string();
        n.load_pending_palettes();
        EXPECT_EQ(n.pending_.body_pals.size(), c.loaded) << c.what;
    }
    // A file that doesn't exist is an ordinary start with nothing pending.
    KeshNet missing;
    missing.pending_palettes_path_ = (dir / "none.dat").string();
    missing.load_pending_palettes();
    EXPECT_TRUE(missing.pending_.body_pals.empty());
}

TEST(PendingPalettes, SaveAndLoadRoundTripAndDeleteWhenEmpty)
{
    TempDir dir;
    const std::string path = (dir / "pending_palettes.dat").string();
    {
        KeshNet n;
        n.pending_palettes_path_ = path;
        n.stash_body_palette("Aster", palette(4));
        // The 24-byte field keeps 23 characters and a zero, so this palette comes back under a
        // shorter key than the one it was stored with.
        n.stash_body_palette(std::string(30, 'L'), palette(5)); // longer than the field
        n.stash_hair_palette("Birch", palette(6));              // never written to disk
    }
    std::string content = test_support::read_file(path);
    // 4 bytes of count and two entries of 72 make 148; a hair palette in the file would make it
    // longer.
    ASSERT_EQ(content.size(), 4u + 2u * 72u);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    KeshNet back;
    back.pending_palettes_path_ = path;
    back.load_pending_palettes();
    ASSERT_EQ(back.pending_.body_pals.size(), 2u);
    EXPECT_EQ(back.pending_.body_pals.at("Aster")[3].g, 3);
    EXPECT_EQ(back.pending_.body_pals.at(std::string(23, 'L'))[0].r, 5);
    EXPECT_TRUE(back.pending_.hair_pals.empty());

    // Saving with nothing pending removes the file instead of writing a count of 0.
    back.pending_.body_pals.clear();
    back.save_pending_palettes();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// ---------------------------------------------------------------------------------------------
// Auto-apply on the map
// ---------------------------------------------------------------------------------------------

class AutoApply : public ::testing::Test {
  protected:
    // Puts the client in the game as "Aster", the name under which the tests store their plans and
    // palettes. The fake clock lets them step through the pause between raises, and the path into
    // the temporary directory keeps them away from a real settings file.
    void SetUp() override
    {
        net_test::use_fake_clock(net);
        pipe.give_client_to(net);
        KeshNetProbe::set_state(net, IN_GAME);
        std::strcpy(net.character_.name, "Aster");
        net.own_.stats_reported = ALL_STATS_REPORTED; // the stats the tests set are the server's
        net.pending_palettes_path_ = (dir / "pending_palettes.dat").string();
    }
    // The raises sent since the last call; `expected` of them are waited for, more show up too.
    std::vector<uint16_t> raises_sent(size_t expected = 0)
    {
        // A raise is 5 bytes: packet id, 16-bit stat id and the amount 1. The stat id is the index
        // plus 13, so index 0 gives 13 and index 3 gives 16.
        std::vector<uint8_t> b = expected ? pipe.take_sent_n(5 * expected) : pipe.take_sent(50);
        std::vector<uint16_t> ids;
        for (size_t at = 0; at + 5 <= b.size(); at += 5) {
            EXPECT_EQ(KeshNet::ru16(b.data() + at), 0x00BB);
            EXPECT_EQ(b[at + 4], 1);
            ids.push_back(KeshNet::ru16(b.data() + at + 2));
        }
        // The loop stops before an incomplete packet, so leftover bytes have to be reported here.
        EXPECT_EQ(b.size() % 5, 0u) << net_test::hex(b);
        return ids;
    }

    // Members are destroyed in reverse order, so the client goes first, while its socket pair and
    // directory still exist.
    TempDir dir;
    net_test::SocketPair pipe;
    KeshNet net;
};

TEST_F(AutoApply, PlanAlreadyMetIsRemovedWithoutAPacket)
{
    net_test::LogCapture log;
    // All stats are at 10 and no target is higher, so the plan counts as met on the first poll,
    // including the targets 5 and 1 that lie below the current value.
    for (int i = 0; i < 6; ++i)
        net.status_.stats[i] = 10;
    net.stash_stat_plan("Aster", {10, 5, 10, 1, 10, 10});
    KeshNetProbe::auto_apply_pending(net);
    EXPECT_TRUE(net.pending_.stat_plans.empty());
    EXPECT_TRUE(raises_sent().empty());
    EXPECT_EQ(log.count("[KeshNet] stat plan applied for 'Aster'\n"), 1u);
}

TEST_F(AutoApply, OneRaisePerPollThirtyMillisecondsApart)
{
    // Targets of 0 ask for nothing, which leaves three raises: one for index 0 and two for index
    // 3. They go out at 0, 30 and 60 ms; the polls at 0 again, 29 and 90 ms send nothing.
    net.status_.stats[0] = 9; // STR one short
    net.status_.stats[3] = 8; // INT two short
    net.set_stat_plan({10, 0, 0, 10, 0, 0});

    KeshNetProbe::auto_apply_pending(net);
    EXPECT_EQ(raises_sent(1), (std::vector<uint16_t>{13}));
    KeshNetProbe::auto_apply_pending(net); // too soon
    net_test::advance_ms(29);
    KeshNetProbe::auto_apply_pending(net);
    EXPECT_TRUE(raises_sent().empty());
    net_test::advance_ms(1);
    KeshNetProbe::auto_apply_pending(net);
    net_test::advance_ms(30);
    KeshNetProbe::auto_apply_pending(net);
    net_test::advance_ms(30);
    KeshNetProbe::auto_apply_pending(net); // every raise is on its way: nothing more to send
    EXPECT_EQ(raises_sent(2), (std::vector<uint16_t>{16, 16}));
    // These counters hold the raises sent but not yet confirmed: 9 + 1 and 8 + 2 both reach 10, so
    // no more are sent. The plan itself stays pending until the stats really get there.
    EXPECT_EQ(net.own_.active_stat_plan[0], 1);
    EXPECT_EQ(net.own_.active_stat_plan[3], 2);
    EXPECT_EQ(net.pending_.stat_plans.size(), 1u);
}

TEST_F(AutoApply, OnlyConfirmedRaisesCompleteThePlan)
{
    net_test::LogCapture log;
    // The stat is 4 with a target of 5, so a single raise is due.
    net.status_.stats[1] = 4;
    net.set_stat_plan({0, 5, 0, 0, 0, 0});
    KeshNetProbe::auto_apply_pending(net);
    EXPECT_EQ(raises_sent(1), (std::vector<uint16_t>{14}));

    // The server does not confirm (it refused): the plan is not reported as applied.
    for (int i = 0; i < 5; ++i) {
        // Steps well past the 30 ms pause, so it is the unconfirmed raise that holds back another
        // one: 4 + 1 already equals the target.
        net_test::advance_ms(100);
        KeshNetProbe::auto_apply_pending(net);
    }
    EXPECT_TRUE(raises_sent().empty());
    EXPECT_EQ(net.pending_.stat_plans.size(), 1u);
    EXPECT_EQ(log.count("stat plan applied"), 0u);

    // A full status update clears the counters: the raise is tried again.
    net.own_.active_stat_plan = {};
    net_test::advance_ms(100);
    KeshNetProbe::auto_apply_pending(net);
    EXPECT_EQ(raises_sent(1), (std::vector<uint16_t>{14}));

    // Confirmed: the stat reached the target and the counter went back down.
    net.status_.stats[1] = 5;
    // Both values change together, as a confirmation would do it: 5 with nothing outstanding meets
    // the target, and the plan is removed and logged.
    net.own_.active_stat_plan[1] = 0;
    net_test::advance_ms(100);
    KeshNetProbe::auto_apply_pending(net);
    EXPECT_TRUE(net.pending_.stat_plans.empty());
    EXPECT_EQ(log.count("[KeshNet] stat plan applied for 'Aster'\n"), 1u);
}

TEST_F(AutoApply, PalettesAreAppliedOnceAndSent)
{
    // Ties the character to an entity in the world, because a palette has to reach both the
    // character's own data and the entity.
    net.character_.entity_id = 77;
    net.world_.entities[77] = Entity{};
    net.stash_body_palette("Aster", palette(3));
    net.stash_body_palette("Other", palette(4));
    net.stash_hair_palette("Aster", Entity::Palette{}); // all zero: applied, not sent

    KeshNetProbe::auto_apply_pending(net);
    EXPECT_TRUE(net.character_.body_pal_set);
    EXPECT_TRUE(net.character_.hair_pal_set);
    EXPECT_EQ(net.character_.body_pal[0].r, 3);
    EXPECT_EQ(net.world_.entities[77].body_pal_set, 1);
    EXPECT_EQ(net.world_.entities[77].hair_pal_set, 1);
    EXPECT_EQ(net.pending_.body_pals.count("Aster"), 0u);
    EXPECT_TRUE(net.pending_.hair_pals.empty());

    std::vector<uint8_t> sent = pipe.take_sent();
    // The size is that of one packet, 2 bytes of id and 48 of colours, so the hair palette was
    // applied without being sent.
    ASSERT_EQ(sent.size(), 50u) << net_test::hex(sent);
    EXPECT_EQ(KeshNet::ru16(sent.data()), 0x0B60);
    EXPECT_EQ(std::memcmp(sent.data() + 2, palette(3).data(), 48), 0);

    // The file now holds only the other character's palette.
    KeshNet reread;
    reread.pending_palettes_path_ = net.pending_palettes_path_;
    reread.load_pending_palettes();
    ASSERT_EQ(reread.pending_.body_pals.size(), 1u);
    EXPECT_EQ(reread.pending_.body_pals.count("Other"), 1u);

    // Aster's entries were removed when they were applied, so a second poll finds nothing to send.
    KeshNetProbe::auto_apply_pending(net);
    EXPECT_TRUE(pipe.take_sent(50).empty());
}

} // namespace
