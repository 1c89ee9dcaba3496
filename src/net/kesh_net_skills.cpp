// KeshNet: the own skill list as the map server sends it, single-skill updates, cooldowns, the
// server's auto-cast request, and the skill requests (on oneself, a target or a ground cell, and
// spending a skill point) with their weight and ammunition refusals.

#include "net/kesh_net.h"
#include "net/packet_read.h"

#include "services/log.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

constexpr size_t SKILL_RECORD = 37; // one record of the skill list
constexpr size_t LIST_FIRST = 4;    // offset of the first record

// Skill record (37 bytes), also the body of 0x0111 from its +2:
//   +0 u16 skill id  +2 u32 target type  +6 i16 level  +8 u16 SP cost  +10 u16 range
//   +12 char[24] name  +36 u8 upgradable
SkillEntry read_skill_record(const uint8_t* r)
{
    SkillEntry s;
    s.skill_id = KeshNet::ru16(r);
    s.target_type = KeshNet::ru32(r + 2);
    s.level = static_cast<int16_t>(KeshNet::ru16(r + 6));
    s.sp_cost = KeshNet::ru16(r + 8);
    s.range = KeshNet::ru16(r + 10);
    packet_read::copy_text_field(s.name, r + 12);
    s.upgradable = r[36];
    return s;
}

SkillEntry* find_skill(std::vector<SkillEntry>& skills, uint16_t id)
{
    for (SkillEntry& s : skills)
        if (s.skill_id == id)
            return &s;
    return nullptr;
}

// The highest level the list knows for a skill; 0 when the skill is not in it.
int16_t highest_level(const std::vector<SkillEntry>& skills, uint16_t id)
{
    bool any = false;
    int16_t level = 0;
    for (const SkillEntry& s : skills)
        if (s.skill_id == id && (!any || s.level > level)) {
            level = s.level;
            any = true;
        }
    return level;
}

} // namespace

// =============================================================================================
// Requests
// =============================================================================================

// Level 0 in the skill requests stands for the highest level the list knows.
void KeshNet::send_skill_packet_(uint16_t skill_id, int16_t level, uint32_t target_id)
{
    if (!can_act_())
        return;
    if (overweight_()) {
        push_system_message("You are overweight and cannot use skills.");
        return;
    }
    if (weapon_needs_ammo() && !has_ammo_equipped()) {
        push_system_message("Please equip the proper ammunition first.");
        return;
    }
    if (level == 0)
        level = highest_level(skills_.list, skill_id);
    uint8_t p[10];
    wu16(p, 0x083C);
    wu16(p + 2, static_cast<uint16_t>(level));
    wu16(p + 4, skill_id);
    wu32(p + 6, target_id);
    send_raw(p, sizeof p);
    log_write("[KeshNet] → 0x083C use_skill skill=%u lv=%d target=%u\n", static_cast<unsigned>(skill_id), level,
              target_id);
}

void KeshNet::send_use_skill(uint16_t skill_id, int16_t level)
{
    send_skill_packet_(skill_id, level, character_.entity_id);
}

void KeshNet::send_use_skill_to(uint16_t skill_id, int16_t level, uint32_t target_id)
{
    send_skill_packet_(skill_id, level, target_id);
}

void KeshNet::send_use_skill_to_ground(uint16_t skill_id, int16_t level, int16_t x, int16_t y)
{
    if (!can_act_())
        return;
    if (level == 0)
        level = highest_level(skills_.list, skill_id);
    uint8_t p[10];
    wu16(p, 0x0438);
    wu16(p + 2, static_cast<uint16_t>(level));
    wu16(p + 4, skill_id);
    wu16(p + 6, static_cast<uint16_t>(x));
    wu16(p + 8, static_cast<uint16_t>(y));
    send_raw(p, sizeof p);
    log_write("[KeshNet] → 0x0438 ground_skill skill=%u lv=%d pos=(%d,%d)\n", static_cast<unsigned>(skill_id), level, x,
              y);
}

void KeshNet::send_skill_up(uint16_t skill_id)
{
    if (state_ != IN_GAME || status_.skill_points == 0)
        return;
    uint8_t p[4];
    wu16(p, 0x0112);
    wu16(p + 2, skill_id);
    send_raw(p, sizeof p);
    log_write("[KeshNet] → 0x0112 skill_up skill=%u\n", static_cast<unsigned>(skill_id));
}

// =============================================================================================
// Skill list and single-skill packets
// =============================================================================================

// 0x010F (variable): u16 id, u16 length, 37-byte skill records from +4
void KeshNet::on_skill_list_(const uint8_t* p, size_t len)
{
    skills_.list.clear();
    for (size_t at = LIST_FIRST; at + SKILL_RECORD <= len; at += SKILL_RECORD)
        skills_.list.push_back(read_skill_record(p + at));
    std::string pairs;
    for (const SkillEntry& s : skills_.list) {
        if (!pairs.empty())
            pairs += ',';
        pairs += std::to_string(s.skill_id) + ':' + std::to_string(s.level);
    }
    log_write("[KeshNet] ← 0x010f ZC_SKILLINFO_LIST (%zu skills) [%s]\n", skills_.list.size(), pairs.c_str());
}

// 0x010E (11): u16 skill @2, @4..7 unused, i16 level @8, u8 upgradable @10
void KeshNet::on_skill_level_(const uint8_t* p, size_t)
{
    const uint16_t id = ru16(p + 2);
    const int16_t level = static_cast<int16_t>(ru16(p + 8));
    if (SkillEntry* s = find_skill(skills_.list, id)) {
        s->level = level;
        s->upgradable = p[10];
    }
    log_write("[KeshNet] ← 0x010e ZC_SKILLINFO_UPDATE skill=%u lv=%d\n", static_cast<unsigned>(id), level);
}

// 0x0111 (39): a skill record at +2
void KeshNet::on_skill_added_(const uint8_t* p, size_t)
{
    const SkillEntry entry = read_skill_record(p + 2);
    if (SkillEntry* s = find_skill(skills_.list, entry.skill_id))
        *s = entry;
    else
        skills_.list.push_back(entry);
    log_write("[KeshNet] ← 0x0111 ADD_SKILL skill=%u lv=%d\n", static_cast<unsigned>(entry.skill_id), entry.level);
}

// 0x07E1 (15): u16 skill @2, u32 target type @4, i16 level @8, u16 SP cost @10, u16 range @12,
// u8 upgradable @14
void KeshNet::on_skill_update2_(const uint8_t* p, size_t)
{
    const uint16_t id = ru16(p + 2);
    SkillEntry* s = find_skill(skills_.list, id);
    if (!s) {
        skills_.list.emplace_back();
        s = &skills_.list.back();
        s->skill_id = id;
    }
    s->target_type = ru32(p + 4);
    s->level = static_cast<int16_t>(ru16(p + 8));
    s->sp_cost = ru16(p + 10);
    s->range = ru16(p + 12);
    s->upgradable = p[14];
    log_write("[KeshNet] ← 0x07e1 SKILLINFO_UPDATE2 skill=%u lv=%d\n", static_cast<unsigned>(id), s->level);
}

// 0x0441 (4): u16 skill @2
void KeshNet::on_skill_removed_(const uint8_t* p, size_t)
{
    const uint16_t id = ru16(p + 2);
    std::erase_if(skills_.list, [id](const SkillEntry& s) { return s.skill_id == id; });
    log_write("[KeshNet] ← 0x0441 DELETE_SKILL skill=%u\n", static_cast<unsigned>(id));
}

// 0x043D (8): u16 skill @2, u32 duration ms @4
void KeshNet::on_skill_cooldown_(const uint8_t* p, size_t)
{
    const uint16_t id = ru16(p + 2);
    const uint32_t duration = ru32(p + 4);
    const uint32_t now = sdl_now_();
    auto it = std::find_if(skills_.cooldowns.begin(), skills_.cooldowns.end(),
                           [id](const SkillCooldown& c) { return c.skill_id == id; });
    if (it == skills_.cooldowns.end()) {
        skills_.cooldowns.push_back(SkillCooldown{id, now, duration});
    } else {
        it->started_at = now;
        it->duration_ms = duration;
    }
    log_write("[KeshNet] ← 0x043d SKILL_COOLDOWN skill=%u delay=%u ms\n", static_cast<unsigned>(id), duration);
}

// 0x0147 (39): u16 skill @2, u32 target type @4, i16 level @8; the rest of the skill record unused
void KeshNet::on_autorun_skill_(const uint8_t* p, size_t)
{
    const uint16_t id = ru16(p + 2);
    const uint32_t target_type = ru32(p + 4);
    const int16_t level = static_cast<int16_t>(ru16(p + 8));
    log_write("[KeshNet] ← 0x0147 AUTORUN_SKILL id=%u type=0x%x lv=%u\n", static_cast<unsigned>(id), target_type,
              static_cast<unsigned>(static_cast<uint16_t>(level)));
    if (target_type & SkillEntry::TARGET_GROUND) {
        autorun_.pending = true;
        autorun_.skill_id = id;
        autorun_.level = static_cast<uint16_t>(level);
    } else {
        send_use_skill_to(id, level, character_.entity_id);
    }
}

// =============================================================================================
// Handler table
// =============================================================================================

KeshNet::PacketHandlerTable KeshNet::skill_handlers_()
{
    static const PacketHandler TABLE[] = {
        {0x010F, 4, &KeshNet::on_skill_list_, true}, {0x010E, 11, &KeshNet::on_skill_level_},
        {0x0111, 39, &KeshNet::on_skill_added_},     {0x07E1, 15, &KeshNet::on_skill_update2_},
        {0x0441, 4, &KeshNet::on_skill_removed_},    {0x043D, 8, &KeshNet::on_skill_cooldown_},
        {0x0147, 39, &KeshNet::on_autorun_skill_},
    };
    return {TABLE, sizeof TABLE / sizeof TABLE[0]};
}
