#pragma once

// The skill database: for every skill id its internal name, display text, help text,
// type, target type, cooldown and delay, with a second index by internal name.
//
// Filled in three steps: load reads the server's skill_db.yml from disk at start-up;
// load_descriptions then takes help texts from the archives' skill-id and description
// Lua tables; load_desc_table last takes those of skilldesctable.txt, which win. The
// two description loaders only change long_description. Main thread only.
//
// The database never throws: a missing file is logged and the table stays empty.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

struct SkillInfo {
    std::string name;                  // internal name (the one item scripts use), key Name
    std::string description;           // text the UI shows as the skill's name, key Description
    std::string long_description;      // help text from the description tables; empty when none
    uint8_t type = 0;                  // 1 Weapon, 2 Magic, 3 Misc; 0 absent or other
    uint8_t target_type = 0;           // 1 Attack, 2 Ground, 3 Self, 4 Support, 5 Trap; 0 absent or other
    uint8_t no_damage = 0;             // 1 when the record holds a NoDamage key
    uint32_t cooldown = 0;             // key Cooldown as written (ms); 0 when per level
    uint32_t after_cast_act_delay = 0; // key AfterCastActDelay as written (ms)
    std::string target_type_text;      // the TargetType value as written
};

class SkillDb {
  public:
    // Lines of the YAML file are read in pieces of at most this many bytes.
    static constexpr size_t MAX_LINE = 1023;

    // The folders where start-up looks for skill_db.yml, in order: <exe>/assets/db,
    // <exe>/db/pre-re, db/pre-re in the working folder, and the server's own database
    // beside the client's folder in a development layout (../Halvek/db/pre-re).
    static std::vector<std::string> candidate_paths(const std::filesystem::path& exe_dir);

    // Empties both maps and reads the first candidate that opens as a regular file.
    // True when at least one skill was loaded.
    bool load(const char* const* paths, size_t count);

    const SkillInfo* find(uint16_t id) const;
    // Exact, case-sensitive match of name; null for a null name or none.
    const SkillInfo* find_by_name(const char* name) const;

    // Help texts from skillid.lub (name = id pairs) and skilldescript.lub
    // ([SKID.NAME] = { "line", ... }). Does nothing when either text is missing.
    void load_descriptions(const uint8_t* skid, size_t skid_size, const uint8_t* desc, size_t desc_size);

    // Help texts from skilldesctable.txt (NAME# lines... #).
    void load_desc_table(const uint8_t* data, size_t size);

    size_t size() const { return skills_.size(); }

  private:
    std::unordered_map<uint16_t, SkillInfo> skills_;      // every skill by id; never holds id 0
    std::unordered_map<std::string, SkillInfo*> by_name_; // internal name to a record of skills_; built by load
};

extern SkillDb g_skill_db;
