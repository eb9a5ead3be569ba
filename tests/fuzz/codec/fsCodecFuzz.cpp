// Feeds arbitrary bytes to the paged compressed blocks as a stored block: the first byte picks the
// codec (LZSS, LZIS, zlib), the rest is the block. Opening, reading every byte, writing and resizing
// must fail only with the file layer's error kinds.
#include "KSL/codec/fsLZISBlock.h"
#include "KSL/codec/fsLZSSBlock.h"
#include "KSL/codec/fsZlibBlock.h"
#include "fuzz/support/FuzzChecks.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace KSL;
    if (size == 0)
        return 0;
    const auto open = data[0] % 3 == 0 ? OpenLZSSBlock : data[0] % 3 == 1 ? OpenLZISBlock : OpenZlibBlock;
    RCPtr<IBlock> target = fuzz::MemBlockOf(data + 1, size - 1), block;
    const char* opened = open(block, target);
    fuzz::ExpectKnown(opened);
    if (opened)
        return 0;
    std::vector<uint8_t> plain(block->GetSize() < (1u << 22) ? block->GetSize() : 0);
    fuzz::ExpectKnown(block->Read(0, plain.data(), uint32_t(plain.size())));
    if (!plain.empty())
        fuzz::ExpectKnown(block->Write(0, plain.data(), 1));
    fuzz::ExpectKnown(block->SetSize(block->GetSize() / 2 + 100));
    fuzz::ExpectKnown(block->Flush());
    return 0;
}
