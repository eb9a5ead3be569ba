#pragma once
struct lua_State;

namespace KGE {

// The global collision functions: disc sweeps among obstacles (Collide, CollideUnits, GetTeleportPoint),
// the walk over land passability (CollidePF), the contact normals of spheres and ellipsoids, and the
// real-position containers that keep a mover's fractional position between calls.
void RegisterCollisionLua(lua_State* L);

} // namespace KGE
