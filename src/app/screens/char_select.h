#pragma once

// Character select: twelve slots shown three to a page over four pages, a preview of each
// character, Play / Delete / Move on every occupied card and Create on every empty one; the
// Delete and Move dialogs; and the Create Character dialog it hosts (char_create.h).
//
// The rules (slot table, selection snapping, arrow paging, dialog conditions) are plain
// functions over the records below; char_select.cpp draws the screen and sends the requests
// through KeshNet.

#include "app/app_states.h"
#include "app/screens/char_create.h"
#include "appearance/char_preview.h"
#include "data/item_icons.h" // AssetReader

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class KeshNet;
struct CharEntry;

inline constexpr int CHAR_SLOTS = 12;    // slots 0..11
inline constexpr int SLOTS_PER_PAGE = 3; // cards on a page
inline constexpr int CHAR_PAGES = 4;     // pages 0..3

// ---- records -------------------------------------------------------------------------------

// The screen's state for the whole run (char_select.cpp). Previews outlive a return to
// the login screen; the page and the selection too.
struct CharSelectScreen {
    int page = 0;                                       // shown page 0..3
    int selected = -1;                                  // selected slot 0..11; -1 before the first snap
    std::unordered_map<uint32_t, CharPreview> previews; // by character id; owns the textures
    std::unordered_set<uint32_t> preview_failed;        // character ids whose preview failed
    uint32_t target_id = 0;                             // character the Delete or Move dialog acts on
    int target_slot = 0;                                // its slot
    int target_level = 0;                               // its base level
    char target_name[24] = {};                          // its name
    char delete_confirm[24] = {};                       // name typed into the Delete dialog
    int move_target_slot = -1;                          // destination chosen in the Move dialog; -1 none
    CharCreate create;                                  // the Create Character dialog
    bool dialog_open = false;                           // a dialog was open last frame: the grid
                                                        // leaves the keys and the mouse alone
};

// What the screen reads and changes of the frame around it.
struct CharSelectFrame {
    AppState& app_state;           // CONNECTING once a character is played
    uint8_t& charsel_enter;        // Enter pressed (or Create asked); cleared at the end
    uint8_t& back_to_login;        // "< Back" pressed
    bool game_data_loaded = false; // previews are built only with game data
    AssetReader reader;            // the resource reader for previews
    std::function<void()> click;   // the button click sound; may be empty
    uint32_t now_ms = 0;           // the frame's ticks (the selected card's glow)
};

// ---- rules ---------------------------------------------------------------------------------

// Slot -> index into the character list (-1 empty), in list order: an entry whose slot byte
// is 0..11 takes that place, a later one replacing an earlier; other slots are not shown.
std::array<int, CHAR_SLOTS> slot_table(const std::vector<CharEntry>& chars);

// A selection that is not on the page moves onto it: the middle slot if occupied, else the
// left, else the right, else the left (empty) slot.
int snap_selection(int selected, int page, const std::array<int, CHAR_SLOTS>& table);

// Left / right arrow from a slot on the page; from the page's edge onto the far edge of the
// previous / next page, which becomes the shown page.
struct PageSlot {
    int page = 0;
    int selected = 0;
};
PageSlot arrow_left(int page, int selected);
PageSlot arrow_right(int page, int selected);

// Delete is enabled once the typed text equals the name over the first 24 bytes.
bool delete_allowed(const char* typed, const char* name);
// Move is enabled once a destination other than the source is chosen.
bool move_allowed(int source_slot, int destination_slot);

// The sex a preview is built with: the entry's, or the account's for 99.
uint8_t preview_sex(uint8_t entry_sex, uint8_t account_sex);

// ---- previews ------------------------------------------------------------------------------

// Drops the previews of the characters whose look changed (their textures released), then
// builds at most one missing preview when game data is loaded. Returns the character id
// built, 0 when none.
using PreviewBuilder = std::function<CharPreview(const CharEntry&, uint8_t sex)>;
uint32_t upkeep_previews(CharSelectScreen& s, KeshNet& net, bool game_data_loaded, const PreviewBuilder& build);
// Releases every preview's textures and empties both containers.
void clear_char_previews(CharSelectScreen& s);

// ---- requests ------------------------------------------------------------------------------

// Plays the character in that slot: select request, state CONNECTING. False for an empty slot.
bool play_slot(CharSelectScreen& s, KeshNet& net, CharSelectFrame& f, int slot);
// The Delete dialog's DELETE: the request for target_id with an empty confirmation text.
void confirm_delete(CharSelectScreen& s, KeshNet& net);
// The Move dialog's Move: the request from target_slot to move_target_slot.
void confirm_move(CharSelectScreen& s, KeshNet& net);

// ---- the screen ----------------------------------------------------------------------------

// One frame of the screen (GUI frame begun).
void draw_char_select(CharSelectScreen& s, KeshNet& net, CharSelectFrame& f);
