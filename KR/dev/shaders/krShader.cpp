/*
 * Wraps one device effect: builds it from source or from a binary, looks up its parameters and
 * runs its passes. CreateEffectFromSource and LoadEffect both drop the old effect and end in
 * AdoptEffect, which binds the shader data, reads the pass count and fills the standard handles.
 * To draw, call BeginShader, BeginPass, the setters, CommitChanges, EndPass and EndShader in that
 * order. Handles belong to the effect they came from, so ReleaseEffect clears them and raises a
 * process-wide change count. Effects are made on the global device that InitStateCache sets.
 */
#include "KR/dev/shaders/krShader.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/shaders/krShaderInclude.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crTiming.h"
#include "KSL/fs/fsGlobal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <string>

namespace KSL {
DebugCategory g_catKRShader(5, "KR_Shader");
}

namespace KR {

// Creating or loading an effect fails while this is null; CompileEffect does not need it.
plat::GfxDevice* g_ShaderDevice = nullptr;
SamplerTextureCache g_SamplerTextures;

namespace {

// Goes up whenever a shader lets go of an effect, so code that kept an earlier value can tell that
// handles may be out of date.
std::atomic<uint32_t> s_changeCount{0};

// Indexed by ShaderTexture, so the order must follow that enumeration. Up to SIRemap, each map is
// followed by its remap vector.
const char* const kTextureNames[ShaderTexture::Count] = {
    "DiffuseMap",      "DiffuseRemap",      "NormalMap",    "NormalRemap",  "GlossMap",      "GlossRemap",
    "ColorizationMap", "ColorizationRemap", "EnvMaskMap",   "EnvMaskRemap", "AOMap",         "AORemap",
    "SIMap",           "SIRemap",           "InstanceData", "ShadowMap",    "LinearDepthMap"};
const char* const kLightNames[ShaderLight::Count] = {"LightPos", "LightParams", "LPos", "LColor", "LPar"};

// Tells textures from vectors by position: even slots are maps and odd ones their remaps.
// InstanceData is even but a vector, and ShadowMap is odd but a texture, so both need their own
// test.
bool IsTextureSlot(int index)
{
    return index == ShaderTexture::InstanceData ? false : index % 2 == 0 || index >= ShaderTexture::ShadowMap;
}

// The effect source, refused above kMaxShaderSource bytes, and the variant's defines as macros.
bool ReadSource(const char* fileName, const ShaderVariant& variant, std::string& source,
                plat::FxMacro (&macros)[kMaxShaderMacros])
{
    KSL::RCPtr<KSL::IBlock> block;
    // The file calls answer null on success and an error text otherwise, so `error` carries the
    // outcome through the steps below.
    const char* error = KSL::FS::Open(block, fileName, KSL::FS::kRead | KSL::FS::kShareRead);
    // Checked before the resize, so an oversized file costs no memory.
    if (!error && block->GetSize() > kMaxShaderSource) {
        KSL_PRINTF(KSL::g_catKRShader, "Shader '%s' has too big source!", fileName);
        return false;
    }
    if (!error) {
        source.resize(block->GetSize());
        // An empty file skips the read and is still passed on to the compiler, which decides what
        // to make of it.
        if (!source.empty())
            error = block->Read(0, source.data(), uint32_t(source.size()));
    }
    if (error) {
        KSL_ERROR(KSL::g_catKRShader, "Shader '%s': %s\n", fileName, error);
        return false;
    }
    if (!FillEffectMacros(macros, variant)) {
        KSL_ERROR(KSL::g_catKRShader, "Shader '%s': more than %d defines\n", fileName, kMaxShaderMacros - 1);
        return false;
    }
    return true;
}

} // namespace

void SamplerTextureCache::Reset()
{
    std::fill(std::begin(ids), std::end(ids), -1);
    enabled = false;
}

Shader::Shader() : DeviceLostRestorer(2) {}

Shader::~Shader()
{
    Unregister();
    delete m_pBinder;
    ReleaseEffect();
    m_shadowVariant.Reset();
    m_zPassVariant.Reset();
}

void Shader::OnLostDevice()
{
    if (!m_pEffect)
        return;
    // The effect frees its own device objects first; the loop then deals with textures that belong
    // to others.
    m_pEffect->OnLostDevice();
    // A default-pool texture set on a parameter keeps the device from resetting; its owner makes it
    // anew after the reset and sets it again.
    for (uint32_t index = 0; plat::FxHandle h = m_pEffect->GetParameter(nullptr, index); ++index) {
        plat::GfxTexture* texture = nullptr;
        // GetTexture fails on a parameter that is not a texture, which is how the loop passes over
        // floats and vectors.
        if (plat::GfxFailed(m_pEffect->GetTexture(h, &texture)) || !texture)
            continue;
        const bool defaultPool = texture->Pool() == plat::GfxPool::Default;
        // GetTexture added a reference. It has to be given back, or the texture would outlive its
        // owner's release and still block the reset.
        texture->Release();
        if (defaultPool)
            m_pEffect->SetTexture(h, nullptr);
    }
}

// A shader without an effect has nothing to restore and counts as a success.
bool Shader::OnResetDevice(int)
{
    m_bStateDirty = true;
    return !m_pEffect || m_pEffect->OnResetDevice() == plat::GfxResult::Ok;
}

// Drops this shader's reference; the effect itself lives on while a shader made by CopyFrom shares
// it. Works without an effect too, and then leaves the change count alone.
void Shader::ReleaseEffect()
{
    if (m_pEffect) {
        m_pEffect->Release();
        m_pEffect = nullptr;
        // The map caches handles of the effect just released, and a later lookup would otherwise
        // return them for the new one.
        m_parameterMap.clear();
        ++s_changeCount;
    }
    // Handles belong to the effect they came from.
    std::fill(std::begin(m_matrices), std::end(m_matrices), nullptr);
    std::fill(std::begin(m_scalars), std::end(m_scalars), nullptr);
    std::fill(std::begin(m_vectors), std::end(m_vectors), nullptr);
    std::fill(std::begin(m_textures), std::end(m_textures), nullptr);
    std::fill(std::begin(m_lights), std::end(m_lights), nullptr);
    m_uniformScale = m_envMap = m_skeleton = m_unpackCoef = nullptr;
    m_boneCount = 0;
    m_bStateDirty = true;
}

// The old effect goes before the new one is tried, so after a failure the shader has none. The
// variant and queue index are already the new ones by then.
bool Shader::CreateEffectFromSource(const char* fileName, const ShaderVariant& variant, int queueIndex)
{
    ReleaseEffect();
    m_queueIndex = queueIndex;
    m_variant = variant;
    std::string source;
    plat::FxMacro macros[kMaxShaderMacros];
    // The device is tested first, so without one the file is not even opened.
    if (!g_ShaderDevice || !ReadSource(fileName, variant, source, macros))
        return false;
    ShaderInclude include(fileName);
    std::string messages;
    plat::FxEffect* effect = nullptr;
    if (plat::FxEffect::CreateFromSource(*g_ShaderDevice, source, macros, &include, &effect, &messages) !=
        plat::GfxResult::Ok) {
        // A failed call may still have handed out an effect, which must be released here because
        // nothing adopts it.
        if (effect)
            effect->Release();
        LogEffectMessages(&messages, "Cannot compile effect", fileName, include.GetBottomFolder());
        return false;
    }
    if (!messages.empty())
        LogEffectMessages(&messages, "Shader warning", fileName, include.GetBottomFolder());
    AdoptEffect(effect);
    return true;
}

// Compiles to a binary without a device and leaves the current effect as it is. With a null output
// it only tells whether the source compiles.
bool Shader::CompileEffect(const char* fileName, const ShaderVariant& variant, KSL::IBlock* output)
{
    KSL_TIMING_HOOK("Shader :: CompileEffect");
    std::string source;
    plat::FxMacro macros[kMaxShaderMacros];
    if (!ReadSource(fileName, variant, source, macros))
        return false;
    // LogEffectMessages writes the defines of m_variant, so it has to be set before compiling.
    m_variant = variant;
    ShaderInclude include(fileName);
    std::string messages;
    std::vector<uint8_t> binary;
    if (plat::FxEffect::Compile(source, macros, &include, &binary, &messages) != plat::GfxResult::Ok) {
        LogEffectMessages(&messages, "Cannot compile effect", fileName, include.GetBottomFolder());
        return false;
    }
    if (!messages.empty())
        LogEffectMessages(&messages, "Shader warning", fileName, include.GetBottomFolder());
    // Block sizes are 32-bit, so a larger binary is refused rather than cut short. SetSize and
    // Write answer an error when they fail, which makes the whole condition true.
    if (output && (binary.size() > UINT32_MAX || output->SetSize(uint32_t(binary.size())) ||
                   output->Write(0, binary.data(), uint32_t(binary.size()))))
        return false;
    return true;
}

// The counterpart of CreateEffectFromSource for a compiled binary: `fileName` only serves the log,
// and there is no include folder to name.
bool Shader::LoadEffect(const char* fileName, const void* data, uint32_t size, int queueIndex,
                        const ShaderVariant& variant)
{
    ReleaseEffect();
    m_queueIndex = queueIndex;
    m_variant = variant;
    // Set to zero so that BeginPass refuses every index if the load fails.
    m_passCount = 0;
    std::string messages;
    plat::FxEffect* effect = nullptr;
    if (!g_ShaderDevice ||
        plat::FxEffect::CreateFromBinary(*g_ShaderDevice, data, size, &effect, &messages) != plat::GfxResult::Ok) {
        if (effect)
            effect->Release();
        LogEffectMessages(&messages, "Cannot load effect", fileName, std::string());
        return false;
    }
    if (!messages.empty())
        LogEffectMessages(&messages, "Shader warning", fileName, std::string());
    AdoptEffect(effect);
    return true;
}

// Takes over the caller's reference without adding one. m_pEffect must be empty, which both
// callers see to by calling ReleaseEffect first.
void Shader::AdoptEffect(plat::FxEffect* effect)
{
    m_pEffect = effect;
    // A binder set before the effect existed gets its handles here, and one kept from an earlier
    // effect has its old handles replaced.
    if (m_pBinder)
        m_pBinder->BindParameters(*this);
    plat::FxTechniqueDesc desc;
    if (m_pEffect->GetTechniqueDesc(m_pEffect->GetCurrentTechnique(), &desc) == plat::GfxResult::Ok)
        m_passCount = int(desc.passes);
    else
        KSL_PRINTF(KSL::g_catKRShader, "D3DFailSafe: m_pFX->GetTechniqueDesc(hTech, &techDesc)!");
    InitStandardParameters();
}

// Shares the source's effect instead of making another, so the copied handles stay valid and a
// parameter value set through one shader shows in the other. The binder is not copied: this shader
// keeps its own.
void Shader::CopyFrom(const Shader& source, const ShaderVariant&)
{
    ReleaseEffect();
    m_pEffect = source.m_pEffect;
    // Each sharer holds its own reference, to match the Release in its ReleaseEffect.
    if (m_pEffect)
        m_pEffect->AddRef();
    m_passCount = source.m_passCount;
    m_instancesSupported = source.m_instancesSupported;
    m_name = source.m_name;
    m_fallbackName = source.m_fallbackName;
    std::copy(std::begin(source.m_matrices), std::end(source.m_matrices), m_matrices);
    std::copy(std::begin(source.m_scalars), std::end(source.m_scalars), m_scalars);
    std::copy(std::begin(source.m_vectors), std::end(source.m_vectors), m_vectors);
    std::copy(std::begin(source.m_textures), std::end(source.m_textures), m_textures);
    std::copy(std::begin(source.m_lights), std::end(source.m_lights), m_lights);
    m_uniformScale = source.m_uniformScale;
    m_envMap = source.m_envMap;
    m_parameterMap = source.m_parameterMap;
    m_skeleton = source.m_skeleton;
    m_unpackCoef = source.m_unpackCoef;
    m_boneCount = source.m_boneCount;
    m_variant = source.m_variant;
    m_queueIndex = source.m_queueIndex;
    m_shadowVariant = source.m_shadowVariant;
    m_zPassVariant = source.m_zPassVariant;
    m_bStateDirty = source.m_bStateDirty;
    m_priority = source.m_priority;
}

// Fills the standard handles; one the effect lacks stays null, and the setters then skip it.
void Shader::InitStandardParameters()
{
    int32_t value = 0;
    m_instancesSupported = 1;
    // The value comes from content, so it is held to 1..32: 0 becomes 1 and 64 becomes 32. An
    // effect without the parameter gets 1.
    if (Handle h = GetIntParam("InstancesSupported"); h && m_pEffect->GetInt(h, &value) == plat::GfxResult::Ok)
        m_instancesSupported = std::clamp(value, 1, 32);
    m_priority = 1;
    // Either 0 or 1 after the clamp; 1 when the effect does not say.
    if (Handle h = GetIntParam("ShaderPriority"); h && m_pEffect->GetInt(h, &value) == plat::GfxResult::Ok)
        m_priority = std::clamp(value, 0, 1);
    for (int i = 0; i < ShaderMatrix::Count; ++i)
        m_matrices[i] = GetMatrixParam(ShaderParams::GetMatrixName(i));
    for (int i = 0; i < ShaderScalar::Count; ++i)
        m_scalars[i] = GetFloatParam(ShaderParams::GetScalarName(i));
    for (int i = 0; i < ShaderVector::Count; ++i)
        m_vectors[i] = GetVectorParam(ShaderParams::GetVectorName(i));
    for (int i = 0; i < ShaderTexture::Count; ++i)
        m_textures[i] = IsTextureSlot(i) ? GetTextureParam(kTextureNames[i]) : GetVectorParam(kTextureNames[i]);
    m_envMap = GetTextureParam("EnvMap");
    m_uniformScale = GetFloatParam("UniformScale");
    uint32_t elements = 0;
    m_skeleton = GetVectorParam("Skeleton", &elements);
    // A bone takes three vectors, so an array of 180 serves 60 bones. SetSkeleton uses this as its
    // upper limit.
    m_boneCount = m_skeleton ? int(elements / 3) : 0;
    m_unpackCoef = GetVectorParam("UnpackCoef");
    for (int i = 0; i < ShaderLight::Count; ++i)
        m_lights[i] = GetVectorParam(kLightNames[i]);
}

// Rewrites the compiler's messages so that each file name becomes a path that can be opened. With
// the category off it returns before building any text, for errors as well as warnings.
void Shader::LogEffectMessages(const std::string* messages, const char* heading, const char* fileName,
                               const std::string& includeFolder) const
{
    if (!KSL::g_catKRShader.enabled)
        return;
    char defines[kShaderKeyTextSize];
    TShaderKey::WriteDefinesText(m_variant, defines, sizeof defines);
    std::string text = std::string(heading) + ": " + fileName + defines;
    if (messages) {
        text += ":\n";
        size_t start = 0;
        while (start < messages->size()) {
            const size_t paren = messages->find('(', start);
            const size_t newline = messages->find('\n', start);
            // A line without a parenthesis has no file name to replace and is copied as it is. The
            // newline test keeps a parenthesis on a later line from being taken for this one's.
            if (paren == std::string::npos || (newline != std::string::npos && newline < paren)) {
                const size_t end = newline == std::string::npos ? messages->size() : newline + 1;
                text.append(*messages, start, end - start);
                start = end;
                continue;
            }
            // In "common.fxh(12,3): error" this is "common.fxh"; the rest, from the parenthesis
            // on, is copied unchanged.
            const std::string named = messages->substr(start, paren - start);
            // Only the last six characters are compared, so a folder in front of the main file's
            // name does not matter. The main source gets `fileName`, anything else is taken as an
            // include.
            const bool isSource = named.size() >= 6 && named.compare(named.size() - 6, 6, plat::kFxMainFileName) == 0;
            const std::string path = isSource ? std::string(fileName) : includeFolder + named;
            std::string osPath;
            KSL::FS::GetPropertyString(path.c_str(), KSL::FS::g_PropOSPath, osPath);
            // Falls back to the game path when the file system gives no path on disk.
            text += osPath.empty() ? path : osPath;
            // The last line may lack a newline, and then the rest is taken and the loop ends.
            if (newline == std::string::npos) {
                text.append(*messages, paren, std::string::npos);
                break;
            }
            text.append(*messages, paren, newline + 1 - paren);
            start = newline + 1;
        }
    }
    // An effect that does not compile or load draws nothing: its line is an error, as the log's other
    // content errors are; a warning is not.
    if (std::strcmp(heading, "Shader warning") == 0)
        KSL_PRINTF(KSL::g_catKRShader, "%s", text.c_str());
    else
        KSL_ERROR(KSL::g_catKRShader, "%s", text.c_str());
}

void Shader::SetShaderData(IShaderData* binder)
{
    // Setting the same binder again must not delete it, and one that is not owned by the shader is
    // left to its owner.
    if (m_pBinder && m_pBinder != binder && m_pBinder->IsOwnedByShader())
        delete m_pBinder;
    m_pBinder = binder;
    // Without an effect there are no handles to fetch yet; AdoptEffect binds later.
    if (m_pEffect && binder)
        binder->BindParameters(*this);
}

void Shader::RebindShaderData()
{
    if (m_pBinder)
        m_pBinder->BindParameters(*this);
}

// Looks a parameter up by name and expected kind, and remembers the answer. A wrong type counts as
// missing, without a log line.
Shader::Handle Shader::GetParameter(const char* name, ParamKind kind)
{
    if (!m_pEffect)
        return nullptr;
    // The key is the address of the StrID text, not its characters, so a hit depends on equal
    // names giving the same address. The kind is part of it because one name can be valid as one
    // kind and not as another.
    const std::pair<const void*, int> key(KSL::StrID(name).c_str(), int(kind));
    auto it = m_parameterMap.find(key);
    if (it != m_parameterMap.end())
        return it->second;
    // Indexed by ParamKind, so the rows must keep that enumeration's order.
    static const std::pair<plat::FxClass, plat::FxType> kWanted[] = {
        {plat::FxClass::Scalar, plat::FxType::Float},
        {plat::FxClass::Vector, plat::FxType::Float},
        {plat::FxClass::MatrixRows, plat::FxType::Float},
        {plat::FxClass::Scalar, plat::FxType::Int},
    };
    Handle handle = m_pEffect->GetParameterByName(nullptr, name);
    plat::FxParameterDesc desc;
    if (handle && (m_pEffect->GetParameterDesc(handle, &desc) != plat::GfxResult::Ok ||
                   desc.cls != kWanted[kind].first || desc.type != kWanted[kind].second))
        handle = nullptr;
    // Misses are stored as null too, so asking again for an absent parameter does not search the
    // effect.
    m_parameterMap.emplace(key, handle);
    return handle;
}

// An uncached lookup that also reports the array length. A missing parameter gives null quietly,
// while one of another class or type is logged, since that points to a mismatch between effect and
// code.
Shader::Handle Shader::GetCheckedParameter(const char* name, plat::FxClass cls, plat::FxType type, uint32_t* elements)
{
    if (!m_pEffect)
        return nullptr;
    Handle handle = m_pEffect->GetParameterByName(nullptr, name);
    plat::FxParameterDesc desc;
    if (!handle || m_pEffect->GetParameterDesc(handle, &desc) != plat::GfxResult::Ok)
        return nullptr;
    if (desc.cls != cls || desc.type != type) {
        KSL_PRINTF(KSL::g_catKRShader, "\tParameter: %s -- %d != %d || %d != %d", name, int(desc.cls), int(cls),
                   int(desc.type), int(type));
        return nullptr;
    }
    // The effect reports 0 elements for a parameter that is not an array; callers get 1, so they
    // can use it as a length.
    if (elements)
        *elements = desc.elements ? desc.elements : 1;
    return handle;
}

// A null handle answers Fail without reaching the effect, so parameters an effect may lack can be
// set without a test.
plat::GfxResult Shader::SetFloat(Handle parameter, float value)
{
    return m_pEffect && parameter ? m_pEffect->SetFloat(parameter, value) : plat::GfxResult::Fail;
}

plat::GfxResult Shader::SetTexture(Handle parameter, plat::GfxTexture* texture)
{
    return m_pEffect && parameter ? m_pEffect->SetTexture(parameter, texture) : plat::GfxResult::Fail;
}

// `vectors` holds three four-float vectors per bone. Bones beyond the effect's array are dropped:
// 80 bones on an effect with room for 60 send 180 vectors.
void Shader::SetSkeleton(const float* vectors, int boneCount)
{
    if (m_pEffect && m_skeleton && boneCount > 0)
        m_pEffect->SetVectorArray(m_skeleton, vectors, uint32_t(std::min(boneCount, m_boneCount)) * 3);
}

void Shader::SetUnpackCoef(const float vector[4])
{
    if (m_pEffect && m_unpackCoef)
        m_pEffect->SetVector(m_unpackCoef, vector);
}

plat::GfxResult Shader::BeginShader()
{
    uint32_t passes = 0;
    // With kr_SaveShaderState off, the effect does not save the device state, so what its passes
    // set stays after EndShader and the caller must restore what it needs.
    const uint32_t flags = cv::kr_SaveShaderState
                               ? 0u
                               : plat::FxBegin::DoNotSaveState | plat::FxBegin::DoNotSaveShaderState |
                                     plat::FxBegin::DoNotSaveSamplerState;
    const plat::GfxResult r = m_pEffect ? m_pEffect->Begin(&passes, flags) : plat::GfxResult::Fail;
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "Shader::BeginShader failed");
        return r;
    }
    // The state counts as clean only when the effect reports the pass count found at adoption. A
    // difference is logged, but the result is still the one from Begin.
    if (int(passes) == m_passCount)
        m_bStateDirty = false;
    else
        KSL_ERROR(KSL::g_catKRShader, "Shader::BeginShader: different number of passes!");
    return r;
}

// An index outside the technique's passes is ignored, so nothing is begun.
void Shader::BeginPass(int index)
{
    if (!m_pEffect || index < 0 || index >= m_passCount)
        return;
    m_pEffect->BeginPass(uint32_t(index));
    // A pass's program is linked when it is first begun.
    const std::string messages = m_pEffect->TakeLinkMessages();
    if (!messages.empty())
        LogEffectMessages(&messages, "Cannot link effect", m_name.c_str(), std::string());
}

void Shader::EndPass()
{
    if (m_pEffect)
        m_pEffect->EndPass();
}

// Needed when parameters change between BeginPass and EndPass; without it the draw would use the
// values from before.
plat::GfxResult Shader::CommitChanges()
{
    const plat::GfxResult r = m_pEffect ? m_pEffect->CommitChanges() : plat::GfxResult::Fail;
    if (plat::GfxFailed(r))
        LogError(int32_t(r), "Shader::CommitChanges() failed");
    return r;
}

plat::GfxResult Shader::EndShader()
{
    if (!m_pEffect)
        return plat::GfxResult::Fail;
    // The effect keeps a reference to each texture set on it, so these are cleared to let their
    // owners free them. They must be set again before the next use; other texture parameters keep
    // theirs.
    for (Handle h : {m_textures[ShaderTexture::DiffuseMap], m_textures[ShaderTexture::NormalMap],
                     m_textures[ShaderTexture::ShadowMap], m_textures[ShaderTexture::LinearDepthMap], m_envMap})
        if (h)
            m_pEffect->SetTexture(h, nullptr);
    const plat::GfxResult r = m_pEffect->End();
    if (plat::GfxFailed(r))
        LogError(int32_t(r), "Shader::EndShader() failed");
    return r;
}

// Finds the pass by name, then searches for the index with the same handle, because BeginPass
// takes an index. Answers -1 when there is no effect or no such pass.
int Shader::GetPassIndex(const char* passName) const
{
    if (!m_pEffect)
        return -1;
    const Handle technique = m_pEffect->GetCurrentTechnique();
    const Handle pass = m_pEffect->GetPassByName(technique, passName);
    if (!pass)
        return -1;
    for (int i = 0; i < m_passCount; ++i)
        if (m_pEffect->GetPass(technique, uint32_t(i)) == pass)
            return i;
    return -1;
}

// Call before any effect is created. The sampler cache is emptied along with it, as its entries
// describe the previous device.
void Shader::InitStateCache(plat::GfxDevice* device)
{
    g_ShaderDevice = device;
    g_SamplerTextures.Reset();
}

void Shader::SetParameterContext(ShaderParams* context)
{
    g_pShaderParams = context;
}

uint32_t Shader::GetChangeCount()
{
    return s_changeCount.load();
}

} // namespace KR
