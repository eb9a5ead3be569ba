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
    frame.LookAt({10, 0, -10}, {0, 0, 0}, {0, 0, 1}); // east and 45 degrees down
    FlyingCam camera;
    camera.AttachFrame(&frame);
    EXPECT_NEAR(camera.yaw, float(M_PI / 2), 1e-5);
    EXPECT_NEAR(camera.pitch, float(M_PI / 4), 1e-5);
    camera.SetCamera({0, 0, 0}, {0, -1000, 0});
    EXPECT_NEAR(camera.yaw, 0.0f, 1e-5);
    EXPECT_NEAR(camera.pitch, 0.0f, 1e-5);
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
    EXPECT_EQ(float(KR::cv::kr_FovAngle), 115.0f);
    KR::cv::kr_FovAngle.SetValue(90);
}

TEST(FlyingCam, SpeedsArePersistedAndKeptPositiveAndARestoredCameraTakesTheWheel)
{
    std::string bytes;
    {
        FlyingCam camera;
        camera.SetFastSpeed(-3);
        camera.SetNormalSpeed(0);
        EXPECT_EQ(camera.fastSpeed, 1.0f);
        EXPECT_EQ(camera.normalSpeed, 1.0f);
        camera.SetFastSpeed(0);
        camera.SetNormalSpeed(12);
        bytes = testsupport::PersistedBytes([&](KSL::IPersistStream* s) { camera.Persist(s); });
    }
    EXPECT_EQ(bytes.size(), 1u + 8);
    KSL::IPersistent* object = FlyingCam::CreateForReading();
    auto stream = testsupport::PersistReader(bytes);
    ASSERT_EQ(object->Persist(stream.Get()), nullptr);
    EXPECT_EQ(static_cast<FlyingCam*>(object)->fastSpeed, 0.0f);
    EXPECT_EQ(static_cast<FlyingCam*>(object)->normalSpeed, 12.0f);
    KSL::Terminal::DispatchMouseEvent(KSL::Terminal::MouseEvent::Wheel, 0, 0, 120);
    EXPECT_EQ(static_cast<FlyingCam*>(object)->wheel.load(), -120) << "a restored camera takes the wheel";
    delete object;
}

} // namespace
