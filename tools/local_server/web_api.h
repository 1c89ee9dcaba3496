#pragma once

// The local server's web API stand-in, on 127.0.0.1 only, on a port of its own: the
// documents the client reads from a deployment's web API, for the sample world's items,
// monsters and maps.
//
//   /database/items.php      list (q, type, page, limit, sort, dir) or one item (id):
//                            name, stats, locations and the bonus scripts
//   /database/monsters.php   list (q, element, race, size, mvp, natural, lv_min, lv_max,
//                            page, limit, sort, dir) or one monster (id) with spawns and drops
//   /database/maps.php       list (q, page, limit) or one map's spawn roster (id = the name)
//   /database/item_classify.php   equip location and view of every item
//   /news.json               the patch notes
//
// A request it cannot answer gets an HTTP error and a one-line JSON {"error": "..."}: 400
// for a bad query (a malformed number, an unknown filter or sort key, a page or limit out
// of range, a broken percent escape), 404 for an unknown path, item, monster or map, 405
// for a method other than GET. The HTTP server under it bounds what a request may be.

#include "fixtures/http_server.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class WebApi {
  public:
    using Report = std::function<void(const std::string& line)>;

    // Each request is reported as one line: "web <method> <target> <status>".
    explicit WebApi(Report report);
    ~WebApi();
    WebApi(const WebApi&) = delete;
    WebApi& operator=(const WebApi&) = delete;

    // Listens on 127.0.0.1:port (0: a port the system picks). False with the reason.
    bool start(uint16_t port, std::string* error);
    uint16_t port() const;
    std::string base_url() const; // "http://127.0.0.1:<port>": what api_base_url names

    // The answer to one request, as the server sends it.
    static fixtures::HttpResponse answer(const fixtures::HttpRequest& request);

    // What one request may be: a browser's or the client's requests fit easily.
    static fixtures::HttpLimits limits();

    // The page size the client asks for, and the most a list request may ask.
    static constexpr int MAX_LIMIT = 100;

  private:
    Report report_;
    std::unique_ptr<fixtures::HttpServer> server_;
};
