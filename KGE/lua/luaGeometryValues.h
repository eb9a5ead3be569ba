#pragma once
#include <span>
#include <vector>

#include "KSL/math/crBox.h"
#include "KSL/math/crPoint.h"

struct lua_State;

namespace KGE {

// Points and boxes reach scripts as userdata holding a KSL::Point or a KSL::Box; a value is one
// exactly when its metatable is the registry entry of the type.

// Push a new value and return its storage for the caller to fill (it is not cleared).
KSL::Point* LuaNewPoint(lua_State* L);
KSL::Box* LuaNewBox(lua_State* L);

// The raise form of the value types' own functions: a wrong value raises the standard argument
// error "'point' expected" ("'box' expected") and the call does not come back.
KSL::Point* LuaCheckPoint(lua_State* L, int index);
KSL::Box* LuaCheckBox(lua_State* L, int index);
// The standard integer check of the script library (raises for a value that is not a number).
int32_t LuaCheckInt(lua_State* L, int index);

int LuaReturnPoint(lua_State* L, const KSL::Point& point);
int LuaReturnBox(lua_State* L, const KSL::Box& box);
void LuaPushBox(lua_State* L, int32_t minX, int32_t minY, int32_t minZ, int32_t maxX, int32_t maxY, int32_t maxZ);
int LuaReturnPointVec(lua_State* L, const std::vector<KSL::Point>& points);

namespace LuaArgs {

// Pointers into the script's value: a binding that writes through them changes it.
const char* GetPoint(lua_State* L, int index, KSL::Point*& out);
const char* GetBox(lua_State* L, int index, KSL::Box*& out);
// A copy, written only when the argument is a point.
const char* GetPointValue(lua_State* L, int index, KSL::Point& out);
// The points among a table's array elements; false for a non-table, or a non-empty table
// without a point.
bool GetPointVector(lua_State* L, int index, std::vector<KSL::Point>& out);
// Argument 1: a table of exactly points.size() points.
const char* GetPointArray(lua_State* L, std::span<KSL::Point> points);

} // namespace LuaArgs
} // namespace KGE
