#pragma once

// Route guidance across maps.
//
// The portal graph: every portal (a link) is a node; an edge from link A to link B
// means "after taking portal A, walk to portal B", at a cost in cells. It is read once
// from two tables the data archives carry as Lua source text (NAV_LINK_TABLE_PATH and
// NAV_DISTANCE_TABLE_PATH); a small lexer cuts the text into strings, numbers, braces
// and commas and skips everything else, and two parsers pick fields by position. The
// text is never run.
//
// Navigation plans a route to a target map and cell (straight on the current map, or
// through a chain of portals) and keeps, frame by frame, a cell path from the player
// to the next goal for the route trail. It moves nothing; the player walks.

#include "resources/altitude.h"
#include "resources/pathfinding.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// ---- table paths -------------------------------------------------------------------

inline constexpr const char* NAV_LINK_TABLE_PATH = "data\\luafiles514\\lua files\\navigation\\navi_link_krpri.lub";
inline constexpr const char* NAV_DISTANCE_TABLE_PATH =
    "data\\luafiles514\\lua files\\navigation\\navi_linkdistance_krpri.lub";

// ---- graph -------------------------------------------------------------------------

struct NaviLink {
    std::string map;      // map the portal stands on, as written in the table
    uint32_t id = 0;      // never 0; the key of the link
    int16_t x = 0;        // portal cell column on map
    int16_t y = 0;        // portal cell row on map
    std::string dest_map; // map the portal leads to
    int16_t dest_x = 0;   // arrival cell column on dest_map
    int16_t dest_y = 0;   // arrival cell row on dest_map
};

struct NavEdge {
    uint32_t to = 0;   // target link id (may name no link when the distance table does)
    uint32_t cost = 0; // walking cost in cells
    bool operator==(const NavEdge&) const = default;
};

struct NavGraph {
    std::unordered_map<uint32_t, NaviLink> links;                     // every accepted link row, by id
    std::unordered_map<uint32_t, std::vector<NavEdge>> edges;         // outgoing edges, in the order added
    std::unordered_map<std::string, std::vector<uint32_t>> map_links; // ids standing on each map, in table
                                                                      // order; once per accepted row

    // For every portal that leads to another map with links: cost 1 to each portal of
    // the destination within 3 cells of the arrival cell, then the Manhattan distance to
    // each portal still without an edge. Logs the count of the first kind.
    void build_cross_map_edges();
};

// ---- table lexer and parsers -------------------------------------------------------

namespace nav {

enum TokenKind : int {
    TOKEN_STRING = 0,
    TOKEN_NUMBER = 1,
    TOKEN_OPEN = 2,  // "{"
    TOKEN_CLOSE = 3, // "}"
    TOKEN_COMMA = 4,
    TOKEN_END = 5,
};

struct Token {
    int kind = TOKEN_END; // a TokenKind
    std::string text;     // a string's bytes (no quotes) or a number's characters (with sign)
    int number = 0;       // a number's value, clamped to the int range; 0 for the others
};

// Strings ("..." without escapes; an unclosed one runs to the end), numbers (an
// optional '-' and digits), braces and commas. White space, "--" comments and every
// other run of characters (names, '=', brackets) are skipped. Reads the range in
// place; the range must outlive the lexer.
class Lexer {
  public:
    Lexer(const uint8_t* begin, const uint8_t* end) : pos_(begin), end_(end) {}

    Token next();

  private:
    const uint8_t* pos_; // next byte to read
    const uint8_t* end_; // one past the last byte
};

// Reads the link table into the graph; true when at least one row was accepted.
bool parse_links(const std::vector<uint8_t>& bytes, NavGraph& graph);

// Reads the distance table's edges into the graph.
void parse_distances(const std::vector<uint8_t>& bytes, NavGraph& graph);

} // namespace nav

// ---- route guidance ----------------------------------------------------------------

struct RouteStep {
    std::string map; // map the portal stands on
    int16_t x = 0;   // portal cell column
    int16_t y = 0;   // portal cell row
};

// Expanded nodes allowed to one cell search of the per-frame update.
constexpr int NAV_MAX_NODES = 50000;

class Navigation {
  public:
    enum State : int {
        IDLE = 0,      // no guidance; update does nothing
        SAME_MAP = 1,  // towards (target_x, target_y) on the current map
        CROSS_MAP = 2, // towards the portal of steps at step_index
    };

    // Reads the link table and, when it gave a link, the distance table, then adds the
    // cross-map edges. True when at least one link was read.
    bool load_graph(const std::vector<uint8_t>& link_bytes, const std::vector<uint8_t>& distance_bytes);

    // Plans guidance from the player's cell (x, y) on map to (tx, ty) on target.
    void set_target(const std::string& map, int x, int y, const std::string& target, int tx, int ty);

    // Once a frame while state is not IDLE: advances the route and keeps path up to
    // date for the player's cell (x, y) on map.
    void update(const std::string& map, int x, int y, const Altitude& grid);

    // A map change has been taken over: the route goes on with its first remaining
    // portal on the new map, or with the target cell when the new map is the target's.
    void on_map_change(const std::string& new_map);

    void cancel();

    NavGraph graph;               // the portal graph, filled once by load_graph
    int state = IDLE;             // a State
    std::string target_map;       // map of the target; valid from set_target on
    int16_t target_x = 0;         // target cell column
    int16_t target_y = 0;         // target cell row
    std::vector<RouteStep> steps; // portals to take, in order (CROSS_MAP)
    int step_index = 0;           // index into steps of the portal walked to; may equal steps.size()
                                  // once the last portal was reached and the map change is pending
    NavPath path;                 // cells from where the player stood at the last search to the goal

  private:
    void finish();

    // The last cell search that found nothing, so that it is not repeated every frame
    // while neither the player's cell nor the goal changes.
    bool failed_valid_ = false; // the fields below hold a failed search
    std::string failed_map_;    // map of that search
    int failed_x_ = 0;          // player cell of that search
    int failed_y_ = 0;
    int failed_goal_x_ = 0; // goal cell of that search
    int failed_goal_y_ = 0;
};
