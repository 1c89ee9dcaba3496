// KeshNet: fights and skills as the map server reports them. The handlers update entities, the
// own cast bar, ground units and the digit display, and queue one combat event per thing the
// game loop must react to (plus ground-skill events and effect requests). Also the attack
// request with its weight and ammunition refusals and the two restart requests.

#include "net/kesh_net.h"

#include "services/log.h"

#include <algorithm>
#include <climits>

namespace {

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

constexpr uint8_t ACTION_PICKUP = 1;     // action type: picking an item up
constexpr uint8_t ACTION_SIT = 2;        // action type: sitting down
constexpr uint8_t ACTION_STAND = 3;      // action type: standing up
constexpr uint8_t ATTACK_CONTINUOUS = 7; // attack request: keep attacking
constexpr uint8_t ATTACK_SINGLE = 0;     // attack request: one attack
constexpr uint16_t PARAM_HP = 5;         // recovery parameter: HP
constexpr uint16_t PARAM_SP = 7;         // recovery parameter: SP

// Weapon looks that shoot ammunition (inclusive ranges).
struct LookRange {
    uint32_t first;
    uint32_t last;
};
constexpr LookRange AMMO_WEAPONS[] = {
    {11, 11}, {17, 21}, {1700, 1749}, {18100, 18499}, {24000, 24999},
};

// A sum of two 32-bit damages, kept inside the range of the event's value.
int32_t damage_sum(int32_t a, int32_t b)
{
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(a) + b, INT32_MIN, INT32_MAX));
}

} // namespace

// =============================================================================================
// Requests
// =============================================================================================

bool KeshNet::weapon_needs_ammo() const
{
    for (const LookRange& r : AMMO_WEAPONS)
        if (character_.weapon >= r.first && character_.weapon <= r.last)
            return true;
    return false;
}

bool KeshNet::has_ammo_equipped() const
{
    return std::any_of(inventory_.items.begin(), inventory_.items.end(), [](const InventoryItem& it) {
        return it.worn != 0 && (it.location & InventoryItem::AMMO_POSITION) != 0;
    });
}

void KeshNet::send_attack(uint32_t target, bool continuous)
{
    if (!can_act_())
        return;
    if (overweight_()) {
        push_system_message("You are overweight and cannot attack.");
        return;
    }
    if (weapon_needs_ammo() && !has_ammo_equipped()) {
        push_system_message("Please equip the proper ammunition first.");
        return;
    }
    uint8_t p[7];
    wu16(p, 0x0369);
    wu32(p + 2, target);
    p[6] = continuous ? ATTACK_CONTINUOUS : ATTACK_SINGLE;
    send_raw(p, sizeof p);
    own_.attack_target = continuous ? target : 0;
    log_write("[KeshNet] → 0x0369 attack target=%u %s\n", target, continuous ? "(continuous)" : "(single)");
}

void KeshNet::send_restart_charselect()
{
    if (state_ != IN_GAME)
        return;
    const uint8_t p[3] = {0xB2, 0x00, 1};
    send_raw(p, sizeof p);
    log_write("[KeshNet] → 0x00b2 CZ_RESTART (char-select)\n");
}

void KeshNet::send_respawn()
{
    if (state_ != IN_GAME)
        return;
    const uint8_t p[3] = {0xB2, 0x00, 0};
    send_raw(p, sizeof p);
    log_write("[KeshNet] → 0x00b2 CZ_RESTART (respawn)\n");
}

// =============================================================================================
// Attacks and skill hits
// =============================================================================================

// 0x008A (29): u32 source @2, u32 target @6, u32 tick @10 unused, u32 source motion @14,
// u32 target motion @18, i16 damage @22, u16 hits @24, u8 action @26, i16 second damage @27.
// 0x08C8 (34): the same up to @22, then i32 damage @22, u8 SP-damage flag @26 unused,
// u16 hits @27, u8 action @29, i32 second damage @30.
void KeshNet::on_action_(const uint8_t* p, size_t)
{
    const bool wide = ru16(p) == 0x08C8;
    const uint32_t source = ru32(p + 2);
    const uint32_t target = ru32(p + 6);
    int32_t damage, damage2;
    uint16_t hits;
    uint8_t action;
    if (wide) {
        damage = static_cast<int32_t>(ru32(p + 22));
        hits = ru16(p + 27);
        action = p[29];
        damage2 = static_cast<int32_t>(ru32(p + 30));
    } else {
        damage = static_cast<int16_t>(ru16(p + 22));
        hits = ru16(p + 24);
        action = p[26];
        damage2 = static_cast<int16_t>(ru16(p + 27));
    }

    if (action == ACTION_SIT || action == ACTION_STAND) {
        auto it = world_.entities.find(source);
        if (it != world_.entities.end())
            it->second.state = action == ACTION_SIT ? 2 : 0;
        if (source == account_.account_id)
            own_.sitting = action == ACTION_SIT;
    } else if (action != ACTION_PICKUP) {
        CombatEvent ev;
        ev.kind = 0;
        ev.source_id = source;
        ev.target_id = target;
        ev.value = damage_sum(damage, damage2);
        ev.value2 = damage2;
        ev.hits = hits;
        ev.action = action;
        ev.source_motion_ms = ru32(p + 14);
        ev.target_motion_ms = ru32(p + 18);
        map_.combat_events.push_back(ev);
    }

    if (wide)
        log_write("[KeshNet] ← 0x08c8 ACT3 src=%u dst=%u type=%u\n", source, target, static_cast<unsigned>(action));
    else
        log_write("[KeshNet] ← 0x008a ACT src=%u dst=%u dmg=%d type=%u\n", source, target, damage,
                  static_cast<unsigned>(action));
}

// 0x01DE (33): u16 skill @2, u32 source @4, u32 target @8, u32 tick @12 unused, u32 source
// motion @16, u32 target motion @20, i32 damage @24, u16 level @28 unused, u16 hits @30,
// u8 action @32
void KeshNet::on_skill_damage_(const uint8_t* p, size_t)
{
    CombatEvent ev;
    ev.kind = 1;
    ev.skill_id = ru16(p + 2);
    ev.source_id = ru32(p + 4);
    ev.target_id = ru32(p + 8);
    ev.source_motion_ms = ru32(p + 16);
    ev.target_motion_ms = ru32(p + 20);
    ev.value = static_cast<int32_t>(ru32(p + 24));
    ev.hits = ru16(p + 30);
    ev.action = p[32];
    map_.combat_events.push_back(ev);
    log_write("[KeshNet] ← 0x01de SKILL2 skill=%u src=%u dst=%u dmg=%d\n", static_cast<unsigned>(ev.skill_id),
              ev.source_id, ev.target_id, ev.value);
}

// 0x09CB (17): u16 skill @2, i32 value @4, u32 target @8, u32 source @12, u8 result @16
void KeshNet::on_skill_nodamage_(const uint8_t* p, size_t)
{
    CombatEvent ev;
    ev.kind = 11;
    ev.skill_id = ru16(p + 2);
    ev.value = static_cast<int32_t>(ru32(p + 4));
    ev.target_id = ru32(p + 8);
    ev.source_id = ru32(p + 12);
    ev.action = p[16];
    ev.hits = 1;
    map_.combat_events.push_back(ev);
    log_write("[KeshNet] ← 0x09cb SKILL_NODAMAGE skill=%u src=%u dst=%u heal=%d ok=%d\n",
              static_cast<unsigned>(ev.skill_id), ev.source_id, ev.target_id, ev.value, static_cast<int>(ev.action));
}

// =============================================================================================
// Ground skills and units
// =============================================================================================

// 0x0117 (18): u16 skill @2, u32 source @4, u16 level @8 unused, i16 x @10, i16 y @12,
// u32 tick @14 unused
void KeshNet::on_ground_skill_(const uint8_t* p, size_t)
{
    GroundSkillEvent ev;
    ev.skill_id = ru16(p + 2);
    ev.source_id = ru32(p + 4);
    ev.x = static_cast<int16_t>(ru16(p + 10));
    ev.y = static_cast<int16_t>(ru16(p + 12));
    log_write("[KeshNet] ← 0x0117 GROUND_SKILL skill=%u src=%u pos=(%d,%d)\n", static_cast<unsigned>(ev.skill_id),
              ev.source_id, ev.x, ev.y);
    cues_.ground_skill_events.push_back(ev);
}

// 0x09CA (23): u16 length @2 unused, u32 unit id @4, u32 owner @8, i16 x @12, i16 y @14,
// u32 unit type @16, u8 radius @20, u8 visible @21, u8 level @22
void KeshNet::on_skill_unit_(const uint8_t* p, size_t)
{
    const uint32_t id = ru32(p + 4);
    SkillUnit& u = skills_.units[id];
    u.id = id;
    u.owner_id = ru32(p + 8);
    u.x = static_cast<int16_t>(ru16(p + 12));
    u.y = static_cast<int16_t>(ru16(p + 14));
    u.unit_type = ru32(p + 16);
    u.radius = p[20];
    u.visible = p[21];
    u.level = p[22];
    log_write("[KeshNet] ← 0x09ca SKILL_UNIT aid=%u unit=%u pos=(%d,%d) lv=%d\n", id, u.unit_type, u.x, u.y,
              static_cast<int>(u.level));
}

// 0x0120 (6): u32 unit id @2
void KeshNet::on_skill_unit_gone_(const uint8_t* p, size_t)
{
    const uint32_t id = ru32(p + 2);
    skills_.units.erase(id);
    log_write("[KeshNet] ← 0x0120 SKILL_DISAPPEAR aid=%u\n", id);
}

// 0x01AC (6): u32 id @2
void KeshNet::on_skill_update_(const uint8_t* p, size_t)
{
    log_write("[KeshNet] ← 0x01ac SKILL_UPDATE aid=%u\n", ru32(p + 2));
}

// 0x0110 (10): u16 skill @2, u16 extra value @4, u16 item id @6, u8 flag @8 unused, u8 cause @9
void KeshNet::on_skill_failed_(const uint8_t* p, size_t)
{
    log_write("[KeshNet] ← 0x0110 raw=[%02x %02x %02x %02x %02x %02x %02x %02x %02x %02x]\n", p[0], p[1], p[2], p[3],
              p[4], p[5], p[6], p[7], p[8], p[9]);
    CombatEvent ev;
    ev.kind = 4;
    ev.skill_id = ru16(p + 2);
    ev.fail_btype = ru16(p + 4);
    ev.fail_item_id = ru16(p + 6);
    ev.fail_cause = p[9];
    ev.hits = 1;
    map_.combat_events.push_back(ev);
    log_write("[KeshNet]   parsed: skill=%u cause=%u btype=%u itemId=%u\n", static_cast<unsigned>(ev.skill_id),
              static_cast<unsigned>(ev.fail_cause), static_cast<unsigned>(ev.fail_btype),
              static_cast<unsigned>(ev.fail_item_id));
}

// =============================================================================================
// Casts
// =============================================================================================

// 0x07FB (25): u32 source @2, u32 target @6, u16 x @10, u16 y @12, u16 skill @14, u32 element
// @16 (low byte kept), u32 cast time ms @20, u8 @24 unused
void KeshNet::on_cast_start_(const uint8_t* p, size_t)
{
    const uint32_t source = ru32(p + 2);
    const uint32_t target = ru32(p + 6);
    const uint16_t x = ru16(p + 10);
    const uint16_t y = ru16(p + 12);
    const uint16_t skill = ru16(p + 14);
    const uint8_t element = p[16];
    const uint32_t cast_ms = ru32(p + 20);
    const uint32_t now = sdl_now_();

    auto it = world_.entities.find(source);
    const bool found = it != world_.entities.end();
    if (found) {
        Entity& e = it->second;
        e.casting = 1;
        e.cast_skill = skill;
        e.cast_started_at = now;
        e.cast_time_ms = cast_ms;
        e.cast_target = target;
        e.cast_element = element;
        e.cast_x = x;
        e.cast_y = y;
    }
    const bool self = source == character_.entity_id;
    if (self) {
        own_.casting = true;
        own_.cast_skill_id = skill;
        own_.cast_started_at = now;
        own_.cast_time_ms = cast_ms;
        own_.cast_target_id = target;
        own_.cast_element = element;
        own_.cast_target_xy = static_cast<uint32_t>(x) | (static_cast<uint32_t>(y) << 16);
    }
    log_write("[KeshNet] ← 0x07fb CAST_START src=%u dst=%u skill=%u time=%u ms entity=%s\n", source, target,
              static_cast<unsigned>(skill), cast_ms, found ? "found" : (self ? "SELF" : "MISSING"));
}

// 0x01B9 (6): u32 game id @2
void KeshNet::on_cast_cancel_(const uint8_t* p, size_t)
{
    const uint32_t id = ru32(p + 2);
    auto it = world_.entities.find(id);
    if (it != world_.entities.end())
        it->second.casting = 0;
    if (id == character_.entity_id)
        own_.casting = false;
    log_write("[KeshNet] ← 0x01b9 CAST_CANCEL aid=%u\n", id);
}

// =============================================================================================
// HP, recovery, effects, spirits and the digit display
// =============================================================================================

// 0x013D (6): u16 parameter @2, i16 amount @4.  0x0A27 (8): u16 parameter @2, i32 amount @4
void KeshNet::on_recovery_(const uint8_t* p, size_t)
{
    const bool wide = ru16(p) == 0x0A27;
    const uint16_t param = ru16(p + 2);
    const int32_t amount = wide ? static_cast<int32_t>(ru32(p + 4)) : static_cast<int16_t>(ru16(p + 4));
    if (amount > 0 && (param == PARAM_HP || param == PARAM_SP)) {
        CombatEvent ev;
        ev.kind = 8;
        ev.target_id = character_.entity_id;
        ev.value = amount;
        ev.action = static_cast<uint8_t>(param);
        ev.hits = 1;
        map_.combat_events.push_back(ev);
    }
    log_write(wide ? "[KeshNet] ← 0x0a27 RECOVERY2 param=%u amount=%d\n"
                   : "[KeshNet] ← 0x013d RECOVERY param=%u amount=%d\n",
              static_cast<unsigned>(param), amount);
}

// 0x080E / 0x0977 (14): u32 game id @2, i32 HP @6, i32 maximum HP @10
void KeshNet::on_hp_info_(const uint8_t* p, size_t)
{
    const uint16_t packet = ru16(p);
    const uint32_t id = ru32(p + 2);
    const int32_t hp = static_cast<int32_t>(ru32(p + 6));
    const int32_t max_hp = static_cast<int32_t>(ru32(p + 10));
    auto it = world_.entities.find(id);
    if (it != world_.entities.end()) {
        it->second.hp = static_cast<uint32_t>(hp);
        it->second.max_hp = static_cast<uint32_t>(max_hp);
    }
    CombatEvent ev;
    ev.kind = 2;
    ev.target_id = id;
    ev.value = hp;
    ev.hits = 1;
    map_.combat_events.push_back(ev);
    log_write("[KeshNet] ← 0x%04x HP_INFO aid=%u hp=%d/%d\n", static_cast<unsigned>(packet), id, hp, max_hp);
}

// 0x0148 (8): u32 game id @2, u16 @6 unused
void KeshNet::on_resurrection_(const uint8_t* p, size_t)
{
    log_write("[KeshNet] ← 0x0148 RESURRECTION aid=%u\n", ru32(p + 2));
}

// 0x019B / 0x01F3 (10): u32 game id @2, u32 effect id @6
void KeshNet::on_effect_(const uint8_t* p, size_t)
{
    EffectRequest r;
    r.target_id = ru32(p + 2);
    r.effect_id = ru32(p + 6);
    cues_.effect_requests.push_back(r);
    log_write(ru16(p) == 0x01F3 ? "[KeshNet] ← 0x01f3 EFFECT2 aid=%u effect=%u\n"
                                : "[KeshNet] ← 0x019b EFFECT aid=%u effect=%u\n",
              r.target_id, r.effect_id);
}

// 0x01D0 / 0x01E1 (8): u32 game id @2, u16 count @6
void KeshNet::on_spirits_(const uint8_t* p, size_t)
{
    const uint32_t id = ru32(p + 2);
    const uint16_t count = ru16(p + 6);
    auto it = world_.entities.find(id);
    if (it != world_.entities.end())
        it->second.spirits = count;
    log_write(ru16(p) == 0x01E1 ? "[KeshNet] ← 0x01e1 SPIRITS2 aid=%u amount=%u\n"
                                : "[KeshNet] ← 0x01d0 SPIRITS aid=%u amount=%u\n",
              id, static_cast<unsigned>(count));
}

// 0x01B1 (7): u8 type @2, i32 value @3
void KeshNet::on_show_digit_(const uint8_t* p, size_t)
{
    cues_.showdigit_active = true;
    cues_.showdigit_type = p[2];
    cues_.showdigit_value = static_cast<int32_t>(ru32(p + 3));
    cues_.showdigit_at = steady_now_ms_();
    log_write("[KeshNet] ← 0x01b1 SHOWDIGIT type=%u value=%d\n", static_cast<unsigned>(cues_.showdigit_type),
              cues_.showdigit_value);
}

// =============================================================================================
// Handler table
// =============================================================================================

KeshNet::PacketHandlerTable KeshNet::combat_handlers_()
{
    static const PacketHandler TABLE[] = {
        {0x008A, 29, &KeshNet::on_action_},         {0x08C8, 34, &KeshNet::on_action_},
        {0x01DE, 33, &KeshNet::on_skill_damage_},   {0x09CB, 17, &KeshNet::on_skill_nodamage_},
        {0x0117, 18, &KeshNet::on_ground_skill_},   {0x09CA, 23, &KeshNet::on_skill_unit_},
        {0x0120, 6, &KeshNet::on_skill_unit_gone_}, {0x01AC, 6, &KeshNet::on_skill_update_},
        {0x0110, 10, &KeshNet::on_skill_failed_},   {0x07FB, 25, &KeshNet::on_cast_start_},
        {0x01B9, 6, &KeshNet::on_cast_cancel_},     {0x013D, 6, &KeshNet::on_recovery_},
        {0x0A27, 8, &KeshNet::on_recovery_},        {0x080E, 14, &KeshNet::on_hp_info_},
        {0x0977, 14, &KeshNet::on_hp_info_},        {0x0148, 8, &KeshNet::on_resurrection_},
        {0x019B, 10, &KeshNet::on_effect_},         {0x01F3, 10, &KeshNet::on_effect_},
        {0x01D0, 8, &KeshNet::on_spirits_},         {0x01E1, 8, &KeshNet::on_spirits_},
        {0x01B1, 7, &KeshNet::on_show_digit_},
    };
    return {TABLE, sizeof TABLE / sizeof TABLE[0]};
}
