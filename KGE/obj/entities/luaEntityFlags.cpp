/*
 * Hands a fixed list of entity flag names and bit values to Lua through LuaSetConst, so that
 * scripts can test flags by name.
 */
#include "KGE/obj/entities/luaEntityFlags.h"

#include "KGE/lua/luaCalls.h"

#include <cstdint>

namespace KGE {

void LuaRegisterEntityFlags(lua_State* L)
{
    static const struct {
        const char* name;
        uint32_t value;
    } kFlags[] = {
        {"efUnderConstructionForbid", 0x400000},
        {"efUnderConstructionRemove", 0x800000},
        {"efPlayerFlags", 0xff000000},
        {"efPlayerFlag0", 0x1000000},
        {"efPlayerFlag1", 0x2000000},
        {"efPlayerFlag2", 0x4000000},
        {"efPlayerFlag3", 0x8000000},
        {"efPlayerFlag4", 0x10000000},
        {"efPlayerFlag5", 0x20000000},
        {"efPlayerFlag6", 0x40000000},
        {"efPlayerFlag7", 0x80000000},
    };
    // The cast keeps the bits and changes only how they read: 0x80000000 becomes -2147483648 and
    // 0xff000000 becomes -16777216.
    for (const auto& flag : kFlags)
        LuaSetConst(L, flag.name, static_cast<int32_t>(flag.value));
}

} // namespace KGE
