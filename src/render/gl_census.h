#pragma once

// A count of the GL objects alive in the current context, for the client's resource log: a
// map left behind by a logout or a map change shows as objects that never go away.

#include <cstdint>

struct GlCensus {
    int32_t textures = 0; // names that are textures
    int32_t buffers = 0;  // names that are buffer objects
};

// Probes the names the context has handed out (GL context of the main thread). Names are
// probed up to the highest one in use, found by asking for a fresh name of each kind.
GlCensus gl_census();
