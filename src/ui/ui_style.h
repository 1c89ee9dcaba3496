#pragma once

// The shared look of the interface: the five fonts, the two colour themes, named
// colours, and the small widgets every window uses (title strip, text with colour
// codes, bars, item and skill icons, names and tooltips, card and option dots,
// cooldown sweeps, help markers, section headers, number grouping), plus the hook
// through which interface code plays its sounds. Game-loop thread only, between the
// GUI frame's begin and end; widgets draw at the layout cursor of the current window.

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct PlayerStatus;

// The interface fonts; null until ui_style::load_fonts has run.
extern ImFont* ui_font_body;
extern ImFont* ui_font_dialog;
extern ImFont* ui_font_header;
extern ImFont* ui_font_dmg;
extern ImFont* ui_font_dmg_sm;

namespace ui_style {

// ---- colours -------------------------------------------------------------------------

// The named colours of the dark theme: text and accents made to read on its dark panels.
namespace dark {
inline const ImVec4 COL_TEXT(0.878f, 0.878f, 0.878f, 1.0f);
inline const ImVec4 COL_TEXT_DIM(1.0f, 1.0f, 1.0f, 0.5f);
inline const ImVec4 COL_BG(0.02f, 0.03f, 0.08f, 0.92f);
inline const ImVec4 COL_BTN(0.12f, 0.2f, 0.45f, 1.0f);
inline const ImVec4 COL_BTN_HOVER(0.22f, 0.35f, 0.65f, 1.0f);
inline const ImVec4 COL_BTN_ACTIVE(1.0f, 0.698f, 0.251f, 0.5f);
inline const ImVec4 COL_GOLD(1.0f, 0.698f, 0.251f, 1.0f);
inline const ImVec4 COL_RED(1.0f, 0.298f, 0.298f, 1.0f);
inline const ImVec4 COL_GREEN(0.298f, 1.0f, 0.298f, 1.0f);
inline const ImVec4 COL_BLUE(0.435f, 0.812f, 1.0f, 1.0f);
} // namespace dark

// The named colours of the theme in use, set by apply: the dark theme's above, or in the
// Classic theme the same hues made dark enough to read on its light panels. A panel that
// keeps a dark background in both themes draws with the dark theme's (dark::).
inline ImVec4 COL_TEXT = dark::COL_TEXT;
inline ImVec4 COL_TEXT_DIM = dark::COL_TEXT_DIM;
inline ImVec4 COL_BG = dark::COL_BG;
inline ImVec4 COL_BTN = dark::COL_BTN;
inline ImVec4 COL_BTN_HOVER = dark::COL_BTN_HOVER;
inline ImVec4 COL_BTN_ACTIVE = dark::COL_BTN_ACTIVE;
inline ImVec4 COL_GOLD = dark::COL_GOLD;
inline ImVec4 COL_RED = dark::COL_RED;
inline ImVec4 COL_GREEN = dark::COL_GREEN;
inline ImVec4 COL_BLUE = dark::COL_BLUE;

// A text colour made for the dark theme's panels, as it reads on the panels of the theme in
// use: itself in the dark theme; in the Classic theme a light colour is darkened (its hue
// kept) and a faint one made less faint, so that it reads on the light panels.
ImVec4 themed(const ImVec4& dark_colour);

// The colour of a line of an item's script by its tone, in the theme in use: above 0 (good)
// green, below 0 (bad) red, 0 (neutral) the text colour.
ImVec4 script_tone_colour(int tone);

// The interface-sound hook ("click", "tick", "cancel", ...); null until the game loop
// installs it. Callers call it only when it is set.
extern void (*ui_sound_fn)(const char* name);
// Set by a caller that played an interface sound through the hook; the game loop clears it
// at the start of every GUI frame.
extern bool ui_sound_played_this_frame;

// ---- fonts and themes ------------------------------------------------------------------

// Adds the five fonts to the GUI atlas (body first), each from its file under folder,
// else from its fallback file, else the GUI's built-in font.
void load_fonts(const std::filesystem::path& folder = {});

// The five fonts back to null: they belong to the GUI context's atlas and go with it, so
// whoever destroys the context calls this.
void forget_fonts();

// The metrics and colours of theme 0 (dark) or 1 ("Classic", light; any other value
// gives 0), then the body font as the default font when it is loaded.
void apply(int theme);

// ---- text with colour codes --------------------------------------------------------------

// One piece of text_with_codes output: text at (x, y) relative to the start.
struct TextRun {
    std::string text;
    float x = 0.0f;
    float y = 0.0f;
    ImVec4 colour;
    bool bold = false;
    bool italic = false;
};

struct TextLayout {
    std::vector<TextRun> runs;
    int lines = 1; // lines used
};

// Width of text [begin, end) in the regular (bold false) or bold font.
using TextWidthFn = std::function<float(const char* begin, const char* end, bool bold)>;

// Lays out text with inline codes: "^b1"/"^b0" bold on/off, "^i1"/"^i0" italic on/off,
// "^RRGGBB" a colour ("^000000" back to base), "\n" a new line; words wrap at
// wrap_width. A "^" that starts no code is dropped. Italic text is lightened.
TextLayout layout_text_with_codes(const char* text, const ImVec4& base, float wrap_width, float line_height,
                                  const TextWidthFn& width);

// Draws it at the cursor and reserves wrap width x its height.
void text_with_codes(const char* text, const ImVec4& base, float wrap_width);

// ---- widgets -------------------------------------------------------------------------------

void gold_top_strip();
// The header font around a window's title alone: pushed right before ImGui::Begin (or
// BeginPopupModal) and popped right after it; null pushes and pops nothing. The push lands on
// the draw list of the window before it, so the pop, in the new window, would take from that
// window's draw list the font texture that Begin gave it, and the window would draw what
// follows (its text, the gold strip) without its texture; the pop gives it back.
void push_title_font(ImFont* font);
void pop_title_font(ImFont* font);
// Keeps the window about to begin inside the display: where the window of this name (as
// passed to ImGui::Begin), at its size of the last frame, would lie partly outside the
// display at the place set for it (or where it is), the next position is moved inside. A
// place set with a condition that no longer applies (first use, once, appearing) counts as
// not set, so the window stays where the player dragged it. Call right before ImGui::Begin, after any
// ImGui::SetNextWindowPos. A window larger than the display keeps its top-left corner on it.
void keep_next_window_on_screen(const char* name);
// The same for the popup of this identifier in the current ID scope (ImGui::BeginPopup).
void keep_next_popup_on_screen(const char* str_id);
// ImGui::Begin of a game window with the header font around the title only, then the gold
// strip when the body is to be drawn; returns what Begin returned (the caller calls
// ImGui::End either way).
bool begin_window(const char* title, ImFont* header_font, bool* open, int flags);
void stat_bar(float fraction, const ImVec4& empty, const ImVec4& full, ImVec2 size);
void shift_grid_snap();
void item_icon(uint16_t item_id, float size);
void skill_icon(const char* resource_name, float size);
void costume_pill(uint32_t location);
void draw_slot_dots(int slot_count, const uint16_t* cards);
void draw_option_dots(int option_count);
void item_tooltip(uint16_t item_id, bool identified, uint32_t location, uint16_t trade_flags);
void trade_restriction_lines(uint16_t trade_flags);
void cooldown_overlay(ImDrawList* dl, float x, float y, float size, float fraction, uint32_t seconds);
// Text with a one-pixel outline: the text at the eight neighbouring positions (rows above,
// level, below; left to right) in the outline colour, then the text itself. The glyphs are
// laid out once and their quads repeated, so a plate costs about one text's layout; near the
// clip rectangle's edges, and for text of several lines, each copy is laid out on its own.
void outlined_text(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, ImU32 colour, ImU32 outline, const char* begin,
                   const char* end = nullptr);
void skill_tooltip(uint16_t skill_id, const char* name);
// ImGui::SetTooltip of one text in the theme's own text colour, whatever text colour the window
// it belongs to has pushed (a panel that keeps the dark theme's light text in either theme
// would write it light on the light tooltip of the Classic theme).
void set_tooltip(const char* text);
void help_icon(const char* title, const char* text);
void section_header(const char* title);

// The points of the cooldown sweep polygon (centre first), for a fraction above 0.
std::vector<ImVec2> cooldown_polygon(float x, float y, float size, float fraction);

// ---- names ---------------------------------------------------------------------------------

// The item's name for its identified state (the other name when that one is empty),
// without a leading "Costume "; null for an unknown id or no name.
const char* item_name(uint16_t item_id, bool identified);
// The name with its cards: "Double "/"Triple "/"Quadruple " counts, prefix cards before
// and postfix cards after the name. Valid until the thread's next call.
const char* item_name_with_cards(uint16_t item_id, const uint16_t* cards, bool identified);
bool is_costume_loc(uint32_t location);
const char* unidentified_label(uint8_t item_type, uint32_t location, uint16_t view_id);
// The skill's display name, or null.
const char* skill_description(uint16_t skill_id);

// Adds card names ("<id>#<name>#" lines) and postfix card ids ("<id>#" lines).
void load_card_name_tables(const uint8_t* prefix_data, size_t prefix_len, const uint8_t* postfix_data,
                           size_t postfix_len);

void set_player_stats(const PlayerStatus* stats);
const PlayerStatus* player_stats();

// value with "," between groups of three digits; plain digits when that does not fit.
void fmt_comma(int64_t value, char* buf, size_t size);

} // namespace ui_style
