/*
 * Builds the picture of the skill tree for one job: which skills appear, in which tier and at
 * which pixel. build_layout walks the job chain to form tiers, makes a node per skill, links nodes
 * to the skills that need them, derives depths, and places each level under its prerequisites
 * before it works out totals and locks. The phases depend on that order, since columns need depths
 * and lower levels need the columns above them. The result holds pointers into the learned list,
 * the tree rows and the skill database, so it must not outlive them or see them change.
 */
#include "ui/windows/skill_tree_layout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

namespace skill_tree {

namespace {

// Gives the job one step nearer the root, or -1 when there is none. Ids absent from the switch and
// outside 4008 to 4022, such as 0, 24 or 4001, have no parent and so form a chain of one.
int job_parent(int job)
{
    switch (job) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 23:
        return 0;
    case 7:
    case 13:
    case 14:
    case 21:
        return 1;
    case 8:
    case 15:
        return 4;
    case 9:
    case 16:
        return 2;
    case 10:
    case 18:
        return 5;
    case 11:
    case 19:
    case 20:
        return 3;
    case 12:
    case 17:
        return 6;
    case 4046:
        return 0;
    case 4047:
    case 4049:
        return 4046;
    case 4190:
        return 0;
    default:
        break;
    }
    // These ids lie 4001 above the job they descend from: 4008 gives 7 and 4022 gives 21.
    if (job >= 4008 && job <= 4022)
        return job - 4001;
    return -1;
}

// Linear search in which the first entry with the id counts. The pointer refers into the caller's
// vector and dies with any reallocation of it.
const SkillEntry* find_learned(const std::vector<SkillEntry>& learned, uint16_t id)
{
    for (const SkillEntry& e : learned)
        if (e.skill_id == id)
            return &e;
    return nullptr;
}

// Occupancy of the columns of one level; grows on demand with free columns.
struct Columns {
    std::vector<bool> used;
    size_t size() const { return used.size(); }
    void grow(size_t n)
    {
        if (used.size() < n)
            used.resize(n, false);
    }
};

} // namespace

// Climbs through job_parent and then reverses: 4008 is collected as 4008, 7, 1, 0 and returned as
// 0, 1, 7, 4008.
std::vector<int> build_job_chain(int job)
{
    std::vector<int> chain{job};
    for (int p = job_parent(job); p >= 0; p = job_parent(p)) {
        chain.push_back(p);
        if (p == 0)
            break;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

const char* job_display_name(int job)
{
    switch (job) {
    case 0:
    case 4001:
        return "Novice";
    case 1:
    case 4002:
        return "Swordsman";
    case 2:
    case 4003:
        return "Mage";
    case 3:
    case 4004:
        return "Archer";
    case 4:
    case 4005:
        return "Acolyte";
    case 5:
    case 4006:
        return "Merchant";
    case 6:
    case 4007:
        return "Thief";
    case 7:
    case 13:
        return "Knight";
    case 8:
        return "Priest";
    case 9:
        return "Wizard";
    case 10:
        return "Blacksmith";
    case 11:
        return "Hunter";
    case 12:
        return "Assassin";
    case 14:
    case 21:
        return "Crusader";
    case 15:
        return "Monk";
    case 16:
        return "Sage";
    case 17:
        return "Rogue";
    case 18:
        return "Alchemist";
    case 19:
        return "Bard";
    case 20:
        return "Dancer";
    case 23:
    case 4190:
        return "Super Novice";
    case 24:
        return "Gunslinger";
    case 25:
        return "Ninja";
    case 4008:
    case 4014:
        return "Lord Knight";
    case 4009:
        return "High Priest";
    case 4010:
        return "High Wizard";
    case 4011:
        return "Whitesmith";
    case 4012:
        return "Sniper";
    case 4013:
        return "Assassin Cross";
    case 4015:
    case 4022:
        return "Paladin";
    case 4016:
        return "Champion";
    case 4017:
        return "Professor";
    case 4018:
        return "Stalker";
    case 4019:
        return "Creator";
    case 4020:
        return "Clown";
    case 4021:
        return "Gypsy";
    case 4046:
        return "Taekwon";
    case 4047:
        return "Star Gladiator";
    case 4049:
        return "Soul Linker";
    default:
        return "Unknown";
    }
}

// Rounding x back to a column number absorbs float error. One numbering serves all tiers, so nodes
// that shared a column still line up: used columns 0, 3 and 5 become 0, 1 and 2, and the width is
// 240 + 110 = 350. With no nodes the result is just the box width.
float compact_columns(std::unordered_map<uint16_t, Node>& nodes)
{
    std::set<long> used_cols;
    for (const auto& entry : nodes)
        used_cols.insert(std::lround(entry.second.x / COL_PITCH));
    std::map<long, long> renumber;
    long next = 0;
    for (long c : used_cols)
        renumber[c] = next++;
    float max_x = 0.0f;
    for (auto& entry : nodes) {
        Node& n = entry.second;
        n.x = static_cast<float>(renumber[std::lround(n.x / COL_PITCH)]) * COL_PITCH;
        max_x = std::max(max_x, n.x);
    }
    return max_x + NODE_W;
}

// A skill missing from the learned list has no upgradable flag to consult, so its absence is
// enough; a skill in the list needs the flag.
bool can_raise(const Node& n, bool tier_locked, uint16_t skill_points)
{
    return n.level < n.max_level && n.prereqs_met && (n.upgradable || !n.learned) && !tier_locked && skill_points != 0;
}

int tier_requirement(int previous_job)
{
    return (previous_job == 0 || previous_job == 4001 || previous_job == 4046) ? 10 : 40;
}

Layout build_layout(int job, const std::vector<SkillEntry>& learned, const RowsForJob& rows_for_job,
                    const SkillDb* skill_db)
{
    Layout out;
    // Tiers: each skill once, in the earliest job of the chain that lists it.
    std::unordered_set<uint16_t> shown;
    for (int j : build_job_chain(job)) {
        const std::vector<SkillTreeEntry>* rows = &rows_for_job(j);
        // Ids 4001 to 4022 without rows of their own borrow those of the job 4001 lower. For 4008
        // that is job 7, which came earlier in the chain, so no new skill is left and no extra
        // tier appears.
        if (rows->empty() && j >= 4001 && j <= 4022)
            rows = &rows_for_job(j - 4001);
        if (rows->empty())
            continue;
        TierData tier;
        tier.job = j;
        tier.name = job_display_name(j);
        for (const SkillTreeEntry& r : *rows)
            if (shown.insert(r.skill_id).second)
                tier.rows.push_back(&r);
        if (!tier.rows.empty())
            out.tiers.push_back(std::move(tier));
    }
    if (out.tiers.empty())
        return out;

    // Nodes.
    for (size_t t = 0; t < out.tiers.size(); ++t) {
        for (const SkillTreeEntry* r : out.tiers[t].rows) {
            Node n;
            n.id = r->skill_id;
            n.tier = static_cast<int>(t);
            n.row = r;
            n.learned = find_learned(learned, r->skill_id);
            n.level = n.learned ? n.learned->level : 0;
            n.upgradable = n.learned && n.learned->upgradable != 0;
            n.max_level = r->max_level;
            n.prereqs_met = true;
            // Checked against the learned list, not the nodes, so a prerequisite that has no box
            // in this tree still counts. Id 0 marks an empty slot.
            for (const SkillTreePrereq& p : r->prereqs) {
                if (p.prereq_skill == 0)
                    continue;
                const SkillEntry* have = find_learned(learned, p.prereq_skill);
                if (!have || have->level < p.prereq_level)
                    n.prereqs_met = false;
            }
            const SkillInfo* info = skill_db ? skill_db->find(r->skill_id) : nullptr;
            if (info && !info->description.empty())
                n.name = info->description.c_str();
            else if (!r->comment_second.empty())
                n.name = r->comment_second.c_str();
            else
                n.name = r->comment_first.c_str();
            n.icon = r->comment_first.empty() ? "?" : r->comment_first.c_str();
            out.order.push_back(n.id);
            out.nodes.emplace(n.id, std::move(n));
        }
    }

    // Dependants, in row order so the result does not depend on hash order.
    for (uint16_t id : out.order) {
        for (const SkillTreePrereq& p : out.nodes[id].row->prereqs) {
            auto it = p.prereq_skill ? out.nodes.find(p.prereq_skill) : out.nodes.end();
            if (it != out.nodes.end())
                it->second.children.push_back(id);
        }
    }

    // Depths inside a tier; a cycle stops growing after the last pass.
    for (int pass = 0; pass < 20; ++pass) {
        bool changed = false;
        for (uint16_t id : out.order) {
            Node& n = out.nodes[id];
            for (const SkillTreePrereq& p : n.row->prereqs) {
                auto it = p.prereq_skill ? out.nodes.find(p.prereq_skill) : out.nodes.end();
                if (it == out.nodes.end() || it->second.tier != n.tier)
                    continue;
                if (it->second.depth + 1 > n.depth) {
                    n.depth = it->second.depth + 1;
                    changed = true;
                }
            }
        }
        if (!changed)
            break;
    }

    // Vertical layout and columns, level by level.
    float y = 0.0f;
    // A tier takes 24 px for its header, 68 per level and a gap of 10, so one with two levels
    // takes 170 px and the next starts right after.
    for (size_t t = 0; t < out.tiers.size(); ++t) {
        out.tiers[t].top = y;
        const float base = y + HEADER_H;
        int max_depth = 0;
        for (const SkillTreeEntry* r : out.tiers[t].rows)
            max_depth = std::max(max_depth, out.nodes[r->skill_id].depth);
        const int levels = max_depth + 1;
        for (int d = 0; d < levels; ++d) {
            std::vector<uint16_t> level;
            for (const SkillTreeEntry* r : out.tiers[t].rows)
                if (out.nodes[r->skill_id].depth == d)
                    level.push_back(r->skill_id);
            const float ly = base + LEVEL_PITCH * static_cast<float>(d);
            struct PlaceInfo {
                uint16_t id;
                float pref;
            };
            std::vector<PlaceInfo> list_a;
            std::vector<uint16_t> list_b;
            for (uint16_t id : level) {
                int count = 0;
                float sum = 0.0f;
                // Levels are handled top down and tiers in order, so prerequisites at shallower
                // levels and in earlier tiers already have their x. Prerequisites in columns 1 and
                // 4 average 2.5, which is rounded to 3 below.
                for (const SkillTreePrereq& p : out.nodes[id].row->prereqs) {
                    auto it = p.prereq_skill ? out.nodes.find(p.prereq_skill) : out.nodes.end();
                    if (it == out.nodes.end())
                        continue;
                    ++count;
                    sum += it->second.x / COL_PITCH;
                }
                const float avg = count > 0 ? sum / static_cast<float>(count) : -1.0f;
                if (count > 0 && avg >= 0.0f)
                    list_a.push_back({id, avg});
                else
                    list_b.push_back(id);
            }
            // The leftmost wishes choose first, which helps to keep curves from crossing; equal
            // wishes stay in row order through the stable sort.
            std::stable_sort(list_a.begin(), list_a.end(),
                             [](const PlaceInfo& a, const PlaceInfo& b) { return a.pref < b.pref; });
            Columns cols;
            cols.grow(std::max<size_t>(level.size() + 4, 16));
            auto place = [&](uint16_t id, size_t col) {
                cols.used[col] = true;
                Node& n = out.nodes[id];
                n.x = static_cast<float>(col) * COL_PITCH;
                n.y = ly;
            };
            for (const PlaceInfo& pi : list_a) {
                const long c = std::max(0L, std::lround(pi.pref));
                if (static_cast<size_t>(c) >= cols.size())
                    cols.grow(static_cast<size_t>(c) + 4);
                long chosen = -1;
                // Searches outwards from the wished column, right before left: when 3 is taken it
                // tries 4, then 2, then 5. If 40 steps find no free column, a new one is added at
                // the end.
                for (long k = 0; k <= 40 && chosen < 0; ++k) {
                    const long right = c + k;
                    const long left = c - k;
                    if (static_cast<size_t>(right) < cols.size() && !cols.used[static_cast<size_t>(right)])
                        chosen = right;
                    else if (left >= 0 && static_cast<size_t>(left) < cols.size() &&
                             !cols.used[static_cast<size_t>(left)])
                        chosen = left;
                }
                if (chosen < 0) {
                    chosen = static_cast<long>(cols.size());
                    cols.grow(cols.size() + 1);
                }
                place(pi.id, static_cast<size_t>(chosen));
            }
            size_t cursor = 0;
            // Nodes without a prerequisite in the tree fill the gaps from the left. They come
            // after the others so that they cannot take a column a dependent node wishes for.
            for (uint16_t id : list_b) {
                for (;;) {
                    if (cursor >= cols.size())
                        cols.grow(cols.size() + 1);
                    if (!cols.used[cursor])
                        break;
                    ++cursor;
                }
                place(id, cursor);
                ++cursor;
            }
        }
        y = base + LEVEL_PITCH * static_cast<float>(levels) + TIER_GAP;
    }
    out.height = y;

    // Must wait until every level is placed: the placing above reads x as a raw column times
    // COL_PITCH, also across tiers.
    out.width = compact_columns(out.nodes);

    // Tier totals and locks.
    out.stats.resize(out.tiers.size());
    for (uint16_t id : out.order) {
        const Node& n = out.nodes[id];
        out.stats[static_cast<size_t>(n.tier)].spent += n.level;
        out.stats[static_cast<size_t>(n.tier)].total += n.max_level;
    }
    // Only the tier directly before counts, and the first tier is never locked. With a requirement
    // of 40, 39 points spent keep the next tier shut and 40 open it.
    for (size_t t = 1; t < out.tiers.size(); ++t) {
        out.stats[t].required = tier_requirement(out.tiers[t - 1].job);
        out.stats[t].locked = out.stats[t - 1].spent < out.stats[t].required;
    }
    return out;
}

} // namespace skill_tree
