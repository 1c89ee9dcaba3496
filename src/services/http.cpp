#include "services/http.h"

#include "platform/secure_file.h"
#include "services/log.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include <curl/curl.h>
#include <openssl/crypto.h>

namespace http {

// ---- state ---------------------------------------------------------------------

namespace {

std::atomic<bool> g_inited{false};   // the library is initialised and not yet released
std::atomic<bool> s_stopping{false}; // set by global_shutdown: running transfers abort

// Transfers running right now (workers and uploads). Allocated once and never freed,
// so a worker that outlives main still counts down into valid memory.
struct Running {
    std::mutex mutex;
    std::condition_variable idle; // signalled when count drops to 0
    int count = 0;
};

Running& running()
{
    static Running* r = new Running;
    return *r;
}

// Settings taken by each request when it starts.
struct Settings {
    std::mutex mutex;
    std::string ca_file; // PEM file of trusted authorities; empty: the system's store
    Limits limits;
};

Settings& settings()
{
    static Settings* s = new Settings;
    return *s;
}

struct Snapshot {
    std::string ca_file;
    Limits limits;
};

Snapshot take_snapshot()
{
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    return Snapshot{s.ca_file, s.limits};
}

// How long global_shutdown waits for running transfers to notice the stop.
constexpr auto SHUTDOWN_WAIT = std::chrono::seconds(5);

// ---- internal helpers ------------------------------------------------------------

void hold_running()
{
    std::lock_guard<std::mutex> lock(running().mutex);
    ++running().count;
}

void release_running()
{
    Running& r = running();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (--r.count == 0)
        r.idle.notify_all();
}

// Counts one transfer on the calling thread for as long as it lives.
class RunningGuard {
  public:
    RunningGuard() { hold_running(); }
    ~RunningGuard() { release_running(); }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;
};

// The download worker's sink: the open file, the progress target and the byte count.
struct DownloadSink {
    std::FILE* file = nullptr;              // open output file; null once closed
    std::atomic<float>* progress = nullptr; // where the fraction goes; may be null
    uint64_t written = 0;                   // bytes written so far
    uint64_t max_bytes = 0;                 // 0: no limit
    bool too_large = false;                 // the body passed max_bytes
};

size_t write_cb(char* data, size_t size, size_t count, void* user)
{
    const size_t n = size * count;
    static_cast<std::string*>(user)->append(data, n);
    return n;
}

size_t write_cb_file(char* data, size_t size, size_t count, void* user)
{
    DownloadSink* sink = static_cast<DownloadSink*>(user);
    const size_t n = size * count;
    if (sink->max_bytes != 0 && sink->written + n > sink->max_bytes) {
        sink->too_large = true;
        return 0;
    }
    if (std::fwrite(data, 1, n, sink->file) != n)
        return 0;
    sink->written += n;
    return n;
}

// Progress of every transfer: a non-zero return aborts it (only at shutdown).
int abort_cb(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return s_stopping.load(std::memory_order_relaxed) ? 1 : 0;
}

int progress_cb(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    DownloadSink* sink = static_cast<DownloadSink*>(user);
    if (sink->progress) {
        float value = dltotal <= 0 ? -1.0f : static_cast<float>(dlnow) / static_cast<float>(dltotal);
        sink->progress->store(value, std::memory_order_relaxed);
    }
    return s_stopping.load(std::memory_order_relaxed) ? 1 : 0;
}

// Options every request kind shares.
void set_common_options(CURL* curl, const std::string& url, const Snapshot& snap, const char* user_agent)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, snap.limits.max_redirects);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, snap.limits.stall_time_s);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    if (!snap.ca_file.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, snap.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_cb);
}

void set_time_outs(CURL* curl, const TimeOuts& t)
{
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, t.total);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, t.connect);
}

void publish(Request& req, RequestState state) { req.state.store(state, std::memory_order_release); }

// Allows https alone, for the request and for every redirect it follows; with
// loopback_http, a URL to a loopback address may be plain http, reached without a proxy.
void restrict_to_https(CURL* curl, const std::string& url, bool loopback_http)
{
    const bool local = loopback_http && is_loopback_http(url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, local ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    if (local)
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
}

// Ends a performed transfer and frees the handle. On failure (req.error says why) the
// request is Failed and logged as "[http] <what> <url> failed: <error>"; else the
// response status is stored and the request is Done.
void finish_transfer(CURL* curl, Request& req, bool failed, const char* what, const std::string& url)
{
    if (failed) {
        curl_easy_cleanup(curl);
        publish(req, Failed);
        log_write("[http] %s %s failed: %s\n", what, url.c_str(), req.error.c_str());
        return;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    req.status = status;
    curl_easy_cleanup(curl);
    publish(req, Done);
}

// ---- workers -----------------------------------------------------------------------

void perform(std::shared_ptr<Request> req, std::string url, bool https_only, bool loopback_http, Snapshot snap)
{
    CURL* curl = curl_easy_init();
    if (!curl) {
        req->error = "curl_easy_init failed";
        publish(*req, Failed);
        return;
    }
    set_common_options(curl, url, snap, "Quenmar-Client/0.1");
    set_time_outs(curl, time_outs(TransferKind::Get, snap.limits));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    if (https_only)
        restrict_to_https(curl, url, loopback_http);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_cb);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &req->body);

    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK)
        req->error = curl_easy_strerror(rc);
    finish_transfer(curl, *req, rc != CURLE_OK, "GET", url);
}

void perform_download(std::shared_ptr<Request> req, std::string url, std::string path, DownloadOptions options,
                      Snapshot snap)
{
    std::FILE* file = options.create_new ? platform::create_private_file(path) : std::fopen(path.c_str(), "wb");
    if (!file) {
        req->error = "open temp file failed";
        publish(*req, Failed);
        return;
    }
    DownloadSink sink;
    sink.file = file;
    sink.progress = &req->progress;
    sink.max_bytes = options.max_bytes;

    CURL* curl = curl_easy_init();
    if (!curl) {
        std::fclose(file);
        req->error = "curl_easy_init failed";
        publish(*req, Failed);
        return;
    }
    set_common_options(curl, url, snap, "Quenmar-Updater/1.0");
    set_time_outs(curl, time_outs(TransferKind::Download, snap.limits));
    if (options.https_only)
        restrict_to_https(curl, url, options.loopback_http);
    if (options.max_bytes != 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_cb_file);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress_cb);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);

    CURLcode rc = curl_easy_perform(curl);
    const bool closed_ok = std::fclose(file) == 0;
    sink.file = nullptr;
    if (rc == CURLE_OK && !closed_ok)
        rc = CURLE_WRITE_ERROR; // the last buffered bytes did not reach the disk
    if (rc != CURLE_OK) {
        if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
            req->error = "download larger than " + std::to_string(options.max_bytes) + " bytes";
        else
            req->error = curl_easy_strerror(rc);
    }
    finish_transfer(curl, *req, rc != CURLE_OK, "download", url);
}

// Starts fn on a detached thread. The transfer counts as running from before the
// thread exists until fn has returned and the thread's TLS state is freed, so
// global_shutdown never misses one.
template <class Fn> void start_worker(Fn fn)
{
    hold_running();
    try {
        std::thread([fn = std::move(fn)]() mutable {
            fn();
            // The TLS library's state for this thread goes now, not at the thread's exit,
            // which may come after the library's cleanup (or the program's end).
            OPENSSL_thread_stop();
            release_running();
        }).detach();
    } catch (...) {
        release_running();
        throw;
    }
}

} // namespace

// ---- public functions ----------------------------------------------------------

void global_init()
{
    if (!g_inited.exchange(true)) {
        s_stopping.store(false);
        curl_global_init(CURL_GLOBAL_ALL);
    }
}

void global_shutdown()
{
    if (!g_inited.exchange(false))
        return;
    s_stopping.store(true);
    Running& r = running();
    std::unique_lock<std::mutex> lock(r.mutex);
    if (!r.idle.wait_for(lock, SHUTDOWN_WAIT, [&] { return r.count == 0; })) {
        const int left = r.count;
        lock.unlock();
        log_write("[http] %d transfer(s) still running at shutdown; library cleanup skipped\n", left);
        return;
    }
    lock.unlock();
    curl_global_cleanup();
}

std::shared_ptr<Request> get_async(const std::string& url, bool https_only, bool loopback_http)
{
    auto req = std::make_shared<Request>();
    start_worker([req, url, https_only, loopback_http, snap = take_snapshot()]() mutable {
        perform(std::move(req), std::move(url), https_only, loopback_http, std::move(snap));
    });
    return req;
}

std::shared_ptr<Request> download_async(const std::string& url, const std::string& out_path,
                                        const DownloadOptions& options)
{
    auto req = std::make_shared<Request>();
    start_worker([req, url, out_path, options, snap = take_snapshot()]() mutable {
        perform_download(std::move(req), std::move(url), std::move(out_path), options, std::move(snap));
    });
    return req;
}

bool is_loopback_http(const std::string& url)
{
    // The scheme and host as written; anything unusual (user info, a host name, an IPv4
    // address in another notation) is no loopback URL here.
    if (url.compare(0, 7, "http://") != 0)
        return false;
    const size_t authority_end = std::min(url.find_first_of("/?#", 7), url.size());
    const std::string authority = url.substr(7, authority_end - 7);
    if (authority.empty() || authority.find_first_of("@\\") != std::string::npos)
        return false;
    const size_t host_end = authority[0] == '[' ? authority.find(']') + 1 : authority.find(':');
    if (host_end == 0)
        return false; // "[" without "]"
    const std::string host = authority.substr(0, host_end);
    const std::string port = host_end < authority.size() ? authority.substr(host_end) : "";
    if (!port.empty() && (port[0] != ':' || port.find_first_not_of("0123456789", 1) != std::string::npos))
        return false;
    if (host == "[::1]")
        return true;
    if (host.empty() || host.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    int parts[4];
    char tail = 0;
    if (std::sscanf(host.c_str(), "%3d.%3d.%3d.%3d%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4)
        return false;
    for (int p : parts)
        if (p > 255)
            return false;
    return parts[0] == 127;
}

TimeOuts time_outs(TransferKind kind, const Limits& limits, long upload_timeout_s)
{
    switch (kind) {
    case TransferKind::Get:
        return {limits.get_timeout_s, limits.get_connect_timeout_s};
    case TransferKind::Download:
        return {0, limits.download_connect_timeout_s};
    case TransferKind::Upload:
        break;
    }
    return {upload_timeout_s > 0 ? upload_timeout_s : limits.upload_default_timeout_s, limits.get_connect_timeout_s};
}

bool post_multipart_sync(const std::string& url, const std::string& payload_json, const std::vector<FormFile>& files,
                         long timeout_s, long* status, std::string* error)
{
    RunningGuard guard;
    const Snapshot snap = take_snapshot();
    CURL* curl = curl_easy_init();
    if (!curl) {
        if (error)
            *error = "curl_easy_init failed";
        return false;
    }

    curl_mime* form = curl_mime_init(curl);
    if (!payload_json.empty()) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, "payload_json");
        curl_mime_type(part, "application/json");
        curl_mime_data(part, payload_json.data(), payload_json.size());
    }
    for (const FormFile& f : files) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, f.name.c_str());
        if (!f.data.empty())
            curl_mime_data(part, f.data.data(), f.data.size());
        else if (!f.file_path.empty())
            curl_mime_filedata(part, f.file_path.c_str());
        else
            curl_mime_data(part, "", 0);
        // Set after the body: a file body would otherwise announce its own base name.
        curl_mime_filename(part, f.filename.empty() ? nullptr : f.filename.c_str());
        if (!f.content_type.empty())
            curl_mime_type(part, f.content_type.c_str());
    }

    std::string response; // read and dropped
    set_common_options(curl, url, snap, "Quenmar-Client/1.0 (crash-report)");
    set_time_outs(curl, time_outs(TransferKind::Upload, snap.limits, timeout_s));
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_cb);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);

    CURLcode rc = curl_easy_perform(curl);
    if (status) {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        *status = code;
    }
    curl_mime_free(form);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        if (error)
            *error = curl_easy_strerror(rc);
        return false;
    }
    return true;
}

void set_ca_file(const std::string& path)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().ca_file = path;
}

std::string ca_file()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().ca_file;
}

void set_limits(const Limits& limits)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().limits = limits;
}

Limits limits()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().limits;
}

} // namespace http
