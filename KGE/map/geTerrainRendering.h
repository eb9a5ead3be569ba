#pragma once
// What the map asks of terrain rendering, which lives above it: the renderer registers itself at start;
// without it the calls are dropped.
namespace KGE {

class ITerrainRendering {
public:
    virtual ~ITerrainRendering() = default;
    // The terrain types' layers must be built again.
    virtual void MarkLayersChanged() = 0;
};

void SetTerrainRendering(ITerrainRendering* rendering);
ITerrainRendering* GetTerrainRendering();

} // namespace KGE
