// The item database: the line reader of the item-info table (blocks, keys, description
// lists, nested lists of other keys), the archive load and pack merge, and the loose
// file loader.
#include "data/item_db.h"

#include "log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using test_support::TempDir;
using test_support::write_file;

namespace {

// Every field of a record on one line, so a failed comparison shows what differs.
std::string dump(const ItemInfo* item)
{
    // A failed lookup gets its own text, so tests can compare a missing item the same way as a
    // present one.
    if (!item)
        return "(none)";
    // The order and spelling here are part of the tests: some compare the whole line, others
    // search it for a piece such as "slots=5", so a change breaks expected strings throughout the
    // file.
    std::string out = "idn='" + item->identifiedDisplayName + "' udn='" + item->unidentifiedDisplayName + "' irn='" +
                      item->identifiedResourceName + "' urn='" + item->unidentifiedResourceName + "' desc=[";
    // The bar goes before each string but the first, so two strings a and b print as [a|b]. An
    // empty list and a list of one empty string both print as [].
    for (size_t i = 0; i < item->identifiedDescriptionName.size(); ++i)
        out += (i ? "|" : "") + item->identifiedDescriptionName[i];
    out += "] slots=" + std::to_string(item->slotCount) + " class=" + std::to_string(item->ClassNum);
    return out;
}

// Passes the length explicitly, so the end of the text comes from the size and not from a
// terminator. The last argument is the source name that turns up in the log line.
size_t load(ItemDb& db, const std::string& text)
{
    return db.load_from_buffer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "data.zoth/itemInfo.lub");
}

// The returned number is the size of the table after the merge, not the number of blocks read or
// added: merging two blocks into two items, one of them already there, gives 3.
size_t merge(ItemDb& db, const std::string& text)
{
    return db.merge_from_buffer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "vyn.tbx/itemInfo.lub");
}

// Two items as the table writes them.
const char* const TWO_ITEMS = "tbl = {\n"
                              "\t[501] = {\n"
                              "\t\tunidentifiedDisplayName = \"Red Potion\",\n"
                              "\t\tunidentifiedResourceName = \"red_potion_u\",\n"
                              "\t\tunidentifiedDescriptionName = {\n"
                              "\t\t\t\"Not this one\"\n"
                              "\t\t},\n"
                              "\t\tidentifiedDisplayName = \"Red Potion\",\n"
                              "\t\tidentifiedResourceName = \"red_potion\",\n"
                              "\t\tidentifiedDescriptionName = {\n"
                              "\t\t\t\"A potion made from\",\n"
                              "\t\t\t\"red herbs.\"\n"
                              "\t\t},\n"
                              "\t\tslotCount = 0,\n"
                              "\t\tClassNum = 0\n"
                              "\t},\n"
                              "\t[1101] = {\n"
                              "\t\tidentifiedDisplayName = \"Sword\",\n"
                              "\t\tidentifiedResourceName = \"sword\",\n"
                              "\t\tidentifiedDescriptionName = { \"A sword.\", \"Sharp.\" },\n"
                              "\t\tslotCount = 3,\n"
                              "\t\tClassNum = 2\n"
                              "\t}\n"
                              "}\n";

} // namespace

// ---------------------------------------------------------------------------------
// The line reader
// ---------------------------------------------------------------------------------

TEST(ItemDbParse, ReadsEveryKeyOfEachBlock)
{
    // Has to exist before the load, or the line logged by it would not be captured.
    LogCapture log;
    ItemDb db;
    EXPECT_EQ(load(db, TWO_ITEMS), 2u);
    // The unidentified description in the text, "Not this one", must not leak into desc, although
    // its key ends in the same words and its list has the same form.
    EXPECT_EQ(dump(db.find(501)), "idn='Red Potion' udn='Red Potion' irn='red_potion' urn='red_potion_u' "
                                  "desc=[A potion made from|red herbs.] slots=0 class=0");
    // Keys the block leaves out stay as empty strings, here both unidentified names.
    EXPECT_EQ(dump(db.find(1101)), "idn='Sword' udn='' irn='sword' urn='' desc=[A sword.|Sharp.] slots=3 class=2");
    EXPECT_EQ(db.find(502), nullptr);
    EXPECT_TRUE(log.contains("ItemDb: loaded 2 items from data.zoth/itemInfo.lub\n")) << log.text();
}

TEST(ItemDbParse, BlockHeaders)
{
    struct Case {
        const char* header;
        uint16_t id; // 0: the line opens no block
    };
    // The kept ids follow from arithmetic modulo 65536: 70000 - 65536 = 4464, and 2^32 is a
    // multiple of 65536, which leaves 501 of the long number.
    const Case cases[] = {
        {"[501] = {", 501},        {"  [501 ] = {", 501}, {"[501]={", 501},  {"[501]\t=\t{ -- rest ignored", 501},
        {"[70000] = {", 4464},     // the table keeps the low 16 bits
        {"[4294967797] = {", 501}, // 2^32 + 501: still the low 16 bits, no overflow
        {"[ 501] = {", 0},         // a digit must follow '[' at once
        {"[501] = ", 0},           {"[501] {", 0},        {"[50a1] = {", 0}, {"501 = {", 0},
    };
    for (const Case& c : cases) {
        // A fresh database per case, so that size() speaks for this header alone.
        ItemDb db;
        // The key and the closing brace follow a refused header too. They must then have no
        // effect, which the size of 0 confirms.
        load(db, std::string(c.header) + "\nidentifiedDisplayName = \"X\"\n}\n");
        if (c.id) {
            EXPECT_EQ(db.size(), 1u) << c.header;
            EXPECT_EQ(dump(db.find(c.id)), "idn='X' udn='' irn='' urn='' desc=[] slots=0 class=0") << c.header;
        } else {
            EXPECT_EQ(db.size(), 0u) << c.header;
        }
    }
}

TEST(ItemDbParse, KeyValues)
{
    struct Case {
        const char* line;
        // A piece of the dump, not all of it; fields outside the piece are not checked.
        const char* expect;
    };
    // Numbers too large for 32 bits stop at the nearest limit instead of wrapping, and a value
    // without digits reads as 0. A string runs from the first quote to the next one, so "a" .. "b"
    // gives a, and a string that is never closed gives an empty value.
    const Case cases[] = {
        {"slotCount = 2,", "slots=2 class=0"},
        {"slotCount = -1", "slots=-1 class=0"},
        {"slotCount = none", "slots=0 class=0"},
        {"slotCount = -", "slots=0 class=0"},
        {"slotCount = 99999999999999999999", "slots=2147483647 class=0"},
        {"slotCount = -99999999999999999999", "slots=-2147483648 class=0"},
        {"ClassNum\t=\t15", "slots=0 class=15"},
        {"slotCountX = 4", "slots=0 class=0"},            // a longer key is not the key
        {"slotCount 4", "slots=0 class=0"},               // no '='
        {"identifiedDisplayName = \"A\\\"", "idn='A\\'"}, // a backslash hides no quote
        {"identifiedDisplayName = \"open", "idn=''"},
        {"identifiedDisplayName = \"\"", "idn=''"},
        {"identifiedDisplayName = \"a\" .. \"b\"", "idn='a'"},
        {"identifiedResourceName = \"\xBB\xA1\xB0\xA3\"", "irn='\xBB\xA1\xB0\xA3'"}, // bytes as they stand
    };
    for (const Case& c : cases) {
        ItemDb db;
        load(db, std::string("[1] = {\n") + c.line + "\n}\n");
        const std::string got = dump(db.find(1));
        EXPECT_NE(got.find(c.expect), std::string::npos) << c.line << "\n  got: " << got;
    }
}

TEST(ItemDbParse, NestedListOfAnotherKeyDoesNotEndTheBlock)
{
    ItemDb db;
    // Keys of the item stand after both nested lists. Had the closing brace of EffectList ended
    // the block, the resource name after it would be lost; the quoted brace and the pair within
    // one line must not upset the nesting count either.
    load(db, "[601] = {\n"
             "  identifiedDisplayName = \"Wing\",\n"
             "  EffectList = {\n"
             "    1,\n"
             "    { 2, 3 },\n"
             "    \"}\"\n"
             "  },\n"
             "  identifiedResourceName = \"wing\",\n"
             "  Extra = {\n"
             "    slotCount = 9\n" // a key of the nested table, not of the item
             "  },\n"
             "  slotCount = 1,\n"
             "  ClassNum = 4\n"
             "},\n"
             "[602] = {\n"
             "  identifiedDisplayName = \"Other\"\n"
             "}\n");
    EXPECT_EQ(dump(db.find(601)), "idn='Wing' udn='' irn='wing' urn='' desc=[] slots=1 class=4");
    // The next header is recognised only if the nesting is back to zero after 601, so this item
    // also checks that no brace was counted twice or missed.
    EXPECT_EQ(dump(db.find(602)), "idn='Other' udn='' irn='' urn='' desc=[] slots=0 class=0");
}

TEST(ItemDbParse, DescriptionLists)
{
    struct Case {
        const char* name;
        const char* lines; // between the header and the item's closing line
        const char* desc;
        const char* after; // what slotCount = 5 on the next line gives
    };
    // The cases vary where the braces and strings fall on the lines. A list may open on the line
    // after its key, yet another key in between cancels the wait: the "x" in Other's list is not
    // taken as a description. Strings after the closing brace, as in the comment case, are not
    // collected.
    const Case cases[] = {
        {"one line, two strings", "identifiedDescriptionName = { \"a\", \"b\" },\n", "[a|b]", "slots=5"},
        {"one line, empty", "identifiedDescriptionName = {},\n", "[]", "slots=5"},
        {"a line per string", "identifiedDescriptionName = {\n\"a\",\n\"b\"\n},\n", "[a|b]", "slots=5"},
        {"two strings on one list line", "identifiedDescriptionName = {\n\"a\", \"b\",\n\"c\"\n},\n", "[a|b|c]",
         "slots=5"},
        {"strings on the opening line", "identifiedDescriptionName = { \"a\",\n\"b\" },\n", "[a|b]", "slots=5"},
        {"last string and '}' on one line", "identifiedDescriptionName = {\n\"a\",\n\"b\" },\n", "[a|b]", "slots=5"},
        {"braces inside a string", "identifiedDescriptionName = {\n\"{x}\",\n\"}\"\n},\n", "[{x}|}]", "slots=5"},
        {"a plain string is no list", "identifiedDescriptionName = \"a\",\n\"b\",\n", "[]", "slots=5"},
        {"the list's '{' on the next line", "identifiedDescriptionName =\r\n  {\n\"a\",\n\"b\"\n},\n", "[a|b]",
         "slots=5"},
        {"a key without value, then another key's list", "identifiedDescriptionName = -- later\nOther = {\n\"x\"\n},\n",
         "[]", "slots=5"},
        {"comment after the list", "identifiedDescriptionName = { \"a\" } -- \"b\" }\n", "[a]", "slots=5"},
        {"colour codes kept", "identifiedDescriptionName = {\n\"^ff0000Red^000000\"\n},\n", "[^ff0000Red^000000]",
         "slots=5"},
    };
    for (const Case& c : cases) {
        ItemDb db;
        // The lines after the list show whether the reader left it in time. If it were still
        // inside, slotCount = 5 would be lost, and if it had closed the item too early, that key
        // would fall outside the block.
        load(db, std::string("[7] = {\n") + c.lines + "slotCount = 5\n},\n[8] = {\nslotCount = 1\n}\n");
        const std::string got = dump(db.find(7));
        EXPECT_NE(got.find(std::string("desc=") + c.desc), std::string::npos) << c.name << "\n  got: " << got;
        EXPECT_NE(got.find(c.after), std::string::npos) << c.name << "\n  got: " << got;
        // Item 8 must open normally and start with an empty description, with nothing carried over
        // from item 7.
        EXPECT_EQ(dump(db.find(8)), "idn='' udn='' irn='' urn='' desc=[] slots=1 class=0") << c.name;
    }
}

TEST(ItemDbParse, BlockBoundaries)
{
    struct Case {
        const char* name;
        const char* text;
        size_t count;
        const char* item1; // dump of id 1
    };
    // An item enters the table when its closing brace is read, so a block cut off by the end of
    // the text counts for nothing. A second block of the same id starts from empty fields: the
    // slotCount of 4 from the first block does not survive, and 0 is expected.
    const Case cases[] = {
        {"'}' outside any block", "}\n}},\n[1] = {\nslotCount = 1\n},\n", 1,
         "idn='' udn='' irn='' urn='' desc=[] slots=1 class=0"},
        {"block still open at the end", "[1] = {\nslotCount = 1\n", 0, "(none)"},
        {"text without a final line feed", "[1] = {\nslotCount = 1\n}", 1,
         "idn='' udn='' irn='' urn='' desc=[] slots=1 class=0"},
        {"empty block on its header line", "[1] = {},\n[2] = {\nslotCount = 2\n}\n", 2,
         "idn='' udn='' irn='' urn='' desc=[] slots=0 class=0"},
        {"closing brace after a key", "[1] = {\nslotCount = 1 }\n[2] = {\n}\n", 2,
         "idn='' udn='' irn='' urn='' desc=[] slots=1 class=0"},
        {"carriage returns", "[1] = {\r\nidentifiedDisplayName = \"A\",\r\nslotCount = 1\r\n},\r\n", 1,
         "idn='A' udn='' irn='' urn='' desc=[] slots=1 class=0"},
        {"a block of a bad header is skipped", "[ 2] = {\nslotCount = 2\n}\n[1] = {\nslotCount = 1\n}\n", 1,
         "idn='' udn='' irn='' urn='' desc=[] slots=1 class=0"},
        {"a later block of one id replaces it",
         "[1] = {\nidentifiedDisplayName = \"A\"\nslotCount = 4\n}\n[1] = {\nidentifiedDisplayName = \"B\"\n}\n", 1,
         "idn='B' udn='' irn='' urn='' desc=[] slots=0 class=0"},
    };
    for (const Case& c : cases) {
        ItemDb db;
        EXPECT_EQ(load(db, c.text), c.count) << c.name;
        EXPECT_EQ(dump(db.find(1)), c.item1) << c.name;
    }
}

// Pieces after the first no longer begin with the comment dashes. The filler is plain x, without
// quotes, braces or keys, so it has no effect however it is cut.
TEST(ItemDbParse, LinesLongerThanTheBufferAreReadInPieces)
{
    // A 5000-byte comment line inside a block is read as pieces and ignored; the items
    // around it stay intact.
    std::string text = "[1] = {\nslotCount = 1\n-- " + std::string(5000, 'x') + "\nClassNum = 2\n}\n";
    text += "[2] = {\nslotCount = 2\n}\n";
    ItemDb db;
    EXPECT_EQ(load(db, text), 2u);
    // slotCount stands before the long line and ClassNum after it, so both values together show
    // that the block stayed open across the pieces.
    EXPECT_EQ(dump(db.find(1)), "idn='' udn='' irn='' urn='' desc=[] slots=1 class=2");
    EXPECT_EQ(dump(db.find(2)), "idn='' udn='' irn='' urn='' desc=[] slots=2 class=0");
}

TEST(ItemDbParse, ParseLineCarriesStateBetweenCalls)
{
    ItemDb db;
    // The lines come one per call and without line feeds, so the open block and the open
    // description list have to be remembered in the database from one call to the next.
    for (const char* line : {"[9] = {", "identifiedDescriptionName = {", "\"a\"", "},", "slotCount = 3", "}"})
        db.parse_line(line);
    // A null line is ignored and leaves the finished item as it was.
    db.parse_line(nullptr);
    EXPECT_EQ(dump(db.find(9)), "idn='' udn='' irn='' urn='' desc=[a] slots=3 class=0");
}

// ---------------------------------------------------------------------------------
// Load and merge
// ---------------------------------------------------------------------------------

TEST(ItemDbMerge, PackBlocksOverlayTheArchivesKeepingResourcesAndClass)
{
    LogCapture log;
    ItemDb db;
    load(db, TWO_ITEMS);
    // Kept across the merge to check that the record is updated in place, so pointers handed out
    // by find() earlier still show the current contents.
    const ItemInfo* sword = db.find(1101);
    ASSERT_NE(sword, nullptr);

    // An empty resource name and a class of 0 count as not given, so "sword" and 2 remain. The
    // display name, the description and the slot count are taken from the pack, and slots goes
    // from 3 to 1.
    EXPECT_EQ(merge(db, "[1101] = {\n"
                        "  identifiedDisplayName = \"Better Sword\",\n"
                        "  identifiedResourceName = \"\",\n"
                        "  identifiedDescriptionName = { \"New.\" },\n"
                        "  slotCount = 1,\n"
                        "  ClassNum = 0\n"
                        "},\n"
                        "[1102] = {\n"
                        "  identifiedDisplayName = \"Axe\",\n"
                        "  identifiedResourceName = \"axe\"\n"
                        "}\n"),
              3u);
    // Same record object, new contents; the stored resource name and class stay.
    EXPECT_EQ(db.find(1101), sword);
    EXPECT_EQ(dump(sword), "idn='Better Sword' udn='' irn='sword' urn='' desc=[New.] slots=1 class=2");
    EXPECT_EQ(dump(db.find(1102)), "idn='Axe' udn='' irn='axe' urn='' desc=[] slots=0 class=0");
    // An item the pack does not mention is left alone.
    EXPECT_NE(db.find(501), nullptr);
    EXPECT_TRUE(log.contains("ItemDb: merged from vyn.tbx/itemInfo.lub (1 new entries, 3 total)\n")) << log.text();

    // Resource names and class given by the merge replace the stored ones.
    merge(db, "[1101] = {\nidentifiedResourceName = \"s2\"\nunidentifiedResourceName = \"u2\"\nClassNum = 7\n}\n");
    // The name, description and slot count are overwritten even when the merged block leaves them
    // out, so they fall back to empty and 0 here. A pack block therefore has to repeat those it
    // wants to keep.
    EXPECT_EQ(dump(db.find(1101)), "idn='' udn='' irn='s2' urn='u2' desc=[] slots=0 class=7");
}

TEST(ItemDbMerge, EmptyBufferAndReload)
{
    LogCapture log;
    ItemDb db;
    load(db, TWO_ITEMS);
    // A null pointer is accepted with a length of 0. The merge changes nothing, still logs its
    // line and returns the current size.
    EXPECT_EQ(db.merge_from_buffer(nullptr, 0, "vyn.tbx/itemInfo.lub"), 2u);
    EXPECT_TRUE(log.contains("ItemDb: merged from vyn.tbx/itemInfo.lub (0 new entries, 2 total)\n")) << log.text();

    // A merge starts outside any block even when the previous text ended inside one.
    load(db, "[1] = {\nslotCount = 1\n");
    EXPECT_EQ(db.size(), 0u);
    // If the block of id 1 were still open, the first closing brace here would store it with 9
    // slots. As the merge starts outside, the key and the brace are dropped and id 2 is the one
    // item added.
    merge(db, "slotCount = 9\n}\n[2] = {\n}\n");
    EXPECT_EQ(db.find(1), nullptr);
    EXPECT_NE(db.find(2), nullptr);

    // A new load empties the table.
    EXPECT_EQ(load(db, ""), 0u);
    EXPECT_EQ(db.find(2), nullptr);
}

TEST(ItemDbLoad, ReadsTheFirstCandidateThatOpens)
{
    TempDir dir;
    write_file(dir / "itemInfo.lua", TWO_ITEMS);
    const std::string missing = (dir / "missing.lua").string();
    const std::string folder = dir.path().string(); // a folder is no file
    const std::string file = (dir / "itemInfo.lua").string();

    LogCapture log;
    ItemDb db;
    // The three entries before the real file fail in different ways: no such file, a folder, and a
    // null pointer. None of them may stop the search. The strings are named variables because the
    // array merely borrows their characters, which must outlive both load calls.
    const char* paths[] = {missing.c_str(), folder.c_str(), nullptr, file.c_str()};
    EXPECT_EQ(db.load(paths, 4), 2u);
    EXPECT_EQ(dump(db.find(1101)), "idn='Sword' udn='' irn='sword' urn='' desc=[A sword.|Sharp.] slots=3 class=2");
    EXPECT_TRUE(log.contains("ItemDb: loaded 2 items from " + file + "\n")) << log.text();

    // With a count of 2 the search ends before the good file. The failed load also empties the
    // table, so the two items read above are gone.
    EXPECT_EQ(db.load(paths, 2), 0u);
    EXPECT_EQ(db.size(), 0u);
    EXPECT_TRUE(log.contains("ItemDb: no itemInfo.lua found (tried 2 paths)\n")) << log.text();
}

TEST(ItemDbLoad, FileLinesLongerThanTheBuffer)
{
    TempDir dir;
    // The same check for the loader that reads from disk: the 4100 filler bytes must hide neither
    // the key after them nor the block of id 4.
    write_file(dir / "itemInfo.lua",
               "[3] = {\n-- " + std::string(4100, 'y') + "\nidentifiedDisplayName = \"C\"\n}\n[4] = {\n}\n");
    const std::string file = (dir / "itemInfo.lua").string();
    const char* paths[] = {file.c_str()};
    ItemDb db;
    EXPECT_EQ(db.load(paths, 1), 2u);
    EXPECT_EQ(dump(db.find(3)), "idn='C' udn='' irn='' urn='' desc=[] slots=0 class=0");
}
