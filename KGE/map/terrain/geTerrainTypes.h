#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace KGE {

// One terrain type as the scripts' TerrainTextures.terrains describe it.
struct TerrainType {
    std::string name, diffuse, normal, specular, envmap, editorIcon;
    float tiles = 4.0f;
    int32_t angle = 0;
    bool vertical = false, selfIllum = false, preDrawn = false, noAO = false;
    int32_t normalMapImportance = 0, specularMapImportance = 0;
    uint32_t specularColor = 0;
    int32_t blurRadius = 2;
};

// The terrain type table. The type grids store positions; position p shows record order[p], so
// scripts can swap what a stored number looks like without touching the grids. Terrain rendering
// reloads a position's layer when it takes that position's changed flag.
struct TerrainTypeTable {
    std::vector<TerrainType> types;
    std::vector<int32_t> order;
    std::vector<uint8_t> changed;
    std::vector<int32_t> transitions; // positions, [a + count * b], -1 for none

    size_t Count() const { return types.size(); }
    const TerrainType& RecordAt(size_t position) const { return types[static_cast<size_t>(order[position])]; }
    // Every position shows its own record again, and every layer is marked changed.
    void ResetOrder();
    // Position p shows record r; nothing when either is outside the table.
    void Remap(int32_t position, int32_t record);
    bool TakeChanged(size_t position);
    // The transition type between the records two positions show; false when they show the same
    // record or the pair has none.
    bool Transition(size_t a, size_t b, int32_t& position) const;
};

extern TerrainTypeTable g_TerrainTypes;

// Reads the table from the scripts (TerrainTextures.terrains and TransitionTerrains) through
// g_pLuaState; missing values keep their defaults.
void ReadTerrainTypes();
// The first position whose record has that name, ignoring case; 0 when none has it, logged on the
// "Debug" category when the name came from an entity.
size_t GetTerrainTypeIndex(const std::string& name, const char* entity = nullptr);
// "config.NoTerrainTypes": the terrain keeps no types (the type grids stay clear).
bool TerrainTypesDisabled();

// Tables with which object surfaces rewrite the types they lay down; one of them is selected.
using TerrainTypeRemap = std::map<uint8_t, uint8_t>;
void AddSurfacesTerrainRemap(const TerrainTypeRemap& table, const std::string& name);
// Selects the table of that name, or none when there is no such table.
void SetSurfacesTerrainRemap(const std::string& name);
uint8_t RemapTerrainType(uint8_t type);

} // namespace KGE
