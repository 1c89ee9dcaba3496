/*
 * Turns item ids and resource names into icon textures, keeping one cache per kind of lookup. The
 * fetches share one path: look in the cache, check the frame's budget, build the archive path, let
 * load_icon_ read, decode and upload, then store the result even when it is 0. The load counter is
 * common to the three caches, so heavy use of one delays the others. init has to come before the
 * first fetch, because a fetch without a reader stores 0 and that miss stays until shutdown.
 */
#include "data/item_icons.h"

#include "data/item_db.h"
#include "data/prewarm.h"
#include "platform/ascii.h"
#include "resources/texture.h"
#include "services/log.h"

#include <exception>
#include <utility>

ItemIcons g_item_icons;

// =====================================================================================
// Paths
// =====================================================================================

namespace {

// The icon folder, "user interface" in code page 949.
constexpr const char ICON_FOLDER[] = "\xC0\xAF\xC0\xFA\xC0\xCE\xC5\xCD\xC6\xE4\xC0\xCC\xBD\xBA";

} // namespace

// Case is left alone here: the id fetches pass the database's spelling, while fetch_by_name passes
// its lower-cased key.
std::string item_icon_path(const std::string& name)
{
    std::string path = "data\\texture\\";
    path += ICON_FOLDER;
    path += "\\item\\";
    path += name;
    path += ".bmp";
    return path;
}

std::string icon_name_key(const std::string& name) { return ascii::lower(name); }

// =====================================================================================
// Loading
// =====================================================================================

void ItemIcons::init(AssetReader reader, TextureUploader upload, TextureDeleter release)
{
    reader_ = std::move(reader);
    upload_ = std::move(upload);
    release_ = std::move(release);
}

// One icon: read, decode, upload. 0 for anything missing or undecodable. A failure of
// the archive file itself (the reader throws) is logged and treated as missing, so it
// never escapes into the frame that asked for the icon.
uint32_t ItemIcons::load_icon_(const std::string& path, const char* label)
{
    if (!reader_ || !upload_)
        return 0;
    std::optional<std::vector<uint8_t>> bytes;
    try {
        bytes = reader_(path);
    } catch (const std::exception& e) {
        log_write("ItemIcons: read failed for %s: %s\n", label, e.what());
        return 0;
    }
    // An entry of zero bytes counts as missing and never reaches the decoder.
    if (!bytes || bytes->empty())
        return 0;
    try {
        const ImageData image = load_bmp(*bytes);
        // The pixels belong to image, which is destroyed on return, so the uploader has to finish
        // with them during the call.
        return upload_(image.pixels.data(), image.width, image.height, true, true);
    } catch (const std::exception& e) {
        log_write("ItemIcons: BMP decode failed for %s: %s\n", label, e.what());
        return 0;
    }
}

uint32_t ItemIcons::fetch(uint16_t id)
{
    auto cached = identified_.find(id);
    if (cached != identified_.end())
        return cached->second;
    if (loads_this_frame_ >= LOADS_PER_FRAME)
        return 0; // over budget: not cached, tried again in a later frame
    // Counted before the database lookup, so an id without a record uses up budget too. After
    // eight such steps in one frame, a ninth new id gets 0, while cached ids are still answered.
    ++loads_this_frame_;

    uint32_t texture = 0;
    const ItemInfo* item = g_item_db.find(id);
    if (!item) {
        log_write("ItemIcons: id=%u not in ItemDb\n", static_cast<unsigned>(id));
    } else if (item->identifiedResourceName.empty()) {
        log_write("ItemIcons: id=%u has empty resource\n", static_cast<unsigned>(id));
    } else {
        const std::string label = "id=" + std::to_string(id);
        texture = load_icon_(item_icon_path(item->identifiedResourceName), label.c_str());
        if (texture == 0)
            log_write("ItemIcons: MISS %s (res='%s')\n", label.c_str(), item->identifiedResourceName.c_str());
    }
    // Storing 0 as well keeps a missing icon from being read and logged again on every frame that
    // draws it.
    identified_.emplace(id, texture);
    return texture;
}

uint32_t ItemIcons::fetch_unidentified(uint16_t id)
{
    auto cached = unidentified_.find(id);
    if (cached != unidentified_.end())
        return cached->second;
    if (loads_this_frame_ >= LOADS_PER_FRAME)
        return 0;
    ++loads_this_frame_;

    // Unlike fetch, an absent record or empty name gives 0 here without a log line.
    uint32_t texture = 0;
    const ItemInfo* item = g_item_db.find(id);
    if (item && !item->unidentifiedResourceName.empty()) {
        const std::string label = "unid=" + std::to_string(id);
        texture = load_icon_(item_icon_path(item->unidentifiedResourceName), label.c_str());
    }
    unidentified_.emplace(id, texture);
    return texture;
}

uint32_t ItemIcons::fetch_by_name(const std::string& name)
{
    if (name.empty())
        return 0;
    std::string key = icon_name_key(name);
    auto cached = by_name_.find(key);
    if (cached != by_name_.end())
        return cached->second;
    if (loads_this_frame_ >= LOADS_PER_FRAME)
        return 0;
    ++loads_this_frame_;
    const uint32_t texture = load_icon_(item_icon_path(key), key.c_str());
    // The key is moved only now, since the load above still needed it for the path and the label.
    by_name_.emplace(std::move(key), texture);
    return texture;
}

void ItemIcons::prewarm(const std::function<void(int, int)>& progress)
{
    const PrewarmCounts counts = prewarm_table(
        g_item_db.items(),
        [this](uint16_t id) {
            // Without this reset before each key, the ninth uncached icon would come back as 0 and
            // be counted as missed.
            loads_this_frame_ = 0; // the frame budget does not hold back a prewarm
            return fetch(id);
        },
        progress);
    loads_this_frame_ = 0;
    log_write("ItemIcons::prewarm: %d loaded, %d missed, %.1f ms\n", counts.loaded, counts.missed, counts.ms);
}

// =====================================================================================
// Shutdown
// =====================================================================================

void ItemIcons::shutdown()
{
    // Generic because the caches differ in key type. It must run before release_ is emptied below,
    // and clearing each map means a repeated shutdown releases nothing twice.
    auto release = [this](auto& cache) {
        for (const auto& entry : cache)
            if (entry.second != 0 && release_)
                release_(entry.second);
        cache.clear();
    };
    release(identified_);
    release(unidentified_);
    release(by_name_);
    reader_ = nullptr;
    upload_ = nullptr;
    release_ = nullptr;
}
