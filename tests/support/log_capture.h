#pragma once

// Captures what the code under test logs: opens the log file in a fresh folder for the
// life of the object. Not for tests that run side by side in one process.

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
    // Everything logged since the capture started.
    std::string text() const { return read_file(dir_ / "test.log"); }
    bool contains(const std::string& line) const { return text().find(line) != std::string::npos; }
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
    TempDir dir_; // holds the log file
};

} // namespace test_support
