// Saving and loading the scripts' block of a save game while the state that is saved stays alive,
// as in a running game: the heap must hold the running state, the save's references and the loaded
// state at once. States of 40, 100 and 200 MB of entity-like tables: the first heap block takes the
// smaller ones twice over, the largest makes the heap grow. Bytes are the state's: saved and loaded
// per second.
#include "luaSaveLoadBench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/persist/luaPluto.h"
#include "KGE/lua/persist/luaSaveGame.h"
#include "KGE/lua/luaState.h"
#include "KSL/data/crPersistStream.h"
#include "KSL/fs/fsBlockStream.h"
#include "KSL/fs/fsMemBlock.h"

namespace {

// The sample game's hooks: GameData travels whole. Units are filled in until the heap holds the
// megabytes asked for.
const char kScripts[] = R"(
GameData = {}
function GetLuaSaveGameData() return {}, GameData end
function GetLuaLoadGamePermanents() return {} end
function LuaLoadGameData(data) GameData = data end
function MakeUnits(megabytes)
  local units, i = {}, 0
  while collectgarbage("count") < megabytes * 1024 do
    i = i + 1
    local unit = {id = i, name = "unit " .. i, owner = i % 8, hp = 100, x = i * 7, y = i * 13, orders = {}}
    for f = 1, 14 do unit["stat" .. f] = i + f end
    units[i] = unit
  end
  GameData.units, GameData.count = units, i
end
function Intact()
  local units = GameData.units
  return #units == GameData.count and units[GameData.count].name == "unit " .. GameData.count and
         units[1].stat14 == 15
end
)";

void SaveAndLoad(benchmark::State& state)
{
    const int megabytes = int(state.range(0));
    KGE::g_pLuaState = KGE::LuaCreateState();
    lua_State* L = KGE::g_pLuaState;
    KGE::LuaOpenPluto(L);
    KGE::LuaRegisterSavegamePermanents(L);
    if (luaL_dostring(L, kScripts) != 0)
        return state.SkipWithError(lua_tostring(L, -1));
    lua_getglobal(L, "MakeUnits");
    lua_pushinteger(L, megabytes);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return KGE::LuaCloseState();
    }
    const double stateBytes = 1024.0 * lua_gc(L, LUA_GCCOUNT, 0);

    KSL::RCPtr<KSL::IBlock> saved;
    double saveSeconds = 0, loadSeconds = 0;
    const char* error = nullptr;
    for (auto _ : state) {
        KSL::CreateMemBlock(saved, 1 << 20);
        KSL::RCPtr<KSL::IWriteStream> writer;
        KSL::CreateWriteBlockStream(writer, saved);
        KSL::RCPtr<KSL::CStreamPSWrite> out = new KSL::CStreamPSWrite(writer);
        auto start = std::chrono::steady_clock::now();
        error = KGE::LuaSaveGameData(out.Get());
        if (!error)
            error = out->Close();
        saveSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (error)
            break;
        KSL::RCPtr<KSL::IReadStream> reader;
        KSL::CreateReadBlockStream(reader, saved);
        KSL::RCPtr<KSL::CStreamPSRead> in = new KSL::CStreamPSRead(reader);
        start = std::chrono::steady_clock::now();
        error = KGE::LuaLoadGameData(in.Get());
        loadSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (error)
            break;
        state.SetIterationTime(saveSeconds + loadSeconds);
        saveSeconds = loadSeconds = 0;
    }
    if (error) {
        state.SkipWithError(error);
        return KGE::LuaCloseState();
    }
    lua_getglobal(L, "Intact");
    lua_call(L, 0, 1);
    if (!lua_toboolean(L, -1))
        state.SkipWithError("the loaded state is not the saved one");
    state.counters["state MB"] = stateBytes / (1 << 20);
    state.counters["saved MB"] = double(saved->GetSize()) / (1 << 20);
    state.counters["heap MB"] = double(KGE::LuaHeapReservedBytes()) / (1 << 20);
    state.SetBytesProcessed(int64_t(state.iterations() * stateBytes));
    KGE::LuaCloseState();
}

} // namespace

void RegisterSaveLoadBenchmarks(bool check)
{
    benchmark::internal::Benchmark* benchmark =
        benchmark::RegisterBenchmark("SaveLoad/state", SaveAndLoad)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark->Arg(check ? 4 : 40);
    if (!check)
        benchmark->Arg(100)->Arg(200);
}
