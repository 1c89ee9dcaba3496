#pragma once

// Sends the client's log to a file of the test's own for the life of the object.

#include "services/log.h"
#include "support/temp_dir.h"

#include <string>

namespace test_support {

class LogCapture {
  public:
    LogCapture() { log_open((dir_ / "test.log").string().c_str()); }
    ~LogCapture() { log_close(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string text() const { return read_file(dir_ / "test.log"); }
    // Occurrences of needle (overlapping ones too).
    size_t count(const std::string& needle) const
    {
        const std::string t = text();
        size_t n = 0;
        for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1))
            ++n;
        return n;
    }

  private:
    TempDir dir_;
};

} // namespace test_support
