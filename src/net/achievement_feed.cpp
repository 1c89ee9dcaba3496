/*
 * Copies levels, zeny and inventory out of the network client into one snapshot and polls the
 * achievements with it, unless none could unlock.
 */
#include "net/achievement_feed.h"

#include "net/kesh_net.h"

AchievementInputs achievement_inputs(const KeshNet& net)
{
    AchievementInputs inputs;
    inputs.base_level = net.status_.base_level;
    inputs.job_level = net.status_.job_level;
    inputs.zeny = net.status_.zeny;
    // One entry per inventory item, in the same order; equal ids are not merged.
    inputs.items.reserve(net.inventory_.items.size());
    for (const InventoryItem& item : net.inventory_.items)
        inputs.items.push_back({item.item_id, item.amount});
    return inputs;
}

void poll_achievements(Achievements& achievements, const KeshNet& net)
{
    // Gathering the inventory costs a copy; skip it when nothing could unlock.
    if (!achievements.bound() || achievements.defs().empty())
        return;
    achievements.poll(achievement_inputs(net));
}
