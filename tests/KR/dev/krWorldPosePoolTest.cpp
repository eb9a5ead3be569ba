// Granny world poses taken from and given back to their pool: a returned pose serves the next unit
// of its bone count; past the budget of poses made, a returned pose is freed when one of its size
// is already pooled; animated objects take their two poses from the process's pool.
#include "GrannyModels.h"
#include "GrannyFixture.h"

#include "KR/dev/models/krGrannyRenderObj.h"
#include "KR/dev/models/krWorldPosePool.h"
#include "platform/model/mdlPose.h"

#include <memory>

using namespace grannytest;

TEST(WorldPosePool, AReturnedPoseServesTheNextAskOfItsSize)
{
    KR::WorldPosePool pool;
    plat::MdlWorldPose* twelve = pool.Acquire(12);
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->BoneCount(), 12);
    pool.Release(twelve);
    pool.Release(nullptr);
    EXPECT_EQ(pool.GetPooledCount(), 1u);
    plat::MdlWorldPose* other = pool.Acquire(5);
    EXPECT_EQ(other->BoneCount(), 5) << "another size is made";
    EXPECT_EQ(pool.Acquire(12), twelve);
    EXPECT_EQ(pool.GetPooledCount(), 0u);
    pool.Release(twelve);
    pool.Release(other);
}

TEST(WorldPosePool, PastTheBudgetAPoseOfAPooledSizeIsFreed)
{
    KR::WorldPosePool pool;
    // 2048 bones make exactly the budget: the pose is kept.
    constexpr int kBones = int(KR::WorldPosePool::kKeepAllBelowBytes / KR::WorldPosePool::kBytesPerBone);
    plat::MdlWorldPose* first = pool.Acquire(kBones);
    pool.Release(first);
    EXPECT_EQ(pool.GetPooledCount(), 1u) << "at the budget every pose is kept";
    EXPECT_EQ(pool.Acquire(kBones), first);
    plat::MdlWorldPose* second = pool.Acquire(kBones);
    pool.Release(first);
    EXPECT_EQ(pool.GetPooledCount(), 1u) << "above the budget, but none of its size was pooled";
    pool.Release(second);
    EXPECT_EQ(pool.GetPooledCount(), 1u) << "one of its size is pooled: freed";
    pool.Clear();
    EXPECT_EQ(pool.GetPooledCount(), 0u);
}

TEST_F(GrannyTest, AnimatedObjectsTakeTheirPosesFromThePool)
{
    WriteModel("rig.gr2", SkinnedModel());
    KSL::RCPtr<KR::IMesh> mesh = KR::GetGrannyMesh("rig.gr2", 1);
    ASSERT_TRUE(mesh);
    KR::WorldPosePool& pool = KR::WorldPosePool::Instance();
    pool.Clear();
    std::unique_ptr<KR::GrannyRenderObj> object(static_cast<KR::GrannyRenderObj*>(mesh->CreateRenderObj()));
    object->SetMesh(mesh.Get());
    ASSERT_NE(object->GetAnimState(), nullptr);
    const plat::MdlWorldPose* poses[2] = {object->GetAnimState()->GetWorldPose(0),
                                          object->GetAnimState()->GetWorldPose(1)};
    ASSERT_TRUE(poses[0] && poses[1]);
    object.reset();
    EXPECT_EQ(pool.GetPooledCount(), 2u) << "given back when the object goes";

    std::unique_ptr<KR::GrannyRenderObj> next(static_cast<KR::GrannyRenderObj*>(mesh->CreateRenderObj()));
    next->SetMesh(mesh.Get());
    EXPECT_EQ(pool.GetPooledCount(), 0u);
    for (int half = 0; half < 2; ++half) {
        const plat::MdlWorldPose* pose = next->GetAnimState()->GetWorldPose(half);
        EXPECT_TRUE(pose == poses[0] || pose == poses[1]) << "the next object reuses them";
    }
    next.reset();
    pool.Clear();
}
