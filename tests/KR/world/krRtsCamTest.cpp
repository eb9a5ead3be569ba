/*
 * Exercises the strategy camera RtsCam: what it derives from an attached frame, zooming, height
 * limits, scrolling, turning, timed moves, persistence and game controller input. A test usually
 * builds an AttachedCamera, changes fields or feeds events, calls Update with a step in seconds,
 * then reads the eye, the look-at or the frame. The camera also depends on process-wide state: the
 * wheel accumulator s_Wheel, the config variables, the terminal's active flag and the registered
 * camera host. The helper types set up and undo parts of that state, so they are built before the
 * camera that needs them.
 */
#include "KGE/map/terrain/geTerrain.h"
#include "KR/scene/SceneRealm.h"
#include "KR/world/cameras/krCameraHost.h"
#include "KR/world/cameras/krCameraVars.h"
#include "KR/world/picking/krCursorState.h"
#include "KR/world/cameras/krRtsCam.h"
#include "KSL/term/crTerminal.h"
#include "KSL/term/xInput.h"
#include "platform/window/winNullWindow.h"
#include "support/PersistBytes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using KR::RtsCam;

// A strategy camera attached to a frame looking north and down from (100, 50, 40) m.
struct AttachedCamera {
    // The wheel accumulator is static and outlives a camera, so it is cleared for every new one.
    // LookAt takes the target first, then the eye and the up vector: the eye at (100, 50, 40) sees
    // the ground 40 m north and 40 m down, at 45 degrees. The expected positions below are worked
    // out from this pose.
    AttachedCamera()
    {
        RtsCam::s_Wheel = 0;
        frame.LookAt({100, 90, 0}, {100, 50, 40}, {0, 0, 1});
        camera.AttachFrame(&frame);
    }
    // The camera keeps a pointer to the frame it was given, so it lets go of it while both members
    // still exist.
    ~AttachedCamera() { camera.AttachFrame(nullptr); }
    KR::CameraFrame frame;
    RtsCam camera;
};

TEST(RtsCam, AttachingDerivesLookAtAndHeightFromTheFrame)
{
    AttachedCamera c;
    EXPECT_FLOAT_EQ(c.camera.eye.z, 40.0f);
    EXPECT_NEAR(c.camera.lookAt.x, 100.0f, 1e-3);
    EXPECT_NEAR(c.camera.lookAt.y, 90.0f, 0.1); // fast reciprocal square root: within 0.2 %
    EXPECT_EQ(c.camera.lookAt.z, 0.0f);
    EXPECT_FLOAT_EQ(c.camera.height, 40.0f);
}

TEST(RtsCam, WheelInZoomingModeIsClampedHalvedAndKeepsTheRest)
{
    AttachedCamera c;
    c.camera.Lock();
    KSL::Terminal::SetActive(true);
    c.camera.Unlock();
    KR::cv::kr_CameraRTSZoomingMode.SetValue(1);
    c.camera.MaxZoom = 10;
    // Each wheel value comes with what one Update leaves in the accumulator and the zoom it gives.
    // From 1200 the update takes 499 units, leaves 701 and zooms by 1 / (1 - 0.499), about 1.996.
    // From -400 it takes half, 200 units, and zooms by 1 - 0.2 = 0.8. Half of -1 is 0 in integers,
    // so nothing is taken and the zoom stays 1.
    struct Case {
        int32_t wheel, remaining;
        float factor;
    } cases[] = {{1200, 701, 1.0f / (1.0f - 0.499f)}, {-1, -1, 1.0f}, {-400, -200, 0.8f}};
    for (const Case& k : cases) {
        // Starting each case at a zoom of 1 makes the value read afterwards the factor itself.
        c.camera.zoom = 1.0f;
        RtsCam::s_Wheel = k.wheel;
        c.camera.Update(0.0f);
        EXPECT_EQ(RtsCam::s_Wheel.load(), k.remaining) << k.wheel;
        EXPECT_NEAR(c.camera.zoom, k.factor, 1e-5) << k.wheel;
    }
    KR::cv::kr_CameraRTSZoomingMode.SetValue(0);
    KSL::Terminal::SetActive(false);
}

// Scripts may set the height below the ground and its limits either way round. Without time passing
// the eye stays at the ground's margin; with time it eases toward the height the limits allow, and
// the frame it places still looks from above the ground.
TEST(RtsCam, HostileHeightsKeepTheEyeAtTheGroundsMarginUntilTimePasses)
{
    krtest::CurrentRealm realm;
    realm->SizeTerrain(257);
    KSL::Terminal::SetActive(true);
    // The second case has its limits the wrong way round, a minimum of 30 over a maximum of -200;
    // the third has limits too wide to hold anything back. All three must end at the same margin
    // of 0.5 m.
    const struct {
        float height, minHeight, maxHeight, eye;
    } cases[] = {{-100, -100, -100, 0.5f}, {-100, 30, -200, 0.5f}, {-1e30f, -1e30f, 1e30f, 0.5f}};
    for (const auto& k : cases) {
        AttachedCamera c;
        c.camera.height = k.height;
        c.camera.MinHeight = k.minHeight;
        c.camera.MaxHeight = k.maxHeight;
        c.camera.Update(0.0f);
        EXPECT_FLOAT_EQ(c.camera.eye.z, k.eye) << k.height << " in " << k.minHeight << ".." << k.maxHeight;
        c.camera.Update(0.5f);
        EXPECT_GE(c.frame.position.z, 3.0f) << k.height;
    }
    KSL::Terminal::SetActive(false);
}

// Without a map the ground is the eye's own height in whole world units: an eye past the integers'
// range takes their nearest end, and stays on its side of the ground rather than jumping to the
// other end of the range.
TEST(RtsCam, WithoutAMapAnEyeBeyondTheIntegersStaysOnItsSide)
{
    KSL::Terminal::SetActive(true);
    // Held 20 m above the ground at most and 10 m below the height of 40 m at least.
    const struct {
        float eye, ground, above;
    } cases[] = {{3e7f, 21474836.47f, 60.0f}, {-3e7f, -21474836.48f, 30.0f}};
    for (const auto& k : cases) {
        AttachedCamera c;
        ASSERT_FLOAT_EQ(c.camera.height, 40.0f);
        c.camera.eye.z = k.eye;
        c.camera.lookAt.z = k.eye - c.camera.height;
        c.camera.Update(0.0f);
        // Floats of this size lie 2 m apart, so the tolerance allows two steps of rounding.
        EXPECT_NEAR(c.camera.eye.z, k.ground + k.above, 4.0f) << k.eye;
    }
    KSL::Terminal::SetActive(false);
}

// The game frame's camera and cursor state over flat ground 512 m square.
class GroundHost : public KR::CameraHost {
public:
    // The host registers itself last, when its terrain and cursor are ready to be copied. The
    // cursor state refers to the terrain by pointer, so copies of it are good only while this host
    // lives.
    GroundHost()
    {
        KSL::Terminal::SetScreenSize(800, 600, false);
        terrain.SetSize(257, 257);
        cursor.terrain = &terrain;
        KR::SetCameraHost(this);
    }
    ~GroundHost() override { KR::SetCameraHost(nullptr); }
    KR::FrameController* GetController() override { return nullptr; }
    void SetController(KR::FrameController*) override {}
    bool CopyGameCamera(KR::Camera& out) override
    {
        out = camera;
        return true;
    }
    bool CopyCursorState(KR::CursorState& out) override
    {
        out = cursor;
        return true;
    }
    bool IsEditorActive() override { return editor; }

    bool editor = false;
    KGE::Terrain terrain;
    KR::CursorState cursor;
    KR::Camera camera;
};

TEST(RtsCam, RelativeZoomInKeepsTheGroundUnderTheCursor)
{
    GroundHost host;
    KSL::Terminal::SetActive(true);
    KR::cv::kr_CameraRTSZoomingMode.SetValue(1);
    // The same wheel step runs without and with the relative mode, and the ground under the cursor
    // is taken before and after it. The check of the zoom matters: if the wheel had done nothing,
    // the point would stay put and the relative case would pass for the wrong reason.
    for (int relative : {0, 1}) {
        KR::cv::kr_CameraRTSRelativeZoomingMode.SetValue(relative);
        AttachedCamera c;
        KSL::Point before, after;
        ASSERT_TRUE(c.camera.GetCursorGroundPoint(before));
        RtsCam::s_Wheel = -400;
        c.camera.Update(0.0f);
        ASSERT_NEAR(c.camera.zoom, 0.8f, 1e-5);
        ASSERT_TRUE(c.camera.GetCursorGroundPoint(after));
        // The distance is in centimetres along both axes: 20 is rounding, 500 is 5 m.
        const int32_t moved = std::abs(after.x - before.x) + std::abs(after.y - before.y);
        if (relative)
            EXPECT_LE(moved, 20) << "the last mouse position, the window's corner, stays on the same ground";
        else
            EXPECT_GT(moved, 500) << "zooming toward the look-at moves the ground under the corner";
    }
    KR::cv::kr_CameraRTSRelativeZoomingMode.SetValue(0);
    KR::cv::kr_CameraRTSZoomingMode.SetValue(0);
    KSL::Terminal::SetActive(false);
}

// Inside the editor the camera may come within const.EditorCameraBorder of the map's edge, and it
// leaves Alt and the page keys to the editor's tools.
TEST(RtsCam, TheEditorHasItsOwnBorderAndKeepsAltAndThePageKeys)
{
    GroundHost host;
    AttachedCamera c;
    EXPECT_FLOAT_EQ(c.camera.GetBorder(), 150.0f) << "const.GameCameraBorder";
    host.editor = true;
    EXPECT_FLOAT_EQ(c.camera.GetBorder(), 10.0f);
    using KSL::Terminal::KbdEvent;
    // 18, 33 and 34 are the virtual key codes of Alt, Page Up and Page Down. A result of true
    // means the camera leaves the event to others; outside the editor the same Page Up returns
    // false and feeds the wheel accumulator.
    for (int key : {18, 33, 34}) {
        EXPECT_TRUE(c.camera.OnKeyboard({KbdEvent::KeyDown, key, 0, 0})) << key;
        EXPECT_TRUE(c.camera.OnKeyboard({KbdEvent::KeyUp, key, 0, 0})) << key;
    }
    EXPECT_EQ(RtsCam::s_Wheel.load(), 0);
    EXPECT_FALSE(c.camera.rotateMode);
}

// A window of a virtual display: its events arrive, but the desktop-wide cursor it reports never
// follows them.
struct VirtualDisplayWindow {
    VirtualDisplayWindow()
    {
        // The terminal takes ownership of the backend, so the plain pointer is fetched before the
        // move; events are injected through it later.
        auto backend = std::make_unique<plat::NullWindow>();
        window = backend.get();
        KSL::Terminal::SetWindowBackend(std::move(backend));
        EXPECT_TRUE(RenderWindow::Init("camera test", 800, 600, 0));
        Send({plat::WindowEvent::Kind::FocusGained});
    }
    ~VirtualDisplayWindow() { KSL::Terminal::Done(); }
    void Send(plat::WindowEvent event)
    {
        window->Inject(event);
        KSL::Terminal::PumpMessages();
    }
    void MoveMouse(int x, int y)
    {
        plat::WindowEvent event{plat::WindowEvent::Kind::MouseMove};
        event.x = x;
        event.y = y;
        Send(event);
    }
    plat::NullWindow* window = nullptr;
};

TEST(RtsCam, TheWindowsEdgeScrollsTheViewWhereTheWindowSawTheMouse)
{
    VirtualDisplayWindow display;
    // With the eye south of its look-at the view points along +y. The axes are left-handed, so the
    // right side is then -x, and the right edge at x = 799 moves the look-at by a negative dx.
    // Window y grows downwards: the top edge, y = 0, scrolls forward to a positive dy.
    const struct {
        int x, y;
        float dx, dy; // the sign of the look-at's move
    } cases[] = {{400, 300, 0, 0}, {799, 300, -1, 0}, {0, 300, 1, 0}, {400, 0, 0, 1}, {400, 599, 0, -1}};
    for (const auto& k : cases) {
        display.MoveMouse(k.x, k.y);
        AttachedCamera c;
        c.camera.CameraYawRestore = false;
        const KR::Vec3F before = c.camera.lookAt;
        c.camera.Update(0.1f);
        const float dx = c.camera.lookAt.x - before.x, dy = c.camera.lookAt.y - before.y;
        EXPECT_EQ(dx > 0.5f ? 1 : dx < -0.5f ? -1 : 0, int(k.dx)) << k.x << "," << k.y << ": " << dx;
        EXPECT_EQ(dy > 0.5f ? 1 : dy < -0.5f ? -1 : 0, int(k.dy)) << k.x << "," << k.y << ": " << dy;
    }
}

TEST(RtsCam, TheMiddleButtonTurnsTheViewAsTheMouseMoves)
{
    VirtualDisplayWindow display;
    display.MoveMouse(400, 300);
    AttachedCamera c;
    c.camera.CameraYawRestore = false;
    plat::WindowEvent press{plat::WindowEvent::Kind::ButtonDown};
    press.button = plat::WindowEvent::Middle;
    press.x = 400;
    press.y = 300;
    display.Send(press);
    // The press only takes effect in an Update. This one enters the rotate mode with the mouse
    // still at x = 400, so the move to 500 that follows is measured from there.
    c.camera.Update(0.1f);
    ASSERT_TRUE(c.camera.rotateMode);
    const float before = std::atan2(c.camera.eye.x - c.camera.lookAt.x, c.camera.eye.y - c.camera.lookAt.y);
    display.MoveMouse(500, 300);
    c.camera.Update(0.1f);
    const float after = std::atan2(c.camera.eye.x - c.camera.lookAt.x, c.camera.eye.y - c.camera.lookAt.y);
    // A quarter of the half width turns by 0.25 * RotateSpeed radians.
    EXPECT_NEAR(std::fabs(after - before), 0.75f, 0.01f);
    press.kind = plat::WindowEvent::Kind::ButtonUp;
    display.Send(press);
    c.camera.Update(0.1f);
    EXPECT_FALSE(c.camera.rotateMode);
}

TEST(RtsCam, PageKeysAndTheWheelFeedTheAccumulator)
{
    AttachedCamera c;
    using KSL::Terminal::KbdEvent;
    // False means the camera used the event. Pressing and releasing Page Up adds 4 in all; the
    // wheel's -240 is two notches of 120 and adds -10, which leaves -6.
    EXPECT_FALSE(c.camera.OnKeyboard({KbdEvent::KeyDown, 33, 0, 0}));
    EXPECT_FALSE(c.camera.OnKeyboard({KbdEvent::KeyUp, 33, 0, 0}));
    EXPECT_EQ(RtsCam::s_Wheel.load(), 4);
    EXPECT_FALSE(c.camera.OnMouse({KSL::Terminal::MouseEvent::Wheel, 0, 0, -240}));
    EXPECT_EQ(RtsCam::s_Wheel.load(), -6);
    RtsCam::s_Wheel = 0;
    // Ten notches times INT32_MAX does not fit 32 bits. The accumulator starts from 0 again so
    // that the result shows this one step alone.
    c.camera.UpDownSpeed = INT32_MAX;
    c.camera.OnMouse({KSL::Terminal::MouseEvent::Wheel, 0, 0, -1200});
    EXPECT_EQ(RtsCam::s_Wheel.load(), INT32_MIN) << "a script's huge speed gives the largest step, not a wrapped one";
    RtsCam::s_Wheel = 0;
    EXPECT_TRUE(c.camera.OnKeyboard({KbdEvent::KeyDown, 65, 0, 0}));
    EXPECT_TRUE(c.camera.OnMouse({KSL::Terminal::MouseEvent::Move, 0, 0, 0}));
}

TEST(RtsCam, TimedMovesPlayOnlyWhileLocked)
{
    AttachedCamera c;
    KSL::Terminal::SetActive(false);
    // Points are in centimetres: the eye goes to (0, 0, 30) m and the look-at to (0, 40, 0) m in
    // two seconds. The half second before Lock does not count, so one locked second is exactly
    // half way: x from 100 to 50, z from 40 to 35.
    c.camera.SetCamera({0, 0, 3000}, {0, 4000, 0}, 2.0f, false);
    c.camera.Update(0.5f);
    EXPECT_FLOAT_EQ(c.camera.eye.x, 100.0f);
    EXPECT_TRUE(c.camera.IsMoving());
    c.camera.Lock();
    c.camera.Update(1.0f);
    EXPECT_NEAR(c.camera.eye.x, 50.0f, 1e-3);
    EXPECT_NEAR(c.camera.eye.z, 35.0f, 1e-3);
    // A step longer than the time left ends the move at its target. The view is then (0, 40, -30)
    // / 50, which gives the forward row its y of 0.8.
    c.camera.Update(5.0f);
    EXPECT_FALSE(c.camera.IsMoving());
    EXPECT_NEAR(c.camera.lookAt.y, 40.0f, 1e-3);
    EXPECT_NEAR(c.frame.position.z, 30.0f, 1e-3);
    EXPECT_NEAR(c.frame.rows[2].y, 0.8f, 1e-3);
    // A timed rotation by a quarter turn ends with the eye on the other side.
    c.camera.Rotate(float(M_PI / 2), 1.0f);
    // The eye started 40 m south of the look-at and keeps that distance while it turns, so it ends
    // 40 m along -x; the second step overshoots and must stop there.
    c.camera.Update(0.25f);
    c.camera.Update(2.0f);
    EXPECT_NEAR(c.camera.eye.x - c.camera.lookAt.x, -40.0f, 1e-3);
    EXPECT_NEAR(c.camera.eye.y - c.camera.lookAt.y, 0.0f, 1e-3);
}

// A locked camera skips the update's steps and only places its frame: given an eye on its target or
// straight above it, the frame must still look somewhere and have a right side.
TEST(RtsCam, ALockedCameraOverOrOnItsTargetKeepsADirection)
{
    // An eye on its target gives a view vector of length zero, and an eye 20 m straight above
    // gives one parallel to the up axis, whose cross product with it is zero. Rows 2 and 0, the
    // forward and right axes, must come out with length 1 anyway.
    struct Case {
        KSL::Point eye;
        int clip;
    } cases[] = {{{500, 500, 0}, 0}, {{500, 500, 0}, 1}, {{500, 500, 2000}, 0}};
    const int clipBefore = KR::cv::kr_CameraRTSZoomClip;
    for (const Case& k : cases) {
        AttachedCamera c;
        KR::cv::kr_CameraRTSZoomClip.SetValue(k.clip);
        c.camera.Lock();
        c.camera.SetCamera(k.eye, {500, 500, 0}, 0.0f, false);
        c.camera.Update(0.1f);
        const auto length = [](const KR::Vec3F& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
        EXPECT_NEAR(length(c.frame.rows[2]), 1.0f, 1e-4) << k.eye.z << " " << k.clip;
        EXPECT_NEAR(length(c.frame.rows[0]), 1.0f, 1e-4) << k.eye.z << " " << k.clip;
    }
    KR::cv::kr_CameraRTSZoomClip.SetValue(clipBefore);
}

TEST(RtsCam, YawRestoreTurnsBackToSouthAndStopsThere)
{
    AttachedCamera c;
    KSL::Terminal::SetActive(true);
    // A duration of 0 moves even an unlocked camera. The eye is 40 m along +x, a yaw of a quarter
    // turn counted from south. The view turns back at 12 radians a second, so 0.01 s takes off
    // 0.12.
    c.camera.SetCamera({4000, 0, 3000}, {0, 0, 0}, 0, false);
    c.camera.Update(0.01f);
    const float yaw = std::atan2(c.camera.eye.x - c.camera.lookAt.x, -(c.camera.eye.y - c.camera.lookAt.y));
    EXPECT_NEAR(yaw, float(M_PI / 2) - 12 * 0.01f, 1e-4);
    // One second would be enough for 12 radians where about 1.45 remain: the turn must end at
    // south and not swing past it.
    c.camera.Update(1.0f);
    EXPECT_NEAR(c.camera.eye.x, c.camera.lookAt.x, 1e-4);
    EXPECT_LT(c.camera.eye.y, c.camera.lookAt.y);
    KSL::Terminal::SetActive(false);
}

TEST(RtsCam, PersistedFieldsReadBackWithoutTheKeys)
{
    AttachedCamera c;
    c.camera.Lock();
    c.camera.MinZoom = 0.5f;
    c.camera.UpDownSpeed = 9;
    c.camera.Rotate(1.0f, 3.0f);
    const std::string bytes = testsupport::PersistedBytes([&](KSL::IPersistStream* s) { c.camera.Persist(s); });
    EXPECT_EQ(bytes.size(), 1u + 18 * 4 + 4 + 5 * 4 + 16 * 4);
    // The reading object belongs to this test, which deletes it. Its Persist returns null on
    // success, and it has no frame because the frame pointer is not part of the stream.
    KSL::IPersistent* object = RtsCam::CreateForReading();
    auto stream = testsupport::PersistReader(bytes);
    ASSERT_EQ(object->Persist(stream.Get()), nullptr);
    auto* read = static_cast<RtsCam*>(object);
    EXPECT_TRUE(read->IsLocked());
    EXPECT_EQ(read->GetFrame(), nullptr);
    EXPECT_EQ(read->MinZoom, 0.5f);
    EXPECT_EQ(read->UpDownSpeed, 9);
    EXPECT_EQ(read->rotationDuration, 3.0f);
    EXPECT_EQ(read->eye.z, c.camera.eye.z);
    EXPECT_EQ(read->GetClassTag(), 0x63727473u);
    delete object;
}

// One game controller in slot 0 whose sticks the test sets, read by the camera as the process's
// controller manager.
class OnePad : public plat::IPadBackend {
public:
    bool IsAvailable() const override { return true; }
    void Refresh() override {}
    bool GetState(int index, plat::PadState& out) override
    {
        if (index != 0)
            return false;
        out = state;
        // The packet number tells a reader whether the state changed, so it grows with each read
        // to make every state count as new.
        out.packetNumber = ++packets;
        return true;
    }
    bool SetRumble(int, uint16_t, uint16_t) override { return true; }
    plat::PadState state;
    uint32_t packets = 0;
};

struct PadCamera {
    PadCamera()
    {
        auto backend = std::make_unique<OnePad>();
        pad = backend.get();
        input = new KSL::CXInput(std::move(backend), false);
        input->Init();
        KSL::g_pXInput = input;
        KSL::Terminal::SetActive(true);
    }
    // The global pointer is cleared first; the reference to the input manager is released only
    // afterwards, when the members are destroyed.
    ~PadCamera()
    {
        KSL::Terminal::SetActive(false);
        KSL::g_pXInput = nullptr;
    }
    // The eye after one frame of 0.1 s from the same start with the pad's state.
    KR::Vec3F EyeAfter(const plat::PadState& state)
    {
        // The manager must poll after the state is set and before the camera updates, or the
        // camera would read the previous sticks.
        pad->state = state;
        input->PollControllers();
        AttachedCamera c;
        c.camera.CameraYawRestore = false;
        c.camera.Update(0.1f);
        if (c.camera.rotateMode)
            rotated = true;
        return c.camera.eye;
    }
    OnePad* pad = nullptr;
    KSL::RCPtr<KSL::CXInput> input;
    bool rotated = false;
};

TEST(RtsCam, TheLeftStickPansAndTheRightStickTurnsUnlessLocked)
{
    PadCamera c;
    const KR::Vec3F still = c.EyeAfter({});
    plat::PadState forward;
    forward.thumbLY = 32000;
    const KR::Vec3F pushed = c.EyeAfter(forward);
    EXPECT_GT(pushed.y - still.y, 0.1f) << "pushing the stick up moves the view north, where it looks";
    EXPECT_NEAR(pushed.x, still.x, 1e-4f);
    plat::PadState small;
    small.thumbLY = 2000;
    EXPECT_NEAR(c.EyeAfter(small).y, still.y, 1e-5f) << "within 2048 the stick counts as centred";
    KR::cv::kr_XBoxLeftThumbLocked.SetValue(1);
    EXPECT_NEAR(c.EyeAfter(forward).y, still.y, 1e-5f);
    KR::cv::kr_XBoxLeftThumbLocked.SetValue(0);

    plat::PadState turn;
    turn.thumbRX = 32000;
    // The eye starts due south of the look-at, so a turn about it shows mainly in x.
    const KR::Vec3F turned = c.EyeAfter(turn);
    EXPECT_GT(std::fabs(turned.x - still.x), 0.01f) << "the right stick turns the eye about the look-at";
    KR::cv::kr_XBoxRightThumbLocked.SetValue(1);
    EXPECT_NEAR(c.EyeAfter(turn).x, still.x, 1e-5f);
    KR::cv::kr_XBoxRightThumbLocked.SetValue(0);

    plat::PadState button;
    button.buttons = 0x40;
    c.EyeAfter(button);
    EXPECT_TRUE(c.rotated) << "the left stick's button holds the rotate mode";
}

} // namespace
