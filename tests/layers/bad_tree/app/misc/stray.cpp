// A game-loop file in a subfolder that has no place among the game loop's topics.

#include "app/game.h"
