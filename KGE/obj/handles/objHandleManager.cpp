/*
 * Hands out numbered slots for game objects and turns handles back into object pointers. Negative
 * indices form the asynchronous range and positive ones the synchronous range; index 0 is in
 * neither free list. Both lists run through m_links, where a free slot holds the next index or
 * kEnd and a used one holds kIssued. Create must come first, as it builds the tables through
 * Reset. Releasing a slot changes its generation, which makes older handles to it fail in Resolve,
 * BindObject and Validate.
 */
#include "KGE/obj/handles/objHandleManager.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crPersist.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace KGE {

KSL::DebugCategory g_catHandle(1, "Handle");
HandleManager* g_pHandleManager = nullptr;

namespace {
// The statistics list orders senders by this.
constexpr int kStatsPriority = 1000;
constexpr char kIndexOutOfRange[] = "n > m_nMaxIndex || n < m_nMinIndex";
// A handle keeps its index in 24 signed bits, so each range holds at most 2^23 slots.
constexpr int kMaxRangeSlots = 1 << 23;
// Shared by every manager, so that a manager made again does not start an epoch over. The script
// thread owns handle work.
uint32_t s_resets = 0;
} // namespace

// Stores the sizes only; the tables stay empty until Create calls Reset.
HandleManager::HandleManager(int asyncCount, int poolSize)
    : KSL::StatsSender(kStatsPriority), m_poolSize(poolSize), m_asyncCount(asyncCount)
{}

HandleManager* HandleManager::Create(int asyncCount, int poolSize)
{
    // The sizes come from settings: held to what handles can name, with index 0 and both ranges
    // never negative.
    const int async = std::clamp(asyncCount, 0, kMaxRangeSlots);
    // One slot of the pool is index 0, so the synchronous range has pool - async - 1 slots. With
    // async 100 and poolSize 50, pool becomes 101 and that range is empty; at the upper bound its
    // last index is 2^23 - 1, the largest that 24 signed bits hold.
    const int pool = static_cast<int>(std::clamp<int64_t>(poolSize, int64_t(async) + 1, int64_t(async) + kMaxRangeSlots));
    if (async != asyncCount || pool != poolSize)
        KSL_ERROR(KSL::g_catDebug,
                  "config.AsyncHandles %d and config.HandlePoolSize %d cannot be served; %d and %d are used\n",
                  asyncCount, poolSize, async, pool);
    // An earlier manager is deleted here, so pointers to it must not be kept across a call to
    // Create.
    Destroy();
    g_pHandleManager = new HandleManager(async, pool);
    g_pHandleManager->Reset();
    return g_pHandleManager;
}

void HandleManager::Destroy()
{
    if (!g_pHandleManager)
        return;
    g_pHandleManager->FreeTables();
    delete g_pHandleManager;
    g_pHandleManager = nullptr;
}

// Adds at the tail while allocation takes from the head, so a released slot waits behind those
// already free before it is used again.
void HandleManager::Append(FreeList& list, int index)
{
    m_links[Slot(index)] = kEnd;
    if (list.tail == kEnd)
        list.head = index;
    else
        m_links[Slot(list.tail)] = index;
    list.tail = index;
}

void HandleManager::Reset()
{
    const int slots = GetMaxIndex() - GetMinIndex() + 1;
    const size_t count = slots > 0 ? static_cast<size_t>(slots) : 0;
    m_objects.assign(count, nullptr);
    // Slots start as issued and Append then marks the listed ones free. Index 0 is skipped by both
    // loops and so stays issued for good, which leaves 0 free to mean "none".
    m_links.assign(count, kIssued);
    m_generations.assign(count, 0);
    m_async = FreeList();
    m_sync = FreeList();
    for (int index = -1; index >= GetMinIndex(); --index)
        Append(m_async, index);
    for (int index = 1; index <= GetMaxIndex(); ++index)
        Append(m_sync, index);
    m_allocatedAsync = 0;
    m_allocatedSync = 0;
    m_epoch = ++s_resets;
}

void HandleManager::FreeTables()
{
    m_objects = {};
    m_links = {};
    m_generations = {};
    m_async = FreeList();
    m_sync = FreeList();
    m_allocatedAsync = 0;
    m_allocatedSync = 0;
}

// Returns a bare index, not a handle, and 0 when the range is used up.
int HandleManager::AllocateAsync(GameObject* object)
{
    if (m_async.head == kEnd)
        return 0;
    const int index = m_async.head;
    m_async.head = m_links[Slot(index)];
    // Once the last free slot is taken the tail must be cleared too, or the next Append would link
    // the new slot behind an issued one and leave the head at kEnd.
    if (m_async.head == kEnd)
        m_async.tail = kEnd;
    m_links[Slot(index)] = kIssued;
    m_objects[Slot(index)] = object;
    ++m_allocatedAsync;
    return index;
}

void HandleManager::Release(FreeList& list, uint32_t& allocated, int index)
{
    // Must come before Append: listing a slot that is already free would corrupt the chain and
    // count it twice.
    if (!IsInRange(index) || IsFree(index))
        return;
    m_objects[Slot(index)] = nullptr;
    Append(list, index);
    --allocated;
    // Index 5 with generation 3 is handle 5 * 256 + 3 = 1283; after this step the slot has
    // generation 4, and 1283 no longer matches.
    ++m_generations[Slot(index)];
}

void HandleManager::FreeAsync(int index)
{
    if (index < 0)
        Release(m_async, m_allocatedAsync, index);
}

void HandleManager::FreeSync(int index)
{
    if (index > 0)
        Release(m_sync, m_allocatedSync, index);
}

void HandleManager::Free(int index)
{
    // Index 0 falls to FreeSync, which ignores it.
    if (index < 0)
        FreeAsync(index);
    else
        FreeSync(index);
}

GameObject* HandleManager::Resolve(Handle& handle) const
{
    // Values 0 to 255 have index 0 and name no slot. Handles of negative indices become large
    // unsigned numbers and pass this test.
    if (static_cast<uint32_t>(handle) <= 255)
        return nullptr;
    const int index = HandleIndex(handle);
    GameObject* object = nullptr;
    if (IsInRange(index) && GetGeneration(index) == HandleGeneration(handle) && !IsFree(index))
        object = m_objects[Slot(index)];
    // The caller's handle is cleared in place, also when the slot is issued but has no object
    // bound yet.
    if (!object)
        handle = 0;
    return object;
}

void HandleManager::BindObject(Handle& handle, GameObject* object)
{
    if (static_cast<uint32_t>(handle) <= 255)
        return;
    const int index = HandleIndex(handle);
    // A handle that names a free slot, or a slot another object holds already, would later be freed
    // twice: it is cleared instead.
    if (index == 0 || !IsInRange(index) || GetGeneration(index) != HandleGeneration(handle) || IsFree(index) ||
        (m_objects[Slot(index)] && m_objects[Slot(index)] != object)) {
        handle = 0;
        return;
    }
    m_objects[Slot(index)] = object;
}

// The index is taken before the handle may be cleared, so callers must look at the handle, not the
// result, to learn whether it was valid. Neither a free slot nor a missing object is checked here.
int HandleManager::Validate(Handle& handle) const
{
    const int index = HandleIndex(handle);
    if (!IsInRange(index) || GetGeneration(index) != HandleGeneration(handle))
        handle = 0;
    return index;
}

const char* HandleManager::PersistList(KSL::IPersistStream* stream, FreeList& list, uint32_t count, int first, int last)
{
    if (stream->IsWriting()) {
        // Written from head to tail, so that after loading the slots are handed out in the same
        // order.
        int32_t index = list.head;
        for (uint32_t i = 0; i < count && index != kEnd; ++i) {
            uint8_t generation = GetGeneration(index);
            int32_t written = index;
            if (const char* error = stream->PersistInt(&written))
                return error;
            if (const char* error = stream->PersistUChar(&generation))
                return error;
            index = m_links[Slot(index)];
        }
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        int32_t index = 0;
        uint8_t generation = 0;
        if (const char* error = stream->PersistInt(&index))
            return error;
        if (const char* error = stream->PersistUChar(&generation))
            return error;
        if (index < first || index > last)
            return KSL::Debug::SetThreadError(kIndexOutOfRange);
        // Works because Persist marks the slots as issued before reading; a slot that is free by
        // now was listed earlier in this stream.
        if (IsFree(index))
            return KSL::Debug::SetThreadError(KSL::Error::PersistError, "a free slot is listed twice");
        Append(list, index);
        SetGeneration(index, generation);
    }
    return nullptr;
}

// Stores the two counts in use and then the free slots, whose number follows from them: 100 slots
// with 30 in use means 70 entries. Generations of used slots are not written here; PersistHandle
// restores them from the stored handles.
const char* HandleManager::Persist(KSL::IPersistStream* stream)
{
    uint32_t allocatedAsync = m_allocatedAsync, allocatedSync = m_allocatedSync;
    if (const char* error = stream->PersistUInt(&allocatedAsync))
        return error;
    if (const char* error = stream->PersistUInt(&allocatedSync))
        return error;
    const uint32_t asyncSlots = static_cast<uint32_t>(m_asyncCount);
    const uint32_t syncSlots = static_cast<uint32_t>(GetMaxIndex() > 0 ? GetMaxIndex() : 0);
    if (!stream->IsWriting()) {
        // Checked before anything is changed, and before the subtractions below, which are
        // unsigned: 101 in use out of 100 would give a count of 4294967295.
        if (allocatedAsync > asyncSlots || allocatedSync > syncSlots)
            return KSL::Debug::SetThreadError(KSL::Error::PersistError, "more handles in use than slots");
        // Every slot is issued until the lists name it free; the objects bind their own slots.
        m_links.assign(m_links.size(), kIssued);
        m_objects.assign(m_objects.size(), nullptr);
        m_async = FreeList();
        m_sync = FreeList();
        m_allocatedAsync = allocatedAsync;
        m_allocatedSync = allocatedSync;
    }
    if (const char* error = PersistList(stream, m_async, asyncSlots - allocatedAsync, GetMinIndex(), -1))
        return error;
    return PersistList(stream, m_sync, syncSlots - allocatedSync, 1, GetMaxIndex());
}

size_t HandleManager::FormatUsage(char* buffer, size_t size) const
{
    const int written = std::snprintf(buffer, size, "Allocated sync: %u (out of %u), Allocated async %u (out of %u)\n",
                                      m_allocatedSync, static_cast<uint32_t>(m_poolSize - m_asyncCount - 1),
                                      m_allocatedAsync, static_cast<uint32_t>(m_asyncCount));
    if (written < 0 || size == 0)
        return 0;
    // snprintf returns the length the full text needs; when it was cut short, the length actually
    // stored is size - 1.
    return static_cast<size_t>(written) < size ? static_cast<size_t>(written) : size - 1;
}

void HandleManager::ReportUsage() const
{
    // The longest line, with four ten-digit numbers, takes 95 characters and fits.
    char line[160];
    FormatUsage(line, sizeof line);
    KSL_PRINTF(g_catHandle, "%s", line);
}

} // namespace KGE
