#pragma once

// The minimap window: the map picture around the player at zoom 1, 2 or 4, the entity
// dots, the player's dot, and the frame-rate and ping texts. The view and the dot rules
// are plain functions; minimap.cpp draws.

#include <cstdint>

struct Game;

inline constexpr float MINIMAP_ZOOM_LVL[3] = {1, 2, 4};

// The visible window of the texture, in texture coordinates.
struct MinimapView {
    float umin = 0, umax = 1, vmin = 0, vmax = 1;
    bool operator==(const MinimapView&) const = default;
};
// Around the player (cells) on a map of w x h cells at zoom z, shifted back inside the map.
MinimapView minimap_view(float player_x, float player_y, int32_t w, int32_t h, float zoom);

// The image size inside the 200 x 200 area for a texture of that size.
struct MinimapImageSize {
    float w = 200, h = 200;
};
MinimapImageSize minimap_image_size(int32_t tex_w, int32_t tex_h);

// A point (cells) on the image whose top-left corner is (px, py): false when it lies outside
// the image (edges count as inside).
bool minimap_point(const MinimapView& v, const MinimapImageSize& img, float px, float py, float cell_x, float cell_y,
                   int32_t w, int32_t h, float* sx, float* sy);

// The dot of an entity.
enum class MinimapDot { Warp, PartyMember, GuildMember, Player, Monster, EventNpc, Other };
struct MinimapDotInput {
    int32_t classify = 0;      // EntityDb::classify of its class
    uint8_t object_type = 0;   // 0 player, 5 monster, 6 event NPC
    bool party_member = false; // the player is in a party that lists its account id
    uint32_t guild_id = 0;     // its guild
    uint32_t own_guild_id = 0; // the player's guild; 0 none
};
MinimapDot minimap_dot(const MinimapDotInput& in);
// RGBA of a dot.
uint32_t minimap_dot_colour(MinimapDot dot);

// The minimap window over the map load's picture (its texture and size in MapState).
void draw_minimap(Game& g);
