#pragma once
#include "KSL/codec/fsLZIS.h"
#include "KSL/codec/fsPageCompressBlock.h"

namespace KSL {

// Paged block coded with the LZIS codec. Its header extension is {method, 0}; the method (1 ... 3)
// sets the encoder's effort and does not change the stream format.
class CLZISBlock final : public CPageCompressBlock, public CFSRefCounted {
public:
    static constexpr uint32_t kSignature = 0x53495A4C; // "LZIS"
    static constexpr uint32_t kDefaultPageSize = 32768;

    explicit CLZISBlock(uint32_t method = kLZISDefaultMethod) : m_method(method) {}
    ~CLZISBlock() override { StoreBeforeDestruction(); }

protected:
    uint32_t GetSignature() override { return kSignature; }
    uint32_t GetExtraHeaderSize() override { return 2; }
    const char* ReadExtraHeader(IBlock& target, uint32_t offset) override;
    const char* WriteExtraHeader(IBlock& target, uint32_t offset) override;
    uint32_t MaxEncodedSize(uint32_t length) override;
    const char* Encode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length) override;
    const char* Decode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length) override;

private:
    uint32_t m_method;
};

// A new LZIS block in `target` with method 2 and pages of 32768 bytes.
const char* CreateLZISBlock(RCPtr<IBlock>& block, RCPtr<IBlock> target);
const char* OpenLZISBlock(RCPtr<IBlock>& block, RCPtr<IBlock> target);

} // namespace KSL
