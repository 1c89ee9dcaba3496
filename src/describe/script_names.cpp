// The display-name tables of the item script describer.
#include "describe/script_names.h"

#include "data/skill_db.h"

#include <unordered_map>

namespace item_script {

namespace {

using NameTable = std::unordered_map<std::string, const char*>;

// Shared lookup behind class_name, eff_name, size_name, race_name and ele_name; sc_display_name
// does its own find because it reports an unknown key differently. The result has one of two
// lifetimes: a hit points at a string literal that lasts for the whole program, a miss points into
// the caller's key. For that reason key has to stay a reference here and in those five functions:
// taken by value, the copy would be destroyed on return and a miss would give a dangling pointer.
// Each table should list a key once, since the map holds a single entry per key.
const char* name_or_key(const NameTable& table, const std::string& key)
{
    // find leaves the table as it is, which matters because one static table serves every later
    // call. The subscript operator would not compile on a const map, and on a mutable one it would
    // insert a null pointer for each unknown key. The comparison is on the whole string, so
    // "Ele_Fire" is found while "ele_fire" or "Ele_Fire " with a trailing blank is not.
    const auto found = table.find(key);
    // The result is never null, so callers can build a string from it without a test. For example,
    // size_name("2") finds "Large", while size_name("7") has no entry and gives back "7", so an
    // unknown constant still shows up in the text. An empty key is in none of the tables and gives
    // an empty string. When key is a temporary, a miss is usable only until the end of the full
    // expression that made the call.
    return found != table.end() ? found->second : key.c_str();
}

} // namespace

// Monster classes.
const char* class_name(const std::string& key)
{
    // clang-format off
    static const NameTable TABLE = {
        {"Class_Normal", "Normal"},
        {"0", "Normal"},
        {"Class_Boss", "Boss"},
        {"1", "Boss"},
        {"Class_Guardian", "Guardian"},
        {"2", "Guardian"},
        {"Class_Battlefield", "Battlefield"},
        {"3", "Battlefield"},
        {"Class_All", "All Classes"},
        {"4", "All Classes"},
    };
    // clang-format on
    return name_or_key(TABLE, key);
}

// Status ailments; "Eff_Cold" and "Eff_Crystalize" read alike.
const char* eff_name(const std::string& key)
{
    // clang-format off
    static const NameTable TABLE = {
        {"Eff_Stone", "Stone Curse"},
        {"0", "Stone Curse"},
        {"Eff_Freeze", "Freeze"},
        {"1", "Freeze"},
        {"Eff_Stun", "Stun"},
        {"2", "Stun"},
        {"Eff_Sleep", "Sleep"},
        {"3", "Sleep"},
        {"Eff_Poison", "Poison"},
        {"4", "Poison"},
        {"Eff_Curse", "Curse"},
        {"5", "Curse"},
        {"Eff_Silence", "Silence"},
        {"6", "Silence"},
        {"Eff_Confusion", "Confusion"},
        {"7", "Confusion"},
        {"Eff_Blind", "Blind"},
        {"8", "Blind"},
        {"Eff_Bleeding", "Bleeding"},
        {"9", "Bleeding"},
        {"Eff_DPoison", "Deadly Poison"},
        {"10", "Deadly Poison"},
        {"Eff_Fear", "Fear"},
        {"11", "Fear"},
        {"Eff_Burning", "Burning"},
        {"12", "Burning"},
        {"Eff_Cold", "Crystallize"},
        {"13", "Crystallize"},
        {"Eff_Freezing", "Deep Freeze"},
        {"14", "Deep Freeze"},
        {"Eff_Deepsleep", "Deep Sleep"},
        {"15", "Deep Sleep"},
        {"Eff_Crystalize", "Crystallize"},
    };
    // clang-format on
    return name_or_key(TABLE, key);
}

// Sizes.
const char* size_name(const std::string& key)
{
    // clang-format off
    static const NameTable TABLE = {
        {"Size_Small", "Small"},
        {"0", "Small"},
        {"Size_Medium", "Medium"},
        {"1", "Medium"},
        {"Size_Large", "Large"},
        {"2", "Large"},
        {"Size_All", "All Sizes"},
        {"3", "All Sizes"},
    };
    // clang-format on
    return name_or_key(TABLE, key);
}

// Races (with numbers) and monster groups (without).
const char* race_name(const std::string& key)
{
    // clang-format off
    static const NameTable TABLE = {
        {"RC_Formless", "Formless"},
        {"0", "Formless"},
        {"RC_Undead", "Undead"},
        {"1", "Undead"},
        {"RC_Brute", "Brute"},
        {"2", "Brute"},
        {"RC_Plant", "Plant"},
        {"3", "Plant"},
        {"RC_Insect", "Insect"},
        {"4", "Insect"},
        {"RC_Fish", "Fish"},
        {"5", "Fish"},
        {"RC_Demon", "Demon"},
        {"6", "Demon"},
        {"RC_DemiHuman", "Demi-Human"},
        {"7", "Demi-Human"},
        {"RC_Angel", "Angel"},
        {"8", "Angel"},
        {"RC_Dragon", "Dragon"},
        {"9", "Dragon"},
        {"RC_Player_Human", "Human Player"},
        {"10", "Human Player"},
        {"RC_Player_Doram", "Doram Player"},
        {"11", "Doram Player"},
        {"RC_All", "All Races"},
        {"12", "All Races"},
        {"RC2_Goblin", "Goblin"},
        {"RC2_Kobold", "Kobold"},
        {"RC2_Orc", "Orc"},
        {"RC2_Golem", "Golem"},
        {"RC2_Guardian", "Guardian"},
        {"RC2_Ninja", "Ninja"},
        {"RC2_GVG", "GvG"},
        {"RC2_Battlefield", "Battlefield"},
        {"RC2_Treasure", "Treasure"},
        {"RC2_BioLab", "Biolab"},
        {"RC2_Manuk", "Manuk"},
        {"RC2_Splendide", "Splendide"},
        {"RC2_Scaraba", "Scaraba"},
        {"RC2_OGH_ATK_DEF", "Old Glast Heim"},
        {"RC2_OGH_Hidden", "OGH Hidden"},
        {"RC2_BIO5_Swordman_Thief", "Bio5 Swordman/Thief"},
        {"RC2_BIO5_Acolyte_Merchant", "Bio5 Acolyte/Merchant"},
        {"RC2_BIO5_Mage_Archer", "Bio5 Mage/Archer"},
        {"RC2_BIO5_MVP", "Bio5 MVP"},
        {"RC2_Clocktower", "Clock Tower"},
        {"RC2_Thanatos", "Thanatos"},
        {"RC2_Faceworm", "Faceworm"},
        {"RC2_Hearthunter", "Hearthunter"},
        {"RC2_Rockridge", "Rockridge"},
        {"RC2_Werner_Lab", "Werner Lab"},
    };
    // clang-format on
    return name_or_key(TABLE, key);
}

// Elements; the last three have no number.
const char* ele_name(const std::string& key)
{
    // clang-format off
    static const NameTable TABLE = {
        {"Ele_Neutral", "Neutral"},
        {"0", "Neutral"},
        {"Ele_Water", "Water"},
        {"1", "Water"},
        {"Ele_Earth", "Earth"},
        {"2", "Earth"},
        {"Ele_Fire", "Fire"},
        {"3", "Fire"},
        {"Ele_Wind", "Wind"},
        {"4", "Wind"},
        {"Ele_Poison", "Poison"},
        {"5", "Poison"},
        {"Ele_Holy", "Holy"},
        {"6", "Holy"},
        {"Ele_Dark", "Shadow"},
        {"7", "Shadow"},
        {"Ele_Ghost", "Ghost"},
        {"8", "Ghost"},
        {"Ele_Undead", "Undead"},
        {"9", "Undead"},
        {"Ele_All", "All Elements"},
        {"10", "All Elements"},
        {"Ele_Weapon", "Weapon Element"},
        {"Ele_Endowed", "Endowed Element"},
        {"Ele_Random", "Random Element"},
    };
    // clang-format on
    return name_or_key(TABLE, key);
}

// Status changes that item scripts start or end; several are listed in two spellings.
const char* sc_display_name(const std::string& key)
{
    // clang-format off
    static const NameTable TABLE = {
        {"SC_INCREASEAGI", "Increased AGI"},
        {"SC_INCAGI", "Increased AGI"},
        {"SC_BLESSING", "Blessing"},
        {"SC_ASPERSIO", "Aspersio"},
        {"SC_ASSUMPTIO", "Assumptio"},
        {"SC_ANGELUS", "Angelus"},
        {"SC_MAGNIFICAT", "Magnificat"},
        {"SC_KYRIE", "Kyrie Eleison"},
        {"SC_AUTOGUARD", "Auto Guard"},
        {"SC_ADRENALINE", "Adrenaline Rush"},
        {"SC_WINDWALK", "Wind Walk"},
        {"SC_SIGHT", "Sight"},
        {"SC_RUWACH", "Ruwach"},
        {"SC_HIDING", "Hiding"},
        {"SC_CLOAKING", "Cloaking"},
        {"SC_ENDURE", "Endure"},
        {"SC_SPEEDUP0", "Movement Speed Up"},
        {"SC_SPEEDUP1", "Movement Speed Up"},
        {"SC_SLOWDOWN", "Movement Speed Down"},
        {"SC_SlowDown", "Movement Speed Down"},
        {"SC_STRFOOD", "STR Boost"},
        {"SC_AGIFOOD", "AGI Boost"},
        {"SC_VITFOOD", "VIT Boost"},
        {"SC_INTFOOD", "INT Boost"},
        {"SC_DEXFOOD", "DEX Boost"},
        {"SC_LUKFOOD", "LUK Boost"},
        {"SC_HITFOOD", "HIT Boost"},
        {"SC_FLEEFOOD", "FLEE Boost"},
        {"SC_BATKFOOD", "ATK Boost"},
        {"SC_MATKFOOD", "MATK Boost"},
        {"SC_CRIFOOD", "Critical Boost"},
        {"SC_INCSTR", "STR Up"},
        {"SC_INCVIT", "VIT Up"},
        {"SC_INCINT", "INT Up"},
        {"SC_INCDEX", "DEX Up"},
        {"SC_INCLUK", "LUK Up"},
        {"SC_INCALLSTATUS", "All Stats Up"},
        {"SC_INCHITRATE", "HIT Rate Up"},
        {"SC_INCFLEE", "FLEE Up"},
        {"SC_INCFLEE2", "Perfect Dodge Up"},
        {"SC_INCCRI", "Critical Rate Up"},
        {"SC_INCMHPRATE", "Max HP Up"},
        {"SC_INCMSPRATE", "Max SP Up"},
        {"SC_INCATKRATE", "ATK Rate Up"},
        {"SC_INCMATKRATE", "MATK Rate Up"},
        {"SC_INCHEALRATE", "Heal Rate Up"},
        {"SC_ATKPOTION", "Attack Potion"},
        {"SC_MATKPOTION", "MATK Potion"},
        {"SC_ASPDPOTION", "ASPD Potion"},
        {"SC_ASPDPOTION0", "Concentration Potion"},
        {"SC_ASPDPOTION1", "Awakening Potion"},
        {"SC_ASPDPOTION2", "Berserk Potion"},
        {"SC_ATTHASTE_CASH", "Attack Speed Up"},
        {"SC_FOOD_STR_CASH", "STR Up (Cash)"},
        {"SC_FOOD_AGI_CASH", "AGI Up (Cash)"},
        {"SC_FOOD_VIT_CASH", "VIT Up (Cash)"},
        {"SC_FOOD_INT_CASH", "INT Up (Cash)"},
        {"SC_FOOD_DEX_CASH", "DEX Up (Cash)"},
        {"SC_FOOD_LUK_CASH", "LUK Up (Cash)"},
        {"SC_POISON", "Poison"},
        {"SC_Poison", "Poison"},
        {"SC_STUN", "Stun"},
        {"SC_Stun", "Stun"},
        {"SC_FREEZE", "Freeze"},
        {"SC_Freeze", "Freeze"},
        {"SC_BLIND", "Blind"},
        {"SC_Blind", "Blind"},
        {"SC_CURSE", "Curse"},
        {"SC_Curse", "Curse"},
        {"SC_SILENCE", "Silence"},
        {"SC_Silence", "Silence"},
        {"SC_CONFUSION", "Confusion"},
        {"SC_Confusion", "Confusion"},
        {"SC_BLEEDING", "Bleeding"},
        {"SC_Bleeding", "Bleeding"},
        {"SC_DPOISON", "Deadly Poison"},
        {"SC_DPoison", "Deadly Poison"},
        {"SC_CHANGEUNDEAD", "Undead Element"},
        {"SC_HALLUCINATION", "Hallucination"},
        {"SC_Hallucination", "Hallucination"},
        {"SC_ORCISH", "Orc Face"},
        {"SC_OBLIVIONCURSE", "Oblivion Curse"},
        {"SC_STOMACHACHE", "Stomachache"},
        {"SC_MAGICMUSHROOM", "Magic Mushroom"},
        {"SC_TOXIN", "Toxin"},
        {"SC_PYREXIA", "Pyrexia"},
        {"SC_LEECHESEND", "Leech End"},
        {"SC_DEATHHURT", "Death Hurt"},
        {"SC_VENOMBLEED", "Venom Bleed"},
        {"SC_PARALYSE", "Paralyse"},
        {"SC_BENEDICTIO", "Benedictio"},
        {"SC_FULL_SWING_K", "Full Swing"},
        {"SC_ITEMBOOST", "Item Drop Rate Up"},
        {"SC_EXPBOOST", "EXP Boost"},
        {"SC_JEXPBOOST", "Job EXP Boost"},
        {"SC_BOSSMAPINFO", "Boss Map Info"},
        {"SC_LIFEINSURANCE", "Life Insurance"},
        {"SC_WEDDING", "Wedding"},
        {"SC_SUMMER", "Summer"},
        {"SC_Summer", "Summer"},
        {"SC_XMAS", "Christmas"},
        {"SC_Xmas", "Christmas"},
        {"SC_HANBOK", "Hanbok"},
        {"SC_DRESSUP", "Dress Up"},
        {"SC_OKTOBERFEST", "Oktoberfest"},
        {"SC_EP", "Episode Effect"},
        {"SC_BOOST500", "Boost 500"},
        {"SC_VITATA_500", "Vitata 500"},
        {"SC_EXTRACT_WHITE_POTION_Z", "White Potion Z"},
        {"SC_EXTRACT_SALAMINE_JUICE", "Salamine Juice"},
        {"SC_REF_T_POTION", "Refine Potion"},
        {"SC_SAVAGE_STEAK", "Savage Steak"},
        {"SC_COCKTAIL_WARG_BLOOD", "Cocktail Warg Blood"},
        {"SC_MINOR_BBQ", "Minor BBQ"},
        {"SC_SIROMA_ICE_TEA", "Siroma Ice Tea"},
        {"SC_DROCERA_HERB_STEAMED", "Drocera Herb Steamed"},
        {"SC_PUTTI_TAILS_NOODLES", "Putti Tails Noodles"},
        {"SC_MANU_ATK", "Physical Attack Up"},
        {"SC_MANU_DEF", "Physical Defense Up"},
        {"SC_MANU_MATK", "Magic Attack Up"},
        {"SC_SPL_ATK", "Physical Attack Up"},
        {"SC_SPL_DEF", "Physical Defense Up"},
        {"SC_SPL_MATK", "Magic Attack Up"},
        {"SC_DEF_RATE", "DEF Rate"},
        {"SC_MDEF_RATE", "MDEF Rate"},
        {"SC_SPCOST_RATE", "SP Cost Modifier"},
        {"SC_ADD_ATK_DAMAGE", "ATK Bonus"},
        {"SC_ADD_MATK_DAMAGE", "MATK Bonus"},
        {"SC_ARMOR_ELEMENT_FIRE", "Fire Armor"},
        {"SC_ARMOR_ELEMENT_WATER", "Water Armor"},
        {"SC_ARMOR_ELEMENT_EARTH", "Earth Armor"},
        {"SC_ARMOR_ELEMENT_WIND", "Wind Armor"},
        {"SC_ARMOR_RESIST", "Elemental Resistance"},
        {"SC_ELEMENTALCHANGE", "Elemental Change"},
        {"SC_WATERWEAPON", "Water Endow"},
        {"SC_WINDWEAPON", "Wind Endow"},
        {"SC_S_LIFEPOTION", "Small Life Potion"},
        {"SC_L_LIFEPOTION", "Large Life Potion"},
        {"SC_INCREASE_MAXHP", "Max HP Increase"},
        {"SC_INCREASE_MAXSP", "Max SP Increase"},
        {"SC_COMMONSC_RESIST", "Status Effect Resistance"},
        {"SC_PROMOTE_HEALTH_RESERCH", "HP Recovery Research"},
        {"SC_ENERGY_DRINK_RESERCH", "SP Recovery Research"},
        {"SC_JP_EVENT04", "Event Buff"},
        {"SC_MUSTLE_M", "Muscle Fool"},
        {"SC_LIFE_FORCE_F", "Life Force"},
        {"SC_MANA_PLUS", "Mana Plus"},
        {"SC_MYSTERIOUS_POWDER", "Mysterious Powder"},
        {"SC_ANCILLA", "Ancilla"},
        {"SC_ITEMSCRIPT", "Item Script Effect"},
        {"SC_UNLIMIT", "Unlimited"},
        {"SC_TELEKINESIS_INTENSE", "Intense Telekinesis"},
        {"SC_TIME_ACCESSORY", "Time Accessory"},
        {"SC_HAT_EFFECT", "Hat Effect"},
        {"SC_FSTONE", "Enchant Stone"},
        {"SC_LJOSALFAR", "Ljosalfar"},
        {"SC_MOONSTAR", "Moonstar"},
        {"SC_SUPER_STAR", "Super Star"},
        {"SC_STRANGELIGHTS", "Strange Lights"},
        {"SC_DECORATION_OF_MUSIC", "Decoration of Music"},
        {"SC_MAPLE_FALLS", "Maple Falls"},
        {"SC_MERMAID_LONGING", "Mermaid Longing"},
        {"SC_Intravision", "Intravision"},
        {"SC_DORAM_BUF_01", "Doram Buff 1"},
        {"SC_DORAM_BUF_02", "Doram Buff 2"},
        {"SC_GVG_BLIND", "GvG Blind"},
        {"SC_GVG_CURSE", "GvG Curse"},
        {"SC_GVG_FREEZ", "GvG Freeze"},
        {"SC_GVG_SILENCE", "GvG Silence"},
        {"SC_GVG_SLEEP", "GvG Sleep"},
        {"SC_GVG_STONE", "GvG Stone Curse"},
        {"SC_GVG_STUN", "GvG Stun"},
        {"SC_GVG_GIANT", "GvG Giant"},
        {"SC_GVG_GOLEM", "GvG Golem"},
        {"SC_SPEEDUP", "Speed Up"},
        {"SC_SpeedUp0", "Speed Up"},
        {"SC_CHAMPIONSHIP_SCROLL", "Championship Scroll"},
    };
    // clang-format on
    const auto found = TABLE.find(key);
    // Unlike name_or_key, a miss gives null, so the caller can tell an unknown status from a known
    // one and must test the pointer before making a string of it. A hit is a literal and stays
    // valid after key is gone. Case matters, which is why some statuses have two rows: "SC_STUN"
    // and "SC_Stun" both give "Stun", but "SC_stun" gives null. A further spelling needs a row of
    // its own.
    return found != TABLE.end() ? found->second : nullptr;
}

// Works in three steps whose order matters: remove the quotes, ask the skill database, and only
// then make the internal name readable. The result is a string of its own, so unlike the table
// lookups above it does not depend on how long the argument lives. Nothing is remembered between
// calls; the database is asked each time. translate_condition puts the result straight into labels
// such as "Has " plus the name.
std::string skill_display(const std::string& name)
{
    // The steps below edit the name in place, so they work on a copy and the caller's string stays
    // unchanged.
    std::string bare = name;
    // The emptiness test has to come first, because front() on an empty string is undefined. Only
    // one leading quote is removed, and it need not have a partner at the end: "SM_BASH" with just
    // an opening quote is reduced to the bare name as well.
    if (!bare.empty() && bare.front() == '"')
        bare.erase(0, 1);
    // Emptiness is tested again because the step above may have removed the last character. A name
    // that is a single quote character is empty by now, and back() on it would be undefined. A
    // name of two quote characters has one left here and ends up empty.
    if (!bare.empty() && bare.back() == '"')
        bare.pop_back();
    // The lookup must run while the underscores are still in place, since the database is searched
    // by internal name, such as "SM_BASH", and not by the readable form "SM BASH". Two cases fall
    // through to the code below: no entry was found, or the entry has an empty description.
    // Without the second test such a skill would give a blank name, and a condition label would
    // read just "Has ". The description is returned as a separate string, so the caller holds no
    // pointer into the database.
    if (const SkillInfo* skill = g_skill_db.find_by_name(bare.c_str()))
        if (!skill->description.empty())
            return skill->description;
    // Reached only when the database gave no text. The loop variable is a reference so that the
    // change lands in bare itself. Each underscore becomes one blank, so the length stays the
    // same, two underscores in a row give two blanks, and letter case is kept: "AL_HEAL" becomes
    // "AL HEAL". Going byte by byte does not harm UTF-8 text, because the underscore's byte value
    // never occurs inside a multi-byte character.
    for (char& c : bare)
        if (c == '_')
            c = ' ';
    // This is empty only when nothing was left after the quotes were removed, so a caller that
    // needs visible text has to rule out an empty name beforehand, as translate_condition does
    // with the quoted part it extracts.
    return bare;
}

} // namespace item_script
