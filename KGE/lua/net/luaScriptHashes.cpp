// The hashes that peers compare game state with: HashString over a string's bytes and
// CalculateHash over any values.
#include <bit>

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/net/luaSerializer.h"
#include "KSL/math/crPoint.h"

namespace KGE {

// Runs from the last byte to the first and continues from the given hash, so calls can be chained;
// an empty string leaves the hash unchanged. From 0, "ab" takes 0x62, rotates it to 0xC4 and ends
// at 0xA5.
uint32_t HashStringStep(uint32_t hash, const char* bytes, size_t length)
{
    for (size_t i = length; i-- > 0;) {
        // The explicit signed cast gives the same hash whether plain char is signed or not. Bytes
        // from 0x80 up also flip the upper 24 bits.
        auto signedByte = static_cast<int32_t>(static_cast<int8_t>(bytes[i]));
        hash = std::rotl(hash, 1) ^ static_cast<uint32_t>(signedByte);
    }
    return hash;
}

namespace {

int HashString(lua_State* L)
{
    uint32_t hash = 0;
    int type = lua_type(L, 1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        const char* bytes = lua_tolstring(L, 1, &length);
        hash = HashStringStep(0, bytes, length);
    }
    lua_pushinteger(L, static_cast<int32_t>(hash));
    return 1;
}

int CalculateHash(lua_State* L)
{
    uint32_t hash = 0;
    int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        // Rotating before each value makes order count: (1, 2) gives 0 and (2, 1) gives 5.
        hash = std::rotl(hash, 1);
        switch (lua_type(L, i)) {
        case LUA_TNIL: hash ^= 0x65; break;
        case LUA_TBOOLEAN: hash ^= lua_toboolean(L, i) ? 10 : 1; break;
        case LUA_TNUMBER: hash ^= static_cast<uint32_t>(lua_tointeger(L, i)); break;
        case LUA_TSTRING: {
            size_t length = 0;
            const char* bytes = lua_tolstring(L, i, &length);
            hash = HashStringStep(hash, bytes, length);
            break;
        }
        case LUA_TTABLE:
            // A table counts only by its SyncHandle, not its contents. The raw read runs no
            // metamethods, and without a handle only the rotation remains.
            lua_pushliteral(L, "SyncHandle");
            lua_rawget(L, i);
            if (!lua_isnil(L, -1))
                hash ^= static_cast<uint32_t>(lua_tointeger(L, -1));
            lua_pop(L, 1);
            break;
        case LUA_TUSERDATA:
            // Height does not count, and equal x and y cancel out. Other userdata adds only the
            // rotation.
            if (auto* point = static_cast<KSL::Point*>(LuaToUserdataByKey(L, i, kLuaPointMetaKey)))
                hash ^= static_cast<uint32_t>(point->x ^ point->y);
            break;
        default: break;
        }
    }
    lua_pushinteger(L, static_cast<int32_t>(hash));
    return 1;
}

const luaL_Reg kHashFunctions[] = {
    {"HashString", HashString},
    {"CalculateHash", CalculateHash},
};

} // namespace

namespace Serializer {

void RegisterHashFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, kHashFunctions);
}

} // namespace Serializer

} // namespace KGE
