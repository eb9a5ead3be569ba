#pragma once
// The script type "KGE.BounceController" with Simulate, GetVelocity and GetPersistInfo, and the
// globals CreateBounceController, UnpersistBounceController and GetBounceControllerMeta.
struct lua_State;

namespace KGE {

void RegisterBounceControllerLua(lua_State* L);

} // namespace KGE
