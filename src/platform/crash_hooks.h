#pragma once

// The crash layer: handlers for the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) on an alternate stack, the mapping of a signal to the client's exception
// codes, a dump file of our own, and the async-signal-safe tools the crash handler
// needs (no allocation, no locks): a fixed text buffer, file writes, and the start of
// a fresh copy of this program that does the work a signal handler must not do.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// ---- types ---------------------------------------------------------------------

// The client's private code for a call of the terminate handler.
constexpr uint32_t CRASH_CODE_CXX_TERMINATE = 0xB4A4D2C9;

struct CrashEvent {
    int signal = 0;                // the signal; 0 for a crash raised by raise_crash
    int signal_code = 0;           // the signal's si_code
    uint32_t exception_code = 0;   // the client's exception code for it
    uintptr_t address = 0;         // the instruction that faulted (or the raise_crash caller)
    uintptr_t fault_address = 0;   // the memory address the fault was about (si_addr); 0 when none
    const void* context = nullptr; // the thread's saved registers (ucontext_t); null for raise_crash
};

// Called once per fault on the faulting thread, inside the signal handler: it may only
// use async-signal-safe calls. When it returns the process ends by the signal.
using CrashHandler = void (*)(const CrashEvent& event);

// A text in a fixed buffer, for building lines inside a signal handler. Appends that
// do not fit are cut; the text stays NUL-terminated.
template <size_t N> class SafeText {
  public:
    SafeText& add(const char* s)
    {
        while (s && *s && len_ + 1 < N)
            buf_[len_++] = *s++;
        buf_[len_] = 0;
        return *this;
    }
    SafeText& add(const char* s, size_t n)
    {
        for (size_t i = 0; i < n && len_ + 1 < N; ++i)
            buf_[len_++] = s[i];
        buf_[len_] = 0;
        return *this;
    }
    // value in hexadecimal, at least `digits` digits.
    SafeText& hex(uint64_t value, int digits = 1, bool upper = false)
    {
        const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char tmp[16];
        int n = 0;
        do {
            tmp[n++] = set[value & 15];
            value >>= 4;
        } while (value != 0 && n < 16);
        while (n < digits && n < 16)
            tmp[n++] = '0';
        while (n > 0)
            add(&tmp[--n], 1);
        return *this;
    }
    SafeText& dec(int64_t value, int digits = 1)
    {
        uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n < digits && n < 20)
            tmp[n++] = '0';
        if (value < 0)
            tmp[n++] = '-';
        while (n > 0)
            add(&tmp[--n], 1);
        return *this;
    }
    void clear()
    {
        len_ = 0;
        buf_[0] = 0;
    }
    const char* c_str() const { return buf_; }
    size_t size() const { return len_; }

  private:
    char buf_[N] = {};
    size_t len_ = 0;
};

// ---- public functions ----------------------------------------------------------

// Installs the handler for the fatal signals, on an alternate stack for the calling
// thread (so that a stack overflow there can still be reported). The previous
// handlers are dropped. False with the reason in *error when a signal cannot be hooked.
bool install_crash_hooks(CrashHandler handler, std::string* error = nullptr);

// Runs the installed handler on the calling thread as if a fault with this code had
// happened there (the terminate handler's way in). Returns when the handler returns;
// does nothing when no handler is installed.
void raise_crash(uint32_t exception_code);

// The exception code for a fatal signal; stack_overflow tells that a SIGSEGV hit the
// stack's guard area.
uint32_t exception_code_for_signal(int signal, int signal_code, bool stack_overflow);

// The name of an exception code in crash reports ("ACCESS_VIOLATION"; "UNKNOWN" for
// every code without a name).
const char* exception_code_name(uint32_t code);

// "SIGSEGV" and so on; "terminate" for 0.
const char* signal_name(int signal);

// The operating system's name, release and machine ("Linux 6.1.0-18-amd64 x86_64").
std::string os_version_string();

// ---- async-signal-safe tools ---------------------------------------------------------

// Seconds since 1970 (UTC).
int64_t unix_time_now();

enum class DumpResult {
    Written,
    Exists, // something is at the path already; nothing was written
    Failed,
};

// Writes the dump file of a crash: the signal and its code, the addresses, the
// registers, a stack trace with module offsets and the memory map, as text. The file
// is created new (0600, no link followed).
DumpResult write_crash_dump(const char* path, const CrashEvent& event);

// Appends bytes to a file (created 0600 when missing); errors are ignored.
void append_to_file(const char* path, const char* data, size_t size);

void write_stderr(const char* data, size_t size);

// Starts a fresh copy of this program with the environment of this process plus one
// entry ("NAME=value") and waits for it to end. Returns its exit status, or -1 when
// it could not be started.
int run_self_with_env(const char* env_entry);

} // namespace platform
