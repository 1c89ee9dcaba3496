/*
 * Serves one release over HTTP: a manifest, a second manifest with a wrong digest, and the package
 * itself. The constructor fixes the release data and hashes the package once; start() then opens
 * the server, whose handler passes each request to answer() and reports the result. answer()
 * builds the manifests on request, because their URLs carry the port, which is known only once the
 * server is listening.
 */
#include "local_server/update_host.h"

#include "services/sha256.h"

#include <nlohmann/json.hpp>

using fixtures::HttpRequest;
using fixtures::HttpResponse;

// digest_ is computed from the member package_, not the moved-from parameter, so package_ must
// stay declared before digest_. A null package is hashed as an empty string.
UpdateHost::UpdateHost(std::string tag, std::string package_name, std::shared_ptr<const std::string> package,
                       Report report)
    : tag_(std::move(tag)), package_name_(std::move(package_name)), package_(std::move(package)),
      digest_("sha256:" + sha256_hex(package_ ? *package_ : std::string())), report_(std::move(report))
{}

// server_ is declared last and so destroyed first, while the members its handler reads still
// exist.
UpdateHost::~UpdateHost() = default;

bool UpdateHost::start(uint16_t port, std::string* error)
{
    fixtures::HttpServerOptions options;
    options.port = port;
    options.limits.max_line = 4096;
    options.limits.max_head = 16 * 1024;
    options.limits.max_body = 16 * 1024;
    try {
        server_ = std::make_unique<fixtures::HttpServer>(
            [this](const HttpRequest& request) {
                HttpResponse response = answer(request);
                if (report_)
                    report_("update " + request.method + " " + request.target + " " + std::to_string(response.status));
                return response;
            },
            options);
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    // Read back from the server because port 0 lets the system choose. A request handled before
    // this store gets 503 instead of a manifest with port 0 in its URLs.
    port_.store(server_->port());
    return true;
}

uint16_t UpdateHost::port() const { return port_.load(); }

std::string UpdateHost::manifest_url() const
{
    return "http://127.0.0.1:" + std::to_string(port()) + "/downloads/latest.json";
}

std::string UpdateHost::mismatch_manifest_url() const
{
    return "http://127.0.0.1:" + std::to_string(port()) + "/downloads/mismatch/latest.json";
}

// A release document as the update host publishes it: only the members the client reads,
// and the asset's size and digest.
std::string UpdateHost::manifest_(bool matching) const
{
    // Tag, URL and size are the same in both manifests, so only a digest comparison can tell them
    // apart.
    const std::string url = "http://127.0.0.1:" + std::to_string(port()) + "/downloads/" + package_name_;
    // The mismatching digest is that of other bytes.
    const std::string digest = matching ? digest_ : "sha256:" + sha256_hex("not the package of " + tag_);
    const nlohmann::json doc = {
        {"tag_name", tag_},
        {"name", "Quenmar " + tag_},
        {"assets", nlohmann::json::array({{{"name", "release-notes.txt"},
                                           {"browser_download_url", "http://127.0.0.1:" + std::to_string(port()) +
                                                                        "/downloads/release-notes.txt"}},
                                          {{"name", package_name_},
                                           {"browser_download_url", url},
                                           {"size", package_ ? package_->size() : 0},
                                           {"digest", digest}}})},
    };
    return doc.dump(2) + "\n";
}

HttpResponse UpdateHost::answer(const HttpRequest& request) const
{
    if (request.method != "GET")
        return HttpResponse::text(405, "only GET is served\n");
    if (port() == 0)
        return HttpResponse::text(503, "not ready\n");
    if (request.path == "/downloads/latest.json")
        return HttpResponse::text(200, manifest_(true), "application/json");
    if (request.path == "/downloads/mismatch/latest.json")
        return HttpResponse::text(200, manifest_(false), "application/json");
    // With a null package this path falls through to 404, though the manifest still lists it with
    // size 0.
    if (package_ && request.path == "/downloads/" + package_name_) {
        HttpResponse r;
        r.headers.emplace_back("Content-Type", "application/zip");
        // The response shares ownership of the bytes, so the package is not copied for each
        // download.
        r.shared_body = package_;
        return r;
    }
    return HttpResponse::text(404, "not found\n");
}
