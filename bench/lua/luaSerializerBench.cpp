// The network serializer beside a MessagePack-style codec written in plain Lua, on 1,000 to 30,000
// entity-like tables of 20 fields; and decoding beside its floor, building the same tables from table
// constructors. Items are tables: items per second must hold from 1,000 to 30,000 tables.
#include "luaSerializerBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/net/luaSerializer.h"
#include "KGE/lua/luaState.h"

namespace {

// What each operation runs, and how its result is checked against the records.
const char kSetup[] = R"(
local n = ...
local records = MakeRecords(n)
local message, packed, values = Serialize(records), MsgPack.Encode(records), RecordValues(records)
Operations = {
  ["Serialize/engine"] = function() return Serialize(records) end,
  ["Serialize/msgpack-lua"] = function() return MsgPack.Encode(records) end,
  ["Unserialize/engine"] = function() return Unserialize(message) end,
  ["Unserialize/msgpack-lua"] = function() return MsgPack.Decode(packed) end,
  ["Unserialize/constructors"] = function() return BuildFromConstructors(values, n) end,
}
Decoders = {
  ["Serialize/engine"] = Unserialize,
  ["Serialize/msgpack-lua"] = MsgPack.Decode,
}
function CheckResult(operation, result)
  local decode = Decoders[operation]
  if decode then result = decode(result) end
  return #result == n and DeepEqual(result, records)
end
)";

class ScriptState {
public:
    explicit ScriptState(int tables)
    {
        KGE::g_pLuaState = KGE::LuaCreateState();
        L = KGE::g_pLuaState;
        if (!L)
            return;
        KGE::LuaRegisterSerializer(L);
        const std::string folder = BENCH_LUA_SCRIPTS;
        m_ready = Run(luaL_loadfile(L, (folder + "/msgpackCodec.lua").c_str()), 0) &&
                  Run(luaL_loadfile(L, (folder + "/serializerData.lua").c_str()), 0) &&
                  (lua_pushinteger(L, tables), Run(luaL_loadbuffer(L, kSetup, sizeof kSetup - 1, "=setup"), 1));
    }
    ~ScriptState() { KGE::LuaCloseState(); }

    bool Ready() const { return m_ready; }
    const std::string& Error() const { return m_error; }

    // Leaves the operation's function on the stack.
    void PushOperation(const char* name)
    {
        lua_getglobal(L, "Operations");
        lua_getfield(L, -1, name);
        lua_remove(L, -2);
    }

    // Calls what is on the stack with its arguments (loaded chunks take the ones pushed before them).
    bool Run(int loadStatus, int arguments)
    {
        if (loadStatus == 0) {
            if (arguments)
                lua_insert(L, -1 - arguments);
            if (lua_pcall(L, arguments, 0, 0) == 0)
                return true;
        }
        m_error = lua_tostring(L, -1);
        lua_pop(L, 1);
        return false;
    }

    lua_State* L = nullptr;

private:
    bool m_ready = false;
    std::string m_error = "no script state";
};

using Clock = std::chrono::steady_clock;

// Runs one operation from a collected heap with the collector stopped, for every coder alike: the
// figures are the coders' own work (the objects a decoder makes cost the collector the same whoever
// made them). Seconds.
double TimeOperation(ScriptState& script, const char* operation)
{
    lua_State* L = script.L;
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCSTOP, 0);
    script.PushOperation(operation);
    const Clock::time_point start = Clock::now();
    lua_call(L, 0, 1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    lua_pop(L, 1);
    lua_gc(L, LUA_GCRESTART, 0);
    return seconds;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// How a rival's time is set against the engine's: by the engine's (how many times faster the engine
// is), or the engine's by the rival's (how many times the rival's time the engine takes).
struct Rival {
    const char* operation;
    bool overEngine;
};

// The engine's operation and its rivals, run in turn in every iteration so that a machine whose speed
// drifts affects them alike; the figures are medians per table. The time shown is the engine's.
void Compare(benchmark::State& state, const char* engineOperation, std::vector<Rival> rivals)
{
    const int tables = int(state.range(0));
    ScriptState script(tables);
    if (!script.Ready())
        return state.SkipWithError(script.Error().c_str());
    std::vector<const char*> operations{engineOperation};
    for (const Rival& rival : rivals)
        operations.push_back(rival.operation);
    std::vector<std::vector<double>> times(operations.size());
    for (auto _ : state) {
        for (size_t i = 0; i < operations.size(); ++i)
            times[i].push_back(TimeOperation(script, operations[i]));
        state.SetIterationTime(times[0].back());
    }
    // Outside the timing: each result must be the records.
    for (const char* operation : operations) {
        lua_State* L = script.L;
        lua_getglobal(L, "CheckResult");
        lua_pushstring(L, operation);
        script.PushOperation(operation);
        lua_call(L, 0, 1);
        if (lua_pcall(L, 2, 1, 0) != 0 || !lua_toboolean(L, -1))
            return state.SkipWithError((std::string(operation) + " did not give the records back").c_str());
        lua_pop(L, 1);
    }
    auto coder = [](const char* operation) { return std::string(std::strchr(operation, '/') + 1); };
    const double engine = Median(times[0]);
    state.counters["engine ns/table"] = 1e9 * engine / tables;
    for (size_t i = 0; i < rivals.size(); ++i) {
        const double rival = Median(times[i + 1]);
        const std::string name = coder(rivals[i].operation);
        state.counters[name + " ns/table"] = 1e9 * rival / tables;
        if (rivals[i].overEngine)
            state.counters[name + "/engine"] = rival / engine;
        else
            state.counters["engine/" + name] = engine / rival;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * tables);
}

} // namespace

void RegisterSerializerBenchmarks(bool check)
{
    const std::vector<int64_t> tableCounts =
        check ? std::vector<int64_t>{1000} : std::vector<int64_t>{1000, 10000, 30000};
    auto add = [&](const char* name, const char* engine, std::vector<Rival> rivals) {
        benchmark::internal::Benchmark* benchmark =
            benchmark::RegisterBenchmark(name, Compare, engine, rivals)->UseManualTime()->Unit(benchmark::kMillisecond);
        for (const int64_t tables : tableCounts)
            benchmark->Arg(tables);
    };
    add("Compare/Serialize", "Serialize/engine", {{"Serialize/msgpack-lua", true}});
    add("Compare/Unserialize", "Unserialize/engine",
        {{"Unserialize/msgpack-lua", true}, {"Unserialize/constructors", false}});
}
