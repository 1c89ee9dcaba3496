#pragma once

// The animated mouse cursor, drawn from the game's cursor sprite and action files over
// the interface. The kind is an action index of the cursor action file (the game loop
// uses 0, 1, 5, 7, 9 and 10). GL textures: init and shutdown on the main thread while
// the context exists; the destructor frees only memory.

#include "data/item_icons.h" // AssetReader
#include "resources/action.h"

#include <imgui.h>

#include <cstdint>
#include <vector>

// One textured quad of the cursor.
struct CursorQuad {
    uint32_t texture = 0;
    ImVec2 min, max;       // screen rectangle
    ImVec2 uv_min, uv_max; // texture corners (the frames are stored bottom row first)
    ImU32 tint = 0;
};

class CursorOverlay {
  public:
    using Kind = int32_t;

    struct Texture {
        uint32_t gl = 0; // 0 when the frame has no pixels
        int32_t width = 0;
        int32_t height = 0;
    };

    // Reads "data\sprite\cursors.spr" and ".act" once (only while inactive); true when
    // the overlay is active.
    bool init(const AssetReader& reader);
    void set_kind(Kind kind) { kind_ = kind; }
    void draw(ImDrawList* dl, float mouse_x, float mouse_y, uint32_t now) const;
    void shutdown();

    // The quads draw would draw.
    std::vector<CursorQuad> quads(float mouse_x, float mouse_y, uint32_t now) const;

    bool active() const { return active_ != 0; }
    Kind kind() const { return kind_; }
    const Action& action() const { return action_; }
    const std::vector<Texture>& textures() const { return textures_; }

  private:
    uint8_t active_ = 0;            // loaded and drawable
    Kind kind_ = 0;                 // current action index
    uint32_t indexed_count_ = 0;    // palette-indexed frames of the sprite (true-colour ones follow)
    std::vector<Texture> textures_; // one per decoded sprite frame, in the sprite's frame order
    Action action_;                 // the cursor actions, layers addressing textures_
};

// The frame of an animation with frame_count frames at now: one frame per delay ms (100
// when the delay is 1 or less); -1 when there are no frames.
int cursor_frame_index(float delay_ms, size_t frame_count, uint32_t now);
