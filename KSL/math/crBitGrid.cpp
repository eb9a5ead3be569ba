/*
 * Stores one bit per cell in a single row-by-row byte block that the object owns and frees through
 * Release. Set and Get both go through Locate, which turns absolute coordinates into a byte and a
 * mask. Null data is a regular state, left by a move, an empty size or a failed allocation, and
 * every access to the bits tests for it first.
 */
#include "KSL/math/crBitGrid.h"

#include <bit>
#include <cstring>
#include <utility>

#include "KSL/core/crAllocator.h"

namespace KSL {

BitGrid::BitGrid(int32_t originX, int32_t originY, int32_t originZ, int32_t width, int32_t height, int32_t depth,
                 bool outside)
{
    Init(originX, originY, originZ, width, height, depth, outside);
}

BitGrid BitGrid::BitGridSized(int32_t width, int32_t height, int32_t depth, bool outside)
{
    return BitGrid(0, 0, Point::NoHeight, width, height, depth, outside);
}

BitGrid::BitGrid(BitGrid&& other) noexcept
{
    *this = std::move(other);
}

BitGrid& BitGrid::operator=(BitGrid&& other) noexcept
{
    // Without this test a self-move would free the block in Release and lose the bits.
    if (this != &other) {
        Release();
        // The source keeps its size and origin but no data, so its destructor frees nothing and
        // its Get answers m_outside.
        m_data = std::exchange(other.m_data, nullptr);
        m_origin = other.m_origin;
        m_size = other.m_size;
        m_stride = other.m_stride;
        m_rows = other.m_rows;
        m_depth = other.m_depth;
        m_outside = other.m_outside;
    }
    return *this;
}

BitGrid::~BitGrid()
{
    Release();
}

void BitGrid::Release()
{
    if (m_data)
        MemFree(m_data);
    m_data = nullptr;
}

void BitGrid::Init(int32_t originX, int32_t originY, int32_t originZ, int32_t width, int32_t height, int32_t depth,
                   bool outside)
{
    Release();
    m_origin = Point(originX, originY, originZ);
    m_size = Point(width, height, depth);
    // Width 7 gives 1 byte and width 8 gives 2; at multiples of 8 the last byte of a row is spare
    // and stays zero.
    m_stride = width / 8 + 1;
    m_rows = height;
    m_depth = depth;
    m_outside = outside;
    if (width <= 0 || height <= 0)
        return;
    size_t bytes = static_cast<size_t>(m_rows) * static_cast<size_t>(m_stride);
    m_data = static_cast<uint8_t*>(MemAlloc(bytes));
    if (m_data)
        std::memset(m_data, 0, bytes);
}

bool BitGrid::Locate(int32_t x, int32_t y, int64_t& byte, uint8_t& mask) const
{
    // Taken in 64 bits: a cell at one edge of the coordinates would otherwise wrap into a grid at the
    // other edge.
    const int64_t cellX = int64_t(x) - m_origin.x;
    const int64_t cellY = int64_t(y) - m_origin.y;
    if (!m_data || cellX < 0 || cellX >= m_size.x || cellY < 0 || cellY >= m_size.y)
        return false;
    // With origin (10, 20) and stride 3, cell (21, 22) is relative (11, 2): byte 2 * 3 + 1 = 7,
    // mask 1 << 3 = 8.
    byte = cellY * m_stride + cellX / 8;
    mask = static_cast<uint8_t>(1u << (cellX % 8));
    return true;
}

bool BitGrid::Set(int32_t x, int32_t y, bool value)
{
    int64_t byte;
    uint8_t mask;
    if (!Locate(x, y, byte, mask))
        return false;
    if (value)
        m_data[byte] |= mask;
    else
        m_data[byte] &= static_cast<uint8_t>(~mask);
    return true;
}

bool BitGrid::Get(int32_t x, int32_t y) const
{
    int64_t byte;
    uint8_t mask;
    if (!Locate(x, y, byte, mask))
        return m_outside;
    return (m_data[byte] & mask) != 0;
}

Box BitGrid::GetBounds() const
{
    return Box(m_origin, m_origin + m_size);
}

Box BitGrid::GetSetBounds() const
{
    if (!m_data)
        return Box();
    int64_t total = static_cast<int64_t>(m_rows) * m_stride;
    int64_t first = 0;
    while (first < total && m_data[first] == 0)
        ++first;
    if (first == total)
        return Box();
    int64_t last = total - 1;
    // Needs no lower bound, since it stops at the latest on the non-zero byte found from the
    // front.
    while (m_data[last] == 0)
        --last;
    int32_t y0 = static_cast<int32_t>(first / m_stride);
    int32_t y1 = static_cast<int32_t>(last / m_stride);
    int32_t leastX = m_size.x;
    int32_t greatestX = -1;
    for (int32_t y = y0; y <= y1; ++y) {
        const uint8_t* row = m_data + static_cast<int64_t>(y) * m_stride;
        int32_t lo = 0;
        while (lo < m_stride && row[lo] == 0)
            ++lo;
        // An empty row may lie between used ones; the search for hi below would run off its front.
        if (lo == m_stride)
            continue;
        int32_t hi = m_stride - 1;
        while (row[hi] == 0)
            --hi;
        // If a row's only non-zero byte is byte 1 with value 0x28 (bits 3 and 5), low is 8 + 3 =
        // 11 and high is 8 + 7 - 2 = 13.
        int32_t low = 8 * lo + std::countr_zero(row[lo]);
        int32_t high = 8 * hi + 7 - std::countl_zero(row[hi]);
        if (low < leastX)
            leastX = low;
        if (high > greatestX)
            greatestX = high;
    }
    return Box(Point(leastX, y0, Point::NoHeight), Point(greatestX + 1, y1 + 1, Point::NoHeight));
}

Point BitGrid::FindFarthestSetPoint(const Point& start, const Point& end, const BitGrid& grid)
{
    constexpr int32_t kCell = 50;
    Point d = end - start;
    for (int32_t length = d.Len(); length >= 1; length -= kCell) {
        // Each probe is scaled afresh from the full difference, so rounding does not build up. A
        // segment of length 120 is probed at 120, 70 and 20 from the start.
        Point step = d;
        step.SetLen(length);
        Point probe = start + step;
        if (grid.Get(probe.x / kCell, probe.y / kCell))
            return probe;
    }
    return start;
}

} // namespace KSL
