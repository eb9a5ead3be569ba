// The order of the render thread's frame steps, the script thread's per-frame work, the game render
// hook and the distance-modifier refresh, seen through a recording renderer and map.
#include "AppFixture.h"
#include "RecordingRenderer.h"

#include "Src/app/appDistanceModifiers.h"
#include "Src/app/appGameRenderHook.h"
#include "Src/app/appGameState.h"
#include "Src/app/appWorldChange.h"
#include "KGE/lua/math/luaPoint.h"
#include "EDIT/core/edEditor.h"
#include "KGE/map/queries/geMap.h"
#include "KGE/map/passability/geWalkableSurfaces.h"
#include "KGE/map/terrain/geTerrain.h"
#include "Src/app/appCameraHost.h"
#include "KR/world/cameras/krCameraHost.h"
#include "KR/world/cameras/krCameraLua.h"
#include "KR/world/cameras/krMaxCam.h"
#include "KR/world/cameras/krRtsCam.h"
#include "KSL/term/crTerminal.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Steps = std::vector<std::string>;

// A map that writes the calls it gets into the same trace as the renderer, which puts both in one
// ordered list. Each enumeration is only noted and visits no object.
class RecordingMap : public KGE::CMap {
public:
    // The distance-modifier test relies on this size: the map's last point is 6399,3199.
    KSL::Point GetSize() override { return {6400, 3200}; }
    void ProcessQueue() override { KR::RenderTrace::Step("IMap::ProcessQueue"); }
    void AddBillboardDirty(const KSL::Point& p) override
    {
        KR::RenderTrace::Step(("AddBillboardDirty " + std::to_string(p.x) + "," + std::to_string(p.y)).c_str());
    }
    void AddMinimapDirty(const KSL::Point&) override {}
    void EnumAll(KGE::IMapEnum&) override { KR::RenderTrace::Step("EnumAll"); }
    void EnumDetached(KGE::IMapEnum&) override { KR::RenderTrace::Step("EnumDetached"); }
    void EnumOutside(KGE::IMapEnum&) override { KR::RenderTrace::Step("EnumOutside"); }
};

class MappedRealm : public KGE::Realm {
public:
    KGE::IMap* GetMap() override { return &map; }
    RecordingMap map;
};

// Puts the recording renderer in the engine's place and gathers renderer, map and script steps in
// one list. A test acts, then compares what Take returns with the steps it expects.
class RenderOrderTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        KGE::SetRenderEngineOverride(&engine);
        KR::RenderTrace::Attach(&steps);
        Run("SetVar('kr.RenderUnfocused', 1)");
    }
    void TearDown() override
    {
        // The trace and the override hold pointers to this fixture's members, so both are cleared
        // before the fixture is destroyed.
        KR::RenderTrace::Attach(nullptr);
        KGE::SetRenderEngineOverride(nullptr);
        Run("SetVar('kr.RenderUnfocused', 0)");
        AppTest::TearDown();
    }
    // Returns the steps since the last call and leaves the list empty, so each check sees only
    // what happened after the one before.
    Steps Take() { return std::exchange(steps, {}); }

    RecordingRenderer engine;
    Steps steps;
};

TEST_F(RenderOrderTest, SceneAndInterfaceFramesRunTheirStepsInOrder)
{
    KGE::Game::DrawFrame();
    EXPECT_EQ(Take(), (Steps{"UpdateSky", "UpdateTextures", "ChangeVideoMode", "GenerateBillboards", "DrawFrame"}));

    // A precompile request is carried out once, by the next scene frame.
    engine.shaderPrecompileRequested = true;
    // The interface frame leaves the precompile request standing: its steps lack
    // PrecompileShaders, and the scene frame after it takes the request.
    KGE::Game::DrawUIFrame();
    EXPECT_EQ(Take(), (Steps{"ChangeVideoMode", "UpdateSky", "UpdateTextures", "DrawUIFrame"}));
    KGE::Game::DrawFrame();
    KGE::Game::DrawFrame();
    EXPECT_EQ(Take(), (Steps{"UpdateSky", "UpdateTextures", "ChangeVideoMode", "PrecompileShaders",
                             "GenerateBillboards", "DrawFrame", "UpdateSky", "UpdateTextures", "ChangeVideoMode",
                             "GenerateBillboards", "DrawFrame"}));

    // A device that cannot draw stops both after the video-mode change.
    engine.canRender = false;
    KGE::Game::DrawFrame();
    KGE::Game::DrawUIFrame();
    // The scene frame gets three steps far; the interface frame adds only its ChangeVideoMode,
    // because its sky and texture updates come after the check.
    EXPECT_EQ(Take(), (Steps{"UpdateSky", "UpdateTextures", "ChangeVideoMode", "ChangeVideoMode"}));
}

TEST_F(RenderOrderTest, EachModeClearsTheFinishedMarkFirst)
{
    KGE::Game::GameFrame& frame = *KGE::Game::g_pGameFrame;
    // The interface and UI modes draw the same frame, but the first runs UpdateUILPerFrame before
    // it and the second ProcessMemoryYield after it. With mode 7 the mark is cleared and nothing
    // is drawn.
    const struct {
        int mode;
        Steps expected;
    } cases[] = {
        {KGE::Game::kModeInterface,
         {"ClearFrameFinished", "UpdateUILPerFrame", "ChangeVideoMode", "UpdateSky", "UpdateTextures", "DrawUIFrame"}},
        {KGE::Game::kModeUI,
         {"ClearFrameFinished", "ChangeVideoMode", "UpdateSky", "UpdateTextures", "DrawUIFrame", "ProcessMemoryYield"}},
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
    KGE::Game::g_RenderMode = KGE::Game::kModeInterface;
}

// Keeps the seconds of each Update, which shows both the time the camera was moved by and whether
// a frame was built at all.
class SecondsController : public KR::FrameController {
public:
    void OnAttach() override {}
    void OnDetach() override {}
    void Update(float seconds) override { updates.push_back(seconds); }
    std::vector<float> updates;
};

// A frame built on the scripts' demand moves the camera by the time the engine's clock stepped, not
// by a fixed rate; outside the movie mode it builds nothing.
TEST_F(RenderOrderTest, MovieFramesMoveTheCameraByTheEnginesFrameStep)
{
    KGE::Game::GameFrame& frame = *KGE::Game::g_pGameFrame;
    // The game frame outlives this test while the controller below is a local, so the old pointer
    // must go back before the end.
    KR::FrameController* saved = frame.controller;
    SecondsController controller;
    frame.controller = &controller;
    KGE::Game::g_RenderMode = KGE::Game::kModeMovie;
    // A step of 0 still reaches the controller as an Update of 0 seconds, and 1/24 must arrive
    // unrounded because the floats are compared exactly.
    for (const float step : {0.04f, 0.0f, 1.0f / 24.0f}) {
        engine.frameTimeStep = step;
        engine.frameEvent.Set();
        KGE::Game::RenderMovieFrame();
    }
    EXPECT_EQ(controller.updates, (std::vector<float>{0.04f, 0.0f, 1.0f / 24.0f}));
    KGE::Game::g_RenderMode = KGE::Game::kModeScene;
    engine.frameEvent.Set();
    KGE::Game::RenderMovieFrame();
    EXPECT_EQ(controller.updates.size(), 3u);
    KGE::Game::g_RenderMode = KGE::Game::kModeInterface;
    frame.controller = saved;
}

TEST_F(RenderOrderTest, ScriptFrameWorkRunsInterfaceSignalMapCodeRenderablesAndParticlesInOrder)
{
    lua_register(L, "TraceStep", [](lua_State* state) {
        KR::RenderTrace::Step(lua_tostring(state, 1));
        return 0;
    });
    // Replaces the scripts' signal function with one that traces the signal's name, which is how
    // OnRender gets into the list.
    Run("function RaiseSignal(name) TraceStep(name) end");
    // Without a realm that has a map there would be no queue to process and no IMap::ProcessQueue
    // step.
    KGE::g_pGameSession->StartRealm(new MappedRealm());
    {
        KSL::ScopedLock lock(KGE::g_GameLock);
        KGE::Game::PerFrameScriptWork();
    }
    EXPECT_EQ(Take(), (Steps{"UpdateUILPerFrame", "OnRender", "IMap::ProcessQueue", "UpdateCodeRenderables",
                             "ApplyCameraAttachedMoves", "UpdateParticles"}));
}

TEST_F(RenderOrderTest, AGameStateEndDropsParticleInstancesAndAWorldChangeRestartsTheirClocks)
{
    Take();
    KGE::g_pGameState->Stop();
    EXPECT_EQ(Take(), Steps{"ResetParticleInstances"});
    {
        KSL::ScopedLock lock(KGE::g_GameLock);
        KGE::Game::ChangeWorld("", "");
    }
    const Steps steps = Take();
    // Calling front() on an empty vector is undefined, so an empty trace must end the test here.
    // Only the first step is fixed; what follows it is left open.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "ResetParticleClocks");
}

TEST_F(RenderOrderTest, DistanceModifierChangeRefreshesTheWholeMapOncePerMark)
{
    KGE::g_pGameSession->StartRealm(new MappedRealm());
    KGE::Game::UpdateDistanceModifiers();
    EXPECT_TRUE(Take().empty());

    // The two marks are opposite corners, 0,0 and 6400-1,3200-1, so the dirty area spans the whole
    // map before its objects are enumerated.
    const Steps refresh = {"AddBillboardDirty 0,0", "AddBillboardDirty 6399,3199", "EnumAll", "EnumDetached",
                           "EnumOutside"};
    // One change mark taken per built frame.
    engine.distanceModifierChanges = 2;
    // Two marks give two refreshes, one for each call, and the third call finds none left.
    KGE::Game::UpdateDistanceModifiers();
    EXPECT_EQ(Take(), refresh);
    KGE::Game::UpdateDistanceModifiers();
    EXPECT_EQ(Take(), refresh);
    KGE::Game::UpdateDistanceModifiers();
    EXPECT_TRUE(Take().empty());
}

TEST_F(RenderOrderTest, BuiltFramesTakeTheSessionsGameAndAnimationClocks)
{
    KGE::GameSession::TimeState& time = KGE::g_pGameSession->Time();
    // The two clocks get different numbers, so a mix-up between them would show.
    time.gameTime = 1234;
    time.animTime = 5678;
    KGE::Game::BuildSceneFrame(engine, 0, false);
    EXPECT_EQ(engine.gameTime, 1234u);
    EXPECT_EQ(engine.animTime, 5678);
}

class RecordingEditor : public EDIT::IEditor {
public:
    void Enter() override {}
    void Leave() override {}
    void Update() override { ++updates; }
    // The hook calls Update on this editor although it reports itself inactive.
    bool IsActive() override { return false; }
    void SetRealm(KGE::Realm*) override {}
    void ResetTerrain() override {}
    std::vector<KGE::GameObject*> GetSelection() override { return {}; }
    int updates = 0;
};

TEST_F(RenderOrderTest, ScreenshotWrittenAsksTheRenderer)
{
    // Shots go to the user's writable folders only.
    for (const char* refused : {"write/x.png", "Data/x.png", "AppData/../x.png", "/tmp/x.png"}) {
        Run((std::string("WriteScreenshot('") + refused + "')").c_str());
        // A refused path does not become a request. AppData/../x.png begins in a permitted folder
        // but leaves it through the dots.
        EXPECT_EQ(engine.requestedShot, "") << refused;
    }
    Run("WriteScreenshot('AppData//shots/x.png')");
    EXPECT_EQ(engine.requestedShot, "AppData/shots/x.png");
    EXPECT_EQ(engine.requestedShotSize, std::make_pair(0, 0));
    Run("WriteScreenshot('AppData/small.png', 64, 48)");
    EXPECT_EQ(engine.requestedShot, "AppData/small.png");
    EXPECT_EQ(engine.requestedShotSize, std::make_pair(64, 48));

    EXPECT_EQ(Eval("ScreenshotWritten()"), "false");
    engine.screenshotWritten = true;
    EXPECT_EQ(Eval("ScreenshotWritten()"), "true");
    KGE::SetRenderEngineOverride(nullptr);
    EXPECT_EQ(Eval("ScreenshotWritten()"), "false");
    KGE::SetRenderEngineOverride(&engine);
}

TEST_F(RenderOrderTest, CursorMarkerAndEditorDrawAfterTheMainViewOnly)
{
    KGE::Game::GameFrame& frame = *KGE::Game::g_pGameFrame;
    frame.cursorState = &engine.cursorState;
    RecordingEditor editor;
    KGE::Game::GameRenderHook hook(frame);
    // This first pass has no editor and terrainCursorShown is not yet set; the trace expected
    // below holds a single step for both passes together.
    for (int phase = 0; phase <= 9; ++phase)
        hook.OnRenderPhase(phase);
    frame.editor = &editor;
    engine.terrainCursorShown = true;
    for (int phase = 0; phase <= 9; ++phase)
        hook.OnRenderPhase(phase);
    // Ten phases ran with the editor in place, yet just one of them updates it.
    EXPECT_EQ(editor.updates, 1);
    EXPECT_EQ(Take(), Steps{"DrawCursorDebug"});
    frame.editor = nullptr;
    frame.cursorState = nullptr;
}

TEST_F(RenderOrderTest, TheStrategyCameraRefreshesTheCursorsGroundPointsAtTheStartOfAFrame)
{
    KGE::Game::GameFrame& frame = *KGE::Game::g_pGameFrame;
    // The walkable surfaces are the process's: none may be left from a realm an earlier test made.
    KGE::WalkableSurfaces::Release();
    KGE::Terrain terrain;
    // 33 points span 32 cells of 2 m, a square of 64 m whose middle is the 32,32 the camera looks
    // at.
    terrain.SetSize(33, 33);
    KR::Camera camera;
    KR::CursorState& state = engine.cursorState;
    state.terrain = &terrain;
    frame.cursorState = &state;
    frame.camera = &camera;
    const KR::CameraFrame savedFrame = frame.cameraFrame;
    KR::Camera* savedCamera = frame.camera;
    KR::FrameController* savedController = frame.controller;
    frame.cameraFrame.LookAt({32, 32, 0}, {20, 10, 25}, {0, 0, 1});
    KSL::Terminal::SetActive(true);
    KGE::Game::GameRenderHook hook(frame);

    KR::RtsCam* strategy = KR::RtsCam::CreateForReading();
    for (KR::FrameController* controller :
         {static_cast<KR::FrameController*>(nullptr), static_cast<KR::FrameController*>(strategy)}) {
        // The null controller comes first. If its kSceneBegin refreshed the eye, the check in the
        // strategy camera's pass would find it already changed, so the loop also shows that a
        // missing controller refreshes nothing.
        frame.controller = controller;
        for (int phase = 0; phase <= 9; ++phase)
            if (phase != KR::RenderPhase::kSceneBegin)
                hook.OnRenderPhase(phase);
        EXPECT_EQ(state.eye, KSL::Point()) << "only the start of a frame refreshes";
        hook.OnRenderPhase(KR::RenderPhase::kSceneBegin);
    }
    // The eye at 20,10,25 m becomes world units of a hundredth: 20 x 100 = 2000.
    EXPECT_EQ(state.eye, KSL::Point(2000, 1000, 2500));
    EXPECT_EQ(state.centrePoint.z, 0) << "the flat ground under the screen centre";

    KSL::Terminal::SetActive(false);
    // The frame must stop pointing at the strategy camera before it is deleted; CreateForReading
    // left it to this test to free.
    frame.controller = savedController;
    delete strategy;
    frame.cameraFrame = savedFrame;
    frame.camera = savedCamera;
    frame.cursorState = nullptr;
    state = KR::CursorState();
}

// A game controller moves the view rather than a cursor: its ground point, which scripts read, is
// the ground under the screen centre that each frame of a ground-looking camera finds.
TEST_F(RenderOrderTest, ScriptsReadTheGameControllersGroundPointUnderTheScreenCentre)
{
    KGE::Game::GameFrame& frame = *KGE::Game::g_pGameFrame;
    KGE::WalkableSurfaces::Release();
    KGE::Terrain terrain;
    terrain.SetSize(33, 33); // flat, 64 m square
    KR::Camera camera;
    KR::CursorState& state = engine.cursorState;
    state.terrain = &terrain;
    frame.cursorState = &state;
    KR::Camera* savedCamera = frame.camera;
    frame.camera = &camera;
    const KR::CameraFrame savedFrame = frame.cameraFrame;
    KR::FrameController* savedController = frame.controller;
    KR::MaxCam* orbit = KR::MaxCam::CreateForReading();
    frame.controller = orbit;
    KR::SetCameraHost(&KGE::Game::GameCameraHost());
    KGE::LuaRegisterPoint(L);
    KR::RegisterCameraLua(L);
    KSL::Terminal::SetActive(true);
    KGE::Game::GameRenderHook hook(frame);
    // Runs a script call and reads its printed point back. The call must print three coordinates,
    // or the check fails with the text it got.
    const auto groundPoint = [this](const char* call) {
        KSL::Point point;
        const std::string text = Eval(call);
        EXPECT_EQ(std::sscanf(text.c_str(), "(%d, %d, %d)", &point.x, &point.y, &point.z), 3) << text;
        return point;
    };

    struct Case {
        KR::Vec3F target, eye;
        KSL::Point ground;
    };
    const Case cases[] = {
        {{32, 32, 0}, {20, 10, 25}, {3200, 3200, 0}}, // looking down at the map's middle
        {{32, 60, 2}, {32, 10, 2}, {3200, 6400, 0}},  // level: off the map, at its far rim
    };
    // The second view runs level from y 10 to y 60 at height 2 and never meets the ground; its
    // point is held at the rim, 64 m or 6400.
    for (const Case& c : cases) {
        frame.cameraFrame.LookAt(c.target, c.eye, {0, 0, 1});
        hook.OnRenderPhase(KR::RenderPhase::kSceneBegin);
        const KSL::Point ground = groundPoint("tostring(GetTerrainXInputCursor())");
        EXPECT_NEAR(ground.x, c.ground.x, 2) << c.eye.y;
        EXPECT_NEAR(ground.y, c.ground.y, 2) << c.eye.y;
        EXPECT_EQ(ground.z, c.ground.z) << c.eye.y;
    }

    // Without the window's focus the mouse's ground point is gone; the view's keeps the last one
    // found with focus.
    KSL::Terminal::SetActive(false);
    // This view would give y 3200 if it were read. The 6400 found below is the level view's, which
    // proves that the value was kept.
    frame.cameraFrame.LookAt({32, 32, 0}, {20, 10, 25}, {0, 0, 1});
    hook.OnRenderPhase(KR::RenderPhase::kSceneBegin);
    // Both coordinates hold the largest 32-bit integer, the mark of a missing ground point.
    EXPECT_EQ(Eval("tostring(GetTerrainCursor())"), "(2147483647, 2147483647)");
    EXPECT_NEAR(groundPoint("tostring(GetTerrainXInputCursor())").y, 6400, 2);

    KR::SetCameraHost(nullptr);
    frame.controller = savedController;
    delete orbit;
    frame.cameraFrame = savedFrame;
    frame.camera = savedCamera;
    frame.cursorState = nullptr;
    state = KR::CursorState();
}

} // namespace
