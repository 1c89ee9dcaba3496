// Player sprite paths: body, head and hair palette paths, weapon and shield
// candidates, weapon types, attack groups and facing, headgear and garment paths with
// the custom headgear overrides. Expected paths are written in UTF-8 and converted to
// code page 949 by iconv, so every byte escape of the tables is checked against it.
#include "appearance/cp949_words.h"
#include "appearance/player_paths.h"
#include "appearance/sprite_names.h"
#include "appearance/weapon_paths.h"

#include "../data/log_capture.h"
#include "appearance_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> cp949_list(const std::vector<std::string>& utf8)
{
    std::vector<std::string> out;
    for (const std::string& s : utf8)
        out.push_back(cp949_of(s));
    return out;
}

std::string show_list(const std::vector<std::string>& list)
{
    std::string out;
    for (const std::string& s : list)
        out += "\n  " + show(s);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------
// Words
// ---------------------------------------------------------------------------------

TEST(Cp949Words, MatchIconv)
{
    struct Case {
        const char* bytes;
        const char* utf8;
    };
    const Case cases[] = {
        {cp949::MALE, "남"},     {cp949::FEMALE, "여"},     {cp949::HUMAN, "인간족"}, {cp949::BODY, "몸통"},
        {cp949::HEAD, "머리통"}, {cp949::HAIR, "머리"},     {cp949::SHIELD, "방패"},  {cp949::ACCESSORY, "악세사리"},
        {cp949::ROBE, "로브"},   {cp949::NOVICE, "초보자"}, {cp949::TRAIL, "검광"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.bytes), hex(cp949_of(c.utf8))) << c.utf8;
    // The bytes the archives are known to use.
    EXPECT_EQ(hex(cp949::MALE), "B3 B2 ");
    EXPECT_EQ(hex(cp949::FEMALE), "BF A9 ");
    EXPECT_EQ(hex(cp949::ACCESSORY), "BE C7 BC BC BB E7 B8 AE ");
    EXPECT_EQ(hex(cp949::ROBE), "B7 CE BA EA ");
}

// ---------------------------------------------------------------------------------
// Body, head and hair palette
// ---------------------------------------------------------------------------------

TEST(PlayerBodyPath, EveryJobRow)
{
    struct Case {
        uint16_t job;
        const char* name;
    };
    // clang-format off
    const Case rows[] = {
        {0, "초보자"}, {1, "검사"}, {2, "마법사"}, {3, "궁수"}, {4, "성직자"}, {5, "상인"}, {6, "도둑"},
        {7, "기사"}, {8, "프리스트"}, {9, "위저드"}, {10, "제철공"}, {11, "헌터"}, {12, "어세신"},
        {14, "크루세이더"}, {15, "몽크"}, {16, "세이지"}, {17, "로그"}, {18, "연금술사"}, {19, "바드"},
        {20, "무희"}, {23, "슈퍼노비스"}, {4001, "초보자"}, {4002, "검사"}, {4003, "마법사"}, {4004, "궁수"},
        {4005, "성직자"}, {4006, "상인"}, {4007, "도둑"}, {4008, "로드나이트"}, {4009, "하이프리"},
        {4010, "하이위저드"}, {4011, "화이트스미스"}, {4012, "스나이퍼"}, {4013, "어쌔신크로스"},
        {4015, "팔라딘"}, {4016, "챔피온"}, {4017, "프로페서"}, {4018, "스토커"}, {4019, "크리에이터"},
        {4020, "클라운"}, {4021, "집시"},
        // No row: the novice name.
        {13, "초보자"}, {21, "초보자"}, {22, "초보자"}, {24, "초보자"}, {4000, "초보자"}, {4014, "초보자"},
        {4022, "초보자"}, {65535, "초보자"},
    };
    // clang-format on
    for (const Case& c : rows) {
        const std::string name = c.name;
        EXPECT_EQ(player_body_path(c.job, 1), cp949_of("data\\sprite\\인간족\\몸통\\남\\" + name + "_남"))
            << "job " << c.job << ": " << show(player_body_path(c.job, 1));
        EXPECT_EQ(player_body_path(c.job, 0), cp949_of("data\\sprite\\인간족\\몸통\\여\\" + name + "_여"))
            << "job " << c.job << ": " << show(player_body_path(c.job, 0));
    }
}

TEST(PlayerBodyPath, SexWordAndExactBytes)
{
    // Any non-zero sex byte is male.
    for (const uint8_t sex : {1, 2, 255})
        EXPECT_EQ(player_body_path(4008, sex), cp949_of("data\\sprite\\인간족\\몸통\\남\\로드나이트_남"));
    const std::string novice = player_body_path(0, 0);
    EXPECT_EQ(novice.size(), 36u);
    EXPECT_EQ(hex(novice), hex("data\\sprite\\\xC0\xCE\xB0\xA3\xC1\xB7\\\xB8\xF6\xC5\xEB\\\xBF\xA9\\"
                               "\xC3\xCA\xBA\xB8\xC0\xDA_\xBF\xA9"));
}

TEST(PlayerHeadPath, StyleRemapBySex)
{
    const uint16_t MALE[13] = {2, 2, 1, 7, 5, 4, 3, 6, 8, 9, 10, 12, 11};
    const uint16_t FEMALE[13] = {2, 2, 4, 7, 1, 5, 3, 6, 12, 10, 9, 11, 8};
    for (uint16_t style = 0; style < 13; ++style) {
        EXPECT_EQ(player_head_path(style, 1),
                  cp949_of("data\\sprite\\인간족\\머리통\\남\\" + std::to_string(MALE[style]) + "_남"))
            << "style " << style;
        EXPECT_EQ(player_head_path(style, 0),
                  cp949_of("data\\sprite\\인간족\\머리통\\여\\" + std::to_string(FEMALE[style]) + "_여"))
            << "style " << style;
    }
    EXPECT_EQ(player_head_path(13, 1), cp949_of("data\\sprite\\인간족\\머리통\\남\\13_남"));
    EXPECT_EQ(player_head_path(65535, 0), cp949_of("data\\sprite\\인간족\\머리통\\여\\65535_여"));
}

TEST(HairPalettePath, Examples)
{
    struct Case {
        uint16_t style;
        uint8_t sex;
        uint16_t colour;
        const char* utf8;
    };
    const Case cases[] = {
        {3, 1, 5, "data\\palette\\머리\\머리7_남_5.pal"},
        {0, 0, 0, "data\\palette\\머리\\머리2_여_0.pal"},
        {1, 255, 65535, "data\\palette\\머리\\머리2_남_65535.pal"},
        {40, 0, 12, "data\\palette\\머리\\머리40_여_12.pal"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hair_palette_path(c.style, c.sex, c.colour), cp949_of(c.utf8))
            << c.utf8 << ": " << show(hair_palette_path(c.style, c.sex, c.colour));
}

// ---------------------------------------------------------------------------------
// Weapons and shields
// ---------------------------------------------------------------------------------

class EquipPaths : public ::testing::Test {
  protected:
    void SetUp() override
    {
        fill_item_db({
            {1102, 16, "sword_b"},  // inside the sword range, but its class says katar
            {1103, 0, "sword_c"},   // no positive class
            {2102, 3, "shield_c"},  // shield of type 3
            {2103, -1, "shield_d"}, // negative class
            {5000, 11, "bow_item"}, // outside every range, class bow
            {5001, 25, "class_25"}, // classes that only items give
            {5002, 30, "class_30"},
            {5003, 31, "class_31"},
        });
    }
    void TearDown() override { fill_item_db({}); }
};

TEST_F(EquipPaths, WeaponCandidates)
{
    const std::string W = "data\\sprite\\인간족\\검사\\검사_남";
    struct Case {
        uint32_t weapon;
        uint16_t job;
        uint8_t sex;
        std::vector<std::string> utf8;
    };
    const std::vector<Case> cases = {
        {1101, 4002, 1, {W + "_1101", W + "_검"}},            // no item: the range's type
        {1103, 4002, 1, {W + "_1103", W + "_검"}},            // item without a class: the range
        {1102, 4002, 1, {W + "_1102", W + "_카타르_카타르"}}, // the item's class before the range
        {0, 1, 1, {}},
        {24, 1, 1, {}},
        {16, 1, 1, {W + "_카타르_카타르"}},
        {25, 1, 1, {W + "_25"}},                             // no record, no range
        {66638, 1, 1, {W + "_66638", W + "_카타르_카타르"}}, // low 16 bits: item 1102
        {5000, 4008, 0, {"data\\sprite\\인간족\\기사\\기사_여_5000", "data\\sprite\\인간족\\기사\\기사_여_활"}},
        {1, 4014, 0, {"data\\sprite\\인간족\\초보자\\초보자_여_단검"}},
        {1, 4022, 0, {"data\\sprite\\인간족\\초보자\\초보자_여_단검"}},
        {1, 21, 2, {"data\\sprite\\인간족\\초보자\\초보자_남_단검"}},
        {1, 23, 1, {"data\\sprite\\인간족\\슈퍼노비스\\슈퍼노비스_남_단검"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> got = weapon_sprite_paths(c.weapon, c.job, c.sex);
        EXPECT_EQ(got, cp949_list(c.utf8)) << "weapon " << c.weapon << " job " << c.job << show_list(got);
    }
}

// The slash of a weapon is looked for under each of its candidates with "_검광" after it.
TEST_F(EquipPaths, WeaponSlashCandidates)
{
    const std::string W = "data\\sprite\\인간족\\검사\\검사_남";
    EXPECT_EQ(weapon_slash_paths(1102, 4002, 1), cp949_list({W + "_1102_검광", W + "_카타르_카타르_검광"}));
    EXPECT_EQ(weapon_slash_paths(16, 1, 1), cp949_list({W + "_카타르_카타르_검광"}));
    EXPECT_TRUE(weapon_slash_paths(0, 1, 1).empty());
}

TEST_F(EquipPaths, EveryWeaponName)
{
    // clang-format off
    const char* NAMES[23] = {"단검", "검", "검", "창", "창", "도끼", "도끼", "클럽", "클럽", "롯드", "활", "너클",
                             "악기", "채찍", "책", "카타르_카타르", "권총", "기관총", "기관총", "기관총", "기관총",
                             "수리검", "롯드"};
    // clang-format on
    for (uint32_t type = 1; type <= 23; ++type) {
        const std::vector<std::string> got = weapon_sprite_paths(type, 0, 0);
        EXPECT_EQ(got, cp949_list({std::string("data\\sprite\\인간족\\초보자\\초보자_여_") + NAMES[type - 1]}))
            << "type " << type << show_list(got);
    }
}

TEST_F(EquipPaths, ShieldCandidates)
{
    const std::string H = "data\\sprite\\방패\\초보자\\초보자_여_";
    struct Case {
        uint32_t shield;
        std::vector<std::string> names; // appended to H
    };
    const std::vector<Case> cases = {
        {2, {"버클러", "미러쉴드", "쉴드", "가드"}},
        {1, {"가드", "미러쉴드", "쉴드", "버클러"}},
        {4, {"미러쉴드", "쉴드", "버클러", "가드"}},
        {5, {"메모라이즈북", "미러쉴드", "쉴드", "버클러", "가드"}},
        {6, {"매드바니", "미러쉴드", "쉴드", "버클러", "가드"}},
        {7, {"가드", "미러쉴드", "쉴드", "버클러", "가드"}},
        {2101, {"2101_방패", "가드", "미러쉴드", "쉴드", "버클러", "가드"}}, // no item
        {2103, {"2103_방패", "가드", "미러쉴드", "쉴드", "버클러", "가드"}}, // negative class
        {2102, {"2102_방패", "쉴드", "미러쉴드", "버클러", "가드"}},         // class 3
        {67638, {"67638_방패", "쉴드", "미러쉴드", "버클러", "가드"}},       // low 16 bits: 2102
    };
    for (const Case& c : cases) {
        std::vector<std::string> want;
        for (const std::string& n : c.names)
            want.push_back(H + n);
        const std::vector<std::string> got = shield_sprite_paths(c.shield, 0, 0);
        EXPECT_EQ(got, cp949_list(want)) << "shield " << c.shield << show_list(got);
    }
    // Advanced jobs use their first class's folder.
    EXPECT_EQ(shield_sprite_paths(1, 4015, 1)[0], cp949_of("data\\sprite\\방패\\크루세이더\\크루세이더_남_가드"));
    EXPECT_EQ(shield_sprite_paths(1, 4014, 1)[0], cp949_of("data\\sprite\\방패\\초보자\\초보자_남_가드"));
}

TEST_F(EquipPaths, WeaponTypes)
{
    struct Case {
        uint32_t weapon;
        uint32_t resolved; // resolve_weapon_type
        uint32_t attack;   // attack_weapon_type
    };
    const Case cases[] = {
        {0, 0, 0},      {24, 24, 24},  {25, 0, 0},     {1099, 0, 0},    {1100, 2, 2},    {1149, 2, 2},
        {1150, 3, 3},   {1102, 2, 2},  {1700, 11, 11}, {1750, 0, 0},    {1999, 14, 14},  {13000, 1, 1},
        {13099, 1, 1},  {13100, 0, 0}, {13400, 2, 2},  {18100, 11, 11}, {18499, 11, 11}, {20000, 10, 10},
        {21999, 3, 3},  {22000, 0, 0}, {5000, 0, 11}, // outside every range: the item's class
        {70536, 0, 11},                               // low 16 bits: item 5000
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_weapon_type(c.weapon), c.resolved) << "weapon " << c.weapon;
        EXPECT_EQ(attack_weapon_type(c.weapon), c.attack) << "weapon " << c.weapon;
    }
}

TEST_F(EquipPaths, AttackGroups)
{
    struct Case {
        uint32_t weapon;
        int16_t job;
        uint8_t sex;
        int group;
    };
    const Case cases[] = {
        // Novices and super novices by sex.
        {2, 0, 0, 10},
        {1, 0, 0, 11},
        {1, 0, 1, 10},
        {2, 0, 1, 11},
        {23, 23, 1, 11},
        {4, 0, 0, 5},
        {0, 0, 1, 5},
        {10, 4023, 0, 10},
        {10, 4046, 1, 11},
        // Swordsman line: every type but 0, 4 and 5 swings; spears thrust.
        {1, 1, 0, 10},
        {20, 7, 0, 10},
        {4, 4008, 1, 11},
        {5, 14, 0, 11},
        {0, 13, 0, 5},
        {2, 4039, 0, 10},
        // Mages by sex, and the special jobs that fold onto 100.
        {1, 2, 0, 10},
        {10, 2, 0, 11},
        {10, 9, 1, 10},
        {1, 9, 1, 11},
        {1, 4049, 0, 10},
        {1, 4049, 1, 11},
        {23, 4303, 0, 11},
        {3, 100, 0, 5},
        {11, 3, 0, 10},
        {1, 3, 0, 11},
        {8, 4, 0, 10},
        {15, 8, 0, 11},
        {6, 5, 0, 10},
        {1, 5, 0, 11},
        {3, 6, 0, 10},
        {11, 17, 0, 11},
        {1, 10, 0, 10},
        {9, 18, 0, 11},
        {1, 11, 0, 10},
        {11, 11, 0, 11},
        {6, 12, 0, 10},
        {16, 12, 0, 11},
        {5001, 12, 0, 11},
        {5002, 12, 0, 11},
        {5003, 12, 0, 5},
        {23, 15, 0, 10},
        {12, 15, 0, 11},
        {1, 16, 0, 10},
        {15, 16, 0, 11},
        {13, 19, 0, 10},
        {11, 19, 0, 11},
        {14, 20, 0, 10},
        {11, 20, 0, 11},
        // Job 24: everything swings but the guns that shoot.
        {0, 24, 0, 10},
        {1, 4024, 0, 10},
        {18, 24, 0, 11},
        {21, 24, 1, 11},
        {20, 24, 0, 10},
        {1, 25, 0, 10},
        {22, 25, 0, 11},
        // Jobs the table does not list.
        {1, 22, 0, 5},
        {2, 22, 1, 5},
        {1, 26, 0, 5},
        {1, 99, 0, 5},
        {1, 101, 0, 5},
        {1, -1, 0, 5},
        // Weapon 1102's class says katar (16) but its range says sword (2): the attack takes the range.
        {1102, 12, 0, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pc_attack_group(c.weapon, c.job, c.sex), c.group)
            << "weapon " << c.weapon << " job " << c.job << " sex " << int(c.sex);
}

TEST(FacingDirection, CellDeltas)
{
    struct Case {
        float dx, dy;
        int dir;
    };
    const Case cases[] = {
        {0, 0, 0},  {0, -1, 0}, {-1, -1, 1}, {-1, 0, 2}, {-1, 1, 3}, {0, 1, 4},     {1, 1, 5},     {1, 0, 6},
        {1, -1, 7}, {0, -3, 0}, {2, 1, 5},   {1, 2, 5},  {3, 1, 6},  {-5, 0.1f, 2}, {0.1f, -5, 0}, {-0.1f, -5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dir_from_cell_delta(c.dx, c.dy), c.dir) << "(" << c.dx << ", " << c.dy << ")";
}

// ---------------------------------------------------------------------------------
// Headgear and garments
// ---------------------------------------------------------------------------------

class HeadgearPaths : public ::testing::Test {
  protected:
    void TearDown() override
    {
        custom_hat_overrides().clear();
        fill_item_db({});
    }
};

TEST_F(HeadgearPaths, HatPaths)
{
    struct Case {
        uint16_t id;
        uint8_t sex;
        const char* utf8; // empty: no path
    };
    const Case cases[] = {
        {0, 1, ""},
        {1, 1, "data\\sprite\\악세사리\\남\\남_고글"},
        {1, 0, "data\\sprite\\악세사리\\여\\여_고글"},
        {1, 255, "data\\sprite\\악세사리\\남\\남_고글"},
        {880, 1, "data\\sprite\\악세사리\\남\\남"}, // a row without a name
        {1665, 0, "data\\sprite\\악세사리\\여\\여"},
        {2413, 2, "data\\sprite\\악세사리\\남\\남_C_Cat_Straw_Hat"},
        {651, 1, ""},  // missing from the table
        {2418, 1, ""}, // past its last key
        {2, 1, ""},    // a row of the archive whose name we do not have
    };
    for (const Case& c : cases)
        EXPECT_EQ(hat_path(c.id, c.sex), cp949_of(c.utf8)) << "id " << c.id << ": " << show(hat_path(c.id, c.sex));
    EXPECT_EQ(hex(hat_path(1, 1)),
              hex("data\\sprite\\\xBE\xC7\xBC\xBC\xBB\xE7\xB8\xAE\\\xB3\xB2\\\xB3\xB2_\xB0\xED\xB1\xDB"));
}

TEST_F(HeadgearPaths, CustomOverrides)
{
    fill_item_db({
        {40000, 5, "X"},       // taken
        {39999, 6, "Below"},   // id too low
        {40001, 0, "NoClass"}, // class 0
        {40002, -3, "Negative"},
        {40003, 7, ""},        // no resource name
        {40010, 1, "Goggle2"}, // shadows row 1
        {40020, 65544, "Cut"}, // class cut to 16 bits: view id 8
        {40030, 9, "First"},   // two items with view id 9: the higher id wins
        {40031, 9, "Second"},
    });
    LogCapture log;
    EXPECT_EQ(fill_custom_hat_overrides(g_item_db), 4u);
    EXPECT_TRUE(log.contains("Custom hat overrides: 4 entries\n")) << log.text();

    EXPECT_EQ(hat_path(5, 1), cp949_of("data\\sprite\\악세사리\\남\\남_X"));
    EXPECT_EQ(hat_path(1, 0), cp949_of("data\\sprite\\악세사리\\여\\여_Goggle2"));
    EXPECT_EQ(hat_path(8, 0), cp949_of("data\\sprite\\악세사리\\여\\여_Cut"));
    EXPECT_EQ(hat_path(9, 0), cp949_of("data\\sprite\\악세사리\\여\\여_Second"));
    for (const uint16_t none : {6, 7})
        EXPECT_EQ(hat_path(none, 1), "") << none;
    EXPECT_EQ(custom_hat_overrides().count(0), 0u); // class 0 made no entry
}

TEST(GarmentPaths, RobePaths)
{
    struct Case {
        uint16_t id;
        int job;
        uint8_t sex;
        const char* utf8;
    };
    const Case cases[] = {
        {0, 0, 0, ""},
        {1, 0, 0, "data\\sprite\\로브\\천사날개\\여\\초보자_여"},
        {1, 4252, 1, "data\\sprite\\로브\\천사날개\\남\\dragon_knight_남"},
        {999, 0, 2, "data\\sprite\\로브\\LAST\\남\\초보자_남"},
        {1, 4001, 0, "data\\sprite\\로브\\천사날개\\여\\초보자_여"}, // no class row: novice
        {1, 28, 0, "data\\sprite\\로브\\천사날개\\여\\초보자_여"},
        {1, -1, 1, "data\\sprite\\로브\\천사날개\\남\\초보자_남"},
        {168, 0, 0, ""},
        {205, 0, 0, ""},
        {998, 0, 0, ""},
        {2, 0, 0, ""}, // a row of the archive whose name we do not have
    };
    for (const Case& c : cases)
        EXPECT_EQ(robe_path(c.id, c.job, c.sex), cp949_of(c.utf8))
            << "id " << c.id << " job " << c.job << ": " << show(robe_path(c.id, c.job, c.sex));
}
