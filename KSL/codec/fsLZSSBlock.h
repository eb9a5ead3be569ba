#pragma once
#include "KSL/codec/fsPageCompressBlock.h"

namespace KSL {

// Paged block coded with the LZSS codec. Its header extension is {parameter byte, 0}.
class CLZSSBlock final : public CPageCompressBlock, public CFSRefCounted {
public:
    static constexpr uint32_t kSignature = 0x53535A4C; // "LZSS"
    static constexpr uint32_t kDefaultPageSize = 32768;

    explicit CLZSSBlock(uint32_t parameter = 0) : m_parameter(parameter) {}
    ~CLZSSBlock() override { StoreBeforeDestruction(); }

protected:
    uint32_t GetSignature() override { return kSignature; }
    uint32_t GetExtraHeaderSize() override { return 2; }
    const char* ReadExtraHeader(IBlock& target, uint32_t offset) override;
    const char* WriteExtraHeader(IBlock& target, uint32_t offset) override;
    uint32_t MaxEncodedSize(uint32_t length) override;
    const char* Encode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length) override;
    const char* Decode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length) override;

private:
    uint32_t m_parameter = 0; // only the low byte is used
};

// A new LZSS block in `target` with the default parameter and pages of 32768 bytes.
const char* CreateLZSSBlock(RCPtr<IBlock>& block, RCPtr<IBlock> target);
const char* OpenLZSSBlock(RCPtr<IBlock>& block, RCPtr<IBlock> target);

} // namespace KSL
