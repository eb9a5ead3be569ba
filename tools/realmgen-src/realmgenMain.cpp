// realmgen FOLDER NAME POINTS
// Writes a realm of POINTS x POINTS height points with rolling hills: plain base heights, the
// visible heights as their XOR with the base (all zeros, compressed), the terrain types (all the
// first type), the passability grid files a new terrain starts with and mapdata.lua, each through
// the engine's own savers.
#include "KGE/map/geTerrain.h"
#include "KGE/map/geTerrainFiles.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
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

const char* WriteRealm(const std::string& name, int32_t points)
{
    KGE::Terrain terrain;
    terrain.SetSize(points, points);
    for (int32_t y = 0; y < points; ++y)
        for (int32_t x = 0; x < points; ++x)
            terrain.Heights()[size_t(y) * points + x] = HillHeight(x, y);
    std::copy(terrain.Heights(), terrain.Heights() + terrain.HeightCount(), terrain.VisibleHeights());
    std::fill(terrain.Types(), terrain.Types() + terrain.TypeCount(), 0);
    if (const char* error = KGE::SaveHeightMapUncompressed(terrain, (name + ".terrain").c_str(), false))
        return error;
    if (const char* error = KGE::SaveHeightMap(terrain, (name + ".visible.terrain").c_str(), true))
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
    const std::string mapdata = "mapdata = { Width = " + std::to_string(points) + ", Height = " +
                                std::to_string(points) + ", XORed = true }\n";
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
