/*
** The collector's calls of finalisers, handed to the engine's runner (see luaFinalizerCall.h).
*/
#include "luaFinalizerCall.h"

#define LUA_CORE
#include "lua.h"
#include "ldo.h"

/* Packs a finaliser's stack slot and result count behind one opaque pointer, so that a runner can
   make the call without knowing either. */
void (*luaInt_finalizerRunner)(lua_State* L, luaInt_FinalizerCall run, void* call);

typedef struct FinalizerCall {
    StkId func;
    int resultCount;
} FinalizerCall;

static void Call(lua_State* L, void* call)
{
    const FinalizerCall* finalizer = (const FinalizerCall*)call;
    luaD_call(L, finalizer->func, finalizer->resultCount);
}

LUAI_FUNC void luaInt_CallFinalizer(lua_State* L, StkId func, int resultCount)
{
    /* Lives in this frame, so a runner must make the call before it returns and must not keep the
       pointer. */
    FinalizerCall call = {func, resultCount};
    if (luaInt_finalizerRunner)
        luaInt_finalizerRunner(L, Call, &call);
    else
        Call(L, &call);
}
