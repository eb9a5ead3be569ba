#pragma once
// A square grid of 32-bit floats, row after row, that scripts take from the world, filter,
// combine and write back. Cell (x, y) is data[x + side * y].
#include <cstddef>
#include <cstdint>

namespace KGE {

class FloatGrid {
public:
    // The largest side whose cell count stays below 2^30.
    static constexpr int32_t kMaxSide = 32767;

    // Takes uncleared memory for side x side cells and counts it in "GridStats.Memory". A side
    // outside 1 .. kMaxSide, or memory that cannot be had, leaves the grid without data. Cells
    // not taken from the texture manager's yielded memory count against the scripts' memory limit
    // (LuaTakeOutsideHeapBytes) while the grid holds them: past it the grid has no data either.
    explicit FloatGrid(int32_t side);
    FloatGrid(const FloatGrid&) = delete;
    FloatGrid& operator=(const FloatGrid&) = delete;
    ~FloatGrid();

    // A grid of zeros, or null when the side is refused or memory runs out.
    static FloatGrid* Create(int32_t side);

    bool HasData() const { return data != nullptr; }
    float GetClamped(int32_t column, int32_t row) const;
    // 1000000 outside the grid.
    float Get(int32_t column, int32_t row) const;
    // Nothing outside the grid.
    void Set(int32_t column, int32_t row, float value);
    bool Inside(int32_t column, int32_t row) const { return column >= 0 && row >= 0 && column < side && row < side; }

    struct Extremes {
        float min = 0, max = 0;
        int64_t minIndex = 0, maxIndex = 0;
    };
    // One pass in data order; a cell equal to a running extreme replaces it.
    Extremes MinMax() const;
    // The least and greatest cells with lo <= v <= hi; false when no cell lies in the band.
    bool MinMaxInBand(float lo, float hi, float& min, float& max) const;
    // False when the counts differ.
    bool CopyFrom(const FloatGrid& source);
    // Resampling into a grid of side n, a row of the work at a time: box average down (both sides
    // powers of two, a row of the result), cubic interpolation or repeated cells up (a row of this
    // grid); zeros otherwise, where there are no rows of work.
    int32_t ResizeRows(int32_t n) const;
    void ResizeRow(FloatGrid& result, bool interpolate, int32_t row) const;
    // Returns the cells; the grid keeps its side.
    void ReleaseData();

    int32_t side = 0;
    int32_t count = 0;
    float* data = nullptr;

private:
    size_t m_limitedBytes = 0;
};

// The grid memory switch: take cells from the texture manager's yielded memory when it has any.
void SetGridUsesYieldedMemory(bool on);

// "GridStats.Memory": bytes of grid cells taken since start (it never decreases).
int32_t GridMemoryBytes();

namespace Grid {
void Delete(FloatGrid* grid);
}

// True modulo: a result in 0 .. n - 1 for any a and n > 0.
inline int32_t WrapIndex(int64_t a, int32_t n)
{
    const int64_t r = a % n;
    return static_cast<int32_t>(r < 0 ? r + n : r);
}

} // namespace KGE
