#include "KR/scene/views/krOpaqueOrder.h"

#include "KR/scene/views/krRenderQueue.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

namespace KR {

namespace {

// Below this many records, the counters of a pass cost more than comparing them.
constexpr size_t kInsertionMaximum = 64;

bool Before(const RenderQueueEntry& a, const RenderQueueEntry& b)
{
    return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.layerAndDistance < b.layerAndDistance;
}

// A stable insertion sort of the entries' indices.
void InsertionSort(std::span<const RenderQueueEntry> entries, uint32_t* order)
{
    for (uint32_t i = 0; i < entries.size(); ++i) {
        uint32_t j = i;
        for (; j > 0 && Before(entries[i], entries[order[j - 1]]); --j)
            order[j] = order[j - 1];
        order[j] = i;
    }
}

// Moves the `n` records that `read` gives to the places their digit takes, after the records of
// smaller digits and after the earlier records of the same digit.
template <class Read, class Digit, class Write>
void Distribute(size_t n, uint32_t* next, const Read& read, const Digit& digit, const Write& write)
{
    for (size_t i = 0; i < n; ++i) {
        const auto record = read(i);
        write(next[digit(record.key)]++, record);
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
    uint64_t lowDiffers = 0, highDiffers = 0;
    for (const RenderQueueEntry& e : entries) {
        lowDiffers |= e.layerAndDistance ^ entries[0].layerAndDistance;
        highDiffers |= e.sortKey ^ entries[0].sortKey;
    }
    m_Records.resize(n);
    m_Spare.resize(n);
    Record* records = m_Records.data();
    Record* spare = m_Spare.data();
    if (!lowDiffers && !highDiffers)
        std::iota(order, order + n, 0u);
    else if (!lowDiffers)
        for (uint32_t i = 0; i < n; ++i)
            records[i] = {entries[i].sortKey, i};
    else
        SortByLayerAndDistance(entries, lowDiffers, highDiffers != 0, records, spare, order);
    if (highDiffers)
        SortBySortKey(records, spare, n, order);
}

void OpaqueOrder::SortByLayerAndDistance(std::span<const RenderQueueEntry> entries, uint64_t differs,
                                         bool sortKeysDiffer, Record*& records, Record*& spare, uint32_t* order)
{
    // The distances differ in most of their bits, and keep doing so within a run of equal bytes
    // above them: least significant byte first, each pass keeping the order of the one before
    // among equal bytes. A byte that all entries share orders nothing, and is left out.
    const size_t n = entries.size();
    uint8_t shifts[8];
    int count = 0;
    for (uint8_t shift = 0; shift < 64; shift += 8)
        if ((differs >> shift) & 0xFF)
            shifts[count++] = shift;
    // Every pass's counts from one read of the entries, then where each byte's records start.
    uint32_t next[8][256];
    for (int p = 0; p < count; ++p)
        std::fill(next[p], next[p] + 256, 0u);
    for (const RenderQueueEntry& e : entries)
        for (int p = 0; p < count; ++p)
            ++next[p][(e.layerAndDistance >> shifts[p]) & 0xFF];
    for (int p = 0; p < count; ++p)
        std::exclusive_scan(next[p], next[p] + 256, next[p], 0u);

    const Record* from = nullptr;
    for (int p = 0; p < count; ++p) {
        const uint8_t shift = shifts[p];
        const auto digit = [shift](uint64_t key) { return uint32_t(key >> shift) & 0xFF; };
        Record* to = spare;
        const auto run = [&](const auto& read) {
            if (p + 1 < count)
                Distribute(n, next[p], read, digit, [to](uint32_t at, const Record& r) { to[at] = r; });
            else if (sortKeysDiffer)
                // The last pass hands the records on keyed by their sort keys.
                Distribute(n, next[p], read, digit, [to, entries](uint32_t at, const Record& r) {
                    to[at] = {entries[r.index].sortKey, r.index};
                });
            else
                Distribute(n, next[p], read, digit, [order](uint32_t at, const Record& r) { order[at] = r.index; });
        };
        // The first pass reads the entries themselves, in the order they were added.
        if (p == 0)
            run([entries](size_t i) { return Record{entries[i].layerAndDistance, uint32_t(i)}; });
        else
            run([from](size_t i) { return from[i]; });
        from = to;
        std::swap(records, spare);
    }
}

void OpaqueOrder::SortBySortKey(Record* records, Record* spare, size_t n, uint32_t* order)
{
    // Few sort keys, shared by long runs of entries: most significant bits first, each run split
    // until its records share their key, which leaves it as the layer and distance ordered it.
    uint64_t differs = 0;
    for (size_t i = 1; i < n; ++i)
        differs |= records[i].key ^ records[0].key;
    if (differs && n <= kInsertionMaximum) {
        for (size_t i = 1; i < n; ++i) {
            const Record record = records[i];
            size_t j = i;
            for (; j > 0 && record.key < records[j - 1].key; --j)
                records[j] = records[j - 1];
            records[j] = record;
        }
        differs = 0;
    }
    if (!differs) {
        for (size_t i = 0; i < n; ++i)
            order[i] = records[i].index;
        return;
    }
    // Up to 8 bits from the highest that differs, fewer for fewer records, so that a split costs
    // about as much as its records. A run split holds over 64 records, so each split takes at least
    // 7 bits: the recursion goes no deeper than 10.
    const int width = std::min(8, int(std::bit_width(n)));
    const int shift = std::max(int(std::bit_width(differs)) - width, 0);
    const uint32_t mask = (1u << width) - 1;
    const auto digit = [shift, mask](uint64_t key) { return uint32_t(key >> shift) & mask; };
    uint32_t start[257] = {};
    for (size_t i = 0; i < n; ++i)
        ++start[digit(records[i].key) + 1];
    std::partial_sum(start, start + mask + 2, start);
    uint32_t next[256];
    std::copy(start, start + mask + 1, next);
    Distribute(
        n, next, [records](size_t i) { return records[i]; }, digit,
        [spare](uint32_t at, const Record& r) { spare[at] = r; });
    for (uint32_t value = 0; value <= mask; ++value)
        if (start[value + 1] > start[value])
            SortBySortKey(spare + start[value], records + start[value], start[value + 1] - start[value],
                          order + start[value]);
}

} // namespace KR
