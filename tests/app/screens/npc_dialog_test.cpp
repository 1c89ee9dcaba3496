// NPC conversations and the server's prompts: the rules of the windows as plain functions
// (text markers, answers per prompt kind, menu keys, digit and progress values, cut-in paths
// and placements), then the windows driven with mouse and keys against a fake map server,
// which records the exact bytes of every answer.

#include "npc_windows_support.h"
#include "support/drawn_text.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using imgui_compat::Key;
using npc_windows::window_named;

// =============================================================================================
// Decisions
// =============================================================================================

TEST(NpcText, MarkersAndOuterLineFeedsAreRemoved)
{
    const std::string M(NPC_TEXT_MARKER);
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"Hello\n" + M + "\nWorld\n", "Hello\nWorld"},
        {M, ""},
        {M + "\n", ""},
        {"\n\nA\n\n", "A"},
        {"A" + M + "B", "AB"},                        // no line feed after it: nothing more goes
        {"A\n" + M + "\n\nB", "A\n\nB"},              // only one line feed goes with it
        {M + "\n" + M + "\nTwo", "Two"},              // every marker
        {"A\n\nB", "A\n\nB"},                         // inner blank lines stay
        {"UNIQUE_MARKER_1234", "UNIQUE_MARKER_1234"}, // not the whole marker
    };
    for (const Case& c : cases)
        EXPECT_EQ(strip_npc_text(c.in), c.out) << "in: " << c.in;
}

TEST(NpcAnswersFor, EachActionInEachDialogState)
{
    NpcDialog next;
    next.open = 1;
    next.wait_next = 1;
    NpcDialog close = next;
    close.wait_next = 0;
    close.close_button = 1;
    NpcDialog both = next;
    both.close_button = 1;
    NpcDialog menu;
    menu.open = 1;
    menu.menu = {"a", "b", "c"};
    NpcDialog number;
    number.open = 1;
    number.input_kind = 1;
    NpcDialog text = number;
    text.input_kind = 2;
    NpcDialog bare;
    bare.open = 1;

    auto R = [](NpcReply::Kind k, uint8_t option = 0, int32_t n = 0, std::string t = {}) {
        NpcReply r;
        r.kind = k;
        r.option = option;
        r.number = n;
        r.text = std::move(t);
        return r;
    };
    struct Case {
        const char* what;
        const NpcDialog& dialog;
        NpcAction action;
        int32_t option;
        NpcReply want;
    };
    const Case cases[] = {
        {"next button", next, NpcAction::BoxButton, 0, R(NpcReply::Next)},
        {"close button", close, NpcAction::BoxButton, 0, R(NpcReply::Close)},
        {"next wins over close", both, NpcAction::BoxButton, 0, R(NpcReply::Next)},
        {"no button", bare, NpcAction::BoxButton, 0, R(NpcReply::None)},
        {"first option", menu, NpcAction::MenuChoose, 0, R(NpcReply::MenuSelect, 1)},
        {"third option", menu, NpcAction::MenuChoose, 2, R(NpcReply::MenuSelect, 3)},
        {"past the options", menu, NpcAction::MenuChoose, 3, R(NpcReply::None)},
        {"no highlight", menu, NpcAction::MenuChoose, -1, R(NpcReply::None)},
        {"menu cancel", menu, NpcAction::MenuCancel, 0, R(NpcReply::MenuCancel)},
        {"cancel without menu", bare, NpcAction::MenuCancel, 0, R(NpcReply::None)},
        {"number ok", number, NpcAction::PromptOk, 0, R(NpcReply::InputInt, 0, 42)},
        {"number cancel", number, NpcAction::PromptCancel, 0, R(NpcReply::InputInt, 0, -1)},
        {"text ok", text, NpcAction::PromptOk, 0, R(NpcReply::InputStr, 0, 0, "west")},
        {"text cancel", text, NpcAction::PromptCancel, 0, R(NpcReply::InputStr)},
        {"ok without prompt", bare, NpcAction::PromptOk, 0, R(NpcReply::None)},
    };
    for (const Case& c : cases) {
        const NpcReply got = npc_reply(c.dialog, c.action, c.option, 42, "west");
        EXPECT_EQ(got.kind, c.want.kind) << c.what;
        EXPECT_EQ(got.option, c.want.option) << c.what;
        EXPECT_EQ(got.number, c.want.number) << c.what;
        EXPECT_EQ(got.text, c.want.text) << c.what;
    }
}

TEST(NpcMenuKeys, HighlightStartsAtTheFirstOptionAndStaysInRange)
{
    struct Case {
        int32_t from, count;
        bool up, down;
        int32_t want;
    };
    const Case cases[] = {
        {-1, 3, false, true, 0}, // the first frame only highlights the first option
        {0, 3, false, true, 1},  {1, 3, false, true, 2}, {2, 3, false, true, 2},
        {2, 3, true, false, 1},  {0, 3, true, false, 0}, {0, 1, false, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(npc_menu_highlight_step(c.from, c.count, c.up, c.down), c.want)
            << "from " << c.from << " of " << c.count << (c.up ? " up" : "") << (c.down ? " down" : "");
}

TEST(DigitDisplay, CountdownAndOtherTypes)
{
    struct Case {
        uint8_t type;
        int32_t value;
        uint32_t elapsed;
        std::optional<int32_t> want;
    };
    const Case cases[] = {
        {5, 10, 0, 10},
        {5, 10, 3500, 7},
        {5, 10, 9999, 1},
        {5, 10, 10000, std::nullopt},
        {5, 40, 29999, 11},
        {5, 40, 30000, std::nullopt},
        {5, 0, 0, std::nullopt},
        {5, -3, 0, std::nullopt},
        {3, 3, 0, 3},
        {3, 3, 29999, 3},
        {3, 3, 30000, std::nullopt},
        {0, -7, 100, -7},
        {5, 2000000000, 1000, 1999999999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(digit_display_value(c.type, c.value, c.elapsed), c.want)
            << "type " << int(c.type) << " value " << c.value << " at " << c.elapsed;
}

TEST(ProgressBar, FractionAndCompletion)
{
    struct Case {
        uint32_t now, start, duration;
        bool complete, draw;
        float fraction;
    };
    const Case cases[] = {
        {1000, 1000, 3000, false, true, 0.0f},
        {2500, 1000, 3000, false, true, 0.5f},
        {3999, 1000, 3000, false, true, 0.999667f},
        {4000, 1000, 3000, true, false, 0.0f},
        {9000, 1000, 3000, true, false, 0.0f},
        {5, 0xFFFFFFFFu - 1494, 3000, false, true, 0.5f}, // tick wrap
        {1000, 1000, 0, false, false, 0.0f},
        {999999, 1000, 0, false, false, 0.0f},
        // A bar that arrived after the frame read its clock starts empty; it is not complete.
        {1000, 1004, 60000, false, true, 0.0f},
    };
    for (const Case& c : cases) {
        const ProgressStep p = progress_step(c.now, c.start, c.duration);
        EXPECT_EQ(p.complete, c.complete) << c.now << " from " << c.start << " for " << c.duration;
        EXPECT_EQ(p.draw, c.draw) << c.now << " from " << c.start << " for " << c.duration;
        EXPECT_NEAR(p.fraction, c.fraction, 1e-4) << c.now << " from " << c.start << " for " << c.duration;
    }
}

// =============================================================================================
// Cut-ins
// =============================================================================================

const std::string ILLUST = "data\\texture\\\xC0\xAF\xC0\xFA\xC0\xCE\xC5\xCD\xC6\xE4\xC0\xCC\xBD\xBA\\illust\\";

TEST(CutinPath, BmpIsAddedUnlessTheNameEndsInAnExtension)
{
    const std::pair<std::string, std::string> cases[] = {
        {"npc01", "npc01.bmp"},
        {"face.jpg", "face.jpg"},
        {"a.b.longname", "a.b.longname.bmp"}, // last dot more than five characters from the end
        {"pic.tga2", "pic.tga2"},             // a four-character extension is kept
        {"pic.abcde", "pic.abcde.bmp"},
        {"sub\\pic", "sub\\pic.bmp"},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(cutin_archive_path(name), ILLUST + file) << name;
}

TEST(CutinPlacement, AnchorsAndPivotsByType)
{
    struct Case {
        uint8_t type;
        std::optional<float> box;
        CutinPlacement want;
    };
    const Case cases[] = {
        {0, std::nullopt, {0, 720, 0, 1, false}},           {1, std::nullopt, {640, 720, 0.5f, 1, false}},
        {2, std::nullopt, {1280, 720, 1, 1, false}},        {2, 300.0f, {1280, 720, 1, 1, false}},
        {3, std::nullopt, {640, 237.6f, 0.5f, 0.5f, true}}, {3, 300.0f, {300, 237.6f, 0.5f, 0.5f, true}},
        {4, 300.0f, {300, 237.6f, 0.5f, 0.5f, false}},      {254, std::nullopt, {640, 237.6f, 0.5f, 0.5f, false}},
    };
    for (const Case& c : cases) {
        const CutinPlacement p = cutin_placement(c.type, 1280, 720, c.box);
        EXPECT_FLOAT_EQ(p.anchor_x, c.want.anchor_x) << "type " << int(c.type);
        EXPECT_FLOAT_EQ(p.anchor_y, c.want.anchor_y) << "type " << int(c.type);
        EXPECT_FLOAT_EQ(p.pivot_x, c.want.pivot_x) << "type " << int(c.type);
        EXPECT_FLOAT_EQ(p.pivot_y, c.want.pivot_y) << "type " << int(c.type);
        EXPECT_EQ(p.draggable, c.want.draggable) << "type " << int(c.type);
    }
}

TEST(CutinRequest, StylistHidesThePictureAndItsRequestOpensIt)
{
    NpcDialog d;
    d.cutin_image = "npc01";
    EXPECT_EQ(cutin_request(false, d).name, "npc01");
    EXPECT_FALSE(cutin_request(false, d).open_stylist);
    EXPECT_EQ(cutin_request(true, d).name, "");
    d.stylist_open = 1;
    d.cutin_image = "#stylist";
    EXPECT_TRUE(cutin_request(false, d).open_stylist);
    EXPECT_EQ(cutin_request(false, d).name, "");
    EXPECT_FALSE(cutin_request(true, d).open_stylist) << "an open stylist is not opened again";
}

// A reader over a map of files that counts its lookups.
struct FileMap {
    std::map<std::string, std::vector<uint8_t>> files;
    std::map<std::string, int> lookups;
    AssetReader reader()
    {
        return [this](const std::string& path) -> std::optional<std::vector<uint8_t>> {
            ++lookups[path];
            auto it = files.find(path);
            if (it == files.end())
                return std::nullopt;
            return it->second;
        };
    }
};

TEST(CutinLoad, MissingEmptyAndBrokenPicturesAreTriedOncePerName)
{
    FileMap fm;
    fm.files[ILLUST + "empty.bmp"] = {};
    fm.files[ILLUST + "broken.bmp"] = {'B', 'M', 1, 2, 3};
    const AssetReader reader = fm.reader();
    CutinState s;
    for (const char* name : {"missing", "empty", "broken"}) {
        for (int frame = 0; frame < 3; ++frame)
            update_cutin(s, name, true, reader);
        EXPECT_EQ(s.cutin_name, name);
        EXPECT_EQ(s.cutin_tex, 0u) << name;
        EXPECT_EQ(fm.lookups[ILLUST + name + ".bmp"], 1) << name << " is read once while it stays requested";
    }
    // Before the game data are loaded a name is recorded without a picture and not read.
    update_cutin(s, "later", false, reader);
    update_cutin(s, "later", true, reader);
    EXPECT_EQ(fm.lookups[ILLUST + "later.bmp"], 0);
    EXPECT_EQ(s.cutin_name, "later");
}

// =============================================================================================
// The windows against a fake map server
// =============================================================================================

constexpr uint32_t NPC = 5001;

// The first child window drawn in the last GUI frame inside a window whose name holds part.
ImGuiWindow* child_of(const char* part)
{
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if ((w->Flags & ImGuiWindowFlags_ChildWindow) && w->Active && w->ParentWindow &&
            std::string(w->ParentWindow->Name).find(part) != std::string::npos)
            return w;
    return nullptr;
}

class NpcWindows : public ::testing::Test, protected npc_windows::Session {
  protected:
    void SetUp() override { ASSERT_TRUE(connect()) << net.error_text(); }

    void press(Key key)
    {
        gui.key_down(key);
        draw();
        gui.key_up(key);
        draw();
    }
    void type(const std::string& text)
    {
        for (char c : text) {
            imgui_compat::add_input_character(static_cast<unsigned char>(c));
            draw();
        }
    }
    ImVec2 bottom_right_button(const char* window) { return bottom_button(window, true); }

    NpcDialog& dialog() { return net.npc_.dialog; }
    void open_dialog(const std::string& text)
    {
        dialog() = NpcDialog{};
        dialog().open = 1;
        dialog().npc_id = NPC;
        dialog().npc_name = "Ferryman";
        dialog().text = text;
    }
};

TEST_F(NpcWindows, NextAndCloseByEnter)
{
    open_dialog("Welcome aboard.\n" + std::string(NPC_TEXT_MARKER) + "\n");
    dialog().wait_next = 1;
    draw(2);
    ASSERT_NE(window_named("###npc_box"), nullptr);
    press(Key::Enter);
    EXPECT_EQ(sent(6), "B9 00 89 13 00 00");
    EXPECT_EQ(dialog().wait_next, 0);

    dialog().close_button = 1;
    press(Key::KeypadEnter);
    EXPECT_EQ(sent(6), "46 01 89 13 00 00");
    EXPECT_EQ(dialog().open, 0);
    draw();
    EXPECT_EQ(ui.dialog.npc_last_id, 0u) << "a frame without a conversation forgets it";
}

TEST_F(NpcWindows, MenuByKeysByDoubleClickAndCancel)
{
    auto open_menu = [&] {
        open_dialog("Where to?");
        dialog().menu = {"Harbor", "Island", "Stay here"};
        draw(2);
    };
    // The first option is highlighted at once: Enter sends option 1.
    open_menu();
    EXPECT_EQ(ui.dialog.npc_menu_highlight, 0);
    press(Key::Enter);
    EXPECT_EQ(sent(7), "B8 00 89 13 00 00 01");
    EXPECT_EQ(ui.dialog.npc_menu_highlight, -1);

    // Down three times stops at the last option.
    open_menu();
    for (int i = 0; i < 3; ++i)
        press(Key::DownArrow);
    EXPECT_EQ(ui.dialog.npc_menu_highlight, 2);
    press(Key::Enter);
    EXPECT_EQ(sent(7), "B8 00 89 13 00 00 03");

    // A double click on the second option.
    open_menu();
    ImGuiWindow* list = window_named("##menu_scroll");
    ASSERT_NE(list, nullptr);
    const ImGuiStyle& st = ImGui::GetStyle();
    const float row = ImGui::GetFontSize() + 2 * st.FramePadding.y;
    click(ImVec2(list->Pos.x + 40, list->Pos.y + (row + st.ItemSpacing.y) + row * 0.5f), true);
    EXPECT_EQ(sent(7), "B8 00 89 13 00 00 02");

    // A single click only highlights; Cancel answers 255 and ends the conversation.
    open_menu();
    list = window_named("##menu_scroll");
    ASSERT_NE(list, nullptr);
    click(ImVec2(list->Pos.x + 40, list->Pos.y + 2 * (row + st.ItemSpacing.y) + row * 0.5f));
    EXPECT_EQ(ui.dialog.npc_menu_highlight, 2);
    click(bottom_right_button("###npc_menu"));
    EXPECT_EQ(sent(7), "B8 00 89 13 00 00 FF");
    EXPECT_EQ(dialog().open, 0);
}

TEST_F(NpcWindows, NumberAndTextPrompts)
{
    // A number typed and confirmed with Enter; the field goes back to 0.
    open_dialog("How many?");
    dialog().input_kind = 1;
    draw(2);
    type("42");
    press(Key::Enter);
    EXPECT_EQ(sent(10), "43 01 89 13 00 00 2A 00 00 00");
    EXPECT_EQ(ui.dialog.npc_input_number, 0);
    EXPECT_EQ(dialog().input_kind, 0);

    // Cancel answers -1.
    dialog().input_kind = 1;
    draw(2);
    click(bottom_right_button("###npc_input"));
    EXPECT_EQ(sent(10), "43 01 89 13 00 00 FF FF FF FF");

    // A text typed and confirmed with Enter, then a cancelled one: an empty text.
    dialog().input_kind = 2;
    draw(2);
    type("west");
    press(Key::Enter);
    EXPECT_EQ(sent(13), "D5 01 0D 00 89 13 00 00 77 65 73 74 00");
    EXPECT_EQ(std::string(ui.dialog.npc_input_text), "");
    dialog().input_kind = 2;
    draw(2);
    type("east");
    click(bottom_right_button("###npc_input"));
    EXPECT_EQ(sent(9), "D5 01 09 00 89 13 00 00 00");

    // A conversation with another NPC starts with fresh prompt state.
    ui.dialog.npc_menu_highlight = 2;
    open_dialog("Hi");
    dialog().npc_id = NPC + 1;
    draw();
    EXPECT_EQ(ui.dialog.npc_menu_highlight, -1);
    EXPECT_EQ(ui.dialog.npc_last_id, NPC + 1);
}

TEST_F(NpcWindows, ProgressCompletionIsSentOnceAndWaitsForTheInterface)
{
    net.cues_.progress_active = true;
    net.cues_.progress_start_ms = 10000;
    net.cues_.progress_duration_ms = 3000;
    const uint32_t times[] = {10000, 11500, 12999};
    for (uint32_t t : times) {
        frame.now_ticks = t;
        draw();
        EXPECT_NE(window_named("##progressbar"), nullptr) << t;
    }
    // Hidden interface: no bar and no completion, only the hint.
    frame.hide_ui = true;
    frame.hide_ui_bind = "Ctrl+H";
    frame.now_ticks = 14000;
    draw();
    EXPECT_TRUE(net.cues_.progress_active);
    EXPECT_NE(window_named("##ui_hidden_hint"), nullptr);
    // Shown again: the first frame completes it and draws no bar; later frames send nothing.
    frame.hide_ui = false;
    for (uint32_t t : {14001u, 14100u, 20000u}) {
        frame.now_ticks = t;
        draw();
    }
    EXPECT_FALSE(net.cues_.progress_active);
    EXPECT_EQ(sent(2), "F1 02");
    net.send_progress_complete(); // a marker: the next bytes must be exactly this one
    EXPECT_EQ(sent(2), "F1 02") << "the completion went out once";

    // A duration of 0 never completes.
    net.cues_.progress_active = true;
    net.cues_.progress_duration_ms = 0;
    frame.now_ticks = 999999;
    draw(3);
    EXPECT_TRUE(net.cues_.progress_active);
}

TEST_F(NpcWindows, IdentifyChooserSendsTheClickedIndexOrZero)
{
    for (int16_t index : {2, 7}) {
        InventoryItem it;
        it.index = index;
        it.item_id = 1201;
        it.type = 5;
        net.inventory_.items.push_back(it);
    }
    net.inventory_.identify_list = {7, 9, 2}; // 9 is not in the inventory
    draw(2);
    ImGuiWindow* list = child_of("###identify_popup");
    ASSERT_NE(list, nullptr);
    EXPECT_FLOAT_EQ(list->Size.y, 8 + 28 * 3);
    // Rows: 7, then 2 (9 is passed over).
    const float row = ImGui::GetTextLineHeightWithSpacing();
    click(ImVec2(list->Pos.x + 40, list->Pos.y + ImGui::GetStyle().WindowPadding.y + row * 1.5f));
    EXPECT_EQ(sent(4), "78 01 02 00");
    EXPECT_TRUE(net.inventory_.identify_list.empty());

    net.inventory_.identify_list = std::vector<int16_t>(20, 7);
    draw(2);
    list = child_of("###identify_popup");
    ASSERT_NE(list, nullptr);
    EXPECT_FLOAT_EQ(list->Size.y, 300.0f) << "twenty candidates scroll in 300 pixels";
    click(bottom_right_button("###identify_popup"));
    EXPECT_EQ(sent(4), "78 01 00 00");
}

TEST_F(NpcWindows, HiddenInterfaceKeepsConversationAndCutinButNotThePrompts)
{
    open_dialog("Still here");
    dialog().wait_next = 1;
    net.cues_.showdigit_active = true;
    net.cues_.showdigit_type = 3;
    net.cues_.showdigit_value = 3;
    net.inventory_.identify_list = {1};
    InventoryItem it;
    it.index = 1;
    net.inventory_.items.push_back(it);
    frame.hide_ui = true;
    draw(2);
    EXPECT_NE(window_named("###npc_box"), nullptr);
    EXPECT_EQ(window_named("###identify_popup"), nullptr);
    EXPECT_NE(window_named("##ui_hidden_hint"), nullptr);
    frame.hide_ui = false;
    draw(2);
    EXPECT_NE(window_named("###identify_popup"), nullptr);
    EXPECT_EQ(window_named("##ui_hidden_hint"), nullptr);
}

// Where the last frame drew a label: the middle of its glyphs.
ImVec2 label_at(const char* label)
{
    ImVec2 min, max;
    EXPECT_TRUE(test_support::find_drawn(test_support::drawn_texts(), label, &min, &max)) << label;
    return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
}

// A press on one page, menu or prompt that the server replaces before the button comes up: the
// release answers nothing of what came, and what came still answers its own clicks.
TEST_F(NpcWindows, APressHeldOverAReplacedPromptAnswersNothingThere)
{
    struct Case {
        const char* what;
        std::function<void()> show;     // the first content, drawn
        std::function<ImVec2()> target; // where the press goes
        bool twice;                     // a double click: the second press held
        const char* sent_by_press;      // what the press itself answers ("" nothing)
        std::function<void()> replace;  // what the server sends while the button is held
    };
    auto row = [] { return ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.y; };
    const Case cases[] = {
        {"OK of the number prompt, the text prompt comes",
         [&] {
             open_dialog("In how many days do you sail?");
             dialog().input_kind = 1;
             draw(2);
             type("3");
         },
         [&] { return label_at("OK"); }, false, "43 01 89 13 00 00 03 00 00 00",
         [&] {
             dialog().text += "\n3 days it is. Whose name goes in the book?";
             dialog().input_kind = 2;
         }},
        {"Next of one page, the next page comes",
         [&] {
             open_dialog("Welcome, traveller.");
             dialog().wait_next = 1;
             draw(2);
         },
         [&] { return label_at("Next  >"); }, false, "", [&] { dialog().text = "The tide is kind today."; }},
        {"a double click on a menu option, the next menu comes",
         [&] {
             open_dialog("Where to?");
             dialog().menu = {"Harbor", "Island", "Book a passage"};
             draw(2);
         },
         [&] {
             const ImGuiWindow* list = window_named("##menu_scroll");
             return list ? ImVec2(list->Pos.x + 40,
                                  list->Pos.y + 2 * (row() + ImGui::GetStyle().ItemSpacing.y) + row() * 0.5f)
                         : ImVec2();
         },
         true, "B8 00 89 13 00 00 03",
         [&] {
             dialog().text = "Which deck?";
             dialog().menu = {"Upper", "Lower", "Hold"};
         }},
        {"a row of the identify chooser, another list comes",
         [&] {
             dialog() = NpcDialog{};
             for (int16_t index : {2, 5, 7}) {
                 InventoryItem it;
                 it.index = index;
                 it.item_id = 1201;
                 it.type = 5;
                 net.inventory_.items.push_back(it);
             }
             net.inventory_.identify_list = {7, 2};
             draw(2);
         },
         [&] {
             const ImGuiWindow* list = child_of("###identify_popup");
             return list ? ImVec2(list->Pos.x + 40, list->Pos.y + ImGui::GetStyle().WindowPadding.y +
                                                        ImGui::GetTextLineHeightWithSpacing() * 0.5f)
                         : ImVec2();
         },
         false, "",
         [&] {
             net.inventory_.identify_list = {7, 5};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.show();
        const ImVec2 at = c.target();
        gui.mouse_move(at.x, at.y);
        draw();
        if (c.twice) {
            gui.mouse_down();
            draw();
            gui.mouse_up();
            draw();
        }
        gui.mouse_down();
        draw();
        if (*c.sent_by_press) {
            EXPECT_EQ(sent(std::string(c.sent_by_press).size() / 3 + 1), c.sent_by_press);
        }
        // The server's answer comes in the poll of the frame in which the button comes up (the
        // press and the release of a quick click fall in two frames).
        c.replace();
        gui.mouse_up();
        draw(3);
        EXPECT_TRUE(window_named("###npc_box") || window_named("###identify_popup"));
        net.send_progress_complete(); // a marker: the next bytes must be exactly this one
        EXPECT_EQ(sent(2), "F1 02") << "the release answered what came";
        if (!dialog().menu.empty()) {
            EXPECT_EQ(ui.dialog.npc_menu_highlight, 0) << "the release moved the new menu's highlight";
        }
    }

    net.inventory_.identify_list.clear();

    // The text prompt that came takes its own name and its own click on OK.
    cases[0].show();
    click(label_at("OK"));
    EXPECT_EQ(sent(10), "43 01 89 13 00 00 03 00 00 00");
    cases[0].replace();
    draw(2);
    type("Ada");
    click(label_at("OK"));
    EXPECT_EQ(sent(12), "D5 01 0C 00 89 13 00 00 41 64 61 00");
}

} // namespace
