#include "data/entity_db.h"

#include <vector>

// =====================================================================================
// The compiled-in names
// =====================================================================================

namespace {

// Ids first..last (inclusive) that share one name, ascending.
struct NamedRun {
    int32_t first;
    int32_t last;
    const char* name;
};

// Code page 949 names: the mercenaries are a folder (female, male) and a name joined by
// a backslash; 2042-2046 are the mechanic's robots.
#define FEMALE_ARCHER_MERC "\xBF\xA9\x5C\xC8\xB0\xBF\xEB\xBA\xB4"
#define MALE_LANCER_MERC "\xB3\xB2\x5C\xC3\xA2\xBF\xEB\xBA\xB4"
#define MALE_SWORD_MERC "\xB3\xB2\x5C\xB0\xCB\xBF\xEB\xBA\xB4"
#define ROBOT_PHYSICAL "\xB9\xCC\xC4\xC9\xB4\xD0\x5F\xB7\xCE\xBA\xBF\x5F\xB9\xB0\xB8\xAE"
#define ROBOT_MAGICAL "\xB9\xCC\xC4\xC9\xB4\xD0\x5F\xB7\xCE\xBA\xBF\x5F\xB8\xB6\xB9\xFD"
// Eight replacement characters (EF BF BD) in UTF-8: the name the table holds for 1963.
#define REPLACEMENT_X8                                                                                                 \
    "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"

const NamedRun NAMED_ROWS[] = {
    {0, 0, "novice"},
    {1, 1, "swordman"},
    {7, 7, "knight"},
    {13, 13, "knight"},
    {45, 46, "1_etc_01"},
    {47, 47, "1_m_01"},
    {139, 139, "poring"},
    {400, 400, "poring"},
    {401, 401, "4_m_mut2"},
    {722, 722, "guildflag90_1.gr2"},
    {1001, 1001, "scorpion"},
    {1181, 1181, "dragon_5.gr2"},
    {1288, 1288, "empelium90_0.gr2"},
    {1324, 1363, "treasurebox_2.gr2"},
    {1963, 1963, REPLACEMENT_X8},
    {2042, 2042, ROBOT_PHYSICAL},
    {2043, 2046, ROBOT_MAGICAL},
    {6001, 6001, "lif"},
    {6016, 6016, "vanilmirth_h2"},
    {6017, 6026, FEMALE_ARCHER_MERC},
    {6027, 6036, MALE_LANCER_MERC},
    {6037, 6046, MALE_SWORD_MERC},
    {6047, 6047, "poring"},
    {6048, 6048, "mer_eira"},
    {6052, 6052, "mer_eleanor"},
    {6053, 6053, "poring"},
    {10001, 10001, "4_tower_14"},
    {10253, 10253, "clear_npc"},
};

#undef FEMALE_ARCHER_MERC
#undef MALE_LANCER_MERC
#undef MALE_SWORD_MERC
#undef ROBOT_PHYSICAL
#undef ROBOT_MAGICAL
#undef REPLACEMENT_X8

// Built once, on the first call, in one pass over the list; the static's guard makes a
// first use from several threads safe. Destroyed at process exit.
const std::unordered_map<int32_t, std::string>& table()
{
    static const std::unordered_map<int32_t, std::string> T = [] {
        std::vector<std::pair<int32_t, const char*>> pairs;
        for (const NamedRun& run : NAMED_ROWS)
            for (int32_t id = run.first; id <= run.last; ++id)
                pairs.emplace_back(id, run.name);
        std::unordered_map<int32_t, std::string> map;
        map.reserve(pairs.size());
        for (const auto& [id, name] : pairs)
            map.emplace(id, name);
        return map;
    }();
    return T;
}

} // namespace

// =====================================================================================
// Public functions
// =====================================================================================

int32_t EntityDb::classify(int32_t id)
{
    if (id == 45 || id == 139)
        return WARP_PORTAL;
    if ((id >= 46 && id <= 129) || (id >= 401 && id <= 999) || (id >= 10001 && id <= 19998) ||
        (id >= 22301 && id <= 22312) || id == -1 || id == 32767)
        return NPC;
    if ((id >= 6001 && id <= 6016) || (id >= 6048 && id <= 6052))
        return HOMUNCULUS;
    if (id >= 6017 && id <= 6046)
        return MERCENARY;
    return OTHER;
}

const char* EntityDb::ostric_name(int32_t id)
{
    const auto& t = table();
    auto found = t.find(id);
    return found == t.end() ? nullptr : found->second.c_str();
}

const std::unordered_map<int32_t, std::string>& EntityDb::all() { return table(); }

std::string EntityDb::sprite_path(int32_t id)
{
    // Sprite folders below "data\sprite\": the mercenaries' folder is "human race\body"
    // and the monsters' "monster", both in code page 949.
    static constexpr const char* MERCENARY_FOLDER = "data\\sprite\\\xC0\xCE\xB0\xA3\xC1\xB7\\\xB8\xF6\xC5\xEB\\";
    static constexpr const char* MONSTER_FOLDER = "data\\sprite\\\xB8\xF3\xBD\xBA\xC5\xCD\\";

    const char* name = ostric_name(id);
    if (!name)
        return {};
    if (id == 45 || id == 139)
        return "data\\sprite\\npc\\portal";
    const char* folder = MONSTER_FOLDER;
    switch (classify(id)) {
    case NPC:
        folder = "data\\sprite\\npc\\";
        break;
    case HOMUNCULUS:
        folder = "data\\sprite\\homun\\";
        break;
    case MERCENARY:
        folder = MERCENARY_FOLDER;
        break;
    default:
        break;
    }
    return std::string(folder) + name;
}
