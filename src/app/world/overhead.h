#pragma once

// What floats above an entity's sprite in the world overlay: the signboard of a shop or
// service NPC, the quest icon, another entity's emotion bubble, its overhead text, the
// speech bubble of a speaking entity and the sign of a chat room it opened (a click joins
// the room, or asks for its password). Speech bubbles and room signs are stacked so that
// none covers another; the own chat-room sign stands above the own character.
//
// The rules are plain functions over small records, tested without a window; the drawing
// functions put them on a GUI draw list. Game-loop thread only.

#include "net/kesh_net_types.h"
#include "ui/chat_room.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct Action;
struct EntityHit;
struct EmotionSprite;
struct ImDrawList;
struct ImFont;
struct Game;
class KeshNet;

// ---- types -------------------------------------------------------------------------------

// A placed box in screen pixels (y down).
struct OverlayBox {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    bool operator==(const OverlayBox&) const = default;
};

// The speech bubble of one entity.
struct ChatBubble {
    std::string text;    // what the entity said, without its "name : " prefix
    uint32_t expiry = 0; // SDL tick at which it disappears
};

// What a click on a room sign asks for.
enum class RoomSignClick {
    None,        // not hovered, no click, or the player is already in a room
    Join,        // a public room: join at once with an empty password
    AskPassword, // a private room: open the password prompt for it
};

// ---- rules -------------------------------------------------------------------------------

// Icon names of the NPC signboard kinds 1 to 9 (index 0: none).
extern const char* const SIGNBOARD_ICON_MAP[10];
// The icon name of a signboard kind; null for 0 and for kinds above 9.
const char* signboard_icon_name(uint8_t kind);

// The signboard icon's rectangle: 20 px high, as wide as its picture's aspect gives (20 when
// a side is not positive), centred on ax, its bottom 4 px above top.
OverlayBox signboard_box(float ax, float top, int32_t width, int32_t height);

// The frame of an animated emotion-sprite action at SDL ticks now: delay = the action's
// delay when above 0, else 150 ms; -1 when the action does not exist or has no frames.
int emotion_frame(const Action& action, int index, uint32_t now);

// The opacity 0..1 of an emotion started at `start` (steady ms) at `now` (steady ms, both
// low 32 bits, the difference unsigned): 1 up to 2500 ms, then fading out until 3000 ms;
// negative when not shown (older than 2999 ms).
float emotion_alpha(uint32_t now, uint32_t start);

// The opacity 0..1 of an overhead text stamped at `stamp` (steady ms, 0 = none) at `now`
// (steady ms): shown while its age is at most 9999 ms, fading out over its last 2000 ms;
// negative when not shown.
float overhead_text_alpha(uint32_t now, uint32_t stamp);

// A name as shown: up to, not including, its first '#'.
std::string display_name(const char* name);

// "name: text" of a speech bubble, at most 511 bytes.
std::string speech_bubble_text(const char* name, const std::string& text);
// "title (members/limit)" of a room sign, at most 79 bytes.
std::string room_sign_text(const ChatRoomInfo& room);

// Moves a new box of the given height up until it overlaps no placed box vertically (the
// horizontal positions are not compared): up to 8 passes over boxes in order, each
// overlapping box B putting the new one at B.y0 - height - 2; a pass that moves nothing
// ends it. Appends the result to boxes and returns it.
OverlayBox stack_box(std::vector<OverlayBox>& boxes, OverlayBox box);

// The speech bubble's box for text of size (tw, th) above (ax, top), before stacking.
OverlayBox speech_bubble_box(float ax, float top, float tw, float th);
// The room sign's box for text of size (tw, th) above (ax, top), before stacking.
OverlayBox room_sign_box(float ax, float top, float tw, float th);

// Whether a point lies inside a box, edges included.
bool box_contains(const OverlayBox& box, float x, float y);
// Whether a point lies inside any of the boxes.
bool inside_any(const std::vector<OverlayBox>& boxes, float x, float y);

// What a left click on a room sign does.
RoomSignClick room_sign_click(bool hovered, bool clicked, bool in_room, const ChatRoomInfo& room);

// Turns the chat lines the speech bubbles have not seen yet (from seen to the log's end)
// into bubbles: public lines of another entity (with a speaker id) replace that
// speaker's bubble, the own public line sets own_text and own_until; each for 5000 ms
// from now. The text loses everything up to and including its first " : " when it is
// longer than 2 bytes and holds one; a text that then starts with '#' makes no bubble.
// Then every bubble whose expiry is at or before now goes, and seen becomes the log's size.
void collect_chat_bubbles(const std::vector<ChatEntry>& log, size_t& seen,
                          std::unordered_map<uint32_t, ChatBubble>& bubbles, uint32_t now, std::string& own_text,
                          uint32_t& own_until);

// ---- state -------------------------------------------------------------------------------

// The overlay's boxes of this pass (overhead.cpp), the speech bubbles (which the walking
// phase takes from the chat lines) and, until the HUD's chat panel keeps them, the chat-room
// dialogs.
struct OverheadState {
    std::vector<OverlayBox> overlay_boxes;                 // speech bubbles and room signs placed this pass, in order
    std::unordered_map<uint32_t, ChatBubble> chat_bubbles; // speech bubble per speaking entity id
    size_t chat_seen_count = 0;                            // chat log lines the bubbles have seen
    std::string own_bubble_text;                           // the own public line's bubble text
    uint32_t own_bubble_until = 0;                         // SDL tick it disappears; 0 none
    ChatRoom chat_room;                                    // the password prompt a private room's sign opens
    std::unordered_map<uint32_t, uint32_t> bubble_stamps;  // per entity, the overhead-text stamp shown as a bubble
    std::unordered_map<uint32_t, const EntityHit*> hits_by_id; // this pass's hit records by entity id
    std::vector<OverlayBox> sign_boxes;                        // last pass's room signs; a press on one is no walk
};

// ---- drawing -----------------------------------------------------------------------------

// What the drawing functions share for one entity.
struct OverheadAnchor {
    float ax = 0.0f;  // anchor: the entity's hit record anchor, else its projected foot point
    float ay = 0.0f;  // anchor y
    float top = 0.0f; // top edge of the drawn sprite, or the default top
};

// The fonts and pointer of one pass.
struct OverheadPass {
    ImDrawList* draw = nullptr; // the GUI background draw list
    ImFont* font = nullptr;     // the name font
    float font_size = 13.0f;    // its size F
    float mouse_x = 0.0f, mouse_y = 0.0f;
    bool gui_wants_mouse = false; // the GUI holds the mouse: signs are not hovered
    bool clicked = false;         // the left button was clicked this frame
};

// The layers of one frame of an emotion-sprite action about (px, py), at an opacity of 0..255.
void draw_emotion_action(const OverheadPass& pass, const EmotionSprite& sprite, int index, float px, float py,
                         uint32_t now, int alpha);
// The signboard icon of an NPC (right after its name plate).
void draw_signboard(const OverheadPass& pass, const Game& g, const Entity& e, const OverheadAnchor& a);
// The quest icon and emotion bubble of an entity (the emotion sprite's animations).
void draw_quest_icon(const OverheadPass& pass, const EmotionSprite& sprite, const Entity& e, const OverheadAnchor& a,
                     uint32_t now);
void draw_emotion_bubble(const OverheadPass& pass, const EmotionSprite& sprite, const Entity& e,
                         const OverheadAnchor& a, uint32_t now, uint32_t now_steady);
// The entity's overhead text (a script's or chat line's text), timed by the steady clock.
void draw_overhead_text(const OverheadPass& pass, const Entity& e, const OverheadAnchor& a, uint32_t now_steady);
// The speech bubble of an entity, stacked.
void draw_speech_bubble(const OverheadPass& pass, OverheadState& state, const Entity& e, const ChatBubble& bubble,
                        const OverheadAnchor& a);
// The chat-room sign of a room an entity owns, stacked; the click it asks for.
RoomSignClick draw_room_sign(const OverheadPass& pass, OverheadState& state, const ChatRoomInfo& room,
                             const OverheadAnchor& a, bool in_room);
// The own chat-room sign above the own foot point (sx, sy); never hovered.
void draw_own_room_sign(const OverheadPass& pass, OverheadState& state, const ChatRoomInfo& room, float sx, float sy);

// ---- the pass ----------------------------------------------------------------------------

// The pass's steps, called by the world overlay pass (name_plates.cpp) in its order. Begin:
// the placed boxes emptied, new chat lines taken into speech bubbles; false outside the map.
bool overhead_pass_begin(Game& g);
// Right after an entity's name plate: its signboard (an NPC's, when the plate was drawn), quest
// icon, emotion bubble and overhead text.
void overhead_entity_upper(const OverheadPass& pass, Game& g, const Entity& e, const OverheadAnchor& a, bool plate,
                           uint32_t now, uint32_t now_steady);
// After its bars: its speech bubble and room sign (a click joins the room or asks its password).
void overhead_entity_lower(const OverheadPass& pass, Game& g, const Entity& e, const OverheadAnchor& a, uint32_t now);
// After the own name plate: stamps of gone entities dropped, the own room sign, the password
// prompt.
void overhead_pass_end(Game& g, const OverheadPass& pass);
