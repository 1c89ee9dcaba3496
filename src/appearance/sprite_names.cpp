/*
 * Turns headgear and garment view ids into sprite paths. The constant rows are copied into hash
 * maps on first use, while a separate override map is filled from the item database. hat_path asks
 * the overrides before the built-in table; robe_path combines a garment folder with a job word.
 * The override map is the only state that changes after the tables are built, so headgear paths
 * can differ before and after fill_custom_hat_overrides runs.
 */
#include "appearance/sprite_names.h"

#include "appearance/cp949_words.h"
#include "data/item_db.h"
#include "services/log.h"

#include <algorithm>
#include <utility>
#include <vector>

// =====================================================================================
// Tables
// =====================================================================================

namespace {

// The rows of the game archive's name tables that we know, in ascending key order.
// Every other key of the archive's tables is absent here (see the header).
// clang-format off
const std::pair<uint16_t, const char*> HAT_ROWS[] = {
    {1,    "_\xB0\xED\xB1\xDB"}, // _고글
    {880,  ""},
    {881,  ""},
    {883,  ""},
    {1074, ""},
    {1665, ""},
    {2413, "_C_Cat_Straw_Hat"},
};

// These names carry no leading underscore, unlike the headgear names, because they are used as
// whole folder names.
const std::pair<uint16_t, const char*> ROBE_ROWS[] = {
    {1,   "\xC3\xB5\xBB\xE7\xB3\xAF\xB0\xB3"}, // 천사날개
    {999, "LAST"},
};

// Row 0 must stay: robe_path falls back to it and uses the result without checking that it was
// found.
const std::pair<int, const char*> CLASS_ROWS[] = {
    {0,    "\xC3\xCA\xBA\xB8\xC0\xDA"}, // 초보자, also the word of jobs without a row
    {4252, "dragon_knight"},
};
// clang-format on

template <typename Key, size_t N>
std::unordered_map<Key, std::string> build(const std::pair<Key, const char*> (&rows)[N])
{
    // N comes from the array type, so adding a row needs no count to be updated. If two rows had
    // the same key, emplace would keep the first.
    std::unordered_map<Key, std::string> table;
    table.reserve(N);
    for (const auto& row : rows)
        table.emplace(row.first, row.second);
    return table;
}

std::unordered_map<uint16_t, std::string> s_custom_hat_overrides; // filled once from the item database

} // namespace

const std::unordered_map<uint16_t, std::string>& hat_table()
{
    // A function-local static is built once, on the first call, and the reference returned stays
    // valid afterwards.
    static const std::unordered_map<uint16_t, std::string> table = build(HAT_ROWS);
    return table;
}

const std::unordered_map<uint16_t, std::string>& robe_table()
{
    static const std::unordered_map<uint16_t, std::string> table = build(ROBE_ROWS);
    return table;
}

const std::unordered_map<int, std::string>& class_table()
{
    static const std::unordered_map<int, std::string> table = build(CLASS_ROWS);
    return table;
}

// =====================================================================================
// Custom headgear overrides
// =====================================================================================

std::unordered_map<uint16_t, std::string>& custom_hat_overrides() { return s_custom_hat_overrides; }

// Rebuilds the override map in two passes: collect the qualifying ids, then write the names in
// sorted order.
size_t fill_custom_hat_overrides(const ItemDb& db)
{
    std::vector<uint16_t> ids;
    for (const auto& [id, item] : db.items())
        if (id >= 40000 && item.ClassNum > 0 && !item.identifiedResourceName.empty())
            ids.push_back(id);
    // Sorting makes the winner among items with a shared view id independent of the order in which
    // the database is walked.
    std::sort(ids.begin(), ids.end());
    // A repeated call starts afresh, so no override from an earlier database survives.
    s_custom_hat_overrides.clear();
    for (const uint16_t id : ids) {
        // Dereferenced without a check because the id was taken from this same database above.
        const ItemInfo& item = *db.find(id);
        // Assignment overwrites: if items 40001 and 40007 both have ClassNum 2000, the name of
        // 40007 remains. The added underscore matches the form of the hat_table names.
        s_custom_hat_overrides[static_cast<uint16_t>(item.ClassNum)] = "_" + item.identifiedResourceName;
    }
    // Counts distinct view ids, which can be fewer than the items collected.
    log_write("Custom hat overrides: %zu entries\n", s_custom_hat_overrides.size());
    return s_custom_hat_overrides.size();
}

// =====================================================================================
// Paths
// =====================================================================================

std::string hat_path(uint16_t view_id, uint8_t sex)
{
    if (view_id == 0)
        return {};
    // Points into one of the maps to avoid a copy; neither map changes before the name is
    // appended.
    const std::string* name = nullptr;
    // An override hides the built-in row with the same id, so one for 2413 would replace
    // "_C_Cat_Straw_Hat".
    if (auto found = s_custom_hat_overrides.find(view_id); found != s_custom_hat_overrides.end()) {
        name = &found->second;
    } else {
        const auto& table = hat_table();
        auto row = table.find(view_id);
        if (row == table.end())
            return {};
        name = &row->second;
    }
    const char* sex_word = cp949::sex_word(sex);
    std::string path;
    path.reserve(26 + name->size());
    path += "data\\sprite\\";
    path += cp949::ACCESSORY;
    path += '\\';
    path += sex_word;
    path += '\\';
    // The second sex word starts the file name. No separator is added because the name brings its
    // own underscore: 2413 gives the sex word followed by "_C_Cat_Straw_Hat".
    path += sex_word;
    path += *name;
    return path;
}

std::string robe_path(uint16_t view_id, int job, uint8_t sex)
{
    if (view_id == 0)
        return {};
    const auto& robes = robe_table();
    auto robe = robes.find(view_id);
    if (robe == robes.end())
        return {};
    const auto& classes = class_table();
    auto word = classes.find(job);
    // Only the job has a fallback; an unknown garment has already returned an empty path. Job 7
    // takes the row 0 word, job 4252 takes "dragon_knight".
    if (word == classes.end())
        word = classes.find(0);
    const char* sex_word = cp949::sex_word(sex);
    std::string path;
    path.reserve(24 + robe->second.size() + word->second.size());
    path += "data\\sprite\\";
    path += cp949::ROBE;
    path += '\\';
    path += robe->second;
    path += '\\';
    path += sex_word;
    path += '\\';
    path += word->second;
    // Class words have no underscore of their own, so it is written here: garment 999 with job
    // 4252 ends in "dragon_knight_" and the sex word, inside the folder "LAST".
    path += '_';
    path += sex_word;
    return path;
}
