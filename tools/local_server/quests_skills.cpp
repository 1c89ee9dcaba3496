// A player's progress on the map server: the skill list of the starting job's tree and its
// skill points, skills used on oneself, a monster or a cell, experience from felled monsters
// and the levels it brings (with their cue), the six stats and their raises, and the hunting
// quest with its objective.

#include "connection.h"

#include "fixtures/map_packets.h"

#include <algorithm>
#include <string_view>

using local_server::rd16;
using local_server::rd32;

namespace {

// How each kind of skill is aimed, as the skill list's target type says it.
constexpr uint32_t TARGET_PASSIVE = 0, TARGET_ATTACK = 1, TARGET_GROUND = 2, TARGET_SELF = 4;

// Failure causes of 0x0110 the client words.
constexpr uint8_t FAIL_PLAIN = 0, FAIL_SP = 1, FAIL_TARGET = 11;

// The own parameters of 0x00B0.
constexpr uint16_t PAR_BASE_EXP = 1, PAR_JOB_EXP = 2, PAR_HP = 5, PAR_SP = 7, PAR_STATUS_POINTS = 9,
                   PAR_BASE_LEVEL = 11, PAR_SKILL_POINTS = 12, PAR_NEXT_BASE_EXP = 22, PAR_NEXT_JOB_EXP = 23,
                   PAR_JOB_LEVEL = 55;
constexpr uint16_t FIRST_STAT = 13; // STR; LUK is 18
constexpr const char* STAT_NAMES[6] = {"STR", "AGI", "VIT", "INT", "DEX", "LUK"};

// A skill granted outside the tree (an aim request's skill of another id): a ground skill.
constexpr uint16_t GRANTED_SP = 20;
constexpr uint32_t MONSTER_HP = 50; // every sample monster's HP

constexpr uint32_t QUEST_OBJECTIVE_ID = 1;

const sample_world::Skill* tree_skill(uint16_t id)
{
    for (const sample_world::Skill& s : sample_world::SKILLS)
        if (s.id == id)
            return &s;
    return nullptr;
}

uint32_t target_type(const sample_world::Skill* s)
{
    if (!s)
        return TARGET_GROUND;
    const std::string_view t = s->target;
    return t == "Attack" ? TARGET_ATTACK : t == "Ground" ? TARGET_GROUND : t == "Self" ? TARGET_SELF : TARGET_PASSIVE;
}

uint16_t sp_cost(const sample_world::Skill* s, int level)
{
    return s ? sample_world::skill_sp_cost(*s, std::max(level, 1)) : GRANTED_SP;
}

uint16_t learned(const LocalServer::Progress& p, uint16_t skill)
{
    for (const auto& [id, level] : p.skills)
        if (id == skill)
            return level;
    return 0;
}

void set_learned(LocalServer::Progress& p, uint16_t skill, uint16_t level)
{
    for (auto& [id, at] : p.skills)
        if (id == skill) {
            at = level;
            return;
        }
    p.skills.push_back({skill, level});
}

// Why a skill point cannot go to this skill now; empty when it can.
std::string cannot_raise(const LocalServer::Progress& p, uint16_t skill)
{
    const sample_world::Skill* s = tree_skill(skill);
    if (!s)
        return "not in your skill tree";
    if (learned(p, skill) >= s->max_level)
        return "already at its highest level";
    if (s->prereq != 0 && learned(p, s->prereq) < s->prereq_level) {
        const sample_world::Skill* first = tree_skill(s->prereq);
        return std::string("needs ") + (first ? first->description : "another skill") + " level " +
               std::to_string(s->prereq_level);
    }
    if (p.skill_points == 0)
        return "no skill points";
    return "";
}

int32_t exp_needed(uint16_t level) { return LocalServer::EXP_PER_LEVEL * level; }

uint8_t stat_cost(uint8_t value) { return static_cast<uint8_t>(2 + (value - 1) / 10); }

fixtures::QuestObjectiveRow hunt_objective(uint16_t count)
{
    return {QUEST_OBJECTIVE_ID, static_cast<uint32_t>(sample_world::MONSTER_CLASS), count,
            sample_world::QUEST_HUNT_COUNT, sample_world::QUEST_HUNT_TARGET};
}

} // namespace

// =============================================================================================
// What the client learns once the map is loaded
// =============================================================================================

void LocalServer::send_progress_(Connection& c)
{
    const Progress& p = c.progress;
    const std::pair<uint16_t, int32_t> values[] = {
        {PAR_BASE_LEVEL, p.base_level},
        {PAR_JOB_LEVEL, p.job_level},
        {PAR_BASE_EXP, p.base_exp},
        {PAR_JOB_EXP, p.job_exp},
        {PAR_NEXT_BASE_EXP, exp_needed(p.base_level)},
        {PAR_NEXT_JOB_EXP, exp_needed(p.job_level)},
        {PAR_SKILL_POINTS, p.skill_points},
    };
    for (const auto& [param, value] : values)
        send_(c, fixtures::par_change_00b0(param, value).bytes());
    send_full_status_(c);
    send_skills_(c);
    std::vector<fixtures::QuestRow> quests;
    if (p.hunting)
        quests.push_back({sample_world::QUEST_HUNT_ID, 1, 0, 0, {hunt_objective(p.hunted)}});
    send_(c, fixtures::quest_list_09f8(quests).bytes());
}

// The starting job's tree, each skill at its learned level (0 not yet) and whether a point may
// go to it now, then any skill granted outside the tree.
void LocalServer::send_skills_(Connection& c)
{
    const Progress& p = c.progress;
    std::vector<fixtures::SkillRow> rows;
    for (const sample_world::Skill& s : sample_world::SKILLS) {
        const uint16_t level = learned(p, s.id);
        rows.push_back({s.id, target_type(&s), level, sp_cost(&s, level), s.range, s.name,
                        static_cast<uint8_t>(cannot_raise(p, s.id).empty() ? 1 : 0)});
    }
    for (const auto& [id, level] : p.skills)
        if (!tree_skill(id))
            rows.push_back({id, TARGET_GROUND, level, GRANTED_SP, GROUND_SKILL_RANGE, "Granted Skill", 0});
    send_(c, fixtures::skill_list_010f(rows).bytes());
}

// The six stats with their costs, the status points and the numbers derived from them.
void LocalServer::send_full_status_(Connection& c)
{
    const Progress& p = c.progress;
    fixtures::FullStatus f;
    f.status_points = p.status_points;
    for (size_t i = 0; i < 6; ++i) {
        f.stats[i] = p.stats[i];
        f.costs[i] = stat_cost(p.stats[i]);
    }
    const int16_t str = p.stats[0], agi = p.stats[1], vit = p.stats[2], intl = p.stats[3], dex = p.stats[4],
                  luk = p.stats[5], level = static_cast<int16_t>(p.base_level);
    const int16_t derived[13] = {static_cast<int16_t>(str * 2),      0,
                                 static_cast<int16_t>(intl * 2),     static_cast<int16_t>(intl * 3 / 2),
                                 static_cast<int16_t>(vit / 2),      vit,
                                 static_cast<int16_t>(intl / 5),     intl,
                                 static_cast<int16_t>(dex + level),  static_cast<int16_t>(agi + level),
                                 static_cast<int16_t>(1 + luk / 10), static_cast<int16_t>(1 + luk / 3),
                                 static_cast<int16_t>(150 + agi / 4)};
    std::copy(std::begin(derived), std::end(derived), f.derived);
    send_(c, fixtures::full_status_00bd(f).bytes());
}

// =============================================================================================
// Skill points
// =============================================================================================

// 0x0112: the skill at +2. Raised, the skill's level and the list follow (the other skills'
// flags change with the points left); refused, the skill's level as it stands and the reason.
void LocalServer::skill_up_(Connection& c, const uint8_t* p)
{
    const uint16_t skill = rd16(p + 2);
    Progress& pr = c.progress;
    const std::string why = !c.map_loaded ? "not on a map" : cannot_raise(pr, skill);
    if (!why.empty()) {
        report_("0x0112 skill up skill=" + std::to_string(skill) + " refused: " + why);
        if (c.map_loaded) {
            send_(c, fixtures::skill_level_010e(skill, learned(pr, skill), 0).bytes());
            tell_(c, "The skill cannot be raised: " + why + ".");
        }
        return;
    }
    const uint16_t level = static_cast<uint16_t>(learned(pr, skill) + 1);
    set_learned(pr, skill, level);
    --pr.skill_points;
    report_("0x0112 skill up skill=" + std::to_string(skill) + " lv=" + std::to_string(level) +
            " points=" + std::to_string(pr.skill_points));
    send_(c, fixtures::skill_level_010e(skill, level, cannot_raise(pr, skill).empty() ? 1 : 0).bytes());
    send_(c, fixtures::par_change_00b0(PAR_SKILL_POINTS, pr.skill_points).bytes());
    send_skills_(c);
}

void LocalServer::learn_skill_(Connection& c, uint16_t skill, uint16_t level)
{
    if (const sample_world::Skill* s = tree_skill(skill))
        level = std::min<uint16_t>(level, s->max_level);
    if (learned(c.progress, skill) < level)
        set_learned(c.progress, skill, level);
    send_skills_(c);
}

// =============================================================================================
// Skill use
// =============================================================================================

// What every use of a skill checks, around its kind's own check (`kind_why`, refused with
// `kind_cause` when not empty): the skill learned at that level first, its SP last. Refused,
// the failure packet and the report line; else the SP is paid. True when the skill goes ahead.
bool LocalServer::pay_skill_(Connection& c, uint16_t skill, uint16_t level, const std::string& head,
                             const std::string& kind_why, uint8_t kind_cause)
{
    const uint16_t cost = sp_cost(tree_skill(skill), level);
    std::string why = kind_why;
    uint8_t cause = kind_cause;
    if (level == 0 || learned(c.progress, skill) < level) {
        why = "not learned at that level";
        cause = FAIL_PLAIN;
    } else if (why.empty() && c.sp < cost) {
        why = "not enough SP";
        cause = FAIL_SP;
    }
    if (!why.empty()) {
        send_(c, fixtures::skill_failed_0110(skill, 0, 0, 0, cause).bytes());
        report_(head + " refused: " + why);
        return false;
    }
    c.sp -= cost;
    send_(c, fixtures::par_change_00b0(PAR_SP, c.sp).bytes());
    return true;
}

// 0x083C: level at +2, skill +4, target +6. A learned skill of this player at a learned level,
// its SP paid: the self skill heals the player, the targeted one strikes a monster of the map
// (and fells it). Anything else is refused with the failure packet and its cause.
void LocalServer::use_skill_(Connection& c, const uint8_t* p)
{
    const uint16_t level = rd16(p + 2), skill = rd16(p + 4);
    const uint32_t target = rd32(p + 6);
    const std::string head = "skill used skill=" + std::to_string(skill) + " lv=" + std::to_string(level);
    report_("0x083C use skill skill=" + std::to_string(skill) + " lv=" + std::to_string(level) +
            " target=" + std::to_string(target));
    if (!c.map_loaded || c.hp <= 0)
        return;
    const sample_world::Skill* s = tree_skill(skill);
    const uint32_t type = target_type(s);
    const auto monster =
        std::find_if(monsters_.begin(), monsters_.end(), [target](const Monster& m) { return m.id == target; });
    const bool monster_here = monster != monsters_.end() && c.map == sample_world::MAP_NAME;
    std::string why;
    uint8_t cause = FAIL_PLAIN;
    if (type != TARGET_SELF && type != TARGET_ATTACK) {
        why = type == TARGET_GROUND ? "aimed at a cell" : "a passive skill";
    } else if ((type == TARGET_SELF && target != c.account_id) || (type == TARGET_ATTACK && !monster_here)) {
        why = "no such target";
        cause = FAIL_TARGET;
    }
    if (!pay_skill_(c, skill, level, head, why, cause))
        return;
    if (type == TARGET_SELF) {
        const int32_t heal = HEAL_PER_LEVEL * level;
        c.hp = std::min(STATUS_MAX_HP, c.hp + heal);
        send_(c, fixtures::skill_nodamage_09cb(skill, heal, c.account_id, c.account_id, 1).bytes());
        send_(c, fixtures::par_change_00b0(PAR_HP, c.hp).bytes());
        report_(head + " heal=" + std::to_string(heal) + " hp=" + std::to_string(c.hp) + " sp=" + std::to_string(c.sp));
        return;
    }
    const int32_t damage = BOLT_DAMAGE_PER_LEVEL * level;
    for (auto& other : connections_)
        if (other->in_map && other->map_loaded && other->map == c.map)
            send_(*other,
                  fixtures::skill_damage_01de(skill, c.account_id, target, tick_(), 300, 200, damage, level, 1, 6)
                      .bytes());
    report_(head + " target=" + std::to_string(target) + " damage=" + std::to_string(damage) +
            " sp=" + std::to_string(c.sp));
    if (damage >= static_cast<int32_t>(MONSTER_HP))
        fell_monster_(c, target);
}

// 0x0438: level at +2, skill +4, cell +6, +8 (reported as it arrives). A learned ground skill,
// its SP paid, falls on the cell for everyone on the map to see.
void LocalServer::ground_skill_(Connection& c, const uint8_t* p)
{
    const uint16_t level = rd16(p + 2), skill = rd16(p + 4), x = rd16(p + 6), y = rd16(p + 8);
    const std::string head = "skill used skill=" + std::to_string(skill) + " lv=" + std::to_string(level);
    if (!c.map_loaded || c.hp <= 0)
        return;
    std::string why;
    uint8_t cause = FAIL_PLAIN;
    if (target_type(tree_skill(skill)) != TARGET_GROUND) {
        why = "not aimed at a cell";
    } else if (!sample_world::walkable_on(c.map, x, y)) {
        why = "not a cell of the map";
        cause = FAIL_TARGET;
    }
    if (!pay_skill_(c, skill, level, head, why, cause))
        return;
    for (auto& other : connections_)
        if (other->in_map && other->map_loaded && other->map == c.map)
            send_(*other, fixtures::ground_skill_0117(skill, c.account_id, level, x, y, tick_()).bytes());
    report_(head + " at=" + std::to_string(x) + "," + std::to_string(y) + " sp=" + std::to_string(c.sp));
}

// =============================================================================================
// Felled monsters, experience, levels
// =============================================================================================

// The monster leaves the map, dead, for every player there; its slayer gains the experience
// and, on the hunt, the objective's count.
void LocalServer::fell_monster_(Connection& c, uint32_t monster)
{
    const auto m =
        std::find_if(monsters_.begin(), monsters_.end(), [monster](const Monster& x) { return x.id == monster; });
    if (m == monsters_.end())
        return;
    for (auto& other : connections_)
        if (other->in_map && other->map_loaded && other->map == sample_world::MAP_NAME)
            send_(*other, fixtures::vanish_0080(monster, 1).bytes());
    report_("monster died " + std::to_string(monster));
    monsters_.erase(m);
    gain_exp_(c, KILL_BASE_EXP, KILL_JOB_EXP);
    Progress& p = c.progress;
    if (!p.hunting)
        return;
    ++p.hunted;
    send_(c, fixtures::quest_progress_09fa(sample_world::QUEST_HUNT_ID, {hunt_objective(p.hunted)}).bytes());
    report_("quest progress " + std::to_string(sample_world::QUEST_HUNT_ID) + " " + std::to_string(p.hunted) + "/" +
            std::to_string(sample_world::QUEST_HUNT_COUNT));
    if (p.hunted < sample_world::QUEST_HUNT_COUNT)
        return;
    p.hunting = false;
    send_(c, fixtures::quest_remove_02b4(sample_world::QUEST_HUNT_ID).bytes());
    report_("quest done " + std::to_string(sample_world::QUEST_HUNT_ID));
    tell_(c, std::string("Quest complete: ") + sample_world::QUEST_HUNT_TITLE + ".");
}

void LocalServer::gain_exp_(Connection& c, int32_t base, int32_t job)
{
    Progress& p = c.progress;
    send_(c, fixtures::exp_gain_07f6(c.account_id, base, 1).bytes());
    send_(c, fixtures::exp_gain_07f6(c.account_id, job, 2).bytes());
    p.base_exp += base;
    p.job_exp += job;
    while (p.base_level < MAX_LEVEL && p.base_exp >= exp_needed(p.base_level)) {
        p.base_exp -= exp_needed(p.base_level);
        level_up_(c, false);
    }
    while (p.job_level < MAX_LEVEL && p.job_exp >= exp_needed(p.job_level)) {
        p.job_exp -= exp_needed(p.job_level);
        level_up_(c, true);
    }
    send_(c, fixtures::par_change_00b0(PAR_BASE_EXP, p.base_exp).bytes());
    send_(c, fixtures::par_change_00b0(PAR_JOB_EXP, p.job_exp).bytes());
    report_("exp gained " + std::to_string(c.account_id) + " base=" + std::to_string(p.base_exp) + "/" +
            std::to_string(exp_needed(p.base_level)) + " job=" + std::to_string(p.job_exp) + "/" +
            std::to_string(exp_needed(p.job_level)));
}

// One level more: the level, what it brings (status points for a base level, a skill point for
// a job level), the experience the next one needs, and the level-up effect on the player.
void LocalServer::level_up_(Connection& c, bool job)
{
    Progress& p = c.progress;
    uint16_t& level = job ? p.job_level : p.base_level;
    if (level >= MAX_LEVEL) {
        tell_(c, "You are at the highest level.");
        return;
    }
    ++level;
    send_(c, fixtures::par_change_00b0(job ? PAR_JOB_LEVEL : PAR_BASE_LEVEL, level).bytes());
    send_(c, fixtures::par_change_00b0(job ? PAR_NEXT_JOB_EXP : PAR_NEXT_BASE_EXP, exp_needed(level)).bytes());
    if (job) {
        ++p.skill_points;
        send_(c, fixtures::par_change_00b0(PAR_SKILL_POINTS, p.skill_points).bytes());
        send_skills_(c);
    } else {
        p.status_points = static_cast<uint16_t>(p.status_points + STATUS_POINTS_PER_LEVEL);
        send_full_status_(c);
    }
    for (auto& other : connections_)
        if (other->in_map && other->map_loaded && other->map == c.map)
            send_(*other, fixtures::effect_019b(c.account_id, job ? JOB_LEVEL_EFFECT : BASE_LEVEL_EFFECT).bytes());
    report_(std::string(job ? "job" : "base") + " level up " + std::to_string(c.account_id) +
            " lv=" + std::to_string(level));
}

void LocalServer::level_up(bool job)
{
    for (auto& c : connections_)
        if (c->in_map && c->map_loaded)
            level_up_(*c, job);
}

// =============================================================================================
// Stats
// =============================================================================================

// 0x00BB: status id at +2 (13 STR .. 18 LUK), amount at +4 (the client raises one at a time).
// Answered with the whole status, changed or (refused, with the reason) as it stands.
void LocalServer::stat_up_(Connection& c, const uint8_t* p)
{
    const uint16_t status = rd16(p + 2);
    const uint8_t amount = p[4];
    Progress& pr = c.progress;
    const bool known = status >= FIRST_STAT && status < FIRST_STAT + 6;
    const size_t i = known ? status - FIRST_STAT : 0;
    std::string why = !c.map_loaded                               ? "not on a map"
                      : !known                                    ? "no such stat"
                      : amount != 1                               ? "one point at a time"
                      : pr.stats[i] >= MAX_STAT                   ? "already at its highest"
                      : pr.status_points < stat_cost(pr.stats[i]) ? "not enough status points"
                                                                  : "";
    if (!why.empty()) {
        report_("0x00BB stat up status=" + std::to_string(status) + " refused: " + why);
        if (c.map_loaded) {
            send_full_status_(c);
            tell_(c, "The stat cannot be raised: " + why + ".");
        }
        return;
    }
    pr.status_points = static_cast<uint16_t>(pr.status_points - stat_cost(pr.stats[i]));
    ++pr.stats[i];
    report_("0x00BB stat up " + std::string(STAT_NAMES[i]) + "=" + std::to_string(pr.stats[i]) +
            " points=" + std::to_string(pr.status_points));
    send_full_status_(c);
}

// =============================================================================================
// The hunting quest
// =============================================================================================

void LocalServer::start_quest_(Connection& c)
{
    Progress& p = c.progress;
    if (p.hunting) {
        tell_(c, std::string("You are already on the quest ") + sample_world::QUEST_HUNT_TITLE + ".");
        return;
    }
    p.hunting = true;
    p.hunted = 0;
    send_(c, fixtures::quest_add_09f9({sample_world::QUEST_HUNT_ID, 1, 0, 0, {hunt_objective(0)}}).bytes());
    send_(c, fixtures::quest_progress_09fa(sample_world::QUEST_HUNT_ID, {hunt_objective(0)}).bytes());
    report_("quest started " + std::to_string(sample_world::QUEST_HUNT_ID));
    tell_(c, std::string("Quest started: ") + sample_world::QUEST_HUNT_TITLE + ".");
}

void LocalServer::start_quest()
{
    for (auto& c : connections_)
        if (c->in_map && c->map_loaded)
            start_quest_(*c);
}

// =============================================================================================
// Chat commands
// =============================================================================================

void LocalServer::cmd_levelup_(Connection& c, const std::vector<std::string>& args)
{
    const bool job = !args.empty() && args[0] == "job";
    if ((!args.empty() && args[0] != "base" && !job) || !c.map_loaded) {
        tell_(c, "Usage: @levelup [base|job]");
        return;
    }
    level_up_(c, job);
}

void LocalServer::cmd_quest_(Connection& c, const std::vector<std::string>&)
{
    if (!on_map_or_tell_(c))
        return;
    start_quest_(c);
}
