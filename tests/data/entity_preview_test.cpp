// Entity sprite folders (with their code page 949 bytes, checked against the hex and
// against iconv), and the preview cache: its per-frame budget, remembered misses, bad
// files, and the textures it makes and releases (through a fake upload: no GL).
#include "data/entity_preview.h"

#include "data/entity_db.h"
#include "fake_archive.h"
#include "log_capture.h"
#include "platform/codepage.h"
#include "support/image_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X ", c);
        out += two;
    }
    return out;
}

std::string preview(int id) { return "data\\texture\\entity_preview\\" + std::to_string(id) + ".bmp"; }

// A 3 x 2 24-bit bitmap.
Bytes small_bmp()
{
    test_support::BmpFile bmp;
    bmp.width = 3;
    bmp.height = 2;
    bmp.pixels.assign(18, 0x40);
    return test_support::write_bmp(bmp);
}

class PreviewCacheTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cache_.init(archive_.reader(), textures_.uploader(), textures_.deleter());
        cache_.begin_frame();
    }
    void TearDown() override { cache_.shutdown(); }

    FakeArchive archive_;
    FakeTextures textures_;
    EntityPreviewCache cache_;
};

} // namespace

// ---------------------------------------------------------------------------------
// Sprite folders
// ---------------------------------------------------------------------------------

TEST(EntitySpritePath, FolderByKind)
{
    const std::string MERC = "data\\sprite\\\xC0\xCE\xB0\xA3\xC1\xB7\\\xB8\xF6\xC5\xEB\\";
    const std::string MONSTER = "data\\sprite\\\xB8\xF3\xBD\xBA\xC5\xCD\\";
    struct Case {
        int32_t id;
        std::string path;
    };
    const Case cases[] = {
        {45, "data\\sprite\\npc\\portal"},   // portal: the name of the row is not used
        {139, "data\\sprite\\npc\\portal"},  // portal, whose row names a monster
        {46, "data\\sprite\\npc\\1_etc_01"}, // NPC
        {401, "data\\sprite\\npc\\4_m_mut2"},
        {10253, "data\\sprite\\npc\\clear_npc"},
        {6001, "data\\sprite\\homun\\lif"}, // homunculus
        {6048, "data\\sprite\\homun\\mer_eira"},
        {6020, MERC + "\xBF\xA9\x5C\xC8\xB0\xBF\xEB\xBA\xB4"}, // mercenary
        {1001, MONSTER + "scorpion"},                          // monster
        {6047, MONSTER + "poring"},                            // between the mercenary and homunculus ranges
        {0, MONSTER + "novice"},                               // player jobs fall through to the monster folder
        {722, "data\\sprite\\npc\\guildflag90_1.gr2"},         // 3D models keep their extension
        {-1, ""},                                              // NPC ranges, but not in the table
        {32767, ""},
        {1002, ""}, // monster range, not in the table
        {44, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EntityDb::sprite_path(c.id), c.path)
            << "id " << c.id << ": got " << hex(EntityDb::sprite_path(c.id)) << "want " << hex(c.path);
}

TEST(EntitySpritePath, KoreanFolderBytes)
{
    const std::string prefix = "data\\sprite\\";
    const std::string merc = EntityDb::sprite_path(6020);
    const std::string monster = EntityDb::sprite_path(1001);
    ASSERT_EQ(merc.compare(0, prefix.size(), prefix), 0) << merc;
    ASSERT_EQ(monster.compare(0, prefix.size(), prefix), 0) << monster;

    // The hex of the folder table.
    EXPECT_EQ(hex(merc.substr(prefix.size(), 12)), "C0 CE B0 A3 C1 B7 5C B8 F6 C5 EB 5C ");
    EXPECT_EQ(hex(monster.substr(prefix.size(), 7)), "B8 F3 BD BA C5 CD 5C ");

    // The same folders converted from their UTF-8 spelling by iconv: "인간족\몸통\" and "몬스터\".
    const std::optional<std::string> merc_folder =
        platform::utf8_to_cp949("\xEC\x9D\xB8\xEA\xB0\x84\xEC\xA1\xB1\\\xEB\xAA\xB8\xED\x86\xB5\\");
    const std::optional<std::string> monster_folder = platform::utf8_to_cp949("\xEB\xAA\xAC\xEC\x8A\xA4\xED\x84\xB0\\");
    ASSERT_TRUE(merc_folder && monster_folder);
    EXPECT_EQ(hex(merc.substr(prefix.size(), merc_folder->size())), hex(*merc_folder));
    EXPECT_EQ(hex(monster.substr(prefix.size(), monster_folder->size())), hex(*monster_folder));
}

// ---------------------------------------------------------------------------------
// The cache without GL: nothing here decodes, so nothing is uploaded
// ---------------------------------------------------------------------------------

TEST(EntityPreviewPath, SignedDecimal)
{
    EXPECT_EQ(entity_preview_path(1002), "data\\texture\\entity_preview\\1002.bmp");
    EXPECT_EQ(entity_preview_path(-1), "data\\texture\\entity_preview\\-1.bmp");
    EXPECT_EQ(entity_preview_path(INT32_MIN), "data\\texture\\entity_preview\\-2147483648.bmp");
}

TEST_F(PreviewCacheTest, EightAttemptsAFrameThenZeroUntilTheNextFrame)
{
    for (int id = 1001; id <= 1008; ++id)
        EXPECT_EQ(cache_.fetch(id), 0u) << id;
    EXPECT_EQ(cache_.loads_this_frame(), 8);
    EXPECT_EQ(archive_.asked.size(), 8u);
    EXPECT_EQ(cache_.cached_count(), 8u);

    // The ninth: 0, the reader is not asked and nothing is remembered.
    EXPECT_EQ(cache_.fetch(1009), 0u);
    EXPECT_EQ(cache_.fetch_info(1009), nullptr);
    EXPECT_EQ(archive_.asked.size(), 8u);
    EXPECT_EQ(cache_.cached_count(), 8u);

    // Remembered misses cost nothing, also over budget.
    EXPECT_EQ(cache_.fetch(1001), 0u);
    EXPECT_EQ(archive_.asked.size(), 8u);

    cache_.begin_frame();
    EXPECT_EQ(cache_.fetch(1009), 0u);
    EXPECT_EQ(cache_.loads_this_frame(), 1);
    ASSERT_EQ(archive_.asked.size(), 9u);
    EXPECT_EQ(archive_.asked.back(), preview(1009));
}

TEST_F(PreviewCacheTest, MissesAreRememberedAndFetchInfoDoesNotRetryThem)
{
    EXPECT_EQ(cache_.fetch_info(1002), nullptr); // first call: one attempt
    EXPECT_EQ(cache_.loads_this_frame(), 1);
    EXPECT_EQ(cache_.fetch_info(1002), nullptr); // remembered: no attempt, budget left
    EXPECT_EQ(cache_.fetch(1002), 0u);
    EXPECT_EQ(cache_.loads_this_frame(), 1);
    EXPECT_EQ(archive_.asked, std::vector<std::string>{preview(1002)});
}

TEST_F(PreviewCacheTest, BadFilesAreQuietMisses)
{
    test_support::BmpFile empty;
    empty.width = 0;
    empty.height = 0;
    archive_.files[preview(1)] = {'B', 'M', 1, 2, 3};                         // truncated bitmap
    archive_.files[preview(2)] = test_support::write_png(1, 1, {1, 2, 3, 4}); // a PNG under the .bmp name
    archive_.files[preview(3)] = {};                                          // empty entry
    archive_.files[preview(4)] = test_support::write_bmp(empty);              // no pixels: nothing to upload
    LogCapture log;
    for (int id = 1; id <= 4; ++id) {
        EXPECT_EQ(cache_.fetch(id), 0u) << id;
        EXPECT_EQ(cache_.fetch_info(id), nullptr) << id;
    }
    archive_.throws = true; // the archive cannot be read at all
    EXPECT_EQ(cache_.fetch(5), 0u);
    EXPECT_EQ(cache_.fetch(5), 0u);
    EXPECT_EQ(archive_.asked.size(), 5u);
    EXPECT_EQ(cache_.cached_count(), 5u);
    EXPECT_EQ(log.text(), "");
}

TEST(EntityPreviewNoReader, MissesAreRememberedUntilShutdown)
{
    EntityPreviewCache cache;
    EXPECT_EQ(cache.fetch(1002), 0u);
    EXPECT_EQ(cache.fetch_info(1003), nullptr);
    EXPECT_EQ(cache.cached_count(), 2u);
    EXPECT_EQ(cache.loads_this_frame(), 2);
    cache.shutdown();
    EXPECT_EQ(cache.cached_count(), 0u);
}

TEST(EntityPreviewPrewarm, EveryTableIdOnceWithProgressEveryHundred)
{
    FakeArchive archive; // serves nothing: every preview misses
    FakeTextures textures;
    EntityPreviewCache cache;
    cache.init(archive.reader(), textures.uploader(), textures.deleter());
    cache.begin_frame();
    cache.fetch(1001); // already tried: prewarm asks the reader again for nothing
    LogCapture log;
    std::vector<std::pair<int, int>> progress;
    cache.prewarm([&](int done, int total) { progress.emplace_back(done, total); });

    // The compiled-in table holds only the rows whose names are known, so far fewer than
    // the full table's 3,737: the progress calls are checked against whatever it holds.
    const int total = static_cast<int>(EntityDb::all().size());
    ASSERT_GT(total, 0);
    ASSERT_EQ(progress.size(), static_cast<size_t>(total / 100));
    for (size_t i = 0; i < progress.size(); ++i)
        EXPECT_EQ(progress[i], std::make_pair(static_cast<int>(i + 1) * 100, total)) << i;
    EXPECT_EQ(cache.loads_this_frame(), 0);
    EXPECT_EQ(cache.cached_count(), static_cast<size_t>(total));
    EXPECT_EQ(archive.asked.size(), static_cast<size_t>(total)); // 1001 once, before
    const std::string line = "EntityPreviewCache::prewarm: 0 loaded, " + std::to_string(total) + " missed, ";
    EXPECT_NE(log.text().find(line), std::string::npos) << log.text();

    cache.prewarm(nullptr); // no progress function; everything is remembered
    EXPECT_EQ(archive.asked.size(), static_cast<size_t>(total));
    cache.shutdown();
}

// ---------------------------------------------------------------------------------
// Textures are made and released
// ---------------------------------------------------------------------------------

TEST_F(PreviewCacheTest, PreviewsBecomeTexturesThatShutdownReleases)
{
    for (int id = 1001; id <= 1010; ++id)
        archive_.files[preview(id)] = small_bmp();

    const EntityPreviewCache::TexInfo* info = cache_.fetch_info(1001);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->texture, 0u);
    EXPECT_EQ(info->width, 3);
    EXPECT_EQ(info->height, 2);
    EXPECT_EQ(cache_.fetch(1001), info->texture);
    EXPECT_EQ(cache_.fetch_info(1001), info); // the same record, no new attempt
    EXPECT_EQ(cache_.loads_this_frame(), 1);
    const FakeTextures::Texture& made = textures_.live.at(info->texture);
    EXPECT_EQ(made.width, 3);
    EXPECT_EQ(made.height, 2);
    EXPECT_EQ(made.pixels.size(), 3u * 2u * 4u);
    EXPECT_EQ(made.pixels[3], 255); // opaque
    EXPECT_TRUE(made.nearest);
    EXPECT_TRUE(made.clamp);

    // Seven more fit in this frame; the ninth and tenth wait for the next one.
    std::vector<uint32_t> made_names = {info->texture};
    for (int id = 1002; id <= 1010; ++id)
        made_names.push_back(cache_.fetch(id));
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NE(made_names[i], 0u) << "id " << 1001 + i;
    EXPECT_EQ(made_names[8], 0u);
    EXPECT_EQ(made_names[9], 0u);
    cache_.begin_frame();
    made_names[8] = cache_.fetch(1009);
    made_names[9] = cache_.fetch(1010);
    EXPECT_NE(made_names[8], 0u);
    EXPECT_NE(made_names[9], 0u);
    EXPECT_EQ(textures_.live.size(), 10u);

    cache_.shutdown();
    EXPECT_EQ(cache_.cached_count(), 0u);
    EXPECT_TRUE(textures_.live.empty()) << "every texture made is released";
    EXPECT_EQ(textures_.released.size(), 10u);
    EXPECT_TRUE(textures_.bad_releases.empty());

    // Without its reader the cache only has misses to give.
    const size_t asked = archive_.asked.size();
    cache_.begin_frame();
    EXPECT_EQ(cache_.fetch(1001), 0u);
    EXPECT_EQ(archive_.asked.size(), asked);
}
