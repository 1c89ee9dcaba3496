/*
 * Plays one-shots, two looping slots (0 ambient, 1 weather) and the indexed loops of a map through
 * one engine. Sounds are loaded by path, so one that arrives as bytes is first written to a
 * temporary folder by ensure_on_disk_, which remembers it by name, and then takes the same route
 * as a file. The caller must run update regularly: it starts the echo taps that are due and frees
 * the one-shots that have ended. Files and loops join the lo-fi filter when they are created, if
 * it is up, and set_lofi_enabled moves the sounds that already exist.
 */
#include "audio/sfx.h"

#include "audio/sfx_engine.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "services/log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

// ---- internal helpers -------------------------------------------------------------

namespace {

constexpr size_t MAX_FILE_NAME = 255; // bytes of one file name on the usual file systems

uint64_t fnv1a(const std::string& s)
{
    uint64_t h = 1469598103934665603ull;
    // Read as unsigned, since a byte of 0x80 or more could otherwise be sign-extended and flip the
    // upper bits of the hash too. The product wraps modulo 2^64.
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex(uint64_t v, int digits)
{
    static const char* DIGITS = "0123456789abcdef";
    std::string s(static_cast<size_t>(digits), '0');
    // Filled from the right, so with few digits the low bits survive: hex(0x1a2b, 3) is "a2b".
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        s[static_cast<size_t>(i)] = DIGITS[v & 15];
    return s;
}

// The extension of a file name (".wav"), when it is short and plain; else empty.
std::string short_extension(const std::string& file_name)
{
    const size_t dot = file_name.rfind('.');
    // The length counts the dot: at most seven characters may follow it and at least one must. A
    // leading dot starts no extension, so ".wav" gives none.
    if (dot == std::string::npos || dot == 0 || file_name.size() - dot > 8 || file_name.size() - dot < 2)
        return {};
    return file_name.substr(dot);
}

// Inserts a suffix before the extension.
std::string with_suffix(const std::string& file_name, const std::string& suffix)
{
    const std::string ext = short_extension(file_name);
    return file_name.substr(0, file_name.size() - ext.size()) + suffix + ext;
}

// A fresh folder of this process inside the user's private temporary folder.
std::string make_temp_folder()
{
    std::string why;
    const std::filesystem::path base = platform::private_temp_dir(&why);
    if (base.empty())
        return {};
    return platform::make_unique_folder(base, "sfx-").string();
}

} // namespace

int64_t steady_clock_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- lifecycle ------------------------------------------------------------------------

SfxPlayer::SfxPlayer() = default;

SfxPlayer::~SfxPlayer() { shutdown(); }

bool SfxPlayer::init(const audio::EngineConfig& config)
{
    if (engine_)
        return enabled_;
    auto e = std::make_unique<SfxEngine>();
    std::string error;
    if (!e->engine.init(config, &error)) {
        log_write("[SFX] ma_engine_init failed\n");
        return false;
    }
    engine_ = std::move(e);
    // Without a folder every archive sound stays silent; the rest plays.
    temp_folder_ = make_temp_folder();
    // A volume given before init was only stored, so it is applied now.
    engine_->engine.set_volume(volume_);
    engine_->engine.set_listener_position(0, 0, 0);
    engine_->engine.set_listener_direction(0, 0, -1);
    engine_->engine.set_listener_world_up(0, 1, 0);
    enabled_ = true;
    log_write("[SFX] audio engine initialised, temp=%s\n", temp_folder_.c_str());
    return true;
}

void SfxPlayer::shutdown()
{
    if (!engine_)
        return;
    SfxEngine& e = *engine_;
    // Everything that plays goes before the filter and the engine it runs on, and the files are
    // deleted only after their sounds are gone.
    drop_oneshots_();
    clear_map_sounds();
    stop_loop_(0);
    stop_loop_(1);
    e.lofi.uninit();
    e.engine.uninit();
    engine_.reset();
    enabled_ = false;
    if (!temp_folder_.empty()) {
        // With an error code a failed deletion is reported without throwing, which matters because
        // the destructor comes through here.
        std::error_code ec;
        std::filesystem::remove_all(temp_folder_, ec);
    }
    // Both tables describe files of the deleted folder; if kept, they would hand out paths that no
    // longer exist after a later init.
    temp_files_.clear();
    file_owner_.clear();
}

audio::AudioEngine* SfxPlayer::engine() { return engine_ ? &engine_->engine : nullptr; }

size_t SfxPlayer::oneshot_count() const { return engine_ ? engine_->oneshots.size() : 0; }

size_t SfxPlayer::map_sound_count() const { return engine_ ? engine_->map_sounds.size() : 0; }

const std::vector<EchoTap>* SfxPlayer::echo_queue() const { return engine_ ? &engine_->echo_queue : nullptr; }

bool SfxPlayer::has_ambient() const { return engine_ && engine_->loop[0]; }

bool SfxPlayer::has_weather_ambient() const { return engine_ && engine_->loop[1]; }

// ---- settings -------------------------------------------------------------------------

void SfxPlayer::set_volume(float volume)
{
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (engine_)
        engine_->engine.set_volume(volume_);
}

uint32_t SfxPlayer::lofi_flags_(uint32_t flags) const
{
    // A sound made with this flag has no output of its own, so whoever uses the result must attach
    // the sound to the filter, as play_file_ does.
    return engine_ && engine_->lofi.initialised() ? flags | audio::SOUND_FLAG_NO_DEFAULT_ATTACHMENT : flags;
}

void SfxPlayer::set_lofi_enabled(bool on)
{
    if (on == lofi_)
        return;
    lofi_ = on;
    if (!enabled_)
        return;
    SfxEngine& e = *engine_;
    audio::LowPassNode* target = nullptr;
    if (on) {
        if (!e.lofi.init(e.engine, SFX_LOFI_CUTOFF_HZ))
            return;
        e.lofi.attach_output(nullptr);
        target = &e.lofi;
    } else if (!e.lofi.initialised()) {
        return;
    }
    for (ActiveSound& a : e.oneshots) {
        // A one-shot with a filter of its own feeds that filter, so it is the filter's output that
        // moves; attaching the sound itself would skip its own filter.
        if (a.filter)
            a.filter->attach_output(target);
        else
            a.sound->attach_output(target);
    }
    for (auto& loop : e.loop) {
        if (loop)
            loop->attach_output(target);
    }
    for (auto& s : e.map_sounds)
        s->attach_output(target);
    // The filter can go only now, after the sounds have been moved off it.
    if (!on)
        e.lofi.uninit();
}

// ---- one-shots ---------------------------------------------------------------------------

void SfxPlayer::play_path(const std::string& path, float volume)
{
    play_file_(path, volume,
               audio::SOUND_FLAG_DECODE | audio::SOUND_FLAG_NO_PITCH | audio::SOUND_FLAG_NO_SPATIALIZATION, 1.0f);
}

void SfxPlayer::play_path(const std::string& path, float volume, float pitch)
{
    play_file_(path, volume, audio::SOUND_FLAG_DECODE | audio::SOUND_FLAG_NO_SPATIALIZATION, pitch);
}

void SfxPlayer::play_file_(const std::string& path, float volume, uint32_t flags, float pitch)
{
    if (!enabled_ || path.empty() || volume <= 0.0001f)
        return;
    SfxEngine& e = *engine_;
    auto s = std::make_unique<audio::Sound>();
    if (!s->init_from_file(e.engine, path, lofi_flags_(flags)))
        return;
    s->set_volume(volume);
    s->set_pitch(pitch); // no effect on a sound made without pitch
    if (e.lofi.initialised())
        s->attach_output(&e.lofi);
    if (!s->start())
        return;
    e.oneshots.push_back(ActiveSound{std::move(s), nullptr});
}

void SfxPlayer::play_bytes(const std::string& name, const std::vector<uint8_t>& bytes, float volume)
{
    if (!enabled_ || bytes.empty() || volume <= 0.0001f)
        return;
    // The first bytes stored under a name stay: a later call with other bytes for the same name
    // plays the file already written.
    const std::string path = ensure_on_disk_(name, bytes);
    if (!path.empty())
        play_path(path, volume);
}

void SfxPlayer::play_bytes(const std::string& name, float volume)
{
    if (!enabled_ || volume <= 0.0001f)
        return;
    // A name already on disk is played without asking reader for its bytes again.
    auto known = temp_files_.find(name);
    if (known != temp_files_.end()) {
        play_path(known->second, volume);
        return;
    }
    if (!reader)
        return;
    const std::optional<std::vector<uint8_t>> bytes = reader(name);
    if (bytes)
        play_bytes(name, *bytes, volume);
}

void SfxPlayer::stop_all_oneshots()
{
    if (enabled_)
        drop_oneshots_();
}

// Needs engine_, which its callers check first. Each sound is uninitialised before the filter it
// feeds, and the echo queue is emptied too, or taps of stopped sounds would still start later.
void SfxPlayer::drop_oneshots_()
{
    for (ActiveSound& a : engine_->oneshots) {
        a.sound->uninit();
        if (a.filter)
            a.filter->uninit();
    }
    engine_->oneshots.clear();
    engine_->echo_queue.clear();
}

void SfxPlayer::update()
{
    if (!enabled_)
        return;
    SfxEngine& e = *engine_;
    // The echo queue first: every tap whose time has come starts now.
    const int64_t now = clock_ms();
    for (size_t i = 0; i < e.echo_queue.size();) {
        if (e.echo_queue[i].start_ms > now) {
            ++i;
            continue;
        }
        // Copied because the next line overwrites the entry. i stays where it is, since the last
        // tap has moved in and is not yet checked: with taps A, B, C and A due, C takes index 0
        // and comes next.
        const EchoTap tap = e.echo_queue[i];
        e.echo_queue[i] = std::move(e.echo_queue.back());
        e.echo_queue.pop_back();
        spawn_sound_(tap.path, tap.position, tap.max_distance, tap.volume, 0.0f, true);
    }
    // Then the voices that have ended are freed (swap-removal; order is not kept).
    for (size_t i = 0; i < e.oneshots.size();) {
        if (e.oneshots[i].sound->is_playing()) {
            ++i;
            continue;
        }
        e.oneshots[i].sound->uninit();
        if (e.oneshots[i].filter)
            e.oneshots[i].filter->uninit();
        e.oneshots[i] = std::move(e.oneshots.back());
        e.oneshots.pop_back();
    }
}

// ---- archive sounds on disk ------------------------------------------------------------

// The file name of an archive sound: the nine characters that file systems or shells
// treat specially become "_"; an empty name is "sfx"; a name too long for a file name,
// or one that would name the folder itself, becomes a hash that keeps its extension.
std::string SfxPlayer::file_name_for_(const std::string& name) const
{
    std::string file = name;
    for (char& c : file) {
        switch (c) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
            c = '_';
            break;
        default:
            break;
        }
    }
    if (file.empty())
        file = "sfx";
    // The hash is taken from the original name, so that long names which differ only in replaced
    // characters can still be told apart. ".." becomes "sfx-" and 16 digits, with no extension.
    if (file.size() > MAX_FILE_NAME || file == "." || file == "..")
        file = "sfx-" + hex(fnv1a(name), 16) + short_extension(file);
    return file;
}

// Gives the path of the file that holds this sound, writing it on first use; an empty result means
// it could not be stored. temp_files_ maps a name to its path and file_owner_ a file to its name.
// Both are filled only after a complete write, so a failed one is tried again on the next call.
std::string SfxPlayer::ensure_on_disk_(const std::string& name, const std::vector<uint8_t>& bytes)
{
    auto known = temp_files_.find(name);
    if (known != temp_files_.end())
        return known->second;
    if (temp_folder_.empty() || name.find('\0') != std::string::npos)
        return {};
    std::string file = file_name_for_(name);
    // Two names that come out alike ("a:b", "a?b") each keep a file of their own.
    for (int digits : {8, 16}) {
        // "a:b.wav" takes "a_b.wav"; "a?b.wav" then finds it owned and tries "a_b~" with 8 hash
        // digits, and with 16 if that is owned as well. The test after the loop covers this last
        // candidate, which the loop itself does not check.
        auto owner = file_owner_.find(file);
        if (owner == file_owner_.end() || owner->second == name)
            break;
        file = with_suffix(file_name_for_(name), "~" + hex(fnv1a(name), digits));
    }
    if (auto owner = file_owner_.find(file); owner != file_owner_.end() && owner->second != name)
        return {};

    platform::FileWriter out;
    std::string error;
    const bool written = out.open_beneath(temp_folder_, {file}, 0600, &error) &&
                         out.write(bytes.data(), bytes.size(), &error) && out.close(&error);
    const std::string path = temp_folder_ + "/" + file;
    if (!written) {
        if (out.is_open()) {
            // A separate string keeps the first error for the log.
            std::string ignored;
            out.close(&ignored);
        }
        std::error_code ec;
        // symlink_status does not follow links, so only a plain file at this path is removed, not
        // a link or a folder.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)))
            std::filesystem::remove(path, ec);
        log_write("[SFX] cannot write %s: %s\n", path.c_str(), error.c_str());
        return {};
    }
    temp_files_[name] = path;
    file_owner_[file] = name;
    return path;
}

// ---- loops ----------------------------------------------------------------------------------

void SfxPlayer::stop_loop_(int which)
{
    if (!engine_)
        return;
    // Cleared before the early return, because a path that failed leaves a mark but no loop.
    // Without this the slot would go on refusing that path.
    engine_->loop_failed[which].clear();
    if (!engine_->loop[which])
        return;
    engine_->loop[which]->stop();
    engine_->loop[which]->uninit();
    engine_->loop[which].reset();
    engine_->loop_path[which].clear();
}

void SfxPlayer::set_loop_(int which, const std::string& path, float volume)
{
    if (!enabled_)
        return;
    SfxEngine& e = *engine_;
    if (e.loop[which]) {
        // The same path again only updates the volume, so the loop does not restart. Another path
        // stops the old loop first, and an empty one therefore just stops it.
        if (e.loop_path[which] == path) {
            e.loop[which]->set_volume(volume);
            return;
        }
        stop_loop_(which);
    }
    // The game loop asks every frame: a path that made no loop is not looked at again (no
    // file system query per frame) until the slot is stopped, as on a map change.
    if (path.empty() || e.loop_failed[which] == path)
        return;
    // Marked as failed in advance, so each early return below leaves the mark in place; success
    // clears it at the end.
    e.loop_failed[which] = path;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::status(path, ec)) || ec)
        return;
    auto s = std::make_unique<audio::Sound>();
    const uint32_t flags = audio::SOUND_FLAG_DECODE | audio::SOUND_FLAG_NO_PITCH | audio::SOUND_FLAG_NO_SPATIALIZATION;
    if (!s->init_from_file(e.engine, path, lofi_flags_(flags)))
        return;
    s->set_looping(true);
    s->set_volume(volume);
    if (e.lofi.initialised())
        s->attach_output(&e.lofi);
    if (!s->start())
        return;
    e.loop[which] = std::move(s);
    e.loop_path[which] = path;
    e.loop_failed[which].clear();
}

void SfxPlayer::set_ambient(const std::string& path, float volume) { set_loop_(0, path, volume); }

void SfxPlayer::set_weather_ambient(const std::string& path, float volume) { set_loop_(1, path, volume); }

void SfxPlayer::stop_ambient() { stop_loop_(0); }

void SfxPlayer::stop_weather_ambient() { stop_loop_(1); }

// ---- map sounds --------------------------------------------------------------------------

int SfxPlayer::map_sound_from_(const std::string& path)
{
    // Needs a running engine, which the callers check. Sounds are appended and removed only all
    // together, so an index stays valid until clear_map_sounds.
    SfxEngine& e = *engine_;
    auto s = std::make_unique<audio::Sound>();
    const uint32_t flags = audio::SOUND_FLAG_DECODE | audio::SOUND_FLAG_NO_PITCH | audio::SOUND_FLAG_NO_SPATIALIZATION;
    if (!s->init_from_file(e.engine, path, lofi_flags_(flags)))
        return -1;
    s->set_looping(true);
    // Starts silent and is heard once set_map_sound_volume raises it.
    s->set_volume(0.0f);
    if (e.lofi.initialised())
        s->attach_output(&e.lofi);
    if (!s->start())
        return -1;
    e.map_sounds.push_back(std::move(s));
    return static_cast<int>(e.map_sounds.size() - 1);
}

int SfxPlayer::create_map_sound(const std::string& name, const std::vector<uint8_t>& bytes)
{
    if (!enabled_ || bytes.empty())
        return -1;
    const std::string path = ensure_on_disk_(name, bytes);
    return path.empty() ? -1 : map_sound_from_(path);
}

int SfxPlayer::create_map_sound(const std::string& name)
{
    if (!enabled_)
        return -1;
    // The same name twice gives two sounds with separate indices, both loaded from one file.
    auto known = temp_files_.find(name);
    if (known != temp_files_.end())
        return map_sound_from_(known->second);
    if (!reader)
        return -1;
    const std::optional<std::vector<uint8_t>> bytes = reader(name);
    return bytes ? create_map_sound(name, *bytes) : -1;
}

void SfxPlayer::set_map_sound_volume(int index, float volume)
{
    // The range test also absorbs the -1 of a failed create_map_sound, so a caller may pass it on
    // unchecked.
    if (!engine_ || index < 0 || static_cast<size_t>(index) >= engine_->map_sounds.size())
        return;
    engine_->map_sounds[static_cast<size_t>(index)]->set_volume(volume);
}

void SfxPlayer::clear_map_sounds()
{
    if (!engine_)
        return;
    for (auto& s : engine_->map_sounds) {
        s->stop();
        s->uninit();
    }
    // Indices handed out before are void from here on; the next sound gets 0 again.
    engine_->map_sounds.clear();
}
