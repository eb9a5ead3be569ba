/*
 * Checks skeletal animation from the file to the skinning matrices: playing, crossfading,
 * reversing, level of detail and the per-frame state. The fixture loads a two-bone model, a root
 * and an arm whose joint rests at height 1, and makes one render object for it. Play starts an
 * animation on channel 0, SampleAt sets the time and then samples, and Skin applies the resulting
 * rows to a point. Skinning rows measure movement away from the bind pose, so an arm animated to
 * height 2 gives a lift of 1.
 */
#include "GrannyModels.h"
#include "GrannyFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/models/krGrannyAnim.h"
#include "KSL/mem/memStatsSender.h"
#include "KR/dev/models/krGrannyRenderObj.h"
#include "KR/dev/device/krRenderTarget.h"
#include "platform/model/mdlMath.h"

#include <cfloat>
#include <cmath>

using namespace grannytest;

namespace {

class GrannySkinningTest : public GrannyTest {
protected:
    void SetUp() override
    {
        GrannyTest::SetUp();
        WriteModel("rig.gr2", SkinnedModel());
        mesh = KR::GetGrannyMesh("rig.gr2", 1);
        ASSERT_TRUE(mesh);
        object.reset(static_cast<KR::GrannyRenderObj*>(mesh->CreateRenderObj()));
        object->SetMesh(mesh.Get());
    }
    void TearDown() override
    {
        object.reset();
        mesh.Reset();
        GrannyTest::TearDown();
    }
    // Writes the model and loads it back under the same path. The fixture's list holds a
    // reference, so the plain pointer returned stays valid for the whole test; it is null if
    // loading failed.
    KR::GrannyAnim* Anim(const std::string& path, const plat::MdlFileInfo& info)
    {
        WriteModel(path, info);
        anims.push_back(KR::GetGrannyAnim(path.c_str()));
        return static_cast<KR::GrannyAnim*>(anims.back().Get());
    }
    // The skinning rows of a skeleton bone that the frame builder wrote.
    std::vector<float> SkinRows(int bone)
    {
        // Each bone has 12 floats, three rows of four, so `bone * 12` finds its first row. The
        // pose buffer has two halves, and ThreadHalf picks the one to read.
        const float* m = object->GetAnimState()->GetSkinningMatrices(KR::GrannyAnimState::ThreadHalf()) + bone * 12;
        return std::vector<float>(m, m + 12);
    }
    // Where the skinning rows of a bone move a model-space point.
    std::array<float, 3> Skin(int bone, std::array<float, 3> p)
    {
        const std::vector<float> rows = SkinRows(bone);
        std::array<float, 3> out{};
        // Each row gives one output axis: three factors for the point and a translation in the
        // fourth column.
        for (int r = 0; r < 3; ++r)
            out[size_t(r)] = rows[size_t(r * 4)] * p[0] + rows[size_t(r * 4 + 1)] * p[1] +
                             rows[size_t(r * 4 + 2)] * p[2] + rows[size_t(r * 4 + 3)];
        return out;
    }
    // The time goes both into the channel record and into the call. `id` names the animation
    // state: a new id starts a new control, which fades in over `crossfade` milliseconds.
    void Play(KR::GrannyAnim* anim, int16_t id, int time, int crossfade = 0, int16_t flags = 0)
    {
        KGE::AnimChannel record;
        record.state = id;
        record.flags = flags;
        record.tSpeed[0] = time;
        object->PlayAnim(0, record, anim, time, crossfade, true);
    }
    // The time must be set before sampling, because the pose is worked out for the object's
    // current time.
    void SampleAt(int time)
    {
        object->SetTime(time);
        object->SampleAnim();
    }

    KSL::RCPtr<KR::IMesh> mesh;
    std::unique_ptr<KR::GrannyRenderObj> object;
    std::vector<KSL::RCPtr<KR::IRenderAnim>> anims;
};

void ExpectPoint(std::array<float, 3> actual, std::array<float, 3> expected, const char* what)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[size_t(i)], expected[size_t(i)], 1e-5f) << what << " axis " << i;
}

} // namespace

TEST_F(GrannySkinningTest, SkinnedObjectInstancesItsModelAndRestsAtTheBindPose)
{
    ASSERT_NE(object->GetAnimState(), nullptr);
    EXPECT_EQ(object->GetAnimState()->GetBoneCount(), 2);
    ASSERT_NE(object->GetOp(0)->GetBinding(), nullptr);
    EXPECT_EQ(object->FindBone(KSL::StrID("arm")), 1);
    // An unknown bone name gives -1 rather than the root's index 0.
    EXPECT_EQ(object->FindBone(KSL::StrID("leg")), -1);
    EXPECT_EQ(object->GetAnimLength(), 0);
    SampleAt(0);
    // With no animation the bone's pose and its bind pose cancel out, so a point at the arm comes
    // back unmoved.
    ExpectPoint(Skin(1, {0, 1, 1}), {0, 1, 1}, "rest pose");
    KR::Matrix4 rows = {};
    object->GetBoneMatrix(1, rows);
    // Element 11 ends the third row, so this matrix keeps its translation in the fourth column,
    // unlike the object's world matrix, which keeps it in the last row.
    EXPECT_FLOAT_EQ(rows.m[11], 1) << "the arm's world matrix holds its height";
    EXPECT_EQ(object->GetBoundSphere()[3], static_cast<KR::GrannyMesh*>(mesh.Get())->GetSphereRadius());
    KSL::StrID arm("arm");
    EXPECT_EQ(object->FindBone(&arm), 1);
}

TEST_F(GrannySkinningTest, SkinningRowsFollowTheSampledBonesByHand)
{
    // The sine and cosine of 45 degrees. As the x and w of a quaternion they give a turn of 90
    // degrees about x.
    const float h = std::sqrt(0.5f);
    KR::GrannyAnim* lifted = Anim("lift.gr2", ArmAnimation({0, 0, 2}));
    KR::GrannyAnim* turned = Anim("turn.gr2", ArmAnimation({0, 0, 1}, {h, 0, 0, h}));
    ASSERT_TRUE(lifted && turned);
    EXPECT_EQ(lifted->GetDuration(), 2000);

    // The arm rests at height 1 and this animation holds it at 2, so the last number of its third
    // row must be 1.
    Play(lifted, 1, 0);
    SampleAt(100);
    EXPECT_EQ(SkinRows(1), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1})) << "one unit up";
    EXPECT_EQ(SkinRows(0), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0})) << "the root stays";

    Play(turned, 2, 200);
    SampleAt(300);
    // A quarter turn about x around the arm's joint at (0, 0, 1): y becomes z.
    ExpectPoint(Skin(1, {0, 1, 1}), {0, 0, 2}, "turned");
    // A point on the joint has no distance to turn through, so the rotation must leave it where it
    // is.
    ExpectPoint(Skin(1, {0, 0, 1}), {0, 0, 1}, "the joint stays");
    EXPECT_EQ(object->GetAnimLength(), 2000);
}

// A file's duration beyond the milliseconds' range plays as the longest.
TEST_F(GrannySkinningTest, DurationsOfAnyFileValueAreWholeMilliseconds)
{
    const struct {
        const char* file;
        float seconds;
        int32_t ms;
    } cases[] = {{"largest.gr2", FLT_MAX, INT32_MAX}, {"long.gr2", 1e9f, INT32_MAX}, {"short.gr2", 0.25f, 250}};
    for (const auto& c : cases) {
        KR::GrannyAnim* anim = Anim(c.file, ArmAnimation({0, 0, 2}, {0, 0, 0, 1}, c.seconds));
        ASSERT_NE(anim, nullptr) << c.file;
        EXPECT_EQ(anim->GetDuration(), c.ms) << c.file;
        // Each case plays under the same id without the keep flag, so the object has to take up
        // the new animation and its length.
        Play(anim, 1, 0);
        SampleAt(100);
        EXPECT_EQ(object->GetAnimLength(), c.ms) << c.file;
    }
}

TEST_F(GrannySkinningTest, CrossfadeBlendsTheOldAndNewControlsByElapsedTime)
{
    KR::GrannyAnim* low = Anim("low.gr2", ArmAnimation({0, 0, 2}));
    KR::GrannyAnim* high = Anim("high.gr2", ArmAnimation({0, 0, 4}));
    Play(low, 1, 0);
    // The fade runs from 1000 to 1200. Until it ends, the old and the new control both live on the
    // model instance.
    Play(high, 2, 1000, 200);
    ASSERT_EQ(object->GetAnimState()->GetInstance()->Controls().size(), 2u);
    SampleAt(1050);
    // The two animations lift the arm by 1 and 3. At 1050 a quarter of the fade has passed, so the
    // height is 0.75 + 0.75 = 1.5.
    EXPECT_NEAR(Skin(1, {0, 0, 0})[2], 0.75f * 1 + 0.25f * 3, 1e-5f);
    SampleAt(1200);
    EXPECT_NEAR(Skin(1, {0, 0, 0})[2], 3, 1e-5f);
    EXPECT_EQ(object->GetAnimState()->GetInstance()->Controls().size(), 1u) << "the faded control is freed";

    Play(low, 3, 2000, 0);
    SampleAt(2000);
    EXPECT_NEAR(Skin(1, {0, 0, 0})[2], 1, 1e-5f) << "no crossfade time: full weight at once";
}

TEST_F(GrannySkinningTest, ChannelFlagsKeepReverseAndHoldTheControl)
{
    KR::GrannyAnim* anim = Anim("a.gr2", ArmAnimation({0, 0, 2}));
    KGE::AnimChannel record;
    record.state = 4;
    record.flags = KGE::eReverse | KGE::kAnimNotLooping;
    record.startPhase = 500;
    record.tSpeed[0] = 1000;
    object->PlayAnim(0, record, anim, 1000, 0, true);
    const plat::MdlControl* control = object->GetAnimState()->GetChannel(0).control;
    ASSERT_NE(control, nullptr);
    // Played in reverse, the 500 ms start phase counts back from the end of the 2-second
    // animation: 2.0 - 0.5 = 1.5 seconds.
    EXPECT_FLOAT_EQ(control->LocalClock(), 1.5f);
    EXPECT_EQ(control->LoopCount(), 1);
    EXPECT_TRUE(control->ForceClampedLooping());
    SampleAt(1000);
    EXPECT_FLOAT_EQ(control->Speed(), -1.0f);

    // Same id again, now with the keep flag and without the two earlier ones. The control must
    // survive despite the 200 ms crossfade, while its loop count is updated from the new flags.
    record.flags = KGE::eDontCrossfade;
    object->PlayAnim(0, record, anim, 1100, 200, true);
    EXPECT_EQ(object->GetAnimState()->GetChannel(0).control, control) << "same id with the keep flag";
    EXPECT_EQ(control->LoopCount(), 0);
}

TEST_F(GrannySkinningTest, RigidObjectsHaveNoAnimationState)
{
    WriteModel("box.gr2", RigidModel());
    KSL::RCPtr<KR::IMesh> rigid = KR::GetGrannyMesh("box.gr2", 1);
    KR::GrannyRenderObj box;
    box.SetMesh(rigid.Get());
    EXPECT_EQ(box.GetAnimState(), nullptr);
    EXPECT_EQ(box.GetOp(0)->GetBinding(), nullptr);
    // Sampling must be harmless on an object that has no animation state, since callers need not
    // ask first.
    box.SampleAnim();
    EXPECT_EQ(box.GetAnimLength(), 0);
    EXPECT_EQ(box.FindBone(KSL::StrID("arm")), -1);
}

TEST_F(GrannySkinningTest, EachDrawnFrameFlipsThePoseHalvesAndSetsTheAllowedError)
{
    ASSERT_FALSE(KR::g_RenderTargets.empty());
    const KR::RenderTarget& screen = *KR::g_RenderTargets[0];
    // Earlier frames may have left either half current, so the test checks that the index flips
    // and not that it has a certain value.
    const int before = KR::g_GrannyBufferIndex;
    KR::GrannyRenderObj::BeginFrame();
    EXPECT_EQ(KR::g_GrannyBufferIndex, 1 - before);
    const float fov = float(std::atan(std::tan(90.0 * 3.14159265358979 / 180.0) * screen.height / screen.width));
    EXPECT_FLOAT_EQ(KR::g_GrannyAllowedLODError.load(), plat::MdlFindAllowedLODError(1.0f, screen.height, fov, 1.0f));
    EXPECT_GT(KR::g_GrannyAllowedLODError.load(), 0.0f);
}

TEST_F(GrannySkinningTest, LevelOfDetailAllowsMoreErrorToFartherObjects)
{
    plat::MdlFileInfo moving = ArmAnimation({0, 0, 2});
    // Two keys make the arm rise from 2 to 4 over two seconds, so at 1000 ms a full sample gives
    // height 3, a lift of 2.
    plat::MdlCurve& position = moving.animations[0].trackGroups[0].tracks[0].position;
    position.times = {0, 2};
    position.values = {0, 0, 2, 0, 0, 4}; // strays two units from its first key
    KR::GrannyAnim* anim = Anim("move.gr2", moving);
    Play(anim, 1, 0);
    vars.Set(KR::cv::kr_GrannyUseLOD, 1);
    KR::g_GrannyAllowedLODError = 1.5f;
    // The allowed error grows with distance: 1.5 at distance 1 is below the track's error of 2, so
    // it is sampled. At distance 2 it is 3, so the first key is held and the lift is 1.
    struct Case {
        float distance, skinHeight;
    } cases[] = {{1, 2}, {2, 1}}; // 1.5 allows less than the track's error; 3 holds the first key
    for (const Case& c : cases) {
        // The distance is set before sampling, which reads it. Both rounds sample the same time,
        // so a new distance alone has to change the pose.
        object->SetOpsDistance(c.distance);
        SampleAt(1000);
        EXPECT_NEAR(Skin(1, {0, 0, 0})[2], c.skinHeight, 1e-4f) << "distance " << c.distance;
    }
    // The distance is still 2 here, where the loop just held the first key, so the full lift shows
    // that the setting turns the saving off.
    vars.Set(KR::cv::kr_GrannyUseLOD, 0);
    SampleAt(1000);
    EXPECT_NEAR(Skin(1, {0, 0, 0})[2], 2, 1e-4f) << "without level of detail every track is sampled";
    // The allowed error is global, so it is cleared before other tests run.
    KR::g_GrannyAllowedLODError = 0.0f;
}

TEST_F(GrannySkinningTest, StatisticsCountTheLiveInstancesAndBones)
{
    const std::string text = KSL::CollectStats(1.0f, 0, 1);
    // The one instance and its two bones are the fixture's own object. Objects of earlier tests
    // must have been counted out again when they were destroyed.
    EXPECT_NE(text.find("Granny: 1 inst, 1 max inst/model, 2 bones, 2 max bones/model\n"), std::string::npos) << text;
}
