// Compilation of a 5,000-face static model with smooth normals, and the smooth
// normal step alone in its linear form against the per-vertex face scan it replaced.
//   bench_model --benchmark_filter=Model
#include "resources/model.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A rippled 51 x 51 grid: 2,601 vertices, 5,000 triangles, split into four
// smoothing groups by quadrant.
Model grid_model()
{
    // Cells per side. Each side has N + 1 = 51 vertices, which is why row strides below use N + 1.
    constexpr int N = 50;
    Model m;
    m.shading = 2;
    m.textures = {"grid.bmp"};
    RsmNode n;
    n.name = "grid";
    n.only = true;
    n.texture_ids = {0};
    // Steps 0, 4 and 8 hit the diagonal of a 3 x 3 matrix, making it the identity.
    for (int i = 0; i < 9; i += 4)
        n.offset_matrix[i] = 1;
    for (int z = 0; z <= N; ++z)
        for (int x = 0; x <= N; ++x) {
            n.vertices.push_back(static_cast<float>(x));
            // The ripple stays within 2 units of zero and tilts neighbouring faces differently, so
            // averaging their normals has an effect.
            n.vertices.push_back(std::sin(x * 0.3f) * std::cos(z * 0.2f) * 2.0f);
            n.vertices.push_back(static_cast<float>(z));
        }
    n.tex_coords = {0, 0, 0, 0, 0, 0};
    for (int z = 0; z < N; ++z)
        for (int x = 0; x < N; ++x) {
            // The largest index is d in the last cell: a = 49 * 51 + 49 = 2548, c = 2599, d =
            // 2600, well inside 16 bits.
            uint16_t a = static_cast<uint16_t>(z * (N + 1) + x), b = static_cast<uint16_t>(a + 1);
            uint16_t c = static_cast<uint16_t>(a + N + 1), d = static_cast<uint16_t>(c + 1);
            // Cell x = 30, z = 10 gives 1 + 0 = group 1. Vertices on the x = 25 and z = 25 seams
            // belong to faces of different groups.
            int32_t group = (x < N / 2 ? 0 : 1) + (z < N / 2 ? 0 : 2);
            // Both triangles share edge b-c and wind the same way, so their normals point to the
            // same side.
            RsmFace f1{{a, c, b}, {0, 0, 0}, 0, 0, group};
            RsmFace f2{{b, c, d}, {0, 0, 0}, 0, 0, group};
            n.faces.push_back(f1);
            n.faces.push_back(f2);
        }
    m.nodes.push_back(std::move(n));
    m.calc_bounding_box();
    return m;
}

void BM_ModelCompileSmooth5000Faces(benchmark::State& state)
{
    Model m = grid_model();
    for (auto _ : state)
        benchmark::DoNotOptimize(m.compile(IDENTITY));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m.nodes[0].faces.size()));
}
BENCHMARK(BM_ModelCompileSmooth5000Faces)->Unit(benchmark::kMicrosecond);

// The step under test is a template argument, so both variants run on identical input through the
// same loop.
template <void (*Accumulate)(const RsmNode&, const std::vector<float>&, uint32_t, std::vector<float> (&)[32])>
void smooth_step(benchmark::State& state)
{
    Model m = grid_model();
    std::vector<float> normals;
    // Face normals are computed once, before timing starts, leaving only the accumulation in the
    // measurement.
    uint32_t used = rsm_normals::face_normals(m.nodes[0], IDENTITY, normals);
    std::vector<float> groups[32];
    for (auto _ : state) {
        Accumulate(m.nodes[0], normals, used, groups);
        benchmark::DoNotOptimize(groups[0].data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m.nodes[0].faces.size()));
}

void BM_ModelSmoothNormalsLinear(benchmark::State& state) { smooth_step<rsm_normals::smooth_normals>(state); }
BENCHMARK(BM_ModelSmoothNormalsLinear)->Unit(benchmark::kMicrosecond);

void BM_ModelSmoothNormalsFaceScan(benchmark::State& state) { smooth_step<rsm_normals::smooth_normals_by_scan>(state); }
BENCHMARK(BM_ModelSmoothNormalsFaceScan)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
