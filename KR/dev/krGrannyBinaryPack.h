#pragma once
// Stands in until the Granny binary packs are built: no pack is read, so every mesh and animation
// comes from its own file; it keeps which loading steps have run, in the order callers rely on
// (InitMeshes on the render thread, the two loads on the boot operation's thread, EndLoad last).
namespace KR {

namespace GrannyBinaryPack {

// Returns null on success, else the reason (the engine does not show it).
const char* InitMeshes();
const char* LoadMeshes();
const char* LoadAnimations();
void EndLoad();

struct Progress {
    bool meshesInitialised, meshesLoaded, animationsLoaded, loadEnded;
};
Progress GetProgress();
// Forgets every step (the packs are freed with the Granny factory at engine shutdown).
void Release();

} // namespace GrannyBinaryPack

} // namespace KR
