/*
 * Chains the caller's nodes into buckets by writing links inside the nodes themselves, so no
 * memory is allocated per entry. Insert, Find and RemoveNode pick a chain through BucketOf, then
 * work on pointers to link slots, which lets a bucket head and a link inside a node be handled
 * alike. The stored nodes belong to the table only as far as its free function goes: RemoveNode
 * and Clear call it, and the destructor runs Clear before releasing the buckets.
 */
#include "KSL/data/crHashTable.h"

#include "KSL/core/crAllocator.h"

#include <cstring>

namespace KSL {

void CHashTable::FreeThroughAllocator(void* node, void* allocator)
{
    static_cast<IAllocator*>(allocator)->Free(node);
}

CHashTable::CHashTable(uint32_t bucketCount, HashFunction hash, CompareFunction compare, size_t linkOffset,
                       size_t keyOffset, FreeFunction free, void* freeArgument)
    : m_buckets(static_cast<void**>(MemAlloc(sizeof(void*) * bucketCount))),
      m_bucketCount(m_buckets ? bucketCount : 0),
      m_hash(hash),
      m_compare(compare),
      m_free(free),
      m_linkOffset(linkOffset),
      m_keyOffset(keyOffset),
      m_freeArgument(freeArgument)
{
    if (m_buckets)
        memset(m_buckets, 0, sizeof(void*) * bucketCount);
}

CHashTable::~CHashTable()
{
    Clear();
    MemFree(m_buckets);
}

uint32_t CHashTable::BucketOf(const void* key)
{
    ++m_hashings;
    // The remainder keeps the index in range even when the hash function ignores the bucket count;
    // callers rule out zero buckets first.
    return m_hash(key, m_bucketCount) % m_bucketCount;
}

uint32_t CHashTable::Insert(void* node)
{
    if (!m_bucketCount)
        return kNotInserted;
    const uint32_t bucket = BucketOf(KeyOf(node));
    LinkOf(node) = m_buckets[bucket];
    m_buckets[bucket] = node;
    ++m_count;
    return bucket;
}

void* CHashTable::Find(const void* key, void*** link)
{
    if (!m_bucketCount)
        return nullptr;
    return FindInBucket(BucketOf(key), key, link);
}

void* CHashTable::FindInBucket(uint32_t bucket, const void* key, void*** link)
{
    ++m_probes;
    for (void** at = &m_buckets[bucket]; *at; at = &LinkOf(*at)) {
        if (m_compare(key, KeyOf(*at)) == 0) {
            if (link)
                *link = at;
            return *at;
        }
        ++m_probes;
    }
    return nullptr;
}

void CHashTable::Rebase(ptrdiff_t offset)
{
    for (uint32_t bucket = 0; bucket < m_bucketCount; ++bucket) {
        // Each slot is corrected before the loop follows it, so the next link is read from the
        // node's new place. The nodes must already have been moved.
        for (void** at = &m_buckets[bucket]; *at; at = &LinkOf(*at))
            *at = static_cast<char*>(*at) + offset;
    }
}

bool CHashTable::RemoveNode(void* node)
{
    if (!m_bucketCount)
        return false;
    // The chain is found by hashing the node's key again, so the key must not have changed since
    // Insert.
    for (void** at = &m_buckets[BucketOf(KeyOf(node))]; *at; at = &LinkOf(*at)) {
        if (*at == node) {
            *at = LinkOf(node);
            --m_count;
            if (m_free)
                m_free(node, m_freeArgument);
            return true;
        }
    }
    return false;
}

void CHashTable::Clear()
{
    for (uint32_t bucket = 0; bucket < m_bucketCount; ++bucket) {
        void* node = m_buckets[bucket];
        m_buckets[bucket] = nullptr;
        while (node) {
            // The link lies inside the node, so it is read before the node is freed.
            void* next = LinkOf(node);
            if (m_free)
                m_free(node, m_freeArgument);
            node = next;
        }
    }
    m_count = 0;
}

} // namespace KSL
