#pragma once

// The skill tree database: for every job the skills it can learn, each with its
// maximum level, the base and job levels it needs and up to five prerequisite skills.
// Loaded once at start-up from the server's comma-separated skill_tree.txt:
//
//   job,skill,max_level[,base_level,job_level],pre1,lv1,pre2,lv2,...,pre5,lv5 //comment
//
// Main thread only. The database never throws: a missing file is logged and every job
// has no rows.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

struct SkillTreePrereq {
    uint16_t prereq_skill = 0; // the skill needed first; 0 when the pair is unused
    uint8_t prereq_level = 0;  // the level it needs
};

struct SkillTreeEntry {
    uint16_t skill_id = 0;      // the skill (field 2)
    uint8_t max_level = 0;      // highest level the job can learn (field 3)
    uint16_t base_level = 0;    // base level needed (field 4 of a long row); 0 in short rows
    uint16_t job_level = 0;     // job level needed (field 5 of a long row); 0 in short rows
    SkillTreePrereq prereqs[5]; // prerequisite pairs in file order; unfilled pairs are 0, 0
    std::string comment_first;  // comment text after "//" up to its first '#'
    std::string comment_second; // comment text between its first and second '#'
};

class SkillTreeDb {
  public:
    // Lines are read in pieces of at most this many bytes.
    static constexpr size_t MAX_LINE = 1023;

    // The places where start-up looks for skill_tree.txt, in order: <exe>/assets/db,
    // assets/db in the working folder, and the server's own database beside the
    // client's folder in a development layout (../Halvek/db/re).
    static std::vector<std::string> candidate_paths(const std::filesystem::path& exe_dir);

    // Adds the rows of the first candidate that opens as a regular file (the map is not
    // emptied first). True when a file was read, also one without a valid row.
    bool load(const char* const* paths, size_t count);

    // The rows of job in file order, or an empty vector (the same one every time).
    // References stay valid for the rest of the process.
    const std::vector<SkillTreeEntry>& for_job(int32_t job) const;

    size_t job_count() const { return jobs_.size(); }

  private:
    static const std::vector<SkillTreeEntry> empty_;                // what a job without rows gets
    std::unordered_map<int32_t, std::vector<SkillTreeEntry>> jobs_; // rows by job id, file order
};

// One line of skill_tree.txt (or a piece of one, as the line reader gives it). True and
// the row and its job when the line holds a row; false for comments, blank lines and
// lines of 12 fields or fewer.
bool parse_skill_tree_line(const char* line, int32_t& job, SkillTreeEntry& entry);

extern SkillTreeDb g_skill_tree_db;
