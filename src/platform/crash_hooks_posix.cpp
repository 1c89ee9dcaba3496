/*
 * Catches fatal signals, turns them into a CrashEvent for one installed handler and then lets the
 * signal end the process. on_signal is the kernel's way in and raise_crash the program's own; both
 * load the same s_handler, which is null until install_crash_hooks has run. A handler can then
 * write a text dump, append to a file or start a fresh copy of this program. Those tools use
 * static buffers and system calls, because the heap may be damaged or its locks held at that
 * moment.
 */
#include "platform/crash_hooks.h"

#include "platform/ascii.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace platform {

// ---- state ---------------------------------------------------------------------

namespace {

constexpr int HOOKED_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

std::atomic<CrashHandler> s_handler{nullptr}; // the installed handler; null before install

// Alternate signal stack of the installing thread. Static, so it never needs freeing.
constexpr size_t ALT_STACK_SIZE = 256 * 1024;
// A stack overflow leaves no room on the thread's own stack for a handler, so the kernel switches
// to this one. sigaltstack works per thread: only the installing thread gets it.
alignas(16) char s_alt_stack[ALT_STACK_SIZE];

// Work buffers of the crash path: static, since a handler may not allocate.
constexpr size_t MAPS_CAPACITY = 1 << 20;
char s_maps[MAPS_CAPACITY]; // the text of /proc/self/maps
constexpr int MAX_FRAMES = 64;
void* s_frames[MAX_FRAMES]; // return addresses of the stack trace
constexpr int MAX_ENV = 1024;
// Two slots beyond MAX_ENV: one for the added entry, one for the null pointer that ends the list.
char* s_env[MAX_ENV + 2]; // environment of the fresh process

// ---- internal helpers ------------------------------------------------------------

void write_all(int fd, const char* data, size_t size)
{
    // write may take only part of the data, so the loop moves on by what went out. Any failure but
    // EINTR drops the rest without a report.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

template <size_t N> void write_text(int fd, const SafeText<N>& text) { write_all(fd, text.c_str(), text.size()); }

// Reads /proc/self/maps into s_maps; returns its length.
size_t read_maps()
{
    int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t len = 0;
    // The kernel hands out this file in pieces, so one read is not enough. One byte stays free for
    // the NUL: at most 1048575 bytes are kept and a longer map is cut.
    while (len + 1 < MAPS_CAPACITY) {
        ssize_t n = ::read(fd, s_maps + len, MAPS_CAPACITY - 1 - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        len += static_cast<size_t>(n);
    }
    ::close(fd);
    s_maps[len] = 0;
    return len;
}

// Leaves p on the first character that is not a hex digit, so the caller can go on from the
// separator. No digit at all gives 0.
uint64_t parse_hex(const char*& p, const char* end)
{
    uint64_t v = 0;
    for (; p < end; ++p) {
        const int d = ascii::hex_digit(*p);
        if (d < 0)
            break;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return v;
}

// Finds the mapping that holds addr in the maps text; on success gives the module's
// path (possibly empty) and addr's offset in the mapped file.
bool find_module(const char* maps, size_t len, uintptr_t addr, const char** path, size_t* path_len, uint64_t* offset)
{
    // Traced with the line "7f0000001000-7f0000003000 r-xp 00001000 08:01 42 /lib/x.so" and addr
    // 0x7f0000001a30: addr lies 0xa30 into the mapping, which begins 0x1000 into the file, so the
    // offset is 0x1a30.
    const char* p = maps;
    const char* end = maps + len;
    while (p < end) {
        const char* line_end = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!line_end)
            line_end = end;
        // start-end perms offset dev inode path
        const char* q = p;
        const uint64_t start = parse_hex(q, line_end);
        if (q < line_end && *q == '-')
            ++q;
        const uint64_t stop = parse_hex(q, line_end);
        if (addr >= start && addr < stop) {
            // Round 0 passes the spaces and the permission field; round 1 passes only spaces,
            // which leaves q on the first digit of the offset.
            for (int field = 0; field < 2 && q < line_end; ++field) { // skip to the offset
                while (q < line_end && *q == ' ')
                    ++q;
                if (field == 0)
                    while (q < line_end && *q != ' ')
                        ++q;
            }
            const uint64_t file_offset = parse_hex(q, line_end);
            for (int field = 0; field < 2 && q < line_end; ++field) { // dev, inode
                while (q < line_end && *q == ' ')
                    ++q;
                while (q < line_end && *q != ' ')
                    ++q;
            }
            // The rest of the line is the path, spaces in it included. It points into maps and has
            // no NUL of its own, hence path_len; an anonymous mapping gives length 0.
            while (q < line_end && *q == ' ')
                ++q;
            *path = q;
            *path_len = static_cast<size_t>(line_end - q);
            *offset = addr - start + file_offset;
            return true;
        }
        p = line_end + 1;
    }
    return false;
}

void dump_registers(int fd, const void* context)
{
    SafeText<2048> t;
    t.add("registers:\n");
    if (!context) {
        t.add("  (none: no fault context)\n");
        write_text(fd, t);
        return;
    }
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    struct Reg {
        const char* name;
        int index;
    };
    static const Reg REGS[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
                               {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},
                               {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
                               {"r15", REG_R15}, {"rip", REG_RIP}, {"efl", REG_EFL}};
    int col = 0;
    for (const Reg& r : REGS) {
        // name[2] is the closing NUL for r8 and r9, which then get a second space to keep the
        // columns aligned.
        t.add("  ")
            .add(r.name)
            .add(r.name[2] ? " " : "  ")
            .add("0x")
            .hex(static_cast<uint64_t>(uc->uc_mcontext.gregs[r.index]), 16);
        t.add(++col % 4 == 0 ? "\n" : "");
    }
    // 18 registers leave two on the last line, which still needs its newline; a full line already
    // has one.
    t.add(col % 4 != 0 ? "\n" : "");
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        t.add("  x").dec(i, 2).add(" 0x").hex(uc->uc_mcontext.regs[i], 16).add((i + 1) % 4 == 0 ? "\n" : "");
    }
    t.add("\n  sp  0x").hex(uc->uc_mcontext.sp, 16).add("  pc  0x").hex(uc->uc_mcontext.pc, 16).add("\n");
#else
    (void)uc;
    t.add("  (not available on this machine)\n");
#endif
    write_text(fd, t);
}

uintptr_t instruction_of(const void* context)
{
    if (!context)
        return 0;
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// The interrupted thread's stack pointer, which on_signal cannot take from its own frame, as that
// may lie on the alternate stack. 0 means unknown and turns the overflow test off.
uintptr_t stack_pointer_of(const void* context)
{
    if (!context)
        return 0;
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
    (void)uc;
    return 0;
#endif
}

// Runs on the faulting thread. The steps before the handler call only read the saved registers and
// siginfo, so they neither allocate nor lock.
void on_signal(int sig, siginfo_t* info, void* context)
{
    const int saved_errno = errno;
    CrashEvent event;
    event.signal = sig;
    event.signal_code = info ? info->si_code : 0;
    event.context = context;
    event.address = instruction_of(context);
    // For SIGABRT the same bytes of siginfo can hold other data, such as the sender's process id,
    // so fault_address stays 0.
    if (info && (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE))
        event.fault_address = reinterpret_cast<uintptr_t>(info->si_addr);
    // A fault within a page below or 64 KiB above the stack pointer is the stack running out.
    const uintptr_t sp = stack_pointer_of(context);
    // Example: with sp at 0x7ffc00010000, a push that faults 8 bytes below, at 0x7ffc0000fff8,
    // counts as overflow. A fault address of 0 never does.
    const bool overflow = sig == SIGSEGV && sp != 0 && event.fault_address + 65536 >= sp &&
                          event.fault_address <= sp + 65536 && event.fault_address != 0;
    event.exception_code = exception_code_for_signal(sig, event.signal_code, overflow);

    if (CrashHandler handler = s_handler.load())
        handler(event);

    // End by the signal itself: with the default action back in place, a fault repeats
    // when the handler returns and a sent signal is raised again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // Codes of 0 or less mark signals sent by a process, as with kill; returning from those would
    // just resume the program, so the signal is raised again. It is blocked while this handler
    // runs and takes effect on return. A kernel fault has a positive code and needs no raise,
    // since the same instruction runs again.
    if (!info || info->si_code <= 0 || sig == SIGABRT)
        raise(sig);
    errno = saved_errno;
}

} // namespace

// ---- public functions ----------------------------------------------------------

bool install_crash_hooks(CrashHandler handler, std::string* error)
{
    // The first stack trace loads the unwinder; do it now, not inside a handler.
    void* warm[2];
    backtrace(warm, 2);

    // Stored before the first sigaction, so a signal that arrives halfway through installing
    // already finds the handler.
    s_handler.store(handler);
    stack_t ss{};
    ss.ss_sp = s_alt_stack;
    ss.ss_size = sizeof s_alt_stack;
    ss.ss_flags = 0;
    if (sigaltstack(&ss, nullptr) != 0 && error)
        *error = std::string("sigaltstack: ") + std::strerror(errno);

    struct sigaction sa {};
    sa.sa_sigaction = on_signal;
    // SA_SIGINFO selects the three-argument form that on_signal has; without SA_ONSTACK the
    // alternate stack set above would not be used.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : HOOKED_SIGNALS) {
        if (sigaction(sig, &sa, nullptr) != 0) {
            if (error)
                *error = std::string("sigaction(") + signal_name(sig) + "): " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Leaves signal at 0 and context null, which the dump shows as "terminate" and as no registers.
// The address is that of the direct caller, so a wrapper around this function would be reported in
// place of the real origin.
void raise_crash(uint32_t exception_code)
{
    CrashHandler handler = s_handler.load();
    if (!handler)
        return;
    CrashEvent event;
    event.exception_code = exception_code;
    event.address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    handler(event);
}

// The results are Windows exception codes. SIGFPE covers integer errors too: an integer division
// by zero arrives with FPE_INTDIV and gives 0xC0000094.
uint32_t exception_code_for_signal(int signal, int signal_code, bool stack_overflow)
{
    switch (signal) {
    case SIGSEGV:
        return stack_overflow ? 0xC00000FD : 0xC0000005; // STACK_OVERFLOW, ACCESS_VIOLATION
    case SIGBUS:
        return signal_code == BUS_ADRALN ? 0x80000002 : 0xC0000006; // DATATYPE_MISALIGNMENT, IN_PAGE_ERROR
    case SIGILL:
        return signal_code == ILL_PRVOPC || signal_code == ILL_PRVREG ? 0xC0000096  // PRIV_INSTRUCTION
                                                                      : 0xC000001D; // ILLEGAL_INSTRUCTION
    case SIGFPE:
        switch (signal_code) {
        case FPE_INTDIV:
            return 0xC0000094; // INT_DIVIDE_BY_ZERO
        case FPE_INTOVF:
            return 0xC0000095; // INT_OVERFLOW
        case FPE_FLTDIV:
            return 0xC000008E; // FLT_DIVIDE_BY_ZERO
        case FPE_FLTOVF:
            return 0xC0000091; // FLT_OVERFLOW
        case FPE_FLTUND:
            return 0xC0000093; // FLT_UNDERFLOW
        case FPE_FLTRES:
            return 0xC000008F; // FLT_INEXACT_RESULT
        case FPE_FLTSUB:
            return 0xC000008C; // ARRAY_BOUNDS_EXCEEDED
        default:
            return 0xC0000090; // FLT_INVALID_OPERATION
        }
    case SIGABRT:
        return 0xC0000409; // the system's code for a program that aborted itself; it has no name here
    default:
        return 0;
    }
}

// Names more codes than exception_code_for_signal returns, since raise_crash accepts any value.
const char* exception_code_name(uint32_t code)
{
    switch (code) {
    case 0x80000002:
        return "DATATYPE_MISALIGNMENT";
    case 0x80000004:
        return "SINGLE_STEP";
    case 0xC0000005:
        return "ACCESS_VIOLATION";
    case 0xC0000006:
        return "IN_PAGE_ERROR";
    case 0xC000001D:
        return "ILLEGAL_INSTRUCTION";
    case 0xC0000025:
        return "NONCONTINUABLE_EXCEPTION";
    case 0xC0000026:
        return "INVALID_DISPOSITION";
    case 0xC000008C:
        return "ARRAY_BOUNDS_EXCEEDED";
    case 0xC000008D:
        return "FLT_DENORMAL_OPERAND";
    case 0xC000008E:
        return "FLT_DIVIDE_BY_ZERO";
    case 0xC000008F:
        return "FLT_INEXACT_RESULT";
    case 0xC0000090:
        return "FLT_INVALID_OPERATION";
    case 0xC0000091:
        return "FLT_OVERFLOW";
    case 0xC0000092:
        return "FLT_STACK_CHECK";
    case 0xC0000093:
        return "FLT_UNDERFLOW";
    case 0xC0000094:
        return "INT_DIVIDE_BY_ZERO";
    case 0xC0000095:
        return "INT_OVERFLOW";
    case 0xC0000096:
        return "PRIV_INSTRUCTION";
    case 0xC00000FD:
        return "STACK_OVERFLOW";
    case CRASH_CODE_CXX_TERMINATE:
        return "CXX_TERMINATE";
    default:
        return "UNKNOWN";
    }
}

const char* signal_name(int signal)
{
    switch (signal) {
    case 0:
        return "terminate";
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Builds std::string values, which may allocate, so it is not for use inside a signal handler.
std::string os_version_string()
{
    struct utsname u {};
    if (uname(&u) != 0)
        return "POSIX ?";
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

int64_t unix_time_now() { return static_cast<int64_t>(std::time(nullptr)); }

// Dump layout (text, one item a line):
//   Quenmar crash dump
//   signal: <name> (<number>) code <si_code>
//   exception: <name> (0x<code>)
//   instruction: 0x<address>
//   fault address: 0x<address>
//   registers: the general registers, four a line
//   stack: one frame a line, "#<n> 0x<address> <module>+0x<offset in the module file>"
//   memory map: the process's /proc/self/maps
DumpResult write_crash_dump(const char* path, const CrashEvent& event)
{
    // O_EXCL makes the open fail when anything is at the path, so an earlier dump is not
    // overwritten.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? DumpResult::Exists : DumpResult::Failed;
    SafeText<1024> head;
    head.add("Quenmar crash dump\n");
    head.add("signal: ")
        .add(signal_name(event.signal))
        .add(" (")
        .dec(event.signal)
        .add(") code ")
        .dec(event.signal_code);
    head.add("\nexception: ").add(exception_code_name(event.exception_code)).add(" (0x").hex(event.exception_code, 8);
    head.add(")\ninstruction: 0x").hex(event.address, 16);
    head.add("\nfault address: 0x").hex(event.fault_address, 16).add("\n");
    write_text(fd, head);
    dump_registers(fd, event.context);

    // The signal and registers are already in the file here: walking a damaged stack can fault
    // again, and those lines are then kept. The map must be read before the loop, which looks up
    // each frame in it.
    const size_t maps_len = read_maps();
    const int frames = backtrace(s_frames, MAX_FRAMES);
    SafeText<4096 + 128> line;
    write_all(fd, "stack:\n", 7);
    for (int i = 0; i < frames; ++i) {
        const uintptr_t addr = reinterpret_cast<uintptr_t>(s_frames[i]);
        line.clear();
        line.add("  #").dec(i, 2).add(" 0x").hex(addr, 16);
        const char* module = nullptr;
        size_t module_len = 0;
        uint64_t offset = 0;
        if (find_module(s_maps, maps_len, addr, &module, &module_len, &offset)) {
            line.add(" ");
            if (module_len > 0)
                line.add(module, module_len);
            else
                line.add("[anonymous]");
            line.add("+0x").hex(offset);
        }
        line.add("\n");
        write_text(fd, line);
    }
    write_all(fd, "memory map:\n", 12);
    write_all(fd, s_maps, maps_len);
    // EINVAL comes from files that do not support syncing and does not count as a failure.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    // close stands first in the condition so that it runs even when the sync failed.
    return ::close(fd) == 0 && ok ? DumpResult::Written : DumpResult::Failed;
}

void append_to_file(const char* path, const char* data, size_t size)
{
    if (!path || !*path)
        return;
    // O_APPEND puts each write at the current end of the file, even if another process has added
    // to it meanwhile.
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    write_all(fd, data, size);
    ::close(fd);
}

void write_stderr(const char* data, size_t size) { write_all(2, data, size); }

int run_self_with_env(const char* env_entry)
{
    int n = 0;
    // Copies only the pointers, so nothing is allocated. Entries past the first 1024 are left out,
    // which keeps a slot for the added one.
    for (char** e = environ; e && *e && n < MAX_ENV; ++e)
        s_env[n++] = *e;
    s_env[n++] = const_cast<char*>(env_entry);
    s_env[n] = nullptr;
    // The kernel's link to the running executable, so the working directory and the path used at
    // the start do not matter.
    static char self[] = "/proc/self/exe";
    static char* argv[] = {self, nullptr};

    // The raw system call: no fork handlers (which take the allocator's locks, maybe
    // held by the crashed thread); the child only calls execve.
#if defined(SYS_fork)
    pid_t pid = static_cast<pid_t>(syscall(SYS_fork));
#else
    // SIGCHLD as the exit signal lets waitpid see the child as after fork; the zero stack argument
    // lets it go on with a copy of the current stack.
    pid_t pid = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
#endif
    if (pid == 0) {
        execve(self, argv, s_env);
        // Reached only when execve failed. _exit skips the atexit handlers and stdio buffers
        // copied from the crashed parent.
        _exit(127);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal has no exit status, so it gives -1 as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace platform
