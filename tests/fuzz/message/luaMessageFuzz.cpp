// Feeds arbitrary bytes to the network value serializer as a message from a peer, with resolvers
// for the handles a message may carry.
#include "KGE/lua/net/luaSerializer.h"
#include "fuzz/support/FuzzScriptState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lua_State* L = fuzz::ScriptState([](lua_State* L) {
        KGE::LuaRegisterSerializer(L);
        luaL_dostring(L, "Network = setmetatable({}, { __index = function() return function() return nil end end })");
    });
    fuzz::CallWithBytes(L, "return function(bytes) return Unserialize(bytes) end", data, size);
    fuzz::CallWithBytes(L, "return function(bytes) return Decompress(bytes), IsCompressed(bytes) end", data, size);
    return 0;
}
