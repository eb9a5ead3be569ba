/*
 * Drives the renderer from Lua chunks and from its variables, then checks the device, the globals
 * and the engine that result. A Script runs chunks in the state of a ScriptValues object and reads
 * results back from the Lua stack. Video mode, reload and shader version requests are only noted
 * when a script makes them; ChangeVideoMode or ApplyRenderSettings carries them out later, so
 * those tests look both before and after that call. The InitRenderEngine tests start an engine
 * themselves: they need a window backend set beforehand and must stop the engine at the end.
 */
#include "EngineFixture.h"
#include "FakeShaderCache.h"
#include "TraceRecorder.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KR/dev/device/krVarChanges.h"
#include "KR/terrain/trTerrain.h"
#include "KSL/mem/memStatsSender.h"

#include "KGE/lua/utility/luaUtilityLib.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krDeviceInfo.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/scene/engine/krDeviceScript.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <utility>

namespace {

// Runs a chunk in the test's own script state with the engine's functions registered.
class Script {
public:
    // The state is borrowed, so the ScriptValues object has to be declared before the Script and
    // outlive it.
    explicit Script(krtest::ScriptValues& values) : L(values.State()) { KR::RegisterEngineScriptFunctions(L); }
    // ASSERT_EQ can only stand in a function returning void, so results stay on the Lua stack for
    // Int and Text to fetch.
    void Run(const char* chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1); }
    int Int(const char* expression)
    {
        // The chunk leaves its single result on top of the stack, and popping it keeps the stack
        // level over many calls. A Lua boolean reads as 0 here, which is why callers write "and 1
        // or 0".
        Run((std::string("return ") + expression).c_str());
        const int value = int(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return value;
    }
    std::string Text(const char* expression)
    {
        Run((std::string("return ") + expression).c_str());
        // Copied before the pop, because Lua owns the characters and may free them once the value
        // is off the stack. A nil result becomes an empty string.
        std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return value;
    }
    lua_State* L;
};

} // namespace

TEST(GpuClass, RequestsAgainstAShaderModelThreeAdapter)
{
    EXPECT_EQ(KR::GetPixelShaderVersion(), 0x300);
    // A class asked for by name is returned as given, even one below what the adapter can do; only
    // the empty name takes the class from the adapter.
    EXPECT_STREQ(KR::GetGPUClass("GPU_DX81").c_str(), "GPU_DX81");
    EXPECT_STREQ(KR::GetGPUClass("").c_str(), "GPU_DX9");
    EXPECT_STREQ(KR::GetGPUClass("GPU_DX7").c_str(), "GPU_DX7");
    EXPECT_FALSE(KR::IsOlderAtiAdapter());
}

TEST(GpuClass, InstanceCapFollowsTheClass)
{
    krtest::ScriptValues vars;
    // Zero asks for the class's own cap, 32 for GPU_DX9 and 7 for GPU_DX81; another number such as
    // 5 is taken as it is.
    EXPECT_EQ(KR::GetInstanceCap(0), 32);
    EXPECT_EQ(KR::GetInstanceCap(5), 5);
    vars.Set(KR::cv::kr_RenderPath, "GPU_DX81");
    EXPECT_STREQ(KR::GetCurrentGPUClass().c_str(), "GPU_DX81");
    EXPECT_EQ(KR::GetInstanceCap(0), 7);
    vars.Set(KR::cv::kr_MaxInstanceCap, 3);
    // The variable reaches the global at once, without a call of ApplyRenderSettings.
    EXPECT_EQ(KR::g_MaxInstances.load(), 3);
    vars.Set(KR::cv::kr_RenderPath, "");
    EXPECT_STREQ(KR::GetCurrentGPUClass().c_str(), "GPU_DX9");
    // g_MaxInstances is global and outlives this test, so it is left at 1 instead of 3.
    vars.Set(KR::cv::kr_MaxInstanceCap, 1);
}

TEST(DeviceInfo, GpuIdIsKnownBeforeAnyDevice)
{
    // The program's version comes from "Version.txt" of the file system.
    KSL::RCPtr<KSL::IFileSystem> fs;
    ASSERT_EQ(KSL::CreateNativeFS(fs), nullptr);
    KSL::FS::SetRoot(fs);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // GetGpuId reads it.
    std::ofstream("Version.txt") << "1.2.0.7";
    const int first = KR::GetGpuId();
    EXPECT_NE(first, -1);
    std::ofstream("Version.txt") << "2.0.0.7";
    EXPECT_NE(KR::GetGpuId(), first) << "a new build gives a new number";
    // The file lies in the file system's real directory and would give later tests this version if
    // it stayed.
    std::filesystem::remove("Version.txt");
    KSL::FS::Shutdown();
    EXPECT_EQ(KR::GetGpuVendorMethod(), 0) << "no vendor resolve path on this platform";
    EXPECT_GT(KR::GetVideoMemoryMB(), 0);
}

TEST_F(EngineTest, HardwareTableAsksForVideoMemoryOnlyWhenTold)
{
    Script script(vars);
    script.Run("info = kr.GetHardwareInfo(false)");
    // Zero stands for "not asked"; the same field is positive when the argument is true.
    EXPECT_EQ(script.Int("info.videomem"), 0);
    EXPECT_EQ(script.Int("info.pixelshader"), 0x300);
    EXPECT_FALSE(script.Text("info.gpu").empty());
    EXPECT_GT(script.Int("kr.GetHardwareInfo(true).videomem"), 0);
    EXPECT_EQ(script.Int("kr.GetHardwareDeviceID()"), KR::GetGpuId());
}

TEST_F(EngineTest, ScriptsRequestVideoModesAndReadTheirStatus)
{
    Script script(vars);
    script.Run("kr.ChangeVideoMode(400, 300, 32, 0, false, false)");
    // The script call only queues the mode. Status 1 means it is still waiting, and 0 follows once
    // the engine has carried it out.
    EXPECT_EQ(script.Int("kr.VideoModeChangeStatus()"), 1);
    engine->ChangeVideoMode();
    EXPECT_EQ(script.Int("kr.VideoModeChangeStatus()"), 0);
    EXPECT_EQ(KR::g_PresentParams.backBufferHeight, 300u);
}

TEST_F(EngineTest, ReloadReappliesTheSettingsOnce)
{
    Script script(vars);
    vars.Set(KR::cv::kr_Wireframe, 1);
    KR::ApplyRenderSettings();
    EXPECT_EQ(KR::g_FillMode, 2u);
    // Changes the device behind the variable's back. If the variable were applied again the mode
    // would return from 3 to 2, so a 3 that stays proves it was not.
    engine->GetDevice()->SetWireframe(false);
    KR::ApplyRenderSettings();
    EXPECT_EQ(KR::g_FillMode, 3u) << "an unchanged variable is not applied again";
    script.Run("kr.Reload()");
    KR::ApplyRenderSettings();
    EXPECT_EQ(KR::g_FillMode, 2u);
    engine->GetDevice()->SetWireframe(false);
    KR::ApplyRenderSettings();
    EXPECT_EQ(KR::g_FillMode, 3u) << "a reload lasts one frame";
    // Switched off and applied here, so that no wireframe state or pending change is left behind.
    vars.Set(KR::cv::kr_Wireframe, 0);
    KR::ApplyRenderSettings();
}

// A change of the level-of-detail switch rebuilds the terrain's levels once, in the terrain's next
// update, and is settled by it: the following frames neither rebuild nor see a change.
TEST_F(EngineTest, TheLevelOfDetailSwitchRebuildsTheTerrainOnce)
{
    KGE::Terrain ground;
    ground.SetSize(33, 33);
    int map = 0;
    engine->SetTerrain(&map, &ground);
    const auto priorities = [] {
        std::vector<int> found;
        for (const auto& [priority, sender] : KSL::GetStatsSenders())
            found.push_back(priority);
        return found;
    };
    // The terrain's own statistics sender stands between its renderer's and the grass's while it lives.
    const std::vector<int> withTerrain = priorities();
    const auto terrainStats = std::find(withTerrain.begin(), withTerrain.end(), 501);
    // Has to hold before the neighbours are read: std::next of the end iterator is undefined.
    ASSERT_NE(terrainStats, withTerrain.end());
    EXPECT_EQ(*std::prev(terrainStats), 500);
    EXPECT_EQ(*std::next(terrainStats), 550);
    krtest::TraceRecorder trace;
    vars.Set(KR::cv::kr_UseTerrainLOD, 1);
    // The first frame may rebuild; the other two are there to show that the count stays at 1.
    for (int frame = 0; frame < 3; ++frame) {
        KR::ApplyRenderSettings();
        engine->m_pTerrain->ApplyTerrainChanges();
    }
    EXPECT_EQ(std::count(trace.steps.begin(), trace.steps.end(), "TerrainRenderer::RebuildLods"), 1) << trace.Dump();
    EXPECT_FALSE(KR::TakeVarChanged(KR::cv::kr_UseTerrainLOD));
    vars.Set(KR::cv::kr_UseTerrainLOD, 0);
    KR::ApplyRenderSettings();
    // `ground` lives on this stack, so the engine must let go of it before the test returns. The
    // terrain's sender, 501, has to be gone with it.
    engine->SetTerrain(nullptr, nullptr);
    const std::vector<int> without = priorities();
    EXPECT_EQ(std::count(without.begin(), without.end(), 501), 0);
}

TEST(DeviceScript, RecalcShaderVersionIsCarriedOutByTheNextFrameWhenACacheExists)
{
    krtest::ScriptValues vars;
    Script script(vars);
    // The running cache, if any, is set aside so that the first request meets none.
    KR::IShaderCache* const previous = std::exchange(KR::g_pShaderCache, nullptr);
    krtest::FakeShaderCache cache;
    script.Run("kr.RecalcShaderVersion()");
    KR::ApplyRenderSettings();
    KR::g_pShaderCache = &cache;
    KR::ApplyRenderSettings();
    EXPECT_EQ(cache.recalculations, 0) << "a request made while there was no cache is not kept";
    // Two requests before one frame come to a single recalculation, and the second frame adds no
    // other.
    script.Run("kr.RecalcShaderVersion() kr.RecalcShaderVersion()");
    EXPECT_EQ(cache.recalculations, 0) << "the script thread leaves the cache to the render thread";
    KR::ApplyRenderSettings();
    KR::ApplyRenderSettings();
    // Put back before `cache` goes out of scope, or the global would point at a dead object.
    KR::g_pShaderCache = previous;
    EXPECT_EQ(cache.recalculations, 1);
}

TEST(DeviceScript, SafeModeIsTheScriptMachinesFlag)
{
    krtest::ScriptValues vars;
    Script script(vars);
    KGE::g_bSafeMode = true;
    EXPECT_EQ(script.Int("kr.IsSafeMode() and 1 or 0"), 1);
    KGE::g_bSafeMode = false;
    EXPECT_EQ(script.Int("kr.IsSafeMode() and 1 or 0"), 0);
}

TEST(InitRenderEngine, StartsTheEngineAtTheScriptsDefaultSize)
{
    // The window backend has to be in place before the script starts the engine, which creates its
    // window through it.
    KSL::Terminal::SetWindowBackend(std::make_unique<plat::NullWindow>());
    krtest::ScriptValues vars;
    Script script(vars);
    script.Run("started = InitRenderEngine(1, 1, 320, 200)");
    ASSERT_NE(KR::g_pEngine, nullptr);
    EXPECT_EQ(script.Int("started and 1 or 0"), 1);
    int w = 0, h = 0;
    KR::g_pEngine->GetDevice()->GetRenderTargetSize(0, w, h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_TRUE(KR::RenderDevice::IsRenderThread());
    EXPECT_NE(KR::g_pEngine->m_pCursor, nullptr);
    // No fixture tears this engine down, so the test stops it itself.
    krtest::StopEngine();
}

// Only the whole four sizes are read; a game that gives fewer still gets its renderer.
TEST(InitRenderEngine, OtherArgumentCountsStartWithTheDefaults)
{
    // Two, one and three arguments: every one of them must end at 1024 x 768, without taking over
    // even the sizes it did give.
    for (const char* call : {"InitRenderEngine(800, 600)", "InitRenderEngine(640)", "InitRenderEngine(1, 1, 320)"}) {
        KSL::Terminal::SetWindowBackend(std::make_unique<plat::NullWindow>());
        krtest::ScriptValues vars;
        Script script(vars);
        script.Run((std::string("started = ") + call).c_str());
        ASSERT_NE(KR::g_pEngine, nullptr) << call;
        EXPECT_EQ(script.Int("started and 1 or 0"), 1) << call;
        int w = 0, h = 0;
        KR::g_pEngine->GetDevice()->GetRenderTargetSize(0, w, h);
        EXPECT_EQ(w, 1024) << call;
        EXPECT_EQ(h, 768) << call;
        krtest::StopEngine();
    }
}

TEST(InitRenderEngine, FailedStartLeavesNoEngineAndMayBeRetried)
{
    auto window = std::make_unique<plat::NullWindow>();
    window->SetFailCreate(true);
    KSL::Terminal::SetWindowBackend(std::move(window));
    krtest::ScriptValues vars;
    Script script(vars);
    script.Run("started = InitRenderEngine()");
    EXPECT_EQ(KR::g_pEngine, nullptr);
    EXPECT_EQ(script.Int("started and 1 or 0"), 0);

    KSL::Terminal::SetWindowBackend(std::make_unique<plat::NullWindow>());
    // The same script state tries again, now with a window that can be created.
    script.Run("started = InitRenderEngine()");
    ASSERT_NE(KR::g_pEngine, nullptr) << "the failed start must not count as a running renderer";
    EXPECT_EQ(script.Int("started and 1 or 0"), 1);
    krtest::StopEngine();
}

TEST(VideoModes, FilteredBySizeAndDepthWithTheirRatesGathered)
{
    // 640 x 480 falls below the smallest size and the 16-bit entry has the wrong depth. The three
    // entries left for 1024 x 768 have rates 75, 60 and 75, which become {60, 75}: sorted and
    // without the repeat. The modes themselves come out by rising width.
    const std::vector<KR::DisplaySetting> settings = {
        {1024, 768, 32, 75}, {640, 480, 32, 60},  {1024, 768, 16, 60}, {800, 600, 32, 60},
        {1024, 768, 32, 60}, {1024, 768, 32, 75}, {1280, 720, 32, 60},
    };
    const auto modes = KR::CollectVideoModes(settings, 800, 600, {32});
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0].width, 800);
    EXPECT_EQ(modes[1].width, 1024);
    EXPECT_EQ(modes[1].refreshRates, (std::vector<int>{60, 75}));
    EXPECT_EQ(modes[2].width, 1280);
    for (const auto& mode : modes)
        EXPECT_EQ(mode.bits, 32);
}
