/*
 * Turns texture names into ids and ids into device textures, passing the work to companions held
 * in globals: the low-level entry table, two atlases and the dynamic manager. A name goes through
 * GetTextureId to an id, and GetTexture later picks the source for that id from the state of its
 * entry. Work on the companions is done under g_TextureLock, which nested calls take again on the
 * same thread. File replacements and releases asked for on other threads wait in queues until
 * Update runs them on the render thread. Create has to come first, because the constructor makes
 * the companions.
 */
#include "KR/dev/textures/krTextureManager.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/textures/krAtlasManager.h"
#include "KR/dev/textures/krDynamicTextureManager.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/math/crTruncToInt.h"

#include <cmath>
#include <cstring>

namespace KR {

TextureManager* g_pTextureManager = nullptr;
AtlasManager* g_pTextureSetAtlas = nullptr;
AtlasManager* g_pFallbackAtlas = nullptr;

namespace {
// Kept outside the instance, so the hook can be set before Create and survives Destroy.
void (*s_unloadedHook)() = nullptr;

// How one material slot takes part in a priority request: weight scales the requested size, and a
// non-zero disabledBy variable drops the slot. A null disabledBy means the slot cannot be switched
// off.
struct MaterialSlotRequest {
    float weight;
    const KGE::LuaInt* disabledBy;
};
// Indexed by slot number in RequestMaterialTextures, so the rows must stay in the slot order of
// the material record.
const MaterialSlotRequest kMaterialSlotRequests[kMaterialTextureSlots] = {
    {1.0f, nullptr},                   // diffuse
    {0.8f, nullptr},                   // normal
    {0.5f, &cv::kr_DisableGlossDtm},   // gloss
    {0.9f, nullptr},                   // colourization
    {0.9f, &cv::kr_DisableEnvMaskDtm}, // environment mask
    {1.2f, &cv::kr_DisableAODtm},      // ambient occlusion
    {0.7f, &cv::kr_DisableSIDtm},      // self-illumination
};
} // namespace

void TextureManager::Create(bool dtmOn)
{
    RenderTrace::Step("TextureManager::Create");
    if (!g_pTextureManager)
        g_pTextureManager = new TextureManager(dtmOn);
}

void TextureManager::Destroy()
{
    RenderTrace::Step("TextureManager::Destroy");
    delete g_pTextureManager;
    g_pTextureManager = nullptr;
}

// Order matters: both atlases are given the low-level table, and the dynamic manager is given the
// table and the fallback atlas, so each is built after what it refers to. All of this happens
// before g_pTextureManager itself is set.
TextureManager::TextureManager(bool dtmOn) : m_dtm(dtmOn)
{
    KSL::ScopedLock lock(g_TextureLock);
    g_pTextureLowLevel = new CTextureLowLevel();
    g_pTextureSetAtlas = new AtlasManager(g_pTextureLowLevel);
    g_pFallbackAtlas = new AtlasManager(g_pTextureLowLevel);
    g_pDtm = new CDynamicTextureManager(*g_pTextureLowLevel, *g_pFallbackAtlas);
}

// Takes the companions down in the reverse order of the constructor. The dynamic manager goes
// first because it was built on the fallback atlas and the table, and the table goes last because
// both atlases were built on it.
TextureManager::~TextureManager()
{
    KSL::ScopedLock lock(g_TextureLock);
    delete g_pDtm;
    g_pDtm = nullptr;
    g_pFallbackAtlas->Clear();
    delete g_pFallbackAtlas;
    g_pFallbackAtlas = nullptr;
    g_pTextureSetAtlas->Clear();
    delete g_pTextureSetAtlas;
    g_pTextureSetAtlas = nullptr;
    delete g_pTextureLowLevel;
    g_pTextureLowLevel = nullptr;
}

void TextureManager::SetDevice(plat::GfxDevice* device)
{
    RenderTrace::Step("TextureManager::SetDevice");
    KSL::ScopedLock lock(g_TextureLock);
    g_pTextureLowLevel->SetDevice(device);
    if (m_dtm)
        g_pDtm->ResetSlots();
}

// Takes no lock itself; callers in this class already hold g_TextureLock.
bool TextureManager::IsValid(TextureId id) const
{
    return g_pTextureLowLevel->IsValid(id);
}

TextureId TextureManager::GetTextureId(TextureLoadMode mode, const char* name)
{
    if (!name || !*name || name[std::strlen(name) - 1] == '/')
        return kNoTexture;
    // With the dynamic manager off, a dynamic request is passed on as a static one.
    if (mode == TextureLoadMode::Dynamic && !m_dtm)
        mode = TextureLoadMode::Static;
    KSL::ScopedLock lock(g_TextureLock);
    const TextureId id = g_pTextureLowLevel->GetOrAddTexture(name, mode);
    CheckAlias(id);
    // Callers get the alias in place of the entry's own id, so names that share an image also
    // share their later requests and releases.
    const TextureId alias = g_pTextureLowLevel->EntryAt(id).aliasId;
    return alias != kNoTexture ? alias : id;
}

// Two names that share one fallback image share one id while the dynamic manager is on.
void TextureManager::CheckAlias(TextureId id)
{
    // The reference stays usable through the scan because the loop only reads the atlas and adds
    // no entries.
    CTextureLowLevel::Entry& entry = g_pTextureLowLevel->EntryAt(id);
    if (!m_dtm || !entry.dynamic || entry.aliasChecked)
        return;
    const TextureRect rect = g_pFallbackAtlas->GetRect(id);
    const TextureId page = g_pFallbackAtlas->GetPage(id);
    // An empty rectangle or a missing page says nothing about sharing, so such entries are not
    // compared; otherwise all of them would look alike.
    if (!(rect == TextureRect{}) && page != kNoTexture)
        for (TextureId other = 0; other < id; ++other)
            if (g_pFallbackAtlas->GetPage(other) == page && g_pFallbackAtlas->GetRect(other) == rect) {
                entry.aliasId = other;
                break;
            }
    // Set even when nothing matched, so the scan over all lower ids runs at most once per entry.
    entry.aliasChecked = true;
}

TextureId TextureManager::FindTexture(const char* name, TextureLoadMode mode)
{
    if (!name || !*name)
        return kNoTexture;
    {
        KSL::ScopedLock lock(g_TextureLock);
        // The table is asked first: a name that already has an entry is accepted without a path
        // lookup, even if its file no longer resolves.
        if (g_pTextureLowLevel->FindTextureId(name) == kNoTexture &&
            g_pTextureLowLevel->ResolvePath(name) == KSL::g_EmptyStrID)
            return kNoTexture;
    }
    return GetTextureId(mode, name);
}

// Gives null when the error texture's id is not valid, so GetTexture can return null too.
plat::GfxTexture* TextureManager::ErrorTexture()
{
    return IsValid(g_ErrorTextureId) ? g_pTextureLowLevel->GetDeviceTexture(g_ErrorTextureId) : nullptr;
}

plat::GfxTexture* TextureManager::GetTexture(TextureId id)
{
    KSL::ScopedLock lock(g_TextureLock);
    plat::GfxTexture* texture = nullptr;
    if (IsValid(id)) {
        const CTextureLowLevel::Entry& entry = g_pTextureLowLevel->GetEntry(id);
        // The order of these tests decides the source. The dynamic manager answers for its own
        // entries while it is on; next comes a texture the entry already holds. An entry without a
        // path is looked up in the texture set atlas, and an async entry still without its texture
        // shows its fallback image. Only what remains asks the table for a device texture.
        if (entry.dynamic && m_dtm)
            texture = g_pDtm->GetTexture(id);
        else if (entry.baseTexture)
            texture = entry.baseTexture;
        else if (entry.path == KSL::g_EmptyStrID)
            texture = g_pTextureSetAtlas->GetTexture(id);
        else if (entry.async)
            texture = g_pFallbackAtlas->GetTexture(id);
        else
            texture = g_pTextureLowLevel->GetDeviceTexture(id);
    }
    return texture ? texture : ErrorTexture();
}

// Starts no load and does not fall back to the error texture: null means the id is invalid or its
// entry holds no base texture yet.
plat::GfxTexture* TextureManager::GetLoadedTexture(TextureId id)
{
    KSL::ScopedLock lock(g_TextureLock);
    return IsValid(id) ? g_pTextureLowLevel->EntryAt(id).baseTexture : nullptr;
}

void TextureManager::LoadTexture(TextureId id)
{
    RenderTrace::Step("TextureManager::LoadTexture");
    // The result is dropped; the call is made for the loading that GetTexture does on the way.
    GetTexture(id);
}

TextureSize TextureManager::GetTextureSize(TextureId id)
{
    KSL::ScopedLock lock(g_TextureLock);
    if (!IsValid(id))
        return {};
    if (g_pTextureLowLevel->EntryAt(id).path == KSL::g_EmptyStrID)
        return g_pTextureSetAtlas->GetSize(id);
    const CTextureLowLevel::Entry& entry = g_pTextureLowLevel->GetEntry(id);
    return {entry.width, entry.height, entry.levels};
}

TextureRect TextureManager::GetAtlasRect(TextureId id)
{
    KSL::ScopedLock lock(g_TextureLock);
    if (!IsValid(id))
        return {};
    const CTextureLowLevel::Entry& entry = g_pTextureLowLevel->EntryAt(id);
    // Dynamic entries are tested first, as in GetTexture, because the rectangle must belong to the
    // texture that call returns.
    if (entry.dynamic && m_dtm)
        return g_pDtm->GetAtlasRect(id);
    if (entry.path == KSL::g_EmptyStrID)
        return g_pTextureSetAtlas->GetRect(id);
    // Once an async entry has its own texture, GetTexture stops returning the fallback page, so
    // the fallback rectangle must stop applying at the same moment.
    if (entry.async && !entry.baseTexture)
        return g_pFallbackAtlas->GetRect(id);
    return {};
}

plat::GfxFormat TextureManager::GetTextureFormat(TextureId id)
{
    KSL::ScopedLock lock(g_TextureLock);
    return IsValid(id) ? g_pTextureLowLevel->GetEntry(id).format : plat::GfxFormat::Unknown;
}

const char* TextureManager::GetTexturePath(TextureId id)
{
    KSL::ScopedLock lock(g_TextureLock);
    return IsValid(id) ? g_pTextureLowLevel->EntryAt(id).path.c_str() : "";
}

const char* TextureManager::GetTextureName(TextureId id)
{
    KSL::ScopedLock lock(g_TextureLock);
    return IsValid(id) ? g_pTextureLowLevel->EntryAt(id).name.c_str() : "";
}

void TextureManager::ReleaseTexture(TextureId id)
{
    if (id == kNoTexture)
        return;
    // Other threads only queue the id, under the small release lock, so they do not wait for
    // g_TextureLock. The id is checked for validity when Update releases it on the render thread.
    if (!RenderDevice::IsRenderThread()) {
        KSL::ScopedLock lock(g_TextureReleaseLock);
        m_releaseQueue.push_back(id);
        return;
    }
    KSL::ScopedLock lock(g_TextureLock);
    if (!IsValid(id))
        return;
    if (g_pTextureLowLevel->EntryAt(id).dynamic && m_dtm)
        g_pDtm->Uncache(id);
    else
        g_pTextureLowLevel->UnloadTexture(id);
}

void TextureManager::UnloadTextureByName(const char* name)
{
    // An unknown name gives kNoTexture, which ReleaseTexture ignores.
    if (name && *name)
        ReleaseTexture(FindTextureId(name));
}

// Clears the caller's id even when the release was only queued, so the same holder cannot release
// it twice.
void TextureManager::ReleaseTextureRef(TextureId& id)
{
    ReleaseTexture(id);
    id = kNoTexture;
}

// Null means only that the replacement was accepted and queued, not that the file was read. Both
// possible queues are members guarded by g_TextureLock, which is held from the checks to the push.
const char* TextureManager::QueueReplacement(TextureId id, const char* name,
                                             std::vector<std::pair<TextureId, KSL::StrID>>& queue)
{
    KSL::ScopedLock lock(g_TextureLock);
    if (!IsValid(id))
        return TextureErrors::kPathNotFound;
    if (g_pTextureLowLevel->IsReadPending(id))
        return TextureErrors::kInUse;
    // The path travels with the queued id, so the entry keeps its name.
    const KSL::StrID path = g_pTextureLowLevel->ResolvePath(name);
    // What can be checked now is answered now; the render thread logs what fails later.
    if (const char* error = g_pTextureLowLevel->CheckReplace(path, id))
        return error;
    queue.emplace_back(id, path);
    return nullptr;
}

const char* TextureManager::SetTextureFile(TextureId id, const char* name)
{
    if (!RenderDevice::IsRenderThread())
        return QueueReplacement(id, name, m_setFileQueue);
    KSL::ScopedLock lock(g_TextureLock);
    return IsValid(id) ? g_pTextureLowLevel->ReplaceFileNow(id, name) : TextureErrors::kPathNotFound;
}

const char* TextureManager::ReplaceTextureFile(TextureId id, const char* name, bool poll)
{
    // Off the render thread the poll argument has no effect: Update puts every queued replacement
    // on the poll list.
    if (!RenderDevice::IsRenderThread())
        return QueueReplacement(id, name, m_replaceQueue);
    KSL::ScopedLock lock(g_TextureLock);
    if (!IsValid(id))
        return TextureErrors::kPathNotFound;
    // Pushed before the read is started. If ReplaceFile then fails, or finds that the entry
    // already shows the file, no read is pending and the next Update drops the id.
    if (poll)
        m_pollQueue.push_back(id);
    return g_pTextureLowLevel->ReplaceFile(id, name);
}

// Runs the queued work in a fixed order: blocking replacements, started replacements, releases,
// then polling. An id that was both replaced and released since the last call therefore ends up
// released.
void TextureManager::Update()
{
    RenderTrace::Step("TextureManager::Update");
    std::vector<std::pair<TextureId, KSL::StrID>> setFiles, replacements;
    {
        KSL::ScopedLock lock(g_TextureLock);
        // Swapping empties the queues in one short locked step, so other threads can queue more
        // while these files load; what they add waits for the next Update.
        setFiles.swap(m_setFileQueue);
        replacements.swap(m_replaceQueue);
    }
    // A failure found here, after the call that asked for the file has answered, stays on the entry
    // for the script that asks for its status.
    const auto logFailure = [](TextureId id, KSL::StrID path, const char* error) {
        // A null error means success, so results can be passed in unchecked.
        if (!error)
            return;
        KSL_ERROR(KSL::g_catKR, "texture %d not loaded from %s: %s\n", int(id), path.c_str(), error);
        if (g_pTextureLowLevel->IsValid(id))
            g_pTextureLowLevel->EntryAt(id).loadError = error;
    };
    for (const auto& [id, path] : setFiles) {
        // Locked per file and not around the loop, which lets other threads in between two
        // replacements.
        KSL::ScopedLock lock(g_TextureLock);
        logFailure(id, path, g_pTextureLowLevel->ReplaceFileNow(id, path));
    }
    for (const auto& [id, path] : replacements) {
        KSL::ScopedLock lock(g_TextureLock);
        logFailure(id, path, g_pTextureLowLevel->ReplaceFile(id, path));
        m_pollQueue.push_back(id);
    }

    std::vector<TextureId> releases;
    {
        KSL::ScopedLock lock(g_TextureReleaseLock);
        releases.swap(m_releaseQueue);
    }
    // On the render thread this takes the direct path in ReleaseTexture, so nothing goes back into
    // the queue.
    for (TextureId id : releases)
        ReleaseTexture(id);

    KSL::ScopedLock lock(g_TextureLock);
    // Ids whose read has ended leave the queue; every started read is polled until it ends.
    std::erase_if(m_pollQueue, [&](TextureId id) {
        if (g_pTextureLowLevel->IsReadPending(id)) {
            // Copied before the poll, so a failure is logged with the path the entry held while
            // the read was running.
            const KSL::StrID path = g_pTextureLowLevel->EntryAt(id).path;
            const int status = g_pTextureLowLevel->PollAsyncRead(id);
            if (status != CAsyncDDSReader::kPending && status != CAsyncDDSReader::kDone)
                logFailure(id, path, TextureErrors::kLoadFailed);
        }
        return !g_pTextureLowLevel->IsReadPending(id);
    });
}

void TextureManager::ServiceReads()
{
    RenderTrace::Step("TextureManager::ServiceReads");
    KSL::ScopedLock lock(g_TextureLock);
    g_pTextureLowLevel->ServiceReadQueue();
    if (m_dtm)
        g_pDtm->Flush();
}

void TextureManager::UpdateDtm()
{
    RenderTrace::Step("TextureManager::UpdateDtm");
    KSL::ScopedLock lock(g_TextureLock);
    if (m_dtm)
        g_pDtm->Update();
}

void TextureManager::EnableDtm(bool on)
{
    KSL::ScopedLock lock(g_TextureLock);
    if (on == m_dtm)
        return;
    // The manager object is kept when switched off; only its pending work and device side are
    // dropped, and OnResetDevice brings it back.
    if (!on) {
        g_pDtm->CancelAll();
        g_pDtm->OnLostDevice();
    } else {
        g_pDtm->OnResetDevice(2);
    }
    // Stored last, so IsDtmEnabled, which reads the flag without the lock, reports the new state
    // only after the switch is done. The release order pairs with its acquire load.
    m_dtm.store(on, std::memory_order_release);
}

void TextureManager::RequestTexturePriority(TextureId id, float size)
{
    KSL::ScopedLock lock(g_TextureLock);
    if (m_dtm && IsValid(id) && g_pTextureLowLevel->EntryAt(id).dynamic)
        g_pDtm->Request(id, size);
}

void TextureManager::RequestMaterialTextures(const TextureId (&slots)[kMaterialTextureSlots], float requestScale,
                                             float size)
{
    KSL::ScopedLock lock(g_TextureLock);
    // Only the magnitude of the scale counts. Size 200 with scale -1.5 gives 300; the normal slot
    // then asks for 240 and ambient occlusion for 360.
    const float scaled = size * std::fabs(requestScale);
    for (int slot = 0; slot < kMaterialTextureSlots; ++slot) {
        const MaterialSlotRequest& request = kMaterialSlotRequests[slot];
        if (slots[slot] != kNoTexture && !(request.disabledBy && *request.disabledBy != 0))
            RequestTexturePriority(slots[slot], scaled * request.weight);
    }
}

// A larger boost lowers the threshold: a base of 100 with a boost of 2 gives 50.
int TextureManager::GetPriorityThreshold() const
{
    // Scripts set the boost: 0 or a negative one gives the bound, never an undefined conversion.
    return KSL::SaturateToInt32(float(g_DtmThresholdBase) / g_DtmPriorityBoost);
}

void TextureManager::SetDtmDebugTextures(bool on)
{
    KSL::ScopedLock lock(g_TextureLock);
    // Tests the object and not m_dtm, so the setting reaches the manager even while it is switched
    // off.
    if (g_pDtm)
        g_pDtm->SetDebugTextures(on, false);
}

void TextureManager::DrawDtmDebug(const plat::GfxRect& box, uint32_t size)
{
    KSL::ScopedLock lock(g_TextureLock);
    if (g_pDtm)
        g_pDtm->DrawDebug(box, size);
}

void TextureManager::AddHiResObject(KGE::GameObject* object)
{
    KSL::ScopedLock lock(g_TextureLock);
    if (g_pDtm)
        g_pDtm->AddHiResObject(object);
}

void TextureManager::RemoveHiResObject(KGE::GameObject* object)
{
    KSL::ScopedLock lock(g_TextureLock);
    if (g_pDtm)
        g_pDtm->RemoveHiResObject(object);
}

void TextureManager::ForEachHiResObject(const std::function<void(KGE::GameObject*)>& visit)
{
    KSL::ScopedLock lock(g_TextureLock);
    // The visitor runs with g_TextureLock held, so it must not wait for another thread that needs
    // that lock.
    if (g_pDtm)
        g_pDtm->ForEachHiResObject(visit);
}

void TextureManager::LoadAtlasPages()
{
    RenderTrace::Step("TextureManager::LoadAtlasPages");
    KSL::ScopedLock lock(g_TextureLock);
    g_pTextureSetAtlas->LoadPages();
    if (m_dtm)
        g_pFallbackAtlas->LoadPages();
}

TextureId TextureManager::AddEntry()
{
    KSL::ScopedLock lock(g_TextureLock);
    return g_pTextureLowLevel->AddEntry();
}

TextureId TextureManager::FindTextureId(const char* name)
{
    KSL::ScopedLock lock(g_TextureLock);
    return g_pTextureLowLevel->FindTextureId(name);
}

int TextureManager::PollAsyncRead(TextureId id)
{
    KSL::ScopedLock lock(g_TextureLock);
    return IsValid(id) ? g_pTextureLowLevel->PollAsyncRead(id) : 0;
}

TextureId TextureManager::LoadNew(const char* name)
{
    KSL::ScopedLock lock(g_TextureLock);
    return g_pTextureLowLevel->LoadNew(name);
}

void TextureManager::SetUnloadedHook(void (*hook)())
{
    s_unloadedHook = hook;
}

void TextureManager::UnloadAll()
{
    RenderTrace::Step("TextureManager::UnloadAll");
    {
        KSL::ScopedLock lock(g_TextureLock);
        g_pTextureLowLevel->UnloadAll();
    }
    // The interface takes its own lock before the texture lock.
    if (s_unloadedHook)
        s_unloadedHook();
}

// An id counts once per push, and ids whose read has ended still count until the next Update
// removes them.
size_t TextureManager::GetPollQueueSize()
{
    KSL::ScopedLock lock(g_TextureLock);
    return m_pollQueue.size();
}

} // namespace KR
