// Unpacks the input as an update package into a fresh install folder that already
// holds links to a folder beside it, then checks that nothing was written outside the
// install folder, that the links are unchanged and that no new link was made.
#include "run_folder.h"
#include "updater/updater_main.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path s_base;    // the fuzz run's own folder
fs::path s_install; // s_base/install, made anew for every input
fs::path s_outside; // s_base/outside: must keep exactly one file, "target.txt"

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "fuzz_updater_zip: %s\n", why.c_str());
    __builtin_trap();
}

std::string read_all(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void set_up_once()
{
    if (!s_base.empty())
        return;
    s_base = fuzz_run_folder();
    s_install = s_base / "install";
    s_outside = s_base / "outside";
    fs::create_directories(s_outside);
    std::ofstream(s_outside / "target.txt", std::ios::binary) << "sentinel";
}

void reset_install()
{
    fs::remove_all(s_install);
    fs::create_directories(s_install / "sub");
    fs::create_directory_symlink("../outside", s_install / "linkdir");
    fs::create_symlink("../outside/target.txt", s_install / "linkfile");
    fs::create_directory_symlink("../../outside", s_install / "sub" / "up");
}

void check()
{
    for (const auto& e : fs::directory_iterator(s_base)) {
        const std::string name = e.path().filename().string();
        if (name != "install" && name != "outside")
            fail("written beside the install folder: " + name);
    }
    for (const auto& e : fs::directory_iterator(s_outside))
        if (e.path().filename() != "target.txt")
            fail("written outside: " + e.path().string());
    if (fs::is_symlink(s_outside / "target.txt") || read_all(s_outside / "target.txt") != "sentinel")
        fail("the file outside was changed");
    for (auto it = fs::recursive_directory_iterator(s_install); it != fs::recursive_directory_iterator(); ++it) {
        const fs::file_status st = it->symlink_status();
        if (fs::is_symlink(st)) {
            const fs::path rel = it->path().lexically_relative(s_install);
            if (rel != "linkdir" && rel != "linkfile" && rel != fs::path("sub/up"))
                fail("a link was made: " + rel.string());
            continue;
        }
        if (!fs::is_regular_file(st) && !fs::is_directory(st))
            fail("a special file was made: " + it->path().string());
    }
    if (fs::read_symlink(s_install / "linkdir") != "../outside" ||
        fs::read_symlink(s_install / "linkfile") != "../outside/target.txt" ||
        fs::read_symlink(s_install / "sub" / "up") != "../../outside")
        fail("a link was changed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    set_up_once();
    reset_install();
    updater::UnpackOptions options;
    options.retry_delays_ms = {0, 0, 0, 0, 0, 0};
    options.max_file_bytes = 1 << 20;
    options.max_total_bytes = 8 << 20;
    updater::Log log; // not opened: lines are dropped
    updater::unpack_package_bytes(data, size, s_install, options, log);
    check();
    return 0;
}
