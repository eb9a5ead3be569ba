/*
 * Lets mesh tests shape a realm's ground by hand. Heights and water levels lie in two row-major
 * arrays, each with its own spacing, and both start at zero. SetHeight and SetWater write them by
 * point index, and the mesh code reads them back through the INavGround overrides. GetHeight is
 * the one that takes map coordinates, blending three height points. Indices go straight into the
 * arrays, so they must stay below the point counts.
 */
#pragma once
// A small hand-made realm ground: height points 200 units apart, water points 800 apart.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "KGE/pf/navmesh/pfNavGround.h"

class GridGround : public KGE::INavGround {
public:
    // The water grid is sized to reach past the height grid: 33 points across give (6600 + 599) /
    // 800 + 1 = 9 water points.
    GridGround(int32_t across, int32_t down)
        : m_across(across),
          m_down(down),
          m_base(static_cast<size_t>(across * down), 0),
          m_waterAcross(((across * 200) + 599) / 800 + 1),
          m_waterDown(((down * 200) + 599) / 800 + 1),
          m_water(static_cast<size_t>(m_waterAcross * m_waterDown), 0)
    {}

    void SetHeight(int32_t i, int32_t j, uint16_t h) { m_base[static_cast<size_t>(j * m_across + i)] = h; }
    void SetWater(int32_t i, int32_t j, uint16_t level) { m_water[static_cast<size_t>(j * m_waterAcross + i)] = level; }

    int32_t GetHeightPointsAcross() const override { return m_across; }
    int32_t GetHeightPointsDown() const override { return m_down; }
    uint16_t GetBaseHeight(int32_t i, int32_t j) const override
    {
        return m_base[static_cast<size_t>(j * m_across + i)];
    }
    // The terrain's sampling: clamped into the map, each cell split along its diagonal.
    uint16_t GetHeight(int32_t x, int32_t y) const override
    {
        const uint32_t c = 200;
        int32_t width = (m_across - 1) * 200, height = (m_down - 1) * 200;
        // Stopping one unit short of the far edge keeps col + 1 inside the grid: with 33 points x
        // ends at 6399, which is column 31 and rx 199.
        uint32_t cx = static_cast<uint32_t>(x < 0 ? 0 : std::min(x, width - 1));
        uint32_t cy = static_cast<uint32_t>(y < 0 ? 0 : std::min(y, height - 1));
        uint32_t col = cx / c, rx = cx % c, row = cy / c, ry = cy % c;
        if (col >= static_cast<uint32_t>(m_across - 1))
            col -= 1, rx = c;
        if (row >= static_cast<uint32_t>(m_down - 1))
            row -= 1, ry = c;
        uint32_t z00 = At(col, row), z10 = At(col + 1, row), z01 = At(col, row + 1), z11 = At(col + 1, row + 1);
        // The three weights add up to c, so a corner gives its own height. With rx 150 and ry 50
        // they are 50, 100 and 50: heights z00 = 0, z10 = 100 and z11 = 200 give 100.
        if (rx > ry)
            return static_cast<uint16_t>((z00 * (c - rx) + z10 * (rx - ry) + z11 * ry) / c);
        return static_cast<uint16_t>((z00 * (c - ry) + z01 * (ry - rx) + z11 * rx) / c);
    }
    int32_t GetWaterPointsAcross() const override { return m_waterAcross; }
    int32_t GetWaterPointsDown() const override { return m_waterDown; }
    uint16_t GetWaterLevel(int32_t i, int32_t j) const override
    {
        return m_water[static_cast<size_t>(j * m_waterAcross + i)];
    }
    bool GetSubtractTerrainSlope() const override { return subtractSlope; }

    bool subtractSlope = false;

private:
    uint32_t At(uint32_t i, uint32_t j) const { return m_base[j * static_cast<uint32_t>(m_across) + i]; }

    int32_t m_across, m_down;
    std::vector<uint16_t> m_base;
    // These stand before m_water because members are initialised in this order and its size is
    // computed from them.
    int32_t m_waterAcross, m_waterDown;
    std::vector<uint16_t> m_water;
};
