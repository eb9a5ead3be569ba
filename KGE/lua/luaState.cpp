#include "KGE/lua/luaState.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaBaseLib.h"
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaDebugLibrary.h"
#include "KGE/lua/luaDebugger.h"
#include "KGE/lua/luaFileSystemGuard.h"
#include "KGE/lua/luaIoLib.h"
#include "KGE/lua/luaLibraryBounds.h"
#include "KGE/lua/luaProfiler.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaScriptHeap.h"
#include "KGE/lua/luaVars.h"
#include "KGE/lua/luaWatchdog.h"
#include "KGE/lua/luaWatchdogThread.h"
#include "KSL/core/crDebug.h"
#include "luaFinalizerCall.h"
#include "luaSocketWaits.h"

extern "C" {
#include "lstate.h"
int luaopen_lfs(lua_State* L);
int luaopen_socket_core(lua_State* L);
}

namespace KGE {

lua_State* g_pLuaState = nullptr;
int32_t g_nLuaStates = 0;
void* g_pLuaPoolMemory = nullptr;
tlsf_pool g_pLuaPool = nullptr;
CLuaStatsSender* g_pLuaStatsSender = nullptr;

namespace {

LuaInt s_heapLimitMb("config.LuaHeapLimitMb", nullptr, 1024, Within(0, 1 << 20));
ScriptHeap* s_heap = nullptr;
// Set when an allocation found no room, until the collection that follows the engine's call.
std::atomic<bool> s_allocationFailed{false};
// The registry reference of a function that runs a full collection cycle.
int s_collectorRef = LUA_NOREF;
// The room a script needs to run at all, and the registry reference of a function that asks for it:
// when the collections after a failed allocation leave less, the values the scripts keep fill the
// heap, and every call into them fails for memory from then on.
constexpr size_t kScriptRoomBytes = 64 * 1024;
int s_roomProbeRef = LUA_NOREF;
std::atomic<size_t> s_outsideHeapBytes{0};

size_t ConfiguredLimitBytes()
{
    return size_t(std::max(s_heapLimitMb.GetValue(), 0)) << 20;
}

void Count(size_t oldSize, size_t newSize)
{
    CLuaStatsSender* sender = g_pLuaStatsSender;
    if (!sender)
        return;
    if (newSize > oldSize)
        ++sender->allocations;
    sender->bytesInUse += static_cast<uint32_t>(newSize) - static_cast<uint32_t>(oldSize);
    if (sender->bytesInUse > sender->peakBytes)
        sender->peakBytes = sender->bytesInUse;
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
        tlsf_free(g_pLuaPool, block);
        Count(oldSize, 0);
        return nullptr;
    }
    if (oldSize >= newSize)
        return block;
    void* result = oldSize == 0 ? tlsf_malloc(g_pLuaPool, newSize) : KSL::TlsfRealloc(block, newSize);
    const size_t limit = ConfiguredLimitBytes(), outside = LuaOutsideHeapBytes();
    if (!result && s_heap && s_heap->Grow(newSize, limit > outside ? limit - outside : 0))
        result = oldSize == 0 ? tlsf_malloc(g_pLuaPool, newSize) : KSL::TlsfRealloc(block, newSize);
    if (result) {
        Count(oldSize, newSize);
    } else if (g_pLuaState) {
        // The collector's next goal may lie beyond what the heap can hold, and each step of a cycle
        // waits for room the full heap no longer has: the whole heap becomes the collector's debt,
        // so that every allocation check runs a step until the cycle that frees the garbage is done.
        G(g_pLuaState)->GCthreshold = 0;
        s_allocationFailed = true;
    }
    return result;
}

void LuaCollectAfterFailedAllocation(lua_State* L)
{
    if (!s_allocationFailed.exchange(false))
        return;
    const int top = lua_gettop(L);
    // A cycle runs the finalizers of the garbage it finds, but the values they were run for keep
    // their memory until the next cycle: a heap filled with such values is given back by the second.
    // Each cycle is protected on its own, so that a finalizer's error leaves the second to run. The
    // collector's function was made with the state: making one now would need the memory that ran
    // out.
    for (int cycle = 0; cycle < 2; ++cycle) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, s_collectorRef);
        lua_pcall(L, 0, 0, 0);
        lua_settop(L, top);
    }
    // A heap still full after them holds what the scripts keep: the game would go on drawing while
    // each of its scripts fails, a line in the log a frame, with nothing that could give the memory
    // back. That ends the game as memory running out outside a protected call does, said once.
    lua_rawgeti(L, LUA_REGISTRYINDEX, s_roomProbeRef);
    const bool room = lua_pcall(L, 0, 0, 0) != LUA_ERRMEM;
    lua_settop(L, top);
    if (room)
        return;
    const int inUseKb = lua_gc(L, LUA_GCCOUNT, 0);
    // While the message is shown nothing reaches the state (translating runs scripts, which would
    // need the memory that ran out); a host without a fatal hook goes on with the state it had.
    lua_State* const held = g_pLuaState;
    if (held == L)
        g_pLuaState = nullptr;
    KSL::Debug::Message("The script heap is full of values the scripts keep (%d KB): no script can run any more",
                        inUseKb);
    g_pLuaState = held;
}

size_t LuaHeapReservedBytes()
{
    return s_heap ? s_heap->ReservedBytes() : 0;
}

size_t LuaHeapLimitBytes()
{
    return std::max(LuaHeapReservedBytes(), ConfiguredLimitBytes());
}

bool LuaTakeOutsideHeapBytes(size_t bytes)
{
    const size_t limit = LuaHeapLimitBytes() - LuaHeapReservedBytes();
    size_t held = s_outsideHeapBytes.load(std::memory_order_relaxed);
    do {
        if (held > limit || bytes > limit - held)
            return false;
    } while (!s_outsideHeapBytes.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

void LuaReturnOutsideHeapBytes(size_t bytes)
{
    s_outsideHeapBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

size_t LuaOutsideHeapBytes()
{
    return s_outsideHeapBytes.load(std::memory_order_relaxed);
}

// A finaliser runs in the midst of whatever allocated, a native's loop over objects as well as a
// script: a world change it asks for waits for the frame's end, as one asked in any engine callback.
void RunFinalizer(lua_State* L, luaInt_FinalizerCall run, void* call)
{
    ScriptCallbackScope scope("a finaliser");
    run(L, call);
}

// An error no protected call catches (memory running out in an engine call outside one) leaves the
// state unusable: it ends the program through the fatal-message hook, which shows the error and
// leaves without the exit handlers, so nothing waits for threads still running. Nothing reaches
// the state any more: the message is shown untranslated (translating runs scripts, which would
// need the memory that ran out and panic again), and the console writes only to the log.
int LuaPanic(lua_State* L)
{
    if (g_pLuaState == L)
        g_pLuaState = nullptr;
    const char* text = lua_tostring(L, -1);
    KSL_PRINTF(KSL::g_catDebug, "Error while executing Lua code from C++: %s", text ? text : "");
    LuaDumpCallStack(L, 1);
    KSL::Debug::Message("Script error outside a protected call: %s", text ? text : "(no message)");
    return 0;
}

lua_State* LuaCreateState()
{
    // There is one state: a second would take the pool from under the first.
    if (g_nLuaStates > 0) {
        KSL_ERROR(KSL::g_catDebug, "LuaCreateState: a script state is already open");
        return nullptr;
    }
    g_pLuaStatsSender = new CLuaStatsSender;
    ++g_nLuaStates;

    s_heap = new ScriptHeap(kLuaPoolSize, kLuaFurtherPoolSize);
    g_pLuaPoolMemory = s_heap->FirstBlock();
    g_pLuaPool = s_heap->Pool();
    KSL::g_pScriptPool = g_pLuaPool;
    lua_State* L = g_pLuaPool ? lua_newstate(LuaPoolAlloc, nullptr) : nullptr;
    if (!L) {
        KSL_ERROR(KSL::g_catDebug, "LuaCreateState: no memory for the script heap");
        LuaCloseState();
        return nullptr;
    }
    lua_atpanic(L, LuaPanic);
    LuaInstallWatchdog(L);
    LuaKeepObjectKey(L);
    lua_pushcfunction(L, [](lua_State* S) {
        lua_gc(S, LUA_GCCOLLECT, 0);
        return 0;
    });
    s_collectorRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, [](lua_State* S) {
        lua_newuserdata(S, kScriptRoomBytes);
        return 0;
    });
    s_roomProbeRef = luaL_ref(L, LUA_REGISTRYINDEX);

    OpenLibrary(L, luaopen_base);
    OpenLibrary(L, luaopen_table);
    OpenLibrary(L, luaopen_package);
    OpenLibrary(L, luaopen_string);
    OpenLibrary(L, LuaOpenProfiler);
    OpenLibrary(L, LuaOpenIoOs);
    OpenLibrary(L, LuaRegisterForeachv);
    OpenLibrary(L, LuaOpenDebugLibrary);
    OpenLibrary(L, luaopen_lfs);
    LuaGuardDirectoryLibrary(L);
    OpenLibrary(L, LuaRegisterBaseFunctions);
    LuaBoundStandardLibraries(L);

    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_socket_core);
    lua_setfield(L, -2, "socket.core");
    lua_pop(L, 2);
    // A script's socket waits count against its call's time and last no longer than is left of it.
    luaInt_socketWaitBegin = LuaWatchdogWaitBegin;
    luaInt_socketWaitEnd = LuaWatchdogWaitEnd;
    luaInt_finalizerRunner = RunFinalizer;

    lua_gc(L, LUA_GCSETPAUSE, 100);
    return L;
}

void LuaCloseState()
{
    if (g_pLuaState) {
        // The scripts' finalizers run here, watched as any other call.
        LuaWatchedCall watch("the scripts' finalizers as the state closes");
        lua_close(g_pLuaState);
        g_pLuaState = nullptr;
    }
    // Steps and breakpoints name threads of the closed state.
    LuaResetDebugger();
    delete s_heap;
    s_heap = nullptr;
    g_pLuaPoolMemory = nullptr;
    g_pLuaPool = nullptr;
    KSL::g_pScriptPool = nullptr;
    if (g_nLuaStates > 0 && --g_nLuaStates == 0) {
        delete g_pLuaStatsSender;
        g_pLuaStatsSender = nullptr;
    }
}

int CLuaStatsSender::GetStats(float elapsedSeconds, int, int detail, char* buffer, int bufferSize)
{
    if (detail < 1 || bufferSize <= 0)
        return 0;
    double perSecond = elapsedSeconds > 0 ? allocations / elapsedSeconds : 0.0;
    int written = std::snprintf(buffer, static_cast<size_t>(bufferSize),
                                "Lua memory: %dK of %dK (%dK peak), %0.2f allocations per second\n",
                                static_cast<int>(bytesInUse / 1024), static_cast<int>(LuaHeapReservedBytes() / 1024),
                                static_cast<int>(peakBytes / 1024), perSecond);
    allocations = 0;
    return KSL::StatsTextLength(written, bufferSize);
}

} // namespace KGE
