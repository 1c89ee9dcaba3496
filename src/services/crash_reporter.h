#pragma once

#include <string>

namespace crash_reporter {

// Sends a runtime-error report (the message and the tail of the log) to the crash
// webhook, blocking until the upload ends; dropped when the previous report was 29
// seconds ago or less. Never throws.
void report_error(const std::string& message);

} // namespace crash_reporter
