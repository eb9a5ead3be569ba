#pragma once
// The script values the interface's tables and functions take: box and point with their
// constructors.
#include "KGE/lua/math/luaBox.h"
#include "KGE/lua/math/luaPoint.h"

namespace uitest {

inline void OpenGeometry(lua_State* L)
{
    KGE::LuaRegisterBox(L);
    KGE::LuaRegisterBoxFunctions(L);
    KGE::LuaRegisterPoint(L);
    KGE::LuaRegisterPointFunctions(L);
}

} // namespace uitest
