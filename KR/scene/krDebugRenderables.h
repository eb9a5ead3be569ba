#pragma once
// Debug shapes queued for the next frames, debug vectors and value graphs. Stands in until debug
// drawing is built: nothing is queued or drawn; it keeps the frame parity of the queued shapes.
namespace KR {

namespace DelayedRenderer {
// Render thread, at the end of RenderScene: swaps the shape lists.
void EndFrame();
int GetFrameParity();
} // namespace DelayedRenderer

// Clears the value graphs (terrain change and engine shutdown).
void ResetValueGraphs();
// Releases every debug list (engine shutdown).
void ReleaseDebugRenderables();

} // namespace KR
