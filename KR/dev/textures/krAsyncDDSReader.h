#pragma once
// Reads the mip levels of a DDS file that fit a target texture straight into locked texture
// memory, through a file reader: directly into the target, or into a system-memory staging
// texture that is copied into the target once every level has arrived.
#include "KR/dev/textures/krDDSHeader.h"
#include "KSL/io/ioAsyncReader.h"
#include "platform/gfx/gfxResources.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace KR {

class CDDSHeaderManager;

// Copies one level of a texture into a level of the same size and format of another.
void CopySurfaceLevel(plat::GfxSurface* source, plat::GfxSurface* target);

class CAsyncDDSReader {
public:
    // Poll results.
    enum : int { kLost = 0, kPending = 1, kDone = 2, kFailed = -1 };

    CAsyncDDSReader(std::unique_ptr<KSL::IAsyncReader> reader, CDDSHeaderManager& headers);
    virtual ~CAsyncDDSReader();

    void SetDevice(plat::GfxDevice* device) { m_device = device; }
    KSL::IAsyncReader& FileReader() { return *m_reader; }

    // Starts reading the levels of the file `name` that fit `target`; -1 when nothing could start.
    // The request holds a reference on the target until it ends.
    int32_t Request(bool direct, plat::GfxTexture* target, const char* name);
    // kPending, kDone (every level in place), kFailed, or kLost for an unknown id or a read the
    // file reader no longer knows. Ended requests are forgotten.
    int Poll(int32_t id);
    void Cancel(int32_t id);

    // Staging textures made so far (they live as long as the reader).
    size_t StagingCount() const { return m_staging.size(); }

private:
    struct LevelRead {
        uint32_t id = 0;
        int status = kPending;
        uint32_t level = 0; // of the destination
        bool locked = false;
    };
    struct ReadRequest {
        plat::GfxTexture* target = nullptr;
        std::string name;
        int32_t minSize = -1, maxSize = -1;
        std::unique_ptr<uint8_t[]> header; // while the header is being read
        uint32_t headerRead = 0;
        int32_t staging = -1;
        bool direct = false;
        std::vector<LevelRead> reads;
    };
    struct Staging {
        plat::GfxTexture* texture = nullptr;
        plat::GfxFormat format = plat::GfxFormat::Unknown;
        bool inUse = false;
        uint32_t width = 0, height = 0;
    };

    bool StartMipReads(ReadRequest& request, DDSHeaderInfo header);
    int PollMipReads(ReadRequest& request);
    int32_t AcquireStaging(plat::GfxFormat format, uint32_t width, uint32_t height);
    plat::GfxTexture* Destination(const ReadRequest& request) const;
    // Cancels the running reads, unlocks the locked levels and gives the staging texture back.
    void AbandonReads(ReadRequest& request);
    void Forget(int32_t id);

    std::unique_ptr<KSL::IAsyncReader> m_reader;
    CDDSHeaderManager& m_headers;
    std::unordered_map<int32_t, ReadRequest> m_requests;
    int32_t m_nextId = 0;
    std::vector<Staging> m_staging;
    plat::GfxDevice* m_device = nullptr;
};

} // namespace KR
