#pragma once

namespace platform {

// Has the C allocator keep memory that the program frees for its next allocations instead
// of handing it back to the system at once, and serve blocks of up to tens of megabytes from
// that memory. The software GL driver allocates and frees per draw call; each return of
// memory to the system stops every thread of the process (its rasteriser's too) to drop the
// mappings, and each new allocation faults its pages in again. The process then keeps up to
// a few tens of megabytes it has freed. False when the allocator takes no such settings (a
// sanitizer's), which changes nothing else.
bool keep_freed_memory();

} // namespace platform
