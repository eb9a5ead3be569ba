#pragma once
// The scripts' object queries: GetObjects, FilterObjects, CountObjects, FindMinObject and
// FindNearest over the current realm's map or a given object list, with classes, flags, an area and
// optional filter and evaluation functions read from a query table; and GetObjectsFromDragRect, the
// objects inside the selection rectangle the player drags on the ground.
#include "KSL/math/crPoint.h"

struct lua_State;

namespace KGE {

void LuaRegisterQueries(lua_State* L);

// The strategy camera's eye and look-at points in world units; false when the game views through
// another camera. Registered by the application; without it the selection is not turned.
using DragRectCameraSource = bool (*)(KSL::Point& eye, KSL::Point& lookAt);
void SetDragRectCameraSource(DragRectCameraSource source);

} // namespace KGE
