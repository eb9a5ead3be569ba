#include "KGE/lua/luaClassRecords.h"

#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"

namespace KGE {

namespace {

IClassInfoRegistry* g_registry = nullptr;

} // namespace

void LuaSetClassInfoRegistry(IClassInfoRegistry* registry) { g_registry = registry; }
IClassInfoRegistry* LuaClassInfoRegistry() { return g_registry; }

void TReloadStaticClassesEnum::OnClass(KSL::StrID className)
{
    ClassScriptFields fields;
    fields.enumFlags = static_cast<uint32_t>(g_LuaClassManager.GetIntMember(className, KSL::StrID("__enumflags"))) | 1u;
    fields.gameFlags = g_LuaClassManager.GetIntMember(className, KSL::StrID("__gameflags"));
    fields.classFlags = g_LuaClassManager.GetIntMember(className, KSL::StrID("__classflags"));
    fields.scaleDev = g_LuaClassManager.GetIntMember(className, KSL::StrID("scale_dev"));
    m_registry.SetScriptFields(className, fields);
}

void GetClassDescendants(KSL::StrID className, ClassList& list)
{
    list.clear();
    // A name without a record counts as a class without an entity.
    auto hasEntity = [](KSL::StrID name) { return g_registry && g_registry->HasEntity(name); };
    if (hasEntity(className))
        list.push_back(className);
    lua_State* L = g_pLuaState;
    int top = lua_gettop(L);
    LuaPushFunction(L, nullptr, "ClassDescendantsList");
    lua_pushstring(L, className.c_str());
    if (LuaProtectedCall(L, 1, 1, "ClassDescendantsList") == 0 && lua_istable(L, -1)) {
        int table = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, table)) {
            if (lua_type(L, -1) == LUA_TSTRING) {
                KSL::StrID name(lua_tostring(L, -1));
                if (hasEntity(name))
                    list.push_back(name);
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
}

void ReloadStaticClasses()
{
    if (!g_pClassManager)
        g_pClassManager = CreateStaticClassManager();
    if (!g_registry)
        return;
    TReloadStaticClassesEnum reload(*g_registry);
    g_LuaClassManager.EnumClasses(&reload);
}

} // namespace KGE
