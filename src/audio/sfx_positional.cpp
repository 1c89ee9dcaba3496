// Positional sounds and the indoor echo of the sound-effect player.

#include "audio/sfx.h"

#include "audio/sfx_engine.h"
#include "services/log.h"

#include <algorithm>
#include <cmath>
#include <random>

// ---- internal helpers -------------------------------------------------------------

namespace {

// Map-name beginnings of the indoor map families.
// clang-format off
const char* const REVERB_PREFIXES[] = {
    "abbey", "abyss", "anthell", "bat_", "cave", "gl_cas", "gl_church", "gl_in", "gl_knt", "gl_prison",
    "gl_step", "gld_dun", "ice_d", "in_orcs", "in_sphinx", "izlu2dun", "juperos_", "mag_dun", "moc_pryd",
    "nameless", "nyd", "orcsdun", "ordeal", "pay_arche", "sec_", "tha_t", "thana_", "thor_v", "treasure",
    "tur_d", "un_", "valkyrie", "ver_tunn",
};
// Unlike the prefixes, these parts count anywhere in the name, so gef_dun01 is indoor through
// "_dun" although no prefix fits it.
const char* const REVERB_PARTS[] = {"_dun", "_dn", "_cave", "dungeon", "_sew"};
// clang-format on

constexpr float MUFFLE_START = 0.4f;    // muffle above which a distance filter is made
constexpr double MUFFLE_TOP_HZ = 16000; // cut-off just above the start
// How far the cut-off falls while the muffle rises from MUFFLE_START to 1. The divisor 0.6 in
// spawn_sound_ is the width of that range, so changing MUFFLE_START means changing it too.
constexpr double MUFFLE_SPAN_HZ = 12000;
constexpr double MUFFLE_FLOOR_HZ = 800;

} // namespace

// Both tests are case-sensitive and the first hit decides. An empty name counts as outdoor.
bool map_has_reverb(const std::string& map_name)
{
    if (map_name.empty())
        return false;
    for (const char* part : REVERB_PARTS) {
        if (map_name.find(part) != std::string::npos)
            return true;
    }
    for (const char* prefix : REVERB_PREFIXES) {
        // Searching backwards from position 0 can match only at the very beginning, so a prefix
        // further inside the name does not count.
        if (map_name.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

// ---- listener and map --------------------------------------------------------------

void SfxPlayer::update_listener(const float* position, const float* direction)
{
    if (!enabled_ || !position || !direction)
        return;
    engine_->engine.set_listener_position(position[0], position[1], position[2]);
    engine_->engine.set_listener_direction(direction[0], direction[1], direction[2]);
}

// Only sounds played afterwards see the new flag; taps already in the echo queue stay there.
void SfxPlayer::set_reverb_for_map(const std::string& map_name) { indoor_ = map_has_reverb(map_name); }

// ---- positional sounds ----------------------------------------------------------------

void SfxPlayer::play_3d(const std::string& name, const std::vector<uint8_t>& bytes, const float* listener,
                        const float* source, float max_distance, float volume)
{
    // Refusing a max_distance of zero or less here also protects the division in play_3d_at_.
    if (!enabled_ || bytes.empty() || max_distance <= 0 || !listener || !source)
        return;
    const std::string path = ensure_on_disk_(name, bytes);
    if (!path.empty())
        play_3d_at_(name, path, listener, source, max_distance, volume);
}

void SfxPlayer::play_3d(const std::string& name, const float* listener, const float* source, float max_distance,
                        float volume)
{
    if (!enabled_ || max_distance <= 0 || !listener || !source)
        return;
    auto known = temp_files_.find(name);
    if (known != temp_files_.end()) {
        play_3d_at_(name, known->second, listener, source, max_distance, volume);
        return;
    }
    // Calling an empty std::function would throw.
    if (!reader)
        return;
    const std::optional<std::vector<uint8_t>> bytes = reader(name);
    // The overload with bytes turns away an empty vector and puts the sound on disk before playing
    // it.
    if (bytes)
        play_3d(name, *bytes, listener, source, max_distance, volume);
}

void SfxPlayer::play_3d_at_(const std::string& name, const std::string& path, const float* listener,
                            const float* source, float max_distance, float volume)
{
    const float dx = source[0] - listener[0];
    const float dy = source[1] - listener[1];
    const float dz = source[2] - listener[2];
    // The distance as a share of max_distance, capped at 1: a source 30 away with a max_distance
    // of 40 gives 0.75.
    const float muffle = std::min(1.0f, std::sqrt(dx * dx + dy * dy + dz * dz) / max_distance);
    const bool started = spawn_sound_(path, source, max_distance, volume, muffle, true);
    size_t taps = 0;
    if (echo_enabled && indoor_) {
        // The clock is read once, so the taps of one sound keep their exact spacing.
        const int64_t now = clock_ms();
        for (const ReverbTap& row : REVERB_TAPS) {
            EchoTap tap;
            tap.path = path;
            std::copy_n(source, 3, tap.position);
            tap.max_distance = max_distance;
            // With volume 0.8 and echo_gain 1, the first tap gets 0.8 * 0.40 = 0.32 and is due 70
            // ms from now.
            tap.volume = volume * row.gain * echo_gain;
            tap.start_ms = now + row.delay_ms;
            engine_->echo_queue.push_back(std::move(tap));
            ++taps;
        }
    }
    if (started) {
        // back() is this sound's voice only because spawn_sound_ appends on success and nothing
        // else has been added since.
        const audio::DistanceGain heard = engine_->oneshots.back().sound->distance_gain();
        log_write("[SFX] positional %s at (%.2f, %.2f, %.2f): distance %.2f of %.0f, gain %.2f, muffle %.2f, echo "
                  "taps %zu\n",
                  name.c_str(), static_cast<double>(source[0]), static_cast<double>(source[1]),
                  static_cast<double>(source[2]), static_cast<double>(heard.distance),
                  static_cast<double>(max_distance), static_cast<double>(heard.gain), static_cast<double>(muffle),
                  taps);
    }
}

// Builds the voice, starts it, connects its output and hands it to oneshots. A failure before that
// last step frees the sound and any filter on return. Without extras the voice has neither random
// pitch nor a distance filter.
bool SfxPlayer::spawn_sound_(const std::string& path, const float* position, float max_distance, float volume,
                             float muffle, bool extras)
{
    if (!enabled_ || path.empty() || volume <= 0.001f)
        return false;
    SfxEngine& e = *engine_;
    const bool vary_pitch = pitch_variation && extras;
    uint32_t flags = audio::SOUND_FLAG_DECODE | audio::SOUND_FLAG_NO_DEFAULT_ATTACHMENT;
    // The flag is left out when set_pitch is going to be called below.
    if (!vary_pitch)
        flags |= audio::SOUND_FLAG_NO_PITCH;
    auto s = std::make_unique<audio::Sound>();
    if (!s->init_from_file(e.engine, path, flags))
        return false;
    s->set_linear_attenuation(true);
    s->set_min_distance(1.0f);
    s->set_max_distance(max_distance);
    s->set_position(position[0], position[1], position[2]);
    s->set_volume(volume);
    audio::LowPassNode* destination = e.lofi.initialised() ? &e.lofi : nullptr;

    if (vary_pitch) {
        // Seeded once per thread, so successive sounds continue one random sequence instead of
        // restarting it.
        static thread_local std::mt19937 rng{std::random_device{}()};
        s->set_pitch(draw_pitch(rng));
    }

    if (distance_muffle && extras && muffle > MUFFLE_START) {
        // The cut-off falls linearly: a muffle of 0.7 gives 16000 - 0.3 / 0.6 * 12000 = 10000 Hz,
        // and 1.0 gives 4000 Hz.
        const double cutoff = std::max(MUFFLE_FLOOR_HZ, MUFFLE_TOP_HZ - (static_cast<double>(muffle) - MUFFLE_START) /
                                                                            0.6 * MUFFLE_SPAN_HZ);
        auto filter = std::make_unique<audio::LowPassNode>();
        // When the filter cannot be made, control falls through to the plain start below, so the
        // sound still plays, only unmuffled.
        if (filter->init(e.engine, cutoff)) {
            filter->attach_output(destination);
            if (!s->start())
                return false;
            s->attach_output(filter.get());
            // The sound was attached through a raw pointer, so the filter has to be kept alive
            // beside it.
            e.oneshots.push_back(ActiveSound{std::move(s), std::move(filter)});
            return true;
        }
    }
    if (!s->start())
        return false;
    s->attach_output(destination);
    e.oneshots.push_back(ActiveSound{std::move(s), nullptr});
    return true;
}
