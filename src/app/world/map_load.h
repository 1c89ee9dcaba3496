#pragma once

// The map load's decisions, apart from its GL and audio work so they can be tested
// without a window: the seasonal file name, the map's classification, the minimap picture,
// the border fade of indoor maps, where placed models, lights and sounds stand, the light
// direction and the camera a map starts with.

#include "render/camera.h"

#include <cstdint>
#include <string>
#include <vector>

struct Altitude;
struct Game;
struct Ground;
struct Model;
struct RswLight;
struct RswModel;
struct RswSound;

// ---- types -------------------------------------------------------------------------------

// A positional sound of the map.
struct MapSound {
    float x = 0, y = 0, z = 0; // world position
    float range = 30;          // world units; silent beyond
    float volume = 1;          // at the source
    int32_t handle = -1;       // the effect player's map sound index; -1 when it could not be made
};

// A point light of the map.
struct WorldPointLight {
    float x = 0, y = 0, z = 0; // world position
    float r = 0, g = 0, b = 0; // colour as the world file holds it
    float range = 0;           // world units
};

// What kind of map this is.
struct MapClass {
    bool indoor = false;  // fixed light: biome Indoor, VolcanicVent or Underwater
    bool dungeon = false; // by name
    bool sky = false;     // by name
    bool town = false;    // by name
};

// The minimap: at most 200 x 200 pixels sampled from the walk grid.
struct MinimapImage {
    int32_t width = 0;         // pixels
    int32_t height = 0;        // pixels
    int32_t step = 1;          // cells per pixel
    std::vector<uint8_t> rgba; // width x height x 4, the picture's top row (north) first
};

// The border fade of the ground and model renderers.
struct EdgeFade {
    float map_size[2] = {0, 0}; // world units; (0, 0) on outdoor maps
    float fade = 0;             // world units; 0 on outdoor maps
};

// ---- decisions ---------------------------------------------------------------------------

// The name of the map's files: "royal" has a winter variant from 15 December to 5 January
// and an autumn one from 20 October to 2 November (month 1..12, day 1..31); every other
// map keeps its name.
std::string seasonal_map_name(const std::string& map_name, int month, int day);

// Classification by name; biome is the weather renderer's biome of the map.
MapClass classify_map(const std::string& map_name, int biome);
// "Map '<name>' classified as INDOOR|OUTDOOR[ (DUNGEON)][ (SKY)][ (TOWN)]\n".
std::string classification_line(const std::string& map_name, const MapClass& c);

// The minimap of a walk grid (water blue, walkable sand, the rest dark). An empty grid
// gives a 1 x 1 picture.
MinimapImage build_minimap(const Altitude& altitude);

// Indoor maps fade at the smallest distance from a surfaced ground cell to the border.
EdgeFade edge_fade(const Ground& ground, bool indoor);

// A world object position (already in world units) on the map of W x H ground cells.
void world_position(const float p[3], float ground_w, float ground_h, float out[3]);

// The matrix that places one model object on the map (column-major).
void model_instance_matrix(const RswModel& object, const Model& model, float ground_w, float ground_h, float out[16]);

// The sun's direction from the world file's longitude and latitude (degrees).
void light_direction(int longitude, int latitude, float out[3]);

// The point lights of the world: lights at exactly (0, 0, 0) are dropped, ranges divided by
// 5. With royal_plaza the lights near the plaza centre are dimmed to 6 %; patched (when
// given) receives how many.
std::vector<WorldPointLight> map_point_lights(const std::vector<RswLight>& lights, float ground_w, float ground_h,
                                              bool royal_plaza, int* patched);

// The positional parameters of a world sound (handle left at -1).
MapSound map_sound_at(const RswSound& sound, float ground_w, float ground_h);

// Mean over the ground cells with a top surface of their four corners' mean; 0 when none.
float mean_surface_height(const Ground& ground);

// ---- camera ------------------------------------------------------------------------------

// What the camera set-up reads.
struct CameraSetup {
    float target[3] = {0, 0, 0};
    float aspect = 1;
    bool has_view_point = false; // the map's view-point table entry
    float view_point[6] = {};    // yaw min, yaw max, default yaw, pitch max, pitch min, default pitch (degrees)
    bool dungeon = false;
    bool indoor = false;
    bool prev_map_ok = false;     // the previous load succeeded
    bool prev_map_indoor = false; // the previous map was indoor
};

// Sets the camera for a new map: target, distance, angles and limits, keeping the player's
// distance and angles from the previous map where the rules allow.
void set_up_camera(Camera& camera, const CameraSetup& setup);

// ---- the load (map_load.cpp) -------------------------------------------------------------

// The whole blocking load of the network client's current map: in the game at its end, or
// back at the login screen (network client closed) with every resource it made released.
void run_map_load(Game& g);
// The water animation frames of a type (32 numbered frames, BMP first, then JPEG); true
// when at least one loaded.
bool load_water_textures(Game& g, int type);
