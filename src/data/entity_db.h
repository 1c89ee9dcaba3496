#pragma once

// Entity class ids: what kind of object an id denotes (classify), and its internal
// entity name, the base name under which the archives keep its sprite or, for names
// ending in ".gr2", its 3D model (ostric_name, all). The names come from a table
// compiled into the program; no data file is read.
//
// The full table has 3,737 rows whose ids are the runs in ENTITY_ID_RUNS. The table
// compiled in here holds only the rows whose names are known to us; the other ids of
// those runs have no name yet and their lookups give nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

// Ids first..last (inclusive) of consecutive rows.
struct EntityIdRun {
    int32_t first;
    int32_t last;
};

// The ids of every row of the full entity table, ascending.
// clang-format off
inline constexpr EntityIdRun ENTITY_ID_RUNS[] = {
    {0, 21},         {23, 25},        {45, 125},       {139, 139},     {400, 3173},    {3175, 3189},
    {3202, 3204},    {3207, 3276},    {3278, 3450},    {3453, 3486},   {3492, 3492},   {3494, 3509},
    {3529, 3568},    {3621, 3633},    {3635, 3635},    {3656, 3657},   {3668, 3668},   {3721, 3729},
    {3736, 3749},    {3787, 3790},    {3805, 3809},    {3817, 3826},   {3877, 3887},   {3896, 3903},
    {3910, 3915},    {3955, 3956},    {3969, 3970},    {3983, 3999},   {4001, 4052},   {4054, 4112},
    {4190, 4191},    {4211, 4212},    {4215, 4215},    {4218, 4218},   {4220, 4220},   {4222, 4229},
    {4239, 4242},    {4252, 4264},    {4302, 4308},    {4332, 4344},   {4351, 4355},   {6001, 6053},
    {10001, 10113},  {10140, 10142},  {10148, 10167},  {10172, 10172}, {10174, 10174}, {10179, 10203},
    {10205, 10207},  {10242, 10253},
};
// clang-format on

// Rows of the full entity table.
inline constexpr size_t ENTITY_ROW_COUNT = 3737;

class EntityDb {
  public:
    // The kinds of classify.
    static constexpr int32_t OTHER = 0; // monsters, player jobs, anything unlisted
    static constexpr int32_t NPC = 1;
    static constexpr int32_t WARP_PORTAL = 2;
    static constexpr int32_t HOMUNCULUS = 3;
    static constexpr int32_t MERCENARY = 4;

    // The kind of object that class id denotes; a pure function of the id.
    static int32_t classify(int32_t id);

    // The internal name of id (lower case; some names hold code page 949 bytes), or
    // null when the table has no row for it. The text lives until process exit.
    static const char* ostric_name(int32_t id);

    // The archive path of id's sprite without extension (append ".spr" or ".act"):
    // "data\sprite\npc\portal" for the warp portals 45 and 139, otherwise the folder of
    // id's kind (npc, homun, the mercenaries' and the monsters' code page 949 folders)
    // followed by the internal name. Empty when the table has no row for id.
    static std::string sprite_path(int32_t id);

    // The whole table (id to name), built on first use and never changed afterwards.
    static const std::unordered_map<int32_t, std::string>& all();
};
