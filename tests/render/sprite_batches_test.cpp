// The order sprite batches go out in: groups that meet keep their order, groups that do not
// share draws by texture; and, read back, a scene where order and blending matter looks the
// same pixel for pixel batched as drawn quad by quad.
#include "render/sprite_batches.h"

#include "gl_test_util.h"
#include "render/sprite_renderer.h"
#include "support/gl_context.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using render_test::make_texture;
using test_support::Framebuffer;
using test_support::GlContext;

// An axis-aligned quad of texture `texture` from (x0, y0) to (x1, y1).
SpriteQuad quad(uint32_t texture, float x0, float y0, float x1, float y1)
{
    SpriteQuad q;
    q.texture = texture;
    const float c[4][4] = {{x0, y0, 0, 1}, {x1, y0, 1, 1}, {x0, y1, 0, 0}, {x1, y1, 1, 0}};
    std::copy(&c[0][0], &c[0][0] + 16, &q.corner[0][0]);
    return q;
}

// A group of quads in phases (colour, colour with depth, depth), appended to the pass.
struct GroupSpec {
    std::vector<SpriteQuad> phase[SPRITE_PHASES];
};

void add(std::vector<SpriteQuad>& quads, std::vector<SpriteGroup>& groups, const GroupSpec& quads_of)
{
    SpriteGroup g;
    for (int p = 0; p < SPRITE_PHASES; ++p) {
        g.first[p] = static_cast<uint32_t>(quads.size());
        g.count[p] = static_cast<uint32_t>(quads_of.phase[p].size());
        quads.insert(quads.end(), quads_of.phase[p].begin(), quads_of.phase[p].end());
    }
    groups.push_back(g);
}

// "phase:quad,quad|phase:..." of a schedule, quads by index.
std::string describe(const SpriteSchedule& s)
{
    std::string out;
    for (const SpriteStep& step : s.steps) {
        if (!out.empty())
            out += "|";
        out += std::to_string(static_cast<int>(step.phase)) + ":";
        for (uint32_t i = 0; i < step.count; ++i)
            out += (i ? "," : "") + std::to_string(s.order[step.first + i]);
    }
    return out;
}

TEST(SpriteBatches, GroupsThatMeetKeepTheirOrderTheOthersShareDraws)
{
    const SpriteQuad a = quad(1, 0, 0, 10, 10), b = quad(2, 20, 0, 30, 10), c = quad(1, 40, 0, 50, 10);
    const SpriteQuad over_a = quad(1, 5, 5, 15, 15), over_a2 = quad(2, 5, 5, 15, 15);
    struct Case {
        const char* name;
        std::vector<GroupSpec> groups;
        const char* expect; // phase:quad indices | ...
    };
    const Case cases[] = {
        // Three entities apart: one level; colour by texture, then depth by texture.
        {"apart", {{{{a}, {}, {a}}}, {{{b}, {}, {b}}}, {{{c}, {}, {c}}}}, "0:0,4,2|2:1,5,3"},
        // The second meets the first: it waits for the first's depth (a level above).
        {"meeting", {{{{a}, {}, {a}}}, {{{over_a}, {}, {over_a}}}}, "0:0|2:1|0:2|2:3"},
        // Single colour quads of one texture that meet share a draw in their order; another
        // texture between them goes a level up, and so does what meets it.
        {"one colour quad each",
         {{{{a}, {}, {}}}, {{{over_a}, {}, {}}}, {{{over_a2}, {}, {}}}, {{{over_a}, {}, {}}}},
         "0:0,1|0:2|0:3"},
        // Within one group the layers that meet keep their order across textures; the depth
        // phase sorts by texture alone.
        {"layers of one group", {{{{over_a2, a, c}, {}, {over_a2, a, c}}}}, "0:2,0,1|2:4,5,3"},
        // A ground item (colour with depth) between two monsters that meet it.
        {"item", {{{{a}, {}, {a}}}, {{{}, {over_a}, {}}}, {{{over_a2}, {}, {over_a2}}}}, "0:0|2:1|1:2|0:3|2:4"},
    };
    for (const Case& t : cases) {
        std::vector<SpriteQuad> quads;
        std::vector<SpriteGroup> groups;
        for (const GroupSpec& g : t.groups)
            add(quads, groups, g);
        SpriteSchedule s;
        schedule_sprite_groups(quads, groups, s);
        EXPECT_EQ(describe(s), t.expect) << t.name;
        EXPECT_EQ(s.order.size(), quads.size()) << t.name;
    }
}

TEST(SpriteBatches, AQuadWithoutFiniteCornersMeetsEverything)
{
    std::vector<SpriteQuad> quads = {quad(1, 0, 0, 10, 10), quad(1, 100, 100, 110, 110)};
    quads[0].corner[1][0] = std::numeric_limits<float>::quiet_NaN();
    std::vector<SpriteGroup> groups;
    for (uint32_t i = 0; i < 2; ++i) {
        SpriteGroup g;
        g.first[0] = i;
        g.count[0] = 1;
        g.first[2] = i;
        g.count[2] = 1;
        groups.push_back(g);
    }
    SpriteSchedule s;
    schedule_sprite_groups(quads, groups, s);
    EXPECT_EQ(describe(s), "0:0|2:0|0:1|2:1");
}

// ---- read-back -------------------------------------------------------------------------------

class SpriteBatchPictures : public ::testing::Test {
  protected:
    static constexpr int W = 64, H = 48;
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT(gl_);
        fb_ = std::make_unique<Framebuffer>(W, H);
        sprites_.init();
        sprites_.set_projection(W, H);
        // Two textures, each with transparent, faint (alpha below 0.25) and solid texels.
        textures_[0] = make_texture(4, 1, {255, 0, 0, 0, 255, 40, 0, 40, 200, 80, 20, 180, 255, 120, 0, 255});
        textures_[1] = make_texture(2, 2, {0, 90, 255, 255, 30, 200, 80, 30, 0, 0, 0, 0, 120, 120, 250, 200});
    }
    void TearDown() override
    {
        for (GLuint t : textures_)
            if (t)
                render_test::delete_texture(t);
        sprites_.shutdown();
        fb_.reset();
    }

    void clear()
    {
        glDisable(GL_BLEND);
        glClearColor(0.1f, 0.2f, 0.3f, 1);
        glClearDepth(0.7); // terrain in the middle of the depth range
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }

    static void phase_state(SpritePhase p)
    {
        glDepthMask(p == SpritePhase::Colour ? GL_FALSE : GL_TRUE);
        const GLboolean colour = p == SpritePhase::Depth ? GL_FALSE : GL_TRUE;
        glColorMask(colour, colour, colour, colour);
    }

    std::vector<uint8_t> pixels() const
    {
        std::vector<uint8_t> out(static_cast<size_t>(W) * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        std::vector<float> depth(static_cast<size_t>(W) * H);
        glReadPixels(0, 0, W, H, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        for (float d : depth) {
            const uint32_t bits = static_cast<uint32_t>(d * 16777215.0f);
            for (int i = 0; i < 3; ++i)
                out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        }
        return out;
    }

    GlContext gl_;
    std::unique_ptr<Framebuffer> fb_;
    SpriteRenderer sprites_;
    GLuint textures_[2] = {0, 0};
};

TEST_F(SpriteBatchPictures, BatchedLooksLikeQuadByQuadWhereOrderAndBlendingMatter)
{
    // Entities drawn front to back and back to front, overlapping, each with its own foot,
    // depth slope, water line and light, two layers of two textures (one rotated), a colour
    // phase and a depth phase; a ground item with depth writes among them.
    struct Entity {
        float x, y, depth, gradient, water, light;
        bool item;
    };
    const Entity entities[] = {
        {4, 30, 0.30f, 0.05f, -1, 0.0f, false},  {14, 26, 0.55f, 0.10f, 40, 0.3f, false},
        {10, 20, 0.40f, 0.00f, -1, 0.0f, true},  {24, 34, 0.20f, 0.08f, 30, 0.1f, false},
        {30, 10, 0.65f, 0.02f, -1, 0.5f, false}, {40, 28, 0.35f, 0.12f, -1, 0.0f, false},
        {44, 30, 0.35f, 0.12f, -1, 0.0f, false}, {6, 6, 0.75f, 0.00f, -1, 0.0f, false},
        {48, 8, 0.10f, 0.04f, 12, 0.2f, false},  {20, 8, 0.50f, 0.06f, -1, 0.0f, true},
    };
    std::vector<SpriteQuad> quads;
    std::vector<SpriteGroup> groups;
    std::vector<SpritePhase> phase_of; // per quad, for the quad-by-quad drawing
    for (const Entity& e : entities) {
        sprites_.set_foot_world(e.x, 0, -e.y);
        sprites_.set_depth_gradient(e.gradient, e.y + 16, 16);
        sprites_.set_water_clip(e.water);
        sprites_.set_additive_light(e.light, e.light * 0.5f, 0);
        SpriteGroup g;
        auto layers = [&](SpritePhase p) {
            g.first[static_cast<int>(p)] = static_cast<uint32_t>(quads.size());
            quads.push_back(
                sprites_.make_quad(textures_[0], e.x, e.y, 14, 16, false, 0.9f, 0.8f, 0.7f, 0.9f, e.depth, 3, false));
            phase_of.push_back(p);
            if (!e.item) {
                quads.push_back(sprites_.make_rotated_quad(textures_[1], e.x + 8, e.y + 4, 6, 5, 0.4f, 1, 1, 1, 0.8f,
                                                           e.depth - 0.01f, 3));
                phase_of.push_back(p);
            }
            g.count[static_cast<int>(p)] = static_cast<uint32_t>(quads.size()) - g.first[static_cast<int>(p)];
        };
        if (e.item) {
            layers(SpritePhase::ColourDepth);
        } else {
            layers(SpritePhase::Colour);
            sprites_.set_depth_pass(true);
            layers(SpritePhase::Depth);
            sprites_.set_depth_pass(false);
        }
        groups.push_back(g);
    }

    // Quad by quad, in the order they were made.
    clear();
    sprites_.reset_draw_count();
    for (size_t i = 0; i < quads.size(); ++i) {
        phase_state(phase_of[i]);
        sprites_.draw_quads(&quads[i], 1);
    }
    const uint32_t one_by_one_draws = sprites_.draw_count();
    const std::vector<uint8_t> expected = pixels();

    // In batches.
    clear();
    sprites_.reset_draw_count();
    SpriteSchedule schedule;
    schedule_sprite_groups(quads, groups, schedule);
    sprites_.upload_quads(quads.data(), schedule.order.size(), schedule.order.data());
    for (const SpriteStep& step : schedule.steps) {
        phase_state(step.phase);
        sprites_.draw_uploaded(step.first, step.count);
    }
    const std::vector<uint8_t> batched = pixels();
    phase_state(SpritePhase::Colour);
    glDepthMask(GL_TRUE);

    ASSERT_EQ(batched.size(), expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        differing += batched[i] != expected[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "bytes of colour and depth that differ";
    EXPECT_LT(sprites_.draw_count(), one_by_one_draws);
    // The scene is not trivially empty: the quads left their colours.
    EXPECT_GT(std::count(expected.begin(), expected.begin() + W * H * 4, uint8_t{255}), 10);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
