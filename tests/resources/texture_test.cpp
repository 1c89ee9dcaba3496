// Image decoding: the BMP decoder with its colour key, bleeding and hostile-header
// checks, and the stb_image path. No GL: the upload is tested in tests/render/.
#include "resources/texture.h"

#include "support/image_writer.h"
#include "support/thrown.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <gtest/gtest.h>

using test_support::BmpFile;
using test_support::error_text;
using test_support::TgaFile;
using test_support::write_bmp;
using test_support::write_png;
using test_support::write_tga;

namespace {

using Bytes = std::vector<uint8_t>;

void patch32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}

void patch16(Bytes& b, size_t at, uint16_t v)
{
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

// A 2 × 2 24-bit picture, top row red, green; bottom row blue, white.
BmpFile small_24()
{
    BmpFile f;
    f.width = 2;
    f.height = 2;
    f.bpp = 24;
    f.pixels = {0, 0, 255, 0, 255, 0, /* */ 255, 0, 0, 255, 255, 255};
    return f;
}

// ---------------------------------------------------------------------------------
// load_bmp: errors
// ---------------------------------------------------------------------------------

TEST(LoadBmp, RejectsShortAndForeignData)
{
    Bytes short_file(53, 0);
    short_file[0] = 'B';
    short_file[1] = 'M';
    EXPECT_EQ(error_text([&] { load_bmp(short_file); }), "BMP: file too small");
    EXPECT_EQ(error_text([&] { load_bmp({}); }), "BMP: file too small");

    Bytes foreign(54, 0);
    foreign[0] = 'M';
    foreign[1] = 'B';
    EXPECT_EQ(error_text([&] { load_bmp(foreign); }), "BMP: invalid header");
    foreign[0] = 'B';
    foreign[1] = 'X';
    EXPECT_EQ(error_text([&] { load_bmp(foreign); }), "BMP: invalid header");
}

TEST(LoadBmp, RejectsUnsupportedBitDepths)
{
    for (uint16_t bpp : {0, 1, 4, 16, 48}) {
        Bytes b = write_bmp(small_24());
        patch16(b, 28, bpp);
        EXPECT_EQ(error_text([&] { load_bmp(b); }), "BMP: unsupported bpp " + std::to_string(bpp)) << bpp;
    }
}

TEST(LoadBmp, EightBitNeedsTheWholePalette)
{
    // 54 + 1024 - 1 bytes: the pixel data would fit (offset 54, one index), the palette not.
    BmpFile f;
    f.width = 1;
    f.height = 1;
    f.bpp = 8;
    f.pixels = {0};
    Bytes b = write_bmp(f);
    b.resize(1077);
    patch32(b, 10, 54);
    EXPECT_EQ(error_text([&] { load_bmp(b); }), "BMP: 8-bit image too small for palette");
}

// The mended fault: sizes come from hostile headers. Each case breaks one field of a
// valid file and must be refused with its "BMP: " error, never read or allocate past it.
TEST(LoadBmp, RefusesHeadersThatTheDataCannotHold)
{
    struct Case {
        const char* name;
        std::function<void(Bytes&)> edit;
        const char* error;
    };
    const Case cases[] = {
        {"negative width", [](Bytes& b) { patch32(b, 18, static_cast<uint32_t>(-2)); }, "BMP: invalid width"},
        {"lowest int width", [](Bytes& b) { patch32(b, 18, 0x80000000u); }, "BMP: invalid width"},
        {"lowest int height", [](Bytes& b) { patch32(b, 22, 0x80000000u); }, "BMP: invalid height"},
        {"width x height x 4 wraps int",
         [](Bytes& b) {
             patch32(b, 18, 0x7FFFFFFF);
             patch32(b, 22, 0x7FFFFFFF);
         },
         "BMP: pixel data past end of file"},
        {"area wraps 32 bits exactly",
         [](Bytes& b) {
             patch32(b, 18, 0x10000);
             patch32(b, 22, 0x4000);
         },
         "BMP: pixel data past end of file"},
        {"negative height too tall", [](Bytes& b) { patch32(b, 22, static_cast<uint32_t>(-3)); },
         "BMP: pixel data past end of file"},
        {"too wide", [](Bytes& b) { patch32(b, 18, 3); }, "BMP: pixel data past end of file"},
        {"offset past end", [](Bytes& b) { patch32(b, 10, 0xFFFFFFFFu); }, "BMP: pixel data past end of file"},
        // 70 bytes: rows of 8 bytes (6 of pixels) at 54; the last row's padding may be missing.
        {"offset three bytes late", [](Bytes& b) { patch32(b, 10, 57); }, "BMP: pixel data past end of file"},
        {"last row cut into its pixels", [](Bytes& b) { b.erase(b.end() - 3, b.end()); },
         "BMP: pixel data past end of file"},
    };
    for (const Case& c : cases) {
        Bytes b = write_bmp(small_24());
        c.edit(b);
        EXPECT_EQ(error_text([&] { load_bmp(b); }), c.error) << c.name;
    }
}

TEST(LoadBmp, LastRowNeedsNoPadding)
{
    // 24 bits, 1 pixel wide: rows of 4 bytes, 3 of them pixels. Cutting the final
    // padding byte leaves every pixel in the data.
    BmpFile f;
    f.width = 1;
    f.height = -2;
    f.bpp = 24;
    f.pixels = {1, 2, 3, 4, 5, 6};
    Bytes b = write_bmp(f);
    b.pop_back();
    const ImageData img = load_bmp(b);
    EXPECT_EQ(img.pixels, (Bytes{3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST(LoadBmp, EmptyPictures)
{
    BmpFile f = small_24();
    f.width = 0;
    f.pixels.clear();
    ImageData img = load_bmp(write_bmp(f));
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.height, 2);
    EXPECT_TRUE(img.pixels.empty());

    f = small_24();
    f.height = 0;
    f.pixels.clear();
    Bytes b = write_bmp(f);
    patch32(b, 10, 0xFFFFFFFFu); // no rows are read, so the offset does not matter
    img = load_bmp(b);
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 0);
    EXPECT_TRUE(img.pixels.empty());
}

// ---------------------------------------------------------------------------------
// load_bmp: pixels
// ---------------------------------------------------------------------------------

TEST(LoadBmp, MagentaBecomesTransparentAndTakesItsNeighboursColour)
{
    BmpFile f;
    f.width = 2;
    f.height = 1;
    f.bpp = 24;
    f.pixels = {255, 0, 255, /* red */ 0, 0, 255};
    const ImageData img = load_bmp(write_bmp(f));
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 1);
    // Keyed: 0, 0, 0, 0; then bled from the red neighbour, alpha kept 0.
    EXPECT_EQ(img.pixels, (Bytes{255, 0, 0, 0, 255, 0, 0, 255}));

    Bytes keyed = {0, 0, 0, 0, 255, 0, 0, 255};
    dilate_edges(keyed, 2, 1, 0);
    EXPECT_EQ(keyed, (Bytes{0, 0, 0, 0, 255, 0, 0, 255})) << "no passes, no change";
}

TEST(LoadBmp, TwentyFourBitRowsArePaddedAndStoredBottomFirst)
{
    // 3 pixels wide: 9 bytes of pixels and 3 of padding per row.
    BmpFile f;
    f.width = 3;
    f.height = 2;
    f.bpp = 24;
    f.pad_byte = 0x77;
    f.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, /* bottom */ 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const Bytes file = write_bmp(f);
    ASSERT_EQ(file.size(), 54u + 2 * 12);
    // The writer stores the bottom row first: the file's last row is the top row.
    EXPECT_EQ(file[54], 10);
    EXPECT_EQ(file[66], 1);

    const ImageData img = load_bmp(file);
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.height, 2);
    EXPECT_EQ(img.pixels, (Bytes{3,  2,  1,  255, 6,  5,  4,  255, 9,  8,  7,  255, //
                                 12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255}));
}

TEST(LoadBmp, NegativeHeightIsTopRowFirst)
{
    BmpFile f = small_24();
    f.height = -2;
    const Bytes file = write_bmp(f);
    EXPECT_EQ(file[54], 0); // top-left pixel, blue byte of red
    EXPECT_EQ(file[56], 255);
    const ImageData img = load_bmp(file);
    EXPECT_EQ(img.height, 2);
    EXPECT_EQ(img.pixels, (Bytes{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
    // The same picture stored bottom first decodes to the same pixels.
    EXPECT_EQ(load_bmp(write_bmp(small_24())).pixels, img.pixels);
}

TEST(LoadBmp, ThirtyTwoBitKeepsAlphaAndMagenta)
{
    BmpFile f;
    f.width = 3;
    f.height = 1;
    f.bpp = 32;
    // magenta opaque, half-transparent green, transparent with a colour of its own
    f.pixels = {255, 0, 255, 255, 0, 200, 0, 128, 30, 20, 10, 0};
    const ImageData img = load_bmp(write_bmp(f));
    // The last pixel is bled from its one counting neighbour (0, 200, 0, 128).
    EXPECT_EQ(img.pixels, (Bytes{255, 0, 255, 255, 0, 200, 0, 128, 0, 200, 0, 0}));
}

TEST(LoadBmp, EightBitLooksUpThePaletteWithTheColourKey)
{
    BmpFile f;
    f.width = 3; // rows of 4 bytes: 3 indices and 1 of padding
    f.height = 2;
    f.bpp = 8;
    f.palette.assign(1024, 0);
    auto entry = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
        f.palette[static_cast<size_t>(i) * 4 + 0] = b;
        f.palette[static_cast<size_t>(i) * 4 + 1] = g;
        f.palette[static_cast<size_t>(i) * 4 + 2] = r;
        f.palette[static_cast<size_t>(i) * 4 + 3] = 99; // unused byte, ignored
    };
    entry(1, 10, 20, 30);
    entry(2, 255, 0, 255);
    entry(255, 40, 50, 60);
    f.pixels = {1, 255, 1, /* bottom */ 255, 1, 255};
    const Bytes file = write_bmp(f);
    ASSERT_EQ(file.size(), 54u + 1024 + 2 * 4);
    EXPECT_EQ(load_bmp(file).pixels, (Bytes{10, 20, 30, 255, 40, 50, 60, 255, 10, 20, 30, 255, //
                                            40, 50, 60, 255, 10, 20, 30, 255, 40, 50, 60, 255}));

    // Index 2 is magenta: keyed, then bled. Top row 2, 1, 2; bottom row 1, 1, 1.
    f.pixels = {2, 1, 2, 1, 1, 1};
    EXPECT_EQ(load_bmp(write_bmp(f)).pixels, (Bytes{10, 20, 30, 0,   10, 20, 30, 255, 10, 20, 30, 0, //
                                                    10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255}));
}

TEST(LoadBmp, BleedingAveragesCountingNeighboursAndTruncates)
{
    // red, magenta, opaque black: black counts and pulls the mean to 127.
    BmpFile f;
    f.width = 3;
    f.height = 1;
    f.bpp = 24;
    f.pixels = {0, 0, 255, 255, 0, 255, 0, 0, 0};
    EXPECT_EQ(load_bmp(write_bmp(f)).pixels, (Bytes{255, 0, 0, 255, 127, 0, 0, 0, 0, 0, 0, 255}));

    // Three counting neighbours: red (90 + 0 + 1) / 3 = 30 (truncated from 30.33), blue 2 / 3 = 0.
    f.width = 2;
    f.height = 2;
    f.pixels = {255, 0, 255, 0, 0, 90, /* bottom */ 0, 0, 0, 2, 0, 1};
    EXPECT_EQ(load_bmp(write_bmp(f)).pixels, (Bytes{30, 0, 0, 0, 90, 0, 0, 255, 0, 0, 0, 255, 1, 0, 2, 255}));
}

TEST(LoadBmp, ColourSpreadsFourPixelsIntoTransparency)
{
    BmpFile f;
    f.width = 6;
    f.height = 1;
    f.bpp = 24;
    f.pixels = {0, 200, 100};
    for (int i = 0; i < 5; ++i)
        for (const uint8_t c : {255, 0, 255})
            f.pixels.push_back(c);
    const Bytes expected = {100, 200, 0, 255, 100, 200, 0, 0, 100, 200, 0, 0,
                            100, 200, 0, 0,   100, 200, 0, 0, 0,   0,   0, 0};
    EXPECT_EQ(load_bmp(write_bmp(f)).pixels, expected);
}

TEST(LoadBmp, FullyTransparentPictureStaysZero)
{
    BmpFile f;
    f.width = 4;
    f.height = 3;
    f.bpp = 24;
    for (int i = 0; i < 12; ++i)
        f.pixels.insert(f.pixels.end(), {255, 0, 255});
    EXPECT_EQ(load_bmp(write_bmp(f)).pixels, Bytes(48, 0));
}

TEST(LoadBmp, DilateEdgesSeesEightNeighboursInOnePass)
{
    // 3 × 3, transparent but for the four corners; one pass colours every other pixel.
    Bytes rgba(36, 0);
    auto set = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &rgba[static_cast<size_t>(y * 3 + x) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 255;
    };
    set(0, 0, 40, 0, 0);
    set(2, 0, 0, 40, 0);
    set(0, 2, 0, 0, 40);
    set(2, 2, 80, 80, 80);
    dilate_edges(rgba, 3, 3, 1);
    auto at = [&](int x, int y) {
        const uint8_t* p = &rgba[static_cast<size_t>(y * 3 + x) * 4];
        return Bytes(p, p + 4);
    };
    EXPECT_EQ(at(1, 0), (Bytes{20, 20, 0, 0}));
    EXPECT_EQ(at(0, 1), (Bytes{20, 0, 20, 0}));
    EXPECT_EQ(at(1, 1), (Bytes{30, 30, 30, 0}));
    EXPECT_EQ(at(2, 1), (Bytes{40, 60, 40, 0}));
    EXPECT_EQ(at(1, 2), (Bytes{40, 40, 60, 0}));
}

// ---------------------------------------------------------------------------------
// load_image
// ---------------------------------------------------------------------------------

TEST(LoadImage, BmpGoesToTheOwnDecoder)
{
    BmpFile f;
    f.width = 2;
    f.height = 1;
    f.bpp = 24;
    f.pixels = {255, 0, 255, 0, 0, 255};
    EXPECT_EQ(load_image(write_bmp(f)).pixels, (Bytes{255, 0, 0, 0, 255, 0, 0, 255}));
    EXPECT_EQ(error_text([] { load_image({'B', 'M', 0}); }), "BMP: file too small");
}

TEST(LoadImage, PngKeepsItsOwnAlphaWithoutKeyingOrBleeding)
{
    const Bytes rgba = {255, 0,  255, 255, 1, 2, 3, 0, //
                        10,  20, 30,  40,  0, 0, 0, 0};
    const ImageData img = load_image(write_png(2, 2, rgba, 4));
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 2);
    EXPECT_EQ(img.pixels, rgba);
}

TEST(LoadImage, RgbPngGetsOpaqueAlphaAndTopRowFirst)
{
    const Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, /* second row */ 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const ImageData img = load_image(write_png(3, 2, rgb, 3));
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.height, 2);
    EXPECT_EQ(img.pixels, (Bytes{1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255, //
                                 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}));
}

TEST(LoadImage, PngWithAnEmptyFirstIdatChunk)
{
    // A legal PNG that makes stb_image 2.27 copy zero bytes to a null pointer.
    const Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes png = write_png(2, 1, rgba, 4);
    const Bytes empty_idat = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    png.insert(png.begin() + 8 + 25, empty_idat.begin(), empty_idat.end()); // after IHDR
    EXPECT_EQ(load_image(png).pixels, rgba);
}

TEST(LoadImage, JpegDecodes)
{
    // A flat colour survives JPEG compression within a few steps.
    const int w = 16, h = 8;
    Bytes rgb;
    for (int i = 0; i < w * h; ++i)
        for (const uint8_t c : {200, 100, 50})
            rgb.push_back(c);
    Bytes jpeg;
    auto sink = [](void* ctx, void* data, int size) {
        auto* out = static_cast<Bytes*>(ctx);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        std::copy(bytes, bytes + size, std::back_inserter(*out));
    };
    ASSERT_TRUE(stbi_write_jpg_to_func(sink, &jpeg, w, h, 3, rgb.data(), 95));
    ASSERT_EQ(jpeg[0], 0xFF);
    ASSERT_EQ(jpeg[1], 0xD8);
    const ImageData img = load_image(jpeg);
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    ASSERT_EQ(img.pixels.size(), static_cast<size_t>(w * h * 4));
    for (int i = 0; i < w * h; ++i) {
        EXPECT_NEAR(img.pixels[static_cast<size_t>(i) * 4 + 0], 200, 4) << i;
        EXPECT_NEAR(img.pixels[static_cast<size_t>(i) * 4 + 1], 100, 4) << i;
        EXPECT_NEAR(img.pixels[static_cast<size_t>(i) * 4 + 2], 50, 4) << i;
        EXPECT_EQ(img.pixels[static_cast<size_t>(i) * 4 + 3], 255) << i;
    }
}

Bytes small_jpeg()
{
    const Bytes rgb(8 * 8 * 3, 90);
    Bytes jpeg;
    auto sink = [](void* ctx, void* data, int size) {
        auto* out = static_cast<Bytes*>(ctx);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        std::copy(bytes, bytes + size, std::back_inserter(*out));
    };
    stbi_write_jpg_to_func(sink, &jpeg, 8, 8, 3, rgb.data(), 90);
    return jpeg;
}

// Offset of the first DHT marker (FF C4) after the headers.
size_t first_dht(const Bytes& jpeg)
{
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4)
            return i;
    return 0;
}

TEST(LoadImage, JpegHuffmanTableWithTooManyCodesIsRefused)
{
    Bytes jpeg = small_jpeg();
    ASSERT_NO_THROW(load_image(jpeg));
    const size_t dht = first_dht(jpeg);
    ASSERT_GT(dht, 0u);
    // FF C4, length (2 bytes), class/id, then the 16 counts: make them add up to 257+.
    Bytes bad = jpeg;
    bad[dht + 5] = 200;
    bad[dht + 6] = 100;
    EXPECT_EQ(error_text([&] { load_image(bad); }), "stb_image: bad DHT header");
    // Leading fill bytes before SOI still make a JPEG for stb_image.
    bad.insert(bad.begin(), 0xFF);
    EXPECT_EQ(error_text([&] { load_image(bad); }), "stb_image: bad DHT header");
}

TEST(LoadImage, DhtLookalikeInsideASegmentIsNotRefused)
{
    // An APP1 segment whose payload holds FF C4 and counts that would be too many.
    Bytes jpeg = small_jpeg();
    const Bytes app1 = {0xFF, 0xE1, 0x00, 0x16, 0xFF, 0xC4, 0x00, 0x20, 0x00, 0xFF, 0xFF, 0xFF,
                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    const ImageData img = load_image(jpeg);
    EXPECT_EQ(img.width, 8);
    EXPECT_EQ(img.height, 8);
}

TEST(LoadImage, PicturesLargerThanTheLimitAreRefusedFromTheirHeader)
{
    // A 1 × 1 PNG whose header then claims another size: stb_image does not check the
    // header's checksum, so only the size check can stop it before decoding.
    const Bytes one = write_png(1, 1, {1, 2, 3, 4}, 4);
    struct Case {
        uint32_t width, height;
    };
    const Case cases[] = {{MAX_IMAGE_SIDE + 1, 1}, {1, MAX_IMAGE_SIDE + 1}, {9000, 9000}};
    for (const Case& c : cases) {
        Bytes png = one;
        for (int i = 0; i < 4; ++i) { // IHDR width and height, big-endian
            png.at(16 + static_cast<size_t>(i)) = static_cast<uint8_t>(c.width >> (24 - 8 * i));
            png.at(20 + static_cast<size_t>(i)) = static_cast<uint8_t>(c.height >> (24 - 8 * i));
        }
        EXPECT_EQ(error_text([&] { load_image(png); }), "stb_image: image too large") << c.width << "x" << c.height;
    }

    // At the limit the picture decodes.
    const ImageData wide = load_image(write_png(MAX_IMAGE_SIDE, 1, Bytes(size_t{MAX_IMAGE_SIDE} * 4, 9), 4));
    EXPECT_EQ(wide.width, MAX_IMAGE_SIDE);
    EXPECT_EQ(wide.pixels, Bytes(size_t{MAX_IMAGE_SIDE} * 4, 9));
}

// The effect textures are TGA pictures: every kind the game's files use decodes to RGBA,
// top row first, without the BMP colour key or bleeding.
TEST(LoadImage, TgaPicturesDecodeToRgbaTopRowFirst)
{
    // 2 × 2: top row red, green; bottom row blue, white. Stored pixels are blue, green, red.
    const Bytes bgr = {0, 0, 255, 0, 255, 0, /* */ 255, 0, 0, 255, 255, 255};
    const Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 255, /* */ 0, 0, 255, 255, 255, 255, 255, 255};
    struct Case {
        const char* name;
        TgaFile file;
        Bytes expected;
    };
    auto tga = [](uint8_t type, uint8_t bpp, Bytes pixels) {
        TgaFile f;
        f.width = 2;
        f.height = 2;
        f.image_type = type;
        f.bpp = bpp;
        f.pixels = std::move(pixels);
        return f;
    };
    TgaFile bottom_first = tga(2, 24, bgr);
    bottom_first.top_first = false;
    TgaFile with_id = tga(2, 24, bgr);
    with_id.id = {'r', 'i', 'n', 'g'};
    // Magenta stays opaque magenta and a transparent pixel keeps its colour: no keying, no bleeding.
    const TgaFile alpha = tga(2, 32, {255, 0, 255, 255, /* */ 10, 20, 30, 0, /* */ 0, 0, 0, 128, 1, 2, 3, 4});
    const Bytes alpha_rgba = {255, 0, 255, 255, 30, 20, 10, 0, 0, 0, 0, 128, 3, 2, 1, 4};
    TgaFile runs = tga(2, 24, {});
    runs.width = 5;
    runs.pixels = {0,   0, 255, 0,   0, 255, 0,   0, 255, 0,   255, 0, 255, 0, 0, /* */
                   255, 0, 0,   255, 0, 0,   255, 0, 0,   255, 0,   0, 255, 0, 0};
    runs.run_length = true;
    Bytes runs_rgba;
    for (int i = 0; i < 10; ++i) {
        const uint8_t* p = &runs.pixels[static_cast<size_t>(i) * 3];
        runs_rgba.insert(runs_rgba.end(), {p[2], p[1], p[0], 255});
    }
    TgaFile mapped = tga(1, 8, {2, 0, 1, 2});
    mapped.palette = {0, 0, 255, /* */ 0, 255, 0, /* */ 255, 0, 0};
    const Case cases[] = {
        {"24-bit, top row first", tga(2, 24, bgr), rgba},
        {"24-bit, bottom row first", bottom_first, rgba},
        {"24-bit behind an id field", with_id, rgba},
        {"32-bit with alpha", alpha, alpha_rgba},
        {"8-bit grey",
         tga(3, 8, {0, 100, 200, 255}),
         {0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 255, 255, 255, 255}},
        {"run-length coded", runs, runs_rgba},
        {"colour-mapped", mapped, {0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255}},
    };
    for (const Case& c : cases) {
        ImageData img;
        ASSERT_EQ(error_text([&] { img = load_image(write_tga(c.file)); }), "") << c.name;
        EXPECT_EQ(img.width, c.file.width) << c.name;
        EXPECT_EQ(img.height, 2) << c.name;
        EXPECT_EQ(img.pixels, c.expected) << c.name;
    }
}

// stb_image would leave the rows past the end of an uncompressed picture as its buffer held
// them, and decode a picture of zeros from a few bytes that claim a large one.
TEST(LoadImage, TgaWhosePixelsCannotFitInTheDataIsRefused)
{
    struct Case {
        const char* name;
        uint8_t type, bpp;
        size_t id;
    };
    const Case cases[] = {{"24-bit", 2, 24, 0},      {"32-bit", 2, 32, 0},          {"16-bit colour", 2, 16, 0},
                          {"grey", 3, 8, 0},         {"grey with alpha", 3, 16, 0}, {"id field counted", 2, 24, 3},
                          {"colour-mapped", 1, 8, 0}};
    for (const Case& c : cases) {
        TgaFile f;
        f.width = 3;
        f.height = 2;
        f.image_type = c.type;
        f.bpp = c.bpp;
        f.id.assign(c.id, 'x');
        f.pixels.assign(6u * (c.bpp / 8u), 1);
        if (c.type == 1)
            f.palette = {0, 0, 255, 0, 255, 0};
        Bytes bytes = write_tga(f);
        ASSERT_EQ(error_text([&] { load_image(bytes); }), "") << c.name << ": whole";
        bytes.pop_back();
        EXPECT_EQ(error_text([&] { load_image(bytes); }), "stb_image: TGA pixel data past end of file") << c.name;
    }

    // Run-length coded: 1024 x 768 pixels need at least 6144 packets of 4 bytes.
    TgaFile runs;
    runs.width = 1024;
    runs.height = 768;
    runs.run_length = true;
    runs.pixels.assign(size_t{1024} * 768 * 3, 7);
    Bytes bytes = write_tga(runs);
    ASSERT_EQ(bytes.size(), 18u + 6144u * 4u);
    ASSERT_EQ(error_text([&] { load_image(bytes); }), "");
    bytes.pop_back();
    EXPECT_EQ(error_text([&] { load_image(bytes); }), "stb_image: TGA pixel data past end of file");

    // The size guard reads a TGA header too.
    TgaFile wide;
    wide.width = MAX_IMAGE_SIDE + 1;
    wide.height = 1;
    Bytes header = write_tga(wide);
    header.resize(18);
    EXPECT_EQ(error_text([&] { load_image(header); }), "stb_image: image too large");
}

TEST(LoadImage, OtherFormatsFailWithTheStbReason)
{
    EXPECT_EQ(error_text([] {
                  load_image({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0});
              }),
              "stb_image: unknown image type");
    EXPECT_EQ(error_text([] { load_image({}); }), "stb_image: unknown image type");
    EXPECT_EQ(error_text([] { load_image({'B'}); }), "stb_image: unknown image type");

    Bytes png = write_png(2, 2, Bytes(16, 7), 4);
    png.resize(png.size() / 2);
    const std::string cut = error_text([&] { load_image(png); });
    EXPECT_EQ(cut.rfind("stb_image: ", 0), 0u) << cut;
    EXPECT_GT(cut.size(), std::string("stb_image: ").size());
}

} // namespace
