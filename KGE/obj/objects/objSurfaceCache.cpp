/*
 * Keeps computed triangles in one table shared by the whole program, first by object and then by
 * surface type. Lookup copies them out and Store adds what was missing. Age moves a step counter,
 * and an entry's age is the counter less the step it was made at. When the table is large, Age
 * counts entries by age to find where to cut. Objects are known by address, so Invalidate must be
 * called before an address can serve another object.
 */
#include "KGE/obj/objects/objSurfaceCache.h"

#include <array>
#include <unordered_map>

namespace KGE {

namespace {

// The step is set when the entry is made. Neither a lookup nor a further type renews it.
struct Entry {
    uint32_t step = 0;
    std::unordered_map<int32_t, std::vector<Entity::Surface>> byType;
};

std::unordered_map<const GameObject*, Entry> s_entries;
uint32_t s_step = 0;

constexpr size_t kAgeingFrom = 1000;
constexpr uint32_t kYoungEnough = 800;
constexpr int kBins = 61;

// Ages 0..199 in bins of 10, 200..2199 of 100, 2200..22199 of 1000, older ones in the last bin.
int BinOf(uint32_t age)
{
    if (age < 200)
        return static_cast<int>(age / 10);
    if (age < 2200)
        return static_cast<int>(20 + (age - 200) / 100);
    if (age < 22200)
        return static_cast<int>(40 + (age - 2200) / 1000);
    return kBins - 1;
}

// The inverse of BinOf: bin 25 starts at 2500 - 1800 = 700, and BinOf(700) is 20 + 500 / 100 = 25.
uint32_t LowestAgeOf(int bin)
{
    if (bin < 20)
        return static_cast<uint32_t>(10 * bin);
    if (bin < 40)
        return static_cast<uint32_t>(100 * bin - 1800);
    if (bin < 60)
        return static_cast<uint32_t>(1000 * bin - 37800);
    return 22200;
}

} // namespace

bool ObjSurfaceCache::Lookup(const GameObject* object, int32_t type, std::vector<Entity::Surface>& out)
{
    auto entry = s_entries.find(object);
    if (entry == s_entries.end())
        return false;
    auto surfaces = entry->second.byType.find(type);
    if (surfaces == entry->second.byType.end())
        return false;
    out = surfaces->second;
    return true;
}

void ObjSurfaceCache::Store(const GameObject* object, int32_t type, const std::vector<Entity::Surface>& surfaces)
{
    if (s_step == 0)
        return;
    auto [entry, made] = s_entries.try_emplace(object);
    if (made)
        entry->second.step = s_step;
    entry->second.byType.try_emplace(type, surfaces);
}

void ObjSurfaceCache::Invalidate(const GameObject* object)
{
    s_entries.erase(object);
}

void ObjSurfaceCache::Age()
{
    if (s_entries.size() < kAgeingFrom) {
        ++s_step;
        return;
    }
    std::array<uint32_t, kBins> bins{};
    for (const auto& [object, entry] : s_entries)
        ++bins[static_cast<size_t>(BinOf(s_step - entry.step))];
    uint32_t threshold = 22200;
    uint32_t sum = 0;
    // With 700 entries aged 0 to 9 and 300 aged 10 to 19, the sum passes 800 in bin 1. The
    // threshold is 10, and the 700 younger ones stay.
    for (int bin = 0; bin < kBins; ++bin) {
        sum += bins[static_cast<size_t>(bin)];
        if (sum > kYoungEnough) {
            threshold = LowestAgeOf(bin);
            break;
        }
    }
    bool anyYounger = false;
    for (const auto& [object, entry] : s_entries)
        anyYounger |= s_step - entry.step < threshold;
    // If bin 0 alone holds more than 800, the threshold is 0 and no entry is younger. The step
    // stands still on a pass that drops just a part.
    if (anyYounger) {
        for (auto it = s_entries.begin(); it != s_entries.end();)
            it = s_step - it->second.step >= threshold ? s_entries.erase(it) : std::next(it);
        return;
    }
    // The swap also gives back the table's buckets, which clear() may keep.
    std::unordered_map<const GameObject*, Entry>().swap(s_entries);
    ++s_step;
}

void ObjSurfaceCache::Clear()
{
    s_entries.clear();
}

size_t ObjSurfaceCache::Size()
{
    return s_entries.size();
}

uint32_t ObjSurfaceCache::Step()
{
    return s_step;
}

} // namespace KGE
