// realmgen FOLDER NAME POINTS
// Writes a realm of POINTS x POINTS height points with rolling hills and a pond in a hollow: plain
// base heights, the visible heights as their XOR with the base (all zeros, compressed), the water
// levels, the terrain types (the first type, sand round the pond), the passability grid files a new
// terrain starts with and mapdata.lua, each through the engine's own savers.
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainFiles.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

// Hills of a few hundred units, the same on every machine (integers only).
uint16_t HillHeight(int32_t x, int32_t y)
{
    const int32_t ridgeX = std::abs(x % 16 - 8);
    const int32_t ridgeY = std::abs(y % 12 - 6);
    return static_cast<uint16_t>(1000 + 25 * ridgeX + 20 * ridgeY);
}

// The pond sits in a hollow three quarters of the way across and down the map, in world units.
struct Pond {
    int32_t x, y, radius;
    uint16_t level;
    int32_t Distance(int32_t wx, int32_t wy) const
    {
        const double dx = wx - x, dy = wy - y;
        return int32_t(std::sqrt(dx * dx + dy * dy));
    }
};

Pond PondOf(int32_t points)
{
    const int32_t size = (points - 1) * KGE::Terrain::kHeightCell;
    return {size * 3 / 4, size * 3 / 4, size / 5, 950};
}

// The hollow falls evenly from the hills' level at its rim to well below the water. The rim lies at
// twice the pond's radius but never beyond the nearest map edge: a hollow the edge cut open would let
// any flood above the lowest ground at the edge run off the map, and the horizon draw a sea there.
int32_t HollowRim(const Pond& pond, int32_t size)
{
    const int32_t toEdge = std::min({pond.x, pond.y, size - pond.x, size - pond.y});
    return std::min(2 * pond.radius, toEdge);
}

uint16_t HollowHeight(uint16_t hill, int32_t distance, int32_t rim, const Pond& pond)
{
    if (distance >= rim)
        return hill;
    // Deep enough that the water reaches as far across the steeper hollow as the pond's water points.
    const int32_t bottom = pond.level - 300;
    return uint16_t(bottom + (hill - bottom) * distance / rim);
}

const char* WriteRealm(const std::string& name, int32_t points)
{
    KGE::Terrain terrain;
    terrain.SetSize(points, points);
    const Pond pond = PondOf(points);
    const int32_t cell = KGE::Terrain::kHeightCell;
    const int32_t rim = HollowRim(pond, (points - 1) * cell);
    for (int32_t y = 0; y < points; ++y)
        for (int32_t x = 0; x < points; ++x)
            terrain.Heights()[size_t(y) * points + x] =
                HollowHeight(HillHeight(x, y), pond.Distance(x * cell, y * cell), rim, pond);
    std::copy(terrain.Heights(), terrain.Heights() + terrain.HeightCount(), terrain.VisibleHeights());
    for (int32_t y = 0; y < terrain.WaterPointsDown(); ++y)
        for (int32_t x = 0; x < terrain.WaterPointsAcross(); ++x) {
            const int32_t step = KGE::Terrain::kWaterCell;
            terrain.Water()[size_t(y) * size_t(terrain.WaterPointsAcross()) + size_t(x)] =
                pond.Distance(x * step, y * step) <= pond.radius ? pond.level : 0;
        }
    for (int32_t y = 0; y < terrain.TypeCellsDown(); ++y)
        for (int32_t x = 0; x < terrain.TypeCellsAcross(); ++x) {
            const bool shore = pond.Distance(x * cell + cell / 2, y * cell + cell / 2) < pond.radius * 3 / 2;
            terrain.Types()[size_t(y) * size_t(terrain.TypeCellsAcross()) + size_t(x)] = shore ? 1 : 0;
        }
    std::copy(terrain.Types(), terrain.Types() + terrain.TypeCount(), terrain.VisibleTypes());
    if (const char* error = KGE::SaveHeightMapUncompressed(terrain, (name + ".terrain").c_str(), false))
        return error;
    if (const char* error = KGE::SaveHeightMap(terrain, (name + ".visible.terrain").c_str(), true))
        return error;
    if (const char* error = KGE::SaveWaterMap(terrain, (name + ".water").c_str()))
        return error;
    if (const char* error = KGE::SaveTypeMap(terrain, (name + ".type").c_str()))
        return error;
    const std::pair<const char*, int> grids[] = {{".grid.land", KGE::Terrain::kLandPassable},
                                                 {".grid.watr", KGE::Terrain::kWaterPassable},
                                                 {".grid.gate", KGE::Terrain::kGate},
                                                 {".grid.road", KGE::Terrain::kRoad}};
    for (const auto& [extension, grid] : grids)
        if (const char* error = KGE::SaveBitGrid(*terrain.GetGrid(grid), (name + extension).c_str()))
            return error;
    const std::string mapdata =
        "mapdata = { Width = " + std::to_string(points) + ", Height = " + std::to_string(points) + ", XORed = true }\n";
    return KSL::FS::WriteTextFile("mapdata.lua", mapdata);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: realmgen FOLDER NAME POINTS\n");
        return 2;
    }
    const int32_t points = static_cast<int32_t>(std::strtol(argv[3], nullptr, 10));
    if (!KGE::Terrain::IsValidSize(points, points)) {
        std::fprintf(stderr, "realmgen: %s points: 17 to 2049, with (points - 1) divisible by 16\n", argv[3]);
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    if (error || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "realmgen: cannot enter %s\n", argv[1]);
        return 1;
    }
    KSL::RCPtr<KSL::IFileSystem> native;
    KSL::RCPtr<KSL::IDispatchFS> root;
    KSL::CreateNativeFS(native);
    KSL::CreateDispatchFS(root);
    root->Mount(native, "");
    KSL::FS::SetRoot(root);
    const char* failure = WriteRealm(argv[2], points);
    KSL::FS::Shutdown();
    if (failure) {
        std::fprintf(stderr, "realmgen: %s\n", failure);
        return 1;
    }
    return 0;
}
