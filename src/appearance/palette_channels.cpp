/*
 * Finds groups of similar palette entries, recolours them, and prepares decoded pixels for use as
 * textures. Detection returns channels with zero offsets; once a caller sets offsets, the apply
 * functions write a recoloured copy of the palette, shifting colours for the body and tinting grey
 * levels for the hair. Both read from the source palette, so repeated calls do not add up. The
 * pixel helpers work separately on RGBA frames, and nothing here keeps state between calls.
 */
#include "appearance/palette_channels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

// =====================================================================================
// Internal helpers
// =====================================================================================

namespace {

// A colour sum clamped to 0..255 and truncated.
uint8_t clamp_level(float v)
{
    // Written as a negated test so that NaN also gives 0 and never reaches the cast.
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<uint8_t>(v);
}

bool any_offset(const BodyPalChannel& c) { return c.off_r != 0 || c.off_g != 0 || c.off_b != 0 || c.off_bright != 0; }

} // namespace

// =====================================================================================
// Channels
// =====================================================================================

std::vector<BodyPalChannel> detect_palette_channels(const uint8_t* palette, const std::vector<bool>& used)
{
    std::vector<BodyPalChannel> channels;
    if (palette == nullptr)
        return channels;

    // Candidates: used, not near black.
    uint8_t candidates[255];
    size_t count = 0;
    const size_t flags = std::min<size_t>(used.size(), 256);
    // Starting at 1 leaves out the transparent entry and limits the candidates to 255, the size of
    // the array.
    for (size_t i = 1; i < flags; ++i) {
        if (!used[i])
            continue;
        const uint8_t* e = palette + i * 4;
        const uint8_t top = std::max({e[0], e[1], e[2]});
        // The bound falls between 7 and 8: 7 / 255 is about 0.027 and fails, 8 / 255 is about
        // 0.031 and passes.
        if (static_cast<float>(top) / 255.0f >= 0.03f)
            candidates[count++] = static_cast<uint8_t>(i);
    }

    // Groups of neighbours, each candidate compared with the one before it.
    auto close_group = [&](size_t first, size_t end) {
        if (end - first < 2)
            return;
        BodyPalChannel c;
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (size_t k = first; k < end; ++k) {
            c.indices.push_back(candidates[k]);
            for (int j = 0; j < 3; ++j)
                sum[j] += static_cast<float>(palette[candidates[k] * 4 + j]);
        }
        const float n = static_cast<float>(end - first);
        uint32_t mean[3];
        for (int j = 0; j < 3; ++j)
            mean[j] = static_cast<uint32_t>(sum[j] / n);
        // Means are truncated, so reds of 100 and 103 give 101.
        c.color = mean[0] | (mean[1] << 8) | (mean[2] << 16) | 0xFF000000u;
        channels.push_back(std::move(c));
    };
    size_t group_start = 0;
    for (size_t k = 1; k < count; ++k) {
        const uint8_t* a = palette + candidates[k - 1] * 4;
        const uint8_t* b = palette + candidates[k] * 4;
        const float dr = static_cast<float>(b[0]) - static_cast<float>(a[0]);
        const float dg = static_cast<float>(b[1]) - static_cast<float>(a[1]);
        const float db = static_cast<float>(b[2]) - static_cast<float>(a[2]);
        const float distance = std::sqrt(dr * dr + dg * dg + db * db);
        // Indices 10 and 12 may share a group, 10 and 13 may not. As only neighbours are compared,
        // a long gradient can stay together although its ends lie more than 90 apart.
        if (distance > 90.0f || candidates[k] - candidates[k - 1] > 2) {
            close_group(group_start, k);
            group_start = k;
        }
    }
    // The loop closes a group only when the next one starts, so the last group is closed here.
    if (count > 0)
        close_group(group_start, count);

    // Largest first. The unstable sort is what the channel order of the palettes in
    // use was made with: up to 16 channels it keeps equal sizes in palette order.
    std::sort(channels.begin(), channels.end(),
              [](const BodyPalChannel& a, const BodyPalChannel& b) { return a.indices.size() > b.indices.size(); });
    return channels;
}

void apply_body_palette_channels(const uint8_t* src, uint8_t* dst, const std::vector<BodyPalChannel>& channels)
{
    std::memcpy(dst, src, 1024);
    for (const BodyPalChannel& c : channels) {
        if (!any_offset(c))
            continue;
        // Brightness and colour steps add up: off_bright 2 with off_r -1 is 10 - 5, so a red of
        // 100 becomes 105.
        const float bright = 5.0f * static_cast<float>(c.off_bright);
        const float off[3] = {5.0f * static_cast<float>(c.off_r), 5.0f * static_cast<float>(c.off_g),
                              5.0f * static_cast<float>(c.off_b)};
        for (const uint8_t m : c.indices)
            for (int j = 0; j < 3; ++j)
                dst[m * 4 + j] = clamp_level(static_cast<float>(src[m * 4 + j]) + bright + off[j]);
    }
}

void apply_hair_palette_channels(const uint8_t* src, uint8_t* dst, const std::vector<BodyPalChannel>& channels,
                                 int which)
{
    std::memcpy(dst, src, 1024);
    // Channel 0 alone decides whether anything changes. If only its brightness is set, the entries
    // still turn grey, but with no shift.
    if (channels.empty() || !any_offset(channels[0]))
        return;
    // An odd which always selects channel 1, but the count needed grows with it: 1 needs two
    // channels, 3 needs four. Otherwise channel 0 is recoloured.
    const bool second = which >= 0 && which % 2 != 0 && channels.size() > static_cast<size_t>(which);
    const BodyPalChannel& chosen = channels[second ? 1 : 0];
    // The offsets come from channel 0 even when the entries of channel 1 are recoloured.
    const BodyPalChannel& base = channels[0];
    const float off[3] = {5.0f * static_cast<float>(base.off_r), 5.0f * static_cast<float>(base.off_g),
                          5.0f * static_cast<float>(base.off_b)};
    for (const uint8_t m : chosen.indices) {
        const uint8_t* e = src + m * 4;
        // The weights sum to 1, so the grey stays within the component range. Colour 200, 100, 50
        // gives 124.2; an off_r of 2 makes its red 134.
        const float lum =
            0.299f * static_cast<float>(e[0]) + 0.587f * static_cast<float>(e[1]) + 0.114f * static_cast<float>(e[2]);
        for (int j = 0; j < 3; ++j)
            dst[m * 4 + j] = clamp_level(lum + off[j]);
    }
}

int hair_color_channel(uint16_t hair_style)
{
    switch (hair_style) {
    // clang-format off
    case 2: case 5: case 6: case 8: case 9: case 10: case 13: case 14: case 16: case 17:
    case 18: case 19: case 22: case 27: case 32: case 33: case 34: case 37: case 39:
        return 1;
    // clang-format on
    default:
        return 0;
    }
}

// =====================================================================================
// Pixels
// =====================================================================================

void sprite_bleed_alpha(uint8_t* rgba, int width, int height)
{
    if (rgba == nullptr || width <= 0 || height <= 0)
        return;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* p = rgba + i * 4;
        const unsigned a = p[3];
        if (a == 255)
            continue;
        if (a == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        // The product is formed in unsigned, so it does not wrap at 8 bits: 200 at alpha 128 is
        // 25600 / 255, stored as 100. A second run over the same pixels would darken them again.
        for (int j = 0; j < 3; ++j)
            p[j] = static_cast<uint8_t>(p[j] * a / 255u);
    }
}

float compute_sprite_v_feet(const uint8_t* rgba, int width, int height, float share, uint8_t alpha_bound)
{
    if (rgba == nullptr || width <= 0 || height <= 0)
        return 0.0f;
    // With a share of 0.12, width 60 needs 7 pixels, while width 20 would need 2 and is raised to
    // 3. A frame narrower than 3 pixels can never qualify and gives 0.
    const int threshold = std::max(3, static_cast<int>(static_cast<float>(width) * share));
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    for (int row = 0; row < height; ++row) {
        const uint8_t* p = rgba + static_cast<size_t>(row) * row_bytes;
        int opaque = 0;
        for (int x = 0; x < width; ++x)
            opaque += p[x * 4 + 3] > alpha_bound;
        // Row 10 of 80 gives 0.125. A result of 0 can mean either that row 0 qualified or that no
        // row did.
        if (opaque >= threshold)
            return static_cast<float>(row) / static_cast<float>(height);
    }
    return 0.0f;
}
