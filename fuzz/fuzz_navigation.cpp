// The navigation tables over arbitrary bytes: the lexer, the link and distance readers
// and the graph they build, then a route over that graph. The input is the link table,
// a NUL byte and the distance table (all of it is the link table when there is no NUL).
#include "resources/altitude.h"
#include "resources/navigation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Every call of the lexer moves forwards, so a text ends in at most one token per byte.
void check_lexer(const uint8_t* data, size_t size)
{
    nav::Lexer lexer(data, data + size);
    size_t tokens = 0;
    for (;;) {
        nav::Token t = lexer.next();
        if (t.kind == nav::TOKEN_END)
            break;
        if (t.kind < nav::TOKEN_STRING || t.kind > nav::TOKEN_COMMA || t.text.size() > size)
            __builtin_trap();
        if (++tokens > size)
            __builtin_trap();
    }
}

const Altitude& small_grid()
{
    static const Altitude grid = [] {
        Altitude g;
        g.width = 16;
        g.height = 16;
        g.cells.resize(256);
        for (size_t i = 0; i < g.cells.size(); ++i)
            g.cells[i].flags = i % 7 == 3 ? 0x01 : 0x02;
        return g;
    }();
    return grid;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check_lexer(data, size);

    const uint8_t* split = std::find(data, data + size, uint8_t{0});
    const std::vector<uint8_t> links(data, split);
    const std::vector<uint8_t> distances(split == data + size ? split : split + 1, data + size);

    Navigation navigation;
    const bool loaded = navigation.load_graph(links, distances);
    const NavGraph& graph = navigation.graph;
    if (loaded != !graph.links.empty())
        __builtin_trap();
    size_t listed = 0;
    for (const auto& [map, ids] : graph.map_links) {
        for (uint32_t id : ids) {
            auto link = graph.links.find(id);
            if (id == 0 || link == graph.links.end() || link->second.map.empty())
                __builtin_trap();
        }
        listed += ids.size();
    }
    if (listed < graph.links.size())
        __builtin_trap();

    // A route from the first link's map to every destination: it ends, and every step
    // names a link's map.
    if (graph.links.empty())
        return 0;
    const NaviLink& first = graph.links.begin()->second;
    for (const auto& [id, link] : graph.links) {
        navigation.set_target(first.map, first.x, first.y, link.dest_map, link.dest_x, link.dest_y);
        for (const RouteStep& step : navigation.steps)
            if (graph.map_links.find(step.map) == graph.map_links.end())
                __builtin_trap();
        navigation.update(first.map, 1, 1, small_grid());
        navigation.on_map_change(link.dest_map);
        navigation.update(link.dest_map, 2, 2, small_grid());
        if (navigation.step_index < 0 || static_cast<size_t>(navigation.step_index) > navigation.steps.size())
            __builtin_trap();
    }
    return 0;
}
