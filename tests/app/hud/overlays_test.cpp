// The rules of the world and screen overlays: which plates show and how they are laid out,
// level and name colours, warp labels, other entities' bars, ground item labels and the
// item classification document; the own bars, casts, cursor glide, hint, toast and banner.
#include "app/hud/name_plates.h"
#include "app/hud/screen_overlays.h"
#include "app/world/overhead.h"

#include "net/kesh_net_types.h"
#include "resources/map_name_table.h"
#include "resources/navigation.h"
#include "services/http.h"
#include "ui/settings.h"
#include "ui/ui_style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---- plates ------------------------------------------------------------------------------

TEST(NamePlates, TheSettingOfEachObjectTypeDecidesAndTwoWaitsForTheMouse)
{
    AppSettings s;
    // The values 11 to 14 are distinct on purpose: a result of 12 can only have come from
    // show_npc_names, so each row shows which field was read. An expected -1 means the type has no
    // plate setting.
    s.show_player_names = 11;
    s.show_npc_names = 12;
    s.show_mob_names = 13;
    s.show_pet_names = 14;
    struct Case {
        uint8_t type;
        // The kind decides for types 1 and 6: with 0 they follow show_mob_names (13), with 1 or 2
        // show_npc_names (12).
        int32_t kind;
        int32_t setting;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, 11}, {5, 0, 13}, {1, 1, 12}, {6, 2, 12}, {1, 0, 13}, {6, 0, 13}, // an NPC of monster class
        {7, 0, 14}, {10, 0, 14}, {2, 0, -1}, {3, 0, -1}, {4, 0, -1}, {11, 0, -1},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(plate_setting(s, c.type, c.kind), c.setting) << "type " << int(c.type) << " kind " << c.kind;
    // The second argument is whether the mouse is over the entity. Hovering matters for 2 alone; 0
    // and the out-of-range 3 draw nothing even under the mouse.
    EXPECT_TRUE(plate_setting_draws(1, false));
    EXPECT_FALSE(plate_setting_draws(2, false)) << "show_mob_names 2: only while the mouse is over it";
    EXPECT_TRUE(plate_setting_draws(2, true));
    EXPECT_FALSE(plate_setting_draws(0, true));
    EXPECT_FALSE(plate_setting_draws(3, true));
}

TEST(NamePlates, LabelsLinesAndColours)
{
    EXPECT_EQ(display_name("Ferryman#harbor"), "Ferryman");
    EXPECT_EQ(display_name("#hidden"), "") << "a name that starts with # gives no plate";
    // The second argument is the object type. The party goes in brackets for a player (0) and is
    // dropped for an NPC (1); an empty party leaves no empty brackets behind.
    EXPECT_EQ(plate_line("Ada", 0, "Crew"), "Ada (Crew)");
    EXPECT_EQ(plate_line("Guard", 1, "Crew"), "Guard") << "an NPC shows no party";
    EXPECT_EQ(plate_line("Ada", 0, ""), "Ada");
    // A line is cut at 79 characters, as many as an 80-byte C string holds: 90 letters go in, 79
    // come out.
    EXPECT_EQ(plate_line(std::string(90, 'x'), 0, "").size(), 79u);

    struct Level {
        // The rows sit on both sides of each step (-10/-9, -5/-4, 3/4, 9/10), so a limit moved by
        // one fails here. -30 and 12 show that the outer bands are open-ended.
        int32_t d;
        ImU32 colour;
    };
    // clang-format off
    const Level levels[] = {
        {-30, IM_COL32(160, 160, 160, 255)}, {-10, IM_COL32(160, 160, 160, 255)},
        {-9, IM_COL32(120, 220, 120, 255)},  {-5, IM_COL32(120, 220, 120, 255)},
        {-4, IM_COL32(255, 235, 140, 255)},  {3, IM_COL32(255, 235, 140, 255)},
        {4, IM_COL32(255, 170, 70, 255)},    {9, IM_COL32(255, 170, 70, 255)},
        {10, IM_COL32(255, 100, 100, 255)},  {12, IM_COL32(255, 100, 100, 255)},
    };
    // clang-format on
    for (const Level& l : levels)
        EXPECT_EQ(level_colour(l.d), l.colour) << "difference " << l.d;
    // The value is a set of bits, not a number. 0x4 and 0x2 set together still give one plain
    // colour, red, and 0x1 alone leaves the name white.
    EXPECT_EQ(name_flags_colour(0x4 | 0x2), IM_COL32(255, 80, 80, 255));
    EXPECT_EQ(name_flags_colour(0x8), IM_COL32(255, 255, 100, 255));
    EXPECT_EQ(name_flags_colour(0x1), IM_COL32(255, 255, 255, 255));
}

TEST(NamePlates, AWarpPortalIsLabelledWithItsDestinationsDisplayName)
{
    NavGraph graph;
    // A link has to go into both tables: links finds it by id, and map_links lists the ids of a
    // map in the order they were added. That order is what lets link 1 win over link 2 on their
    // shared cell.
    auto link = [&](uint32_t id, const char* map, int16_t x, int16_t y, const char* dest) {
        NaviLink l;
        l.map = map;
        l.x = x;
        l.y = y;
        l.dest_map = dest;
        graph.links[id] = l;
        graph.map_links[map].push_back(id);
    };
    link(1, "town", 5, 20, "field01");
    link(2, "town", 5, 20, "other"); // a second link on the same cell: the first decides
    link(3, "town", 9, 9, "nowhere");
    link(4, "town", 7, 7, "");
    MapNameTable names;
    // The key carries the .rsw ending while the link says just "field01", and the name runs on
    // after a comma. The label "Green Field" expected below needs the lookup to match despite the
    // ending and the text from the comma on to be left out.
    const std::string table = "field01.rsw#Green Field, North#\n";
    names.load(reinterpret_cast<const uint8_t*>(table.data()), table.size());

    EXPECT_EQ(warp_label(graph, names, "town", 5, 20), "Green Field");
    EXPECT_EQ(warp_label(graph, names, "town", 9, 9), "nowhere") << "no display name: the map's own name";
    EXPECT_EQ(warp_label(graph, names, "town", 7, 7), "") << "a link without a destination";
    EXPECT_EQ(warp_label(graph, names, "town", 1, 1), "") << "no link on the cell: the portal's own name follows";
    // The cell matches a link of "town", but the map is part of the lookup. A map without links
    // gives an empty label, not an error.
    EXPECT_EQ(warp_label(graph, names, "elsewhere", 5, 20), "");
}

TEST(NamePlates, LayoutOfLineLevelSkullEmblemAndGuildLine)
{
    // The line (20) and the label (18) differ in height so that a formula using the wrong one
    // shows up in the numbers below.
    PlateSizes sz;
    sz.line_w = 100;
    sz.line_h = 20;
    sz.label_h = 18;
    sz.level_w = 16;
    sz.guild_w = 150;
    sz.guild_h = 15;
    // A boss with a level: skull o = H + 3, row = line + level + 4, no guild line.
    const PlateLayout boss = plate_layout(500, 314, sz, true, false, true, false);
    EXPECT_FLOAT_EQ(boss.o, 21);
    EXPECT_FLOAT_EQ(boss.total_w, 21 + 120);
    // The whole plate, skull included, is centred on x 500: 141 wide, it starts at 429.5, and the
    // text follows the 21 px of the skull at 450.5. The skull's centre is then half of that back,
    // at 440, and the level starts 4 px after the 100 px line, at 554.5.
    EXPECT_FLOAT_EQ(boss.xs, 500 - 141.0f / 2 + 21);
    EXPECT_FLOAT_EQ(boss.xt, boss.xs);
    EXPECT_FLOAT_EQ(boss.level_x, boss.xt + 104);
    EXPECT_FLOAT_EQ(boss.skull_cx, boss.xs - 10.5f);
    EXPECT_FLOAT_EQ(boss.skull_cy, 314 + 0.42f * 18);
    EXPECT_FLOAT_EQ(boss.skull_r, 0.38f * 18);
    EXPECT_FLOAT_EQ(boss.hb, 20);
    EXPECT_FLOAT_EQ(boss.next_y, 314 + 20 + 2);
    // A player with an emblem and a wider guild line.
    const PlateLayout player = plate_layout(500, 314, sz, false, true, false, true);
    // The text column is as wide as the wider of its two lines, here the guild's 150 over the
    // name's 100; the emblem column adds 35.
    EXPECT_FLOAT_EQ(player.total_w, 35 + 150);
    EXPECT_FLOAT_EQ(player.xt, player.xs + 35);
    EXPECT_FLOAT_EQ(player.guild_y, 314 + 21);
    // The block is the name line, a gap of 1 and the guild line: 20 + 1 + 15 = 36. The 32 px
    // emblem is centred in that height, so it starts 2 px below the top, at 316.
    EXPECT_FLOAT_EQ(player.hb, 20 + 16);
    EXPECT_FLOAT_EQ(player.emblem_y, 314 + (36 - 32) / 2.0f);
    EXPECT_FLOAT_EQ(player.next_y, 314 + 36 + 2);
    // The own plate: no skull, centred, running y below.
    EXPECT_FLOAT_EQ(own_plate_top(400, 1.5f), 413);
}

TEST(NamePlates, OtherEntitiesBarsByModeHurtHoverAndTarget)
{
    AppSettings s;
    // Two different modes tell the settings apart: type 1 gives 1, so NPCs share bars_mobs with
    // the monsters.
    s.bars_players = 2;
    s.bars_mobs = 1;
    EXPECT_EQ(other_bar_mode(s, 0), 2);
    EXPECT_EQ(other_bar_mode(s, 5), 1);
    EXPECT_EQ(other_bar_mode(s, 1), 1);
    EXPECT_EQ(other_bar_mode(s, 2), -1) << "ground items have none";
    struct Case {
        // The mode is what other_bar_mode returns, so its -1 must be accepted here and hide the
        // bar just as 0 does, even for a hurt, hovered target. A maximum of 0 overrules mode 2, as
        // there is no fraction to draw.
        int32_t mode;
        int64_t hp, max_hp;
        bool hovered, target, shown;
    };
    // clang-format off
    const Case cases[] = {
        {1, 50, 50, false, false, false}, // an unhurt monster: no bar until hovered or targeted
        {1, 50, 50, true, false, true},
        {1, 50, 50, false, true, true},
        {1, 49, 50, false, false, true},
        {2, 50, 50, false, false, true},
        {0, 1, 50, true, true, false},
        {-1, 1, 50, true, true, false},
        {2, 0, 0, true, true, false},     // no maximum: nothing
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(other_hp_bar_shown(c.mode, c.hp, c.max_hp, c.hovered, c.target), c.shown)
            << "mode " << c.mode << " hp " << c.hp << "/" << c.max_hp << " hovered " << c.hovered;
}

TEST(NamePlates, OwnPlateVisibility)
{
    // The arguments are the setting, whether the GUI holds the mouse, the mouse and the foot
    // point. Setting 1 ignores the mouse altogether: here it is far off and held by the GUI. For
    // setting 2, an offset of (30, 30) is 42.4 px in a straight line and still near enough.
    EXPECT_TRUE(own_plate_visible(1, true, 0, 0, 500, 500));
    EXPECT_FALSE(own_plate_visible(0, false, 500, 500, 500, 500));
    EXPECT_TRUE(own_plate_visible(2, false, 530, 530, 500, 500)) << "42 px away";
    EXPECT_FALSE(own_plate_visible(2, false, 548, 500, 500, 500)) << "48 px is too far";
    EXPECT_FALSE(own_plate_visible(2, true, 500, 500, 500, 500)) << "the GUI holds the mouse";
}

TEST(NamePlates, GroundItemLabelsAndTheClassificationRequest)
{
    EXPECT_FALSE(item_label_shown(1, false)) << "show_item_labels 1: a ground item not hovered has no label";
    EXPECT_TRUE(item_label_shown(1, true));
    EXPECT_TRUE(item_label_shown(2, true));
    EXPECT_FALSE(item_label_shown(0, true));
    // 1: any unidentified item in view asks; 2: only the hovered one; never twice.
    EXPECT_TRUE(item_classify_wanted(1, false, false, false, false));
    EXPECT_FALSE(item_classify_wanted(2, false, false, false, false));
    EXPECT_TRUE(item_classify_wanted(2, true, false, false, false));
    // The next three rows start from the case that asks (setting 1, hovered) and turn on one
    // obstacle each, so every obstacle must be enough by itself.
    EXPECT_FALSE(item_classify_wanted(1, true, true, false, false)) << "identified";
    EXPECT_FALSE(item_classify_wanted(1, true, false, true, false)) << "fetched once a run";
    EXPECT_FALSE(item_classify_wanted(1, true, false, false, true)) << "in flight";
    EXPECT_FALSE(item_classify_wanted(0, true, false, false, false));

    // Unknown items: "Item"; an unidentified one is named by its type and classification.
    ItemClassifyMap classify{{1201, {2, 1}}};
    EXPECT_EQ(ground_item_label(65000, true, 0, classify), "Item");
    // Item 1201 takes its pair {2, 1} from the map. 1202 has no entry and falls back to 0, 0, so a
    // label exists even before the classification has come.
    EXPECT_EQ(ground_item_label(1201, false, 5, classify), ui_style::unidentified_label(5, 2, 1));
    EXPECT_EQ(ground_item_label(1202, false, 5, classify), ui_style::unidentified_label(5, 0, 0));
}

TEST(NamePlates, TheClassificationDocument)
{
    struct Case {
        const char* body;
        bool ok;
        // This is reported apart from the result: valid JSON without "items" succeeds with nothing
        // walked, whereas "items" that is an array is a failure.
        bool walked;
        // Narrowing wraps instead of failing: key 70000 becomes 70000 - 65536 = 4464, a second
        // element of 65537 becomes 1, and -1 becomes 0xFFFFFFFF in the first element but 0xFFFF in
        // the second. Fractions are cut, 3.9 to 3, and true counts as 1.
        ItemClassifyMap stored;
    };
    // clang-format off
    const Case cases[] = {
        {R"({"items": {"1201": [2, 1], "2301": [16, 0]}})", true, true, {{1201, {2, 1}}, {2301, {16, 0}}}},
        {R"({"items": {"5": [1]}})", true, true, {}},                           // one element: skipped
        {R"({"items": {"5": 7, "6": [true, false]}})", true, true, {{6, {1, 0}}}},
        {R"({"items": {" +12abc": [3.9, -1], "70000": [-1, 65537]}})", true, true,
         {{12, {3, 0xFFFF}}, {4464, {0xFFFFFFFF, 1}}}},                         // keys cut to 16 bits
        {R"({"items": {"1": [1, 1], "abc": [2, 2]}})", false, false, {{1, {1, 1}}}}, // letters: the entries before stay
        {R"({"items": {"3000000000": [1, 1]}})", false, false, {}},
        {R"({"items": {"1": ["a", 1]}})", false, false, {}},
        {R"({"items": {"1": [1e300, 1]}})", false, false, {}},
        {R"({"items": {"1": [1e999, 1]}})", false, false, {}},                 // beyond a double: no JSON
        {R"({"items": {"1": [1, -1e999]}})", false, false, {}},
        {R"({"items": {"1": [NaN, 1]}})", false, false, {}},
        {R"({"items": [1, 2]})", false, false, {}},
        {R"([1, 2])", true, false, {}},
        {R"({"other": {}})", true, false, {}},
        {R"({"items": {"1": [1, 2)", false, false, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        ItemClassifyMap out;
        // Starting from the opposite of the expected value makes the check fail if the parser
        // leaves the flag unwritten.
        bool walked = !c.walked;
        EXPECT_EQ(parse_item_classify(c.body, out, &walked), c.ok) << c.body;
        EXPECT_EQ(walked, c.walked) << c.body;
        EXPECT_EQ(out, c.stored) << c.body;
    }
}

TEST(NamePlates, TheClassificationRequestEndsOnceWhateverItsOutcome)
{
    struct Case {
        http::RequestState state;
        long status;
        const char* body;
        size_t stored;
    };
    const Case cases[] = {
        {http::Done, 200, R"({"items": {"1201": [2, 1]}})", 1},
        {http::Done, 404, R"({"items": {"1201": [2, 1]}})", 0},
        {http::Failed, 0, "", 0},
        {http::Done, 200, R"({"items": {"x": [2, 1]}})", 0},
    };
    for (const Case& c : cases) {
        NamePlateState s;
        // The request is built by hand with no transfer behind it, so it stays pending until the
        // test sets its state.
        s.item_classify_request = std::make_shared<http::Request>();
        poll_item_classify(s);
        EXPECT_EQ(s.item_classify_done, 0) << "pending: nothing yet";
        ASSERT_TRUE(s.item_classify_request);
        s.item_classify_request->status = c.status;
        s.item_classify_request->body = c.body;
        // The state is stored last because it announces the other two: a poll that sees a finished
        // state goes on to read status and body.
        s.item_classify_request->state.store(c.state);
        poll_item_classify(s);
        // Failures count as done too. Since item_classify_wanted refuses once this is set, a 404
        // or a broken document is not asked for again.
        EXPECT_EQ(s.item_classify_done, 1) << c.body;
        EXPECT_FALSE(s.item_classify_request) << c.body;
        // The 404 carries a body that would parse, yet nothing is stored, so the status is judged
        // before the body.
        EXPECT_EQ(s.item_classify.size(), c.stored) << c.status << " " << c.body;
    }
}

// ---- screen overlays ---------------------------------------------------------------------

TEST(ScreenOverlays, OwnBarsFollowTheSettingAndDeath)
{
    struct Case {
        int32_t bars_self;
        bool dead;
        int64_t hp, sp;
        bool hp_shown, sp_shown;
        int64_t hp_value;
    };
    // clang-format off
    const Case cases[] = {
        {1, false, 500, 120, false, false, 500}, // Auto with both full: no bars
        {1, false, 432, 120, true, false, 432},  // HP below max: only the HP bar
        {1, false, 500, 60, false, true, 500},
        {1, true, 500, 120, true, false, 0},     // dead: tweens toward empty though the server says full
        {2, false, 500, 120, true, true, 500},
        {0, false, 1, 1, false, false, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        const OwnBars b = own_bars(c.bars_self, c.dead, c.hp, 500, c.sp, 120);
        EXPECT_EQ(b.hp, c.hp_shown) << c.bars_self << " " << c.hp << " " << c.sp << " dead " << c.dead;
        EXPECT_EQ(b.sp, c.sp_shown) << c.bars_self << " " << c.hp << " " << c.sp;
        // The value matters only for a bar that is drawn; the 0 in the last row of the table is a
        // filler and is not compared.
        if (b.hp) {
            EXPECT_EQ(b.hp_value, c.hp_value);
        }
    }
    EXPECT_FALSE(own_bars(2, false, 0, 0, 0, 0).hp) << "no maximum, no bar";
}

TEST(ScreenOverlays, CastsEndAtFullProgressAndFlaggedSkillsShowNoBar)
{
    // The arguments are casting, now, start, duration and skill: (1500 - 1000) / 1000 gives 0.5.
    const CastStep half = cast_step(true, 1500, 1000, 1000, 28);
    EXPECT_FLOAT_EQ(half.progress, 0.5f);
    EXPECT_TRUE(half.draw);
    EXPECT_FALSE(half.finished);
    const CastStep flagged = cast_step(true, 1500, 1000, 1000, 62);
    EXPECT_FALSE(flagged.draw) << "skill 62 shows no cast bar";
    EXPECT_FALSE(flagged.finished);
    const CastStep done = cast_step(true, 2000, 1000, 1000, 62);
    EXPECT_TRUE(done.finished) << "but its cast still ends at full progress";
    EXPECT_FALSE(done.draw);
    EXPECT_FALSE(cast_step(true, 5000, 1000, 0, 28).draw) << "no duration";
    EXPECT_FALSE(cast_step(false, 1500, 1000, 1000, 28).finished);
    // Here now is 1 ms before the start. Taken as an unsigned difference this would be an enormous
    // elapsed time and end the cast at once, so it has to count as no progress.
    EXPECT_FLOAT_EQ(cast_step(true, 999, 1000, 1000, 28).progress, 0.0f) << "a start just after now";
    for (uint16_t id : {57, 62, 8203})
        EXPECT_TRUE(skill_hides_cast_bar(id)) << id;
    // The hidden skills are single ids, not a range: 61 lies between 57 and 62 and keeps its bar.
    EXPECT_FALSE(skill_hides_cast_bar(61));
}

TEST(ScreenOverlays, TheCursorGlidesToTheHoveredEntityOnlyWithStickyTargetingAndShift)
{
    // The position is passed by reference and carries over from call to call, so the expected
    // numbers depend on the order of the calls.
    float x = 100, y = 100;
    // 20 ms frames: half of the way each frame.
    cursor_glide(x, y, 100, 100, true, true, true, 300, 200, 20);
    EXPECT_FLOAT_EQ(x, 200);
    EXPECT_FLOAT_EQ(y, 150);
    // The step is a share of the distance left, not of the whole way: half of the remaining 100
    // takes x from 200 to 250.
    cursor_glide(x, y, 100, 100, true, true, true, 300, 200, 20);
    EXPECT_FLOAT_EQ(x, 250);
    cursor_glide(x, y, 100, 100, true, true, true, 300, 200, 100);
    EXPECT_FLOAT_EQ(x, 300) << "at most the whole way";
    // Without the glide the cursor jumps to the mouse in one call, from 300 to 120, with no way
    // back to animate.
    cursor_glide(x, y, 120, 130, true, false, true, 300, 200, 20);
    EXPECT_FLOAT_EQ(x, 120) << "Shift released: back on the mouse";
    EXPECT_FLOAT_EQ(y, 130);
    cursor_glide(x, y, 100, 100, false, true, true, 300, 200, 20);
    EXPECT_FLOAT_EQ(x, 100) << "sticky targeting off";
    cursor_glide(x, y, 100, 100, true, true, false, 300, 200, 20);
    EXPECT_FLOAT_EQ(x, 100) << "nothing hovered";
}

TEST(ScreenOverlays, HintToastAndBanner)
{
    EXPECT_STREQ(targeting_hint(true, true, false), "Click to place skill (Right-click or ESC to cancel)");
    EXPECT_STREQ(targeting_hint(false, true, true), "Click a target (Right-click or ESC to cancel)");
    // A null pointer means there is no hint to draw. The second flag alone gives none, and neither
    // does the third without the second.
    EXPECT_EQ(targeting_hint(false, true, false), nullptr);
    EXPECT_EQ(targeting_hint(false, false, true), nullptr);

    // The toast fades in over 0.15 s, holds until 1.5 s and is gone at 2 s.
    EXPECT_FLOAT_EQ(toast_alpha(0.0f), 0.0f);
    EXPECT_NEAR(toast_alpha(0.075f), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(toast_alpha(1.0f), 1.0f);
    EXPECT_NEAR(toast_alpha(1.75f), 0.5f, 1e-5f);
    // A negative value means the toast is over, which keeps it apart from the 0 of its first
    // moment, when it must stay alive. The banner and the emotion below use the same sign.
    EXPECT_LT(toast_alpha(2.0f), 0.0f);
    // The banner: in over 0.5 s, out from 3 s, gone at 4 s.
    EXPECT_NEAR(banner_alpha(0.25f), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(banner_alpha(2.0f), 1.0f);
    EXPECT_NEAR(banner_alpha(3.5f), 0.5f, 1e-5f);
    EXPECT_LT(banner_alpha(4.0f), 0.0f);

    // The subtitle's size is passed here as well but must not count: the width comes from the
    // title's 300, not from 500.
    const BannerLayout plain = banner_layout(1280, 720, 300, 40, 500, 20, false);
    EXPECT_FLOAT_EQ(plain.y1 - plain.y0, 40 + 24) << "without a subtitle the banner is th + 24 high";
    EXPECT_FLOAT_EQ(plain.x1 - plain.x0, 300 + 60);
    EXPECT_FLOAT_EQ(plain.title_x, 640 - 150);
    EXPECT_FLOAT_EQ(plain.title_y, 144);
    const BannerLayout sub = banner_layout(1280, 720, 300, 40, 500, 20, true);
    // The subtitle adds its height of 20 and a gap of 6, which is also why it starts 40 + 6 below
    // the title's top.
    EXPECT_FLOAT_EQ(sub.y1 - sub.y0, 40 + 26 + 24);
    EXPECT_FLOAT_EQ(sub.x1 - sub.x0, 500 + 60) << "as wide as the wider text";
    EXPECT_FLOAT_EQ(sub.sub_y, 144 + 46);
}

TEST(ScreenOverlays, EmotionFadeAndTweenPruning)
{
    EXPECT_NEAR(emotion_alpha(12600, 10000), 0.8f, 1e-5f) << "started 2600 ms ago";
    EXPECT_LT(emotion_alpha(13000, 10000), 0.0f) << "gone at 3000 ms";

    ScreenOverlayState s;
    s.hp_tweens[1] = {};
    s.hp_tweens[2] = {};
    s.hp_tweens[7] = {}; // the own character, not in the entity map
    s.sp_tweens[7] = {};
    s.sp_tweens[3] = {};
    std::unordered_map<uint32_t, Entity> entities;
    entities[2] = Entity{};
    // The own id is passed separately because the entity map does not hold it; without it the own
    // bars would lose their tweens on each pruning. Tween 1 and SP tween 3 have no entity and go.
    prune_overlay_tweens(s, entities, 7);
    EXPECT_EQ(s.hp_tweens.size(), 2u);
    EXPECT_TRUE(s.hp_tweens.count(2) && s.hp_tweens.count(7));
    EXPECT_EQ(s.sp_tweens.size(), 1u);
    EXPECT_TRUE(s.sp_tweens.count(7));
}

} // namespace
