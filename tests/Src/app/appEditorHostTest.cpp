// The editor as the boot makes it: a stroke reaches it through the terminal, takes the terrain
// point under each event through the last rendered camera, holds the frame's camera controller and reshapes the
// realm's terrain; the frame's render hook draws the brush's outline through the renderer.
#include "AppFixture.h"
#include "RecordingRenderer.h"

#include "Src/app/appBoot.h"
#include "Src/app/appEditorHost.h"
#include "Src/app/appGameRenderHook.h"
#include "Src/app/appWorldChange.h"
#include "EDIT/core/edEditorLua.h"
#include "KGE/lua/math/luaPoint.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KR/world/cameras/krFrameController.h"
#include "KR/world/cameras/krRtsCam.h"
#include "KSL/settings/crConfigVar.h"
#include "KSL/term/crTerminal.h"

#include <algorithm>
#include <cmath>

namespace {

using KSL::Terminal::MouseEvent;

class StillController : public KR::FrameController {
public:
    void OnAttach() override {}
    void OnDetach() override {}
    void Update(float) override {}
};

void SetInt(const char* name, int32_t value)
{
    static_cast<KGE::LuaInt*>(KGE::LuaVar::Find(name))->SetValue(value);
}

TEST_F(AppTest, AStrokeThroughTheTerminalRaisesTheTerrainUnderTheCursor)
{
    RecordingRenderer renderer;
    RendererOverride override(renderer);
    KGE::Game::GameFrame& frame = *KGE::Game::g_pGameFrame;
    InitPreload();
    InitPostLoad();
    EDIT::RegisterEditorLua(L);
    auto* controller = new StillController;
    frame.controller = controller;
    const std::string world = MakeWorld();
    {
        KSL::ScopedLock lock(KGE::g_GameLock);
        KGE::Game::ChangeWorld(world.substr(0, world.size() - 1), "Meadow");
    }
    KGE::Terrain* terrain = KGE::g_pGameSession->GetRealm()->GetTerrain();
    ASSERT_NE(terrain, nullptr);
    ASSERT_EQ(frame.cursorState->realm, KGE::g_pGameSession->GetRealm());

    SetInt("const.ebtTerrainChangeHeight", 4);
    SetInt("EditorState.Active", 1);
    SetInt("EditorState.BrushType", 4);
    SetInt("EditorState.BrushSize", 400);
    SetInt("EditorState.BrushStrength", 1000);
    SetInt("EditorState.BrushHeightChange", 300);
    Run("editor.Reload()");

    // Each event takes the ground under its own pixel, seen through the camera of the last rendered
    // frame: here high over the meadow, looking straight down.
    KSL::Terminal::SetScreenSize(800, 600, false);
    KR::Camera& camera = renderer.camera;
    camera.aspect = 800.0f / 600.0f;
    camera.fovX = 1.0f;
    camera.fovY = 2.0f * std::atan(std::tan(camera.fovX / 2) / camera.aspect);
    camera.frame.LookAt({17, 16, 0}, {17, 16, 60}, {0, 1, 0});
    camera.UpdateMatrices();
    frame.renderHook->OnRenderPhase(KR::RenderPhase::kSceneBegin);
    const auto pixelOver = [&](int32_t x, int32_t y) {
        KSL::Point ground(x, y, terrain->GetHeight(KSL::Point(x, y))), pixel;
        EXPECT_TRUE(KR::Camera::GameToScreen(ground, camera, pixel.x, pixel.y));
        return pixel;
    };
    const KSL::Point press = pixelOver(1600, 1600), drag = pixelOver(1800, 1600);

    const size_t centre = 8 * size_t(terrain->PointsAcross()) + 8;
    const uint16_t before = terrain->Heights()[centre];
    EXPECT_FALSE(KSL::Terminal::DispatchMouseEvent(MouseEvent::LButtonDown, press.x, press.y, 0));
    EXPECT_TRUE(controller->IsLocked());
    KSL::Terminal::DispatchMouseEvent(MouseEvent::Pos, drag.x, drag.y, 0);
    KSL::Terminal::DispatchMouseEvent(MouseEvent::LButtonUp, drag.x, drag.y, 0);
    EXPECT_FALSE(controller->IsLocked());
    EXPECT_EQ(terrain->Heights()[centre], before + 300);
    EXPECT_EQ(terrain->Heights()[0], 100);

    Run("editor.Undo()");
    EXPECT_EQ(terrain->Heights()[centre], before);

    // The frame's render hook draws the brush's outline through the renderer, round the cursor.
    ASSERT_NE(frame.renderHook, nullptr);
    frame.renderHook->OnRenderPhase(KR::RenderPhase::kMainViewDone);
    ASSERT_FALSE(renderer.drawing.primitives.empty());
    float minX = 1e9f, maxX = -1e9f;
    for (const auto& primitive : renderer.drawing.primitives)
        for (const auto& v : primitive.vertices) {
            minX = std::min(minX, v[0]);
            maxX = std::max(maxX, v[0]);
        }
    EXPECT_LT(minX, 18.0f);
    EXPECT_GT(maxX, 18.0f);
    EXPECT_LE(maxX - minX, 8.0f + 0.01f); // within the brush's 400-unit radius of (1800, 1600)

    SetInt("EditorState.Active", 0);
    SetInt("EditorState.BrushType", 0);
    SetInt("const.ebtTerrainChangeHeight", 0);
    KGE::Game::Shutdown();
}

// The rotate gizmo reads the game frame's camera through the host: the screen's half-extents at the
// near distance and the ray from the eye to the gizmo's centre.
TEST_F(AppTest, TheGizmosSeeTheGameFramesCamera)
{
    RecordingRenderer renderer;
    RendererOverride override(renderer);
    KGE::Game::GameFrame& frame = *KGE::Game::g_pGameFrame;
    InitPreload();
    InitPostLoad();
    EDIT::RegisterEditorLua(L);
    const std::string world = MakeWorld();
    {
        KSL::ScopedLock lock(KGE::g_GameLock);
        KGE::Game::ChangeWorld(world.substr(0, world.size() - 1), "Meadow");
    }
    ASSERT_EQ(frame.camera, &renderer.camera);
    KGE::LuaRegisterPoint(L);
    KGE::LuaRegisterPointFunctions(L);
    renderer.camera.fovX = renderer.camera.fovY = 1.5707964f; // tan(fov / 2) = 1
    renderer.camera.nearZ = 2.0f;
    renderer.camera.frame.LookAt({0, 0, 0}, {0, -10, 10}, {0, 0, 1});
    frame.renderHook->OnRenderPhase(KR::RenderPhase::kSceneBegin); // as the last rendered frame saw it
    SetInt("const.ebtGizmoRotate", 14);
    SetInt("EditorState.Active", 1);
    SetInt("EditorState.BrushType", 14);
    Run("editor.Reload()");

    // Nothing is selected: the gizmo stands at (0, 0, 0).
    EXPECT_EQ(Eval("editor.GizmoGetRotRayToCenterAxis():y()"), "1000");
    EXPECT_EQ(Eval("editor.GizmoGetRotRayToCenterAxis():z()"), "-999"); // -999.9, truncated
    // The frame's right row, here -x, times the near distance and tan(fov / 2): -199.9, truncated.
    EXPECT_EQ(Eval("editor.GizmoGetRotScreenAxisX():x()"), "-199");
    EXPECT_EQ(Eval("editor.GizmoGetRotScreenAxisY():y()"), Eval("editor.GizmoGetRotScreenAxisY():z()"));

    SetInt("EditorState.Active", 0);
    SetInt("EditorState.BrushType", 0);
    SetInt("const.ebtGizmoRotate", 0);
    KGE::Game::Shutdown();
}

TEST_F(AppTest, TheHeadingFollowsTheStrategyCameraFromItsEyeToItsTarget)
{
    KGE::Game::GameFrame& frame = *KGE::Game::g_pGameFrame;
    EDIT::IEditorHost& host = KGE::Game::GameEditorHost();
    EXPECT_EQ(host.GetCameraHeading(), 0); // no strategy camera
    auto* camera = new KR::RtsCam;
    frame.controller = camera;
    const struct {
        float x, y;
        int32_t heading;
    } targets[] = {{0, 10, 0}, {10, 0, 90}, {-10, 0, -90}, {0, -10, -180}, {10, 10, 45}, {0, 0, 0}};
    for (const auto& t : targets) {
        camera->eye = KR::Vec3F{0, 0, 30};
        camera->lookAt = KR::Vec3F{t.x, t.y, 0};
        EXPECT_EQ(host.GetCameraHeading(), t.heading) << t.x << "," << t.y;
    }
    frame.controller = nullptr;
    delete camera;
}

} // namespace
