#pragma once
// The placement functions of the scripts' table `pf` (PlaceSample, PlaceSample2, PlaceSample3,
// PlaceSamplePreview).
struct lua_State;

namespace KGE {

int PlaceSample(lua_State* L);
int PlaceSample2(lua_State* L);
int PlaceSample3(lua_State* L);
int PlaceSamplePreview(lua_State* L);

} // namespace KGE
