#pragma once
// The scripts' float grid value "KGE.grid": a userdata holding one FloatGrid pointer.
#include "KGE/lua/luaHeaders.h"
#include "KGE/map/grids/geFloatGrid.h"

#include <span>

namespace KGE {

// Pushes a new grid value with an empty slot (set before any collection can see it) and returns
// the slot for the caller to fill. Counts pushes for the collection throttle.
FloatGrid** LuaPushGrid(lua_State* L);
// The grid of argument `index`; raises "'grid' expected" for another value and "'grid' data is
// empty" for an empty slot or a grid whose cells were freed.
FloatGrid* LuaCheckGrid(lua_State* L, int index);
// Creates the metatable, its methods and the global grid functions.
void RegisterGridLua(lua_State* L);

// Cell values cross the boundary in fixed point, 1024 = 1.0.
constexpr int32_t kGridScale = 1024;
constexpr float kFromFixed = 1.0f / 1024.0f;
float LuaCheckGridValue(lua_State* L, int index);
void LuaPushGridValue(lua_State* L, float value);
// Pushes `grid` (may be null: the value is then empty); returns 1.
int LuaReturnGrid(lua_State* L, FloatGrid* grid);
// A new grid of zeros for a script: when the scripts' memory limit refuses it, the grids the
// scripts dropped are collected and it is asked for once more. Null when the side is refused or
// the memory cannot be had.
FloatGrid* LuaNewGrid(lua_State* L, int32_t side);
// Pushes a new grid of `side` for a function to fill: handed to the script before the work starts,
// a grid whose call the script's time limit ends is left to the collector. Null (the value pushed
// empty) when it cannot be had.
FloatGrid* LuaPushNewGrid(lua_State* L, int32_t side);
bool LuaIsGrid(lua_State* L, int index);
// A cell that is not a number would spread into every grid made from it and read back as a number
// it never was: the operation that would make one is refused with this script error.
int LuaRefuseNotANumber(lua_State* L);
// Raises that error when one of `count` cells is not a number.
void LuaCheckCellsAreNumbers(lua_State* L, const float* cells, int64_t count);

// The method and global tables of each group of grid functions.
std::span<const luaL_Reg> GridBaseMethods();
std::span<const luaL_Reg> GridBaseGlobals();
std::span<const luaL_Reg> GridCellMethods();
std::span<const luaL_Reg> GridCellGlobals();
std::span<const luaL_Reg> GridFilterMethods();
std::span<const luaL_Reg> GridRegionMethods();
std::span<const luaL_Reg> GridAreaCutMethods();
std::span<const luaL_Reg> GridImageMethods();
std::span<const luaL_Reg> GridWorldMethods();
std::span<const luaL_Reg> GridWorldGlobals();

} // namespace KGE
