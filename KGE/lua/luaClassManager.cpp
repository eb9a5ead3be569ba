/*
 * Answers inheritance and member questions about script classes in two ways. The live manager
 * walks g_Classes on the script stack for each question. The static manager answers from a map,
 * which it fills by having a live manager enumerate the classes back into its own OnClass. Its
 * readers share a lock that Refresh takes exclusively just for the swap. Member values are not
 * part of the copy, so those questions need the live manager.
 */
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaClassManager.h"

#include <algorithm>
#include <mutex>

#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaStackTop.h"
#include "KGE/lua/luaState.h"
#include "KSL/core/crDebug.h"

namespace KGE {

CLuaClassManager g_LuaClassManager;
IClassManager* g_pClassManager = nullptr;

namespace {

// Registered for the configuration to switch; nothing is logged through it.
KSL::DebugCategory g_catClasses(1, "Classes");

bool Contains(const ClassList& list, KSL::StrID name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Pushes g_Classes[className][field], or nil when the class is no table. Indexing goes through
// the core's metamethods, so a class may inherit its members.
void PushClassField(lua_State* L, KSL::StrID className, const char* field)
{
    // Leaves the tables it passed through beneath the answer, so the caller must put the stack
    // back; the callers hold a LuaStackTop for this.
    lua_getglobal(L, "g_Classes");
    if (!lua_istable(L, -1)) {
        lua_pushnil(L);
        return;
    }
    lua_getfield(L, -1, className.c_str());
    if (!lua_istable(L, -1)) {
        lua_pushnil(L);
        return;
    }
    lua_getfield(L, -1, field);
}

// Appends the string values (or keys) of the table on top, in traversal order. A class without
// such a table has nothing to append.
void AppendStrings(lua_State* L, ClassList& list, bool keys)
{
    if (!lua_istable(L, -1))
        return;
    // An absolute index, because lua_next pushes a key and a value, which would shift a relative
    // one.
    int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        int index = keys ? -2 : -1;
        // The type test comes before lua_tostring, which would turn a number key into a string in
        // place and confuse the next lua_next.
        if (lua_type(L, index) == LUA_TSTRING)
            list.emplace_back(lua_tostring(L, index));
        lua_pop(L, 1);
    }
}

} // namespace

// A class counts as a kind of itself without a look at the tables, so this holds even for a name
// that no class has.
bool IClassManager::IsKindOf(KSL::StrID className, KSL::StrID name)
{
    return className == name || HasAncestor(className, name);
}

bool IClassManager::IsKindOfAny(KSL::StrID className, const ClassList& names)
{
    return Contains(names, className) || HasAnyAncestor(className, names);
}

bool CLuaClassManager::HasAncestor(KSL::StrID className, KSL::StrID name)
{
    lua_State* L = g_pLuaState;
    LuaStackTop guard(g_pLuaState);
    PushClassField(L, className, "__ancestors");
    if (!lua_istable(L, -1))
        return false;
    lua_pushstring(L, name.c_str());
    // The table is keyed by ancestor name, so one lookup is enough; it is raw, so entries that a
    // metatable would supply do not count.
    lua_rawget(L, -2);
    return lua_toboolean(L, -1) != 0;
}

bool CLuaClassManager::HasAnyAncestor(KSL::StrID className, const ClassList& names)
{
    for (const KSL::StrID& name : names)
        if (HasAncestor(className, name))
            return true;
    return false;
}

void CLuaClassManager::GetParents(KSL::StrID className, ClassList& list)
{
    list.clear();
    LuaStackTop guard(g_pLuaState);
    PushClassField(g_pLuaState, className, "__parents");
    AppendStrings(g_pLuaState, list, false);
}

void CLuaClassManager::GetAncestors(KSL::StrID className, ClassList& list)
{
    list.clear();
    LuaStackTop guard(g_pLuaState);
    PushClassField(g_pLuaState, className, "__ancestors");
    AppendStrings(g_pLuaState, list, true);
}

bool CLuaClassManager::ClassExists(KSL::StrID className)
{
    lua_State* L = g_pLuaState;
    LuaStackTop guard(g_pLuaState);
    lua_getglobal(L, "g_Classes");
    if (!lua_istable(L, -1))
        return false;
    lua_getfield(L, -1, className.c_str());
    return lua_istable(L, -1);
}

// The names are copied out of the result table before the first callback, so a callback may change
// script tables without disturbing the traversal. CObject is passed separately, ahead of its
// descendants. When the script call fails, not even CObject is reported.
void CLuaClassManager::EnumClasses(IClassEnum* callback)
{
    lua_State* L = g_pLuaState;
    LuaStackTop guard(g_pLuaState);
    LuaPushFunction(L, nullptr, "ClassDescendants");
    lua_pushstring(L, "CObject");
    ScriptCallbackScope scope("ClassDescendants");
    if (LuaProtectedCall(L, 1, 1, "ClassDescendants") != 0)
        return;
    ClassList classes;
    AppendStrings(L, classes, true);
    callback->OnClass(KSL::StrID("CObject"));
    for (const KSL::StrID& name : classes)
        callback->OnClass(name);
}

bool CLuaClassManager::IsNumberMember(KSL::StrID className, KSL::StrID member)
{
    LuaStackTop guard(g_pLuaState);
    PushClassField(g_pLuaState, className, member.c_str());
    return lua_type(g_pLuaState, -1) == LUA_TNUMBER;
}

bool CLuaClassManager::IsStringMember(KSL::StrID className, KSL::StrID member)
{
    LuaStackTop guard(g_pLuaState);
    PushClassField(g_pLuaState, className, member.c_str());
    return lua_type(g_pLuaState, -1) == LUA_TSTRING;
}

bool CLuaClassManager::IsFunctionMember(KSL::StrID className, KSL::StrID member)
{
    LuaStackTop guard(g_pLuaState);
    PushClassField(g_pLuaState, className, member.c_str());
    return lua_type(g_pLuaState, -1) == LUA_TFUNCTION;
}

int32_t CLuaClassManager::GetIntMember(KSL::StrID className, KSL::StrID member)
{
    lua_State* L = g_pLuaState;
    LuaStackTop guard(g_pLuaState);
    PushClassField(L, className, member.c_str());
    // Booleans need their own case, since lua_isnumber refuses them. A member may really hold -1,
    // so a caller that must tell it from a missing one has to ask IsNumberMember first.
    if (lua_type(L, -1) == LUA_TBOOLEAN)
        return lua_toboolean(L, -1) ? 1 : 0;
    // A number, or a text that converts to one.
    return lua_isnumber(L, -1) ? lua_tointeger(L, -1) : -1;
}

const char* CLuaClassManager::GetStringMember(KSL::StrID className, KSL::StrID member)
{
    lua_State* L = g_pLuaState;
    LuaStackTop guard(g_pLuaState);
    PushClassField(L, className, member.c_str());
    switch (lua_type(L, -1)) {
    case LUA_TSTRING: return lua_tostring(L, -1);
    // The number's text is made here and held by nobody: interned, it outlives the call.
    case LUA_TNUMBER: return KSL::StrID(lua_tostring(L, -1)).c_str();
    default: return "";
    }
}

CLuaStaticClassManager::CLuaStaticClassManager()
{
    Refresh();
}

// The copy is taken without the lock, since taking it runs the scripts, which may ask this manager.
void CLuaStaticClassManager::Refresh()
{
    CLuaClassManager source;
    ClassMap copy;
    // OnClass works through these two pointers. They point to locals, so they are valid just
    // during the enumeration and are reset after it.
    m_source = &source;
    m_copy = &copy;
    source.EnumClasses(this);
    m_source = nullptr;
    m_copy = nullptr;
    std::unique_lock lock(m_lock);
    // The old map ends up in `copy`, which was declared before `lock` and is therefore destroyed
    // after the lock is released; readers do not wait for that.
    m_classes.swap(copy);
}

void CLuaStaticClassManager::OnClass(KSL::StrID className)
{
    // Makes the record or finds the one already there. Both getters clear their list first, so a
    // class reported twice is refilled, not doubled.
    Inheritance& entry = (*m_copy)[className];
    m_source->GetParents(className, entry.parents);
    m_source->GetAncestors(className, entry.ancestors);
}

bool CLuaStaticClassManager::HasAncestor(KSL::StrID className, KSL::StrID name)
{
    std::shared_lock lock(m_lock);
    auto found = m_classes.find(className);
    return found != m_classes.end() && Contains(found->second.ancestors, name);
}

bool CLuaStaticClassManager::HasAnyAncestor(KSL::StrID className, const ClassList& names)
{
    // Held once for the whole list, so the names are all checked against the same copy.
    std::shared_lock lock(m_lock);
    auto found = m_classes.find(className);
    if (found == m_classes.end())
        return false;
    for (const KSL::StrID& name : names)
        if (Contains(found->second.ancestors, name))
            return true;
    return false;
}

void CLuaStaticClassManager::GetParents(KSL::StrID className, ClassList& list)
{
    std::shared_lock lock(m_lock);
    auto found = m_classes.find(className);
    // An unknown class gives an empty list. The caller gets its own copy, because a refresh may
    // drop the record once the lock is gone.
    list = found == m_classes.end() ? ClassList() : found->second.parents;
}

void CLuaStaticClassManager::GetAncestors(KSL::StrID className, ClassList& list)
{
    std::shared_lock lock(m_lock);
    auto found = m_classes.find(className);
    list = found == m_classes.end() ? ClassList() : found->second.ancestors;
}

bool CLuaStaticClassManager::ClassExists(KSL::StrID className)
{
    std::shared_lock lock(m_lock);
    return m_classes.count(className) != 0;
}

// The callback may ask this manager again: it is called on a list of the names, outside the lock.
void CLuaStaticClassManager::EnumClasses(IClassEnum* callback)
{
    ClassList names;
    {
        std::shared_lock lock(m_lock);
        names.reserve(m_classes.size());
        // Map order follows the addresses of the names' characters, so callers can expect neither
        // alphabetical order nor parents before children.
        for (const auto& entry : m_classes)
            names.push_back(entry.first);
    }
    for (const KSL::StrID& name : names)
        callback->OnClass(name);
}

// The caller owns the new object. Its constructor already takes a copy, so the script state must
// exist by then.
IClassManager* CreateStaticClassManager()
{
    return new CLuaStaticClassManager;
}

} // namespace KGE
