#pragma once
#include "KSL/math/crBox.h"

struct lua_State;

namespace KGE {

// Creates the box metatable (registry key kLuaBoxMetaKey) with its methods and registers the box
// globals. Called once at boot, after LuaRegisterPoint.
void LuaRegisterBox(lua_State* L);
// The box's extents, each 0 when negative, z without height for a 2D box; an extent the script's
// integers cannot hold raises a script error rather than wrap.
KSL::Point LuaBoxSize(lua_State* L, const KSL::Box& b);
// Whether a box can take the cell of p: the cell's exclusive far side lies one past p, which the top
// of the range cannot give, and which in z would read as no height.
bool LuaBoxCanHoldCell(const KSL::Point& p, bool withZ);
// The global functions on boxes (box, boxdiag, AddRects, ScaleBox, ...).
void LuaRegisterBoxFunctions(lua_State* L);

} // namespace KGE
