/*
 * Puts a MaxCam through wheel, drag, key and direct placement input and checks the camera frame
 * that results. Wheel steps and drags wait until Update, which turns them into a new position and
 * new rows in the attached frame, while SetCameraPrecise changes the frame at once. A drag is
 * measured from the cursor position the camera last saw, so the order of cursor moves, button
 * events and updates matters. The wheel count is static and outlives a camera, so it is cleared
 * between tests.
 */
#include "KR/world/cameras/krMaxCam.h"
#include "KSL/term/TerminalFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using KR::MaxCam;
using termtest::Button;
using termtest::Key;
using termtest::Kind;

constexpr int kAlt = 18, kMiddle = plat::WindowEvent::Middle;

// A Max camera on a frame 10 m up looking north, over a window whose cursor the test moves.
class MaxCamTest : public termtest::TerminalTest {
protected:
    void SetUp() override
    {
        TerminalTest::SetUp();
        KSL::Terminal::SetActive(true);
        // The first argument is the point looked at, the second the eye: the position starts at
        // (0, 0, 10) and the forward row, rows[2], points along +y.
        frame.LookAt({0, 10, 10}, {0, 0, 10}, {0, 0, 1});
        KSL::Terminal::SetMousePosNorm(0, 0);
        camera.AttachFrame(&frame);
    }
    void TearDown() override
    {
        camera.AttachFrame(nullptr);
        MaxCam::s_wheel = 0;
        TerminalTest::TearDown();
    }
    void MoveCursor(float x, float y)
    {
        KSL::Terminal::SetMousePosNorm(x, y);
        camera.Update(0.1f);
    }

    KR::CameraFrame frame;
    MaxCam camera;
};

TEST_F(MaxCamTest, WheelDolliesAlongTheViewAndTheMiddleButtonPans)
{
    EXPECT_FALSE(camera.OnMouse({KSL::Terminal::MouseEvent::Wheel, 0, 0, -120}));
    EXPECT_TRUE(camera.OnMouse({KSL::Terminal::MouseEvent::Move, 0, 0, 0}));
    camera.Update(0.1f);
    EXPECT_NEAR(frame.position.y, 3.6f, 1e-4);
    EXPECT_EQ(MaxCam::s_wheel.load(), 0);

    // A move without the button still sets the start of the next drag: the pan below is 0.2 - 0.1
    // = 0.1 wide, which is 3.2 m at 32 m per unit.
    MoveCursor(0.1f, 0);
    EXPECT_NEAR(frame.position.x, 0, 1e-5) << "no button, no pan";
    Feed({Button(Kind::ButtonDown, kMiddle, 0, 0)});
    MoveCursor(0.2f, 0.05f);
    EXPECT_NEAR(frame.position.x, -32 * 0.1f * frame.rows[0].x, 1e-2);
    EXPECT_NEAR(frame.position.z, 10 + 32 * 0.05f * frame.rows[1].z, 1e-2);
    Feed({Button(Kind::ButtonUp, kMiddle, 0, 0)});
}

TEST_F(MaxCamTest, AltOrbitsThePointAheadAndKeepsTheCursorStill)
{
    Feed({Key(Kind::KeyDown, kAlt), Button(Kind::ButtonDown, kMiddle, 0, 0)});
    // The pivot lies 30 m ahead of the eye at the moment the drag begins. The turn keeps the view
    // on it, so the tilt that follows goes round the same point.
    const KR::Vec3F pivot{0, 30, 10};
    MoveCursor(0.75f, 0); // turns by 1.5 radians
    const float a = 1.5f;
    EXPECT_NEAR(frame.position.x, 30 * std::sin(a), 1e-3);
    EXPECT_NEAR(frame.position.y, 30 - 30 * std::cos(a), 1e-3);
    EXPECT_NEAR(frame.rows[2].x, -std::sin(a), 1e-5);
    EXPECT_NEAR(camera.lastX, 0, 1e-6);
    float x = 1, y = 1;
    KSL::Terminal::GetMousePosNorm(x, y);
    EXPECT_NEAR(x, 0, 0.01f);
    // Tilting down keeps the distance to the pivot.
    MoveCursor(0, 0.2f);
    const float dx = frame.position.x - pivot.x, dy = frame.position.y - pivot.y, dz = frame.position.z - pivot.z;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 30, 1e-3);
    EXPECT_NEAR(frame.rows[2].z, -std::sin(0.3f), 1e-4) << "dragging down looks down";
    Feed({Key(Kind::KeyUp, kAlt), Button(Kind::ButtonUp, kMiddle, 0, 0)});
}

TEST_F(MaxCamTest, AnOrbitPastTheVerticalKeepsThePitchButStillTurns)
{
    // The view starts about 1.25 radians below the horizon. The drag of 0.5 would add 0.75 and
    // pass the vertical at 1.57, so the tilt is dropped, while the sideways 0.1 still turns by
    // 0.2.
    frame.LookAt({1, 10, -20}, {0, 0, 10}, {0, 0, 1});
    const float pitchZ = frame.rows[2].z;
    Feed({Key(Kind::KeyDown, kAlt), Button(Kind::ButtonDown, kMiddle, 0, 0)});
    MoveCursor(0.1f, 0.5f);
    EXPECT_NEAR(frame.rows[2].z, pitchZ, 1e-5);
    EXPECT_GT(std::abs(std::atan2(frame.rows[2].y, frame.rows[2].x) - std::atan2(10.0f, 1.0f)), 0.19f);
    Feed({Key(Kind::KeyUp, kAlt), Button(Kind::ButtonUp, kMiddle, 0, 0)});
}

TEST_F(MaxCamTest, ZWithNothingSelectedIsPassedOn)
{
    EXPECT_TRUE(camera.OnKeyboard({KSL::Terminal::KbdEvent::KeyUp, 'Z', 0, 0}));
    EXPECT_NEAR(frame.position.y, 0, 1e-6);
}

TEST_F(MaxCamTest, PointsAreSetInWorldOrPreciseUnitsAndReadBackAheadOfTheEye)
{
    // Precise units are thousandths of a world unit: 1000000 becomes 1000. The target is 5000
    // units away but reads back 500 ahead, because the frame keeps a direction and not the
    // distance.
    camera.SetCameraPrecise({100000, 0, 1000000}, {100000, 5000000, 1000000}, true);
    KSL::Point eye, ahead;
    KR::MaxCam::GetPosLookAt(frame, eye, ahead);
    EXPECT_EQ(eye, (KSL::Point{100, 0, 1000}));
    EXPECT_EQ(ahead, (KSL::Point{100, 500, 1000}));
    camera.SetCameraPrecise({100, 0, 0}, {100, -50, 0}, false);
    KR::MaxCam::GetPosLookAt(frame, eye, ahead);
    EXPECT_EQ(ahead, (KSL::Point{100, -499, 0})) << "truncated towards zero";
}

TEST_F(MaxCamTest, APlanViewHasNorthUpAndAnEyeOnItsTargetKeepsTheView)
{
    // Looking straight down, the usual up vector is parallel to the view and gives no right row,
    // so north has to serve as up.
    camera.SetCameraPrecise({100, 200, 5000}, {100, 200, 0}, false);
    EXPECT_NEAR(frame.rows[2].z, -1, 1e-6);
    EXPECT_NEAR(frame.rows[1].y, 1, 1e-6) << "north up on the screen";
    EXPECT_NEAR(std::fabs(frame.rows[0].x), 1, 1e-6) << "a right row, not none";
    const KR::CameraFrame plan = frame;
    // An eye on its target gives no direction. The call changes neither the view nor the height,
    // which stays at 50 m instead of going to 3 m.
    camera.SetCameraPrecise({300, 300, 300}, {300, 300, 300}, false);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(frame.rows[row].z, plan.rows[row].z);
    EXPECT_EQ(frame.position.z, plan.position.z);
}

} // namespace
