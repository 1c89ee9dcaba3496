// The screens before the game: the login rules (server string, empty fields, backdrop and
// parallax), the character-select rules (slot table, selection snapping and arrow paging,
// the dialogs' conditions), the creation rules (name, stat points, presets, refusal texts,
// palette record), the exact requests the screens send to a fake character server, and the
// grid and the Create dialog driven through a headless GUI.
#include "app/screens/char_create.h"
#include "app/screens/char_select.h"
#include "app/screens/login_screen.h"
#include "net/kesh_net.h"
#include "support/fake_game_server.h"
#include "support/gui_harness.h"
#include "support/kesh_net_probe.h"
#include "support/temp_dir.h"
#include "ui/ui_style.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace test_support;

// =============================================================================================
// Login rules
// =============================================================================================

TEST(LoginRules, TheServerStringPicksTheGatewayOrAHostAndPort)
{
    struct Case {
        std::string server;
        bool websocket;
        std::string host;
        uint16_t port;
    };
    const Case cases[] = {
        {"wss://gate.example/", true, "127.0.0.1", 6900},
        {"ws://127.0.0.1:5999", true, "127.0.0.1", 6900},
        {"game.example", false, "game.example", 6900},
        {"127.0.0.1:7001", false, "127.0.0.1", 7001},
        {"host:0", false, "host:0", 6900},         // no port 0
        {"host:65536", false, "host:65536", 6900}, // out of range: the whole string is the host
        {"host:12ab", false, "host:12ab", 6900},
        {"host:", false, "host:", 6900},
        {"wsx://odd", false, "wsx://odd", 6900},
    };
    for (const Case& c : cases) {
        const ConnectTarget t = connect_target(c.server);
        EXPECT_EQ(t.websocket, c.websocket) << c.server;
        EXPECT_EQ(t.ws_url, c.websocket ? c.server : "") << c.server;
        EXPECT_EQ(t.host, c.host) << c.server;
        EXPECT_EQ(t.port, c.port) << c.server;
    }
}

TEST(LoginRules, EmptyFieldsBackdropsAndParallax)
{
    EXPECT_STREQ(login_input_error("", "pw"), "Enter username and password.");
    EXPECT_STREQ(login_input_error("me", ""), "Enter username and password.");
    EXPECT_EQ(login_input_error("me", "pw"), nullptr);

    EXPECT_EQ(backdrop_for(LOGIN), Backdrop::Login);
    EXPECT_EQ(backdrop_for(CONNECTING), Backdrop::Login);
    EXPECT_EQ(backdrop_for(CHAR_SELECT), Backdrop::NoLogo);
    EXPECT_EQ(backdrop_for(LOADING), Backdrop::Loading);
    EXPECT_EQ(backdrop_for(RENDERING), Backdrop::None);

    const Parallax p = parallax_point(320, 540, 1280, 720, true);
    EXPECT_FLOAT_EQ(p.x, 0.25f);
    EXPECT_FLOAT_EQ(p.y, 0.75f);
    const Parallax zero = parallax_point(320, 540, 0, 720, true);
    EXPECT_FLOAT_EQ(zero.x, 0.5f);
    EXPECT_FLOAT_EQ(zero.y, 0.75f);
    const Parallax outside = parallax_point(-3.4e38f, -3.4e38f, 1280, 720, false);
    EXPECT_FLOAT_EQ(outside.x, 0.5f);
    EXPECT_FLOAT_EQ(outside.y, 0.5f);
}

// =============================================================================================
// Character-select rules
// =============================================================================================

CharEntry entry(uint32_t id, uint8_t slot, const char* name = "Someone")
{
    CharEntry e;
    e.char_id = id;
    e.slot = slot;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    return e;
}

TEST(CharSelectRules, TheSlotTableKeepsSlotsZeroToElevenAndTheLaterOfTwo)
{
    const std::vector<CharEntry> chars = {entry(1, 0), entry(2, 12),  entry(3, 5),
                                          entry(4, 5), entry(5, 255), entry(6, 11)};
    const std::array<int, CHAR_SLOTS> table = slot_table(chars);
    const std::array<int, CHAR_SLOTS> want = {0, -1, -1, -1, -1, 3, -1, -1, -1, -1, -1, 5};
    EXPECT_EQ(table, want);
    std::array<int, CHAR_SLOTS> none;
    none.fill(-1);
    EXPECT_EQ(slot_table({}), none);
}

TEST(CharSelectRules, TheSelectionSnapsOntoThePageMiddleThenLeftThenRight)
{
    std::array<int, CHAR_SLOTS> table;
    struct Case {
        std::vector<int> occupied;
        int selected;
        int page;
        int want;
    };
    const Case cases[] = {
        {{}, -1, 0, 0},        // nothing: the left slot
        {{0, 1, 2}, -1, 0, 1}, // middle first
        {{0, 2}, -1, 0, 0},    // then left
        {{2}, -1, 0, 2},       // then right
        {{4}, 1, 1, 4},        // a selection off the page moves onto it
        {{}, 7, 2, 7},         // a selection on the page stays, even empty
        {{9, 11}, 2, 3, 9},    // page 3: left before right
        {{10}, 11, 3, 11},     // on the page already
    };
    for (const Case& c : cases) {
        table.fill(-1);
        for (int s : c.occupied)
            table[static_cast<size_t>(s)] = 0;
        EXPECT_EQ(snap_selection(c.selected, c.page, table), c.want) << "selected " << c.selected << " page " << c.page;
    }
}

TEST(CharSelectRules, ArrowsWrapAcrossPages)
{
    struct Case {
        bool left;
        int page, selected;
        int want_page, want_selected;
    };
    const Case cases[] = {
        {true, 0, 0, 3, 11},  {true, 0, 2, 0, 1},  {true, 2, 6, 1, 5},
        {false, 3, 11, 0, 0}, {false, 0, 1, 0, 2}, {false, 1, 5, 2, 6},
    };
    for (const Case& c : cases) {
        const PageSlot to = c.left ? arrow_left(c.page, c.selected) : arrow_right(c.page, c.selected);
        EXPECT_EQ(to.page, c.want_page) << (c.left ? "left" : "right") << " from " << c.selected;
        EXPECT_EQ(to.selected, c.want_selected) << (c.left ? "left" : "right") << " from " << c.selected;
    }
}

TEST(CharSelectRules, DialogConditionsAndPreviewSex)
{
    EXPECT_FALSE(delete_allowed("", "Aster"));
    EXPECT_FALSE(delete_allowed("aster", "Aster")); // case-sensitive
    EXPECT_FALSE(delete_allowed("Aste", "Aster"));
    EXPECT_TRUE(delete_allowed("Aster", "Aster"));
    EXPECT_FALSE(move_allowed(3, -1));
    EXPECT_FALSE(move_allowed(3, 3));
    EXPECT_FALSE(move_allowed(3, 12));
    EXPECT_TRUE(move_allowed(3, 4));
    EXPECT_EQ(preview_sex(99, 0), 0);
    EXPECT_EQ(preview_sex(99, 1), 1);
    EXPECT_EQ(preview_sex(0, 1), 0);
}

TEST(CharSelectRules, ChangedLooksDropTheirPreviewsAndNothingIsBuiltWithoutGameData)
{
    KeshNet net;
    net.char_select_.chars = {entry(10, 0), entry(11, 1), entry(12, 2)};
    net.account_.sex = 1;
    net.char_select_.chars[1].sex = 99;
    CharSelectScreen s;
    std::vector<std::pair<uint32_t, uint8_t>> built;
    const PreviewBuilder build = [&](const CharEntry& e, uint8_t sex) {
        built.emplace_back(e.char_id, sex);
        CharPreview p;
        p.body_ok = e.char_id != 12; // the third one cannot be built
        return p;
    };
    EXPECT_EQ(upkeep_previews(s, net, false, build), 0u);
    EXPECT_TRUE(built.empty());
    // One a frame, in list order; a failed one is not tried again.
    EXPECT_EQ(upkeep_previews(s, net, true, build), 10u);
    EXPECT_EQ(upkeep_previews(s, net, true, build), 11u);
    EXPECT_EQ(upkeep_previews(s, net, true, build), 12u);
    EXPECT_EQ(upkeep_previews(s, net, true, build), 0u);
    ASSERT_EQ(built.size(), 3u);
    EXPECT_EQ(built[1].second, 1) << "sex 99 takes the account's";
    EXPECT_EQ(s.previews.size(), 2u);
    EXPECT_EQ(s.preview_failed.count(12), 1u);
    // A changed look (the list is taken whole) builds that character again.
    net.char_select_.palette_updated_chars = {12, 10};
    EXPECT_EQ(upkeep_previews(s, net, true, build), 10u);
    EXPECT_TRUE(net.char_select_.palette_updated_chars.empty());
    EXPECT_EQ(upkeep_previews(s, net, true, build), 12u);
    clear_char_previews(s);
    EXPECT_TRUE(s.previews.empty());
    EXPECT_TRUE(s.preview_failed.empty());
}

// =============================================================================================
// Creation rules
// =============================================================================================

TEST(CreateRules, TheNameRuleGivesTheFirstBrokenRule)
{
    struct Case {
        std::string name;
        const char* want; // null: valid
    };
    const Case cases[] = {
        {"", "Enter a name."},
        {"abc", "Name must be at least 4 characters."},
        {"#ab", "Name must be at least 4 characters."},
        {"#abcd", "Name cannot start with '#'."},
        {" abcd", "No leading or trailing spaces."},
        {"abcd ", "No leading or trailing spaces."},
        {"ab\x01"
         "cd",
         "Name contains a control character."},
        {"ab\x7F"
         "cd",
         "Name contains a control character."},
        {"ab.cd", "Only letters, digits, space, '_' or '-'."},
        {"Ren\xC3\xA9", "Only letters, digits, space, '_' or '-'."},                          // an accented letter
        {"\xEA\xB0\x80\xEB\x82\x98\xEB\x8B\xA4", "Only letters, digits, space, '_' or '-'."}, // Korean
        {"ab.c\x01", "Only letters, digits, space, '_' or '-'."}, // the first bad byte decides
        {"Good Name_1-x", nullptr},
        {std::string(23, 'n'), nullptr},
    };
    for (const Case& c : cases) {
        char field[CHAR_NAME_BYTES] = {};
        std::memcpy(field, c.name.data(), std::min(c.name.size(), sizeof field - 1));
        const char* got = name_rule_message(field);
        if (c.want) {
            EXPECT_STREQ(got, c.want) << "'" << c.name << "'";
        } else {
            EXPECT_EQ(got, nullptr) << "'" << c.name << "': " << got;
        }
    }
    // A full 24-byte field without a terminator is read as 24 bytes, never past it.
    char full[CHAR_NAME_BYTES];
    std::memset(full, 'a', sizeof full);
    EXPECT_EQ(name_rule_message(full), nullptr);
}

TEST(CreateRules, StatPointsCostMoreFromTenAndTheBudgetIsFortyEight)
{
    const std::pair<int, int> costs[] = {{1, 0}, {2, 2}, {9, 16}, {10, 18}, {11, 21}, {20, 48}, {21, 52}};
    for (const auto& [value, cost] : costs)
        EXPECT_EQ(stat_cost(value), cost) << value;
    EXPECT_EQ(stat_step_cost(9), 2);
    EXPECT_EQ(stat_step_cost(10), 3);

    std::array<int, 6> fives{5, 5, 5, 5, 5, 5};
    EXPECT_EQ(stats_used(fives), 48);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(can_raise(fives, i)) << i;
        EXPECT_TRUE(can_lower(fives, i)) << i;
    }
    std::array<int, 6> ones{1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(can_lower(ones, 0));
    EXPECT_TRUE(can_raise(ones, 0));
    std::array<int, 6> high{99, 1, 1, 1, 1, 1};
    EXPECT_FALSE(can_raise(high, 0)) << "99 is the top";
    // Three points left do not buy a step that costs three.
    std::array<int, 6> edge{10, 6, 1, 1, 1, 1}; // 18 + 10 = 28 used, 20 left
    EXPECT_TRUE(can_raise(edge, 0));
    edge = {10, 10, 3, 1, 1, 1}; // 18 + 18 + 4 = 40 used, 8 left
    EXPECT_TRUE(can_raise(edge, 0));
    edge = {10, 10, 5, 2, 1, 1}; // 18 + 18 + 8 + 2 = 46 used, 2 left
    EXPECT_FALSE(can_raise(edge, 0)) << "a step from 10 costs 3";
    EXPECT_TRUE(can_raise(edge, 3));
}

TEST(CreateRules, PresetsSpendFortyEightExceptLucky)
{
    ASSERT_STREQ(PRESETS[0].label, "Reset");
    for (const StatPreset& p : PRESETS) {
        std::array<int, 6> stats{9, 9, 9, 9, 9, 9};
        apply_preset(stats, p);
        const std::string label = p.label;
        const int want = label == "Reset" ? 0 : label == "Lucky" ? 36 : 48;
        EXPECT_EQ(stats_used(stats), want) << label;
        if (label == "Reset") {
            EXPECT_EQ(stats, (std::array<int, 6>{1, 1, 1, 1, 1, 1}));
        }
        if (label == "Caster") {
            EXPECT_EQ(stats, (std::array<int, 6>{1, 3, 5, 9, 9, 3}));
        }
    }
    CharCreate cc;
    std::snprintf(cc.name, sizeof cc.name, "Valid Name");
    apply_preset(cc.stats, PRESETS[7]);
    EXPECT_EQ(STAT_POINT_BUDGET - stats_used(cc.stats), 12) << "Lucky leaves 12 points";
    EXPECT_TRUE(create_allowed(cc));
    cc.stats = {20, 20, 1, 1, 1, 1};
    EXPECT_FALSE(create_allowed(cc)) << "over the budget";
    cc.stats.fill(1);
    cc.name[0] = ' ';
    EXPECT_FALSE(create_allowed(cc)) << "invalid name";
}

TEST(CreateRules, RefusalTextsRadarAndPaletteRecord)
{
    EXPECT_STREQ(create_refusal_message(0), "That name is already taken \xE2\x80\x94 pick another.");
    EXPECT_STREQ(create_refusal_message(1), "You are underaged.");
    EXPECT_STREQ(create_refusal_message(2), "Symbols are not allowed in character names.");
    EXPECT_STREQ(create_refusal_message(3), "You can't use this slot yet.");
    EXPECT_STREQ(create_refusal_message(255),
                 "Server refused the name. Try something simpler \xE2\x80\x94 no spaces or unusual characters.");
    EXPECT_STREQ(create_refusal_message(7), "The server refused the creation.");

    EXPECT_FLOAT_EQ(radar_fraction(1), 0.02f);
    EXPECT_FLOAT_EQ(radar_fraction(20), 1.0f);
    EXPECT_FLOAT_EQ(radar_fraction(99), 1.0f);
    EXPECT_NEAR(radar_fraction(10), 9.0f / 19.0f, 1e-6f);

    std::vector<BodyPalChannel> channels(14);
    channels[0].off_r = -8;
    channels[0].off_b = 8;
    channels[1].off_bright = 300; // clamped to a byte
    channels[13].off_g = 5;       // past the twelfth: dropped
    const Entity::Palette pal = palette_record(channels);
    EXPECT_EQ(pal[0].r, -8);
    EXPECT_EQ(pal[0].b, 8);
    EXPECT_EQ(pal[1].brightness, 127);
    for (size_t i = 2; i < pal.size(); ++i)
        EXPECT_EQ(pal[i], Entity::BodyPalCh{}) << i;
    EXPECT_EQ(palette_record({}), Entity::Palette{});
}

// =============================================================================================
// The requests, against a fake character server
// =============================================================================================

constexpr uint32_t AID = 2000001;

FakeChar fake(uint32_t id, uint8_t slot, const std::string& name)
{
    FakeChar c;
    c.char_id = id;
    c.slot = slot;
    c.name = name;
    c.base_level = 12;
    c.sex = 99;
    return c;
}

class ScreensOnline : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ConnectionScript login;
        login.expect(55).send(login_accept_0ac4(AID, 1, 2, 1, LOOPBACK_IP, server.port()));
        server.add_connection(login);
        ByteWriter echo;
        echo.u32(AID);
        ConnectionScript chars;
        chars.expect(17).send(echo).send(char_list_006b({fake(150001, 1, "Aster"), fake(150002, 4, "Briar")}));
        server.add_connection(chars);
        net.pending_palettes_path_ = (dir / "pending_palettes.dat").string();
        ASSERT_TRUE(net.connect_login("127.0.0.1", server.port(), "tester", "pw", 55));
        ASSERT_TRUE(pump_until([&] { net.poll(); }, [&] { return net.state() == CHAR_LIST; }, 20000))
            << net.error_text() << server.failures();
        sent_before = server.received(1).size();
    }
    // What the client sent on the character connection since the last call, once n bytes came.
    // What the screens sent since the last call, once n bytes are in; the client's own
    // keep-alives (0x0187, on its timer) are left out wherever they fall between requests.
    std::vector<uint8_t> next_sent(size_t n)
    {
        std::vector<uint8_t> out;
        auto take = [&] {
            const std::vector<uint8_t> all = server.received(1);
            for (size_t i = std::min(sent_before, all.size()); i < all.size();) {
                if (all.size() - i >= 6 && all[i] == 0x87 && all[i + 1] == 0x01) {
                    i += 6;
                    continue;
                }
                out.push_back(all[i++]);
            }
            sent_before = all.size();
        };
        pump_until([&] { net.poll(); },
                   [&] {
                       take();
                       return out.size() >= n;
                   },
                   20000);
        take();
        return out;
    }

    TempDir dir;
    FakeGameServer server;
    KeshNet net;
    size_t sent_before = 0;
    AppState app_state = CHAR_SELECT;
    uint8_t enter = 0, back = 0;
    int clicks = 0;
    CharSelectFrame frame{app_state, enter, back, false, nullptr, [this] { ++clicks; }};
};

TEST_F(ScreensOnline, PlayDeleteAndMoveSendTheirExactRequests)
{
    CharSelectScreen s;
    EXPECT_FALSE(play_slot(s, net, frame, 2)) << "an empty slot plays nothing";
    EXPECT_EQ(clicks, 0);

    s.target_id = 150002;
    std::snprintf(s.delete_confirm, sizeof s.delete_confirm, "Briar");
    confirm_delete(s, net);
    std::vector<uint8_t> want(56, 0);
    want[0] = 0xFB, want[1] = 0x01;
    want[2] = 0xF2, want[3] = 0x49, want[4] = 0x02; // 150002
    EXPECT_EQ(next_sent(56), want);
    EXPECT_EQ(s.delete_confirm[0], '\0');

    s.target_slot = 4;
    s.move_target_slot = 1;
    confirm_move(s, net);
    EXPECT_EQ(next_sent(8), (std::vector<uint8_t>{0xD4, 0x08, 4, 0, 1, 0, 0, 0}));
    EXPECT_EQ(s.move_target_slot, -1);

    ASSERT_TRUE(play_slot(s, net, frame, 4));
    EXPECT_EQ(next_sent(3), (std::vector<uint8_t>{0x66, 0x00, 4}));
    EXPECT_EQ(app_state, CONNECTING);
    EXPECT_EQ(clicks, 1);
    EXPECT_STREQ(net.character_.name, "Briar");
}

TEST_F(ScreensOnline, CreateSendsTheRequestAndItsPlanAndPalettesWaitForTheCharacter)
{
    CharCreate cc;
    prepare_create(cc, 2);
    std::snprintf(cc.name, sizeof cc.name, "Heroine");
    cc.hair_style = 7;
    cc.stats = {1, 3, 5, 9, 9, 3};
    cc.body_channels.resize(2);
    cc.body_channels[1].off_g = -3;
    cc.hair_channels.resize(1);
    cc.hair_channels[0].off_r = 4;
    cc.error = "old";
    send_create(cc, net);

    std::vector<uint8_t> want(36, 0);
    want[0] = 0x39, want[1] = 0x0A;
    std::memcpy(want.data() + 2, "Heroine", 7);
    want[26] = 2; // slot
    want[29] = 7; // hair style (hair colour 0 at 27)
    want[35] = 1; // the account's sex
    EXPECT_EQ(next_sent(36), want);
    EXPECT_EQ(net.char_select_.create_result, 1);
    EXPECT_TRUE(cc.error.empty());
    EXPECT_TRUE(net.pending_.stat_plans.empty()) << "nothing waits under a name the server may refuse";
    EXPECT_TRUE(net.pending_.body_pals.empty());
    EXPECT_TRUE(net.pending_.hair_pals.empty());

    // Created: the plan waits for the map, the palettes go to the server with the new id.
    const std::vector<uint8_t> created = char_created_006d(fake(150003, 2, "Heroine")).take();
    KeshNetProbe::rx(net).insert(KeshNetProbe::rx(net).end(), created.begin(), created.end());
    ASSERT_TRUE(pump_until([&] { net.poll(); }, [&] { return net.char_select_.create_result == 2; }, 20000));
    ASSERT_EQ(net.pending_.stat_plans.count("Heroine"), 1u);
    EXPECT_EQ(net.pending_.stat_plans.at("Heroine"), (std::array<int32_t, 6>{1, 3, 5, 9, 9, 3}));
    const std::vector<uint8_t> palettes = next_sent(108);
    ASSERT_EQ(palettes.size(), 108u);
    EXPECT_EQ(palettes[0], 0x60);
    EXPECT_EQ(palettes[1], 0x0B);
    EXPECT_EQ(static_cast<int8_t>(palettes[6 + 4 + 1]), -3) << "channel 1's green";
    EXPECT_EQ(palettes[54], 0x63);
    EXPECT_EQ(palettes[55], 0x0B);
    EXPECT_EQ(static_cast<int8_t>(palettes[54 + 6]), 4) << "channel 0's red";

    // Preparing again empties the name and the stats but keeps the channel offsets.
    prepare_create(cc, 5);
    EXPECT_EQ(cc.name[0], '\0');
    EXPECT_EQ(cc.stats, (std::array<int, 6>{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(cc.hair_style, 1);
    EXPECT_EQ(cc.slot, 5);
    EXPECT_EQ(cc.body_channels[1].off_g, -3);
}

// =============================================================================================
// The grid and the dialog in a headless GUI
// =============================================================================================

TEST_F(ScreensOnline, EnterPlaysTheSnappedSlotOrOpensCreateForAnEmptyOne)
{
    GuiHarness gui;
    CharSelectScreen s;
    const auto frame_once = [&] { gui.frame([&] { draw_char_select(s, net, frame); }); };
    frame_once();
    EXPECT_EQ(s.selected, 1) << "the page's middle slot holds Aster";
    EXPECT_EQ(s.page, 0);

    // RightArrow to slot 2 (empty), Enter: the Create dialog for slot 2.
    gui.key_down(imgui_compat::Key::RightArrow);
    frame_once();
    gui.key_up(imgui_compat::Key::RightArrow);
    EXPECT_EQ(s.selected, 2);
    enter = 1;
    frame_once();
    EXPECT_EQ(enter, 0) << "cleared at the end of the screen";
    frame_once();
    EXPECT_TRUE(s.create.open);
    EXPECT_EQ(s.create.slot, 2);
    EXPECT_EQ(app_state, CHAR_SELECT);

    // While the dialog is open Enter and the arrows belong to it.
    enter = 1;
    gui.key_down(imgui_compat::Key::RightArrow);
    frame_once();
    gui.key_up(imgui_compat::Key::RightArrow);
    EXPECT_EQ(s.selected, 2);
    EXPECT_EQ(s.create.slot, 2);
    EXPECT_EQ(next_sent(0), std::vector<uint8_t>{}) << "nothing sent";

    // A refusal with code 0 shows its text; the request state is back to idle.
    net.char_select_.create_result = 3;
    net.char_select_.create_error = 0;
    frame_once();
    EXPECT_EQ(s.create.error, "That name is already taken \xE2\x80\x94 pick another.");
    EXPECT_EQ(net.char_select_.create_result, 0);
    // Created: the dialog closes.
    net.char_select_.create_result = 2;
    frame_once();
    frame_once();
    EXPECT_FALSE(s.create.open);
    EXPECT_EQ(s.create.slot, -1);

    // Left twice from slot 2 to slot 0 (Aster is in 1), then LeftArrow wraps to page 3.
    for (int i = 0; i < 3; ++i) {
        gui.key_down(imgui_compat::Key::LeftArrow);
        frame_once();
        gui.key_up(imgui_compat::Key::LeftArrow);
        frame_once();
    }
    EXPECT_EQ(s.page, 3);
    EXPECT_EQ(s.selected, 11);
    // RightArrow wraps back to page 0; Enter on slot 0 (empty) would create, so go to slot 1.
    gui.key_down(imgui_compat::Key::RightArrow);
    frame_once();
    gui.key_up(imgui_compat::Key::RightArrow);
    frame_once();
    gui.key_down(imgui_compat::Key::RightArrow);
    frame_once();
    gui.key_up(imgui_compat::Key::RightArrow);
    EXPECT_EQ(s.page, 0);
    EXPECT_EQ(s.selected, 1);
    enter = 1;
    frame_once();
    EXPECT_EQ(next_sent(3), (std::vector<uint8_t>{0x66, 0x00, 1}));
    EXPECT_EQ(app_state, CONNECTING);
}

// With the client's fonts, at 1280 x 720 and 800 x 600, the Create Character dialog lies on
// the display and its last row (Create and Cancel) ends inside it, also under a refusal long
// enough to wrap; its contents scroll instead. Cancel, found where it shows, closes it.
TEST_F(ScreensOnline, TheCreateDialogsButtonsShowWholeUnderARefusalAtBothSizes)
{
    for (const ImVec2 display : {ImVec2(1280, 720), ImVec2(800, 600)}) {
        GuiHarness gui(display.x, display.y,
                       [] { ui_style::load_fonts(std::string(QUENMAR_TEST_BINARY_DIR) + "/src/"); });
        ui_style::apply(0);
        CharSelectScreen s;
        const auto body = [&] { draw_char_select(s, net, frame); };
        gui.frame(body);
        s.selected = 2; // an empty slot: Enter opens the dialog for it
        enter = 1;
        gui.frame(body);
        gui.frame(body);
        ASSERT_TRUE(s.create.open) << display.x;
        // The hair colour rows and a body palette of four channels, as the game's sprites give.
        s.create.hair_channels.resize(1);
        s.create.body_channels.resize(4);
        for (const char* refusal :
             {"", "That name is already taken \xE2\x80\x94 pick another. The server said so at some length, "
                  "enough for the line to wrap twice or three times across the dialog's width."}) {
            s.create.error = refusal;
            for (int i = 0; i < 3; ++i)
                gui.frame(body);
            const ImGuiWindow* w = ImGui::FindWindowByName("Create Character");
            ASSERT_NE(w, nullptr);
            const std::string what = std::to_string(static_cast<int>(display.x)) + (*refusal ? " with a refusal" : "");
            EXPECT_TRUE(w->Pos.y >= 0 && w->Pos.y + w->Size.y <= display.y)
                << what << ": the dialog at y " << w->Pos.y << ", " << w->Size.y << " high";
            EXPECT_LE(w->DC.CursorMaxPos.y, w->InnerClipRect.Max.y) << what << ": the buttons run past its edge";
        }
        const ImGuiWindow* w = ImGui::FindWindowByName("Create Character");
        ImVec2 at;
        ASSERT_TRUE(gui.locate(ImHashStr("Cancel", 0, w->ID), ImVec2(w->Pos.x, w->Pos.y + w->Size.y - 60),
                               ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y), 8, body, &at))
            << display.x;
        gui.click(at, body);
        gui.frame(body);
        EXPECT_FALSE(s.create.open) << display.x;
        EXPECT_EQ(s.create.slot, -1);
        release_create_preview(s.create);
        ui_style::forget_fonts();
    }
}

} // namespace
