#include "KR/world/picking/krPrefabFrame.h"

#include <atomic>

namespace KR {

namespace {
// Registered on the main thread at start, read by the interface's update.
std::atomic<PrefabFrameSource*> s_source{nullptr};
} // namespace

void SetPrefabFrameSource(PrefabFrameSource* source)
{
    s_source.store(source);
}

bool GetPrefabFrame(KSL::Point corners[4])
{
    PrefabFrameSource* source = s_source.load();
    return source && source->GetCorners(corners);
}

} // namespace KR
