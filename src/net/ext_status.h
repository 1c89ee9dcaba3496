#pragma once

// The server's extended status block (packet 0x0B05): resistances, rates, weapon details,
// drains, regeneration, wallet, PvP record and special-state bits of the own character. The
// fields keep the wire order; each trailing comment gives the field's offset in the packet.
// A block shorter than the full 968 bytes leaves the fields it does not carry at 0.
//
// Orders of the arrays:
//   ELEMENT  neutral, water, earth, fire, wind, poison, holy, shadow, ghost, undead
//   RACE     formless, undead, brute, plant, insect, fish, demon, demi-human, angel, dragon
//            (`race` may also be 10 or 11 for the two player races)
//   SIZE     small, medium, large
//   CLASS    normal, boss, guardian, battlefield (`class_id` may also be 4)
//   GROUP    the server's 26 monster groups

#include <cstdint>

struct ExtStatus {
    // Bits of `special_states`.
    enum SpecialState : uint32_t {
        IMMUNE_WEAPON = 0x1,          // immune to weapon damage
        IMMUNE_MAGIC = 0x2,           // immune to magic damage
        IMMUNE_MISC = 0x4,            // immune to other damage
        RESTART_FULL = 0x8,           // restart with full HP and SP
        UNINTERRUPTIBLE_CAST = 0x10,  // casts cannot be interrupted
        UNINTERRUPTIBLE_CAST2 = 0x20, // casts cannot be interrupted (second source)
        NO_SIZE_PENALTY = 0x40,       // no size penalty
        NO_GEMSTONE = 0x80,           // no gemstones consumed
        SEES_HIDDEN = 0x100,          // sees hidden objects
        PERFECT_HIDE = 0x200,         // perfect hiding
        NO_KNOCKBACK = 0x400,         // no knockback
        BONUS_COMA = 0x800,           // bonus coma chance
        NO_MACHINE_FUEL = 0x1000,     // no fuel consumed by a mounted machine
        NO_WALK_DELAY = 0x2000,       // no walk delay
    };
    static constexpr uint16_t FULL_LENGTH = 968; // bytes of a complete block, header included

    int16_t element_resist[10] = {};         // +4 resistance % per element (ELEMENT order)
    int16_t element_resist_defele[10] = {};  // +24 element resistance from the defence element, same order
    int16_t element_resist_script[10] = {};  // +44 element resistance from item scripts, same order
    int16_t size_resist[3] = {};             // +64 resistance % per size (small, medium, large)
    int16_t race_resist[10] = {};            // +70 resistance % per race (RACE order)
    int16_t group_resist[26] = {};           // +90 resistance % per monster group (26 groups of the server)
    int16_t class_resist[4] = {};            // +142 resistance % per class (normal, boss, guardian, battlefield)
    int16_t cast_rate = 0;                   // +150 cast time rate %
    int16_t variable_cast_rate = 0;          // +152 variable cast time rate %
    int16_t fixed_cast_rate = 0;             // +154 fixed cast time rate %
    int16_t after_cast_delay_rate = 0;       // +156 after-cast delay rate %
    int16_t hp_recovery_rate = 0;            // +158 HP recovery rate %
    int16_t sp_recovery_rate = 0;            // +160 SP recovery rate %
    int16_t fixed_cast_add = 0;              // +162 added fixed cast time
    int16_t variable_cast_add = 0;           // +164 added variable cast time
    int16_t attack_range = 0;                // +166 attack range in cells; also copied into status_.attack_range
    uint16_t move_speed_ms = 0;              // +168 ms per cell
    uint16_t attack_motion_ms = 0;           // +170 attack motion ms
    uint16_t attack_delay_ms = 0;            // +172 attack delay ms
    uint16_t damage_motion_ms = 0;           // +174 damage motion ms
    int16_t base_atk = 0;                    // +176 base attack
    int16_t equip_atk = 0;                   // +178 equipment attack
    int16_t right_atk_min = 0;               // +180 right hand attack, lower bound
    int16_t right_atk_spread = 0;            // +182 right hand: upper bound = lower bound + this
    int16_t left_atk_min = 0;                // +184 left hand attack, lower bound
    int16_t left_atk_spread = 0;             // +186 left hand: upper bound = lower bound + this
    int16_t right_matk = 0;                  // +188 right hand magic attack
    int16_t left_matk = 0;                   // +190 left hand magic attack
    int16_t reserved_a[4] = {};              // +192 not shown
    int16_t aspd_rate = 0;                   // +200 attack speed rate %
    int16_t aspd_rate2 = 0;                  // +202 second attack speed rate %
    int16_t right_weapon_range = 0;          // +204 right weapon range
    int16_t left_weapon_range = 0;           // +206 left weapon range
    int16_t right_weapon_element = 0;        // +208 right weapon element
    int16_t left_weapon_element = 0;         // +210 left weapon element
    int16_t right_weapon_level = 0;          // +212 right weapon level
    int16_t left_weapon_level = 0;           // +214 left weapon level
    int16_t def_element = 0;                 // +216 defence element
    int16_t def_element_level = 0;           // +218 defence element level
    int16_t body_size = 0;                   // +220 body size (0 small, 1 medium, 2 large)
    int16_t race = 0;                        // +222 race (index in the race order above)
    int16_t class_id = 0;                    // +224 class (index in the class order above)
    int16_t hit_rate = 0;                    // +226 HIT rate %
    int16_t flee_rate = 0;                   // +228 FLEE rate %
    int16_t lucky_dodge_rate = 0;            // +230 lucky dodge %
    int16_t def_rate = 0;                    // +232 DEF rate %
    int16_t mdef_rate = 0;                   // +234 MDEF rate %
    int16_t crit_rate = 0;                   // +236 CRIT rate %
    int16_t matk_rate = 0;                   // +238 MATK rate %
    int16_t max_hp_rate = 0;                 // +240 maximum HP %
    int16_t max_sp_rate = 0;                 // +242 maximum SP %
    int16_t sp_cost_rate = 0;                // +244 SP cost rate %
    int16_t atk_rate = 0;                    // +246 ATK rate %
    int16_t weapon_atk_rate = 0;             // +248 weapon ATK %
    int16_t weapon_matk_rate = 0;            // +250 weapon MATK %
    int16_t reserved_b[2] = {};              // +252 not shown
    int16_t reduce_melee = 0;                // +256 damage reduction vs melee %
    int16_t reduce_ranged = 0;               // +258 vs ranged %
    int16_t reduce_magic = 0;                // +260 vs magic %
    int16_t reduce_misc = 0;                 // +262 vs other damage %
    int16_t melee_damage_rate = 0;           // +264 melee damage %
    int16_t ranged_damage_rate = 0;          // +266 ranged damage %
    int16_t crit_damage_rate = 0;            // +268 critical damage %
    int16_t crit_resist = 0;                 // +270 critical resistance %
    int16_t reflect_melee = 0;               // +272 reflect melee %
    int16_t reflect_ranged = 0;              // +274 reflect ranged %
    int16_t reflect_magic = 0;               // +276 reflect magic %
    int16_t perfect_hit = 0;                 // +278 perfect hit %
    int16_t perfect_hit_add = 0;             // +280 added perfect hit %
    int16_t double_attack = 0;               // +282 double attack %
    int16_t double_attack_add = 0;           // +284 added double attack %
    int16_t reserved_c[2] = {};              // +286 not shown
    int16_t aspd_add_ms = 0;                 // +290 added attack delay in ms (negative = faster)
    int16_t heal_skill_rate = 0;             // +292 healing given by skills %
    int16_t heal_received_rate = 0;          // +294 healing received %
    int16_t item_heal_rate = 0;              // +296 healing from items %
    uint32_t zeny_drop_chance = 0;           // +298 bonus money chance %
    uint32_t zeny_per_hit = 0;               // +302 bonus money per hit
    int16_t unbreakable_rate = 0;            // +306 unbreakable equipment %
    int16_t break_weapon_rate = 0;           // +308 chance to break the enemy weapon %
    int16_t break_armor_rate = 0;            // +310 chance to break the enemy armour %
    int16_t sp_per_melee_kill = 0;           // +312 SP gained per melee kill
    int16_t hp_per_melee_kill = 0;           // +314 HP gained per melee kill
    int16_t sp_per_ranged_kill = 0;          // +316 SP per ranged kill
    int16_t hp_per_ranged_kill = 0;          // +318 HP per ranged kill
    int16_t sp_per_magic_kill = 0;           // +320 SP per magic kill
    int16_t hp_per_magic_kill = 0;           // +322 HP per magic kill
    int16_t arrow_atk = 0;                   // +324 ammunition attack
    int16_t arrow_element = 0;               // +326 ammunition element
    int16_t arrow_crit = 0;                  // +328 ammunition critical
    int16_t arrow_hit = 0;                   // +330 ammunition hit
    int16_t crit_range_atk = 0;              // +332 critical ranged attack
    int16_t splash_range = 0;                // +334 splash range
    int16_t splash_range_add = 0;            // +336 added splash range
    int16_t morph_chance = 0;                // +338 chance to change a monster
    int16_t magic_find = 0;                  // +340 item find bonus
    int16_t reserved_d = 0;                  // +342 not shown
    int16_t ignore_mdef_element_bits = 0;    // +344 bit set of elements whose MDEF is ignored
    int16_t ignore_mdef_race_bits = 0;       // +346 bit set of races whose MDEF is ignored
    int16_t ignore_mdef_class_bits = 0;      // +348 bit set of classes whose MDEF is ignored
    int16_t shield_mdef = 0;                 // +350 shield magic defence
    int16_t unbreakable_mask = 0;            // +352 equipment positions that cannot break
    int16_t unstrippable_mask = 0;           // +354 equipment positions that cannot be stripped
    int16_t skill_heal_full_hp = 0;          // +356 HP healed by a full-heal skill
    int16_t skill_heal_full_sp = 0;          // +358 SP healed by a full-heal skill
    int16_t steal_rate_add = 0;              // +360 added steal chance
    uint8_t absorb_damage_pct = 0;           // +362 damage absorbed, % of maximum HP
    uint32_t reserved_e[2] = {};             // +364 not shown
    uint16_t hp_regen_amount = 0;            // +372 HP regenerated per interval
    uint16_t hp_regen_interval_ms = 0;       // +374 HP regeneration interval
    uint16_t sp_regen_amount = 0;            // +376 SP regenerated per interval
    uint16_t sp_regen_interval_ms = 0;       // +378 SP regeneration interval
    uint32_t death_count = 0;                // +380 number of deaths
    uint8_t spirit_balls = 0;                // +384 spirit balls
    uint8_t soul_spheres = 0;                // +385 soul spheres
    int16_t atk_element_right[10] = {};      // +386 physical damage % against each element, right hand
    int16_t atk_element_left[10] = {};       // +406 same, left hand
    int16_t arrow_element_rate[10] = {};     // +426 ammunition damage % against each element
    int16_t magic_element_rate[10] = {};     // +446 magic damage % against each element
    int16_t magic_atk_element_rate[10] = {}; // +466 magic attack % by attack element
    int16_t atk_race_right[10] = {};         // +486 physical damage % against each race, right hand
    int16_t atk_race_left[10] = {};          // +506 same, left hand
    int16_t arrow_race_rate[10] = {};        // +526 ammunition damage % against each race
    int16_t magic_race_rate[10] = {};        // +546 magic damage % against each race
    int16_t atk_class_right[4] = {};         // +566 physical damage % against each class, right hand
    int16_t atk_class_left[4] = {};          // +574 same, left hand
    int16_t arrow_class_rate[4] = {};        // +582 ammunition damage % against each class
    int16_t magic_class_rate[4] = {};        // +590 magic damage % against each class
    int16_t atk_size_right[3] = {};          // +598 physical damage % against each size, right hand
    int16_t atk_size_left[3] = {};           // +604 same, left hand
    int16_t arrow_size_rate[3] = {};         // +610 ammunition damage % against each size
    int16_t magic_size_rate[3] = {};         // +616 magic damage % against each size
    int16_t magic_size_resist[3] = {};       // +622 magic resistance % against each size
    int16_t reserved_f[26] = {};             // +628 not shown
    int16_t element_resist_magic[10] = {};   // +680 magic defence % per element (the third resistance column)
    int16_t exp_race_rate[10] = {};          // +700 experience bonus % per race
    int16_t exp_class_rate[4] = {};          // +720 experience bonus % per class
    int16_t drop_race_rate[10] = {};         // +728 drop bonus % per race
    int16_t drop_class_rate[4] = {};         // +748 drop bonus % per class
    int16_t crit_race_add[10] = {};          // +756 critical bonus per race
    int16_t ignore_def_race[10] = {};        // +776 DEF ignored % per race
    int16_t ignore_def_class[4] = {};        // +796 DEF ignored % per class
    int16_t ignore_mdef_race[10] = {};       // +804 MDEF ignored % per race
    int16_t ignore_mdef_class[4] = {};       // +824 MDEF ignored % per class
    int16_t reserved_g[26] = {};             // +832 not shown
    int16_t sp_drain_race[10] = {};          // +884 SP gained per kill of each race
    int16_t stat_total_bonus[6] = {};        // +904 total bonus on STR, AGI, VIT, INT, DEX, LUK
    int16_t stat_equip_bonus[6] = {};        // +916 bonus from equipment on the six stats
    uint32_t max_weight_add = 0;             // +928 added weight limit
    int16_t charm_count = 0;                 // +932 charm count
    int16_t charm_type = 0;                  // +934 charm type
    uint8_t job_level_second_class = 0;      // +936 job level at which the second class was taken
    uint8_t job_level_third_class = 0;       // +937 job level at which the third class was taken
    uint32_t cash_points = 0;                // +940 cash points
    uint32_t service_points = 0;             // +944 points of the second currency of the wallet
    uint32_t bank_zeny = 0;                  // +948 money in the bank
    uint16_t mission_kills = 0;              // +952 kill count of the active mission
    uint16_t mission_target = 0;             // +954 monster id of the active mission
    int16_t pvp_points = 0;                  // +956 PvP points
    uint16_t pvp_rank = 0;                   // +958 PvP rank
    uint16_t pvp_wins = 0;                   // +960 PvP wins
    uint16_t pvp_losses = 0;                 // +962 PvP losses
    uint32_t special_states = 0;             // +964 SpecialState bits

    bool operator==(const ExtStatus&) const = default;
};
