#pragma once

// The client's HTTP traffic: asynchronous GETs into memory and downloads into a file,
// each on a detached worker thread and polled by its owner once per frame, and one
// blocking multipart upload for error and crash reports.
//
// Polling: the worker fills `status`, `body` and `error`, then stores `state` with
// release ordering; the owner loads `state` with acquire ordering and reads the other
// fields only once it is no longer Pending. The record (and the download progress in
// it) is shared by the worker and its owner, so it lives until both have let go.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace http {

// ---- types ---------------------------------------------------------------------

enum RequestState : int32_t {
    Pending = 0, // the transfer still runs
    Done = 1,    // a complete response arrived (any HTTP status)
    Failed = 2,  // no complete response; `error` says why
};

struct Request {
    std::atomic<int32_t> state{Pending}; // a RequestState; published last by the worker
    long status = 0;                     // HTTP status of the final response; set only for Done
    std::string body;                    // GET: the response body (partial after Failed); download: empty
    std::string error;                   // Failed: why; Done: empty
    std::atomic<float> progress{0.0f};   // download only: received fraction 0..1, -1 while no size is announced
};

// One part of a multipart upload.
struct FormFile {
    std::string name;         // form field name (always sent, even when empty)
    std::string filename;     // announced file name; none when empty
    std::string content_type; // the library's default when empty
    std::string data;         // the body when not empty
    std::string file_path;    // else the body is this file's contents; else the body is empty
};

// Extra rules for one download.
struct DownloadOptions {
    bool https_only = false;    // refuse every other scheme, also through redirects
    bool loopback_http = false; // with https_only: plain http to a loopback address is taken too (see get_async)
    bool create_new = false;    // the file must not exist yet: created 0600, no link followed
    uint64_t max_bytes = 0;     // a larger body fails the download; 0: no limit
};

// Process-wide transfer limits. Tests shorten them; the defaults are the client's.
struct Limits {
    long get_timeout_s = 15;        // whole GET
    long get_connect_timeout_s = 8; // GET and upload connect phase
    long download_connect_timeout_s = 15;
    long upload_default_timeout_s = 15; // upload whose caller gives no time-out
    long stall_time_s = 60;             // a transfer under 1 byte/s for this long is aborted
    long max_redirects = 30;            // more redirects than this fail the request
};

// The kinds of transfer, each with its own time-outs.
enum class TransferKind {
    Get,      // get_async
    Download, // download_async
    Upload,   // post_multipart_sync
};

// The time-outs a transfer hands the library, in seconds; 0: none.
struct TimeOuts {
    long total = 0;   // the whole transfer
    long connect = 0; // the connection phase: name, TCP and TLS handshake
};

// ---- public functions ----------------------------------------------------------

// The time-outs of a transfer of that kind under those limits: a GET's whole transfer and
// connection, a download's connection alone (a slow download is never cut off, only a
// stalled one), an upload's whole transfer (its own time-out when above 0, else the limits')
// and connection. Every transfer sets the library's time-outs from here.
TimeOuts time_outs(TransferKind kind, const Limits& limits, long upload_timeout_s = 0);

// Initialises the library once (a second call does nothing).
void global_init();

// Releases the library once. Transfers still running are told to stop and are waited
// for a few seconds; if any is still inside the library then, its cleanup is skipped
// (logged), so no worker ever runs on a released library.
void global_shutdown();

// Starts a GET on its own thread; with https_only every other scheme is refused, also
// through redirects. With loopback_http as well, a URL that names a loopback address
// (127.0.0.0/8 or [::1], as digits) may also be plain http: a local stand-in of a host that
// never leaves the machine, so it is reached without a proxy; its redirects must still be
// https. Throws std::system_error when no thread can start.
std::shared_ptr<Request> get_async(const std::string& url, bool https_only = false, bool loopback_http = false);

// The URL is "http://" to a loopback address given as digits (127.x.x.x or [::1]), with an
// optional port and path.
bool is_loopback_http(const std::string& url);

// Starts a download of url into the file out_path on its own thread; progress goes
// into the request's `progress`. Throws std::system_error when no thread can start.
std::shared_ptr<Request> download_async(const std::string& url, const std::string& out_path,
                                        const DownloadOptions& options = {});

// Sends a multipart form POST on the calling thread: a "payload_json" part first
// when payload_json is not empty, then the parts in order. True when the transfer
// completed, whatever the HTTP status; false with the reason in *error otherwise.
// timeout_s of 0 or below means 15 seconds.
bool post_multipart_sync(const std::string& url, const std::string& payload_json, const std::vector<FormFile>& files,
                         long timeout_s, long* status, std::string* error);

// Certificate authorities to trust, as a PEM file, in place of the system's store
// (for a private deployment or a test server). Verification itself is never off.
// Empty: the system's store. Set before requests start.
void set_ca_file(const std::string& path);
std::string ca_file();

void set_limits(const Limits& limits);
Limits limits();

} // namespace http
