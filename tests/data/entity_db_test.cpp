// Entity class ids: the classification by id ranges, and the compiled-in name table
// against the ids and rows it is known to hold.
#include "data/entity_db.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Both ends of a run count as inside. The result also serves as 0 or 1 where the rows of an id
// range are added up further down.
bool in_runs(int32_t id)
{
    for (const EntityIdRun& run : ENTITY_ID_RUNS)
        if (id >= run.first && id <= run.last)
            return true;
    return false;
}

// Puts a found name in quotes, so an empty name would print as '' and stay distinct from the
// "(none)" of a missing row. Returning a string also makes callers compare text instead of
// pointers.
std::string name_of(int32_t id)
{
    const char* name = EntityDb::ostric_name(id);
    return name ? std::string("'") + name + "'" : "(none)";
}

} // namespace

// Many cases sit at range edges, where an off-by-one shows: 44 is OTHER, 45 a portal and 46 an
// NPC; 6016 is a homunculus, 6017 a mercenary, 6047 neither, and 6048 a homunculus again.
TEST(EntityDb, Classify)
{
    struct Case {
        int32_t id;
        int32_t kind;
    };
    // clang-format off
    const Case cases[] = {
        {45, EntityDb::WARP_PORTAL},   {139, EntityDb::WARP_PORTAL}, {46, EntityDb::NPC},
        {129, EntityDb::NPC},          {401, EntityDb::NPC},         {999, EntityDb::NPC},
        {10001, EntityDb::NPC},        {19998, EntityDb::NPC},       {22301, EntityDb::NPC},
        {22312, EntityDb::NPC},        {-1, EntityDb::NPC},          {32767, EntityDb::NPC},
        {130, EntityDb::OTHER},        {400, EntityDb::OTHER},       {1000, EntityDb::OTHER},
        {19999, EntityDb::OTHER},      {20000, EntityDb::OTHER},     {22300, EntityDb::OTHER},
        {22313, EntityDb::OTHER},      {-2, EntityDb::OTHER},        {0, EntityDb::OTHER},
        {44, EntityDb::OTHER},         {6001, EntityDb::HOMUNCULUS}, {6016, EntityDb::HOMUNCULUS},
        {6048, EntityDb::HOMUNCULUS},  {6052, EntityDb::HOMUNCULUS}, {6017, EntityDb::MERCENARY},
        {6046, EntityDb::MERCENARY},   {6000, EntityDb::OTHER},      {6047, EntityDb::OTHER},
        {6053, EntityDb::OTHER},       {INT32_MIN, EntityDb::OTHER}, {INT32_MAX, EntityDb::OTHER},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(EntityDb::classify(c.id), c.kind) << "id " << c.id;
}

TEST(EntityDb, NamedRows)
{
    struct Case {
        int32_t id;
        const char* name; // null: no row
    };
    // Names outside ASCII are written as escaped bytes and compared byte for byte, with no
    // conversion. A double backslash stands for one literal backslash in the name.
    const Case cases[] = {
        {0, "novice"},
        {1, "swordman"},
        {7, "knight"},
        {13, "knight"},
        {22, nullptr},
        {45, "1_etc_01"},
        {46, "1_etc_01"},
        {47, "1_m_01"},
        {139, "poring"},
        {400, "poring"},
        {401, "4_m_mut2"},
        {722, "guildflag90_1.gr2"},
        {1001, "scorpion"},
        {1181, "dragon_5.gr2"},
        {1288, "empelium90_0.gr2"},
        {1324, "treasurebox_2.gr2"},
        {1363, "treasurebox_2.gr2"},
        {1963, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {2042, "\xB9\xCC\xC4\xC9\xB4\xD0_\xB7\xCE\xBA\xBF_\xB9\xB0\xB8\xAE"},
        {2046, "\xB9\xCC\xC4\xC9\xB4\xD0_\xB7\xCE\xBA\xBF_\xB8\xB6\xB9\xFD"},
        {6001, "lif"},
        {6016, "vanilmirth_h2"},
        {6017, "\xBF\xA9\\\xC8\xB0\xBF\xEB\xBA\xB4"},
        {6027, "\xB3\xB2\\\xC3\xA2\xBF\xEB\xBA\xB4"},
        {6046, "\xB3\xB2\\\xB0\xCB\xBF\xEB\xBA\xB4"},
        {6047, "poring"},
        {6048, "mer_eira"},
        {6052, "mer_eleanor"},
        {6053, "poring"},
        {10001, "4_tower_14"},
        {10253, "clear_npc"},
        {10254, nullptr},
        {-1, nullptr},
        {32767, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(name_of(c.id), c.name ? std::string("'") + c.name + "'" : "(none)") << "id " << c.id;
    // The same three bytes eight times over, so 24.
    EXPECT_EQ(std::strlen(EntityDb::ostric_name(1963)), 24u);
}

TEST(EntityDb, TableAgreesWithTheKnownIds)
{
    // The runs hold 3,737 ids, the count of the full table, split over the id ranges
    // as the table's kinds of rows are.
    size_t total = 0;
    int32_t previous = INT32_MIN;
    for (const EntityIdRun& run : ENTITY_ID_RUNS) {
        EXPECT_LE(run.first, run.last);
        // previous is one past the last run's end, so at least one id must be absent in between.
        // After a run ending at 10, previous is 11: a run starting at 11 fails, as it belongs to
        // the one before, and 12 passes.
        EXPECT_GT(run.first, previous) << "runs ascend and do not touch";
        previous = run.last + 1;
        total += static_cast<size_t>(run.last - run.first + 1);
    }
    EXPECT_EQ(total, ENTITY_ROW_COUNT);

    // The listed ranges add up to 3,734 rows. The three left over are the ids 400, 6047 and 6053,
    // which lie between or beyond the ranges and which NamedRows looks up by name.
    struct Range {
        int32_t first, last;
        size_t rows;
    };
    // clang-format off
    const Range ranges[] = {{0, 25, 25},       {45, 45, 1},       {46, 125, 80},     {139, 139, 1},
                            {401, 999, 599},   {1000, 3999, 2631}, {4001, 4355, 168}, {6001, 6016, 16},
                            {6017, 6046, 30},  {6048, 6052, 5},   {10001, 10253, 178}};
    // clang-format on
    for (const Range& r : ranges) {
        size_t rows = 0;
        for (int32_t id = r.first; id <= r.last; ++id)
            rows += in_runs(id);
        EXPECT_EQ(rows, r.rows) << r.first << "-" << r.last;
    }

    // Every compiled-in row has one of those ids and a lower-case name.
    const auto& all = EntityDb::all();
    EXPECT_FALSE(all.empty());
    // An upper bound, not an equality, because rows may be absent from the compiled-in table.
    EXPECT_LE(all.size(), ENTITY_ROW_COUNT);
    // Equal addresses show that all() hands out one table instead of building a new one per call.
    EXPECT_EQ(&all, &EntityDb::all());
    for (const auto& [id, name] : all) {
        EXPECT_TRUE(in_runs(id)) << "id " << id;
        EXPECT_FALSE(name.empty()) << "id " << id;
        for (char c : name)
            EXPECT_FALSE(c >= 'A' && c <= 'Z') << "id " << id << " name " << name;
        // Both sides are char pointers, so this compares addresses: ostric_name must point into
        // the table's own string, not at a copy.
        EXPECT_EQ(EntityDb::ostric_name(id), name.c_str());
    }
}
