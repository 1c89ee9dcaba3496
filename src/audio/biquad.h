#pragma once

// A second-order IIR section (direct form I) with the cookbook low-pass design. Shared
// by the engine's filter nodes and the decoders' anti-alias filter.

#include <cmath>

namespace audio {

struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; // normalised so that a0 = 1

    // Low-pass at cutoff_hz for a stream of sample_rate, with quality q (0.7071 gives
    // Butterworth). The cut-off is kept below the Nyquist frequency.
    static Biquad low_pass(double cutoff_hz, double sample_rate, double q = 0.70710678118654752)
    {
        const double nyquist_guard = sample_rate * 0.499;
        if (cutoff_hz > nyquist_guard)
            cutoff_hz = nyquist_guard;
        const double w0 = 2.0 * 3.14159265358979323846 * cutoff_hz / sample_rate;
        const double cw = std::cos(w0);
        const double alpha = std::sin(w0) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        Biquad f;
        f.b0 = static_cast<float>((1.0 - cw) / 2.0 / a0);
        f.b1 = static_cast<float>((1.0 - cw) / a0);
        f.b2 = f.b0;
        f.a1 = static_cast<float>(-2.0 * cw / a0);
        f.a2 = static_cast<float>((1.0 - alpha) / a0);
        return f;
    }
};

// The running state of one channel through one section.
struct BiquadState {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    float step(const Biquad& f, float x)
    {
        float y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
        if (y > -1e-25f && y < 1e-25f)
            y = 0; // no denormals in the tail of a silence
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

} // namespace audio
