#pragma once

// Monster preview pictures as OpenGL textures: one bitmap per entity class id in the
// archives' folder "data\texture\entity_preview", loaded on demand through the resource
// reader and cached, misses included (as texture 0), until shutdown. At most
// LOADS_PER_FRAME load attempts happen in a frame; over that budget a fetch gives 0 for
// this frame and remembers nothing, so the database window fills its list in over a
// few frames.
//
// Textures are made and released through the function objects given to init, as for
// the item icons, so this cache needs no GL of its own. Main thread only; with the GL
// upload, the context must be current for anything that loads or deletes. The game loop
// calls init once the archives are open, begin_frame every frame right after the item
// icons' and shutdown right after the item icons' while the context still exists. The
// destructor frees memory only.

#include "data/item_icons.h" // AssetReader, TextureUploader, TextureDeleter

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

// The archive path of id's preview bitmap: "data\texture\entity_preview\<id>.bmp", the id
// as a signed decimal.
std::string entity_preview_path(int32_t id);

class EntityPreviewCache {
  public:
    static constexpr int LOADS_PER_FRAME = 8;

    // One class id that was tried.
    struct TexInfo {
        uint32_t texture = 0; // GL texture name; 0 when the id has no usable preview
        int32_t width = 0;    // picture width in pixels; 0 for a miss
        int32_t height = 0;   // picture height in pixels; 0 for a miss
    };

    // Keeps reader, upload and release for later loads, in place of those held before.
    void init(AssetReader reader, TextureUploader upload, TextureDeleter release);
    // Starts a new frame's load budget.
    void begin_frame() { loads_this_frame_ = 0; }

    // The preview texture of id; 0 when it has none or this frame's budget is spent.
    uint32_t fetch(int32_t id);
    // The cached record of id when it has a texture, else null; loads it first when the
    // id was never tried and the budget allows. The record stays valid until shutdown.
    const TexInfo* fetch_info(int32_t id);

    // Loads the preview of every id of the entity table, without the frame budget;
    // progress (when set) gets (done, total) every 100 ids.
    void prewarm(const std::function<void(int, int)>& progress);

    // Releases every cached texture, empties the cache and drops the reader and the
    // texture functions.
    void shutdown();

    int loads_this_frame() const { return loads_this_frame_; }
    size_t cached_count() const { return previews_.size(); }

  private:
    TexInfo load_(int32_t id) const;

    AssetReader reader_;                            // the resource reader; empty before init and after shutdown
    TextureUploader upload_;                        // makes the textures; empty before init and after shutdown
    TextureDeleter release_;                        // releases them; empty before init and after shutdown
    std::unordered_map<int32_t, TexInfo> previews_; // every id loaded or failed; texture 0 = remembered miss
    int loads_this_frame_ = 0;                      // load attempts since begin_frame
};

extern EntityPreviewCache g_entity_previews;
