/*
 * Manages the memory of square float grids and offers reading, statistics and resampling on them.
 * Cells come from the texture manager's yielded memory or from the heap, and only heap cells are
 * charged to the scripts' limit, so release has to undo exactly what construction took. For
 * resampling, a caller asks ResizeRows for the amount of work and then runs ResizeRow for each row
 * from 0 up to that count. Apart from CopyFrom and ResizeRows, the cell functions do not test for
 * missing data.
 */
#include "KGE/map/grids/geFloatGrid.h"

#include "KGE/lua/luaState.h"
#include "KR/dev/textures/krDynamicTextureManager.h"
#include "KSL/settings/crConfigVar.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace KGE {

namespace {

LuaInt g_gridMemory("GridStats.Memory", nullptr, 0);

bool g_useYieldedMemory = false;

// Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, but 96 & 95 is 64.
bool IsPowerOfTwo(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// The curve runs from p[1] at t = 0 to p[2] at t = 1, with the outer points shaping the slope. For
// 0, 10, 20, 30 and t = 0.5 it gives 15.
float Cubic(const float p[4], float t)
{
    const float a0 = p[3] - p[2] - p[0] + p[1];
    const float a1 = p[0] - p[1] - a0;
    const float a2 = p[2] - p[0];
    const float a3 = p[1];
    return ((a0 * t + a1) * t + a2) * t + a3;
}

} // namespace

int32_t GridMemoryBytes()
{
    return g_gridMemory.GetValue();
}

void SetGridUsesYieldedMemory(bool on)
{
    // While no memory has been yielded the call changes nothing, whether it asks for on or off.
    if (KR::CDynamicTextureManager::MemoryYielded())
        g_useYieldedMemory = on;
}

FloatGrid::FloatGrid(int32_t gridSide)
{
    if (gridSide < 1 || gridSide > kMaxSide)
        return;
    const int64_t cells = int64_t{gridSide} * gridSide;
    const size_t bytes = static_cast<size_t>(cells) * sizeof(float);
    if (g_useYieldedMemory)
        data = static_cast<float*>(KR::CDynamicTextureManager::AllocYielded(bytes));
    // Reached with the switch off, or when the yielded memory could not supply the block.
    if (!data) {
        // The limit is charged before allocating, and the charge is given back if the allocation
        // fails.
        if (!LuaTakeOutsideHeapBytes(bytes))
            return;
        data = new (std::nothrow) float[static_cast<size_t>(cells)];
        if (!data) {
            LuaReturnOutsideHeapBytes(bytes);
            return;
        }
        // Stays 0 for yielded cells, so ReleaseData returns no bytes that were never charged.
        m_limitedBytes = bytes;
    }
    // Set only once the cells exist; a refused grid keeps side and count at 0.
    side = gridSide;
    count = static_cast<int32_t>(cells);
    // The statistic is 32 bits wide; it stops at its largest value rather than wrapping.
    const int64_t total = std::min<int64_t>(int64_t{g_gridMemory.GetValue()} + static_cast<int64_t>(bytes),
                                            std::numeric_limits<int32_t>::max());
    g_gridMemory.SetValue(static_cast<int32_t>(total));
}

FloatGrid::~FloatGrid()
{
    ReleaseData();
}

FloatGrid* FloatGrid::Create(int32_t gridSide)
{
    auto* grid = new (std::nothrow) FloatGrid(gridSide);
    // The object can exist without its cells, so both failures are checked and both end in null.
    if (grid && !grid->data) {
        delete grid;
        return nullptr;
    }
    if (grid)
        std::fill_n(grid->data, grid->count, 0.0f);
    return grid;
}

void FloatGrid::ReleaseData()
{
    // FreeYielded is asked first, since the pointer does not show where it came from; delete[] is
    // only for blocks it does not accept.
    if (data && !KR::CDynamicTextureManager::FreeYielded(data))
        delete[] data;
    data = nullptr;
    LuaReturnOutsideHeapBytes(m_limitedBytes);
    // Clearing the pointer and the charge lets the destructor run after an explicit release
    // without freeing or returning anything twice.
    m_limitedBytes = 0;
}

float FloatGrid::GetClamped(int32_t column, int32_t row) const
{
    column = std::clamp(column, 0, side - 1);
    row = std::clamp(row, 0, side - 1);
    return data[column + int64_t{side} * row];
}

float FloatGrid::Get(int32_t column, int32_t row) const
{
    return Inside(column, row) ? data[column + int64_t{side} * row] : 1000000.0f;
}

void FloatGrid::Set(int32_t column, int32_t row, float value)
{
    if (Inside(column, row))
        data[column + int64_t{side} * row] = value;
}

FloatGrid::Extremes FloatGrid::MinMax() const
{
    Extremes e;
    if (count == 0)
        return e;
    e.min = e.max = data[0];
    for (int64_t i = 0; i < count; ++i) {
        // Among equal cells the last index wins: for 3, 1, 1 minIndex is 2.
        if (data[i] <= e.min) {
            e.min = data[i];
            e.minIndex = i;
        }
        if (data[i] >= e.max) {
            e.max = data[i];
            e.maxIndex = i;
        }
    }
    return e;
}

bool FloatGrid::MinMaxInBand(float lo, float hi, float& min, float& max) const
{
    bool any = false;
    for (int64_t i = 0; i < count; ++i) {
        const float v = data[i];
        // Written as a negation so that NaN cells are skipped as well. With no cell in the band,
        // `min` and `max` keep the caller's values.
        if (!(v >= lo && v <= hi))
            continue;
        if (!any || v < min)
            min = v;
        if (!any || v > max)
            max = v;
        any = true;
    }
    return any;
}

bool FloatGrid::CopyFrom(const FloatGrid& source)
{
    // Grids are square, so equal counts mean equal sides.
    if (source.count != count || !source.data || !data)
        return false;
    std::memcpy(data, source.data, static_cast<size_t>(count) * sizeof(float));
    return true;
}

int32_t FloatGrid::ResizeRows(int32_t n) const
{
    if (!data || n == side)
        return 0;
    if (n < side)
        return IsPowerOfTwo(n) && IsPowerOfTwo(side) ? n : 0;
    return side;
}

void FloatGrid::ResizeRow(FloatGrid& result, bool interpolate, int32_t row) const
{
    const int32_t n = result.side;
    if (n < side) {
        // From side 8 to 4, f is 2 and each result cell is the sum of 4 cells times 0.25.
        const int32_t f = side / n;
        const float scale = 1.0f / (static_cast<float>(f) * static_cast<float>(f));
        for (int32_t x = 0; x < n; ++x) {
            float sum = 0;
            for (int32_t by = 0; by < f; ++by)
                for (int32_t bx = 0; bx < f; ++bx)
                    sum += data[(x * f + bx) + int64_t{side} * (row * f + by)];
            result.data[x + int64_t{n} * row] = sum * scale;
        }
        return;
    }
    // One source row fills f result rows starting at row * f, so different rows never write the
    // same cell.
    const int32_t f = n / side;
    const int32_t sy = row;
    for (int32_t sx = 0; sx < side; ++sx) {
        float rows[4][4] = {};
        if (interpolate)
            for (int32_t r = 0; r < 4; ++r)
                for (int32_t c = 0; c < 4; ++c)
                    rows[r][c] = data[WrapIndex(sx - 1 + c, side) + int64_t{side} * WrapIndex(sy - 1 + r, side)];
        for (int32_t ky = 0; ky < f; ++ky)
            for (int32_t kx = 0; kx < f; ++kx) {
                float value = data[sx + int64_t{side} * sy];
                if (interpolate) {
                    const float t = static_cast<float>(kx) / static_cast<float>(f);
                    // Interpolates along x in four rows, then along y through those results. At kx
                    // and ky 0 this yields the source cell itself.
                    const float across[4] = {Cubic(rows[0], t), Cubic(rows[1], t), Cubic(rows[2], t),
                                             Cubic(rows[3], t)};
                    value = Cubic(across, static_cast<float>(ky) / static_cast<float>(f));
                }
                result.data[(sx * f + kx) + int64_t{n} * (sy * f + ky)] = value;
            }
    }
}

namespace Grid {
void Delete(FloatGrid* grid)
{
    delete grid;
}
} // namespace Grid

} // namespace KGE
