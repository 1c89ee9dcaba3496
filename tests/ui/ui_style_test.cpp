/*
 * Checks the ui_style helpers in two ways. The ones that only compute (names, labels, number
 * formatting, text layout, the cooldown polygon) are run over tables of inputs and expected
 * results, while the ones that draw or read input run inside GuiHarness frames and are judged by
 * cursor movement, draw-list vertices or window state. Item and card names come from global
 * tables, so the tests that need them call load_items or load_cards first. The ui_font_ pointers
 * are global too, and a test that changes them restores them or calls forget_fonts before it ends.
 */
#include "ui/ui_style.h"

#include "data/item_db.h"
#include "describe/script_format.h"
#include "support/gui_harness.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using test_support::GuiHarness;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Items as the item-info table writes them.
const char* const ITEMS = "tbl = {\n"
                          "\t[1101] = {\n\t\tunidentifiedDisplayName = \"Sword\",\n"
                          "\t\tidentifiedDisplayName = \"Sword\",\n\t},\n"
                          "\t[2201] = {\n\t\tunidentifiedDisplayName = \"Glasses\",\n"
                          "\t\tidentifiedDisplayName = \"\",\n\t},\n"
                          "\t[2202] = {\n\t\tunidentifiedDisplayName = \"\",\n"
                          "\t\tidentifiedDisplayName = \"Sunglasses\",\n\t},\n"
                          "\t[19500] = {\n\t\tidentifiedDisplayName = \"Costume Wings\",\n\t},\n"
                          "\t[19501] = {\n\t\tidentifiedDisplayName = \"costume Hat\",\n\t},\n"
                          "\t[19502] = {\n\t\tidentifiedDisplayName = \"My Costume Hat\",\n\t},\n"
                          "\t[19503] = {\n\t\tidentifiedDisplayName = \"\",\n\t},\n"
                          "}\n";

void load_items()
{
    // strlen leaves out the terminating zero, so the parser gets the text's bytes and an explicit
    // length.
    g_item_db.load_from_buffer(reinterpret_cast<const uint8_t*>(ITEMS), std::strlen(ITEMS), "test items");
}

// Takes std::string so that each table is passed with its own length and no terminator is needed.
// The prefix table has lines of id#name#, the postfix table only lists the ids whose name goes
// behind the item's name.
void load_cards(const std::string& prefix, const std::string& postfix)
{
    ui_style::load_card_name_tables(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size(),
                                    reinterpret_cast<const uint8_t*>(postfix.data()), postfix.size());
}

// Building a std::string from a null pointer is undefined, so a missing name becomes a text of its
// own. The tests can then expect "(null)" like a name, and a failure prints readable text.
std::string str(const char* s) { return s ? s : "(null)"; }

} // namespace

// ---- names --------------------------------------------------------------------------------

TEST(UiStyleNames, ItemNames)
{
    load_items();
    EXPECT_EQ(str(ui_style::item_name(1101, true)), "Sword");
    EXPECT_EQ(str(ui_style::item_name(2201, true)), "Glasses"); // identified name empty
    // The fallback works in both directions: the unidentified name is empty here, so the
    // identified one is used.
    EXPECT_EQ(str(ui_style::item_name(2202, false)), "Sunglasses");
    // A leading "Costume " is cut off. The next two cases set the limits: the match is
    // case-sensitive and applies only at the start of the name.
    EXPECT_EQ(str(ui_style::item_name(19500, true)), "Wings");
    EXPECT_EQ(str(ui_style::item_name(19501, true)), "costume Hat");
    EXPECT_EQ(str(ui_style::item_name(19502, true)), "My Costume Hat");
    // An item that exists but has no name in either field gives null, the same as an unknown id,
    // so callers have one case to handle.
    EXPECT_EQ(str(ui_style::item_name(19503, true)), "(null)");
    EXPECT_EQ(str(ui_style::item_name(9999, true)), "(null)");
}

TEST(UiStyleNames, ItemNamesWithCards)
{
    load_items();
    // The prefix text mixes line endings, a comment, a blank line and entries that must not give a
    // name. Id 70000 doesn't fit in 16 bits: cut off it would be 70000 - 65536 = 4464, so the
    // cases below try card 4464 and expect no name. In the postfix text 4002 stands in a comment
    // and therefore stays a prefix.
    load_cards("// card prefixes\r\n4001#Bloody#\r\n4002#Sharp#\n\n4003#Hermit's#\r4004##\n0#Zero#\n70000#Wrapped#\n"
               "4005#Lost\n4010#Old#\n4010#Of Haste#\n",
               "4003#\n// 4002#\n4005\n");
    // Zero is an empty slot and is skipped, and equal cards are counted even when they aren't
    // neighbours. For {4003, 4002, 4001, 4002}, 4002 occurs twice and gives "Double Sharp", 4001
    // follows as "Bloody" because prefixes keep the order of first appearance, and 4003 is a
    // postfix, so "Hermit's" ends the name.
    struct Case {
        uint16_t cards[4];
        const char* name;
    };
    // clang-format off
    const Case cases[] = {
        {{4001, 4001, 4001, 0},    "Triple Bloody Sword"},
        {{4001, 0, 4001, 0},       "Double Bloody Sword"},
        {{4001, 4001, 4001, 4001}, "Quadruple Bloody Sword"},
        {{4001, 4003, 0, 0},       "Bloody Sword Hermit's"},
        {{4003, 4002, 4001, 4002}, "Double Sharp Bloody Sword Hermit's"},
        {{4003, 0, 0, 0},          "Sword Hermit's"},
        {{4010, 0, 0, 0},          "Of Haste Sword"},      // a later line replaces the name
        {{4004, 4005, 4464, 0},    "Sword"},               // no names: empty, no second '#', cut-off id
        {{9999, 1, 0, 0},          "Sword"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(str(ui_style::item_name_with_cards(1101, c.cards, true)), c.name) << c.cards[0];
    // A null card array is allowed and means no cards.
    EXPECT_EQ(str(ui_style::item_name_with_cards(1101, nullptr, true)), "Sword");
    const uint16_t some[4] = {4001, 0, 0, 0};
    // Without an item name there is nothing to decorate, so a known card on an unknown item still
    // gives null.
    EXPECT_EQ(str(ui_style::item_name_with_cards(9999, some, true)), "(null)");
}

TEST(UiStyleNames, UnidentifiedLabels)
{
    // For type 5 the location picks the label, and the view only refines it for weapons: view 1 at
    // 0x0002 is "Dagger", but at 0x0020 it is ignored and the label is "Shield". Views 0 and 24
    // have no weapon name of their own and give "Weapon". The other types listed are labelled with
    // location and view both zero.
    struct Case {
        uint8_t type;
        uint32_t location;
        uint16_t view;
        const char* label;
    };
    // clang-format off
    const Case cases[] = {
        {5, 0x0002, 1, "Dagger"}, {5, 0x0022, 23, "Two-handed Staff"}, {5, 0x0002, 24, "Weapon"},
        {5, 0x0002, 0, "Weapon"}, {5, 0x0020, 1, "Shield"}, {5, 0x0100, 0, "Hat"}, {5, 0x0001, 0, "Hat"},
        {5, 0x0010, 0, "Armor"}, {5, 0x0004, 0, "Garment"}, {5, 0x0040, 0, "Shoes"}, {5, 0x0080, 0, "Accessory"},
        {5, 0x0008, 0, "Accessory"}, {5, 0x0400, 0, "Equipment"}, {0, 0, 0, "Potion"}, {18, 0, 0, "Potion"},
        {3, 0, 0, "Misc"}, {4, 0, 0, "Weapon"}, {6, 0, 0, "Card"}, {10, 0, 0, "Ammo"}, {7, 0, 0, "Item"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_STREQ(ui_style::unidentified_label(c.type, c.location, c.view), c.label) << c.location;
    // The two values are neighbouring bits, which pins the upper end of the costume locations.
    EXPECT_TRUE(ui_style::is_costume_loc(0x2000));
    EXPECT_FALSE(ui_style::is_costume_loc(0x4000));
}

TEST(UiStyleNames, FmtCommaAtItsBufferEdges)
{
    // The size includes the terminating zero. "1,234,567" has 9 characters, so it fits in 10
    // bytes; in 9 the commas are dropped, and in 5 the plain digits are cut to "1234". The minus
    // sign takes room too: "-1,234" needs 7 bytes, so a size of 6 gives "-1234". INT64_MIN is
    // included because its positive counterpart doesn't exist in int64_t.
    struct Case {
        int64_t value;
        size_t size;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {0, 16, "0"}, {999, 16, "999"}, {1000, 16, "1,000"}, {1234567, 16, "1,234,567"}, {-1234, 16, "-1,234"},
        {-999, 16, "-999"}, {1234567, 10, "1,234,567"}, {1234567, 9, "1234567"}, {1234567, 5, "1234"},
        {-1234, 6, "-1234"}, {INT64_MIN, 32, "-9,223,372,036,854,775,808"}, {INT64_MAX, 8, "9223372"},
        {5, 1, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Larger than the biggest size in the table (32), so the byte just past the permitted part
        // can be read in every case.
        char buf[40];
        // The filler makes a stray write visible: the byte at index size must still be 'x' after
        // the call.
        std::memset(buf, 'x', sizeof buf);
        ui_style::fmt_comma(c.value, buf, c.size);
        EXPECT_STREQ(buf, c.text) << c.value << " in " << c.size;
        EXPECT_EQ(buf[c.size], 'x') << "wrote past the buffer";
    }
}

// ---- text with codes ------------------------------------------------------------------------

namespace {

// Every character 10 px wide, 12 px in bold.
float fixed_width(const char* b, const char* e, bool bold)
{
    // The pointer difference counts bytes, which equals characters for the ASCII texts used here.
    // Being independent of a real font, it gives exact positions: "bold" is 4 x 12 = 48 px, so the
    // run after it starts at x 48.
    return static_cast<float>(e - b) * (bold ? 12.0f : 10.0f);
}

// Turns a whole layout into one string, so a single comparison covers text, position, colour,
// style and line count, and a failure shows all of them side by side.
std::string describe(const ui_style::TextLayout& layout)
{
    std::string out;
    for (const ui_style::TextRun& r : layout.runs) {
        char line[200];
        // %g prints whole positions without decimals. Two decimals for colours hide the rounding
        // of byte values: 0x80 / 255 = 0.50196 prints as 0.50.
        std::snprintf(line, sizeof line, "[%s @%g,%g rgb %.2f %.2f %.2f %.2f%s%s]", r.text.c_str(), r.x, r.y,
                      r.colour.x, r.colour.y, r.colour.z, r.colour.w, r.bold ? " b" : "", r.italic ? " i" : "");
        out += line;
    }
    return out + " lines " + std::to_string(layout.lines);
}

} // namespace

TEST(UiStyleText, CodesAndWrapping)
{
    // The alpha differs from 1 on purpose of the comparison: a colour code gives alpha 1.00, while
    // ^000000 doesn't mean black but returns to this base with its 0.80.
    const ImVec4 base(0.5f, 0.5f, 0.5f, 0.8f);
    // A width of 999 never wraps these texts. An invalid code loses only its caret and the rest
    // stays as text, so "^12345", one digit short, prints "12345". Italic also lightens the base
    // from 0.50 to 0.65 and keeps its alpha. At width 60 "bbb cc" is exactly 6 x 10 = 60 px and
    // still fits, so a line breaks only when it is wider than the limit.
    struct Case {
        const char* text;
        float wrap;
        const char* runs;
    };
    // clang-format off
    const Case cases[] = {
        {"^FF0000red ^000000back", 999,
         "[red  @0,0 rgb 1.00 0.00 0.00 1.00][back @40,0 rgb 0.50 0.50 0.50 0.80] lines 1"},
        {"^ff8000x", 999, "[x @0,0 rgb 1.00 0.50 0.00 1.00] lines 1"},
        {"a^zzb", 999, "[azzb @0,0 rgb 0.50 0.50 0.50 0.80] lines 1"},
        {"^12345", 999, "[12345 @0,0 rgb 0.50 0.50 0.50 0.80] lines 1"},
        {"a^", 999, "[a @0,0 rgb 0.50 0.50 0.50 0.80] lines 1"},
        {"^b1bold^b0 n", 999,
         "[bold @0,0 rgb 0.50 0.50 0.50 0.80 b][ n @48,0 rgb 0.50 0.50 0.50 0.80] lines 1"},
        {"^i1it", 999, "[it @0,0 rgb 0.65 0.65 0.65 0.80 i] lines 1"},
        {"one\ntwo", 999,
         "[one @0,0 rgb 0.50 0.50 0.50 0.80][two @0,20 rgb 0.50 0.50 0.50 0.80] lines 2"},
        // 60 px: "aaa bbb" needs 70, so "bbb" goes to the next line without its blank.
        {"aaa bbb cc", 60,
         "[aaa @0,0 rgb 0.50 0.50 0.50 0.80][bbb cc @0,20 rgb 0.50 0.50 0.50 0.80] lines 2"},
        // A word longer than the width stays on its own line.
        {"abcdefghij k", 50,
         "[abcdefghij @0,0 rgb 0.50 0.50 0.50 0.80][k @0,20 rgb 0.50 0.50 0.50 0.80] lines 2"},
        {"", 50, " lines 1"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(describe(ui_style::layout_text_with_codes(c.text, base, c.wrap, 20.0f, fixed_width)), c.runs)
            << c.text;
}

TEST(UiStyleText, DrawsAndReservesItsHeight)
{
    GuiHarness gui;
    // The pointer is global and outlives this test, so it is put back once the frame is done.
    ImFont* saved_header = ui_font_header;
    ui_font_header = nullptr; // bold keeps the current font
    float used = 0.0f;
    float lh = 0.0f;
    gui.frame([&] {
        ImGui::Begin("text", nullptr, ImGuiWindowFlags_NoSavedSettings);
        // Read inside the window, because the line height depends on the font that is current
        // there.
        lh = ImGui::GetTextLineHeight();
        const float before = ImGui::GetCursorPosY();
        ui_style::text_with_codes("^b1one^b0\ntwo\nthree", ui_style::COL_TEXT, 200.0f);
        // ImGui moves the cursor by the item's height plus ItemSpacing.y, so the spacing is taken
        // off to leave the text's own height.
        used = ImGui::GetCursorPosY() - before - ImGui::GetStyle().ItemSpacing.y;
        ImGui::End();
    });
    ui_font_header = saved_header;
    // Three lines come from the two line breaks; the codes around "one" must not add height.
    EXPECT_FLOAT_EQ(used, 3.0f * lh);
}

// The triangles a draw list gained from index first on (one command, no vertex offset).
std::vector<std::array<ImDrawVert, 3>> triangles_from(const ImDrawList* dl, int first)
{
    // Vertices are copied through their indices, so the result stays usable after the draw list is
    // cleared for the next frame. The index buffer can be applied to the vertex buffer directly
    // only under the condition stated above.
    std::vector<std::array<ImDrawVert, 3>> out;
    for (int i = first; i + 2 < dl->IdxBuffer.Size; i += 3)
        out.push_back({dl->VtxBuffer[dl->IdxBuffer[i]], dl->VtxBuffer[dl->IdxBuffer[i + 1]],
                       dl->VtxBuffer[dl->IdxBuffer[i + 2]]});
    return out;
}

TEST(UiStyleText, OutlinedTextIsTheTextAtItsEightNeighboursThenItself)
{
    // What each case's text looks like drawn nine times, compared with outlined_text: the
    // same triangles in the same order, colours and texture coordinates alike, corners
    // within a rounding of the font's layout. Near the edges some glyphs fall off.
    GuiHarness gui(400, 200);
    const struct {
        const char* name;
        ImVec2 pos;
        const char* text;
    } cases[] = {
        {"inside", {100.4f, 50.7f}, "Sandcrawler 17"},      {"at the left edge", {1.5f, 80.0f}, "Wanderer"},
        {"at the right edge", {380.0f, 80.0f}, "Ferryman"}, {"above the top", {150.0f, -12.0f}, "Portal"},
        {"two lines", {100.0f, 120.0f}, "Two\nlines"},      {"spaces only", {100.0f, 120.0f}, "   "},
    };
    const float size = 17.3f; // the plates' 1.3 times the font size: glyphs at fractional scale
    const ImU32 colour = IM_COL32(255, 235, 140, 255), outline = IM_COL32(0, 0, 0, 230);
    for (const auto& c : cases) {
        std::vector<std::array<ImDrawVert, 3>> got, want;
        gui.frame([&] {
            ImDrawList* dl = ImGui::GetBackgroundDrawList();
            ImFont* font = ImGui::GetFont();
            // This is what triangles_from relies on. Inside a lambda the assertion leaves only the
            // lambda, so the comparison after the frame still runs.
            ASSERT_EQ(dl->CmdBuffer.Size, 1);
            int first = dl->IdxBuffer.Size;
            ui_style::outlined_text(dl, font, size, c.pos, colour, outline, c.text);
            got = triangles_from(dl, first);
            // Moves the start behind what outlined_text added, so that the second list holds only
            // the reference drawing.
            first = dl->IdxBuffer.Size;
            // Goes row by row from the upper left to the lower right and skips the centre.
            // Triangles are compared by index, so this order is part of what is being tested.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx != 0 || dy != 0)
                        dl->AddText(font, size, ImVec2(c.pos.x + dx, c.pos.y + dy), outline, c.text);
            // Drawn last so that the text lies on top of its outline.
            dl->AddText(font, size, c.pos, colour, c.text);
            want = triangles_from(dl, first);
            // Neither way of drawing may open a second draw command, or the plain index lookup
            // would no longer hold.
            EXPECT_EQ(dl->CmdBuffer.Size, 1);
        });
        // Stops before the loop when the counts differ, since the loop indexes both lists with the
        // same t.
        ASSERT_EQ(got.size(), want.size()) << c.name;
        for (size_t t = 0; t < got.size(); ++t)
            for (int k = 0; k < 3; ++k) {
                const ImDrawVert &a = got[t][k], &b = want[t][k];
                // Only positions get a tolerance; texture coordinates and colours have to match
                // exactly.
                EXPECT_NEAR(a.pos.x, b.pos.x, 1e-3) << c.name << " triangle " << t;
                EXPECT_NEAR(a.pos.y, b.pos.y, 1e-3) << c.name << " triangle " << t;
                EXPECT_TRUE(a.uv.x == b.uv.x && a.uv.y == b.uv.y) << c.name << " triangle " << t;
                EXPECT_EQ(a.col, b.col) << c.name << " triangle " << t;
            }
    }
}

// ---- fonts and themes -------------------------------------------------------------------------

TEST(UiStyleFonts, MissingFilesFallBack)
{
    GuiHarness gui;
    TempDir dir;
    const std::filesystem::path real = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The test also runs on machines without this font. Only the checks that need a usable file
    // are then left out.
    const bool have_real = std::filesystem::exists(real);
    std::filesystem::create_directories(dir / "assets/fonts");
    // A file that exists but can't be parsed is a different case from a missing one, and both must
    // end in a usable font.
    write_file(dir / "assets/fonts/Exo2-Black.ttf", "not a font at all, but long enough");
    if (have_real)
        std::filesystem::copy_file(real, dir / "assets/fonts/Roboto-Medium.ttf");

    // Needs the harness's ImGui context, whose atlas receives the fonts, and has to run before the
    // atlas is built.
    ui_style::load_fonts(dir.path());
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ASSERT_TRUE(atlas->Build());
    ASSERT_EQ(atlas->Fonts.Size, 6); // the harness's own font, then the five
    // The harness's font holds index 0, so the body font is the first one that load_fonts added.
    EXPECT_EQ(ui_font_body, atlas->Fonts[1]);
    // Asserted rather than expected, because the pointers are dereferenced below.
    for (ImFont* f : {ui_font_body, ui_font_dialog, ui_font_header, ui_font_dmg, ui_font_dmg_sm})
        ASSERT_NE(f, nullptr);
    if (have_real) {
        EXPECT_EQ(ui_font_body->FontSize, 15.0f); // the fallback size
        EXPECT_EQ(ui_font_dialog->FontSize, 19.0f);
        EXPECT_EQ(ui_font_header->FontSize, 17.0f);
        // The interface's own texts use the long dash.
        EXPECT_NE(ui_font_body->FindGlyphNoFallback(0x2014), nullptr);
    }
    // These two don't borrow the copied Roboto-Medium.ttf: they end at 13 px whether or not that
    // file is there.
    EXPECT_EQ(ui_font_dmg->FontSize, 13.0f); // no usable file at all: the built-in font
    EXPECT_EQ(ui_font_dmg_sm->FontSize, 13.0f);

    // Applying a theme also makes the body font ImGui's default, so it has to come after
    // load_fonts.
    ui_style::apply(0);
    EXPECT_EQ(ImGui::GetIO().FontDefault, ui_font_body);
    // Called while the atlas that the font pointers lead into still exists.
    ui_style::forget_fonts();
}

// The signs that item script conditions are written with have glyphs of their own in every
// interface font, and a drawn condition line carries the sign's glyph, not the fallback's.
TEST(UiStyleFonts, ScriptConditionSignsAreDrawnAsThemselves)
{
    const std::filesystem::path real = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(real))
        GTEST_SKIP() << "needs the DejaVu fonts (scripts/setup.sh installs them)";
    GuiHarness gui;
    TempDir dir;
    std::filesystem::create_directories(dir / "assets/fonts");
    // The same real font is stored under each name, so that every interface font loads from a file
    // that contains the signs and neither a missing file nor the built-in font plays a part.
    for (const char* name : {"Rajdhani-Medium.ttf", "Roboto-Medium.ttf", "Exo2-Bold.ttf", "Exo2-Black.ttf"})
        std::filesystem::copy_file(real, dir / "assets/fonts" / name);
    ui_style::load_fonts(dir.path());
    ASSERT_TRUE(ImGui::GetIO().Fonts->Build());

    for (ImFont* font : {ui_font_body, ui_font_dialog, ui_font_header, ui_font_dmg, ui_font_dmg_sm})
        for (ImWchar sign : {0x2260, 0x2264, 0x2265}) {
            // The plain FindGlyph would return the fallback glyph for a missing sign and hide the
            // failure; this variant returns null.
            const ImFontGlyph* glyph = font->FindGlyphNoFallback(sign);
            ASSERT_NE(glyph, nullptr) << std::hex << sign;
            EXPECT_NE(glyph, font->FallbackGlyph) << std::hex << sign;
            // A glyph can be present but empty, so it must also have a visible width.
            EXPECT_GT(glyph->X1 - glyph->X0, 1.0f) << std::hex << sign;
        }

    // The describer's lines, drawn with the body font: each glyph quad's first vertex holds
    // the top-left of its glyph in the atlas.
    const std::vector<ScriptLine> lines =
        format_item_script("if (getrefine()>=7) bonus bStr,1; if (readparam(bStr)<=50) bonus bHit,1; if "
                           "(readparam(bLuk)!=0) bonus bFlee,1;",
                           nullptr);
    // One line per if statement. It is asserted because the loop uses the line's index for the
    // signs array as well.
    ASSERT_EQ(lines.size(), 3u);
    // In the order of the script's conditions: >= is written with U+2265, <= with U+2264 and !=
    // with U+2260.
    const ImWchar signs[] = {0x2265, 0x2264, 0x2260};
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<ImVec2> corners;
        gui.frame([&] {
            // Wide enough that no glyph of the line is clipped away.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 200));
            ImGui::Begin("signs");
            ImDrawList* dl = ImGui::GetWindowDrawList();
            // Marks where the text begins, so that the title bar and background drawn by Begin
            // aren't taken for glyphs.
            const int before = dl->VtxBuffer.Size;
            ImGui::PushFont(ui_font_body);
            ImGui::TextUnformatted(lines[i].text.c_str());
            ImGui::PopFont();
            // ImGui writes four vertices per glyph, hence the step of 4. This holds because
            // nothing but the text is added between the mark and this loop.
            for (int v = before; v + 3 < dl->VtxBuffer.Size; v += 4)
                corners.push_back(dl->VtxBuffer[v].uv);
            ImGui::End();
        });
        const ImFontGlyph* sign = ui_font_body->FindGlyphNoFallback(signs[i]);
        const ImFontGlyph* fallback = ui_font_body->FallbackGlyph;
        // Recognises a glyph by the top-left corner of its place in the atlas. Exact comparison
        // works because ImGui copies these coordinates unchanged into the vertices of an unclipped
        // glyph.
        const auto drawn = [&](const ImFontGlyph* g) {
            return std::any_of(corners.begin(), corners.end(),
                               [&](const ImVec2& uv) { return uv.x == g->U0 && uv.y == g->V0; });
        };
        EXPECT_TRUE(drawn(sign)) << lines[i].text;
        EXPECT_FALSE(drawn(fallback)) << lines[i].text;
    }
    ui_style::forget_fonts();
}

TEST(UiStyleThemes, BothThemesAndOthers)
{
    GuiHarness gui;
    // A reference to the live style, so each apply below is seen without fetching it again.
    const ImGuiStyle& st = ImGui::GetStyle();
    struct Case {
        int theme;
        float text_r;
        float border;
        ImVec4 tab_selected;
    };
    // Only theme 1 differs; 2 and -1 must give the values of theme 0. Theme 2 comes right after
    // theme 1 on the same style, so it also shows that the border and colours of theme 1 don't
    // linger.
    const Case cases[] = {
        {0, 0.878f, 0.0f, ImVec4(1.0f, 0.698f, 0.251f, 0.7f)},
        {1, 0.1f, 1.0f, ImVec4(0.5f, 0.65f, 0.88f, 0.8f)},
        {2, 0.878f, 0.0f, ImVec4(1.0f, 0.698f, 0.251f, 0.7f)},
        {-1, 0.878f, 0.0f, ImVec4(1.0f, 0.698f, 0.251f, 0.7f)},
    };
    for (const Case& c : cases) {
        ui_style::apply(c.theme);
        EXPECT_FLOAT_EQ(st.Colors[ImGuiCol_Text].x, c.text_r) << c.theme;
        EXPECT_FLOAT_EQ(st.FrameBorderSize, c.border) << c.theme;
        // Alpha and blue are enough to tell the themes apart: 0.7 and 0.251 against 0.8 and 0.88.
        EXPECT_FLOAT_EQ(st.Colors[ImGuiCol_TabActive].w, c.tab_selected.w) << c.theme;
        EXPECT_FLOAT_EQ(st.Colors[ImGuiCol_TabActive].z, c.tab_selected.z) << c.theme;
        EXPECT_EQ(st.WindowPadding.x, 12.0f);
        EXPECT_EQ(st.ScrollbarSize, 10.0f);
    }
    EXPECT_FLOAT_EQ(st.Colors[ImGuiCol_WindowBg].w, 0.92f);
}

// ---- widgets -------------------------------------------------------------------------------

TEST(UiStyleWidgets, CooldownSweep)
{
    // Nothing left to wait for, or less than nothing, gives no polygon at all.
    EXPECT_TRUE(ui_style::cooldown_polygon(0, 0, 32, 0.0f).empty());
    EXPECT_TRUE(ui_style::cooldown_polygon(0, 0, 32, -1.0f).empty());
    // One hundredth of a turn would be 0.75 segments; the minimum of 8 applies instead, and 8
    // segments have 9 points on the arc.
    const auto tiny = ui_style::cooldown_polygon(0, 0, 32, 0.01f);
    EXPECT_EQ(tiny.size(), 1u + 9u); // centre, then 8 segments
    // The 75.4 is cut to 75 segments, which need 76 points on the arc besides the centre.
    const auto full = ui_style::cooldown_polygon(10, 20, 32, 1.0f);
    EXPECT_EQ(full.size(), 1u + 76u); // 12 x 2 pi = 75.4 segments
    // Fractions above 1 are held at a full turn.
    EXPECT_EQ(ui_style::cooldown_polygon(10, 20, 32, 5.0f).size(), full.size());
    // The centre is the corner plus half the size: 10 + 16 = 26 and 20 + 16 = 36.
    EXPECT_FLOAT_EQ(full[0].x, 26.0f);
    EXPECT_FLOAT_EQ(full[0].y, 36.0f);
    EXPECT_NEAR(full[1].x, 26.0f, 1e-4); // starts at the top
    // The radius is 17, one more than half of 32. Screen y grows downwards, so the top is 36 - 17
    // = 19.
    EXPECT_NEAR(full[1].y, 36.0f - 17.0f, 1e-4);
    const auto quarter = ui_style::cooldown_polygon(10, 20, 32, 0.25f);
    EXPECT_NEAR(quarter.back().x, 26.0f + 17.0f, 1e-3); // clockwise: a quarter ends on the right
    EXPECT_NEAR(quarter.back().y, 36.0f, 1e-3);
}

TEST(UiStyleWidgets, DotsReserveTheirSpace)
{
    GuiHarness gui;
    const uint16_t cards[4] = {4001, 0, 0, 0};
    struct Case {
        int slots;
        bool options;
        float width; // 0: nothing drawn or reserved
        int shapes;
    };
    // Any positive count reserves the full row: 2 and 6 slots both take 37 px, 1 and 7 options
    // both take 47, so icons line up whatever the count. Zero and negative counts take no space.
    const Case cases[] = {{6, false, 37, 4}, {2, false, 37, 4}, {0, false, 0, 0}, {-1, false, 0, 0},
                          {7, true, 47, 5},  {1, true, 47, 5},  {0, true, 0, 0}};
    for (const Case& c : cases) {
        float width = -1.0f;
        int vertices = 0;
        gui.frame([&] {
            ImGui::Begin("dots", nullptr, ImGuiWindowFlags_NoSavedSettings);
            const int before_v = ImGui::GetWindowDrawList()->VtxBuffer.Size;
            const ImVec2 start = ImGui::GetCursorScreenPos();
            if (c.options)
                ui_style::draw_option_dots(c.slots);
            else
                ui_style::draw_slot_dots(c.slots, cards);
            // Puts the cursor directly behind the last item without spacing, so its distance from
            // the start is the reserved width. When nothing was submitted it stays at the start,
            // which gives 0.
            ImGui::SameLine(0, 0);
            width = ImGui::GetCursorScreenPos().x - start.x;
            vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size - before_v;
            ImGui::End();
        });
        EXPECT_FLOAT_EQ(width, c.width) << c.slots;
        // Only compares whether something was drawn, since the number of vertices per dot depends
        // on ImGui's tessellation.
        EXPECT_EQ(vertices > 0, c.shapes > 0) << c.slots;
    }
}

TEST(UiStyleWidgets, ShiftGridSnapWhileDragging)
{
    GuiHarness gui;
    ImVec2 pos;
    auto window = [&] {
        // Set once only: a position set every frame would overwrite the snapped one.
        ImGui::SetNextWindowPos(ImVec2(37, 50), ImGuiCond_Once);
        ImGui::SetNextWindowSize(ImVec2(200, 100), ImGuiCond_Once);
        ImGui::Begin("snap", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ui_style::shift_grid_snap();
        pos = ImGui::GetWindowPos();
        ImGui::End();
    };
    // Inside the window, which covers 37 to 237 by 50 to 150, so the later press lands on it.
    gui.mouse_move(100, 100);
    gui.frame(window);
    gui.frame(window);
    EXPECT_EQ(pos.x, 37.0f); // no Shift: stays
    gui.mouse_down();
    gui.frame(window);
    gui.frame(window);
    EXPECT_EQ(pos.x, 37.0f); // Shift not held
    // Shift joins a button that is already held. The mouse itself hasn't moved since the press, so
    // the change of place comes from the snap alone.
    gui.key_down(imgui_compat::Key::LeftShift);
    gui.frame(window);
    gui.frame(window);
    // Both coordinates land on multiples of 16: 37 goes to 32 and 50 to 48.
    EXPECT_EQ(pos.x, 32.0f);
    EXPECT_EQ(pos.y, 48.0f);
    // Key and button are released and one more frame is run, so that the drag ends inside the
    // test.
    gui.key_up(imgui_compat::Key::LeftShift);
    gui.mouse_up();
    gui.frame(window);
}

TEST(UiStyleWidgets, TooltipsOnlyForHoveredKnownItems)
{
    load_items();
    GuiHarness gui;
    struct Case {
        uint16_t id;
        bool identified;
        bool hover;
        bool tooltip;
    };
    const Case cases[] = {{1101, true, true, true},
                          {1101, false, true, true},  // "Unidentified"
                          {9999, true, true, false},  // unknown id
                          {19503, true, true, false}, // no name
                          {1101, true, false, false}};
    for (const Case& c : cases) {
        bool shown = false;
        auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::SetNextWindowSize(ImVec2(200, 200));
            ImGui::Begin("items", nullptr, ImGuiWindowFlags_NoSavedSettings);
            ui_style::item_icon(c.id, 32); // no icons loaded: the placeholder square
            // Has to follow the icon directly: it is given no position or id, so the item
            // submitted last is what it can test for hovering.
            ui_style::item_tooltip(c.id, c.identified, 0x2000, 0x03);
            ImGui::End();
            // ImGui keeps a tooltip's window object after it closes, so from the second case on
            // finding it proves nothing; Active tells whether it was used in this frame.
            ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
            shown = tip && tip->Active;
        };
        // The first point lies on the icon, the second inside the same window but away from it.
        gui.mouse_move(c.hover ? 30.0f : 150.0f, c.hover ? 50.0f : 180.0f);
        gui.frame(body);
        // Hovering is decided with the window layout of the frame before, so the first frame only
        // sets up the second.
        gui.frame(body);
        EXPECT_EQ(shown, c.tooltip) << c.id << " " << c.identified;
    }
}

// A window set to open partly below the display is kept on it, and the player can still drag
// it: a place set with a condition that has already been used (first use, once, appearing)
// does not pull it back. A place set every frame holds it, inside the display.
TEST(UiStyleWidgets, KeptOnScreenAndStillDraggable)
{
    struct Case {
        const char* what;
        ImGuiCond cond;
        bool draggable;
    };
    const Case cases[] = {{"first use", ImGuiCond_FirstUseEver, true},
                          {"once", ImGuiCond_Once, true},
                          {"appearing", ImGuiCond_Appearing, true},
                          {"every frame", ImGuiCond_Always, false}};
    for (const Case& c : cases) {
        // A new context for each case, because ImGui remembers a window by name and the "first
        // use" condition would already be spent.
        GuiHarness gui(800, 600);
        ImGui::GetIO().ConfigWindowsMoveFromTitleBarOnly = true;
        ImGuiWindow* w = nullptr;
        auto window = [&] {
            ImGui::SetNextWindowPos(ImVec2(220, 450), c.cond); // 300 high: 150 px below the display
            ImGui::SetNextWindowSize(ImVec2(360, 300), ImGuiCond_Always);
            // Stands between the SetNextWindow calls and Begin, since it adjusts the pending
            // position, and gets the same name as Begin.
            ui_style::keep_next_window_on_screen("kept");
            ImGui::Begin("kept", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse);
            w = ImGui::GetCurrentWindow();
            ImGui::End();
        };
        gui.frame(window);
        gui.frame(window);
        gui.frame(window);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Pos.x, 220.0f) << c.what;
        // 600 - 300 = 300 is the lowest place where the whole window fits. Its x is untouched, as
        // 220 + 360 = 580 lies within 800.
        EXPECT_EQ(w->Pos.y, 300.0f) << c.what << ": moved up onto the display";
        // Drag the title bar 200 px left and 150 up, then let go.
        gui.drag(ImVec2(300, 310), ImVec2(100, 160), 5, window);
        // Further frames after the release show that the place lasts and isn't pulled back later.
        gui.frame(window);
        gui.frame(window);
        if (c.draggable) {
            // The drag moves by 100 - 300 = -200 and 160 - 310 = -150, so 220 becomes 20 and 300
            // becomes 150.
            EXPECT_EQ(w->Pos.x, 20.0f) << c.what;
            EXPECT_EQ(w->Pos.y, 150.0f) << c.what;
        } else {
            // The position is requested as 450 in every frame and raised to 300 each time, so the
            // drag leaves no trace.
            EXPECT_EQ(w->Pos.x, 220.0f) << c.what;
            EXPECT_EQ(w->Pos.y, 300.0f) << c.what;
        }
    }
}
