/*
 * Builds an uncompressed TGA image and stores it as a file. SaveTGA composes the header and the
 * flipped rows in a memory block and goes on to ReplaceFile only when that has succeeded, so a bad
 * size or failed write leaves the existing file alone. Errors travel as text pointers, with null
 * for success.
 */
#include "KR/dev/device/krImageWrite.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crReplaceFile.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"

#include <string>

namespace KR {

namespace {

// Low byte first, as TGA wants it: 800 (0x0320) is stored as 0x20, 0x03.
void PutU16(uint8_t* at, int value)
{
    at[0] = uint8_t(value & 0xFF);
    at[1] = uint8_t((value >> 8) & 0xFF);
}

const char* WriteHeader(int width, int height, int bitsPerPixel, KSL::IBlock* block)
{
    // A size the header cannot hold would write a file that reads back as another image.
    if (width < 1 || height < 1 || width > kTGAMaxEdge || height > kTGAMaxEdge)
        return KSL::Debug::SetThreadErrorF(KSL::Error::InvalidFormat, "TGA size %dx%d out of range", width, height);
    // Type 2 is uncompressed true colour. The bytes left at 0 mean no identifier, no colour map
    // and, in the last one, a bottom-left origin, which is why WriteTGA starts with the bottom
    // row.
    uint8_t header[18] = {};
    header[2] = 2;
    PutU16(header + 12, width);
    PutU16(header + 14, height);
    header[16] = uint8_t(bitsPerPixel);
    return block->Write(0, header, sizeof header);
}

} // namespace

const char* WriteTGAHeader(int width, int height, KSL::IBlock* block)
{
    return WriteHeader(width, height, 24, block);
}

const char* WriteTGA(const uint8_t* pixels, KSL::IBlock* block, int width, int height, int bitsPerPixel)
{
    if (const char* error = WriteHeader(width, height, bitsPerPixel, block))
        return error;
    // A row has no padding: 101 pixels of 24 bits take 303 bytes.
    const uint32_t rowBytes = uint32_t(width) * uint32_t(bitsPerPixel) / 8;
    uint32_t offset = 18;
    for (int row = height - 1; row >= 0; --row, offset += rowBytes)
        if (const char* error = block->Write(offset, pixels + size_t(row) * rowBytes, rowBytes))
            return error;
    return nullptr;
}

const char* SaveTGA(const uint8_t* pixels, const char* fileName, int width, int height, int bitsPerPixel)
{
    // Worked out in 64 bits so that a large image is refused instead of wrapping; 1920x1080 at 24
    // bits gives 18 + 6220800 = 6220818 bytes.
    const uint64_t size = 18 + uint64_t(uint32_t(width)) * uint32_t(height) * uint32_t(bitsPerPixel) / 8;
    if (size > UINT32_MAX)
        return KSL::Debug::SetThreadErrorF(KSL::Error::InvalidFormat, "TGA of %dx%d too large", width, height);
    const uint32_t bytes = uint32_t(size);
    KSL::RCPtr<KSL::IBlock> block;
    KSL::CreateMemBlock(block, 1 << 16);
    if (const char* error = block->SetSize(bytes))
        return error;
    if (const char* error = WriteTGA(pixels, block.Get(), width, height, bitsPerPixel))
        return error;
    const uint8_t* data = static_cast<const uint8_t*>(block->GetMemory());
    return ReplaceFile(fileName, std::vector<uint8_t>(data, data + bytes));
}

// Passes a view of the bytes, so the vector has to stay unchanged during the call.
const char* ReplaceFile(const char* fileName, const std::vector<uint8_t>& bytes)
{
    return KSL::ReplaceFile(fileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace KR
