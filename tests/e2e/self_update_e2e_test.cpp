// The self-update chain as a player meets it, in a temporary install folder with the real
// client and the real updater program beside it, the settings naming the update host
// stand-in's manifest (update_manifest_url). At start the client finds the newer release and
// offers it; "Update & Restart" downloads the package, whose size and SHA-256 match the
// release; "Apply & Restart" starts the updater and the client ends with code 0; the updater
// unpacks the package over the install folder (a marker file and the client again), deletes
// it and starts the client, whose new log shows it checking for updates once more. A release
// whose digest does not match its package is refused with its error shown and logged, the
// package is not kept and nothing is started.
#include "e2e_support.h"
#include "play_support.h"

#include "local_server/update_host.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const char* const TAG = "v0.1.171";
const char* const PACKAGE = "Quenmar-0.1.171.zip";
const char* const MARKER = "update-marker.txt";

class SelfUpdateEndToEnd : public Flow {
  protected:
    void SetUp() override
    {
        Flow::SetUp();
        if (IsSkipped())
            return;
        if (!have("zip"))
            GTEST_SKIP() << "needs zip (scripts/setup.sh installs it)";
        // The updater beside the client, as an install has it.
        fs::copy_file(updater_program(), install.folder / "Quenmar-updater");
        // The package lands in the client's private temp folder: one of this test's own.
        chmod(runtime.path().c_str(), 0700);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        old_runtime_ = old ? old : "";
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        // The release's package: the client again and a marker, stored as a release packs them.
        const fs::path staging = packing / "files";
        fs::create_directories(staging);
        fs::copy_file(client_program(), staging / "Quenmar");
        std::ofstream(staging / MARKER) << TAG << "\n";
        const std::string zipped =
            run("cd '" + staging.string() + "' && zip -q -0 -X ../package.zip Quenmar " + MARKER + " && echo packed");
        ASSERT_EQ(zipped, "packed\n");
        auto package = std::make_shared<const std::string>(test_support::read_file(packing / "package.zip"));
        package_size_ = package->size();
        host = std::make_unique<UpdateHost>(TAG, PACKAGE, package, [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            reported_.push_back(line);
        });
        std::string error;
        ASSERT_TRUE(host->start(0, &error)) << error;
    }

    void TearDown() override
    {
        // A client the updater started is no child of ours: it ends here by its process id.
        const auto gone = [&] {
            return platform::wait_process(restarted_pid_, 0).status == platform::WaitStatus::Exited;
        };
        if (restarted_pid_ > 0 && !gone()) {
            kill(restarted_pid_, SIGTERM);
            if (!wait_for(gone))
                kill(restarted_pid_, SIGKILL);
        }
        Flow::TearDown();
        if (old_runtime_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", old_runtime_.c_str(), 1);
    }

    size_t served(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<size_t>(std::count(reported_.begin(), reported_.end(), line));
    }

    // Waits for the update popup's buttons (blue bands across its middle) to number `count`,
    // then clicks the one at `index`.
    bool click_popup_button(size_t count, size_t index)
    {
        std::vector<int> rows;
        if (!wait_for([&] {
                rows = client.frames(1) ? menu_button_rows(client.last_screenshot()) : std::vector<int>{};
                return rows.size() == count;
            }))
            return why = std::to_string(rows.size()) + " popup buttons on " + client.last_screenshot_path(), false;
        client.move(640, rows[index]);
        client.wait_frames(1);
        client.click(640, rows[index]);
        return true;
    }

    // The popup for the newer release: the check found it and the popup shows.
    bool offered()
    {
        if (!wait_for([&] { return install.logged("[updater] update popup shown (state 3)"); }))
            return why = "no update offered:\n" + install.log(), false;
        return true;
    }

    test_support::TempDir runtime, packing;
    std::unique_ptr<UpdateHost> host;
    size_t package_size_ = 0;
    int restarted_pid_ = 0;

  private:
    std::mutex mutex_;
    std::vector<std::string> reported_;
    std::string old_runtime_;
};

TEST_F(SelfUpdateEndToEnd, TheUpdaterUnpacksTheCheckedPackageAndStartsTheClientAgain)
{
    install.add_settings("update_manifest_url=" + host->manifest_url() + "\n");
    ASSERT_TRUE(start()) << why;
    ASSERT_TRUE(offered()) << why;
    EXPECT_TRUE(install.logged("[updater] checking " + host->manifest_url() + " (local=0.1.170)\n")) << install.log();
    EXPECT_TRUE(install.logged("[updater] update available: v0.1.171 (")) << install.log();

    // "Update & Restart" (above "Skip for now"): the download, checked.
    ASSERT_TRUE(click_popup_button(2, 0)) << why;
    ASSERT_TRUE(wait_for([&] { return install.logged("[updater] download complete: "); })) << install.log();
    EXPECT_TRUE(install.logged("[updater] package SHA-256 matches the release\n")) << install.log();
    EXPECT_EQ(served("update GET /downloads/" + std::string(PACKAGE) + " 200"), 1u);
    const fs::path zip = runtime / "quenmar" / "Quenmar-update.zip";
    ASSERT_TRUE(fs::exists(zip)) << install.log();
    EXPECT_EQ(fs::file_size(zip), package_size_);

    // "Apply & Restart": the updater starts and the client ends at once, with code 0.
    ASSERT_TRUE(click_popup_button(1, 0)) << why;
    EXPECT_EQ(client.wait_end(), 0) << install.log();
    EXPECT_TRUE(install.logged("[updater] launched helper pid parent=")) << install.log();

    // The updater's log: the client gone, the package unpacked, the client started again.
    const fs::path updater_log = install.folder / "updater.log";
    ASSERT_TRUE(wait_for(
        [&] {
            return fs::exists(updater_log) &&
                   test_support::read_file(updater_log).find("relaunched client, exiting") != std::string::npos;
        },
        120000))
        << (fs::exists(updater_log) ? test_support::read_file(updater_log) : "no updater.log");
    EXPECT_EQ(test_support::read_file(install.folder / MARKER), std::string(TAG) + "\n");
    EXPECT_FALSE(fs::exists(zip)) << "the updater deletes the package";

    // The restarted client: the same program in the install folder, a new log, its update
    // check made again (the package held this very version, so the release is still newer).
    const std::string program = (install.folder / "Quenmar").string();
    ASSERT_TRUE(wait_for([&] {
        restarted_pid_ = std::atoi(run("pgrep -n -f -x '" + program + "'").c_str());
        return restarted_pid_ > 0;
    })) << test_support::read_file(updater_log);
    Client restarted(install);
    ASSERT_TRUE(restarted.attach(restarted_pid_, &why)) << why;
    ASSERT_TRUE(offered()) << why;
    const std::string log = install.log();
    EXPECT_EQ(count(log, "keshClient starting\n"), 1u) << "a new log:\n" << log;
    EXPECT_EQ(served("update GET /downloads/latest.json 200"), 2u);
    EXPECT_EQ(restarted.quit(), 0) << install.log();
    restarted_pid_ = 0;
}

TEST_F(SelfUpdateEndToEnd, APackageWhoseDigestDoesNotMatchIsRefusedAndNothingStarts)
{
    install.add_settings("update_manifest_url=" + host->mismatch_manifest_url() + "\n");
    ASSERT_TRUE(start()) << why;
    ASSERT_TRUE(offered()) << why;
    ASSERT_TRUE(click_popup_button(2, 0)) << why;
    // The popup, still open, turns to the failure.
    ASSERT_TRUE(wait_for([&] {
        return install.logged("[updater] download failed: package SHA-256 does not match the release (");
    })) << install.log();
    EXPECT_EQ(served("update GET /downloads/" + std::string(PACKAGE) + " 200"), 1u);
    EXPECT_FALSE(fs::exists(runtime / "quenmar" / "Quenmar-update.zip")) << "a refused package is not kept";

    // The popup says why in red, with one button: "Continue without updating".
    ASSERT_TRUE(client.frames(2));
    const ImageData shot = client.last_screenshot();
    int red = 0;
    for (int y = 200; y < 520; ++y)
        for (int x = 450; x < 830; ++x) {
            const uint8_t* p = pixel(shot, x, y);
            red += p[0] > 200 && p[1] > 80 && p[1] < 150 && p[2] > 80 && p[2] < 150 ? 1 : 0;
        }
    EXPECT_GT(red, 100) << client.last_screenshot_path();
    ASSERT_TRUE(click_popup_button(1, 0)) << why;
    ASSERT_TRUE(wait_for([&] { return install.logged("[updater] update skipped for this run\n"); })) << install.log();

    // Nothing was handed over: no updater ran, the client still runs and quits as usual.
    EXPECT_FALSE(install.logged("[updater] launched helper")) << install.log();
    EXPECT_FALSE(fs::exists(install.folder / "updater.log"));
    EXPECT_FALSE(fs::exists(install.folder / MARKER));
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
