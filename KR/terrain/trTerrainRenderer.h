#pragma once
// Draws the terrain and its water. Stands in until terrain rendering is built: nothing is drawn or
// measured.
namespace KR {

struct FrameData;
class ShaderParams;

namespace TerrainRenderer {

// Render thread, once per drawn frame, with the camera position of the slot being drawn.
void UpdatePatchIndices(const float cameraPos[3]);
void UpdatePatchVertices(const float cameraPos[3]);
void ApplyLayerChanges();
void LoadTerrainTextures(FrameData* view);

// Binds the view and makes its parameter context current.
void SetupView(FrameData* view);
void RenderTerrain();
void RenderHorizonWater(ShaderParams* context, bool withReflection);
void RenderWaterAndInfluence();

void MeasureMapBorders();
// The highest of the measured map-border heights (integer world units).
int GetMapBorderHeight();
// After a shader-version change.
void ReleaseShaders();
// The resources shared by all terrain drawing (engine shutdown).
void ReleaseStatics();

} // namespace TerrainRenderer

} // namespace KR
