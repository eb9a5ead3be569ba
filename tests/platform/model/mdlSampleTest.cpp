/*
 * Checks animation playback on a two-bone arm. A control ties one track group of an animation to
 * an instance; the instance's model clock drives the control's local time, and Sample blends the
 * controls into a local pose and chains that into world matrices. The tests set clocks, weights
 * and error limits and compare the poses with values worked out by hand. Others cover retargeting,
 * binding a mesh's bones by name, and the counters of live objects.
 */
#include "mdlTestModel.h"
#include "platform/model/mdlBinding.h"
#include "platform/model/mdlImage.h"
#include "platform/model/mdlInstance.h"
#include "platform/model/mdlStats.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace plat;

namespace {

// The arm read back through its image, so that track LOD errors are computed as in the game.
class ArmFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<uint8_t> image = MdlWriteImage(mdltest::TwoBoneArm());
        file = MdlRebaseImage(image.data(), image.size(), nullptr);
        ASSERT_TRUE(file);
    }

    // Both accessors return references into file, which the fixture keeps alive for the whole
    // test.
    const MdlModel& Model() const { return file->models[0]; }
    const MdlAnimation& Bend() const { return file->animations[0]; }

    // Starts an animation on an instance at clock 0 and returns the control. The track group is
    // found by the model's name, so an animation needs a group called "Arm" to play here. Failure
    // is reported with EXPECT because ASSERT cannot be used in a function that returns a value.
    // Tests may leave the control alone, since it goes away with its instance.
    MdlControl* Play(MdlInstance& instance, const MdlAnimation& animation)
    {
        int group = -1;
        EXPECT_TRUE(MdlFindTrackGroupForModel(animation, Model().name, group));
        MdlControlBuilder builder(0, animation);
        builder.SetTrackGroupTarget(group, instance);
        return builder.End();
    }

    // Position of `point` (model space at rest) after skinning to `bone` of the world pose.
    static std::array<float, 3> Skin(const MdlBone& bone, const MdlWorldPose& pose, int index,
                                     std::array<float, 3> point)
    {
        MdlMatrix4 inverse;
        std::copy(bone.inverseWorld, bone.inverseWorld + 16, inverse.begin());
        // Points are row vectors, so the product applies the left matrix first: out of the bone's
        // rest position, then into its current one. For the tip (2, 0, 0) on a child resting at x
        // = 1, the first step gives (1, 0, 0) and the second places that on the moved child.
        MdlMatrix4 m = MdlMultiply(inverse, pose.Bone4x4(index));
        std::array<float, 3> out;
        for (int c = 0; c < 3; ++c)
            out[size_t(c)] =
                point[0] * m[size_t(c)] + point[1] * m[size_t(4 + c)] + point[2] * m[size_t(8 + c)] + m[size_t(12 + c)];
        return out;
    }

    MdlFilePtr file;
};

// Builds an animation that holds one bone at (x, y, 0) with a single key at time 0. The group is
// named "Arm" so that Play finds it.
MdlAnimation Translation(const char* bone, float x, float y)
{
    MdlAnimation animation;
    animation.duration = 1;
    MdlTrackGroup group;
    group.name = "Arm";
    MdlTransformTrack track;
    track.name = bone;
    track.position.times = {0};
    track.position.values = {x, y, 0};
    group.tracks.push_back(track);
    animation.trackGroups.push_back(group);
    return animation;
}

} // namespace

TEST_F(ArmFixture, TwoBoneRotationMatchesHandComputedTransforms)
{
    MdlInstance instance(Model());
    MdlControl* control = Play(instance, Bend());
    ASSERT_TRUE(control);
    // A loop count of 0 repeats without end, which the wrap at time 1 below depends on.
    control->SetLoopCount(0);
    // A pose may have more room than the skeleton needs; two bones of the 512 are used.
    MdlLocalPose local(512);
    MdlWorldPose world(2);
    // Sine and cosine of 45 degrees, the angle halfway through the quarter turn. The child lies 1
    // from the root and the tip 2, so they reach (h, h) and (2h, 2h).
    const float h = std::sqrt(0.5f);
    struct Case {
        float time;
        float foreX, foreY; // world position of the child bone
        float tipX, tipY;   // the vertex at (2, 0, 0), skinned to the child
    };
    const Case cases[] = {
        {0.0f, 1, 0, 2, 0},
        {0.5f, h, h, 2 * h, 2 * h},
        {1.0f, 0, 1, 0, 2}, // exactly the duration of a looping control wraps to the start
        {0.75f, std::cos(3.14159265f * 3 / 8), std::sin(3.14159265f * 3 / 8), 2 * std::cos(3.14159265f * 3 / 8),
         2 * std::sin(3.14159265f * 3 / 8)},
    };
    for (const Case& c : cases) {
        instance.SetModelClock(c.time);
        ASSERT_TRUE(instance.Sample(2, nullptr, local, world));
        float foreX = c.foreX, foreY = c.foreY, tipX = c.tipX, tipY = c.tipY;
        // The table gives the full 90 degrees for time 1, but a looping control is back at the
        // start by then, so the rest position replaces it.
        if (c.time == 1.0f) { // wrapped: rest
            foreX = 1, foreY = 0, tipX = 2, tipY = 0;
        }
        EXPECT_NEAR(world.Bone4x4(1)[12], foreX, 1e-5f) << c.time;
        EXPECT_NEAR(world.Bone4x4(1)[13], foreY, 1e-5f) << c.time;
        std::array<float, 3> tip = Skin(Model().skeleton.bones[1], world, 1, {2, 0, 0});
        EXPECT_NEAR(tip[0], tipX, 1e-5f) << c.time;
        EXPECT_NEAR(tip[1], tipY, 1e-5f) << c.time;
        EXPECT_NEAR(local.Bone(1).position[0], 1, 1e-6f) << "an untracked bone keeps its rest pose";
    }

    MdlMatrix4 offset = MdlIdentity();
    // Element 14 is the z translation. The bend stays in the xy plane, so the whole 5 must show up
    // unchanged in the child's z.
    offset[14] = 5;
    instance.SetModelClock(0.5f);
    ASSERT_TRUE(instance.Sample(2, &offset, local, world));
    EXPECT_NEAR(world.Bone4x4(1)[14], 5, 1e-6f) << "roots are placed on the offset";
}

TEST_F(ArmFixture, CrossfadeBlendsByWeightAndRestFillsTheRemainder)
{
    MdlAnimation right = Translation("Upper", 2, 0), up = Translation("Upper", 0, 4);
    MdlInstance instance(Model());
    MdlControl* fading = Play(instance, right);
    MdlControl* rising = Play(instance, up);
    MdlLocalPose local(2);
    MdlWorldPose world(2);
    struct Case {
        float fadingWeight, risingWeight, x, y;
    };
    // With weights 0.25 and 0.25, x is 0.25 * 2 = 0.5 and y is 0.25 * 4 = 1, the remaining half
    // adding a rest pose at zero. With 2 and 2 the sum is 4, so each counts for half: 1 and 2.
    const Case cases[] = {
        {0.75f, 0.25f, 1.5f, 1.0f}, {0.25f, 0.75f, 0.5f, 3.0f},
        {1.0f, 0.0f, 2.0f, 0.0f},   {0.25f, 0.25f, 0.5f, 1.0f}, // half the weight is the rest pose at the origin
        {0.0f, 0.0f, 0.0f, 0.0f},   {2.0f, 2.0f, 1.0f, 2.0f},   // more than full weight is normalised
    };
    for (const Case& c : cases) {
        fading->SetWeight(c.fadingWeight);
        rising->SetWeight(c.risingWeight);
        ASSERT_TRUE(instance.Sample(2, nullptr, local, world));
        EXPECT_NEAR(local.Bone(0).position[0], c.x, 1e-6f) << c.fadingWeight << " " << c.risingWeight;
        EXPECT_NEAR(local.Bone(0).position[1], c.y, 1e-6f) << c.fadingWeight << " " << c.risingWeight;
    }
    MdlFreeControl(fading);
    // Freeing a control also takes it off its instance; the other one stays until the instance
    // goes.
    EXPECT_EQ(instance.Controls().size(), 1u);
    // Freeing null is allowed and does nothing here.
    MdlFreeControl(nullptr);
}

TEST_F(ArmFixture, ControlClocksLoopClampAndRunBackwards)
{
    MdlInstance instance(Model());
    MdlControl* control = Play(instance, Bend());
    struct Case {
        const char* what;
        int loops;
        bool clamped;
        float rawLocal, speed, clock;
        bool plays;
        float expected;
    };
    // The local time is the raw start plus speed times clock. Running backwards from 0.5 for 0.75
    // gives -0.25, which wraps to 0.75; a single clamped pass from 0.5 for 2 gives -1.5 and is
    // held at 0. Two passes last 2 seconds, so 1.5 is still playing, half a second into the
    // second.
    const Case cases[] = {
        {"looping wraps", 0, false, 0, 1, 2.25f, true, 0.25f},
        {"looping backwards wraps below zero", 0, false, 0.5f, -1, 0.75f, true, 0.75f},
        {"speed scales the clock", 0, false, 0, 0.5f, 1.0f, true, 0.5f},
        {"play once and hold the end", 1, true, 0, 1, 3.0f, true, 1.0f},
        {"play once without clamping ends", 1, false, 0, 1, 3.0f, false, 0},
        {"play once backwards holds the start", 1, true, 0.5f, -1, 2.0f, true, 0.0f},
        {"two loops in the second pass", 2, false, 0, 1, 1.5f, true, 0.5f},
    };
    for (const Case& c : cases) {
        // The control is reused, so its clock goes back to 0 before the raw local time is set.
        // That ties the start value to clock 0, and the later jump of the model clock then counts
        // in full.
        control->SetClock(0);
        control->SetRawLocalClock(c.rawLocal);
        control->SetSpeed(c.speed);
        control->SetLoopCount(c.loops);
        control->SetForceClampedLooping(c.clamped);
        instance.SetModelClock(c.clock);
        float t = -1;
        EXPECT_EQ(control->AnimationTime(t), c.plays) << c.what;
        // A control that has ended gives no time worth comparing, so the expected value of that
        // case is unused.
        if (c.plays) {
            EXPECT_NEAR(t, c.expected, 1e-6f) << c.what;
        }
    }
}

TEST_F(ArmFixture, LodHoldsTracksWithinTheAllowedError)
{
    MdlInstance instance(Model());
    ASSERT_TRUE(Play(instance, Bend()));
    instance.SetModelClock(0.5f);
    MdlLocalPose local(2);
    MdlWorldPose world(2);
    // The last argument is the allowed error. The turn strays by pi/2, about 1.57, which is above
    // 1 but below 2, so the first call animates the track and the second holds it.
    ASSERT_TRUE(instance.Sample(2, nullptr, local, world, 1.0f));
    EXPECT_NEAR(world.Bone4x4(1)[13], std::sqrt(0.5f), 1e-5f) << "a quarter turn strays more than 1";
    ASSERT_TRUE(instance.Sample(2, nullptr, local, world, 2.0f));
    EXPECT_NEAR(world.Bone4x4(1)[13], 0, 1e-6f) << "held at the first key";

    // The half angle has a tangent of 0.5, so the view is as tall as it is far away: 20 units
    // spread over 100 give 0.2 for one.
    EXPECT_FLOAT_EQ(MdlFindAllowedLODError(1, 100, 2 * std::atan(0.5f), 20), 0.2f);
    EXPECT_FLOAT_EQ(MdlFindAllowedLODError(1, 100, 2 * std::atan(0.5f), 40), 0.4f) << "linear in distance";
    EXPECT_EQ(MdlFindAllowedLODError(1, 0, 1, 40), 0.0f) << "no screen allows no error";
}

TEST_F(ArmFixture, SamplingRefusesPosesTooSmall)
{
    MdlInstance instance(Model());
    MdlLocalPose local(1);
    MdlWorldPose world(2), wide(3);
    // The local pose has room for one bone and two are asked for.
    EXPECT_FALSE(instance.Sample(2, nullptr, local, world));
    MdlLocalPose enough(3);
    // Both poses are large enough here, so the refusal can come only from the skeleton having two
    // bones.
    EXPECT_FALSE(instance.Sample(3, nullptr, enough, wide)) << "more bones than the skeleton";
    // Sampling fewer bones than the skeleton has is allowed.
    EXPECT_TRUE(instance.Sample(1, nullptr, enough, world));
}

TEST_F(ArmFixture, RetargetingScalesTranslationsByBoneLength)
{
    MdlModel big = Model();
    // The child rests three times as far from its parent as in the original arm, so the key's x of
    // 2 must become 2 * 3 = 6.
    big.skeleton.bones[1].localTransform.position[0] = 3;
    MdlAnimation reach = Translation("Fore", 2, 0);
    MdlInstance instance(big);
    MdlControlBuilder builder(0, reach);
    builder.SetTrackGroupTarget(0, instance);
    // Takes the model the animation was made for first, then the one it is to play on; exchanged,
    // the scale would be a third.
    builder.SetTrackGroupBasisTransform(0, Model(), big);
    ASSERT_TRUE(builder.End());
    MdlLocalPose local(2);
    MdlWorldPose world(2);
    ASSERT_TRUE(instance.Sample(2, nullptr, local, world));
    EXPECT_NEAR(local.Bone(1).position[0], 6, 1e-6f);
}

TEST_F(ArmFixture, MeshBindingFindsBonesByName)
{
    std::string error;
    auto binding = MdlMeshBinding::Create(file->meshes[0], Model().skeleton, &error);
    ASSERT_TRUE(binding) << error;
    ASSERT_EQ(binding->BoneCount(), 2);
    // The mesh names its bones "upper" and "FORE", so finding Upper at 0 and Fore at 1 shows that
    // case is ignored.
    EXPECT_EQ(binding->ToBoneIndices()[0], 0);
    EXPECT_EQ(binding->ToBoneIndices()[1], 1);

    MdlMesh stray = file->meshes[0];
    // One unknown name makes the whole binding fail, even though the other two are found.
    stray.boneBindings.push_back("Tail");
    EXPECT_FALSE(MdlMeshBinding::Create(stray, Model().skeleton, &error));
    EXPECT_EQ(error, "mesh 'Quad' is bound to bone 'Tail', which skeleton 'ArmSkeleton' lacks");
    // The function writes to an int reference, so the call needs a real variable; the one
    // allocated here lives until the statement ends.
    EXPECT_FALSE(MdlFindTrackGroupForModel(Bend(), "Leg", *std::make_unique<int>(-1)));
}

TEST_F(ArmFixture, StatisticsFollowLiveObjects)
{
    // Counts are compared with this starting point, as objects made earlier may still be alive.
    const MdlStats before = MdlCaptureCurrentStats();
    {
        MdlInstance first(Model()), second(Model());
        MdlWorldPose pose(2);
        Play(first, Bend());
        MdlStats during = MdlCaptureCurrentStats();
        EXPECT_EQ(during.instanceCount, before.instanceCount + 2);
        // The two maxima are absolute values, not differences, so they hold as long as no other
        // live model has more instances or bones.
        EXPECT_EQ(during.maxInstancesPerModel, 2);
        EXPECT_EQ(during.boneCount, before.boneCount + 4);
        EXPECT_EQ(during.maxBonesPerModel, 2);
        // Four allocations: two instances, one world pose and the control started on the first
        // instance. The animation data belongs to the file and adds nothing.
        EXPECT_EQ(during.allocCount, before.allocCount + 4);
        EXPECT_GT(during.allocBytes, before.allocBytes);
    }
    // Taken after the inner block has destroyed its objects. The control was never freed by hand,
    // so equal counts show that the instance released it.
    const MdlStats after = MdlCaptureCurrentStats();
    EXPECT_EQ(after.allocCount, before.allocCount);
    EXPECT_EQ(after.allocBytes, before.allocBytes);
    EXPECT_EQ(after.instanceCount, before.instanceCount);
}
