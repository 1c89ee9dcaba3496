// A character entering the game brings its own skill bar: the bar of the character that
// played before is written to that character's file, and the new one's is read from its own
// ("hotbar_<id>.ini" in the hotbar folder), so a character never gets another's slots.
#include "app/game.h"
#include "app/in_game_windows.h"
#include "app/phases.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionStart, EachCharacterEntersWithItsOwnSkillBar)
{
    test_support::TempDir dir;
    test_support::FakeGameServer server;
    Game g;
    ASSERT_TRUE(app_test::in_game_for_windows(g, server, dir.path())) << g.net->error_text();
    g.frame.hotbar_char_id = 0; // a fresh start: no character's bar yet

    // The first character's bar as an earlier run left it: a skill in bar 0, slot 0.
    AppSettings kept;
    kept.skill_slot[0][0] = 28;
    kept.skill_slot_kind[0][0] = 1;
    ASSERT_TRUE(hotbar_save(kept, 150000, dir.path()));

    auto enter = [&](uint32_t char_id) {
        g.net->character_.char_id = char_id;
        g.frame.app_state = CONNECTING; // the map server has accepted the character
        follow_connection(g);
        EXPECT_EQ(g.frame.app_state, LOADING);
        EXPECT_EQ(g.frame.hotbar_char_id, char_id);
    };
    enter(150000);
    EXPECT_EQ(g.settings.skill_slot[0][0], 28);
    EXPECT_EQ(g.settings.skill_slot_kind[0][0], 1);
    // It puts an item in slot 1 (the drop writes its file at once).
    g.settings.skill_slot[0][1] = 501;
    g.settings.skill_slot_kind[0][1] = 2;

    // Another character enters: an empty bar, and the first one's bar kept in its file.
    enter(150001);
    for (int slot = 0; slot < HOTBAR_SLOTS; ++slot)
        EXPECT_EQ(g.settings.skill_slot_kind[0][slot], 0) << slot;
    AppSettings first;
    hotbar_load(first, 150000, dir.path());
    EXPECT_EQ(first.skill_slot[0][0], 28);
    EXPECT_EQ(first.skill_slot[0][1], 501);
}

} // namespace
