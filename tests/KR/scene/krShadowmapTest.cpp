// The shadow map on the null device: its target follows the size and depth switches, the points of
// the main view's casters are fitted into a light projection and caster planes, and a frame with too
// few points switches the shadow view off.
#include "KR/dev/NullDeviceFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/scene/frame/krFrameSlot.h"
#include "KR/scene/shadows/krShadowmap.h"

#include <cmath>
#include <cstring>
#include <memory>

using namespace KR;

namespace {

// A unit box standing at a place, at a scale.
class Box final : public IRenderObj {
public:
    Box(float x, float y, float scale = 1.0f)
    {
        m_Transform.SetPosition({x, y, 0});
        m_Transform.SetScale(scale);
        m_vWorldSphere[0] = x;
        m_vWorldSphere[1] = y;
        m_vWorldSphere[2] = scale;
        m_vWorldSphere[3] = 1.5f * scale;
    }
    const float* GetBoundBox() override { return m_box; }

private:
    float m_box[6] = {-1, -1, 0, 1, 1, 2};
};

class ShadowmapTest : public NullRenderDevice {
protected:
    void SetUp() override
    {
        NullRenderDevice::SetUp();
        // The main view: 5 metres up at the origin, looking along +y and a little down.
        Camera& camera = view.m_Camera;
        camera.fovX = camera.fovY = 1.2f;
        camera.nearZ = 1;
        camera.frame.position = {0, 0, 5};
        camera.frame.rows[0] = {1, 0, 0};
        const float s = std::sqrt(0.5f);
        camera.frame.rows[1] = {0, s, s};
        camera.frame.rows[2] = {0, s, -s};
        view.m_pParams->SetScalar(ShaderScalar::ShadowmapRange, 120);
        view.m_pParams->SetVectorXYZ(ShaderVector::SunDirWorld, 0.3f, 0.2f, -0.93f);
    }
    void TearDown() override
    {
        vars.Set(cv::kr_ShadowmapSize, 0);
        vars.Set(cv::kr_ShadowmapDepth, 0);
        NullRenderDevice::TearDown();
    }

    FrameData view, shadow;
};

} // namespace

TEST_F(ShadowmapTest, TheTargetFollowsTheSizeAndTheDepthSwitch)
{
    Shadowmap map(device.get());
    EXPECT_EQ(map.GetTargetSlot(), -1) << "size 0: no target";
    vars.Set(cv::kr_ShadowmapSize, 256);
    const int reloads = g_ShaderReloadCounter;
    map.Init(false);
    ASSERT_GE(map.GetTargetSlot(), 0);
    int width = 0, height = 0;
    ASSERT_TRUE(device->GetRenderTargetSize(map.GetTargetSlot(), width, height));
    EXPECT_EQ(width, 256);
    EXPECT_EQ(g_ShaderReloadCounter, reloads) << "a new size reloads no shader";
    const int slot = map.GetTargetSlot();
    map.Init(false);
    EXPECT_EQ(map.GetTargetSlot(), slot) << "nothing changed";

    vars.Set(cv::kr_ShadowmapDepth, 1);
    map.Init(false);
    EXPECT_EQ(g_ShaderReloadCounter, reloads + 1) << "the depth switch reloads the shaders once";
    EXPECT_GE(map.GetTargetSlot(), 0);
    ShaderParams context;
    map.BindShadowTexture(&context);
    EXPECT_EQ(context.GetShadowMapSize(), 256);
}

// A size no device makes, or below 0, is refused as it is set: the map in force stays.
TEST_F(ShadowmapTest, ASizeNoDeviceMakesIsRefusedAndTheMapInForceStays)
{
    Shadowmap map(device.get());
    vars.Set(cv::kr_ShadowmapSize, 256);
    map.Init(false);
    const int slot = map.GetTargetSlot();
    ASSERT_GE(slot, 0);
    for (int32_t size : {2147483647, 8193, -1, -2147483647 - 1})
        EXPECT_FALSE(vars.TrySet(cv::kr_ShadowmapSize, size)) << size;
    EXPECT_EQ(cv::kr_ShadowmapSize.GetValue(), 256);
    map.Init(false);
    EXPECT_EQ(map.GetTargetSlot(), slot);
}

TEST_F(ShadowmapTest, TooFewPointsSwitchTheShadowViewOffAndKeepTheProjection)
{
    Shadowmap map(device.get());
    const Matrix4 before = map.GetLightProjection();
    map.BeginFrame(&view);
    map.EndFrame(&shadow);
    EXPECT_FALSE(shadow.m_bEnabled);
    EXPECT_TRUE(view.m_bEnabled) << "the main view stays on";
    EXPECT_EQ(std::memcmp(before.m, map.GetLightProjection().m, sizeof before.m), 0);
}

TEST_F(ShadowmapTest, CastersInViewAreFittedIntoTheLightProjection)
{
    Shadowmap map(device.get());
    map.BeginFrame(&view);
    std::vector<std::unique_ptr<Box>> boxes;
    for (float x : {-4.0f, 0.0f, 4.0f})
        for (float y : {8.0f, 20.0f, 40.0f})
            boxes.push_back(std::make_unique<Box>(x, y));
    for (auto& box : boxes)
        map.AddCaster(box.get());
    EXPECT_EQ(map.GetPoints().size(), 9u * 8) << "every box lies inside the view cone";
    map.EndFrame(&shadow);
    EXPECT_TRUE(shadow.m_bEnabled);
    const FrustumPlanes& planes = map.GetCasterPlanes();
    ASSERT_EQ(planes.count, 18);
    const Matrix4& p = map.GetLightProjection();
    const float* v = map.GetLightView();
    for (const ShadowPoint& point : map.GetPoints()) {
        for (int i = 0; i < planes.count; ++i) {
            const float* plane = planes.planes[i];
            EXPECT_GE(plane[0] * point.x + plane[1] * point.y + plane[2] * point.z + plane[3], -1e-2f) << i;
        }
        const float lx = point.x * v[0] + point.y * v[4] + point.z * v[8] + v[12];
        const float ly = point.x * v[1] + point.y * v[5] + point.z * v[9] + v[13];
        const float w = lx * p.m[3] + ly * p.m[7] + p.m[15];
        EXPECT_LE(std::fabs((lx * p.m[0] + ly * p.m[4] + p.m[12]) / w), 1.001f);
        EXPECT_LE(std::fabs((lx * p.m[1] + ly * p.m[5] + p.m[13]) / w), 1.001f);
    }
    ShaderParams context;
    map.ApplyToParams(&context);
    EXPECT_EQ(context.GetShadowCullMode(), map.GetCullMode());
}

// A scaled caster across the edge of the view cone gives the part of its box and the part of the
// view inside its box: every point lies within the box where the scaled object stands.
TEST_F(ShadowmapTest, AScaledCasterAcrossTheEdgeOfTheViewGivesPointsWithinItsBox)
{
    Shadowmap map(device.get());
    map.BeginFrame(&view);
    Box box(6, 10, 2);
    map.AddCaster(&box);
    ASSERT_GT(map.GetPoints().size(), 8u);
    for (const ShadowPoint& point : map.GetPoints()) {
        EXPECT_GE(point.x, 4 - 1e-3f);
        EXPECT_LE(point.x, 8 + 1e-3f);
        EXPECT_GE(point.y, 8 - 1e-3f);
        EXPECT_LE(point.y, 12 + 1e-3f);
        EXPECT_GE(point.z, -1e-3f);
        EXPECT_LE(point.z, 4 + 1e-3f);
    }
}
