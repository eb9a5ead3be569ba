#pragma once
// Tables the engine keeps in the registry about script values (threads, functions) without keeping
// those values alive.
struct lua_State;

namespace KGE {

// Pushes the registry's table under the light key `key`, weak in its keys; made when missing.
void LuaPushWeakKeyedTable(lua_State* L, void* key);

} // namespace KGE
