#pragma once

// Programs built from one source with switches (#define lines ahead of the source turn its
// parts on): the post-processing composite and the terrain keep theirs in one cache, which
// the world owns. The combinations a frame can need are built by prepare where they become
// known (the settings applied, a map loaded); a draw only looks its program up, and nothing
// is compiled during a frame.
//
// Every switched part of a source keeps its own test of its uniforms, so a program with more
// switches on than a frame needs draws the same picture (slower on a software rasteriser,
// where a part that is off still costs its code). A draw whose combination was not prepared
// is drawn by the smallest prepared program that holds it: at the latest the one with every
// switch, which the renderers make first.

#include "render/shader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// One program of the cache; a family's record adds its uniform locations.
struct CachedProgram {
    virtual ~CachedProgram() = default;
    uint32_t switches = 0; // the combination it was built for
    Shader shader;
};

// How the programs of one source are made.
struct ProgramFamily {
    const char* area; // the log area tag, with its space: "[PostFx] "
    const char* name; // what the programs are, in log lines: "composite"
    uint32_t every;   // the combination with every switch: the reference
    // Compiles the program for the switches and looks its uniforms up. Throws the Shader errors.
    std::unique_ptr<CachedProgram> (*build)(uint32_t switches);
};

class ProgramCache {
  public:
    ProgramCache() = default;
    ProgramCache(const ProgramCache&) = delete;
    ProgramCache& operator=(const ProgramCache&) = delete;

    // The program for the switches, built now when it is not there yet. Throws the Shader
    // errors (and keeps nothing) when it cannot be built.
    const CachedProgram& make(const ProgramFamily& family, uint32_t switches);
    // Builds every combination of the list not tried yet. One that fails is logged under the
    // family's area and not tried again; the draws that need it take a stand-in. between (when
    // given) runs after each compile: the map load draws its loading frames there. Returns how
    // many programs were compiled.
    int prepare(const ProgramFamily& family, const std::vector<uint32_t>& combinations,
                const std::function<void()>& between = {});
    // The program a draw with these switches uses: the one built for them, else the smallest
    // prepared one that holds them (logged once per combination); null when none does.
    const CachedProgram* find(const ProgramFamily& family, uint32_t switches);
    template <typename Program> const Program* find_as(const ProgramFamily& family, uint32_t switches)
    {
        return static_cast<const Program*>(find(family, switches));
    }
    // Whether a program was built for exactly these switches.
    bool has(const ProgramFamily& family, uint32_t switches) const;
    // Deletes the family's programs (or all of them); the counts stay.
    void release(const ProgramFamily& family);
    void clear();

    uint32_t compiles = 0;      // programs compiled (failed ones too) since the cache was made
    double compile_seconds = 0; // the time they took
    uint32_t stand_ins = 0;     // draws of a combination that was not prepared

  private:
    using Key = std::pair<uintptr_t, uint32_t>; // the family's address, the switches
    static Key key(const ProgramFamily& family, uint32_t switches);
    std::map<Key, std::unique_ptr<CachedProgram>> programs_; // null: the build failed
    std::set<Key> reported_;                                 // drawn by a stand-in, logged
};
