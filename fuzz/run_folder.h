#pragma once

// A folder of the fuzz process's own, for targets whose code under test goes through
// files: made on first use under a fresh name (in memory where /dev/shm exists, else in
// the temporary folder) and removed with everything in it when the process exits. Two
// runs side by side never read each other's inputs, and a run leaves nothing behind
// (a run that ends on a finding keeps its folder: the finding's files may matter).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

inline const std::filesystem::path& fuzz_run_folder()
{
    namespace fs = std::filesystem;
    // Never destroyed: the exit handler below runs after static objects are gone.
    static const fs::path* const folder = [] {
        std::error_code ec;
        const fs::path parent = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (parent / "quenmar-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("fuzz: cannot create a temporary folder");
            __builtin_trap();
        }
        const fs::path* made = new fs::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fuzz_run_folder(), ignored);
        });
        return made;
    }();
    return *folder;
}
