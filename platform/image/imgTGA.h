#pragma once
// TGA files: true-colour and grey images, plain or run-length encoded, either row order.
#include "platform/image/imgImage.h"

namespace plat {

bool ReadTGAInfo(const uint8_t* data, size_t size, ImageInfo* info, std::string* error = nullptr);
// Decodes to A8R8G8B8, top row first.
bool ReadTGA(const uint8_t* data, size_t size, Image* image, std::string* error = nullptr);
// Writes A8R8G8B8 pixels (top row first, `pitch` bytes apart) as an uncompressed 32-bit TGA, or
// 24-bit without alpha, bottom row first as most tools expect.
bool WriteTGA(const uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height, bool alpha,
              std::vector<uint8_t>* out);

} // namespace plat
