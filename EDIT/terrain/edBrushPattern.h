#pragma once
// Greyscale images the terrain-type brush samples, turned and scaled, to mix a primary and a
// secondary terrain type. They repeat in both directions.
#include <cstdint>
#include <memory>
#include <vector>

namespace EDIT {

struct BrushPattern {
    std::vector<uint8_t> pixels; // pixel (x, y) at x + width * y
    int32_t width = 0, height = 0;
    float angle = 0.0f; // degrees
    float scale = 1.0f;

    // Null on success, else the error; a failed load leaves the pattern empty.
    const char* Load(const char* path);
    // 0..255, bilinear between the four pixels around the turned and scaled point. An empty pattern
    // samples 255, the value that paints the chosen type.
    int32_t Sample(int32_t x, int32_t y) const;
};

using BrushPatterns = std::vector<std::unique_ptr<BrushPattern>>;

// The patterns of "Common/UI/Editor/TerrainBrushes" (*.tga, then *.dds) in byte order, with the
// first named default.dds (any case, any folder) moved to the front. A file that fails to load
// stays in the list as an empty pattern, so pattern n is always the n-th file.
BrushPatterns LoadBrushPatterns();

} // namespace EDIT
