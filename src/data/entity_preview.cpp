#include "data/entity_preview.h"

#include "data/entity_db.h"
#include "data/prewarm.h"
#include "resources/texture.h"
#include "services/log.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

EntityPreviewCache g_entity_previews;

// =====================================================================================
// Paths
// =====================================================================================

std::string entity_preview_path(int32_t id)
{
    char path[64];
    std::snprintf(path, sizeof path, "data\\texture\\entity_preview\\%d.bmp", static_cast<int>(id));
    return path;
}

// =====================================================================================
// Loading
// =====================================================================================

void EntityPreviewCache::init(AssetReader reader, TextureUploader upload, TextureDeleter release)
{
    reader_ = std::move(reader);
    upload_ = std::move(upload);
    release_ = std::move(release);
}

// One preview: read, decode, upload. A miss ({0, 0, 0}) for anything missing, empty or
// undecodable, quietly: most ids have no preview. A picture without pixels is a miss
// too, so no empty texture is made. The previews are always BMP files, so other formats
// are not tried. A failure of the archive file itself (the reader throws) is a miss as
// well and never escapes into the frame that asked.
EntityPreviewCache::TexInfo EntityPreviewCache::load_(int32_t id) const
{
    if (!reader_ || !upload_)
        return {};
    std::optional<std::vector<uint8_t>> bytes;
    try {
        bytes = reader_(entity_preview_path(id));
    } catch (const std::exception&) {
        return {};
    }
    if (!bytes || bytes->empty())
        return {};
    try {
        const ImageData image = load_bmp(*bytes);
        if (image.width <= 0 || image.height <= 0)
            return {};
        const uint32_t texture = upload_(image.pixels.data(), image.width, image.height, true, true);
        if (texture == 0)
            return {};
        return {texture, image.width, image.height};
    } catch (const std::exception&) {
        return {};
    }
}

uint32_t EntityPreviewCache::fetch(int32_t id)
{
    auto cached = previews_.find(id);
    if (cached != previews_.end())
        return cached->second.texture;
    if (loads_this_frame_ >= LOADS_PER_FRAME)
        return 0; // over budget: not remembered, tried again in a later frame
    ++loads_this_frame_;
    const TexInfo info = load_(id);
    return previews_.emplace(id, info).first->second.texture;
}

const EntityPreviewCache::TexInfo* EntityPreviewCache::fetch_info(int32_t id)
{
    auto cached = previews_.find(id);
    if (cached == previews_.end()) {
        if (loads_this_frame_ >= LOADS_PER_FRAME)
            return nullptr;
        fetch(id);
        cached = previews_.find(id);
        if (cached == previews_.end())
            return nullptr;
    }
    return cached->second.texture != 0 ? &cached->second : nullptr;
}

void EntityPreviewCache::prewarm(const std::function<void(int, int)>& progress)
{
    const PrewarmCounts counts = prewarm_table(
        EntityDb::all(),
        [this](int32_t id) {
            loads_this_frame_ = 0; // the frame budget does not hold back a prewarm
            return fetch(id);
        },
        progress);
    loads_this_frame_ = 0;
    log_write("EntityPreviewCache::prewarm: %d loaded, %d missed, %.1f ms\n", counts.loaded, counts.missed, counts.ms);
}

// =====================================================================================
// Shutdown
// =====================================================================================

void EntityPreviewCache::shutdown()
{
    for (const auto& entry : previews_)
        if (entry.second.texture != 0 && release_)
            release_(entry.second.texture);
    previews_.clear();
    reader_ = nullptr;
    upload_ = nullptr;
    release_ = nullptr;
}
