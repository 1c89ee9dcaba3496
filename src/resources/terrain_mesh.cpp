// Terrain mesh, edge alpha map and lightmap atlas built from a loaded Ground.

#include "resources/terrain_mesh.h"
#include "resources/ground.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

// ---- types -----------------------------------------------------------------------

namespace {

constexpr uint16_t UNTEXTURED = 0xFFFF;
constexpr float FLAT_EPSILON = 0.01f;     // height steps at most this far apart need no black wall
constexpr float NORMAL_EPSILON = 0.0001f; // shorter sums are left unnormalised
constexpr uint16_t UNREACHED = 0xFFFF;

struct Vec3 {
    float x, y, z;
};

// What every vertex at a grid point shares, computed once per point.
struct GridPoint {
    Vec3 normal;      // normalised sum of the face normals of the cells around it
    uint8_t rgb[3];   // mean colour of the valid tops around it
    uint8_t alpha;    // smallest edge alpha around it, 0 outside the grid
    float lm_u, lm_v; // place in the lightmap atlas
};

// The quads a ground is made of, decided once per cell edge.
enum class QuadKind { TOP, FILL, FRONT_WALL, BLACK_FRONT_WALL, RIGHT_WALL, BLACK_RIGHT_WALL };

// Vertex groups by texture value, in the order the textures first appear. A first
// pass counts the quads of each group so every vertex list is allocated once.
class GroupCollector {
  public:
    void count(uint16_t texture) { ++groups_[index_of(texture)].vertices_wanted; }
    void reserve()
    {
        for (Pending& p : groups_)
            p.group.vertices.reserve(p.vertices_wanted * 6);
    }
    std::vector<GroundVertex>& group(uint16_t texture)
    {
        if (texture != last_texture_ || last_index_ == SIZE_MAX) {
            last_texture_ = texture;
            last_index_ = index_of(texture);
        }
        return groups_[last_index_].group.vertices;
    }
    std::vector<Ground::MeshGroup> take()
    {
        std::vector<Ground::MeshGroup> out;
        out.reserve(groups_.size());
        for (Pending& p : groups_)
            out.push_back(std::move(p.group));
        return out;
    }

  private:
    struct Pending {
        Ground::MeshGroup group;
        size_t vertices_wanted = 0; // quads counted in the first pass
    };
    size_t index_of(uint16_t texture)
    {
        auto [it, added] = index_.try_emplace(texture, groups_.size());
        if (added) {
            groups_.emplace_back();
            groups_.back().group.texture = texture;
        }
        return it->second;
    }

    std::vector<Pending> groups_;                // one per texture value seen
    std::unordered_map<uint16_t, size_t> index_; // texture value -> index in groups_
    uint16_t last_texture_ = 0;                  // the last lookup, for runs of one texture
    size_t last_index_ = SIZE_MAX;               // its index; SIZE_MAX before the first
};

// ---- internal helpers ------------------------------------------------------------

// The grid's cell vector matches its size (a hand-built or half-loaded Ground may not).
bool grid_is_whole(const Ground& g)
{
    return g.width > 0 && g.height > 0 &&
           static_cast<uint64_t>(g.width) * static_cast<uint64_t>(g.height) == g.cells.size();
}

bool valid_surface(const Ground& g, int32_t index)
{
    return index >= 0 && static_cast<uint64_t>(index) < g.surfaces.size();
}

Vec3 normalised_if_long(Vec3 v)
{
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > NORMAL_EPSILON)
        return {v.x / length, v.y / length, v.z / length};
    return v;
}

GroundVertex make_vertex(float x, float y, float z, Vec3 normal, float u, float v, float lm_u, float lm_v, uint8_t r,
                         uint8_t g, uint8_t b, uint8_t a)
{
    GroundVertex out;
    out.position[0] = x;
    out.position[1] = y;
    out.position[2] = z;
    out.normal[0] = normal.x;
    out.normal[1] = normal.y;
    out.normal[2] = normal.z;
    out.uv[0] = u;
    out.uv[1] = v;
    out.lm_uv[0] = lm_u;
    out.lm_uv[1] = lm_v;
    out.color[0] = r;
    out.color[1] = g;
    out.color[2] = b;
    out.color[3] = a;
    return out;
}

void add_quad_triangles(std::vector<GroundVertex>& out, const GroundVertex& a, const GroundVertex& b,
                        const GroundVertex& c, const GroundVertex& d, const GroundVertex& e, const GroundVertex& f)
{
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
    out.push_back(d);
    out.push_back(e);
    out.push_back(f);
}

// Face normal of a top (the sum of its two triangle normals), normalised.
Vec3 face_normal(const float h[4])
{
    return normalised_if_long({2 * (h[0] - h[1] + h[2] - h[3]), 8, 2 * (h[2] + h[3] - h[0] - h[1])});
}

// Per grid point, (width + 1) * (height + 1) of them, row by row.
std::vector<GridPoint> grid_points(const Ground& g, const std::vector<uint8_t>& edge_alpha)
{
    const int w = g.width;
    const int h = g.height;
    std::vector<Vec3> faces(g.cells.size(), Vec3{0, 0, 0});
    for (size_t i = 0; i < g.cells.size(); ++i) {
        if (g.cells[i].top >= 0)
            faces[i] = face_normal(g.cells[i].heights);
    }

    std::vector<GridPoint> points(static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1));
    for (int gy = 0; gy <= h; ++gy) {
        for (int gx = 0; gx <= w; ++gx) {
            Vec3 sum{0, 0, 0};
            int rgb[3] = {0, 0, 0};
            int tops = 0;
            uint8_t alpha = 255;
            const int around[4][2] = {{gx - 1, gy - 1}, {gx, gy - 1}, {gx - 1, gy}, {gx, gy}};
            for (const auto& c : around) {
                if (c[0] < 0 || c[1] < 0 || c[0] >= w || c[1] >= h) {
                    alpha = 0;
                    continue;
                }
                size_t i = static_cast<size_t>(c[0]) + static_cast<size_t>(c[1]) * static_cast<size_t>(w);
                sum.x += faces[i].x;
                sum.y += faces[i].y;
                sum.z += faces[i].z;
                alpha = std::min(alpha, edge_alpha[i]);
                if (valid_surface(g, g.cells[i].top)) {
                    const uint8_t* color = g.surfaces[static_cast<size_t>(g.cells[i].top)].color;
                    for (int k = 0; k < 3; ++k)
                        rgb[k] += color[k];
                    ++tops;
                }
            }
            GridPoint& p = points[static_cast<size_t>(gx) + static_cast<size_t>(gy) * static_cast<size_t>(w + 1)];
            p.normal = normalised_if_long(sum);
            for (int k = 0; k < 3; ++k)
                p.rgb[k] = static_cast<uint8_t>(tops ? rgb[k] / tops : 0);
            p.alpha = alpha;
            p.lm_u = static_cast<float>(gx) / static_cast<float>(w);
            p.lm_v = static_cast<float>(gy) / static_cast<float>(h);
        }
    }
    return points;
}

} // namespace

// ---- edge alpha map --------------------------------------------------------------

std::vector<uint8_t> Ground::compute_edge_alpha_map(unsigned band) const
{
    if (!grid_is_whole(*this))
        return {};
    const int w = width;
    const int h = height;
    const size_t count = cells.size();
    auto at = [w](int x, int y) { return static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(w); };

    // Seeds: the border, holes and the cells beside a hole; then breadth-first steps.
    std::vector<uint16_t> distance(count, UNREACHED);
    std::vector<int> queue;
    queue.reserve(count);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool seed = x == 0 || y == 0 || x == w - 1 || y == h - 1 || cells[at(x, y)].top < 0 ||
                        cells[at(x - 1, y)].top < 0 || cells[at(x + 1, y)].top < 0 || cells[at(x, y - 1)].top < 0 ||
                        cells[at(x, y + 1)].top < 0;
            if (seed) {
                distance[at(x, y)] = 0;
                queue.push_back(static_cast<int>(at(x, y)));
            }
        }
    }
    for (size_t head = 0; head < queue.size(); ++head) {
        int x = queue[head] % w;
        int y = queue[head] / w;
        int next = distance[at(x, y)] + 1;
        const int sides[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& s : sides) {
            if (s[0] < 0 || s[1] < 0 || s[0] >= w || s[1] >= h)
                continue;
            size_t i = at(s[0], s[1]);
            if (next < distance[i]) {
                distance[i] = static_cast<uint16_t>(next);
                queue.push_back(static_cast<int>(i));
            }
        }
    }

    std::vector<uint8_t> alpha(count, 0);
    const float step = 1.0f / static_cast<float>(band == 0 ? 1 : band);
    for (size_t i = 0; i < count; ++i) {
        if (cells[i].top < 0)
            continue;
        float d = distance[i] == UNREACHED ? 0.0f : static_cast<float>(distance[i]);
        alpha[i] = static_cast<uint8_t>(std::floor(std::min(1.0f, d * step) * 255.0f + 0.5f));
    }
    return alpha;
}

// ---- terrain mesh ----------------------------------------------------------------

namespace {

// Calls quad(kind, texture, x, y) for every quad of the mesh, cells row by row and,
// per cell, its top or fill, its front edge, its right edge.
template <typename Quad> void for_each_quad(const Ground& g, bool skip_fill, Quad quad)
{
    const int w = g.width;
    const int h = g.height;
    auto cell = [&](int x, int y) -> const Ground::Cell& {
        return g.cells[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(w)];
    };
    auto texture_of = [&](int32_t index) { return g.surfaces[static_cast<size_t>(index)].texture; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Ground::Cell& c = cell(x, y);
            if (valid_surface(g, c.top))
                quad(QuadKind::TOP, texture_of(c.top), x, y);
            else if (!skip_fill)
                quad(QuadKind::FILL, UNTEXTURED, x, y);

            if (y + 1 < h) {
                const Ground::Cell& below = cell(x, y + 1);
                if (valid_surface(g, c.front))
                    quad(QuadKind::FRONT_WALL, texture_of(c.front), x, y);
                else if (c.front < 0 && (std::fabs(c.heights[2] - below.heights[0]) > FLAT_EPSILON ||
                                         std::fabs(c.heights[3] - below.heights[1]) > FLAT_EPSILON))
                    quad(QuadKind::BLACK_FRONT_WALL, UNTEXTURED, x, y);
            }
            if (x + 1 < w) {
                const Ground::Cell& beside = cell(x + 1, y);
                if (valid_surface(g, c.right))
                    quad(QuadKind::RIGHT_WALL, texture_of(c.right), x, y);
                else if (c.right < 0 && (std::fabs(c.heights[1] - beside.heights[0]) > FLAT_EPSILON ||
                                         std::fabs(c.heights[3] - beside.heights[2]) > FLAT_EPSILON))
                    quad(QuadKind::BLACK_RIGHT_WALL, UNTEXTURED, x, y);
            }
        }
    }
}

} // namespace

std::vector<Ground::MeshGroup> Ground::build_mesh(bool fade_edges, bool skip_fill) const
{
    if (!grid_is_whole(*this))
        return {};
    const int w = width;
    const std::vector<uint8_t> edge_alpha =
        fade_edges ? compute_edge_alpha_map(GROUND_EDGE_BAND) : std::vector<uint8_t>(cells.size(), 255);
    const uint8_t fill_alpha = fade_edges ? 0 : 255;
    const std::vector<GridPoint> points = grid_points(*this, edge_alpha);
    auto point = [&](int gx, int gy) -> const GridPoint& {
        return points[static_cast<size_t>(gx) + static_cast<size_t>(gy) * static_cast<size_t>(w + 1)];
    };
    auto cell = [&](int x, int y) -> const Cell& {
        return cells[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(w)];
    };
    const Vec3 up{0, 1, 0};
    const Vec3 towards_front{0, 0, -1};
    const Vec3 towards_right{1, 0, 0};

    GroupCollector groups;
    for_each_quad(*this, skip_fill, [&](QuadKind, uint16_t texture, int, int) { groups.count(texture); });
    groups.reserve();

    for_each_quad(*this, skip_fill, [&](QuadKind kind, uint16_t texture, int x, int y) {
        const Cell& c = cell(x, y);
        const float* hs = c.heights;
        std::vector<GroundVertex>& out = groups.group(texture);
        switch (kind) {
        case QuadKind::TOP:
        case QuadKind::FILL: {
            // Corners 0, 1, 3 and 3, 2, 0.
            GroundVertex v[4];
            const Surface* s = kind == QuadKind::TOP ? &surfaces[static_cast<size_t>(c.top)] : nullptr;
            for (int i = 0; i < 4; ++i) {
                const GridPoint& p = point(x + (i & 1), y + (i >> 1));
                float px = 2.0f * static_cast<float>(x + (i & 1));
                float pz = -2.0f * static_cast<float>(y + (i >> 1));
                v[i] = s ? make_vertex(px, hs[i], pz, p.normal, s->u[i], s->v[i], p.lm_u, p.lm_v, p.rgb[0], p.rgb[1],
                                       p.rgb[2], p.alpha)
                         : make_vertex(px, hs[i], pz, up, 0, 0, p.lm_u, p.lm_v, 0, 0, 0, fill_alpha);
            }
            add_quad_triangles(out, v[0], v[1], v[3], v[3], v[2], v[0]);
            break;
        }
        case QuadKind::FRONT_WALL:
        case QuadKind::BLACK_FRONT_WALL: {
            // A (x, h2) B (x + 1, h3) on this side, C (x, below h0) D (x + 1, below h1);
            // triangles C B D and C A B.
            const Cell& below = cell(x, y + 1);
            float z = -2.0f * static_cast<float>(y + 1);
            float x0 = 2.0f * static_cast<float>(x);
            float x1 = 2.0f * static_cast<float>(x + 1);
            GroundVertex a, b, cc, d;
            if (kind == QuadKind::FRONT_WALL) {
                const Surface& s = surfaces[static_cast<size_t>(c.front)];
                const GridPoint& left = point(x, y + 1);
                const GridPoint& right = point(x + 1, y + 1);
                a = make_vertex(x0, hs[2], z, towards_front, s.u[0], s.v[0], left.lm_u, left.lm_v, 255, 255, 255,
                                left.alpha);
                b = make_vertex(x1, hs[3], z, towards_front, s.u[1], s.v[1], right.lm_u, right.lm_v, 255, 255, 255,
                                right.alpha);
                cc = make_vertex(x0, below.heights[0], z, towards_front, s.u[2], s.v[2], left.lm_u, left.lm_v, 255, 255,
                                 255, left.alpha);
                d = make_vertex(x1, below.heights[1], z, towards_front, s.u[3], s.v[3], right.lm_u, right.lm_v, 255,
                                255, 255, right.alpha);
            } else {
                a = make_vertex(x0, hs[2], z, towards_front, 0, 0, 0, 0, 0, 0, 0, 255);
                b = make_vertex(x1, hs[3], z, towards_front, 0, 0, 0, 0, 0, 0, 0, 255);
                cc = make_vertex(x0, below.heights[0], z, towards_front, 0, 0, 0, 0, 0, 0, 0, 255);
                d = make_vertex(x1, below.heights[1], z, towards_front, 0, 0, 0, 0, 0, 0, 0, 255);
            }
            add_quad_triangles(out, cc, b, d, cc, a, b);
            break;
        }
        case QuadKind::RIGHT_WALL:
        case QuadKind::BLACK_RIGHT_WALL: {
            // P (y, h1) Q (y + 1, h3) on this side, R (y, beside h0) T (y + 1, beside h2);
            // triangles P R Q and R T Q. The lightmap v follows the side of the wall, the
            // alpha the position along it.
            const Cell& beside = cell(x + 1, y);
            float px = 2.0f * static_cast<float>(x + 1);
            float z0 = -2.0f * static_cast<float>(y);
            float z1 = -2.0f * static_cast<float>(y + 1);
            GroundVertex p, q, r, t;
            if (kind == QuadKind::RIGHT_WALL) {
                const Surface& s = surfaces[static_cast<size_t>(c.right)];
                const GridPoint& near = point(x + 1, y);
                const GridPoint& far = point(x + 1, y + 1);
                p = make_vertex(px, hs[1], z0, towards_right, s.u[1], s.v[1], near.lm_u, near.lm_v, 255, 255, 255,
                                near.alpha);
                q = make_vertex(px, hs[3], z1, towards_right, s.u[0], s.v[0], near.lm_u, near.lm_v, 255, 255, 255,
                                far.alpha);
                r = make_vertex(px, beside.heights[0], z0, towards_right, s.u[3], s.v[3], far.lm_u, far.lm_v, 255, 255,
                                255, near.alpha);
                t = make_vertex(px, beside.heights[2], z1, towards_right, s.u[2], s.v[2], far.lm_u, far.lm_v, 255, 255,
                                255, far.alpha);
            } else {
                p = make_vertex(px, hs[1], z0, towards_right, 0, 0, 0, 0, 0, 0, 0, 255);
                q = make_vertex(px, hs[3], z1, towards_right, 0, 0, 0, 0, 0, 0, 0, 255);
                r = make_vertex(px, beside.heights[0], z0, towards_right, 0, 0, 0, 0, 0, 0, 0, 255);
                t = make_vertex(px, beside.heights[2], z1, towards_right, 0, 0, 0, 0, 0, 0, 0, 255);
            }
            add_quad_triangles(out, p, r, q, r, t, q);
            break;
        }
        }
    });
    return groups.take();
}

// ---- lightmap atlas --------------------------------------------------------------

Ground::LightmapAtlas Ground::build_lightmap_atlas() const
{
    LightmapAtlas grey;
    grey.width = 1;
    grey.height = 1;
    grey.rgba = {128, 128, 128, 255};

    // Sizes come from the file: take them in 64 bits and lay out nothing that would
    // not fit a texture or whose tiles the stored bytes do not hold.
    if (lightmap_count == 0 || !grid_is_whole(*this) || lightmap_width == 0 || lightmap_height == 0)
        return grey;
    const int64_t atlas_width = int64_t{width} * lightmap_width;
    const int64_t atlas_height = int64_t{height} * lightmap_height;
    if (atlas_width > GROUND_ATLAS_MAX_SIZE || atlas_height > GROUND_ATLAS_MAX_SIZE)
        return grey;
    const size_t tile_texels = size_t{lightmap_width} * lightmap_height;
    if (uint64_t{lightmap_count} * tile_texels * 4 > lightmap_data.size())
        return grey;

    LightmapAtlas atlas;
    atlas.width = static_cast<int32_t>(atlas_width);
    atlas.height = static_cast<int32_t>(atlas_height);
    atlas.rgba.assign(static_cast<size_t>(atlas_width) * static_cast<size_t>(atlas_height) * 4, 0);

    // Each cell's own tile: that of its first present surface (top, front, right),
    // when the tile is below lightmap_count; -1 for none.
    const int w = width;
    const int h = height;
    std::vector<int32_t> own(cells.size(), -1);
    for (size_t i = 0; i < cells.size(); ++i) {
        for (int32_t index : {cells[i].top, cells[i].front, cells[i].right}) {
            if (!valid_surface(*this, index))
                continue;
            uint16_t tile = surfaces[static_cast<size_t>(index)].lightmap;
            if (tile < lightmap_count)
                own[i] = tile;
            break;
        }
    }

    auto copy_tile = [&](int32_t tile, int x, int y) {
        const uint8_t* intensity = lightmap_data.data() + static_cast<size_t>(tile) * tile_texels * 4;
        const uint8_t* colour = intensity + tile_texels;
        for (uint32_t l = 0; l < lightmap_height; ++l) {
            uint8_t* row =
                atlas.rgba.data() + ((static_cast<size_t>(y) * lightmap_height + l) * static_cast<size_t>(atlas_width) +
                                     static_cast<size_t>(x) * lightmap_width) *
                                        4;
            for (uint32_t m = 0; m < lightmap_width; ++m) {
                size_t texel = size_t{l} * lightmap_width + m;
                row[m * 4 + 0] = colour[texel * 3 + 0];
                row[m * 4 + 1] = colour[texel * 3 + 1];
                row[m * 4 + 2] = colour[texel * 3 + 2];
                row[m * 4 + 3] = intensity[texel];
            }
        }
    };
    auto own_at = [&](int x, int y) {
        return own[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(w)];
    };

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (own_at(x, y) >= 0)
                copy_tile(own_at(x, y), x, y);

    // A cell without a tile borrows the first one found among its eight neighbours,
    // rows y - 1, y, y + 1 and in each the columns x - 1, x, x + 1. Borrowed tiles are
    // not lent on.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (own_at(x, y) >= 0)
                continue;
            int32_t found = -1;
            for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1) && found < 0; ++ny)
                for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1) && found < 0; ++nx)
                    found = own_at(nx, ny);
            if (found >= 0)
                copy_tile(found, x, y);
        }
    }
    return atlas;
}
