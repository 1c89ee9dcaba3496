#include "appearance/weapon_paths.h"

#include "appearance/cp949_words.h"
#include "appearance/path_text.h"
#include "appearance/player_paths.h"
#include "data/item_db.h"

#include <cmath>

// =====================================================================================
// Tables
// =====================================================================================

namespace {

struct WeaponRange {
    uint32_t low;  // first item id of the range
    uint32_t high; // last item id of the range
    uint32_t type; // weapon type of every item in it
};

// Item-id ranges of the weapon kinds, scanned in this order.
// clang-format off
constexpr WeaponRange RANGES[] = {
    {1100, 1149, 2},   {1150, 1199, 3},   {1200, 1249, 1},   {1250, 1299, 16},
    {1300, 1349, 6},   {1350, 1399, 7},   {1400, 1449, 4},   {1450, 1499, 5},
    {1500, 1549, 8},   {1550, 1599, 15},  {1600, 1699, 10},  {1700, 1749, 11},
    {1800, 1849, 12},  {1900, 1949, 13},  {1950, 1999, 14},  {13000, 13099, 1},
    {13400, 13499, 2}, {18100, 18499, 11}, {20000, 20999, 10}, {21000, 21999, 3},
};

// The weapon sprite name of types 1 to 23 (index type - 1), code page 949.
constexpr const char* WEAPON_TABLE[23] = {
    "\xB4\xDC\xB0\xCB",                         // 1 단검
    "\xB0\xCB",                                 // 2 검
    "\xB0\xCB",                                 // 3 검
    "\xC3\xA2",                                 // 4 창
    "\xC3\xA2",                                 // 5 창
    "\xB5\xB5\xB3\xA2",                         // 6 도끼
    "\xB5\xB5\xB3\xA2",                         // 7 도끼
    "\xC5\xAC\xB7\xB4",                         // 8 클럽
    "\xC5\xAC\xB7\xB4",                         // 9 클럽
    "\xB7\xD4\xB5\xE5",                         // 10 롯드
    "\xC8\xB0",                                 // 11 활
    "\xB3\xCA\xC5\xAC",                         // 12 너클
    "\xBE\xC7\xB1\xE2",                         // 13 악기
    "\xC3\xA4\xC2\xEF",                         // 14 채찍
    "\xC3\xA5",                                 // 15 책
    "\xC4\xAB\xC5\xB8\xB8\xA3_\xC4\xAB\xC5\xB8\xB8\xA3", // 16 카타르_카타르
    "\xB1\xC7\xC3\xD1",                         // 17 권총
    "\xB1\xE2\xB0\xFC\xC3\xD1",                 // 18 기관총
    "\xB1\xE2\xB0\xFC\xC3\xD1",                 // 19 기관총
    "\xB1\xE2\xB0\xFC\xC3\xD1",                 // 20 기관총
    "\xB1\xE2\xB0\xFC\xC3\xD1",                 // 21 기관총
    "\xBC\xF6\xB8\xAE\xB0\xCB",                 // 22 수리검
    "\xB7\xD4\xB5\xE5",                         // 23 롯드
};

// The shield sprite name of types 1 to 6 (index type - 1), code page 949.
constexpr const char* SHIELD_TABLE[6] = {
    "\xB0\xA1\xB5\xE5",                         // 1 가드
    "\xB9\xF6\xC5\xAC\xB7\xAF",                 // 2 버클러
    "\xBD\xAF\xB5\xE5",                         // 3 쉴드
    "\xB9\xCC\xB7\xAF\xBD\xAF\xB5\xE5",         // 4 미러쉴드
    "\xB8\xDE\xB8\xF0\xB6\xF3\xC0\xCC\xC1\xEE\xBA\xCF", // 5 메모라이즈북
    "\xB8\xC5\xB5\xE5\xB9\xD9\xB4\xCF",         // 6 매드바니
};
// clang-format on

// Shield types tried after the shield's own, in this order.
constexpr int64_t FALLBACK_ORDER[4] = {4, 3, 2, 1};

// The item's ClassNum when the item of the low 16 bits of id exists and it is above 0.
int32_t item_class(uint32_t id)
{
    const ItemInfo* item = g_item_db.find(static_cast<uint16_t>(id));
    return item != nullptr && item->ClassNum > 0 ? item->ClassNum : 0;
}

uint32_t range_type(uint32_t weapon)
{
    for (const WeaponRange& r : RANGES)
        if (r.low <= weapon && weapon <= r.high)
            return r.type;
    return 0;
}

// The weapon type that names a weapon's sprite: the item database before the ranges.
uint32_t sprite_weapon_type(uint32_t weapon)
{
    if (weapon <= 24)
        return weapon;
    if (const int32_t cls = item_class(weapon); cls > 0)
        return static_cast<uint32_t>(cls);
    return range_type(weapon);
}

const char* shield_name(int64_t type) { return type >= 1 && type <= 6 ? SHIELD_TABLE[type - 1] : SHIELD_TABLE[0]; }

// "data\sprite\<folder>\<job>\<job>_<sex>" for the equipment folders.
std::string equip_stem(const char* folder, uint16_t job, uint8_t sex)
{
    const char* name = equip_job_name(job);
    std::string stem;
    stem.reserve(64);
    stem += "data\\sprite\\";
    stem += folder;
    stem += '\\';
    stem += name;
    stem += '\\';
    stem += name;
    stem += '_';
    stem += cp949::sex_word(sex);
    return stem;
}

// The base job of the attack table: advanced and third jobs fold onto their first
// class, a few special jobs onto 100; a job without a row is its own base.
int attack_base_job(int16_t job)
{
    if (job >= 4001 && job <= 4013)
        return job - 4001;
    if (job >= 4015 && job <= 4021)
        return job - 4001;
    if (job == 4023)
        return 23;
    if (job == 4024)
        return 24;
    if (job >= 4025 && job <= 4037)
        return job - 4025;
    if (job >= 4039 && job <= 4045)
        return job - 4025;
    if (job == 4046)
        return 23;
    if (job == 4049 || job == 4227 || job == 4240 || job == 4242 || job == 4303)
        return 100;
    return job;
}

bool between(uint32_t v, uint32_t low, uint32_t high) { return low <= v && v <= high; }

// Types 2, 3, 6 to 10 and 23: the two-handed swing of novices.
bool novice_swing(uint32_t t) { return t == 2 || t == 3 || between(t, 6, 10) || t == 23; }

} // namespace

// =====================================================================================
// Types and jobs
// =====================================================================================

uint32_t resolve_weapon_type(uint32_t weapon)
{
    if (weapon <= 24)
        return weapon;
    return range_type(weapon);
}

uint32_t attack_weapon_type(uint32_t weapon)
{
    const uint32_t type = resolve_weapon_type(weapon);
    if (type != 0 || weapon <= 24)
        return type;
    return static_cast<uint32_t>(item_class(weapon));
}

uint16_t equip_base_job(uint16_t job)
{
    if ((job >= 4001 && job <= 4013) || (job >= 4015 && job <= 4021))
        return static_cast<uint16_t>(job - 4001);
    return job;
}

const char* equip_job_name(uint16_t job)
{
    // The folder table holds jobs 0-12, 14-20 and 23 with the body table's names; after
    // the remap no other job of the body table is left, so its lookup gives the same.
    return body_job_name(equip_base_job(job));
}

// =====================================================================================
// Candidates
// =====================================================================================

std::vector<std::string> weapon_sprite_paths(uint32_t weapon, uint16_t job, uint8_t sex)
{
    std::vector<std::string> out;
    const std::string stem = equip_stem(cp949::HUMAN, job, sex);
    if (weapon > 24) {
        std::string path = stem + '_';
        append_decimal(path, weapon);
        out.push_back(std::move(path));
    }
    const uint32_t type = sprite_weapon_type(weapon);
    if (type >= 1 && type <= 23)
        out.push_back(stem + '_' + WEAPON_TABLE[type - 1]);
    return out;
}

std::vector<std::string> weapon_slash_paths(uint32_t weapon, uint16_t job, uint8_t sex)
{
    std::vector<std::string> out = weapon_sprite_paths(weapon, job, sex);
    for (std::string& path : out) {
        path += '_';
        path += cp949::TRAIL;
    }
    return out;
}

std::vector<std::string> shield_sprite_paths(uint32_t shield, uint16_t job, uint8_t sex)
{
    std::vector<std::string> out;
    const std::string stem = equip_stem(cp949::SHIELD, job, sex);
    int64_t type = shield;
    if (shield > 24) {
        std::string path = stem + '_';
        append_decimal(path, shield);
        path += '_';
        path += cp949::SHIELD;
        out.push_back(std::move(path));
        if (const int32_t cls = item_class(shield); cls > 0)
            type = cls;
    }
    out.push_back(stem + '_' + shield_name(type));
    for (const int64_t t : FALLBACK_ORDER)
        if (t != type)
            out.push_back(stem + '_' + shield_name(t));
    return out;
}

// =====================================================================================
// Attack group and facing
// =====================================================================================

int pc_attack_group(uint32_t weapon, int16_t job, uint8_t sex)
{
    const uint32_t t = attack_weapon_type(weapon);
    const bool male = sex != 0;
    // Which of the two swings the base job's table lists the type under, if any.
    auto pick = [](bool ten, bool eleven) { return ten ? 10 : eleven ? 11 : 5; };
    switch (attack_base_job(job)) {
    case 0:
    case 23:
        return male ? pick(t == 1, novice_swing(t)) : pick(novice_swing(t), t == 1);
    case 1:
    case 7:
    case 13:
    case 14:
    case 21:
        return pick(t != 0 && t != 4 && t != 5, t == 4 || t == 5);
    case 2:
    case 9:
    case 100:
        return male ? pick(t == 10 || t == 23, t == 1) : pick(t == 1, t == 10 || t == 23);
    case 3:
        return pick(t == 11, t == 1);
    case 4:
    case 8:
        return pick(between(t, 8, 10) || t == 23, t == 15);
    case 5:
        return pick(t == 2 || t == 3 || between(t, 6, 9), t == 1);
    case 6:
    case 17:
        return pick(between(t, 1, 3), t == 11);
    case 10:
    case 18:
        return pick(t == 1, t == 2 || t == 3 || between(t, 6, 9));
    case 11:
        return pick(t == 1, t == 11);
    case 12:
        return pick(t == 1 || t == 2 || t == 6, t == 16 || between(t, 25, 30));
    case 15:
        return pick(between(t, 8, 10) || t == 23, t == 12);
    case 16:
        return pick(t == 1, t == 10 || t == 15 || t == 23);
    case 19:
        return pick(t == 1 || t == 13, t == 11);
    case 20:
        return pick(t == 14, t == 11);
    case 24:
        return pick(t != 18 && t != 19 && t != 21, t == 18 || t == 19 || t == 21);
    case 25:
        return pick(t == 1, t == 22);
    default:
        return 5;
    }
}

int dir_from_cell_delta(float dx, float dy)
{
    if (dx == 0.0f && dy == 0.0f)
        return 0;
    const float eighths = std::atan2(dx, dy) / 0.7853982f;
    const int nearest = static_cast<int>(std::round(eighths)); // -4 to 4
    return (nearest + 12) % 8;
}
