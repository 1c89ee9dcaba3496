#pragma once

// Feeds the achievement triggers from the network client: the own levels, money and
// inventory as the triggers read them. The game loop calls poll_achievements about once
// a second while in game with the interface shown (its in-game interface pass).

#include "data/achievements.h"

class KeshNet;

// The values of net that the triggers read.
AchievementInputs achievement_inputs(const KeshNet& net);

// achievements.poll with the values of net.
void poll_achievements(Achievements& achievements, const KeshNet& net);
