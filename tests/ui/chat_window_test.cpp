#include "ui/chat_window.h"

#include "net/kesh_net.h"
#include "support/gui_harness.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using test_support::GuiHarness;
using test_support::TempDir;

namespace {

ChatEntry entry(ChatEntry::Type type, const std::string& text, const std::string& channel = "",
                const std::string& partner = "")
{
    ChatEntry e;
    e.type = type;
    e.text = text;
    e.channel = channel;
    e.whisper_name = partner;
    return e;
}

std::vector<std::string> names(const ChatWindow& w)
{
    std::vector<std::string> out;
    for (const ChatTab& t : w.tabs)
        out.push_back(t.name);
    return out;
}

} // namespace

// ---- filters -------------------------------------------------------------------------------

TEST(ChatTabs, DefaultTabsFilterByTypeAndChannel)
{
    const ChatWindow w;
    ASSERT_EQ(w.tabs.size(), 5u);
    struct Case {
        ChatEntry e;
        bool general, battle, whisper, party, guild;
    };
    const Case cases[] = {
        {entry(ChatEntry::PUBLIC, "hi"), true, false, false, false, false},
        {entry(ChatEntry::DAMAGE, "hit"), false, true, false, false, false},
        {entry(ChatEntry::EXP, "xp"), false, true, false, false, false},
        {entry(ChatEntry::WHISPER_FROM, "psst"), true, false, true, false, false},
        {entry(ChatEntry::WHISPER_TO, "psst"), true, false, true, false, false},
        {entry(ChatEntry::PARTY, "p"), true, false, false, true, false},
        {entry(ChatEntry::GUILD, "g"), true, false, false, false, true},
        // a channel line is shown by its channel alone
        {entry(ChatEntry::CHANNEL, "wts", "#trade"), true, false, false, false, false},
        {entry(ChatEntry::DAMAGE, "odd", "#new"), true, true, true, true, true},
    };
    for (const Case& c : cases) {
        const bool expected[] = {c.general, c.battle, c.whisper, c.party, c.guild};
        for (int t = 0; t < 5; ++t)
            EXPECT_EQ(chat_entry_visible(w.tabs[static_cast<size_t>(t)], c.e), expected[t])
                << c.e.text << " in tab " << t;
    }

    ChatWindow general_without_public;
    general_without_public.set_filter(0, 0, false);
    EXPECT_TRUE(chat_entry_visible(general_without_public.tabs[0], entry(ChatEntry::PUBLIC, "x", "#trade")));
    EXPECT_FALSE(chat_entry_visible(general_without_public.tabs[0], entry(ChatEntry::PUBLIC, "x")));
    general_without_public.set_channel_shown(0, "#trade", false);
    EXPECT_FALSE(chat_entry_visible(general_without_public.tabs[0], entry(ChatEntry::PUBLIC, "x", "#trade")));
}

TEST(ChatTabs, FilterCheckboxBits)
{
    ChatWindow w;
    w.show_all(0);
    w.set_filter(0, 3, false); // "Whisper"
    EXPECT_EQ(w.tabs[0].channel_mask, 0xFFCF);
    w.set_filter(0, 3, true);
    EXPECT_EQ(w.tabs[0].channel_mask, 0xFFFF);
    w.show_none(0);
    EXPECT_EQ(w.tabs[0].channel_mask, 0);
    EXPECT_EQ(w.tabs[0].hidden_channels, w.known_channels);
    w.show_all(0);
    EXPECT_TRUE(w.tabs[0].hidden_channels.empty());
    EXPECT_EQ(chat_filter_bits(8), 0x0800); // "Exp"
    EXPECT_EQ(chat_filter_bits(9), 0);
}

TEST(ChatTabs, ChannelDiscoveryFromSystemLines)
{
    struct Case {
        const char* text;
        std::vector<std::string> added;
    };
    const Case cases[] = {
        {"join #trade_2 now", {"#trade_2"}},
        {"a lone # adds nothing", {}},
        {"#a,#b and ##c# end", {"#a", "#b", "#c"}},
        {"#", {}},
        {"mail@#x-y", {"#x"}},
        // A colour is no channel: a code, or the notation of a command's usage line.
        {"@broadcast [#RRGGBB] <text>: announces the text", {}},
        {"in #ff8800 and #00AAff, on #trade", {"#trade"}},
        {"#rrggbb", {}},
        {"#ff88001 #ff88 #fg8800", {"#ff88001", "#ff88", "#fg8800"}}, // not six hexadecimal digits
    };
    for (const Case& c : cases) {
        std::set<std::string> known;
        collect_channels(c.text, known);
        EXPECT_EQ(known, std::set<std::string>(c.added.begin(), c.added.end())) << c.text;
    }
    ChatWindow w;
    w.note_entry(entry(ChatEntry::SYSTEM, "channel #lfg opened"));
    w.note_entry(entry(ChatEntry::PUBLIC, "not a system line #nope"));
    w.note_entry(entry(ChatEntry::CHANNEL, "x", "#custom"));
    EXPECT_TRUE(w.known_channels.count("#lfg"));
    EXPECT_FALSE(w.known_channels.count("#nope"));
    EXPECT_TRUE(w.known_channels.count("#custom"));
}

TEST(ChatTabs, LineStyles)
{
    EXPECT_EQ(chat_line_style(entry(ChatEntry::WHISPER_FROM, "hey")).text, "[From] hey");
    EXPECT_EQ(chat_line_style(entry(ChatEntry::WHISPER_TO, "yo", "", "Ann")).text, "[To Ann] yo");
    EXPECT_EQ(chat_line_style(entry(ChatEntry::PARTY, "p")).text, "[Party] p");
    EXPECT_EQ(chat_line_style(entry(ChatEntry::GUILD, "g")).text, "[Guild] g");
    ChatEntry coloured = entry(ChatEntry::CHANNEL, "ann");
    coloured.color = 0xFF8000;
    const ImVec4 c = chat_line_style(coloured).colour;
    EXPECT_FLOAT_EQ(c.x, 1.0f);
    EXPECT_NEAR(c.y, 128 / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(c.z, 0.0f);
    ChatEntry odd = entry(static_cast<ChatEntry::Type>(40), "x");
    EXPECT_NEAR(chat_line_style(odd).colour.x, 224 / 255.0f, 1e-6);
}

// ---- edits -------------------------------------------------------------------------------

TEST(ChatTabs, AddDeleteResetRename)
{
    ChatWindow w;
    w.tabs.resize(3);
    w.add_tab();
    EXPECT_EQ(w.tabs.back().name, "Tab 4");
    EXPECT_EQ(w.active_tab, 3);
    EXPECT_EQ(w.tabs.back().channel_mask, 0xFFFF);
    EXPECT_EQ(w.tabs.back().scroll_frames, 1);

    ChatWindow d;
    d.add_tab(); // index 5
    d.add_tab(); // index 6, active
    d.rename_tab(1, "Fights");
    EXPECT_EQ(d.tabs[1].name, "Battle"); // defaults keep their names
    d.rename_tab(5, "Loot");
    d.rename_tab(5, "");
    EXPECT_EQ(d.tabs[5].name, "Loot");
    d.delete_tab(2);
    EXPECT_EQ(d.tabs.size(), 7u); // defaults cannot be deleted
    d.delete_tab(6);
    EXPECT_EQ(d.tabs.size(), 6u);
    EXPECT_EQ(d.active_tab, 5); // the active index moved to the last tab

    d.known_channels.insert("#lfg");
    d.show_all(1);
    d.reset_tab(1);
    EXPECT_EQ(d.tabs[1].channel_mask, 0x0A00);
    EXPECT_EQ(d.tabs[1].hidden_channels, d.known_channels);
    d.show_none(0);
    d.reset_tab(0);
    EXPECT_EQ(d.tabs[0].channel_mask, 0xF5FF);
    EXPECT_TRUE(d.tabs[0].hidden_channels.empty());
    d.show_none(5);
    d.reset_tab(5); // tabs of the player's cannot be reset
    EXPECT_EQ(d.tabs[5].channel_mask, 0);
}

TEST(ChatTabs, DropDetachesOrSwaps)
{
    struct Case {
        float dy; // pointer distance from the strip
        float x;  // pointer x
        bool detached;
        int swapped_with; // -1 none
    };
    const std::vector<ChatTabSpan> spans = {{0, 0, 60}, {1, 62, 120}, {2, 122, 200}};
    const Case cases[] = {
        {41, 10, true, -1}, {-41, 10, true, -1}, {40, 10, false, -1}, {-40, 90, false, 1},
        {0, 150, false, 2}, {0, 30, false, -1},  {0, 500, false, -1},
    };
    for (const Case& c : cases) {
        ChatWindow w;
        w.tab_strip_y = 100.0f;
        w.active_tab = 0;
        w.drag_tab = 0;
        w.drop_dragged_tab(c.x, 100.0f + c.dy, spans);
        EXPECT_EQ(w.drag_tab, -1);
        EXPECT_EQ(w.tabs[0].detached || w.tabs[static_cast<size_t>(c.swapped_with < 0 ? 0 : c.swapped_with)].detached,
                  c.detached)
            << c.dy;
        if (c.detached) {
            EXPECT_EQ(w.tabs[0].dx, c.x - 200.0f);
            EXPECT_EQ(w.tabs[0].dy, 100.0f + c.dy - 15.0f);
            EXPECT_EQ(w.active_tab, 1); // the first docked tab
        } else if (c.swapped_with >= 0) {
            EXPECT_EQ(w.tabs[0].name, ChatWindow().tabs[static_cast<size_t>(c.swapped_with)].name);
            EXPECT_EQ(w.tabs[static_cast<size_t>(c.swapped_with)].name, "General");
            EXPECT_EQ(w.active_tab, c.swapped_with); // follows the dragged tab
        } else {
            EXPECT_EQ(names(w), names(ChatWindow()));
        }
    }
}

TEST(ChatTabs, ActiveTabRule)
{
    ChatWindow w;
    w.active_tab = 4;
    w.detach_tab(4, 300, 300);
    EXPECT_EQ(w.active_tab, 0);
    for (int i = 0; i < 5; ++i)
        w.detach_tab(i, 300, 300);
    EXPECT_EQ(w.active_tab, -1);
    w.redock_tab(3);
    EXPECT_EQ(w.active_tab, 3);
    w.redock_tab(1);
    EXPECT_EQ(w.active_tab, 3); // a re-docked tab does not become active
    EXPECT_EQ(w.tabs[1].scroll_frames, 2);
}

// ---- tab file ----------------------------------------------------------------------------

TEST(ChatTabFile, Reading)
{
    struct Case {
        const char* text;
        std::vector<std::string> names; // empty: the defaults stay
        int active;
    };
    const Case cases[] = {
        {"tab_count=2\ntab_0_name=All\ntab_1_name=Loot\n", {"General", "Loot"}, 0},
        {"tab_3_name=Early\ntab_count=2\ntab_3_name=Late\ntab_1_name=B\n", {"", "B"}, 0},
        {"tab_count=2\nactive=7\n", {"", ""}, 0},
        {"tab_count=3\nactive=2\ntab_2_detached=1\n", {"", "", ""}, 0},
        {"tab_count=1\ntab_0_detached=1\n", {""}, -1},
        // counts outside 1..64 are ignored: the defaults stay
        {"tab_count=-1\ntab_0_name=X\n", {}, 0},
        {"tab_count=999999999\n", {}, 0},
        {"tab_count=65\n", {}, 0},
        {"tab_count=0\n", {}, 0},
        {"tab_count=abc\n", {}, 0},
        {"tab_count=99999999999999999999\n", {}, 0},
        {"tab_count=64\ntab_63_name=Last\n", std::vector<std::string>(63, ""), 0},
        {"", {}, 0},
        {"garbage\n=\ntab_x_name=Q\n", {}, 0},
        {"tab_count=2\ntab_count=1\ntab_-1_name=N\ntab_0_name=One\n", {"One"}, 0},
    };
    for (const Case& c : cases) {
        ChatWindow w;
        w.parse_tabs(c.text);
        std::vector<std::string> expected = c.names.empty() ? names(ChatWindow()) : c.names;
        if (std::string(c.text).find("tab_63_name=Last") != std::string::npos)
            expected.push_back("Last");
        EXPECT_EQ(names(w), expected) << c.text;
        EXPECT_EQ(w.active_tab, c.active) << c.text;
    }
}

TEST(ChatTabFile, FieldsAndRoundTrip)
{
    ChatWindow w;
    ASSERT_TRUE(w.parse_tabs("tab_count=2\nactive=1\ntab_0_name=Main\ntab_0_mask=131071\n"
                             "tab_1_name=Trade\ntab_1_detached=1\ntab_1_dx=10.5\ntab_1_dy=nan\ntab_1_dw=500\n"
                             "tab_1_hidden=#a,,#b\ntab_1_hidden=#c\n"));
    EXPECT_EQ(w.tabs[0].channel_mask, 0xFFFF); // low 16 bits
    EXPECT_TRUE(w.tabs[1].detached);
    EXPECT_EQ(w.tabs[1].dx, 10.5f);
    EXPECT_EQ(w.tabs[1].dy, 200.0f); // a number that is no number is not taken
    EXPECT_EQ(w.tabs[1].dw, 500.0f);
    EXPECT_EQ(w.tabs[1].hidden_channels, (std::set<std::string>{"#a", "#b", "#c"}));
    EXPECT_EQ(w.active_tab, 0); // tab 1 is detached

    TempDir dir;
    const std::string path = (dir / "chat_tabs.ini").string();
    w.save_tabs(path.c_str());
    ChatWindow back;
    back.load_tabs(path.c_str());
    EXPECT_EQ(back.tabs, w.tabs);
    EXPECT_EQ(back.active_tab, w.active_tab);
    EXPECT_EQ(back.format_tabs(), w.format_tabs());

    ChatWindow defaults;
    defaults.load_tabs((dir / "missing.ini").string().c_str());
    EXPECT_EQ(names(defaults), names(ChatWindow()));
    // Saving is what the window does itself once it has its path.
    defaults.tab_file_path = (dir / "own.ini").string();
    defaults.add_tab();
    ChatWindow saved;
    saved.load_tabs(defaults.tab_file_path.c_str());
    EXPECT_EQ(saved.tabs.size(), 6u);
    EXPECT_EQ(saved.active_tab, 5);
}

// A tab that hides many channels saves them on lines a reader taking 255 characters of a
// value reads whole, and loads them back; a name no line can hold as itself (too long, a
// comma, a line break) is left out and never comes back as another name.
TEST(ChatTabFile, HiddenChannelsComeBackAsTheyWere)
{
    ChatWindow w;
    std::set<std::string> many;
    for (int i = 0; i < 25; ++i)
        many.insert("#channel_" + std::to_string(100 + i) + "x"); // 25 names: a 350-character list
    w.tabs[1].hidden_channels = many;
    w.tabs[2].hidden_channels = {"#ok", "#" + std::string(300, 'n'), "#" + std::string(254, 'm'), "#a,#b", "#c\n#d"};

    const std::string text = w.format_tabs();
    for (size_t at = 0; (at = text.find("_hidden=", at)) != std::string::npos;) {
        const size_t end = text.find('\n', at);
        EXPECT_LE(end - at - 8, CHAT_HIDDEN_LINE) << text;
        at = end;
    }
    TempDir dir;
    const std::string path = (dir / "chat_tabs.ini").string();
    w.save_tabs(path.c_str());
    ChatWindow back;
    back.load_tabs(path.c_str());
    EXPECT_EQ(back.tabs[1].hidden_channels, many);
    EXPECT_EQ(back.tabs[2].hidden_channels, (std::set<std::string>{"#ok", "#" + std::string(254, 'm')}));
    EXPECT_EQ(back.format_tabs(), text);
}

// "+" adds tabs up to what the tab file takes, so every tab added comes back.
TEST(ChatTabFile, PlusStopsAtTheLimitTheFileTakes)
{
    TempDir dir;
    ChatWindow w;
    w.tab_file_path = (dir / "chat_tabs.ini").string();
    for (int i = 0; i < 70; ++i)
        w.add_tab();
    EXPECT_EQ(w.tabs.size(), CHAT_MAX_TABS);
    EXPECT_EQ(w.tabs.back().name, "Tab 64");
    ChatWindow back;
    back.load_tabs(w.tab_file_path.c_str());
    EXPECT_EQ(names(back), names(w));
    EXPECT_EQ(back.format_tabs(), w.format_tabs());
    EXPECT_EQ(back.active_tab, static_cast<int>(CHAT_MAX_TABS) - 1);
}

// ---- through the GUI ---------------------------------------------------------------------

namespace {

// The chat panel as the game loop hosts it: the strip and the log in one window.
void panel(ChatWindow& w, const std::vector<ChatEntry>& log)
{
    ImGui::SetNextWindowPos(ImVec2(0, 400));
    ImGui::SetNextWindowSize(ImVec2(600, 300));
    ImGui::Begin("chat", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
    w.draw_tab_bar(log);
    ImGui::BeginChild("log");
    w.draw_chat_log(log);
    ImGui::EndChild();
    ImGui::End();
    w.draw_detached_windows(log);
}

} // namespace

TEST(ChatWindowGui, ClickDragDetachAndRedock)
{
    GuiHarness gui;
    ChatWindow w;
    std::vector<ChatEntry> log = {entry(ChatEntry::SYSTEM, "welcome to #lfg"),
                                  entry(ChatEntry::WHISPER_FROM, "hi", "", "Ann")};
    gui.frame([&] { panel(w, log); });
    EXPECT_TRUE(w.known_channels.count("#lfg"));
    // The strip starts at the window padding; tab buttons are about 20 px high.
    const float strip_y = w.tab_strip_y + 8.0f;

    // Find each tab's x by clicking along the strip until the active tab changes.
    float battle_x = -1.0f;
    for (float x = 20.0f; x < 400.0f && battle_x < 0.0f; x += 4.0f) {
        gui.mouse_move(x, strip_y);
        gui.mouse_down();
        gui.frame([&] { panel(w, log); });
        gui.mouse_up();
        gui.frame([&] { panel(w, log); });
        if (w.active_tab == 1)
            battle_x = x;
    }
    ASSERT_GT(battle_x, 0.0f);

    // Dragging "Battle" 100 px down detaches it; the active tab moves to a docked one.
    gui.drag(ImVec2(battle_x, strip_y), ImVec2(battle_x + 50.0f, strip_y - 150.0f), 6, [&] { panel(w, log); });
    EXPECT_TRUE(w.tabs[1].detached);
    EXPECT_EQ(w.active_tab, 0);
    for (int i = 0; i < 3; ++i)
        gui.frame([&] { panel(w, log); });
    EXPECT_NEAR(w.tabs[1].dx, battle_x + 50.0f - 200.0f, 1.0f);

    // The detached window's close button docks the tab again.
    const float close_x = w.tabs[1].dx + w.tabs[1].dw - 12.0f;
    const float close_y = w.tabs[1].dy + 10.0f;
    gui.mouse_move(close_x, close_y);
    gui.mouse_down();
    gui.frame([&] { panel(w, log); });
    gui.mouse_up();
    gui.frame([&] { panel(w, log); });
    EXPECT_FALSE(w.tabs[1].detached);
    EXPECT_EQ(w.active_tab, 0);

    // Dragging "General" along the strip onto "Battle" swaps them; the active index follows.
    for (int i = 0; i < 2; ++i) // the closed window no longer covers the strip
        gui.frame([&] { panel(w, log); });
    gui.drag(ImVec2(20.0f, strip_y), ImVec2(battle_x + 2.0f, strip_y + 5.0f), 6, [&] { panel(w, log); });
    EXPECT_EQ(w.tabs[0].name, "Battle");
    EXPECT_EQ(w.tabs[1].name, "General");
    EXPECT_EQ(w.active_tab, 1);
    EXPECT_FALSE(w.tabs[0].detached || w.tabs[1].detached);

    // A right click opens the filter popup; a click outside it closes it without saving.
    TempDir dir;
    w.tab_file_path = (dir / "chat_tabs.ini").string();
    gui.mouse_move(20.0f, strip_y);
    gui.mouse_down(1);
    gui.frame([&] { panel(w, log); });
    gui.mouse_up(1);
    gui.frame([&] { panel(w, log); });
    EXPECT_TRUE(w.popup_open);
    EXPECT_EQ(w.popup_tab, 0);
    EXPECT_STREQ(w.rename_buf, "Battle");
    gui.mouse_move(1200.0f, 50.0f);
    gui.mouse_down();
    gui.frame([&] { panel(w, log); });
    gui.mouse_up();
    gui.frame([&] { panel(w, log); });
    EXPECT_FALSE(w.popup_open);
    EXPECT_FALSE(std::filesystem::exists(w.tab_file_path));
}

// The chat text scale comes from the settings file; one that is 0, below it or no number
// at all still draws the log.
TEST(ChatWindowGui, AnyFontScaleDrawsTheLog)
{
    GuiHarness gui;
    const std::vector<ChatEntry> log = {entry(ChatEntry::PUBLIC, "hello")};
    for (float scale : {0.0f, -1.0f, std::nanf(""), std::numeric_limits<float>::infinity(), 1.5f}) {
        ChatWindow w;
        w.font_scale = scale;
        float font_size = 0.0f;
        gui.frame([&] {
            panel(w, log);
            ImGui::Begin("chat");
            ImGui::BeginChild("log");
            font_size = ImGui::GetFontSize();
            ImGui::EndChild();
            ImGui::End();
        });
        EXPECT_TRUE(std::isfinite(font_size) && font_size > 0.0f) << scale;
    }
}
