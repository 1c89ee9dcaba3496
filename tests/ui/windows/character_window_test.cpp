// Character window: stat rows, raise enablement and the raise request, the tab toggle, the
// detail tabs' label and list rules, equipment slot drops (also dragged in the GUI against the
// fake map server), and the saved sets: file round trip, capture, store, erase and the apply plan.

#include "ui/windows/character_window.h"

#include "net/kesh_net.h"
#include "support/drawn_text.h"
#include "support/gui_harness.h"
#include "support/temp_dir.h"
#include "window_test_util.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

namespace {

using namespace window_test;
using item_sets::Request;

} // namespace

// ---- Primary tab ----------------------------------------------------------------------------

TEST(CharacterRules, StatRowsAndRaiseEnablement)
{
    // Five points against costs of 5, 6, 0, 2, 2, 2 puts the first three rows on the edges of the
    // raise rule: exactly affordable, one point short, and cost 0, which means the stat can't be
    // raised however many points there are.
    PlayerStatus st;
    st.status_points = 5;
    const uint16_t base[6] = {10, 20, 30, 40, 50, 60};
    const int16_t bonus[6] = {0, 3, -2, 0, 0, 0};
    const uint8_t cost[6] = {5, 6, 0, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        st.stats[i] = base[i];
        // The status field is unsigned, so a bonus of -2 is stored as 65534. The row has to read
        // it back as a signed 16-bit value, or the third total would not come out as 30 - 2 = 28.
        st.stat_bonus[i] = static_cast<uint16_t>(bonus[i]);
        st.stat_costs[i] = cost[i];
    }
    st.atk = 100;
    st.atk2 = 15;
    st.def = 7;
    st.flee = 80;
    st.flee2 = 5;
    // The value runs against the shown speed: 200 - 1500 / 10 gives the "50" checked in the fourth
    // row.
    st.aspd = 1500;
    st.crit = 12;
    const auto rows = character_rules::primary_rows(st);
    EXPECT_TRUE(rows[0].can_raise);  // points 5, cost 5
    EXPECT_FALSE(rows[1].can_raise); // cost 6
    EXPECT_FALSE(rows[2].can_raise); // cost 0
    EXPECT_EQ(rows[1].total, 23);
    EXPECT_EQ(rows[2].bonus, -2);
    EXPECT_EQ(rows[2].total, 28);
    // These ids are what the raise request carries, so the row order is tied to the protocol: row
    // 1 is id 14, the 0x0E expected by the button test further down.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rows[i].status_id, 13 + i);
    EXPECT_EQ(rows[0].left_value, "100 + 15");
    EXPECT_EQ(rows[0].right_value, "7");
    EXPECT_EQ(rows[2].right_value, "80 + 5");
    EXPECT_EQ(rows[3].left_value, "12%");
    EXPECT_EQ(rows[3].right_value, "50");
    // By the same formula 2500 would give -50 and is held at 0, while -100 gives 210: there is a
    // floor, but no ceiling at 200.
    EXPECT_EQ(character_rules::aspd_shown(2500), 0);
    EXPECT_EQ(character_rules::aspd_shown(-100), 210);
    EXPECT_FALSE(character_rules::can_raise(2, 0));
    EXPECT_FALSE(character_rules::can_raise(2, -1));
    // A stat of 0 still gets a sliver of 0.02. 65 is half way, which on a linear scale makes 130
    // the full radius, and 400 is cut to 1.
    EXPECT_NEAR(character_rules::radar_fraction(0), 0.02f, 1e-6);
    EXPECT_NEAR(character_rules::radar_fraction(65), 0.5f, 1e-6);
    EXPECT_NEAR(character_rules::radar_fraction(400), 1.0f, 1e-6);
}

// One call serves three cases: it opens a closed window, switches an open one to another tab, and
// closes an open one that is asked for the tab it is already on.
TEST(CharacterRules, ToggleOpensSwitchesAndCloses)
{
    test_support::TempDir dir;
    CharacterWindow w;
    // The path has to be set before the first toggle, because opening the window loads the sets
    // from it. There is no file in the new directory, and that still counts as loaded.
    w.set_sets_path(dir / "item_sets.ini");
    w.toggle_to_(CharacterWindow::Equipment);
    EXPECT_TRUE(w.open);
    EXPECT_TRUE(w.sets_loaded());
    // tab_ follows drawing; until a draw the last drawn tab is still Primary
    w.toggle_to_(CharacterWindow::Primary);
    // The window closes although Equipment was asked for last, since no frame has run to make that
    // the current tab.
    EXPECT_FALSE(w.open);
}

// ---- detail tabs ----------------------------------------------------------------------------

TEST(CharacterRules, DetailLabelsAndLists)
{
    // Twelve names, so 11 is the last valid index. A race of 15 from the server takes the last
    // name and -1 the first, instead of reading outside the table.
    const char* const races[12] = {"Formless", "Undead", "Brute",      "Plant",  "Insect", "Fish",
                                   "Demon",    "Angel",  "Demi-Human", "Dragon", "Human",  "Doram"};
    EXPECT_STREQ(character_rules::clamped_label(races, 12, 11), "Doram");
    EXPECT_STREQ(character_rules::clamped_label(races, 12, 15), "Doram");
    EXPECT_STREQ(character_rules::clamped_label(races, 12, -1), "Formless");
    // 0x22 is 0x2 for the weapon plus 0x20 for the shield.
    EXPECT_EQ(character_rules::equip_slot_list(0x22), "Weapon, Shield");
    // 0x400 lies just above the ten slots of 0x3FF, so nothing in the mask has a name and the list
    // says "None" rather than staying empty.
    EXPECT_EQ(character_rules::equip_slot_list(0x400), "None");
    // With all ten bits set the names come in a display order, not in bit order: Shield (0x20)
    // stands before Armor (0x10).
    EXPECT_EQ(character_rules::equip_slot_list(0x3FF),
              "Weapon, Shield, Armor, Upper Head, Mid Head, Lower Head, Garment, Footgear, Acc. R, Acc. L");
    // Bits 0 and 13 have names, listed from the low bit up. Bit 31 has none and is skipped without
    // leaving an empty entry, hence exactly two results.
    const auto states = character_rules::special_state_names(0x2001 | 0x80000000u);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_STREQ(states[0], "Immune to weapon damage");
    EXPECT_STREQ(states[1], "No walk delay");
    const int16_t zeros[10] = {};
    // The single non-zero value is negative, so a test for values above zero would miss it and
    // hide a tab's penalties.
    const int16_t one[10] = {0, 0, 0, -5};
    EXPECT_FALSE(character_rules::any_nonzero(zeros, 10));
    EXPECT_TRUE(character_rules::any_nonzero(one, 10));
}

// Draws the character window against the fake map server, with net, server and layout coming from
// the base. Tests set the path of the sets file before they open the window, change net or the
// window, and then run frames: tab changes and clicks take effect only while frames are drawn.
class CharacterGui : public InGamePeer {
  protected:
    void draw()
    {
        gui.frame([&] { win.draw(nullptr, nullptr, net, 1280, 720, layout); });
    }
    test_support::GuiHarness gui;
    CharacterWindow win;
    // Gives each test its own place for item_sets.ini, so that no saved sets from elsewhere reach
    // the "(none yet)" check.
    test_support::TempDir dir;
};

// Each tab, with the server's extended status and before it: what the tab shows of it (the
// race past the table's end as its last name, the element bonus, the protected slots, the
// special states), and the tabs that need it say they wait for it until it comes.
TEST_F(CharacterGui, EveryTabDrawsWithAndWithoutTheExtendedStatus)
{
    win.set_sets_path(dir / "item_sets.ini");
    // The extended values are filled in for both halves of the table. In the rows without the
    // extended status, the valid flag alone has to keep them off the screen.
    net.status_.ext_status.race = 15;
    net.status_.ext_status.class_id = 4;
    // Index 3 is Fire, and the Bonuses tab must show it as "-5%".
    net.status_.ext_status.atk_element_right[3] = -5;
    net.status_.ext_status.unbreakable_mask = 0x22;
    net.status_.ext_status.special_states = 0x2001;
    using T = CharacterWindow;
    const char* const WAITING = "Waiting for server stat broadcast...";
    // The Defenses tab waits with a text of its own, so its rows check this one instead of the
    // general message.
    const char* const WAITING_RESIST = "Waiting for server resistance broadcast...";
    struct Case {
        T::Tab tab;
        bool ext;
        std::vector<const char*> shown, hidden;
    };
    // The first eight rows run without the extended status and the last eight with it.
    // CastRecovery and Defenses show some of their content in both halves, so there the waiting
    // text stands beside "Cast Rate" or "Element" instead of replacing the tab.
    const Case cases[] = {
        {T::Primary, false, {"STR", "LUK", "Weight"}, {WAITING}},
        {T::Combat, false, {WAITING}, {"Doram"}},
        {T::CastRecovery, false, {WAITING, "Cast Rate"}, {}},
        {T::Defenses, false, {WAITING_RESIST, "Element"}, {}},
        {T::Bonuses, false, {WAITING}, {"Physical Damage by Element (R)"}},
        {T::Info, false, {WAITING}, {"Weapon, Shield", "Immune to weapon damage"}},
        {T::Equipment, false, {"Upper Headgear", "Weapon", "(empty)"}, {WAITING}},
        {T::ItemSets, false, {"Save your current loadout", "(none yet)"}, {WAITING}},
        {T::Primary, true, {"STR", "LUK", "Weight"}, {WAITING}},
        {T::Combat, true, {"Race", "Doram"}, {WAITING}},
        {T::CastRecovery, true, {"Cast Rate"}, {WAITING}},
        {T::Defenses, true, {"Element"}, {WAITING_RESIST}},
        {T::Bonuses, true, {"Physical Damage by Element (R)", "Fire", "-5%"}, {WAITING}},
        {T::Info, true, {"Weapon, Shield", "Immune to weapon damage", "No walk delay"}, {WAITING}},
        {T::Equipment, true, {"Upper Headgear", "Weapon", "(empty)"}, {WAITING}},
        {T::ItemSets, true, {"Save your current loadout", "(none yet)"}, {WAITING}},
    };
    for (const Case& c : cases) {
        net.status_.ext_status_valid = c.ext;
        // Toggling to the tab already shown would close the window, so the call is made just when
        // the window is closed or on another tab. The first case needs the first half of the test:
        // a new window already reports Primary while it is still closed.
        if (!win.open || win.tab() != c.tab)
            win.toggle_to_(c.tab);
        draw(); // the tab is selected in this frame, drawn from the next
        draw(); // and the window has taken the size of the tab's rows
        draw();
        // Taken after the last of the three frames, so the texts belong to the settled tab and not
        // to the one before it.
        const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
        EXPECT_EQ(win.tab(), c.tab);
        for (const char* want : c.shown)
            EXPECT_TRUE(test_support::find_drawn(texts, want))
                << "tab " << c.tab << " ext " << c.ext << ": " << want << " not shown in\n"
                << test_support::drawn_lines(texts);
        for (const char* unwanted : c.hidden)
            EXPECT_FALSE(test_support::find_drawn(texts, unwanted))
                << "tab " << c.tab << " ext " << c.ext << ": " << unwanted << " shown in\n"
                << test_support::drawn_lines(texts);
    }
}

// Sweeps the mouse over all the raise buttons while a single stat can be paid for. Whatever
// position hits first, the request that leaves must name that stat, which shows that the other
// buttons are dead.
TEST_F(CharacterGui, OnlyAnEnabledRaiseButtonSendsTheStatRequest)
{
    // Nine points would pay for any of the costs used here, so a disabled button is disabled by
    // its cost of 0 and not by a lack of points.
    net.status_.status_points = 9;
    for (uint8_t& c : net.status_.stat_costs)
        c = 0;                     // cost 0: disabled
    net.status_.stat_costs[1] = 2; // AGI only
    win.set_sets_path(dir / "item_sets.ini");
    win.toggle_to_(CharacterWindow::Primary);
    draw();
    draw();
    // ImGui finds a window by its full name, including the part after "##" that the title bar does
    // not show.
    ImGuiWindow* w = ImGui::FindWindowByName("Character##char_win");
    ASSERT_NE(w, nullptr);
    // Click over the area of the raise buttons (below the tab bar) until a request leaves.
    bool sent = false;
    // Steps of 5 by 6 pixels are small enough to land on a button without knowing the exact
    // layout. The sweep is at most 40 rows of 17 points, with three frames at each point.
    for (float y = w->Pos.y + 60; y < w->Pos.y + 260 && !sent; y += 5)
        for (float x = w->Pos.x + 60; x < w->Pos.x + 160 && !sent; x += 6) {
            // Move, press and release each get a frame of their own: ImGui works out the hovered
            // item while drawing, and a normal button reports its click on release.
            gui.mouse_move(x, y);
            draw();
            gui.mouse_down();
            draw();
            gui.mouse_up();
            draw();
            sent = !server.received(0).empty(); // a late arrival only costs clicks on disabled buttons
        }
    // Little-endian: command 0x00BB, stat id 0x000E (13 + 1, AGI), amount 1. The same button may
    // be clicked again before the first request is seen, so the bytes may hold the packet more
    // than once.
    expect_repeats(received(5), {0xBB, 0x00, 0x0E, 0x00, 0x01});
}

// ---- equipment --------------------------------------------------------------------------------

TEST(CharacterRules, SlotDrops)
{
    using K = character_rules::SlotDrop;
    struct Case {
        // In order: inventory index, item id, type, amount, slots the item fits, worn, refine,
        // identified. Fields left out keep their defaults.
        ItemSpec made;
        uint32_t slot;
        K::Kind kind;
        uint32_t mask;
    };
    // The mask to send is the slot dropped on, not all the slots the item fits: an accessory with
    // 0x88 dropped on 0x80 asks for 0x80 alone. A worn item comes off whichever row it lands on,
    // here 0x40 for a weapon, and needs no mask.
    const Case cases[] = {
        {{3, 5122, 4, 1, 0x100}, 0x100, K::Equip, 0x100},
        {{3, 5122, 4, 1, 0x100}, 0x10, K::None, 0},                   // helm onto Armor
        {{3, 5122, 4, 1, 0x100, false, 0, false}, 0x100, K::None, 0}, // unidentified
        {{4, 2601, 5, 1, 0x88}, 0x80, K::Equip, 0x80},                // accessory to the left
        {{5, 1201, 5, 1, 0x2, true}, 0x40, K::Unequip, 0},            // worn item onto any row
    };
    for (const Case& c : cases) {
        const InventoryItem it = item(c.made);
        // The drop rule gets raw bytes, as a drag payload delivers them, so the item goes through
        // the same encoding first. The flag tells it whether the item was worn when the drag
        // began.
        const auto bytes = item_rules::encode_payload(item_rules::payload_of(it, it.worn != 0));
        const auto d = character_rules::slot_drop(bytes.data(), bytes.size(), c.slot);
        EXPECT_EQ(d.kind, c.kind) << "item " << c.made.item_id << " slot " << c.slot;
        // The index has a meaning only when there is a request to send; a refused drop has none to
        // compare.
        if (d.kind != K::None) {
            EXPECT_EQ(d.index, c.made.index);
        }
        EXPECT_EQ(d.mask, c.mask);
    }
    const auto bytes = item_rules::encode_payload(item_rules::payload_of(item({3, 5122, 4, 1, 0x100}), false));
    // The same helm and slot as in the first case, but with the payload cut to 12 bytes: a payload
    // of the wrong length is refused before its content counts.
    EXPECT_EQ(character_rules::slot_drop(bytes.data(), 12, 0x100).kind, K::None);
    // The two lookups treat 0x88 differently. By location, a mask with both accessory bits takes
    // the name of the right one; by slot mask the match is exact, so two bits match no slot and
    // give the fallback "Slot".
    EXPECT_STREQ(character_rules::slot_name_for_location(0x88), "Acc. Right");
    EXPECT_STREQ(character_rules::slot_name_for_location(0x10000), "Equip");
    EXPECT_STREQ(character_rules::slot_name_for_mask(0x800), "Costume Mid");
    EXPECT_STREQ(character_rules::slot_name_for_mask(0x88), "Slot");
    // Ammunition counts as equippable. A weapon already worn does not, and neither does the type 0
    // item, although its location names the weapon slot.
    EXPECT_TRUE(character_rules::is_equippable_row(item({1, 1750, 10, 99, 0x8000})));
    EXPECT_FALSE(character_rules::is_equippable_row(item({1, 1201, 5, 1, 0x2, true})));
    EXPECT_FALSE(character_rules::is_equippable_row(item({1, 501, 0, 1, 0x2})));
}

// Joins the two windows: the inventory grid starts the drag, the equipment row takes it, and the
// result is read as bytes at the server.
TEST_F(CharacterGui, DraggingAnItemOntoItsSlotSendsTheEquipRequest)
{
    // Index 21 and slot 0x100 come back in the expected packet as 0x15 and 0x00000100.
    net.inventory_.items = {item({21, 5122, 4, 1, 0x100})};
    win.set_sets_path(dir / "item_sets.ini");
    InventoryWindow inv;
    inv.open = true;
    inv.set_grid_view(true);
    win.toggle_to_(CharacterWindow::Equipment);
    // The character window at the left edge, clear of the inventory at the right one.
    layout.slot(HudLayout::CHARACTER).x = 8;
    layout.slot(HudLayout::CHARACTER).y = 60;
    // Both windows are drawn in the same frame, so that the drag begun in one can be dropped on
    // the other. The drag helper runs this body for its frames too.
    auto body = [&] {
        win.draw(nullptr, nullptr, net, 1280, 720, layout);
        inv.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr);
    };
    gui.frame(body);
    gui.frame(body);
    ImGuiWindow* char_win = ImGui::FindWindowByName("Character##char_win");
    ImGuiWindow* grid = nullptr;
    // ImGui builds a child window's name from its parent's, the child's own and a hash, so the
    // grid is found by the first 19 characters, without the hash.
    for (ImGuiWindow* w : gui.context()->Windows)
        if (std::strncmp(w->Name, "Inventory/##invgrid", 19) == 0)
            grid = w;
    ASSERT_NE(char_win, nullptr);
    ASSERT_NE(grid, nullptr);
    ASSERT_GT(grid->Pos.x, char_win->Pos.x + char_win->Size.x) << "the two windows must not overlap";
    // The helm's cell is the grid's first; only the "Upper Headgear" row accepts it, so drag it
    // down the slot column until a request leaves.
    const ImVec2 from(grid->Pos.x + 24, grid->Pos.y + 24);
    const float x = char_win->Pos.x + 40;
    // Up to 44 drags, 6 pixels apart. Rows that refuse the helm send nothing, so the sweep can
    // pass over them without spoiling the bytes.
    for (float y = char_win->Pos.y + 40; y < char_win->Pos.y + 300 && server.received(0).empty(); y += 6)
        gui.drag(from, ImVec2(x, y), 4, body);
    // Command 0x0998, index 0x0015, then the slot mask in four bytes, all little-endian.
    const std::vector<uint8_t> want = {0x98, 0x09, 0x15, 0x00, 0x00, 0x01, 0x00, 0x00};
    expect_repeats(received(want.size()), want);
}

// ---- item sets --------------------------------------------------------------------------------

TEST(ItemSets, FileRoundTripAndReaderRules)
{
    // An entry is slot mask, item id, refine and four card ids. The file writes the mask in
    // decimal, so 0x100 becomes 256 and 0x20 becomes 32.
    ItemSet tank{"Tank", {{0x100, 5122, 7, {0, 0, 0, 0}}, {0x20, 2101, 4, {4058, 0, 0, 0}}}};
    ItemSet empty{"Empty", {}};
    const std::string text = item_sets::format({tank, empty});
    // A blank line ends each set, and a set without entries keeps its header, so it survives being
    // read back.
    EXPECT_EQ(text, "[Tank]\n256=5122:7:0:0:0:0\n32=2101:4:4058:0:0:0\n\n[Empty]\n\n");
    EXPECT_EQ(item_sets::parse(text), (std::vector<ItemSet>{tank, empty}));

    struct Case {
        const char* text;
        std::vector<ItemSet> want;
    };
    // Too large numbers wrap to the width of their field instead of dropping the entry: 70000 -
    // 65536 = 4464 for the id and 300 - 256 = 44 for the refine. A name ends at the first "]", so
    // "[a]b]" opens set "a".
    const Case cases[] = {
        {"[A]\n1=2:3:4:5:6:7\n[B]\n", {{"A", {{1, 2, 3, {4, 5, 6, 7}}}}, {"B", {}}}},
        {"[]\n1=2:3:4:5:6:7\n", {}},                  // empty name: no set
        {"[A\n1=2:3:4:5:6:7\n[B]\n", {{"B", {}}}},    // no "]": entries up to the next header dropped
        {"1=2:3:4:5:6:7\n[A]\n1=2:3\n", {{"A", {}}}}, // entry before a header, short entry
        {"[A]\r\n1=70000:300:0:0:0:0\r\n", {{"A", {{1, 4464, 44, {0, 0, 0, 0}}}}}}, // cut to field widths
        {"[a]b]\n", {{"a", {}}}},
        {"[X]\n\n\n8=2601:0:0:0:0:0", {{"X", {{8, 2601, 0, {0, 0, 0, 0}}}}}}, // no final line end
    };
    for (const Case& c : cases)
        EXPECT_EQ(item_sets::parse(c.text), c.want) << c.text;

    // A long name is read whole, and a long line is one line: a header in its tail opens no set.
    const std::string long_name(300, 'n');
    EXPECT_EQ(item_sets::parse("[" + long_name + "]\n"), (std::vector<ItemSet>{{long_name, {}}}));
    const std::string entry = "1=2:3:4:5:6:7";
    // The entry is padded to 255 characters, so "[Evil]" starts exactly where a reader with a
    // 256-byte line buffer would begin its next piece and take it for a header. The entry itself
    // still counts, with the tail ignored.
    EXPECT_EQ(item_sets::parse("[A]\n" + entry + std::string(255 - entry.size(), ' ') + "[Evil]\n"),
              (std::vector<ItemSet>{{"A", {{1, 2, 3, {4, 5, 6, 7}}}}}));
}

TEST(ItemSets, SaveAndLoadThroughTheFile)
{
    test_support::TempDir dir;
    const auto path = dir / "item_sets.ini";
    EXPECT_TRUE(item_sets::load(path).empty()); // no file: no sets
    // Two sets share a name on purpose: saving and loading keep both, in order, and do not merge
    // them.
    const std::vector<ItemSet> sets = {{"Tank", {{0x100, 5122, 7, {0, 0, 0, 0}}}}, {"Tank", {}}};
    ASSERT_TRUE(item_sets::save(path, sets));
    EXPECT_EQ(item_sets::load(path), sets);
    // A finished save must leave no temporary file beside the real one.
    EXPECT_FALSE(std::filesystem::exists(dir / "item_sets.ini.tmp"));
    // The folder is not created on the way: a missing one makes the save return false.
    EXPECT_FALSE(item_sets::save(dir / "missing" / "item_sets.ini", sets));
}

TEST(ItemSets, CaptureStoreAndErase)
{
    std::vector<InventoryItem> inv = {
        item({1, 1201, 5, 1, 0x22, true, 5}),  // two-handed: weapon and shield
        item({2, 5122, 4, 1, 0x100, true, 7}), // helm
        item({3, 19500, 4, 1, 0x400, true}),   // costume: never captured
        item({4, 2601, 5, 1, 0x88}),           // not worn
    };
    inv[1].cards[0] = 4058;
    const ItemSet set = item_sets::capture(inv, "Main");
    // Entries come in slot order, not inventory order: the helm is second in the bag but first
    // here. The two-handed weapon fills two slots and so gives two entries with the same id and
    // refine.
    const std::vector<ItemSetEntry> want = {
        {0x100, 5122, 7, {4058, 0, 0, 0}}, {0x2, 1201, 5, {0, 0, 0, 0}}, {0x20, 1201, 5, {0, 0, 0, 0}}};
    EXPECT_EQ(set.entries, want);
    EXPECT_TRUE(item_sets::capture({}, "Bare").entries.empty());

    std::vector<ItemSet> sets = {{"A", {}}, {"Main", {}}, {"Main", {{1, 1, 1, {}}}}};
    // Storing matches by name and touches the first match only. The later "Main", with its one
    // entry, stays as it is.
    item_sets::store(sets, set);
    EXPECT_EQ(sets[1].entries, want); // replaced in place, the first of the name
    EXPECT_EQ(sets.size(), 3u);
    item_sets::store(sets, ItemSet{"New", {}});
    EXPECT_EQ(sets.back().name, "New");
    // Erase also takes just the first match. The name must match in case too, so "main" finds
    // nothing and returns false.
    EXPECT_TRUE(item_sets::erase(sets, "Main"));
    EXPECT_EQ(sets[1].entries.size(), 1u); // the second "Main" moved up
    EXPECT_FALSE(item_sets::erase(sets, "main"));
}

TEST(ItemSets, ApplyPlans)
{
    const ItemSetEntry clip_r{0x8, 2601, 0, {0, 0, 0, 0}};
    const ItemSetEntry clip_l{0x80, 2601, 0, {0, 0, 0, 0}};
    const ItemSetEntry helm{0x100, 5122, 7, {0, 0, 0, 0}};
    struct Case {
        const char* what;
        ItemSet set;
        std::vector<InventoryItem> inv;
        // A request is: equip or take off, inventory index, slot mask. The mask is 0 when taking
        // off.
        std::vector<Request> want;
        size_t log_lines;
    };
    // Items come off before others go on. An item is used for one entry only, so twin clips need
    // two in the bag; of two equal ones the later, index 11, goes to the first entry. An empty set
    // also removes the worn costume, although capture never records one.
    const Case cases[] = {
        {"twin accessories both go on",
         {"S", {clip_r, clip_l}},
         {item({10, 2601, 5, 1, 0x88}), item({11, 2601, 5, 1, 0x88})},
         {{true, 11, 0x8}, {true, 10, 0x80}},
         0},
        {"already in place: nothing for that entry", {"S", {helm}}, {item({5, 5122, 4, 1, 0x100, true, 7})}, {}, 0},
        {"a different refine in the slot comes off and the right one goes on",
         {"S", {helm}},
         {item({5, 5122, 4, 1, 0x100, true, 3}), item({6, 5122, 4, 1, 0x100, false, 7})},
         {{false, 5, 0}, {true, 6, 0x100}},
         0},
        {"an empty set takes everything off",
         {"S", {}},
         {item({1, 1201, 5, 1, 0x2, true}), item({2, 909, 3, 4}), item({3, 19500, 4, 1, 0x400, true})},
         {{false, 1, 0}, {false, 3, 0}},
         0},
        {"missing items are logged", {"S", {helm, clip_r}}, {item({1, 909, 3, 4})}, {}, 2},
        {"an empty inventory logs every entry", {"S", {helm}}, {}, {}, 1},
        {"one clip worn on the left, one in the bag",
         {"S", {clip_r, clip_l}},
         {item({10, 2601, 5, 1, 0x80, true}), item({11, 2601, 5, 1, 0x88})},
         {{true, 11, 0x8}},
         0},
    };
    for (const Case& c : cases) {
        const auto plan = item_sets::plan_apply(c.set, c.inv);
        // The whole list is compared, so the order of the requests is part of the rule and not
        // just their number.
        EXPECT_EQ(plan.requests, c.want) << c.what;
        EXPECT_EQ(plan.log_lines.size(), c.log_lines) << c.what;
    }
    // The table checks only how many lines are logged; this checks the text, which names the set,
    // the item id and the refine, and carries its own line end.
    const auto plan = item_sets::plan_apply({"Tank", {helm}}, {item({1, 909, 3, 4})});
    ASSERT_EQ(plan.log_lines.size(), 1u);
    EXPECT_EQ(plan.log_lines[0], "[ItemSet] 'Tank': no inventory match for item 5122 +7\n");
}
