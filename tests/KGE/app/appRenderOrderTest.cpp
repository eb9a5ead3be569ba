// The order of the render thread's frame steps, the script thread's per-frame work, the game render
// hook and the distance-modifier refresh, seen through a recording renderer and map.
#include "AppFixture.h"
#include "KGE/app/appDistanceModifiers.h"
#include "KGE/app/appGameRenderHook.h"
#include "KGE/app/appRenderEngine.h"
#include "KGE/editor/edEditor.h"
#include "KGE/map/geMap.h"
#include "KR/dev/krConfigVars.h"
#include "KR/dev/krRenderTrace.h"
#include "KR/dev/krShaderCache.h"

#include <string>
#include <vector>

namespace {

using Steps = std::vector<std::string>;

// Records each step the frame asks of the renderer.
class RecordingEngine : public KGE::IRenderEngine {
public:
    // The tests set the first two fields to choose what the renderer answers. The two times keep
    // the last values passed in.
    bool canRender = true;
    bool screenshotWritten = false;
    uint32_t gameTime = 0;
    int32_t animTime = 0;
    plat::Event frameEvent{true, false};

    bool CanRender() override { return canRender; }
    void ChangeVideoMode() override { Step("ChangeVideoMode"); }
    void UpdateSky() override { Step("UpdateSky"); }
    void UpdateTextures() override { Step("UpdateTextures"); }
    void PrecompileShaders() override { Step("PrecompileShaders"); }
    void GenerateBillboards() override { Step("GenerateBillboards"); }
    void DrawUIFrame() override { Step("DrawUIFrame"); }
    void DrawFrame() override { Step("DrawFrame"); }
    void ClearFrameFinished() override { Step("ClearFrameFinished"); }
    bool HasParticleSystem() override { return true; }
    void BuildFrame() override {}
    void FlushFrames() override {}
    void SetTerrain(void*, void*) override {}
    bool HasTerrain() override { return false; }
    bool IsLateInitDone() override { return true; }
    void LateInit() override {}
    void PostInit() override {}
    void SetGameTime(uint32_t time) override { gameTime = time; }
    void SetAnimTime(int32_t time) override { animTime = time; }
    void RequestScreenshot(const std::string&) override {}
    bool IsScreenshotWritten() override { return screenshotWritten; }
    void Shutdown() override {}
    plat::Event& FrameEvent() override { return frameEvent; }
    uint32_t PresentedFrames() override { return 0; }
    bool IsPausedFrameBuilt() override { return false; }
    bool TakeFlush() override { return false; }
    bool IsVSync() override { return false; }
    uint32_t BuiltFrames() override { return 0; }

private:
    // Steps go into the same trace that the engine code writes to, so calls on this renderer and
    // steps such as UIL::UpdatePerFrame end up in one list in their true order.
    static void Step(const char* name) { KR::RenderTrace::Step(name); }
};

// Records the map calls in the same trace as the renderer. The fixed size of 6400 by 3200
// determines the far corner expected by the distance-modifier test.
class RecordingMap : public KGE::CMap {
public:
    KSL::Point GetSize() override { return {6400, 3200}; }
    void ProcessQueue() override { KR::RenderTrace::Step("IMap::ProcessQueue"); }
    void AddBillboardDirty(const KSL::Point& p) override
    {
        // The coordinates are part of the step, so a test can check which points were marked and
        // not just how many.
        KR::RenderTrace::Step(("AddBillboardDirty " + std::to_string(p.x) + "," + std::to_string(p.y)).c_str());
    }
    void AddMinimapDirty(const KSL::Point&) override {}
    void EnumAll(KGE::IMapEnum&) override { KR::RenderTrace::Step("EnumAll"); }
    void EnumDetached(KGE::IMapEnum&) override { KR::RenderTrace::Step("EnumDetached"); }
    void EnumOutside(KGE::IMapEnum&) override { KR::RenderTrace::Step("EnumOutside"); }
};

// Holds the map as a member, so the map lives exactly as long as its realm.
class MappedRealm : public KGE::Realm {
public:
    KGE::IMap* GetMap() override { return &map; }
    RecordingMap map;
};

class RenderOrderTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The engine and the list of steps are members of the fixture, but the code under test
        // reaches them through global pointers. TearDown has to clear both pointers before the
        // members are destroyed.
        KGE::SetRenderEngineOverride(&engine);
        KR::RenderTrace::Attach(&steps);
        Run("SetVar('kr.RenderUnfocused', 1)");
    }
    void TearDown() override
    {
        KR::RenderTrace::Attach(nullptr);
        KGE::SetRenderEngineOverride(nullptr);
        Run("SetVar('kr.RenderUnfocused', 0)");
        // The base fixture goes last because the script call above still needs its Lua state.
        AppTest::TearDown();
    }
    // Hands over the steps so far and leaves the list empty, so each check covers only what ran
    // since the one before.
    Steps Take() { return std::exchange(steps, {}); }

    RecordingEngine engine;
    Steps steps;
};

TEST_F(RenderOrderTest, SceneAndInterfaceFramesRunTheirStepsInOrder)
{
    KGE::Game::DrawFrame();
    // A scene frame updates sky and textures before the video-mode change, while an interface
    // frame changes the mode first.
    EXPECT_EQ(Take(), (Steps{"UpdateSky", "UpdateTextures", "ChangeVideoMode", "GenerateBillboards", "DrawFrame"}));

    // A precompile request is carried out once, by the next scene frame.
    KR::g_bPrecompileShaders = true;
    KGE::Game::DrawUIFrame();
    // The interface frame leaves the precompile request pending. The first of the two scene frames
    // below carries it out, and the second runs without it.
    EXPECT_EQ(Take(), (Steps{"ChangeVideoMode", "UpdateSky", "UpdateTextures", "DrawUIFrame"}));
    KGE::Game::DrawFrame();
    KGE::Game::DrawFrame();
    EXPECT_EQ(Take(), (Steps{"UpdateSky", "UpdateTextures", "ChangeVideoMode", "PrecompileShaders", "GenerateBillboards",
                             "DrawFrame", "UpdateSky", "UpdateTextures", "ChangeVideoMode", "GenerateBillboards",
                             "DrawFrame"}));

    // A device that cannot draw stops both after the video-mode change.
    engine.canRender = false;
    KGE::Game::DrawFrame();
    KGE::Game::DrawUIFrame();
    // The first three steps are from the scene frame, the last one from the interface frame.
    EXPECT_EQ(Take(), (Steps{"UpdateSky", "UpdateTextures", "ChangeVideoMode", "ChangeVideoMode"}));
}

TEST_F(RenderOrderTest, EachModeClearsTheFinishedMarkFirst)
{
    KGE::Game::GameFrame& frame = *KGE::Game::g_pGameFrame;
    // Lists the full steps for each mode. The unknown mode 7 shows that clearing the mark does not
    // depend on the mode being recognised.
    const struct {
        int mode;
        Steps expected;
    } cases[] = {
        {KGE::Game::kModeInterface,
         {"ClearFrameFinished", "UIL::UpdatePerFrame", "ChangeVideoMode", "UpdateSky", "UpdateTextures", "DrawUIFrame"}},
        {KGE::Game::kModeUI,
         {"ClearFrameFinished", "ChangeVideoMode", "UpdateSky", "UpdateTextures", "DrawUIFrame",
          "DTM::ProcessMemoryYield"}},
        {KGE::Game::kModeMovie,
         {"ClearFrameFinished", "UpdateSky", "UpdateTextures", "ChangeVideoMode", "GenerateBillboards", "DrawFrame"}},
        {7, {"ClearFrameFinished"}},
    };
    for (const auto& c : cases) {
        KGE::Game::g_RenderMode = c.mode;
        KGE::Game::RenderByMode(frame);
        EXPECT_EQ(Take(), c.expected) << "mode " << c.mode;
    }
    // The interface mode lets the particle thread run.
    EXPECT_TRUE(engine.frameEvent.Wait(0));
    // The mode is a global, so the interface mode is put back for later tests.
    KGE::Game::g_RenderMode = KGE::Game::kModeInterface;
}

TEST_F(RenderOrderTest, ScriptFrameWorkRunsInterfaceSignalMapCodeRenderablesAndParticlesInOrder)
{
    // The lambda captures nothing, which lets it convert to the plain function pointer Lua takes.
    // It returns 0 because it leaves no results on the stack.
    lua_register(L, "TraceStep", [](lua_State* state) {
        KR::RenderTrace::Step(lua_tostring(state, 1));
        return 0;
    });
    // Replaces the script function RaiseSignal with one that records the signal's name, which is
    // how "OnRender" gets into the list.
    Run("function RaiseSignal(name) TraceStep(name) end");
    KGE::g_pGameSession->StartRealm(new MappedRealm());
    {
        // The per-frame script work runs with the game lock held, and the inner block releases the
        // lock before the steps are checked.
        KSL::ScopedLock lock(KGE::g_GameLock);
        KGE::Game::PerFrameScriptWork();
    }
    EXPECT_EQ(Take(), (Steps{"UIL::UpdatePerFrame", "OnRender", "IMap::ProcessQueue", "UpdateCodeRenderables",
                             "Particles::Update"}));
}

TEST_F(RenderOrderTest, DistanceModifierChangeRefreshesTheWholeMapOncePerMark)
{
    KGE::g_pGameSession->StartRealm(new MappedRealm());
    // Marks left from earlier changes would cause a refresh, so both are cleared and the first
    // call must do nothing.
    KR::cv::kr_DistanceModifier.ClearTouched();
    KR::cv::kr_BillboardDistanceModifier.ClearTouched();
    KGE::Game::UpdateDistanceModifiers();
    EXPECT_TRUE(Take().empty());

    // The two points are opposite corners of the map: with a size of 6400 by 3200 the last point
    // is 6399,3199. Three enumerations then go through the objects.
    const Steps refresh = {"AddBillboardDirty 0,0", "AddBillboardDirty 6399,3199", "EnumAll", "EnumDetached",
                           "EnumOutside"};
    Run("SetVar('kr.DistanceModifier', 150) SetVar('kr.BillboardDistanceModifier', 50)");
    // One mark per built frame: the billboard modifier's first, then the general one's.
    KGE::Game::UpdateDistanceModifiers();
    EXPECT_EQ(Take(), refresh);
    KGE::Game::UpdateDistanceModifiers();
    EXPECT_EQ(Take(), refresh);
    // Each of the two calls above used up one mark, so a third finds nothing to refresh.
    KGE::Game::UpdateDistanceModifiers();
    EXPECT_TRUE(Take().empty());
}

TEST_F(RenderOrderTest, BuiltFramesTakeTheSessionsGameAndAnimationClocks)
{
    KGE::GameSession::TimeState& time = KGE::g_pGameSession->Time();
    // The two clocks get different values, so mixing them up would be noticed.
    time.gameTime = 1234;
    time.animTime = 5678;
    KGE::Game::BuildSceneFrame(engine, 0, false);
    EXPECT_EQ(engine.gameTime, 1234u);
    EXPECT_EQ(engine.animTime, 5678);
}

// Counts its updates and ignores everything else. It answers false to IsActive, and the hook test
// still expects an update, so the hook must not depend on that answer.
class RecordingEditor : public EDIT::IEditor {
public:
    void Enter() override {}
    void Leave() override {}
    void Update() override { ++updates; }
    bool IsActive() override { return false; }
    void SetRealm(KGE::Realm*) override {}
    void ResetTerrain() override {}
    int updates = 0;
};

TEST_F(RenderOrderTest, ScreenshotWrittenAsksTheRenderer)
{
    EXPECT_EQ(Eval("ScreenshotWritten()"), "false");
    engine.screenshotWritten = true;
    EXPECT_EQ(Eval("ScreenshotWritten()"), "true");
    // Without the override the answer is false, although the recording engine would still say
    // true.
    KGE::SetRenderEngineOverride(nullptr);
    EXPECT_EQ(Eval("ScreenshotWritten()"), "false");
    KGE::SetRenderEngineOverride(&engine);
}

TEST_F(RenderOrderTest, CursorMarkerAndEditorDrawAfterTheMainViewOnly)
{
    KGE::Game::GameFrame& frame = *KGE::Game::g_pGameFrame;
    KR::CursorState cursor;
    frame.cursorState = &cursor;
    RecordingEditor editor;
    KGE::Game::GameRenderHook hook(frame);
    // Goes through the phases with no editor and before the terrain cursor is switched on. The
    // checks at the end cover both passes together, so an extra marker or update in this one would
    // fail them.
    for (int phase = 0; phase <= 9; ++phase)
        hook.OnRenderPhase(phase);
    frame.editor = &editor;
    Run("SetVar('kr.RenderTerrainCursor', 1)");
    for (int phase = 0; phase <= 9; ++phase)
        hook.OnRenderPhase(phase);
    Run("SetVar('kr.RenderTerrainCursor', 0)");
    // The second pass covers ten phases, yet the marker and the editor each run once.
    EXPECT_EQ(editor.updates, 1);
    EXPECT_EQ(Take(), Steps{"DrawCursorMarker"});
    // The frame is global while the cursor and the editor are locals of this test, so its pointers
    // to them are cleared before they go out of scope.
    frame.editor = nullptr;
    frame.cursorState = nullptr;
}

} // namespace
