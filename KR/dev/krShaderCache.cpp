/*
 * Finds or builds shaders by effect and variant under one lock. A map leads from the key to a
 * position in a creation-ordered list, and that position doubles as the shader's queue index. When
 * an effect cannot be built, the same path tries a fallback effect, and reloading runs it again
 * over the existing objects.
 */
#include "KR/dev/krShaderCache.h"

namespace KR {

KSL::StrID g_FallbackShaderName("shaders/KR/ErrorShader.fx");
IShaderCache* g_pShaderCache = nullptr;
std::atomic<bool> g_bPrecompileShaders{false};

ShaderCache* ShaderCache::Create()
{
    return new ShaderCache();
}

ShaderCache::ShaderCache()
{
    g_pShaderCache = this;
}

ShaderCache::~ShaderCache()
{
    // A newer cache may have taken over the global pointer, which must then stay.
    if (g_pShaderCache == this)
        g_pShaderCache = nullptr;
}

KSL::RCPtr<Shader>& ShaderCache::GetShader(KSL::RCPtr<Shader>& out, const char* effectName,
                                           const ShaderVariant& variant, bool loadAllowed)
{
    const TShaderKey key{KSL::StrID(effectName), variant};
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = m_index.find(key);
    if (it != m_index.end()) {
        out = m_entries[it->second].second;
        return out;
    }
    out.Reset();
    if (!loadAllowed)
        return out;
    KSL::RCPtr<Shader> shader;
    // A failed build leaves no entry, so the next request that may load tries again.
    if (Load(key, shader)) {
        // The size is read before the append, so it is the new entry's position and matches the
        // queue index LoadObject used.
        m_index.emplace(key, m_entries.size());
        m_entries.emplace_back(key, shader);
        out = shader;
    }
    return out;
}

KSL::RCPtr<Shader>& ShaderCache::GetDefaultShader(KSL::RCPtr<Shader>& out, const char* effectName)
{
    return GetShader(out, effectName, ShaderVariant{}, true);
}

bool ShaderCache::Load(const TShaderKey& key, KSL::RCPtr<Shader>& shader)
{
    if (!LoadObject(key, shader)) {
        // An existing shader can name its own fallback; a first build has no object yet and takes
        // the global one.
        KSL::StrID fallback = shader && *shader->GetFallbackName().c_str() ? shader->GetFallbackName()
                                                                            : g_FallbackShaderName;
        if (!*fallback.c_str() || fallback == key.effect || !LoadObject({fallback, key.variant}, shader))
            return false;
    }
    shader->SetName(key.effect);
    if (!*shader->GetFallbackName().c_str())
        shader->SetFallbackName(g_FallbackShaderName);
    return true;
}

bool ShaderCache::LoadObject(const TShaderKey& key, KSL::RCPtr<Shader>& shader)
{
    const bool created = !shader;
    KSL::RCPtr<Shader> target = created ? KSL::RCPtr<Shader>(new Shader()) : shader;
    const int queueIndex = created ? int(m_entries.size()) : target->GetQueueIndex();
    if (!target->CreateEffectFromSource(key.effect.c_str(), key.variant, queueIndex))
        return false;
    // Assigned only on success, so a failed first build leaves the pointer empty for the fallback
    // attempt.
    shader = target;
    return true;
}

void ShaderCache::ReloadAll()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto& [key, shader] : m_entries) {
        // Passing the existing object makes LoadObject rebuild it in place, so the entry needs no
        // update.
        KSL::RCPtr<Shader> target = shader;
        Load(key, target);
    }
}

} // namespace KR
