/*
 * Loads mip levels of DDS files into textures in the background. A request whose header is cached
 * starts its level reads at once; otherwise it reads the header first, and the Poll that sees it
 * arrive starts the levels. Level reads write into memory locked on the destination, which is the
 * target itself or a pooled staging texture copied over at the end. A request must be polled until
 * it ends or be cancelled, because that is what unlocks its levels, returns its staging texture
 * and drops its reference on the target.
 */
#include "KR/dev/textures/krAsyncDDSReader.h"

#include "KR/dev/textures/krDDSHeaderManager.h"
#include "KR/dev/textures/krDtmConfigVars.h"
#include "KSL/core/crDebug.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxFormat.h"

#include <algorithm>
#include <cstring>

namespace KR {

namespace {
// The staging pool keeps at most this many textures of one format and width.
constexpr int kStagingPerWidth = 2;
// From 1024 texels of width one staging texture per format and width is allowed, so such staged
// requests run at most one at a time.
constexpr int kStagingPerLargeWidth = 1;
constexpr uint32_t kLargeWidth = 1024;
} // namespace

void CopySurfaceLevel(plat::GfxSurface* source, plat::GfxSurface* target)
{
    // This path copies on the CPU through two locks, while the other hands the copy to the device.
    // If either lock fails the target stays as it was and the caller is not told.
    if (cv::DTM_UseManagedPool != 0) {
        plat::GfxLockedRect from, to;
        if (plat::GfxFailed(source->LockRect(&from, nullptr, 0)))
            return;
        if (plat::GfxOk(target->LockRect(&to, nullptr, 0))) {
            const plat::GfxSurfaceDesc& desc = source->GetDesc();
            // Rows here are rows of 4x4 blocks, at least one: a level 2 texels high gives 2 / 4 =
            // 0, raised to 1. Taking the smaller row count and the smaller pitch keeps the copy
            // inside both surfaces.
            const uint32_t rows =
                std::min(std::max<uint32_t>(1, desc.height / 4), std::max<uint32_t>(1, target->GetDesc().height / 4));
            const size_t rowBytes = size_t(std::min(from.pitch, to.pitch));
            for (uint32_t i = 0; i < rows; ++i)
                std::memcpy(static_cast<uint8_t*>(to.bits) + size_t(i) * to.pitch,
                            static_cast<const uint8_t*>(from.bits) + size_t(i) * from.pitch, rowBytes);
            target->UnlockRect();
        }
        source->UnlockRect();
        return;
    }
    const plat::GfxPoint origin{};
    source->GetDevice()->UpdateSurface(source, nullptr, target, &origin);
}

CAsyncDDSReader::CAsyncDDSReader(std::unique_ptr<KSL::IAsyncReader> reader, CDDSHeaderManager& headers)
    : m_reader(std::move(reader)), m_headers(headers)
{}

CAsyncDDSReader::~CAsyncDDSReader()
{
    // Cancel erases the entry it is given, so the loop takes the first one anew each time. It
    // still uses the file reader and the staging textures, so both must outlive this loop.
    while (!m_requests.empty())
        Cancel(m_requests.begin()->first);
    m_reader.reset();
    for (Staging& staging : m_staging)
        staging.texture->Release();
}

int32_t CAsyncDDSReader::Request(bool direct, plat::GfxTexture* target, const char* name)
{
    if (!target || !name)
        return -1;
    ReadRequest request;
    request.target = target;
    request.name = name;
    request.direct = direct;
    // Forget gives this reference back when the request ends; the failure path below does so when
    // nothing started.
    target->AddRef();

    // Only the cache is consulted while a request starts: a missing header is read by the reader.
    g_bDDSHeaderReadsAllowed = false;
    bool started = true;
    if (const std::optional<DDSHeaderInfo> header = m_headers.GetHeader(name)) {
        started = StartMipReads(request, *header);
    } else {
        // The buffer lives on the heap, so the address handed to the reader stays good when the
        // request is moved into the map.
        request.header = std::make_unique<uint8_t[]>(kDDSHeaderSize);
        request.headerRead = m_reader->Request(name, 0, kDDSHeaderSize, request.header.get(), 0);
        started = request.headerRead != 0;
    }
    g_bDDSHeaderReadsAllowed = true;

    // StartMipReads also returns true when no staging texture was free or no level fitted. Without
    // a header read or a level read there would be nothing to poll for.
    if (!started || (!request.header && request.reads.empty())) {
        AbandonReads(request);
        target->Release();
        return -1;
    }
    const int32_t id = m_nextId;
    // Ids wrap from INT32_MAX to 0 and are never negative, which keeps -1 free for failure.
    m_nextId = m_nextId == INT32_MAX ? 0 : m_nextId + 1;
    m_requests.emplace(id, std::move(request));
    return id;
}

plat::GfxTexture* CAsyncDDSReader::Destination(const ReadRequest& request) const
{
    if (request.direct)
        return request.target;
    // Staging is held as an index because the pool's vector may move its elements when it grows.
    return request.staging >= 0 ? m_staging[size_t(request.staging)].texture : nullptr;
}

// Walks the file's levels from the largest down, skipping those wider than the limit and
// requesting the rest into consecutive destination levels. True may still leave the request
// without reads, so callers also check the list.
bool CAsyncDDSReader::StartMipReads(ReadRequest& request, DDSHeaderInfo header)
{
    request.reads.clear();
    plat::GfxSurfaceDesc targetDesc;
    if (plat::GfxFailed(request.target->GetLevelDesc(0, &targetDesc)) || header.format != targetDesc.format ||
        !EnsureDDSLinearSize(header, targetDesc.format))
        return false;
    if (!request.direct)
        request.staging = AcquireStaging(targetDesc.format, targetDesc.width, targetDesc.height);
    plat::GfxTexture* destination = Destination(request);
    if (!destination)
        return true;

    const uint64_t minBlock = targetDesc.format == plat::GfxFormat::DXT1 ? 8 : 16;
    // A minimum of at least 1 ends the loop once halving brings the size to 0. A negative maxSize
    // leaves the target's width as the limit.
    const uint32_t minSize = uint32_t(std::max(request.minSize, 1));
    uint32_t limit = targetDesc.width;
    if (request.maxSize >= 0 && uint32_t(request.maxSize) < limit)
        limit = uint32_t(request.maxSize);
    uint64_t size = header.width;
    uint64_t bytes = header.pitchOrLinearSize;
    if (header.flags & DDSFlags::kPitch)
        bytes *= header.width;
    uint64_t offset = kDDSHeaderSize;
    uint32_t level = 0;
    for (uint32_t fileLevel = 0; size >= minSize && fileLevel < header.mipCount && level < destination->GetLevelCount();
         ++fileLevel) {
        // With a 1024x1024 DXT1 file and a 256 wide target, levels 1024 and 512 only advance the
        // offset, by 524288 and 131072 bytes; the 256 level, 32768 bytes, is read into level 0.
        if (size <= limit) {
            plat::GfxSurfaceDesc levelDesc;
            destination->GetLevelDesc(level, &levelDesc);
            // A header whose levels are larger than the texture's, or lie beyond what a file can
            // hold, is refused rather than read past the locked memory.
            if (bytes > plat::GfxSurfaceBytes(levelDesc.format, levelDesc.width, levelDesc.height) ||
                offset + bytes > UINT32_MAX) {
                AbandonReads(request);
                return false;
            }
            plat::GfxLockedRect locked;
            if (plat::GfxOk(destination->LockRect(level, &locked, nullptr, 0))) {
                LevelRead read;
                read.level = level;
                read.locked = true;
                read.id = m_reader->Request(request.name.c_str(), uint32_t(offset), uint32_t(bytes), locked.bits, 0);
                if (read.id == 0)
                    KSL_ERROR(KSL::g_catDebug, "async read failed");
                // A refused read is listed too, since its level is locked and has to be unlocked
                // with the others.
                request.reads.push_back(read);
            }
            ++level;
        }
        offset += bytes;
        size /= 2;
        // Half the width and height is a quarter of the bytes, but a level never takes less than
        // one block: DXT1 goes from 8 bytes at 4x4 to 2 at 2x2, which the width flag's branch
        // raises to 8.
        bytes /= 4;
        if (header.flags & DDSFlags::kWidth)
            bytes = std::max(bytes, minBlock);
    }
    return true;
}

int32_t CAsyncDDSReader::AcquireStaging(plat::GfxFormat format, uint32_t width, uint32_t height)
{
    int sameWidth = 0;
    for (size_t i = 0; i < m_staging.size(); ++i) {
        Staging& staging = m_staging[i];
        if (staging.format != format || staging.width != width)
            continue;
        if (!staging.inUse && staging.height == height) {
            staging.inUse = true;
            return int32_t(i);
        }
        // Textures in use and free ones of another height both count towards the limit.
        ++sameWidth;
    }
    if (sameWidth >= (width >= kLargeWidth ? kStagingPerLargeWidth : kStagingPerWidth) || !m_device)
        return -1;
    plat::GfxTexture* texture = nullptr;
    if (plat::GfxFailed(m_device->CreateTexture(width, height, 0, 0, format, plat::GfxPool::SystemMem, &texture)))
        return -1;
    m_staging.push_back({texture, format, true, width, height});
    return int32_t(m_staging.size() - 1);
}

void CAsyncDDSReader::AbandonReads(ReadRequest& request)
{
    plat::GfxTexture* destination = Destination(request);
    // Reads are cancelled before their level is unlocked, because they write into the locked
    // memory.
    for (LevelRead& read : request.reads) {
        if (read.status == kPending && read.id != 0)
            m_reader->Cancel(read.id);
        if (read.locked && destination)
            destination->UnlockRect(read.level);
        read.locked = false;
    }
    request.reads.clear();
    if (request.header && request.headerRead != 0)
        m_reader->Cancel(request.headerRead);
    request.header.reset();
    if (request.staging >= 0)
        m_staging[size_t(request.staging)].inUse = false;
    request.staging = -1;
}

// Drops only the reference and the entry; locks, reads and staging must have been dealt with
// before.
void CAsyncDDSReader::Forget(int32_t id)
{
    const auto found = m_requests.find(id);
    if (found == m_requests.end())
        return;
    found->second.target->Release();
    m_requests.erase(found);
}

int CAsyncDDSReader::Poll(int32_t id)
{
    const auto found = m_requests.find(id);
    if (found == m_requests.end())
        return kLost;
    ReadRequest& request = found->second;
    if (request.header) {
        const int status = m_reader->Update(request.headerRead);
        if (status == KSL::IAsyncReader::kPending)
            return kPending;
        DDSHeaderInfo header;
        const bool valid =
            status == KSL::IAsyncReader::kDone && ParseDDSHeader(request.header.get(), kDDSHeaderSize, &header);
        if (valid)
            m_headers.AddHeader(request.header.get(), kDDSHeaderSize, request.name.c_str());
        // Freeing the buffer ends the header stage, so later polls go to the level reads and
        // AbandonReads does not cancel a header read that is already over.
        request.header.reset();
        int result = status == KSL::IAsyncReader::kDone ? int(kFailed) : status;
        if (valid && StartMipReads(request, header) && !request.reads.empty())
            result = kPending;
        if (result != kPending) {
            AbandonReads(request);
            Forget(id);
        }
        return result;
    }
    const int result = PollMipReads(request);
    if (result != kPending)
        Forget(id);
    return result;
}

int CAsyncDDSReader::PollMipReads(ReadRequest& request)
{
    bool failed = false, lost = false, pending = false;
    for (LevelRead& read : request.reads) {
        // The file reader's status is stored unchanged, so its values have to agree with this
        // class's poll results.
        if (read.status == kPending)
            read.status = m_reader->Update(read.id);
        failed |= read.status == kFailed;
        lost |= read.status == kLost;
        pending |= read.status == kPending;
    }
    if (!failed && !lost && pending)
        return kPending;
    plat::GfxTexture* source = Destination(request);
    if (!source)
        return kFailed;

    // The source is unlocked before the copy below, which may lock the same levels again.
    for (LevelRead& read : request.reads) {
        if (failed && read.status == kPending)
            m_reader->Cancel(read.id);
        if (read.locked)
            source->UnlockRect(read.level);
        read.locked = false;
    }
    if (!request.direct && !failed && !lost) {
        // Finds the target level as wide as the source's top level. Staging is made at the
        // target's full width, which gives 0; a 256 wide source for a 512 wide target would give
        // 1.
        uint32_t first = 0;
        while (first < request.target->GetLevelCount() &&
               plat::GfxMipSize(request.target->Width(), first) != source->Width())
            ++first;
        for (const LevelRead& read : request.reads) {
            plat::GfxSurface* from = nullptr;
            plat::GfxSurface* to = nullptr;
            if (plat::GfxFailed(source->GetSurfaceLevel(read.level, &from)))
                break;
            if (plat::GfxFailed(request.target->GetSurfaceLevel(first + read.level, &to))) {
                from->Release();
                break;
            }
            CopySurfaceLevel(from, to);
            from->Release();
            to->Release();
        }
    }
    // Returned only after the copy, so that no other request can read into the texture while it is
    // still needed.
    if (request.staging >= 0)
        m_staging[size_t(request.staging)].inUse = false;
    request.staging = -1;
    return failed ? kFailed : lost ? kLost : kDone;
}

void CAsyncDDSReader::Cancel(int32_t id)
{
    const auto found = m_requests.find(id);
    if (found == m_requests.end())
        return;
    AbandonReads(found->second);
    Forget(id);
}

} // namespace KR
