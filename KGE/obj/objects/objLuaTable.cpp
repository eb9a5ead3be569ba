#include "KGE/obj/objects/objLuaTable.h"

#include "KGE/lua/debug/luaDebugExports.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaEntityArgs.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaWatchdog.h"
#include "KGE/lua/math/luaWorldServices.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/objects/objMemoryReport.h"
#include "KGE/obj/handles/objObjList.h"
#include "KSL/core/crDebug.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace KGE {

namespace {

// A reference is a light userdata whose bits are no address: the tag bit (never set in a user-space
// address), the handle manager's epoch and the object's handle with its generation.
constexpr uint64_t kReferenceTag = uint64_t{1} << 63;
constexpr uint64_t kEpochMask = 0x7FFFFFFF;

uint64_t CurrentEpoch()
{
    return g_pHandleManager ? g_pHandleManager->GetEpoch() & kEpochMask : 0;
}

} // namespace

const void* ScriptReferenceTo(const GameObject* object)
{
    static_assert(sizeof(uintptr_t) >= sizeof(uint64_t), "a reference needs 64 bits");
    const uint64_t bits = kReferenceTag | CurrentEpoch() << 32 | std::bit_cast<uint32_t>(object->handle);
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(bits));
}

GameObject* LiveObjectOf(const void* reference)
{
    const uint64_t bits = reinterpret_cast<uintptr_t>(reference);
    if (!(bits & kReferenceTag) || (bits >> 32 & kEpochMask) != CurrentEpoch())
        return nullptr;
    Handle handle = std::bit_cast<Handle>(static_cast<uint32_t>(bits));
    return GameObject::Living(handle);
}

int LookupLuaTable(GameObject* object)
{
    lua_State* L = g_pLuaState;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "__cobjectToCObject");
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<void*>(ScriptReferenceTo(object)));
        lua_rawget(L, -2);
        lua_remove(L, -2);
    } else {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return top;
}

void CreateLuaTable(GameObject* object, bool keep)
{
    lua_State* L = g_pLuaState;
    const int top = lua_gettop(L);
    // g_Classes[class].new(g_Classes[class], nil, object), every step inside the protected call:
    // g_Classes, the global table and the classes are the scripts' own, and indexing a missing
    // class fails with the core's own message.
    lua_pushcfunction(L, [](lua_State* S) {
        lua_getglobal(S, "g_Classes");
        if (lua_istable(S, -1))
            lua_getfield(S, -1, lua_tostring(S, 1));
        else
            lua_pushnil(S);
        lua_replace(S, 1);
        lua_pop(S, 1);
        lua_getfield(S, 1, "new");
        lua_insert(S, 1);
        lua_call(S, 3, 1);
        return 1;
    });
    lua_pushstring(L, object->classInfo ? object->classInfo->name.c_str() : "");
    lua_pushnil(L);
    lua_pushlightuserdata(L, const_cast<void*>(ScriptReferenceTo(object)));
    ScriptCallbackScope scope("a class's new");
    if (LuaWatchedPcall(L, 3, 1, 0) != 0) {
        const char* text = lua_tostring(L, -1);
        KSL_PRINTF(KSL::g_catDebug, "Error creating game object - couldn't call 'PlaceObject' Lua function: %s\n",
                   text ? text : "");
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    // The table (or nil) is the one value left above `top`.
    if (!keep)
        lua_settop(L, top);
}

int PushLuaTable(GameObject* object)
{
    lua_State* L = g_pLuaState;
    const int top = LookupLuaTable(object);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        CreateLuaTable(object, true);
    }
    return top;
}

namespace {

// Members are read and written through the table's metamethods, which are the scripts': the engine
// does so from frames and loads too, outside any script call, so each access runs protected and a
// failing metamethod goes the way of every script error.
int IndexField(lua_State* L)
{
    lua_gettable(L, 1);
    return 1;
}

int AssignField(lua_State* L)
{
    lua_settable(L, 1);
    return 0;
}

// t[key], or nil after an error, pushed.
void PushField(lua_State* L, int table, const char* key)
{
    lua_pushcfunction(L, LuaErrorHandler);
    lua_pushcfunction(L, IndexField);
    lua_pushvalue(L, table);
    lua_pushstring(L, key);
    ScriptCallbackScope scope("the read of an object's member");
    if (LuaProtectedCall(L, 2, 1, key) != 0) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    lua_remove(L, -2);
}

// t[key] = the value on top of the stack, which is popped.
void AssignTop(lua_State* L, int table, const char* key)
{
    const int value = lua_gettop(L);
    lua_pushcfunction(L, LuaErrorHandler);
    lua_pushcfunction(L, AssignField);
    lua_pushvalue(L, table);
    lua_pushstring(L, key);
    lua_pushvalue(L, value);
    ScriptCallbackScope scope("the write of an object's member");
    LuaProtectedCall(L, 3, 0, key);
    lua_settop(L, value - 1);
}

} // namespace

int PushLuaMember(GameObject* object, KSL::StrID key)
{
    lua_State* L = g_pLuaState;
    const int top = PushLuaTable(object);
    if (!lua_isnil(L, -1))
        PushField(L, lua_gettop(L), key.c_str());
    return top;
}

int32_t GetLuaMemberInt(KSL::StrID key, GameObject* object)
{
    lua_State* L = g_pLuaState;
    const int top = PushLuaMember(object, key);
    int32_t value = kLuaMissingInt;
    if (lua_gettop(L) == top + 2) {
        if (lua_type(L, -1) == LUA_TNUMBER)
            value = static_cast<int32_t>(lua_tointeger(L, -1));
        else if (lua_isboolean(L, -1))
            value = lua_toboolean(L, -1) ? 1 : 0;
    }
    lua_settop(L, top);
    return value;
}

bool GetLuaMemberBool(KSL::StrID key, GameObject* object)
{
    lua_State* L = g_pLuaState;
    const int top = PushLuaMember(object, key);
    const bool value = lua_gettop(L) == top + 2 && lua_isboolean(L, -1) && lua_toboolean(L, -1);
    lua_settop(L, top);
    return value;
}

const char* GetLuaMemberString(KSL::StrID key, GameObject* object)
{
    lua_State* L = g_pLuaState;
    const int top = PushLuaMember(object, key);
    const char* value = lua_gettop(L) == top + 2 && lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    lua_settop(L, top);
    return value;
}

KSL::Point GetLuaMemberPoint(KSL::StrID key, GameObject* object)
{
    lua_State* L = g_pLuaState;
    const int top = PushLuaMember(object, key);
    KSL::Point value = kLuaMissingPoint;
    if (lua_gettop(L) == top + 2)
        if (auto* point = static_cast<KSL::Point*>(LuaToUserdataByKey(L, -1, kLuaPointMetaKey)))
            value = *point;
    lua_settop(L, top);
    return value;
}

namespace {

// (table, light userdata of the vector): every element must be a point.
int ReadMemberPoints(lua_State* L)
{
    auto& out = *static_cast<std::vector<KSL::Point>*>(lua_touserdata(L, 2));
    int count = 0;
    if (!LuaArgs::ListLength(L, 1, count))
        return luaL_error(L, "%s", LuaArgs::kListLengthCountsHoles);
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, 1, i);
        const KSL::Point point = *LuaCheckPoint(L, lua_gettop(L));
        lua_pop(L, 1);
        // No C++ exception may cross the script machine: a failed allocation becomes its error.
        try {
            out.push_back(point);
        } catch (const std::bad_alloc&) {
            return luaL_error(L, "not enough memory");
        }
    }
    return 0;
}

} // namespace

void GetLuaMemberPoints(GameObject* object, KSL::StrID key, std::vector<KSL::Point>& out)
{
    out.clear();
    lua_State* L = g_pLuaState;
    const int top = PushLuaMember(object, key);
    if (lua_gettop(L) == top + 2 && lua_istable(L, -1)) {
        // Read under protection: frames and loads ask outside any script call, where a wrong element
        // would otherwise end the program. It goes the way of every script error, and nothing is read.
        const int table = lua_gettop(L);
        lua_pushcfunction(L, LuaErrorHandler);
        lua_pushcfunction(L, ReadMemberPoints);
        lua_pushvalue(L, table);
        lua_pushlightuserdata(L, &out);
        ScriptCallbackScope scope("the read of an object's member");
        if (LuaProtectedCall(L, 2, 0, key.c_str()) != 0)
            out.clear();
    }
    lua_settop(L, top);
}

void GetLuaMemberColors(GameObject* object, std::vector<int32_t>& out)
{
    out.clear();
    lua_State* L = g_pLuaState;
    const int top = PushLuaMember(object, KSL::StrID("__colors"));
    // A list whose length counts holes gives no colours.
    int count = 0;
    if (lua_gettop(L) == top + 2 && lua_istable(L, -1) && LuaArgs::ListLength(L, -1, count)) {
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnumber(L, -1))
                out.push_back(static_cast<int32_t>(lua_tointeger(L, -1)));
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
}

void SetLuaMemberBool(GameObject* object, KSL::StrID key)
{
    lua_State* L = g_pLuaState;
    const int top = PushLuaTable(object);
    if (lua_istable(L, -1)) {
        lua_pushboolean(L, 0);
        AssignTop(L, top + 1, key.c_str());
    }
    lua_settop(L, top);
}

void SetLuaMemberEntity(GameObject* object, const char* entityName)
{
    lua_State* L = g_pLuaState;
    const int top = PushLuaTable(object);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, entityName);
        AssignTop(L, top + 1, "entity");
    }
    lua_settop(L, top);
}

ObjList* GameObject::GetLuaMemberObjList(KSL::StrID key)
{
    lua_State* L = g_pLuaState;
    const int top = PushLuaMember(this, key);
    ObjList* list = nullptr;
    // A list whose length counts holes gives an empty one.
    int count = 0;
    if (lua_gettop(L) == top + 2 && lua_istable(L, -1)) {
        list = new ObjList;
        if (!LuaArgs::ListLength(L, -1, count))
            count = 0;
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, -1, i);
            GameObject* object = LuaToObject(L, -1);
            list->handles.push_back(object ? object->handle : 0);
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    return list;
}

void GameObject::SetLuaMemberObjList(KSL::StrID key, const ObjList& list)
{
    lua_State* L = g_pLuaState;
    const int top = PushLuaTable(this);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int table = lua_gettop(L);
    PushField(L, table, "objlist");
    const int listClass = lua_gettop(L);
    lua_pushcfunction(L, LuaErrorHandler);
    PushField(L, listClass, "new");
    lua_pushvalue(L, listClass);
    ScriptCallbackScope scope("objlist:new");
    if (LuaProtectedCall(L, 1, 1, "objlist:new") != 0 || !lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int scriptList = lua_gettop(L);
    lua_pushvalue(L, scriptList);
    AssignTop(L, table, key.c_str());
    int position = 0;
    for (Handle stored : list.handles) {
        // A handle that no longer resolves has no table: the script list skips it.
        GameObject* object = g_pHandleManager ? g_pHandleManager->Resolve(stored) : nullptr;
        if (!object)
            continue;
        PushLuaTable(object);
        lua_rawseti(L, scriptList, ++position);
    }
    lua_settop(L, top);
}

void CopyLuaTable(GameObject* object, GameObject* source)
{
    lua_State* L = g_pLuaState;
    const int top = lua_gettop(L);
    LuaPushNamedFunction(L, nullptr, "CopyObj");
    PushLuaTable(object);
    PushLuaTable(source);
    ScriptCallbackScope scope("CopyObj");
    if (LuaWatchedPcall(L, 2, 0, 0) != 0) {
        const char* text = lua_tostring(L, -1);
        KSL_PRINTF(KSL::g_catDebug, "Error while copying objects - couldn't call 'CopyObj()' Lua function: %s\n",
                   text ? text : "");
    }
    lua_settop(L, top);
}

void CallLuaDelete(GameObject* object)
{
    lua_State* L = g_pLuaState;
    if (!L)
        return;
    const int top = LookupLuaTable(object);
    if (lua_istable(L, -1)) {
        const int table = lua_gettop(L);
        PushField(L, table, "delete");
        lua_pushcfunction(L, LuaErrorHandler);
        lua_insert(L, -2);
        lua_pushvalue(L, table);
        lua_pushboolean(L, 1);
        ScriptCallbackScope scope("an object's delete");
        LuaProtectedCall(L, 2, 0, "delete");
    }
    lua_settop(L, top);
}

void InstallGameObjectScriptSources()
{
    LuaSetObjectResolver(&LiveObjectOf);
    // A save game writes the record of the object a reference names, and a load gives the record's
    // object a reference of the new epoch.
    LuaSetObjectRecords(
        [](const void* value) -> const void* {
            GameObject* object = LiveObjectOf(value);
            return object ? static_cast<KSL::IPersistent*>(object) : value;
        },
        [](KSL::IPersistent* record) -> const void* {
            auto* object = dynamic_cast<GameObject*>(record);
            return object ? ScriptReferenceTo(object) : record;
        });
    LuaSetObjectPusher([](lua_State*, GameObject* object) { PushLuaTable(object); });
    LuaSetEntitySources(&FindEntity, [](GameObject* object) { return object->GetEntity(); });
    LuaSetObjectPositionSource([](GameObject* object) { return object->GetVisualPos(); });
    LuaSetObjectStatsSource(&GameObject::ReportStats);
    LuaSetObjectMemoryReport(&ReportObjectMemory);
}

} // namespace KGE
