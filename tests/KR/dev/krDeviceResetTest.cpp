/*
 * Drives the render device through loss and reset and checks the order in which resources are
 * released and made again. Restorers and two plain callbacks write their calls to one global event
 * list, which the tests compare with the expected sequence. The lost half runs over the restorers
 * and then the lost callback; the reset half runs pass 1, pass 2 and then the reset callback. The
 * last tests destroy or create restorers while a pass is running, also from other threads, to pin
 * down what may be locked or awaited during a call.
 */
#include "NullDeviceFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "platform/gfx/gfxNullBackend.h"

#include <algorithm>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Restorers can be destroyed on another thread than the test's, so the event list is written under
// this lock.
std::mutex g_eventLock;
std::vector<std::string> g_events;

void Record(const std::string& event)
{
    std::lock_guard<std::mutex> lock(g_eventLock);
    g_events.push_back(event);
}

// A restorer that owns a default-pool texture, as every real restorer does, and records its calls.
class RecordingRestorer : public KR::DeviceLostRestorer {
public:
    RecordingRestorer(const char* name, int pass, bool failRestore = false)
        : DeviceLostRestorer(pass), m_name(name), m_fail(failRestore)
    {
        Make();
    }
    ~RecordingRestorer() override
    {
        // Unregistering comes before anything is torn down, so that a pass on another thread
        // cannot call a restorer that is half destroyed.
        Unregister();
        OnLostDevice();
        Record(m_name + ".destroyed");
    }

    void OnLostDevice() override
    {
        // Nothing is recorded when there is no texture. A restorer destroyed after the lost half
        // therefore logs its destruction but no second loss.
        if (m_texture) {
            m_texture->Release();
            m_texture = nullptr;
            Record(m_name + ".lost");
        }
    }
    // Runs inside the restorer's reset callback.
    std::function<void()> onReset;

    bool OnResetDevice(int pass) override
    {
        Record(m_name + ".reset" + std::to_string(pass));
        if (onReset)
            onReset();
        // A restorer told to fail makes no texture here. The constructor ignores that flag, so
        // there is still one to release at the first reset.
        return !m_fail && Make();
    }

private:
    bool Make()
    {
        return plat::GfxOk(KR::s_pDevice->CreateTexture(4, 4, 1, plat::GfxUsage::RenderTarget,
                                                        plat::GfxFormat::A8R8G8B8, plat::GfxPool::Default, &m_texture));
    }

    std::string m_name;
    bool m_fail;
    plat::GfxTexture* m_texture = nullptr;
};

void LostCallback()
{
    Record("lost-callback");
}

bool ResetCallback()
{
    Record("reset-callback");
    return true;
}

class DeviceReset : public NullRenderDevice {
protected:
    void SetUp() override
    {
        NullRenderDevice::SetUp();
        // The list is global and restorers still log their destruction at the end of a test, so
        // leftovers are cleared.
        g_events.clear();
        KR::RenderDevice::AddLostCallback(&LostCallback);
        KR::RenderDevice::AddResetCallback(&ResetCallback);
    }
};

} // namespace

TEST_F(DeviceReset, LostDeviceIsRestoredTargetsFirstThenCallbacks)
{
    RecordingRestorer shader("shader", 2);
    RecordingRestorer target("target", 1);
    const uint32_t resets = device->GetResetCount();

    KR::s_pDevice->InjectDeviceLoss();
    EXPECT_FALSE(device->CheckDevice()) << "a lost device draws nothing";
    EXPECT_TRUE(g_events.empty()) << "nothing is released while the device is still lost";
    EXPECT_TRUE(device->CheckDevice());

    // Release follows the order of creation, shader before target. Restoring goes by pass number,
    // so the target comes back first although it was created second.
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
    // A failure in pass 1 ends the reset: pass 2 and the reset callback are missing from the list.
    const std::vector<std::string> expected = {"target.lost", "shader.lost", "lost-callback", "target.reset1"};
    EXPECT_EQ(g_events, expected);
    EXPECT_TRUE(device->IsResourceFailure());

    auto drawsPerFrame = [&] {
        device->BeginScene();
        device->DrawIndexedPrimitive(plat::GfxPrimitive::TriangleList, 0, 1, 3, 1);
        device->EndScene();
        device->Tick();
        // Starts at -1 so that a GetFrameStats that wrote nothing would not pass for zero draws.
        int calls = -1, prims, verts;
        device->GetFrameStats(calls, prims, verts);
        char text[256];
        // Without this the next call would average over its own frame and the earlier ones, and 0
        // and 1 draws would blur together.
        device->GetStats(1.0f, 0, 1, text, sizeof text); // empties the accumulators
        return calls;
    };
    EXPECT_EQ(drawsPerFrame(), 0) << "draws are skipped while the failure flag is up";
    device->ClearResourceFailure();
    EXPECT_EQ(drawsPerFrame(), 1);
}

TEST_F(DeviceReset, FailedHardwareResetReleasesOnceAndRetries)
{
    RecordingRestorer shader("shader", 2);
    // This plan makes the next hardware reset fail once. The resources have been released by then,
    // so the retry must only do the restoring half.
    KR::s_pDevice->SetFaultPlan({0, 1, 0});
    EXPECT_FALSE(device->Reset());
    EXPECT_TRUE(device->CheckDevice()) << "the next check resets again and succeeds";
    // The lost callback appears once although two resets were tried.
    const std::vector<std::string> expected = {"shader.lost", "lost-callback", "shader.reset2", "reset-callback"};
    EXPECT_EQ(g_events, expected);
}

TEST_F(DeviceReset, ForceResetVariableResetsOncePerChange)
{
    const uint32_t before = device->GetResetCount();
    // Any change counts, not the value: 7 resets once, the second check does nothing, and going
    // back to 0 resets again.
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
    // Nothing but this test knows about the texture, so no restorer can release it. A default-pool
    // resource that is still alive makes the reset fail until it is released.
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
    // Slot 0 is the back buffer, so a target made here gets a higher number.
    ASSERT_GT(slot, 0);
    device->MarkRenderTargetContentValid(slot);
    EXPECT_TRUE(device->IsRenderTargetContentValid(slot));
    ASSERT_TRUE(device->Reset());
    // The texture is made again but its pixels are gone, so whoever draws from it has to render it
    // first.
    EXPECT_FALSE(device->IsRenderTargetContentValid(slot));
    EXPECT_NE(device->GetRenderTargetTexture(slot), nullptr);
}

TEST_F(DeviceReset, RestorersMadeOrDestroyedByACallbackDoNotDisturbThePass)
{
    auto first = std::make_unique<RecordingRestorer>("a", 2);
    auto second = std::make_unique<RecordingRestorer>("b", 2);
    std::unique_ptr<RecordingRestorer> made;
    // Runs in the middle of pass 2, when the device is about to go on to the second restorer. One
    // entry of the list disappears and another is added under the running pass.
    first->onReset = [&] {
        second.reset();
        made = std::make_unique<RecordingRestorer>("c", 2);
    };
    g_events.clear();
    EXPECT_TRUE(device->Reset());
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.lost", "b.lost", "lost-callback", "a.reset2", "b.destroyed",
                                                  "reset-callback"}))
        << "the destroyed restorer is skipped and the new one, made with its resources, is not reset again";
    first->onReset = nullptr;
    made.reset();
    first.reset();
}

std::vector<std::string> Events()
{
    std::lock_guard<std::mutex> lock(g_eventLock);
    return g_events;
}

// A restorer destroyed on another thread while the pass calls another one is skipped; one destroyed
// while the pass calls it is torn down only once that call has returned.
TEST_F(DeviceReset, RestorersDestroyedOnAnotherThreadAreSkippedOrAwaited)
{
    auto first = std::make_unique<RecordingRestorer>("a", 2);
    auto second = std::make_unique<RecordingRestorer>("b", 2);
    std::thread destroyer;
    first->onReset = [&] {
        // This restorer is not being called, so destroying it must not wait for the pass. If it
        // did, the join would never return, because the pass is waiting for this callback.
        std::thread([&] { second.reset(); }).join();
        // This one is being called, so its destructor waits until the callback returns. Joining
        // the thread here would block for good; it is joined after the reset.
        destroyer = std::thread([&] { first.reset(); });
        // Gives the other thread time to reach the destructor. With too short a wait the order
        // below would hold without proving anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Record("a.callback-returns");
    };
    g_events.clear();
    EXPECT_TRUE(device->Reset());
    destroyer.join();
    const std::vector<std::string> events = Events();
    EXPECT_EQ(std::find(events.begin(), events.end(), "b.reset2"), events.end());
    const auto returned = std::find(events.begin(), events.end(), "a.callback-returns");
    const auto destroyed = std::find(events.begin(), events.end(), "a.destroyed");
    ASSERT_NE(destroyed, events.end());
    EXPECT_LT(returned, destroyed) << "the restorer was torn down while the pass called it";
}

// The list is not locked while a restorer is called: a reset callback can take a lock (as the
// texture manager's) under which another thread makes a restorer (as the texture manager does).
TEST_F(DeviceReset, ACallbackTakesALockUnderWhichAnotherThreadMakesRestorers)
{
    class Bare : public KR::DeviceLostRestorer {
    public:
        Bare() : DeviceLostRestorer(2) {}
        void OnLostDevice() override {}
        bool OnResetDevice(int) override { return true; }
    };
    // Stands in for the lock of the texture manager.
    std::mutex textures;
    std::atomic<bool> holding{false};
    std::unique_ptr<Bare> made;
    std::thread maker;
    bool taken = false;
    auto first = std::make_unique<RecordingRestorer>("a", 2);
    first->onReset = [&] {
        maker = std::thread([&] {
            std::lock_guard<std::mutex> lock(textures);
            holding = true;
            // Constructing a restorer adds it to the device's list while the texture lock is held.
            // If the pass held the list during its calls, this thread would wait for the list and
            // the callback for the texture lock.
            made = std::make_unique<Bare>();
        });
        // The attempt below tests something only once the other thread really has the lock.
        while (!holding)
            std::this_thread::yield();
        // Only a deadlock waits this long: the bound stays far beyond any busy machine's delay.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // try_lock with a deadline turns a deadlock into a failed check: the callback gives up,
        // the pass ends and the other thread can finish and be joined.
        while (!(taken = textures.try_lock()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (taken)
            textures.unlock();
    };
    EXPECT_TRUE(device->Reset());
    maker.join();
    EXPECT_TRUE(taken) << "the pass and the restorer's maker waited for each other";
    EXPECT_TRUE(made);
}
