#pragma once

// Item and skill icons as OpenGL textures, loaded on demand through the resource
// reader and cached, misses included (as texture 0), until shutdown. At most
// LOADS_PER_FRAME archive reads and decodes happen in a frame across all fetches; over
// that budget a fetch gives 0 for this frame and caches nothing, so a window showing
// hundreds of new icons fills them in over a few frames.
//
// Textures are made and released through the function objects given to init (the game
// passes the GL upload of render/texture_upload.h; tests pass fakes), so this cache
// needs no GL of its own. Main thread only; with the GL upload, the context must be
// current for anything that loads or deletes. The game loop calls init once the
// archives are open, begin_frame every frame and shutdown at exit while the context
// still exists.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The resource reader: an archive path (code page 949 bytes, backslash separators) to
// the entry's whole bytes, or no value when no archive holds it.
using AssetReader = std::function<std::optional<std::vector<uint8_t>>(const std::string&)>;

// Makes a texture of width × height RGBA bytes (nearest filtering, clamping: as
// upload_rgba_texture takes them) and gives its name; 0 when none was made.
using TextureUploader = std::function<uint32_t(const uint8_t* pixels, int width, int height, bool nearest, bool clamp)>;

// Releases a texture that the uploader made.
using TextureDeleter = std::function<void(uint32_t texture)>;

// The archive path of the icon bitmap named name: "data\texture\" + the user-interface
// folder (code page 949) + "\item\" + name + ".bmp"; name is appended unchanged.
std::string item_icon_path(const std::string& name);

// The name cache's key: name with ASCII A-Z turned to lower case, other bytes as they are.
std::string icon_name_key(const std::string& name);

class ItemIcons {
  public:
    static constexpr int LOADS_PER_FRAME = 8;

    // Keeps reader, upload and release for later loads, in place of those held before.
    void init(AssetReader reader, TextureUploader upload, TextureDeleter release);
    // Starts a new frame's load budget.
    void begin_frame() { loads_this_frame_ = 0; }

    // The icon of the identified item id, from the item database's resource name.
    uint32_t fetch(uint16_t id);
    // The icon the item shows while unidentified.
    uint32_t fetch_unidentified(uint16_t id);
    // The icon bitmap named name (skill icons go by the skill's internal name); names
    // that differ only in ASCII case share one entry.
    uint32_t fetch_by_name(const std::string& name);

    // Loads the icon of every item of the item database, without the frame budget;
    // progress (when set) gets (done, total) every 100 items.
    void prewarm(const std::function<void(int, int)>& progress);

    // Releases every cached texture and empties the caches, the reader and the texture
    // functions.
    void shutdown();

    int loads_this_frame() const { return loads_this_frame_; }
    size_t cached_count() const { return identified_.size() + unidentified_.size() + by_name_.size(); }

  private:
    uint32_t load_icon_(const std::string& path, const char* label);

    AssetReader reader_;                                  // the resource reader; empty before init and after shutdown
    TextureUploader upload_;                              // makes the textures; empty before init and after shutdown
    TextureDeleter release_;                              // releases them; empty before init and after shutdown
    std::unordered_map<uint16_t, uint32_t> identified_;   // item id to texture of its identified icon; 0 = missing
    std::unordered_map<uint16_t, uint32_t> unidentified_; // item id to texture of its unidentified icon; 0 = missing
    std::unordered_map<std::string, uint32_t> by_name_;   // lower-cased resource name to texture; 0 = missing
    int loads_this_frame_ = 0;                            // archive reads made since begin_frame
};

extern ItemIcons g_item_icons;
