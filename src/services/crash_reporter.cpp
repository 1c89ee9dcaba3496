#include "services/crash_reporter.h"

#include "services/log.h"

namespace crash_reporter {

// Reports are not uploaded yet: the error is only logged.
void report_error(const std::string& message) { log_write("[crash] report_error: %s\n", message.c_str()); }

} // namespace crash_reporter
