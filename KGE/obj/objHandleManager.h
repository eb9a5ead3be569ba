#pragma once
// The table behind object handles. It stands in until the game objects are built: it keeps the two
// sizes it was made with, the counts of handles in use, which stay 0 since nothing issues handles,
// and each slot's generation byte, which stored handles check and restore.
#include "KSL/core/crDebug.h"
#include "KSL/mem/memStatsSender.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KGE {

extern KSL::DebugCategory g_catHandle;

class HandleManager : public KSL::StatsSender {
public:
    // Makes the one manager (g_pHandleManager), replacing one made before.
    static HandleManager* Create(int asyncCount, int poolSize);
    // FreeTables, then deletes the manager and clears g_pHandleManager.
    static void Destroy();

    void Reset();
    void FreeTables();
    // "Allocated sync: ..." in the "Handle" category when it is on.
    void ReportUsage() const;
    // The same line into a caller's buffer, without allocating or locking (the crash hook's form).
    // Returns its length.
    size_t FormatUsage(char* buffer, size_t size) const;

    int GetStats(float, int, int, char*, int) override { return 0; }

    // Slot indexes run from minus the async count up to the pool size minus the async count minus 1.
    int GetMinIndex() const { return -m_asyncCount; }
    int GetMaxIndex() const { return m_poolSize - m_asyncCount - 1; }
    // Whether the index names a slot of the table (none once the tables are freed).
    bool IsInRange(int index) const
    {
        return index >= GetMinIndex() && static_cast<size_t>(index - GetMinIndex()) < m_generations.size();
    }
    // The generation byte of a slot in range.
    uint8_t GetGeneration(int index) const { return m_generations[static_cast<size_t>(index - GetMinIndex())]; }
    void SetGeneration(int index, uint8_t generation) { m_generations[static_cast<size_t>(index - GetMinIndex())] = generation; }

    int GetPoolSize() const { return m_poolSize; }
    int GetAsyncCount() const { return m_asyncCount; }
    uint32_t GetAllocatedSync() const { return m_allocatedSync; }
    uint32_t GetAllocatedAsync() const { return m_allocatedAsync; }

private:
    HandleManager(int asyncCount, int poolSize);

    int m_poolSize;
    int m_asyncCount;
    uint32_t m_allocatedAsync = 0;
    uint32_t m_allocatedSync = 0;
    std::vector<uint8_t> m_generations;
};

extern HandleManager* g_pHandleManager;

} // namespace KGE
