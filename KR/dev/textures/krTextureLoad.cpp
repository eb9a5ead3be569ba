// Loading textures from their files: image information, synchronous loads and whole-file
// background reads.
#include "KR/dev/textures/krNormalMapDXT5.h"
#include "KR/dev/textures/krTextureFiles.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KSL/core/crAllocator.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crRenderLog.h"
#include "platform/image/imgFile.h"
#include "platform/image/imgTGA.h"
#include "platform/image/imgTexture.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace KR {

namespace {
// Enough for the headers of the image formats, and of a JPEG's markers before its frame in most files.
constexpr uint32_t kImageHeaderBytes = 64 * 1024;

// Compares what follows the last dot, in any case; a path without a dot has no extension.
bool HasExtension(const char* path, const char* extension)
{
    const char* dot = std::strrchr(path, '.');
    return dot && strcasecmp(dot + 1, extension) == 0;
}

// Normal maps keep their own size: their pixels are read at the file's row length.
plat::GfxResult LoadNormalMap(plat::GfxDevice& device, const std::vector<uint8_t>& bytes, plat::GfxTexture** out)
{
    plat::Image image;
    // The caller treats this result like any other decoding failure: it logs the file and returns
    // no texture.
    if (!plat::ReadTGA(bytes.data(), bytes.size(), &image))
        return plat::GfxResult::InvalidCall;
    return CreateNormalMapDXT5(device, image.Width(), image.Height(), 4, false, image.Bits(0, 0), out);
}
// Every draw asks again for a texture it has not got: its file is named in the log the first time.
const char* ReportUndecodable(CTextureLowLevel::Entry& entry)
{
    // Stops the repeats: ReadImageInfo, GetDeviceTexture and ServiceRead all test this flag before
    // they touch the file again. UnloadTexture clears it.
    entry.undecodable = true;
    if (entry.requester.empty())
        KSL_ERROR(KSL::g_catKR, "Can't get image info for texture %s (file name: %s): the file is not an image\n",
                  entry.name.c_str(), entry.path.c_str());
    else
        KSL_ERROR(KSL::g_catKR,
                  "Can't get image info for texture %s (file name: %s), asked for by %s: the file is not an image\n",
                  entry.name.c_str(), entry.path.c_str(), entry.requester.c_str());
    return KSL::Error::InvalidFormat;
}
} // namespace

// Fills the entry's size and format from the cheapest source that knows them: the header cache,
// then the DDS header, then the first bytes of the file, then the whole file. A null result does
// not by itself mean that the information is known; infoKnown tells that.
const char* CTextureLowLevel::ReadImageInfo(TextureId id)
{
    Entry& entry = m_entries[size_t(id)];
    // Without a path there is nothing to read, and a background entry gets its information from
    // ServiceRead once its texture exists. Both leave infoKnown false.
    if (entry.path == KSL::g_EmptyStrID || entry.async)
        return nullptr;
    if (entry.undecodable)
        return KSL::Error::InvalidFormat;
    if (const DDSHeaderInfo* cached = m_headers->FindCached(entry.path)) {
        entry.width = int32_t(cached->width);
        entry.height = int32_t(cached->height);
        entry.format = cached->format;
        entry.levels = kUnknownLevels;
        entry.infoKnown = true;
        return nullptr;
    }
    int32_t width = 0, height = 0;
    plat::GfxFormat format = plat::GfxFormat::Unknown;
    if (HasExtension(entry.path, "dds")) {
        const std::optional<DDSHeaderInfo> header = m_headers->GetHeader(entry.path);
        if (!header)
            return ReportUndecodable(entry);
        width = int32_t(header->width);
        height = int32_t(header->height);
        // An .xtex file takes neither branch: it is recorded as 0 x 0 with an Unknown format, and
        // infoKnown keeps GetEntry from asking again.
        format = header->format;
    } else if (!HasExtension(entry.path, "xtex")) {
        // The headers that tell an image's size and format come first in every format read here:
        // the file is read whole only when its first bytes do not tell them.
        std::vector<uint8_t> bytes;
        bool whole = false;
        // A failed read is not marked undecodable, so the next GetEntry tries the file again.
        if (const char* error = ReadTextureFileStart(entry.path, kImageHeaderBytes, bytes, whole))
            return error;
        plat::ImageInfo info;
        bool known = plat::GetImageInfoFromMemory(bytes.data(), bytes.size(), &info);
        // A file of up to 64 KB was already read whole, so a second read could add nothing. A
        // larger one may hold its size further in, such as a JPEG with long markers before its
        // frame.
        if (!known && !whole) {
            if (const char* error = ReadWholeTextureFile(entry.path, bytes))
                return error;
            known = plat::GetImageInfoFromMemory(bytes.data(), bytes.size(), &info);
        }
        if (!known)
            return ReportUndecodable(entry);
        width = int32_t(info.width);
        height = int32_t(info.height);
        format = info.format;
    }
    // Records the size the texture will have on this device, not the one in the file.
    FitToDevice(width, height);
    entry.width = width;
    entry.height = height;
    entry.format = format;
    entry.levels = kUnknownLevels;
    entry.infoKnown = true;
    return nullptr;
}

// Returns true only when the size had to shrink. False covers both a size that already fits and
// data that is no image; callers tell them apart by width and height, which are 0 in the second
// case.
bool CTextureLowLevel::GetClampedImageInfo(const uint8_t* data, size_t size, int32_t& width, int32_t& height) const
{
    plat::ImageInfo info;
    if (!plat::GetImageInfoFromMemory(data, size, &info)) {
        width = height = 0;
        return false;
    }
    width = int32_t(info.width);
    height = int32_t(info.height);
    return FitToDevice(width, height);
}

// Picks the decoder by the path: ".cube" anywhere in it makes a cube texture, otherwise
// ".norm.tga" makes a normal map, and the rest load as plain images. The caller owns the returned
// reference. Null means that the file could not be read or decoded, or that there is no device.
plat::GfxTexture* CTextureLowLevel::LoadTextureFile(const Entry& entry)
{
    std::vector<uint8_t> bytes;
    if (ReadWholeTextureFile(entry.path, bytes))
        return nullptr;
    plat::GfxTexture* texture = nullptr;
    plat::GfxResult result = plat::GfxResult::InvalidCall;
    if (m_device) {
        if (std::strstr(entry.path, ".cube")) {
            result = plat::CreateCubeTextureFromMemory(*m_device, bytes.data(), bytes.size(), &texture);
        } else if (std::strstr(entry.path, ".norm.tga")) {
            result = LoadNormalMap(*m_device, bytes, &texture);
        } else {
            int32_t width = 0, height = 0;
            const bool fitted = GetClampedImageInfo(bytes.data(), bytes.size(), width, height);
            // A size is passed only when the image had to be shrunk to the device's maximum;
            // otherwise both are 0.
            result = plat::CreateTextureFromMemory(*m_device, bytes.data(), bytes.size(), fitted ? width : 0,
                                                   fitted ? height : 0, 0, 0, plat::GfxFormat::Unknown,
                                                   plat::GfxPool::Managed, nullptr, &texture);
        }
    }
    if (plat::GfxFailed(result)) {
        KSL_ERROR(KSL::g_catKR, "Texture file '%s' cannot be decoded: the checkerboard stands in for it\n",
                  entry.path.c_str());
        return nullptr;
    }
    return texture;
}

// Starts a whole-file read into the entry's own buffer and queues the id for ServiceReadQueue. The
// reader keeps the buffer's address, so the entry must stay in place until the read is over.
void CTextureLowLevel::StartFileRead(TextureId id)
{
    Entry& entry = m_entries[size_t(id)];
    const uint32_t request = SelectedReader().FileReader().ReadToBuffer(entry.path, &entry.read, 0);
    if (request == KSL::IAsyncReader::kRefused)
        return; // the synchronous reader reads no whole files in the background
    entry.readRequest = int32_t(request);
    // A read started again from the queue finds its id already there. A second copy would have the
    // entry serviced twice in a pass.
    if (std::find(m_readQueue.begin(), m_readQueue.end(), id) == m_readQueue.end())
        m_readQueue.push_back(id);
}

// Moves one background entry a step on: starts its read, waits for it, or turns the finished bytes
// into a texture. It does not block on the file.
void CTextureLowLevel::ServiceRead(TextureId id)
{
    Entry& entry = m_entries[size_t(id)];
    if (!entry.async)
        return;
    if (entry.readRequest == -1) {
        if (!entry.baseTexture && !entry.undecodable)
            StartFileRead(id);
        return;
    }
    const int status = SelectedReader().FileReader().Update(uint32_t(entry.readRequest));
    if (status == KSL::IAsyncReader::kPending)
        return;
    // A read that failed, or one that ended while there is no device, only drops its buffer below.
    // The entry stays queued and the next pass starts the read again.
    if (status == KSL::IAsyncReader::kDone && m_device) {
        const auto* data = static_cast<const uint8_t*>(entry.read.data);
        int32_t width = 0, height = 0;
        GetClampedImageInfo(data, entry.read.size, width, height);
        plat::GfxTexture* texture = nullptr;
        // Zero sizes mean that the bytes are no image, so decoding is not tried.
        if (width > 0 && height > 0 &&
            plat::GfxOk(plat::CreateTextureFromMemory(*m_device, data, entry.read.size, uint32_t(width),
                                                      uint32_t(height), 0, 0, plat::GfxFormat::Unknown,
                                                      plat::GfxPool::Managed, nullptr, &texture))) {
            // Taken from the texture made, which may differ from the file in size and format.
            entry.width = int32_t(texture->Width());
            entry.height = int32_t(texture->Height());
            entry.format = texture->Format();
            entry.levels = kUnknownLevels;
            entry.infoKnown = true;
            if (entry.baseTexture)
                entry.baseTexture->Release();
            entry.baseTexture = texture;
        } else {
            // Read again it would fail again, on every frame that asks for it.
            ReportUndecodable(entry);
        }
    }
    KSL::MemFree(entry.read.data);
    // Clearing the buffer keeps the destructor from freeing it a second time, and -1 lets a later
    // read start.
    entry.read = {};
    entry.readRequest = -1;
}

void CTextureLowLevel::ServiceReadQueue()
{
    // Finished entries are replaced by the last one, and the index stays put so that the moved id
    // is serviced too: with 5, 8, 9 queued and 5 done, the queue becomes 9, 8 and 9 comes next.
    // Order is not kept.
    for (size_t i = 0; i < m_readQueue.size();) {
        ServiceRead(m_readQueue[i]);
        const Entry& entry = m_entries[size_t(m_readQueue[i])];
        if (entry.baseTexture || entry.undecodable) {
            m_readQueue[i] = m_readQueue.back();
            m_readQueue.pop_back();
        } else {
            ++i;
        }
    }
}

} // namespace KR
