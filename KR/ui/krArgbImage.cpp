/*
 * Loads an image file as 32-bit pixels with alpha in the top byte, copying rows when the format
 * already matches and converting through floats otherwise.
 */
#include "KR/ui/krArgbImage.h"

#include "KR/ui/krReadWholeFile.h"
#include "platform/image/imgFile.h"
#include "platform/image/imgPixels.h"

#include <algorithm>
#include <cstring>

namespace KR {

bool LoadArgbImage(const char* file, std::vector<uint32_t>& pixels, int& width, int& height)
{
    std::vector<uint8_t> data;
    plat::Image image;
    // ReadWholeFile returns true on failure, unlike the loader after it.
    if (!file || !*file || UIL::ReadWholeFile(file, data) ||
        !plat::LoadImageFromMemory(data.data(), data.size(), &image))
        return false;
    width = int(image.Width());
    height = int(image.Height());
    pixels.assign(size_t(width) * size_t(height), 0);
    if (image.Format() == plat::GfxFormat::A8R8G8B8) {
        // Rows are copied singly because the image's pitch may be wider than its pixels.
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels.data() + size_t(y) * size_t(width), image.Bits(0, 0) + size_t(y) * image.Pitch(0),
                        size_t(width) * 4);
        return true;
    }
    std::vector<float> rgba;
    if (!plat::DecodeSurface(image.Format(), image.Bits(0, 0), image.Pitch(0), image.Width(), image.Height(), &rgba))
        return false;
    // Clamps, then rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
    const auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] =
            byte(rgba[i * 4 + 3]) << 24 | byte(rgba[i * 4]) << 16 | byte(rgba[i * 4 + 1]) << 8 | byte(rgba[i * 4 + 2]);
    return true;
}

} // namespace KR
