#pragma once
// Uncompressed TGA writing through the engine's file system and safe replacement of image files.
#include "KSL/fs/fsInterfaces.h"

#include <cstdint>
#include <vector>

namespace KR {

// The 18-byte header of a 24-bit, bottom-up true-colour image at offset 0 of the block; null or
// the error text of the write.
const char* WriteTGAHeader(int width, int height, KSL::IBlock* block);
// Pixels top row first (width * bitsPerPixel / 8 bytes a row, blue, green, red and alpha), written
// bottom row first after the header; stops at the first failing write.
const char* WriteTGA(const uint8_t* pixels, KSL::IBlock* block, int width, int height, int bitsPerPixel);
const char* SaveTGA(const uint8_t* pixels, const char* fileName, int width, int height, int bitsPerPixel);
// The largest edge the 16-bit size fields of a TGA header hold.
constexpr int kTGAMaxEdge = 65535;

// Writes the bytes as the whole new file through a temporary file renamed into place, so that a
// failure keeps the old file. Null or an error text.
const char* ReplaceFile(const char* fileName, const std::vector<uint8_t>& bytes);

} // namespace KR
