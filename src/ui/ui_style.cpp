/*
 * Holds the look of the interface: its fonts, the dark and Classic colours, small widgets drawn
 * with Dear ImGui, and the names and labels of items and skills. load_fonts() fills the ui_font_*
 * pointers, and apply() then writes the chosen theme into the COL_* colours and the ImGui style,
 * which the widgets read as they draw. Text with colour codes is first laid out as runs and then
 * drawn from them. Item names come from g_item_db, joined with card names that
 * load_card_name_tables() has stored. Widgets that use the current window belong between its Begin
 * and End.
 */
#include "ui/ui_style.h"

#include "data/item_db.h"
#include "data/item_icons.h"
#include "data/skill_db.h"
#include "platform/ascii.h"
#include "ui/hud_layout.h"
#include "ui/imgui_compat.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// Null until load_fonts() has run and again after forget_fonts(). apply() and the text code test
// for null and then leave ImGui's own font in use.
ImFont* ui_font_body = nullptr;
ImFont* ui_font_dialog = nullptr;
ImFont* ui_font_header = nullptr;
ImFont* ui_font_dmg = nullptr;
ImFont* ui_font_dmg_sm = nullptr;

namespace ui_style {

void (*ui_sound_fn)(const char* name) = nullptr;
bool ui_sound_played_this_frame = false;

// =============================================================================================
// Types and state
// =============================================================================================

namespace {

// One font to load: file at size is tried first, then fallback at fallback_size. target points at
// the global that receives the result, and the oversampling holds for both files.
struct FontSpec {
    ImFont** target;
    const char* file;
    float size;
    const char* fallback;
    float fallback_size;
    int oversample_h;
    int oversample_v;
};

// clang-format off
const FontSpec FONTS[] = {
    {&ui_font_body,   "assets/fonts/Rajdhani-Medium.ttf", 16, "assets/fonts/Roboto-Medium.ttf", 15, 2, 2},
    {&ui_font_dialog, "assets/fonts/Rajdhani-Medium.ttf", 20, "assets/fonts/Roboto-Medium.ttf", 19, 2, 2},
    {&ui_font_header, "assets/fonts/Exo2-Bold.ttf",       17, "assets/fonts/Roboto-Medium.ttf", 17, 2, 2},
    {&ui_font_dmg,    "assets/fonts/Exo2-Black.ttf",      28, "assets/fonts/Exo2-Bold.ttf",     28, 3, 2},
    {&ui_font_dmg_sm, "assets/fonts/Exo2-Black.ttf",      19, "assets/fonts/Exo2-Bold.ttf",     19, 3, 2},
};

// The two values of one ImGui colour slot. Each row names its slot, so the order of the rows does
// not matter.
struct ThemeColour {
    ImGuiCol slot;
    ImVec4 dark;
    ImVec4 classic;
};

// apply() writes these slots on each switch of theme, so a row needs both values. A slot that is
// not listed keeps what the ImGui style already holds.
const ThemeColour THEME_COLOURS[] = {
    {ImGuiCol_Text,                  {0.878f, 0.878f, 0.878f, 1.0f}, {0.1f, 0.1f, 0.1f, 1.0f}},
    {ImGuiCol_TextDisabled,          {1.0f, 1.0f, 1.0f, 0.5f},       {0.45f, 0.45f, 0.45f, 1.0f}},
    {ImGuiCol_WindowBg,              {0.02f, 0.03f, 0.08f, 0.92f},   {0.94f, 0.94f, 0.94f, 0.96f}},
    {ImGuiCol_ChildBg,               {0.01f, 0.02f, 0.07f, 0.6f},    {0.92f, 0.92f, 0.93f, 0.6f}},
    {ImGuiCol_PopupBg,               {0.0f, 0.02f, 0.06f, 0.98f},    {0.88f, 0.88f, 0.9f, 0.98f}},
    {ImGuiCol_Border,                {1.0f, 1.0f, 1.0f, 0.08f},      {0.0f, 0.0f, 0.0f, 0.15f}},
    {ImGuiCol_BorderShadow,          {0.0f, 0.0f, 0.0f, 0.0f},       {0.0f, 0.0f, 0.0f, 0.0f}},
    {ImGuiCol_FrameBg,               {0.03f, 0.05f, 0.12f, 0.85f},   {0.86f, 0.86f, 0.88f, 0.9f}},
    {ImGuiCol_FrameBgHovered,        {0.06f, 0.09f, 0.2f, 0.95f},    {0.78f, 0.82f, 0.9f, 0.95f}},
    {ImGuiCol_FrameBgActive,         {0.08f, 0.12f, 0.28f, 1.0f},    {0.72f, 0.78f, 0.9f, 1.0f}},
    {ImGuiCol_TitleBg,               {0.04f, 0.04f, 0.1f, 1.0f},     {0.8f, 0.82f, 0.88f, 1.0f}},
    {ImGuiCol_TitleBgActive,         {0.06f, 0.07f, 0.16f, 1.0f},    {0.7f, 0.75f, 0.88f, 1.0f}},
    {ImGuiCol_TitleBgCollapsed,      {0.04f, 0.04f, 0.1f, 1.0f},     {0.85f, 0.85f, 0.88f, 1.0f}},
    {ImGuiCol_MenuBarBg,             {0.0f, 0.02f, 0.06f, 0.98f},    {0.88f, 0.88f, 0.9f, 0.98f}},
    {ImGuiCol_ScrollbarBg,           {0.0f, 0.0f, 0.0f, 0.25f},      {0.0f, 0.0f, 0.0f, 0.08f}},
    {ImGuiCol_ScrollbarGrab,         {1.0f, 0.698f, 0.251f, 0.4f},   {0.5f, 0.55f, 0.65f, 0.6f}},
    {ImGuiCol_ScrollbarGrabHovered,  {1.0f, 0.698f, 0.251f, 0.65f},  {0.4f, 0.5f, 0.7f, 0.8f}},
    {ImGuiCol_ScrollbarGrabActive,   {1.0f, 0.698f, 0.251f, 1.0f},   {0.3f, 0.52f, 0.8f, 1.0f}},
    {ImGuiCol_CheckMark,             {1.0f, 0.698f, 0.251f, 1.0f},   {0.3f, 0.52f, 0.8f, 1.0f}},
    {ImGuiCol_SliderGrab,            {1.0f, 0.698f, 0.251f, 0.75f},  {0.3f, 0.52f, 0.8f, 0.75f}},
    {ImGuiCol_SliderGrabActive,      {1.0f, 0.698f, 0.251f, 1.0f},   {0.3f, 0.52f, 0.8f, 1.0f}},
    {ImGuiCol_Button,                {0.12f, 0.2f, 0.45f, 1.0f},     {0.72f, 0.73f, 0.76f, 1.0f}},
    {ImGuiCol_ButtonHovered,         {0.22f, 0.35f, 0.65f, 1.0f},    {0.62f, 0.68f, 0.82f, 1.0f}},
    {ImGuiCol_ButtonActive,          {1.0f, 0.698f, 0.251f, 0.5f},   {0.3f, 0.52f, 0.8f, 0.65f}},
    {ImGuiCol_Header,                {1.0f, 0.698f, 0.251f, 0.15f},  {0.3f, 0.52f, 0.8f, 0.2f}},
    {ImGuiCol_HeaderHovered,         {1.0f, 0.698f, 0.251f, 0.25f},  {0.3f, 0.52f, 0.8f, 0.35f}},
    {ImGuiCol_HeaderActive,          {1.0f, 0.698f, 0.251f, 0.4f},   {0.3f, 0.52f, 0.8f, 0.5f}},
    {ImGuiCol_Separator,             {1.0f, 1.0f, 1.0f, 0.12f},      {0.0f, 0.0f, 0.0f, 0.15f}},
    {ImGuiCol_SeparatorHovered,      {1.0f, 0.698f, 0.251f, 0.45f},  {0.3f, 0.52f, 0.8f, 0.45f}},
    {ImGuiCol_SeparatorActive,       {1.0f, 0.698f, 0.251f, 1.0f},   {0.3f, 0.52f, 0.8f, 1.0f}},
    {ImGuiCol_ResizeGrip,            {1.0f, 0.698f, 0.251f, 0.18f},  {0.3f, 0.52f, 0.8f, 0.25f}},
    {ImGuiCol_ResizeGripHovered,     {1.0f, 0.698f, 0.251f, 0.45f},  {0.3f, 0.52f, 0.8f, 0.5f}},
    {ImGuiCol_ResizeGripActive,      {1.0f, 0.698f, 0.251f, 1.0f},   {0.3f, 0.52f, 0.8f, 1.0f}},
    {ImGuiCol_TabHovered,            {1.0f, 0.698f, 0.251f, 0.25f},  {0.6f, 0.72f, 0.9f, 0.6f}},
    {ImGuiCol_Tab,                   {0.03f, 0.05f, 0.12f, 0.9f},    {0.82f, 0.84f, 0.88f, 0.9f}},
    {ImGuiCol_TabSelected,           {1.0f, 0.698f, 0.251f, 0.7f},   {0.5f, 0.65f, 0.88f, 0.8f}},
    {ImGuiCol_TabDimmed,             {0.02f, 0.03f, 0.08f, 0.9f},    {0.88f, 0.88f, 0.9f, 0.9f}},
    {ImGuiCol_TabDimmedSelected,     {0.05f, 0.07f, 0.18f, 0.9f},    {0.78f, 0.82f, 0.9f, 0.9f}},
    {ImGuiCol_PlotLines,             {0.435f, 0.812f, 1.0f, 1.0f},   {0.3f, 0.52f, 0.8f, 1.0f}},
    {ImGuiCol_PlotLinesHovered,      {1.0f, 0.698f, 0.251f, 1.0f},   {0.8f, 0.4f, 0.2f, 1.0f}},
    {ImGuiCol_PlotHistogram,         {1.0f, 0.698f, 0.251f, 1.0f},   {0.3f, 0.52f, 0.8f, 1.0f}},
    {ImGuiCol_PlotHistogramHovered,  {1.0f, 0.8f, 0.4f, 1.0f},       {0.8f, 0.5f, 0.3f, 1.0f}},
    {ImGuiCol_TableHeaderBg,         {0.02f, 0.04f, 0.1f, 1.0f},     {0.82f, 0.84f, 0.88f, 1.0f}},
    {ImGuiCol_TableBorderStrong,     {1.0f, 1.0f, 1.0f, 0.12f},      {0.0f, 0.0f, 0.0f, 0.15f}},
    {ImGuiCol_TableBorderLight,      {1.0f, 1.0f, 1.0f, 0.06f},      {0.0f, 0.0f, 0.0f, 0.08f}},
    {ImGuiCol_TableRowBg,            {0.0f, 0.0f, 0.0f, 0.0f},       {0.0f, 0.0f, 0.0f, 0.0f}},
    {ImGuiCol_TableRowBgAlt,         {1.0f, 1.0f, 1.0f, 0.03f},      {0.0f, 0.0f, 0.0f, 0.04f}},
    {ImGuiCol_TextSelectedBg,        {1.0f, 0.698f, 0.251f, 0.25f},  {0.3f, 0.52f, 0.8f, 0.3f}},
    {ImGuiCol_DragDropTarget,        {1.0f, 0.698f, 0.251f, 1.0f},   {0.3f, 0.52f, 0.8f, 1.0f}},
    {ImGuiCol_NavCursor,             {1.0f, 0.698f, 0.251f, 0.8f},   {0.3f, 0.52f, 0.8f, 0.8f}},
    {ImGuiCol_NavWindowingHighlight, {1.0f, 0.698f, 0.251f, 0.7f},   {0.3f, 0.52f, 0.8f, 0.7f}},
    {ImGuiCol_NavWindowingDimBg,     {0.0f, 0.0f, 0.0f, 0.5f},       {0.0f, 0.0f, 0.0f, 0.3f}},
    {ImGuiCol_ModalWindowDimBg,      {0.0f, 0.0f, 0.0f, 0.6f},       {0.0f, 0.0f, 0.0f, 0.4f}},
};

// Indexed by view_id in unidentified_label(), so the order matters: 11 is "Bow". Entry 0 also
// serves view ids past the end of the list.
const char* const WEAPON_LABELS[] = {
    "Weapon", "Dagger", "Sword", "Two-handed Sword", "Spear", "Two-handed Spear", "Axe", "Two-handed Axe",
    "Mace", "Two-handed Mace", "Staff", "Bow", "Knuckle", "Instrument", "Whip", "Book", "Katar", "Revolver",
    "Rifle", "Gatling Gun", "Shotgun", "Grenade Launcher", "Huuma Shuriken", "Two-handed Staff",
};
// clang-format on

std::unordered_map<uint16_t, std::string> s_card_names; // card item id -> name shown with the item
// Has an effect only for cards that are in s_card_names too, as item_name_with_cards() skips a
// card without a name.
std::unordered_set<uint16_t> s_card_postfix;            // card ids whose name goes after the item name
const PlayerStatus* s_player_stats = nullptr;           // the player's current status; null when none

constexpr float PI = 3.14159265358979f;

constexpr ImU32 rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

// =============================================================================================
// Internal helpers
// =============================================================================================

// True for the first bytes of a TrueType or OpenType font (or a collection).
bool looks_like_font(const std::vector<char>& data)
{
    if (data.size() < 12)
        return false;
    const std::string_view tag(data.data(), 4);
    // The first tag begins with a null byte, so its length is given; as a plain literal it would
    // compare as empty text.
    return tag == std::string_view("\0\1\0\0", 4) || tag == "true" || tag == "OTTO" || tag == "ttcf";
}

// Basic Latin and Latin-1, plus the dashes, quotes and ellipsis of General Punctuation:
// the interface's own texts use the long dash ("Failed to load map — ..."); and the signs
// "≠", "≤" and "≥" that item script conditions are written with ("Refine ≥ 7").
const ImWchar* ui_glyph_ranges()
{
    // Pairs of first and last code point, ended by 0; a single sign is a pair of equal values, as
    // with 0x2260. The array is static because the atlas keeps the pointer and reads it when it
    // builds the glyphs, after this call has returned.
    static const ImWchar ranges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2260, 0x2260, 0x2264, 0x2265, 0};
    return ranges;
}

// Loads one font file into the atlas, or returns null when it cannot be read or does not start
// like a font, so that load_fonts() can try its next choice. The bytes are checked before they are
// handed over, since a file of another kind would fail only later, when the atlas is built.
ImFont* add_font_file(const std::filesystem::path& path, float size, int oversample_h, int oversample_v)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The upper bound belongs to the cast below: AddFontFromMemoryTTF takes the size as an int.
    if (!looks_like_font(data) || data.size() > static_cast<size_t>(INT32_MAX))
        return nullptr;
    // The atlas owns the copy and frees it.
    void* owned = IM_ALLOC(data.size());
    std::memcpy(owned, data.data(), data.size());
    ImFontConfig cfg;
    cfg.OversampleH = oversample_h;
    cfg.OversampleV = oversample_v;
    cfg.GlyphRanges = ui_glyph_ranges();
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(owned, static_cast<int>(data.size()), size, &cfg);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Moves each colour channel 30 % of the way to white and keeps alpha: 0 becomes 0.3, 0.5 becomes
// 0.65 and 1 stays 1. Italic runs are shown this way, as FONTS has no slanted font.
ImVec4 lighten(const ImVec4& c) { return ImVec4(0.7f * c.x + 0.3f, 0.7f * c.y + 0.3f, 0.7f * c.z + 0.3f, c.w); }

// The lines of a table text, split at "\n", "\r" or "\r\n", without empty ones and
// "//" comments.
std::vector<std::string_view> table_lines(const uint8_t* data, size_t len)
{
    // The result holds views into data, not copies, so the caller's bytes have to stay in place
    // while the lines are used.
    std::vector<std::string_view> lines;
    if (!data)
        return lines;
    const std::string_view text(reinterpret_cast<const char*>(data), len);
    size_t pos = 0;
    while (pos < text.size()) {
        // Either character ends a line by itself. "\r\n" therefore leaves an empty line between
        // the two, which the test below drops.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.substr(0, 2) != "//")
            lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

// atoi of the text before the first '#' as a card id; 0 when it is none (outside
// 1..65535) or there is no '#'.
uint16_t card_id_of(std::string_view line, size_t& hash)
{
    hash = line.find('#');
    if (hash == std::string_view::npos)
        return 0;
    // strtol needs a terminated string, which a view is not, hence the copy. A number too large
    // for long comes back as the largest long and then fails the range test.
    const std::string head(line.substr(0, hash));
    const long id = std::strtol(head.c_str(), nullptr, 10);
    return id >= 1 && id <= 65535 ? static_cast<uint16_t>(id) : 0;
}

// Draws a faint frame where an icon is missing. The draw list does not move ImGui's cursor, so the
// Dummy takes up the space an image would, and the layout is the same with or without the icon.
void placeholder_square(float size)
{
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRect(p, ImVec2(p.x + size, p.y + size), rgba(180, 180, 180, 64), 2.0f, 0, 1.0f);
    ImGui::Dummy(ImVec2(size, size));
}

void icon_or_placeholder(uint32_t texture, float size)
{
    if (texture != 0)
        ImGui::Image(imgui_compat::texture_id(texture), ImVec2(size, size));
    else
        placeholder_square(size);
}

} // namespace

// =============================================================================================
// Fonts and themes
// =============================================================================================

void forget_fonts() { ui_font_body = ui_font_dialog = ui_font_header = ui_font_dmg = ui_font_dmg_sm = nullptr; }

// Fills the ui_font_* pointers from FONTS: the named file, else the fallback, else the font built
// into Dear ImGui, so missing files still leave a font to draw with. It needs an ImGui context and
// has to run before apply(), which makes ui_font_body the default font.
void load_fonts(const std::filesystem::path& folder)
{
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (const FontSpec& f : FONTS) {
        ImFont* font = add_font_file(folder / f.file, f.size, f.oversample_h, f.oversample_v);
        if (!font)
            font = add_font_file(folder / f.fallback, f.fallback_size, f.oversample_h, f.oversample_v);
        if (!font)
            font = atlas->AddFontDefault();
        *f.target = font;
    }
}

namespace {

// Set by apply() and read by themed(), so colours that go through themed() follow a switch of
// theme the next time they are drawn.
bool s_classic = false; // the theme in use is the Classic one

// The named colours in the Classic theme, in the order of the list below.
struct NamedColour {
    ImVec4* colour;
    ImVec4 dark;
    ImVec4 classic;
};

// Relative luminance of an sRGB colour, from 0 for black to 1 for white. Each channel is clamped,
// turned into linear light and weighted, green the most and blue the least. Alpha plays no part.
float luminance(const ImVec4& c)
{
    auto channel = [](float v) {
        v = std::clamp(v, 0.0f, 1.0f);
        return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * channel(c.x) + 0.7152f * channel(c.y) + 0.0722f * channel(c.z);
}

} // namespace

ImVec4 themed(const ImVec4& c)
{
    if (!s_classic)
        return c;
    // Down to a relative luminance of 0.1 (about 4:1 against the light panels), each channel
    // scaled alike so that the hue stays; a faint colour at least three quarters opaque.
    const float lum = luminance(c);
    // Luminance grows roughly with the power 2.2 of the channels, so the factor is the ratio to
    // the inverse power. White has luminance 1, which gives a factor of about 0.35 and so a dark
    // grey of 0.35. A colour at or below 0.1 keeps its channels.
    const float scale = lum > 0.1f ? std::pow(0.1f / lum, 1.0f / 2.2f) : 1.0f;
    return ImVec4(c.x * scale, c.y * scale, c.z * scale, std::max(c.w, 0.75f));
}

// Picks by sign: green above 0, red below 0, the plain text colour for 0. COL_TEXT does not go
// through themed(), because apply() has already set it for the theme.
ImVec4 script_tone_colour(int tone)
{
    if (tone > 0)
        return themed(ImVec4(0.35f, 1.0f, 0.35f, 1.0f));
    if (tone < 0)
        return themed(ImVec4(1.0f, 0.4f, 0.4f, 1.0f));
    return COL_TEXT;
}

// Switches the interface to a theme: 1 is Classic and any other value is dark. It writes the COL_*
// colours, the ImGui style and the default font, so it needs an ImGui context, and it can be
// called again to switch. The sizes are the same in both themes apart from the frame border.
void apply(int theme)
{
    const bool classic = theme == 1;
    s_classic = classic;
    // clang-format off
    const NamedColour named[] = {
        {&COL_TEXT,       dark::COL_TEXT,       {0.1f, 0.1f, 0.1f, 1.0f}},
        {&COL_TEXT_DIM,   dark::COL_TEXT_DIM,   {0.0f, 0.0f, 0.0f, 0.55f}},
        {&COL_BG,         dark::COL_BG,         {0.94f, 0.94f, 0.94f, 0.96f}},
        {&COL_BTN,        dark::COL_BTN,        {0.72f, 0.73f, 0.76f, 1.0f}},
        {&COL_BTN_HOVER,  dark::COL_BTN_HOVER,  {0.62f, 0.68f, 0.82f, 1.0f}},
        {&COL_BTN_ACTIVE, dark::COL_BTN_ACTIVE, {0.3f, 0.52f, 0.8f, 0.65f}},
        {&COL_GOLD,       dark::COL_GOLD,       {0.62f, 0.38f, 0.0f, 1.0f}},
        {&COL_RED,        dark::COL_RED,        {0.75f, 0.1f, 0.1f, 1.0f}},
        {&COL_GREEN,      dark::COL_GREEN,      {0.1f, 0.5f, 0.1f, 1.0f}},
        {&COL_BLUE,       dark::COL_BLUE,       {0.1f, 0.35f, 0.7f, 1.0f}},
    };
    // clang-format on
    for (const NamedColour& n : named)
        *n.colour = classic ? n.classic : n.dark;
    ImGuiStyle& st = ImGui::GetStyle();
    st.WindowPadding = ImVec2(12, 10);
    st.WindowRounding = 6;
    st.WindowBorderSize = 1;
    st.ChildRounding = 4;
    st.PopupRounding = 4;
    st.PopupBorderSize = 1;
    st.FramePadding = ImVec2(8, 5);
    st.FrameRounding = 4;
    st.FrameBorderSize = classic ? 1.0f : 0.0f;
    st.ItemSpacing = ImVec2(8, 6);
    st.ItemInnerSpacing = ImVec2(6, 4);
    st.IndentSpacing = 16;
    st.ScrollbarSize = 10;
    st.ScrollbarRounding = 4;
    st.GrabMinSize = 8;
    st.GrabRounding = 4;
    for (const ThemeColour& c : THEME_COLOURS)
        st.Colors[c.slot] = classic ? c.classic : c.dark;
    // Without a loaded body font the default font is left as it was.
    if (ui_font_body)
        ImGui::GetIO().FontDefault = ui_font_body;
}

// =============================================================================================
// Text with colour codes
// =============================================================================================

TextLayout layout_text_with_codes(const char* text, const ImVec4& base, float wrap_width, float line_height,
                                  const TextWidthFn& width)
{
    // Turns coded text into runs placed relative to the text's origin and draws nothing. Widths
    // come from the caller's function, so no font is needed here. x is the pen on the current line
    // and y the top of that line. Colour, bold and italic stay in force across line ends and wraps
    // until a code changes them.
    TextLayout out;
    if (!text || !*text)
        return out;
    float x = 0.0f;
    float y = 0.0f;
    ImVec4 colour = base;
    bool bold = false;
    bool italic = false;

    // Adds a piece at the pen. When the last run is on the same line and looks the same, the piece
    // joins it: pieces follow each other without a gap, so the x of the run still holds. The
    // floats can be compared exactly because equal styles come from the same steps.
    auto emit = [&](const char* begin, const char* end, float w) {
        const ImVec4 shown = italic ? lighten(colour) : colour;
        if (!out.runs.empty()) {
            TextRun& last = out.runs.back();
            if (last.y == y && last.bold == bold && last.italic == italic && last.colour.x == shown.x &&
                last.colour.y == shown.y && last.colour.z == shown.z && last.colour.w == shown.w) {
                last.text.append(begin, end);
                x += w;
                return;
            }
        }
        out.runs.push_back(TextRun{std::string(begin, end), x, y, shown, bold, italic});
        x += w;
    };

    const char* p = text;
    while (*p) {
        if (*p == '^') {
            // ^b1 and ^b0 turn bold on and off, ^i1 and ^i0 italic. p[2] is read only after p[1]
            // has matched, so a caret at the very end reads no further than the terminator.
            if ((p[1] == 'b' || p[1] == 'i') && (p[2] == '0' || p[2] == '1')) {
                (p[1] == 'b' ? bold : italic) = p[2] == '1';
                p += 3;
                continue;
            }
            int v[6];
            int n = 0;
            // Stops at the terminator as well as at the first character that is no hex digit, so
            // "^ff" at the end of the text gives n = 2 and reads nothing beyond it.
            while (n < 6 && p[1 + n] && (v[n] = ascii::hex_digit(p[1 + n])) >= 0)
                ++n;
            if (n == 6) {
                const int r = v[0] * 16 + v[1];
                const int g = v[2] * 16 + v[3];
                const int b = v[4] * 16 + v[5];
                // ^000000 goes back to the base colour instead of black. ^ff8000 gives red 1,
                // green about 0.5 and blue 0, fully opaque even when the base colour is not.
                colour = (r | g | b) == 0 ? base : ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                p += 7;
            } else {
                p += 1; // not a code: the caret is dropped
            }
            continue;
        }
        if (*p == '\n') {
            x = 0.0f;
            y += line_height;
            ++out.lines;
            ++p;
            continue;
        }
        // The stretch up to the next code or line end has one style, so its words can be measured
        // with one font.
        const char* end = p;
        while (*end && *end != '^' && *end != '\n')
            ++end;
        const char* q = p;
        while (q < end) {
            // A word carries the blanks before it: "a  b" is split into "a" and "  b". This keeps
            // the spacing while the word stays on the line and lets a wrap drop it.
            const char* word = q;
            while (q < end && is_blank(*q))
                ++q;
            const char* glyphs = q;
            while (q < end && !is_blank(*q))
                ++q;
            float w = width(word, q, bold);
            // With a wrap width of 100 and the pen at 80, " cat" with a width of 30 would end at
            // 110, so it moves to the next line and "cat" is measured again without its blank. At
            // x 0 nothing wraps: a word wider than the line is placed whole and sticks out, with
            // no empty line above it.
            if (x + w > wrap_width && x > 0.0f) {
                x = 0.0f;
                y += line_height;
                ++out.lines;
                word = glyphs;
                w = width(word, q, bold);
                if (word == q)
                    continue; // only blanks were left for the new line
            }
            emit(word, q, w);
        }
        p = end;
    }
    return out;
}

void text_with_codes(const char* text, const ImVec4& base, float wrap_width)
{
    if (!text || !*text)
        return;
    // A width of 0 or less asks for the rest of the window's width. When nothing is left there
    // either, the very large width below in effect turns wrapping off.
    float wrap = wrap_width;
    if (wrap <= 0.0f)
        wrap = ImGui::GetContentRegionAvail().x;
    if (wrap <= 0.0f)
        wrap = 9999.0f;
    ImFont* regular = ImGui::GetFont();
    const float regular_size = ImGui::GetFontSize();
    // Bold text uses the header font at that font's own size. The measuring function and the
    // AddText call below have to choose the same font and size, or runs would overlap or leave
    // gaps.
    ImFont* bold_font = ui_font_header ? ui_font_header : regular;
    const float bold_size = ui_font_header ? ui_font_header->FontSize : regular_size;
    const float lh = ImGui::GetTextLineHeight();
    const TextLayout layout =
        layout_text_with_codes(text, base, wrap, lh, [&](const char* b, const char* e, bool bold) {
            return bold ? bold_font->CalcTextSizeA(bold_size, FLT_MAX, 0.0f, b, e).x
                        : regular->CalcTextSizeA(regular_size, FLT_MAX, 0.0f, b, e).x;
        });
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const TextRun& r : layout.runs)
        dl->AddText(r.bold ? bold_font : regular, r.bold ? bold_size : regular_size,
                    ImVec2(origin.x + r.x, origin.y + r.y), ImGui::ColorConvertFloat4ToU32(r.colour), r.text.c_str());
    // The runs were drawn at absolute positions, which ImGui does not count as layout. This
    // reserves the wrap width and the height of the laid-out lines, so the next widget comes below
    // the text.
    ImGui::Dummy(ImVec2(wrap, lh * static_cast<float>(layout.lines)));
}

// =============================================================================================
// Widgets
// =============================================================================================

void gold_top_strip()
{
    const ImVec2 wp = ImGui::GetWindowPos();
    const float ww = ImGui::GetWindowWidth();
    // The strip begins 2 pixels below the title bar, whose height is the font size plus twice the
    // vertical frame padding. With a 16-pixel line and the padding of 5 from apply() that is 16 +
    // 10 + 2 = 28, and the strip ends at 31. Its gold is fixed and does not change with the theme.
    const float y = wp.y + ImGui::GetTextLineHeight() + 2.0f * ImGui::GetStyle().FramePadding.y + 2.0f;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(wp.x + 1.0f, y), ImVec2(wp.x + ww - 1.0f, y + 3.0f),
                                              rgba(255, 178, 64, 220));
    // Moves the content down by the gap and the strip, 2 + 3 pixels.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5.0f);
}

// Pairs with pop_title_font(), which has to get the same pointer: both do nothing on null, so a
// null on one side only would leave ImGui's font stack uneven.
void push_title_font(ImFont* font)
{
    if (font)
        ImGui::PushFont(font);
}

void pop_title_font(ImFont* font)
{
    if (!font)
        return;
    ImGui::PopFont();
    // Read, not written: a popup that did not open leaves the window outside every window
    // current, and a write would make Dear ImGui show its empty fallback window.
    ImGuiWindow* window = ImGui::GetCurrentContext()->CurrentWindow;
    if (!window)
        return;
    ImDrawList* dl = window->DrawList;
    // PushFont put the atlas texture on the stack of the window that was current before Begin,
    // while PopFont took one from the window that Begin made current. That window's stack may now
    // be empty, so the texture is put back for its later draw calls.
    if (dl->_TextureIdStack.Size == 0)
        dl->PushTextureID(ImGui::GetIO().Fonts->TexID);
}

namespace {

// Works out where ImGui would place the window that is about to begin, and sets a corrected place
// when part of it would lie off the display. It has to run after the caller's own
// SetNextWindowPos, which it reads, and before Begin, which uses up that data. A window that is
// new or was not shown in the last frame is left alone, as its size may not be known yet.
void keep_next_on_screen(ImGuiWindow* w)
{
    if (!w || !w->WasActive)
        return;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Where the window goes this frame: the place set for it now when its condition lets it
    // apply (a first-use place applies once, not every frame: the player may have dragged the
    // window since), else one a pivot left for the frame its size is known in (a new popup's
    // second frame), else where it is.
    ImVec2 pos = w->Pos;
    // The pivot tells which point of the window goes to the set place: x 400 with a pivot of 0.5
    // and a width of 200 puts the left edge at 300.
    if ((g.NextWindowData.Flags & ImGuiNextWindowDataFlags_HasPos) &&
        (w->SetWindowPosAllowFlags & g.NextWindowData.PosCond) != 0)
        pos = ImVec2(g.NextWindowData.PosVal.x - g.NextWindowData.PosPivotVal.x * w->Size.x,
                     g.NextWindowData.PosVal.y - g.NextWindowData.PosPivotVal.y * w->Size.y);
    else if (w->SetWindowPosVal.x != FLT_MAX)
        pos = ImVec2(w->SetWindowPosVal.x - w->SetWindowPosPivot.x * w->Size.x,
                     w->SetWindowPosVal.y - w->SetWindowPosPivot.y * w->Size.y);
    ImVec2 inside = pos;
    clamp_into_display(inside.x, inside.y, w->Size.x, w->Size.y, display.x, display.y);
    // When the place needs no correction, the caller's own settings stay as they are.
    if (inside.x == pos.x && inside.y == pos.y)
        return;
    w->SetWindowPosVal = ImVec2(FLT_MAX, FLT_MAX); // this place replaces a pending one
    ImGui::SetNextWindowPos(inside, ImGuiCond_Always, ImVec2(0, 0));
}

} // namespace

void keep_next_window_on_screen(const char* name) { keep_next_on_screen(ImGui::FindWindowByName(name)); }

void keep_next_popup_on_screen(const char* str_id)
{
    char name[20];
    // Dear ImGui names the window of a popup after its id in this way. GetID depends on the id
    // stack, so the call has to be made at the same id level as the popup's BeginPopup. The name
    // takes 16 characters and a terminator, which fit in the 20 bytes.
    ImFormatString(name, sizeof name, "##Popup_%08x", ImGui::GetID(str_id));
    keep_next_on_screen(ImGui::FindWindowByName(name));
}

// Begins a window with its title in the given font. The font is pushed only round Begin, so the
// content uses the font that was current before. False means the window is collapsed or clipped;
// End has to be called in that case too, as after a plain Begin.
bool begin_window(const char* title, ImFont* header_font, bool* open, int flags)
{
    push_title_font(header_font);
    const bool visible = ImGui::Begin(title, open, flags);
    pop_title_font(header_font);
    if (visible)
        gold_top_strip();
    return visible;
}

// Draws a bar whose length and colour both follow the fraction, with anything above 1 shown as
// full. A negative fraction or NaN fails the first test below and leaves just the dark background,
// as 0 does. A negative width takes the rest of the line.
void stat_bar(float fraction, const ImVec4& empty, const ImVec4& full, ImVec2 size)
{
    if (size.x < 0.0f)
        size.x = ImGui::GetContentRegionAvail().x;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), rgba(10, 15, 30, 200), 2.0f);
    if (fraction >= 0.0f) {
        const float f = std::min(fraction, 1.0f);
        if (f > 0.0f) {
            // At 0.25 the colour is three parts empty to one part full, and the fill covers a
            // quarter of the width.
            const ImVec4 c(empty.x + (full.x - empty.x) * f, empty.y + (full.y - empty.y) * f,
                           empty.z + (full.z - empty.z) * f, empty.w + (full.w - empty.w) * f);
            dl->AddRectFilled(p, ImVec2(p.x + size.x * f, p.y + size.y), ImGui::ColorConvertFloat4ToU32(c), 2.0f);
        }
    }
    ImGui::Dummy(size);
}

// While Shift and the left button are held over the current window, moves it to the nearest
// 16-pixel step: x 100 is 6.25 steps and goes to 96, x 104 is 6.5 steps and goes to 112. The
// second hover flag lets the test hold while a pressed item has the mouse.
void shift_grid_snap()
{
    if (!ImGui::GetIO().KeyShift || !ImGui::IsMouseDown(ImGuiMouseButton_Left) ||
        !ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
        return;
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 snapped(std::round(pos.x / 16.0f) * 16.0f, std::round(pos.y / 16.0f) * 16.0f);
    if (snapped.x != pos.x || snapped.y != pos.y)
        ImGui::SetWindowPos(snapped);
}

void item_icon(uint16_t item_id, float size) { icon_or_placeholder(g_item_icons.fetch(item_id), size); }

// A null or empty name gets the placeholder at once, so the icon store is asked only for names
// with some text.
void skill_icon(const char* resource_name, float size)
{
    if (!resource_name || !*resource_name) {
        placeholder_square(size);
        return;
    }
    icon_or_placeholder(g_item_icons.fetch_by_name(resource_name), size);
}

void costume_pill(uint32_t location)
{
    if (!is_costume_loc(location))
        return;
    ImGui::SameLine(0.0f, 6.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 ts = ImGui::CalcTextSize("Costume");
    const float lh = ImGui::GetTextLineHeight();
    // The pill is 2 pixels higher than its text and is centred on the line, so it may reach a
    // pixel above and below it. The Dummy further down takes only the line height, which keeps the
    // row from growing.
    const float top = p.y + (lh - (ts.y + 2.0f)) * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(p.x, top), ImVec2(p.x + ts.x + 8.0f, top + ts.y + 2.0f), rgba(80, 130, 200, 180), 4.0f);
    dl->AddText(ImVec2(p.x + 4.0f, top + 1.0f), rgba(255, 255, 255, 230), "Costume");
    ImGui::Dummy(ImVec2(ts.x + 8.0f, lh));
}

// Draws four dots whatever the count: filled gold for a slot with a card, a gold ring for an empty
// slot, grey for a slot the item does not have. Two slots with a card in the first give one gold
// dot, one ring and two grey dots. cards needs an entry for each slot up to four, or may be null,
// which shows the slots as empty. A count below 1 draws nothing and takes no space.
void draw_slot_dots(int slot_count, const uint16_t* cards)
{
    if (slot_count < 1)
        return;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float lh = ImGui::GetTextLineHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int used = std::min(slot_count, 4);
    for (int i = 0; i < 4; ++i) {
        const ImVec2 c(p.x + 3.5f + 10.0f * static_cast<float>(i), p.y + lh * 0.5f);
        if (i >= used)
            dl->AddCircleFilled(c, 3.5f, rgba(100, 100, 100, 120));
        else if (cards && cards[i] != 0)
            dl->AddCircleFilled(c, 3.5f, rgba(240, 200, 50, 255));
        else
            dl->AddCircle(c, 3.5f, rgba(240, 200, 50, 140), 0, 1.5f);
    }
    // Four dots 7 pixels wide at steps of 10: 3 * 10 + 7 = 37.
    ImGui::Dummy(ImVec2(37.0f, lh));
}

// Works like draw_slot_dots() with five places: filled blue up to the count and grey after it. A
// count above 5 looks the same as 5, and the width is 4 * 10 + 7 = 47.
void draw_option_dots(int option_count)
{
    if (option_count < 1)
        return;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float lh = ImGui::GetTextLineHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int used = std::min(option_count, 5);
    for (int i = 0; i < 5; ++i) {
        const ImVec2 c(p.x + 3.5f + 10.0f * static_cast<float>(i), p.y + lh * 0.5f);
        dl->AddCircleFilled(c, 3.5f, i < used ? rgba(80, 160, 240, 255) : rgba(100, 100, 100, 120));
    }
    ImGui::Dummy(ImVec2(47.0f, lh));
}

void trade_restriction_lines(uint16_t trade_flags)
{
    // Bit n of trade_flags belongs to entry n, so the order has to stay: 0x05 shows "Cannot Drop"
    // and "Cannot Sell". Bits above the sixth are ignored.
    static const char* const LINES[] = {"Cannot Drop", "Cannot Trade",   "Cannot Sell",
                                        "Cannot Cart", "Cannot Storage", "Cannot GStorage"};
    ImGui::Separator();
    ImGui::Indent(8.0f);
    for (int bit = 0; bit < 6; ++bit)
        if (trade_flags & (1u << bit))
            ImGui::TextColored(themed(ImVec4(0.9f, 0.4f, 0.4f, 1.0f)), "%s", LINES[bit]);
    ImGui::Unindent(8.0f);
}

// Adds a tooltip to the widget drawn just before the call, as IsItemHovered looks at the last
// item. An unidentified item shows that one word and neither its name nor its restrictions. An
// item for which item_name() finds nothing gets no tooltip.
void item_tooltip(uint16_t item_id, bool identified, uint32_t location, uint16_t trade_flags)
{
    if (!ImGui::IsItemHovered())
        return;
    if (!identified) {
        ImGui::BeginTooltip();
        ImGui::TextColored(COL_TEXT_DIM, "Unidentified");
        ImGui::EndTooltip();
        return;
    }
    const char* name = item_name(item_id, true);
    if (!name)
        return;
    ImGui::BeginTooltip();
    ImGui::TextColored(COL_GOLD, "%s", name);
    costume_pill(location);
    if (trade_flags != 0)
        trade_restriction_lines(trade_flags);
    ImGui::EndTooltip();
}

// Gives the outline of a pie wedge that covers the fraction of a circle: first the centre, then
// points along the arc. The arc starts at the top, at -PI / 2, and runs clockwise because y grows
// downwards on the screen. The result is empty for 0 and below; the negated test catches NaN as
// well.
std::vector<ImVec2> cooldown_polygon(float x, float y, float size, float fraction)
{
    std::vector<ImVec2> points;
    if (!(fraction > 0.0f))
        return points;
    const float f = std::min(fraction, 1.0f);
    const float angle = f * 2.0f * PI;
    // A longer arc gets more steps, with 8 as the least: 0.25 gives an angle of 1.57 and 18 steps,
    // a full circle 6.28 and 75. The loop also adds the end point, so with the centre there are
    // count + 2 points.
    const int count = std::max(8, static_cast<int>(12.0f * angle));
    const ImVec2 centre(x + size * 0.5f, y + size * 0.5f);
    const float radius = size * 0.5f + 1.0f;
    points.push_back(centre);
    for (int i = 0; i <= count; ++i) {
        const float a = -PI * 0.5f + angle * static_cast<float>(i) / static_cast<float>(count);
        points.emplace_back(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a));
    }
    return points;
}

void cooldown_overlay(ImDrawList* dl, float x, float y, float size, float fraction, uint32_t seconds)
{
    if (!dl)
        return;
    const std::vector<ImVec2> points = cooldown_polygon(x, y, size, fraction);
    if (points.empty())
        return;
    // The fill spreads triangles from the first point, which is the centre, so a wedge of more
    // than half a circle is covered although its shape is not convex.
    dl->AddConvexPolyFilled(points.data(), static_cast<int>(points.size()), rgba(0, 0, 0, 160));
    if (seconds == 0)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%u", seconds);
    ImFont* font = ImGui::GetFont();
    // The number grows with the icon, 22 pixels for an icon of 40, and is measured at that size to
    // be centred on it.
    const float font_size = 0.55f * size;
    const ImVec2 ts = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, text);
    const ImVec2 pos(x + (size - ts.x) * 0.5f, y + (size - ts.y) * 0.5f);
    outlined_text(dl, font, font_size, pos, rgba(255, 255, 255, 255), rgba(0, 0, 0, 255), text, nullptr);
}

// Shows the long description, wrapped at 360 pixels, with the name and id below it when the
// database has one; otherwise the name and id alone. Without a description or a name no tooltip
// opens. name may be null.
void skill_tooltip(uint16_t skill_id, const char* name)
{
    if (!ImGui::IsItemHovered())
        return;
    const SkillInfo* info = g_skill_db.find(skill_id);
    if (info && !info->long_description.empty()) {
        ImGui::BeginTooltip();
        text_with_codes(info->long_description.c_str(), COL_TEXT, 360.0f);
        if (name && *name)
            ImGui::TextColored(COL_TEXT_DIM, "%s  (ID %u)", name, static_cast<unsigned>(skill_id));
        else
            ImGui::TextColored(COL_TEXT_DIM, "ID %u", static_cast<unsigned>(skill_id));
        ImGui::EndTooltip();
        return;
    }
    if (name && *name) {
        ImGui::BeginTooltip();
        ImGui::TextColored(COL_TEXT_DIM, "%s  (ID %u)", name, static_cast<unsigned>(skill_id));
        ImGui::EndTooltip();
    }
}

// The tooltip takes over the text colour in force at the call, so COL_TEXT is pushed in case the
// caller has set another. The text goes through "%s", so a percent sign in it is shown as it
// stands.
void set_tooltip(const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, COL_TEXT);
    ImGui::SetTooltip("%s", text ? text : "");
    ImGui::PopStyleColor();
}

void help_icon(const char* title, const char* text)
{
    ImGui::SameLine(0.0f, 4.0f);
    const float lh = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 centre(p.x + 0.45f * lh, p.y + 0.5f * lh);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(centre, 0.45f * lh, ImGui::ColorConvertFloat4ToU32(COL_BTN_HOVER));
    const ImVec2 qs = ImGui::CalcTextSize("?");
    dl->AddText(ImVec2(centre.x - qs.x * 0.5f, centre.y - qs.y * 0.5f), rgba(255, 255, 255, 255), "?");
    ImGui::Dummy(ImVec2(0.9f * lh, lh));
    // The mouse is tested against the icon's rectangle by hand. Without the window test beside it,
    // the tooltip would also open when another window lies over the icon.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
        ImGui::IsMouseHoveringRect(p, ImVec2(p.x + 0.9f * lh, p.y + lh))) {
        ImGui::BeginTooltip();
        ImGui::TextColored(COL_GOLD, "%s", title ? title : "");
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::TextUnformatted(text ? text : "");
        ImGui::EndTooltip();
    }
}

// Draws a gold title under a separator line. The push and the pop test the same pointer, so
// ui_font_header must not change between them; when it is null the current font is used.
void section_header(const char* title)
{
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    if (ui_font_header)
        ImGui::PushFont(ui_font_header);
    ImGui::TextColored(COL_GOLD, "%s", title ? title : "");
    if (ui_font_header)
        ImGui::PopFont();
    ImGui::Spacing();
}

// =============================================================================================
// Names
// =============================================================================================

const char* item_name(uint16_t item_id, bool identified)
{
    const ItemInfo* info = g_item_db.find(item_id);
    if (!info)
        return nullptr;
    // The name asked for comes first and the other one fills in when it is empty. Null is returned
    // only for an unknown item or one with neither name. The result points into the database entry
    // and is valid no longer than that entry's text.
    const std::string& first = identified ? info->identifiedDisplayName : info->unidentifiedDisplayName;
    const std::string& second = identified ? info->unidentifiedDisplayName : info->identifiedDisplayName;
    const std::string& name = first.empty() ? second : first;
    if (name.empty())
        return nullptr;
    const char* text = name.c_str();
    // Skips the word by moving the pointer, without a copy: "Costume Hat" gives "Hat". In a
    // tooltip costume_pill() shows the word on its own.
    if (std::strncmp(text, "Costume ", 8) == 0)
        text += 8;
    return text;
}

// Puts the names of the inserted cards before or after the item's name. cards is null or points at
// four ids, where 0 is an empty slot. With no card name to add, the result is the pointer from
// item_name(); otherwise it is a buffer of this thread that the next such call overwrites, so a
// caller who needs two names has to copy the first.
const char* item_name_with_cards(uint16_t item_id, const uint16_t* cards, bool identified)
{
    const char* base = item_name(item_id, identified);
    if (!base || !cards)
        return base;
    uint16_t ids[4];
    int counts[4];
    int distinct = 0;
    for (int i = 0; i < 4; ++i) {
        if (cards[i] == 0 || !s_card_names.count(cards[i]))
            continue;
        // Equal cards are counted together and keep the order in which they first appear: the ids
        // 5, 7, 5, 0 give 5 twice and 7 once.
        int k = 0;
        while (k < distinct && ids[k] != cards[i])
            ++k;
        if (k == distinct) {
            ids[distinct] = cards[i];
            counts[distinct++] = 0;
        }
        ++counts[k];
    }
    if (distinct == 0)
        return base;
    // Indexed by the count, from 1 to 4, and a single card adds no word. Two cards named X and one
    // postfix card named Y on an item Z give "Double X Z Y".
    static const char* const MULTIPLIERS[] = {"", "", "Double ", "Triple ", "Quadruple "};
    std::string prefix;
    std::string suffix;
    for (int k = 0; k < distinct; ++k) {
        std::string& part = s_card_postfix.count(ids[k]) ? suffix : prefix;
        if (!part.empty())
            part += ' ';
        part += MULTIPLIERS[counts[k]];
        part += s_card_names[ids[k]];
    }
    std::string full = prefix;
    if (!full.empty())
        full += ' ';
    full += base;
    if (!suffix.empty())
        full += ' ' + suffix;
    thread_local char s_buffer[256];
    // A name of more than 255 bytes is cut to fit and still terminated.
    std::snprintf(s_buffer, sizeof s_buffer, "%s", full.c_str());
    return s_buffer;
}

// True when at least one of the bits 0x0400, 0x0800, 0x1000 and 0x2000 is set, whatever the other
// bits are.
bool is_costume_loc(uint32_t location) { return (location & 0x3C00u) != 0; }

// Chooses a label by the equip location, and by item_type only when the location is 0. The first
// match wins, so the order of the tests matters: 0x0022 has the bits of both weapon and shield and
// is named as a weapon. The results are constant strings that stay valid.
const char* unidentified_label(uint8_t item_type, uint32_t location, uint16_t view_id)
{
    if (location & 0x0002u)
        return view_id < std::size(WEAPON_LABELS) ? WEAPON_LABELS[view_id] : WEAPON_LABELS[0];
    if (location & 0x0020u)
        return "Shield";
    if (location & 0x0301u)
        return "Hat";
    if (location & 0x0010u)
        return "Armor";
    if (location & 0x0004u)
        return "Garment";
    if (location & 0x0040u)
        return "Shoes";
    if (location & 0x0088u)
        return "Accessory";
    // Reached by a location with none of the bits above, such as 0x0400, which is a costume one.
    if (location != 0)
        return "Equipment";
    switch (item_type) {
    case 0:
    case 2:
    case 11:
    case 18:
        return "Potion";
    case 3:
        return "Misc";
    case 4:
        return "Weapon";
    case 5:
        return "Equipment";
    case 6:
        return "Card";
    case 10:
        return "Ammo";
    default:
        return "Item";
    }
}

// Null covers both an unknown skill and an empty description, so a caller needs just one test.
const char* skill_description(uint16_t skill_id)
{
    const SkillInfo* info = g_skill_db.find(skill_id);
    return info && !info->description.empty() ? info->description.c_str() : nullptr;
}

// Tables: "<card id>#<name>#" lines (prefix names) and "<card id>#" lines (cards whose
// name goes after the item name). Lines split at "\n", "\r" or "\r\n"; empty lines and
// "//" comments are skipped.
void load_card_name_tables(const uint8_t* prefix_data, size_t prefix_len, const uint8_t* postfix_data,
                           size_t postfix_len)
{
    // New entries are added to those of earlier calls, and a later line for the same card replaces
    // its name.
    for (std::string_view line : table_lines(prefix_data, prefix_len)) {
        size_t hash = 0;
        const uint16_t id = card_id_of(line, hash);
        if (id == 0)
            continue;
        // In "4001#Name#" the first "#" is at 4 and the second at 9, so the name is the 9 - 4 - 1
        // = 4 bytes between them. A line without a second "#", or with nothing between the two, is
        // skipped.
        const size_t second = line.find('#', hash + 1);
        if (second == std::string_view::npos || second == hash + 1)
            continue;
        s_card_names[id] = std::string(line.substr(hash + 1, second - hash - 1));
    }
    for (std::string_view line : table_lines(postfix_data, postfix_len)) {
        size_t hash = 0;
        const uint16_t id = card_id_of(line, hash);
        if (id != 0)
            s_card_postfix.insert(id);
    }
}

// Keeps the pointer and makes no copy, so the object has to live as long as player_stats() may
// return it; pass null before it goes away.
void set_player_stats(const PlayerStatus* stats) { s_player_stats = stats; }
const PlayerStatus* player_stats() { return s_player_stats; }

// Writes the value with commas between groups of three digits, 1234567 as "1,234,567". With a null
// buffer or a size of 0 nothing is written.
void fmt_comma(int64_t value, char* buf, size_t size)
{
    if (!buf || size == 0)
        return;
    // The magnitude in unsigned arithmetic, so that the lowest value has one too.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    std::string grouped = value < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the number of digits still to come is a multiple of three: with 7
        // digits that is before index 1 and index 4. Index 0 is left out, or 123 would begin with
        // a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    // The terminator takes one byte of size. When the grouped form does not fit, the plain digits
    // are written: -1234 in a buffer of 6 gives "-1234", as "-1,234" needs 7 bytes. snprintf cuts
    // what is still too long.
    if (grouped.size() <= size - 1)
        std::memcpy(buf, grouped.c_str(), grouped.size() + 1);
    else
        std::snprintf(buf, size, "%lld", static_cast<long long>(value));
}

// ---- outlined text --------------------------------------------------------------------------

namespace {

// The copies of an outlined text in drawing order, as offsets from its position.
constexpr int OUTLINE_COPIES[9][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}, {0, 0}};

} // namespace

// Draws text with a one-pixel outline: eight copies in the outline colour round the position, then
// the text on top. Where it can, it lays the text out once and copies the vertices with a shift;
// otherwise it draws the copies one by one. A null end means up to the terminator, a null font the
// current one.
void outlined_text(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, ImU32 colour, ImU32 outline, const char* begin,
                   const char* end)
{
    if (!end)
        end = begin + std::strlen(begin);
    if (!font)
        font = ImGui::GetFont();
    // Lays out each copy separately, beginning with number from; that is 1 when the first outline
    // copy is already in the draw list. Number 8 is the text itself and comes last, so that it
    // covers the outline.
    const auto one_by_one = [&](int from) {
        for (int k = from; k < 9; ++k)
            dl->AddText(font, size,
                        ImVec2(pos.x + static_cast<float>(OUTLINE_COPIES[k][0]),
                               pos.y + static_cast<float>(OUTLINE_COPIES[k][1])),
                        k < 8 ? outline : colour, begin, end);
    };
    // The font lays out at whole pixels (the position cut toward zero) and drops the glyphs
    // outside the clip rectangle, one copy at a time: copies of the first layout are the same
    // only well inside it (a pixel or more from the origin, where cutting moves each copy
    // alike), on one line.
    const ImVec2 clip_min = dl->GetClipRectMin(), clip_max = dl->GetClipRectMax();
    const float left = std::trunc(pos.x) - 1.0f, top = std::trunc(pos.y) - 1.0f;
    // The vertical tests hold for the outermost copies: the lowest has its top 2 pixels below the
    // highest and must still begin above the bottom edge, and the highest must reach down to the
    // top edge. On the left a margin of one font size is kept. The right edge can be tested only
    // after the layout, when the width is known.
    const bool inside = left - size >= clip_min.x && top + 2.0f <= clip_max.y && top + size >= clip_min.y &&
                        std::fabs(pos.x) >= 2.0f && std::fabs(pos.y) >= 2.0f;
    // Glyphs with colours of their own are drawn in white with the outline's alpha, and this value
    // marks them among the vertices. With a white outline they could not be told from the others,
    // and with an alpha of 0 AddText leaves nothing to copy, so both cases are drawn one by one.
    const ImU32 untinted_outline = outline | ~IM_COL32_A_MASK;
    if (!inside || (outline & IM_COL32_A_MASK) == 0 || untinted_outline == outline ||
        std::find(begin, end, '\n') != end) {
        one_by_one(0);
        return;
    }
    // Marks where the first copy begins in the buffers; first_index is the number its first vertex
    // will have in the index buffer.
    const int vtx_first = dl->VtxBuffer.Size, idx_first = dl->IdxBuffer.Size, cmds = dl->CmdBuffer.Size;
    const unsigned int first_index = dl->_VtxCurrentIdx;
    dl->AddText(font, size, ImVec2(pos.x - 1.0f, pos.y - 1.0f), outline, begin, end);
    const int vtx_count = dl->VtxBuffer.Size - vtx_first, idx_count = dl->IdxBuffer.Size - idx_first;
    if (vtx_count == 0)
        return; // nothing visible: no copy shows either
    float right = -1e30f;
    for (int i = 0; i < vtx_count; ++i)
        right = std::max(right, dl->VtxBuffer.Data[vtx_first + i].pos.x);
    // The vertices can be copied only when the first layout is one block, which a new draw command
    // or a restarted vertex count would break. The furthest copy lies 2 pixels to the right of the
    // first, hence right + 2. The first copy is already drawn, so the others start from number 1.
    if (dl->CmdBuffer.Size != cmds || dl->_VtxCurrentIdx != first_index + static_cast<unsigned int>(vtx_count) ||
        right + 2.0f > clip_max.x) {
        one_by_one(1);
        return;
    }
    const ImU32 untinted_colour = colour | ~IM_COL32_A_MASK;
    for (int k = 1; k < 9; ++k) {
        const bool text = k == 8;
        // A fully transparent text leaves just its outline, as AddText would draw nothing for it
        // either.
        if (text && (colour & IM_COL32_A_MASK) == 0)
            break;
        // The first copy is at (-1, -1) and the shifts count from there: the copy at (1, 1) moves
        // by (2, 2) and the text at (0, 0) by (1, 1).
        const ImVec2 shift(static_cast<float>(OUTLINE_COPIES[k][0] + 1), static_cast<float>(OUTLINE_COPIES[k][1] + 1));
        dl->PrimReserve(idx_count, vtx_count); // may start a new command (large lists)
        // Read after PrimReserve, which may restart the vertex count. The source vertices are also
        // looked up through VtxBuffer.Data afresh, because the reserve may have moved the buffer.
        const unsigned int base = dl->_VtxCurrentIdx;
        for (int i = 0; i < vtx_count; ++i) {
            const ImDrawVert& v = dl->VtxBuffer.Data[vtx_first + i];
            ImU32 col = v.col;
            if (text)
                col = col == outline ? colour : untinted_colour; // glyphs of their own colour stay untinted
            dl->PrimWriteVtx(ImVec2(v.pos.x + shift.x, v.pos.y + shift.y), v.uv, col);
        }
        // Each index is taken relative to the first copy and moved to this one: 103 with
        // first_index 100 and base 140 becomes 143.
        for (int i = 0; i < idx_count; ++i)
            dl->PrimWriteIdx(static_cast<ImDrawIdx>(dl->IdxBuffer.Data[idx_first + i] - first_index + base));
    }
}

} // namespace ui_style
