#pragma once

// Floating combat texts over entities: damage (with timed arcs, drift, pop and fade),
// critical damage over a burst image, multi-hit totals that grow with each hit,
// misses, heals and experience gains. Each text follows its entity's screen anchor
// (experience and heal texts stop following at their first draw). Times are SDL tick
// milliseconds; differences are taken in 32-bit unsigned arithmetic. Game-loop thread.
//
// Per frame: update_anchor for the entities on screen, tick, draw.

#include "data/item_icons.h" // AssetReader

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// One floating text. The game loop fills it and hands it to DamagePopups::push.
struct DamagePopup {
    uint32_t entity_id = 0;  // whose screen anchor the text follows
    int32_t value = 0;       // damage of this hit, healed amount or experience
    uint8_t miss = 0;        // shows "Miss"
    uint8_t critical = 0;    //
    uint8_t own = 0;         // damage taken by the player (red)
    uint8_t exp = 0;         // an experience gain
    uint8_t exp_kind = 0;    // 2 job experience, else base experience
    uint8_t heal = 0;        //
    uint8_t heal_kind = 0;   // 7 SP, else HP
    uint8_t multi_hit = 0;   // the combined total of a multi-hit attack
    int32_t total = 0;       // multi-hit total
    uint16_t hits = 0;       // hits merged into the total
    uint16_t shown_hits = 0; // hit count at the last draw (a new hit pops the text)
    uint32_t start_ms = 0;   // push time
    int32_t delay_steps = 0; // visible from start + delay_steps x 200 ms
    float drift = 0.0f;      // damage: horizontal direction (|drift| < 0.01 counts as 1); exp: x offset, px
    float frozen_x = 0.0f;   // anchor kept from the first draw (exp and heal texts)
    float frozen_y = 0.0f;   //
    uint8_t anchor_frozen = 0;
};

// The number and message sprites of the damage texts; only the critical burst (message
// frame 3, slot 11) is drawn. GL textures: init and shutdown on the main thread.
struct DamageSprites {
    struct Texture {
        uint32_t gl = 0; // 0 when absent
        int32_t width = 0;
        int32_t height = 0;
    };
    static constexpr int BURST = 11;

    uint8_t loaded = 0;   // digit slot 0 holds a texture
    Texture textures[12]; // 0..9 number frames, 10 message frame 0, 11 message frame 3

    // Loads both sprites through the reader; true when digit slot 0 holds a texture.
    bool init(const AssetReader& reader);
    void shutdown();
};

// One text as draw places it: top-left corner, font size, colours.
struct PopupText {
    std::string text;
    bool big_font = false; // the big (damage) font, else the small one
    float size = 0.0f;     // font size, px
    ImVec2 pos;            // top-left corner of the text
    ImU32 colour = 0;
    ImU32 outline = 0;  // drawn at the eight positions one pixel around
    bool burst = false; // the critical burst image goes behind the text
    ImVec2 burst_min;   // its rectangle
    ImVec2 burst_max;
    ImU32 burst_tint = 0;
};

// Size in px of text in the big or small font at a font size.
using PopupMeasureFn = std::function<ImVec2(const std::string& text, bool big_font, float size)>;

class DamagePopups {
  public:
    static constexpr uint32_t STEP_MS = 200;        // per delay step and per merged hit
    static constexpr uint32_t LIFE_MS = 1500;       // visible time of a plain text
    static constexpr uint32_t MERGE_SLACK_MS = 100; // a multi-hit text takes hits this long after its last window
    static constexpr uint32_t MULTI_TAIL_MS = 600;  // a multi-hit text lives this long after its last hit window

    void push(const DamagePopup& popup) { popups_.push_back(popup); }
    // Adds a hit to the entity's open multi-hit text, or starts a new one.
    void push_multi_hit(uint32_t entity_id, int32_t damage, uint32_t now, bool own);
    // Removes expired texts, keeping the order of the rest.
    void tick(uint32_t now);
    void update_anchor(uint32_t entity_id, float x, float y) { anchors_[entity_id] = ImVec2(x, y); }

    // Where each visible text goes this frame (freezes anchors and takes new hit counts
    // as drawing does). big_size and small_size are the fonts' sizes.
    std::vector<PopupText> layout(uint32_t now, float big_size, float small_size, const PopupMeasureFn& measure,
                                  const DamageSprites* sprites);
    // Draws every visible text; nothing without a list or a small font. A null big font
    // takes the small one.
    void draw(ImDrawList* dl, ImFont* big_font, ImFont* small_font, const DamageSprites* sprites, uint32_t now);

    const std::vector<DamagePopup>& popups() const { return popups_; }

  private:
    std::vector<DamagePopup> popups_;              // live texts in push order
    std::unordered_map<uint32_t, ImVec2> anchors_; // entity id -> screen anchor; never removed
};

// ---- the rules, for the drawing code and the tests --------------------------------------------

// Horizontal jitter of a damage text in px (-8..8), the same for texts of one start
// time and delay step.
int damage_jitter(uint32_t start_ms, int32_t delay_steps);
// Signed horizontal spread of a damage text at full progress: 260 for step 0, then
// 130 + 70 x ((step + 1) / 2), right for odd steps and left for even ones.
float damage_spread(int32_t delay_steps);
// Height of the damage arc at progress l: 100 px at its top (l = 0.35), 240 px for a
// critical.
float damage_arc(float l, bool critical);
