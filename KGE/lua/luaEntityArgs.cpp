#include "KGE/lua/luaEntityArgs.h"

#include <cstdio>

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"

namespace KGE {

char g_LuaEntityError[kLuaEntityErrorSize];

namespace {

LuaEntityByName g_byName = nullptr;
LuaEntityOfObject g_ofObject = nullptr;

} // namespace

void LuaSetEntitySources(LuaEntityByName byName, LuaEntityOfObject ofObject)
{
    g_byName = byName;
    g_ofObject = ofObject;
}

namespace LuaArgs {

// The entity argument is always the first: the texts name argument 1 whatever index is read.
const char* GetObjectOrEntity(lua_State* L, int index, Entity*& out)
{
    out = nullptr;
    if (lua_type(L, index) == LUA_TSTRING) {
        const char* name = lua_tostring(L, index);
        out = g_byName ? g_byName(KSL::StrID(name)) : nullptr;
        if (out)
            return nullptr;
        std::snprintf(g_LuaEntityError, sizeof g_LuaEntityError, "\narg %d - no such entity \"%s\"", 1, name);
        return g_LuaEntityError;
    }
    GameObject* object = nullptr;
    if (GetObject(L, index, object))
        return TypeError(L, index, "string or object");
    // A null object (false) has no entity either.
    out = object && g_ofObject ? g_ofObject(object) : nullptr;
    if (out)
        return nullptr;
    const char* text = "the object given has no entity";
    if (g_bLuaArgElementForm)
        std::snprintf(g_LuaArgError, sizeof g_LuaArgError, "%s.", text);
    else
        std::snprintf(g_LuaArgError, sizeof g_LuaArgError, "\narg %d - %s.", 1, text);
    return g_LuaArgError;
}

} // namespace LuaArgs

} // namespace KGE
