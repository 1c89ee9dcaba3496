/*
 * Draws the tabbed character window, with the rules behind its numbers kept in character_rules as
 * functions free of GUI calls. toggle_to_ only records which tab is wanted; the next draw() hands
 * that to the tab bar, draws the selected tab and adds a footer shared by them all. Tabs read the
 * status and inventory in KeshNet anew each frame, and their buttons send requests to the server
 * without altering those values here. Item sets are the exception: they live in sets_, are loaded
 * from a file on first opening and must be saved after each change.
 */
#include "ui/windows/character_window.h"

#include "net/kesh_net.h"
#include "services/log.h"
#include "ui/hud_layout.h"
#include "ui/imgui_compat.h"
#include "ui/item_detail.h"
#include "ui/ui_style.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

// =============================================================================================
// Rules
// =============================================================================================

namespace character_rules {

namespace {
// The order matters: the same index runs through the status arrays stats, stat_bonus and
// stat_costs, through STAT_HELP, and through the status ids built in primary_rows.
const char* const STAT_LABELS[6] = {"STR", "AGI", "VIT", "INT", "DEX", "LUK"};
} // namespace

// A cost of zero means the stat can't be raised, not that it is free. The cost is widened before
// comparing so that signed points compare correctly: cost 5 passes with 5 points and fails with 4
// or with a negative number.
bool can_raise(unsigned cost, int64_t points) { return cost != 0 && static_cast<int64_t>(cost) <= points; }

// A second part of zero is dropped: 120 and 35 give "120 + 35", 120 and 0 give plain "120". Two
// 64-bit numbers of up to 20 characters, the separator and the terminator need 44 bytes, which the
// buffer covers.
std::string pair_text(int64_t a, int64_t b)
{
    char buf[48];
    if (b != 0)
        std::snprintf(buf, sizeof buf, "%lld + %lld", static_cast<long long>(a), static_cast<long long>(b));
    else
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(a));
    return buf;
}

// The raw value runs the other way round, smaller being faster: 500 shows as 150, 300 as 170. The
// division drops the last digit, and anything from 2000 upwards shows as 0.
int aspd_shown(int32_t aspd) { return std::max(0, 200 - aspd / 10); }

float radar_fraction(int total) { return std::clamp(static_cast<float>(total) / 130.0f, 0.02f, 1.0f); }

// Pairs each stat with derived values to show beside it; the pairing is one of layout only. The
// last row sets no derived labels, and draw_stats_tab_ skips a half whose label is null.
std::array<StatRow, 6> primary_rows(const PlayerStatus& st)
{
    std::array<StatRow, 6> rows;
    const int64_t points = st.status_points;
    for (int i = 0; i < 6; ++i) {
        StatRow& r = rows[i];
        r.label = STAT_LABELS[i];
        r.base = st.stats[i];
        // Read as 16 bits with a sign, a raw 65531 becomes -5 and lowers the total, where it would
        // otherwise add 65531.
        r.bonus = static_cast<int16_t>(st.stat_bonus[i]); // the server's bonus is signed
        r.total = r.base + r.bonus;
        r.cost = st.stat_costs[i];
        r.can_raise = can_raise(r.cost, points);
        // Gives the ids 13 to 18 in label order; the "+" button sends this id to say which stat to
        // raise.
        r.status_id = static_cast<uint16_t>(13 + i);
    }
    char buf[32];
    rows[0].left_label = "Atk";
    rows[0].left_value = pair_text(st.atk, st.atk2);
    rows[0].right_label = "Def";
    rows[0].right_value = pair_text(st.def, st.def2);
    rows[1].left_label = "Matk";
    rows[1].left_value = pair_text(st.matk_min, st.matk_max);
    rows[1].right_label = "Mdef";
    rows[1].right_value = pair_text(st.mdef, st.mdef2);
    rows[2].left_label = "Hit";
    rows[2].left_value = std::to_string(st.hit);
    rows[2].right_label = "Flee";
    rows[2].right_value = pair_text(st.flee, st.flee2);
    rows[3].left_label = "Critical";
    std::snprintf(buf, sizeof buf, "%d%%", st.crit);
    rows[3].left_value = buf;
    rows[3].right_label = "Aspd";
    rows[3].right_value = std::to_string(aspd_shown(st.aspd));
    // The label belongs to the left half and the number to the right half, which is why
    // draw_stats_tab_ treats row 4 apart from the others.
    rows[4].left_label = "Status Points";
    rows[4].right_value = std::to_string(st.status_points);
    return rows;
}

// Decides what dropping an item on an equipment slot means, without sending anything; slot_row
// acts on the answer. A payload that can't be decoded, or an item that doesn't fit, returns the
// SlotDrop as constructed.
SlotDrop slot_drop(const void* payload, size_t size, uint32_t slot_mask)
{
    SlotDrop d;
    item_rules::InvPayload p;
    if (!item_rules::decode_payload(payload, size, &p))
        return d;
    // Tested first, so an item already worn comes off whichever slot it is dropped on; slot_mask
    // plays no part.
    if (p.worn) {
        d.kind = SlotDrop::Unequip;
        d.index = p.index;
    } else if (p.identified && (p.location & slot_mask)) {
        d.kind = SlotDrop::Equip;
        d.index = p.index;
        // The slot under the mouse is asked for, not everything the item could occupy: an
        // accessory with location 0x88 dropped on the 0x80 slot requests 0x80.
        d.mask = slot_mask;
    }
    return d;
}

// Worn items are left out because the slot table above the list already shows them. The location
// must not be zero, since the row's Equip button sends it as the mask.
bool is_equippable_row(const InventoryItem& item)
{
    return !item.worn && item.location != 0 && (item.type == 4 || item.type == 5 || item.type == 10 || item.type == 12);
}

// Any shared bit counts and the first match in table order wins, so an item that fits several
// slots is named after one of them. Costume slots are not searched; a location with no bit in
// SLOTS gives "Equip".
const char* slot_name_for_location(uint32_t location)
{
    for (const item_sets::SlotDef& s : item_sets::SLOTS)
        if (location & s.mask)
            return s.label;
    return "Equip";
}

// Unlike slot_name_for_location this wants the whole mask to be equal, because a set entry stores
// the exact mask it was worn with. A mask that neither table lists gives "Slot".
const char* slot_name_for_mask(uint32_t mask)
{
    for (const item_sets::SlotDef& s : item_sets::SLOTS)
        if (mask == s.mask)
            return s.label;
    for (const item_sets::SlotDef& s : item_sets::COSTUME_SLOTS)
        if (mask == s.mask)
            return s.label;
    return "Slot";
}

// Keeps an out-of-range index from reading past the table: with 4 labels, -1 picks the first and 9
// the last. The count must be at least 1, as an empty range has no valid index to clamp to.
const char* clamped_label(const char* const* labels, int count, int index)
{
    return labels[std::clamp(index, 0, count - 1)];
}

// Names come out in the table's order, not by bit value: 0x22 gives "Weapon, Shield" and 0x88
// gives "Acc. R, Acc. L". Bits missing from the table are passed over, so a mask made up of those
// alone gives "None", as zero does.
std::string equip_slot_list(uint32_t mask)
{
    // clang-format off
    static const item_sets::SlotDef EQP_SLOTS[] = {
        {"Weapon", 0x2}, {"Shield", 0x20}, {"Armor", 0x10}, {"Upper Head", 0x100}, {"Mid Head", 0x200},
        {"Lower Head", 0x1}, {"Garment", 0x4}, {"Footgear", 0x40}, {"Acc. R", 0x8}, {"Acc. L", 0x80},
    };
    // clang-format on
    std::string out;
    for (const item_sets::SlotDef& s : EQP_SLOTS)
        if (mask & s.mask) {
            if (!out.empty())
                out += ", ";
            out += s.label;
        }
    if (out.size() > 255)
        out.resize(255);
    return out.empty() ? "None" : out;
}

// Bit i stands for NAMES[i]: 0x5 has bits 0 and 2 set and gives the immunities to weapon and to
// misc damage. Bits from 14 upwards are ignored. The pointers refer to string literals, so they
// stay valid after the vector is gone.
std::vector<const char*> special_state_names(uint32_t bits)
{
    static const char* const NAMES[14] = {
        "Immune to weapon damage",
        "Immune to magic damage",
        "Immune to misc damage",
        "Restart with full HP/SP",
        "No cast cancel",
        "No cast cancel (2)",
        "No size fix",
        "No gemstone consumption",
        "Intravision",
        "Perfect Hiding",
        "No knockback",
        "Bonus coma chance",
        "No Mado fuel",
        "No walk delay",
    };
    std::vector<const char*> out;
    // The limit has to grow together with NAMES, and the position of a name in the table is its
    // bit number.
    for (int i = 0; i < 14; ++i)
        if (bits & (1u << i))
            out.push_back(NAMES[i]);
    return out;
}

// Negative values count as well, and a count of zero gives false without touching the pointer.
bool any_nonzero(const int16_t* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (values[i] != 0)
            return true;
    return false;
}

} // namespace character_rules

// =============================================================================================
// Opening, sets
// =============================================================================================

void CharacterWindow::toggle_to_(Tab tab)
{
    // tab_ is the tab last drawn, whether it was reached by request or by a click, so asking for
    // the tab in view closes the window while asking for another one switches to it.
    if (open && tab_ == tab) {
        open = false;
        return;
    }
    open = true;
    // The tab bar can be told only while it is being drawn, so the wish is stored here and waits
    // for the next draw().
    requested_tab_ = tab;
    switch_pending_ = true;
    // The sets are read from disk on the first opening rather than at start-up.
    if (!sets_loaded_)
        load_sets_();
}

void CharacterWindow::load_sets_()
{
    // Set whatever the load returns, so the file is read once and later openings can't replace the
    // list in memory.
    sets_loaded_ = true;
    sets_ = item_sets::load(sets_path_);
}

void CharacterWindow::save_sets_() { item_sets::save(sets_path_, sets_); }

// Changes the list in memory alone, as does delete_set_; the caller has to follow up with
// save_sets_ or the change is lost on exit.
void CharacterWindow::capture_current_(KeshNet& net, const std::string& name)
{
    item_sets::store(sets_, item_sets::capture(net.inventory_.items, name));
}

void CharacterWindow::delete_set_(const std::string& name) { item_sets::erase(sets_, name); }

void CharacterWindow::apply_set_(KeshNet& net, const ItemSet& set)
{
    // The plan is complete before the first request goes out, so all of it rests on one state of
    // the inventory.
    const item_sets::Plan plan = item_sets::plan_apply(set, net.inventory_.items);
    // Requests go out in the plan's order, and the loop doesn't look at any result in between.
    for (const item_sets::Request& r : plan.requests) {
        if (r.equip)
            net.send_equip_item(r.index, r.mask);
        else
            net.send_unequip_item(r.index);
    }
    // Passed as an argument to "%s" so that a percent sign inside a line is not read as a format.
    for (const std::string& line : plan.log_lines)
        log_write("%s", line.c_str());
    log_write("[ItemSet] applied '%s'\n", set.name.c_str());
}

// =============================================================================================
// Frame
// =============================================================================================

namespace {

// Continues the current line at a fixed x measured from the window's left edge, which is how the
// columns line up without a table. An x of zero would instead mean right after the previous item.
void at(float x) { ImGui::SameLine(x); }

// The text goes through "%s", so labels containing a percent sign print unchanged.
void dim(const char* text) { ImGui::TextColored(ui_style::COL_TEXT_DIM, "%s", text); }

struct Help {
    const char* title;
    const char* text;
};

// clang-format off
const Help STAT_HELP[6] = {
    {"STR  (Strength)", "Increases physical ATK power.\n\nPer point:\n  +1 Status ATK\n  +30 Weight Limit\n\nBonus:\n  Every 10 STR: +1 bonus ATK"},
    {"AGI  (Agility)", "Increases attack speed and dodge rate.\n\nPer point:\n  +1 Flee\n\nASPD formula:\n  AGI has 4x the weight of DEX.\n  delay -= delay * (4*AGI + DEX) / 1000"},
    {"VIT  (Vitality)", "Increases Max HP and physical defense.\n\nPer point:\n  +1% HP recovery rate\n\nBonus:\n  Every 5 VIT: +1 soft DEF\n\nAlso increases resistance to\nStun and Poison status effects."},
    {"INT  (Intelligence)", "Increases magic ATK and Max SP.\n\nPer point:\n  +1 MATK\n  +1% SP recovery rate\n\nBonus:\n  Every 7 INT: +1 bonus MATK\n  Every 5 INT: +1 soft MDEF"},
    {"DEX  (Dexterity)", "Increases accuracy, ASPD, and cast speed.\n\nPer point:\n  +1 HIT\n  Minor ASPD contribution (1/4 of AGI)\n\nBonus:\n  Every 5 DEX: +1 ATK (ranged bonus)\n\nReduces variable cast time.\nTightens ATK variance (raises min ATK)."},
    {"LUK  (Luck)", "Increases critical rate and lucky dodge.\n\nBonus:\n  Every 3 LUK: +1% Critical\n  Every 10 LUK: +1 Perfect Dodge\n  Every 5 LUK:  +1 ATK\n\nDefense:\n  Your LUK also reduces incoming crits.\n  Every 5 LUK: -1% enemy crit chance\n  against you.\n\nKatar weapons double all crit bonuses.\n\nDrop rate bonus:\n  Each LUK adds +0.4% relative drop rate.\n  At 250 LUK: items drop at 2x their\n  base rate."},
};
// Help of the derived values, left then right, rows STR..INT.
const Help DERIVED_HELP[4][2] = {
    {{"ATK  (Attack Power)", "Status ATK + Weapon/Equipment ATK.\n\nStatus ATK is derived from STR and\nbase level. Equipment ATK comes from\nyour weapon and gear bonuses."},
     {"DEF  (Defense)", "Displayed as Hard DEF + Soft DEF.\n\nHard DEF (left):  % damage reduction\nSoft DEF (right): flat damage subtracted\n\nHard DEF comes from equipment.\nSoft DEF comes from VIT."}},
    {{"MATK  (Magic Attack)", "Displayed as Min MATK + Max MATK.\n\nMagic damage is rolled between these\ntwo values. Derived from INT and\nweapon MATK."},
     {"MDEF  (Magic Defense)", "Displayed as Hard MDEF + Soft MDEF.\n\nHard MDEF (left):  % magic reduction\nSoft MDEF (right): flat magic subtracted\n\nHard MDEF comes from equipment.\nSoft MDEF comes from INT."}},
    {{"HIT  (Accuracy)", "Your accuracy rating.\n\nHit chance = 80 + HIT - target's Flee\n\nIf the result is below 5%, you still\nhave a minimum 5% chance to hit.\nMaximum hit chance is 100%."},
     {"FLEE  (Evasion)", "Displayed as Flee + Perfect Dodge.\n\nFlee (left): normal dodge rate,\n  contested against attacker's HIT.\n\nPerfect Dodge (right): separate chance\n  to avoid any physical hit entirely.\n  Checked before HIT/Flee calculation."}},
    {{"CRIT  (Critical Rate)", "Your crit chance (%) against a target\nwith 0 LUK. Values above 100 are\novercapped.\n\nTarget's LUK reduces your effective\ncrit: every 5 target LUK = -1%.\n\nCritical hits always connect (ignore\nFlee) and bypass Hard DEF entirely.\n\nMainly increased by LUK.\nKatar weapons double all crit bonuses."},
     {"ASPD  (Attack Speed)", "Attack speed value (0-193).\n\nHigher = faster attacks.\nPrimarily affected by AGI.\nDEX and weapon type also contribute.\n\nFormula: delay * (4*AGI + DEX) / 1000\nis subtracted from base weapon delay."}},
};
// clang-format on

const char* const TAB_LABELS[8] = {"Primary", "Combat", "Cast & Recovery", "Defenses",
                                   "Bonuses", "Info",   "Equipment",       "Item Sets"};

} // namespace

void CharacterWindow::draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout)
{
    if (!open)
        return;
    // The window sizes itself to its content; this caps the height at 78% of the display, so h =
    // 1000 allows 780 and a taller tab scrolls.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 0.78f * h));
    ImGui::SetNextWindowBgAlpha(0.92f);
    layout.begin_pos(HudLayout::CHARACTER, ImVec2(0.25f * w, 0.18f * h), ImVec2(0, 0));
    const bool visible = ui_style::begin_window("Character##char_win", header_font, &open,
                                                ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize);
    layout.track(HudLayout::CHARACTER);
    // A window that isn't visible still needs its End. Returning here also leaves switch_pending_
    // set, so a requested tab is not forgotten.
    if (!visible) {
        ImGui::End();
        return;
    }
    if (body_font)
        ImGui::PushFont(body_font);

    if (ImGui::BeginTabBar("##char_tabs")) {
        for (int t = 0; t < 8; ++t) {
            const Tab tab = static_cast<Tab>(t);
            const ImGuiTabItemFlags flags =
                switch_pending_ && requested_tab_ == tab ? ImGuiTabItemFlags_SetSelected : 0;
            // True for the selected tab alone. The others move on without EndTabItem, which may be
            // called only after a true result.
            if (!ImGui::BeginTabItem(TAB_LABELS[t], nullptr, flags))
                continue;
            // Recorded while drawing, so it also follows tabs the player clicks; toggle_to_ relies
            // on it to tell closing from switching.
            tab_ = tab;
            ImGui::Spacing();
            switch (tab) {
            case Primary:
                draw_stats_tab_(net, header_font, body_font);
                break;
            case Combat:
                draw_combat_tab_(net);
                break;
            case CastRecovery:
                draw_cast_tab_(net);
                break;
            case Defenses:
                draw_resist_tab_(net);
                break;
            case Bonuses:
                draw_bonuses_tab_(net);
                break;
            case Info:
                // Until the extended status has arrived its fields hold nothing worth showing, so
                // a notice takes the tab's place.
                if (!net.status_.ext_status_valid)
                    ImGui::TextDisabled("Waiting for server stat broadcast...");
                else
                    draw_info_tab_(net);
                break;
            case Equipment:
                draw_equip_tab_(net, header_font, body_font);
                break;
            case ItemSets:
                draw_sets_tab_(net, header_font, body_font);
                break;
            }
            ImGui::EndTabItem();
        }
        // The selection flag is given for one pass only; if it stayed set, the tab bar would be
        // pulled back each frame and clicks on other tabs would have no lasting effect. Clearing
        // it inside the tab bar branch keeps the request alive until a bar was really there to
        // receive it.
        switch_pending_ = false;
        ImGui::EndTabBar();
    }

    // Footer
    const PlayerStatus& st = net.status_;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    char cur[32];
    char lim[32];
    // Weights are kept in tenths and shown whole, with the rest cut off: 24305 prints as 2,430.
    ui_style::fmt_comma(static_cast<int64_t>(st.weight) / 10, cur, sizeof cur);
    ui_style::fmt_comma(static_cast<int64_t>(st.max_weight) / 10, lim, sizeof lim);
    dim("Weight");
    at(70);
    ImGui::Text("%s / %s", cur, lim);
    // Uses the raw tenths on both sides, as the factor cancels out. A maximum of zero, as before
    // any status has arrived, gives an empty bar instead of a division by zero. Above 90% the gold
    // turns red as a warning.
    const float frac = st.max_weight > 0 ? static_cast<float>(st.weight) / static_cast<float>(st.max_weight) : 0.0f;
    ui_style::stat_bar(frac, ImVec4(0.3f, 0.55f, 0.3f, 1.0f), frac > 0.9f ? ui_style::COL_RED : ui_style::COL_GOLD,
                       ImVec2(-1, 6));
    ImGui::Spacing();
    char zeny[32];
    ui_style::fmt_comma(st.zeny, zeny, sizeof zeny);
    ImGui::TextColored(ui_style::COL_GOLD, "Zeny: %s z", zeny);
    // The cart part shares the zeny line and appears only for a player who has a cart.
    if (st.cart_limit != 0) {
        at(280);
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "Cart: %u / %u  (%d / %d wt)", unsigned(st.cart_count),
                           unsigned(st.cart_limit), static_cast<int>(st.cart_weight / 10),
                           static_cast<int>(st.cart_max_weight / 10));
    }
    if (body_font)
        ImGui::PopFont();
    ImGui::End();
}

// =============================================================================================
// Primary tab
// =============================================================================================

void CharacterWindow::draw_stats_tab_(KeshNet& net, ImFont*, ImFont*)
{
    const PlayerStatus& st = net.status_;
    const auto rows = character_rules::primary_rows(st);
    // The columns move right where a label with its help icon, measured in the font in use,
    // would reach the column after it: d1 moves the stat columns, d2 the derived values at
    // the left, d3 those at the right.
    const float icon_w = 4.0f + 0.9f * ImGui::GetTextLineHeight() + 6.0f;
    // Widest label in each column; these decide below whether the fixed column positions are wide
    // enough.
    float stat_w = 0.0f, left_w = 0.0f, right_w = 0.0f;
    for (int i = 0; i < 6; ++i) {
        stat_w = std::max(stat_w, ImGui::CalcTextSize(rows[i].label).x);
        // Row 4 is left out: its "Status Points" label has no help icon and no value in the column
        // next to it, so its length must not push that column away.
        if (rows[i].left_label && i < 4)
            left_w = std::max(left_w, ImGui::CalcTextSize(rows[i].left_label).x);
        if (rows[i].right_label)
            right_w = std::max(right_w, ImGui::CalcTextSize(rows[i].right_label).x);
    }
    // 55 is where the Base column starts. With the cursor at 8, labels 30 wide and icons taking
    // 28, the labels end at 66, so everything moves right by 11; labels that fit give 0.
    const float d1 = std::max(0.0f, ImGui::GetCursorPosX() + stat_w + icon_w - 55.0f);
    // Left labels start at 257 and their values at 337. Labels 60 wide plus 28 for the icon end at
    // 345, which adds 8. Each shift includes the one before it, so a column never moves less than
    // the columns to its left.
    const float d2 = d1 + std::max(0.0f, 257.0f + left_w + icon_w - 337.0f);
    // The same for the right half, whose labels start at 432 and values at 487.
    const float d3 = d2 + std::max(0.0f, 432.0f + right_w + icon_w - 487.0f);
    // Starts the heading line with a blank item: at() continues an existing line, so without it
    // the headings would be placed on the line above.
    ImGui::TextColored(ui_style::COL_TEXT_DIM, " ");
    const std::pair<float, const char*> heads[] = {{55, "Base"}, {125, "Bonus"}, {170, "Total"}, {215, "Cost"}};
    for (const auto& [x, text] : heads) {
        at(x + d1);
        dim(text);
    }
    for (int i = 0; i < 6; ++i) {
        const character_rules::StatRow& r = rows[i];
        dim(r.label);
        ui_style::help_icon(STAT_HELP[i].title, STAT_HELP[i].text);
        at(55 + d1);
        ImGui::Text("%d", r.base);
        at(90 + d1);
        char btn[16];
        // Everything after "##" is id only: each button shows "+", while the stat's label keeps
        // the six apart.
        std::snprintf(btn, sizeof btn, "+##%s", r.label);
        // Disabled rather than hidden, so the columns look the same for stats that can't be
        // raised. The row doesn't change during the frame, so the matching test further down
        // always closes what was opened here.
        if (!r.can_raise)
            ImGui::BeginDisabled();
        if (ImGui::SmallButton(btn)) {
            log_write("[StatUI] + button clicked: %s sp=%u cost=%u pts=%u\n", r.label, unsigned(r.status_id), r.cost,
                      unsigned(st.status_points));
            // Only asks the server. The numbers in the row come from net.status_ and change once
            // that does.
            net.send_stat_up(r.status_id);
        }
        if (!r.can_raise)
            ImGui::EndDisabled();
        at(125 + d1);
        if (r.bonus == 0)
            dim("0");
        else
            ImGui::TextColored(r.bonus > 0 ? ui_style::COL_GREEN : ui_style::COL_RED, "%+d", r.bonus);
        at(170 + d1);
        ImGui::Text("%d", r.total);
        at(215 + d1);
        ImGui::Text("%u", r.cost);
        at(240 + d1);
        ImGui::TextColored(ui_style::themed(ImVec4(1, 1, 1, 0.35f)), "|"); // a faint column rule
        if (r.left_label) {
            at(257 + d1);
            dim(r.left_label);
            // DERIVED_HELP has four rows, so the index must stay below 4; row 4 has a left label
            // but no help text.
            if (i < 4)
                ui_style::help_icon(DERIVED_HELP[i][0].title, DERIVED_HELP[i][0].text);
            if (i < 4) {
                at(337 + d2);
                ImGui::TextUnformatted(r.left_value.c_str());
            }
        }
        // The help text is looked up without a bounds test of its own: primary_rows sets right
        // labels on rows 0 to 3 only. A right label on a later row would need a matching row in
        // DERIVED_HELP.
        if (r.right_label) {
            at(432 + d2);
            dim(r.right_label);
            ui_style::help_icon(DERIVED_HELP[i][1].title, DERIVED_HELP[i][1].text);
        }
        // The status points go into the far right value column, away from their label, and turn
        // grey when there are none to spend.
        if (i == 4) {
            at(487 + d3);
            if (st.status_points < 1)
                dim("0");
            else
                ImGui::TextColored(ui_style::COL_GREEN, "%d", static_cast<int>(st.status_points));
        } else if (r.right_label) {
            at(487 + d3);
            ImGui::TextUnformatted(r.right_value.c_str());
        }
    }

    // Radar chart
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    const float avail = ImGui::GetContentRegionAvail().x;
    // Centres the chart, 200 wide: 500 of free width moves it by 150. The lower bound of zero
    // keeps it from sliding off to the left in a narrow window.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - 200.0f) * 0.5f));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 c(origin.x + 100, origin.y + 100);
    const float R = 72.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 unit[6];
    for (int k = 0; k < 6; ++k) {
        // Subtracting 90 degrees puts the first stat at the top, because y grows downwards on the
        // screen. The rest follow clockwise in steps of 60: the second at upper right, the fourth
        // at the bottom.
        const float a = (60.0f * static_cast<float>(k) - 90.0f) * 3.14159265f / 180.0f;
        unit[k] = ImVec2(std::cos(a), std::sin(a));
    }
    // Point on spoke k at distance r from the centre; grid, shape and labels all use it and so
    // stay aligned.
    auto pt = [&](int k, float r) { return ImVec2(c.x + r * unit[k].x, c.y + r * unit[k].y); };
    // Three hexagons at radius 24, 48 and 72. The modulo joins the last corner to the first.
    for (int ring = 1; ring <= 3; ++ring)
        for (int k = 0; k < 6; ++k)
            dl->AddLine(pt(k, R * static_cast<float>(ring) / 3.0f),
                        pt((k + 1) % 6, R * static_cast<float>(ring) / 3.0f), IM_COL32(90, 78, 54, 160), 1.0f);
    for (int k = 0; k < 6; ++k)
        dl->AddLine(c, pt(k, R), IM_COL32(110, 95, 66, 180), 1.0f);
    ImVec2 p[6];
    // A total of 65 gives half of the radius, 36 pixels from the centre.
    for (int k = 0; k < 6; ++k)
        p[k] = pt(k, character_rules::radar_fraction(rows[k].total) * R);
    // Filled as six triangles around the centre, because uneven totals make the outline concave
    // and AddConvexPolyFilled handles convex shapes only.
    for (int k = 0; k < 6; ++k) {
        const ImVec2 tri[3] = {c, p[k], p[(k + 1) % 6]};
        dl->AddConvexPolyFilled(tri, 3, IM_COL32(255, 210, 90, 70));
    }
    dl->AddPolyline(p, 6, IM_COL32(255, 210, 90, 255), ImDrawFlags_Closed, 2.0f);
    for (int k = 0; k < 6; ++k)
        dl->AddCircleFilled(p[k], 3.0f, IM_COL32(255, 210, 90, 255));
    for (int k = 0; k < 6; ++k) {
        char label[16];
        std::snprintf(label, sizeof label, "%s %d", rows[k].label, rows[k].total);
        const ImVec2 ts = ImGui::CalcTextSize(label);
        // Labels are centred on points about 85 pixels out, beyond the outer ring at 72 but within
        // the 200 by 200 area.
        const ImVec2 q = pt(k, 1.18f * R);
        dl->AddText(ImVec2(q.x - ts.x * 0.5f, q.y - ts.y * 0.5f),
                    ImGui::GetColorU32(ui_style::themed(ImVec4(230 / 255.0f, 210 / 255.0f, 150 / 255.0f, 1.0f))),
                    label);
    }
    // Draw list calls take up no room in the layout. This reserves the chart's area, so the window
    // sizes itself around it and the footer lands below.
    ImGui::Dummy(ImVec2(200, 200));
}

// =============================================================================================
// Equipment tab
// =============================================================================================

namespace {

// An unidentified item gets a label made from its type, location and sprite, so its real name is
// not given away. The callers allow for a null result and fall back on the id or a generic word.
const char* label_name(const InventoryItem& it)
{
    if (it.identified)
        return ui_style::item_name_with_cards(it.item_id, it.cards, true);
    return ui_style::unidentified_label(it.type, it.location, it.sprite);
}

void draw_item_label(const InventoryItem* item)
{
    // A null item stands for an empty slot.
    if (!item) {
        dim("(empty)");
        return;
    }
    const char* name = label_name(*item);
    char text[128];
    // The four cases combine a known or unknown name with a refine level: "+7" before the name,
    // "+7 ID 1201" without one, or either part alone. A name too long for the buffer is cut off by
    // snprintf.
    if (name && item->refine > 0)
        std::snprintf(text, sizeof text, "+%u %s", unsigned(item->refine), name);
    else if (name)
        std::snprintf(text, sizeof text, "%s", name);
    else if (item->refine > 0)
        std::snprintf(text, sizeof text, "+%u ID %u", unsigned(item->refine), unsigned(item->item_id));
    else
        std::snprintf(text, sizeof text, "ID %u", unsigned(item->item_id));
    // The group turns icon, text and pill into one item, so the hover and right-click handling
    // after it covers all three and not just the last one drawn.
    ImGui::BeginGroup();
    ui_style::item_icon(item->item_id, 24.0f);
    ImGui::SameLine();
    ImGui::TextColored(ui_style::COL_GOLD, "%s", text);
    ui_style::costume_pill(item->location);
    ImGui::EndGroup();
    // Tooltip and details would reveal what the item is, so they are offered for identified items
    // only.
    if (item->identified) {
        ui_style::item_tooltip(item->item_id, true, item->location, item->trade_flags);
        ui_style::open_item_detail_on_right_click(item->item_id, item);
    }
}

void slot_row(KeshNet& net, const item_sets::SlotDef& slot, bool costume)
{
    // Null when nothing is worn in the slot; the row is drawn all the same so that it can take a
    // drop.
    const InventoryItem* worn = item_sets::worn_in(net.inventory_.items, slot.mask);
    // The mask serves as the row's id, so equal widget labels in different rows don't clash.
    ImGui::PushID(static_cast<int>(slot.mask));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // Spans all columns to make the entire row a handle for dragging and dropping. Allowing
    // overlap leaves the Take Off button on top of it clickable.
    ImGui::Selectable(slot.label, false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                      ImVec2(0, 0));
    // Drag source and drop target both attach to the last item drawn, so these blocks have to
    // follow the Selectable before any other widget in the row.
    if (worn && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
        const auto bytes = item_rules::encode_payload(item_rules::payload_of(*worn, true));
        // Dear ImGui copies the payload, so the local bytes may go out of scope while the drag
        // continues.
        ImGui::SetDragDropPayload(item_rules::INV_PAYLOAD_TYPE, bytes.data(), bytes.size());
        ui_style::item_icon(worn->item_id, 24.0f);
        ImGui::SameLine();
        const char* name = label_name(*worn);
        ImGui::TextUnformatted(name ? name : "item");
        ImGui::EndDragDropSource();
    }
    // Not tied to a worn item: empty slots accept drops too.
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(item_rules::INV_PAYLOAD_TYPE)) {
            // The decision is left to slot_drop. If it returns neither of the two kinds below, the
            // drop is ignored and nothing is sent.
            const auto drop = character_rules::slot_drop(p->Data, static_cast<size_t>(p->DataSize), slot.mask);
            if (drop.kind == character_rules::SlotDrop::Unequip)
                net.send_unequip_item(drop.index);
            else if (drop.kind == character_rules::SlotDrop::Equip)
                net.send_equip_item(drop.index, drop.mask);
        }
        ImGui::EndDragDropTarget();
    }
    ImGui::TableSetColumnIndex(1);
    draw_item_label(worn);
    // For an empty slot the remaining columns stay blank.
    if (worn) {
        ImGui::TableSetColumnIndex(2);
        ui_style::draw_slot_dots(item_rules::total_slots(worn->item_id), worn->cards);
        ImGui::TableSetColumnIndex(3);
        ui_style::draw_option_dots(item_rules::option_count(*worn));
        ImGui::TableSetColumnIndex(4);
        char btn[32];
        // The button shows "Take Off" alone; the letter and the inventory index behind "##" form
        // its id, with separate letters for costume and normal slots.
        std::snprintf(btn, sizeof btn, costume ? "Take Off##c%d" : "Take Off##u%d", worn->index);
        if (ImGui::SmallButton(btn))
            net.send_unequip_item(worn->index);
    }
    ImGui::PopID();
}

void title(const char* text, ImFont* header_font)
{
    // Without a header font the text uses the current one. Push and pop share the test, which
    // keeps the font stack balanced.
    if (header_font)
        ImGui::PushFont(header_font);
    ImGui::TextColored(ui_style::COL_GOLD, "%s", text);
    if (header_font)
        ImGui::PopFont();
}

} // namespace

void CharacterWindow::draw_equip_tab_(KeshNet& net, ImFont* header_font, ImFont*)
{
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    if (ImGui::BeginTable("##slots", 5, flags, ImVec2(0, 0))) {
        ImGui::TableSetupColumn("slot", ImGuiTableColumnFlags_WidthFixed, 130);
        ImGui::TableSetupColumn("item", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Slots", ImGuiTableColumnFlags_WidthFixed, 38);
        ImGui::TableSetupColumn("Opts", ImGuiTableColumnFlags_WidthFixed, 52);
        ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthFixed, 72);
        for (const item_sets::SlotDef& s : item_sets::SLOTS)
            slot_row(net, s, false);
        // The divider is a row of the same table, so the costume slots below keep the column
        // widths of the normal ones.
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::Spacing();
        dim("--- Costume ---");
        for (const item_sets::SlotDef& s : item_sets::COSTUME_SLOTS)
            slot_row(net, s, true);
        ImGui::EndTable();
    }
    ImGui::Spacing();
    ImGui::Separator();
    title("Equippable Items", header_font);
    ImGui::Spacing();
    // Takes the height left over, less two text lines, but at least 60: with lines of 20, 300 left
    // gives 260, while 80 left gives 60 rather than 40. The list then scrolls on its own below the
    // slots.
    const float child_h = std::max(60.0f, ImGui::GetContentRegionAvail().y - 2 * ImGui::GetTextLineHeightWithSpacing());
    ImGui::BeginChild("##equip_scroll", ImVec2(0, child_h));
    // Counts the rows that pass the filter, since an inventory can be full and still hold nothing
    // to equip.
    int rows = 0;
    if (ImGui::BeginTable("##equippable", 6, flags, ImVec2(0, 0))) {
        ImGui::TableSetupColumn("item", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Slots", ImGuiTableColumnFlags_WidthFixed, 38);
        ImGui::TableSetupColumn("Opts", ImGuiTableColumnFlags_WidthFixed, 52);
        ImGui::TableSetupColumn("type", ImGuiTableColumnFlags_WidthFixed, 90);
        ImGui::TableSetupColumn("refine", ImGuiTableColumnFlags_WidthFixed, 48);
        ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthFixed, 72);
        for (const InventoryItem& it : net.inventory_.items) {
            if (!character_rules::is_equippable_row(it))
                continue;
            ++rows;
            // The inventory index tells apart the "Equip" buttons, even between two copies of the
            // same item.
            ImGui::PushID(it.index);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::BeginGroup();
            ui_style::item_icon(it.item_id, 24.0f);
            ImGui::SameLine();
            if (const char* name = label_name(it))
                ImGui::TextUnformatted(name);
            else
                ImGui::Text("ID %u", unsigned(it.item_id));
            ui_style::costume_pill(it.location);
            ImGui::EndGroup();
            if (it.identified) {
                ui_style::item_tooltip(it.item_id, true, it.location, it.trade_flags);
                ui_style::open_item_detail_on_right_click(it.item_id, &it);
            }
            ImGui::TableSetColumnIndex(1);
            ui_style::draw_slot_dots(item_rules::total_slots(it.item_id), it.cards);
            ImGui::TableSetColumnIndex(2);
            ui_style::draw_option_dots(item_rules::option_count(it));
            ImGui::TableSetColumnIndex(3);
            dim(character_rules::slot_name_for_location(it.location));
            ImGui::TableSetColumnIndex(4);
            if (it.refine > 0)
                ImGui::Text("+%u", unsigned(it.refine));
            ImGui::TableSetColumnIndex(5);
            // Sends the full location mask, whereas a drop on a slot sends that slot alone: an
            // accessory with 0x88 goes out as 0x88, with no side chosen here.
            if (ImGui::SmallButton("Equip"))
                net.send_equip_item(it.index, it.location);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (rows == 0)
        dim("  No unequipped gear in inventory.");
    // EndChild is due whatever BeginChild returned, which is why that result isn't tested.
    ImGui::EndChild();
}

// =============================================================================================
// Item Sets tab
// =============================================================================================

void CharacterWindow::draw_sets_tab_(KeshNet& net, ImFont* header_font, ImFont*)
{
    dim("Save your current loadout, then swap to it later in one click.");
    ImGui::Spacing();
    title("Save Current Loadout", header_font);
    ImGui::SetNextItemWidth(260);
    ImGui::InputTextWithHint("##new_set_name", "Set name", new_set_name_, sizeof new_set_name_);
    ImGui::SameLine();
    // Taken once, before the button, because saving clears the name. Testing the buffer again
    // afterwards would call EndDisabled without a matching BeginDisabled. Disabling the button
    // also keeps sets without a name out of the list.
    const bool empty = new_set_name_[0] == 0;
    if (empty)
        ImGui::BeginDisabled();
    if (ImGui::Button("Save##save_set")) {
        // The order counts: the set goes into the list, the list goes to disk, and only then is
        // the name field emptied for the next one.
        capture_current_(net, new_set_name_);
        save_sets_();
        new_set_name_[0] = 0;
    }
    if (empty)
        ImGui::EndDisabled();
    ImGui::Spacing();
    ImGui::Separator();
    title("Saved Sets", header_font);
    ImGui::Spacing();
    if (sets_.empty()) {
        dim("  (none yet)");
        return;
    }
    if (!ImGui::BeginTable("##sets", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH))
        return;
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("items", ImGuiTableColumnFlags_WidthFixed, 60);
    ImGui::TableSetupColumn("act", ImGuiTableColumnFlags_WidthFixed, 130);
    for (size_t i = 0; i < sets_.size(); ++i) {
        // All rows use the same button labels, so the position in the list tells them apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextColored(ui_style::COL_GOLD, "%s", sets_[i].name.c_str());
        // Refers to the name just drawn, so the contents of the set pop up over the name and not
        // over the other cells.
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            for (const ItemSetEntry& e : sets_[i].entries) {
                // May come back null, in which case the line shows "?" but still gives the slot
                // and refine level.
                const char* name = ui_style::item_name_with_cards(e.item_id, e.cards, true);
                const char* slot = character_rules::slot_name_for_mask(e.mask);
                if (e.refine > 0)
                    ImGui::Text("%s: %s +%u", slot, name ? name : "?", unsigned(e.refine));
                else
                    ImGui::Text("%s: %s", slot, name ? name : "?");
                ui_style::costume_pill(e.mask);
            }
            ImGui::EndTooltip();
        }
        ImGui::TableSetColumnIndex(1);
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "%zu", sets_[i].entries.size());
        ImGui::TableSetColumnIndex(2);
        if (ImGui::SmallButton("Apply##ap"))
            apply_set_(net, sets_[i]);
        ImGui::SameLine();
        if (ImGui::SmallButton("Delete##del")) {
            // A copy is needed: delete_set_ takes a reference, and one into sets_ would point at
            // the very entry being erased.
            const std::string name = sets_[i].name;
            delete_set_(name);
            save_sets_();
            // The break skips the PopID at the end of the loop, so the id is taken off here.
            // Leaving the loop at once matters because i no longer refers to the same set, and may
            // be past the end. The remaining rows return on the next frame, and EndTable still
            // runs.
            ImGui::PopID();
            break;
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}
