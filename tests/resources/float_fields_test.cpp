// Floats that are no number (NaN, +inf, -inf) in the game's files: each binary format reader
// refuses a file that holds one in any of its float fields, the way it refuses other damage,
// and never hands one on; the text tables skip the entry that holds one.
//
// Each binary reader gets a valid file with every kind of float field its format has; the bit
// pattern of the value is then written at every offset of the file in turn. Whatever it hits
// (a float, a count, a name), the load must either be refused with one of the reader's own
// errors or give a file whose every float is a number, and the reader's own error for a
// non-number must come up (a float field was hit).

#include "resources/action.h"
#include "resources/altitude.h"
#include "resources/fog_table.h"
#include "resources/gr2m.h"
#include "resources/ground.h"
#include "resources/model.h"
#include "resources/str_effect.h"
#include "resources/viewpoint_table.h"
#include "resources/world.h"

#include "fixtures/finite_floats.h"
#include "fixtures/fixture_bytes.h"
#include "fixtures/map_writer.h"
#include "fixtures/model_writer.h"
#include "fixtures/sprite_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* READ_ERROR = "BinaryReader: read past end of data";
constexpr const char* NON_NUMBER_LOADED = "loaded with a float that is no number";
constexpr const char* LOADED = "loaded";

// ---- the readers, each over one valid file ----------------------------------------------

// Loads with T::load: LOADED, NON_NUMBER_LOADED, or "refused: " and the exception's text.
template <class T> std::string load_throwing(const Bytes& bytes)
{
    T file;
    try {
        file.load(bytes);
    } catch (const std::exception& e) {
        return std::string("refused: ") + e.what();
    }
    return fixtures::floats_finite(file) ? LOADED : NON_NUMBER_LOADED;
}

std::string load_str_file(const Bytes& bytes)
{
    std::optional<StrFile> file;
    try {
        file = load_str(bytes);
    } catch (const std::exception& e) {
        return std::string("refused: ") + e.what();
    }
    if (!file)
        return "refused: no file";
    return fixtures::floats_finite(*file) ? LOADED : NON_NUMBER_LOADED;
}

std::string load_gr2m(const Bytes& bytes)
{
    Gr2mModel model;
    if (!model.load(bytes.data(), bytes.size()))
        return "refused: no model";
    return fixtures::floats_finite(model) ? LOADED : NON_NUMBER_LOADED;
}

Bytes ground_file()
{
    fixtures::GroundFile g;
    g.width = 2;
    g.height = 2;
    g.texture_names = {"a.bmp"};
    g.surfaces.resize(2);
    for (int i = 0; i < 4; ++i) {
        fixtures::GroundCellRecord cell;
        cell.heights[i] = -5.0f;
        cell.top = i % 2;
        g.cells.push_back(cell);
    }
    return fixtures::write_ground(g);
}

Bytes altitude_file()
{
    fixtures::AltitudeFile a = fixtures::altitude_from_rows({"..#", ".~."});
    for (fixtures::AltitudeCellRecord& c : a.cells)
        c.heights[2] = -3.0f;
    return fixtures::write_altitude(a);
}

// Version 2.1: water with its waves, light with shadow opacity, and one object of each kind.
Bytes world_file()
{
    fixtures::WorldFile w;
    w.names[1] = "a.gnd";
    w.water_level = -2.0f;
    w.water_type = 1;
    fixtures::WorldModelRecord model;
    model.model_file = "crate.rsm";
    model.position[0] = 10;
    w.objects.push_back(model);
    fixtures::WorldLightRecord light;
    light.range = 40;
    w.objects.push_back(light);
    fixtures::WorldSoundRecord sound;
    sound.file = "brook.wav";
    sound.range = 60;
    w.objects.push_back(sound);
    fixtures::WorldEffectRecord effect;
    effect.delay = 1.5f;
    effect.parameters[2] = 3.0f;
    w.objects.push_back(effect);
    return fixtures::write_world(w);
}

// Version 1.4: the node's own placement, coloured texture coordinates and rotation keys.
Bytes model_file()
{
    fixtures::RsmFileDesc m = fixtures::box_rsm("a.bmp", 1.0f);
    m.anim_length = 100;
    m.nodes[0].rot_keys = {{0, {0, 0, 0, 1}}, {50, {0, 0.7071f, 0, 0.7071f}}};
    return fixtures::write_rsm(m);
}

// Version 2.5: scale x and y of each layer, a delay for each action.
Bytes action_file()
{
    fixtures::ActFile act;
    for (int a = 0; a < 2; ++a) {
        fixtures::ActFileAction action;
        fixtures::ActFileFrame frame;
        frame.layers.resize(2);
        action.frames.push_back(frame);
        act.actions.push_back(action);
    }
    return fixtures::write_act(act);
}

Bytes str_file()
{
    fixtures::StrFileDesc str;
    fixtures::StrLayerDesc layer;
    layer.textures = {"glow.bmp"};
    layer.keys.resize(2);
    layer.keys[1].frame = 10;
    layer.keys[1].type = 1;
    str.layers.push_back(layer);
    return fixtures::write_str(str);
}

// A quad with an animation of two frames.
Bytes gr2m_file()
{
    fixtures::Gr2mFileDesc d;
    fixtures::Gr2mSubmeshDesc quad;
    quad.vertices = {{{0, 0, 0, 0, 0, 1, 0, 0}}, {{1, 0, 0, 0, 0, 1, 1, 0}}, {{1, 1, 0, 0, 0, 1, 1, 1}}};
    quad.indices = {0, 1, 2};
    d.submeshes.push_back(quad);
    d.has_anim_block = true;
    d.anims = {{"idle", 10.0f, 2}};
    for (int f = 0; f < 2; ++f)
        d.frames.push_back({std::vector<float>(3 * 6, 0.5f * static_cast<float>(f))});
    return fixtures::write_gr2m(d);
}

struct Reader {
    const char* name;
    Bytes file;
    std::function<std::string(const Bytes&)> load;
    std::string non_number;     // the refusal a float that is no number gives
    std::string other_refusals; // the prefix of the reader's other refusals ("" when none)
};

std::vector<Reader> readers()
{
    return {
        {"ground", ground_file(), load_throwing<Ground>, "refused: GND: invalid number", "refused: GND: "},
        {"altitude", altitude_file(), load_throwing<Altitude>, "refused: GAT: invalid number", "refused: GAT: "},
        {"world", world_file(), load_throwing<World>, "refused: World::load() - Invalid number",
         "refused: World::load() - Invalid "},
        {"model", model_file(), load_throwing<Model>, "refused: Model::load() - Invalid number",
         "refused: Model::load() - Invalid "},
        {"action", action_file(), load_throwing<Action>, "refused: ACT: invalid number", "refused: ACT: "},
        {"keyframed effect", str_file(), load_str_file, "refused: no file", ""},
        {"own model", gr2m_file(), load_gr2m, "refused: no model", ""},
    };
}

void put_bits(Bytes& bytes, size_t at, uint32_t bits)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
}

const struct {
    const char* name;
    uint32_t bits;
} NON_NUMBERS[] = {{"NaN", 0x7FC00000u}, {"+inf", 0x7F800000u}, {"-inf", 0xFF800000u}};

TEST(FloatFields, EveryBinaryReaderRefusesAFloatThatIsNoNumberWhereverItStands)
{
    for (const Reader& r : readers()) {
        ASSERT_EQ(r.load(r.file), LOADED) << r.name << ": the valid file";
        for (const auto& value : NON_NUMBERS) {
            size_t non_number_refusals = 0;
            for (size_t at = 0; at + 4 <= r.file.size(); ++at) {
                Bytes damaged = r.file;
                put_bits(damaged, at, value.bits);
                const std::string got = r.load(damaged);
                ASSERT_NE(got, NON_NUMBER_LOADED) << r.name << ": " << value.name << " at byte " << at;
                if (got == LOADED)
                    continue;
                non_number_refusals += got == r.non_number;
                const bool own = got == r.non_number || got == std::string("refused: ") + READ_ERROR ||
                                 (!r.other_refusals.empty() && got.rfind(r.other_refusals, 0) == 0);
                EXPECT_TRUE(own) << r.name << ": " << value.name << " at byte " << at << ": " << got;
            }
            EXPECT_GT(non_number_refusals, 0u) << r.name << ": " << value.name;
        }
    }
}

// The same through named fields, one of each kind: the refusal names the reader.
TEST(FloatFields, NamedFieldsThatAreNoNumberGiveTheReadersOwnError)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<std::string()> load;
        std::string want;
    };
    auto ground = [](auto change) {
        return [change] {
            fixtures::GroundFile g;
            g.width = 1;
            g.height = 1;
            g.surfaces.resize(1);
            g.cells.resize(1);
            change(g);
            return load_throwing<Ground>(fixtures::write_ground(g));
        };
    };
    auto world = [](auto change) {
        return [change] {
            fixtures::WorldFile w;
            w.objects.push_back(fixtures::WorldLightRecord{});
            change(w);
            return load_throwing<World>(fixtures::write_world(w));
        };
    };
    auto action_delay = [](float delay) {
        return [delay] {
            fixtures::ActFile act;
            act.actions.resize(1);
            act.actions[0].delay = delay;
            return load_throwing<Action>(fixtures::write_act(act));
        };
    };
    const Case cases[] = {
        {"ground zoom NaN", ground([&](fixtures::GroundFile& g) { g.zoom = nan; }), "refused: GND: invalid number"},
        {"ground texture u +inf", ground([&](fixtures::GroundFile& g) { g.surfaces[0].u[3] = inf; }),
         "refused: GND: invalid number"},
        {"ground height -inf", ground([&](fixtures::GroundFile& g) { g.cells[0].heights[1] = -inf; }),
         "refused: GND: invalid number"},
        {"world water level NaN", world([&](fixtures::WorldFile& w) { w.water_level = nan; }),
         "refused: World::load() - Invalid number"},
        {"world shadow opacity +inf", world([&](fixtures::WorldFile& w) { w.shadow_opacity = inf; }),
         "refused: World::load() - Invalid number"},
        {"world light range -inf",
         world([&](fixtures::WorldFile& w) { std::get<fixtures::WorldLightRecord>(w.objects[0]).range = -inf; }),
         "refused: World::load() - Invalid number"},
        {"action delay NaN", action_delay(nan), "refused: ACT: invalid number"},
        {"action delay whose milliseconds pass a float's range", action_delay(1e38f), "refused: ACT: invalid number"},
        {"action delay of the largest milliseconds a float holds", action_delay(3.4e38f / 25.0f), LOADED},
        {"model vertex +inf",
         [&] {
             fixtures::RsmFileDesc m = fixtures::box_rsm("a.bmp", 1.0f);
             m.nodes[0].vertices[0][1] = inf;
             return load_throwing<Model>(fixtures::write_rsm(m));
         },
         "refused: Model::load() - Invalid number"},
        {"keyframed effect angle NaN",
         [&] {
             fixtures::StrFileDesc str;
             str.layers.resize(1);
             str.layers[0].keys.resize(1);
             str.layers[0].keys[0].angle = nan;
             return load_str_file(fixtures::write_str(str));
         },
         "refused: no file"},
        {"own model frame rate -inf",
         [&] {
             fixtures::Gr2mFileDesc d;
             d.has_anim_block = true;
             d.anims = {{"idle", -inf, 0}};
             return load_gr2m(fixtures::write_gr2m(d));
         },
         "refused: no model"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.load(), c.want) << c.what;
}

// ---- the text tables -----------------------------------------------------------------------

// A number field that reads as NaN, an infinity or a value beyond a float's range drops its
// entry; the other entries load.
TEST(FloatFields, TextTablesSkipTheEntryWithANumberThatIsNoNumber)
{
    const char* const values[] = {"nan", "NAN", "inf", "-inf", "infinity", "-INFINITY", "1e39", "-1e39", "1e400"};
    for (const char* v : values) {
        for (int field = 0; field < 3; ++field) {
            std::string numbers[3] = {"0.2", "0.9", "0.5"};
            numbers[field] = v;
            const std::string fog_text = "good.rsw#\n0.1\n0.8\n0xFF102030\n0.4\nbad.rsw#\n" + numbers[0] + "\n" +
                                         numbers[1] + "\n0xFF405060\n" + numbers[2] + "\n";
            FogTable fog;
            EXPECT_TRUE(fog.load(fixtures::bytes(fog_text))) << v;
            EXPECT_NE(fog.find("good"), nullptr) << v;
            EXPECT_EQ(fog.find("bad"), nullptr) << "fog field " << field << " = " << v;
        }
        for (int field = 0; field < 9; ++field) {
            std::string line = "bad.rsw";
            for (int i = 0; i < 9; ++i)
                line += "#" + std::string(i == field ? v : "1.5");
            ViewPointTable view;
            EXPECT_TRUE(view.load(fixtures::bytes("good.rsw#1#2#3#4#5#6#7#8#9#\n" + line + "#\n"))) << v;
            EXPECT_NE(view.find("good"), nullptr) << v;
            EXPECT_EQ(view.find("bad"), nullptr) << "view point field " << field << " = " << v;
        }
    }
}

} // namespace
