/*
 * Keeps one global handle table: a generation byte per slot, plus the two usage counts that the
 * report line prints. Create replaces any earlier manager and resets the new one, since the
 * constructor leaves the table empty. Destroy frees the tables before deleting the manager. Once
 * the tables are freed, no slot is in range until the next Reset.
 */
#include "KGE/obj/objHandleManager.h"

#include <cstdio>

namespace KGE {

KSL::DebugCategory g_catHandle(KSL::DebugCategory::kAll, "Handle");
HandleManager* g_pHandleManager = nullptr;

namespace {
// The statistics list orders senders by this.
constexpr int kStatsPriority = 1000;
} // namespace

HandleManager::HandleManager(int asyncCount, int poolSize)
    : KSL::StatsSender(kStatsPriority), m_poolSize(poolSize), m_asyncCount(asyncCount)
{
}

HandleManager* HandleManager::Create(int asyncCount, int poolSize)
{
    Destroy();
    g_pHandleManager = new HandleManager(asyncCount, poolSize);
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

void HandleManager::Reset()
{
    m_allocatedAsync = 0;
    m_allocatedSync = 0;
    // The async count cancels out, leaving one slot per pool entry: a pool of 100 with 20 async
    // runs from -20 to 79, which is 100 slots.
    const int slots = GetMaxIndex() - GetMinIndex() + 1;
    m_generations.assign(slots > 0 ? static_cast<size_t>(slots) : 0, 0);
}

void HandleManager::FreeTables()
{
    m_allocatedAsync = 0;
    m_allocatedSync = 0;
    m_generations.clear();
    m_generations.shrink_to_fit();
}

size_t HandleManager::FormatUsage(char* buffer, size_t size) const
{
    const int written = std::snprintf(buffer, size, "Allocated sync: %u (out of %u), Allocated async %u (out of %u)\n",
                                      m_allocatedSync, static_cast<uint32_t>(m_poolSize - m_asyncCount - 1),
                                      m_allocatedAsync, static_cast<uint32_t>(m_asyncCount));
    if (written < 0 || size == 0)
        return 0;
    // snprintf returns the untruncated length, so a line cut to fit a 10-byte buffer reports 9.
    return static_cast<size_t>(written) < size ? static_cast<size_t>(written) : size - 1;
}

void HandleManager::ReportUsage() const
{
    char line[160];
    FormatUsage(line, sizeof line);
    KSL_PRINTF(g_catHandle, "%s", line);
}

} // namespace KGE
