/*
 * Checks the render device on the null backend: its refusal of a second Init, antialiasing modes,
 * depth format, video mode changes and statistics. The fixture has already initialised the device
 * with a back buffer of known width, so a refused call is recognised by that width staying as it
 * was.
 */
#include "NullDeviceFixture.h"

#include <string>

TEST_F(NullRenderDevice, SecondInitIsRefused)
{
    EXPECT_FALSE(device->Init(64, 64, 0, 0));
    EXPECT_EQ(device->GetPresentParams().backBufferWidth, uint32_t(kWidth));
}

TEST_F(NullRenderDevice, AntialiasingModesBeyondTheTableAreUnsupported)
{
    // Four modes are numbered 0 to 3, so 4 is the first index past the table.
    EXPECT_EQ(device->GetAntialiasingModeCount(), 4);
    EXPECT_TRUE(device->IsAntialiasingModeSupported(0));
    EXPECT_FALSE(device->IsAntialiasingModeSupported(4));
    EXPECT_FALSE(device->IsAntialiasingModeSupported(-1));
}

TEST_F(NullRenderDevice, DepthFormatIsTheDefaultWithoutCustomDepth)
{
    EXPECT_EQ(device->GetDepthFormat(), plat::GfxFormat::D24S8);
}

TEST_F(NullRenderDevice, VideoModeIsChangedOnlyInsideAChange)
{
    EXPECT_FALSE(device->SetVideoMode(false, 640, 480, 32, 0, false));
    EXPECT_EQ(device->GetPresentParams().backBufferWidth, uint32_t(kWidth));
    // The same kind of call was refused above, outside a change. Here it resizes the back buffer
    // at once, and 16 bits select R5G6B5.
    device->BeginVideoModeChange();
    EXPECT_TRUE(device->SetVideoMode(false, 640, 480, 16, 0, true));
    device->EndVideoModeChange();
    EXPECT_EQ(device->GetPresentParams().backBufferWidth, 640u);
    EXPECT_EQ(device->GetPresentParams().backBufferFormat, plat::GfxFormat::R5G6B5);
    EXPECT_TRUE(device->IsVSyncOn());
    int w = 0, h = 0;
    device->GetRenderTargetSize(0, w, h);
    EXPECT_EQ(w, 640) << "slot 0 wraps the new back buffer";
}

TEST_F(NullRenderDevice, StatisticsOfNoFramesPrintZeroMilliseconds)
{
    char text[512];
    EXPECT_EQ(device->GetStats(2.0f, 0, 0, text, sizeof text), 0) << "nothing below detail 1";
    const int length = device->GetStats(2.0f, 0, 1, text, sizeof text);
    // rfind with a start of 0 tests for a prefix. No frame has been counted, so the averages must
    // not divide by the frame count of zero.
    EXPECT_EQ(std::string(text, size_t(length)).rfind("0.00 fps 0.00 ms", 0), 0u) << text;
}

// Nothing prints the statistics in a game, so the frames' sums grow for as long as it runs: an average
// taken after sums beyond 32 bits is still the frames' own.
TEST_F(NullRenderDevice, FrameStatisticsAverageSumsBeyondThirtyTwoBits)
{
    // One frame's count fits 32 bits, two do not: 6000000000 would wrap to 1705032704 and average
    // to 832535 thousands (of 1024) in place of 2929687.
    constexpr uint32_t kVertices = 3'000'000'000u;
    for (int frame = 0; frame < 2; ++frame) {
        device->BeginScene();
        device->DrawIndexedPrimitive(plat::GfxPrimitive::TriangleList, 0, 1, kVertices, kVertices / 3);
        device->EndScene();
        device->Tick();
    }
    int calls = 0, kiloPrimitives = 0, kiloVertices = 0;
    device->GetFrameStats(calls, kiloPrimitives, kiloVertices);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(kiloPrimitives, int(kVertices / 3 / 1024));
    EXPECT_EQ(kiloVertices, int(kVertices / 1024));
}
