/*
 * Builds small archives in temporary folders and runs the asset code on them as real files, from
 * one lookup up to the whole game data load. The reader cases write a pack and two resource
 * archives, open them and compare the answers of two search functions, also after a file on disk
 * was damaged. The loader cases place files in a folder, resolve the paths, load, and then check
 * the data, the captions and the log text. Loading also fills process-wide tables such as the item
 * database, the icon cache and the headgear overrides, so cases that touch the last two reset them
 * afterwards.
 */
#include "app/asset_reader.h"
#include "appearance/sprite_names.h"
#include "data/item_icons.h"

#include "data/item_db.h"
#include "sample_world.h"
#include "services/log.h"
#include "support/fixture_bytes.h"
#include "support/gl_context.h"
#include "support/tbx_writer.h"
#include "support/temp_dir.h"
#include "support/zoth_writer.h"
#include "ui/ui_style.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using test_support::bytes;
using test_support::TempDir;

// "data\texture\유저인터페이스\a.bmp" in code page 949 and in UTF-8.
const std::string KOREAN_CP949 = "data\\texture\\\xC0\xAF\xC0\xFA\xC0\xCE\xC5\xCD\xC6\xE4\xC0\xCC\xBD\xBA\\a.bmp";
// The folder name has seven syllables, two bytes each in code page 949 and three bytes each here.
// The two spellings therefore never match byte for byte, and a hit under this one proves that the
// path was converted.
const std::string KOREAN_UTF8 =
    "data\\texture\\\xEC\x9C\xA0\xEC\xA0\x80\xEC\x9D\xB8\xED\x84\xB0\xED\x8E\x98\xEC\x9D\xB4"
    "\xEC\x8A\xA4\\a.bmp";

struct Entry {
    std::string name;
    std::string content; // "" writes a present but empty entry
};

// The three archives of one case, written into a folder and opened.
class Archives {
  public:
    // An empty list still writes an archive file, just without entries. A miss in it is thus a
    // result of the search and not of an archive that was never there.
    Archives(const std::vector<Entry>& pack, const std::vector<Entry>& second, const std::vector<Entry>& base)
    {
        test_support::TbxDesc t;
        for (const Entry& e : pack)
            t.files.push_back({.path = e.name, .content = bytes(e.content)});
        test_support::write_tbx(dir / "vyn.tbx", t, test_support::tbx_test_key());
        auto zoth = [](const std::vector<Entry>& entries) {
            test_support::ZothDesc z;
            for (const Entry& e : entries)
                z.files.push_back({.name = e.name, .content = bytes(e.content)});
            return z;
        };
        test_support::write_zoth(dir / "rdata.zoth", zoth(second));
        test_support::write_zoth(dir / "data.zoth", zoth(base));
        // Loading comes after all three files are written, and the pack needs the same key it was
        // written with.
        a.tbx_pack.load(dir / "vyn.tbx", test_support::tbx_test_key());
        a.zoth_second.load(dir / "rdata.zoth");
        a.zoth_base.load(dir / "data.zoth");
    }
    // Declared before the archives, so it is destroyed after them: the folder object outlives
    // everything that was loaded from it.
    TempDir dir;
    GameArchives a;
};

// Turns an answer into text that keeps a missing entry and an empty one apart: no value gives
// absent, zero bytes give '' and the bytes of pack give 'pack'. The quotes also make stray blanks
// visible in a failure message.
std::string text(const std::optional<std::vector<uint8_t>>& r)
{
    return r ? "'" + std::string(r->begin(), r->end()) + "'" : "absent";
}

// Sends the log to a file for the life of the object.
class LogCapture {
  public:
    LogCapture() { log_open((dir_ / "test.log").string().c_str()); }
    // The destructor body runs before the members are destroyed, so the log is closed while its
    // folder object still exists.
    ~LogCapture() { log_close(); }
    // Reads the file while the log is still open, so the cases rely on a logged line having
    // reached the file by the time the call that logged it returns.
    std::string text() const { return test_support::read_file(dir_ / "test.log"); }

  private:
    TempDir dir_;
};

// ---------------------------------------------------------------------------------------------
// Reader order
// ---------------------------------------------------------------------------------------------

TEST(ReadAsset, SearchesPackThenSecondThenMainWithEmptyEntriesAsMisses)
{
    // Each case has two expected answers because read_zoth_file skips the pack. With the asset
    // everywhere, read_asset gives 'pack' and read_zoth_file gives 'second'; where the pack has no
    // usable entry, both agree.
    struct Case {
        const char* what;
        std::vector<Entry> pack, second, base;
        std::string path;
        std::string asset;     // read_asset's answer
        std::string zoth_only; // read_zoth_file's answer
    };
    const Case cases[] = {
        {"everywhere: the pack wins",
         {{"data\\a.txt", "pack"}},
         {{"data\\a.txt", "second"}},
         {{"data\\a.txt", "main"}},
         "data\\a.txt",
         "'pack'",
         "'second'"},
        {"only in the main archive", {}, {}, {{"data\\a.txt", "main"}}, "data\\a.txt", "'main'", "'main'"},
        {"empty pack entry does not hide the second archive",
         {{"data\\a.txt", ""}},
         {{"data\\a.txt", "second"}},
         {{"data\\a.txt", "main"}},
         "data\\a.txt",
         "'second'",
         "'second'"},
        {"empty second entry does not hide the main archive",
         {},
         {{"data\\a.txt", ""}},
         {{"data\\a.txt", "main"}},
         "data\\a.txt",
         "'main'",
         "'main'"},
        {"empty main entry is returned empty",
         {{"data\\a.txt", ""}},
         {{"data\\a.txt", ""}},
         {{"data\\a.txt", ""}},
         "data\\a.txt",
         "''",
         "''"},
        {"nowhere", {}, {}, {{"data\\b.txt", "main"}}, "data\\a.txt", "absent", "absent"},
        {"the pack under the UTF-8 name of a code page 949 path",
         {{KOREAN_UTF8, "pack"}},
         {},
         {{KOREAN_CP949, "main"}},
         KOREAN_CP949,
         "'pack'",
         "'main'"},
        {"the resource archives only under the caller's bytes",
         {},
         {{KOREAN_UTF8, "second"}},
         {{KOREAN_CP949, "main"}},
         KOREAN_CP949,
         "'main'",
         "'main'"},
    };
    for (const Case& c : cases) {
        Archives archives(c.pack, c.second, c.base);
        EXPECT_EQ(text(read_asset(archives.a, c.path)), c.asset) << c.what;
        EXPECT_EQ(text(read_zoth_file(archives.a, c.path)), c.zoth_only) << c.what;
        // The callable made from the archives has to give the same answer as read_asset, pack
        // included, since code that takes a reader sees only this callable.
        EXPECT_EQ(text(make_asset_reader(archives.a)(c.path)), c.asset) << c.what;
    }
}

TEST(ReadAsset, ArchivesThatNeverOpenedFindNothing)
{
    // No load call has been made on this object. The second path below is the code page 949 one,
    // so the lookup under a converted name must cope with unopened archives too.
    GameArchives empty;
    EXPECT_FALSE(read_asset(empty, "data\\a.txt"));
    EXPECT_FALSE(read_asset(empty, KOREAN_CP949));
    EXPECT_FALSE(read_zoth_file(empty, "data\\a.txt"));
}

// Each archive file is opened anew for every read, so it can fail long after it loaded: the
// updater or the player replaced it, a disk went away. The entry is then a miss in that
// archive (the search goes on), logged once per archive and path with the reason.
TEST(ReadAsset, AnArchiveThatFailsAfterItLoadedIsAMissLoggedOncePerArchiveAndPath)
{
    enum class Fault { Removed, CutShort, Replaced };
    struct Case {
        const char* what;
        const char* archive; // the file that fails; the asset is in it and in the archives after it
        Fault fault;
        std::string asset;     // read_asset's answer for "data\\a.txt" afterwards
        std::string zoth_only; // read_zoth_file's
        const char* reason;    // how the logged reason starts
    };
    const Case cases[] = {
        {"the pack removed: the second archive answers", "vyn.tbx", Fault::Removed, "'second'", "'second'",
         "Cannot open file: "},
        {"the second archive cut short: the main one answers", "rdata.zoth", Fault::CutShort, "'main'", "'main'",
         "Failed to read "},
        {"the main archive replaced by other bytes: nothing answers", "data.zoth", Fault::Replaced, "absent", "absent",
         "zlib"},
    };
    // Counts matches by searching again one character after the last hit, so overlapping ones
    // count as well. The checks need an exact number, because a repeated line is as wrong as a
    // missing one.
    auto occurrences = [](const std::string& text, const std::string& needle) {
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const std::string failing = c.archive;
        // Archives searched before the failing one are left without the asset, or they would
        // answer first and the fault would not be reached. For rdata.zoth the pack is empty, while
        // the second and main archives hold the entry; for data.zoth only the main one does.
        Archives archives(failing == "vyn.tbx" ? std::vector<Entry>{{"data\\a.txt", "pack"}} : std::vector<Entry>{},
                          failing != "data.zoth" ? std::vector<Entry>{{"data\\a.txt", "second"}} : std::vector<Entry>{},
                          {{"data\\a.txt", "main"}, {"data\\b.txt", "other"}});
        const std::filesystem::path file = archives.dir / failing;
        // Taken before the fault is applied, since the replacement below needs the original length
        // and a removed file has none.
        const uintmax_t size = std::filesystem::file_size(file);
        switch (c.fault) {
        case Fault::Removed:
            std::filesystem::remove(file);
            break;
        case Fault::CutShort:
            // Keeps the header and drops all that follows, so the file still opens but the entry's
            // bytes can't be read. This gives a different reason in the log than a file that is
            // gone.
            std::filesystem::resize_file(file, ZOTH_HEADER_SIZE);
            break;
        case Fault::Replaced:
            // Keeping the length means that a read at the remembered place still gets its bytes.
            // The failure then appears only when they are decompressed, which is why the expected
            // reason starts with zlib.
            test_support::write_file(file, std::string(static_cast<size_t>(size), 'x'));
            break;
        }
        // Both functions run twice. A fault in a resource archive is met by all four reads and one
        // in the pack by the two read_asset calls, yet one log line is expected in either case.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(text(read_asset(archives.a, "data\\a.txt")), c.asset) << round;
            EXPECT_EQ(text(read_zoth_file(archives.a, "data\\a.txt")), c.zoth_only) << round;
        }
        const std::string logged = log.text();
        EXPECT_EQ(occurrences(logged, "Archive read failed: data\\a.txt in " + failing + " \xE2\x80\x94 " + c.reason),
                  1u)
            << logged;
        // The same count without path and archive catches lines about any other archive, which the
        // exact match above would let through.
        EXPECT_EQ(occurrences(logged, "Archive read failed: "), 1u) << "only the failing archive, once:\n" << logged;
    }
}

// ---------------------------------------------------------------------------------------------
// Archive paths
// ---------------------------------------------------------------------------------------------

TEST(ResolveArchivePaths, AnOldPackNameStandsInOnlyWhenTheNewOneIsMissing)
{
    TempDir dir;
    const std::string folder = dir.path().string() + "/";
    const auto in_folder = [&](const char* name) { return folder + name; };
    // One object goes through all three calls, so each call has to set the paths afresh and not
    // keep what an earlier one chose.
    GameArchives a;
    resolve_archive_paths(a, in_folder);
    EXPECT_EQ(a.zoth_base_path, folder + "data.zoth");
    EXPECT_EQ(a.zoth_second_path, folder + "rdata.zoth");
    EXPECT_EQ(a.tbx_path, folder + "vyn.tbx") << "neither exists";

    // The content is no valid archive, and needn't be: at this stage the choice depends on the
    // file being present, not on whether it can be loaded.
    test_support::write_file(dir / "vyn.zoth", "old");
    resolve_archive_paths(a, in_folder);
    EXPECT_EQ(a.tbx_path, folder + "vyn.zoth");

    test_support::write_file(dir / "vyn.tbx", "new");
    resolve_archive_paths(a, in_folder);
    EXPECT_EQ(a.tbx_path, folder + "vyn.tbx");
}

// ---------------------------------------------------------------------------------------------
// The loader
// ---------------------------------------------------------------------------------------------

class LoadGameData : public ::testing::Test {
  protected:
    // The loader points the shared icon cache at these archives: let go of them with the test.
    void TearDown() override { g_item_icons.shutdown(); }
    // Ends in a slash because file names are appended to it directly, and the expected paths and
    // log lines are built the same way.
    std::string folder() const { return dir.path().string() + "/"; }
    // Resolves the paths again on every call, so a file added between two calls is found by the
    // next one. Captions pile up in the member across calls; a case that checks a single call
    // clears them first.
    bool load()
    {
        resolve_archive_paths(archives, [this](const char* name) { return folder() + name; });
        return load_game_data(archives, data, test_support::tbx_test_key(),
                              [this](const char* caption) { captions.push_back(caption); });
    }

    TempDir dir;
    GameArchives archives;
    GameData data;
    std::vector<std::string> captions;
};

TEST_F(LoadGameData, WithoutTheMainArchiveNothingIsLoadedAndALaterCallTriesAgain)
{
    LogCapture log;
    EXPECT_FALSE(load());
    EXPECT_FALSE(data.game_data_loaded);
    EXPECT_EQ(captions, std::vector<std::string>{"Loading game data..."});
    captions.clear();
    EXPECT_NE(log.text().find("data.zoth failed to load: " + folder() + "data.zoth — "), std::string::npos)
        << log.text();
    EXPECT_FALSE(load()) << "the retry of character select";
    const std::string failed = "data.zoth failed to load: ";
    // The first and last position are equal when the text occurs once, or not at all. The check
    // after the first load has already ruled out the second possibility.
    EXPECT_EQ(log.text().find(failed), log.text().rfind(failed)) << "logged once while the outcome stays\n"
                                                                 << log.text();
    EXPECT_EQ(log.text().find("rdata.zoth not loaded"), std::string::npos) << "nothing after the failure";
    EXPECT_EQ(log.text().find("Card name tables"), std::string::npos) << "nothing after the failure";

    test_support::ZothDesc z;
    // One small table is enough for the load to succeed. Its line sample.rsw#Sample Meadow#
    // becomes an entry under sample, without the extension, as checked below.
    z.files.push_back({.name = "data\\mapnametable.txt", .content = bytes("sample.rsw#Sample Meadow#\n")});
    test_support::write_zoth(dir / "data.zoth", z);
    captions.clear();
    EXPECT_TRUE(load());
    EXPECT_TRUE(data.game_data_loaded);
    EXPECT_EQ(data.map_names.entries.count("sample"), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the rest of the warning open.
    EXPECT_EQ(data.data_warning.rfind("Game data outdated — please update", 0), 0u)
        << "no pack beside the archive: " << data.data_warning;
    EXPECT_EQ(captions, (std::vector<std::string>{"Loading game data...", "Loading game data...",
                                                  "Loading custom data...", "Preparing textures...",
                                                  "Loading item database...", "Initializing renderers..."}));

    captions.clear();
    // Success is final, unlike failure: with the data loaded, the call returns true without going
    // through the stages again, which the empty caption list proves.
    EXPECT_TRUE(load()) << "a second call after success";
    EXPECT_TRUE(captions.empty()) << "draws nothing";
}

TEST_F(LoadGameData, AnOldPackInPlaceOfTheNewOneWarnsAndLoadingGoesOn)
{
    test_support::ZothDesc z;
    z.files.push_back({.name = "data\\indoorrswtable.txt", .content = bytes("  Izlude_in.RSW  \n  //x\nA.rsw#\n")});
    // A card table that is present but empty; the loader has to go on and still log the card step
    // as done.
    z.files.push_back({.name = "data\\cardpostfixnametable.txt", .content = {}});
    test_support::write_zoth(dir / "data.zoth", z);
    // Writes the resource archive format under the old pack name. Path resolution picks this file
    // since no vyn.tbx exists, and the pack reader then refuses it for its magic, which leads to
    // the warning and not to a failed load.
    test_support::write_zoth(dir / "vyn.zoth", z);
    LogCapture log;
    ASSERT_TRUE(load());
    EXPECT_EQ(data.data_warning.rfind("Game data outdated — please update", 0), 0u) << data.data_warning;
    const std::string t = log.text();
    EXPECT_NE(t.find("ZOTH paths: base=" + folder() + "data.zoth rdata=" + folder() + "rdata.zoth tbx=" + folder() +
                     "vyn.zoth\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("vyn.tbx not loaded: " + folder() + "vyn.zoth — TBX: invalid magic"), std::string::npos) << t;
    EXPECT_NE(t.find("rdata.zoth not loaded: "), std::string::npos) << t;
    EXPECT_NE(t.find("Card name tables loaded\n"), std::string::npos) << "also without the tables";
    EXPECT_NE(t.find("EmotionSprite: emotion.spr/act not found in ZOTH\n"), std::string::npos);
    EXPECT_NE(t.find("FogTable: data\\fogparametertable.txt not found in ZOTH\n"), std::string::npos);
    EXPECT_NE(t.find("ViewPointTable: data\\viewpointtable.txt not found in ZOTH\n"), std::string::npos) << t;
    // From the three lines of the table, the first loses its blanks, capitals and extension and
    // gives izlude_in, the comment gives nothing, and A.rsw# gives a.
    EXPECT_EQ(data.indoor_maps, (std::unordered_set<std::string>{"izlude_in", "a"}));
}

TEST_F(LoadGameData, ItemTableOfThePackMergesAndCustomHeadgearComesFromHighIds)
{
    const char* base_items =
        "tbl = {\n\t[40001] = {\n\t\tidentifiedResourceName = \"cap_a\",\n\t\tClassNum = 900\n\t},\n"
        "\t[501] = {\n\t\tidentifiedResourceName = \"potion\",\n\t\tClassNum = 5\n\t}\n}\n";
    // The pack adds two ids to the table of the main archive. Item 40002 should yield an override,
    // while 40003 has an empty resource name and must yield none, although its id is high too.
    const char* pack_items =
        "tbl = {\n\t[40002] = {\n\t\tidentifiedResourceName = \"cap_b\",\n\t\tClassNum = 901\n\t},\n"
        "\t[40003] = {\n\t\tidentifiedResourceName = \"\",\n\t\tClassNum = 902\n\t}\n}\n";
    const std::string path = "data\\luafiles514\\lua files\\datainfo\\itemInfo.lub";
    test_support::ZothDesc z;
    z.files.push_back({.name = path, .content = bytes(base_items)});
    test_support::write_zoth(dir / "data.zoth", z);
    test_support::TbxDesc t;
    t.files.push_back({.path = path, .content = bytes(pack_items)});
    test_support::write_tbx(dir / "vyn.tbx", t, test_support::tbx_test_key());

    ASSERT_TRUE(load());
    EXPECT_TRUE(data.data_warning.empty());
    // Item 501 stands only in the main archive's table, so finding it shows that the pack's table
    // was added to that one and did not replace it.
    EXPECT_NE(g_item_db.find(501), nullptr);
    EXPECT_NE(g_item_db.find(40002), nullptr) << "merged from the pack";
    // The loader fills the one table the headgear paths consult.
    EXPECT_EQ(custom_hat_overrides(), (std::unordered_map<uint16_t, std::string>{{900, "_cap_a"}, {901, "_cap_b"}}));
    EXPECT_NE(hat_path(900, 1).find("_cap_a"), std::string::npos) << hat_path(900, 1);
    // This table is shared by the whole process and the fixture's TearDown does not reset it, so
    // the entries would otherwise remain for later tests.
    custom_hat_overrides().clear();
}

TEST_F(LoadGameData, TheCardTablesNameTheCardedKnifeTheLocalServerSends)
{
    // The sample world's item and card tables (the rest of it needs a GL context).
    test_support::ZothDesc z;
    // Matching by the end of the name ignores folders and takes in all tables with that ending,
    // such as cardpostfixnametable.txt.
    for (const fixtures::ZothFileDesc& f : sample_world::describe().files)
        if (f.name.ends_with("itemInfo.lub") || f.name.ends_with("nametable.txt"))
            z.files.push_back(f);
    test_support::write_zoth(dir / "data.zoth", z);
    ASSERT_TRUE(load());
    // Four card slots with the first one filled; zero marks an empty slot. The all-zero array
    // below is the counterpart that must give the bare item name.
    const uint16_t carded[4] = {sample_world::KNIFE_CARD, 0, 0, 0};
    EXPECT_EQ(std::string(ui_style::item_name_with_cards(sample_world::KNIFE_ID, carded, true)),
              std::string(sample_world::KNIFE_CARD_WORD) + " Knife");
    const uint16_t plain[4] = {};
    EXPECT_STREQ(ui_style::item_name_with_cards(sample_world::KNIFE_ID, plain, true), "Knife");
}

// The emotion sprite's frames become textures in premultiplied alpha, as every sprite frame
// the client draws: a half-transparent texel's colour is scaled by its alpha, a clear one is
// black, an opaque one stays; the decoded pixels are let go once uploaded.
TEST(GameDataTextures, EmotionFramesAreUploadedPremultiplied)
{
    test_support::GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    GameData data;
    EmotionSprite& em = data.emotion_sprite;
    SpriteFrame f;
    f.width = 3;
    f.height = 1;
    // Three RGBA texels with alpha 128, 0 and 255. For the first, 200 * 128 / 255 is about 100.4
    // and is stored as 100; 100 and 50 become 50 and 25 in the same way.
    f.rgba = {200, 100, 50, 128, 200, 100, 50, 0, 10, 20, 30, 255};
    em.sheet.frames.push_back(f);
    // The texture list runs parallel to the sheet's frames, so it needs one slot per frame before
    // the upload. Here the test sets up by hand the state that loading a sprite would leave.
    em.frames.assign(1, SpriteTex{});
    em.loaded = true;
    upload_game_data_textures(data);
    // Stops the test if no texture was made, since the read-back below would otherwise be done on
    // texture 0.
    ASSERT_NE(em.frames[0].texture, 0u);
    EXPECT_TRUE(em.sheet.frames[0].rgba.empty());
    // Three texels of four bytes. The row length of 12 is a multiple of OpenGL's default pack
    // alignment of 4, so the read-back adds no padding.
    std::vector<uint8_t> texels(12);
    glBindTexture(GL_TEXTURE_2D, em.frames[0].texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(texels, (std::vector<uint8_t>{100, 50, 25, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
    release_game_data_textures(data);
    EXPECT_EQ(em.frames[0].texture, 0u);
}

// ---------------------------------------------------------------------------------------------
// The indoor table
// ---------------------------------------------------------------------------------------------

TEST(IndoorTable, LinesAreTrimmedLowerCasedAndLoseTheirExtension)
{
    struct Case {
        const char* text;
        // An empty list and a list with one empty name differ: blank lines, comments and a lone #
        // add nothing, but .rsw adds the empty name left after its extension is cut.
        std::vector<std::string> maps;
    };
    const Case cases[] = {
        {"Prontera.rsw#\n", {"prontera"}}, {"Izlude_in.RSW   \n", {"izlude_in"}},
        {"   // comment\n\t\n#\n", {}},    {".rsw\n", {""}},
        {"a.rsw\r\nb\n", {"a", "b"}},      {"no_newline.rsw", {"no_newline"}},
    };
    for (const Case& c : cases) {
        const auto got = parse_indoor_table(c.text);
        // Compared as sets, so the order of the lines has no influence. The carriage return of
        // a.rsw\r\n has to be trimmed before the extension can be recognised, and the last line
        // counts without a newline too.
        EXPECT_EQ(got, std::unordered_set<std::string>(c.maps.begin(), c.maps.end())) << c.text;
    }
}

} // namespace
