// The main archive failing under a running client, with a window and GL context (under Xvfb
// in CI): data.zoth removed with its folder, cut short, or replaced by other bytes while the
// client stands on the sample map. What the frames ask for first after that (a monster's and
// an NPC's sprites, another player's look, the own new headgear, the own body again for a new
// palette, an NPC picture, the sounds of blows) is missing: each path is logged once with the
// reason, and the real frames go on, drawing and playing without it.
#include "app/game.h"
#include "app/phases.h"
#include "app/screens/cutins.h"
#include "appearance/player_paths.h"
#include "appearance/sprite_names.h"
#include "data/entity_db.h"

#include "in_process_client.h"
#include "sample_world.h"
#include "services/log.h"
#include "support/gl_context.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using app_test::InProcessClient;
using app_test::OWN_ID;

// "Archive read failed: <path> in data.zoth — <reason>" lines of a log: how often each path
// came, and its reason.
struct ReadFailures {
    std::map<std::string, int> count;
    std::map<std::string, std::string> reason;
};

ReadFailures read_failures(const std::string& log)
{
    static const std::string START = "Archive read failed: ", ARCHIVE = " in data.zoth \xE2\x80\x94 ";
    ReadFailures out;
    for (size_t at = log.find(START); at != std::string::npos; at = log.find(START, at + 1)) {
        const std::string line = log.substr(at + START.size(), log.find('\n', at) - at - START.size());
        const size_t in = line.find(ARCHIVE);
        const std::string path = line.substr(0, in);
        ++out.count[path];
        out.reason[path] = in == std::string::npos ? "" : line.substr(in + ARCHIVE.size());
    }
    return out;
}

size_t occurrences(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

enum class Fault { FolderRemoved, CutShort, Replaced };

struct FaultCase {
    const char* name;
    Fault fault;
    const char* reason; // how the reason of each failed read starts
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class ArchiveFaultsGl : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ArchiveFaultsGl, AssetsAskedForAfterwardsAreMissingLoggedOnceAndTheFramesGoOn)
{
    const FaultCase& c = GetParam();
    bool skip = false;
    const std::string why = test_support::probe_display(skip);
    if (skip)
        GTEST_SKIP() << why;
    ASSERT_EQ(why, "");

    test_support::TempDir dir;
    const fs::path install = dir / "install", archive = install / "data.zoth", log_file = dir / "client.log";
    test_support::copy_sample_world(install);
    InProcessClient client(install, log_file);
    Game& g = client.game();
    auto log = [&] { return test_support::read_file(log_file); };
    ASSERT_TRUE(client.gui());
    ASSERT_TRUE(g.data.game_data_loaded) << log();
    client.enter_map();
    ASSERT_TRUE(client.frames(10, [&] { return g.frame.app_state == RENDERING; }));
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    ASSERT_TRUE(client.frames(2));
    ASSERT_EQ(read_failures(log()).count.size(), 0u) << log();

    // What the frames ask for first from here on (the other player is a man, the own
    // character a woman).
    const std::vector<std::string> expected = {
        EntityDb::sprite_path(sample_world::MONSTER_CLASS) + ".spr",
        EntityDb::sprite_path(sample_world::NPC_CLASS) + ".act",
        player_body_path(0, 1) + ".spr",
        hat_path(1, 0) + ".spr",
        player_body_path(0, 0) + ".spr",
        cutin_archive_path(sample_world::NPC_CUTIN),
        "data\\wav\\attack_fist.wav",
    };
    const uint64_t size = fs::file_size(archive);
    switch (c.fault) {
    case Fault::FolderRemoved:
        fs::remove_all(install);
        break;
    case Fault::CutShort: {
        // Cut before the first of them (the map's files lie before it and stay readable).
        uint64_t cut = size;
        for (const std::string& path : expected) {
            const ZothEntry* entry = g.archives.zoth_base.find(path);
            ASSERT_NE(entry, nullptr) << path;
            cut = std::min(cut, ZOTH_HEADER_SIZE + entry->offset);
        }
        fs::resize_file(archive, cut);
        break;
    }
    case Fault::Replaced: {
        std::mt19937 noise(47);
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        for (uint64_t i = 0; i < size; ++i)
            out.put(static_cast<char>(noise()));
        break;
    }
    }

    // A monster and an NPC come into view, and another player wearing goggles; the own
    // character puts goggles on and gets a new body palette; the NPC shows its picture; the
    // own character hits the monster.
    test_support::SpawnFields monster;
    monster.type = 5;
    monster.game_id = 110000001;
    monster.job = static_cast<uint16_t>(sample_world::MONSTER_CLASS);
    monster.x = sample_world::SPAWN_X + 2;
    monster.y = sample_world::SPAWN_Y;
    monster.max_hp = monster.hp = 50;
    client.feed(test_support::spawn_packet(monster).bytes());
    test_support::SpawnFields npc;
    npc.type = 6;
    npc.game_id = 110000100;
    npc.job = static_cast<uint16_t>(sample_world::NPC_CLASS);
    npc.x = sample_world::SPAWN_X - 2;
    npc.y = sample_world::SPAWN_Y;
    client.feed(test_support::spawn_packet(npc).bytes());
    test_support::SpawnFields player;
    player.type = 0;
    player.game_id = 2000002;
    player.x = sample_world::SPAWN_X;
    player.y = sample_world::SPAWN_Y + 2;
    player.head_top = 1;
    player.sex = 1;
    client.feed(test_support::spawn_packet(player).bytes());
    client.feed(test_support::look_change_01d7(OWN_ID, 4, 1, 0).bytes());
    std::vector<uint8_t> offsets(48, 0);
    offsets[0] = 40;
    client.feed(test_support::palette_packet(0x0B61, OWN_ID, offsets).bytes());
    client.feed(test_support::npc_cutin_01b3(sample_world::NPC_CUTIN, 2).bytes());
    const std::string swing_missing = "[Sound] MISSING: data\\wav\\attack_fist.wav";
    client.feed(test_support::action_08c8(OWN_ID, monster.game_id, 0, 300, 200, 5, 1, 0, 0).bytes());
    auto all_asked = [&] {
        const ReadFailures f = read_failures(log());
        for (const std::string& path : expected)
            if (!f.count.count(path))
                return false;
        return occurrences(log(), swing_missing) == 1;
    };
    ASSERT_TRUE(client.frames(600, all_asked)) << "the frame loop ended";
    ASSERT_TRUE(all_asked()) << log();

    // Asked again: a second monster of the same kind, a second blow. The frames go on without
    // them and without another line for any path.
    monster.game_id = 110000002;
    monster.y = sample_world::SPAWN_Y + 1;
    client.feed(test_support::spawn_packet(monster).bytes());
    client.feed(test_support::action_08c8(OWN_ID, monster.game_id, 0, 300, 200, 5, 1, 0, 0).bytes());
    ASSERT_TRUE(client.frames(600, [&] { return occurrences(log(), swing_missing) == 2; }));
    ASSERT_TRUE(client.frames(5));

    const std::string text = log();
    EXPECT_EQ(occurrences(text, swing_missing), 2u) << text;
    EXPECT_EQ(g.frame.app_state, RENDERING);
    EXPECT_TRUE(g.map.map_ready);
    ASSERT_NE(g.net, nullptr);
    EXPECT_EQ(g.net->world_.entities.count(110000002), 1u);
    const ReadFailures failures = read_failures(text);
    for (const std::string& path : expected) {
        EXPECT_EQ(failures.count.count(path), 1u) << path;
        EXPECT_EQ(failures.reason.count(path) ? failures.reason.at(path).rfind(c.reason, 0) : 1u, 0u)
            << path << ": " << (failures.reason.count(path) ? failures.reason.at(path) : "");
    }
    for (const auto& [path, n] : failures.count)
        EXPECT_EQ(n, 1) << path;
    EXPECT_EQ(occurrences(text, "[Palette] hot-reload triggered"), 1u) << "the missing sheet is not asked for again";
}

INSTANTIATE_TEST_SUITE_P(Faults, ArchiveFaultsGl,
                         ::testing::Values(FaultCase{"FolderRemoved", Fault::FolderRemoved, "Cannot open file: "},
                                           FaultCase{"CutShort", Fault::CutShort, "Failed to read "},
                                           FaultCase{"ReplacedByOtherBytes", Fault::Replaced, ""}),
                         [](const ::testing::TestParamInfo<FaultCase>& p) { return p.param.name; });

} // namespace
