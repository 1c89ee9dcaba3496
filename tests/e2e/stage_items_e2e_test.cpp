// Items as a person handles them, in one session with the chat line left open after a line
// said: a click on a monster fells it and its drop falls on its cell; a click on the drop
// walks over and picks it up, and the weight the server sends follows. A tonic taken from
// storage is found in the inventory by its name as the custom pack gives it, then dragged from
// the inventory onto the skill bar and drunk from there: the HP rise. The pebble dragged out
// of the inventory onto the world is dropped and falls on the player's cell, and a warp away
// and back finds it still lying there. The knife is worn and taken off with the inventory's
// row button, each with its sound. A progress bar is broken off by a walk. Held: the server's
// report of each request and the client's log of each answer (items added, removed, used, taken
// off, seen on the ground and gone, the own numbers it was sent).
#include "e2e_support.h"
#include "play_support.h"
#include "sample_view.h"
#include "sample_world.h"

#include "app/world/ground_items.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using StageItemsEndToEnd = Flow;

// The number after `key` in a line, up to the next space or comma.
int number_after(const std::string& line, const std::string& key)
{
    const size_t at = line.find(key);
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size());
}

// The last line of the server starting with `start`; empty when none.
std::string last_line(const ServerThread& server, const std::string& start)
{
    const long at = last_index_of(server, start);
    return at < 0 ? std::string() : server.lines()[static_cast<size_t>(at)];
}

// The player's cell: where its last walk led (the spawn point before any).
Cell player_cell(const ServerThread& server)
{
    const std::string walk = last_line(server, "0x0363 walk to=");
    if (walk.empty())
        return {sample_world::SPAWN_X, sample_world::SPAWN_Y};
    return {number_after(walk, "to="), number_after(walk, ",")};
}

// Waits until the pixels around screen point (x, y) are the same in two frames in a row: what
// falls or fades there has come to rest.
bool at_rest(Client& client, int x, int y, int radius)
{
    ImageData before;
    return wait_for([&] {
        if (!client.frames(1))
            return false;
        const ImageData now = client.last_screenshot();
        bool same = before.width == now.width && before.height == now.height;
        for (int py = std::max(0, y - radius); same && py < std::min(now.height, y + radius); ++py)
            for (int px = std::max(0, x - radius); same && px < std::min(now.width, x + radius); ++px)
                same = channel_difference(pixel(before, px, py), pixel(now, px, py)) <= 8;
        before = now;
        return same;
    });
}

// A click on the item lying on `cell` while the player stands on `at`: on the middle of its
// icon, which stands on the cell's ground point.
void click_ground_item(Client& client, Cell at, Cell cell)
{
    float sx = 0, sy = 0;
    ASSERT_TRUE(screen_point(at, cell, 1280, 720, sx, sy));
    const float size = item_icon_size(camera_over(at.x, at.y, 1280, 720).distance);
    const int x = static_cast<int>(sx), y = static_cast<int>(sy - size / 2);
    ASSERT_TRUE(at_rest(client, x, y, static_cast<int>(size / 2))) << client.last_screenshot_path();
    client.move(x, y);
    ASSERT_TRUE(client.wait_frames(1));
    client.click(x, y);
}

// The storage window's first place on the 1280 x 720 screen (440 wide at (568, 72), right of the
// chat panel).
constexpr int STORAGE_X = 568, STORAGE_Y = 72, STORAGE_W = 440;

const uint8_t TONIC_RED[3] = {210, 60, 70};
const uint8_t PEBBLE_GREY[3] = {150, 150, 160};

TEST_F(StageItemsEndToEnd, ADropPickedUpATonicDrunkAPebbleDroppedAndTheKnifeTakenOff)
{
    static_assert(sample_world::MONSTER_DROP_ID == sample_world::PEBBLE_ID);
    server.with_server([](LocalServer& s) { s.hold_monsters = true; }); // they stay where they spawned
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(wait_for([&] { return install.logged("0x09ff"); })) << install.log();
    // The weight the character carries (the knife) and its limit (a STR of 5), in tenths.
    const int limit = 10 * (LocalServer::WEIGHT_LIMIT + 5 * LocalServer::WEIGHT_PER_STR);
    ASSERT_TRUE(wait_for([&] { return install.logged("par_change param=24 value=400"); })) << install.log();
    EXPECT_TRUE(install.logged("par_change param=25 value=" + std::to_string(limit))) << install.log();
    ASSERT_TRUE(say(client, "hello", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return count(server.all(), " : hello\n") == 1; })) << server.all();

    // A click on a monster: the player walks up and fells it; its pebble falls on its cell.
    std::vector<Patch> monsters;
    ASSERT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        monsters = colour_patches(
            client.last_screenshot(), 1280 / 5, 720 / 8, 1280 * 4 / 5, 720 * 5 / 6,
            [](const uint8_t* p) { return p[0] > 110 && p[0] > 2 * p[1] && p[0] > 2 * p[2]; }, 100);
        return !monsters.empty();
    })) << client.last_screenshot_path();
    client.move(monsters[0].x, monsters[0].y);
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    client.click(monsters[0].x, monsters[0].y);
    ASSERT_TRUE(wait_for([&] { return server.has("ground item "); })) << server.all() << install.log();
    const std::string fell = last_line(server, "ground item ");
    const std::string id = fell.substr(12, fell.find(' ', 12) - 12);
    EXPECT_NE(fell.find(" item=" + std::to_string(sample_world::PEBBLE_ID) + " count=1 at=sample "), std::string::npos)
        << fell;
    const Cell drop{number_after(fell, " at=sample "), number_after(fell.substr(fell.find(" at=sample ")), ",")};
    ASSERT_TRUE(wait_for([&] { return install.logged("0x084b ITEM_FALL aid=" + id + " nameid=909"); }))
        << install.log();

    // A click on it: the player walks over and picks it up; it leaves the ground and the
    // weight rises by a pebble's.
    click_ground_item(client, player_cell(server), drop);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0964 pick up"); })) << server.all() << install.log();
    EXPECT_TRUE(server.has("0x0964 pick up id=" + id + " index=3 count=1 item=909")) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00a1 ITEM_DISAPPEAR aid=" + id); })) << install.log();
    EXPECT_TRUE(install.logged("0x0a0c ADD_ITEM idx=3 id=909 +1")) << install.log();
    EXPECT_TRUE(install.logged("par_change param=24 value=410")) << install.log();

    // The stored tonic taken out: the storage window's first "To Inv", then "Close Storage".
    client.move(200, 300);
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    ASSERT_TRUE(say(client, "@storage", false)) << client.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("STORAGE_COUNT cur=2 max=100"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    std::vector<Patch> rows =
        buttons(client, STORAGE_X + STORAGE_W - 120, STORAGE_Y + 130, STORAGE_X + STORAGE_W, STORAGE_Y + 260);
    ASSERT_EQ(rows.size(), 2u) << boxes(rows) << " " << client.last_screenshot_path();
    press(client, rows[0].x, rows[0].y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0364 storage take index=1 count=1 item=501"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0a0c ADD_ITEM idx=4 id=501 +1"); })) << install.log();
    // The window's close box, at the right of its title bar (its "Close Storage" button lies
    // below the list, out of sight while the pebbles stay).
    press(client, STORAGE_X + STORAGE_W - 16, STORAGE_Y + 11);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0193 storage close"); })) << server.all();

    // The inventory's key: the tonic found in the bag. The HP rise by its heal.
    client.move(200, 300);
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.key("alt+e");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] inventory opened"); })) << install.log();
    std::vector<Box> knives;
    ASSERT_TRUE(knife_settled(client, 1, knives)) << client.last_screenshot_path();
    // The bag's icons stand in the knife's column (the red monsters on the map do not).
    const auto in_bag = [&](std::vector<Box> found) {
        std::erase_if(found, [&](const Box& b) { return std::abs(b.cx() - knives[0].cx()) > 8; });
        return found;
    };
    ASSERT_EQ(in_bag(item_icons(client.last_screenshot(), TONIC_RED)).size(), 1u) << client.last_screenshot_path();
    // The bag searched for the tonic's name as the custom pack's item table gives it (the
    // archive's calls it otherwise): the tonic stays, the knife goes; the search's "Clear"
    // (the last button of the bag's top row) brings the knife back.
    const std::string word = "Meadow";
    ASSERT_EQ(std::string(sample_world::PACK_ITEM_ARCHIVE_NAME).find(word), std::string::npos);
    ASSERT_NE(std::string(sample_world::item(sample_world::PACK_ITEM_ID)->name).find(word), std::string::npos);
    client.move(200, 300);
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    std::vector<Patch> top = buttons(client, knives[0].x0 - 20, knives[0].y0 - 160, knives[0].x0 + 480, knives[0].y0);
    ASSERT_GE(top.size(), 2u) << boxes(top) << " " << client.last_screenshot_path();
    std::erase_if(top, [&](const Patch& b) { return std::abs(b.y - top[0].y) > 4; });
    const Patch clear =
        *std::max_element(top.begin(), top.end(), [](const Patch& a, const Patch& b) { return a.x < b.x; });
    press(client, knives[0].x0 + 40, top[0].y); // the search field, left of the row's buttons
    client.type(word);
    const auto shown = [&](const uint8_t(&colour)[3], size_t count) {
        return wait_for(
            [&] { return client.frames(1) && in_bag(item_icons(client.last_screenshot(), colour)).size() == count; });
    };
    EXPECT_TRUE(shown(sample_world::KNIFE_ICON, 0)) << client.last_screenshot_path();
    EXPECT_TRUE(shown(TONIC_RED, 1)) << "the tonic under its name from the pack: " << client.last_screenshot_path();
    press(client, clear.x, clear.y);
    ASSERT_TRUE(knife_settled(client, 1, knives)) << client.last_screenshot_path();
    const std::vector<Box> tonics = in_bag(item_icons(client.last_screenshot(), TONIC_RED));
    ASSERT_EQ(tonics.size(), 1u) << client.last_screenshot_path();
    // Dragged onto the skill bar's first slot (F1, at the bottom middle of the 1280 x 720
    // screen) and used from there with a click.
    const auto drag = [&](const Box& from, int to_x, int to_y) {
        client.move(from.cx(), from.cy());
        client.wait_frames(1);
        client.xdotool({"mousedown", "--window", client.window(), "1"});
        client.wait_frames(1);
        for (int step = 1; step <= 6; ++step) {
            client.move(from.cx() + (to_x - from.cx()) * step / 6, from.cy() + (to_y - from.cy()) * step / 6);
            client.wait_frames(1);
        }
        client.xdotool({"mouseup", "--window", client.window(), "1"});
        client.wait_frames(1);
    };
    constexpr int SLOT_X = 600, SLOT_Y = 675;
    drag(tonics[0], SLOT_X, SLOT_Y);
    press(client, SLOT_X, SLOT_Y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0439 use"); })) << server.all() << install.log();
    const int hp = LocalServer::STATUS_HP + sample_world::TONIC_HEAL;
    EXPECT_TRUE(server.has("0x0439 use index=4 item=501 left=0 hp=" + std::to_string(hp))) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x01c8 USE_ITEM_ACK2 idx=4 amt=0 result=1"); })) << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("par_change param=5 value=" + std::to_string(hp)); }))
        << install.log();
    EXPECT_TRUE(install.logged("par_change param=24 value=410")) << install.log();
    EXPECT_EQ(count(server.all(), "0x0439 use"), 1u) << server.all();

    // The pebble dragged out of the inventory onto the world: dropped at once (one of it), it
    // leaves the inventory and falls on the player's cell.
    std::vector<Box> pebbles;
    ASSERT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        pebbles = in_bag(item_icons(client.last_screenshot(), PEBBLE_GREY));
        return pebbles.size() == 1;
    })) << client.last_screenshot_path();
    drag(pebbles[0], 200, 300);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0437 drop"); })) << server.all() << install.log();
    EXPECT_TRUE(server.has("0x0437 drop index=3 count=1 item=909")) << server.all();
    ASSERT_TRUE(wait_for([&] { return count(server.all(), "ground item ") == 2; })) << server.all();
    const std::string dropped = last_line(server, "ground item ");
    const std::string dropped_id = dropped.substr(12, dropped.find(' ', 12) - 12);
    ASSERT_TRUE(wait_for([&] { return install.logged("0x084b ITEM_FALL aid=" + dropped_id + " nameid=909"); }))
        << install.log();
    EXPECT_TRUE(install.logged("0x07fa DELETE_ITEM idx=3 -1")) << install.log();
    ASSERT_TRUE(wait_for([&] { return count(install.log(), "par_change param=24 value=400") == 2; })) << install.log();

    // Away (the server moves the player to the yard) and back: the pebble still lies there, seen
    // as the map shows what lies on it.
    server.with_server([](LocalServer& s) {
        s.warp_all(sample_world::MAP2_NAME, sample_world::MAP2_SPAWN_X, sample_world::MAP2_SPAWN_Y);
    });
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded map=sample2"); })) << server.all();
    client.move(200, 300);
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    ASSERT_TRUE(say(client, "@warp sample", false)) << client.log();
    ASSERT_TRUE(wait_for([&] { return count(server.all(), "0x007D map loaded map=sample\n") == 2; })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x009D ITEM_ENTRY aid=" + dropped_id + " nameid=909"); }))
        << install.log();

    // The knife worn and taken off with its row's button in the inventory: "Equip", then
    // "Take Off" in its place, the second button of the row after its lock ("L").
    const auto row_button = [&](int& bx, int& by) {
        return knife_settled(client, 1, knives) && row_end_button(client.last_screenshot(), knives[0], bx, by);
    };
    client.move(200, 300);
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    int bx = 0, by = 0;
    ASSERT_TRUE(row_button(bx, by)) << client.last_screenshot_path();
    press(client, bx, by);
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0999 EQUIP_ACK idx=2"); })) << server.all() << install.log();
    EXPECT_TRUE(wait_for([&] { return heard(install.log(), "assets/audio/ui/equip.wav"); })) << install.log();
    client.move(200, 300);
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    ASSERT_TRUE(row_button(bx, by)) << client.last_screenshot_path();
    press(client, bx, by);
    ASSERT_TRUE(wait_for([&] { return server.has("0x00AB unequip"); })) << server.all() << install.log();
    EXPECT_TRUE(server.has("0x00AB unequip index=2 positions=" + std::to_string(sample_world::KNIFE_POSITIONS)))
        << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x099a UNEQUIP_ACK idx=2 result=0"); })) << install.log();
    EXPECT_TRUE(wait_for([&] { return heard(install.log(), "assets/audio/ui/unequip.wav"); })) << install.log();

    // A progress bar broken off by a walk: the client hears it and acknowledges.
    client.key("alt+e");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] inventory closed"); })) << install.log();
    client.move(200, 300);
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    ASSERT_TRUE(say(client, "@progress 60", false)) << client.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x02f0 PROGRESS"); })) << install.log();
    ASSERT_TRUE(click_free_ground(client, server, player_cell(server), static_cast<long>(server.lines().size()) - 1))
        << server.all();
    ASSERT_TRUE(wait_for([&] { return server.has("0x02F1 progress broken off, acknowledged"); })) << server.all();
    EXPECT_TRUE(install.logged("0x02f2 PROGRESS_CANCEL (replied 0x02f1)")) << install.log();
    EXPECT_TRUE(server.has("progress broken off: walked")) << server.all();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
