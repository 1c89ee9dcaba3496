// Character ids across runs of the local server: with a file that keeps them, a run numbers
// its characters after those of the runs before it, so that no character made later has the
// id of an earlier one (a client keeps the skill bar by character id); the file's text is
// read strictly.
#include "local_server.h"
#include "raw_client.h"

#include "fixtures/client_requests.h"
#include "platform/net_socket.h"
#include "platform/time.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace test_support;

uint32_t le32_at(const Bytes& b, size_t at)
{
    return b.size() < at + 4 ? 0 : b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The character server's answers to `request` on a connection of its own, up to the first
// packet `until`: it first echoes the account id (4 bytes), then sends packets. The bound
// only ends a failing test.
std::vector<Bytes> char_server_answers(LocalServer& server, const Bytes& request, uint16_t until)
{
    std::string error;
    const platform::SocketHandle socket = platform::tcp_connect("127.0.0.1", server.port(), &error);
    EXPECT_EQ(platform::tcp_connect_check(socket, 5000, &error), platform::SocketWait::Ready) << error;
    EXPECT_EQ(platform::tcp_send(socket, request.data(), request.size(), &error), static_cast<int64_t>(request.size()))
        << error;
    Bytes in;
    std::vector<Bytes> packets;
    size_t at = 4;
    const uint64_t begin = platform::steady_ms();
    while (platform::steady_ms() - begin < 60000) {
        server.step(1);
        uint8_t buf[4096];
        bool closed = false;
        const int64_t n = platform::tcp_recv(socket, buf, sizeof buf, &closed, &error);
        if (n > 0)
            in.insert(in.end(), buf, buf + n);
        while (in.size() >= at + 4) {
            const uint16_t id = static_cast<uint16_t>(in[at] | in[at + 1] << 8);
            // The fixed lengths of the packets it sends; the others carry theirs at +2.
            const size_t len = id == 0x08B9   ? 12
                               : id == 0x006D ? 149
                               : id == 0x006E ? 3
                                              : static_cast<size_t>(in[at + 2] | in[at + 3] << 8);
            if (len < 4 || in.size() < at + len)
                break;
            packets.emplace_back(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + len));
            at += len;
            if (id == until) {
                platform::tcp_close(socket);
                return packets;
            }
        }
    }
    platform::tcp_close(socket);
    ADD_FAILURE() << "no answer " << until << " in " << in.size() << " bytes";
    return packets;
}

// One run of the server: `user` logs in (a new account: its hero is made) and makes a
// character named `name` in slot 1. The ids of the account's characters, as the character
// server lists them, and the made one's.
struct RunIds {
    std::vector<uint32_t> listed;
    uint32_t made = 0;
};
RunIds run(const std::filesystem::path* id_file, const std::string& user, const std::string& name)
{
    std::vector<std::string> report;
    LocalServer server{[&](const std::string& line) { report.push_back(line); }};
    if (id_file)
        server.keep_char_ids_in(*id_file);
    server.hold_monsters = true;
    std::string error;
    EXPECT_TRUE(server.start(0, &error)) << error;
    RunIds out;
    const Pass pass = log_in(server, report, user);
    const std::vector<Bytes> answers = char_server_answers(
        server, cat({pass.char_server_entry(), fixtures::create_char_0a39(name, 1, 0, 0, 0, 1).take()}), 0x006D);
    for (const Bytes& a : answers) {
        if (a[0] == 0x6D && a[1] == 0x00)
            out.made = le32_at(a, 2);
        if (a[0] == 0x6B && a[1] == 0x00)
            for (size_t at = 27; at + 147 <= a.size(); at += 147)
                out.listed.push_back(le32_at(a, at));
    }
    return out;
}

// Two runs with the id file: the second run's characters (another account's hero, and a
// character of the same name in the same slot) have ids the first run's never had. Without
// the file both runs number alike, the fault a client then meets.
TEST(LocalServerIds, ASecondRunNumbersItsCharactersAfterTheFirst)
{
    TempDir dir;
    const std::filesystem::path file = dir / "local_server_ids.ini";
    const RunIds first = run(&file, "aster", "Bobbin");
    ASSERT_EQ(first.listed.size(), 1u) << "the hero";
    EXPECT_EQ(first.listed[0], LocalServer::FIRST_CHAR_ID);
    EXPECT_EQ(first.made, LocalServer::FIRST_CHAR_ID + 1);
    EXPECT_EQ(read_file(file), "next_char_id=" + std::to_string(LocalServer::FIRST_CHAR_ID + 2) + "\n");

    const RunIds second = run(&file, "briar", "Bobbin");
    ASSERT_EQ(second.listed.size(), 1u);
    const std::set<uint32_t> before = {first.listed[0], first.made};
    EXPECT_EQ(before.count(second.listed[0]), 0u) << second.listed[0];
    EXPECT_EQ(before.count(second.made), 0u) << second.made;
    EXPECT_EQ(second.made, LocalServer::FIRST_CHAR_ID + 3);

    const RunIds alone = run(nullptr, "briar", "Bobbin");
    EXPECT_EQ(alone.made, first.made) << "no file: each run numbers from the start";
    EXPECT_EQ(read_file(file), "next_char_id=" + std::to_string(LocalServer::FIRST_CHAR_ID + 4) + "\n");
}

// No character gets an id of the server's own (Pilgrim's character, or the game id of one of
// its units: Pilgrim, the monsters and NPCs above LAST_CHAR_ID): the numbering passes over
// them, starts again at the first id past the last, and a file that holds one is reported and
// numbered on from the next free id. Each hero made is played: its map entry is taken.
TEST(LocalServerIds, NoCharacterGetsAnIdOfTheServersOwn)
{
    constexpr uint32_t FIRST = LocalServer::FIRST_CHAR_ID, LAST = LocalServer::LAST_CHAR_ID;
    constexpr uint32_t PILGRIM = LocalServer::PILGRIM_CHAR_ID, PILGRIM_GAME_ID = LocalServer::PILGRIM_ID;
    struct Case {
        const char* what;
        uint32_t file;          // next_char_id in the file
        uint32_t first, second; // the ids of the heroes of the next two accounts
        uint32_t next;          // what the file holds after them
        bool reported;          // the file's id is reported as one of the server's own
    } cases[] = {
        {"below Pilgrim's character", PILGRIM - 1, PILGRIM - 1, PILGRIM + 1, PILGRIM + 2, false},
        {"Pilgrim's character", PILGRIM, PILGRIM + 1, PILGRIM + 2, PILGRIM + 3, true},
        {"just above Pilgrim's character", PILGRIM + 1, PILGRIM + 1, PILGRIM + 2, PILGRIM + 3, false},
        {"Pilgrim's game id", PILGRIM_GAME_ID, PILGRIM_GAME_ID + 1, PILGRIM_GAME_ID + 2, PILGRIM_GAME_ID + 3, true},
        {"below the last", LAST - 1, LAST - 1, LAST, FIRST, false},
        {"the last: the numbering starts again", LAST, LAST, FIRST, FIRST + 1, false},
        {"the first monster's id", LAST + 1, FIRST, FIRST + 1, FIRST + 2, true},
        {"the ferryman's id", LocalServer::NPC_ID, FIRST, FIRST + 1, FIRST + 2, true},
        {"the most the file is read with", LocalServer::MAX_CHAR_ID, FIRST, FIRST + 1, FIRST + 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::filesystem::path file = dir / "ids.ini";
        write_file(file, "next_char_id=" + std::to_string(c.file) + "\n");
        std::vector<std::string> report;
        LocalServer server{[&](const std::string& line) { report.push_back(line); }};
        server.keep_char_ids_in(file);
        if (c.reported) {
            ASSERT_EQ(report.size(), 1u);
            EXPECT_EQ(report[0], "char ids: " + file.string() + " holds next_char_id=" + std::to_string(c.file) +
                                     ", an id of the server's own; numbering from " + std::to_string(c.first));
        } else {
            EXPECT_TRUE(report.empty()) << all(report, 0);
        }
        std::string error;
        ASSERT_TRUE(server.start(0, &error)) << error;
        const Bytes first = server.handed_over_for_test("aster"), second = server.handed_over_for_test("briar");
        EXPECT_EQ(u32_at(first, 6), c.first);
        EXPECT_EQ(u32_at(second, 6), c.second);
        EXPECT_EQ(read_file(file), "next_char_id=" + std::to_string(c.next) + "\n");
        const Bytes play = cat({first, fixtures::map_loaded_007d().take()});
        server.handle_stream_for_test(play.data(), play.size(), play.size());
        EXPECT_NE(std::find(report.begin(), report.end(),
                            "0x0360 map entry account=" + std::to_string(LocalServer::FIRST_ACCOUNT) +
                                " char=" + std::to_string(c.first)),
                  report.end())
            << all(report, 0);
    }
}

TEST(LocalServerIds, TheFileIsReadStrictly)
{
    struct Case {
        const char* text;
        std::optional<uint32_t> id;
    };
    const Case cases[] = {
        {"next_char_id=150002\n", 150002},
        {"next_char_id=150002", 150002},
        {"next_char_id=150002\r\n", 150002},
        {"# kept by the local server\nnext_char_id=160000\n", 160000},
        {"next_char_id=150000\n", 150000},
        {"next_char_id=149999\n", std::nullopt},     // below the first id
        {"next_char_id=4000000001\n", std::nullopt}, // past the last
        {"next_char_id=99999999999999999999\n", std::nullopt},
        {"next_char_id=-150002\n", std::nullopt},
        {"next_char_id=+150002\n", std::nullopt},
        {"next_char_id= 150002\n", std::nullopt},
        {"next_char_id=150002x\n", std::nullopt},
        {"next_char_id=\n", std::nullopt},
        {"next_char_id=12\nnext_char_id=150009\n", 150009}, // the first line that holds one
        {"", std::nullopt},
        {"\xff\xfe\x00", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalServer::parse_char_ids(c.text), c.id) << c.text;

    // A file that holds no id is reported, and the numbering starts at the first id.
    TempDir dir;
    const std::filesystem::path file = dir / "ids.ini";
    write_file(file, "next_char_id=oops\n");
    std::vector<std::string> report;
    LocalServer server{[&](const std::string& line) { report.push_back(line); }};
    server.keep_char_ids_in(file);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0], "char ids: " + file.string() + " holds no next_char_id; numbering from 150000");
}

} // namespace
