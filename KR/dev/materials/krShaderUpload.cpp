// Uploads of the standard shader values: the frame's, an object's, its material's, point lights
// and instance batches. Derived values are computed through the context's dirty marks, and only
// for the parameters the shader has.
#include "KR/dev/materials/krShaderUpload.h"

#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderConstant.h"
#include "KR/dev/textures/krTextureManager.h"

#include <algorithm>
#include <cmath>

namespace KR {

// Indexed by the diffuse selector minus one, so selector 1 takes entry 0 and selector 3 takes
// entry 2.
TextureId g_OverrideDiffuseTextures[3] = {kNoTexture, kNoTexture, kNoTexture};
// The one batch being gathered: AddInstance fills it and SetInstanceData uploads and empties it.
// Both must be called on the same shader, because the stored handles belong to it.
InstanceBatch g_InstanceBatch;

namespace {

LinearDepthSource s_linearDepthSource = nullptr;

constexpr uint32_t kOpDiffuseSelector = 0x3;
constexpr uint32_t kOpMarbleDiffuse = 0x40000;
constexpr const char* kMarbleTexture = "Textures/StatueMarble.tga";

// Uploads that remember the result of the last call made.
class Upload {
public:
    explicit Upload(plat::FxEffect* effect) : m_effect(effect) {}

    // A null handle means the shader lacks the parameter: the call is skipped and the remembered
    // result stays. The other handle-taking uploads work the same way, except Constant.
    void Matrix(plat::FxHandle h, const Matrix4& m)
    {
        if (h)
            m_result = m_effect->SetMatrix(h, m.m);
    }
    void Vector(plat::FxHandle h, const Float4& v)
    {
        if (h)
            m_result = m_effect->SetVector(h, &v.x);
    }
    void Vectors(plat::FxHandle h, const Float4* v, int count)
    {
        if (h)
            m_result = m_effect->SetVectorArray(h, &v->x, uint32_t(count));
    }
    void Texture(plat::FxHandle h, plat::GfxTexture* texture)
    {
        if (h)
            m_result = m_effect->SetTexture(h, texture);
    }
    void Float(plat::FxHandle h, float value)
    {
        if (h)
            m_result = m_effect->SetFloat(h, value);
    }
    void Constant(plat::FxHandle h, const ShaderConstant& c);
    void Take(plat::GfxResult result) { m_result = result; }
    plat::GfxResult Result() const { return m_result; }

private:
    plat::FxEffect* m_effect;
    // Starting at Ok lets a shader that has none of the parameters report success.
    plat::GfxResult m_result = plat::GfxResult::Ok;
};

// Tests neither the handle nor the data pointer; the caller has to do so first. A count of 0 is
// uploaded as a single value, and an unknown kind uploads nothing.
void Upload::Constant(plat::FxHandle h, const ShaderConstant& c)
{
    const bool single = c.count <= 1;
    switch (c.kind) {
    case ShaderConstantKind::Float: {
        const auto* data = static_cast<const float*>(c.data);
        m_result = single ? m_effect->SetFloat(h, *data) : m_effect->SetFloatArray(h, data, c.count);
        break;
    }
    case ShaderConstantKind::Vector: {
        const auto* data = static_cast<const float*>(c.data);
        m_result = single ? m_effect->SetVector(h, data) : m_effect->SetVectorArray(h, data, c.count);
        break;
    }
    case ShaderConstantKind::Matrix: {
        const auto* data = static_cast<const float*>(c.data);
        m_result = single ? m_effect->SetMatrix(h, data) : m_effect->SetMatrixArray(h, data, c.count);
        break;
    }
    case ShaderConstantKind::Int: {
        const auto* data = static_cast<const int32_t*>(c.data);
        m_result = single ? m_effect->SetInt(h, *data) : m_effect->SetIntArray(h, data, c.count);
        break;
    }
    default: break;
    }
}

Float4 HalfHeightDirection(float x, float y, float z)
{
    // Halving z before normalising flattens the direction: (3, 0, 8) becomes (3, 0, 4) with length
    // 5, giving (0.6, 0, 0.8).
    z *= 0.5f;
    const float length = std::sqrt(x * x + y * y + z * z);
    // Too short to divide by. The zero vector makes any dot product 0, which the fog blend treats
    // like a right angle.
    if (length < 0.00001f)
        return {0, 0, 0, 0};
    return {x / length, y / length, z / length, 0};
}

// The marble texture's id, asked for once per texture manager.
TextureId MarbleTexture()
{
    static TextureManager* s_owner = nullptr;
    static TextureId s_id = kNoTexture;
    // An id is valid for the manager that gave it, so a change of manager, including to null,
    // drops the cached one.
    if (s_owner != g_pTextureManager) {
        s_owner = g_pTextureManager;
        s_id = s_owner ? s_owner->GetTextureId(TextureLoadMode::Static, kMarbleTexture) : kNoTexture;
    }
    return s_id;
}

} // namespace

void SetLinearDepthSource(LinearDepthSource source)
{
    s_linearDepthSource = source;
}

plat::GfxResult Shader::SetFrameParams()
{
    using namespace ShaderMatrix;
    using namespace ShaderVector;
    ShaderParams& p = *g_pShaderParams;
    Upload up(m_pEffect);
    // The handle is tested here although Upload tests it too, because the argument would otherwise
    // be evaluated first and GetMatrix would compute a value nobody needs. The vector helper below
    // does the same.
    auto matrix = [&](int index) {
        if (m_matrices[index])
            up.Matrix(m_matrices[index], p.GetMatrix(index));
    };
    auto vector = [&](int index) {
        if (m_vectors[index])
            up.Vector(m_vectors[index], p.GetVector(index));
    };
    matrix(ViewProjection);
    matrix(LightViewProjection);
    for (int index :
         {SunDirWorld, SunDirCamera, SkyColor, SunRealColor, SunRealBackColor, SunColor, FogColor, FogCoef, FogColor2})
        vector(index);
    up.Texture(m_textures[ShaderTexture::ShadowMap], p.GetShadowMap());
    // Testing the handle first keeps the source from being called for a shader that does not read
    // linear depth. With no source registered, a null texture is bound.
    if (m_textures[ShaderTexture::LinearDepthMap])
        up.Texture(m_textures[ShaderTexture::LinearDepthMap], s_linearDepthSource ? s_linearDepthSource() : nullptr);
    if (m_envMap)
        up.Texture(m_envMap, p.GetEnvMapTexture());
    for (int index :
         {View, ViewIT, Projection, LightView, LightProjection, LightViewProjectionPersp, SpecEnvmapTransform})
        matrix(index);
    for (int index : {SkyColorUnits, EyePosWorld, SunBackColor, PostProcBloom, PostProcBloomScene, PostProcBloomColor,
                      PostProcSSAOParams, DiffuseDesat})
        vector(index);
    for (int i = 0; i < ShaderScalar::Count; ++i)
        up.Float(m_scalars[i], p.GetScalar(i));
    return up.Result();
}

plat::GfxResult Shader::SetObjectParams(const Matrix4& world, const Material* material, const ShaderConstant* constants,
                                        uint32_t constantCount, uint32_t opFlags, int slot)
{
    using namespace ShaderMatrix;
    ShaderParams& p = *g_pShaderParams;
    // Must come before the GetMatrix and GetVector calls below, since the combined matrices and
    // model-space vectors are derived from the current world matrix.
    p.SetMatrix(World, world);
    Upload up(m_pEffect);
    auto matrix = [&](int index) {
        if (m_matrices[index])
            up.Matrix(m_matrices[index], p.GetMatrix(index));
    };
    for (int index : {WorldViewProjection, LightWorldViewProjection, LightWorldViewProjectionPersp, World, WorldIT,
                      WorldView, LightWorldView, SpecEnvmapTransform})
        matrix(index);
    up.Float(m_uniformScale, 1.0f);
    // A shader with one fog colour cannot blend by itself, so the blend is worked out here for the
    // whole object. This replaces the fog values SetFrameParams uploaded, and therefore has to
    // follow it.
    if (m_vectors[ShaderVector::FogColor] && !m_vectors[ShaderVector::FogColor2])
        up.Take(ApplyObjectFog(world));
    // The slot picks the handle that ResolveConstantHandles stored for that queue pass. A slot out
    // of range skips the op's constants but still uploads everything else.
    if (slot >= 0 && slot < kShaderConstantSlots) {
        for (uint32_t i = 0; i < constantCount; ++i) {
            if (plat::FxHandle h = constants[i].handles[slot]; h && constants[i].data)
                up.Constant(h, constants[i]);
        }
    }
    // Comes after the op's constants, so the material's value stands if both set the same
    // parameter.
    up.Take(SetMaterialParams(opFlags, material, 0));
    for (int index :
         {ShaderVector::SunDirModel, ShaderVector::EyePosModel, ShaderVector::EyeAt, ShaderVector::DebugConst}) {
        if (m_vectors[index])
            up.Vector(m_vectors[index], p.GetVector(index));
    }
    return up.Result();
}

plat::GfxResult Shader::SetMaterialParams(uint32_t opFlags, const Material* material, int instanceValue)
{
    using namespace ShaderTexture;
    Upload up(m_pEffect);
    if (material) {
        if (m_textures[DiffuseMap]) {
            const uint32_t selector = opFlags & kOpDiffuseSelector;
            // A non-zero selector wins over the marble bit. Flags 0 use the material's own diffuse
            // map, 0x2 uses override entry 1, 0x40000 uses marble, and 0x40001 uses override entry
            // 0.
            if (!(opFlags & kOpMarbleDiffuse) || selector != 0) {
                const TextureId id =
                    selector == 0 ? material->textures[MaterialSlot::Diffuse] : g_OverrideDiffuseTextures[selector - 1];
                up.Take(SetTextureWithRemap(material, id, m_textures[DiffuseMap], m_textures[DiffuseRemap]));
            } else {
                const TextureId marble = MarbleTexture();
                up.Texture(m_textures[DiffuseMap], g_pTextureManager ? g_pTextureManager->GetTexture(marble) : nullptr);
                // Offset 0 and scale 8 on both axes, in the layout that SetTextureWithRemap
                // uploads. The atlas rectangle is not applied to this texture.
                up.Vector(m_textures[DiffuseRemap], {0, 0, 8, 8});
            }
        }
        for (int slot = MaterialSlot::Normal; slot < MaterialSlot::Count; ++slot) {
            // Texture and remap handles alternate, so slot 3 has its texture at index 6 and its
            // remap at 7. Diffuse has been dealt with above.
            const int texture = 2 * slot;
            if (m_textures[texture])
                up.Take(SetTextureWithRemap(material, material->textures[slot], m_textures[texture],
                                            m_textures[texture + 1]));
        }
    }
    // Sent even without a material; SetObjectParams passes 0 here.
    up.Vector(m_textures[InstanceData], {float(instanceValue), 0, 0, 0});
    return up.Result();
}

// Binds the texture and uploads the offset and scale that carry the material's UVs into its atlas
// rectangle. The material is read without a test, so it must not be null; SetMaterialParams checks
// that before calling.
plat::GfxResult Shader::SetTextureWithRemap(const Material* material, TextureId id, Handle texture, Handle remap)
{
    Upload up(m_pEffect);
    // The rectangle holds the corners of the image in its atlas page.
    TextureRect rect;
    plat::GfxTexture* device = nullptr;
    if (g_pTextureManager) {
        device = g_pTextureManager->GetTexture(id);
        rect = g_pTextureManager->GetAtlasRect(id);
    }
    up.Texture(texture, device);
    // With u0 = 0.5 and u1 = 0.75, w is 0.25. A uOffset of 0.2 and a uSize of 1 then give offset
    // 0.2 * 0.25 + 0.5 = 0.55 and scale 0.25.
    const float w = rect.u1 - rect.u0, h = rect.v1 - rect.v0;
    up.Vector(remap, {material->uOffset * w + rect.u0, material->vOffset * h + rect.v0, material->uSize * w,
                      material->vSize * h});
    return up.Result();
}

plat::GfxResult Shader::ApplyObjectFog(const Matrix4& world)
{
    using namespace ShaderVector;
    ShaderParams& p = *g_pShaderParams;
    const Float4& eye = p.GetVector(EyePosWorld);
    // Elements 12 to 14 are the translation of the world matrix, so this is the direction from the
    // eye to the object's origin. The whole object gets one fog value, whatever its size.
    const Float4 t = HalfHeightDirection(world.m[12] - eye.x, world.m[13] - eye.y, world.m[14] - eye.z);
    const Float4& sun = p.GetVector(SunDirWorld);
    const Float4 s = HalfHeightDirection(sun.x, sun.y, sun.z);
    // Runs from 0 when both directions agree to 1 when they are opposite; the clamp removes
    // rounding beyond that range. The fourth power keeps the blend close to FogColor2 over most of
    // the range: at a right angle k is 0.5 and v is 0.0625, so FogColor contributes one sixteenth.
    const float k = std::clamp(0.5f - 0.5f * (t.x * s.x + t.y * s.y + t.z * s.z), 0.0f, 1.0f);
    const float v = k * k * k * k;
    const Float4& near = p.GetVector(FogColor);
    const Float4& far = p.GetVector(FogColor2);
    const Float4 colour = {far.x + (near.x - far.x) * v, far.y + (near.y - far.y) * v, far.z + (near.z - far.z) * v,
                           far.w + (near.w - far.w) * v};
    const Float4& c = p.GetFogCoef();
    // The x and y coefficients belong to FogColor, z and w to FogColor2. With (2, 10, 4, 20) and v
    // = 0.0625 the result is (3.875, 19.375).
    const Float4 coef = {c.z + (c.x - c.z) * v, c.w + (c.y - c.w) * v, 0, 0};
    Upload up(m_pEffect);
    up.Vector(m_vectors[FogColor], colour);
    up.Vector(m_vectors[FogCoef], coef);
    return up.Result();
}

void Shader::SetPointLights(const Float4* positions, const Float4* parameters, int count)
{
    using namespace ShaderLight;
    // The packed arrays below hold two groups of four lights, so kMaxPointLights must not exceed
    // 8.
    count = std::clamp(count, 0, kMaxPointLights);
    Upload up(m_pEffect);
    // There are two layouts, one vector per light here and packed groups of four below. Each is
    // uploaded only if the shader has all of its parameters, and a shader with both gets both.
    if (m_lights[LightPos] && m_lights[LightParams]) {
        up.Vectors(m_lights[LightPos], positions, count);
        up.Vectors(m_lights[LightParams], parameters, count);
    }
    if (!m_lights[LPos] || !m_lights[LColor] || !m_lights[LPar])
        return;
    // Lanes past the count are cleared.
    Float4 lpos[6] = {}, lpar[4] = {};
    for (int i = 0; i < count; ++i) {
        // Each group turns four lights on their side, one vector per component. Light 5 is group
        // 1, lane 1: its x, y and z go to the y lanes of lpos[3], lpos[4] and lpos[5], and its two
        // w values to those of lpar[2] and lpar[3].
        const int group = i / 4, lane = i % 4;
        (&lpos[group * 3].x)[lane] = positions[i].x;
        (&lpos[group * 3 + 1].x)[lane] = positions[i].y;
        (&lpos[group * 3 + 2].x)[lane] = positions[i].z;
        (&lpar[group * 2].x)[lane] = parameters[i].w;
        (&lpar[group * 2 + 1].x)[lane] = positions[i].w;
    }
    // Up to four lights fill one group, so half of each packed array is enough.
    const bool second = count > 4;
    up.Vectors(m_lights[LPos], lpos, second ? 6 : 3);
    up.Vectors(m_lights[LColor], parameters, count);
    up.Vectors(m_lights[LPar], lpar, second ? 4 : 2);
}

bool Shader::AddInstance(const Matrix4& world, const ShaderConstant* constants, uint32_t constantCount, int slot)
{
    InstanceBatch& batch = g_InstanceBatch;
    const int b = batch.count;
    // The batch is full and nothing has been stored. SetInstanceData has to empty it before this
    // instance can be added.
    if (b >= kMaxBatchInstances)
        return false;
    if (m_matrices[ShaderMatrix::World])
        batch.matrices[b] = world;
    if (m_vectors[ShaderVector::SunDirModel]) {
        g_pShaderParams->SetMatrix(ShaderMatrix::World, world);
        g_pShaderParams->GetVector(ShaderVector::SunDirModel);
    }
    int floats = 0, vectors = 0;
    for (uint32_t i = 0; slot >= 0 && slot < kShaderConstantSlots && i < constantCount; ++i) {
        const ShaderConstant& c = constants[i];
        const plat::FxHandle h = c.instancedHandles[slot];
        // A skipped constant takes no place in the batch, so the ones after it move up.
        if (!h || !c.data)
            continue;
        // The first instance decides which constants the batch carries.
        if (c.kind == ShaderConstantKind::Float && floats < (b == 0 ? kMaxBatchConstants : batch.floatCount)) {
            if (b == 0)
                batch.floats[floats].handle = h;
            // Values are matched by position, not by handle, so each instance of a batch must
            // supply the same constants in the same order. If the first brought two floats, a
            // third from a later instance is dropped. Only the first element of the data is read.
            batch.floats[floats++].values[b] = *static_cast<const float*>(c.data);
        } else if (c.kind == ShaderConstantKind::Vector &&
                   vectors < (b == 0 ? kMaxBatchConstants : batch.vectorCount)) {
            if (b == 0)
                batch.vectors[vectors].handle = h;
            batch.vectors[vectors++].values[b] = *static_cast<const Float4*>(c.data);
        }
    }
    if (b == 0) {
        batch.floatCount = floats;
        batch.vectorCount = vectors;
    }
    batch.count = b + 1;
    return true;
}

void Shader::SetInstanceData()
{
    InstanceBatch& batch = g_InstanceBatch;
    if (m_matrices[ShaderMatrix::World])
        m_pEffect->SetMatrixArray(m_matrices[ShaderMatrix::World], batch.matrices[0].m, uint32_t(batch.count));
    for (int i = 0; i < batch.vectorCount; ++i)
        m_pEffect->SetVectorArray(batch.vectors[i].handle, &batch.vectors[i].values[0].x, uint32_t(batch.count));
    for (int i = 0; i < batch.floatCount; ++i)
        m_pEffect->SetFloatArray(batch.floats[i].handle, batch.floats[i].values, uint32_t(batch.count));
    // With the count back at 0, the next AddInstance starts a new batch and chooses its constants
    // afresh.
    batch.count = batch.vectorCount = batch.floatCount = 0;
}

} // namespace KR
