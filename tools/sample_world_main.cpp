// Writes the sample world's "data.zoth" into the folder given (default: the current one).
#include "sample_world.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    const std::filesystem::path folder = argc > 1 ? argv[1] : ".";
    try {
        sample_world::write(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sample world: %s\n", e.what());
        return 1;
    }
    std::printf("sample world: wrote %s\n", (folder / "data.zoth").string().c_str());
    return 0;
}
