// The bonus describer of item scripts.
#include "describe/script_bonus.h"

#include "describe/script_command.h"
#include "describe/script_expr.h"
#include "describe/script_names.h"
#include "describe/script_parser.h"
#include "describe/script_text.h"

#include <cstdio>
#include <iterator>

namespace item_script {

// ---------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------

namespace {

// One "bonus" key. format: 'v' signed value, '%' signed percentage, 'f' flag shown as
// its label, 'e' element. polarity: see tone().
struct Bonus1Row {
    // Compared through iequals in find_row, so the spelling here need not match the script's upper
    // and lower case.
    const char* key;
    const char* label;
    // try_bonus1 handles 'f' and 'e' separately. The other two share one path and differ only in
    // the percent sign after the number.
    char format;
    // Also decides the tone when the script gives no value: 'g' still counts as good, while the
    // other letters become neutral.
    char polarity;
};

// One "bonus2" key. kinds: how the first and second parameter are shown ('e' element,
// 'r'/'R' race, 'z' size, 'c' class, 'f' ailment, 's' skill, 'i' as written). format: a
// printf-like template with %d, %+d, %s, %% and the positional %1$s and %2$d.
struct Bonus2Row {
    const char* key;
    // The first letter has two jobs: show() uses it to turn the first parameter into a name, and
    // expand() checks it for 'i' to learn whether that parameter is a number to print.
    char kinds[8];
    // In a row whose first kind is not 'i', a plain %d or %+d takes the second parameter wherever
    // it stands. "%+d%% damage vs %s" therefore works although the number comes before the name.
    const char* format;
    // Applied to the second parameter's value, not the first.
    char polarity;
};

// Keys match without regard to ASCII case and are unique that way.
// clang-format off
const Bonus1Row BONUS1[] = {
    {"bStr", "STR", 'v', '+'},
    {"bAgi", "AGI", 'v', '+'},
    {"bVit", "VIT", 'v', '+'},
    {"bInt", "INT", 'v', '+'},
    {"bDex", "DEX", 'v', '+'},
    {"bLuk", "LUK", 'v', '+'},
    {"bAllStats", "All Stats", 'v', '+'},
    {"bAgiVit", "AGI & VIT", 'v', '+'},
    {"bAgiDexStr", "AGI, DEX & STR", 'v', '+'},
    {"bMaxHP", "Max HP", 'v', '+'},
    {"bMaxSP", "Max SP", 'v', '+'},
    {"bBaseAtk", "ATK", 'v', '+'},
    {"bAtk", "ATK", 'v', '+'},
    {"bAtk2", "ATK", 'v', '+'},
    {"bWeaponAtk", "Weapon ATK", 'v', '+'},
    {"bMatk", "MATK", 'v', '+'},
    {"bDef", "DEF", 'v', '+'},
    {"bDef2", "DEF", 'v', '+'},
    {"bMdef", "MDEF", 'v', '+'},
    {"bMdef2", "MDEF", 'v', '+'},
    {"bHit", "HIT", 'v', '+'},
    {"bFlee", "FLEE", 'v', '+'},
    {"bFlee2", "Perfect Dodge", 'v', '+'},
    {"bCritical", "Critical", 'v', '+'},
    {"bAspd", "ASPD", 'v', '+'},
    {"bAtkRange", "Attack Range", 'v', '+'},
    {"bSplashRange", "Splash Range", 'v', '+'},
    {"bSplashAddRange", "Splash Range", 'v', '+'},
    {"bAddMaxWeight", "Max Weight", 'v', '+'},
    {"bFame", "Fame", 'v', '+'},
    {"bHPDrainValue", "HP Drain per Attack", 'v', '+'},
    {"bSPDrainValue", "SP Drain per Attack", 'v', '+'},
    {"bHPGainValue", "HP per Kill", 'v', '+'},
    {"bSPGainValue", "SP per Kill", 'v', '+'},
    {"bLongHPGainValue", "HP per Ranged Kill", 'v', '+'},
    {"bLongSPGainValue", "SP per Ranged Kill", 'v', '+'},
    {"bMagicHPGainValue", "HP per Magic Kill", 'v', '+'},
    {"bMagicSPGainValue", "SP per Magic Kill", 'v', '+'},
    {"bCriticalLong", "Long Range Critical", 'v', '+'},
    {"MaxHp", "Max HP", 'v', '+'},
    {"MaxSP", "Max SP", 'v', '+'},
    {"bMaxHPrate", "Max HP", '%', '+'},
    {"bMaxSPrate", "Max SP", '%', '+'},
    {"bAtkRate", "ATK", '%', '+'},
    {"bWeaponAtkRate", "Weapon ATK", '%', '+'},
    {"bMatkRate", "MATK", '%', '+'},
    {"bWeaponMatkRate", "Weapon MATK", '%', '+'},
    {"bDefRate", "DEF", '%', '+'},
    {"bDef2Rate", "DEF", '%', '+'},
    {"bMdefRate", "MDEF", '%', '+'},
    {"bMdef2Rate", "MDEF", '%', '+'},
    {"bHitRate", "HIT", '%', '+'},
    {"bFleeRate", "FLEE", '%', '+'},
    {"bFlee2Rate", "Perfect Dodge", '%', '+'},
    {"bCriticalRate", "Critical Rate", '%', '+'},
    {"bCritAtkRate", "Critical Damage", '%', '+'},
    {"bCriticalDef", "Critical DEF", '%', '+'},
    {"bPerfectHitRate", "Perfect Hit", '%', '+'},
    {"bPerfectHitAddRate", "Perfect Hit", '%', '+'},
    {"bAspdRate", "ASPD", '%', '+'},
    {"bHPrecovRate", "HP Recovery", '%', '+'},
    {"bSPrecovRate", "SP Recovery", '%', '+'},
    {"bHealPower", "Heal Effectiveness", '%', '+'},
    {"bHealPower2", "Received Healing", '%', '+'},
    {"bLongAtkRate", "Long Range Damage", '%', '+'},
    {"bShortAtkRate", "Short Range Damage", '%', '+'},
    {"bSpeedRate", "Move Speed", '%', '+'},
    {"bSpeedAddRate", "Move Speed", '%', '+'},
    {"bDoubleRate", "Double Attack", '%', '+'},
    {"bDoubleAddRate", "Double Attack", '%', '+'},
    {"bBreakWeaponRate", "Break Weapon Chance", '%', '+'},
    {"bBreakArmorRate", "Break Armor Chance", '%', '+'},
    {"bAddStealRate", "Steal Rate", '%', '+'},
    {"bShortWeaponDamageReturn", "Melee Reflect", '%', '+'},
    {"bLongWeaponDamageReturn", "Ranged Reflect", '%', '+'},
    {"bMagicDamageReturn", "Magic Reflect", '%', '+'},
    {"bWeaponDamageRate", "Weapon Damage", '%', '+'},
    {"bAbsorbDmgMaxHP", "Absorb Damage to HP", '%', '+'},
    {"bRegenPercentHP", "HP Regen", '%', '+'},
    {"bRegenPercentSP", "SP Regen", '%', '+'},
    {"bHPDrainRate", "HP Drain", '%', '+'},
    {"bAddItemHealRate", "Item Recovery", '%', '+'},
    {"bFixedCast", "Fixed Cast Time", 'v', '-'},
    {"bVariableCast", "Variable Cast Time", 'v', '-'},
    {"bCastrate", "Cast Time", '%', '-'},
    {"bVariableCastrate", "Variable Cast", '%', '-'},
    {"bFixedCastrate", "Fixed Cast", '%', '-'},
    {"bDelayrate", "After-Cast Delay", '%', '-'},
    {"bUseSPrate", "SP Cost", '%', '-'},
    {"bNearAtkDef", "Melee Damage Taken", '%', '-'},
    {"bLongAtkDef", "Ranged Damage Taken", '%', '-'},
    {"bMiscAtkDef", "Misc Damage Taken", '%', '-'},
    {"bMagicAtkDef", "Magic Damage Taken", '%', '-'},
    {"bNoMagicDamage", "Magic Damage Taken", '%', '-'},
    {"bNoWeaponDamage", "Weapon Damage Taken", '%', '-'},
    {"bNoMiscDamage", "Misc Damage Taken", '%', '-'},
    {"bClassChange", "Monster Transmutation Chance", '%', '-'},
    {"bNoCastCancel", "Cannot be Interrupted", 'f', 'g'},
    {"bNoCastCancel2", "Cannot be Interrupted", 'f', 'g'},
    {"bNoSizeFix", "No Size Penalty", 'f', 'g'},
    {"bNoGemStone", "No Gemstone Required", 'f', 'g'},
    {"bNoKnockback", "Knockback Immunity", 'f', 'g'},
    {"bNoWalkDelay", "No Walk Delay", 'f', 'g'},
    {"bIntravision", "See Hidden", 'f', 'g'},
    {"bPerfectHide", "Perfect Hide", 'f', 'g'},
    {"bRestartFullRecover", "Full Recovery on Respawn", 'f', 'g'},
    {"bNoMadoFuel", "No Mado Fuel Required", 'f', 'g'},
    {"bUnbreakable", "Equipment is Indestructible", 'f', 'g'},
    {"bUnbreakableWeapon", "Weapon is Indestructible", 'f', 'g'},
    {"bUnbreakableArmor", "Armor is Indestructible", 'f', 'g'},
    {"bUnbreakableHelm", "Helm is Indestructible", 'f', 'g'},
    {"bUnbreakableShield", "Shield is Indestructible", 'f', 'g'},
    {"bUnbreakableGarment", "Garment is Indestructible", 'f', 'g'},
    {"bUnbreakableShoes", "Shoes are Indestructible", 'f', 'g'},
    {"bUnstripable", "Cannot be Stripped", 'f', 'g'},
    {"bUnstripableWeapon", "Weapon cannot be Stripped", 'f', 'g'},
    {"bUnstripableArmor", "Armor cannot be Stripped", 'f', 'g'},
    {"bUnstripableHelm", "Helm cannot be Stripped", 'f', 'g'},
    {"bUnstripableShield", "Shield cannot be Stripped", 'f', 'g'},
    {"bDefRatioAtkClass", "DEF-to-ATK Conversion", 'f', 'g'},
    {"bIgnoreDefClass", "Ignore All DEF", 'f', 'g'},
    {"bIgnoreDefRace", "Ignore All DEF", 'f', 'g'},
    {"bIgnoreMdefRace", "Ignore All MDEF", 'f', 'g'},
    {"bAtkEle", "Attack Element", 'e', '0'},
    {"bDefEle", "Defense Element", 'e', '0'},
};

// Some keys also stand in BONUS1 with another meaning. The command picks the table: "bonus
// bCastrate" describes cast time in general, while "bonus2 bCastrate" describes that of one skill.
// A new key has to be unique only within its own table.
const Bonus2Row BONUS2[] = {
    {"bAddEle", "ei", "%+d%% damage vs %s", '+'},
    {"bAddRace", "ri", "%+d%% damage vs %s", '+'},
    {"bAddRace2", "Ri", "%+d%% damage vs %s", '+'},
    {"bAddSize", "zi", "%+d%% damage vs %s", '+'},
    {"bAddClass", "ci", "%+d%% damage vs %s", '+'},
    {"bSubEle", "ei", "%+d%% resistance vs %s", '+'},
    {"bSubRace", "ri", "%+d%% resistance vs %s", '+'},
    {"bSubRace2", "Ri", "%+d%% resistance vs %s", '+'},
    {"bSubSize", "zi", "%+d%% resistance vs %s", '+'},
    {"bSubClass", "ci", "%+d%% resistance vs %s", '+'},
    {"bSubDefEle", "ei", "%+d%% DEF vs %s", '+'},
    {"bMagicAddEle", "ei", "%+d%% magic damage vs %s", '+'},
    {"bMagicAddRace", "ri", "%+d%% magic damage vs %s", '+'},
    {"bMagicAddRace2", "Ri", "%+d%% magic damage vs %s", '+'},
    {"bMagicAddSize", "zi", "%+d%% magic damage vs %s", '+'},
    {"bMagicAddClass", "ci", "%+d%% magic damage vs %s", '+'},
    {"bMagicSubDefEle", "ei", "%+d%% magic DEF vs %s", '+'},
    {"bMagicAtkEle", "ei", "Magic Attack Element: %s", '0'},
    {"bIgnoreDefEle", "ei", "Ignore %d%% DEF of %s", '+'},
    {"bIgnoreDefRace", "ri", "Ignore %d%% DEF of %s", '+'},
    {"bIgnoreDefClass", "ci", "Ignore %d%% DEF of %s", '+'},
    {"bIgnoreDefClassRate", "ci", "Ignore %d%% DEF of %s", '+'},
    {"bIgnoreMdefEle", "ei", "Ignore %d%% MDEF of %s", '+'},
    {"bIgnoreMdefRace", "ri", "Ignore %d%% MDEF of %s", '+'},
    {"bIgnoreMdefRace2Rate", "Ri", "Ignore %d%% MDEF of %s", '+'},
    {"bIgnoreMdefClass", "ci", "Ignore %d%% MDEF of %s", '+'},
    {"bIgnoreMdefClassRate", "ci", "Ignore %d%% MDEF of %s", '+'},
    {"bDefRatioAtkEle", "ei", "%+d%% DEF-to-ATK vs %s", '+'},
    {"bDefRatioAtkRace", "ri", "%+d%% DEF-to-ATK vs %s", '+'},
    {"bDefRatioAtkClass", "ci", "%+d%% DEF-to-ATK vs %s", '+'},
    {"bWeaponComaEle", "ei", "%d%% chance of Coma vs %s", '+'},
    {"bWeaponComaRace", "ri", "%d%% chance of Coma vs %s", '+'},
    {"bWeaponComaClass", "ci", "%d%% chance of Coma vs %s", '+'},
    {"bComaRace", "ri", "%d%% chance of Coma vs %s", '+'},
    {"bComaClass", "ci", "%d%% chance of Coma vs %s", '+'},
    {"bExpAddRace", "ri", "%+d%% EXP from %s", '+'},
    {"bExpAddClass", "ci", "%+d%% EXP from %s", '+'},
    {"bDropAddRace", "ri", "%+d%% drops from %s", '+'},
    {"bDropAddClass", "ci", "%+d%% drops from %s", '+'},
    {"bCriticalAddRace", "ri", "%+d Critical vs %s", '+'},
    {"bSetDefRace", "ri", "Set DEF of %s to %d", '0'},
    {"bSetMDefRace", "ri", "Set MDEF of %s to %d", '0'},
    {"bStateNoRecoverRace", "ri", "Prevent %s HP recovery", '+'},
    {"bMagicSubSize", "zi", "%+d%% magic resistance vs %s", '+'},
    {"bAddEff", "fi", "%s %d%% chance on attack", '+'},
    {"bAddEff2", "fi", "%s %d%% chance on self", '-'},
    {"bAddEffWhenHit", "fi", "%s %d%% chance when hit", '+'},
    {"bResEff", "fi", "%s resistance %+d%%", '+'},
    {"bSkillAtk", "si", "%s damage %+d%%", '+'},
    {"bSkillHeal", "si", "%s healing %+d%%", '+'},
    {"bSkillHeal2", "si", "%s received healing %+d%%", '+'},
    {"bSkillUseSP", "si", "%s SP cost %+d", '-'},
    {"bSkillUseSPrate", "si", "%s SP cost %+d%%", '-'},
    {"bSkillCooldown", "si", "%s cooldown %+d ms", '-'},
    {"bSkillFixedCast", "si", "%s fixed cast %+d ms", '-'},
    {"bSkillVariableCast", "si", "%s variable cast %+d ms", '-'},
    {"bSkillDelay", "si", "%s delay %+d ms", '-'},
    {"bAddSkillBlow", "si", "%s knockback %+d cells", '+'},
    {"bSubSkill", "si", "%s damage taken %+d%%", '-'},
    {"bHPDrainRate", "ii", "%d%% chance to drain %d%% HP", '+'},
    {"bSPDrainRate", "ii", "%d%% chance to drain %d%% SP", '+'},
    {"bHPDrainValue", "ii", "Drain %d HP on attack", '+'},
    {"bSPDrainValue", "ii", "Drain %d SP on attack", '+'},
    {"bHPLossRate", "ii", "Lose %d HP every %d ms", 'b'},
    {"bSPLossRate", "ii", "Lose %d SP every %d ms", 'b'},
    {"bHPRegenRate", "ii", "Regen %d HP every %d ms", 'g'},
    {"bSPRegenRate", "ii", "Regen %d SP every %d ms", 'g'},
    {"bHPGainValue", "ii", "Gain %d HP on kill", 'g'},
    {"bSPGainValue", "ii", "Gain %d SP on kill", 'g'},
    {"bLongHPGainValue", "ii", "Gain %d HP on ranged kill", 'g'},
    {"bLongSPGainValue", "ii", "Gain %d SP on ranged kill", 'g'},
    {"bMagicHPGainValue", "ii", "Gain %d HP on magic kill", 'g'},
    {"bMagicSPGainValue", "ii", "Gain %d SP on magic kill", 'g'},
    {"bSPGainRace", "ri", "Gain %2$d SP on kill vs %1$s", 'g'},
    {"bHPVanishRate", "ii", "%d%% chance to remove %d%% HP", '+'},
    {"bSPVanishRate", "ii", "%d%% chance to remove %d%% SP", '+'},
    {"bAddDamageClass", "ii", "Damage to mob %d %+d%%", '+'},
    {"bAddMagicDamageClass", "ii", "Magic damage to mob %d %+d%%", '+'},
    {"bAddDefMonster", "ii", "DEF vs mob %d %+d", '+'},
    {"bAddMdefMonster", "ii", "MDEF vs mob %d %+d", '+'},
    {"bAddItemHealRate", "ii", "Item %d healing %+d%%", '+'},
    {"bAddItemGroupHealRate", "ii", "Item group %d healing %+d%%", '+'},
    {"bGetZenyNum", "ii", "Gain %d~%d Zeny on kill", 'g'},
    {"bAddGetZenyNum", "ii", "Gain %d~%d extra Zeny", 'g'},
    {"bHPDrainValueRace", "ri", "Drain %2$d HP from %1$s", '+'},
    {"bHPDrainValueClass", "ci", "Drain %2$d HP from %1$s", '+'},
    {"bSPDrainValueRace", "ri", "Drain %2$d SP from %1$s", '+'},
    {"bSPDrainValueClass", "ci", "Drain %2$d SP from %1$s", '+'},
    {"bAddMonsterDropItem", "ii", "Monster drops item %d at %d%%", 'g'},
    {"bAddMonsterDropItemGroup", "ii", "Monster drops item group %d at %d%%", 'g'},
    {"bIgnoreDefRaceRate", "ri", "Ignore %2$d%% DEF of %1$s", '+'},
    {"bIgnoreMdefRaceRate", "ri", "Ignore %2$d%% MDEF of %1$s", '+'},
    {"bRegenPercentHP", "ii", "Regen %d%% HP every %d ms", 'g'},
    {"bRegenPercentSP", "ii", "Regen %d%% SP every %d ms", 'g'},
    {"bCastrate", "si", "%s cast time %+d%%", '-'},
    {"bFixedCastrate", "si", "%s fixed cast %+d%%", '-'},
    {"bVariableCastrate", "si", "%s variable cast %+d%%", '-'},
    {"bWeaponDamageRate", "ii", "Weapon %d damage %+d%%", '+'},
};
// clang-format on

static_assert(std::size(BONUS1) == 125);
// These checks pin the table sizes, so adding or removing a row stops the build until the matching
// count is changed too.
static_assert(std::size(BONUS2) == 98);

// ---------------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------------

// The tone of a value under a polarity: 'g' always good, 'b' always bad, '0' neutral;
// otherwise 0 is neutral, and '-' marks a bonus whose negative values are good.
int tone(char polarity, int v)
{
    // The fixed tones are settled before the zero test, so a 'g' row is good even when its value
    // is 0.
    if (polarity == 'g')
        return 1;
    if (polarity == 'b')
        return -1;
    if (polarity == '0' || v == 0)
        return 0;
    // For costs and delays less is better: -10 on "Cast Time" gives 1, and +10 gives -1.
    if (polarity == '-')
        return v < 0 ? 1 : -1;
    return v > 0 ? 1 : -1;
}

// Scans the table from the top and returns the first row whose key matches, or null. Taking the
// array by reference lets the compiler deduce its length, so a table cannot be passed with a wrong
// size. The returned pointer refers to a constant table and stays valid for the whole run.
template <typename Row, size_t N> const Row* find_row(const Row (&rows)[N], const std::string& key)
{
    for (const Row& row : rows)
        if (iequals(key, row.key))
            return &row;
    return nullptr;
}

// A bonus2 parameter shown by its kind letter.
std::string show(char kind, const std::string& param)
{
    switch (kind) {
    case 'e':
        return ele_name(param);
    // Both race letters use the same name lookup, so the difference between 'r' and 'R' has no
    // effect on the text.
    case 'r':
    case 'R':
        return race_name(param);
    case 'z':
        return size_name(param);
    case 'c':
        return class_name(param);
    case 'f':
        return eff_name(param);
    case 's':
        return skill_display(param);
    // An 'i' parameter comes back as script text, not evaluated. The number that expand() prints
    // for such a row comes from value_a instead.
    default:
        return param;
    }
}

// True when the text at p begins with the string with. If p ends first, its terminating zero
// differs from the expected character and the loop stops, so nothing is read beyond the end of p.
bool starts_at(const char* p, const char* with)
{
    for (; *with; ++p, ++with)
        if (*p != *with)
            return false;
    return true;
}

// Expands a BONUS2 template. Sequential %d / %+d take value B, except in rows of two
// plain values, where the first one takes value A.
std::string expand(const Bonus2Row& row, const std::string& text_a, int value_a, int value_b)
{
    std::string out;
    // Counts the sequential conversions already handled. It matters only for rows starting with
    // 'i', where the first number and the later ones have different sources.
    int n = 0;
    for (const char* p = row.format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        // The conversion is recognised by the characters after '%'. Each branch must move p past
        // everything it consumed, otherwise the rest of the conversion would be printed as plain
        // text.
        const char* conv = p + 1;
        if (starts_at(conv, "%")) {
            out += '%';
            p = conv + 1;
        } else if (starts_at(conv, "d") || starts_at(conv, "+d")) {
            // For "Regen %d HP every %d ms" with the values 5 and 10000, the first %d sees n == 0
            // and prints 5, and the second sees n == 1 and prints 10000. For "%+d%% damage vs %s"
            // the first kind is a name, so the number is value_b at once.
            const int v = (row.kinds[0] != 'i' || n > 0) ? value_b : value_a;
            out += conv[0] == '+' ? signed_int(v) : std::to_string(v);
            ++n;
            // Skips "+d" as two characters and "d" as one.
            p = conv + (conv[0] == '+' ? 2 : 1);
        } else if (starts_at(conv, "s")) {
            out += text_a;
            ++n;
            p = conv + 1;
        } else if (starts_at(conv, "1$s")) {
            out += text_a;
            p = conv + 3;
        } else if (starts_at(conv, "2$d")) {
            // "Gain %2$d SP on kill vs %1$s" puts the second parameter's value here and the first
            // one's name later. This form prints no plus sign.
            out += std::to_string(value_b);
            p = conv + 3;
        } else {
            // A '%' that starts no known conversion, also one at the very end, is copied as it is.
            // Advancing by one character keeps the loop moving.
            out += *p++;
        }
    }
    return out;
}

// Pairs a text with its tone: 1 good, 0 neutral, -1 bad. The text is taken by value and moved, so
// callers can pass a temporary string without a further copy.
ScriptLine line(std::string text, int tone_value) { return ScriptLine{std::move(text), tone_value}; }

// "Auto-cast <skill> <level> at <chance><trigger>".
ScriptLine auto_cast(const std::string& skill, const std::string& level, const std::string& chance,
                     const std::string& trigger)
{
    // Level and chance are passed on as script text, with the flag set to true for the level and
    // false for the chance. The trigger must bring its own leading space, as in " on attack". The
    // tone is 1 whatever the chance is.
    return line("Auto-cast " + skill_display(skill) + " " + format_spell_expr(level, true) + " at " +
                    format_spell_expr(chance, false) + trigger,
                1);
}

// The bonus3 forms; p holds the three parameters. Empty text for a key it does not know.
ScriptLine bonus3(const std::string& key, const std::string* p)
{
    // There is no script context here: parameters are pasted as written or turned into names, so a
    // formula would show up in its source form. The caller must guarantee three readable strings
    // at p, since no length is passed.
    if (iequals(key, "bAutoSpell"))
        return auto_cast(p[0], p[1], p[2], " on attack");
    if (iequals(key, "bAutoSpellWhenHit"))
        return auto_cast(p[0], p[1], p[2], " when hit");
    if (iequals(key, "bAddEff"))
        return line(std::string(eff_name(p[0])) + " " + p[2] + "% chance on attack", 1);
    if (iequals(key, "bAddEffWhenHit"))
        return line(std::string(eff_name(p[0])) + " " + p[2] + "% chance when hit", 1);
    // The order is skill, ailment, chance; the skill named first is the one that inflicts the
    // ailment.
    if (iequals(key, "bAddEffOnSkill"))
        return line(skill_display(p[0]) + " inflicts " + eff_name(p[1]) + " at " + p[2] + "%", 1);
    // The drop forms take item, source, chance but print the chance before the source. With 501 as
    // item and 100 as chance the text begins "Drop item 501 at 100% from".
    if (iequals(key, "bAddMonsterDropItem"))
        return line("Drop item " + p[0] + " at " + p[2] + "% from " + race_name(p[1]), 1);
    // The source is a monster id here and is printed as a bare number, where its neighbours look
    // up a race or class name.
    if (iequals(key, "bAddMonsterIdDropItem"))
        return line("Drop item " + p[0] + " at " + p[2] + "% from mob " + p[1], 1);
    if (iequals(key, "bAddClassDropItem"))
        return line("Drop item " + p[0] + " at " + p[2] + "% from " + class_name(p[1]), 1);
    // The parameters are read from last to first: p[2] is the chance, p[1] the share removed and
    // p[0] the race.
    if (iequals(key, "bHPVanishRaceRate"))
        return line(p[2] + "% to remove " + p[1] + "% HP from " + race_name(p[0]), 1);
    if (iequals(key, "bSPVanishRaceRate"))
        return line(p[2] + "% to remove " + p[1] + "% SP from " + race_name(p[0]), 1);
    if (iequals(key, "bSPVanishRate"))
        return line(p[2] + "% to remove " + p[1] + "% SP on attack", 1);
    // Here the percentage is the third parameter, unlike the bonus2 form of the same key, which
    // takes it from the second.
    if (iequals(key, "bSubEle"))
        return line("Resist " + p[2] + "% " + ele_name(p[0]) + " damage", 1);
    if (iequals(key, "bStateNoRecoverRace"))
        return line(std::string("Prevent ") + race_name(p[0]) + " HP recovery", 1);
    // An empty text means "not described here" and makes format_one go on to try_command.
    return ScriptLine();
}

// The bonus4 forms; p holds the four parameters.
ScriptLine bonus4(const std::string& key, const std::string* p)
{
    // The triggering skill comes first and moves the rest along by one: p[1] is the skill cast,
    // p[2] its level and p[3] the chance. For the two keys after this one the cast skill is p[0].
    if (iequals(key, "bAutoSpellOnSkill"))
        return auto_cast(p[1], p[2], p[3], " on " + skill_display(p[0]));
    if (iequals(key, "bAutoSpell"))
        return auto_cast(p[0], p[1], p[2], " on attack");
    if (iequals(key, "bAutoSpellWhenHit"))
        return auto_cast(p[0], p[1], p[2], " when hit");
    // The chance is the second parameter here, not the third as in the bonus3 form; the fourth is
    // shown in parentheses as written.
    if (iequals(key, "bAddEff"))
        return line(std::string(eff_name(p[0])) + " " + p[1] + "% on attack (" + p[3] + ")", 1);
    // Setting a stat to a fixed value is shown as neutral, matching the '0' polarity of the same
    // keys in BONUS2.
    if (iequals(key, "bSetDefRace"))
        return line(std::string("Set ") + race_name(p[0]) + " DEF to " + p[1], 0);
    if (iequals(key, "bSetMDefRace"))
        return line(std::string("Set ") + race_name(p[0]) + " MDEF to " + p[1], 0);
    return ScriptLine();
}

// Copies the arguments without the leading key. args must not be empty, because begin() + 1 would
// then lie past the end; the size checks in format_one ensure this.
std::vector<std::string> params_of(const std::vector<std::string>& args)
{
    return std::vector<std::string>(args.begin() + 1, args.end());
}

} // namespace

// ---------------------------------------------------------------------------------
// Public functions
// ---------------------------------------------------------------------------------

ScriptLine format_one(const Statement& st, const ScriptContext* ctx)
{
    // args[0] is the bonus key and the parameters follow. Each numbered form needs the key plus
    // its number of parameters, so bonus2 asks for 3 arguments. Plain bonus asks only for the key,
    // since flags may come without a value. Surplus arguments do not prevent a match, and command
    // names are compared exactly, with case.
    const std::vector<std::string>& a = st.args;
    ScriptLine result;
    if (st.command == "bonus" && a.size() >= 1)
        result = try_bonus1(a[0], params_of(a), ctx);
    else if (st.command == "bonus2" && a.size() >= 3)
        result = try_bonus2(a[0], params_of(a), ctx);
    else if (st.command == "bonus3" && a.size() >= 4)
        result = bonus3(a[0], &a[1]);
    else if (st.command == "bonus4" && a.size() >= 5)
        result = bonus4(a[0], &a[1]);
    else if (st.command == "bonus5" && a.size() >= 6)
        result = try_bonus5(a[0], params_of(a), ctx);
    // Any text ends the search. A bonus command with an unknown key or too few arguments arrives
    // here empty and gets a second chance as a general command.
    if (!result.text.empty())
        return result;
    // try_command receives the whole argument list, including the first entry that the bonus
    // functions treat as the key.
    result = try_command(st.command, a, ctx);
    // Returns a fresh ScriptLine, so a tone set without any text does not reach the caller.
    if (result.text.empty())
        return ScriptLine();
    return result;
}

// Describes a one-value bonus from its BONUS1 row as label and value, with the tone taken from the
// row's polarity. "bStr" with 3 gives "STR +3" and tone 1; "bCastrate" with -10 gives "Cast Time
// -10%", also tone 1. An unknown key gives an empty line.
ScriptLine try_bonus1(const std::string& key, const std::vector<std::string>& params, const ScriptContext* ctx)
{
    const Bonus1Row* row = find_row(BONUS1, key);
    if (!row) {
        // This key has no row because its value selects the wording instead of being shown. Unlike
        // table keys it must match in case.
        if (key != "bNoRegen")
            return ScriptLine();
        // A value of 2 means SP; every other value, and a missing one, is described as HP.
        const bool sp = !params.empty() && eval_expr(params[0], ctx) == 2;
        return line(sp ? "Disable SP Regen" : "Disable HP Regen", -1);
    }
    const bool has_value = !params.empty();
    const int v = has_value ? eval_expr(params[0], ctx) : 0;
    // A missing value must not go through tone() as an ordinary 0 would. "bNoSizeFix" without a
    // parameter is good by its 'g' polarity, while a row such as "bStr" stays neutral.
    const int t = has_value ? tone(row->polarity, v) : (row->polarity == 'g' ? 1 : 0);
    const std::string label = row->label;
    switch (row->format) {
    case 'f':
        // A flag shows only its label; a value, if given, is not printed.
        return line(label, t);
    case 'e':
        // The element lookup gets the parameter's text rather than the evaluated number, or an
        // empty string when there is none.
        return line(label + ": " + ele_name(has_value ? params[0] : std::string()), t);
    default:
        break;
    }
    const char* percent = row->format == '%' ? "%" : "";
    // A value that depends on the character is shown as the formula followed by its present result
    // in parentheses. If describe_formula finds no wording, the plain number below is used.
    if (has_value && is_dynamic_expr(params[0])) {
        const std::string formula = describe_formula(params[0]);
        if (!formula.empty())
            return line(label + " " + formula + " (" + signed_int(v) + percent + ")", t);
    }
    return line(label + " " + signed_int(v) + percent, t);
}

// Describes a two-parameter bonus by filling the template of its BONUS2 row. "bSkillCooldown" with
// a skill and -500 gives the skill's name followed by " cooldown -500 ms", with tone 1 because its
// polarity is '-'. An unknown key gives an empty line.
ScriptLine try_bonus2(const std::string& key, const std::vector<std::string>& params, const ScriptContext* ctx)
{
    // Both parameters are read below without further checks, so a shorter list has to be turned
    // away here.
    if (params.size() < 2)
        return ScriptLine();
    const Bonus2Row* row = find_row(BONUS2, key);
    if (!row)
        return ScriptLine();
    // The first parameter is prepared both as a name and as a number; expand() uses whichever the
    // template asks for.
    const std::string text_a = show(row->kinds[0], params[0]);
    const int value_a = eval_expr(params[0], ctx);
    const int value_b = eval_expr(params[1], ctx);
    std::string text = expand(*row, text_a, value_a, value_b);
    // Only the second parameter gets a formula note, added in square brackets after the finished
    // sentence together with its present value.
    if (is_dynamic_expr(params[1])) {
        const std::string formula = describe_formula(params[1]);
        if (!formula.empty())
            text += " [" + formula + ", " + signed_int(value_b) + "]";
    }
    return line(std::move(text), tone(row->polarity, value_b));
}

// Describes the five-parameter auto-cast forms. The context parameter has no name because nothing
// is evaluated here: skills become names, and level and chance are formatted from their script
// text. Other keys give an empty line.
ScriptLine try_bonus5(const std::string& key, const std::vector<std::string>& params, const ScriptContext*)
{
    if (params.size() < 5)
        return ScriptLine();
    const std::vector<std::string>& p = params;
    // As in bonus4, the triggering skill is p[0] and the cast skill, level and chance follow it.
    // The fifth parameter does not appear in the text.
    if (iequals(key, "bAutoSpellOnSkill"))
        return auto_cast(p[1], p[2], p[3], " on " + skill_display(p[0]));
    if (iequals(key, "bAutoSpell"))
        return auto_cast(p[0], p[1], p[2], " on attack");
    if (iequals(key, "bAutoSpellWhenHit"))
        return auto_cast(p[0], p[1], p[2], " when hit");
    return ScriptLine();
}

} // namespace item_script
