#pragma once
// The memory the script state lives in: one TLSF pool over blocks taken from the global allocator.
// The first block is there from the start; when a request finds no room, a further block joins the
// pool, as long as all blocks together stay within the limit the caller gives.
#include <atomic>
#include <cstddef>
#include <vector>

#include "KSL/mem/memTlsf.h"

namespace KGE {

class ScriptHeap {
public:
    // Further blocks are `furtherBytes` long, or as long as a larger request needs.
    ScriptHeap(size_t firstBytes, size_t furtherBytes);
    ~ScriptHeap();
    ScriptHeap(const ScriptHeap&) = delete;
    ScriptHeap& operator=(const ScriptHeap&) = delete;

    // Null when the first block could not be had.
    tlsf_pool Pool() const { return m_pool; }
    void* FirstBlock() const { return m_blocks.empty() ? nullptr : m_blocks.front(); }
    // Read from any thread: grids made off the script thread weigh it against the limit.
    size_t ReservedBytes() const { return m_reserved.load(std::memory_order_relaxed); }

    // Adds a block that can hold a request of `bytes`; false when the blocks would then exceed
    // `limitBytes` or the memory cannot be had.
    bool Grow(size_t bytes, size_t limitBytes);

private:
    tlsf_pool m_pool = nullptr;
    std::vector<void*> m_blocks;
    std::atomic<size_t> m_reserved{0};
    size_t m_furtherBytes;
};

} // namespace KGE
