#pragma once
// The immediate and delayed drawing that the world visuals' debug shapes use, installed by the
// engine's start and removed at its shutdown.
namespace KR {

void InstallWorldDebugShapes();
void RemoveWorldDebugShapes();

} // namespace KR
