#pragma once
// The order a view draws its opaque entries in: by sort key, then layer mask, then distance, with
// equal entries in the order they were added. Entries that follow each other in that order share
// their buffers, so the drawing binds less between them.
#include <cstdint>
#include <span>
#include <vector>

namespace KR {

struct RenderQueueEntry;

// The layer mask, then the distance, as one number whose unsigned order is the order of the pairs.
uint64_t LayerAndDistance(uint32_t layerMask, float distance);

// Sorts the entries by their sort key and their layer and distance number with radix passes over
// only the bytes in which they differ, keeping its storage from one sort to the next.
class OpaqueOrder {
public:
    // Writes the indices of `entries` in their order into `order`, which holds as many.
    void Sort(std::span<const RenderQueueEntry> entries, uint32_t* order);

private:
    // One half of an entry's key and the entry's index: 16 bytes, so that each pass moves as
    // little as it can.
    struct Record {
        uint64_t key;
        uint32_t index;
    };
    static_assert(sizeof(Record) == 16);

    // Orders the entries by the layer and distance number into `records` (`spare` as large), the
    // two swapped to leave the result in `records`. When the sort keys differ, the records come out
    // keyed by them; else the indices go straight into `order`.
    static void SortByLayerAndDistance(std::span<const RenderQueueEntry> entries, uint64_t differs, bool sortKeysDiffer,
                                       Record*& records, Record*& spare, uint32_t* order);
    // Orders the `n` records stably by their keys (`spare` as large) and writes their indices into
    // `order`.
    static void SortBySortKey(Record* records, Record* spare, size_t n, uint32_t* order);

    std::vector<Record> m_Records, m_Spare;
};

} // namespace KR
