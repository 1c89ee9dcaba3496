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

// The cost of raising STR is status 32 (0x00BE), LUK's 37; the derived numbers of 0x00B0
// start at attack (41) and follow in the full status's order.
constexpr uint16_t FIRST_STAT_COST = 32;
constexpr uint16_t PAR_FIRST_DERIVED = 41;
constexpr const char* STAT_NAMES[6] = {"STR", "AGI", "VIT", "INT", "DEX", "LUK"};

// A skill granted outside the tree (an aim request's skill of another id): a ground skill.
constexpr uint16_t GRANTED_SP = 20;

constexpr uint32_t QUEST_OBJECTIVE_ID = 1;
// The ferryman's mark while his quest waits for the player (an exclamation mark, yellow), and
// the effect that takes it away.
constexpr int16_t QUEST_MARK_GIVES = sample_world::QUEST_MARK_EFFECT, QUEST_MARK_NONE = 9999;
constexpr uint16_t QUEST_MARK_YELLOW = 1;
// The hunting ground's mark on the minimap: shown (1) or taken away (2), its number, red.
constexpr uint32_t VIEWPOINT_SHOW = 1, VIEWPOINT_REMOVE = 2;
constexpr uint8_t HUNT_VIEWPOINT = 1;
constexpr uint32_t HUNT_VIEWPOINT_COLOR = 0x00FF4040;

const sample_world::Skill* tree_skill(uint16_t id)
{
    for (const sample_world::Skill& s : sample_world::SKILLS)
        if (s.id == id)
            return &s;
    return nullptr;
}

// A skill the server knows: the tree's, or one taught outside it; null for any other id.
const sample_world::Skill* known_skill(uint16_t id)
{
    if (const sample_world::Skill* s = tree_skill(id))
        return s;
    for (const sample_world::Skill& s : sample_world::TAUGHT_SKILLS)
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

// The numbers derived from the stats and the base level, in the order of the full status.
void derive(const LocalServer::Progress& p, int16_t (&out)[13])
{
    const int16_t str = p.stats[0], agi = p.stats[1], vit = p.stats[2], intl = p.stats[3], dex = p.stats[4],
                  luk = p.stats[5], level = static_cast<int16_t>(p.base_level);
    const int16_t derived[13] = {static_cast<int16_t>(str * 2),      0,
                                 static_cast<int16_t>(intl * 2),     static_cast<int16_t>(intl * 3 / 2),
                                 static_cast<int16_t>(vit / 2),      vit,
                                 static_cast<int16_t>(intl / 5),     intl,
                                 static_cast<int16_t>(dex + level),  static_cast<int16_t>(agi + level),
                                 static_cast<int16_t>(1 + luk / 10), static_cast<int16_t>(1 + luk / 3),
                                 static_cast<int16_t>(150 + agi / 4)};
    std::copy(std::begin(derived), std::end(derived), out);
}

} // namespace

// =============================================================================================
// What the client learns once the map is loaded
// =============================================================================================

void LocalServer::send_progress_(Connection& c)
{
    const Progress& p = c.self->progress;
    const std::pair<uint16_t, int32_t> values[] = {
        {fixtures::par::BASE_LEVEL, p.base_level},
        {fixtures::par::JOB_LEVEL, p.job_level},
        {fixtures::par::BASE_EXP, p.base_exp},
        {fixtures::par::JOB_EXP, p.job_exp},
        {fixtures::par::NEXT_BASE_EXP, exp_needed(p.base_level)},
        {fixtures::par::NEXT_JOB_EXP, exp_needed(p.job_level)},
        {fixtures::par::SKILL_POINTS, p.skill_points},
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
    const Progress& p = c.self->progress;
    std::vector<fixtures::SkillRow> rows;
    for (const sample_world::Skill& s : sample_world::SKILLS) {
        const uint16_t level = learned(p, s.id);
        rows.push_back({s.id, target_type(&s), level, sp_cost(&s, level), s.range, s.name,
                        static_cast<uint8_t>(cannot_raise(p, s.id).empty() ? 1 : 0)});
    }
    for (const auto& [id, level] : p.skills) {
        if (tree_skill(id))
            continue;
        if (const sample_world::Skill* s = known_skill(id))
            rows.push_back({id, target_type(s), level, sp_cost(s, level), s->range, s->name, 0});
        else
            rows.push_back({id, TARGET_GROUND, level, GRANTED_SP, GROUND_SKILL_RANGE, "Granted Skill", 0});
    }
    send_(c, fixtures::skill_list_010f(rows).bytes());
}

// The six stats with their costs, the status points and the numbers derived from them.
void LocalServer::send_full_status_(Connection& c)
{
    const Progress& p = c.self->progress;
    fixtures::FullStatus f;
    f.status_points = p.status_points;
    for (size_t i = 0; i < 6; ++i) {
        f.stats[i] = p.stats[i];
        f.costs[i] = stat_cost(p.stats[i]);
    }
    derive(p, f.derived);
    send_(c, fixtures::full_status_00bd(f).bytes());
    send_ext_status_(c);
}

// The extended block: the attack from the stats, the body, the paces and the natural recovery.
void LocalServer::send_ext_status_(Connection& c)
{
    const Progress& p = c.self->progress;
    int16_t derived[13];
    derive(p, derived);
    fixtures::ExtStatusFields f;
    f.base_atk = derived[0];
    f.hp_regen_amount = static_cast<uint16_t>(1 + c.max_hp / 200 + p.stats[2] / 5);
    f.hp_regen_interval_ms = 6000;
    f.sp_regen_amount = static_cast<uint16_t>(1 + c.max_sp / 100 + p.stats[3] / 6);
    f.sp_regen_interval_ms = 8000;
    send_(c, fixtures::ext_status_0b05(f).bytes());
}

// =============================================================================================
// Skill points
// =============================================================================================

// 0x0112: the skill at +2. Raised, the skill's level and the list follow (the other skills'
// flags change with the points left); refused, the skill's level as it stands and the reason.
void LocalServer::skill_up_(Connection& c, const uint8_t* p, size_t)
{
    const uint16_t skill = rd16(p + 2);
    Progress& pr = c.self->progress;
    const std::string why = cannot_raise(pr, skill);
    if (!why.empty()) {
        refused_(c, "0x0112 skill up skill=" + std::to_string(skill) + " refused: " + why);
        send_(c, fixtures::skill_level_010e(skill, learned(pr, skill), 0).bytes());
        tell_(c, "The skill cannot be raised: " + why + ".");
        return;
    }
    const uint16_t level = static_cast<uint16_t>(learned(pr, skill) + 1);
    set_learned(pr, skill, level);
    --pr.skill_points;
    report_("0x0112 skill up skill=" + std::to_string(skill) + " lv=" + std::to_string(level) +
            " points=" + std::to_string(pr.skill_points));
    send_(c, fixtures::skill_level_010e(skill, level, cannot_raise(pr, skill).empty() ? 1 : 0).bytes());
    send_(c, fixtures::par_change_00b0(fixtures::par::SKILL_POINTS, pr.skill_points).bytes());
    send_skills_(c);
}

// A skill given outside the tree's points (as a server's script gives one): a skill new to the
// player comes whole (0x0111), a higher level of one it has as an update (0x07E1).
void LocalServer::learn_skill_(Connection& c, uint16_t skill, uint16_t level)
{
    Progress& p = c.self->progress;
    const sample_world::Skill* s = known_skill(skill);
    if (s)
        level = std::min<uint16_t>(level, s->max_level);
    const uint16_t had = learned(p, skill);
    if (had >= level)
        return;
    set_learned(p, skill, level);
    const fixtures::SkillRow row{skill,
                                 s ? target_type(s) : TARGET_GROUND,
                                 level,
                                 sp_cost(s, level),
                                 static_cast<uint16_t>(s ? s->range : GROUND_SKILL_RANGE),
                                 s ? s->name : "Granted Skill",
                                 static_cast<uint8_t>(s && cannot_raise(p, skill).empty() ? 1 : 0)};
    send_(c, had == 0 ? fixtures::skill_added_0111(row).bytes() : fixtures::skill_update_07e1(row).bytes());
}

uint32_t LocalServer::aim_target_(uint16_t skill)
{
    return target_type(known_skill(skill)) == TARGET_SELF ? TARGET_SELF : TARGET_GROUND;
}

// =============================================================================================
// Skill use
// =============================================================================================

// What every use of a skill checks, around its kind's own check (`kind_why`, refused with
// `kind_cause` when not empty): the skill learned at that level first, its SP last. Refused,
// the failure packet and the report line; else the SP is paid (unless `pay` is false: a cast
// pays at its end). True when the skill goes ahead.
bool LocalServer::pay_skill_(Connection& c, uint16_t skill, uint16_t level, const std::string& head,
                             const std::string& kind_why, uint8_t kind_cause, bool pay)
{
    const uint16_t cost = sp_cost(known_skill(skill), level);
    std::string why = kind_why;
    uint8_t cause = kind_cause;
    if (level == 0 || learned(c.self->progress, skill) < level) {
        why = "not learned at that level";
        cause = FAIL_PLAIN;
    } else if (why.empty() && c.sp < cost) {
        why = "not enough SP";
        cause = FAIL_SP;
    }
    if (!why.empty()) {
        send_(c, fixtures::skill_failed_0110(skill, 0, 0, 0, cause).bytes());
        refused_(c, head + " refused: " + why);
        return false;
    }
    if (pay) {
        c.sp -= cost;
        send_(c, fixtures::par_change_00b0(fixtures::par::SP, c.sp).bytes());
    }
    return true;
}

// 0x083C: level at +2, skill +4, target +6. A learned skill of this player at a learned level,
// with the SP for it: the self skill heals the player at once, the targeted one is cast at a
// monster of the map (and fells it at the cast's end). Anything else is refused with the failure packet and its cause.
void LocalServer::use_skill_(Connection& c, const uint8_t* p, size_t)
{
    const uint16_t level = rd16(p + 2), skill = rd16(p + 4);
    const uint32_t target = rd32(p + 6);
    const std::string head = "skill used skill=" + std::to_string(skill) + " lv=" + std::to_string(level);
    report_("0x083C use skill skill=" + std::to_string(skill) + " lv=" + std::to_string(level) +
            " target=" + std::to_string(target));
    if (c.hp <= 0)
        return;
    const sample_world::Skill* s = known_skill(skill);
    const uint32_t type = target_type(s);
    const Monster* monster = monster_on_(c.map, target);
    std::string why;
    uint8_t cause = FAIL_PLAIN;
    if (type != TARGET_SELF && type != TARGET_ATTACK) {
        why = type == TARGET_GROUND ? "aimed at a cell" : "a passive skill";
    } else if ((type == TARGET_SELF && target != c.account_id) || (type == TARGET_ATTACK && !monster)) {
        why = "no such target";
        cause = FAIL_TARGET;
    }
    if (c.cast.skill != 0) { // a request while casting is dropped, as the client expects no answer
        refused_(c, head + " refused: already casting");
        return;
    }
    if (!pay_skill_(c, skill, level, head, why, cause, type == TARGET_SELF))
        return;
    if (type == TARGET_SELF && skill == sample_world::RALLY_SKILL_ID) {
        const uint32_t ms = sample_world::RALLY_SECONDS_PER_LEVEL * 1000u * level;
        // Everyone on the map sees the cry (nothing healed); the blessing is the player's.
        to_map_(c.map, fixtures::skill_nodamage_09cb(skill, 0, c.account_id, c.account_id, 1).bytes());
        give_status_(c, BLESSING_STATUS, ms);
        report_(head + " blessing ms=" + std::to_string(ms) + " sp=" + std::to_string(c.sp));
        return;
    }
    if (type == TARGET_SELF) {
        const int32_t heal = std::min(HEAL_PER_LEVEL * level, c.max_hp - c.hp);
        c.hp += heal;
        send_(c, fixtures::skill_nodamage_09cb(skill, heal, c.account_id, c.account_id, 1).bytes());
        if (heal > 0)
            send_(c, fixtures::recovery_0a27(fixtures::par::HP, heal).bytes());
        send_hp_(c);
        report_(head + " heal=" + std::to_string(heal) + " hp=" + std::to_string(c.hp) + " sp=" + std::to_string(c.sp));
        return;
    }
    begin_cast_(c, skill, level, target, monster->x, monster->y);
}

// The bolt's cast has run out: its SP paid (or, short of it now, the failure), it strikes the
// monster when that is still on the map, and fells it.
void LocalServer::strike_(Connection& c, uint16_t skill, uint16_t level, uint32_t target)
{
    const std::string head = "skill used skill=" + std::to_string(skill) + " lv=" + std::to_string(level);
    const bool there = monster_on_(c.map, target) != nullptr;
    if (!pay_skill_(c, skill, level, head, there ? "" : "the target is gone", FAIL_TARGET))
        return;
    const int32_t damage = BOLT_DAMAGE_PER_LEVEL * level;
    to_map_(c.map,
            fixtures::skill_damage_01de(skill, c.account_id, target, tick_(), 300, 200, damage, level, 1, 6).bytes());
    report_(head + " target=" + std::to_string(target) + " damage=" + std::to_string(damage) +
            " sp=" + std::to_string(c.sp));
    if (damage >= sample_world::MONSTER_HP)
        fell_monster_(c, target);
}

// 0x0438: level at +2, skill +4, cell +6, +8 (reported as it arrives). A learned ground skill
// with the SP for it is cast at the cell.
void LocalServer::ground_skill_(Connection& c, const uint8_t* p, size_t)
{
    const uint16_t level = rd16(p + 2), skill = rd16(p + 4), x = rd16(p + 6), y = rd16(p + 8);
    report_("0x0438 ground skill skill=" + std::to_string(skill) + " lv=" + std::to_string(level) +
            " at=" + std::to_string(x) + "," + std::to_string(y));
    const std::string head = "skill used skill=" + std::to_string(skill) + " lv=" + std::to_string(level);
    if (c.hp <= 0)
        return;
    std::string why;
    uint8_t cause = FAIL_PLAIN;
    if (target_type(known_skill(skill)) != TARGET_GROUND) {
        why = "not aimed at a cell";
    } else if (!sample_world::walkable_on(c.map, x, y)) {
        why = "not a cell of the map";
        cause = FAIL_TARGET;
    }
    if (c.cast.skill != 0) { // dropped, as above
        refused_(c, head + " refused: already casting");
        return;
    }
    if (!pay_skill_(c, skill, level, head, why, cause, false))
        return;
    begin_cast_(c, skill, level, 0, x, y);
}

// The ground skill's cast has run out: its SP paid (or, short of it now, the failure), it falls
// on the cell for everyone on the map to see and leaves its unit there.
void LocalServer::fall_(Connection& c, uint16_t skill, uint16_t level, uint16_t x, uint16_t y)
{
    const std::string head = "skill used skill=" + std::to_string(skill) + " lv=" + std::to_string(level);
    if (!pay_skill_(c, skill, level, head, "", FAIL_PLAIN))
        return;
    to_map_(c.map, fixtures::ground_skill_0117(skill, c.account_id, level, x, y, tick_()).bytes());
    report_(head + " at=" + std::to_string(x) + "," + std::to_string(y) + " sp=" + std::to_string(c.sp));
    place_unit_(c, level, x, y);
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
    to_map_(m->map, fixtures::vanish_0080(monster, 1).bytes());
    report_("monster died " + std::to_string(monster));
    const sample_world::Ware* drop = sample_world::ware(sample_world::MONSTER_DROP_ID);
    Item loot;
    loot.item_id = sample_world::MONSTER_DROP_ID;
    loot.type = drop ? drop->type : 0;
    put_on_ground_(m->map, m->x, m->y, loot, 1);
    fell_away_(m);
    gain_exp_(c, KILL_BASE_EXP, KILL_JOB_EXP);
    Progress& p = c.self->progress;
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
    const sample_world::Cell ground = sample_world::MONSTER_SPOTS[0];
    send_(c,
          fixtures::viewpoint_0144(NPC_ID, VIEWPOINT_REMOVE, ground.x, ground.y, HUNT_VIEWPOINT, HUNT_VIEWPOINT_COLOR)
              .bytes());
    quest_mark_(c);
    report_("quest done " + std::to_string(sample_world::QUEST_HUNT_ID));
    tell_(c, std::string("Quest complete: ") + sample_world::QUEST_HUNT_TITLE + ".");
}

void LocalServer::gain_exp_(Connection& c, int32_t base, int32_t job)
{
    Progress& p = c.self->progress;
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
    send_(c, fixtures::par_change_00b0(fixtures::par::BASE_EXP, p.base_exp).bytes());
    send_(c, fixtures::par_change_00b0(fixtures::par::JOB_EXP, p.job_exp).bytes());
    report_("exp gained " + std::to_string(c.account_id) + " base=" + std::to_string(p.base_exp) + "/" +
            std::to_string(exp_needed(p.base_level)) + " job=" + std::to_string(p.job_exp) + "/" +
            std::to_string(exp_needed(p.job_level)));
}

// One level more: the level, what it brings (status points for a base level, a skill point for
// a job level), the experience the next one needs, and the level-up effect on the player.
void LocalServer::level_up_(Connection& c, bool job)
{
    Progress& p = c.self->progress;
    uint16_t& level = job ? p.job_level : p.base_level;
    if (level >= MAX_LEVEL) {
        tell_(c, "You are at the highest level.");
        return;
    }
    ++level;
    send_(c, fixtures::par_change_00b0(job ? fixtures::par::JOB_LEVEL : fixtures::par::BASE_LEVEL, level).bytes());
    send_(c,
          fixtures::par_change_00b0(job ? fixtures::par::NEXT_JOB_EXP : fixtures::par::NEXT_BASE_EXP, exp_needed(level))
              .bytes());
    if (job) {
        ++p.skill_points;
        send_(c, fixtures::par_change_00b0(fixtures::par::SKILL_POINTS, p.skill_points).bytes());
        send_skills_(c);
    } else {
        p.status_points = static_cast<uint16_t>(p.status_points + STATUS_POINTS_PER_LEVEL);
        send_full_status_(c);
    }
    to_map_(c.map, fixtures::effect_019b(c.account_id, job ? JOB_LEVEL_EFFECT : BASE_LEVEL_EFFECT).bytes());
    report_(std::string(job ? "job" : "base") + " level up " + std::to_string(c.account_id) +
            " lv=" + std::to_string(level));
}

void LocalServer::level_up(bool job)
{
    for (auto& c : connections_)
        if (c->on_map())
            level_up_(*c, job);
}

// =============================================================================================
// Stats
// =============================================================================================

// 0x00BB: status id at +2 (13 STR .. 18 LUK), amount at +4 (the client raises one at a time).
// Answered with the whole status, changed or (refused, with the reason) as it stands.
void LocalServer::stat_up_(Connection& c, const uint8_t* p, size_t)
{
    const uint16_t status = rd16(p + 2);
    const uint8_t amount = p[4];
    Progress& pr = c.self->progress;
    const bool known = status >= fixtures::par::STR && status < fixtures::par::STR + 6;
    const size_t i = known ? status - fixtures::par::STR : 0;
    std::string why = !known                                      ? "no such stat"
                      : amount != 1                               ? "one point at a time"
                      : pr.stats[i] >= MAX_STAT                   ? "already at its highest"
                      : pr.status_points < stat_cost(pr.stats[i]) ? "not enough status points"
                                                                  : "";
    if (!why.empty()) {
        refused_(c, "0x00BB stat up status=" + std::to_string(status) + " refused: " + why);
        send_full_status_(c);
        tell_(c, "The stat cannot be raised: " + why + ".");
        return;
    }
    int16_t before[13];
    derive(pr, before);
    pr.status_points = static_cast<uint16_t>(pr.status_points - stat_cost(pr.stats[i]));
    ++pr.stats[i];
    report_("0x00BB stat up " + std::string(STAT_NAMES[i]) + "=" + std::to_string(pr.stats[i]) +
            " points=" + std::to_string(pr.status_points) + " cost=" + std::to_string(stat_cost(pr.stats[i])));
    // The points left, the stat, its next raise's cost, and the derived numbers it moved.
    send_(c, fixtures::par_change_00b0(fixtures::par::STATUS_POINTS, pr.status_points).bytes());
    send_(c, fixtures::stat_value_0141(status, pr.stats[i], 0).bytes());
    send_(c, fixtures::stat_cost_00be(static_cast<uint16_t>(FIRST_STAT_COST + i), stat_cost(pr.stats[i])).bytes());
    int16_t after[13];
    derive(pr, after);
    for (uint16_t k = 0; k < 13; ++k)
        if (after[k] != before[k])
            send_(c, fixtures::par_change_00b0(static_cast<uint16_t>(PAR_FIRST_DERIVED + k), after[k]).bytes());
    send_ext_status_(c);
    if (i == 0) // STR: what the character may carry
        send_weight_(c, true);
}

// =============================================================================================
// The hunting quest
// =============================================================================================

void LocalServer::start_quest_(Connection& c)
{
    Progress& p = c.self->progress;
    if (p.hunting) {
        tell_(c, std::string("You are already on the quest ") + sample_world::QUEST_HUNT_TITLE + ".");
        return;
    }
    p.hunting = true;
    p.hunted = 0;
    send_(c, fixtures::quest_add_09f9({sample_world::QUEST_HUNT_ID, 1, 0, 0, {hunt_objective(0)}}).bytes());
    send_(c, fixtures::quest_progress_09fa(sample_world::QUEST_HUNT_ID, {hunt_objective(0)}).bytes());
    send_(c, fixtures::hunting_info_08fe(sample_world::QUEST_HUNT_ID, {hunt_objective(0)}).bytes());
    // The ferryman's mark goes, the hunting ground shows on the minimap, the hunt's music plays.
    quest_mark_(c);
    const sample_world::Cell ground = sample_world::MONSTER_SPOTS[0];
    send_(c, fixtures::viewpoint_0144(NPC_ID, VIEWPOINT_SHOW, ground.x, ground.y, HUNT_VIEWPOINT, HUNT_VIEWPOINT_COLOR)
                 .bytes());
    send_(c, fixtures::bgm_07fe(sample_world::QUEST_HUNT_MUSIC).bytes());
    report_("quest started " + std::to_string(sample_world::QUEST_HUNT_ID));
    tell_(c, std::string("Quest started: ") + sample_world::QUEST_HUNT_TITLE + ".");
}

// The ferryman gives the hunt: over him the mark of a quest to take while the player is not on
// it, none while it is (on the first map, where he stands).
void LocalServer::quest_mark_(Connection& c)
{
    if (!c.on_map(sample_world::MAP_NAME))
        return;
    const bool gives = !c.self->progress.hunting;
    send_(c, fixtures::quest_effect_0446(NPC_ID, NPC_X, NPC_Y, gives ? QUEST_MARK_GIVES : QUEST_MARK_NONE,
                                         gives ? QUEST_MARK_YELLOW : 0)
                 .bytes());
}

void LocalServer::start_quest()
{
    for (auto& c : connections_)
        if (c->on_map())
            start_quest_(*c);
}

// =============================================================================================
// Chat commands
// =============================================================================================

void LocalServer::cmd_levelup_(Connection& c, const std::vector<std::string>& args)
{
    const bool job = !args.empty() && args[0] == "job";
    if (!args.empty() && args[0] != "base" && !job) {
        tell_(c, "Usage: @levelup [base|job]");
        return;
    }
    level_up_(c, job);
}

void LocalServer::cmd_quest_(Connection& c, const std::vector<std::string>&) { start_quest_(c); }
