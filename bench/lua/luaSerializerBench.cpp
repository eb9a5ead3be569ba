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

// The growth from the smaller to the larger count, both decoded in one state in turn: the larger
// records stay alive beside the smaller ones, so both sizes meet the same heap.
const char kGrowthSetup[] = R"(
local small, large = ...
local all = {}
Operations = {}
for _, n in ipairs({small, large}) do
  local records = MakeRecords(n)
  local message, values = Serialize(records), RecordValues(records)
  all[n] = records
  Operations["Unserialize/engine/" .. n] = function() return Unserialize(message) end
  Operations["Unserialize/constructors/" .. n] = function() return BuildFromConstructors(values, n) end
end
function CheckResult(operation, result)
  local records = all[tonumber(operation:match("%d+$"))]
  return #result == #records and DeepEqual(result, records)
end
)";

class ScriptState {
public:
    explicit ScriptState(std::vector<int> tables, const char* setup = kSetup, size_t setupLength = sizeof kSetup - 1)
    {
        KGE::g_pLuaState = KGE::LuaCreateState();
        L = KGE::g_pLuaState;
        if (!L)
            return;
        KGE::LuaRegisterSerializer(L);
        const std::string folder = BENCH_LUA_SCRIPTS;
        if (!Run(luaL_loadfile(L, (folder + "/msgpackCodec.lua").c_str()), 0) ||
            !Run(luaL_loadfile(L, (folder + "/serializerData.lua").c_str()), 0))
            return;
        for (const int count : tables)
            lua_pushinteger(L, count);
        m_ready = Run(luaL_loadbuffer(L, setup, setupLength, "=setup"), int(tables.size()));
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

// Outside the timing: each operation's result must be the records.
bool GiveTheRecordsBack(benchmark::State& state, ScriptState& script, const std::vector<std::string>& operations)
{
    lua_State* L = script.L;
    for (const std::string& operation : operations) {
        lua_getglobal(L, "CheckResult");
        lua_pushstring(L, operation.c_str());
        script.PushOperation(operation.c_str());
        lua_call(L, 0, 1);
        if (lua_pcall(L, 2, 1, 0) != 0 || !lua_toboolean(L, -1)) {
            state.SkipWithError((operation + " did not give the records back").c_str());
            return false;
        }
        lua_pop(L, 1);
    }
    return true;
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
    ScriptState script({tables});
    if (!script.Ready())
        return state.SkipWithError(script.Error().c_str());
    std::vector<std::string> operations{engineOperation};
    for (const Rival& rival : rivals)
        operations.push_back(rival.operation);
    std::vector<std::vector<double>> times(operations.size());
    for (auto _ : state) {
        for (size_t i = 0; i < operations.size(); ++i)
            times[i].push_back(TimeOperation(script, operations[i].c_str()));
        state.SetIterationTime(times[0].back());
    }
    if (!GiveTheRecordsBack(state, script, operations))
        return;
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

// Decoding the smaller and the larger count in turn, by the engine and by constructors: each one's
// median time per table at both counts, and how much a table of the larger count costs over one of
// the smaller. The time shown is the engine's at the larger count. A fixed count of rounds: a time
// budget gives the larger count too few of them for a steady median.
void Growth(benchmark::State& state, int small, int large)
{
    ScriptState script({small, large}, kGrowthSetup, sizeof kGrowthSetup - 1);
    if (!script.Ready())
        return state.SkipWithError(script.Error().c_str());
    const std::vector<std::pair<std::string, int>> runs{
        {"engine", small}, {"engine", large}, {"constructors", small}, {"constructors", large}};
    std::vector<std::string> operations;
    for (const auto& [coder, tables] : runs)
        operations.push_back("Unserialize/" + coder + "/" + std::to_string(tables));
    std::vector<std::vector<double>> times(operations.size());
    for (auto _ : state) {
        for (size_t i = 0; i < operations.size(); ++i)
            times[i].push_back(TimeOperation(script, operations[i].c_str()));
        state.SetIterationTime(times[1].back());
    }
    if (!GiveTheRecordsBack(state, script, operations))
        return;
    for (size_t i = 0; i < runs.size(); i += 2) {
        const std::string& coder = runs[i].first;
        const double smallPerTable = Median(times[i]) / small, largePerTable = Median(times[i + 1]) / large;
        state.counters[coder + " ns/table " + std::to_string(small)] = 1e9 * smallPerTable;
        state.counters[coder + " ns/table " + std::to_string(large)] = 1e9 * largePerTable;
        state.counters[coder + " growth"] = largePerTable / smallPerTable;
    }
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
    benchmark::RegisterBenchmark("Growth/Unserialize", Growth, 1000, check ? 2000 : 30000)
        ->Iterations(check ? 1 : 25)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}
