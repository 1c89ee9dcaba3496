#pragma once

// Counts of the GL calls a benchmark's process makes, shared by the two halves that count
// them: gl_call_counter.h (the client's own calls, through GLEW and libGL) and
// gl_call_counter_imgui.cpp (the GUI back end's calls, through its own loader). No GL header
// here: the two halves include different, clashing ones.

#include <cstdint>

namespace gl_count {

enum class Source { Client, Gui };

struct Counts {
    uint64_t calls = 0;           // every counted GL call
    uint64_t draws = 0;           // draw calls
    uint64_t gui_calls = 0;       // calls of the GUI back end (included in calls)
    uint64_t gui_draws = 0;       // its draws (included in draws)
    uint64_t tracked_draws = 0;   // draws with tracked_program in use
    uint32_t tracked_program = 0; // a program whose draws are counted apart (0: none)
    uint32_t current_program = 0; // the program last put in use by either half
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

// Zeroes the counts (the tracked and current programs stay).
inline void reset()
{
    const uint32_t tracked = g_counts.tracked_program, current = g_counts.current_program;
    g_counts = Counts{};
    g_counts.tracked_program = tracked;
    g_counts.current_program = current;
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
        return real(a...);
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
