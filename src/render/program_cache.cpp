/*
 * Keeps compiled programs in an ordered map under the family's address and the switch bits, so one
 * family's entries lie side by side. prepare fills the map through make and turns a failure into a
 * null entry, while find looks for the exact combination and then searches the family's entries
 * for a superset. The map owns the programs: a pointer handed out by make or find dies with
 * release or clear.
 */
#include "render/program_cache.h"

#include "services/log.h"

#include <bit>
#include <chrono>
#include <exception>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

} // namespace

ProgramCache::Key ProgramCache::key(const ProgramFamily& family, uint32_t switches)
{
    // The record's address is its identity, so it must stay put while its programs are cached; an
    // equal copy elsewhere would get entries of its own.
    return {reinterpret_cast<uintptr_t>(&family), switches};
}

const CachedProgram& ProgramCache::make(const ProgramFamily& family, uint32_t switches)
{
    const Key k = key(family, switches);
    // A null entry does not count as found, so a direct make tries a failed combination again,
    // unlike prepare.
    if (auto it = programs_.find(k); it != programs_.end() && it->second)
        return *it->second;
    const Clock::time_point start = Clock::now();
    ++compiles;
    std::unique_ptr<CachedProgram> built;
    try {
        built = family.build(switches);
    } catch (...) {
        compile_seconds += seconds_since(start);
        throw;
    }
    compile_seconds += seconds_since(start);
    built->switches = switches;
    std::unique_ptr<CachedProgram>& slot = programs_[k];
    slot = std::move(built);
    return *slot;
}

int ProgramCache::prepare(const ProgramFamily& family, const std::vector<uint32_t>& combinations,
                          const std::function<void()>& between)
{
    int built = 0;
    const Clock::time_point start = Clock::now();
    for (uint32_t switches : combinations) {
        const Key k = key(family, switches);
        if (programs_.count(k) != 0)
            continue; // made, or failed before
        try {
            make(family, switches);
        } catch (const std::exception& e) {
            // The null entry makes the count test above skip this combination from now on, also
            // when the list repeats it.
            programs_[k] = nullptr;
            log_write("%s%s program 0x%x failed, a larger one stands in: %s\n", family.area, family.name, switches,
                      e.what());
        }
        ++built;
        if (between)
            between();
    }
    if (built > 0)
        log_write("%s%d %s program(s) built in %.2f s\n", family.area, built, family.name, seconds_since(start));
    return built;
}

const CachedProgram* ProgramCache::find(const ProgramFamily& family, uint32_t switches)
{
    const Key k = key(family, switches);
    if (auto it = programs_.find(k); it != programs_.end() && it->second)
        return it->second.get();
    ++stand_ins;
    const CachedProgram* best = nullptr;
    const uintptr_t of_family = k.first;
    for (auto it = programs_.lower_bound(Key{of_family, 0}); it != programs_.end() && it->first.first == of_family;
         ++it) {
        const uint32_t s = it->first.second;
        // A candidate must hold every wanted bit: for 0x5, 0x7 passes and 0x6 does not, as it
        // lacks 0x1.
        if (!it->second || (s & switches) != switches)
            continue;
        // Fewest switches wins, so 0x7 beats 0xF; a tie keeps the numerically lower one.
        if (!best || std::popcount(s) < std::popcount(best->switches))
            best = it->second.get();
    }
    if (best && reported_.insert(k).second)
        log_write("%s%s 0x%x was not prepared; 0x%x draws it\n", family.area, family.name, switches, best->switches);
    return best;
}

bool ProgramCache::has(const ProgramFamily& family, uint32_t switches) const
{
    const auto it = programs_.find(key(family, switches));
    return it != programs_.end() && it->second;
}

void ProgramCache::release(const ProgramFamily& family)
{
    const uintptr_t of_family = key(family, 0).first;
    std::erase_if(programs_, [&](const auto& entry) { return entry.first.first == of_family; });
    std::erase_if(reported_, [&](const Key& k) { return k.first == of_family; });
}

void ProgramCache::clear()
{
    programs_.clear();
    reported_.clear();
}
