/*
 * Runs the script functions of the cameras in a bare Lua state and compares their results as text.
 * FakeHost takes the place of the game: it owns the current controller and the frame that
 * controller moves, and hands out the camera drawn last. The two differ on purpose: what a
 * controller does shows in host.frame at once, but the `camera` functions see it only after
 * host.Draw(). Frames are in metres and script points in hundredths of a metre, so 100 m reads as
 * 10000; the "Precise" functions take points a thousand times finer. A z of 2147483647 marks a
 * point that isn't there.
 */
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/math/luaPoint.h"
#include "KR/world/cameras/krCameraHost.h"
#include "KR/world/cameras/krCameraLua.h"
#include "KR/world/picking/krCursorState.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KSL/term/crTerminal.h"
#include "KR/world/cameras/krFlyingCam.h"
#include "KR/world/cameras/krMaxCam.h"
#include "KR/world/cameras/krRtsCam.h"
#include "KR/world/cameras/krThirdPersonCam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using KR::RtsCam;

// The game frame's part in the camera functions: one frame, the current controller, a camera.
class FakeHost : public KR::CameraHost {
public:
    // The host owns the controller. It is detached first, while the frame it points to still
    // exists.
    ~FakeHost() override
    {
        if (controller)
            controller->AttachFrame(nullptr);
        delete controller;
    }
    KR::FrameController* GetController() override { return controller; }
    // The order matters: the old controller lets go of the frame before it is deleted and before
    // the new one takes it. Passing the current controller again detaches and re-attaches it
    // without deleting it, and this counts as a switch too. `next` must not be null.
    void SetController(KR::FrameController* next) override
    {
        if (controller && controller->GetFrame())
            controller->AttachFrame(nullptr);
        if (next != controller) {
            delete controller;
            controller = next;
        }
        next->AttachFrame(&frame);
        ++switches;
    }
    // Without a camera this returns false and leaves `out` as it was; CopyCursorState follows the
    // same rule.
    bool CopyGameCamera(KR::Camera& out) override
    {
        if (camera)
            out = *camera;
        return camera != nullptr;
    }
    bool CopyCursorState(KR::CursorState& out) override
    {
        if (cursorState)
            out = *cursorState;
        return cursorState != nullptr;
    }
    bool IsEditorActive() override { return editorActive; }
    // The game runs these under its frame lock.
    void ChangeController(const std::function<void()>& change) override
    {
        // Counted so that a test can tell which script calls go through here. The change itself
        // runs at once.
        ++changes;
        change();
    }
    // The render thread's copy of the camera it has drawn from.
    void Draw()
    {
        // A copy, so later changes to the frame stay invisible to readers of the camera until the
        // next Draw.
        drawn.frame = frame;
        camera = &drawn;
    }

    KR::CameraFrame frame;
    KR::FrameController* controller = nullptr;
    // Not owned: it points to `drawn` or to a camera local to a test.
    KR::Camera* camera = nullptr;
    KR::Camera drawn;
    KR::CursorState* cursorState = nullptr;
    bool editorActive = false;
    int switches = 0;
    int changes = 0;
};

// Each test gets its own Lua state and host. Run executes script code for its effect, and Eval
// turns the results of an expression into one string to compare.
class CameraLuaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No standard libraries are opened, so the scripts in these tests can use only the
        // language and the functions registered below.
        L = luaL_newstate();
        KGE::LuaRegisterPoint(L);
        KR::RegisterCameraLua(L);
        // The point looked at comes first, then the eye, then up: the camera stands at (100, 50,
        // 40) and looks at (100, 90, 0), 45 degrees down along +y.
        host.frame.LookAt({100, 90, 0}, {100, 50, 40}, {0, 0, 1});
        KR::SetCameraHost(&host);
    }
    void TearDown() override
    {
        // The host is a member of the fixture, so the global pointer to it is cleared before it
        // goes.
        KR::SetCameraHost(nullptr);
        lua_close(L);
    }
    void Run(const std::string& code) { ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1); }
    // The results of `expression` joined by spaces; points as "x,y,z".
    std::string Eval(const std::string& expression)
    {
        // Results are counted from this height, and the stack is put back to it at the end. An
        // expression without results gives an empty string, which tests use to recognise a refused
        // call.
        const int top = lua_gettop(L);
        const std::string code = "return " + expression;
        // If loading fails the call is skipped. Either way the error message is on the stack and
        // becomes the returned text.
        EXPECT_EQ(luaL_loadstring(L, code.c_str()) || lua_pcall(L, 0, LUA_MULTRET, 0), 0) << lua_tostring(L, -1);
        std::string text;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (!text.empty())
                text += ' ';
            // Points are tried first, then booleans, because lua_tostring converts only strings
            // and numbers. An expression must not return nil or a table.
            if (auto* p = static_cast<KSL::Point*>(KGE::LuaToUserdataByKey(L, i, KGE::kLuaPointMetaKey)))
                text += std::to_string(p->x) + ',' + std::to_string(p->y) + ',' + std::to_string(p->z);
            else if (lua_isboolean(L, i))
                text += lua_toboolean(L, i) ? "true" : "false";
            else
                text += lua_tostring(L, i);
        }
        lua_settop(L, top);
        return text;
    }
    // Null when there is no controller or it is another kind of camera.
    RtsCam* Rts() { return dynamic_cast<RtsCam*>(host.controller); }

    lua_State* L = nullptr;
    FakeHost host;
};

// With no host at all, getters fall back to fixed values and calls that would change something
// have to pass without an error.
TEST_F(CameraLuaTest, WithoutControllerOrCameraTheDefaultsAreReturned)
{
    KR::SetCameraHost(nullptr);
    EXPECT_EQ(Eval("camera.GetPos()"), "0,0,2147483647");
    EXPECT_EQ(Eval("camera.IsLocked(), camera.GetYaw(), camera.GetFovX()"), "false 0 0");
    Run("camera.Lock()");
    EXPECT_EQ(Eval("cameraRTS.GetPosLookAt()"), "0,0,2147483647 0,0,2147483647");
    EXPECT_EQ(Eval("cameraRTS.GetHeightInterval()"), "-1 -1");
    EXPECT_EQ(Eval("cameraRTS.GetZoom(), cameraRTS.GetZoomLimits()"), "1000 1000 1000");
    EXPECT_EQ(Eval("cameraRTS.GetBorder(), cameraRTS.IsActive()"), "1 false");
    EXPECT_EQ(Eval("cameraRTS.GetRotationRadius()"), "");
    Run("cameraRTS.Activate()");
}

// Row 2 of the frame is the view direction. Yaw counts from +x towards +y, and pitch is positive
// downwards: 0.5236 is 30 degrees in radians, so looking up by it gives -30, reported as 330.
TEST_F(CameraLuaTest, FrameAnglesAreWholeDegreesWrappedIntoOneTurn)
{
    Run("kr = {RTSCamera = {}} cameraRTS.Activate()");
    struct Case {
        KR::Vec3F direction;
        const char* yawPitch;
    } cases[] = {
        {{1, 0, 0}, "0 0"},
        {{-1, 0, 0}, "180 0"},
        {{0, -1, 0}, "270 0"},
        {{0, 1, -std::tan(0.5236f)}, "90 30"},
        {{0, 1, std::tan(0.5236f)}, "90 330"},
    };
    for (const Case& c : cases) {
        host.frame.rows[2] = c.direction;
        host.Draw();
        EXPECT_EQ(Eval("camera.GetYaw(), camera.GetPitch()"), c.yawPitch);
    }
    host.frame.rows[2] = {0, 3, -4};
    // No Draw since the direction changed, so the answer is still that of the last case.
    EXPECT_EQ(Eval("camera.GetYaw(), camera.GetPitch()"), "90 330") << "the view drawn last";
    host.Draw();
    // (0, 3, -4) has length 5, and the result is scaled to length 1024: 0.6 * 1024 = 614.4 and
    // -0.8 * 1024 = -819.2, with the fractions cut off.
    EXPECT_EQ(Eval("camera.GetDirection()"), "0,614,-819");
    EXPECT_EQ(Eval("camera.GetPos(), cameraRTS.GetFramePosLookAt()"), "10000,5000,4000 10000,5000,4000 10000,8999,0");
    KR::Camera camera;
    camera.fovX = 1.5708f;
    host.camera = &camera;
    EXPECT_EQ(Eval("camera.GetFovX()"), "90");
}

TEST_F(CameraLuaTest, ActivateAppliesTheSettingsOnceAndKeepsARunningStrategyCamera)
{
    // MaxHeight is a string on purpose: numbers given as text are accepted. Zooms are in
    // thousandths, so 500 becomes 0.5.
    Run("kr = {RTSCamera = {MinHeight = 12, MaxHeight = '80.5', LookatDist = 30, MinZoom = 500, MaxZoom = 2000}}");
    Run("cameraRTS.Activate()");
    RtsCam* first = Rts();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->MinHeight, 12.0f);
    EXPECT_EQ(first->MaxHeight, 80.5f);
    EXPECT_EQ(first->MinZoom, 0.5f);
    EXPECT_EQ(first->MaxZoom, 2.0f);
    EXPECT_EQ(first->LookatDist, 30.0f);
    EXPECT_EQ(host.switches, 2); // made current, then re-attached with the new settings
    // The strategy camera is already running, so the changed setting must not be read: the same
    // object keeps its 12 m.
    Run("kr.RTSCamera.MinHeight = 1 cameraRTS.Activate()");
    EXPECT_EQ(Rts(), first);
    EXPECT_EQ(first->MinHeight, 12.0f);
    EXPECT_EQ(Eval("cameraRTS.IsActive(), cameraRTS.GetHeightInterval()"), "true 1200 8050");
    EXPECT_EQ(Eval("cameraRTS.GetZoomLimits()"), "500 2000");
    // The editor's settings while it works.
    delete host.controller;
    // Cleared after the delete, so that Activate makes a new camera and the host doesn't delete
    // the old one again.
    host.controller = nullptr;
    host.editorActive = true;
    Run("editor = {Camera = {UpDownSpeed = 11}} cameraRTS.Activate()");
    EXPECT_EQ(Rts()->UpDownSpeed, 11);
}

TEST_F(CameraLuaTest, SetPropertiesAppliesOnlyCompleteValues)
{
    Run("kr = {RTSCamera = {}} cameraRTS.Activate()");
    RtsCam& camera = *Rts();
    const float minHeight = camera.MinHeight;
    // MinHeight comes without MaxHeight, so the pair is incomplete and nothing is set.
    Run("cameraRTS.SetProperties({MinHeight = 10})");
    EXPECT_EQ(camera.MinHeight, minHeight);
    // `true` is not taken as a number, which makes the pair incomplete and leaves InvertY alone
    // too. The next call gives numbers, where 0 means off and 1 means on.
    Run("cameraRTS.SetProperties({InvertX = true, InvertY = 1})");
    EXPECT_FALSE(camera.InvertY);
    Run("cameraRTS.SetProperties({InvertX = 0, InvertY = 1, MoveSpeedNormal = 7, MoveSpeedFast = 9})");
    EXPECT_FALSE(camera.InvertX);
    EXPECT_TRUE(camera.InvertY);
    EXPECT_EQ(camera.MoveSpeedFast, 9.0f);
    // Refused: not exactly one argument, or not a table.
    const int switches = host.switches;
    Run("cameraRTS.SetProperties({UpDownSpeed = 3}, 1) cameraRTS.SetProperties(5) cameraRTS.SetProperties()");
    EXPECT_EQ(camera.UpDownSpeed, 5);
    // An unchanged count shows that refused calls don't re-attach the controller either.
    EXPECT_EQ(host.switches, switches);
}

TEST_F(CameraLuaTest, StrategyCameraMovesZoomsAndReportsThroughTheTable)
{
    Run("kr = {RTSCamera = {}} cameraRTS.Activate()");
    RtsCam& camera = *Rts();
    Run("cameraRTS.SetCamera(point(1000, 0, 3000), point(1000, 4000, 0))");
    EXPECT_EQ(Eval("cameraRTS.GetPosLookAt()"), "1000,0,3000 1000,4000,0");
    // This yaw has another zero than camera.GetYaw: looking along +y is 0 here and 90 there.
    EXPECT_EQ(Eval("cameraRTS.GetYaw(), cameraRTS.GetHeight()"), "0 3000");
    // 2000000 is 20 m in the precise unit, and the 500 ms become 0.5 s. Only the target changes at
    // once, which is why it is the target that is checked.
    Run("cameraRTS.SetCameraPrecise(point(2000000, 0, 1000000), point(0, 0, 0), 500)");
    EXPECT_NEAR(camera.targetEye.x, 20.0f, 1e-4);
    EXPECT_EQ(camera.moveTimeLeft, 0.5f);
    Run("cameraRTS.SetZoom(1300)");
    EXPECT_EQ(Eval("cameraRTS.GetZoom()"), "1300");
    Run("cameraRTS.SetZoom(800, 2000)");
    EXPECT_EQ(camera.zoomTimeLeft, 2.0f);
    EXPECT_EQ(Eval("cameraRTS.GetBorder()"), "15000");
    // Argument errors return no results and change nothing.
    EXPECT_EQ(Eval("cameraRTS.GetCameraRotation('a')"), "");
    Run("cameraRTS.SetCamera(point(0, 0, 0))");
    // Still the point of the first SetCamera: no time passes in the test, so the move started by
    // SetCameraPrecise hasn't changed the current view, and the call with one point was refused.
    EXPECT_EQ(Eval("cameraRTS.GetLookAt()"), "1000,4000,0");
}

TEST_F(CameraLuaTest, ThirdPersonCameraStartsFromThePreviousFrameOrTheMapCentre)
{
    // Nothing has been drawn yet, so there is no previous frame to start from and the default
    // placement is used.
    Run("camera3p.Activate()");
    ASSERT_NE(dynamic_cast<KR::ThirdPersonCam*>(host.controller), nullptr);
    EXPECT_EQ(Eval("camera3p.GetEye(), camera3p.GetLookAt()"), "-2000,0,0 0,0,2000");
    // The view climbs 20 m over 20 m, and this pitch keeps its sign: -45 upwards, where
    // camera.GetPitch would wrap it to 315.
    EXPECT_EQ(Eval("camera3p.GetYaw(), camera3p.GetPitch()"), "0 -45");
    host.Draw();
    Run("camera3p.Activate()"); // the frame above: 1 m ahead of (100, 50, 40) m, looking north and down
    EXPECT_EQ(Eval("camera3p.GetEye()"), "10000,5000,4000");
    // The direction is (0, 0.7071, -0.7071), so one metre on is y = 50.707 and z = 39.293, cut to
    // 5070 and 3929.
    EXPECT_EQ(Eval("camera3p.GetLookAt()"), "10000,5070,3929");
    Run("camera3p.SetRoll(30, 0) camera3p.SetEyeOffset(point(1, 2, 3), 0)");
    EXPECT_EQ(host.changes, 2) << "the shot changes where the frame builder cannot see it half made";
    EXPECT_EQ(Eval("camera3p.GetRoll(), camera3p.GetEyeOffset()"), "30 1,2,3");
    // The strategy camera's table answers with its defaults while another kind of camera is
    // current.
    EXPECT_EQ(Eval("camera3p.IsActive(), cameraRTS.IsActive(), cameraRTS.GetLookAt()"), "true false 0,0,2147483647");
    host.frame.ClearPosition(); // as a loaded save leaves it until a camera places it
    host.Draw();
    // There is a drawn frame now, but it has no position, so the default placement is used again.
    Run("camera3p.Activate()");
    EXPECT_EQ(Eval("camera3p.GetEye(), camera3p.GetLookAt()"), "-2000,0,0 0,0,2000");
    Run("kr = {RTSCamera = {}} cameraRTS.Activate()");
    EXPECT_EQ(Eval("camera3p.GetEye()"), "");
}

TEST_F(CameraLuaTest, FlyingCameraTakesItsSpeedsFromTheSettings)
{
    Run("cameraFly.Activate()");
    auto* camera = dynamic_cast<KR::FlyingCam*>(host.controller);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->fastSpeed, 100.0f);
    EXPECT_EQ(camera->normalSpeed, 8.0f);
    Run("cameraFly.SetCamera(point(0, 0, 0), point(0, -1000, 0), 5000)");
    // Read from the host's frame without a Draw: the camera has turned at once, whatever the third
    // argument.
    EXPECT_NEAR(host.frame.rows[2].y, -1.0f, 1e-6);
    EXPECT_EQ(host.changes, 1) << "the frame is placed where the frame builder cannot see it half made";
    EXPECT_EQ(Eval("cameraFly.IsActive(), cameraRTS.GetBorder()"), "true 1");
}

TEST_F(CameraLuaTest, MaxCameraIsPlacedByWorldOrPrecisePointsOnlyWhenCurrent)
{
    EXPECT_EQ(Eval("cameraMax.GetPosLookAt()"), "0,0,2147483647 0,0,2147483647");
    // The call to cameraMax must do nothing here, since the flying camera is current.
    Run("cameraFly.Activate() cameraMax.SetCamera(point(0, 0, 0), point(0, 1000, 0))");
    host.Draw();
    EXPECT_EQ(Eval("camera.GetPos(), cameraMax.IsActive()"), "10000,5000,4000 false") << "not a Max camera";
    Run("cameraMax.Activate()");
    auto* camera = dynamic_cast<KR::MaxCam*>(host.controller);
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->IsLocked());
    EXPECT_EQ(Eval("cameraMax.IsActive(), cameraFly.IsActive()"), "true false");
    Run("cameraMax.SetCamera(point(100, 0, 300), point(100, 1000, 300), 2000)");
    host.Draw();
    // The look-at point is worked out from the view and lies 5 m ahead of the eye: y is 500, not
    // the 1000 that was passed.
    EXPECT_EQ(Eval("cameraMax.GetPosLookAt()"), "100,0,300 100,500,300");
    Run("cameraMax.SetCameraPrecise(point(2000, 0, 0), point(2000, -5000, 0))");
    EXPECT_EQ(host.changes, 2) << "only the Max camera's placements";
    host.Draw();
    // 2000 is 2 hundredths of a metre in the precise unit. Five metres along -y would be -500; the
    // float falls just short and is cut to -499.
    EXPECT_EQ(Eval("cameraMax.GetPosLookAt()"), "2,0,0 2,-499,0");
}

TEST_F(CameraLuaTest, TheGroundUnderTheCursorAndUnderAPixel)
{
    EXPECT_EQ(Eval("GetTerrainCursor()"), "0,0,2147483647") << "no game frame";
    EXPECT_EQ(Eval("GetTerrainXInputCursor()"), "0,0,2147483647");
    EXPECT_EQ(Eval("GetTerrainCursorXY(point(400, 300))"), "0,0,2147483647");

    KSL::Terminal::SetScreenSize(800, 600, false);
    KGE::Terrain terrain;
    terrain.SetSize(33, 33);
    KR::CursorState state;
    state.terrain = &terrain;
    state.cursorPoint = KSL::Point(120, 340, 5);
    state.centrePoint = KSL::Point(70, 80, 9);
    KR::Camera camera;
    host.cursorState = &state;
    host.camera = &camera;
    EXPECT_EQ(Eval("GetTerrainCursor()"), "120,340,5");
    EXPECT_EQ(Eval("GetTerrainXInputCursor()"), "70,80,9");
    // Activated before the frame is placed, so that the LookAt below has the last word on the
    // view.
    Run("kr = {RTSCamera = {}} cameraRTS.Activate()");
    host.frame.LookAt({32, 32, 0}, {32, 22, 20}, {0, 0, 1});
    camera.frame = host.frame; // as the last rendered frame placed it
    KSL::Point ray, expected;
    // The expected point comes from the same function called directly, so this checks what the
    // script call passes in and out, not the geometry. `ray` takes the output that must not end up
    // in the cursor state.
    KR::GetTerrainPointAtScreenPos(ray, camera.frame, state, 250, 100, camera, expected);
    EXPECT_EQ(Eval("GetTerrainCursorXY(point(250, 100))"),
              std::to_string(expected.x) + "," + std::to_string(expected.y) + "," + std::to_string(expected.z));
    EXPECT_EQ(expected.z, 0);
    EXPECT_EQ(state.cursorRay, KSL::Point()) << "the cursor state's ray is not touched";
    // Both pointers lead to locals of this test, while the host lives on until the fixture goes.
    host.cursorState = nullptr;
    host.camera = nullptr;
}

TEST_F(CameraLuaTest, PositionsConvertBetweenTheWorldAndTheScreenThroughTheGameCamera)
{
    KSL::Terminal::SetScreenSize(800, 600, false);
    EXPECT_EQ(Eval("GameToScreen(point(0, 0, 0))"), "false") << "no game camera";
    // The results are the cosine and the sine of the angle in degrees, times the length. At 90
    // degrees they are allowed to be off by 2.
    EXPECT_EQ(Eval("GetCameraLH(0, 500)"), "500 0");
    const std::string quarter = Eval("GetCameraLH(90, 4096)");
    EXPECT_NEAR(std::stoi(quarter.substr(0, quarter.find(' '))), 0, 2);
    EXPECT_NEAR(std::stoi(quarter.substr(quarter.find(' ') + 1)), 4096, 2);
    // The length is close to the 32-bit limit, so a product taken in 32 bits would overflow.
    EXPECT_EQ(Eval("GetCameraLH(180, 2000000000)"), "-2000000000 0") << "a long length keeps its sign and size";
    // 2147483647 is 5965232 whole turns of 360 degrees and 127 more.
    EXPECT_EQ(Eval("GetCameraLH(2147483647, 1000)"), Eval("GetCameraLH(127, 1000)")) << "whole rounds are dropped";

    // The camera at (100, 50, 40) m looks at (100, 90, 0) m.
    KR::Camera camera;
    camera.aspect = 800.0f / 600.0f;
    camera.frame = host.frame;
    // Called after the aspect and the frame are set, as the matrices are built from them.
    camera.UpdateMatrices();
    host.camera = &camera;
    EXPECT_EQ(Eval("GameToScreen(point(10000, 9000, 0))"), "400,300,2147483647") << "the centre of the view";
    // The point has y = 0 while the eye stands at y = 50 m and looks along +y.
    EXPECT_EQ(Eval("GameToScreen(point(10000, 0, 4000))"), "false") << "behind the camera";
    EXPECT_EQ(Eval("CameraPosLastRenderedFrame()"), "10000,5000,4000");
    const std::string ahead = Eval("ScreenToGame(point(400, 300))");
    // Only x is compared: the view runs in the plane x = 100 m, so it stays 10000 however far the
    // point lies.
    EXPECT_EQ(ahead.substr(0, 6), "10000,") << ahead << ": on the centre line";
    EXPECT_EQ(Eval("GameToCamera(point(10000, 0, 4000), point(10000, 5000, 4000), point(0, 0))"), "false");
    host.camera = nullptr;
}

} // namespace
