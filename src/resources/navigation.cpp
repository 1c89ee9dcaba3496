#include "resources/navigation.h"

#include "services/log.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

// ---- types -------------------------------------------------------------------------

namespace {

// Fields of a link row, counting from 0: map, id, four unused values, x, y, dest_map,
// dest_x, dest_y. Fields and separators alternate whatever their kinds, so the row's
// last field is its 21st token.
constexpr int LINK_FIELDS = 11;
constexpr int LINK_ROW_TOKENS = 2 * LINK_FIELDS - 1;

// Values of a distance entry: a name ("NULL" for none), the target id, the distance
// in cells and one unused value.
constexpr int DISTANCE_VALUES = 4;
constexpr int DISTANCE_USED_VALUES = 3;

constexpr int PORTAL_REACH = 2; // a portal or target within this many cells on both axes is reached
constexpr int PATH_KEEP = 2;    // the path stays while its first cell is this close on both axes
constexpr int ARRIVAL_SNAP = 3; // a destination portal this close to the arrival cell costs 1

struct QueueEntry {
    uint32_t id;   // link id
    uint32_t cost; // cells from the player to this link
};

// Puts the smallest cost on top of the standard heap algorithms.
struct QueueOrder {
    bool operator()(const QueueEntry& a, const QueueEntry& b) const { return a.cost > b.cost; }
};

// ---- internal helpers --------------------------------------------------------------

bool is_blank(uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Characters that end a skipped run.
bool ends_run(uint8_t c) { return is_blank(c) || c == '"' || c == ',' || c == '{' || c == '}'; }

uint32_t saturate_u32(int64_t value)
{
    if (value < 0)
        return 0;
    return value > static_cast<int64_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(value);
}

// Cells between a player coordinate and a coordinate of the table, which the route
// code compares as unsigned 16-bit values.
int64_t distance_to_u16(int player, int16_t table)
{
    return std::llabs(static_cast<int64_t>(player) - static_cast<int64_t>(static_cast<uint16_t>(table)));
}

// After a "{" was read: skips tokens up to its matching "}". False when the text ends
// first.
bool skip_table(nav::Lexer& lexer)
{
    int depth = 1;
    for (;;) {
        nav::Token t = lexer.next();
        if (t.kind == nav::TOKEN_END)
            return false;
        if (t.kind == nav::TOKEN_OPEN)
            ++depth;
        else if (t.kind == nav::TOKEN_CLOSE && --depth == 0)
            return true;
    }
}

// Reads until the first "{"; false when the text ends first.
bool find_table(nav::Lexer& lexer)
{
    for (;;) {
        nav::Token t = lexer.next();
        if (t.kind == nav::TOKEN_END)
            return false;
        if (t.kind == nav::TOKEN_OPEN)
            return true;
    }
}

// A token, or the one after it when it is a comma.
nav::Token comma_skipping_read(nav::Lexer& lexer)
{
    nav::Token t = lexer.next();
    if (t.kind == nav::TOKEN_COMMA)
        t = lexer.next();
    return t;
}

struct LinkRow {
    NaviLink link;
    bool complete = false; // all 11 fields were read and no nested table stood among them
    bool ended = false;    // the text ended inside the row
};

// After a row's "{": reads its fields and everything up to its own "}", so a row with
// a trailing comma or extra fields (which keeps its first 11) never ends the table.
LinkRow read_link_row(nav::Lexer& lexer)
{
    LinkRow row;
    bool nested = false;
    int index = 0; // token position inside the row
    for (;; ++index) {
        nav::Token t = lexer.next();
        if (t.kind == nav::TOKEN_END) {
            row.ended = true;
            break;
        }
        if (t.kind == nav::TOKEN_CLOSE)
            break;
        if (t.kind == nav::TOKEN_OPEN) {
            nested = nested || index < LINK_ROW_TOKENS;
            if (!skip_table(lexer)) {
                row.ended = true;
                break;
            }
            continue;
        }
        if (index >= LINK_ROW_TOKENS || index % 2 != 0)
            continue; // a separator, or past the last field
        switch (index / 2) {
        case 0:
            row.link.map = t.text;
            break;
        case 1:
            row.link.id = static_cast<uint32_t>(t.number);
            break;
        case 6:
            row.link.x = static_cast<int16_t>(t.number);
            break;
        case 7:
            row.link.y = static_cast<int16_t>(t.number);
            break;
        case 8:
            row.link.dest_map = t.text;
            break;
        case 9:
            row.link.dest_x = static_cast<int16_t>(t.number);
            break;
        case 10:
            row.link.dest_y = static_cast<int16_t>(t.number);
            break;
        default:
            break; // unused fields
        }
    }
    row.complete = index >= LINK_ROW_TOKENS && !nested;
    return row;
}

struct DistanceEntry {
    nav::Token values[DISTANCE_VALUES]; // the entry's values, commas left out
    int count = 0;                      // values read, at most DISTANCE_VALUES
    bool nested = false;                // a table stood inside the entry
    bool ended = false;                 // the text ended inside the entry
};

// After an entry's "{": reads its values and everything up to its own "}", so the
// next entry of the same block is read as well.
DistanceEntry read_distance_entry(nav::Lexer& lexer)
{
    DistanceEntry entry;
    for (;;) {
        nav::Token t = lexer.next();
        if (t.kind == nav::TOKEN_END) {
            entry.ended = true;
            return entry;
        }
        if (t.kind == nav::TOKEN_CLOSE)
            return entry;
        if (t.kind == nav::TOKEN_COMMA)
            continue;
        if (t.kind == nav::TOKEN_OPEN) {
            entry.nested = true;
            if (!skip_table(lexer)) {
                entry.ended = true;
                return entry;
            }
            continue;
        }
        if (entry.count < DISTANCE_VALUES)
            entry.values[entry.count++] = std::move(t);
    }
}

} // namespace

// ---- lexer -------------------------------------------------------------------------

nav::Token nav::Lexer::next()
{
    for (;;) {
        while (pos_ < end_ && is_blank(*pos_))
            ++pos_;
        if (end_ - pos_ >= 2 && pos_[0] == '-' && pos_[1] == '-') {
            while (pos_ < end_ && *pos_ != '\n')
                ++pos_;
            continue;
        }
        Token token;
        if (pos_ == end_)
            return token; // TOKEN_END
        const uint8_t c = *pos_;
        if (c == '{' || c == '}' || c == ',') {
            token.kind = c == '{' ? TOKEN_OPEN : c == '}' ? TOKEN_CLOSE : TOKEN_COMMA;
            ++pos_;
            return token;
        }
        if (c == '"') {
            const uint8_t* start = ++pos_;
            while (pos_ < end_ && *pos_ != '"')
                ++pos_;
            token.kind = TOKEN_STRING;
            token.text.assign(start, pos_);
            if (pos_ < end_)
                ++pos_; // the closing quote
            return token;
        }
        if (is_digit(c) || c == '-') { // "--" was taken as a comment above
            const uint8_t* start = pos_;
            const bool negative = c == '-';
            if (negative)
                ++pos_;
            // Accumulated in 64 bits and held at the int range, so a long run of digits
            // cannot overflow.
            int64_t value = 0;
            while (pos_ < end_ && is_digit(*pos_)) {
                value = std::min<int64_t>(value * 10 + (*pos_ - '0'), int64_t{INT_MAX} + 1);
                ++pos_;
            }
            if (negative)
                value = -value;
            token.kind = TOKEN_NUMBER;
            token.text.assign(start, pos_);
            token.number = static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
            return token;
        }
        // Names, '=', brackets and any other run: skipped with the digits and hyphens in it.
        while (pos_ < end_ && !ends_run(*pos_))
            ++pos_;
    }
}

// ---- table parsers -----------------------------------------------------------------

// The link table: rows of 11 fields inside one outer table,
//   { { "map", id, a, b, c, d, x, y, "dest_map", dest_x, dest_y }, ... }
// Names, '=' and comments around them are skipped by the lexer. A row whose id is 0,
// whose map is empty or which has fewer than 11 fields is dropped; a later row with
// the same id replaces the earlier one.
bool nav::parse_links(const std::vector<uint8_t>& bytes, NavGraph& graph)
{
    Lexer lexer(bytes.data(), bytes.data() + bytes.size());
    if (!find_table(lexer))
        return false;
    int accepted = 0;
    for (;;) {
        Token t = lexer.next();
        if (t.kind == TOKEN_END || t.kind == TOKEN_CLOSE)
            break;
        if (t.kind != TOKEN_OPEN)
            continue;
        LinkRow row = read_link_row(lexer);
        if (row.complete && row.link.id != 0 && !row.link.map.empty()) {
            const uint32_t id = row.link.id;
            graph.map_links[row.link.map].push_back(id);
            graph.links[id] = std::move(row.link);
            ++accepted;
        }
        if (row.ended)
            break;
    }
    log_write("[Nav] Parsed %d links from navi_link\n", accepted);
    return accepted != 0;
}

// The distance table: sections of a header string and number, each followed by blocks
// of a from-id and its entries,
//   { "map", n, { from_id, { "name", to_id, distance, v }, ... }, ..., "map", n, ... }
// An entry whose name is "NULL", whose target is 0 or which has fewer than three values
// adds nothing.
void nav::parse_distances(const std::vector<uint8_t>& bytes, NavGraph& graph)
{
    Lexer lexer(bytes.data(), bytes.data() + bytes.size());
    if (!find_table(lexer))
        return;
    int count = 0;
    Token t;
    bool held = false; // t already holds the next section's header string
    for (;;) {
        if (!held)
            t = lexer.next();
        held = false;
        if (t.kind == TOKEN_END || t.kind == TOKEN_CLOSE)
            break;
        if (t.kind != TOKEN_STRING)
            continue;
        if (comma_skipping_read(lexer).kind != TOKEN_NUMBER)
            continue;

        // Section: blocks until the next header string.
        bool done = false;
        while (!done && !held) {
            Token s = lexer.next();
            if (s.kind == TOKEN_END) {
                done = true;
            } else if (s.kind == TOKEN_STRING) {
                t = std::move(s);
                held = true;
            } else if (s.kind == TOKEN_OPEN) {
                Token from = comma_skipping_read(lexer);
                if (from.kind != TOKEN_NUMBER) {
                    // Not a block: skip to its "}", counting the token just read.
                    if (from.kind == TOKEN_END)
                        done = true;
                    else if (from.kind == TOKEN_OPEN)
                        done = !skip_table(lexer) || !skip_table(lexer);
                    else if (from.kind != TOKEN_CLOSE)
                        done = !skip_table(lexer);
                    continue;
                }
                const uint32_t from_id = static_cast<uint32_t>(from.number);
                for (;;) {
                    Token b = lexer.next();
                    if (b.kind == TOKEN_END) {
                        done = true;
                        break;
                    }
                    if (b.kind == TOKEN_CLOSE)
                        break;
                    if (b.kind != TOKEN_OPEN)
                        continue;
                    DistanceEntry entry = read_distance_entry(lexer);
                    if (!entry.nested && entry.count >= DISTANCE_USED_VALUES && entry.values[0].text != "NULL" &&
                        entry.values[1].number != 0) {
                        graph.edges[from_id].push_back({static_cast<uint32_t>(entry.values[1].number),
                                                        static_cast<uint32_t>(entry.values[2].number)});
                        ++count;
                    }
                    if (entry.ended) {
                        done = true;
                        break;
                    }
                }
            }
        }
        if (done)
            break;
    }
    log_write("[Nav] Parsed %d same-map edges from navi_linkdistance\n", count);
}

// ---- graph -------------------------------------------------------------------------

void NavGraph::build_cross_map_edges()
{
    int count = 0;
    for (const auto& [id, link] : links) {
        if (link.dest_map == link.map)
            continue;
        auto dest = map_links.find(link.dest_map);
        if (dest == map_links.end())
            continue;
        const int arrival_x = static_cast<uint16_t>(link.dest_x);
        const int arrival_y = static_cast<uint16_t>(link.dest_y);
        std::vector<NavEdge>& out = edges[id];
        for (uint32_t other_id : dest->second) {
            auto other = links.find(other_id);
            if (other == links.end())
                continue;
            if (std::abs(static_cast<uint16_t>(other->second.x) - arrival_x) <= ARRIVAL_SNAP &&
                std::abs(static_cast<uint16_t>(other->second.y) - arrival_y) <= ARRIVAL_SNAP) {
                out.push_back({other_id, 1});
                ++count;
            }
        }
        for (uint32_t other_id : dest->second) {
            auto other = links.find(other_id);
            if (other == links.end())
                continue;
            bool has_edge = std::any_of(out.begin(), out.end(), [&](const NavEdge& e) { return e.to == other_id; });
            if (!has_edge) {
                const int cost = std::abs(arrival_x - static_cast<uint16_t>(other->second.x)) +
                                 std::abs(arrival_y - static_cast<uint16_t>(other->second.y));
                out.push_back({other_id, static_cast<uint32_t>(cost)});
            }
        }
    }
    log_write("[Nav] Built %d cross-map edges\n", count);
}

// ---- route guidance ----------------------------------------------------------------

bool Navigation::load_graph(const std::vector<uint8_t>& link_bytes, const std::vector<uint8_t>& distance_bytes)
{
    if (!nav::parse_links(link_bytes, graph))
        return false;
    nav::parse_distances(distance_bytes, graph);
    graph.build_cross_map_edges();
    return true;
}

void Navigation::set_target(const std::string& map, int x, int y, const std::string& target, int tx, int ty)
{
    target_map = target;
    target_x = static_cast<int16_t>(tx);
    target_y = static_cast<int16_t>(ty);
    path.clear();
    steps.clear();
    step_index = 0;
    failed_valid_ = false;

    if (map == target) {
        state = SAME_MAP;
        log_write("[Nav] Same-map nav to %s (%d,%d)\n", target.c_str(), tx, ty);
        return;
    }
    state = CROSS_MAP;
    log_write("[Nav] Cross-map nav from %s to %s (%d,%d)\n", map.c_str(), target.c_str(), tx, ty);
    auto here = graph.map_links.find(map);
    if (here == graph.map_links.end()) {
        log_write("[Nav] No links on current map %s — falling back to same-map\n", map.c_str());
        state = SAME_MAP;
        return;
    }

    // Dijkstra over links: from the player to each portal of this map, then along the
    // edges, until a portal on or into the target map is taken. Sums are held at the
    // 32-bit limit, so a huge distance from the table cannot wrap into a short one.
    std::unordered_map<uint32_t, uint32_t> best; // cheapest cost found per link
    std::unordered_map<uint32_t, uint32_t> from; // link each one was reached from
    std::vector<QueueEntry> queue;
    auto push = [&](uint32_t id, uint32_t cost) {
        queue.push_back({id, cost});
        std::push_heap(queue.begin(), queue.end(), QueueOrder{});
    };
    for (uint32_t id : here->second) {
        auto link = graph.links.find(id);
        if (link == graph.links.end())
            continue;
        const uint32_t cost = saturate_u32(distance_to_u16(x, link->second.x) + distance_to_u16(y, link->second.y));
        best[id] = cost;
        push(id, cost);
    }
    uint32_t last = 0;
    bool found = false;
    while (!queue.empty()) {
        std::pop_heap(queue.begin(), queue.end(), QueueOrder{});
        const QueueEntry entry = queue.back();
        queue.pop_back();
        if (best[entry.id] < entry.cost)
            continue;
        auto link = graph.links.find(entry.id);
        if (link == graph.links.end())
            continue; // the distance table named a link the link table lacks
        if (link->second.dest_map == target || link->second.map == target) {
            last = entry.id;
            found = true;
            break;
        }
        auto out = graph.edges.find(entry.id);
        if (out == graph.edges.end())
            continue;
        for (const NavEdge& edge : out->second) {
            const uint32_t cost = saturate_u32(int64_t{entry.cost} + int64_t{edge.cost});
            auto [known, inserted] = best.try_emplace(edge.to, cost);
            if (inserted || cost < known->second) {
                known->second = cost;
                from[edge.to] = entry.id;
                push(edge.to, cost);
            }
        }
    }
    if (!found) {
        log_write("[Nav] No route found to %s\n", target.c_str());
        state = IDLE;
        return;
    }

    // Costs never fall along an edge, so the predecessors form a tree back to a portal
    // of this map.
    std::vector<uint32_t> chain{last};
    for (auto p = from.find(last); p != from.end() && p->second != 0; p = from.find(p->second))
        chain.push_back(p->second);
    std::reverse(chain.begin(), chain.end());
    for (uint32_t id : chain) {
        const NaviLink& link = graph.links.at(id);
        steps.push_back({link.map, link.x, link.y});
    }
    log_write("[Nav] Route has %zu portal steps\n", steps.size());
    for (const RouteStep& step : steps)
        log_write("[Nav]   -> %s (%d,%d)\n", step.map.c_str(), static_cast<int>(static_cast<uint16_t>(step.x)),
                  static_cast<int>(static_cast<uint16_t>(step.y)));
}

void Navigation::update(const std::string& map, int x, int y, const Altitude& grid)
{
    if (state == IDLE)
        return;
    int goal_x = target_x;
    int goal_y = target_y;

    if (state == CROSS_MAP) {
        const size_t count = steps.size();
        const size_t index = step_index > 0 ? static_cast<size_t>(step_index) : 0;
        if (index < count && steps[index].map == map) {
            goal_x = static_cast<uint16_t>(steps[index].x);
            goal_y = static_cast<uint16_t>(steps[index].y);
            if (std::abs(x - goal_x) <= PORTAL_REACH && std::abs(y - goal_y) <= PORTAL_REACH)
                step_index = static_cast<int>(index) + 1; // reached; the map change is still to come
        } else if (index > 0 && index <= count && steps[index - 1].map == map) {
            // The portal of this map was reached and the map change has not come yet:
            // keep guiding to it.
            goal_x = static_cast<uint16_t>(steps[index - 1].x);
            goal_y = static_cast<uint16_t>(steps[index - 1].y);
        } else if (map == target_map) {
            state = SAME_MAP;
        } else {
            finish(); // off the route
            return;
        }
    }

    if (state == SAME_MAP) {
        if (std::abs(x - target_x) <= PORTAL_REACH && std::abs(y - target_y) <= PORTAL_REACH) {
            finish();
            return;
        }
    }

    if (!path.empty() && std::abs(path.front().first - x) <= PATH_KEEP &&
        std::abs(path.front().second - y) <= PATH_KEEP)
        return;
    if (failed_valid_ && failed_map_ == map && failed_x_ == x && failed_y_ == y && failed_goal_x_ == goal_x &&
        failed_goal_y_ == goal_y) {
        path.clear();
        return; // nothing changed since the last search found no path
    }
    path = nav_path_search(x, y, goal_x, goal_y, grid, NAV_MAX_NODES);
    failed_valid_ = path.empty();
    if (failed_valid_) {
        failed_map_ = map;
        failed_x_ = x;
        failed_y_ = y;
        failed_goal_x_ = goal_x;
        failed_goal_y_ = goal_y;
    }
}

void Navigation::on_map_change(const std::string& new_map)
{
    path.clear();
    failed_valid_ = false;
    if (state != CROSS_MAP)
        return;
    if (new_map == target_map) {
        state = SAME_MAP;
        return;
    }
    // Reaching a portal already moved step_index past it; a map change that came first
    // passes over the portal not reached. Either way: the first remaining step here.
    for (size_t i = step_index > 0 ? static_cast<size_t>(step_index) : 0; i < steps.size(); ++i) {
        if (steps[i].map == new_map) {
            step_index = static_cast<int>(i);
            return;
        }
    }
    // No remaining step on this map: update ends the guidance unless the player is back
    // beside the portal just taken.
}

void Navigation::cancel() { finish(); }

void Navigation::finish()
{
    state = IDLE;
    path.clear();
    steps.clear();
    step_index = 0;
    failed_valid_ = false;
}
