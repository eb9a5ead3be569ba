#pragma once
#include <cstddef>
#include <cstdint>

struct lua_State;

namespace KGE {

// The program's one script state: created at boot, closed by the application object's destructor.
extern lua_State* g_pLuaState;
// States created and not yet closed.
extern int32_t g_nLuaStates;

// Creates the state with the libraries opened in their fixed order. Null when a state is already
// open (there is exactly one) or the core could not create it.
lua_State* LuaCreateState();
// Closes g_pLuaState.
void LuaCloseState();

// The state's allocation function: a shrinking request keeps the block as it is.
void* LuaPoolAlloc(void* user, void* block, size_t oldSize, size_t newSize);
int LuaPanic(lua_State* L);

// What the allocation function has counted since the state was created.
struct LuaMemoryCounters {
    uint32_t allocations;  // since the last statistics report
    uint32_t bytesInUse;
    uint32_t peakBytes;
};
const LuaMemoryCounters& LuaGetMemoryCounters();

// The statistics line for a detail level; writes at most `size` characters and returns the count
// written (the size when the line was cut, 0 below detail level 1). Resets the allocation count.
int LuaFormatMemoryStats(float seconds, int detailLevel, char* buffer, int size);

} // namespace KGE
