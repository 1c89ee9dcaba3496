// KeshNet: the quest list. The map server sends the whole list, single quests added and
// removed, and the progress of hunting objectives; quests_ mirrors it for the quest window. The
// client sends nothing about quests.

#include "net/kesh_net.h"
#include "net/packet_read.h"

#include "services/log.h"

#include <algorithm>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------------
// Record layouts
// ---------------------------------------------------------------------------------------------

constexpr size_t QUEST_HEAD = 15;     // list: u32 id, u8 active, u32 start, u32 expiry, u16 k
constexpr size_t LIST_OBJECTIVE = 44; // list objective record
constexpr size_t ADD_SLOT = 42;       // objective slot of the add packet
constexpr size_t ADD_SLOTS = 3;       // slots in the add packet
constexpr size_t PROGRESS_ENTRY = 12; // progress entry

// The part list objectives and add-packet slots share: +0 u32 id, +4 u32 second id, +8 u32 target,
// +12 u16 param1, +14 u16 param2, +16 u16 count.
QuestObjective read_objective_head(const uint8_t* r)
{
    QuestObjective o;
    o.objective_id = KeshNet::ru32(r);
    o.objective_id2 = KeshNet::ru32(r + 4);
    o.target_id = KeshNet::ru32(r + 8);
    o.param1 = KeshNet::ru16(r + 12);
    o.param2 = KeshNet::ru16(r + 14);
    o.count = KeshNet::ru16(r + 16);
    return o;
}

// List objective (44 bytes): the shared part, +18 u16 required, +20 char[24] target name.
QuestObjective read_list_objective(const uint8_t* r)
{
    QuestObjective o = read_objective_head(r);
    o.required = KeshNet::ru16(r + 18);
    packet_read::copy_text_field(o.target_name, r + 20);
    return o;
}

// Add-packet slot (42 bytes): as the list objective without the required count, the name at +18.
QuestObjective read_add_slot(const uint8_t* r)
{
    QuestObjective o = read_objective_head(r);
    o.required = 0; // the first progress update sets it
    packet_read::copy_text_field(o.target_name, r + 18);
    return o;
}

} // namespace

// =============================================================================================
// Packet handlers
// =============================================================================================

// 0x09F8 whole list (variable): +4 u32 quest count n, quests from +8, each a 15-byte head and
// k objectives of 44 bytes. Read as far as whole records fit; a length of 7 or less is dropped.
void KeshNet::on_quest_list_(const uint8_t* p, size_t len)
{
    if (len <= 7)
        return;
    const uint32_t n = ru32(p + 4);
    quests_.clear();
    size_t off = 8;
    for (uint32_t i = 0; i < n && len - off >= QUEST_HEAD; ++i) {
        const uint8_t* h = p + off;
        QuestEntry quest;
        quest.quest_id = ru32(h);
        quest.active = h[4];
        quest.started_at = ru32(h + 5);
        quest.expires_at = ru32(h + 9);
        const uint16_t k = ru16(h + 13);
        off += QUEST_HEAD;
        // An objective that does not fit ends this quest; the next head is read from there.
        for (uint16_t j = 0; j < k && len - off >= LIST_OBJECTIVE; ++j) {
            quest.objectives.push_back(read_list_objective(p + off));
            off += LIST_OBJECTIVE;
        }
        quests_.push_back(std::move(quest));
    }
    log_write("[KeshNet] ← 0x09f8 ALL_QUEST_LIST3 quests=%u\n", n);
}

// 0x09F9 one quest added (143): +2 u32 quest id, +6 u8 active, +7..10 not read, +11 u32 expiry,
// +15 u16 objective count, three 42-byte slots from +17. Replaces every quest with the id.
void KeshNet::on_quest_add_(const uint8_t* p, size_t)
{
    QuestEntry quest;
    quest.quest_id = ru32(p + 2);
    quest.active = p[6];
    quest.started_at = 0;
    quest.expires_at = ru32(p + 11);
    const size_t count = std::min<size_t>(ru16(p + 15), ADD_SLOTS);
    for (size_t i = 0; i < count; ++i)
        quest.objectives.push_back(read_add_slot(p + 17 + ADD_SLOT * i));
    const uint32_t id = quest.quest_id;
    quests_.erase(std::remove_if(quests_.begin(), quests_.end(), [&](const QuestEntry& q) { return q.quest_id == id; }),
                  quests_.end());
    quests_.push_back(std::move(quest));
    log_write("[KeshNet] ← 0x09f9 ADD_QUEST quest=%u\n", id);
}

// 0x09FA objective progress (variable): +4 u16 entry count n, 12-byte entries from +6: +0 u32
// quest id, +4 u32 objective id, +8 u16 required, +10 u16 count. A length of 5 or less is dropped.
void KeshNet::on_quest_progress_(const uint8_t* p, size_t len)
{
    if (len <= 5)
        return;
    const uint16_t n = ru16(p + 4);
    size_t off = 6;
    for (uint16_t i = 0; i < n && len - off >= PROGRESS_ENTRY; ++i, off += PROGRESS_ENTRY) {
        const uint32_t quest_id = ru32(p + off);
        const uint32_t objective_id = ru32(p + off + 4);
        const uint16_t required = ru16(p + off + 8);
        const uint16_t count = ru16(p + off + 10);
        for (QuestEntry& quest : quests_) {
            if (quest.quest_id != quest_id)
                continue;
            for (QuestObjective& o : quest.objectives) {
                if (o.objective_id == objective_id) {
                    o.count = count;
                    o.required = required;
                }
            }
        }
    }
    log_write("[KeshNet] ← 0x09fa UPDATE_MISSION_HUNT mobs=%u\n", static_cast<unsigned>(n));
}

// 0x02B4 quest removed (6): +2 u32 quest id.
void KeshNet::on_quest_remove_(const uint8_t* p, size_t)
{
    const uint32_t id = ru32(p + 2);
    quests_.erase(std::remove_if(quests_.begin(), quests_.end(), [&](const QuestEntry& q) { return q.quest_id == id; }),
                  quests_.end());
    log_write("[KeshNet] ← 0x02b4 DEL_QUEST quest=%u\n", id);
}

// 0x08FE hunting quest information (variable): only logged.
void KeshNet::on_hunting_info_(const uint8_t*, size_t len)
{
    log_write("[KeshNet] ← 0x08fe HUNTING_QUEST_INFO (%u bytes)\n", static_cast<unsigned>(len));
}

// ---------------------------------------------------------------------------------------------
// Handler table
// ---------------------------------------------------------------------------------------------

KeshNet::PacketHandlerTable KeshNet::quest_handlers_()
{
    static const PacketHandler TABLE[] = {
        {.id = 0x09F8, .min_len = 4, .fn = &KeshNet::on_quest_list_, .drop_short = true},
        {0x09F9, 143, &KeshNet::on_quest_add_},
        {.id = 0x09FA, .min_len = 4, .fn = &KeshNet::on_quest_progress_, .drop_short = true},
        {0x02B4, 6, &KeshNet::on_quest_remove_},
        {.id = 0x08FE, .min_len = 4, .fn = &KeshNet::on_hunting_info_, .drop_short = true},
    };
    return {TABLE, sizeof TABLE / sizeof TABLE[0]};
}
