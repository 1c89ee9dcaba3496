#pragma once

// The log capture of the test support, by the name these tests know it.
#include "support/log_capture.h"

using test_support::LogCapture;
