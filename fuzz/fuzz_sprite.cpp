// Sprite::load over arbitrary bytes, with and without the indexed pixels kept, then the
// recolouring calls: every input must load or throw the reader's own exceptions, and
// nothing may be allocated beyond what the data can describe (an allocation failure or
// a length error is a finding).
#include "resources/sprite.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void run(const std::vector<uint8_t>& bytes, bool keep)
{
    Sprite s{};
    try {
        s.load(bytes, keep);
    } catch (const std::out_of_range&) {
        return;
    } catch (const std::runtime_error&) {
        return;
    }
    check(s.frames.size() == static_cast<size_t>(s.indexed_count) + s.rgba_count);
    check(s.raw_frames.size() == (keep ? s.frames.size() : 0));
    for (const SpriteFrame& f : s.frames) {
        if (f.width <= 0 || f.height <= 0)
            check(f.rgba.empty());
        else
            check(f.rgba.size() == static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 4);
    }
    const std::vector<bool> used = s.used_palette_indices();
    check(used.size() == 256);
    uint8_t palette[1024];
    for (size_t i = 0; i < sizeof palette; ++i)
        palette[i] = static_cast<uint8_t>(s.palette[1023 - i]);
    s.reapply_palette(palette);
    s.reapply_palette(nullptr);
    for (size_t i = 0; i < s.frames.size(); ++i)
        if (keep && !s.raw_frames[i].is_rgba)
            s.decode_palette_frame(i);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    run(bytes, false);
    run(bytes, true);
    return 0;
}
