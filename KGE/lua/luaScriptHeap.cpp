/*
 * Builds the script pool over a first block and adds further ones on demand. A block is listed and
 * counted only once the pool has taken it, so the destructor frees each kept block once. If the
 * first step fails, the pool stays null and Grow refuses.
 */
#include "KGE/lua/luaScriptHeap.h"

#include <algorithm>

#include "KSL/core/crAllocator.h"

namespace KGE {

namespace {
// Further blocks are whole mebibytes.
constexpr size_t kBlockGranule = size_t(1) << 20;
} // namespace

ScriptHeap::ScriptHeap(size_t firstBytes, size_t furtherBytes) : m_furtherBytes(furtherBytes)
{
    void* first = KSL::MemAlloc(firstBytes);
    if (!first)
        return;
    m_pool = tlsf_create(first, firstBytes);
    if (!m_pool) {
        KSL::MemFree(first);
        return;
    }
    m_blocks.push_back(first);
    m_reserved = firstBytes;
}

ScriptHeap::~ScriptHeap()
{
    for (void* block : m_blocks)
        KSL::MemFree(block);
}

bool ScriptHeap::Grow(size_t bytes, size_t limitBytes)
{
    if (!m_pool || bytes >= tlsf::kMaxRequest)
        return false;
    // Room for the request however the pool rounds it, and the block's own two size words.
    const size_t needed = bytes + bytes / 16 + tlsf::kAddedPoolOverhead + tlsf::kMinPayload;
    // Rounded up to whole granules: with 64 MiB further blocks, a 100 MiB request needs 106.25 MiB
    // plus the overhead and gets 107 MiB.
    size_t size = std::max(m_furtherBytes, (needed + kBlockGranule - 1) / kBlockGranule * kBlockGranule);
    // The pool takes no larger block; the mask rounds that maximum down to the alignment.
    size = std::min(size, tlsf::kMaxAddedPoolSize & ~(tlsf::kAlign - 1));
    if (ReservedBytes() + size > limitBytes)
        return false;
    void* block = KSL::MemAlloc(size);
    if (!block)
        return false;
    if (!tlsf_add_pool(m_pool, block, size)) {
        KSL::MemFree(block);
        return false;
    }
    m_blocks.push_back(block);
    m_reserved += size;
    return true;
}

} // namespace KGE
