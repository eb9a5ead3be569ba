// Both threads at once, as the application runs them: the builder waits for the frame event and
// builds under the frame lock while the render thread draws, flushes and pauses.
#include "EngineFixture.h"

#include "KR/dev/device/krConfigVars.h"

#include <atomic>
#include <chrono>
#include <thread>

TEST_F(EngineTest, BuilderAndRenderThreadHandFramesOver)
{
    std::atomic<bool> quit{false};
    std::atomic<int> builds{0};
    int pausedAt = 0;
    std::thread builder([&] {
        while (!quit) {
            if (engine->m_bFlushSeen) {
                if (!engine->m_bFlush)
                    engine->m_bFlushSeen = false;
                std::this_thread::yield();
                continue;
            }
            if (!engine->m_hFrameEvent.Wait(200))
                continue;
            KSL::ScopedLock lock(KR::g_FrameLock);
            engine->RenderFrame();
            ++builds;
        }
    });

    const uint32_t presentedBefore = KR::g_PresentCount;
    auto presented = [&] { return KR::g_PresentCount - presentedBefore; };
    engine->m_hFrameEvent.Set();
    // A stuck hand-over is told by passes without a frame, not by a clock a busy machine can miss.
    constexpr int kPassesWithoutAFrame = 20000;
    int pass = 0, lastProgress = 0;
    uint32_t lastPresented = 0;
    while (presented() < 60 && pass - lastProgress < kPassesWithoutAFrame) {
        ++pass;
        if (presented() != lastPresented) {
            lastPresented = presented();
            lastProgress = pass;
        }
        if (pass % 13 == 0) {
            KSL::ScopedLock lock(KR::g_FrameLock);
            engine->FlushFrames();
        }
        if (presented() == 20 && pausedAt == 0) {
            vars.Set(KR::cv::kr_PauseRQ, 1);
            pausedAt = pass;
        }
        if (pausedAt && pass == pausedAt + 50)
            vars.Set(KR::cv::kr_PauseRQ, 0);
        engine->RenderFrame();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    quit = true;
    engine->m_hFrameEvent.Set();
    builder.join();
    EXPECT_GT(builds.load(), 0);
    EXPECT_GE(presented(), 60u);
    vars.Set(KR::cv::kr_PauseRQ, 0);
    EXPECT_FALSE(engine->m_bRendering);
}
