// The crash job text that a crashed process hands to the fresh copy reporting for it
// (through the environment): decoding arbitrary bytes must accept or refuse, never crash.
#include "services/crash_reporter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    crash_reporter::CrashJob job;
    if (crash_reporter::decode_crash_job(text, &job)) {
        // Every accepted text holds nine fields: its size is their sizes and nine separators.
        const size_t fields = job.webhook_url.size() + job.version.size() + job.log_path.size() + job.ca_file.size() +
                              job.dump_path.size() + 1 + job.time_text.size() + job.code_line.size() + 1;
        if (fields + 9 != text.size())
            std::abort();
    }
    return 0;
}
