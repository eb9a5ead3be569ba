/*
 * Checks the shader parameter context, which stores matrices, vectors and scalars and derives
 * others from them on demand. Writing a source only marks what depends on it; the next read of a
 * marked value computes it and clears the mark. Tests therefore read values first when they need
 * clean marks, then write and look at the marks before reading again. Matrices keep their
 * translation in elements 12 to 14, and points are multiplied from the left.
 */
#include "KR/dev/shaders/krShaderParams.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace KR;

Matrix4 Translation(float x, float y, float z)
{
    Matrix4 m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1;
    m.m[12] = x, m.m[13] = y, m.m[14] = z;
    return m;
}

Matrix4 Scale(float x, float y, float z)
{
    Matrix4 m{};
    m.m[0] = x, m.m[5] = y, m.m[10] = z, m.m[15] = 1;
    return m;
}

// Compares with a small tolerance, since derived matrices go through several float operations.
void ExpectMatrix(const Matrix4& actual, const Matrix4& expected, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-5f) << what << " element " << i;
}

} // namespace

TEST(ShaderParams, AFreshContextDerivesIdentitiesAndKnowsItsNames)
{
    ShaderParams p;
    ExpectMatrix(p.GetMatrix(ShaderMatrix::WorldViewProjection), Scale(1, 1, 1), "WorldViewProjection");
    // The read on the line before computed the matrix, so its mark must be gone.
    EXPECT_FALSE(p.IsMatrixDirty(ShaderMatrix::WorldViewProjection));
    EXPECT_STREQ(ShaderParams::GetMatrixName(ShaderMatrix::LightViewProjectionPersp), "LightViewProjectionPersp");
    EXPECT_STREQ(ShaderParams::GetScalarName(ShaderScalar::WindPower), "WindPower");
    EXPECT_STREQ(ShaderParams::GetVectorName(ShaderVector::DebugConst), "DebugConst");
    // Count lies one past the last vector and yields null instead of reading beyond the names.
    EXPECT_EQ(ShaderParams::GetVectorName(ShaderVector::Count), nullptr);
}

// Each mask has one bit per matrix waiting to be computed. Projection gives 0xc0, bits 6 and 7;
// bit 7 is the only one World, View and Projection share, as a product of all three requires.
TEST(ShaderParams, EachWriteMarksExactlyItsDependants)
{
    struct Case {
        int matrix;
        uint32_t mask;
        std::vector<int> marked, unmarked;
    } cases[] = {
        {ShaderMatrix::World,
         0xb4a2,
         {ShaderVector::SunDirModel, ShaderVector::EyePosModel},
         {ShaderVector::SunDirCamera}},
        {ShaderMatrix::View,
         0xe8,
         {ShaderVector::SunDirCamera, ShaderVector::SunBeamsDirCamera, ShaderVector::EyePosModel},
         {ShaderVector::SunDirModel}},
        {ShaderMatrix::Projection, 0xc0, {}, {ShaderVector::SunDirCamera, ShaderVector::SunDirModel}},
        {ShaderMatrix::LightView, 0x7c00, {}, {ShaderVector::SunDirModel}},
        {ShaderMatrix::LightProjection, 0x7800, {}, {ShaderVector::SunDirModel}},
    };
    for (const Case& c : cases) {
        // A new context is used for each case and every value is read once, so the marks found
        // afterwards come from the single write.
        ShaderParams p;
        for (int i = 0; i < ShaderMatrix::Count; ++i)
            p.GetMatrix(i);
        for (int i = 0; i < ShaderVector::Count; ++i)
            p.GetVector(i);
        p.SetMatrix(c.matrix, Translation(1, 2, 3));
        EXPECT_EQ(p.GetMatrixDirtyMask() & 0xFFFFu, c.mask) << c.matrix;
        for (int v : c.marked)
            EXPECT_TRUE(p.IsVectorDirty(v)) << c.matrix << " " << v;
        for (int v : c.unmarked)
            EXPECT_FALSE(p.IsVectorDirty(v)) << c.matrix << " " << v;
    }

    ShaderParams p;
    // Reading clears the mark left from the start. Time must not set it again, while a fog
    // distance must.
    p.GetFogCoef();
    p.SetScalar(ShaderScalar::Time, 5);
    EXPECT_FALSE(p.IsVectorDirty(ShaderVector::FogCoef));
    p.SetScalar(ShaderScalar::FogEnd2, 5);
    EXPECT_TRUE(p.IsVectorDirty(ShaderVector::FogCoef));
    p.GetMatrix(ShaderMatrix::SpecEnvmapTransform);
    p.SetVectorXYZ(ShaderVector::SunDirWorld, 0, 0, -1);
    EXPECT_TRUE(p.IsMatrixDirty(ShaderMatrix::SpecEnvmapTransform));
    EXPECT_TRUE(p.IsVectorDirty(ShaderVector::SunDirModel));
    EXPECT_TRUE(p.IsVectorDirty(ShaderVector::SunDirCamera)) << "a new sun direction leaves no stale camera copy";
    // The written vector is itself a source, so it is never left waiting. SetVectorXYZ also fills
    // w with 1.
    EXPECT_FALSE(p.IsVectorDirty(ShaderVector::SunDirWorld));
    EXPECT_EQ(p.GetVector(ShaderVector::SunDirWorld).w, 1.0f);
}

TEST(ShaderParams, DerivedValuesFollowTheirSources)
{
    ShaderParams p;
    const Matrix4 world = Translation(10, 0, 0);
    Matrix4 scaledWorld = Scale(2, 2, 2);
    scaledWorld.m[12] = 4;
    p.SetMatrix(ShaderMatrix::World, scaledWorld);
    p.SetMatrix(ShaderMatrix::View, world);
    p.SetMatrix(ShaderMatrix::Projection, Scale(1, 1, 0.5f));
    // A point is scaled by 2, moved by 4 and then by 10, which puts 14 in element 12. In z the
    // projection halves the scale of 2 back to 1.
    Matrix4 expected = Scale(2, 2, 1);
    expected.m[12] = 14;
    ExpectMatrix(p.GetMatrix(ShaderMatrix::WorldViewProjection), expected, "WorldViewProjection");
    // Undoing x * 2 + 4 means x * 0.5 - 2. The expected matrix is the plain inverse, without a
    // transpose.
    Matrix4 inverse = Scale(0.5f, 0.5f, 0.5f);
    inverse.m[12] = -2;
    ExpectMatrix(p.GetMatrix(ShaderMatrix::WorldIT), inverse, "WorldIT");
    // With identity light matrices only the step from clip space to texture space is left: -1 to 1
    // becomes 0 to 1, with y flipped. World plays no part here.
    Matrix4 persp = Scale(0.5f, -0.5f, 1);
    persp.m[12] = persp.m[13] = 0.5f;
    ExpectMatrix(p.GetMatrix(ShaderMatrix::LightViewProjectionPersp), persp, "LightViewProjectionPersp");

    // The first pair is a line falling from 1 at the start to 0 at the end: the slope is -1/420
    // and the offset 430/420.
    p.SetScalar(ShaderScalar::FogStart, 10);
    p.SetScalar(ShaderScalar::FogEnd, 430);
    p.SetScalar(ShaderScalar::FogStart2, 0);
    p.SetScalar(ShaderScalar::FogEnd2, 100);
    const Float4 fog = p.GetFogCoef();
    EXPECT_NEAR(10 * fog.x + fog.y, 1.0f, 1e-5f);
    EXPECT_NEAR(430 * fog.x + fog.y, 0.0f, 1e-5f);
    EXPECT_NEAR(100 * fog.z + fog.w, 0.0f, 1e-5f);

    // The length of (0, 3, 4) is 5, so the model-space direction becomes (0, 0.6, 0.8). It is
    // normalised although the world matrix scales by 2.
    p.SetVectorXYZ(ShaderVector::SunDirWorld, 0, 3, 4);
    const Float4 model = p.GetVector(ShaderVector::SunDirModel);
    EXPECT_NEAR(model.y, 0.6f, 2e-3f);
    EXPECT_NEAR(model.z, 0.8f, 2e-3f);
    EXPECT_EQ(model.w, 1.0f);
    // Swapping x and y turns (0, 3, 4) into a camera direction with x 3 and y 0. This copy keeps
    // its length and has w 0, unlike the model-space one.
    Matrix4 swapXY{};
    swapXY.m[1] = swapXY.m[4] = swapXY.m[10] = swapXY.m[15] = 1;
    p.SetMatrix(ShaderMatrix::View, swapXY);
    const Float4 camera = p.GetVector(ShaderVector::SunDirCamera);
    EXPECT_FLOAT_EQ(camera.x, 3);
    EXPECT_FLOAT_EQ(camera.y, 0);
    EXPECT_FLOAT_EQ(camera.w, 0);

    // Taken back through the world matrix: (8 - 4) / 2 is 2 in x, and 2 / 2 is 1 in y.
    p.SetVectorXYZ(ShaderVector::EyePosWorld, 8, 2, 2);
    const Float4 eye = p.GetVector(ShaderVector::EyePosModel);
    EXPECT_FLOAT_EQ(eye.x, 2);
    EXPECT_FLOAT_EQ(eye.y, 1);
}

TEST(ShaderParams, ColoursCullModesAndCopies)
{
    ShaderParams p;
    // The colour is packed as alpha, red, green, blue from the top byte down. Alpha 0x80 becomes
    // 128 / 255, about 0.50196.
    p.SetColor(0x80FF0000u, ShaderVector::SunColor);
    const Float4 sun = p.GetVector(ShaderVector::SunColor);
    EXPECT_FLOAT_EQ(sun.x, 1);
    EXPECT_FLOAT_EQ(sun.y, 0);
    EXPECT_NEAR(sun.w, 0.50196f, 1e-5f);

    // The mode follows m11 * m22 - m12 * m21. Clearly positive gives 2; negative or nearly zero
    // gives 3, with the limit between 0.000005 and 0.00001. The last case gives -1 and so mirrors
    // the view.
    struct Case {
        float m11, m12, m21, m22;
        int cull;
    } cases[] = {{1, 0, 0, 1, 2}, {0.00001f, 0, 0, 1, 2}, {0.000005f, 0, 0, 1, 3}, {1, 0, 0, -1, 3}, {0, 1, 1, 0, 3}};
    for (const Case& c : cases) {
        Matrix4 m = Scale(c.m11, c.m22, 1);
        m.m[1] = c.m12, m.m[4] = c.m21;
        p.SetMatrix(ShaderMatrix::LightProjection, m);
        EXPECT_EQ(p.GetShadowCullMode(), c.cull) << c.m11 << " " << c.m22;
    }

    p.SetShadowMap(nullptr, 0);
    EXPECT_EQ(p.GetScalar(ShaderScalar::ShadowmapInvRes), 0.0f) << "no texel size for an empty map";
    p.SetShadowMap(nullptr, 512);
    EXPECT_FLOAT_EQ(p.GetScalar(ShaderScalar::ShadowmapInvRes), 1.0f / 512);

    // WorldIT is not read between this write and the copy, so it is still marked. The copy has to
    // take the mark along, or it would return an outdated matrix.
    p.SetMatrix(ShaderMatrix::World, Translation(1, 2, 3));
    ShaderParams copy;
    p.CopyTo(copy);
    EXPECT_TRUE(copy.IsMatrixDirty(ShaderMatrix::WorldIT)) << "marks travel with the copy";
    ExpectMatrix(copy.GetMatrix(ShaderMatrix::WorldIT), p.GetMatrix(ShaderMatrix::WorldIT), "WorldIT");
}
