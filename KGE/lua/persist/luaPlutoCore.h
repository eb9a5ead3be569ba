#pragma once
// What the persistence writer and reader share: the record numbers of the stream and the core's
// internal objects (prototypes, closures, upvalues, threads) they work on. Both run as raising
// script code inside a protected call, so they hold nothing that needs a destructor.
#include <cstdint>

#include <cstdio>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
}

namespace KGE::Pluto {

// Record kinds: the core's type numbers, plus a permanent key.
constexpr int kTypePermanent = 101;

// Stack slots of the operation's own frame.
constexpr int kPermanentsIndex = 1;
constexpr int kReferencesIndex = 2;

// Values nested deeper than this inside one another are refused, in both directions: the stack of
// the core's C functions holds a few slots per level and runs out near 8000.
constexpr int kMaxNesting = 1500;

// Pushes a prototype or an upvalue, which scripts never see, as a stack value.
inline void PushProto(lua_State* L, Proto* p)
{
    setptvalue2s(L, L->top, p);
    incr_top(L);
}

inline Proto* ProtoAt(const TValue* o)
{
    return gco2p(gcvalue(o));
}

inline UpVal* UpvalueAt(const TValue* o)
{
    return gco2uv(gcvalue(o));
}

inline void PushUpvalue(lua_State* L, UpVal* uv)
{
    TValue* o = L->top;
    o->value.gc = obj2gco(uv);
    o->tt = LUA_TUPVAL;
    incr_top(L);
}

// The bodies run inside a protected call; the public entry points wrap them.
int WriteRoot(lua_State* L); // stack: permanents, references, root; upvalues: writer, user data
int ReadRoot(lua_State* L);  // stack: permanents, references; upvalues: reader, user data

} // namespace KGE::Pluto
