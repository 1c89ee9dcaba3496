#pragma once

// An update host stand-in, on 127.0.0.1 only, for the flows that play the self-update
// chain (scripts/run.sh never starts one). It serves what a deployment's update host
// serves, for one newer release whose package the caller hands in:
//
//   /downloads/latest.json           the release manifest: "tag_name", and "assets" with
//                                    the package's "name", "browser_download_url", "size"
//                                    and "digest" ("sha256:<hex>")
//   /downloads/mismatch/latest.json  the same release, but its digest is not the package's
//   /downloads/<package name>        the package
//
// Anything else is 404, a method other than GET 405. The HTTP server under it bounds what
// a request may be.

#include "fixtures/http_server.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class UpdateHost {
  public:
    using Report = std::function<void(const std::string& line)>;

    // The release `tag` ("v0.1.171") with its zip package `package_name` ("Quenmar-0.1.171.zip")
    // holding `package`. Each request is reported as one line: "update <method> <target> <status>".
    UpdateHost(std::string tag, std::string package_name, std::shared_ptr<const std::string> package, Report report);
    ~UpdateHost();
    UpdateHost(const UpdateHost&) = delete;
    UpdateHost& operator=(const UpdateHost&) = delete;

    // Listens on 127.0.0.1:port (0: a port the system picks). False with the reason.
    bool start(uint16_t port, std::string* error);
    uint16_t port() const;
    std::string manifest_url() const;          // the good manifest
    std::string mismatch_manifest_url() const; // the manifest whose digest does not match

    // The answer to one request, as the server sends it (the URLs in the manifests name
    // the port the host listens on).
    fixtures::HttpResponse answer(const fixtures::HttpRequest& request) const;

  private:
    std::string manifest_(bool matching) const;

    std::string tag_;
    std::string package_name_;
    std::shared_ptr<const std::string> package_;
    std::string digest_; // of the package, "sha256:<hex>"
    Report report_;
    std::atomic<uint16_t> port_{0}; // set once listening; until then requests are answered 503
    std::unique_ptr<fixtures::HttpServer> server_;
};
