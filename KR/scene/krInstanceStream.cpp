/*
 * Manages one staging buffer for the whole process: allocating again while it exists does nothing,
 * and releasing it clears the pointer, so that it can be allocated anew.
 */
#include "KR/scene/krInstanceStream.h"

#include "KR/dev/device/krRenderTrace.h"
#include "KSL/core/crDebug.h"

#include <cstdint>
#include <cstdlib>

namespace KR {

namespace {
uint8_t* s_staging = nullptr;
uint32_t s_stagingPeak = 0;
} // namespace

void CreateInstancingDeclaration()
{
    RenderTrace::Step("CreateInstancingDeclaration");
}

void ReleaseInstancingDeclaration()
{
    RenderTrace::Step("ReleaseInstancingDeclaration");
}

void AllocateInstanceStaging()
{
    // If malloc fails the pointer stays null, HasInstanceStaging() returns false and a later call
    // tries again.
    if (!s_staging)
        s_staging = static_cast<uint8_t*>(std::malloc(kInstanceStagingBytes));
}

void ReleaseInstanceStaging()
{
    RenderTrace::Step("ReleaseInstanceStaging");
    std::free(s_staging);
    s_staging = nullptr;
    KSL_PRINTF(KSL::g_catDebug, "Maximum used instance data buffer bytes: %d (of %d)", int(s_stagingPeak),
               int(kInstanceStagingBytes));
}

bool HasInstanceStaging()
{
    return s_staging != nullptr;
}

} // namespace KR
