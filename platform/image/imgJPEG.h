#pragma once
// JPEG files through libjpeg-turbo, whose decoder stands up to damaged and hostile files: a broken
// stream ends in an error, never in a read outside the file or of memory the decoder did not fill.
#include "platform/image/imgImage.h"

namespace plat {

bool ReadJPEGInfo(const uint8_t* data, size_t size, ImageInfo* info, std::string* error = nullptr);
// Decodes to A8R8G8B8 (alpha 255), top row first.
bool ReadJPEG(const uint8_t* data, size_t size, Image* image, std::string* error = nullptr);

} // namespace plat
