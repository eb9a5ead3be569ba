/*
** The collector's one call of a finaliser (GCTM's) is made through luaInt_CallFinalizer, which lgc.c
** gets in place of luaD_call by its compile definitions. It hands the call to luaInt_finalizerRunner
** when the engine has set one; unset, the finaliser is called plainly. A finaliser runs in the midst
** of whatever allocated, a native's loop over objects as much as a script, so the engine runs it as
** a callback inside that work.
*/
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct lua_State;
typedef void (*luaInt_FinalizerCall)(struct lua_State* L, void* call);
extern void (*luaInt_finalizerRunner)(struct lua_State* L, luaInt_FinalizerCall run, void* call);

#ifdef __cplusplus
}
#endif
