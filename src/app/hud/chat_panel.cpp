/*
 * Draws the chat panel with ImGui and turns a typed line into a network action, a local message or
 * nothing. On Enter or Send the text goes from draw_chat_panel to chat_panel_send, which snapshots
 * the game state into a ChatSendContext; chat_send_decision picks an action from that without
 * touching the network, and apply_chat_send carries it out. The history, suggestion, stat and
 * height helpers work on plain values, so their rules stand apart from the GUI. Panel state lives
 * in g.hud.chat, and flags in g.frame carry requests from one frame to a later one, such as taking
 * the keyboard or scrolling the log.
 */
#include "app/hud/chat_panel.h"

#include "app/game.h"
#include "app/hud/hud_status.h"
#include "platform/ascii.h"
#include "resources/map_name_table.h"
#include "services/log.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <imgui.h>
#include <imgui_internal.h>

// =============================================================================================
// Tables
// =============================================================================================

// clang-format off
const EmoteCommand EMOTE_CMDS[EMOTE_COMMAND_COUNT] = {
    {"/!", 0},      {"/?", 1},      {"/ho", 2},     {"/lv", 2},      {"/swt", 4},   {"/ic", 5},
    {"/ag", 6},     {"/an", 7},     {"/$", 8},      {"/...", 9},     {"/gawi", 10}, {"/bawi", 11},
    {"/bo", 12},    {"/thx", 15},   {"/kek", 16},   {"/sry", 17},    {"/heh", 18},  {"/swt2", 19},
    {"/gg", 21},    {"/??", 22},    {"/huk", 23},   {"/ok", 24},     {"/no", 25},   {"/help", 26},
    {"/go", 27},    {"/sob", 28},   {"/cry", 28},   {"/kik", 29},    {"/kis", 30},  {"/chup", 30},
    {"/kis2", 31},  {"/chupchup", 31}, {"/pif", 32}, {"/bzz", 35},   {"/stare", 35}, {"/cool", 37},
    {"/awsm", 37},  {"/slur", 38},  {"/shy", 39},   {"/pat", 40},    {"/mp", 41},   {"/sexy", 42},
    {"/com", 43},   {"/yawn", 44},  {"/grat", 45},  {"/hp", 46},     {"/fsh", 51},  {"/spin", 52},
    {"/dum", 54},   {"/crwd", 55},  {"/otl", 56},   {"/desp", 56},   {"/love", 64},
};

// The texts offered while a command is typed, in the order they are listed. The first nine are
// handled by their own branches of chat_send_decision; the rest repeat the texts of EMOTE_CMDS. An
// emote added there alone would work when typed in full but would not be suggested.
const char* const SLASH_CMDS[SLASH_COMMAND_COUNT] = {
    "/sit", "/stand", "/where", "/str+", "/agi+", "/vit+", "/int+", "/dex+", "/luk+",
    "/!", "/?", "/ho", "/lv", "/swt", "/ic", "/ag", "/an", "/$", "/...", "/gawi", "/bawi", "/bo",
    "/thx", "/kek", "/sry", "/heh", "/swt2", "/gg", "/??", "/huk", "/ok", "/no", "/help", "/go",
    "/sob", "/cry", "/kik", "/kis", "/chup", "/kis2", "/chupchup", "/pif", "/bzz", "/stare", "/cool",
    "/awsm", "/slur", "/shy", "/pat", "/mp", "/sexy", "/com", "/yawn", "/grat", "/hp", "/fsh", "/spin",
    "/dum", "/crwd", "/otl", "/desp", "/love",
};
// clang-format on

namespace {

using ascii::equal_folded;
using ascii::lower;

// An empty prefix fits every text. The size test keeps a text shorter than the prefix from being
// compared at all.
bool starts_folded(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equal_folded(text.substr(0, prefix.size()), prefix);
}

} // namespace

// =============================================================================================
// Sending
// =============================================================================================

int emote_command_id(std::string_view text)
{
    // The whole text has to equal an entry, upper or lower case alike: "/LV" gives 2, while "/lv
    // hello" gives -1 and is later sent as ordinary chat. Several texts may share one id.
    for (const EmoteCommand& e : EMOTE_CMDS)
        if (equal_folded(text, e.text))
            return e.emote_id;
    return -1;
}

// Status points needed to raise a stat from value to value + 1. The division drops the remainder,
// so the price steps up after each ten: values 1 to 10 cost 2, 11 to 20 cost 3, and 99 costs 108 /
// 10 + 1 = 11.
int32_t stat_raise_cost(int32_t value) { return (value + 9) / 10 + 1; }

int stat_command_index(std::string_view text)
{
    // The form is fixed by position: a slash, three letters, a plus and a blank, as in "/str+ 10".
    // The length is tested first so that the index reads after it stay inside the text.
    if (text.size() < 6 || text[0] != '/' || text[4] != '+' || text[5] != ' ')
        return -1;
    // The index found here also picks the entry in the stats array and in the plan, so
    // STAT_COMMAND_NAMES must keep the same order as those.
    for (int i = 0; i < 6; ++i)
        if (equal_folded(text.substr(1, 3), STAT_COMMAND_NAMES[i]))
            return i;
    return -1;
}

// Works out how many points can be bought, one at a time, and reports in one of three ways: an
// untouched result when the text is no stat command, a line alone when nothing can be raised, or a
// plan with a line describing it. Nothing is sent from here.
StatAllocation allocate_stat(std::string_view text, const uint16_t stats[6], uint32_t status_points)
{
    StatAllocation out;
    const int stat = stat_command_index(text);
    if (stat < 0)
        return out;
    // The amount: decimal digits after the prefix, blanks skipped; anything else is no amount.
    size_t pos = 6;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // The cap is applied at each digit, so a long run of digits cannot overflow; it simply stays
    // at 1000000. Reading ends at the first character that is not a digit, so "10x" counts as 10.
    int64_t amount = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        amount = std::min<int64_t>(amount * 10 + (text[pos] - '0'), 1000000);
        ++pos;
    }
    if (negative)
        amount = -amount;
    // Without digits the amount is still 0, so a missing amount, a zero and a negative one all end
    // in the usage line.
    if (amount <= 0) {
        out.line = "Usage: /str+ 10";
        return out;
    }
    const int32_t current = stats[stat];
    // A stat stops at 250. From 250 upwards the amount becomes zero or less, the loop below does
    // not run, and the maximum message further down is chosen.
    amount = std::min<int64_t>(amount, 250 - current);
    int64_t cost = 0;
    int32_t taken = 0;
    // Each point is priced at the value reached so far, and the loop stops at the first one that
    // cannot be paid. With a stat of 9, an amount of 3 and 5 status points: 2, then 2 more makes
    // 4, then 3 more would make 7, so two points are taken at a cost of 4.
    while (taken < amount) {
        const int64_t next = cost + stat_raise_cost(current + taken);
        if (next > static_cast<int64_t>(status_points))
            break;
        cost = next;
        ++taken;
    }
    char line[160];
    // Tested before the shortage of points, because a stat at its maximum also has taken == 0 and
    // would otherwise get the wrong message.
    if (current >= 250) {
        std::snprintf(line, sizeof line, "%s is already at its maximum (250).", STAT_COMMAND_NAMES[stat]);
        out.line = line;
        return out;
    }
    if (taken == 0) {
        // The count is unsigned and is limited to the largest int before the cast, so a huge value
        // does not print as negative.
        std::snprintf(line, sizeof line, "Not enough status points (have %d, need %d for +1).",
                      static_cast<int>(std::min<uint32_t>(status_points, 0x7FFFFFFF)), stat_raise_cost(current));
        out.line = line;
        return out;
    }
    // The plan holds target values for the six stats, not increments: five keep their current
    // value and the chosen one gets its new total.
    for (int i = 0; i < 6; ++i)
        out.plan[static_cast<size_t>(i)] = stats[i];
    out.plan[static_cast<size_t>(stat)] = current + taken;
    out.plan_sent = true;
    out.points = taken;
    out.cost = static_cast<int32_t>(cost);
    std::snprintf(line, sizeof line, "Allocating %d points to %s (%d -> %d, cost %d SP)", taken,
                  STAT_COMMAND_NAMES[stat], current, current + taken, out.cost);
    out.line = line;
    return out;
}

std::string where_line(const std::string& map_name, const MapNameTable* names, float x, float y)
{
    // The cast cuts off the fraction, so 102.9 is shown as 102.
    const int cx = static_cast<int>(x), cy = static_cast<int>(y);
    char line[256];
    const MapNameEntry* entry = nullptr;
    // Both the table and the entry may be missing; entry then stays null and the raw map name is
    // printed by itself.
    if (names) {
        const auto it = names->entries.find(map_name);
        if (it != names->entries.end())
            entry = &it->second;
    }
    // The longest form needs a subtitle, the next just an entry. For a map "m1" at 10, 20 the
    // forms read "Name, Subtitle (m1 10, 20)", "Name (m1 10, 20)" and "m1 (10, 20)". Text beyond
    // the buffer is cut.
    if (entry && !entry->subtitle.empty())
        std::snprintf(line, sizeof line, "%s, %s (%s %d, %d)", entry->name.c_str(), entry->subtitle.c_str(),
                      map_name.c_str(), cx, cy);
    else if (entry)
        std::snprintf(line, sizeof line, "%s (%s %d, %d)", entry->name.c_str(), map_name.c_str(), cx, cy);
    else
        std::snprintf(line, sizeof line, "%s (%d, %d)", map_name.c_str(), cx, cy);
    return line;
}

// The tests run from the most specific to the most general, and the first that fits decides: local
// commands, then emotes, then "@" lines, then the selected channel. The result is data for
// apply_chat_send.
ChatSend chat_send_decision(const std::string& text, const ChatSendContext& c)
{
    ChatSend s;
    // Both words lead to the same toggle, and these two must be typed in lower case, unlike the
    // commands below. While the character walks, the line is swallowed without a message.
    if (text == "/sit" || text == "/stand") {
        s.kind = c.own_walking ? ChatSendKind::Nothing : ChatSendKind::SitToggle;
        return s;
    }
    // Once the prefix is a stat command the function returns here even when no point can be
    // bought, so a failed allocation ends as a local line and does not go out as chat.
    if (stat_command_index(text) >= 0) {
        const StatAllocation a = allocate_stat(text, c.stats, c.status_points);
        s.kind = a.plan_sent ? ChatSendKind::StatPlan : ChatSendKind::SystemLine;
        s.plan = a.plan;
        s.note = a.line;
        return s;
    }
    if (equal_folded(text, "/where")) {
        s.kind = ChatSendKind::SystemLine;
        s.note = where_line(c.map_name, c.map_names, c.pos_x, c.pos_y);
        return s;
    }
    // A slash text that is no emote is not an error: it falls through and is sent as ordinary text
    // to the selected channel.
    if (!text.empty() && text[0] == '/') {
        const int emote = emote_command_id(text);
        if (emote >= 0) {
            s.kind = ChatSendKind::Emote;
            s.emote = static_cast<uint8_t>(emote);
            return s;
        }
    }
    s.text = text;
    // A line that starts with "@" is a command to the server, which reads commands in public
    // chat: in the party's, the guild's or a whisper's channel it would go to those people.
    if (!text.empty() && text[0] == '@') {
        s.kind = ChatSendKind::Chat;
        return s;
    }
    switch (c.channel) {
    case CH_PARTY:
        if (c.in_party) {
            s.kind = ChatSendKind::PartyChat;
        } else {
            s.kind = ChatSendKind::SystemLine;
            s.note = "You are not in a party.";
        }
        break;
    case CH_GUILD:
        if (c.guild_id != 0) {
            s.kind = ChatSendKind::GuildChat;
        } else {
            s.kind = ChatSendKind::SystemLine;
            s.note = "You are not in a guild.";
        }
        break;
    case CH_WHISPER:
        if (!c.whisper_target.empty()) {
            s.kind = ChatSendKind::Whisper;
            s.target = c.whisper_target;
        } else {
            s.kind = ChatSendKind::SystemLine;
            s.note = "No whisper target set.";
        }
        break;
    // A named channel is reached as a whisper whose target is the channel's name. With no name
    // there is nobody to address, so nothing is sent.
    case CH_NAMED:
        s.kind = c.named_channel.empty() ? ChatSendKind::Nothing : ChatSendKind::Whisper;
        s.target = c.named_channel;
        break;
    default:
        s.kind = ChatSendKind::Chat;
        break;
    }
    // The text was stored before the channel was checked; it is dropped again where nothing goes
    // out, so a refused line does not travel on in the result.
    if (s.kind == ChatSendKind::SystemLine || s.kind == ChatSendKind::Nothing)
        s.text.clear();
    return s;
}

// Carries out a decision with at most one network call, then shows the note if there is one. A
// stat plan has both: the plan is set and its line is shown.
void apply_chat_send(KeshNet& net, const ChatSend& s)
{
    switch (s.kind) {
    case ChatSendKind::Nothing:
    case ChatSendKind::SystemLine:
        break;
    case ChatSendKind::SitToggle:
        net.send_sit_stand_toggle();
        break;
    case ChatSendKind::StatPlan:
        net.set_stat_plan(s.plan);
        break;
    case ChatSendKind::Emote:
        net.send_emote(s.emote);
        break;
    case ChatSendKind::Chat:
        net.send_chat(s.text);
        break;
    case ChatSendKind::PartyChat:
        net.send_party_chat(s.text);
        break;
    case ChatSendKind::GuildChat:
        net.send_guild_chat(s.text);
        break;
    case ChatSendKind::Whisper:
        net.send_whisper(s.target, s.text);
        break;
    }
    if (!s.note.empty())
        net.push_system_message(s.note);
}

// =============================================================================================
// History and suggestions
// =============================================================================================

void push_chat_history(std::vector<std::string>& history, const std::string& text)
{
    // Newest first. Only a repeat of the latest entry is skipped, so sending a, b, a keeps three
    // entries.
    if (!history.empty() && history.front() == text)
        return;
    history.insert(history.begin(), text);
    if (history.size() > CHAT_HISTORY_MAX)
        history.resize(CHAT_HISTORY_MAX);
}

// Position -1 stands for the empty line and 0 for the newest entry. With three entries, going
// older gives 0, 1, 2 and then stays at 2; going newer counts down and stays at -1.
int chat_history_step(int position, bool older, size_t history_size)
{
    if (history_size == 0)
        return position;
    if (older)
        return std::min(position + 1, static_cast<int>(history_size) - 1);
    return std::max(position - 1, -1);
}

bool suggestion_matches(std::string_view candidate, std::string_view text)
{
    // Only the shared length is compared, so either side may be the start of the other: "/s"
    // matches "/sit", and "/str+ 10" still matches "/str+", which keeps the command listed while
    // its argument is typed. An empty text matches everything.
    const size_t n = std::min(candidate.size(), text.size());
    for (size_t i = 0; i < n; ++i)
        if (lower(candidate[i]) != lower(text[i]))
            return false;
    return true;
}

// Returns positions in candidates, not copies, so the result is valid only together with the list
// it was made from.
std::vector<int> matching_suggestions(const std::vector<std::string>& candidates, std::string_view text)
{
    std::vector<int> out;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (suggestion_matches(candidates[i], text))
            out.push_back(static_cast<int>(i));
    return out;
}

// Server commands come first, then the built-in ones. A null pointer leaves just the built-in
// list.
std::vector<std::string> suggestion_candidates(const std::vector<std::string>* server_commands)
{
    std::vector<std::string> out;
    if (server_commands)
        out = *server_commands;
    out.insert(out.end(), SLASH_CMDS, SLASH_CMDS + SLASH_COMMAND_COUNT);
    return out;
}

bool enter_completes(std::string_view text, std::string_view selected)
{
    // The text must be strictly shorter than the candidate and hold no blank: with "/where"
    // selected, "/wh" is completed, while "/where" itself is sent. Without the length test, Enter
    // on a finished command would complete it again instead of sending it.
    if (text.size() >= selected.size() || text.find(' ') != std::string_view::npos)
        return false;
    return starts_folded(selected, text);
}

int suggestion_step(int selected, bool up, int count)
{
    if (count <= 0)
        return 0;
    // The selection wraps at both ends: with five entries, up from 0 gives 4 and down from 4 gives
    // 0.
    if (up)
        return selected <= 0 ? count - 1 : selected - 1;
    return selected >= count - 1 ? 0 : selected + 1;
}

bool chat_takes_keyboard(const ChatPointer& p)
{
    // The pointer must rest on the panel or on no window at all, so that hovering another window
    // does not pull the keyboard away from it.
    return !p.modal_open && !p.popup_open && (p.on_panel || p.on_no_window);
}

int nearest_chat_height_preset(float height)
{
    int best = 0;
    // The comparison is strict, so a height exactly between two presets keeps the one with the
    // lower index.
    for (int i = 1; i < 4; ++i)
        if (std::abs(CHAT_HEIGHT_PRESET_PX[i] - height) < std::abs(CHAT_HEIGHT_PRESET_PX[best] - height))
            best = i;
    return best;
}

// The upper limit is applied last and wins on a small display: 100 on a display 1080 high becomes
// 170, but on one 200 high the result is 120, below the usual minimum.
float clamp_chat_height(float height, float display_h) { return std::min(std::max(height, 170.0f), display_h - 80.0f); }

// =============================================================================================
// The panel
// =============================================================================================

namespace {

constexpr int PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

// The name is borrowed, not copied. For a named channel it points into the panel state, so it must
// be used before named_channel changes.
struct ChannelLook {
    const char* name;
    ImVec4 colour;
};

ChannelLook channel_look(const ChatPanelState& s)
{
    switch (s.channel) {
    case CH_PARTY:
        return {"Party", ImVec4(0.3f, 0.9f, 0.85f, 1)};
    case CH_GUILD:
        return {"Guild", ImVec4(0.6f, 1.0f, 0.3f, 1)};
    case CH_WHISPER:
        return {"Whisper", ImVec4(1.0f, 0.55f, 0.75f, 1)};
    case CH_NAMED:
        return {s.named_channel.c_str(), ImVec4(1.0f, 0.698f, 0.251f, 1)};
    default:
        return {"Normal", ImVec4(0.878f, 0.878f, 0.878f, 1)};
    }
}

void save_settings(Game& g) { settings_save(g.settings, g.hud.settings_path); }

// Up and Down in the input line.
int chat_history_callback(ImGuiInputTextCallbackData* data)
{
    ChatPanelState& s = *static_cast<ChatPanelState*>(data->UserData);
    if (data->EventFlag != ImGuiInputTextFlags_CallbackHistory)
        return 0;
    const bool up = data->EventKey == ImGuiKey_UpArrow;
    // While suggestions are open the arrows move through them and leave the text alone; otherwise
    // they walk the history. The popup is drawn after the input, so the matches counted here are
    // those of the previous frame.
    if (s.suggest_active) {
        s.suggest_selected = suggestion_step(s.suggest_selected, up, static_cast<int>(s.suggest_matches.size()));
        return 0;
    }
    if (s.history.empty())
        return 0;
    s.history_pos = chat_history_step(s.history_pos, up, s.history.size());
    // ImGui edits its own buffer while the field is active, so the text is replaced through the
    // callback data; writing to s.input here would not reach the field. At position -1 the line is
    // left empty.
    data->DeleteChars(0, data->BufTextLen);
    if (s.history_pos >= 0)
        data->InsertChars(0, s.history[static_cast<size_t>(s.history_pos)].c_str());
    return 0;
}

void resize_grip(Game& g, float display_h)
{
    ChatPanelState& s = g.hud.chat;
    const ImVec2 wpos = ImGui::GetWindowPos();
    const ImVec2 wsize = ImGui::GetWindowSize();
    // The grip is placed over the panel's top right corner. The cursor is put back at the end, so
    // the grip takes no room from the layout that follows.
    const ImVec2 keep = ImGui::GetCursorPos();
    ImGui::SetCursorScreenPos(ImVec2(wpos.x + wsize.x - 16, wpos.y + 2));
    ImGui::InvisibleButton("##chat_resize", ImVec2(14, 14));
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    if (hovered || held)
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImVec4 colour = ui_style::COL_GOLD;
    if (!held)
        colour = ImVec4(1.0f, 0.698f, 0.251f, hovered ? 0.45f : 0.18f);
    ImGui::GetWindowDrawList()->AddTriangleFilled(a, ImVec2(b.x, a.y), b, ImGui::GetColorU32(colour));
    if (held) {
        // The panel is anchored by its bottom edge, so dragging up, a negative movement, makes it
        // taller: -10 adds 10 pixels. The window size was set before this call, so the change
        // shows in the next frame.
        const float dy = ImGui::GetIO().MouseDelta.y;
        if (dy != 0.0f) {
            g.frame.chat_height = clamp_chat_height(g.frame.chat_height - dy, display_h);
            g.frame.chat_height_index = nearest_chat_height_preset(g.frame.chat_height);
        }
    }
    // resize_active still holds the previous frame's state, which makes this the frame of release.
    // Saving here writes the file once per drag, and only if the nearest preset changed; the
    // setting stores the preset's index, not the height in pixels.
    if (s.resize_active && !held && g.frame.chat_height_index != g.settings.chat_height_preset) {
        g.settings.chat_height_preset = g.frame.chat_height_index;
        save_settings(g);
    }
    s.resize_active = held;
    ImGui::SetCursorPos(keep);
}

void side_buttons(Game& g, float height)
{
    ImGui::BeginChild("##chat_btns", ImVec2(16, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 1));
    // Height of four buttons, the three gaps between them and one more for the Spacing call. With
    // a spacing of 4 that is 64 + 12 + 4 = 80, so in a column 200 high the buttons start at 120
    // and sit at the bottom. A column too low for them starts at 0.
    const float buttons = 4 * 16 + 3 * ImGui::GetStyle().ItemSpacing.y + ImGui::GetStyle().ItemSpacing.y;
    ImGui::SetCursorPosY(std::max(0.0f, height - buttons));
    float& scale = g.settings.chat_font_scale;
    if (ImGui::Button("+##chatfont", ImVec2(16, 16))) {
        scale = std::min(scale + 0.1f, 2.0f);
        save_settings(g);
    }
    if (ImGui::Button("-##chatfont", ImVec2(16, 16))) {
        scale = std::max(scale - 0.1f, 0.5f);
        save_settings(g);
    }
    if (ImGui::Button("1##chatfont", ImVec2(16, 16))) {
        scale = 1.0f;
        save_settings(g);
    }
    ImGui::Spacing();
    const bool cycle = ImGui::Button("^##chatheight", ImVec2(16, 16));
    if (cycle) {
        // Goes through the four presets and back to the first: index 3 gives (3 + 1) % 4 = 0. A
        // height set by dragging is replaced by the next preset.
        g.frame.chat_height_index = (g.frame.chat_height_index + 1) % 4;
        g.frame.chat_height = CHAT_HEIGHT_PRESET_PX[g.frame.chat_height_index];
        g.settings.chat_height_preset = g.frame.chat_height_index;
        save_settings(g);
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Cycle chat height (F10)");
    // Rewritten each time the buttons are drawn. draw_chat_panel reads the flag earlier in the
    // frame, so a value set here or by chat_panel_send is seen once, in the next frame, and then
    // cleared.
    g.frame.chat_height_dirty = cycle ? 1 : 0;
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

void channel_combo(Game& g)
{
    ChatPanelState& s = g.hud.chat;
    const ChannelLook look = channel_look(s);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::CalcTextSize(look.name).x + style.FramePadding.x * 2 + ImGui::GetFrameHeight() + 8.0f;
    ImGui::SetNextItemWidth(width);
    // The colour is meant for the closed box alone. It is popped before the early return and
    // before the entries are drawn, so the list keeps the normal text colour and the style stack
    // stays balanced.
    ImGui::PushStyleColor(ImGuiCol_Text, ui_style::themed(look.colour));
    const bool open = ImGui::BeginCombo("##chat_ch", look.name, ImGuiComboFlags_NoArrowButton);
    ImGui::PopStyleColor();
    if (!open)
        return;
    static const char* const FIXED[4] = {"Normal", "Party", "Guild", "Whisper"};
    // The loop index is stored directly as the channel, so the order of FIXED must agree with the
    // channel constants.
    for (int i = 0; i < 4; ++i) {
        const bool current = s.channel == i;
        if (ImGui::Selectable(FIXED[i], current)) {
            s.channel = i;
            s.named_channel.clear();
        }
        if (current)
            ImGui::SetItemDefaultFocus();
    }
    if (!g.hud.chat_window.known_channels.empty()) {
        ImGui::Separator();
        for (const std::string& name : g.hud.chat_window.known_channels) {
            const bool current = s.channel == CH_NAMED && s.named_channel == name;
            if (ImGui::Selectable(name.c_str(), current)) {
                s.channel = CH_NAMED;
                s.named_channel = name;
            }
            if (current)
                ImGui::SetItemDefaultFocus();
        }
    }
    // The list opens at its top, with "Normal" in sight, also when the current channel is one
    // of many named ones further down (its default focus would scroll the list to it).
    if (ImGui::IsWindowAppearing())
        ImGui::SetScrollY(0.0f);
    ImGui::EndCombo();
}

void suggestion_popup(Game& g, ImVec2 input_min, ImVec2 input_max, float display_h)
{
    ChatPanelState& s = g.hud.chat;
    ImGui::SetNextWindowSizeConstraints(ImVec2(360, 0), ImVec2(440, 260));
    // The list opens away from the nearer screen edge. In the lower half its bottom left corner is
    // pinned 2 pixels above the input, so it grows upwards as matches are added; in the upper half
    // it hangs below.
    const bool above = input_min.y > display_h * 0.5f;
    ImGui::SetNextWindowPos(above ? ImVec2(input_min.x, input_min.y - 2) : ImVec2(input_min.x, input_max.y + 2),
                            ImGuiCond_Always, above ? ImVec2(0, 1) : ImVec2(0, 0));
    ImGui::SetNextWindowBgAlpha(0.95f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 4));
    // NoFocusOnAppearing leaves the keyboard with the input line, so typing goes on while the list
    // opens.
    ImGui::Begin("##chat_suggest", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize);
    // Raises the list in drawing order without giving it the focus, so the panel does not cover
    // it.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    if (s.suggest_matches.empty()) {
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "(no matches)");
    } else {
        for (size_t i = 0; i < s.suggest_matches.size(); ++i) {
            const std::string& text = s.suggest_candidates[static_cast<size_t>(s.suggest_matches[i])];
            const bool selected = static_cast<int>(i) == s.suggest_selected;
            ImGui::PushID(static_cast<int>(i));
            // A click fills in the command but does not send it, which leaves room for arguments.
            // The focus request brings the keyboard back to the line.
            if (ImGui::Selectable(text.c_str(), selected)) {
                std::snprintf(s.input, sizeof s.input, "%s", text.c_str());
                g.frame.chat_focus_request = 1;
            }
            // Keeps the entry chosen with the arrow keys in sight when the list is longer than its
            // window.
            if (selected)
                ImGui::SetScrollHereY(0.5f);
            ImGui::PopID();
        }
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

} // namespace

// Sends the current input line and clears it. An empty line or a missing connection leaves the
// text and the history as they are.
void chat_panel_send(Game& g)
{
    ChatPanelState& s = g.hud.chat;
    const std::string text = s.input;
    if (text.empty() || !g.net)
        return;
    // Recorded before the decision, so a refused or mistyped line can also be recalled and
    // corrected. Resetting the position makes the next Up start at the newest entry.
    push_chat_history(s.history, text);
    s.history_pos = -1;
    KeshNet& net = *g.net;
    ChatSendContext c;
    c.channel = s.channel;
    c.named_channel = s.named_channel;
    c.whisper_target = s.whisper_target;
    c.own_walking = net.walk_.walking;
    c.in_party = net.party_.in_party;
    c.guild_id = net.affiliation_.guild_id;
    std::copy(net.status_.stats, net.status_.stats + 6, c.stats);
    c.status_points = net.status_.status_points;
    c.map_name = net.character_.map_name;
    c.map_names = &g.data.map_names;
    c.pos_x = net.walk_.visual_pos[0];
    c.pos_y = net.walk_.visual_pos[1];
    apply_chat_send(net, chat_send_decision(text, c));
    s.input[0] = 0;
    g.frame.chat_focus_request = 1;
    // Makes the next draw scroll the active tab.
    g.frame.chat_height_dirty = 1;
}

// Needs g.net to be set. The order inside matters: the scroll flag is read before side_buttons
// rewrites it, the focus request is served just before the input, and the suggestions come last
// because they depend on what the input did in this frame.
void draw_chat_panel(Game& g)
{
    ChatPanelState& s = g.hud.chat;
    KeshNet& net = *g.net;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    HudLayout& layout = g.hud_layout;

    // Repeated each frame because the display may have become smaller since the height was chosen.
    g.frame.chat_height = clamp_chat_height(g.frame.chat_height, display.y);
    layout.adjust_for_resize(HudLayout::CHAT, g.frame.chat_height, 1.0f);
    layout.begin_pos(HudLayout::CHAT, ImVec2(CHAT_PANEL_X, display.y - 8), ImVec2(0, 1));
    ImGui::SetNextWindowSize(ImVec2(CHAT_PANEL_W, g.frame.chat_height), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.78f);
    const bool shown = ImGui::Begin("##chat", nullptr, HudLayout::filter_flags(PANEL_FLAGS));
    layout.track(HudLayout::CHAT);
    // ImGui requires End even when Begin returns false. The body font is pushed after this point,
    // so there is nothing to pop on this path.
    if (!shown) {
        ImGui::End();
        return;
    }
    resize_grip(g, display.y);
    if (ui_font_body)
        ImGui::PushFont(ui_font_body);

    ChatWindow& cw = g.hud.chat_window;
    cw.font_scale = g.settings.chat_font_scale;
    // The active tab may be out of range, for instance with no tabs, so the index is checked
    // before use.
    if (g.frame.chat_height_dirty && cw.active_tab >= 0 && cw.active_tab < static_cast<int>(cw.tabs.size()))
        cw.tabs[static_cast<size_t>(cw.active_tab)].scroll_frames = 2;
    cw.draw_tab_bar(net.chat_.log);

    const ImGuiStyle& style = ImGui::GetStyle();
    // What is left after the separator, its spacing, the input row and a margin of 4. With a
    // spacing of 4 and a row of 24, the log gives up 1 + 4 + 24 + 4 = 33 pixels.
    const float log_h =
        ImGui::GetContentRegionAvail().y - (1 + style.ItemSpacing.y + ImGui::GetFrameHeightWithSpacing() + 4);
    // The child asks for a border because ImGui gives bordered children their inner padding; the
    // transparent colour hides the line itself.
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("##chat_log", ImVec2(ImGui::GetContentRegionAvail().x - 20, log_h), true);
    cw.draw_chat_log(net.chat_.log);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::SameLine();
    side_buttons(g, log_h);

    ImGui::Separator();
    const bool closed = g.frame.chat_closed != 0;
    if (closed)
        ImGui::TextColored(ui_style::themed(ImVec4(1.0f, 0.55f, 0.3f, 1)), "[Battle]");
    else
        ImGui::TextColored(ui_style::themed(ImVec4(0.45f, 1.0f, 0.55f, 1)), "[Chat]");
    ImGui::SameLine();
    channel_combo(g);
    if (s.channel == CH_WHISPER) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(ImGui::CalcTextSize("MMMMMMMMMMMM").x);
        ImGui::InputText("##wh_target", s.whisper_target, sizeof s.whisper_target);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Player name to whisper");
    }
    ImGui::SameLine();

    // Where the pointer is, by the window the GUI found under it: a window drawn over the
    // panel's place is not the panel, and while a modal dialog stands open the pointer is on
    // neither (the dialog holds the whole screen).
    ChatPointer pointer;
    pointer.on_panel = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows);
    pointer.on_no_window = ImGui::GetCurrentContext()->HoveredWindow == nullptr;
    pointer.modal_open = ImGui::GetTopMostPopupModal() != nullptr;
    // An open channel list counts as a popup too, so the line does not take the keyboard while the
    // player chooses a channel. The suggestion list is an ordinary window and does not count.
    pointer.popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);

    // The line had the keyboard when it was last drawn and lost it after that, to a window that
    // opened, closed or appeared (a popup such as an invitation) and took the focus: nothing the
    // player chose (a click or a key that lets the line go acts while the line is drawn), so the
    // line asks for it back; the event loop holds what is typed meanwhile.
    if (!closed && s.had_keyboard && ImGui::GetActiveID() == 0 && !pointer.modal_open)
        g.frame.chat_focus_request = 1;
    // Focus: a pending request takes the keyboard unless the click of this frame went
    // outside the panel or a modal dialog has it. The line has it in the next frame.
    s.taking_keyboard = false;
    if (g.frame.chat_focus_request && !closed) {
        // The request is dropped here, not kept for later, so the keyboard does not jump back to
        // the line once the other window or dialog is done with it.
        if ((ImGui::IsMouseClicked(0) && !pointer.on_panel) || pointer.modal_open)
            g.frame.chat_focus_request = 0;
        else {
            // Applies to the next widget submitted, so no other item may be placed between this
            // call and the InputText.
            ImGui::SetKeyboardFocusHere();
            g.frame.chat_focus_request = 0;
            s.taking_keyboard = true;
        }
    }
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 64);
    int flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackHistory;
    if (closed)
        flags |= ImGuiInputTextFlags_ReadOnly;
    // The list as the player saw it when pressing Enter, before this frame's update further down.
    const bool was_suggesting = s.suggest_active;
    // A quick Enter tap is down in one frame for the input (the event loop's key feed).
    const ImGuiID input_id = ImGui::GetID("##chat_in");
    s.input_gui_id = input_id;
    // The line taking the keyboard back by itself (the player looks at the world, or a window
    // that opened took it) leaves the panel where it lies among the windows: the GUI lifts the
    // window of a field it activates to the front, over the windows drawn on the panel's place
    // (a shop's foot), whose clicks would then land on the panel. A click still lifts it.
    ImVector<ImGuiWindow*>& stack = ImGui::GetCurrentContext()->Windows;
    ImGuiWindow* const panel = ImGui::GetCurrentWindow();
    // Taken before InputText, because activating the field may already move the panel in the
    // window order.
    const int place = stack.index_from_ptr(stack.find(panel));
    const bool enter = ImGui::InputText("##chat_in", s.input, sizeof s.input, flags, chat_history_callback, &s);
    const bool editing = ImGui::IsItemActive();
    // Puts the panel back at its old index, and only if the field became active without a click
    // and the panel did move. The other windows keep their order among themselves.
    if (ImGui::IsItemActivated() && !ImGui::IsMouseClicked(0) && stack.find(panel) != stack.begin() + place) {
        stack.find_erase(panel);
        stack.insert(stack.begin() + place, panel);
    }
    const ImVec2 input_min = ImGui::GetItemRectMin(), input_max = ImGui::GetItemRectMax();
    // A read-only field can still be activated by a click, so it is released at once and the
    // closed line does not hold the keyboard.
    if (closed && ImGui::IsItemActivated())
        ImGui::ClearActiveID();
    // With no item active and the pointer over the panel or the open world, the line claims the
    // keyboard by itself. The request is served in the next frame.
    if (!closed && !editing && !ImGui::IsAnyItemActive() && !s.death_overlay_hovered && chat_takes_keyboard(pointer))
        g.frame.chat_focus_request = 1;

    ImGui::SameLine();
    const bool send_clicked = ImGui::Button("Send", ImVec2(-1, 0));

    // Enter with a selected candidate completes while the text is still the start of it;
    // anything longer (arguments, the whole command) is sent.
    bool completed = false;
    if (enter && was_suggesting && !s.suggest_matches.empty()) {
        const std::string& pick = s.suggest_candidates[static_cast<size_t>(s.suggest_matches[static_cast<size_t>(
            std::clamp(s.suggest_selected, 0, static_cast<int>(s.suggest_matches.size()) - 1))])];
        if (enter_completes(s.input, pick)) {
            std::snprintf(s.input, sizeof s.input, "%s", pick.c_str());
            g.frame.chat_focus_request = 1;
            completed = true;
        }
    }
    // A completion uses up the Enter, so the completed command waits for a second one. Enter on an
    // empty line closes the chat, which makes the field read-only from the next frame.
    if (!completed) {
        if ((send_clicked || enter) && s.input[0] != 0)
            chat_panel_send(g);
        else if (enter && s.input[0] == 0)
            g.frame.chat_closed = 1;
    }
    // The input keeps its own copy of the text while it is active: let it go so that it
    // takes the new text when the focus request brings it back.
    if ((completed || enter || send_clicked) && ImGui::GetActiveID() == input_id)
        ImGui::ClearActiveID();
    // Noted after the deliberate release above, so sending a line is not mistaken in the next
    // frame for another window taking the keyboard.
    s.had_keyboard = ImGui::GetActiveID() == input_id;

    // Suggestions while a command is being typed.
    const bool command = s.input[0] == '/' || s.input[0] == '@';
    // A completion counts as editing, because Enter has just taken the keyboard from the field and
    // the list would otherwise vanish. A sent line is empty by now and closes the list.
    if (!closed && (editing || completed) && command) {
        s.suggest_candidates = suggestion_candidates(&net.chat_.available_commands);
        // Only a changed text sends the selection back to the first entry; resetting it each frame
        // would undo the arrow keys.
        if (s.suggest_prev != s.input) {
            s.suggest_prev = s.input;
            s.suggest_selected = 0;
        }
        // Candidates and matches are rebuilt together, so the stored positions fit the list that
        // the popup and the next frame's Enter look them up in.
        s.suggest_matches = matching_suggestions(s.suggest_candidates, s.input);
        const int count = static_cast<int>(s.suggest_matches.size());
        // The server's commands can change while the text stays the same, so the old selection may
        // lie beyond the new end.
        s.suggest_selected = count > 0 ? std::clamp(s.suggest_selected, 0, count - 1) : 0;
        s.suggest_active = count > 0;
        suggestion_popup(g, input_min, input_max, display.y);
    } else {
        // Clearing the remembered text makes the next command start with the first entry selected,
        // even if it is the same text again.
        s.suggest_active = false;
        s.suggest_matches.clear();
        s.suggest_prev.clear();
    }

    if (ui_font_body)
        ImGui::PopFont();
    ImGui::End();
}

// Draws the windows that stand apart from the panel and takes over a name picked for whispering.
// It runs after the panel, so the pick shows in the panel's next draw.
void after_chat_panel(Game& g)
{
    KeshNet& net = *g.net;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (ui_font_body)
        ImGui::PushFont(ui_font_body);
    g.hud.chat_window.draw_detached_windows(net.chat_.log);
    // The body font covers the detached chat windows; the chat room windows below use the font
    // that was set before.
    if (ui_font_body)
        ImGui::PopFont();
    ChatWindow& cw = g.hud.chat_window;
    // The pick is a one-time signal, cleared as it is taken; left set, it would force the whisper
    // channel and the focus again in each frame. It also reopens a closed chat, since a focus
    // request has no effect while the line is closed.
    if (cw.whisper_pick) {
        cw.whisper_pick = false;
        std::snprintf(g.hud.chat.whisper_target, sizeof g.hud.chat.whisper_target, "%s", cw.whisper_pick_name.c_str());
        g.frame.chat_focus_request = 1;
        g.frame.chat_closed = 0;
        g.hud.chat.channel = CH_WHISPER;
    }
    g.hud.chat_room.draw_create_dialog(net, display.x, display.y, g.hud_layout);
    g.hud.chat_room.draw_room_window(net, display.x, display.y, g.hud_layout);
    g.hud.chat_room.draw_password_popup(net);
}
