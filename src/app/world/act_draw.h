#pragma once

// Act sprites on the screen: the one rule by which every layered sprite of the world (other
// characters, monsters, NPCs, the own character, headgear, garments, shadow casters and
// reflections) turns an act frame into textured quads. Layers are placed about the foot
// point in screen pixels, scaled by the caller's pixels per sprite pixel; a layer whose
// frame index does not address a texture, or whose texture is 0, is skipped.
//
// No GL here beyond the sprite renderer's own calls: a SpriteOut may carry no renderer and
// only record the quads (tests, benchmarks).

#include "appearance/sprite_sheet.h" // SpriteTex, Action

#include <cstddef>
#include <cstdint>
#include <vector>

class SpriteRenderer;
struct SpriteQuad;
struct HatSprite;
struct CachedSprite;

// World units per sprite pixel of every act sprite.
inline constexpr float ACT_PIXEL_WORLD = 0.0234f;

// What a frame is drawn with: the entity's placement and colour for this frame.
struct ActDrawParams {
    float scale = 1.0f;  // screen pixels per sprite pixel
    float base_x = 0.0f; // screen point the layer offsets start from, pixels (usually the foot point)
    float base_y = 0.0f;
    float r = 1.0f; // entity colour, multiplied into every layer's colour
    float g = 1.0f;
    float b = 1.0f;
    float alpha = 1.0f;    // entity alpha; draw_act_frame_bounded multiplies it into the layer's
    float depth = 0.0f;    // window-space depth 0..1 of the sprite
    float fog_dist = 0.0f; // distance from the camera eye to the foot point, world units
};

// Screen rectangle of everything drawn for one entity (the pick box).
struct SpriteBounds {
    uint8_t valid = 0; // set by the first merged rectangle
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;

    // Merges the rectangle (x, y) .. (x + w, y + h): the first sets it, later ones widen it.
    void merge(float x, float y, float w, float h);
    void clear() { *this = SpriteBounds{}; }
};

// One layer ready for the sprite renderer.
struct ActQuad {
    uint32_t texture = 0;
    float x = 0.0f, y = 0.0f; // top-left, screen pixels (y down)
    float w = 0.0f, h = 0.0f; // size, pixels
    bool mirror = false;
    float angle = 0.0f; // rotation in radians (0: an axis-aligned quad)
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
    float depth = 0.0f;
    float fog_dist = 0.0f;
    bool flip_v = false; // texture flipped vertically (item icons)
    bool operator==(const ActQuad&) const = default;
};

// Where quads go: the sprite renderer, a record of the quads, or both. A SpriteOut made
// from a renderer alone draws each quad at once; with a queue the renderer makes each quad
// (with its per-sprite state of the moment) and the queue keeps it for a later batch.
struct SpriteOut {
    SpriteRenderer* renderer = nullptr;       // makes and draws each quad; null: nothing drawn
    std::vector<ActQuad>* record = nullptr;   // each quad appended when set
    std::vector<SpriteQuad>* queue = nullptr; // with a renderer: the made quads kept here, not drawn

    SpriteOut() = default;
    SpriteOut(SpriteRenderer& r) : renderer(&r) {} // NOLINT: a renderer is the usual target
    SpriteOut(SpriteRenderer* r, std::vector<ActQuad>* rec) : renderer(r), record(rec) {}
};

// Sends one quad: a rotated quad (non-zero angle) turned about its centre (half width
// negated when mirrored), else an axis-aligned one.
void emit_quad(const SpriteOut& out, const ActQuad& q);

// The quad of one layer drawn at (base + offset) with the params' scale and colour and
// alpha = layer a (times params.alpha when with_entity_alpha). False when the layer is
// skipped: a negative frame index, one not below textures.size(), or a texture of 0.
bool act_layer_quad(const ActLayer& layer, const std::vector<SpriteTex>& textures, float offset_x, float offset_y,
                    const ActDrawParams& p, bool with_entity_alpha, ActQuad& out);

// Draws every layer of the frame at (base + offset); alpha = each layer's own. When
// running_top is given it becomes min(running_top, top of each drawn layer).
void draw_act_frame(const SpriteOut& out, const ActFrame& frame, const std::vector<SpriteTex>& textures, float offset_x,
                    float offset_y, const ActDrawParams& p, float* running_top = nullptr);

// The same with alpha = entity alpha × layer alpha, and the unrotated rectangle of every
// drawn layer merged into bounds.
void draw_act_frame_bounded(const SpriteOut& out, const ActFrame& frame, const std::vector<SpriteTex>& textures,
                            float offset_x, float offset_y, const ActDrawParams& p, SpriteBounds& bounds);

// A frame chosen from a headgear, garment or other layered sprite, with the screen point at
// which its layers are drawn (offset 0).
struct PickedFrame {
    const ActFrame* frame = nullptr; // null: nothing to draw
    const std::vector<SpriteTex>* textures = nullptr;
    size_t action = 0; // chosen action index
    size_t frame_index = 0;
    float x = 0.0f, y = 0.0f; // draw point: base - the frame's first anchor × scale (base without anchors)
};

// The frame of an own headgear or garment sprite. Action = body action mod the sprite's
// action count; frame = body frame mod the frame count when animate, else min(k × head_dir,
// count - 1) with k = count / 3 when count >= 3, else 1. Nothing when the sprite is not
// loaded, has no textures, no actions, or the action has no frames.
PickedFrame pick_hat_frame(const HatSprite& hat, size_t body_action, size_t body_frame, bool animate, uint8_t head_dir,
                           float scale, float base_x, float base_y);

// The frame of another character's headgear or garment: action = the body action when below
// the sprite's action count, else 0; frames as pick_hat_frame with animate = still moving
// and head_dir = the entity's head direction (0 while it walks). Nothing for a null sprite,
// one that is not loaded or has no actions, or an action without frames.
PickedFrame pick_cached_frame(const CachedSprite* sprite, size_t body_action, size_t body_frame, bool still_moving,
                              uint8_t head_dir, float scale, float base_x, float base_y);

// The frame a headgear or garment layer shows (pick_hat_frame, pick_cached_frame): body_frame
// mod count while animate, else min(k × head_dir, count - 1) with k = count / 3 when
// count >= 3, else 1. 0 when count is 0.
size_t head_follow_frame(size_t count, size_t body_frame, bool animate, uint8_t head_dir);

// The frame another character's head shows: body_frame mod count while still moving, else
// m × head_dir with m = count / 3 when count > 2, else 1, and 0 when that is not below
// count. 0 when count is 0.
size_t player_head_frame(size_t count, size_t body_frame, bool still_moving, uint8_t head_dir);
