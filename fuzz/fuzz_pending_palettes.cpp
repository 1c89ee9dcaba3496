// The file of pending body palettes, as it may be found on disk: the input is written
// to the file and loaded. Nothing may crash or read out of bounds; at most 100 entries
// are taken, each name fits its 23 characters; and what is saved loads back the same.
// The file lies in the run's own folder.
#include "net/kesh_net.h"
#include "run_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fs = std::filesystem;
    const fs::path file = fuzz_run_folder() / "pending_palettes.dat";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    KeshNet net;
    net.pending_palettes_path_ = file.string();
    net.load_pending_palettes();
    if (net.pending_.body_pals.size() > 100)
        std::abort();
    for (const auto& [name, pal] : net.pending_.body_pals)
        if (name.size() > 23)
            std::abort();

    net.save_pending_palettes();
    KeshNet again;
    again.pending_palettes_path_ = file.string();
    again.load_pending_palettes();
    if (again.pending_.body_pals.size() != net.pending_.body_pals.size())
        std::abort();
    for (const auto& [name, pal] : net.pending_.body_pals) {
        const auto it = again.pending_.body_pals.find(name);
        if (it == again.pending_.body_pals.end() || std::memcmp(it->second.data(), pal.data(), sizeof pal) != 0)
            std::abort();
    }
    return 0;
}
