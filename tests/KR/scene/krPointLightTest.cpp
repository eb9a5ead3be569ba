// Point light records: refreshed from their objects, animated, and handed to the shaders.
#include "KGE/obj/objClassInfo.h"
#include "KGE/obj/objGameObject.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/scene/lights/krPointLight.h"
#include "KR/support/KrVars.h"

#include <gtest/gtest.h>

namespace {

// The object flags a light shines with and without.
constexpr uint32_t kLightOn = 0x8;
constexpr uint32_t kLightHidden = 0x80000;

// The record points to the object and the object to its class data. Tests change the class data or
// the object and call UpdateFromObject before they look at the record again.
class PointLights : public ::testing::Test {
protected:
    void SetUp() override
    {
        info.light.colourA = 0xFF0000;
        info.light.colourB = 0x0000FF;
        // Two intensities in percent: the upper 16 bits scale colourA to 1.0, the lower 16 bits
        // scale colourB to 0.5.
        info.light.intensities = (100u << 16) | 50u;
        info.light.innerRadius = 100;
        info.light.outerRadius = 600;
        object.classInfo = &info;
        object.flags = kLightOn;
        object.pos = {1000, 2000, 300};
        light.owner = &object;
    }
    // The variable outlives the test, so the 1 set by the ramp test is put back to 0 here.
    void TearDown() override { vars.Set(KR::cv::kr_AnimationInGameTime, 0); }

    KGE::ClassInfo info;
    KGE::GameObject object;
    KR::PointLight light;
    krtest::ScriptValues vars;
};

} // namespace

TEST_F(PointLights, RecordTakesItsObjectsPlaceColoursAndAttenuation)
{
    EXPECT_EQ(KR::PointLight::UpdateFromObject(light), 1) << "it was off";
    // Object units are divided by 100: 1000 becomes 10 and the height of 300 becomes 3.
    EXPECT_FLOAT_EQ(light.position[0], 10.0f);
    EXPECT_FLOAT_EQ(light.position[2], 3.0f);
    // The radii 100 and 600 become 1 and 6, and 1 / (6 - 1) is 0.2.
    EXPECT_FLOAT_EQ(light.attenuation, 0.2f);
    EXPECT_FLOAT_EQ(light.colourA[0], 1.0f);
    EXPECT_FLOAT_EQ(light.colourB[2], 0.5f);
    // Full red alone gives its luma weight of 0.299; the blue of colourB adds nothing.
    EXPECT_FLOAT_EQ(light.luminance, 0.299f);
    KR::PointLight::Animate(light, 0, 0, nullptr, nullptr);
    float pos[4], params[4];
    KR::PointLight::GetShaderParams(light, pos, params);
    EXPECT_FLOAT_EQ(pos[3], 1.2f) << "outer x k: the attenuation at the centre";
    EXPECT_FLOAT_EQ(params[0], 1.0f);
    // With pos[3] this makes a line over the distance d, 1.2 - 0.2 * d: 1 at the inner radius of 1
    // and 0 at the outer radius of 6.
    EXPECT_FLOAT_EQ(params[3], -0.2f);

    info.light.innerRadius = info.light.outerRadius = 5;
    KR::PointLight::UpdateFromObject(light);
    // Equal radii would mean a division by zero, so a finite 100 is expected instead.
    EXPECT_FLOAT_EQ(light.attenuation, 100.0f) << "no span between the radii";
}

TEST_F(PointLights, AHiddenObjectSwitchesItsLightOffOnce)
{
    KR::PointLight::UpdateFromObject(light);
    object.flags |= kLightHidden;
    // The result is 1 when the light switches off and 0 when the next call finds it already off.
    EXPECT_EQ(KR::PointLight::UpdateFromObject(light), 1);
    EXPECT_EQ(KR::PointLight::UpdateFromObject(light), 0);
    EXPECT_EQ(light.off, 1);
    object.flags &= ~kLightHidden;
    EXPECT_EQ(KR::PointLight::UpdateFromObject(light), 1);
    // The object is visible again at this point, so the stamp alone accounts for the 0.
    light.releaseStamp = 7;
    EXPECT_EQ(KR::PointLight::UpdateFromObject(light), 0) << "a released record is not refreshed";
}

TEST_F(PointLights, RampRunsFromTimeAToTimeBOnTheObjectsClock)
{
    // The mode sits in the upper 16 bits of its field.
    info.light.mode = uint32_t(KR::PointLight::kRamp) << 16;
    info.light.timeA = 1000;
    info.light.timeB = 3000;
    KR::PointLight::UpdateFromObject(light);
    struct Case {
        int32_t time;
        float blue;
    } cases[] = {{500, 0.0f}, {2000, 0.25f}, {5000, 0.5f}};
    for (const Case& c : cases) {
        KR::PointLight::Animate(light, c.time, 0, nullptr, nullptr);
        EXPECT_FLOAT_EQ(light.current[2], c.blue) << c.time;
    }

    object.flags |= KGE::gofRealTimeAnim;
    KR::PointLight::UpdateFromObject(light);
    // The second clock reads 2000, halfway up the ramp, while the first is already past its end.
    KR::PointLight::Animate(light, 5000, 2000, nullptr, nullptr);
    EXPECT_FLOAT_EQ(light.current[2], 0.25f) << "a real-time object follows the real-time clock";
    // With the variable set, even a real-time object follows the first clock: 5000 lies past
    // timeB, hence the full 0.5 below.
    vars.Set(KR::cv::kr_AnimationInGameTime, 1);
    KR::PointLight::UpdateFromObject(light);
    KR::PointLight::Animate(light, 5000, 2000, nullptr, nullptr);
    EXPECT_FLOAT_EQ(light.current[2], 0.5f);
}

TEST_F(PointLights, GlobalColourModesNeedTheirColour)
{
    info.light.mode = uint32_t(KR::PointLight::kSecondGlobal) << 16;
    KR::PointLight::UpdateFromObject(light);
    const float second[3] = {0.5f, 1, 1};
    KR::PointLight::Animate(light, 0, 0, nullptr, second);
    EXPECT_EQ(light.off, 0);
    EXPECT_FLOAT_EQ(light.current[0], 0.5f);
    // The same colour passed as the first global does not serve this mode, so the light goes off.
    KR::PointLight::Animate(light, 0, 0, second, nullptr);
    EXPECT_EQ(light.off, 1);
}

TEST(NotifiedFloat, ChangesAreAnnouncedWithTheOldValue)
{
    // Static, so the lambda can write to it without a capture.
    static float seen[2];
    KR::NotifiedFloat property;
    property.callback = [](float value, float previous, void*) { seen[0] = value, seen[1] = previous; };
    KR::SetNotifiedFloat(property, 2.0f, nullptr);
    EXPECT_TRUE(property.changed);
    EXPECT_EQ(seen[0], 2.0f);
    EXPECT_EQ(seen[1], 0.0f);
    property.changed = false;
    // Setting an equal value is no change, so the flag cleared above stays clear.
    KR::SetNotifiedFloat(property, 2.0f, nullptr);
    EXPECT_FALSE(property.changed);
}
