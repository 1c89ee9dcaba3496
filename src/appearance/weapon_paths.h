#pragma once

// Weapon and shield sprite candidates, weapon types, the attack animation group and the
// facing direction toward a cell, for player characters.
//
// A weapon or shield value of 0 means none, 1 to 24 is a type, a larger value is an
// item id (looked up in g_item_db by its low 16 bits; paths write the full value).
// Candidate paths are code page 949 byte strings without extension, most specific
// first: the caller appends ".spr" and ".act" and keeps the first of each that the
// archives hold.

#include <cstdint>
#include <string>
#include <vector>

// The weapon itself when it is 24 or less, else the type of the first item-id range
// that holds it, else 0.
uint32_t resolve_weapon_type(uint32_t weapon);

// The weapon type of an attack: resolve_weapon_type, and for an item id outside every
// range the item's ClassNum when it is above 0, else 0.
uint32_t attack_weapon_type(uint32_t weapon);

// W + "_" + the item id (only for a weapon above 24), then W + "_" + the type's weapon
// name (only when the type has one), where W is
// "data\sprite\인간족\<job>\<job>_<sex>" with the base job's name. Possibly empty.
std::vector<std::string> weapon_sprite_paths(uint32_t weapon, uint16_t job, uint8_t sex);

// The weapon's slash (its trail, drawn during a blow): each weapon candidate + "_검광".
std::vector<std::string> weapon_slash_paths(uint32_t weapon, uint16_t job, uint8_t sex);

// H + "_" + the item id + "_방패" (only for a shield above 24), H + "_" + the shield
// type's name, then the names of types 4, 3, 2, 1 other than the shield's own type,
// where H is "data\sprite\방패\<job>\<job>_<sex>". Never empty.
std::vector<std::string> shield_sprite_paths(uint32_t shield, uint16_t job, uint8_t sex);

// The action group of a player's attack: 5, 10 or 11 (the action is group × 8 + facing).
int pc_attack_group(uint32_t weapon, int16_t job, uint8_t sex);

// The facing direction 0 to 7 toward the cell offset (dx, dy); 0 for (0, 0).
int dir_from_cell_delta(float dx, float dy);

// The base job of the weapon and shield folders (advanced jobs 4001-4013 and 4015-4021
// map to 0-12 and 14-20) and its folder name (the novice name when it has none).
uint16_t equip_base_job(uint16_t job);
const char* equip_job_name(uint16_t job);
