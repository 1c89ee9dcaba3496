// Action format: every version branch with its layer fields, events,
// anchors, sound names and delays; frame numbering against the sheet; the checks of
// counts against the bytes left.
#include "resources/action.h"

#include "support/sprite_writer.h"
#include "support/thrown.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace test_support;

namespace {

using Bytes = std::vector<uint8_t>;

// Compared as a whole string, so it must match the reader's message letter for letter.
constexpr const char* READ_ERROR = "BinaryReader: read past end of data";

// The helper thrown puts the kind of exception before its text, so a test checks both in one
// comparison.
std::string read_error() { return std::string("out_of_range: ") + READ_ERROR; }

// Lets exceptions from load pass through, so it can be called inside thrown as well as for files
// that are expected to load.
Action loaded(const Bytes& bytes)
{
    Action a{};
    a.load(bytes);
    return a;
}

// ---------------------------------------------------------------------------------
// A file that sets every field, and what each version keeps of it
// ---------------------------------------------------------------------------------

ActFileLayer layer_one()
{
    // The two scales differ, as do width and height, so a loader that mixes up a pair or copies
    // one into the other is noticed.
    ActFileLayer l;
    l.x = -5;
    l.y = 7;
    l.sprite_index = 3;
    l.mirror = 2; // any non-zero value mirrors
    l.r = 255;
    l.g = 128;
    l.b = 0;
    l.a = 255;
    l.scale_x = 1.5f;
    l.scale_y = 0.5f;
    l.angle = 90;
    l.sprite_type = 1;
    l.width = 40;
    l.height = 50;
    return l;
}

ActFileLayer layer_two()
{
    // Complements layer one: no mirroring, no frame (-1), a negative angle, sprite type 0 and
    // colours away from 0 and 255.
    ActFileLayer l;
    l.x = 1;
    l.y = -2;
    l.sprite_index = -1;
    l.mirror = 0;
    l.r = 10;
    l.g = 20;
    l.b = 30;
    l.a = 40;
    l.scale_x = 2.0f;
    l.scale_y = 3.0f;
    l.angle = -45;
    l.sprite_type = 0;
    l.width = 1;
    l.height = 2;
    return l;
}

ActFile rich_file(uint8_t major, uint8_t minor)
{
    // The contents are the same for each version and only the header numbers change. What survives
    // a round trip is decided by expected_layer and expected_action, so a new field here needs a
    // rule there too.
    ActFile f;
    f.major = major;
    f.minor = minor;
    ActFileAction first;
    // The braces give the layers, then the event, then the anchors.
    first.frames.push_back({{layer_one(), layer_two()}, 1, {{3, 4}}});
    first.frames.push_back({{}, 0, {{-1, -2}, {5, 6}}}); // no layers: event and anchors still read
    // Two different delays show that each action gets its own: 2.0 and 4.0 become 50 and 100 ms.
    first.delay = 2.0f;
    ActFileAction second;
    second.frames.push_back({{layer_two()}, -1, {}});
    second.delay = 4.0f;
    f.actions = {first, second};
    f.sound_names = {"atk.wav", "hit.wav"};
    return f;
}

// The format's rules, applied to what rich_file wrote; v is the version in tenths.
ActLayer expected_layer(const ActFileLayer& in, int v)
{
    // Fields that a version lacks keep the defaults of ActLayer, which for files before 2.0 means
    // white, scale 1, angle 0 and sprite type 0.
    ActLayer l;
    l.x = in.x;
    l.y = in.y;
    l.sprite_index = in.sprite_index;
    l.mirror = in.mirror != 0;
    if (v >= 20) {
        // The results are compared exactly, so the rounding matters: divide in double, then narrow
        // to float. A stored 128 becomes about 0.50196.
        l.r = static_cast<float>(in.r / 255.0);
        l.g = static_cast<float>(in.g / 255.0);
        l.b = static_cast<float>(in.b / 255.0);
        l.a = static_cast<float>(in.a / 255.0);
        l.scale_x = in.scale_x;
        // Up to 2.3 one scale serves both axes. Layer one has 1.5 and 0.5, so its scale y is 1.5
        // at 2.3 and 0.5 from 2.4 on.
        l.scale_y = v > 23 ? in.scale_y : in.scale_x;
        l.angle = in.angle;
        l.sprite_type = in.sprite_type;
        if (v >= 25) {
            l.width = in.width;
            l.height = in.height;
        }
    }
    return l;
}

Action expected_action(const ActFile& in, int v, float version)
{
    Action a;
    // Passed in as a float literal instead of being computed from v, because it is compared for
    // exact equality.
    a.version = version;
    for (const ActFileAction& action : in.actions) {
        ActAction out;
        for (const ActFileFrame& frame : action.frames) {
            ActFrame f;
            for (const ActFileLayer& layer : frame.layers)
                f.layers.push_back(expected_layer(layer, v));
            // Before 2.0 a frame has no event and -1 stands for none, whatever rich_file asked
            // for.
            f.event = v >= 20 ? frame.event : -1;
            if (v >= 23)
                for (const auto& [x, y] : frame.anchors)
                    f.anchors.push_back({x, y});
            out.frames.push_back(f);
        }
        // From 2.2 on the stored delay counts units of 25 ms, so 2.0 gives 50 ms. Older files get
        // 150 ms for each action.
        out.delay = v >= 22 ? action.delay * 25.0f : 150.0f;
        a.actions.push_back(out);
    }
    if (v >= 21)
        a.sound_names = in.sound_names;
    return a;
}

// Compares field by field so that a failure names what differs.
void expect_same(const Action& got, const Action& want)
{
    EXPECT_EQ(got.version, want.version);
    EXPECT_EQ(got.sound_names, want.sound_names);
    // Sizes are asserted before elements are indexed, so a short result cannot lead to a read past
    // its end. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(got.actions.size(), want.actions.size());
    for (size_t ai = 0; ai < want.actions.size(); ++ai) {
        // The nested traces add the action, frame and layer numbers to a failure message, which
        // the bare field comparisons do not show.
        SCOPED_TRACE("action " + std::to_string(ai));
        const ActAction& ga = got.actions[ai];
        const ActAction& wa = want.actions[ai];
        EXPECT_EQ(ga.delay, wa.delay);
        ASSERT_EQ(ga.frames.size(), wa.frames.size());
        for (size_t fi = 0; fi < wa.frames.size(); ++fi) {
            SCOPED_TRACE("frame " + std::to_string(fi));
            const ActFrame& gf = ga.frames[fi];
            const ActFrame& wf = wa.frames[fi];
            EXPECT_EQ(gf.event, wf.event);
            ASSERT_EQ(gf.anchors.size(), wf.anchors.size());
            for (size_t k = 0; k < wf.anchors.size(); ++k) {
                EXPECT_EQ(gf.anchors[k].x, wf.anchors[k].x) << "anchor " << k;
                EXPECT_EQ(gf.anchors[k].y, wf.anchors[k].y) << "anchor " << k;
            }
            ASSERT_EQ(gf.layers.size(), wf.layers.size());
            for (size_t li = 0; li < wf.layers.size(); ++li) {
                SCOPED_TRACE("layer " + std::to_string(li));
                const ActLayer& g = gf.layers[li];
                const ActLayer& w = wf.layers[li];
                EXPECT_EQ(g.x, w.x);
                EXPECT_EQ(g.y, w.y);
                EXPECT_EQ(g.sprite_index, w.sprite_index);
                EXPECT_EQ(g.mirror, w.mirror);
                EXPECT_EQ(g.scale_x, w.scale_x);
                EXPECT_EQ(g.scale_y, w.scale_y);
                EXPECT_EQ(g.r, w.r);
                EXPECT_EQ(g.g, w.g);
                EXPECT_EQ(g.b, w.b);
                EXPECT_EQ(g.a, w.a);
                EXPECT_EQ(g.angle, w.angle);
                EXPECT_EQ(g.sprite_type, w.sprite_type);
                EXPECT_EQ(g.width, w.width);
                EXPECT_EQ(g.height, w.height);
            }
        }
    }
}

TEST(Action, EveryVersionBranchReadsItsFields)
{
    struct Case {
        uint8_t major, minor;
        float version;
    };
    // Covers both sides of each version limit used in expected_layer and expected_action. Version
    // 3.0 checks that the tests are "from this version on" and not tied to major version 2.
    const Case cases[] = {{1, 0, 1.0f}, {1, 5, 1.5f}, {2, 0, 2.0f}, {2, 1, 2.1f}, {2, 2, 2.2f},
                          {2, 3, 2.3f}, {2, 4, 2.4f}, {2, 5, 2.5f}, {3, 0, 3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.major) + "." + std::to_string(c.minor));
        const ActFile file = rich_file(c.major, c.minor);
        // The version goes in as tenths, so 2.3 becomes 23 and the limits can be compared as whole
        // numbers.
        expect_same(loaded(write_act(file)), expected_action(file, c.major * 10 + c.minor, c.version));
    }
}

// The same facts, spelled out for the versions where a field appears.
TEST(Action, FieldsAppearAtTheirVersions)
{
    const Action v1 = loaded(write_act(rich_file(1, 0)));
    // Refers into v1, which must outlive it.
    const ActLayer& old = v1.actions.at(0).frames.at(0).layers.at(0);
    EXPECT_EQ(old.sprite_index, 3);
    EXPECT_TRUE(old.mirror);
    // The file description says 1.5, but a 1.0 layer has no scale, so the default shows.
    EXPECT_EQ(old.scale_x, 1.0f);
    EXPECT_EQ(old.r, 1.0f);
    EXPECT_EQ(old.angle, 0);
    EXPECT_EQ(old.sprite_type, 0);
    EXPECT_EQ(v1.actions[0].frames[0].event, -1);
    EXPECT_TRUE(v1.sound_names.empty());
    EXPECT_EQ(v1.actions[0].delay, 150.0f);

    const Action v21 = loaded(write_act(rich_file(2, 1)));
    EXPECT_EQ(v21.sound_names, (std::vector<std::string>{"atk.wav", "hit.wav"}));
    // Sound names arrive in 2.1 but delays only in 2.2, so both actions still have the default
    // here.
    EXPECT_EQ(v21.actions[0].delay, 150.0f);
    EXPECT_EQ(v21.actions[1].delay, 150.0f);

    const Action v22 = loaded(write_act(rich_file(2, 2)));
    EXPECT_EQ(v22.actions[0].delay, 50.0f);
    EXPECT_EQ(v22.actions[1].delay, 100.0f) << "a stored 4.0 is 100 ms";

    const Action v23 = loaded(write_act(rich_file(2, 3)));
    const ActLayer& l23 = v23.actions[0].frames[0].layers[0];
    EXPECT_EQ(l23.scale_y, 1.5f) << "scale y is scale x up to 2.3";
    EXPECT_EQ(l23.r, 1.0f);
    EXPECT_FLOAT_EQ(l23.g, 0.50196081f);
    EXPECT_EQ(l23.b, 0.0f);
    EXPECT_EQ(l23.a, 1.0f);
    // This is the frame without layers. Its event and both anchors must be found right after a
    // layer count of zero.
    ASSERT_EQ(v23.actions[0].frames[1].anchors.size(), 2u);
    EXPECT_EQ(v23.actions[0].frames[1].anchors[1].x, 5);
    EXPECT_EQ(v23.actions[0].frames[1].anchors[1].y, 6);
    EXPECT_EQ(v23.actions[0].frames[1].event, 0);
    EXPECT_EQ(l23.width, 0);

    const Action v24 = loaded(write_act(rich_file(2, 4)));
    EXPECT_EQ(v24.actions[0].frames[0].layers[0].scale_y, 0.5f);
    EXPECT_EQ(v24.actions[0].frames[0].layers[0].width, 0);

    const Action v25 = loaded(write_act(rich_file(2, 5)));
    EXPECT_EQ(v25.actions[0].frames[0].layers[0].width, 40);
    EXPECT_EQ(v25.actions[0].frames[0].layers[0].height, 50);
}

// ---------------------------------------------------------------------------------
// Header and truncation
// ---------------------------------------------------------------------------------

Bytes header(uint8_t major, uint8_t minor, uint16_t count)
{
    // The header is 16 bytes long. Bytes not overwritten below stay 0xAB, so a loader that gave
    // them a meaning would be noticed.
    Bytes b(16, 0xAB);
    // The minor number comes before the major one, and the action count is stored low byte first.
    const uint8_t start[] = {'A', 'C', minor, major, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
    std::copy(std::begin(start), std::end(start), b.begin());
    return b;
}

TEST(Action, HeaderErrors)
{
    EXPECT_EQ(thrown([] { loaded({}); }), read_error());
    EXPECT_EQ(thrown([] { loaded({'A'}); }), read_error());
    // Four bytes are enough for this error, so the magic is checked before the rest of the header
    // is read. With fewer than two bytes the read itself fails first.
    EXPECT_EQ(thrown([] { loaded({'A', 'X', 0, 2}); }), "runtime_error: ACT: invalid header");
    EXPECT_EQ(thrown([] { loaded({'S', 'P', 0, 2}); }), "runtime_error: ACT: invalid header");

    // A file without actions still needs its full header, and one byte less is a read error.
    Bytes fifteen = header(2, 0, 0);
    fifteen.pop_back();
    EXPECT_EQ(thrown([&] { loaded(fifteen); }), read_error());

    const Action empty = loaded(header(2, 0, 0));
    EXPECT_EQ(empty.version, 2.0f);
    EXPECT_TRUE(empty.actions.empty());
    EXPECT_TRUE(empty.sound_names.empty());

    // The header alone is a complete 2.0 file, but from 2.1 on a sound name count has to follow
    // even when there are no actions.
    EXPECT_EQ(thrown([] { loaded(header(2, 1, 0)); }), read_error()) << "2.1 needs the sound name count";
}

TEST(Action, TruncationAnywhereIsTheReadError)
{
    const Bytes full = write_act(rich_file(2, 5));
    // If the whole file did not load, the failures in the loop would say nothing about the cuts.
    ASSERT_NO_THROW(loaded(full));
    for (size_t n = 0; n < full.size(); ++n) {
        // A separate shorter vector for each length from 0 to one byte less than the full file, so
        // the cut falls inside each field in turn.
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(thrown([&] { loaded(cut); }), read_error()) << "cut at " << n;
    }
}

TEST(Action, TrailingBytesAreIgnored)
{
    Bytes b = write_act(rich_file(2, 5));
    b.insert(b.end(), {1, 2, 3, 4, 5});
    expect_same(loaded(b), expected_action(rich_file(2, 5), 25, 2.5f));
}

TEST(Action, SoundNamesAreCutAtTheirFirstZero)
{
    ActFile f;
    f.major = 2;
    f.minor = 1;
    // A name of forty characters with no zero in it must come back whole.
    const std::string forty(40, 'n');
    // The explicit length of 9 keeps the zero and the characters after it in the string. Built
    // from the literal alone it would end at "abcde" and there would be nothing to cut.
    f.sound_names = {forty, std::string("abcde\0xyz", 9), ""};
    const Action a = loaded(write_act(f));
    EXPECT_EQ(a.sound_names, (std::vector<std::string>{forty, "abcde", ""}));
}

TEST(Action, LoadReplacesEarlierContents)
{
    Action a{};
    a.load(write_act(rich_file(2, 5)));
    // Version 2.0 has no sound name section, so the old names go away only if load clears them
    // regardless of the version.
    a.load(header(2, 0, 0));
    EXPECT_TRUE(a.actions.empty());
    EXPECT_TRUE(a.sound_names.empty());
    EXPECT_EQ(a.version, 2.0f);
}

// ---------------------------------------------------------------------------------
// Hostile counts: refused before a vector is sized from them
// ---------------------------------------------------------------------------------

TEST(Action, CountsAreCheckedAgainstTheBytesLeft)
{
    // Offsets into a version 2.5 file of one action, one frame, one layer, one anchor:
    // frame count at 16, layer count at 20 + 32, anchor count after layer and event.
    ActFile base;
    // Version 2.5 has each optional section, so every kind of count is present. A change to the
    // base file shifts the offsets computed below.
    base.major = 2;
    base.minor = 5;
    ActFileAction action;
    action.frames.push_back({{ActFileLayer{}}, -1, {{1, 2}}});
    base.actions = {action};
    base.sound_names = {"a.wav"};
    const Bytes good = write_act(base);
    ASSERT_NO_THROW(loaded(good));
    // The sums come to 52 for the layer count, 104 for the anchor count and 124 for the sound name
    // count. A 2.5 layer takes 44 bytes and an anchor 16.
    const size_t layer_count_at = 16 + 4 + 32;
    const size_t anchor_count_at = layer_count_at + 4 + 44 + 4;
    const size_t sound_count_at = anchor_count_at + 4 + 16;

    // Returns a copy of the good file with one little-endian number of the given width
    // overwritten. The .at call throws if an offset lies outside the file.
    auto patched = [&](size_t at, uint32_t value, int width) {
        Bytes b = good;
        for (int i = 0; i < width; ++i)
            b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The large counts also test the arithmetic: 0x10000000 layers of 44 bytes are 11811160064
    // bytes, which does not fit in 32 bits. The last case is off by only one, so the loader may
    // get as far as a second frame before the data runs out.
    const Case cases[] = {
        {"action count", patched(4, 65535, 2)},
        {"frame count", patched(16, 0xFFFFFFFFu, 4)},
        {"layer count", patched(layer_count_at, 0x10000000u, 4)},
        {"anchor count", patched(anchor_count_at, 0xFFFFFFFFu, 4)},
        {"sound name count", patched(sound_count_at, 0x7FFFFFFFu, 4)},
        {"frame count one too many", patched(16, 2, 4)},
    };
    for (const Case& c : cases) {
        // Declared outside the lambda so that whatever load left behind can be inspected after the
        // exception.
        Action a{};
        EXPECT_EQ(thrown([&] { a.load(c.bytes); }), read_error()) << c.name;
        // A failed load may leave part of the file here, but no list may have grown to the size a
        // patched count claims.
        EXPECT_LE(a.actions.size(), 1u) << c.name;
        for (const ActAction& act : a.actions) {
            EXPECT_LE(act.frames.size(), 2u) << c.name;
            for (const ActFrame& frame : act.frames) {
                EXPECT_LE(frame.layers.size(), 1u) << c.name;
                EXPECT_LE(frame.anchors.size(), 1u) << c.name;
            }
        }
        EXPECT_LE(a.sound_names.size(), 1u) << c.name;
    }
}

// ---------------------------------------------------------------------------------
// Frame numbering
// ---------------------------------------------------------------------------------

TEST(Action, ApplyIndexedOffsetShiftsRgbaLayersOnly)
{
    Action a{};
    ActFrame frame;
    auto layer = [](int32_t index, int32_t type) {
        ActLayer l;
        l.sprite_index = index;
        l.sprite_type = type;
        return l;
    };
    // Only type 1 with a real index may move. The others are type 1 without a frame, type 0, index
    // 0, which is a real frame, and a type that is neither 0 nor 1.
    frame.layers = {layer(3, 1), layer(-1, 1), layer(3, 0), layer(0, 1), layer(5, 2)};
    // Two actions, one of them with two frames, show that the shift reaches beyond the first frame
    // of the first action.
    a.actions.resize(2);
    a.actions[0].frames = {frame};
    a.actions[1].frames = {frame, frame};

    a.apply_indexed_offset(10);
    for (const ActAction& act : a.actions)
        for (const ActFrame& f : act.frames) {
            EXPECT_EQ(f.layers[0].sprite_index, 13);
            EXPECT_EQ(f.layers[1].sprite_index, -1);
            EXPECT_EQ(f.layers[2].sprite_index, 3);
            EXPECT_EQ(f.layers[3].sprite_index, 10);
            EXPECT_EQ(f.layers[4].sprite_index, 5);
        }
    // The shift is not remembered, so a caller must apply it once per load: 3 becomes 13 and then
    // 23.
    a.apply_indexed_offset(10); // a second call adds again
    EXPECT_EQ(a.actions[1].frames[1].layers[0].sprite_index, 23);

    // An index past the range of int32_t stops at INT32_MAX. Wrapping could produce a negative
    // number, and -1 means that a layer has no frame.
    a.apply_indexed_offset(UINT64_MAX); // saturates instead of wrapping
    EXPECT_EQ(a.actions[0].frames[0].layers[0].sprite_index, INT32_MAX);
    EXPECT_EQ(a.actions[0].frames[0].layers[1].sprite_index, -1);
}

TEST(Action, LoadedFileBindsToTheSheetsFrames)
{
    // A layer of RGBA frame 0 in a sheet of 4 indexed frames addresses frame 4.
    ActFile f = rich_file(2, 5);
    Action a = loaded(write_act(f));
    // Indexed frames come first in the sheet and RGBA frames after them, so the number of indexed
    // frames is the offset: 3 + 4 = 7.
    a.apply_indexed_offset(4);
    EXPECT_EQ(a.actions[0].frames[0].layers[0].sprite_index, 7) << "type 1, index 3";
    EXPECT_EQ(a.actions[0].frames[0].layers[1].sprite_index, -1) << "type 0, no frame";
}

} // namespace
