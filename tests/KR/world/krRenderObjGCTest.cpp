/*
 * Checks when the collector destroys render objects that are no longer drawn. Objects handed to
 * the static Add wait in a queue stamped with the present count, while game render objects live in
 * a fixed pool and age by their own frame tag. How long a game render object may linger depends on
 * whether it still has an owner and on how full the pool is. The tests drive time by setting
 * g_PresentCount and passing frame numbers to Collect, and the last one runs Collect against a
 * second thread that makes objects.
 */
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/support/CountedRenderObj.h"
#include "KR/support/KrVars.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/world/renderobjects/krRenderObjGC.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A collector with a pool of game render objects of `poolSize` blocks.
class CollectorTest : public ::testing::Test {
protected:
    void SetUpPool(uint32_t poolSize)
    {
        // The division rounds down, so one more word covers a remainder. The vector must stay
        // alive and unresized while the pool is in use.
        storage.assign(poolSize * KR::GameRenderObj::BlockSize() / sizeof(uint64_t) + 1, 0);
        KR::GameRenderObj::InitAllocator(poolSize, storage.data());
    }
    void SetUp() override { SetUpPool(64); }
    void TearDown() override
    {
        // The collector goes first, while the pool its objects live in still exists.
        gc.reset();
        KR::GameRenderObj::DoneAllocator();
    }

    krtest::ScriptValues vars;
    std::vector<uint64_t> storage;
    std::unique_ptr<KR::RenderObjGC> gc = std::make_unique<KR::RenderObjGC>();
};

TEST_F(CollectorTest, HandedOverObjectsOutliveTheFramesInFlight)
{
    int live = 0;
    KR::g_PresentCount = 100;
    KR::RenderObjGC::Add(new krtest::CountedRenderObj(live));
    // A null is ignored: the queue holds two entries afterwards, not three.
    KR::RenderObjGC::Add(nullptr);
    KR::g_PresentCount = 101;
    KR::RenderObjGC::Add(new krtest::CountedRenderObj(live));
    EXPECT_EQ(gc->GetQueuedCount(), 2u);

    // The first object was added at 100, so its age is 5 here and 6 at frame 106, when it goes.
    // The second was added at 101 and follows at 107.
    gc->Collect(105);
    EXPECT_EQ(live, 2) << "five frames after the hand-over the object may still be drawn";
    gc->Collect(106);
    EXPECT_EQ(live, 1);
    gc->Collect(107);
    EXPECT_EQ(live, 0);

    KR::RenderObjGC::Add(new krtest::CountedRenderObj(live));
    gc->ReleaseAll();
    // A second release finds an empty queue and changes nothing.
    gc->ReleaseAll();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(gc->GetQueuedCount(), 0u);
}

TEST_F(CollectorTest, GameRenderObjectsLingerWhileOwnedAndDieSoonOnceLetGo)
{
    vars.Set(KR::cv::kr_RenderObjGCFrames, 40);
    KR::g_PresentCount = 11;
    KGE::GameObject owned, dropped;
    auto* kept = new KR::GameRenderObj(&owned, 0);
    auto* orphan = new KR::GameRenderObj(&dropped, 0);
    owned.renderObj = kept;
    dropped.renderObj = orphan;
    EXPECT_EQ(kept->m_nFrameTag, 10) << "a new object starts one frame before the presented one";
    EXPECT_EQ(gc->GetLiveCount(), 2u);

    orphan->DetachObject();
    dropped.renderObj = nullptr;
    // Fewer than 100 objects: one pass examines each object many times, destroying it at most once.
    gc->Collect(15);
    EXPECT_EQ(gc->GetLiveCount(), 2u);
    gc->Collect(16);
    EXPECT_EQ(gc->GetLiveCount(), 1u);
    // Both tags are 10. The orphan went at 16 - 10 = 6 frames; the owned one stays at 50 - 10 = 40
    // and goes at 41.
    gc->Collect(50);
    EXPECT_EQ(gc->GetLiveCount(), 1u) << "an owned object lingers the configured frames";
    gc->Collect(51);
    EXPECT_EQ(gc->GetLiveCount(), 0u);
    EXPECT_EQ(owned.renderObj.load(), nullptr) << "the owner's field is cleared, so a new object is built";
}

TEST_F(CollectorTest, LingerShrinksAsThePoolFills)
{
    vars.Set(KR::cv::kr_RenderObjGCFrames, 40);
    struct Case {
        uint32_t objects;
        // The configured 40 frames are kept at 8 objects of 16, then halved to 20, 10 and 5 as the
        // pool fills.
        uint32_t linger;
    } cases[] = {{8, 40}, {9, 20}, {13, 10}, {15, 5}};
    for (const Case& c : cases) {
        SetUpPool(16);
        KR::g_PresentCount = 1;
        std::array<KGE::GameObject, 16> owners;
        for (uint32_t i = 0; i < c.objects; ++i)
            owners[i].renderObj = new KR::GameRenderObj(&owners[i], 0);
        gc->Collect(c.linger);
        EXPECT_EQ(gc->GetLiveCount(), c.objects) << c.objects;
        // All objects must go in this one pass, although each destruction leaves the pool emptier
        // and an emptier pool allows a longer linger.
        gc->Collect(c.linger + 1);
        EXPECT_EQ(gc->GetLiveCount(), 0u) << c.objects;
        // Empties the pool even if an expectation failed, before the owners go out of scope and
        // the next case replaces the storage.
        gc->ReleaseAll();
    }
}

// Objects made on the frame builder while the render thread's collector runs: the collector never
// sees one before its tag is set (it would take the untagged object for one long undrawn and destroy
// it half made; the thread sanitizer reports the tag written outside the collector's lock).
TEST_F(CollectorTest, AnObjectMadeWhileTheCollectorRunsIsRegisteredWhole)
{
    constexpr uint32_t kObjects = 400;
    SetUpPool(kObjects);
    vars.Set(KR::cv::kr_RenderObjGCFrames, 40);
    // New objects get tag 999 and are one frame old at Collect(1000), well within the shortest
    // linger of a full pool.
    KR::g_PresentCount = 1000;
    const auto owners = std::make_unique<KGE::GameObject[]>(kObjects);
    std::atomic<bool> made = false;
    std::thread builder([&] {
        for (uint32_t i = 0; i < kObjects; ++i)
            owners[i].renderObj = new KR::GameRenderObj(&owners[i], 0);
        made = true;
    });
    while (!made)
        gc->Collect(1000);
    builder.join();
    EXPECT_EQ(gc->GetLiveCount(), kObjects) << "no object was destroyed while it was made";
    gc->ReleaseAll();
}

} // namespace
