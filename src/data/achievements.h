#pragma once

// Achievements: the list the game offers, read from a definitions text file at start-up,
// and the progress of the character being played (unlocked ids, visited maps, the title
// it shows), kept per character in "achievements.ini" in the working folder and written
// whole after every change. Unlocking is decided here from plain values the caller
// gathers from the network client's state (net/achievement_feed.h); there is no server
// side to achievements.
//
// Main thread only. The game loop loads the definitions at start-up, binds the own
// character and records the map after every map load, and polls about once a second
// while in game.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// =====================================================================================
// Types
// =====================================================================================

// One definition, as the achievements window shows it.
struct AchievementDef {
    // Trigger types: what unlocks the achievement.
    static constexpr int32_t TRIGGER_NONE = 0;       // never
    static constexpr int32_t TRIGGER_BASE_LEVEL = 1; // base level >= trigger_value (low 16 bits, unsigned)
    static constexpr int32_t TRIGGER_JOB_LEVEL = 2;  // job level >= trigger_value (low 16 bits, unsigned)
    static constexpr int32_t TRIGGER_ZENY = 3;       // money >= trigger_value (signed)
    static constexpr int32_t TRIGGER_MAP = 4;        // the map named trigger_extra was visited (exact bytes)
    static constexpr int32_t TRIGGER_ITEM = 5;       // the inventory holds >= trigger_value of item trigger_extra

    int32_t id = 0;            // achievement id, from the section header; never 0 in a loaded list
    std::string name;          // display name
    std::string desc;          // description text
    std::string title;         // title the player may show once unlocked; may be empty
    int32_t trigger_type = 0;  // a TRIGGER_ value; other values never unlock
    int32_t trigger_value = 0; // threshold of the trigger
    std::string trigger_extra; // map name or item id (decimal text) of the trigger
};

// One inventory stack as the item trigger sees it.
struct AchievementItem {
    uint16_t item_id = 0; // item id
    int16_t amount = 0;   // stack size
};

// The game state the triggers read, gathered by the caller before each poll.
struct AchievementInputs {
    uint16_t base_level = 0;            // own base level
    uint16_t job_level = 0;             // own job level
    int32_t zeny = 0;                   // own money
    std::vector<AchievementItem> items; // the inventory, every stack
};

// A character's saved progress.
struct AchievementProgress {
    std::unordered_set<int32_t> unlocked;         // unlocked ids, all above 0
    std::unordered_set<std::string> visited_maps; // visited map names
    std::string title;                            // active title; may be empty
};

// =====================================================================================
// Decisions (pure functions over text and values)
// =====================================================================================

// The trigger type of a definitions-file keyword ("base_level", "job_level", "zeny",
// "map", "item"; exact case); TRIGGER_NONE for anything else.
int32_t achievement_trigger_type(std::string_view keyword);

// Whether def's trigger is met by the inputs and the visited maps.
bool achievement_trigger_met(const AchievementDef& def, const AchievementInputs& inputs,
                             const std::unordered_set<std::string>& visited_maps);

// The section header text that stands for a character name: the name with "%", "]" and
// control bytes written as "%XX" (two upper-case hex digits), so that no name can end
// its header early or break its line. Ordinary names stay as they are.
std::string achievement_section_key(std::string_view name);

// Whether a map name can be stored on a "maps=" line and read back the same: not empty,
// no "," or line break, no blank or tab at either end.
bool achievement_map_name_storable(std::string_view map);

// Definitions-file text to its definitions, in file order.
std::vector<AchievementDef> parse_achievement_defs(std::string_view text);

// Adds what the sections of the progress-file text headed by key hold to progress.
void read_achievement_progress(std::string_view text, std::string_view key, AchievementProgress& progress);

// The section of key with progress's content, blank closing line included.
std::string format_achievement_section(std::string_view key, const AchievementProgress& progress);

// The progress-file text with the first section headed by key replaced by section, or
// section appended when there is none. Other sections keep their bytes; text before the
// first section is dropped.
std::string merge_achievement_section(std::string_view text, std::string_view key, std::string_view section);

// =====================================================================================
// Achievements
// =====================================================================================

class Achievements {
  public:
    // The progress file, in the working folder.
    static constexpr const char* PROGRESS_FILE = "achievements.ini";
    // Where the game loop looks for the definitions, in this order (working folder).
    static constexpr const char* DEF_PATHS[] = {"assets/db/achievements.txt", "data/achievements.txt"};
    static constexpr size_t DEF_PATH_COUNT = 2;

    // Empties the list and reads the first of paths[0..count) that opens as a file.
    void load_defs(const char* const* paths, size_t count);

    // Makes name (null counts as empty) the bound character and loads its progress;
    // nothing when it is bound already.
    void bind_character(const char* name);
    // Records a visited map for the bound character; saves when it is new. A name that
    // could not be stored and read back the same is refused.
    void on_map_visit(const char* map);
    bool is_map_visited(const char* map) const;
    bool is_unlocked(int32_t id) const { return unlocked_.count(id) != 0; }
    // Sets the shown title (empty clears it) and saves; the text is cut before its first
    // line break.
    void set_active_title(const std::string& title);

    // Unlocks every achievement whose trigger the inputs meet; saves once when any was.
    void poll(const AchievementInputs& inputs);

    const std::vector<AchievementDef>& defs() const { return defs_; }
    const std::string& active_title() const { return active_title_; }
    const std::string& character() const { return character_; }
    bool bound() const { return bound_; }

  private:
    void load_progress_();
    void save_();

    std::vector<AchievementDef> defs_;             // definitions in file order
    std::string character_;                        // name of the bound character; empty when none
    std::unordered_set<int32_t> unlocked_;         // ids the bound character has unlocked
    std::unordered_set<std::string> visited_maps_; // map names the bound character has visited
    std::string active_title_;                     // title the bound character shows; may be empty
    bool bound_ = false;                           // a character is bound (character_ not empty)
};

extern Achievements g_achievements;
