/*
 * Copies the sample world, found at the path given by the QUENMAR_SAMPLE_WORLD macro, into a
 * folder of the caller's.
 */
#include "support/sample_copy.h"

#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

fs::path built_sample_world() { return QUENMAR_SAMPLE_WORLD; }

void copy_sample_world(const fs::path& folder)
{
    const fs::path from = built_sample_world();
    // Checked before anything is created, so a missing sample leaves folder untouched.
    if (!fs::exists(from / "data.zoth"))
        throw std::runtime_error("no sample world in " + from.string() + ": the build of the test programs writes it");
    fs::create_directories(folder);
    fs::copy(from, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

} // namespace test_support
