#include "KR/scene/views/krOpaqueOrder.h"

#include "KR/scene/views/krRenderQueue.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

namespace KR {

namespace {

// Below this many entries, the 256 counters of each byte's pass cost more than comparing them.
constexpr size_t kInsertionMaximum = 64;

// A pass orders the records by one byte of one half of their keys.
enum class Half : uint8_t { Low, High };
struct Pass {
    Half half;
    uint8_t shift;
};

uint64_t KeyHalf(const RenderQueueEntry& e, Half half)
{
    return half == Half::Low ? e.layerAndDistance : e.sortKey;
}

bool Before(const RenderQueueEntry& a, const RenderQueueEntry& b)
{
    return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.layerAndDistance < b.layerAndDistance;
}

// A stable insertion sort of the indices.
void InsertionSort(std::span<const RenderQueueEntry> entries, uint32_t* order)
{
    for (uint32_t i = 0; i < entries.size(); ++i) {
        uint32_t j = i;
        for (; j > 0 && Before(entries[i], entries[order[j - 1]]); --j)
            order[j] = order[j - 1];
        order[j] = i;
    }
}

// Moves the `n` records that `read` gives to the places their byte at `shift` takes, after the
// records of smaller bytes and after the earlier records of the same byte.
template <class Read, class Write>
void Distribute(size_t n, int shift, uint32_t* next, const Read& read, const Write& write)
{
    for (size_t i = 0; i < n; ++i) {
        const auto record = read(i);
        write(next[(record.key >> shift) & 0xFF]++, record);
    }
}

} // namespace

uint64_t LayerAndDistance(uint32_t layerMask, float distance)
{
    // Adding zero turns -0 into +0, which the bits would order apart.
    const float normal = distance + 0.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &normal, sizeof bits);
    bits = bits & 0x80000000u ? ~bits : bits | 0x80000000u;
    return uint64_t(layerMask) << 32 | bits;
}

void OpaqueOrder::Sort(std::span<const RenderQueueEntry> entries, uint32_t* order)
{
    const size_t n = entries.size();
    if (n <= kInsertionMaximum)
        return InsertionSort(entries, order);
    // Least significant byte first, each pass keeping the order of the one before among equal
    // bytes; a byte that all entries share orders nothing, and is left out.
    uint64_t lowDiffers = 0, highDiffers = 0;
    for (const RenderQueueEntry& e : entries) {
        lowDiffers |= e.layerAndDistance ^ entries[0].layerAndDistance;
        highDiffers |= e.sortKey ^ entries[0].sortKey;
    }
    Pass passes[16];
    int count = 0;
    for (const auto& [half, differs] : {std::pair{Half::Low, lowDiffers}, std::pair{Half::High, highDiffers}})
        for (uint8_t shift = 0; shift < 64; shift += 8)
            if ((differs >> shift) & 0xFF)
                passes[count++] = {half, shift};
    if (count == 0) {
        std::iota(order, order + n, 0u);
        return;
    }
    // Every pass's counts from one read of the entries, then where each byte's records start.
    uint32_t next[16][256];
    for (int p = 0; p < count; ++p)
        std::fill(next[p], next[p] + 256, 0u);
    for (const RenderQueueEntry& e : entries) {
        const uint64_t halves[2] = {e.layerAndDistance, e.sortKey};
        for (int p = 0; p < count; ++p)
            ++next[p][(halves[int(passes[p].half)] >> passes[p].shift) & 0xFF];
    }
    for (int p = 0; p < count; ++p)
        std::exclusive_scan(next[p], next[p] + 256, next[p], 0u);

    m_Records.resize(n);
    m_Spare.resize(n);
    const Record* from = nullptr;
    Record* to = m_Records.data();
    Record* other = m_Spare.data();
    for (int p = 0; p < count; ++p) {
        const Pass pass = passes[p];
        const bool last = p + 1 == count;
        // The last pass of the low half hands the records on with their high half.
        const bool toHigh = !last && pass.half == Half::Low && passes[p + 1].half == Half::High;
        const auto run = [&](const auto& read) {
            if (last)
                Distribute(n, pass.shift, next[p], read,
                           [order](uint32_t at, const Record& r) { order[at] = r.index; });
            else if (toHigh)
                Distribute(n, pass.shift, next[p], read, [to, entries](uint32_t at, const Record& r) {
                    to[at] = {entries[r.index].sortKey, r.index};
                });
            else
                Distribute(n, pass.shift, next[p], read, [to](uint32_t at, const Record& r) { to[at] = r; });
        };
        // The first pass reads the entries themselves, in the order they were added.
        if (p == 0)
            run([entries, half = pass.half](size_t i) { return Record{KeyHalf(entries[i], half), uint32_t(i)}; });
        else
            run([from](size_t i) { return from[i]; });
        from = to;
        std::swap(to, other);
    }
}

} // namespace KR
