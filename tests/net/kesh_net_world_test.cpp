// World cues of the map server: weather, camera, navigation, music and sound requests, minimap
// marks and quest marks, each through the map-phase packet loop; the check of archive
// sub-paths; and the reset of the world, storage, NPC and quest state on a return to the
// character server.

#include "support/map_packets.h"
#include "world_test_util.h"

#include <cstring>
#include <limits>

namespace {

using namespace world_test;

// The wind values are signed and are written as their 16-bit patterns, so -250 reaches the parser
// as 0xFF06.
std::vector<uint8_t> weather(uint8_t type, uint8_t intensity, int16_t wind_x, int16_t wind_y, uint16_t fog)
{
    ByteWriter b;
    b.u8(type).u8(intensity).u16(static_cast<uint16_t>(wind_x)).u16(static_cast<uint16_t>(wind_y)).u16(fog).u16(0);
    return fixed_packet(0x0B68, b);
}

// One action byte and three 32-bit floats behind the id make a packet of 15 bytes, the same length
// as the two raw packets in the test of values that are no numbers.
std::vector<uint8_t> camera(uint8_t action, float distance, float rotation, float latitude)
{
    ByteWriter b;
    b.u8(action).f32(distance).f32(rotation).f32(latitude);
    return fixed_packet(0x0A78, b);
}

std::vector<uint8_t> navigation(const std::string& map, uint16_t x, uint16_t y, uint16_t monster, uint8_t type,
                                uint8_t flag)
{
    return fixtures::navigation_08e2(map, x, y, monster, type, flag).take();
}

// The name has a field of 24 bytes. A name of exactly 24 characters fills it and leaves no
// terminator, a case the queue test uses.
std::vector<uint8_t> bgm(const std::string& name)
{
    ByteWriter b;
    b.fixed(name, 24);
    return fixed_packet(0x07FE, b);
}

// The number 500 is a fixed value that no test here checks. Only the name and the source reach the
// queued request that the tests look at.
std::vector<uint8_t> sound(const std::string& name, uint8_t act, uint32_t source)
{
    ByteWriter b;
    b.fixed(name, 24).u8(act).u32(500).u32(source);
    return fixed_packet(0x01D3, b);
}

// The position 10, 20 is fixed; the tests vary only the entity, the effect and the color.
std::vector<uint8_t> quest_effect(uint32_t id, int16_t effect, uint16_t color)
{
    ByteWriter b;
    b.u32(id).u16(10).u16(20).u16(static_cast<uint16_t>(effect)).u16(color);
    return fixed_packet(0x0446, b);
}

// ---------------------------------------------------------------------------------------------
// Weather and camera
// ---------------------------------------------------------------------------------------------

class WorldCues : public InGame {};

TEST_F(WorldCues, WeatherScalesEachFieldWithoutClamping)
{
    struct Case {
        uint8_t intensity;
        int16_t wind_x, wind_y;
        uint16_t fog;
        float want[4];
    };
    // Intensity and wind are divided by 100, fog by 1000. So 150 becomes 1.5, -250 becomes -2.5
    // and 2500 becomes 2.5. The last rows take the fields to their limits to show that nothing is
    // cut to a range such as 0 to 1.
    const Case cases[] = {
        {50, 80, 30, 0, {0.5f, 0.8f, 0.3f, 0.0f}},
        {150, -250, 32767, 2500, {1.5f, -2.5f, 327.67f, 2.5f}},
        {255, -32768, 0, 65535, {2.55f, -327.68f, 0.0f, 65.535f}},
    };
    for (const Case& c : cases) {
        // Cleared in each pass, otherwise the flag set by the first case would hide a later packet
        // that did not set it.
        net.environment_.weather_active = false;
        feed(weather(3, c.intensity, c.wind_x, c.wind_y, c.fog));
        EXPECT_TRUE(net.environment_.weather_active);
        EXPECT_EQ(net.environment_.weather_type, 3);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(net.environment_.weather_params[i], c.want[i])
                << "param " << i << " intensity " << int(c.intensity);
    }
}

TEST_F(WorldCues, CameraActionZeroTurnsTheCueOffButKeepsTheValues)
{
    feed(camera(1, 20.5f, -45.0f, 30.0f));
    EXPECT_TRUE(net.cues_.camera_info_set);
    EXPECT_FLOAT_EQ(net.cues_.camera_info[0], 20.5f);
    EXPECT_FLOAT_EQ(net.cues_.camera_info[1], -45.0f);
    EXPECT_FLOAT_EQ(net.cues_.camera_info[2], 30.0f);

    // Action 0 comes with new values, and these are stored even though the cue goes off. The cue
    // flag, not the values, says whether the camera should use them.
    feed(camera(0, 7.0f, 8.0f, 9.0f));
    EXPECT_FALSE(net.cues_.camera_info_set);
    EXPECT_FLOAT_EQ(net.cues_.camera_info[0], 7.0f);
    EXPECT_FLOAT_EQ(net.cues_.camera_info[1], 8.0f);
    EXPECT_FLOAT_EQ(net.cues_.camera_info[2], 9.0f);
}

// Floats from the server that are no numbers: the camera packet is dropped whole, the cue the
// camera follows stays as it was (on, with its values), and the packet behind it is handled;
// one that turns the cue off still does.
// Every float the map server sends arrives in this packet.
TEST_F(WorldCues, CameraValuesThatAreNoNumbersDropThePacket)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
    };
    // Each of the three floats is tested alone with NaN and both infinities, so a check that skips
    // one field or one sign fails. In the two raw packets, 00 00 C0 7F is a NaN and 00 00 80 7F is
    // infinity, low byte first.
    const Case cases[] = {
        {"three NaNs as a server sent them",
         {0x78, 0x0a, 0x01, 0x00, 0x00, 0xc0, 0x7f, 0x00, 0x00, 0xc0, 0x7f, 0x00, 0x00, 0xc0, 0x7f}},
        {"an infinite distance as a server sent it",
         {0x78, 0x0a, 0x01, 0x00, 0x00, 0x80, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x42}},
        {"NaN distance", camera(1, nan, 10.0f, 20.0f)},
        {"+inf distance", camera(1, inf, 10.0f, 20.0f)},
        {"-inf distance", camera(1, -inf, 10.0f, 20.0f)},
        {"NaN rotation", camera(1, 30.0f, nan, 20.0f)},
        {"+inf rotation", camera(1, 30.0f, inf, 20.0f)},
        {"-inf rotation", camera(1, 30.0f, -inf, 20.0f)},
        {"NaN latitude", camera(1, 30.0f, 10.0f, nan)},
        {"+inf latitude", camera(1, 30.0f, 10.0f, inf)},
        {"-inf latitude", camera(1, 30.0f, 10.0f, -inf)},
    };
    for (const Case& c : cases) {
        // Puts known values back before each case; the bad packet must leave exactly these in
        // place.
        feed(camera(1, 20.5f, -45.0f, 30.0f));
        ASSERT_TRUE(net.cues_.camera_info_set);
        std::vector<uint8_t> bytes = c.packet;
        const std::vector<uint8_t> behind = weather(4, 50, 0, 0, 0);
        // Both packets go in with one call. If the bad one were dropped with the wrong length, the
        // weather packet behind it would be misread and its flag would stay false.
        bytes.insert(bytes.end(), behind.begin(), behind.end());
        net.environment_.weather_active = false;
        feed(bytes);
        EXPECT_EQ(net.state(), IN_GAME) << c.what << ": " << net.error_text();
        EXPECT_TRUE(net.cues_.camera_info_set) << c.what;
        // Compared exactly, not nearly, because the stored values must not have been touched.
        EXPECT_EQ(net.cues_.camera_info[0], 20.5f) << c.what;
        EXPECT_EQ(net.cues_.camera_info[1], -45.0f) << c.what;
        EXPECT_EQ(net.cues_.camera_info[2], 30.0f) << c.what;
        EXPECT_TRUE(net.environment_.weather_active) << c.what << ": the packet behind it is handled";
    }
    // Action 0 still turns the cue off; the values it could not store stay as they were.
    feed(camera(0, nan, inf, nan));
    // Turning the cue off does not depend on the floats, so the flag changes although none of the
    // three values can be stored.
    EXPECT_FALSE(net.cues_.camera_info_set);
    EXPECT_EQ(net.cues_.camera_info[0], 20.5f);
    EXPECT_EQ(net.cues_.camera_info[2], 30.0f);
    // The largest numbers a float holds are numbers.
    feed(camera(1, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 0.0f));
    // The limit is finiteness and not size: the largest float, positive or negative, is stored
    // unchanged.
    EXPECT_EQ(net.cues_.camera_info[0], std::numeric_limits<float>::max());
    EXPECT_EQ(net.cues_.camera_info[1], -std::numeric_limits<float>::max());
}

// ---------------------------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------------------------

TEST_F(WorldCues, NavigationStoresTheMapWithoutExtensionAndTheTarget)
{
    feed(navigation("harbor_01.gat", 150, 210, 1002, 3, 1));
    EXPECT_TRUE(net.cues_.nav_active);
    EXPECT_STREQ(net.cues_.nav_map, "harbor_01");
    EXPECT_EQ(net.cues_.nav_target.x, 150);
    EXPECT_EQ(net.cues_.nav_target.y, 210);
    EXPECT_EQ(net.cues_.nav_target.monster_id, 1002);
    EXPECT_EQ(net.cues_.nav_target.type, 3);
    EXPECT_EQ(net.cues_.nav_target.flag, 1);

    // A 16-character name without a dot is kept whole and still terminated in its own member.
    net.cues_.nav_active = false;
    // The name has 16 characters, so index 16 of the array must exist and hold the terminator. The
    // monster id is 0 here, which shows that the 1002 of the packet before does not remain.
    feed(navigation("abcdefghijklmnop", 1, 2, 0, 0, 0));
    EXPECT_TRUE(net.cues_.nav_active);
    EXPECT_EQ(std::string(net.cues_.nav_map), "abcdefghijklmnop");
    EXPECT_EQ(net.cues_.nav_map[16], '\0');
    EXPECT_EQ(net.cues_.nav_target.monster_id, 0); // the old target is cleared
}

TEST_F(WorldCues, NavigationToAnUnsafeMapNameIsDropped)
{
    // A valid target comes first, so the loop can tell a dropped packet from one that was stored
    // in part: the map stays "town" and x stays 5.
    feed(navigation("town", 5, 6, 0, 1, 0));
    // With the flag cleared by hand, it can only become true again if a bad name is accepted.
    net.cues_.nav_active = false;
    // The names cover a path that climbs up, both slashes, a colon and a control character.
    for (const char* bad : {"up/../../etc", "a\\b", "a/b", "c:x", "tab\tname"}) {
        feed(navigation(bad, 9, 9, 0, 0, 0));
        EXPECT_FALSE(net.cues_.nav_active) << bad;
        EXPECT_STREQ(net.cues_.nav_map, "town") << bad;
        EXPECT_EQ(net.cues_.nav_target.x, 5) << bad;
    }
}

// ---------------------------------------------------------------------------------------------
// Music and sounds
// ---------------------------------------------------------------------------------------------

TEST_F(WorldCues, MusicAndSoundsQueueInArrivalOrder)
{
    // The three packets arrive in one feed and must keep their order across both kinds. A music
    // request has source 0, while the sound keeps the id of its source, 4242.
    feed(concat({bgm("05.mp3"), sound("effect\\hit_01.wav", 1, 4242), bgm(std::string(24, 'm'))}));
    ASSERT_EQ(net.cues_.sound_requests.size(), 3u);
    EXPECT_EQ(net.cues_.sound_requests[0].file, "05.mp3");
    EXPECT_EQ(net.cues_.sound_requests[0].source_id, 0u);
    EXPECT_TRUE(net.cues_.sound_requests[0].is_bgm);
    EXPECT_EQ(net.cues_.sound_requests[1].file, "effect\\hit_01.wav");
    EXPECT_EQ(net.cues_.sound_requests[1].source_id, 4242u);
    EXPECT_FALSE(net.cues_.sound_requests[1].is_bgm);
    EXPECT_EQ(net.cues_.sound_requests[2].file, std::string(24, 'm')); // a full field keeps 24 characters
    EXPECT_TRUE(net.cues_.sound_requests[2].is_bgm);
}

TEST_F(WorldCues, UnsafeMusicAndSoundNamesAreNotQueued)
{
    net_test::LogCapture log;
    // Music names are plain; sound names may name a sub-folder with a backslash.
    for (const char* bad : {"", "..\\bgm.mp3", "a\\b.mp3", "/etc/x", "c:\\x", "a\x01.mp3"})
        feed(bgm(bad));
    // A single backslash between two names is allowed for sounds, so the bad cases use it at the
    // start, at the end, doubled or next to "..".
    for (const char* bad : {"", "..\\x.wav", "\\abs.wav", "dir\\", "a\\\\b.wav", "a/b.wav", "c:x.wav", "x\x7f.wav"})
        feed(sound(bad, 0, 1));
    EXPECT_TRUE(net.cues_.sound_requests.empty())
        << net.cues_.sound_requests.size() << " queued, first '"
        << (net.cues_.sound_requests.empty() ? "" : net.cues_.sound_requests[0].file) << "'";
    // There is one log line for each refused name, 6 for music and 8 for sounds. A name added to
    // the loops above needs its number raised here.
    EXPECT_EQ(log.count("unsafe music name ignored"), 6u);
    EXPECT_EQ(log.count("unsafe sound name ignored"), 8u);
}

TEST(ArchiveSubpath, AcceptsFolderPathsWithBackslashesOnly)
{
    struct Case {
        const char* name;
        bool safe;
    };
    // The accepted names include one with bytes above 0x7F, so only control characters, 0x7F, the
    // slash and the colon are refused as characters. The other refusals concern whole parts of the
    // path: empty ones, "." and "..".
    const Case cases[] = {
        {"hit.wav", true},
        {"effect\\hit.wav", true},
        {"a\\b\\c.wav", true},
        {"#stylist", true},
        {"\xB0\xA1\\\xB3\xAA.bmp", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a\\..\\b", false},
        {"\\root.wav", false},
        {"dir\\", false},
        {"a\\\\b", false},
        {"a/b", false},
        {"c:x", false},
        {"line\nbreak", false},
        {"del\x7f", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeshNet::is_safe_archive_subpath(c.name), c.safe) << "'" << c.name << "'";
}

// ---------------------------------------------------------------------------------------------
// Minimap and quest marks
// ---------------------------------------------------------------------------------------------

TEST_F(WorldCues, ViewpointMarksKeepEveryValueAndAreNeverMerged)
{
    ByteWriter b;
    b.u32(77).u32(1).u32(120).u32(95).u8(3).u32(0xFF00FF00);
    const auto mark = fixed_packet(0x0144, b);
    // The same mark is sent twice and must be stored twice; the checks then read the second copy.
    feed(concat({mark, mark}));
    ASSERT_EQ(net.cues_.viewpoint_marks.size(), 2u);
    const ViewpointMark& m = net.cues_.viewpoint_marks[1];
    EXPECT_EQ(m.npc_id, 77u);
    EXPECT_EQ(m.mark_type, 1u);
    EXPECT_EQ(m.x, 120u);
    EXPECT_EQ(m.y, 95u);
    EXPECT_EQ(m.mark_id, 3);
    EXPECT_EQ(m.color, 0xFF00FF00u);
}

TEST_F(WorldCues, QuestMarkSetsAndRemovesTheEntityMark)
{
    // The mark is kept on the entity, so it has to exist before the packet arrives.
    add_entity(net, 500, "Guide");
    feed(quest_effect(500, 1, 0x0203));
    EXPECT_EQ(net.world_.entities[500].quest_effect, 1);
    // Only the low byte of the color is kept: 0x0203 becomes 0x03.
    EXPECT_EQ(net.world_.entities[500].quest_effect_color, 0x03);

    feed(quest_effect(500, 9999, 1));
    // Effect 9999 takes the mark away and is stored as 0xFFFF. The color is still updated by the
    // same packet.
    EXPECT_EQ(net.world_.entities[500].quest_effect, 0xFFFF);
    EXPECT_EQ(net.world_.entities[500].quest_effect_color, 1);

    // An entity not in view is not created.
    feed(quest_effect(501, 2, 2));
    // Looked up with count(), because indexing a map with 501 would itself create the entity whose
    // absence is checked.
    EXPECT_EQ(net.world_.entities.count(501), 0u);
    EXPECT_EQ(net.world_.entities.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Reset on a return to the character server
// ---------------------------------------------------------------------------------------------

platform::SocketHandle no_connect(uint32_t, uint16_t, std::string* error)
{
    *error = "connect() failed";
    // An invalid handle together with an error text makes the connect fail without any network
    // use.
    return platform::INVALID_SOCKET_HANDLE;
}

TEST(WorldReset, ReturnToCharacterServerEmptiesQueuesListsAndTheDialog)
{
    KeshNet net;
    net.connect_ipv4_ = &no_connect; // the reconnect itself fails; the reset has happened by then
    // Each queue and list gets one entry and each flag a value other than its reset value, so a
    // member that the reset forgets is found by the checks below.
    net.cues_.sound_requests.push_back({"a.mp3", 0, true});
    net.cues_.viewpoint_marks.push_back({});
    net.quests_.push_back({});
    net.cart_.push_back({});
    net.storage_.items.push_back({});
    net.storage_.open = true;
    net.npc_.dialog.open = 1;
    net.npc_.dialog.text = "hello";
    net.npc_.dialog.cutin_type = 2;
    net.shop_.buy_list.push_back({});
    net.shop_.sell_list.push_back({});

    net.reconnect_to_charserver();

    EXPECT_TRUE(net.cues_.sound_requests.empty());
    EXPECT_TRUE(net.cues_.viewpoint_marks.empty());
    EXPECT_TRUE(net.quests_.empty());
    EXPECT_TRUE(net.cart_.empty());
    EXPECT_TRUE(net.storage_.items.empty());
    EXPECT_FALSE(net.storage_.open);
    EXPECT_EQ(net.npc_.dialog.open, 0);
    EXPECT_TRUE(net.npc_.dialog.text.empty());
    // The reset value of this member is 255, not 0, so clearing the dialog to zeros would not be
    // enough.
    EXPECT_EQ(net.npc_.dialog.cutin_type, 255);
    EXPECT_TRUE(net.shop_.buy_list.empty());
    EXPECT_TRUE(net.shop_.sell_list.empty());
}

} // namespace
