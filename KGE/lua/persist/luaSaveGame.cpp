/*
 * Saves and restores one script value as a tagged block in a persistence stream. Saving writes a
 * header, asks a hook for a permanents table and a data value, and lets the Pluto engine send its
 * bytes through LuaSaveBlockWrite; loading mirrors this with LuaSaveBlockRead and gives the value
 * to a hook. The stream globals are set while a block is processed so that the index functions,
 * which Lua calls as metamethods, can reach the stream. LuaRegisterSavegamePermanents has to run
 * first, as it finds the hidden iterators and registers those functions.
 */
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/persist/luaSaveGame.h"

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaWatchdog.h"
#include "KGE/lua/persist/luaPluto.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crPersist.h"
#include "KSL/math/crTruncToInt.h"

#include <cstdio>
#include <cstring>

namespace KGE {

KSL::IPersistStream* g_pLuaSaveStream = nullptr;
KSL::IPersistStream* g_pLuaLoadStream = nullptr;
const char* g_LuaSaveError = nullptr;

namespace {

constexpr char kBlockTag[4] = {'L', 'U', 'A', '\0'};

// The core's two hidden iterators, which scripts hold (inside suspended loops) without being able
// to name them: the function `ipairs` returns and the one behind `next` and `pairs`.
struct HiddenFunction {
    // Written into the save in place of the function and matched by strcmp on loading, so a
    // changed name would no longer resolve in existing saves.
    const char* name;
    lua_CFunction function;
};
HiddenFunction g_hidden[2] = {{"__ipairsaux__", nullptr}, {"__luaB_next__", nullptr}};

// Obtains the iterator of ipairs by calling ipairs on an empty table and keeping just the first
// result. An entry stays null when its global is not a C function, which both index functions
// check for.
void FindHiddenFunctions(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "ipairs");
    if (lua_iscfunction(L, -1)) {
        lua_newtable(L);
        if (LuaWatchedPcall(L, 1, 1, 0) == 0)
            g_hidden[0].function = lua_tocfunction(L, -1);
    }
    lua_settop(L, top);
    lua_getglobal(L, "next");
    g_hidden[1].function = lua_tocfunction(L, -1);
    lua_settop(L, top);
}

// Runs as __index(table, key): the key is the object being saved and the result is what stands for
// it in the save. A record's light userdata becomes its stream index and a hidden iterator becomes
// its name; returning no result reads as nil, meaning no replacement.
int IndexSavePermanents(lua_State* L)
{
    if (lua_islightuserdata(L, 2)) {
        if (!g_pLuaSaveStream)
            return 0;
        lua_pushinteger(L, g_pLuaSaveStream->WrittenObjectIndex(LuaRecordOf(lua_touserdata(L, 2))));
        return 1;
    }
    const lua_CFunction function = lua_tocfunction(L, 2);
    for (const HiddenFunction& hidden : g_hidden) {
        // lua_tocfunction gives null for a key that is not a C function, and without the null test
        // that would match an entry that was not found.
        if (function && function == hidden.function) {
            lua_pushstring(L, hidden.name);
            return 1;
        }
    }
    return 0;
}

int IndexLoadPermanents(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TNUMBER) {
        if (!g_pLuaLoadStream)
            return 0;
        // An index past int32 names no record.
        KSL::IPersistent* record = g_pLuaLoadStream->ReadObjectAt(KSL::TruncToInt32(lua_tonumber(L, 2)));
        lua_pushlightuserdata(L, const_cast<void*>(LuaValueOf(record)));
        return 1;
    }
    if (lua_type(L, 2) == LUA_TSTRING) {
        for (const HiddenFunction& hidden : g_hidden) {
            if (hidden.function && std::strcmp(lua_tostring(L, 2), hidden.name) == 0) {
                lua_pushcfunction(L, hidden.function);
                return 1;
            }
        }
    }
    return 0;
}

const luaL_Reg kPermanentsFunctions[] = {
    {"__indexSavePermanents", IndexSavePermanents},
    {"__indexLoadPermanents", IndexLoadPermanents},
    {nullptr, nullptr},
};

// Bodies of the protected calls: the persistence engine raises script errors for values it
// cannot write and for damaged data, which must fail the save or load, not end the program.
int PersistBlock(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    PlutoPersist(L, LuaSaveBlockWrite, g_pLuaSaveStream);
    return 0;
}

int UnpersistBlock(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    // The reader comes as an upvalue because the one argument is the permanents table. It points
    // into the frame of LuaLoadGameData, which outlives this call.
    PlutoUnpersist(L, LuaSaveBlockRead, lua_touserdata(L, lua_upvalueindex(1)));
    return 1;
}

const char* ScriptFailure(lua_State* L, const char* what)
{
    const char* text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "error object is not a string";
    char line[1024];
    std::snprintf(line, sizeof line, "%s error: %s", what, text);
    ConsoleError(line);
    return KSL::Debug::SetThreadErrorF(KSL::Error::PersistError, "%s failed: %s", what, text);
}

// Calls a hook with the message handler; on success the handler is removed and the results stay.
bool CallHook(lua_State* L, const char* name, int argCount, int resultCount)
{
    const int base = lua_gettop(L) - argCount;
    LuaPushFunction(L, nullptr, name);
    // With one argument a, the stack goes from a, handler, function to function, a, handler and
    // then to handler, function, a, the order a protected call needs.
    lua_insert(L, base + 1);
    lua_insert(L, base + 1);
    if (LuaProtectedCall(L, argCount, resultCount, name) != 0)
        return false;
    lua_remove(L, base + 1);
    return true;
}

const char* SaveScriptState(lua_State* L, int top)
{
    // The hooks and the persisting metamethods run while the save is being written.
    ScriptCallbackScope scope("the game's save");
    if (!CallHook(L, "GetLuaSaveGameData", 0, 2))
        return KSL::Debug::SetThreadError(KSL::Error::PersistError, "GetLuaSaveGameData failed");
    lua_gc(L, LUA_GCCOLLECT, 0);
    g_LuaSaveError = nullptr;
    lua_pushcfunction(L, PersistBlock);
    // The hook left the permanents table at top + 1 and the data value at top + 2; putting the
    // function below them makes them its two arguments.
    lua_insert(L, top + 1);
    if (LuaWatchedPcall(L, 2, 0, 0) != 0)
        return g_LuaSaveError ? g_LuaSaveError : ScriptFailure(L, "LuaSaveGameData");
    // A stream error is returned even when the protected call succeeded, so a refused write fails
    // the save either way.
    return g_LuaSaveError;
}

const char* LoadScriptState(lua_State* L, int top, LuaSaveBlockReader& reader)
{
    // The hooks and the rebuilding functions run while the save is being read.
    ScriptCallbackScope scope("the game's load");
    if (!CallHook(L, "GetLuaLoadGamePermanents", 0, 1))
        return KSL::Debug::SetThreadError(KSL::Error::PersistError, "GetLuaLoadGamePermanents failed");
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_pushlightuserdata(L, &reader);
    lua_pushcclosure(L, UnpersistBlock, 1);
    lua_insert(L, top + 1);
    const int status = LuaWatchedPcall(L, 1, 1, 0);
    // Cleared before the hook below, so number keys looked up during that hook no longer reach the
    // stream.
    g_pLuaLoadStream = nullptr;
    if (status != 0)
        return reader.error ? reader.error : ScriptFailure(L, "LuaLoadGameData");
    // The state is restored: a failing hook is the scripts' own error, logged by the call.
    CallHook(L, "LuaLoadGameData", 1, 0);
    return nullptr;
}

} // namespace

int LuaSaveBlockWrite(lua_State*, const void* data, size_t size, void*)
{
    if (g_LuaSaveError)
        return 1;
    g_LuaSaveError = g_pLuaSaveStream->PersistBytes(const_cast<void*>(data), static_cast<uint32_t>(size));
    return g_LuaSaveError ? 1 : 0;
}

// On entry *size is the number of bytes wanted, on return the number delivered; null with zero
// means no data. A request for 10000 bytes yields 4096, so the rest takes further calls.
const char* LuaSaveBlockRead(lua_State*, void* state, size_t* size)
{
    auto* reader = static_cast<LuaSaveBlockReader*>(state);
    const size_t wanted = *size < LuaSaveBlockReader::kBufferSize ? *size : LuaSaveBlockReader::kBufferSize;
    *size = 0;
    if (reader->error || wanted == 0)
        return nullptr;
    reader->error = reader->stream->PersistBytes(reader->buffer, static_cast<uint32_t>(wanted));
    if (reader->error)
        return nullptr;
    *size = wanted;
    return reader->buffer;
}

const char* LuaSaveGameData(KSL::IPersistStream* stream)
{
    lua_State* L = g_pLuaState;
    if (!L)
        return KSL::Debug::SetThreadError(KSL::Error::PersistError, "no script state");
    g_pLuaSaveStream = stream;
    char header[8] = {};
    // The array starts zeroed, which gives the reserved bytes after the tag a defined value.
    std::memcpy(header, kBlockTag, sizeof kBlockTag);
    const char* error = stream->PersistBytes(header, sizeof header);
    if (!error) {
        const int top = lua_gettop(L);
        error = SaveScriptState(L, top);
        lua_settop(L, top);
    }
    g_pLuaSaveStream = nullptr;
    return error;
}

const char* LuaLoadGameData(KSL::IPersistStream* stream)
{
    lua_State* L = g_pLuaState;
    if (!L)
        return KSL::Debug::SetThreadError(KSL::Error::PersistError, "no script state");
    g_pLuaLoadStream = stream;
    LuaSaveBlockReader reader{stream, nullptr, {}};
    // The reader's buffer doubles as scratch space for the header. Just the four tag bytes are
    // compared, so the reserved ones may hold anything.
    const char* error = stream->PersistBytes(reader.buffer, 8);
    if (!error && std::memcmp(reader.buffer, kBlockTag, sizeof kBlockTag) != 0)
        error = KSL::Debug::SetThreadError(KSL::Error::PersistError, "the save holds no script block");
    if (!error) {
        const int top = lua_gettop(L);
        error = LoadScriptState(L, top, reader);
        lua_settop(L, top);
    }
    g_pLuaLoadStream = nullptr;
    return error;
}

int LuaRegisterSavegamePermanents(lua_State* L)
{
    FindHiddenFunctions(L);
    for (const luaL_Reg* entry = kPermanentsFunctions; entry->name; ++entry)
        lua_register(L, entry->name, entry->func);
    return 1;
}

} // namespace KGE
