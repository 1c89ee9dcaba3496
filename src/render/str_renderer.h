#pragma once

// The keyframed effect player: plays ".str" effect files as stacks of camera-facing
// textured quads. Effects start by effect id (through EFFECT_TABLE), by archive path or
// from a map's world-file effect objects; each started effect gets a handle by which the
// caller moves or removes it. GL objects are made lazily by the first spawn, map load
// or init, on the main thread.
//
// A file or texture that is missing or damaged is logged once with its path and
// remembered as failed until the next clear (map load); it is not read again.

#include "render/effect_shader.h"
#include "resources/str_effect.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct RswEffect;

// ---- Tables and pure evaluation -------------------------------------------------

struct StrEffectEntry {
    int32_t id;       // effect id of the game
    const char* path; // archive path of the ".str" file (code page 949 bytes)
};

extern const StrEffectEntry EFFECT_TABLE[];
extern const size_t EFFECT_TABLE_SIZE;

// The GL blend factor of a key frame's blend code (1..10); any other code gives GL_ONE.
uint32_t str_blend_factor(uint32_t code);

// "data\texture\effect\" + name with "/" turned into "\", plus ".bmp" unless it ends in
// ".tga", ".jpg" or ".bmp" exactly.
std::string str_texture_path(const std::string& name);

// The key-frame position of an effect elapsed_ms after it started: false when it has
// nothing to show (not started yet, or a one-shot effect that reached its last frame).
bool str_effect_frame(uint32_t fps, uint32_t max_frame, bool loop, float elapsed_ms, float& frame);

// What one layer shows at key-frame position f.
struct StrLayerPose {
    bool visible = false;
    float pos[2] = {};   // offset in file units (320, 320 is the centre)
    float xy[8] = {};    // corner offsets x0..x3, y0..y3
    float angle = 0;     // degrees
    float color[4] = {}; // 0..1
    uint32_t src = 0;    // blend codes of the base key
    uint32_t dst = 0;
    int texture_index = 0; // within the layer's textures
};

// Evaluates a layer's keys at position f (base and delta keys, texture animation).
// A layer without texture names is never visible.
StrLayerPose evaluate_str_layer(const StrLayer& layer, float f);

// The texture index for an animation frame a of type anitype over n textures: ping-pong
// (4), cycle (3) or clamped to the last (any other type). A negative frame can give a
// negative index (over one texture too, for the clamping types): such a layer draws
// nothing. -1 when n < 1.
int str_texture_index(uint32_t anitype, float a, int n);

// The six corners (x, y, z, u, v, r, g, b, a each) of a layer's quad at position with
// the camera's right and up axes.
void str_layer_vertices(const StrLayerPose& pose, const float position[3], const float right[3], const float up[3],
                        float out[54]);

// ---- The player ---------------------------------------------------------------------

class StrEffectRenderer {
  public:
    struct ActiveEffect {
        uint32_t fps = 0;               // from the file header; 0 plays at 30
        uint32_t max_frame = 0;         // from the file header; 0 never ends by itself
        std::vector<StrLayer> layers;   // texture names and key frames
        float position[3] = {};         // world coordinates of the centre
        float delay = 0;                // ms before it shows (map effects: the emit-speed value)
        uint32_t start_tick = 0;        // tick of the first render; 0 until then
        std::vector<uint32_t> textures; // GL names, one per texture name of all layers (0: failed)
        uint32_t handle = 0;            // 0 for map effects
        bool loop = false;
    };

    explicit StrEffectRenderer(AssetReader reader = {});
    ~StrEffectRenderer();
    StrEffectRenderer(const StrEffectRenderer&) = delete;
    StrEffectRenderer& operator=(const StrEffectRenderer&) = delete;

    void init();
    void shutdown();
    void clear();

    static const char* lookup_str_path(int32_t effect_id);

    uint32_t spawn(int32_t effect_id, float x, float y, float z, bool loop);
    uint32_t spawn_str_path(const char* path, float x, float y, float z, bool loop);
    void update_position(uint32_t handle, float x, float y, float z);
    void remove(uint32_t handle);
    void load_map_effects(const RswEffect* effects, size_t count, float x_offset, float z_offset);
    void render(const float view[16], const float projection[16], uint32_t tick, const float* ambient);

    bool ready() const { return ready_; }
    const std::vector<ActiveEffect>& effects() const { return effects_; }

  private:
    uint32_t load_texture_(const std::string& path);
    // Reads and parses one effect file; logs once and remembers a failure. No value when
    // it failed now or before.
    std::optional<StrFile> read_str_(const std::string& path, bool map_effect);
    void load_textures_(ActiveEffect& effect);

    AssetReader reader_; // the resource reader; may be empty
    bool ready_ = false; // GL objects exist
    effect_shader::QuadProgram quad_;
    std::vector<ActiveEffect> effects_;                       // in start order
    std::unordered_map<std::string, uint32_t> texture_cache_; // full path to texture; 0 = failed
    std::unordered_map<std::string, bool> failed_files_;      // effect files that failed: true missing, false damaged
    uint32_t next_handle_ = 1;                                // handle of the next spawned effect
};
