#pragma once

// A stand-in for the resource archive behind the texture caches: serves the files it
// holds, records every path asked for, and can fail as an unreadable archive file does.

#include "data/item_icons.h" // AssetReader

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A reader serving the files it holds and recording every path asked for.
struct FakeArchive {
    std::map<std::string, std::vector<uint8_t>> files; // path to bytes
    std::vector<std::string> asked;                    // every path the cache asked for, in order
    bool throws = false;                               // the archive file itself cannot be read

    AssetReader reader()
    {
        return [this](const std::string& path) -> std::optional<std::vector<uint8_t>> {
            asked.push_back(path);
            if (throws)
                throw std::runtime_error("ZOTH: short read");
            auto found = files.find(path);
            if (found == files.end())
                return std::nullopt;
            return found->second;
        };
    }
};
