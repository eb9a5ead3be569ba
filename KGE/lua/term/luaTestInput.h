#pragma once
struct lua_State;

namespace KGE {

// With the environment variable ENGINE_TEST_INPUT set, registers terminal.TestInput, through which a
// test's probe plays the user: its events enter the terminal exactly where the window's do. Without
// the variable nothing is registered.
void LuaOpenTestInput(lua_State* L);

} // namespace KGE
