/*
 * Serves requests synchronously: RequestEx passes to Request, Request to ReadNow, and the file has
 * been read before the caller gets an id. The only state kept between calls is the id counter and
 * the set of ids whose success has not been polled; Request adds to that set and Update takes out
 * of it.
 */
#include "KSL/io/ioSyncReader.h"

#include "KSL/fs/fsGlobal.h"
#include "KSL/io/ioAsyncReadQueue.h"

#include <new>
#include <unordered_set>

namespace KSL {

namespace {

class CKslSyncReader : public IAsyncReader {
public:
    // erase returns how many ids it removed, so the first poll of an id gives kDone and a second
    // one kFailed, not kNone.
    int Update(uint32_t id) override { return m_finished.erase(id) ? kDone : kFailed; }

    void Cancel(uint32_t) override {}

    uint32_t ReadToBuffer(const char*, ReadBuffer*, uint32_t) override { return kRefused; }

    uint32_t RequestEx(const char* name, uint32_t offset, uint32_t size, void* buffer, AsyncReadCallback, void*,
                       uint32_t) override
    {
        return Request(name, offset, size, buffer, 0);
    }

    uint32_t Request(const char* name, uint32_t offset, uint32_t size, void* buffer, uint32_t) override
    {
        if (ReadNow(name ? name : "", offset, size, buffer) != kDone)
            return 0;
        const uint32_t id = NextRequestId(m_nextId);
        m_finished.insert(id);
        return id;
    }

    int ReadNow(const char* name, uint32_t offset, uint32_t size, void* buffer) override
    {
        if (!FS::Exists(name))
            return kFailed;
        RCPtr<IBlock> block;
        if (FS::Open(block, name, FS::kRead | FS::kShareRead))
            return kFailed;
        return block->Read(offset, buffer, size) ? kFailed : kDone;
    }

    int GetPendingCount() override { return 0; }

private:
    std::unordered_set<uint32_t> m_finished;
    uint32_t m_nextId = 1;
};

} // namespace

std::unique_ptr<IAsyncReader> CreateSyncReader()
{
    // When memory runs out the caller receives a null pointer, not an exception.
    return std::unique_ptr<IAsyncReader>(new (std::nothrow) CKslSyncReader);
}

} // namespace KSL
