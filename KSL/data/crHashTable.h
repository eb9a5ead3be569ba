#pragma once
#include <cstddef>
#include <cstdint>

namespace KSL {

// An intrusive, chained hash table of fixed size: its nodes are the caller's records, which carry a
// chain link and a key at fixed offsets. Inserting puts a node at the head of its chain without a
// duplicate check, so a lookup finds the most recently inserted of equal keys.
class CHashTable {
public:
    using HashFunction = uint32_t (*)(const void* key, uint32_t bucketCount);
    using CompareFunction = int (*)(const void* key, const void* nodeKey); // 0 when equal
    using FreeFunction = void (*)(void* node, void* argument);

    // Frees a node through the IAllocator given as the argument.
    static void FreeThroughAllocator(void* node, void* allocator);

    CHashTable(uint32_t bucketCount, HashFunction hash, CompareFunction compare, size_t linkOffset, size_t keyOffset,
               FreeFunction free, void* freeArgument);
    virtual ~CHashTable();
    CHashTable(const CHashTable&) = delete;
    CHashTable& operator=(const CHashTable&) = delete;

    // Returns the node's bucket, or kNotInserted when the table has no buckets (their allocation
    // failed); the caller then still owns the node.
    static constexpr uint32_t kNotInserted = 0xFFFFFFFFu;
    virtual uint32_t Insert(void* node);
    // The first equal node, and in `link` the address of the pointer that points to it.
    virtual void* Find(const void* key, void*** link = nullptr);
    virtual void* FindInBucket(uint32_t bucket, const void* key, void*** link = nullptr);
    // After the nodes were moved as a whole by `offset` bytes, moves every stored pointer with them.
    virtual void Rebase(ptrdiff_t offset);

    // Unlinks this very node (not merely an equal one) and passes it to the free function.
    // Returns false when the table does not hold it.
    bool RemoveNode(void* node);
    // Passes every node to the free function (or only forgets them when there is none).
    void Clear();

    uint32_t GetCount() const { return m_count; }
    uint32_t GetBucketCount() const { return m_bucketCount; }
    uint32_t GetHashings() const { return m_hashings; }
    uint32_t GetProbes() const { return m_probes; }

private:
    void*& LinkOf(void* node) const { return *reinterpret_cast<void**>(static_cast<char*>(node) + m_linkOffset); }
    const void* KeyOf(const void* node) const { return static_cast<const char*>(node) + m_keyOffset; }
    uint32_t BucketOf(const void* key);

    void** m_buckets;
    uint32_t m_bucketCount;
    uint32_t m_count = 0;
    HashFunction m_hash;
    CompareFunction m_compare;
    FreeFunction m_free;
    size_t m_linkOffset;
    size_t m_keyOffset;
    uint32_t m_hashings = 0;
    uint32_t m_probes = 0;
    void* m_freeArgument;
};

} // namespace KSL
