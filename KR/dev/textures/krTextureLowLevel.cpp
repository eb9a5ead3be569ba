/*
 * Keeps the texture table: a name is lower-cased, looked up, and on first sight given an entry
 * whose index is its id. Image information and device textures follow lazily, through GetEntry and
 * GetDeviceTexture, while background entries are filled by the read queue. DDS levels are
 * requested through the selected reader and polled by entry. SetDevice must come before textures
 * can be made, and it also sets the limits that sizes are fitted to. Failures are remembered in
 * the entry, so a bad file is not read on each draw.
 */
#include "KR/dev/textures/krTextureLowLevel.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/textures/krDtmConfigVars.h"
#include "KR/dev/textures/krTextureFormat.h"
#include "KR/dev/textures/krTextureLocks.h"
#include "KR/dev/textures/krTextureRequester.h"
#include "KSL/core/crAllocator.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crText.h"
#include "KSL/io/ioSyncReader.h"

#include <cstring>

namespace KR {

CTextureLowLevel* g_pTextureLowLevel = nullptr;
std::atomic<bool> g_bDtmUseAsyncReader = true;

namespace {
const char* Extension(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    return dot ? dot + 1 : nullptr;
}
} // namespace

// The header manager is declared before the readers and so is built first, as both readers are
// given a reference to it. Both readers exist from the start, so scripts can switch between them
// at run time.
CTextureLowLevel::CTextureLowLevel()
    : m_headers(std::make_unique<CDDSHeaderManager>(*this)),
      m_syncReader(std::make_unique<CAsyncDDSReader>(KSL::CreateSyncReader(), *m_headers)),
      m_asyncReader(std::make_unique<CAsyncDDSReader>(KSL::CreateAsyncReader("", 1), *m_headers))
{}

CTextureLowLevel::~CTextureLowLevel()
{
    m_device = nullptr;
    // The readers stop writing into textures and buffers before those go.
    m_asyncReader.reset();
    m_syncReader.reset();
    // Goes after the readers, which were built on it.
    m_headers.reset();
    for (Entry& entry : m_entries) {
        if (entry.baseTexture)
            entry.baseTexture->Release();
        if (entry.texture)
            entry.texture->Release();
        // Frees a whole-file read that had not yet been turned into a texture.
        KSL::MemFree(entry.read.data);
    }
}

// Returns the id for a name, adding an entry the first time. The mode of the first request settles
// whether the entry is read in the background; later requests can only switch it between dynamic
// and static, or start a read that is due.
TextureId CTextureLowLevel::GetOrAddTexture(const char* name, TextureLoadMode mode)
{
    // Names that differ only in case share one entry.
    const KSL::StrID key(KSL::ToLower(name).c_str());
    const auto found = m_names.find(key);
    if (found == m_names.end()) {
        const TextureId id = TextureId(m_entries.size());
        m_names.emplace(key, id);
        Entry& entry = m_entries.emplace_back();
        entry.name = key;
        // A name that begins with the mark stands for a texture made in code: no file is looked
        // for and none is reported missing.
        const bool made = key.c_str()[0] == kMadeTextureMark;
        entry.path = made ? KSL::g_EmptyStrID : FindTextureFile(key);
        if (const char* requester = TextureRequester::Current())
            entry.requester = requester;
        // Once for each name: the error texture is drawn in its place. What asked for it is where the
        // game maker mends the name.
        if (entry.path == KSL::g_EmptyStrID && !made) {
            if (!entry.requester.empty())
                KSL_ERROR(KSL::g_catKR,
                          "Texture '%s', asked for by %s, is missing: no file of that name in the game's folders or "
                          "packs\n",
                          name, entry.requester.c_str());
            else
                KSL_ERROR(KSL::g_catKR,
                          "Texture '%s' is missing: no file of that name in the game's folders or packs\n", name);
        }
        // AsyncDeferred marks the entry but starts no read here; the next request for the same
        // name does, at the end of this method.
        entry.async = mode == TextureLoadMode::Async || mode == TextureLoadMode::AsyncDeferred;
        const char* extension = Extension(entry.path);
        // Only DDS and xtex files can be dynamic. Another file asked for as Dynamic becomes an
        // ordinary texture, loaded on first use.
        entry.dynamic = mode == TextureLoadMode::Dynamic && entry.path != KSL::g_EmptyStrID && extension &&
                        (std::strcmp(extension, "dds") == 0 || std::strcmp(extension, "xtex") == 0);
        if (mode == TextureLoadMode::Async) {
            // With no file to read, the entry must not look as if a background read would fill it.
            if (entry.path == KSL::g_EmptyStrID)
                entry.async = false;
            else
                StartFileRead(id);
        }
        return id;
    }

    const TextureId id = found->second;
    Entry& entry = m_entries[size_t(id)];
    const char* extension = Extension(entry.path);
    if (mode == TextureLoadMode::Dynamic && !entry.dynamic && entry.path != KSL::g_EmptyStrID && extension &&
        (strcasecmp(extension, "dds") == 0 || strcasecmp(extension, "xtex") == 0)) {
        KSL_PRINTF(KSL::g_catKR, "LowLevel::warring: texture %s switched to DYNAMIC mode\n", name);
        entry.dynamic = true;
        // The texture loaded so far is released, as the entry is now to be filled as a dynamic
        // one. The switch back to static keeps what is loaded.
        UnloadTexture(id);
    } else if (mode == TextureLoadMode::Static && entry.dynamic) {
        KSL_PRINTF(KSL::g_catKR, "LowLevel::warring: texture %s switched to STATIC mode\n", name);
        entry.dynamic = false;
    }
    // Starts the read of a deferred entry, or of one whose texture was unloaded, unless one is
    // running or the file is known not to decode.
    if (entry.async && !entry.baseTexture && !entry.undecodable && entry.readRequest == -1)
        StartFileRead(id);
    return id;
}

TextureId CTextureLowLevel::FindTextureId(const char* name) const
{
    if (!name)
        return kNoTexture;
    const auto found = m_names.find(KSL::StrID(KSL::ToLower(name).c_str()));
    return found == m_names.end() ? kNoTexture : found->second;
}

// Entries read in the background or filled by their creator are returned as they stand, so their
// size may still be 0.
CTextureLowLevel::Entry& CTextureLowLevel::GetEntry(TextureId id)
{
    Entry& entry = m_entries[size_t(id)];
    if (!entry.infoKnown && !entry.async && !entry.external)
        ReadImageInfo(id);
    return entry;
}

// Loads the file on first use and keeps the result. Null for a background entry whose read is not
// over, for a missing file and for one that failed before; the table keeps its own reference to
// what it returns.
plat::GfxTexture* CTextureLowLevel::GetDeviceTexture(TextureId id)
{
    Entry& entry = m_entries[size_t(id)];
    if (!entry.external && !entry.baseTexture && !entry.async && !entry.undecodable &&
        entry.path != KSL::g_EmptyStrID) {
        entry.baseTexture = LoadTextureFile(entry);
        // Failure to read or decode is remembered, so later draws get null without touching the
        // file.
        entry.undecodable = !entry.baseTexture;
    }
    return entry.baseTexture;
}

// Releases the textures but keeps the entry, so its id, name and path stay valid and the next use
// loads it again. An id outside the table is ignored.
void CTextureLowLevel::UnloadTexture(TextureId id)
{
    if (!IsValid(id))
        return;
    Entry& entry = m_entries[size_t(id)];
    if (entry.baseTexture)
        entry.baseTexture->Release();
    if (entry.texture)
        entry.texture->Release();
    entry.baseTexture = nullptr;
    entry.texture = nullptr;
    // Unloaded to be read again (its file changed): a file that did not decode gets another try.
    entry.undecodable = false;
}

void CTextureLowLevel::UnloadAll()
{
    // An external entry is never loaded again from a path: its creator filled it (the sky, custom
    // and synthetic textures), so unloading it would leave the missing-texture picture for good.
    for (size_t id = 0; id < m_entries.size(); ++id)
        if (!m_entries[id].external)
            UnloadTexture(TextureId(id));
}

// Adds an entry without a name, so FindTextureId cannot find it; its creator must keep the id and
// fill in the texture.
TextureId CTextureLowLevel::AddEntry()
{
    Entry& entry = m_entries.emplace_back();
    entry.aliasChecked = true;
    entry.external = true;
    return TextureId(m_entries.size() - 1);
}

// False for an entry without a path as well, which includes one whose last read failed, since
// PollAsyncRead clears the path.
bool CTextureLowLevel::IsIdle(TextureId id) const
{
    const Entry& entry = m_entries[size_t(id)];
    return entry.path != KSL::g_EmptyStrID && entry.readRequest == -1;
}

// Returns the reader's request number without storing it. PollAsyncRead looks at the entry's
// readRequest, so the caller has to put it there.
int32_t CTextureLowLevel::RequestLevels(TextureId id, plat::GfxTexture* target)
{
    KSL::ScopedLock lock(g_TexturePathLock);
    return SelectedReader().Request(false, target, m_entries[size_t(id)].path);
}

// Reports the state of the entry's DDS read and closes it once it is over. With no read in
// progress the answer is kLost, and the entry is unchanged.
int CTextureLowLevel::PollAsyncRead(TextureId id)
{
    Entry& entry = m_entries[size_t(id)];
    if (entry.readRequest == -1)
        return CAsyncDDSReader::kLost;
    const int status = SelectedReader().Poll(entry.readRequest);
    if (status != CAsyncDDSReader::kPending) {
        entry.readRequest = -1;
        if (status != CAsyncDDSReader::kDone) {
            // Without a path the entry is not loaded again, and loadError keeps the reason for
            // whoever asks later.
            entry.path = KSL::g_EmptyStrID;
            entry.loadError = TextureErrors::kLoadFailed;
        }
    }
    return status;
}

// Makes a square texture in the managed pool, or in the default pool with dynamic usage, as the
// configuration says. The caller owns it.
plat::GfxTexture* CTextureLowLevel::CreateDynamicTexture(plat::GfxFormat format, uint32_t size)
{
    plat::GfxResult result = plat::GfxResult::InvalidCall;
    plat::GfxTexture* texture = nullptr;
    if (m_device) {
        if (cv::kr_EvictManagedAtCreate != 0)
            m_device->EvictManagedResources();
        const bool managed = cv::DTM_UseManagedPool != 0;
        result = m_device->CreateTexture(size, size, 0, managed ? 0 : plat::GfxUsage::Dynamic, format,
                                         managed ? plat::GfxPool::Managed : plat::GfxPool::Default, &texture);
    }
    if (plat::GfxFailed(result)) {
        LogError(int32_t(result), "Creation of texture (%d x %d) for low level texture manager failed!", int(size),
                 int(size));
        // Tells the rest of the renderer that a resource could not be made; having no device
        // counts as such a failure too.
        g_bResourceFailure = true;
        return nullptr;
    }
    return texture;
}

void CTextureLowLevel::SetDevice(plat::GfxDevice* device)
{
    // Both readers get the device, so switching between them needs no further setup. A null device
    // leaves both maximum sizes at 0, which FitToDevice takes as no limit.
    m_device = device;
    m_syncReader->SetDevice(device);
    m_asyncReader->SetDevice(device);
    const plat::GfxCaps caps = device ? device->GetDeviceCaps() : plat::GfxCaps{};
    m_maxWidth = int32_t(caps.maxTextureWidth);
    m_maxHeight = int32_t(caps.maxTextureHeight);
}

// Limits the width first and then the height, scaling the other side each time. With a maximum of
// 2048 x 2048, 4096 x 8192 becomes 2048 x 4096 and then 1024 x 2048. The products are 64-bit
// because two large sides can overflow 32 bits.
bool CTextureLowLevel::FitToDevice(int32_t& width, int32_t& height) const
{
    bool changed = false;
    if (m_maxWidth > 0 && width > m_maxWidth) {
        height = int32_t(int64_t(height) * m_maxWidth / width);
        width = m_maxWidth;
        changed = true;
    }
    if (m_maxHeight > 0 && height > m_maxHeight) {
        width = int32_t(int64_t(width) * m_maxHeight / height);
        height = m_maxHeight;
        changed = true;
    }
    return changed;
}

void CTextureLowLevel::AddKnownFile(const char* path)
{
    m_knownFiles.insert(KSL::StrID(KSL::ToLower(path).c_str()));
}

void CTextureLowLevel::DumpTextures() const
{
    const auto dump = [this](bool packed) {
        for (const Entry& entry : m_entries) {
            if (!entry.baseTexture)
                continue;
            const size_t length = std::strlen(entry.path);
            // The length is tested first, as a shorter path, such as an external entry's empty
            // one, has no three last characters to compare.
            const bool isPacked = length >= 3 && std::strcmp(entry.path.c_str() + length - 3, "ptc") == 0;
            if (isPacked == packed)
                KSL_PRINTF(KSL::g_catKR, "%dK - %s", int(TextureByteSize(entry.format, entry.width, entry.height)),
                           entry.path.c_str());
        }
    };
    KSL_PRINTF(KSL::g_catKR, "-----------Non-.ptc textures is LLTM:");
    dump(false);
    KSL_PRINTF(KSL::g_catKR, "-----------.ptc textures is LLTM:");
    dump(true);
}

} // namespace KR
