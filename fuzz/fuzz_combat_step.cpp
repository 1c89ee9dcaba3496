// Runs the combat step over combat events, entities, sound requests, special effects and
// ground skills made from arbitrary bytes (every field as the network client could hand it
// over: extreme damage, hit counts and motions, unknown ids, skills and classes, walking
// entities), for a few frames with arbitrary clock values. Nothing may crash, overflow or
// read outside its data; the popup list stays bounded per event.
#include "app/game.h"
#include "app/play/combat_step.h"
#include "net/kesh_net.h"
#include "resources/action.h"
#include "resources/altitude.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// One cursor over the fuzzer's bytes feeds the whole run. It first fills the client's player and
// entities, then an action table, a height grid and the callbacks, and last up to four frames of
// events that go through run_combat_step. The combat state, the chase and the clock live across
// those frames, so a later frame meets what an earlier one left. Reads past the end give zero, so
// a short input still builds a complete scene.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t u8() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | static_cast<uint32_t>(u16()) << 16; }
    bool done() const { return at >= size; }
};

constexpr uint32_t OWN = 2000001;

// Ids drawn mostly from a small set, so events meet the entities and the player.
uint32_t pick_id(Input& in)
{
    // A byte of 100 gives 5000 + 100 % 8 = 5004, which names an entity only if at least five were
    // made. From 200 up, four more bytes form a free id.
    const uint8_t b = in.u8();
    if (b < 64)
        return OWN;
    if (b < 200)
        return 5000 + b % 8;
    return in.u32();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    KeshNet net;
    net.character_.entity_id = OWN;
    net.character_.weapon = in.u32();
    net.walk_.pos_x = in.u16();
    net.walk_.pos_y = in.u16();
    net.own_.sitting = in.u8() & 1;
    // At most 8 entities, so their ids stay within the 5000 to 5007 that pick_id draws from.
    const int entities = in.u8() % 9;
    for (int i = 0; i < entities; ++i) {
        Entity& e = net.world_.entities[5000 + static_cast<uint32_t>(i)];
        e.id = 5000 + static_cast<uint32_t>(i);
        e.job = static_cast<int16_t>(in.u16());
        e.weapon = in.u32();
        e.x = in.u16();
        e.y = in.u16();
        e.speed = in.u16();
        e.remove_at = in.u32();
        e.died_at = in.u32();
        e.moving = in.u8() & 1;
        // The loop below writes this many cells with no check of its own, so the remainder must
        // keep the count within the array.
        e.path.count = in.u8() % 65;
        for (int c = 0; c < e.path.count; ++c)
            e.path.cells[c] = static_cast<int16_t>(in.u16());
        // The start lies up to 65.5 seconds back, so a walk can be fresh, midway or long over.
        e.path.started_at = std::chrono::steady_clock::now() - std::chrono::milliseconds(in.u16());
        if (in.u8() & 1)
            std::memcpy(e.name, "Name", 5);
    }
    Action action;
    // Both the table and an action's frame list may be empty.
    action.actions.resize(in.u8() % 48);
    for (ActAction& a : action.actions) {
        a.frames.resize(in.u8() % 4);
        uint32_t bits = in.u32();
        std::memcpy(&a.delay, &bits, sizeof a.delay); // any float, NaN and infinities too
    }

    CombatState st;
    Altitude altitude;
    if (in.u8() & 1) {
        // Bytes 6 and 3 give a 3 by 4 grid of 12 cells, while positions are free 16-bit values and
        // often lie off it.
        altitude.width = 1 + in.u8() % 4;
        altitude.height = 1 + in.u8() % 4;
        altitude.cells.resize(static_cast<size_t>(altitude.width * altitude.height));
        for (auto& cell : altitude.cells)
            for (float& h : cell.heights)
                h = static_cast<float>(static_cast<int16_t>(in.u16()));
    }
    uint32_t handle = 1;
    // One mask holds for the whole run: a clear bit makes its callback fail every time. With 33,
    // str_spawn hands out handles and entity_action gives the table, while the others return 0 or
    // nothing.
    const uint8_t spawn_mask = in.u8();
    CombatIO io;
    io.effects.str_spawn = [&](int32_t, const float*) { return spawn_mask & 1 ? handle++ : 0u; };
    io.effects.spr_spawn = [&](int32_t, const float*) { return spawn_mask & 2 ? handle++ : 0u; };
    io.effects.str_spawn_path = [&](const char*, const float*) { return spawn_mask & 4 ? handle++ : 0u; };
    io.effects.spr_spawn_path = [&](const char*, const float*) { return spawn_mask & 8 ? handle++ : 0u; };
    io.read_asset = [&](const std::string&) -> std::optional<std::vector<uint8_t>> {
        if (spawn_mask & 16)
            return std::vector<uint8_t>{1};
        return std::nullopt;
    };
    io.entity_action = [&](int32_t) -> const Action* { return spawn_mask & 32 ? &action : nullptr; };
    float view_projection[16] = {};
    // A signed byte over 16 gives -8 to 7.9375, so 24 becomes 1.5.
    for (float& v : view_projection)
        v = static_cast<float>(static_cast<int8_t>(in.u8())) / 16.0f;
    uint32_t last_combat = 0;
    OwnCharacterState own;
    WalkingFrame chase; // the chase a held button re-arms, and the screen shake
    chase.left_held = in.u8() & 1;
    chase.attack_press_target = pick_id(in);

    uint32_t now = in.u32();
    // If building the scene used up the input, no frame runs.
    for (int frame = 0; frame < 4 && !in.done(); ++frame) {
        const int events = in.u8() % 16;
        // When the bytes end partway, the remaining events have kind 0 and go from the player to
        // himself, because pick_id turns a zero byte into OWN.
        for (int i = 0; i < events; ++i) {
            CombatEvent ev;
            ev.kind = in.u8() % 13;
            ev.source_id = pick_id(in);
            ev.target_id = pick_id(in);
            ev.value = static_cast<int32_t>(in.u32());
            ev.value2 = static_cast<int32_t>(in.u32());
            // The short form spreads one byte over multiples of 11 up to 2805.
            ev.skill_id = in.u8() & 1 ? in.u16() : static_cast<uint16_t>(in.u8() * 11);
            ev.hits = in.u16();
            ev.action = in.u8();
            ev.fail_cause = in.u8();
            ev.fail_btype = in.u16();
            ev.fail_item_id = in.u16();
            ev.source_motion_ms = in.u32();
            ev.target_motion_ms = in.u32();
            net.map_.combat_events.push_back(ev);
        }
        if (in.u8() & 1)
            net.cues_.effect_requests.push_back({pick_id(in), in.u32()});
        if (in.u8() & 1)
            net.cues_.ground_skill_events.push_back(
                {in.u16(), pick_id(in), static_cast<int16_t>(in.u16()), static_cast<int16_t>(in.u16())});
        if (in.u8() & 1)
            net.cues_.sound_requests.push_back({"x.wav", pick_id(in), (in.u8() & 1) != 0});
        net.status_.base_level = in.u16();
        net.status_.status_points = in.u32();
        // Braced initialisers are evaluated left to right, so the 16-bit value is read before the
        // final flag.
        CombatFrame f{st,
                      own,
                      chase,
                      net,
                      altitude,
                      io,
                      now,
                      std::chrono::steady_clock::now(),
                      static_cast<float>(in.u16()),
                      0.0f,
                      view_projection,
                      1280.0f,
                      720.0f,
                      &last_combat,
                      (in.u8() & 1) != 0};
        const size_t before = st.popups.popups().size();
        run_combat_step(f);
        // Three events allow 3 * 52 + 8 = 164 more popups; only net growth over the step counts.
        if (st.popups.popups().size() > before + static_cast<size_t>(events) * 52 + 8)
            std::abort(); // more numbers than the per-event bound allows
        // The clock starts anywhere and is unsigned, so it may wrap past zero between frames.
        now += in.u16();
    }
    return 0;
}
