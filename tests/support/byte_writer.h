#pragma once

// Little-endian byte writer for building binary fixtures in tests: a valid file from
// small pieces, then the same file with one field changed.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class ByteWriter {
public:
    ByteWriter& u8(uint8_t v)
    {
        bytes_.push_back(v);
        return *this;
    }
    ByteWriter& u16(uint16_t v) { return put_le(v, 2); }
    ByteWriter& u32(uint32_t v) { return put_le(v, 4); }
    ByteWriter& i32(int32_t v) { return put_le(static_cast<uint32_t>(v), 4); }
    ByteWriter& u64(uint64_t v) { return put_le(v, 8); }
    ByteWriter& f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    // The text's bytes, then NULs up to width (cut when longer).
    ByteWriter& fixed(std::string_view text, size_t width)
    {
        for (size_t i = 0; i < width; ++i)
            bytes_.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
        return *this;
    }
    ByteWriter& raw(std::string_view text)
    {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    ByteWriter& raw(const std::vector<uint8_t>& data)
    {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    ByteWriter& zeros(size_t n)
    {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }

    // Overwrites bytes already written (for patching a length or an offset in later).
    void patch_u16(size_t at, uint16_t v) { patch_le(at, v, 2); }
    void patch_u32(size_t at, uint32_t v) { patch_le(at, v, 4); }

    size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    ByteWriter& put_le(uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i)
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    void patch_le(size_t at, uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i)
            bytes_.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
    }

    std::vector<uint8_t> bytes_;
};

} // namespace test_support
