#pragma once

// The entity pass: every world object of the network client's entity map drawn into the
// frame's 3D scene over the terrain and models (other characters, monsters, NPCs and other
// sprite objects, 3D entity models, ground items), the effects of ground skill units, the
// looping freeze effect, the aimed-area tint, frame sounds, and this frame's pickable
// records. The hover pick runs here once per frame over the previous frame's records; the
// cursor, name plates and overlays read its result.
//
// The decisions are plain functions below, tested without GL. The pass itself draws through
// EntityPassTargets, whose renderers may be absent: with none it only records the quads
// (tests, benchmarks). entity_pass.cpp runs the pass and its set-up; other characters are
// drawn by other_players.cpp, monsters, NPCs and other sprite objects by monsters_npcs.cpp,
// 3D entity models by entity_models.cpp and ground items by ground_items.cpp, over the
// pieces of entity_pass_internal.h.

#include "app/play/picking.h"
#include "app/world/act_choice.h"
#include "app/world/act_draw.h"
#include "app/world/entity_models.h"
#include "app/world/ground_items.h"
#include "appearance/entity_model.h"
#include "appearance/entity_sprite.h"
#include "appearance/player_sprites.h"
#include "render/sprite_batches.h"
#include "render/sprite_renderer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class KeshNet;
class ModelRenderer;
class StrEffectRenderer;
class SprEffectRenderer;
struct Altitude;
struct Camera;
struct Entity;
struct Game;
struct LightParams;

// ---- types ---------------------------------------------------------------------------------

// One draw-list entry.
struct DrawEnt {
    uint32_t id = 0;  // entity id
    float key = 0.0f; // sort key: the cell row (ground items one lower)
};

// An effect placed on an entity or a ground skill unit: its handle in each effect renderer.
struct AttachedEffect {
    uint32_t str_handle = 0; // keyframed-effect renderer; 0 = none
    uint32_t spr_handle = 0; // sprite-effect renderer; 0 = none
};

// The looks of another character as last resolved, so paths are built only when a look
// changes.
struct PlayerLookCache {
    int16_t job = -1;
    uint8_t sex = 0;
    uint16_t hair_style = 0, hair_color = 0;
    uint16_t head_bottom = 0, head_top = 0, head_mid = 0, robe = 0;
    uint8_t body_pal_set = 0, hair_pal_set = 0;
    Entity::Palette body_pal{}, hair_pal{};
    const CachedSprite* body = nullptr;
    const CachedSprite* head = nullptr;
    const CachedSprite* bottom = nullptr;
    const CachedSprite* top = nullptr;
    const CachedSprite* mid = nullptr;
    const CachedSprite* garment = nullptr;
    bool resolved = false;
    // The body sheet without the body palette (the water reflection's); valid when
    // plain_body_resolved, forgotten with the rest when a look changes.
    const CachedSprite* plain_body = nullptr;
    bool plain_body_resolved = false;
};

// A ground skill unit without an effect, marked by a circle in the interface.
struct UnitMarker {
    float x = 0.0f, y = 0.0f; // screen point
    bool own = false;         // the unit is the own character's
};

// The player sprite loaders the pass uses for other characters (the game binds the player
// sprite cache; tests and benchmarks bind fakes). Each may be empty (nothing loads).
struct PlayerLookSource {
    std::function<const CachedSprite*(const std::string& path, const Entity::Palette* body_palette)> body;
    std::function<const CachedSprite*(const std::string& path, const std::string& palette_path,
                                      const Entity::Palette* hair_palette, uint16_t hair_style)>
        head;
    std::function<const CachedSprite*(const std::string& path)> cached;
};

// Values of the frame that the pass reads (filled by the caller every frame).
struct EntityPassFrame {
    const Camera* camera = nullptr;     // the frame's camera
    const Altitude* altitude = nullptr; // walk grid; may be empty
    const LightParams* light = nullptr; // the frame's light record
    float screen_w = 0.0f, screen_h = 0.0f;
    float water_level = -10000.0f;                         // map water height; sprites below it are clipped
    float sun_height = 0.0f;                               // sun height 0..1 (night lightmap term below 0.3)
    const std::vector<uint8_t>* lightmap_pixels = nullptr; // CPU copy of the terrain lightmap (RGBA); may be null
    int32_t lightmap_w = 0, lightmap_h = 0;                // its size, texels
    int32_t ground_w = 0, ground_h = 0;                    // terrain size, tiles
    uint32_t now = 0;                                      // SDL ticks of the pass
    uint32_t now_steady = 0;                               // steady-clock ms (32-bit) of the pass
    std::chrono::steady_clock::time_point steady_now{};    // the walk paths' clock at the same moment
    bool in_game = false;                                  // app state in game and the network client in game
    // Ground-skill targeting (walking): the aimed skill and level and the cell under the mouse.
    bool ground_targeting = false;
    bool entity_targeting = false;
    uint16_t target_skill = 0;
    int32_t target_level = 0;
    bool mouse_cell_ok = false; // the cell under the mouse was picked
    int32_t mouse_cell_x = 0, mouse_cell_y = 0;
    // Mouse and settings for the hover pick.
    float mouse_x = 0.0f, mouse_y = 0.0f;
    bool gui_wants_mouse = false;
    bool sticky_targeting = true;
    bool rare_drop_sound = true;
};

// Where the pass draws and what it loads with. Any pointer may be null.
struct EntityPassTargets {
    SpriteOut sprites;                        // quads (renderer and/or record)
    StrEffectRenderer* str_effects = nullptr; // ground-unit and freeze effects
    SprEffectRenderer* spr_effects = nullptr; //
    ModelRenderer* models = nullptr;          // 3D entity models (null: models not drawn)
    EntitySpriteCache* entity_sprites = nullptr;
    EntityModelCache* entity_models = nullptr;
    PlayerLookSource looks;
    // Plays the sound "data\wav\" + name at world point pos; empty: frame sounds are silent.
    std::function<void(const std::string& name, const float listener[3], const float pos[3])> play_sound;
    // Drops the delayed fallback sounds of an entity (after an attack or hurt frame sound).
    std::function<void(uint32_t entity_id)> drop_fallback_sounds;
    // A ground item's icon texture (0: none); empty: items are not drawn.
    std::function<uint32_t(uint16_t item_id, bool identified)> item_icon;
    // Plays the rare-drop chime; empty: silent.
    std::function<void()> rare_chime;
    bool gl_state = false;     // the pass sets GL blending, depth and colour masks itself
    bool batch_sprites = true; // sprites go out in batches; false: each entity's at once, in order
};

// The sprites of the pass waiting to go out: each entity's quads as one group (colour, then
// depth only; a ground item's icon in colour with depth writes), drawn in batches at the end
// of the pass and before anything the pass draws otherwise (3D models, item glows).
struct SpriteBatch {
    std::vector<SpriteQuad> quads;   // made with each entity's sprite state, in drawing order
    std::vector<SpriteGroup> groups; // one per entity, in drawing order
    SpriteSchedule schedule;         // the order they go out in (reused)
};

// The pass's state kept from frame to frame (entity_pass.cpp).
struct EntityPassState {
    std::vector<DrawEnt> draw_list;                              // this frame's drawable entities, sorted
    std::vector<EntityHit> entity_hits;                          // pickable entities of this frame
    std::unordered_map<uint32_t, EntSoundState> ent_sound_state; // last considered sound frame per entity
    std::unordered_map<uint32_t, AttachedEffect> freeze_effects; // looping freeze effect per frozen entity
    std::unordered_map<uint32_t, AttachedEffect> unit_effects;   // effect per ground skill unit id
    std::unordered_map<uint32_t, PlayerLookCache> player_looks;  // resolved looks per other character
    std::vector<uint32_t> scratch_ids;                           // reused id list (pruning)
    int32_t aoe_size = 0;                                        // side in cells of the aimed area; 0 none
    int32_t aoe_cell_x = -1, aoe_cell_y = -1;                    // aimed cell; -1 none
    uint32_t last_tint_log = 0;                                  // SDL tick of the last "[Tint]" line
    HoverPick hover;                                             // entity under the mouse (previous frame's records)
    int32_t cursor_kind = 0;                                     // cursor sprite action chosen this frame
    std::vector<UnitMarker> unit_markers;                        // this frame's markers of units without an effect
    SpriteBatch batch;                                           // sprites waiting to go out this pass
    GroundItemState items;                                       // ground item state and glow resources
    EmblemCache emblems;                                         // uploaded guild emblems and remembered failures
    uint32_t frame_count = 0;                                    // passes run
    EntityPassFrame frame;                                       // this frame's values (entity_pass_setup)
    uint8_t frame_ready = 0;                                     // entity_pass_setup prepared this frame
};

// The sprite caches and renderers the pass uses, owned by the game (entity_pass.cpp).
struct EntityLooks {
    EntitySpriteCache entity_sprites; // monster and NPC sprites by class
    EntityModelCache entity_models;   // 3D entity models by class
    PlayerSpriteCache player_sprites; // other characters' body, head, headgear and garment sheets
    EntityPassTargets targets;        // what the pass draws and loads with; the world's sprite renderer
    uint8_t targets_bound = 0;        // the caches and loaders of targets are bound (first map)
};

// ---- decisions -----------------------------------------------------------------------------

// Body colour multipliers of an entity's status words (see the table in the source).
void compute_status_tint(uint16_t opt1, uint16_t opt2, float& r, float& g, float& b);

// depth - 0.0002 × (60 / max(1, camera distance))², at least 0.
float entity_depth_bias(float depth, float camera_distance);

// Size factor of entities whose class is of kind 0: 1 + 0.16 × (h / 65535) - 0.08 with h
// the low 16 bits of id × 0x9E3779B1; 1 for other kinds.
float entity_size_factor(uint32_t id, int32_t class_kind);

// Death fade and fade-in/out: 1 normally; a dying entity stays opaque for the fade delay
// (800 when 0) after its death, fades over 400 ms and is invisible from its removal time.
struct FadeTimes {
    uint32_t death_time = 0;   // steady ms
    uint32_t removal_time = 0; // steady ms; 0: not dying
    uint32_t fade_delay = 0;   // ms; 0 counts as 800
    uint32_t fade_in = 0;      // steady ms; 0 none
    uint32_t fade_out = 0;     // steady ms; 0 none
};
float entity_alpha(const FadeTimes& t, uint32_t now_steady);

// Hit flash factor: 1 + (end - now) / 120 during the last 120 ms before end, else 1.
float hit_flash_factor(uint32_t now, uint32_t hit_flash_end);

// Fixed hue variation of a non-boss monster by its id (multipliers per channel).
void hue_variation(uint32_t id, float& r, float& g, float& b);

// The side in cells of a ground skill's area at a level (0: not an area skill).
int32_t aoe_side(uint16_t skill_id, int32_t level);

// Whether cell (cx, cy) lies in the area of side `size` around (ax, ay) (integer halving).
bool in_aoe(float cx, float cy, int32_t ax, int32_t ay, int32_t size);

// The ground skill unit's effect: an effect id (-1 none) or a file under
// "data\texture\effect\" (null none). False when the unit type has no row.
struct UnitEffect {
    int32_t effect_id = -1;
    const char* file = nullptr;
};
bool skill_unit_effect(uint32_t unit_type, UnitEffect& out);

// The cursor kind: 10 while targeting; with a hovered entity in the map 9 item, 5 monster,
// 7 warp portal, else 1; without one 7 near a warp portal, else 0.
int32_t cursor_kind(bool targeting, bool hovered_present, uint8_t hovered_type, int32_t hovered_class_kind,
                    bool near_warp);

// Camera pitch that keeps the eye 4 units above the ground under it.
float clearance_pitch(float pitch, float eye_y, float ground_y, float target_y, float distance);

// The camera's pitch after the clearance step of the frame: clearance_pitch over the ground
// under the camera's eye (bilinear over the cell there, the eye clamped into the grid). The
// pitch as it is when the grid is empty or the eye is no point (a coordinate that is NaN or
// infinite, as a camera with such a distance, angle or target has).
float eye_clearance_pitch(const Camera& camera, const Altitude& altitude);

// Night lightmap weight: t = clamp(1 - sun_height / 0.3, 0, 1), smoothstep t² (3 - 2t).
float night_lightmap_weight(float sun_height);

// The map's light on a sprite's colour, per channel: min(1, ambient + 0.75 × diffuse) ×
// env_light of the frame's light record.
void sprite_light(const LightParams& light, float out[3]);

// The light a sprite adds to its colour where its feet stand (every sprite of the world, the
// own character's too): each of the frame's point lights whose range reaches the feet gives
// (1 - distance / range)³ × 0.8 × its colour, all of them under the map's env_light; at night
// (night_lightmap_weight of the sun's height) the terrain's lightmap texel under the feet adds
// its colour by that weight. Zero without the frame's light record.
void sprite_additive_light(const EntityPassFrame& f, const float foot[3], float out[3]);

// The sheets of another character's looks, looked up again only when a look changed since
// lc was last resolved.
void resolve_player_looks(const PlayerLookSource& src, const Entity& e, PlayerLookCache& lc);
// Its body sheet as the water reflects it: without the body palette.
const CachedSprite* plain_player_body(const PlayerLookSource& src, const Entity& e, PlayerLookCache& lc);

// ---- the pass ------------------------------------------------------------------------------

// One pass: aimed area, ground units, draw list, every entity, hit records. The hover pick
// of this frame must have run before (entity_hover_pick).
void run_entity_pass(EntityPassState& s, KeshNet& net, const EntityPassFrame& f, const EntityPassTargets& t);

// The hover pick and the cursor kind, once per frame, over the previous frame's records.
void entity_hover_pick(EntityPassState& s, const KeshNet& net, const EntityPassFrame& f);

// Drops per-entity state of entities no longer in the map (sound state, looks, freeze
// effects, ground-item first sight and origins); effects are removed from their renderers.
// The own character's sound state stays.
void prune_entity_state(EntityPassState& s, const KeshNet& net, StrEffectRenderer* str, SprEffectRenderer* spr);

// ---- phases (entity_pass.cpp) --------------------------------------------------------------

// The set-up of the entity pass in game: camera clearance, the sprite environment, the
// hover pick and cursor kind (once per frame, read by everyone), pruning. The own character
// is drawn after it, then entity_pass draws every other entity.
void entity_pass_setup(Game& g);
// The entity pass of the frame in game (after the own character, before the effects).
void entity_pass(Game& g);
// The markers of ground units without an effect, in the GUI frame.
void entity_pass_markers(Game& g);
// The map teardown, after the effect players have dropped every effect: the handles of the
// ground-unit and freeze effects are forgotten (not removed), whichever map comes next.
void forget_map_effect_handles(EntityPassState& s);
// Shutdown (GL context current): every texture and GL object of the pass released.
void entity_pass_shutdown(Game& g);
