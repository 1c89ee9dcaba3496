// What floats above entities: bubble and sign stacking, the icons' boxes and animation,
// emotion and overhead-text timing, bubble and sign texts, the room sign's click, and the
// chat lines that become speech bubbles.
#include "app/world/overhead.h"

#include "resources/action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string str(const OverlayBox& b)
{
    return std::to_string(b.x0) + "," + std::to_string(b.y0) + "-" + std::to_string(b.x1) + "," + std::to_string(b.y1);
}

// ---------------------------------------------------------------------------------------------
// Stacking
// ---------------------------------------------------------------------------------------------

TEST(StackBox, BubblesAtOneHeightStackUpwardsTwoPixelsApartWhateverTheirHorizontalPlace)
{
    std::vector<OverlayBox> boxes;
    // Three speakers on one screen row, the second far to the right: only vertical spans count.
    const OverlayBox a = stack_box(boxes, speech_bubble_box(100, 300, 60, 14));
    const OverlayBox b = stack_box(boxes, speech_bubble_box(900, 300, 80, 14));
    const OverlayBox c = stack_box(boxes, speech_bubble_box(400, 300, 40, 14));
    EXPECT_EQ(a, (OverlayBox{64, 270, 136, 290})) << str(a);
    EXPECT_EQ(b, (OverlayBox{854, 248, 946, 268})) << str(b);
    EXPECT_EQ(c, (OverlayBox{374, 226, 426, 246})) << str(c);
    EXPECT_EQ(boxes.size(), 3u);
}

TEST(StackBox, ABoxClearOfEveryOtherStaysAndTheLoopEndsAfterEightPasses)
{
    std::vector<OverlayBox> boxes = {{0, 100, 50, 120}};
    EXPECT_EQ(stack_box(boxes, {0, 120, 50, 140}), (OverlayBox{0, 120, 50, 140})) << "edges touching do not overlap";
    EXPECT_EQ(stack_box(boxes, {0, 80, 50, 100}), (OverlayBox{0, 80, 50, 100})) << "above, touching";
    EXPECT_EQ(stack_box(boxes, {0, 150, 50, 170}), (OverlayBox{0, 150, 50, 170})) << "below everything";

    // A column of placed boxes that each push the new one into the next: nine moves would be
    // needed, the ninth is not made.
    std::vector<OverlayBox> column;
    for (int i = 0; i < 10; ++i)
        column.push_back({0, 1000.0f - 22.0f * static_cast<float>(i) - 20.0f, 10, 1000.0f - 22.0f * i});
    // The placed boxes in reverse order, so each pass moves the box by one only.
    std::vector<OverlayBox> reversed(column.rbegin(), column.rend());
    const OverlayBox placed = stack_box(reversed, {0, 985, 10, 1005});
    EXPECT_EQ(placed.y1 - placed.y0, 20.0f);
    EXPECT_EQ(placed.y0, 980.0f - 22.0f * 8) << "moved in 8 passes, one box each";
}

TEST(OverlayBoxes, SignBubbleAndIconRectangles)
{
    EXPECT_EQ(room_sign_box(200, 300, 50, 14), (OverlayBox{167, 264, 233, 286}));
    EXPECT_EQ(speech_bubble_box(200, 300, 50, 14), (OverlayBox{169, 270, 231, 290}));
    // A 40 x 20 picture is drawn 40 px wide and 20 high, centred, 4 px above the top.
    EXPECT_EQ(signboard_box(100, 200, 40, 20), (OverlayBox{80, 176, 120, 196}));
    EXPECT_EQ(signboard_box(100, 200, 0, 20), (OverlayBox{90, 176, 110, 196}));
    EXPECT_TRUE(box_contains({10, 10, 20, 20}, 20, 10)) << "edges included";
    EXPECT_FALSE(box_contains({10, 10, 20, 20}, 20.5f, 15));
}

// ---------------------------------------------------------------------------------------------
// Icons and timing
// ---------------------------------------------------------------------------------------------

TEST(Signboard, KindsOneToNineNameTheirIcons)
{
    EXPECT_EQ(signboard_icon_name(0), nullptr);
    EXPECT_STREQ(signboard_icon_name(1), "over_store");
    EXPECT_STREQ(signboard_icon_name(5), "over_kafra");
    EXPECT_STREQ(signboard_icon_name(9), "over_card");
    EXPECT_EQ(signboard_icon_name(10), nullptr);
}

TEST(EmotionTiming, FullUpTo2500MsThenFadesAndIsGoneAt3000)
{
    // clang-format off
    const struct { uint32_t start, now; float alpha; } cases[] = {
        {1000,        1000,       1.0f},
        {1000,        3500,       1.0f},
        {1000,        3750,       0.5f},
        {1000,        3999,       0.002f},
        {1000,        4000,       -1.0f},
        {0xFFFFFF00u, 2000,       1.0f},   // the 32-bit clock wrapped in between
        {5000,        4000,       -1.0f},  // a stamp from the future (a wrapped difference)
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_NEAR(emotion_alpha(c.now, c.start), c.alpha, 1e-6f) << c.start << " " << c.now;
}

TEST(OverheadTextTiming, ShownTenSecondsOnTheStampsOwnClockFadingOverTheLastTwo)
{
    // clang-format off
    const struct { uint32_t stamp, now; float alpha; } cases[] = {
        {0,           0,           -1.0f},  // no stamp
        {700000,      700000,      1.0f},   // steady-clock milliseconds, far from SDL's ticks
        {700000,      708000,      1.0f},
        {700000,      709000,      0.5f},
        {700000,      709999,      0.0005f},
        {700000,      710000,      -1.0f},
        {0xFFFFF000u, 0x00000100u, 1.0f},   // wrapped
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_NEAR(overhead_text_alpha(c.now, c.stamp), c.alpha, 1e-6f) << c.stamp << " " << c.now;
}

TEST(EmotionFrame, AnimatesExistingActionsByTheirDelay)
{
    Action act;
    act.actions.resize(3);
    act.actions[0].frames.resize(4);
    act.actions[0].delay = 100.0f;
    act.actions[1].delay = 50.0f; // no frames
    act.actions[2].frames.resize(3);
    act.actions[2].delay = 0.0f; // 150 ms
    EXPECT_EQ(emotion_frame(act, 0, 0), 0);
    EXPECT_EQ(emotion_frame(act, 0, 350), 3);
    EXPECT_EQ(emotion_frame(act, 0, 420), 0);
    EXPECT_EQ(emotion_frame(act, 2, 460), 0) << "150 ms frames: 460 / 150 = 3, mod 3";
    EXPECT_EQ(emotion_frame(act, 1, 0), -1);
    EXPECT_EQ(emotion_frame(act, 3, 0), -1);
    EXPECT_EQ(emotion_frame(act, -1, 0), -1);
}

// ---------------------------------------------------------------------------------------------
// Texts and clicks
// ---------------------------------------------------------------------------------------------

TEST(OverheadTexts, NamesLoseTheirHiddenPartAndTextsAreBounded)
{
    char name[24] = "Guide#north_gate";
    EXPECT_EQ(display_name(name), "Guide");
    EXPECT_EQ(speech_bubble_text(name, "Welcome!"), "Guide: Welcome!");
    char full[24];
    std::fill(std::begin(full), std::end(full), 'x'); // no terminator within 24 bytes
    EXPECT_EQ(display_name(full).size(), 24u);
    EXPECT_EQ(speech_bubble_text("a", std::string(600, 'y')).size(), 511u);

    ChatRoomInfo room;
    room.title = "Trade";
    room.users = 3;
    room.limit = 20;
    EXPECT_EQ(room_sign_text(room), "Trade (3/20)");
    room.title = std::string(100, 't');
    EXPECT_EQ(room_sign_text(room).size(), 79u);
}

TEST(RoomSignClick, PublicRoomsJoinPrivateOnesAskAndNothingHappensFromInsideARoom)
{
    ChatRoomInfo open;
    open.is_public = true;
    ChatRoomInfo closed;
    closed.is_public = false;
    // clang-format off
    const struct { bool hovered, clicked, in_room; const ChatRoomInfo* room; RoomSignClick result; } cases[] = {
        {true,  true,  false, &open,   RoomSignClick::Join},
        {true,  true,  false, &closed, RoomSignClick::AskPassword},
        {true,  true,  true,  &open,   RoomSignClick::None},
        {false, true,  false, &open,   RoomSignClick::None},
        {true,  false, false, &closed, RoomSignClick::None},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(room_sign_click(c.hovered, c.clicked, c.in_room, *c.room), c.result)
            << c.hovered << c.clicked << c.in_room << c.room->is_public;
}

// ---------------------------------------------------------------------------------------------
// Chat lines into bubbles
// ---------------------------------------------------------------------------------------------

ChatEntry line(ChatEntry::Type type, uint32_t sender, std::string text)
{
    ChatEntry e;
    e.type = type;
    e.sender_id = sender;
    e.text = std::move(text);
    return e;
}

TEST(ChatBubbles, PublicLinesBecomeBubblesOfTheirSpeakerForFiveSeconds)
{
    std::vector<ChatEntry> log = {
        line(ChatEntry::PUBLIC, 7, "Guard : Halt!"),
        line(ChatEntry::BROADCAST, 0, "Server : news"),
        line(ChatEntry::PUBLIC, 0, "Nobody : unknown speaker"),
        line(ChatEntry::PUBLIC, 9, "Imp : #hidden"),
        line(ChatEntry::OWN, 1, "Me : hello"),
        line(ChatEntry::PUBLIC, 8, "ab"),
    };
    std::unordered_map<uint32_t, ChatBubble> bubbles;
    size_t seen = 0;
    std::string own;
    uint32_t own_until = 0;
    collect_chat_bubbles(log, seen, bubbles, 1000, own, own_until);
    EXPECT_EQ(seen, log.size());
    ASSERT_EQ(bubbles.size(), 2u);
    EXPECT_EQ(bubbles.at(7).text, "Halt!");
    EXPECT_EQ(bubbles.at(7).expiry, 6000u);
    EXPECT_EQ(bubbles.at(8).text, "ab");
    EXPECT_EQ(own, "hello");
    EXPECT_EQ(own_until, 6000u);

    // A newer line of the same speaker replaces the bubble; lines are read once.
    log.push_back(line(ChatEntry::PUBLIC, 7, "Guard : Move along"));
    collect_chat_bubbles(log, seen, bubbles, 3000, own, own_until);
    EXPECT_EQ(bubbles.at(7).text, "Move along");
    EXPECT_EQ(bubbles.at(7).expiry, 8000u);
    EXPECT_EQ(bubbles.at(8).expiry, 6000u) << "not read again";

    // Expired bubbles go; a shrunk log is followed.
    log.erase(log.begin(), log.begin() + 3);
    collect_chat_bubbles(log, seen, bubbles, 6000, own, own_until);
    EXPECT_EQ(bubbles.count(8), 0u);
    EXPECT_EQ(bubbles.count(7), 1u);
    EXPECT_EQ(seen, log.size());
}

} // namespace
