#pragma once
// Shapes, texts and meshes that game objects of certain script classes draw over the scene. Stands
// in until code renderables are built: no script class makes one, so the registry stays empty.
namespace KR {

struct FrameData;

// Empties the registry (engine PostInit).
void InitCodeRenderables();
// Empties the registry (engine shutdown).
void ClearCodeRenderables();
// "Lua" thread, once per frame, under the game lock.
void UpdateCodeRenderables();
// Render thread, at the end of each frame, with the main view.
void RenderCodeRenderables(FrameData* view);

} // namespace KR
