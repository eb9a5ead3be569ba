#pragma once
// The free space of a pool's outer block: free spans below the used end, kept in offset order,
// loaded from the outer block only when space is first allocated or freed.
#include "KSL/pack/fsPool.h"

namespace KSL {

class CBlockPool::SpanList {
public:
    // A room that is not bounded: the place is the used end, where the outer block can grow.
    static constexpr uint32_t kUnlimited = 0xFFFFFFFF;

    SpanList(IBlock* outer, uint32_t headerSize, uint32_t storedOffset, uint32_t storedCount);

    const char* NewSpan(uint32_t size, uint32_t& offset);
    // Takes exactly [offset, offset + size) when it is free; claimed tells whether it was.
    const char* ClaimSpan(uint32_t offset, uint32_t size, bool& claimed);
    const char* FreeRoomAt(uint32_t offset, uint32_t& room);
    const char* FreeSpan(uint32_t offset, uint32_t length);
    // The stored list as the header places it, checked, and the used end it implies; nothing is
    // kept.
    const char* ReadStored(std::vector<Pool::Extent>& spans, uint32_t& usedEnd) const;
    // Writes the list when it changed; gives where it now lies.
    const char* Store(uint32_t& offset, uint32_t& count);
    // The outer block's size, kept here because only this list resizes the outer block.
    uint32_t OuterSize() const { return m_outerSize; }

private:
    const char* EnsureLoaded();
    const char* Load();
    const char* GrowAtEnd(uint32_t size, uint32_t& offset);
    void TakeFront(size_t index, uint32_t size);
    const char* ResizeOuter(uint32_t size);

    IBlock* m_outer;
    uint32_t m_headerSize;
    uint32_t m_storedOffset;
    uint32_t m_storedCount;
    bool m_loaded = false;
    bool m_dirty = false;
    std::vector<Pool::Extent> m_spans;
    uint32_t m_usedEnd = 0;
    uint32_t m_allocatedEnd = 0;
    uint32_t m_outerSize;
};

} // namespace KSL
