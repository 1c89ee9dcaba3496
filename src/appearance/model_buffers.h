#pragma once

// Vertex buffers of entity models: 36-byte vertices (position 3 floats, normal 3,
// texture coordinate 2, alpha 1) in one GL_ARRAY_BUFFER with attributes 0 to 3 set up
// in a vertex array. Main thread, GL context current.

#include "appearance/entity_model.h"

#include <cstddef>

// A new vertex array and buffer holding vertex_count 36-byte vertices, GL_STATIC_DRAW;
// the vertex array is left unbound. texture and count of the result are 0.
EntityDrawGroup upload_model_vertices(const void* vertices, size_t vertex_count);
