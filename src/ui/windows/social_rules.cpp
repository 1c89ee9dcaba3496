/*
 * Turns party and guild records into the texts, colours and fractions their rows show, reading
 * name fields through field() and keeping no state.
 */
#include "ui/windows/social_rules.h"

#include "net/kesh_net_types.h"
#include "ui/ui_style.h"

#include <algorithm>

namespace social_rules {

ImVec4 hp_colour(float fraction)
{
    if (fraction > 0.5f)
        return ImVec4(0.298f, 1.0f, 0.298f, 1.0f);
    if (fraction > 0.25f)
        return ImVec4(1.0f, 0.85f, 0.3f, 1.0f);
    return ImVec4(1.0f, 0.298f, 0.298f, 1.0f);
}

float hp_fraction(const PartyMember& m)
{
    if (m.max_hp <= 0)
        return -1.0f;
    // Converting before the division keeps the fraction: 50 of 200 gives 0.25, which hp_colour
    // paints red because its limits are exclusive.
    return std::clamp(static_cast<float>(m.hp) / static_cast<float>(m.max_hp), 0.0f, 1.0f);
}

std::string map_text(const PartyMember& m)
{
    std::string map = field(m.map).substr(0, 16);
    // The npos test matters: resizing to npos would throw.
    if (const size_t gat = map.find(".gat"); gat != std::string::npos)
        map.resize(gat);
    return map;
}

std::string member_line(const PartyMember& m)
{
    return std::string(m.leader ? "[L] " : "") + field(m.name) + (m.online ? "" : "  (offline)");
}

ImVec4 member_colour(const PartyMember& m)
{
    // Tested before the online state, so an offline leader is gold too.
    if (m.leader)
        return ui_style::COL_GOLD;
    return m.online ? ui_style::COL_TEXT : ui_style::COL_TEXT_DIM;
}

bool is_own_row(const PartyMember& m, uint32_t own_account) { return m.account_id == own_account; }

std::string position_text(const GuildInfo& g, uint32_t position)
{
    // The bound is checked before the array is indexed; position 25 comes out as "25".
    if (position < GuildInfo::POSITIONS) {
        const std::string name = field(g.position_names[position]);
        if (!name.empty())
            return name;
    }
    return std::to_string(position);
}

bool is_master(const GuildInfo& g, const GuildMember& m) { return field(m.name) == field(g.master); }

} // namespace social_rules
