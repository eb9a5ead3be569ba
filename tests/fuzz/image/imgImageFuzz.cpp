// Feeds arbitrary bytes to the image readers (DDS and TGA of our own, PNG, JPEG and BMP through
// stb_image), as a texture file would reach them; sizes are bounded before anything is allocated.
#include "platform/image/imgFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::ImageInfo info;
    plat::GetImageInfoFromMemory(data, size, &info);
    plat::Image image;
    plat::LoadImageFromMemory(data, size, &image, &info);
    return 0;
}
