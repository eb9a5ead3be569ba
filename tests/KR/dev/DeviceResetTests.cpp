/*
 * Checks the order in which the render device gives up and recreates default-pool resources around
 * a reset. Restorers and callbacks append to one shared event log, which the tests compare with an
 * expected sequence. Restorers come back in two passes, pass 1 before pass 2, and the reset
 * callback runs after both.
 */
#include "NullDeviceFixture.h"

#include "KR/dev/krConfigVars.h"
#include "platform/gfx/gfxNullBackend.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_events;

// A restorer that owns a default-pool texture, as every real restorer does, and records its calls.
class RecordingRestorer : public KR::DeviceLostRestorer {
public:
    RecordingRestorer(const char* name, int pass, bool failRestore = false)
        : DeviceLostRestorer(pass), m_name(name), m_fail(failRestore)
    {
        Make();
    }
    // Releases the texture for tests that end with it alive. This may log one more event after the
    // comparisons; SetUp clears the log for the next test.
    ~RecordingRestorer() override { OnLostDevice(); }

    void OnLostDevice() override
    {
        // A second call finds no texture and logs nothing, so ".lost" stands for a real release
        // and not just for a call.
        if (m_texture) {
            m_texture->Release();
            m_texture = nullptr;
            g_events.push_back(m_name + ".lost");
        }
    }
    bool OnResetDevice(int pass) override
    {
        // Logged before the outcome is known, so a restore that fails still shows up in the
        // sequence.
        g_events.push_back(m_name + ".reset" + std::to_string(pass));
        return !m_fail && Make();
    }

private:
    bool Make()
    {
        return plat::GfxOk(KR::s_pDevice->CreateTexture(4, 4, 1, plat::GfxUsage::RenderTarget, plat::GfxFormat::A8R8G8B8,
                                                        plat::GfxPool::Default, &m_texture));
    }

    std::string m_name;
    bool m_fail;
    plat::GfxTexture* m_texture = nullptr;
};

void LostCallback()
{
    g_events.push_back("lost-callback");
}

bool ResetCallback()
{
    g_events.push_back("reset-callback");
    return true;
}

class DeviceReset : public NullRenderDevice {
protected:
    void SetUp() override
    {
        NullRenderDevice::SetUp();
        // The log is global and outlives each test, so it has to start empty here.
        g_events.clear();
        KR::RenderDevice::AddLostCallback(&LostCallback);
        KR::RenderDevice::AddResetCallback(&ResetCallback);
    }
};

} // namespace

TEST_F(DeviceReset, LostDeviceIsRestoredTargetsFirstThenCallbacks)
{
    // The pass 2 restorer is created first on purpose: losses follow creation order, but the reset
    // order must follow the pass number.
    RecordingRestorer shader("shader", 2);
    RecordingRestorer target("target", 1);
    const uint32_t resets = device->GetResetCount();

    KR::s_pDevice->InjectDeviceLoss();
    // The first check after the loss only reports it; the second one finds the device ready and
    // does the reset.
    EXPECT_FALSE(device->CheckDevice()) << "a lost device draws nothing";
    EXPECT_TRUE(g_events.empty()) << "nothing is released while the device is still lost";
    EXPECT_TRUE(device->CheckDevice());

    const std::vector<std::string> expected = {"shader.lost",   "target.lost",   "lost-callback",
                                               "target.reset1", "shader.reset2", "reset-callback"};
    EXPECT_EQ(g_events, expected);
    EXPECT_EQ(device->GetResetCount(), resets + 1);
    EXPECT_FALSE(device->IsResourceFailure());
    EXPECT_TRUE(device->CheckDevice());
}

TEST_F(DeviceReset, FailedTargetRestoreStopsTheSecondPassAndSkipsDraws)
{
    RecordingRestorer target("target", 1, /*failRestore=*/true);
    RecordingRestorer shader("shader", 2);
    EXPECT_FALSE(device->Reset());
    // There is no "shader.reset2" and no "reset-callback": once pass 1 fails, the second pass and
    // the callbacks are left out.
    const std::vector<std::string> expected = {"target.lost", "shader.lost", "lost-callback", "target.reset1"};
    EXPECT_EQ(g_events, expected);
    EXPECT_TRUE(device->IsResourceFailure());

    // Draws one triangle in a frame of its own and returns the number of draw calls counted. The
    // count starts at -1 so that a value never filled in cannot pass for 0, and the accumulators
    // are emptied so that the next call counts only its own frame.
    auto drawsPerFrame = [&] {
        device->BeginScene();
        device->DrawIndexedPrimitive(plat::GfxPrimitive::TriangleList, 0, 1, 3, 1);
        device->EndScene();
        device->Tick();
        int calls = -1, prims, verts;
        device->GetFrameStats(calls, prims, verts);
        char text[256];
        device->GetStats(1.0f, 0, 1, text, sizeof text);  // empties the accumulators
        return calls;
    };
    EXPECT_EQ(drawsPerFrame(), 0) << "draws are skipped while the failure flag is up";
    // Only the flag holds draws back: the target's texture is still missing here, yet the next
    // frame counts its draw.
    device->ClearResourceFailure();
    EXPECT_EQ(drawsPerFrame(), 1);
}

TEST_F(DeviceReset, FailedHardwareResetReleasesOnceAndRetries)
{
    RecordingRestorer shader("shader", 2);
    // With this plan the first hardware reset fails and the following one succeeds.
    KR::s_pDevice->SetFaultPlan({0, 1, 0});
    EXPECT_FALSE(device->Reset());
    EXPECT_TRUE(device->CheckDevice()) << "the next check resets again and succeeds";
    // Two resets were tried, but the release half appears once. The lost callback logs on every
    // call, so its single entry shows that the device itself skips a second release, not merely
    // that the restorer had nothing left.
    const std::vector<std::string> expected = {"shader.lost", "lost-callback", "shader.reset2", "reset-callback"};
    EXPECT_EQ(g_events, expected);
}

TEST_F(DeviceReset, ForceResetVariableResetsOncePerChange)
{
    const uint32_t before = device->GetResetCount();
    // A change of the value triggers the reset, not the value itself: 7 causes one reset over two
    // checks, and going back to 0 causes another, giving before + 2.
    vars.Set(KR::cv::kr_ForceReset, 7);
    EXPECT_TRUE(device->CheckDevice());
    EXPECT_TRUE(device->CheckDevice());
    EXPECT_EQ(device->GetResetCount(), before + 1);
    vars.Set(KR::cv::kr_ForceReset, 0);
    EXPECT_TRUE(device->CheckDevice());
    EXPECT_EQ(device->GetResetCount(), before + 2);
}

TEST_F(DeviceReset, ResetRefusesWhileADefaultResourceIsNotARestorer)
{
    // The device has no way to release this texture itself, and a reset needs default-pool
    // resources gone first. Once it is released by hand, the same call succeeds, so the refusal
    // leaves the device usable.
    plat::GfxTexture* leaked = nullptr;
    ASSERT_EQ(KR::s_pDevice->CreateTexture(4, 4, 1, plat::GfxUsage::RenderTarget, plat::GfxFormat::A8R8G8B8,
                                           plat::GfxPool::Default, &leaked),
              plat::GfxResult::Ok);
    EXPECT_FALSE(device->Reset());
    leaked->Release();
    EXPECT_TRUE(device->Reset());
}

TEST_F(DeviceReset, TargetsComeBackWithInvalidContent)
{
    KR::RenderTargetDesc desc;
    desc.width = 64;
    desc.height = 32;
    desc.name = KSL::StrID("reflection");
    const int slot = device->CreateRenderTarget(desc);
    ASSERT_GT(slot, 0);
    device->MarkRenderTargetContentValid(slot);
    EXPECT_TRUE(device->IsRenderTargetContentValid(slot));
    ASSERT_TRUE(device->Reset());
    // The slot and its texture survive the reset but the picture does not, so the target has to be
    // drawn again before its content counts as valid.
    EXPECT_FALSE(device->IsRenderTargetContentValid(slot));
    EXPECT_NE(device->GetRenderTargetTexture(slot), nullptr);
}
