/*
 * Plays one looping track at a time from two sound slots. play loads the new track silently into
 * the slot that is not current, and update moves the two gains in opposite directions until the
 * old slot can be freed and the roles swap; stop runs the same fade towards an empty slot. Both
 * only set up the change, so update has to be called regularly for a fade or a duck to progress.
 * bgm_for_map looks up a map's track name in the table filled by load_name_table, and play turns a
 * track name into a path through find_file.
 */
#include "audio/bgm.h"

#include "platform/ascii.h"
#include "services/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// ---- types ------------------------------------------------------------------------

// The music's audio objects: the engine, two track slots and the lo-fi filter.
struct BgmEngine {
    audio::AudioEngine engine;
    audio::Sound slot[2];    // a slot's sound is initialised exactly while it is loaded
    int current = 0;         // slot of the current track
    int incoming = 1;        // slot of the track fading in; equals current after a crossfade
    audio::LowPassNode lofi; // initialised exactly while the filter is ready
};

// ---- internal helpers -------------------------------------------------------------

namespace {

constexpr double LOFI_CUTOFF_HZ = 4000.0;

bool ends_with(const std::string& s, const char* tail)
{
    const size_t n = std::char_traits<char>::length(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool readable(const std::string& path)
{
    // A C string ends at the first zero byte, so fopen would see a shortened path and could report
    // a different file as readable.
    if (path.find('\0') != std::string::npos)
        return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

} // namespace

// ---- lifecycle ------------------------------------------------------------------------

BgmPlayer::BgmPlayer() = default;

BgmPlayer::~BgmPlayer() { shutdown(); }

bool BgmPlayer::init(const audio::EngineConfig& config)
{
    if (engine_)
        return enabled_;
    auto e = std::make_unique<BgmEngine>();
    std::string error;
    if (!e->engine.init(config, &error)) {
        log_write("[BGM] ma_engine_init failed\n");
        return false;
    }
    // engine_ takes the objects only once the engine runs, so it is non-null exactly while
    // enabled_ is true, and a failed init can be tried again.
    engine_ = std::move(e);
    enabled_ = true;
    log_write("[BGM] audio engine initialised\n");
    return true;
}

void BgmPlayer::shutdown()
{
    if (!engine_)
        return;
    // Sounds go first, then the filter they may feed, and the engine they run on last.
    for (int k = 0; k < 2; ++k)
        free_slot_(k);
    engine_->lofi.uninit();
    engine_->engine.uninit();
    engine_.reset();
    enabled_ = false;
}

audio::AudioEngine* BgmPlayer::engine() { return engine_ ? &engine_->engine : nullptr; }

bool BgmPlayer::lofi_filter_ready() const { return engine_ && engine_->lofi.initialised(); }

void BgmPlayer::free_slot_(int slot)
{
    audio::Sound& s = engine_->slot[slot];
    if (!s.initialised())
        return;
    s.stop();
    s.uninit();
}

// ---- tracks and the name table ---------------------------------------------------------

void BgmPlayer::add_search_path(const std::string& folder) { search_paths_.push_back(folder); }

std::string BgmPlayer::find_file(const std::string& file_name) const
{
    // The folder added first wins. The bare name is tried last, as a path of its own; an empty
    // result means no file was found.
    for (const std::string& folder : search_paths_) {
        for (const char* sep : {"/", "\\"}) {
            const std::string candidate = folder + sep + file_name;
            if (readable(candidate))
                return candidate;
        }
    }
    return readable(file_name) ? file_name : std::string();
}

std::string BgmPlayer::bgm_for_map(const std::string& map_name) const
{
    // Keys were lower-cased on loading, so the lookup must do the same. An unknown map gives an
    // empty name, which play ignores.
    auto found = name_table_.find(ascii::lower(map_name));
    return found == name_table_.end() ? std::string() : found->second;
}

// A row is "<world file>#<path of the track>#": the key becomes the bare lower-case map
// name and the value the track's file name. Rows separated by a TAB are read likewise.
void BgmPlayer::load_name_table(const std::vector<uint8_t>& text)
{
    const std::string all(text.begin(), text.end());
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.compare(0, 2, "//") == 0)
            continue;
        std::string key, value;
        // For "town.rsw#bgm\08.mp3#" the key is first "town.rsw" and the value "bgm\08.mp3"; the
        // steps below reduce them to "town" and "08.mp3". Without a second # the value runs to the
        // end of the line.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) {
            key = line.substr(0, hash);
            const size_t second = line.find('#', hash + 1);
            value = line.substr(hash + 1, second == std::string::npos ? std::string::npos : second - hash - 1);
        } else if (const size_t tab = line.find('\t'); tab != std::string::npos) {
            key = line.substr(0, tab);
            value = line.substr(tab + 1);
        } else {
            continue;
        }
        if (key.size() > 4 && (ends_with(key, ".rsw") || ends_with(key, ".bmp")))
            key.resize(key.size() - 4);
        key = ascii::lower(key);
        const size_t slash = value.find_last_of("/\\");
        if (slash != std::string::npos)
            value = value.substr(slash + 1);
        if (value.empty())
            continue;
        if (value.back() == '\r')
            value.pop_back();
        // Only a plain file name may name a track: it is joined to the music folders.
        if (value == "." || value == ".." || value.find('\0') != std::string::npos)
            continue;
        // A later row for the same map replaces the earlier one, and a second call adds to the
        // table.
        if (!key.empty() && !value.empty())
            name_table_[key] = value;
    }
    log_write("[BGM] mp3nametable: %zu entries loaded\n", name_table_.size());
}

// ---- playing ------------------------------------------------------------------------

void BgmPlayer::play(const std::string& track, float fade_seconds)
{
    if (!enabled_ || track.empty())
        return;
    // Asking again for the track that already plays must not restart it. During a change the
    // request goes through, as the current track is then on its way out.
    if (track == current_track_ && !changing_)
        return;
    const std::string path = find_file(track);
    if (path.empty()) {
        log_write("[BGM] file not found: %s\n", track.c_str());
        return;
    }
    BgmEngine& e = *engine_;
    const int k = 1 - e.current;
    // Noted before the slot is freed, because a failed load has to know whether it cost a track
    // that was fading in. After stop this slot is empty, so a failed load just lets the fade-out
    // continue.
    const bool freed_incoming = e.slot[k].initialised();
    free_slot_(k);
    uint32_t flags = audio::SOUND_FLAG_STREAM | audio::SOUND_FLAG_ASYNC;
    // With lo-fi on the sound starts unconnected, so none of it can bypass the filter;
    // attach_output below is then needed even when the filter could not be set up.
    if (lofi_)
        flags |= audio::SOUND_FLAG_NO_DEFAULT_ATTACHMENT;
    if (!e.slot[k].init_from_file(e.engine, path, flags)) {
        log_write("[BGM] failed to load: %s\n", path.c_str());
        if (freed_incoming) {
            // The track that was fading in is gone: end the crossfade in favour of the
            // current track rather than fading it out into silence.
            e.incoming = e.current;
            pending_track_.clear();
            changing_ = false;
            outgoing_gain_ = 1.0f;
            incoming_gain_ = 0.0f;
            if (e.slot[e.current].initialised())
                e.slot[e.current].set_volume(1.0f);
        }
        return;
    }
    audio::Sound& s = e.slot[k];
    s.set_looping(true);
    s.set_volume(0.0f);
    if (lofi_)
        s.attach_output(e.lofi.initialised() ? &e.lofi : nullptr);
    s.start();
    e.incoming = k;
    pending_track_ = track;
    changing_ = true;
    outgoing_gain_ = 1.0f;
    incoming_gain_ = 0.0f;
    // Gain per second: a 2 s fade gives 0.5. At 0.01 s or less the rate is 100, so a frame longer
    // than 10 ms finishes the change in one update.
    fade_rate_ = fade_seconds > 0.01f ? 1.0f / fade_seconds : 100.0f;
    log_write("[BGM] playing: %s  (fade %.1fs)\n", path.c_str(), static_cast<double>(fade_seconds));
}

void BgmPlayer::stop(float fade_seconds)
{
    if (!enabled_)
        return;
    BgmEngine& e = *engine_;
    if (!changing_ && !e.slot[e.current].initialised())
        return;
    // The track fading in (if any) goes at once; the current one fades from where it is.
    const int other = 1 - e.current;
    free_slot_(other);
    // update ends this fade like any other: it frees the current slot and makes this empty one
    // current, with an empty track name.
    e.incoming = other;
    pending_track_.clear();
    // In the middle of a crossfade the gain already reached is kept: from 0.4 at a rate of 0.5 the
    // track is gone after 0.8 s.
    if (!changing_)
        outgoing_gain_ = 1.0f;
    incoming_gain_ = 0.0f;
    changing_ = true;
    fade_rate_ = fade_seconds > 0.01f ? 1.0f / fade_seconds : 100.0f;
}

void BgmPlayer::set_volume(float volume)
{
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (engine_)
        engine_->engine.set_volume(volume_ * duck_gain_);
}

void BgmPlayer::set_duck(bool on, float level)
{
    ducked = on;
    duck_target_ = on ? level : 1.0f;
}

void BgmPlayer::update(float dt)
{
    if (!enabled_)
        return;
    BgmEngine& e = *engine_;
    if (std::fabs(duck_gain_ - duck_target_) > 0.001f) {
        // Covers a share of the remaining gap: with dt 0.05 a fall from 1.0 to 0.4 first reaches
        // 0.88. The cap at 1 keeps a long frame from overshooting the target.
        duck_gain_ += std::min(1.0f, 4.0f * dt) * (duck_target_ - duck_gain_);
        e.engine.set_volume(volume_ * duck_gain_);
    }
    if (!changing_)
        return;
    const float step = dt * fade_rate_;
    outgoing_gain_ = std::max(0.0f, outgoing_gain_ - step);
    incoming_gain_ = std::min(1.0f, incoming_gain_ + step);
    if (e.slot[e.current].initialised())
        e.slot[e.current].set_volume(outgoing_gain_);
    if (e.slot[e.incoming].initialised())
        e.slot[e.incoming].set_volume(incoming_gain_);
    // The outgoing gain alone decides the end, even when its slot is empty, so the first track
    // also fades in over the full time.
    if (outgoing_gain_ <= 0.0f) {
        free_slot_(e.current);
        e.current = e.incoming;
        current_track_ = pending_track_;
        pending_track_.clear();
        changing_ = false;
    }
}

void BgmPlayer::set_lofi(bool on)
{
    if (on == lofi_)
        return;
    lofi_ = on;
    if (!enabled_)
        return;
    BgmEngine& e = *engine_;
    if (on) {
        if (!e.lofi.init(e.engine, LOFI_CUTOFF_HZ))
            return;
        e.lofi.attach_output(nullptr);
        for (audio::Sound& s : e.slot) {
            if (s.initialised())
                s.attach_output(&e.lofi);
        }
    } else if (e.lofi.initialised()) {
        // Sounds leave the filter before it is uninitialised, so none is left feeding a dead node.
        for (audio::Sound& s : e.slot) {
            if (s.initialised())
                s.attach_output(nullptr);
        }
        e.lofi.uninit();
    }
}
