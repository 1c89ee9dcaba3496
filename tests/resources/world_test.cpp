/*
 * Checks World::load by round trip: a test fills a WorldFile record, write_world turns it into
 * bytes, and the loaded World is compared field by field. Most input comes from full_world, whose
 * values differ from the defaults, so a field shows whether its block was read or skipped.
 * Expected failures go through load_error, which turns the exception into text. Because load
 * appends objects to the World it is called on, a check that counts objects must know what that
 * World already holds. Float comparisons are exact, so the inputs have to survive the scaling on
 * load without rounding.
 */
#include "resources/world.h"

#include "support/map_writer.h"
#include "support/thrown.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace test_support;

// The text holds the exception type as well as the message, so a case expecting it fails if the
// loader throws anything else.
constexpr const char* READ_ERROR = "out_of_range: BinaryReader: read past end of data";

std::string load_error(const std::vector<uint8_t>& bytes)
{
    // A new World for each call keeps objects from an earlier, partly finished load out of the
    // next case.
    World world;
    return thrown([&] { world.load(bytes); });
}

WorldModelRecord sample_model()
{
    WorldModelRecord m;
    m.name = "tree01";
    m.first_int = 7;
    m.factor = 0.5f;
    m.second_int = -3;
    m.model_file = "forest/tree.zom";
    m.second_name = "unused";
    // Multiples of 5 make the division by 5 on load exact: 50 becomes 10 and -25 becomes -5, so
    // tests can compare with ==.
    m.position[0] = 50;
    m.position[1] = 0;
    m.position[2] = -25;
    m.rotation[0] = 90;
    m.rotation[1] = 45;
    m.rotation[2] = -10;
    return m; // scale 5, 5, 5
}

// A file of the given version with every field set away from the defaults and one
// object of each kind, so a block read or skipped at the wrong version shows.
WorldFile full_world(uint8_t major, uint8_t minor)
{
    WorldFile f;
    f.major = major;
    f.minor = minor;
    // The names follow these two skipped fields, so a skip of the wrong length shows up as garbled
    // names.
    f.unused_u32 = 0xABABABAB;
    f.unused_byte = 0xCD;
    f.names[0] = "ini.txt";
    f.names[1] = "map.gnd";
    f.names[2] = "map.gat";
    f.names[3] = "map.scr";
    f.water_level = 10;
    f.water_type = 7;
    f.wave_height = 10;
    f.wave_speed = 3;
    f.wave_pitch = 60;
    f.water_anim_speed = 9;
    f.longitude = 30;
    f.latitude = 60;
    // Only one component of each colour is changed; the others keep the record's own defaults.
    f.diffuse[0] = 0.5f;
    f.ambient[2] = 0.25f;
    f.shadow_opacity = 0.4f;
    f.unused_bounds[0] = -1;
    f.unused_values = {1, 2, 3};

    WorldLightRecord light;
    light.name = "lamp";
    light.position[1] = -100;
    light.color[0] = 0.8f;
    light.range = 120;
    WorldSoundRecord sound;
    sound.name = "birds";
    sound.file = "birds.wav";
    sound.position[0] = 15;
    sound.volume = 0.7f;
    sound.first_int = 11;
    sound.second_int = 12;
    sound.range = 90;
    // Four different bytes reveal a wrong byte order as well as a wrong offset.
    sound.last_value = 0x01020304;
    WorldEffectRecord effect;
    effect.name = "torch";
    effect.position[2] = 5;
    effect.id = 47;
    effect.delay = 1.5f;
    effect.parameters[3] = 4.5f;
    // The order matters: the sound stands before the effect, so reading its last value in a
    // version without it, or leaving it unread in one that has it, makes the effect start at the
    // wrong byte.
    f.objects = {sample_model(), light, sound, effect, WorldOtherObject{9}};
    return f;
}

// Which optional blocks a version carries.
struct Layout {
    uint8_t major, minor;
    // In the table below, level runs from 1.3 to 2.5, waves from 1.8 to 2.5 and anim from 1.9 to
    // 2.5. The others stay once they appear: model_name at 1.3, name4 at 1.4, light at 1.5, shadow
    // at 1.7 and sound_last at 2.0.
    bool name4, level, waves, anim, light, shadow, model_name, sound_last;
};

TEST(World, EveryVersionBranch)
{
    const Layout layouts[] = {
        {1, 2, false, false, false, false, false, false, false, false},
        {1, 3, false, true, false, false, false, false, true, false},
        {1, 4, true, true, false, false, false, false, true, false},
        {1, 5, true, true, false, false, true, false, true, false},
        {1, 6, true, true, false, false, true, false, true, false},
        {1, 7, true, true, false, false, true, true, true, false},
        {1, 8, true, true, true, false, true, true, true, false},
        {1, 9, true, true, true, true, true, true, true, false},
        {2, 0, true, true, true, true, true, true, true, true},
        {2, 1, true, true, true, true, true, true, true, true},
        {2, 2, true, true, true, true, true, true, true, true},
        {2, 4, true, true, true, true, true, true, true, true},
        {2, 5, true, true, true, true, true, true, true, true},
        {2, 6, true, false, false, false, true, true, true, true},
        {2, 7, true, false, false, false, true, true, true, true},
        {3, 0, true, false, false, false, true, true, true, true},
    };
    const World defaults;
    for (const Layout& l : layouts) {
        // Names the version in a failure message. to_string takes the uint8_t as an int, so 2
        // prints as a digit and not as a control character.
        SCOPED_TRACE(std::to_string(l.major) + "." + std::to_string(l.minor));
        World w;
        w.load(write_world(full_world(l.major, l.minor)));
        // The expected value repeats the float arithmetic, since 2.1 written as a double literal
        // would not compare equal.
        EXPECT_EQ(w.version, static_cast<float>(l.major) + static_cast<float>(l.minor) / 10.0f);
        EXPECT_EQ(w.name_fields[0], "ini.txt");
        EXPECT_EQ(w.name_fields[2], "map.gat");
        EXPECT_EQ(w.name_fields[3], l.name4 ? "map.scr" : "");

        // The stored level is divided by -5, so 10 loads as -2.
        EXPECT_EQ(w.water.level, l.level ? -2.0f : 0.0f);
        EXPECT_EQ(w.water.type, l.waves ? 7 : 0);
        // Wave height is divided by 5, from 10 to 2, while speed and pitch are taken as stored.
        EXPECT_EQ(w.water.wave_height, l.waves ? 2.0f : 1.0f);
        EXPECT_EQ(w.water.wave_speed, l.waves ? 3.0f : 2.0f);
        EXPECT_EQ(w.water.wave_pitch, l.waves ? 60.0f : 50.0f);
        EXPECT_EQ(w.water.anim_speed, l.anim ? 9 : 3);

        EXPECT_EQ(w.longitude, l.light ? 30 : 45);
        EXPECT_EQ(w.latitude, l.light ? 60 : 45);
        EXPECT_EQ(w.diffuse[0], l.light ? 0.5f : 1.0f);
        EXPECT_EQ(w.diffuse[1], 1.0f);
        EXPECT_EQ(w.ambient[2], l.light ? 0.25f : 0.0f);
        EXPECT_EQ(w.shadow_opacity, l.shadow ? 0.4f : 1.0f);

        // The objects after the header line up, whatever was skipped before them.
        ASSERT_EQ(w.models.size(), 1u);
        // These are assertions because the checks below index element 0 of each list.
        ASSERT_EQ(w.lights.size(), 1u);
        ASSERT_EQ(w.sounds.size(), 1u);
        ASSERT_EQ(w.effects.size(), 1u);
        const RswModel& m = w.models[0];
        // The name, both integers and the factor come and go together; 1.2 lacks them and keeps
        // the defaults. The model file and second name are expected in each version, so they catch
        // a wrong skip.
        EXPECT_EQ(m.name, l.model_name ? "tree01" : "");
        EXPECT_EQ(m.first_int, l.model_name ? 7 : 0);
        EXPECT_EQ(m.factor, l.model_name ? 0.5f : 1.0f);
        EXPECT_EQ(m.second_int, l.model_name ? -3 : 0);
        EXPECT_EQ(m.model_file, "forest/tree.zom");
        EXPECT_EQ(m.second_name, "unused");
        EXPECT_EQ(w.sounds[0].last_value, l.sound_last ? 0x01020304u : 0u);
        EXPECT_EQ(w.sounds[0].range, 90.0f);
        EXPECT_EQ(w.effects[0].parameters[3], 4.5f);
    }
}

TEST(World, ObjectValuesAreScaledAsStored)
{
    World w;
    w.load(write_world(full_world(2, 1)));
    const RswModel& m = w.models[0];
    // Positions and model scales are divided by 5; rotations stay.
    EXPECT_EQ(m.position[0], 10.0f);
    EXPECT_EQ(m.position[1], 0.0f);
    EXPECT_EQ(m.position[2], -5.0f);
    EXPECT_EQ(m.rotation[0], 90.0f);
    EXPECT_EQ(m.rotation[1], 45.0f);
    EXPECT_EQ(m.rotation[2], -10.0f);
    // The stored scale of 5 divided by 5 gives 1.
    for (float s : m.scale)
        EXPECT_EQ(s, 1.0f);

    const RswLight& l = w.lights[0];
    EXPECT_EQ(l.name, "lamp");
    EXPECT_EQ(l.position[1], -20.0f);
    EXPECT_EQ(l.color[0], 0.8f);
    EXPECT_EQ(l.color[1], 1.0f);
    EXPECT_EQ(l.range, 120.0f); // file units

    const RswSound& s = w.sounds[0];
    EXPECT_EQ(s.name, "birds");
    EXPECT_EQ(s.file, "birds.wav");
    EXPECT_EQ(s.position[0], 3.0f);
    EXPECT_EQ(s.volume, 0.7f);
    EXPECT_EQ(s.first_int, 11);
    EXPECT_EQ(s.second_int, 12);

    const RswEffect& e = w.effects[0];
    EXPECT_EQ(e.name, "torch");
    EXPECT_EQ(e.position[2], 1.0f);
    EXPECT_EQ(e.id, 47);
    EXPECT_EQ(e.delay, 1.5f);
}

TEST(World, UnknownObjectTypesCostOnlyTheirType)
{
    WorldFile f = full_world(2, 1);
    WorldModelRecord second = sample_model();
    second.model_file = "second.zom";
    // The second model can only load correctly if the reader resumes exactly where the unknown
    // object ends.
    f.objects = {sample_model(), WorldOtherObject{9}, second};
    World w;
    w.load(write_world(f));
    ASSERT_EQ(w.models.size(), 2u);
    EXPECT_EQ(w.models[1].model_file, "second.zom");

    // The unknown object counts: a count of 2 stops before the second model.
    f.object_count = 2;
    // The first two objects are a model and the unknown one, hence one model. The World must be
    // new, as w already holds two.
    World counted;
    counted.load(write_world(f));
    EXPECT_EQ(counted.models.size(), 1u);

    // A second load appends.
    counted.load(write_world(f));
    EXPECT_EQ(counted.models.size(), 2u);
}

TEST(World, BadMagicAndCutFilesFail)
{
    const std::vector<uint8_t> valid = write_world(full_world(2, 1));
    auto prefix = [&](size_t n) { return std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<long>(n)); };
    WorldFile short_magic = full_world(2, 1);
    short_magic.magic = "ZOS"; // written as Z O S NUL
    WorldFile other_magic = full_world(2, 1);
    other_magic.magic = "ABCD";
    WorldFile huge_count = full_world(2, 1);
    // The loader has to run into the end of the data. Reading the count as signed would give -1
    // and could end the load without an error.
    huge_count.object_count = 0xFFFFFFFF;
    // At 2.7 the water block is gone, so the offset below has no term for it.
    WorldFile huge_skip = full_world(2, 7);
    std::vector<uint8_t> skip_bytes = write_world(huge_skip);
    // The count n of the unused values follows the magic, version, skipped u32 and byte,
    // four names, the light block with its shadow opacity and the 16 unused bytes.
    size_t n_at = 4 + 2 + 4 + 1 + 160 + 4 + 4 + 12 + 12 + 4 + 16;
    // The offset is 223, and 3 is the low byte of the little-endian count. If the written layout
    // changes, this stops the test before it alters some other byte.
    ASSERT_EQ(skip_bytes[n_at], 3);
    // Setting the top byte makes the count 0x40000003. If values take four bytes, the byte length
    // computed in 32 bits would wrap to 12, just the three values present, and the skip would
    // wrongly succeed.
    skip_bytes[n_at + 3] = 0x40;
    std::vector<uint8_t> trailing = valid;
    trailing.insert(trailing.end(), 7, 0x11);

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"empty", {}, READ_ERROR},
        {"three bytes", prefix(3), READ_ERROR},
        {"magic cut at its NUL", write_world(short_magic),
         "runtime_error: World::load() - Invalid header \"ZOS\", expected \"ZOSW\""},
        {"other magic", write_world(other_magic),
         "runtime_error: World::load() - Invalid header \"ABCD\", expected \"ZOSW\""},
        {"huge object count", write_world(huge_count), READ_ERROR},
        {"skipped values past the data", skip_bytes, READ_ERROR},
        {"whole", valid, ""},
        {"trailing bytes", trailing, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load_error(c.bytes), c.error) << c.name;

    // Every cut of the file, header or object, fails with the truncation error.
    for (size_t n = 0; n < valid.size(); ++n)
        ASSERT_EQ(load_error(prefix(n)), READ_ERROR) << "cut at " << n;
}

TEST(World, FreshWorldHasTheDefaults)
{
    // EveryVersionBranch expects these same values for absent blocks, so a changed default must be
    // updated in both tests.
    World w;
    EXPECT_EQ(w.longitude, 45);
    EXPECT_EQ(w.latitude, 45);
    EXPECT_EQ(w.diffuse[2], 1.0f);
    EXPECT_EQ(w.ambient[0], 0.0f);
    EXPECT_EQ(w.shadow_opacity, 1.0f);
    EXPECT_EQ(w.water.level, 0.0f);
    EXPECT_EQ(w.water.type, 0);
    EXPECT_EQ(w.water.wave_height, 1.0f);
    EXPECT_EQ(w.water.wave_speed, 2.0f);
    EXPECT_EQ(w.water.wave_pitch, 50.0f);
    EXPECT_EQ(w.water.anim_speed, 3);
}

} // namespace
