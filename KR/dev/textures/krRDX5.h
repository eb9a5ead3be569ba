#pragma once
// Run-length DXT5 images of the interface: a 16-byte header, then per block row a stream of control
// words, each followed by its literal 16-byte blocks.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace KR::RDX5 {

constexpr uint32_t kMagic = 0x52445835; // the bytes "5XDR"

struct Header {
    uint32_t magic = 0, flags = 0, width = 0, height = 0;
};

struct Reader {
    const uint8_t* data = nullptr;
    const uint8_t* position = nullptr;
    const uint8_t* end = nullptr;
    uint32_t blocksWide = 0, blocksHigh = 0;
};

// Copies the header; width and height become 0 unless the magic matches and the flags are 0.
void CopyHeader(Header& destination, const Header& source);
// A reader over a whole file, or null when its header is not valid or names no pixels.
std::unique_ptr<Reader> CreateReader(const uint8_t* file, size_t size);
// Decodes the next block row into `blocks` (blocksWide * 16 bytes) and `mask` (blocksWide bytes:
// 1 for a skipped, zero block, 0 for a copied one). False when the data ends early or a control
// word reaches past the row; the row then holds what was decoded.
bool DecodeBlocks(Reader& reader, uint8_t* blocks, uint8_t* mask);

} // namespace KR::RDX5
