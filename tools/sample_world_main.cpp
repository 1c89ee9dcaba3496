// Writes the sample world ("data.zoth", "vyn.tbx", the databases and music beside them and
// the marker "sample-world.sha256") into the folder given (default: the current one).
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
    std::printf("sample world: wrote %s, %s, the databases and music beside them and %s\n",
                (folder / "data.zoth").string().c_str(), (folder / "vyn.tbx").string().c_str(),
                (folder / sample_world::MARKER_NAME).string().c_str());
    return 0;
}
