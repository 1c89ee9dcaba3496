#pragma once

// The achievements window: unlocked and locked achievements with the progress of each
// locked one, and the choice of the active title among the titles unlocked achievements
// grant. Everything belongs to g_achievements; the window only sets the active title.

#include <cstdint>
#include <string>
#include <vector>

struct ImFont;
struct AchievementDef;
struct InventoryItem;
struct PlayerStatus;
class KeshNet;
class HudLayout;

namespace achievement_rules {

// The status text of a locked achievement by its trigger ("Base Lv 12 / 50", ...); empty
// for a trigger without a goal.
std::string progress_text(const AchievementDef& def, const PlayerStatus& status,
                          const std::vector<InventoryItem>& inventory);
// search occurs in text, letters folded with tolower; an empty search matches everything.
bool contains_folded(const std::string& text, const char* search);
// The Unlocked and Locked tabs search the name, then the description.
bool list_match(const AchievementDef& def, const char* search);

} // namespace achievement_rules

class AchievementsWindow {
  public:
    bool open = false; // window shown

    void draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout);

  private:
    void draw_list_(const KeshNet& net, bool unlocked);
    void draw_titles_();

    char search_[64] = {}; // "Search..." text; kept while closed
};
