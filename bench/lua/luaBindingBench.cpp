// Each pair measures the same work through the engine's binding layer and through the script
// core's plain C interface.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"

namespace {

// Adds two integers through the binding layer. The error is tested before a and b are used, and
// after a report no result is returned, which the calling script sees as nil.
int BoundAdd(lua_State* L)
{
    int32_t a = 0, b = 0;
    KGE::LuaArgs::Result args = KGE::LuaArgs::Read_Int_Int(L, a, b);
    if (args.error) {
        KGE::LuaReportError(args.state, args.error, 1);
        return 0;
    }
    return KGE::LuaReturnInt(L, a + b);
}

// luaL_checkint raises a script error on an argument that is not a number and does not return, so
// this twin of BoundAdd needs no error branch.
int PlainAdd(lua_State* L)
{
    int a = luaL_checkint(L, 1);
    int b = luaL_checkint(L, 2);
    lua_pushinteger(L, a + b);
    return 1;
}

// Message handler for lua_pcall. It gets the error message as its one argument and hands it back
// unchanged, because returning 1 returns the top of the stack.
int PlainHandler(lua_State*)
{
    return 1;
}

// Owns the script state for one benchmark run. The state also sits in the global KGE::g_pLuaState,
// and LuaCloseState takes no argument, so two of these must not be alive at once.
class State {
public:
    State()
    {
        KGE::g_pLuaState = KGE::LuaCreateState();
        L = KGE::g_pLuaState;
        lua_register(L, "BoundAdd", BoundAdd);
        lua_register(L, "PlainAdd", PlainAdd);
        if (luaL_dostring(L,
                          "function Echo(a, b) return a end\n"
                          "function CallBound(n) local s = 0 for i = 1, n do s = BoundAdd(s, i) end return s end\n"
                          "function CallPlain(n) local s = 0 for i = 1, n do s = PlainAdd(s, i) end return s end") != 0)
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    }
    ~State() { KGE::LuaCloseState(); }
    lua_State* L;
};

constexpr int kCallsPerRun = 1000;

// Both loops add 1 to n through their function; every run's sum must be what plain arithmetic gives.
void RunScriptLoop(benchmark::State& state, const char* loop)
{
    State s;
    // For 1000 calls this is 1000 * 1001 / 2 = 500500.
    const lua_Integer expected = lua_Integer(kCallsPerRun) * (kCallsPerRun + 1) / 2;
    int64_t wrong = 0;
    for (auto _ : state) {
        lua_getglobal(s.L, loop);
        lua_pushinteger(s.L, kCallsPerRun);
        // One call into the script makes 1000 calls back out, so the cost of entering the script
        // is spread thin over the calls being measured.
        lua_call(s.L, 1, 1);
        const lua_Integer sum = lua_tointeger(s.L, -1);
        benchmark::DoNotOptimize(sum);
        wrong += sum != expected;
        lua_pop(s.L, 1);
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
    if (wrong != 0)
        state.SkipWithError("the loop's sum is not 1 + ... + n");
}

void ScriptToEngine_Bindings(benchmark::State& state)
{
    RunScriptLoop(state, "CallBound");
}
void ScriptToEngine_PlainApi(benchmark::State& state)
{
    RunScriptLoop(state, "CallPlain");
}

// Both calls must reach the script and bring back its answer, the first argument.
void EngineToScript_Bindings(benchmark::State& state)
{
    State s;
    int64_t wrong = 0;
    for (auto _ : state) {
        // The height is restored at the end of each round, so neither an answer nor an error
        // message can pile up over the iterations.
        int top = lua_gettop(s.L);
        KGE::LuaPushFunction(s.L, nullptr, "Echo");
        lua_pushinteger(s.L, 1);
        lua_pushinteger(s.L, 2);
        // A failed call counts as 0, which can never match the expected 1.
        const lua_Integer answer = KGE::LuaProtectedCall(s.L, 2, 1, "Echo") == 0 ? lua_tointeger(s.L, -1) : 0;
        wrong += answer != 1;
        benchmark::DoNotOptimize(answer);
        lua_settop(s.L, top);
    }
    if (wrong != 0)
        state.SkipWithError("the call did not bring back the script's answer");
}

void EngineToScript_PlainApi(benchmark::State& state)
{
    State s;
    int64_t wrong = 0;
    for (auto _ : state) {
        int top = lua_gettop(s.L);
        lua_pushcfunction(s.L, PlainHandler);
        lua_getglobal(s.L, "Echo");
        lua_pushinteger(s.L, 1);
        lua_pushinteger(s.L, 2);
        // The handler lies under the function, at top + 1. With top at 0 it is slot 1, Echo slot 2
        // and the arguments slots 3 and 4; afterwards the answer is in slot 2 and the handler
        // still in slot 1.
        const lua_Integer answer = lua_pcall(s.L, 2, 1, top + 1) == 0 ? lua_tointeger(s.L, -1) : 0;
        wrong += answer != 1;
        benchmark::DoNotOptimize(answer);
        lua_settop(s.L, top);
    }
    if (wrong != 0)
        state.SkipWithError("the call did not bring back the script's answer");
}

BENCHMARK(ScriptToEngine_Bindings);
BENCHMARK(ScriptToEngine_PlainApi);
BENCHMARK(EngineToScript_Bindings);
BENCHMARK(EngineToScript_PlainApi);

} // namespace
