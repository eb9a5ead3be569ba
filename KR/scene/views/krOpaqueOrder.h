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

// Sorts the entries by their sort key and their layer and distance number, keeping its storage
// from one sort to the next.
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

    std::vector<Record> m_Records, m_Spare;
};

} // namespace KR
