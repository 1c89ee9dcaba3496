// The rules of the in-game interface without a window: what a chat line does, the stat
// allocation, the location line, history and command suggestions, status-icon timers, the
// skill bar's geometry, drops and cooldowns, the minimap's view and dots, the outside drop
// and the actions an Apply of the settings panel turns into.
#include "app/hud/chat_panel.h"
#include "app/hud/hud_status.h"
#include "app/hud/minimap.h"
#include "app/hud/settings_apply.h"
#include "app/hud/window_hosting.h"
#include "app/play/hotbar.h"
#include "audio/sfx.h"
#include "net/kesh_net_types.h"
#include "resources/map_name_table.h"
#include "ui/windows/inventory_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- chat --------------------------------------------------------------------------------

ChatSend chat(ChatSendKind kind, std::string text = "", std::string target = "", std::string note = "")
{
    // Fields that are not set here, such as emote and plan, keep the defaults of ChatSend. The
    // rows built with this helper therefore describe kind, text, target and note, the four fields
    // the routing loop compares.
    ChatSend s;
    s.kind = kind;
    s.text = std::move(text);
    s.target = std::move(target);
    s.note = std::move(note);
    return s;
}

// The first character decides before the channel does: a line starting with @ goes out as plain
// Chat from the party, guild, whisper and named channels, even when the whisper channel has no
// target. An @ further in ("hi @ann") has no such effect. A slash word that is no command stays
// ordinary text and follows its channel, so "/nosuch thing" in the guild channel becomes
// GuildChat.
TEST(ChatSend, RoutesByCommandAndChannel)
{
    struct Case {
        const char* text;
        int32_t channel;
        const char* whisper_target;
        const char* named;
        bool walking, in_party;
        uint32_t guild;
        // A refusal that the player should hear about is a SystemLine with its words in note and
        // an empty text; a silent one is Nothing.
        ChatSend want;
    };
    // Two rows expect this silent result: /sit while the character is walking, and a named channel
    // whose name is empty. The whisper channel without a target differs, as it answers with a
    // line.
    const ChatSend nothing = chat(ChatSendKind::Nothing);
    // clang-format off
    const Case cases[] = {
        {"hello",            CH_NORMAL,  "",    "",        false, false, 0, chat(ChatSendKind::Chat, "hello")},
        {"/sit",             CH_NORMAL,  "",    "",        false, false, 0, chat(ChatSendKind::SitToggle)},
        {"/stand",           CH_PARTY,   "",    "",        false, false, 0, chat(ChatSendKind::SitToggle)},
        {"/sit",             CH_NORMAL,  "",    "",        true,  false, 0, nothing},
        {"/Sit",             CH_NORMAL,  "",    "",        false, false, 0, chat(ChatSendKind::Chat, "/Sit")},
        {"/nosuch thing",    CH_GUILD,   "",    "",        false, false, 7, chat(ChatSendKind::GuildChat, "/nosuch thing")},
        {"@warp prontera 1", CH_NORMAL,  "",    "",        false, false, 0, chat(ChatSendKind::Chat, "@warp prontera 1")},
        // A command goes to the server's command reader from any channel.
        {"@warp prontera 1", CH_PARTY,   "",    "",        false, true,  0, chat(ChatSendKind::Chat, "@warp prontera 1")},
        {"@heal",            CH_PARTY,   "",    "",        false, false, 0, chat(ChatSendKind::Chat, "@heal")},
        {"@guild",           CH_GUILD,   "",    "",        false, false, 7, chat(ChatSendKind::Chat, "@guild")},
        {"@commands",        CH_WHISPER, "Ann", "",        false, false, 0, chat(ChatSendKind::Chat, "@commands")},
        {"@commands",        CH_WHISPER, "",    "",        false, false, 0, chat(ChatSendKind::Chat, "@commands")},
        {"@who",             CH_NAMED,   "",    "#trade",  false, false, 0, chat(ChatSendKind::Chat, "@who")},
        {"hi @ann",          CH_PARTY,   "",    "",        false, true,  0, chat(ChatSendKind::PartyChat, "hi @ann")},
        {"hi all",           CH_PARTY,   "",    "",        false, true,  0, chat(ChatSendKind::PartyChat, "hi all")},
        {"hi all",           CH_PARTY,   "",    "",        false, false, 0, chat(ChatSendKind::SystemLine, "", "", "You are not in a party.")},
        {"hi guild",         CH_GUILD,   "",    "",        false, false, 0, chat(ChatSendKind::SystemLine, "", "", "You are not in a guild.")},
        {"psst",             CH_WHISPER, "Ann", "",        false, false, 0, chat(ChatSendKind::Whisper, "psst", "Ann")},
        {"psst",             CH_WHISPER, "",    "",        false, false, 0, chat(ChatSendKind::SystemLine, "", "", "No whisper target set.")},
        {"wts",              CH_NAMED,   "",    "#trade",  false, false, 0, chat(ChatSendKind::Whisper, "wts", "#trade")},
        {"wts",              CH_NAMED,   "",    "",        false, false, 0, nothing},
        {"odd channel",      99,         "",    "",        false, false, 0, chat(ChatSendKind::Chat, "odd channel")},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A fresh context for each row keeps one row's party, guild or target from leaking into
        // the next. Stats, position and map stay at their defaults, since no row here uses a
        // command that reads them.
        ChatSendContext ctx;
        ctx.channel = c.channel;
        ctx.whisper_target = c.whisper_target;
        ctx.named_channel = c.named;
        ctx.own_walking = c.walking;
        ctx.in_party = c.in_party;
        ctx.guild_id = c.guild;
        const ChatSend got = chat_send_decision(c.text, ctx);
        EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(c.want.kind)) << c.text << " channel " << c.channel;
        EXPECT_EQ(got.text, c.want.text) << c.text;
        EXPECT_EQ(got.target, c.want.target) << c.text;
        EXPECT_EQ(got.note, c.want.note) << c.text;
    }
}

// Emote commands ignore case, unlike /sit, where "/Sit" is sent as chat. Several words may share
// one id (/lv and /ho are both 2), so an id can't be turned back into one word. The whole word
// must match, slash included. No match is -1, and because "/!" has the valid id 0, a caller has to
// test for a negative value, not for zero.
TEST(ChatSend, EmoteCommandsInAnyCaseAndTheirSharedIds)
{
    const std::pair<const char*, int> cases[] = {
        {"/lv", 2},  {"/ho", 2},        {"/cry", 28}, {"/sob", 28},  {"/LOVE", 64}, {"/!", 0},
        {"/...", 9}, {"/chupchup", 31}, {"/otl", 56}, {"/desp", 56}, {"/lv2", -1},  {"lv", -1},
    };
    for (const auto& [text, id] : cases)
        EXPECT_EQ(emote_command_id(text), id) << text;
    ChatSendContext ctx;
    const ChatSend s = chat_send_decision("/Thx", ctx);
    EXPECT_EQ(static_cast<int>(s.kind), static_cast<int>(ChatSendKind::Emote));
    EXPECT_EQ(s.emote, 15);
    // The suggestion list is the nine commands followed by every emote command in order.
    for (int i = 0; i < EMOTE_COMMAND_COUNT; ++i)
        EXPECT_STREQ(SLASH_CMDS[9 + i], EMOTE_CMDS[i].text);
}

// A request is filled as far as the points reach instead of being refused whole. The prices in
// this test agree with 1 + (value + 9) / 10 in whole numbers: 100 to 101 costs 11, 101 to 102
// costs 12, 40 to 41 costs 5 and 20 to 21 costs 3. The price rises with the stat, so the total has
// to be summed step by step.
TEST(ChatSend, StatAllocationTakesWhatThePointsPayFor)
{
    uint16_t stats[6] = {100, 50, 40, 30, 20, 10};
    // The worked example: 11 + 12 = 23 of 25 points; a third would cost 35 in all.
    StatAllocation a = allocate_stat("/STR+ 5", stats, 25);
    EXPECT_TRUE(a.plan_sent);
    EXPECT_EQ(a.points, 2);
    EXPECT_EQ(a.cost, 23);
    EXPECT_EQ(a.line, "Allocating 2 points to str (100 -> 102, cost 23 SP)");
    // The plan holds the wanted final value of all six stats, not the increase. The five that were
    // not named must carry their present values.
    EXPECT_EQ(a.plan, (std::array<int32_t, 6>{102, 50, 40, 30, 20, 10}));

    // Zero, a word, a negative number and a missing number all give the usage line with the
    // command's own stat in it, and send no plan.
    for (const char* bad : {"/str+ 0", "/str+ abc", "/str+ -3", "/str+ "}) {
        a = allocate_stat(bad, stats, 25);
        EXPECT_FALSE(a.plan_sent) << bad;
        EXPECT_EQ(a.line, "Usage: /str+ 10") << bad;
    }
    // The extra blank before the number is accepted: the answer is about the price, not the usage.
    // With 1 point even the first step, 20 to 21 for 3, is out of reach, so nothing is sent.
    a = allocate_stat("/dex+  3", stats, 1);
    EXPECT_FALSE(a.plan_sent);
    EXPECT_EQ(a.line, "Not enough status points (have 1, need 3 for +1).");
    a = allocate_stat("/dex+ 1000", stats, 100000); // never past 250
    // The points are no limit here: 100000 is far more than the way from 20 to 250 costs. The
    // request for 1000 is cut by the cap alone.
    EXPECT_EQ(a.plan[4], 250);
    // This value stays in the array, so the context filled further down also has 250 in its second
    // stat. The /vit+ check there reads the third one and is not affected.
    stats[1] = 250;
    a = allocate_stat("/agi+ 1", stats, 1000);
    EXPECT_FALSE(a.plan_sent);
    EXPECT_NE(a.line.find("maximum"), std::string::npos);

    // Through the sender: the plan and the line together.
    ChatSendContext ctx;
    std::copy(std::begin(stats), std::end(stats), ctx.stats);
    ctx.status_points = 25;
    const ChatSend s = chat_send_decision("/vit+ 1", ctx);
    EXPECT_EQ(static_cast<int>(s.kind), static_cast<int>(ChatSendKind::StatPlan));
    // The third entry is vit: 40 plus the one point asked for. The sender passes on both the plan
    // and the line of allocate_stat, the line travelling in note.
    EXPECT_EQ(s.plan[2], 41);
    EXPECT_EQ(s.note, "Allocating 1 points to vit (40 -> 41, cost 5 SP)");
    EXPECT_EQ(stat_command_index("/str+5"), -1); // the blank belongs to the prefix
}

// Coordinates are cut, not rounded: 150.7 gives 150 and 3.9 gives 3, so the line names the cell
// the character stands in. The table's keys end in .rsw while the lookup uses the bare map name,
// and a comma inside a display name is kept, as the # marks end the field.
TEST(ChatSend, WhereLineNamesTheMapAndTheDrawnCell)
{
    MapNameTable names;
    const char* table = "town01.rsw#Harbour Town, Old Quarter#\nfield02.rsw#Green Field#\n";
    names.load(reinterpret_cast<const uint8_t*>(table), std::strlen(table));
    EXPECT_EQ(where_line("town01", &names, 150.7f, 99.2f), "Harbour Town, Old Quarter (town01 150, 99)");
    EXPECT_EQ(where_line("field02", &names, 3.9f, 4.0f), "Green Field (field02 3, 4)");
    // A map without an entry and a missing table give the same result: the raw map name takes the
    // place of the title and is not repeated inside the brackets.
    EXPECT_EQ(where_line("unknown", &names, 1, 2), "unknown (1, 2)");
    EXPECT_EQ(where_line("unknown", nullptr, 1, 2), "unknown (1, 2)");
    ChatSendContext ctx;
    ctx.map_name = "field02";
    ctx.map_names = &names;
    ctx.pos_x = 10.5f;
    ctx.pos_y = 11.5f;
    EXPECT_EQ(chat_send_decision("/WHERE", ctx).note, "Green Field (field02 10, 11)");
}

// The newest line is at the front. Sending the same line twice in a row adds it once. With "a"
// stored, 64 further lines make 65, and the one dropped is the oldest at the back.
TEST(ChatInput, HistoryKeepsRepeatsOnceAndTheNewest64)
{
    std::vector<std::string> h;
    push_chat_history(h, "a");
    push_chat_history(h, "a");
    EXPECT_EQ(h, (std::vector<std::string>{"a"}));
    for (int i = 0; i < 64; ++i)
        push_chat_history(h, "line " + std::to_string(i));
    ASSERT_EQ(h.size(), 64u);
    EXPECT_EQ(h.front(), "line 63");
    EXPECT_EQ(h.back(), "line 0"); // "a" was the 65th distinct line back
    // Index -1 means that no history line is chosen. Up from there takes 0, the newest, and stops
    // at the oldest (2 of 3); down from 0 returns to -1 and stays there. The history does not
    // wrap, unlike the suggestion list.
    EXPECT_EQ(chat_history_step(-1, true, 3), 0);
    EXPECT_EQ(chat_history_step(2, true, 3), 2);
    EXPECT_EQ(chat_history_step(0, false, 3), -1);
    EXPECT_EQ(chat_history_step(-1, false, 3), -1);
}

// A candidate matches when it starts with the typed text or when the typed text starts with it, in
// any case. The second direction keeps a command listed while its arguments are being typed.
// Candidates are ordered with the server's commands first, then the slash commands, then the
// emotes, which is why /sound leads the list for "/s".
TEST(ChatInput, SuggestionsMatchEitherWayAndEnterCompletesOnlyAStart)
{
    const std::vector<std::string> server = {"@warp", "/sound"};
    const std::vector<std::string> cands = suggestion_candidates(&server);
    std::vector<std::string> got;
    // The result holds indexes into cands, not strings, so it is valid only for the very list that
    // was passed in.
    for (int i : matching_suggestions(cands, "/s"))
        got.push_back(cands[static_cast<size_t>(i)]);
    EXPECT_EQ(got, (std::vector<std::string>{"/sound", "/sit", "/stand", "/str+", "/swt", "/sry", "/swt2", "/sob",
                                             "/stare", "/slur", "/shy", "/sexy", "/spin"}));
    got.clear();
    for (int i : matching_suggestions(cands, "/SitDown"))
        got.push_back(cands[static_cast<size_t>(i)]);
    EXPECT_EQ(got, (std::vector<std::string>{"/sit"}));

    // Enter completes a proper start of the selection; a whole command or one with
    // arguments is sent.
    struct Case {
        // Completion needs a selection longer than the text, starting with it in any case, and no
        // blank in the text. "/lv" against "/lv" is already whole and gets sent, while against
        // "/lv2" it is completed. "/s t" is a start of "/s tand", yet its blank counts as the
        // beginning of arguments.
        const char* text;
        const char* selected;
        bool completes;
    };
    const Case cases[] = {
        {"/si", "/sit", true},
        {"/SI", "/sit", true},
        {"/lv", "/lv", false},
        {"/lv", "/lv2", true},
        {"@warp prontera 150 150", "@warp", false},
        {"/str+ 5", "/str+", false},
        {"/s t", "/s tand", false},
        {"/sitdown", "/sit", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(enter_completes(c.text, c.selected), c.completes) << c.text << " / " << c.selected;
    // The selection wraps at both ends of the list: with five entries, up from 0 gives 4 and down
    // from 4 gives 0.
    EXPECT_EQ(suggestion_step(0, true, 5), 4); // Up from the first selects the last
    EXPECT_EQ(suggestion_step(4, false, 5), 0);
    EXPECT_EQ(suggestion_step(2, true, 5), 1);
}

// The pointer must be over the panel or over no window at all, and neither a dialog nor a popup
// may be open. Flags a row leaves out are false, so the empty row stands for a pointer over some
// other window, which must keep the keyboard.
TEST(ChatInput, TheLineTakesTheKeyboardBackOnlyOverThePanelOrOverNoWindowWithoutADialog)
{
    struct Case {
        const char* where;
        ChatPointer pointer;
        bool takes;
    };
    const Case cases[] = {
        {"over the world", {.on_no_window = true}, true},
        {"over the chat panel", {.on_panel = true}, true},
        {"over a window drawn over the panel's place (the shop's Purchase)", {}, false},
        {"over the world while a dialog is open (the transfer amount)",
         {.on_no_window = true, .modal_open = true},
         false},
        {"over the dialog", {.modal_open = true}, false},
        {"over the panel with its channel list open", {.on_panel = true, .popup_open = true}, false},
        {"over the world with a tab's filter list open", {.on_no_window = true, .popup_open = true}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chat_takes_keyboard(c.pointer), c.takes) << c.where;
}

TEST(ChatInput, HeightPresetsAndBounds)
{
    // 205 lies midway between the first two presets, so the comparison has to be strict for the
    // smaller one to win; 206 already belongs to the second. Heights beyond the largest preset
    // take the last index.
    EXPECT_EQ(nearest_chat_height_preset(205), 0); // a tie goes to the smaller preset
    EXPECT_EQ(nearest_chat_height_preset(206), 1);
    EXPECT_EQ(nearest_chat_height_preset(1000), 3);
    // The lower bound is 170 and the upper one is the display height less 80: 720 gives 640. At a
    // height of 200 the upper bound is 120, below the lower one, so it must be applied last.
    // std::clamp is undefined for bounds in that order.
    EXPECT_EQ(clamp_chat_height(100, 720), 170);
    EXPECT_EQ(clamp_chat_height(900, 720), 640);
    EXPECT_EQ(clamp_chat_height(300, 200), 120); // the upper bound wins on a small display
}

// ---- status panel and icons ----------------------------------------------------------------

TEST(StatusPanel, BarsAndWeight)
{
    // The fraction is capped at 1 when the value exceeds its maximum. A maximum of 0 gives an
    // empty bar instead of a division by zero, and likewise never counts as heavy in the weight
    // check.
    EXPECT_FLOAT_EQ(hud_bar_fraction(25, 50), 0.5f);
    EXPECT_FLOAT_EQ(hud_bar_fraction(80, 50), 1.0f);
    EXPECT_FLOAT_EQ(hud_bar_fraction(10, 0), 0.0f);
    EXPECT_TRUE(weight_is_heavy(2165, 2400)); // 0.902: 216 / 240 in red
    EXPECT_FALSE(weight_is_heavy(2159, 2400));
    EXPECT_FALSE(weight_is_heavy(5, 0));
}

// The time left is remaining_ms less the time since received_at. At 46000, 45 s have passed and 75
// s remain. The shade is measured against the time left on receipt, not against total_ms: 45000 /
// 120000 is 0.375. Past the end both values stay at their limits; a plain unsigned subtraction
// would wrap to a huge time.
TEST(StatusIcons, TimersShadingAndRows)
{
    StatusIcon s;
    s.status_id = 36;
    s.total_ms = 240000;
    s.remaining_ms = 120000;
    s.received_at = 1000;
    struct Case {
        uint32_t now;
        const char* timer;
        float shaded;
    };
    const Case cases[] = {
        {1000 + 45000, "1:15", 0.375f}, // 75 s left
        {1000 + 60100, "59s", 60100.0f / 120000},
        {1000 + 120000, "0s", 1.0f},
        {1000 + 500000, "0s", 1.0f},
    };
    for (const Case& c : cases) {
        const BuffTiming t = buff_timing(s, c.now);
        EXPECT_TRUE(t.timed);
        EXPECT_EQ(buff_timer_text(t.remaining_ms), c.timer) << c.now;
        EXPECT_NEAR(t.shaded_fraction, c.shaded, 1e-5) << c.now;
    }
    EXPECT_EQ(buff_time_tooltip(75000, 240000), "Time: 1:15 / 4:00");
    // A total of 0 marks a status without a timer, even though remaining_ms still holds 120000
    // here.
    s.total_ms = 0;
    EXPECT_FALSE(buff_timing(s, 2000).timed);
    // ASSERT ends the test on a null result, which the next line would otherwise dereference.
    // Unknown ids do return null, as 9999 shows.
    ASSERT_NE(status_name(36), nullptr);
    EXPECT_STREQ(status_name(36)->name, "Blessing");
    EXPECT_EQ(status_name(9999), nullptr);

    // Nine icons: two rows, the ninth starts the second. Rows are 41 apart, or as far apart as
    // the icon (28), 1 px, the timer line and 1 px need: each timer lies whole between its
    // icon and the next row's, and inside the window.
    struct Rows {
        // The row height is the larger of 41 and 28 + 1 + timer_h + 1. A timer line of 8 needs
        // only 38 and keeps 41, while 13 needs 43 and 16 needs 46.
        float timer_h; // the timer line's height
        float row_h;
    };
    for (const Rows r : {Rows{8, 41}, Rows{13, 43}, Rows{16, 46}}) {
        SCOPED_TRACE(r.timer_h);
        const BuffCell first = buff_cell(0, 9, 1280, r.timer_h), ninth = buff_cell(8, 9, 1280, r.timer_h),
                       eighth = buff_cell(7, 9, 1280, r.timer_h);
        // Icons are 31 apart, eight to a row, which makes the window 255 wide. It sits 8 from the
        // right edge of the display, so on a width of 1280 it begins at 1017.
        EXPECT_FLOAT_EQ(first.window_w, 31 * 8 + 7);
        EXPECT_FLOAT_EQ(first.window_h, r.row_h * 2 + 3);
        EXPECT_FLOAT_EQ(first.window_x, 1280 - 8 - first.window_w);
        EXPECT_FLOAT_EQ(ninth.x, first.x);
        EXPECT_FLOAT_EQ(ninth.y, BUFF_STRIP_TOP + 3 + r.row_h);
        EXPECT_FLOAT_EQ(eighth.x, first.x + 31 * 7);
        EXPECT_FLOAT_EQ(eighth.y, BUFF_STRIP_TOP + 3);
        EXPECT_FLOAT_EQ(first.timer_y, first.y + 28 + 1);
        // With a timer line of 13 the first timer starts 32 below the strip's top and ends at 45,
        // and the second row's icon starts at 46. That one pixel is why the comparison is strict.
        EXPECT_LT(first.timer_y + r.timer_h, ninth.y) << "the first row's timer over the second row's icon";
        EXPECT_LE(ninth.timer_y + r.timer_h, first.window_y + first.window_h) << "the last timer cut by the window";
    }
}

// A timer of any length is at most five characters: seconds, minutes and seconds up to 99:59,
// then the hours begun, then the days begun (never less than the time left, and never a step up
// as it counts down); a text wider than an icon is drawn smaller, as wide as the icon.
TEST(StatusIcons, TimerTextsOfAnyLengthStayShort)
{
    struct Case {
        // The full unsigned range must work. Rounding up to days by first adding a day less one
        // millisecond would wrap in 32 bits for UINT32_MAX, which has to come out as 50 days (49.7
        // begun).
        uint32_t remaining_ms;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {0, "0s"},
        {59999, "59s"},
        {60000, "1:00"},
        {707000, "11:47"},
        {5999999, "99:59"},   // the longest in minutes and seconds
        {6000000, "2h"},      // 100 minutes: the second hour begun
        {7200000, "2h"},
        {7200001, "3h"},
        {356400000, "99h"},
        {356400001, "5d"},    // 99 hours and a millisecond
        {2147483647, "25d"},  // 596 hours, all the status packet holds
        {UINT32_MAX, "50d"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(buff_timer_text(c.remaining_ms), c.text) << c.remaining_ms;
    EXPECT_FLOAT_EQ(buff_timer_font_size(20, 16), 16);
    EXPECT_FLOAT_EQ(buff_timer_font_size(BUFF_ICON, 16), 16);
    // The size shrinks in proportion to the overflow: a text 35 wide on an icon 28 wide goes from
    // 16 to 12.8. Text that fits, even exactly, is never enlarged or reduced.
    EXPECT_FLOAT_EQ(buff_timer_font_size(35, 16), 16 * BUFF_ICON / 35);
}

// ---- skill bar -----------------------------------------------------------------------------

TEST(SkillBar, GeometryByVisibleBars)
{
    // The window is 20 higher than its inner area when five bars show (249 over 229), and the rows
    // are then 47 apart, 188 over four steps. Bars count from the bottom, so the offset of a bar
    // depends on how many are visible. A single bar sits at 6, not at 0.
    EXPECT_FLOAT_EQ(skill_bar_geometry(1).window_h, 67);
    EXPECT_FLOAT_EQ(skill_bar_row_offset(1, 0), 6);
    EXPECT_FLOAT_EQ(skill_bar_geometry(5).inner_h, 229);
    EXPECT_FLOAT_EQ(skill_bar_geometry(5).window_h, 249);
    EXPECT_FLOAT_EQ(skill_bar_row_offset(5, 4), 0);   // the highest bar is the top row
    EXPECT_FLOAT_EQ(skill_bar_row_offset(5, 0), 188); // bar 0 is the bottom row
    EXPECT_FLOAT_EQ(skill_bar_slot_offset(8), 248);
    // The buffer holds 15 characters and the closing null, so a long name is cut, not written past
    // the end. Key 0 shows "-" and a key with an empty name shows "?".
    char label[16];
    hotbar_key_label(0, nullptr, label);
    EXPECT_STREQ(label, "-");
    hotbar_key_label(49, "", label);
    EXPECT_STREQ(label, "?");
    hotbar_key_label(49, "A very long key name indeed", label);
    EXPECT_STREQ(label, "A very long key");
}

TEST(SkillBar, DropsItAccepts)
{
    // Builds the bytes of a dragged inventory item, varying the two fields these rows depend on,
    // type and location. The index, id and amount are the same in each row, so accepted items all
    // yield entry {2, 501}.
    const auto inv = [](uint8_t type, uint32_t location) {
        item_rules::InvPayload p;
        p.index = 4;
        p.item_id = 501;
        p.type = type;
        p.location = location;
        p.amount = 5;
        return item_rules::encode_payload(p);
    };
    // The skill id is in the last two bytes, low byte first: 0x1C and 0x00 make 28. The drop must
    // have all four bytes; the row with three is refused.
    const uint8_t skill[4] = {1, 0, 0x1C, 0x00}; // skill 28
    struct Case {
        const char* type;
        std::vector<uint8_t> bytes;
        bool accepted;
        HotbarEntry want;
    };
    const auto bytes = [](const auto& a) { return std::vector<uint8_t>(a.begin(), a.end()); };
    const Case cases[] = {
        {"HOTBAR_SLOT", std::vector<uint8_t>(skill, skill + 4), true, {1, 28}},
        {"HOTBAR_SLOT", std::vector<uint8_t>(skill, skill + 3), false, {}},
        {"INV_ITEM", bytes(inv(0, 0)), true, {2, 501}}, // a potion
        {"INV_ITEM", bytes(inv(2, 0)), true, {2, 501}},
        {"INV_ITEM", bytes(inv(11, 0)), true, {2, 501}},
        {"INV_ITEM", bytes(inv(18, 0)), true, {2, 501}},
        {"INV_ITEM", bytes(inv(4, 0x0100)), true, {2, 501}}, // equipment
        {"INV_ITEM", bytes(inv(3, 0)), false, {}},           // an etc. item
        {"INV_ITEM", std::vector<uint8_t>(15, 0), false, {}},
        {"OTHER", std::vector<uint8_t>(skill, skill + 4), false, {}},
    };
    for (const Case& c : cases) {
        HotbarEntry e;
        EXPECT_EQ(hotbar_accept_drop(c.type, c.bytes.data(), c.bytes.size(), &e), c.accepted) << c.type;
        // The entry is compared only after an accepted drop. What it holds after a refusal is not
        // part of the rule, so callers must look at the return value first.
        if (c.accepted) {
            EXPECT_EQ(e, c.want) << c.type;
        }
    }
}

// Skill 28 runs from 10000 for 5000 ms, so at 12500 it has 2500 left and beats a cast with 1000
// left. The total comes from the same source as the remaining time, because mixing the two would
// give a wrong proportion. A cast end of 0 or one already past counts as nothing left and must not
// wrap to a large unsigned value.
TEST(SkillBar, CooldownTakesWhatHasMoreLeft)
{
    const std::vector<SkillCooldown> cds = {{28, 10000, 5000}, {29, 10000, 1000}};
    struct Case {
        uint16_t skill;
        uint32_t now, cast_end, cast_len;
        uint32_t remaining, total;
    };
    const Case cases[] = {
        {28, 12500, 13500, 2000, 2500, 5000}, // the skill's 2.5 s over the cast's 1 s (shows 3)
        {28, 12500, 0, 0, 2500, 5000},        {29, 12500, 13500, 2000, 1000, 2000}, // its entry ran out: the own cast
        {30, 12500, 12000, 2000, 0, 0},                                             // nothing left
        {28, 14000, 15000, 3000, 1000, 5000},                                       // a tie keeps the skill's entry
    };
    for (const Case& c : cases) {
        const SlotCooldown got = slot_cooldown(c.skill, cds, c.now, c.cast_end, c.cast_len);
        EXPECT_EQ(got.remaining_ms, c.remaining) << c.skill << " at " << c.now;
        EXPECT_EQ(got.total_ms, c.total) << c.skill << " at " << c.now;
    }
    // Whole-number division cuts, so adding 999 first rounds up: 3499 / 1000 is 3. A started
    // second counts as a full one, and 0 appears only when no time is left.
    EXPECT_EQ((2500u + 999) / 1000, 3u);
}

// ---- minimap -------------------------------------------------------------------------------

TEST(Minimap, ViewStaysInsideTheMap)
{
    EXPECT_EQ(minimap_view(50, 50, 100, 100, 1), (MinimapView{0, 1, 0, 1}));
    // Zoom 2 in the bottom-left corner (cell 0, 0): the quarter touching that corner.
    const MinimapView corner = minimap_view(0, 0, 100, 100, 2);
    EXPECT_NEAR(corner.umin, 0, 1e-6);
    EXPECT_NEAR(corner.umax, 0.5, 1e-6);
    EXPECT_NEAR(corner.vmin, 0.5, 1e-6);
    EXPECT_NEAR(corner.vmax, 1.0, 1e-6);
    // The view centres on the middle of the cell: 49.5 plus half a cell is 50 of 100, so zoom 4
    // shows an eighth of the map on either side of 0.5.
    const MinimapView mid = minimap_view(49.5f, 49.5f, 100, 100, 4);
    EXPECT_NEAR(mid.umin, 0.375, 1e-6);
    EXPECT_NEAR(mid.umax, 0.625, 1e-6);

    // The shape of the map is kept and the shorter side shrinks: 400 by 200 gives a height of 100,
    // and 100 by 200 a width of 100.
    const MinimapImageSize wide = minimap_image_size(400, 200), tall = minimap_image_size(100, 200);
    EXPECT_FLOAT_EQ(wide.h, 100);
    EXPECT_FLOAT_EQ(tall.w, 100);
    float x = 0, y = 0;
    EXPECT_TRUE(minimap_point(corner, {}, 10, 20, 0, 0, 100, 100, &x, &y)); // the corner itself
    EXPECT_FLOAT_EQ(x, 10);
    // The default image is 200 high and starts at 20. Map y 0 is the bottom edge of this view,
    // hence 220.
    EXPECT_FLOAT_EQ(y, 220);
    // Cell 80 of 100 is at u 0.8, beyond the view's 0.5. The false result tells the caller not to
    // draw a dot.
    EXPECT_FALSE(minimap_point(corner, {}, 10, 20, 80, 10, 100, 100, &x, &y)); // outside the quarter
}

TEST(Minimap, DotKinds)
{
    // The checks run in a fixed order, so the first that fits wins: a warp before party
    // membership, and party before guild. Equal guild ids count only when they are not 0;
    // otherwise two players without a guild would appear as guild members.
    struct Case {
        MinimapDotInput in;
        MinimapDot want;
    };
    const Case cases[] = {
        {{2, 0, true, 5, 5}, MinimapDot::Warp},        // a warp whatever its type
        {{0, 0, true, 5, 5}, MinimapDot::PartyMember}, // party wins over the guild
        {{0, 0, false, 5, 5}, MinimapDot::GuildMember},
        {{0, 0, false, 0, 0}, MinimapDot::Player}, // no guild on either side
        {{0, 5, false, 0, 0}, MinimapDot::Monster},
        {{1, 6, false, 0, 0}, MinimapDot::EventNpc},
        {{1, 1, false, 0, 0}, MinimapDot::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(minimap_dot(c.in)), static_cast<int>(c.want));
    EXPECT_EQ(minimap_dot_colour(MinimapDot::Warp), IM_COL32(200, 120, 255, 230));
    EXPECT_EQ(minimap_dot_colour(MinimapDot::Other), IM_COL32(220, 220, 220, 200));
}

// ---- outside drop --------------------------------------------------------------------------

TEST(OutsideDrop, UnequipOrTheDropDialog)
{
    item_rules::InvPayload p;
    p.index = 7;
    p.item_id = 501;
    p.amount = 5;
    auto bytes = item_rules::encode_payload(p);
    item_rules::InvPayload out;
    EXPECT_EQ(outside_drop_action(true, "INV_ITEM", bytes.data(), bytes.size(), false, &out), OutsideDrop::DropDialog);
    EXPECT_EQ(out.amount, 5);
    EXPECT_EQ(outside_drop_action(false, "INV_ITEM", bytes.data(), bytes.size(), false, &out), OutsideDrop::None);
    EXPECT_EQ(outside_drop_action(true, "INV_ITEM", bytes.data(), bytes.size(), true, &out), OutsideDrop::None);
    EXPECT_EQ(outside_drop_action(true, "HOTBAR_SLOT", bytes.data(), 4, false, &out), OutsideDrop::None);
    EXPECT_EQ(outside_drop_action(true, "INV_ITEM", bytes.data(), 12, false, &out), OutsideDrop::None);
    p.worn = 1;
    // The bytes are a copy made when encoding, so the changed worn field reaches the check only
    // after encoding again. A worn item is taken off instead of opening the drop dialog.
    bytes = item_rules::encode_payload(p);
    EXPECT_EQ(outside_drop_action(true, "INV_ITEM", bytes.data(), bytes.size(), false, &out), OutsideDrop::Unequip);
    EXPECT_EQ(out.index, 7);
}

// ---- settings apply ------------------------------------------------------------------------

std::vector<ApplyStep> steps(const std::vector<ApplyAction>& actions)
{
    // Keeps the order of the steps and leaves out their values, for checks where only the sequence
    // matters.
    std::vector<ApplyStep> out;
    for (const ApplyAction& a : actions)
        out.push_back(a.step);
    return out;
}

// AudioOptions, ClampWindows and CopyAndSave appear even when nothing changed; the other steps
// need a difference. ClampWindows carries 1 when the window was changed and 0 otherwise. The copy
// comes last, after the steps that apply the differences.
TEST(SettingsApply, DifferenceBecomesActionsInOrder)
{
    const AppSettings live;
    using S = ApplyStep;
    // Nothing changed: the audio options, no clamp, the copy and save.
    EXPECT_EQ(settings_apply_actions(live, live),
              (std::vector<ApplyAction>{
                  {S::AudioOptions, 0, 0, 0, 1.0f}, {S::ClampWindows, 0, 0, 0, 0}, {S::CopyAndSave, 0, 0, 0, 0}}));

    // Only the resolution, windowed: window and buffers resized, the windows clamped.
    AppSettings out = live;
    out.res_index = 0;
    EXPECT_EQ(settings_apply_actions(live, out), (std::vector<ApplyAction>{{S::AudioOptions, 0, 0, 0, 1.0f},
                                                                           {S::WindowSize, 0, 800, 600, 0},
                                                                           {S::ClampWindows, 1, 0, 0, 0},
                                                                           {S::CopyAndSave, 0, 0, 0, 0}}));
    // The same change in full screen only stores the index.
    AppSettings full = live;
    // Both sides are in mode 2, so the mode itself is no difference. The new resolution then
    // produces no WindowSize step.
    full.window_mode = 2;
    out = full;
    out.res_index = 0;
    EXPECT_EQ(steps(settings_apply_actions(full, out)),
              (std::vector<S>{S::AudioOptions, S::ClampWindows, S::CopyAndSave}));

    // Everything at once, in order.
    out = live;
    // Each setting changed here differs from the default, and that fixes the positions used below.
    // A default equal to one of these values would remove its step and shift the indexes of those
    // after it.
    out.reverb_enabled = 0;
    out.reverb_strength = 9.0f;
    out.window_mode = 7; // unknown: windowed
    out.vsync = 0;
    out.shadow_quality = 2;
    out.aniso_filtering = 0;
    out.ui_theme = 1;
    const std::vector<ApplyAction> all = settings_apply_actions(live, out);
    EXPECT_EQ(steps(all), (std::vector<S>{S::Echo, S::AudioOptions, S::WindowMode, S::SwapInterval, S::ClampWindows,
                                          S::Shadows, S::Anisotropy, S::Theme, S::CopyAndSave}));
    EXPECT_EQ(all[0].value, 0);
    EXPECT_FLOAT_EQ(all[1].fvalue, 2.0f); // echo strength limited to 0.1..2.0
    // A mode change carries the size with it, 1280 by 720, so no separate WindowSize step follows.
    EXPECT_EQ(all[2], (ApplyAction{S::WindowMode, 0, 1280, 720, 0}));
    EXPECT_EQ(all[4].value, 1);
    EXPECT_EQ(all[5].value, 1024);
    EXPECT_FLOAT_EQ(all[6].fvalue, 1.0f); // anisotropy off is level 1
    out.shadow_quality = 0;
    out.aniso_filtering = 3;
    const std::vector<ApplyAction> off = settings_apply_actions(live, out);
    EXPECT_EQ(off[5].value, 0); // shadows off: released, none made
    // The setting is an exponent in the values checked here: 0 gives level 1 and 3 gives level 8.
    EXPECT_FLOAT_EQ(off[6].fvalue, 8.0f);
}

TEST(SettingsApply, ActionsReachTheEffectPlayerAndTheFile)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "hud_apply_settings.ini";
    AppSettings live;
    AppSettings out = live;
    out.reverb_enabled = 0;
    out.reverb_strength = 0.01f;
    out.sfx_pitch_rand = 0;
    out.res_index = 5;
    SfxPlayer sfx; // never started: the flags are still kept
    uint8_t clamp = 0;
    // Only the effect player, the clamp request and the path are set. The other targets keep their
    // defaults, which lets the actions run without a window.
    SettingsTargets t;
    t.sfx = &sfx;
    t.window_clamp_request = &clamp;
    // The string must outlive the run, since settings_path is a bare pointer into it. Taking
    // c_str() of the temporary from file.string() would leave it dangling.
    const std::string path = file.string();
    t.settings_path = path.c_str();
    run_apply_actions(settings_apply_actions(live, out), out, live, t);
    EXPECT_FALSE(sfx.echo_enabled);
    // The requested 0.01 is raised to the lower limit of 0.1 before it reaches the player.
    EXPECT_FLOAT_EQ(sfx.echo_gain, 0.1f);
    EXPECT_FALSE(sfx.pitch_variation);
    EXPECT_EQ(clamp, 1);
    EXPECT_TRUE(live == out);
    // Reading the file back shows that the save took place, so it may be removed only after this.
    EXPECT_EQ(settings_load(file).res_index, 5);
    std::filesystem::remove(file);
    EXPECT_FLOAT_EQ(preview_bgm_volume(out), out.bgm_volume);
    // Muting leaves bgm_volume as it is and only makes the previewed volume 0, so unmuting can
    // bring back the old level.
    out.bgm_muted = 1;
    EXPECT_FLOAT_EQ(preview_bgm_volume(out), 0.0f);
}

} // namespace

namespace {

// The bubble goes 2 above the top of a box it overlaps in height; the horizontal position plays no
// part. In the chain, the span 100 to 120 first misses the box at 70 to 90, then hits 105 to 125
// and moves to 83. There it overlaps the earlier box and must move again, to 48. One pass in list
// order would stop too soon.
TEST(OwnBubble, MovesAboveEveryBoxItOverlapsVertically)
{
    // A name plate at the same height far to the side still moves the bubble up.
    EXPECT_FLOAT_EQ(place_own_bubble(100, 20, {{900, 110, 1000, 130}}), 110 - 20 - 2);
    // A chain: the first move lands on a second box, the next pass clears it.
    EXPECT_FLOAT_EQ(place_own_bubble(100, 20, {{0, 70, 10, 90}, {0, 105, 10, 125}}), 70 - 20 - 2);
    EXPECT_FLOAT_EQ(place_own_bubble(100, 20, {{0, 130, 10, 150}}), 100); // below: stays
    EXPECT_FLOAT_EQ(place_own_bubble(100, 20, {}), 100);
}

} // namespace
