/*
 * Checks what the camera controllers have in common: the attach protocol, the saved state and
 * creation by class tag. A small controller logs its OnAttach and OnDetach calls, so that their
 * order can be compared as one string. The lock goes through the stream, but the frame does not,
 * so a controller that has been read must be attached again.
 */
#include "KR/world/cameras/krFlyingCam.h"
#include "KR/world/cameras/krFrameController.h"
#include "KR/world/cameras/krMaxCam.h"
#include "KR/world/cameras/krRtsCam.h"
#include "KR/world/cameras/krThirdPersonCam.h"
#include "support/PersistBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Records the calls the attach protocol makes.
class RecordingController : public KR::FrameController {
public:
    void OnAttach() override { calls += "attach "; }
    void OnDetach() override { calls += "detach "; }
    void Update(float) override {}
    std::string calls;
};

TEST(FrameController, AttachingCallsOnAttachOnlyForAPlacedEye)
{
    RecordingController controller;
    KR::CameraFrame frame;
    // The frame has no position yet: the controller keeps the pointer but gets no OnAttach.
    controller.AttachFrame(&frame);
    EXPECT_EQ(controller.calls, "");
    EXPECT_EQ(controller.GetFrame(), &frame);

    frame.SetPosition({1, 2, 3});
    // Letting go of a frame calls OnDetach even when OnAttach was never called for it, so "detach"
    // comes first in the log.
    controller.AttachFrame(nullptr);
    controller.AttachFrame(&frame);
    EXPECT_EQ(controller.calls, "detach attach ");
    controller.AttachFrame(nullptr);
    // With no frame held, a second null adds no call.
    controller.AttachFrame(nullptr);
    EXPECT_EQ(controller.calls, "detach attach detach ");
}

TEST(FrameController, PersistsTheLockAndForgetsTheFrameWhenRead)
{
    RecordingController written;
    written.Lock();
    const std::string bytes = testsupport::PersistedBytes([&](KSL::IPersistStream* s) { written.Persist(s); });
    EXPECT_EQ(bytes, std::string(1, '\x01'));

    RecordingController read;
    KR::CameraFrame frame;
    read.AttachFrame(&frame);
    auto stream = testsupport::PersistReader(bytes);
    EXPECT_EQ(read.Persist(stream.Get()), nullptr);
    EXPECT_TRUE(read.IsLocked());
    // Reading drops the frame held before, without the caller detaching it.
    EXPECT_EQ(read.GetFrame(), nullptr);
    // A stream that ends early reports its error and leaves the lock as it was.
    read.Unlock();
    auto empty = testsupport::PersistReader("");
    EXPECT_NE(read.Persist(empty.Get()), nullptr);
    EXPECT_FALSE(read.IsLocked());
    EXPECT_EQ(read.GetClassTag(), 0x6663746Cu);
}

// A saved camera is read back also by a factory made again after shutdown.
TEST(FrameController, EveryCameraClassIsKnownToAFactoryMadeAgain)
{
    KSL::DestroyPersistFactory();
    for (uint32_t tag : {KR::RtsCam::kClassTag, KR::MaxCam::kClassTag, KR::FlyingCam::kClassTag,
                         KR::ThirdPersonCam::kClassTag}) {
        // The factory hands over ownership, so the pointer deletes each camera at the end of its
        // round.
        std::unique_ptr<KSL::IPersistent> made(KSL::GetPersistFactory()->Create(tag));
        ASSERT_TRUE(made) << std::hex << tag;
        EXPECT_EQ(made->GetClassTag(), tag);
    }
}

} // namespace
