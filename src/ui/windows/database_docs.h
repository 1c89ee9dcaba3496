#pragma once

// The web documents of the database window and the rules read from them: one
// asynchronous document record (request, parsed value, error, status), the
// default-returning JSON member readers, the filter and sort tables the list requests
// send, the pager's rules and the small per-row rules of the lists and detail panes.
// Nothing here draws; the window's drawing code calls these.

#include "services/http.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class SkillDb;
class SkillTreeDb;
struct SkillTreeEntry;

namespace dbdoc {

using Json = nlohmann::json;

// ---- the document record ---------------------------------------------------------------

enum class DocState { Empty, Pending, Loaded, Failed };

struct AsyncDoc {
    std::shared_ptr<http::Request> req; // the request in flight; null when none
    Json doc;                           // the parsed body of the last good response; null when none
    std::string error;                  // the last failure; empty when none
    int status = 0;                     // HTTP status of the last finished request; 0 after a reset

    // Drops the request (a running one is abandoned: its worker finishes on its own),
    // the document, the error and the status.
    void reset();
    // Takes a finished request into doc or error and drops it; does nothing while none
    // is set or it is still pending.
    void poll();
    bool pending() const;
    DocState state() const;
};

// ---- member readers ------------------------------------------------------------------------
// Each reads one member of a JSON object and gives def when v is not an object, has no
// such member or the member is null, and for the types the reader does not take.

// A string member's text (owned by the document); def for any other type.
const char* j_cstr(const Json& v, const char* key, const char* def);
// A number truncated toward zero, a decimal string's leading integer, or 1/0 for a
// boolean; def outside the int range, for a string without digits and for containers.
int j_int(const Json& v, const char* key, int def);
// A number, or a string read as a C floating-point number; def for a string without a
// number or out of range, and for booleans and containers.
double j_dbl(const Json& v, const char* key, double def);
// A boolean, or a number that is not 0 when truncated; def for other types.
bool j_bool(const Json& v, const char* key, bool def);

// The member key of v when v is an object holding it as an object; else null.
const Json* object_member(const Json& v, const char* key);
// The member key of v when v is an object holding it as a non-empty array; else null.
const Json* nonempty_array(const Json& v, const char* key);

// ---- filter and sort tables ----------------------------------------------------------------

inline constexpr int ITEM_TYPE_COUNT = 11;
inline constexpr int MOB_ELEMENT_COUNT = 11;
inline constexpr int MOB_RACE_COUNT = 11;
inline constexpr int MOB_SIZE_COUNT = 4;
extern const char* const ITEM_TYPES[ITEM_TYPE_COUNT];
extern const char* const MOB_ELEMENTS[MOB_ELEMENT_COUNT];
extern const char* const MOB_RACES[MOB_RACE_COUNT];
extern const char* const MOB_SIZES[MOB_SIZE_COUNT];

// The type the items list sends for a combo index: empty for "All" and out of range.
std::string item_type_param(int index);
// The sort keys sent for a table column's user id ("id" for any unknown column).
const char* items_sort_key(int column_id);
const char* mobs_sort_key(int column_id);

inline constexpr int LIST_LIMIT = 50;

// ---- lists and pager -----------------------------------------------------------------------

// The page's array under key when doc is an object holding one; it then sets total
// ("total", else the array's size) and pages ("pages", default 1, at least 1). Null,
// with total and pages untouched, otherwise.
const Json* read_list_page(const Json& doc, const char* key, int& total, int& pages);

struct PagerButtons {
    bool prev = false; // "< Prev" is enabled
    bool next = false; // "Next >" is enabled
};
PagerButtons pager_buttons(int page, int pages);

// The count of the map roster's "%d distinct mobs" line: elements of an array, members
// of an object, 0 for null, 1 for any other value.
int json_size(const Json& v);

// ---- rows and links ------------------------------------------------------------------------

// Items list cells.
std::string item_type_cell(const Json& element); // "subtype" when not empty, else "type"
int item_atkdef(const Json& element);            // "attack" above 0, else "defense"; 0 or less: dash
std::string weight_cell(int tenths);             // weight_text; empty for 0 or less (dash)
// A weight sent in tenths as the player reads it: "%.1f" of tenths / 10 (400 reads 40.0).
std::string weight_text(int tenths);

// Item pane: the chance of a drop entry ("drop_rate_pct", else "chance_pct").
double item_drop_chance(const Json& entry);
// Monster pane: the item id of a drop entry ("item_id", else "id") and its chance
// ("rate_pct", defaulting to "chance_pct").
int mob_drop_item_id(const Json& entry);
double mob_drop_chance(const Json& entry);
// The mode line: text elements joined by " • ", a separator before every element
// after the first non-empty text.
std::string mode_line(const Json& monster);
// The texts of an array of texts joined by ", " (other elements left out).
std::string join_texts(const Json& array);
// The respawn delay text "min-maxms" when both are above 0; else empty.
std::string respawn_text(const Json& entry);

// Link labels. The hidden id part ("##...") carries the row index, so that repeated
// entries (one monster in several spawn rows) stay apart.
std::string item_drop_label(const Json& entry, const char* key, size_t row);
std::string item_source_label(const Json& entry, size_t row);
std::string npc_sell_label(const Json& entry, size_t row);
std::string spawn_label(const Json& entry, size_t row);
std::string mob_drop_label(const Json& entry, const char* key, size_t row);

// ---- skills tab ----------------------------------------------------------------------------

// Ids of the skills whose internal or display name holds filter (ASCII case folded),
// or whose id is filter when it is all digits; every skill for an empty filter.
// Ascending.
std::vector<int> filter_skill_ids(const SkillDb& db, const char* filter);
// The first row for skill_id, by ascending job id, that lists a prerequisite skill;
// null when none does.
const SkillTreeEntry* find_prereq_row(const SkillTreeDb& tree, int skill_id);

const char* skill_type_text(int type);
const char* skill_target_text(int target);

} // namespace dbdoc
