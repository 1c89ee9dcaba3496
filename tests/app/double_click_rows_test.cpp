// A double click on a row chooses it at any frame rate, wherever the starts of frames fall among
// its events: an option of the NPC menu, a character's card on character select, an item of the
// inventory, each drawn by its own code. The events come through the event queue and the GUI
// pointer as the game feeds them, stamped as SDL stamps them: with the time the frame's event
// loop took them, so everything that came while a frame ran carries one time. Two clicks with
// a whole frame and more than the double-click time between them stay two clicks. Rows that have
// just appeared (the NPC menu under the box the frame after "Next", the characters on the screen
// that waited for them, the items in the open inventory) take the click where their first frame
// showed them.
#include "app/input.h"
#include "app/mouse_events.h"
#include "app/screens/char_select.h"
#include "screens/npc_windows_support.h"
#include "support/drawn_text.h"
#include "ui/windows/inventory_window.h"
#include "ui/windows/window_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using app_test::mouse_event;

constexpr uint32_t NPC = 5001;

// The client in game against the fake server, with the windows of the three kinds of row, the
// event queue and the GUI pointer.
class Stage : public npc_windows::Session {
  public:
    Stage()
    {
        window_test::load_items();
        if (!connect())
            ADD_FAILURE() << net.error_text();
    }

    // One frame that begins at `start` (ms): the frame's events (SDL stamps them with the time
    // its event loop takes them, just after the start) through the queue and the pointer, then
    // the GUI frame at the frame rate, drawing what the stage shows.
    void run_frame(uint32_t start, const std::vector<SDL_Event>& events, float seconds)
    {
        pointer.frame_began(start);
        for (SDL_Event e : events) {
            e.common.timestamp = start + 1;
            queue.push(e);
        }
        queue.run_frame([&](const SDL_Event& e) { pointer.on_event(e); });
        gui.frame(
            [&] {
                if (npc_shown)
                    run_npc_screens(ui, net, frame);
                if (char_select_shown)
                    draw_char_select(char_select, net, char_select_frame);
                inventory.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr);
            },
            [&] {
                ImGui::GetIO().DeltaTime = seconds;
                pointer.apply(ImGui::GetIO());
                ImGui::NewFrame();
            });
    }

    // What the client sent since it connected, up to a marker it sends now (in game again: a
    // character chosen leaves it waiting for the map server).
    std::string answered()
    {
        KeshNetProbe::set_state(net, IN_GAME);
        net.send_progress_complete();
        const std::string marker = "F1 02";
        test_support::pump_until([] {},
                                 [&] {
                                     const std::string all = npc_windows::hex(server.received(0));
                                     return all.size() >= marker.size() &&
                                            all.compare(all.size() - marker.size(), marker.size(), marker) == 0;
                                 });
        const std::string all = npc_windows::hex(server.received(0));
        return all.size() > marker.size() ? all.substr(0, all.size() - marker.size() - 1) : "";
    }

    void open_npc(const std::string& text, std::vector<std::string> menu, bool next)
    {
        NpcDialog& d = net.npc_.dialog;
        d = NpcDialog{};
        d.open = 1;
        d.npc_id = NPC;
        d.npc_name = "Ferryman";
        d.text = text;
        d.menu = std::move(menu);
        d.wait_next = next ? 1 : 0;
        npc_shown = true;
    }

    InputQueue queue;
    GuiPointer pointer;
    bool npc_shown = false;
    CharSelectScreen char_select;
    AppState app_state = CHAR_SELECT;
    uint8_t enter = 0, back = 0;
    CharSelectFrame char_select_frame{app_state, enter, back, false, nullptr, {}};
    bool char_select_shown = false;
    InventoryWindow inventory;
    HudLayout layout{"unused_hud_layout.ini"};
};

// A kind of row: what stands on the screen while the pointer rests, how the rows appear, where
// the row clicked and another one are, and what choosing it sends.
struct RowKind {
    const char* name;
    std::function<void(Stage&)> before; // shown while the pointer rests when the rows appear later
    std::function<void(Stage&)> show;   // the rows
    const char* row;                    // the text of the row clicked
    const char* other;                  // the text of another row
    const char* sent;                   // the request that choosing the row sends
};

// The pointer's moves and the left button's, in ms from the first event; `frames` whole frames
// later still (a click that waited for the frame after next).
enum class Step { Halfway, Arrive, Press, Release };
struct Timed {
    uint32_t at;
    Step step;
    uint32_t frames = 0;
};

// Moves, then two clicks `apart` ms (and `frames` frames) apart, the first at `first`.
std::vector<Timed> double_click(std::vector<Timed> moves, uint32_t first, uint32_t apart, uint32_t frames = 0)
{
    moves.push_back({first, Step::Press});
    moves.push_back({first + 12, Step::Release});
    moves.push_back({first + apart, Step::Press, frames});
    moves.push_back({first + apart + 12, Step::Release, frames});
    return moves;
}

struct Arrival {
    const char* how;
    bool appear;        // the rows appear in the last frame before the one that takes the first event
    bool rest_on_other; // the pointer rests on another row, else over no window
    uint32_t cut;       // a frame begins this many ms after the first event (modulo the frame's length)
    std::vector<Timed> steps;
    bool chosen; // a double click: the row is chosen
};

// The middle of a text the last frame drew; false when it drew none such.
bool drawn_at(const char* text, ImVec2& at)
{
    ImVec2 min, max;
    if (!test_support::find_drawn(test_support::drawn_texts(), text, &min, &max))
        return false;
    at = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    return true;
}

TEST(DoubleClickRows, ADoubleClickChoosesTheRowWhereverFramesBeginAmongItsEvents)
{
    const std::vector<std::string> destinations = {"Harbor", "Island", "Book a passage"};
    const RowKind kinds[] = {
        {"an option of the NPC menu",
         [&](Stage& s) {
             // A conversation before this one drew its menu; this one greets first.
             s.open_npc("Where shall I take you?", destinations, false);
             s.run_frame(0, {}, 1.0f / 60);
             s.open_npc("Welcome, traveller. The tide is kind today.", {}, true);
         },
         [&](Stage& s) {
             // "Next" was answered: the text is replaced and the menu comes.
             s.open_npc("Where shall I take you?", destinations, false);
         },
         "Island", "Harbor", "B8 00 89 13 00 00 02"},
        {"a character's card on character select",
         [](Stage& s) {
             // The screen stands before the list comes.
             s.char_select_shown = true;
         },
         [](Stage& s) {
             CharEntry aster, briar;
             aster.char_id = 150001;
             aster.slot = 1;
             std::strcpy(aster.name, "Aster");
             briar.char_id = 150002;
             briar.slot = 2;
             std::strcpy(briar.name, "Briar");
             s.net.char_select_.chars = {aster, briar};
             s.char_select_shown = true;
         },
         "Aster", "Briar", "66 00 01"},
        {"an item of the inventory",
         [](Stage& s) {
             // The window stands open, empty, before the items come.
             s.inventory.open = true;
         },
         [](Stage& s) {
             s.net.inventory_.items = {window_test::item({2, 909, 3}), window_test::item({5, 501, 0})};
             s.inventory.open = true;
         },
         "Red Potion", "Jellopy", "39 04 05 00 00 00 00 00"},
    };
    const auto moves = std::vector<Timed>{{0, Step::Halfway}, {15, Step::Arrive}};
    const Arrival arrivals[] = {
        {"from another row: the pointer comes and clicks twice, 150 ms apart, within one frame", false, true, 0,
         double_click(moves, 30, 150), true},
        {"from no window: the pointer comes and clicks once in one frame, once more in the next", false, false, 100,
         double_click(moves, 30, 150), true},
        {"from another row: a frame begins between the first press and its release", false, true, 36,
         double_click({{0, Step::Arrive}}, 30, 120), true},
        {"from no window: presses that no move brought the pointer to, 200 ms apart in two frames", false, false, 100,
         double_click({}, 0, 200), true},
        {"the rows have just appeared: the pointer comes and clicks twice within the next frame", true, false, 0,
         double_click(moves, 30, 150), true},
        {"the rows have just appeared: the pointer comes and clicks once, once more in the frame after", true, false,
         100, double_click(moves, 30, 150), true},
        {"a whole frame between the frames that take two clicks: two clicks, not a double click", false, true, 100,
         double_click({{0, Step::Arrive}}, 30, 400, 2), false},
    };
    for (const RowKind& kind : kinds)
        for (const float seconds : {0.6f, 1.6f, 1.0f / 60})
            for (const Arrival& arrival : arrivals) {
                SCOPED_TRACE(std::string(kind.name) + ", a frame in " + std::to_string(seconds) + " s, " + arrival.how);
                Stage s;
                const uint32_t frame_ms = static_cast<uint32_t>(std::lround(seconds * 1000));
                uint32_t now = 1000;
                const auto frame = [&](const std::vector<SDL_Event>& events) {
                    s.run_frame(now, events, seconds);
                    now += frame_ms;
                };

                // The pointer rests; the rows stand, or appear after it came to rest.
                if (arrival.appear)
                    kind.before(s);
                else
                    kind.show(s);
                for (int i = 0; i < 3; ++i)
                    frame({});
                ImVec2 rest(640, 40), row;
                if (arrival.rest_on_other) {
                    ASSERT_TRUE(drawn_at(kind.other, rest)) << kind.other << " is not drawn:\n"
                                                            << test_support::drawn_lines(test_support::drawn_texts());
                }
                frame({mouse_event(SDL_MOUSEMOTION, rest)});
                frame({});
                if (arrival.appear) {
                    kind.show(s);
                    frame({});
                }
                // The row where the player sees it: in the picture of the last frame.
                ASSERT_TRUE(drawn_at(kind.row, row)) << kind.row << " is not drawn:\n"
                                                     << test_support::drawn_lines(test_support::drawn_texts());

                // Each event is taken by the first frame that begins after it.
                const uint32_t first = now - arrival.cut % frame_ms;
                size_t next = 0;
                for (int settled = 0; settled < 10;) {
                    std::vector<SDL_Event> events;
                    for (; next < arrival.steps.size(); ++next) {
                        const Timed& t = arrival.steps[next];
                        if (static_cast<int32_t>(first + t.at + t.frames * frame_ms - now) >= 0)
                            break;
                        const ImVec2 halfway((rest.x + row.x) * 0.5f, (rest.y + row.y) * 0.5f);
                        events.push_back(t.step == Step::Halfway  ? mouse_event(SDL_MOUSEMOTION, halfway)
                                         : t.step == Step::Arrive ? mouse_event(SDL_MOUSEMOTION, row)
                                         : t.step == Step::Press  ? mouse_event(SDL_MOUSEBUTTONDOWN, row)
                                                                  : mouse_event(SDL_MOUSEBUTTONUP, row));
                    }
                    frame(events);
                    if (next == arrival.steps.size() && s.queue.waiting() == 0)
                        ++settled;
                }
                EXPECT_EQ(s.answered(), arrival.chosen ? kind.sent : "");
            }
}

} // namespace
