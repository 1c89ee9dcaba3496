// Keys go where the player means, as a person types them. What is typed into a window's field
// (the Friends window's "Add friend") is the field's: it walks no step, opens no window or
// emote wheel and sends no chat; Enter there sends the friend request and opens no chat line,
// and the keys are the game's again after it (W walks). A quick Alt+A or Alt+W opens its window
// and takes no step. With the chat line open after a sent line, Alt+J opens the quests and its
// letter lands nowhere: the next line said reaches the server as typed. A quick Alt+S opens the
// skill window, whose Cast on the ground skill the server taught starts ground targeting; a
// click on the ground beside the character casts it.
#include "e2e_support.h"
#include "play_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace e2e;
using InputEndToEnd = Flow;

// In the 1280 x 720 window of a fresh install: the Friends window's "Add friend" field (the
// window at (772, 100), left of the minimap and the Debug window), and the Cast button of the
// first row of the skill window's Learned tab (the window where it opens with one skill learned,
// at (466, 80) left of the minimap, and stays while its tabs change its size).
constexpr int ADD_FRIEND_X = 862;
constexpr int ADD_FRIEND_Y = 224;
constexpr int CAST_X = 540;
constexpr int CAST_Y = 244;

TEST_F(InputEndToEnd, WhatIsTypedIntoAFieldIsTheFieldsAndEnterConfirmsIt)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    const long from = static_cast<long>(server.lines().size());

    // Alt pressed and let go at once with the letter: the window opens, no step is taken.
    client.key("alt+a");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] character opened"); })) << install.log();
    client.key("alt+w");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] cart opened"); })) << install.log();
    client.key("alt+f");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] friends opened"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();

    // A name typed into the field: S, W and D walk no step, V opens no emote wheel.
    const size_t windows = count(install.log(), "[Window] ");
    client.click(ADD_FRIEND_X, ADD_FRIEND_Y);
    client.type("sword v");
    ASSERT_TRUE(client.wait_frames(3)) << install.log();

    // Enter sends the request, and no chat line opens: W walks right after. The request is the
    // first the server has from the client since the windows opened: no step came before it.
    // It carries the whole name, so every letter had reached the field by then: none of them
    // opened a window.
    client.key("Return");
    ASSERT_TRUE(wait_for([&] { return install.logged("friend_add name=sword v\n"); })) << install.log();
    EXPECT_EQ(count(install.log(), "[Window] "), windows) << install.log();
    ASSERT_TRUE(wait_for([&] { return server.has("0x07EC"); })) << server.all();
    EXPECT_EQ(lines_after(server, "0x0363 walk", from, server.index_of("0x07EC")), 0u) << server.all();
    client.key("w");
    EXPECT_TRUE(wait_for([&] { return lines_after(server, "0x0363 walk", from) > 0; }))
        << server.all() << install.log();
    EXPECT_EQ(lines_after(server, "0x00F3", from), 0u) << server.all();

    // A line said: the chat line stays open. Alt+J opens the quests (which take the keyboard,
    // the pointer resting on a window) and types no "j" into the line: Enter closes it, Enter
    // opens it again with the keyboard, and the next line reaches the server as typed.
    ASSERT_TRUE(say(client, "hello", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return count(server.all(), " : hello\n") == 1; })) << server.all();
    client.key("alt+j");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] quest opened"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.key("Return");
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    ASSERT_TRUE(say(client, "there", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return count(server.all(), "there\n") > 0; })) << server.all();
    EXPECT_EQ(count(server.all(), " : there\n"), 1u) << server.all();
    EXPECT_EQ(count(server.all(), " : j\n"), 0u) << server.all();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

TEST_F(InputEndToEnd, CastInTheSkillWindowAimsTheGroundSkillAndAGroundClickCastsIt)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    // The server teaches the ground skill (and asks to aim it, which Escape declines).
    ASSERT_TRUE(aim_ground_skill(server, install)) << install.log();
    client.key("Escape");
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    const long from = static_cast<long>(server.lines().size());

    client.key("alt+s");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] skills opened"); })) << install.log();
    // The window takes its size within a few frames.
    ASSERT_TRUE(client.wait_frames(4)) << install.log();
    client.move(CAST_X, CAST_Y);
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    client.click(CAST_X, CAST_Y);
    ASSERT_TRUE(wait_for([&] { return install.logged("[AIM] skill=83 lv=5 ground targeting on (skill window)"); }))
        << install.log();

    // The ground a few cells from the character (beside the skill window), well inside the
    // skill's reach.
    client.move(560, 330);
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    client.click(560, 330);
    EXPECT_TRUE(wait_for([&] { return server.has("0x0438 ground skill skill=83 lv=5"); }))
        << server.all() << install.log();
    EXPECT_EQ(lines_after(server, "0x0363 walk", from, server.index_of("0x0438 ground skill")), 0u)
        << "Alt+S took a step: " << server.all();
    EXPECT_TRUE(install.logged("[CLICK-GROUND] IN RANGE")) << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
