#pragma once

// The emote wheel: a full-screen menu of eight emote categories; hovering a category
// opens its list of emotes (with animated previews) beside the panel, on the right or,
// when that does not fit, on the left; a left click on an emote sends it and closes
// the wheel. Owned by the game loop; game-loop thread only, inside the GUI frame.

#include <imgui.h>

#include <cstdint>

class KeshNet;

// ---- types ---------------------------------------------------------------------------

struct EmoteEntry {
    uint8_t emote_id;    // sent with KeshNet::send_emote
    const char* label;   // shown in the list
    const char* command; // the matching chat command; "" when none
};

struct EmoteCategory {
    const char* name;
    const EmoteEntry* entries;
    int count;
};

inline constexpr int EMOTE_CATEGORY_COUNT = 8;
extern const EmoteCategory CATEGORIES[EMOTE_CATEGORY_COUNT];

// One frame of an emote's animation: up to 8 sprite layers.
struct EmotePreview {
    struct Layer {
        uint32_t texture = 0; // GL texture
        int tex_w = 0;        // texture size, px
        int tex_h = 0;
        float x = 0.0f; // offset of the layer's centre
        float y = 0.0f;
        float scale_x = 1.0f;
        float scale_y = 1.0f;
        bool mirror = false; // flipped horizontally
    };
    Layer layers[8];
    int layer_count = 0;
};

// Where the panels lie on a display, for a selected category (-1 none).
struct EmoteWheelLayout {
    float x0 = 0.0f; // category panel, 160 x 272
    float y0 = 0.0f;
    bool sub_right = true; // the list opens right of the panel
    float sub_x = 0.0f;    // the list, 240 wide, 36 per entry (valid with a category)
    float sub_y = 0.0f;
    float sub_h = 0.0f;
    int sub_count = 0;
};

EmoteWheelLayout emote_wheel_layout(float display_w, float display_h, int selected);

// ---- wheel -------------------------------------------------------------------------------

class EmoteWheel {
  public:
    // The pointer's effect this frame: hovered rows, the selected category, closing.
    // Returns the emote id to send (the wheel is then closed), or -1.
    int update(float display_w, float display_h, ImVec2 mouse, bool left_click, bool right_click);

    void draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float display_w, float display_h);

    bool open = false;
    int selected_category = -1;
    const EmotePreview* previews = nullptr; // by emote id; filled by the game loop
    int preview_count = 0;

    int hovered_category = -1; // this frame's hovered category row, -1 none
    int hovered_entry = -1;    // this frame's hovered list row, -1 none
};
