#pragma once

// The server lives in the fixture library that the tools share; tests name it here.
#include "fixtures/http_server.h"

namespace test_support {
using namespace fixtures;
} // namespace test_support
