#pragma once
// The scripts' table `pf`: paths for game objects, walked one step per GetNextPoint, and the path
// states in the table `const`.
#include "KSL/math/crPoint.h"

struct lua_State;

namespace KGE {

class GameObject;
class IPath;
class IPathfinder;

// Registers the table and the constants; returns 1.
int RegisterPathLua(lua_State* L);

// Gives the object a path to the destinations, or keeps its running path when that one was asked
// for from the same place with the same parameters. Returns whether the object has a path.
bool SetObjectPath(GameObject* object, IPathfinder* pathfinder, const KSL::Point* first, const KSL::Point* last,
                   int32_t maxDistance, int32_t minDistance);

// The path the object follows, or null.
IPath* PathOf(GameObject* object);

} // namespace KGE
