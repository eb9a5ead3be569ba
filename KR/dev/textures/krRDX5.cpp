/*
 * Unpacks run-coded rows of 16-byte blocks that follow a small header. CreateReader checks the
 * header and sets the reader on the first row; each DecodeBlocks call then unpacks one row and
 * moves the position on, so rows must be read in order. The reader only points into the file's
 * bytes, which must outlive it.
 */
#include "KR/dev/textures/krRDX5.h"

#include <cstring>

namespace KR::RDX5 {

namespace {

constexpr uint32_t kBlockBytes = 16;

uint32_t ReadU32(const uint8_t* at)
{
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

} // namespace

void CopyHeader(Header& destination, const Header& source)
{
    destination = source;
    // A refused header gets zero dimensions, which CreateReader turns into a null reader.
    if (source.magic != kMagic || source.flags != 0) {
        destination.width = 0;
        destination.height = 0;
    }
}

std::unique_ptr<Reader> CreateReader(const uint8_t* file, size_t size)
{
    if (!file || size < sizeof(Header))
        return nullptr;
    Header stored{ReadU32(file), ReadU32(file + 4), ReadU32(file + 8), ReadU32(file + 12)};
    Header header;
    CopyHeader(header, stored);
    if (header.width == 0 || header.height == 0)
        return nullptr;
    auto reader = std::make_unique<Reader>();
    reader->data = file + sizeof(Header);
    reader->position = reader->data;
    reader->end = file + size;
    reader->blocksWide = header.width / 4;
    reader->blocksHigh = header.height / 4;
    return reader;
}

// Skipped blocks stay zero with a mask of 1. For a row of 8, the word 0x03020102 skips 3, copies
// 2, skips 1 and copies 2, taking 64 bytes after the word. On false the row may be partly filled.
bool DecodeBlocks(Reader& reader, uint8_t* blocks, uint8_t* mask)
{
    const uint32_t row = reader.blocksWide;
    std::memset(blocks, 0, size_t(row) * kBlockBytes);
    std::memset(mask, 0, row);
    uint32_t filled = 0;
    while (filled < row) {
        if (reader.end - reader.position < 4)
            return false;
        const uint32_t word = ReadU32(reader.position);
        reader.position += 4;
        // Skip, literals, skip, literals: from the top byte down.
        const uint32_t counts[4] = {word >> 24, (word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF};
        for (int part = 0; part < 4; ++part) {
            const uint32_t count = counts[part];
            // Runs may not cross the row's end.
            if (count > row - filled)
                return false;
            if (part % 2 == 0) {
                std::memset(mask + filled, 1, count);
            } else {
                const size_t bytes = size_t(count) * kBlockBytes;
                if (size_t(reader.end - reader.position) < bytes)
                    return false;
                std::memcpy(blocks + size_t(filled) * kBlockBytes, reader.position, bytes);
                reader.position += bytes;
            }
            filled += count;
        }
    }
    return true;
}

} // namespace KR::RDX5
