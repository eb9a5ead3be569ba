/*
 * Adds the SRP, construction and unit steering functions to the global Lua state, then registers
 * the rest of the script libraries.
 */
#include "Src/appOrvane3App.h"

#include "Src/app/appBoot.h"
#include "KGE/lua/login/luaSrp.h"
#include "KGE/lua/luaState.h"
#include "Src/construction/luaConstruction.h"
#include "Src/steering/luaUnitSteering.h"

void COrvane3App::RegisterScriptFunctions()
{
    KGE::LuaOpenSrp(KGE::g_pLuaState);
    LuaRegisterConstruction(KGE::g_pLuaState);
    LuaRegisterUnitSteering(KGE::g_pLuaState);
    KGE::RegisterScriptLibraries();
}
