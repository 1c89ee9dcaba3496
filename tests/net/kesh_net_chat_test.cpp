// Chat: incoming chat packets into the chat log and the room log, chat bubbles, the command
// capture, outgoing chat and whispers with their echo, and chat rooms (signs, membership,
// roles, requests). Packets go through the map-phase packet loop; requests are checked byte for
// byte on a loopback socket; one scenario runs against the fake map server.

#include "net/kesh_net.h"
#include "net_test_util.h"
#include "social_test_util.h"
#include "support/map_packets.h"

#include <gtest/gtest.h>

namespace {

using namespace social_test;
using test_support::ByteWriter;

using ChatTest = InGame;

// The speaker id and the text go in separately, and the "Name : " prefix is part of the text. A
// test can therefore send a line with no separator, or one whose name does not belong to the id.
std::vector<uint8_t> public_chat(uint32_t speaker, const std::string& text)
{
    return fixtures::public_chat_008d(speaker, text).take();
}

// After the four bytes of id and length come the speaker, the colour and the text with its NUL.
// The fixed part is thus 4 + 4 + 4 = 12 bytes, which is why a declared length of 11 is refused
// further down.
std::vector<uint8_t> colour_message(uint32_t speaker, uint32_t colour, const std::string& text)
{
    ByteWriter b;
    b.u32(speaker).u32(colour).raw(text).u8(0);
    return var_packet(0x02C1, b);
}

// The id is a parameter because 0x00D7, which puts up a sign, and 0x00DF, which changes a room,
// share this layout. The title has no terminating NUL, so its length follows from the packet
// length: the fixed part is 17 bytes and the rest is title. An empty title is a packet of exactly
// 17 bytes.
std::vector<uint8_t> room_sign(uint16_t id, uint32_t owner, uint32_t room, uint16_t limit, uint16_t users, uint8_t type,
                               const std::string& title)
{
    ByteWriter b;
    b.u32(owner).u32(room).u16(limit).u16(users).u8(type).raw(title);
    return var_packet(id, b);
}

// One member as 0x00DB lists it. Role 0 is the room owner and role 1 an ordinary member, the
// reverse of what a flag named for ownership would hold.
struct RoomEntry {
    uint32_t role;
    std::string name;
};
// Builds 8 bytes of header and room id, then 28 bytes per member (a four-byte role and a 24-byte
// name). No member count is sent, so the receiver has to derive it from the length: two members
// make 8 + 2 * 28 = 64 bytes.
std::vector<uint8_t> room_entered(uint32_t room, const std::vector<RoomEntry>& members, int declared = -1)
{
    ByteWriter b;
    b.u32(room);
    for (const RoomEntry& m : members)
        b.u32(m.role).fixed(m.name, 24);
    return var_packet(0x00DB, b, declared);
}

// The number in front of the name stays 2 however many people the test has put in the room. The
// expected member lists therefore follow from the names alone.
std::vector<uint8_t> member_in(const std::string& name)
{
    ByteWriter b;
    b.u16(2).fixed(name, 24);
    return fixed_packet(0x00DC, b);
}

// Flag 1 means the person was kicked and 0 that they left, which decides the wording of the
// notice. As in member_in, the leading number is a constant and not the real head count.
std::vector<uint8_t> member_out(const std::string& name, uint8_t flag)
{
    ByteWriter b;
    b.u16(1).fixed(name, 24).u8(flag);
    return fixed_packet(0x00DD, b);
}

// Here the role comes before the name. Role 0 hands the room to that name, and the tests expect
// the previous owner to drop to role 1 without a packet of their own.
std::vector<uint8_t> role_change(uint32_t role, const std::string& name)
{
    ByteWriter b;
    b.u32(role).fixed(name, 24);
    return fixed_packet(0x00E1, b);
}

// Serves the two result packets, 0x00D6 for creating a room and 0x00DA for joining one. Their
// codes read differently: 0 is success in the first and "room full" in the second.
std::vector<uint8_t> one_byte(uint16_t id, uint8_t v)
{
    ByteWriter b;
    b.u8(v);
    return fixed_packet(id, b);
}

// Flattens the list to "name/role " per member in stored order, so one comparison covers names,
// roles, order and duplicates. Each entry ends in a space, so a lone owner reads "Hero/0 " and an
// empty room gives an empty string.
std::string members_of(const ChatRoomState& room)
{
    std::string s;
    for (const ChatRoomMember& m : room.members)
        s += m.name + "/" + std::to_string(m.role) + " ";
    return s;
}

// ---------------------------------------------------------------------------------------------
// Incoming chat
// ---------------------------------------------------------------------------------------------

TEST_F(ChatTest, PublicChatSetsTheLineAndTheSpeakersBubble)
{
    // The log line keeps the full text in each case; what varies is the type, the channel and the
    // part shown in the bubble.
    struct Case {
        std::string text;
        ChatEntry::Type type;
        std::string channel;
        std::string bubble;
    };
    // The bubble drops everything up to the first " : " and keeps later ones, so "Aster : a : b"
    // shows "a : b". A leading "#main" makes a channel line only when a separator follows it;
    // "#main hello" stays public and its bubble shows the whole text.
    const Case cases[] = {
        {"Aster : hi", ChatEntry::PUBLIC, "", "hi"},
        {"no separator here", ChatEntry::PUBLIC, "", "no separator here"},
        {"Aster : a : b", ChatEntry::PUBLIC, "", "a : b"},
        {"#main : Aster : hi", ChatEntry::CHANNEL, "#main", "Aster : hi"},
        {"#main hello", ChatEntry::PUBLIC, "", "#main hello"},
    };
    // Indexing creates the entity. Speaker 500 has to be present before the packet arrives, since
    // a bubble is stored only on an entity that is already known.
    net.world_.entities[500].id = 500;
    net_test::advance_ms(1234);
    // Bubble times are 32-bit milliseconds, so the test clock is narrowed the same way before the
    // comparison.
    const uint32_t now_ms = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(net_test::now().time_since_epoch()).count());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        feed(public_chat(500, c.text));
        EXPECT_EQ(last_line().type, c.type);
        EXPECT_EQ(last_line().text, c.text);
        EXPECT_EQ(last_line().channel, c.channel);
        EXPECT_EQ(last_line().sender_id, 500u);
        EXPECT_EQ(net.world_.entities[500].chat_bubble, c.bubble);
        EXPECT_EQ(net.world_.entities[500].chat_bubble_ms, now_ms);
    }

    // A speaker out of sight still speaks: the line without a bubble.
    feed(public_chat(777, "Ghost : boo"));
    EXPECT_EQ(last_line().text, "Ghost : boo");
    // Looked up with count, because indexing would insert the very entity that must be absent.
    EXPECT_EQ(net.world_.entities.count(777), 0u);
}

// Each packet type has its own place for the sender and the colour. A field the packet does not
// carry is expected as 0 in the line, such as the colour of a 0x009A broadcast or the sender of a
// guild line.
TEST_F(ChatTest, ServerLinesBecomeTypedLines)
{
    ByteWriter whisper;
    // The packet holds the name and the bare message apart; the handler joins them, so "Aster" and
    // "psst" become "Aster : psst". The text ends at the first NUL, and the second one must not
    // show up in it.
    whisper.fixed("Aster", 24).u32(0).raw("psst").u8(0).u8(0);
    feed(var_packet(0x0097, whisper));
    EXPECT_EQ(last_line().type, ChatEntry::WHISPER_FROM);
    EXPECT_EQ(last_line().whisper_name, "Aster");
    EXPECT_EQ(last_line().text, "Aster : psst");

    feed(text_packet(0x009A, "Server restarts soon"));
    EXPECT_EQ(last_line().type, ChatEntry::BROADCAST);
    EXPECT_EQ(last_line().text, "Server restarts soon");
    EXPECT_EQ(last_line().color, 0u);

    ByteWriter party;
    party.u32(42).raw("Aster : go").u8(0);
    feed(var_packet(0x0109, party));
    EXPECT_EQ(last_line().type, ChatEntry::PARTY);
    EXPECT_EQ(last_line().sender_id, 42u);
    EXPECT_EQ(last_line().text, "Aster : go");

    feed(text_packet(0x017F, "Aster : guild"));
    EXPECT_EQ(last_line().type, ChatEntry::GUILD);
    EXPECT_EQ(last_line().sender_id, 0u);
    EXPECT_EQ(last_line().text, "Aster : guild");

    // 0x01C3: colour at +4, eight bytes of font data, the message up to its first NUL.
    ByteWriter coloured;
    // The message starts at 4 + 4 + 8 = 16 bytes into the packet. What follows its NUL is still
    // inside the declared length and must be left out of the line.
    coloured.u32(0x00FF8800).zeros(8).raw("Event!").u8(0).raw("junk");
    feed(var_packet(0x01C3, coloured));
    EXPECT_EQ(last_line().type, ChatEntry::BROADCAST);
    EXPECT_EQ(last_line().color, 0x00FF8800u);
    EXPECT_EQ(last_line().text, "Event!");

    // A coloured broadcast too short for its message is taken without a line, and the packet
    // behind it is still read.
    const size_t before = net.chat_.log.size();
    ByteWriter short_one;
    short_one.zeros(6);
    // The length field says 10 and 10 bytes are there, so the framing is intact even though the
    // message would start at byte 16. That is why this packet is skipped, while the ones in
    // LengthBelowTheFixedPartEndsTheSession end the session.
    std::vector<uint8_t> bytes = var_packet(0x01C3, short_one);
    ASSERT_EQ(bytes.size(), 10u);
    std::vector<uint8_t> after = text_packet(0x009A, "next");
    bytes.insert(bytes.end(), after.begin(), after.end());
    // Both packets go in as one buffer, so the second is found only if exactly 10 bytes were
    // consumed for the first.
    feed(bytes);
    ASSERT_EQ(net.chat_.log.size(), before + 1);
    EXPECT_EQ(last_line().text, "next");
}

// The sender already has a local echo of the whisper, so result 0 must not add another line. The
// unlisted code 3 is silent as well.
TEST_F(ChatTest, WhisperResultsAddOnlyFailures)
{
    const struct {
        uint8_t result;
        const char* line; // nullptr: no line
    } cases[] = {
        {0, nullptr},
        {1, "Whisper failed: player not found."},
        {2, "Whisper failed: ignored by target."},
        {3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        const size_t before = net.chat_.log.size();
        ByteWriter b;
        b.u8(c.result).u32(0);
        feed(fixed_packet(0x09DF, b));
        if (!c.line) {
            EXPECT_EQ(net.chat_.log.size(), before);
            continue;
        }
        ASSERT_EQ(net.chat_.log.size(), before + 1);
        EXPECT_EQ(last_line().type, ChatEntry::BROADCAST);
        EXPECT_EQ(last_line().text, c.line);
    }
}

// A leading "#name" or "[Name]" gives the channel, and the bracket form is lowered to "#name".
// From the own id, text that names a channel is the server's copy of a line already echoed locally
// and is dropped; text without a channel is a notice to the player and stays, as a system line.
TEST_F(ChatTest, ColouredMessagesFindTheirChannelAndDropTheOwnEcho)
{
    struct Case {
        uint32_t speaker;
        std::string text;
        // When this is false the type and channel of the row are placeholders and are not checked.
        bool added;
        ChatEntry::Type type;
        std::string channel;
    };
    const Case cases[] = {
        {900, "#main : Aster : hi", true, ChatEntry::CHANNEL, "#main"},
        {900, "[Main] Aster : hi", true, ChatEntry::CHANNEL, "#main"},
        {900, "[TRADE] selling", true, ChatEntry::CHANNEL, "#trade"},
        {900, "[]x", true, ChatEntry::CHANNEL, ""},     // "]" at index 1 names no channel
        {900, "[x] y", true, ChatEntry::CHANNEL, "#x"}, // "]" at index 2: a one-letter channel
        {900, "plain notice", true, ChatEntry::CHANNEL, ""},
        {OWN_ID, "[Main] Hero : hi", false, ChatEntry::CHANNEL, ""},
        {OWN_ID, "#main : Hero : hi", false, ChatEntry::CHANNEL, ""},
        {OWN_ID, "You gained a title.", true, ChatEntry::SYSTEM, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const size_t before = net.chat_.log.size();
        feed(colour_message(c.speaker, 0x00123456, c.text));
        // A dropped message must leave the log size untouched. The check stops here, because
        // last_line would still show the row before.
        if (!c.added) {
            EXPECT_EQ(net.chat_.log.size(), before);
            continue;
        }
        ASSERT_EQ(net.chat_.log.size(), before + 1);
        EXPECT_EQ(last_line().type, c.type);
        EXPECT_EQ(last_line().channel, c.channel);
        EXPECT_EQ(last_line().sender_id, c.speaker);
        EXPECT_EQ(last_line().color, 0x00123456u);
        EXPECT_EQ(last_line().text, c.text);
    }
}

TEST_F(ChatTest, HandlersKeepTheNewest500Lines)
{
    for (int i = 0; i < 502; ++i)
        feed(text_packet(0x009A, "line " + std::to_string(i)));
    ASSERT_EQ(net.chat_.log.size(), KeshNet::CHAT_LOG_MAX);
    EXPECT_EQ(net.chat_.log.front().text, "line 2");
    EXPECT_EQ(net.chat_.log.back().text, "line 501");
}

// Each declared length is one less than the fixed part of its packet. For 0x0097 that part is 4 +
// 24 + 4 = 32 bytes, so 31 is the largest length that must fail.
TEST_F(ChatTest, LengthBelowTheFixedPartEndsTheSession)
{
    // A packet that cannot hold its fixed part is a loss of framing, not a packet to wait on.
    const struct {
        uint16_t id;
        uint16_t declared;
    } cases[] = {{0x008D, 7}, {0x0097, 31}, {0x02C1, 11}, {0x0109, 7}, {0x00D7, 16}, {0x00DB, 7}, {0x00DF, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Every case gets its own client, since the one before it has been left in NET_ERROR.
        KeshNet other;
        set_own_identity(other);
        ByteWriter w;
        // With 4 + 40 = 44 bytes in the buffer there are more than the packet declares. The error
        // thus comes from the declared length and not from missing data.
        w.u16(c.id).u16(c.declared).zeros(40);
        KeshNetProbe::rx(other) = w.take();
        KeshNetProbe::process_map(other);
        EXPECT_EQ(other.state(), NET_ERROR);
        EXPECT_TRUE(other.chat_.log.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Own chat echo and the command capture
// ---------------------------------------------------------------------------------------------

TEST_F(ChatTest, CommandCaptureTakesTheListingAndNothingElse)
{
    // Without a request the header is an ordinary echo line.
    feed(text_packet(0x008E, "Commands available:"));
    EXPECT_EQ(last_line().type, ChatEntry::OWN);
    EXPECT_EQ(last_line().sender_id, OWN_ID);
    EXPECT_EQ(last_line().text, "Commands available:");

    net.request_available_commands();
    ByteWriter req;
    // The request is ordinary public chat. "Hero : @commands" has 16 characters, and with the
    // header and the NUL the length is 4 + 16 + 1 = 21.
    req.u16(0x00F3).u16(4 + 16 + 1).raw("Hero : @commands").u8(0);
    EXPECT_EQ(sent(), req.bytes());
    EXPECT_TRUE(net.chat_.capture_commands);

    // While the header is awaited other echoes are shown.
    feed(text_packet(0x008E, "Hero : hello"));
    EXPECT_EQ(last_line().text, "Hero : hello");

    const size_t before = net.chat_.log.size();
    // The double space in "warp  go" must not produce an empty name. The dashes and the second
    // heading are skipped, and the closing count line resets both flags.
    for (const char* line : {"Commands available:", "warp  go", "-----------------", "Script-bound commands:", "save",
                             "3 commands found."})
        feed(text_packet(0x008E, line));
    EXPECT_EQ(net.chat_.log.size(), before) << types_of(net.chat_.log);
    // The listing gives bare names; the "@" is added while they are stored, and their order is
    // kept.
    EXPECT_EQ(net.chat_.available_commands, (std::vector<std::string>{"@warp", "@go", "@save"}));
    EXPECT_FALSE(net.chat_.capture_commands);
    EXPECT_FALSE(net.chat_.commands_captured);

    feed(text_packet(0x008E, "Hero : shown again"));
    EXPECT_EQ(last_line().text, "Hero : shown again");
}

// The closing count line is not sent here, so the listing stays open and the bound has to hold by
// itself against a server that keeps adding names.
TEST_F(ChatTest, CommandCaptureIsBounded)
{
    net.request_available_commands();
    sent();
    feed(text_packet(0x008E, "Commands available:"));
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "cmd" + std::to_string(i) + " ";
    // Offers 5 * 300 = 1500 names. The first name must still be in front, whereas the chat log
    // makes room by dropping its oldest entries.
    for (int i = 0; i < 5; ++i)
        feed(text_packet(0x008E, many));
    EXPECT_EQ(net.chat_.available_commands.size(), KeshNet::AVAILABLE_COMMANDS_MAX);
    EXPECT_EQ(net.chat_.available_commands.front(), "@cmd0");
}

// ---------------------------------------------------------------------------------------------
// Outgoing chat and whispers
// ---------------------------------------------------------------------------------------------

TEST_F(ChatTest, ChatRequestsSendTheOwnNameAndTheText)
{
    const struct {
        void (KeshNet::*send)(const std::string&);
        uint16_t id;
    } cases[] = {
        {&KeshNet::send_chat, 0x00F3}, {&KeshNet::send_party_chat, 0x0108}, {&KeshNet::send_guild_chat, 0x017E}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        (net.*c.send)("hello there");
        ByteWriter want;
        want.u16(c.id).u16(4 + 18 + 1).raw("Hero : hello there").u8(0); // 18-byte line
        EXPECT_EQ(sent(), want.bytes()) << net_test::hex(want.bytes());
    }
    EXPECT_TRUE(net.chat_.log.empty()) << "the server's echo brings the line";

    // Outside the game nothing is sent.
    KeshNetProbe::set_state(net, CHAR_LIST);
    net.send_chat("x");
    net.send_whisper("Aster", "x");
    net.send_create_chatroom("t", "", 20, 1);
    EXPECT_TRUE(sent_nothing().empty());
    EXPECT_TRUE(net.chat_.log.empty());
}

// Unlike public, party and guild chat, a whisper is not sent back by the server to its author, so
// send_whisper writes the line itself. The text on the wire is bare; the "Hero : " prefix exists
// only in the echo.
TEST_F(ChatTest, WhisperSendsAndEchoesLocally)
{
    net.send_whisper("Aster", "hi");
    ByteWriter want;
    // The overhead is 2 + 2 for the header, 24 for the name and 1 for the NUL, 29 in all; two
    // characters of text make 31.
    want.u16(0x0096).u16(29 + 2).fixed("Aster", 24).raw("hi").u8(0);
    EXPECT_EQ(sent(), want.bytes());
    ASSERT_EQ(net.chat_.log.size(), 1u);
    EXPECT_EQ(last_line().type, ChatEntry::WHISPER_TO);
    EXPECT_EQ(last_line().whisper_name, "Aster");
    EXPECT_EQ(last_line().text, "Hero : hi");
    EXPECT_EQ(last_line().sender_id, 0u);

    // A long addressee is cut to 23 bytes in the packet and kept whole in the echo.
    const std::string long_name(30, 'n');
    net.send_whisper(long_name, "yo");
    ByteWriter cut;
    cut.u16(0x0096).u16(29 + 2).fixed(std::string(23, 'n'), 24).raw("yo").u8(0);
    EXPECT_EQ(sent(), cut.bytes());
    EXPECT_EQ(last_line().whisper_name, long_name);

    // A channel gets the green channel echo, and the server's copy of it is dropped.
    net.send_whisper("#main", "hi");
    ByteWriter chan;
    chan.u16(0x0096).u16(31).fixed("#main", 24).raw("hi").u8(0);
    EXPECT_EQ(sent(), chan.bytes());
    EXPECT_EQ(last_line().type, ChatEntry::CHANNEL);
    EXPECT_EQ(last_line().channel, "#main");
    EXPECT_EQ(last_line().color, 0xFF00u);
    EXPECT_EQ(last_line().sender_id, OWN_ID);
    EXPECT_EQ(last_line().text, "[Main] Hero : hi");
    const size_t lines = net.chat_.log.size();
    // The copy is recognised by the own id together with a channel name in the text. If it were
    // not dropped, the line would appear twice.
    feed(colour_message(OWN_ID, 0xFF00, "[Main] Hero : hi"));
    EXPECT_EQ(net.chat_.log.size(), lines);

    // A channel name with nothing after the "#" still gets its echo, with empty brackets.
    net.send_whisper("#", "bare");
    // Takes the packet off the socket, so the check for silence below sees only what the next
    // whisper sends.
    sent();
    EXPECT_EQ(last_line().text, "[] Hero : bare");

    // Whispering oneself is refused locally.
    net.send_whisper("Hero", "me");
    EXPECT_TRUE(sent_nothing().empty());
    EXPECT_EQ(last_line().type, ChatEntry::BROADCAST);
    EXPECT_EQ(last_line().text, "You cannot whisper yourself.");
}

// The length field has 16 bits, so 65535 bytes is the most a packet can declare. A longer text has
// to be refused whole: a wrapped length would make the server lose the packet boundaries.
TEST_F(ChatTest, TextsTooLongForOnePacketAreNotSent)
{
    net.send_chat(std::string(65535, 'a'));
    // The text is 65507 bytes long; with 29 bytes of overhead that makes 65536, one more than
    // fits.
    net.send_whisper("Aster", std::string(65535 - 28, 'a'));
    // The room request has 16 bytes besides the title, and 16 + 65520 is again 65536, one too
    // many.
    net.send_create_chatroom(std::string(65520, 't'), "", 20, 1);
    EXPECT_TRUE(sent_nothing().empty());
    EXPECT_EQ(net.state(), IN_GAME);
    EXPECT_TRUE(net.chat_.log.empty());
    // The pending values describe a request that is on its way. A refused one must not leave its
    // title behind for a later 0x00D6 to pick up.
    EXPECT_TRUE(net.chat_rooms_.pending_title.empty());

    // The largest whisper that fits goes out whole.
    net.send_whisper("Aster", std::string(65535 - 29, 'a'));
    EXPECT_EQ(sent_n(65535).size(), 65535u);
}

// ---------------------------------------------------------------------------------------------
// Chat rooms
// ---------------------------------------------------------------------------------------------

TEST_F(ChatTest, CreateRoomRequestAndResult)
{
    net.send_create_chatroom("Trading", "0123456789", 15, 0);
    ByteWriter want;
    // The fixed part is 4 for the header, 2 for the limit, 1 for the public flag, 8 for the
    // password and 1 for the NUL after the title, 16 in all; "Trading" adds 7.
    want.u16(0x00D5).u16(16 + 7).u16(15).u8(0).raw("01234567").raw("Trading").u8(0);
    EXPECT_EQ(sent(), want.bytes()) << "a 10-byte password goes as its first 8 bytes, unterminated";
    EXPECT_EQ(net.chat_rooms_.pending_title, "Trading");
    EXPECT_EQ(net.chat_rooms_.pending_limit, 15);
    EXPECT_FALSE(net.chat_rooms_.pending_public);

    // Sent between the create request and its answer on purpose: the room below must still be
    // "Trading" with limit 15, so a change request may not touch the pending values.
    net.send_change_chatroom("Trade", "abc", 10, 1);
    ByteWriter change;
    change.u16(0x00DE).u16(16 + 5).u16(10).u8(1).fixed("abc", 8).raw("Trade").u8(0);
    EXPECT_EQ(sent(), change.bytes()) << "a short password is followed by zeros";

    const struct {
        uint8_t result;
        const char* reason;
    } refusals[] = {{1, "room already exists"}, {2, "room limit reached"}, {3, "invalid title"}, {7, "unknown error"}};
    // The refusals come before the success, so the pending values also have to outlast them. Code
    // 7 stands for any code without a text of its own.
    for (const auto& r : refusals) {
        feed(one_byte(0x00D6, r.result));
        EXPECT_EQ(last_line().text, std::string("Failed to create chat room: ") + r.reason);
        EXPECT_FALSE(net.chat_rooms_.current.in_room);
    }

    feed(one_byte(0x00D6, 0));
    const ChatRoomState& room = net.chat_rooms_.current;
    EXPECT_TRUE(room.in_room);
    EXPECT_TRUE(room.is_owner);
    // The result names no room, so the id stays 0 here.
    EXPECT_EQ(room.room_id, 0u);
    EXPECT_EQ(room.owner_id, OWN_ID);
    EXPECT_EQ(room.title, "Trading");
    EXPECT_EQ(room.limit, 15);
    EXPECT_FALSE(room.is_public);
    EXPECT_EQ(members_of(room), "Hero/0 ");
}

// Signs are keyed by the owner, so a second sign of owner 700 replaces the first, even with
// another room id. The destroy packet carries a room id only, so the entry has to be searched by
// its room_id and not by its key.
TEST_F(ChatTest, SignsAreStoredByOwnerAndRemovedByRoom)
{
    feed(room_sign(0x00D7, 700, 31, 20, 1, 1, ""));
    // The count is asserted first because the indexing on the next line would insert a missing
    // sign and hide the failure.
    ASSERT_EQ(net.chat_rooms_.signs.count(700), 1u);
    EXPECT_EQ(net.chat_rooms_.signs[700].title, "");
    feed(room_sign(0x00D7, 700, 32, 5, 2, 0, "Buying"));
    ASSERT_EQ(net.chat_rooms_.signs.size(), 1u);
    // This refers to the entry itself, which the destroy packet below erases, so it must not be
    // read after that point.
    const ChatRoomInfo& s = net.chat_rooms_.signs[700];
    EXPECT_EQ(s.room_id, 32u);
    EXPECT_EQ(s.owner_id, 700u);
    EXPECT_EQ(s.title, "Buying");
    EXPECT_EQ(s.limit, 5);
    EXPECT_EQ(s.users, 2);
    EXPECT_FALSE(s.is_public);

    feed(room_sign(0x00D7, 701, 40, 20, 1, 1, "Other"));
    ByteWriter destroy;
    destroy.u32(32);
    feed(fixed_packet(0x00D8, destroy));
    EXPECT_EQ(net.chat_rooms_.signs.count(700), 0u);
    EXPECT_EQ(net.chat_rooms_.signs.count(701), 1u);
}

// 0x00DB has a room id and the members but no title, limit or visibility; those come from the sign
// with the same room id, if one is known. Ownership follows from the own entry: Hero with role 0.
TEST_F(ChatTest, EnteringARoomListsItsMembers)
{
    // A sign of the room fills its details; the own owner entry makes the player the owner.
    feed(room_sign(0x00D7, 700, 32, 8, 2, 0, "Buying"));
    feed(room_entered(32, {{1, "Aster"}, {0, "Hero"}}));
    const ChatRoomState& room = net.chat_rooms_.current;
    EXPECT_TRUE(room.in_room);
    EXPECT_EQ(room.room_id, 32u);
    EXPECT_EQ(members_of(room), "Aster/1 Hero/0 ");
    EXPECT_TRUE(room.is_owner);
    // The owner id is the one on the sign, not the own id, although the own entry has just made
    // the player the owner. The member entries hold names and no ids.
    EXPECT_EQ(room.owner_id, 700u);
    EXPECT_EQ(room.title, "Buying");
    EXPECT_EQ(room.limit, 8);
    EXPECT_FALSE(room.is_public);

    // Whole 28-byte entries only; no sign: the defaults.
    const struct {
        int declared;
        // One entry needs 8 + 28 = 36 bytes. At 35 the remaining 27 bytes are no whole entry and
        // are ignored, and 8 is an empty room.
        size_t members;
    } lengths[] = {{36, 1}, {35, 0}, {8, 0}};
    for (const auto& l : lengths) {
        SCOPED_TRACE(l.declared);
        std::vector<uint8_t> p = room_entered(99, {{0, "Aster"}});
        p.resize(static_cast<size_t>(l.declared));
        // Writes the low byte of the length field; the values are below 256, so the high byte
        // stays 0. It has to match the cut buffer, or the packet loop would wait for more bytes.
        p[2] = static_cast<uint8_t>(l.declared);
        feed(p);
        EXPECT_EQ(net.chat_rooms_.current.members.size(), l.members);
        // These packets arrive while the client is still in room 32, which it owned. The owner
        // flag and the title must not carry over into room 99.
        EXPECT_FALSE(net.chat_rooms_.current.is_owner);
        EXPECT_EQ(net.chat_rooms_.current.title, "");
        EXPECT_EQ(net.chat_rooms_.current.limit, 20);
        EXPECT_TRUE(net.chat_rooms_.current.is_public);
    }

    const struct {
        uint8_t result;
        const char* reason;
    } refusals[] = {{0, "room full"},     {1, "wrong password"}, {2, "kicked"},
                    {3, "too low level"}, {4, "too far away"},   {9, "unknown reason"}};
    for (const auto& r : refusals) {
        feed(one_byte(0x00DA, r.result));
        EXPECT_EQ(last_line().text, std::string("Cannot join chat room: ") + r.reason);
    }
}

// Inside a room both chat from others and the own echo leave the normal log alone. Speaker 500 is
// in sight, so the empty bubble is due to the room and not to a missing entity.
TEST_F(ChatTest, ChatInsideARoomGoesToTheRoomLog)
{
    net.world_.entities[500].id = 500;
    feed(room_entered(32, {{0, "Aster"}, {1, "Hero"}}));
    feed(public_chat(500, "Aster : in the room"));
    feed(text_packet(0x008E, "Hero : me too"));
    EXPECT_TRUE(net.chat_.log.empty()) << types_of(net.chat_.log);
    EXPECT_EQ(net.world_.entities[500].chat_bubble, "");
    EXPECT_EQ(net.chat_rooms_.current.lines, (std::vector<std::string>{"Aster : in the room", "Hero : me too"}));
}

TEST_F(ChatTest, RoomLogStaysBoundedForChatAndNotices)
{
    feed(room_entered(32, {{0, "Aster"}, {1, "Hero"}}));
    // Gives 600 notices, a join at each even position and a leave at each odd one. With the chat
    // line that is 601, so an even bound drops an odd number of lines and the first one kept is a
    // leave.
    for (int i = 0; i < 300; ++i) {
        feed(member_in("Guest"));
        feed(member_out("Guest", 0));
    }
    feed(public_chat(500, "Aster : last"));
    const std::vector<std::string>& lines = net.chat_rooms_.current.lines;
    ASSERT_EQ(lines.size(), ChatRoomState::LINES_MAX);
    EXPECT_EQ(lines.back(), "Aster : last");
    EXPECT_EQ(lines.front(), "Guest has left the chat room.");
    // Every guest that came has left, so only the two from the start remain, in their old order.
    EXPECT_EQ(members_of(net.chat_rooms_.current), "Aster/0 Hero/1 ");
}

// Members are matched by name. Notices are written for each join and leave, even when the list
// does not change, but a role change adds one only when somebody becomes the owner.
TEST_F(ChatTest, MembersComeGoAndChangeRoles)
{
    // Outside a room these are only logged.
    feed(member_in("Aster"));
    feed(member_out("Aster", 1));
    feed(role_change(0, "Aster"));
    EXPECT_FALSE(net.chat_rooms_.current.in_room);
    EXPECT_TRUE(net.chat_rooms_.current.members.empty());
    EXPECT_TRUE(net.chat_.log.empty());

    feed(room_entered(32, {{0, "Hero"}, {1, "Aster"}}));
    feed(member_in("Bryn"));
    feed(member_in("Bryn")); // the same person again is listed once
    EXPECT_EQ(members_of(net.chat_rooms_.current), "Hero/0 Aster/1 Bryn/1 ");

    feed(member_out("Bryn", 1));
    feed(member_out("Nobody", 0)); // not listed: the notice all the same
    EXPECT_EQ(members_of(net.chat_rooms_.current), "Hero/0 Aster/1 ");

    // One packet changes two entries: Aster gets role 0 and Hero, the owner until then, falls back
    // to 1.
    feed(role_change(0, "Aster"));
    EXPECT_EQ(members_of(net.chat_rooms_.current), "Hero/1 Aster/0 ");
    EXPECT_FALSE(net.chat_rooms_.current.is_owner);
    feed(role_change(0, "Hero"));
    EXPECT_TRUE(net.chat_rooms_.current.is_owner);
    const size_t notices = net.chat_rooms_.current.lines.size();
    // Giving up ownership clears the flag but writes no notice, so the line count must stay the
    // same.
    feed(role_change(1, "Hero"));
    EXPECT_FALSE(net.chat_rooms_.current.is_owner);
    EXPECT_EQ(net.chat_rooms_.current.lines.size(), notices);
    EXPECT_EQ(net.chat_rooms_.current.lines,
              (std::vector<std::string>{"Bryn has joined the chat room.", "Bryn has joined the chat room.",
                                        "Bryn has been kicked.", "Nobody has left the chat room.",
                                        "Aster is now the room owner.", "Hero is now the room owner."}));

    // The own name leaving or kicked ends the room.
    feed(member_out("Hero", 1));
    EXPECT_FALSE(net.chat_rooms_.current.in_room);
    EXPECT_TRUE(net.chat_rooms_.current.lines.empty());
    EXPECT_EQ(last_line().text, "You have been kicked from the chat room.");
    // Hero is not on this list. The own name in a leave packet still has to end the room, whether
    // or not it was listed.
    feed(room_entered(33, {{0, "Aster"}}));
    feed(member_out("Hero", 0));
    EXPECT_EQ(last_line().text, "You have left the chat room.");
}

TEST_F(ChatTest, RoomChangesAndDestruction)
{
    feed(room_sign(0x00D7, 700, 32, 8, 2, 1, "Buying"));
    feed(room_entered(32, {{0, "Aster"}, {1, "Hero"}}));
    // The change names the own id as the owner of room 32, so the player becomes its owner without
    // a role packet. The stored sign is found by its room id.
    feed(room_sign(0x00DF, OWN_ID, 32, 12, 3, 0, "Selling"));
    EXPECT_EQ(net.chat_rooms_.current.owner_id, OWN_ID);
    EXPECT_TRUE(net.chat_rooms_.current.is_owner);
    EXPECT_EQ(net.chat_rooms_.current.title, "Selling");
    EXPECT_EQ(net.chat_rooms_.current.limit, 12);
    EXPECT_FALSE(net.chat_rooms_.current.is_public);
    // The key stays 700 while the owner inside the entry becomes the own id. Code that looks for a
    // sign by its present owner would miss it, which is one more reason to remove signs by room
    // id.
    ASSERT_EQ(net.chat_rooms_.signs.count(700), 1u) << "the sign stays under its first owner";
    EXPECT_EQ(net.chat_rooms_.signs[700].owner_id, OWN_ID);
    EXPECT_EQ(net.chat_rooms_.signs[700].users, 3);
    EXPECT_EQ(net.chat_rooms_.signs[700].title, "Selling");

    // Another room's change leaves the own room alone.
    feed(room_sign(0x00DF, 5, 99, 2, 2, 1, "Elsewhere"));
    EXPECT_EQ(net.chat_rooms_.current.title, "Selling");

    ByteWriter destroy;
    destroy.u32(32);
    feed(fixed_packet(0x00D8, destroy));
    EXPECT_FALSE(net.chat_rooms_.current.in_room);
    // Also shows that the change for the unknown room 99 did not create a sign.
    EXPECT_TRUE(net.chat_rooms_.signs.empty());
    EXPECT_EQ(last_line().text, "Chat room has been destroyed.");
}

// These four packets have fixed lengths and therefore no length field. Names and the password are
// padded with zeros to full width, and a long name is cut to 23 bytes as in a whisper.
TEST_F(ChatTest, RoomRequestsByTheByte)
{
    net.send_join_chatroom(32, "pw");
    ByteWriter join;
    join.u16(0x00D9).u32(32).fixed("pw", 8);
    EXPECT_EQ(sent(), join.bytes());

    // Goes out although the player is in no room; membership is not checked before sending.
    net.send_leave_chatroom();
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xE3, 0x00}));

    net.send_kick_from_chat(std::string(30, 'k'));
    ByteWriter kick;
    kick.u16(0x00E2).fixed(std::string(23, 'k'), 24);
    EXPECT_EQ(sent(), kick.bytes());

    net.send_change_chat_owner("Aster");
    ByteWriter owner;
    // The role precedes the name, and 0 is the owner role, as in the server's own role packet
    // 0x00E1.
    owner.u16(0x00E0).u32(0).fixed("Aster", 24);
    EXPECT_EQ(sent(), owner.bytes());
    EXPECT_FALSE(net.chat_rooms_.current.in_room) << "requests change nothing until the server answers";
}

// ---------------------------------------------------------------------------------------------
// Against the fake map server
// ---------------------------------------------------------------------------------------------

using ChatPeer = MapPeer;

// Plays one conversation over a real connection: whisper, create, leave, join, leave. Each step
// waits for the state that the server's answer brings before the next request is sent, which keeps
// the requests in step with the script.
TEST_F(ChatPeer, WhisperEchoAndRoomCreatedJoinedAndLeft)
{
    ByteWriter whisper;
    whisper.u16(0x0096).u16(29 + 5).fixed("Aster", 24).raw("hello").u8(0);
    ByteWriter reply;
    reply.fixed("Aster", 24).u32(0).raw("hi back").u8(0);
    ByteWriter create;
    create.u16(0x00D5).u16(16 + 4).u16(20).u8(1).zeros(8).raw("Shop").u8(0);
    ByteWriter join;
    join.u16(0x00D9).u32(77).zeros(8);

    test_support::ConnectionScript script;
    // Each answer is held back until the given number of bytes has come in, so these counts must
    // match the sizes of the requests exactly.
    script.expect(whisper.size()).send(var_packet(0x0097, reply));
    script.expect(create.size()).send(one_byte(0x00D6, 0));
    script.expect(2).send(member_out("Hero", 0)); // leave
    script.expect(join.size()).send(room_entered(77, {{0, "Aster"}, {1, "Hero"}}));
    script.expect(2).send(member_out("Hero", 0));
    start(script);

    net.send_whisper("Aster", "hello");
    // The first line is the local echo and the second the answer, so two lines mean that the round
    // trip is complete.
    ASSERT_TRUE(poll_until([&] { return net.chat_.log.size() == 2; })) << net.error_text() << server.failures();
    EXPECT_EQ(net.chat_.log[0].type, ChatEntry::WHISPER_TO);
    EXPECT_EQ(net.chat_.log[0].text, "Hero : hello");
    EXPECT_EQ(net.chat_.log[1].type, ChatEntry::WHISPER_FROM);
    EXPECT_EQ(net.chat_.log[1].text, "Aster : hi back");

    net.send_create_chatroom("Shop", "", 20, 1);
    ASSERT_TRUE(poll_until([&] { return net.chat_rooms_.current.in_room; }));
    EXPECT_TRUE(net.chat_rooms_.current.is_owner);
    EXPECT_EQ(net.chat_rooms_.current.title, "Shop");

    net.send_leave_chatroom();
    ASSERT_TRUE(poll_until([&] { return !net.chat_rooms_.current.in_room; }));
    EXPECT_EQ(net.chat_.log.back().text, "You have left the chat room.");

    net.send_join_chatroom(77, "");
    ASSERT_TRUE(poll_until([&] { return net.chat_rooms_.current.in_room; }));
    EXPECT_EQ(net.chat_rooms_.current.room_id, 77u);
    EXPECT_FALSE(net.chat_rooms_.current.is_owner);
    EXPECT_EQ(members_of(net.chat_rooms_.current), "Aster/0 Hero/1 ");

    net.send_leave_chatroom();
    ASSERT_TRUE(poll_until([&] { return !net.chat_rooms_.current.in_room; }));

    // The stream has no marks between the requests, so they are compared as one run of bytes in
    // the order of sending.
    std::vector<uint8_t> want = whisper.bytes();
    want.insert(want.end(), create.bytes().begin(), create.bytes().end());
    want.insert(want.end(), {0xE3, 0x00});
    want.insert(want.end(), join.bytes().begin(), join.bytes().end());
    want.insert(want.end(), {0xE3, 0x00});
    ASSERT_TRUE(wait_received(want.size()));
    EXPECT_EQ(received(), want) << net_test::hex(received());
    EXPECT_EQ(server.failures(), "");
}

} // namespace
