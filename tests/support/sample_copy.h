#pragma once

// The sample world as the build wrote it once, beside the test programs, copied into a folder
// of a test's own: writing it anew takes most of a second, a copy a few milliseconds. Each test
// gets its own copy, so what one test changes in its data (a cut archive) no other sees.

#include <filesystem>

namespace test_support {

// The folder the build wrote the sample world into.
std::filesystem::path built_sample_world();

// Copies the sample world into folder (created when missing; files already there are
// replaced). Throws std::runtime_error when the build's copy is missing.
void copy_sample_world(const std::filesystem::path& folder);

} // namespace test_support
