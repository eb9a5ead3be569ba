/*
 * Checks which values KR::Shader writes into an effect for a frame, an object, a material, point
 * lights and a batch of instances. Inputs go into the fixture's context, into constants or into a
 * material; an upload call is made, and the result is read back from the effect itself. The
 * uploads work through globals, namely the current ShaderParams pointer, the instance batch and
 * the override textures, which the fixture sets or clears around a test. Derived matrices carry
 * dirty marks, and the tests use these to see what was computed.
 */
#include "TextureFixture.h"

#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krShaderUpload.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderConstant.h"

#include <cmath>
#include <vector>

namespace {

using KR::Float4;
using KR::Matrix4;
using KR::Shader;

// The offset sits in elements 12 to 14, so a product applies its factors from left to right: the
// world matrix first, then view, then projection.
Matrix4 Translation(float x, float y, float z)
{
    Matrix4 m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1;
    m.m[12] = x, m.m[13] = y, m.m[14] = z;
    return m;
}

Matrix4 Scale(float s)
{
    Matrix4 m{};
    m.m[0] = m.m[5] = m.m[10] = s;
    // The last diagonal element stays 1, so that only x, y and z are scaled and w passes through.
    m.m[15] = 1;
    return m;
}

// Brings the shader's global state up on top of the texture fixture's and takes it down before the
// base does, so that the state cache and the context live within the base's setup.
class ShaderUploadTest : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        KR::Shader::InitStateCache(KR::s_pDevice);
        // The context is a member and dies with the fixture, so the earlier pointer is kept and
        // put back in TearDown.
        m_savedContext = KR::g_pShaderParams;
        KR::g_pShaderParams = &context;
        // The batch is global, and a test can end with instances still collected; without the
        // reset they would count against the next test's limit.
        KR::g_InstanceBatch.count = KR::g_InstanceBatch.floatCount = KR::g_InstanceBatch.vectorCount = 0;
    }
    void TearDown() override
    {
        // The overrides are global too, so those set by the selector test are cleared for whatever
        // runs next.
        std::fill(std::begin(KR::g_OverrideDiffuseTextures), std::end(KR::g_OverrideDiffuseTextures), KR::kNoTexture);
        KR::SetLinearDepthSource(nullptr);
        KR::g_pShaderParams = m_savedContext;
        KR::Shader::InitStateCache(nullptr);
        TextureTest::TearDown();
    }
    // A shader of an effect with the declarations given.
    KSL::RCPtr<Shader> Make(const std::string& declarations)
    {
        // The declarations go in front of a minimal technique. The file is rewritten on each call,
        // so a test can have just the parameters it needs.
        WriteText("fx/upload.fx", declarations +
                                      "vertexshader VS { void main() { gl_Position = gfx_Position; } }\n"
                                      "pixelshader PS { void main() { gfx_Color = vec4(1.0); } }\n"
                                      "technique Main { pass p0 { VertexShader = VS; PixelShader = PS; } }\n");
        KSL::RCPtr<Shader> shader(new Shader());
        EXPECT_TRUE(shader->CreateEffectFromSource("fx/upload.fx", KR::ShaderVariant{}, 0));
        return shader;
    }
    // Reads count floats, not bytes or registers, and count may be smaller than the parameter's
    // whole array. The parameter is found by name in the effect, so the check does not rely on the
    // handles the shader keeps.
    static std::vector<float> Values(Shader& shader, const char* name, size_t count)
    {
        // NaN equals nothing, not even itself, so an element that was not filled in fails the
        // comparisons.
        std::vector<float> values(count, NAN);
        plat::FxHandle h = shader.GetEffect()->GetParameterByName(nullptr, name);
        EXPECT_TRUE(plat::GfxOk(shader.GetEffect()->GetValue(h, values.data(), uint32_t(count * 4)))) << name;
        return values;
    }
    static Float4 Vector(Shader& shader, const char* name)
    {
        const std::vector<float> v = Values(shader, name, 4);
        return {v[0], v[1], v[2], v[3]};
    }
    static plat::GfxTexture* Texture(Shader& shader, const char* name)
    {
        plat::GfxTexture* texture = nullptr;
        plat::FxHandle h = shader.GetEffect()->GetParameterByName(nullptr, name);
        EXPECT_TRUE(plat::GfxOk(shader.GetEffect()->GetTexture(h, &texture))) << name;
        // The reference that came with the texture is given back at once. The pointer returned
        // owns nothing and serves only to compare identities.
        if (texture)
            texture->Release();
        return texture;
    }
    KR::TextureId TextureFile(const char* path)
    {
        Write(path, textest::TGAFile(4, 4));
        return Manager().GetTextureId(KR::TextureLoadMode::Static, path);
    }

    KR::ShaderParams context;

private:
    KR::ShaderParams* m_savedContext = nullptr;
};

// Allows for rounding, since many of the vectors checked are computed and not just copied.
void ExpectVector(const Float4& actual, const Float4& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
    EXPECT_NEAR(actual.w, expected.w, 1e-5f) << what;
}

TEST_F(ShaderUploadTest, AnEffectWithoutStandardParametersGetsNothing)
{
    KSL::RCPtr<Shader> shader = Make("float4 Tint = {1, 2, 3, 4};\n");
    EXPECT_EQ(shader->SetFrameParams(), plat::GfxResult::Ok);
    EXPECT_EQ(shader->SetObjectParams(Translation(1, 2, 3), nullptr, nullptr, 0, 0, 0), plat::GfxResult::Ok);
    // The initial value survives, so neither call wrote to a parameter that is not one of the
    // standard ones.
    ExpectVector(Vector(*shader, "Tint"), {1, 2, 3, 4}, "Tint");
    // Nothing the shader does not have was derived.
    EXPECT_TRUE(context.IsMatrixDirty(KR::ShaderMatrix::WorldViewProjection));
    EXPECT_TRUE(context.IsMatrixDirty(KR::ShaderMatrix::ViewProjection));
}

TEST_F(ShaderUploadTest, FrameValuesAreDerivedThroughTheirMarksAndUploaded)
{
    KSL::RCPtr<Shader> shader = Make("float4x4 ViewProjection;\nfloat4x4 View;\nfloat4 SkyColor;\nfloat4 FogCoef;\n"
                                     "float FogEnd;\nfloat Time;\ntexture ShadowMap;\ntexture LinearDepthMap;\n"
                                     "texture EnvMap;\n");
    context.SetMatrix(KR::ShaderMatrix::View, Translation(1, 2, 3));
    context.SetMatrix(KR::ShaderMatrix::Projection, Scale(2));
    context.SetVector(KR::ShaderVector::SkyColor, {0.1f, 0.2f, 0.3f, 1});
    context.SetScalar(KR::ShaderScalar::FogStart, 10);
    context.SetScalar(KR::ShaderScalar::FogEnd, 50);
    context.SetScalar(KR::ShaderScalar::FogStart2, 100);
    context.SetScalar(KR::ShaderScalar::FogEnd2, 300);
    context.SetScalar(KR::ShaderScalar::Time, 7.5f);
    const KR::TextureId sky = TextureFile("art/sky.tga");
    context.SetEnvMap("art/sky.tga");
    plat::GfxTexture* shadow = Manager().GetTexture(TextureFile("art/shadow.tga"));
    context.SetShadowMap(shadow, 512);
    // The source passed below is a lambda that captures nothing, and such a lambda can reach a
    // static but not an ordinary local.
    static plat::GfxTexture* s_depth = nullptr;
    s_depth = Manager().GetTexture(TextureFile("art/depth.tga"));
    KR::SetLinearDepthSource([] { return s_depth; });

    EXPECT_EQ(shader->SetFrameParams(), plat::GfxResult::Ok);
    const std::vector<float> vp = Values(*shader, "ViewProjection", 16);
    // The view offset (1, 2, 3) is doubled by the projection that follows it, giving 2, 4, 6 in
    // elements 12 to 14. In the reverse order the offset would stay 1, 2, 3.
    EXPECT_EQ(vp[0], 2.0f);
    EXPECT_EQ(vp[12], 2.0f);
    EXPECT_EQ(vp[14], 6.0f);
    // Uploading the matrix computed it and cleared its mark. LightViewProjection, which the effect
    // lacks, keeps its mark because nobody asked for it.
    EXPECT_FALSE(context.IsMatrixDirty(KR::ShaderMatrix::ViewProjection));
    EXPECT_TRUE(context.IsMatrixDirty(KR::ShaderMatrix::LightViewProjection)); // not in the effect
    EXPECT_EQ(Values(*shader, "View", 16)[13], 2.0f);
    ExpectVector(Vector(*shader, "SkyColor"), {0.1f, 0.2f, 0.3f, 1}, "SkyColor");
    ExpectVector(Vector(*shader, "FogCoef"), context.GetFogCoef(), "FogCoef");
    EXPECT_EQ(Values(*shader, "FogEnd", 1)[0], 50.0f);
    EXPECT_EQ(Values(*shader, "Time", 1)[0], 7.5f);
    EXPECT_EQ(Texture(*shader, "ShadowMap"), shadow);
    EXPECT_EQ(Texture(*shader, "LinearDepthMap"), s_depth);
    // The environment map was set by path, and has to end up as the same texture that the id for
    // that path gives.
    EXPECT_EQ(Texture(*shader, "EnvMap"), Manager().GetTexture(sky));
}

TEST_F(ShaderUploadTest, ObjectValuesConstantsAndMaterialAreUploaded)
{
    KSL::RCPtr<Shader> shader =
        Make("float4x4 World;\nfloat4x4 WorldViewProjection;\nfloat UniformScale;\nfloat4 SunDirModel;\n"
             "float Gain;\nfloat4 Tints[2];\nint Mode;\nfloat4x4 Extra;\nfloat4 Skipped = {9, 9, 9, 9};\n"
             "texture DiffuseMap;\nfloat4 DiffuseRemap;\ntexture NormalMap;\nfloat4 NormalRemap;\n"
             "float4 InstanceData = {5, 5, 5, 5};\n");
    context.SetMatrix(KR::ShaderMatrix::View, Translation(1, 2, 3));
    context.SetMatrix(KR::ShaderMatrix::Projection, Scale(2));
    context.SetVectorXYZ(KR::ShaderVector::SunDirWorld, 0, 0, -1);

    const float gain = 0.75f;
    const float tints[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const int32_t mode = 3;
    const Matrix4 extra = Translation(4, 5, 6);
    KR::ShaderConstant constants[5];
    // Fills the handle for slot 2 alone, the slot that SetObjectParams is given as its last
    // argument. The data pointer refers to the test's locals, which must live until the upload.
    // The ASSERT leaves only this lambda, not the test.
    auto bind = [&](int i, const char* name, int kind, const void* data, uint32_t count) {
        constants[i].kind = kind;
        constants[i].data = data;
        constants[i].count = count;
        constants[i].handles[2] = shader->GetParameter(name, Shader::ParamKind(kind));
        ASSERT_NE(constants[i].handles[2], nullptr) << name;
    };
    bind(0, "Gain", KR::ShaderConstantKind::Float, &gain, 1);
    bind(1, "Tints", KR::ShaderConstantKind::Vector, tints, 2);
    bind(2, "Mode", KR::ShaderConstantKind::Int, &mode, 1);
    bind(3, "Extra", KR::ShaderConstantKind::Matrix, &extra, 1);
    // Copies a working constant and gives it a valid handle, so the unknown kind is the only thing
    // that can keep Skipped at its 9s.
    constants[4] = constants[0];
    constants[4].kind = 9; // an unknown kind is skipped
    constants[4].handles[2] = shader->GetEffect()->GetParameterByName(nullptr, "Skipped");

    KR::Material material;
    material.textures[KR::MaterialSlot::Diffuse] = TextureFile("art/rock.tga");
    material.uOffset = 0.5f, material.vOffset = 0.25f, material.uSize = 2, material.vSize = 3;

    EXPECT_EQ(shader->SetObjectParams(Translation(10, 0, 0), &material, constants, 5, 0, 2), plat::GfxResult::Ok);
    const std::vector<float> wvp = Values(*shader, "WorldViewProjection", 16);
    // World offset 10 plus view offset 1 is 11, doubled by the projection to 22. In y it is (0 +
    // 2) * 2 = 4.
    EXPECT_EQ(wvp[12], 22.0f);
    EXPECT_EQ(wvp[13], 4.0f);
    EXPECT_EQ(Values(*shader, "World", 16)[12], 10.0f);
    // The world matrix only translates, so its scale is 1.
    EXPECT_EQ(Values(*shader, "UniformScale", 1)[0], 1.0f);
    ExpectVector(Vector(*shader, "SunDirModel"), context.GetVector(KR::ShaderVector::SunDirModel), "SunDirModel");
    EXPECT_EQ(Values(*shader, "Gain", 1)[0], 0.75f);
    // For a vector constant the count is in vectors: 2 of them cover all eight floats.
    EXPECT_EQ(Values(*shader, "Tints", 8), std::vector<float>(std::begin(tints), std::end(tints)));
    int32_t modeSet = 0;
    shader->GetEffect()->GetInt(shader->GetEffect()->GetParameterByName(nullptr, "Mode"), &modeSet);
    EXPECT_EQ(modeSet, 3);
    EXPECT_EQ(Values(*shader, "Extra", 16)[13], 5.0f);
    ExpectVector(Vector(*shader, "Skipped"), {9, 9, 9, 9}, "Skipped");
    EXPECT_EQ(Texture(*shader, "DiffuseMap"), Manager().GetTexture(material.textures[0]));
    // The remap packs the two offsets first and then the two sizes.
    ExpectVector(Vector(*shader, "DiffuseRemap"), {0.5f, 0.25f, 2, 3}, "DiffuseRemap");
    // A slot without a texture binds the error texture.
    EXPECT_EQ(Texture(*shader, "NormalMap"), Manager().GetTexture(KR::kNoTexture));
    // The effect starts this at 5s, so the zeros prove that it was written.
    ExpectVector(Vector(*shader, "InstanceData"), {0, 0, 0, 0}, "InstanceData");

    // Other slots have no constants; without a material only InstanceData changes.
    EXPECT_EQ(shader->SetMaterialParams(0, nullptr, 6), plat::GfxResult::Ok);
    ExpectVector(Vector(*shader, "InstanceData"), {6, 0, 0, 0}, "InstanceData");
    // The null material left the texture of the previous call bound.
    EXPECT_EQ(Texture(*shader, "DiffuseMap"), Manager().GetTexture(material.textures[0]));
}

TEST_F(ShaderUploadTest, DiffuseSelectorsPickOverridesOrMarble)
{
    KSL::RCPtr<Shader> shader = Make("texture DiffuseMap;\nfloat4 DiffuseRemap;\n");
    KR::Material material;
    material.textures[KR::MaterialSlot::Diffuse] = TextureFile("art/rock.tga");
    KR::g_OverrideDiffuseTextures[0] = TextureFile("Textures/disabled.tga");
    KR::g_OverrideDiffuseTextures[1] = TextureFile("Textures/red.tga");
    KR::g_OverrideDiffuseTextures[2] = TextureFile("Textures/green.tga");
    const KR::TextureId marble = TextureFile("Textures/StatueMarble.tga");
    // The low two bits pick an override: value 1, 2 or 3 takes entry 0, 1 or 2. They win over
    // 0x40000, as 0x40002 shows by giving entry 1. Alone, 0x40000 selects the marble, repeated 8
    // by 8 whatever the material's own remap; with no bits set the material's texture is used.
    struct Case {
        uint32_t opFlags;
        KR::TextureId expected;
        Float4 remap;
    } cases[] = {
        {0x0, material.textures[0], {0, 0, 1, 1}},
        {0x1, KR::g_OverrideDiffuseTextures[0], {0, 0, 1, 1}},
        {0x40002, KR::g_OverrideDiffuseTextures[1], {0, 0, 1, 1}},
        {0x3, KR::g_OverrideDiffuseTextures[2], {0, 0, 1, 1}},
        {0x40000, marble, {0, 0, 8, 8}},
    };
    for (const Case& c : cases) {
        shader->SetMaterialParams(c.opFlags, &material, 0);
        EXPECT_EQ(Texture(*shader, "DiffuseMap"), Manager().GetTexture(c.expected)) << std::hex << c.opFlags;
        ExpectVector(Vector(*shader, "DiffuseRemap"), c.remap, "DiffuseRemap");
    }
}

// The weight v of the first fog follows the direction from the eye to the object against the sun
// direction. The cases fit ((1 - d) / 2)^4, where d is the cosine between the two: d = -1 gives 1,
// d = 1 gives 0, and d = 0 gives 1/16. An object at the eye has no direction and gets the value
// for d = 0.
TEST_F(ShaderUploadTest, ObjectFogBlendsByDirectionAgainstTheSun)
{
    KSL::RCPtr<Shader> shader = Make("float4 FogColor;\nfloat4 FogCoef;\n");
    const Float4 near = {1, 0, 0, 1}, far = {0, 0, 1, 0};
    context.SetVector(KR::ShaderVector::FogColor, near);
    context.SetVector(KR::ShaderVector::FogColor2, far);
    context.SetScalar(KR::ShaderScalar::FogStart, 10);
    context.SetScalar(KR::ShaderScalar::FogEnd, 50);
    context.SetScalar(KR::ShaderScalar::FogStart2, 100);
    context.SetScalar(KR::ShaderScalar::FogEnd2, 300);
    context.SetVectorXYZ(KR::ShaderVector::EyePosWorld, 0, 0, 0);
    context.SetVectorXYZ(KR::ShaderVector::SunDirWorld, 1, 0, 0);
    const Float4 c = context.GetFogCoef();
    struct Case {
        Matrix4 world;
        float v;
    } cases[] = {
        {Translation(-20, 0, 0), 1.0f},     // opposite the sun: the first fog
        {Translation(20, 0, 0), 0.0f},      // along the sun: the second fog
        {Translation(0, 20, 0), 1.0f / 16}, // at right angles
        {Translation(0, 0, 0), 1.0f / 16},  // at the eye: no direction
    };
    for (const Case& k : cases) {
        // The effect has FogColor but not FogColor2, so each object takes its own fog.
        shader->SetObjectParams(k.world, nullptr, nullptr, 0, 0, 0);
        // At v = 1/16 the colour is (0.0625, 0, 0.9375, 0.0625). Its w equals v because the first
        // fog has w 1 and the second 0.
        ExpectVector(Vector(*shader, "FogColor"),
                     {far.x + (near.x - far.x) * k.v, 0, far.z + (near.z - far.z) * k.v, k.v}, "FogColor");
        // The context keeps the first fog's pair in x and y and the second's in z and w; for an
        // object the two are blended into x and y, and the rest is zero.
        ExpectVector(Vector(*shader, "FogCoef"), {c.z + (c.x - c.z) * k.v, c.w + (c.y - c.w) * k.v, 0, 0}, "FogCoef");
    }
}

TEST_F(ShaderUploadTest, PointLightsAreTransposedIntoGroupsOfFour)
{
    KSL::RCPtr<Shader> shader = Make("float4 LPos[6];\nfloat4 LColor[8];\nfloat4 LPar[4];\n"
                                     "float4 LightPos[8];\nfloat4 LightParams[8];\n");
    Float4 positions[8], parameters[8];
    for (int i = 0; i < 8; ++i) {
        // Digits show where a value came from: 1, 10, 100 and -1 are x, y, z and w of the first
        // light, and 3, 30, 300 and -3 those of the third.
        positions[i] = {float(i + 1), float(10 * (i + 1)), float(100 * (i + 1)), float(-(i + 1))};
        parameters[i] = {0.5f, 0.25f, 0.125f, float(1000 + i)};
    }
    // 42 marks floats that no upload has touched: 24 fill the six vectors of LPos and 16 the four
    // of LPar.
    const std::vector<float> untouched(24, 42.0f);
    shader->GetEffect()->SetFloatArray(shader->GetEffect()->GetParameterByName(nullptr, "LPos"), untouched.data(), 24);
    shader->GetEffect()->SetFloatArray(shader->GetEffect()->GetParameterByName(nullptr, "LPar"), untouched.data(), 16);

    shader->SetPointLights(positions, parameters, 3);
    std::vector<float> lpos = Values(*shader, "LPos", 24);
    // A group of up to four lights takes three vectors: all x, then all y, then all z. With three
    // lights the fourth column is zero.
    EXPECT_EQ(std::vector<float>(lpos.begin(), lpos.begin() + 12),
              (std::vector<float>{1, 2, 3, 0, 10, 20, 30, 0, 100, 200, 300, 0}));
    EXPECT_EQ(lpos[12], 42.0f); // three vectors for up to four lights
    std::vector<float> lpar = Values(*shader, "LPar", 16);
    // LPar takes two vectors for a group: the w of the parameters, then the w of the positions.
    EXPECT_EQ(std::vector<float>(lpar.begin(), lpar.begin() + 8),
              (std::vector<float>{1000, 1001, 1002, 0, -1, -2, -3, 0}));
    EXPECT_EQ(lpar[8], 42.0f);
    EXPECT_EQ(Values(*shader, "LColor", 4)[3], 1000.0f);
    // LightPos and LColor are not transposed but hold one vector per light, so float 8 is the x of
    // the third.
    EXPECT_EQ(Values(*shader, "LightPos", 12)[8], 3.0f);

    shader->SetPointLights(positions, parameters, 5);
    lpos = Values(*shader, "LPos", 24);
    // The fifth light opens a second group, which starts after three vectors at float 12 in LPos
    // and after two at float 8 in LPar. The three unused columns are zero.
    EXPECT_EQ(std::vector<float>(lpos.begin() + 12, lpos.end()),
              (std::vector<float>{5, 0, 0, 0, 50, 0, 0, 0, 500, 0, 0, 0}));
    lpar = Values(*shader, "LPar", 16);
    EXPECT_EQ(std::vector<float>(lpar.begin() + 8, lpar.end()), (std::vector<float>{1004, 0, 0, 0, -5, 0, 0, 0}));
    EXPECT_EQ(Values(*shader, "LColor", 20)[19], 1004.0f);
}

TEST_F(ShaderUploadTest, InstanceBatchCollectsUpToThirtyTwoAndUploadsOnce)
{
    KSL::RCPtr<Shader> shader =
        Make("int InstancesSupported = 32;\nfloat4x4 World[32];\nfloat4 Tint[32];\nfloat Fade[32];\n");
    Float4 tint;
    float fade;
    KR::ShaderConstant constants[2];
    constants[0].kind = KR::ShaderConstantKind::Vector;
    constants[0].data = &tint;
    // Batched drawing has handles of its own, apart from those used for a single object. The index
    // 1 matches the slot passed to AddInstance.
    constants[0].instancedHandles[1] = shader->GetParameter("Tint", Shader::kFloatVector);
    constants[1].kind = KR::ShaderConstantKind::Float;
    constants[1].data = &fade;
    constants[1].instancedHandles[1] = shader->GetParameter("Fade", Shader::kFloatScalar);
    ASSERT_NE(constants[0].instancedHandles[1], nullptr);
    ASSERT_NE(constants[1].instancedHandles[1], nullptr);

    // The constants keep pointing at the same two variables, whose values change on each round.
    // AddInstance therefore has to copy them at once, or the whole batch would show the last
    // instance.
    for (int i = 0; i < KR::kMaxBatchInstances; ++i) {
        tint = {float(i), 0, 0, 1};
        fade = float(i) / 2;
        EXPECT_TRUE(shader->AddInstance(Translation(float(i), 0, 0), constants, 2, 1));
    }
    // The batch is full, so the call is refused and adds nothing; the count stays at 32.
    EXPECT_FALSE(shader->AddInstance(Translation(99, 0, 0), constants, 2, 1));
    EXPECT_EQ(KR::g_InstanceBatch.count, 32);
    EXPECT_EQ(KR::g_InstanceBatch.matrices[31].m[12], 31.0f);
    // These count the different constants, not the instances: one vector and one float after 32
    // calls.
    EXPECT_EQ(KR::g_InstanceBatch.vectorCount, 1);
    EXPECT_EQ(KR::g_InstanceBatch.floatCount, 1);

    shader->SetInstanceData();
    const std::vector<float> world = Values(*shader, "World", 32 * 16);
    // A matrix takes 16 floats, so this is the x offset of instance 5.
    EXPECT_EQ(world[5 * 16 + 12], 5.0f);
    EXPECT_EQ(world[31 * 16 + 12], 31.0f);
    EXPECT_EQ(Values(*shader, "Tint", 32 * 4)[30 * 4], 30.0f);
    // Instance 31 stored 31 / 2 = 15.5.
    EXPECT_EQ(Values(*shader, "Fade", 32)[31], 15.5f);
    // Uploading empties the batch, which is why an instance is accepted again below.
    EXPECT_EQ(KR::g_InstanceBatch.count, 0);
    EXPECT_EQ(KR::g_InstanceBatch.vectorCount + KR::g_InstanceBatch.floatCount, 0);
    EXPECT_TRUE(shader->AddInstance(Translation(0, 0, 0), constants, 2, 1));
}

} // namespace
