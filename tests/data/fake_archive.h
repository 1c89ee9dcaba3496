#pragma once

// Stand-ins for what the texture caches are given: the resource archive (serves the
// files it holds, records every path asked for, and can fail as an unreadable archive
// file does) and the texture upload and release (records what was made and released).

#include "data/item_icons.h" // AssetReader, TextureUploader, TextureDeleter

#include <algorithm>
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

// Texture upload and release without GL: every upload is a new name (1, 2, ...) whose
// picture is kept until it is released; releasing a name that is not live is recorded.
struct FakeTextures {
    struct Texture {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> pixels; // width × height × 4 bytes as uploaded
        bool nearest = false;
        bool clamp = false;
    };
    std::map<uint32_t, Texture> live;   // name to picture, until released
    std::vector<uint32_t> released;     // every name released, in order
    std::vector<uint32_t> bad_releases; // names released that were not live
    uint32_t next = 1;

    TextureUploader uploader()
    {
        return [this](const uint8_t* pixels, int width, int height, bool nearest, bool clamp) {
            const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
            live[next] = Texture{width, height, std::vector<uint8_t>(pixels, pixels + size), nearest, clamp};
            return next++;
        };
    }
    TextureDeleter deleter()
    {
        return [this](uint32_t name) {
            released.push_back(name);
            if (live.erase(name) == 0)
                bad_releases.push_back(name);
        };
    }
};
