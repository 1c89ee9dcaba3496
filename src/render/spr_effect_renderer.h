#pragma once

// The sprite effect player: short effects of camera-facing quads showing the frames of a
// sprite (with its action file when there is one) or a single plain texture. How an
// effect looks (copies, timing, size, height, fades, turn, blending) comes from its row
// of EFF3D_TABLE; effects started by sprite path use DEFAULT_SPR_ENTRY. GL objects are
// made by the first spawn, spawn by path or map load, on the main thread.
//
// A sprite or picture that is missing or damaged is remembered as failed until clear
// (map load) and not read again; a damaged one is logged once with its path.

#include "render/effect_shader.h"
#include "resources/action.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct RswEffect;

// ---- Table ----------------------------------------------------------------------------

struct SprEffectEntry {
    int32_t id;
    const char* sprite;                   // archive path without extension (code page 949); "" for none
    const char* texture;                  // path under "data\texture\" (either slash); "" for none
    bool animate;                         // frames advance with time
    int32_t instances;                    // copies (below 1 counts as 1)
    float stagger;                        // ms between the starts of two copies
    float duration;                       // ms one copy plays (0 or less: 1000)
    float size, size_from, size_to;       // percent; a range when from and to are both >= 0
    bool ease;                            // interpolations use t * t
    float x_offset;                       // added to x
    float height, height_from, height_to; // a range when from and to are both above -900
    float x_spread, z_spread;             // random placement of copies
    float drift;                          // x movement over t, random share per copy
    float alpha;
    bool fade_in, fade_out;
    float angle, angle_to; // degrees
    bool rotate;           // angle runs to angle_to over t
    bool repeat;           // a copy that ends starts over
    int32_t blend;         // 2: additive
    float red, green, blue;
    float frame_ms; // frame delay for sprites with an action file, when positive
};

extern const SprEffectEntry EFF3D_TABLE[];
extern const size_t EFF3D_TABLE_SIZE;
extern const SprEffectEntry DEFAULT_SPR_ENTRY;

// The process-wide generator of this player (MT19937 seeded with 42).
std::mt19937& spr_random();
float spr_randf(float a, float b);

// One quad to draw: texture, centre, offset along the camera's right and up, half sizes,
// colour and angle (degrees).
struct SprQuad {
    uint32_t texture = 0;
    float centre[3] = {};
    float offset[2] = {};
    float half_w = 0, half_h = 0;
    float color[4] = {};
    float angle = 0;
};

// The six vertices (x, y, z, u, v, r, g, b, a each) of a quad with the camera axes.
void spr_quad_vertices(const SprQuad& quad, const float right[3], const float up[3], float out[54]);

class SprEffectRenderer {
  public:
    struct Instance {
        float x = 0, y = 0, z = 0;
        float drift = 0;
        uint32_t start = 0; // 0 until first drawn
    };
    struct CachedSpr {
        std::vector<uint32_t> textures;
        std::vector<int32_t> widths, heights;
        uint64_t indexed_count = 0;
    };
    struct ActiveEffect {
        int32_t row = -1; // EFF3D_TABLE index; -1: started by path
        float x = 0, y = 0, z = 0;
        uint32_t start = 0;
        uint32_t handle = 0;
        bool loop = false;
        float angle = -999; // above -900 overrides the row's angle
        std::vector<uint32_t> frame_textures;
        std::vector<int32_t> frame_widths, frame_heights;
        int32_t frame_count = 0;
        Action action;
        bool has_action = false;
        float frame_delay = 150;
        uint32_t texture = 0;
        int32_t texture_width = 0, texture_height = 0;
        std::vector<Instance> instances;
    };

    explicit SprEffectRenderer(AssetReader reader = {});
    ~SprEffectRenderer();
    SprEffectRenderer(const SprEffectRenderer&) = delete;
    SprEffectRenderer& operator=(const SprEffectRenderer&) = delete;

    void init();
    void shutdown();
    void clear();

    uint32_t spawn(int effect_id, float x, float y, float z, bool loop);
    uint32_t spawn_spr_path(const char* path, float x, float y, float z, bool loop);
    void update_position(uint32_t handle, float x, float y, float z);
    void update_angle(uint32_t handle, float angle);
    void remove(uint32_t handle);
    void load_map_effects(const RswEffect* effects, size_t count, float offset_x, float offset_z);
    void render(const float* view, const float* proj, uint32_t now, const float* ambient);

    // Index of the first row with the id, or -1.
    static int find_row(int effect_id);
    // Creates the effect's copies at its position (drift drawn per copy).
    static void add_instances(ActiveEffect& effect);
    // Advances the effect's copies to now and lists what they show (at most 8 quads per
    // copy). Pure apart from the shared generator; used by render.
    static void step(ActiveEffect& effect, uint32_t now, std::vector<SprQuad>& quads);
    // True when render erases the effect at now.
    static bool finished(const ActiveEffect& effect, uint32_t now);

    bool ready() const { return ready_; }
    const std::vector<ActiveEffect>& effects() const { return effects_; }
    uint32_t next_handle() const { return next_handle_; }

  private:
    bool load_sprite_(const std::string& path, ActiveEffect& effect);
    uint32_t load_texture_(const std::string& path, int32_t& width, int32_t& height);

    struct CachedTexture {
        uint32_t texture = 0; // 0: the load failed
        int32_t width = 0, height = 0;
    };

    AssetReader reader_;
    bool ready_ = false;
    effect_shader::QuadProgram quad_;
    std::vector<ActiveEffect> effects_; // in start order
    std::unordered_map<std::string, CachedSpr> sprite_cache_;
    std::unordered_map<std::string, CachedTexture> texture_cache_;
    std::unordered_set<std::string> failed_sprites_; // sprite paths that were missing or damaged
    uint32_t next_handle_ = 1;
    std::vector<SprQuad> quads_; // reused by render
};
