/*
 * Reads the brush images into 8-bit grey pixels and samples them at turned and scaled points.
 * Listing gathers and orders the paths first, then loads each into its own pattern. Angle and
 * scale play no part in loading and are read at each sample, so they can change without a reload.
 * A load sets the size only after the pixels are complete, so zero width or height marks a pattern
 * that must not be indexed.
 */
#include "EDIT/terrain/edBrushPattern.h"

#include "KSL/core/crDebug.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsInterfaces.h"
#include "platform/image/imgFile.h"
#include "platform/image/imgPixels.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <strings.h>

namespace EDIT {

namespace {

constexpr char kPatternFolder[] = "Common/UI/Editor/TerrainBrushes";

const char* ReadFile(const char* path, std::vector<uint8_t>& bytes)
{
    KSL::RCPtr<KSL::IBlock> block;
    if (const char* error = KSL::FS::Open(block, path, KSL::FS::kRead))
        return error;
    bytes.resize(block->GetSize());
    return bytes.empty() ? nullptr : block->Read(0, bytes.data(), uint32_t(bytes.size()));
}

// Repeats every size, which masking with the size - 1 does only for powers of two.
int32_t Wrap(int64_t v, int32_t size)
{
    // The remainder keeps the sign of v, so negative positions need the shift: with size 4, -1
    // gives -1 and then 3, the last pixel.
    const int64_t m = v % size;
    return int32_t(m < 0 ? m + size : m);
}

bool IsDefaultPattern(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    return strcasecmp(name, "default.dds") == 0;
}

} // namespace

const char* BrushPattern::Load(const char* path)
{
    pixels.clear();
    width = height = 0;
    std::vector<uint8_t> bytes;
    if (const char* error = ReadFile(path, bytes))
        return error;
    plat::Image image;
    std::vector<float> rgba;
    if (!plat::LoadImageFromMemory(bytes.data(), bytes.size(), &image) ||
        !plat::DecodeSurface(image.Format(), image.Bits(0, 0), image.Pitch(0), image.Width(), image.Height(), &rgba))
        return "the image cannot be decoded";
    // Rounds to the nearest byte, so 0.5 becomes 128. The grey is the truncated mean of the three,
    // without alpha: 255, 128 and 0 give 127.
    const auto byte = [](float v) { return int32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    const size_t count = size_t(image.Width()) * image.Height();
    pixels.resize(count);
    for (size_t i = 0; i < count; ++i)
        pixels[i] = uint8_t((byte(rgba[i * 4]) + byte(rgba[i * 4 + 1]) + byte(rgba[i * 4 + 2])) / 3);
    width = int32_t(image.Width());
    height = int32_t(image.Height());
    return nullptr;
}

int32_t BrushPattern::Sample(int32_t x, int32_t y) const
{
    if (width <= 0 || height <= 0 || scale == 0.0f)
        return 255;
    const double a = double(angle) * std::numbers::pi / 180.0;
    // Dividing by the scale stretches the image as the scale grows: at angle 0 and scale 2, x = 10
    // reads column 5.
    const double u = (y * std::sin(a) + x * std::cos(a)) / scale;
    const double v = (y * std::cos(a) - x * std::sin(a)) / scale;
    // Converting a double outside the range of int64_t is undefined, so huge or non-finite
    // positions must leave before the casts below.
    if (!std::isfinite(u) || !std::isfinite(v) || std::abs(u) > 1e15 || std::abs(v) > 1e15)
        return 255;
    const double iu = std::floor(u), iv = std::floor(v);
    const double fu = u - iu, fv = v - iv;
    const int32_t c0 = Wrap(int64_t(iu), width), c1 = Wrap(int64_t(iu) + 1, width);
    const int32_t r0 = Wrap(int64_t(iv), height), r1 = Wrap(int64_t(iv) + 1, height);
    const auto p = [this](int32_t c, int32_t r) { return double(pixels[size_t(c) + size_t(width) * size_t(r)]); };
    return int32_t((p(c1, r0) * fu + p(c0, r0) * (1 - fu)) * (1 - fv) + (p(c1, r1) * fu + p(c0, r1) * (1 - fu)) * fv);
}

BrushPatterns LoadBrushPatterns()
{
    std::vector<std::string> paths;
    KSL::FS::ListFilesTree(kPatternFolder, paths, "*.tga");
    KSL::FS::ListFilesTree(kPatternFolder, paths, "*.dds");
    std::sort(paths.begin(), paths.end());
    const auto first = std::find_if(paths.begin(), paths.end(), IsDefaultPattern);
    // Moves one entry and keeps the order of the rest: a, b, default, c becomes default, a, b, c.
    if (first != paths.end())
        std::rotate(paths.begin(), first, first + 1);
    BrushPatterns patterns;
    for (const std::string& path : paths) {
        auto pattern = std::make_unique<BrushPattern>();
        if (pattern->Load(path.c_str()))
            KSL_ERROR(KSL::g_catDebug, "Error loading brush patern %s", path.c_str());
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}

} // namespace EDIT
