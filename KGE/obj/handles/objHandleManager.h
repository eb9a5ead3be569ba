#pragma once
// The table behind object handles. Each slot holds its object or, while free, the link to the next
// free slot of its range; a freed slot goes to the tail of its range's list, so an index is issued
// again only after every other free index of its range. Negative indexes form the asynchronous
// range that game objects take their handles from; positive ones the synchronised range; index 0
// is never issued. The manager takes no lock: the script thread owns handle work.
#include "KGE/obj/handles/objHandle.h"
#include "KSL/core/crDebug.h"
#include "KSL/mem/memStatsSender.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KSL {
class IPersistStream;
}

namespace KGE {

class GameObject;

extern KSL::DebugCategory g_catHandle;

class HandleManager : public KSL::StatsSender {
public:
    // Makes the one manager (g_pHandleManager), replacing one made before.
    static HandleManager* Create(int asyncCount, int poolSize);
    // FreeTables, then deletes the manager and clears g_pHandleManager.
    static void Destroy();

    // Every slot free again, in index order, with generation 0, in a new epoch.
    void Reset();
    void FreeTables();
    // The index of a new asynchronous slot holding the object; 0 when the range is exhausted.
    int AllocateAsync(GameObject* object);
    // Give an issued slot back to its range: the asynchronous one (negative indices) or the
    // synchronous one (positive); an index of the other range, out of range, 0 or a slot that is
    // already free changes nothing. Free chooses the range by the index's sign.
    void FreeAsync(int index);
    void FreeSync(int index);
    void Free(int index);
    // The object of a handle; a stale or foreign handle (index out of range, generation changed,
    // slot free) is cleared to 0. Handles of at most 255, read unsigned, stay as they are.
    GameObject* Resolve(Handle& handle) const;
    // While a save game is read: an issued slot of a valid handle holds the object again; an
    // invalid handle is cleared.
    void BindObject(Handle& handle, GameObject* object);
    // The handle's index; a handle out of range or of another generation is cleared to 0.
    int Validate(Handle& handle) const;
    // The free lists (counts, then index and generation of each free slot, asynchronous first).
    // Reading refuses an index out of range, 0, a slot listed twice and counts that do not add up.
    const char* Persist(KSL::IPersistStream* stream);

    // "Allocated sync: ..." in the "Handle" category when it is on.
    void ReportUsage() const;
    // The same line into a caller's buffer, without allocating or locking (the crash hook's form).
    // Returns its length.
    size_t FormatUsage(char* buffer, size_t size) const;
    int GetStats(float, int, int, char*, int) override { return 0; }

    // Slot indexes run from minus the async count up to the pool size minus the async count minus 1.
    int GetMinIndex() const { return -m_asyncCount; }
    int GetMaxIndex() const { return m_poolSize - m_asyncCount - 1; }
    bool IsInRange(int index) const
    {
        return index >= GetMinIndex() && static_cast<size_t>(index - GetMinIndex()) < m_generations.size();
    }
    uint8_t GetGeneration(int index) const { return m_generations[Slot(index)]; }
    void SetGeneration(int index, uint8_t generation) { m_generations[Slot(index)] = generation; }
    bool IsFree(int index) const { return m_links[Slot(index)] != kIssued; }

    int GetPoolSize() const { return m_poolSize; }
    int GetAsyncCount() const { return m_asyncCount; }
    uint32_t GetAllocatedSync() const { return m_allocatedSync; }
    uint32_t GetAllocatedAsync() const { return m_allocatedAsync; }
    // Counts the resets of every manager: generations start again at 0 on a reset (a save game
    // loaded reuses the handles it holds), so a reference that must never name an object of another
    // world remembers the epoch it was made in.
    uint32_t GetEpoch() const { return m_epoch; }

private:
    HandleManager(int asyncCount, int poolSize);

    // The link of a slot that is issued (or slot 0); kEnd ends a free list.
    static constexpr int32_t kIssued = INT32_MIN;
    static constexpr int32_t kEnd = INT32_MAX;

    struct FreeList {
        int32_t head = kEnd;
        int32_t tail = kEnd;
    };

    size_t Slot(int index) const { return static_cast<size_t>(index - GetMinIndex()); }
    void Append(FreeList& list, int index);
    void Release(FreeList& list, uint32_t& allocated, int index);
    const char* PersistList(KSL::IPersistStream* stream, FreeList& list, uint32_t count, int first, int last);

    int m_poolSize;
    int m_asyncCount;
    std::vector<GameObject*> m_objects;
    std::vector<int32_t> m_links;
    std::vector<uint8_t> m_generations;
    FreeList m_async;
    FreeList m_sync;
    uint32_t m_allocatedAsync = 0;
    uint32_t m_allocatedSync = 0;
    uint32_t m_epoch = 0;
};

extern HandleManager* g_pHandleManager;

} // namespace KGE
