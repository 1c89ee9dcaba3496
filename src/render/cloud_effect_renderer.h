#pragma once

// Drifting cloud and fog billboards around the camera on some maps. A map gets one of
// eight fixed profiles, chosen from its world file's effect objects or else from a table
// of map names. Each cloud fades in, drifts, fades out and is born again near the
// camera; it is softened where it meets the scene (scene depth of post-processing),
// tinted by the ambient light and faded into the fog.

#include "render/effect_shader.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct RswEffect;

struct CloudProfile {
    int32_t effect_id;  // world-file effect id that selects it
    int32_t clouds;     // cloud count
    bool no_depth_test; // drawn over everything
    float speed;        // drift, units per 60 Hz frame
    float area;         // spawn half-width around the camera
    float r, g, b;      // colour
    float alpha;        // peak alpha
};

// The process-wide generator of cloud spawns (MT19937 seeded with 12345).
std::mt19937& cloud_random();
// a + (b - a) * u with u one output * 2^-32 (drawn again when it rounds to 1).
float cloud_randf(std::mt19937& gen, float a, float b);

class CloudEffectRenderer {
  public:
    static constexpr int NUM_PROFILES = 8;
    static const CloudProfile PROFILES[NUM_PROFILES];

    struct Cloud {
        float position[3] = {};
        float velocity[3] = {};
        uint32_t born = 0; // ms tick
        uint32_t dies = 0; // ms tick
        int32_t slot = 0;  // texture slot 0..2
    };

    explicit CloudEffectRenderer(AssetReader reader = {});
    ~CloudEffectRenderer();
    CloudEffectRenderer(const CloudEffectRenderer&) = delete;
    CloudEffectRenderer& operator=(const CloudEffectRenderer&) = delete;

    void init();
    void load_map_effects(const RswEffect* effects, size_t count, const std::string& map_name);
    // The main pass: spawns the clouds around camera_target on the first call, lets them
    // drift, bears each one again near camera_target when its life is over, and draws them.
    void render(const float view[16], const float projection[16], const float camera_target[3], uint32_t tick,
                const float* ambient, uint32_t scene_depth, int scene_width, int scene_height, float near_plane,
                float far_plane, float fog_density, const float* fog_color, const float* eye);
    // The water reflection: draws the clouds where the main pass left them, seen from the
    // mirrored camera, without soft edges; no cloud is born, moved or born again here.
    void render_reflection(const float view[16], const float projection[16], uint32_t tick, const float* ambient,
                           float near_plane, float far_plane, float fog_density, const float* fog_color,
                           const float* eye);
    void clear();
    void shutdown();

    // Profile index of an effect id, or -1.
    static int find_profile_(int32_t effect_id);
    // The profile a map gets: its first effect object with a profile id, else its name in
    // the map table (exact match). -1 for none; from_table tells which rule chose it.
    static int choose_profile(const RswEffect* effects, size_t count, const std::string& map_name, bool& from_table);
    // A cloud's birth around camera point c at now (draw order as documented in the .cpp);
    // slots_loaded is the highest loaded texture slot + 1 (1..3).
    static void birth(Cloud& cloud, const CloudProfile& profile, const float c[3], uint32_t now, bool staggered,
                      int slots_loaded, std::mt19937& gen);
    // The cloud's alpha at tick for a peak alpha; reborn is set (alpha 0) once it is more
    // than 2 s past its end. Alpha 0 or less is not drawn.
    static float alpha_at(const Cloud& cloud, uint32_t tick, float peak, bool& reborn);

    bool ready() const { return ready_; }
    int profile() const { return profile_; }
    const std::vector<Cloud>& clouds() const { return clouds_; }
    bool textures_loaded() const { return textures_loaded_; }

  private:
    void load_textures_(int32_t effect_id);
    void init_cloud_(Cloud& cloud, const float c[3], uint32_t now, bool staggered);
    // Draws every cloud; with camera_target, moves each by frames and bears finished ones
    // again around it, else leaves the list as it is.
    void draw_(const float view[16], const float projection[16], const float* camera_target, uint32_t tick,
               float frames, const float* ambient, uint32_t scene_depth, int scene_width, int scene_height,
               float near_plane, float far_plane, float fog_density, const float* fog_color, const float* eye);

    AssetReader reader_;
    bool ready_ = false;
    int32_t profile_ = -1; // index into PROFILES; -1 none
    uint32_t program_ = 0;
    int loc_vp_ = -1, loc_tex_ = -1, loc_ambient_ = -1, loc_scene_depth_ = -1, loc_screen_size_ = -1;
    int loc_near_far_ = -1, loc_fog_density_ = -1, loc_fog_color_ = -1, loc_cam_pos_ = -1;
    uint32_t vao_ = 0, vbo_ = 0;
    uint32_t slot_textures_[3] = {0, 0, 0}; // 0 when not loaded
    bool textures_loaded_ = false;          // at least one slot loaded
    std::vector<Cloud> clouds_;
    uint32_t spawn_tick_ = 0; // 0 until the clouds were spawned
    uint32_t last_tick_ = 0;
};
