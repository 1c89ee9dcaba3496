#pragma once

// The writer lives in the fixture library that the tools share; tests name it here.
#include "fixtures/fixture_bytes.h"

namespace test_support {
using namespace fixtures;
} // namespace test_support
