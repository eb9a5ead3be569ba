#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace KGE {

// One terrain type as the scripts' TerrainTextures.terrains describe it.
struct TerrainType {
    std::string name, diffuse, normal, specular, envmap;
    float tiles = 4.0f;
    int32_t angle = 0;
    bool vertical = false, selfIllum = false, preDrawn = false, noAO = false;
    int32_t normalMapImportance = 0, specularMapImportance = 0;
    uint32_t specularColor = 0;
    int32_t blurRadius = 2;
};

// The terrain type table: the types and the transition type between each pair (-1 for none).
struct TerrainTypeTable {
    std::vector<TerrainType> types;
    std::vector<int32_t> transitions;  // [a + count * b]
    int32_t Transition(size_t a, size_t b) const { return transitions[a + types.size() * b]; }
};

extern TerrainTypeTable g_TerrainTypes;

// Reads the table from the scripts (TerrainTextures.terrains and TransitionTerrains) through
// g_pLuaState; missing values keep their defaults.
void ReadTerrainTypes();
// The first type of that name, ignoring case; 0 when none has it.
size_t GetTerrainTypeIndex(const std::string& name);
// "config.NoTerrainTypes": the terrain keeps no types (the type grids stay clear).
bool TerrainTypesDisabled();

} // namespace KGE
