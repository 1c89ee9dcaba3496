/*
 * Builds STR effect files in memory with the writer helpers, damages some of them, and checks what
 * load_str makes of the bytes. A load can end in three ways, which outcome() turns into text: a
 * file, an empty result, or an out_of_range exception. Which kind of failure occurs depends on
 * where the data stops, so the cut points are exact byte counts. The last test decodes one fully
 * set key frame and checks the converted values.
 */
#include "resources/str_effect.h"

#include "support/byte_writer.h"
#include "support/model_writer.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

using test_support::StrFileDesc;
using test_support::StrKeyDesc;
using test_support::StrLayerDesc;

constexpr const char* READ_ERROR = "BinaryReader: read past end of data";

// "present", "absent" or "throws: <message>".
std::string outcome(const std::vector<uint8_t>& bytes)
{
    // Only out_of_range is turned into text. An exception of another type leaves this function and
    // fails the test that called it.
    try {
        return load_str(bytes) ? "present" : "absent";
    } catch (const std::out_of_range& e) {
        return std::string("throws: ") + e.what();
    }
}

std::vector<uint8_t> header(uint32_t layers)
{
    // The count is announced but no layer is written, so the result is the bare 36-byte header.
    // Callers append the layer bytes themselves.
    StrFileDesc desc;
    desc.layer_count = layers;
    return test_support::write_str(desc);
}

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t size)
{
    // The vector is taken by value, so the caller's bytes stay whole and can be cut again at
    // another place.
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> plus(std::vector<uint8_t> bytes, size_t n)
{
    // The added bytes are zeros. Eight of them behind header(1) read as a texture count of 0 and a
    // key count of 0, which is a complete empty layer.
    bytes.insert(bytes.end(), n, 0);
    return bytes;
}

StrFileDesc one_layer(size_t textures, size_t keys)
{
    StrFileDesc desc;
    StrLayerDesc layer;
    for (size_t i = 0; i < textures; ++i)
        layer.textures.push_back("t" + std::to_string(i) + ".bmp");
    layer.keys.resize(keys);
    desc.layers = {layer};
    return desc;
}

TEST(StrEffect, AcceptsRejectsOrThrowsByTheShapeOfTheData)
{
    // This file has 296 bytes: 36 of header, 4 for the texture count, 128 for one name, 4 for the
    // key count and 124 for one key frame. The cuts below are measured from these sizes.
    const std::vector<uint8_t> one_key = test_support::write_str(one_layer(1, 1));
    const std::vector<uint8_t> empty_layer = plus(header(1), 8);
    StrFileDesc wrong_version;
    StrFileDesc bad_magic;
    // The explicit length keeps the NUL as the fourth character; built from the literal alone, the
    // string would stop after STR.
    bad_magic.magic = std::string("STR\0", 4);
    StrFileDesc three_announced = one_layer(0, 0);
    three_announced.layers.push_back(three_announced.layers[0]);
    three_announced.layer_count = 3;
    StrFileDesc endless = one_layer(0, 0);
    endless.layer_count = 0xFFFFFFFFu;

    const std::string error = std::string("throws: ") + READ_ERROR;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string expected;
    };
    // Two places throw instead of returning an empty result: a header of 28 to 35 bytes, and a
    // last record of 120 to 123 bytes. In both, only the final bytes are lacking. A record of 119
    // bytes is already reported as absent.
    std::vector<Case> cases = {
        {"27 bytes", std::vector<uint8_t>(27, 'S'), "absent"},
        {"28-byte header", cut(header(0), 28), error},
        {"35-byte header", cut(header(0), 35), error},
        {"36-byte header, no layers", header(0), "present"},
        {"empty layer takes 8 bytes", empty_layer, "present"},
        {"empty layer cut to 7", cut(empty_layer, 43), "absent"},
        {"empty layer cut to 3", cut(empty_layer, 39), "absent"},
        {"NUL in the magic", test_support::write_str(bad_magic), "absent"},
        {"3 layers announced, 2 present", test_support::write_str(three_announced), "absent"},
        {"layer count far beyond the data", test_support::write_str(endless), "absent"},
        {"one key frame", one_key, "present"},
        {"trailing bytes", plus(one_key, 5), "present"},
        {"last record 123 bytes", cut(one_key, one_key.size() - 1), error},
        {"last record 120 bytes", cut(one_key, one_key.size() - 4), error},
        {"last record 119 bytes", cut(one_key, one_key.size() - 5), "absent"},
        {"key count cut", cut(one_key, one_key.size() - 124 - 1), "absent"},
        {"texture name cut", cut(one_key, 36 + 4 + 127), "absent"},
        {"256 textures", test_support::write_str(one_layer(256, 0)), "present"},
        {"257 textures", test_support::write_str(one_layer(257, 0)), "absent"},
    };
    for (uint32_t version : {147u, 149u, 0u}) {
        wrong_version.version = version;
        cases.push_back({"wrong version", test_support::write_str(wrong_version), "absent"});
    }
    // One differs in the last letter only and the other only in case, so all four characters have
    // to match exactly.
    for (const char* magic : {"STRX", "strm"}) {
        bad_magic.magic = magic;
        cases.push_back({magic, test_support::write_str(bad_magic), "absent"});
    }
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.bytes), c.expected) << c.name;
}

TEST(StrEffect, KeyFrameLimitIsAHundredThousandPerLayer)
{
    std::vector<uint8_t> bytes = test_support::write_str(one_layer(0, 100000));
    std::optional<StrFile> file = load_str(bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->layers[0].keyframes.size(), 100000u);

    // The layer has no textures, so its key count comes right after the header and the 4-byte
    // texture count, at offset 40.
    const size_t key_count_at = 36 + 4;
    test_support::ByteWriter w;
    w.raw(bytes);
    w.patch_u32(key_count_at, 100001);
    EXPECT_EQ(outcome(w.bytes()), "absent");
    // A count within the limit but beyond the data ends in a short record.
    w.patch_u32(key_count_at, 100000);
    // What remains is three whole records and 7 bytes of a fourth, although 100000 are announced.
    EXPECT_EQ(outcome(cut(w.bytes(), 36 + 8 + 124 * 3 + 7)), "absent");
}

TEST(StrEffect, DecodesEveryFieldOfTheLayers)
{
    StrFileDesc desc;
    desc.fps = 24;
    desc.max_key = 77;
    StrKeyDesc key;
    key.frame = -3;
    key.type = 1;
    key.pos[0] = 10;
    key.pos[1] = -20;
    key.uv[7] = 0.75f;
    key.xy[0] = -32;
    key.aniframe = 2;
    key.anitype = 3;
    key.delay = 1.5f;
    key.angle = 256;
    key.color[0] = 255;
    key.color[1] = 127.5f;
    key.color[2] = 0;
    key.color[3] = 51;
    key.src = 5;
    key.dst = 6;
    key.tail = 0xDEADBEEF;
    StrLayerDesc first;
    // The first name fills its 128-byte field and leaves no room for a terminating NUL, so reading
    // has to stop at the field's end. The second is shorter and has to come back without padding.
    first.textures = {std::string(128, 'x'), "effect.bmp"};
    // The key with the set values comes second, so it is read correctly only if the first record
    // was stepped over by its exact size.
    first.keys = {StrKeyDesc{}, key};
    desc.layers = {first, StrLayerDesc{}};

    std::optional<StrFile> file = load_str(test_support::write_str(desc));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fps, 24u);
    EXPECT_EQ(file->max_key, 77u);
    ASSERT_EQ(file->layers.size(), 2u);
    EXPECT_TRUE(file->layers[1].textures.empty());
    EXPECT_TRUE(file->layers[1].keyframes.empty());
    const StrLayer& layer = file->layers[0];
    EXPECT_EQ(layer.textures, (std::vector<std::string>{std::string(128, 'x'), "effect.bmp"}));
    ASSERT_EQ(layer.keyframes.size(), 2u);
    const StrKeyFrame& k = layer.keyframes[1];
    EXPECT_EQ(k.frame, -3);
    EXPECT_EQ(k.type, 1u);
    EXPECT_FLOAT_EQ(k.pos[0], 10);
    EXPECT_FLOAT_EQ(k.pos[1], -20);
    EXPECT_FLOAT_EQ(k.uv[0], 0);
    EXPECT_FLOAT_EQ(k.uv[7], 0.75f);
    EXPECT_FLOAT_EQ(k.xy[0], -32);
    EXPECT_FLOAT_EQ(k.xy[7], 1);
    EXPECT_FLOAT_EQ(k.aniframe, 2);
    EXPECT_EQ(k.anitype, 3u);
    EXPECT_FLOAT_EQ(k.delay, 1.5f);
    // Angles are stored with 1024 units to a full turn: 256 × 360 / 1024 = 90 degrees.
    EXPECT_FLOAT_EQ(k.angle, 90.0f);
    EXPECT_FLOAT_EQ(k.color[0], 1.0f);
    // Colours are divided by 255 and stay fractional: 127.5 gives 0.5 and 51 gives 0.2.
    EXPECT_FLOAT_EQ(k.color[1], 0.5f);
    EXPECT_FLOAT_EQ(k.color[2], 0.0f);
    EXPECT_FLOAT_EQ(k.color[3], 0.2f);
    EXPECT_EQ(k.src, 5u);
    EXPECT_EQ(k.dst, 6u);
    EXPECT_EQ(k.tail, 0xDEADBEEFu);
    EXPECT_FLOAT_EQ(layer.keyframes[0].angle, 0.0f);
}

} // namespace
