#pragma once
// What the map asks of terrain rendering, which lives above it: the renderer registers itself at start;
// without it the calls are dropped.
#include <cstdint>

namespace KGE {

class ITerrainRendering {
public:
    virtual ~ITerrainRendering() = default;
    // The terrain types' layers must be built again.
    virtual void MarkLayersChanged() = 0;
    virtual void SaveBakedDiffuseToTGA(const char* path) = 0;
    virtual void SaveNormalMapToTGA() = 0;
    // The baked terrain is rebuilt; with a path, the rebuild saves it there.
    virtual void InvalidateBakedTerrain(const char* savePath) = 0;
    // Loads the path followed by "baked.dds". Null when it was taken, else why not; what is drawn
    // stays as it was then.
    virtual const char* LoadBakedTexture(const char* path) = 0;
    // Bakes the ambient occlusion of the terrain and saves it as the folder followed by "ao.dds".
    // Null when it was saved, else why not.
    virtual const char* BakeAO(const char* folder) = 0;
    // Loads the path followed by "ao.dds"; answers as LoadBakedTexture does.
    virtual const char* LoadAO(const char* path) = 0;
    virtual void RebuildLods() = 0;
};

void SetTerrainRendering(ITerrainRendering* rendering);
ITerrainRendering* GetTerrainRendering();
// Tells the registered renderer, if any, that the terrain types' layers must be built again.
void MarkTerrainLayersChanged();

} // namespace KGE
