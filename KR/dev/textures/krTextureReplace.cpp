// Pointing an entry at another DDS file and reading that file straight into the entry's texture.
#include "KR/dev/textures/krTextureLocks.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "platform/sys/sysThread.h"

namespace KR {

// Changes nothing in the entry, so QueueReplacement can call it off the render thread and
// PrepareReplace can repeat it later, when the entry may have changed. The id must be valid, since
// it indexes m_entries directly.
const char* CTextureLowLevel::CheckReplace(KSL::StrID path, TextureId id)
{
    if (path == KSL::g_EmptyStrID)
        return TextureErrors::kPathNotFound;
    const std::optional<DDSHeaderInfo> header = m_headers->GetHeader(path);
    if (!header)
        return TextureErrors::kNoHeader;
    const Entry& entry = m_entries[size_t(id)];
    // An entry without a texture takes the file's size and format.
    if (entry.baseTexture && (entry.width != int32_t(header->width) || entry.height != int32_t(header->height) ||
                              entry.levels != int32_t(header->mipCount)))
        return TextureErrors::kSizeDiffers;
    if (entry.baseTexture && entry.format != header->format)
        return TextureErrors::kFormatDiffers;
    // One read per entry at a time; a second would overwrite the request number of the first.
    if (entry.readRequest != -1)
        return TextureErrors::kInUse;
    return nullptr;
}

const char* CTextureLowLevel::PrepareReplace(KSL::StrID path, TextureId id)
{
    if (const char* error = CheckReplace(path, id))
        return error;
    Entry& entry = m_entries[size_t(id)];
    // CheckReplace has already matched the file to this texture, so it is reused and nothing is
    // created.
    if (entry.baseTexture)
        return nullptr;
    const std::optional<DDSHeaderInfo> header = m_headers->GetHeader(path);
    plat::GfxTexture* texture = nullptr;
    if (!m_device || plat::GfxFailed(m_device->CreateTexture(header->width, header->height, header->mipCount, 0,
                                                             header->format, plat::GfxPool::Managed, &texture)))
        return TextureErrors::kCreateFailed;
    // Gives up the old reference before the pointer is overwritten, or it would leak.
    if (entry.texture)
        entry.texture->Release();
    entry.texture = texture;
    // Both fields hold the same texture, and each needs a reference of its own: the one from
    // creation goes to entry.texture, this one to baseTexture.
    texture->AddRef();
    entry.baseTexture = texture;
    entry.width = int32_t(header->width);
    entry.height = int32_t(header->height);
    entry.levels = int32_t(header->mipCount);
    entry.format = header->format;
    return nullptr;
}

const char* CTextureLowLevel::StartReplace(TextureId id, const char* name, KSL::StrID& path)
{
    path = ResolvePath(name);
    Entry& entry = m_entries[size_t(id)];
    // An entry without a file and a name without one differ: that is a missing file.
    if (path != KSL::g_EmptyStrID && path == entry.path)
        return nullptr;
    if (const char* error = PrepareReplace(path, id))
        return error;
    KSL::ScopedLock lock(g_TexturePathLock);
    entry.readRequest = SelectedReader().Request(true, entry.texture, path);
    if (entry.readRequest == -1)
        return TextureErrors::kLoadFailed;
    // Set only once the read was accepted. Had it been set earlier, a refused request would leave
    // the new path behind, and a retry would return success at the path comparison above without
    // reading.
    entry.path = path;
    entry.loadError = nullptr;
    return nullptr;
}

const char* CTextureLowLevel::ReplaceFile(TextureId id, const char* name)
{
    KSL::StrID path;
    return StartReplace(id, name, path);
}

const char* CTextureLowLevel::ReplaceFileNow(TextureId id, const char* name)
{
    KSL::StrID path;
    if (const char* error = StartReplace(id, name, path))
        return error;
    if (!IsReadPending(id))
        return nullptr; // the entry already showed that file
    KSL::ScopedLock lock(g_TexturePathLock);
    int status;
    // Polls here instead of waiting for Update, so the caller gets the final result.
    while ((status = PollAsyncRead(id)) == CAsyncDDSReader::kPending)
        plat::SleepMs(1);
    return status == CAsyncDDSReader::kDone ? nullptr : TextureErrors::kLoadFailed;
}

TextureId CTextureLowLevel::LoadNew(const char* name)
{
    const TextureId id = AddEntry();
    if (PrepareReplace(ResolvePath(name), id)) {
        UnloadTexture(id);
        // Takes back the entry just added. TextureManager::LoadNew holds g_TextureLock throughout,
        // so no other entry can have followed it, and its id was never handed out.
        m_entries.pop_back();
        return kNoTexture;
    }
    return id;
}

} // namespace KR
