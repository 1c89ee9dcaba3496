#pragma once

// A small world for the combat step's tests: a network client with the player and a few
// entities, a camera looking straight down, and outputs that record every effect, sound and
// read the step asks for.

#include "app/game.h"
#include "app/play/combat_step.h"
#include "net/kesh_net.h"
#include "resources/action.h"
#include "resources/altitude.h"
#include "services/log.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace combat_test {

constexpr uint32_t OWN = 2000001;
constexpr uint32_t MOB = 5001;
constexpr uint32_t MOB2 = 5002;
constexpr uint32_t NOW = 100000;

using test_support::LogCapture;

inline std::string pt(const float p[3])
{
    char b[64];
    std::snprintf(b, sizeof b, "(%.1f,%.1f,%.1f)", p[0], p[1], p[2]);
    return b;
}

// Records every output; the effect players know only the ids in str_ids and spr_ids.
struct Recorder {
    std::vector<std::string> effects; // in call order, e.g. "str 27 (20.5,0.0,-20.5) -> 1"
    std::set<int32_t> str_ids, spr_ids;
    bool paths_ok = true; // spawns by file or sprite path succeed
    uint32_t next_handle = 1;
    std::map<std::string, std::vector<uint8_t>> assets; // what the archives hold
    std::vector<std::string> played;                    // "name @0.6"
    std::vector<std::string> ui;                        // "equip.wav @0.5"
    std::map<int32_t, Action> actions;                  // entity class -> actions

    uint32_t handle(bool ok, const std::string& what)
    {
        const uint32_t h = ok ? next_handle++ : 0;
        effects.push_back(what + " -> " + std::to_string(h));
        return h;
    }

    CombatIO io()
    {
        CombatIO io;
        EffectPort& e = io.effects;
        e.str_spawn = [this](int32_t id, const float p[3]) {
            return handle(str_ids.count(id) > 0, "str " + std::to_string(id) + " " + pt(p));
        };
        e.spr_spawn = [this](int32_t id, const float p[3]) {
            return handle(spr_ids.count(id) > 0, "spr " + std::to_string(id) + " " + pt(p));
        };
        e.str_spawn_path = [this](const char* f, const float p[3]) {
            return handle(paths_ok, std::string("str_path ") + f + " " + pt(p));
        };
        e.spr_spawn_path = [this](const char* f, const float p[3]) {
            return handle(paths_ok, std::string("spr_path ") + f + " " + pt(p));
        };
        e.str_move = [this](uint32_t h, const float p[3]) {
            effects.push_back("str_move " + std::to_string(h) + " " + pt(p));
        };
        e.spr_move = [this](uint32_t h, const float p[3]) {
            effects.push_back("spr_move " + std::to_string(h) + " " + pt(p));
        };
        e.spr_angle = [this](uint32_t h, float deg) {
            char b[64];
            std::snprintf(b, sizeof b, "spr_angle %u %.1f", h, deg);
            effects.push_back(b);
        };
        e.str_remove = [this](uint32_t h) { effects.push_back("str_remove " + std::to_string(h)); };
        e.spr_remove = [this](uint32_t h) { effects.push_back("spr_remove " + std::to_string(h)); };
        e.skill_flash = [this](const float p[3]) { effects.push_back("flash " + pt(p)); };
        io.read_asset = [this](const std::string& path) -> std::optional<std::vector<uint8_t>> {
            const auto it = assets.find(path);
            if (it == assets.end())
                return std::nullopt;
            return it->second;
        };
        io.play_bytes = [this](const std::string& name, const std::vector<uint8_t>&, float volume) {
            char b[32];
            std::snprintf(b, sizeof b, " @%.1f", volume);
            played.push_back(name + b);
        };
        io.ui_sound = [this](const char* name, float volume) {
            char b[32];
            std::snprintf(b, sizeof b, " @%.1f", volume);
            ui.push_back(name + std::string(b));
        };
        io.entity_action = [this](int32_t cls) -> const Action* {
            const auto it = actions.find(cls);
            return it == actions.end() ? nullptr : &it->second;
        };
        return io;
    }
};

// The player at cell (20, 20) (drawn there too) and a camera straight above: screen x grows
// with world x, so a target east of its attacker lies to the right.
struct Arena {
    KeshNet net;
    CombatState st;
    Altitude altitude; // empty: every height is 0
    Recorder rec;
    CombatIO io;
    float view_projection[16] = {};
    uint32_t last_combat = 0;
    bool game_data_loaded = true;
    OwnCharacterState own; // the own pose the step writes
    WalkingFrame walk;     // the chase a held button re-arms, the screen shake
    std::chrono::steady_clock::time_point steady_now = std::chrono::steady_clock::now();
    float sp_x = 20.0f, sp_y = 20.0f;

    Arena()
    {
        net.character_.entity_id = OWN;
        net.walk_.pos_x = 20;
        net.walk_.pos_y = 20;
        view_projection[0] = 0.05f;  // clip x from world x
        view_projection[9] = -0.05f; // clip y from world z
        view_projection[15] = 1.0f;
    }
    Entity& add(uint32_t id, uint16_t x, uint16_t y, int16_t cls = 1002, const char* name = "")
    {
        Entity& e = net.world_.entities[id];
        e.id = id;
        e.x = x;
        e.y = y;
        e.job = cls;
        std::snprintf(e.name, sizeof e.name, "%s", name);
        return e;
    }
    CombatFrame frame(uint32_t now = NOW)
    {
        io = rec.io();
        return CombatFrame{st,
                           own,
                           walk,
                           net,
                           altitude,
                           io,
                           now,
                           steady_now,
                           sp_x,
                           sp_y,
                           view_projection,
                           800.0f,
                           600.0f,
                           &last_combat,
                           game_data_loaded};
    }
    // One whole step with whatever the network client has queued.
    void step(uint32_t now = NOW)
    {
        CombatFrame f = frame(now);
        run_combat_step(f);
    }
    // One whole step with these events queued.
    void run(const std::vector<CombatEvent>& events, uint32_t now = NOW)
    {
        net.map_.combat_events = events;
        step(now);
    }
    std::vector<std::string> battle_lines() const
    {
        std::vector<std::string> out;
        for (const ChatEntry& e : net.chat_.log)
            out.push_back(std::to_string(static_cast<int>(e.type)) + " " + e.text);
        return out;
    }
    std::vector<std::string> sounds() const
    {
        std::vector<std::string> out;
        for (const DeferredSound& s : st.deferred_sounds) {
            char b[64];
            std::snprintf(b, sizeof b, " due+%d @%.1f aid=%u fb=%d", static_cast<int>(s.due - NOW), s.volume,
                          s.entity_id, static_cast<int>(s.fallback));
            out.push_back(s.name + b);
        }
        return out;
    }
};

inline CombatEvent damage(uint32_t src, uint32_t dst, int32_t total, int32_t left, uint16_t hits, uint8_t action,
                          uint32_t motion = 300, uint32_t dmotion = 200, int32_t kind = 0, uint16_t skill = 0)
{
    CombatEvent ev;
    ev.kind = kind;
    ev.source_id = src;
    ev.target_id = dst;
    ev.value = total;
    ev.value2 = left;
    ev.hits = hits;
    ev.action = action;
    ev.source_motion_ms = motion;
    ev.target_motion_ms = dmotion;
    ev.skill_id = skill;
    return ev;
}

} // namespace combat_test
