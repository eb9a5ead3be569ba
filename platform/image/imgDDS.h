#pragma once
// DDS files: the 4-byte magic, a 124-byte header, then every face with its levels.
#include "platform/image/imgImage.h"

namespace plat {

constexpr size_t kDDSHeaderBytes = 128; // magic and header

// The header alone (the first 128 bytes suffice).
bool ReadDDSInfo(const uint8_t* data, size_t size, ImageInfo* info, std::string* error = nullptr);
bool ReadDDS(const uint8_t* data, size_t size, Image* image, std::string* error = nullptr);
bool WriteDDS(const Image& image, std::vector<uint8_t>* out);

} // namespace plat
