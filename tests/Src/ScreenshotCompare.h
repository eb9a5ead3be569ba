#pragma once
// Screenshots of the sample's headless runs against stored pictures of our own.
#include "platform/image/imgFile.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

inline plat::Image LoadPicture(const std::filesystem::path& path)
{
    const std::string bytes = ReadFile(path);
    plat::Image image;
    EXPECT_TRUE(plat::LoadImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image))
        << path;
    return image;
}

// Black outside the picture, so that a check reading a picture that failed to load fails on its
// pixels rather than reading through a null address.
inline uint32_t PixelAt(const plat::Image& image, uint32_t x, uint32_t y)
{
    if (x >= image.Width() || y >= image.Height())
        return 0;
    return reinterpret_cast<const uint32_t*>(image.Bits(0, 0) + size_t(y) * image.Pitch(0))[x] & 0xFFFFFFu;
}

// The pixels (outside `skip`) with a channel more than 16 away from the stored picture's, and how
// many were compared.
template <class Skip>
std::pair<size_t, size_t> CountDifferingPixels(const plat::Image& shot, const plat::Image& expected, Skip skip)
{
    size_t differing = 0, compared = 0;
    for (uint32_t y = 0; y < shot.Height(); ++y)
        for (uint32_t x = 0; x < shot.Width(); ++x) {
            if (skip(x, y))
                continue;
            ++compared;
            const uint32_t a = PixelAt(shot, x, y), b = PixelAt(expected, x, y);
            for (int shift : {0, 8, 16})
                if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 16) {
                    ++differing;
                    break;
                }
        }
    return {differing, compared};
}

} // namespace testsupport
