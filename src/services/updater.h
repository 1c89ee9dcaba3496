#pragma once

// The client's half of self-update: reads the release manifest, and when a newer
// release offers a zip package, downloads it (on the player's word) into our private
// temp folder, checks it, and on a second word starts the updater program beside the
// client and ends the client. Everything runs on the main thread; tick once a frame.

#include "services/deployment.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace http {
struct Request;
}

// ---- types ---------------------------------------------------------------------

enum class UpdateState : int32_t {
    Idle = 0,            // nothing started
    Checking = 1,        // the manifest request runs
    UpToDate = 2,        // no newer release, or none published (final)
    UpdateAvailable = 3, // a newer release with a zip package is known
    Downloading = 4,     // the package request runs
    ReadyToApply = 5,    // the package is on disk and checked
    Failed = 6,          // see error (final)
};

// What the manifest says about the latest release.
struct ReleaseInfo {
    std::string tag;         // "tag_name", unchanged
    std::string package_url; // "browser_download_url" of the first ".zip" asset with a URL; empty: none
    std::string digest;      // that asset's "digest" ("sha256:<hex>"); empty when it has none
    uint64_t size = 0;       // that asset's "size" in bytes; 0 when it gives none
};

// Reads a manifest. False with the reason in *error ("parse release JSON: ..." or
// "no tag_name in release"). Never throws.
bool parse_release_manifest(const std::string& body, ReleaseInfo* info, std::string* error);

class Updater {
  public:
    static constexpr const char* LOCAL_VERSION = "0.1.170";
    // The release manifest on the update host: the build's; empty when the build names no
    // update host, and then no check is made.
    static constexpr const char* MANIFEST_URL = deployment::UPDATE_MANIFEST_URL;
    static constexpr const char* PACKAGE_NAME = "Quenmar-update.zip";
    static constexpr const char* HELPER_NAME = "Quenmar-updater";
    static constexpr uint64_t MAX_PACKAGE_BYTES = 4ull << 30; // a larger package is refused

    explicit Updater(std::string manifest_url = MANIFEST_URL);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Idle: the manifest to check from now on, named by the settings (update_manifest_url);
    // an empty text keeps the build's.
    void set_manifest_url(const std::string& url);
    const std::string& manifest_url() const { return manifest_url_; }

    // Idle: fetch the manifest (no update host: logs that and stays Idle). The manifest and
    // the package come over https only. One exception: a manifest that the settings name on
    // a loopback address (a local stand-in of the update host) may be plain http, and so may
    // the package it names on a loopback address.
    void start_check();
    void tick();              // once a frame: follows the running request
    void begin_download();    // UpdateAvailable: fetch the package
    void apply_and_restart(); // ReadyToApply: start the updater program and end the client (exit code 0)

    // True when version a is strictly higher than b ("v" prefix, pre-release and build
    // suffixes ignored; missing numbers count as 0).
    static bool is_newer(const std::string& a, const std::string& b);

    std::atomic<UpdateState> state{UpdateState::Idle}; // changed by exchange only
    std::string error;                                 // why, in Failed
    std::string remote_tag;                            // the manifest's "tag_name", unchanged
    std::string package_url;                           // the chosen zip asset's URL
    std::string package_digest;                        // its "sha256:<hex>" digest; empty when the manifest gives none
    uint64_t package_size = 0;                         // its size in bytes; 0 when the manifest gives none
    std::string zip_path;                              // where the package is saved
    std::atomic<float> progress{0.0f};                 // 0..1 while downloading, -1 while no size is announced
    std::shared_ptr<http::Request> request;            // the running request; null when none

  private:
    void set_state(UpdateState s) { state.exchange(s); }
    void fail(const std::string& why);
    bool verify_package(std::string* why) const;

    std::string manifest_url_;
    bool local_stand_in_ = false; // the settings name a manifest on loopback http
};
