#pragma once
// The one place shaders are made: a request names an effect file and a variant, and equal requests
// get the same shader. Every request is adapted to the machine and the settings (GPU flags, soft
// shadows, linear colour). A missing shader is made only when the caller allows loading (the render
// thread): its compiled form is loaded from the shader pack when an earlier run stored it, else the
// effect is compiled and the compiled form stored. The pack is named after the hash of the shared
// include files, so editing one starts a new pack. An effect that cannot be made is replaced by the
// fallback effect built for the same variant.
#include "KR/dev/shaders/krOrderedHashMap.h"
#include "KR/dev/shaders/krResCache.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderKey.h"
#include "KSL/core/crProgressiveLoad.h"
#include "KSL/data/crMD5.h"
#include "KSL/fs/fsInterfaces.h"
#include "KSL/pack/fsPool.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

namespace KR {

class IShaderCache {
public:
    virtual ~IShaderCache() = default;
    virtual KSL::RCPtr<Shader>& GetShader(KSL::RCPtr<Shader>& out, const char* effectName, const ShaderVariant& variant,
                                          bool loadAllowed) = 0;
    // The variant of all zeros, loading allowed.
    virtual KSL::RCPtr<Shader>& GetDefaultShader(KSL::RCPtr<Shader>& out, const char* effectName) = 0;
    // True when the GPU flags or the soft-shadow setting changed.
    virtual bool RefreshGpuFlags() = 0;
    virtual KSL::StrID GetFallbackShaderName() = 0;
    virtual void SetFallbackShaderName(KSL::StrID name) = 0;
    // Hashes the include files again; on a new version stores the current pack and opens the
    // version's pack. Null or the error.
    virtual const char* RecalcShaderVersion() = 0;
    // Forgets the source hashes and the shaders made from stored forms in this run.
    virtual void ClearIndexes() = 0;
    // Re-creates every shader in place, in the order the cache made them; objects, queue indices
    // and binders stay.
    virtual void ReloadAll() = 0;
    virtual void OnLateInit() = 0;
    // Whether shader work is still queued: never, the cache queues none.
    virtual bool ProcessPending() = 0;
    // Makes every shader of the precompile lists for each GPU setting of the settings file.
    virtual const char* Precompile(const char* settingsFile) = 0;
    // A new loader that makes and draws once every shader the source index knows.
    virtual KSL::IProgressiveLoad* CreateProgressiveLoad() = 0;
};

// The effect used when another cannot be made: "shaders/KR/ErrorShader.fx" until changed.
extern KSL::StrID g_FallbackShaderName;
// The version of the shared include files: the name of the current pack.
extern std::string g_ShaderVersion;

// The shadow map's technique, which selects the shadow defines of every shader: 0 depth texture,
// 1 floating-point colour, 2 vendor depth formats, 3 the console technique, -1 no shadow map. The
// shadow map installs it while it exists.
using ShadowModeSource = int (*)();
void SetShadowModeSource(ShadowModeSource source);

// The user's folder, where the shader pack is kept, is mounted. The scripts may set it up after the
// renderer started: the cache then takes its pack from there at its next request on the render
// thread, with what it compiled before.
void OnUserFolderMounted();

class ShaderCachePL;

class ShaderCache : public ResCache<TShaderKey, Shader, TShaderKeyHash>, public IShaderCache {
public:
    // A new cache, which becomes g_pShaderCache until it is deleted.
    static ShaderCache* Create();
    ~ShaderCache() override;

    KSL::RCPtr<Shader>& GetShader(KSL::RCPtr<Shader>& out, const char* effectName, const ShaderVariant& variant,
                                  bool loadAllowed) override;
    KSL::RCPtr<Shader>& GetDefaultShader(KSL::RCPtr<Shader>& out, const char* effectName) override;
    bool RefreshGpuFlags() override;
    KSL::StrID GetFallbackShaderName() override { return g_FallbackShaderName; }
    void SetFallbackShaderName(KSL::StrID name) override { g_FallbackShaderName = name; }
    const char* RecalcShaderVersion() override;
    void ClearIndexes() override;
    void ReloadAll() override;
    void OnLateInit() override {}
    bool ProcessPending() override { return false; }
    const char* Precompile(const char* settingsFile) override;
    KSL::IProgressiveLoad* CreateProgressiveLoad() override;

    uint32_t GetGpuFlags() const { return m_gpuFlags; }
    // Like RefreshGpuFlags with the flags given (computed when 0).
    bool RestoreGpuFlags(uint32_t flags);
    // Where the current pack is stored.
    const std::string& GetPackPath() const { return m_packPath; }

protected:
    ShaderCache();
    // Makes or re-makes the shader in `shader` (a new one when it is empty), falling back when the
    // effect cannot be made.
    bool Load(const TShaderKey& key, KSL::RCPtr<Shader>& shader, int a, int b) override;
    void ReleaseValue(KSL::RCPtr<Shader>& pointer) override { pointer.Reset(); }
    // Also makes the shadow-map and depth-only variants of effects that ask for them.
    bool LoadAndInsert(const TShaderKey& key, int a, int b) override;
    virtual bool LoadObject(const TShaderKey& key, KSL::RCPtr<Shader>& shader);

private:
    friend class ShaderCachePL;

    uint32_t ComputeGpuFlags() const;
    // The source hash of a key: from the source index, else hashed from the effect file.
    bool GetSourceHash(const TShaderKey& key, std::string& hash);
    bool LoadStoredBinary(const TShaderKey& key, const std::string& binaryName, Shader& shader, int queueIndex);
    bool CompileAndStore(const TShaderKey& key, const std::string& sourceHash, Shader& shader, int queueIndex);
    // Stores a compiled form in the pack; a pack that refuses it is replaced by a new one first.
    bool StoreBinary(const std::string& name, KSL::IBlock& binary);
    const char* OpenPack();
    // Once the user's folder is mounted after the pack was opened: the pack there in its place,
    // with the compiled forms of this run added.
    void TakePackFromUserFolder();
    // An empty pack in place of the current one; the stored forms it held are forgotten.
    const char* StartNewPack();
    void ReadBinaryIndex();
    // Writes both indexes into the pack and the pack to its file, and closes it.
    const char* SavePack();
    const char* WritePackIndexes();

    KSL::RCPtr<KSL::IFileSystem> m_pack;
    KSL::RCPtr<KSL::IBlock> m_packFile;
    KSL::RCPtr<KSL::IPool> m_blockPool;
    std::string m_packPath;
    std::unique_ptr<KSL::IHash> m_hasher;
    OrderedHashMap<TShaderKey, std::string, TShaderKeyHash> m_sourceIndex;
    OrderedHashMap<std::string, std::string> m_binaryIndex;
    OrderedHashMap<std::string, KSL::RCPtr<Shader>> m_loadedBinaries;
    // Effects whose files could not be read, named in the log once each: every material and
    // variant drawn with one asks again.
    std::mutex m_unreadableLock;
    std::unordered_set<std::string> m_unreadable;
    // Read by lookups on other threads while the render thread refreshes them.
    std::atomic<uint32_t> m_gpuFlags{0};
    std::atomic<bool> m_bInitialised{false};
    std::atomic<bool> m_bSoftShadows{false};
};

// The cache the engine made, null while there is none.
extern IShaderCache* g_pShaderCache;

// Set by scripts ("PrecompileShaders"); the render thread clears it and has the cache precompile
// the lists of "shaders.ini".
extern std::atomic<bool> g_bPrecompileShaders;

} // namespace KR
