#pragma once

struct lua_State;

namespace KGE {

// Registers the console online-service globals (Xbox360*). No such service exists on this
// platform: they answer that the user is signed in, storage and the service are present, content
// is owned, operations have completed and nothing is pending, and have no effect.
void LuaRegisterXbox360(lua_State* L);

} // namespace KGE
