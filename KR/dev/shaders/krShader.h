#pragma once
// One effect built for one variant: its passes, the handles of the standard parameters the
// parameter context feeds, a cache of parameters looked up by name, and an optional binder for the
// parameters only one subsystem's effects have. Shaders are made and handed out by the shader
// cache; drawing with them is for the render thread only.
#include "KR/dev/device/krDeviceLostRestorer.h"
#include "KR/dev/shaders/krShaderData.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/dev/shaders/krShaderKey.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crAtomicRefCounted.h"
#include "KSL/fs/fsInterfaces.h"
#include "platform/fx/fxEffect.h"

#include <functional>
#include <map>
#include <utility>

namespace KSL {
extern DebugCategory g_catKRShader; // "KR_Shader"
}

namespace KR {

struct Material;
struct ShaderConstant;

// The handles of textures and their remap vectors, in this order.
namespace ShaderTexture {
enum : int {
    DiffuseMap,
    DiffuseRemap,
    NormalMap,
    NormalRemap,
    GlossMap,
    GlossRemap,
    ColorizationMap,
    ColorizationRemap,
    EnvMaskMap,
    EnvMaskRemap,
    AOMap,
    AORemap,
    SIMap,
    SIRemap,
    InstanceData,
    ShadowMap,
    LinearDepthMap,
    Count
};
}
namespace ShaderLight {
enum : int { LightPos, LightParams, LPos, LColor, LPar, Count };
}

// The largest effect source read.
constexpr uint32_t kMaxShaderSource = 65536;

class Shader : public DeviceLostRestorer, public KSL::CAtomicRefCounted {
public:
    using Handle = plat::FxHandle;
    // Kinds of GetParameter.
    enum ParamKind { kFloatScalar = 0, kFloatVector = 1, kFloatMatrix = 2, kIntScalar = 3 };

    Shader();
    ~Shader() override;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    void OnLostDevice() override;
    bool OnResetDevice(int pass) override;

    // Compiles the effect file for the variant; on failure the shader has no effect.
    bool CreateEffectFromSource(const char* fileName, const ShaderVariant& variant, int queueIndex);
    // Compiles the effect file for the variant into its stored form, which becomes the whole content
    // of `output` (when given); the shader's effect stays as it was.
    bool CompileEffect(const char* fileName, const ShaderVariant& variant, KSL::IBlock* output);
    // Makes the effect from a stored form CompileEffect produced.
    bool LoadEffect(const char* fileName, const void* data, uint32_t size, int queueIndex,
                    const ShaderVariant& variant);
    // Shares the source's effect and copies all it holds but its binder; the variant given is not
    // used (the source's is copied).
    void CopyFrom(const Shader& source, const ShaderVariant& variant);

    // The same effect built for the shadow-map pass and for the depth-only pass.
    void SetShadowVariant(const KSL::RCPtr<Shader>& shader) { m_shadowVariant = shader; }
    void SetZPassVariant(const KSL::RCPtr<Shader>& shader) { m_zPassVariant = shader; }
    const KSL::RCPtr<Shader>& GetShadowVariant() const { return m_shadowVariant; }
    const KSL::RCPtr<Shader>& GetZPassVariant() const { return m_zPassVariant; }

    // Binders.
    void SetShaderData(IShaderData* binder);
    void RebindShaderData();
    IShaderData* GetShaderData() const { return m_pBinder; }

    // Parameters.
    Handle GetParameter(const char* name, ParamKind kind);
    // Null when absent or of another class or type (the latter is logged); `elements` gets the
    // array size, 1 for a single value.
    Handle GetCheckedParameter(const char* name, plat::FxClass cls, plat::FxType type, uint32_t* elements = nullptr);
    Handle GetIntParam(const char* name) { return GetCheckedParameter(name, plat::FxClass::Scalar, plat::FxType::Int); }
    Handle GetFloatParam(const char* name)
    {
        return GetCheckedParameter(name, plat::FxClass::Scalar, plat::FxType::Float);
    }
    Handle GetVectorParam(const char* name, uint32_t* elements = nullptr)
    {
        return GetCheckedParameter(name, plat::FxClass::Vector, plat::FxType::Float, elements);
    }
    Handle GetMatrixParam(const char* name, uint32_t* elements = nullptr)
    {
        return GetCheckedParameter(name, plat::FxClass::MatrixRows, plat::FxType::Float, elements);
    }
    Handle GetTextureParam(const char* name)
    {
        return GetCheckedParameter(name, plat::FxClass::Object, plat::FxType::Texture);
    }
    Handle GetEnvMapParam() { return m_envMap; }
    bool UsesSelfForShadowAndZPass() { return GetIntParam("UseSelfForShadowAndZPass") != nullptr; }
    plat::GfxResult SetFloat(Handle parameter, float value);
    plat::GfxResult SetTexture(Handle parameter, plat::GfxTexture* texture);
    // Three vectors of four floats per bone, at most as many bones as "Skeleton" holds.
    void SetSkeleton(const float* vectors, int boneCount);
    void SetUnpackCoef(const float vector[4]);

    // Uploads of the standard values before a draw; each answers the result of its last effect
    // call (Ok when it made none) and sets only the parameters the effect has.
    // The values of the current parameter context that stay the same for a whole frame.
    plat::GfxResult SetFrameParams();
    // The object's transforms, fog and model-space vectors, the constants of the operation for
    // `slot`, and the material's values.
    plat::GfxResult SetObjectParams(const Matrix4& world, const Material* material, const ShaderConstant* constants,
                                    uint32_t constantCount, uint32_t opFlags, int slot);
    // The material's seven textures with their texture-coordinate windows, and InstanceData.
    plat::GfxResult SetMaterialParams(uint32_t opFlags, const Material* material, int instanceValue);
    plat::GfxResult SetTextureWithRemap(const Material* material, TextureId id, Handle texture, Handle remap);
    // Fog colour and range for an object by where it stands from the eye against the sun.
    plat::GfxResult ApplyObjectFog(const Matrix4& world);
    // At most kMaxPointLights; each entry a float4.
    void SetPointLights(const Float4* positions, const Float4* parameters, int count);
    // Adds an instance to g_InstanceBatch with the operation's instanced constants for `slot`;
    // false, with the batch unchanged, when it is full.
    bool AddInstance(const Matrix4& world, const ShaderConstant* constants, uint32_t constantCount, int slot);
    // Uploads the batch and empties it.
    void SetInstanceData();

    // Drawing.
    plat::GfxResult BeginShader();
    void BeginPass(int index);
    void EndPass();
    plat::GfxResult CommitChanges();
    plat::GfxResult EndShader();
    int GetPassIndex(const char* passName) const;
    int GetPassCount() const { return m_passCount; }

    // Standard parameters.
    Handle GetMatrixHandle(int index) const { return m_matrices[index]; }
    Handle GetScalarHandle(int index) const { return m_scalars[index]; }
    Handle GetVectorHandle(int index) const { return m_vectors[index]; }
    Handle GetTextureHandle(int index) const { return m_textures[index]; }
    int GetInstancesSupported() const { return m_instancesSupported; }
    int GetPriority() const { return m_priority; }
    int GetBoneCount() const { return m_boneCount; }

    KSL::StrID GetName() const { return m_name; }
    void SetName(KSL::StrID name) { m_name = name; }
    KSL::StrID GetFallbackName() const { return m_fallbackName; }
    void SetFallbackName(KSL::StrID name) { m_fallbackName = name; }
    const ShaderVariant& GetVariant() const { return m_variant; }
    int GetQueueIndex() const { return m_queueIndex; }
    bool IsStateDirty() const { return m_bStateDirty; }
    plat::FxEffect* GetEffect() const { return m_pEffect; }

    // The device effects are made on, and the current parameter context.
    static void InitStateCache(plat::GfxDevice* device);
    static void SetParameterContext(ShaderParams* context);
    // Raised each time a shader releases its effect: holders of handles of their own look them up
    // again when it changed.
    static uint32_t GetChangeCount();

private:
    void ReleaseEffect();
    // Takes a newly made effect: binder, passes, standard parameters.
    void AdoptEffect(plat::FxEffect* effect);
    void InitStandardParameters();
    void LogEffectMessages(const std::string* messages, const char* heading, const char* fileName,
                           const std::string& includeFolder) const;

    plat::FxEffect* m_pEffect = nullptr;
    int m_passCount = 0;
    int m_instancesSupported = 1;
    KSL::StrID m_name, m_fallbackName;
    Handle m_matrices[ShaderMatrix::Count] = {};
    Handle m_scalars[ShaderScalar::Count] = {};
    Handle m_vectors[ShaderVector::Count] = {};
    Handle m_textures[ShaderTexture::Count] = {};
    Handle m_uniformScale = nullptr;
    Handle m_envMap = nullptr;
    Handle m_lights[ShaderLight::Count] = {};
    // Name id and kind to handle, misses included.
    std::map<std::pair<const void*, int>, Handle, std::less<>> m_parameterMap;
    Handle m_skeleton = nullptr;
    Handle m_unpackCoef = nullptr;
    int m_boneCount = 0;
    ShaderVariant m_variant;
    KSL::RCPtr<Shader> m_shadowVariant, m_zPassVariant;
    int m_queueIndex = 0;
    bool m_bStateDirty = true;
    IShaderData* m_pBinder = nullptr;
    int m_priority = 1;
};

// The device effects are made on (set by Shader::InitStateCache).
extern plat::GfxDevice* g_ShaderDevice;

// The texture each sampler holds, -1 for none; kept disabled, so readers take their uncached path.
struct SamplerTextureCache {
    int ids[8];
    bool enabled;
    void Reset();
};
extern SamplerTextureCache g_SamplerTextures;

} // namespace KR
