// KeshNet: the player's own numbers (parameter updates with their weight warnings, the full
// status, stat values and costs), experience notices, status icons of every visible object, the
// option change, the extended status block and the stat-raise request. Also the small helpers
// shared by the status, item, combat and skill topics (tick sources, the weight test, the
// reset on a return to character select).

#include "net/kesh_net.h"

#include "services/log.h"

#include <algorithm>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------------
// Constants and texts
// ---------------------------------------------------------------------------------------------

constexpr uint16_t EXT_STATUS_MAX_LEN = 4096; // a longer extended status block means a broken stream
// This number is an icon status id as carried by 0x0983. Parameter 46 in apply_par_change is a
// different numbering and has nothing to do with it.
constexpr uint16_t SKILL_DELAY_STATUS = 46;   // status icon whose total duration is the own skill delay
// Reaching the share exactly already counts as crossing it: weight 1000 with a limit of 2000 gives
// 0.5 and triggers the half-capacity text.
constexpr float HALF_CAPACITY = 0.5f;         // natural recovery stops at this weight share

const char* const OVERWEIGHT_TEXT = "You are overweight. Cannot attack, use skills, or pick up items.";
const char* const HALF_WEIGHT_TEXT =
    "You are carrying more than half your capacity. Natural HP/SP recovery is disabled.";
const char* const BELOW_HALF_TEXT = "Natural HP/SP recovery has been restored.";
const char* const NOT_OVERWEIGHT_TEXT = "You are no longer overweight.";

// ---------------------------------------------------------------------------------------------
// Extended status block reader
// ---------------------------------------------------------------------------------------------

// Reads little-endian values of one 0x0B05 block in order. A value that does not fit inside the
// declared length reads as 0, leaves the offset where it is and is logged; from then on every
// later field is 0 too, also a narrower one that would still fit in the bytes left (it would
// belong to another field). One log line per field (an array is one field).
class ExtReader {
  public:
    // The reader keeps the pointer and copies nothing, so the packet buffer must outlive it. It
    // trusts the declared length, which the caller has to check against the bytes really received
    // first.
    ExtReader(const uint8_t* p, uint16_t declared) : p_(p), declared_(declared) {}

    // The conditional runs take_ only after fits_ has succeeded, so a failed read never moves the
    // offset or touches the buffer. The wider readers rely on the same order.
    uint8_t uint8() { return fits_(1) ? p_[take_(1)] : 0; }
    uint16_t uint16() { return fits_(2) ? KeshNet::ru16(p_ + take_(2)) : 0; }
    // Reuses the unsigned read and reinterprets its bits, so 0xFFFF on the wire becomes -1.
    int16_t int16() { return static_cast<int16_t>(uint16()); }
    uint32_t uint32() { return fits_(4) ? KeshNet::ru32(p_ + take_(4)) : 0; }
    // A skipped field still has to be read, because the offset is the only thing that places the
    // next field.
    void skip_uint8() { (void)uint8(); }
    void skip_uint16() { (void)uint16(); }

    // The count is not checked against the destination, so it must equal the length of the array
    // in ExtStatus. A wrong count would also shift every field after it.
    void int16_array(int16_t* out, size_t n) { array_(out, n); }
    void uint32_array(uint32_t* out, size_t n) { array_(out, n); }

  private:
    // With a declared length of 151, a two-byte field at offset 150 would end at 152, so it fails
    // and the offset stays at 150. The flag set here then makes each later scalar fail too, with a
    // log line of its own.
    bool fits_(size_t width)
    {
        if (!ran_out_ && off_ + width <= declared_)
            return true;
        ran_out_ = true;
        log_short_(width);
        return false;
    }
    // The elements that fit are read; the rest are 0, with one log line for the field.
    template <class T> void array_(T* out, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            // Tests the bounds directly instead of calling fits_, so that logging stays in the one
            // branch that ends the loop.
            if (!ran_out_ && off_ + sizeof(T) <= declared_) {
                const size_t at = take_(sizeof(T));
                // The element size selects the read, two bytes or otherwise four, so the template
                // suits only 16-bit and 32-bit element types. The final cast restores the sign for
                // int16_t.
                out[i] = static_cast<T>(sizeof(T) == 2 ? KeshNet::ru16(p_ + at) : KeshNet::ru32(p_ + at));
            } else {
                log_short_(sizeof(T));
                ran_out_ = true;
                // Clears the tail explicitly, because the destination is the stored status and may
                // still hold values from an earlier block.
                for (size_t j = i; j < n; ++j)
                    out[j] = 0;
                return;
            }
        }
    }
    // Returns the offset from before the advance, which is where the current field starts. It
    // checks nothing itself, so callers must have tested the width first.
    size_t take_(size_t width)
    {
        size_t at = off_;
        off_ += width;
        return at;
    }
    // The offset printed is the start of the field that did not fit, since a failed read never
    // advances it.
    void log_short_(size_t width) const
    {
        log_write("[KeshNet] 0x0B05 truncated at off=%zu (need %zu, have %u)\n", off_, width,
                  static_cast<unsigned>(declared_));
    }

    const uint8_t* p_;
    uint16_t declared_;    // the block's length field; the framing has buffered that many bytes
    size_t off_ = 4;       // next field, after the id and the length
    bool ran_out_ = false; // a field did not fit: every later one reads as 0
};

// Fills every field of the block in wire order.
void read_ext_status(ExtReader& r, ExtStatus& e)
{
    // The order and widths of these calls are the wire format. The +N notes are not used by the
    // code, so adding, removing or retyping one line moves every field below it. Each note can be
    // checked from the one before: ten int16 values from +4 take 20 bytes and end at +24.
    r.int16_array(e.element_resist, 10);         // +4
    r.int16_array(e.element_resist_defele, 10);  // +24
    r.int16_array(e.element_resist_script, 10);  // +44
    r.int16_array(e.size_resist, 3);             // +64
    r.int16_array(e.race_resist, 10);            // +70
    r.int16_array(e.group_resist, 26);           // +90
    r.int16_array(e.class_resist, 4);            // +142
    e.cast_rate = r.int16();                     // +150
    e.variable_cast_rate = r.int16();            // +152
    e.fixed_cast_rate = r.int16();               // +154
    e.after_cast_delay_rate = r.int16();         // +156
    e.hp_recovery_rate = r.int16();              // +158
    e.sp_recovery_rate = r.int16();              // +160
    e.fixed_cast_add = r.int16();                // +162
    e.variable_cast_add = r.int16();             // +164
    e.attack_range = r.int16();                  // +166
    e.move_speed_ms = r.uint16();                // +168
    e.attack_motion_ms = r.uint16();             // +170
    e.attack_delay_ms = r.uint16();              // +172
    e.damage_motion_ms = r.uint16();             // +174
    e.base_atk = r.int16();                      // +176
    e.equip_atk = r.int16();                     // +178
    e.right_atk_min = r.int16();                 // +180
    e.right_atk_spread = r.int16();              // +182
    e.left_atk_min = r.int16();                  // +184
    e.left_atk_spread = r.int16();               // +186
    e.right_matk = r.int16();                    // +188
    e.left_matk = r.int16();                     // +190
    // The reserved ranges are stored rather than dropped, and reading them keeps the following
    // fields in place: four int16 values carry the offset from +192 to +200.
    r.int16_array(e.reserved_a, 4);              // +192
    e.aspd_rate = r.int16();                     // +200
    e.aspd_rate2 = r.int16();                    // +202
    e.right_weapon_range = r.int16();            // +204
    e.left_weapon_range = r.int16();             // +206
    e.right_weapon_element = r.int16();          // +208
    e.left_weapon_element = r.int16();           // +210
    e.right_weapon_level = r.int16();            // +212
    e.left_weapon_level = r.int16();             // +214
    e.def_element = r.int16();                   // +216
    e.def_element_level = r.int16();             // +218
    e.body_size = r.int16();                     // +220
    e.race = r.int16();                          // +222
    e.class_id = r.int16();                      // +224
    e.hit_rate = r.int16();                      // +226
    e.flee_rate = r.int16();                     // +228
    e.lucky_dodge_rate = r.int16();              // +230
    e.def_rate = r.int16();                      // +232
    e.mdef_rate = r.int16();                     // +234
    e.crit_rate = r.int16();                     // +236
    e.matk_rate = r.int16();                     // +238
    e.max_hp_rate = r.int16();                   // +240
    e.max_sp_rate = r.int16();                   // +242
    e.sp_cost_rate = r.int16();                  // +244
    e.atk_rate = r.int16();                      // +246
    e.weapon_atk_rate = r.int16();               // +248
    e.weapon_matk_rate = r.int16();              // +250
    r.int16_array(e.reserved_b, 2);              // +252
    e.reduce_melee = r.int16();                  // +256
    e.reduce_ranged = r.int16();                 // +258
    e.reduce_magic = r.int16();                  // +260
    e.reduce_misc = r.int16();                   // +262
    e.melee_damage_rate = r.int16();             // +264
    e.ranged_damage_rate = r.int16();            // +266
    e.crit_damage_rate = r.int16();              // +268
    e.crit_resist = r.int16();                   // +270
    e.reflect_melee = r.int16();                 // +272
    e.reflect_ranged = r.int16();                // +274
    e.reflect_magic = r.int16();                 // +276
    e.perfect_hit = r.int16();                   // +278
    e.perfect_hit_add = r.int16();               // +280
    e.double_attack = r.int16();                 // +282
    e.double_attack_add = r.int16();             // +284
    r.int16_array(e.reserved_c, 2);              // +286
    e.aspd_add_ms = r.int16();                   // +290
    e.heal_skill_rate = r.int16();               // +292
    e.heal_received_rate = r.int16();            // +294
    e.item_heal_rate = r.int16();                // +296
    // The block is packed without padding, so this 32-bit value starts at +298, which is not a
    // multiple of four. Reading field by field avoids any dependence on how the compiler lays out
    // ExtStatus.
    e.zeny_drop_chance = r.uint32();             // +298
    e.zeny_per_hit = r.uint32();                 // +302
    e.unbreakable_rate = r.int16();              // +306
    e.break_weapon_rate = r.int16();             // +308
    e.break_armor_rate = r.int16();              // +310
    e.sp_per_melee_kill = r.int16();             // +312
    e.hp_per_melee_kill = r.int16();             // +314
    e.sp_per_ranged_kill = r.int16();            // +316
    e.hp_per_ranged_kill = r.int16();            // +318
    e.sp_per_magic_kill = r.int16();             // +320
    e.hp_per_magic_kill = r.int16();             // +322
    e.arrow_atk = r.int16();                     // +324
    e.arrow_element = r.int16();                 // +326
    e.arrow_crit = r.int16();                    // +328
    e.arrow_hit = r.int16();                     // +330
    e.crit_range_atk = r.int16();                // +332
    e.splash_range = r.int16();                  // +334
    e.splash_range_add = r.int16();              // +336
    e.morph_chance = r.int16();                  // +338
    e.magic_find = r.int16();                    // +340
    e.reserved_d = r.int16();                    // +342
    e.ignore_mdef_element_bits = r.int16();      // +344
    e.ignore_mdef_race_bits = r.int16();         // +346
    e.ignore_mdef_class_bits = r.int16();        // +348
    e.shield_mdef = r.int16();                   // +350
    e.unbreakable_mask = r.int16();              // +352
    e.unstrippable_mask = r.int16();             // +354
    e.skill_heal_full_hp = r.int16();            // +356
    e.skill_heal_full_sp = r.int16();            // +358
    e.steal_rate_add = r.int16();                // +360
    // A single byte followed by a skipped one, so that the next array starts at +364.
    e.absorb_damage_pct = r.uint8();             // +362
    r.skip_uint8();                              // +363 not used
    r.uint32_array(e.reserved_e, 2);             // +364
    e.hp_regen_amount = r.uint16();              // +372
    e.hp_regen_interval_ms = r.uint16();         // +374
    e.sp_regen_amount = r.uint16();              // +376
    e.sp_regen_interval_ms = r.uint16();         // +378
    e.death_count = r.uint32();                  // +380
    // Two one-byte counters in a row bring the offset from +384 to +386, where the 16-bit arrays
    // resume.
    e.spirit_balls = r.uint8();                  // +384
    e.soul_spheres = r.uint8();                  // +385
    r.int16_array(e.atk_element_right, 10);      // +386
    r.int16_array(e.atk_element_left, 10);       // +406
    r.int16_array(e.arrow_element_rate, 10);     // +426
    r.int16_array(e.magic_element_rate, 10);     // +446
    r.int16_array(e.magic_atk_element_rate, 10); // +466
    r.int16_array(e.atk_race_right, 10);         // +486
    r.int16_array(e.atk_race_left, 10);          // +506
    r.int16_array(e.arrow_race_rate, 10);        // +526
    r.int16_array(e.magic_race_rate, 10);        // +546
    r.int16_array(e.atk_class_right, 4);         // +566
    r.int16_array(e.atk_class_left, 4);          // +574
    r.int16_array(e.arrow_class_rate, 4);        // +582
    r.int16_array(e.magic_class_rate, 4);        // +590
    r.int16_array(e.atk_size_right, 3);          // +598
    r.int16_array(e.atk_size_left, 3);           // +604
    r.int16_array(e.arrow_size_rate, 3);         // +610
    r.int16_array(e.magic_size_rate, 3);         // +616
    r.int16_array(e.magic_size_resist, 3);       // +622
    r.int16_array(e.reserved_f, 26);             // +628
    r.int16_array(e.element_resist_magic, 10);   // +680
    r.int16_array(e.exp_race_rate, 10);          // +700
    r.int16_array(e.exp_class_rate, 4);          // +720
    r.int16_array(e.drop_race_rate, 10);         // +728
    r.int16_array(e.drop_class_rate, 4);         // +748
    r.int16_array(e.crit_race_add, 10);          // +756
    r.int16_array(e.ignore_def_race, 10);        // +776
    r.int16_array(e.ignore_def_class, 4);        // +796
    r.int16_array(e.ignore_mdef_race, 10);       // +804
    r.int16_array(e.ignore_mdef_class, 4);       // +824
    r.int16_array(e.reserved_g, 26);             // +832
    r.int16_array(e.sp_drain_race, 10);          // +884
    r.int16_array(e.stat_total_bonus, 6);        // +904
    r.int16_array(e.stat_equip_bonus, 6);        // +916
    // Back to 32 bits after two arrays of six int16 values: +904 plus 12 is +916, plus another 12
    // is +928.
    e.max_weight_add = r.uint32();               // +928
    e.charm_count = r.int16();                   // +932
    e.charm_type = r.int16();                    // +934
    // Two single bytes and the skipped 16-bit value after them fill +936 to +939, which puts the
    // next 32-bit field at +940.
    e.job_level_second_class = r.uint8();        // +936
    e.job_level_third_class = r.uint8();         // +937
    r.skip_uint16();                             // +938 not used
    e.cash_points = r.uint32();                  // +940
    e.service_points = r.uint32();               // +944
    e.bank_zeny = r.uint32();                    // +948
    e.mission_kills = r.uint16();                // +952
    e.mission_target = r.uint16();               // +954
    e.pvp_points = r.int16();                    // +956
    e.pvp_rank = r.uint16();                     // +958
    e.pvp_wins = r.uint16();                     // +960
    e.pvp_losses = r.uint16();                   // +962
    // The last four bytes run from +964 to +967, giving the full length of 968. Bytes declared
    // beyond that are not read.
    e.special_states = r.uint32();               // +964
}

} // namespace

// =============================================================================================
// Helpers shared by the status, item, combat and skill topics
// =============================================================================================

uint32_t KeshNet::steady_now_ms_() const
{
    // The cast keeps the low 32 bits of the millisecond count, so the value wraps to 0 about every
    // 49.7 days. Elapsed time should be taken as an unsigned difference, which stays correct
    // across one wrap.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch()).count());
}

// Uses the tick callback when one is set and the clock otherwise. The two sources need not start
// from the same zero, so a stamp taken from one must not be compared with a time from the other.
// Icon times and the skill delay are both stamped through this function.
uint32_t KeshNet::sdl_now_() const { return sdl_ticks_ ? sdl_ticks_() : steady_now_ms_(); }

// An unknown limit (0) counts as not overweight, and testing it first also keeps the division from
// running with a zero divisor. A weight exactly at the ratio counts as overweight, matching the
// comparison in weight_warning_.
bool KeshNet::overweight_() const
{
    return status_.max_weight > 0 &&
           static_cast<float>(status_.weight) / static_cast<float>(status_.max_weight) >= OVERWEIGHT_RATIO;
}

// Requires both the in-game state and a standing character.
bool KeshNet::can_act_() const { return state_ == IN_GAME && !own_.sitting; }

// =============================================================================================
// Parameters and weight warnings
// =============================================================================================

void KeshNet::weight_warning_(float old_ratio, float new_ratio)
{
    // Compares the weight share before and after a change and sends at most one message, and only
    // when a threshold was crossed. Moving within the same band stays silent, so repeated weight
    // updates do not fill the chat.
    if (old_ratio < OVERWEIGHT_RATIO) {
        // Tested before the half-capacity step, so a jump from 0.4 straight past the overweight
        // ratio shows the overweight text alone.
        if (new_ratio >= OVERWEIGHT_RATIO)
            push_system_message(OVERWEIGHT_TEXT);
        else if (old_ratio < HALF_CAPACITY && new_ratio >= HALF_CAPACITY)
            push_system_message(HALF_WEIGHT_TEXT);
        else if (old_ratio >= HALF_CAPACITY && new_ratio < HALF_CAPACITY)
            push_system_message(BELOW_HALF_TEXT);
    } else if (new_ratio < OVERWEIGHT_RATIO) {
        // Leaving the overweight band gives this text whatever the new share is. A drop from
        // overweight to 0.3 therefore does not also announce that recovery is back.
        push_system_message(NOT_OVERWEIGHT_TEXT);
    }
}

// Stores one numbered parameter in the player status. Ids without a case are logged and otherwise
// ignored. Most cases simply overwrite; speed, the six stats and the two weight parameters have
// rules of their own.
void KeshNet::apply_par_change(uint16_t param, int32_t value)
{
    log_write("[KeshNet] par_change param=%u value=%d\n", static_cast<unsigned>(param), value);
    // Prepares two unsigned views of the signed wire value. A value of -1 becomes 4294967295 in
    // the 32-bit view and 65535 in the 16-bit one, and 70000 is cut to 4464 in the latter.
    const uint32_t u = static_cast<uint32_t>(value);
    const uint16_t u16 = static_cast<uint16_t>(value);
    PlayerStatus& s = status_;
    switch (param) {
    case 0:
        // Zero or a negative number leaves the previous walking speed in force.
        if (value > 0)
            walk_.speed_ms = static_cast<float>(value);
        break;
    case 1:
        s.base_exp = u;
        break;
    case 2:
        s.job_exp = u;
        break;
    case 5:
        s.hp = u;
        break;
    case 6:
        s.max_hp = u;
        break;
    case 7:
        s.sp = u;
        break;
    case 8:
        s.max_sp = u;
        break;
    case 9:
        s.status_points = u;
        break;
    case 11:
        s.base_level = u16;
        break;
    case 12:
        s.skill_points = u16;
        break;
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
        // Ids 13 to 18 map to indexes 0 to 5, the same order on_stat_value_ and on_full_status_
        // use. Parameter 15, for example, writes index 2.
        s.stats[param - 13] = u16;
        // Sets one bit per stat that has arrived, so stats sent one by one can be tracked until
        // all six are known. Parameter 15 sets bit 2, which is the value 4.
        own_.stats_reported |= static_cast<uint8_t>(1u << (param - 13));
        break;
    case 20:
        // Kept signed, unlike the experience and HP/SP values, so a negative amount is stored as
        // received.
        s.zeny = value;
        log_write("[KeshNet] zeny updated: %d\n", value);
        break;
    case 22:
        s.next_base_exp = u;
        break;
    case 23:
        s.next_job_exp = u;
        break;
    case 24: {
        // The old weight must be saved before the overwrite, because the warning depends on the
        // change and not on the new value alone.
        const uint32_t old_weight = s.weight;
        s.weight = u;
        if (s.max_weight > 0) {
            const float limit = static_cast<float>(s.max_weight);
            // Both shares use the current limit. With a limit of 2000, going from 900 to 1100
            // gives 0.45 and 0.55, which triggers the half-capacity warning.
            weight_warning_(static_cast<float>(old_weight) / limit, static_cast<float>(s.weight) / limit);
        }
        break;
    }
    case 25: {
        // Here the weight stays fixed and the limit moves, so the old limit is what has to be
        // saved.
        const uint32_t old_limit = s.max_weight;
        s.max_weight = u;
        // The first limit received produces no warning, as there is no earlier share to compare
        // with. The tests also keep both divisions away from zero.
        if (value > 0 && old_limit > 0) {
            const float weight = static_cast<float>(s.weight);
            // A lower limit can cross a threshold without any item being picked up: weight 1000 is
            // 0.4 of 2500 but 0.5 of 2000, so the half-capacity text appears.
            weight_warning_(weight / static_cast<float>(old_limit), weight / static_cast<float>(s.max_weight));
        }
        break;
    }
    case 41:
        s.atk = value;
        break;
    case 42:
        s.atk2 = value;
        break;
    // The maximum has the lower id and the minimum follows it. The full status packet uses the
    // same order.
    case 43:
        s.matk_max = value;
        break;
    case 44:
        s.matk_min = value;
        break;
    case 45:
        s.def = value;
        break;
    case 46:
        s.def2 = value;
        break;
    case 47:
        s.mdef = value;
        break;
    case 48:
        s.mdef2 = value;
        break;
    case 49:
        s.hit = value;
        break;
    case 50:
        s.flee = value;
        break;
    case 51:
        s.flee2 = value;
        break;
    case 52:
        s.crit = value;
        break;
    case 53:
        s.aspd = value;
        break;
    case 55:
        s.job_level = u16;
        break;
    default:
        break;
    }
}

// Only sends the request. Neither the stat nor the remaining points are changed locally; the
// stored values change when status packets such as 0x0141 or 0x00BD are handled.
void KeshNet::send_stat_up(uint16_t status_id)
{
    // Outside the game the request is dropped silently, without a log line.
    if (state_ != IN_GAME)
        return;
    // The packet is two bytes of id, two of stat id and one final byte, five in all. The stat id
    // is passed on without a range check.
    uint8_t p[5];
    wu16(p, 0x00BB);
    wu16(p + 2, status_id);
    p[4] = 1;
    send_raw(p, sizeof p);
    log_write("[KeshNet] → 0x00bb stat_up sp=%u\n", static_cast<unsigned>(status_id));
}

// =============================================================================================
// Status packets
// =============================================================================================

// 0x00B0 / 0x00B1 (8): u16 param @2, i32 value @4
void KeshNet::on_par_change_(const uint8_t* p, size_t)
{
    // Both packet ids share this handler. The value is read as unsigned bits and reinterpreted,
    // which keeps negative parameters intact.
    apply_par_change(ru16(p + 2), static_cast<int32_t>(ru32(p + 4)));
}

// 0x0141 (14): u32 stat @2 (13 STR .. 18 LUK), u32 base @6, u32 bonus @10
void KeshNet::on_stat_value_(const uint8_t* p, size_t)
{
    const uint32_t stat = ru32(p + 2);
    // This range check also protects the array accesses below: 13 gives index 0 and 18 gives index
    // 5, the last one.
    if (stat < 13 || stat > 18)
        return;
    const size_t i = stat - 13;
    // The wire fields are 32 bits wide but the status stores 16, so only the low half of base and
    // bonus is kept.
    status_.stats[i] = static_cast<uint16_t>(ru32(p + 6));
    status_.stat_bonus[i] = static_cast<uint16_t>(ru32(p + 10));
    own_.stats_reported |= static_cast<uint8_t>(1u << i);
    // Each accepted report for a stat uses up one planned raise, whether or not its value changed.
    // The test for a positive count keeps the plan from going below zero.
    if (own_.active_stat_plan[i] > 0)
        --own_.active_stat_plan[i];
}

// 0x00BD (44): u16 status points @2; six {u8 value, u8 cost} @4..15; i16 atk, atk2, matk_max,
// matk_min, def, def2, mdef, mdef2, hit, flee, flee2, crit, aspd @16..41; u16 @42 unused
void KeshNet::on_full_status_(const uint8_t* p, size_t)
{
    PlayerStatus& s = status_;
    s.status_points = ru16(p + 2);
    // Value and cost alternate, so stat i has its value at 4 + 2i and its cost right after it. The
    // last pair, i = 5, sits at 14 and 15.
    for (size_t i = 0; i < 6; ++i) {
        s.stats[i] = p[4 + 2 * i];
        s.stat_costs[i] = p[5 + 2 * i];
    }
    // The step through int16_t extends the sign: 0xFFFF becomes -1, whereas a direct widening
    // would give 65535.
    auto i16 = [p](size_t at) { return static_cast<int32_t>(static_cast<int16_t>(ru16(p + at))); };
    s.atk = i16(16);
    s.atk2 = i16(18);
    s.matk_max = i16(20);
    s.matk_min = i16(22);
    s.def = i16(24);
    s.def2 = i16(26);
    s.mdef = i16(28);
    s.mdef2 = i16(30);
    s.hit = i16(32);
    s.flee = i16(34);
    s.flee2 = i16(36);
    s.crit = i16(38);
    s.aspd = i16(40);
    // A full status replaces all six stats at once, so any raises still counted as planned are
    // dropped. The bonuses in stat_bonus are not part of this packet and keep their last values.
    own_.active_stat_plan = {};
    own_.stats_reported = ALL_STATS_REPORTED;
    log_write("[KeshNet] ← 0x00bd ZC_STATUS STR=%u AGI=%u VIT=%u INT=%u DEX=%u LUK=%u SP=%u\n",
              static_cast<unsigned>(s.stats[0]), static_cast<unsigned>(s.stats[1]), static_cast<unsigned>(s.stats[2]),
              static_cast<unsigned>(s.stats[3]), static_cast<unsigned>(s.stats[4]), static_cast<unsigned>(s.stats[5]),
              static_cast<unsigned>(s.status_points));
}

// 0x00BE (5): u16 status id @2 (32 STR .. 37 LUK), u8 cost @4
void KeshNet::on_stat_cost_(const uint8_t* p, size_t)
{
    // Costs use their own ids, 32 to 37, beside 13 to 18 for the values. Id 34 and stat 15 both
    // lead to index 2. Ids outside the range are ignored.
    const uint16_t id = ru16(p + 2);
    if (id >= 32 && id <= 37)
        status_.stat_costs[id - 32] = p[4];
}

// 0x07F6 (14): u32 game id @2, i32 amount @6, u16 experience type @10, u16 @12 unused
void KeshNet::on_exp_gain_(const uint8_t* p, size_t)
{
    // Experience travels through the combat event queue as kind 7. Nothing in the player status
    // changes here; the totals come separately as parameters 1 and 2.
    CombatEvent ev;
    ev.kind = 7;
    ev.target_id = ru32(p + 2);
    ev.value = static_cast<int32_t>(ru32(p + 6));
    // The type is 16 bits on the wire, and only its low byte is kept in the event.
    ev.action = static_cast<uint8_t>(ru16(p + 10));
    ev.hits = 1;
    map_.combat_events.push_back(ev);
    log_write("[KeshNet] ← 0x07f6 EXP_GAIN aid=%u amount=%d type=%u\n", ev.target_id, ev.value,
              static_cast<unsigned>(ev.action));
}

// =============================================================================================
// Status icons and the option change
// =============================================================================================

void KeshNet::status_icon_(uint32_t game_id, uint16_t status_id, bool on, bool with_times, uint32_t total_ms,
                           uint32_t remaining_ms, uint8_t entered)
{
    // Read once, so an update and a new icon in the same call use one time base for their
    // remaining time.
    const uint32_t now = sdl_now_();
    auto it = world_.entities.find(game_id);
    // Only the own character gets an entry created on demand. For other unknown ids no icon is
    // stored, yet the event at the end is still queued.
    if (it == world_.entities.end() && game_id == character_.entity_id) {
        // The own icons are kept even before the own spawn packet.
        Entity own;
        own.char_id = game_id;
        own.id = game_id;
        // The entry is moved into the map, and the iterator is replaced so that the code below
        // treats it like one that was already there.
        it = world_.entities.emplace(game_id, std::move(own)).first;
    }
    if (it != world_.entities.end()) {
        std::vector<StatusIcon>& icons = it->second.statuses;
        // Looking for the status first keeps at most one icon per status id on an entity, however
        // often the packet is repeated.
        auto icon = std::find_if(icons.begin(), icons.end(),
                                 [status_id](const StatusIcon& s) { return s.status_id == status_id; });
        if (on && icon != icons.end()) {
            // A packet without times, such as 0x0196, must not overwrite the times of a running
            // icon with its zero arguments. The entered mark of an existing icon is not changed in
            // either case.
            if (with_times) {
                icon->total_ms = total_ms;
                icon->remaining_ms = remaining_ms;
                icon->received_at = now;
            }
        } else if (on) {
            // A new icon takes the times as given, so one that arrives through 0x0196 starts with
            // both at 0.
            StatusIcon s;
            s.status_id = status_id;
            s.total_ms = total_ms;
            s.remaining_ms = remaining_ms;
            s.received_at = now;
            s.entered = entered;
            icons.push_back(s);
        } else if (icon != icons.end()) {
            icons.erase(icon);
        }
    }
    // Queued on every call, even if the icon was already on or the entity is unknown. Readers of
    // the queue must accept repeats and ids without an entity.
    CombatEvent ev;
    ev.kind = on ? 5 : 6;
    ev.target_id = game_id;
    ev.skill_id = status_id;
    ev.hits = 1;
    map_.combat_events.push_back(ev);
}

// 0x0196 (9): u16 status @2, u32 game id @4, u8 flag @8
void KeshNet::on_state_change_(const uint8_t* p, size_t)
{
    const uint16_t status_id = ru16(p + 2);
    const uint32_t game_id = ru32(p + 4);
    const uint8_t flag = p[8];
    // Any nonzero flag means on. The false argument tells status_icon_ that the zeros after it are
    // not real times.
    status_icon_(game_id, status_id, flag != 0, false, 0, 0, 0);
    log_write("[KeshNet] ← 0x0196 STATE_CHANGE aid=%u efst=%u flag=%u\n", game_id, static_cast<unsigned>(status_id),
              static_cast<unsigned>(flag));
}

// 0x0983 (29): u16 status @2, u32 game id @4, u8 flag @8, u32 total ms @9, u32 remaining ms @13,
// three i32 @17..28 unused
void KeshNet::on_state_change3_(const uint8_t* p, size_t)
{
    const uint16_t status_id = ru16(p + 2);
    const uint32_t game_id = ru32(p + 4);
    const uint8_t flag = p[8];
    const uint32_t total = ru32(p + 9);
    const uint32_t remaining = ru32(p + 13);
    status_icon_(game_id, status_id, flag != 0, true, total, remaining, 0);
    // The delay is started only by an icon that is switched on for the own character. Switching
    // the icon off does not clear a delay already stored.
    if (game_id == character_.entity_id && flag != 0 && status_id == SKILL_DELAY_STATUS) {
        skills_.delay_started_at = sdl_now_();
        // Takes the total duration and not the remaining one, counted from the moment this packet
        // is handled.
        skills_.delay_ms = total;
    }
    log_write("[KeshNet] ← 0x0983 STATE_CHANGE3 aid=%u efst=%u flag=%u totalMS=%u\n", game_id,
              static_cast<unsigned>(status_id), static_cast<unsigned>(flag), total);
}

// 0x0984 (28): u32 game id @2, u16 status @6, u32 total ms @8, u32 remaining ms @12, three i32
// @16..27 unused
void KeshNet::on_state_enter_(const uint8_t* p, size_t)
{
    const uint32_t game_id = ru32(p + 2);
    const uint16_t status_id = ru16(p + 6);
    // This packet has no flag, so the icon is always switched on. The final 1 marks the icon as
    // entered, but only if it is newly created.
    status_icon_(game_id, status_id, true, true, ru32(p + 8), ru32(p + 12), 1);
    log_write("[KeshNet] ← 0x0984 EFST_ENTER aid=%u efst=%u\n", game_id, static_cast<unsigned>(status_id));
}

// 0x0119 (13): u32 game id @2, u16 body state @6, u16 health state @8, u16 option @10, u8 @12
void KeshNet::on_option_change_(const uint8_t* p, size_t)
{
    const uint32_t game_id = ru32(p + 2);
    const uint16_t body = ru16(p + 6);
    const uint16_t health = ru16(p + 8);
    const uint16_t option = ru16(p + 10);
    // The own player is recognised by the account id here, while the icon code compares with the
    // character's entity id. Own states go to own_ and not to the entity list.
    if (game_id == account_.account_id) {
        own_.body_state = body;
        own_.health_state = health;
        own_.option = option;
    } else {
        // Searches by the id stored inside each entity instead of the map key, and stops at the
        // first match. If none matches, nothing is stored and only the log line remains.
        for (auto& [key, e] : world_.entities) {
            if (e.id != game_id)
                continue;
            e.body_state = body;
            e.health_state = health;
            e.option = option;
            break;
        }
    }
    log_write("[KeshNet] ← 0x0119 STATE_CHANGE aid=%u opt1=%u opt2=%u option=0x%04x\n", game_id,
              static_cast<unsigned>(body), static_cast<unsigned>(health), static_cast<unsigned>(option));
}

// =============================================================================================
// Extended status block
// =============================================================================================

// 0x0B05 (variable, 968 when complete): u16 id, u16 length, then the ExtStatus fields in order
void KeshNet::on_ext_status_(const uint8_t* p, size_t len)
{
    const uint16_t declared = ru16(p + 2);
    // The id and length fields alone take 4 bytes, so a smaller length cannot be valid. Checking
    // against the received length must come before the reader is built, because the reader bounds
    // itself by the declared length alone.
    if (declared < 4 || declared > EXT_STATUS_MAX_LEN || declared > len) {
        log_write("[KeshNet] FATAL 0x0B05 with suspect len=%u\n", static_cast<unsigned>(declared));
        // With an impossible length the start of the next packet cannot be trusted, so the
        // connection is given up instead of skipping the block. The previously stored extended
        // status stays untouched.
        close_socket();
        set_error("0x0B05 packet desync");
        return;
    }
    // A length from 4 to 967 is accepted as a short block. With 152, cast_rate at +150 is the last
    // field read, and everything after it becomes 0.
    ExtReader r(p, declared);
    read_ext_status(r, status_.ext_status);
    // Mirrors the signed field into the status as unsigned. If the block ended before +166, the
    // range becomes 0.
    status_.attack_range = static_cast<uint16_t>(status_.ext_status.attack_range);
    // Also set for a short block, so the flag means that a block has arrived and not that every
    // field was present.
    status_.ext_status_valid = true;
}

// =============================================================================================
// Handler table
// =============================================================================================

KeshNet::PacketHandlerTable KeshNet::status_handlers_()
{
    // Each row gives the packet id, its length and the handler. Fixed-size handlers ignore their
    // length argument, so the number here must cover every byte they read. The last row is the
    // variable packet: 4 is the part needed to read its length field, followed by the upper limit.
    static const PacketHandler TABLE[] = {
        {0x00B0, 8, &KeshNet::on_par_change_},
        {0x00B1, 8, &KeshNet::on_par_change_},
        {0x0141, 14, &KeshNet::on_stat_value_},
        {0x00BD, 44, &KeshNet::on_full_status_},
        {0x00BE, 5, &KeshNet::on_stat_cost_},
        {0x07F6, 14, &KeshNet::on_exp_gain_},
        {0x0196, 9, &KeshNet::on_state_change_},
        {0x0983, 29, &KeshNet::on_state_change3_},
        {0x0984, 28, &KeshNet::on_state_enter_},
        {0x0119, 13, &KeshNet::on_option_change_},
        {0x0B05, 4, &KeshNet::on_ext_status_, true, EXT_STATUS_MAX_LEN},
    };
    // The table is static because the returned value refers to it after this function ends. The
    // count is computed from the array, so a new row needs no second edit.
    return {TABLE, sizeof TABLE / sizeof TABLE[0]};
}
