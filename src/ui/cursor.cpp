/*
 * Decodes the cursor's sprite and action files into textures and turns the current action, the
 * mouse position and a tick time into screen quads. init builds textures_ in sprite frame order,
 * because the action's layers index straight into it. quads derives the frame from the clock alone
 * and keeps no animation state, and draw hands its result to the draw list. An action index
 * outside the loaded file yields no quads.
 */
#include "ui/cursor.h"

#include "resources/sprite.h"
#include "services/log.h"
#include "ui/imgui_compat.h"
#include "ui/ui_texture.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

int cursor_frame_index(float delay_ms, size_t frame_count, uint32_t now)
{
    if (frame_count == 0)
        return -1;
    // Delays from the file are kept below a day, so the conversion cannot overflow.
    const uint32_t delay = delay_ms > 1.0f ? static_cast<uint32_t>(std::min(delay_ms, 86400000.0f)) : 100u;
    // With a delay of 150 ms and 4 frames, now = 1000 gives step 6 and frame 6 % 4 = 2.
    return static_cast<int>((now / delay) % frame_count);
}

bool CursorOverlay::init(const AssetReader& reader)
{
    if (active_ || !reader)
        return active_ != 0;
    std::optional<std::vector<uint8_t>> spr = reader("data\\sprite\\cursors.spr");
    std::optional<std::vector<uint8_t>> act = reader("data\\sprite\\cursors.act");
    if (!spr || spr->empty() || !act || act->empty()) {
        log_write("Cursor: cursors.spr/act missing in ZOTH\n");
        return false;
    }
    Sprite sprite;
    Action action;
    try {
        sprite.load(*spr, false);
        action.load(*act);
    } catch (const std::exception& e) {
        log_write("Cursor: parse failed: %s\n", e.what());
        return false;
    }
    // True-colour frames come after the indexed ones in the sprite, so the layers need the indexed
    // count before their indices can address textures_.
    action.apply_indexed_offset(sprite.indexed_count);
    shutdown();
    textures_.resize(sprite.frames.size());
    // A frame without pixels keeps its slot with gl 0. Dropping it would shift every later index;
    // quads skips such slots instead.
    for (size_t i = 0; i < sprite.frames.size(); ++i) {
        const SpriteFrame& f = sprite.frames[i];
        if (f.width <= 0 || f.height <= 0 || f.rgba.empty())
            continue;
        textures_[i].gl = ui_texture::upload_rgba(f.rgba.data(), f.width, f.height, true);
        if (textures_[i].gl) {
            textures_[i].width = f.width;
            textures_[i].height = f.height;
        }
    }
    indexed_count_ = sprite.indexed_count;
    action_ = std::move(action);
    active_ = 1;
    return true;
}

std::vector<CursorQuad> CursorOverlay::quads(float mouse_x, float mouse_y, uint32_t now) const
{
    std::vector<CursorQuad> out;
    if (!active_ || kind_ < 0 || static_cast<size_t>(kind_) >= action_.actions.size())
        return out;
    const ActAction& anim = action_.actions[static_cast<size_t>(kind_)];
    const int frame = cursor_frame_index(anim.delay, anim.frames.size(), now);
    if (frame < 0)
        return out;
    for (const ActLayer& layer : anim.frames[static_cast<size_t>(frame)].layers) {
        if (layer.sprite_index < 0 || static_cast<size_t>(layer.sprite_index) >= textures_.size())
            continue;
        const Texture& t = textures_[static_cast<size_t>(layer.sprite_index)];
        if (t.gl == 0 || t.width <= 0 || t.height <= 0)
            continue;
        // The size is rounded up and the corner down, so edges fall on whole pixels: 33 px wide at
        // mouse x 100 and layer x 0 runs from floor(83.5) = 83 to 116.
        const float w = std::ceil(static_cast<float>(t.width) * layer.scale_x);
        const float h = std::ceil(static_cast<float>(t.height) * layer.scale_y);
        CursorQuad q;
        q.texture = t.gl;
        q.min = ImVec2(std::floor(mouse_x + static_cast<float>(layer.x) - w * 0.5f),
                       std::floor(mouse_y + static_cast<float>(layer.y) - h * 0.5f));
        q.max = ImVec2(q.min.x + w, q.min.y + h);
        // v runs from 1 to 0 in both cases because the rows are stored bottom first; mirroring
        // swaps only u.
        q.uv_min = layer.mirror ? ImVec2(1, 1) : ImVec2(0, 1);
        q.uv_max = layer.mirror ? ImVec2(0, 0) : ImVec2(1, 0);
        q.tint = ImGui::ColorConvertFloat4ToU32(ImVec4(layer.r, layer.g, layer.b, layer.a));
        out.push_back(q);
    }
    return out;
}

void CursorOverlay::draw(ImDrawList* dl, float mouse_x, float mouse_y, uint32_t now) const
{
    if (!dl)
        return;
    for (const CursorQuad& q : quads(mouse_x, mouse_y, now))
        dl->AddImage(imgui_compat::texture_id(q.texture), q.min, q.max, q.uv_min, q.uv_max, q.tint);
}

// kind_ and action_ keep their values; active_ = 0 is what makes quads return nothing and lets
// init load again.
void CursorOverlay::shutdown()
{
    for (Texture& t : textures_)
        ui_texture::release(t.gl);
    textures_.clear();
    active_ = 0;
}
