#pragma once

// Rules shared by the party, friends and guild windows: texts from the network client's
// fixed-size name fields (read within their size, whatever their last byte), the member
// HP bar colour, the map line and the guild position text.

#include <imgui.h>

#include <cstdint>
#include <cstring>
#include <string>

struct GuildInfo;
struct GuildMember;
struct PartyMember;

namespace social_rules {

// A fixed-size text field as a string: up to its first NUL or its whole size.
template <size_t N> std::string field(const char (&f)[N]) { return std::string(f, strnlen(f, N)); }

// The HP bar colour of a party member at fraction 0..1: green above 0.5, yellow above 0.25,
// red below.
ImVec4 hp_colour(float fraction);
// The member's HP fraction cut to 0..1; negative when no HP was reported (no bar).
float hp_fraction(const PartyMember& m);
// The map line: the map cut to 16 characters and before its first ".gat".
std::string map_text(const PartyMember& m);
// The member line: "[L] " for the leader, the name, "  (offline)" when offline.
std::string member_line(const PartyMember& m);
// Its colour: gold for the leader, text colour when online, dim when offline.
ImVec4 member_colour(const PartyMember& m);
// Whether the own row: no context menu there.
bool is_own_row(const PartyMember& m, uint32_t own_account);
// A guild position: its title when the id is 0..19 and has one, else the number.
std::string position_text(const GuildInfo& g, uint32_t position);
// Whether a member is the guild master (names compared within their fields).
bool is_master(const GuildInfo& g, const GuildMember& m);

} // namespace social_rules
