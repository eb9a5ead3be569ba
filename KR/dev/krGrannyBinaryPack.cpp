/*
 * Records which pack loading steps have run, as flags that Release lowers again.
 */
#include "KR/dev/krGrannyBinaryPack.h"

#include "KR/dev/krRenderTrace.h"

#include <atomic>

namespace KR::GrannyBinaryPack {

namespace {
// Atomic because the steps run on different threads. GetProgress reads the flags one by one, so a
// step finishing meanwhile may or may not show.
std::atomic<bool> s_initialised{false}, s_meshes{false}, s_animations{false}, s_ended{false};
} // namespace

const char* InitMeshes()
{
    RenderTrace::Step("GrannyBinaryPack::InitMeshes");
    s_initialised = true;
    return nullptr;
}

const char* LoadMeshes()
{
    s_meshes = true;
    return nullptr;
}

const char* LoadAnimations()
{
    s_animations = true;
    return nullptr;
}

void EndLoad()
{
    RenderTrace::Step("GrannyBinaryPack::EndLoad");
    s_ended = true;
}

Progress GetProgress()
{
    return {s_initialised, s_meshes, s_animations, s_ended};
}

void Release()
{
    s_initialised = s_meshes = s_animations = s_ended = false;
}

} // namespace KR::GrannyBinaryPack
