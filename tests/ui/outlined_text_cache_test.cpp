// Outlined texts as pictures in the font texture, read back from a rendered interface: the
// same look as the text drawn nine times, in a fraction of the triangles, from the first
// frame on; and drawn as they are where no picture can be made.
#include "ui/outlined_text_cache.h"

#include "support/gl_context.h"
#include "ui/ui_style.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int W = 320, H = 160;

struct Text {
    ImVec2 pos;
    ImU32 colour;
    float size;
    const char* text;
};

// Plates as the world overlay draws them: a name at 1.3 times the font size, a level, an
// item label at the font size; at fractional positions; one partly off the left edge.
const Text TEXTS[] = {
    {{20.4f, 30.7f}, IM_COL32(255, 255, 255, 255), 17.0f, "Sandcrawler 17"},
    {{150.2f, 30.1f}, IM_COL32(255, 235, 140, 255), 17.0f, "3"},
    {{60.0f, 90.5f}, IM_COL32(255, 255, 200, 255), 13.0f, "Red Potion"},
    {{-6.5f, 120.0f}, IM_COL32(180, 220, 255, 255), 14.45f, "Guild of the West"},
};

class OutlinedTextCacheTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT(gl_);
        fb_ = std::make_unique<test_support::Framebuffer>(W, H);
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(W, H);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        cache_.reserve(io.Fonts);
        ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
        backend_ = true;
    }
    void TearDown() override
    {
        cache_.shutdown();
        if (backend_)
            ImGui_ImplOpenGL3_Shutdown();
        if (ctx_)
            ImGui::DestroyContext(ctx_);
        fb_.reset();
    }

    // One interface frame over a cleared target: draw fills the background list; returns the
    // pixels (rows from the bottom) and the triangles drawn.
    std::vector<uint8_t> frame(const std::function<void(ImDrawList*)>& draw, int* triangles = nullptr)
    {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        draw(ImGui::GetBackgroundDrawList());
        cache_.flush();
        ImGui::Render();
        fb_->bind();
        glClearColor(0.3f, 0.5f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (triangles)
            *triangles = ImGui::GetDrawData()->TotalIdxCount / 3;
        std::vector<uint8_t> out(static_cast<size_t>(W) * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }

    void direct(ImDrawList* dl)
    {
        for (const Text& t : TEXTS)
            ui_style::outlined_text(dl, ImGui::GetFont(), t.size, t.pos, t.colour, IM_COL32(0, 0, 0, 230), t.text);
    }
    void cached(ImDrawList* dl)
    {
        for (const Text& t : TEXTS)
            cache_.draw(dl, ImGui::GetFont(), t.size, t.pos, t.colour, IM_COL32(0, 0, 0, 230), t.text);
    }

    test_support::GlContext gl_;
    std::unique_ptr<test_support::Framebuffer> fb_;
    ImGuiContext* ctx_ = nullptr;
    bool backend_ = false;
    OutlinedTextCache cache_;
};

// Largest difference of any channel, and how many pixels differ at all.
void compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int& largest, int& pixels)
{
    largest = pixels = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        bool differs = false;
        for (size_t c = 0; c < 4; ++c) {
            const int d = std::abs(a[i + c] - b[i + c]);
            largest = std::max(largest, d);
            differs |= d != 0;
        }
        pixels += differs ? 1 : 0;
    }
}

TEST_F(OutlinedTextCacheTest, PicturesLookLikeTheTextDrawnNineTimesInFewTriangles)
{
    ASSERT_TRUE(cache_.init());
    int direct_triangles = 0, first_triangles = 0, later_triangles = 0;
    const std::vector<uint8_t> want = frame([&](ImDrawList* dl) { direct(dl); }, &direct_triangles);
    const std::vector<uint8_t> first = frame([&](ImDrawList* dl) { cached(dl); }, &first_triangles);
    const std::vector<uint8_t> later = frame([&](ImDrawList* dl) { cached(dl); }, &later_triangles);
    EXPECT_EQ(cache_.size(), std::size(TEXTS));
    EXPECT_EQ(cache_.drawn_directly(), 0u);
    int largest = 0, pixels = 0;
    compare(want, first, largest, pixels);
    EXPECT_LE(largest, 2) << pixels << " pixels differ";
    int text_pixels = 0; // the texts are there at all
    for (size_t i = 0; i < want.size(); i += 4)
        text_pixels += want[i] > 200 && want[i + 1] > 200 ? 1 : 0;
    EXPECT_GT(text_pixels, 100);
    EXPECT_EQ(later, first) << "the pictures made in the first frame serve the next";
    EXPECT_EQ(first_triangles, 2 * static_cast<int>(std::size(TEXTS)));
    EXPECT_GT(direct_triangles, 20 * first_triangles);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OutlinedTextCacheTest, WithoutItsGlObjectsTheTextsAreDrawnAsTheyAre)
{
    // No init: no pictures, the same frame as drawing them directly.
    const std::vector<uint8_t> want = frame([&](ImDrawList* dl) { direct(dl); });
    const std::vector<uint8_t> got = frame([&](ImDrawList* dl) { cached(dl); });
    EXPECT_EQ(got, want);
    EXPECT_EQ(cache_.size(), 0u);
    EXPECT_EQ(cache_.drawn_directly(), std::size(TEXTS));
}

} // namespace
