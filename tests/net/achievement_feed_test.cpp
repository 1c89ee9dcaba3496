// The achievement triggers fed from the network client's state: own levels, money and
// every inventory stack reach the triggers as they stand in KeshNet.
#include "net/achievement_feed.h"

#include "net/kesh_net.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

InventoryItem stack(uint16_t item_id, int16_t amount)
{
    InventoryItem item;
    item.item_id = item_id;
    item.amount = amount;
    return item;
}

} // namespace

TEST(AchievementFeed, InputsMirrorTheClientState)
{
    KeshNet net;
    net.status_.base_level = 99;
    net.status_.job_level = 70;
    net.status_.zeny = -12;
    // Item 501 lies in two stacks. They arrive as separate entries in inventory order, so index 2
    // holds the second stack's 4 and not a sum of 7.
    net.inventory_.items = {stack(501, 3), stack(1201, 1), stack(501, 4)};
    const AchievementInputs in = achievement_inputs(net);
    EXPECT_EQ(in.base_level, 99);
    EXPECT_EQ(in.job_level, 70);
    EXPECT_EQ(in.zeny, -12);
    ASSERT_EQ(in.items.size(), 3u);
    EXPECT_EQ(in.items[2].item_id, 501);
    EXPECT_EQ(in.items[2].amount, 4);
}

TEST(AchievementFeed, PollUnlocksFromKeshNetState)
{
    test_support::TempDir dir;
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path());
    // Declared after dir and so destroyed before it: the process leaves the temporary directory
    // before that object goes, also when a failed ASSERT returns early.
    struct Restore {
        fs::path cwd;
        ~Restore() { fs::current_path(cwd); }
    } restore{old_cwd};

    // The stream is a temporary that closes at the end of this statement, so the definitions are
    // on disk before load_defs reads them by their relative name.
    std::ofstream(dir / "defs.txt") << "[1]\nname=Level 50\ntrigger_type=base_level\ntrigger_value=50\n"
                                       "[2]\nname=Job 10\ntrigger_type=job_level\ntrigger_value=10\n"
                                       "[3]\nname=Rich\ntrigger_type=zeny\ntrigger_value=100000\n"
                                       "[4]\nname=Potions\ntrigger_type=item\ntrigger_value=7\ntrigger_extra=501\n";
    Achievements achievements;
    const char* paths[] = {"defs.txt"};
    achievements.load_defs(paths, 1);
    ASSERT_EQ(achievements.defs().size(), 4u);

    KeshNet net;                          // a new client: level 1, job level 1, no money, no items
    poll_achievements(achievements, net); // unbound: nothing
    achievements.bind_character("Alice");
    poll_achievements(achievements, net);
    for (int id = 1; id <= 4; ++id)
        EXPECT_FALSE(achievements.is_unlocked(id)) << id;

    // Level and money sit exactly on their thresholds, as equality is enough to unlock; job level
    // 9 stays one short of 10. The ten pieces of item 502 must not count towards the 7 of item
    // 501.
    net.status_.base_level = 50;
    net.status_.job_level = 9;
    net.status_.zeny = 100000;
    net.inventory_.items = {stack(501, 3), stack(502, 10), stack(501, 4)};
    poll_achievements(achievements, net);
    EXPECT_TRUE(achievements.is_unlocked(1));
    EXPECT_FALSE(achievements.is_unlocked(2));
    EXPECT_TRUE(achievements.is_unlocked(3));
    EXPECT_TRUE(achievements.is_unlocked(4)); // 3 + 4 of item 501

    net.status_.job_level = 10;
    poll_achievements(achievements, net);
    EXPECT_TRUE(achievements.is_unlocked(2));

    // This instance has loaded no definitions and polled nothing, so the four unlocks can only
    // come from what the first one kept for the same character name.
    Achievements reloaded;
    reloaded.bind_character("Alice");
    for (int id = 1; id <= 4; ++id)
        EXPECT_TRUE(reloaded.is_unlocked(id)) << id;
}
