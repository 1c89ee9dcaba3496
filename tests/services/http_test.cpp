#include "services/http.h"

#include "platform/time.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

using test_support::HttpRequest;
using test_support::HttpResponse;
using test_support::HttpServer;
using test_support::HttpServerOptions;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// ---- helpers -------------------------------------------------------------------------

constexpr int WAIT_MS = 60000; // an upper bound only; no test relies on being fast

// Polls like the game loop does: nothing but the state until it leaves Pending.
int32_t wait_finished(const http::Request& req, int timeout_ms = WAIT_MS)
{
    const uint64_t start = platform::steady_ms();
    int32_t state;
    while ((state = req.state.load(std::memory_order_acquire)) == http::Pending &&
           platform::steady_ms() - start < static_cast<uint64_t>(timeout_ms))
        platform::sleep_ms(2);
    return state;
}

// Waits until the worker has let go of a request the caller no longer holds.
bool wait_released(const std::weak_ptr<http::Request>& weak)
{
    const uint64_t start = platform::steady_ms();
    while (!weak.expired() && platform::steady_ms() - start < WAIT_MS)
        platform::sleep_ms(2);
    return weak.expired();
}

std::string big_body(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// A port on 127.0.0.1 where nothing listens.
uint16_t closed_port()
{
    HttpServer server([](const HttpRequest&) { return HttpResponse{}; });
    const uint16_t port = server.port();
    server.stop();
    return port;
}

class HttpTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        http::global_init();
        http::set_ca_file(test_support::test_ca_file());
        http::set_limits(http::Limits{});
    }
    void TearDown() override
    {
        http::set_limits(http::Limits{});
        http::set_ca_file("");
    }
    TempDir dir_;
};

// ---- GET ---------------------------------------------------------------------------------

TEST_F(HttpTest, GetAnswersOverHttpsByStatusAndBodyShape)
{
    struct Case {
        const char* path;
        HttpResponse response;
        long status;
        std::string body;
    };
    HttpResponse no_length = HttpResponse::text(200, "until the connection closes");
    no_length.send_length = false;
    HttpResponse chunked = HttpResponse::text(200, big_body(40000));
    chunked.chunked = true;
    chunked.piece_size = 7000;
    HttpResponse gzip = HttpResponse::text(200, test_support::gzip_stored("{\"items\":[1,2,3]}"), "application/json");
    gzip.headers.emplace_back("Content-Encoding", "gzip");
    const Case cases[] = {
        {"/length", HttpResponse::text(200, "{\"ok\":true}", "application/json"), 200, "{\"ok\":true}"},
        {"/no-length", no_length, 200, "until the connection closes"},
        {"/chunked", chunked, 200, big_body(40000)},
        {"/gzip", gzip, 200, "{\"items\":[1,2,3]}"},
        {"/missing", HttpResponse::text(404, "<h1>Not here</h1>", "text/html"), 404, "<h1>Not here</h1>"},
        {"/broken", HttpResponse::text(500, "oops"), 500, "oops"},
        {"/empty", HttpResponse::text(200, ""), 200, ""},
    };
    HttpServer server(
        [&](const HttpRequest& req) {
            for (const Case& c : cases)
                if (req.path == c.path)
                    return c.response;
            return HttpResponse::text(400, "unknown path");
        },
        HttpServerOptions{.tls = true});

    std::vector<std::shared_ptr<http::Request>> reqs;
    for (const Case& c : cases)
        reqs.push_back(http::get_async(server.url(c.path))); // all at once, one thread each
    for (size_t i = 0; i < reqs.size(); ++i) {
        const Case& c = cases[i];
        ASSERT_EQ(wait_finished(*reqs[i]), http::Done) << c.path << ": " << reqs[i]->error;
        EXPECT_EQ(reqs[i]->status, c.status) << c.path;
        EXPECT_EQ(reqs[i]->body, c.body) << c.path;
        EXPECT_EQ(reqs[i]->error, "") << c.path;
    }
    for (const HttpRequest& r : server.requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("User-Agent"), "Quenmar-Client/0.1");
        EXPECT_NE(r.header("Accept-Encoding").find("gzip"), std::string::npos) << r.path;
    }
}

TEST_F(HttpTest, GetFollowsRedirectsAndReportsTheFinalStatus)
{
    HttpServer server([](const HttpRequest& req) {
        if (req.path == "/old")
            return HttpResponse::redirect(301, "/moved");
        if (req.path == "/moved")
            return HttpResponse::redirect(302, "/final?x=1");
        return HttpResponse::text(200, "final " + req.target);
    });
    auto req = http::get_async(server.url("/old"));
    ASSERT_EQ(wait_finished(*req), http::Done) << req->error;
    EXPECT_EQ(req->status, 200);
    EXPECT_EQ(req->body, "final /final?x=1");
    EXPECT_EQ(server.request_count(), 3u);
}

TEST_F(HttpTest, RedirectLoopFailsAfterTheRedirectCap)
{
    HttpServer server([](const HttpRequest&) { return HttpResponse::redirect(302, "/loop"); });
    auto get = http::get_async(server.url("/loop"));
    ASSERT_EQ(wait_finished(*get), http::Failed);
    EXPECT_EQ(get->status, 0);
    EXPECT_NE(get->error.find("redirect"), std::string::npos) << get->error;
    EXPECT_EQ(server.request_count(), 31u); // the first request and 30 redirects

    auto dl = http::download_async(server.url("/loop"), (dir_ / "loop.bin").string());
    ASSERT_EQ(wait_finished(*dl), http::Failed);
    EXPECT_NE(dl->error.find("redirect"), std::string::npos) << dl->error;
}

TEST_F(HttpTest, GetToAClosedPortFailsWithTheLibraryTextAndOneLogLine)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/x";
    testing::internal::CaptureStderr();
    auto req = http::get_async(url);
    const int32_t state = wait_finished(*req);
    // The worker logs after publishing the result: wait until it has let go of the record.
    const long status = req->status;
    const std::string error = req->error;
    std::weak_ptr<http::Request> weak = req;
    req.reset();
    wait_released(weak);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(state, http::Failed);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(error, "Couldn't connect to server");
    EXPECT_EQ(err, "[http] GET " + url + " failed: Couldn't connect to server\n");
}

// The time-outs the client is built with, as each kind of transfer hands them to the library:
// a GET 15 s in all and 8 s to connect; a download no total bound and 15 s to connect; an upload
// its own time-out, 15 s when it gives none, and 8 s to connect. (The tests below lower the
// limits; these are the client's.)
TEST(HttpTimeOuts, TheBuiltTimeOutsEachTransferHandsTheLibrary)
{
    const http::Limits built;
    struct Case {
        const char* what;
        http::TransferKind kind;
        long upload_timeout_s;
        long total, connect;
    };
    const Case cases[] = {
        {"GET", http::TransferKind::Get, 0, 15, 8},
        {"download", http::TransferKind::Download, 0, 0, 15},
        {"upload without its own time-out", http::TransferKind::Upload, 0, 15, 8},
        {"upload with a negative time-out", http::TransferKind::Upload, -3, 15, 8},
        {"upload with 30 s", http::TransferKind::Upload, 30, 30, 8},
    };
    for (const Case& c : cases) {
        const http::TimeOuts t = http::time_outs(c.kind, built, c.upload_timeout_s);
        EXPECT_EQ(t.total, c.total) << c.what;
        EXPECT_EQ(t.connect, c.connect) << c.what;
    }
}

// The built total time-outs on real transfers: a server that answers every request with a body
// trickling in at two bytes a second (never slow enough for the stall bound) and never ending.
// A GET and an upload without a time-out of its own are cut off by their 15 s; a download
// started with them is still running when both have ended, and runs on until the server stops.
TEST_F(HttpTest, BuiltTotalTimeOutsCutAGetAndAnUploadButNotADownload)
{
    HttpResponse endless = HttpResponse::text(200, big_body(100000));
    endless.piece_size = 1;
    endless.piece_delay_ms = 500;
    HttpServer server([&](const HttpRequest&) { return endless; });

    auto download = http::download_async(server.url("/package.zip"), (dir_ / "package.zip").string());
    ASSERT_TRUE(server.wait_for_requests(1, WAIT_MS)); // the download runs before the others start
    auto get = http::get_async(server.url("/news.json"));
    bool uploaded = true;
    std::string upload_error;
    std::thread upload([&] {
        uploaded =
            http::post_multipart_sync(server.url("/hook"), "{\"content\":\"report\"}", {}, 0, nullptr, &upload_error);
    });
    const int32_t got = wait_finished(*get);
    upload.join();
    ASSERT_EQ(got, http::Failed) << "a GET without an end runs on";
    EXPECT_NE(get->error.find("Timeout"), std::string::npos) << get->error;
    EXPECT_FALSE(get->body.empty()) << "bytes came before the time-out";
    EXPECT_FALSE(uploaded);
    EXPECT_NE(upload_error.find("Timeout"), std::string::npos) << upload_error;
    EXPECT_EQ(download->state.load(std::memory_order_acquire), http::Pending)
        << "the download ended with the others: " << download->error;
    server.stop();
    ASSERT_NE(wait_finished(*download), http::Pending);
}

TEST_F(HttpTest, GetIsCutOffByItsTotalTimeOut)
{
    http::Limits limits;
    limits.get_timeout_s = 3; // room for the first bytes to arrive on a loaded machine
    http::set_limits(limits);
    HttpResponse stalled = HttpResponse::text(200, big_body(1000));
    stalled.stall_after = 10;
    HttpServer server([&](const HttpRequest&) { return stalled; });
    auto req = http::get_async(server.url("/slow"));
    ASSERT_EQ(wait_finished(*req), http::Failed);
    EXPECT_NE(req->error.find("Timeout"), std::string::npos) << req->error;
    EXPECT_EQ(req->body, big_body(10)); // the partial body stays
}

TEST_F(HttpTest, CertificatesAreAlwaysVerified)
{
    HttpServer untrusted([](const HttpRequest&) { return HttpResponse::text(200, "secret"); },
                         HttpServerOptions{.tls = true, .untrusted_certificate = true});
    auto req = http::get_async(untrusted.url("/"));
    ASSERT_EQ(wait_finished(*req), http::Failed);
    EXPECT_EQ(req->body, "");
    EXPECT_NE(req->error.find("certificate"), std::string::npos) << req->error;

    // Without the test authority the system's store does not vouch for the test server.
    http::set_ca_file("");
    HttpServer trusted([](const HttpRequest&) { return HttpResponse::text(200, "ok"); },
                       HttpServerOptions{.tls = true});
    auto other = http::get_async(trusted.url("/"));
    ASSERT_EQ(wait_finished(*other), http::Failed);
    EXPECT_NE(other->error.find("certificate"), std::string::npos) << other->error;
}

TEST_F(HttpTest, DroppingTheCallersPointerKeepsTheRecordUntilTheWorkerEnds)
{
    // The response is held until the server stops, so the transfer cannot end early.
    HttpResponse held = HttpResponse::text(200, "late");
    held.stall_after = 0;
    HttpServer server([&](const HttpRequest&) { return held; });
    auto req = http::get_async(server.url("/late"));
    std::weak_ptr<http::Request> weak = req;
    req.reset();
    EXPECT_FALSE(weak.expired()); // the worker holds it
    ASSERT_TRUE(server.wait_for_requests(1, WAIT_MS));
    EXPECT_FALSE(weak.expired()); // the transfer still runs
    server.stop();                // ends the transfer; the worker then lets go
    EXPECT_TRUE(wait_released(weak));
}

// ---- download --------------------------------------------------------------------------

TEST_F(HttpTest, DownloadWritesTheFileAndReportsRisingProgress)
{
    const std::string body = big_body(256 * 1024);
    HttpResponse res = HttpResponse::text(200, body, "application/zip");
    res.piece_size = 32 * 1024;
    res.piece_delay_ms = 20;
    HttpServer server([&](const HttpRequest&) { return res; }, HttpServerOptions{.tls = true});
    const auto path = dir_ / "package.zip";
    auto req = http::download_async(server.url("/package.zip"), path.string());

    std::vector<float> seen;
    while (req->state.load(std::memory_order_acquire) == http::Pending) {
        seen.push_back(req->progress.load(std::memory_order_relaxed));
        platform::sleep_ms(3);
    }
    ASSERT_EQ(req->state.load(), http::Done) << req->error;
    EXPECT_EQ(req->status, 200);
    EXPECT_EQ(req->body, "");
    EXPECT_EQ(req->progress.load(), 1.0f);
    EXPECT_TRUE(read_file(path) == body);
    // The transfer takes at least seven piece delays, so the samples must show it rise
    // through values between 0 and 1; a check over no samples would prove nothing.
    float last = -1.0f;
    size_t known = 0;
    size_t partial = 0;
    for (float p : seen) {
        EXPECT_LE(p, 1.0f);
        if (p >= 0.0f) { // -1 only before the size is known
            EXPECT_GE(p, last);
            last = p;
            ++known;
            if (p > 0.0f && p < 1.0f)
                ++partial;
        }
    }
    EXPECT_GE(known, 2u) << seen.size() << " samples";
    EXPECT_GE(partial, 1u) << seen.size() << " samples";
    EXPECT_EQ(server.requests().at(0).header("User-Agent"), "Quenmar-Updater/1.0");
}

TEST_F(HttpTest, DownloadWithoutASizeKeepsProgressNegative)
{
    HttpResponse res = HttpResponse::text(200, big_body(50000));
    res.send_length = false;
    res.piece_size = 10000;
    res.piece_delay_ms = 10;
    HttpServer server([&](const HttpRequest&) { return res; });
    auto req = http::download_async(server.url("/x"), (dir_ / "x").string());
    while (req->state.load(std::memory_order_acquire) == http::Pending) {
        const float p = req->progress.load(std::memory_order_relaxed);
        EXPECT_TRUE(p == 0.0f || p == -1.0f) << p;
        platform::sleep_ms(3);
    }
    ASSERT_EQ(req->state.load(), http::Done) << req->error;
    EXPECT_EQ(req->progress.load(), -1.0f);
    EXPECT_EQ(read_file(dir_ / "x").size(), 50000u);
}

TEST_F(HttpTest, DownloadFailuresAndWhatTheyLeaveOnDisk)
{
    HttpResponse cut = HttpResponse::text(200, big_body(1000));
    cut.cut_after = 100;
    HttpResponse stalled = HttpResponse::text(200, big_body(1000));
    stalled.stall_after = 1;
    HttpServer server([&](const HttpRequest& req) {
        if (req.path == "/cut")
            return cut;
        if (req.path == "/stalled")
            return stalled;
        return HttpResponse::text(404, "no such package");
    });
    http::Limits limits;
    limits.stall_time_s = 3;
    http::set_limits(limits);

    // Nothing can be opened: no request is sent at all.
    auto missing_dir = http::download_async(server.url("/cut"), (dir_ / "no-such-folder" / "f").string());
    ASSERT_EQ(wait_finished(*missing_dir), http::Failed);
    EXPECT_EQ(missing_dir->error, "open temp file failed");
    EXPECT_EQ(server.request_count(), 0u);

    // Cut short: failed, the partial file stays.
    auto cut_req = http::download_async(server.url("/cut"), (dir_ / "cut").string());
    ASSERT_EQ(wait_finished(*cut_req), http::Failed);
    EXPECT_FALSE(cut_req->error.empty());
    EXPECT_EQ(cut_req->status, 0);
    EXPECT_EQ(read_file(dir_ / "cut"), big_body(100));

    // Stalled: under 1 byte/s for the stall time ends it.
    auto stall_req = http::download_async(server.url("/stalled"), (dir_ / "stalled").string());
    ASSERT_EQ(wait_finished(*stall_req), http::Failed);
    EXPECT_NE(stall_req->error.find("Timeout"), std::string::npos) << stall_req->error;
    EXPECT_EQ(read_file(dir_ / "stalled"), big_body(1));

    // An error status completes: the file holds the error page.
    auto not_found = http::download_async(server.url("/gone"), (dir_ / "gone").string());
    ASSERT_EQ(wait_finished(*not_found), http::Done);
    EXPECT_EQ(not_found->status, 404);
    EXPECT_EQ(not_found->error, "");
    EXPECT_EQ(read_file(dir_ / "gone"), "no such package");
}

TEST_F(HttpTest, ASlowDownloadIsNotCutOffByATotalTimeOut)
{
    http::Limits limits;
    limits.get_timeout_s = 1; // a GET would fail at 1 s
    http::set_limits(limits);
    HttpResponse slow = HttpResponse::text(200, big_body(4000));
    slow.piece_size = 1000;
    slow.piece_delay_ms = 500;
    HttpServer server([&](const HttpRequest&) { return slow; });
    auto req = http::download_async(server.url("/slow"), (dir_ / "slow").string());
    ASSERT_EQ(wait_finished(*req), http::Done) << req->error;
    EXPECT_EQ(read_file(dir_ / "slow"), big_body(4000));
}

TEST_F(HttpTest, DownloadOptionsGuardSchemeSizeAndTheTargetFile)
{
    HttpResponse sized = HttpResponse::text(200, big_body(2000));
    HttpResponse unsized = sized;
    unsized.send_length = false;
    HttpServer https_server(
        [&](const HttpRequest& req) {
            if (req.path == "/to-http")
                return HttpResponse::redirect(302, "http://127.0.0.1:1/pkg");
            return req.path == "/unsized" ? unsized : sized;
        },
        HttpServerOptions{.tls = true});
    HttpServer http_server([&](const HttpRequest&) { return sized; });

    http::DownloadOptions strict;
    strict.https_only = true;
    strict.create_new = true;
    struct Case {
        std::string url;
        uint64_t max_bytes;
        const char* error; // empty: Done
    };
    const Case cases[] = {
        {https_server.url("/pkg"), 0, ""},
        {https_server.url("/pkg"), 2000, ""},
        {http_server.url("/pkg"), 0, "Unsupported protocol"},
        {https_server.url("/to-http"), 0, "Unsupported protocol"},
        {https_server.url("/pkg"), 1999, "download larger than 1999 bytes"},
        {https_server.url("/unsized"), 1000, "download larger than 1000 bytes"},
    };
    int n = 0;
    for (const Case& c : cases) {
        strict.max_bytes = c.max_bytes;
        const auto path = dir_ / ("f" + std::to_string(n++));
        auto req = http::download_async(c.url, path.string(), strict);
        const int32_t state = wait_finished(*req);
        if (*c.error == 0) {
            EXPECT_EQ(state, http::Done) << c.url << ": " << req->error;
            EXPECT_EQ(read_file(path), big_body(2000));
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        } else {
            EXPECT_EQ(state, http::Failed) << c.url;
            EXPECT_EQ(req->error, c.error) << c.url;
        }
    }

    // A new file only: neither an existing file nor a link is written through.
    write_file(dir_ / "taken", "keep me");
    std::filesystem::create_symlink(dir_ / "target", dir_ / "link");
    for (const char* name : {"taken", "link"}) {
        auto req = http::download_async(https_server.url("/pkg"), (dir_ / name).string(), strict);
        ASSERT_EQ(wait_finished(*req), http::Failed) << name;
        EXPECT_EQ(req->error, "open temp file failed");
    }
    EXPECT_EQ(read_file(dir_ / "taken"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "target"));
}

// The one exception to https for a strict request: a local stand-in on a loopback address
// written as digits. Anything that could reach another host is no loopback URL.
TEST(HttpLoopback, OnlyPlainHttpToALoopbackAddressCounts)
{
    struct Case {
        const char* url;
        bool loopback;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/downloads/latest.json", true},
        {"http://127.0.0.1/", true},
        {"http://127.0.0.1", true},
        {"http://127.9.8.7:1?x", true},
        {"http://[::1]:8080/x", true},
        {"https://127.0.0.1/", false},
        {"HTTP://127.0.0.1/", false},
        {"ftp://127.0.0.1/", false},
        {"http://localhost:8080/", false},
        {"http://128.0.0.1/", false},
        {"http://10.0.0.1/", false},
        {"http://127.0.0.256/", false},
        {"http://127.1/", false},
        {"http://0177.0.0.1/", false},
        {"http://127.0.0.1.evil.example/", false},
        {"http://127.0.0.1@evil.example/", false},
        {"http://127.0.0.1:80@evil.example/", false},
        {"http://user@127.0.0.1/", false},
        {"http://127.0.0.1\\@evil.example/", false},
        {"http://127.0.0.1:80x/", false},
        {"http://[::1/", false},
        {"http://[::2]/", false},
        {"http:///x", false},
        {"http://", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(http::is_loopback_http(c.url), c.loopback) << c.url;
}

// ---- multipart upload ---------------------------------------------------------------------

TEST_F(HttpTest, MultipartUploadSendsEveryPartAsGiven)
{
    HttpServer server([](const HttpRequest&) { return HttpResponse::text(204, ""); }, HttpServerOptions{.tls = true});
    write_file(dir_ / "dump.bin", std::string("\x00\x01\x02 dump \xff", 10));
    const std::vector<http::FormFile> files = {
        {"files[0]", "crash-1.dmp", "application/octet-stream", "", (dir_ / "dump.bin").string()},
        {"files[1]", "log.tail", "text/plain", "line one\nline two\n", (dir_ / "dump.bin").string()},
        {"empty", "", "", "", ""},
        {"", "", "text/plain", "nameless", ""},
    };
    long status = -1;
    std::string error = "untouched";
    ASSERT_TRUE(http::post_multipart_sync(server.url("/hook"), "{\"content\":\"hi\"}", files, 10, &status, &error));
    EXPECT_EQ(status, 204);
    EXPECT_EQ(error, "untouched");

    ASSERT_EQ(server.request_count(), 1u);
    const HttpRequest req = server.requests()[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/hook");
    EXPECT_EQ(req.header("User-Agent"), "Quenmar-Client/1.0 (crash-report)");
    const auto parts = test_support::parse_multipart(req);
    ASSERT_EQ(parts.size(), 5u);
    struct Want {
        const char* name;
        bool has_filename;
        const char* filename;
        const char* content_type; // null: not checked (the library's default)
        std::string data;
    };
    const Want want[] = {
        {"payload_json", false, "", "application/json", "{\"content\":\"hi\"}"},
        {"files[0]", true, "crash-1.dmp", "application/octet-stream", std::string("\x00\x01\x02 dump \xff", 10)},
        {"files[1]", true, "log.tail", "text/plain", "line one\nline two\n"},
        {"empty", false, "", nullptr, ""},
        {"", false, "", "text/plain", "nameless"},
    };
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE("part " + std::to_string(i));
        EXPECT_EQ(parts[i].name, want[i].name);
        EXPECT_EQ(parts[i].has_filename, want[i].has_filename);
        EXPECT_EQ(parts[i].filename, want[i].filename);
        if (want[i].content_type) {
            EXPECT_EQ(parts[i].content_type, want[i].content_type);
        }
        EXPECT_TRUE(parts[i].data == want[i].data);
    }
}

TEST_F(HttpTest, MultipartUploadOutcomes)
{
    HttpServer server([](const HttpRequest&) { return HttpResponse::text(404, "unknown webhook"); });
    long status = -1;
    std::string error;
    // An error status still completes the transfer; no payload means no payload part.
    ASSERT_TRUE(
        http::post_multipart_sync(server.url("/hook"), "", {{"files[1]", "t", "", "x", ""}}, 0, &status, &error));
    EXPECT_EQ(status, 404);
    const auto parts = test_support::parse_multipart(server.requests().at(0));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "files[1]");

    // Nobody listening: false with the library's text, status 0.
    status = -1;
    const std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/hook";
    EXPECT_FALSE(http::post_multipart_sync(url, "{}", {}, 5, &status, &error));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(error, "Couldn't connect to server");
    EXPECT_FALSE(http::post_multipart_sync(url, "{}", {}, 5, nullptr, nullptr)); // null outputs are fine
}

TEST_F(HttpTest, UploadIsCutOffByItsTimeOut)
{
    HttpResponse stalled = HttpResponse::text(200, big_body(100));
    stalled.stall_after = 1;
    HttpServer server([&](const HttpRequest&) { return stalled; });
    long status = -1;
    std::string error;
    EXPECT_FALSE(http::post_multipart_sync(server.url("/hook"), "{}", {}, 3, &status, &error));
    EXPECT_NE(error.find("Timeout"), std::string::npos) << error;
    EXPECT_EQ(status, 200); // the head had arrived: the status is read after a failure too
}

// ---- global state ------------------------------------------------------------------------

TEST_F(HttpTest, ShutdownWithTransfersRunningStopsThemAndFreesNothingInUse)
{
    HttpResponse stalled = HttpResponse::text(200, big_body(1000));
    stalled.stall_after = 10;
    HttpServer server([&](const HttpRequest&) { return stalled; });
    auto get = http::get_async(server.url("/a"));
    auto dl = http::download_async(server.url("/b"), (dir_ / "b").string());
    ASSERT_TRUE(server.wait_for_requests(2, WAIT_MS));

    // Both are told to stop; shutdown waits a bounded time for them (and skips the
    // library's cleanup if they are slower than that on a loaded machine).
    http::global_shutdown();
    EXPECT_EQ(wait_finished(*get), http::Failed);
    EXPECT_EQ(wait_finished(*dl), http::Failed);
    EXPECT_EQ(get->error, "Operation was aborted by an application callback"); // not its own time-out
    http::global_shutdown();                                                   // a second call does nothing

    // Initialised again, requests run as before.
    http::global_init();
    http::global_init();
    HttpServer fresh([](const HttpRequest&) { return HttpResponse::text(200, "back"); });
    auto again = http::get_async(fresh.url("/"));
    ASSERT_EQ(wait_finished(*again), http::Done) << again->error;
    EXPECT_EQ(again->body, "back");
}

} // namespace
