#pragma once
#include "KSL/codec/fsPageCompressBlock.h"
#include "KSL/codec/fsZlibPage.h"

namespace KSL {

// Paged block whose pages are zlib streams. It has no header extension; the compression level is
// not stored.
class CZlibBlock final : public CPageCompressBlock, public CFSRefCounted {
public:
    static constexpr uint32_t kSignature = 0x42494C5A; // "ZLIB"
    static constexpr uint32_t kDefaultPageSize = 65536;

    explicit CZlibBlock(int32_t level = kZlibDefaultLevel) : m_level(level) {}
    ~CZlibBlock() override { StoreBeforeDestruction(); }

protected:
    uint32_t GetSignature() override { return kSignature; }
    uint32_t GetExtraHeaderSize() override { return 0; }
    const char* ReadExtraHeader(IBlock&, uint32_t) override { return nullptr; }
    const char* WriteExtraHeader(IBlock&, uint32_t) override { return nullptr; }
    uint32_t MaxEncodedSize(uint32_t length) override { return ZlibMaxEncodedSize(length); }
    const char* Encode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length) override;
    const char* Decode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length) override;

private:
    int32_t m_level;
};

// A new zlib block in `target` with the default level and pages of 65536 bytes.
const char* CreateZlibBlock(RCPtr<IBlock>& block, RCPtr<IBlock> target);
const char* OpenZlibBlock(RCPtr<IBlock>& block, RCPtr<IBlock> target);

} // namespace KSL
