#pragma once

// The effects the client makes from simple geometry: warp portals, casting circles and
// skill flashes (one textured open cylinder drawn with different uniforms), auras
// (three rising arcs, two breathing ground quads and floating sparks, stepped on a
// fixed 16 ms clock) and spirit balls circling above a character. GL objects are made
// by the first render that finds an effect, on the main thread.
//
// A texture that is missing or cannot be decoded is logged once and not read again
// until forget_failed_textures (called at map load). Skill flashes end 800 ms after
// their first render whether or not the ring texture could be drawn.

#include "render/effect_shader.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

// ---- Pure geometry and animation -----------------------------------------------------

// One ring of a portal at phase (ms into the 4 s cycle) for ring j (0..3).
struct PortalRing {
    float t = 0;      // 0..1 through the ring's cycle
    float height = 0; // cylinder height
    float alpha = 0;
    float bottom[2] = {}; // bottom radius of the outer and the inner draw
    float top[2] = {};    // top radius of the outer and the inner draw
};
PortalRing portal_ring(uint32_t phase, int j);

// One layer of a casting circle: radii, height, alpha, grow mode (1 height, 2 top radius)
// and whether it turns.
struct CastLayer {
    float bottom, top, height, alpha;
    int grow;
    bool rotates;
};
struct CastStyle {
    float r, g, b;
    const CastLayer* layers;
    int layer_count;
};
// The colour and layers of a cast skill's element (anything above 9 the default).
const CastStyle& cast_circle_style(unsigned element);
// A layer as drawn age ms after the circle's first frame.
struct CastLayerDraw {
    float bottom, top, height, alpha, rotation;
};
CastLayerDraw cast_circle_layer(const CastLayer& layer, float age_ms);

// A skill flash at l = age / 800: its alpha, and its twelve rays' top radii and rotations
// (radians) from the hash of its start tick.
float skill_flash_alpha(float l);
void skill_flash_rays(uint32_t start, float l, float top[12], float rotation[12]);

// The most spirit balls one set shows (the room the layout reserves).
constexpr int MAX_SPIRIT_BALLS = 10;

// ---- The effects object ----------------------------------------------------------------

// One open cylinder of the ring texture as a portal ring, casting-circle layer or flash ray
// draws it: instance data of the cylinder program, in its attribute order.
struct CylinderDraw {
    float pos[3] = {};                                   // foot of the axis, world units
    float bottom = 0, top = 0, height = 0, rotation = 0; // radii, rise, turn in radians
    float color[4] = {};
};

// One portal's glow disc: instance data of the disc program.
struct DiscDraw {
    float center[3] = {};
    float color[4] = {};
};

class Effects {
  public:
    struct WarpInstance {
        float x = 0, y = 0, z = 0;
        uint32_t start = 0; // 0 until first drawn
    };
    struct CastCircleInstance {
        float x = 0, y = 0, z = 0;
        uint8_t element = 0; // element of the cast skill
        uint32_t start = 0;  // 0 until first drawn
    };
    struct SkillFlashInstance {
        float x = 0, y = 0, z = 0;
        uint32_t start = 0; // 0 until first rendered
    };
    struct SpiritBallInstance {
        float x = 0, y = 0, z = 0; // the entity's foot
        int32_t count = 0;
        uint32_t start = 0; // 0 until first drawn
    };
    struct AuraBand {
        float steps = 0; // step count
        float angle = 0; // degrees
        float peak = 0;  // peak height
        float radius = 0;
        float lean = 0; // radians
        float spin = 0; // degrees per step
        float heights[21] = {};
        uint8_t settled[21] = {};
    };
    struct AuraBreath {
        float sweep = 0; // degrees
        float size_x = 0, size_z = 0;
        float ref_x = 0, ref_z = 0;
        int32_t direction = 1;
    };
    struct AuraGroup {
        float particles[4][3] = {}; // x, y, z
        float angles[16] = {};      // degrees
        float targets[16] = {};     // degrees
    };
    struct AuraInstance {
        float x = 0, y = 0, z = 0; // the entity's foot
        uint8_t initialised = 0;
        uint32_t rng = 0; // xorshift state
        AuraBand bands[3];
        AuraBreath breath[2]; // A, B
        AuraGroup groups[4];
    };

    explicit Effects(AssetReader reader = {});
    ~Effects();
    Effects(const Effects&) = delete;
    Effects& operator=(const Effects&) = delete;

    void set_reader(AssetReader reader) { reader_ = std::move(reader); }

    void render(const float* view, const float* proj, uint32_t now);
    void init();
    void shutdown();
    // Lets textures that failed to load be read again (at map load).
    void forget_failed_textures();

    void spawn_warp(uint32_t id, float x, float y, float z);
    void despawn_warp(uint32_t id);
    // Portals for the warp entities (classes 45 and 139) of the network client's entity map
    // (id to an entity with job, x and y); portals of departed ids are removed.
    template <typename EntityMap> void sync_warps(const EntityMap& entities)
    {
        for (const auto& [id, entity] : entities) {
            const auto cls = static_cast<uint16_t>(entity.job);
            if ((cls == 45 || cls == 139) && warps_.find(id) == warps_.end())
                spawn_warp(id, static_cast<float>(entity.x) + 0.5f, 0.0f, -(static_cast<float>(entity.y) + 0.5f));
        }
        for (auto it = warps_.begin(); it != warps_.end();)
            it = entities.find(it->first) == entities.end() ? warps_.erase(it) : std::next(it);
    }

    void spawn_cast_circle(uint32_t id, uint8_t element, float x, float y, float z);
    void update_cast_circle(uint32_t id, float x, float y, float z, uint8_t element);
    void despawn_cast_circle(uint32_t id);
    void spawn_skill_flash(float x, float y, float z);

    void spawn_aura(uint32_t id, float x, float y, float z);
    void despawn_aura(uint32_t id);
    void prune_auras(const std::vector<uint32_t>& keep);
    void spawn_spirit_balls(uint32_t id, int count, float x, float y, float z);
    void despawn_spirit_balls(uint32_t id);
    void prune_spirit_balls(const std::vector<uint32_t>& keep);

    // One aura's set-up and one 16 ms step (pure; exposed for tests).
    static void init_aura_state_(AuraInstance& aura, uint32_t id);
    static void tick_aura_(AuraInstance& aura);
    // Steps owed by the 16 ms clock at now; advances clock (0 = unset: set, no step).
    static int aura_steps(uint32_t& clock, uint32_t now);
    // Alpha byte (0..250) of a spark at particle height y; 0 or less is not drawn.
    static float spark_alpha(float y);

    bool ready() const { return ready_; }
    const std::unordered_map<uint32_t, WarpInstance>& warps() const { return warps_; }
    const std::unordered_map<uint32_t, CastCircleInstance>& cast_circles() const { return cast_circles_; }
    const std::vector<SkillFlashInstance>& skill_flashes() const { return skill_flashes_; }
    const std::unordered_map<uint32_t, AuraInstance>& auras() const { return auras_; }
    const std::unordered_map<uint32_t, SpiritBallInstance>& spirit_balls() const { return spirit_balls_; }

  private:
    bool load_ring_texture_();
    bool load_aura_textures_();
    void init_band_shader_();
    void init_aura_shader_();
    // Queues one cylinder; draw_cylinders_ draws the queue in one instanced draw and
    // empties it.
    void add_cylinder_(const float pos[3], float bottom, float top, float height, float rotation, const float color[4]);
    void draw_cylinders_(const float* view, const float* proj);
    void render_portals_(const float* view, const float* proj, uint32_t now);
    void render_cast_circles_(uint32_t now);  // queues the circles
    void render_skill_flashes_(uint32_t now); // ages the flashes, queues the drawable ones
    void render_auras_(const float* view, const float* proj, uint32_t now);
    void render_spirit_balls_(const float* view, const float* proj, uint32_t now);

    AssetReader reader_;
    bool ready_ = false;
    uint32_t cyl_vao_ = 0, cyl_vbo_ = 0;
    uint32_t cyl_instance_vbo_ = 0; // the queued cylinders of a draw, streamed
    int32_t cyl_vertex_count_ = 0;
    uint32_t cyl_program_ = 0;
    int loc_view_ = -1, loc_proj_ = -1, loc_tex_ = -1;
    uint32_t ring_tex_ = 0;
    uint32_t disc_program_ = 0, disc_vao_ = 0, disc_vbo_ = 0;
    uint32_t disc_instance_vbo_ = 0; // the glow discs of a draw, streamed
    int disc_loc_view_ = -1, disc_loc_proj_ = -1, disc_loc_radius_ = -1;
    std::vector<CylinderDraw> cylinders_; // queued for the next draw_cylinders_
    std::vector<DiscDraw> discs_;         // reused between draws
    std::unordered_map<uint32_t, WarpInstance> warps_;
    std::unordered_map<uint32_t, AuraInstance> auras_;
    std::unordered_map<uint32_t, SpiritBallInstance> spirit_balls_;
    std::unordered_map<uint32_t, CastCircleInstance> cast_circles_;
    std::vector<SkillFlashInstance> skill_flashes_; // in spawn order
    uint32_t sparkle_tex_ = 0, glow_tex_ = 0;
    uint32_t bb_program_ = 0, bb_vao_ = 0, bb_vbo_ = 0;
    int bb_loc_view_ = -1, bb_loc_proj_ = -1, bb_loc_tex_ = -1, bb_loc_size_ = -1, bb_loc_color_ = -1;
    uint32_t band_program_ = 0, band_vao_ = 0, band_vbo_ = 0;
    int band_loc_view_ = -1, band_loc_proj_ = -1, band_loc_tex_ = -1, band_loc_color_ = -1;
    uint32_t aura_clock_ = 0; // ms of the last aura step; 0 = unset
    int loc_uv_scroll_ = -1;
    // Failed loads, remembered until forget_failed_textures.
    bool ring_failed_ = false, sparkle_failed_ = false, glow_failed_ = false;
    bool logged_render_ = false;   // the one-time circle render line was written
    uint32_t last_circle_log_ = 0; // time of the last throttled circle line
    std::vector<float> scratch_;   // vertex list reused between draws
};
