#pragma once
// The scripts' access to the diplomacy of the current realm: MakeEnemies, MakeNeutrals,
// SetRelation, GetRelation, PlayerMask and GetEnemies.
struct lua_State;

namespace KGE {

void LuaRegisterDiplomacy(lua_State* L);

} // namespace KGE
