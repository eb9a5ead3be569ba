#pragma once
// The world the interface's minimap shows: the engine's realm map, terrain and scene camera.

namespace KR::MinimapWorld {

// Makes the engine's world the minimap's (engine start-up) and takes it away again (shutdown).
void Register();
void Unregister();

} // namespace KR::MinimapWorld
