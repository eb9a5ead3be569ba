#pragma once
// Stands in until the minimap is built: it keeps the size of the objects target it was set up
// with and draws nothing into it.
namespace KR::Minimap {

void Init(int size);
// 0 while not set up.
int GetSize();
// Redraws the objects target (render thread, each drawn frame).
void RenderObjects();
// Releases the objects target (engine shutdown).
void Release();

} // namespace KR::Minimap
