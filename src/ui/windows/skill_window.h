#pragma once

// The skills window: learned skills (cast, cast level, raise, drag to the skill bar),
// the job's skill tree and named skill presets saved in "skill_presets.ini".

#include "ui/windows/skill_window_rules.h"

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

class KeshNet;
class HudLayout;
namespace skill_tree {
struct Layout;
struct Node;
} // namespace skill_tree

// A cast that needs a target; the game loop takes it over and clears pending.
struct SkillCastRequest {
    uint16_t skill_id = 0;
    int16_t level = 0;
    uint8_t pending = 0;
};

class SkillWindow {
  public:
    bool open = false;
    bool presets_loaded = false;
    SkillCastRequest ground_skill_request;
    SkillCastRequest target_skill_request;
    std::filesystem::path presets_path = "skill_presets.ini";

    // now_ms: the frame's ticks (cooldowns and the tree's pulse).
    void draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout,
              uint32_t cast_delay_end_ms, uint32_t now_ms);

    void load_presets_();
    bool save_presets_();
    void capture_current_(KeshNet& net, const std::string& name);
    // Deletes the preset of that row (the row its Delete button was clicked on) and saves.
    void delete_preset_(size_t row);
    const std::vector<skill_rules::SkillPreset>& presets() const { return presets_; }

  private:
    void draw_learned_(KeshNet& net, uint32_t cast_delay_end_ms, uint32_t now_ms);
    void draw_tree_(KeshNet& net, uint32_t now_ms);
    void draw_tree_tooltip_(const KeshNet& net, const skill_tree::Layout& lay, const skill_tree::Node& n);
    void draw_presets_(KeshNet& net);

    char search_[64] = {};
    char new_preset_name_[64] = {};
    std::vector<skill_rules::SkillPreset> presets_;
    ImVec2 wanted_size_{0, 0};
    std::unordered_map<uint16_t, int16_t> cast_levels_;
};
