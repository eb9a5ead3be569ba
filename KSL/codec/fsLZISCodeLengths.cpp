/*
 * Builds Huffman code lengths without a tree. Entries are sorted by falling frequency, then the
 * two rarest groups are merged until one is left, and each merge makes the codes of all symbols in
 * both groups one bit longer. The order of equal frequencies decides what merges first, so a
 * change to the sort or to the insertion of merged groups can change the encoded bytes.
 */
#include "KSL/codec/fsLZISCodeLengths.h"

#include "KSL/codec/fsLZISAlphabet.h"

#include <utility>

namespace KSL::LZIS {

namespace {

struct Entry {
    uint32_t frequency;
    uint32_t symbol; // first symbol of the entry's group
};

// Orders [first, last] by decreasing frequency: a partition around the middle entry that follows the
// pivot as it moves, recursion into the smaller part, and a bubble sort for ranges of seven or fewer.
void SortByFrequency(Entry* entries, int32_t first, int32_t last)
{
    while (last - first + 1 > 7) {
        int32_t lo = first, hi = last, mid = first + (last - first + 1) / 2;
        for (;;) {
            while (lo != mid && entries[lo].frequency >= entries[mid].frequency)
                ++lo;
            while (hi != mid && entries[hi].frequency <= entries[mid].frequency)
                --hi;
            if (lo >= hi)
                break;
            // The swap below moves the pivot when one scan has stopped on it, so `mid` is set to
            // the end where it will land.
            if (mid == lo)
                mid = hi;
            else if (mid == hi)
                mid = lo;
            std::swap(entries[lo], entries[hi]);
        }
        // Looping on the larger part keeps the recursion depth within about log2 of the range.
        const int32_t leftCount = mid - first, rightCount = last - mid;
        if (leftCount > rightCount) {
            SortByFrequency(entries, mid + 1, last);
            last = mid - 1;
        } else {
            SortByFrequency(entries, first, mid - 1);
            first = mid + 1;
        }
    }
    for (int32_t pairs = last - first; pairs > 0; --pairs) {
        bool swapped = false;
        for (int32_t i = first; i < first + pairs; ++i) {
            // The strict comparison leaves equal neighbours in order and lets the passes end.
            if (entries[i].frequency < entries[i + 1].frequency) {
                std::swap(entries[i], entries[i + 1]);
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}

} // namespace

void BuildCodeLengths(const uint32_t* frequencies, uint32_t count, uint8_t* lengths)
{
    // Sized for the larger alphabet, so `count` must not exceed 286.
    Entry entries[kLiteralSymbols];
    uint32_t nextInGroup[kLiteralSymbols];
    uint32_t lastInGroup[kLiteralSymbols];
    uint32_t used = 0;
    for (uint32_t s = 0; s < count; ++s) {
        entries[s] = {frequencies[s], s};
        nextInGroup[s] = UINT32_MAX;
        lastInGroup[s] = s;
        lengths[s] = 0;
        used += frequencies[s] ? 1 : 0;
    }
    if (used == 0)
        return;
    SortByFrequency(entries, 0, int32_t(count) - 1);
    if (used == 1) {
        // A lone symbol would get length 0, which means unused. An unused partner gives both a
        // 1-bit code; this needs `count` to be at least 2.
        entries[1].frequency = 1;
        used = 2;
    }
    // Frequencies 5, 2, 1 first merge 2 and 1 into 3, then 5 and 3, giving lengths 1, 2, 2.
    while (used > 1) {
        const Entry a = entries[used - 2], b = entries[used - 1];
        for (uint32_t s = a.symbol; s != UINT32_MAX; s = nextInGroup[s])
            ++lengths[s];
        for (uint32_t s = b.symbol; s != UINT32_MAX; s = nextInGroup[s])
            ++lengths[s];
        // Appends b's list to a's tail; the group keeps a's first symbol as its name.
        nextInGroup[lastInGroup[a.symbol]] = b.symbol;
        lastInGroup[a.symbol] = lastInGroup[b.symbol];
        const Entry merged = {a.frequency + b.frequency, a.symbol};
        --used;
        uint32_t pos = used - 1;
        // Smaller entries move right, and the merged group lands behind those of equal frequency.
        while (pos > 0 && entries[pos - 1].frequency < merged.frequency) {
            entries[pos] = entries[pos - 1];
            --pos;
        }
        entries[pos] = merged;
    }
}

} // namespace KSL::LZIS
