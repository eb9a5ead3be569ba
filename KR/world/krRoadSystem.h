#pragma once
// The roads of the shown realm as the renderer draws them. Stands in until the world visuals are
// built: no road render object exists, so there is no state to hand over.
namespace KR::RoadSystem {

// Render thread, once per drawn frame: copies each road render object's current state into its
// drawn state.
void SwapFrameData();
// Render thread, once the engine's late initialisation is done: the buffers all roads share
// (none are made while no road is drawn).
void InitDeviceObjects();

} // namespace KR::RoadSystem
