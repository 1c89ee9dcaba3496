/*
 * Answers the web API's GET requests from tables held in memory: the sample world's items,
 * monsters and maps, an item classification and the news. WebApi::start puts an HTTP server in
 * front of answer(), which parses the query string, picks an endpoint by path and turns a BadQuery
 * into a 400. A list endpoint checks its parameters, gathers pointers to the matching rows, sorts
 * them (items and monsters) and builds JSON for one page only; an id gives a single document
 * instead. The item and monster tables are const statics built on first use, so pointers into them
 * stay valid, while the map rows are counted anew for each request.
 */
#include "local_server/web_api.h"

#include "platform/ascii.h"
#include "sample_world.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

using fixtures::HttpRequest;
using fixtures::HttpResponse;
using nlohmann::json;

// ---- the sample world's database ---------------------------------------------------------

namespace {

// An item as the database tells it. What the sample world holds of it (its name, weight,
// slots, view and, for the merchant's wares, the prices) is read from there (sample_world::ITEMS
// and WARES); the rest of its database entry is written here, each field by its name.
struct Item {
    // Key into the sample world's tables. held() dereferences the lookup without a null check, so
    // an id the sample world lacks must not get into items(); the static_assert below guards the
    // ids.
    uint16_t id = 0;
    const char* internal_name = "";
    const char* type = "";
    const char* subtype = ""; // "" when none
    int attack = 0, defense = 0, range = 0, equip_level_min = 0, weapon_level = 0;
    std::vector<const char*> locations = {};
    // An entry that names no jobs is open to every job; the knife replaces this whole list, it
    // does not add to it.
    std::vector<const char*> jobs = {"Every Job"};
    const char* script = "";
    const char* equip_script = "";
    const char* unequip_script = "";
    uint32_t location_bits = 0; // for the classification
    int price = 0;              // an item the merchant does not trade; a ware's is its price there

    // The sample world's facts of the item (it holds every item listed here).
    const sample_world::Item& held() const { return *sample_world::item(id); }
    const char* name() const { return held().name; }
    int weight() const { return held().weight; }
    int slots() const { return held().slots; }
    int view() const { return held().class_num; } // the weapon class, for the classification
    // What the merchant asks for it and pays for it (a ware), or its own price and half of it.
    int price_buy() const
    {
        // The merchant's table wins over the entry's own price, so the web page and the shop agree
        // on what a ware costs.
        const sample_world::Ware* ware = sample_world::ware(id);
        return ware ? static_cast<int>(ware->price) : price;
    }
    int price_sell() const
    {
        // For an item that is no ware the half is an integer division: the card's price of 20
        // sells for 10, and an odd price would round down.
        const sample_world::Ware* ware = sample_world::ware(id);
        return ware ? static_cast<int>(sample_world::buy_back_price(*ware)) : price / 2;
    }
};

struct Drop {
    int item_id;
    // In percent, not a fraction: 50.0 is every second kill on average, 0.01 one in ten thousand.
    double rate_pct;
};

struct Spawn {
    const char* map;
    int amount;
    int respawn_min, respawn_max; // ms
};

// Filled by position in monsters(), without field names, so a field added or moved here must be
// added or moved there too; most fields are ints and a slip would still compile.
struct Monster {
    int id;
    const char* name;
    const char* sprite;
    int level, hp, sp, atk_min, atk_max, def, mdef, base_exp, job_exp;
    // int_ carries the underscore because int is a keyword; the document sends it under the key
    // "int".
    int str, agi, vit, int_, dex, luk;
    // race, element and size index RACES, ELEMENTS and SIZES without a bounds check, so they must
    // stay within those tables. The one monster's 4, 2 and 0 read as Insect, Earth and Small.
    int race, element, element_level, size, speed;
    bool is_mvp;
    std::vector<const char*> mode;
    std::vector<Drop> drops;
    std::vector<Spawn> spawns;
};

// The filters' names as the client's database window sends their indices.
const char* const ELEMENTS[] = {"Neutral", "Water", "Earth",  "Fire",  "Wind",
                                "Poison",  "Holy",  "Shadow", "Ghost", "Undead"};
// The position is the meaning: a monster stores the index and the race filter compares it as a
// number, so reordering the names would relabel monsters.
const char* const RACES[] = {"Formless", "Undead", "Brute",      "Plant", "Insect",
                             "Fish",     "Demon",  "Demi-Human", "Angel", "Dragon"};
const char* const SIZES[] = {"Small", "Medium", "Large"};
// Unlike the monster filters, the item type arrives as its name and is compared as text with
// Item::type, so the spelling matters here and the order does not.
const char* const ITEM_TYPES[] = {"Weapon", "Armor", "Card",          "Usable",      "Healing",
                                  "Etc",    "Ammo",  "Delay_Consume", "Shadow_Gear", "Cash"};

// Every item the database lists is one of the sample world's.
constexpr bool in_sample_world(uint16_t id)
{
    // Evaluated by the compiler in the static_assert below, which needs ITEMS to be a compile-time
    // constant.
    return std::any_of(std::begin(sample_world::ITEMS), std::end(sample_world::ITEMS),
                       [id](const sample_world::Item& i) { return i.id == id; });
}
// Stops the build when a listed id leaves the sample world, where Item::held() would otherwise
// dereference a null pointer at run time. An item added to items() needs its id added here as
// well.
static_assert(in_sample_world(sample_world::TONIC_ID) && in_sample_world(sample_world::PEBBLE_ID) &&
              in_sample_world(sample_world::GARMENT_ID) && in_sample_world(sample_world::KNIFE_ID) &&
              in_sample_world(sample_world::KNIFE_CARD) && in_sample_world(sample_world::BUCKLER_ID) &&
              in_sample_world(sample_world::CAPE_ID));

// The items of the sample world's item table. The knife's script holds the three comparisons
// the describer writes as signs (at least, at most, not equal).
const std::vector<Item>& items()
{
    // Built once, on the first call, and never changed after. The designated initialisers must
    // follow the order in which Item declares its fields; those left out keep their defaults.
    static const std::vector<Item> ITEMS = {
        {.id = sample_world::TONIC_ID,
         .internal_name = "Meadow_Tonic",
         .type = "Healing",
         .script = "itemheal rand(45,65),0;"},
        {.id = sample_world::PEBBLE_ID, .internal_name = "Pond_Pebble", .type = "Etc"},
        {.id = sample_world::GARMENT_ID,
         .internal_name = "Ferrymans_Coat",
         .type = "Armor",
         .defense = 2,
         .equip_level_min = 1,
         .locations = {"Armor"},
         .script = "bonus bMdef,1;",
         .location_bits = sample_world::GARMENT_POSITIONS},
        {.id = sample_world::KNIFE_ID,
         .internal_name = "Knife",
         .type = "Weapon",
         .subtype = "Dagger",
         .attack = 17,
         .range = sample_world::KNIFE_RANGE,
         .equip_level_min = 1,
         .weapon_level = 1,
         .locations = {"Right Hand"},
         .jobs = {"Novice", "Swordman", "Thief"},
         .script = "bonus bAtk,5; if (getrefine()>=7) bonus bCritical,3; if (readparam(bStr)<=50) bonus bHit,10; "
                   "if (readparam(bLuk)!=0) bonus bFlee,2;",
         .location_bits = sample_world::KNIFE_POSITIONS,
         .price = 50},
        {.id = sample_world::BUCKLER_ID,
         .internal_name = "Reed_Buckler",
         .type = "Armor",
         .defense = 1,
         .equip_level_min = 1,
         .locations = {"Left Hand"},
         .location_bits = sample_world::BUCKLER_POSITIONS},
        {.id = sample_world::CAPE_ID,
         .internal_name = "Wayfarers_Cape",
         .type = "Armor",
         .defense = 1,
         .equip_level_min = 1,
         .locations = {"Garment"},
         .script = "bonus bFlee,1;",
         .location_bits = sample_world::CAPE_POSITIONS},
        {.id = sample_world::KNIFE_CARD,
         .internal_name = "Hornet_Card",
         .type = "Card",
         .locations = {"Right Hand"},
         .script = "bonus bStr,1; bonus bMaxHP,50;",
         .price = 20},
    };
    return ITEMS;
}

const std::vector<Monster>& monsters()
{
    // The values follow Monster's field order: after the HP come SP 0, attack 7 to 10, defence 2,
    // magic defence 0, then the two experience values, the six stats and the filter indices.
    static const std::vector<Monster> MONSTERS = {
        {sample_world::MONSTER_CLASS,
         sample_world::MONSTER_NAME,
         "SANDCRAWLER",
         sample_world::MONSTER_LEVEL,
         sample_world::MONSTER_HP,
         0,
         7,
         10,
         2,
         0,
         12,
         8,
         3,
         6,
         2,
         0,
         8,
         3,
         4,
         2,
         1,
         0,
         400,
         false,
         {"Aggressive", "Looter"},
         {{sample_world::MONSTER_DROP_ID, 50.0}, {sample_world::KNIFE_CARD, 0.01}},
         {{sample_world::MAP_NAME, sample_world::MONSTER_COUNT, static_cast<int>(sample_world::MONSTER_RESPAWN_MIN_MS),
           static_cast<int>(sample_world::MONSTER_RESPAWN_MAX_MS)}}},
    };
    return MONSTERS;
}

const std::vector<const char*>& map_names()
{
    // The map list has rows for these names only; a spawn on a map not named here would show in
    // its monster's document but in no map's.
    static const std::vector<const char*> MAPS = {sample_world::MAP_NAME, sample_world::MAP2_NAME};
    return MAPS;
}

const Item* find_item(int id)
{
    // A linear search, fine for so few rows. The pointer returned leads into the static table, so
    // callers may keep it and must not free it.
    for (const Item& i : items())
        if (i.id == id)
            return &i;
    return nullptr;
}

const Monster* find_monster(int id)
{
    // Works like find_item: null means there is no such monster, which the endpoint answers with a
    // 404.
    for (const Monster& m : monsters())
        if (m.id == id)
            return &m;
    return nullptr;
}

// ---- queries -----------------------------------------------------------------------------

// A query the stand-in cannot answer: 400 with the message.
struct BadQuery : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Percent-decoding of a form value ("+" is a blank).
std::string decode(const std::string& text)
{
    std::string out;
    // A single pass, so the result of an escape is not decoded again: "%2541" gives "%41", not
    // "A".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // Both digits must lie inside the text: in "%4" the index i + 2 equals the size, so hi
            // becomes -1 and the second digit is not read.
            const int hi = i + 2 < text.size() ? ascii::hex_digit(text[i + 1]) : -1;
            // A failed first digit makes lo negative too, so the one test below catches a cut-off
            // escape and a wrong character in either place.
            const int lo = hi >= 0 ? ascii::hex_digit(text[i + 2]) : -1;
            if (lo < 0)
                throw BadQuery("broken percent escape");
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The byte may be anything, also one that
            // is not valid UTF-8; json_answer deals with that when it writes the text.
            out += static_cast<char>(hi * 16 + lo);
            // Steps over the two digits; the loop's own increment passes the percent sign.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The parameters of a query string ("a=1&b=x"); the first of a repeated name counts.
class Query {
  public:
    explicit Query(const std::string& query)
    {
        size_t start = 0;
        while (start < query.size()) {
            // The string is cut at "&" and "=" before anything is decoded, so an escaped "%26" or
            // "%3D" stays part of its name or value.
            size_t end = query.find('&', start);
            if (end == std::string::npos)
                end = query.size();
            const std::string pair = query.substr(start, end - start);
            start = end + 1;
            // Doubled or trailing separators are let through: "a=1&&b=2&" holds two parameters.
            if (pair.empty())
                continue;
            // The first "=" divides the pair, so a value may hold more of them. "q=" is accepted
            // with an empty value, while "q" and "=5" are refused.
            const size_t eq = pair.find('=');
            if (eq == std::string::npos || eq == 0)
                throw BadQuery("parameter without a name or value: " + pair);
            // emplace leaves an existing entry alone, which is what makes the first of a repeated
            // name count. Names are compared after decoding.
            values_.emplace(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
        }
    }

    // True also for a parameter with an empty value: "id=" asks for a single document and is
    // refused as a number, it does not fall back to the list.
    bool has(const char* name) const { return values_.count(name) != 0; }
    // Absent and empty look the same here; use has() where the difference matters.
    std::string text(const char* name) const
    {
        const auto it = values_.find(name);
        return it == values_.end() ? std::string() : it->second;
    }
    // A whole decimal number within [low, high]; `fallback` when the parameter is absent.
    int number(const char* name, int fallback, int low, int high) const
    {
        // The fallback is returned without the range check, so a caller may pass one outside [low,
        // high] to recognise an absent parameter, as the monster filters do with -1.
        const auto it = values_.find(name);
        if (it == values_.end())
            return fallback;
        const std::string& v = it->second;
        // Skips one leading minus sign; a plus sign, blanks or a lone "-" are refused by the
        // checks that follow.
        const size_t digits_at = !v.empty() && v[0] == '-' ? 1 : 0;
        if (v.size() == digits_at || v.size() - digits_at > 9 ||
            !std::all_of(v.begin() + static_cast<long>(digits_at), v.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            throw BadQuery(std::string(name) + " is not a number");
        // Cannot overflow or throw: the checks above leave at most nine digits, and 999999999 fits
        // an int of 32 bits.
        const int n = std::stoi(v);
        if (n < low || n > high)
            throw BadQuery(std::string(name) + " out of range (" + std::to_string(low) + ".." + std::to_string(high) +
                           ")");
        return n;
    }
    // Only 0 and 1 are accepted; "mvp=true" or "mvp=2" is a bad query, not a yes.
    bool flag(const char* name) const { return number(name, 0, 0, 1) == 1; }

  private:
    std::map<std::string, std::string> values_;
};

// The search text matches a name (any letter case) or, when it is a number, the id.
bool matches(const std::string& q, const std::string& name, int id)
{
    // No search text means no restriction, so a list request without q keeps every row.
    if (q.empty())
        return true;
    if (ascii::lower(name).find(ascii::lower(q)) != std::string::npos)
        return true;
    // The order of the tests matters: stoi runs only on one to nine digits, so it neither throws
    // nor overflows. The id must match as a whole: "50" does not find 501 by its id, though a name
    // containing "50" is still found above.
    return std::all_of(q.begin(), q.end(), [](char c) { return c >= '0' && c <= '9'; }) && q.size() <= 9 &&
           std::stoi(q) == id;
}

// One page of rows: the page and limit parameters, the total and the page count.
struct Page {
    int page = 1;
    int limit = 50;
};

Page page_of(const Query& q)
{
    Page p;
    // Counted from 1, so page 0 is a bad query and the subtraction in page_rows cannot go below
    // zero.
    p.page = q.number("page", 1, 1, 1000000);
    p.limit = q.number("limit", 50, 1, WebApi::MAX_LIMIT);
    return p;
}

template <class T>
json page_rows(const std::vector<const T*>& rows, const Page& p, const char* key, json (*row)(const T&))
{
    json out = json::object();
    json list = json::array();
    // Page 3 with a limit of 50 starts at row 100. A page past the end is no error: the loop does
    // not run, and the list is empty while the total and page count still hold.
    const size_t first = static_cast<size_t>(p.page - 1) * static_cast<size_t>(p.limit);
    for (size_t i = first; i < rows.size() && i < first + static_cast<size_t>(p.limit); ++i)
        list.push_back(row(*rows[i]));
    out[key] = list;
    out["total"] = rows.size();
    // Division rounded up: 101 rows at 50 a page give (101 + 49) / 50 = 3. An empty result still
    // counts as one page.
    out["pages"] = std::max<size_t>(1, (rows.size() + static_cast<size_t>(p.limit) - 1) / static_cast<size_t>(p.limit));
    return out;
}

// Sorts rows by the named key, both ways; an unknown key or direction is a bad query.
template <class T>
void sort_rows(std::vector<const T*>& rows, const Query& q,
               const std::map<std::string, std::function<bool(const T&, const T&)>>& keys)
{
    // Defaults apply only to absent parameters; an empty "sort=" is looked up as a key and
    // refused.
    const std::string key = q.has("sort") ? q.text("sort") : "id";
    const std::string dir = q.has("dir") ? q.text("dir") : "asc";
    const auto it = keys.find(key);
    if (it == keys.end())
        throw BadQuery("unknown sort key: " + key);
    if (dir != "asc" && dir != "desc")
        throw BadQuery("dir is asc or desc");
    const auto& less = it->second;
    // Descending swaps the arguments instead of negating the result. A negated "less" would call
    // equal rows smaller than each other, which the sort does not allow; this way ties keep the
    // table's order in both directions.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const T* a, const T* b) { return dir == "asc" ? less(*a, *b) : less(*b, *a); });
}

int index_of(const char* const* names, size_t count, const char* name)
{
    // Compares the exact spelling, letter case included; -1 means the name is not in the table.
    for (size_t i = 0; i < count; ++i)
        if (std::string(names[i]) == name)
            return static_cast<int>(i);
    return -1;
}

// ---- documents ---------------------------------------------------------------------------

json item_row(const Item& i)
{
    // The short form for the list. It always sends the subtype, empty or not, whereas the full
    // document leaves an empty one out.
    return {{"id", i.id},           {"name_english", i.name()}, {"type", i.type},
            {"subtype", i.subtype}, {"attack", i.attack},       {"defense", i.defense},
            {"slots", i.slots()},   {"weight", i.weight()},     {"price_buy", i.price_buy()}};
}

json item_document(const Item& i)
{
    json item = {{"id", i.id},
                 {"name", i.name()},
                 {"name_ostric", i.internal_name},
                 {"type", i.type},
                 {"attack", i.attack},
                 {"defense", i.defense},
                 {"range", i.range},
                 {"slots", i.slots()},
                 {"weight", i.weight()},
                 {"price_buy", i.price_buy()},
                 {"price_sell", i.price_sell()},
                 {"equip_level_min", i.equip_level_min},
                 {"weapon_level", i.weapon_level},
                 {"locations", i.locations},
                 {"jobs", i.jobs},
                 {"script", i.script}};
    // Empty optional texts are left out of the document entirely, so a reader has to test for the
    // key.
    if (*i.subtype)
        item["subtype"] = i.subtype;
    if (*i.equip_script)
        item["equip_script"] = i.equip_script;
    if (*i.unequip_script)
        item["unequip_script"] = i.unequip_script;
    // Drops are stored with the monsters only, so the reverse list is found by going through every
    // monster's drops. An item nobody drops gets an empty array, not a missing key.
    json dropped_by = json::array();
    for (const Monster& m : monsters())
        for (const Drop& d : m.drops)
            if (d.item_id == i.id)
                dropped_by.push_back({{"ID", m.id}, {"iName", m.name}, {"LV", m.level}, {"drop_rate_pct", d.rate_pct}});
    return {{"item", item}, {"dropped_by", dropped_by}};
}

json monster_row(const Monster& m)
{
    return {{"id", m.id},
            {"name", m.name},
            {"level", m.level},
            {"hp", m.hp},
            {"race", RACES[m.race]},
            {"element", ELEMENTS[m.element]},
            {"size", SIZES[m.size]},
            {"is_mvp", m.is_mvp}};
}

json monster_document(const Monster& m)
{
    // Starts from the list row, so a field shown in both places comes from one piece of code.
    json mon = monster_row(m);
    // The plain integer fields as key and value pairs; a new one needs only a line here.
    for (const auto& [key, value] : std::vector<std::pair<const char*, int>>{{"sp", m.sp},
                                                                             {"atk_min", m.atk_min},
                                                                             {"atk_max", m.atk_max},
                                                                             {"def", m.def},
                                                                             {"mdef", m.mdef},
                                                                             {"base_exp", m.base_exp},
                                                                             {"job_exp", m.job_exp},
                                                                             {"str", m.str},
                                                                             {"agi", m.agi},
                                                                             {"vit", m.vit},
                                                                             {"int", m.int_},
                                                                             {"dex", m.dex},
                                                                             {"luk", m.luk},
                                                                             {"speed", m.speed},
                                                                             {"element_level", m.element_level}})
        mon[key] = value;
    mon["sprite"] = m.sprite;
    mon["mode"] = m.mode;
    json spawns = json::array();
    for (const Spawn& s : m.spawns)
        spawns.push_back(
            {{"map", s.map}, {"amount", s.amount}, {"respawn_min", s.respawn_min}, {"respawn_max", s.respawn_max}});
    json drops = json::array();
    for (const Drop& d : m.drops) {
        // A drop may name an item that items() does not list; it is then sent with the name "?"
        // and its id.
        const Item* item = find_item(d.item_id);
        drops.push_back({{"item_id", d.item_id}, {"item_name", item ? item->name() : "?"}, {"rate_pct", d.rate_pct}});
    }
    return {{"monster", mon}, {"spawns_in", spawns}, {"drops", drops}};
}

struct MapRow {
    std::string map;
    int total_amount = 0;
    int distinct_mobs = 0;
};

std::vector<MapRow> map_rows()
{
    std::vector<MapRow> rows;
    for (const char* name : map_names()) {
        MapRow row{name};
        for (const Monster& m : monsters()) {
            // Summed per monster before it is counted, so a monster with two spawn entries of 3
            // and 4 on this map adds 7 to the total but only 1 to the distinct monsters.
            int here = 0;
            for (const Spawn& s : m.spawns)
                if (row.map == s.map)
                    here += s.amount;
            row.total_amount += here;
            row.distinct_mobs += here > 0 ? 1 : 0;
        }
        rows.push_back(row);
    }
    return rows;
}

json map_row(const MapRow& r)
{
    return {{"map", r.map}, {"total_amount", r.total_amount}, {"distinct_mobs", r.distinct_mobs}};
}

json map_document(const std::string& name)
{
    // One entry per spawn, not per monster: a monster with two spawn entries on the map appears
    // twice.
    json spawns = json::array();
    for (const Monster& m : monsters())
        for (const Spawn& s : m.spawns)
            if (name == s.map)
                spawns.push_back({{"mob_id", m.id},
                                  {"name", m.name},
                                  {"is_mvp", m.is_mvp},
                                  {"level", m.level},
                                  {"amount", s.amount},
                                  {"respawn_min", s.respawn_min},
                                  {"respawn_max", s.respawn_max}});
    return {{"map", name}, {"spawns", spawns}};
}

// Texts from the request (a search, a map name) may hold any bytes: bytes that are not
// UTF-8 are replaced, never thrown over.
HttpResponse json_answer(int status, const json& doc)
{
    // An indent of -1 writes the JSON on one line, closed by the newline. The replace handler is
    // needed because dump() throws on invalid UTF-8 by default, and error messages quote the
    // request's own text.
    return HttpResponse::text(status, doc.dump(-1, ' ', false, json::error_handler_t::replace) + "\n",
                              "application/json");
}

HttpResponse error_answer(int status, const std::string& message)
{
    return json_answer(status, json{{"error", message}});
}

// ---- endpoints ---------------------------------------------------------------------------

HttpResponse items_endpoint(const Query& q)
{
    // With an id the other parameters are ignored, even wrong ones. The range spans nearly all
    // ints because number() already limits the digits: text that is no number gives 400, a number
    // nobody has gives 404.
    if (q.has("id")) {
        const Item* item = find_item(q.number("id", 0, -2147483647, 2147483647));
        return item ? json_answer(200, item_document(*item)) : error_answer(404, "no item " + q.text("id"));
    }
    // An empty "type=" means no filter, the same as leaving it out.
    const std::string type = q.text("type");
    if (!type.empty() && index_of(ITEM_TYPES, std::size(ITEM_TYPES), type.c_str()) < 0)
        throw BadQuery("unknown item type: " + type);
    const Page page = page_of(q);
    std::vector<const Item*> rows;
    for (const Item& i : items())
        if (matches(q.text("q"), i.name(), i.id) && (type.empty() || type == i.type))
            rows.push_back(&i);
    using Less = std::function<bool(const Item&, const Item&)>;
    // One column for two values: an item with attack sorts by it, the others by defence. The knife
    // counts as 17, the coat as 2, and the tonic, with neither, as 0.
    const auto atkdef = [](const Item& i) { return i.attack > 0 ? i.attack : i.defense; };
    // Names and types are compared byte by byte, so capital letters sort before small ones.
    sort_rows<Item>(rows, q,
                    {{"id", Less([](const Item& a, const Item& b) { return a.id < b.id; })},
                     {"name", Less([](const Item& a, const Item& b) { return std::string(a.name()) < b.name(); })},
                     {"type", Less([](const Item& a, const Item& b) { return std::string(a.type) < b.type; })},
                     {"atkdef", Less([&](const Item& a, const Item& b) { return atkdef(a) < atkdef(b); })},
                     {"slots", Less([](const Item& a, const Item& b) { return a.slots() < b.slots(); })},
                     {"weight", Less([](const Item& a, const Item& b) { return a.weight() < b.weight(); })},
                     {"buy", Less([](const Item& a, const Item& b) { return a.price_buy() < b.price_buy(); })}});
    return json_answer(200, page_rows<Item>(rows, page, "items", item_row));
}

HttpResponse monsters_endpoint(const Query& q)
{
    if (q.has("id")) {
        const Monster* m = find_monster(q.number("id", 0, -2147483647, 2147483647));
        return m ? json_answer(200, monster_document(*m)) : error_answer(404, "no monster " + q.text("id"));
    }
    // The fallback -1 lies below the allowed range, so it can only mean that the filter is absent;
    // a request sending -1 itself is refused.
    const int element = q.number("element", -1, 0, static_cast<int>(std::size(ELEMENTS)) - 1);
    const int race = q.number("race", -1, 0, static_cast<int>(std::size(RACES)) - 1);
    const int size = q.number("size", -1, 0, static_cast<int>(std::size(SIZES)) - 1);
    const bool mvp = q.flag("mvp");
    const bool natural = q.flag("natural");
    // 0 stands for no limit at either end, so "lv_max=0" does not mean up to level 0. A minimum
    // above the maximum is no error and simply matches nothing.
    const int lv_min = q.number("lv_min", 0, 0, 1000);
    const int lv_max = q.number("lv_max", 0, 0, 1000);
    const Page page = page_of(q);
    std::vector<const Monster*> rows;
    for (const Monster& m : monsters())
        if (matches(q.text("q"), m.name, m.id) && (element < 0 || element == m.element) &&
            (race < 0 || race == m.race) && (size < 0 || size == m.size) && (!mvp || m.is_mvp) &&
            (!natural || !m.spawns.empty()) && (lv_min == 0 || m.level >= lv_min) && (lv_max == 0 || m.level <= lv_max))
            rows.push_back(&m);
    using Less = std::function<bool(const Monster&, const Monster&)>;
    // Makes a comparison from a pointer to an int field. The field is captured by value, because
    // the function is called after by() has returned.
    const auto by = [](int Monster::*field) {
        return Less([field](const Monster& a, const Monster& b) { return a.*field < b.*field; });
    };
    // Attack sorts by its upper value. Race, element and size sort by their index, so in the order
    // of the name tables and not alphabetically.
    sort_rows<Monster>(rows, q,
                       {{"id", by(&Monster::id)},
                        {"name", Less([](const Monster& a, const Monster& b) { return std::string(a.name) < b.name; })},
                        {"lv", by(&Monster::level)},
                        {"hp", by(&Monster::hp)},
                        {"atk", by(&Monster::atk_max)},
                        {"def", by(&Monster::def)},
                        {"race", by(&Monster::race)},
                        {"element", by(&Monster::element)},
                        {"size", by(&Monster::size)},
                        {"speed", by(&Monster::speed)}});
    return json_answer(200, page_rows<Monster>(rows, page, "monsters", monster_row));
}

HttpResponse maps_endpoint(const Query& q)
{
    // Must outlive the rows below, which point into it; the answer is built before it goes out of
    // scope.
    const std::vector<MapRow> all = map_rows();
    if (q.has("id")) {
        // A map's id is its name, compared exactly, unlike the search, which ignores letter case.
        const std::string name = q.text("id");
        for (const MapRow& r : all)
            if (r.map == name)
                return json_answer(200, map_document(name));
        return error_answer(404, "no map " + name);
    }
    // Maps have no sort parameter: they stay in the order of map_names(), and a "sort" sent along
    // is ignored.
    const Page page = page_of(q);
    std::vector<const MapRow*> rows;
    // The id -1 keeps a search for digits from matching by number, since a text of digits alone is
    // never negative; maps are found by name only.
    for (const MapRow& r : all)
        if (matches(q.text("q"), r.map, -1))
            rows.push_back(&r);
    return json_answer(200, page_rows<MapRow>(rows, page, "maps", map_row));
}

HttpResponse classify_endpoint()
{
    // An object keyed by the item's id as text, since JSON keys are strings. Each value is a pair
    // whose order counts: location bits first, then the view.
    json list = json::object();
    for (const Item& i : items())
        list[std::to_string(i.id)] = json::array({i.location_bits, i.view()});
    return json_answer(200, json{{"items", list}});
}

// Newest first; the dates sort as text.
HttpResponse news_endpoint()
{
    const json news = json::array({
        {{"date", "2025-06-02"},
         {"items",
          {"Item details: the Knife and the Hornet Card carry bonus scripts with conditions.",
           "Database: the sample world's items, monsters and maps can be browsed.",
           "The local server answers the web API's requests beside the game port."}}},
        {{"date", "2025-05-12"},
         {"items", {"The sample world: a meadow with a pond, a portal to the yard behind it, and a ferryman."}}},
    });
    return json_answer(200, news);
}

} // namespace

// ---- WebApi ------------------------------------------------------------------------------

WebApi::WebApi(Report report) : report_(std::move(report)) {}

WebApi::~WebApi() = default;

fixtures::HttpLimits WebApi::limits()
{
    // Static, so the limits can be read without a running server; start() passes the same values
    // on.
    fixtures::HttpLimits l;
    l.max_line = 4096;
    l.max_headers = 64;
    l.max_head = 16 * 1024;
    l.max_body = 16 * 1024; // the documents are fetched with GET: no body is needed
    l.request_timeout_ms = 15000;
    l.max_connections = 32;
    return l;
}

bool WebApi::start(uint16_t port, std::string* error)
{
    fixtures::HttpServerOptions options;
    options.port = port;
    options.keep_requests = false; // reported, not kept: the server may run for days
    options.limits = limits();
    try {
        // The handler keeps a pointer to this object, so the object must stay in place while the
        // server lives; the class cannot be copied. If the constructor throws, server_ keeps what
        // it held before.
        server_ = std::make_unique<fixtures::HttpServer>(
            [this](const HttpRequest& request) {
                HttpResponse response = answer(request);
                // The report is optional: calling an empty std::function would throw. It comes
                // after the answer because the line includes the status.
                if (report_)
                    report_("web " + request.method + " " + request.target + " " + std::to_string(response.status));
                return response;
            },
            options);
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    return true;
}

// 0 until start() has succeeded. After a start with port 0 this is how to learn which port was
// picked.
uint16_t WebApi::port() const { return server_ ? server_->port() : 0; }

std::string WebApi::base_url() const { return server_ ? server_->base_url() : std::string(); }

HttpResponse WebApi::answer(const HttpRequest& request)
{
    // Checked before the query is looked at, so a POST with a broken query gets 405, not 400.
    if (request.method != "GET")
        return error_answer(405, "only GET is served");
    try {
        // Parsed before the path is compared, so a broken query is a 400 even where the path is
        // unknown. It stays inside the try block because the constructor throws.
        const Query query(request.query);
        if (request.path == "/database/items.php")
            return items_endpoint(query);
        if (request.path == "/database/monsters.php")
            return monsters_endpoint(query);
        if (request.path == "/database/maps.php")
            return maps_endpoint(query);
        if (request.path == "/database/item_classify.php")
            return classify_endpoint();
        if (request.path == "/news.json")
            return news_endpoint();
        return error_answer(404, "no such document");
    } catch (const BadQuery& e) {
        // This handler must stand before the general one: BadQuery is itself a std::exception, and
        // in the other order each bad query would come back as a 500.
        return error_answer(400, e.what());
    } catch (const std::exception& e) {
        return error_answer(500, e.what());
    }
}
