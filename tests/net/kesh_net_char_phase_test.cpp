// The character-server phase fed straight into the receive buffer: list, creation, deletion,
// slot moves, palettes, the hand-over to the map server, refusals and framing faults.

#include "net/kesh_net.h"
#include "net_test_util.h"
#include "support/fake_game_server.h"
#include "support/kesh_net_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

using namespace test_support;
using net_test::SocketPair;

// Appends to whatever the buffer still holds and parses nothing: bytes are looked at when
// process_char runs, so a test can queue several packets for one call or complete a partial one.
void feed(KeshNet& net, const std::vector<uint8_t>& bytes)
{
    KeshNetProbe::rx(net).insert(KeshNetProbe::rx(net).end(), bytes.begin(), bytes.end());
}
void feed(KeshNet& net, const ByteWriter& w) { feed(net, w.bytes()); }

// Apart from the id, name and slot, each field gets a value no other field has, so a parser that
// mixes up two offsets fails the comparison instead of passing by chance.
FakeChar fake_char(uint32_t id, const std::string& name, uint8_t slot)
{
    FakeChar c;
    c.char_id = id;
    c.name = name;
    c.slot = slot;
    c.job = 7;
    c.hair_style = 3;
    c.hair_color = 2;
    c.base_level = 42;
    c.job_level = 9;
    c.zeny = 12345;
    c.weapon = 1101;
    c.head_top = 5;
    c.head_mid = 6;
    c.head_bottom = 8;
    c.robe = 20;
    c.sex = 1;
    return c;
}

// Entry i is {seed + i, -seed, 3, 4}: palette(9) starts with {9, -9, 3, 4}. Different seeds
// therefore differ from the first byte on, which tells body, hair and current palettes apart.
Entity::Palette palette(int8_t seed)
{
    Entity::Palette p{};
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = {static_cast<int8_t>(seed + i), static_cast<int8_t>(-seed), 3, 4};
    return p;
}

// A client that has just asked to enter the character server. Its socket is one end of a pair, so
// a test feeds replies into the receive buffer and reads requests back from the pipe. The pending
// palettes go to a file in the temporary directory. net is declared last and so destroyed first,
// while the pair and the directory still exist.
class CharPhase : public ::testing::Test {
  protected:
    void SetUp() override
    {
        KeshNetProbe::set_state(net, CHAR_ENTER_SENT);
        net.account_.account_id = 2000001;
        pipe.give_client_to(net);
        net.pending_palettes_path_ = (dir / "pending_palettes.dat").string();
    }

    test_support::TempDir dir;
    SocketPair pipe;
    KeshNet net;
};

// ---------------------------------------------------------------------------------------------
// Character list
// ---------------------------------------------------------------------------------------------

TEST_F(CharPhase, AccountEchoThenListMovesToCharList)
{
    // The account id comes bare, four bytes with no packet id in front, and must be taken off
    // before the list can be framed. Other tests here feed the list without it, so the client has
    // to cope with both.
    ByteWriter echo;
    echo.u32(net.account_.account_id);
    feed(net, echo);
    feed(net, char_list_006b({fake_char(150001, "Aster", 0), fake_char(150002, "Birch", 2)}));
    KeshNetProbe::process_char(net);

    EXPECT_EQ(net.state(), CHAR_LIST);
    EXPECT_TRUE(KeshNetProbe::rx(net).empty());
    ASSERT_EQ(net.char_select_.chars.size(), 2u);
    const CharEntry& a = net.char_select_.chars[0];
    EXPECT_EQ(a.char_id, 150001u);
    EXPECT_STREQ(a.name, "Aster");
    EXPECT_EQ(a.slot, 0);
    EXPECT_EQ(a.job, 7);
    EXPECT_EQ(a.hair_style, 3);
    EXPECT_EQ(a.hair_color, 2);
    EXPECT_EQ(a.base_level, 42);
    EXPECT_EQ(a.job_level, 9);
    EXPECT_EQ(a.zeny, 12345);
    EXPECT_EQ(a.weapon, 1101);
    EXPECT_EQ(a.head_top, 5);
    EXPECT_EQ(a.head_mid, 6);
    EXPECT_EQ(a.head_bottom, 8);
    EXPECT_EQ(a.robe, 20);
    EXPECT_EQ(a.sex, 1);
    EXPECT_EQ(a.body_pal_set, 0);
    EXPECT_STREQ(net.char_select_.chars[1].name, "Birch");
    EXPECT_EQ(net.char_select_.chars[1].slot, 2);
}

TEST_F(CharPhase, OnlyWholeEntriesAreRead)
{
    // extra is the number of bytes added behind the whole entries. Even 146 of them do not make
    // another entry: they are dropped with the packet and must not stay in the buffer.
    struct Case {
        size_t entries;
        size_t extra;
        size_t expected;
    } cases[] = {{2, 100, 2}, {1, 146, 1}, {0, 146, 0}, {3, 0, 3}};
    for (const Case& c : cases) {
        // Five placeholders stand in the list beforehand, so a list that was appended to, or left
        // alone when the packet holds no whole entry, shows up as a wrong count.
        net.char_select_.chars.assign(5, CharEntry{});
        std::vector<FakeChar> list;
        for (size_t i = 0; i < c.entries; ++i)
            list.push_back(fake_char(static_cast<uint32_t>(10 + i), "C" + std::to_string(i), static_cast<uint8_t>(i)));
        feed(net, char_list_006b(list, c.extra));
        KeshNetProbe::process_char(net);
        EXPECT_EQ(net.char_select_.chars.size(), c.expected) << c.entries << " entries + " << c.extra << " bytes";
        EXPECT_TRUE(KeshNetProbe::rx(net).empty());
    }
}

TEST_F(CharPhase, BackFromTheMapTheListShowsTheCurrentLook)
{
    KeshNetProbe::set_state(net, CHAR_LIST);
    // The client still holds the character it played. The entry with the same id takes that
    // character's hair and palette, 11 and 4 here, over the 3 and 2 in the server's list; the
    // other entry keeps what the server sent. A palette that was not set, as for the hair, stays
    // unset.
    net.character_.char_id = 150002;
    net.character_.hair_style = 11;
    net.character_.hair_color = 4;
    net.character_.body_pal = palette(9);
    net.character_.body_pal_set = true;
    feed(net, char_list_006b({fake_char(150001, "Aster", 0), fake_char(150002, "Birch", 1)}));
    KeshNetProbe::process_char(net);
    ASSERT_EQ(net.char_select_.chars.size(), 2u);
    EXPECT_EQ(net.char_select_.chars[1].hair_style, 11);
    EXPECT_EQ(net.char_select_.chars[1].hair_color, 4);
    EXPECT_EQ(net.char_select_.chars[1].body_pal_set, 1);
    EXPECT_EQ(net.char_select_.chars[1].body_pal[0].r, 9);
    EXPECT_EQ(net.char_select_.chars[1].hair_pal_set, 0);
    EXPECT_EQ(net.char_select_.chars[0].hair_style, 3);
    EXPECT_EQ(net.state(), CHAR_LIST);
}

TEST_F(CharPhase, EveryByteSplitGivesTheSameResult)
{
    // A stream of several packets arriving in two pieces, cut at every byte.
    ByteWriter stream;
    stream.u32(net.account_.account_id);
    stream.raw(char_list_006b({fake_char(1, "Aster", 0)}).bytes());
    stream.raw(var_packet(0x0ABC, 9).bytes());  // unknown, skipped
    stream.u16(0x09A0).u32(0);                  // skipped, fixed 6
    stream.raw(create_refused_006e(0).bytes()); // creation refused
    stream.u16(0x08B9).zeros(10);               // pincode state OK
    stream.u16(0x0B61).u32(1).raw(std::vector<uint8_t>(48, 7));
    const std::vector<uint8_t>& all = stream.bytes();
    // Both ends are included, so the whole stream also arrives once as the second piece and once
    // as the first. Cuts inside the first four bytes split the account id, which must wait rather
    // than be read as a packet. A new client for each cut keeps one result from hiding another.
    for (size_t cut = 0; cut <= all.size(); ++cut) {
        KeshNet n;
        KeshNetProbe::set_state(n, CHAR_ENTER_SENT);
        n.account_.account_id = net.account_.account_id;
        KeshNetProbe::rx(n).assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cut));
        KeshNetProbe::process_char(n);
        KeshNetProbe::rx(n).insert(KeshNetProbe::rx(n).end(), all.begin() + static_cast<std::ptrdiff_t>(cut),
                                   all.end());
        for (int i = 0; i < 3; ++i) // the list ends a call; the rest follows on later polls
            KeshNetProbe::process_char(n);
        ASSERT_EQ(n.state(), CHAR_LIST) << "cut at " << cut << ": " << n.error_text();
        ASSERT_TRUE(KeshNetProbe::rx(n).empty()) << "cut at " << cut;
        ASSERT_EQ(n.char_select_.chars.size(), 1u) << "cut at " << cut;
        // The last two checks prove that the parser got past the skipped packets: 3 comes from the
        // refusal behind them, and the palette flag from the last packet in the stream.
        EXPECT_EQ(n.char_select_.create_result, 3) << "cut at " << cut;
        EXPECT_EQ(n.char_select_.chars[0].body_pal_set, 1) << "cut at " << cut;
    }
}

// ---------------------------------------------------------------------------------------------
// Creation, deletion, slot moves
// ---------------------------------------------------------------------------------------------

TEST_F(CharPhase, CreatedCharacterGetsItsPendingPalettes)
{
    KeshNetProbe::set_state(net, CHAR_LIST);
    // Stashed palettes are filed under the character's name, as its id is not known until the
    // server has created it. They are written to the pending file as well.
    net.stash_body_palette("Cedar", palette(5));
    net.stash_hair_palette("Cedar", palette(6));
    ASSERT_TRUE(std::filesystem::exists(net.pending_palettes_path_));

    // The name is what links this reply to the stash. The packet is built from a character with
    // robe 20, yet the new entry must show 0.
    FakeChar c = fake_char(150009, "Cedar", 3);
    feed(net, char_created_006d(c));
    KeshNetProbe::process_char(net);

    ASSERT_EQ(net.char_select_.chars.size(), 1u);
    EXPECT_EQ(net.char_select_.chars[0].robe, 0) << "a created character has no garment";
    EXPECT_EQ(net.char_select_.chars[0].body_pal_set, 1);
    EXPECT_EQ(net.char_select_.chars[0].hair_pal_set, 1);
    EXPECT_EQ(net.char_select_.notice, "Character 'Cedar' created!");
    EXPECT_EQ(net.char_select_.create_result, 2);
    EXPECT_TRUE(net.pending_.body_pals.empty());
    EXPECT_TRUE(net.pending_.hair_pals.empty());
    EXPECT_FALSE(std::filesystem::exists(net.pending_palettes_path_)) << "the last pending palette was used";

    // Two packets of 54 bytes each: 2 for the packet id, 4 for the character id and 48 for the
    // palette. The body palette starts at 0, the hair palette at 54, hence the character ids at 2
    // and 56 and the colours at 6 and 60.
    std::vector<uint8_t> sent = pipe.take_sent_n(108);
    ASSERT_EQ(sent.size(), 108u) << net_test::hex(sent);
    EXPECT_EQ(KeshNet::ru16(sent.data()), 0x0B60);
    EXPECT_EQ(KeshNet::ru32(sent.data() + 2), 150009u);
    EXPECT_EQ(std::memcmp(sent.data() + 6, palette(5).data(), 48), 0);
    EXPECT_EQ(KeshNet::ru16(sent.data() + 54), 0x0B63);
    EXPECT_EQ(KeshNet::ru32(sent.data() + 56), 150009u);
    EXPECT_EQ(std::memcmp(sent.data() + 60, palette(6).data(), 48), 0);
}

// The plan and the palettes chosen for a new character wait with its request. A name the
// server refuses (here the account's own hero's) leaves nothing under it, and the hero enters
// the map in its own colours; a created character gets them, its palettes sent with its id.
TEST_F(CharPhase, ACreationsSettingsWaitUnderItsNameUntilTheServerCreatesIt)
{
    KeshNetProbe::set_state(net, CHAR_LIST);
    feed(net, char_list_006b({fake_char(150001, "Aster", 0)}));
    KeshNetProbe::process_char(net);
    const NewCharSettings chosen{{1, 3, 5, 9, 9, 3}, palette(5), palette(6)};

    // The name belongs to a character already in the list. If the settings were filed under it at
    // once, the refusal would leave them waiting for the existing hero.
    net.send_create_char("Aster", 1, 0, 3, 0, 1, chosen);
    ASSERT_EQ(pipe.take_sent_n(36).size(), 36u);
    feed(net, create_refused_006e(0));
    KeshNetProbe::process_char(net);
    EXPECT_EQ(net.char_select_.create_result, 3);
    EXPECT_TRUE(net.pending_.stat_plans.empty());
    EXPECT_TRUE(net.pending_.body_pals.empty());
    EXPECT_TRUE(net.pending_.hair_pals.empty());
    EXPECT_FALSE(std::filesystem::exists(net.pending_palettes_path_)) << "nothing for a later start either";

    std::strcpy(net.character_.name, "Aster");
    net.character_.body_pal = palette(9);
    net.character_.body_pal_set = true;
    KeshNetProbe::set_state(net, IN_GAME);
    // Applies whatever waits under the current character's name. Had the refused request left
    // palette(5) there, it would replace palette(9), and the hair flag would be set too.
    KeshNetProbe::auto_apply_pending(net);
    EXPECT_EQ(net.character_.body_pal, palette(9));
    EXPECT_FALSE(net.character_.hair_pal_set);

    KeshNetProbe::set_state(net, CHAR_LIST);
    // The same settings again under a name the server accepts. Now they move from the request to
    // the character: the palettes are used up at once and the stat plan is filed under the name.
    net.send_create_char("Cedar", 1, 0, 3, 0, 1, chosen);
    ASSERT_EQ(pipe.take_sent_n(36).size(), 36u);
    feed(net, char_created_006d(fake_char(150009, "Cedar", 1)));
    KeshNetProbe::process_char(net);
    ASSERT_EQ(net.char_select_.chars.size(), 2u);
    EXPECT_EQ(net.char_select_.chars[1].body_pal, palette(5));
    EXPECT_EQ(net.char_select_.chars[1].hair_pal, palette(6));
    ASSERT_EQ(net.pending_.stat_plans.count("Cedar"), 1u) << "the plan waits for the map";
    EXPECT_EQ(net.pending_.stat_plans.at("Cedar"), chosen.stat_plan);
    EXPECT_TRUE(net.pending_.body_pals.empty());
    EXPECT_TRUE(net.pending_.hair_pals.empty());
    // The request's own copy is gone once the answer is in, so a later reply cannot apply it a
    // second time.
    EXPECT_FALSE(net.char_select_.create_settings.has_value());
    const std::vector<uint8_t> sent = pipe.take_sent_n(108);
    ASSERT_EQ(sent.size(), 108u) << net_test::hex(sent);
    EXPECT_EQ(KeshNet::ru16(sent.data()), 0x0B60);
    EXPECT_EQ(KeshNet::ru32(sent.data() + 2), 150009u);
    EXPECT_EQ(std::memcmp(sent.data() + 6, palette(5).data(), 48), 0);
    EXPECT_EQ(KeshNet::ru16(sent.data() + 54), 0x0B63);
    EXPECT_EQ(std::memcmp(sent.data() + 60, palette(6).data(), 48), 0);
}

TEST_F(CharPhase, RefusalTexts)
{
    KeshNetProbe::set_state(net, CHAR_LIST);
    // 77 and 5 show the fallback texts for codes without a text of their own. The raw code is kept
    // in create_error next to the notice.
    struct Case {
        uint16_t id;
        uint8_t code;
        const char* notice;
    } cases[] = {
        {0x006E, 0, "Create failed: That name is already taken"},
        {0x006E, 1, "Create failed: You are underaged"},
        {0x006E, 2, "Create failed: Symbols are not allowed in character names"},
        {0x006E, 3, "Create failed: You can't use this slot yet"},
        {0x006E, 255, "Create failed: Character creation is disabled"},
        {0x006E, 77, "Create failed: Character creation denied"},
        {0x0070, 0, "Delete failed: Incorrect email / birthdate"},
        {0x0070, 1, "Delete failed: Character not found"},
        {0x0070, 2, "Delete failed: Leave guild / party first"},
        {0x0070, 3, "Delete failed: Delete still pending"},
        {0x0070, 4, "Delete failed: Base level too high to delete"},
        {0x0070, 5, "Delete failed: Delete refused"},
    };
    for (const Case& c : cases) {
        // Set again for each case, because a refused deletion must clear it to 0; otherwise a
        // later acceptance would remove a character whose deletion had been refused.
        net.char_select_.delete_char_id = 77;
        feed(net, c.id == 0x006E ? create_refused_006e(c.code) : delete_refused_0070(c.code));
        KeshNetProbe::process_char(net);
        EXPECT_EQ(net.char_select_.notice, c.notice) << std::hex << c.id << " code " << std::dec << int(c.code);
        if (c.id == 0x006E) {
            EXPECT_EQ(net.char_select_.create_result, 3);
            EXPECT_EQ(net.char_select_.create_error, c.code);
        } else {
            EXPECT_EQ(net.char_select_.delete_char_id, 0u);
        }
    }
    EXPECT_EQ(net.state(), CHAR_LIST);
    EXPECT_TRUE(KeshNetProbe::rx(net).empty());
}

TEST_F(CharPhase, DeleteAcceptedRemovesOnlyThePendingCharacter)
{
    KeshNetProbe::set_state(net, CHAR_LIST);
    feed(net, char_list_006b({fake_char(1, "A", 0), fake_char(2, "B", 1)}));
    KeshNetProbe::process_char(net);
    // The address has 46 characters and is cut to 39. Reading it back as a C string also proves
    // the terminator, since the string ends at the first zero byte.
    net.send_delete_char(2, "someone@example.invalid-and-a-much-longer-tail");
    std::vector<uint8_t> sent = pipe.take_sent();
    ASSERT_EQ(sent.size(), 56u);
    EXPECT_EQ(KeshNet::ru16(sent.data()), 0x01FB);
    EXPECT_EQ(KeshNet::ru32(sent.data() + 2), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.data() + 6)).size(), 39u) << "at most 39 characters";

    // The acceptance is built without a character id, so the client must remember from its request
    // which entry to drop. Once that is done the remembered id is 0, and a second acceptance finds
    // nothing to remove.
    const ByteWriter ok = char_deleted_006f();
    feed(net, ok);
    KeshNetProbe::process_char(net);
    ASSERT_EQ(net.char_select_.chars.size(), 1u);
    EXPECT_EQ(net.char_select_.chars[0].char_id, 1u);
    EXPECT_EQ(net.char_select_.notice, "Character deleted.");
    EXPECT_EQ(net.char_select_.delete_char_id, 0u);

    // Without a pending deletion only the message changes.
    feed(net, ok);
    KeshNetProbe::process_char(net);
    EXPECT_EQ(net.char_select_.chars.size(), 1u);
}

TEST_F(CharPhase, SlotMoves)
{
    KeshNetProbe::set_state(net, CHAR_LIST);
    // The reply carries just a reason, so the client applies the two slots it remembered from the
    // request. Moving 0 to 1 gives A slot 1 and hands B slot 0; with reason 1 both stay where they
    // were. The entries keep their places in the list, and only their slot numbers change.
    struct Case {
        uint16_t from, to, reason;
        uint8_t slot_a, slot_b; // slots of A (first in slot 0) and B (first in slot 1) afterwards
        const char* notice;
    } cases[] = {
        {0, 5, 0, 5, 1, "Character moved."},                           // into an empty slot
        {0, 1, 0, 1, 0, "Character moved."},                           // into an occupied slot: swap
        {0, 1, 1, 0, 1, "Move failed (no moves left or slot taken)."}, // refused
    };
    for (const Case& c : cases) {
        net.char_select_.chars.clear();
        // A new list for each case puts A back in slot 0 and B in slot 1, undoing the move of the
        // case before.
        feed(net, char_list_006b({fake_char(1, "A", 0), fake_char(2, "B", 1)}));
        KeshNetProbe::process_char(net);
        net.send_move_char_slot(c.from, c.to);
        std::vector<uint8_t> sent = pipe.take_sent();
        ASSERT_EQ(sent.size(), 8u);
        EXPECT_EQ(KeshNet::ru16(sent.data()), 0x08D4);
        EXPECT_EQ(KeshNet::ru16(sent.data() + 2), c.from);
        EXPECT_EQ(KeshNet::ru16(sent.data() + 4), c.to);
        feed(net, slot_moved_08d5(c.reason));
        KeshNetProbe::process_char(net);
        EXPECT_EQ(net.char_select_.chars[0].slot, c.slot_a) << c.from << "->" << c.to << " reason " << c.reason;
        EXPECT_EQ(net.char_select_.chars[1].slot, c.slot_b) << c.from << "->" << c.to << " reason " << c.reason;
        EXPECT_EQ(net.char_select_.notice, c.notice);
        // Both are reset after a refusal as well as after a success, so an old request cannot be
        // applied by a later reply.
        EXPECT_EQ(net.char_select_.move_from_slot, -1);
        EXPECT_EQ(net.char_select_.move_to_slot, -1);
    }
}

TEST_F(CharPhase, CreateAndSelectRequests)
{
    KeshNetProbe::set_state(net, CHAR_LIST);
    feed(net, char_list_006b({fake_char(150001, "Aster", 4)}));
    KeshNetProbe::process_char(net);

    // The name is cut to 23 characters, which leaves room for a terminator before the slot at
    // offset 26. The remaining arguments follow in order: 2 at 26, 1 at 27, 9 at 29, 0 at 31 and
    // the last 1 at 35.
    net.send_create_char("A-name-that-is-longer-than-23", 2, 1, 9, 0, 1);
    std::vector<uint8_t> sent = pipe.take_sent();
    ASSERT_EQ(sent.size(), 36u);
    EXPECT_EQ(KeshNet::ru16(sent.data()), 0x0A39);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.data() + 2)), "A-name-that-is-longer-t");
    EXPECT_EQ(sent[26], 2);
    EXPECT_EQ(KeshNet::ru16(sent.data() + 27), 1);
    EXPECT_EQ(KeshNet::ru16(sent.data() + 29), 9);
    EXPECT_EQ(KeshNet::ru16(sent.data() + 31), 0);
    EXPECT_EQ(sent[35], 1);
    // create_result is 1 while the request waits for its answer, 2 once the character is created
    // and 3 when it is refused.
    EXPECT_EQ(net.char_select_.create_result, 1);

    // Starts at 0 so that the 1 checked below can only come from the chosen character's entry.
    net.account_.sex = 0;
    // The argument is a slot and not an index: the only entry is at index 0 but in slot 4. Its
    // look, levels and money are copied into the client's own state here, before a map server has
    // sent anything.
    net.select_char(4);
    sent = pipe.take_sent();
    EXPECT_EQ(sent, (std::vector<uint8_t>{0x66, 0x00, 4}));
    EXPECT_EQ(net.state(), CHAR_SELECTED);
    EXPECT_STREQ(net.character_.name, "Aster");
    EXPECT_EQ(net.character_.job, 7);
    EXPECT_EQ(net.character_.weapon, 1101u);
    EXPECT_EQ(net.character_.robe, 20);
    EXPECT_EQ(net.account_.sex, 1);
    EXPECT_EQ(net.status_.base_level, 42);
    EXPECT_EQ(net.status_.job_level, 9);
    EXPECT_EQ(net.status_.zeny, 12345);
}

TEST_F(CharPhase, PaletteUpdatesAreBounded)
{
    KeshNetProbe::set_state(net, CHAR_LIST);
    feed(net, char_list_006b({fake_char(7, "A", 0)}));
    KeshNetProbe::process_char(net);
    // Even packets carry a body palette and odd ones a hair palette. Every third goes to character
    // 7, so it gets both kinds (0 body, 3 hair). The others use their own number as id, which
    // makes 200 different ids, far more than the 64 that may be remembered. Number 299 is not a
    // multiple of 3, so it is the last id, and it is recorded although no such character is in the
    // list.
    for (uint32_t i = 0; i < 300; ++i) {
        ByteWriter w;
        w.u16(i % 2 ? 0x0B64 : 0x0B61).u32(i % 3 == 0 ? 7 : i).raw(std::vector<uint8_t>(48, 1));
        feed(net, w);
    }
    // One call takes all 300 packets; unlike the list, a palette update does not end the call.
    KeshNetProbe::process_char(net);
    EXPECT_TRUE(KeshNetProbe::rx(net).empty());
    EXPECT_LE(net.char_select_.palette_updated_chars.size(), 64u);
    EXPECT_EQ(net.char_select_.chars[0].body_pal_set, 1);
    EXPECT_EQ(net.char_select_.chars[0].hair_pal_set, 1);
    EXPECT_EQ(net.char_select_.palette_updated_chars.back(), 299u) << "the newest ids are kept";
}

// ---------------------------------------------------------------------------------------------
// Hand-over, errors, framing
// ---------------------------------------------------------------------------------------------

TEST_F(CharPhase, HandOverCutsTheExtensionAndConnects)
{
    // A real listener on the loopback address, so that the client's connection attempt has a port
    // to reach and the state can become MAP_CONNECTING.
    FakeGameServer map_server;
    struct Case {
        std::string raw;
        std::string stored;
    } cases[] = {{"town01.gat", "town01"}, {"field.07.rsw", "field.07"}, {"abcdefghijklmnop", "abcdefghijklmnop"}};
    // The cut is made at the last dot, so "field.07.rsw" keeps its inner one and becomes
    // "field.07". A name of sixteen characters without a dot is stored whole.
    for (const Case& c : cases) {
        KeshNet n;
        KeshNetProbe::set_state(n, CHAR_SELECTED);
        feed(n, map_handover_0071(150001, c.raw, LOOPBACK_IP, map_server.port()));
        KeshNetProbe::process_char(n);
        EXPECT_EQ(n.state(), MAP_CONNECTING) << c.raw << ": " << n.error_text();
        EXPECT_EQ(n.character_.map_name, c.stored);
        EXPECT_EQ(n.character_.char_id, 150001u);
        EXPECT_EQ(KeshNetProbe::map_port(n), map_server.port());
        EXPECT_EQ(KeshNetProbe::map_ip(n), LOOPBACK_IP);
    }
}

TEST_F(CharPhase, UnsafeMapNameEndsThePhase)
{
    // Refused are names with a slash, a backslash or a control character, and ".gat", of which
    // nothing is left once the extension is cut. The hex escape ends before the n, as that is not
    // a hex digit. The phase must end with map_name still empty, so no part of the bad name is
    // kept.
    for (const char* name : {"../../etc", "a/b", "dir\\map", "bad\x01name", ".gat"}) {
        KeshNet n;
        KeshNetProbe::set_state(n, CHAR_SELECTED);
        feed(n, map_handover_0071(1, name, LOOPBACK_IP, 1));
        KeshNetProbe::process_char(n);
        EXPECT_EQ(n.state(), NET_ERROR) << name;
        EXPECT_EQ(n.error_text(), "Map server sent an invalid map name") << name;
        EXPECT_TRUE(n.character_.map_name.empty()) << name;
    }
}

TEST_F(CharPhase, ErrorsEndThePhaseWithTheirText)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{0x6C, 0x00, 3}, "Char server refused entry (code 3)"},
        {{0x81, 0x00, 8}, "Server kicked us (code 8)"},
        {var_packet(0x0840, 10).bytes(), "No map server available"},
        {{0xB9, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0},
         "Pincode required (state=2). To bypass: set `pincode_enabled: no` in conf/char_valdor.conf and restart "
         "the char server."},
        // Lengths that cannot hold their own header: framing is lost.
        {{0x34, 0x12, 3, 0, 0xFF, 0xFF}, "packet desync — bad variable-length packet"},
        {{0x6B, 0x00, 2, 0, 0xFF, 0xFF}, "packet desync — bad variable-length packet"},
        {{0x40, 0x08, 0, 0, 0xFF, 0xFF}, "packet desync — bad variable-length packet"},
    };
    // The buffer must be empty after each error. With a declared length of 3, 2 or 0, below the
    // four bytes of id and length, there is no telling where the next packet starts, so the 0xFF
    // bytes behind it go as well.
    for (const Case& c : cases) {
        KeshNet n;
        KeshNetProbe::set_state(n, CHAR_LIST);
        feed(n, c.bytes);
        KeshNetProbe::process_char(n);
        EXPECT_EQ(n.state(), NET_ERROR) << net_test::hex(c.bytes);
        EXPECT_EQ(n.error_text(), c.text) << net_test::hex(c.bytes);
        EXPECT_TRUE(KeshNetProbe::rx(n).empty());
    }
}

TEST_F(CharPhase, IncompletePacketsWait)
{
    // Each of these is one byte short: nothing changes and the bytes stay.
    std::vector<std::vector<uint8_t>> partial = {
        {0x6B, 0x00, 200, 0, 1, 2, 3},
        {0x6D, 0x00, 0, 0},
        std::vector<uint8_t>{0x71, 0x00, 1, 2, 3},
        {0xD5, 0x08, 0},
        {0x12},
    };
    for (const auto& bytes : partial) {
        KeshNet n;
        KeshNetProbe::set_state(n, CHAR_LIST);
        feed(n, bytes);
        KeshNetProbe::process_char(n);
        EXPECT_EQ(n.state(), CHAR_LIST) << net_test::hex(bytes);
        // Exactly the fed bytes must remain, the id included, because the parser starts again from
        // the front of the packet when more arrives.
        EXPECT_EQ(KeshNetProbe::rx(n), bytes);
    }
}

// The character server's packets wait as the map server's do: a packet that gets no byte for
// 30 s of polling, or that is still short 2 minutes after it began however its bytes come (a
// length of 65,535 that the server's later bytes only fill up), ends the phase naming it; a list
// that trickles in for 47 s is handled. Each step waits, lets bytes arrive and runs the
// processor once, on the client's own clock.
TEST(CharPhaseFraming, AnIncompletePacketEndsThePhaseWithinItsBoundsAndASlowOneIsHandled)
{
    // A list header that claims 65,535 bytes, filled up with zeros to 27, the count the first
    // error text reports.
    std::vector<uint8_t> lie = {0x6B, 0x00, 0xFF, 0xFF};
    lie.resize(27);
    const std::vector<uint8_t> list =
        char_list_006b({fake_char(150001, "Aster", 0), fake_char(150002, "Birch", 1), fake_char(150003, "Cedar", 2)})
            .take();
    struct Step {
        int64_t wait_ms;
        std::vector<uint8_t> bytes;
    };
    // Builds n steps of one second. With bytes_every_10 each tenth step brings six bytes, which
    // keeps the 30 s silence limit from being reached, so just the limit on the total time can end
    // the phase.
    const auto seconds = [](int n, bool bytes_every_10) {
        std::vector<Step> steps;
        for (int i = 1; i <= n; ++i)
            steps.push_back(
                {1000, bytes_every_10 && i % 10 == 0 ? std::vector<uint8_t>(6, 0x42) : std::vector<uint8_t>{}});
        return steps;
    };
    // One step per byte. The list takes longer than 30 s in all, so it gets through only if each
    // byte restarts the silence limit.
    std::vector<Step> trickle;
    for (uint8_t b : list)
        trickle.push_back({100, {b}});
    struct Case {
        const char* what;
        std::vector<uint8_t> first;
        std::vector<Step> steps;
        int state;
        const char* error;
    };
    // The pairs 29/30 and 119/120 pin each limit to the second: one step less changes nothing, and
    // reaching the limit ends the phase. In the last error case twelve batches of six bytes join
    // the first 27, which gives the 99 in the text.
    const Case cases[] = {
        {"29 s without a byte", lie, seconds(29, false), CHAR_ENTER_SENT, ""},
        {"30 s without a byte", lie, seconds(30, false), NET_ERROR,
         "packet desync — character-server packet 0x006B of 65535 bytes stopped coming: no byte for 30 s (27 bytes "
         "in)"},
        {"bytes every 10 s for 119 s", lie, seconds(119, true), CHAR_ENTER_SENT, ""},
        {"bytes every 10 s for 120 s", lie, seconds(120, true), NET_ERROR,
         "packet desync — character-server packet 0x006B of 65535 bytes still incomplete 120 s after it began (99 "
         "bytes in)"},
        {"a list one byte every 100 ms", {}, trickle, CHAR_LIST, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeshNet n;
        net_test::use_fake_clock(n);
        n.account_.account_id = 2000001;
        KeshNetProbe::set_state(n, CHAR_ENTER_SENT);
        feed(n, c.first);
        // This call, made before the clock moves, lets the client see the first bytes and so fixes
        // when the packet began. For the trickled list the buffer is still empty here.
        KeshNetProbe::process_char(n);
        // Stops as soon as the state changes, so an error or a finished list is checked as it was
        // at that step. Bytes are fed after the wait and before the processor runs, so those of
        // the 120th second still count in the error text.
        for (size_t i = 0; i < c.steps.size() && n.state() == CHAR_ENTER_SENT; ++i) {
            net_test::advance_ms(c.steps[i].wait_ms);
            feed(n, c.steps[i].bytes);
            KeshNetProbe::process_char(n);
        }
        EXPECT_EQ(n.state(), c.state) << n.error_text();
        EXPECT_EQ(n.error_text(), c.error);
        // An unfinished list must not leave entries behind: the three characters appear together
        // once the packet is complete.
        EXPECT_EQ(n.char_select_.chars.size(), c.state == CHAR_LIST ? 3u : 0u);
    }
}

} // namespace
