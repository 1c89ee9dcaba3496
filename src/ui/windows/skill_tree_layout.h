#pragma once

// The model and layout of the skill window's Tree tab: the chain of jobs the own job
// descends from, one tier per job of that chain, one node per skill and a layered
// layout (tiers stacked, prerequisite levels inside a tier, columns under the skills
// a skill needs). Rebuilt from the network state every frame; nothing is kept.

#include "data/skill_db.h"
#include "data/skill_tree_db.h"
#include "net/kesh_net_types.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace skill_tree {

// Layout constants, pixels.
constexpr float COL_PITCH = 120.0f;
constexpr float NODE_W = 110.0f;
constexpr float NODE_H = 40.0f;
constexpr float LEVEL_PITCH = 68.0f;
constexpr float HEADER_H = 24.0f;
constexpr float TIER_GAP = 10.0f;

// The chain of jobs that job descends from, root first and job last.
std::vector<int> build_job_chain(int job);
// The job's display name; "Unknown" for ids outside the table.
const char* job_display_name(int job);

struct TierData {
    int job = 0;
    const char* name = "";
    std::vector<const SkillTreeEntry*> rows; // file order
    float top = 0.0f;                        // y of the tier's header band
};

struct Node {
    uint16_t id = 0;
    int tier = 0;
    int depth = 0;
    float x = 0.0f;
    float y = 0.0f;
    const SkillTreeEntry* row = nullptr;
    const SkillEntry* learned = nullptr; // first entry of the skill list with this id
    int level = 0;
    int max_level = 0;
    bool upgradable = false;
    bool prereqs_met = false;
    const char* name = "";
    const char* icon = "?";
    std::vector<uint16_t> children;
};

struct TierStat {
    int spent = 0;
    int total = 0;
    bool locked = false;
    int required = 0;
};

struct Layout {
    std::vector<TierData> tiers;
    std::unordered_map<uint16_t, Node> nodes;
    std::vector<uint16_t> order; // node ids in tier and row order
    std::vector<TierStat> stats;
    float width = 0.0f;
    float height = 0.0f;
};

// Rows of a job in file order (SkillTreeDb::for_job in the game).
using RowsForJob = std::function<const std::vector<SkillTreeEntry>&(int)>;

// Builds tiers, nodes, depths, positions and tier totals. An empty tiers list means
// there is nothing to draw. skills may be looked up in skill_db (may be null).
Layout build_layout(int job, const std::vector<SkillEntry>& learned, const RowsForJob& rows_for_job,
                    const SkillDb* skill_db);

// Renumbers the columns the nodes use to 0, 1, 2, ... so that columns no node uses
// disappear; returns the content width (largest x plus the box width).
float compact_columns(std::unordered_map<uint16_t, Node>& nodes);

// Whether a node shows its "+" (level-up) button.
bool can_raise(const Node& n, bool tier_locked, uint16_t skill_points);

// Points a tier needs spent in the tier before it to unlock the next one.
int tier_requirement(int previous_job);

} // namespace skill_tree
