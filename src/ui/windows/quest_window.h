#pragma once

// The quest log: the quests the server reports, split into Active, Complete and All, with a
// search field and a details pane (state, hunting objectives with progress, start and
// expiry). Titles come from the quest title table. The window sends nothing.

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

struct ImFont;
struct AppSettings;
struct QuestEntry;
struct QuestObjective;
class KeshNet;
class HudLayout;

namespace quest_rules {

// A quest's state as the server numbers it: 0 inactive, 1 active, 2 completed.
uint8_t state_of(const QuestEntry& q);
// "Active (%d)", "Complete (%d)" and "All (%d)" counts.
struct TabCounts {
    int active = 0;
    int complete = 0;
    int all = 0;
};
TabCounts tab_counts(const std::vector<QuestEntry>& quests);
// The tab test: 0 active, 1 completed, 2 every quest.
bool in_tab(const QuestEntry& q, uint8_t tab);
// The title the list shows: the quest table's title, else "Quest #<id>".
std::string display_title(uint32_t quest_id);
// The search: search occurs in title, A-Z folded; an empty search matches all, an empty
// title never matches a non-empty search.
bool matches_search(const std::string& title, const char* search);
// An objective is done when required is above 0 and count reaches it.
bool objective_done(const QuestObjective& o);
// The objective's label: its target name (at most 23 characters), else "Target #<id>".
std::string objective_label(const QuestObjective& o);
// The expiry line: text and whether it is red ("%s  (EXPIRED)" at or after the time, red
// within the last 86399 seconds).
struct ExpiryText {
    std::string text;
    bool red = false;
};
ExpiryText expiry_text(uint32_t end_time, int64_t now, const char* formatted);
// "%Y-%m-%d %H:%M" of a Unix time in the local time zone.
std::string local_time_text(uint32_t unix_seconds);

} // namespace quest_rules

class QuestWindow {
  public:
    bool open = false; // window shown

    // Draws the window while open. settings is not used.
    void draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout,
              AppSettings* settings);

    uint8_t tab() const { return tab_; }
    int32_t selected_quest() const { return selected_quest_; }

  private:
    void draw_details_(const KeshNet& net);

    char search_[64] = {};        // search text
    uint8_t tab_ = 0;             // 0 Active, 1 Complete, 2 All
    int32_t selected_quest_ = -1; // quest id shown in the details pane; -1 none
};
