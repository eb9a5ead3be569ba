#include "KGE/lua/luaState.h"

#include <cstdio>
#include <cstdlib>

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaBaseLib.h"
#include "KGE/lua/luaHeaders.h"
#include "KSL/core/crDebug.h"

extern "C" {
int luaopen_lfs(lua_State* L);
int luaopen_socket_core(lua_State* L);
}

namespace KGE {

lua_State* g_pLuaState = nullptr;
int32_t g_nLuaStates = 0;

namespace {

constexpr uint32_t kPoolKilobytes = 131072;

LuaMemoryCounters g_counters;

void Count(size_t oldSize, size_t newSize)
{
    g_counters.bytesInUse += static_cast<uint32_t>(newSize) - static_cast<uint32_t>(oldSize);
    if (g_counters.bytesInUse > g_counters.peakBytes)
        g_counters.peakBytes = g_counters.bytesInUse;
}

void OpenLibrary(lua_State* L, lua_CFunction opener)
{
    lua_pushcfunction(L, opener);
    lua_call(L, 0, 0);
}

} // namespace

void* LuaPoolAlloc(void*, void* block, size_t oldSize, size_t newSize)
{
    if (newSize == 0) {
        std::free(block);
        Count(oldSize, 0);
        return nullptr;
    }
    if (oldSize >= newSize)
        return block;
    void* result = oldSize == 0 ? std::malloc(newSize) : std::realloc(block, newSize);
    if (result) {
        ++g_counters.allocations;
        Count(oldSize, newSize);
    }
    return result;
}

int LuaPanic(lua_State* L)
{
    KSL_PRINTF(KSL::g_catDebug, "Error while executing Lua code from C++: %s", lua_tostring(L, -1));
    LuaDumpCallStack(L, 1);
    return 0;
}

lua_State* LuaCreateState()
{
    if (g_nLuaStates > 0) {
        KSL_ERROR(KSL::g_catDebug, "LuaCreateState: a script state is already open");
        return nullptr;
    }
    g_counters = {};
    lua_State* L = lua_newstate(LuaPoolAlloc, nullptr);
    if (!L)
        return nullptr;
    ++g_nLuaStates;
    lua_atpanic(L, LuaPanic);

    OpenLibrary(L, luaopen_base);
    OpenLibrary(L, luaopen_table);
    OpenLibrary(L, luaopen_package);
    OpenLibrary(L, luaopen_string);
    OpenLibrary(L, LuaRegisterForeachv);
    OpenLibrary(L, luaopen_debug);
    OpenLibrary(L, luaopen_lfs);
    OpenLibrary(L, LuaRegisterBaseFunctions);

    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_socket_core);
    lua_setfield(L, -2, "socket.core");
    lua_pop(L, 2);

    lua_gc(L, LUA_GCSETPAUSE, 100);
    return L;
}

void LuaCloseState()
{
    if (!g_pLuaState)
        return;
    lua_close(g_pLuaState);
    g_pLuaState = nullptr;
    --g_nLuaStates;
}

const LuaMemoryCounters& LuaGetMemoryCounters()
{
    return g_counters;
}

int LuaFormatMemoryStats(float seconds, int detailLevel, char* buffer, int size)
{
    if (detailLevel < 1 || size <= 0)
        return 0;
    double perSecond = seconds > 0 ? g_counters.allocations / seconds : 0.0;
    int written = std::snprintf(buffer, static_cast<size_t>(size),
                                "Lua memory: %dK of %dK (%dK peak), %0.2f allocations per second\n",
                                static_cast<int>(g_counters.bytesInUse / 1024), static_cast<int>(kPoolKilobytes),
                                static_cast<int>(g_counters.peakBytes / 1024), perSecond);
    g_counters.allocations = 0;
    return written >= size ? size : written;
}

} // namespace KGE
