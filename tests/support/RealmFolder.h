#pragma once
// Small realm folders on the disk, written byte by byte the way the grid-file format has them: plain
// height and type arrays, bit-grid files of uniform blocks, "mapdata.lua", and a world's
// "realms.xml".
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

inline void WriteBytes(const std::filesystem::path& path, const void* data, size_t size)
{
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A bit-grid file of uniform blocks ('trgr', width, height, blocks across, blocks down, 64, kinds).
inline void WriteBitGridFile(const std::filesystem::path& path, uint32_t width, uint32_t height, uint32_t kind)
{
    std::vector<uint32_t> words = {0x74726772u, width, height, width / 64, height / 64, 64};
    words.resize(words.size() + size_t(width / 64) * (height / 64), kind);
    WriteBytes(path, words.data(), words.size() * 4);
}

struct RealmSpec {
    std::string name = "Meadow";
    int32_t points = 17; // height points each way
    // The base height of point (x, y); the visible heights are the same.
    std::function<uint16_t(int32_t, int32_t)> height = [](int32_t, int32_t) { return uint16_t(100); };
};

// The files of a realm folder: heights, types, the four pass grids and mapdata.lua.
inline void WriteRealmFolder(const std::filesystem::path& folder, const RealmSpec& spec = {})
{
    std::filesystem::create_directories(folder);
    const int32_t n = spec.points;
    std::vector<uint16_t> heights(size_t(n) * n);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
            heights[size_t(y) * n + x] = spec.height(x, y);
    WriteBytes(folder / (spec.name + ".terrain"), heights.data(), heights.size() * 2);
    std::vector<uint8_t> types(size_t(n - 1) * (n - 1), 0);
    WriteBytes(folder / (spec.name + ".type"), types.data(), types.size());
    const auto cells = static_cast<uint32_t>((n - 1) * 4);
    for (const char* grid : {".grid.land", ".grid.watr", ".grid.gate", ".grid.road"})
        WriteBitGridFile(folder / (spec.name + grid), cells, cells, 1);
    std::ofstream(folder / "mapdata.lua") << "mapdata = { Width = " << n << ", Height = " << n << " }\n";
}

// A world folder holding one realm folder "meadow" named Meadow, the default.
inline void WriteWorld(const std::filesystem::path& world, const RealmSpec& spec = {})
{
    WriteRealmFolder(world / "meadow", spec);
    std::ofstream(world / "realms.xml") << "<realms><realm name=\"" << spec.name
                                        << "\" dir=\"meadow\" desc=\"A meadow\"/><default realm=\"" << spec.name
                                        << "\"/></realms>";
}

} // namespace testsupport
