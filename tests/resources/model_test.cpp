/*
 * Checks the loading, placement and compilation of models made from in-memory file descriptions. A
 * test fills an RsmFileDesc, write_rsm turns it into bytes, Model::load reads them and places the
 * nodes, and compile turns the nodes into vertex groups by texture. The loading tests follow the
 * version thresholds and the handling of bad counts, the bounds tests read the boxes and
 * transforms that load leaves in the model, and the compile tests look at positions, normals and
 * grouping. The last test goes below Model and compares two ways of summing smooth normals on
 * generated data.
 */
#include "resources/model.h"

#include "support/model_writer.h"

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

using test_support::RsmFaceDesc;
using test_support::RsmFileDesc;
using test_support::RsmNodeDesc;
using test_support::RsmTexCoordDesc;

constexpr const char* READ_ERROR = "BinaryReader: read past end of data";
constexpr float PI = 3.14159265358979f;

// Matrices are stored column by column, with the translation in elements 12 to 14.
const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Model load(const RsmFileDesc& desc)
{
    Model m;
    m.load(test_support::write_rsm(desc));
    return m;
}

// "<type>: <message>" of what load throws, or "" when it does not.
std::string load_error(const std::vector<uint8_t>& bytes)
{
    // out_of_range derives from std::exception, so its handler has to come first or truncated
    // files would be labelled as plain errors. Other standard exceptions, a failed allocation
    // included, get the error prefix.
    try {
        Model m;
        m.load(bytes);
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
    return "";
}

// A node holding one triangle with two texture coordinate entries.
RsmNodeDesc triangle_node(const std::string& name, const std::string& parent)
{
    RsmNodeDesc n;
    n.name = name;
    n.parent_name = parent;
    // Ids and names are both filled in so that the same node serves each version: the 2.3 test
    // gets its slots from the names, the 2.2 test from the ids.
    n.texture_ids = {0};
    n.texture_names = {"tex.bmp"};
    n.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    n.tex_coords = {RsmTexCoordDesc{{255, 0, 51, 102}, 0.25f, 0.5f}, RsmTexCoordDesc{{0, 0, 0, 0}, 1.0f, 1.0f}};
    RsmFaceDesc f;
    f.tex_coord_ids[1] = 1;
    f.smooth_group = 3;
    f.two_sided = 1;
    n.faces = {f};
    return n;
}

// A node holding the eight corners of the box min..max and one face over them.
RsmNodeDesc box_node(const std::string& name, const std::string& parent, std::array<float, 3> lo,
                     std::array<float, 3> hi)
{
    RsmNodeDesc n = triangle_node(name, parent);
    n.vertices.clear();
    // Bit 0 of i picks x, bit 1 picks y and bit 2 picks z, so corner 0 is lo, corner 7 is hi and
    // corner 3 is (hi x, hi y, lo z). The face kept from triangle_node uses the first three
    // corners. With lo equal to hi all eight fall on one point, which lets the bounds tests follow
    // a single position.
    for (int i = 0; i < 8; ++i)
        n.vertices.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
    return n;
}

void expect_vec3(const float* got, float x, float y, float z, const char* what, float tolerance = 1e-5f)
{
    EXPECT_NEAR(got[0], x, tolerance) << what << " x";
    EXPECT_NEAR(got[1], y, tolerance) << what << " y";
    EXPECT_NEAR(got[2], z, tolerance) << what << " z";
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

// One single-node file per version threshold: the fields a version carries are read,
// the others take their defaults, and the trailing blocks have the right widths.
TEST(ModelLoad, EachVersionThresholdReadsItsFields)
{
    // The fields hold the values expected after loading, with the default where a version does not
    // carry the field. The description sets alpha to 51, which loads as 51 / 255 = 0.2, and the x
    // position to 7, which versions from 2.2 on leave at 0.
    struct Case {
        uint8_t major, minor;
        float alpha;        // read from 1.4
        float colour0;      // texture coordinate colour, read from 1.2
        int32_t smooth;     // read from 1.2
        float axis_scale_y; // -1 from 2.2
        float position_x;   // read below 2.2
    };
    // clang-format off
    const Case cases[] = {
        {1, 1, 1.0f, 0.0f, 0, 1, 7},   {1, 2, 1.0f, 1.0f, 3, 1, 7},   {1, 3, 1.0f, 1.0f, 3, 1, 7},
        {1, 4, 0.2f, 1.0f, 3, 1, 7},   {1, 5, 0.2f, 1.0f, 3, 1, 7},   {1, 6, 0.2f, 1.0f, 3, 1, 7},
        {2, 1, 0.2f, 1.0f, 3, 1, 7},   {2, 2, 0.2f, 1.0f, 3, -1, 0},  {2, 3, 0.2f, 1.0f, 3, -1, 0},
        {3, 0, 0.2f, 1.0f, 3, -1, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.major) << "." << int(c.minor));
        RsmFileDesc desc;
        desc.major = c.major;
        desc.minor = c.minor;
        desc.alpha = 51;
        desc.anim_length = 900;
        desc.shading = 2;
        desc.textures = {"tex.bmp"};
        desc.root_name = "root";
        desc.nodes = {triangle_node("root", "")};
        desc.nodes[0].position[0] = 7;
        // Skipped keys and trailing entries get real records, so that their widths count in the
        // versions that carry them. Too wide a step runs past the end of the whole file; too
        // narrow a step leaves spare bytes, and the file shortened by one byte at the end of the
        // loop would then load.
        desc.nodes[0].skipped_keys = 2;
        desc.nodes[0].skipped_pos_keys = 1;
        desc.nodes[0].rot_keys = {{4, {0, 0, 0, 1}}};
        desc.trailing_keys = 1;
        desc.trailing_volumes = 1;
        std::vector<uint8_t> bytes = test_support::write_rsm(desc);

        Model m;
        m.load(bytes);
        EXPECT_FLOAT_EQ(m.version, c.major + c.minor / 10.0f);
        EXPECT_FLOAT_EQ(m.alpha, c.alpha);
        EXPECT_EQ(m.anim_length, 900u);
        EXPECT_EQ(m.shading, 2u);
        ASSERT_EQ(m.textures, std::vector<std::string>{"tex.bmp"});
        ASSERT_EQ(m.nodes.size(), 1u);
        const RsmNode& n = m.nodes[0];
        EXPECT_EQ(n.name, "root");
        EXPECT_TRUE(n.only);
        EXPECT_EQ(n.texture_ids, std::vector<int32_t>{0});
        EXPECT_EQ(n.vertices, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 0, 1}));
        ASSERT_EQ(n.tex_coords.size(), 12u);
        EXPECT_FLOAT_EQ(n.tex_coords[0], c.colour0);
        EXPECT_FLOAT_EQ(n.tex_coords[2], c.colour0 * 0.2f);
        EXPECT_FLOAT_EQ(n.tex_coords[4], 0.25f);
        EXPECT_FLOAT_EQ(n.tex_coords[5], 0.5f);
        ASSERT_EQ(n.faces.size(), 1u);
        EXPECT_EQ(n.faces[0].tex_coord_ids[1], 1);
        EXPECT_EQ(n.faces[0].two_sided, 1);
        EXPECT_EQ(n.faces[0].smooth_group, c.smooth);
        ASSERT_EQ(n.rot_keys.size(), 1u);
        EXPECT_EQ(n.rot_keys[0].frame, 4u);
        EXPECT_FLOAT_EQ(n.position[0], c.position_x);
        EXPECT_FLOAT_EQ(n.axis_scale[1], c.axis_scale_y);
        EXPECT_EQ(m.root, 0);

        // The last trailing entry is the last thing read: one byte less fails.
        bytes.pop_back();
        EXPECT_EQ(load_error(bytes), std::string("out_of_range: ") + READ_ERROR);
    }
}

TEST(ModelLoad, EveryCutOfTheNodeDataFailsWithTheReadError)
{
    const std::pair<uint8_t, uint8_t> versions[] = {{1, 1}, {1, 6}, {2, 1}, {2, 2}, {2, 3}};
    for (auto [major, minor] : versions) {
        RsmFileDesc desc;
        desc.major = major;
        desc.minor = minor;
        desc.textures = {"a.bmp"};
        desc.nodes = {triangle_node("root", ""), triangle_node("kid", "root")};
        desc.nodes[1].texture_anims = {{1, 0}};
        desc.nodes[1].faces[0].length = 40;
        std::vector<uint8_t> bytes = test_support::write_rsm(desc);
        EXPECT_EQ(load_error(bytes), "");
        // The cuts start at 0, so the empty file is covered, and stop one byte short of the full
        // size, which has just been shown to load.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            ASSERT_EQ(load_error(prefix), std::string("out_of_range: ") + READ_ERROR)
                << "version " << int(desc.major) << "." << int(desc.minor) << ", cut at " << cut;
        }
    }
}

TEST(ModelLoad, WrongMagicQuotesWhatWasRead)
{
    RsmFileDesc desc;
    desc.magic = "ZOSX";
    EXPECT_EQ(load_error(test_support::write_rsm(desc)),
              "error: Model::load() - Invalid header \"ZOSX\", expected \"ZOSM\"");
    // The explicit size keeps the NUL as the fourth byte, and the message quotes the text only up
    // to it. Three bytes alone fail as a short read, before the magic is judged.
    desc.magic = std::string("ZOS\0", 4);
    EXPECT_EQ(load_error(test_support::write_rsm(desc)),
              "error: Model::load() - Invalid header \"ZOS\", expected \"ZOSM\"");
    EXPECT_EQ(load_error({'Z', 'O', 'S'}), std::string("out_of_range: ") + READ_ERROR);
}

// Counts are signed in the file. A list sized before it is read fails on a negative
// count; a list read or skipped entry by entry takes a count of zero or less as no
// entries, so a file whose trailing bytes read as a negative count still loads. A count
// whose entries cannot fit in what is left fails either way.
TEST(ModelLoad, CountsAreCheckedByHowTheirListIsRead)
{
    // patch is a plain function pointer, so the lambdas in the table must not capture anything.
    // The values are the unsigned form of a signed count: 0xFFFFFFFF is -1, 0xFFFFFFF0 is -16 and
    // 0x80000000 is the lowest 32-bit value.
    struct Case {
        const char* name;
        uint8_t major, minor;
        void (*patch)(RsmFileDesc&);
        bool loads;
    };
    const Case cases[] = {
        // Sized before reading.
        {"node count", 1, 4, [](RsmFileDesc& s) { s.node_count = 0xFFFFFFFFu; }, false},
        {"node count too big", 1, 4, [](RsmFileDesc& s) { s.node_count = 5000; }, false},
        {"2.3 name list", 2, 3, [](RsmFileDesc& s) { s.texture_count = 0xFFFFFFFFu; }, false},
        {"texture slots", 1, 4, [](RsmFileDesc& s) { s.nodes[0].slot_count = 0xFFFFFFFFu; }, false},
        {"vertices", 1, 4, [](RsmFileDesc& s) { s.nodes[0].vertex_count = 0xFFFFFFFFu; }, false},
        {"vertices too many", 1, 4, [](RsmFileDesc& s) { s.nodes[0].vertex_count = 100000; }, false},
        {"texture coordinates", 1, 4, [](RsmFileDesc& s) { s.nodes[0].tex_coord_count = 0xFFFFFFF0u; }, false},
        {"faces", 2, 2, [](RsmFileDesc& s) { s.nodes[0].face_count = 0xFFFFFFFFu; }, false},
        {"rotation keys", 1, 4, [](RsmFileDesc& s) { s.nodes[0].rot_key_count = 0xFFFFFFFFu; }, false},
        // Read entry by entry: negative is none.
        {"1.x texture names", 1, 4, [](RsmFileDesc& s) { s.texture_count = 0x80000000u; }, true},
        {"2.2 first name list", 2, 2, [](RsmFileDesc& s) { s.texture_count = 0xFFFFFFFEu; }, true},
        {"skipped keys", 1, 6, [](RsmFileDesc& s) { s.nodes[0].skipped_key_count = 0xFFFFFFFFu; }, true},
        {"skipped position keys", 2, 2, [](RsmFileDesc& s) { s.nodes[0].skipped_pos_key_count = 0xFFFFFFFFu; }, true},
        {"texture animations", 2, 3, [](RsmFileDesc& s) { s.nodes[0].texture_anim_count = 0xFFFFFFFFu; }, true},
        {"trailing keys", 1, 4, [](RsmFileDesc& s) { s.trailing_keys = 0xFFFFFFFFu; }, true},
        {"trailing volumes", 1, 4, [](RsmFileDesc& s) { s.trailing_volumes = 0x80000001u; }, true},
        // Read entry by entry, but more entries than bytes left.
        {"1.x texture names too many", 1, 4, [](RsmFileDesc& s) { s.texture_count = 5000; }, false},
        {"skipped keys too many", 1, 6, [](RsmFileDesc& s) { s.nodes[0].skipped_key_count = 5000; }, false},
        {"trailing volumes too many", 1, 4, [](RsmFileDesc& s) { s.trailing_volumes = 2; }, false},
    };
    for (const Case& c : cases) {
        RsmFileDesc desc;
        desc.major = c.major;
        desc.minor = c.minor;
        desc.nodes = {triangle_node("root", "")};
        // The trailing counts are then written without entries behind them. That makes a count of
        // 2 too large for the data, while a negative count simply ends the file.
        desc.trailing_entries = false;
        Model plain; // the same file without the odd count
        plain.load(test_support::write_rsm(desc));
        // The patch changes desc in place, so the plain file has to be loaded before it. Comparing
        // with plain instead of an empty list matters for 2.3, where the node's own tex.bmp ends
        // up in the model's list.
        c.patch(desc);
        const std::vector<uint8_t> bytes = test_support::write_rsm(desc);
        if (c.loads) {
            Model m;
            EXPECT_NO_THROW(m.load(bytes)) << c.name;
            EXPECT_EQ(m.nodes.size(), 1u) << c.name;
            EXPECT_EQ(m.textures, plain.textures) << c.name;
        } else {
            // A huge count must end as a read error and not as a failed allocation, which
            // load_error would label differently.
            EXPECT_EQ(load_error(bytes), std::string("out_of_range: ") + READ_ERROR) << c.name;
        }
    }
}

TEST(ModelLoad, Version22ReadsBothNameListsAndSkipsLongFaceRecords)
{
    RsmFileDesc desc;
    desc.major = 2;
    desc.minor = 2;
    desc.textures = {"a.bmp", "b.bmp"};
    desc.textures2 = {"c.bmp"};
    RsmNodeDesc n = triangle_node("body", "");
    // Ids count through both name lists joined, so 2 is c.bmp, the only name of the second list.
    n.texture_ids = {2, 0};
    RsmFaceDesc second;
    second.vertex_ids[0] = 2;
    second.vertex_ids[2] = 0;
    second.texture_slot = 1;
    second.smooth_group = 9;
    n.faces[0].length = 40; // 16 bytes beyond the 24 read
    second.length = 20;     // shorter than 24: the 24 bytes are still read
    n.faces.push_back(second);
    // The kid node comes after the two odd face records, so its name and parent read correctly
    // only if the loader advanced by 40 bytes for the first record and 24 for the second.
    desc.nodes = {n, triangle_node("kid", "body")};
    Model m = load(desc);
    EXPECT_EQ(m.textures, (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
    EXPECT_EQ(m.nodes[0].texture_ids, (std::vector<int32_t>{2, 0}));
    ASSERT_EQ(m.nodes[0].faces.size(), 2u);
    EXPECT_EQ(m.nodes[0].faces[1].vertex_ids[0], 2);
    EXPECT_EQ(m.nodes[0].faces[1].texture_slot, 1);
    EXPECT_EQ(m.nodes[0].faces[1].smooth_group, 9);
    for (const RsmNode& node : m.nodes) {
        EXPECT_FALSE(node.only);
        expect_vec3(node.position, 0, 0, 0, "position");
        expect_vec3(node.scale, 1, 1, 1, "scale");
        expect_vec3(node.axis_scale, 1, -1, 1, "axis_scale");
    }
    EXPECT_EQ(m.nodes[1].name, "kid");
    EXPECT_EQ(m.nodes[1].parent_name, "body");
}

TEST(ModelLoad, Version23NodeTextureNamesResolveOrAppend)
{
    RsmFileDesc desc;
    desc.major = 2;
    desc.minor = 3;
    desc.textures = {"a.bmp", "b.bmp", "a.bmp"};
    RsmNodeDesc first = triangle_node("root", "");
    // A name takes the index of its first match, so a.bmp gives 0 and not 2, although the model
    // list keeps the duplicate. new.bmp is not known yet and is appended as index 3; the kid node
    // then finds it there, and its other.bmp becomes 4.
    first.texture_names = {"b.bmp", "new.bmp", "a.bmp"};
    first.texture_anims = {{2, 3}, {}};
    RsmNodeDesc second = triangle_node("kid", "root");
    // The size of 10 covers b.bmp, the NUL and junk. The name ends at the NUL and so matches index
    // 1.
    second.texture_names = {"new.bmp", std::string("b.bmp\0junk", 10), "other.bmp"};
    desc.nodes = {first, second};
    Model m = load(desc);
    EXPECT_EQ(m.textures, (std::vector<std::string>{"a.bmp", "b.bmp", "a.bmp", "new.bmp", "other.bmp"}));
    EXPECT_EQ(m.nodes[0].texture_ids, (std::vector<int32_t>{1, 3, 0}));
    EXPECT_EQ(m.nodes[1].texture_ids, (std::vector<int32_t>{3, 1, 4}));
}

TEST(ModelLoad, RootIsTheLastNodeNamedInTheHeaderElseTheFirst)
{
    RsmFileDesc desc;
    desc.root_name = "top";
    // Nodes 1 and 2 both match, and the last match gives 2. Without a match the root falls back to
    // node 0. In the third part, comparing empty strings would give node 1 instead.
    desc.nodes = {triangle_node("a", ""), triangle_node("top", ""), triangle_node("top", "")};
    EXPECT_EQ(load(desc).root, 2);
    desc.root_name = "missing";
    EXPECT_EQ(load(desc).root, 0);
    desc.root_name = "";
    desc.nodes[1].name = ""; // an empty root name matches nothing
    EXPECT_EQ(load(desc).root, 0);
}

// ---------------------------------------------------------------------------
// Node walk and bounds
// ---------------------------------------------------------------------------

TEST(ModelBounds, NoNodesKeepsTheResetBoxAndCompilesToNothing)
{
    // The box starts inverted, with max at -1e30 and min at 1e30, so that the first vertex
    // replaces both. With no vertices mid is (max + min) / 2 = 0 and range is (max - min) / 2 =
    // -1e30, so a negative range marks an empty box.
    Model m = load(RsmFileDesc{});
    expect_vec3(m.bbox_max, -1e30f, -1e30f, -1e30f, "max", 1e24f);
    expect_vec3(m.bbox_min, 1e30f, 1e30f, 1e30f, "min", 1e24f);
    expect_vec3(m.bbox_mid, 0, 0, 0, "mid");
    expect_vec3(m.bbox_range, -1e30f, -1e30f, -1e30f, "range", 1e24f);
    expect_vec3(m.bbox_center, 0, 0, 0, "center");
    EXPECT_TRUE(m.compile(IDENTITY).empty());
}

TEST(ModelBounds, ChildPlacementAccumulatesPositionRotationAndScale)
{
    RsmFileDesc desc;
    RsmNodeDesc root = box_node("root", "", {0, 0, 0}, {0, 0, 0});
    root.position[0] = 1;
    root.position[1] = 2;
    root.position[2] = 3;
    root.scale[0] = root.scale[1] = root.scale[2] = 2;
    RsmNodeDesc kid = triangle_node("kid", "root");
    kid.vertices = {{1, 0, 0}};
    // With a single vertex no valid triangle is left, so the face goes. The bounds come from the
    // vertices and do not need one.
    kid.faces.clear();
    kid.position[0] = 1;
    kid.rotation_angle = PI / 2;
    // The axis has length 2 and must be normalised before use, or the quarter turn would come out
    // distorted.
    kid.rotation_axis[1] = 2; // not unit length
    desc.nodes = {root, kid};
    Model m = load(desc);

    // The kid's position passes through the root's scale and move: 2 * (1, 0, 0) + (1, 2, 3) = (3,
    // 2, 3). Column 0 is the rotated x axis (0, 0, -1) times 2.
    const float* t = m.nodes[1].transform;
    expect_vec3(t + 12, 3, 2, 3, "kid translation");
    expect_vec3(t + 0, 0, 0, -2, "kid column 0");
    // (1, 0, 0) -> rotated (0, 0, -1) -> moved (1, 0, -1) -> scaled and moved (3, 2, 1).
    expect_vec3(m.nodes[1].bbox_max, 3, 2, 1, "kid max");
    expect_vec3(m.nodes[1].bbox_min, 3, 2, 1, "kid min");
    expect_vec3(m.nodes[0].bbox_max, 1, 2, 3, "root max");
    expect_vec3(m.bbox_max, 3, 2, 3, "model max");
    expect_vec3(m.bbox_min, 1, 2, 1, "model min");
    // range is half the extent: (3 - 1) / 2 = 1 in x and z, and 0 in y, where both points sit at
    // 2.
    expect_vec3(m.bbox_range, 1, 0, 1, "model range");
    expect_vec3(m.bbox_mid, 2, 2, 2, "model mid");
    expect_vec3(m.bbox_center, 2, 2, 2, "model center");
}

TEST(ModelBounds, FirstRotationKeyWinsAndAZeroAxisDoesNotRotate)
{
    const float s = std::sqrt(0.5f);
    RsmFileDesc desc;
    // The box is the single point (1, 0, 0), which turns about x leave in place. The second key
    // and the axis with its angle both turn about x, so only the first key can bring the point to
    // (0, 1, 0).
    RsmNodeDesc node = box_node("root", "", {1, 0, 0}, {1, 0, 0});
    node.rot_keys = {{0, {0, 0, s, s}}, {10, {s, 0, 0, s}}}; // 90 degrees about z, then about x
    node.rotation_angle = 1.0f;
    node.rotation_axis[0] = 1; // ignored while keys exist
    desc.nodes = {node};
    expect_vec3(load(desc).nodes[0].bbox_max, 0, 1, 0, "keyed");

    desc.nodes[0].rot_keys.clear();
    // The angle stays nonzero while the axis has length 0, so normalising the axis would divide by
    // zero. The point must stay where it is.
    desc.nodes[0].rotation_axis[0] = 0;
    desc.nodes[0].rotation_angle = 2.0f;
    expect_vec3(load(desc).nodes[0].bbox_max, 1, 0, 0, "zero axis");
}

TEST(ModelBounds, OffsetAppliesAfterTheOffsetMatrixAndNotForTheOnlyNode)
{
    RsmNodeDesc node = box_node("root", "", {1, 0, 0}, {1, 0, 0});
    // The order shows in the pair: turning (1, 0, 0) to (0, 1, 0) and then adding 10 in x gives
    // (10, 1, 0), while adding first would give (11, 0, 0) and then (0, 11, 0).
    node.offset[0] = 10;
    const float quarter_turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1}; // (1, 0, 0) -> (0, 1, 0)
    std::memcpy(node.offset_matrix, quarter_turn, sizeof quarter_turn);

    RsmFileDesc single;
    single.nodes = {node};
    expect_vec3(load(single).nodes[0].bbox_max, 0, 1, 0, "only node");

    RsmFileDesc pair;
    pair.nodes = {node, box_node("kid", "root", {0, 0, 0}, {0, 0, 0})};
    Model m = load(pair);
    expect_vec3(m.nodes[0].bbox_max, 10, 1, 0, "offset after the matrix");
    expect_vec3(m.nodes[1].bbox_max, 0, 0, 0, "the offset is not inherited");
}

TEST(ModelBounds, UnreachedNodesStayUnplacedAndCyclesEnd)
{
    RsmFileDesc desc;
    // root names its own grandchild as parent; "lost" hangs under a missing node;
    // "twin" repeats the name "mid" below "leaf" (a second way into the cycle).
    desc.root_name = "root";
    // Children are found by parent name, so leaf counts as a child of both nodes named mid, and
    // root as a child of leaf. A walk that did not stop at nodes already placed would never end.
    desc.nodes = {box_node("root", "leaf", {0, 0, 0}, {1, 1, 1}), box_node("mid", "root", {2, 2, 2}, {2, 2, 2}),
                  box_node("leaf", "mid", {3, 3, 3}, {3, 3, 3}), box_node("lost", "nobody", {9, 9, 9}, {9, 9, 9}),
                  box_node("mid", "leaf", {4, 4, 4}, {4, 4, 4})};
    Model m = load(desc);
    expect_vec3(m.nodes[0].bbox_max, 1, 1, 1, "root placed once");
    expect_vec3(m.nodes[1].bbox_max, 2, 2, 2, "mid");
    expect_vec3(m.nodes[2].bbox_max, 3, 3, 3, "leaf");
    expect_vec3(m.nodes[4].bbox_max, 4, 4, 4, "twin mid under leaf");
    for (float v : m.nodes[3].transform)
        EXPECT_EQ(v, 0.0f) << "lost transform";
    expect_vec3(m.nodes[3].bbox_max, -1e30f, -1e30f, -1e30f, "lost max", 1e24f);
    // The lost node would push the maximum to 9 if it were counted, so nodes the walk does not
    // reach stay out of the model box.
    expect_vec3(m.bbox_max, 4, 4, 4, "model max");
    expect_vec3(m.bbox_min, 0, 0, 0, "model min");

    // The lost node still compiles, with every position at the origin (its zero
    // transform wipes the model matrix and the centring too).
    size_t at_origin = 0;
    // The other nodes cannot add to the count. The model box runs from 0 to 4, so centring takes 2
    // from x and z and 4 from y: mid at (2, 2, 2) lands on (0, -2, 0) and its twin at (4, 4, 4) on
    // (2, 0, 2). The three hits are the corners of the lost node's face.
    for (const RsmMeshGroup& g : m.compile(IDENTITY))
        for (const RsmVertex& v : g.vertices)
            at_origin += v.position[0] == 0 && v.position[1] == 0 && v.position[2] == 0;
    EXPECT_EQ(at_origin, 3u);
}

// ---------------------------------------------------------------------------
// Compilation
// ---------------------------------------------------------------------------

TEST(ModelCompile, CentresTheFootprintAndPutsTheTopAtZero)
{
    RsmFileDesc desc;
    desc.alpha = 128;
    desc.nodes = {box_node("root", "", {-5, 0, -5}, {5, 10, 5})};
    RsmFaceDesc top; // (5, 10, 5), (-5, 10, 5), (5, 10, -5)
    top.vertex_ids[0] = 7;
    top.vertex_ids[1] = 6;
    top.vertex_ids[2] = 3;
    top.tex_coord_ids[2] = 1;
    desc.nodes[0].faces = {top};
    Model m = load(desc);
    expect_vec3(m.bbox_center, 0, 5, 0, "center");

    // The matrix applies after centring: corner 7 at (5, 10, 5) becomes (5, 0, 5) once the centre
    // is taken from x and z and the top from y, and then x moves by 100 to 105.
    const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1};
    std::vector<RsmMeshGroup> groups = m.compile(moved);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].vertices.size(), 3u);
    const RsmVertex* v = groups[0].vertices.data();
    expect_vec3(v[0].position, 105, 0, 5, "corner 0");
    expect_vec3(v[1].position, 95, 0, 5, "corner 1");
    expect_vec3(v[2].position, 105, 0, -5, "corner 2");
    EXPECT_FLOAT_EQ(v[0].uv[0], 0.25f);
    EXPECT_FLOAT_EQ(v[0].uv[1], 0.5f);
    EXPECT_FLOAT_EQ(v[2].uv[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1].alpha, 128 / 255.0f);
    expect_vec3(v[0].normal, 0, -1, 0, "shading 0 normal");
}

TEST(ModelCompile, FlatNormalsAreTransformedButNotRenormalised)
{
    RsmFileDesc desc;
    desc.shading = 1;
    desc.nodes = {triangle_node("root", "")}; // (0,0,0), (1,0,0), (0,0,1): normal (0, -1, 0)
    Model m = load(desc);
    // Scaling y by 3 tells the possible treatments apart: the matrix applied directly gives (0,
    // -3, 0), while renormalising would give -1 in y and an inverse transpose -1/3. A caller that
    // needs unit normals has to normalise them itself.
    const float stretch[16] = {1, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<RsmMeshGroup> groups = m.compile(stretch);
    ASSERT_EQ(groups.size(), 1u);
    for (const RsmVertex& v : groups[0].vertices)
        expect_vec3(v.normal, 0, -3, 0, "flat normal");
}

// Two faces meeting at vertices 0 and 2: face A (0, 1, 2) faces +z, face B (0, 3, 2)
// faces +x.
struct SmoothCase {
    const char* name;
    int32_t group_a, group_b;
    float shared_a[3]; // normal at vertex 0 in face A
    float shared_b[3]; // normal at vertex 0 in face B
    float only_b[3];   // normal at vertex 3
};

TEST(ModelCompile, SmoothNormalsAverageWithinAGroupOnly)
{
    const float h = std::sqrt(0.5f);
    // In the first case the face normals (0, 0, 1) and (1, 0, 0) add up to (1, 0, 1), which
    // normalises to h in x and z. Groups 32 and -1 lie outside 0 to 31 and fall back to (0, -1,
    // 0), while group 0 is an ordinary group.
    const SmoothCase cases[] = {
        {"same group", 4, 4, {h, 0, h}, {h, 0, h}, {1, 0, 0}},
        {"different groups", 4, 5, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}},
        {"group out of range", 4, 32, {0, 0, 1}, {0, -1, 0}, {0, -1, 0}},
        {"negative group", -1, 0, {0, -1, 0}, {1, 0, 0}, {1, 0, 0}},
    };
    for (const SmoothCase& c : cases) {
        RsmFileDesc desc;
        desc.shading = 2;
        RsmNodeDesc n = triangle_node("root", "");
        n.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
        RsmFaceDesc a, b;
        a.smooth_group = c.group_a;
        b.vertex_ids[1] = 3;
        b.smooth_group = c.group_b;
        n.faces = {a, b};
        desc.nodes = {n};
        std::vector<RsmMeshGroup> groups = load(desc).compile(IDENTITY);
        ASSERT_EQ(groups.size(), 1u) << c.name;
        ASSERT_EQ(groups[0].vertices.size(), 6u) << c.name;
        // Vertices come out face by face in corner order and are not shared: 0 to 2 belong to face
        // A, 3 to 5 to face B. Face B starts at vertex 0 and has vertex 3 as its second corner,
        // hence entries 3 and 4.
        const RsmVertex* v = groups[0].vertices.data();
        SCOPED_TRACE(c.name);
        expect_vec3(v[0].normal, c.shared_a[0], c.shared_a[1], c.shared_a[2], "vertex 0 in A");
        expect_vec3(v[3].normal, c.shared_b[0], c.shared_b[1], c.shared_b[2], "vertex 0 in B");
        expect_vec3(v[4].normal, c.only_b[0], c.only_b[1], c.only_b[2], "vertex 3 in B");
    }
}

TEST(ModelCompile, BadFacesAreDroppedWholeAndGroupsFollowModelTextures)
{
    RsmFileDesc desc;
    desc.textures = {"a.bmp"};
    RsmNodeDesc first = triangle_node("root", "");
    // The slots map to model textures 0, 7, 0 and -1. These ids are not checked against the
    // model's single texture, so 7 and -1 keep groups of their own; here a face is dropped for its
    // slot index, a vertex id or a texture coordinate id.
    first.texture_ids = {0, 7, 0, static_cast<uint32_t>(-1)};
    RsmFaceDesc good, bad_tc, bad_slot, bad_vertex, other_slot, negative;
    bad_tc.tex_coord_ids[1] = 2; // only two entries
    bad_slot.texture_slot = 4;
    bad_vertex.vertex_ids[2] = 3;
    other_slot.texture_slot = 2; // also model texture 0
    negative.texture_slot = 3;
    RsmFaceDesc seven;
    seven.texture_slot = 1;
    first.faces = {good, bad_tc, bad_slot, bad_vertex, other_slot, seven, negative};
    RsmNodeDesc second = triangle_node("kid", "root"); // slot 0 -> model texture 0
    RsmNodeDesc no_slots = triangle_node("bare", "root");
    // Without slots even slot 0 is out of range, so this node adds nothing.
    no_slots.texture_ids.clear();
    desc.nodes = {first, second, no_slots};

    std::map<int32_t, size_t> sizes;
    for (const RsmMeshGroup& g : load(desc).compile(IDENTITY)) {
        EXPECT_EQ(sizes.count(g.texture), 0u) << "texture " << g.texture << " twice";
        sizes[g.texture] = g.vertices.size();
    }
    // Texture 0 collects three faces of three vertices: two from the root through slots 0 and 2,
    // and one from the kid.
    EXPECT_EQ(sizes, (std::map<int32_t, size_t>{{-1, 3}, {0, 9}, {7, 3}}));
}

// The linear accumulation gives bit for bit the sums of the per-vertex face scan,
// with degenerate faces, faces past the vertex count and several groups.
TEST(ModelCompile, LinearSmoothNormalsMatchTheFaceScanExactly)
{
    RsmNode node;
    // The fixed seed gives the same data in each run. The multiplication may wrap, which is well
    // defined for unsigned values.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    for (int i = 0; i < 60 * 3; ++i)
        node.vertices.push_back(static_cast<float>(next() % 2000) / 100.0f - 10.0f);
    for (int f = 0; f < 400; ++f) {
        RsmFace face;
        for (uint16_t& id : face.vertex_ids)
            id = static_cast<uint16_t>(next() % 62); // 60 and 61 are past the end
        // Repeating a corner makes a triangle without area, whose normal has no direction.
        if (f % 17 == 0)
            face.vertex_ids[2] = face.vertex_ids[0];
        face.smooth_group = static_cast<int32_t>(next() % 5) - 1; // -1 .. 3
        node.faces.push_back(face);
    }
    const float matrix[16] = {0.5f, 0.1f, 0, 0, -0.2f, 2, 0.3f, 0, 0, 0.4f, 1.5f, 0, 3, 4, 5, 1};
    std::vector<float> face_normals;
    uint32_t used = rsm_normals::face_normals(node, matrix, face_normals);
    // Groups 0 to 3 set bits 0 to 3, which gives 0xF; group -1 must not set a bit.
    EXPECT_EQ(used, 0xFu);
    std::vector<float> linear[32], scan[32];
    rsm_normals::smooth_normals(node, face_normals, used, linear);
    rsm_normals::smooth_normals_by_scan(node, face_normals, used, scan);
    for (int g = 0; g < 32; ++g) {
        ASSERT_EQ(linear[g].size(), scan[g].size()) << "group " << g;
        // Float sums depend on the order of the additions, so the linear version has to add the
        // faces in an order that gives the same rounding as the scan. Comparing bytes also tells 0
        // from -0 and accepts NaN values with equal bits, which == would not.
        for (size_t i = 0; i < linear[g].size(); ++i)
            ASSERT_EQ(std::memcmp(&linear[g][i], &scan[g][i], sizeof(float)), 0)
                << "group " << g << " float " << i << ": " << linear[g][i] << " vs " << scan[g][i];
    }
}

} // namespace
