#pragma once
#include <cstdint>

#include "KSL/math/crBox.h"
#include "KSL/math/crPoint.h"

namespace KSL {

// One bit per cell over a rectangle of cells placed at an origin; cells outside answer a fixed
// value. Coordinates are absolute cell coordinates (world positions divided by the caller). Cell
// (x, y) relative to the origin is bit x % 8 of byte y * stride + x / 8.
class BitGrid {
public:
    BitGrid(int32_t originX, int32_t originY, int32_t originZ, int32_t width, int32_t height, int32_t depth,
            bool outside);
    static BitGrid BitGridSized(int32_t width, int32_t height, int32_t depth, bool outside);
    BitGrid(BitGrid&& other) noexcept;
    BitGrid& operator=(BitGrid&& other) noexcept;
    BitGrid(const BitGrid&) = delete;
    BitGrid& operator=(const BitGrid&) = delete;
    ~BitGrid();

    // Re-initialises the fields and allocates cleared data. A grid whose data cannot be allocated
    // (or that has no cells) answers `outside` everywhere.
    void Init(int32_t originX, int32_t originY, int32_t originZ, int32_t width, int32_t height, int32_t depth,
              bool outside);

    // False, and nothing changes, for a cell outside.
    bool Set(int32_t x, int32_t y, bool value = true);
    bool Get(int32_t x, int32_t y) const;

    // From origin to origin + size.
    Box GetBounds() const;
    // Bounding box of the set cells relative to the first cell, without height; empty when none.
    Box GetSetBounds() const;

    // Walks the segment back from `end` towards `start` in 50-unit steps and returns the first
    // probe whose 50-unit cell is set in the grid (or outside it when `outside` is true); `start`
    // when none is.
    static Point FindFarthestSetPoint(const Point& start, const Point& end, const BitGrid& grid);

    const Point& Origin() const { return m_origin; }
    const Point& Size() const { return m_size; }
    int32_t Stride() const { return m_stride; }
    bool Outside() const { return m_outside; }

private:
    void Release();
    // The byte and bit of a cell relative to the origin, or false outside.
    bool Locate(int32_t x, int32_t y, int64_t& byte, uint8_t& mask) const;

    uint8_t* m_data = nullptr;
    Point m_origin;
    Point m_size;
    int32_t m_stride = 0;
    int32_t m_rows = 0;
    int32_t m_depth = 0;
    bool m_outside = false;
};

} // namespace KSL
