/*
 * Checks portal navigation from table text to the last step: tokens, the two parsers that fill a
 * NavGraph, the edges load_graph adds, route planning in set_target, and guidance through update
 * and on_map_change. The text helpers flatten tokens, graphs, routes and paths into strings, so
 * most cases are a row of input and expected text. Order matters in the route tests: the graph is
 * loaded first, set_target then plans the portal steps, and a path of cells appears only once
 * update has run with a grid. LogCapture redirects the log to a temporary file, so where it is
 * created decides which lines a test sees.
 */
#include "resources/navigation.h"

#include "services/log.h"
#include "support/map_writer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using test_support::altitude_grid;

// ---- helpers -----------------------------------------------------------------------

// Captures what the code under test logs, for the life of the object.
class LogCapture {
  public:
    // The log is opened by a free function, not held by this object, so tests keep one capture
    // alive at a time and end its scope before the next begins.
    LogCapture() { log_open((dir_ / "nav.log").string().c_str()); }
    ~LogCapture() { log_close(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Reads the file while the log is still open, so it relies on each line having reached the
    // file by the time it is called.
    std::string text() const { return test_support::read_file(dir_ / "nav.log"); }

  private:
    // Destroyed after the destructor body has run, so log_close comes before the directory goes
    // away.
    test_support::TempDir dir_;
};

// Copies by length and adds no terminating zero, so the parsers have to stop at the end of the
// buffer.
std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Runs the lexer to its end and joins the tokens with spaces. Strings get quotes, and numbers show
// both their spelling and their value, as in #-3=-3, so a clamped value stands out.
std::string tokens_text(const std::string& source)
{
    // A named local keeps the buffer alive while the lexer works from the two pointers; for empty
    // text they are equal.
    std::vector<uint8_t> bytes = bytes_of(source);
    nav::Lexer lexer(bytes.data(), bytes.data() + bytes.size());
    std::string text;
    // Caps the loop at 1000 tokens, so a lexer that never reports its end fails with the "(no
    // end)" text instead of hanging the test run.
    for (int guard = 0; guard < 1000; ++guard) {
        nav::Token t = lexer.next();
        if (t.kind == nav::TOKEN_END)
            return text;
        if (!text.empty())
            text += ' ';
        switch (t.kind) {
        case nav::TOKEN_STRING:
            text += "\"" + t.text + "\"";
            break;
        case nav::TOKEN_NUMBER:
            text += "#" + t.text + "=" + std::to_string(t.number);
            break;
        case nav::TOKEN_OPEN:
            text += "{";
            break;
        case nav::TOKEN_CLOSE:
            text += "}";
            break;
        case nav::TOKEN_COMMA:
            text += ",";
            break;
        // No expected string contains a question mark, so a token of another kind always shows up
        // as a mismatch.
        default:
            text += "?";
            break;
        }
    }
    return text + " (no end)";
}

// "id map(x,y)->dest(x,y); ..." by id.
std::string links_text(const NavGraph& graph)
{
    // Sorting by id makes the text independent of the order in which graph.links is walked. The
    // pointers refer into the graph, which the caller keeps alive during the call.
    std::map<uint32_t, const NaviLink*> sorted;
    for (const auto& [id, link] : graph.links)
        sorted[id] = &link;
    std::string text;
    for (const auto& [id, link] : sorted) {
        if (!text.empty())
            text += "; ";
        text += std::to_string(id) + " " + link->map + "(" + std::to_string(link->x) + "," + std::to_string(link->y) +
                ")->" + link->dest_map + "(" + std::to_string(link->dest_x) + "," + std::to_string(link->dest_y) + ")";
    }
    return text;
}

// "map:id,id; ..." by map name.
std::string map_links_text(const NavGraph& graph)
{
    // Only the map names are sorted; the ids keep their stored order and their repeats, which is
    // how "alpha:1,1" can show one id listed twice.
    std::map<std::string, std::vector<uint32_t>> sorted(graph.map_links.begin(), graph.map_links.end());
    std::string text;
    for (const auto& [map, ids] : sorted) {
        if (!text.empty())
            text += "; ";
        text += map + ":";
        for (size_t i = 0; i < ids.size(); ++i)
            text += (i ? "," : "") + std::to_string(ids[i]);
    }
    return text;
}

// "from->to:cost from->to:cost; ..." by from id, each list in its order.
std::string edges_text(const NavGraph& graph)
{
    std::map<uint32_t, std::vector<NavEdge>> sorted(graph.edges.begin(), graph.edges.end());
    std::string text;
    for (const auto& [from, list] : sorted) {
        // A from-id with an empty list prints nothing, so the comparison does not tell it apart
        // from an id with no entry.
        if (list.empty())
            continue;
        if (!text.empty())
            text += "; ";
        for (size_t i = 0; i < list.size(); ++i)
            text += (i ? " " : "") + std::to_string(from) + "->" + std::to_string(list[i].to) + ":" +
                    std::to_string(list[i].cost);
    }
    return text;
}

// Prints the whole planned route whatever step_index is, so steps already passed still appear.
std::string steps_text(const Navigation& nav)
{
    std::string text;
    for (const RouteStep& s : nav.steps)
        text += (text.empty() ? "" : " ") + s.map + "(" + std::to_string(s.x) + "," + std::to_string(s.y) + ")";
    return text;
}

std::string cell_text(const std::pair<int16_t, int16_t>& cell)
{
    return "(" + std::to_string(cell.first) + "," + std::to_string(cell.second) + ")";
}

// The last cell tells which goal the current path leads to without tying a test to the exact cells
// in between.
std::string path_end_text(const Navigation& nav) { return nav.path.empty() ? "none" : cell_text(nav.path.back()); }

// ---- lexer -------------------------------------------------------------------------

TEST(NavLexer, CutsTheTextIntoTokens)
{
    struct Case {
        const char* name;
        std::string source;
        std::string expected;
    };
    // Names and stray bytes yield no token but still swallow what follows: in a-1 the hyphen and
    // digit belong to the name, and in b--c no comment starts, while a number stops at --. A
    // vertical tab is not white space, so \v5 gives nothing. With no escapes, "a\"b" reads as the
    // string a\, the skipped name b, then a quote that opens an empty unclosed string.
    const Case cases[] = {
        {"punctuation and values", "{ \"a\", 12, -3 }", "{ \"a\" , #12=12 , #-3=-3 }"},
        {"white space", "\t1\r\n2 ", "#1=1 #2=2"},
        {"comment to the line end", "1 -- two 3\n 4", "#1=1 #4=4"},
        {"comment right after a number", "1--2\n3", "#1=1 #3=3"},
        {"comment at the very end", "5 ---", "#5=5"},
        {"names, '=' and brackets", "Navi_Link2 = { x1, [3] = 4 }", "{ , #4=4 }"},
        {"digits then a name", "12ab3,", "#12=12 ,"},
        {"hyphen inside a name", "a-1,b--c}", ", }"},
        {"lone minus", "- 7 -x", "#-=0 #7=7 #-=0"},
        {"empty string", "\"\"", "\"\""},
        {"no escapes", "\"a\\\"b\"", "\"a\\\" \"\""},
        {"unclosed string", "{\"abc, 5", "{ \"abc, 5\""},
        {"numbers held at the int range", "99999999999 -99999999999 2147483647",
         "#99999999999=2147483647 #-99999999999=-2147483648 #2147483647=2147483647"},
        {"high bytes and control characters", "\x80\xb1{\x01\x02}\xc0-1 \v5", "{ }"},
        {"empty text", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens_text(c.source), c.expected) << c.name;
}

// ---- link table --------------------------------------------------------------------

const std::string ROW_1 = R"({ "alpha", 1, 0, 0, "x", 0, 10, 11, "beta", 5, 6 })";
// Counted from 0, the fields that matter are the map at 0, the id at 1, the portal cell at 6 and
// 7, the destination map at 8 and the arrival cell at 9 and 10. ROW_1 has a string at position 4
// and ROW_2 a number, and both must be accepted.
const std::string ROW_2 = R"({ "beta", 2, 0, 0, 0, 0, 17, 7, "gamma", 3, 3 })";
// What links_text gives when both rows were accepted; the cases that expect it show that damage
// around one row costs neither.
const std::string BOTH = "1 alpha(10,11)->beta(5,6); 2 beta(17,7)->gamma(3,3)";

// Rows are judged one by one: a row that is too short, has id 0, an empty map or a nested table is
// dropped, and reading goes on with the next.
TEST(NavLinks, ReadsRowsByPosition)
{
    struct Case {
        const char* name;
        std::string text;
        // Expected return value: false without a table, and also for a table from which no row was
        // accepted.
        bool ok;
        std::string links;
        std::string map_links;
    };
    // A repeated id replaces the link but is listed again under its map. Cells are cut to 16 bits,
    // so 70000 becomes 70000 - 65536 = 4464. A number serves as a map name by its spelling, while
    // the string "10" in a cell field counts as 0. The substr calls strip a row's closing brace to
    // append more fields or to end the text there; eleven fields are enough even when the brace
    // never comes.
    const Case cases[] = {
        {"two rows", "Navi = {\n" + ROW_1 + ",\n" + ROW_2 + ",\n}", true, BOTH, "alpha:1; beta:2"},
        {"comments and names",
         "-- portals {\nNavi_Link = { -- start\n { \"alpha\", 1, 0, 0, 0, 0, 10, -- x\n 11, "
         "\"beta\", 5, 6 },\n}",
         true, "1 alpha(10,11)->beta(5,6)", "alpha:1"},
        {"rows of ten fields",
         R"({ { "alpha", 1, 0, 0, 0, 0, 10, 11, "beta", 5 }, { "beta", 2, 0, 0, 0, 0, 1, 1, "a", 1 } })", false, "",
         ""},
        {"same id twice", "{ " + ROW_1 + R"(, { "alpha", 1, 0, 0, 0, 0, 12, 13, "delta", 1, 1 } })", true,
         "1 alpha(12,13)->delta(1,1)", "alpha:1,1"},
        {"id 0 and an empty map",
         R"({ { "alpha", 0, 0, 0, 0, 0, 1, 1, "b", 1, 1 }, { "", 3, 0, 0, 0, 0, 1, 1, "b", 1, 1 }, )" + ROW_2 + " }",
         true, "2 beta(17,7)->gamma(3,3)", "beta:2"},
        {"negative, lone minus, 16-bit cells", R"({ { "alpha", 1, 0, 0, 0, 0, -4, -, "beta", 70000, -1 } })", true,
         "1 alpha(-4,0)->beta(4464,-1)", "alpha:1"},
        {"fields of any kind", R"({ { 7, 1, 0, 0, 0, 0, "10", 11, 8, 5, 6 } })", true, "1 7(0,11)->8(5,6)", "7:1"},
        // A row's closing brace never ends the table.
        {"extra fields keep the first 11 and the rest of the table",
         "{ " + ROW_1.substr(0, ROW_1.size() - 1) + ", 99, \"z\" }, " + ROW_2 + " }", true, BOTH, "alpha:1; beta:2"},
        {"trailing comma in a row", "{ " + ROW_1.substr(0, ROW_1.size() - 1) + ", }, " + ROW_2 + " }", true, BOTH,
         "alpha:1; beta:2"},
        {"short row with a trailing comma", R"({ { "alpha", 1, }, )" + ROW_2 + " }", true, "2 beta(17,7)->gamma(3,3)",
         "beta:2"},
        {"nested table in a row", R"({ { "alpha", 1, { 0, 0 }, 0, 0, 0, 10, 11, "beta", 5, 6 }, )" + ROW_2 + " }", true,
         "2 beta(17,7)->gamma(3,3)", "beta:2"},
        {"cut inside a short row", "{ " + ROW_2 + R"(, { "alpha", 1, 0)", true, "2 beta(17,7)->gamma(3,3)", "beta:2"},
        {"cut after a row's last field", "{ " + ROW_2 + ", " + ROW_1.substr(0, ROW_1.size() - 1), true, BOTH,
         "alpha:1; beta:2"},
        {"rows after the table's end", "{ " + ROW_1 + " } " + ROW_2, true, "1 alpha(10,11)->beta(5,6)", "alpha:1"},
        {"no opening brace", "Navi = nothing", false, "", ""},
        {"empty text", "", false, "", ""},
    };
    for (const Case& c : cases) {
        // A new graph for each case keeps links of an earlier table out of the comparison.
        NavGraph graph;
        EXPECT_EQ(nav::parse_links(bytes_of(c.text), graph), c.ok) << c.name;
        EXPECT_EQ(links_text(graph), c.links) << c.name;
        EXPECT_EQ(map_links_text(graph), c.map_links) << c.name;
    }
}

// Each block ends its capture before the next one opens the log again.
TEST(NavLinks, LogsTheAcceptedCountOnlyForATable)
{
    {
        LogCapture log;
        NavGraph graph;
        // Three rows go in, but the middle one has id 0 and is not counted, hence 2.
        nav::parse_links(bytes_of("{ " + ROW_1 + ", { \"alpha\", 0, 0, 0, 0, 0, 1, 1, \"b\", 1, 1 }, " + ROW_2 + " }"),
                         graph);
        EXPECT_EQ(log.text(), "[Nav] Parsed 2 links from navi_link\n");
    }
    {
        LogCapture log;
        NavGraph graph;
        // An empty table is still a table, so a count of 0 is logged; without an opening brace
        // nothing is.
        nav::parse_links(bytes_of("{ }"), graph);
        EXPECT_EQ(log.text(), "[Nav] Parsed 0 links from navi_link\n");
    }
    {
        LogCapture log;
        NavGraph graph;
        nav::parse_links(bytes_of("no table here"), graph);
        EXPECT_EQ(log.text(), "");
    }
}

// ---- distance table ----------------------------------------------------------------

TEST(NavDistances, ReadsEveryEntryOfEveryBlock)
{
    struct Case {
        const char* name;
        std::string body; // inside "Navi_Distance = { ... }"
        std::string edges;
    };
    // A block starts with its from-id, and an entry holds a name, a target id and a cost, so three
    // values suffice and two do not. Blocks with the same from-id add to one list in reading
    // order, as 7->9 and 7->4 do. The name NULL is matched whole, which keeps NULLX. A distance of
    // -1 becomes the unsigned value 4294967295.
    const Case cases[] = {
        {"one entry", R"("alpha", 1, { 7, { "n", 9, 40, 0 } })", "7->9:40"},
        {"second entry of a block", R"("alpha", 1, { 7, { "n", 9, 40, 0 }, { "m", 10, 50, 0 }, })", "7->9:40 7->10:50"},
        {"NULL and target 0", R"("alpha", 1, { 7, { "NULL", 9, 40, 0 }, { "n", 0, 40, 0 }, { "NULLX", 11, 5, 0 } })",
         "7->11:5"},
        {"several blocks and sections",
         R"("alpha", 1, { 7, { "n", 9, 40, 0 } }, { 8, { "n", 3, 12, 0 } }, "beta", 2, { 7, { "n", 4, 2, 0 } })",
         "7->9:40 7->4:2; 8->3:12"},
        {"block without a from-id",
         R"("alpha", 1, { "x", { "n", 9, 40, 0 } }, { { 1 } }, { }, { 8, { "n", 3, 12, 0 } })", "8->3:12"},
        {"header without a number", R"("alpha", { 7, { "n", 9, 40, 0 } }, "beta", 2, { 8, { "n", 3, 12, 0 } })",
         "8->3:12"},
        {"three values", R"("alpha", 1, { 7, { "n", 9, 40 }, { "m", 10, 50, 0 } })", "7->9:40 7->10:50"},
        {"two values", R"("alpha", 1, { 7, { "n", 9 }, { "m", 10, 50, 0 } })", "7->10:50"},
        {"extra values", R"("alpha", 1, { 7, { "n", 9, 40, 0, 1, 2 }, { "m", 10, 50, 0 } })", "7->9:40 7->10:50"},
        {"nested table in an entry", R"("alpha", 1, { 7, { "n", { 9 }, 40, 0 }, { "m", 10, 50, 0 } })", "7->10:50"},
        {"negative distance", R"("alpha", 1, { 7, { "n", 9, -1, 0 } })", "7->9:4294967295"},
        {"comments", "\"alpha\", 1, -- section\n { 7, -- block\n { \"n\", 9, 40, 0 } -- entry\n }", "7->9:40"},
        {"cut inside an entry", R"("alpha", 1, { 7, { "n", 9, 40, 0 }, { "m", 10)", "7->9:40"},
    };
    for (const Case& c : cases) {
        NavGraph graph;
        // The wrapper also closes the cut case: its final brace ends the entry { "m", 10, which
        // then has only two values and is dropped, while the entry before it stays.
        nav::parse_distances(bytes_of("Navi_Distance = {\n" + c.body + "\n}\n"), graph);
        EXPECT_EQ(edges_text(graph), c.edges) << c.name;
    }
}

TEST(NavDistances, LogsTheEdgeCountOnlyForATable)
{
    {
        LogCapture log;
        NavGraph graph;
        // The NULL entry gives no edge, so three entries are logged as 2.
        nav::parse_distances(bytes_of(R"({ "a", 1, { 7, { "n", 9, 40, 0 }, { "NULL", 3, 1, 0 }, { "m", 8, 1, 0 } } })"),
                             graph);
        EXPECT_EQ(log.text(), "[Nav] Parsed 2 same-map edges from navi_linkdistance\n");
    }
    {
        LogCapture log;
        NavGraph graph;
        nav::parse_distances(bytes_of("no table"), graph);
        EXPECT_EQ(log.text(), "");
    }
}

// ---- cross-map edges ---------------------------------------------------------------

TEST(NavGraph, LinksEachPortalToThePortalsOfItsDestination)
{
    // Link 1 arrives on beta at (100,100). Portal 2 at (102,98) is 2 cells off on each axis and
    // costs 1, portal 3 at (120,100) costs 20, and portal 4 at (5,5) costs 95 + 95 = 190. Link 3
    // arrives on alpha's portal 1 itself, and 49 + 49 = 98 away from portal 5.
    const std::string links = R"({
        { "alpha", 1, 0, 0, 0, 0, 1, 1, "beta", 100, 100 },
        { "beta", 2, 0, 0, 0, 0, 102, 98, "gamma", 0, 0 },
        { "beta", 3, 0, 0, 0, 0, 120, 100, "alpha", 1, 1 },
        { "beta", 4, 0, 0, 0, 0, 5, 5, "beta", 6, 6 },
        { "alpha", 5, 0, 0, 0, 0, 50, 50, "nowhere", 1, 1 },
    })";
    struct Case {
        const char* name;
        std::string distances;
        std::string edges;
        std::string log;
    };
    // The logged count of cross-map edges covers just the cost-1 ones, 1->2 and 3->1; the distance
    // edges are not in it. In the second case the table's 1->3:7 suppresses 1->3:20, whereas 1->2
    // is kept twice, with costs 9 and 1.
    const Case cases[] = {
        // Cost 1 within 3 cells of the arrival cell, then the Manhattan distance; none
        // for a portal into its own map or into a map without portals.
        {"cross-map only", "{ }", "1->2:1 1->3:20 1->4:190; 3->1:1 3->5:98",
         "[Nav] Parsed 5 links from navi_link\n[Nav] Parsed 0 same-map edges from navi_linkdistance\n"
         "[Nav] Built 2 cross-map edges\n"},
        // Table edges come first; a target they reach gets no distance edge, but a near
        // portal still gets its cost-1 edge.
        {"after table edges", R"({ "beta", 1, { 1, { "n", 3, 7, 0 }, { "n", 2, 9, 0 } } })",
         "1->3:7 1->2:9 1->2:1 1->4:190; 3->1:1 3->5:98",
         "[Nav] Parsed 5 links from navi_link\n[Nav] Parsed 2 same-map edges from navi_linkdistance\n"
         "[Nav] Built 2 cross-map edges\n"},
    };
    for (const Case& c : cases) {
        // Opened before load_graph, so the lines of both parsers and of the edge building are
        // captured in order.
        LogCapture log;
        Navigation nav;
        EXPECT_TRUE(nav.load_graph(bytes_of(links), bytes_of(c.distances))) << c.name;
        EXPECT_EQ(edges_text(nav.graph), c.edges) << c.name;
        EXPECT_EQ(log.text(), c.log) << c.name;
    }
}

// The only link row has ten fields, so no link is accepted. The distance table is well formed and
// would add 7->9:40 and a second log line if it were read.
TEST(NavGraph, LoadWithoutLinksReadsNothingElse)
{
    LogCapture log;
    Navigation nav;
    EXPECT_FALSE(nav.load_graph(bytes_of(R"({ { "alpha", 1, 0, 0, 0, 0, 10, 11, "beta", 5 } })"),
                                bytes_of(R"({ "a", 1, { 7, { "n", 9, 40, 0 } } })")));
    EXPECT_EQ(log.text(), "[Nav] Parsed 0 links from navi_link\n");
    EXPECT_TRUE(nav.graph.links.empty());
    EXPECT_TRUE(nav.graph.edges.empty());
}

// ---- route planning ----------------------------------------------------------------

// alpha --1--> beta --2--> gamma; 3 leads back from beta, 4 into delta (no portals),
// 5 joins two maps nothing else reaches. beta has a wall with a gap at its bottom.
const std::string WORLD_LINKS = R"(
Navi_Link = {
    { "alpha", 1, 0, 0, 0, 0, 15, 5, "beta", 2, 5 },
    { "beta", 2, 0, 0, 0, 0, 17, 7, "gamma", 3, 3 },
    { "beta", 3, 0, 0, 0, 0, 19, 0, "alpha", 15, 2 },
    { "alpha", 4, 0, 0, 0, 0, 1, 1, "delta", 5, 5 },
    { "epsilon", 5, 0, 0, 0, 0, 3, 3, "zeta", 1, 1 },
}
)";

struct World {
    Navigation nav;
    // Holds just the maps a player walks on in these tests; epsilon and zeta have no grid, so at()
    // would throw for them.
    std::map<std::string, Altitude> grids;

    World()
    {
        // With an empty distance table, each edge of this graph comes from where portals arrive
        // and stand.
        nav.load_graph(bytes_of(WORLD_LINKS), bytes_of("Navi_Distance = { }"));
        std::vector<std::string> open(10, std::string(20, '.'));
        std::vector<std::string> walled = open;
        // Blocks column 10 in rows 0 to 7, leaving rows 8 and 9 open. The way from the arrival
        // cell (2,5) to the portal at (17,7) therefore has to dip below the wall.
        for (int y = 0; y < 8; ++y)
            walled[static_cast<size_t>(y)][10] = '#';
        grids["alpha"] = altitude_grid(open);
        grids["beta"] = altitude_grid(walled);
        grids["gamma"] = altitude_grid(open);
        grids["delta"] = altitude_grid(open);
    }
};

// set_target plans portals only: the steps are filled in, but the path stays empty because no grid
// has been given yet.
TEST(NavRoute, PlansThroughThePortalGraph)
{
    struct Case {
        const char* name;
        std::string map;
        int x, y;
        std::string target;
        int state;
        std::string steps;
        std::string log;
    };
    // A target that no portal chain reaches ends in IDLE, but a current map without any links
    // falls back to SAME_MAP even though the target's name differs.
    const Case cases[] = {
        {"same map", "alpha", 5, 8, "alpha", Navigation::SAME_MAP, "", "[Nav] Same-map nav to alpha (12,2)\n"},
        {"one portal", "alpha", 5, 8, "beta", Navigation::CROSS_MAP, "alpha(15,5)",
         "[Nav] Cross-map nav from alpha to beta (12,2)\n[Nav] Route has 1 portal steps\n[Nav]   -> alpha (15,5)\n"},
        {"two portals", "alpha", 5, 8, "gamma", Navigation::CROSS_MAP, "alpha(15,5) beta(17,7)",
         "[Nav] Cross-map nav from alpha to gamma (12,2)\n[Nav] Route has 2 portal steps\n"
         "[Nav]   -> alpha (15,5)\n[Nav]   -> beta (17,7)\n"},
        {"back the other way", "beta", 10, 9, "alpha", Navigation::CROSS_MAP, "beta(19,0)",
         "[Nav] Cross-map nav from beta to alpha (12,2)\n[Nav] Route has 1 portal steps\n[Nav]   -> beta (19,0)\n"},
        {"no route", "alpha", 5, 8, "zeta", Navigation::IDLE, "",
         "[Nav] Cross-map nav from alpha to zeta (12,2)\n[Nav] No route found to zeta\n"},
        {"no links on the current map", "omega", 5, 8, "gamma", Navigation::SAME_MAP, "",
         "[Nav] Cross-map nav from omega to gamma (12,2)\n"
         "[Nav] No links on current map omega — falling back to same-map\n"},
    };
    for (const Case& c : cases) {
        // The world is built before the log is opened, which keeps the lines of its load_graph out
        // of the expected text.
        World world;
        LogCapture log;
        world.nav.set_target(c.map, c.x, c.y, c.target, 12, 2);
        EXPECT_EQ(world.nav.state, c.state) << c.name;
        EXPECT_EQ(steps_text(world.nav), c.steps) << c.name;
        EXPECT_EQ(world.nav.step_index, 0) << c.name;
        EXPECT_TRUE(world.nav.path.empty()) << c.name;
        EXPECT_EQ(log.text(), c.log) << c.name;
    }
}

TEST(NavRoute, ToleratesHostileDistanceTables)
{
    // A: 10 leads to B, where 11 leads back and 12 on to C. The table gives 10 and 11
    // distances of -1 (read as the largest cost) towards each other, and an edge to a
    // link the link table lacks.
    const std::string links = R"({
        { "A", 10, 0, 0, 0, 0, 0, 0, "B", 0, 0 },
        { "B", 11, 0, 0, 0, 0, 0, 0, "A", 0, 0 },
        { "B", 12, 0, 0, 0, 0, 50, 50, "C", 0, 0 },
    })";
    // Added in 32 bits, 4294967295 acts like -1, so a planner whose sums wrapped could make the
    // loop between 10 and 11 ever cheaper. The detour over 999 costs 0 against 100 for the direct
    // edge 10->12, yet the route must list only links that exist.
    const std::string distances = R"({ "B", 1,
        { 10, { "n", 11, -1, 0 }, { "n", 999, 0, 0 } },
        { 11, { "n", 10, -1, 0 }, { "n", 999, 0, 0 } },
        { 999, { "n", 12, 0, 0 } },
    })";
    Navigation nav;
    ASSERT_TRUE(nav.load_graph(bytes_of(links), bytes_of(distances)));
    nav.set_target("A", 3, 3, "C", 1, 1);
    EXPECT_EQ(nav.state, Navigation::CROSS_MAP);
    EXPECT_EQ(steps_text(nav), "A(0,0) B(50,50)");
}

// ---- guidance ----------------------------------------------------------------------

// A stand-in for the game loop and the server: each frame the guidance updates, the
// player steps one cell along the path, and a player within warp_range cells of a
// portal is taken through it warp_delay frames later. Ends when the guidance does.
struct DriveResult {
    std::string map;
    int x = 0;
    int y = 0;
    int frames = 0;
    std::string trace; // map changes and state changes, for failures
};

// One frame runs in a fixed order: update, one step along the path, portal check, then perhaps the
// warp. The guidance thus sees the player's position from the end of the previous frame.
DriveResult drive(World& world, std::string map, int x, int y, int warp_delay, int warp_range)
{
    Navigation& nav = world.nav;
    DriveResult r;
    // Points into the graph's link table, which drive never reloads, so it stays valid over the
    // frames of waiting.
    const NaviLink* warp = nullptr; // portal the player is being taken through
    int wait = 0;                   // frames until the warp
    int last_state = nav.state;
    // Guidance that never ends stops at 500 frames, which the caller detects by the frame count.
    for (; r.frames < 500 && nav.state != Navigation::IDLE; ++r.frames) {
        nav.update(map, x, y, world.grids.at(map));
        if (nav.state != last_state) {
            r.trace += " state " + std::to_string(nav.state) + " at " + map + "(" + std::to_string(x) + "," +
                       std::to_string(y) + ")";
            last_state = nav.state;
        }
        // The player moves only when standing on a cell of the path, and stays put on its last
        // cell or off the path. The casts match the path's pair type, which std::find compares
        // with.
        auto here = std::find(nav.path.begin(), nav.path.end(), std::make_pair(int16_t(x), int16_t(y)));
        if (here != nav.path.end() && here + 1 != nav.path.end()) {
            x = (here + 1)->first;
            y = (here + 1)->second;
        }
        // While a warp is pending no other portal is considered. Without a pending one, the last
        // portal in range wins, since the loop does not stop at a match.
        if (!warp) {
            auto portals = nav.graph.map_links.find(map);
            // A map without portals, such as gamma, has no entry here, so the loop runs over an
            // empty vector instead.
            for (uint32_t id : portals == nav.graph.map_links.end() ? std::vector<uint32_t>{} : portals->second) {
                const NaviLink& link = nav.graph.links.at(id);
                if (std::abs(x - link.x) <= warp_range && std::abs(y - link.y) <= warp_range) {
                    warp = &link;
                    wait = warp_delay;
                }
            }
        }
        // Tests before counting down: a delay of 0 warps in the frame the portal is matched, and a
        // delay of 3 lets three more updates run on the old map first.
        if (warp && wait-- == 0) {
            map = warp->dest_map;
            x = warp->dest_x;
            y = warp->dest_y;
            warp = nullptr;
            // Called after map and position have changed, so the next update already gets the new
            // map with its own grid.
            nav.on_map_change(map);
            r.trace += " -> " + map + " step " + std::to_string(nav.step_index) + " state " + std::to_string(nav.state);
            // Takes over a state set by the map change, so the next frame does not record it a
            // second time.
            last_state = nav.state;
        }
    }
    r.map = map;
    r.x = x;
    r.y = y;
    return r;
}

TEST(NavGuidance, ReachesTheTargetFrameByFrame)
{
    struct Case {
        const char* name;
        std::string target;
        int tx, ty;
        int warp_delay;
        int warp_range;
    };
    // The guidance counts a portal as reached within 2 cells. A range of 4 therefore changes the
    // map before the step has advanced, and a late change comes after it has; neither may skip or
    // repeat a step.
    const Case cases[] = {
        {"same map", "alpha", 12, 2, 0, 0},
        {"one portal, taken at once", "beta", 7, 2, 0, 0},
        {"one portal, map change late", "beta", 7, 2, 3, 0},
        {"one portal, warp before the portal is reached", "beta", 7, 2, 0, 4},
        {"two portals, taken at once", "gamma", 12, 6, 0, 0},
        {"two portals, map change late", "gamma", 12, 6, 3, 0},
        {"two portals, warp before the portal is reached", "gamma", 12, 6, 0, 4},
        {"two portals, wide and late", "gamma", 12, 6, 2, 4},
    };
    for (const Case& c : cases) {
        World world;
        world.nav.set_target("alpha", 5, 8, c.target, c.tx, c.ty);
        DriveResult r = drive(world, "alpha", 5, 8, c.warp_delay, c.warp_range);
        // Set up after the drive because the trace exists only then; it is attached to the
        // failures of the checks below.
        SCOPED_TRACE(std::string(c.name) + ":" + r.trace);
        EXPECT_EQ(world.nav.state, Navigation::IDLE);
        EXPECT_LT(r.frames, 500);
        EXPECT_EQ(r.map, c.target);
        // Guidance ends within 2 cells of the target on each axis, so the player need not stand on
        // the target cell itself.
        EXPECT_TRUE(std::abs(r.x - c.tx) <= 2 && std::abs(r.y - c.ty) <= 2) << "ended at (" << r.x << "," << r.y << ")";
    }
}

TEST(NavGuidance, AdvancesOncePerPortal)
{
    // One event after the other on the route alpha(15,5) -> beta(17,7) -> gamma.
    struct Event {
        const char* what;
        std::string map; // update on this map, or on_map_change to it when change is set
        bool change;
        int x, y;
        int state;        // afterwards
        int step_index;   // afterwards
        std::string goal; // the path's last cell afterwards, "none" when empty
    };
    // State 2 means on the way through portals, 1 heading for the target on the current map, 0
    // finished. At (13,5) the portal (15,5) is 2 cells away and the step goes to 1. Walking off to
    // (10,8) does not take it back, and the path keeps leading to the same portal until the map
    // changes. Arriving on beta then leaves the step at 1 instead of advancing it again.
    const Event events[] = {
        {"walk on alpha", "alpha", false, 5, 8, 2, 0, "(15,5)"},
        {"within 2 of the alpha portal", "alpha", false, 13, 5, 2, 1, "(15,5)"},
        {"again before the map change", "alpha", false, 14, 5, 2, 1, "(15,5)"},
        {"walked off and back", "alpha", false, 10, 8, 2, 1, "(15,5)"},
        {"arrive on beta", "beta", true, 0, 0, 2, 1, "none"},
        {"walk on beta", "beta", false, 2, 5, 2, 1, "(17,7)"},
        {"within 2 of the beta portal", "beta", false, 16, 8, 2, 2, "(17,7)"},
        {"again before the map change", "beta", false, 17, 8, 2, 2, "(17,7)"},
        {"arrive on gamma", "gamma", true, 0, 0, 1, 2, "none"},
        {"walk on gamma", "gamma", false, 3, 3, 1, 2, "(12,6)"},
        {"within 2 of the target", "gamma", false, 10, 5, 0, 0, "none"},
    };
    // One world serves the whole list, so each event builds on the state left by those before it;
    // they cannot be reordered.
    World world;
    world.nav.set_target("alpha", 5, 8, "gamma", 12, 6);
    for (const Event& e : events) {
        if (e.change)
            world.nav.on_map_change(e.map);
        else
            world.nav.update(e.map, e.x, e.y, world.grids.at(e.map));
        EXPECT_EQ(world.nav.state, e.state) << e.what;
        EXPECT_EQ(world.nav.step_index, e.step_index) << e.what;
        EXPECT_EQ(path_end_text(world.nav), e.goal) << e.what;
    }
}

TEST(NavGuidance, MapChangesOffTheRoute)
{
    struct Case {
        const char* name;
        bool reach_alpha_portal; // come within 2 cells of the alpha portal first
        std::vector<std::string> changes;
        std::string update_map; // then one update here
        int state;
        int step_index;
        std::string goal;
    };
    // A change into the next map advances the step by itself when the portal had not counted as
    // reached. Going back to alpha keeps step 1 but aims at alpha's portal again. Entering the
    // target map directly switches to state 1 with the step still 0, and a map off the route ends
    // the guidance.
    const Case cases[] = {
        {"change before the portal is reached", false, {"beta"}, "beta", 2, 1, "(17,7)"},
        {"into a map off the route", true, {"delta"}, "delta", 0, 0, "none"},
        {"back to the map just left", true, {"beta", "alpha"}, "alpha", 2, 1, "(15,5)"},
        {"straight into the target map", false, {"gamma"}, "gamma", 1, 0, "(12,6)"},
    };
    for (const Case& c : cases) {
        World world;
        world.nav.set_target("alpha", 5, 8, "gamma", 12, 6);
        // The cell (14,6) is 1 away from the portal on each axis, so this update moves the step to
        // 1 before the map changes.
        if (c.reach_alpha_portal)
            world.nav.update("alpha", 14, 6, world.grids.at("alpha"));
        for (const std::string& map : c.changes)
            world.nav.on_map_change(map);
        world.nav.update(c.update_map, 5, 8, world.grids.at(c.update_map));
        EXPECT_EQ(world.nav.state, c.state) << c.name;
        EXPECT_EQ(world.nav.step_index, c.step_index) << c.name;
        EXPECT_EQ(path_end_text(world.nav), c.goal) << c.name;
    }
}

TEST(NavGuidance, RemembersAFailedSearchUntilSomethingChanges)
{
    // The target is walled in. Once a search has failed, opening the wall shows whether
    // the next frame searches again: it must not while the player and the goal stay.
    Altitude grid = altitude_grid({
        "......",
        "...###",
        "...#G#",
        "...###",
    });
    // Opens cell (3,2), index 3 + 2 * 6 = 15, the wall cell left of the goal. The capture is by
    // reference, so the lambda also works on the grids assigned later.
    auto open_wall = [&grid] { grid.cells[3 + 2 * static_cast<size_t>(grid.width)].flags = ALTITUDE_WALKABLE; };

    Navigation nav;
    // Current and target map are the same, so no link graph has to be loaded.
    nav.set_target("m", 0, 0, "m", 4, 2);
    nav.update("m", 0, 0, grid);
    EXPECT_TRUE(nav.path.empty());
    open_wall();
    nav.update("m", 0, 0, grid);
    EXPECT_TRUE(nav.path.empty()) << "searched again with nothing changed";
    // A single cell of movement is enough to search again after a failure, although a path that
    // was found is kept for moves of up to 2 cells.
    nav.update("m", 1, 0, grid);
    EXPECT_EQ(path_end_text(nav), "(4,2)") << "the player moved";

    // A new goal searches again as well, and so does a map change.
    grid = altitude_grid({"......", "...###", "...#G#", "...###"});
    // Setting the target anew clears what the part above left behind, so the following update
    // searches the closed grid and fails afresh.
    nav.set_target("m", 0, 0, "m", 4, 2);
    nav.update("m", 0, 0, grid);
    open_wall();
    // The same target and position as before: the call itself clears the remembered failure, not a
    // difference in its values.
    nav.set_target("m", 0, 0, "m", 4, 2);
    nav.update("m", 0, 0, grid);
    EXPECT_EQ(path_end_text(nav), "(4,2)") << "a new target";

    grid = altitude_grid({"......", "...###", "...#G#", "...###"});
    nav.set_target("m", 0, 0, "m", 4, 2);
    nav.update("m", 0, 0, grid);
    open_wall();
    // The map name does not change either; being told of a map change is enough to allow another
    // search.
    nav.on_map_change("m");
    nav.update("m", 0, 0, grid);
    EXPECT_EQ(path_end_text(nav), "(4,2)") << "after a map change";
}

TEST(NavGuidance, KeepsThePathWhileThePlayerStaysNearItsStart)
{
    World world;
    Navigation& nav = world.nav;
    const Altitude& alpha = world.grids.at("alpha");
    nav.set_target("alpha", 2, 2, "alpha", 18, 8);
    nav.update("alpha", 2, 2, alpha);
    ASSERT_FALSE(nav.path.empty());
    EXPECT_EQ(cell_text(nav.path.front()), "(2,2)");
    // The distance is taken per axis: (4,4) is 2 away from (2,2) both ways and still counts as
    // near, while (5,4) is 3 away in x.
    nav.update("alpha", 4, 4, alpha);
    EXPECT_EQ(cell_text(nav.path.front()), "(2,2)") << "2 cells away: kept";
    nav.update("alpha", 5, 4, alpha);
    EXPECT_EQ(cell_text(nav.path.front()), "(5,4)") << "3 cells away: renewed";
    nav.cancel();
    EXPECT_EQ(nav.state, Navigation::IDLE);
    EXPECT_TRUE(nav.path.empty());
    // This cell is 4 and 5 away from the last path's start, which would have renewed the path if
    // guidance were still running.
    nav.update("alpha", 9, 9, alpha);
    EXPECT_TRUE(nav.path.empty()) << "idle: update does nothing";
}

} // namespace
