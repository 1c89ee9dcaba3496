/*
 * Drives the updater through its whole path against local servers: check a release manifest,
 * download the package, verify it, hand over to a helper program and exit. Each test sets the
 * manifest a server answers with, calls start_check, begin_download or apply_and_restart, and
 * ticks until the state settles, then compares state, error text and files. Order matters, since a
 * call made in the wrong state is expected to do nothing. The hand-over ends its process, so it
 * runs in a child copy of this test binary. Parent and child share one private temp folder through
 * the environment.
 */
#include "services/updater.h"

#include "child_process.h"
#include "platform/paths.h"
#include "platform/time.h"
#include "services/http.h"
#include "services/sha256.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using test_support::HttpRequest;
using test_support::HttpResponse;
using test_support::HttpServer;
using test_support::HttpServerOptions;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// ---- environment -----------------------------------------------------------------------

// Points the private temp folder of this test process (and of the children it starts)
// at a fresh folder, so that no test writes into the user's real one.
class PrivateTempEnvironment : public ::testing::Environment {
  public:
    // Runs in child processes too, since they are copies of this binary. The folder name tells
    // them apart: a child inherits a path containing "/quenmar-xdg-" and returns early, which
    // leaves made_ empty, so its TearDown does not delete the folder its parent still reads.
    void SetUp() override
    {
        const std::string current = test_child::env("XDG_RUNTIME_DIR");
        if (current.find("/quenmar-xdg-") != std::string::npos)
            return; // a child of a test: keep the parent's folder
        made_ = platform::make_unique_folder(std::filesystem::temp_directory_path(), "quenmar-xdg-").string();
        ASSERT_FALSE(made_.empty());
        setenv("XDG_RUNTIME_DIR", made_.c_str(), 1);
    }
    void TearDown() override
    {
        // The error code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        if (!made_.empty())
            std::filesystem::remove_all(made_, ec);
    }

  private:
    std::string made_;
};

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// object, so nothing here may delete it; the variable exists only to make the call happen.
const ::testing::Environment* const s_environment = ::testing::AddGlobalTestEnvironment(new PrivateTempEnvironment);

// ---- helpers -------------------------------------------------------------------------------

constexpr int WAIT_MS = 60000;

// Ticks like the game loop until the updater leaves Checking or Downloading.
UpdateState tick_until_settled(Updater& u)
{
    // Ticks at least once, even when the updater has already settled. After WAIT_MS it gives up
    // and returns the state as it is, still Checking or Downloading, so a stuck request shows up
    // as a failed comparison in the caller and not as an endless loop.
    const uint64_t start = platform::steady_ms();
    for (;;) {
        u.tick();
        const UpdateState s = u.state.load();
        if ((s != UpdateState::Checking && s != UpdateState::Downloading) || platform::steady_ms() - start > WAIT_MS)
            return s;
        platform::sleep_ms(2);
    }
}

std::string package_bytes()
{
    // Makes 20004 bytes: four of header and 20000 of pattern. 251 is prime, so the pattern runs
    // through 0 to 250 before it repeats; i = 8 gives 248 and i = 9 gives 279 % 251 = 28. The
    // first pattern byte is NUL, so code that treats the package as C text would lose the rest.
    std::string s = "PK\x03\x04";
    for (int i = 0; i < 20000; ++i)
        s += static_cast<char>(i * 31 % 251);
    return s;
}

// A release document with one asset per {name, url} pair.
std::string manifest(const std::string& tag, const std::vector<nlohmann::json>& assets)
{
    // An empty vector still gives an "assets" member, as an empty array. Documents that lack the
    // member or give it another type are written out as text by the tests.
    nlohmann::json doc = {{"tag_name", tag}, {"name", "Release " + tag}, {"assets", assets}};
    return doc.dump();
}

nlohmann::json asset(const std::string& name, const std::string& url)
{
    // Carries neither digest nor size; tests that need those checks spell out the asset object
    // themselves.
    return {{"name", name}, {"browser_download_url", url}, {"content_type", "application/zip"}};
}

// A release server over HTTPS: the manifest at /latest.json, packages below /pkg/.
class UpdaterTest : public ::testing::Test {
  protected:
    // The CA file lets the client accept the test server's certificate. The setting is shared by
    // the whole process, so TearDown resets it for the tests that follow.
    void SetUp() override
    {
        http::global_init();
        http::set_ca_file(test_support::test_ca_file());
    }
    void TearDown() override { http::set_ca_file(""); }

    // This and package_ are declared before server_, whose handler reads them through this:
    // members are built in order and destroyed in reverse, so both exist for as long as the server
    // does. The handler looks at the response on each request, so a test can change it between
    // checks. A test that sets none gets the 404, which the updater treats as no release.
    HttpResponse manifest_response_ = HttpResponse::text(404, "none");
    std::string package_ = package_bytes();
    HttpServer server_{[this](const HttpRequest& req) {
                           if (req.path == "/latest.json")
                               return manifest_response_;
                           if (req.path == "/pkg/good.zip")
                               return HttpResponse::text(200, package_, "application/zip");
                           if (req.path == "/pkg/cut.zip") {
                               HttpResponse cut = HttpResponse::text(200, package_, "application/zip");
                               // Ends the response after 100 of the 20004 bytes, which the client
                               // has to report as a partial file.
                               cut.cut_after = 100;
                               return cut;
                           }
                           return HttpResponse::text(404, "<h1>no such file</h1>", "text/html");
                       },
                       HttpServerOptions{.tls = true}};

    void serve_manifest(const std::string& body)
    {
        manifest_response_ = HttpResponse::text(200, body, "application/json");
    }

    // An updater that has found a newer release whose zip asset is described by `zip`.
    void reach_update_available(Updater& u, nlohmann::json zip)
    {
        // The text asset comes first, so the updater has to pass over it to find the zip. The
        // ASSERT below returns from this helper, which is why the helper must return void.
        serve_manifest(manifest("v0.2.0", {asset("notes.txt", server_.url("/notes.txt")), std::move(zip)}));
        u.start_check();
        ASSERT_EQ(tick_until_settled(u), UpdateState::UpdateAvailable) << u.error;
    }
};

// ---- version comparison ---------------------------------------------------------------------

// A size beyond a double's range (or a NaN or infinity, which JSON cannot hold) makes the
// manifest no JSON the client takes; a size that is text or not a whole number is left out.
TEST(UpdaterManifest, SizesThatAreNoNumber)
{
    struct Case {
        const char* size; // JSON of the zip asset's "size"
        bool ok;
        uint64_t want;
    };
    // 1.5e3 equals 1500, but the exponent makes it a floating-point number in the parser, so it
    // counts as no size and 0 is expected. Only the plain integer 4096 comes through.
    const Case cases[] = {
        {"1e999", false, 0},  {"-1e999", false, 0}, {"NaN", false, 0},  {"Infinity", false, 0},
        {"\"nan\"", true, 0}, {"\"inf\"", true, 0}, {"1.5e3", true, 0}, {"4096", true, 4096},
    };
    for (const Case& c : cases) {
        // Put together as text because the JSON library cannot write these sizes: it has no way to
        // dump NaN, Infinity or 1e999 as such tokens.
        const std::string body = std::string(R"({"tag_name":"v0.2.0","assets":[{"name":"q.zip",)") +
                                 R"("browser_download_url":"https://example.invalid/q.zip","size":)" + c.size + "}]}";
        ReleaseInfo info;
        std::string error;
        EXPECT_EQ(parse_release_manifest(body, &info, &error), c.ok) << c.size;
        if (c.ok) {
            EXPECT_EQ(info.size, c.want) << c.size;
            EXPECT_EQ(info.tag, "v0.2.0") << c.size;
        } else {
            // rfind with start position 0 can match only at the beginning, so this is a
            // starts-with test. The rest of the message comes from the parser and is left open.
            EXPECT_EQ(error.rfind("parse release JSON: ", 0), 0u) << c.size << ": " << error;
        }
    }
}

TEST(UpdaterVersion, IsNewerComparesMajorMinorPatchIgnoringPrefixAndSuffixes)
{
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // clang-format off
    const Case cases[] = {
        {"0.1.170", "0.1.170", false}, {"v0.1.170", "0.1.170", false}, {"0.1.171", "0.1.170", true},
        {"V0.1.171", "0.1.170", true}, {"0.2.0", "0.1.170", true},     {"1.0.0-beta", "0.1.170", true},
        {"0.1.170+build5", "0.1.170", false}, {"0.1.169", "0.1.170", false}, {"0.1", "0.0.9", true},
        {"0.1", "0.1.0", false},       {"1.2.3.4", "1.2.3", false},     {"release", "0.0.0", false},
        {"", "0.0.1", false},          {"0.10.0", "0.9.99", true},      {"-1.0.0", "0.0.0", false},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(Updater::is_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// ---- the check ---------------------------------------------------------------------------------

TEST_F(UpdaterTest, CheckOutcomesByManifest)
{
    const std::string zip = server_.url("/pkg/good.zip");
    struct Case {
        const char* what;
        int status;
        std::string body;
        UpdateState state;
        std::string error; // a prefix for parse errors
        std::string package_url;
    };
    // The rows assume a running version of 0.1.170: that tag is up to date and 0.1.171 is an
    // update, so they must move if the version does. In the "first usable" row the suffixes ?n and
    // ?u make the addresses differ, so the result shows which asset was taken: notes.txt is no
    // zip, client.ZIP is upper case, client.zip has no address, which leaves ".zip".
    const Case cases[] = {
        {"no release published", 404, "Not Found", UpdateState::UpToDate, "", ""},
        {"same version", 200, manifest("0.1.170", {asset("c.zip", zip)}), UpdateState::UpToDate, "", zip},
        {"same version with v", 200, manifest("v0.1.170", {asset("c.zip", zip)}), UpdateState::UpToDate, "", zip},
        {"older", 200, manifest("0.1.9", {asset("c.zip", zip)}), UpdateState::UpToDate, "", zip},
        {"build suffix only", 200, manifest("0.1.170+build5", {}), UpdateState::UpToDate, "", ""},
        {"newer, first usable lower-case .zip", 200,
         manifest("v0.1.171", {asset("notes.txt", zip + "?n"), asset("client.ZIP", zip + "?u"), asset("client.zip", ""),
                               asset(".zip", zip)}),
         UpdateState::UpdateAvailable, "", zip},
        {"newer without a zip", 200, manifest("0.2.0", {asset("notes.txt", zip)}), UpdateState::Failed,
         "release 0.2.0 has no .zip asset", ""},
        {"newer, assets not an array", 200, R"({"tag_name":"1.0.0","assets":{"name":"a.zip"}})", UpdateState::Failed,
         "release 1.0.0 has no .zip asset", ""},
        {"no tag", 200, R"({"assets":[]})", UpdateState::Failed, "no tag_name in release", ""},
        {"empty tag", 200, R"({"tag_name":""})", UpdateState::Failed, "no tag_name in release", ""},
        {"array", 200, "[1,2]", UpdateState::Failed, "parse release JSON: ", ""},
        {"tag not a string", 200, R"({"tag_name":5})", UpdateState::Failed, "parse release JSON: ", ""},
        {"asset not an object", 200, R"({"tag_name":"1.0.0","assets":[7]})", UpdateState::Failed,
         "parse release JSON: ", ""},
        {"comment", 200, R"({"tag_name":"1.0.0"} // note)", UpdateState::Failed, "parse release JSON: ", ""},
        {"truncated", 200, R"({"tag_name":"1.0)", UpdateState::Failed, "parse release JSON: ", ""},
        {"unsupported digest", 200,
         manifest("1.0.0", {{{"name", "c.zip"}, {"browser_download_url", zip}, {"digest", "md5:00"}}}),
         UpdateState::Failed, "release 1.0.0 has an unsupported package digest: md5:00", zip},
        {"server error", 503, "busy", UpdateState::Failed, "GitHub API request failed: HTTP 503", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manifest_response_ = HttpResponse::text(c.status, c.body, "application/json");
        // Each row needs a new updater, because one that has settled ignores a further
        // start_check.
        Updater u(server_.url("/latest.json"));
        u.start_check();
        // start_check has to set the state itself, before the first tick.
        EXPECT_EQ(u.state.load(), UpdateState::Checking);
        EXPECT_EQ(tick_until_settled(u), c.state);
        // A trailing space marks the expected text as a prefix. Only the parse errors end that
        // way; every other message must match in full.
        if (c.error.size() > 0 && c.error.back() == ' ') {
            EXPECT_EQ(u.error.rfind(c.error, 0), 0u) << u.error;
        } else {
            EXPECT_EQ(u.error, c.error);
        }
        // The address is compared only where the manifest was read far enough to have one: in the
        // rows that do not fail, and in failures whose text starts with "release". The unsupported
        // digest row, for example, fails but still has its package address.
        if (c.state != UpdateState::Failed || c.error.rfind("release", 0) == 0) {
            EXPECT_EQ(u.package_url, c.package_url);
        }
        // Once settled, the updater must no longer hold its request.
        EXPECT_EQ(u.request, nullptr);
    }
}

TEST_F(UpdaterTest, CheckFailuresOfTheRequestItself)
{
    {
        // Started only to obtain an address, which is taken before stop(). Afterwards nothing
        // listens there, so the connection is refused.
        HttpServer gone([](const HttpRequest&) { return HttpResponse{}; }, HttpServerOptions{.tls = true});
        const std::string url = gone.url("/latest.json");
        gone.stop();
        Updater u(url);
        testing::internal::CaptureStderr();
        u.start_check();
        const UpdateState settled = tick_until_settled(u);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(settled, UpdateState::Failed);
        EXPECT_EQ(u.error, "GitHub API request failed: Couldn't connect to server");
        // No response at all: the log line shows the status 0.
        EXPECT_NE(err.find("[updater] GitHub API request failed: Couldn't connect to server (http 0)\n"),
                  std::string::npos)
            << err;
    }
    {
        // The manifest decides what runs on this machine: never over plain HTTP.
        HttpServer plain([&](const HttpRequest&) { return HttpResponse::text(200, manifest("9.0.0", {})); });
        // Had the answer been read, the error would be that release 9.0.0 has no .zip asset. The
        // protocol error together with a request count of 0 shows that the refusal comes before
        // anything is sent.
        Updater u(plain.url("/latest.json"));
        u.start_check();
        EXPECT_EQ(tick_until_settled(u), UpdateState::Failed);
        EXPECT_EQ(u.error, "GitHub API request failed: Unsupported protocol");
        EXPECT_EQ(plain.request_count(), 0u);
    }
}

TEST_F(UpdaterTest, CallsOutsideTheirStateChangeNothing)
{
    // In Idle, the download, the hand-over and a tick must all leave the state alone.
    Updater u(server_.url("/latest.json"));
    u.begin_download();
    u.apply_and_restart();
    u.tick();
    EXPECT_EQ(u.state.load(), UpdateState::Idle);
    u.start_check();
    u.start_check(); // a second check is not started
    EXPECT_EQ(tick_until_settled(u), UpdateState::UpToDate);
    u.start_check();
    u.begin_download();
    u.apply_and_restart();
    EXPECT_EQ(u.state.load(), UpdateState::UpToDate);
    // One request in total: neither the doubled start_check nor the one after settling sent
    // another. The check itself ended UpToDate through the fixture's default 404.
    EXPECT_EQ(server_.request_count(), 1u);
}

// ---- the download ------------------------------------------------------------------------------

TEST_F(UpdaterTest, GoodPackageLandsCheckedInThePrivateTempFolder)
{
    Updater u(server_.url("/latest.json"));
    reach_update_available(u, {{"name", "Quenmar-0.2.0.zip"},
                               {"browser_download_url", server_.url("/pkg/good.zip")},
                               {"digest", "sha256:" + sha256_hex(package_)},
                               {"size", package_.size()}});
    // A stale package and a planted link at the package's name are both replaced.
    const auto dir = platform::private_temp_dir();
    ASSERT_FALSE(dir.empty());
    TempDir outside;
    write_file(outside / "victim", "keep");
    // The private temp folder is shared by all tests of this process, so an earlier package may be
    // there, and create_symlink fails if the name exists. Removing a missing file is no error.
    std::filesystem::remove(dir / "Quenmar-update.zip");
    std::filesystem::create_symlink(outside / "victim", dir / "Quenmar-update.zip");

    u.begin_download();
    EXPECT_EQ(u.state.load(), UpdateState::Downloading);
    // The target path is known as soon as the download starts, before any tick.
    EXPECT_EQ(u.zip_path, (dir / "Quenmar-update.zip").string());
    ASSERT_EQ(tick_until_settled(u), UpdateState::ReadyToApply) << u.error;
    EXPECT_EQ(u.progress.load(), 1.0f);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two binary strings of 20004 bytes.
    EXPECT_TRUE(read_file(u.zip_path) == package_);
    // Writing through the planted link would have replaced this text.
    EXPECT_EQ(read_file(outside / "victim"), "keep");
    struct stat st {};
    // lstat looks at the name itself; stat would follow a link that was still there and report the
    // regular file behind it.
    ASSERT_EQ(lstat(u.zip_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Only the owner may read or write the package. The mask drops the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The last request is the package download, since the manifest was fetched before it.
    EXPECT_EQ(server_.requests().back().header("User-Agent"), "Quenmar-Updater/1.0");
}

TEST_F(UpdaterTest, BadDownloadsEndFailedAndStartNothing)
{
    HttpServer plain([&](const HttpRequest&) { return HttpResponse::text(200, package_); });
    struct Case {
        const char* what;
        nlohmann::json zip;
        // The prefix mark here is "(", not a space, so "download failed: " in the first row is
        // compared whole: nothing follows the colon when the server answers 404.
        std::string error; // a prefix when it ends with "("
        // True for the rows that fail during the transfer, false for those whose finished file
        // fails the digest or size check and is deleted.
        bool file_kept;
    };
    const std::string good = server_.url("/pkg/good.zip");
    // The size rows fail at different points. With 20005 announced, all 20004 bytes arrive and the
    // count is found wrong afterwards; with 1000 announced, the transfer itself is stopped once it
    // exceeds that.
    const Case cases[] = {
        {"package missing", asset("c.zip", server_.url("/pkg/none.zip")), "download failed: ", true},
        {"cut short", asset("c.zip", server_.url("/pkg/cut.zip")), "download failed: Transferred a partial file", true},
        {"plain http", asset("c.zip", plain.url("/c.zip")), "download failed: Unsupported protocol", true},
        {"digest mismatch",
         {{"name", "c.zip"}, {"browser_download_url", good}, {"digest", "sha256:" + sha256_hex("other bytes")}},
         "download failed: package SHA-256 does not match the release (",
         false},
        {"size mismatch",
         {{"name", "c.zip"}, {"browser_download_url", good}, {"size", package_.size() + 1}},
         "download failed: package is " + std::to_string(package_.size()) + " bytes, the release says " +
             std::to_string(package_.size() + 1),
         false},
        {"larger than announced",
         {{"name", "c.zip"}, {"browser_download_url", good}, {"size", 1000}},
         "download failed: download larger than 1000 bytes",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Updater u(server_.url("/latest.json"));
        reach_update_available(u, c.zip);
        u.begin_download();
        ASSERT_EQ(tick_until_settled(u), UpdateState::Failed);
        if (c.error.back() == '(') {
            EXPECT_EQ(u.error.rfind(c.error, 0), 0u) << u.error;
        } else {
            EXPECT_EQ(u.error, c.error);
        }
        EXPECT_EQ(std::filesystem::exists(u.zip_path), c.file_kept);
        u.apply_and_restart(); // nothing to apply: no start, no exit
        EXPECT_EQ(u.state.load(), UpdateState::Failed);
    }
    // The row with the plain http package must fail without the server seeing a request.
    EXPECT_EQ(plain.request_count(), 0u);
}

TEST_F(UpdaterTest, MissingHelperFailsTheHandOver)
{
    Updater u(server_.url("/latest.json"));
    reach_update_available(u, asset("c.zip", server_.url("/pkg/good.zip")));
    u.begin_download();
    ASSERT_EQ(tick_until_settled(u), UpdateState::ReadyToApply) << u.error;
    // This call has to return: on success it would end the process, and the remaining tests with
    // it.
    u.apply_and_restart(); // no Quenmar-updater beside the test binary
    EXPECT_EQ(u.state.load(), UpdateState::Failed);
    // The file name is appended directly, so exe_dir() must end with a separator.
    EXPECT_EQ(u.error, "updater helper missing: " + platform::exe_dir() + "Quenmar-updater");
}

// A manifest that the settings name on a loopback address is a local stand-in of the update
// host: it may be plain http (reached without a proxy), and so may a package it names on a
// loopback address; nothing else loses https.
TEST_F(UpdaterTest, ALocalStandInNamedByTheSettingsMayServePlainHttpOnLoopback)
{
    // Filled in later, because the manifest contains the address of the server that serves it. The
    // handler holds a reference, so the string is declared first and outlives the server.
    std::string stand_in_manifest;
    HttpServer stand_in([&](const HttpRequest& req) {
        return req.path == "/latest.json" ? HttpResponse::text(200, stand_in_manifest, "application/json")
                                          : HttpResponse::text(200, package_, "application/zip");
    });
    // Digest and size are correct, so each row differs only in its address and in how the manifest
    // was named.
    const nlohmann::json checked_package = {{"name", "c.zip"},
                                            {"browser_download_url", stand_in.url("/c.zip")},
                                            {"digest", "sha256:" + sha256_hex(package_)},
                                            {"size", package_.size()}};
    struct Case {
        const char* what;
        std::string package_url;
        bool through_settings; // named by set_manifest_url, as start-up does with the settings
        UpdateState end;
        std::string error;
    };
    // Leads to the same server and port as the first row, but by host name, which is not enough
    // for the plain http exception.
    const std::string by_name = "http://localhost:" + std::to_string(stand_in.port()) + "/c.zip";
    const Case cases[] = {
        {"its own package", stand_in.url("/c.zip"), true, UpdateState::ReadyToApply, ""},
        {"a package on a named host", by_name, true, UpdateState::Failed, "download failed: Unsupported protocol"},
        {"the build's manifest", stand_in.url("/c.zip"), false, UpdateState::Failed,
         "GitHub API request failed: Unsupported protocol"},
    };
    // A proxy that answers nothing: the stand-in is reached directly all the same.
    const std::string proxy_before = test_child::env("http_proxy");
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json zip = checked_package;
        zip["browser_download_url"] = c.package_url;
        stand_in_manifest = manifest("v0.2.0", {zip});
        // In the settings rows the constructor gets no address, so the manifest can come only from
        // set_manifest_url. The last row passes the same address to the constructor and must be
        // refused, since the exception depends on where the address was set.
        Updater u(c.through_settings ? "" : stand_in.url("/latest.json"));
        if (c.through_settings)
            u.set_manifest_url(stand_in.url("/latest.json"));
        u.start_check();
        if (tick_until_settled(u) == UpdateState::UpdateAvailable)
            u.begin_download();
        // When the check has already failed, no download was started, and this returns that state
        // after a single tick.
        EXPECT_EQ(tick_until_settled(u), c.end) << u.error;
        EXPECT_EQ(u.error, c.error);
    }
    // The variable belongs to the whole process and is inherited by children, so it is put back
    // before other tests make requests.
    if (proxy_before.empty())
        unsetenv("http_proxy");
    else
        setenv("http_proxy", proxy_before.c_str(), 1);

    // An empty setting keeps the build's manifest; once checked, the manifest stays.
    Updater u(server_.url("/latest.json"));
    u.set_manifest_url("");
    EXPECT_EQ(u.manifest_url(), server_.url("/latest.json"));
    u.start_check();
    // The check is already running, so the new address must be ignored.
    u.set_manifest_url(stand_in.url("/latest.json"));
    EXPECT_EQ(u.manifest_url(), server_.url("/latest.json"));
    // Lets the running check finish before the updater goes out of scope.
    tick_until_settled(u);
}

// ---- the hand-over ------------------------------------------------------------------------------

// Runs in a copy of this test binary placed in a fake install folder beside a stand-in
// updater (see the test below): the whole update ends with the process exiting 0.
TEST(UpdaterChild, DISABLED_DownloadsAndHandsOver)
{
    // A plain TEST without the fixture, so the child has no server of its own: it fetches from the
    // parent's server, whose address and CA file arrive through the environment.
    const std::string manifest_url = test_child::env("QUENMAR_TEST_MANIFEST_URL");
    ASSERT_FALSE(manifest_url.empty());
    http::global_init();
    http::set_ca_file(test_child::env("QUENMAR_TEST_CA_FILE"));
    Updater u(manifest_url);
    u.start_check();
    ASSERT_EQ(tick_until_settled(u), UpdateState::UpdateAvailable) << u.error;
    u.begin_download();
    ASSERT_EQ(tick_until_settled(u), UpdateState::ReadyToApply) << u.error;
    u.apply_and_restart();
    // Reached only if apply_and_restart returns, that is, when the hand-over failed.
    FAIL() << "still running: " << u.error;
}

TEST_F(UpdaterTest, HandOverStartsTheUpdaterWithItsArgumentsAndExitsZero)
{
    serve_manifest(manifest("0.1.171", {{{"name", "Quenmar.zip"},
                                         {"browser_download_url", server_.url("/pkg/good.zip")},
                                         {"digest", "sha256:" + sha256_hex(package_)}}}));
    TempDir install;
    TempDir work;
    const std::string client = (install / "Quenmar").string();
    std::filesystem::copy_file(test_child::self_path(), client);
    std::filesystem::permissions(client, std::filesystem::perms::owner_all);
    // The script writes to a .tmp name and renames it when complete, so once this name exists its
    // content is whole and the wait below cannot read half a record.
    const auto record = work / "started-with.txt";
    // The stand-in records its working folder and every argument, one a line.
    write_file(install / "Quenmar-updater", "#!/bin/sh\n{ pwd; printf '%s\\n' \"$0\" \"$@\"; } > '" + record.string() +
                                                ".tmp'\n"
                                                "mv '" +
                                                record.string() + ".tmp' '" + record.string() + "'\n");
    std::filesystem::permissions(install / "Quenmar-updater", std::filesystem::perms::owner_all);

    // The target test is disabled so that ordinary runs skip it; the filter together with the
    // second flag runs it alone.
    const auto child = test_child::run(
        client,
        {client, "--gtest_filter=UpdaterChild.DISABLED_DownloadsAndHandsOver", "--gtest_also_run_disabled_tests"},
        {"QUENMAR_TEST_MANIFEST_URL=" + server_.url("/latest.json"),
         "QUENMAR_TEST_CA_FILE=" + test_support::test_ca_file()},
        {}, (work / "client-output.txt").string());
    ASSERT_TRUE(child.started);
    EXPECT_TRUE(child.exited) << "signal " << child.signal;
    EXPECT_EQ(child.exit_code, 0) << read_file(work / "client-output.txt");

    // The helper is a separate process that may still be working after the client has exited, so
    // its record is waited for, up to WAIT_MS.
    const uint64_t start = platform::steady_ms();
    while (!std::filesystem::exists(record) && platform::steady_ms() - start < WAIT_MS)
        platform::sleep_ms(10);
    // The child kept this process's XDG_RUNTIME_DIR, so both arrive at the same folder.
    const std::string zip = (platform::private_temp_dir() / "Quenmar-update.zip").string();
    const std::string dir = install.path().string();
    // Expected lines in order: working folder, the helper's own path, the client's process id, the
    // package and the install folder. The id must be that of the client that has just exited.
    EXPECT_EQ(read_file(record),
              dir + "\n" + dir + "/Quenmar-updater\n" + std::to_string(child.pid) + "\n" + zip + "\n" + dir + "\n");
    EXPECT_TRUE(read_file(zip) == package_);
    const std::string log = read_file(work / "client-output.txt");
    // The client must log this line before it exits, and with its own process id.
    EXPECT_NE(log.find("[updater] launched helper pid parent=" + std::to_string(child.pid) + " — exiting\n"),
              std::string::npos)
        << log;
}

} // namespace
