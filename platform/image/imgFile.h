#pragma once
// Image files of any supported kind, told apart by their contents.
#include "platform/image/imgImage.h"

namespace plat {

ImageFileFormat DetectImageFile(const uint8_t* data, size_t size);
bool GetImageInfoFromMemory(const uint8_t* data, size_t size, ImageInfo* info, std::string* error = nullptr);
// DDS keeps its own format, faces and levels; other files decode to one A8R8G8B8 level.
bool LoadImageFromMemory(const uint8_t* data, size_t size, Image* image, ImageInfo* info = nullptr,
                         std::string* error = nullptr);
// DDS writes every face and level as they are; the others write face 0, level 0 (converted).
bool SaveImageToMemory(const Image& image, ImageFileFormat format, std::vector<uint8_t>* out);
// Writes through a temporary file renamed into place, so a failure keeps any old file.
bool SaveImageToFile(const Image& image, ImageFileFormat format, const char* path);
// The format a file name's ending asks for (".dds", ".tga", ".png", ".jpg", ".bmp"; any case).
ImageFileFormat ImageFileFormatFromName(const char* path);

} // namespace plat
