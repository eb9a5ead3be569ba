// Feeds arbitrary bytes to the whole-state persistence reader as the scripts' block of a save game,
// with the permanents the sample's save hooks use.
#include "KGE/lua/persist/luaPluto.h"
#include "fuzz/support/FuzzScriptState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lua_State* L = fuzz::ScriptState([](lua_State* L) { KGE::LuaOpenPluto(L); });
    fuzz::CallWithBytes(
        L, "return function(bytes) return pluto.unpersist({ ['coroutine.yield'] = coroutine.yield }, bytes) end", data,
        size);
    return 0;
}
