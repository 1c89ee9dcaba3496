#pragma once

// Counts of the GL calls a benchmark's process makes, shared by the two halves that count
// them: gl_call_counter.h (the client's own calls, through GLEW and libGL) and
// gl_call_counter_imgui.cpp (the GUI back end's calls, through its own loader). No GL header
// here: the two halves include different, clashing ones.

#include <cstdint>
#include <ctime>
#include <type_traits>
#include <vector>

namespace gl_count {

enum class Source { Client, Gui };

struct Counts {
    uint64_t calls = 0;                  // every counted GL call
    uint64_t draws = 0;                  // draw calls
    uint64_t gui_calls = 0;              // calls of the GUI back end (included in calls)
    uint64_t gui_draws = 0;              // its draws (included in draws)
    uint64_t tracked_draws = 0;          // draws with tracked_program in use
    uint32_t tracked_program = 0;        // a program whose draws are counted apart (0: none)
    uint32_t current_program = 0;        // the program last put in use by either half
    bool time_tracked = false;           // keep the main-thread CPU time of each tracked draw
    std::vector<double> tracked_draw_us; // those times in draw order, microseconds
};

inline Counts g_counts;

inline void call(Source s)
{
    ++g_counts.calls;
    if (s == Source::Gui)
        ++g_counts.gui_calls;
}

inline void draw(Source s)
{
    ++g_counts.draws;
    if (s == Source::Gui)
        ++g_counts.gui_draws;
    if (g_counts.tracked_program != 0 && g_counts.current_program == g_counts.tracked_program)
        ++g_counts.tracked_draws;
}

inline void use_program(uint32_t program) { g_counts.current_program = program; }

inline double thread_cpu_us()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Times one draw call (the driver's work on the calling thread) when it is a tracked draw
// and timing is on: begin before the call, end after it.
inline double begin_draw()
{
    const bool timed =
        g_counts.time_tracked && g_counts.tracked_program != 0 && g_counts.current_program == g_counts.tracked_program;
    return timed ? thread_cpu_us() : -1.0;
}
inline void end_draw(double start)
{
    if (start >= 0)
        g_counts.tracked_draw_us.push_back(thread_cpu_us() - start);
}

// Zeroes the counts (the tracked and current programs and the timing switch stay).
inline void reset()
{
    const uint32_t tracked = g_counts.tracked_program, current = g_counts.current_program;
    const bool timed = g_counts.time_tracked;
    std::vector<double> times = std::move(g_counts.tracked_draw_us);
    times.clear();
    g_counts = Counts{};
    g_counts.tracked_program = tracked;
    g_counts.current_program = current;
    g_counts.time_tracked = timed;
    g_counts.tracked_draw_us = std::move(times);
}

// A counting stand-in for a loaded GL function (a pointer of type F; Id tells the functions
// of one type apart): the pointer is set to call, or to draw for a draw call, which count
// the call and forward it.
template <Source S, int Id, typename F> struct Wrap;
template <Source S, int Id, typename R, typename... A> struct Wrap<S, Id, R (*)(A...)> {
    static inline R (*real)(A...) = nullptr;
    static R call(A... a)
    {
        gl_count::call(S);
        return real(a...);
    }
    static R draw(A... a)
    {
        gl_count::call(S);
        gl_count::draw(S);
        const double start = begin_draw();
        if constexpr (std::is_void_v<R>) {
            real(a...);
            end_draw(start);
        } else {
            R r = real(a...);
            end_draw(start);
            return r;
        }
    }
};

template <Source S, int Id, typename F> void wrap(F& entry, bool is_draw = false)
{
    using W = Wrap<S, Id, F>;
    if (!entry || entry == &W::call || entry == &W::draw)
        return;
    W::real = entry;
    entry = is_draw ? &W::draw : &W::call;
}

// The program-switch function: counted, and its program noted for the draws that follow.
template <Source S> struct UseProgram {
    static inline void (*real)(unsigned int) = nullptr;
    static void call(unsigned int program)
    {
        gl_count::call(S);
        gl_count::use_program(program);
        real(program);
    }
};

template <Source S> void wrap_use_program(void (*&entry)(unsigned int))
{
    if (!entry || entry == &UseProgram<S>::call)
        return;
    UseProgram<S>::real = entry;
    entry = &UseProgram<S>::call;
}

// Wraps the GUI back end's loaded functions (call after its renderer back end is initialised).
void install_gui_hooks();

} // namespace gl_count
