/*
 * Opens a video by name through the engine's file system and hands the decoder an input that reads
 * from the opened block, which the input holds for as long as it exists.
 */
#include "KR/ui/krVideoFile.h"

#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsInterfaces.h"

#include <algorithm>

namespace KR {

namespace {

class BlockInput final : public plat::VideoInput {
public:
    explicit BlockInput(KSL::RCPtr<KSL::IBlock> block) : m_block(std::move(block)) {}
    int64_t Size() override { return m_block->GetSize(); }
    int32_t Read(int64_t offset, void* buffer, int32_t length) override
    {
        const int64_t size = Size();
        // An offset equal to the size is allowed and reads 0 bytes; only one past it fails.
        if (offset < 0 || length < 0 || offset > size)
            return -1;
        // Reads are cut at the end: 300 bytes asked at offset 900 of 1000 give 100.
        const int32_t count = int32_t(std::min<int64_t>(length, size - offset));
        // A non-zero result from the block counts as failure.
        if (count > 0 && m_block->Read(uint32_t(offset), buffer, uint32_t(count)))
            return -1;
        return count;
    }

private:
    KSL::RCPtr<KSL::IBlock> m_block;
};

} // namespace

std::unique_ptr<plat::VideoDecoder> OpenVideoFile(const char* name, std::string* error,
                                                  const std::vector<int32_t>& soundTracks)
{
    KSL::RCPtr<KSL::IBlock> block;
    if (const char* failure = KSL::FS::Open(block, name ? name : "", KSL::FS::kRead | KSL::FS::kShareRead)) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return plat::VideoDecoder::Open(std::make_unique<BlockInput>(std::move(block)), error,
                                    soundTracks.empty() ? std::vector<int32_t>{0} : soundTracks);
}

} // namespace KR
