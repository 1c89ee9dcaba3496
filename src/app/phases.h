#pragma once

// The phases of one frame and the start-up and shutdown around the loop, each a function
// over the game's state object. frame.cpp calls them in their order.

#include <cstdint>

struct Game;
struct SDL_Window;
struct ImFont;

// ---- start-up and shutdown (startup.cpp) -------------------------------------------------

// Runs start-up; 0 when the frame loop may start, 1 when the window could not be made
// (the caller returns it at once).
int startup(Game& g);
void shutdown(Game& g);
// The GUI on the window: Dear ImGui with its SDL and OpenGL back ends, the fonts beside the
// program and the style (part of start-up). False when a back end cannot start.
bool init_gui(Game& g);
// The part of init_gui that fills the current GUI context's font atlas: the fonts beside the
// program (g.exe_folder), the name plates' part of the font texture, then the style.
void init_gui_fonts(Game& g);
// The part of start-up that opens the archives (at the paths resolve_archive_paths set) and
// reads what the frames need from them at once: game data, login backdrop, cursor and damage
// sprites, the world's assets and the world map; the sound player reads through them. Needs
// the window, the GUI and the settings.
void load_archives(Game& g);
// What the frames take from the game data once it is loaded: its pictures on the GPU, the
// login backdrop's, the cursor and damage sprites, the ground-skill area picture and the
// indoor map table. Start-up and the character-select retry of the loader call it; each
// part does nothing while the data is not loaded.
void use_loaded_game_data(Game& g);

// ---- the frame (frame.cpp) ---------------------------------------------------------------

// One pass of the loop; false once the loop ends.
bool run_frame(Game& g);
// The state screens of the GUI frame: login with the update popup, the connecting window,
// character select, the loading screen; in game the environment's Debug window.
void state_screens(Game& g);
// At the GUI frame's start: the item detail reads the player's own status (none without a
// network client) for its script values and the required level.
void hand_player_stats_to_ui(Game& g);
// The GUI's new frame once its back ends have read the window and the input (the rest of the
// GUI frame start): the frame's interface-sound flag, the windows kept on the display after a
// change of its size, the player's numbers for the item detail.
void gui_new_frame(Game& g);

// ---- events (input.cpp) ------------------------------------------------------------------

void handle_events(Game& g);

// ---- connection and map (login_screen.cpp, map_load.cpp) -------------------------------

void follow_connection(Game& g); // CONNECTING and CHAR_SELECT
void loading_phase(Game& g);     // LOADING: two frames of loading screen, then the map load
void in_game_events(Game& g);    // RENDERING: poll and one-shot events
void teardown_map(Game& g);
// One log line of what the client holds: live GL textures and buffers, static model meshes
// (none without a GL context).
void log_resource_counts(Game& g, const char* when);
void login_screen(Game& g);       // LOGIN
void char_select_screen(Game& g); // CHAR_SELECT

// ---- the end of a session (session_end.cpp) ----------------------------------------------

enum class SessionEnd;
// The one step every end of a session takes (Logout, Character Select, a network error in
// play, a failed map load, character select's "< Back", a connection that fails before the
// game): the map torn down and its sounds stopped, the login music, nothing of the player's
// actions, the server's route, the character previews, an open stylist or the chat line's
// channel left over, and on a road to the login screen nothing of the account (its password
// unless remembered); then the road's own state, status text and network client.
void end_session(Game& g, SessionEnd road);

// ---- boot and loading frames (loading_frames.cpp) ----------------------------------------

// The boot and the loading frame are frames drawn inside a long step: each reads the frame's
// clock again (reread_frame_clock) and measures on that clock what it took.

// One whole frame with the "##boot_load" window and the caption, unless the last one ended
// less time ago than it took to draw (loading_frame_due); the caption is kept either way.
void draw_boot_frame(Game& g, const char* caption);
// The "##loading" window inside a GUI frame that the caller has begun; its spinner at the
// frame's ticks now_ms.
void draw_loading_ui(const char* caption, ImFont* header, ImFont* body, float width, float height, uint32_t now_ms);
// One whole loading frame, unless the previous one was presented 15 ms ago or less, or less
// time ago than it took to draw (loading_frame_due).
void render_loading_frame(Game& g, const char* caption);
