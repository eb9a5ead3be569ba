#pragma once
// Script-state persistence: a whole graph of script values as one byte stream and back. Values that
// must not be copied (engine functions, shared tables) travel as keys of a permanents table the
// caller supplies; tables and userdata whose metatable has a __persist function are rebuilt by the
// function that it returns.
#include "KGE/lua/luaHeaders.h"

namespace KGE {

// Registers the global table `pluto` (persist, unpersist, getparams). Returns 1.
int LuaOpenPluto(lua_State* L);

// The stack holds exactly the permanents table and the root value. Writes the root's stream through
// `writer`, leaving the stack as it was. A value that cannot be persisted raises a script error.
void PlutoPersist(lua_State* L, lua_Writer writer, void* userData);

// The stack holds exactly the permanents table. Reads one stream through `reader` and leaves the
// permanents table and the value read. The reader is asked, in its size argument, for the number of
// bytes still missing of the field being read, so that it never needs to read past the stream. A
// damaged or truncated stream raises a script error and leaves the state as it was, collector on.
void PlutoUnpersist(lua_State* L, lua_Reader reader, void* userData);

// The same two operations as a protected call: 0, or the core's error status with the error value
// pushed above what the stack holds on success (the permanents table and, when writing, the root).
int PlutoPersistProtected(lua_State* L, lua_Writer writer, void* userData);
int PlutoUnpersistProtected(lua_State* L, lua_Reader reader, void* userData);

} // namespace KGE
