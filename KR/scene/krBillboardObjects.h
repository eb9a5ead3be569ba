#pragma once
// Stands in until the far-object billboards are built: no object is drawn as a billboard; it keeps
// whether it is set up, which the terrain switch and shutdown change.
namespace KR {

struct FrameData;

namespace BillboardObjects {

void Init();
void Done();
bool IsInitialised();
// Builder: the billboards visible in the frame being built.
void CollectVisible(FrameData* view);
// Render thread: the index buffer of the visible billboards.
void BuildIndexBuffer();
// Draws them; for the shadow view its shadow-pass variant.
void Render(FrameData* view);

} // namespace BillboardObjects

} // namespace KR
