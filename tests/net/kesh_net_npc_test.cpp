// NPC conversations and shops: a whole conversation against a fake map server, the text rules
// of the dialog, next, close, menus, prompts, cut-ins and the stylist, speech bubbles and icons,
// the shop lists and results, and the exact bytes of every request.

#include "world_test_util.h"

namespace {

using namespace world_test;
using net_test::hex;

// The expected bytes below spell this id out in little-endian order: 5001 is 0x1389, so it shows
// up as 89 13 00 00. Changing the constant means changing those literals too.
constexpr uint32_t NPC = 5001;
// A second speaker, for packets that name someone other than the NPC whose dialog is open.
constexpr uint32_t OTHER_NPC = 5002;

// ---------------------------------------------------------------------------------------------
// Packet builders
// ---------------------------------------------------------------------------------------------

std::vector<uint8_t> npc_text(uint32_t npc, const std::string& text)
{
    // No terminator is added, so the text ends where the packet length says it does. A test that
    // wants a closing zero has to put it into the string itself.
    ByteWriter b;
    b.u32(npc).raw(text);
    return var_packet(0x00B4, b);
}

std::vector<uint8_t> npc_menu(uint32_t npc, const std::string& options)
{
    // The options travel as one string, split at ':' by the receiver and closed here with a zero
    // byte.
    ByteWriter b;
    b.u32(npc).raw(options).u8(0);
    return var_packet(0x00B7, b);
}

// Builds the packets whose whole body is an NPC id, 6 bytes with the packet id in front: next,
// close, both prompts, the end of a conversation and the opening of a shop.
std::vector<uint8_t> npc_id_packet(uint16_t id, uint32_t npc)
{
    ByteWriter b;
    b.u32(npc);
    return fixed_packet(id, b);
}

std::vector<uint8_t> cutin(const std::string& name, uint8_t placement)
{
    // The name sits in a field of 64 bytes with the placement byte right behind it. An empty name
    // with placement 255 takes the picture away.
    ByteWriter b;
    b.fixed(name, 64).u8(placement);
    return fixed_packet(0x01B3, b);
}

// Takes ints so that hex literals above 0x7F and characters such as 'w' can stand in one braced
// list; the cast then brings each value down to a byte.
std::vector<uint8_t> bytes_of(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// What the dialog holds, for comparisons and failure messages.
std::string describe(const NpcDialog& d)
{
    // Comparing two of these strings compares all the listed fields at once, so a field that
    // changes by accident fails the test as well. Each menu option is followed by '|', which makes
    // an empty option visible as an extra bar. awaiting_reply lives outside the dialog and has to
    // be checked separately.
    std::string s = "open=" + std::to_string(d.open) + " npc=" + std::to_string(d.npc_id) + " name='" + d.npc_name +
                    "' text='" + d.text + "' next=" + std::to_string(d.wait_next) +
                    " close=" + std::to_string(d.close_button) + " menu=[";
    for (const std::string& m : d.menu)
        s += m + "|";
    s += "] cutin='" + d.cutin_image + "'/" + std::to_string(d.cutin_type) +
         " stylist=" + std::to_string(d.stylist_open) + " input=" + std::to_string(d.input_kind);
    return s;
}

// These tests feed packets straight into the client and compare the bytes it sends in return.
// sent() hands over what went out since the previous look, so bytes left unread would turn up in a
// later comparison.
class NpcDialogs : public InGame {};

// ---------------------------------------------------------------------------------------------
// A whole conversation against the fake map server
// ---------------------------------------------------------------------------------------------

class NpcPeer : public MapPeer {};

// Client and scripted server take turns here: the server goes on after the expected number of
// bytes has arrived, and the test goes on once polling shows the new dialog state. A request of
// the wrong length would therefore stall the exchange instead of failing at one comparison.
TEST_F(NpcPeer, ConversationWithMenuAndInputs)
{
    // The first text goes out without waiting for the click, so click (7 bytes) and next (6 bytes)
    // are awaited together. The script ends at gate 1, which the test opens after it has compared
    // the received bytes.
    test_support::ConnectionScript script;
    script.send(concat({npc_text(NPC, "[Ferryman]\nWelcome aboard.\r\n"), npc_id_packet(0x00B5, NPC)}))
        .expect(6 + 7) // click, next
        .send(concat({npc_text(NPC, "Where to?"), npc_menu(NPC, "Harbor:Island:Cancel")}))
        .expect(7) // menu choice
        .send(npc_id_packet(0x0142, NPC))
        .expect(10) // number
        .send(npc_id_packet(0x01D4, NPC))
        .expect(8 + 5) // text
        .send(concat({npc_text(NPC, "Bon voyage."), npc_id_packet(0x00B6, NPC)}))
        .expect(6) // close
        .gate(1);
    start(std::move(script));
    // The speaker's name is looked up when the text is handled, so the entity has to exist by
    // then. The part from '#' on is dropped, which leaves "Ferryman", and that in turn lets the
    // "[Ferryman]" line be removed from the text.
    add_entity(net, NPC, "Ferryman#dock1");

    net.send_npc_click(NPC);
    EXPECT_EQ(net.npc_.last_clicked, NPC);
    ASSERT_TRUE(poll_until([&] { return net.npc_.dialog.wait_next == 1; })) << describe(net.npc_.dialog);
    EXPECT_EQ(
        describe(net.npc_.dialog),
        "open=1 npc=5001 name='Ferryman' text='Welcome aboard.' next=1 close=0 menu=[] cutin=''/255 stylist=0 input=0");

    // Marks the dialog as waiting for an answer, so the next text replaces the old one. That is
    // why "Where to?" stands alone below instead of being added to "Welcome aboard.".
    net.npc_next();
    EXPECT_TRUE(net.npc_.awaiting_reply);
    ASSERT_TRUE(poll_until([&] { return !net.npc_.dialog.menu.empty(); })) << describe(net.npc_.dialog);
    EXPECT_EQ(
        describe(net.npc_.dialog),
        "open=1 npc=5001 name='Ferryman' text='Where to?' next=0 close=0 menu=[Harbor|Island|Cancel|] cutin=''/255 "
        "stylist=0 input=0");

    // The choice goes out as the byte 0x02, and the menu is emptied at once, before the server has
    // answered.
    net.npc_menu_select(2);
    EXPECT_TRUE(net.npc_.dialog.menu.empty());
    ASSERT_TRUE(poll_until([&] { return net.npc_.dialog.input_kind == 1; })) << describe(net.npc_.dialog);
    // A negative number shows that the value is sent as 32-bit two's complement: -3 becomes FD FF
    // FF FF. Sending also ends the prompt, so input_kind drops to 0 and the later wait for 2 can't
    // be met by old state.
    net.send_input_int(NPC, -3);
    EXPECT_EQ(net.npc_.dialog.input_kind, 0);
    ASSERT_TRUE(poll_until([&] { return net.npc_.dialog.input_kind == 2; })) << describe(net.npc_.dialog);
    // This packet has a length field that counts everything: 4 bytes of header, 4 of NPC id, 4
    // characters and the closing zero make 13, or 0x0D.
    net.send_input_str(NPC, "west");
    EXPECT_EQ(net.npc_.dialog.input_kind, 0);
    ASSERT_TRUE(poll_until([&] { return net.npc_.dialog.close_button == 1; })) << describe(net.npc_.dialog);
    EXPECT_EQ(net.npc_.dialog.text, "Bon voyage.");
    // Closing brings the whole dialog back to its default values and also drops the wait for an
    // answer.
    net.npc_close();
    EXPECT_EQ(describe(net.npc_.dialog), describe(NpcDialog{}));
    EXPECT_FALSE(net.npc_.awaiting_reply);

    // The sum is 49 bytes, in the order of the calls above. Waiting for all of them first keeps
    // the comparison from running on a partly received stream.
    ASSERT_TRUE(wait_received(6 + 7 + 7 + 10 + 8 + 5 + 6));
    const std::vector<uint8_t> want = concat({
        bytes_of({0x90, 0x00, 0x89, 0x13, 0x00, 0x00, 0x00}),                   // click
        bytes_of({0xB9, 0x00, 0x89, 0x13, 0x00, 0x00}),                         // next
        bytes_of({0xB8, 0x00, 0x89, 0x13, 0x00, 0x00, 0x02}),                   // menu option 2
        bytes_of({0x43, 0x01, 0x89, 0x13, 0x00, 0x00, 0xFD, 0xFF, 0xFF, 0xFF}), // number -3
        bytes_of({0xD5, 0x01, 0x0D, 0x00, 0x89, 0x13, 0x00, 0x00, 'w', 'e', 's', 't', 0x00}),
        bytes_of({0x46, 0x01, 0x89, 0x13, 0x00, 0x00}), // close
    });
    EXPECT_EQ(received(), want) << hex(received());
    server.open_gate(1);
    EXPECT_EQ(server.failures(), "");
}

// ---------------------------------------------------------------------------------------------
// Dialog text
// ---------------------------------------------------------------------------------------------

TEST_F(NpcDialogs, TextLeavesOutNameTagsAndTheNameAndTrailingLineEnds)
{
    // The text is a std::string because one case holds a zero byte, which a plain C string would
    // cut off.
    struct Case {
        const char* entity_name;
        std::string text;
        const char* want_name;
        const char* want_text;
    };
    // The length 19 keeps the closing zero in the first text. In the second case the line "Kafra"
    // equals the name and goes, while "Kafra " with its space stays. Empty lines are dropped at
    // the start but kept between lines of text, as the third case shows. The fourth loses two tags
    // in a row, so removal doesn't stop after the first one.
    const Case cases[] = {
        {"Kafra#k1", std::string("[Kafra]\nWelcome!\r\n\0", 19), "Kafra", "Welcome!"},
        {"Kafra", "Kafra\nKafra \nBye", "Kafra", "Kafra \nBye"},
        {"Guard", "\n\nHalt!\n\nWho goes there?", "Guard", "Halt!\n\nWho goes there?"},
        {"Guard", "[x]\n[]\n[", "Guard", "["}, // "[]" is a tag of 2 characters; "[" is too short
        {"", "Hello", "", "Hello"},
    };
    for (const Case& c : cases) {
        // Without a fresh dialog the text of one case would be added to that of the case before
        // it.
        net.npc_.dialog = NpcDialog{};
        net.world_.entities.clear();
        add_entity(net, NPC, c.entity_name);
        feed(npc_text(NPC, c.text));
        EXPECT_EQ(net.npc_.dialog.npc_name, c.want_name) << c.entity_name;
        EXPECT_EQ(net.npc_.dialog.text, c.want_text) << describe(net.npc_.dialog);
        EXPECT_EQ(net.npc_.dialog.open, 1);
        EXPECT_EQ(net.npc_.dialog.npc_id, NPC);
    }
}

TEST_F(NpcDialogs, TextAccumulatesUntilAnAnswerThenReplaces)
{
    // Two texts with no answer between them are joined by a line feed. The next packet then finds
    // text on show, so the client waits for the player.
    feed(concat({npc_text(NPC, "Line one."), npc_text(NPC, "Line two."), npc_id_packet(0x00B5, NPC)}));
    EXPECT_EQ(net.npc_.dialog.text, "Line one.\nLine two.");
    EXPECT_TRUE(sent_nothing().empty()); // there was text: no automatic next

    // After the answer awaiting_reply is set; the following text sees it, replaces the old lines
    // and clears it again.
    net.npc_next();
    EXPECT_EQ(sent(), bytes_of({0xB9, 0x00, 0x89, 0x13, 0x00, 0x00}));
    feed(npc_text(NPC, "Line three."));
    EXPECT_EQ(net.npc_.dialog.text, "Line three.");
    EXPECT_FALSE(net.npc_.awaiting_reply);
}

TEST_F(NpcDialogs, NameComesFromTheLastClickedNpcWhenTheSpeakerIsUnknown)
{
    // The clicked sign and the speaker have different ids, and no entity exists for the speaker.
    // The name then comes from entity 777, sent as 09 03 00 00 in the click, while the dialog
    // keeps the speaker's own id.
    add_entity(net, 777, "Sign#s2");
    net.send_npc_click(777);
    EXPECT_EQ(sent(), bytes_of({0x90, 0x00, 0x09, 0x03, 0x00, 0x00, 0x00}));
    feed(npc_text(NPC, "Read me."));
    EXPECT_EQ(net.npc_.dialog.npc_name, "Sign");
    EXPECT_EQ(net.npc_.dialog.npc_id, NPC);

    // The last click still points to 777, but with no entity left to look up the name stays empty.
    net.npc_.dialog = NpcDialog{};
    net.world_.entities.clear();
    feed(npc_text(NPC, "Read me."));
    EXPECT_EQ(net.npc_.dialog.npc_name, "");
}

// ---------------------------------------------------------------------------------------------
// Next, close, menu, prompts
// ---------------------------------------------------------------------------------------------

TEST_F(NpcDialogs, NextWithNothingToShowAdvancesAtOnce)
{
    // With no text there is nothing for the player to confirm, so the client answers the next
    // packet itself. wait_next stays 0, and awaiting_reply is set just as after npc_next(), so the
    // text that follows begins afresh.
    net_test::LogCapture log;
    feed(npc_id_packet(0x00B5, NPC));
    EXPECT_EQ(sent(), bytes_of({0xB9, 0x00, 0x89, 0x13, 0x00, 0x00}));
    EXPECT_EQ(log.count("[KeshNet] → 0x00b9 auto-advance (no text to display)\n"), 1u) << log.text();
    EXPECT_EQ(net.npc_.dialog.open, 1);
    EXPECT_EQ(net.npc_.dialog.wait_next, 0);
    EXPECT_TRUE(net.npc_.awaiting_reply);
}

TEST_F(NpcDialogs, CloseButtonMarksOnlyTheOpenNpc)
{
    // The first close arrives with no dialog open, the second names another NPC; both are logged
    // as orphans and leave the dialog alone. The third matches and sets the button, but the text
    // stays until the player closes.
    net_test::LogCapture log;
    feed(npc_id_packet(0x00B6, NPC));
    EXPECT_EQ(net.npc_.dialog.open, 0);
    feed(concat({npc_text(NPC, "Bye."), npc_id_packet(0x00B6, OTHER_NPC)}));
    EXPECT_EQ(net.npc_.dialog.close_button, 0);
    EXPECT_EQ(log.count("orphan close (npc=5001)"), 1u);
    EXPECT_EQ(log.count("orphan close (npc=5002)"), 1u);
    feed(npc_id_packet(0x00B6, NPC));
    EXPECT_EQ(net.npc_.dialog.close_button, 1);
    EXPECT_EQ(net.npc_.dialog.text, "Bye.");
    EXPECT_EQ(log.count("[KeshNet] ← 0x00b6 npc close-button (npc=5001)\n"), 1u) << log.text();
}

TEST_F(NpcDialogs, MenuSkipsEmptyOptions)
{
    // Splitting at ':' gives four empty parts around "Yes" and "No"; they are left out instead of
    // becoming blank lines in the menu.
    feed(npc_menu(NPC, "::Yes::No:"));
    EXPECT_EQ(describe(net.npc_.dialog),
              "open=1 npc=5001 name='' text='' next=0 close=0 menu=[Yes|No|] cutin=''/255 stylist=0 input=0");
    // Cancelling is sent as option 0xFF and resets the dialog without waiting for the server.
    net.npc_menu_cancel();
    EXPECT_EQ(sent(), bytes_of({0xB8, 0x00, 0x89, 0x13, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(describe(net.npc_.dialog), describe(NpcDialog{}));
}

TEST_F(NpcDialogs, PromptsTakeTheDialogOverWithoutAReset)
{
    // A prompt from another NPC moves the dialog to that id but leaves the text standing, so the
    // question stays readable above the input. A text from another NPC, by contrast, replaces what
    // was there. Kind 1 asks for a number, kind 2 for a string.
    feed(concat({npc_text(NPC, "How many?"), npc_id_packet(0x0142, OTHER_NPC)}));
    EXPECT_EQ(net.npc_.dialog.npc_id, OTHER_NPC);
    EXPECT_EQ(net.npc_.dialog.text, "How many?");
    EXPECT_EQ(net.npc_.dialog.input_kind, 1);
    feed(npc_id_packet(0x01D4, OTHER_NPC));
    EXPECT_EQ(net.npc_.dialog.input_kind, 2);
}

TEST_F(NpcDialogs, AnswersNeedAnOpenDialogAndInputsNeedTheGame)
{
    // Nothing open: the answers do nothing.
    net.npc_next();
    // These answers depend on an open dialog, not on the arguments: a valid option number sends
    // nothing while the dialog is closed.
    net.npc_menu_select(1);
    net.npc_menu_cancel();
    net.npc_close();
    EXPECT_TRUE(sent_nothing().empty());

    // Open but not in game: the menu answer still goes out, the number does not.
    feed(npc_menu(NPC, "A:B"));
    // Leaves the dialog open but takes the client out of the game, which separates the two
    // conditions: the menu answer looks at the dialog, while inputs and clicks look at the state.
    KeshNetProbe::set_state(net, MAP_ENTER_SENT);
    net.npc_menu_select(1);
    EXPECT_EQ(sent(), bytes_of({0xB8, 0x00, 0x89, 0x13, 0x00, 0x00, 0x01}));
    // Set by hand so that a refused input can be seen to leave the prompt open. An input that was
    // not sent must not clear it, or the player would lose the prompt while the server still
    // waits.
    net.npc_.dialog.input_kind = 1;
    net.send_input_int(NPC, 5);
    net.send_input_str(NPC, "x");
    net.send_npc_click(NPC);
    EXPECT_TRUE(sent_nothing().empty());
    EXPECT_EQ(net.npc_.dialog.input_kind, 1);
    EXPECT_EQ(net.npc_.last_clicked, 0u);
}

TEST_F(NpcDialogs, ConversationClearedOnlyForTheOpenNpc)
{
    // 0x08D6 for another NPC changes nothing; the open conversation goes on.
    feed(concat({npc_text(NPC, "Hi."), npc_id_packet(0x08D6, OTHER_NPC)}));
    EXPECT_EQ(net.npc_.dialog.open, 1);
    // Set by hand, since no answer was given here; otherwise the check that the flag is cleared
    // would pass without proving anything.
    net.npc_.awaiting_reply = true;
    feed(npc_id_packet(0x08D6, NPC));
    EXPECT_EQ(describe(net.npc_.dialog), describe(NpcDialog{}));
    EXPECT_FALSE(net.npc_.awaiting_reply);
}

// ---------------------------------------------------------------------------------------------
// Cut-ins and the stylist
// ---------------------------------------------------------------------------------------------

TEST_F(NpcDialogs, StylistSurvivesTheCutInRemovalButNoNewConversation)
{
    // A cut-in opens the dialog even without any text, and this particular name also opens the
    // stylist.
    feed(cutin("#stylist", 2));
    EXPECT_EQ(net.npc_.dialog.open, 1);
    EXPECT_EQ(net.npc_.dialog.stylist_open, 1);
    EXPECT_EQ(net.npc_.dialog.cutin_image, "#stylist");
    EXPECT_EQ(net.npc_.dialog.cutin_type, 2);

    // With neither text nor NPC behind it the dialog closes along with the picture, yet
    // stylist_open survives, so the stylist window can stay up without its picture.
    feed(cutin("", 255));
    EXPECT_EQ(describe(net.npc_.dialog),
              "open=0 npc=0 name='' text='' next=0 close=0 menu=[] cutin=''/255 stylist=1 input=0");

    feed(npc_text(NPC, "Hello."));
    EXPECT_EQ(net.npc_.dialog.stylist_open, 0);

    // The request is sent although the new conversation has just cleared stylist_open. Both values
    // travel as 16 bits: 12 as 0C 00 and 3 as 03 00.
    net.send_stylist_apply(12, 3);
    EXPECT_EQ(sent(), bytes_of({0x62, 0x0B, 0x0C, 0x00, 0x03, 0x00}));
}

TEST_F(NpcDialogs, CutInOutlivesANewNpcThroughTextAndNextButNotMenu)
{
    // The second speaker's text replaces the first one's, but the picture is carried over into the
    // new conversation.
    feed(concat({npc_text(NPC, "Look."), cutin("kafra_01", 1)}));
    feed(npc_text(OTHER_NPC, "Me too."));
    EXPECT_EQ(net.npc_.dialog.npc_id, OTHER_NPC);
    EXPECT_EQ(net.npc_.dialog.text, "Me too.");
    EXPECT_EQ(net.npc_.dialog.cutin_image, "kafra_01");
    // The next packet names an NPC other than the open one, so it starts a conversation of its
    // own. That one has no text yet, which triggers the automatic next.
    feed(concat({npc_text(OTHER_NPC, "Wait."), npc_id_packet(0x00B5, NPC)}));
    EXPECT_EQ(net.npc_.dialog.npc_id, NPC);
    EXPECT_EQ(net.npc_.dialog.cutin_image, "kafra_01");
    sent(); // the automatic next of the new, empty conversation

    // The menu also comes from an NPC other than the open one, but this way of starting anew drops
    // the picture and sets the placement back to 255.
    feed(npc_menu(OTHER_NPC, "A:B"));
    EXPECT_EQ(net.npc_.dialog.cutin_image, "");
    EXPECT_EQ(net.npc_.dialog.cutin_type, 255);
}

TEST_F(NpcDialogs, CutInNamesAreCheckedAndCutAt64)
{
    // Names that climb with ".." or contain '/' are refused, and a refused name doesn't open the
    // dialog either. A single backslash as folder separator is accepted, as the last name below
    // shows.
    feed(cutin("..\\..\\evil", 1));
    EXPECT_EQ(net.npc_.dialog.open, 0);
    EXPECT_EQ(net.npc_.dialog.cutin_image, "");
    feed(cutin("sub/evil", 1));
    EXPECT_EQ(net.npc_.dialog.cutin_image, "");

    // Fills the field completely and leaves no room for a zero, so reading the name has to stop at
    // 64 bytes on its own.
    const std::string long_name(64, 'c');
    feed(cutin(long_name, 0));
    EXPECT_EQ(net.npc_.dialog.cutin_image, long_name);
    feed(cutin("npc\\face_2", 3));
    EXPECT_EQ(net.npc_.dialog.cutin_image, "npc\\face_2");
}

// ---------------------------------------------------------------------------------------------
// Speech bubbles and icons
// ---------------------------------------------------------------------------------------------

TEST_F(NpcDialogs, SpeechBubbleAndIconGoToTheEntity)
{
    add_entity(net, NPC, "Crier");
    ByteWriter b;
    // The bubble ends at the zero byte, so the "junk" behind it must not show up in the text.
    b.u32(NPC).raw("Hear ye!").u8(0).raw("junk");
    feed(var_packet(0x08B3, b));
    EXPECT_EQ(net.world_.entities[NPC].chat_bubble, "Hear ye!");
    // Worked out in the same steps as the stored time, whole milliseconds cut down to 32 bits, so
    // that the two can be compared exactly.
    const uint32_t now_ms = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(net_test::now().time_since_epoch()).count());
    EXPECT_EQ(net.world_.entities[NPC].chat_bubble_ms, now_ms);

    // A length below 8 is dropped; an unknown entity gets nothing.
    ByteWriter short_body;
    // Four bytes of header and two of body give a length of 6, too short to hold an NPC id.
    short_body.u16(0);
    feed(var_packet(0x08B3, short_body));
    ByteWriter other;
    other.u32(OTHER_NPC).raw("x");
    feed(var_packet(0x08B3, other));
    // count() is used because operator[] would create the very entry whose absence is being
    // checked.
    EXPECT_EQ(net.world_.entities.count(OTHER_NPC), 0u);

    ByteWriter icon;
    // The icon number follows the id as a single byte and lands unchanged on the entity.
    icon.u32(NPC).u8(4);
    feed(fixed_packet(0x0B65, icon));
    EXPECT_EQ(net.world_.entities[NPC].npc_icon, 4);
}

// ---------------------------------------------------------------------------------------------
// Shops
// ---------------------------------------------------------------------------------------------

std::vector<uint8_t> buy_list(size_t records, size_t extra)
{
    // A record takes 11 bytes: price, discounted price, type and item id. Record i has price
    // 100+i, discount price 90+i and item 501+i, so a misread offset or a swapped field shows up
    // as a wrong number. The extra zeros stand for a record that was cut short.
    ByteWriter b;
    for (size_t i = 0; i < records; ++i)
        b.u32(100 + static_cast<uint32_t>(i))
            .u32(90 + static_cast<uint32_t>(i))
            .u8(3)
            .u16(501 + static_cast<uint16_t>(i));
    b.zeros(extra);
    return var_packet(0x00C6, b);
}

std::vector<uint8_t> sell_list(size_t records, size_t extra)
{
    // A record takes 10 bytes: inventory index, price and overcharge price. The indices start at
    // 2.
    ByteWriter b;
    for (size_t i = 0; i < records; ++i)
        b.u16(static_cast<uint16_t>(2 + i)).u32(50).u32(60);
    b.zeros(extra);
    return var_packet(0x00C7, b);
}

TEST_F(NpcDialogs, ShopPurchaseAndSale)
{
    // Pretends that a result from an earlier deal is still unread, to show that opening a shop
    // clears it.
    net.shop_.buy_result_new = true;
    feed(npc_id_packet(0x00C4, NPC));
    EXPECT_TRUE(net.shop_.open);
    EXPECT_EQ(net.shop_.npc_id, NPC);
    EXPECT_FALSE(net.shop_.buy_result_new);

    // Choice 0 asks for the list of goods to buy, choice 1 for the list to sell.
    net.send_npc_buy_sell_select(NPC, 0);
    EXPECT_EQ(sent(), bytes_of({0xC5, 0x00, 0x89, 0x13, 0x00, 0x00, 0x00}));
    feed(buy_list(2, 0));
    EXPECT_TRUE(net.shop_.buy_ready);
    ASSERT_EQ(net.shop_.buy_list.size(), 2u);
    EXPECT_EQ(net.shop_.buy_list[1].item_id, 502);
    EXPECT_EQ(net.shop_.buy_list[1].price, 101u);
    EXPECT_EQ(net.shop_.buy_list[1].discount_price, 91u);
    EXPECT_EQ(net.shop_.buy_list[1].type, 3);

    // For a purchase the amount comes first and the item id second: 5 of item 501 (F5 01), then 1
    // of item 502 (F6 01). Two pairs of 4 bytes and the header make the length 12.
    net.send_buy_items({{5, 501}, {1, 502}});
    EXPECT_EQ(sent(), bytes_of({0xC8, 0x00, 0x0C, 0x00, 0x05, 0x00, 0xF5, 0x01, 0x01, 0x00, 0xF6, 0x01}));
    // A result of 0 means success, which is also the value after a reset. The separate
    // buy_result_new flag is what tells an arrived result from none.
    ByteWriter ok;
    ok.u8(0);
    feed(fixed_packet(0x00CA, ok));
    EXPECT_EQ(net.shop_.buy_result, 0);
    EXPECT_TRUE(net.shop_.buy_result_new);

    feed(sell_list(1, 0));
    ASSERT_EQ(net.shop_.sell_list.size(), 1u);
    EXPECT_EQ(net.shop_.sell_list[0].index, 2);
    EXPECT_EQ(net.shop_.sell_list[0].price, 50u);
    EXPECT_EQ(net.shop_.sell_list[0].overcharge_price, 60u);
    // For a sale the pair is turned round: inventory index 2 first, then the amount 10.
    net.send_sell_items({{2, 10}});
    EXPECT_EQ(sent(), bytes_of({0xC9, 0x00, 0x08, 0x00, 0x02, 0x00, 0x0A, 0x00}));
    ByteWriter refused;
    refused.u8(1);
    feed(fixed_packet(0x00CB, refused));
    EXPECT_EQ(net.shop_.sell_result, 1);
    EXPECT_TRUE(net.shop_.sell_result_new);

    // A new deal clears everything of the last one.
    feed(npc_id_packet(0x00C4, OTHER_NPC));
    EXPECT_TRUE(net.shop_.buy_list.empty() && net.shop_.sell_list.empty());
    EXPECT_FALSE(net.shop_.buy_ready || net.shop_.sell_ready || net.shop_.buy_result_new || net.shop_.sell_result_new);
    EXPECT_EQ(net.shop_.sell_result, 0);
}

// Runs both halves of a deal over a connection. Each request must wait for the flag raised by the
// reply before it, because the purchase and the sale take their ids and index from the lists just
// received.
TEST_F(NpcPeer, PurchaseAndSaleAgainstTheServer)
{
    ByteWriter ok;
    ok.u8(0);
    test_support::ConnectionScript script;
    script.send(npc_id_packet(0x00C4, NPC))
        .expect(7) // buy chosen
        .send(buy_list(2, 0))
        .expect(12) // purchase
        .send(fixed_packet(0x00CA, ok))
        .expect(7) // sell chosen
        .send(sell_list(1, 0))
        .expect(8) // sale
        .send(fixed_packet(0x00CB, ok))
        .gate(1);
    start(std::move(script));

    ASSERT_TRUE(poll_until([&] { return net.shop_.open; }));
    EXPECT_EQ(net.shop_.npc_id, NPC);
    net.send_npc_buy_sell_select(NPC, 0);
    ASSERT_TRUE(poll_until([&] { return net.shop_.buy_ready; }));
    ASSERT_EQ(net.shop_.buy_list.size(), 2u);
    net.send_buy_items({{3, net.shop_.buy_list[0].item_id}, {1, net.shop_.buy_list[1].item_id}});
    ASSERT_TRUE(poll_until([&] { return net.shop_.buy_result_new; }));
    EXPECT_EQ(net.shop_.buy_result, 0);
    net.send_npc_buy_sell_select(NPC, 1);
    ASSERT_TRUE(poll_until([&] { return net.shop_.sell_ready; }));
    ASSERT_EQ(net.shop_.sell_list.size(), 1u);
    net.send_sell_items({{static_cast<uint16_t>(net.shop_.sell_list[0].index), 2}});
    ASSERT_TRUE(poll_until([&] { return net.shop_.sell_result_new; }));
    EXPECT_EQ(net.shop_.sell_result, 0);

    // The four requests add up to 34 bytes. The second pair of the sale packet, 02 00, is the
    // amount and not the index repeated.
    ASSERT_TRUE(wait_received(7 + 12 + 7 + 8));
    const std::vector<uint8_t> want = concat({
        bytes_of({0xC5, 0x00, 0x89, 0x13, 0x00, 0x00, 0x00}),
        bytes_of({0xC8, 0x00, 0x0C, 0x00, 0x03, 0x00, 0xF5, 0x01, 0x01, 0x00, 0xF6, 0x01}),
        bytes_of({0xC5, 0x00, 0x89, 0x13, 0x00, 0x00, 0x01}),
        bytes_of({0xC9, 0x00, 0x08, 0x00, 0x02, 0x00, 0x02, 0x00}),
    });
    EXPECT_EQ(received(), want) << hex(received());
    server.open_gate(1);
    EXPECT_EQ(server.failures(), "");
}

TEST_F(NpcDialogs, ShopListsHoldOnlyWholeRecords)
{
    struct Case {
        std::vector<uint8_t> packet;
        size_t buy, sell;
    };
    // L is the length of the whole packet, header included. One record to buy needs 4 + 11 = 15
    // bytes and one to sell 4 + 10 = 14, so the cases sit right at and just below these limits.
    // The third has 25 bytes, one short of two records.
    const Case cases[] = {
        {buy_list(0, 10), 0, 0}, // L = 14
        {buy_list(1, 0), 1, 0},  // L = 15
        {buy_list(1, 10), 1, 0}, // an incomplete tail is ignored
        {sell_list(0, 9), 0, 0}, // L = 13
        {sell_list(1, 0), 0, 1}, // L = 14
    };
    for (const Case& c : cases) {
        // Both lists are emptied so that a size left over from the case before can't satisfy the
        // check.
        net.shop_.buy_list.clear();
        net.shop_.sell_list.clear();
        feed(c.packet);
        EXPECT_EQ(net.shop_.buy_list.size(), c.buy) << "L=" << c.packet.size();
        EXPECT_EQ(net.shop_.sell_list.size(), c.sell) << "L=" << c.packet.size();
    }
}

TEST_F(NpcDialogs, ShopRequestsThatCannotBeSentSendNothing)
{
    net.send_buy_items({});
    net.send_sell_items({});
    // More pairs than the 16-bit length can carry.
    net.send_buy_items(KeshNet::ShopPairs(16383, {1, 501}));
    // Header, id, 65527 characters and the zero come to 65536, one more than a 16-bit length can
    // hold. The 16383 pairs above reach the same number: 4 + 4 * 16383.
    net.send_input_str(NPC, std::string(65527, 'a'));
    EXPECT_TRUE(sent_nothing().empty());

    // The largest of each still goes out whole.
    net.send_sell_items(KeshNet::ShopPairs(16382, {1, 1}));
    // 16382 pairs give 4 + 65528 = 65532 bytes, the largest multiple of whole pairs that fits.
    // sent_n() is told the full size, since so much data need not arrive in one read.
    const auto got = sent_n(4u + 4u * 16382u);
    ASSERT_EQ(got.size(), 4u + 4u * 16382u);
    EXPECT_EQ(KeshNet::ru16(got.data() + 2), 65532);
}

TEST_F(NpcDialogs, DialogLengthBelowItsFixedPartEndsTheSession)
{
    // A dialog packet needs 8 bytes, header and NPC id, but this one claims 6. It is placed in the
    // receive buffer directly, and the client goes to NET_ERROR, whereas a speech bubble of the
    // same length is merely dropped.
    ByteWriter b;
    b.u16(0);
    KeshNetProbe::rx(net) = var_packet(0x00B4, b, 6);
    KeshNetProbe::process_map(net);
    EXPECT_EQ(net.state(), NET_ERROR);
}

} // namespace
