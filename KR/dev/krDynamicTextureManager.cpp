#include "KR/dev/krDynamicTextureManager.h"

#include "KR/dev/krRenderTrace.h"

#include <atomic>

namespace KR {

namespace {
std::atomic<bool> s_resetSlotsRequested{false};
} // namespace

void CDynamicTextureManager::RequestResetSlots()
{
    s_resetSlotsRequested = true;
}

bool CDynamicTextureManager::IsResetSlotsRequested()
{
    return s_resetSlotsRequested;
}

void CDynamicTextureManager::ResetSlots()
{
    RenderTrace::Step("DTM::ResetSlots");
    s_resetSlotsRequested = false;
}

void CDynamicTextureManager::ProcessMemoryYield()
{
    RenderTrace::Step("DTM::ProcessMemoryYield");
}

} // namespace KR
