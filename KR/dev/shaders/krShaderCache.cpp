/*
 * Turns an effect name plus a variant into a ready shader, doing as little work as it can. A
 * loaded key is reduced to a hash of everything that shapes its compiled form; the binary index
 * maps that hash to the hash of the compiled bytes, which names both an entry in the pack and a
 * shader already made from it. Only when neither is at hand is the effect compiled, stored and
 * indexed. The pack lives in memory, is named after a digest of the include files, and reaches
 * disk only through SavePack, which also takes it away from the cache, so OpenPack or StartNewPack
 * must follow before anything is stored again.
 */
#include "KR/dev/shaders/krShaderCache.h"

#include "KGE/lua/luaBase.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krDeviceInfo.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/shaders/krShaderCachePL.h"
#include "KR/dev/shaders/krShaderInclude.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/data/crIni.h"
#include "KSL/data/crReplaceFile.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/fs/fsPath.h"
#include "KSL/pack/fsPack.h"
#include "platform/sys/sysClock.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <strings.h>
#include <vector>

namespace KR {

KSL::StrID g_FallbackShaderName("shaders/KR/ErrorShader.fx");
// Hex digest of the include files plus a format number, set by RecalcShaderVersion. It is the
// pack's file name, so a changed include leads to a different pack.
std::string g_ShaderVersion;
IShaderCache* g_pShaderCache = nullptr;
std::atomic<bool> g_bPrecompileShaders{false};

namespace {

// Asked by ComputeGpuFlags for the shadow mode; while it is null the mode counts as -1 and no
// shadow flag is set.
std::atomic<ShadowModeSource> s_shadowModeSource{nullptr};
// Set when the user's folder is mounted, taken by the render thread's next request.
std::atomic<bool> s_userFolderMounted{false};

constexpr const char kCacheFolder[] = "AppData/ShaderCache";
// Saved next to the binary index, but opening a pack loads only the latter: source hashes are
// worked out again from the files as they are in each run.
constexpr const char kSourceIndex[] = "source.idx";
constexpr const char kBinaryIndex[] = "binary.idx";
// A pack file larger than this is not read: shader packs stay far below it.
constexpr uint32_t kMaxPackBytes = 256u << 20;
constexpr uint32_t kPackGranularity = 64u << 10;

// Returns null on success and the error text otherwise, as the other functions returning const
// char* here do. An empty file is a success and is never read from. After a failed read the
// contents already have the full size but must not be used.
const char* ReadWhole(KSL::IFileSystem& fs, const char* path, std::string& contents)
{
    KSL::RCPtr<KSL::IBlock> block;
    if (const char* error = fs.Open(block, path, KSL::FS::kRead | KSL::FS::kShareRead))
        return error;
    contents.resize(block->GetSize());
    return contents.empty() ? nullptr : block->Read(0, contents.data(), uint32_t(contents.size()));
}

const char* WriteWhole(KSL::IFileSystem& fs, const char* path, const void* data, uint32_t size)
{
    KSL::RCPtr<KSL::IBlock> block;
    if (const char* error = fs.Open(block, path, KSL::FS::kWrite | KSL::FS::kCreate | KSL::FS::kTruncate))
        return error;
    // Sets the size before the write, so a zero-sized input still leaves an existing, empty file.
    if (const char* error = block->SetSize(size))
        return error;
    return size ? block->Write(0, data, size) : nullptr;
}

// Starts the hasher afresh, so a shared one can be passed in, but not between another user's Init
// and Final.
std::string HexDigest(KSL::IHash& hasher, const void* data, uint32_t size)
{
    hasher.Init();
    hasher.Update(data, size);
    hasher.Final();
    return hasher.GetHexDigest();
}

// Index texts name hashes only: 32 hexadecimal digits.
bool IsHashText(const std::string& text)
{
    // The cast keeps a negative char out of isxdigit, whose behaviour is undefined for such
    // values. Upper-case digits pass too, which is why names are lowered before they are compared
    // with a digest.
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(uint8_t(c)); });
}

std::string ToLower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(uint8_t(c)));
    return text;
}

// Lowest byte first on any machine: 0x0102 becomes 02 01 00 00. Hashes fed with these bytes
// therefore don't depend on the processor's byte order.
void PutLittleEndian(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

} // namespace

// Flags already computed stay as they are; the new source counts from the next RefreshGpuFlags.
void SetShadowModeSource(ShadowModeSource source)
{
    s_shadowModeSource = source;
}

// Only raises a flag. The packs are switched by TakePackFromUserFolder, at the next load or when
// the cache is destroyed, so this call does no file work.
void OnUserFolderMounted()
{
    s_userFolderMounted = true;
}

ShaderCache* ShaderCache::Create()
{
    return new ShaderCache();
}

// A failure to open a pack is logged and the cache goes on without one; StoreBinary then tries to
// start a new pack. The GPU flags are not computed here: that takes a call of RefreshGpuFlags or
// RestoreGpuFlags.
ShaderCache::ShaderCache() : m_hasher(KSL::CreateMD5Hash())
{
    g_pShaderCache = this;
    if (!KSL::FS::Exists(kCacheFolder))
        KSL::FS::CreatePath(kCacheFolder);
    if (const char* error = RecalcShaderVersion())
        KSL_ERROR(KSL::g_catDebug, "shader cache: %s\n", error);
    // Gathers the adapter facts while the cache is made.
    GetGpuId();
}

ShaderCache::~ShaderCache()
{
    ReleaseAll();
    // Must come before SavePack: if the user's folder was mounted since the last load, what this
    // run compiled is first merged into the pack of that folder, and that one is then stored.
    TakePackFromUserFolder();
    if (const char* error = SavePack())
        KSL_ERROR(KSL::g_catDebug, "shader cache: unable to store '%s': %s\n", m_packPath.c_str(), error);
    m_loadedBinaries.Clear();
    // A cache created later may have taken the global over; it is cleared only while it still
    // points here.
    if (g_pShaderCache == this)
        g_pShaderCache = nullptr;
}

uint32_t ShaderCache::ComputeGpuFlags() const
{
    using namespace ShaderFlags;
    uint32_t flags = 0;
    const ShadowModeSource source = s_shadowModeSource.load();
    // Each flag is added at most once on any path, so adding gives the same result as OR-ing the
    // bits.
    switch (source ? source() : -1) {
    case 0: flags += kGpuShadowNV; break;
    case 1: flags += kGpuShadowFP; break;
    case 2: flags += kGpuShadowATI; break;
    case 3: flags += kGpuShadowXBox; break;
    default: break;
    }
    const char* gpuClass = GetCurrentGPUClass().c_str();
    if (strcasecmp(gpuClass, "GPU_DX81") == 0)
        flags += kGpuDX81;
    else if (strcasecmp(gpuClass, "GPU_DX9") == 0)
        flags += kGpuDX9;
    // The major version is in the high byte, so 0x300 is shader model 3.0.
    if (GetPixelShaderVersion() >= 0x300)
        flags += kGpuSM3;
    const plat::GfxFormat depth = g_DepthFormat;
    if (depth == plat::GfxFormat::INTZ || depth == plat::GfxFormat(plat::GfxFourCC('D', 'F', '2', '4')))
        flags += kGpuDepthIntz;
    else if (depth == plat::GfxFormat(plat::GfxFourCC('R', 'A', 'W', 'Z')))
        flags += kGpuDepthRawz;
    return flags;
}

bool ShaderCache::RefreshGpuFlags()
{
    return RestoreGpuFlags(0);
}

// Zero means "compute from the device"; any other value is taken as it is. The soft-shadow setting
// is read again in both cases. Returns whether shaders requested earlier may no longer fit: going
// from 0 to a first set of flags is not a change, but a switched soft-shadow setting is, even on
// the first call.
bool ShaderCache::RestoreGpuFlags(uint32_t flags)
{
    const uint32_t oldFlags = m_gpuFlags;
    const bool oldSoft = m_bSoftShadows;
    m_bSoftShadows = cv::kr_SoftShadows != 0;
    m_bInitialised = true;
    m_gpuFlags = flags ? flags : ComputeGpuFlags();
    return (oldFlags && oldFlags != m_gpuFlags) || oldSoft != m_bSoftShadows;
}

// Overwrites the parts of the variant that the device and the settings decide, whatever the caller
// put there, so requests differing only in those parts meet in one cache entry. A key passed
// straight to Get skips this step.
KSL::RCPtr<Shader>& ShaderCache::GetShader(KSL::RCPtr<Shader>& out, const char* effectName,
                                           const ShaderVariant& variant, bool loadAllowed)
{
    using namespace ShaderFlags;
    out.Reset();
    TShaderKey key{KSL::StrID(effectName), variant};
    key.variant.gpuFlags = uint16_t(m_gpuFlags);
    uint32_t& material = key.variant.materialFlags;
    material = m_bSoftShadows ? material | kMaterialSoftShadows : material & ~kMaterialSoftShadows;
    material = cv::kr_UseLinearColor ? material | kMaterialLinearColor : material & ~kMaterialLinearColor;
    // Only ever removes the flag: with the setting off, the caller's choice stands.
    if (cv::kr_ForceGlossMapsOff)
        material &= ~kMaterialGlossMaps;
    key.variant.geometryFlags |= kGeometryInstMethod1;
    Get(key, out, loadAllowed);
    return out;
}

KSL::RCPtr<Shader>& ShaderCache::GetDefaultShader(KSL::RCPtr<Shader>& out, const char* effectName)
{
    return GetShader(out, effectName, ShaderVariant{}, true);
}

// Tries the effect, then one fallback. On a reload the existing shader may name its own fallback;
// a new load has no shader yet and uses the global one. LoadObject leaves `shader` alone when it
// fails, so the name can still be read here.
bool ShaderCache::Load(const TShaderKey& key, KSL::RCPtr<Shader>& shader, int, int)
{
    if (!LoadObject(key, shader)) {
        const KSL::StrID fallback =
            shader && *shader->GetFallbackName().c_str() ? shader->GetFallbackName() : g_FallbackShaderName;
        // A fallback that is the failed effect itself would only fail again.
        if (!*fallback.c_str() || fallback == key.effect || !LoadObject({fallback, key.variant}, shader))
            return false;
    }
    // The shader carries the requested name even if the fallback was loaded. This also replaces
    // the name that CopyFrom brought along from a shared shader.
    shader->SetName(key.effect);
    if (!*shader->GetFallbackName().c_str())
        shader->SetFallbackName(g_FallbackShaderName);
    return true;
}

// After the normal insertion, an effect that has the parameter "UseSelfForShadowAndZPass" also
// gets its shadow-map and depth-only variants. They come from GetShader and may pass through here
// themselves; the material test below stops them from asking for variants of their own.
bool ShaderCache::LoadAndInsert(const TShaderKey& key, int a, int b)
{
    using namespace ShaderFlags;
    if (!ResCache::LoadAndInsert(key, a, b))
        return false;
    KSL::RCPtr<Shader> shader;
    const uint32_t material = key.variant.materialFlags;
    // Fetches the entry just inserted. Failing here still answers true, because the insertion
    // itself succeeded.
    if (!Get(key, shader, true) || !shader->UsesSelfForShadowAndZPass() ||
        (material & (kMaterialShadowMap | kMaterialZBuffer)))
        return true;
    ShaderVariant variant = key.variant;
    variant.passFlags = 0;
    KSL::RCPtr<Shader> pass;
    variant.materialFlags = (material & kMaterialKeptForShadow) | kMaterialShadowMap;
    // The setter stores its own reference, so `pass` can be reused for the depth-only variant
    // below.
    shader->SetShadowVariant(GetShader(pass, key.effect.c_str(), variant, true));
    if (cv::kr_EnableZPass) {
        variant.materialFlags = (material & kMaterialKeptForShadow) | kMaterialZBuffer;
        shader->SetZPassVariant(GetShader(pass, key.effect.c_str(), variant, true));
    }
    return true;
}

// With a null `shader` a new object is made; otherwise the given one is rebuilt in place, so
// everyone holding it sees the new effect and its queue index stays. `shader` is assigned only on
// success.
bool ShaderCache::LoadObject(const TShaderKey& key, KSL::RCPtr<Shader>& shader)
{
    TakePackFromUserFolder();
    const bool created = !shader;
    KSL::RCPtr<Shader> target = created ? KSL::RCPtr<Shader>(new Shader()) : shader;
    const int queueIndex = created ? int(GetCount()) : target->GetQueueIndex();
    const char* effect = key.effect.c_str();
    bool made = false;
    if (!cv::kr_UseShaderCache) {
        made = target->CreateEffectFromSource(effect, key.variant, queueIndex);
    } else {
        std::string sourceHash;
        if (!GetSourceHash(key, sourceHash))
            return false;
        if (const std::string* binaryName = m_binaryIndex.Find(sourceHash)) {
            // A copy, because the pointer from Find leads into the index, and the entry may be
            // erased below while the name is still wanted.
            const std::string name = *binaryName;
            // Sharing is for new objects only. A reload goes on to the pack or the compiler, so
            // that it gets an effect made anew.
            if (const KSL::RCPtr<Shader>* loaded = m_loadedBinaries.Find(name); loaded && created) {
                // Keys that compile alike share one effect and one render-queue bucket.
                target->CopyFrom(**loaded, key.variant);
                shader = target;
                return true;
            }
            made = LoadStoredBinary(key, name, *target, queueIndex);
            // The stored form is missing, damaged or refused by the device. Dropping the entry and
            // falling through to the compiler replaces it with a fresh one.
            if (!made)
                m_binaryIndex.Erase(sourceHash);
        }
        if (!made)
            made = CompileAndStore(key, sourceHash, *target, queueIndex);
    }
    if (made)
        shader = target;
    return made;
}

// Hashes all that decides the compiled form: source, included text, name, flags and defines. The
// result is remembered per key, so later edits to the files go unnoticed until ClearIndexes. Two
// keys always hash separately by their flags, yet may lead to the same binary when they compile to
// equal bytes.
bool ShaderCache::GetSourceHash(const TShaderKey& key, std::string& hash)
{
    if (const std::string* known = m_sourceIndex.Find(key)) {
        hash = *known;
        return true;
    }
    std::string source;
    if (const char* error = ReadShaderFile(key.effect.c_str(), source)) {
        std::lock_guard<std::mutex> lock(m_unreadableLock);
        // The set lets each unreadable effect be logged once, however many of its variants are
        // requested.
        if (m_unreadable.insert(key.effect.c_str()).second)
            KSL_ERROR(KSL::g_catDebug, "Effect '%s' cannot be read (%s): what its materials draw is not drawn\n",
                      key.effect.c_str(), error);
        return false;
    }
    const ShaderVariant& v = key.variant;
    // Lowered so that two spellings of a path differing only in case give the same hash.
    const std::string lowerName = ToLower(key.effect.c_str());
    // Four flag words at offsets 0, 4, 8 and 12. Changing their order or width changes every
    // source hash, so stored binaries would no longer be found.
    uint8_t flags[16];
    PutLittleEndian(flags, v.gpuFlags);
    PutLittleEndian(flags + 4, v.materialFlags);
    PutLittleEndian(flags + 8, v.geometryFlags);
    PutLittleEndian(flags + 12, v.passFlags);
    const std::string included = IncludedText(key.effect.c_str(), source, v);
    m_hasher->Init();
    m_hasher->Update(source.data(), uint32_t(source.size()));
    m_hasher->Update(included.data(), uint32_t(included.size()));
    m_hasher->Update(lowerName.data(), uint32_t(lowerName.size()));
    m_hasher->Update(flags, sizeof flags);
    m_hasher->Update(v.defines.c_str(), uint32_t(std::strlen(v.defines.c_str())));
    m_hasher->Final();
    hash = m_hasher->GetHexDigest();
    m_sourceIndex.Insert(key, hash);
    return true;
}

// Any failure answers false and leaves it to LoadObject to drop the index entry and compile.
bool ShaderCache::LoadStoredBinary(const TShaderKey& key, const std::string& binaryName, Shader& shader, int queueIndex)
{
    if (!m_pack || !m_pack->Exists(binaryName.c_str()))
        return false;
    std::string data;
    if (const char* error = ReadWhole(*m_pack, binaryName.c_str(), data)) {
        KSL_ERROR(KSL::g_catDebug, "unable to load cdx\n %s", error);
        return false;
    }
    // A stored form is named by its own hash; one that no longer matches it is damaged.
    if (HexDigest(*m_hasher, data.data(), uint32_t(data.size())) != ToLower(binaryName)) {
        KSL_ERROR(KSL::g_catDebug, "unable to load cdx\n %s: damaged", binaryName.c_str());
        return false;
    }
    if (!shader.LoadEffect(key.effect.c_str(), data.data(), uint32_t(data.size()), queueIndex, key.variant))
        return false;
    // Wrapping the address is possible because the reference count lives in the shader itself; the
    // object must therefore be on the heap and already held by an RCPtr, as LoadObject's target
    // is.
    m_loadedBinaries.Assign(binaryName, KSL::RCPtr<Shader>(&shader));
    return true;
}

bool ShaderCache::CompileAndStore(const TShaderKey& key, const std::string& sourceHash, Shader& shader, int queueIndex)
{
    const char* effect = key.effect.c_str();
    const char* dot = std::strrchr(effect, '.');
    // A dot in a folder name is no extension: for "a.b/effect" the last dot gives ".b/effect", and
    // the slash in it reveals that.
    if (!dot || std::strchr(dot, '/')) {
        KSL_ERROR(KSL::g_catDebug, "Missing shader extension (.fx)");
        return false;
    }
    if (strcasecmp(dot, ".fx") != 0) {
        KSL_ERROR(KSL::g_catDebug, "Unknown shader extension '%s'", dot);
        return false;
    }
    if (!KSL::FS::Exists(effect)) {
        KSL_ERROR(KSL::g_catDebug, "ShaderCache::LoadObject: file not found '%s'!", effect);
        return false;
    }
    KSL::RCPtr<KSL::IBlock> binary;
    KSL::CreateMemBlock(binary, 4096);
    if (!binary || !shader.CompileEffect(effect, key.variant, binary.Get()))
        return false;
    const uint32_t size = binary->GetSize();
    const void* bytes = binary->GetMemory();
    // The effect is made from the compiled bytes, the same way as from the pack, so a form that
    // cannot be loaded is never stored.
    if (!shader.LoadEffect(effect, bytes, size, queueIndex, key.variant))
        return false;
    const std::string binaryName = HexDigest(*m_hasher, bytes, size);
    // A binary that cannot be stored makes the whole load fail, and neither index learns of it.
    if (!StoreBinary(binaryName, *binary))
        return false;
    m_binaryIndex.Assign(sourceHash, binaryName);
    m_loadedBinaries.Assign(binaryName, KSL::RCPtr<Shader>(&shader));
    return true;
}

// Without a pack, or when writing fails, the second attempt starts an empty one. That drops the
// binaries stored so far together with their index; they are compiled again when next needed,
// while shaders already loaded live on.
bool ShaderCache::StoreBinary(const std::string& name, KSL::IBlock& binary)
{
    const char* error = "no pack";
    for (int attempt = 0; attempt < 2 && error; ++attempt) {
        if (attempt)
            StartNewPack();
        if (m_pack)
            error = WriteWhole(*m_pack, name.c_str(), binary.GetMemory(), binary.GetSize());
    }
    if (error)
        KSL_ERROR(KSL::g_catDebug, "unable to load object %s\n", error);
    return error == nullptr;
}

const char* ShaderCache::RecalcShaderVersion()
{
    std::vector<std::string> names, more;
    // A missing folder has no include files.
    KSL::FS::ListFilesTree("shaders", names, "*.fh");
    KSL::FS::ListFilesTree("shaders/KR", more, "*.fh");
    // The first listing can already hold files of the subfolder; each file must be hashed only
    // once.
    for (const std::string& name : more)
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    // Sorted so that the digest depends on the files and not on the order in which the file system
    // lists them.
    std::sort(names.begin(), names.end());
    std::unique_ptr<KSL::IHash> hasher(KSL::CreateMD5Hash());
    if (!hasher)
        return KSL::Error::AllocationError;
    for (const std::string& name : names) {
        std::string contents;
        if (const char* error = ReadShaderFile(name.c_str(), contents))
            return error;
        hasher->Update(contents.data(), uint32_t(contents.size()));
    }
    uint8_t formatVersion[4];
    // Raise this number when the layout of the pack or its indexes changes: the digest, and with
    // it the file name, changes, and old packs are no longer opened.
    PutLittleEndian(formatVersion, 2);
    hasher->Update(formatVersion, sizeof formatVersion);
    hasher->Final();
    g_ShaderVersion = hasher->GetHexDigest();
    // The pack in use is stored under its old path first, since OpenPack is about to replace both
    // the pack and the path. On the first call there is no pack and nothing is written.
    if (const char* error = SavePack())
        KSL_ERROR(KSL::g_catDebug, "shader cache: unable to store '%s': %s\n", m_packPath.c_str(), error);
    return OpenPack();
}

const char* ShaderCache::OpenPack()
{
    // Read from the folders as they are mounted now.
    s_userFolderMounted = false;
    const std::string path = std::string(kCacheFolder) + "/" + g_ShaderVersion + ".kpk";
    if (!KSL::FS::Exists(path.c_str())) {
        // A new pack goes below "write/" for developers; for others it is stored at the path it
        // was looked for.
        m_packPath = KGE::g_bDeveloper ? "write/" + path : path;
        return StartNewPack();
    }
    m_packPath = path;
    // The pack is worked on in memory and stored whole, so a crash never leaves it half-written.
    // Its content is outside input: a pack that does not open as one is started afresh.
    const char* error = nullptr;
    const uint32_t size = KSL::FS::GetFileSize(path.c_str());
    if (size > kMaxPackBytes)
        error = KSL::Error::InvalidFormat;
    KSL::RCPtr<KSL::IBlock> file;
    std::string bytes;
    if (!error)
        error = ReadShaderFile(path.c_str(), bytes);
    if (!error) {
        KSL::CreateMemBlock(file, kPackGranularity);
        if (!file)
            error = KSL::Error::AllocationError;
    }
    // Stops at the first error; an empty file leaves an empty block for OpenBlockPool to judge.
    if (!error && !(error = file->SetSize(uint32_t(bytes.size()))) && !bytes.empty())
        error = file->Write(0, bytes.data(), uint32_t(bytes.size()));
    KSL::RCPtr<KSL::IPool> pool;
    KSL::RCPtr<KSL::IFileSystem> pack;
    if (!error)
        error = KSL::OpenBlockPool(pool, file);
    if (!error)
        error = KSL::CreatePackFS(pack, pool);
    if (!error) {
        m_pack = pack;
        m_packFile = file;
        m_blockPool = pool;
        // Needs m_pack to be set already, and clears it again if the index cannot be read, which
        // is what the test below looks for.
        ReadBinaryIndex();
        if (m_pack)
            return nullptr;
        error = KSL::Error::InvalidFormat;
    }
    KSL_ERROR(KSL::g_catDebug, "shader cache: '%s' is not a usable pack (%s); starting a new one\n", path.c_str(),
              error);
    // m_packPath still names the unusable file, so the next save replaces it.
    return StartNewPack();
}

void ShaderCache::TakePackFromUserFolder()
{
    // Reads and clears the flag in one step, so each mount is handled once.
    if (!s_userFolderMounted.exchange(false))
        return;
    // The pack made before the folder was there, with what this run compiled into it.
    const KSL::RCPtr<KSL::IFileSystem> made = std::move(m_pack);
    const KSL::RCPtr<KSL::IBlock> madeFile = std::move(m_packFile);
    const KSL::RCPtr<KSL::IPool> madePool = std::move(m_blockPool);
    const OrderedHashMap<std::string, std::string> madeIndex = std::move(m_binaryIndex);
    // A moved-from map has no guaranteed content, so it is cleared explicitly before OpenPack
    // fills it.
    m_binaryIndex.Clear();
    if (const char* error = OpenPack())
        KSL_ERROR(KSL::g_catDebug, "shader cache: no pack in the user's folder: %s\n", error);
    if (!made || !m_pack)
        return;
    for (const auto& [sourceHash, binaryName] : madeIndex) {
        std::string binary;
        // A non-null error counts as true, so an entry is skipped if the user's pack already has
        // it, or if its binary cannot be read or written. Only copied binaries reach the index.
        if (m_binaryIndex.Find(sourceHash) || ReadWhole(*made, binaryName.c_str(), binary) ||
            WriteWhole(*m_pack, binaryName.c_str(), binary.data(), uint32_t(binary.size())))
            continue;
        m_binaryIndex.Assign(sourceHash, binaryName);
    }
}

// The index goes with the old pack, since its names would point to nothing. The members are set
// only once both pool and pack exist, so after an error m_pack is null. The file on disk is
// untouched until SavePack.
const char* ShaderCache::StartNewPack()
{
    m_pack.Reset();
    m_blockPool.Reset();
    m_packFile.Reset();
    m_binaryIndex.Clear();
    KSL::RCPtr<KSL::IBlock> file;
    KSL::CreateMemBlock(file, kPackGranularity);
    if (!file)
        return KSL::Error::AllocationError;
    KSL::RCPtr<KSL::IPool> pool;
    KSL::RCPtr<KSL::IFileSystem> pack;
    if (const char* error = KSL::CreateBlockPool(pool, file))
        return error;
    if (const char* error = KSL::CreatePackFS(pack, pool))
        return error;
    m_pack = pack;
    m_packFile = file;
    m_blockPool = pool;
    return nullptr;
}

void ShaderCache::ReadBinaryIndex()
{
    m_binaryIndex.Clear();
    // A pack without an index is still usable: it starts with no known binaries.
    if (!m_pack->Exists(kBinaryIndex))
        return;
    std::string text;
    if (const char* error = ReadWhole(*m_pack, kBinaryIndex, text)) {
        // Forget the pack: its directory cannot be trusted.
        KSL_ERROR(KSL::g_catDebug, "shader cache: unable to read %s: %s\n", kBinaryIndex, error);
        m_pack.Reset();
        return;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        // Lowered because lookups use the hasher's digest. A line ending in a carriage return
        // would give a 33-character binary name and be rejected below.
        const std::string sourceHash = ToLower(line.substr(0, equals)), binaryName = line.substr(equals + 1);
        // Anything but two hashes is not a line this cache wrote.
        if (IsHashText(sourceHash) && IsHashText(binaryName))
            m_binaryIndex.Assign(sourceHash, binaryName);
    }
}

// Needs m_pack. Writes one "key=hash" line per entry, and flushes last so that the memory block
// SavePack stores holds both indexes.
const char* ShaderCache::WritePackIndexes()
{
    std::string text;
    char keyText[kShaderKeyTextSize];
    for (const auto& [key, hash] : m_sourceIndex) {
        FormatKeyText(keyText, key);
        ((text += keyText) += '=') += hash + '\n';
    }
    if (const char* error = WriteWhole(*m_pack, kSourceIndex, text.data(), uint32_t(text.size())))
        return error;
    text.clear();
    for (const auto& [sourceHash, binaryName] : m_binaryIndex)
        ((text += sourceHash) += '=') += binaryName + '\n';
    if (const char* error = WriteWhole(*m_pack, kBinaryIndex, text.data(), uint32_t(text.size())))
        return error;
    return m_pack->Flush();
}

const char* ShaderCache::SavePack()
{
    // The pack leaves the members for good, whatever the outcome: afterwards the cache has none
    // until one is opened or started.
    KSL::RCPtr<KSL::IFileSystem> pack = std::move(m_pack);
    KSL::RCPtr<KSL::IBlock> file = std::move(m_packFile);
    KSL::RCPtr<KSL::IPool> pool = std::move(m_blockPool);
    if (!pack)
        return nullptr;
    // Put back just for WritePackIndexes, which works on the member.
    m_pack = pack;
    const char* error = WritePackIndexes();
    m_pack.Reset();
    // Returning here leaves the file on disk as it was.
    if (error)
        return error;
    // For "write/AppData/ShaderCache/x.kpk" this creates "write/AppData/ShaderCache".
    const size_t slash = m_packPath.rfind('/');
    if (slash != std::string::npos)
        KSL::FS::CreatePath(m_packPath.substr(0, slash).c_str());
    return KSL::ReplaceFile(m_packPath.c_str(),
                            std::string_view(static_cast<const char*>(file->GetMemory()), file->GetSize()));
}

// Makes the next loads read and hash the sources again and build effects of their own. The binary
// index stays, as its keys stand for content: an unchanged source finds its stored form again.
void ShaderCache::ClearIndexes()
{
    m_sourceIndex.Clear();
    m_loadedBinaries.Clear();
}

// Rebuilds each shader in place. Without ClearIndexes beforehand, known source hashes are reused
// and edited files are not seen. A shader that had ended up with a fallback gets another try at
// its own effect, because its key still names it.
void ShaderCache::ReloadAll()
{
    // Only this thread changes the entries, so the walk needs no lock.
    for (auto& [key, shader] : m_entries)
        Load(key, shader, 0, 0);
}

const char* ShaderCache::Precompile(const char* settingsFile)
{
    const std::string target = cv::config_ShaderStatsTarget.GetValue();
    if (target.empty())
        return nullptr;
    // The folder comes from the settings scripts make: it stays below "write/".
    if (const char* error = KSL::CheckRelativePath(target.c_str()))
        return error;
    const uint32_t start = plat::TickCount();
    std::vector<std::string> lists;
    if (const char* error = KSL::FS::ListFiles(("write/" + target).c_str(), lists, "*.txt"))
        return error;
    // A set, so a line found in several lists is handled once.
    std::set<std::string> lines;
    for (const std::string& list : lists) {
        std::string text;
        if (const char* error = ReadShaderFile(list.c_str(), text))
            return error;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        size_t from = 0;
        while (from <= text.size()) {
            size_t end = text.find_first_of("\n\r", from);
            if (end == std::string::npos)
                end = text.size();
            // Skips empty lines, including the gap between the two characters of a "\r\n" ending.
            if (end > from)
                lines.insert(text.substr(from, end - from));
            from = end + 1;
        }
    }
    // Put back at the end; the error returns above all come before the flags are touched.
    const uint32_t keptFlags = m_gpuFlags;
    if (KSL::RCPtr<KSL::IIni> settings = KSL::LoadIni(settingsFile)) {
        // Entries are numbered from path_1 without gaps: with path_1 and path_3 only the first is
        // used.
        for (int n = 1;; ++n) {
            const std::string keyName = "path_" + std::to_string(n);
            if (!settings->HasKey("Precompile", keyName.c_str()))
                break;
            ShaderVariant pass;
            TShaderKey::Parse(settings->GetValue("Precompile", keyName.c_str()), pass);
            RestoreGpuFlags(pass.gpuFlags);
            for (const std::string& line : lines) {
                TShaderKey key;
                TShaderKey::Parse(line.c_str(), key.variant);
                // The effect name is the text before the first '|', or the whole line if there is
                // none.
                key.effect = KSL::StrID(line.substr(0, line.find('|')).c_str());
                KSL::RCPtr<Shader> shader;
                Get(key, shader, true);
            }
        }
    }
    // The unsigned difference stays right even if the tick counter wraps once in between.
    KSL_PRINTF(KSL::g_catDebug, "shader compilation finished in %d seconds\n", int((plat::TickCount() - start) / 1000));
    RestoreGpuFlags(keptFlags);
    return nullptr;
}

KSL::IProgressiveLoad* ShaderCache::CreateProgressiveLoad()
{
    return new ShaderCachePL(*this);
}

} // namespace KR
