// The way into the game and what meets the player there, played as a person would in one
// client: a blocked name refused at the login and a name the character server has no room for
// refused at its door, each shown on the login screen; a new character whose name is taken,
// refused in the creation dialog, leaving nothing it chose under that name, then made under
// another name with the palettes the dialog
// chose and played by its card's Play button, its "Balanced" stats going as a plan with no
// raise; the old hero moved to another slot through the Move dialog; on the map the merchant's
// signboard and the ferryman's quest mark; the ferryman's booking answered with a typed number
// and a typed name, which he repeats before he ends the conversation himself with a line over
// his head and the sound of the water; the hunting quest taken, its cues (the mark gone, the
// hunting ground on the minimap, the hunt's music); back at character select the palettes
// come with the list, the old hero is deleted with its name typed to confirm, and the quest
// list of the next map entry holds the quest; moved within the meadow, the player finds a
// monster on its way, which comes into sight walking.
#include "e2e_support.h"
#include "play_support.h"

#include "local_server.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace e2e;
using EntryEndToEnd = Flow;

// The login window at 1280 x 720 once it shows a refusal: it grew by the line and stays
// centred, so its fields sit higher than Client::log_in clicks.
constexpr int USER_FIELD_Y = 444, PASSWORD_FIELD_Y = 476;
// Character select's middle card (slot 1): its Create button. The creation dialog: the name
// field, the "Balanced" preset and "Create"; with a refusal shown the dialog grew by the line
// and stays centred, so its field and buttons sit higher.
constexpr int CREATE_SLOT1_X = 640, CREATE_SLOT1_Y = 498;
constexpr int NAME_FIELD_X = 427, NAME_FIELD_Y = 282, BALANCED_X = 372, BALANCED_Y = 597, CREATE_X = 332,
              CREATE_Y = 681;

// Character select's cards while a status line shows below them (the window grew by the line
// and stays centred, so the cards sit higher): the left card's Move button, the right card's
// Delete button, a point on the middle card that is no button (a click there selects it). The
// Move dialog (centred): its "Slot 2" and "Move"; the Delete dialog: its name field and
// "DELETE".
constexpr int MOVE_SLOT0_X = 475, MOVE_SLOT0_Y = 491, DELETE_SLOT2_X = 805, DELETE_SLOT2_Y = 491;
constexpr int SLOT1_CARD_X = 640, SLOT1_CARD_Y = 330;
// The middle card's Play button there.
constexpr int PLAY_SLOT1_X = 640, PLAY_SLOT1_Y = 463;
constexpr int MOVE_TO_SLOT2_X = 767, MOVE_TO_SLOT2_Y = 270, MOVE_X = 486, MOVE_Y = 521;
constexpr int CONFIRM_FIELD_X = 640, CONFIRM_FIELD_Y = 397, DELETE_X = 516, DELETE_Y = 432;

// A character's figure stands on card `card` (0 left .. 2 right) of character select: the
// default body's blue in the card's picture, above its name.
bool figure_on_card(const ImageData& image, int card)
{
    const int x0 = 340 + 210 * card;
    return !colour_patches(image, x0, 225, x0 + 180, 365, vivid_blue, 50).empty();
}

// How far up the picture [x0, x1) x [y0, y1) of `before` stands in `after` (0..most rows):
// the shift whose rows differ least.
int rows_moved_up(const ImageData& before, const ImageData& after, int x0, int x1, int y0, int y1, int most)
{
    int best = 0;
    long least = -1;
    for (int s = 0; s <= most; ++s) {
        long diff = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; x += 2)
                for (int ch = 0; ch < 3; ++ch)
                    diff += std::abs(pixel(before, x, y)[ch] - pixel(after, x, y - s)[ch]);
        if (least < 0 || diff < least) {
            least = diff;
            best = s;
        }
    }
    return best;
}

const std::string NPC = std::to_string(LocalServer::NPC_ID);

TEST_F(EntryEndToEnd, RefusalsAtTheDoorATakenNameTheFerrymansBookingAndTheQuest)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start()) << why;
    ASSERT_TRUE(client.reach_login_screen(&why)) << why;
    ASSERT_TRUE(client.frames(2)) << install.log();
    const int red_before = login_red_text_pixels(client.last_screenshot());

    // A blocked name: the login refuses it, and the screen says so.
    ASSERT_TRUE(client.log_in(LocalServer::BANNED_USER, "secret", &why)) << why;
    ASSERT_TRUE(wait_for([&] { return install.logged("NET_ERROR: Login refused by server (code 4)\n"); }))
        << server.all() << install.log();
    EXPECT_TRUE(server.has("0x0064 login version=")) << server.all();
    EXPECT_NE(server.all().find("user=banned password_bytes=6 client_type=5 refused: blocked"), std::string::npos)
        << server.all();
    ASSERT_TRUE(client.frames(2)) << install.log();
    EXPECT_GT(login_red_text_pixels(client.last_screenshot()), red_before + 50)
        << "no refusal on the login screen: " << client.last_screenshot_path();

    // A name the character server has no room for: the login lets it in, the character
    // server refuses its entry, and the login screen shows why.
    const auto log_in_again = [&](const std::string& user) {
        for (const auto& [y, text] : {std::pair{USER_FIELD_Y, user}, {PASSWORD_FIELD_Y, std::string("secret")}}) {
            client.click(590, y);
            client.wait_frames(2);
            client.key("ctrl+a");
            client.type(text);
            client.wait_frames(1);
        }
        client.key("Return");
    };
    log_in_again(LocalServer::FULL_USER);
    ASSERT_TRUE(wait_for([&] { return install.logged("NET_ERROR: Char server refused entry (code 0)\n"); }))
        << server.all() << install.log();
    EXPECT_TRUE(server.has("0x0065 char server entry account=2000001 refused: the character server is full"))
        << server.all();
    ASSERT_TRUE(wait_for([&] {
        return client.frames(1) && login_red_text_pixels(client.last_screenshot()) > red_before + 50;
    })) << "no refusal on the login screen: "
        << client.last_screenshot_path();

    // The sample account: its slots, its list and no pin code asked.
    log_in_again("tester");
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] ← 0x006b char list received (1 chars)"); }))
        << server.all() << install.log();
    EXPECT_TRUE(install.logged("[KeshNet] Skipping char packet 0x082D (29 bytes)")) << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] ← 0x08b9 pincode state OK"); })) << install.log();

    // A new character named as the hero of "full"'s account: refused, and the dialog says so.
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.click(CREATE_SLOT1_X, CREATE_SLOT1_Y);
    ASSERT_TRUE(wait_for([&] { return install.logged("[cc] body palette: "); })) << install.log();
    ASSERT_TRUE(client.frames(2));
    const int dialog_red = red_text_pixels(client.last_screenshot(), 290, 100, 990, 700);
    // The dialog grows by a refusal's line above its buttons and stays centred: what stands
    // above the line moves up by half its height, the buttons below it down by as much.
    ImageData filled;
    const auto create = [&](const std::string& name, int shift) {
        client.click(NAME_FIELD_X, NAME_FIELD_Y - shift);
        client.wait_frames(2);
        client.key("ctrl+a");
        client.type(name);
        client.wait_frames(2);
        client.click(BALANCED_X, BALANCED_Y - shift);
        client.frames(2);
        filled = client.last_screenshot();
        client.click(CREATE_X, CREATE_Y + shift);
    };
    create("Wanderer", 0);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0A39 create name=Wanderer slot=1"); }))
        << server.all() << install.log();
    EXPECT_NE(server.all().find("0x0A39 create name=Wanderer slot=1 hair=1/0 job=0 sex=1 refused"), std::string::npos)
        << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] ← 0x006e create refused (code 0x00)"); }))
        << install.log();
    ASSERT_TRUE(wait_for([&] {
        return client.frames(1) && red_text_pixels(client.last_screenshot(), 290, 100, 990, 700) > dialog_red + 50;
    })) << "no refusal in the dialog: "
        << client.last_screenshot_path();
    // What the dialog chose waits under no name the server refused: a character of that name
    // would get it when it enters a map, now or at a later start.
    EXPECT_FALSE(install.logged("stashed for 'Wanderer'")) << install.log();
    EXPECT_FALSE(std::filesystem::exists(install.folder / "pending_palettes.dat"));

    // Another name goes through, and the palettes the dialog chose follow it to the server.
    const int shift = rows_moved_up(filled, client.last_screenshot(), 600, 980, 150, 450, 40);
    create("Marin", shift);
    ASSERT_TRUE(wait_for([&] { return install.logged("0x006d char created: 'Marin' slot=1"); }))
        << server.all() << install.log();
    EXPECT_TRUE(install.logged("[UI] create_char click: slot=1 name='Marin' hair=1/0 sex=1 stats=5/5/5/5/5/5\n"))
        << install.log();
    ASSERT_TRUE(wait_for([&] { return server.has("0x0B60 body palette char=150002"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return server.has("0x0B63 hair palette char=150002"); })) << server.all();
    EXPECT_TRUE(install.logged("[KeshNet] stat plan stashed for 'Marin': STR=5 AGI=5 VIT=5 INT=5 DEX=5 LUK=5"))
        << install.log();
    EXPECT_FALSE(std::filesystem::exists(install.folder / "pending_palettes.dat"))
        << "the palettes went to the server and wait no more";

    // The old hero moves from the first slot to the third: its card's Move, the dialog's "Slot
    // 2" and "Move". Its figure leaves the left card for the right one.
    ASSERT_TRUE(client.frames(2)) << install.log();
    EXPECT_TRUE(figure_on_card(client.last_screenshot(), 0)) << client.last_screenshot_path();
    EXPECT_FALSE(figure_on_card(client.last_screenshot(), 2)) << client.last_screenshot_path();
    for (const auto& [x, y] : {std::pair{MOVE_SLOT0_X, MOVE_SLOT0_Y}, {MOVE_TO_SLOT2_X, MOVE_TO_SLOT2_Y}}) {
        client.click(x, y);
        ASSERT_TRUE(client.wait_frames(2)) << install.log();
    }
    client.click(MOVE_X, MOVE_Y);
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] first handled 0x08D5"); }))
        << server.all() << install.log();
    EXPECT_NE(server.all().find("0x08D4 move from=0 to=2\n"), std::string::npos) << server.all();
    EXPECT_TRUE(install.logged("[KeshNet] ← 0x08d5 move reason=0")) << install.log();
    ASSERT_TRUE(client.frames(2)) << install.log();
    EXPECT_FALSE(figure_on_card(client.last_screenshot(), 0)) << client.last_screenshot_path();
    EXPECT_TRUE(figure_on_card(client.last_screenshot(), 2)) << client.last_screenshot_path();

    // Into the map with the new character, its card chosen and its Play button clicked: the
    // current hand-over and map accept.
    client.click(SLOT1_CARD_X, SLOT1_CARD_Y);
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.click(PLAY_SLOT1_X, PLAY_SLOT1_Y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0066 select slot=1"); })) << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("Map loaded: sample") && server.has("0x007D map loaded"); }))
        << server.all() << install.log();
    // The plan the creation left ("Balanced": the new character's own stats) goes once the map
    // server has reported the stats, with no raise.
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] stat plan applied for 'Marin'"); })) << install.log();
    EXPECT_TRUE(install.logged("[KeshNet] ← 0x0AC5 zone: map='sample'")) << install.log();
    EXPECT_TRUE(install.logged("[KeshNet] ← 0x0a18 map enter OK")) << install.log();
    // The merchant's shop signboard, the ferryman's mark of a quest to take, an empty quest list.
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] ← 0x09f8 ALL_QUEST_LIST3 quests=0"); }))
        << install.log();
    EXPECT_TRUE(
        install.logged("[KeshNet] ← 0x0b65 NPC_ICON aid=" + std::to_string(LocalServer::MERCHANT_ID) + " icon=1"))
        << install.log();
    EXPECT_TRUE(install.logged("[KeshNet] ← 0x0446 QUEST_EFFECT aid=" + NPC + " effect=0 color=1")) << install.log();

    // The ferryman's booking: "next" by Enter, the third choice by the arrow keys and Enter.
    server.with_server([](LocalServer& s) { s.start_npc_talk(); });
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] ← 0x00b5 npc wait-next"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    client.key("Return");
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00b7 npc menu (3 options"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    for (int i = 0; i < 2; ++i) {
        // The interface reads the keys' state once a frame: each arrow is held over a frame.
        client.xdotool({"keydown", "--window", client.window(), "Down"});
        ASSERT_TRUE(client.wait_frames(1));
        client.xdotool({"keyup", "--window", client.window(), "Down"});
        ASSERT_TRUE(client.wait_frames(1));
    }
    client.key("Return");
    ASSERT_TRUE(wait_for([&] { return server.has("0x00B8 npc menu npc=" + NPC + " option=3"); }))
        << server.all() << install.log();

    // The number he asks, typed: he repeats it and asks a name.
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] ← 0x0142 INPUT_INT npc=" + NPC); })) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.key("ctrl+a");
    client.type("3");
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.key("Return");
    ASSERT_TRUE(wait_for([&] { return server.has("0x0143 npc number npc=" + NPC + " value=3"); }))
        << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("text='3 days it is. Whose name goes in the book?'"); }))
        << install.log();

    // The name he asks, typed: he writes it in his book and repeats both.
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] ← 0x01d4 INPUT_STR npc=" + NPC); })) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.type("Ada");
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.key("Return");
    ASSERT_TRUE(wait_for([&] { return server.has("0x01D5 npc text npc=" + NPC + " text=Ada"); }))
        << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("text='Booked: Ada, sailing in 3 days.'"); })) << install.log();

    // "Next" by Enter: he ends the conversation himself, says farewell over his head, and the
    // water sounds (the sound is in the archive).
    ASSERT_TRUE(wait_for([&] { return count(install.log(), "[KeshNet] ← 0x00b5 npc wait-next") == 2; }))
        << install.log();
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    client.key("Return");
    ASSERT_TRUE(wait_for([&] {
        return install.logged("[KeshNet] ← 0x08d6 close-script (npc=" + NPC + ") — dismissed");
    })) << server.all()
        << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] ← 0x08b3 SHOWSCRIPT aid=" + NPC); })) << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] ← 0x01d3 SOUND 'brook.wav' type=0 aid=" + NPC); }))
        << install.log();
    EXPECT_TRUE(server.has("npc farewell npc=" + NPC + " line=Fair winds, see you in 3 days!")) << server.all();

    // The hunting quest taken: what it hunts, the ferryman's mark gone, the hunting ground on
    // the minimap and the hunt's music, found in the archive.
    ASSERT_TRUE(say(client, "@quest", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return server.has("quest started 1001"); })) << server.all() << install.log();
    EXPECT_FALSE(server.has("0x00BB")) << "a stat was raised: " << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] ← 0x07fe BGM 'hunt.wav'"); })) << install.log();
    EXPECT_TRUE(install.logged("[KeshNet] ← 0x09f9 ADD_QUEST quest=1001")) << install.log();
    EXPECT_TRUE(install.logged("[KeshNet] ← 0x08fe HUNTING_QUEST_INFO (12 bytes)")) << install.log();
    EXPECT_TRUE(install.logged("[KeshNet] ← 0x0446 QUEST_EFFECT aid=" + NPC + " effect=9999")) << install.log();
    EXPECT_TRUE(install.logged("[KeshNet] ← 0x0144 VIEWPOINT npc=" + NPC +
                               " type=1 x=" + std::to_string(sample_world::MONSTER_SPOTS[0].x) +
                               " y=" + std::to_string(sample_world::MONSTER_SPOTS[0].y)))
        << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    EXPECT_FALSE(install.logged("[Sound] BGM not found")) << install.log();
    EXPECT_FALSE(install.logged("[Sound] SFX not found")) << install.log();

    // Character select: the list comes with the new character's palettes; the next map entry's
    // quest list holds the quest.
    client.key("Escape"); // the chat line, left open after the command, closes first
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    ASSERT_TRUE(open_game_menu(client, install, &why)) << why;
    ASSERT_TRUE(click_game_menu(client, 2, &why)) << why;
    ASSERT_TRUE(wait_for([&] { return install.logged("0x006b char list received (2 chars)"); }))
        << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] {
        return install.logged("[KeshNet] ← 0x0B61 BODY_PALETTE (char-select) char_id=150002");
    })) << install.log();
    EXPECT_TRUE(install.logged("[KeshNet] ← 0x0B64 HAIR_PALETTE (char-select) char_id=150002")) << install.log();

    // The old hero, in the slot it was moved to, is deleted: its card's Delete, its name typed
    // to confirm, "DELETE". Its card empties; the new character's card is chosen again.
    ASSERT_TRUE(wait_for([&] { return count(install.log(), "[CharSel] building preview for 'Wanderer2'") >= 2; }))
        << install.log();
    ASSERT_TRUE(client.frames(2)) << install.log();
    EXPECT_TRUE(figure_on_card(client.last_screenshot(), 2)) << client.last_screenshot_path();
    for (const auto& [x, y] : {std::pair{DELETE_SLOT2_X, DELETE_SLOT2_Y}, {CONFIRM_FIELD_X, CONFIRM_FIELD_Y}}) {
        client.click(x, y);
        ASSERT_TRUE(client.wait_frames(2)) << install.log();
    }
    client.type("Wanderer2");
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.click(DELETE_X, DELETE_Y);
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] first handled 0x006F"); }))
        << server.all() << install.log();
    EXPECT_NE(server.all().find("0x01FB delete char=150001\n"), std::string::npos) << server.all();
    ASSERT_TRUE(client.frames(2)) << install.log();
    EXPECT_FALSE(figure_on_card(client.last_screenshot(), 2)) << client.last_screenshot_path();
    client.click(SLOT1_CARD_X, SLOT1_CARD_Y);
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    const std::string played = server.lines()[static_cast<size_t>(last_index_of(server, "0x0360 map entry"))];
    ASSERT_TRUE(wait_for(
        [&] {
            client.key("Return");
            return wait_for([&] { return lines_after(server, "0x0066 select") >= 2; }, 3000);
        },
        30000))
        << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] ← 0x09f8 ALL_QUEST_LIST3 quests=1"); }))
        << server.all() << install.log();
    EXPECT_EQ(server.lines()[static_cast<size_t>(last_index_of(server, "0x0360 map entry"))], played)
        << "the same character played again";

    // The server moves the player within the meadow (as a recall does) and, before it reads the
    // client's answer, sends a sandcrawler on its way: the server steps no further until the
    // client has answered, so the walk is under way when the answer is read, however slow the
    // machine. The monster comes into sight walking, from where it set out to where it goes.
    const sample_world::Cell spot = sample_world::MONSTER_SPOTS[0];
    const auto answered = [&] { return count(install.log(), "[KeshNet] → 0x007d map loaded"); };
    const size_t answers = answered();
    server.with_server([&](LocalServer& s) {
        s.warp_all(sample_world::MAP_NAME, sample_world::SPAWN_X, sample_world::SPAWN_Y);
        ASSERT_TRUE(wait_for([&] { return answered() > answers; })) << install.log();
        ASSERT_TRUE(s.monster_walk(0, spot.x, static_cast<uint16_t>(spot.y + 6)));
    });
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] first handled 0x09FD"); }))
        << server.all() << install.log();
    EXPECT_TRUE(install.logged(
        "[KeshNet] ← 0x09fd MOVEENTRY aid=110000001 gid=0 job=" + std::to_string(sample_world::MONSTER_CLASS) + " (" +
        std::to_string(spot.x) + "," + std::to_string(spot.y) + ")->(" + std::to_string(spot.x) + "," +
        std::to_string(spot.y + 6) + ")"))
        << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
