#include "KGE/lua/luaVars.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KSL/core/crSync.h"

namespace KGE {

namespace {

// Created by the first variable's constructor during static initialisation, before anything else
// of this unit has run, so both are plain pointers that start as null.
std::map<std::string, LuaVar*>* g_registry = nullptr;
KSL::CriticalSection* g_LuaVarLock = nullptr;

int EnumVars(lua_State* L)
{
    const char* prefix = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, prefix);
    if (args.error) {
        LuaReportError(args.state, args.error, 1);
        return 0;
    }
    LuaVar::InitRegistry();
    size_t prefixLength = std::strlen(prefix);
    lua_newtable(L);
    for (auto& [name, variable] : *g_registry) {
        if (name.compare(0, prefixLength, prefix) != 0)
            continue;
        lua_pushstring(L, name.c_str() + prefixLength);
        variable->Push(L);
        lua_rawset(L, -3);
    }
    return 1;
}

LuaVar* FindNamedBy(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TSTRING ? LuaVar::Find(lua_tostring(L, index)) : nullptr;
}

int Touch(lua_State* L)
{
    if (lua_gettop(L) != 1) {
        LuaReportError(L, "Touch(VarID): Invalid number of arguments (1 expected)", 1);
        return 0;
    }
    LuaVar* variable = FindNamedBy(L, 1);
    if (!variable) {
        LuaReportError(L, "Touch(VarID): Invalid VarID", 1);
        return 0;
    }
    variable->Touch();
    return LuaReturnBool(L, true);
}

int GetVar(lua_State* L)
{
    const char* name = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, name);
    if (args.error) {
        LuaReportError(args.state, args.error, 1);
        return 0;
    }
    LuaVar* variable = LuaVar::Find(name);
    if (!variable) {
        LuaReportError(L, "GetVar(VarID): Invalid VarID", 1);
        return 0;
    }
    variable->Push(L);
    lua_pushstring(L, variable->TypeName());
    return 2;
}

int SetVar(lua_State* L)
{
    if (lua_gettop(L) != 2) {
        LuaReportError(L, "SetVar(VarID, Value): Invalid number of arguments (2 expected)", 1);
        return 0;
    }
    LuaVar* variable = FindNamedBy(L, 1);
    if (!variable) {
        LuaReportError(L, "SetVar(VarID, Value): Invalid VarID", 1);
        return 0;
    }
    if (variable->IsEngineOnly()) {
        char text[1024];
        std::snprintf(text, sizeof text, "SetVar(VarID, Value): VarID %s is read only", variable->GetName());
        LuaReportError(L, text, 1);
        return 0;
    }
    if (!variable->SetFromLua(L, 2)) {
        char text[1024];
        std::snprintf(text, sizeof text, "SetVar(VarID, Value): Invalid Value for VarID %s", variable->GetName());
        LuaReportError(L, text, 1);
        return 0;
    }
    return LuaReturnBool(L, true);
}

// A string read with "%d", or "%x" after "0x".
bool ScanInt(const char* text, int32_t& out)
{
    bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) {
        unsigned int value = 0;
        if (std::sscanf(text, "%x", &value) != 1)
            return false;
        out = static_cast<int32_t>(value);
        return true;
    }
    return std::sscanf(text, "%d", &out) == 1;
}

} // namespace

LuaVar::LuaVar(const char* name, ChangeCallback callback) : m_name(name), m_callback(callback)
{
    InitRegistry();
    KSL::ScopedLock lock(g_LuaVarLock);
    (*g_registry)[name] = this;
}

LuaVar::~LuaVar()
{
    if (!g_LuaVarLock)
        return;
    KSL::ScopedLock lock(g_LuaVarLock);
    auto found = g_registry->find(m_name);
    if (found != g_registry->end() && found->second == this)
        g_registry->erase(found);
}

void LuaVar::Touch()
{
    m_touched.store(true, std::memory_order_relaxed);
    if (m_callback)
        m_callback(this);
}

LuaVar* LuaVar::Find(const char* name)
{
    InitRegistry();
    KSL::ScopedLock lock(g_LuaVarLock);
    auto found = g_registry->find(name);
    return found == g_registry->end() ? nullptr : found->second;
}

void LuaVar::InitRegistry()
{
    if (!g_LuaVarLock)
        g_LuaVarLock = new KSL::CriticalSection;
    if (!g_registry)
        g_registry = new std::map<std::string, LuaVar*>;
}

void LuaVar::DoneRegistry()
{
    delete g_registry;
    g_registry = nullptr;
    delete g_LuaVarLock;
    g_LuaVarLock = nullptr;
}

bool LuaInt::SetFromLua(lua_State* L, int index)
{
    int32_t value = 0;
    switch (lua_type(L, index)) {
    case LUA_TNUMBER: value = lua_tointeger(L, index); break;
    case LUA_TBOOLEAN: value = lua_toboolean(L, index) ? 1 : 0; break;
    case LUA_TSTRING:
        if (!ScanInt(lua_tostring(L, index), value))
            return false;
        break;
    default: return false;
    }
    if (value != GetValue()) {
        m_value.store(value, std::memory_order_relaxed);
        Changed();
    }
    return true;
}

void LuaInt::Push(lua_State* L)
{
    lua_pushinteger(L, GetValue());
}

bool LuaBool::SetFromLua(lua_State* L, int index)
{
    bool value = true;
    switch (lua_type(L, index)) {
    case LUA_TNUMBER: value = lua_tointeger(L, index) != 0; break;
    case LUA_TBOOLEAN: value = lua_toboolean(L, index) != 0; break;
    case LUA_TNIL: value = false; break;
    default: value = true; break;
    }
    Assign(value);
    return true;
}

void LuaBool::Assign(bool value)
{
    if (value != GetValue()) {
        m_value.store(value, std::memory_order_relaxed);
        Changed();
    }
}

void LuaBool::Push(lua_State* L)
{
    lua_pushboolean(L, GetValue());
}

bool LuaFloat::SetFromLua(lua_State* L, int index)
{
    float value = 0;
    switch (lua_type(L, index)) {
    case LUA_TNUMBER: value = static_cast<float>(lua_tointeger(L, index)); break;
    case LUA_TSTRING:
        if (std::sscanf(lua_tostring(L, index), "%f", &value) != 1)
            return false;
        break;
    default: return false;
    }
    // A NaN never equals the current value, so it is always stored.
    if (!(value == GetValue())) {
        m_value.store(value, std::memory_order_relaxed);
        Changed();
    }
    return true;
}

void LuaFloat::Push(lua_State* L)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.5f", static_cast<double>(GetValue()));
    lua_pushstring(L, text);
}

bool LuaStr::SetFromLua(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TSTRING)
        return false;
    Assign(std::string(lua_tostring(L, index), lua_objlen(L, index)));
    return true;
}

void LuaStr::Push(lua_State* L)
{
    std::string value = GetValue();
    lua_pushlstring(L, value.data(), value.size());
}

std::string LuaStr::GetValue() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_value;
}

void LuaStr::Assign(const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (text == m_value)
            return;
        m_value = text;
    }
    Changed();
}

void LuaRegisterVarFunctions(lua_State* L)
{
    lua_register(L, "EnumVars", EnumVars);
    lua_register(L, "Touch", Touch);
    lua_register(L, "GetVar", GetVar);
    lua_register(L, "SetVar", SetVar);
}

void LuaRegisterVarFunctions()
{
    LuaRegisterVarFunctions(g_pLuaState);
}

} // namespace KGE
