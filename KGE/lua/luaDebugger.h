#pragma once

struct lua_State;

namespace KGE {

// The script debugger is itself a script (the global g_LuaDebugger and the global function
// startdebugger). The engine gives it what only native code can: a debug hook on chosen threads,
// stepping, line breakpoints with conditions evaluated in the stopped function's scope, and a
// break request. One debugger serves every script thread; its state is guarded by the game lock.

// DebuggerInit, DebuggerDone, DebuggerSetHook, DebuggerEnableHook, DebuggerStep,
// DebuggerAddBreakpoint, DebuggerClearBreakpoints, DebuggerBreakExecution and DebuggerIndex.
void LuaRegisterDebugger(lua_State* L);
// The coroutine-trace functions the debugger script calls (no trace is recorded).
void LuaRegisterDebuggerTrace(lua_State* L);

// Calls startdebugger of the main state with the failing thread as its argument, or without
// arguments when the failing state is the main state. True when the call succeeded.
bool LuaStartDebugger(lua_State* L);

// Forgets every breakpoint, step and break request (the state lives for the process).
void LuaResetDebugger();

} // namespace KGE
