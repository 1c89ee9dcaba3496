#include "resources/fog_table.h"

#include "platform/ascii.h"
#include "resources/text_parse.h"

#include <cmath>
#include <cstdlib>

// ---------------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------------

namespace {

using ascii::hex_digit;
using text_parse::map_key;
using text_parse::trim;

// strtod rules: the longest valid prefix; no number gives 0.
float parse_decimal(std::string_view text)
{
    const std::string s(text);
    return static_cast<float>(std::strtod(s.c_str(), nullptr));
}

// strtoul base 16 with a 32-bit unsigned long: leading white space, an optional sign
// and an optional "0x"; a value beyond 32 bits saturates at 0xFFFFFFFF; a minus sign
// negates modulo 2^32; no digits give 0.
uint32_t parse_hex_u32(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && hex_digit(s[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (; i < s.size(); ++i) {
        const int d = hex_digit(s[i]);
        if (d < 0)
            break;
        value = value * 16 + static_cast<uint64_t>(d);
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull; // keeps the product small; later digits change nothing
        }
    }
    if (overflow)
        return 0xFFFFFFFFu;
    const uint32_t v = static_cast<uint32_t>(value);
    return negative ? 0u - v : v;
}

// The fog table's line reader: the next meaningful line, or "" at the end of the data.
struct LineReader {
    std::string_view data;
    size_t pos = 0;

    std::string_view next_line()
    {
        for (;;) {
            if (pos >= data.size())
                return {};
            const size_t start = pos;
            while (pos < data.size() && data[pos] != '\n' && data[pos] != '\r')
                ++pos;
            std::string_view line = data.substr(start, pos - start);
            while (pos < data.size() && (data[pos] == '\n' || data[pos] == '\r'))
                ++pos;
            line = trim(line);
            if (line.empty() || line.substr(0, 2) == "//")
                continue;
            if (line.back() == '#') {
                line.remove_suffix(1);
                line = trim(line);
                if (line.empty())
                    continue;
            }
            return line;
        }
    }
};

} // namespace

// ---------------------------------------------------------------------------------
// Public functions
// ---------------------------------------------------------------------------------

// Records of five meaningful lines:
//   town01.rsw#      map name (a trailing '#' is dropped)
//   0.2              near
//   0.9              far
//   0xAARRGGBB       colour, hexadecimal, "0x" optional
//   0.5              factor
bool FogTable::load(const std::vector<uint8_t>& bytes)
{
    entries.clear();
    if (bytes.empty())
        return false;
    LineReader lines{std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())};
    while (lines.pos < bytes.size()) {
        const std::string_view name = lines.next_line();
        if (name.empty())
            break;
        const std::string_view near_line = lines.next_line();
        const std::string_view far_line = lines.next_line();
        std::string_view colour_line = lines.next_line();
        const std::string_view factor_line = lines.next_line();
        if (factor_line.empty())
            break; // the end of the data cut the record short
        Entry entry;
        entry.near = parse_decimal(near_line);
        entry.far = parse_decimal(far_line);
        entry.factor = parse_decimal(factor_line);
        // "nan", "inf" or a number beyond a float's range: the record is no fog for its map.
        if (!std::isfinite(entry.near) || !std::isfinite(entry.far) || !std::isfinite(entry.factor))
            continue;
        if (colour_line.size() > 1 && colour_line[0] == '0' && (colour_line[1] == 'x' || colour_line[1] == 'X'))
            colour_line.remove_prefix(2);
        const uint32_t argb = parse_hex_u32(colour_line);
        entry.a = static_cast<float>(((argb >> 24) & 0xFF) / 255.0);
        entry.r = static_cast<float>(((argb >> 16) & 0xFF) / 255.0);
        entry.g = static_cast<float>(((argb >> 8) & 0xFF) / 255.0);
        entry.b = static_cast<float>((argb & 0xFF) / 255.0);
        entries[map_key(name)] = entry;
    }
    return !entries.empty();
}

const FogTable::Entry* FogTable::find(std::string_view map_name) const
{
    const auto it = entries.find(map_key(map_name));
    return it == entries.end() ? nullptr : &it->second;
}
