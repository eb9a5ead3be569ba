/*
 * Drives the flying camera through a bare CameraFrame and compares angles, rows, position and
 * field of view. Attaching and SetCamera take yaw and pitch from the view, while Update goes the
 * other way and rebuilds the rows from the angles. Tests that call Update set the terminal active
 * first and inactive again at the end, since that state is global, as is the field-of-view
 * variable. Each attached frame is detached before it goes out of scope.
 */
#include "KR/dev/device/krConfigVars.h"
#include "KR/world/cameras/krFlyingCam.h"
#include "KSL/term/crTerminal.h"
#include "KSL/term/crTerminalInput.h"
#include "support/PersistBytes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using KR::FlyingCam;

TEST(FlyingCam, AttachingTakesYawAndPitchFromTheFrame)
{
    KR::CameraFrame frame;
    // LookAt takes the target first and the eye second, so the view runs from the origin along
    // (10, 0, -10).
    frame.LookAt({10, 0, -10}, {0, 0, 0}, {0, 0, 1}); // east and 45 degrees down
    FlyingCam camera;
    camera.AttachFrame(&frame);
    // Yaw 0 looks along -y and grows towards +x, and a positive pitch looks down. The view (0.707,
    // 0, -0.707) therefore gives 90 and 45 degrees.
    EXPECT_NEAR(camera.yaw, float(M_PI / 2), 1e-5);
    EXPECT_NEAR(camera.pitch, float(M_PI / 4), 1e-5);
    // SetCamera takes the eye first, the reverse of LookAt.
    camera.SetCamera({0, 0, 0}, {0, -1000, 0});
    EXPECT_NEAR(camera.yaw, 0.0f, 1e-5);
    EXPECT_NEAR(camera.pitch, 0.0f, 1e-5);
    camera.AttachFrame(nullptr);
}

// An eye on its target gives no view: the frame and the angles stay. Straight down, north is up.
TEST(FlyingCam, AnEyeOnItsTargetKeepsTheFrameAndAPlanViewHasNorthUp)
{
    KR::CameraFrame frame;
    frame.LookAt({10, 0, -10}, {0, 0, 0}, {0, 0, 1});
    FlyingCam camera;
    camera.AttachFrame(&frame);
    camera.SetCamera({500, 500, 500}, {500, 500, 500});
    EXPECT_NEAR(frame.rows[2].x, float(M_SQRT1_2), 1e-5);
    EXPECT_NEAR(frame.rows[2].z, -float(M_SQRT1_2), 1e-5);
    // The squares of x and y add up to 1 only if a unit row has no z, so the right row is still
    // level.
    EXPECT_NEAR(frame.rows[0].x * frame.rows[0].x + frame.rows[0].y * frame.rows[0].y, 1.0f, 1e-5) << "a right row";
    EXPECT_NEAR(camera.yaw, float(M_PI / 2), 1e-5);
    camera.SetCamera({500, 500, 5000}, {500, 500, 0});
    EXPECT_NEAR(frame.rows[2].z, -1.0f, 1e-5);
    EXPECT_NEAR(frame.rows[1].y, 1.0f, 1e-5) << "north is up on the screen";
    EXPECT_NEAR(camera.pitch, float(M_PI / 2), 1e-5);
    camera.AttachFrame(nullptr);
}

TEST(FlyingCam, WheelStepsTheFieldOfViewOnceAFrameWithinLimitsAndDetachGivesItBack)
{
    KR::cv::kr_FovAngle.SetValue(115);
    KR::CameraFrame frame;
    frame.LookAt({0, 10, 0}, {0, 0, 0}, {0, 0, 1});
    FlyingCam camera;
    camera.AttachFrame(&frame);
    KSL::Terminal::SetActive(true);
    EXPECT_FALSE(camera.OnMouse({KSL::Terminal::MouseEvent::Wheel, 0, 0, -720}));
    EXPECT_TRUE(camera.OnMouse({KSL::Terminal::MouseEvent::Move, 0, 0, 0}));
    camera.Update(0.1f);
    EXPECT_EQ(float(KR::cv::kr_FovAngle), 120.0f);
    // At the limit of 120 a further positive count changes nothing, yet Update takes it, so that
    // it cannot act in a later frame.
    camera.wheel = 5;
    camera.Update(0.1f);
    EXPECT_EQ(float(KR::cv::kr_FovAngle), 120.0f);
    EXPECT_EQ(camera.wheel.load(), 0);
    // The rows follow the clamped angles.
    camera.pitch = 10;
    camera.Update(0.1f);
    EXPECT_FLOAT_EQ(camera.pitch, float(M_PI / 2));
    EXPECT_NEAR(frame.rows[2].z, -1.0f, 1e-6);
    KSL::Terminal::SetActive(false);
    camera.AttachFrame(nullptr);
    // Attaching kept the 115 found at that time, and detaching writes it back over the 120.
    EXPECT_EQ(float(KR::cv::kr_FovAngle), 115.0f);
    KR::cv::kr_FovAngle.SetValue(90);
}

TEST(FlyingCam, TheFrameTurnsByPitchAndYawAndKeepsItsPlace)
{
    KR::CameraFrame frame;
    frame.LookAt({0, 10, 0}, {5, 6, 7}, {0, 0, 1});
    FlyingCam camera;
    camera.AttachFrame(&frame);
    KSL::Terminal::SetActive(true);
    for (const auto [pitch, yaw] : {std::pair{0.3f, 2.5f}, {-1.2f, -0.7f}, {0.0f, 0.0f}}) {
        camera.pitch = pitch;
        camera.yaw = yaw;
        camera.Update(0.1f);
        // Read after Update, so that the expected rows follow the angles the camera kept, clamped
        // or not.
        const float sp = std::sin(camera.pitch), cp = std::cos(camera.pitch);
        const float sy = std::sin(camera.yaw), cy = std::cos(camera.yaw);
        // The rows are right, up and forward. Yaw 0 and pitch 0 give (1, 0, 0), (0, 0, 1) and (0,
        // -1, 0).
        const float expected[3][3] = {{cy, sy, 0}, {sp * sy, -sp * cy, cp}, {cp * sy, -cp * cy, -sp}};
        for (int row = 0; row < 3; ++row) {
            EXPECT_NEAR(frame.rows[row].x, expected[row][0], 1e-5) << pitch << ' ' << yaw << " row " << row;
            EXPECT_NEAR(frame.rows[row].y, expected[row][1], 1e-5) << pitch << ' ' << yaw << " row " << row;
            EXPECT_NEAR(frame.rows[row].z, expected[row][2], 1e-5) << pitch << ' ' << yaw << " row " << row;
        }
        EXPECT_EQ(frame.position.x, 5.0f);
        EXPECT_EQ(frame.position.z, 7.0f);
    }
    KSL::Terminal::SetActive(false);
    camera.AttachFrame(nullptr);
}

TEST(FlyingCam, SpeedsArePersistedAndKeptPositiveAndARestoredCameraTakesTheWheel)
{
    std::string bytes;
    {
        // The writing camera is gone before the wheel event below, so it cannot take the event in
        // place of the restored one.
        FlyingCam camera;
        camera.SetFastSpeed(-3);
        camera.SetNormalSpeed(0);
        EXPECT_EQ(camera.fastSpeed, 1.0f);
        EXPECT_EQ(camera.normalSpeed, 1.0f);
        // Unlike a normal speed of 0, a fast speed of 0 is kept: it comes back from the stream as
        // 0.
        camera.SetFastSpeed(0);
        camera.SetNormalSpeed(12);
        bytes = testsupport::PersistedBytes([&](KSL::IPersistStream* s) { camera.Persist(s); });
    }
    // One byte for the lock of the base class, then two four-byte speeds.
    EXPECT_EQ(bytes.size(), 1u + 8);
    KSL::IPersistent* object = FlyingCam::CreateForReading();
    auto stream = testsupport::PersistReader(bytes);
    ASSERT_EQ(object->Persist(stream.Get()), nullptr);
    EXPECT_EQ(static_cast<FlyingCam*>(object)->fastSpeed, 0.0f);
    EXPECT_EQ(static_cast<FlyingCam*>(object)->normalSpeed, 12.0f);
    // No frame was attached to this camera, so reading alone must have made it a receiver of mouse
    // events. The count has the opposite sign of the event: 120 gives -120.
    KSL::Terminal::DispatchMouseEvent(KSL::Terminal::MouseEvent::Wheel, 0, 0, 120);
    EXPECT_EQ(static_cast<FlyingCam*>(object)->wheel.load(), -120) << "a restored camera takes the wheel";
    delete object;
}

} // namespace
