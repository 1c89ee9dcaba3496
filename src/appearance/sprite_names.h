#pragma once

// Headgear and garment sprite paths, and the name tables behind them.
//
// A view id is the 16-bit number that selects the sprite of a worn headgear or garment
// (an item's ClassNum). hat_table maps headgear view ids to sprite names ("_" + name),
// robe_table garment view ids to garment folder names, class_table job ids to the job
// word of garment file names. All names are code page 949 bytes.
//
// The tables hold the rows whose names we know; the game archive has more (2,402
// headgear, 204 garment and 174 job rows). An id without a row gives an empty path and
// its sprite is not drawn, like any missing asset. Items numbered 40000 and up can
// bring their own headgear sprite names through the custom overrides, filled from the
// item database once it is loaded.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class ItemDb;

// The compiled-in tables, built on first use and kept until the process exits.
const std::unordered_map<uint16_t, std::string>& hat_table();
const std::unordered_map<uint16_t, std::string>& robe_table();
const std::unordered_map<int, std::string>& class_table();

// Headgear view id to sprite name ("_" + resource name), filled from the item database;
// looked at before hat_table. Main thread only.
std::unordered_map<uint16_t, std::string>& custom_hat_overrides();

// Sets an override for every item of db numbered 40000 or more whose ClassNum is above
// 0 and whose identified resource name is not empty: key ClassNum (cut to 16 bits),
// value "_" + the name. Items are taken in ascending id order, so of two items with the
// same view id the higher id wins. Logs "Custom hat overrides: %zu entries\n" and
// returns the number of entries.
size_t fill_custom_hat_overrides(const ItemDb& db);

// "data\sprite\악세사리\<sex>\<sex><name>", or empty when the view id is 0 or has no
// name (an override or a hat_table row; a row with an empty name still gives a path).
std::string hat_path(uint16_t view_id, uint8_t sex);

// "data\sprite\로브\<garment>\<sex>\<job word>_<sex>", or empty when the view id is 0 or
// not in robe_table. A job without a class_table row takes the novice word (row 0).
std::string robe_path(uint16_t view_id, int job, uint8_t sex);
