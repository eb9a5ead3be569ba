#pragma once
#include "KSL/settings/crConfigVar.h"

struct lua_State;

namespace KGE {

// The script side of the configuration variables: scripts read and change them by name through
// EnumVars, GetVar, SetVar and Touch. A change made by a script runs the variable's callback.

// Takes the script value at `index` by the variable's kind; false, changing nothing, when it does
// not fit the kind or the variable's range.
bool SetFromLua(LuaVar& variable, lua_State* L, int index);
// Pushes the value as scripts see it; a float reaches them as text formatted with "%.5f" (script
// numbers are integers).
void Push(lua_State* L, const LuaVar& variable);

// Registers EnumVars, Touch, GetVar and SetVar as globals of g_pLuaState.
void LuaRegisterVarFunctions();
void LuaRegisterVarFunctions(lua_State* L);

} // namespace KGE
