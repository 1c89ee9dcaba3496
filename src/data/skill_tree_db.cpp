/*
 * Turns the rows of a skill_tree.txt file into per-job lists of learnable skills and answers
 * lookups by job id. SkillTreeDb::load opens the first usable candidate, hands each piece of text
 * to parse_skill_tree_line, and gathers the accepted rows in a map of its own. Only a complete
 * read moves them into jobs_, the state that for_job later searches. Parsing is lenient about
 * numbers, because field_number turns text without leading digits into 0, but strict about the
 * field count.
 */
#include "data/skill_tree_db.h"

#include "data/candidate_file.h"
#include "services/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

SkillTreeDb g_skill_tree_db;
const std::vector<SkillTreeEntry> SkillTreeDb::empty_;

// =====================================================================================
// Internal helpers
// =====================================================================================

namespace {

constexpr size_t MAX_FIELDS = 16;
constexpr size_t NUMBER_BYTES = 15; // a number field is read from at most this many bytes

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The C library's atoi over at most the first 15 bytes of field, without its undefined
// overflow: 15 bytes always fit in 64 bits, and the result keeps the low 32 bits.
int32_t field_number(std::string_view field)
{
    field = field.substr(0, std::min(field.size(), NUMBER_BYTES));
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+'))
        negative = field[i++] == '-';
    int64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
        value = value * 10 + (field[i] - '0');
    if (negative)
        value = -value;
    // The unsigned casts reduce the value modulo 2^32, so 4294967297 gives 1 and -1 stays -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

} // namespace

// =====================================================================================
// Parsing one line
// =====================================================================================

bool parse_skill_tree_line(const char* line, int32_t& job, SkillTreeEntry& entry)
{
    const char* p = line;
    while (is_blank(*p))
        ++p;
    if (!*p || *p == '\n' || *p == '\r' || (p[0] == '/' && p[1] == '/'))
        return false;

    // The first "//" ends the data, so commas inside the comment never count as fields.
    const char* comment = std::strstr(p, "//");
    const char* data_end = comment ? comment : p + std::strlen(p);
    if (data_end == p)
        return false;

    // Split at commas into at most 16 fields; a comma as the last byte adds no field.
    std::string_view fields[MAX_FIELDS];
    size_t count = 0;
    for (const char* q = p; count < MAX_FIELDS;) {
        const void* comma = std::memchr(q, ',', static_cast<size_t>(data_end - q));
        const char* field_end = comma ? static_cast<const char*>(comma) : data_end;
        const char* a = q;
        const char* b = field_end;
        while (a < b && is_blank(*a))
            ++a;
        // A line feed is not trimmed here; it may stay at the end of the last field, where
        // field_number stops at it.
        while (b > a && (b[-1] == '\t' || b[-1] == '\r' || b[-1] == ' '))
            --b;
        fields[count++] = std::string_view(a, static_cast<size_t>(b - a));
        if (!comma)
            break;
        q = field_end + 1;
        if (q == data_end)
            break;
    }
    if (count <= 12)
        return false;

    // Fields are numbered from 1; a missing field reads as 0.
    auto number = [&](size_t k) { return k >= 1 && k <= count ? field_number(fields[k - 1]) : 0; };

    // Both outputs are first written here, after the last rejection, so a line that returns false
    // leaves the caller's job and entry untouched.
    entry = SkillTreeEntry{};
    job = number(1);
    // The casts keep only the low bits: a skill of 65537 is stored as 1, and a level of 256 as 0.
    entry.skill_id = static_cast<uint16_t>(number(2));
    entry.max_level = static_cast<uint8_t>(number(3));
    size_t first_pair = 4;
    // Five pairs take ten fields, so a short row has 3 + 10 = 13 and a long row 5 + 10 = 15. A row
    // of 14 fields is read as short, with pairs in fields 4 to 13 and the last field ignored.
    if (count >= 15) {
        entry.base_level = static_cast<uint16_t>(number(4));
        entry.job_level = static_cast<uint16_t>(number(5));
        first_pair = 6;
    }
    for (size_t i = 0; i < 5; ++i) {
        const size_t k = first_pair + 2 * i;
        if (i > 0 && k + 1 > count)
            break;
        entry.prereqs[i].prereq_skill = static_cast<uint16_t>(number(k));
        entry.prereqs[i].prereq_level = static_cast<uint8_t>(number(k + 1));
    }

    if (comment) {
        const char* text = comment + 2;
        // "//abc#DEF#" gives "abc" and "DEF". Without a '#' both texts stay empty, and without a
        // second one only the first is set.
        if (const char* first = std::strchr(text, '#')) {
            entry.comment_first.assign(text, static_cast<size_t>(first - text));
            if (const char* second = std::strchr(first + 1, '#'))
                entry.comment_second.assign(first + 1, static_cast<size_t>(second - first - 1));
        }
    }
    return true;
}

// =====================================================================================
// Loading and lookups
// =====================================================================================

std::vector<std::string> SkillTreeDb::candidate_paths(const std::filesystem::path& exe_dir)
{
    std::vector<std::string> out;
    // With an empty exe_dir this path would equal the relative one added next.
    if (!exe_dir.empty())
        out.push_back((exe_dir / "assets" / "db" / "skill_tree.txt").string());
    out.push_back((std::filesystem::path("assets") / "db" / "skill_tree.txt").string());
    out.push_back((std::filesystem::path("..") / "Halvek" / "db" / "re" / "skill_tree.txt").string());
    return out;
}

bool SkillTreeDb::load(const char* const* paths, size_t count)
{
    const char* path = nullptr;
    std::FILE* f = open_first_candidate(paths, count, path);
    if (!f) {
        log_write("[SkillTreeDb] no skill_tree.txt found\n");
        return false;
    }

    // Rows are gathered apart and added only once the whole file has been read.
    std::unordered_map<int32_t, std::vector<SkillTreeEntry>> added;
    size_t rows = 0;
    char line[MAX_LINE + 1];
    // A line longer than MAX_LINE arrives in several pieces, and each is parsed as a line of its
    // own.
    while (std::fgets(line, sizeof line, f)) {
        int32_t job = 0;
        SkillTreeEntry entry;
        if (!parse_skill_tree_line(line, job, entry))
            continue;
        added[job].push_back(std::move(entry));
        ++rows;
    }
    // fgets returns null both at the end of the file and on an error; ferror tells them apart and
    // has to be asked before fclose.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        log_write("[SkillTreeDb] read error in %s\n", path);
        return false;
    }
    for (auto& [job, list] : added) {
        // Creates the job's list if needed and appends to it, so a second load extends the rows of
        // a job already present.
        auto& rows_of_job = jobs_[job];
        for (auto& entry : list)
            rows_of_job.push_back(std::move(entry));
    }
    log_write("[SkillTreeDb] loaded %zu rows across %zu jobs from %s\n", rows, jobs_.size(), path);
    return true;
}

const std::vector<SkillTreeEntry>& SkillTreeDb::for_job(int32_t job) const
{
    // Uses find rather than operator[], so asking for an unknown job adds no empty list and
    // job_count stays the same.
    auto found = jobs_.find(job);
    return found == jobs_.end() ? empty_ : found->second;
}
