#pragma once

// The climate of a map and the weather of the moment around the camera: a biome from
// the map's name, a first weather for it on entry, scheduled changes with fades between
// types, thunder in heavy rain, and up to 1,500 camera-relative particles (rain streaks,
// snow flakes, sand, rising embers, falling ash). It exports the weather's fog density
// and colour, the lightning flash and a heat-haze strength for post-processing.
//
// The state machine draws from the object's own generator (rng_state); particle
// positions and velocities come from the C library's rand(), so a caller that wants a
// repeatable particle field seeds it with srand.
//
// draw expects the scene framebuffer bound with depth testing on; it leaves depth writes
// on, blending off (the blend function as it set it), the vertex array 0 and its program
// in use.

#include "render/shader.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

struct Camera;

class WeatherRenderer {
  public:
    enum Type : int32_t { Clear = 0, Rain = 1, Snow = 2, Sandstorm = 3, Volcano = 4, Ash = 5 };
    enum Biome : int32_t {
        Indoor = 0,
        Desert = 1,
        Rainforest = 2,
        Cold = 3,
        AlwaysSnow = 4,
        Tropical = 5,
        Temperate = 6,
        VolcanicVent = 7,
        VolcanicFallout = 8,
        Underwater = 9,
    };

    struct Particle {
        float position[3] = {0, 0, 0}; // world units, y up
        float velocity[3] = {0, 0, 0}; // units per second; snow keeps its sway velocity in x and z
        float phase = 0;               // radians
        float alpha = 0;               // vertex opacity factor
    };

    static constexpr int MAX_PARTICLES = 1500; // the largest cap of any type (rain)

    Type type = Clear;
    float intensity = 0.5f; // 0..1
    Shader shader;          // particle program
    uint32_t vao = 0;
    uint32_t vbo = 0;
    int loc_vp = -1;
    int loc_color = -1;
    int loc_shape = -1;
    std::vector<Particle> particles;
    int target_count = 0;                      // wanted particle count
    float wind[3] = {0.8f, 0, 0.3f};           // x and z move the particles
    float fog_density = 0;                     // extra fog density of the weather
    float fog_color[3] = {0.55f, 0.65f, 0.8f}; // weather fog colour
    float light = 1.0f;                        // particle colour multiplier, written by the game loop
    bool auto_cycle = true;                    // scheduled biome weather changes on
    Biome biome = Temperate;                   // biome of the current map
    float change_elapsed = 0;                  // weather-clock time since the last scheduled change
    float change_interval = 360;               // weather-clock time between scheduled changes
    uint32_t rng_state = 0x9E3779B9u;          // state of the weather's own generator
    float flash = 0;                           // lightning flash strength, 0 when none
    float thunder_timer = 5;                   // seconds until the next thunder burst
    int flash_count = 0;                       // flashes left in the current burst
    float flash_timer = 0;                     // seconds until the next flash of the burst
    float target_intensity = 0.5f;             // value intensity eases toward
    Type next_type = Clear;                    // type that follows the current fade-out
    float next_intensity = 0.5f;               // target intensity after the fade-out
    bool transitioning = false;                // a fade-out to next_type is under way
    float jitter_timer = 0;                    // weather-clock time until the next intensity jitter

    WeatherRenderer() = default;
    ~WeatherRenderer(); // as shutdown
    WeatherRenderer(const WeatherRenderer&) = delete;
    WeatherRenderer& operator=(const WeatherRenderer&) = delete;

    // Compiles the particle program and makes the vertex array and buffer; a repeated
    // call releases the previous ones first. Throws the Shader errors.
    void init();
    // Deletes the vertex array, buffer and program.
    void shutdown();

    // Map names the indoor table lists (lower case, without extension), process-wide.
    static void set_indoor_table(std::unordered_set<std::string> names);
    // The biome of a map by its name (see the rules in the source).
    static Biome classify_biome(const std::string& map_name);
    // Display name of a biome ("Temperate", ...) for log lines.
    static const char* biome_name(Biome b);

    // Starts the weather of a newly entered map.
    void on_map_change(Biome b);
    // One frame: dt in real seconds, cam the camera's target point, time_scale converts
    // real seconds into weather-clock units for the state machine.
    void update(float dt, const float* cam, float time_scale);
    // Rebuilds and draws the particle quads.
    void draw(const Camera& camera);

    // Recomputes the weather values, then grows the list with new particles of the
    // current type or truncates it to target_count.
    void adjust_particle_count();
    // Empties the list, recomputes the weather values for type and fills target_count
    // particles initialised for t.
    void rebuild_particles(Type t);
    // flash = strength; with start, also begins a burst.
    void force_thunder_flash(float strength, bool start);
    // Screen heat haze of the biome.
    float heat_haze() const;

    // The generator step: one value in [0, 1).
    float next01();
    // target_count, fog_density and fog_color from type and intensity.
    void compute_weather_params();
    // A new particle of type t around the world origin (rand() draws).
    static void init_particle(Particle& p, Type t);
    // The weather type a biome draws, with one generator draw.
    Type draw_biome_weather(Biome b);
    // The particle cap of a type (0 for Clear and unknown types).
    static int particle_cap(Type t);

    // The quad vertices of every particle (six of 24 bytes each) into vertices_.
    void build_rain_vbo(const float* right);
    void build_snow_vbo(const float* right, const float* up);
    void build_sand_vbo(const float* right, const float* up);
    void build_volcanic_vbo(const float* right, const float* up);

    // Vertex floats built by the last draw (6 floats per vertex).
    const std::vector<float>& vertices() const { return vertices_; }

  private:
    void build_billboards(const float* r, const float* u);
    std::vector<float> vertices_; // reused each draw
};
