#pragma once
// The realm's global path functions: path traces and distances over the realm's A* pathfinder, and
// the searches for a spot that is passable or free to be locked. They sit with the pathfinders
// rather than with the realm's other functions, since the map lies below the pathfinders.
struct lua_State;

namespace KGE {

// AddPathTrace, GetPathDistance, GetMultiPathDistances, CanDestlock, GetPassablePointNearby and
// GetDestlockablePointNearby as global functions.
void RegisterRealmPathLua(lua_State* L);

} // namespace KGE
