#pragma once

// 3D entity models in the entity pass: which animation frames a model shows, how it is
// turned and placed, and the guild emblem on models that carry an emblem surface. Emblem
// bytes come from other players through the server and are decoded as hostile input.

#include "app/world/act_choice.h"
#include "resources/gr2m.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct GuildEmblem;

// Index of the first animation whose name contains text; 0 for an empty text; -1 when none.
int find_model_anim(const std::vector<Gr2mAnim>& clips, const char* text);

// The two frames a model blends this frame (base-pose frames count from 1).
struct ModelAnimFrame {
    int anim = 0;      // chosen animation (0 when none matched)
    int frame_a = 0;   // first frame + 1 + i
    int frame_b = 0;   // first frame + 1 + j
    float blend = 0.0; // fraction toward frame_b
};

// The animation by state (dying "dead"/"die", hurt "damage"/"hurt", attacking
// "attack"/"hit", moving "walk"/"run"/"move", else "wait"/"idle"/"stand") and its frames
// by the timers.
ModelAnimFrame choose_model_anim(const std::vector<Gr2mAnim>& clips, const ActTimers& t);

// Column-major model matrix: model point (x, y, z) goes to foot + 0.2 × R(a) × (x, z, -y),
// a = -(dir mod 8) × pi / 4 about the world's up axis.
void entity_model_matrix(uint8_t dir, const float foot[3], float out[16]);

// Decodes emblem bytes into RGBA: one byte is taken as it is; bytes beginning with 0x78 are
// inflated (at most max(20 × size, 16384) bytes); anything else is taken as it is; then the
// BMP decoder. False with the error text on failure.
bool decode_guild_emblem(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& rgba, int& width, int& height,
                         std::string& error);

// Uploaded emblems and the emblems that failed, per guild.
struct EmblemCache {
    std::unordered_map<uint32_t, uint32_t> textures;   // guild id -> GL texture (never 0)
    std::unordered_map<uint32_t, size_t> failed_sizes; // guild id -> byte count of the bytes that failed
};

// What a frame does about guild g's emblem.
enum class EmblemStep {
    Draw,    // a texture is there
    Request, // no bytes yet: ask the server (it asks once per guild)
    Decode,  // new bytes: decode and upload
    Skip,    // these bytes failed before: nothing until they change
};
EmblemStep emblem_step(const EmblemCache& cache, uint32_t guild_id, const GuildEmblem* emblem);

// The emblem texture of guild g, decoding and uploading new bytes (upload needs a GL context;
// without one, upload gives 0). A failure is logged once and remembered with its byte count.
// 0 when there is nothing to draw this frame; `request` is set when the bytes should be asked for.
uint32_t emblem_texture(EmblemCache& cache, uint32_t guild_id, const GuildEmblem* emblem, bool& request,
                        uint32_t (*upload)(const uint8_t* rgba, int w, int h));
