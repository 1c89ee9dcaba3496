#pragma once

// The in-game interface in its order: the status and chat panels, the game windows in two
// groups, the emote wheel and chat shortcuts, the skill bar, the launcher and the minimap;
// after the HUD layout overlay the status icons, the second window group, an inventory
// item dropped outside every window, the item detail window, the game menu and the death
// overlay. A game window joins by one line in each of the tables of window_hosting.cpp
// (its member in GameWindows, its draw call, its launcher row and its key bind).

#include "ui/windows/achievements_window.h"
#include "ui/windows/cart_window.h"
#include "ui/windows/character_window.h"
#include "ui/windows/database_window.h"
#include "ui/windows/friends_window.h"
#include "ui/windows/guild_window.h"
#include "ui/windows/inventory_window.h"
#include "ui/windows/party_window.h"
#include "ui/windows/quest_window.h"
#include "ui/windows/shop_window.h"
#include "ui/windows/skill_window.h"
#include "ui/windows/storage_window.h"
#include "ui/windows/world_map_window.h"

#include <cstddef>
#include <cstdint>

struct Game;

// The hosted game windows, one object each for the whole run.
struct GameWindows {
    CharacterWindow character;
    SkillWindow skills;
    DatabaseWindow database;
    InventoryWindow inventory;
    ShopWindow shop;
    CartWindow cart;
    StorageWindow storage;
    AchievementsWindow achievements;
    WorldMapWindow world_map; // init with the asset reader after the game data, shutdown before GL ends
    PartyWindow party;
    FriendsWindow friends;
    GuildWindow guild;
    QuestWindow quest;
};

// ---- rules -----------------------------------------------------------------------------------

// The widest row of the launcher's buttons on a display this wide: the room its default place,
// centred at the top, leaves between the status panel (240 wide, 8 px from the left) and the
// minimap (216 wide, 8 px from the right), 8 px from each. Buttons that do not fit a row go
// to the next.
float launcher_row_width(float display_w);
// The launcher's rows: buttons of these widths, 20 high, 2 px apart across and down, in order,
// a button going to a new row where it would pass row_width (one wider than that has a row of
// its own). new_row[i] is set for each button that starts a row after the first; the result
// is the size of the whole.
struct LauncherSize {
    float w = 0.0f;
    float h = 0.0f;
};
LauncherSize launcher_rows(const float* widths, size_t count, float row_width, bool* new_row);

// What an inventory item let go over no window does.
enum class OutsideDrop { None, Unequip, DropDialog };
// released: the left button went up this frame; window_hovered: a GUI window is under the
// pointer. The decoded payload goes to *out.
OutsideDrop outside_drop_action(bool released, const char* type, const void* data, size_t size, bool window_hovered,
                                item_rules::InvPayload* out);

// ---- acting ----------------------------------------------------------------------------------

// A window key bind (KeyAction), or the launcher button of a window that sounds like its
// bind: opens or closes the window with the open or close sound (the Chat Room bind opens the
// creation dialog only while the player is in no room).
void toggle_window_bind(Game& g, int action);
// Opens or closes the game menu (the launcher's Menu button).
void toggle_game_menu(Game& g);
// The emote wheel opens or closes (its key and the launcher's button) with no category out.
void toggle_emote_wheel(Game& g);
// The game menu's result (EscMenuResult).
void act_on_menu_result(Game& g, int result);
// At the end of a session: every game window, the emote wheel, the chat shortcuts and the
// chat-room dialogs close, and an item drop the inventory had pending is forgotten; they
// belong to the character that played, not to the next one.
void close_session_windows(Game& g);

// ---- the frame -------------------------------------------------------------------------------

// In game with the interface shown: status, chat, first window group, emote wheel and
// shortcuts, achievements poll, skill bar, launcher, minimap.
void draw_in_game_interface(Game& g);
// In game, after the HUD layout overlay: status icons, second window group, the outside
// drop, the item detail window, the game menu and the death overlay.
void draw_in_game_late(Game& g);
void draw_launcher(Game& g);
