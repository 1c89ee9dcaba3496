// The own sprite set's rules without a window: the ground height under the player and the
// camera's follow height, and how weapon and shield files are found among their candidate
// paths.
#include "app/world/player_sprites.h"

#include "resources/altitude.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// A 2 x 2 grid; cell (1, 0) has corners 0, 4, 8, 12 (positive is down).
Altitude grid()
{
    Altitude a;
    a.width = 2;
    a.height = 2;
    a.cells.resize(4);
    // Index 1 is y * width + x for cell (1, 0). Its four heights all differ so that mixed-up
    // corners change the result: corner 0 to 1 runs along x, corner 0 to 2 along y.
    a.cells[1].heights[0] = 0;
    a.cells[1].heights[1] = 4;
    a.cells[1].heights[2] = 8;
    a.cells[1].heights[3] = 12;
    return a;
}

TEST(OwnGroundHeight, InterpolatesTheCellsCornersUnderTheSmoothedPosition)
{
    const Altitude a = grid();
    // clang-format off
    const struct { float x, y, height; } cases[] = {
        {1.0f,  0.0f,  0.0f},
        {1.5f,  0.0f,  -2.0f},
        {1.0f,  0.5f,  -4.0f},
        {1.5f,  0.5f,  -6.0f},
        {1.75f, 0.25f, -5.0f},
        {5.5f,  0.5f,  -6.0f}, // beyond the grid: clamped into cell (1, 0), the fraction kept
    };
    // clang-format on
    for (const auto& c : cases) {
        // The expected height is the negated bilinear blend of the corners. At (1.75, 0.25) the
        // two edges along x give 3 and 11, and a quarter of the way between them is 5, hence -5.
        const std::optional<float> h = ground_height_under(a, c.x, c.y);
        ASSERT_TRUE(h.has_value());
        EXPECT_FLOAT_EQ(*h, c.height) << c.x << "," << c.y;
    }
    EXPECT_FALSE(ground_height_under(Altitude{}, 0, 0).has_value()) << "an empty grid leaves the height alone";
}

TEST(OwnGroundHeight, TheCameraSnapsFromItsStartValueThenEasesByFrameTime)
{
    // Both start values count as "no height yet", so the camera takes the target at once instead
    // of easing up from far away.
    EXPECT_FLOAT_EQ(camera_follow_step(-9999.0f, 3.0f, 0.016f), 3.0f);
    EXPECT_FLOAT_EQ(camera_follow_step(-9000.5f, 3.0f, 0.016f), 3.0f);
    // One step covers 1 - exp(-12 * dt) of the gap: 0.1 s leaves exp(-1.2), about 0.30 of it, so
    // the camera reaches about 6.99 of 10.
    const float eased = camera_follow_step(0.0f, 10.0f, 0.1f);
    EXPECT_NEAR(eased, 10.0f * (1.0f - std::exp(-1.2f)), 1e-5f);
    EXPECT_FLOAT_EQ(camera_follow_step(2.0f, 10.0f, 0.0f), 2.0f) << "no time, no movement";
    EXPECT_NEAR(camera_follow_step(2.0f, 10.0f, 10.0f), 10.0f, 1e-4f);
}

// A reader over a set of file names, recording what it was asked for.
struct FakeArchive {
    std::set<std::string> files;
    std::vector<std::string> asked;
    AssetReader reader()
    {
        // The reader keeps a pointer to this archive, so the archive must outlive it.
        return [this](const std::string& path) -> std::optional<std::vector<uint8_t>> {
            asked.push_back(path);
            if (!files.count(path))
                return std::nullopt;
            // The content is the file's own path, which lets a test tell from the bytes which
            // candidate was chosen.
            return std::vector<uint8_t>(path.begin(), path.end());
        };
    }
};

std::string text(const std::optional<std::vector<uint8_t>>& bytes)
{
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(none)";
}

TEST(EquipmentFiles, SheetAndActionsAreSearchedIndependentlyAmongTheCandidates)
{
    const std::vector<std::string> candidates = {"w_1201", "w_knife", "w_dagger"};
    // clang-format off
    const struct { std::set<std::string> files; std::string spr, act; size_t index; } cases[] = {
        {{"w_1201.spr", "w_dagger.act"},            "w_1201.spr",  "w_dagger.act", 0},
        {{"w_knife.spr", "w_knife.act", "w_1201.act"}, "w_knife.spr", "w_1201.act",   1},
        {{"w_dagger.act"},                          "(none)",      "w_dagger.act", 0},
        {{},                                        "(none)",      "(none)",       0},
    };
    // clang-format on
    for (const auto& c : cases) {
        FakeArchive archive{c.files, {}};
        const CandidateFiles found = find_candidate_files(archive.reader(), candidates);
        EXPECT_EQ(text(found.spr), c.spr);
        EXPECT_EQ(text(found.act), c.act);
        // The index belongs to the sheet, not to the actions. It is 0 as well when no sheet was
        // found, so it means something only when spr is set.
        EXPECT_EQ(found.spr_index, c.index);
    }
    FakeArchive none{{}, {}};
    EXPECT_FALSE(find_candidate_files(none.reader(), {}).spr) << "no candidates, nothing asked";
    EXPECT_TRUE(none.asked.empty());
}

TEST(EquipmentFiles, TheTrailNeedsBothFilesOfOneCandidate)
{
    const std::vector<std::string> candidates = {"w_1201", "w_knife", "w_dagger"};
    // The sheet and the actions exist here, but under different candidates, which the independent
    // search would accept.
    FakeArchive split{{"w_1201_t.spr", "w_dagger_t.act"}, {}};
    EXPECT_FALSE(find_candidate_pair(split.reader(), candidates, "_t").spr);
    // The first candidate has only a sheet and is passed over; the second is complete and wins
    // over the equally complete third.
    FakeArchive whole{{"w_1201_t.spr", "w_knife_t.spr", "w_knife_t.act", "w_dagger_t.spr", "w_dagger_t.act"}, {}};
    const CandidateFiles found = find_candidate_pair(whole.reader(), candidates, "_t");
    EXPECT_EQ(text(found.spr), "w_knife_t.spr");
    EXPECT_EQ(text(found.act), "w_knife_t.act");
    EXPECT_EQ(found.spr_index, 1u);
}

} // namespace
