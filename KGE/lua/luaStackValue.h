#pragma once
// The script core's value at a stack index, read in place on the paths every object method takes;
// for units that already read the core's own structures.
extern "C" {
#include "lobject.h"
#include "lstate.h"
}

namespace KGE {

// The value at a stack index, or null for an index past the top or a pseudo-index (which the
// interface resolves).
inline const TValue* LuaStackValue(lua_State* L, int index)
{
    if (index > 0)
        return L->base + (index - 1) < L->top ? L->base + (index - 1) : nullptr;
    if (index < 0 && index > LUA_REGISTRYINDEX && -index <= L->top - L->base)
        return L->top + index;
    return nullptr;
}

} // namespace KGE
