#pragma once

// The writer lives in the fixture library that the tools share; tests name it here.
#include "fixtures/tbx_writer.h"

namespace test_support {
using namespace fixtures;
} // namespace test_support
