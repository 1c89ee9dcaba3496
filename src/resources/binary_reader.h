#pragma once

// Bounds-checked little-endian cursor over bytes the caller holds in memory. Every
// binary format reader reads through it; a read past the end throws
// std::out_of_range("BinaryReader: read past end of data") before anything moves,
// and a seek past the end throws std::out_of_range("BinaryReader::seek past end").
// A float is only ever read as a number: NaN and the infinities throw the format's own
// error text, so no reader can hand one on.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

struct BinaryReader {
    const uint8_t* data = nullptr; // start of the range; not owned
    size_t size = 0;               // bytes in the range
    size_t pos = 0;                // offset of the next byte to read, never above size

    BinaryReader() = default;
    BinaryReader(const uint8_t* bytes, size_t length) : data(bytes), size(length) {}
    explicit BinaryReader(const std::vector<uint8_t>& bytes) : data(bytes.data()), size(bytes.size()) {}
    // The reader does not own its bytes: one over a temporary vector would outlive them.
    explicit BinaryReader(const std::vector<uint8_t>&&) = delete;

    // Throws unless n more bytes are left. Written as a subtraction so a huge n
    // from a file cannot wrap.
    void check(size_t n) const
    {
        if (n > size - pos)
            throw std::out_of_range("BinaryReader: read past end of data");
    }

    size_t remaining() const { return size - pos; }

    uint8_t read_u8()
    {
        check(1);
        return data[pos++];
    }

    uint16_t read_u16()
    {
        check(2);
        uint16_t v = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
        pos += 2;
        return v;
    }

    uint32_t read_u32()
    {
        check(4);
        uint32_t v = static_cast<uint32_t>(data[pos]) | (static_cast<uint32_t>(data[pos + 1]) << 8) |
                     (static_cast<uint32_t>(data[pos + 2]) << 16) | (static_cast<uint32_t>(data[pos + 3]) << 24);
        pos += 4;
        return v;
    }

    int32_t read_i32() { return static_cast<int32_t>(read_u32()); }

    uint64_t read_u64()
    {
        check(8);
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | data[pos + static_cast<size_t>(i)];
        pos += 8;
        return v;
    }

    // A 32-bit float that must be finite: NaN or an infinity throws
    // std::runtime_error(non_finite_error), the format's own text, after the 4 bytes.
    float read_f32(const char* non_finite_error)
    {
        uint32_t bits = read_u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (!std::isfinite(f))
            throw std::runtime_error(non_finite_error);
        return f;
    }

    // n bytes, cut at the first NUL among them; always advances n bytes.
    std::string read_string(size_t n)
    {
        check(n);
        const char* begin = reinterpret_cast<const char*>(data + pos);
        const void* nul = n ? std::memchr(begin, 0, n) : nullptr;
        size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - begin) : n;
        pos += n;
        return std::string(begin, len);
    }

    // A pointer to the next n bytes inside the range; valid as long as the range is.
    const uint8_t* read_bytes(size_t n)
    {
        check(n);
        const uint8_t* p = data + pos;
        pos += n;
        return p;
    }

    std::vector<uint8_t> read_vector(size_t n)
    {
        const uint8_t* p = read_bytes(n);
        return std::vector<uint8_t>(p, p + n);
    }

    void skip(size_t n)
    {
        check(n);
        pos += n;
    }

    void seek(size_t target)
    {
        if (target > size)
            throw std::out_of_range("BinaryReader::seek past end");
        pos = target;
    }
};
