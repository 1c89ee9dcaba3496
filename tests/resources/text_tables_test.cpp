// Map text tables: fog parameters, view points and map names, with their
// line rules and key rules. None of them throws.
#include "resources/fog_table.h"
#include "resources/map_name_table.h"
#include "resources/viewpoint_table.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds small literal texts, turned into bytes, to the three tables and checks what each load
// stores and each lookup returns. The fog and view-point tests share expect helpers that take the
// pointer from find, so those lookups go through the tables' own key folding. The map name tests
// read the entries map directly, which shows the keys exactly as stored. Several tests load twice
// into one table, and there the order matters: the first load fills it so that the second can show
// that old entries are gone.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---------------------------------------------------------------------------------
// Fog table
// ---------------------------------------------------------------------------------

void expect_fog(const FogTable::Entry* e, float near, float far, uint32_t argb, float factor, const char* what)
{
    // A failed ASSERT returns from this helper only, which keeps the null pointer from being read
    // below; the calling test still goes on.
    ASSERT_NE(e, nullptr) << what;
    EXPECT_FLOAT_EQ(e->near, near) << what;
    EXPECT_FLOAT_EQ(e->far, far) << what;
    // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF4020 gives a =
    // 128/255, r = 1, g = 64/255 and b = 32/255.
    EXPECT_FLOAT_EQ(e->a, ((argb >> 24) & 0xFF) / 255.0f) << what;
    EXPECT_FLOAT_EQ(e->r, ((argb >> 16) & 0xFF) / 255.0f) << what;
    EXPECT_FLOAT_EQ(e->g, ((argb >> 8) & 0xFF) / 255.0f) << what;
    EXPECT_FLOAT_EQ(e->b, (argb & 0xFF) / 255.0f) << what;
    EXPECT_FLOAT_EQ(e->factor, factor) << what;
}

TEST(FogTable, ReadsFiveLineRecords)
{
    FogTable t;
    // The last line has no line break and still completes the second record.
    EXPECT_TRUE(t.load(text("town01.rsw#\n0.2\n0.9\n0x80FF4020\n0.5\n"
                            "field02.rsw#\n0.1#\n1.5\nC0102030\n0.25")));
    EXPECT_EQ(t.entries.size(), 2u);
    expect_fog(t.find("town01"), 0.2f, 0.9f, 0x80FF4020, 0.5f, "with 0x");
    expect_fog(t.find("field02"), 0.1f, 1.5f, 0xC0102030, 0.25f, "without 0x, value with '#'");
    // Looks at the stored key itself, since find would also accept the name with its suffix.
    EXPECT_EQ(t.entries.count("town01"), 1u);
}

TEST(FogTable, DefaultEntry)
{
    const FogTable::Entry e{};
    EXPECT_EQ(e.near, 0.0f);
    EXPECT_EQ(e.far, 1.0f);
    EXPECT_EQ(e.r, 0.5f);
    EXPECT_EQ(e.g, 0.5f);
    EXPECT_EQ(e.b, 0.5f);
    EXPECT_EQ(e.a, 1.0f);
    EXPECT_EQ(e.factor, 0.0f);
}

TEST(FogTable, SkipsCommentsEmptyLinesAndLoneHashes)
{
    FogTable t;
    // The five lines of a record are counted after comments, blank lines and lone hashes are
    // dropped. If the tab line or the "#" counted, 0.9 would slip out of the far position and
    // every later field with it.
    EXPECT_TRUE(t.load(text("// fog table\r\n\r\n  town01.rsw #  \r\n// near\r\n0.2\r\n\t\r\n#\r\n0.9\r\n"
                            "0x80FF4020 # \r\n  // factor next\r\n0.5\r\n")));
    EXPECT_EQ(t.entries.size(), 1u);
    expect_fog(t.find("town01"), 0.2f, 0.9f, 0x80FF4020, 0.5f, "comments between the lines");
}

TEST(FogTable, IncompleteLastRecordIsDropped)
{
    FogTable t;
    // Record b has four of its five lines, so it is not stored; the result is still true because a
    // was complete.
    EXPECT_TRUE(t.load(text("a.rsw#\n1\n2\nFF000000\n3\nb.rsw#\n1\n2\nFF000000\n")));
    EXPECT_EQ(t.entries.size(), 1u);
    EXPECT_NE(t.find("a"), nullptr);
    EXPECT_EQ(t.find("b"), nullptr);

    // Three lines make no record, so the load gives false, and a from the load before is gone as
    // well.
    EXPECT_FALSE(t.load(text("only.rsw#\n1\n2\n")));
    EXPECT_TRUE(t.entries.empty());
}

TEST(FogTable, FindLowerCasesAndDropsRsw)
{
    FogTable t;
    ASSERT_TRUE(t.load(text("Town01.RSW#\n0.2\n0.9\n0x80FF4020\n0.5\n")));
    const FogTable::Entry* e = t.find("town01");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(t.find("TOWN01.RSW"), e);
    EXPECT_EQ(t.find("town01.rsw"), e);
    // Only the .rsw ending is dropped; .gat stays part of the key and so matches nothing.
    EXPECT_EQ(t.find("town01.gat"), nullptr);
    EXPECT_EQ(t.find("town0"), nullptr);
}

TEST(FogTable, KeyRules)
{
    FogTable t;
    // ".rsw" alone (4 bytes) becomes the empty key; bytes of 0x80 and above are neither
    // lower-cased nor trimmed.
    ASSERT_TRUE(t.load(text(".rsw#\n1\n2\n0\n3\n\xB0\xA1X.rsw\xA0#\n1\n2\n0\n3\n\xC4Q.rsw#\n1\n2\n0\n3\n")));
    EXPECT_EQ(t.entries.count(""), 1u);
    // The X is lower-cased, but the untrimmed 0xA0 at the end means the key does not end in .rsw,
    // so the suffix stays.
    EXPECT_EQ(t.entries.count("\xB0\xA1x.rsw\xA0"), 1u);
    EXPECT_EQ(t.entries.count("\xC4q"), 1u);
    EXPECT_NE(t.find("\xC4Q"), nullptr);
}

TEST(FogTable, LaterRecordWins)
{
    FogTable t;
    // "m.rsw" and "M" both fold to the key m, so the second record replaces the first.
    ASSERT_TRUE(t.load(text("m.rsw#\n1\n2\nFF000000\n3\nM#\n4\n5\n00FFFFFF\n6\n")));
    EXPECT_EQ(t.entries.size(), 1u);
    expect_fog(t.find("m"), 4.0f, 5.0f, 0x00FFFFFF, 6.0f, "second record");
}

TEST(FogTable, NumberRules)
{
    // Hex digits are read up to the first other character, so FFzz gives 0xFF and zz gives 0. Too
    // large a value saturates rather than losing its upper digits: 123456789ABC gives 0xFFFFFFFF,
    // not 0x56789ABC. A minus sign wraps, so -2 gives 0xFFFFFFFE.
    struct Case {
        const char* colour;
        uint32_t argb;
    };
    // clang-format off
    const Case cases[] = {
        {"0x80FF4020", 0x80FF4020}, {"0X80FF4020", 0x80FF4020}, {"80ff4020", 0x80FF4020},
        {"1FFFFFFFF", 0xFFFFFFFF},  {"123456789ABC", 0xFFFFFFFF}, {"-1", 0xFFFFFFFF},
        {"-2", 0xFFFFFFFE},         {"zz", 0},                    {"0x", 0},
        {"0", 0},                   {"FFzz", 0xFF},               {"0x0x10", 0x10},
        {"0xg1", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        FogTable t;
        ASSERT_TRUE(t.load(text(std::string("m\n1.5abc\nfar\n") + c.colour + "\n2e1\n"))) << c.colour;
        // The number lines are lenient too: "1.5abc" reads as 1.5, "far" as 0 and "2e1" as 20.
        expect_fog(t.find("m"), 1.5f, 0.0f, c.argb, 20.0f, c.colour);
    }
}

TEST(FogTable, EmptyOrCommentOnlyDataGivesFalse)
{
    FogTable t;
    ASSERT_TRUE(t.load(text("m\n1\n2\n3\n4\n")));
    EXPECT_FALSE(t.load({}));
    EXPECT_TRUE(t.entries.empty()) << "load empties the table first";
    EXPECT_FALSE(t.load(text("// nothing\n\n  \n#\n")));
    // Five zero bytes contain no line break, so they cannot form a five-line record.
    EXPECT_FALSE(t.load(Bytes(5, 0)));
}

// ---------------------------------------------------------------------------------
// View-point table
// ---------------------------------------------------------------------------------

void expect_values(const ViewPointTable::Entry* e, std::array<float, 9> want, const char* what)
{
    ASSERT_NE(e, nullptr) << what;
    // Value i comes from piece i + 1 of the line, as piece 0 is the map name.
    for (size_t i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(e->values[i], want[i]) << what << " value " << i;
}

TEST(ViewPointTable, ReadsTenFieldLines)
{
    ViewPointTable t;
    EXPECT_TRUE(t.load(text("// map#yaw...\r\n"
                            "prontera.rsw#-45#45#0#60#30#45#1.5#2#3#\r\n"
                            "\r\n"
                            "  Geffen # 1 # 2 # 3 # 4 # 5 # 6 # 7 # 8 # 9 # 10 # 11\n")));
    EXPECT_EQ(t.entries.size(), 2u);
    expect_values(t.find("prontera"), {-45, 45, 0, 60, 30, 45, 1.5f, 2, 3}, "prontera");
    // The blanks around each piece are trimmed, and the values 10 and 11 are left over once nine
    // have been taken.
    expect_values(t.find("GEFFEN.rsw"), {1, 2, 3, 4, 5, 6, 7, 8, 9}, "pieces after the tenth are ignored");
    EXPECT_EQ(t.find("geffen.gat"), nullptr);
}

TEST(ViewPointTable, EmptyFieldsAreDroppedBeforeCounting)
{
    ViewPointTable t;
    // Eleven fields, one inner one empty: ten pieces remain.
    EXPECT_TRUE(t.load(text("a#1##2#3#4#5#6#7#8#9\n")));
    expect_values(t.find("a"), {1, 2, 3, 4, 5, 6, 7, 8, 9}, "empty inner field");
    // Nine pieces: skipped.
    EXPECT_FALSE(t.load(text("b#1#2#3#4#5#6#7#8\n")));
    EXPECT_TRUE(t.entries.empty());
    // The piece between the last two hashes is a single blank; it counts as empty, which leaves
    // nine pieces.
    EXPECT_FALSE(t.load(text("c#1#2#3#4#5#6#7#8# #\n")));
}

TEST(ViewPointTable, NumbersFollowAtof)
{
    ViewPointTable t;
    EXPECT_TRUE(t.load(text("m#x#1e1#-0.5#.25#7abc#+3#0x10#-2e1#0\n")));
    const ViewPointTable::Entry* e = t.find("m");
    ASSERT_NE(e, nullptr);
    // The piece "x" holds no number, yet the line is kept and the value is 0.
    EXPECT_EQ(e->values[0], 0.0f);
    EXPECT_EQ(e->values[1], 10.0f);
    EXPECT_EQ(e->values[2], -0.5f);
    EXPECT_EQ(e->values[3], 0.25f);
    EXPECT_EQ(e->values[4], 7.0f);
    EXPECT_EQ(e->values[5], 3.0f);
    // "0x10" is read as hexadecimal, as the C library's atof does.
    EXPECT_EQ(e->values[6], 16.0f);
    EXPECT_EQ(e->values[7], -20.0f); // (a value that is no number skips the line)
    EXPECT_EQ(e->values[8], 0.0f);
}

TEST(ViewPointTable, LaterLineWinsAndLoadEmptiesFirst)
{
    ViewPointTable t;
    EXPECT_TRUE(t.load(text("m#1#1#1#1#1#1#1#1#1\nM.RSW#2#2#2#2#2#2#2#2#2")));
    EXPECT_EQ(t.entries.size(), 1u);
    expect_values(t.find("m"), {2, 2, 2, 2, 2, 2, 2, 2, 2}, "second line");
    EXPECT_FALSE(t.load({}));
    EXPECT_TRUE(t.entries.empty());
}

// ---------------------------------------------------------------------------------
// Map name table
// ---------------------------------------------------------------------------------

MapNameTable names(const std::string& s)
{
    MapNameTable t;
    t.load(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    return t;
}

void expect_name(const MapNameTable& t, const std::string& key, const std::string& name, const std::string& subtitle)
{
    // The key must be given exactly as stored, because nothing folds its case or drops its suffix
    // here.
    const auto it = t.entries.find(key);
    ASSERT_NE(it, t.entries.end()) << "key '" << key << "'";
    EXPECT_EQ(it->second.name, name) << "key '" << key << "'";
    EXPECT_EQ(it->second.subtitle, subtitle) << "key '" << key << "'";
}

TEST(MapNameTable, LineRules)
{
    const MapNameTable t = names("abc.rsw#Town, Capital City#\r\n"
                                 "x.rsw#Name   #\n"
                                 ".rsw#A#\n"
                                 "ABC.RSW#B#\r"
                                 "y.rsw#Open End\n"
                                 "z.rsw#   #\n"
                                 "// c.rsw#Comment#\n"
                                 "no hash here\n"
                                 "#Lead#\n"
                                 " k.rsw#V#\n"
                                 "m#A, B, C#\n"
                                 "n#A,B#\n"
                                 "t.rsw#Tabbed\t#\n"
                                 "\n\n\r\r");
    expect_name(t, "abc", "Town", "Capital City");
    expect_name(t, "x", "Name", "");
    // A name that is only ".rsw" keeps it, where the fog table would store the empty key.
    expect_name(t, ".rsw", "A", "");
    // Case is kept and only a lower-case .rsw is dropped. This line ends in a lone carriage
    // return, which ends a line as well.
    expect_name(t, "ABC.RSW", "B", "");
    expect_name(t, "y", "Open End", "");
    expect_name(t, "", "Lead", "");
    expect_name(t, " k", "V", "");
    // The value is split at the first comma followed by a blank, so the rest stays together as the
    // subtitle; "A,B" below has no such blank and is not split.
    expect_name(t, "m", "A", "B, C");
    expect_name(t, "n", "A,B", "");
    // Trailing spaces are cut from a name, as for x, but a tab is not.
    expect_name(t, "t", "Tabbed\t", "");
    EXPECT_EQ(t.entries.count("z"), 0u) << "a value of blanks only";
    EXPECT_EQ(t.entries.count("// c"), 0u);
    EXPECT_EQ(t.entries.size(), 10u);
}

TEST(MapNameTable, LaterLineWinsAndLoadEmptiesFirst)
{
    MapNameTable t = names("a.rsw#One, Sub#\na#Two#\n");
    // The whole entry is replaced, so the subtitle "Sub" does not survive.
    expect_name(t, "a", "Two", "");
    EXPECT_EQ(t.entries.size(), 1u);
    // A null pointer with size 0 is accepted as empty data.
    t.load(nullptr, 0);
    EXPECT_TRUE(t.entries.empty());
    const std::string cp949 = "\xC7\xC1.rsw#\xC7\xC1\xB7\xD0, \xB1\xB8#";
    t.load(reinterpret_cast<const uint8_t*>(cp949.data()), cp949.size());
    // The multi-byte text comes through byte for byte, with the suffix and the comma still
    // recognised.
    expect_name(t, "\xC7\xC1", "\xC7\xC1\xB7\xD0", "\xB1\xB8");
}

} // namespace
