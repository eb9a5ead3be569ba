#pragma once
// The unit behaviour scripts' per-step arithmetic, compiled for speed.
#include "KGE/lua/luaHeaders.h"

void LuaRegisterUnitSteering(lua_State* L);
