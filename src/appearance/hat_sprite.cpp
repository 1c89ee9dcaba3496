/*
 * Fills hat and robe records along two routes that share fetch_sheet and load_into. The map-load
 * functions empty the record, resolve a path and pass through map_load, which reports a missing
 * file and runs the loading-frame callback. The hot load compares ids first, releases the old
 * textures itself and uses no callback. On both routes loaded is cleared at the start and set
 * again only after the last frame is uploaded, so it tells whether a record can be used.
 */
#include "appearance/hat_sprite.h"

#include "appearance/sprite_names.h"
#include "appearance/sprite_upload.h"
#include "services/log.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

// =====================================================================================
// Internal helpers
// =====================================================================================

namespace {

// The log texts of one kind of load.
struct HatMessages {
    // May be null, in which case load_into stays silent on success. The texts are format strings,
    // so their placeholders must match the arguments in this order.
    const char* loaded; // id, frames, actions, path
    const char* failed; // id, message
};

// Fetches path's sheet and actions; false when either is missing.
bool fetch_sheet(const AssetReader& reader, const std::string& path, std::vector<uint8_t>& spr,
                 std::vector<uint8_t>& act)
{
    // Both files are read before either is judged, and spr and act are written only when both hold
    // data.
    std::optional<std::vector<uint8_t>> s = reader(path + ".spr");
    std::optional<std::vector<uint8_t>> a = reader(path + ".act");
    if (!s || s->empty() || !a || a->empty())
        return false;
    spr = std::move(*s);
    act = std::move(*a);
    return true;
}

// Decodes and uploads into record; logs the outcome. Standard exceptions (a malformed
// file, an allocation failure) leave loaded false; others pass to the caller.
void load_into(HatSprite& record, uint16_t id, const std::string& path, const std::vector<uint8_t>& spr,
               const std::vector<uint8_t>& act, const std::function<void()>& loading_frame, const HatMessages& text)
{
    try {
        PreparedSheet sheet = prepare_sheet(spr, act, {}, true);
        // The actions and the indexed count are stored before the upload, so an exception there
        // can leave them filled in a record that is not loaded. Readers must go by loaded, not by
        // the contents.
        record.act = std::move(sheet.act);
        record.indexed_count = sheet.indexed_count;
        upload_sheet_frames(sheet, record.frames, loading_frame);
    } catch (const std::exception& e) {
        log_write(text.failed, static_cast<unsigned>(id), e.what());
        return;
    }
    record.loaded = true;
    if (text.loaded != nullptr)
        log_write(text.loaded, static_cast<unsigned>(id), record.frames.size(), record.act.actions.size(),
                  path.c_str());
}

} // namespace

// =====================================================================================
// Map load
// =====================================================================================

namespace {

// The map-load texts of one kind of sprite.
struct MapLoadTexts {
    // Takes the id and path, unlike the outcome texts, which load_into fills.
    const char* not_found; // id, path
    HatMessages outcome;
};

// Fetches, decodes and uploads path into the emptied record, with loading frames.
void map_load(HatSprite& record, uint16_t id, const std::string& path, const HatLoadContext& context,
              const MapLoadTexts& text)
{
    std::vector<uint8_t> spr, act;
    if (!fetch_sheet(context.reader, path, spr, act)) {
        log_write(text.not_found, static_cast<unsigned>(id), path.c_str());
        return;
    }
    load_into(record, id, path, spr, act, context.loading_frame, text.outcome);
}

} // namespace

void load_hat_sprite(HatSprite& record, uint16_t view_id, const HatLoadContext& context)
{
    // Cleared before any early return, so id 0, an unknown id or a missing file all leave an
    // empty, unloaded record. Clearing frames only forgets the texture names, which is why the
    // release has to come first.
    record.loaded = false;
    record.frames.clear();
    if (view_id == 0)
        return;
    const std::string path = hat_path(view_id, context.sex);
    if (path.empty()) {
        log_write("Hat %u: unknown ID (not in HatTable)\n", static_cast<unsigned>(view_id));
        return;
    }
    map_load(record, view_id, path, context,
             {"Hat %u: file not found: %s\n",
              {"Hat %u loaded: %zu frames, %zu actions (%s)\n", "Hat %u load failed: %s\n"}});
}

void load_robe_sprite(HatSprite& record, uint16_t view_id, const HatLoadContext& context)
{
    record.loaded = false;
    record.frames.clear();
    if (view_id == 0)
        return;
    // The 16-bit job widens without turning negative: 65535 stays 65535.
    const int job = context.job; // zero-extended
    const std::string path = robe_path(view_id, job, context.sex);
    if (path.empty()) {
        log_write("Robe %u (job %d): unknown ID or class (no path)\n", static_cast<unsigned>(view_id), job);
        return;
    }
    map_load(record, view_id, path, context,
             {"Robe %u: file not found: %s\n",
              {"Robe %u loaded: %zu frames, %zu actions (%s)\n", "Robe %u load failed: %s\n"}});
}

// =====================================================================================
// Play
// =====================================================================================

void hot_load_hat(HatSprite& record, uint16_t& current_id, uint16_t new_id, const HatLoadContext& context)
{
    // Also stops a failed id from being loaded again on every call, since current_id takes the new
    // id even when the load fails.
    if (new_id == current_id)
        return;
    // The old textures go before the new path is known, so an unknown id or a missing file leaves
    // the slot empty instead of showing the previous hat.
    release_hat_sprite(record);
    current_id = new_id;
    if (new_id == 0)
        return;
    const std::string path = hat_path(new_id, context.sex);
    if (path.empty())
        return;
    std::vector<uint8_t> spr, act;
    if (!fetch_sheet(context.reader, path, spr, act))
        return;
    // The empty callback means no loading frames are drawn during play, and the null text leaves
    // the success message to the line below.
    load_into(record, new_id, path, spr, act, {}, {nullptr, "Hat %u hot-load failed: %s\n"});
    if (record.loaded)
        log_write("Hat %u hot-loaded (%s)\n", static_cast<unsigned>(new_id), path.c_str());
}

void release_hat_sprite(HatSprite& record)
{
    // Deletion needs the names held in frames, so it comes before the clear. The actions stay in
    // place but are void once loaded is false.
    delete_frame_textures(record.frames);
    record.frames.clear();
    record.loaded = false;
}
