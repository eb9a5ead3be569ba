#pragma once
// Debug drawing of render objects and the count of live game render objects. Stands in until the
// world visuals are built: no object draws debug shapes; it keeps the frame parity of the debug
// shapes.
namespace KR {

struct FrameData;

// Render thread, at the start of each drawn frame.
void FlipRenderObjDebugParity();
int GetRenderObjDebugParity();
void DrawRenderObjDebug(FrameData* view);
int GetGameRenderObjCount();

} // namespace KR
