// The script library `pluto` and the engine's entry points around the persistence writer and
// reader: the reference table, the protected calls, and the collector held still while reading.
#include "KGE/lua/persist/luaPluto.h"

#include "KGE/lua/luaWatchdog.h"
#include "KGE/lua/persist/luaPlutoCore.h"

#include <cstdlib>
#include <cstring>

namespace KGE {

namespace {

void EmptyTable(lua_State* L, int index)
{
    lua_pushnil(L);
    while (lua_next(L, index)) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, index);
    }
}

// The registry's "pluto_reftbl" when a script has placed one there, emptied; else a new table.
// Either way it gets a fresh weak-keyed metatable.
void PushReferenceTable(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "pluto_reftbl");
    if (lua_istable(L, -1)) {
        EmptyTable(L, lua_gettop(L));
    } else {
        lua_pop(L, 1);
        lua_newtable(L);
    }
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
}

// Runs `body` over the operation's stack (permanents, references and, when writing, the root),
// with the callback and its user data as upvalues. The reference table is emptied and removed
// whether or not the body succeeded.
int RunOperation(lua_State* L, lua_CFunction body, void* callback, void* userData, int results)
{
    PushReferenceTable(L);
    lua_insert(L, Pluto::kReferencesIndex);
    const int operands = lua_gettop(L);
    lua_pushlightuserdata(L, callback);
    lua_pushlightuserdata(L, userData);
    lua_pushcclosure(L, body, 2);
    for (int i = 1; i <= operands; ++i)
        lua_pushvalue(L, i);
    const int status = LuaWatchedPcall(L, operands, results, 0);
    EmptyTable(L, Pluto::kReferencesIndex);
    lua_remove(L, Pluto::kReferencesIndex);
    return status;
}

// ---- script functions ----

struct GrowingBuffer {
    char* data;
    size_t size;
    size_t capacity;
    bool failed;
};

int WriteToBuffer(lua_State*, const void* data, size_t size, void* user)
{
    auto* buffer = static_cast<GrowingBuffer*>(user);
    if (buffer->failed)
        return 1;
    if (buffer->size + size > buffer->capacity) {
        size_t capacity = buffer->capacity ? buffer->capacity : 256;
        while (capacity < buffer->size + size)
            capacity *= 2;
        char* grown = static_cast<char*>(std::realloc(buffer->data, capacity));
        if (!grown) {
            buffer->failed = true;
            return 1;
        }
        buffer->data = grown;
        buffer->capacity = capacity;
    }
    memcpy(buffer->data + buffer->size, data, size);
    buffer->size += size;
    return 0;
}

int ScriptPersist(lua_State* L)
{
    lua_settop(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    GrowingBuffer buffer{nullptr, 0, 0, false};
    const int status = PlutoPersistProtected(L, WriteToBuffer, &buffer);
    if (status == 0 && !buffer.failed)
        lua_pushlstring(L, buffer.data ? buffer.data : "", buffer.size);
    std::free(buffer.data);
    if (status != 0)
        return lua_error(L);
    if (buffer.failed)
        return luaL_error(L, "not enough memory for the persisted data");
    return 1;
}

struct StringSource {
    const char* data;
    size_t size;
    bool given;
};

const char* ReadFromString(lua_State*, void* user, size_t* size)
{
    auto* source = static_cast<StringSource*>(user);
    if (source->given || source->size == 0) {
        *size = 0;
        return nullptr;
    }
    source->given = true;
    *size = source->size;
    return source->data;
}

int ScriptUnpersist(lua_State* L)
{
    lua_settop(L, 2);
    luaL_checktype(L, 2, LUA_TSTRING);
    StringSource source{nullptr, 0, false};
    source.data = lua_tolstring(L, 2, &source.size);
    // Anchored where the collector sees it while its bytes are read in place.
    lua_setfield(L, LUA_REGISTRYINDEX, "__lua_persist_buffer");
    luaL_checktype(L, 1, LUA_TTABLE);
    const int status = PlutoUnpersistProtected(L, ReadFromString, &source);
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "__lua_persist_buffer");
    if (status != 0)
        return lua_error(L);
    return 1;
}

int ScriptGetParams(lua_State* L)
{
    const int index = lua_gettop(L);
    if (index == 0 || !lua_isfunction(L, index) || lua_iscfunction(L, index))
        return 0;
    lua_pushvalue(L, index);
    const Proto* p = clvalue(L->top - 1)->l.p;
    lua_createtable(L, p->sizelocvars, 0);
    for (int i = 0; i < p->sizelocvars; ++i) {
        const TString* name = p->locvars[i].varname;
        if (name)
            lua_pushlstring(L, getstr(name), name->tsv.len);
        else
            lua_pushliteral(L, "");
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushinteger(L, p->numparams);
    return 2;
}

const luaL_Reg kPlutoFunctions[] = {
    {"persist", ScriptPersist},
    {"unpersist", ScriptUnpersist},
    {"getparams", ScriptGetParams},
    {nullptr, nullptr},
};

} // namespace

int PlutoPersistProtected(lua_State* L, lua_Writer writer, void* userData)
{
    return RunOperation(L, Pluto::WriteRoot, reinterpret_cast<void*>(writer), userData, 0);
}

int PlutoUnpersistProtected(lua_State* L, lua_Reader reader, void* userData)
{
    lua_gc(L, LUA_GCSTOP, 0);
    const int status = RunOperation(L, Pluto::ReadRoot, reinterpret_cast<void*>(reader), userData, 1);
    lua_gc(L, LUA_GCRESTART, 0);
    return status;
}

void PlutoPersist(lua_State* L, lua_Writer writer, void* userData)
{
    if (PlutoPersistProtected(L, writer, userData) != 0)
        lua_error(L);
}

void PlutoUnpersist(lua_State* L, lua_Reader reader, void* userData)
{
    if (PlutoUnpersistProtected(L, reader, userData) != 0)
        lua_error(L);
}

int LuaOpenPluto(lua_State* L)
{
    luaL_register(L, "pluto", kPlutoFunctions);
    lua_pop(L, 1);
    return 1;
}

} // namespace KGE
