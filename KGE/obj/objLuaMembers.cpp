// The members of a game object's script table, read and written from engine code.
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/obj/objGameObject.h"

namespace KGE {

namespace {

constexpr int32_t kMissingInt = int32_t(0x80000001);

// Pushes the member of the object's table (nil without one); false when nothing was pushed.
bool PushMember(const GameObject& object, const char* key)
{
    lua_State* L = g_pLuaState;
    // LUA_NOREF is the -2 that luaTable starts with, so an object never given a script table stops
    // here with the stack untouched.
    if (!L || !object.ex || object.ex->luaTable == LUA_NOREF)
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, object.ex->luaTable);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    // lua_getfield honours metatables, so a member inherited through __index is found too.
    lua_getfield(L, -1, key);
    // Taking the table out from under the value leaves one slot, so after true a caller pops
    // exactly one.
    lua_remove(L, -2);
    return true;
}

} // namespace

int32_t GameObject::GetLuaMemberInt(const char* key) const
{
    if (!PushMember(*this, key))
        return kMissingInt;
    lua_State* L = g_pLuaState;
    int32_t value = kMissingInt;
    // The type is tested first because lua_tonumber would also convert text such as "12"; here
    // text keeps the missing value, and a boolean gives 0 or 1.
    if (lua_type(L, -1) == LUA_TNUMBER)
        value = int32_t(lua_tonumber(L, -1));
    else if (lua_type(L, -1) == LUA_TBOOLEAN)
        value = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return value;
}

bool GameObject::GetLuaMemberBool(const char* key) const
{
    if (!PushMember(*this, key))
        return false;
    // Lua truth applies: nil and false give false, while the number 0 and empty text give true.
    const bool value = lua_toboolean(g_pLuaState, -1) != 0;
    lua_pop(g_pLuaState, 1);
    return value;
}

const char* GameObject::GetLuaMemberString(const char* key) const
{
    if (!PushMember(*this, key))
        return nullptr;
    lua_State* L = g_pLuaState;
    // The table keeps the text alive after the pop.
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    lua_pop(L, 1);
    return text;
}

KSL::Point GameObject::GetLuaMemberPoint(const char* key) const
{
    KSL::Point point(INT32_MIN, INT32_MIN, INT32_MIN);
    if (!PushMember(*this, key))
        return point;
    // Reading into a second point keeps a failed conversion from disturbing the invalid point that
    // is returned.
    KSL::Point value;
    if (!LuaArgs::GetPointValue(g_pLuaState, -1, value))
        point = value;
    lua_pop(g_pLuaState, 1);
    return point;
}

void GameObject::GetLuaMemberPoints(const char* key, std::vector<KSL::Point>& out) const
{
    out.clear();
    if (!PushMember(*this, key))
        return;
    if (!LuaArgs::GetPointVector(g_pLuaState, -1, out))
        out.clear();
    lua_pop(g_pLuaState, 1);
}

void GameObject::GetLuaMemberInts(const char* key, std::vector<int32_t>& out) const
{
    out.clear();
    if (!PushMember(*this, key))
        return;
    lua_State* L = g_pLuaState;
    if (lua_istable(L, -1))
        for (int i = 1, n = int(lua_objlen(L, -1)); i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            // A non-number is stored as 0 rather than skipped, so positions hold: {5, "a", 7}
            // gives 5, 0, 7.
            out.push_back(lua_type(L, -1) == LUA_TNUMBER ? int32_t(lua_tonumber(L, -1)) : 0);
            lua_pop(L, 1);
        }
    lua_pop(L, 1);
}

void GameObject::SetLuaMemberBool(const char* key, bool value)
{
    lua_State* L = g_pLuaState;
    if (!L || !ex || ex->luaTable == LUA_NOREF)
        return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ex->luaTable);
    if (lua_istable(L, -1)) {
        lua_pushboolean(L, value);
        // lua_setfield pops the boolean, so on either path one value is left for the final pop.
        lua_setfield(L, -2, key);
    }
    lua_pop(L, 1);
}

} // namespace KGE
