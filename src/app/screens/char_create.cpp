// The Create Character dialog: its rules, its live preview and the dialog itself.
#include "app/screens/char_create.h"

#include "app/screens/char_select.h"
#include "appearance/player_paths.h"
#include "net/kesh_net.h"
#include "resources/sprite.h"
#include "services/log.h"
#include "ui/imgui_compat.h"
#include "ui/ui_style.h"

#include <GL/glew.h>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <imgui_internal.h>
#include <numbers>
#include <optional>
#include <utility>

// =============================================================================================
// Tables
// =============================================================================================

const char* const STAT_NAMES[6] = {"STR", "AGI", "VIT", "INT", "DEX", "LUK"};

// Parallel to STAT_NAMES and to the indices of CharCreate::stats: entry i of each table describes
// stats[i], so a reorder has to touch all of them and the preset rows together.
const char* const STAT_TIP_TITLES[6] = {
    "STR  (Strength)", "AGI  (Agility)", "VIT  (Vitality)", "INT  (Intelligence)", "DEX  (Dexterity)", "LUK  (Luck)",
};

// Display text only: the formulas quoted here feed no calculation in the dialog, whose own
// arithmetic is in stat_step_cost and stat_cost. The line breaks are part of the strings and shape
// the tooltip.
const char* const STAT_TIP_BODIES[6] = {
    "Increases physical ATK power.\n\nPer point:\n  +1 Status ATK\n  +30 Weight Limit\n\nBonus:\n  Every 10 STR: +1 "
    "bonus ATK",
    "Increases attack speed and dodge rate.\n\nPer point:\n  +1 Flee\n\nASPD formula:\n  AGI has 4x the weight of "
    "DEX.\n  delay -= delay * (4*AGI + DEX) / 1000",
    "Increases Max HP and physical defense.\n\nPer point:\n  +1% HP recovery rate\n\nBonus:\n  Every 5 VIT: +1 soft "
    "DEF\n\nAlso increases resistance to\nStun and Poison status effects.",
    "Increases magic ATK and Max SP.\n\nPer point:\n  +1 MATK\n  +1% SP recovery rate\n\nBonus:\n  Every 7 INT: +1 "
    "bonus MATK\n  Every 5 INT: +1 soft MDEF",
    "Increases accuracy, ASPD, and cast speed.\n\nPer point:\n  +1 HIT\n  Minor ASPD contribution (1/4 of "
    "AGI)\n\nBonus:\n  Every 5 DEX: +1 ATK (ranged bonus)\n\nReduces variable cast time.\nTightens ATK variance "
    "(raises min ATK).",
    "Increases critical rate and lucky dodge.\n\nBonus:\n  Every 3 LUK: +1% Critical\n  Every 10 LUK: +1 Perfect "
    "Dodge\n  Every 5 LUK:  +1 ATK\n\nDefense:\n  Your LUK also reduces incoming crits.\n  Every 5 LUK: -1% enemy "
    "crit chance\n  against you.\n\nDrop rate bonus:\n  Each LUK adds +0.4% relative drop rate.",
};

namespace {

// clang-format off
constexpr int PRESET_BALANCED[6] = {5, 5, 5, 5, 5, 5};
// Under stat_cost this row costs 0+4+8+16+16+4 = 48 points, the same total as six fives (6 x 8). A
// changed row should be priced again, because apply_preset copies it without looking at the
// budget.
constexpr int PRESET_CASTER[6]   = {1, 3, 5, 9, 9, 3};
constexpr int PRESET_AGILE[6]    = {9, 9, 3, 1, 5, 3};
constexpr int PRESET_TANK[6]     = {9, 3, 9, 1, 5, 3};
constexpr int PRESET_SUPPORT[6]  = {1, 5, 5, 7, 7, 5};
constexpr int PRESET_HYBRID[6]   = {7, 5, 5, 5, 7, 1};
// This row is cheaper than the others: five threes at 4 points each and a nine at 16 make 36, so
// choosing it leaves more points to spend by hand.
constexpr int PRESET_LUCKY[6]    = {3, 3, 3, 3, 3, 9};
// clang-format on

} // namespace

// A null values pointer means every stat goes to STAT_MIN. The tooltips repeat the numbers of the
// arrays by hand, so both change together, and stat_rows loops over exactly 8 entries.
const StatPreset PRESETS[8] = {
    {"Reset", nullptr, "Reset all stats to 1."},
    {"Balanced", PRESET_BALANCED, "Even spread (5/5/5/5/5/5).\nGood for any class."},
    {"Caster", PRESET_CASTER, "INT/DEX focus (1/3/5/9/9/3).\nMage, Priest, Sage."},
    {"Agile", PRESET_AGILE, "STR/AGI focus (9/9/3/1/5/3).\nThief, Assassin, Archer."},
    {"Tank", PRESET_TANK, "STR/VIT focus (9/3/9/1/5/3).\nSwordsman, Knight, Crusader."},
    {"Support", PRESET_SUPPORT, "INT/DEX/VIT (1/5/5/7/7/5).\nAcolyte, Priest, Bard/Dancer."},
    {"Hybrid", PRESET_HYBRID, "STR/DEX mix (7/5/5/5/7/1).\nBlacksmith, Rogue, Crusader."},
    {"Lucky", PRESET_LUCKY, "LUK focus (3/3/3/3/3/9).\nCrit builds, Super Novice."},
};

// =============================================================================================
// Rules
// =============================================================================================

int stat_step_cost(int value) { return 2 + value / 10; }

// Points spent to bring a stat from 1 to value, summing the price of each single raise. The price
// is taken at the value being left: 1 to 9 cost 2 each and 10 to 19 cost 3. For 12 that is 9 x 2 +
// 2 x 3 = 24; for 1 or less the loop does not run and the cost is 0.
int stat_cost(int value)
{
    int cost = 0;
    for (int k = 1; k < value; ++k)
        cost += stat_step_cost(k);
    return cost;
}

// Recomputed from the stats at each call instead of being kept as a running total, so presets and
// the +/- buttons can write the array directly and nothing can fall out of step.
int stats_used(const std::array<int, 6>& stats)
{
    int used = 0;
    for (int v : stats)
        used += stat_cost(v);
    return used;
}

// Needs both room below STAT_MAX and enough unspent points for the next step. The step price rises
// with the value: at 9 two free points are enough, at 10 three are needed. The index has to be
// 0..5, as it is used unchecked.
bool can_raise(const std::array<int, 6>& stats, int index)
{
    const int v = stats[static_cast<size_t>(index)];
    return v <= STAT_MAX - 1 && STAT_POINT_BUDGET - stats_used(stats) >= stat_step_cost(v);
}

bool can_lower(const std::array<int, 6>& stats, int index) { return stats[static_cast<size_t>(index)] > STAT_MIN; }

// Overwrites all six stats, so earlier manual changes are lost and applying a preset twice gives
// the same result.
void apply_preset(std::array<int, 6>& stats, const StatPreset& preset)
{
    for (size_t i = 0; i < 6; ++i)
        stats[i] = preset.values ? preset.values[i] : STAT_MIN;
}

// Gates the Create button. Unspent points do not block creation, only overspending does; the name
// passes when name_rule_message has no complaint and returns null.
bool create_allowed(const CharCreate& cc)
{
    return name_rule_message(cc.name) == nullptr && stats_used(cc.stats) <= STAT_POINT_BUDGET;
}

// Returns a string literal for any code, never null, so the caller can store it without a check
// and need not free it.
const char* create_refusal_message(uint8_t code)
{
    switch (code) {
    case 0:
        // The escaped bytes are an em dash in UTF-8. A hex escape swallows any hex digits that
        // follow it, so the space after the last one also ends the escape.
        return "That name is already taken \xE2\x80\x94 pick another.";
    case 1:
        return "You are underaged.";
    case 2:
        return "Symbols are not allowed in character names.";
    case 3:
        return "You can't use this slot yet.";
    case 255:
        return "Server refused the name. Try something simpler \xE2\x80\x94 no spaces or unusual characters.";
    default:
        return "The server refused the creation.";
    }
}

// Maps 1..20 onto the radius of the radar chart: 10 gives 9/19, about 0.47, and 20 or more gives
// 1. The floor of 0.02 keeps a stat of 1 slightly off the centre, so the chart's outline does not
// collapse to a point.
float radar_fraction(int value) { return std::clamp((static_cast<float>(value) - 1.0f) / 19.0f, 0.02f, 1.0f); }

// Packs the channel offsets into the fixed-size record by position. Channels beyond the record's
// size are dropped, and entries without a channel stay zero from the value initialisation.
Entity::Palette palette_record(const std::vector<BodyPalChannel>& channels)
{
    // Clamping comes before the narrowing, as a bare cast would wrap: 200 becomes 127 here, not
    // -56.
    const auto to_byte = [](int32_t v) { return static_cast<int8_t>(std::clamp(v, -128, 127)); };
    Entity::Palette out{};
    for (size_t i = 0; i < out.size() && i < channels.size(); ++i) {
        out[i].r = to_byte(channels[i].off_r);
        out[i].g = to_byte(channels[i].off_g);
        out[i].b = to_byte(channels[i].off_b);
        out[i].brightness = to_byte(channels[i].off_bright);
    }
    return out;
}

// =============================================================================================
// Actions
// =============================================================================================

void prepare_create(CharCreate& cc, int slot)
{
    // Clears the whole buffer, not just the first byte, so nothing of an earlier name stays behind
    // the terminator. The colour offsets and preview layers are left alone; upkeep_create_preview
    // notices a changed hair style by comparing it with built_style.
    std::memset(cc.name, 0, sizeof cc.name);
    cc.hair_style = HAIR_STYLE_MIN;
    cc.stats.fill(STAT_MIN);
    cc.slot = slot;
}

// Hands the request to the network client and returns without waiting. The answer arrives through
// char_select_.create_result, which take_create_result reads in a later frame.
void send_create(CharCreate& cc, KeshNet& net)
{
    cc.error.clear();
    // Guarantees a terminator before the buffer is read as a C string on the next line.
    cc.name[CHAR_NAME_BYTES - 1] = '\0';
    const std::string name = cc.name;
    const uint8_t sex = net.account_.sex;
    log_write("[UI] create_char click: slot=%d name='%s' hair=%d/%d sex=%u stats=%d/%d/%d/%d/%d/%d\n", cc.slot,
              name.c_str(), cc.hair_style, 0, static_cast<unsigned>(sex), cc.stats[0], cc.stats[1], cc.stats[2],
              cc.stats[3], cc.stats[4], cc.stats[5]);
    // The plan and the palettes go with the request and wait under the name once the server
    // has created the character: a name it refuses may be one of the account's own.
    NewCharSettings chosen;
    std::copy(cc.stats.begin(), cc.stats.end(), chosen.stat_plan.begin());
    // Without detected channels, as when the sheet could not be read, the palette stays unset in
    // the request instead of being sent as a record of zeros.
    if (!cc.body_channels.empty())
        chosen.body_pal = palette_record(cc.body_channels);
    if (!cc.hair_channels.empty())
        chosen.hair_pal = palette_record(cc.hair_channels);
    // The slot is clamped before the cast, since a slot of -1, the value of a closed dialog, would
    // otherwise turn into 255.
    net.send_create_char(name, static_cast<uint8_t>(std::clamp(cc.slot, 0, CHAR_SLOTS - 1)), 0,
                         static_cast<uint16_t>(cc.hair_style), 0, sex, std::move(chosen));
}

// =============================================================================================
// Live preview
// =============================================================================================

namespace {

// Frees the GL texture and resets every field, so a second call on the same layer does nothing
// more. Has to run with the GL context current. Assigning a new layer without this call first
// would leak the old texture.
void release_layer(CharPreviewLayer& layer)
{
    if (layer.texture != 0) {
        const GLuint name = layer.texture;
        glDeleteTextures(1, &name);
    }
    layer = CharPreviewLayer{};
}

// The sheet at path + ".spr" decoded with its palette indices kept; false when missing or bad.
bool read_sheet(const AssetReader& reader, const std::string& path, Sprite& sheet)
{
    // An empty reader counts as a missing file, so the preview can run without one and simply
    // shows nothing.
    const std::optional<std::vector<uint8_t>> bytes = reader ? reader(path + ".spr") : std::nullopt;
    if (!bytes || bytes->empty())
        return false;
    // Sprite::load may throw on bad data. The exception ends here with a log line, because it
    // would otherwise unwind through the dialog between ImGui's Begin and End calls.
    try {
        sheet.load(*bytes, true);
        return true;
    } catch (const std::exception& e) {
        log_write("[cc] %s.spr: %s\n", path.c_str(), e.what());
        return false;
    }
}

// Applies the offsets to a fresh copy and leaves cc.hair_palette as the sheet had it. Offsets are
// therefore always relative to the original colours and do not add up over repeated slider moves.
// Callers check first that hair_palette holds at least 1024 bytes.
std::vector<uint8_t> recoloured_hair(const CharCreate& cc)
{
    std::vector<uint8_t> copy(1024);
    apply_hair_palette_channels(cc.hair_palette.data(), copy.data(), cc.hair_channels,
                                hair_color_channel(static_cast<uint16_t>(cc.hair_style)));
    return copy;
}

// Loads the head for the current style and sex, detects its colour channels anew and carries over
// the offsets the player had set, so browsing hair styles keeps the chosen colour.
void rebuild_head(CharCreate& cc, const AssetReader& reader, uint8_t sex)
{
    release_layer(cc.head_layer);
    const std::string path = player_head_path(static_cast<uint16_t>(cc.hair_style), sex);
    Sprite sheet;
    if (read_sheet(reader, path, sheet)) {
        cc.hair_palette.assign(sheet.palette.begin(), sheet.palette.end());
        std::vector<BodyPalChannel> channels =
            detect_palette_channels(sheet.palette.data(), sheet.used_palette_indices());
        // Offsets are matched by position and capped by both lists and by 12. Going from 3
        // channels to 5, the first three take the old offsets and the last two keep what detection
        // gave them; going from 5 to 3 drops two.
        const size_t keep = std::min({cc.hair_channels.size(), channels.size(), size_t{12}});
        for (size_t i = 0; i < keep; ++i) {
            // Only the offsets are copied: the indices and the swatch colour belong to the new
            // sheet and must not come from the old one.
            channels[i].off_r = cc.hair_channels[i].off_r;
            channels[i].off_g = cc.hair_channels[i].off_g;
            channels[i].off_b = cc.hair_channels[i].off_b;
            channels[i].off_bright = cc.hair_channels[i].off_bright;
        }
        cc.hair_channels = std::move(channels);
        // A palette shorter than 1024 bytes cannot be recoloured, since the recolouring works on
        // whole 1024-byte palettes; the layer then shows the sheet's own colours.
        if (!cc.hair_channels.empty() && cc.hair_palette.size() >= 1024) {
            const std::vector<uint8_t> copy = recoloured_hair(cc);
            load_preview_layer(reader, path, cc.head_layer, &copy);
        } else {
            load_preview_layer(reader, path, cc.head_layer, nullptr);
        }
    }
    // Recorded even when the sheet could not be read. Otherwise the missing file would be
    // requested again on every frame; as it is, the next attempt comes with another style, another
    // sex or head_unbuilt being set.
    cc.built_style = cc.hair_style;
    cc.head_unbuilt = 0;
    cc.hair_dirty = false;
}

} // namespace

// Brings the preview textures in line with the chosen sex, hair style and offsets, doing work only
// where something changed. It runs each frame before preview_box: a texture deleted after its id
// went into the frame's draw list would be drawn from a dead name.
void upkeep_create_preview(CharCreate& cc, const AssetReader& reader, uint8_t sex, bool game_data_loaded)
{
    if (!game_data_loaded)
        return;
    // A change of sex replaces both sheets, so the head is rebuilt here too and the style check
    // can be an else branch. Detection replaces the body channels, so body offsets do not survive
    // this, unlike hair offsets.
    if (static_cast<int>(sex) != cc.built_sex) {
        release_layer(cc.body_layer);
        const std::string path = player_body_path(0, sex);
        Sprite sheet;
        if (read_sheet(reader, path, sheet)) {
            cc.body_palette.assign(sheet.palette.begin(), sheet.palette.end());
            cc.body_channels = detect_palette_channels(sheet.palette.data(), sheet.used_palette_indices());
            log_write("[cc] body palette: %zu channels detected\n", cc.body_channels.size());
            for (size_t i = 0; i < cc.body_channels.size(); ++i)
                log_write("[cc]   ch%zu: %zu indices\n", i, cc.body_channels[i].indices.size());
            // The selected swatch may not exist among the new sheet's channels, so the selection
            // returns to the first.
            cc.body_sel = 0;
        }
        load_preview_layer(reader, path, cc.body_layer, nullptr);
        // Set whether or not the sheet could be read, which keeps a missing body from being looked
        // up again every frame.
        cc.built_sex = sex;
        rebuild_head(cc, reader, sex);
    } else if (cc.hair_style != cc.built_style || cc.head_unbuilt != 0) {
        rebuild_head(cc, reader, sex);
    }
    // The sliders set the dirty flags later in the frame, so a new colour appears one frame after
    // the move. After a rebuild_head above, hair_dirty is already false and the head is not built
    // twice.
    if (cc.hair_dirty && cc.hair_palette.size() >= 1024) {
        release_layer(cc.head_layer);
        const std::vector<uint8_t> copy = recoloured_hair(cc);
        load_preview_layer(reader, player_head_path(static_cast<uint16_t>(cc.hair_style), sex), cc.head_layer, &copy);
        cc.hair_dirty = false;
    }
    // Same pattern as the hair: the stored palette stays original and the offsets go into a copy.
    // If the palette is too short the flag simply stays set.
    if (cc.body_dirty && cc.body_palette.size() >= 1024) {
        release_layer(cc.body_layer);
        std::vector<uint8_t> copy(1024);
        apply_body_palette_channels(cc.body_palette.data(), copy.data(), cc.body_channels);
        load_preview_layer(reader, player_body_path(0, sex), cc.body_layer, &copy);
        cc.body_dirty = false;
    }
}

// Frees only the textures. built_sex and built_style keep their values, so this alone does not
// make upkeep_create_preview load the layers again.
void release_create_preview(CharCreate& cc)
{
    release_layer(cc.body_layer);
    release_layer(cc.head_layer);
}

// =============================================================================================
// Drawing helpers shared with the cards
// =============================================================================================

PreviewPoint layer_place(float base_x, float base_y, const CharPreviewLayer& body, const CharPreviewLayer& layer,
                         float scale, bool is_body)
{
    // The body is the reference the other layers hang on, so it sits on the base point and its
    // anchor is not applied to itself.
    if (is_body)
        return {base_x, base_y};
    // Moves the layer so that its anchor falls on the body's anchor. With base_y 100, scale 1.3, a
    // body anchor of -50 and a layer anchor of -10, y is 100 - 65 + 13 = 48. A missing anchor
    // counts as 0.
    const float a0x = body.has_anchor ? static_cast<float>(body.anchor_x) * scale : 0.0f;
    const float a0y = body.has_anchor ? static_cast<float>(body.anchor_y) * scale : 0.0f;
    const float ax = layer.has_anchor ? static_cast<float>(layer.anchor_x) * scale : 0.0f;
    const float ay = layer.has_anchor ? static_cast<float>(layer.anchor_y) * scale : 0.0f;
    return {base_x + a0x - ax, base_y + a0y - ay};
}

void draw_preview_layer(ImDrawList* dl, const CharPreviewLayer& layer, PreviewPoint place, float scale)
{
    if (layer.texture == 0)
        return;
    const float w = static_cast<float>(layer.width) * scale;
    const float h = static_cast<float>(layer.height) * scale;
    // The place is the image's centre before its own offset, while AddImage wants corners, hence
    // the half size. A layer 40 wide at scale 1.3 placed at x 100 with no offset spans 74 to 126.
    const float x = place.x + static_cast<float>(layer.offset_x) * scale - w / 2;
    const float y = place.y + static_cast<float>(layer.offset_y) * scale - h / 2;
    dl->AddImage(imgui_compat::texture_id(layer.texture), ImVec2(x, y), ImVec2(x + w, y + h));
}

// Text larger than the box sticks out evenly on both sides, as the margin goes negative and
// nothing is clipped here.
void centred_text_in(ImDrawList* dl, ImVec2 min, ImVec2 size, ImU32 colour, const char* text)
{
    const ImVec2 t = ImGui::CalcTextSize(text);
    dl->AddText(ImVec2(min.x + (size.x - t.x) / 2, min.y + (size.y - t.y) / 2), colour, text);
}

// =============================================================================================
// The dialog
// =============================================================================================

namespace {

// Dark enough that the slider's number reads on the grab under it.
const ImU32 GRAB_R = IM_COL32(180, 60, 60, 255);
const ImU32 GRAB_G = IM_COL32(50, 140, 50, 255);
const ImU32 GRAB_B = IM_COL32(60, 90, 200, 255);

// One offset row: label, slider -8..8 with the row's grab colour, and its reset button.
void palette_slider_row(const char* label, const char* id, int32_t& value, ImU32 grab, const char* reset_id,
                        bool& dirty)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    // Room kept to the right of the slider for the reset button: its text, its padding on both
    // sides, the gap before it and 8 pixels to spare. Only "Reset" is measured because ImGui does
    // not show the part of a label after ##.
    const float reserved = ImGui::CalcTextSize("Reset").x + 2 * style.FramePadding.x + style.ItemSpacing.x + 8;
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s", label);
    // The sliders start together, after the widest of the labels.
    const float widest = std::max({ImGui::CalcTextSize("R").x, ImGui::CalcTextSize("G").x, ImGui::CalcTextSize("B").x});
    // The narrower the label, the wider the gap after it, so label and gap add up to the same
    // width in each row.
    ImGui::SameLine(0.0f, style.ItemInnerSpacing.x + widest - ImGui::CalcTextSize(label).x);
    ImGui::PushStyleColor(ImGuiCol_SliderGrab, grab);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - reserved);
    int v = value;
    // AlwaysClamp also holds a number typed in with Ctrl+click to -8..8; a plain slider limits
    // only dragging.
    if (ImGui::SliderInt(id, &v, -8, 8, "%d", ImGuiSliderFlags_AlwaysClamp)) {
        value = v;
        dirty = true;
    }
    ImGui::PopStyleColor();
    ImGui::SameLine();
    // Tested after the slider, so the button follows a move made in this same frame. EndDisabled
    // is called whatever happens to the value in between, which keeps the pair balanced.
    ImGui::BeginDisabled(value == 0);
    if (ImGui::SmallButton(reset_id)) {
        value = 0;
        dirty = true;
    }
    ImGui::EndDisabled();
}

void preview_box(CharCreate& cc, bool game_data_loaded)
{
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 size(ImGui::GetContentRegionAvail().x, 180);
    dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), IM_COL32(20, 16, 10, 180), 4);
    dl->AddRect(p, ImVec2(p.x + size.x, p.y + size.y), ImGui::GetColorU32(ui_style::COL_GOLD), 4, 0, 1);
    constexpr float SCALE = 1.3f;
    // The base point for both layers: the middle of the box, 147.6 pixels down, which leaves 32.4
    // below it in the 180 high box.
    const float bx = p.x + size.x / 2, by = p.y + 147.6f;
    // The text appears only when both layers are missing. With just one loaded, that one is drawn
    // and draw_preview_layer skips the other.
    if (cc.body_layer.texture == 0 && cc.head_layer.texture == 0) {
        centred_text_in(dl, p, size, IM_COL32(180, 170, 140, 255), game_data_loaded ? "(no preview)" : "loading...");
    } else {
        draw_preview_layer(dl, cc.body_layer, layer_place(bx, by, cc.body_layer, cc.body_layer, SCALE, true), SCALE);
        draw_preview_layer(dl, cc.head_layer, layer_place(bx, by, cc.body_layer, cc.head_layer, SCALE, false), SCALE);
    }
    // Draw list calls take no space in the layout, so an empty item of the box's size moves the
    // cursor past it.
    ImGui::Dummy(size);
}

void name_field(CharCreate& cc)
{
    ImGui::Spacing();
    ImGui::TextDisabled("Name:");
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##cc_name", cc.name, sizeof cc.name);
    if (const char* message = name_rule_message(cc.name)) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui_style::themed(ImVec4(0.95f, 0.5f, 0.5f, 1.0f)));
        ImGui::TextWrapped("%s", message);
        ImGui::PopStyleColor();
    }
}

void hair_controls(CharCreate& cc)
{
    ImGui::TextDisabled("Hair Style:");
    ImGui::SetNextItemWidth(-1);
    ImGui::SliderInt("##cc_hair", &cc.hair_style, HAIR_STYLE_MIN, HAIR_STYLE_MAX, "%d");
    // This slider has no AlwaysClamp flag, so a typed value can be out of range. The clamp keeps
    // it from reaching the head path and the request.
    cc.hair_style = std::clamp(cc.hair_style, HAIR_STYLE_MIN, HAIR_STYLE_MAX);
    if (cc.hair_channels.empty())
        return;
    // Only the first detected channel gets sliders here; the body offers a choice among all of its
    // channels.
    BodyPalChannel& ch = cc.hair_channels[0];
    ImGui::Spacing();
    ImGui::TextDisabled("Hair Color:");
    palette_slider_row("R", "##hpal_r", ch.off_r, GRAB_R, "Reset##hr", cc.hair_dirty);
    palette_slider_row("G", "##hpal_g", ch.off_g, GRAB_G, "Reset##hg", cc.hair_dirty);
    palette_slider_row("B", "##hpal_b", ch.off_b, GRAB_B, "Reset##hb", cc.hair_dirty);
    ImGui::BeginDisabled(ch.off_r == 0 && ch.off_g == 0 && ch.off_b == 0);
    if (ImGui::SmallButton("Reset##hp")) {
        ch.off_r = ch.off_g = ch.off_b = ch.off_bright = 0;
        cc.hair_dirty = true;
    }
    ImGui::EndDisabled();
}

bool channel_has_offset(const BodyPalChannel& c)
{
    return c.off_r != 0 || c.off_g != 0 || c.off_b != 0 || c.off_bright != 0;
}

// Draws one clickable swatch per detected channel and, below, the sliders of the selected one.
// Every edit only changes offsets and raises body_dirty; the texture is rebuilt by
// upkeep_create_preview in the next frame.
void body_controls(CharCreate& cc)
{
    ImGui::Spacing();
    if (cc.body_channels.empty())
        return;
    ImGui::TextDisabled("Body Palette:");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (size_t i = 0; i < cc.body_channels.size(); ++i) {
        if (i > 0)
            ImGui::SameLine(0, 3);
        // Taken before the button, which moves the cursor on. The swatch is painted at this point
        // over the invisible button that catches the click.
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // All swatches share the label "##ch", so the index on the ID stack is what tells their
        // clicks apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::InvisibleButton("##ch", ImVec2(20, 20)))
            cc.body_sel = static_cast<int>(i);
        ImGui::PopID();
        dl->AddRectFilled(p, ImVec2(p.x + 20, p.y + 20), cc.body_channels[i].color, 2);
        if (static_cast<int>(i) == cc.body_sel)
            dl->AddRect(p, ImVec2(p.x + 20, p.y + 20), IM_COL32(255, 255, 255, 255), 2, 0, 2);
    }
    // Guards the indexing below, since body_sel is kept apart from the channel list and nothing
    // ties it to the list's size.
    if (cc.body_sel < 0 || cc.body_sel >= static_cast<int>(cc.body_channels.size()))
        return;
    BodyPalChannel& ch = cc.body_channels[static_cast<size_t>(cc.body_sel)];
    palette_slider_row("R", "##bpal_r", ch.off_r, GRAB_R, "Reset##r", cc.body_dirty);
    palette_slider_row("G", "##bpal_g", ch.off_g, GRAB_G, "Reset##g", cc.body_dirty);
    palette_slider_row("B", "##bpal_b", ch.off_b, GRAB_B, "Reset##b", cc.body_dirty);
    ImGui::BeginDisabled(!channel_has_offset(ch));
    if (ImGui::SmallButton("Reset Group")) {
        ch.off_r = ch.off_g = ch.off_b = ch.off_bright = 0;
        cc.body_dirty = true;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    const bool any = std::any_of(cc.body_channels.begin(), cc.body_channels.end(), channel_has_offset);
    ImGui::BeginDisabled(!any);
    if (ImGui::SmallButton("Reset All")) {
        for (BodyPalChannel& c : cc.body_channels)
            c.off_r = c.off_g = c.off_b = c.off_bright = 0;
        cc.body_dirty = true;
    }
    ImGui::EndDisabled();
}

// Edits cc.stats in place. The caller draws the radar chart after this, so a click shows there in
// the same frame.
void stat_rows(CharCreate& cc, const CharSelectFrame& f)
{
    for (int i = 0; i < 6; ++i) {
        int& v = cc.stats[static_cast<size_t>(i)];
        // The price shown at the end of the row is that of the value before any click, so it
        // matches the number already printed for this frame.
        const int start = v;
        ImGui::PushID(i);
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "%s", STAT_NAMES[i]);
        ImGui::SameLine(0, 2);
        ui_style::help_icon(STAT_TIP_TITLES[i], STAT_TIP_BODIES[i]);
        ImGui::SameLine(55);
        ImGui::Text("%d", v);
        ImGui::SameLine(80);
        ImGui::BeginDisabled(!can_lower(cc.stats, i));
        if (ImGui::SmallButton("-")) {
            if (f.click)
                f.click();
            --v;
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        // Asked again after the minus button, as a click there has changed the value and freed
        // points. Disabling the button is the only thing that keeps a raise within the budget and
        // STAT_MAX.
        ImGui::BeginDisabled(!can_raise(cc.stats, i));
        if (ImGui::SmallButton("+")) {
            if (f.click)
                f.click();
            ++v;
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::TextDisabled("(%d)", stat_step_cost(start));
        ImGui::PopID();
    }
    ImGui::Spacing();
    const int used = stats_used(cc.stats);
    // Yellow while points are left to spend, green once the budget is used up.
    const ImVec4 colour = used < STAT_POINT_BUDGET ? ImVec4(0.95f, 0.85f, 0.45f, 1.0f) : ImVec4(0.5f, 0.9f, 0.5f, 1.0f);
    ImGui::TextColored(ui_style::themed(colour), "Points: %d / %d used  (%d left)", used, STAT_POINT_BUDGET,
                       STAT_POINT_BUDGET - used);
    ImGui::Spacing();
    // The presets wrap into another row where the column is too narrow for them all (a
    // scrollbar beside the contents on a low display).
    const ImGuiStyle& st = ImGui::GetStyle();
    // Right edge of the column in screen coordinates, the same system GetItemRectMax uses below.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    for (size_t i = 0; i < 8; ++i) {
        const float width = ImGui::CalcTextSize(PRESETS[i].label).x + 2.0f * st.FramePadding.x;
        // The last item is the previous preset's button. If it ends at 400 and the gap is 8, a
        // button 60 wide would end at 468: it stays on the line with the edge at 470 and wraps
        // with the edge at 460.
        if (i > 0 && ImGui::GetItemRectMax().x + st.ItemSpacing.x + width <= right)
            ImGui::SameLine();
        if (ImGui::SmallButton(PRESETS[i].label)) {
            if (f.click)
                f.click();
            apply_preset(cc.stats, PRESETS[i]);
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", PRESETS[i].tooltip);
    }
}

// Draws a hexagon with one axis per stat, in a fixed 210 x 210 area with its centre at 105, 105.
// The stat column's fixed width of 210 in draw_create_dialog has to match.
void radar_chart(const CharCreate& cc)
{
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 c(cursor.x + 105, cursor.y + 105);
    constexpr float R = 77.0f;
    ImVec2 dir[6];
    for (int i = 0; i < 6; ++i) {
        // The first axis points straight up at -90 degrees. Screen y grows downward, so the
        // growing angle runs clockwise: STR at the top, AGI at the upper right, VIT at the lower
        // right and so on.
        const float a = static_cast<float>(60 * i - 90) * std::numbers::pi_v<float> / 180.0f;
        dir[i] = ImVec2(std::cos(a), std::sin(a));
    }
    for (int ring = 1; ring <= 3; ++ring) {
        ImVec2 pts[6];
        for (int i = 0; i < 6; ++i)
            pts[i] = ImVec2(c.x + dir[i].x * R * ring / 3, c.y + dir[i].y * R * ring / 3);
        dl->AddPolyline(pts, 6, IM_COL32(90, 78, 54, 160), ImDrawFlags_Closed, 1);
    }
    for (int i = 0; i < 6; ++i)
        dl->AddLine(c, ImVec2(c.x + dir[i].x * R, c.y + dir[i].y * R), IM_COL32(110, 95, 66, 180), 1);
    ImVec2 pts[6];
    for (int i = 0; i < 6; ++i) {
        const float t = radar_fraction(cc.stats[static_cast<size_t>(i)]);
        pts[i] = ImVec2(c.x + dir[i].x * R * t, c.y + dir[i].y * R * t);
    }
    const bool within = stats_used(cc.stats) <= STAT_POINT_BUDGET;
    const ImU32 fill = within ? IM_COL32(255, 210, 90, 70) : IM_COL32(220, 120, 90, 70);
    const ImU32 line = within ? IM_COL32(255, 210, 90, 255) : IM_COL32(235, 150, 110, 255);
    // The shape can be concave when high and low stats alternate, which a convex fill would draw
    // wrongly. Triangles fanned from the centre cover it in any case; (i + 5) % 6 is the neighbour
    // before i, with 5 before 0.
    for (int i = 0; i < 6; ++i)
        dl->AddTriangleFilled(c, pts[(i + 5) % 6], pts[i], fill);
    dl->AddPolyline(pts, 6, line, ImDrawFlags_Closed, 2);
    for (const ImVec2& p : pts)
        dl->AddCircleFilled(p, 3, line);
    for (int i = 0; i < 6; ++i) {
        char label[16];
        std::snprintf(label, sizeof label, "%s %d", STAT_NAMES[i], cc.stats[static_cast<size_t>(i)]);
        const ImVec2 t = ImGui::CalcTextSize(label);
        // Labels are centred on a point 1.14 x 77, about 88 pixels, from the middle, just outside
        // the outer ring.
        dl->AddText(ImVec2(c.x + dir[i].x * R * 1.14f - t.x / 2, c.y + dir[i].y * R * 1.14f - t.y / 2),
                    ImGui::GetColorU32(ui_style::themed(ImVec4(230 / 255.0f, 210 / 255.0f, 150 / 255.0f, 1.0f))),
                    label);
    }
    ImGui::Dummy(ImVec2(210, 210));
}

// The server's answer to the request: created closes the dialog, refused shows why.
void take_create_result(CharCreate& cc, KeshNet& net)
{
    // A reference into the network client, so writing 0 consumes the answer and it is handled
    // once. Here 2 means created and 3 refused; result_and_buttons shows 1 as a request under way.
    int& state = net.char_select_.create_result;
    if (state == 2) {
        state = 0;
        // Closes the popup whose Begin and End surround this call, so it works only from inside
        // the dialog. The rest of the frame is still drawn after it.
        ImGui::CloseCurrentPopup();
        cc.slot = -1;
    } else if (state == 3) {
        cc.error = create_refusal_message(net.char_select_.create_error);
        state = 0;
    }
}

// The height of what follows the contents: a separator, the refusal text (wrapped at the
// width) and the buttons, with the spacing between them.
float footer_height(const CharCreate& cc, float width)
{
    const ImGuiStyle& st = ImGui::GetStyle();
    float h = st.ItemSpacing.y + 1.0f + st.ItemSpacing.y + ImGui::GetFrameHeight();
    if (!cc.error.empty())
        h += ImGui::CalcTextSize(cc.error.c_str(), nullptr, false, width).y + 2.0f * st.ItemSpacing.y;
    return h;
}

void result_and_buttons(CharCreate& cc, KeshNet& net, CharSelectFrame& f)
{
    int& state = net.char_select_.create_result;
    if (!cc.error.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.45f, 1.0f));
        ImGui::TextWrapped("%s", cc.error.c_str());
        ImGui::PopStyleColor();
        ImGui::Spacing();
    }
    // While the request waits, a disabled button takes Create's place, so a second click cannot
    // send another one. Cancel stands outside the disabled scope and keeps working.
    if (state == 1) {
        ImGui::BeginDisabled();
        ImGui::Button("Creating...", ImVec2(110, 0));
        ImGui::EndDisabled();
    } else {
        ImGui::BeginDisabled(!create_allowed(cc));
        if (ImGui::Button("Create", ImVec2(110, 0))) {
            if (f.click)
                f.click();
            send_create(cc, net);
        }
        ImGui::EndDisabled();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(110, 0))) {
        if (f.click)
            f.click();
        state = 0;
        ImGui::CloseCurrentPopup();
        cc.slot = -1;
    }
}

} // namespace

// Runs once per frame. The order matters: textures are refreshed before anything draws them, the
// server's answer is taken before the footer is measured, and the scrolling contents are laid out
// before the buttons below them.
void draw_create_dialog(CharCreate& cc, KeshNet& net, CharSelectFrame& f)
{
    // Stays false on the early return, so after the call the flag tells whether the popup was
    // shown this frame.
    cc.open = false;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    constexpr float MARGIN = 8.0f; // between the dialog and the display's edges
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // At least 700 wide and as high as the contents need, up to the display less both margins: 752
    // on a display 768 high. The floor of 200 keeps the limit positive on a tiny display.
    ImGui::SetNextWindowSizeConstraints(ImVec2(700, 0), ImVec2(FLT_MAX, std::max(display.y - 2.0f * MARGIN, 200.0f)));
    // The title bar is laid out inside BeginPopupModal, so its font has to be pushed before and
    // popped right after, also when the popup is not shown.
    ui_style::push_title_font(ui_font_header);
    const bool shown = ImGui::BeginPopupModal("Create Character", nullptr,
                                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove);
    ui_style::pop_title_font(ui_font_header);
    // EndPopup may be called only when BeginPopupModal returned true, so this leaves before any of
    // the paired calls below.
    if (!shown)
        return;
    cc.open = true;
    upkeep_create_preview(cc, f.reader, net.account_.sex, f.game_data_loaded);
    ui_style::gold_top_strip();
    if (ui_font_body)
        ImGui::PushFont(ui_font_body);
    // Comes before footer_height so that a refusal arriving this frame already has its text
    // counted in the layout.
    take_create_result(cc, net);

    // The contents scroll where the display is too low for them, so that the refusal text and
    // the Create and Cancel buttons below them always show whole.
    const ImGuiStyle& st = ImGui::GetStyle();
    const ImGuiWindow* dialog = ImGui::GetCurrentWindow();
    // Height left for the contents once the margins, everything above the cursor, the bottom
    // padding and the footer are taken off. On a 600 high display with 50 used above, padding 8
    // and a footer of 28 it is 600 - 16 - 50 - 8 - 28 = 498.
    const float room = display.y - 2.0f * MARGIN - (ImGui::GetCursorScreenPos().y - dialog->Pos.y) -
                       st.WindowPadding.y - footer_height(cc, ImGui::GetContentRegionAvail().x);
    // Uses the contents' height measured last frame, or all the room on the first frame, when none
    // is known. With 498 of room, contents of 400 get 400, while 620 get 498 and scroll. It does
    // not go below 60.
    const float body_h = std::max(cc.body_h > 0.0f ? std::min(cc.body_h, room) : room, 60.0f);
    ImGui::BeginChild("##cc_body", ImVec2(0, body_h), false);

    if (ImGui::BeginTable("##cc_top", 2)) {
        ImGui::TableSetupColumn("preview", ImGuiTableColumnFlags_WidthFixed, 300);
        ImGui::TableSetupColumn("custom", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        preview_box(cc, f.game_data_loaded);
        name_field(cc);
        ImGui::TableSetColumnIndex(1);
        hair_controls(cc);
        body_controls(cc);
        ImGui::EndTable();
    }
    ui_style::section_header("Starting Stats");
    if (ImGui::BeginTable("##cc_stat_layout", 2)) {
        ImGui::TableSetupColumn("left", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("right", ImGuiTableColumnFlags_WidthFixed, 210);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        stat_rows(cc, f);
        ImGui::TableSetColumnIndex(1);
        radar_chart(cc);
        ImGui::EndTable();
    }
    // Must be read before EndChild, while the child is still the current window. Both cursor
    // positions move with the scrolling, so their difference is the full height of the contents
    // wherever the player has scrolled.
    const ImGuiWindow* body = ImGui::GetCurrentWindow();
    cc.body_h = body->DC.CursorMaxPos.y - body->DC.CursorStartPos.y;
    ImGui::EndChild();
    ImGui::Separator();
    result_and_buttons(cc, net, f);

    // Mirrors the condition of the push above; font pushes and pops have to balance before the
    // popup ends.
    if (ui_font_body)
        ImGui::PopFont();
    ImGui::EndPopup();
}
