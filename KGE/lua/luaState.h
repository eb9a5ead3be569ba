#pragma once
#include <cstddef>
#include <cstdint>

#include "KSL/mem/memStatsSender.h"
#include "KSL/mem/memTlsf.h"

struct lua_State;

namespace KGE {

// The program's one script state: created at boot, closed by the application object's destructor.
extern lua_State* g_pLuaState;
// States created and not yet closed.
extern int32_t g_nLuaStates;
// The first block of the script heap and the pool built over it. The block holds as many script
// objects as 128 MB did where pointers took 32 bits; further blocks of kLuaFurtherPoolSize join the
// pool as the scripts need them, up to config.LuaHeapLimitMb mebibytes in all.
constexpr size_t kLuaPoolSize = 0x10000000;
constexpr size_t kLuaFurtherPoolSize = 0x4000000;
extern void* g_pLuaPoolMemory;
extern tlsf_pool g_pLuaPool;
// The bytes of all blocks of the script heap.
size_t LuaHeapReservedBytes();
// The most the script heap may hold: its blocks, or the configured limit when that is more.
size_t LuaHeapLimitBytes();
// Memory the scripts hold outside their heap (the cells of their grids) counts against the same
// limit: the heap grows, and such memory is taken, only while both together stay within it, so
// that no script can take what the rest of the program needs. False, taking nothing, when `bytes`
// more would not fit; any thread.
bool LuaTakeOutsideHeapBytes(size_t bytes);
void LuaReturnOutsideHeapBytes(size_t bytes);
size_t LuaOutsideHeapBytes();

// Creates the state with the libraries opened in their fixed order. Null when a state is already
// open (there is exactly one) or the core could not create it.
lua_State* LuaCreateState();
// Closes g_pLuaState.
void LuaCloseState();

// The state's allocation function: a shrinking request keeps the block as it is.
void* LuaPoolAlloc(void* user, void* block, size_t oldSize, size_t newSize);
int LuaPanic(lua_State* L);
// After a script call in which an allocation found no room: collects the whole heap, protected, so
// that what the failed call left (garbage once it is over) is not in the way of the engine's next
// call, which may be an unprotected one.
void LuaCollectAfterFailedAllocation(lua_State* L);

// The script heap's line in the statistics display. The allocation function feeds its counters.
class CLuaStatsSender : public KSL::StatsSender {
public:
    CLuaStatsSender() : KSL::StatsSender(1200) {}
    int GetStats(float elapsedSeconds, int passThrough, int detail, char* buffer, int bufferSize) override;

    uint32_t allocations = 0; // since the last report
    uint32_t bytesInUse = 0;
    uint32_t peakBytes = 0;
};
extern CLuaStatsSender* g_pLuaStatsSender;

} // namespace KGE
