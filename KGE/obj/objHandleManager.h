#pragma once
// The table behind object handles. It stands in until the game objects are built: it keeps the two
// sizes it was made with and the counts of handles in use, which stay 0 since nothing issues handles.
#include "KSL/core/crDebug.h"
#include "KSL/mem/memStatsSender.h"

#include <cstddef>
#include <cstdint>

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
};

extern HandleManager* g_pHandleManager;

} // namespace KGE
