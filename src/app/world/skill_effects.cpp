/*
 * Turns combat events, queued effect requests and ground casts into visual effects, using constant
 * tables keyed by skill id or monster class and the spawn functions of an EffectPort. The two
 * event functions find the positions, look up the rows and play what they name. The damage path
 * can also add a Projectile to f.st.projectiles, which step_projectiles moves by elapsed time and
 * drops once its flight is over. Both event paths share f.st.last_main_effect, so a burst of
 * events from one source and skill does not restart the main effect each time. A handle of 0 means
 * that nothing was spawned.
 */
#include "app/world/skill_effects.h"

#include "app/game.h"
#include "app/play/combat_step.h"
#include "app/world/world_points.h"
#include "appearance/weapon_paths.h"
#include "data/skill_db.h"
#include "net/kesh_net.h"
#include "services/log.h"

#include <cmath>
#include <utility>

// =============================================================================================
// Tables
// =============================================================================================

#define EFFECT_DIR "data\\texture\\effect\\"
// Both macros are plain string literals, so they join with the literal written after them at
// compile time: NPC_SPRITE "hydra_atk" becomes data\sprite\npc\hydra_atk. Sprite paths in these
// tables carry no extension, while the effect file paths end in .str. Both macros are undefined
// again after the last table.
#define NPC_SPRITE "data\\sprite\\npc\\"

// Skills with a main effect of their own. The plain rows (a skill and one effect id of the
// effect players' table) are content that comes with the effect catalogue; a skill without
// a row shows no main effect.
// clang-format off
const SkillMainEffectRow SKILL_MAIN_EFFECT_TABLE[] = {
    {7, -1, -1, EFFECT_DIR "quake_magnum.str", 0},
    {8, 11, -1, nullptr, 0},
    {15, 27, -1, nullptr, 0},
    {16, 23, -1, nullptr, 0},
    {20, 29, -1, nullptr, 0},
    {54, 77, 140, nullptr, 0},
    {268, 254, -1, nullptr, 1},
    {271, 328, -1, nullptr, 1},
    {272, 262, 273, nullptr, 0},
    {273, 330, -1, nullptr, 1},
    {359, 368, -1, nullptr, 1},
    {360, 368, -1, nullptr, 1},
    {366, -1, -1, EFFECT_DIR "ef_magicpower.str", 0},
    {371, 377, -1, nullptr, 1},
    {444, 433, -1, nullptr, 1},
    {445, 424, 503, nullptr, 0},
    {446, 424, 503, nullptr, 0},
    {447, 424, 503, nullptr, 0},
    {448, 424, 503, nullptr, 0},
    {449, 424, 503, nullptr, 0},
    {450, 424, 503, nullptr, 0},
    {451, 424, 503, nullptr, 0},
    {452, 424, 503, nullptr, 0},
    {453, 424, 503, nullptr, 0},
    {454, 424, 503, nullptr, 0},
    {455, 424, 503, nullptr, 0},
    {456, 424, 503, nullptr, 0},
    {457, 424, 503, nullptr, 0},
    {458, 424, 503, nullptr, 0},
    {460, 424, 503, nullptr, 0},
    {461, 424, 503, nullptr, 0},
    {472, 254, 261, nullptr, 1},
    {479, 300, 500, nullptr, 0},
    {488, -1, -1, EFFECT_DIR "517_music.str", 0},
    {500, -1, -1, EFFECT_DIR "gunslinger_coin.str", 0},
    {654, -1, -1, EFFECT_DIR "ef_firebreath.str", 0},
    {1013, -1, -1, EFFECT_DIR "ef_greed_sound.str", 0},
    {2035, -1, -1, EFFECT_DIR "ef_hallucinationwalk.str", 0},
    {2039, -1, -1, EFFECT_DIR "ef_ancilla.str", 0},
    {2054, -1, -1, EFFECT_DIR "ef_duplelight.str", 0},
    {2204, -1, -1, EFFECT_DIR "ef_jackfrost.str", 0},
    {2207, -1, -1, EFFECT_DIR "ef_siennaexecrate.str", 0},
    {2241, -1, -1, EFFECT_DIR "ef_wugrider.str", 0},
    {2243, -1, -1, EFFECT_DIR "ef_wugstrike.str", 0},
    {2244, -1, -1, EFFECT_DIR "ef_wugbite.str", 0},
    {2307, -1, -1, EFFECT_DIR "ef_cannonspear.str", 0},
    {2308, -1, -1, EFFECT_DIR "ef_banishingpoint.str", 0},
    {2309, -1, -1, EFFECT_DIR "ef_trample.str", 0},
    {2311, -1, -1, EFFECT_DIR "ef_reflectdamage.str", 0},
    {2312, -1, -1, EFFECT_DIR "ef_pinpointattack.str", 0},
    {2314, -1, -1, EFFECT_DIR "ef_rageburst.str", 0},
    {2315, -1, -1, EFFECT_DIR "ef_shieldspell.str", 0},
    {2316, -1, -1, EFFECT_DIR "ef_exceedbreak.str", 0},
    {2317, -1, -1, EFFECT_DIR "ef_overbrand.str", 0},
    {2320, -1, -1, EFFECT_DIR "ef_moonslasher.str", 0},
    {2321, -1, -1, EFFECT_DIR "ef_rayofgenesis.str", 0},
    {2322, -1, -1, EFFECT_DIR "ef_piety.str", 0},
    {2323, -1, -1, EFFECT_DIR "ef_earthdrive.str", 0},
    {2324, -1, -1, EFFECT_DIR "ef_hesperuslit.str", 0},
    {2326, -1, -1, EFFECT_DIR "ef_dragoncombo.str", 0},
    {2327, -1, -1, EFFECT_DIR "ef_skynetblow.str", 0},
    {2329, -1, -1, EFFECT_DIR "ef_fallenempire.str", 0},
    {2330, -1, -1, EFFECT_DIR "ef_tigercannon.str", 0},
    {2332, -1, -1, EFFECT_DIR "ef_rampageblaster.str", 0},
    {2333, -1, -1, EFFECT_DIR "ef_crescentelbow.str", 0},
    {2334, -1, -1, EFFECT_DIR "ef_cursedcircle.str", 0},
    {2335, -1, -1, EFFECT_DIR "ef_lightningwalk.str", 0},
    {2336, -1, -1, EFFECT_DIR "ef_knucklearrow.str", 0},
    {2337, -1, -1, EFFECT_DIR "ef_windmill.str", 0},
    {2338, -1, -1, EFFECT_DIR "ef_raisingdragon.str", 0},
    {2341, -1, -1, EFFECT_DIR "ef_powervelocity.str", 0},
    {2343, -1, -1, EFFECT_DIR "ef_gateofhell.str", 0},
    {2350, -1, -1, EFFECT_DIR "ef_swing_dance.str", 0},
    {2351, -1, -1, EFFECT_DIR "ef_symphony_of_lovers.str", 0},
    {2352, -1, -1, EFFECT_DIR "ef_moonlit_serenade.str", 0},
    {2381, -1, -1, EFFECT_DIR "ef_rush_windmill.str", 0},
    {2382, -1, -1, EFFECT_DIR "ef_echo_song.str", 0},
    {2383, -1, -1, EFFECT_DIR "ef_harmonize.str", 0},
    {2413, -1, -1, EFFECT_DIR "ef_metalicsound.str", 0},
    {2426, -1, -1, EFFECT_DIR "ef_great_echo.str", 0},
    {2429, -1, -1, EFFECT_DIR "ef_sound_of_destruction.str", 0},
    {2479, -1, -1, EFFECT_DIR "ef_thorntrap.str", 0},
    {2557, -1, -1, EFFECT_DIR "ef_s_storm.str", 0},
    {5007, -1, -1, EFFECT_DIR "ef_frigg_song.str", 0},
    {5013, -1, -1, EFFECT_DIR "ef_kings_grace.str", 0},
    {8202, -1, -1, EFFECT_DIR "quake_magnum.str", 0},
    {8206, 368, -1, nullptr, 1},
};
// clang-format on
const size_t SKILL_MAIN_EFFECT_TABLE_SIZE = sizeof SKILL_MAIN_EFFECT_TABLE / sizeof SKILL_MAIN_EFFECT_TABLE[0];

// clang-format off
const SkillHitEffectRow SKILL_HIT_EFFECT_TABLE[] = {
    {5, 1, -1, nullptr},
    {6, -1, 67, nullptr},
    {11, 1, -1, nullptr},
    {13, 1, -1, nullptr},
    {14, 51, -1, nullptr},
    {15, 28, -1, nullptr},
    {17, 49, -1, nullptr},
    {18, 49, -1, nullptr},
    {19, 49, -1, nullptr},
    {20, 52, -1, nullptr},
    {21, 52, -1, nullptr},
    {24, 1, -1, nullptr},
    {28, 320, -1, nullptr},
    {46, 1, -1, nullptr},
    {47, 1, -1, nullptr},
    {50, -1, 18, nullptr},
    {52, 20, -1, nullptr},
    {56, 147, -1, nullptr},
    {59, 80, -1, nullptr},
    {62, 1, -1, nullptr},
    {77, 152, -1, nullptr},
    {79, 152, -1, nullptr},
    {80, 97, -1, nullptr},
    {81, 49, -1, nullptr},
    {83, 49, -1, nullptr},
    {85, 52, -1, nullptr},
    {88, 51, -1, nullptr},
    {89, 51, -1, nullptr},
    {90, 147, -1, nullptr},
    {91, 147, -1, nullptr},
    {118, 146, -1, nullptr},
    {119, 139, -1, nullptr},
    {120, 99, -1, nullptr},
    {121, 108, -1, nullptr},
    {122, 106, -1, nullptr},
    {123, 107, -1, nullptr},
    {136, 122, -1, nullptr},
    {137, 132, -1, nullptr},
    {139, 127, -1, nullptr},
    {153, 170, -1, nullptr},
    {184, 51, -1, nullptr},
    {185, 147, -1, nullptr},
    {186, 49, -1, nullptr},
    {187, 52, -1, nullptr},
    {188, 53, -1, nullptr},
    {189, 152, -1, nullptr},
    {190, 180, -1, nullptr},
    {192, 182, -1, nullptr},
    {194, -1, 67, nullptr},
    {211, -1, 268, nullptr},
    {212, 275, -1, nullptr},
    {215, -1, 269, nullptr},
    {216, -1, 270, nullptr},
    {217, -1, 271, nullptr},
    {218, -1, 272, nullptr},
    {267, 1, -1, nullptr},
    {276, -1, 244, nullptr},
    {277, -1, 234, nullptr},
    {280, -1, 255, nullptr},
    {281, -1, 256, nullptr},
    {282, -1, 257, nullptr},
    {283, -1, 258, nullptr},
    {289, -1, 235, nullptr},
    {341, 94, -1, nullptr},
    {370, 376, -1, nullptr},
    {374, -1, 385, nullptr},
    {382, 388, -1, nullptr},
    {396, 396, -1, nullptr},
    {397, -1, -1, EFFECT_DIR "spear_hit_sound.str"},
    {398, -1, -1, EFFECT_DIR "enemy_hit_normal1.str"},
    {399, -1, -1, EFFECT_DIR "enemy_hit_normal1.str"},
    {402, -1, 403, nullptr},
    {421, 457, -1, nullptr},
    {469, -1, 425, nullptr},
    {470, -1, 420, nullptr},
    {476, -1, 495, nullptr},
    {489, -1, 500, nullptr},
    {512, 647, -1, nullptr},
    {654, 49, -1, nullptr},
    {656, 52, -1, nullptr},
    {673, 677, -1, nullptr},
    {1001, -1, -1, EFFECT_DIR "enemy_hit_normal1.str"},
    {1009, 1, -1, nullptr},
    {1010, -1, 606, nullptr},
    {1011, -1, 607, nullptr},
    {2008, 587, -1, nullptr},
    {2038, 152, -1, nullptr},
    {2051, 320, -1, nullptr},
    {2299, -1, 823, nullptr},
    {5004, -1, -1, EFFECT_DIR "ef_dragonbreath_water.str"},
    {8001, 320, -1, nullptr},
    {8201, 1, -1, nullptr},
    {8203, 1, -1, nullptr},
    {8207, 1, -1, nullptr},
    {8208, 1, -1, nullptr},
    {8211, 139, -1, nullptr},
    {8212, 108, -1, nullptr},
    {8215, 388, -1, nullptr},
    {8216, 147, -1, nullptr},
    {8218, -1, -1, EFFECT_DIR "spear_hit_sound.str"},
    {8232, -1, 67, nullptr},
};
// clang-format on
const size_t SKILL_HIT_EFFECT_TABLE_SIZE = sizeof SKILL_HIT_EFFECT_TABLE / sizeof SKILL_HIT_EFFECT_TABLE[0];

// clang-format off
const SkillCastEffectRow SKILL_CAST_EFFECT_TABLE[] = {
    {5, 16, nullptr, -1},
    {7, -1, nullptr, 17},
    {46, 16, nullptr, -1},
    {56, -1, nullptr, 148},
    {57, -1, nullptr, 144},
    {58, -1, nullptr, 150},
    {59, -1, nullptr, 151},
    {62, -1, nullptr, 149},
    {88, -1, nullptr, 28},
    {111, -1, EFFECT_DIR "98_beforecast.str", -1},
    {114, -1, EFFECT_DIR "maximize_power_sounds.str", -1},
    {136, -1, nullptr, 121},
    {153, 170, nullptr, -1},
    {158, -1, nullptr, 148},
    {170, -1, nullptr, 16},
    {199, -1, nullptr, 216},
    {200, -1, nullptr, 217},
    {214, -1, nullptr, 276},
    {270, -1, nullptr, 261},
    {272, -1, nullptr, 263},
    {285, -1, nullptr, 225},
    {286, -1, nullptr, 236},
    {287, -1, nullptr, 237},
    {288, -1, nullptr, 238},
    {318, 295, nullptr, -1},
    {326, 296, nullptr, -1},
    {355, -1, EFFECT_DIR "white_pulse.str", -1},
    {364, -1, nullptr, 217},
    {366, 16, nullptr, -1},
    {371, -1, nullptr, 263},
    {373, -1, nullptr, 378},
    {382, -1, EFFECT_DIR "496_beforecast.str", -1},
    {389, 501, nullptr, -1},
    {397, -1, EFFECT_DIR "339_beforecast.str", -1},
    {398, 399, nullptr, -1},
    {399, 400, nullptr, -1},
    {406, -1, nullptr, 409},
    {426, -1, nullptr, 445},
    {459, -1, EFFECT_DIR "98_beforecast.str", -1},
    {475, -1, EFFECT_DIR "496_beforecast.str", -1},
    {653, -1, nullptr, 666},
    {661, -1, nullptr, 409},
    {664, -1, nullptr, 89},
    {665, -1, nullptr, 669},
    {1001, -1, EFFECT_DIR "white_pulse.str", -1},
    {2006, -1, nullptr, 722},
    {2217, 805, nullptr, -1},
    {2427, -1, nullptr, 865},
    {2428, -1, nullptr, 867},
    {2430, -1, nullptr, 871},
    {2431, -1, nullptr, 871},
    {2432, -1, nullptr, 873},
    {2433, -1, nullptr, 875},
    {2434, -1, nullptr, 877},
    {8201, 16, nullptr, -1},
    {8202, -1, nullptr, 17},
    {8203, -1, nullptr, 149},
    {8216, -1, nullptr, 148},
    {8217, -1, nullptr, 144},
    {8218, -1, EFFECT_DIR "339_beforecast.str", -1},
};
// clang-format on
const size_t SKILL_CAST_EFFECT_TABLE_SIZE = sizeof SKILL_CAST_EFFECT_TABLE / sizeof SKILL_CAST_EFFECT_TABLE[0];

// clang-format off
const SkillProjectileRow SKILL_PROJECTILE_TABLE[] = {
    {17, -1, nullptr, "data\\sprite\\" "\xC0\xCC\xC6\xD1\xC6\xAE" "\\fireball"},
    {46, -1, nullptr, ARROW_SPRITE},
    {47, -1, nullptr, ARROW_SPRITE},
    {59, -1, EFFECT_DIR "spearboomerang.str", nullptr},
    {148, -1, nullptr, ARROW_SPRITE},
    {251, -1, EFFECT_DIR "shield_charge.str", nullptr},
    {316, -1, nullptr, ARROW_SPRITE},
    {324, -1, nullptr, ARROW_SPRITE},
    {382, -1, nullptr, ARROW_SPRITE},
    {394, -1, nullptr, ARROW_SPRITE},
    {480, -1, EFFECT_DIR "shield_charge.str", nullptr},
    {1009, -1, nullptr, ARROW_SPRITE},
    {2236, -1, nullptr, ARROW_SPRITE},
    {2288, -1, nullptr, ARROW_SPRITE},
    {8207, -1, nullptr, ARROW_SPRITE},
    {8208, -1, nullptr, ARROW_SPRITE},
    {8214, -1, nullptr, ARROW_SPRITE},
    {8215, -1, nullptr, ARROW_SPRITE},
};
// clang-format on
const size_t SKILL_PROJECTILE_TABLE_SIZE = sizeof SKILL_PROJECTILE_TABLE / sizeof SKILL_PROJECTILE_TABLE[0];

// clang-format off
const MobAttackEffectRow MOB_ATTACK_EFFECT_TABLE[] = {
    {1016, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {1020, 1, nullptr, NPC_SPRITE "mandragora_atk"},
    {1068, 1, nullptr, NPC_SPRITE "hydra_atk"},
    {1189, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {1253, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {1258, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {1276, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {1282, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {1285, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {1410, 0, nullptr, NPC_SPRITE "peach_tree_bullet"},
    {1412, 0, nullptr, NPC_SPRITE "ginseng_bullet"},
    {1420, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {1453, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {1455, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {1473, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {1495, 0, nullptr, NPC_SPRITE "stone_shooter_bullet"},
    {1498, 0, nullptr, NPC_SPRITE "wootan_shooter_bullet"},
    {1500, 0, nullptr, NPC_SPRITE "parasite_bullet"},
    {1531, 0, nullptr, NPC_SPRITE "ginseng_bullet"},
    {1550, 0, nullptr, NPC_SPRITE "peach_tree_bullet"},
    {1555, 0, nullptr, NPC_SPRITE "parasite_bullet"},
    {1577, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {1579, 1, nullptr, NPC_SPRITE "hydra_atk"},
    {1589, 1, nullptr, NPC_SPRITE "mandragora_atk"},
    {1597, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {1664, 0, nullptr, NPC_SPRITE "canon_bullet"},
    {1665, 0, nullptr, NPC_SPRITE "canon_bullet"},
    {1666, 0, nullptr, NPC_SPRITE "canon_bullet"},
    {1667, 0, nullptr, NPC_SPRITE "canon_bullet"},
    {1683, 0, nullptr, NPC_SPRITE "canon_bullet"},
    {1688, 0, nullptr, NPC_SPRITE "lady_tanee_bullet"},
    {1704, 1, nullptr, NPC_SPRITE "tha_odium_ef"},
    {1709, 1, nullptr, NPC_SPRITE "tha_odium_ef"},
    {1724, 0, nullptr, NPC_SPRITE "canon_bullet"},
    {1781, 1, nullptr, NPC_SPRITE "drosera_bullet"},
    {1859, 1, nullptr, NPC_SPRITE "mandragora_atk"},
    {1865, 0, nullptr, NPC_SPRITE "ragged_zombie_bullet"},
    {1884, 1, nullptr, NPC_SPRITE "mavka_bullet"},
    {1886, 1, nullptr, NPC_SPRITE "mavka_bullet"},
    {1957, 1, nullptr, NPC_SPRITE "entweihen_bullet"},
    {1958, 1, nullptr, NPC_SPRITE "entweihen_bullet"},
    {1959, 1, nullptr, NPC_SPRITE "entweihen_bullet"},
    {1960, 1, nullptr, NPC_SPRITE "entweihen_bullet"},
    {1961, 1, nullptr, NPC_SPRITE "entweihen_bullet"},
    {1982, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {2081, 1, nullptr, NPC_SPRITE "hydra_atk"},
    {2287, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {2469, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {2720, 0, nullptr, NPC_SPRITE "parasite_bullet"},
    {2765, 1, nullptr, NPC_SPRITE "mandragora_atk"},
    {2775, 0, nullptr, NPC_SPRITE "peach_tree_bullet"},
    {2784, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {2826, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {2827, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {2844, 1, nullptr, NPC_SPRITE "drosera_bullet"},
    {2935, 0, nullptr, NPC_SPRITE "ginseng_bullet"},
    {3034, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {3130, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {3144, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {3197, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {3288, 0, nullptr, NPC_SPRITE "lady_tanee_bullet"},
    {3435, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {3445, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {3506, 1, nullptr, NPC_SPRITE "mandragora_atk"},
    {3763, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {3900, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {6017, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {6018, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {6019, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {6020, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {6021, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {6022, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {6023, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {6024, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {6025, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {6026, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {10070, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {20207, 1, nullptr, NPC_SPRITE "entweihen_bullet"},
    {20238, 0, nullptr, NPC_SPRITE "lady_tanee_bullet"},
    {20250, 1, nullptr, NPC_SPRITE "entweihen_bullet"},
    {20251, 1, nullptr, NPC_SPRITE "entweihen_bullet"},
    {20252, 1, nullptr, NPC_SPRITE "entweihen_bullet"},
    {20253, 1, nullptr, NPC_SPRITE "entweihen_bullet"},
    {20274, 0, nullptr, NPC_SPRITE "stone_shooter_bullet"},
    {20275, 0, nullptr, NPC_SPRITE "wootan_shooter_bullet"},
    {20279, 0, nullptr, NPC_SPRITE "wootan_shooter_bullet"},
    {20368, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {20369, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {20371, 0, nullptr, NPC_SPRITE "ragged_zombie_bullet"},
    {20578, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {20796, 1, nullptr, NPC_SPRITE "tha_odium_ef"},
    {20997, 1, nullptr, NPC_SPRITE "entweihen_bullet"},
    {20999, 0, nullptr, NPC_SPRITE "stone_shooter_bullet"},
    {21005, 0, nullptr, NPC_SPRITE "parasite_bullet"},
    {21010, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {21023, 0, nullptr, NPC_SPRITE "ginseng_bullet"},
    {21028, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
    {21574, 0, nullptr, NPC_SPRITE "ragged_zombie_bullet"},
    {22256, 0, nullptr, NPC_SPRITE "skel_archer_arrow"},
};
// clang-format on
const size_t MOB_ATTACK_EFFECT_TABLE_SIZE = sizeof MOB_ATTACK_EFFECT_TABLE / sizeof MOB_ATTACK_EFFECT_TABLE[0];

#undef EFFECT_DIR
#undef NPC_SPRITE

namespace {

// Shared search of the skill tables; Row only needs a skill_id member. The monster table is keyed
// by monster_class instead and so has a loop of its own. The result points into the constant
// table, so callers may keep it but must test it for null.
template <class Row> const Row* first_row(const Row* table, size_t size, uint32_t key)
{
    // A linear scan, so rows need not be sorted. If a skill id were entered twice, the earlier row
    // would win and the later one would never be reached.
    for (size_t i = 0; i < size; ++i)
        if (table[i].skill_id == key)
            return &table[i];
    return nullptr;
}

// Lifts a ground point by one unit in y, for the ends of a projectile's flight. The result goes to
// a separate array because callers still need the ground point itself: plain_attack_effects places
// a mode 1 effect at the unraised target.
void raise(const float p[3], float out[3])
{
    out[0] = p[0];
    out[1] = p[1] + 1.0f;
    out[2] = p[2];
}

// Rows leave the file or the sprite null, and a null pointer must not reach a %s conversion, so
// the log shows this text instead.
const char* or_null(const char* text) { return text ? text : "(null)"; }

// Looks the id up without inserting, as operator[] would. The pointer leads into the entity map
// itself, so a write through it changes the live entity, and it must not be kept past the removal
// of that entity.
Entity* find_entity(KeshNet& net, uint32_t id)
{
    const auto it = net.world_.entities.find(id);
    return it == net.world_.entities.end() ? nullptr : &it->second;
}

// The point of an entity on the ground: the player's smoothed position for the own id, else
// the centre of the entity's cell. False when the entity map does not hold it.
bool ground_point(const CombatFrame& f, uint32_t id, float p[3])
{
    // The test for 0 matters while the own id is itself 0: without it, an event with id 0 would be
    // placed at the player. The own id is answered before the map is searched, so the player is
    // found even without an entry there.
    if (id != 0 && id == f.net.character_.entity_id) {
        cell_to_world(f.altitude, f.sp_x, f.sp_y, p[0], p[1], p[2]);
        return true;
    }
    // Other entities stand at their stored cell, not at a smoothed position. When the id is
    // unknown, p is left unwritten, so a caller must not read it after a false result.
    const auto it = f.net.world_.entities.find(id);
    if (it == f.net.world_.entities.end())
        return false;
    cell_to_world(f.altitude, it->second.x, it->second.y, p[0], p[1], p[2]);
    return true;
}

// Records a flight whose effect has already been spawned. Callers pass one handle and leave the
// other 0, and step_projectiles picks the str or spr functions by which of them is set. The end
// points are copied, so the flight keeps its course even if the source or target moves afterwards.
void add_projectile(CombatFrame& f, uint32_t str_handle, uint32_t spr_handle, const float from[3], const float to[3])
{
    Projectile pr;
    pr.str_handle = str_handle;
    pr.spr_handle = spr_handle;
    for (int i = 0; i < 3; ++i) {
        pr.from[i] = from[i];
        pr.to[i] = to[i];
    }
    // Flight time counts from the frame's clock, f.now, which step_projectiles also reads; a start
    // taken from another clock would break the elapsed time there.
    pr.start = f.now;
    pr.duration = projectile_duration_ms(from, to);
    f.st.projectiles.push_back(pr);
}

// The skill's projectile from S to D (both on the ground; the flight is one unit above).
void launch_skill_projectile(CombatFrame& f, uint16_t skill, const float s[3], const float d[3])
{
    // Most skills have no projectile row, and for them the function ends before anything is logged
    // or spawned.
    const SkillProjectileRow* row = find_skill_projectile(skill);
    if (!row)
        return;
    log_write("[Projectile] skill=%u eff_id=%d str=%s spr=%s\n", static_cast<unsigned>(skill), row->effect,
              or_null(row->file), or_null(row->sprite));
    float from[3], to[3];
    raise(s, from);
    raise(d, to);
    const EffectPort& port = f.io.effects;
    uint32_t handle = 0;
    bool is_sprite = false;
    // The effect id is tried first, then the sprite, then the file, and only one of them is used.
    // Skill 46 has effect -1 and a sprite, so it goes to spr_path; skill 59 has effect -1, no
    // sprite and spearboomerang.str, so it goes to str_path.
    if (row->effect >= 0) {
        // spawn_effect reports through is_sprite which player took the id. That has to be known
        // here, because a handle means something only to the player that issued it.
        handle = spawn_effect(port, row->effect, from, &is_sprite);
        if (handle == 0) {
            log_write("[Projectile] FAILED: no effect_table entry for eff_id=%d\n", row->effect);
            log_write("[Projectile] result: pid=%u is_spr=%d\n", 0u, 0);
            return;
        }
    } else if (row->sprite) {
        handle = port.spr_path(row->sprite, from);
        // spr_path yields a sprite handle by definition, so the flag is set by hand. Left false,
        // the handle would be stored as a str handle and later moved and removed through the wrong
        // functions.
        is_sprite = true;
        if (handle == 0) {
            log_write("[Projectile] FAILED: spr_path '%s' spawn failed\n", row->sprite);
            log_write("[Projectile] result: pid=%u is_spr=%d\n", 0u, 1);
            return;
        }
    } else if (row->file) {
        handle = port.str_path(row->file, from);
        if (handle == 0) {
            log_write("[Projectile] FAILED: str_path '%s' spawn failed\n", row->file);
            log_write("[Projectile] result: pid=%u is_spr=%d\n", 0u, 0);
            return;
        }
    } else {
        log_write("[Projectile] result: pid=%u is_spr=%d\n", 0u, 0);
        return;
    }
    log_write("[Projectile] result: pid=%u is_spr=%d\n", handle, is_sprite ? 1 : 0);
    // Reached only with a nonzero handle, since each failed spawn above has returned. The handle
    // goes into exactly one of the two slots and the other stays 0.
    add_projectile(f, is_sprite ? 0 : handle, is_sprite ? handle : 0, from, to);
}

// A plain attack: the player's arrow, or the attack effect of a ranged monster.
void plain_attack_effects(CombatFrame& f, const CombatEvent& ev, const float s[3], const float d[3])
{
    const EffectPort& port = f.io.effects;
    // The raised points serve the flights, while s and d stay on the ground for the log line and
    // for effects shown at the target.
    float from[3], to[3];
    raise(s, from);
    raise(d, to);
    const uint32_t own = f.net.character_.entity_id;
    if (ev.source_id == own) {
        const uint32_t weapon = f.net.character_.weapon;
        // hit_weapon_type says through resolved whether its answer counts. If it does not, the raw
        // weapon value is compared as though it were a type, so a weapon value of 11 also gives an
        // arrow.
        bool resolved = false;
        uint32_t type = hit_weapon_type(weapon, resolved);
        if (!resolved)
            type = weapon;
        log_write("[Projectile] player DAMAGE weapon=%u wt=%u src=(%.1f,%.1f,%.1f) dst=(%.1f,%.1f,%.1f)\n", weapon,
                  type, s[0], s[1], s[2], d[0], d[1], d[2]);
        // Only type 11 shoots an arrow. Any other type, or an arrow that fails to spawn, does not
        // end the function: the own attack then goes on to the entity lookup below like that of
        // any other source.
        if (type == 11) {
            if (const uint32_t handle = port.spr_path(ARROW_SPRITE, from)) {
                add_projectile(f, 0, handle, from, to);
                return;
            }
        }
    }
    // The entity's job doubles as the monster class used as the table key. A source that is not in
    // the map, has job 0 or has no row shows nothing.
    const Entity* src = find_entity(f.net, ev.source_id);
    if (!src || src->job == 0)
        return;
    const MobAttackEffectRow* row = find_mob_attack_effect(src->job);
    if (!row)
        return;
    // Mode 0 is a flight from source to target, mode 1 an effect that appears at the target. Class
    // 1016 has mode 0, so its skel_archer_arrow flies; class 1020 has mode 1, so mandragora_atk is
    // shown where the target stands. In mode 0 a file takes precedence over a sprite, and a failed
    // spawn adds no projectile.
    if (row->mode == 0) {
        if (row->file) {
            if (const uint32_t handle = port.str_path(row->file, from))
                add_projectile(f, handle, 0, from, to);
        } else if (row->sprite) {
            if (const uint32_t handle = port.spr_path(row->sprite, from))
                add_projectile(f, 0, handle, from, to);
        }
    } else if (row->mode == 1 && row->sprite) {
        // Played at the ground point d and not recorded as a projectile. The handle is dropped, so
        // step_projectiles neither moves nor removes this sprite.
        port.spr_path(row->sprite, d);
    }
}

} // namespace

// =============================================================================================
// Lookups and the effect players
// =============================================================================================

const SkillMainEffectRow* find_main_effect(uint16_t skill_id)
{
    // Null for a skill without a row, as in the three lookups that follow. The four tables are
    // independent: a skill may have a row in one and none in another, so each result needs its own
    // test.
    return first_row(SKILL_MAIN_EFFECT_TABLE, SKILL_MAIN_EFFECT_TABLE_SIZE, skill_id);
}
const SkillHitEffectRow* find_hit_effect(uint16_t skill_id)
{
    return first_row(SKILL_HIT_EFFECT_TABLE, SKILL_HIT_EFFECT_TABLE_SIZE, skill_id);
}
const SkillCastEffectRow* find_cast_effect(uint16_t skill_id)
{
    return first_row(SKILL_CAST_EFFECT_TABLE, SKILL_CAST_EFFECT_TABLE_SIZE, skill_id);
}
const SkillProjectileRow* find_skill_projectile(uint16_t skill_id)
{
    return first_row(SKILL_PROJECTILE_TABLE, SKILL_PROJECTILE_TABLE_SIZE, skill_id);
}
// Takes a signed 32-bit class because it is handed an entity's job, which may lie outside the
// range of monster classes.
const MobAttackEffectRow* find_mob_attack_effect(int32_t monster_class)
{
    // Zero, negative values and values above 65535 are turned away before the scan. The highest
    // class in the table is 22256, so no row is lost to this limit.
    if (monster_class <= 0 || monster_class > 0xFFFF)
        return nullptr;
    for (size_t i = 0; i < MOB_ATTACK_EFFECT_TABLE_SIZE; ++i)
        if (MOB_ATTACK_EFFECT_TABLE[i].monster_class == monster_class)
            return &MOB_ATTACK_EFFECT_TABLE[i];
    return nullptr;
}

// Plays an effect id without the caller knowing which player has it: the str player is asked
// first, and the spr player only if that gives 0. Both functions are called without a test, so the
// port must provide them. is_sprite may be null when the caller does not keep the handle.
uint32_t spawn_effect(const EffectPort& port, int32_t effect_id, const float p[3], bool* is_sprite)
{
    if (is_sprite)
        *is_sprite = false;
    if (const uint32_t handle = port.str(effect_id, p))
        return handle;
    const uint32_t handle = port.spr(effect_id, p);
    // True only if the sprite spawn worked. When both players refuse the id, the result is 0 with
    // is_sprite false.
    if (is_sprite)
        *is_sprite = handle != 0;
    return handle;
}

// =============================================================================================
// Projectiles and the main effect
// =============================================================================================

uint32_t projectile_duration_ms(const float from[3], const float to[3])
{
    // Only the distance along the ground counts; a height difference does not lengthen the flight.
    // The speed is 15 units a second, held between 80 and 500 ms: 3 units take 3 / 15 * 1000 = 200
    // ms, 1 unit would take about 67 ms and is raised to 80, and 10 units would take about 667 ms
    // and are cut to 500.
    const double dx = static_cast<double>(to[0]) - from[0];
    const double dz = static_cast<double>(to[2]) - from[2];
    const double ms = std::sqrt(dx * dx + dz * dz) / 15.0 * 1000.0;
    // Not-a-number and far flights alike end at the longest time.
    if (!(ms < 500.0))
        return 500;
    // The lower limit also covers a source and target at the same spot, so the duration is never 0
    // and a projectile lives long enough to be seen.
    return ms < 80.0 ? 80 : static_cast<uint32_t>(ms);
}

// Angle in degrees of the line from a to b on the screen, between -180 and 180. The y difference
// is taken as a minus b, so a target with a smaller y counts as upward: from (100, 200) to (200,
// 100) it is atan2(100, 100), or 45 degrees. Two equal points give 0.
float projectile_screen_angle(float ax, float ay, float bx, float by)
{
    return static_cast<float>(std::atan2(static_cast<double>(ay) - by, static_cast<double>(bx) - ax) * 180.0 /
                              3.14159265358979323846);
}

// True if the remembered main effect has the same source and skill and is at most 499 ms old. The
// unsigned difference stays right when the millisecond clock wraps: a memory at 0xFFFFFF00 and a
// now of 0x64 are 356 ms apart. Only one effect is remembered, so another skill or source in
// between ends the suppression.
bool main_effect_repeats(const MainEffectMemory& memory, uint32_t src, uint16_t skill, uint32_t now)
{
    // A now that lies before memory.ms wraps to a very large difference and does not count as a
    // repeat.
    return src == memory.src && skill == memory.skill && now - memory.ms <= 499u;
}

// Plays without asking whether the effect repeats; callers test main_effect_repeats first. The
// shake times and the memory are references to the caller's state and change only if the skill has
// a row.
void play_main_effect(const EffectPort& port, MainEffectMemory& memory, uint32_t& shake_start_ms,
                      uint32_t& shake_end_ms, uint32_t src, uint16_t skill, const float p[3], uint32_t now)
{
    const SkillMainEffectRow* row = find_main_effect(skill);
    if (!row)
        return;
    // An effect id takes precedence over a file. The second effect is separate and plays in
    // addition: skill 54 shows both 77 and 140, while skill 7 plays just its file.
    if (row->main_effect >= 0)
        spawn_effect(port, row->main_effect, p);
    else if (row->file)
        port.str_path(row->file, p);
    if (row->second >= 0)
        spawn_effect(port, row->second, p);
    // The shake lasts 650 ms from now. A new shaking skill overwrites both times, so the shake
    // starts afresh and does not add up.
    if (row->shake) {
        shake_start_ms = now;
        shake_end_ms = now + 650;
    }
    // Stored even if the spawns returned 0, so an effect that cannot be shown is not tried again
    // for every event of a burst. A skill without a row has returned above and leaves the older
    // memory in force.
    memory = {src, skill, now};
}

// =============================================================================================
// The steps
// =============================================================================================

void damage_event_effects(CombatFrame& f, const CombatEvent& ev)
{
    KeshNet& net = f.net;
    const uint32_t own = net.character_.entity_id;
    float s[3] = {}, d[3] = {};
    // The two results are kept apart because the steps below need different ones: the hit and main
    // effects need the target, the release effect the source, and turning and projectiles both.
    const bool s_found = entity_world_pos(net, f.altitude, f.sp_x, f.sp_y, ev.source_id, s[0], s[1], s[2]);
    const bool d_found = entity_world_pos(net, f.altitude, f.sp_x, f.sp_y, ev.target_id, d[0], d[1], d[2]);

    // The attacker turns toward its target.
    if (s_found && d_found) {
        const float dx = d[0] - s[0];
        const float dy = s[2] - d[2]; // cells y grow toward -z
        // With both on the same spot there is no direction to derive, so the attacker keeps the
        // one it has.
        if (dx != 0.0f || dy != 0.0f) {
            // The own player's facing is kept in f.own.pose_dir, that of others in their entity
            // entry. For a source at z 10 and a target at z 4 with equal x, the delta is (0, 6),
            // toward larger cell y.
            const int dir = dir_from_cell_delta(dx, dy);
            if (ev.source_id == own)
                f.own.pose_dir = dir;
            else if (Entity* e = find_entity(net, ev.source_id))
                e->dir = static_cast<uint8_t>(dir);
        }
    }

    // Kind 1 is a skill hit and kind 0 a plain attack. Any other kind has turned the attacker
    // above and does nothing more.
    if (ev.kind == 1) {
        const SkillInfo* info = g_skill_db.find(ev.skill_id);
        // A skill missing from the database is treated as type 1, so it still gets its release and
        // main effects.
        const int type = info ? info->target_type : 1;
        log_write("[SkillDmg] skill=%u type=%d src=%u dst=%u dmg=%d\n", static_cast<unsigned>(ev.skill_id), type,
                  ev.source_id, ev.target_id, ev.value);
        const EffectPort& port = f.io.effects;
        if (d_found) {
            // Plays for each damage event, with no check for repeats, so every hit of a multi-hit
            // skill shows its own. The effect id takes precedence over the file; support_effect is
            // not used on this path.
            if (const SkillHitEffectRow* row = find_hit_effect(ev.skill_id)) {
                if (row->hit_effect >= 0)
                    spawn_effect(port, row->hit_effect, d);
                else if (row->file)
                    port.str_path(row->file, d);
            }
        }
        // Only type 1 plays the release effect at the source and the main effect at the target
        // here. Skills of other types still get the hit effect above and the projectile below.
        if (type == 1) {
            if (s_found)
                if (const SkillCastEffectRow* row = find_cast_effect(ev.skill_id); row && row->release_effect >= 0)
                    spawn_effect(port, row->release_effect, s);
            // A repeat does not renew the memory, so the window runs from the last effect that was
            // played. With hits at 0, 300 and 600 ms the main effect plays at 0, is skipped at 300
            // and plays again at 600, since 600 exceeds 499.
            if (d_found && !main_effect_repeats(f.st.last_main_effect, ev.source_id, ev.skill_id, f.now))
                play_main_effect(port, f.st.last_main_effect, f.walk.shake_start_ms, f.walk.shake_end_ms, ev.source_id,
                                 ev.skill_id, d, f.now);
        }
        // Every damage event with both ends known launches its own projectile, whatever the target
        // type; the repeat check does not apply to it.
        if (s_found && d_found)
            launch_skill_projectile(f, ev.skill_id, s, d);
    } else if (ev.kind == 0 && s_found && d_found) {
        plain_attack_effects(f, ev, s, d);
    }
}

// Effects of a skill event that carries no damage. The caller passes the target type, which
// decides whether the effects stand at the source or at the target.
void nodamage_event_effects(CombatFrame& f, const CombatEvent& ev, int target_type)
{
    const EffectPort& port = f.io.effects;
    float p[3] = {};
    // A cast effect of 16 is the one value that triggers the flash, shown where the caster stands.
    // The flash function is optional in the port, hence the test before the call.
    if (const SkillCastEffectRow* row = find_cast_effect(ev.skill_id); row && row->cast_effect == 16)
        if (ground_point(f, ev.source_id, p) && port.skill_flash)
            port.skill_flash(p);
    // Type 3 puts the effects on the source, any other type on the target. p is computed again
    // because the flash above may have filled it with the caster's position. If the chosen entity
    // is unknown, nothing further plays.
    const uint32_t at = target_type == 3 ? ev.source_id : ev.target_id;
    if (!ground_point(f, at, p))
        return;
    // Here the support effect comes first and the hit effect is only the fallback, the reverse of
    // the emphasis on the damage path. A row with neither id plays nothing at this step, even if
    // it names a file.
    if (const SkillHitEffectRow* row = find_hit_effect(ev.skill_id)) {
        if (row->support_effect >= 0)
            spawn_effect(port, row->support_effect, p);
        else if (row->hit_effect >= 0)
            spawn_effect(port, row->hit_effect, p);
    }
    // Uses the same memory as the damage path, so a skill that reports both kinds of event within
    // the window shows its main effect once.
    if (!main_effect_repeats(f.st.last_main_effect, ev.source_id, ev.skill_id, f.now))
        play_main_effect(port, f.st.last_main_effect, f.walk.shake_start_ms, f.walk.shake_end_ms, ev.source_id,
                         ev.skill_id, p, f.now);
}

// Advances all projectiles to f.now and compacts the list in the same pass. Positions are computed
// from start and duration, not added up step by step, so uneven frame times do not alter the
// flight.
void step_projectiles(CombatFrame& f)
{
    const EffectPort& port = f.io.effects;
    std::vector<Projectile>& list = f.st.projectiles;
    size_t keep = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        Projectile& pr = list[i];
        // Unsigned subtraction, so a flight that spans the wrap of the millisecond clock still
        // gets the right elapsed time.
        const uint32_t elapsed = f.now - pr.start;
        // At the end of the flight the effect is removed without a last move to the target.
        // Skipping ++keep is what drops the entry from the list, so its handle is not used again.
        if (elapsed >= pr.duration) {
            if (pr.str_handle && port.str_remove)
                port.str_remove(pr.str_handle);
            if (pr.spr_handle && port.spr_remove)
                port.spr_remove(pr.spr_handle);
            continue;
        }
        // Below 1, because finished flights were dropped above. With a duration of 200 ms and 50
        // ms elapsed t is 0.25, so a flight from x 0 to x 8 is at x 2.
        const float t = static_cast<float>(elapsed) / static_cast<float>(pr.duration);
        float p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = pr.from[k] + (pr.to[k] - pr.from[k]) * t;
        if (pr.str_handle && port.str_move)
            port.str_move(pr.str_handle, p);
        if (pr.spr_handle) {
            if (port.spr_move)
                port.spr_move(pr.spr_handle, p);
            float ax, ay, bx, by;
            // Worked out anew on each step, so that the sprite keeps pointing along its path on
            // screen when the view changes. Both ends must project; if either fails, the sprite
            // keeps its previous angle. Only sprite handles are turned.
            if (f.view_projection && port.spr_angle &&
                world_to_screen(f.view_projection, pr.from, f.screen_w, f.screen_h, ax, ay) &&
                world_to_screen(f.view_projection, pr.to, f.screen_w, f.screen_h, bx, by))
                port.spr_angle(pr.spr_handle, projectile_screen_angle(ax, ay, bx, by));
        }
        // Survivors move down over the dropped entries and keep their order: if entry 1 of 4 has
        // ended, entry 2 goes to slot 1 and entry 3 to slot 2, and resize then leaves 3. keep
        // never passes i, so no entry is overwritten before it is read.
        if (keep != i)
            list[keep] = pr;
        ++keep;
    }
    list.resize(keep);
}

void play_special_effects(CombatFrame& f)
{
    std::vector<EffectRequest> requests = std::move(f.net.cues_.effect_requests);
    // A vector that has been moved from is valid but its content is unspecified, so clear makes
    // sure the queue is empty. Otherwise requests might be played again on the next call.
    f.net.cues_.effect_requests.clear();
    for (const EffectRequest& r : requests) {
        float p[3];
        // A request for an entity that is not in the map is logged and dropped; it has already
        // left the queue and is not retried.
        if (!ground_point(f, r.target_id, p)) {
            log_write("[Effect] specialeffect %u on aid=%u — entity not found\n", r.effect_id, r.target_id);
            continue;
        }
        const uint32_t handle = spawn_effect(f.io.effects, static_cast<int32_t>(r.effect_id), p);
        log_write("[Effect] specialeffect %u on aid=%u → %s id=%u pos=(%.1f,%.1f,%.1f)\n", r.effect_id, r.target_id,
                  handle ? "spawned" : "NO_TABLE_ENTRY", handle, p[0], p[1], p[2]);
    }
}

// Plays the main effect of each queued ground cast at the cell it names. No entity is looked up,
// so the effect shows even if the caster is unknown.
void play_ground_skills(CombatFrame& f)
{
    std::vector<GroundSkillEvent> casts = std::move(f.net.cues_.ground_skill_events);
    f.net.cues_.ground_skill_events.clear();
    for (const GroundSkillEvent& c : casts) {
        // The row is played directly and not through play_main_effect, so the repeat memory is
        // neither tested nor set here: two quick casts of one skill both show. A skill without a
        // row is skipped without a log line.
        const SkillMainEffectRow* row = find_main_effect(c.skill_id);
        if (!row)
            continue;
        float p[3];
        cell_to_world(f.altitude, c.x, c.y, p[0], p[1], p[2]);
        // As in play_main_effect, an effect id takes precedence over a file. The returned handle
        // is used only for the log, and nothing here removes the effect later.
        if (row->main_effect >= 0) {
            const uint32_t handle = spawn_effect(f.io.effects, row->main_effect, p);
            log_write("[GroundSkill] skill=%u eff=%d → id=%u pos=(%.1f,%.1f,%.1f)\n", static_cast<unsigned>(c.skill_id),
                      row->main_effect, handle, p[0], p[1], p[2]);
        } else if (row->file) {
            const uint32_t handle = f.io.effects.str_path(row->file, p);
            log_write("[GroundSkill] skill=%u str='%s' → id=%u\n", static_cast<unsigned>(c.skill_id), row->file,
                      handle);
        }
    }
}
