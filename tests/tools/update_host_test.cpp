// The update host stand-in serves what the client's self-update reads: a release manifest
// newer than the client whose zip asset names the package with its size and SHA-256, the
// package itself, and a second manifest whose digest does not match. The client's update
// check, pointed at it, takes the good package and refuses the other.
#include "local_server/update_host.h"

#include "platform/time.h"
#include "services/http.h"
#include "services/sha256.h"
#include "services/updater.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using fixtures::HttpRequest;

HttpRequest get(const std::string& path, const std::string& method = "GET")
{
    HttpRequest r;
    r.method = method;
    r.target = r.path = path;
    return r;
}

const auto PACKAGE = std::make_shared<const std::string>("PK\x03\x04 a package of a few bytes");

TEST(UpdateHostStandIn, ManifestsNameThePackageWithItsSizeAndDigest)
{
    UpdateHost host("v0.1.171", "Quenmar-0.1.171.zip", PACKAGE, nullptr);
    std::string error;
    ASSERT_TRUE(host.start(0, &error)) << error;

    ReleaseInfo good;
    ASSERT_TRUE(parse_release_manifest(host.answer(get("/downloads/latest.json")).body, &good, &error)) << error;
    EXPECT_EQ(good.tag, "v0.1.171");
    EXPECT_TRUE(Updater::is_newer("0.1.171", Updater::LOCAL_VERSION));
    EXPECT_EQ(good.package_url, "http://127.0.0.1:" + std::to_string(host.port()) + "/downloads/Quenmar-0.1.171.zip");
    EXPECT_EQ(good.size, PACKAGE->size());
    EXPECT_EQ(good.digest, "sha256:" + sha256_hex(*PACKAGE));

    ReleaseInfo bad;
    ASSERT_TRUE(parse_release_manifest(host.answer(get("/downloads/mismatch/latest.json")).body, &bad, &error));
    EXPECT_EQ(bad.package_url, good.package_url);
    EXPECT_EQ(bad.size, good.size);
    EXPECT_NE(bad.digest, good.digest);

    const fixtures::HttpResponse package = host.answer(get("/downloads/Quenmar-0.1.171.zip"));
    ASSERT_EQ(package.status, 200);
    ASSERT_TRUE(package.shared_body);
    EXPECT_EQ(*package.shared_body, *PACKAGE);
    EXPECT_EQ(host.answer(get("/downloads/other.zip")).status, 404);
    EXPECT_EQ(host.answer(get("/downloads/latest.json", "POST")).status, 405);
}

TEST(UpdateHostStandIn, TheClientsCheckTakesTheGoodPackageAndRefusesTheMismatch)
{
    // The package lands in the private temp folder: one of this test's own.
    test_support::TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    UpdateHost host("v0.1.171", "Quenmar-0.1.171.zip", PACKAGE, nullptr);
    std::string error;
    ASSERT_TRUE(host.start(0, &error)) << error;
    http::global_init();
    const auto run = [](Updater& u, UpdateState until) {
        const uint64_t start = platform::steady_ms();
        while (u.state.load() != until && u.state.load() != UpdateState::Failed &&
               platform::steady_ms() - start < 20000) {
            u.tick();
            platform::sleep_ms(5);
        }
        return u.state.load();
    };

    // Named as the settings name it (a loopback stand-in may serve plain http).
    Updater good;
    good.set_manifest_url(host.manifest_url());
    good.start_check();
    ASSERT_EQ(run(good, UpdateState::UpdateAvailable), UpdateState::UpdateAvailable) << good.error;
    good.begin_download();
    ASSERT_EQ(run(good, UpdateState::ReadyToApply), UpdateState::ReadyToApply) << good.error;
    EXPECT_EQ(std::filesystem::file_size(good.zip_path), PACKAGE->size());

    Updater bad;
    bad.set_manifest_url(host.mismatch_manifest_url());
    bad.start_check();
    ASSERT_EQ(run(bad, UpdateState::UpdateAvailable), UpdateState::UpdateAvailable) << bad.error;
    bad.begin_download();
    ASSERT_EQ(run(bad, UpdateState::ReadyToApply), UpdateState::Failed);
    EXPECT_EQ(bad.error.rfind("download failed: package SHA-256 does not match the release", 0), 0u) << bad.error;
    EXPECT_FALSE(std::filesystem::exists(bad.zip_path)) << "a package that fails its check is not kept";
}

} // namespace
