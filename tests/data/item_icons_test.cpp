// The item icon cache: paths and keys, the per-frame load budget, cached misses and
// decode failures, and the textures it makes and releases (through a fake upload: no GL).
#include "data/item_icons.h"

#include "data/item_db.h"
#include "fake_archive.h"
#include "log_capture.h"
#include "support/image_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const std::string FOLDER = "\xC0\xAF\xC0\xFA\xC0\xCE\xC5\xCD\xC6\xE4\xC0\xCC\xBD\xBA";

std::string icon(const std::string& name) { return "data\\texture\\" + FOLDER + "\\item\\" + name + ".bmp"; }

// A 2 x 1 24-bit bitmap.
Bytes tiny_bmp()
{
    test_support::BmpFile bmp;
    bmp.width = 2;
    bmp.height = 1;
    bmp.pixels = {0, 0, 255, 0, 255, 0};
    return test_support::write_bmp(bmp);
}

// Items 1..20 with identified resources "i<id>" and unidentified ones "u<id>"; item 21
// has no resource names.
void load_items()
{
    std::string text;
    for (int id = 1; id <= 20; ++id)
        text += "[" + std::to_string(id) + "] = {\nidentifiedResourceName = \"i" + std::to_string(id) +
                "\"\nunidentifiedResourceName = \"u" + std::to_string(id) + "\"\n}\n";
    text += "[21] = {\nidentifiedDisplayName = \"Nameless\"\n}\n";
    g_item_db.load_from_buffer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "test");
}

class ItemIconsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        load_items();
        icons_.init(archive_.reader(), textures_.uploader(), textures_.deleter());
        icons_.begin_frame();
    }
    void TearDown() override
    {
        icons_.shutdown();
        g_item_db.load_from_buffer(nullptr, 0, "test");
    }

    FakeArchive archive_;
    FakeTextures textures_;
    ItemIcons icons_;
};

} // namespace

// ---------------------------------------------------------------------------------
// Misses: nothing here decodes successfully, so nothing is uploaded
// ---------------------------------------------------------------------------------

TEST(ItemIconPaths, PathAndKey)
{
    EXPECT_EQ(item_icon_path("Red_Potion"), icon("Red_Potion"));
    EXPECT_EQ(icon_name_key("SM_Bash\xC8\xAD"), "sm_bash\xC8\xAD");
}

TEST_F(ItemIconsTest, AtMostEightLoadsAFrameAcrossAllFetches)
{
    // Every icon is missing, so every load gives 0 and is cached as 0.
    for (uint16_t id = 1; id <= 6; ++id)
        EXPECT_EQ(icons_.fetch(id), 0u);
    EXPECT_EQ(icons_.fetch_unidentified(1), 0u);
    EXPECT_EQ(icons_.fetch_by_name("AL_HEAL"), 0u);
    EXPECT_EQ(icons_.loads_this_frame(), 8);
    EXPECT_EQ(archive_.asked.size(), 8u);

    // Over budget: 0 without asking the archive and without caching.
    const size_t cached = icons_.cached_count();
    EXPECT_EQ(icons_.fetch(7), 0u);
    EXPECT_EQ(icons_.fetch_unidentified(7), 0u);
    EXPECT_EQ(icons_.fetch_by_name("AL_BLESS"), 0u);
    EXPECT_EQ(icons_.cached_count(), cached);
    EXPECT_EQ(archive_.asked.size(), 8u);

    // Cached results (0 here) cost nothing, also over budget.
    EXPECT_EQ(icons_.fetch(1), 0u);
    EXPECT_EQ(icons_.fetch_by_name("al_heal"), 0u);
    EXPECT_EQ(archive_.asked.size(), 8u);

    // The next frame loads what was turned away, and misses are not tried again.
    icons_.begin_frame();
    icons_.fetch(7);
    for (uint16_t id = 1; id <= 6; ++id)
        icons_.fetch(id);
    EXPECT_EQ(icons_.loads_this_frame(), 1);
    ASSERT_EQ(archive_.asked.size(), 9u);
    EXPECT_EQ(archive_.asked.back(), icon("i7"));
}

TEST_F(ItemIconsTest, ItemsWithoutResourcesUseALoadAndAreLogged)
{
    LogCapture log;
    EXPECT_EQ(icons_.fetch(21), 0u);  // no resource name
    EXPECT_EQ(icons_.fetch(500), 0u); // not in the item database
    EXPECT_EQ(icons_.fetch(3), 0u);   // not in the archive
    EXPECT_EQ(icons_.fetch_unidentified(21), 0u);
    EXPECT_EQ(icons_.fetch_unidentified(500), 0u);
    EXPECT_EQ(icons_.loads_this_frame(), 5);
    EXPECT_EQ(archive_.asked, std::vector<std::string>{icon("i3")});
    const std::string text = log.text();
    EXPECT_NE(text.find("ItemIcons: id=21 has empty resource\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ItemIcons: id=500 not in ItemDb\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ItemIcons: MISS id=3 (res='i3')\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("unid"), std::string::npos) << text; // unidentified misses are quiet
}

TEST_F(ItemIconsTest, NamesShareOneEntryAcrossLetterCase)
{
    EXPECT_EQ(icons_.fetch_by_name(""), 0u);
    EXPECT_EQ(icons_.loads_this_frame(), 0);
    icons_.fetch_by_name("SM_Bash");
    icons_.fetch_by_name("sm_bash");
    icons_.fetch_by_name("SM_BASH");
    EXPECT_EQ(icons_.loads_this_frame(), 1);
    EXPECT_EQ(archive_.asked, std::vector<std::string>{icon("sm_bash")});
}

TEST_F(ItemIconsTest, BadBitmapsAndFailedReadsAreLoggedOnceAndCachedAsZero)
{
    archive_.files[icon("i1")] = {'B', 'M', 1, 2, 3};
    archive_.files[icon("i2")] = {}; // an empty entry is a missing one
    LogCapture log;
    EXPECT_EQ(icons_.fetch(1), 0u);
    EXPECT_EQ(icons_.fetch(1), 0u);
    EXPECT_EQ(icons_.fetch(2), 0u);
    archive_.throws = true;
    EXPECT_EQ(icons_.fetch_by_name("skill"), 0u);
    EXPECT_EQ(icons_.fetch_by_name("skill"), 0u);
    EXPECT_EQ(archive_.asked.size(), 3u);
    const std::string text = log.text();
    const std::string decode = "ItemIcons: BMP decode failed for id=1: BMP: ";
    EXPECT_NE(text.find(decode), std::string::npos) << text;
    EXPECT_EQ(text.find(decode, text.find(decode) + 1), std::string::npos) << text;
    EXPECT_NE(text.find("ItemIcons: read failed for skill: ZOTH: short read\n"), std::string::npos) << text;
}

TEST(ItemIconsNoReader, FetchesGiveZeroAndCacheIt)
{
    ItemIcons icons;
    EXPECT_EQ(icons.fetch(1), 0u);
    EXPECT_EQ(icons.fetch_by_name("x"), 0u);
    EXPECT_EQ(icons.cached_count(), 2u);
    icons.shutdown();
    EXPECT_EQ(icons.cached_count(), 0u);
}

// ---------------------------------------------------------------------------------
// Textures are made and released
// ---------------------------------------------------------------------------------

TEST_F(ItemIconsTest, IconsBecomeTexturesThatShutdownReleases)
{
    for (int id = 1; id <= 20; ++id) {
        archive_.files[icon("i" + std::to_string(id))] = tiny_bmp();
        archive_.files[icon("u" + std::to_string(id))] = tiny_bmp();
    }
    archive_.files[icon("sm_bash")] = tiny_bmp();

    const uint32_t id1 = icons_.fetch(1);
    const uint32_t unid1 = icons_.fetch_unidentified(1);
    const uint32_t skill = icons_.fetch_by_name("SM_BASH");
    ASSERT_NE(id1, 0u);
    ASSERT_NE(unid1, 0u);
    ASSERT_NE(skill, 0u);
    EXPECT_NE(id1, unid1); // separate caches, separate textures
    EXPECT_EQ(icons_.fetch(1), id1);
    EXPECT_EQ(icons_.fetch_by_name("sm_bash"), skill);
    EXPECT_EQ(icons_.loads_this_frame(), 3);
    // The decoded bitmap (red, green), nearest and clamped.
    const FakeTextures::Texture& made = textures_.live.at(id1);
    EXPECT_EQ(made.width, 2);
    EXPECT_EQ(made.height, 1);
    EXPECT_EQ(made.pixels, (Bytes{255, 0, 0, 255, 0, 255, 0, 255}));
    EXPECT_TRUE(made.nearest);
    EXPECT_TRUE(made.clamp);

    // A full frame: eight textures at most, then 0 until the next frame.
    icons_.begin_frame();
    std::vector<uint32_t> got;
    for (uint16_t id = 2; id <= 11; ++id)
        got.push_back(icons_.fetch(id));
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NE(got[i], 0u) << "id " << i + 2;
    EXPECT_EQ(got[8], 0u);
    EXPECT_EQ(got[9], 0u);
    icons_.begin_frame();
    EXPECT_NE(icons_.fetch(10), 0u);

    // Prewarm loads the rest without the frame budget and reports progress.
    std::vector<std::pair<int, int>> progress;
    icons_.prewarm([&](int done, int total) { progress.emplace_back(done, total); });
    EXPECT_EQ(icons_.loads_this_frame(), 0);
    EXPECT_TRUE(progress.empty()); // 21 items: no multiple of 100
    for (uint16_t id = 1; id <= 20; ++id)
        EXPECT_NE(icons_.fetch(id), 0u) << "id " << id;
    EXPECT_EQ(icons_.loads_this_frame(), 0);
    EXPECT_EQ(textures_.live.size(), 22u); // 20 identified, 1 unidentified, 1 by name

    icons_.shutdown();
    EXPECT_EQ(icons_.cached_count(), 0u);
    EXPECT_TRUE(textures_.live.empty()) << "every texture made is released";
    EXPECT_EQ(textures_.released.size(), 22u);
    EXPECT_TRUE(textures_.bad_releases.empty());

    // Without its reader the cache only has misses to give.
    const size_t asked = archive_.asked.size();
    icons_.begin_frame();
    EXPECT_EQ(icons_.fetch(1), 0u);
    EXPECT_EQ(archive_.asked.size(), asked);
    icons_.shutdown();
    EXPECT_EQ(textures_.released.size(), 22u) << "misses are not released";
}

TEST(ItemIconsPrewarm, ProgressEveryHundredItems)
{
    std::string text;
    for (int id = 1; id <= 250; ++id)
        text += "[" + std::to_string(id) + "] = {\nidentifiedResourceName = \"r\"\n}\n";
    g_item_db.load_from_buffer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "test");
    FakeArchive archive; // serves nothing: every icon misses
    FakeTextures textures;
    ItemIcons icons;
    icons.init(archive.reader(), textures.uploader(), textures.deleter());
    LogCapture log;
    std::vector<std::pair<int, int>> progress;
    icons.prewarm([&](int done, int total) { progress.emplace_back(done, total); });
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{100, 250}, {200, 250}}));
    EXPECT_EQ(archive.asked.size(), 250u);
    EXPECT_NE(log.text().find("ItemIcons::prewarm: 0 loaded, 250 missed, "), std::string::npos) << log.text();
    icons.prewarm(nullptr); // no progress function: fine; everything is cached now
    EXPECT_EQ(archive.asked.size(), 250u);
    icons.shutdown();
    g_item_db.load_from_buffer(nullptr, 0, "test");
}
