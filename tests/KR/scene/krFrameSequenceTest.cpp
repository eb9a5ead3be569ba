/*
 * Runs the builder and the render thread's pass by hand, one call at a time, to check how frames
 * pass from one to the other. A build fills the slot that is not being drawn and leaves it
 * waiting; a draw takes it, and a second draw finds nothing. Other tests disturb this exchange
 * with a pause, a flush, a failed resource, a device reset or a shader change, then check what is
 * dropped and that drawing goes on.
 */
#include "EngineFixture.h"
#include "FakeShaderCache.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/scene/engine/krRenderEngine.h"
#include "KR/world/renderobjects/krRenderObjGC.h"

#include <utility>
#include <vector>

namespace {

class PhaseRecorder : public KR::IRenderHook {
public:
    void OnRenderPhase(int phase) override { phases.push_back(phase); }
    std::vector<int> phases;
};

} // namespace

TEST_F(EngineTest, BuiltFrameIsDrawnOnceWithTheHooksInOrder)
{
    PhaseRecorder hook;
    KR::Engine::AddRenderHook(&hook);
    KR::Engine::AddRenderHook(&hook);

    EXPECT_FALSE(Draw()) << "nothing is drawn before a frame is built";
    EXPECT_TRUE(hook.phases.empty());
    Build();
    EXPECT_TRUE(engine->WaitFrameReady(false));
    EXPECT_TRUE(Draw());
    EXPECT_EQ(hook.phases, (std::vector<int>{0, 5, 6, 7, 8, 9})) << "a hook added twice is called once";
    EXPECT_TRUE(engine->m_bFrameCleared);
    EXPECT_FALSE(Draw()) << "a built frame is drawn at most once";

    hook.phases.clear();
    // One removal is enough although the hook was added twice, since the second add was ignored.
    KR::Engine::RemoveRenderHook(&hook);
    Build();
    EXPECT_TRUE(Draw());
    EXPECT_TRUE(hook.phases.empty());
}

// What scripts read as the frame mark.
TEST_F(EngineTest, TheBuiltFrameCountReadsZeroUntilTheFirstBuildThenCountsOnFromTwo)
{
    KR::IRenderEngine& renderer = KR::GetRenderEngine();
    EXPECT_EQ(renderer.BuiltFrames(), 0u);
    EXPECT_FALSE(Draw());
    EXPECT_EQ(renderer.BuiltFrames(), 0u) << "drawing builds nothing";
    Build();
    // The count goes from 0 straight to 2, so a reader never meets 1; after that each build adds
    // one.
    EXPECT_EQ(renderer.BuiltFrames(), 2u);
    EXPECT_TRUE(Draw());
    Build();
    EXPECT_EQ(renderer.BuiltFrames(), 3u);
}

TEST_F(EngineTest, BuilderFillsTheSlotTheRenderThreadIsNotDrawing)
{
    Build();
    KR::FrameSlot* first = engine->m_pBuildSlot;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Draw());
    EXPECT_EQ(engine->m_pRenderSlot.load(), first);
    Build();
    EXPECT_NE(engine->m_pBuildSlot.load(), first);
    // Read before the draw, because the flip happens when the draw takes the slot, not when the
    // frame is built.
    const int parity = KR::g_FrameBufferIndex;
    EXPECT_TRUE(Draw());
    EXPECT_NE(KR::g_FrameBufferIndex.load(), parity) << "taking a slot flips the frame parity";
}

// The frame event is set also by a video mode change, not only when the render thread took the built
// frame: a builder woken while that frame waits must leave it alone, since the render thread may be
// taking it at that moment (it then drew the slot the builder refilled and the builder met no slot).
TEST_F(EngineTest, BuilderWokenWhileTheBuiltFrameWaitsLeavesItToTheRenderThread)
{
    Build();
    KR::FrameSlot* waiting = engine->m_pBuildSlot;
    const int32_t frame = engine->m_nFrame;
    // Wakes the builder as a mode change would, with the built frame not yet taken.
    engine->m_hFrameEvent.Set();
    Build();
    EXPECT_EQ(engine->m_nFrame.load(), frame) << "no build over the waiting frame";
    EXPECT_EQ(engine->m_pBuildSlot.load(), waiting);
    EXPECT_TRUE(waiting->MainView()->m_bReady);
    EXPECT_TRUE(Draw());
    EXPECT_EQ(engine->m_pRenderSlot.load(), waiting);
    Build();
    EXPECT_EQ(engine->m_nFrame.load(), frame + 1) << "the next frame is built once the render thread took it";
}

TEST_F(EngineTest, PauseRedrawsTheLastFrameUntilResumed)
{
    vars.Set(KR::cv::kr_PauseRQ, 1);
    EXPECT_FALSE(Draw()); // the render thread notices the pause
    Build();              // the build in progress completes, then building stops
    // Reached only after both sides have taken part, which is why the draw that notices the pause
    // comes before the build that completes.
    EXPECT_TRUE(engine->m_bPauseReached);
    const int32_t frame = engine->m_nFrame;
    Build();
    EXPECT_EQ(engine->m_nFrame.load(), frame) << "no build while paused";
    EXPECT_TRUE(Draw());
    EXPECT_TRUE(Draw()) << "the paused frame is drawn again and again";
    // An ordinary draw uses the frame up; under a pause it stays ready, and that lets the second
    // draw succeed.
    EXPECT_TRUE(engine->m_pRenderSlot.load()->MainView()->m_bReady);

    vars.Set(KR::cv::kr_PauseRQ, 0);
    EXPECT_FALSE(Draw()) << "resuming drops the paused frame";
    Build();
    EXPECT_TRUE(Draw());
}

TEST_F(EngineTest, FlushSkipsOneDeviceAndOneBuilderPass)
{
    Build();
    // Cleared first, so that finding the event set further down shows that the flush set it and
    // not something earlier.
    engine->m_hFrameEvent.Reset();
    engine->FlushFrames();
    EXPECT_TRUE(engine->m_bFlushSeen);
    EXPECT_FALSE(engine->WaitFrameReady(true)) << "no frame is ready while a flush is pending";
    // This draw uses up the flush: it draws nothing, drops the flag and wakes the builder.
    EXPECT_FALSE(Draw());
    EXPECT_FALSE(engine->m_bFlush);
    EXPECT_TRUE(engine->m_hFrameEvent.Wait(0)) << "the builder is let go";
    EXPECT_FALSE(Draw()) << "the flushed frame is gone";
    Build();
    EXPECT_TRUE(Draw());
}

// A failed resource stops the frames only for a while unless the setting keeps them stopped: by
// default the game draws on.
TEST_F(EngineTest, ResourceFailureSkipsFramesAndResumesAfterSixtySixWhenAllowed)
{
    PhaseRecorder hook;
    KR::Engine::AddRenderHook(&hook);
    Build();
    vars.Set(KR::cv::kr_ResumeFailedRender, 0);
    KR::g_bResourceFailure = true;
    // 70 draws go past the limit of 66, so it is the setting and not the count that keeps the
    // frames stopped.
    for (int i = 0; i < 70; ++i)
        EXPECT_FALSE(Draw());
    EXPECT_TRUE(KR::g_bResourceFailure);
    EXPECT_TRUE(hook.phases.empty()) << "a skipped frame calls no hook";

    // On again, as by default.
    vars.Set(KR::cv::kr_ResumeFailedRender, 1);
    engine->RenderFrame(); // the count reached 66 already: the flag drops and the frame is drawn
    EXPECT_FALSE(KR::g_bResourceFailure);
    // The count starts again from zero, so a later failure gets its own run of skipped frames.
    EXPECT_EQ(engine->GetSkippedFrames(), 0u);
}

TEST_F(EngineTest, PixelRequestIsAnsweredByTheNextDrawnFrame)
{
    KR::g_PixelRequest.x = 3;
    KR::g_PixelRequest.y = 4;
    KR::g_PixelRequest.pending = true;
    EXPECT_FALSE(Draw());
    EXPECT_TRUE(KR::g_PixelRequest.pending);
    // Nothing in this scene covers the requested pixel, so the answer must be the clear colour.
    engine->GetDevice()->SetClearColor(0xFF102030u);
    Build();
    EXPECT_TRUE(Draw());
    EXPECT_FALSE(KR::g_PixelRequest.pending);
    EXPECT_EQ(KR::g_PixelRequest.result.load(), 0xFF102030u);
}

TEST_F(EngineTest, ScreenshotNamesOutsideTheRootAreRefused)
{
    EXPECT_FALSE(engine->RequestScreenshot("../outside.png", 0, 0));
    EXPECT_FALSE(engine->RequestScreenshot("/tmp/absolute.png", 0, 0));
    // This name stays inside the root and is refused for its extension.
    EXPECT_FALSE(engine->RequestScreenshot("shot.gif", 0, 0));
    EXPECT_TRUE(engine->RequestScreenshot("shots/ok.png", 0, 0));
}

TEST_F(EngineTest, ForcedResetRestoresTheTargetsAndFramesGoOn)
{
    // With these sizes the scene goes into a target of its own, index above 0, which the reset
    // then has to restore. Both go back to 0 at the end.
    vars.Set(KR::cv::kr_SceneWidth, -50);
    vars.Set(KR::cv::kr_SceneHeight, -50);
    Build();
    ASSERT_TRUE(Draw());
    ASSERT_GT(engine->m_nMainTarget, 0) << "the scene is drawn into its own target";
    Build();

    const uint32_t resets = KR::g_ResetCount;
    vars.Set(KR::cv::kr_ForceReset, KR::cv::kr_ForceReset + 1);
    EXPECT_TRUE(engine->GetDevice()->CheckDevice()) << "every default-pool resource was released and made again";
    EXPECT_EQ(KR::g_ResetCount.load(), resets + 1);
    EXPECT_FALSE(KR::g_bResourceFailure);
    EXPECT_TRUE(engine->m_hFrameEvent.Wait(0));
    EXPECT_FALSE(Draw()) << "the reset flushed the frame that was built";
    Build();
    EXPECT_TRUE(Draw());
    // The index alone would not show that the surface behind it was made again.
    EXPECT_NE(engine->GetDevice()->GetRenderTarget(engine->m_nMainTarget)->colourSurface, nullptr);

    vars.Set(KR::cv::kr_SceneWidth, 0);
    vars.Set(KR::cv::kr_SceneHeight, 0);
}

TEST_F(EngineTest, ClockJumpsOfMoreThanTwoSecondsDoNotAdvanceTheEngineTime)
{
    Build();
    const float real = engine->m_fRealTime, game = engine->m_fGameTime;
    // Moving the start back by 3000 ms makes the clock seem to jump 3 seconds, over the limit of
    // 2, so the jump is left out. The bound of 0.5 leaves room for the time the test itself takes.
    engine->m_nClockStartMs -= 3000; // as after a debugger pause or a long load
    // The waiting frame must be taken first, or the builder would leave it alone and not build the
    // next.
    Draw();
    Build();
    EXPECT_LT(engine->m_fRealTime - real, 0.5f);
    EXPECT_LT(engine->m_fGameTime - game, 0.5f);
    EXPECT_GE(engine->m_fRealTime, real);
    // One second is within the limit and counts in full; the bound of 0.99 allows for rounding.
    engine->m_nClockStartMs -= 1000;
    Draw();
    Build();
    EXPECT_GE(engine->m_fRealTime - real, 0.99f) << "a step of up to two seconds counts";
}

TEST(FrameLimits, CounterColourAndLimiterMinimumAtTheirBounds)
{
    // Each band includes its upper bound: 2000 still has the first colour and 2001 the second.
    struct Colour {
        int count;
        uint32_t colour;
    } colours[] = {{0, 0xff4040ffu},    {2000, 0xff4040ffu}, {2001, 0xff00f000u}, {4000, 0xff00f000u},
                   {4001, 0xfffff000u}, {6000, 0xfffff000u}, {6001, 0xffff0000u}};
    for (const Colour& c : colours)
        EXPECT_EQ(KR::Engine::GetObjectCounterColour(c.count), c.colour) << c.count;
    // The minimum is 1000 divided by the rate, rounded down: 60 gives 16 and 1001 gives 0. Zero or
    // a negative rate sets no minimum.
    struct Limit {
        int maxFps;
        uint32_t minimumMs;
    } limits[] = {{0, 0}, {-5, 0}, {60, 16}, {1000, 1}, {1001, 0}};
    for (const Limit& l : limits)
        EXPECT_EQ(KR::Engine::GetFrameLimiterMinimumMs(l.maxFps), l.minimumMs) << l.maxFps;
}

TEST_F(EngineTest, ShaderFlagChangeDiscardsTheFrameAndTheQueuedRenderObjects)
{
    PhaseRecorder hook;
    KR::Engine::AddRenderHook(&hook);
    krtest::FakeShaderCache changing;
    // The fake cache lives on this test's stack, so the engine's own pointer is kept here and put
    // back at the end.
    KR::IShaderCache* cache = std::exchange(engine->m_pShaderCache, &changing);
    int live = 0;
    struct Counted : KR::IRenderObj {
        explicit Counted(int& n) : live(n) { ++live; }
        ~Counted() override { --live; }
        int& live;
    };
    // The collector takes the object over, so the count falling from 1 to 0 shows that the
    // discarded frame made it delete the object.
    engine->m_pRenderObjGC->Add(new Counted(live));

    Build();
    EXPECT_FALSE(Draw());
    EXPECT_TRUE(hook.phases.empty()) << "nothing of the frame is drawn";
    EXPECT_EQ(live, 0);
    EXPECT_TRUE(engine->m_bFlushSeen);
    EXPECT_FALSE(engine->m_bFlush) << "the flush ends with the discarded frame";
    // The fake cache is still in place, so this frame shows that one flag change costs one frame
    // and not every later one.
    Build();
    EXPECT_TRUE(Draw());

    engine->m_pShaderCache = cache;
    KR::Engine::RemoveRenderHook(&hook);
}
