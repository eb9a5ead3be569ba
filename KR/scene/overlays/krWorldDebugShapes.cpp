/*
 * Draws the world visuals' debug shapes with the immediate Gr calls. Installing hands the debug
 * code one static shape object and a separate wire sphere function, which it then calls back. The
 * object's methods each reset the state and choose their own depth test, so they can be called in
 * any order.
 */
#include "KR/scene/overlays/krWorldDebugShapes.h"

#include "KR/dev/device/krRenderDevice.h"
#include "KR/scene/overlays/krImmediate.h"
#include "KR/world/picking/krCursorState.h"
#include "KR/world/renderobjects/krRenderObjDebug.h"

namespace KR {

namespace {

// The debug renderer's colour of collision shapes.
constexpr uint32_t kRed = 0xFFFF0000u;

void Draw(const std::vector<Vec3F>& points, int primitive, uint32_t colour)
{
    GrBegin(GrFlags::kDiffuse, 0, primitive);
    GrSetColor(colour);
    for (const Vec3F& p : points)
        GrVertex(p.x, p.y, p.z);
    GrEnd();
}

void SetDepthBias(float bias, float slope)
{
    if (!s_pDevice)
        return;
    // The render state takes integer words, so the floats go in as their bit patterns.
    s_pDevice->SetRenderState(plat::GfxRS::DepthBias, plat::GfxFloatBits(bias));
    s_pDevice->SetRenderState(plat::GfxRS::SlopeScaleDepthBias, plat::GfxFloatBits(slope));
}

class ImmediateDebugShapes final : public IDebugShapes {
public:
    void DrawLines(const std::vector<Vec3F>& points, uint32_t colour) override
    {
        GrResetStateDepthWrite();
        GrSetDepthTest(true);
        Draw(points, GrPrim::kLineList, colour);
    }
    void DrawTriangles(const std::vector<Vec3F>& points, uint32_t colour, bool depthTest) override
    {
        GrResetStateDepthWrite();
        GrSetDepthTest(depthTest);
        SetDepthBias(0.000003f, 1.0f);
        Draw(points, GrPrim::kTriangleList, colour);
        // Back to zero, or the bias would also shift whatever is drawn next.
        SetDepthBias(0, 0);
    }
    // Drawn at once: the delayed renderer has drawn its shapes of this frame by now.
    void DrawBox(const Matrix4& matrix) override
    {
        static const float a[3] = {-0.5f, -0.5f, -0.5f}, b[3] = {0.5f, 0.5f, 0.5f};
        GrResetStateDepthWrite();
        GrSetDepthTest(true);
        GrDrawTransformedBox(a, b, matrix, kRed);
    }
    void DrawSphere(const float sphere[4]) override
    {
        GrResetStateDepthWrite();
        GrSetDepthTest(true);
        GrDrawSphere(sphere, kRed);
    }
};

ImmediateDebugShapes s_shapes;

} // namespace

void InstallWorldDebugShapes()
{
    SetDebugShapes(&s_shapes);
    // Unlike DrawSphere, this sets no render state: it draws with what its caller has set, in the
    // caller's colour.
    SetWireSphereDrawer([](const float sphere[4], uint32_t colour) { GrDrawSphere(sphere, colour); });
}

void RemoveWorldDebugShapes()
{
    SetDebugShapes(nullptr);
    SetWireSphereDrawer(nullptr);
}

} // namespace KR
