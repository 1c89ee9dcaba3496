/*
 * Runs a self-update as a state machine: start_check requests the manifest, tick polls the running
 * request, begin_download fetches the package and apply_and_restart hands it to a helper program.
 * Each of these steps first tests state and returns without effect in the wrong one. tick takes
 * the results: a manifest fills remote_tag and the package fields, and a finished download must
 * pass verify_package before ReadyToApply. No method here leads out of UpToDate or Failed, so
 * either one ends the run for this object.
 */
#include "services/updater.h"

#include "platform/ascii.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "services/http.h"
#include "services/log.h"
#include "services/sha256.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

// ---- internal helpers ------------------------------------------------------------

namespace {

// The zeros set first stay wherever sscanf finds no number. "v1.4-rc2" is cut to "1.4" and gives
// 1, 4, 0; a text that does not start with a number gives 0, 0, 0.
void parse_semver(const std::string& text, int& major, int& minor, int& patch)
{
    major = minor = patch = 0;
    std::string s = text;
    if (!s.empty() && (s[0] == 'v' || s[0] == 'V'))
        s.erase(0, 1);
    const size_t cut = s.find_first_of("-+");
    if (cut != std::string::npos)
        s.resize(cut);
    std::sscanf(s.c_str(), "%d.%d.%d", &major, &minor, &patch);
}

std::string strip_v(const std::string& tag)
{
    return !tag.empty() && (tag[0] == 'v' || tag[0] == 'V') ? tag.substr(1) : tag;
}

// "sha256:" and 64 hex digits; gives the digits in lower case.
bool sha256_digest_hex(const std::string& digest, std::string* hex)
{
    const std::string prefix = "sha256:";
    // The prefix has 7 characters, so a text that is not 71 long fails before a digit is looked
    // at. The prefix must be lower case; the digits may be either.
    if (digest.size() != prefix.size() + 64 || digest.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string digits = digest.substr(prefix.size());
    for (char c : digits)
        if (ascii::hex_digit(c) < 0)
            return false;
    *hex = ascii::lower(digits);
    return true;
}

} // namespace

// ---- manifest ----------------------------------------------------------------------

// The manifest is one JSON object; only these members are read:
//   "tag_name": string, the release's version
//   "assets": array of objects, each with "name" and "browser_download_url" (strings)
//   and optionally "digest" ("sha256:<hex>") and "size" (bytes).
bool parse_release_manifest(const std::string& body, ReleaseInfo* info, std::string* error)
{
    try {
        // The true lets malformed text throw into the handler below; the false makes comments in
        // the JSON an error.
        const nlohmann::json doc = nlohmann::json::parse(body, nullptr, true, false);
        // Only a missing member gives the default. A member of another type, or a document that is
        // not an object, throws and ends in the handler.
        const std::string tag = doc.value("tag_name", std::string());
        if (tag.empty()) {
            *error = "no tag_name in release";
            return false;
        }
        // Filled as a local and copied to *info at the end, so a throw halfway leaves the caller's
        // record as it was.
        ReleaseInfo out;
        out.tag = tag;
        auto assets = doc.find("assets");
        if (assets != doc.end() && assets->is_array()) {
            for (const nlohmann::json& asset : *assets) {
                const std::string name = asset.value("name", std::string());
                const std::string url = asset.value("browser_download_url", std::string());
                // The length test keeps size() - 4 from wrapping on short names. "update.zip" has
                // 10 characters and is compared from position 6. The match is case-sensitive, and
                // the first asset that fits ends the search.
                if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".zip") == 0 && !url.empty()) {
                    out.package_url = url;
                    auto digest = asset.find("digest");
                    if (digest != asset.end() && !digest->is_null())
                        out.digest = digest->get<std::string>();
                    auto size = asset.find("size");
                    // A negative, fractional or non-numeric size counts as none and leaves 0.
                    if (size != asset.end() && size->is_number_unsigned())
                        out.size = size->get<uint64_t>();
                    break;
                }
            }
        }
        *info = out;
        return true;
    } catch (const std::exception& e) {
        *error = std::string("parse release JSON: ") + e.what();
        return false;
    }
}

// ---- Updater -------------------------------------------------------------------------

Updater::Updater(std::string manifest_url) : manifest_url_(std::move(manifest_url)) {}

Updater::~Updater() = default; // a running download keeps its own record alive

// The first number that differs decides, compared as a number and not as text: 0.1.170 is newer
// than 0.1.99, and 0.2.0 is newer than both. Equal versions give false, so the installed version
// is not offered again.
bool Updater::is_newer(const std::string& a, const std::string& b)
{
    int a1, a2, a3, b1, b2, b3;
    parse_semver(a, a1, a2, a3);
    parse_semver(b, b1, b2, b3);
    if (a1 != b1)
        return a1 > b1;
    if (a2 != b2)
        return a2 > b2;
    return a3 > b3;
}

// The reason is stored before the state changes, so error is already filled when state reads
// Failed.
void Updater::fail(const std::string& why)
{
    error = why;
    log_write("[updater] %s\n", error.c_str());
    set_state(UpdateState::Failed);
}

// Only this method sets local_stand_in_, so an address given to the constructor does not get the
// loopback exception. After Idle the address is fixed, because a check has already used it.
void Updater::set_manifest_url(const std::string& url)
{
    if (state.load() != UpdateState::Idle || url.empty())
        return;
    manifest_url_ = url;
    local_stand_in_ = http::is_loopback_http(url);
}

void Updater::start_check()
{
    if (state.load() != UpdateState::Idle)
        return;
    if (manifest_url_.empty()) {
        log_write("[updater] no update host configured: update check skipped\n");
        return;
    }
    set_state(UpdateState::Checking);
    request = http::get_async(manifest_url_, true, local_stand_in_);
    log_write("[updater] checking %s (local=%s)\n", manifest_url_.c_str(), LOCAL_VERSION);
}

void Updater::tick()
{
    const UpdateState s = state.load();
    if ((s != UpdateState::Checking && s != UpdateState::Downloading) || !request)
        return;
    // The acquire keeps the later reads of status, body and error from moving ahead of this load.
    // Progress is read relaxed, as no other data depends on it.
    const int32_t rs = request->state.load(std::memory_order_acquire);
    if (s == UpdateState::Downloading)
        progress.store(request->progress.load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (rs == http::Pending)
        return;

    // The member is null from here on, so the next tick returns early unless a new request was
    // started. req keeps the record alive for the rest of this call.
    std::shared_ptr<http::Request> req = std::move(request);
    request.reset();

    if (s == UpdateState::Checking) {
        if (rs == http::Done && req->status == 200) {
            ReleaseInfo info;
            std::string why;
            if (!parse_release_manifest(req->body, &info, &why)) {
                error = why;
                if (why.rfind("parse release JSON: ", 0) == 0)
                    log_write("[updater] %s\n", error.c_str());
                set_state(UpdateState::Failed);
                return;
            }
            remote_tag = info.tag;
            package_url = info.package_url;
            package_digest = info.digest;
            package_size = info.size;
            // The order of these tests matters. The version comes first, so a release that is not
            // newer ends in UpToDate even without a zip asset. A digest in an unknown form stops
            // the update here; an empty one is accepted and means that the manifest gave none.
            if (!is_newer(strip_v(remote_tag), LOCAL_VERSION)) {
                log_write("[updater] up to date (local=%s remote=%s)\n", LOCAL_VERSION, remote_tag.c_str());
                set_state(UpdateState::UpToDate);
            } else if (package_url.empty()) {
                fail("release " + remote_tag + " has no .zip asset");
            } else if (std::string hex; !package_digest.empty() && !sha256_digest_hex(package_digest, &hex)) {
                fail("release " + remote_tag + " has an unsupported package digest: " + package_digest);
            } else {
                log_write("[updater] update available: %s (%s)\n", remote_tag.c_str(), package_url.c_str());
                set_state(UpdateState::UpdateAvailable);
            }
        } else if (rs == http::Done && req->status == 404) {
            log_write("[updater] no release found (404) — up to date\n");
            set_state(UpdateState::UpToDate);
        } else {
            error = "GitHub API request failed: " +
                    (req->error.empty() ? "HTTP " + std::to_string(req->status) : req->error);
            log_write("[updater] %s (http %ld)\n", error.c_str(), req->status);
            set_state(UpdateState::Failed);
        }
        return;
    }

    // Downloading
    std::string why;
    // verify_package runs only after a 200, so why stays empty when the request itself failed. The
    // branches below tell the two failures apart by that.
    if (rs == http::Done && req->status == 200 && verify_package(&why)) {
        log_write("[updater] download complete: %s\n", zip_path.c_str());
        set_state(UpdateState::ReadyToApply);
        return;
    }
    if (!why.empty()) {
        // A package that fails its check is never started, and not kept.
        std::error_code ec;
        std::filesystem::remove(zip_path, ec);
        error = "download failed: " + why;
    } else {
        error = "download failed: " + req->error;
    }
    log_write("[updater] %s (http %ld)\n", error.c_str(), req->status);
    set_state(UpdateState::Failed);
}

// The cheap size checks come before the hash, which reads the whole file within this call. Each
// false return must fill *why, since tick removes the package and words its error by it.
bool Updater::verify_package(std::string* why) const
{
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(zip_path, ec);
    if (ec) {
        *why = "package not readable";
        return false;
    }
    if (size == 0) {
        *why = "empty package";
        return false;
    }
    if (package_size != 0 && size != package_size) {
        *why = "package is " + std::to_string(size) + " bytes, the release says " + std::to_string(package_size);
        return false;
    }
    std::string want;
    // tick refuses a malformed digest before it offers the update, so false here stands for an
    // empty one and the hash is skipped.
    if (sha256_digest_hex(package_digest, &want)) {
        const std::string got = sha256_file_hex(zip_path);
        // An unreadable file gives an empty got, which cannot equal the 64 digits of want and so
        // counts as a mismatch.
        if (got != want) {
            *why = "package SHA-256 does not match the release (" + (got.empty() ? "unreadable" : got) + ")";
            return false;
        }
        log_write("[updater] package SHA-256 matches the release\n");
    }
    return true;
}

void Updater::begin_download()
{
    if (state.load() != UpdateState::UpdateAvailable)
        return;
    std::string why;
    const std::filesystem::path dir = platform::private_temp_dir(&why);
    if (dir.empty()) {
        fail("download failed: no private temp folder: " + why);
        return;
    }
    const std::filesystem::path path = dir / PACKAGE_NAME;
    std::error_code ec;
    std::filesystem::remove(path, ec); // a link is removed, never followed
    zip_path = path.string();
    progress.store(0.0f);

    http::DownloadOptions options;
    options.https_only = true;
    options.loopback_http = local_stand_in_; // plain http only from a local stand-in to a local stand-in
    options.create_new = true;
    // A size from the manifest becomes the limit; without one it is 4ull << 30, which is
    // 4294967296 bytes.
    options.max_bytes = package_size != 0 ? package_size : MAX_PACKAGE_BYTES;
    request = http::download_async(package_url, zip_path, options);
    set_state(UpdateState::Downloading);
    log_write("[updater] downloading %s → %s\n", package_url.c_str(), zip_path.c_str());
}

// Success does not return to the caller. A failure on the way ends in Failed, so the step cannot
// be tried again on this object.
void Updater::apply_and_restart()
{
    if (state.load() != UpdateState::ReadyToApply)
        return;
    std::string install_dir = platform::exe_dir();
    // Trailing slashes go, so that the join below gives a single one: "/opt/app/" becomes
    // "/opt/app". The size test keeps the root "/" from becoming empty.
    while (install_dir.size() > 1 && install_dir.back() == '/')
        install_dir.pop_back();
    if (install_dir.empty()) {
        fail("install dir lookup failed");
        return;
    }
    const std::string helper = install_dir + "/" + HELPER_NAME;
    std::error_code ec;
    // symlink_status looks at the entry itself and does not follow a link. With ec given it does
    // not throw, and an error counts as missing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(helper, ec))) {
        fail("updater helper missing: " + helper);
        return;
    }
    const int pid = platform::current_pid();
    const std::vector<std::string> args = {helper, std::to_string(pid), zip_path, install_dir};
    const platform::SpawnResult started = platform::spawn_process(helper, args, install_dir, true);
    if (!started.ok) {
        fail("start of updater failed: " + started.error);
        return;
    }
    log_write("[updater] launched helper pid parent=%d — exiting\n", pid);
    std::exit(0);
}
