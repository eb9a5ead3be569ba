#pragma once
// The one place shaders are made: a request names an effect file and a variant, and equal requests
// get the same shader. A missing shader is compiled from its source when the caller allows loading
// (the render thread); one that cannot be made is replaced by the fallback effect built for the
// same variant.
// Stands in for the rest until it is built: no stored binaries, indexes or version pack, GPU flags
// stay 0, and precompiling reads nothing.
#include "KR/dev/krShader.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace KR {

class IShaderCache {
public:
    virtual ~IShaderCache() = default;
    virtual KSL::RCPtr<Shader>& GetShader(KSL::RCPtr<Shader>& out, const char* effectName,
                                          const ShaderVariant& variant, bool loadAllowed) = 0;
    // The variant of all zeros, loading allowed.
    virtual KSL::RCPtr<Shader>& GetDefaultShader(KSL::RCPtr<Shader>& out, const char* effectName) = 0;
    // True when the GPU flags or the soft-shadow setting changed.
    virtual bool RefreshGpuFlags() = 0;
    virtual KSL::StrID GetFallbackShaderName() = 0;
    virtual void SetFallbackShaderName(KSL::StrID name) = 0;
    virtual const char* RecalcShaderVersion() = 0;
    virtual void ClearIndexes() = 0;
    // Re-creates every shader in place, in the order the cache made them; objects, queue indices
    // and binders stay.
    virtual void ReloadAll() = 0;
    virtual void OnLateInit() = 0;
    // Whether shader work is still queued: never, the cache queues none.
    virtual bool ProcessPending() = 0;
    virtual const char* Precompile(const char* settingsFile) = 0;
};

// The effect used when another cannot be made: "shaders/KR/ErrorShader.fx" until changed.
extern KSL::StrID g_FallbackShaderName;

class ShaderCache : public IShaderCache {
public:
    // A new cache, which becomes g_pShaderCache until it is deleted.
    static ShaderCache* Create();
    ~ShaderCache() override;

    KSL::RCPtr<Shader>& GetShader(KSL::RCPtr<Shader>& out, const char* effectName, const ShaderVariant& variant,
                                  bool loadAllowed) override;
    KSL::RCPtr<Shader>& GetDefaultShader(KSL::RCPtr<Shader>& out, const char* effectName) override;
    bool RefreshGpuFlags() override { return false; }
    KSL::StrID GetFallbackShaderName() override { return g_FallbackShaderName; }
    void SetFallbackShaderName(KSL::StrID name) override { g_FallbackShaderName = name; }
    const char* RecalcShaderVersion() override { return nullptr; }
    void ClearIndexes() override {}
    void ReloadAll() override;
    void OnLateInit() override {}
    bool ProcessPending() override { return false; }
    const char* Precompile(const char*) override { return nullptr; }

    // Makes or re-makes the shader in `shader` (a new one when it is empty), falling back when the
    // effect cannot be made.
    bool Load(const TShaderKey& key, KSL::RCPtr<Shader>& shader);

private:
    ShaderCache();
    bool LoadObject(const TShaderKey& key, KSL::RCPtr<Shader>& shader);

    // Entries in creation order; the position is also the shader's queue index.
    std::vector<std::pair<TShaderKey, KSL::RCPtr<Shader>>> m_entries;
    std::map<TShaderKey, size_t> m_index;
    // Lookups come from the frame builder while the render thread inserts.
    std::recursive_mutex m_lock;
};

// The cache the engine made, null while there is none.
extern IShaderCache* g_pShaderCache;

// Set by scripts ("PrecompileShaders"); the render thread clears it and has the cache precompile
// the lists of "shaders.ini".
extern std::atomic<bool> g_bPrecompileShaders;

} // namespace KR
