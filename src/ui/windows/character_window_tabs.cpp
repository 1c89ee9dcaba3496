// The character window's detail tabs: Combat, Cast & Recovery, Defenses, Bonuses and Info,
// read-only views of the server's extended status that hide most rows whose value is 0.

#include "ui/windows/character_window.h"

#include "net/kesh_net.h"
#include "ui/ui_style.h"

#include <imgui.h>

#include <cstdio>

namespace {

using character_rules::any_nonzero;
using character_rules::clamped_label;

// clang-format off
const char* const ELEMENTS[10] = {"Neutral", "Water", "Earth", "Fire", "Wind", "Poison", "Holy", "Shadow", "Ghost", "Undead"};
// This table pairs by index with body_size and with the three-entry per-size arrays, so its order
// is part of the data layout.
const char* const SIZES[3] = {"Small", "Medium", "Large"};
// Twelve entries serve only the character's own race row. The per-race arrays are read with the
// ten-entry RACES table below, so the two are not interchangeable.
const char* const RACES_C[12] = {"Formless", "Undead", "Brute", "Plant", "Insect", "Fish", "Demon", "Demi-Human", "Angel", "Dragon", "Human", "Doram"};
// Labels for the character's own class_id. The fifth entry gives index 4 something to print, while
// the per-class arrays use the four-entry CLASSES table.
const char* const CLASSES_C[5] = {"Normal", "Boss", "Guardian", "Battlefield", "?"};
// Goes with the per-race arrays, which are walked with a count of 10. A larger count would read
// past the end of this table.
const char* const RACES[10] = {"Formless", "Undead", "Brute", "Plant", "Insect", "Fish", "Demon", "Demi-Human", "Angel", "Dragon"};
const char* const CLASSES[4] = {"Normal", "Boss", "Guardian", "Battlefield"};
// Entry i names group_resist[i], so inserting or reordering a label shifts the names of the values
// after it. The count of 26 is repeated by hand where the table is used.
const char* const RACE2_LABELS[26] = {"Goblin", "Kobold", "Orc", "Golem", "Guardian", "Ninja", "Gvg", "Battlefield", "Treasure", "Biolab", "Manuk", "Splendide", "Scaraba", "OrcsRaid", "BioGuards", "Clocktower", "Thanatos", "Faceworm", "Hearthunters", "RockRidge", "Werner", "GoblinSp", "Illusion_Vampire", "Malangdo", "Roguard", "Faceworm2"};
// clang-format on

const char* const WAITING = "Waiting for server stat broadcast...";

// The text goes through "%s" because some labels hold a percent sign, such as "Weapon ATK %",
// which must not be read as a format.
void dim(const char* t) { ImGui::TextColored(ui_style::COL_TEXT_DIM, "%s", t); }

// Pass spacing as false for the first heading of a tab or cell, or when the block before it has
// already ended with its own Spacing.
void section(const char* t, bool spacing)
{
    if (spacing)
        ImGui::Spacing();
    ImGui::TextColored(ui_style::COL_GOLD, "%s", t);
    ImGui::Separator();
}

// Label, then at x the formatted value in the default colour.
template <class... Args> void row(const char* label, float x, const char* fmt, Args... args)
{
    // The label ends its line, and SameLine moves back up to it at offset x, so rows sharing one x
    // line up as columns. The arguments reach a printf-style call, so each must match its
    // specifier: strings go in as const char*, and callers cast numbers to int or unsigned.
    dim(label);
    ImGui::SameLine(x);
    ImGui::Text(fmt, args...);
}

// Same contract as row, but with the value's colour chosen by the caller. Zero is not hidden here;
// callers that want that test the value first.
template <class... Args> void row_col(const char* label, float x, const ImVec4& col, const char* fmt, Args... args)
{
    dim(label);
    ImGui::SameLine(x);
    ImGui::TextColored(col, fmt, args...);
}

// Shown only when not 0: "+n%" green or "n%" red.
void rate_row(const char* label, float x, int v)
{
    // Zero draws nothing at all, not even the label, so a section made only of these rows needs
    // its own test to avoid a bare heading.
    if (v == 0)
        return;
    // Only the positive format carries a literal sign, as %d already prints the minus: 5 gives
    // "+5%" and -5 gives "-5%".
    if (v > 0)
        row_col(label, x, ui_style::COL_GREEN, "+%d%%", v);
    else
        row_col(label, x, ui_style::COL_RED, "%d%%", v);
}

// Always shown; negative is faster.
void speed_row(const char* label, float x, int v, bool ms)
{
    // The colours run opposite to rate_row, because a lower time or delay is the better one: -20
    // with ms false prints "-20%  (faster)" in green. The ms flag only picks the unit text and
    // does not convert the value.
    dim(label);
    ImGui::SameLine(x);
    // "0%" is passed as data to "%s", so its percent sign stands single. The formats in the other
    // branches must double theirs.
    if (v == 0)
        ImGui::TextDisabled("%s", ms ? "0 ms" : "0%");
    else if (v < 0)
        ImGui::TextColored(ui_style::COL_GREEN, ms ? "%d ms  (faster)" : "%d%%  (faster)", v);
    else
        ImGui::TextColored(ui_style::COL_RED, ms ? "+%d ms (slower)" : "+%d%% (slower)", v);
}

// Draws only the value at the current cursor position. The caller places the label and calls
// SameLine first, or has already moved to the right place in a cell.
void signed_pct(int v)
{
    if (v == 0)
        ImGui::TextDisabled("0%%");
    else if (v > 0)
        ImGui::TextColored(ui_style::COL_GREEN, "+%d%%", v);
    else
        ImGui::TextColored(ui_style::COL_RED, "%d%%", v);
}

void resist_cell(bool have, int v)
{
    // "--" means that no status has arrived yet, which keeps it apart from a real zero, shown by
    // signed_pct as "0%".
    if (!have)
        ImGui::TextDisabled("--");
    else
        signed_pct(v);
}

// Draws one heading and a two-column list of the nonzero entries. Both labels and values must hold
// at least count entries, since the same index reads both.
void per_target_table(const char* title, const char* const* labels, int count, const int16_t* values,
                      const char* suffix)
{
    // Leaving before the heading makes an all-zero table take no room, so callers can list many
    // tables without testing each one.
    if (!any_nonzero(values, count))
        return;
    ImGui::TextColored(ui_style::COL_GOLD, "%s", title);
    ImGui::Separator();
    // Calls within one window share this ID, and ImGui then treats the tables as instances of one
    // table with shared column settings. That works because each call sets up the same two
    // columns; a variant with other columns needs its own ID.
    if (ImGui::BeginTable("##pertarget", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV, ImVec2(0, 0))) {
        // No header row is submitted, so these column names are not shown on screen.
        ImGui::TableSetupColumn("a", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("b", ImGuiTableColumnFlags_WidthStretch);
        for (int i = 0; i < count; ++i) {
            // The test comes before TableNextRow, so a zero entry leaves no blank row behind.
            if (values[i] == 0)
                continue;
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            dim(labels[i]);
            ImGui::TableSetColumnIndex(1);
            // "%+d" writes the sign for both directions, and the suffix is inserted as data, so a
            // single "%" is enough: 7 gives "+7%", and -3 with " SP" gives "-3 SP".
            ImGui::TextColored(values[i] > 0 ? ui_style::COL_GREEN : ui_style::COL_RED, "%+d%s", values[i], suffix);
        }
        // ImGui requires EndTable only after a BeginTable that returned true, so it stays inside
        // the if.
        ImGui::EndTable();
    }
    ImGui::Spacing();
}

void labelled_list(const char* const* labels, int count, const int16_t* values, float x)
{
    // Draws no heading and nothing for zeros. Callers check the same array with any_nonzero before
    // they print the section title.
    for (int i = 0; i < count; ++i)
        if (values[i] != 0)
            row_col(labels[i], x, values[i] > 0 ? ui_style::COL_GREEN : ui_style::COL_RED,
                    values[i] > 0 ? "+%d%%" : "%d%%", values[i]);
}

} // namespace

void CharacterWindow::draw_combat_tab_(KeshNet& net)
{
    const PlayerStatus& st = net.status_;
    const ExtStatus& x = st.ext_status;
    const float c = 160;
    // The range comes from the basic status and not from ext_status, so it is drawn ahead of the
    // validity check and can show while the rest is still awaited.
    if (st.attack_range > 0)
        row("Attack Range", c, "%d cells", int(st.attack_range));
    // The rows below read ext_status, so the tab stops here with a notice instead of listing
    // values that have not arrived.
    if (!st.ext_status_valid) {
        ImGui::Spacing();
        ImGui::TextDisabled("%s", WAITING);
        return;
    }
    section("Character", true);
    // The indices in this section are numbers taken from the status, so they go through
    // clamped_label, which keeps them inside the table. The count passed must equal the table's
    // length.
    row("Body Size", c, "%s", clamped_label(SIZES, 3, x.body_size));
    row("Race", c, "%s", clamped_label(RACES_C, 12, x.race));
    row("Class", c, "%s", clamped_label(CLASSES_C, 5, x.class_id));
    row("Defense Element", c, "%s Lv. %d", clamped_label(ELEMENTS, 10, x.def_element), int(x.def_element_level));

    section("Weapon Breakdown", true);
    // Base ATK and Right Hand show even at zero, so the section is not left empty; the other rows
    // need a nonzero value.
    row("Base ATK", c, "%d", int(x.base_atk));
    if (x.equip_atk)
        row("Equip ATK", c, "%d", int(x.equip_atk));
    // The status holds a minimum and a spread, not a maximum, so the upper end is their sum: a
    // minimum of 50 with a spread of 20 shows "50 ~ 70".
    row("Right Hand", c, "%d ~ %d", int(x.right_atk_min), x.right_atk_min + x.right_atk_spread);
    if (x.left_atk_min || x.left_atk_spread)
        row("Left Hand", c, "%d ~ %d", int(x.left_atk_min), x.left_atk_min + x.left_atk_spread);
    if (x.right_matk)
        row("R. MATK", c, "%d", int(x.right_matk));
    if (x.left_matk)
        row("L. MATK", c, "%d", int(x.left_matk));
    // Element 0 is Neutral, so the element alone cannot tell whether there is anything to show. A
    // neutral weapon still gets its row through its range or level.
    if (x.right_weapon_element || x.right_weapon_range || x.right_weapon_level)
        row("R. Weapon", c, "Lv.%d  %s  range %d", int(x.right_weapon_level),
            clamped_label(ELEMENTS, 10, x.right_weapon_element), int(x.right_weapon_range));
    if (x.left_weapon_element || x.left_weapon_range || x.left_weapon_level)
        row("L. Weapon", c, "Lv.%d  %s  range %d", int(x.left_weapon_level),
            clamped_label(ELEMENTS, 10, x.left_weapon_element), int(x.left_weapon_range));

    // The section appears if one of its four values is set, and each row then tests its own value
    // again.
    if (x.arrow_atk || x.arrow_element || x.arrow_crit || x.arrow_hit) {
        section("Ammunition", true);
        if (x.arrow_atk)
            row("Arrow ATK", c, "%d", int(x.arrow_atk));
        if (x.arrow_hit)
            row("Arrow HIT", c, "%d", int(x.arrow_hit));
        if (x.arrow_crit)
            row("Arrow CRIT", c, "%d", int(x.arrow_crit));
        // Neutral is element 0, so neutral ammunition gets no element row even when its ATK row is
        // shown.
        if (x.arrow_element)
            row("Arrow Element", c, "%s", clamped_label(ELEMENTS, 10, x.arrow_element));
    }

    // This heading is drawn without a test, so it stands alone when the values under it are all
    // zero. The same goes for the two sections after it.
    section("Speed", true);
    if (x.move_speed_ms)
        row("Move Speed", c, "%u ms/cell", unsigned(x.move_speed_ms));
    if (x.attack_motion_ms)
        row("Attack Motion", c, "%u ms", unsigned(x.attack_motion_ms));
    if (x.attack_delay_ms)
        row("Attack Delay", c, "%u ms", unsigned(x.attack_delay_ms));
    if (x.damage_motion_ms)
        row("Damage Motion", c, "%u ms", unsigned(x.damage_motion_ms));
    // This is a change in milliseconds, so negative is the good direction: -50 prints "-50 ms
    // (faster)" in green, and zero prints no row. speed_row is not used, as it would show the
    // zero.
    if (x.aspd_add_ms < 0)
        row_col("+ASPD bonus", c, ui_style::COL_GREEN, "%d ms  (faster)", int(x.aspd_add_ms));
    else if (x.aspd_add_ms > 0)
        row_col("+ASPD bonus", c, ui_style::COL_RED, "+%d ms (slower)", int(x.aspd_add_ms));
    // The colour test is reversed against rate_row: a negative rate is green here, so -10 shows as
    // a green "-10%".
    if (x.aspd_rate)
        row_col("ASPD Rate", c, x.aspd_rate < 0 ? ui_style::COL_GREEN : ui_style::COL_RED, "%+d%%", int(x.aspd_rate));
    if (x.aspd_rate2)
        row_col("ASPD Rate 2", c, x.aspd_rate2 < 0 ? ui_style::COL_GREEN : ui_style::COL_RED, "%+d%%",
                int(x.aspd_rate2));
    // Either part is enough to show the row, and both are printed apart rather than summed, as in
    // "2 (+1)".
    if (x.splash_range || x.splash_range_add)
        row("Splash Range", c, "%d (+%d)", int(x.splash_range), int(x.splash_range_add));
    if (x.crit_range_atk)
        row("CRIT Range ATK", c, "%d", int(x.crit_range_atk));

    section("Crit & Procs", true);
    rate_row("Perfect Hit", c, x.perfect_hit);
    rate_row("+Perfect Hit", c, x.perfect_hit_add);
    rate_row("Double Attack", c, x.double_attack);
    rate_row("+Double Attack", c, x.double_attack_add);
    rate_row("Crit Damage", c, x.crit_damage_rate);

    section("Damage Modifiers", true);
    rate_row("ATK Rate", c, x.atk_rate);
    rate_row("Weapon ATK %", c, x.weapon_atk_rate);
    rate_row("Weapon MATK %", c, x.weapon_matk_rate);
    rate_row("MATK Rate", c, x.matk_rate);
    rate_row("Melee Damage", c, x.melee_damage_rate);
    rate_row("Ranged Damage", c, x.ranged_damage_rate);
    rate_row("HIT Rate", c, x.hit_rate);
    rate_row("CRIT Rate", c, x.crit_rate);
}

void CharacterWindow::draw_cast_tab_(KeshNet& net)
{
    const PlayerStatus& st = net.status_;
    const ExtStatus& x = st.ext_status;
    const float c = 160;
    // Unlike the Combat tab, this one does not return. The notice goes on top and the rows below
    // are still drawn from what ext_status holds.
    if (!st.ext_status_valid) {
        ImGui::TextDisabled("%s", WAITING);
        ImGui::Spacing();
    }
    section("Cast Time", false);
    // The last argument selects the unit: false for the percent rates, true for the two additions
    // in milliseconds further down. These rows stay visible at zero, so the layout does not shift
    // as values change.
    speed_row("Cast Rate", c, x.cast_rate, false);
    speed_row("Variable Cast", c, x.variable_cast_rate, false);
    speed_row("Fixed Cast", c, x.fixed_cast_rate, false);
    speed_row("+Variable Cast", c, x.variable_cast_add, true);
    speed_row("+Fixed Cast", c, x.fixed_cast_add, true);
    section("After-Cast", true);
    speed_row("Delay Rate", c, x.after_cast_delay_rate, false);
    section("Recovery", true);
    // The recovery rows are put together by hand because more is better here, so speed_row would
    // colour them the wrong way round, and rate_row would hide a zero.
    dim("HP Recov Rate");
    ImGui::SameLine(c);
    signed_pct(x.hp_recovery_rate);
    dim("SP Recov Rate");
    ImGui::SameLine(c);
    signed_pct(x.sp_recovery_rate);
    // speed_row prints zeros, so the test here is what hides both the heading and the row when the
    // cost is unchanged.
    if (x.sp_cost_rate) {
        section("Skill Cost", true);
        speed_row("SP Cost Rate", c, x.sp_cost_rate, false);
    }
}

void CharacterWindow::draw_resist_tab_(KeshNet& net)
{
    const PlayerStatus& st = net.status_;
    const ExtStatus& x = st.ext_status;
    // Kept as a flag rather than an early return: the four main lists are drawn either way, with
    // "--" in place of numbers until the status arrives.
    const bool have = st.ext_status_valid;
    if (!have) {
        ImGui::TextDisabled("Waiting for server resistance broadcast...");
        ImGui::Spacing();
    }
    // Fills the current table cell with a heading and n lines, so TableSetColumnIndex must come
    // first. The labels and values share one index and both need n entries. The offset of 110
    // counts from the left edge of the column, which aligns the values in both halves.
    auto column = [&](const char* head, const char* const* labels, int n, const int16_t* values) {
        section(head, false);
        for (int i = 0; i < n; ++i) {
            dim(labels[i]);
            ImGui::SameLine(110);
            resist_cell(have, values[i]);
        }
    };
    const ImGuiTableFlags lf = ImGuiTableFlags_BordersInnerV;
    // The table is only a side-by-side layout: it has a single row, and each cell holds a whole
    // list.
    if (ImGui::BeginTable("##resist_layout", 2, lf, ImVec2(0, 0))) {
        ImGui::TableSetupColumn("a", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("b", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        column("Element", ELEMENTS, 10, x.element_resist);
        ImGui::TableSetColumnIndex(1);
        column("Race", RACES, 10, x.race_resist);
        ImGui::EndTable();
    }
    // A second table with its own ID starts Size and Class at the same height, below the longer of
    // the two lists above. Their lengths may differ, here 3 and 4, because each list stays in one
    // cell.
    if (ImGui::BeginTable("##resist_layout2", 2, lf, ImVec2(0, 0))) {
        ImGui::TableSetupColumn("a", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("b", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        column("Size", SIZES, 3, x.size_resist);
        ImGui::TableSetColumnIndex(1);
        column("Class", CLASSES, 4, x.class_resist);
        ImGui::EndTable();
    }
    // All three sources are tested together, so the breakdown appears as soon as one element has a
    // value in one of them.
    if (any_nonzero(x.element_resist_defele, 10) || any_nonzero(x.element_resist_script, 10) ||
        any_nonzero(x.element_resist_magic, 10)) {
        section("Element Resist Breakdown", true);
        if (ImGui::BeginTable("##resbreak", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV)) {
            ImGui::TableSetupColumn("ele", ImGuiTableColumnFlags_WidthFixed, 70);
            ImGui::TableSetupColumn("defele", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("script", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("magic", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableNextRow();
            // The headings are drawn as an ordinary first row. The first is blank because the
            // element names below it need no title.
            const char* heads[4] = {"", "DefEle", "Script", "MagicDef"};
            for (int i = 0; i < 4; ++i) {
                ImGui::TableSetColumnIndex(i);
                dim(heads[i]);
            }
            for (int e = 0; e < 10; ++e) {
                // Collects one element's value from each of the three arrays, so the row can be
                // tested and drawn as a unit. With {0, 10, -5} the cells read "-", "+10%" and
                // "-5%"; with three zeros the row is skipped.
                const int16_t v[3] = {x.element_resist_defele[e], x.element_resist_script[e],
                                      x.element_resist_magic[e]};
                if (!any_nonzero(v, 3))
                    continue;
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                ImGui::TextColored(ui_style::COL_GOLD, "%s", ELEMENTS[e]);
                // Column 0 holds the element name, so value k goes into column k + 1.
                for (int k = 0; k < 3; ++k) {
                    ImGui::TableSetColumnIndex(k + 1);
                    if (v[k] == 0)
                        ImGui::TextDisabled("-");
                    else
                        ImGui::TextColored(v[k] > 0 ? ui_style::COL_GREEN : ui_style::COL_RED, "%+d%%", v[k]);
                }
            }
            ImGui::EndTable();
        }
    }
    if (any_nonzero(x.magic_size_resist, 3)) {
        section("Magic Resist by Size", true);
        labelled_list(SIZES, 3, x.magic_size_resist, 110);
    }
    // 26 is the length of both RACE2_LABELS and the part of group_resist read here, and it must
    // change in both calls if the table grows.
    if (any_nonzero(x.group_resist, 26)) {
        section("Resistance by Race2 (mvp / scaraba / etc.)", true);
        labelled_list(RACE2_LABELS, 26, x.group_resist, 110);
    }
    ImGui::Spacing();
    dim("Positive = damage reduced. Negative = extra damage taken.");
    // From here on there are no placeholders to show, so the tab ends when no status has arrived.
    if (!have)
        return;
    const float c = 160;
    // rate_row hides its own zeros, so this test exists only to keep the heading from standing
    // alone. It must name each value listed below, or a lone nonzero one would stay hidden. The
    // next two sections follow the same pattern.
    if (x.reduce_melee || x.reduce_ranged || x.reduce_magic || x.reduce_misc) {
        section("Damage Reduction (by source)", true);
        rate_row("vs Melee", c, x.reduce_melee);
        rate_row("vs Ranged", c, x.reduce_ranged);
        rate_row("vs Magic", c, x.reduce_magic);
        rate_row("vs Misc", c, x.reduce_misc);
    }
    if (x.reflect_melee || x.reflect_ranged || x.reflect_magic) {
        section("Damage Reflect", true);
        rate_row("Reflect Melee", c, x.reflect_melee);
        rate_row("Reflect Ranged", c, x.reflect_ranged);
        rate_row("Reflect Magic", c, x.reflect_magic);
    }
    if (x.crit_resist || x.def_rate || x.mdef_rate || x.flee_rate || x.lucky_dodge_rate) {
        section("Other", true);
        rate_row("CRIT Resist", c, x.crit_resist);
        rate_row("DEF Rate", c, x.def_rate);
        rate_row("MDEF Rate", c, x.mdef_rate);
        rate_row("FLEE Rate", c, x.flee_rate);
        rate_row("Lucky Dodge", c, x.lucky_dodge_rate);
    }
}

void CharacterWindow::draw_bonuses_tab_(KeshNet& net)
{
    const PlayerStatus& st = net.status_;
    const ExtStatus& x = st.ext_status;
    if (!st.ext_status_valid) {
        ImGui::TextDisabled("%s", WAITING);
        return;
    }
    // Each entry carries its own format, which the loop below hands to row_col with one int. A new
    // entry's format must therefore take exactly one %d.
    const struct {
        const char* label;
        int16_t v;
        const char* fmt;
    } drains[] = {
        {"HP (Melee Kill)", x.hp_per_melee_kill, "+%d HP"},   {"SP (Melee Kill)", x.sp_per_melee_kill, "+%d SP"},
        {"HP (Ranged Kill)", x.hp_per_ranged_kill, "+%d HP"}, {"SP (Ranged Kill)", x.sp_per_ranged_kill, "+%d SP"},
        {"HP (Magic Kill)", x.hp_per_magic_kill, "+%d HP"},   {"SP (Magic Kill)", x.sp_per_magic_kill, "+%d SP"},
    };
    bool any = false;
    // A first pass over the same list decides on the heading, so an added entry is covered without
    // touching a separate condition.
    for (const auto& d : drains)
        any = any || d.v != 0;
    if (any) {
        section("Drain on Kill", false);
        for (const auto& d : drains)
            if (d.v)
                row_col(d.label, 180, ui_style::COL_GREEN, d.fmt, int(d.v));
        // Blocks in this tab close with their own Spacing, which is why their headings pass false.
        // A new block should do the same, or it will touch the one after it.
        ImGui::Spacing();
    }
    // The heading needs one of four values, and each line then needs one of its own two. An
    // interval without an amount still shows: 0 and 5000 give "+0  every 5000 ms".
    if (x.hp_regen_amount || x.hp_regen_interval_ms || x.sp_regen_amount || x.sp_regen_interval_ms) {
        section("Natural Regeneration", false);
        if (x.hp_regen_amount || x.hp_regen_interval_ms)
            row("HP Regen", 180, "+%u  every %u ms", unsigned(x.hp_regen_amount), unsigned(x.hp_regen_interval_ms));
        if (x.sp_regen_amount || x.sp_regen_interval_ms)
            row("SP Regen", 180, "+%u  every %u ms", unsigned(x.sp_regen_amount), unsigned(x.sp_regen_interval_ms));
        ImGui::Spacing();
    }
    if (x.heal_skill_rate || x.heal_received_rate || x.item_heal_rate) {
        section("Healing Bonuses", false);
        rate_row("+Heal Skills", 160, x.heal_skill_rate);
        rate_row("+Heal Received", 160, x.heal_received_rate);
        rate_row("+Item Heal", 160, x.item_heal_rate);
        ImGui::Spacing();
    }
    if (x.max_hp_rate || x.max_sp_rate) {
        section("HP / SP Pool", false);
        rate_row("Max HP %", 160, x.max_hp_rate);
        rate_row("Max SP %", 160, x.max_sp_rate);
        ImGui::Spacing();
    }
    // Both arrays count, so a stat with a total but no equipment part still brings up the table.
    // Index 0 to 5 follows the order of STATS.
    if (any_nonzero(x.stat_total_bonus, 6) || any_nonzero(x.stat_equip_bonus, 6)) {
        section("Stat Bonuses (gear + cards)", false);
        if (ImGui::BeginTable("##paramgear", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV)) {
            static const char* const STATS[6] = {"STR", "AGI", "VIT", "INT", "DEX", "LUK"};
            ImGui::TableSetupColumn("stat", ImGuiTableColumnFlags_WidthFixed, 60);
            ImGui::TableSetupColumn("equip", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("total", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableNextRow();
            const char* heads[3] = {"", "Equipment", "Total"};
            for (int i = 0; i < 3; ++i) {
                ImGui::TableSetColumnIndex(i);
                dim(heads[i]);
            }
            for (int s = 0; s < 6; ++s) {
                if (!x.stat_equip_bonus[s] && !x.stat_total_bonus[s])
                    continue;
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                ImGui::TextColored(ui_style::COL_GOLD, "%s", STATS[s]);
                // The total is read from its own array and not computed from the equipment value.
                const int16_t v[2] = {x.stat_equip_bonus[s], x.stat_total_bonus[s]};
                for (int k = 0; k < 2; ++k) {
                    ImGui::TableSetColumnIndex(k + 1);
                    // A zero cell is left empty: equipment 0 with total 4 gives a blank and then
                    // "+4". Stats with two zeros were already skipped above.
                    if (v[k])
                        ImGui::TextColored(ui_style::COL_GREEN, "+%d", v[k]);
                }
            }
            ImGui::EndTable();
        }
        ImGui::Spacing();
    }
    // clang-format off
    per_target_table("Physical Damage by Element (R)", ELEMENTS, 10, x.atk_element_right, "%");
    // In these calls the count has to fit both the label table and the array: 10 for elements and
    // races, 3 for sizes, 4 for classes. Tables with only zeros vanish, so the order of the calls
    // is the order on screen of those that remain.
    per_target_table("Physical Damage by Element (L)", ELEMENTS, 10, x.atk_element_left, "%");
    per_target_table("Arrow/Ammo Damage by Element", ELEMENTS, 10, x.arrow_element_rate, "%");
    per_target_table("Physical Damage by Race (R)", RACES, 10, x.atk_race_right, "%");
    per_target_table("Physical Damage by Race (L)", RACES, 10, x.atk_race_left, "%");
    per_target_table("Arrow/Ammo Damage by Race", RACES, 10, x.arrow_race_rate, "%");
    per_target_table("Physical Damage by Size (R)", SIZES, 3, x.atk_size_right, "%");
    per_target_table("Physical Damage by Size (L)", SIZES, 3, x.atk_size_left, "%");
    per_target_table("Arrow/Ammo Damage by Size", SIZES, 3, x.arrow_size_rate, "%");
    per_target_table("Physical Damage by Class (R)", CLASSES, 4, x.atk_class_right, "%");
    per_target_table("Physical Damage by Class (L)", CLASSES, 4, x.atk_class_left, "%");
    per_target_table("Arrow/Ammo Damage by Class", CLASSES, 4, x.arrow_class_rate, "%");
    per_target_table("Magic Damage by Element", ELEMENTS, 10, x.magic_element_rate, "%");
    per_target_table("Magic Damage by Race", RACES, 10, x.magic_race_rate, "%");
    per_target_table("Magic Damage by Size", SIZES, 3, x.magic_size_rate, "%");
    per_target_table("Magic Damage by Class", CLASSES, 4, x.magic_class_rate, "%");
    per_target_table("Magic Atk by Attack Element", ELEMENTS, 10, x.magic_atk_element_rate, "%");
    per_target_table("Ignore DEF by Race", RACES, 10, x.ignore_def_race, "%");
    per_target_table("Ignore DEF by Class", CLASSES, 4, x.ignore_def_class, "%");
    per_target_table("Ignore MDEF by Race", RACES, 10, x.ignore_mdef_race, "%");
    per_target_table("Ignore MDEF by Class", CLASSES, 4, x.ignore_mdef_class, "%");
    per_target_table("Bonus CRIT by Race", RACES, 10, x.crit_race_add, "");
    // The suffix follows the number directly, so the space before the unit is part of it: 3 prints
    // "+3 SP".
    per_target_table("SP Drain by Race Kill", RACES, 10, x.sp_drain_race, " SP");
    per_target_table("EXP Bonus by Race", RACES, 10, x.exp_race_rate, "%");
    per_target_table("EXP Bonus by Class", CLASSES, 4, x.exp_class_rate, "%");
    per_target_table("Drop Bonus by Race", RACES, 10, x.drop_race_rate, "%");
    per_target_table("Drop Bonus by Class", CLASSES, 4, x.drop_class_rate, "%");
    // clang-format on
    if (x.zeny_drop_chance || x.zeny_per_hit) {
        section("Zeny Drops", false);
        if (x.zeny_drop_chance)
            row_col("Bonus Zeny Chance", 180, ui_style::COL_GREEN, "+%d%%", static_cast<int>(x.zeny_drop_chance));
        if (x.zeny_per_hit)
            row_col("Bonus Zeny / Hit", 180, ui_style::COL_GREEN, "+%d z", static_cast<int>(x.zeny_per_hit));
        ImGui::Spacing();
    }
    // Guards the heading for the three rate_row lines, which may each draw nothing.
    if (x.unbreakable_rate || x.break_weapon_rate || x.break_armor_rate) {
        section("Equipment Durability", false);
        rate_row("Unbreakable Slots", 160, x.unbreakable_rate);
        rate_row("Break Enemy Weapon", 160, x.break_weapon_rate);
        rate_row("Break Enemy Armor", 160, x.break_armor_rate);
        ImGui::Spacing();
    }
}

void CharacterWindow::draw_info_tab_(KeshNet& net)
{
    const ExtStatus& x = net.status_.ext_status;
    const float c = 200;
    // Progression and Wallet show in each draw, because Death Count and the three balances are
    // printed even at zero. The sections after them appear only when they have content.
    section("Progression", false);
    row("Death Count", c, "%d", static_cast<int>(x.death_count));
    if (x.job_level_second_class)
        row("Job Lv. at 2nd Class", c, "%d", int(x.job_level_second_class));
    if (x.job_level_third_class)
        row("Job Lv. at 3rd Class", c, "%d", int(x.job_level_third_class));
    if (x.spirit_balls)
        row("Spirit Spheres", c, "%d", int(x.spirit_balls));
    if (x.soul_spheres)
        row("Soul Spheres", c, "%d", int(x.soul_spheres));
    // The type is printed as its raw number and only beside a nonzero count, so a type alone shows
    // nothing.
    if (x.charm_count)
        row("Spirit Charm", c, "%d (type %d)", int(x.charm_count), int(x.charm_type));

    section("Wallet", true);
    row("Cash Points", c, "%d", static_cast<int>(x.cash_points));
    row("Kafra Points", c, "%d", static_cast<int>(x.service_points));
    row("Bank Vault", c, "%d z", static_cast<int>(x.bank_zeny));
    if (x.max_weight_add)
        row("+Max Weight", c, "%d", static_cast<int>(x.max_weight_add));

    // One nonzero value brings up both rows, so a new mission with no kills yet still shows its
    // target next to a count of 0. The target is the plain ID, with no name looked up.
    if (x.mission_kills || x.mission_target) {
        section("Active Mission", true);
        row("Target Mob ID", c, "%u", unsigned(x.mission_target));
        row("Kill Count", c, "%u", unsigned(x.mission_kills));
    }
    if (x.pvp_points || x.pvp_rank || x.pvp_wins || x.pvp_losses) {
        section("PvP Record", true);
        row("PvP Points", c, "%d", int(x.pvp_points));
        row("PvP Rank", c, "%u", unsigned(x.pvp_rank));
        row("Wins", c, "%u", unsigned(x.pvp_wins));
        row("Losses", c, "%u", unsigned(x.pvp_losses));
    }
    if (x.unbreakable_mask || x.unstrippable_mask) {
        section("Equipment Protection", true);
        // The cast keeps the low 16 bits as an unsigned value. If a field is signed, a set top bit
        // would otherwise spread into the upper half when the mask widens to the uint32_t that
        // equip_slot_list takes.
        const uint16_t masks[2] = {static_cast<uint16_t>(x.unbreakable_mask),
                                   static_cast<uint16_t>(x.unstrippable_mask)};
        const char* labels[2] = {"Unbreakable", "Unstrippable"};
        // Empty masks are skipped, so "None" from equip_slot_list can only appear for a mask whose
        // bits it does not know. The string it returns is a temporary that lives until the whole
        // row_col call ends, so the c_str pointer stays valid while it is drawn.
        for (int i = 0; i < 2; ++i)
            if (masks[i])
                row_col(labels[i], c, ui_style::COL_GREEN, "%s", character_rules::equip_slot_list(masks[i]).c_str());
    }
    if (x.special_states) {
        section("Special States", true);
        // The returned vector is kept alive for the whole loop by the range-based for, so it needs
        // no named variable.
        for (const char* name : character_rules::special_state_names(x.special_states))
            ImGui::TextColored(ui_style::COL_GREEN, "  - %s", name);
    }
    // This condition repeats each value tested in the section. A row added below must be added
    // here too, or it stays hidden when it is the only one set.
    if (x.absorb_damage_pct || x.shield_mdef || x.morph_chance || x.magic_find || x.steal_rate_add ||
        x.skill_heal_full_hp || x.skill_heal_full_sp) {
        section("Utility", true);
        if (x.absorb_damage_pct)
            row("Absorb Dmg vs MaxHP", c, "%u%%", unsigned(x.absorb_damage_pct));
        if (x.shield_mdef)
            row("Shield MDEF", c, "+%d", int(x.shield_mdef));
        if (x.morph_chance)
            row("Mob Morph Chance", c, "%d", int(x.morph_chance));
        if (x.magic_find)
            row("Magic Find", c, "%d", int(x.magic_find));
        if (x.steal_rate_add)
            row("Steal Rate Bonus", c, "%d", int(x.steal_rate_add));
        if (x.skill_heal_full_hp)
            row("Full-HP Skill Heal", c, "+%d", int(x.skill_heal_full_hp));
        if (x.skill_heal_full_sp)
            row("Full-SP Skill Heal", c, "+%d", int(x.skill_heal_full_sp));
    }
    if (x.ignore_mdef_element_bits || x.ignore_mdef_race_bits || x.ignore_mdef_class_bits) {
        section("Script Penetration (bitmaps)", true);
        const int16_t bits[3] = {x.ignore_mdef_element_bits, x.ignore_mdef_race_bits, x.ignore_mdef_class_bits};
        const char* labels[3] = {"Ignore MDEF (Element)", "Ignore MDEF (Race)", "Ignore MDEF (Class)"};
        // The bits are shown raw in hex. The step through uint16_t stops sign extension: a stored
        // -32768 prints "0x8000", where a direct cast to unsigned would give "0xffff8000". Small
        // values are padded, so 5 prints "0x0005".
        for (int i = 0; i < 3; ++i)
            if (bits[i])
                row(labels[i], c, "0x%04x", unsigned(static_cast<uint16_t>(bits[i])));
    }
}
