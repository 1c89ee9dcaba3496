#pragma once

// Shared by the status, item, combat and skill tests: packet builders, combat events as text and
// the in-game fixtures of map_test_util.h.

#include "map_test_util.h"
#include "net/kesh_net.h"

#include <sstream>
#include <string>
#include <vector>

namespace status_test {

using map_test::AID;
using map_test::ByteWriter;
using map_test::concat;
using map_test::OWN_ID;
using map_test::var_packet;

// A fixed-length packet: the id, then the body.
inline std::vector<uint8_t> packet(uint16_t id, const ByteWriter& body) { return map_test::fixed_packet(id, body); }

// Combat events as text, for failure messages and whole-queue comparisons.
inline std::string describe(const KeshNet::CombatEvent& e)
{
    std::ostringstream s;
    s << "{kind " << e.kind << " src " << e.source_id << " dst " << e.target_id << " value " << e.value << " value2 "
      << e.value2 << " skill " << e.skill_id << " hits " << e.hits << " action " << int(e.action) << " cause "
      << int(e.fail_cause) << " btype " << e.fail_btype << " item " << e.fail_item_id << " motion "
      << e.source_motion_ms << "/" << e.target_motion_ms << "}";
    return s.str();
}
inline std::string describe(const std::vector<KeshNet::CombatEvent>& events)
{
    std::string s;
    for (const auto& e : events)
        s += describe(e) + " ";
    return s;
}

inline std::vector<std::string> chat_texts(const KeshNet& net)
{
    std::vector<std::string> out;
    for (const ChatEntry& e : net.chat_.log)
        out.push_back(e.text);
    return out;
}

// A KeshNet in game; packets go straight through the map-phase packet loop.
class InGame : public map_test::InGameLoop<map_test::set_in_game> {
  protected:
    std::vector<std::string> chat() const { return chat_texts(net); }
};

// A KeshNet in game against a fake map server, driven through poll().
using MapPeer = map_test::InGamePeer<map_test::set_in_game>;

} // namespace status_test
