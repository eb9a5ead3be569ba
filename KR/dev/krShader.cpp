/*
 * Compiles an effect file, finds its parameter handles and runs its passes for drawing.
 * InitStateCache must supply the device before CreateEffectFromSource, which replaces the former
 * effect, binds the shader data and looks up the standard parameters. A draw calls BeginShader,
 * then BeginPass and EndPass around each pass, with CommitChanges for parameters altered inside
 * one, and EndShader last. Handles die with their effect, so ReleaseEffect clears them and raises
 * a shared change count. Device resets reach the effect through the restorer base.
 */
#include "KR/dev/krShader.h"

#include "KR/dev/krConfigVars.h"
#include "KR/dev/krShaderInclude.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/fs/fsGlobal.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>

namespace KSL {
DebugCategory g_catKRShader(5, "KR_Shader");
}

namespace KR {

plat::GfxDevice* g_ShaderDevice = nullptr;
SamplerTextureCache g_SamplerTextures;

namespace {

// Counts effects released by any shader. Comparing two readings tells whether handles taken in
// between may be stale.
std::atomic<uint32_t> s_changeCount{0};

// Indexed by the texture slot, so the order must follow ShaderTexture.
const char* const kTextureNames[ShaderTexture::Count] = {
    "DiffuseMap", "DiffuseRemap", "NormalMap", "NormalRemap", "GlossMap", "GlossRemap", "ColorizationMap",
    "ColorizationRemap", "EnvMaskMap", "EnvMaskRemap", "AOMap", "AORemap", "SIMap", "SIRemap", "InstanceData",
    "ShadowMap", "LinearDepthMap"};
const char* const kLightNames[ShaderLight::Count] = {"LightPos", "LightParams", "LPos", "LColor", "LPar"};

// Tells slots that hold a texture from those that hold a vector. Maps sit at even indices with
// their remap vectors at the odd ones after them. InstanceData at 14 is even yet a vector, and
// ShadowMap at 15 is odd yet a texture, hence the two exceptions.
bool IsTextureSlot(int index)
{
    return index == ShaderTexture::InstanceData ? false : index % 2 == 0 || index >= ShaderTexture::ShadowMap;
}

// The effect source, refused above kMaxShaderSource bytes.
bool ReadSource(const char* fileName, std::string& source)
{
    KSL::RCPtr<KSL::IBlock> block;
    const char* error = KSL::FS::Open(block, fileName, KSL::FS::kRead | KSL::FS::kShareRead);
    // Checked before the string is resized, so an oversized file costs no allocation.
    if (!error && block->GetSize() > kMaxShaderSource) {
        KSL_PRINTF(KSL::g_catKRShader, "Shader '%s' has too big source!", fileName);
        return false;
    }
    if (!error) {
        source.resize(block->GetSize());
        // An empty file skips the read and still counts as success, with an empty source.
        if (!source.empty())
            error = block->Read(0, source.data(), uint32_t(source.size()));
    }
    if (error)
        KSL_ERROR(KSL::g_catKRShader, "Shader '%s': %s\n", fileName, error);
    return error == nullptr;
}

} // namespace

void SamplerTextureCache::Reset()
{
    std::fill(std::begin(ids), std::end(ids), -1);
    enabled = false;
}

// Pass 2 puts shaders after the render targets when a device is reset.
Shader::Shader() : DeviceLostRestorer(2) {}

Shader::~Shader()
{
    Unregister();
    delete m_pBinder;
    ReleaseEffect();
}

void Shader::OnLostDevice()
{
    if (m_pEffect)
        m_pEffect->OnLostDevice();
}

bool Shader::OnResetDevice(int)
{
    // Stays set until a BeginShader finds the expected number of passes. A shader without an
    // effect has nothing to restore and reports success.
    m_bStateDirty = true;
    return !m_pEffect || m_pEffect->OnResetDevice() == plat::GfxResult::Ok;
}

void Shader::ReleaseEffect()
{
    if (m_pEffect) {
        m_pEffect->Release();
        m_pEffect = nullptr;
        // Cached lookups, the failed ones included, describe the old effect and would give wrong
        // answers for the next.
        m_parameterMap.clear();
        // Raised only when an effect was really dropped, so releasing an empty shader disturbs
        // nobody.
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

bool Shader::CreateEffectFromSource(const char* fileName, const ShaderVariant& variant, int queueIndex)
{
    // Done first, so a failed creation leaves the shader with no effect instead of the previous
    // one.
    ReleaseEffect();
    m_queueIndex = queueIndex;
    // Stored before compiling because the message log prints the variant's defines.
    m_variant = variant;
    std::string source;
    if (!g_ShaderDevice || !ReadSource(fileName, source))
        return false;
    ShaderInclude include(fileName);
    std::string messages;
    plat::FxEffect* effect = nullptr;
    if (plat::FxEffect::CreateFromSource(*g_ShaderDevice, source, nullptr, &include, &effect, &messages) !=
        plat::GfxResult::Ok) {
        // A failed compile may still have handed back an effect, which has to be released here.
        if (effect)
            effect->Release();
        LogEffectMessages(&messages, "Cannot compile effect", fileName, include.GetBottomFolder());
        return false;
    }
    // Messages after a successful compile are logged as warnings and do not stop the creation.
    if (!messages.empty())
        LogEffectMessages(&messages, "Shader warning", fileName, include.GetBottomFolder());
    m_pEffect = effect;
    // Shader data set earlier, or kept from the previous effect, must fetch its handles again from
    // this one.
    if (m_pBinder)
        m_pBinder->BindParameters(*this);
    plat::FxTechniqueDesc desc;
    // BeginShader compares against this count and BeginPass uses it as its upper limit.
    if (m_pEffect->GetTechniqueDesc(m_pEffect->GetCurrentTechnique(), &desc) == plat::GfxResult::Ok)
        m_passCount = int(desc.passes);
    else
        KSL_PRINTF(KSL::g_catKRShader, "D3DFailSafe: m_pFX->GetTechniqueDesc(hTech, &techDesc)!");
    InitStandardParameters();
    return true;
}

void Shader::InitStandardParameters()
{
    int32_t value = 0;
    m_instancesSupported = 1;
    // A missing or unreadable parameter leaves 1. A value of 0 becomes 1 and 64 becomes 32.
    if (Handle h = GetIntParam("InstancesSupported"); h && m_pEffect->GetInt(h, &value) == plat::GfxResult::Ok)
        m_instancesSupported = std::clamp(value, 1, 32);
    m_priority = 1;
    // Defaults to 1 when absent; 5 becomes 1 and -1 becomes 0.
    if (Handle h = GetIntParam("ShaderPriority"); h && m_pEffect->GetInt(h, &value) == plat::GfxResult::Ok)
        m_priority = std::clamp(value, 0, 1);
    for (int i = 0; i < ShaderMatrix::Count; ++i)
        m_matrices[i] = GetMatrixParam(ShaderParams::GetMatrixName(i));
    for (int i = 0; i < ShaderScalar::Count; ++i)
        m_scalars[i] = GetFloatParam(ShaderParams::GetScalarName(i));
    for (int i = 0; i < ShaderVector::Count; ++i)
        m_vectors[i] = GetVectorParam(ShaderParams::GetVectorName(i));
    // Map slots are looked up as textures and the others as vectors, since a lookup of the wrong
    // kind would not match.
    for (int i = 0; i < ShaderTexture::Count; ++i)
        m_textures[i] = IsTextureSlot(i) ? GetTextureParam(kTextureNames[i]) : GetVectorParam(kTextureNames[i]);
    m_envMap = GetTextureParam("EnvMap");
    m_uniformScale = GetFloatParam("UniformScale");
    uint32_t elements = 0;
    m_skeleton = GetVectorParam("Skeleton", &elements);
    // Each bone takes three vectors, so an array of 150 elements gives 50 bones.
    m_boneCount = m_skeleton ? int(elements / 3) : 0;
    m_unpackCoef = GetVectorParam("UnpackCoef");
    for (int i = 0; i < ShaderLight::Count; ++i)
        m_lights[i] = GetVectorParam(kLightNames[i]);
}

// Rewrites the file name at the start of each message line to its path on disk and logs the
// result. With include folder "inc/", the line "x.fxh(3): bad" has its parenthesis at 5 and its
// newline at 13: "x.fxh" becomes "inc/x.fxh", or the disk path if there is one, and the 9
// characters from 5 on follow unchanged.
void Shader::LogEffectMessages(const std::string* messages, const char* heading, const char* fileName,
                               const std::string& includeFolder) const
{
    if (!KSL::g_catKRShader.enabled)
        return;
    std::string text = std::string(heading) + ": " + fileName + m_variant.defines.c_str();
    if (messages) {
        text += ":\n";
        size_t start = 0;
        while (start < messages->size()) {
            const size_t paren = messages->find('(', start);
            const size_t newline = messages->find('\n', start);
            // A line without a parenthesis before its newline names no file and is copied as it
            // stands. The last line may lack a newline and then runs to the end of the text.
            if (paren == std::string::npos || (newline != std::string::npos && newline < paren)) {
                const size_t end = newline == std::string::npos ? messages->size() : newline + 1;
                text.append(*messages, start, end - start);
                start = end;
                continue;
            }
            const std::string named = messages->substr(start, paren - start);
            // Only the ending is compared, so the main source is recognised even with a folder in
            // front of its name. Names shorter than six characters count as includes.
            const bool isSource =
                named.size() >= 6 && named.compare(named.size() - 6, 6, plat::kFxMainFileName) == 0;
            const std::string path = isSource ? std::string(fileName) : includeFolder + named;
            std::string osPath;
            KSL::FS::GetPropertyString(path.c_str(), KSL::FS::g_PropOSPath, osPath);
            // Falls back on the engine path when the file system knows no disk path.
            text += osPath.empty() ? path : osPath;
            // Without a closing newline this is the last line: copy the rest and stop.
            if (newline == std::string::npos) {
                text.append(*messages, paren, std::string::npos);
                break;
            }
            text.append(*messages, paren, newline + 1 - paren);
            start = newline + 1;
        }
    }
    KSL::Debug::SetSourceLocation(__FILE__, __LINE__);
    // Passed as an argument, not as the format, because compiler messages may contain percent
    // signs.
    KSL::Debug::Printf(&KSL::g_catKRShader, "%s", text.c_str());
}

void Shader::SetShaderData(IShaderData* binder)
{
    // The old binder is deleted only if the shader owns it and a different one takes its place;
    // setting the same pointer again keeps it and binds it once more.
    if (m_pBinder && m_pBinder != binder && m_pBinder->IsOwnedByShader())
        delete m_pBinder;
    m_pBinder = binder;
    // Without an effect the binding waits for CreateEffectFromSource.
    if (m_pEffect && binder)
        binder->BindParameters(*this);
}

void Shader::RebindShaderData()
{
    // Runs even without an effect; the binder's parameter lookups then give null.
    if (m_pBinder)
        m_pBinder->BindParameters(*this);
}

// Finds a parameter by name and wanted kind, and remembers the answer until the effect is
// released. A parameter of another class or type counts as absent.
Shader::Handle Shader::GetParameter(const char* name, ParamKind kind)
{
    if (!m_pEffect)
        return nullptr;
    // The key holds the address of the name's StrID text, so it relies on equal names sharing one
    // lasting address. With the kind in the key, one name asked for as scalar and as vector gets
    // two entries.
    const std::pair<const void*, int> key(KSL::StrID(name).c_str(), int(kind));
    auto it = m_parameterMap.find(key);
    if (it != m_parameterMap.end())
        return it->second;
    // Indexed by ParamKind, so the rows must keep that enum's order.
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
    // A null result is stored too, so asking again for an absent parameter does not search the
    // effect again.
    m_parameterMap.emplace(key, handle);
    return handle;
}

// Searches the effect on each call, without the cache, and logs a parameter whose class or type
// differs. The element count is written only on success.
Shader::Handle Shader::GetCheckedParameter(const char* name, plat::FxClass cls, plat::FxType type,
                                           uint32_t* elements)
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
    // A parameter that is no array reports 0 elements and counts as one.
    if (elements)
        *elements = desc.elements ? desc.elements : 1;
    return handle;
}

plat::GfxResult Shader::SetFloat(Handle parameter, float value)
{
    // A null handle gives Fail without reaching the effect, so callers may set parameters this
    // effect lacks.
    return m_pEffect && parameter ? m_pEffect->SetFloat(parameter, value) : plat::GfxResult::Fail;
}

plat::GfxResult Shader::SetTexture(Handle parameter, plat::GfxTexture* texture)
{
    return m_pEffect && parameter ? m_pEffect->SetTexture(parameter, texture) : plat::GfxResult::Fail;
}

plat::GfxResult Shader::BeginShader()
{
    uint32_t passes = 0;
    // With kr_SaveShaderState off the effect neither saves nor restores device state, so what its
    // passes set remains after EndShader.
    const uint32_t flags = cv::kr_SaveShaderState ? 0u
                                                  : plat::FxBegin::DoNotSaveState | plat::FxBegin::DoNotSaveShaderState |
                                                        plat::FxBegin::DoNotSaveSamplerState;
    const plat::GfxResult r = m_pEffect ? m_pEffect->Begin(&passes, flags) : plat::GfxResult::Fail;
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "Shader::BeginShader failed");
        return r;
    }
    // A differing pass count is logged and leaves the state dirty, but the effect has begun and
    // the call still returns its success.
    if (int(passes) == m_passCount)
        m_bStateDirty = false;
    else
        KSL_ERROR(KSL::g_catKRShader, "Shader::BeginShader: different number of passes!");
    return r;
}

void Shader::BeginPass(int index)
{
    // An index outside the known passes, such as the -1 from GetPassIndex, is ignored.
    if (m_pEffect && index >= 0 && index < m_passCount)
        m_pEffect->BeginPass(uint32_t(index));
}

void Shader::EndPass()
{
    if (m_pEffect)
        m_pEffect->EndPass();
}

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
    // These five are cleared before End so the effect does not hold on to their textures between
    // draws. Other texture parameters keep their values.
    for (Handle h : {m_textures[ShaderTexture::DiffuseMap], m_textures[ShaderTexture::NormalMap],
                     m_textures[ShaderTexture::ShadowMap], m_textures[ShaderTexture::LinearDepthMap], m_envMap})
        if (h)
            m_pEffect->SetTexture(h, nullptr);
    const plat::GfxResult r = m_pEffect->End();
    if (plat::GfxFailed(r))
        LogError(int32_t(r), "Shader::EndShader() failed");
    return r;
}

// Turns a pass name into the index BeginPass takes, by comparing handles within the current
// technique; -1 when there is no effect or no such pass.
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

void Shader::InitStateCache(plat::GfxDevice* device)
{
    // Passing null makes later effect creation fail; effects already made are untouched.
    g_ShaderDevice = device;
    g_SamplerTextures.Reset();
}

void Shader::SetParameterContext(ShaderParams* context)
{
    // Only the pointer is kept, so the context must outlive its use by shaders.
    g_pShaderParams = context;
}

uint32_t Shader::GetChangeCount()
{
    return s_changeCount.load();
}

} // namespace KR
