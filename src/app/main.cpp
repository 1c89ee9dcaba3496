// The client program: start-up, the frame loop, shutdown.
#include "app/game.h"
#include "app/phases.h"

#include <memory>

// Hybrid-graphics drivers pick the discrete GPU for a program that exports these.
extern "C" {
__attribute__((visibility("default"))) int NvOptimusEnablement = 1;
__attribute__((visibility("default"))) int AmdPowerXpressRequestHighPerformance = 1;
}

int main(int, char**)
{
    auto game = std::make_unique<Game>();
    if (const int code = startup(*game); code != 0)
        return code;
    while (run_frame(*game)) {
    }
    shutdown(*game);
    return 0;
}
