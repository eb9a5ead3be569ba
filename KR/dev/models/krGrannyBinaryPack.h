#pragma once
// The binary packs of preprocessed Granny meshes and animations: "meshes.vb.bin", "meshes.ib.bin"
// and "meshes.ivb.bin" are read straight into three shared device buffers, "meshes.gr2.bin" and
// "animations.bin" hold model images (a u32 length, then the image) that are registered under
// their source names. InitMeshes runs on the render thread, the two loads on the boot operation's
// thread while the buffers stay locked, EndLoad on the render thread last.
#include "KR/dev/meshes/krMesh.h"

namespace KR {

namespace GrannyBinaryPack {

// Each returns null on success, else the reason (the engine does not show it).
const char* InitMeshes();
const char* LoadMeshes();
const char* LoadAnimations();
void EndLoad();

// A new reference to the packed mesh or animation of that name (compared in lower case).
bool FindMesh(const char* name, KSL::RCPtr<IMesh>& out);
bool FindAnim(const char* name, KSL::RCPtr<IRenderAnim>& out);

struct Progress {
    bool meshesInitialised, meshesLoaded, animationsLoaded, loadEnded;
};
Progress GetProgress();
// Frees the images, the device buffers and both registries (with the Granny factory).
void Release();

} // namespace GrannyBinaryPack

} // namespace KR
