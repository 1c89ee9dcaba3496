#pragma once

// The world's render passes of one in-game frame: lighting, sun and point-light shadows,
// the water reflection, sky, terrain, models, water, the ground overlays, warp portals,
// effects, the glow pass, weather, clouds and post-processing; outside the game the login
// or loading backdrop. The renderers live in WorldRender; the map load uploads into them.
// The choices the passes make are plain functions here, tested without GL.

#include "app/asset_reader.h"
#include "render/aoe_indicator.h"
#include "render/camera.h"
#include "render/cell_highlight.h"
#include "render/cloud_effect_renderer.h"
#include "render/effects.h"
#include "render/ground_renderer.h"
#include "render/light_params.h"
#include "render/model_renderer.h"
#include "render/nav_trail.h"
#include "render/post_fx.h"
#include "render/shadow_map.h"
#include "render/skybox_renderer.h"
#include "render/spr_effect_renderer.h"
#include "render/sprite_batches.h"
#include "render/sprite_renderer.h"
#include "render/sprite_shadow_caster.h"
#include "render/str_renderer.h"
#include "render/water_renderer.h"
#include "ui/screen_rect.h"

#include <cstdint>
#include <functional>
#include <vector>

struct Action;
struct AppSettings;
struct Ground;
class EntitySpriteCache;
struct OwnCasterView;
struct PlayerLookSource;
struct Game;
struct WorldPointLight;

// ---- types -------------------------------------------------------------------------------

// A rectangle of the map (world x and z) where the water surface can be seen: over ground
// below the waves' crests, over holes in the ground and beyond its edge.
struct WaterBlock {
    float x0 = 0, z0 = 0, x1 = 0, z1 = 0;
};

// The world renderers, the ground overlays, post-processing, the effect players and the
// frame's lighting (world_passes.cpp; the map load uploads into the map renderers and the
// teardown releases them; post-processing and the overlays live from start-up to shutdown).
struct WorldRender {
    // The effect players read their files through the game's archives.
    explicit WorldRender(const GameArchives& archives);
    ProgramCache programs;                   // the composite's and the terrain's programs (before their renderers)
    PostFx post_fx;                          // scene framebuffer and screen effects; from start-up
    CellHighlight cell_highlight;            // hovered cell; from start-up
    AoeIndicator aoe_indicator;              // ground skill area; from start-up
    NavTrail nav_trail;                      // route ribbon; from start-up
    uint8_t screen_ready = 0;                // post-processing and the overlays were initialised
    GroundRenderer ground;                   // terrain of the map
    ModelRenderer models;                    // static models of the map
    WaterRenderer water;                     // water of the map
    ShadowMap shadow_map;                    // sun shadow map; made at a load when shadows are on
    PointLightShadow point_shadows;          // four point-light shadow maps
    SpriteShadowCaster sprite_caster;        // sprite silhouettes into the sun shadow map
    SkyboxRenderer skybox;                   // the sky
    SpriteRenderer sprites;                  // the sprite renderer; live while map.sprite_renderer_ready
    Effects effects;                         // built-in effects: warps, circles, auras
    StrEffectRenderer str_effects;           // keyframed effects
    SprEffectRenderer spr_effects;           // sprite effects
    CloudEffectRenderer cloud_effects;       // the map's cloud billboards
    LightParams light_template;              // fixed fields of each frame's light record
    LightParams light_params;                // the frame's light record
    std::vector<ScreenRect> water_on_screen; // where the map's water can show this frame (visible_water)
    std::vector<SpriteQuad> refl_quads;      // the reflection's sprite quads of the frame (reused)
    std::vector<SpriteGroup> refl_groups;    // one per quad
    SpriteSchedule refl_schedule;            // their order
    float world_time_ms = 0;                 // accumulated in-game frame time, ms
    float prev_vp[16] = {};                  // previous frame's view-projection (motion blur)
    uint8_t prev_vp_valid = 0;               // prev_vp holds a frame
    uint32_t last_frame_ticks = 0;           // frame time base of world_time_ms
    DrawMode draw_mode = DrawMode::Normal;   // Reference: the same picture for more work (comparisons)
};

// ---- decisions ---------------------------------------------------------------------------

// The 16 (at most) point lights nearest to the eye fill the light record's arrays, nearest
// first; num_point_lights receives their count. Returns the index (into lights) of each
// chosen light in order through chosen when given.
void nearest_point_lights(const std::vector<WorldPointLight>& lights, const float eye[3], LightParams& out,
                          std::vector<int>* chosen = nullptr);

// The point lights of the record that get shadow maps: the min(4, n) highest scores of
// luminance x range^2 / max(distance^2, 0.01), best first. slots[s] is an index into the
// record's arrays or -1; returns how many slots are used.
int point_light_shadow_slots(const LightParams& light, const float eye[3], int slots[4]);

// The blocks of the map where its water can show (see WaterBlock), in blocks of at most
// 16 x 16 ground cells: the water mesh's 2 x 2-cell tiles over a cell that lies outside the
// ground grid, has no top surface, or has a corner below the highest wave crest (the water
// level plus 2.1 x the wave height, plus 0.1). Empty when nothing shows.
std::vector<WaterBlock> water_blocks(const Ground& ground, float level, float wave_height);

// The screen rectangles (clipped to the w x h screen) that hold every pixel of the water
// the camera can see: each block between the lowest trough and the highest crest, projected;
// a block reaching behind the camera, or an eye beyond the ground's edge (ground_x by
// ground_z world units from the origin toward +x and -z: the water under the ground shows
// below its rim), covers the whole screen. Empty when no water is in view.
void visible_water(const Camera& camera, const std::vector<WaterBlock>& blocks, float level, float wave_height,
                   float ground_x, float ground_z, float w, float h, std::vector<ScreenRect>& out);

// The part of a target of rw x rh pixels (rows from the bottom, as GL counts them) that the
// water on screen (w x h, rows from the top) samples, when a point of the water looks the
// target up where the screen shows it, moved by up to shift of the target, with a texel more
// for the filter. The reflection: the mirrored camera sees a point of the water plane where
// the camera does, upside down, and the ripples move the lookup by up to
// REFLECTION_LOOKUP_SHIFT. The refraction snapshot: the screen's own picture, the lookup moved
// by up to the material's refraction strength.
constexpr float REFLECTION_LOOKUP_SHIFT = 0.012f;
ScreenRect water_sample_area(const ScreenRect& on_screen, float w, float h, float rw, float rh,
                             float shift = REFLECTION_LOOKUP_SHIFT);
// The bounds of the sample areas of the water on screen, within the rw x rh target; all zero
// when there is none.
ScreenRect water_sample_bounds(const std::vector<ScreenRect>& water, float w, float h, float rw, float rh,
                               float shift = REFLECTION_LOOKUP_SHIFT);

// The sky step by the sky_reflection setting.
enum class SkyStep {
    FixedLight,      // the plain backdrop of fixed-light maps, no reflection
    Reflection,      // the water reflection pass, then the sky
    Sky,             // the sky only
    LoadingBackdrop, // the animated loading backdrop in place of a sky
};
SkyStep sky_step(bool fixed_light, bool sky_map, int sky_reflection);

// Camera map-edge clamp. The bounds of the target for which the four corners of the view
// on the ground plane through the target stay inside x in [3, width - 3] and z in
// [-(height - 3), -3], for the camera at the given pitch.
struct ViewBounds {
    float x_lo = 0, x_hi = 0, z_lo = 0, z_hi = 0;
};
ViewBounds view_bounds(const Camera& camera, float pitch, int map_width, int map_height);
// Keeps the view inside the map while the ground point the camera follows (the own
// character's: follow[0] its x, follow[1] its z) stays in view: lowers the pitch (toward its
// lower limit) when the view inside the map would lie more than a fifth of the distance from
// that point, clamps the target into the bounds, then brings it back toward the point as far
// as keeps the point in the middle half of the view. With no point (null) the fifth is
// measured from the target and the clamp ends there.
void clamp_camera_to_map(Camera& camera, int map_width, int map_height, const float* follow);

// Where the screen point (nx, ny in -1..1, y up) of the inverse view-projection inv_vp
// meets the horizontal plane at ground_y; false when its ray runs along the plane.
bool screen_point_on_ground(const float inv_vp[16], float nx, float ny, float ground_y, float& x, float& z);

// The effects' light colour: per channel clamp(ambient + 0.5 diffuse, 0.65, 1).
void effect_light_color(const LightParams& light, float out[3]);

// The screen effects of a frame from the settings.
PostFxEffects post_fx_effects(const AppSettings& s, bool prev_vp_valid, bool inverse_ok, const float* prev_vp,
                              bool underwater_biome, float fog_density);

// What play changes from frame to frame among the composite's inputs that switch its steps.
struct CompositePlay {
    float hp_ratio = 1; // the own character's health fraction; 1 while not known
    bool dead = false;  // the own character is dead
    float flash = 0;    // the weather's lightning flash
    float godrays = 0;  // the light shafts' strength
};

// The composite's record of a frame: the settings s, the loaded map, the frame's light and
// environment, and play; inv_vp and prev_vp (the inverse view-projection and the last
// frame's view-projection) are null when there is none.
PostFxFrame post_fx_frame(const Game& g, const AppSettings& s, const CompositePlay& play, const float* inv_vp,
                          const float* prev_vp);

// The composite programs the frames on the loaded map can need with the settings s. The
// frame's steps are worked out for every state of what play switches (full health, below 35 %
// or dead; a lightning flash or none where the weather can flash; light shafts or none where
// the sky can give them). Of those steps the low-health pulse, the death whitewash and the
// lightning cost a few operations a pixel (against the light shafts' 32 shadow-map samples):
// each that play can reach is held in every program, so that one program serves a frame with
// it and without, and only the light shafts make a second one.
struct CompositeReach {
    std::vector<uint32_t> programs; // step combinations, each with the held steps
    uint32_t held = 0;              // CompositeStep bits
};
CompositeReach composite_reach(const Game& g, const AppSettings& s);
// What play can switch on in the terrain program on the loaded map (its lighting, the water,
// the point lights and the sun shadow map): the hour and the weather move the sun's shadow;
// the torch and the cloud shadows are held in every program.
GroundReach terrain_reach(const Game& g);
// Builds the composite and terrain programs that the frames on the loaded map can need with
// the settings s (those not built yet; between runs after each compile): at the map load, when
// settings are applied and while the settings panel previews them. A frame only looks them up.
void prepare_world_programs(Game& g, const AppSettings& s, const std::function<void()>& between = {});

// Scale of a reflected sprite: 0.0234 x the screen distance of the camera's right vector
// at the sprite, or 120 / distance when that point does not project.
float reflection_sprite_scale(bool right_projects, float screen_distance, float camera_distance);

// What a monster's or NPC's reflection shows: the action by direction and motion, the
// frame by time (delay: the action's frame delay when above 0, at least 1 ms, else 100 ms).
struct ReflPick {
    int action = 0;
    int frame = 0;
    bool valid = false; // set by reflection_player_pick: the action has frames
};
ReflPick reflection_object_pick(const Action& act, uint8_t dir8, bool moving, uint32_t ticks);
// What a character's reflection shows of its body sheet: sitting (with more than 23
// actions) 16 + dir8, else dir8 + 8 while moving; action 0 past the sheet's actions. The
// frame: while moving by time (delay: the action's frame delay when above 0, at least
// 1 ms, else 150 ms), else idle_frame held to the action's frames. Not valid when the
// action has no frames.
ReflPick reflection_player_pick(const Action& body, uint8_t dir8, bool sitting, bool moving, int idle_frame,
                                uint32_t ticks);

// ---- phases (world_passes.cpp)  -----------------------------------------------------------

// The water reflection's sprites of the frame: the own character (own, when its sprite
// set is shown), the monsters and NPCs (through sprites, when given) and the other player
// characters (through players, when given; their looks are kept with the entity pass's).
void collect_reflection_sprites(Game& g, const OwnCasterView* own, EntitySpriteCache* sprites,
                                const PlayerLookSource* players);
// This frame's reflection list rebuilt from the game's own sources: the own sprite set, the
// entity pass's monster and NPC sprite cache and its loaders of other characters' sheets.
void collect_frame_reflections(Game& g);
// The world passes of an in-game frame once a map is ready (nothing otherwise).
void world_passes(Game& g);
// The one sprite renderer of the world (g.world.sprites) that the own character, the
// entity pass and the reflection draw through: made for the loaded map on first need (the
// own body's load, or the entity pass when no body loaded), with the window's projection
// and the map's lightmap; the map teardown releases it. False when it could not be made.
bool ensure_sprite_renderer(Game& g);
// Post-processing and overlays at start-up and shutdown (the GL context exists).
void init_screen_renderers(Game& g);
void shutdown_screen_renderers(Game& g);
// After the game data loaded: the skill area decal's picture and the indoor map table.
void load_world_assets(Game& g);
// The window's drawable size changed.
void on_window_resized(Game& g, int width, int height);
// The screen filters after the interface: CRT over the interface, colour-blind filter.
void screen_filters(Game& g);
