/*
 * Filters one chat log through a set of tabs and draws it with ImGui, for the active docked tab or
 * in a window per detached tab. In a frame draw_tab_bar has to run before the log is drawn,
 * because it clears the whisper pick that a click on a log line sets. Drawing the log also feeds
 * note_entry, which grows known_channels, the list behind the channel checkboxes. active_tab,
 * drag_tab and popup_tab are indices into `tabs`, so moving or removing a tab changes what they
 * refer to. Edits act on `tabs` at once, while the tab file is written only at certain points, and
 * only if a path is set.
 */
#include "ui/chat_window.h"

#include "net/kesh_net.h"
#include "platform/ascii.h"
#include "ui/ui_files.h"
#include "ui/ui_style.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// =============================================================================================
// Types and tables
// =============================================================================================

const char* const FILTER_LABELS[CHAT_FILTER_COUNT] = {"Public", "Broadcast", "System", "Whisper", "Party",
                                                      "Guild",  "Damage",    "Items",  "Exp"};
// Runs parallel to FILTER_LABELS: entry i is the mask bit that checkbox i controls, so both tables
// must change together. The 4 stands for bits 4 and 5 (see chat_filter_bits). Bits 1 and 8 have no
// checkbox; in the popups only All, None and Reset change them.
const int FILTER_TYPES[CHAT_FILTER_COUNT] = {0, 2, 3, 4, 6, 7, 9, 10, 11};

namespace {

// What a default tab starts with, and what reset_tab takes its mask from, by index.
struct DefaultTab {
    const char* name;
    uint16_t mask;
    bool hide_channels; // hides every known channel
};

// 0xF5FF is every bit but 9 and 11, the Damage and Exp lines; 0x0A00 is exactly those two, so they
// start out in Battle instead of General. 0x0030 is both whisper bits, 0x0040 bit 6 (Party) and
// 0x0080 bit 7 (Guild).
const DefaultTab DEFAULT_TABS[CHAT_DEFAULT_TABS] = {
    {"General", 0xF5FF, false}, {"Battle", 0x0A00, true}, {"Whisper", 0x0030, true},
    {"Party", 0x0040, true},    {"Guild", 0x0080, true},
};

// Offered as checkboxes before any log line has named a channel, and hidden from the start in the
// default tabs that set hide_channels.
const char* const INITIAL_CHANNELS[] = {"#all", "#global", "#map", "#support", "#trade"};

ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }
ImVec4 rgb(uint32_t c)
{
    // Reads 0xRRGGBB and ignores the top byte; the alpha is always 1. 0xFF8800 gives 255, 136, 0.
    return rgb(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF));
}

bool word_char(char c)
{
    // Compares ASCII ranges by hand, so the result does not depend on the locale, and a byte of a
    // multi-byte UTF-8 character ends a word.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A colour written as "#" and six hexadecimal digits ("#FF8800"), or the notation for one
// ("#RRGGBB", as a command's usage line shows it): a colour, never a channel's name.
bool colour_code(std::string_view word)
{
    // The length counts the leading "#", which the caller has already matched and which is not
    // checked here. A name of exactly six hexadecimal letters, such as "#DECADE", therefore counts
    // as a colour as well.
    if (word.size() != 7)
        return false;
    const std::string_view digits = word.substr(1);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return ascii::hex_digit(c) >= 0; }) ||
           ascii::equal_folded(digits, "RRGGBB");
}

// The whole text as a decimal integer in [lo, hi]; false otherwise.
bool parse_long(const std::string& text, long lo, long hi, long& out)
{
    if (text.empty())
        return false;
    // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
    // make a good number fail.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Rejects text without digits and text with anything after the number: "12" passes, "12x" does
    // not. `out` is written only on success, so callers keep their default otherwise.
    if (errno == ERANGE || end == text.c_str() || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

} // namespace

// =============================================================================================
// Rules
// =============================================================================================

bool chat_entry_visible(const ChatTab& tab, const ChatEntry& entry)
{
    // The type mask plays no part for a line with a channel. Since only hidden names are stored, a
    // channel that no one has hidden yet shows in every tab, even one whose mask is 0.
    if (!entry.channel.empty())
        return tab.hidden_channels.count(entry.channel) == 0;
    const int type = static_cast<int>(entry.type);
    // The range check comes first because the mask has 16 bits and a shift by a negative or too
    // large count is undefined.
    return type >= 0 && type < 16 && (tab.channel_mask & (1u << type)) != 0;
}

void collect_channels(std::string_view text, std::set<std::string>& known)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '#')
            continue;
        // `end` runs to the first byte that is not part of the word. In "join #map, now" it stops
        // at the comma and the name kept is "#map", with its "#".
        size_t end = i + 1;
        while (end < text.size() && word_char(text[end]))
            ++end;
        if (end > i + 1 && !colour_code(text.substr(i, end - i)))
            known.insert(std::string(text.substr(i, end - i)));
        // The loop's own ++i then lands on `end`, the first byte not yet looked at. For "##map"
        // the first "#" has an empty word, and the second one is still found.
        i = end - 1;
    }
}

ChatLineStyle chat_line_style(const ChatEntry& e)
{
    // Only the whisper, party and guild lines get a prefix, and only channel lines bring their own
    // colour. A type without a case falls to the default and is drawn as public chat.
    switch (e.type) {
    case ChatEntry::OWN:
        return {e.text, rgb(111, 207, 255)};
    case ChatEntry::BROADCAST:
        return {e.text, rgb(255, 178, 64)};
    case ChatEntry::SYSTEM:
        return {e.text, rgb(255, 76, 76)};
    case ChatEntry::WHISPER_FROM:
        return {"[From] " + e.text, rgb(255, 140, 191)};
    case ChatEntry::WHISPER_TO:
        return {"[To " + e.whisper_name + "] " + e.text, rgb(255, 140, 191)};
    case ChatEntry::PARTY:
        return {"[Party] " + e.text, rgb(76, 230, 217)};
    case ChatEntry::GUILD:
        return {"[Guild] " + e.text, rgb(153, 255, 76)};
    case ChatEntry::CHANNEL:
        return {e.text, rgb(e.color)};
    case ChatEntry::DAMAGE:
        return {e.text, rgb(255, 153, 153)};
    case ChatEntry::ITEMS:
        return {e.text, rgb(153, 217, 255)};
    case ChatEntry::EXP:
        return {e.text, rgb(178, 255, 178)};
    default:
        return {e.text, rgb(ChatEntry::PUBLIC_COLOR)};
    }
}

uint16_t chat_filter_bits(int filter_index)
{
    // A bad index yields no bits, which makes set_filter with that index leave the mask as it was.
    if (filter_index < 0 || filter_index >= CHAT_FILTER_COUNT)
        return 0;
    return FILTER_TYPES[filter_index] == 4 ? 0x0030 : static_cast<uint16_t>(1u << FILTER_TYPES[filter_index]);
}

// =============================================================================================
// Construction and tab file
// =============================================================================================

ChatWindow::ChatWindow()
{
    // Fills known_channels with the initial names, so the popups have channels to offer before the
    // first line is drawn.
    forget_revealed_channels();
    for (const DefaultTab& d : DEFAULT_TABS) {
        ChatTab t;
        t.name = d.name;
        t.channel_mask = d.mask;
        if (d.hide_channels)
            t.hidden_channels.insert(std::begin(INITIAL_CHANNELS), std::end(INITIAL_CHANNELS));
        tabs.push_back(std::move(t));
    }
}

void ChatWindow::load_tabs(const char* path)
{
    if (!path)
        return;
    ui_files::LineReader lines(std::filesystem::path(path), "[chat] ");
    // If the file cannot be opened, or defines no tab, the tabs already present stay as they are.
    if (lines.open())
        parse_tabs_(lines);
}

bool ChatWindow::parse_tabs(std::string_view text)
{
    ui_files::LineReader lines(text);
    return parse_tabs_(lines);
}

// "key=value" lines: tab_count=N (1..64), active=N, then per tab i: tab_i_name=, tab_i_mask=
// (decimal, low 16 bits), tab_i_detached=0|1, tab_i_dx/dy/dw/dh= (float), tab_i_hidden=
// (comma-separated channels; repeated lines add up, each of at most 255 bytes of names).
// Later lines override earlier ones; a line longer than the reader takes is skipped.
bool ChatWindow::parse_tabs_(ui_files::LineReader& lines)
{
    // Everything is read into `loaded` and moved into `tabs` only at the end, so text that defines
    // no tab changes nothing.
    std::vector<ChatTab> loaded;
    long active = 0;
    std::string_view line;
    while (lines.next(line)) {
        std::string_view key_text;
        std::string_view value_text;
        if (!ui_files::split_key_value(line, key_text, value_text))
            continue;
        const std::string k(key_text);
        const std::string value(value_text);
        if (k == "tab_count") {
            long n = 0;
            // The count has to come before the lines of the tabs, since a tab line whose index is
            // not below the current size is skipped. A count outside the range is ignored as a
            // whole, not clamped. A second valid count grows or cuts the list and keeps the tabs
            // that fit.
            if (parse_long(value, 1, static_cast<long>(CHAT_MAX_TABS), n)) {
                ChatTab fresh;
                fresh.name.clear();
                loaded.resize(static_cast<size_t>(n), fresh);
            }
            continue;
        }
        if (k == "active") {
            long n = 0;
            // The bounds only keep the value within an int; whether it names a docked tab is
            // settled after the tabs are in place.
            if (parse_long(value, -1000000, 1000000, n))
                active = n;
            continue;
        }
        if (k.rfind("tab_", 0) != 0)
            continue;
        // Starts looking after "tab_", so the key splits at its second underscore: "tab_3_mask"
        // gives the index "3" and the field "mask".
        const size_t sep = k.find('_', 4);
        if (sep == std::string::npos)
            continue;
        long index = 0;
        if (!parse_long(k.substr(4, sep - 4), 0, static_cast<long>(CHAT_MAX_TABS) - 1, index) ||
            index >= static_cast<long>(loaded.size()))
            continue;
        ChatTab& t = loaded[static_cast<size_t>(index)];
        const std::string field = k.substr(sep + 1);
        if (field == "name") {
            t.name = value;
        } else if (field == "mask") {
            // Text that is no number reads as 0, which leaves the tab showing channel lines only.
            t.channel_mask = static_cast<uint16_t>(std::strtoull(value.c_str(), nullptr, 10) & 0xFFFF);
        } else if (field == "detached") {
            t.detached = std::atoi(value.c_str()) != 0;
        } else if (field == "dx" || field == "dy" || field == "dw" || field == "dh") {
            const float v = std::strtof(value.c_str(), nullptr);
            if (!std::isfinite(v))
                continue; // a damaged number must not place a window nowhere
            (field == "dx" ? t.dx : field == "dy" ? t.dy : field == "dw" ? t.dw : t.dh) = v;
        } else if (field == "hidden") {
            std::string_view rest(value);
            while (!rest.empty()) {
                // Without a comma find returns npos, and substr then takes all that remains as the
                // last name. Empty pieces are dropped, so "#map,,#trade" adds two names.
                const size_t comma = rest.find(',');
                const std::string_view piece = rest.substr(0, comma);
                if (!piece.empty())
                    t.hidden_channels.insert(std::string(piece));
                if (comma == std::string_view::npos)
                    break;
                rest.remove_prefix(comma + 1);
            }
        }
    }
    if (loaded.empty())
        return false;
    // The loaded tabs start as if newly shown: they jump to the bottom, and no earlier log size
    // counts. The renaming applies to a tab called "All" at any position.
    for (ChatTab& t : loaded) {
        t.scroll_frames = 2;
        t.last_log_size = 0;
        if (t.name == "All")
            t.name = "General";
    }
    tabs = std::move(loaded);
    active_tab = static_cast<int>(active);
    // Has to follow the move, since it checks the index against the new `tabs`. An index out of
    // range, or one of a detached tab, becomes that of the first docked tab.
    ensure_active_tab_valid_();
    return true;
}

std::string ChatWindow::format_tabs() const
{
    std::string out;
    char buf[512];
    // Cuts its output at the buffer's size, so it is used only for numbers. Names are appended
    // straight to `out`, which has no such limit.
    auto put = [&](const char* fmt, auto... args) {
        std::snprintf(buf, sizeof buf, fmt, args...);
        out += buf;
    };
    // Written first because parse_tabs_ accepts a tab's lines only once the count has made room
    // for it.
    put("tab_count=%d\n", static_cast<int>(tabs.size()));
    put("active=%d\n", active_tab);
    for (size_t i = 0; i < tabs.size(); ++i) {
        const ChatTab& t = tabs[i];
        const int n = static_cast<int>(i);
        out += "tab_" + std::to_string(n) + "_name=" + t.name + "\n";
        put("tab_%d_mask=%u\n", n, static_cast<unsigned>(t.channel_mask));
        put("tab_%d_detached=%d\n", n, t.detached ? 1 : 0);
        // A docked tab's rectangle is left out: on loading it gets the defaults, and detach_tab
        // sets a new one before it is needed.
        if (t.detached) {
            put("tab_%d_dx=%g\n", n, static_cast<double>(t.dx));
            put("tab_%d_dy=%g\n", n, static_cast<double>(t.dy));
            put("tab_%d_dw=%g\n", n, static_cast<double>(t.dw));
            put("tab_%d_dh=%g\n", n, static_cast<double>(t.dh));
        }
        // A channel name that a hidden line cannot hold as itself (a comma, a line break,
        // more than a line's room) stays out of the file: it comes back shown, never as
        // another name.
        ui_files::append_list_lines(out, "tab_" + std::to_string(n) + "_hidden",
                                    {t.hidden_channels.begin(), t.hidden_channels.end()}, CHAT_HIDDEN_LINE);
    }
    return out;
}

void ChatWindow::save_tabs(const char* path) const
{
    if (path && *path)
        ui_files::replace_text(path, format_tabs(), "[chat] ");
}

void ChatWindow::save_if_set_() const
{
    if (!tab_file_path.empty())
        save_tabs(tab_file_path.c_str());
}

// =============================================================================================
// Edits
// =============================================================================================

void ChatWindow::ensure_active_tab_valid_()
{
    if (valid_(active_tab) && !tabs[static_cast<size_t>(active_tab)].detached)
        return;
    // -1 means that every tab is detached or that there are none. draw_chat_log then draws
    // nothing, as valid_ rejects -1.
    active_tab = -1;
    for (size_t i = 0; i < tabs.size(); ++i)
        if (!tabs[i].detached) {
            active_tab = static_cast<int>(i);
            return;
        }
}

void ChatWindow::add_tab()
{
    if (tabs.size() >= CHAT_MAX_TABS)
        return;
    ChatTab t;
    // The number is the count including the new tab, so the sixth tab becomes "Tab 6". Names need
    // not be unique, because the drawing code tells tabs apart by index.
    t.name = "Tab " + std::to_string(tabs.size() + 1);
    t.scroll_frames = 1;
    // push_back may move the whole vector, so no reference to a tab may be held across this call.
    tabs.push_back(std::move(t));
    active_tab = static_cast<int>(tabs.size()) - 1;
    save_if_set_();
}

void ChatWindow::delete_tab(int index)
{
    if (!valid_(index) || index < CHAT_DEFAULT_TABS)
        return;
    tabs.erase(tabs.begin() + index);
    // If the active index now lies past the end, the last tab takes over; should that one be
    // detached, the next call picks the first docked tab.
    if (active_tab >= static_cast<int>(tabs.size()))
        active_tab = static_cast<int>(tabs.size()) - 1;
    ensure_active_tab_valid_();
    // popup_tab is an index that may now mean another tab or none, so the popup state is dropped
    // before anything can draw with it.
    popup_open = false;
    popup_tab = -1;
    save_if_set_();
}

void ChatWindow::reset_tab(int index)
{
    if (!valid_(index) || index >= CHAT_DEFAULT_TABS)
        return;
    ChatTab& t = tabs[static_cast<size_t>(index)];
    t.channel_mask = DEFAULT_TABS[index].mask;
    t.hidden_channels.clear();
    // The first default tab ends up showing every channel. The others hide all channels known at
    // this moment, including those revealed since the start, which is more than the constructor
    // hides. Name, place and detached state stay.
    if (index > 0)
        t.hidden_channels = known_channels;
}

void ChatWindow::select_tab(int index)
{
    if (!valid_(index) || index == active_tab)
        return;
    active_tab = index;
    // Makes the next two draws scroll to the newest line, wherever the view stood before.
    tabs[static_cast<size_t>(index)].scroll_frames = 2;
}

void ChatWindow::detach_tab(int index, float pointer_x, float pointer_y)
{
    if (!valid_(index))
        return;
    ChatTab& t = tabs[static_cast<size_t>(index)];
    t.detached = true;
    t.scroll_frames = 2;
    // Puts the new window under the pointer, 200 px from its left edge and 15 px below its top. A
    // drop at (500, 400) gives a window at (300, 385).
    t.dx = pointer_x - 200.0f;
    t.dy = pointer_y - 15.0f;
    t.dw = 420.0f;
    t.dh = 300.0f;
    // The detached tab may have been the active one, and the docked view shows docked tabs only.
    ensure_active_tab_valid_();
}

void ChatWindow::redock_tab(int index)
{
    if (!valid_(index))
        return;
    tabs[static_cast<size_t>(index)].detached = false;
    tabs[static_cast<size_t>(index)].scroll_frames = 2;
    // Matters when no tab was docked: active_tab was -1, and the tab that came back becomes
    // active. Otherwise the active tab stays.
    ensure_active_tab_valid_();
}

void ChatWindow::drop_dragged_tab(float pointer_x, float pointer_y, const std::vector<ChatTabSpan>& spans)
{
    const int from = drag_tab;
    // Cleared before any return, so the drag is over whatever the drop does.
    drag_tab = -1;
    if (!valid_(from))
        return;
    // Measured from the top of the strip, up or down. With the strip at y = 500, a drop at 530
    // counts as inside it and one at 545 detaches the tab.
    if (std::fabs(pointer_y - tab_strip_y) > 40.0f) {
        detach_tab(from, pointer_x, pointer_y);
        return;
    }
    // The spans are half-open, so touching buttons never both match. A drop on the tab's own
    // button, or beside all the others, changes nothing.
    for (const ChatTabSpan& s : spans) {
        if (s.tab == from || !valid_(s.tab) || pointer_x < s.x0 || pointer_x >= s.x1)
            continue;
        std::swap(tabs[static_cast<size_t>(from)], tabs[static_cast<size_t>(s.tab)]);
        // The two tabs trade places, so active_tab is moved along with the tab it meant; if
        // neither was active, the index still fits.
        if (active_tab == from)
            active_tab = s.tab;
        else if (active_tab == s.tab)
            active_tab = from;
        return;
    }
}

void ChatWindow::set_filter(int index, int filter_index, bool on)
{
    if (!valid_(index))
        return;
    uint16_t& mask = tabs[static_cast<size_t>(index)].channel_mask;
    const uint16_t bits = chat_filter_bits(filter_index);
    // The operators work on int, so the result is cast back to 16 bits. Bits outside the filter
    // keep their value.
    mask = on ? static_cast<uint16_t>(mask | bits) : static_cast<uint16_t>(mask & ~bits);
}

void ChatWindow::set_channel_shown(int index, const std::string& channel, bool shown)
{
    if (!valid_(index))
        return;
    std::set<std::string>& hidden = tabs[static_cast<size_t>(index)].hidden_channels;
    if (shown)
        hidden.erase(channel);
    else
        hidden.insert(channel);
}

void ChatWindow::show_all(int index)
{
    if (!valid_(index))
        return;
    tabs[static_cast<size_t>(index)].channel_mask = 0xFFFF;
    tabs[static_cast<size_t>(index)].hidden_channels.clear();
}

void ChatWindow::show_none(int index)
{
    if (!valid_(index))
        return;
    tabs[static_cast<size_t>(index)].channel_mask = 0;
    // Hides only the channels known now; one revealed later will still show in this tab.
    tabs[static_cast<size_t>(index)].hidden_channels = known_channels;
}

void ChatWindow::rename_tab(int index, const char* name)
{
    // An empty name is refused, so clearing the rename field leaves the old name in place.
    if (!valid_(index) || index < CHAT_DEFAULT_TABS || !name || !*name)
        return;
    tabs[static_cast<size_t>(index)].name = name;
}

void ChatWindow::forget_revealed_channels()
{
    // Lines that are still in the log bring their channels back at the next draw, because
    // draw_chat_log_ passes every line to note_entry again.
    known_channels.clear();
    known_channels.insert(std::begin(INITIAL_CHANNELS), std::end(INITIAL_CHANNELS));
}

void ChatWindow::note_entry(const ChatEntry& entry)
{
    // Only system lines are searched for "#words", so a player cannot add a checkbox by typing one
    // in chat. A line's own channel counts whatever its type.
    if (entry.type == ChatEntry::SYSTEM)
        collect_channels(entry.text, known_channels);
    if (!entry.channel.empty())
        known_channels.insert(entry.channel);
}

// =============================================================================================
// Drawing
// =============================================================================================

void ChatWindow::draw_chat_log_(const std::vector<ChatEntry>& log, ChatTab& tab)
{
    // A scale of 0 or one that is no number stops the GUI outright.
    ImGui::SetWindowFontScale(std::isfinite(font_scale) && font_scale > 0.0f ? font_scale : 1.0f);
    // A very narrow window can leave no width at all, so the wrap width is kept at 1 px or more.
    const float wrap = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    ImGui::PushTextWrapPos(0.0f);
    for (size_t i = 0; i < log.size(); ++i) {
        const ChatEntry& e = log[i];
        // Comes before the visibility test, so that lines this tab hides still reveal their
        // channels. It runs for each line on each draw; the set absorbs the repeats.
        note_entry(e);
        if (!chat_entry_visible(tab, e))
            continue;
        const ChatLineStyle style = chat_line_style(e);
        // The index keeps the ImGui IDs of lines with the same text apart.
        ImGui::PushID(static_cast<int>(i));
        ui_style::text_with_codes(style.text.c_str(), ui_style::themed(style.colour), wrap);
        if ((e.type == ChatEntry::WHISPER_FROM || e.type == ChatEntry::WHISPER_TO) && ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            // Leaves the pick in whisper_pick and whisper_pick_name for the game loop to read
            // before the next draw_tab_bar clears them. A line without a name sets nothing.
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !e.whisper_name.empty()) {
                whisper_pick = true;
                whisper_pick_name = e.whisper_name;
            }
        }
        ImGui::PopID();
    }
    ImGui::PopTextWrapPos();
    // A pending follow always goes to the bottom. Otherwise the view follows only when the log's
    // size has changed and the view was within 4 px of the bottom, so a player who has scrolled up
    // to read is left there.
    if (tab.scroll_frames > 0) {
        ImGui::SetScrollHereY(1.0f);
        --tab.scroll_frames;
    } else if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4.0f && log.size() != tab.last_log_size) {
        ImGui::SetScrollHereY(1.0f);
    }
    tab.last_log_size = log.size();
}

void ChatWindow::draw_chat_log(const std::vector<ChatEntry>& log)
{
    // A detached tab's log belongs to its own window, and -1 means no tab is docked.
    if (!valid_(active_tab) || tabs[static_cast<size_t>(active_tab)].detached)
        return;
    draw_chat_log_(log, tabs[static_cast<size_t>(active_tab)]);
}

void ChatWindow::draw_tab_bar(const std::vector<ChatEntry>& /*log*/)
{
    whisper_pick = false;
    whisper_pick_name.clear();
    // Kept as the height that drop_dragged_tab measures the pointer against.
    tab_strip_y = ImGui::GetCursorScreenPos().y;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6, 3));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 0));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.15f, 0.15f, 0.18f, 0.9f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.25f, 0.25f, 0.3f, 0.9f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.3f, 0.3f, 0.35f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ui_style::dark::COL_TEXT); // the tabs are dark in either theme

    std::vector<ChatTabSpan> spans;
    int right_clicked = -1;
    bool first = true;
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].detached)
            continue;
        const int idx = static_cast<int>(i);
        if (!first)
            ImGui::SameLine();
        first = false;
        // Taken once, because select_tab below may change active_tab while the pops must match the
        // pushes made for this button.
        const bool active = idx == active_tab;
        if (active) {
            ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.25f, 0.25f, 0.32f, 1.0f));
            ImGui::PushStyleColor(ImGuiCol_Text, ui_style::dark::COL_GOLD);
        }
        ImGui::PushID(idx);
        // ImGui makes a button's ID from its label, so a tab without a name is given a space.
        const bool clicked = ImGui::Button(tabs[i].name.empty() ? " " : tabs[i].name.c_str());
        ImGui::PopID();
        if (active)
            ImGui::PopStyleColor(2);
        // GetItemRectMin and the item queries below refer to the last item submitted, so they must
        // stay directly behind the button.
        spans.push_back({idx, ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().x});
        if (clicked && !active)
            select_tab(idx);
        // The button stays active while the mouse is held, even outside it, so drag_tab survives
        // until the release.
        if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left))
            drag_tab = idx;
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right))
            right_clicked = idx;
    }
    // Handled after the loop, when `spans` holds every docked button and swapping or detaching
    // tabs no longer disturbs the iteration.
    if (drag_tab >= 0 && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        drop_dragged_tab(m.x, m.y, spans);
    }
    if (right_clicked >= 0) {
        popup_tab = right_clicked;
        popup_open = true;
        popup_requested_ = true;
        popup_pos = ImGui::GetIO().MousePos;
        // The one rename buffer serves the docked and the detached popups, and it is filled when a
        // popup is requested. It takes 31 bytes of the name at most.
        std::snprintf(rename_buf, sizeof rename_buf, "%s", tabs[static_cast<size_t>(right_clicked)].name.c_str());
        ImGui::OpenPopup("##tab_filter");
    }
    if (!first)
        ImGui::SameLine();
    // The condition is read once here, so add_tab reaching the limit does not upset the matching
    // EndDisabled.
    ImGui::BeginDisabled(tabs.size() >= CHAT_MAX_TABS);
    if (ImGui::Button("+##add_tab"))
        add_tab();
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered())
        ui_style::set_tooltip("Add new tab"); // not in the tabs' light text
    // Matches the four colours and two variables pushed above, and comes before the popup so that
    // it is drawn in the usual style.
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(2);
    if (popup_open && valid_(popup_tab))
        draw_filter_popup_();
}

void ChatWindow::draw_filter_contents_(int index, bool detached, bool& closed)
{
    // The index must be valid; both callers see to that. The reference holds until delete_tab
    // erases the tab, which is why nothing below that call uses it.
    ChatTab& t = tabs[static_cast<size_t>(index)];
    if (index < CHAT_DEFAULT_TABS) {
        ImGui::TextColored(ui_style::COL_GOLD, "%s", t.name.c_str());
    } else {
        ImGui::SetNextItemWidth(140.0f);
        const bool enter = ImGui::InputText(detached ? "##det_rename" : "##rename", rename_buf, sizeof rename_buf,
                                            ImGuiInputTextFlags_EnterReturnsTrue);
        if (enter || ImGui::IsItemDeactivatedAfterEdit())
            rename_tab(index, rename_buf);
    }
    for (int f = 0; f < CHAT_FILTER_COUNT; ++f) {
        // Whisper shows as ticked if either of its two bits is set; a click then sets or clears
        // both.
        bool on = (t.channel_mask & chat_filter_bits(f)) != 0;
        char label[48];
        // ImGui does not display what follows "##" but includes it in the ID, so the detached
        // popup's controls differ from the docked ones while reading the same.
        std::snprintf(label, sizeof label, detached ? "%s##det" : "%s", FILTER_LABELS[f]);
        if (ImGui::Checkbox(label, &on))
            set_filter(index, f, on);
    }
    if (!known_channels.empty()) {
        ImGui::TextColored(ui_style::themed(ImVec4(0.7f, 0.7f, 0.7f, 1.0f)), "Channels");
        ImGui::Indent(12.0f);
        const std::set<std::string> channels = known_channels;
        for (const std::string& c : channels) {
            bool shown = t.hidden_channels.count(c) == 0;
            const std::string label = detached ? c + "##det" : c;
            if (ImGui::Checkbox(label.c_str(), &shown))
                set_channel_shown(index, c, shown);
        }
        ImGui::Unindent(12.0f);
    }
    if (ImGui::Button(detached ? "All##det" : "All"))
        show_all(index);
    ImGui::SameLine();
    if (ImGui::Button(detached ? "None##det" : "None"))
        show_none(index);
    if (detached && ImGui::Button("Re-dock")) {
        redock_tab(index);
        closed = true;
        ImGui::CloseCurrentPopup();
        return;
    }
    if (index >= CHAT_DEFAULT_TABS) {
        if (ImGui::Button("Delete")) {
            delete_tab(index);
            closed = true;
            ImGui::CloseCurrentPopup();
        }
    } else if (ImGui::Button(detached ? "Reset##det" : "Reset")) {
        reset_tab(index);
    }
}

void ChatWindow::draw_filter_popup_()
{
    if (popup_requested_) {
        const float display_h = ImGui::GetIO().DisplaySize.y;
        // The pivot puts the popup's bottom edge at the pointer when the click was below 40% of
        // the display height, so that it grows upward. On a display 1080 px high the limit is 432.
        ImGui::SetNextWindowPos(popup_pos, ImGuiCond_Always,
                                ImVec2(0.0f, popup_pos.y > 0.4f * display_h ? 1.0f : 0.0f));
        // The position is forced for one frame only.
        popup_requested_ = false;
    }
    ui_style::keep_next_popup_on_screen("##tab_filter");
    if (!ImGui::BeginPopup("##tab_filter")) {
        // Closed by the GUI (Escape or a click that was not ours): keep what was edited.
        save_if_set_();
        popup_open = false;
        return;
    }
    if ((ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right)) &&
        !ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows)) {
        popup_open = false;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    bool closed = false;
    draw_filter_contents_(popup_tab, false, closed);
    ImGui::EndPopup();
}

void ChatWindow::draw_filter_popup_detached_(int index)
{
    char id[32];
    // Must be spelled exactly as in draw_detached_windows, which opens the popup: ImGui matches
    // the two by ID.
    std::snprintf(id, sizeof id, "##det_filter_%d", index);
    if (!ImGui::BeginPopup(id))
        return;
    if ((ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right)) &&
        !ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    bool closed = false;
    draw_filter_contents_(index, true, closed);
    ImGui::EndPopup();
}

void ChatWindow::draw_detached_windows(const std::vector<ChatEntry>& log)
{
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (!tabs[i].detached)
            continue;
        const int idx = static_cast<int>(i);
        ChatTab& t = tabs[i];
        // Applies only when the window appears; after that the player moves and sizes it, and the
        // tab's rectangle follows.
        ImGui::SetNextWindowPos(ImVec2(t.dx, t.dy), ImGuiCond_Appearing);
        ImGui::SetNextWindowSize(ImVec2(t.dw, t.dh), ImGuiCond_Appearing);
        ImGui::SetNextWindowBgAlpha(0.85f);
        // ImGui takes the whole string as the window's ID, so the index separates tabs with equal
        // names. A renamed tab counts as a new window, which appears at the rectangle kept in the
        // tab and so stays where it was.
        const std::string title = t.name + "##detached_" + std::to_string(idx);
        bool open = true;
        if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
            const ImVec2 p = ImGui::GetWindowPos();
            const ImVec2 s = ImGui::GetWindowSize();
            t.dx = p.x;
            t.dy = p.y;
            t.dw = s.x;
            t.dh = s.y;
            char id[32];
            std::snprintf(id, sizeof id, "##det_filter_%d", idx);
            if (ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows) &&
                ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
                popup_pos = ImGui::GetIO().MousePos;
                std::snprintf(rename_buf, sizeof rename_buf, "%s", t.name.c_str());
                ImGui::OpenPopup(id);
            }
            // The popup can delete this tab, which leaves `t` and `idx` stale. The changed count
            // reveals that, and the windows not yet drawn wait for the next frame.
            const size_t before = tabs.size();
            draw_filter_popup_detached_(idx);
            if (tabs.size() != before) { // deleted from its popup; the indices have moved
                ImGui::End();
                break;
            }
            // Looked up again because the popup may just have docked the tab.
            if (tabs[i].detached) {
                // The log gets a scroll area of its own, which the scroll calls in draw_chat_log_
                // then act on.
                ImGui::BeginChild("##det_log");
                draw_chat_log_(log, tabs[i]);
                ImGui::EndChild();
            }
        }
        // ImGui wants End for every Begin, even one that returned false.
        ImGui::End();
        // The window's close button docks the tab again and never deletes it.
        if (!open)
            redock_tab(idx);
    }
}
