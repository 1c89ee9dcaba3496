/*
 * Turns entity state, chat lines and chat rooms into icons, text boxes and clickable signs at
 * screen positions above the sprites. The first half computes texts, rectangles, frames and
 * opacities; the draw functions put the results on the ImGui draw list. overhead_pass_begin has to
 * run first and return true, because it empties the box lists that the entity steps fill and
 * establishes that g.net is set. Boxes placed earlier in a pass push later ones up, so the order
 * of the calls decides the stacking.
 */
#include "app/world/overhead.h"

#include "app/game.h"
#include "app/world/world_points.h"
#include "data/entity_db.h"
#include "resources/action.h"
#include "services/log.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstring>

// =====================================================================================
// Rules
// =====================================================================================

const char* const SIGNBOARD_ICON_MAP[10] = {
    nullptr,      "over_store", "over_weaponshop", "over_armorshops", "over_smithy",
    "over_kafra", "over_style", "over_guide",      "over_money",      "over_card",
};

// The range is tested before the lookup, so a kind such as 12 gives null instead of reading past
// the ten entries.
const char* signboard_icon_name(uint8_t kind) { return kind >= 1 && kind <= 9 ? SIGNBOARD_ICON_MAP[kind] : nullptr; }

OverlayBox signboard_box(float ax, float top, int32_t width, int32_t height)
{
    // A 48 x 24 picture gives w = 20 * 48 / 24 = 40, so with ax = 100 and top = 200 the box runs
    // from (80, 176) to (120, 196). The test on height also avoids a division by zero.
    const float w = width > 0 && height > 0 ? 20.0f * static_cast<float>(width) / static_cast<float>(height) : 20.0f;
    return {ax - w / 2, top - 24.0f, ax + w / 2, top - 4.0f};
}

int emotion_frame(const Action& action, int index, uint32_t now)
{
    if (index < 0 || static_cast<size_t>(index) >= action.actions.size())
        return -1;
    const ActAction& a = action.actions[static_cast<size_t>(index)];
    if (a.frames.empty())
        return -1;
    // A delay between 0 and 1 truncates to 0, so the minimum of 1 keeps the division valid. The
    // frame comes from the absolute tick, so two entities showing the same action stay in step:
    // delay 150, 4 frames and now = 1000 give 1000 / 150 = 6, then 6 % 4 = frame 2.
    const uint32_t delay = a.delay > 0.0f ? std::max<uint32_t>(1, static_cast<uint32_t>(a.delay)) : 150;
    return static_cast<int>((now / delay) % a.frames.size());
}

float emotion_alpha(uint32_t now, uint32_t start)
{
    // The unsigned difference stays right when the 32-bit clock wraps between start and now. A
    // start later than now gives a huge age and counts as expired.
    const uint32_t age = now - start;
    if (age > 2999)
        return -1.0f;
    if (age <= 2500)
        return 1.0f;
    // Only ages 2501 to 2999 get here, so the subtraction cannot go below zero. Age 2750 gives 250
    // / 500 = 0.5.
    return static_cast<float>(3000 - age) / 500.0f;
}

float overhead_text_alpha(uint32_t now, uint32_t stamp)
{
    // Tested before the age, because a small clock value minus 0 would otherwise look like a fresh
    // text.
    if (stamp == 0)
        return -1.0f;
    const uint32_t age = now - stamp;
    if (age > 9999)
        return -1.0f;
    if (age <= 8000)
        return 1.0f;
    // Ages 8001 to 9999 get here: age 9000 gives 1000 / 2000 = 0.5.
    return static_cast<float>(10000 - age) / 2000.0f;
}

std::string display_name(const char* name)
{
    // The name may fill 24 bytes without a terminator, so its length is bounded and the search
    // stays inside it. "Guard#12" has n = 8 and its '#' at offset 5, hence "Guard"; a name that
    // begins with '#' gives an empty string.
    const size_t n = strnlen(name, 24);
    const char* hash = static_cast<const char*>(std::memchr(name, '#', n));
    return std::string(name, hash ? static_cast<size_t>(hash - name) : n);
}

std::string speech_bubble_text(const char* name, const std::string& text)
{
    std::string line = display_name(name) + ": " + text;
    if (line.size() > 511)
        line.resize(511);
    return line;
}

std::string room_sign_text(const ChatRoomInfo& room)
{
    char count[32];
    std::snprintf(count, sizeof count, " (%u/%u)", static_cast<unsigned>(room.users),
                  static_cast<unsigned>(room.limit));
    std::string line = room.title + count;
    // The count stands at the end, so a long title costs the count first: after 75 bytes of title
    // only 4 of the 7 bytes of " (3/20)" fit.
    if (line.size() > 79)
        line.resize(79);
    return line;
}

OverlayBox stack_box(std::vector<OverlayBox>& boxes, OverlayBox box)
{
    // Taken before any move, because both edges are rewritten from it. With a placed box from 110
    // to 130, a new one from 100 to 120 has hb = 20 and moves to 110 - 20 - 2 = 88, ending at 108.
    const float hb = box.y1 - box.y0;
    // Moving away from one box can land on another that this pass has already gone by, so the
    // passes repeat. Each move goes upward, and after the eighth pass the position is taken as it
    // is.
    for (int pass = 0; pass < 8; ++pass) {
        bool moved = false;
        for (const OverlayBox& b : boxes)
            if (b.y1 > box.y0 && box.y1 > b.y0) {
                box.y0 = b.y0 - hb - 2.0f;
                box.y1 = box.y0 + hb;
                moved = true;
            }
        if (!moved)
            break;
    }
    // The moved box is stored, not the requested one, so the next call stacks against what is on
    // screen.
    boxes.push_back(box);
    return box;
}

OverlayBox speech_bubble_box(float ax, float top, float tw, float th)
{
    // Padding is 6 px at each side and 3 px above and below; draw_speech_bubble offsets its text
    // by the same (6, 3), so change both together. For ax = 100, top = 200 and an 80 x 13 text the
    // box runs from (54, 171) to (146, 190).
    const float x0 = ax - tw / 2 - 6.0f, y0 = top - 10.0f - th - 6.0f;
    return {x0, y0, x0 + tw + 12.0f, y0 + th + 6.0f};
}

OverlayBox room_sign_box(float ax, float top, float tw, float th)
{
    // Padding is 8 px at each side and 4 px above and below, matching the text offset in
    // draw_sign_box. For ax = 100, top = 200 and an 80 x 13 text the box runs from (52, 165) to
    // (148, 186).
    const float x0 = ax - tw / 2 - 8.0f, y0 = top - 14.0f - th - 8.0f;
    return {x0, y0, x0 + tw + 16.0f, y0 + th + 8.0f};
}

bool box_contains(const OverlayBox& box, float x, float y)
{
    return x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
}

bool inside_any(const std::vector<OverlayBox>& boxes, float x, float y)
{
    return std::any_of(boxes.begin(), boxes.end(), [x, y](const OverlayBox& b) { return box_contains(b, x, y); });
}

RoomSignClick room_sign_click(bool hovered, bool clicked, bool in_room, const ChatRoomInfo& room)
{
    if (!hovered || !clicked || in_room)
        return RoomSignClick::None;
    return room.is_public ? RoomSignClick::Join : RoomSignClick::AskPassword;
}

void collect_chat_bubbles(const std::vector<ChatEntry>& log, size_t& seen,
                          std::unordered_map<uint32_t, ChatBubble>& bubbles, uint32_t now, std::string& own_text,
                          uint32_t& own_until)
{
    for (size_t i = seen; i < log.size(); ++i) {
        const ChatEntry& entry = log[i];
        if (entry.type != ChatEntry::PUBLIC && entry.type != ChatEntry::OWN)
            continue;
        std::string text = entry.text;
        // Only the first separator counts: "Guard : a : b" becomes "a : b". speech_bubble_text
        // puts the name in front again, so a prefix left here would show the speaker twice.
        const size_t sep = text.find(" : ");
        if (text.size() > 2 && sep != std::string::npos)
            text.erase(0, sep + 3);
        if (!text.empty() && text[0] == '#')
            continue;
        if (entry.type == ChatEntry::OWN) {
            own_text = std::move(text);
            own_until = now + 5000;
        } else if (entry.sender_id != 0) {
            // Assigning replaces an older bubble, so a new line restarts the speaker's 5000 ms.
            bubbles[entry.sender_id] = {std::move(text), now + 5000};
        }
    }
    // The signed difference holds across a wrap of the 32-bit ticks: expiry 100 with now =
    // 4294967290 is 106 ms ahead, not long past.
    std::erase_if(bubbles, [now](const auto& b) { return static_cast<int32_t>(b.second.expiry - now) <= 0; });
    seen = log.size();
}

// =====================================================================================
// Drawing
// =====================================================================================

namespace {

ImU32 rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

ImTextureID texture_id(uint32_t texture) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)); }

// Measures with the font, size and wrap width that add_text must also be given, or a box built
// from the result will not fit the drawn text. A wrap of 0 turns wrapping off.
ImVec2 text_size(const OverheadPass& pass, const std::string& text, float wrap = 0.0f)
{
    ImFont* font = pass.font ? pass.font : ImGui::GetFont();
    return font->CalcTextSizeA(pass.font_size, FLT_MAX, wrap, text.c_str(), text.c_str() + text.size());
}

void add_text(const OverheadPass& pass, float x, float y, ImU32 colour, const std::string& text, float wrap = 0.0f)
{
    ImFont* font = pass.font ? pass.font : ImGui::GetFont();
    pass.draw->AddText(font, pass.font_size, ImVec2(x, y), colour, text.c_str(), text.c_str() + text.size(), wrap);
}

} // namespace

void draw_emotion_action(const OverheadPass& pass, const EmotionSprite& sprite, int index, float px, float py,
                         uint32_t now, int alpha)
{
    const int f = emotion_frame(sprite.action, index, now);
    if (f < 0) {
        // An action the sheet lacks (a quest mark or emotion newer than the game data).
        if (index >= 0 && sprite.missing_actions_logged.insert(index).second) {
            // The insert above succeeds only the first time, so a missing action is logged once
            // and not in every frame.
            if (static_cast<size_t>(index) >= sprite.action.actions.size())
                log_write("EmotionSprite: action %d not found in emotion.act (%zu actions)\n", index,
                          sprite.action.actions.size());
            else
                log_write("EmotionSprite: frames of action %d not found in emotion.act\n", index);
        }
        return;
    }
    const ActFrame& frame = sprite.action.actions[static_cast<size_t>(index)].frames[static_cast<size_t>(f)];
    for (const ActLayer& layer : frame.layers) {
        // A layer without a usable sprite is left out, and the other layers still draw.
        if (layer.sprite_index < 0 || static_cast<size_t>(layer.sprite_index) >= sprite.frames.size())
            continue;
        const SpriteTex& tex = sprite.frames[static_cast<size_t>(layer.sprite_index)];
        if (tex.texture == 0)
            continue;
        const float w = static_cast<float>(tex.width) * layer.scale_x;
        const float h = static_cast<float>(tex.height) * layer.scale_y;
        // The layer's offset moves the centre of its picture away from (px, py); only the size is
        // scaled, not the offset.
        const float cx = px + static_cast<float>(layer.x), cy = py + static_cast<float>(layer.y);
        // v runs from 1 at the top edge to 0 at the bottom, unlike the signboard icons; mirroring
        // swaps only u.
        const ImVec2 uv0 = layer.mirror ? ImVec2(1, 1) : ImVec2(0, 1);
        const ImVec2 uv1 = layer.mirror ? ImVec2(0, 0) : ImVec2(1, 0);
        pass.draw->AddImage(texture_id(tex.texture), ImVec2(cx - w / 2, cy - h / 2), ImVec2(cx + w / 2, cy + h / 2),
                            uv0, uv1, rgba(255, 255, 255, alpha));
    }
}

void draw_signboard(const OverheadPass& pass, const Game& g, const Entity& e, const OverheadAnchor& a)
{
    const char* name = signboard_icon_name(e.npc_icon);
    if (!name)
        return;
    const auto icon = g.data.signboard_icons.find(name);
    if (icon == g.data.signboard_icons.end()) {
        if (g.data.signboards_missing_logged.insert(name).second)
            log_write("Signboard: %s.bmp not found in ZOTH\n", name);
        return;
    }
    if (icon->second.texture == 0)
        return;
    const OverlayBox box = signboard_box(a.ax, a.top, icon->second.width, icon->second.height);
    pass.draw->AddImage(texture_id(icon->second.texture), ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), ImVec2(0, 0),
                        ImVec2(1, 1), rgba(255, 255, 255, 255));
}

void draw_quest_icon(const OverheadPass& pass, const EmotionSprite& sprite, const Entity& e, const OverheadAnchor& a,
                     uint32_t now)
{
    // The network client keeps 0xFFFF (and the message's 9999) as "no quest effect".
    const int16_t effect = static_cast<int16_t>(e.quest_effect);
    if (!sprite.loaded || effect < 0 || e.quest_effect == 9999)
        return;
    // Quest icons start at action 80 of the emotion sheet, so quest_effect 2 plays action 82.
    draw_emotion_action(pass, sprite, effect + 80, a.ax, a.top - 40.0f, now, 255);
}

void draw_emotion_bubble(const OverheadPass& pass, const EmotionSprite& sprite, const Entity& e,
                         const OverheadAnchor& a, uint32_t now, uint32_t now_steady)
{
    const int16_t emotion = static_cast<int16_t>(e.emotion);
    if (!sprite.loaded || emotion < 0)
        return;
    // Two clocks are in use: now_steady ages the emotion, while now picks the animation frame.
    const float alpha = emotion_alpha(now_steady, e.emotion_at);
    if (alpha < 0.0f)
        return;
    // The emotion number is itself the action index. An opacity of 0.5 becomes 127.
    draw_emotion_action(pass, sprite, emotion, a.ax, a.top - 10.0f, now, static_cast<int>(255.0f * alpha));
}

void draw_overhead_text(const OverheadPass& pass, const Entity& e, const OverheadAnchor& a, uint32_t now_steady)
{
    if (e.chat_bubble.empty())
        return;
    const float alpha = overhead_text_alpha(now_steady, e.chat_bubble_ms);
    if (alpha < 0.0f)
        return;
    // Only the draw list, font and size are set, as text_size and add_text read nothing else. Font
    // and size fall back together so that they belong to each other.
    const OverheadPass body{pass.draw, ui_font_body ? ui_font_body : pass.font,
                            ui_font_body ? ui_font_body->FontSize : pass.font_size};
    const ImVec2 size = text_size(body, e.chat_bubble, 200.0f);
    // This box does not enter overlay_boxes, so it neither moves nor pushes the stacked bubbles.
    const float x = a.ax - size.x / 2, y = a.top - size.y - 20.0f;
    pass.draw->AddRectFilled(ImVec2(x - 4, y - 2), ImVec2(x + size.x + 4, y + size.y + 2),
                             rgba(0, 0, 0, static_cast<int>(160 * alpha)), 3.0f);
    add_text(body, x, y, rgba(255, 255, 200, static_cast<int>(255 * alpha)), e.chat_bubble, 200.0f);
}

void draw_speech_bubble(const OverheadPass& pass, OverheadState& state, const Entity& e, const ChatBubble& bubble,
                        const OverheadAnchor& a)
{
    const std::string text = speech_bubble_text(e.name, bubble.text);
    const ImVec2 size = text_size(pass, text);
    const OverlayBox box = stack_box(state.overlay_boxes, speech_bubble_box(a.ax, a.top, size.x, size.y));
    pass.draw->AddRectFilled(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), rgba(0, 0, 0, 180), 4.0f);
    pass.draw->AddRect(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), rgba(255, 220, 120, 200), 4.0f, 0, 1.0f);
    add_text(pass, box.x0 + 6, box.y0 + 3, rgba(255, 255, 255, 255), text);
}

namespace {

// One room sign in its box; hovered signs are brighter.
void draw_sign_box(const OverheadPass& pass, const OverlayBox& box, const std::string& text, bool hovered)
{
    pass.draw->AddRectFilled(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1),
                             hovered ? rgba(40, 60, 100, 220) : rgba(20, 40, 80, 200), 4.0f);
    pass.draw->AddRect(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1),
                       hovered ? rgba(140, 180, 255, 255) : rgba(100, 140, 220, 200), 4.0f, 0, 1.0f);
    add_text(pass, box.x0 + 8, box.y0 + 4, rgba(220, 230, 255, 255), text);
}

} // namespace

RoomSignClick draw_room_sign(const OverheadPass& pass, OverheadState& state, const ChatRoomInfo& room,
                             const OverheadAnchor& a, bool in_room)
{
    const std::string text = room_sign_text(room);
    const ImVec2 size = text_size(pass, text);
    const OverlayBox box = stack_box(state.overlay_boxes, room_sign_box(a.ax, a.top, size.x, size.y));
    // Tested on the stacked box, which is where the sign is drawn.
    const bool hovered = !pass.gui_wants_mouse && box_contains(box, pass.mouse_x, pass.mouse_y);
    draw_sign_box(pass, box, text, hovered);
    // Kept apart from overlay_boxes, which holds speech bubbles too, so that a press can be tested
    // against signs alone.
    state.sign_boxes.push_back(box);
    return room_sign_click(hovered, pass.clicked, in_room, room);
}

void draw_own_room_sign(const OverheadPass& pass, OverheadState& state, const ChatRoomInfo& room, float sx, float sy)
{
    const std::string text = room_sign_text(room);
    const ImVec2 size = text_size(pass, text);
    // The own sign stands on the foot point itself (no sprite top is known here).
    const OverlayBox box = stack_box(state.overlay_boxes, room_sign_box(sx, sy, size.x, size.y));
    draw_sign_box(pass, box, text, false);
}

// =====================================================================================
// The pass
// =====================================================================================

bool overhead_pass_begin(Game& g)
{
    OverheadState& state = g.overhead;
    // Boxes left from the last pass would push this pass's bubbles up.
    state.overlay_boxes.clear();
    state.sign_boxes.clear();
    if (g.frame.app_state != RENDERING || !g.net || !g.map.map_ready) {
        // Lines that arrive outside the map never become bubbles.
        state.chat_bubbles.clear();
        state.chat_seen_count = g.net ? g.net->chat_.log.size() : 0;
        return false;
    }
    return true;
}

namespace {

// The entity's speech bubble while it lasts; null when it says nothing.
const ChatBubble* live_bubble(const OverheadState& state, uint32_t id, uint32_t now)
{
    // The pointer leads into the map and is valid until that entry is erased.
    const auto bubble = state.chat_bubbles.find(id);
    return bubble != state.chat_bubbles.end() && now < bubble->second.expiry ? &bubble->second : nullptr;
}

} // namespace

// bubble_stamps keeps a spoken line from showing twice. While the bubble lives, the text's stamp
// is recorded. The bubble ends after 5000 ms, but overhead_text_alpha would show the text until
// its age passes 9999 ms, so a matching stamp suppresses it. A later text has another stamp and is
// drawn.
void overhead_entity_upper(const OverheadPass& pass, Game& g, const Entity& e, const OverheadAnchor& a, bool plate,
                           uint32_t now, uint32_t now_steady)
{
    OverheadState& state = g.overhead;
    const EmotionSprite& emotion = g.data.emotion_sprite;
    // The signboard follows an NPC's drawn name plate: with NPC names off there is none.
    if (plate && EntityDb::classify(e.job) == 1)
        draw_signboard(pass, g, e, a);
    draw_quest_icon(pass, emotion, e, a, now);
    draw_emotion_bubble(pass, emotion, e, a, now, now_steady);
    // A public chat line is also the speaker's overhead text: it is shown once, as the
    // speech bubble; texts that came without a bubble (a script's) show as overhead text.
    if (live_bubble(state, e.id, now))
        state.bubble_stamps[e.id] = e.chat_bubble_ms;
    else if (const auto shown = state.bubble_stamps.find(e.id);
             shown == state.bubble_stamps.end() || shown->second != e.chat_bubble_ms)
        draw_overhead_text(pass, e, a, now_steady);
}

void overhead_entity_lower(const OverheadPass& pass, Game& g, const Entity& e, const OverheadAnchor& a, uint32_t now)
{
    OverheadState& state = g.overhead;
    KeshNet& net = *g.net;
    // The bubble is placed before the sign, so where the two would overlap the sign is the one
    // pushed up.
    if (const ChatBubble* bubble = live_bubble(state, e.id, now))
        draw_speech_bubble(pass, state, e, *bubble, a);
    if (const auto room = net.chat_rooms_.signs.find(e.id); room != net.chat_rooms_.signs.end()) {
        switch (draw_room_sign(pass, state, room->second, a, net.chat_rooms_.current.in_room)) {
        case RoomSignClick::Join:
            net.send_join_chatroom(room->second.room_id, "");
            break;
        case RoomSignClick::AskPassword:
            state.chat_room.open_password_prompt(room->second.room_id);
            break;
        case RoomSignClick::None:
            break;
        }
    }
}

void overhead_pass_end(Game& g, const OverheadPass& pass)
{
    OverheadState& state = g.overhead;
    KeshNet& net = *g.net;
    // Without this the map would keep an entry for every speaker ever met.
    std::erase_if(state.bubble_stamps, [&net](const auto& b) { return net.world_.entities.count(b.first) == 0; });
    // draw_own_character sets own_sx and own_sy together with this flag; without the flag they are
    // left from an earlier frame.
    if (g.own.own_on_screen)
        if (const auto room = net.chat_rooms_.signs.find(net.character_.entity_id); room != net.chat_rooms_.signs.end())
            draw_own_room_sign(pass, state, room->second, g.own.own_sx, g.own.own_sy);
    // Called in every pass, clicked or not, because an open ImGui popup has to be submitted each
    // frame.
    state.chat_room.draw_password_popup(net);
}
