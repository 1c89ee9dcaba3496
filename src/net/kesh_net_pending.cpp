// KeshNet: per-character settings waiting to be applied (stat plans, body and hair palettes),
// the file of pending body palettes, and the own palettes sent to the map server.

#include "net/kesh_net.h"

#include "services/log.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

constexpr uint32_t PALETTE_FILE_MAX_ENTRIES = 100;
constexpr size_t NAME_FIELD = 24;
constexpr size_t PALETTE_BYTES = 48;
constexpr auto STAT_RAISE_GAP = std::chrono::milliseconds(30);

bool palette_has_colour(const Entity::Palette& pal)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pal.data());
    return std::any_of(bytes, bytes + PALETTE_BYTES, [](uint8_t b) { return b != 0; });
}

} // namespace

// =============================================================================================
// Stashing
// =============================================================================================

void KeshNet::stash_stat_plan(const std::string& name, const std::array<int32_t, 6>& targets)
{
    pending_.stat_plans[name] = targets;
    log_write("[KeshNet] stat plan stashed for '%s': STR=%d AGI=%d VIT=%d INT=%d DEX=%d LUK=%d\n", name.c_str(),
              targets[0], targets[1], targets[2], targets[3], targets[4], targets[5]);
}

void KeshNet::set_stat_plan(const std::array<int32_t, 6>& targets)
{
    pending_.stat_plans[character_.name] = targets;
    own_.active_stat_plan = {};
}

void KeshNet::stash_body_palette(const std::string& name, const PendingPal& palette)
{
    pending_.body_pals[name] = palette;
    save_pending_palettes();
    log_write("[KeshNet] body palette stashed for '%s'\n", name.c_str());
}

void KeshNet::stash_hair_palette(const std::string& name, const PendingPal& palette)
{
    pending_.hair_pals[name] = palette;
    log_write("[KeshNet] hair palette stashed for '%s'\n", name.c_str());
}

// =============================================================================================
// The file of pending body palettes
// =============================================================================================

// "pending_palettes.dat", little-endian:
//   +0 u32 entry count N (1..100; anything else is ignored)
//   then N entries of 72 bytes: char[24] character name (NUL-padded, at most 23 characters),
//   48 bytes body palette.
// A short entry ends the read; the entries before it stay.
void KeshNet::load_pending_palettes()
{
    std::ifstream in(pending_palettes_path_, std::ios::binary);
    if (!in)
        return;
    uint8_t count_bytes[4];
    if (!in.read(reinterpret_cast<char*>(count_bytes), sizeof count_bytes))
        return;
    const uint32_t count = ru32(count_bytes);
    if (count == 0 || count > PALETTE_FILE_MAX_ENTRIES)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        char name[NAME_FIELD];
        PendingPal pal;
        if (!in.read(name, sizeof name))
            break;
        if (!in.read(reinterpret_cast<char*>(pal.data()), PALETTE_BYTES))
            break;
        name[NAME_FIELD - 1] = 0;
        pending_.body_pals[name] = pal;
        log_write("[KeshNet] loaded pending palette for '%s'\n", name);
    }
}

void KeshNet::save_pending_palettes()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path(pending_palettes_path_);
    if (pending_.body_pals.empty()) {
        fs::remove(path, ec);
        return;
    }
    // Written beside the file and renamed over it, so a crash mid-write loses nothing.
    fs::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return;
        uint8_t count_bytes[4];
        wu32(count_bytes, static_cast<uint32_t>(pending_.body_pals.size()));
        out.write(reinterpret_cast<const char*>(count_bytes), sizeof count_bytes);
        for (const auto& [name, pal] : pending_.body_pals) {
            char field[NAME_FIELD] = {};
            std::memcpy(field, name.data(), std::min(name.size(), NAME_FIELD - 1));
            out.write(field, sizeof field);
            out.write(reinterpret_cast<const char*>(pal.data()), PALETTE_BYTES);
        }
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temp, ec);
            return;
        }
    }
    fs::rename(temp, path, ec);
    if (ec)
        fs::remove(temp, ec);
}

// =============================================================================================
// Own palettes to the map server
// =============================================================================================

void KeshNet::send_body_palette()
{
    if (!character_.body_pal_set || !palette_has_colour(character_.body_pal))
        return;
    uint8_t pkt[50];
    wu16(pkt, 0x0B60);
    std::memcpy(pkt + 2, character_.body_pal.data(), PALETTE_BYTES);
    send_raw(pkt, sizeof pkt);
    log_write("[KeshNet] → 0x0B60 body palette (%d channels)\n", 12);
}

void KeshNet::send_hair_palette()
{
    if (!character_.hair_pal_set || !palette_has_colour(character_.hair_pal))
        return;
    uint8_t pkt[50];
    wu16(pkt, 0x0B63);
    std::memcpy(pkt + 2, character_.hair_pal.data(), PALETTE_BYTES);
    send_raw(pkt, sizeof pkt);
    log_write("[KeshNet] → 0x0B63 hair palette (%d channels)\n", 12);
}

// =============================================================================================
// Auto-apply on the map (every in-game poll)
// =============================================================================================

void KeshNet::auto_apply_pending_()
{
    const std::string name = character_.name;
    const TimePoint now = now_();

    // Stat plan: one raise per poll, 30 ms apart. A raise counts towards the target while the
    // server has not answered it, so it is not sent twice; the plan is done only when the
    // confirmed values reach every target. It waits until this session's server has reported
    // the six stats: until then they read as zero (a new client, or a return to the character
    // server), and every target would look unmet.
    if (now >= pending_.stat_plan_next_at && own_.stats_reported == ALL_STATS_REPORTED) {
        if (auto it = pending_.stat_plans.find(name); it != pending_.stat_plans.end()) {
            const std::array<int32_t, 6>& target = it->second;
            int pick = -1;
            bool confirmed = true;
            for (int i = 0; i < 6; ++i) {
                const int64_t base = status_.stats[i];
                if (pick < 0 && base + static_cast<int64_t>(own_.active_stat_plan[i]) < target[i])
                    pick = i;
                if (base < target[i])
                    confirmed = false;
            }
            if (pick >= 0) {
                uint8_t pkt[5];
                wu16(pkt, 0x00BB);
                wu16(pkt + 2, SP_IDS[pick]);
                pkt[4] = 1;
                send_raw(pkt, sizeof pkt);
                if (state_ != IN_GAME)
                    return;
                log_write("[KeshNet] → 0x00bb stat_up sp=%u\n", static_cast<unsigned>(SP_IDS[pick]));
                own_.active_stat_plan[static_cast<size_t>(pick)] += 1;
                pending_.stat_plan_next_at = now + STAT_RAISE_GAP;
            } else if (confirmed) {
                log_write("[KeshNet] stat plan applied for '%s'\n", name.c_str());
                pending_.stat_plans.erase(it);
                own_.active_stat_plan = {};
            }
        }
    }

    if (auto it = pending_.body_pals.find(name); it != pending_.body_pals.end()) {
        character_.body_pal = it->second;
        character_.body_pal_set = true;
        if (auto own = world_.entities.find(character_.entity_id); own != world_.entities.end()) {
            own->second.body_pal = it->second;
            own->second.body_pal_set = 1;
        }
        pending_.body_pals.erase(it);
        save_pending_palettes();
        send_body_palette();
        if (state_ != IN_GAME)
            return;
        log_write("[KeshNet] body palette applied for '%s'\n", name.c_str());
    }

    if (auto it = pending_.hair_pals.find(name); it != pending_.hair_pals.end()) {
        character_.hair_pal = it->second;
        character_.hair_pal_set = true;
        if (auto own = world_.entities.find(character_.entity_id); own != world_.entities.end()) {
            own->second.hair_pal = it->second;
            own->second.hair_pal_set = 1;
        }
        pending_.hair_pals.erase(it);
        send_hair_palette();
        if (state_ != IN_GAME)
            return;
        log_write("[KeshNet] hair palette applied for '%s'\n", name.c_str());
    }
}
