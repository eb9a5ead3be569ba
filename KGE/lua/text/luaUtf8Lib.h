#pragma once

struct lua_State;

namespace KGE {

// The table Utf8: character counts and positions in UTF-8 texts (len, Advance, GetCharPos,
// IsAlpha). Byte positions are 0-based; IsAlpha numbers characters from 1.
void LuaOpenUtf8(lua_State* L);

} // namespace KGE
